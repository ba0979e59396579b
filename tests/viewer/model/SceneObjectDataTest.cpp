/*
 * Checks the visible state of a SceneObjectData: its grid, its name and the two actors that show
 * the name, a 3D text and a 2D caption. Each test builds its own object, changes it through the
 * setters and reads the effect back from the actors, so the tests share no state and can run in
 * any order.
 */
#include "SceneObjectData.h"
#include "vtkFilledCaptionActor2D.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <vtkFollower.h>
#include <vtkTextProperty.h>

TEST(SceneObjectData, ConstructorsTakeTheGridAndTheDefaultScale)
{
  const short dim16[3] = {10, 20, 30};
  const double size[3] = {1.5, 2, 2.5};
  SceneObjectData object(dim16, size);
  EXPECT_EQ(object.m_nDim[2], 30);
  EXPECT_FLOAT_EQ(object.m_fVoxelSize[2], 2.5f);
  EXPECT_TRUE(object.GetName().isEmpty());
  EXPECT_DOUBLE_EQ(object.GetAnnotationScale(), 0.75);
  ASSERT_NE(object.GetAnnotationActor(), nullptr);
  ASSERT_NE(object.GetCaptionActor(), nullptr);
  EXPECT_EQ(object.GetAnnotationActor()->GetMapper(), nullptr) << "no text before the first name";
}

TEST(SceneObjectData, AnnotationTextFollowsLargestVoxelAndScale)
{
  const int dim[3] = {10, 10, 10};
  const float size[3] = {2, 2, 2.5f};
  SceneObjectData object(dim, size);
  object.SetName("Track 1");
  EXPECT_NE(object.GetAnnotationActor()->GetMapper(), nullptr);
  // The actor's scale is the largest voxel edge times the annotation scale: 2.5 x 0.75 = 1.875
  // here, and 2.5 x 2 = 5 after the setter, which has to rescale the existing text without another
  // SetName.
  EXPECT_DOUBLE_EQ(object.GetAnnotationActor()->GetScale()[0], 1.875);
  object.SetAnnotationScale(2);
  EXPECT_DOUBLE_EQ(object.GetAnnotationActor()->GetScale()[0], 5);
}

TEST(SceneObjectData, SetNameBuildsCaptionAndAlwaysSignals)
{
  const int dim[3] = {10, 10, 10};
  const float size[3] = {1, 1, 1};
  SceneObjectData object(dim, size);
  QSignalSpy spy(&object, &SceneObjectData::NameChanged);
  object.SetName("0123456789");
  object.SetName("0123456789");
  // Stops the test on a wrong count, because spy.at(1) below would be out of range.
  ASSERT_EQ(spy.count(), 2) << "the same name still signals";
  EXPECT_EQ(spy.at(1).at(0).toString(), "0123456789");

  vtkFilledCaptionActor2D* caption = object.GetCaptionActor();
  EXPECT_STREQ(caption->GetCaption(), "0123456789");
  // The width follows the text length: ten characters give 0.12, and the empty name at the end
  // gives 0.
  EXPECT_NEAR(caption->GetWidth(), 0.12, 1e-12);
  EXPECT_NEAR(caption->GetHeight(), 0.035, 1e-12);
  EXPECT_EQ(caption->GetBorder(), 1);
  EXPECT_EQ(caption->GetLeader(), 0);
  EXPECT_EQ(caption->GetThreeDimensionalLeader(), 1);
  EXPECT_EQ(caption->GetPositionCoordinate()->GetCoordinateSystem(), VTK_VIEWPORT);
  EXPECT_EQ(caption->GetCaptionTextProperty()->GetJustification(), 1);
  EXPECT_EQ(caption->GetCaptionTextProperty()->GetVerticalJustification(), 1);

  object.SetName("");
  EXPECT_NEAR(caption->GetWidth(), 0, 1e-12);
}

TEST(SceneObjectData, CopyTakesGridIdAndNameButNotScale)
{
  const int dim[3] = {4, 5, 6};
  const float size[3] = {1, 2, 3};
  SceneObjectData original(dim, size);
  original.SetID(7);
  original.SetName("ROI 1");
  original.SetAnnotationScale(3);
  SceneObjectData copy(&original);
  EXPECT_EQ(copy.GetID(), 7);
  EXPECT_EQ(copy.GetName(), "ROI 1");
  EXPECT_EQ(copy.m_nDim[1], 5);
  EXPECT_FLOAT_EQ(copy.m_fVoxelSize[2], 3);
  EXPECT_DOUBLE_EQ(copy.GetAnnotationScale(), 0.75);
  // With shared actors, renaming the copy would also change the label of the original.
  EXPECT_NE(copy.GetAnnotationActor(), original.GetAnnotationActor());
  EXPECT_NE(copy.GetCaptionActor(), original.GetCaptionActor());
}

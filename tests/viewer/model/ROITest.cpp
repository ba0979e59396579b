/*
 * Exercises a region together with its VTK actor, name label, icon and link to a segmentation. The
 * drawing tests set a shape or mark voxels, have the actor rebuilt, and then read its bounds or
 * mapper; position, colour and label are applied by UpdateActor, without new geometry. Later tests
 * cover signals, colours, copying and reinitialising. The segmentation tests load a small label
 * volume from a temporary folder and check which voxels, name and colour the region takes over,
 * when it refuses, and what remains once the segmentation is deleted.
 */
#include "ROI.h"

#include "Segmentation.h"
#include "TempDir.h"
#include "VolumeFixtures.h"
#include "vtkFilledCaptionActor2D.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QSignalSpy>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkFollower.h>
#include <vtkDataSet.h>
#include <vtkMapper.h>
#include <vtkNew.h>
#include <vtkProperty.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
const int kDim[3] = {20, 20, 20};
// The 2 mm voxels along y reveal a mix-up of voxel indices and millimetres, which 1 mm voxels
// would hide.
const float kVoxel[3] = {1, 2, 1};

// Wraps the six values, ordered xmin, xmax, ymin, ymax, zmin, zmax, because a plain array cannot
// be returned by value.
struct Bounds
{
  double b[6];
};

Bounds ActorBounds(vtkActor* actor)
{
  Bounds out;
  actor->GetBounds(out.b);
  return out;
}

void ExpectBounds(const Bounds& got, const double* want, double tolerance, const char* what)
{
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(got.b[i], want[i], tolerance) << what << " bound " << i;
}

std::vector<float> OneLabelVolume(int label, int x0, int x1)
{
  std::vector<float> v(20 * 20 * 20, 0.f);
  // Both ends are included. With x varying fastest, row y 5 of slice z 5 starts at (5 * 20 + 5) *
  // 20 = 2100, so x 2 to 4 fills elements 2102 to 2104.
  for (int x = x0; x <= x1; ++x)
    v[size_t((5 * 20 + 5) * 20 + x)] = float(label);
  return v;
}
} // namespace

TEST(ROI, SphereActorSpansItsRadius)
{
  ROI roi(kDim, kVoxel);
  roi.SetROIBall(4, 5, 6, 3.0); // R = 3 mm, centre (4.5, 11, 6.5)
  roi.RebuildActor();
  ASSERT_NE(roi.m_actor->GetMapper(), nullptr);
  // Centres lie half a voxel past the index: y is (5 + 0.5) * 2 = 11 mm, so a radius of 3 mm spans
  // 8 to 14.
  const double want[6] = {1.5, 7.5, 8, 14, 3.5, 9.5};
  ExpectBounds(ActorBounds(roi.m_actor), want, 0.05, "sphere");
}

TEST(ROI, DiskActorIsFlatAcrossItsNormalWithAnArrow)
{
  const float mm1[3] = {1, 1, 1};
  ROI roi(kDim, mm1);
  const double normal[3] = {0, 0, 1};
  roi.SetROIDisk(10, 10, 10, 4.0, normal, 0, 90); // R = 4 mm at (10.5, 10.5, 10.5)
  roi.RebuildActor();
  ASSERT_NE(roi.m_actor->GetMapper(), nullptr);
  const Bounds got = ActorBounds(roi.m_actor);
  // Across the normal the disk alone sets the bounds: 10.5 - 4 = 6.5 and 10.5 + 4 = 14.5.
  EXPECT_NEAR(got.b[0], 6.5, 0.05);
  EXPECT_NEAR(got.b[1], 14.5, 0.05);
  EXPECT_NEAR(got.b[2], 6.5, 0.05);
  EXPECT_NEAR(got.b[3], 14.5, 0.05);
  // The disk is 0.05 mm thick; the arrow is 3 x (0.5 x 4) = 6 mm long and its cone's apex lies half a tip
  // length (6 / 3.5) before its end.
  EXPECT_NEAR(got.b[4], 10.5 - 0.025, 1e-3);
  // The arrow points along the positive normal, so it moves only the upper z bound, to about
  // 15.64; the lower one is still half the disk's thickness below the centre.
  EXPECT_NEAR(got.b[5], 10.5 + 6 - 6 / 3.5 / 2, 0.01);
}

TEST(ROI, VoxelBlocksCoverExactlyTheMarkedVoxels)
{
  ROI roi(kDim, kVoxel);
  roi.SetType(ROITypeHandDraw, false);
  roi.AddVoxel(2, 3, 4);
  roi.AddVoxel(5, 3, 4);
  // No RebuildActor call follows: switching the mode has to produce the geometry by itself.
  roi.SetRenderAsBlocks(true);
  ASSERT_NE(roi.m_actor->GetMapper(), nullptr);
  // Blocks span whole voxels, from index times size to the next index times size. Voxels x 2 and x
  // 5 together reach from 2 to 6, and y index 3 covers 6 to 8 mm.
  const double want[6] = {2, 6, 6, 8, 4, 5};
  ExpectBounds(ActorBounds(roi.m_actor), want, 1e-9, "blocks");
  // The two voxels do not touch, so each keeps its six faces: 2 * 6 = 12.
  EXPECT_EQ(roi.m_actor->GetMapper()->GetInput()->GetNumberOfCells(), 12);
}

TEST(ROI, SurfaceEnclosesTheMarkedVoxels)
{
  ROI roi(kDim, kVoxel);
  roi.SetType(ROITypeHandDraw, false);
  for (int x = 4; x <= 7; ++x)
    for (int y = 4; y <= 7; ++y)
      for (int z = 4; z <= 7; ++z)
        roi.AddVoxel(x, y, z);
  roi.RebuildActor();
  ASSERT_NE(roi.m_actor->GetMapper(), nullptr);
  const Bounds got = ActorBounds(roi.m_actor);
  // A smoothed surface around voxels 4..7 (x 4..8 mm, y 8..16 mm): within a voxel of that box.
  EXPECT_GT(got.b[0], 2.9);
  EXPECT_LT(got.b[0], 5.1);
  EXPECT_GT(got.b[1], 6.9);
  EXPECT_LT(got.b[1], 9.1);
  EXPECT_GT(got.b[2], 5.9);
  EXPECT_LT(got.b[3], 18.1);
  EXPECT_GT(got.b[3], 13.9);
}

TEST(ROI, EmptyVoxelRegionShowsNothing)
{
  for (int kind :
       {int(ROITypeFromImage), int(ROITypeHandDraw), int(ROITypeFromSegmentation), int(ROITypeFromGrid)})
  {
    ROI roi(kDim, kVoxel);
    // Drawing a sphere first gives the actor a mapper, so the null mapper expected later proves it
    // was removed rather than never set.
    roi.SetROIBall(5, 5, 5, 2.0);
    roi.RebuildActor();
    ASSERT_NE(roi.m_actor->GetMapper(), nullptr);
    roi.SetType(kind, false);
    roi.Clear();
    roi.RebuildActor();
    EXPECT_EQ(roi.m_actor->GetMapper(), nullptr) << kind;
  }
  // A count left over from a sphere with no voxel marked shows no stale surface either.
  ROI stale(kDim, kVoxel);
  stale.SetROIBall(5, 5, 5, 2.0);
  stale.RebuildActor();
  stale.SetType(ROITypeHandDraw, false);
  // Changing the type keeps the sphere's count although no voxel is marked, so the count alone
  // cannot tell whether there is anything to draw.
  ASSERT_GT(stale.m_nVoxelCount, 0);
  stale.RebuildActor();
  EXPECT_EQ(stale.m_actor->GetMapper(), nullptr);
}

TEST(ROI, MovingChangesOnlyTheActorPosition)
{
  ROI roi(kDim, kVoxel);
  roi.SetROIBall(10, 10, 10, 1.0);
  roi.RebuildActor();
  const int delta[3] = {1, 2, -3};
  roi.Offset(delta, false);
  roi.UpdateActor();
  double position[3];
  roi.m_actor->GetPosition(position);
  // The voxel offset times the voxel size: (1, 2, -3) becomes (1, 4, -3) mm.
  EXPECT_DOUBLE_EQ(position[0], 1);
  EXPECT_DOUBLE_EQ(position[1], 4);
  EXPECT_DOUBLE_EQ(position[2], -3);
  EXPECT_DOUBLE_EQ(roi.m_dCenterInMM[1], 21.0); // the geometry stays where it was built
}

TEST(ROI, UpdateActorAppliesColourOpacityAndPlacesTheName)
{
  ROI roi(kDim, kVoxel);
  roi.SetROIBall(10, 10, 10, 2.0); // R 2 mm; centre (10.5, 21, 10.5)
  roi.m_dColor[0] = 0.25;
  roi.m_dColor[1] = 0.5;
  roi.m_dColor[2] = 1;
  roi.m_dOpacity = 0.4;
  vtkNew<vtkActor> other;
  // Colour and opacity go to the actor passed in, here one that does not belong to the region.
  roi.UpdateActor(other, false);
  EXPECT_DOUBLE_EQ(other->GetProperty()->GetOpacity(), 0.4);
  EXPECT_DOUBLE_EQ(other->GetProperty()->GetColor()[1], 0.5);

  vtkNew<vtkCamera> camera;
  // The camera must be set before UpdateActor, since the label is shifted towards the camera's
  // side on each axis: up in x and z, down in y.
  camera->SetPosition(100, -100, 100);
  roi.GetAnnotationActor()->SetCamera(camera);
  roi.UpdateActor(nullptr, true);
  double* attach = roi.GetCaptionActor()->GetAttachmentPoint();
  EXPECT_DOUBLE_EQ(attach[0], 10.5);
  EXPECT_DOUBLE_EQ(attach[1], 21);
  double label[3];
  roi.GetAnnotationActor()->GetPosition(label);
  // From the centre the label moves by one voxel size plus the 2 mm radius, giving 13.5 in x and z
  // and 21 - 2 - 2 = 17 in y.
  EXPECT_DOUBLE_EQ(label[0], 10.5 + 1 + 2);
  EXPECT_DOUBLE_EQ(label[1], 21 - 2 - 2);
  EXPECT_DOUBLE_EQ(label[2], 10.5 + 1 + 2);
}

TEST(ROI, ShowHidesActorAndName)
{
  ROI roi(kDim, kVoxel);
  EXPECT_TRUE(roi.IsVisible());
  roi.Show(false);
  EXPECT_FALSE(roi.IsVisible());
  EXPECT_EQ(roi.GetAnnotationActor()->GetVisibility(), 0);
  roi.Show(true);
  EXPECT_TRUE(roi.IsVisible());
  EXPECT_EQ(roi.GetAnnotationActor()->GetVisibility(), 1);
}

TEST(ROI, RenderAsBlocksSignalsOncePerChange)
{
  ROI roi(kDim, kVoxel);
  roi.SetType(ROITypeHandDraw, false);
  roi.AddVoxel(1, 1, 1);
  QSignalSpy spy(&roi, &ROI::RenderAsBlocksChanged);
  // Blocks are off in a new region, so this call changes nothing and must stay silent. Of the four
  // calls, only the second and the last change the mode.
  roi.SetRenderAsBlocks(false);
  roi.SetRenderAsBlocks(true);
  roi.SetRenderAsBlocks(true);
  roi.SetRenderAsBlocks(false);
  ASSERT_EQ(spy.count(), 2);
  EXPECT_TRUE(spy.at(0).at(0).toBool());
  EXPECT_FALSE(spy.at(1).at(0).toBool());
}

TEST(ROI, IconsAreTenPixelSwatches)
{
  const int red[3] = {255, 0, 0};
  const QImage opaque = ROI::CreateIcon(red, true).pixmap(10, 10).toImage();
  const QImage clear = ROI::CreateIcon(red, false).pixmap(10, 10).toImage();
  ASSERT_EQ(opaque.size(), QSize(10, 10));
  EXPECT_EQ(opaque.pixelColor(5, 5), QColor(255, 0, 0, 255));
  // Without the opaque flag the swatch is fully transparent, whatever its colour.
  EXPECT_EQ(clear.pixelColor(5, 5).alpha(), 0);

  ROI roi(kDim, kVoxel);
  roi.m_dColor[0] = 0;
  roi.m_dColor[1] = 0.5;
  roi.m_dColor[2] = 1;
  const QIcon icon = roi.CreateIcon();
  // Asserted because first() on an empty list would be invalid.
  ASSERT_FALSE(icon.availableSizes().isEmpty());
  EXPECT_EQ(icon.availableSizes().first(), QSize(10, 10));
  // A component of 0.5 gives 127.5, cut down to 127. A corner pixel is read to show that the fill
  // reaches the edge.
  EXPECT_EQ(icon.pixmap(10, 10).toImage().pixelColor(0, 9), QColor(0, 127, 255));
}

TEST(ROI, RandomColourIsBrightAndSaturated)
{
  // The colour is random, so a single region could meet the limits by chance.
  for (int i = 0; i < 20; ++i)
  {
    ROI roi(kDim, kVoxel);
    const QColor c = roi.GetColor();
    // The tolerance is needed because QColor stores its components as integers.
    EXPECT_NEAR(c.valueF(), 1.0, 1e-3);
    EXPECT_GE(c.saturationF(), 0.5 - 1e-3);
    EXPECT_DOUBLE_EQ(roi.m_dOpacity, 1.0);
    EXPECT_FALSE(roi.m_bRenderAsBlocks);
  }
}

TEST(ROI, CopyHasTheVoxelsAndOpacityButItsOwnLook)
{
  ROI source(kDim, kVoxel);
  source.SetName("Left");
  source.SetType(ROITypeHandDraw, false);
  source.AddVoxel(3, 4, 5);
  source.m_dOpacity = 0.3;
  source.SetRenderAsBlocks(true);
  source.m_dColor[0] = source.m_dColor[1] = source.m_dColor[2] = 0; // black: a random colour never is

  ROI copy(&source);
  EXPECT_EQ(copy.GetName(), "Left dup");
  EXPECT_EQ(copy.m_nVoxelCount, 1);
  // The mask is indexed z, y, x, so voxel (3, 4, 5) is read as [5][4][3].
  EXPECT_EQ(copy.m_fMask[5][4][3], 1.f);
  EXPECT_DOUBLE_EQ(copy.m_dOpacity, 0.3);
  EXPECT_FALSE(copy.m_bRenderAsBlocks);
  // The copy needs an actor of its own; with a shared one, changing the look of either region
  // would change both.
  EXPECT_NE(copy.m_actor, source.m_actor);
  EXPECT_NEAR(copy.GetColor().valueF(), 1.0, 1e-3);
}

TEST(ROI, InitializeAgainReplacesTheActor)
{
  ROI roi(kDim, kVoxel);
  roi.m_dOpacity = 0.2;
  roi.Initialize(); // the old actor is released (the leak check would see it otherwise)
  EXPECT_NE(roi.m_actor, nullptr);
  EXPECT_DOUBLE_EQ(roi.m_dOpacity, 1.0);
}

namespace
{
// A segmentation loaded from a label volume with labels 3 (one voxel) and 7 (x 2..4 of row y 5, z 5), and a
// table that names label 7.
std::unique_ptr<Segmentation> LoadSegmentation(const TempDir& dir)
{
  VolumeFixtureSpec spec;
  spec.datatype = DT_FLOAT32;
  spec.dims = {20, 20, 20};
  spec.pixdim = {1, 2, 1};
  std::vector<float> labels = OneLabelVolume(7, 2, 4);
  // Label 3 at voxel (0, 0, 0) is deliberately missing from the table, so tests can see what a
  // label without a name or colour gets.
  labels[0] = 3;
  const std::string volume = WriteVolumeFixture(dir.File("labels"), VolumeForm::Nii, spec,
                                                std::vector<double>(labels.begin(), labels.end()));
  const std::string table = dir.File("labels.txt");
  WriteWholeFile(table, "7 Hippo 10 20 30\n");
  auto seg = std::make_unique<Segmentation>(kDim, kVoxel);
  // EXPECT is used because a fatal ASSERT cannot appear in a function that returns a value; after
  // a failed load the tests would still receive the object.
  EXPECT_TRUE(seg->Load(QString::fromStdString(volume), QString::fromStdString(table)));
  return seg;
}
} // namespace

TEST(ROI, SegmentationRegionTakesTheLabelAndItsColour)
{
  TempDir dir;
  std::unique_ptr<Segmentation> seg = LoadSegmentation(dir);
  ROI roi(kDim, kVoxel);
  // The spies are attached before the call, since they record only signals sent after they exist.
  QSignalSpy colour(&roi, &ROI::ColorChanged);
  QSignalSpy data(&roi, &ROIData::ROIDataChanged);
  ASSERT_TRUE(roi.SetSegmentation(seg.get(), 7, 2, 5));
  EXPECT_EQ(roi.m_nType, ROITypeFromSegmentation);
  EXPECT_EQ(roi.m_nVoxelCount, 3);
  // A marked voxel holds the label number, not 1. Voxel (0, 0, 0), which carries label 3, stays 0.
  EXPECT_EQ(roi.m_fMask[5][5][3], 7.f);
  EXPECT_EQ(roi.m_fMask[0][0][0], 0.f);
  EXPECT_EQ(roi.GetName(), "Hippo");
  EXPECT_EQ(roi.m_nSegmentationLabel, 7);
  EXPECT_EQ(roi.m_nSegmentationPlane, 2);
  EXPECT_EQ(roi.m_nSegmentationSlice, 5);
  EXPECT_EQ(roi.GetSegmentation(), seg.get());
  ASSERT_EQ(colour.count(), 1);
  EXPECT_EQ(colour.at(0).at(0).value<QColor>(), QColor(10, 20, 30));
  EXPECT_EQ(data.count(), 1);
  EXPECT_EQ(roi.GetColor(), QColor(10, 20, 30));
  double rgb[3];
  // The actor must already have the new colour without an UpdateActor call. VTK colours run from 0
  // to 1, hence the division by 255.
  roi.m_actor->GetProperty()->GetColor(rgb);
  EXPECT_NEAR(rgb[2], 30 / 255.0, 1e-9);
}

TEST(ROI, SegmentationLabelZeroMeansTheActiveLabel)
{
  TempDir dir;
  std::unique_ptr<Segmentation> seg = LoadSegmentation(dir);
  ASSERT_EQ(seg->GetActiveLabelId(), 3); // the smallest label after loading
  ROI roi(kDim, kVoxel);
  ASSERT_TRUE(roi.SetSegmentation(seg.get(), 0, -1, -1));
  EXPECT_EQ(roi.m_nSegmentationLabel, 3);
  EXPECT_EQ(roi.m_nVoxelCount, 1);
  // Without a table entry the label number itself becomes the name.
  EXPECT_EQ(roi.GetName(), "3");
  EXPECT_EQ(roi.GetColor(), QColor(255, 255, 0)); // no table entry
}

TEST(ROI, SegmentationWithoutTheLabelChangesNoVoxels)
{
  TempDir dir;
  std::unique_ptr<Segmentation> seg = LoadSegmentation(dir);
  ROI roi(kDim, kVoxel);
  roi.SetType(ROITypeHandDraw, false);
  roi.AddVoxel(1, 1, 1);
  QSignalSpy data(&roi, &ROIData::ROIDataChanged);
  // Label 9 occurs nowhere in the volume. The earlier hand-drawn type and voxel let the test show
  // that a refused call leaves both alone and sends no data signal.
  EXPECT_FALSE(roi.SetSegmentation(seg.get(), 9, 0, 0));
  EXPECT_FALSE(roi.SetSegmentation(nullptr, 7, 0, 0));
  EXPECT_EQ(roi.m_nType, ROITypeHandDraw);
  EXPECT_EQ(roi.m_nVoxelCount, 1);
  EXPECT_EQ(data.count(), 0);

  // A segmentation on another grid is refused rather than read past its end.
  VolumeFixtureSpec spec;
  spec.datatype = DT_FLOAT32;
  spec.dims = {10, 10, 10};
  std::vector<double> labels(1000, 0.0);
  // The last voxel of the small grid holds label 7, so the refusal below cannot come from a
  // missing label.
  labels[999] = 7;
  const std::string path = WriteVolumeFixture(dir.File("small"), VolumeForm::Nii, spec, labels);
  const int small[3] = {10, 10, 10};
  Segmentation other(small, kVoxel);
  ASSERT_TRUE(other.Load(QString::fromStdString(path), QString()));
  // Names the base class to test its own grid check directly, without going through the version in
  // ROI.
  EXPECT_FALSE(roi.ROIData::SetSegmentation(&other, 7, 0, 0));
  EXPECT_EQ(roi.m_nVoxelCount, 1);
}

TEST(ROI, DeletedSegmentationLeavesNoDanglingLink)
{
  TempDir dir;
  std::unique_ptr<Segmentation> seg = LoadSegmentation(dir);
  ROI roi(kDim, kVoxel);
  ASSERT_TRUE(roi.SetSegmentation(seg.get(), 7, 0, 0));
  // Deleting the segmentation has to clear the region's link, so GetSegmentation gives null
  // instead of a pointer to freed memory. The voxels were taken over when the link was set and do
  // not depend on it.
  seg.reset();
  EXPECT_EQ(roi.GetSegmentation(), nullptr);
  EXPECT_EQ(roi.m_nVoxelCount, 3); // the voxels stay
  // Copying after the deletion checks that the copy does not pick up the old pointer either.
  ROI copy(&roi);
  EXPECT_EQ(copy.GetSegmentation(), nullptr);
}

// The "ROI from Grid" dialog over a 3-D view: its boxes follow the view's objects by identifier, and
// its button makes ROIs from grid.

#include "DialogGridROI.h"
#include "ROIFromGrid.h"
#include "TrackViewFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace
{

// Tracks along x: one through (10, 10, 10), one far from it.
class DialogGridROITest : public AttachedViewTest
{
protected:
  // Both tracks run from x = 0.5 to 18.5, so each crosses voxels 0 to 18 of its row, 19 in all.
  // The voxel count expected of a filled ROI rests on these ends.
  DialogGridROITest()
      : AttachedViewTest(20, 20, 20, 1, 1, 1,
                         {LineX(10.5f, 10.5f, 0.5f, 18.5f), LineX(3.5f, 3.5f, 0.5f, 18.5f)})
  {
  }

  void SetUp() override
  {
    // The base class has to go first, because the dialog is built on the view it provides.
    AttachedViewTest::SetUp();
    dialog = std::make_unique<DialogGridROI>(view.get());
    rois = dialog->findChild<QComboBox*>("comboBoxROIs");
    spheres = dialog->findChild<QComboBox*>("comboBoxSpheres");
    groups = dialog->findChild<QComboBox*>("comboBoxTrackGroups");
    distance = dialog->findChild<QLineEdit*>("lineEditDistance");
    button = dialog->findChild<QPushButton*>("pushButtonNew");
    // findChild gives null for a name the form lacks. A fatal failure in SetUp keeps the test body
    // from running, so the tests can use these pointers unchecked.
    ASSERT_TRUE(rois && spheres && groups && distance && button);
  }
  void TearDown() override
  {
    // The dialog was built on a raw pointer to the view, so it is destroyed before the base class
    // tears down its own part.
    dialog.reset();
    AttachedViewTest::TearDown();
  }

  // Adds a ROI of radius 2 centred on (x, 10, 10). A kind other than ROITypeSphere gives a disk
  // facing along x.
  ROI* AddROI(const QString& name, int kind, int x = 10)
  {
    ROI* roi = view->InitializeNewROI();
    if (kind == ROITypeSphere)
      roi->SetROIBall(x, 10, 10, 2);
    else
    {
      const double normal[3] = {1, 0, 0};
      roi->SetROIDisk(x, 10, 10, 2, normal, 0, 90);
    }
    roi->SetName(name);
    view->AddROI(roi, false);
    return roi;
  }

  static QStringList Texts(const QComboBox* box)
  {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
      texts << box->itemText(i);
    return texts;
  }

  std::unique_ptr<DialogGridROI> dialog;
  QComboBox* rois = nullptr;
  QComboBox* spheres = nullptr;
  QComboBox* groups = nullptr;
  QLineEdit* distance = nullptr;
  QPushButton* button = nullptr;
};

TEST_F(DialogGridROITest, TheFormHasItsTitleAndDefaults)
{
  EXPECT_EQ(dialog->windowTitle(), QString("ROI from Grid"));
  EXPECT_EQ(distance->text(), QString("10"));
  EXPECT_EQ(button->text(), QString("Create New"));
}

TEST_F(DialogGridROITest, BoxesKeepTheirChoicesByIdentifier)
{
  ROI* first = AddROI("first", ROITypeSphere);
  // The disk sits between the two spheres, so a box that listed ROIs of other shapes would show it
  // in the middle.
  AddROI("a disk", ROITypeDisk);
  AddROI("second", ROITypeSphere);
  TrackGroup* g1 = AddGroup("g1");
  AddGroup("g2");

  dialog->show();
  EXPECT_EQ(Texts(spheres), (QStringList{"first", "second"})) << "spheres only";
  EXPECT_EQ(Texts(groups), (QStringList{"g1", "g2"}));
  EXPECT_EQ(spheres->currentText(), QString("second")) << "nothing chosen yet: the last";
  // This box is for ROIs made from grid, and neither spheres nor a disk count as such.
  EXPECT_EQ(rois->count(), 0);

  // The first items are chosen because the last one is the default: a choice that was lost would
  // jump to the end and be noticed.
  spheres->setCurrentIndex(0);
  groups->setCurrentIndex(0);
  // New objects, and a chosen object renamed: the choice follows the identifier.
  AddROI("third", ROITypeSphere);
  AddGroup("g3");
  first->SetName("renamed");
  // Update refreshes the boxes while the dialog stays open.
  dialog->Update();
  EXPECT_EQ(Texts(spheres), (QStringList{"renamed", "second", "third"}));
  EXPECT_EQ(spheres->currentIndex(), 0);
  EXPECT_EQ(spheres->currentData().toInt(), first->GetID());
  EXPECT_EQ(groups->currentIndex(), 0);
  EXPECT_EQ(groups->currentData().toInt(), g1->GetID());

  // A chosen object gone: the last item.
  view->DeleteROI(first);
  view->DeleteTrackGroup(g1);
  // Showing the dialog again refreshes its boxes too, with no call to Update.
  dialog->hide();
  dialog->show();
  EXPECT_EQ(spheres->currentText(), QString("third"));
  EXPECT_EQ(groups->currentText(), QString("g3"));
}

TEST_F(DialogGridROITest, CreateNewMakesAnROIAroundTheChosenSphere)
{
  ROI* sphere = AddROI("sphere", ROITypeSphere);
  TrackGroup* tg = AddGroup("all");
  const struct
  {
    const char* distance;
    bool filled;
  } cases[] = {{"2", true}, {"0", false}, {"-3", false}, {"near", false}};
  // A distance that is zero, negative or not a number still makes a ROI with its sphere and group
  // set, but one without voxels.
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.distance);
    dialog->show();
    distance->setText(c.distance);
    const int before = view->GetROIs().size();
    button->click();
    ASSERT_EQ(view->GetROIs().size(), before + 1);
    // The cast gives null if the ROI added last is of another class.
    auto* roi = qobject_cast<ROIFromGrid*>(view->GetROIs().last());
    ASSERT_NE(roi, nullptr);
    EXPECT_EQ(roi->m_nType, ROITypeFromGrid);
    EXPECT_EQ(rois->currentText(), roi->GetName()) << "the new ROI is chosen in its box";
    EXPECT_EQ(rois->currentData().toInt(), roi->GetID());
    EXPECT_EQ(roi->GetCenterSphere(), sphere);
    EXPECT_EQ(roi->GetTrackGroup(), tg);
    if (c.filled)
    {
      // The voxels of the track through the sphere, not those of the far track.
      const int near[3] = {3, 10, 10};
      const int far[3] = {3, 3, 3};
      // Voxel x = 3 lies 7 voxels from the sphere's centre, so it can only be in through the
      // track.
      EXPECT_TRUE(roi->IsVoxelIn(near));
      EXPECT_FALSE(roi->IsVoxelIn(far));
      EXPECT_EQ(roi->m_nVoxelCount, 19);
    }
    else
      EXPECT_EQ(roi->m_nVoxelCount, 0);
    dialog->hide();
  }
  // One ROI from each of the four cases.
  EXPECT_EQ(rois->count(), 4);
}

TEST_F(DialogGridROITest, WithoutSpheresOrDocumentNothingIsFilled)
{
  AddGroup("all");
  // The dialog has not been shown here; the click alone must make the ROI, with no sphere to
  // centre it on.
  button->click();
  ASSERT_EQ(view->GetROIs().size(), 1);
  auto* roi = qobject_cast<ROIFromGrid*>(view->GetROIs()[0]);
  ASSERT_NE(roi, nullptr);
  EXPECT_EQ(roi->GetCenterSphere(), nullptr);
  EXPECT_EQ(roi->m_nVoxelCount, 0);

  // With the view detached from its document the button adds nothing, not even an empty ROI.
  data.Doc().DetachAllViews();
  view->DeleteAllROIs();
  button->click();
  EXPECT_TRUE(view->GetROIs().isEmpty());

  // A dialog over no view at all.
  DialogGridROI alone;
  // Nothing is asserted about these two calls: they only have to return without a view to work on.
  alone.Update();
  alone.OnNew();
  EXPECT_EQ(alone.findChild<QComboBox*>("comboBoxTrackGroups")->count(), 0);
}

} // namespace

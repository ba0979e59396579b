// The 3-D view window's scene commands: texts, keys, icons and check states as the menus show them,
// what they start as, and the check marks that follow the view.

#include "ScriptedPrompt.h"
#include "../view/TrackViewFixture.h"
#include "TrackWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>

#include <memory>

namespace
{

// One row of expectations for one action. The table fills it by position, so the order of the
// fields must match the order of the values in each row. An empty string means the action is
// expected to have nothing there, not that the check is skipped.
struct ActionSpec
{
  // Pointer to a data member, not to an action: the table exists before any window does, and each
  // test window resolves it with window.*(spec.member).
  QAction* TrackWindow::*member;
  // Compared as a whole, including the "&" that marks the menu mnemonic, so "&Delete" and "Delete"
  // are different texts.
  const char* text;
  // Parsed by QKeySequence. An empty string gives an empty sequence, which equals that of an
  // action without a shortcut.
  const char* shortcut;
  const char* statusTip;
  // Resource path of the picture. The check only asks whether the action's icon yields a picture;
  // the path itself serves to choose that check and to name the icon when it fails.
  const char* icon;
  // Whether the action can carry a check mark at all. Whether it starts checked is not part of the
  // table; the last test looks at that for two of the actions.
  bool checkable;
};

// Every action of the window with what a menu shows of it.
const ActionSpec kActions[] = {
    {&TrackWindow::m_actViewReset, "&Reset", "", "Reset the track view", "", false},
    {&TrackWindow::m_actViewSnapCamera, "Straighten", "Ctrl+R", "", ":/view_straighten.png", false},
    {&TrackWindow::m_actCopyToClipboard, "&Copy", "Ctrl+C", "Copy display to clipboard", "", false},
    {&TrackWindow::m_actSetBackgroundColor, "Set Background Color...", "", "", "", false},
    {&TrackWindow::m_actSaveScreenShot, "&Save Screenshot...", "Ctrl+Shift+S", "Save screenshot to file", "",
     false},
    {&TrackWindow::m_actSaveScreenShot2, "&Save Screenshot x 2...", "", "Save screenshot to file", "", false},
    {&TrackWindow::m_actSaveScreenShot3, "&Save Screenshot x 3...", "", "Save screenshot to file", "", false},
    {&TrackWindow::m_actSliceInterpolate, "Smooth", "", "", ":/image_interpolate.png", true},
    {&TrackWindow::m_actTrackNew, "&New Track Group From Slice", "", "Create a new track group", "", false},
    {&TrackWindow::m_actTrackNewFromScene, "&New Track Group(s) From Scene...", "",
     "Load new track group(s) from a scene file", "", false},
    {&TrackWindow::m_actTrackNewFromROI, "&Create New Track Group", "",
     "Create a new track group from the current ROI", "", false},
    {&TrackWindow::m_actTrackNewFromROIFile, "New Track Group From &ROI File...", "",
     "Create a new track group from an ROI file", "", false},
    {&TrackWindow::m_actTrackNewFromROIBall, "New Track Group From &Sphere", "",
     "Create a new track group from an ROI sphere", "", false},
    {&TrackWindow::m_actTrackNewFromROIDisk, "New Track Group From &Disk", "",
     "Create a new track group from an ROI disk", "", false},
    {&TrackWindow::m_actTrackNewFromTrackGroup, "New Track Group From Track Group From Sphere", "",
     "Create a new track group from a tiny ROI sphere, then create another track group from it.", "", false},
    {&TrackWindow::m_actTrackNewFromSegmentation, "New Track Group From &Segmentation", "",
     "Create a new track group from a Segmentation", "", false},
    {&TrackWindow::m_actTrackNewFromBrief, "New Track Group From Brief...", "",
     "Create a new track group from a brief string", "", false},
    {&TrackWindow::m_actViewStats, "Statistics...", "", "View statistics of track groups and more", "",
     false},
    {&TrackWindow::m_actDuplicateTrackGroup, "Du&plicate", "", "Duplicate the current track group", "",
     false},
    {&TrackWindow::m_actDeleteTrackGroup, "&Delete", "", "Delete the current track group", "", false},
    {&TrackWindow::m_actDeleteAllTrackGroups, "Delete &All", "", "Delete all the track groups", "", false},
    {&TrackWindow::m_actShowTrackGroup, "Show", "", "", "", false},
    {&TrackWindow::m_actShowTrackGroupROIs, "Show All Associated ROIs", "", "", "", false},
    {&TrackWindow::m_actHideTrackGroup, "Hide", "", "", "", false},
    {&TrackWindow::m_actHideTrackGroupROIs, "Hide All Associated ROIs", "", "", "", false},
    {&TrackWindow::m_actShowAllTrackGroups, "Show All", "", "", "", false},
    {&TrackWindow::m_actSaveAllTrackGroups, "Save All", "", "", "", false},
    {&TrackWindow::m_actHideAllTrackGroups, "Hide All", "", "", "", false},
    {&TrackWindow::m_actTrackLoadFromScene, "Load From Scene...", "", "", "", false},
    {&TrackWindow::m_actSaveTrackGroupAs, "Save As...", "", "", "", false},
    {&TrackWindow::m_actSaveTrackGroupEndPointsAs, "Save End Points As...", "", "", "", false},
    {&TrackWindow::m_actCreateMeanTrack, "Create Mean Track", "", "", "", false},
    {&TrackWindow::m_actSaveTrackGroupAsVectorField, "Save Vector Field As...", "", "", "", false},
    {&TrackWindow::m_actSaveTrackGroupAsBrief, "Save Brief...", "", "", "", false},
    {&TrackWindow::m_actSaveTrackGroupAsComplexVolume, "Save As Complex Volume...", "", "", "", false},
    {&TrackWindow::m_actShowAllTrackGroupAnnotations, "Show All Annotations", "", "", "", false},
    {&TrackWindow::m_actHideAllTrackGroupAnnotations, "Hide All Annotations", "", "", "", false},
    {&TrackWindow::m_actShowTrackFrame, "Show Surface", "", "", "", true},
    {&TrackWindow::m_actShowConvMap, "Show Convolution Map", "", "", "", false},
    {&TrackWindow::m_actSaveScatterPlot, "Save Scatter Plot Data...", "", "", "", false},
    {&TrackWindow::m_actDeleteImage, "&Delete", "", "Delete the current image", ":/image_delete.png", false},
    {&TrackWindow::m_actDeleteAllImages, "Delete &All", "", "Delete all the images", ":/image_delete_all.png",
     false},
    {&TrackWindow::m_actROINew, "New", "", "", ":/roi_new.png", false},
    {&TrackWindow::m_actLoadROI, "&New ROI From Nifti/Analyze Image...", "",
     "Load ROI from nifti/analyze image file", "", false},
    {&TrackWindow::m_actROINewFromScene, "&New ROI(s) From Scene...", "", "Load ROI(s) from scene file", "",
     false},
    {&TrackWindow::m_actDuplicateROI, "Du&plicate", "", "Duplicate ROI", "", false},
    {&TrackWindow::m_actDeleteROI, "&Delete", "", "Delete ROI", "", false},
    {&TrackWindow::m_actROINewBall, "New &Sphere", "", "Create a new ROI sphere", "", false},
    {&TrackWindow::m_actROINewDisk, "New &Disk", "", "Create a new ROI disk", "", false},
    {&TrackWindow::m_actROINewHandDraw, "New &Hand-draw", "", "Start to draw a new ROI", "", false},
    {&TrackWindow::m_actROINewSegmentation, "New ROI From &Segmentation", "",
     "Create an ROI from segmentation", "", false},
    {&TrackWindow::m_actShowROI, "Show", "", "", "", false},
    {&TrackWindow::m_actHideROI, "Hide", "", "", "", false},
    {&TrackWindow::m_actShowAllROIs, "Show All", "", "", "", false},
    {&TrackWindow::m_actHideAllROIs, "Hide All", "", "", "", false},
    {&TrackWindow::m_actDeleteAllROIs, "Delete All", "", "", "", false},
    {&TrackWindow::m_actSaveROI, "&Save", "", "", "", false},
    {&TrackWindow::m_actSaveROIAs, "Save As...", "", "", "", false},
    {&TrackWindow::m_actSaveAllROIs, "Save All...", "", "", "", false},
    {&TrackWindow::m_actAutoAlignROIDisk, "&Auto-align Orientation", "Ctrl+G", "", "", false},
    {&TrackWindow::m_actAutoCenterROI, "&Auto-set Center On Track Group", "Ctrl+J", "", "", false},
    {&TrackWindow::m_actAutoCenterROIDisk, "&Auto-set Center On Disk", "Ctrl+M", "", "", false},
    {&TrackWindow::m_actAutoThresholdROIDisk, "&Auto-set Angle Threshold (experimental)", "Ctrl+K", "", "",
     false},
    {&TrackWindow::m_actAutoRadiusROIDisk, "&Auto-set Radius (experimental)", "Ctrl+L", "", "", false},
    {&TrackWindow::m_actDilateROI, "Dilate", "", "", "", false},
    {&TrackWindow::m_actROIFromGrid, "ROI From Grid", "", "", "", false},
    {&TrackWindow::m_actCreateROIDiskTriplet, "Create Disk Triplet", "", "", "", false},
    {&TrackWindow::m_actMoveSliceToCenter, "Move Slice To Center", "", "", "", false},
    {&TrackWindow::m_actSyncSliceToROI, "Sync Slice To ROI Center", "", "", ":/image_sync_roi.png", true},
    {&TrackWindow::m_actShowAllROIAnnotations, "Show All Annotations", "", "", "", false},
    {&TrackWindow::m_actHideAllROIAnnotations, "Hide All Annotations", "", "", "", false},
    {&TrackWindow::m_actDeleteSegmentation, "&Delete", "", "Delete the current segmentation", "", false},
    {&TrackWindow::m_actDeleteAllSegmentations, "Delete &All", "", "Delete all the segmentations", "", false},
    {&TrackWindow::m_actShowSegmentation, "Show", "", "", "", false},
    {&TrackWindow::m_actHideSegmentation, "Hide", "", "", "", false},
    {&TrackWindow::m_actShowAllSegmentations, "Show All", "", "", "", false},
    {&TrackWindow::m_actHideAllSegmentations, "Hide All", "", "", "", false},
    {&TrackWindow::m_actStereoOff, "Off", "", "", "", true},
    {&TrackWindow::m_actStereoAnaglyph, "Anaglyph", "", "", "", true},
    {&TrackWindow::m_actStereoInterlaced, "Interlaced", "", "", "", true},
    {&TrackWindow::m_actStereoDresden, "Dresden", "", "", "", true},
    {&TrackWindow::m_actStereoCrystalEyes, "Crystal Eyes", "", "", "", true},
    {&TrackWindow::m_actStereoLeftRight, "Left/Right", "", "", "", true},
};

class TrackWindowTest : public ::testing::Test
{
protected:
  // Runs before each test body, and so before any TrackWindow or QSettings that the body creates.
  // That order matters because the window already reads settings while it is being constructed.
  void SetUp() override { UseTestSettings(); }
};

} // namespace

// Walks the table once against one fresh window. Adding an action to the table means adding a row
// and raising the expected count with it.
TEST_F(TrackWindowTest, EveryActionShowsItsTextKeyTipIconAndCheckState)
{
  TrackWindow window;
  ASSERT_EQ(std::size(kActions), 83u);
  // Catches two members that point to the same object. Comparing properties alone would not: the
  // three "Show All" rows, for track groups, ROIs and segmentations, expect identical values.
  QSet<QAction*> seen;
  for (const ActionSpec& spec : kActions)
  {
    QAction* action = window.*(spec.member);
    // Names the row in every failure message of this pass. Texts such as "&Delete" occur in
    // several rows, so the status tip or the position in the table may be needed to tell which one
    // failed.
    SCOPED_TRACE(spec.text);
    // Fatal, because the lines below dereference the pointer.
    ASSERT_NE(action, nullptr);
    EXPECT_FALSE(seen.contains(action)) << "one object per member";
    seen.insert(action);
    // The window as QObject parent owns the action and deletes it with itself, so no action
    // outlives the window on the stack.
    EXPECT_EQ(action->parent(), &window);
    EXPECT_EQ(action->text(), spec.text);
    EXPECT_EQ(action->shortcut(), QKeySequence(spec.shortcut));
    EXPECT_EQ(action->statusTip(), spec.statusTip);
    EXPECT_EQ(action->isCheckable(), spec.checkable);
    // Reads the first character, which is the terminating zero for an empty path. With a path, a
    // pixmap is requested rather than asking the icon whether it is null: a QIcon made from a
    // missing file can still report that it is not null, while its pixmap comes out null.
    if (*spec.icon)
      EXPECT_FALSE(action->icon().pixmap(24, 24).isNull()) << spec.icon << " is in the resources";
    else
      EXPECT_TRUE(action->icon().isNull());
  }
  // QAction derives a tool tip from the text without its mnemonic mark when none is set, so
  // "&Reset" leads to "Reset" either way.
  EXPECT_EQ(window.m_actViewReset->toolTip(), "Reset");
  EXPECT_EQ(window.whatsThis(), "Main Render View");
  EXPECT_TRUE(window.IsMouseEnabled());
}

TEST_F(TrackWindowTest, CommandsWithoutTheirTargetYetStartDisabled)
{
  TrackWindow window;
  // Their windows and dialogs belong to a main window, which connects and enables them; this view has
  // none.
  for (QAction* later : {window.m_actTrackNewFromBrief, window.m_actShowTrackFrame, window.m_actShowConvMap})
  {
    SCOPED_TRACE(later->text().toStdString());
    EXPECT_FALSE(later->isEnabled());
  }
  // A sample of commands from several menus that are enabled at once, although nothing has been
  // loaded into this window. It shows that the disabled state above is specific to those three and
  // not the state of the whole window.
  for (QAction* ready : {window.m_actViewReset, window.m_actViewStats, window.m_actSaveScatterPlot,
                         window.m_actROIFromGrid, window.m_actStereoLeftRight, window.m_actDeleteAllROIs,
                         window.m_actSaveAllTrackGroups})
    EXPECT_TRUE(ready->isEnabled()) << ready->text().toStdString();
}

TEST_F(TrackWindowTest, SegmentationCommandsFollowTheCurrentSegmentation)
{
  TrackWindow window;
  // The commands checked in all three phases: before any signal, after true and after false.
  // Hiding the current segmentation is checked separately, and only after true.
  const QList<QAction*> followers = {window.m_actDeleteSegmentation, window.m_actDeleteAllSegmentations,
                                     window.m_actShowAllSegmentations, window.m_actHideAllSegmentations};
  for (QAction* a : followers)
    EXPECT_FALSE(a->isEnabled()) << "none is current yet: " << a->text().toStdString();
  // Emitted by the test itself, so no segmentation has to be loaded. Window and test share a
  // thread, so directly connected slots have run by the time the next line is reached.
  emit window.CurrentSegmentationChanged(true);
  for (QAction* a : followers)
    EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
  EXPECT_TRUE(window.m_actHideSegmentation->isEnabled());
  // The way back shows that the commands use the signal's argument and are not merely enabled by
  // its first arrival.
  emit window.CurrentSegmentationChanged(false);
  for (QAction* a : followers)
    EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
}

// Covers both directions for two check marks: a change made through the view must reach the
// action, and triggering the action must reach the view.
TEST_F(TrackWindowTest, CheckMarksFollowTheViewAndStartFromItsSettings)
{
  {
    // The inner scope destroys this object before the window is built, and QSettings writes its
    // pending changes when destroyed.
    QSettings settings;
    // True is the telling value, since a checkable QAction starts unchecked: a mark that ignored
    // the setting would show as false.
    settings.setValue("ROI/SyncSlice", true);
  }
  TrackWindow window;
  EXPECT_TRUE(window.m_actSyncSliceToROI->isChecked()) << "restored before the actions are made";
  // The starting value is not fixed here; only the agreement of mark and view is. The view's value
  // is a number, and anything above 0 counts as smooth.
  EXPECT_EQ(window.m_actSliceInterpolate->isChecked(), window.GetSliceInterpolate() > 0);

  window.SyncSliceToROI(false);
  EXPECT_FALSE(window.m_actSyncSliceToROI->isChecked());
  // Triggering a checkable action flips its mark first, here from false to true, and then the view
  // has to follow. A disabled action would ignore the call.
  window.m_actSyncSliceToROI->trigger();
  EXPECT_TRUE(window.GetSyncSliceToROI()) << "the entry switches the view";

  // The start state is read instead of assumed, so the steps below work from either one. If it is
  // false, the setter turns smoothing on and the trigger turns it off again.
  const bool smooth = window.m_actSliceInterpolate->isChecked();
  window.SetSliceInterpolate(!smooth);
  EXPECT_EQ(window.m_actSliceInterpolate->isChecked(), !smooth);
  window.m_actSliceInterpolate->trigger();
  // One change through the view and one through the action cancel out, so the view is back at its
  // starting state.
  EXPECT_EQ(window.GetSliceInterpolate() > 0, smooth);
}

// The 3-D view window of a main window on screen: the context menu of each kind of object (read
// without running it), the clicks that pick or open it, the mouse switch, the delete-all questions,
// ROI linking and disk alignment from the menu's entries, and stereo with the overlay.

#include "../view/TrackViewFixture.h"
#include "MainWindowTestSupport.h"
#include "ScriptedPrompt.h"
#include "TrackWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkNew.h>
#include <vtkPropCollection.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{

// Three tubes along x side by side at z = 10.5 (y 9.5 .. 11.5): a narrow band across the view.
std::vector<FixtureTrack> Band()
{
  return {LineX(9.5f, 10.5f, 0.5f, 19.5f), LineX(10.5f, 10.5f, 0.5f, 19.5f),
          LineX(11.5f, 10.5f, 0.5f, 19.5f)};
}

// The entries as a menu shows them: texts, "-" for a separator, a sub-menu by its title.
QStringList Entries(const QMenu* menu)
{
  // Hidden entries are listed too, so an entry that is merely invisible still counts in the
  // comparisons below.
  QStringList texts;
  for (const QAction* a : menu->actions())
    texts << (a->isSeparator() ? QString("-") : a->text());
  return texts;
}

// The title is compared with its mnemonic ampersand included. A plain entry with the same text
// does not count, and null means that no such sub-menu exists.
QMenu* SubMenu(const QMenu* menu, const QString& title)
{
  for (const QAction* a : menu->actions())
    if (a->menu() && a->text() == title)
      return a->menu();
  return nullptr;
}

// Returns the first entry whose text matches exactly, ampersands included, so "Delete" does not
// find "&Delete". Sub-menus are not searched.
QAction* Entry(const QMenu* menu, const QString& text)
{
  for (QAction* a : menu->actions())
    if (a->text() == text)
      return a;
  return nullptr;
}

// Shows a main window without data and works on its 3-D view. Tests that need tracks call Load
// first, which fills in group. Positions for clicks are computed from the current camera by
// ScreenPoint, so they must be taken after the view is set up and again once the camera has moved.
class TrackWindowGui : public MainWindowTest
{
protected:
  void SetUp() override
  {
    MainWindowTest::SetUp();
    UseTestSettings();
    // QSignalSpy can record an argument of this type only when the type is registered. The click
    // test reads such a pointer back from a recorded signal.
    qRegisterMetaType<SceneObjectData*>();
    window = new MainWindow();
    window->resize(480, 400);
    window->show();
    // A fatal failure here keeps GoogleTest from running the test body, so no test works on a
    // window that never appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    view = window->GetTrackWindow();
  }

  // Loads the band and shows it as tubes seen from above.
  void Load()
  {
    // An ASSERT leaves only this function, not the test that called it. Callers therefore wrap the
    // call in ASSERT_NO_FATAL_FAILURE, or they would go on with a null group.
    const std::string path = dir.File("tracks.trk");
    ASSERT_TRUE(WriteTrackFile(path, MakeTrackHeader(20, 20, 20, 1, 1, 1), Band()));
    // The spy must exist before the load starts, or it could miss the signal.
    QSignalSpy opened(window.data(), &MainWindow::FileOpened);
    window->LoadNewFile(Q(path), QVariantMap());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->IsLoading(); }, 30000));
    ASSERT_EQ(opened.count(), 1);
    ASSERT_EQ(view->GetTrackGroups().size(), 1);
    group = view->GetTrackGroups()[0];
    view->SetTrackGroupShadingMode(ShadingModeTube, group);
    // Neighbouring lines are 1 mm apart, so a radius of 0.6 makes the tubes overlap: one reaches y
    // = 10.1 while the next begins at 9.9. The band has no gap for a click to fall through.
    view->SetTrackGroupRadius(0.6, group);
    view->MayUpdate(true);
    // The tubes must be finished before the view is rendered, since the clicks aim at what is
    // drawn.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !view->IsTrackBeingBuilt(); }, 30000));
    // Seen along z, the band's plane lies flat on the screen, so a point beside the band in y is
    // also beside it in the picture.
    view->SetViewPoint("superior");
    view->UpdateView();
    view->CommitRender();
  }

  // Picks the first renderer in layer 0, the bottom layer, because renderers in higher layers may
  // have a camera of their own.
  vtkRenderer* MainRenderer() const
  {
    vtkRendererCollection* renderers = view->GetRenderWindow()->GetRenderers();
    // The collection keeps its own cursor. Without this reset, GetNextItem would carry on from
    // wherever the previous traversal stopped.
    renderers->InitTraversal();
    while (vtkRenderer* r = renderers->GetNextItem())
      if (r->GetLayer() == 0)
        return r;
    return nullptr;
  }

  // The widget point (logical pixels) where a world point is drawn.
  QPoint ScreenPoint(double x, double y, double z)
  {
    // VTK gives device pixels counted from the bottom left, while Qt wants logical pixels from the
    // top left. With a view 400 high and a ratio of 2, display point (300, 200) becomes x = 150
    // and y = 400 - 100 = 300.
    vtkRenderer* renderer = MainRenderer();
    renderer->SetWorldPoint(x, y, z, 1);
    renderer->WorldToDisplay();
    double d[3];
    renderer->GetDisplayPoint(d);
    const double ratio = view->devicePixelRatioF();
    return QPoint(int(std::lround(d[0] / ratio)), int(std::lround(view->height() - d[1] / ratio)));
  }
  // Lies on the axis of the middle tube, near the middle of its length, so rounding to whole
  // pixels cannot miss the band.
  QPoint BandPoint() { return ScreenPoint(10.5, 10.5, 10.5); }
  // Lies at the band's depth but at y = 2, well away from the lowest tube, whose edge is at y =
  // 8.9.
  QPoint EmptyPoint() { return ScreenPoint(2, 2, 10.5); }

  // What the mouse action popped up: the entries of the menu, closed at once; null when none opened.
  std::unique_ptr<QStringList> MenuOpenedBy(const std::function<void()>& mouse)
  {
    // The timer has to run before the mouse action starts. If the menu opens in a nested event
    // loop, the action returns only after the menu closes, and the timer is what closes it from
    // inside that loop. A menu that appears only after the action has returned is not seen, and
    // the result is then null.
    std::unique_ptr<QStringList> shown;
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout,
                     [&]
                     {
                       // The cast skips popups that are not menus, and gives null when there is no
                       // popup at all.
                       if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
                       {
                         // The texts are copied before the close, because the menu may not outlive
                         // it.
                         shown = std::make_unique<QStringList>(Entries(menu));
                         menu->close();
                       }
                     });
    closer.start();
    mouse();
    closer.stop();
    return shown;
  }

  // Makes an ROI of the given kind around a voxel position, names it and adds it to the view. The
  // returned pointer stays usable until the view deletes the ROI.
  ROI* AddROI(const QString& name, int type, int x, int y, int z)
  {
    ROI* roi = view->InitializeNewROI();
    if (type == ROITypeDisk)
    {
      // The disk starts with its normal along z. The alignment test relies on this when it expects
      // 1 for the third component before any fit.
      const double normal[3] = {0, 0, 1};
      roi->SetROIDisk(x, y, z, 3, normal, 0, 90);
    }
    else
      roi->SetROIBall(x, y, z, 2);
    // Setting the type after the shape lets one ball of radius 2 stand in for hand-drawn, image,
    // label and grid regions. The menus are tested by type, so the shape need not match the kind.
    roi->SetType(type, false);
    roi->SetName(name);
    view->AddROI(roi, true);
    return roi;
  }

  // Counts the renderers of all layers. The tests compare it with an earlier count instead of a
  // fixed number, so they do not depend on how many the view starts with.
  int RendererCount() const { return view->GetRenderWindow()->GetRenderers()->GetNumberOfItems(); }

  TempDir dir;
  ScriptedPrompt prompt;
  // Turns null by itself when the window is destroyed. The plain pointers below do not, so they
  // must not be used after the window, or the group, is gone.
  QPointer<MainWindow> window;
  TrackWindow* view = nullptr;
  TrackGroup* group = nullptr;
};

// The group menu is kept in two halves because the surface entries of a filtered group go between
// them.
const QStringList kGroupHead = {"Track 1",
                                "-",
                                "Hide",
                                "&Delete",
                                "Du&plicate",
                                "-",
                                "Show All Associated ROIs",
                                "Hide All Associated ROIs"};
const QStringList kGroupTail = {"Show Convolution Map",
                                "-",
                                "Save As...",
                                "Save End Points As...",
                                "-",
                                "Create Mean Track",
                                "Save Vector Field As...",
                                "Save Brief...",
                                "Save As Complex Volume..."};

} // namespace

TEST_F(TrackWindowGui, WithoutDataTheMenuOffersOnlyTheBackground)
{
  std::unique_ptr<QMenu> menu = view->BuildContextMenu(QPoint(50, 50));
  EXPECT_EQ(Entries(menu.get()), QStringList{"Set Background Color..."});
  // The menu has a parent as well as the unique_ptr that owns it. Deleting it through the
  // unique_ptr first removes it from the view's children, so it is not deleted twice.
  EXPECT_EQ(menu->parent(), view);

  // This goes through real mouse events, whereas the call above builds the menu directly. Both
  // ways must give the same entries.
  const auto shown = MenuOpenedBy([this] { QTest::mouseClick(view, Qt::RightButton, {}, QPoint(50, 50)); });
  ASSERT_TRUE(shown) << "a right click opens it";
  EXPECT_EQ(*shown, QStringList{"Set Background Color..."});
}

TEST_F(TrackWindowGui, EmptySpaceAndTrackGroupMenusFollowThePick)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  QAction saveScene("Save Scene");
  // The view does not make this entry itself. The action handed over here is what appears last in
  // the menu of empty space.
  view->SetSaveSceneAction(&saveScene);
  // A second group, current but hidden, makes the pick visible: it cannot be hit itself, so the
  // current group changes only if the band was picked.
  TrackGroup* other = view->InitializeNewTrackGroup();
  other->SetName("other");
  view->AddTrackGroup(other);
  other->Show(false);
  view->UpdateView();
  view->CommitRender();
  ASSERT_EQ(view->GetCurrentTrackGroup(), other);

  std::unique_ptr<QMenu> empty = view->BuildContextMenu(EmptyPoint());
  EXPECT_EQ(Entries(empty.get()), (QStringList{"&Reset", "Straighten", "Set Background Color...", "-",
                                               "&Save Screenshot...", "Save Scene"}));
  EXPECT_EQ(view->GetCurrentTrackGroup(), other) << "nothing picked";

  std::unique_ptr<QMenu> menu = view->BuildContextMenu(BandPoint());
  EXPECT_EQ(view->GetCurrentTrackGroup(), group) << "the picked group is current, so the entries act on it";
  EXPECT_EQ(Entries(menu.get()), kGroupHead + kGroupTail) << "no track-group filter: no surface entries";
  ASSERT_NE(menu->defaultAction(), nullptr);
  EXPECT_EQ(menu->defaultAction()->text(), "Track 1");
  EXPECT_EQ(menu->defaultAction()->parent(), menu.get()) << "the title lives with the menu";
  // Every other entry is the window's own action, the one the main window's menus show.
  EXPECT_EQ(Entry(menu.get(), "&Delete"), view->m_actDeleteTrackGroup);

  // In stereo nothing is picked: the menu of empty space, even over the band.
  view->SetCurrentTrackGroup(other);
  view->SetStereoTypeToAnaglyph();
  std::unique_ptr<QMenu> stereo = view->BuildContextMenu(BandPoint());
  EXPECT_EQ(Entries(stereo.get()), Entries(empty.get()));
  EXPECT_EQ(view->GetCurrentTrackGroup(), other);
  view->StereoRenderOff();
}

TEST_F(TrackWindowGui, AGroupThatFiltersByAnotherOffersItsSurfaceAndScatterPlot)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  TrackGroup* source = view->InitializeNewTrackGroup();
  source->SetName("source");
  view->AddTrackGroup(source);
  // Makes the first group filter by the second. The direction matters, because the extra entries
  // belong to the group that has the filter.
  view->ToggleTrackGroupFilter(group, source);
  ASSERT_EQ(group->GetTrackGroupFilters().size(), 1);

  for (bool shown : {false, true})
  {
    SCOPED_TRACE(shown ? "surface shown" : "surface hidden");
    group->m_actorFrame->SetVisibility(shown);
    // The check mark is set to the opposite of the actor's visibility, so the last check passes
    // only if building the menu brings the two into line.
    view->m_actShowTrackFrame->setChecked(!shown);
    // The first argument is the kind of object: 0 for a track group, 1 for an ROI and 2 for a
    // segmentation. No pick is involved, so the camera does not matter here.
    std::unique_ptr<QMenu> menu = view->BuildContextMenuFor(0, group);
    EXPECT_EQ(Entries(menu.get()),
              (kGroupHead + QStringList{"-", "Show Surface", "Save Scatter Plot Data..."} + kGroupTail));
    EXPECT_EQ(view->m_actShowTrackFrame->isChecked(), shown);
  }
}

TEST_F(TrackWindowGui, EachKindOfROIGetsItsOwnEntries)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  ROI* hand = AddROI("hand", ROITypeHandDraw, 5, 5, 5);
  ROI* image = AddROI("image", ROITypeFromImage, 5, 5, 15);
  ROI* labels = AddROI("labels", ROITypeFromSegmentation, 15, 5, 5);
  ROI* grid = AddROI("grid", ROITypeFromGrid, 15, 15, 5);
  ROI* ball = AddROI("ball", ROITypeSphere, 15, 15, 15);
  ROI* disk = AddROI("disk", ROITypeDisk, 10, 10, 10);
  ROI* otherDisk = AddROI("other disk", ROITypeDisk, 3, 15, 15);
  // Only this disk is used as a filter, which is what makes its menu differ from that of the other
  // disk.
  view->ToggleROIFilter(group, disk);
  ASSERT_TRUE(group->HasROI(disk));

  // The part that each of the seven menus shares, right after the ROI's name.
  const QStringList head = {"-", "&Create New Track Group", "Hide"};
  struct Case
  {
    ROI* roi;
    QStringList entries;
  };
  // The link entry needs a sphere or disk with another one to link to. The grid ROI gets the slice
  // and triplet entries but no link, although spheres and disks are present.
  const Case cases[] = {
      // A region of voxels can grow by a voxel; a sphere's or disk's follows its shape.
      {hand, QStringList{"hand"} + head + QStringList{"&Delete", "Du&plicate", "Dilate", "&Save", "Save As..."}},
      {image, QStringList{"image"} + head + QStringList{"&Delete", "Du&plicate", "Dilate"}},
      {labels, QStringList{"labels"} + head + QStringList{"&Delete", "Du&plicate", "Dilate"}},
      {grid, QStringList{"grid"} + head +
                 QStringList{"&Delete", "Du&plicate", "-", "Move Slice To Center", "Create Disk Triplet"}},
      {ball, QStringList{"ball"} + head +
                 QStringList{"&Delete", "Du&plicate", "-", "Move Slice To Center", "Create Disk Triplet", "-",
                             "Link ROI"}},
      // Filtered by the group: no deleting it, and the orientation can be fitted to that group.
      {disk, QStringList{"disk"} + head +
                 QStringList{"Du&plicate", "-", "&Auto-align Orientation", "Auto-align to TrackGroup", "-",
                             "Move Slice To Center", "Create Disk Triplet", "-", "Link ROI"}},
      {otherDisk, QStringList{"other disk"} + head +
                      QStringList{"&Delete", "Du&plicate", "-", "Auto-align to TrackGroup", "-",
                                  "Move Slice To Center", "Create Disk Triplet", "-", "Link ROI"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.roi->GetName().toStdString());
    std::unique_ptr<QMenu> menu = view->BuildContextMenuFor(1, c.roi);
    EXPECT_EQ(Entries(menu.get()), c.entries);
    EXPECT_EQ(menu->defaultAction()->text(), c.roi->GetName());
  }

  // The link candidates: the other spheres and disks, in the view's order, with their colours.
  std::unique_ptr<QMenu> menu = view->BuildContextMenuFor(1, ball);
  // The ball itself is missing from the candidates, as are the hand-drawn, image, label and grid
  // ROIs.
  QMenu* link = SubMenu(menu.get(), "Link ROI");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(Entries(link), (QStringList{"disk", "other disk"}));
  for (QAction* entry : link->actions())
  {
    EXPECT_TRUE(entry->isCheckable());
    EXPECT_FALSE(entry->isChecked());
    EXPECT_FALSE(entry->icon().isNull());
  }
  std::unique_ptr<QMenu> diskMenu = view->BuildContextMenuFor(1, disk);
  QMenu* align = SubMenu(diskMenu.get(), "Auto-align to TrackGroup");
  ASSERT_NE(align, nullptr);
  EXPECT_EQ(Entries(align), QStringList{"Track 1"});

  // A name is shown as it is: an ampersand in it is no mnemonic.
  view->SetROIName("left & right", ball);
  std::unique_ptr<QMenu> named = view->BuildContextMenuFor(1, ball);
  // iconText is derived from the text by dropping mnemonic markers, which turns a doubled
  // ampersand into a single one. A text of "left && right" therefore passes, while an unescaped
  // name would lose its ampersand.
  EXPECT_EQ(named->defaultAction()->iconText(), "left & right");
}

TEST_F(TrackWindowGui, ALoneSphereAndADiskWithoutGroupsGetNoSubMenus)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  ROI* ball = AddROI("ball", ROITypeSphere, 15, 15, 15);
  // The hand-drawn ROI is there to show that it does not count as a partner for linking.
  AddROI("hand", ROITypeHandDraw, 5, 5, 5);
  std::unique_ptr<QMenu> menu = view->BuildContextMenuFor(1, ball);
  // The first six entries are the name, a separator, the create and hide entries, delete and
  // duplicate. What follows is the part that depends on the kind.
  EXPECT_EQ(Entries(menu.get()).mid(6), (QStringList{"-", "Move Slice To Center", "Create Disk Triplet"}))
      << "no separator and no sub-menu without another sphere or disk";

  // From here on the fixture's group pointer refers to a deleted object and must not be used.
  view->DeleteAllTrackGroups();
  ROI* disk = AddROI("disk", ROITypeDisk, 10, 10, 10);
  std::unique_ptr<QMenu> diskMenu = view->BuildContextMenuFor(1, disk);
  EXPECT_EQ(SubMenu(diskMenu.get(), "Auto-align to TrackGroup"), nullptr);
  EXPECT_EQ(Entry(diskMenu.get(), "&Auto-align Orientation"), nullptr);
  // The ball added earlier is now a partner for the disk, so the link sub-menu appears although
  // the alignment entries do not.
  EXPECT_NE(SubMenu(diskMenu.get(), "Link ROI"), nullptr);
}

TEST_F(TrackWindowGui, SegmentationMenuOffersItsROIAndGroup)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  VolumeFixtureSpec spec;
  spec.datatype = DT_INT16;
  spec.dims = {20, 20, 20};
  std::vector<double> values(8000, 0);
  // Voxels are stored with x running fastest, so this is voxel (10, 10, 10): 10 + 20 * (10 + 200)
  // = 4210 of the 8000 values. One labelled voxel is enough to give a non-empty segmentation.
  values[10 + 20 * (10 + 20 * 10)] = 3;
  const std::string file = WriteVolumeFixture(dir.File("labels"), VolumeForm::Nii, spec, values);
  ASSERT_TRUE(view->LoadSegmentation(file.c_str()));
  // value(0) yields null when the list is empty, so the next line can report it where indexing
  // would crash.
  Segmentation* seg = view->GetSegmentations().value(0);
  ASSERT_NE(seg, nullptr);
  std::unique_ptr<QMenu> menu = view->BuildContextMenuFor(2, seg);
  EXPECT_EQ(Entries(menu.get()), (QStringList{seg->GetName(), "-", "Hide", "-", "New ROI From &Segmentation",
                                              "New Track Group From &Segmentation"}));
  EXPECT_TRUE(view->m_actDeleteAllSegmentations->isEnabled()) << "a segmentation is current";
}

TEST_F(TrackWindowGui, LinkEntriesLinkAndUnlinkTheCurrentROI)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  ROI* ball = AddROI("ball", ROITypeSphere, 15, 15, 15);
  ROI* disk = AddROI("disk", ROITypeDisk, 10, 10, 10);
  ROI* gone = AddROI("gone", ROITypeSphere, 3, 3, 3);
  // The entries change the links of whichever ROI is current, not of the ROI the menu was built
  // for, so the ball must be current here.
  view->SetCurrentROI(ball);

  std::unique_ptr<QMenu> menu = view->BuildContextMenuFor(1, ball);
  QMenu* link = SubMenu(menu.get(), "Link ROI");
  ASSERT_NE(link, nullptr);
  // Changing the check state emits toggled, which runs the same slot as a click on the entry
  // would.
  Entry(link, "disk")->setChecked(true);
  EXPECT_TRUE(ball->m_listLinkedROIs.contains(disk));
  EXPECT_TRUE(disk->m_listLinkedROIs.contains(ball)) << "both ways";

  // A fresh menu is built because its check marks have to come from the stored links, not from the
  // entry toggled above.
  std::unique_ptr<QMenu> again = view->BuildContextMenuFor(1, ball);
  EXPECT_TRUE(Entry(SubMenu(again.get(), "Link ROI"), "disk")->isChecked());
  Entry(SubMenu(again.get(), "Link ROI"), "disk")->setChecked(false);
  EXPECT_FALSE(ball->m_listLinkedROIs.contains(disk));

  // An entry whose ROI has left the view since the menu was made does nothing.
  QAction* stale = Entry(SubMenu(again.get(), "Link ROI"), "gone");
  ASSERT_NE(stale, nullptr);
  view->DeleteROI(gone);
  ASSERT_EQ(view->GetROIIndex(gone), -1);
  // Makes the ball current whatever the deletion left behind, so the empty list below really is
  // that of the ROI the toggle acts on.
  view->SetCurrentROI(ball);
  stale->setChecked(true);
  EXPECT_TRUE(ball->m_listLinkedROIs.isEmpty());

  // Nor is an ROI linked to itself (an overview menu may carry the current ROI).
  QAction self("ball");
  // The entry carries the ROI's address as an integer, and the slot reads it from the action that
  // sent the signal. The type used here must match what the slot expects, or the test would pass
  // without reaching the self-link check.
  self.setData(QVariant::fromValue<qulonglong>(quintptr(ball)));
  QObject::connect(&self, &QAction::toggled, view, &TrackWindow::OnToggleLinkedROI);
  // An action that is not checkable emits no toggled signal, so this must come before setChecked.
  self.setCheckable(true);
  self.setChecked(true);
  EXPECT_TRUE(ball->m_listLinkedROIs.isEmpty());
  view->OnToggleLinkedROI(true); // not from an action
  EXPECT_TRUE(ball->m_listLinkedROIs.isEmpty());
}

TEST_F(TrackWindowGui, AlignEntriesTurnTheCurrentDiskAlongTheChosenGroup)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  ROI* disk = AddROI("disk", ROITypeDisk, 10, 10, 10);
  TrackGroup* gone = view->InitializeNewTrackGroup();
  gone->SetName("gone");
  view->AddTrackGroup(gone);
  view->SetCurrentROI(disk);

  std::unique_ptr<QMenu> menu = view->BuildContextMenuFor(1, disk);
  QMenu* align = SubMenu(menu.get(), "Auto-align to TrackGroup");
  ASSERT_NE(align, nullptr);
  ASSERT_EQ(Entries(align), (QStringList{"Track 1", "gone"}));

  // A group deleted after the menu was made is not used.
  view->DeleteTrackGroup(gone);
  Entry(align, "gone")->trigger();
  // The disk still has the normal it was created with, (0, 0, 1), so nothing was fitted.
  EXPECT_DOUBLE_EQ(disk->m_dNormal[2], 1.0);

  Entry(align, "Track 1")->trigger();
  // The group's tracks lie in the plane z = 10.5: the fitted normal leaves the z axis for that plane.
  EXPECT_NEAR(disk->m_dNormal[2], 0.0, 1e-6) << disk->m_dNormal[0] << " " << disk->m_dNormal[1];
  // A zero normal would also pass the check above. A unit vector in that plane has a sum of at
  // least 1 here, so 0.5 tells the two apart.
  EXPECT_GT(std::abs(disk->m_dNormal[0]) + std::abs(disk->m_dNormal[1]), 0.5);
}

TEST_F(TrackWindowGui, ClicksPickOrOpenTheMenuAndDragsDoNot)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  TrackGroup* other = view->InitializeNewTrackGroup();
  other->SetName("other");
  view->AddTrackGroup(other);
  other->Show(false);
  view->UpdateView();
  view->CommitRender();
  // Counts across the whole test. Each later check relies on no other click having moved the label
  // in between.
  QSignalSpy labelMoved(view, &TrackView::ObjectAnnotationPositionChanged);

  // A left click with a modifier picks nothing.
  QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, BandPoint());
  EXPECT_EQ(view->GetCurrentTrackGroup(), other);

  QTest::mouseClick(view, Qt::LeftButton, {}, BandPoint());
  EXPECT_EQ(view->GetCurrentTrackGroup(), group);
  ASSERT_EQ(labelMoved.count(), 1) << "the label goes where the group was picked";
  EXPECT_EQ(labelMoved[0][0].value<SceneObjectData*>(), static_cast<SceneObjectData*>(group));

  struct Case
  {
    const char* name;
    Qt::KeyboardModifiers modifiers;
  };
  // A right click opens the menu with or without a modifier, unlike the left click above, which
  // picks only without one.
  for (const Case& c :
       {Case{"plain", {}}, Case{"with shift", Qt::ShiftModifier}, Case{"with ctrl", Qt::ControlModifier}})
  {
    SCOPED_TRACE(c.name);
    const auto shown =
        MenuOpenedBy([&] { QTest::mouseClick(view, Qt::RightButton, c.modifiers, BandPoint()); });
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->value(0), "Track 1");
  }

  // Other buttons neither pick nor open a menu.
  view->SetCurrentTrackGroup(other);
  EXPECT_FALSE(MenuOpenedBy([this] { QTest::mouseClick(view, Qt::MiddleButton, {}, BandPoint()); }));
  EXPECT_EQ(view->GetCurrentTrackGroup(), other);

  const QPoint from = EmptyPoint();
  const QPoint to = from + QPoint(30, 20);
  // Press, move and release are sent separately, because the 30 by 20 pixel move in between is
  // what turns the click into a drag.
  const auto dragged = MenuOpenedBy(
      [&]
      {
        QTest::mousePress(view, Qt::RightButton, {}, from);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::RightButton, {}, to);
      });
  EXPECT_FALSE(dragged) << "a right drag moves the camera and opens no menu";
  // Still the one signal from the left click: the right clicks picked the group too, but did not
  // move its label.
  EXPECT_EQ(labelMoved.count(), 1);
}

TEST_F(TrackWindowGui, MouseSwitchedOffIgnoresClicks)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  TrackGroup* other = view->InitializeNewTrackGroup();
  other->SetName("other");
  view->AddTrackGroup(other);
  other->Show(false);
  view->UpdateView();
  view->CommitRender();

  // Two things must stop together: the view's own handling of clicks and the VTK interactor that
  // moves the camera.
  view->EnableMouse(false);
  EXPECT_FALSE(view->IsMouseEnabled());
  EXPECT_FALSE(view->GetRenderWindow()->GetInteractor()->GetEnabled()) << "no camera moves either";
  QTest::mouseClick(view, Qt::LeftButton, {}, BandPoint());
  EXPECT_EQ(view->GetCurrentTrackGroup(), other);
  EXPECT_FALSE(MenuOpenedBy([this] { QTest::mouseClick(view, Qt::RightButton, {}, BandPoint()); }));

  // The same click at the same point now picks the band, which shows that the point was good and
  // the switch alone stopped it before.
  view->EnableMouse(true);
  EXPECT_TRUE(view->GetRenderWindow()->GetInteractor()->GetEnabled());
  QTest::mouseClick(view, Qt::LeftButton, {}, BandPoint());
  EXPECT_EQ(view->GetCurrentTrackGroup(), group);
}

TEST_F(TrackWindowGui, DeleteAllAsksAndOnlyYesDeletes)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  ROI* used = AddROI("used", ROITypeSphere, 10, 10, 10);
  AddROI("free", ROITypeSphere, 3, 3, 3);
  // Filtering by this ROI makes it count as used, so it must survive while the free one goes.
  view->ToggleROIFilter(group, used);
  VolumeFixtureSpec spec;
  spec.datatype = DT_INT16;
  spec.dims = {20, 20, 20};
  std::vector<double> values(8000, 0);
  values[100] = 2;
  ASSERT_TRUE(
      view->LoadSegmentation(WriteVolumeFixture(dir.File("labels"), VolumeForm::Nii, spec, values).c_str()));

  struct Case
  {
    const char* name;
    QAction* action;
    QString question;
    std::function<int()> count;
    int left; // after Yes
  };
  // The order matters: the ROIs are deleted while the track group still exists, since it is the
  // group that keeps one of them in use. With the groups first, neither ROI would be in use.
  const Case cases[] = {
      {"ROIs", view->m_actDeleteAllROIs, "Do you want to delete all the unused ROIs?",
       [this] { return int(view->GetROIs().size()); }, 1},
      {"segmentations", view->m_actDeleteAllSegmentations, "Do you want to delete all the segmentations?",
       [this] { return int(view->GetSegmentations().size()); }, 0},
      {"track groups", view->m_actDeleteAllTrackGroups, "Do you want to delete all the track groups?",
       [this] { return int(view->GetTrackGroups().size()); }, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const int before = c.count();
    // Guards against an empty check: if there were nothing to delete, the counts would match even
    // if Yes did nothing.
    ASSERT_GT(before, c.left);
    // Forgets the questions of earlier rows, so the size check below counts this one trigger
    // alone.
    prompt.asked.clear();
    prompt.questionAnswer = QMessageBox::No;
    c.action->trigger();
    ASSERT_EQ(prompt.Of("question").size(), 1);
    EXPECT_EQ(prompt.Of("question")[0].title, "Delete All");
    EXPECT_EQ(prompt.Of("question")[0].text, c.question);
    EXPECT_EQ(c.count(), before) << "No keeps everything";

    prompt.questionAnswer = QMessageBox::Yes;
    c.action->trigger();
    EXPECT_EQ(c.count(), c.left);
  }
  // The window's close question at the end is answered as the other tests answer it.
  prompt.questionAnswer = QMessageBox::No;
  ASSERT_EQ(view->GetROIs().size(), 1);
  EXPECT_EQ(view->GetROIs()[0], used) << "a group filtered with it when the ROIs went";
}

TEST_F(TrackWindowGui, LeftRightEndsBeforeAnotherStereoModeStarts)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  // The main window gathers the six modes in one exclusive group.
  QActionGroup stereo(nullptr);
  // Exclusive means that checking one mode unchecks the previous one, so a single trigger both
  // ends the old mode and starts the new one.
  stereo.setExclusive(true);
  for (QAction* a : {view->m_actStereoAnaglyph, view->m_actStereoLeftRight, view->m_actStereoCrystalEyes,
                     view->m_actStereoDresden, view->m_actStereoInterlaced, view->m_actStereoOff})
    stereo.addAction(a);
  // Begins from a known mode, so the renderer count taken next is that of the plain view.
  view->m_actStereoOff->setChecked(true);
  const int mono = RendererCount();

  view->m_actStereoLeftRight->trigger();
  EXPECT_TRUE(view->m_actStereoLeftRight->isChecked());
  EXPECT_EQ(RendererCount(), mono + 1) << "the right half has a renderer of its own";

  view->m_actStereoAnaglyph->trigger();
  EXPECT_FALSE(view->m_actStereoLeftRight->isChecked());
  EXPECT_EQ(RendererCount(), mono) << "side-by-side ended";
  EXPECT_TRUE(view->GetStereoRender());

  view->m_actStereoOff->trigger();
  EXPECT_FALSE(view->GetStereoRender());
  // The actions belong to the view and outlive this local group, so they are taken out of it.
  // actions() returns a list of its own, which makes it fine to remove members during the loop.
  for (QAction* a : stereo.actions())
    a->setActionGroup(nullptr);
}

TEST_F(TrackWindowGui, OverlayHidesWhileStereoOrAntialiasingIsOn)
{
  ASSERT_NO_FATAL_FAILURE(Load());
  view->ShowOverlayRenderer(true);
  // The baseline includes the overlay, so one renderer fewer means that the overlay is hidden.
  const int withOverlay = RendererCount();

  view->SetStereoTypeToAnaglyphWorkAround();
  EXPECT_TRUE(view->GetStereoRender());
  EXPECT_EQ(RendererCount(), withOverlay - 1);
  // Switching off anti-aliasing, which was not on, must not bring the overlay back while stereo
  // still hides it.
  view->SetAntialiasingWorkAround(0);
  EXPECT_EQ(RendererCount(), withOverlay - 1) << "stereo still on";
  view->StereoRenderOffWorkAround();
  EXPECT_FALSE(view->GetStereoRender());
  EXPECT_EQ(RendererCount(), withOverlay);

  view->SetAntialiasingWorkAround(1);
  EXPECT_TRUE(view->GetAntialiasing());
  EXPECT_EQ(RendererCount(), withOverlay - 1);
  // The same rule the other way round: stereo comes and goes while anti-aliasing keeps the overlay
  // hidden. It returns once both are off.
  view->SetStereoTypeToInterlacedWorkAround();
  view->StereoRenderOffWorkAround();
  EXPECT_EQ(RendererCount(), withOverlay - 1) << "anti-aliasing still on";
  view->SetAntialiasingWorkAround(0);
  EXPECT_FALSE(view->GetAntialiasing());
  EXPECT_EQ(RendererCount(), withOverlay);
}

/*
 * Tests how several main windows arrange themselves together: opening, closing, resizing, tiling,
 * sharing one control panel and sharing one camera. Each test opens its windows through the
 * fixture, triggers a real menu entry or method in one of them and checks the effect on the
 * others. The windows know each other through the static list MainWindow::m_listMainWindows, and
 * camera sharing is a static flag as well, so state belongs to the process and not to a window.
 * Sizes, activation and closing take effect through the event loop, hence the waits before many
 * checks.
 */
#include "ShellTestSupport.h"

#include "ControlPanel.h"
#include "ImageWindow.h"
#include "MainWindow.h"
#include "PropertyPanel.h"
#include "TrackWindow.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

#include <vtkCamera.h>

namespace
{
class MainWindowArrange : public ShellTest
{
protected:
  // Each window is opened from the one before, so a, b and c are also first, second and third in
  // the window list.
  void MakeThree()
  {
    a = FirstWindow();
    b = NextWindow(a);
    c = NextWindow(b);
  }

  // The texts of the window entries found in w's menu, in the order of the global list. An entry
  // missing from the menu shortens the result, so comparing two menus also shows whether both are
  // complete.
  static QStringList WindowEntries(MainWindow* w)
  {
    QStringList out;
    for (MainWindow* other : MainWindow::m_listMainWindows)
      if (Menu(w, "Window")->actions().contains(other->GetWindowActivateAction()))
        out << other->GetWindowActivateAction()->text();
    return out;
  }

  // Guarded pointers, since some tests close a window and it may be deleted: they turn null
  // instead of dangling.
  QPointer<MainWindow> a, b, c;
};
} // namespace

TEST_F(MainWindowArrange, ANewWindowOpensOneTitleHeightFurtherWithTheSameArrangement)
{
  MainWindow* first = FirstWindow();
  first->resize(760, 600);
  first->ViewToolbar(true);
  first->ViewControlPanel(false);
  // The window system may apply the size later; a second window opened too early would copy the
  // old one.
  ASSERT_TRUE(QTest::qWaitFor([first] { return first->size() == QSize(760, 600); }, 5000));
  // frameGeometry includes the title bar and geometry does not. With the frame's top at 100 and
  // the content's at 124 the title is 24 high, and the second window is expected 24 further right
  // and down.
  const int title = first->geometry().top() - first->frameGeometry().top();
  MainWindow* second = NextWindow(first);
  EXPECT_EQ(second->pos(), first->pos() + QPoint(title, title));
  EXPECT_EQ(second->size(), QSize(760, 600));
  EXPECT_TRUE(second->GetToolBar()->isVisible());
  EXPECT_FALSE(second->GetControlPanelContainer()->isVisible());
  EXPECT_FALSE(Entry(Menu(second, "View"), "Control Panel")->isChecked());
}

TEST_F(MainWindowArrange, CloseAllAndResizeAllNeedASecondWindow)
{
  a = FirstWindow();
  // Both actions belong to the first window, which survives, so they can be checked again at the
  // end.
  QAction* closeAll = Entry(Menu(a, "File"), "Close &All");
  QAction* resizeAll = Entry(Menu(a, "Window"), "&Resize All");
  EXPECT_FALSE(closeAll->isEnabled());
  EXPECT_FALSE(resizeAll->isEnabled());
  b = NextWindow(a);
  c = NextWindow(b);
  for (MainWindow* w : {a.data(), b.data(), c.data()})
  {
    EXPECT_TRUE(Entry(Menu(w, "File"), "Close &All")->isEnabled());
    EXPECT_TRUE(Entry(Menu(w, "Window"), "&Resize All")->isEnabled());
  }

  // "&Resize All" gives every other window this window's arrangement.
  b->resize(760, 600);
  b->ViewToolbar(true);
  Entry(Menu(b, "View"), "&Status Bar")->setChecked(true);
  b->GetMainSplitter()->setSizes({320, 196});
  // The splitter fits the requested sizes to the space it has, so the actual values are read back
  // and compared, not 320 and 196.
  const QList<int> sizes = b->GetMainSplitter()->sizes();
  Entry(Menu(b, "Window"), "&Resize All")->trigger();
  for (MainWindow* w : {a.data(), c.data()})
  {
    EXPECT_EQ(w->size(), QSize(760, 600));
    EXPECT_TRUE(w->GetToolBar()->isVisible());
    EXPECT_TRUE(w->statusBar()->isVisible());
    EXPECT_TRUE(Entry(Menu(w, "View"), "&Status Bar")->isChecked());
    EXPECT_EQ(w->GetMainSplitter()->sizes(), sizes);
  }

  // Closing all from the first window leaves it alone, and the two entries are off again.
  Entry(Menu(a, "File"), "Close &All")->trigger();
  // The windows leave the list through the event loop, so the count is awaited.
  ASSERT_TRUE(QTest::qWaitFor([] { return MainWindow::m_listMainWindows.size() == 1; }, 10000));
  EXPECT_EQ(MainWindow::m_listMainWindows.first(), a.data());
  EXPECT_FALSE(closeAll->isEnabled());
  EXPECT_FALSE(resizeAll->isEnabled());
}

TEST_F(MainWindowArrange, WindowEntriesAreRenumberedAfterARemoval)
{
  MakeThree();
  ASSERT_TRUE(Load(b, TrackFile()));
  // Emitted by hand, as opening the menu would do, to bring the entries up to date without showing
  // a menu.
  for (MainWindow* w : {a.data(), b.data(), c.data()})
    Menu(w, "Window")->aboutToShow();
  EXPECT_EQ(WindowEntries(a), QStringList({"&1 [Empty]", "&2 " + b->GetTrackFileName(), "&3 [Empty]"}));
  EXPECT_EQ(WindowEntries(c), WindowEntries(a)) << "every menu holds every window's entry";
  EXPECT_TRUE(c->GetWindowActivateAction()->isChecked());
  EXPECT_FALSE(a->GetWindowActivateAction()->isChecked());

  b->close();
  ASSERT_TRUE(QTest::qWaitFor([] { return MainWindow::m_listMainWindows.size() == 2; }, 10000));
  // Every remaining window renumbers its own entry.
  EXPECT_EQ(WindowEntries(a), QStringList({"&1 [Empty]", "&2 [Empty]"}));
  EXPECT_EQ(WindowEntries(c), WindowEntries(a));
  // c was third and has moved up to second, so its shortcut has to move along with its text.
  EXPECT_EQ(c->GetWindowActivateAction()->shortcut(), QKeySequence("Ctrl+2"));

  // Ctrl+2 in the first window brings the second one up.
  a->activateWindow();
  // Qt matches shortcuts against the active window, so the key press has to wait for the
  // activation.
  ASSERT_TRUE(QTest::qWaitForWindowActive(a));
  QTest::keyClick(a, Qt::Key_2, Qt::ControlModifier);
  EXPECT_TRUE(QTest::qWaitForWindowActive(c));
}

TEST_F(MainWindowArrange, ALaterWindowTakesItsNumberAsShortcut)
{
  a = FirstWindow();
  // Keeps the order of opening, so windows[8] is the ninth window. Closing one does not shorten
  // this list: windows[9] stays the tenth one opened, and windows[1] must not be used after its
  // close.
  QList<MainWindow*> windows = {a};
  for (int i = 2; i <= 10; ++i)
    windows << new MainWindow();
  EXPECT_EQ(windows[8]->GetWindowActivateAction()->text(), "&9 [Empty]");
  EXPECT_EQ(windows[9]->GetWindowActivateAction()->text(), "&10 [Empty]");
  EXPECT_EQ(windows[9]->GetWindowActivateAction()->shortcut(), QKeySequence("Ctrl+10"));
  windows[1]->close();
  ASSERT_TRUE(QTest::qWaitFor([] { return MainWindow::m_listMainWindows.size() == 9; }, 10000));
  // The tenth is now ninth: it gets Ctrl+9.
  EXPECT_EQ(windows[9]->GetWindowActivateAction()->shortcut(), QKeySequence("Ctrl+9"));
}

TEST_F(MainWindowArrange, TileAndCascadeUseTheWorkArea)
{
  MakeThree();
  // The screen without panels and docks; its corner need not be at 0,0, so positions are taken
  // relative to it.
  const QRect area = a->screen()->availableGeometry();
  Entry(Menu(a, "Window"), "Tile &Vertical")->trigger();
  // Two windows in the first row, one in the second.
  auto frameAt = [](MainWindow* w)
  {
    (void)QTest::qWaitFor([w] { return w->isVisible(); }, 1000);
    return w->pos();
  };
  // Three windows fill a grid of two by two. On an area of 1000x800 at 0,0 a stands at 0,0, b at
  // 500,0 and c at 0,400.
  EXPECT_EQ(frameAt(a), area.topLeft());
  EXPECT_EQ(frameAt(b), area.topLeft() + QPoint(area.width() / 2, 0));
  EXPECT_EQ(frameAt(c), area.topLeft() + QPoint(0, area.height() / 2));
  // size() leaves out the frame, so what the frame adds is taken off a quarter of the area to get
  // the expected content size.
  const QSize extra = a->frameGeometry().size() - a->size();
  EXPECT_EQ(a->size(), QSize(area.width() / 2, area.height() / 2) - extra);

  Entry(Menu(b, "Window"), "Tile &Horizontal")->trigger();
  EXPECT_EQ(a->pos(), area.topLeft());
  // The same grid filled down the columns first: b and c swap places compared with the vertical
  // tiling.
  EXPECT_EQ(b->pos(), area.topLeft() + QPoint(0, area.height() / 2));
  EXPECT_EQ(c->pos(), area.topLeft() + QPoint(area.width() / 2, 0));

  // A minimised window is left where it is and not counted.
  c->showMinimized();
  ASSERT_TRUE(QTest::qWaitFor([this] { return c->isMinimized(); }, 5000));
  Entry(Menu(b, "Window"), "&Cascade")->trigger();
  const int step = b->geometry().top() - b->frameGeometry().top();
  EXPECT_EQ(a->pos(), area.topLeft());
  EXPECT_EQ(b->pos(), area.topLeft() + QPoint(step, step)) << "the window whose menu was used ends last";
  // With two windows there is one step. On 1000x800 with a step of 24, b's frame is 976x776 and
  // ends exactly at the area's lower right corner. Counting the minimised c would make the windows
  // smaller.
  EXPECT_EQ(b->size(), area.size() - QSize(step, step) - extra);
  EXPECT_TRUE(c->isMinimized());
}

// The image panel does not stretch: a window made smaller used to take all its loss from the 3-D view.
TEST_F(MainWindowArrange, TilingKeepsEveryViewInSightBesideATallImagePanel)
{
  a = FirstWindow();
  a->resize(800, 900);
  ASSERT_TRUE(QTest::qWaitFor([this] { return a->size() == QSize(800, 900); }, 5000));
  QSplitter* images = qobject_cast<QSplitter*>(a->GetImageWindow()->parentWidget());
  ASSERT_EQ(images->orientation(), Qt::Vertical);
  // Gives the upper part 200 and the lower the rest, less the handle. The check after it makes
  // sure the lower part really is tall; otherwise the test would pass without testing anything.
  images->setSizes({200, images->height() - 200 - images->handleWidth()});
  ASSERT_GT(images->sizes()[1], 500);
  b = NextWindow(a);

  const QRect area = a->screen()->availableGeometry();
  Entry(Menu(a, "Window"), "Tile &Horizontal")->trigger();
  for (MainWindow* w : {a.data(), b.data()})
  {
    // Waits for the frame to have shrunk to half the area; before that the view's height would
    // still be the old one.
    ASSERT_TRUE(QTest::qWaitFor([w, &area] { return w->frameGeometry().height() <= area.height() / 2; }, 5000));
    TrackWindow* view = w->GetTrackWindow();
    EXPECT_TRUE(QTest::qWaitFor([view] { return view->height() >= 120; }, 5000))
        << "view height " << view->height() << " in a window " << w->height() << " tall";
    EXPECT_TRUE(w->GetImageWindow()->isVisible());
  }
}

TEST_F(MainWindowArrange, SinglePanelModeMirrorsOnePanelAcrossTheWindows)
{
  MakeThree();
  QList<MainWindow*> all = {a, b, c};
  // One spy per window, made before the mode changes. Each must count exactly one signal, although
  // b alone was asked.
  QList<QSignalSpy*> spies;
  for (MainWindow* w : all)
    spies << new QSignalSpy(w, &MainWindow::SinglePanelModeChanged);
  b->ViewSinglePanel(true);
  for (int i = 0; i < 3; ++i)
  {
    // The panel has left its window and floats as a window of its own, so the container it came
    // from is hidden.
    EXPECT_TRUE(all[i]->GetControlPanel()->isWindow());
    EXPECT_FALSE(all[i]->GetControlPanelContainer()->isVisible());
    EXPECT_EQ(spies[i]->count(), 1);
  }
  qDeleteAll(spies);
  EXPECT_TRUE(b->GetControlPanel()->isVisible()) << "the asking window shows its panel";

  // Place and size follow the panel that moved.
  b->GetControlPanel()->show();
  b->GetControlPanel()->move(300, 200);
  b->GetControlPanel()->resize(260, 500);
  // Waiting for one panel is enough to let the move and resize events of b's panel be handled; the
  // loop then checks both others.
  ASSERT_TRUE(QTest::qWaitFor([this] { return a->GetControlPanel()->size() == QSize(260, 500); }, 5000));
  for (MainWindow* w : {a.data(), c.data()})
  {
    EXPECT_EQ(w->GetControlPanel()->pos(), b->GetControlPanel()->pos());
    EXPECT_EQ(w->GetControlPanel()->size(), QSize(260, 500));
  }

  // The splitter state and the property panel's mode go everywhere.
  QSplitter* splitter = b->GetControlPanel()->GetSplitter();
  // QSplitter sends its moved signal when the user drags a handle, not for setSizes, so the
  // panel's signal is emitted by hand afterwards.
  splitter->setSizes({150, splitter->height() - 150 - splitter->handleWidth()});
  emit b->GetControlPanel()->SplitterMoved(150, 1);
  EXPECT_EQ(a->GetControlPanel()->GetSplitter()->saveState(), splitter->saveState());
  EXPECT_EQ(c->GetControlPanel()->GetSplitter()->saveState(), splitter->saveState());
  // The click happens in b alone; the other two windows have to leave the tabbed mode with it.
  b->GetPropertyPanel()->GetTileCheckBox()->click();
  EXPECT_FALSE(a->IsPropertyWindowTabbed());
  EXPECT_FALSE(c->IsPropertyWindowTabbed());

  // Focus entering a window brings its own panel up and hides the others.
  a->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(a));
  // The panel follows the keyboard focus, so the focus is set inside the window and not just the
  // window raised.
  a->GetTrackWindow()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([this] { return a->GetControlPanel()->isVisible(); }, 5000));
  EXPECT_FALSE(b->GetControlPanel()->isVisible());
  EXPECT_FALSE(c->GetControlPanel()->isVisible());

  // Leaving saves the floating place and puts each panel back into its window.
  a->ViewSinglePanel(false);
  // The mode was entered from b and is left from a: either way it changes for all three.
  for (MainWindow* w : all)
  {
    EXPECT_FALSE(w->GetControlPanel()->isWindow());
    EXPECT_TRUE(w->GetControlPanelContainer()->isVisible());
    EXPECT_TRUE(w->GetControlPanel()->isVisible());
  }
  // The size given to b's floating panel above, kept in the settings after the panels are docked
  // again.
  EXPECT_EQ(QSettings().value("ControlPanel/Size").toSize(), QSize(260, 500));
}

TEST_F(MainWindowArrange, TheControlPanelEntryFollowsThePanelIntoAndOutOfSinglePanelMode)
{
  a = FirstWindow();
  b = NextWindow(a);
  // Reads the entry afresh from the given window's menu, since each window has its own copy that
  // must agree.
  auto checked = [](MainWindow* w) { return Entry(Menu(w, "View"), "Control Panel")->isChecked(); };

  // A panel hidden in its window floats shown after entering: the entry says so.
  a->ViewControlPanel(false);
  ASSERT_FALSE(checked(a));
  // Entering from a window whose panel was hidden shows the panel, and the tick has to follow in b
  // too, which was not asked.
  a->ViewSinglePanel(true);
  EXPECT_TRUE(a->GetControlPanel()->isVisible());
  EXPECT_TRUE(checked(a));
  EXPECT_TRUE(checked(b));

  // Hidden while floating, it comes back shown in every window after leaving.
  a->ViewControlPanel(false);
  EXPECT_FALSE(a->GetControlPanel()->isVisible());
  EXPECT_FALSE(checked(a));
  EXPECT_FALSE(checked(b));
  a->ViewSinglePanel(false);
  for (MainWindow* w : {a.data(), b.data()})
  {
    EXPECT_TRUE(w->GetControlPanel()->isVisible());
    // Panel and tick are checked together: an entry out of step would need two clicks to hide the
    // panel.
    EXPECT_TRUE(checked(w));
  }
  // The entry works on from there: unticking hides the panel again.
  Entry(Menu(a, "View"), "Control Panel")->trigger();
  EXPECT_FALSE(a->GetControlPanelContainer()->isVisible());
  EXPECT_FALSE(checked(a));
}

TEST_F(MainWindowArrange, SinglePanelTilingLeavesAStripForThePanel)
{
  a = FirstWindow();
  b = NextWindow(a);
  a->ViewSinglePanel(true);
  const QRect area = a->screen()->availableGeometry();
  Entry(Menu(a, "Window"), "Tile &Horizontal")->trigger();
  ControlPanel* panel = a->GetControlPanel();
  // Measured after tiling and with the frame, because the strip has to hold the whole floating
  // window.
  const int panelFrameWidth = panel->frameGeometry().width();
  // On an area 1000 wide at 0 with a panel frame of 280, the panel starts at 719 and the windows
  // are 719 wide. Their last column is 718, so they end just before the panel.
  EXPECT_EQ(panel->pos(), QPoint(area.x() + area.width() - 1 - panelFrameWidth, area.y()));
  // One above the other, both as wide as the area left of the panel.
  EXPECT_EQ(b->pos(), area.topLeft() + QPoint(0, area.height() / 2));
  EXPECT_EQ(b->frameGeometry().width(), area.width() - panelFrameWidth - 1);
  EXPECT_LE(b->frameGeometry().right(), panel->pos().x());
}

TEST_F(MainWindowArrange, SyncCamerasSharesOneCameraAndRendersEachOtherViewOnce)
{
  MakeThree();
  // Only b has data, so its camera is the one to share, although the entry is triggered in a.
  ASSERT_TRUE(Load(b, TrackFile()));
  QAction* sync = Entry(Menu(a, "Window"), "Sync Cameras");
  sync->trigger();
  EXPECT_TRUE(MainWindow::m_bSyncCamera);
  vtkCamera* shared = b->GetTrackWindow()->GetCamera();
  for (MainWindow* w : {a.data(), b.data(), c.data()})
  {
    EXPECT_TRUE(Entry(Menu(w, "Window"), "Sync Cameras")->isChecked());
    EXPECT_EQ(w->GetTrackWindow()->GetCamera(), shared) << "the camera of the window with data";
  }

  // One interactive render in one view: exactly one render in each other view.
  QSignalSpy renderA(a->GetTrackWindow(), &TrackView::RenderCommitted);
  QSignalSpy renderB(b->GetTrackWindow(), &TrackView::RenderCommitted);
  QSignalSpy renderC(c->GetTrackWindow(), &TrackView::RenderCommitted);
  shared->Azimuth(30);
  // Azimuth turns the camera without drawing; this call stands for the user's interaction in c's
  // view. The others draw once and c not again, since a render answered by another render would go
  // round the windows without end.
  c->GetTrackWindow()->EmitRenderTriggeredByInteractor();
  EXPECT_EQ(renderA.count(), 1);
  EXPECT_EQ(renderB.count(), 1);
  EXPECT_EQ(renderC.count(), 0);

  // A window opened meanwhile joins the shared camera.
  MainWindow* d = NextWindow(c);
  EXPECT_TRUE(Entry(Menu(d, "Window"), "Sync Cameras")->isChecked());
  EXPECT_EQ(d->GetTrackWindow()->GetCamera(), shared);
  QSignalSpy renderD(d->GetTrackWindow(), &TrackView::RenderCommitted);
  // The new view's own first renders reach the others as well: count from here.
  renderB.clear();
  // Triggered from a this time: d has to be served like the older windows, and b still exactly
  // once.
  a->GetTrackWindow()->EmitRenderTriggeredByInteractor();
  EXPECT_EQ(renderD.count(), 1);
  EXPECT_EQ(renderB.count(), 1);

  // Off: own cameras showing the same view point, no more shared renders.
  double before[3];
  // Taken while the camera is still shared, to compare the separate cameras with after switching
  // off.
  shared->GetPosition(before);
  Entry(Menu(c, "Window"), "Sync Cameras")->trigger();
  EXPECT_FALSE(MainWindow::m_bSyncCamera);
  for (MainWindow* w : {a.data(), c.data(), d})
  {
    // Each of these windows has a camera object of its own now, but at the old position, so the
    // picture does not jump.
    vtkCamera* own = w->GetTrackWindow()->GetCamera();
    EXPECT_NE(own, shared);
    double position[3];
    own->GetPosition(position);
    for (int i = 0; i < 3; ++i)
      EXPECT_DOUBLE_EQ(position[i], before[i]);
    EXPECT_FALSE(Entry(Menu(w, "Window"), "Sync Cameras")->isChecked());
  }
  EXPECT_EQ(b->GetTrackWindow()->GetCamera(), shared) << "the source keeps its camera";
  renderA.clear();
  renderB.clear();
  // With separate cameras an interaction in c must leave the other views alone.
  c->GetTrackWindow()->EmitRenderTriggeredByInteractor();
  EXPECT_EQ(renderA.count(), 0);
  EXPECT_EQ(renderB.count(), 0);
}

// With no data in either window there is no preferred camera, yet the views must share one after
// the first trigger and have two different ones after the second.
TEST_F(MainWindowArrange, SyncCamerasWithoutDataSharesTheAskingWindowsCamera)
{
  a = FirstWindow();
  b = NextWindow(a);
  Entry(Menu(b, "Window"), "Sync Cameras")->trigger();
  EXPECT_EQ(a->GetTrackWindow()->GetCamera(), b->GetTrackWindow()->GetCamera());
  Entry(Menu(b, "Window"), "Sync Cameras")->trigger();
  EXPECT_NE(a->GetTrackWindow()->GetCamera(), b->GetTrackWindow()->GetCamera());
}

/*
 * Drives a main window through its menus, toolbar, context menus and dialogs, and compares the
 * result with fixed tables and expected states. A test takes a window from the fixture, finds an
 * action by its menu and exact text, triggers it, and then reads the window, the track view or the
 * recorded file prompts. File prompts are answered from prompt.fileAnswers, which has to be filled
 * before the action is triggered. Results that may arrive through the event loop are polled with a
 * time limit. The about box holds up its caller while open, so it is examined from a timer queued
 * beforehand.
 */
#include "ShellTestSupport.h"

#include "AboutDialog.h"
#include "ControlPanel.h"
#include "MainWindow.h"
#include "MovieFrameWriter.h"
#include "OverviewPanel.h"
#include "OverviewTreeWidget.h"
#include "ROI.h"
#include "TrackWindow.h"
#include "TreeWidgetItem.h"

#include <gtest/gtest.h>

#include <QActionGroup>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMap>
#include <QSet>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <functional>
#include <memory>

namespace
{
// Adds to ShellTest a way to look into a modal box, which code placed after trigger() could not
// reach while the box is open.
class MainWindowMenus : public ShellTest
{
protected:
  // Runs look on the about box that Help > "About Velumine..." opens, then closes the box; false when
  // no box came up.
  static bool InspectAboutBox(MainWindow* w, const std::function<void(AboutDialog*)>& look)
  {
    // Written by the timer's lambda and read after trigger() returns. The lambda captures by
    // reference, so it has to run while this function is still on the stack.
    bool seen = false;
    // Queued before the box opens: trigger() is expected to stay in the box's own event loop until
    // the box closes, and that loop is what fires this timer. Queued after trigger(), it would
    // find no box.
    QTimer::singleShot(0,
                       [&]
                       {
                         // The cast gives null both when no modal widget is active and when the
                         // active one is of another class; seen then stays false.
                         auto* box = qobject_cast<AboutDialog*>(QApplication::activeModalWidget());
                         if (!box)
                           return;
                         // Layout and sizes are dependable once the window is exposed. The wait
                         // has a time limit, and look runs even if it expires, but the caller then
                         // gets false and its ASSERT_TRUE fails.
                         seen = QTest::qWaitForWindowExposed(box);
                         look(box);
                         box->close();
                       });
    Entry(Menu(w, "Help"), "&About Velumine...")->trigger();
    return seen;
  }
};

// Every action a person can reach in the window: its menus (with submenus), its toolbar and the
// actions on the window itself.
QList<QAction*> ReachableActions(MainWindow* w)
{
  QList<QAction*> out;
  QList<QWidget*> holders = {w, w->GetToolBar()};
  // Walks by index because holders grows during the loop: a menu found on the window, on the
  // toolbar or inside another menu is appended and visited later in the same loop. Appending would
  // invalidate the iterators of a range-based loop.
  for (int i = 0; i < holders.size(); ++i)
  {
    for (QAction* a : holders[i]->actions())
    {
      // Checking holders first keeps a menu reached by two ways from being queued twice, and lets
      // the walk end even if menus refer to each other.
      if (a->menu() && !holders.contains(a->menu()))
        holders << a->menu();
      if (!a->isSeparator() && !out.contains(a))
        out << a;
    }
  }
  // The menu bar's menus join after the loop above has ended, so this pass adds the submenus
  // itself, one level down. The titles in the bar are not collected, as the bar is not a holder.
  for (QAction* a : w->menuBar()->actions())
  {
    if (a->menu() && !holders.contains(a->menu()))
    {
      holders << a->menu();
      for (QAction* sub : a->menu()->actions())
      {
        if (sub->menu())
          holders << sub->menu();
      }
    }
  }
  // Gathers the entries of the menus just added. Holders from the first loop are walked again, and
  // out.contains() keeps each action listed once. That matters to callers: one action shown in
  // both a menu and the toolbar must not look like two owners of a shortcut.
  for (QWidget* holder : holders)
    for (QAction* a : holder->actions())
      if (!a->isSeparator() && !out.contains(a))
        out << a;
  return out;
}
} // namespace

// Compares texts exactly, including the "&" that marks the mnemonic letter, so moving a mnemonic,
// renaming an entry or changing the order fails here.
TEST_F(MainWindowMenus, MenuBarAndMenusHoldTheirEntriesInOrder)
{
  MainWindow* w = FirstWindow();
  QStringList titles;
  for (QAction* a : w->menuBar()->actions())
    titles << a->text();
  EXPECT_EQ(titles,
            QStringList({"File", "Edit", "View", "TrackGroup", "ROI", "Window", "Networking", "Help"}));

  // A "-" stands for a separator. QMap iterates by key, so the loop below visits "Edit" before
  // "File"; the order of the menus themselves is covered by the comparison of titles above.
  const QMap<QString, QStringList> expected = {
      {"File",
       {"&Open Track or Scene...",
        "&Add Track...",
        "&Replace Track...",
        "Save Track As...",
        "Load Odf data...",
        "-",
        "Replace Scene...",
        "Save Scene",
        "Save S&cene As...",
        "Export Scene with All Files...",
        "Export Scene as VRML...",
        "Load Camera From Scene...",
        "-",
        "Load &Image...",
        "Load &Segmentation...",
        "-",
        "Save D&ensity Map...",
        "&Save Screenshot...",
        "&Save Screenshot x 2...",
        "&Save Screenshot x 3...",
        "-",
        "Write M&ovie Frames...",
        "Write Movie Frames for Filters...",
        "Export Stats...",
        "-",
        "&Close",
        "Close &All",
        "-",
        "E&xit"}},
      {"Edit", {"&Copy"}},
      {"View",
       {"&Toolbar", "&Status Bar", "Control Panel", "Image Panel", "&Dock Image Panel to", "-",
        "Stereo Render", "-", "&Reset", "Straighten", "-", "Full Screen", "-", "Set Background Color..."}},
      {"TrackGroup",
       {"&New Track Group From Slice", "New Track Group From &Sphere", "New Track Group From &Disk",
        "New Track Group From &ROI File...", "&New Track Group(s) From Scene...", "Load From Scene...",
        "New Track Group From Track Group From Sphere", "New Track Group From Brief...", "-", "Show All",
        "Hide All", "-", "Delete &All", "-", "Statistics..."}},
      {"ROI",
       {"New &Sphere", "New &Disk", "New &Hand-draw", "&New ROI From Nifti/Analyze Image...",
        "&New ROI(s) From Scene...", "ROI From Grid", "-", "Dilate", "-", "Show All", "Hide All", "-",
        "Save All...", "Delete All"}},
      {"Window",
       {"&New", "&Duplicate", "-", "Tile &Vertical", "Tile &Horizontal", "&Cascade", "&Resize All", "-",
        "Sync Cameras", "-", "&1 [Empty]"}},
      {"Networking",
       {"&Allow Incoming Connection", "Show Monitor &Window", "-", "&New Connection...", "&Sync Scene",
        "&Disconnect All", "-", "&Settings..."}},
      {"Help", {"Online &Documentation...", "Check For &Updates...", "-", "&About Velumine..."}},
  };
  for (auto it = expected.begin(); it != expected.end(); ++it)
  {
    QMenu* menu = Menu(w, it.key());
    // Stops the test on a missing menu, since the next line reads its entries.
    ASSERT_NE(menu, nullptr) << it.key().toStdString();
    EXPECT_EQ(Entries(menu), it.value()) << it.key().toStdString();
  }
  QMenu* view = Menu(w, "View");
  // In the table a submenu appears just as its title, so the two submenus of "View" are compared
  // separately.
  EXPECT_EQ(Entries(Entry(view, "&Dock Image Panel to")->menu()), QStringList({"Left", "Right", "Bottom"}));
  EXPECT_EQ(Entries(Entry(view, "Stereo Render")->menu()),
            QStringList({"Anaglyph", "Left/Right", "Interlaced", "Dresden", "Crystal Eyes", "-", "Off"}));
}

TEST_F(MainWindowMenus, ShortcutsIconsAndTipsFollowTheTable)
{
  MainWindow* w = FirstWindow();
  // One expected menu entry. Shortcut and status tip are compared for each row, so an empty one
  // demands that the action has none; an empty icon skips the icon checks instead of demanding
  // that there is no icon.
  struct Row
  {
    QString menu;
    QString text;
    QString shortcut;
    QString icon;
    QString statusTip;
  };
  const std::vector<Row> rows = {
      {"File", "&Open Track or Scene...", "Ctrl+O", ":/file_open.png", "Open a track file"},
      {"File", "&Add Track...", "", "", "Add a track file"},
      {"File", "Save Scene", "Ctrl+S", "", "Save the current scene to file"},
      {"File", "Save S&cene As...", "Alt+Ctrl+S", "", "Save the current scene to file"},
      {"File", "Export Scene with All Files...", "", "",
       "Export the current scene and all of its files to one location"},
      {"File", "Load &Image...", "", ":/image_load.png", "Load an analyze format image file"},
      {"File", "&Save Screenshot...", "Ctrl+Shift+S", "", "Save screenshot to file"},
      {"File", "Write M&ovie Frames...", "", "", "Create and save movie frames"},
      {"File", "&Close", "Ctrl+W", "", "Close the track file"},
      {"File", "Close &All", "", "", "Close all the track files"},
      {"File", "E&xit", "", "", "Quit the program"},
      {"Edit", "&Copy", "Ctrl+C", "", "Copy display to clipboard"},
      {"View", "&Toolbar", "", "", "Show or hide the toolbar"},
      {"View", "Control Panel", "Ctrl+P", "", ""},
      {"View", "Image Panel", "Ctrl+I", "", ""},
      {"View", "Straighten", "Ctrl+R", ":/view_straighten.png", ""},
      {"View", "Full Screen", "F11", "", "View in full screen"},
      {"Window", "&New", "Ctrl+N", ":/window_new.png", "Open a new Velumine window"},
      {"Window", "Tile &Vertical", "", ":/window_tile_vertical.png", ""},
      {"Window", "Tile &Horizontal", "", ":/window_tile_horizontal.png", ""},
      {"Window", "&Cascade", "", ":/window_cascade.png", ""},
      {"Window", "&Resize All", "", ":/window_resize_all.png", ""},
      {"Window", "Sync Cameras", "Ctrl+Y", ":/window_sync_camera.png",
       "Sync cameras of all the open track windows"},
      {"Window", "&1 [Empty]", "Ctrl+1", "", ""},
      {"Help", "Online &Documentation...", "", "", "Show on-line documentation"},
      {"Help", "&About Velumine...", "", "", "Show program information"},
  };
  for (const Row& row : rows)
  {
    // Adds the entry's text to each failure message, which would otherwise point at the same line
    // for every row.
    SCOPED_TRACE(row.text.toStdString());
    QAction* a = Entry(Menu(w, row.menu), row.text);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->shortcut(), QKeySequence(row.shortcut));
    EXPECT_EQ(a->statusTip(), row.statusTip);
    if (!row.icon.isEmpty())
    {
      // Both checks are needed: a QIcon made from a file name that does not exist need not be
      // null, so the resource is looked up as well.
      EXPECT_TRUE(QFile::exists(row.icon));
      EXPECT_FALSE(a->icon().isNull());
    }
  }
  // Without a tool tip of its own a QAction derives one from its text, which here would be "Open
  // Track or Scene". Finding "Open Track" shows that a separate tip was set.
  EXPECT_EQ(Entry(Menu(w, "File"), "&Open Track or Scene...")->toolTip(), "Open Track");
  EXPECT_EQ(Entry(Menu(w, "File"), "&Replace Track...")->toolTip(), "Replace Track");
  // Exporting has no shortcut of its own: Alt+Ctrl+S belongs to "Save S&cene As..." alone.
  int withAltCtrlS = 0;
  for (QAction* a : ReachableActions(w))
    withAltCtrlS += a->shortcut() == QKeySequence("Alt+Ctrl+S") ? 1 : 0;
  // Exactly one, counted over the whole window: zero would mean the shortcut was lost, two that Qt
  // finds it ambiguous and triggers neither action. ReachableActions lists an action once, so a
  // shared entry cannot inflate the count.
  EXPECT_EQ(withAltCtrlS, 1);
}

// Toolbar entries carry the same texts as the menu entries, mnemonics included, and come in their
// own order.
TEST_F(MainWindowMenus, ToolbarHoldsTheStandardEntries)
{
  MainWindow* w = FirstWindow();
  QToolBar* bar = w->GetToolBar();
  EXPECT_EQ(bar->windowTitle(), "Standard");
  EXPECT_EQ(bar->objectName(), "Toolbar_Standard");
  EXPECT_FALSE(bar->isMovable());
  EXPECT_EQ(bar->iconSize(), QSize(24, 24));
  EXPECT_EQ(Entries(bar), QStringList({"&Open Track or Scene...", "Load &Image...", "-", "Straighten", "-",
                                       "Sync Cameras", "&Resize All"}));
  // Its show/hide entry is the one in the "View" menu.
  EXPECT_EQ(Entry(Menu(w, "View"), "&Toolbar"), bar->toggleViewAction());
}

// With three windows every window's menu holds nine window-wide shortcuts of its own and three window
// entries: still no key sequence may reach two actions.
TEST_F(MainWindowMenus, NoTwoReachableActionsShareAKeySequence)
{
  MainWindow* first = FirstWindow();
  MainWindow* second = NextWindow(first);
  NextWindow(second);
  // Goes through the shared list of windows, so the third window is covered although its pointer
  // was not kept.
  for (MainWindow* w : MainWindow::m_listMainWindows)
  {
    // Emits the signal by hand, as Qt does just before a menu opens, so that whatever is connected
    // to it has updated the entries before they are collected. No menu pops up.
    Menu(w, "Window")->aboutToShow();
    // Starts empty for each window: the same key in two windows is expected, and just a clash
    // within one window counts.
    QMap<QString, QString> owners;
    for (QAction* a : ReachableActions(w))
    {
      // Reads shortcuts(), not shortcut(), so that alternative keys of an action are checked too.
      for (const QKeySequence& key : a->shortcuts())
      {
        const QString k = key.toString();
        EXPECT_FALSE(owners.contains(k))
            << k.toStdString() << ": " << owners.value(k).toStdString() << " and " << a->text().toStdString();
        // Overwrites the earlier owner after a clash, so if three actions share a key, the second
        // message names the second and third.
        owners[k] = a->text();
      }
    }
    // The disk commands are in no menu but on the window itself.
    for (const QString key : {"Ctrl+G", "Ctrl+J", "Ctrl+M", "Ctrl+K", "Ctrl+L"})
      EXPECT_TRUE(owners.contains(QKeySequence(key).toString())) << key.toStdString();
    // The action has to be on the window itself, because a shortcut works only while its action
    // belongs to a widget, and no menu holds this one.
    EXPECT_TRUE(w->actions().contains(w->GetTrackWindow()->m_actAutoAlignROIDisk));
  }
}

// Runs the same checks before loading, after loading and after closing, so an entry that is not
// switched back on CloseDoc() fails in the last pass.
TEST_F(MainWindowMenus, EntriesFollowTheDataSetAndTheCurrentObjects)
{
  MainWindow* w = FirstWindow();
  TrackWindow* view = w->GetTrackWindow();
  const QStringList documentEntries = {"Save Track As...",
                                       "Write Movie Frames for Filters...",
                                       "Load Odf data...",
                                       "Load &Segmentation...",
                                       "&Add Track...",
                                       "&Replace Track...",
                                       "Replace Scene...",
                                       "Load Camera From Scene...",
                                       "Save Scene",
                                       "Save S&cene As...",
                                       "Export Scene with All Files...",
                                       "Export Scene as VRML...",
                                       "Load &Image...",
                                       "Save D&ensity Map...",
                                       "&Save Screenshot...",
                                       "&Save Screenshot x 2...",
                                       "&Save Screenshot x 3...",
                                       "Write M&ovie Frames...",
                                       "Export Stats..."};
  QMenu* file = Menu(w, "File");
  QMenu* stereo = Entry(Menu(w, "View"), "Stereo Render")->menu();
  // open is the expected state of everything that depends on a document. The entries further down
  // are expected to ignore it and are checked against fixed values in each pass.
  auto check = [&](bool open)
  {
    for (const QString& text : documentEntries)
      EXPECT_EQ(Entry(file, text)->isEnabled(), open) << text.toStdString();
    // These are reached through the view's members and not by menu text, which also covers actions
    // outside the File menu.
    for (QAction* a : {view->m_actViewReset, view->m_actCopyToClipboard, view->m_actTrackNew,
                       view->m_actTrackNewFromROIBall, view->m_actROINewBall, view->m_actROINewDisk,
                       view->m_actROINewHandDraw, view->m_actLoadROI, view->m_actSaveAllROIs,
                       view->m_actViewSnapCamera, view->m_actStereoOff, view->m_actStereoAnaglyph,
                       view->m_actStereoLeftRight, view->m_actTrackNewFromBrief, view->m_actViewStats})
      EXPECT_EQ(a->isEnabled(), open) << a->text().toStdString();
    // Checks the submenu as a whole, in addition to three of its modes in the list above.
    EXPECT_EQ(stereo->isEnabled(), open);
    // Usable with and without data.
    for (const QString text : {"&Open Track or Scene...", "&Close", "E&xit"})
      EXPECT_TRUE(Entry(file, text)->isEnabled()) << text.toStdString();
    for (const QString text : {"&New", "Tile &Vertical", "&Cascade", "Sync Cameras"})
      EXPECT_TRUE(Entry(Menu(w, "Window"), text)->isEnabled()) << text.toStdString();
    for (const QString text : {"Control Panel", "Full Screen", "&Status Bar", "&Toolbar"})
      EXPECT_TRUE(Entry(Menu(w, "View"), text)->isEnabled()) << text.toStdString();
    EXPECT_TRUE(Entry(Menu(w, "Help"), "&About Velumine...")->isEnabled());
    // Calling, listening, the settings and the monitor need no data; without a peer there is
    // nothing to sync or to drop.
    QMenu* networking = Menu(w, "Networking");
    EXPECT_TRUE(networking->isEnabled());
    for (const QString text :
         {"&Allow Incoming Connection", "Show Monitor &Window", "&New Connection...", "&Settings..."})
      EXPECT_TRUE(Entry(networking, text)->isEnabled()) << text.toStdString();
    for (const QString text : {"&Sync Scene", "&Disconnect All"})
      EXPECT_FALSE(Entry(networking, text)->isEnabled()) << text.toStdString();
  };

  {
    SCOPED_TRACE("without data");
    check(false);
    EXPECT_FALSE(view->m_actDeleteAllTrackGroups->isEnabled());
    EXPECT_FALSE(view->m_actShowAllROIs->isEnabled());
  }
  ASSERT_TRUE(Load(w, TrackFile()));
  {
    SCOPED_TRACE("with data");
    check(true);
    EXPECT_TRUE(view->m_actStereoOff->isChecked());
    // The first group is current; no ROI, no image yet.
    for (QAction* a :
         {view->m_actDeleteTrackGroup, view->m_actDeleteAllTrackGroups, view->m_actShowAllTrackGroups,
          view->m_actHideAllTrackGroups, view->m_actShowAllTrackGroupAnnotations})
      EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    // Loading a track is not enough for these: they need a ROI or an image, so they must stay
    // disabled although check(true) has just passed.
    for (QAction* a :
         {view->m_actDeleteAllROIs, view->m_actShowAllROIs, view->m_actHideAllROIs, view->m_actSyncSliceToROI,
          view->m_actDeleteImage, view->m_actDeleteAllImages, view->m_actSliceInterpolate})
      EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
  }
  // Creating a ROI has to make it current too, and the actions that were disabled a moment ago
  // must now be enabled.
  view->m_actROINewBall->trigger();
  ASSERT_NE(view->GetCurrentROI(), nullptr);
  for (QAction* a :
       {view->m_actDeleteAllROIs, view->m_actShowAllROIs, view->m_actHideAllROIs,
        view->m_actShowAllROIAnnotations, view->m_actHideAllROIAnnotations, view->m_actSyncSliceToROI})
    EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();

  // Closes with a ROI still present, so the last pass also shows that leftover objects do not keep
  // the document entries enabled.
  w->CloseDoc();
  {
    SCOPED_TRACE("closed again");
    check(false);
  }
}

TEST_F(MainWindowMenus, StereoModesAndImagePanelSidesAreExclusive)
{
  MainWindow* w = FirstWindow();
  ASSERT_TRUE(Load(w, TrackFile()));
  TrackWindow* view = w->GetTrackWindow();
  const QList<QAction*> modes = {view->m_actStereoOff,         view->m_actStereoAnaglyph,
                                 view->m_actStereoInterlaced,  view->m_actStereoDresden,
                                 view->m_actStereoCrystalEyes, view->m_actStereoLeftRight};
  // Returns the texts of all checked modes, not just the first. If two were checked at once, say
  // Off and Anaglyph, the list would have two items and the comparison with one would fail.
  auto checkedModes = [&]
  {
    QStringList out;
    for (QAction* a : modes)
      if (a->isChecked())
        out << a->text();
    return out;
  };
  EXPECT_EQ(checkedModes(), QStringList({"Off"}));

  view->m_actStereoLeftRight->trigger();
  EXPECT_EQ(checkedModes(), QStringList({"Left/Right"}));
  // Choosing another mode unchecks "Left/Right" first, which switches the side-by-side pair off.
  QSignalSpy leftRight(view->m_actStereoLeftRight, &QAction::toggled);
  // The spy was attached after "Left/Right" had been checked, so the one signal counted below is
  // its unchecking.
  view->m_actStereoAnaglyph->trigger();
  EXPECT_EQ(checkedModes(), QStringList({"Anaglyph"}));
  // Stops the test if nothing was recorded, since the next line reads the first signal's argument.
  ASSERT_EQ(leftRight.count(), 1);
  EXPECT_FALSE(leftRight[0][0].toBool());
  EXPECT_TRUE(view->GetStereoRender());
  view->m_actStereoOff->trigger();
  EXPECT_EQ(checkedModes(), QStringList({"Off"}));
  EXPECT_FALSE(view->GetStereoRender());

  QMenu* sides = Entry(Menu(w, "View"), "&Dock Image Panel to")->menu();
  const QList<QAction*> sideEntries = sides->actions();
  // actions() would include separators, so the size also shows that the submenu holds nothing but
  // the three sides.
  ASSERT_EQ(sideEntries.size(), 3);
  for (QAction* chosen : sideEntries)
  {
    // Checks each side in turn and then looks at all three: after "Right", for example, "Left" and
    // "Bottom" must be unchecked. Leaving the previous side checked would fail the inner
    // comparison.
    chosen->setChecked(true);
    for (QAction* a : sideEntries)
      EXPECT_EQ(a->isChecked(), a == chosen)
          << chosen->text().toStdString() << " / " << a->text().toStdString();
  }
}

TEST_F(MainWindowMenus, PanelAndBarEntriesShowAndHideTheirParts)
{
  MainWindow* w = FirstWindow();
  QMenu* view = Menu(w, "View");
  // The entry toggles, so a bar that is visible after the first trigger was hidden at the start,
  // and the second trigger hides it again.
  Entry(view, "&Toolbar")->trigger();
  EXPECT_TRUE(w->GetToolBar()->isVisible());
  Entry(view, "&Toolbar")->trigger();
  EXPECT_FALSE(w->GetToolBar()->isVisible());

  QAction* statusBar = Entry(view, "&Status Bar");
  statusBar->trigger();
  // Compares the bar with its entry and not with a fixed value, so the test does not depend on
  // whether the status bar starts out shown.
  EXPECT_EQ(w->statusBar()->isVisible(), statusBar->isChecked());

  QAction* panel = Entry(view, "Control Panel");
  EXPECT_TRUE(panel->isChecked());
  EXPECT_TRUE(w->GetControlPanelContainer()->isVisible());
  panel->trigger();
  EXPECT_FALSE(w->GetControlPanelContainer()->isVisible());
  EXPECT_FALSE(panel->isChecked());
  // Shows the panel without going through the entry, to test the other direction: the check mark
  // has to follow a change made in code.
  w->ViewControlPanel(true);
  EXPECT_TRUE(w->GetControlPanelContainer()->isVisible());
  EXPECT_TRUE(panel->isChecked()) << "the entry follows the panel";

  QAction* full = Entry(view, "Full Screen");
  full->trigger();
  EXPECT_TRUE(w->windowState() & Qt::WindowFullScreen);
  full->trigger();
  EXPECT_FALSE(w->windowState() & Qt::WindowFullScreen);
  // A change of state made elsewhere reaches the entry.
  w->showFullScreen();
  // Polls for up to 5 seconds, because the news of a state change may reach the window through the
  // event loop, after showFullScreen() has returned.
  EXPECT_TRUE(QTest::qWaitFor([full] { return full->isChecked(); }, 5000));
  w->showNormal();
  EXPECT_TRUE(QTest::qWaitFor([full] { return !full->isChecked(); }, 5000));
}

// Both tools open beside the window without blocking it, which is why the test can go on after
// each trigger() without a timer.
TEST_F(MainWindowMenus, ROIFromGridAndMovieFramesOpenTheirToolWindows)
{
  MainWindow* w = FirstWindow();
  ASSERT_TRUE(Load(w, TrackFile()));
  w->GetTrackWindow()->m_actROIFromGrid->trigger();
  QWidget* grid = nullptr;
  // Looks the dialog up by class name, so its header is not needed. Wrapping the name in QString
  // makes this a comparison of text; two plain char pointers would be compared by address.
  for (QWidget* child : w->findChildren<QWidget*>())
    if (child->metaObject()->className() == QString("DialogGridROI"))
      grid = child;
  ASSERT_NE(grid, nullptr);
  EXPECT_TRUE(grid->isVisible());
  EXPECT_FALSE(grid->isModal());

  Entry(Menu(w, "File"), "Write M&ovie Frames...")->trigger();
  EXPECT_TRUE(w->GetMovieFrameWriter()->isVisible());
  // While frames are written the window takes no input.
  w->EnableInteraction(false);
  EXPECT_FALSE(w->menuBar()->isEnabled());
  EXPECT_FALSE(w->GetToolBar()->isEnabled());
  EXPECT_FALSE(w->GetControlPanel()->isEnabled());
  // Handle 1 is the one between the first and second part of the splitter; Qt keeps handle 0
  // hidden.
  EXPECT_FALSE(w->GetMainSplitter()->handle(1)->isEnabled());
  w->EnableInteraction(true);
  EXPECT_TRUE(w->menuBar()->isEnabled());
  EXPECT_TRUE(w->GetToolBar()->isEnabled());
  EXPECT_TRUE(w->GetControlPanel()->isEnabled());
  EXPECT_TRUE(w->GetMainSplitter()->handle(1)->isEnabled());
  w->GetMovieFrameWriter()->close();
}

// The 3-D view's menu of empty space ends with the window's own "Save Scene", which writes the scene.
TEST_F(MainWindowMenus, TheViewsEmptySpaceMenuSavesTheScene)
{
  MainWindow* w = FirstWindow();
  ASSERT_TRUE(Load(w, TrackFile()));
  TrackWindow* view = w->GetTrackWindow();
  view->CommitRender();
  // The top left corner of the view: the tracks lie in the middle, the orientation marker bottom right.
  std::unique_ptr<QMenu> menu = view->BuildContextMenu(QPoint(2, 2));
  EXPECT_EQ(Entries(menu.get()), (QStringList{"&Reset", "Straighten", "Set Background Color...", "-",
                                              "&Save Screenshot...", "Save Scene"}));
  QAction* save = Entry(menu.get(), "Save Scene");
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save, Entry(Menu(w, "File"), "Save Scene")) << "the File menu's entry itself";
  ASSERT_TRUE(save->isEnabled());

  const QString scene = Q(dir.File("saved.scene"));
  // Set before the trigger, because the file name is asked for while the action runs.
  prompt.fileAnswers = QStringList{scene};
  save->trigger();
  ASSERT_EQ(prompt.Of("save").size(), 1);
  // A scene that has not been saved yet has no file to write to, so "Save Scene" asks for one
  // under the title of "Save Scene As".
  EXPECT_EQ(prompt.Of("save")[0].title, "Save Scene As");
  EXPECT_TRUE(QFile::exists(scene));
}

// "Dilate" grows the current ROI's voxels by one step from the ROI menu and from both ROI context menus;
// "Load From Scene..." in the TrackGroup menu adds the groups of a scene file to those already there.
TEST_F(MainWindowMenus, DilateAndLoadFromSceneActFromTheirMenus)
{
  MainWindow* w = FirstWindow();
  ASSERT_TRUE(Load(w, TrackFile()));
  TrackWindow* view = w->GetTrackWindow();

  // A scene of the one group, saved before any ROI exists.
  const QString scene = Q(dir.File("groups.scene"));
  prompt.fileAnswers = QStringList{scene};
  Entry(Menu(w, "File"), "Save S&cene As...")->trigger();
  ASSERT_TRUE(QFile::exists(scene));
  ASSERT_EQ(view->GetTrackGroups().size(), 1);
  QAction* load = Entry(Menu(w, "TrackGroup"), "Load From Scene...");
  ASSERT_NE(load, nullptr);
  ASSERT_TRUE(load->isEnabled());
  // Sets the answer again for the second prompt; the earlier one was for saving.
  prompt.fileAnswers = QStringList{scene};
  load->trigger();
  ASSERT_EQ(prompt.Of("open").size(), 1);
  EXPECT_EQ(prompt.Of("open")[0].title, "Load Track");
  // Loading may finish after trigger() has returned, so the count is polled for up to 10 seconds.
  // The expected 2 is the group already there plus the one in the scene; replacing instead of
  // adding would leave 1.
  EXPECT_TRUE(QTest::qWaitFor([view] { return view->GetTrackGroups().size() == 2; }, 10000))
      << view->GetTrackGroups().size();

  EXPECT_FALSE(Entry(Menu(w, "ROI"), "Dilate")->isEnabled()) << "no ROI to grow";
  // Builds a hand-drawn ROI from a single voxel at (5, 5, 5), which leaves it room to grow. Its
  // name is what overviewRow searches for.
  ROI* roi = view->InitializeNewROI();
  roi->SetType(ROITypeHandDraw, false);
  roi->AddVoxel(5, 5, 5);
  roi->SetName("hand");
  view->AddROI(roi, true);
  // "Dilate" works on the current ROI, so the cases below mean nothing unless the new ROI has
  // become current.
  ASSERT_EQ(view->GetCurrentROI(), roi);
  OverviewTreeWidget* tree = w->GetOverviewPanel()->GetOverviewTree();
  // Searches the tree afresh on each call and returns null if the row is absent, so no row pointer
  // is kept while the tree may change.
  auto overviewRow = [tree]() -> QTreeWidgetItem*
  {
    for (int i = 0; i < tree->ROIsRow()->childCount(); ++i)
      if (tree->ROIsRow()->child(i)->text(0) == "hand")
        return tree->ROIsRow()->child(i);
    return nullptr;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return overviewRow() != nullptr; }, 10000));

  const struct
  {
    const char* menu;
    std::function<std::unique_ptr<QMenu>()> build; // null: the menu bar's "ROI" menu
  } cases[] = {
      {"ROI menu", nullptr},
      {"3-D view", [view, roi] { return view->BuildContextMenuFor(1, roi); }},
      {"overview",
       [tree, &overviewRow]
       {
         // The row is scrolled into view first, since visualItemRect() gives a position within the
         // visible area and an empty rectangle for an item that is not shown.
         QTreeWidgetItem* row = overviewRow();
         tree->scrollToItem(row);
         const QPoint pos = tree->visualItemRect(row).center();
         return tree->CreateContextMenu(tree->viewport()->mapToGlobal(pos), pos);
       }},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.menu);
    // Holds a freshly built context menu until the end of the round, past dilate->trigger(). The
    // menu bar's menu belongs to the window, so it is used through a plain pointer and not owned
    // here.
    std::unique_ptr<QMenu> built = c.build ? c.build() : nullptr;
    QAction* dilate = Entry(built ? built.get() : Menu(w, "ROI"), "Dilate");
    ASSERT_NE(dilate, nullptr);
    ASSERT_TRUE(dilate->isEnabled());
    // Read anew in each round, because the growth adds up: the second case starts from the voxels
    // the first one left.
    const int before = roi->m_nVoxelCount;
    dilate->trigger();
    EXPECT_GT(roi->m_nVoxelCount, before);
  }
}

// Copies the sizes out while the box is open and compares them after it has closed, so no widget
// is touched once it may be gone.
TEST_F(MainWindowMenus, TheAboutBoxShowsItsWholeBanner)
{
  QSize banner, label, dialog;
  QRect labelRect;
  ASSERT_TRUE(InspectAboutBox(FirstWindow(),
                              [&](AboutDialog* box)
                              {
                                for (QLabel* l : box->findChildren<QLabel*>())
                                {
                                  // Labels that show text return a null pixmap and are skipped.
                                  const QPixmap picture = l->pixmap(Qt::ReturnByValue);
                                  if (!picture.isNull())
                                  {
                                    // A pixmap's size is in device pixels and a widget's in
                                    // logical ones. At a ratio of 2, a picture 800 pixels wide
                                    // needs a label 400 wide.
                                    banner = picture.size() / picture.devicePixelRatio();
                                    label = l->contentsRect().size();
                                    labelRect = l->geometry();
                                  }
                                }
                                dialog = box->size();
                              }));
  // A default QSize is invalid, so this fails if no label with a picture was found; the
  // comparisons below would otherwise pass against a width of -1.
  ASSERT_TRUE(banner.isValid());
  EXPECT_GE(label.width(), banner.width());
  EXPECT_GE(label.height(), banner.height());
  EXPECT_GE(dialog.width(), banner.width());
  // QRect::right() is left + width - 1: a label at 10 that is 400 wide gives 409, and the box has
  // to be at least 410 wide.
  EXPECT_GE(dialog.width(), labelRect.right() + 1) << "the banner's label reaches past the box";
}

// A link in the box leads somewhere: the makers' notice carries none, and no link names a reserved
// domain (one that never resolves) or a local file that is not there.
TEST_F(MainWindowMenus, EveryLinkOfTheAboutBoxLeadsSomewhere)
{
  // Keeps the whole paragraph beside the target, so that a link can be traced to the text it
  // stands in.
  struct Link
  {
    QString href;
    QString paragraph;
  };
  QList<Link> links;
  QString page;
  ASSERT_TRUE(InspectAboutBox(FirstWindow(),
                              [&](AboutDialog* box)
                              {
                                QTextBrowser* browser = box->findChild<QTextBrowser*>();
                                // Leaves page empty, which then fails the check for the makers'
                                // notice.
                                if (!browser)
                                  return;
                                page = browser->toPlainText();
                                // Walks the laid-out document instead of the HTML source: each
                                // block is a paragraph and each fragment a run of one format. A
                                // link with mixed formatting may be listed more than once, which
                                // just repeats its checks.
                                for (QTextBlock b = browser->document()->begin(); b.isValid(); b = b.next())
                                  for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
                                    if (it.fragment().charFormat().isAnchor())
                                      links.append({it.fragment().charFormat().anchorHref(), b.text()});
                              }));
  // Guards the loop below, which would pass without checking anything if the page had not been
  // read.
  ASSERT_TRUE(page.contains("Corvanel")) << "the makers' notice is shown";
  const QStringList reservedSuffixes = {".example",    ".test",       ".invalid",   ".localhost",
                                        "example.com", "example.net", "example.org"};
  for (const Link& link : links)
  {
    SCOPED_TRACE(link.href.toStdString());
    EXPECT_FALSE(link.paragraph.contains("Corvanel")) << "the makers' notice links";
    const QUrl url(link.href);
    if (url.isLocalFile())
    {
      // False for a directory as well as for a missing file.
      EXPECT_TRUE(QFileInfo(url.toLocalFile()).isFile());
      continue;
    }
    EXPECT_FALSE(url.isRelative()) << "a relative link opens nothing outside the box";
    const QString host = url.host().toLower();
    // An entry with a leading dot covers the bare name and whatever lies under it: for ".test",
    // mid(1) matches the host "test" and endsWith() matches "a.test". Entries without a dot are
    // compared whole. A link without a host, such as a mail address, gives an empty string and
    // matches none.
    for (const QString& reserved : reservedSuffixes)
      EXPECT_FALSE(host == reserved.mid(reserved.startsWith('.') ? 1 : 0) || host.endsWith(reserved))
          << "reserved domain " << reserved.toStdString();
  }
}

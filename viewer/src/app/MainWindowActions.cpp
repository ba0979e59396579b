// The main window's own actions, its toolbar and its menu bar. Entries of the 3-D view are the view's
// own action objects, so that their states show alike in every menu that holds them.

#include "MainWindow.h"

#include "TrackWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

// Q_INIT_RESOURCE must not sit inside a namespace; the library is static, so its resources are
// registered by hand.
static void InitShellResources()
{
  // Registering under the name shell refers to the function that Qt's resource compiler generates,
  // which also makes the linker keep that object from the static library. Every main window comes
  // through here, and registering the same data again adds nothing.
  Q_INIT_RESOURCE(shell);
}

namespace
{
// The returned action belongs to the parent, which deletes it, so callers only keep the pointer.
// Texts arrive already translated, because tr() has to run in the caller's class to find the right
// translation context.
QAction* MakeAction(QObject* parent, const QString& text, const QString& statusTip = QString(),
                    const QString& toolTip = QString())
{
  // Without an explicit setShortcut or setCheckable later, the action has no shortcut and is a
  // plain command.
  auto* action = new QAction(text, parent);
  if (!statusTip.isEmpty())
    action->setStatusTip(statusTip);
  // Skipping the call for an empty string keeps Qt's fallback, which derives the tool tip from the
  // text without the ampersand and the trailing dots: "Load Camera From Scene..." gives "Load
  // Camera From Scene".
  if (!toolTip.isEmpty())
    action->setToolTip(toolTip);
  return action;
}
} // namespace

// Builds the actions first, then the groups that enable them, then the toolbar. m_trackWindow and
// its own actions must already exist, because they are read here and put into groups. CreateMenus
// must come afterwards, as it places the pointers and the toolbar made here.
void MainWindow::CreateActionsAndToolbar()
{
  // Has to come before the first icon: a ":/..." path that is not registered gives an empty icon
  // and no error.
  InitShellResources();
  m_actWindowNew = MakeAction(this, tr("&New"), tr("Open a new Velumine window"));
  m_actWindowNew->setIcon(QIcon(":/window_new.png"));
  m_actWindowNew->setShortcut(QKeySequence(tr("Ctrl+N")));
  // Connecting with the window as receiver ends the connection when the window is destroyed, so
  // the signal cannot reach a dead window.
  connect(m_actWindowNew, &QAction::triggered, this, &MainWindow::FileNewWindow);

  m_actFileOpen = MakeAction(this, tr("&Open Track or Scene..."), tr("Open a track file"), tr("Open Track"));
  m_actFileOpen->setIcon(QIcon(":/file_open.png"));
  m_actFileOpen->setShortcut(QKeySequence(tr("Ctrl+O")));
  connect(m_actFileOpen, &QAction::triggered, this, &MainWindow::FileOpen);

  m_actFileAdd = MakeAction(this, tr("&Add Track..."), tr("Add a track file"), tr("Add Track"));
  connect(m_actFileAdd, &QAction::triggered, this, &MainWindow::FileAdd);

  m_actFileReplace =
      MakeAction(this, tr("&Replace Track..."),
                 tr("Replace the track data with another one while keeping the whole scence unchanged."),
                 tr("Replace Track"));
  // The handlers connected to "triggered" run on a user's choice or shortcut. Enabling or
  // disabling the action, as the groups below do, does not run them.
  connect(m_actFileReplace, &QAction::triggered, this, &MainWindow::FileReplace);

  m_actFileSaveAs =
      MakeAction(this, tr("Save Track As..."), tr("Save the track file with scalars."), tr("Save Track"));
  connect(m_actFileSaveAs, &QAction::triggered, this, &MainWindow::FileSaveAs);

  m_actFileOpenImage =
      MakeAction(this, tr("Load &Image..."), tr("Load an analyze format image file"), tr("Load Image"));
  m_actFileOpenImage->setIcon(QIcon(":/image_load.png"));
  connect(m_actFileOpenImage, &QAction::triggered, this, &MainWindow::FileOpenImage);

  m_actFileOpenSegmentation = MakeAction(this, tr("Load &Segmentation..."),
                                         tr("Load a segmentation image file"), tr("Load Segmentation"));
  connect(m_actFileOpenSegmentation, &QAction::triggered, this, &MainWindow::FileOpenSegmentation);

  m_actFileReplaceScene =
      MakeAction(this, tr("Replace Scene..."), tr("Replace the correct scene with one from a scene file"));
  connect(m_actFileReplaceScene, &QAction::triggered, this, &MainWindow::FileReplaceScene);

  m_actFileLoadCamera = MakeAction(this, tr("Load Camera From Scene..."));
  connect(m_actFileLoadCamera, &QAction::triggered, this, &MainWindow::FileLoadCameraFromScene);

  m_actFileSaveScene = MakeAction(this, tr("Save Scene"), tr("Save the current scene to file"));
  m_actFileSaveScene->setShortcut(QKeySequence(tr("Ctrl+S")));
  connect(m_actFileSaveScene, &QAction::triggered, this, &MainWindow::FileSaveScene);

  m_actFileSaveSceneAs = MakeAction(this, tr("Save S&cene As..."), tr("Save the current scene to file"));
  m_actFileSaveSceneAs->setShortcut(QKeySequence(tr("Alt+Ctrl+S")));
  // FileSaveSceneAs is overloaded, so its plain address would be ambiguous. The empty qOverload
  // picks the form without arguments, and the checked flag that "triggered" carries is dropped.
  connect(m_actFileSaveSceneAs, &QAction::triggered, this, qOverload<>(&MainWindow::FileSaveSceneAs));

  m_actFileExportScene = MakeAction(this, tr("Export Scene with All Files..."),
                                    tr("Export the current scene and all of its files to one location"));
  connect(m_actFileExportScene, &QAction::triggered, this, &MainWindow::FileExportScene);

  m_actFileSaveDensity = MakeAction(this, tr("Save D&ensity Map..."), tr("Save fiber density map to file"));
  connect(m_actFileSaveDensity, &QAction::triggered, this, &MainWindow::FileSaveDensity);

  m_actFileSaveMovie = MakeAction(this, tr("Write M&ovie Frames..."), tr("Create and save movie frames"));
  connect(m_actFileSaveMovie, &QAction::triggered, this, &MainWindow::FileSaveMovie);

  m_actFileAnimateFilter = MakeAction(this, tr("Write Movie Frames for Filters..."));
  connect(m_actFileAnimateFilter, &QAction::triggered, this, &MainWindow::FileAnimateFilter);

  m_actFileExportStats = MakeAction(this, tr("Export Stats..."));
  connect(m_actFileExportStats, &QAction::triggered, this, &MainWindow::FileExportStats);

  m_actFileClose = MakeAction(this, tr("&Close"), tr("Close the track file"));
  // Close joins none of the groups below, so FileOpened does not change its enabled state.
  m_actFileClose->setShortcut(QKeySequence(tr("Ctrl+W")));
  // The menu's close commands would lose the scene: they ask the close question first.
  connect(m_actFileClose, &QAction::triggered, this,
          [this]
          {
            // A false answer leaves everything open. The question is asked in this handler, so
            // code that calls FileClose directly does not pass through this check.
            if (AskToSaveBeforeClosing())
              FileClose();
          });

  m_actFileCloseAll = MakeAction(this, tr("Close &All"), tr("Close all the track files"));
  // Starts disabled and stays out of the groups below, so opening a file does not enable it by
  // itself.
  m_actFileCloseAll->setEnabled(false);
  connect(m_actFileCloseAll, &QAction::triggered, this,
          [this]
          {
            // One question covers the whole command: it is asked once, before FileCloseAll runs,
            // and a false answer keeps all the files.
            if (AskToSaveBeforeClosing())
              FileCloseAll();
          });

  m_actFileExportVRML = MakeAction(this, tr("Export Scene as VRML..."));
  connect(m_actFileExportVRML, &QAction::triggered, this, &MainWindow::FileExportVRML);

  m_actFileLoadOdf = MakeAction(this, tr("Load Odf data..."));
  connect(m_actFileLoadOdf, &QAction::triggered, this, &MainWindow::FileLoadOdf);

  // The loop variable is a reference to the pointer, since the new action must be stored in the
  // array itself; a plain copy would leave the array unset.
  for (QAction*& action : m_actRecentFiles)
  {
    action = new QAction(this);
    // The entries are a fixed pool without text. They stay hidden until UpdateRecentFileActions,
    // first called from CreateMenus, has dealt with them.
    action->setVisible(false);
    // All the entries share one slot and the signal carries just a checked flag, so nothing passed
    // to the slot tells which entry was chosen.
    connect(action, &QAction::triggered, this, &MainWindow::FileOpenRecent);
  }

  m_actFileExit = MakeAction(this, tr("E&xit"), tr("Quit the program"));
  // Closing the windows, rather than quitting outright, sends a close event to each of them, and a
  // window that refuses it keeps the program running. The command reaches all the windows of the
  // application, not just this one.
  connect(m_actFileExit, &QAction::triggered, qApp, &QApplication::closeAllWindows);

  m_toolbar = new QToolBar(tr("Standard"), this);
  // QMainWindow's saveState and restoreState find a toolbar by its object name. Changing this
  // string would make a stored layout lose track of the toolbar.
  m_toolbar->setObjectName("Toolbar_Standard");
  m_toolbar->setMovable(false);
  m_toolbar->setIconSize(QSize(24, 24));
  addToolBar(m_toolbar);
  // The toolbar owns this action and keeps its check mark in step with its own visibility, so no
  // connection is needed. Its default text would be the toolbar's title, "Standard".
  QAction* toggleToolbar = m_toolbar->toggleViewAction();
  toggleToolbar->setText(tr("&Toolbar"));
  toggleToolbar->setStatusTip(tr("Show or hide the toolbar"));

  m_actViewStatusBar = MakeAction(this, tr("&Status Bar"));
  m_actViewStatusBar->setCheckable(true);
  // isVisibleTo tells whether the bar would show once this window does. isVisible would be false
  // for as long as the window itself is hidden, whatever the bar's own setting.
  m_actViewStatusBar->setChecked(statusBar()->isVisibleTo(this));
  connect(m_actViewStatusBar, &QAction::toggled, statusBar(), &QStatusBar::setVisible);

  m_actViewControlPanel = MakeAction(this, tr("Control Panel"));
  m_actViewControlPanel->setShortcut(QKeySequence(tr("Ctrl+P")));
  m_actViewControlPanel->setCheckable(true);
  // Set before the connection below, so that copying the stored state into the check mark does not
  // call ViewControlPanel during setup.
  m_actViewControlPanel->setChecked(m_bViewControlPanel);
  connect(m_actViewControlPanel, &QAction::toggled, this, &MainWindow::ViewControlPanel);
  // The way back: when the panel's visibility changes by another route, the check mark follows.
  // setChecked emits "toggled" only when the state really changes, so the two connections cannot
  // keep calling each other.
  connect(this, &MainWindow::ControlPanelVisibilityChanged, m_actViewControlPanel, &QAction::setChecked);

  // The image panel's entries are connected once the menus exist (ConnectImagePanelActions): showing the
  // panel enables the "&Dock Image Panel to" submenu.
  m_actViewImagePanel = MakeAction(this, tr("Image Panel"));
  m_actViewImagePanel->setShortcut(QKeySequence(tr("Ctrl+I")));
  m_actViewImagePanel->setCheckable(true);
  m_actAlignLeft = MakeAction(this, tr("Left"));
  m_actAlignRight = MakeAction(this, tr("Right"));
  m_actAlignBottom = MakeAction(this, tr("Bottom"));
  // A new action group is exclusive by default, so checking one side unchecks the other two. No
  // side is checked at this point.
  m_groupImageAlignment = new QActionGroup(this);
  for (QAction* action : {m_actAlignLeft, m_actAlignRight, m_actAlignBottom})
  {
    action->setCheckable(true);
    m_groupImageAlignment->addAction(action);
  }

  m_actViewFullScreen = MakeAction(this, tr("Full Screen"), tr("View in full screen"));
  m_actViewFullScreen->setShortcut(QKeySequence(tr("F11")));
  m_actViewFullScreen->setCheckable(true);
  // "toggled" also fires when code changes the check mark, so setChecked on this action switches
  // the screen mode just as F11 does.
  connect(m_actViewFullScreen, &QAction::toggled, this, &MainWindow::ViewFullScreen);

  m_actSyncCamera = MakeAction(this, tr("Sync Cameras"), tr("Sync cameras of all the open track windows"));
  m_actSyncCamera->setIcon(QIcon(":/window_sync_camera.png"));
  m_actSyncCamera->setShortcut(QKeySequence(tr("Ctrl+Y")));
  m_actSyncCamera->setCheckable(true);
  // As with the control panel, the stored state is set before connecting, so building a window
  // does not start SyncCamera.
  m_actSyncCamera->setChecked(m_bSyncCamera);
  connect(m_actSyncCamera, &QAction::toggled, this, &MainWindow::SyncCamera);

  m_actWindowDuplicate = MakeAction(this, tr("&Duplicate"));
  connect(m_actWindowDuplicate, &QAction::triggered, this, &MainWindow::WindowDuplicate);

  m_actWindowTileVertical = MakeAction(this, tr("Tile &Vertical"));
  m_actWindowTileVertical->setIcon(QIcon(":/window_tile_vertical.png"));
  connect(m_actWindowTileVertical, &QAction::triggered, this, &MainWindow::WindowTileVertical);
  m_actWindowTileHorizontal = MakeAction(this, tr("Tile &Horizontal"));
  m_actWindowTileHorizontal->setIcon(QIcon(":/window_tile_horizontal.png"));
  connect(m_actWindowTileHorizontal, &QAction::triggered, this, &MainWindow::WindowTileHorizontal);
  m_actWindowCascade = MakeAction(this, tr("&Cascade"));
  m_actWindowCascade->setIcon(QIcon(":/window_cascade.png"));
  connect(m_actWindowCascade, &QAction::triggered, this, &MainWindow::WindowCascade);
  m_actWindowEqualSize = MakeAction(this, tr("&Resize All"));
  m_actWindowEqualSize->setIcon(QIcon(":/window_resize_all.png"));
  // Disabled from the start and in no group, so the document signal leaves it alone. The toolbar
  // holds this same object and shows it greyed as well.
  m_actWindowEqualSize->setEnabled(false);
  connect(m_actWindowEqualSize, &QAction::triggered, this, &MainWindow::WindowEqualSize);

  // One more than the windows listed at this moment. With an empty list the text is "&1 [Empty]"
  // and the shortcut Ctrl+1; with two windows listed they are "&3 [Empty]" and Ctrl+3. The number
  // is worked out once here and does not follow later changes of the list.
  const int position = m_listMainWindows.size() + 1;
  m_actWindowActivate = MakeAction(this, tr("&%1 [Empty]").arg(position));
  m_actWindowActivate->setShortcut(QKeySequence(tr("Ctrl+%1").arg(position)));
  m_actWindowActivate->setCheckable(true);
  // Uses "triggered" and not "toggled", so that setting the check mark from code does not activate
  // the window.
  connect(m_actWindowActivate, &QAction::triggered, this, &MainWindow::WindowActivate);

  m_actNetworkingConnect = MakeAction(this, tr("&New Connection..."));
  m_actNetworkingDisconnect = MakeAction(this, tr("&Disconnect All"));
  m_actNetworkingSync = MakeAction(this, tr("&Sync Scene"));
  m_actNetworkingAllow = MakeAction(this, tr("&Allow Incoming Connection"));
  m_actNetworkingAllow->setCheckable(true);
  m_actNetworkingSetting = MakeAction(this, tr("&Settings..."));
  m_actNetworkingShowWindow = MakeAction(this, tr("Show Monitor &Window"));
  m_actNetworkingShowWindow->setCheckable(true);
  // Comes after the networking actions are created, since they get no connections of their own in
  // this function.
  ConnectNetworkingActions();

  m_actHelpDocumentation = MakeAction(this, tr("Online &Documentation..."), tr("Show on-line documentation"));
  connect(m_actHelpDocumentation, &QAction::triggered, this, &MainWindow::HelpDocumentation);
  m_actHelpAbout = MakeAction(this, tr("&About Velumine..."), tr("Show program information"));
  connect(m_actHelpAbout, &QAction::triggered, this, &MainWindow::HelpAbout);
  m_actHelpCheckUpdate = MakeAction(this, tr("Check For &Updates..."));
  // HelpCheckUpdate is overloaded too; the form without arguments is chosen for the menu.
  connect(m_actHelpCheckUpdate, &QAction::triggered, this, qOverload<>(&MainWindow::HelpCheckUpdate));

  // Enabling: each group follows one signal.
  m_groupDocument = new QActionGroup(this);
  // The group serves only as a common switch. Left exclusive, it would make checkable members
  // behave like radio buttons.
  m_groupDocument->setExclusive(false);
  for (QAction* action :
       {m_actFileSaveAs, m_actFileOpenImage, m_actFileOpenSegmentation, m_actFileSaveScene,
        m_actFileSaveSceneAs, m_actFileExportScene, m_actFileSaveMovie, m_actFileAnimateFilter,
        m_actFileSaveDensity, m_actFileExportStats, m_actFileExportVRML, m_actFileLoadOdf, m_actFileAdd,
        m_actFileReplace, m_actFileReplaceScene, m_actFileLoadCamera})
    m_groupDocument->addAction(action);
  // The view's actions are borrowed, not copied: enabling or disabling one here shows in each menu
  // or toolbar that holds it.
  TrackWindow* view = m_trackWindow;
  for (QAction* action : {view->m_actViewReset,
                          view->m_actCopyToClipboard,
                          view->m_actTrackNew,
                          view->m_actTrackNewFromScene,
                          view->m_actTrackNewFromROIFile,
                          view->m_actTrackNewFromROIBall,
                          view->m_actTrackNewFromROIDisk,
                          view->m_actTrackNewFromTrackGroup,
                          view->m_actTrackNewFromBrief,
                          view->m_actTrackLoadFromScene,
                          view->m_actROINew,
                          view->m_actROINewFromScene,
                          view->m_actLoadROI,
                          view->m_actROINewBall,
                          view->m_actROINewDisk,
                          view->m_actROINewHandDraw,
                          view->m_actSaveScreenShot,
                          view->m_actSaveScreenShot2,
                          view->m_actSaveScreenShot3,
                          view->m_actViewSnapCamera,
                          view->m_actViewStats,
                          view->m_actSaveAllROIs})
    m_groupDocument->addAction(action);
  // The signal's bool goes straight to setEnabled: true enables the members, false disables them.
  // A new group is enabled, so members keep their own state until the first signal. QActionGroup
  // also leaves a member disabled if it was explicitly disabled by itself.
  connect(this, &MainWindow::FileOpened, m_groupDocument, &QActionGroup::setEnabled);

  m_groupTrackGroup = new QActionGroup(this);
  m_groupTrackGroup->setExclusive(false);
  // Membership governs the enabled state and not the place: m_actDeleteTrackGroup and the
  // annotation actions belong here although CreateMenus adds neither to the menu bar.
  for (QAction* action : {view->m_actDeleteTrackGroup, view->m_actDeleteAllTrackGroups,
                          view->m_actShowAllTrackGroups, view->m_actHideAllTrackGroups,
                          view->m_actShowAllTrackGroupAnnotations, view->m_actHideAllTrackGroupAnnotations})
    m_groupTrackGroup->addAction(action);
  // CurrentTrackGroupChanged has several overloads; the one carrying a bool is needed, because
  // that value becomes the enabled state.
  connect(m_trackWindow, qOverload<bool>(&TrackView::CurrentTrackGroupChanged), m_groupTrackGroup,
          &QActionGroup::setEnabled);
  m_groupImage = new QActionGroup(this);
  m_groupImage->setExclusive(false);
  // These follow the current image and not the document: a track file that is open without an
  // image can leave them disabled while "Load Image" is enabled.
  for (QAction* action : {view->m_actDeleteImage, view->m_actDeleteAllImages, view->m_actSliceInterpolate})
    m_groupImage->addAction(action);
  connect(m_trackWindow, qOverload<bool>(&TrackView::CurrentImageDataChanged), m_groupImage,
          &QActionGroup::setEnabled);
  m_groupROI = new QActionGroup(this);
  m_groupROI->setExclusive(false);
  // "Dilate" acts on the current ROI: usable exactly while there is one.
  for (QAction* action :
       {view->m_actDeleteAllROIs, view->m_actShowAllROIs, view->m_actHideAllROIs, view->m_actShowAllROIAnnotations,
        view->m_actHideAllROIAnnotations, view->m_actSyncSliceToROI, view->m_actDilateROI})
    m_groupROI->addAction(action);
  connect(m_trackWindow, qOverload<bool>(&TrackView::CurrentROIChanged), m_groupROI,
          &QActionGroup::setEnabled);

  // An action belongs to one group only: "Off", "Anaglyph" and "Left/Right" follow the data set through
  // their own connections and the "Stereo Render" menu instead of the document group.
  m_groupStereo = new QActionGroup(this);
  // Here exclusivity is wanted: checking one stereo mode unchecks the one before it.
  m_groupStereo->setExclusive(true);
  for (QAction* action : {view->m_actStereoOff, view->m_actStereoAnaglyph, view->m_actStereoInterlaced,
                          view->m_actStereoDresden, view->m_actStereoCrystalEyes, view->m_actStereoLeftRight})
    m_groupStereo->addAction(action);
  view->m_actStereoOff->setChecked(true);
  // A true signal checks "Off", which through the exclusive group clears whichever mode was
  // active, so a newly opened file starts from "Off". A false signal takes the check mark from
  // "Off" itself.
  connect(this, &MainWindow::FileOpened, view->m_actStereoOff, &QAction::setChecked);
  // Disabling a submenu does not disable the actions inside it, so these three are switched one by
  // one as well. The remaining modes are governed by the submenu connection in CreateMenus.
  for (QAction* action : {view->m_actStereoOff, view->m_actStereoAnaglyph, view->m_actStereoLeftRight})
    connect(this, &MainWindow::FileOpened, action, &QAction::setEnabled);

  // The view's tool-window entries open windows of this main window.
  connect(view->m_actROIFromGrid, &QAction::triggered, this, &MainWindow::OnROIFromGrid);
  // The view owns the action, but the slot is the main window's.
  connect(view->m_actSaveScatterPlot, &QAction::triggered, this, &MainWindow::ShowTrackScatterPlot);
  // The view's menu of empty space offers this window's own "Save Scene".
  view->SetSaveSceneAction(m_actFileSaveScene);

  // Disk ROI commands in no menu: their shortcuts work anywhere in the window.
  for (QAction* action : {view->m_actAutoAlignROIDisk, view->m_actAutoCenterROI, view->m_actAutoCenterROIDisk,
                          view->m_actAutoThresholdROIDisk, view->m_actAutoRadiusROIDisk})
    addAction(action);

  // The orientation marker shows only over data.
  connect(this, &MainWindow::FileOpened, m_trackWindow, &TrackView::ShowOverlayRenderer);
  // Refreshes the window's entry after each FileOpened signal; CreateMenus connects the same slot
  // to the opening of the Window menu.
  connect(this, &MainWindow::FileOpened, this, &MainWindow::UpdateWindowActivateAction);

  // The toolbar shows the actions without owning them. The File menu holds the same objects, so a
  // change of state needs to be made only once.
  m_toolbar->addAction(m_actFileOpen);
  m_toolbar->addAction(m_actFileOpenImage);
  m_toolbar->addSeparator();
  m_toolbar->addAction(view->m_actViewSnapCamera);
  m_toolbar->addSeparator();
  m_toolbar->addAction(m_actSyncCamera);
  m_toolbar->addAction(m_actWindowEqualSize);
}

// Must run once, after CreateActionsAndToolbar and before ConnectImagePanelActions, which relies
// on the dock submenu. The menu bar owns the menus, while the actions keep their own parents. The
// order of the calls is the order on screen.
void MainWindow::CreateMenus()
{
  TrackWindow* view = m_trackWindow;
  m_menuFile = menuBar()->addMenu(tr("File"));
  m_menuFile->addAction(m_actFileOpen);
  m_menuFile->addAction(m_actFileAdd);
  m_menuFile->addAction(m_actFileReplace);
  m_menuFile->addAction(m_actFileSaveAs);
  m_menuFile->addAction(m_actFileLoadOdf);
  m_menuFile->addSeparator();
  m_menuFile->addAction(m_actFileReplaceScene);
  m_menuFile->addAction(m_actFileSaveScene);
  m_menuFile->addAction(m_actFileSaveSceneAs);
  m_menuFile->addAction(m_actFileExportScene);
  m_menuFile->addAction(m_actFileExportVRML);
  m_menuFile->addAction(m_actFileLoadCamera);
  m_menuFile->addSeparator();
  m_menuFile->addAction(m_actFileOpenImage);
  m_menuFile->addAction(m_actFileOpenSegmentation);
  m_menuFile->addSeparator();
  m_menuFile->addAction(m_actFileSaveDensity);
  m_menuFile->addAction(view->m_actSaveScreenShot);
  m_menuFile->addAction(view->m_actSaveScreenShot2);
  m_menuFile->addAction(view->m_actSaveScreenShot3);
  m_menuFile->addSeparator();
  m_menuFile->addAction(m_actFileSaveMovie);
  m_menuFile->addAction(m_actFileAnimateFilter);
  m_menuFile->addAction(m_actFileExportStats);
  m_menuFile->addSeparator();
  m_menuFile->addAction(m_actFileClose);
  m_menuFile->addAction(m_actFileCloseAll);
  // The one separator kept in a member, because the entries after it can be hidden and its state
  // may have to change with theirs.
  m_actRecentFileSeparator = m_menuFile->addSeparator();
  for (QAction* action : m_actRecentFiles)
    m_menuFile->addAction(action);
  // Called once the separator and the entries are in the menu, so the first update finds them all
  // in place.
  UpdateRecentFileActions();
  m_menuFile->addSeparator();
  m_menuFile->addAction(m_actFileExit);

  m_menuEdit = menuBar()->addMenu(tr("Edit"));
  m_menuEdit->addAction(view->m_actCopyToClipboard);

  m_menuView = menuBar()->addMenu(tr("View"));
  // toggleViewAction returns the same object on each call, so the text and status tip set in
  // CreateActionsAndToolbar appear here.
  m_menuView->addAction(m_toolbar->toggleViewAction());
  m_menuView->addAction(m_actViewStatusBar);
  m_menuView->addAction(m_actViewControlPanel);
  m_menuView->addAction(m_actViewImagePanel);
  m_menuDockImagePanel = m_menuView->addMenu(tr("&Dock Image Panel to"));
  m_menuDockImagePanel->addAction(m_actAlignLeft);
  m_menuDockImagePanel->addAction(m_actAlignRight);
  m_menuDockImagePanel->addAction(m_actAlignBottom);
  // Set before the image panel's entry is connected, so this starting value cannot undo an
  // enabling made by that connection.
  m_menuDockImagePanel->setEnabled(false);
  m_menuView->addSeparator();
  m_menuStereo = m_menuView->addMenu(tr("Stereo Render"));
  m_menuStereo->addAction(view->m_actStereoAnaglyph);
  m_menuStereo->addAction(view->m_actStereoLeftRight);
  m_menuStereo->addAction(view->m_actStereoInterlaced);
  m_menuStereo->addAction(view->m_actStereoDresden);
  m_menuStereo->addAction(view->m_actStereoCrystalEyes);
  m_menuStereo->addSeparator();
  m_menuStereo->addAction(view->m_actStereoOff);
  // Greys the whole submenu with the document signal, which also blocks the modes that have no
  // enabling connection of their own.
  connect(this, &MainWindow::FileOpened, m_menuStereo, &QMenu::setEnabled);
  m_menuView->addSeparator();
  m_menuView->addAction(view->m_actViewReset);
  m_menuView->addAction(view->m_actViewSnapCamera);
  m_menuView->addSeparator();
  m_menuView->addAction(m_actViewFullScreen);
  m_menuView->addSeparator();
  // In none of the groups, so it is not tied to an open file.
  m_menuView->addAction(view->m_actSetBackgroundColor);

  m_menuTrackGroup = menuBar()->addMenu(tr("TrackGroup"));
  m_menuTrackGroup->addAction(view->m_actTrackNew);
  m_menuTrackGroup->addAction(view->m_actTrackNewFromROIBall);
  m_menuTrackGroup->addAction(view->m_actTrackNewFromROIDisk);
  m_menuTrackGroup->addAction(view->m_actTrackNewFromROIFile);
  m_menuTrackGroup->addAction(view->m_actTrackNewFromScene);
  m_menuTrackGroup->addAction(view->m_actTrackLoadFromScene);
  m_menuTrackGroup->addAction(view->m_actTrackNewFromTrackGroup);
  m_menuTrackGroup->addAction(view->m_actTrackNewFromBrief);
  m_menuTrackGroup->addSeparator();
  // One menu mixes two conditions: the entries above follow FileOpened, while show, hide and
  // delete follow CurrentTrackGroupChanged. With a file open and no current track group, a new
  // group can be made but there is nothing to show or hide.
  m_menuTrackGroup->addAction(view->m_actShowAllTrackGroups);
  m_menuTrackGroup->addAction(view->m_actHideAllTrackGroups);
  m_menuTrackGroup->addSeparator();
  m_menuTrackGroup->addAction(view->m_actDeleteAllTrackGroups);
  m_menuTrackGroup->addSeparator();
  m_menuTrackGroup->addAction(view->m_actViewStats);

  m_menuROI = menuBar()->addMenu(tr("ROI"));
  m_menuROI->addAction(view->m_actROINewBall);
  m_menuROI->addAction(view->m_actROINewDisk);
  m_menuROI->addAction(view->m_actROINewHandDraw);
  m_menuROI->addAction(view->m_actLoadROI);
  m_menuROI->addAction(view->m_actROINewFromScene);
  // Unlike its neighbours, this entry is in no group, so neither FileOpened nor CurrentROIChanged
  // sets its state here.
  m_menuROI->addAction(view->m_actROIFromGrid);
  m_menuROI->addSeparator();
  m_menuROI->addAction(view->m_actDilateROI);
  m_menuROI->addSeparator();
  m_menuROI->addAction(view->m_actShowAllROIs);
  m_menuROI->addAction(view->m_actHideAllROIs);
  m_menuROI->addSeparator();
  // Saving follows FileOpened and deleting follows CurrentROIChanged, so with a file open and no
  // current ROI the first is enabled and the second is not.
  m_menuROI->addAction(view->m_actSaveAllROIs);
  m_menuROI->addAction(view->m_actDeleteAllROIs);

  m_menuWindow = menuBar()->addMenu(tr("Window"));
  m_menuWindow->addAction(m_actWindowNew);
  m_menuWindow->addAction(m_actWindowDuplicate);
  m_menuWindow->addSeparator();
  m_menuWindow->addAction(m_actWindowTileVertical);
  m_menuWindow->addAction(m_actWindowTileHorizontal);
  m_menuWindow->addAction(m_actWindowCascade);
  m_menuWindow->addAction(m_actWindowEqualSize);
  m_menuWindow->addSeparator();
  m_menuWindow->addAction(m_actSyncCamera);
  m_menuWindow->addSeparator();
  // aboutToShow fires just before the menu appears, so the window's entry is refreshed even if no
  // file was opened since the last time. The separator above draws nothing while it is the last
  // item, as QMenu hides trailing separators.
  connect(m_menuWindow, &QMenu::aboutToShow, this, &MainWindow::UpdateWindowActivateAction);

  // No group or signal in this function enables or disables these entries; their behaviour is
  // connected through ConnectNetworkingActions.
  m_menuNetworking = menuBar()->addMenu(tr("Networking"));
  m_menuNetworking->addAction(m_actNetworkingAllow);
  m_menuNetworking->addAction(m_actNetworkingShowWindow);
  m_menuNetworking->addSeparator();
  m_menuNetworking->addAction(m_actNetworkingConnect);
  m_menuNetworking->addAction(m_actNetworkingSync);
  m_menuNetworking->addAction(m_actNetworkingDisconnect);
  m_menuNetworking->addSeparator();
  m_menuNetworking->addAction(m_actNetworkingSetting);

  m_menuHelp = menuBar()->addMenu(tr("Help"));
  m_menuHelp->addAction(m_actHelpDocumentation);
  m_menuHelp->addAction(m_actHelpCheckUpdate);
  m_menuHelp->addSeparator();
  // On macOS, Qt's default menu role recognises an item by text beginning with "About" and moves
  // it to the application menu, so rewording the action can change where it appears.
  m_menuHelp->addAction(m_actHelpAbout);
}

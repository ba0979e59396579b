#pragma once

#include "LoadingThread.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <functional>

class DialogConnectivityMap;
class DialogUpdate;
class ControlPanel;
class DialogGridROI;
class ImageWindow;
class OverviewPanel;
class PropertyPanel;
class QAction;
class QActionGroup;
class QSplitter;
class QToolBar;
class QVBoxLayout;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QMenu;
class QUrl;
class MovieFrameWriter;
class ImageData;
class OdfData;
class QProgressDialog;
class DialogLoadSegmentation;
class QTimer;
class TrackDoc;
class TrackWindow;

// The top-level window of the viewer. It holds at most one data set: one document shown in one 3-D
// view (its central widget), loaded by its own loading thread. Opening a second data set opens a
// second window; every window of the process is listed in m_listMainWindows.
class MainWindow : public QMainWindow
{
  Q_OBJECT

public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // The main window that the widget belongs to (the root of its parent chain), null when none.
  static MainWindow* GetMainWindow(QWidget* widget);
  // The 3-D view of that window, null when none.
  static TrackWindow* GetTrackWindow(QWidget* widget);

  TrackWindow* GetTrackWindow() const { return m_trackWindow; }
  // The open data set; null while nothing is loaded.
  TrackDoc* GetDocument() const { return m_doc; }
  // A load has started and its result has not been handled yet.
  bool IsLoading() const { return m_nResultsReceived < m_nLoadsStarted; }

  // Opens a track file in this window, or in a new one when this one already shows other data.
  void LoadTrackFile(const QString& path);
  // Detaches the view and hands the document to an unloading thread; a running load is aborted first.
  void CloseDoc();
  // Reads a track file's header: its grid and voxel size; false (outputs untouched) when unreadable.
  bool QueryTrackFile(const QString& path, short* dim, float* voxelSize);
  // The document's first track file; empty without one.
  QString GetTrackFileName() const;
  void UpdateWindowTitle();

  // Start folders of the view's dialogs: the folder of the last file opened, and of the last
  // screenshot saved.
  const QString& GetLastDir() const { return m_strLastDir; }
  const QString& GetLastScreenShotDir() const { return m_strLastScreenShotDir; }
  void SetLastScreenShotDir(const QString& dir) { m_strLastScreenShotDir = dir; }
  // The movie frame tool window of this window (hidden until shown from a menu).
  MovieFrameWriter* GetMovieFrameWriter() const { return m_movieFrameWriter; }

  // How a batch run (a command-line capture) ends the process; replaceable so that tests can watch
  // the exit code instead of leaving. The default is QCoreApplication::exit.
  using ExitFunction = void (*)(int);
  static ExitFunction SetExitFunction(ExitFunction function);

  static QList<MainWindow*> m_listMainWindows;

  // Applied each time a data set has loaded in this window: zoom factor (0 = none) and view point.
  double m_dZoom;
  QString m_strViewPoint;

signals:
  void FileOpened(bool opened);
  void FileAdded();

public slots:
  // Opens a track or scene file with command-line options ("ScreenShotFile", "SaveTrackGroupPath",
  // "SaveSceneFile").
  void LoadNewFile(const QString& fn, const QVariantMap& args);
  void LoadNewFile(const QString& fn);
  void ForceRaise();
  // Opens the path written in the command file of the temporary folder, when it is fresh.
  void CheckFileToOpen();
  MainWindow* FileNewWindow();

  void FileOpen();
  void FileAdd();
  void FileClose();
  void FileCloseAll();
  void HelpAbout();
  void OnProgress(int ncount);
  // Mouse interaction of the 3-D view and the menu bar together; off while movie frames are written.
  void EnableInteraction(bool on);

protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;

private slots:
  void PostLoading(int error_code);
  void SaveScreenCapture();
  void MainWindowAdded(MainWindow* wnd);
  void MainWindowRemoved(MainWindow* wnd, int nIndex);

private:
  void CreateProgressDialog();
  // Starts loading path into the document (which must exist).
  void StartLoading(const QString& path);
  // "still running" when a load runs; true when the caller must stop.
  bool RefuseWhileLoading();
  // A failure to report: a box, or in a command-line capture run standard error and exit code 1.
  void ReportError(const QString& title, const QString& text);
  // Closes the window and ends a command-line save run (-op without -sc): 0 when the save succeeded.
  void EndSaveRun(bool saved);
  bool IsBatchCapture() const { return !m_strScreenShotFile.isEmpty(); }

  TrackWindow* m_trackWindow;
  // Deleted before the view: its destructor puts the view's camera back.
  MovieFrameWriter* m_movieFrameWriter = nullptr;
  TrackDoc* m_doc;
  // The data set that "Replace Track" loads while the window goes on showing m_doc; null otherwise.
  TrackDoc* m_docIncoming = nullptr;
  QProgressDialog* m_dlgProgress;

  LoadingThread m_threadLoading;

  QString m_strLastDir;
  QString m_strLastScreenShotDir;
  QString m_strScreenShotFile;
  // The path last handed to the loading thread, named by the failure messages.
  QString m_strLoadingFile;
  QVariantMap m_mapArgs;
  // Every load ends with one queued result, in start order. Results of loads up to m_nDiscardUpTo
  // belong to documents closed while they loaded and are dropped when they arrive.
  int m_nLoadsStarted;
  int m_nResultsReceived;
  int m_nDiscardUpTo;
  // The user cancelled the running load.
  bool m_bCancelRequested;

  // Each family below keeps its members together: its own access sections, slots and state.

  // ==== Docks, panels, actions, menus, toolbar, settings, recent files, window arrangement
public:
  static const int MaxRecentFiles = 20;

  ControlPanel* GetControlPanel() const { return m_controlPanel; }
  OverviewPanel* GetOverviewPanel() const { return m_overviewPanel; }
  PropertyPanel* GetPropertyPanel() const { return m_propertyPanel; }
  QToolBar* GetToolBar() const { return m_toolbar; }
  // This window's numbered entry of the "Window" menu (every window's menu shows all of them).
  QAction* GetWindowActivateAction() const { return m_actWindowActivate; }
  bool IsPropertyWindowTabbed() const;
  // The control-panel container of the main splitter (the panel's place outside single-panel mode).
  QWidget* GetControlPanelContainer() const { return m_widgetControlPanelContainer; }
  QSplitter* GetMainSplitter() const { return m_splitterMain; }
  // "Load &Segmentation...", also offered by the overview tree's segmentations row.
  QAction* GetLoadSegmentationAction() const { return m_actFileOpenSegmentation; }

  // Records a track or scene file that has been opened or saved in the shared recent-file list.
  void SetCurrentFile(const QString& path);
  void UpdateRecentFileActions();
  // This window takes the arrangement of the model window: size, bars, panels.
  void RearrangeWindow(MainWindow* model);

  const QString& GetLUTFile() const { return m_strLUTFile; }
  void SetLUTFile(const QString& path) { m_strLUTFile = path; }

  // Shared by every window of the process.
  static bool m_bSinglePanel;
  static bool m_bViewControlPanel;
  static bool m_bSyncCamera;

signals:
  void SinglePanelModeChanged(bool single);
  void ControlPanelVisibilityChanged(bool visible);

public slots:
  void ViewControlPanel(bool show);
  void UpdateViewControlPanel(bool shown);
  void ViewSinglePanel(bool single);
  void RaisePopWidgets(QWidget* oldFocus, QWidget* newFocus);
  void ChangePanelGeometry();
  void MovePanelSplitter();
  void TilePropertyPanel(bool tiled);
  void ViewToolbar(bool show);
  void ViewFullScreen(bool full);
  void FileOpenRecent();
  void OnROIFromGrid();
  void FileSaveMovie();
  void WindowTileVertical();
  void WindowTileHorizontal();
  void WindowTile(bool vertical);
  void WindowCascade();
  void WindowEqualSize();
  void SyncCamera(bool sync);
  void UpdateWindowActivateAction();
  void WindowActivate();

protected:
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void CreateChildWindows();
  void CreateActionsAndToolbar();
  void CreateMenus();
  void CreateMovieWriterDialog();
  void ReadSettings();
  void WriteSettings();
  // The work area left for main windows by tile and cascade (a floating control panel is docked at
  // its right edge first).
  QRect PrepareArrangementArea();
  // The single-panel followers of the control panel's geometry and splitter and of the property
  // panel's mode.
  void ConnectPanelFollowers();

  QWidget* m_widgetCentral = nullptr;
  QSplitter* m_splitterMain = nullptr;
  QSplitter* m_splitterImage = nullptr;
  QWidget* m_widgetControlPanelContainer = nullptr;
  QVBoxLayout* m_layoutControlPanel = nullptr;
  ControlPanel* m_controlPanel = nullptr;
  OverviewPanel* m_overviewPanel = nullptr;
  PropertyPanel* m_propertyPanel = nullptr;
  DialogGridROI* m_dlgGridROI = nullptr;
  // Size and frame position of the window the last time it was neither maximised, minimised nor full
  // screen: what the settings keep.
  QSize m_sizeNormal;
  QPoint m_posNormal;
  // No splitter sizes were kept: the first show gives the control panel and the image panel room.
  bool m_bFirstStartPanelWidth = false;
  bool m_bFirstStartImagePanelSize = false;
  void ApplyFirstStartSizes();
  // The smallest size the 3-D view keeps when a splitter shares the window.
  QSize MinimumViewSize() const;
  QString m_strLUTFile;

  QAction* m_actWindowNew = nullptr;
  QAction* m_actFileOpen = nullptr;
  QAction* m_actFileAdd = nullptr;
  QAction* m_actFileReplace = nullptr;
  QAction* m_actFileSaveAs = nullptr;
  QAction* m_actFileOpenImage = nullptr;
  QAction* m_actFileOpenSegmentation = nullptr;
  QAction* m_actFileReplaceScene = nullptr;
  QAction* m_actFileLoadCamera = nullptr;
  QAction* m_actFileSaveScene = nullptr;
  QAction* m_actFileSaveSceneAs = nullptr;
  QAction* m_actFileExportScene = nullptr;
  QAction* m_actFileSaveDensity = nullptr;
  QAction* m_actFileSaveMovie = nullptr;
  QAction* m_actFileAnimateFilter = nullptr;
  QAction* m_actFileExportStats = nullptr;
  QAction* m_actFileClose = nullptr;
  QAction* m_actFileCloseAll = nullptr;
  QAction* m_actFileExportVRML = nullptr;
  QAction* m_actFileLoadOdf = nullptr;
  QAction* m_actRecentFiles[MaxRecentFiles] = {};
  QAction* m_actRecentFileSeparator = nullptr;
  QAction* m_actFileExit = nullptr;
  QToolBar* m_toolbar = nullptr;
  QAction* m_actViewStatusBar = nullptr;
  QAction* m_actViewControlPanel = nullptr;
  QAction* m_actViewImagePanel = nullptr;
  QAction* m_actAlignLeft = nullptr;
  QAction* m_actAlignRight = nullptr;
  QAction* m_actAlignBottom = nullptr;
  QAction* m_actViewFullScreen = nullptr;
  QAction* m_actSyncCamera = nullptr;
  QAction* m_actWindowDuplicate = nullptr;
  QAction* m_actWindowTileVertical = nullptr;
  QAction* m_actWindowTileHorizontal = nullptr;
  QAction* m_actWindowCascade = nullptr;
  QAction* m_actWindowEqualSize = nullptr;
  QAction* m_actWindowActivate = nullptr;
  QAction* m_actNetworkingConnect = nullptr;
  QAction* m_actNetworkingDisconnect = nullptr;
  QAction* m_actNetworkingSync = nullptr;
  QAction* m_actNetworkingAllow = nullptr;
  QAction* m_actNetworkingSetting = nullptr;
  QAction* m_actNetworkingShowWindow = nullptr;
  QAction* m_actHelpDocumentation = nullptr;
  QAction* m_actHelpAbout = nullptr;
  QAction* m_actHelpCheckUpdate = nullptr;
  QActionGroup* m_groupDocument = nullptr;
  QActionGroup* m_groupTrackGroup = nullptr;
  QActionGroup* m_groupImage = nullptr;
  QActionGroup* m_groupROI = nullptr;
  QActionGroup* m_groupImageAlignment = nullptr;
  QActionGroup* m_groupStereo = nullptr;
  QMenu* m_menuFile = nullptr;
  QMenu* m_menuEdit = nullptr;
  QMenu* m_menuView = nullptr;
  QMenu* m_menuDockImagePanel = nullptr;
  QMenu* m_menuStereo = nullptr;
  QMenu* m_menuTrackGroup = nullptr;
  QMenu* m_menuROI = nullptr;
  QMenu* m_menuWindow = nullptr;
  QMenu* m_menuNetworking = nullptr;
  QMenu* m_menuHelp = nullptr;

  // ==== Scene actions, autosave, recovery and the data and tool-window actions
public:
  // Opens a scene: applies it here when replace is set and data are shown, else opens it in a new
  // window (data shown) or loads its track files into this one and applies it after the last.
  void LoadSceneFile(const QString& path, bool replace);
  // Applies a scene to the data set of this window; false when it could not be fully restored.
  // ownTrackFiles: the data set was not loaded for this scene, its groups take their track files among
  // the window's own (a replaced scene).
  bool LoadSceneFile2(const QString& path, bool ownTrackFiles = false);
  // Saves the edited hand-drawn ROIs, then writes the scene (copyFiles: the data files beside it).
  // False, after a "Write Error" message, when the scene could not be written.
  bool SaveSceneFile(const QString& path, bool copyFiles);
  // Attaches an image to the document (windowLevel: window and level to use, or none) and announces
  // it with ImageLoaded; false, after a message, when it could not be loaded.
  bool LoadImageFile(const QString& path, double* windowLevel = nullptr);
  // Measures the data set again on the scene's grid; false without a document or for an invalid grid.
  bool RemapVolume(int* dim, float* voxelSize);

  // The folder of the autosave and working scenes, and the autosave file of a slot in it: each
  // window that autosaves holds a slot of its own, the first "velumine_tmp_autosave.scene", slot n
  // "velumine_tmp_autosave_<n>.scene".
  static QString SceneFolder();
  static QString AutosaveFileName(int slot = 1);
  // Whether the file is one of the scenes the program writes for itself there (the autosave, the
  // working scenes of duplicating and replacing), whatever its number.
  static bool IsWorkingSceneFile(const QString& path);
  // The autosave period of windows built from now on (60000 ms unless changed, e.g. by tests).
  static void SetAutosaveInterval(int msec);
  // The current scene file (set by "Save Scene As" and by opening a scene of the user's), empty when
  // none.
  const QString& GetSceneFileName() const { return m_strSceneFileName; }

  // The close question (none without data, in a command-line run, or when the scene is as it was last
  // saved or opened): false when the window must stay open. Also for the menu's close commands, which
  // would otherwise lose the scene.
  bool AskToSaveBeforeClosing();

signals:
  void ImageLoaded(ImageData* image);

public slots:
  void FileOpenScene();
  void FileReplaceScene();
  void FileSaveScene();
  void FileSaveSceneAs(bool bExportAll);
  void FileSaveSceneAs();
  void FileExportScene();
  void FileReplace();
  void WindowDuplicate();

  void FileOpenImage();
  void FileLoadCameraFromScene();
  void FileExportStats();
  void FileSaveDensity();
  void FileExportVRML();
  void ShowTrackScatterPlot();
  // Opens the documentation file in the desktop's browser; a message names the file when it is
  // missing or no browser could be started.
  void HelpDocumentation();

public:
  // The documentation: the README in the data folder beside the program (<program folder>/../share/
  // velumine/), where the build tree and the installation both put it. Tests may point it elsewhere
  // (an empty text restores it); the setter returns the previous value.
  static QString DocumentationFile();
  static QString SetDocumentationFile(const QString& path);
  // How a local file is handed to the desktop's browser; true when one was started. Replaceable so
  // that tests start no browser (null restores QDesktopServices::openUrl).
  using UrlOpener = std::function<bool(const QUrl&)>;
  static UrlOpener SetUrlOpener(UrlOpener opener);

private slots:
  void SaveTempScene();

private:
  void StartAutosave();
  void OfferRecovery();
  // A window that goes removes its working scene and its autosave, and the last window of an attended
  // run every autosave this process holds.
  void RemoveSceneFilesOnDestroy();
  // The autosave files in the scene folder, by slot.
  static QMap<int, QString> ExistingAutosaves();
  // The lowest slot that no running viewer holds and whose file no ended one left, claimed for this
  // process; 0 when none can be claimed.
  static int FreeAutosaveSlot();
  // A recovery that did not come through: its autosave is moved where nothing writes over it or removes
  // it; returns the words that tell the user where (empty when this window recovers nothing).
  QString KeepUnrecoveredAutosave();
  // Drops the masks of a killed session that no autosave or working scene names any more.
  static void RemoveStaleMasks();
  // "still running" while a load runs or its result has not been taken in; true when refused.
  bool RefuseImageWhileLoading();
  // A run from the command line (capture or saves): nothing may wait for a person.
  bool IsUnattended() const;
  // The next step of a scene whose track files load: the next file, or the scene itself. True when
  // the scene's turn has come (restored: whether it was applied), false while files remain.
  bool ContinuePendingScene(bool* restored);
  // Drops a scene whose track files were loading (a load failed or was closed).
  void AbandonPendingScene();
  // What a command line asks for after a data set (and its scene) has loaded: capture, view point,
  // zoom, saves.
  void RunLoadedActions();
  // Writes the scene; saveEditedROIs saves unsaved hand-drawn ROIs to their own files first, and
  // writes no scene when one of them cannot be saved.
  bool WriteScene(const QString& path, bool copyFiles, bool saveEditedROIs);
  // A working scene file of its own for one operation (duplicate, replace).
  static QString NewWorkingSceneName();
  void DiscardWorkingScene();
  // The scene as it now stands, in a form to compare: what it was when last saved or opened is kept,
  // and closing asks to save only when it differs.
  QByteArray SceneDigest() const;
  void MarkSceneUnchanged();
  bool SceneChanged() const;

  QString m_strPendingScene;
  QStringList m_listPendingTrackFiles;
  QString m_strSceneFileName;
  // A working scene that this window applies and then removes.
  QString m_strWorkingScene;
  // The scene's digest when it was last saved or opened; empty when unknown.
  QByteArray m_baSavedScene;
  QTimer* m_timerAutosave = nullptr;
  // The slot of this window's autosave file; 0 until it first writes one.
  int m_nAutosaveSlot = 0;
  // The autosave of a crashed session that this window brings back, until its scene has been applied.
  QString m_strRecoveringAutosave;
  // Set by command-line options handed to this window.
  bool m_bBatchRun = false;

  // ==== Update check

public:
  // The window's update dialog (hidden until a check shows it).
  DialogUpdate* GetUpdateDialog() const;

public slots:
  // Forced ("Check For Updates..."): shows the update dialog first and always checks. Not forced
  // (start-up): checks quietly; the dialog shows itself only for a newer release. A build without an
  // update address checks nothing: forced, a message says so; not forced, nothing happens.
  void HelpCheckUpdate(bool forced);
  void HelpCheckUpdate();

private:
  void CreateUpdateDialog();

  QPointer<DialogUpdate> m_dlgUpdate;

  // ==== ODF volumes and grids
public:
  // The ODF volumes of the open data set, in the order they arrived.
  const QList<OdfData*>& GetOdfDataList() const { return m_listOdfData; }
  // The ODF volumes still being read on the worker thread.
  const QList<OdfData*>& GetOdfLoadsRunning() const { return m_listOdfLoading; }

signals:
  // After every first track file of a data set: whether its document holds grid elements.
  void GridTrackLoaded(bool hasGrid);

public slots:
  void FileLoadOdf();
  // A volume read by the worker: kept and shown when it lies on the track volume's grid. A volume that
  // is not a running load of this data set is ignored (the pointer is compared, never read).
  void OnOdfDataLoaded(OdfData* data);

private slots:
  void OnOdfDataFailed(OdfData* data);

private:
  // Stops every running ODF load and joins the worker; the volumes of those loads are deleted.
  void StopOdfLoading();
  // Deletes the data set's ODF volumes (the worker must be stopped and the view detached).
  void DeleteOdfData();
  // The first group of a new data set: a grid group over its grid elements, else a track group; a grid
  // file that could not be read is reported.
  void CreateFirstGroup();

  QThread m_threadOdf;
  QList<OdfData*> m_listOdfData;
  QList<OdfData*> m_listOdfLoading;

  // ==== Image panel and segmentations
public:
  // Loads a label volume with an optional look-up table into the view as a new segmentation. An empty
  // volume path asks nothing and gives true; a failure is reported in a box and gives false.
  bool LoadSegmentationFile(const QString& file, const QString& lutFile);
  DialogLoadSegmentation* GetSegmentationDialog() const { return m_dlgLoadSegmentation; }

public slots:
  void FileOpenSegmentation();

private:
  // The segmentation dialog, made once, hidden.
  void CreateSegmentationDialog();

  DialogLoadSegmentation* m_dlgLoadSegmentation = nullptr; // child of the window

public:
  // The 2-D image panel beside or below the 3-D view.
  ImageWindow* GetImageWindow() const { return m_imageWindow; }
  // 0 left of the 3-D view, 1 right, 2 below.
  int GetImagePanelAlignment() const { return m_nImagePanelAlignment; }
  // "Load &Image...", which the image panel shows as a tool button.
  QAction* GetLoadImageAction() const { return m_actFileOpenImage; }

public slots:
  void ViewImagePanel(bool show);
  void SetImagePanelAlignment(int side);
  void AlignImagePanelToLeft();
  void AlignImagePanelToRight();
  void AlignImagePanelToBottom();
  // Flips "Image Panel", which shows or hides the panel; the 3-D view's left double click.
  void ToggleImagePanel();

private:
  // The panel in the image splitter after the 3-D view (index 1, stretch 0); CreateChildWindows hides it
  // last.
  void CreateImagePanel();
  // After the menus: "Image Panel" and the sides act on the panel, which builds its controls.
  void ConnectImagePanelActions();
  void ReadImagePanelSettings();
  void WriteImagePanelSettings();
  // The model window's side, image-panel splitter, panel visibility and image-splitter state.
  void RearrangeImagePanel(MainWindow* model);
  // Docked at a side, the panel's column widens to its controls as far as the view can give way.
  void FitImagePanelColumn();

  ImageWindow* m_imageWindow = nullptr;
  int m_nImagePanelAlignment = 2;

  // ==== Analysis windows
public:
  // The window's connectivity-map dialog (hidden until a segmentation's map is viewed).
  DialogConnectivityMap* GetConnectivityMapDialog() const { return m_dlgConnectivityMap; }

public slots:
  // Shows the view's current segmentation in the connectivity-map dialog; nothing without one.
  void ViewConnectivityMap();

private:
  // The connectivity-map dialog, made once, hidden.
  void CreateConnectivityMapDialog();

  DialogConnectivityMap* m_dlgConnectivityMap = nullptr; // child of the window

  // ---- Track save dialog, brief loader and the track tool windows
public:
  // The tool windows of this window, made hidden with it (children of the window).
  class WidgetTrackFrame* GetTrackFrameWindow() const { return m_wndTrackFrame; }
  class WidgetConvolutionTrackGroup* GetConvMapWindow() const { return m_wndConvMap; }
  class FilterAnimationDialog* GetFilterAnimationDialog() const { return m_dlgFilterAnimation; }

public slots:
  // "Save Track As...": the whole data set as a track file. Written beside the chosen file and moved
  // over it only when complete, so that a failed save leaves the file there (the loaded one too).
  void FileSaveAs();
  // "New Track Group From Brief...": one new track group per line of the brief text.
  void OnTrackNewFromBrief();
  // "Show Surface": the surface window and the current group's frame surface, shown or hidden.
  void ShowTrackFrameWindow(bool show);
  // "Show Convolution Map": the convolution window, handed the current group.
  void ShowConvMapWindow(bool show);
  void ShowConvMapWindow();
  // "Write Movie Frames for Filters...".
  void FileAnimateFilter();

private:
  // Makes the tool windows hidden and connects the 3-D view's actions that open them.
  void CreateTrackToolWindows();

  class WidgetTrackFrame* m_wndTrackFrame = nullptr;
  class WidgetConvolutionTrackGroup* m_wndConvMap = nullptr;
  class FilterAnimationDialog* m_dlgFilterAnimation = nullptr;

  // ==== Collaboration
public:
  class NetworkConnector* GetNetworkConnector() const { return m_connector; }
  class NetworkWidget* GetNetworkMonitor() const { return m_monitor; }
  // A file reference as peers receive it: its file name and, with a data set open, its path
  // relative to the folder of the data set's first track file.
  QStringList GetFileNameList(const QString& path) const;
  // The first of the names that is a file in the folder of the data set's first track file, as an
  // absolute path; empty without a data set or when none is.
  QString FindValidFileName(const QStringList& names) const;

public slots:
  // "&Allow Incoming Connection": starts or stops listening for peers.
  void NetworkingAllow();
  // "Show Monitor &Window".
  void NetworkingShowWindow();
  // "&New Connection...": asks for a peer and calls it.
  void NetworkingConnect();
  // "&Sync Scene": the whole scene to every connected peer.
  void NetworkingSync();
  // "&Disconnect All".
  void NetworkingDisconnect();
  // "&Settings...": nickname and listening port.
  void NetworkingSetting();
  // Keeps the entries in step with the connector: checked while listening, "&Sync Scene" with a
  // data set and a connected peer, "&Disconnect All" while a link is open or being opened.
  void UpdateNetworkingActions();

private:
  // Makes the connector over the 3-D view and its monitor, hidden.
  void CreateNetworkWindows();
  // Wires the "Networking" entries.
  void ConnectNetworkingActions();
  // At start-up: listens when the last run did, unless this run is unattended.
  void ReadNetworkSettings();
  // A load starts: nothing of it is sent to peers, and no peer frame is read until its result.
  void HoldNetworking();
  // A load's result has been taken in: the signal groups are made anew and peer frames are read
  // again, unless a further file of the same data set is loading.
  void ResumeNetworking();

  class NetworkConnector* m_connector = nullptr; // owned; deleted in the destructor
  class NetworkWidget* m_monitor = nullptr;      // child of the window
  bool m_bNetworkReadingHeld = false;
};

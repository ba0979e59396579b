#pragma once

#include "LoadingThread.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class DialogUpdate;
class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QMenu;
class MovieFrameWriter;
class ImageData;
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
  void CreateActions();
  void CreateMenus();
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
  QProgressDialog* m_dlgProgress;

  QAction* m_actFileOpen;
  QAction* m_actFileAdd;
  QAction* m_actFileClose;
  QAction* m_actFileCloseAll;
  QAction* m_actFileExit;
  QAction* m_actHelpAbout;
  QMenu* m_menuFile;
  QMenu* m_menuHelp;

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
  void SetCurrentFile(const QString& fileName);

  // ==== Scene actions, autosave, recovery and the data and tool-window actions
public:
  // Opens a scene: applies it here when replace is set and data are shown, else opens it in a new
  // window (data shown) or loads its track files into this one and applies it after the last.
  void LoadSceneFile(const QString& path, bool replace);
  // Applies a scene to the data set of this window; false when it could not be fully restored.
  bool LoadSceneFile2(const QString& path);
  // Saves the edited hand-drawn ROIs, then writes the scene (copyFiles: the data files beside it).
  // False, after a "Write Error" message, when the scene could not be written.
  bool SaveSceneFile(const QString& path, bool copyFiles);
  // Attaches an image to the document (windowLevel: window and level to use, or none) and announces
  // it with ImageLoaded; false, after a message, when it could not be loaded.
  bool LoadImageFile(const QString& path, double* windowLevel = nullptr);
  // Measures the data set again on the scene's grid; false without a document or for an invalid grid.
  bool RemapVolume(int* dim, float* voxelSize);

  // The folder of the autosave and working scenes, and the autosave file in it.
  static QString SceneFolder();
  static QString AutosaveFileName();
  // The autosave period of windows built from now on (60000 ms unless changed, e.g. by tests).
  static void SetAutosaveInterval(int msec);
  // The current scene file (set by "Save Scene As"), empty when none.
  const QString& GetSceneFileName() const { return m_strSceneFileName; }

  // The close question (none without data or in a command-line run): false when the window must stay
  // open. Also for the menu's close commands, which would otherwise lose the scene.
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
  void HelpDocumentation();

private slots:
  void SaveTempScene();

private:
  void StartAutosave();
  void OfferRecovery();
  // A window that goes removes its working scene, and the last window of an attended run the autosave.
  void RemoveSceneFilesOnDestroy();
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
  // Writes the scene; saveEditedROIs saves edited hand-drawn ROIs to their own files first.
  bool WriteScene(const QString& path, bool copyFiles, bool saveEditedROIs);
  // A working scene file of its own for one operation (duplicate, replace).
  static QString NewWorkingSceneName();
  void DiscardWorkingScene();

  QString m_strPendingScene;
  QStringList m_listPendingTrackFiles;
  QString m_strSceneFileName;
  // A working scene that this window applies and then removes.
  QString m_strWorkingScene;
  QTimer* m_timerAutosave = nullptr;
  // Set by command-line options handed to this window.
  bool m_bBatchRun = false;

  // ==== Update check

public:
  // The window's update dialog (hidden until a check shows it).
  DialogUpdate* GetUpdateDialog() const;

public slots:
  // Forced ("Check For Updates..."): shows the update dialog first and always checks. Not forced
  // (start-up): checks quietly; the dialog shows itself only for a newer release.
  void HelpCheckUpdate(bool forced);
  void HelpCheckUpdate();

private:
  void CreateUpdateDialog();

  QPointer<DialogUpdate> m_dlgUpdate;

  // ==== ODF volumes and grids

  // ==== Image panel and segmentations
public:
  // Loads a label volume with an optional look-up table into the view as a new segmentation. An empty
  // volume path asks nothing and gives true; a failure is reported in a box and gives false.
  bool LoadSegmentationFile(const QString& file, const QString& lutFile);
  // The look-up table of the last segmentation loaded (empty when it had none).
  const QString& GetLUTFile() const { return m_strLUTFile; }
  DialogLoadSegmentation* GetSegmentationDialog() const { return m_dlgLoadSegmentation; }

public slots:
  void FileOpenSegmentation();

private:
  // The segmentation dialog, made once, hidden, and the remembered look-up table.
  void CreateSegmentationDialog();

  DialogLoadSegmentation* m_dlgLoadSegmentation = nullptr; // child of the window
  QString m_strLUTFile;

  // ==== Analysis windows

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
};

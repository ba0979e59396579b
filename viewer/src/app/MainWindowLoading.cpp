// The loading flow of the main window: opening, adding and closing track files, the progress dialog,
// the end of every load, drops and the command file.

#include "MainWindow.h"

#include "BatchPrompt.h"
#include "MovieFrameWriter.h"
#include "Prompt.h"
#include "TrackDoc.h"
#include "TrackIO.h"
#include "TrackWindow.h"
#include "UnloadingThread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

namespace
{
const char* const kCommandFileName = "velumine_tmp_command.txt";
// A command file older than this is left alone: it was meant for a viewer that is gone.
const int kCommandFileMaxAgeSeconds = 60;

QString LowerSuffix(const QString& path)
{
  return QFileInfo(path).suffix().toLower();
}

bool IsSceneFile(const QString& path)
{
  return LowerSuffix(path) == "scene";
}

bool IsImageFile(const QString& path)
{
  const QString suffix = LowerSuffix(path);
  return suffix == "hdr" || suffix == "img" || suffix == "nii" ||
         QFileInfo(path).completeSuffix().contains("nii.gz", Qt::CaseInsensitive);
}
} // namespace

void MainWindow::CreateProgressDialog()
{
  m_dlgProgress = new QProgressDialog(tr("Loading track data..."), tr("Cancel"), 0, 100, this);
  m_dlgProgress->setMinimumDuration(0);
  m_dlgProgress->setWindowModality(Qt::ApplicationModal);
  m_dlgProgress->setWindowTitle(tr("Loading"));
  // A new progress dialog would show itself after a few seconds even with nothing to load.
  m_dlgProgress->reset();
  m_dlgProgress->hide();

  connect(&m_threadLoading, &LoadingThread::Progress, m_dlgProgress, &QProgressDialog::setValue);
  connect(&m_threadLoading, &LoadingThread::Progress, this, &MainWindow::OnProgress);
  connect(&m_threadLoading, &QThread::finished, m_dlgProgress, &QProgressDialog::cancel);
  connect(m_dlgProgress, &QProgressDialog::canceled, &m_threadLoading, &LoadingThread::AbortLoading,
          Qt::QueuedConnection);
  // The loading thread clears its abort flag when its run begins, so a cancel that arrives before
  // that would be lost: it is repeated with every progress report until the load ends.
  connect(m_dlgProgress, &QProgressDialog::canceled, this, [this]() { m_bCancelRequested = true; });
}

void MainWindow::OnProgress(int ncount)
{
  if (m_bCancelRequested)
  {
    m_threadLoading.Abort();
    return;
  }
  if (ncount > 0 && ncount < 100 && m_dlgProgress->isHidden() && m_threadLoading.isRunning())
    m_dlgProgress->show();
}

bool MainWindow::RefuseWhileLoading()
{
  if (!m_threadLoading.isRunning())
    return false;
  Prompt::Get()->Information(this, tr("still running"), tr("still running"));
  return true;
}

void MainWindow::StartLoading(const QString& path)
{
  // A run that has reported its result may not quite have ended; a start now would be dropped.
  if (m_threadLoading.isRunning())
    m_threadLoading.wait();
  m_strLoadingFile = path;
  m_bCancelRequested = false;
  HoldNetworking();
  ++m_nLoadsStarted;
  m_threadLoading.StartLoading(path, m_docIncoming ? m_docIncoming : m_doc);
}

void MainWindow::LoadTrackFile(const QString& path)
{
  if (path.isEmpty())
    return;
  if (m_doc)
  {
    if (path == m_doc->GetTrackFileName(0))
      return; // already shown here
    FileNewWindow()->LoadTrackFile(path);
    return;
  }
  CloseDoc();
  m_doc = new TrackDoc();
  StartLoading(path);
  m_strLastDir = QFileInfo(path).absolutePath();
}

void MainWindow::LoadNewFile(const QString& fn, const QVariantMap& args)
{
  MainWindow* target = m_doc ? FileNewWindow() : this;
  if (fn.isEmpty())
    return;
  target->m_strScreenShotFile = args.value("ScreenShotFile").toString();
  target->m_mapArgs = args;
  target->m_bBatchRun = target->m_bBatchRun || !target->m_strScreenShotFile.isEmpty() ||
                        args.contains("SaveTrackGroupPath") || args.contains("SaveSceneFile");
  const QString path = QFileInfo(fn).absoluteFilePath();
  if (!IsSceneFile(fn))
  {
    target->LoadTrackFile(path);
    return;
  }
  target->LoadSceneFile(path, false);
  if (!target->m_doc)
  {
    // The scene could not be opened: nothing of this load is left to do.
    target->m_strScreenShotFile.clear();
    target->m_mapArgs.clear();
    // A window built only for this file has nothing to show.
    if (target != this)
      target->close();
  }
}

void MainWindow::LoadNewFile(const QString& fn)
{
  LoadNewFile(fn, QVariantMap());
}

void MainWindow::CheckFileToOpen()
{
  const QString path = QDir(QDir::tempPath()).filePath(kCommandFileName);
  const QFileInfo info(path);
  // The temporary folder is shared: only a plain file of this user names a file to open.
  if (info.isSymLink() || !info.isFile() || info.ownerId() != uint(getuid()))
    return;
  if (info.lastModified().secsTo(QDateTime::currentDateTime()) >= kCommandFileMaxAgeSeconds)
    return;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    return;
  QByteArray bytes = file.readAll();
  file.close();
  const int zero = bytes.indexOf('\0');
  if (zero >= 0)
    bytes.truncate(zero);
  QFile::remove(path);
  LoadNewFile(QString::fromLocal8Bit(bytes).trimmed(), QVariantMap());
}

void MainWindow::PostLoading(int error_code)
{
  // Whichever way this result ends, peers hear of the data set and are heard again afterwards.
  struct ResumeAtEnd
  {
    MainWindow* window;
    ~ResumeAtEnd() { window->ResumeNetworking(); }
  } resume{this};
  const int result = ++m_nResultsReceived;
  if (result <= m_nDiscardUpTo || !m_doc)
    return; // the document of that load was closed while it loaded

  const QString file = m_strLoadingFile;
  TrackDoc* loaded = m_docIncoming ? m_docIncoming : m_doc;
  if (error_code <= 0 && !loaded->CommitLoadedData())
    error_code = LoadingThread::LoadingResultOutOfMemory;
  if (m_docIncoming)
  {
    // A replacing track file: only now that it has loaded does the window's data set go, and the
    // scene written from it is applied to the new one. A failed or aborted load is reported below and
    // leaves the window's data set and work as they were.
    m_docIncoming = nullptr;
    if (error_code <= 0)
    {
      CloseDoc();
      m_doc = loaded;
      m_listPendingTrackFiles.clear();
      m_strPendingScene = m_strWorkingScene;
    }
    else
    {
      (new UnloadingThread(this))->StartUnloading(loaded);
      DiscardWorkingScene();
    }
  }

  if (error_code <= 0)
  {
    const int files = m_doc->m_listTrackFiles.size();
    bool loaded = true;
    bool restored = true;
    if (files > 1)
    {
      if (!m_strPendingScene.isEmpty())
        loaded = ContinuePendingScene(&restored);
      else
      {
        m_trackWindow->UpdateTrackData(m_doc->m_tracks, long(m_doc->m_nNumberOfTracks),
                                       m_doc->m_nBreakerIndex);
        emit FileAdded();
        loaded = false;
      }
    }
    else
    {
      m_doc->AttachView(m_trackWindow);
      emit FileOpened(true);
      UpdateWindowTitle();
      if (IsBatchCapture())
        m_trackWindow->SetForceRender(1);
      if (!m_strPendingScene.isEmpty())
        loaded = ContinuePendingScene(&restored);
      else
      {
        CreateFirstGroup();
        MarkSceneUnchanged();
        SetCurrentFile(m_doc->GetTrackFileName(0));
      }
      emit GridTrackLoaded(!m_doc->m_listGridElements.isEmpty());
    }
    // A scene of several track files: the command line's work waits until the scene is applied. A
    // run from the command line whose scene failed has ended with its message.
    if (loaded && (restored || !IsUnattended()))
      RunLoadedActions();
    else if (loaded)
      m_strScreenShotFile.clear();
    else if (!m_strPendingScene.isEmpty())
    {
      if (m_dlgProgress)
        m_dlgProgress->hide();
      return;
    }
  }
  else if (error_code == LoadingThread::LoadingResultAborted)
  {
    statusBar()->showMessage(tr("Loading data aborted by user"));
    if (IsBatchCapture())
    {
      ReportError(tr("Error"), tr("Loading data aborted by user"));
      m_strScreenShotFile.clear();
    }
    if (m_doc->m_listTrackFiles.isEmpty() || !m_strPendingScene.isEmpty())
    {
      AbandonPendingScene();
      FileClose();
    }
  }
  else
  {
    QString message;
    switch (error_code)
    {
    case LoadingThread::LoadingResultCannotOpen:
      message = tr("Can not open file ") + file;
      break;
    case LoadingThread::LoadingResultCannotRead:
      message = tr("Can not read file ") + file;
      break;
    case LoadingThread::LoadingResultInvalidFile:
      message = file + tr(" is not a valid track file");
      break;
    case LoadingThread::LoadingResultOutOfMemory:
      message = tr("Can not allocate memory");
      break;
    case LoadingThread::LoadingResultHeaderMismatch:
      message = tr("Header not match");
      break;
    default:
      message = tr("Unknown error");
      break;
    }
    message += tr(".");
    ReportError(tr("Error"), message);
    m_strScreenShotFile.clear();
    // A data set that already holds files keeps them when a further file fails, unless the files
    // were those of a scene, which cannot be applied now.
    if (m_doc->m_listTrackFiles.isEmpty() || !m_strPendingScene.isEmpty())
    {
      AbandonPendingScene();
      FileClose();
    }
  }

  m_mapArgs.clear();
  if (m_dlgProgress)
    m_dlgProgress->hide();
}

void MainWindow::RunLoadedActions()
{
  if (IsBatchCapture())
  {
    // Every actor is built now, before the capture.
    m_trackWindow->MayUpdate(true);
    m_trackWindow->UpdateView();
  }
  m_trackWindow->SetViewPoint(m_strViewPoint);
  if (m_dZoom > 0)
    m_trackWindow->Zoom(m_dZoom);
  // The camera moved without a render that would fit the near and far planes to the scene.
  m_trackWindow->ResetCameraClippingRange();
  if (IsBatchCapture())
    QTimer::singleShot(500, this, &MainWindow::SaveScreenCapture);
  bool saveRun = false;
  bool saved = true;
  if (m_mapArgs.contains("SaveTrackGroupPath"))
  {
    saveRun = true;
    saved = m_trackWindow->SaveAllTrackGroups(m_mapArgs.value("SaveTrackGroupPath").toString(), 1) && saved;
  }
  if (m_mapArgs.contains("SaveSceneFile"))
  {
    saveRun = true;
    saved = SaveSceneFile(QFileInfo(m_mapArgs.value("SaveSceneFile").toString()).absoluteFilePath(), false) &&
            saved;
  }
  // Without a capture the saves are the whole run: it ends here, with 1 when a save failed. With a
  // capture, the capture ends the run and a failed save fails it too.
  if (saveRun && !IsBatchCapture() && BatchPrompt::Installed())
    QTimer::singleShot(0, this, [this, saved]() { EndSaveRun(saved); });
}

void MainWindow::CloseDoc()
{
  // ODF loads end first: their results would reach a closed or a new data set.
  StopOdfLoading();
  if (m_nResultsReceived < m_nLoadsStarted)
  {
    // The document may still be written by its load: end that load before the document goes, and
    // drop its result when it arrives. A run that has not quite begun clears the abort flag when it
    // does, so the abort is repeated until the run has ended.
    do
      m_threadLoading.Abort();
    while (!m_threadLoading.wait(20));
    m_nDiscardUpTo = m_nLoadsStarted;
  }
  // A replacing track file still loading goes with the data set it was to replace.
  if (m_docIncoming)
  {
    (new UnloadingThread(this))->StartUnloading(m_docIncoming);
    m_docIncoming = nullptr;
    DiscardWorkingScene();
  }
  // A running movie job would go on turning a view without data.
  if (m_movieFrameWriter)
    m_movieFrameWriter->close();
  if (!m_doc)
    return;
  // Work on other threads (the connectivity map) lets go of the tracks before the document goes.
  m_doc->StopTrackReaders();
  m_doc->DetachAllViews();
  // The view's glyph object reads these volumes: they go once it has let go of them.
  DeleteOdfData();
  UnloadingThread* unloading = new UnloadingThread(this);
  unloading->StartUnloading(m_doc);
  m_doc = nullptr;
  m_strSceneFileName.clear();
  m_baSavedScene.clear();
  setWindowTitle(QCoreApplication::applicationName());
  emit FileOpened(false);
}

void MainWindow::FileOpen()
{
  if (RefuseWhileLoading())
    return;
  const QString name = Prompt::Get()->OpenFileName(this, tr("Open"), m_strLastDir,
                                                   tr("Track/Scene Files (*.trk *.scene);;All Files (*)"));
  if (IsSceneFile(name))
  {
    LoadSceneFile(name, false);
    return;
  }
  if (m_doc && !name.isEmpty())
    FileNewWindow()->LoadTrackFile(name);
  else
    LoadTrackFile(name);
}

void MainWindow::FileAdd()
{
  if (RefuseWhileLoading())
    return;
  const QString name =
      Prompt::Get()->OpenFileName(this, tr("Open"), m_strLastDir, tr("Track Files (*.trk);;All Files (*)"));
  if (name.isEmpty() || !m_doc)
    return;
  StartLoading(name);
  m_strLastDir = QFileInfo(name).absolutePath();
}

void MainWindow::FileClose()
{
  AbandonPendingScene();
  if (!m_doc)
  {
    close();
    return;
  }
  CloseDoc();
  if (m_listMainWindows.size() > 1)
    close();
}

void MainWindow::FileCloseAll()
{
  const QList<MainWindow*> windows = m_listMainWindows;
  for (MainWindow* window : windows)
  {
    if (window != this)
      window->close();
  }
  CloseDoc();
}

bool MainWindow::QueryTrackFile(const QString& path, short* dim, float* voxelSize)
{
  CTrackReader reader;
  TRACK_HEADER header;
  if (!reader.Open(path.toLocal8Bit().constData(), &header))
    return false;
  for (int i = 0; i < 3; ++i)
  {
    dim[i] = header.dim[i];
    voxelSize[i] = header.voxel_size[i];
  }
  reader.Close();
  return true;
}

QString MainWindow::GetTrackFileName() const
{
  return m_doc ? m_doc->GetTrackFileName(0) : QString();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
  for (const QUrl& url : event->mimeData()->urls())
  {
    if (url.scheme().toLower() != "file")
      continue;
    const QString path = url.toLocalFile();
    const QString suffix = LowerSuffix(path);
    if (suffix == "trk" || suffix == "scene" || (m_doc && IsImageFile(path)))
    {
      event->acceptProposedAction();
      return;
    }
  }
}

void MainWindow::dropEvent(QDropEvent* event)
{
  QString path;
  for (const QUrl& url : event->mimeData()->urls())
  {
    if (url.scheme().toLower() == "file")
    {
      path = url.toLocalFile();
      break;
    }
  }
  if (path.isEmpty())
    return;
  event->acceptProposedAction();
  activateWindow();
  const QString suffix = LowerSuffix(path);
  if (suffix == "trk")
    LoadTrackFile(path);
  else if (suffix == "scene")
    LoadSceneFile(path, false);
  else if (m_doc && IsImageFile(path) && !RefuseImageWhileLoading())
    LoadImageFile(path);
}

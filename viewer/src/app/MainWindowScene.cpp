// Scene files in the main window: opening a scene into an empty or a new window, applying one to the
// data shown, saving and exporting, duplicating a window and replacing its track file through a
// working scene, the close question, the autosave and the offer to recover a crashed session.

#include "MainWindow.h"

#include "BatchPrompt.h"
#include "NetworkConnector.h"
#include "Prompt.h"
#include "SceneReader.h"
#include "SceneWriter.h"
#include "TrackDoc.h"
#include "TrackWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include <unistd.h>

namespace
{
// Every scene the program writes for itself starts so: the autosave and the numbered working scenes.
const char* const kWorkingScenePrefix = "velumine_tmp";
const char* const kAutosaveStem = "velumine_tmp_autosave";
// An autosave that could not be brought back is kept under this name, numbered.
const char* const kUnrecoveredStem = "velumine_tmp_unrecovered";
const char* const kSceneFilter = "Scene Files (*.scene);;All Files (*)";

int g_nAutosaveInterval = 60000;

// An autosave file belongs to the one running viewer that holds the lock file beside it. Several
// viewers of one user share the folder: each writes, recovers and removes only the files it holds.
QString AutosaveLockName(const QString& autosave)
{
  const QFileInfo info(autosave);
  return info.path() + "/." + info.fileName() + ".lock";
}

// The locks this process holds, by autosave file.
std::map<QString, std::unique_ptr<QLockFile>>& HeldAutosaveLocks()
{
  static std::map<QString, std::unique_ptr<QLockFile>> locks;
  return locks;
}

// Autosaves of ended viewers that the user chose not to recover: held until this process next
// autosaves or ends, then removed, so that they are never offered again.
QStringList& DeclinedAutosaves()
{
  static QStringList files;
  return files;
}

// NoError when the file is now this process's; LockFailedError when a running viewer (this one too)
// holds it. A lock left by a viewer that has ended is taken over; one of a running viewer never is,
// however old.
QLockFile::LockError ClaimAutosave(const QString& autosave)
{
  if (HeldAutosaveLocks().count(autosave))
    return QLockFile::LockFailedError;
  auto lock = std::make_unique<QLockFile>(AutosaveLockName(autosave));
  lock->setStaleLockTime(0);
  if (!lock->tryLock(0))
    return lock->error();
  HeldAutosaveLocks()[autosave] = std::move(lock);
  return QLockFile::NoError;
}

// Lets go of a file this process holds, removing it first when asked; a file it does not hold stays.
void ReleaseAutosave(const QString& autosave, bool remove)
{
  const auto it = HeldAutosaveLocks().find(autosave);
  if (it == HeldAutosaveLocks().end())
    return;
  if (remove)
    QFile::remove(autosave);
  HeldAutosaveLocks().erase(it);
}

void RemoveDeclinedAutosaves()
{
  for (const QString& file : DeclinedAutosaves())
    ReleaseAutosave(file, true);
  DeclinedAutosaves().clear();
}
} // namespace

QString MainWindow::SceneFolder()
{
  return QDir::homePath() + "/.velumine";
}

QString MainWindow::AutosaveFileName(int slot)
{
  // The first keeps the name every earlier version wrote.
  if (slot <= 1)
    return SceneFolder() + QString("/%1.scene").arg(kAutosaveStem);
  return SceneFolder() + QString("/%1_%2.scene").arg(kAutosaveStem).arg(slot);
}

QMap<int, QString> MainWindow::ExistingAutosaves()
{
  // Only the names AutosaveFileName gives.
  static const QRegularExpression pattern(
      QString("^%1(?:_([2-9]|[1-9][0-9]{1,8}))?\\.scene$").arg(kAutosaveStem));
  QMap<int, QString> autosaves;
  const QDir folder(SceneFolder());
  for (const QString& name : folder.entryList(QDir::Files))
  {
    const QRegularExpressionMatch match = pattern.match(name);
    if (match.hasMatch())
      autosaves.insert(match.captured(1).isEmpty() ? 1 : match.captured(1).toInt(), folder.filePath(name));
  }
  return autosaves;
}

int MainWindow::FreeAutosaveSlot()
{
  // A file whose viewer has ended is left for the recovery offer of the next start.
  for (int slot = 1; slot < 10000; ++slot)
  {
    const QString file = AutosaveFileName(slot);
    const QLockFile::LockError claimed = ClaimAutosave(file);
    if (claimed == QLockFile::LockFailedError)
      continue;
    if (claimed != QLockFile::NoError)
      return 0;
    if (!QFileInfo::exists(file))
      return slot;
    ReleaseAutosave(file, false);
  }
  return 0;
}

void MainWindow::RemoveStaleMasks()
{
  QStringList scenes;
  const QDir folder(SceneFolder());
  for (const QString& name : folder.entryList({QString("%1*.scene").arg(kWorkingScenePrefix)}, QDir::Files))
    scenes << folder.filePath(name);
  SceneWriter::RemoveStaleUnsavedMasks(scenes);
}

bool MainWindow::IsWorkingSceneFile(const QString& path)
{
  if (path.isEmpty())
    return false;
  const QFileInfo info(path);
  const QString folder = QDir::cleanPath(QFileInfo(SceneFolder()).absoluteFilePath());
  return QDir::cleanPath(info.absolutePath()).compare(folder, Qt::CaseInsensitive) == 0 &&
         info.fileName().startsWith(kWorkingScenePrefix, Qt::CaseInsensitive) &&
         info.suffix().compare("scene", Qt::CaseInsensitive) == 0;
}

void MainWindow::SetAutosaveInterval(int msec)
{
  g_nAutosaveInterval = msec > 0 ? msec : 60000;
}

QString MainWindow::NewWorkingSceneName()
{
  // One file per operation: two windows duplicating at once, or a second viewer of the same user,
  // must not apply each other's scenes.
  static std::atomic<int> counter{0};
  return SceneFolder() + QString("/%1_%2_%3.scene").arg(kWorkingScenePrefix).arg(getpid()).arg(++counter);
}

bool MainWindow::IsUnattended() const
{
  return m_bBatchRun || IsBatchCapture() || BatchPrompt::Installed();
}

// ---------------------------------------------------------------- Opening and applying

void MainWindow::LoadSceneFile(const QString& path, bool replace)
{
  SceneReader reader(m_trackWindow);
  if (!reader.ReadScene(path))
  {
    ReportError(tr("Error"), tr("Can not read or parse scene file ") + path);
    return;
  }

  if (m_doc)
  {
    if (replace)
      LoadSceneFile2(path, true);
    else
      FileNewWindow()->LoadSceneFile(path, false);
    return;
  }

  QStringList files = reader.GetTrackFileNames();
  files.removeAll(QString());
  if (files.isEmpty())
  {
    ReportError(tr("Error"), tr("Scene file can not be loaded because there is no track data present."));
    return;
  }
  const QString first = files.takeFirst();
  LoadTrackFile(first);
  // Set after LoadTrackFile, whose start closes whatever this window held before.
  m_listPendingTrackFiles = files;
  m_strPendingScene = path;
}

bool MainWindow::LoadSceneFile2(const QString& path, bool ownTrackFiles)
{
  if (!m_doc)
    return false;
  SceneReader reader(m_trackWindow);
  if (reader.ReadScene(path))
  {
    int dim[3];
    float voxelSize[3];
    reader.GetVolumeInfo(dim, voxelSize);
    bool differs = false;
    for (int k = 0; k < 3; ++k)
      differs = differs || dim[k] != m_doc->m_nDim[k] ||
                std::fabs(double(voxelSize[k]) - double(m_doc->m_fVoxelSize[k])) >= 1e-4;
    if (differs)
    {
      const QString note = tr("Dimensions do not match. Track data will be remapped to fit the scene.");
      // Only a note: in an unattended run it is said, not asked, and does not fail the run.
      if (IsUnattended())
        std::fprintf(stderr, "%s\n", qPrintable(note));
      else
        Prompt::Get()->Information(this, tr("Note"), note);
    }
  }

  // Peers are not told of each object the scene builds; a connected peer gets the whole scene after.
  m_connector->DisconnectAllSignals();
  const bool loaded = m_trackWindow->LoadScene(path, false, ownTrackFiles);
  m_connector->ConnectAllSignals();
  if (!loaded)
  {
    ReportError(tr("Error"), tr("Scene can not be fully restored."));
    return false;
  }
  // A scene of the user's is the current scene again, named in the title and saved to by "Save Scene".
  // The program's own scenes (a duplicate, a replaced track file, a recovery) are saved nowhere the
  // user chose: closing still asks.
  if (!IsWorkingSceneFile(path))
  {
    m_strSceneFileName = path;
    MarkSceneUnchanged();
  }
  SetCurrentFile(path);
  if (m_connector->IsConnected())
    NetworkingSync();
  return true;
}

bool MainWindow::ContinuePendingScene(bool* restored)
{
  if (!m_listPendingTrackFiles.isEmpty())
  {
    StartLoading(m_listPendingTrackFiles.takeFirst());
    return false;
  }
  const QString scene = m_strPendingScene;
  m_strPendingScene.clear();
  *restored = LoadSceneFile2(scene);
  // Brought back, or kept aside with the error that said why not.
  m_strRecoveringAutosave.clear();
  DiscardWorkingScene();
  return true;
}

void MainWindow::AbandonPendingScene()
{
  m_strPendingScene.clear();
  m_listPendingTrackFiles.clear();
  DiscardWorkingScene();
  // A recovery stopped before its scene came (aborted, or its data set closed) without an error.
  const QString kept = KeepUnrecoveredAutosave();
  if (!kept.isEmpty())
    Prompt::Get()->Information(this, tr("Recover Scene"), kept);
}

void MainWindow::DiscardWorkingScene()
{
  if (m_strWorkingScene.isEmpty())
    return;
  QFile::remove(m_strWorkingScene);
  m_strWorkingScene.clear();
}

void MainWindow::FileOpenScene()
{
  if (RefuseWhileLoading())
    return;
  const QString name = Prompt::Get()->OpenFileName(this, tr("Open Scene"), m_strLastDir, tr(kSceneFilter));
  if (!name.isEmpty())
    LoadSceneFile(name, false);
}

void MainWindow::FileReplaceScene()
{
  if (RefuseWhileLoading())
    return;
  const QString name = Prompt::Get()->OpenFileName(this, tr("Open Scene"), m_strLastDir, tr(kSceneFilter));
  if (!name.isEmpty())
    LoadSceneFile(name, true);
}

// ---------------------------------------------------------------- Saving

bool MainWindow::WriteScene(const QString& path, bool copyFiles, bool saveEditedROIs)
{
  // A scene written past a drawing that could not be saved would name the writer's private copy of
  // its mask, which goes with this session: the save fails instead and the old scene file stays.
  if (saveEditedROIs && !m_trackWindow->SaveAllROIs(QFileInfo(path).absolutePath(), false))
  {
    ReportError(tr("Write Error"), tr("Can not write to file ") + path);
    return false;
  }
  SceneWriter writer(m_trackWindow);
  if (!writer.WriteWholeScene(path, copyFiles))
  {
    ReportError(tr("Write Error"), tr("Can not write to file ") + path);
    return false;
  }
  // An export without all of its files does not open elsewhere: it is not taken for the current scene.
  const QStringList missed = writer.GetFilesNotCopied();
  if (missed.isEmpty())
    return true;
  ReportError(tr("Write Error"),
              tr("The export %1 is incomplete. These files could not be copied, and it names them where "
                 "they were:\n%2")
                  .arg(path, missed.join('\n')));
  return false;
}

bool MainWindow::SaveSceneFile(const QString& path, bool copyFiles)
{
  if (!WriteScene(path, copyFiles, true))
    return false;
  MarkSceneUnchanged();
  return true;
}

QByteArray MainWindow::SceneDigest() const
{
  if (!m_doc || !m_trackWindow->GetDocument())
    return QByteArray();
  // The masks embedded: nothing is written to disk, and an edited mask is a change.
  QStringList lines;
  SceneWriter(m_trackWindow).WriteWholeScene(lines, true);
  QCryptographicHash hash(QCryptographicHash::Sha1);
  for (const QString& line : lines)
  {
    // The clipping range is the renderer's, fitted to what is shown at each render.
    if (line.trimmed().startsWith(QLatin1String("<ClippingRange")))
      continue;
    hash.addData(line.toUtf8());
    hash.addData("\n", 1);
  }
  return hash.result();
}

void MainWindow::MarkSceneUnchanged()
{
  m_baSavedScene = SceneDigest();
}

bool MainWindow::SceneChanged() const
{
  return m_baSavedScene.isEmpty() || SceneDigest() != m_baSavedScene;
}

void MainWindow::FileSaveSceneAs(bool bExportAll)
{
  if (RefuseWhileLoading() || !m_doc)
    return;
  if (!bExportAll && m_trackWindow->HasUnsavedROI())
  {
    const QMessageBox::StandardButton answer = Prompt::Get()->Question(
        this, tr("ROI"),
        tr("You have unsaved hand-drawn ROI(s). Current scene can not be saved before you save all the "
           "ROI(s). Do you want to save them automatically?"),
        QMessageBox::SaveAll | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::SaveAll)
      return;
  }
  QString name = Prompt::Get()->SaveFileName(this, tr("Save Scene As"), m_strLastDir, tr(kSceneFilter));
  if (name.isEmpty())
    return;
  if (QFileInfo(name).suffix() != "scene")
    name += ".scene";
  if (!SaveSceneFile(name, bExportAll))
    return;
  SetCurrentFile(name);
  m_strSceneFileName = name;
  UpdateWindowTitle();
}

void MainWindow::FileSaveSceneAs()
{
  FileSaveSceneAs(false);
}

void MainWindow::FileExportScene()
{
  FileSaveSceneAs(true);
}

void MainWindow::FileSaveScene()
{
  if (!m_strSceneFileName.isEmpty())
  {
    if (RefuseWhileLoading() || !m_doc)
      return;
    SaveSceneFile(m_strSceneFileName, false);
  }
  else
    FileSaveSceneAs(false);
}

bool MainWindow::AskToSaveBeforeClosing()
{
  // Nobody answers in a command-line run; its window closes when its work is done.
  if (!m_doc || !m_trackWindow->GetDocument() || IsUnattended())
    return true;
  // Nothing to lose: the scene is as it was last saved or opened.
  if (!SceneChanged())
    return true;
  const QMessageBox::StandardButton answer = Prompt::Get()->Question(
      this, tr("Close Velumine"), tr("Do you want to save the current scene before closing?"),
      QMessageBox::Save | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
  if (answer == QMessageBox::No)
    return true;
  if (answer != QMessageBox::Save)
    return false;
  const QString name = Prompt::Get()->SaveFileName(this, tr("Save Scene As"), m_strLastDir, tr(kSceneFilter));
  if (name.isEmpty())
    return false;
  // The name as entered: the user typed it knowing no suffix is added here.
  return SaveSceneFile(name, false);
}

// ---------------------------------------------------------------- Working scenes

void MainWindow::WindowDuplicate()
{
  if (!m_doc)
  {
    FileNewWindow();
    return;
  }
  if (RefuseWhileLoading())
    return;
  // Edited hand-drawn ROIs travel as the writer's private mask copies, not as files of the user's.
  const QString working = NewWorkingSceneName();
  if (!WriteScene(working, false, false))
  {
    QFile::remove(working);
    return;
  }
  MainWindow* window = FileNewWindow();
  window->m_strWorkingScene = working;
  window->LoadSceneFile(working, false);
  if (window->m_strPendingScene.isEmpty())
    window->DiscardWorkingScene();
}

void MainWindow::FileReplace()
{
  if (RefuseWhileLoading())
    return;
  const QString name =
      Prompt::Get()->OpenFileName(this, tr("Open"), m_strLastDir, tr("Track Files (*.trk);;All Files (*)"));
  if (name.isEmpty() || !m_doc)
    return;
  short dim[3];
  float voxelSize[3];
  if (!QueryTrackFile(name, dim, voxelSize))
  {
    ReportError(tr("Error"), tr("Can not read track file ") + name);
    return;
  }
  const QString working = NewWorkingSceneName();
  // The data set goes only once its scene is safe, and only when the scene's objects can all be made
  // again: one whose file has gone since it was opened would leave the new track file bare.
  if (!WriteScene(working, false, false))
  {
    QFile::remove(working);
    return;
  }
  if (!m_trackWindow->CanBuildScene(working))
  {
    QFile::remove(working);
    ReportError(tr("Error"), tr("Scene can not be fully restored."));
    return;
  }
  // The window keeps its data set and its work until the new file has loaded: a file that fails
  // part-way leaves it as it was. The new data set takes its place, with this scene, in PostLoading.
  m_docIncoming = new TrackDoc();
  m_strWorkingScene = working;
  StartLoading(name);
  m_strLastDir = QFileInfo(name).absolutePath();
}

// ---------------------------------------------------------------- Autosave and recovery

void MainWindow::StartAutosave()
{
  m_timerAutosave = new QTimer(this);
  m_timerAutosave->setObjectName("autosaveTimer");
  m_timerAutosave->setInterval(g_nAutosaveInterval);
  connect(m_timerAutosave, &QTimer::timeout, this, &MainWindow::SaveTempScene);
  m_timerAutosave->start();
}

void MainWindow::SaveTempScene()
{
  // A capture or save run must not replace the scene a crashed session left behind; a half-loaded
  // data set or a scene still to be applied is no state worth keeping.
  if (IsUnattended() || !m_doc || !m_trackWindow->GetDocument() || IsLoading() ||
      !m_strPendingScene.isEmpty())
    return;
  RemoveDeclinedAutosaves();
  // Each window its own file: with one file for all, a crash would keep only the last writer's work.
  if (m_nAutosaveSlot == 0)
    m_nAutosaveSlot = FreeAutosaveSlot();
  if (m_nAutosaveSlot == 0)
  {
    qDebug() << "MainWindow::SaveTempScene(): no autosave file can be claimed in" << SceneFolder();
    return;
  }
  const QString file = AutosaveFileName(m_nAutosaveSlot);
  if (!SceneWriter(m_trackWindow).WriteWholeScene(file, false))
  {
    qDebug() << "MainWindow::SaveTempScene(): cannot write" << file;
    return;
  }
  // The scene this one replaced may have been the last to name a killed session's masks.
  RemoveStaleMasks();
}

void MainWindow::OfferRecovery()
{
  if (IsUnattended())
    return;
  // Only the autosaves of viewers that have ended: a running one goes on writing its own.
  QMap<int, QString> autosaves = ExistingAutosaves();
  for (auto it = autosaves.begin(); it != autosaves.end();)
    it = ClaimAutosave(it.value()) == QLockFile::NoError ? std::next(it) : autosaves.erase(it);
  if (autosaves.isEmpty())
  {
    RemoveStaleMasks();
    return;
  }
  const QMessageBox::StandardButton answer = Prompt::Get()->Question(
      this, tr("Recover Scene"),
      tr("Velumine was not closed properly last time. Do you want to restore the scene from last time?"),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
  if (answer != QMessageBox::Yes)
  {
    // In place until the next autosave or the end of this run, then gone: a crash before either still
    // leaves them, and no later start offers them again.
    DeclinedAutosaves() << autosaves.values();
    return;
  }
  // Every window of the crashed session comes back, each autosaving on into the file it came from:
  // a crash before all of them have written again still leaves every window's scene.
  for (auto it = autosaves.cbegin(); it != autosaves.cend(); ++it)
  {
    MainWindow* target = m_doc ? FileNewWindow() : this;
    target->m_nAutosaveSlot = it.key();
    target->m_strRecoveringAutosave = it.value();
    target->LoadSceneFile(QFileInfo(it.value()).absoluteFilePath(), false);
    // A scene that cannot be read, or one without track files, has been told; what loads on is applied
    // later, or fails then.
    if (target->m_strPendingScene.isEmpty())
      target->m_strRecoveringAutosave.clear();
    // A window built only for a scene that cannot be read has nothing to show.
    if (target != this && !target->m_doc)
      target->close();
  }
}

QString MainWindow::KeepUnrecoveredAutosave()
{
  const QString autosave = m_strRecoveringAutosave;
  m_strRecoveringAutosave.clear();
  QFile file(autosave);
  if (autosave.isEmpty() || !file.open(QIODevice::ReadOnly))
    return QString();
  QByteArray text = file.readAll();
  file.close();
  // Under a name of its own, which no autosave writes; this window's next autosave writes a new file.
  for (int n = 1; n < 10000; ++n)
  {
    const QString kept = SceneFolder() + QString("/%1_%2.scene").arg(kUnrecoveredStem).arg(n);
    QFile out(kept);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
    {
      if (QFileInfo::exists(kept))
        continue;
      return QString();
    }
    // Its unsaved drawings get names of their own too, which stay while a scene names them: a later
    // viewer given the ended one's process id would write over them and remove them at its end.
    static const QRegularExpression maskPath("unsaved_rois/roi_([0-9]+_[0-9]+_[0-9]+\\.nii)");
    const QDir masks(SceneFolder() + "/unsaved_rois");
    QSet<QString> names;
    for (auto match = maskPath.globalMatch(QString::fromUtf8(text)); match.hasNext();)
      names << match.next().captured(1);
    QList<QPair<QString, QString>> renames;
    for (const QString& name : names)
    {
      const QString keptName = QString("unrecovered_%1_%2").arg(n).arg(name);
      if (QFileInfo::exists(masks.filePath("roi_" + name)))
      {
        renames << qMakePair("roi_" + name, keptName);
        text.replace(("unsaved_rois/roi_" + name).toUtf8(), ("unsaved_rois/" + keptName).toUtf8());
      }
    }
    const bool written = out.write(text) == text.size();
    out.close();
    if (!written)
    {
      QFile::remove(kept);
      return QString();
    }
    for (const auto& rename : renames)
      QFile::rename(masks.filePath(rename.first), masks.filePath(rename.second));
    QFile::remove(autosave);
    return tr("The scene from last time is kept in %1. Put back the files it names, then open it.").arg(kept);
  }
  return QString();
}

void MainWindow::RemoveSceneFilesOnDestroy()
{
  DiscardWorkingScene();
  // A recovery still loading when its window goes leaves its file to be offered again.
  if (!m_strRecoveringAutosave.isEmpty())
    ReleaseAutosave(m_strRecoveringAutosave, false);
  // A normal end leaves none of the autosaves this run held, also none it declined; a window closed
  // before the others takes its own along, so that a later crash does not bring it back. The files of
  // other viewers, running or ended, stay theirs. A run from the command line removes nothing.
  if (m_listMainWindows.isEmpty())
  {
    QStringList held;
    for (const auto& lock : HeldAutosaveLocks())
      held << lock.first;
    for (const QString& file : held)
      ReleaseAutosave(file, !IsUnattended());
    DeclinedAutosaves().clear();
  }
  else if (m_nAutosaveSlot > 0)
    ReleaseAutosave(AutosaveFileName(m_nAutosaveSlot), !IsUnattended());
  if (!IsUnattended())
    RemoveStaleMasks();
}

// Scene files in real main windows: opening a scene from the command line, a drop or the Open
// dialog (one and two track files), the command line's work after a scene, the close question,
// replacing the track file under a scene, duplicating a window, the autosave and the recovery.

#include "BatchPrompt.h"
#include "CutWrite.h"
#include "KeptWork.h"
#include "MainWindow.h"
#include "MainWindowTestSupport.h"
#include "OverviewPanel.h"
#include "OverviewTreeWidget.h"
#include "PropertyPanel.h"
#include "ROI.h"
#include "SceneReader.h"
#include "SceneWriter.h"
#include "ScriptedPrompt.h"
#include "TempDir.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackFixtures.h"
#include "TrackGroup.h"
#include "TrackWindow.h"
#include "TreeWidgetItem.h"
#include "ViewerProcess.h"
#include "VolumeFixtures.h"
#include "VolumeReadBack.h"
#include "panels/PanelTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <array>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
FixtureTrack Line(float y)
{
  FixtureTrack t;
  t.points = {1.5f, y, 5.5f, 4.5f, y, 5.5f, 7.5f, y, 5.5f};
  return t;
}

// An entry of the window's menu bar, found by its text as a person finds it.
QAction* MenuEntry(MainWindow* w, const QString& text)
{
  for (QAction* top : w->menuBar()->actions())
    if (top->menu())
      for (QAction* a : top->menu()->actions())
        if (a->text() == text)
          return a;
  ADD_FAILURE() << "no menu entry " << text.toStdString();
  return nullptr;
}

void Trigger(MainWindow* w, const QString& text)
{
  if (QAction* a = MenuEntry(w, text))
    a->trigger();
}

QStringList GroupNames(MainWindow* w)
{
  QStringList names;
  for (TrackGroup* tg : w->GetTrackWindow()->GetTrackGroups())
    names << tg->GetName();
  return names;
}

class MainWindowScene : public MainWindowTest
{
protected:
  void SetUp() override
  {
    MainWindowTest::SetUp();
    // The autosave and working scenes live under the home folder: one of this test's own.
    m_oldHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(home.Path()));
    ASSERT_TRUE(QDir().mkpath(MainWindow::SceneFolder()));
    header = MakeTrackHeader(10, 10, 10, 1, 1, 1);
    first = WriteTracks("a.trk", header, {Line(2.5f), Line(6.5f)});
    second = WriteTracks("b.trk", header, {Line(4.5f)});
  }

  void TearDown() override
  {
    prompt.questionAnswer = QMessageBox::No;
    MainWindowTest::TearDown();
    MainWindow::SetAutosaveInterval(60000);
    qputenv("HOME", m_oldHome);
  }

  QString WriteTracks(const std::string& name, const TRACK_HEADER& h, const std::vector<FixtureTrack>& tracks)
  {
    EXPECT_TRUE(WriteTrackFile(dir.File(name), h, tracks));
    return Q(dir.File(name));
  }

  static bool WaitLoaded(MainWindow* w)
  {
    return QTest::qWaitFor([w] { return !w->IsLoading(); }, 30000);
  }

  // A window showing the files with the first group renamed "bundle" and a second group "near"
  // filtered by a sphere ROI.
  MainWindow* Prepared(const QStringList& files)
  {
    MainWindow* w = new MainWindow();
    w->LoadTrackFile(files[0]);
    EXPECT_TRUE(WaitLoaded(w));
    for (int i = 1; i < files.size(); ++i)
    {
      prompt.fileAnswers = QStringList{files[i]};
      w->FileAdd();
      EXPECT_TRUE(WaitLoaded(w));
    }
    TrackWindow* view = w->GetTrackWindow();
    view->GetTrackGroups().first()->SetName("bundle");
    ROI* roi = view->InitializeNewROI();
    roi->SetROIBall(4, 6, 5, 2);
    view->AddROI(roi, false);
    TrackGroup* tg = view->InitializeNewTrackGroup();
    tg->SetName("near");
    tg->AddFilter(std::make_unique<TrackFilterByROI>(roi));
    view->AddTrackGroup(tg);
    prompt.asked.clear();
    return w;
  }

  // A prepared window on the first file and another on the second, each with its autosave written.
  MainWindow* TwoAutosavedWindows()
  {
    MainWindow* one = Prepared({first});
    MainWindow* two = one->FileNewWindow();
    two->LoadTrackFile(second);
    EXPECT_TRUE(WaitLoaded(two));
    Autosave(one);
    Autosave(two);
    EXPECT_EQ(AutosaveNames(), "velumine_tmp_autosave.scene velumine_tmp_autosave_2.scene");
    return one;
  }

  // Writes the prepared state of the files as a scene and closes that window.
  QString PreparedScene(const std::string& name, const QStringList& files)
  {
    MainWindow* w = Prepared(files);
    const QString path = Q(dir.File(name));
    EXPECT_TRUE(w->SaveSceneFile(path, false));
    CloseAll();
    return path;
  }

  void CloseAll()
  {
    const QList<MainWindow*> windows = MainWindow::m_listMainWindows;
    for (MainWindow* w : windows)
      w->close();
    ASSERT_TRUE(QTest::qWaitFor([] { return MainWindow::m_listMainWindows.isEmpty(); }, 10000));
    prompt.asked.clear();
  }

  static void ExpectPreparedScene(MainWindow* w, const QStringList& files)
  {
    ASSERT_NE(w->GetDocument(), nullptr);
    EXPECT_EQ(w->GetDocument()->m_listTrackFiles, files);
    EXPECT_EQ(GroupNames(w), (QStringList{"bundle", "near"}));
    EXPECT_EQ(w->GetTrackWindow()->GetROIs().size(), 1);
  }

  // Everything queued to the window's widgets so far has been delivered: a call posted now runs after it.
  static bool Drain(MainWindow* w)
  {
    bool done = false;
    QMetaObject::invokeMethod(
        w, [&done] { done = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&done] { return done; }, 10000);
  }

  static QStringList WorkingScenes()
  {
    return QDir(MainWindow::SceneFolder()).entryList(QStringList{"velumine_tmp_*"}, QDir::Files);
  }

  // The autosave files, without the temporary file of a write under way (another viewer may be writing).
  static QStringList Autosaves()
  {
    return QDir(MainWindow::SceneFolder())
        .entryList({"velumine_tmp_autosave*.scene"}, QDir::Files, QDir::Name);
  }

  // The same, readable in a failure message.
  static std::string AutosaveNames() { return Autosaves().join(' ').toStdString(); }

  // The autosaves that name the track file.
  static QStringList AutosavesNaming(const QString& trackFile)
  {
    QStringList found;
    for (const QString& name : Autosaves())
      if (QString::fromStdString(ReadWholeFile((MainWindow::SceneFolder() + "/" + name).toStdString()))
              .contains(QFileInfo(trackFile).fileName()))
        found << name;
    return found;
  }

  static ROI* FindROI(MainWindow* w, const QString& name)
  {
    for (ROI* roi : w->GetTrackWindow()->GetROIs())
      if (roi->GetName() == name)
        return roi;
    return nullptr;
  }

  // The autosave every 60 s, without waiting for the clock.
  static void Autosave(MainWindow* w)
  {
    ASSERT_TRUE(QMetaObject::invokeMethod(w, "SaveTempScene", Qt::DirectConnection));
  }

  // A hand-drawn ROI with strokes not yet saved to a file of its own.
  static ROI* Draw(MainWindow* w, const QString& name, const std::vector<std::array<int, 3>>& voxels)
  {
    TrackWindow* view = w->GetTrackWindow();
    ROI* roi = view->InitializeNewROI();
    roi->SetType(ROITypeHandDraw, false);
    roi->SetName(name);
    for (const auto& v : voxels)
      roi->AddVoxel(v.data());
    roi->m_bModified = true;
    view->AddROI(roi, false);
    return roi;
  }

  QString MaskFolder() const { return Q(home.Path()) + "/.velumine/unsaved_rois"; }

  // The hand-drawn ROIs that the scene brings back in a window of its own, as "name voxels"; what the
  // opening said goes to the failure message.
  QStringList DrawingsOpened(const QString& scene)
  {
    QPointer<MainWindow> opened = new MainWindow();
    const int said = prompt.Of("information").size();
    prompt.fileAnswers = QStringList{scene};
    Trigger(opened, "&Open Track or Scene...");
    QStringList drawings;
    if (WaitLoaded(opened) && opened->GetDocument())
      for (ROI* roi : opened->GetTrackWindow()->GetROIs())
        if (roi->GetType() == ROITypeHandDraw)
          drawings << QString("%1 %2").arg(roi->GetName()).arg(roi->m_nVoxelCount);
    for (const auto& record : prompt.Of("information").mid(said))
      ADD_FAILURE() << "opening " << qPrintable(scene) << " said: " << qPrintable(record.text);
    const QMessageBox::StandardButton answer = prompt.questionAnswer;
    prompt.questionAnswer = QMessageBox::No;
    if (opened)
      opened->close();
    prompt.questionAnswer = answer;
    return drawings;
  }

  // The autosave of a window that is the only one to write one.
  static QString OnlyAutosave(MainWindow* w)
  {
    Autosave(w);
    const QStringList names = Autosaves();
    EXPECT_EQ(names.size(), 1) << AutosaveNames();
    return names.isEmpty() ? QString() : MainWindow::SceneFolder() + "/" + names.first();
  }

  // The unsaved masks that process wrote for a ROI of that id (any id when negative).
  QStringList Masks(qint64 pid, int roiId = -1) const
  {
    const QString id = roiId < 0 ? QString("*") : QString::number(roiId);
    return QDir(MaskFolder()).entryList({QString("roi_%1_*_%2.nii").arg(pid).arg(id)}, QDir::Files);
  }

  // The id of a process that has ended.
  static qint64 EndedProcessId()
  {
    QProcess process;
    process.start("true", QStringList());
    if (!process.waitForStarted())
      return 0;
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
  }

  // What a session killed now would leave: its autosaves as they are, and its unsaved masks under the
  // id of its process, which no longer runs. The windows here go the normal way, which must remove
  // every autosave; the killed session's files are then put in place.
  void Crash(qint64 killed)
  {
    const QString self = QString("roi_%1_").arg(QCoreApplication::applicationPid());
    const QString theirs = QString("roi_%1_").arg(killed);
    QMap<QString, QByteArray> autosaves;
    for (const QString& name : Autosaves())
    {
      QFile file(MainWindow::SceneFolder() + "/" + name);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      autosaves[file.fileName()] = file.readAll().replace(self.toUtf8(), theirs.toUtf8());
    }
    CloseAll();
    EXPECT_EQ(AutosaveNames(), "") << "a normal end removes every autosave";
    // This process keeps its own masks until it exits.
    for (const QString& mask : Masks(QCoreApplication::applicationPid()))
      ASSERT_TRUE(
          QFile::copy(MaskFolder() + "/" + mask, MaskFolder() + "/" + QString(mask).replace(self, theirs)));
    for (auto it = autosaves.cbegin(); it != autosaves.cend(); ++it)
      ASSERT_TRUE(WriteWholeFile(it.key().toStdString(), it.value().toStdString()));
  }

  TempDir home;
  TempDir dir;
  TRACK_HEADER header;
  QString first, second;
  ScriptedPrompt prompt;

private:
  QByteArray m_oldHome;
};

TEST_F(MainWindowScene, SceneOpensFromArgumentDropAndOpenDialogWithOneOrTwoTrackFiles)
{
  const QString single = PreparedScene("single.scene", {first});
  const QString both = PreparedScene("both.scene", {first, second});
  enum Route
  {
    Argument,
    Drop,
    OpenDialog
  };
  struct Case
  {
    const char* name;
    Route route;
    QString scene;
    QStringList files;
  };
  const Case cases[] = {
      {"argument, one file", Argument, single, {first}},
      {"argument, two files", Argument, both, {first, second}},
      {"drop, one file", Drop, single, {first}},
      {"drop, two files", Drop, both, {first, second}},
      {"open dialog, one file", OpenDialog, single, {first}},
      {"open dialog, two files", OpenDialog, both, {first, second}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    MainWindow* w = new MainWindow();
    if (c.route == Argument)
      w->LoadNewFile(c.scene, QVariantMap());
    else if (c.route == Drop)
    {
      QMimeData mime;
      mime.setUrls({QUrl::fromLocalFile(c.scene)});
      QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      enter.setAccepted(false);
      QCoreApplication::sendEvent(w, &enter);
      EXPECT_TRUE(enter.isAccepted());
      QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(w, &drop);
    }
    else
    {
      prompt.fileAnswers = QStringList{c.scene};
      w->FileOpen();
    }
    ASSERT_TRUE(WaitLoaded(w));
    ExpectPreparedScene(w, c.files);
    EXPECT_TRUE(prompt.Of("information").isEmpty()) << prompt.Of("information").first().text.toStdString();
    // Opening a scene in a window with data opens it in a new window.
    w->LoadSceneFile(c.scene, false);
    ASSERT_EQ(MainWindow::m_listMainWindows.size(), 2);
    MainWindow* other = MainWindow::m_listMainWindows.last();
    ASSERT_TRUE(WaitLoaded(other));
    ExpectPreparedScene(other, c.files);
    CloseAll();
  }
}

TEST_F(MainWindowScene, ReplaceSceneAppliesTheSceneToTheDataShown)
{
  const QString single = PreparedScene("single.scene", {first});
  MainWindow* w = new MainWindow();
  w->LoadTrackFile(first);
  ASSERT_TRUE(WaitLoaded(w));
  EXPECT_EQ(GroupNames(w), QStringList{"Track 1"});
  prompt.fileAnswers = QStringList{single};
  w->FileReplaceScene();
  EXPECT_EQ(MainWindow::m_listMainWindows.size(), 1);
  ExpectPreparedScene(w, {first});
  ASSERT_EQ(prompt.Of("open").size(), 1);
  EXPECT_EQ(prompt.Of("open")[0].title, "Open Scene");
  EXPECT_EQ(prompt.Of("open")[0].text, "Scene Files (*.scene);;All Files (*)");
  EXPECT_TRUE(prompt.Of("information").isEmpty());
}

// "Replace Scene..." with a scene that cannot load, on the window's own grid or on another, keeps the
// window's work: the same groups, ROIs, segmentation and image, on the same grid. A whole scene on
// another grid still replaces them.
TEST_F(MainWindowScene, ReplacingWithASceneThatCannotLoadKeepsTheWindowsWork)
{
  MainWindow* w = Prepared({first});
  TrackWindow* view = w->GetTrackWindow();
  ASSERT_TRUE(KeptWork::AddSegmentationAndImage(w, dir.Path()));
  const QString written = Q(dir.File("work.scene"));
  ASSERT_TRUE(w->SaveSceneFile(written, false));
  const QString text = QString::fromStdString(ReadWholeFile(written.toStdString()));
  ASSERT_TRUE(text.contains("labels.nii"));
  ASSERT_TRUE(text.contains("<VoxelSize x=\"1\""));

  struct Case
  {
    const char* name;
    bool otherGrid;        // the scene's voxel size is 1.5 instead of 1
    bool segmentationGone; // the scene names a label volume that is not there
    bool loads;
  };
  const Case cases[] = {
      {"own grid, the segmentation gone", false, true, false},
      {"another grid, the segmentation gone", true, true, false},
      {"another grid, whole", true, false, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    QString scene = text;
    if (c.otherGrid)
      scene.replace("<VoxelSize x=\"1\"", "<VoxelSize x=\"1.5\"");
    if (c.segmentationGone)
      scene.replace("labels.nii", "gone.nii");
    const QString path = Q(dir.File("replacing.scene"));
    ASSERT_TRUE(WriteWholeFile(path.toStdString(), scene.toStdString()));
    const KeptWork kept(w);

    prompt.asked.clear();
    prompt.fileAnswers = QStringList{path};
    Trigger(w, "Replace Scene...");
    ASSERT_TRUE(QTest::qWaitFor([view] { return !view->IsTrackBeingBuilt(); }, 30000));

    QStringList boxes;
    for (const auto& box : prompt.Of("information"))
      boxes << box.title + ": " + box.text;
    QStringList expected;
    if (c.otherGrid)
      expected << "Note: Dimensions do not match. Track data will be remapped to fit the scene.";
    if (!c.loads)
      expected << "Error: Scene can not be fully restored.";
    EXPECT_EQ(boxes, expected);
    EXPECT_EQ(GroupNames(w), (QStringList{"bundle", "near"}));
    if (!c.loads)
      kept.ExpectKept();
    else
      kept.ExpectReplaced(1.5f);
  }
}

// "Replace Scene..." takes the scene's track files among the window's own: the same files listed in
// another order select the same tracks, and a scene over a file the window does not hold is an error
// that leaves the window's groups alone.
TEST_F(MainWindowScene, ReplacedSceneTakesItsTrackFilesAmongTheWindowsOwn)
{
  // "bundle" of this scene takes the tracks of its first file only: b.trk, one track.
  MainWindow* source = Prepared({second, first});
  source->GetTrackWindow()->GetTrackGroups().first()->SetFileIDs({0});
  const QString reordered = Q(dir.File("reordered.scene"));
  ASSERT_TRUE(source->SaveSceneFile(reordered, false));
  CloseAll();
  const QString both = PreparedScene("both.scene", {first, second});

  struct Case
  {
    const char* name;
    QStringList files; // the window's
    QString scene;
    bool loads;
  };
  const Case cases[] = {
      {"the same files in another order", {first, second}, reordered, true},
      {"a file the window does not hold", {first}, both, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    MainWindow* w = Prepared(c.files);
    TrackWindow* view = w->GetTrackWindow();
    QList<QPointer<TrackGroup>> before;
    for (TrackGroup* tg : view->GetTrackGroups())
      before << tg;

    prompt.fileAnswers = QStringList{c.scene};
    Trigger(w, "Replace Scene...");
    ASSERT_TRUE(QTest::qWaitFor([view] { return !view->IsTrackBeingBuilt(); }, 30000));
    QStringList boxes;
    for (const auto& box : prompt.Of("information"))
      boxes << box.title + ": " + box.text;
    EXPECT_EQ(boxes, c.loads ? QStringList() : QStringList{"Error: Scene can not be fully restored."});
    ASSERT_EQ(GroupNames(w), (QStringList{"bundle", "near"}));
    if (c.loads)
    {
      TrackGroup* bundle = view->GetTrackGroups().first();
      EXPECT_EQ(bundle->GetFileIDs(), QList<int>{1});
      EXPECT_EQ(bundle->m_nNumberOfShownTracks, 1);
    }
    else
      for (const QPointer<TrackGroup>& tg : before)
        EXPECT_TRUE(tg && view->GetTrackGroups().contains(tg.data())) << "a group was replaced";
    CloseAll();
  }
}

TEST_F(MainWindowScene, NoAutosaveWhileTheTrackFilesOfASceneLoad)
{
  ASSERT_TRUE(WriteSyntheticTrackFile(dir.File("big.trk"), header, 40000, 60, 80));
  const QString both = PreparedScene("both.scene", {first, Q(dir.File("big.trk"))});
  const QString autosave = MainWindow::AutosaveFileName();
  QFile::remove(autosave);
  MainWindow::SetAutosaveInterval(5);
  MainWindow* w = new MainWindow();
  QTimer* timer = w->findChild<QTimer*>("autosaveTimer");
  ASSERT_NE(timer, nullptr);
  w->LoadNewFile(both, QVariantMap());
  QSignalSpy ticks(timer, &QTimer::timeout);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.count() >= 3 || !w->IsLoading(); }, 30000));
  if (w->IsLoading())
  {
    EXPECT_FALSE(QFileInfo::exists(autosave)) << "written while the scene was still to be applied";
  }
  ASSERT_TRUE(WaitLoaded(w));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(autosave).size() > 0; }, 10000));
  EXPECT_TRUE(QString::fromStdString(ReadWholeFile(autosave.toStdString())).contains("bundle"));
}

TEST_F(MainWindowScene, SceneWhoseTrackFilesAreGoneLeavesTheWindowEmpty)
{
  const QString scene = PreparedScene("both.scene", {first, second});
  QString text = QString::fromStdString(ReadWholeFile(scene.toStdString()));
  text.replace("a.trk", "gone.trk").replace("b.trk", "gone2.trk");
  QFile::remove(first);
  ASSERT_TRUE(WriteWholeFile(dir.File("empty.scene"), text.toStdString()));
  MainWindow* w = new MainWindow();
  w->LoadNewFile(Q(dir.File("empty.scene")), QVariantMap());
  ASSERT_TRUE(WaitLoaded(w));
  EXPECT_EQ(w->GetDocument(), nullptr);
  ASSERT_FALSE(prompt.Of("information").isEmpty());
  EXPECT_EQ(prompt.Of("information").last().title, "Error");
}

TEST_F(MainWindowScene, CommandLineSaveRunsOnceAfterTheSceneOfTwoFilesIsApplied)
{
  const QString both = PreparedScene("both.scene", {first, second});
  MainWindow* w = new MainWindow();
  const QString out = Q(dir.File("out.scene"));
  QVariantMap args;
  args["ScreenShotFile"] = QString();
  args["SaveSceneFile"] = out;
  w->LoadNewFile(both, args);
  ASSERT_TRUE(WaitLoaded(w));
  ExpectPreparedScene(w, {first, second});
  // Saved from the applied scene, not from the first file's default group.
  TrackWindow reading;
  SceneReader reader(&reading);
  ASSERT_TRUE(reader.ReadScene(out));
  EXPECT_EQ(reader.GetTrackFileNames(), (QStringList{first, second}));
  const QString text = QString::fromStdString(ReadWholeFile(out.toStdString()));
  EXPECT_TRUE(text.contains("bundle"));
  EXPECT_TRUE(text.contains("near"));
  EXPECT_FALSE(text.contains("Track 1"));
}

TEST_F(MainWindowScene, CloseQuestionKeepsTheWindowUnlessNoOrASuccessfulSave)
{
  struct Case
  {
    const char* name;
    QMessageBox::StandardButton answer;
    QString file; // the save dialog's answer
    bool closes;
  };
  const QString saved = Q(dir.File("kept")); // no suffix is added
  const Case cases[] = {
      {"no", QMessageBox::No, QString(), true},
      {"cancel", QMessageBox::Cancel, QString(), false},
      {"save, dialog cancelled", QMessageBox::Save, QString(), false},
      {"save fails", QMessageBox::Save, Q(dir.File("a.trk")) + "/x.scene", false},
      {"save", QMessageBox::Save, saved, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    MainWindow* w = Prepared({first});
    prompt.questionAnswer = c.answer;
    if (!c.file.isEmpty())
      prompt.fileAnswers = QStringList{c.file};
    w->close();
    const auto questions = prompt.Of("question");
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0].title, "Close Velumine");
    EXPECT_EQ(questions[0].text, "Do you want to save the current scene before closing?");
    if (c.closes)
    {
      ASSERT_TRUE(QTest::qWaitFor([] { return MainWindow::m_listMainWindows.isEmpty(); }, 10000));
    }
    else
    {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      ASSERT_EQ(MainWindow::m_listMainWindows.size(), 1);
      EXPECT_NE(w->GetDocument(), nullptr);
      EXPECT_EQ(GroupNames(w), (QStringList{"bundle", "near"}));
    }
    if (QString(c.name) == "save fails")
    {
      ASSERT_EQ(prompt.Of("information").size(), 1);
      EXPECT_EQ(prompt.Of("information")[0].title, "Write Error");
      EXPECT_EQ(prompt.Of("information")[0].text, "Can not write to file " + c.file);
    }
    prompt.questionAnswer = QMessageBox::No;
    CloseAll();
  }
  EXPECT_TRUE(QFileInfo(saved).isFile());
  EXPECT_FALSE(QFileInfo::exists(saved + ".scene"));

  // An empty window closes without a question.
  MainWindow* empty = new MainWindow();
  empty->close();
  EXPECT_TRUE(prompt.Of("question").isEmpty());
}

TEST_F(MainWindowScene, ReplacingTheTrackFileKeepsTheSceneAndRemapsOtherGrids)
{
  const QString wider = WriteTracks("wide.trk", MakeTrackHeader(20, 10, 10, 1, 1, 1), {Line(3.5f)});
  MainWindow* w = Prepared({first});
  prompt.fileAnswers = QStringList{wider};
  w->FileReplace();
  ASSERT_TRUE(WaitLoaded(w));
  ASSERT_NE(w->GetDocument(), nullptr);
  EXPECT_EQ(w->GetDocument()->m_listTrackFiles, QStringList{wider});
  EXPECT_EQ(GroupNames(w), (QStringList{"bundle", "near"}));
  // The scene's grid wins: the new data are remapped onto it after a note.
  EXPECT_EQ(w->GetDocument()->m_nDim[0], 10);
  const auto notes = prompt.Of("information");
  ASSERT_EQ(notes.size(), 1);
  EXPECT_EQ(notes[0].title, "Note");
  EXPECT_EQ(notes[0].text, "Dimensions do not match. Track data will be remapped to fit the scene.");
  EXPECT_TRUE(WorkingScenes().isEmpty()) << qPrintable(WorkingScenes().join(' '));

  // A track file that cannot be read changes nothing.
  prompt.asked.clear();
  prompt.fileAnswers = QStringList{Q(dir.File("missing.trk"))};
  w->FileReplace();
  ASSERT_EQ(prompt.Of("information").size(), 1);
  EXPECT_EQ(prompt.Of("information")[0].text, "Can not read track file " + Q(dir.File("missing.trk")));
  EXPECT_EQ(w->GetDocument()->m_listTrackFiles, QStringList{wider});
}

// "Replace Track..." under a scene that cannot be made again (its segmentation's file moved away since
// it was opened), on the window's own grid or on another, keeps the window's work: its track file, the
// same groups, ROIs, segmentation and image, on the same grid, with the error. Once the file is back
// the track file is replaced under the whole scene.
TEST_F(MainWindowScene, ReplacingTheTrackFileUnderASceneThatCannotComeBackKeepsTheWindowsWork)
{
  const QString wider = WriteTracks("wide.trk", MakeTrackHeader(20, 10, 10, 1, 1, 1), {Line(3.5f)});
  MainWindow* w = Prepared({first});
  TrackWindow* view = w->GetTrackWindow();
  ASSERT_TRUE(KeptWork::AddSegmentationAndImage(w, dir.Path()));
  Draw(w, "drawn", {{2, 2, 2}, {3, 3, 3}});
  ASSERT_TRUE(view->TrackNewFromBrief("name(brief);length(1,20,Voxel);"));
  const QStringList groups{"bundle", "near", "brief"};
  ASSERT_EQ(GroupNames(w), groups);
  const QString labels = Q(dir.File("labels.nii")), moved = Q(dir.File("moved.nii"));

  struct Case
  {
    const char* name;
    QString trackFile;
    bool segmentationMoved;
  };
  const Case cases[] = {
      {"own grid, the segmentation moved away", second, true},
      {"another grid, the segmentation moved away", wider, true},
      {"another grid, whole", wider, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    if (c.segmentationMoved != QFileInfo::exists(moved))
    {
      ASSERT_TRUE(c.segmentationMoved ? QFile::rename(labels, moved) : QFile::rename(moved, labels));
    }
    const KeptWork kept(w);

    prompt.asked.clear();
    prompt.fileAnswers = QStringList{c.trackFile};
    Trigger(w, "&Replace Track...");
    ASSERT_TRUE(WaitLoaded(w));
    ASSERT_TRUE(QTest::qWaitFor([view] { return !view->IsTrackBeingBuilt(); }, 30000));

    QStringList boxes;
    for (const auto& box : prompt.Of("information"))
      boxes << box.title + ": " + box.text;
    ASSERT_NE(w->GetDocument(), nullptr);
    EXPECT_EQ(GroupNames(w), groups);
    EXPECT_TRUE(WorkingScenes().isEmpty()) << qPrintable(WorkingScenes().join(' '));
    if (c.segmentationMoved)
    {
      EXPECT_EQ(boxes, QStringList{"Error: Scene can not be fully restored."});
      EXPECT_EQ(w->GetDocument()->m_listTrackFiles, QStringList{first});
      kept.ExpectKept();
    }
    else
    {
      EXPECT_EQ(boxes,
                QStringList{"Note: Dimensions do not match. Track data will be remapped to fit the scene."});
      EXPECT_EQ(w->GetDocument()->m_listTrackFiles, QStringList{c.trackFile});
      EXPECT_EQ(w->GetDocument()->m_nDim[0], 10) << "the scene's grid";
      EXPECT_EQ(view->GetROIs().size(), 2);
      EXPECT_EQ(view->GetSegmentations().size(), 1);
      EXPECT_EQ(w->GetDocument()->m_listImages.size(), 1);
    }
  }
}

// A track file whose header reads but whose records fail while loading, or a load the user cancels:
// the replace ends with the error or the cancel, and the window goes on showing its data set with all
// its work, still unsaved and autosaved.
TEST_F(MainWindowScene, ReplacingTheTrackFileWithOneThatFailsWhileLoadingKeepsTheWindowsWork)
{
  const std::string full = TrackFileBytes(header, {Line(3.5f), Line(4.5f), Line(5.5f)});
  std::string negative = full;
  PokeInt32(negative, 1000, -5); // the first record's point count
  const QString cut = Q(dir.File("cut.trk")), impossible = Q(dir.File("count.trk"));
  ASSERT_TRUE(WriteWholeFile(cut.toStdString(), full.substr(0, full.size() - 6)));
  ASSERT_TRUE(WriteWholeFile(impossible.toStdString(), negative));
  const QString big = Q(dir.File("big.trk"));
  ASSERT_TRUE(WriteSyntheticTrackFile(big.toStdString(), header, 40000, 60, 80));

  MainWindow* w = Prepared({first});
  TrackWindow* view = w->GetTrackWindow();
  ASSERT_TRUE(KeptWork::AddSegmentationAndImage(w, dir.Path()));
  const QPointer<ROI> drawn = Draw(w, "drawn", {{2, 2, 2}, {3, 3, 3}});
  ASSERT_TRUE(view->TrackNewFromBrief("name(brief);length(1,20,Voxel);"));
  const QStringList groups{"bundle", "near", "brief"};
  ASSERT_EQ(GroupNames(w), groups);
  Autosave(w);
  const QString autosave = MainWindow::AutosaveFileName();
  ASSERT_TRUE(QFileInfo::exists(autosave));
  const QStringList masks = Masks(QCoreApplication::applicationPid(), drawn->GetID());
  ASSERT_EQ(masks.size(), 1);

  struct Case
  {
    const char* name;
    QString trackFile;
    bool cancelled;
  };
  const Case cases[] = {
      {"records cut short", cut, false},
      {"an impossible point count", impossible, false},
      {"cancelled while loading", big, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const KeptWork kept(w);
    prompt.asked.clear();
    prompt.fileAnswers = QStringList{c.trackFile};
    Trigger(w, "&Replace Track...");
    if (c.cancelled)
    {
      ASSERT_TRUE(w->IsLoading());
      QProgressDialog* progress = w->findChild<QProgressDialog*>();
      ASSERT_NE(progress, nullptr);
      QPushButton* cancel = progress->findChild<QPushButton*>();
      ASSERT_NE(cancel, nullptr);
      cancel->click();
    }
    ASSERT_TRUE(WaitLoaded(w));

    QStringList boxes;
    for (const auto& box : prompt.Of("information"))
      boxes << box.title + ": " + box.text;
    if (c.cancelled)
    {
      EXPECT_TRUE(boxes.isEmpty()) << qPrintable(boxes.join('\n'));
      EXPECT_EQ(w->statusBar()->currentMessage(), "Loading data aborted by user");
    }
    else
    {
      EXPECT_EQ(boxes, QStringList{"Error: Can not read file " + c.trackFile + "."});
    }
    ASSERT_NE(w->GetDocument(), nullptr);
    EXPECT_EQ(w->GetDocument()->m_listTrackFiles, QStringList{first});
    kept.ExpectKept();
    EXPECT_EQ(GroupNames(w), groups);
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(drawn->m_nVoxelCount, 2);
    EXPECT_TRUE(drawn->m_bModified) << "the drawing is still to be saved";
    // Shown, and open to the commands on a data set.
    EXPECT_EQ(view->GetDocument(), w->GetDocument());
    if (QAction* save = MenuEntry(w, "Save S&cene As..."))
    {
      EXPECT_TRUE(save->isEnabled());
    }
    QStringList working = WorkingScenes();
    working.removeAll(QFileInfo(autosave).fileName());
    EXPECT_TRUE(working.isEmpty()) << qPrintable(working.join(' '));
    EXPECT_TRUE(QFileInfo::exists(autosave));
  }

  // Still unsaved: closing asks, and a cancelled close keeps the window with its autosave and drawing.
  prompt.asked.clear();
  prompt.questionAnswer = QMessageBox::Cancel;
  w->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const auto questions = prompt.Of("question");
  ASSERT_EQ(questions.size(), 1);
  EXPECT_EQ(questions[0].title, "Close Velumine");
  ASSERT_EQ(MainWindow::m_listMainWindows.size(), 1);
  EXPECT_TRUE(QFileInfo::exists(autosave));
  EXPECT_EQ(Masks(QCoreApplication::applicationPid(), drawn->GetID()), masks);
}

TEST_F(MainWindowScene, FailedWorkingSceneStopsReplaceAndDuplicate)
{
  MainWindow* w = Prepared({first});
  // A file where the scene folder should be: nothing can be written there.
  ASSERT_TRUE(QDir(MainWindow::SceneFolder()).removeRecursively());
  ASSERT_TRUE(WriteWholeFile(MainWindow::SceneFolder().toStdString(), "x"));

  prompt.fileAnswers = QStringList{second};
  w->FileReplace();
  EXPECT_FALSE(w->IsLoading());
  w->WindowDuplicate();
  const auto boxes = prompt.Of("information");
  ASSERT_EQ(boxes.size(), 2);
  for (const auto& box : boxes)
    EXPECT_EQ(box.title, "Write Error");
  EXPECT_EQ(MainWindow::m_listMainWindows.size(), 1);
  ASSERT_NE(w->GetDocument(), nullptr);
  EXPECT_EQ(w->GetDocument()->m_listTrackFiles, QStringList{first});
  EXPECT_EQ(GroupNames(w), (QStringList{"bundle", "near"}));
  QFile::remove(MainWindow::SceneFolder());
}

TEST_F(MainWindowScene, DuplicateOpensTheSameSceneInANewWindow)
{
  MainWindow* empty = new MainWindow();
  empty->WindowDuplicate();
  ASSERT_EQ(MainWindow::m_listMainWindows.size(), 2);
  EXPECT_EQ(MainWindow::m_listMainWindows.last()->GetDocument(), nullptr);
  CloseAll();

  MainWindow* w = Prepared({first, second});
  w->WindowDuplicate();
  ASSERT_EQ(MainWindow::m_listMainWindows.size(), 2);
  MainWindow* copy = MainWindow::m_listMainWindows.last();
  ASSERT_TRUE(WaitLoaded(copy));
  ExpectPreparedScene(copy, {first, second});
  ExpectPreparedScene(w, {first, second});
  EXPECT_TRUE(prompt.Of("information").isEmpty());
  EXPECT_TRUE(WorkingScenes().isEmpty()) << qPrintable(WorkingScenes().join(' '));
}

TEST_F(MainWindowScene, AutosaveIsRecoveredAfterACrashAndRemovedByANormalEnd)
{
  MainWindow::SetAutosaveInterval(50);
  MainWindow* w = Prepared({first});
  const QString autosave = MainWindow::AutosaveFileName();
  // A tick may have come before the groups were made: wait for one after.
  QFile::remove(autosave);
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(autosave).size() > 0; }, 10000));
  // What a crash would leave: the file as it is now.
  QFile::remove(autosave + ".kept");
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::copy(autosave, autosave + ".kept"); }, 10000));
  CloseAll();
  EXPECT_FALSE(QFileInfo::exists(autosave)) << "the last window's normal end removes it";
  (void)w;

  ASSERT_TRUE(QFile::rename(autosave + ".kept", autosave));
  prompt.questionAnswer = QMessageBox::Yes;
  MainWindow* restored = new MainWindow();
  const auto questions = prompt.Of("question");
  ASSERT_EQ(questions.size(), 1);
  EXPECT_EQ(questions[0].title, "Recover Scene");
  EXPECT_EQ(questions[0].text,
            "Velumine was not closed properly last time. Do you want to restore the scene from last time?");
  ASSERT_TRUE(WaitLoaded(restored));
  ExpectPreparedScene(restored, {first});

  // Only the first window offers it.
  prompt.asked.clear();
  MainWindow* second = new MainWindow();
  EXPECT_TRUE(prompt.Of("question").isEmpty());
  (void)second;
}

// However a scene comes in (opened, recovered, or put back under a replaced track file), the overview
// tree highlights the group the view made current, the scene's first, not the last one it added: an
// edit on the Track page then lands on the highlighted group.
TEST_F(MainWindowScene, TheOverviewHighlightsTheCurrentGroupOfAnAppliedScene)
{
  const QString scene = PreparedScene("prepared.scene", {first});
  enum Route
  {
    OpenDialog,
    Recovery,
    ReplaceTrack
  };
  struct Case
  {
    const char* name;
    Route route;
  };
  const Case cases[] = {
      {"File > Open Track or Scene...", OpenDialog},
      {"recovery", Recovery},
      {"File > Replace Track...", ReplaceTrack},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    MainWindow* w = nullptr;
    if (c.route == OpenDialog)
    {
      w = new MainWindow();
      prompt.fileAnswers = QStringList{scene};
      Trigger(w, "&Open Track or Scene...");
    }
    else if (c.route == Recovery)
    {
      // What a crash would leave: the autosave of a prepared window, kept past the window's normal end.
      const QString kept = MainWindow::AutosaveFileName() + ".kept";
      QFile::remove(kept);
      ASSERT_TRUE(SceneWriter(Prepared({first})->GetTrackWindow()).WriteWholeScene(kept, false));
      CloseAll();
      ASSERT_TRUE(QFile::rename(kept, MainWindow::AutosaveFileName()));
      prompt.questionAnswer = QMessageBox::Yes;
      w = new MainWindow();
      ASSERT_EQ(prompt.Of("question").size(), 1);
      prompt.questionAnswer = QMessageBox::No;
    }
    else
    {
      w = Prepared({first});
      prompt.fileAnswers = QStringList{second};
      Trigger(w, "&Replace Track...");
    }
    ASSERT_TRUE(WaitLoaded(w));
    ASSERT_EQ(GroupNames(w), (QStringList{"bundle", "near"}));
    ASSERT_TRUE(Drain(w));

    TrackWindow* view = w->GetTrackWindow();
    TrackGroup* current = view->GetCurrentTrackGroup();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->GetName(), "bundle");
    OverviewTreeWidget* tree = w->GetOverviewPanel()->GetOverviewTree();
    const QList<QTreeWidgetItem*> highlighted = tree->selectedItems();
    ASSERT_EQ(highlighted.size(), 1);
    EXPECT_EQ(highlighted[0]->text(0).toStdString(), "bundle");
    EXPECT_EQ(tree->currentItem(), highlighted[0]);
    TrackGroup* shown = nullptr;
    for (TrackGroup* tg : view->GetTrackGroups())
      if (highlighted[0]->data(0, TreeItemRoleUserData).toULongLong() == reinterpret_cast<quintptr>(tg))
        shown = tg;
    ASSERT_NE(shown, nullptr) << "the highlighted row is no group's";

    TreeWidgetItem* colour = RowAt(w->GetPropertyPanel()->GetTrackPage(), "Color Code/Color");
    ASSERT_NE(colour, nullptr);
    emit colour->colorChanged(QColor(0, 0, 255));
    int rgb[3] = {0, 0, 0};
    shown->GetSolidColor(rgb);
    EXPECT_EQ(QColor(rgb[0], rgb[1], rgb[2]), QColor(0, 0, 255)) << "the colour went to another group";
    CloseAll();
  }
}

TEST_F(MainWindowScene, EveryWindowComesBackAfterACrashWithItsDrawingsAndAStaleMaskGoesWhenUnnamed)
{
  // Two windows, each with work: renamed groups and hand-drawn strokes not yet saved.
  MainWindow* one = Prepared({first});
  const int drawnId = Draw(one, "drawn", {{2, 2, 2}, {3, 2, 2}})->GetID();
  prompt.fileAnswers = QStringList{second};
  Trigger(one, "&Open Track or Scene...");
  ASSERT_EQ(MainWindow::m_listMainWindows.size(), 2);
  MainWindow* two = MainWindow::m_listMainWindows.last();
  ASSERT_TRUE(WaitLoaded(two));
  two->GetTrackWindow()->GetTrackGroups().first()->SetName("other bundle");
  const int tracedId = Draw(two, "traced", {{5, 6, 5}})->GetID();
  Autosave(one);
  Autosave(two);
  Autosave(one);
  ASSERT_EQ(AutosaveNames(), "velumine_tmp_autosave.scene velumine_tmp_autosave_2.scene");

  const qint64 killed = EndedProcessId();
  ASSERT_GT(killed, 0);
  Crash(killed);
  ASSERT_EQ(Masks(killed, drawnId).size(), 1);
  ASSERT_EQ(Masks(killed, tracedId).size(), 1);

  // The restart asks once and brings back both windows with their work.
  prompt.questionAnswer = QMessageBox::Yes;
  MainWindow* restored = new MainWindow();
  ASSERT_EQ(prompt.Of("question").size(), 1);
  EXPECT_EQ(prompt.Of("question")[0].title, "Recover Scene");
  ASSERT_EQ(MainWindow::m_listMainWindows.size(), 2);
  MainWindow* other = MainWindow::m_listMainWindows.last();
  ASSERT_TRUE(WaitLoaded(restored));
  ASSERT_TRUE(WaitLoaded(other));
  ASSERT_NE(restored->GetDocument(), nullptr);
  EXPECT_EQ(restored->GetDocument()->m_listTrackFiles, QStringList{first});
  EXPECT_EQ(GroupNames(restored), (QStringList{"bundle", "near"}));
  ASSERT_NE(other->GetDocument(), nullptr);
  EXPECT_EQ(other->GetDocument()->m_listTrackFiles, QStringList{second});
  EXPECT_EQ(GroupNames(other), QStringList{"other bundle"});
  EXPECT_TRUE(prompt.Of("information").isEmpty());
  // The recent list never names an autosave.
  const QStringList recent = QSettings().value("RecentFile/RecentFileList").toStringList();
  EXPECT_TRUE(recent.filter("velumine_tmp").isEmpty()) << qPrintable(recent.join(' '));
  struct Drawing
  {
    MainWindow* window;
    const char* name;
    std::vector<std::array<int, 3>> voxels;
  };
  const Drawing drawings[] = {{restored, "drawn", {{2, 2, 2}, {3, 2, 2}}}, {other, "traced", {{5, 6, 5}}}};
  for (const Drawing& d : drawings)
  {
    SCOPED_TRACE(d.name);
    ROI* roi = nullptr;
    for (ROI* candidate : d.window->GetTrackWindow()->GetROIs())
      if (candidate->GetName() == d.name)
        roi = candidate;
    ASSERT_NE(roi, nullptr);
    EXPECT_EQ(roi->GetType(), ROITypeHandDraw);
    EXPECT_TRUE(roi->m_bModified) << "still to be saved";
    EXPECT_TRUE(roi->GetFileName().isEmpty());
    EXPECT_EQ(roi->m_nVoxelCount, int(d.voxels.size()));
    for (const auto& v : d.voxels)
      EXPECT_TRUE(roi->IsVoxelIn(v.data()));
  }

  // The killed session's masks stay while an autosave names them: each window's goes once that
  // window has written its own.
  EXPECT_EQ(Masks(killed).size(), 2);
  Autosave(restored);
  EXPECT_TRUE(Masks(killed, drawnId).isEmpty());
  EXPECT_EQ(Masks(killed, tracedId).size(), 1) << "the other window's autosave still names it";
  Autosave(other);
  EXPECT_TRUE(Masks(killed).isEmpty());
  EXPECT_EQ(AutosaveNames(), "velumine_tmp_autosave.scene velumine_tmp_autosave_2.scene");

  prompt.questionAnswer = QMessageBox::No; // not saved
  CloseAll();
  EXPECT_EQ(AutosaveNames(), "");
}

TEST_F(MainWindowScene, AWindowClosedBeforeACrashStaysClosedAndTheOtherWritesOnWhereItWas)
{
  MainWindow* one = TwoAutosavedWindows();
  prompt.questionAnswer = QMessageBox::No; // not saved
  QPointer<MainWindow> closed(one);
  one->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed.isNull(); }, 10000));
  EXPECT_EQ(AutosaveNames(), "velumine_tmp_autosave_2.scene");

  Crash(EndedProcessId());
  prompt.questionAnswer = QMessageBox::Yes;
  MainWindow* restored = new MainWindow();
  ASSERT_TRUE(WaitLoaded(restored));
  ASSERT_EQ(MainWindow::m_listMainWindows.size(), 1);
  ASSERT_NE(restored->GetDocument(), nullptr);
  EXPECT_EQ(restored->GetDocument()->m_listTrackFiles, QStringList{second});

  // It writes on into the file it came from, and a window opened since takes the free one: a second
  // crash would bring back each window once.
  Autosave(restored);
  EXPECT_EQ(AutosaveNames(), "velumine_tmp_autosave_2.scene");
  MainWindow* three = restored->FileNewWindow();
  three->LoadTrackFile(first);
  ASSERT_TRUE(WaitLoaded(three));
  Autosave(three);
  EXPECT_EQ(AutosaveNames(), "velumine_tmp_autosave.scene velumine_tmp_autosave_2.scene");
}

TEST_F(MainWindowScene, RunsFromTheCommandLineNeitherOfferRecoveryNorAutosaveNorRemoveTheFile)
{
  const QString autosave = MainWindow::AutosaveFileName();
  ASSERT_TRUE(WriteWholeFile(autosave.toStdString(), "left by a crash"));
  MainWindow::SetAutosaveInterval(20);

  // A capture run's process has its batch prompt: no question.
  char buffer[4096] = {};
  FILE* stream = fmemopen(buffer, sizeof(buffer) - 1, "w");
  ASSERT_NE(stream, nullptr);
  {
    BatchPrompt batch(stream);
    Prompt* previous = Prompt::Install(&batch);
    new MainWindow();
    CloseAll();
    Prompt::Install(previous);
  }
  std::fclose(stream);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(ReadWholeFile(autosave.toStdString()), "left by a crash");
  prompt.asked.clear();

  // A window given command-line work: its ticks write nothing, and its end leaves the file.
  prompt.questionAnswer = QMessageBox::No;
  MainWindow* w = new MainWindow();
  QVariantMap args;
  args["SaveTrackGroupPath"] = Q(dir.Path());
  w->LoadNewFile(first, args);
  ASSERT_TRUE(WaitLoaded(w));
  QTimer* timer = w->findChild<QTimer*>("autosaveTimer");
  ASSERT_NE(timer, nullptr);
  QSignalSpy ticks(timer, &QTimer::timeout);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.count() >= 3; }, 10000));
  EXPECT_EQ(ReadWholeFile(autosave.toStdString()), "left by a crash");
  CloseAll();
  EXPECT_EQ(ReadWholeFile(autosave.toStdString()), "left by a crash");
}

TEST_F(MainWindowScene, SaveSceneAsAddsTheSuffixAndSaveSceneThenReusesTheName)
{
  MainWindow* w = Prepared({first});
  struct Case
  {
    QString answer;
    QString written;
  };
  const Case cases[] = {
      {Q(dir.File("plain")), Q(dir.File("plain.scene"))},
      {Q(dir.File("upper.SCENE")), Q(dir.File("upper.SCENE.scene"))},
      {Q(dir.File("kept.scene")), Q(dir.File("kept.scene"))},
  };
  for (const Case& c : cases)
  {
    prompt.fileAnswers = QStringList{c.answer};
    w->FileSaveSceneAs();
    EXPECT_TRUE(QFileInfo(c.written).isFile()) << qPrintable(c.written);
    EXPECT_EQ(w->GetSceneFileName(), c.written);
  }
  EXPECT_TRUE(w->windowTitle().endsWith("(kept.scene)")) << qPrintable(w->windowTitle());
  QFile::remove(Q(dir.File("kept.scene")));
  prompt.asked.clear();
  w->FileSaveScene();
  EXPECT_TRUE(prompt.Of("save").isEmpty());
  EXPECT_TRUE(QFileInfo(Q(dir.File("kept.scene"))).isFile());

  // An edited hand-drawn ROI: "Save Scene As" asks first, Cancel saves nothing; export does not ask.
  ROI* drawn = w->GetTrackWindow()->InitializeNewROI();
  drawn->SetType(ROITypeHandDraw, false);
  drawn->AddVoxel(2, 2, 2);
  drawn->m_bModified = true;
  w->GetTrackWindow()->AddROI(drawn, false);
  prompt.asked.clear();
  prompt.questionAnswer = QMessageBox::Cancel;
  prompt.fileAnswers = QStringList{Q(dir.File("never.scene"))};
  w->FileSaveSceneAs();
  ASSERT_EQ(prompt.Of("question").size(), 1);
  EXPECT_EQ(prompt.Of("question")[0].title, "ROI");
  EXPECT_FALSE(QFileInfo::exists(Q(dir.File("never.scene"))));
  prompt.asked.clear();
  prompt.fileAnswers = QStringList{Q(dir.File("export/all.scene"))};
  ASSERT_TRUE(QDir().mkpath(Q(dir.File("export"))));
  w->FileExportScene();
  EXPECT_TRUE(prompt.Of("question").isEmpty());
  EXPECT_TRUE(QFileInfo(Q(dir.File("export/all.scene"))).isFile());
  EXPECT_TRUE(QFileInfo(Q(dir.File("export/a.trk"))).isFile());
  prompt.questionAnswer = QMessageBox::No;
}
// The recent list names what the user opened: the track files behind a duplicated window and a
// replaced data set, never the scenes the program writes for itself and deletes.
TEST_F(MainWindowScene, DuplicateAndReplaceTrackRecordTheTrackFilesNotTheirWorkingScenes)
{
  MainWindow* w = Prepared({first});
  Trigger(w, "&Duplicate");
  ASSERT_EQ(MainWindow::m_listMainWindows.size(), 2);
  MainWindow* copy = MainWindow::m_listMainWindows.last();
  ASSERT_TRUE(WaitLoaded(copy));
  ExpectPreparedScene(copy, {first});

  prompt.fileAnswers = QStringList{second};
  Trigger(w, "&Replace Track...");
  ASSERT_TRUE(WaitLoaded(w));
  ExpectPreparedScene(w, {second});

  const QStringList recent = QSettings().value("RecentFile/RecentFileList").toStringList();
  EXPECT_EQ(recent.join('\n').toStdString(), (QStringList{second, first}).join('\n').toStdString());
  QStringList entries;
  for (QAction* top : w->menuBar()->actions())
    if (top->menu() && top->text() == "File")
      for (QAction* a : top->menu()->actions())
        if (a->isVisible() && a->data().isValid())
          entries << a->text();
  EXPECT_EQ(entries.join('\n').toStdString(),
            (QStringList{"&1 " + second, "&2 " + first}).join('\n').toStdString());

  // Each entry opens its file.
  prompt.asked.clear();
  Trigger(w, "&2 " + first);
  ASSERT_EQ(MainWindow::m_listMainWindows.size(), 3);
  MainWindow* reopened = MainWindow::m_listMainWindows.last();
  ASSERT_TRUE(WaitLoaded(reopened));
  ASSERT_NE(reopened->GetDocument(), nullptr);
  EXPECT_EQ(reopened->GetTrackFileName(), first);
  EXPECT_TRUE(prompt.Of("information").isEmpty()) << prompt.Of("information").first().text.toStdString();
}

// "&Close" asks whether to save only when the scene has changed since it was last saved or opened; a
// reopened scene is named in the title again.
TEST_F(MainWindowScene, CloseAsksOnlyAfterAChangeSinceTheSceneWasSavedOrOpened)
{
  const QString scene = Q(dir.File("kept.scene"));
  struct Case
  {
    const char* name;
    std::function<MainWindow*()> prepare;
    int questions;
  };
  auto saved = [&]
  {
    MainWindow* w = Prepared({first});
    prompt.fileAnswers = QStringList{scene};
    Trigger(w, "Save S&cene As...");
    EXPECT_TRUE(w->windowTitle().endsWith("(kept.scene)")) << qPrintable(w->windowTitle());
    return w;
  };
  auto reopened = [&]
  {
    MainWindow* w = new MainWindow();
    prompt.fileAnswers = QStringList{scene};
    Trigger(w, "&Open Track or Scene...");
    EXPECT_TRUE(WaitLoaded(w));
    EXPECT_TRUE(w->windowTitle().endsWith("(kept.scene)")) << qPrintable(w->windowTitle());
    EXPECT_EQ(w->GetSceneFileName().toStdString(), scene.toStdString());
    return w;
  };
  const Case cases[] = {
      {"a track file as it opened",
       [&]
       {
         MainWindow* w = new MainWindow();
         w->LoadTrackFile(first);
         EXPECT_TRUE(WaitLoaded(w));
         return w;
       },
       0},
      {"changed, never saved", [&] { return Prepared({first}); }, 1},
      {"saved", saved, 0},
      {"saved, then renamed",
       [&]
       {
         MainWindow* w = saved();
         w->GetTrackWindow()->GetTrackGroups().first()->SetName("renamed");
         return w;
       },
       1},
      {"saved, then a group added",
       [&]
       {
         MainWindow* w = saved();
         w->GetTrackWindow()->AddTrackGroup(w->GetTrackWindow()->InitializeNewTrackGroup());
         return w;
       },
       1},
      {"saved, then the track file replaced",
       [&]
       {
         MainWindow* w = saved();
         prompt.fileAnswers = QStringList{second};
         Trigger(w, "&Replace Track...");
         EXPECT_TRUE(WaitLoaded(w));
         return w;
       },
       1},
      {"a duplicate of a saved window",
       [&]
       {
         MainWindow* w = saved();
         Trigger(w, "&Duplicate");
         MainWindow* copy = MainWindow::m_listMainWindows.last();
         EXPECT_NE(copy, w);
         EXPECT_TRUE(WaitLoaded(copy));
         return copy;
       },
       1},
      {"exported with all files",
       [&]
       {
         MainWindow* w = Prepared({first});
         EXPECT_TRUE(QDir().mkpath(Q(dir.File("export"))));
         prompt.fileAnswers = QStringList{Q(dir.File("export/all.scene"))};
         Trigger(w, "Export Scene with All Files...");
         return w;
       },
       0},
      {"reopened", reopened, 0},
      {"reopened, then a group deleted",
       [&]
       {
         MainWindow* w = reopened();
         w->GetTrackWindow()->DeleteTrackGroup(w->GetTrackWindow()->GetTrackGroups().last());
         return w;
       },
       1},
      {"reopened by \"Replace Scene...\"",
       [&]
       {
         MainWindow* w = new MainWindow();
         w->LoadTrackFile(first);
         EXPECT_TRUE(WaitLoaded(w));
         prompt.fileAnswers = QStringList{scene};
         Trigger(w, "Replace Scene...");
         EXPECT_TRUE(w->windowTitle().endsWith("(kept.scene)")) << qPrintable(w->windowTitle());
         return w;
       },
       0},
      {"saved by \"Save Scene\" after reopening",
       [&]
       {
         MainWindow* w = reopened();
         w->GetTrackWindow()->GetTrackGroups().first()->SetName("renamed");
         Trigger(w, "Save Scene");
         EXPECT_TRUE(prompt.Of("save").isEmpty()) << "saved to the reopened file";
         EXPECT_TRUE(QString::fromStdString(ReadWholeFile(scene.toStdString())).contains("renamed"));
         return w;
       },
       0},
  };
  // The scene every reopening case reads.
  saved();
  CloseAll();
  ASSERT_TRUE(QFileInfo(scene).isFile());
  const QByteArray kept = QByteArray::fromStdString(ReadWholeFile(scene.toStdString()));
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteWholeFile(scene.toStdString(), kept.toStdString()));
    // A window with other windows beside it goes when it closes its data.
    QPointer<MainWindow> w = c.prepare();
    ASSERT_NE(w->GetDocument(), nullptr);
    prompt.asked.clear();
    prompt.questionAnswer = QMessageBox::No;
    QAction* close = MenuEntry(w, "&Close");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->shortcut(), QKeySequence("Ctrl+W"));
    close->trigger();
    const auto questions = prompt.Of("question");
    EXPECT_EQ(questions.size(), c.questions);
    for (const auto& q : questions)
      EXPECT_EQ(q.title, "Close Velumine");
    if (w)
    {
      EXPECT_EQ(w->GetDocument(), nullptr);
    }
    CloseAll();
  }
}

// Viewers of one user share the autosave folder. This test's process is one viewer, and two more run
// as the built program: each writes a file of its own, a normal end removes only its own, and the
// next start offers the work of a viewer that crashed, never that of one that still runs.
TEST_F(MainWindowScene, ViewersInOneHomeFolderEachKeepTheirOwnAutosave)
{
  ASSERT_TRUE(QFileInfo(ViewerProgram()).isExecutable()) << "build the velumine target first";
  const QString third = WriteTracks("c.trk", header, {Line(7.5f)});
  MainWindow* here = new MainWindow();
  here->LoadTrackFile(first);
  ASSERT_TRUE(WaitLoaded(here));
  Autosave(here);
  ASSERT_EQ(AutosaveNames(), "velumine_tmp_autosave.scene");

  struct Viewers
  {
    std::vector<std::unique_ptr<QProcess>> processes;
    ~Viewers()
    {
      for (auto& p : processes)
      {
        p->kill();
        p->waitForFinished();
      }
    }
  } viewers;
  QProcessEnvironment env = ViewerEnvironment(Q(home.Path()), "xcb");
  env.insert("VELUMINE_AUTOSAVE_MSEC", "100");
  for (const QString& file : {second, third})
  {
    viewers.processes.push_back(std::make_unique<QProcess>());
    viewers.processes.back()->setProcessEnvironment(env);
    viewers.processes.back()->start(ViewerProgram(), {"-new", file});
  }
  QProcess* crashing = viewers.processes[0].get();
  QProcess* running = viewers.processes[1].get();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return AutosavesNaming(second).size() == 1 && AutosavesNaming(third).size() == 1; }, 30000))
      << AutosaveNames();
  EXPECT_EQ(AutosavesNaming(first).join(' ').toStdString(), "velumine_tmp_autosave.scene")
      << "another viewer wrote over this one's autosave";
  EXPECT_EQ(Autosaves().size(), 3) << AutosaveNames();

  // One crashes; then this one ends normally.
  const QString crashed = AutosavesNaming(second).value(0);
  crashing->kill();
  ASSERT_TRUE(crashing->waitForFinished());
  prompt.questionAnswer = QMessageBox::No; // not saved
  CloseAll();
  EXPECT_TRUE(AutosavesNaming(first).isEmpty()) << AutosaveNames();
  EXPECT_EQ(AutosavesNaming(second).join(' ').toStdString(), crashed.toStdString())
      << "the crashed viewer's work went";

  // The next start offers only the crashed viewer's work, and writes on into its file.
  prompt.questionAnswer = QMessageBox::Yes;
  MainWindow* restored = new MainWindow();
  ASSERT_EQ(prompt.Of("question").size(), 1);
  ASSERT_TRUE(WaitLoaded(restored));
  EXPECT_EQ(MainWindow::m_listMainWindows.size(), 1) << "the work of a viewer that runs came here too";
  ASSERT_NE(restored->GetDocument(), nullptr);
  EXPECT_EQ(restored->GetDocument()->m_listTrackFiles.join(' ').toStdString(), second.toStdString());
  Autosave(restored);
  EXPECT_EQ(AutosavesNaming(second).join(' ').toStdString(), crashed.toStdString());
  EXPECT_EQ(AutosavesNaming(third).size(), 1);
  EXPECT_EQ(running->state(), QProcess::Running);
}

// A recovery that fails, or whose data set is closed while it loads, keeps the autosave and the
// unsaved drawings it names, and says where: neither the window's next autosave nor its normal end
// writes over or removes them, and once the moved file is back, the kept scene opens with the drawing.
TEST_F(MainWindowScene, ARecoveryThatFailsKeepsTheAutosaveAndItsDrawingsAndSaysWhere)
{
  struct Case
  {
    const char* name;
    std::string moved; // none: "&Close" while the scene's track file loads
    const char* telling;
  };
  const Case cases[] = {
      {"the segmentation moved", "labels.nii", "Error"},
      {"the track file moved", "a.trk", "Error"},
      {"closed while loading", "", "Recover Scene"},
  };
  const QString kept = MainWindow::SceneFolder() + "/velumine_tmp_unrecovered_1.scene";
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    MainWindow* w = Prepared({first});
    ASSERT_TRUE(KeptWork::AddSegmentationAndImage(w, dir.Path()));
    const int drawnId = Draw(w, "drawn", {{2, 2, 2}, {3, 2, 2}})->GetID();
    Autosave(w);
    const qint64 killed = EndedProcessId();
    ASSERT_GT(killed, 0);
    prompt.questionAnswer = QMessageBox::No; // not saved
    Crash(killed);
    ASSERT_EQ(Masks(killed, drawnId).size(), 1);
    const QString moved = c.moved.empty() ? QString() : Q(dir.File(c.moved));
    if (!moved.isEmpty())
    {
      ASSERT_TRUE(QFile::rename(moved, moved + ".away"));
    }

    prompt.questionAnswer = QMessageBox::Yes;
    MainWindow* restored = new MainWindow();
    ASSERT_EQ(prompt.Of("question").size(), 1);
    if (moved.isEmpty())
    {
      // Its result is delivered to the window's event loop, which has not run yet.
      ASSERT_TRUE(restored->IsLoading());
      Trigger(restored, "&Close");
    }
    ASSERT_TRUE(WaitLoaded(restored));
    QStringList telling;
    for (const auto& box : prompt.Of("information"))
      if (box.text.contains(kept))
        telling << box.title;
    EXPECT_EQ(telling.join(' ').toStdString(), c.telling) << "no message names the file that holds the work";
    const std::string keptText = ReadWholeFile(kept.toStdString());
    // The drawing it names, under a name that no later viewer writes.
    static const QRegularExpression maskPath("unsaved_rois/([^\"/]+\\.nii)");
    const QString keptMask = MaskFolder() + "/" + maskPath.match(Q(keptText)).captured(1);
    ASSERT_TRUE(QFileInfo(keptMask).isFile()) << keptText;
    EXPECT_FALSE(QFileInfo(keptMask).fileName().startsWith(QString("roi_%1_").arg(killed)));

    prompt.questionAnswer = QMessageBox::No; // not saved
    Autosave(restored);
    CloseAll();
    EXPECT_EQ(ReadWholeFile(kept.toStdString()), keptText);
    EXPECT_TRUE(QFileInfo(keptMask).isFile());

    if (!moved.isEmpty())
    {
      ASSERT_TRUE(QFile::rename(moved + ".away", moved));
    }
    MainWindow* reopened = new MainWindow();
    EXPECT_TRUE(prompt.Of("question").isEmpty());
    prompt.fileAnswers = QStringList{kept};
    Trigger(reopened, "&Open Track or Scene...");
    ASSERT_TRUE(WaitLoaded(reopened));
    EXPECT_TRUE(prompt.Of("information").isEmpty()) << prompt.Of("information").value(0).text.toStdString();
    EXPECT_EQ(GroupNames(reopened), (QStringList{"bundle", "near"}));
    ROI* drawn = FindROI(reopened, "drawn");
    ASSERT_NE(drawn, nullptr);
    EXPECT_TRUE(drawn->m_bModified) << "still to be saved";
    EXPECT_EQ(drawn->m_nVoxelCount, 2);
    CloseAll();

    // Once the user has removed the kept scene, the next start removes its drawing.
    ASSERT_TRUE(QFile::remove(kept));
    new MainWindow();
    EXPECT_FALSE(QFileInfo::exists(keptMask));
    CloseAll();
  }
}

// "No" to the recovery of a session with several windows: their autosaves stay until this run's next
// autosave or its normal end, and are all gone then; a later crash brings back only the work since.
TEST_F(MainWindowScene, DeclinedAutosavesOfEveryWindowGoAtTheNextAutosaveOrTheEnd)
{
  const QString third = WriteTracks("c.trk", header, {Line(7.5f)});
  struct Case
  {
    const char* name;
    bool autosaves; // or ends normally
  };
  const Case cases[] = {{"the next autosave", true}, {"the normal end", false}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    TwoAutosavedWindows();
    prompt.questionAnswer = QMessageBox::No;
    Crash(EndedProcessId());

    MainWindow* w = new MainWindow();
    ASSERT_EQ(prompt.Of("question").size(), 1);
    EXPECT_EQ(MainWindow::m_listMainWindows.size(), 1);
    EXPECT_EQ(AutosaveNames(), "velumine_tmp_autosave.scene velumine_tmp_autosave_2.scene")
        << "in place until then";
    prompt.fileAnswers = QStringList{third};
    Trigger(w, "&Open Track or Scene...");
    ASSERT_TRUE(WaitLoaded(w));
    if (c.autosaves)
    {
      Autosave(w);
      EXPECT_EQ(AutosavesNaming(third).join(' ').toStdString(), "velumine_tmp_autosave.scene");
      EXPECT_EQ(AutosaveNames(), "velumine_tmp_autosave.scene");
      Crash(EndedProcessId());
    }
    else
    {
      CloseAll();
      EXPECT_EQ(AutosaveNames(), "");
    }

    prompt.questionAnswer = QMessageBox::Yes;
    MainWindow* again = new MainWindow();
    EXPECT_EQ(prompt.Of("question").size(), c.autosaves ? 1 : 0);
    ASSERT_TRUE(WaitLoaded(again));
    EXPECT_EQ(MainWindow::m_listMainWindows.size(), 1) << "a declined window came back";
    for (MainWindow* shown : MainWindow::m_listMainWindows)
      if (shown->GetDocument())
      {
        EXPECT_EQ(shown->GetDocument()->m_listTrackFiles.join(' ').toStdString(), third.toStdString());
      }
    prompt.questionAnswer = QMessageBox::No;
    CloseAll();
  }
}

// "Export Scene with All Files..." copies every file the scene names into the scene's folder, each under
// a name of its own there (a name met again gets "_2" before its suffix, an Analyze pair is renamed as
// a pair), and the exported scene names those copies: moved elsewhere it opens with all of them, and
// opened where the originals still are it shows what was exported, not what they have become since.
TEST_F(MainWindowScene, AnExportHoldsEveryFileUnderANameOfItsOwnAndShowsWhatWasExported)
{
  // Track files, images and hand-drawn ROIs whose names meet again in other folders; the image values
  // tell the images apart.
  for (const char* sub : {"one", "two", "three", "four"})
    ASSERT_TRUE(QDir().mkpath(Q(dir.File(sub))));
  const QString secondTracks = WriteTracks("two/a.trk", header, {Line(4.5f)});
  VolumeFixtureSpec spec;
  spec.dims = {10, 10, 10};
  auto writeImage = [&](const std::string& base, VolumeForm form, double value)
  { return Q(WriteVolumeFixture(dir.File(base), form, spec, std::vector<double>(1000, value))); };
  const QStringList images = {
      writeImage("one/img", VolumeForm::Nii, 1), writeImage("two/img", VolumeForm::Nii, 2),
      writeImage("three/img", VolumeForm::HdrImg, 3), writeImage("four/img", VolumeForm::HdrImg, 4)};
  MainWindow* w = Prepared({first, secondTracks});
  TrackWindow* view = w->GetTrackWindow();
  for (const QString& image : images)
    ASSERT_TRUE(w->LoadImageFile(image)) << qPrintable(image);
  ROI* left = Draw(w, "left", {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}});
  ROI* right = Draw(w, "right", {{5, 5, 5}, {5, 6, 5}});
  prompt.fileAnswers = QStringList{Q(dir.File("one/roi.nii")), Q(dir.File("two/roi.nii"))};
  view->SaveROIAs(left);
  view->SaveROIAs(right);
  ASSERT_FALSE(view->HasUnsavedROI());
  // Unsaved: the export writes it into its folder as "img.nii" before it copies the images.
  Draw(w, "img", {{7, 7, 7}});

  ASSERT_TRUE(QDir().mkpath(Q(dir.File("export"))));
  prompt.fileAnswers = QStringList{Q(dir.File("export/all.scene"))};
  Trigger(w, "Export Scene with All Files...");
  EXPECT_EQ(QDir(Q(dir.File("export"))).entryList(QDir::Files, QDir::Name).join(' ').toStdString(),
            "a.trk a_2.trk all.scene img.hdr img.img img.nii img_2.hdr img_2.img img_2.nii img_3.nii roi.nii "
            "roi_2.nii");

  // Since the export the originals have changed: "left" has two more voxels, the first image other values.
  left->AddVoxel(1, 2, 1);
  left->AddVoxel(1, 3, 1);
  left->m_bModified = true;
  view->SaveROI(left);
  ASSERT_EQ(left->GetFileName(), Q(dir.File("one/roi.nii")));
  ASSERT_FALSE(writeImage("one/img", VolumeForm::Nii, 9).isEmpty());
  CloseAll();

  struct Case
  {
    const char* name;
    std::function<void()> before;
    const char* folder;
  };
  const Case cases[] = {
      {"opened where it was exported, the originals changed since", [] {}, "export"},
      {"moved elsewhere, the originals gone",
       [&]
       {
         ASSERT_TRUE(QDir().rename(Q(dir.File("export")), Q(dir.File("moved"))));
         for (const char* sub : {"one", "two", "three", "four"})
           ASSERT_TRUE(QDir(Q(dir.File(sub))).removeRecursively());
         ASSERT_TRUE(QFile::remove(first));
       },
       "moved"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    c.before();
    const QString folder = Q(dir.File(c.folder));
    MainWindow* opened = new MainWindow();
    prompt.fileAnswers = QStringList{folder + "/all.scene"};
    Trigger(opened, "&Open Track or Scene...");
    ASSERT_TRUE(WaitLoaded(opened));
    EXPECT_TRUE(prompt.Of("information").isEmpty()) << prompt.Of("information").first().text.toStdString();
    ASSERT_NE(opened->GetDocument(), nullptr);
    EXPECT_EQ(opened->GetDocument()->m_listTrackFiles.join(' ').toStdString(),
              (folder + "/a.trk " + folder + "/a_2.trk").toStdString());
    EXPECT_EQ(opened->GetDocument()->m_nNumberOfTracks, 3);
    QList<float> values;
    for (ImageData* image : opened->GetDocument()->m_listImages)
      values << image->GetScalarPointer()[0];
    EXPECT_EQ(values, (QList<float>{1, 2, 3, 4}));
    QStringList rois;
    for (ROI* roi : opened->GetTrackWindow()->GetROIs())
      if (roi->GetType() == ROITypeHandDraw)
        rois << QString("%1 %2 %3").arg(roi->GetName()).arg(roi->m_nVoxelCount).arg(roi->GetFileName());
    EXPECT_EQ(rois.join(", ").toStdString(),
              QString("left 3 %1/roi.nii, right 2 %1/roi_2.nii, img 1 %1/img.nii").arg(folder).toStdString());
    CloseAll();
  }
}

// The distinct data files an exported scene names ("path" of every reference), sorted.
QStringList NamedFiles(const QString& scene)
{
  const QString text = QString::fromStdString(ReadWholeFile(scene.toStdString()));
  static const QRegularExpression reference(R"re( path="([^"]+)")re");
  QStringList files;
  for (auto it = reference.globalMatch(text); it.hasNext();)
    files << it.next().captured(1);
  files.removeDuplicates();
  files.sort();
  return files;
}

// An export that cannot copy every file says which ones and is not taken for the current scene: the
// title and "Save Scene" stay with the scene saved before. What it did copy, its scene names there; what
// it could not, where it was. Nothing half-copied is left in the folder.
TEST_F(MainWindowScene, AnExportThatCannotCopyEveryFileSaysWhichAndIsNotTakenForTheCurrentScene)
{
  // A track file many times the size of the scene, and a small image.
  std::vector<FixtureTrack> many;
  for (int i = 0; i < 3000; ++i)
    many.push_back(Line(1.5f + float(i % 8)));
  const QString tracks = WriteTracks("big.trk", header, many);
  ASSERT_GT(QFileInfo(tracks).size(), 100000);
  VolumeFixtureSpec spec;
  spec.dims = {10, 10, 10};
  const QString image =
      Q(WriteVolumeFixture(dir.File("fa"), VolumeForm::Nii, spec, std::vector<double>(1000, 5)));
  ASSERT_LT(QFileInfo(image).size(), 20000);
  // Its data, of 8-byte values, beyond the limit its header and the scene keep within.
  VolumeFixtureSpec wide = spec;
  wide.datatype = DT_FLOAT64;
  const QString pair =
      Q(WriteVolumeFixture(dir.File("pair"), VolumeForm::HdrImg, wide, std::vector<double>(1000, 7)));
  ASSERT_GT(QFileInfo(dir.File("pair.img").c_str()).size(), 6000);

  MainWindow* w = Prepared({tracks});
  ASSERT_TRUE(w->LoadImageFile(image));
  const QString kept = Q(dir.File("kept.scene"));
  prompt.fileAnswers = QStringList{kept};
  Trigger(w, "Save S&cene As...");
  ASSERT_EQ(w->GetSceneFileName(), kept);

  struct Case
  {
    const char* name;
    std::function<void()> before;
    rlim_t limit; // 0: none
    QString missed;
    const char* folderHolds;
    QStringList named; // relative to the export's folder when not absolute
  };
  const Case cases[] = {
      {"the track file does not fit", [] {}, 60000, tracks, "all.scene fa.nii", {"fa.nii", tracks}},
      {"the image's file is gone since it was loaded",
       [&] { ASSERT_TRUE(QFile::remove(image)); },
       0,
       image,
       "all.scene big.trk",
       {"big.trk", image}},
      // Half a pair would open nowhere: the header that fits goes again with the data that does not.
      {"the data half of a header and image pair does not fit",
       [&] { ASSERT_TRUE(w->LoadImageFile(pair)); },
       6000,
       pair,
       "all.scene",
       {tracks, image, pair}},
  };
  int n = 0;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    c.before();
    const QString folder = Q(dir.File("export" + std::to_string(++n)));
    ASSERT_TRUE(QDir().mkpath(folder));
    prompt.asked.clear();
    prompt.fileAnswers = QStringList{folder + "/all.scene"};
    if (c.limit > 0)
    {
      const FileSizeLimit limit(c.limit);
      ASSERT_TRUE(limit.IsSet());
      Trigger(w, "Export Scene with All Files...");
    }
    else
      Trigger(w, "Export Scene with All Files...");

    const QList<ScriptedPrompt::Record> said = prompt.Of("information");
    ASSERT_EQ(said.size(), 1) << "the export says it is incomplete";
    EXPECT_EQ(said[0].title, "Write Error");
    EXPECT_TRUE(said[0].text.contains(c.missed)) << qPrintable(said[0].text);
    EXPECT_EQ(w->GetSceneFileName(), kept);
    EXPECT_TRUE(w->windowTitle().endsWith("(kept.scene)")) << qPrintable(w->windowTitle());

    std::string entries;
    for (const std::string& e : FolderEntries(folder.toStdString()))
      entries += (entries.empty() ? "" : " ") + e;
    EXPECT_EQ(entries, c.folderHolds);
    QStringList named;
    for (const QString& file : c.named)
      named << (QDir::isAbsolutePath(file) ? file : folder + "/" + file);
    named.sort();
    EXPECT_EQ(NamedFiles(folder + "/all.scene").join(' ').toStdString(), named.join(' ').toStdString());
  }
  prompt.asked.clear();
  Trigger(w, "Save Scene");
  EXPECT_TRUE(prompt.Of("save").isEmpty()) << "saved to the scene saved before";
}

// An export into a folder of the user's replaces nothing it did not write: a copy whose name is taken
// there (by a file, or a link that leads nowhere) gets a name of its own, and the scene names it. A
// file the window holds from that folder is the file itself and stays where it is.
TEST_F(MainWindowScene, AnExportKeepsTheFilesAlreadyInItsFolderAndNamesItsCopiesApart)
{
  const QString folder = Q(dir.File("export"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const OldFiles old(folder.toStdString(), {"a.trk", "img.nii"});
  ASSERT_TRUE(old.AreWritten());
  ASSERT_TRUE(QFile::link(folder + "/nowhere", folder + "/img_2.nii"));
  VolumeFixtureSpec spec;
  spec.dims = {10, 10, 10};
  const QString image =
      Q(WriteVolumeFixture(dir.File("img"), VolumeForm::Nii, spec, std::vector<double>(1000, 2)));
  const QString own =
      Q(WriteVolumeFixture(dir.File("export/own"), VolumeForm::Nii, spec, std::vector<double>(1000, 3)));
  const std::string ownBytes = ReadWholeFile(own.toStdString());

  MainWindow* w = Prepared({first});
  ASSERT_TRUE(w->LoadImageFile(image));
  ASSERT_TRUE(w->LoadImageFile(own));
  prompt.fileAnswers = QStringList{folder + "/all.scene"};
  Trigger(w, "Export Scene with All Files...");
  EXPECT_TRUE(prompt.Of("information").isEmpty()) << prompt.Of("information").first().text.toStdString();
  EXPECT_EQ("", old.Changes(true));
  EXPECT_EQ(QFileInfo(folder + "/img_2.nii").symLinkTarget(), folder + "/nowhere");
  EXPECT_EQ(ReadWholeFile(own.toStdString()), ownBytes);
  std::string entries;
  for (const std::string& e : FolderEntries(folder.toStdString()))
    entries += (entries.empty() ? "" : " ") + e;
  EXPECT_EQ(entries, "a.trk a_2.trk all.scene img.nii img_2.nii img_3.nii own.nii");
  // A complete export is the current scene.
  EXPECT_EQ(w->GetSceneFileName(), folder + "/all.scene");
  CloseAll();

  MainWindow* opened = new MainWindow();
  prompt.fileAnswers = QStringList{folder + "/all.scene"};
  Trigger(opened, "&Open Track or Scene...");
  ASSERT_TRUE(WaitLoaded(opened));
  EXPECT_TRUE(prompt.Of("information").isEmpty()) << prompt.Of("information").first().text.toStdString();
  ASSERT_NE(opened->GetDocument(), nullptr);
  EXPECT_EQ(opened->GetDocument()->m_listTrackFiles.join(' ').toStdString(),
            (folder + "/a_2.trk").toStdString());
  EXPECT_EQ(opened->GetDocument()->m_nNumberOfTracks, 2);
  QStringList images;
  for (ImageData* data : opened->GetDocument()->m_listImages)
    images << QString("%1 %2").arg(data->m_strFileName).arg(data->GetScalarPointer()[0]);
  EXPECT_EQ(images.join(", ").toStdString(),
            QString("%1/img_3.nii 2, %1/own.nii 3").arg(folder).toStdString());
  CloseAll();
}

// A drawing saved with its scene, then edited, on a disk with room for the scene but not for the mask:
// every road that saves the scene over its file fails as a whole and says so. The scene file stays as
// it was, the window stays unsaved with the drawing in it, and the autosave keeps the drawing.
TEST_F(MainWindowScene, ASceneSaveWhoseDrawingCannotBeWrittenFailsAndKeepsSceneAndDrawing)
{
  // The mask of a 40 x 40 x 40 grid takes 256 KB, the scene a few.
  const QString tracks = WriteTracks("large.trk", MakeTrackHeader(40, 40, 40, 1, 1, 1), {Line(2.5f)});
  // Each case in a folder of its own: a scene save never takes the drawing file left by another.
  QString scene, mask;
  struct Case
  {
    const char* name;
    std::function<void(MainWindow*)> save;
    int questions; // asked before the save fails
  };
  const Case cases[] = {
      {"Save Scene", [](MainWindow* w) { Trigger(w, "Save Scene"); }, 0},
      {"Save Scene As... over the same file",
       [&](MainWindow* w)
       {
         prompt.questionAnswer = QMessageBox::SaveAll;
         prompt.fileAnswers = QStringList{scene};
         Trigger(w, "Save S&cene As...");
       },
       1},
      {"Exit, saving",
       [&](MainWindow* w)
       {
         prompt.questionAnswer = QMessageBox::Save;
         prompt.fileAnswers = QStringList{scene};
         Trigger(w, "E&xit");
       },
       1},
  };
  int n = 0;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const QString folder = Q(dir.File("case " + std::to_string(++n)));
    ASSERT_TRUE(QDir().mkpath(folder));
    scene = folder + "/kept.scene";
    mask = folder + "/drawn.nii";
    QPointer<MainWindow> w = new MainWindow();
    // On screen, where File > Exit closes it.
    w->show();
    w->LoadTrackFile(tracks);
    ASSERT_TRUE(WaitLoaded(w));
    ROI* roi = Draw(w, "drawn", {{1, 1, 1}});
    const int roiId = roi->GetID();
    prompt.questionAnswer = QMessageBox::SaveAll;
    prompt.fileAnswers = QStringList{scene};
    Trigger(w, "Save S&cene As...");
    ASSERT_EQ(roi->GetFileName(), mask);
    ASSERT_FALSE(roi->m_bModified);
    const std::string keptScene = ReadWholeFile(scene.toStdString());
    const std::string keptMask = ReadWholeFile(mask.toStdString());
    ASSERT_FALSE(keptScene.empty());
    ASSERT_LT(keptScene.size(), 65536u);

    roi->AddVoxel(2, 1, 1);
    roi->m_bModified = true;
    prompt.asked.clear();
    {
      const FileSizeLimit limit(65536);
      ASSERT_TRUE(limit.IsSet());
      c.save(w);
    }
    ASSERT_FALSE(w.isNull());
    EXPECT_EQ(prompt.Of("question").size(), c.questions);
    QStringList said;
    for (const auto& record : prompt.Of("information"))
      said << record.title + ": " + record.text;
    EXPECT_EQ(
        said.join(" | ").toStdString(),
        ("Error: Can not save ROI to file. | Write Error: Can not write to file " + scene).toStdString());
    EXPECT_EQ(ReadWholeFile(scene.toStdString()), keptScene) << "the scene file as it was";
    EXPECT_EQ(ReadWholeFile(mask.toStdString()), keptMask);
    EXPECT_TRUE(w->windowTitle().endsWith("(kept.scene)")) << qPrintable(w->windowTitle());

    // The drawing as edited, still to be saved, in the window and in its autosave.
    roi = nullptr;
    for (ROI* candidate : w->GetTrackWindow()->GetROIs())
      if (candidate->GetID() == roiId)
        roi = candidate;
    ASSERT_NE(roi, nullptr);
    EXPECT_TRUE(roi->m_bModified);
    EXPECT_EQ(roi->m_nVoxelCount, 2);
    const int edited[3] = {2, 1, 1};
    EXPECT_TRUE(roi->IsVoxelIn(edited));
    EXPECT_EQ(DrawingsOpened(OnlyAutosave(w)), QStringList{"drawn 2"});

    // Unsaved: leaving asks, and Cancel keeps the window.
    prompt.asked.clear();
    prompt.questionAnswer = QMessageBox::Cancel;
    Trigger(w, "E&xit");
    ASSERT_EQ(prompt.Of("question").size(), 1);
    EXPECT_EQ(prompt.Of("question")[0].title, "Close Velumine");
    ASSERT_FALSE(w.isNull());
    EXPECT_NE(w->GetDocument(), nullptr);
    prompt.questionAnswer = QMessageBox::No;
    CloseAll();
  }
}

// A drawing saved as a file that was then moved away outside the viewer: only the window holds its mask
// now. Every road that writes a scene saves it as a new drawing (asking where a new one asks) and names
// the file written; the autosave keeps a copy of its own.
TEST_F(MainWindowScene, ADrawingWhoseFileWasMovedAwayIsSavedAsANewDrawing)
{
  struct Case
  {
    const char* name;
    const char* action;
    const char* folder; // where the scene goes
    bool savedBefore;   // the scene was saved there before the file went
    int questions;
  };
  const Case cases[] = {
      {"Save Scene As...", "Save S&cene As...", "saved as", false, 1},
      {"Save Scene", "Save Scene", "saved", true, 0},
      {"Export Scene with All Files...", "Export Scene with All Files...", "exported", false, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const QString folder = Q(dir.File(c.folder));
    const QString elsewhere = Q(dir.File(std::string("elsewhere ") + c.folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString scene = folder + "/s.scene";
    MainWindow* w = Prepared({first});
    TrackWindow* view = w->GetTrackWindow();
    ROI* roi = Draw(w, "drawn", {{1, 1, 1}, {2, 1, 1}});
    prompt.fileAnswers = QStringList{elsewhere + "/x.nii"};
    view->SaveROIAs(roi);
    ASSERT_EQ(roi->GetFileName(), elsewhere + "/x.nii");
    ASSERT_FALSE(view->HasUnsavedROI());
    if (c.savedBefore)
    {
      prompt.fileAnswers = QStringList{scene};
      Trigger(w, "Save S&cene As...");
      ASSERT_TRUE(QFileInfo(scene).isFile());
    }
    ASSERT_TRUE(QFile::rename(elsewhere + "/x.nii", Q(dir.File(std::string("moved ") + c.folder + ".nii"))));

    EXPECT_EQ(DrawingsOpened(OnlyAutosave(w)), QStringList{"drawn 2"}) << "the autosave";
    prompt.asked.clear();
    prompt.questionAnswer = QMessageBox::SaveAll;
    prompt.fileAnswers = QStringList{scene};
    Trigger(w, c.action);
    prompt.questionAnswer = QMessageBox::No;
    const auto questions = prompt.Of("question");
    ASSERT_EQ(questions.size(), c.questions);
    for (const auto& q : questions)
      EXPECT_EQ(q.title, "ROI");
    EXPECT_TRUE(prompt.Of("information").isEmpty());
    EXPECT_EQ(roi->GetFileName(), folder + "/drawn.nii");
    EXPECT_FALSE(roi->m_bModified);
    const QString text = QString::fromStdString(ReadWholeFile(scene.toStdString()));
    EXPECT_TRUE(text.contains("<ImageFile path=\"" + folder + "/drawn.nii\"")) << qPrintable(text);
    EXPECT_FALSE(text.contains("x.nii")) << qPrintable(text);
    EXPECT_EQ(DrawingsOpened(scene), QStringList{"drawn 2"});
    CloseAll();
  }
}

// A new drawing saved with a scene goes into the scene's folder under a name that nothing there has: the
// user's own "drawn.nii" and a link of the next name, which leads nowhere, stay as they were, and the
// scene names the file written. An edited drawing with a file of its own in that folder writes on to it.
TEST_F(MainWindowScene, ANewDrawingSavedWithASceneTakesANameNothingInTheFolderHas)
{
  struct Case
  {
    const char* name;
    const char* action;
    const char* folder; // where the scene goes
    bool savedBefore;   // the scene was saved there before the drawing was made
  };
  const Case cases[] = {
      {"Save Scene As...", "Save S&cene As...", "saved as", false},
      {"Save Scene", "Save Scene", "saved", true},
      {"Export Scene with All Files...", "Export Scene with All Files...", "exported", false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const QString folder = Q(dir.File(c.folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString scene = folder + "/s.scene";
    const OldFiles old(folder.toStdString(), {"drawn.nii"});
    ASSERT_TRUE(old.AreWritten());
    ASSERT_TRUE(QFile::link(folder + "/nowhere", folder + "/drawn_2.nii"));

    MainWindow* w = Prepared({first});
    TrackWindow* view = w->GetTrackWindow();
    ROI* own = Draw(w, "own", {{3, 3, 3}});
    prompt.fileAnswers = QStringList{folder + "/own.nii"};
    view->SaveROIAs(own);
    ASSERT_EQ(own->GetFileName(), folder + "/own.nii");
    if (c.savedBefore)
    {
      prompt.fileAnswers = QStringList{scene};
      Trigger(w, "Save S&cene As...");
      ASSERT_TRUE(QFileInfo(scene).isFile());
    }
    ROI* drawn = Draw(w, "drawn", {{1, 1, 1}, {2, 1, 1}});
    own->AddVoxel(4, 3, 3);
    own->m_bModified = true;

    prompt.asked.clear();
    prompt.questionAnswer = QMessageBox::SaveAll;
    prompt.fileAnswers = QStringList{scene};
    Trigger(w, c.action);
    prompt.questionAnswer = QMessageBox::No;
    EXPECT_TRUE(prompt.Of("information").isEmpty()) << prompt.Of("information").first().text.toStdString();
    EXPECT_EQ("", old.Changes(true));
    EXPECT_EQ(QFileInfo(folder + "/drawn_2.nii").symLinkTarget(), folder + "/nowhere");
    EXPECT_EQ(drawn->GetFileName().toStdString(), (folder + "/drawn_3.nii").toStdString());
    EXPECT_FALSE(drawn->m_bModified);
    EXPECT_EQ(own->GetFileName().toStdString(), (folder + "/own.nii").toStdString());
    EXPECT_FALSE(own->m_bModified);
    const QString text = QString::fromStdString(ReadWholeFile(scene.toStdString()));
    EXPECT_TRUE(text.contains("<ImageFile path=\"" + folder + "/drawn_3.nii\"")) << qPrintable(text);
    EXPECT_TRUE(text.contains("<ImageFile path=\"" + folder + "/own.nii\"")) << qPrintable(text);
    EXPECT_EQ(DrawingsOpened(scene).join(", ").toStdString(), "own 2, drawn 2");
    CloseAll();
  }
}

// Two drawings saved with their scene, then both edited, on a disk with room for the compressed mask of
// the one but not for the other's: the save fails as a whole and neither mask is replaced, so the scene
// file that stays still opens with the drawings it was saved with. Nothing of the save is left behind.
TEST_F(MainWindowScene, ASceneSaveThatCannotWriteEveryDrawingReplacesNoneOfTheirMasks)
{
  // Uncompressed, the mask of a 40 x 40 x 40 grid takes 256 KB; compressed, and the scene, a few.
  const QString tracks = WriteTracks("large.trk", MakeTrackHeader(40, 40, 40, 1, 1, 1), {Line(2.5f)});
  const QString scene = Q(dir.File("kept.scene"));
  const QString small = Q(dir.File("small.nii.gz"));
  const QString big = Q(dir.File("big.nii"));
  const QString exportFolder = Q(dir.File("export"));
  ASSERT_TRUE(QDir().mkpath(exportFolder));
  struct Case
  {
    const char* name;
    const char* action;
    QString written; // the scene file the save was to write
  };
  const Case cases[] = {
      {"Save Scene", "Save Scene", scene},
      {"Export Scene with All Files...", "Export Scene with All Files...", exportFolder + "/all.scene"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    QPointer<MainWindow> w = new MainWindow();
    w->LoadTrackFile(tracks);
    ASSERT_TRUE(WaitLoaded(w));
    TrackWindow* view = w->GetTrackWindow();
    ROI* drawings[2] = {Draw(w, "small", {{1, 1, 1}}), Draw(w, "big", {{5, 5, 5}})};
    prompt.fileAnswers = QStringList{small, big};
    view->SaveROIAs(drawings[0]);
    view->SaveROIAs(drawings[1]);
    ASSERT_EQ(drawings[0]->GetFileName(), small);
    ASSERT_EQ(drawings[1]->GetFileName(), big);
    prompt.fileAnswers = QStringList{scene};
    Trigger(w, "Save S&cene As...");
    const std::string keptScene = ReadWholeFile(scene.toStdString());
    const std::string keptSmall = ReadWholeFile(small.toStdString());
    const std::string keptBig = ReadWholeFile(big.toStdString());
    ASSERT_FALSE(keptScene.empty());
    ASSERT_LT(keptScene.size(), 65536u);
    ASSERT_LT(keptSmall.size(), 65536u);
    ASSERT_GT(keptBig.size(), 65536u);
    const std::vector<std::string> entries = FolderEntries(dir.Path());

    drawings[0]->AddVoxel(2, 1, 1);
    drawings[1]->AddVoxel(6, 5, 5);
    for (ROI* roi : drawings)
      roi->m_bModified = true;
    prompt.asked.clear();
    prompt.fileAnswers = QStringList{c.written};
    {
      const FileSizeLimit limit(65536);
      ASSERT_TRUE(limit.IsSet());
      Trigger(w, c.action);
    }
    ASSERT_FALSE(w.isNull());
    QStringList said;
    for (const auto& record : prompt.Of("information"))
      said << record.title + ": " + record.text;
    EXPECT_EQ(
        said.join(" | ").toStdString(),
        ("Error: Can not save ROI to file. | Write Error: Can not write to file " + c.written).toStdString());
    EXPECT_TRUE(ReadWholeFile(small.toStdString()) == keptSmall)
        << "the mask that could be written was replaced";
    EXPECT_TRUE(ReadWholeFile(big.toStdString()) == keptBig);
    EXPECT_EQ(ReadWholeFile(scene.toStdString()), keptScene);
    EXPECT_EQ(FolderEntries(dir.Path()), entries);
    EXPECT_EQ(FolderEntries(exportFolder.toStdString()), std::vector<std::string>{});
    for (ROI* roi : drawings)
    {
      EXPECT_TRUE(roi->m_bModified) << qPrintable(roi->GetName());
      EXPECT_EQ(roi->m_nVoxelCount, 2) << qPrintable(roi->GetName());
    }
    EXPECT_EQ(DrawingsOpened(scene).join(", ").toStdString(), "small 1, big 1");
    prompt.questionAnswer = QMessageBox::No;
    CloseAll();
  }
}

// ---------------------------------------------------------------- Drawings in every voxel order

// The direction in which an index named by the letter grows, in LPS patient axes.
std::array<float, 3> LpsDirection(char letter)
{
  switch (letter)
  {
  case 'L':
    return {1, 0, 0};
  case 'R':
    return {-1, 0, 0};
  case 'P':
    return {0, 1, 0};
  case 'A':
    return {0, -1, 0};
  case 'S':
    return {0, 0, 1};
  default:
    return {0, 0, -1};
  }
}

// A header over a grid that is not a cube (7 x 5 x 4 voxels of 1 x 1.5 x 2 mm) stored in the given voxel
// order, with the orientation and the voxel-to-RAS that the order means, voxel 0 at the origin (RAS).
TRACK_HEADER OrderedHeader(const char* order, const std::array<float, 3>& origin = {-30, 12, 7})
{
  TRACK_HEADER h = MakeTrackHeader(7, 5, 4, 1, 1.5f, 2, 0, 0, order);
  for (int axis = 0; axis < 3; ++axis)
  {
    const std::array<float, 3> lps = LpsDirection(order[axis]);
    if (axis < 2)
      std::copy(lps.begin(), lps.end(), h.image_orientation_patient + 3 * axis);
    const float ras[3] = {-lps[0], -lps[1], lps[2]};
    for (int r = 0; r < 3; ++r)
      h.voxel_to_ras[r][axis] = ras[r] * h.voxel_size[axis];
  }
  for (int r = 0; r < 3; ++r)
    h.voxel_to_ras[r][3] = origin[r];
  h.voxel_to_ras[3][3] = 1;
  return h;
}

// A place in RAS, in hundredths of a millimetre.
using Place = std::array<long, 3>;

Place PlaceOf(const double ras[3])
{
  return {std::lround(ras[0] * 100), std::lround(ras[1] * 100), std::lround(ras[2] * 100)};
}

// Where the track file's voxel-to-RAS puts the voxels of the window's grid (LPS indices): an axis whose
// letter is not LPS's runs the other way in the file. Orders that keep the axes in place only.
std::set<Place> PlacesInTrackFile(const TRACK_HEADER& h, const std::vector<std::array<int, 3>>& voxels)
{
  std::set<Place> places;
  for (const auto& v : voxels)
  {
    double w[3];
    for (int k = 0; k < 3; ++k)
    {
      EXPECT_NE(std::string("LR PA SI").substr(3 * k, 2).find(h.voxel_order[k]), std::string::npos);
      w[k] = h.voxel_order[k] == "LPS"[k] ? v[k] : h.dim[k] - 1 - v[k];
    }
    double ras[3];
    for (int r = 0; r < 3; ++r)
      ras[r] = h.voxel_to_ras[r][0] * w[0] + h.voxel_to_ras[r][1] * w[1] + h.voxel_to_ras[r][2] * w[2] +
               h.voxel_to_ras[r][3];
    places.insert(PlaceOf(ras));
  }
  return places;
}

// Where another program puts the marked voxels of a mask file: nifticlib's voxel-to-RAS, from the qform
// when its code is set, else from the sform.
std::set<Place> MarkedPlaces(const QString& path)
{
  const ImagePtr image = ReadImage(path.toStdString());
  const mat44* placing = image ? PlacingMatrix(*image) : nullptr;
  if (!placing || image->datatype != DT_FLOAT32)
  {
    ADD_FAILURE() << "no float mask with an orientation in " << path.toStdString();
    return {};
  }
  const mat44& m = *placing;
  const float* values = static_cast<const float*>(image->data);
  std::set<Place> places;
  for (int k = 0, i = 0; k < image->nz; ++k)
    for (int j = 0; j < image->ny; ++j)
      for (int x = 0; x < image->nx; ++x, ++i)
        if (values[i] > 0)
        {
          double ras[3];
          for (int r = 0; r < 3; ++r)
            ras[r] = double(m.m[r][0]) * x + double(m.m[r][1]) * j + double(m.m[r][2]) * k + m.m[r][3];
          places.insert(PlaceOf(ras));
        }
  return places;
}

// The grid voxels the ROI holds, LPS indices, x fastest.
std::vector<std::array<int, 3>> HeldVoxels(MainWindow* w, const ROI* roi)
{
  std::vector<std::array<int, 3>> held;
  const TrackDoc* doc = w->GetDocument();
  for (int z = 0; doc && z < doc->m_nDim[2]; ++z)
    for (int y = 0; y < doc->m_nDim[1]; ++y)
      for (int x = 0; x < doc->m_nDim[0]; ++x)
      {
        const int v[3] = {x, y, z};
        if (roi->IsVoxelIn(v))
          held.push_back({x, y, z});
      }
  return held;
}

// An unsaved drawing on a track file in any voxel order (LPS the control) comes back on the voxels where
// it was drawn on every road that carries it through the private copy of its mask: the recovery of a
// crashed session's autosave, "Replace Track...", "Duplicate", and the scene of a screenshot opened again.
// The copy lies where the drawing is for other programs too.
TEST_F(MainWindowScene, AnUnsavedDrawingComesBackWhereItWasDrawnInEveryVoxelOrder)
{
  // No flip of any axes maps it onto itself: a corner voxel with one neighbour along each axis.
  const std::vector<std::array<int, 3>> drawn = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {4, 3, 2}};
  FixtureTrack track;
  track.points = {0.5f, 3.5f, 4.5f, 3.5f, 3.5f, 4.5f, 6.5f, 3.5f, 4.5f};
  enum Road
  {
    Recovery,
    ReplaceTrack,
    Duplicate,
    ScreenshotScene
  };
  struct Case
  {
    const char* name;
    Road road;
  };
  const Case roads[] = {
      {"recovered after a crash", Recovery},
      {"File > Replace Track...", ReplaceTrack},
      {"Window > Duplicate", Duplicate},
      {"a screenshot's scene, File > Replace Scene...", ScreenshotScene},
  };
  const qint64 pid = QCoreApplication::applicationPid();
  for (const char* order : {"LPS", "RAS", "LAS", "LPI"})
  {
    const TRACK_HEADER h = OrderedHeader(order);
    const QString trackFile = WriteTracks(std::string(order) + ".trk", h, {track});
    const std::set<Place> places = PlacesInTrackFile(h, drawn);
    for (const Case& c : roads)
    {
      SCOPED_TRACE(std::string(order) + ", " + c.name);
      for (const QString& mask : Masks(pid))
        ASSERT_TRUE(QFile::remove(MaskFolder() + "/" + mask));
      MainWindow* w = new MainWindow();
      w->LoadTrackFile(trackFile);
      ASSERT_TRUE(WaitLoaded(w));
      const int id = Draw(w, "drawn", drawn)->GetID();
      ASSERT_EQ(HeldVoxels(w, FindROI(w, "drawn")), drawn);

      MainWindow* back = w;
      switch (c.road)
      {
      case Recovery:
        Autosave(w);
        Crash(EndedProcessId());
        prompt.questionAnswer = QMessageBox::Yes;
        back = new MainWindow();
        prompt.questionAnswer = QMessageBox::No;
        ASSERT_EQ(prompt.Of("question").size(), 1);
        break;
      case ReplaceTrack:
        prompt.fileAnswers = QStringList{trackFile};
        Trigger(w, "&Replace Track...");
        break;
      case Duplicate:
        Trigger(w, "&Duplicate");
        ASSERT_EQ(MainWindow::m_listMainWindows.size(), 2);
        back = MainWindow::m_listMainWindows.last();
        break;
      case ScreenshotScene:
      {
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        const QString shot = Q(dir.File(std::string(order) + ".png"));
        prompt.fileAnswers = QStringList{shot};
        Trigger(w, "&Save Screenshot...");
        ASSERT_TRUE(QFileInfo::exists(shot + ".scene"));
        prompt.fileAnswers = QStringList{shot + ".scene"};
        Trigger(w, "Replace Scene...");
        break;
      }
      }
      ASSERT_TRUE(WaitLoaded(back));
      for (const auto& box : prompt.Of("information"))
        ADD_FAILURE() << qPrintable(box.title + ": " + box.text);
      ROI* roi = FindROI(back, "drawn");
      ASSERT_NE(roi, nullptr);
      EXPECT_EQ(HeldVoxels(back, roi), drawn);
      EXPECT_TRUE(roi->m_bModified) << "still to be saved";
      EXPECT_TRUE(roi->GetFileName().isEmpty());
      const QStringList masks = Masks(pid, id);
      ASSERT_EQ(masks.size(), 1);
      EXPECT_EQ(MarkedPlaces(MaskFolder() + "/" + masks.first()), places);
      CloseAll();
    }
  }
}

// The private copy follows the data set it belongs to: after "Replace Track..." with a file on the same
// grid in the same voxel order whose voxel-to-RAS differs, the next autosave's copy of the unchanged
// drawing lies where the new file puts it.
TEST_F(MainWindowScene, TheCopyOfAnUnsavedDrawingFollowsTheVoxelToRasOfAReplacedTrackFile)
{
  const std::vector<std::array<int, 3>> drawn = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {4, 3, 2}};
  FixtureTrack track;
  track.points = {0.5f, 3.5f, 4.5f, 3.5f, 3.5f, 4.5f, 6.5f, 3.5f, 4.5f};
  const TRACK_HEADER before = OrderedHeader("RAS"), after = OrderedHeader("RAS", {40, -8, 21});
  const QString replacement = WriteTracks("after.trk", after, {track});
  MainWindow* w = new MainWindow();
  w->LoadTrackFile(WriteTracks("before.trk", before, {track}));
  ASSERT_TRUE(WaitLoaded(w));
  const int id = Draw(w, "drawn", drawn)->GetID();
  Autosave(w);
  const QStringList masks = Masks(QCoreApplication::applicationPid(), id);
  ASSERT_EQ(masks.size(), 1);
  const QString copy = MaskFolder() + "/" + masks.first();
  EXPECT_EQ(MarkedPlaces(copy), PlacesInTrackFile(before, drawn));

  prompt.fileAnswers = QStringList{replacement};
  Trigger(w, "&Replace Track...");
  ASSERT_TRUE(WaitLoaded(w));
  ASSERT_EQ(w->GetDocument()->m_listTrackFiles, QStringList{replacement});
  ROI* roi = FindROI(w, "drawn");
  ASSERT_NE(roi, nullptr);
  ASSERT_EQ(HeldVoxels(w, roi), drawn);
  Autosave(w);
  EXPECT_EQ(MarkedPlaces(copy), PlacesInTrackFile(after, drawn));
}

} // namespace

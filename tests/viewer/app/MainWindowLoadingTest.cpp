/*
 * Runs the main window through loading, adding, closing and dropping track files, and checks its
 * window list, document, messages and exit codes. Loads run in the background, so a test starts
 * one, lets WaitLoaded turn the event loop until it has ended, and only then looks at the result.
 * Dialogs are answered and recorded by the scripted prompt, whose answers have to be set before
 * the call that asks. A window that already shows data passes another file on to a new window,
 * which is why many checks count the entries of the shared window list. Tests that loop over cases
 * close their window and wait for that list to empty before the next case.
 */
#include "MainWindow.h"
#include "MainWindowTestSupport.h"
#include "ScriptedPrompt.h"
#include "TempDir.h"
#include "TrackDoc.h"
#include "TrackFixtures.h"
#include "TrackWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <vtkCamera.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// A short straight track along x at height y, inside a 10 mm cube of 1 mm voxels.
FixtureTrack Line(float y)
{
  FixtureTrack t;
  t.points = {1.5f, y, 5.5f, 4.5f, y, 5.5f, 7.5f, y, 5.5f};
  return t;
}

class MainWindowLoading : public MainWindowTest
{
protected:
  void SetUp() override
  {
    // The base class is set up first. The header made here is shared by the small files, so they
    // fit together in one data set unless a test writes its own header.
    MainWindowTest::SetUp();
    header = MakeTrackHeader(10, 10, 10, 1, 1, 1);
  }

  QString WriteTracks(const std::string& name, const TRACK_HEADER& h, const std::vector<FixtureTrack>& tracks)
  {
    EXPECT_TRUE(WriteTrackFile(dir.File(name), h, tracks));
    return Q(dir.File(name));
  }
  QString SmallFile(const std::string& name = "small.trk")
  {
    return WriteTracks(name, header, {Line(2.5f), Line(6.5f)});
  }
  // Large enough that a load is still running when the test acts on it.
  QString BigFile()
  {
    EXPECT_TRUE(
        WriteSyntheticTrackFile(dir.File("big.trk"), MakeTrackHeader(40, 40, 40, 1, 1, 1), 40000, 60, 80));
    return Q(dir.File("big.trk"));
  }

  // True means only that no load is running any more, not that one succeeded; it is also true at
  // once when none was started. Waiting this way keeps the event loop going, which lets queued
  // results reach the window.
  static bool WaitLoaded(MainWindow* w)
  {
    return QTest::qWaitFor([w] { return !w->IsLoading(); }, 30000);
  }

  // The window is not shown, as loading works without that; tests that look at positions or
  // visibility show it themselves.
  MainWindow* NewWindow()
  {
    MainWindow* w = new MainWindow();
    return w;
  }

  TempDir dir;
  TRACK_HEADER header;
  ScriptedPrompt prompt;
};

// Takes the first action with exactly this text, ampersand and dots included, among all
// descendants of the widget, and gives null when there is none.
QAction* FindAction(QWidget* w, const QString& text)
{
  for (QAction* a : w->findChildren<QAction*>())
    if (a->text() == text)
      return a;
  return nullptr;
}

} // namespace

TEST_F(MainWindowLoading, OpensTrackFileAndCreatesTheFirstGroup)
{
  MainWindow* w = NewWindow();
  QSignalSpy opened(w, &MainWindow::FileOpened);
  const QString path = SmallFile();
  w->LoadNewFile(path, QVariantMap());
  ASSERT_TRUE(WaitLoaded(w));

  ASSERT_NE(w->GetDocument(), nullptr);
  EXPECT_EQ(w->GetDocument()->m_nNumberOfTracks, 2);
  EXPECT_EQ(w->GetTrackFileName(), path);
  ASSERT_EQ(opened.count(), 1);
  // The signal's first argument tells whether a file is open now; closing the data emits it with
  // false.
  EXPECT_TRUE(opened.at(0).at(0).toBool());
  EXPECT_TRUE(w->windowTitle().contains(path));
  EXPECT_EQ(w->GetTrackWindow()->GetTrackGroups().size(), 1);
  EXPECT_TRUE(prompt.asked.isEmpty());
}

TEST_F(MainWindowLoading, EveryLoadingErrorIsReportedWithTheFileThatFailed)
{
  const QString good = SmallFile("good.trk");
  const std::string full = TrackFileBytes(header, {Line(2.5f), Line(6.5f)});
  // The last 6 bytes are one and a half floats, so the header stays whole while the last track
  // breaks off. That is reported as a read error, unlike the plain text below, which is no track
  // file at all.
  ASSERT_TRUE(WriteWholeFile(dir.File("cut.trk"), full.substr(0, full.size() - 6)));
  ASSERT_TRUE(WriteWholeFile(dir.File("text.trk"), std::string(2000, 'x')));
  // Only the first grid dimension differs from the shared header, 20 instead of 10, which is
  // enough to refuse the file as an addition.
  const QString other = WriteTracks("other.trk", MakeTrackHeader(20, 10, 10, 1, 1, 1), {Line(2.5f)});

  struct Case
  {
    const char* name;
    QString file;
    bool added; // loaded as a further file of a data set holding good.trk
    QString message;
  };
  const QString missing = Q(dir.File("missing.trk"));
  const std::vector<Case> cases = {
      {"cannot open", missing, false, "Can not open file " + missing + "."},
      {"cannot read", Q(dir.File("cut.trk")), false, "Can not read file " + Q(dir.File("cut.trk")) + "."},
      {"not a track file", Q(dir.File("text.trk")), false,
       Q(dir.File("text.trk")) + " is not a valid track file."},
      {"header mismatch", other, true, "Header not match."},
      {"added file cannot open", missing, true, "Can not open file " + missing + "."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The prompt is shared by all cases, so the boxes of the previous one have to go before this
    // case counts its own.
    prompt.asked.clear();
    MainWindow* w = NewWindow();
    if (c.added)
    {
      w->LoadTrackFile(good);
      ASSERT_TRUE(WaitLoaded(w));
      // FileAdd asks for its file through the prompt, so the answer is laid out before the call.
      prompt.fileAnswers = QStringList{c.file};
      w->FileAdd();
    }
    else
    {
      w->LoadTrackFile(c.file);
    }
    ASSERT_TRUE(WaitLoaded(w));
    const auto boxes = prompt.Of("information");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].title, "Error");
    EXPECT_EQ(boxes[0].text, c.message);
    // The only window stays open; a data set that held a file keeps it.
    EXPECT_EQ(MainWindow::m_listMainWindows.size(), 1);
    if (c.added)
    {
      ASSERT_NE(w->GetDocument(), nullptr);
      EXPECT_EQ(w->GetDocument()->m_listTrackFiles, QStringList{good});
      EXPECT_EQ(w->GetTrackWindow()->GetTrackGroups().size(), 1);
    }
    else
    {
      EXPECT_EQ(w->GetDocument(), nullptr);
      EXPECT_EQ(w->windowTitle(), "Velumine");
    }
    w->close();
    // A window left over from this case would make the next one a further window, which closes
    // itself when its load fails, and the count of one window above would no longer hold.
    ASSERT_TRUE(QTest::qWaitFor([] { return MainWindow::m_listMainWindows.isEmpty(); }, 10000));
  }
}

TEST_F(MainWindowLoading, AddedFileJoinsTheDataSet)
{
  MainWindow* w = NewWindow();
  const QString first = SmallFile("a.trk");
  const QString second = WriteTracks("b.trk", header, {Line(4.5f)});
  w->LoadTrackFile(first);
  ASSERT_TRUE(WaitLoaded(w));
  QSignalSpy added(w, &MainWindow::FileAdded);
  prompt.fileAnswers = QStringList{second};
  w->FileAdd();
  ASSERT_TRUE(WaitLoaded(w));
  EXPECT_EQ(added.count(), 1);
  EXPECT_EQ(w->GetDocument()->m_listTrackFiles, (QStringList{first, second}));
  EXPECT_EQ(w->GetDocument()->m_nNumberOfTracks, 3);
  const auto asked = prompt.Of("open");
  ASSERT_EQ(asked.size(), 1);
  // The dialog starts in the folder of the file that is already loaded.
  EXPECT_EQ(asked[0].dir, Q(dir.Path()));
}

TEST_F(MainWindowLoading, FailedLoadInAFurtherWindowClosesThatWindow)
{
  MainWindow* w = NewWindow();
  w->LoadTrackFile(SmallFile());
  ASSERT_TRUE(WaitLoaded(w));
  w->LoadTrackFile(Q(dir.File("missing.trk")));
  // The new window is in the list as soon as the call returns, before its load has failed. That
  // makes it possible to see it come and then go, while the window that holds data stays as it
  // was.
  ASSERT_EQ(MainWindow::m_listMainWindows.size(), 2);
  ASSERT_TRUE(QTest::qWaitFor([] { return MainWindow::m_listMainWindows.size() == 1; }, 30000));
  EXPECT_EQ(MainWindow::m_listMainWindows.first(), w);
  EXPECT_EQ(prompt.Of("information").size(), 1);
  EXPECT_NE(w->GetDocument(), nullptr);
}

TEST_F(MainWindowLoading, SameFileIsNotOpenedTwiceAnotherOpensANewWindow)
{
  MainWindow* w = NewWindow();
  const QString a = SmallFile("a.trk");
  w->LoadTrackFile(a);
  ASSERT_TRUE(WaitLoaded(w));
  // Nothing is started for a file that is already open, so the result can be checked without
  // waiting.
  w->LoadTrackFile(a);
  EXPECT_EQ(MainWindow::m_listMainWindows.size(), 1);
  EXPECT_FALSE(w->IsLoading());

  w->LoadTrackFile(SmallFile("b.trk"));
  ASSERT_EQ(MainWindow::m_listMainWindows.size(), 2);
  // New windows are appended to the list, so the last entry is the one just made.
  MainWindow* second = MainWindow::m_listMainWindows.last();
  ASSERT_TRUE(WaitLoaded(second));
  EXPECT_EQ(second->GetTrackFileName(), Q(dir.File("b.trk")));
  EXPECT_EQ(w->GetTrackFileName(), a);
}

TEST_F(MainWindowLoading, CancellingTheProgressDialogAbortsTheFirstLoad)
{
  MainWindow* w = NewWindow();
  w->LoadTrackFile(BigFile());
  // The progress dialog exists when LoadTrackFile returns, and the file is large so that there is
  // still a load to cancel at this point.
  QProgressDialog* dlg = w->findChild<QProgressDialog*>();
  ASSERT_NE(dlg, nullptr);
  QPushButton* cancel = dlg->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  cancel->click();
  // The click only asks for the end of the load, so the window has to be given time to finish it.
  ASSERT_TRUE(WaitLoaded(w));
  EXPECT_EQ(w->statusBar()->currentMessage(), "Loading data aborted by user");
  EXPECT_EQ(w->GetDocument(), nullptr);
  // A load cancelled by the user is not an error: it leaves a status message but no box, and the
  // only window stays open.
  EXPECT_TRUE(prompt.asked.isEmpty());
  EXPECT_EQ(MainWindow::m_listMainWindows.size(), 1);
}

TEST_F(MainWindowLoading, OpeningWhileLoadingIsRefused)
{
  MainWindow* w = NewWindow();
  w->LoadTrackFile(BigFile());
  // The refusals below mean something only while the load is still running, so the test stops here
  // if it has already ended.
  ASSERT_TRUE(w->IsLoading());
  w->FileOpen();
  w->FileAdd();
  const auto boxes = prompt.Of("information");
  // One box for FileOpen and one for FileAdd.
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_EQ(boxes[0].title, "still running");
  EXPECT_EQ(boxes[0].text, "still running");
  EXPECT_TRUE(prompt.Of("open").isEmpty()) << "no file is asked for";
}

TEST_F(MainWindowLoading, ClosingWhileLoadingEndsTheLoadFirst)
{
  const QString big = BigFile();
  {
    // The window goes while its thread reads.
    MainWindow* w = NewWindow();
    w->LoadTrackFile(big);
    ASSERT_TRUE(w->IsLoading());
    // close() may return before the window is gone; the guarded pointer turns null when it is
    // really deleted, with the load over.
    QPointer<MainWindow> alive(w);
    w->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 30000));
  }
  {
    // The document goes, and the window loads another file at once: the aborted load's result
    // must not be taken for the new one.
    MainWindow* w = NewWindow();
    w->LoadTrackFile(big);
    // The document is dropped at once, even though the load was still running a moment ago.
    w->FileClose();
    EXPECT_EQ(w->GetDocument(), nullptr);
    const QString small = SmallFile();
    w->LoadTrackFile(small);
    ASSERT_TRUE(WaitLoaded(w));
    ASSERT_NE(w->GetDocument(), nullptr);
    EXPECT_EQ(w->GetTrackFileName(), small);
    // Two tracks can only come from the small file; the aborted one would have brought 40000.
    EXPECT_EQ(w->GetDocument()->m_nNumberOfTracks, 2);
    EXPECT_EQ(w->GetTrackWindow()->GetTrackGroups().size(), 1);
    EXPECT_TRUE(prompt.asked.isEmpty());
  }
}

TEST_F(MainWindowLoading, UnreadableSceneFilesAreReportedAndChangeNothing)
{
  MainWindow* w = NewWindow();
  const QString scene = Q(dir.File("view.scene"));
  ASSERT_TRUE(WriteWholeFile(dir.File("view.scene"), "<scene/>"));
  // A path handed over directly and a file picked in the open dialog must fail in the same way,
  // hence two equal boxes. Both are there when the calls return, so nothing is waited for.
  w->LoadNewFile(scene, QVariantMap());
  prompt.fileAnswers = QStringList{scene};
  w->FileOpen();
  const auto boxes = prompt.Of("information");
  ASSERT_EQ(boxes.size(), 2);
  for (const auto& box : boxes)
  {
    EXPECT_EQ(box.title, "Error");
    EXPECT_EQ(box.text, "Can not read or parse scene file " + scene);
  }
  EXPECT_FALSE(w->IsLoading());
  EXPECT_EQ(w->GetDocument(), nullptr);
  EXPECT_EQ(MainWindow::m_listMainWindows.size(), 1);
}

TEST_F(MainWindowLoading, FailedCaptureRunExitsWithOneAndShowsNoBox)
{
  MainWindow* w = NewWindow();
  QVariantMap args;
  // A screenshot argument makes this an unattended run: a failure ends in exit code 1, because a
  // box would wait for someone to close it.
  args["ScreenShotFile"] = Q(dir.File("shot.png"));
  w->LoadNewFile(Q(dir.File("missing.trk")), args);
  ASSERT_TRUE(WaitLoaded(w));
  EXPECT_TRUE(prompt.asked.isEmpty());
  EXPECT_EQ(ExitCodes(), std::vector<int>{1});
  EXPECT_FALSE(FileExists(dir.File("shot.png")));
}

TEST_F(MainWindowLoading, CommandFileIsTakenOnlyWhenFreshAndPlain)
{
  // The command file lives in the temporary folder: point it at a folder of this test.
  struct TmpDirGuard
  {
    // Both members are read when the guard is made, so before the variable is changed below. The
    // flag is needed because qgetenv gives an empty array for an unset variable as well as for an
    // empty one.
    QByteArray old = qgetenv("TMPDIR");
    bool had = qEnvironmentVariableIsSet("TMPDIR");
    // Puts the old value back, or removes the variable if there was none, even when an ASSERT
    // leaves the test early.
    ~TmpDirGuard() { had ? qputenv("TMPDIR", old) : qunsetenv("TMPDIR"); }
  } guard;
  TempDir tmp;
  qputenv("TMPDIR", QByteArray::fromStdString(tmp.Path()));
  const std::string command = tmp.File("velumine_tmp_command.txt");
  const QString track = SmallFile();

  struct Case
  {
    const char* name;
    // Prepares the command file for the case. It returns nothing, so the lambdas may use ASSERT.
    std::function<void()> make;
    bool taken;
  };
  // The fresh file holds two spaces, the path, a null byte and some junk; the explicit length of 5
  // keeps the null byte in the string. The path has to be taken without the spaces and to end at
  // the null byte.
  const std::vector<Case> cases = {
      {"fresh file", [&] { WriteWholeFile(command, "  " + track.toStdString() + std::string("\0junk", 5)); },
       true},
      {"older than a minute",
       [&]
       {
         WriteWholeFile(command, track.toStdString());
         QFile f(Q(command));
         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
         // Two minutes back is clearly past the limit of one minute. The file is opened first
         // because setFileTime works only on an open file.
         ASSERT_TRUE(
             f.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
       },
       false},
      {"symbolic link",
       [&]
       {
         WriteWholeFile(tmp.File("target.txt"), track.toStdString());
         // The target is fresh and names a good track file, so the link itself is the only reason
         // to refuse it.
         ASSERT_TRUE(QFile::link(Q(tmp.File("target.txt")), Q(command)));
       },
       false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    c.make();
    MainWindow* w = NewWindow();
    w->CheckFileToOpen();
    ASSERT_TRUE(WaitLoaded(w));
    EXPECT_EQ(w->GetTrackFileName(), c.taken ? track : QString());
    // A command file that is taken is removed, and one that is refused stays. exists() follows
    // links, so isSymLink() is asked as well to count a link whose target can't be found.
    EXPECT_EQ(QFileInfo::exists(Q(command)) || QFileInfo(Q(command)).isSymLink(), !c.taken);
    // Refused files are still there, and QFile::link doesn't replace an existing file, so the path
    // is freed for the next case.
    QFile::remove(Q(command));
    w->close();
    ASSERT_TRUE(QTest::qWaitFor([] { return MainWindow::m_listMainWindows.isEmpty(); }, 10000));
  }
}

TEST_F(MainWindowLoading, DragsOfTrackFilesAreAcceptedAndTheFirstLocalFileIsOpened)
{
  MainWindow* w = NewWindow();
  const QString track = SmallFile();
  struct Case
  {
    const char* name;
    QList<QUrl> urls;
    bool accepted;
  };
  // Several of these paths are never written by the test, so the answer has to come from the
  // address and its suffix alone. One acceptable entry is enough for the whole drag.
  const std::vector<Case> cases = {
      {"track file", {QUrl::fromLocalFile(track)}, true},
      {"upper-case suffix", {QUrl::fromLocalFile("/data/A.TRK")}, true},
      {"scene file", {QUrl::fromLocalFile("/data/a.scene")}, true},
      {"image without data", {QUrl::fromLocalFile("/data/a.nii")}, false},
      {"text file", {QUrl::fromLocalFile("/data/a.txt")}, false},
      {"web address", {QUrl("http://example.org/a.trk")}, false},
      {"any acceptable one", {QUrl::fromLocalFile("/data/a.txt"), QUrl::fromLocalFile(track)}, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    QMimeData mime;
    mime.setUrls(c.urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The event starts as refused, so an accepted state afterwards can only come from its
    // handling.
    enter.setAccepted(false);
    QCoreApplication::sendEvent(w, &enter);
    EXPECT_EQ(enter.isAccepted(), c.accepted);
  }

  QMimeData mime;
  // The web address is skipped and the first local file is opened; the second local file is
  // ignored, so no further window appears.
  mime.setUrls(
      {QUrl("http://example.org/a.trk"), QUrl::fromLocalFile(track), QUrl::fromLocalFile("/data/b.trk")});
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &drop);
  ASSERT_TRUE(WaitLoaded(w));
  EXPECT_EQ(w->GetTrackFileName(), track);
  EXPECT_EQ(MainWindow::m_listMainWindows.size(), 1);
}

TEST_F(MainWindowLoading, MainWindowIsFoundFromAnyChildButNotFromOtherWidgets)
{
  MainWindow* w = NewWindow();
  QDialog* dialog = new QDialog(w);
  QWidget* inner = new QWidget(dialog);
  // It has no parent, so there is no main window to be found above it.
  QWidget loose;
  EXPECT_EQ(MainWindow::GetMainWindow(dialog), w);
  EXPECT_EQ(MainWindow::GetMainWindow(inner), w);
  EXPECT_EQ(MainWindow::GetTrackWindow(inner), w->GetTrackWindow());
  EXPECT_EQ(MainWindow::GetTrackWindow(w->GetTrackWindow()), w->GetTrackWindow());
  EXPECT_EQ(MainWindow::GetMainWindow(&loose), nullptr);
  EXPECT_EQ(MainWindow::GetTrackWindow(&loose), nullptr);
  EXPECT_EQ(MainWindow::GetMainWindow(nullptr), nullptr);
}

TEST_F(MainWindowLoading, TrackWindowIsInTheCentralWidgetAndAboutOpensTheAboutBox)
{
  MainWindow* w = NewWindow();
  ASSERT_NE(w->GetTrackWindow(), nullptr);
  EXPECT_TRUE(w->centralWidget()->isAncestorOf(w->GetTrackWindow()));
  EXPECT_EQ(w->GetTrackWindow()->whatsThis(), "Main Render View");

  QAction* about = FindAction(w, "&About Velumine...");
  ASSERT_NE(about, nullptr);
  QString shown;
  // trigger() doesn't return while the modal box is open, so the check is queued beforehand and
  // runs in the box's own event loop. Without the close() there the test would hang.
  QTimer::singleShot(0,
                     [&]
                     {
                       QWidget* modal = QApplication::activeModalWidget();
                       if (modal)
                       {
                         // The name is read before closing, since a dialog may be deleted when it
                         // closes.
                         shown = modal->metaObject()->className();
                         modal->close();
                       }
                     });
  about->trigger();
  EXPECT_EQ(shown, "AboutDialog");
}

TEST_F(MainWindowLoading, WindowListAndCloseAllFollowTheWindows)
{
  MainWindow* first = NewWindow();
  first->show();
  first->move(60, 80);
  EXPECT_EQ(first->statusBar()->currentMessage(), "Ready");
  QAction* closeAll = FindAction(first, "Close &All");
  ASSERT_NE(closeAll, nullptr);
  // With a single window there is nothing more to close, so the action is off; it follows the
  // number of windows in each of them.
  EXPECT_FALSE(closeAll->isEnabled());

  MainWindow* second = first->FileNewWindow();
  ASSERT_EQ(MainWindow::m_listMainWindows, (QList<MainWindow*>{first, second}));
  EXPECT_TRUE(second->isVisible());
  // The frame's top minus the content's top gives the height of the title bar. With 25 pixels, a
  // first window at (60, 80) puts the second at (85, 105), so both title bars can be seen.
  const int titleHeight = first->geometry().top() - first->frameGeometry().top();
  EXPECT_EQ(second->pos(), first->pos() + QPoint(titleHeight, titleHeight));
  EXPECT_TRUE(closeAll->isEnabled());
  EXPECT_TRUE(FindAction(second, "Close &All")->isEnabled());

  // Closing an empty window closes it; the other one stays and is alone again.
  second->FileClose();
  ASSERT_TRUE(QTest::qWaitFor([] { return MainWindow::m_listMainWindows.size() == 1; }, 10000));
  EXPECT_FALSE(closeAll->isEnabled());
}

TEST_F(MainWindowLoading, CloseAllLeavesThisWindowEmptyAndClosesTheOthers)
{
  MainWindow* w = NewWindow();
  w->LoadTrackFile(SmallFile("a.trk"));
  ASSERT_TRUE(WaitLoaded(w));
  w->LoadTrackFile(SmallFile("b.trk"));
  ASSERT_EQ(MainWindow::m_listMainWindows.size(), 2);
  ASSERT_TRUE(WaitLoaded(MainWindow::m_listMainWindows.last()));
  // The spy is made after the loads, so it counts only the signal that closing the data sends.
  QSignalSpy opened(w, &MainWindow::FileOpened);
  w->FileCloseAll();
  ASSERT_TRUE(QTest::qWaitFor([] { return MainWindow::m_listMainWindows.size() == 1; }, 10000));
  EXPECT_EQ(MainWindow::m_listMainWindows.first(), w);
  EXPECT_EQ(w->GetDocument(), nullptr);
  ASSERT_EQ(opened.count(), 1);
  EXPECT_FALSE(opened.at(0).at(0).toBool());
  EXPECT_TRUE(w->GetTrackWindow()->GetTrackGroups().isEmpty());
}

TEST_F(MainWindowLoading, QueryTrackFileReadsTheGridOrLeavesTheOutputs)
{
  MainWindow* w = NewWindow();
  const QString path = WriteTracks("grid.trk", MakeTrackHeader(12, 14, 16, 1.5f, 2, 2.5f), {Line(2.5f)});
  // Values that no grid has, so every output checked below must have been written by the call.
  short dim[3] = {-1, -1, -1};
  float voxel[3] = {-1, -1, -1};
  ASSERT_TRUE(w->QueryTrackFile(path, dim, voxel));
  EXPECT_EQ(dim[0], 12);
  EXPECT_EQ(dim[1], 14);
  EXPECT_EQ(dim[2], 16);
  EXPECT_FLOAT_EQ(voxel[0], 1.5f);
  EXPECT_FLOAT_EQ(voxel[2], 2.5f);

  // On failure the caller's values have to survive, so these are set to something recognisable
  // first.
  short untouched[3] = {7, 7, 7};
  float untouchedVoxel[3] = {7, 7, 7};
  EXPECT_FALSE(w->QueryTrackFile(Q(dir.File("missing.trk")), untouched, untouchedVoxel));
  EXPECT_EQ(untouched[0], 7);
  EXPECT_FLOAT_EQ(untouchedVoxel[0], 7);
}

TEST_F(MainWindowLoading, CommandLineOptionsGoWithTheFileAndApplyAfterItsLoad)
{
  const QString path = SmallFile();
  TempDir out;
  // Loads the same file without options and serves as the reference for the camera distance at the
  // end.
  MainWindow* plain = NewWindow();
  plain->LoadNewFile(path, QVariantMap());
  ASSERT_TRUE(WaitLoaded(plain));

  // Options given to a window that shows data travel with the file to the new window.
  MainWindow* w = NewWindow();
  w->LoadTrackFile(SmallFile("shown.trk"));
  ASSERT_TRUE(WaitLoaded(w));
  QVariantMap args;
  args["SaveTrackGroupPath"] = Q(out.Path());
  w->LoadNewFile(path, args);
  // The three windows are the plain one, the one that shows data and the new one that got the file
  // together with its options.
  ASSERT_EQ(MainWindow::m_listMainWindows.size(), 3);
  MainWindow* target = MainWindow::m_listMainWindows.last();
  // Set after the load was started and still expected to count, because the zoom is applied only
  // when the load has ended.
  target->m_dZoom = 2;
  ASSERT_TRUE(WaitLoaded(target));
  // The file is named after the group, which is called Track 1 in a newly opened file.
  EXPECT_TRUE(FileExists(out.File("Track 1.nii")));

  const double before = plain->GetTrackWindow()->GetCamera()->GetDistance();
  const double after = target->GetTrackWindow()->GetCamera()->GetDistance();
  // A zoom of 2 halves the distance of the camera. The tolerance is relative, one millionth of the
  // distance, so it doesn't depend on the size of the data.
  EXPECT_NEAR(after, before / 2, before * 1e-6) << "zoomed by the window's factor";
}

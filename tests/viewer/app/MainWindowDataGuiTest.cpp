// Data actions of a real main window: images added to the data set and their failures, the exports
// (VRML scene, density map, statistics, scatter-plot data) and their failures, the volume remap,
// the camera of a scene and the documentation from the Help menu.

#include "ImageData.h"
#include "MainWindow.h"
#include "MainWindowTestSupport.h"
#include "PeakVolume.h"
#include "ScriptedPrompt.h"
#include "TempDir.h"
#include "TrackDoc.h"
#include "TrackFixtures.h"
#include "TrackWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

namespace
{
// Three points along x (1.5, 4.5, 7.5) at z 5.5, so two of these tracks differ only in y. Tracks
// made with different y are parallel and share no point, which the scatter plot case further down
// relies on.
FixtureTrack Line(float y)
{
  FixtureTrack t;
  t.points = {1.5f, y, 5.5f, 4.5f, y, 5.5f, 7.5f, y, 5.5f};
  return t;
}

// Only the track file is made for every test; each test creates its own window, because some need
// one with no data set or with a load still running.
class MainWindowData : public MainWindowTest
{
protected:
  // The base fixture is set up first. A failed ASSERT here keeps the test body from running, so no
  // test starts without its track file.
  void SetUp() override
  {
    MainWindowTest::SetUp();
    ASSERT_TRUE(WriteTrackFile(dir.File("tracks.trk"), MakeTrackHeader(10, 10, 10, 1, 1, 1),
                               {Line(2.5f), Line(6.5f)}));
  }

  // Loading goes on after LoadTrackFile returns, so this waits, with events being processed, until
  // the window is no longer loading. The checks are EXPECT because ASSERT can not be used in a
  // function that returns a value.
  MainWindow* Loaded()
  {
    MainWindow* w = new MainWindow();
    w->LoadTrackFile(Q(dir.File("tracks.trk")));
    EXPECT_TRUE(QTest::qWaitFor([w] { return !w->IsLoading(); }, 30000));
    EXPECT_NE(w->GetDocument(), nullptr);
    // Boxes shown up to here are dropped, so a test's counts begin with its own actions.
    prompt.asked.clear();
    return w;
  }

  // A 10 x 10 x 10 image of 1 mm voxels.
  QString Image(const std::string& name)
  {
    const int dims[3] = {10, 10, 10};
    const float voxel[3] = {1, 1, 1};
    // The value count must agree with the dimensions: 10 * 10 * 10 = 1000.
    EXPECT_TRUE(WriteFloatVolume(dir.File(name), dims, voxel, std::vector<float>(1000, 2.f)));
    return Q(dir.File(name));
  }

  TempDir dir;
  // Stands in for the user: fileAnswers is set before the action that asks for a file, and asked
  // keeps the dialogs and boxes in the order shown. Of() picks out one kind, such as "open",
  // "save" or "information". Records add up until a test clears them.
  ScriptedPrompt prompt;
};

TEST_F(MainWindowData, ImagesAreAnnouncedThroughTheViewAndFailuresNamed)
{
  MainWindow* w = Loaded();
  TrackWindow* view = w->GetTrackWindow();
  std::vector<ImageData*> loaded, added;
  QObject::connect(w, &MainWindow::ImageLoaded, [&](ImageData* i) { loaded.push_back(i); });
  QObject::connect(view, &TrackView::ImageAdded, [&](ImageData* i) { added.push_back(i); });
  const QString image = Image("t1.nii");
  prompt.fileAnswers = QStringList{image};
  w->FileOpenImage();
  ASSERT_EQ(loaded.size(), 1u);
  // Compares pointers: the view must pass on the very image object that the window announced.
  EXPECT_EQ(added, loaded);
  ImageData* first = loaded[0];
  EXPECT_EQ(view->GetCurrentImageData(), first);
  ASSERT_EQ(prompt.Of("open").size(), 1);
  EXPECT_EQ(prompt.Of("open")[0].text, "Image Files (*.hdr *.nii *.nii.gz)");
  // The same file again: the image it already has, announced again.
  EXPECT_TRUE(w->LoadImageFile(image));
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[1], first);
  // Two announcements but one list entry: loading the same path again must not add a second copy.
  EXPECT_EQ(w->GetDocument()->m_listImages.size(), 1);

  // Voxel data cut short cannot be read; a missing file gives the general message.
  const std::string bytes = ReadWholeFile(Image("cut.nii").toStdString());
  // The voxels alone take 1000 * 4 = 4000 bytes and a NIfTI header 348, so 400 bytes keep the
  // header whole and lose most of the values. The failure then comes from reading the data, not
  // from recognising the file.
  ASSERT_TRUE(WriteWholeFile(dir.File("cut.nii"), bytes.substr(0, 400)));
  struct Case
  {
    QString path;
    QString message;
  };
  const Case cases[] = {
      {Q(dir.File("cut.nii")), "Can not read image file " + Q(dir.File("cut.nii")) + ". "},
      {Q(dir.File("missing.nii")), "Can not load image file. Unknown error."},
  };
  for (const Case& c : cases)
  {
    prompt.asked.clear();
    EXPECT_FALSE(w->LoadImageFile(c.path));
    ASSERT_EQ(prompt.Of("information").size(), 1);
    EXPECT_EQ(prompt.Of("information")[0].title, "Error");
    EXPECT_EQ(prompt.Of("information")[0].text, c.message);
  }
  // Still the two from before: a failed load must not announce an image.
  EXPECT_EQ(loaded.size(), 2u);
  EXPECT_FALSE(w->LoadImageFile(QString()));
}

TEST_F(MainWindowData, ImageCommandsWaitForARunningLoad)
{
  // The file is large so that its load is still running when the commands below arrive; the
  // IsLoading checks make the test fail, not pass for nothing, if it is not.
  ASSERT_TRUE(
      WriteSyntheticTrackFile(dir.File("big.trk"), MakeTrackHeader(40, 40, 40, 1, 1, 1), 40000, 60, 80));
  const QString image = Image("t1.nii");
  MainWindow* w = new MainWindow();
  w->LoadTrackFile(Q(dir.File("big.trk")));
  ASSERT_TRUE(w->IsLoading());
  w->FileOpenImage();
  // A drop does not wait either: the document is the load's until its result is taken in.
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(image)});
  ASSERT_TRUE(w->IsLoading());
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers the event directly and returns after it is handled, without going through
  // the event queue.
  QCoreApplication::sendEvent(w, &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &drop);
  // All the boxes shown must be the "still running" one, so FileOpenImage never got as far as its
  // file dialog.
  ASSERT_EQ(prompt.asked.size(), 2);
  for (const auto& box : prompt.asked)
  {
    EXPECT_EQ(box.title, "still running");
    EXPECT_EQ(box.text, "still running");
  }
  ASSERT_TRUE(QTest::qWaitFor([w] { return !w->IsLoading(); }, 60000));
  ASSERT_NE(w->GetDocument(), nullptr);
  // The refused image is not kept for later either: once the load ends the list is empty, and the
  // tracks are complete.
  EXPECT_TRUE(w->GetDocument()->m_listImages.isEmpty());
  EXPECT_EQ(w->GetDocument()->m_nNumberOfTracks, 40000);
}

TEST_F(MainWindowData, ImageDropsNeedAnOpenDataSet)
{
  const QString image = Image("t1.nii");
  MainWindow* w = new MainWindow();
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(image)});
  QDragEnterEvent before(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  // Cleared first, so that an accepted event can only be the work of a handler.
  before.setAccepted(false);
  QCoreApplication::sendEvent(w, &before);
  EXPECT_FALSE(before.isAccepted());

  w->LoadTrackFile(Q(dir.File("tracks.trk")));
  ASSERT_TRUE(QTest::qWaitFor([w] { return !w->IsLoading(); }, 30000));
  // None of these files exists in the folder, so the drag must be judged by name alone, in upper
  // or lower case. The names include .img, which the filter of the open dialog does not list.
  for (const char* name : {"a.nii", "a.HDR", "a.img", "a.Nii.Gz"})
  {
    QMimeData m;
    m.setUrls({QUrl::fromLocalFile(Q(dir.File(name)))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &m, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(w, &enter);
    EXPECT_TRUE(enter.isAccepted()) << name;
  }
  int loaded = 0;
  QObject::connect(w, &MainWindow::ImageLoaded, [&loaded]() { ++loaded; });
  // The events only point to the mime data, so it has to outlive them. This is the same data whose
  // drag was refused before the tracks were loaded.
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &drop);
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(w->GetDocument()->m_listImages.size(), 1);
}

TEST_F(MainWindowData, VrmlExportTakesItsSuffixAndReportsAFileNotWritten)
{
  MainWindow* w = Loaded();
  struct Case
  {
    const char* answer;
    const char* written;
  };
  // A .wrl ending counts in any case and is left as typed. Any other ending is kept and .wrl added
  // after it, so "other.vrml" becomes "other.vrml.wrl".
  const Case cases[] = {
      {"plain", "plain.wrl"},
      {"upper.WRL", "upper.WRL"},
      {"mixed.Wrl", "mixed.Wrl"},
      {"other.vrml", "other.vrml.wrl"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.answer);
    prompt.fileAnswers = QStringList{Q(dir.File(c.answer))};
    w->FileExportVRML();
    EXPECT_GT(QFileInfo(Q(dir.File(c.written))).size(), 0);
    EXPECT_TRUE(prompt.Of("information").isEmpty());
  }
  // The records are not cleared in the loop, so this is the sum of the four cases.
  ASSERT_EQ(prompt.Of("save").size(), 4);
  EXPECT_EQ(prompt.Of("save")[0].title, "Export as VRML");
  EXPECT_EQ(prompt.Of("save")[0].text, "VRML files (*.wrl)");

  // A path below a regular file can not be created whatever the user's permissions are, so the
  // failure is certain even for root. It already ends in .wrl, so the message must show it
  // unchanged.
  const QString unwritable = Q(dir.File("tracks.trk")) + "/scene.wrl";
  prompt.fileAnswers = QStringList{unwritable};
  w->FileExportVRML();
  ASSERT_EQ(prompt.Of("information").size(), 1);
  EXPECT_EQ(prompt.Of("information")[0].text, "Could not save file " + unwritable);
}

TEST_F(MainWindowData, ExportsThatFailSayWhat)
{
  MainWindow* w = Loaded();
  const QString unwritable = Q(dir.File("tracks.trk")) + "/out";
  struct Case
  {
    const char* name;
    // A member function pointer lets one loop run every command.
    void (MainWindow::*action)();
    QString dialogTitle;
    QString message;
  };
  const Case cases[] = {
      {"density map", &MainWindow::FileSaveDensity, "Save Density Map", "Error saving density map."},
      {"stats", &MainWindow::FileExportStats, "Export Stats", "Could not save file " + unwritable},
      // Two parallel tracks do not cross: no data to write.
      {"scatter plot", &MainWindow::ShowTrackScatterPlot, "Save", "Could not save file " + unwritable},
      {"camera", &MainWindow::FileLoadCameraFromScene, "Open Scene",
       "Could not load camera info from scene."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    prompt.asked.clear();
    prompt.fileAnswers = QStringList{unwritable};
    (w->*c.action)();
    // One file dialog, then one error box, in that order.
    ASSERT_EQ(prompt.asked.size(), 2);
    EXPECT_EQ(prompt.asked[0].title, c.dialogTitle);
    // Each dialog starts in the folder of the track file, although the answer given to the command
    // before it lay elsewhere.
    EXPECT_EQ(prompt.asked[0].dir, Q(dir.Path()));
    EXPECT_EQ(prompt.asked[1].title, "Error");
    EXPECT_EQ(prompt.asked[1].text, c.message);
  }

  // A density map that can be written says nothing.
  prompt.asked.clear();
  prompt.fileAnswers = QStringList{Q(dir.File("density.nii"))};
  w->FileSaveDensity();
  EXPECT_EQ(prompt.asked.size(), 1);
  // A NIfTI header is 348 bytes, so a larger file holds something beyond it.
  EXPECT_GT(QFileInfo(Q(dir.File("density.nii"))).size(), 348);
}

TEST_F(MainWindowData, RemapVolumeNeedsADocumentAndAnnouncesTheNewGrid)
{
  MainWindow* empty = new MainWindow();
  QSignalSpy emptyOpened(empty, &MainWindow::FileOpened);
  // 20 voxels of 0.5 mm span the same 10 mm as the 10 voxels of 1 mm in the track file: the grid
  // gets finer, its extent stays.
  int dim[3] = {20, 20, 20};
  float voxel[3] = {0.5f, 0.5f, 0.5f};
  EXPECT_FALSE(empty->RemapVolume(dim, voxel));
  EXPECT_EQ(emptyOpened.count(), 0);

  MainWindow* w = Loaded();
  // Attached after the load, so only what RemapVolume announces is counted.
  QSignalSpy opened(w, &MainWindow::FileOpened);
  // A single zero dimension must be refused without any announcement.
  int bad[3] = {0, 20, 20};
  EXPECT_FALSE(w->RemapVolume(bad, voxel));
  EXPECT_EQ(opened.count(), 0);
  EXPECT_TRUE(w->RemapVolume(dim, voxel));
  ASSERT_EQ(opened.count(), 1);
  EXPECT_TRUE(opened.at(0).at(0).toBool());
  EXPECT_EQ(w->GetDocument()->m_nDim[0], 20);
}

TEST_F(MainWindowData, HelpMenuOpensTheReadmeOrNamesTheFile)
{
  // The build puts the README into the data folder beside the programs, as the installation does.
  const QString readme = MainWindow::DocumentationFile();
  QFile built(readme);
  ASSERT_TRUE(built.open(QIODevice::ReadOnly)) << readme.toStdString();
  QFile source(VELUMINE_TEST_SOURCE_DIR "/../../README.md");
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  EXPECT_EQ(built.readAll(), source.readAll()) << "the copy follows the README";

  const QString missing = Q(dir.File("no-such-folder/README.md"));
  struct Case
  {
    const char* name;
    QString file; // empty: the program's own
    // What the replacement opener returns. In the "no file" case it would report success, yet it
    // must not be called at all.
    bool browserStarts;
    bool opened;
    QString message;
  };
  const Case cases[] = {
      {"browser", QString(), true, true, QString()},
      {"no browser", QString(), false, true,
       "No browser could be started to show the documentation. It is the file " + readme + "."},
      {"no file", missing, true, false, "The documentation file " + missing + " was not found."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    prompt.asked.clear();
    MainWindow* w = new MainWindow();
    QAction* entry = nullptr;
    // Looks the entry up as a user would, through the Help menu. The texts must match exactly,
    // including the & that marks the shortcut key.
    for (QAction* menu : w->menuBar()->actions())
      if (menu->menu() && menu->text() == "Help")
        for (QAction* a : menu->menu()->actions())
          if (a->text() == "Online &Documentation...")
            entry = a;
    ASSERT_NE(entry, nullptr);

    QList<QUrl> urls;
    // The opener is shared by all windows and this one refers to locals of the loop, so it must be
    // gone before the iteration ends. Setting it returns the one before, kept for that.
    const MainWindow::UrlOpener previousOpener = MainWindow::SetUrlOpener(
        [&urls, &c](const QUrl& url)
        {
          urls.append(url);
          return c.browserStarts;
        });
    const QString previousFile = MainWindow::SetDocumentationFile(c.file);
    entry->trigger();
    // Both settings are put back before the checks below, since a failing ASSERT leaves the test
    // at once and would carry them into later tests.
    MainWindow::SetDocumentationFile(previousFile);
    MainWindow::SetUrlOpener(previousOpener);

    // In the "no browser" case the address is still handed over once; only the opener's answer
    // differs, and that brings up the box.
    if (c.opened)
      EXPECT_EQ(urls, QList<QUrl>{QUrl::fromLocalFile(readme)});
    else
      EXPECT_TRUE(urls.isEmpty());
    if (c.message.isEmpty())
    {
      EXPECT_TRUE(prompt.asked.isEmpty());
    }
    else
    {
      ASSERT_EQ(prompt.asked.size(), 1);
      EXPECT_EQ(prompt.asked[0].title, "Error");
      EXPECT_EQ(prompt.asked[0].text, c.message);
    }
    w->close();
  }
}
} // namespace

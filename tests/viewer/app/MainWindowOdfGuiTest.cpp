// ODF volumes on screen through the main window's file command: the ODF reconstruction of a phantom over
// its own tracks, and a volume peaked along x coloured by direction.

#include "LobeForge.h"
#include "MainWindowTestSupport.h"
#include "OdfObject.h"
#include "OdfPropertyTreeWidget.h"
#include "PropertyPanel.h"
#include "GridFixtures.h"
#include "PathWeave.h"
#include "PhantomDataSet.h"
#include "ScriptedPrompt.h"
#include "TempDir.h"
#include "ToolRunner.h"
#include "TrackFixtures.h"
#include "TrackGroup.h"
#include "TrackWindow.h"
#include "panels/PanelTestSupport.h"

#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QSignalSpy>

#include <vtkActor.h>
#include <vtkNew.h>
#include <vtkPropCollection.h>

namespace
{
// The drawing tests photograph one view before and after the ODF volume loads and judge the glyphs
// by the pixels that changed; the dock test reads the property panel's tabs instead. The helpers
// depend on their order: ShownWindow, then OpenHidden, which provides the data set, then LoadOdf,
// which puts the volume into that data set's view.
class MainWindowOdfGui : public MainWindowTest
{
protected:
  MainWindow* ShownWindow()
  {
    MainWindow* w = new MainWindow();
    w->resize(480, 400);
    w->show();
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    return w;
  }

  // Opens the tracks, waits for their actors on screen, then hides them and sets a view along y.
  bool OpenHidden(MainWindow* w, const std::string& path)
  {
    w->LoadNewFile(Q(path), QVariantMap());
    // Two waits are needed: the document can be there while the actors of its tracks are still
    // being built. Either one running past 60 seconds makes the helper return false, which the
    // callers assert on.
    if (!QTest::qWaitFor([w] { return !w->IsLoading() && w->GetDocument(); }, 60000))
      return false;
    TrackWindow* view = w->GetTrackWindow();
    if (!QTest::qWaitFor([view] { return !view->IsTrackBeingBuilt(); }, 60000))
      return false;
    view->HideAllTrackGroups();
    view->SetCoordinateAnnotation(0);
    view->SetViewPoint("posterior");
    // The glyphs fill one slab of the volume: closer, they cover more of the picture.
    view->Zoom(2);
    return true;
  }

  // Through the File menu's "Load Odf data...", as a person would.
  bool LoadOdf(MainWindow* w, const std::string& path)
  {
    QAction* entry = nullptr;
    for (QAction* a : w->menuBar()->actions())
      if (a->menu() && a->text() == "File")
        for (QAction* sub : a->menu()->actions())
          if (sub->text() == "Load Odf data...")
            entry = sub;
    // A missing entry leaves the pointer null. A disabled one is refused here because triggering
    // it would do nothing and the wait below would run its full minute.
    if (!entry || !entry->isEnabled())
      return false;
    // The answer has to be queued before the trigger; with none queued the file question counts as
    // cancelled.
    prompt.fileAnswers << Q(path);
    entry->trigger();
    // Any ODF object ends this wait, so the view must have none when the helper is called.
    if (!QTest::qWaitFor([w] { return w->GetTrackWindow()->GetOdfObject() != nullptr; }, 60000))
      return false;
    w->GetTrackWindow()->GetOdfObject()->SetSkip(1);
    return true;
  }

  // Every shot overwrites the same file. The picture is read into memory before returning, so an
  // earlier shot stays valid after the next one.
  QImage Shot(MainWindow* w)
  {
    const std::string path = dir.File("shot.png");
    EXPECT_TRUE(w->GetTrackWindow()->SaveImage(Q(path), false, 1));
    return QImage(Q(path));
  }

  TempDir dir;
  ScriptedPrompt prompt;
};

// The fraction of pixels whose red, green and blue differences add up to more than 24: 8 in each
// channel makes 24 and is not counted, 9 in one of them makes 25 and is. Null pictures or pictures
// of unequal size give 0, so a failed shot fails the callers' minimum share.
double DifferingShare(const QImage& a, const QImage& b)
{
  if (a.size() != b.size() || a.isNull())
    return 0;
  int64_t differ = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
    {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      differ +=
          std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 24;
    }
  return double(differ) / (double(a.width()) * a.height());
}
} // namespace

TEST_F(MainWindowOdfGui, PhantomOdfsFromTheReconstructionToolShowOverItsTracks)
{
  Phantom::Options options;
  options.dims[0] = options.dims[1] = 24;
  options.dims[2] = 3;
  for (float& v : options.voxelSize)
    v = 2.f;
  options.gradientCount = 60;
  const Phantom phantom(options);
  ASSERT_TRUE(phantom.IsValid());
  // The writer returns an error text, empty on success, so a failure prints its reason.
  ASSERT_EQ(WritePhantomDataSet(phantom, dir.Path()), "");
  ScopedEnv env("DSI_PATH", dir.File("dsi"));
  // The steps are chained by file names: this tool writes its results under the prefix "recon",
  // the tracking tool reads that prefix to make tracks.trk, and the window later opens
  // recon_odf.nii from the same set.
  const RunResult odf =
      RunToolMain(LobeForge::Main, "lobeforge", {dir.File("dwi.nii"), "61", "181", dir.File("recon")});
  ASSERT_EQ(odf.code, 0) << odf.out << odf.err;
  const RunResult tracking =
      RunToolMain(PathWeave::Main, "pathweave",
                  {dir.File("recon"), dir.File("tracks.trk"), "-m", dir.File("mask.nii"), "1", "7"});
  ASSERT_EQ(tracking.code, 0) << tracking.out << tracking.err;

  MainWindow* w = ShownWindow();
  ASSERT_TRUE(OpenHidden(w, dir.File("tracks.trk")));
  const QImage before = Shot(w);
  ASSERT_TRUE(LoadOdf(w, dir.File("recon_odf.nii")));
  const QImage after = Shot(w);
  // One pixel in a hundred must change: 400 in a picture of 200 by 200.
  EXPECT_GE(DifferingShare(before, after), 0.01);
  EXPECT_EQ(prompt.Of("open").last().title, "Select ODF file");
  EXPECT_TRUE(prompt.Of("information").isEmpty());
}

TEST_F(MainWindowOdfGui, OdfsPeakedAlongXColouredByDirectionDrawMainlyRed)
{
  // Tracks only to give the data set its grid; they are hidden.
  FixtureTrack t;
  t.points = {1.5f, 4.5f, 4.5f, 6.5f, 4.5f, 4.5f};
  ASSERT_TRUE(WriteTrackFile(dir.File("tracks.trk"), MakeTrackHeader(8, 8, 8, 1, 1, 1), {t}));
  // The volume has the same 8 x 8 x 8 grid as the track header. With other dimensions it would be
  // refused, and LoadOdf would wait for an object that never comes.
  ASSERT_TRUE(WriteOdfAlongX(dir.File("recon_odf.nii"), 8, 8, 8));
  MainWindow* w = ShownWindow();
  ASSERT_TRUE(OpenHidden(w, dir.File("tracks.trk")));
  const QImage before = Shot(w);
  ASSERT_TRUE(LoadOdf(w, dir.File("recon_odf.nii")));
  // Set once the object exists and before the second shot, so the picture shows the colours being
  // tested.
  w->GetTrackWindow()->GetOdfObject()->SetColorCode(0);
  const QImage after = Shot(w);
  EXPECT_GE(DifferingShare(before, after), 0.01);
  int64_t drawn = 0, red = 0;
  for (int y = 0; y < after.height(); ++y)
    for (int x = 0; x < after.width(); ++x)
    {
      const QColor p = after.pixelColor(x, y), q = before.pixelColor(x, y);
      // The same threshold as in DifferingShare keeps unchanged background out of both counts.
      if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) <= 24)
        continue;
      ++drawn;
      // Red must be strictly the largest channel; greys and ties with green or blue count as drawn
      // but not as red.
      red += p.red() > p.green() && p.red() > p.blue();
    }
  // At least 70 percent, in whole numbers: 1005 drawn pixels need 703 red ones. With none drawn
  // this would hold as 0 >= 0, which the share check above catches.
  EXPECT_GE(red, drawn * 7 / 10) << red << " of " << drawn;
}

TEST_F(MainWindowOdfGui, PropertyDockHasTheOdfPageAndAGridPageForGridDataSets)
{
  FixtureTrack x, y;
  // One track along x and one along y, from 0.5 to 7.5, meeting at (4.5, 4.5, 4.5) when k is 4.
  // The grid record below has its centre there and names the tracks by their indexes, 0 and 1.
  for (int k = 0; k < 8; ++k)
  {
    x.points.insert(x.points.end(), {0.5f + float(k), 4.5f, 4.5f});
    y.points.insert(y.points.end(), {4.5f, 0.5f + float(k), 4.5f});
  }
  ASSERT_TRUE(WriteTrackFile(dir.File("grid.trk"), MakeTrackHeader(8, 8, 8, 1, 1, 1), {x, y}));
  GridRecordSpec r;
  r.centre[0] = r.centre[1] = r.centre[2] = 4.5f;
  r.boundary[0] = 0;
  r.boundary[1] = 1;
  ASSERT_TRUE(WriteWholeFile(dir.File("grid.grid"), GridFileBytes(GridFileSpec{}, {r})));
  // The same tracks again, but with no .grid file of the same base name beside them, so the
  // companion file is what sets the two data sets apart.
  ASSERT_TRUE(WriteTrackFile(dir.File("plain.trk"), MakeTrackHeader(8, 8, 8, 1, 1, 1), {x, y}));
  ASSERT_TRUE(WriteOdfAlongX(dir.File("recon_odf.nii"), 8, 8, 8));

  // Read afresh at each check, since the tabs change as data sets come and go.
  auto labels = [](MainWindow* w)
  {
    QStringList texts;
    QTabWidget* tabs = w->GetPropertyPanel()->GetUpperTabWidget();
    for (int i = 0; i < tabs->count(); ++i)
      texts << tabs->tabText(i);
    return texts;
  };
  MainWindow* w = ShownWindow();
  PropertyPanel* panel = w->GetPropertyPanel();
  ASSERT_NE(panel, nullptr);
  auto* odfPage = qobject_cast<OdfPropertyTreeWidget*>(panel->GetOdfPage());
  ASSERT_NE(odfPage, nullptr);
  // The grid page exists before any data set is open, although it has no tab yet; its tab comes
  // with a grid data set.
  ASSERT_NE(panel->GetGridPage(), nullptr);
  EXPECT_TRUE(labels(w).contains("ODF"));
  EXPECT_FALSE(labels(w).contains("Grid"));

  ASSERT_TRUE(OpenHidden(w, dir.File("grid.trk")));
  ASSERT_EQ(panel->GetUpperTabWidget()->indexOf(panel->GetGridPage()), 1);
  EXPECT_EQ(labels(w)[1], "Grid");
  ASSERT_TRUE(LoadOdf(w, dir.File("recon_odf.nii")));
  // The page follows the view's current object without being told by the test.
  EXPECT_EQ(odfPage->GetOdfObject(), w->GetTrackWindow()->GetOdfObject());
  EXPECT_FALSE(odfPage->topLevelItem(1)->isHidden()); // "Source", shown with a current object

  // The next data set without a grid file takes the page away again.
  w->CloseDoc();
  ASSERT_TRUE(OpenHidden(w, dir.File("plain.trk")));
  EXPECT_FALSE(labels(w).contains("Grid"));
  EXPECT_TRUE(labels(w).contains("ODF"));
}

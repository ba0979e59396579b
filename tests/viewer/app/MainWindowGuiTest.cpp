/*
 * Opens track files in a shown main window and checks what reaches the screen and the disk. Load
 * waits in turn for the end of the load, the building of the tracks and the arrival of their
 * actors in the renderer, so it has to come before Shot. Shot saves the view to a file and reads
 * it back, and CountPixels turns that image into counts which are compared as proportions, not as
 * exact pixels. The capture test skips both helpers, because there the window takes its own
 * picture and closes itself.
 */
#include "MainWindow.h"
#include "MainWindowTestSupport.h"
#include "ScriptedPrompt.h"
#include "TempDir.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackFixtures.h"
#include "TrackGroup.h"
#include "TrackWindow.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <vtkActor.h>
#include <vtkNew.h>
#include <vtkPropCollection.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

FixtureTrack MakeTrack(const std::vector<float>& points)
{
  FixtureTrack t;
  t.points = points;
  return t;
}

struct PixelCount
{
  int64_t drawn = 0; // differs from the background
  int64_t red = 0;   // of those, clearly red
  int64_t total = 0;
};

// Pixels outside the orientation marker's corner (right 8.5 %, bottom 8.5 % of the view).
PixelCount CountPixels(const QImage& image, const QColor& background)
{
  PixelCount count;
  const int w = image.width();
  const int h = image.height();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
    {
      // Image rows grow downwards, so a large y is the bottom. In a 480 x 400 image this skips x
      // from 440 and y from 366, and the skipped pixels are left out of the total as well.
      if (x >= 0.915 * w && y >= (1 - 0.085) * h)
        continue;
      ++count.total;
      const QColor c = image.pixelColor(x, y);
      // The three channel differences are added up: a pixel that is 8 off in each channel sums to
      // 24 and is still background, one more step in any channel makes it drawn.
      if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
              std::abs(c.blue() - background.blue()) <=
          24)
        continue;
      ++count.drawn;
      // Red has to be more than twice the stronger of the other two channels: (100, 49, 20)
      // counts, (100, 50, 20) does not. The floor of 60 keeps out dark pixels whose ratio means
      // little.
      if (c.red() > 60 && c.red() > 2 * std::max(c.green(), c.blue()))
        ++count.red;
    }
  return count;
}

class MainWindowGui : public MainWindowTest
{
protected:
  MainWindow* ShownWindow()
  {
    MainWindow* w = new MainWindow();
    w->resize(480, 400);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    return w;
  }

  // Loads the file and waits until the first group's actors are on screen.
  void Load(MainWindow* w, const QString& path)
  {
    // The spy has to exist before the load starts, or the signal could be missed. A failed ASSERT
    // in this helper ends only the helper, not the calling test.
    QSignalSpy opened(w, &MainWindow::FileOpened);
    w->LoadNewFile(path, QVariantMap());
    ASSERT_TRUE(QTest::qWaitFor([w] { return !w->IsLoading(); }, 30000));
    ASSERT_EQ(opened.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([w] { return !w->GetTrackWindow()->IsTrackBeingBuilt(); }, 30000));
    // The built actors reach the renderer through queued signals.
    ASSERT_TRUE(QTest::qWaitFor(
        [w]
        {
          TrackView* view = w->GetTrackWindow();
          // An empty actor list counts as not ready; otherwise the loop below would have nothing
          // to check and would report success too early.
          if (view->GetTrackGroups().isEmpty() || view->GetTrackGroups()[0]->m_listActors.isEmpty())
            return false;
          vtkNew<vtkPropCollection> shown;
          view->GetVisibleProps(shown);
          for (vtkActor* actor : view->GetTrackGroups()[0]->m_listActors)
            if (!shown->IsItemPresent(actor))
              return false;
          return true;
        },
        30000));
  }

  QImage Shot(MainWindow* w)
  {
    const std::string path = dir.File("shot.png");
    // ASSERT can't be used in a function that returns a value, so a failed save is only recorded
    // here.
    EXPECT_TRUE(w->GetTrackWindow()->SaveImage(Q(path), false, 1));
    return QImage(Q(path));
  }

  TempDir dir;
  ScriptedPrompt prompt;
};

} // namespace

TEST_F(MainWindowGui, OpenedFileShowsOneGroupWithThreeSliceFilters)
{
  MainWindow* w = ShownWindow();
  const std::string path = dir.File("bundle.trk");
  const TRACK_HEADER h = MakeTrackHeader(20, 20, 20, 1, 1, 1);
  ASSERT_TRUE(WriteTrackFile(path, h, MakeSyntheticTracks(h, 50, 5, 20)));
  Load(w, Q(path));

  const QList<TrackGroup*>& groups = w->GetTrackWindow()->GetTrackGroups();
  ASSERT_EQ(groups.size(), 1);
  EXPECT_EQ(groups[0]->GetName(), "Track 1");
  EXPECT_EQ(groups[0]->GetSliceFilters().size(), 3);
  EXPECT_EQ(w->GetTrackWindow()->GetCurrentTrackGroup(), groups[0]);
  EXPECT_TRUE(w->windowTitle().contains(Q(path)));
  EXPECT_TRUE(prompt.asked.isEmpty());
}

TEST_F(MainWindowGui, ScreenshotShowsTheLoadedTracks)
{
  struct Case
  {
    const char* name;
    std::vector<FixtureTrack> tracks;
    bool red; // tracks along x take the x direction's colour
  };
  // The reset camera shows the x-z plane of the cube. One track zig-zagging through it from side to
  // side, top to bottom; and a stack of straight tracks along x.
  std::vector<float> zigzag;
  // 25 points with x running from 1.0 to 10.6 while z jumps between 1 and 11; y stays at 6, the
  // middle of the 12 mm cube.
  for (int i = 0; i <= 24; ++i)
    zigzag.insert(zigzag.end(), {1.0f + 0.4f * i, 6.0f, (i % 2) ? 11.0f : 1.0f});
  std::vector<FixtureTrack> alongX;
  // 40 tracks of three points each, stacked in z from 1.0 to 10.75.
  for (int i = 0; i < 40; ++i)
    alongX.push_back(MakeTrack(
        {1.0f, 6.0f, 1.0f + 0.25f * i, 6.0f, 6.0f, 1.0f + 0.25f * i, 11.0f, 6.0f, 1.0f + 0.25f * i}));
  const std::vector<Case> cases = {
      {"one zig-zag track", {MakeTrack(zigzag)}, false},
      {"tracks along x", alongX, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    MainWindow* w = ShownWindow();
    const std::string path = dir.File(std::string(c.name) + ".trk");
    ASSERT_TRUE(WriteTrackFile(path, MakeTrackHeader(12, 12, 12, 1, 1, 1), c.tracks));
    Load(w, Q(path));
    const QImage image = Shot(w);
    ASSERT_FALSE(image.isNull());
    const PixelCount count = CountPixels(image, w->GetTrackWindow()->GetBackgroundColor());
    EXPECT_GE(count.drawn, count.total / 50) << count.drawn << " of " << count.total;
    if (c.red)
    {
      EXPECT_GE(count.red, count.drawn * 8 / 10) << count.red << " of " << count.drawn;
    }
    w->close();
    // The next case starts only when the closed window has left the list, so each case runs with a
    // first window.
    ASSERT_TRUE(QTest::qWaitFor([] { return MainWindow::m_listMainWindows.isEmpty(); }, 10000));
  }
}

TEST_F(MainWindowGui, CaptureRunSavesTheViewAndClosesTheWindow)
{
  const std::string track = dir.File("capture.trk");
  const TRACK_HEADER h = MakeTrackHeader(20, 20, 20, 1, 1, 1);
  ASSERT_TRUE(WriteTrackFile(track, h, MakeSyntheticTracks(h, 50, 5, 20)));
  struct Case
  {
    const char* name;
    std::string shot;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {"writable", dir.File("capture.png"), 0},
      {"unwritable folder", dir.File("missing/capture.png"), 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The recorded exit codes outlive a case, so they are cleared before the next run adds its
    // own.
    ExitCodes().clear();
    // The pointer turns null when the window is deleted, which is how the wait below notices the
    // end of the run.
    QPointer<MainWindow> w = ShownWindow();
    QVariantMap args;
    args["ScreenShotFile"] = Q(c.shot);
    w->LoadNewFile(Q(track), args);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 30000)) << "the window closes itself";
    EXPECT_EQ(ExitCodes(), std::vector<int>{c.exitCode});
    EXPECT_TRUE(prompt.asked.isEmpty());
    const QImage image(Q(c.shot));
    EXPECT_EQ(image.isNull(), c.exitCode != 0);
    if (!image.isNull())
    {
      // The view is gone by now and can't be asked for its background colour, so the top left
      // pixel stands for it.
      EXPECT_GT(CountPixels(image, image.pixelColor(0, 0)).drawn, 0);
    }
  }
}

// What the overview and settings trees add to a burst of new objects: 1,000 sphere ROIs and 300 track
// groups added in one handler, timed until every queued row update has run, with both trees alive against
// the same adds in a window without trees (target: at most 2x), and 2,000 ROIs against 1,000 with the
// trees (target: at most 2.5x, so that no row or icon is rebuilt for every ROI on every add).

#include "BenchUtil.h"
#include "MainWindow.h"
#include "OverviewTreeWidget.h"
#include "ROI.h"
#include "SettingsTreeWidget.h"
#include "TrackDoc.h"
#include "TrackFixtures.h"
#include "TrackGroup.h"
#include "TrackWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{
QString g_tracks;

// Spins the event loop until the condition holds; false after ten minutes.
template <typename Done> bool Spin(Done done)
{
  QElapsedTimer t;
  t.start();
  while (!done())
  {
    if (t.elapsed() > 600000)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Outside an event loop, windows closed with deleteLater go only when asked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

// Everything queued so far has been delivered.
void Drain(QObject* receiver)
{
  bool done = false;
  QMetaObject::invokeMethod(
      receiver, [&done] { done = true; }, Qt::QueuedConnection);
  Spin([&done] { return done; });
}

// A main window with the small data set loaded, with or without the trees in a plain window over it.
struct Window
{
  explicit Window(bool trees)
  {
    window = new MainWindow();
    holder = new QWidget(window, Qt::Window);
    if (trees)
    {
      new OverviewTreeWidget(holder);
      new SettingsTreeWidget(holder);
    }
    window->LoadTrackFile(g_tracks);
    Spin([this] { return !window->IsLoading() && window->GetDocument(); });
    Drain(holder);
  }
  ~Window()
  {
    // Closed without the question about saving the scene.
    window->CloseDoc();
    window->close();
    Spin([] { return MainWindow::m_listMainWindows.isEmpty(); });
  }

  // Seconds from the first add until the queued updates have run; the objects go again afterwards.
  double Burst(int rois, int groups)
  {
    TrackWindow* view = window->GetTrackWindow();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rois; ++i)
    {
      ROI* roi = view->InitializeNewROI();
      roi->SetROIBall(5 + i % 3, 5, 5, 1 + i % 2);
      roi->SetName(QString("ROI %1").arg(i));
      view->AddROI(roi, false);
    }
    for (int i = 0; i < groups; ++i)
      view->AddTrackGroup(view->InitializeNewTrackGroup());
    Drain(holder);
    const double seconds = t.nsecsElapsed() * 1e-9;
    view->DeleteAllTrackGroups();
    view->DeleteAllROIs();
    Drain(holder);
    return seconds;
  }

  MainWindow* window; // deletes itself when closed
  QWidget* holder;
};

void BM_BurstWithTreesAgainstWithout(benchmark::State& state)
{
  const int rois = BenchSize(1000, 20);
  const int groups = BenchSize(300, 6);
  for (auto _ : state)
  {
    double bare = 0, trees = 0, twice = 0;
    {
      Window w(false);
      bare = w.Burst(rois, groups);
    }
    {
      Window w(true);
      trees = w.Burst(rois, groups);
      twice = w.Burst(2 * rois, groups);
    }
    state.counters["without_trees_s"] = bare;
    state.counters["with_trees_s"] = trees;
    state.counters["with_trees_2x_rois_s"] = twice;
    state.counters["ratio_trees"] = trees / bare;
    state.counters["ratio_2x_rois"] = twice / trees;
  }
}
BENCHMARK(BM_BurstWithTreesAgainstWithout)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
  QTemporaryDir home;
  if (!home.isValid())
    return 1;
  // The windows and trees write their settings: keep them out of the user's.
  setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit().constData(), 1);
  if (!std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);

  FixtureTrack t;
  t.points = {1.5f, 2.5f, 5.5f, 4.5f, 2.5f, 5.5f, 7.5f, 2.5f, 5.5f};
  g_tracks = home.path() + "/tracks.trk";
  if (!WriteTrackFile(g_tracks.toStdString(), MakeTrackHeader(10, 10, 10, 1, 1, 1), {t, t}))
    return 1;

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

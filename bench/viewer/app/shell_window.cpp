// The shell around the 3-D view: a main window (docks and their trees, actions, menus, toolbar, settings)
// built and shown next to a bare 3-D view window built and shown, and one round of the data-set
// announcement that every panel and action group follows. Runs on the display it is given (Xvfb).
//   BM_BareTrackWindowShown: a TrackWindow of its own, from construction until it is exposed, then deleted
//   BM_MainWindowShown:      a MainWindow, the same; its time minus the bare view's is the shell's share
//   BM_FileOpenedRound:      FileOpened(true) then FileOpened(false) on a shown window without data, and
//                            the view's queued calls after them: the overlay switch draws the view there,
//                            once for both announcements
//   BM_FileOpenedRoundNoRender: the same without the view's overlay switch: the share of the panels and
//                            the action groups
// A view is shown once before the runs, so that the first one does not carry the display's set-up.

#include "BenchQt.h"
#include "BenchViewer.h"
#include "MainWindow.h"
#include "TrackWindow.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QWindow>

namespace
{
template <typename W> bool Exposed(W* w)
{
  return w->windowHandle() && w->windowHandle()->isExposed();
}

void BM_BareTrackWindowShown(benchmark::State& state)
{
  for (auto _ : state)
  {
    auto* view = new TrackWindow();
    view->resize(800, 600);
    view->show();
    if (!Spin([view] { return Exposed(view); }, 10000))
      state.SkipWithError("the view was not exposed");
    state.PauseTiming();
    delete view;
    Spin([] { return false; }, 20);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BareTrackWindowShown)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MainWindowShown(benchmark::State& state)
{
  for (auto _ : state)
  {
    auto* w = new MainWindow();
    w->resize(800, 600);
    w->show();
    if (!Spin([w] { return Exposed(w); }, 10000))
      state.SkipWithError("the window was not exposed");
    state.PauseTiming();
    delete w;
    Spin([] { return false; }, 20);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MainWindowShown)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileOpenedRound(benchmark::State& state)
{
  MainWindow* w = ShowMainWindow(800, 600);
  for (auto _ : state)
  {
    emit w->FileOpened(true);
    emit w->FileOpened(false);
    QCoreApplication::sendPostedEvents(w->GetTrackWindow(), QEvent::MetaCall);
  }
  delete w;
}
BENCHMARK(BM_FileOpenedRound)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FileOpenedRoundNoRender(benchmark::State& state)
{
  MainWindow* w = ShowMainWindow(800, 600);
  QObject::disconnect(w, &MainWindow::FileOpened, w->GetTrackWindow(), &TrackView::ShowOverlayRenderer);
  for (auto _ : state)
  {
    emit w->FileOpened(true);
    emit w->FileOpened(false);
    QCoreApplication::sendPostedEvents(w->GetTrackWindow(), QEvent::MetaCall);
  }
  delete w;
}
BENCHMARK(BM_FileOpenedRoundNoRender)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
  BenchQtApp bench(argc, argv, BenchDisplay::GivenVtk);
  if (!bench.IsReady())
    return 1;
  {
    TrackWindow warmUp;
    warmUp.show();
    Spin([&warmUp] { return Exposed(&warmUp); }, 10000);
  }
  return bench.Run(argc, argv);
}

// One "Opacity" drag step through the track panel's row against the view's setter called directly, on
// the demo group in a shown window whose view draws every step (target: at most 1.1x: the row's
// announcement is written back without a second setter call or a second render).

#include "BenchUtil.h"
#include "BenchViewer.h"
#include "TrackGroup.h"
#include "TrackPropertyTreeWidget.h"
#include "TreeWidgetItem.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace
{
QString g_home;

// Until every main window is gone: windows closed with deleteLater go only when asked outside an
// event loop.
void CloseAll()
{
  Spin(
      []
      {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return MainWindow::m_listMainWindows.isEmpty();
      });
}

void BM_OpacityDragStep(benchmark::State& state)
{
  const std::string tracks = WriteBenchTrackFile(g_home, "demo.trk", BenchSize(20000, 200));
  MainWindow* window = ShowMainWindow(800, 600);
  auto* holder = new QWidget(window, Qt::Window);
  auto* tree = new TrackPropertyTreeWidget(holder);
  holder->show();
  window->LoadTrackFile(QString::fromStdString(tracks));
  Spin([window] { return Settled(window); });
  TrackWindow* view = window->GetTrackWindow();
  TrackGroup* tg = view->GetCurrentTrackGroup();
  TreeWidgetItem* row = tree->OpacityRow();
  const int steps = BenchSize(200, 5);
  double throughRow = 0, direct = 0;
  for (auto _ : state)
  {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < steps; ++i)
      emit row->valueChanged(i % 2 ? 0.6 : 0.5);
    throughRow = t.nsecsElapsed() * 1e-6 / steps;
    t.restart();
    for (int i = 0; i < steps; ++i)
      view->SetTrackGroupOpacity(i % 2 ? 0.6 : 0.5, tg);
    direct = t.nsecsElapsed() * 1e-6 / steps;
  }
  state.counters["row_step_ms"] = throughRow;
  state.counters["setter_step_ms"] = direct;
  state.counters["ratio"] = direct > 0 ? throughRow / direct : 0;
  window->close();
  CloseAll();
}
BENCHMARK(BM_OpacityDragStep)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
  BenchQtApp app(argc, argv, BenchDisplay::GivenVtk);
  if (!app.IsReady())
    return 1;
  g_home = app.Home();
  return app.Run(argc, argv);
}

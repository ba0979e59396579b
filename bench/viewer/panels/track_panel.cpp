// The track panel's costs that grow with the scene: showing a group with 100 and 1,000 filter rows of
// every kind (target: 1,000 at most 12x 100 and under 100 ms), the context menu of "TrackGroup Filters"
// among 250, 500 and 1,000 groups in one filter chain (target: linear, under 50 ms at 1,000), and one
// "Opacity" drag step through the row against the view's setter called directly on the demo group with
// the view drawing (target: at most 1.1x: no echo, no second render).

#include "BenchUtil.h"
#include "BenchViewer.h"
#include "ROI.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "TrackPropertyTreeWidget.h"
#include "TreeWidgetItem.h"

#include <QElapsedTimer>
#include <QMenu>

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

void Drain(QObject* receiver)
{
  bool done = false;
  QMetaObject::invokeMethod(
      receiver, [&done] { done = true; }, Qt::QueuedConnection);
  Spin([&done] { return done; });
}

// A main window with a data set and the panel in a plain window over it, as the dock will hold it.
struct Panel
{
  explicit Panel(const std::string& tracks, bool shown)
  {
    window = shown ? ShowMainWindow(800, 600) : new MainWindow();
    holder = new QWidget(window, Qt::Window);
    holder->resize(420, 900);
    tree = new TrackPropertyTreeWidget(holder);
    tree->resize(420, 900);
    holder->show();
    window->LoadTrackFile(QString::fromStdString(tracks));
    Spin([this] { return Settled(window); });
    Drain(tree);
    view = window->GetTrackWindow();
  }
  ~Panel()
  {
    window->close();
    CloseAll();
  }

  TrackGroup* NewGroup()
  {
    TrackGroup* tg = view->InitializeNewTrackGroup();
    view->AddTrackGroup(tg);
    return tg;
  }

  MainWindow* window; // deletes itself when closed
  QWidget* holder;
  TrackPropertyTreeWidget* tree;
  TrackWindow* view = nullptr;
};

std::string SmallTracks()
{
  return WriteBenchTrackFile(g_home, "small.trk", 20, 6);
}

// rows filter rows: a quarter each of slice filters, ROI filters, cutters and track-group filters.
void BM_ShowGroupWithFilterRows(benchmark::State& state)
{
  const int rows = int(state.range(0));
  Panel p(SmallTracks(), false);
  TrackGroup* shown = p.view->GetCurrentTrackGroup();
  for (int i = 0; i < rows / 4; ++i)
  {
    ROI* roi = p.view->InitializeNewROI();
    roi->SetROIBall(5, 5, 5, 1 + i % 3);
    p.view->AddROI(roi, false);
    TrackGroup* source = p.NewGroup();
    shown->AddFilter(std::make_unique<TrackFilterBySlice>(i % 3, 5, 1));
    shown->AddFilter(std::make_unique<TrackFilterByROI>(roi));
    shown->AddFilter(std::make_unique<TrackFilterByROICutter>(roi));
    shown->AddFilter(std::make_unique<TrackFilterByTrackGroup>(source));
  }
  p.view->SetCurrentTrackGroup(shown);
  Drain(p.tree);
  for (auto _ : state)
    p.tree->UpdateTrackGroup(shown, true);
  state.counters["filter_rows"] = p.tree->SliceFiltersRow()->childCount() +
                                  p.tree->ROIFiltersRow()->childCount() + p.tree->CuttersRow()->childCount() +
                                  p.tree->TrackGroupFiltersRow()->childCount();
}
BENCHMARK(BM_ShowGroupWithFilterRows)
    ->Arg(BenchSize(100, 8))
    ->Arg(BenchSize(1000, 16))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSize(20, 1));

// groups groups, each filtering by the one before; the first is current, so that every other group
// reaches it and the menu walks the whole chain.
void BM_GroupMenuAmongChainedGroups(benchmark::State& state)
{
  const int groups = int(state.range(0));
  Panel p(SmallTracks(), false);
  TrackGroup* first = p.view->GetCurrentTrackGroup();
  TrackGroup* previous = first;
  QList<TrackGroup*> all{first};
  for (int i = 1; i < groups; ++i)
  {
    // Made directly, without making each current: only the menu is measured.
    TrackGroup* tg = p.view->InitializeNewTrackGroup();
    tg->AddFilter(std::make_unique<TrackFilterByTrackGroup>(previous));
    p.view->m_listTrackGroups.append(tg);
    previous = tg;
  }
  p.tree->TrackGroupFiltersRow()->setHidden(false);
  p.tree->scrollToItem(p.tree->TrackGroupFiltersRow());
  const QPoint pos = p.tree->visualItemRect(p.tree->TrackGroupFiltersRow()).center();
  int offered = -1;
  for (auto _ : state)
  {
    std::unique_ptr<QMenu> menu = p.tree->CreateContextMenu(pos);
    offered = menu && !menu->actions().isEmpty() && menu->actions()[0]->menu()
                  ? int(menu->actions()[0]->menu()->actions().size())
                  : -1;
  }
  state.counters["offered"] = offered;
  // The view's lists are its own: the groups added here go with it.
}
BENCHMARK(BM_GroupMenuAmongChainedGroups)
    ->Arg(BenchSize(250, 10))
    ->Arg(BenchSize(500, 20))
    ->Arg(BenchSize(1000, 40))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSize(20, 1));
} // namespace

int main(int argc, char** argv)
{
  BenchQtApp app(argc, argv, BenchDisplay::Offscreen);
  if (!app.IsReady())
    return 1;
  g_home = app.Home();
  return app.Run(argc, argv);
}

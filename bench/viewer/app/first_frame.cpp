// A track file opened in a main window, up to its first rendered frame (loading, the commit, the
// first group with its slice filters, filtering, actor building and one render); then every track
// shown (skip and slice filters off) up to the next frame. Runs on the display it is given (Xvfb).
//   first_frame_s:  from LoadNewFile to the end of the first render
//   all_tracks_s:   from switching the filters off to the end of the next frame (re-filtering,
//                   building and the render that the view makes itself with forced rendering)
//   render_again_s: one more render of the same scene (the GL driver's share of the above)
//   actors:         track actors after the switch (a new actor every 200000 points)
//   shown_first:    tracks shown in the first frame

#include "BenchUtil.h"
#include "BenchViewer.h"
#include "MainWindow.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackFixtures.h"
#include "TrackGroup.h"
#include "TrackWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <vtkActor.h>
#include <vtkMapper.h>
#include <vtkPolyData.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

std::string g_trackFile;
int g_trackCount = 0;
const int kPointsPerTrack = 30;

int TrackActorCount(TrackGroup* group)
{
  int n = 0;
  for (vtkActor* a : group->GetActors())
  {
    vtkMapper* m = a->GetMapper();
    auto* pd = m ? vtkPolyData::SafeDownCast(m->GetInputDataObject(0, 0)) : nullptr;
    if (pd && pd->GetNumberOfLines() > 0)
      ++n;
  }
  return n;
}

void BM_FirstFrame(benchmark::State& state)
{
  for (auto _ : state)
  {
    MainWindow* w = ShowMainWindow(1000, 800);

    QElapsedTimer t;
    t.start();
    w->LoadNewFile(QString::fromStdString(g_trackFile), QVariantMap());
    if (!Spin([w] { return Settled(w); }))
    {
      state.SkipWithError("the data set did not settle");
      delete w;
      return;
    }
    TrackWindow* view = w->GetTrackWindow();
    view->RenderSelf();
    const double first = t.nsecsElapsed() * 1e-9;
    TrackGroup* group = view->GetCurrentTrackGroup();
    const double shownFirst = double(group->m_nNumberOfShownTracks);

    t.restart();
    group->EnableSkip(false);
    for (TrackFilterBySlice* f : group->GetSliceFilters())
      f->SetEnabled(false);
    view->MayUpdate(true);
    Spin([w] { return Settled(w); });
    const double all = t.nsecsElapsed() * 1e-9;
    t.restart();
    view->RenderSelf();
    const double again = t.nsecsElapsed() * 1e-9;

    state.counters["first_frame_s"] = first;
    state.counters["all_tracks_s"] = all;
    state.counters["render_again_s"] = again;
    state.counters["actors"] = TrackActorCount(group);
    state.counters["shown_first"] = shownFirst;
    state.counters["tracks"] = g_trackCount;

    CloseMainWindow(w);
  }
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
  BenchQtApp bench(argc, argv, BenchDisplay::Given);
  if (!bench.IsReady())
    return 1;
  g_trackCount = BenchSize(1000000, 2000);
  g_trackFile = WriteBenchTrackFile(bench.Home(), "big.trk", g_trackCount, kPointsPerTrack);
  if (g_trackFile.empty())
    return 1;
  return bench.Run(argc, argv);
}

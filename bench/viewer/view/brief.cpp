// New track groups from brief text: one brief of ten lines against ten briefs of one line each, over
// the demo data set. Both make the same ten groups; the ten-line
// brief must not cost more than 1.2 times the ten single lines.
//   lines_s:   one TrackNewFromBrief with ten lines
//   singles_s: ten TrackNewFromBrief calls of one line

#include "BenchUtil.h"
#include "BenchViewer.h"
#include "LoadingThread.h"
#include "TrackDoc.h"
#include "TrackFixtures.h"
#include "TrackView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{

TrackDoc* g_doc = nullptr;

// Ten lines of the kinds of items a saved brief holds, each group a little different. Lines and
// end points, so that building tubes does not drown the figures of the briefs themselves.
QStringList BriefLines()
{
  QStringList lines;
  for (int i = 0; i < 10; ++i)
    lines << QStringLiteral("name(bundle %1);length(%2,%3,mm);skip(%4);render(%5);saturation(0.8);")
                 .arg(i)
                 .arg(10 + i)
                 .arg(150 + 5 * i)
                 .arg(50 + 5 * i)
                 .arg(i % 2 ? "line" : "end point");
  return lines;
}

void Run(benchmark::State& state, bool asOneBrief)
{
  TrackView view;
  g_doc->AttachView(&view);
  const QStringList lines = BriefLines();
  const QString whole = lines.join(QLatin1Char('\n'));
  for (auto _ : state)
  {
    if (asOneBrief)
      benchmark::DoNotOptimize(view.TrackNewFromBrief(whole));
    else
      for (const QString& line : lines)
        benchmark::DoNotOptimize(view.TrackNewFromBrief(line));
    state.PauseTiming();
    view.DeleteAllTrackGroups();
    state.ResumeTiming();
  }
  g_doc->DetachView(&view);
}

void BM_BriefOfTenLines(benchmark::State& state)
{
  Run(state, true);
}
BENCHMARK(BM_BriefOfTenLines)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TenBriefsOfOneLine(benchmark::State& state)
{
  Run(state, false);
}
BENCHMARK(BM_TenBriefsOfOneLine)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
  // The view is never shown.
  BenchQtApp bench(argc, argv, BenchDisplay::Offscreen);
  if (!bench.IsReady())
    return 1;
  const std::string file = WriteBenchTrackFile(bench.Home(), "tracks.trk", BenchSize(20000, 200));
  if (file.empty())
    return 1;
  auto doc = std::make_unique<TrackDoc>();
  if (!LoadTrackFile(file, doc.get()))
  {
    std::fprintf(stderr, "can not load %s\n", file.c_str());
    return 1;
  }
  g_doc = doc.get();
  return bench.Run(argc, argv);
}

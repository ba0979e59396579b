// Smoothing a track file of 30-point tracks (2 scalars, 1 property) at a step of 0.5 voxel, at two
// sizes to show the time is linear in the number of points:
//   Mpoints_per_s: input points smoothed a second
//   peak_extra_MiB: resident memory the pass adds at its peak (flat in the number of tracks)

#include "BenchMeasure.h"
#include "BenchUtil.h"
#include "StrandSmooth.h"
#include "TempDir.h"
#include "TrackFixtures.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace
{
const int kPoints = 30, kScalars = 2, kProperties = 1;

struct SmoothData
{
  TempDir dir;
  StrandSmooth::Options options;
};

const SmoothData& DataFor(int tracks)
{
  static std::map<int, std::unique_ptr<SmoothData>> cache;
  std::unique_ptr<SmoothData>& slot = cache[tracks];
  if (!slot)
  {
    slot.reset(new SmoothData);
    StrandSmooth::Options& o = slot->options;
    o.input = slot->dir.File("in.trk");
    o.output = slot->dir.File("out.trk");
    o.step = 0.5f;
    const TRACK_HEADER h = MakeTrackHeader(128, 128, 80, 1.5f, 1.5f, 1.5f, kScalars, kProperties);
    if (!WriteSyntheticTrackFile(o.input, h, tracks, kPoints, kPoints, 4))
      std::abort();
  }
  return *slot;
}

void BM_StrandSmooth(benchmark::State& state)
{
  const int tracks = int(state.range(0));
  const SmoothData& data = DataFor(tracks);
  std::ostream discard(nullptr);
  MeasureTrackPass(state, "strandsmooth", tracks, kPoints,
                   [&]
                   {
                     if (StrandSmooth::Run(data.options, discard, discard) != 0)
                       state.SkipWithError("smoothing failed");
                   });
}
} // namespace

BENCHMARK(BM_StrandSmooth)
    ->Arg(BenchSize(250000, 100))
    ->Arg(BenchSize(1000000, 300))
    ->Iterations(BenchSize(3, 1))
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

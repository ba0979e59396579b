// Transforming a track file of 30-point tracks (2 scalars, 1 property) through an FSL matrix, at two
// sizes to show the time is linear in the number of points:
//   Mpoints_per_s: points transformed a second
//   peak_extra_MiB: resident memory the pass adds at its peak (flat in the number of tracks)

#include "BenchMeasure.h"
#include "BenchUtil.h"
#include "StrandWarp.h"
#include "TempDir.h"
#include "TrackFixtures.h"
#include "VolumeFixtures.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
const int kPoints = 30, kScalars = 2, kProperties = 1;

struct WarpData
{
  TempDir dir;
  StrandWarp::Options options;
};

const WarpData& DataFor(int tracks)
{
  static std::map<int, std::unique_ptr<WarpData>> cache;
  std::unique_ptr<WarpData>& slot = cache[tracks];
  if (!slot)
  {
    slot.reset(new WarpData);
    StrandWarp::Options& o = slot->options;
    o.input = slot->dir.File("in.trk");
    o.output = slot->dir.File("out.trk");
    const TRACK_HEADER h = MakeTrackHeader(128, 128, 80, 1.5f, 1.5f, 1.5f, kScalars, kProperties);
    if (!WriteSyntheticTrackFile(o.input, h, tracks, kPoints, kPoints, 3))
      std::abort();
    VolumeFixtureSpec spec;
    spec.datatype = DT_UINT8;
    spec.dims = {128, 128, 80};
    spec.pixdim = {1.5f, 1.5f, 1.5f};
    spec.qformCode = 1;
    const std::vector<double> zeros(spec.VoxelCount(), 0.0);
    o.sourceVolume = WriteVolumeFixture(slot->dir.File("src"), VolumeForm::Nii, spec, zeros);
    spec.dims = {182, 218, 182};
    spec.pixdim = {1, 1, 1};
    spec.qfac = -1;
    o.referenceVolume = WriteVolumeFixture(slot->dir.File("ref"), VolumeForm::Nii, spec,
                                           std::vector<double>(spec.VoxelCount(), 0.0));
    o.registrationFile = slot->dir.File("reg.mat");
    std::ofstream(o.registrationFile) << "1.02 0.03 0 -4\n-0.03 0.99 0.01 6\n0 -0.01 1.01 2\n0 0 0 1\n";
  }
  return *slot;
}

void BM_StrandWarp(benchmark::State& state)
{
  const int tracks = int(state.range(0));
  const WarpData& data = DataFor(tracks);
  std::ostream discard(nullptr);
  MeasureTrackPass(state, "strandwarp", tracks, kPoints,
                   [&]
                   {
                     if (StrandWarp::Run(data.options, discard, discard) != 0)
                       state.SkipWithError("warp failed");
                   });
}
} // namespace

BENCHMARK(BM_StrandWarp)
    ->Arg(BenchSize(250000, 100))
    ->Arg(BenchSize(1000000, 300))
    ->Iterations(BenchSize(3, 1))
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// Re-filtering a track group of 1,000,000 tracks of 20 points (skip, length, three slice filters and a
// voxel ROI) against a plain loop that reads each track's weight and voxel bounds, timed just before
// it in the same iteration (thread CPU time of both).
//   x_plain: refresh time / plain loop time (median over the iterations)
//   ns_per_track: refresh time per track; plain_ms: the plain loop's time; shown, voxels: the result
// Cases: 0 the new-group default (only the slab across y enabled), 1 all three slabs enabled (half the
// grid each), 2 slabs over the whole grid, so that the ROI test runs on every track.

#include "BenchTiming.h"
#include "BenchUtil.h"
#include "ROIData.h"
#include "Track.h"
#include "TrackFilter.h"
#include "TrackGroupData.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <time.h>
#include <vector>

namespace
{
const int kDim[3] = {160, 160, 100};
const float kVoxel[3] = {1, 1, 1};
const int kPoints = 20;

// Thread CPU time: the ratio stays meaningful on a machine busy with other work.
double Now()
{
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// Gently curved tracks of kPoints points, 1 mm apart, inside the grid, measured as the loader does.
class BenchTracks
{
public:
  explicit BenchTracks(int count)
  {
    m_tracks.resize(size_t(count));
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const short dim[3] = {short(kDim[0]), short(kDim[1]), short(kDim[2])};
    for (Track& t : m_tracks)
    {
      t.Reset();
      t.nNumberOfPoints = kPoints;
      t.fPoints = static_cast<float*>(std::malloc(sizeof(float) * 3 * kPoints));
      float p[3], d[3];
      for (int k = 0; k < 3; ++k)
      {
        p[k] = 10 + unit(rng) * (kDim[k] - 20);
        d[k] = unit(rng) - 0.5f;
      }
      for (int i = 0; i < kPoints; ++i)
      {
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + 1e-6f;
        for (int k = 0; k < 3; ++k)
        {
          t.fPoints[3 * i + k] = std::min(std::max(p[k], 0.0f), kDim[k] - 0.01f);
          p[k] += d[k] / len;
          d[k] += 0.1f * (unit(rng) - 0.5f);
        }
      }
      t.Update(dim, kVoxel, false);
    }
  }
  ~BenchTracks()
  {
    for (Track& t : m_tracks)
      t.Delete();
  }
  Track* Data() { return m_tracks.data(); }
  int64_t Count() const { return int64_t(m_tracks.size()); }

private:
  std::vector<Track> m_tracks;
};

BenchTracks& Tracks()
{
  static BenchTracks tracks(BenchSize(1000000, 5000));
  return tracks;
}

// The plain loop: each track's weight and voxel bounds.
double PlainLoop(const Track* tracks, const float* weights, int64_t count)
{
  const double start = Now();
  int64_t sum = 0;
  float wsum = 0;
  for (int64_t i = 0; i < count; ++i)
  {
    const Track& t = tracks[i];
    wsum += weights[i];
    sum +=
        t.nVoxelMin[0] + t.nVoxelMin[1] + t.nVoxelMin[2] + t.nVoxelMax[0] + t.nVoxelMax[1] + t.nVoxelMax[2];
  }
  benchmark::DoNotOptimize(sum);
  benchmark::DoNotOptimize(wsum);
  return Now() - start;
}

void BM_Refilter(benchmark::State& state)
{
  const int scenario = int(state.range(0));
  BenchTracks& tracks = Tracks();
  TrackGroupData group(tracks.Data(), tracks.Count(), kDim, kVoxel, -1, 0);
  group.SetSkip(0);
  group.SetLengthThreshold(5, 1000, true);
  ROIData roi(kDim, kVoxel);
  for (int z = 40; z < 60; ++z)
    for (int y = 70; y < 90; ++y)
      for (int x = 70; x < 90; ++x)
        roi.AddVoxel(x, y, z);
  for (int plane = 0; plane < 3; ++plane)
  {
    std::unique_ptr<TrackFilterBySlice> slice;
    if (scenario == 0)
      slice = std::make_unique<TrackFilterBySlice>(plane, kDim[plane] / 2, 1);
    else if (scenario == 1)
      slice = std::make_unique<TrackFilterBySlice>(plane, kDim[plane] / 4, kDim[plane] / 2);
    else
      slice = std::make_unique<TrackFilterBySlice>(plane, 0, kDim[plane]);
    slice->SetEnabled(scenario != 0 || plane == 1);
    group.AddFilter(std::move(slice));
  }
  group.AddFilter(std::make_unique<TrackFilterByROI>(&roi));

  std::vector<double> ratios, times, plains;
  for (auto _ : state)
  {
    const double plain = PlainLoop(tracks.Data(), group.m_fWeights, tracks.Count());
    group.m_bNeedRefresh = true;
    const double start = Now();
    group.RefreshAllFilters();
    const double t = Now() - start;
    ratios.push_back(t / plain);
    plains.push_back(plain);
    times.push_back(t);
    state.SetIterationTime(t);
  }
  state.counters["tracks"] = double(tracks.Count());
  state.counters["shown"] = double(group.m_nNumberOfShownTracks);
  state.counters["voxels"] = double(group.m_nNumberOfVoxels);
  state.counters["x_plain"] = Median(ratios);
  state.counters["ns_per_track"] = Median(times) * 1e9 / double(tracks.Count());
  state.counters["plain_ms"] = Median(plains) * 1e3;
}
} // namespace

BENCHMARK(BM_Refilter)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(BenchSize(11, 1))
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

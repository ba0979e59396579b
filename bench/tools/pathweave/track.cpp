// Tracking throughput of pathweave:
//  - a ring phantom whose fibres circle until the point limit: time per point written must not grow with
//    the fibre length (backward halves are assembled in linear time), for the tracker alone and the tool;
//  - whole-volume tracking of a 96 x 96 x 60 two-bundle phantom: tracks per second and the peak memory of
//    the run against the peak volume (181 flags x voxels x 2 bytes).
#include "BenchMeasure.h"
#include "BenchUtil.h"

#include "FibreTracker.h"
#include "PathWeave.h"
#include "PeakVolume.h"
#include "TempDir.h"
#include "ToolRunner.h"
#include "TrackIO.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const int kDirections = PeakVolume::kDirections;

// Ring phantom: cells of two 2 x 2 voxel loops joined through one seed voxel, a figure eight in the x-y
// plane. Each loop voxel's peak points to the next loop voxel (right angles: the runs use a 90-degree
// threshold), over a table whose first rows are the exact axes, so every sub-step of a quarter voxel is exact
// and a fibre circles without drift until the point limit: forward in the right loop, backward in the left
// one.
enum RingRow
{
  kRingX,      // (1, 0, 0)
  kRingY,      // (0, 1, 0)
  kRingMinusX, // (-1, 0, 0)
  kRingMinusY, // (0, -1, 0)
};

struct Ring
{
  static const int kCellX = 6, kCellY = 4;
  int dims[3];
  float voxel[3] = {2.f, 2.f, 2.f};
  std::vector<short> flags; // per voxel rows
  std::vector<short> mask;

  Ring(int cellsX, int cellsY, int slices) : dims{cellsX * kCellX, cellsY * kCellY, slices}
  {
    flags.assign(size_t(Voxels()) * kDirections, 0);
    mask.assign(size_t(Voxels()), 0);
    // (x, y, row) of one cell: the seed voxel, the right loop, the left loop.
    const int cell[9][3] = {{2, 1, kRingX},      {3, 1, kRingX},      {4, 1, kRingY},
                            {4, 2, kRingMinusX}, {3, 2, kRingMinusY}, {1, 1, kRingMinusX},
                            {0, 1, kRingY},      {0, 2, kRingX},      {1, 2, kRingMinusY}};
    for (int z = 0; z < slices; ++z)
      for (int cy = 0; cy < cellsY; ++cy)
        for (int cx = 0; cx < cellsX; ++cx)
          for (const auto& v : cell)
            Set(cx * kCellX + v[0], cy * kCellY + v[1], z, v[2]);
  }

  void Set(int x, int y, int z, int row)
  {
    const size_t v = size_t(x) + size_t(dims[0]) * (size_t(y) + size_t(dims[1]) * z);
    mask[v] = 1;
    flags[v * kDirections + size_t(row)] = 1;
  }

  int Voxels() const { return dims[0] * dims[1] * dims[2]; }

  static std::vector<std::array<float, 3>> TableRows()
  {
    return {{1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {-1.f, 0.f, 0.f}, {0.f, -1.f, 0.f}};
  }
};

std::vector<float> RingTable()
{
  std::vector<float> values(size_t(kDirections) * 3, 0.f);
  for (int i = 0; i < kDirections; ++i)
    values[size_t(3 * i + 2)] = 1.f;
  const auto rows = Ring::TableRows();
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t k = 0; k < 3; ++k)
      values[3 * i + k] = rows[i][k];
  return values;
}

int RunTool(const std::vector<std::string>& args, PathWeave** last = nullptr)
{
  ToolArgv argv("pathweave", args);
  std::ostringstream out, err;
  static std::unique_ptr<PathWeave> tool;
  tool.reset(new PathWeave(out, err));
  const int code = tool->Run(argv.Count(), argv.Values());
  if (last)
    *last = tool.get();
  return code;
}

// One seed of the ring, backward then forward, with the point limit as argument.
void BM_TrackerRingFibre(benchmark::State& state)
{
  const int limit = int(state.range(0));
  const Ring ring(1, 1, 1);
  const std::vector<float> table = RingTable();
  std::vector<float> mask(ring.mask.begin(), ring.mask.end());
  const float range[2] = {0.5f, 1e8f};
  FibreTracker tracker;
  tracker.SetVolume(ring.dims, ring.voxel);
  tracker.SetDirections(table.data(), kDirections);
  tracker.SetPeakFlags(ring.flags.data(), true);
  tracker.SetMask(mask.data(), range);
  // The seed voxel of the figure eight.
  const int x = 2, y = 1;
  const size_t seedVoxel = size_t(x) + size_t(ring.dims[0]) * y;
  int row = 0;
  while (row < kDirections && ring.flags[seedVoxel * kDirections + size_t(row)] <= 0)
    ++row;
  const float seed[3] = {(x + 0.5f) * 2.f, (y + 0.5f) * 2.f, 1.f};
  const float cosThreshold = std::cos(float(90.0 * 3.1415926535 / 180));
  std::vector<float> fibre;
  size_t points = 0;
  for (auto _ : state)
  {
    fibre.clear();
    tracker.TrackingOneWaySimple(seed, &table[size_t(3 * row)], 0.25f, cosThreshold, fibre, 0, 0, 0, limit);
    fibre.resize(fibre.size() - 3);
    tracker.TrackingOneWaySimple(seed, &table[size_t(3 * row)], 0.25f, cosThreshold, fibre, 0, 0, 1, limit);
    points += fibre.size() / 3;
    benchmark::DoNotOptimize(fibre.data());
  }
  state.counters["points"] = double(fibre.size() / 3);
  state.counters["ns_per_point"] =
      benchmark::Counter(double(points) / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (fibre.size() / 3 < size_t(2 * limit - 1))
    state.SkipWithError("the ring fibre ended before the point limit");
}
BENCHMARK(BM_TrackerRingFibre)
    ->Arg(BenchSize(625, 50))
    ->Arg(BenchSize(1250, 100))
    ->Arg(BenchSize(2500, 200))
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond);

// Number of tracks of a file with exactly n points.
int TracksWithPoints(const std::string& path, int n)
{
  CTrackReader reader;
  if (!reader.Open(path.c_str()))
    return 0;
  int count = 0, points = 0;
  std::vector<float> body;
  while (reader.GetNextPointCount(&points))
  {
    body.resize(size_t(points) * 3);
    if (!reader.GetNextRawData(points, body.data()))
      break;
    count += points == n;
  }
  return count;
}

// The whole tool on the ring phantom: every loop voxel seeds a fibre.
void BM_ToolRingPhantom(benchmark::State& state)
{
  const int limit = int(state.range(0));
  TempDir dir;
  const Ring ring(BenchSize(4, 1), BenchSize(4, 1), BenchSize(2, 1));
  PeakVolume peaks(ring.dims[0], ring.dims[1], ring.dims[2], 2.f, 2.f, 2.f);
  for (int v = 0; v < ring.Voxels(); ++v)
    for (int i = 0; i < kDirections; ++i)
      if (ring.flags[size_t(v) * kDirections + size_t(i)] > 0)
        peaks.SetPeak(v % ring.dims[0], v / ring.dims[0] % ring.dims[1], v / (ring.dims[0] * ring.dims[1]),
                      i);
  if (!peaks.Write(dir.File("ring_max.nii")) ||
      !WriteMaskVolume(dir.File("mask.nii"), ring.dims, ring.voxel, ring.mask) ||
      !PeakVolume::WriteDirectionTable(dir.Path(), Ring::TableRows()))
  {
    state.SkipWithError("cannot write the ring phantom");
    return;
  }
  PathWeave* tool = nullptr;
  for (auto _ : state)
  {
    setenv("DSI_PATH", dir.Path().c_str(), 1);
    const int code = RunTool({dir.File("ring"), dir.File("ring.trk"), "-m", dir.File("mask.nii"), "0.5",
                              "1.5", "-at", "90", "-l", "0.125", "-limit", std::to_string(limit)},
                             &tool);
    unsetenv("DSI_PATH");
    if (code != 0)
    {
      state.SkipWithError("pathweave failed");
      return;
    }
  }
  const double points = double(tool->GetNumberOfPointsWritten());
  const double tracks = double(tool->GetNumberOfTracksWritten());
  state.counters["tracks"] = tracks;
  state.counters["points_per_track"] = points / std::max(tracks, 1.0);
  state.counters["ns_per_point"] = benchmark::Counter(
      points * double(state.iterations()) / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // Seeds whose backward half leaves the figure eight stop there; the others circle both ways.
  const int fullTracks = TracksWithPoints(dir.File("ring.trk"), 2 * limit - 1);
  state.counters["full_tracks"] = double(fullTracks);
  if (fullTracks == 0)
    state.SkipWithError("no ring fibre reached the point limit");
}
BENCHMARK(BM_ToolRingPhantom)
    ->Arg(BenchSize(1250, 100))
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// 96 x 96 x 60 voxels of 2 mm, a bundle along x and one along y crossing it, through every slice; the mask
// is the whole volume. Reports tracks per second and the run's peak memory over the peak volume's size.
void BM_ToolTwoBundleWholeVolume(benchmark::State& state)
{
  TempDir dir;
  const int dims[3] = {BenchSize(96, 16), BenchSize(96, 16), BenchSize(60, 4)};
  const float voxel[3] = {2.f, 2.f, 2.f};
  const int rowX = PeakVolume::NearestDirection(1, 0, 0), rowY = PeakVolume::NearestDirection(0, 1, 0);
  const int low = dims[0] * 5 / 12, high = dims[0] * 7 / 12;
  const bool written = PeakVolume::WriteStreamed(dir.File("bundles_max.nii"), dims, voxel,
                                                 [&](int x, int y, int, short* flags)
                                                 {
                                                   if (y >= low && y < high)
                                                     flags[rowX] = 1;
                                                   if (x >= low && x < high)
                                                     flags[rowY] = 1;
                                                 }) &&
                       WriteMaskVolume(dir.File("mask.nii"), dims, voxel,
                                       std::vector<short>(size_t(dims[0]) * dims[1] * dims[2], 1));
  if (!written)
  {
    state.SkipWithError("cannot write the two-bundle phantom");
    return;
  }
  const double peakVolumeBytes = double(kDirections) * dims[0] * dims[1] * dims[2] * 2.0;
  PathWeave* tool = nullptr;
  double extraKb = 0;
  for (auto _ : state)
  {
    ResetPeakMemory();
    const long before = ProcStatusKb("VmRSS");
    if (RunTool({dir.File("bundles"), dir.File("bundles.trk"), "-m", dir.File("mask.nii"), "0.5", "1.5"},
                &tool) != 0)
    {
      state.SkipWithError("pathweave failed");
      return;
    }
    extraKb = double(ProcStatusKb("VmHWM") - before);
  }
  const double tracks = double(tool->GetNumberOfTracksWritten());
  state.counters["tracks"] = tracks;
  state.counters["tracks_per_s"] =
      benchmark::Counter(tracks * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["points_per_track"] = double(tool->GetNumberOfPointsWritten()) / std::max(tracks, 1.0);
  state.counters["peak_MB"] = extraKb / 1024.0;
  state.counters["peak_over_peak_volume"] = extraKb * 1024.0 / peakVolumeBytes;
}
BENCHMARK(BM_ToolTwoBundleWholeVolume)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

BENCHMARK_MAIN();

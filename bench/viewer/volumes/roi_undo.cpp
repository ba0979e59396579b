// The undo history of a drawn ROI on a 256 x 256 x 180 grid:
//   PressSnapshot: the snapshot a press takes of an ROI of 100,000 voxels, against one memcpy of its
//     whole mask timed just before it in the same iteration (x_memcpy, median).
//   FiveHundredStrokes: 500 strokes of 100,000 voxels each recorded in a row; the history never holds
//     more than its budget (bytes_max, budget) and keeps the newest entries (entries).

#include "BenchTiming.h"
#include "BenchUtil.h"
#include "ROIData.h"
#include "ROIUndoStore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace
{
// A drawn ROI of `voxels` voxels in a block at the grid's centre.
std::unique_ptr<ROIData> DrawnROI(const int* dim, int voxels)
{
  const float voxelSize[3] = {1, 1, 1};
  auto roi = std::make_unique<ROIData>(dim, voxelSize);
  roi->SetType(ROITypeHandDraw, false);
  const int side = dim[0] / 2;
  for (int i = 0; i < voxels; ++i)
    roi->AddVoxel(dim[0] / 4 + i % side, dim[1] / 4 + (i / side) % side, dim[2] / 4 + i / (side * side));
  return roi;
}

void BM_PressSnapshot(benchmark::State& state)
{
  const int dim[3] = {BenchSize(256, 32), BenchSize(256, 32), BenchSize(180, 16)};
  auto roi = DrawnROI(dim, BenchSize(100000, 2000));
  const size_t bytes = size_t(roi->GetVoxelCountOfGrid()) * sizeof(float);
  std::vector<float> copy(size_t(roi->GetVoxelCountOfGrid()));
  std::vector<double> ratios;
  for (auto _ : state)
  {
    const auto t0 = std::chrono::steady_clock::now();
    std::memcpy(copy.data(), roi->GetMaskData(), bytes);
    benchmark::DoNotOptimize(copy.data());
    const double plain = Seconds(t0);
    ROIUndoStore store;
    const auto t1 = std::chrono::steady_clock::now();
    store.PushUndo(*roi);
    const double snapshot = Seconds(t1);
    state.SetIterationTime(snapshot);
    ratios.push_back(snapshot / plain);
  }
  state.counters["x_memcpy"] = Median(ratios);
}
BENCHMARK(BM_PressSnapshot)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(BenchSize(20, 2));

void BM_FiveHundredStrokes(benchmark::State& state)
{
  const int dim[3] = {BenchSize(256, 32), BenchSize(256, 32), BenchSize(180, 16)};
  auto roi = DrawnROI(dim, BenchSize(100000, 2000));
  // The smoke run keeps the proportion of entry to budget.
  ROIUndoStore store(BenchSize(ROIUndoStore::DefaultBudget, ROIUndoStore::DefaultBudget / 50));
  size_t most = 0;
  for (auto _ : state)
  {
    store.Clear();
    for (int i = 0; i < 500; ++i)
    {
      store.PushUndo(*roi);
      most = std::max(most, store.BytesUsed());
    }
  }
  state.counters["bytes_max"] = double(most);
  state.counters["budget"] = double(store.Budget());
  state.counters["entries"] = double(store.UndoCount());
  if (most > store.Budget())
    state.SkipWithError("the history grew beyond its budget");
}
BENCHMARK(BM_FiveHundredStrokes)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

BENCHMARK_MAIN();

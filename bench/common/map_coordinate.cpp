// Mapping every point of a loaded track file to LPS, in place, as the track loader does.
#include "BenchUtil.h"
#include "CoordinateMapper.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
void MapPointsInPlace(benchmark::State& state, const char* inputOrder)
{
  const size_t n = BenchSize<size_t>(30000000, 1000);
  const int dim[3] = {256, 256, 128};
  const float voxel[3] = {1.f, 1.f, 2.f};
  CoordinateMapper mapper;
  mapper.SetInputVolumeInfo(dim, voxel);
  mapper.SetInputOrder(inputOrder);
  mapper.SetOutputOrder("LPS");

  std::vector<float> points(3 * n);
  for (size_t i = 0; i < points.size(); i++)
    points[i] = float(i % 250) * 0.75f + 0.125f;

  for (auto _ : state)
  {
    float* p = points.data();
    for (size_t i = 0; i < n; i++, p += 3)
      mapper.MapCoordinate(p, p);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n) * 2 * 3 * int64_t(sizeof(float)));
}
} // namespace

// Mirroring two axes (the common scanner order) and a permuting order.
BENCHMARK_CAPTURE(MapPointsInPlace, RAS_to_LPS, "RAS")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MapPointsInPlace, ASR_to_LPS, "ASR")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

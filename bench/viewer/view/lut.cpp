// Speed of the nearest-preset lookup that colours every point of a directionally coloured track group
// (per-segment scheme), against the plain scan over all 2240 presets that it must answer like.

#include "BenchUtil.h"
#include "LookUpTable.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

// Random unit directions folded to x >= 0, as the track groups pass them.
const std::vector<float>& Directions()
{
  static const std::vector<float> dirs = []
  {
    const size_t n = BenchSize<size_t>(10000000, 10000);
    std::mt19937 rng(99);
    std::normal_distribution<float> gauss;
    std::vector<float> v(3 * n);
    for (size_t i = 0; i < n; i++)
    {
      float d[3] = {gauss(rng), gauss(rng), gauss(rng)};
      float s = (d[0] < 0 ? -1.0f : 1.0f) / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      for (int k = 0; k < 3; k++)
        v[3 * i + k] = d[k] * s;
    }
    return v;
  }();
  return dirs;
}

int ScanNearest(const float* presets, const float* dir)
{
  float best = 100;
  int winner = 0;
  for (int i = 0; i < LookUpTable::NumberOfPresetColors; i++)
  {
    const float* e = presets + 3 * i;
    float dx = e[0] - dir[0], dy = e[1] - dir[1], dz = e[2] - dir[2];
    if (std::fabs(dx) < 0.05 && std::fabs(dy) < 0.05 && std::fabs(dz) < 0.05)
    {
      float d = dx * dx + dy * dy + dz * dz;
      if (d < best)
      {
        best = d;
        winner = i;
      }
    }
  }
  return winner;
}

void BM_GetScalar(benchmark::State& state)
{
  LookUpTable lut;
  const std::vector<float>& dirs = Directions();
  const size_t n = dirs.size() / 3;
  for (auto _ : state)
  {
    double sum = 0;
    for (size_t i = 0; i < n; i++)
      sum += lut.GetScalar(dirs.data() + 3 * i);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_GetScalar)->Unit(benchmark::kMillisecond);

// The reference on the first 100,000 directions only: it visits every preset for every direction.
void BM_GetScalarByScan(benchmark::State& state)
{
  const float* presets = LookUpTable::GetPresetColors();
  const std::vector<float>& dirs = Directions();
  const size_t n = std::min<size_t>(dirs.size() / 3, BenchSize<size_t>(100000, 1000));
  for (auto _ : state)
  {
    long sum = 0;
    for (size_t i = 0; i < n; i++)
      sum += ScanNearest(presets, dirs.data() + 3 * i);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_GetScalarByScan)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

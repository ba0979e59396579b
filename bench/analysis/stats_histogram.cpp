// The statistics window's per-point histogram (every point's scalar of the shown tracks binned where
// it lies) on 1,000,000 tracks of 30 points, against a plain pass that sums the same values, timed in
// the same iteration. Counters: ratio (histogram / plain pass) and the peak memory the histogram adds.

#include "BenchMeasure.h"
#include "BenchTiming.h"
#include "BenchUtil.h"
#include "Track.h"
#include "TrackStatistics.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr int kPoints = 30;

// Tracks over two flat buffers (points and one scalar), every weight 1.
struct Tracks
{
  std::vector<float> points;
  std::vector<float> scalar;
  std::vector<float*> scalarPointers;
  std::vector<Track> tracks;
  std::vector<float> weights;
};

const Tracks& Data()
{
  static const Tracks data = []
  {
    Tracks d;
    const size_t n = BenchSize<size_t>(1000000, 2000);
    d.points.assign(n * kPoints * 3, 0.f);
    d.scalar.resize(n * kPoints);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(0.f, 1.f);
    for (float& v : d.scalar)
      v = value(rng);
    d.scalarPointers.resize(n);
    d.tracks.resize(n);
    for (size_t i = 0; i < n; ++i)
    {
      Track& t = d.tracks[i];
      t.Reset();
      t.nNumberOfPoints = kPoints;
      t.fPoints = d.points.data() + i * kPoints * 3;
      d.scalarPointers[i] = d.scalar.data() + i * kPoints;
      t.fScalars = &d.scalarPointers[i];
      t.nNumberOfScalars = 1;
    }
    d.weights.assign(n, 1.f);
    return d;
  }();
  return data;
}

double PlainSum(const Tracks& d)
{
  double sum = 0;
  for (size_t i = 0; i < d.tracks.size(); ++i)
  {
    if (!(d.weights[i] > 0))
      continue;
    const Track& t = d.tracks[i];
    const float* s = t.fScalars[0];
    for (int j = 0; j < t.nNumberOfPoints; ++j)
      sum += s[j];
  }
  return sum;
}

// What the window does for the per-point mode: 50 bins over the tracks' own arrays.
long PerPointHistogram(const Tracks& d)
{
  std::vector<long> bins(50);
  double range[2], width;
  TrackStatistics::HistogramOfPoints(d.tracks.data(), int64_t(d.tracks.size()), d.weights.data(), 0,
                                     bins.data(), 50, range, &width);
  return bins[0];
}

void BM_PerPointHistogram(benchmark::State& state)
{
  const Tracks& d = Data();
  std::vector<double> plain, histogram;
  long extraKb = 0;
  for (auto _ : state)
  {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(PlainSum(d));
    plain.push_back(Seconds(start));
    const PassFigures figures = MeasurePass([&] { benchmark::DoNotOptimize(PerPointHistogram(d)); });
    histogram.push_back(figures.seconds);
    extraKb = std::max(extraKb, figures.extraKb);
    state.SetIterationTime(figures.seconds);
  }
  const double ratio = Median(histogram) / Median(plain);
  state.counters["plain_ms"] = Median(plain) * 1e3;
  state.counters["histogram_ms"] = Median(histogram) * 1e3;
  state.counters["ratio"] = ratio;
  state.counters["peak_extra_MiB"] = double(extraKb) / 1024;
  std::printf(
      "per-point histogram of %zu x %d points: %.1f ms, plain sum %.1f ms, ratio %.2f, peak extra %.1f MiB\n",
      d.tracks.size(), kPoints, Median(histogram) * 1e3, Median(plain) * 1e3, ratio, double(extraKb) / 1024);
}
BENCHMARK(BM_PerPointHistogram)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();

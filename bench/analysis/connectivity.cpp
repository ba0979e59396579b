// The connectivity map of a segmentation of `labels` labels over `tracks` tracks of 30 points (128 x 128 x
// 80 grid of 1 mm voxels, every voxel in one label region), computed as the dialog's worker does, against
// one plain pass that counts the label pairs of the tracks' end points, timed just before it in the same
// iteration (thread CPU time of both).
//   x_endpoints: map time / end-point pass time (median over the iterations)
//   map_ms, endpoints_ms: the two times
// Arguments: level, labels, tracks.
// BM_StopMidRun: a level-2 map computing on a worker thread is stopped after its first progress report, as
// closing the window stops it; stop_ms is the time until the worker has let go of tracks and labels.

#include "BenchTiming.h"
#include "BenchUtil.h"
#include "ConnectivityMapData.h"
#include "ROIData.h"
#include "Segmentation.h"
#include "TempDir.h"
#include "Track.h"
#include "TrackGroupData.h"
#include "VolumeFixtures.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <thread>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <time.h>
#include <vector>

namespace
{
const int kDim[3] = {128, 128, 80};
const float kVoxel[3] = {1, 1, 1};
const int kPoints = 30;

double Now()
{
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// Gently curved tracks, 1 mm between points, inside the grid, measured as the loader does.
class BenchTracks
{
public:
  explicit BenchTracks(int count)
  {
    m_tracks.resize(size_t(count));
    std::mt19937 rng(11);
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
        p[k] = 5 + unit(rng) * (kDim[k] - 10);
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

BenchTracks& Tracks(int count)
{
  static std::map<int, std::unique_ptr<BenchTracks>> cache;
  auto& slot = cache[count];
  if (!slot)
    slot = std::make_unique<BenchTracks>(count);
  return *slot;
}

// A parcellation: every voxel takes the label of the nearest of `labels` random seeds.
Segmentation& Labels(int labels)
{
  static TempDir dir;
  static std::map<int, std::unique_ptr<Segmentation>> cache;
  auto& slot = cache[labels];
  if (slot)
    return *slot;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> seeds;
  for (int k = 0; k < labels; ++k)
    seeds.insert(seeds.end(), {unit(rng) * kDim[0], unit(rng) * kDim[1], unit(rng) * kDim[2]});
  std::vector<double> values(size_t(kDim[0]) * kDim[1] * kDim[2]);
  size_t i = 0;
  for (int z = 0; z < kDim[2]; ++z)
    for (int y = 0; y < kDim[1]; ++y)
      for (int x = 0; x < kDim[0]; ++x, ++i)
      {
        float best = 1e30f;
        for (int k = 0; k < labels; ++k)
        {
          const float dx = x - seeds[3 * k], dy = y - seeds[3 * k + 1], dz = z - seeds[3 * k + 2];
          const float d = dx * dx + dy * dy + dz * dz;
          if (d < best)
          {
            best = d;
            values[i] = k + 1;
          }
        }
      }
  VolumeFixtureSpec spec;
  spec.dims = {kDim[0], kDim[1], kDim[2]};
  const std::string path =
      WriteVolumeFixture(dir.File("labels" + std::to_string(labels)), VolumeForm::Nii, spec, values);
  slot = std::make_unique<Segmentation>(kDim, kVoxel);
  slot->Load(QString::fromStdString(path), QString());
  return *slot;
}

// The reference: one pass counting the label pairs of each track's two end points.
double EndPointPass(const Track* tracks, int64_t count, const Segmentation& seg, std::vector<int64_t>& pairs)
{
  const float* values = seg.GetLabelData();
  const int n = seg.GetLabelCount();
  const double start = Now();
  std::fill(pairs.begin(), pairs.end(), 0);
  const auto labelAt = [&](const float* p)
  {
    int v[3];
    for (int k = 0; k < 3; ++k)
      v[k] = std::min(std::max(int(p[k] / kVoxel[k]), 0), kDim[k] - 1);
    return int(values[v[0] + size_t(kDim[0]) * (v[1] + size_t(kDim[1]) * v[2])]);
  };
  for (int64_t i = 0; i < count; ++i)
  {
    const Track& t = tracks[i];
    if (t.nNumberOfPoints < 1)
      continue;
    const int a = labelAt(t.fPoints), b = labelAt(t.fPoints + 3 * (t.nNumberOfPoints - 1));
    if (a > 0 && b > 0 && a <= n && b <= n)
      ++pairs[size_t(std::min(a, b) - 1) * n + size_t(std::max(a, b) - 1)];
  }
  benchmark::DoNotOptimize(pairs.data());
  return Now() - start;
}

void Quiet(QtMsgType type, const QMessageLogContext&, const QString& text)
{
  if (type != QtDebugMsg)
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

void BM_ConnectivityMap(benchmark::State& state)
{
  qInstallMessageHandler(Quiet); // one debug line per pair
  const int level = int(state.range(0));
  const int labels = BenchSize(int(state.range(1)), 6);
  BenchTracks& tracks = Tracks(BenchSize(int(state.range(2)), 500));
  Segmentation& seg = Labels(labels);
  std::vector<int64_t> pairs(size_t(labels) * labels);
  std::vector<double> ratios, times, plains;
  double largest = 0;
  for (auto _ : state)
  {
    const double plain = EndPointPass(tracks.Data(), tracks.Count(), seg, pairs);
    ConnectivityMapData map(&seg);
    auto request = std::make_unique<ConnectivityMapData::Request>();
    for (int k = 0; k < level; ++k)
      request->groups.push_back(
          std::make_unique<TrackGroupData>(tracks.Data(), tracks.Count(), kDim, kVoxel, -1, 0));
    request->roi = std::make_unique<ROIData>(kDim, kVoxel);
    const double start = Now();
    map.Compute(std::move(request)); // runs here: the object lives on this thread
    const double t = Now() - start;
    largest = map.GetMaximum();
    ratios.push_back(t / plain);
    times.push_back(t);
    plains.push_back(plain);
    state.SetIterationTime(t);
  }
  state.counters["x_endpoints"] = Median(ratios);
  state.counters["map_ms"] = Median(times) * 1e3;
  state.counters["endpoints_ms"] = Median(plains) * 1e3;
  state.counters["maximum"] = largest;
}
void BM_StopMidRun(benchmark::State& state)
{
  qInstallMessageHandler(Quiet);
  BenchTracks& tracks = Tracks(BenchSize(100000, 500));
  Segmentation& seg = Labels(BenchSize(100, 6));
  std::vector<double> times;
  for (auto _ : state)
  {
    QThread worker;
    ConnectivityMapData map(&seg);
    std::atomic<bool> started{false};
    QObject::connect(&map, &ConnectivityMapData::Progress, [&started](int) { started = true; });
    map.moveToThread(&worker);
    worker.start();
    auto request = std::make_unique<ConnectivityMapData::Request>();
    for (int k = 0; k < 2; ++k)
      request->groups.push_back(
          std::make_unique<TrackGroupData>(tracks.Data(), tracks.Count(), kDim, kVoxel, -1, 0));
    request->roi = std::make_unique<ROIData>(kDim, kVoxel);
    map.Compute(std::move(request));
    while (!started)
      std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    map.Abort();
    const double t = Seconds(start);
    worker.quit();
    worker.wait();
    times.push_back(t);
    state.SetIterationTime(t);
  }
  state.counters["stop_ms"] = Median(times) * 1e3;
}
} // namespace

BENCHMARK(BM_StopMidRun)->UseManualTime()->Iterations(BenchSize(5, 1))->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ConnectivityMap)
    ->Args({1, 100, 100000})
    ->Args({1, 200, 100000})
    ->Args({1, 100, 200000})
    ->Args({2, 100, 100000})
    ->Args({2, 200, 100000})
    ->Args({2, 100, 200000})
    ->UseManualTime()
    ->Iterations(BenchSize(3, 1))
    ->Unit(benchmark::kMillisecond);

// The worker thread's event loop needs the application object.
int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

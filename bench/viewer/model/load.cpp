// Loading track files through the loading thread, up to the end of the document's commit (reading,
// LPS mapping, measures with voxel lists, mean direction), against reading the same file with the
// track reader alone, timed just before it in the same iteration.
//   x_read:  load time / plain read time (median over the iterations)
//   x_fread: load time / one fread of the whole file
//   ns_per_point: load time per point (linearity: compare the 1M and 2M rows, and the long tracks)
//   peak_MB_per_Mpoint: growth of the peak resident memory during one load, per million points

#include "BenchTiming.h"
#include "BenchUtil.h"
#include "LoadingThread.h"
#include "TrackDoc.h"
#include "TrackFixtures.h"
#include "TrackIO.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const int kScalars = 2;

// Resident memory figures of this process from /proc (kB).
long ProcStatusKB(const char* key)
{
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0)
      return std::atol(line.c_str() + prefix.size());
  return 0;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
bool ResetPeakMemory()
{
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  return bool(out);
}

// One benchmark file: tracks of a fixed point count with two scalars, written once, read once to warm the
// cache.
class BenchFile
{
public:
  BenchFile(int tracks, int points) : m_nTracks(tracks), m_nPoints(points)
  {
    const char* tmp = std::getenv("TMPDIR");
    m_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/velumine-bench-load-" + std::to_string(getpid()) +
             "-" + std::to_string(tracks) + "x" + std::to_string(points) + ".trk";
    const TRACK_HEADER header = MakeTrackHeader(128, 128, 80, 1.5f, 1.5f, 1.5f, kScalars, 0);
    if (!WriteSyntheticTrackFile(m_path, header, tracks, points, points, 5))
      std::abort();
    FILE* f = std::fopen(m_path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    m_nSize = std::ftell(f);
    std::fclose(f);
    PlainRead();
  }
  ~BenchFile() { std::remove(m_path.c_str()); }

  const std::string& Path() const { return m_path; }
  int Tracks() const { return m_nTracks; }
  int64_t Points() const { return int64_t(m_nTracks) * m_nPoints; }
  int64_t Size() const { return m_nSize; }

  // The reference: every track through the reader into reused buffers.
  double PlainRead() const
  {
    const auto start = std::chrono::steady_clock::now();
    CTrackReader reader;
    if (!reader.Open(m_path.c_str()))
      std::abort();
    std::vector<float> points(3 * size_t(m_nPoints)), scalars(kScalars * size_t(m_nPoints));
    int n, count = 0;
    float sum = 0;
    while (reader.GetNextPointCount(&n))
    {
      if (n > m_nPoints || !reader.GetNextTrackData(n, points.data(), scalars.data()))
        std::abort();
      sum += points[0] + scalars[0];
      ++count;
    }
    benchmark::DoNotOptimize(sum);
    if (count != m_nTracks)
      std::abort();
    return Seconds(start);
  }

  double Fread() const
  {
    std::vector<char> buffer(static_cast<size_t>(m_nSize));
    const auto start = std::chrono::steady_clock::now();
    FILE* f = std::fopen(m_path.c_str(), "rb");
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(buffer.data());
    if (got != buffer.size())
      std::abort();
    return Seconds(start);
  }

  // Loads into a new document through the loading thread and commits; the document is deleted untimed.
  double Load(long* peakGrowthKB = nullptr) const
  {
    auto doc = std::make_unique<TrackDoc>();
    LoadingThread thread;
    malloc_trim(0); // memory freed by earlier loads goes back, so the growth below is this load's
    const long before = ProcStatusKB("VmRSS");
    const bool peak = peakGrowthKB && ResetPeakMemory();
    const auto start = std::chrono::steady_clock::now();
    thread.StartLoading(QString::fromStdString(m_path), doc.get());
    thread.wait();
    if (!doc->CommitLoadedData() || doc->m_nNumberOfTracks != m_nTracks)
      std::abort();
    const double t = Seconds(start);
    if (peakGrowthKB)
      *peakGrowthKB = peak ? ProcStatusKB("VmHWM") - before : -1;
    return t;
  }

private:
  std::string m_path;
  int m_nTracks;
  int m_nPoints;
  int64_t m_nSize = 0;
};

BenchFile& File(int tracks, int points)
{
  static std::map<std::pair<int, int>, std::unique_ptr<BenchFile>> files;
  auto& file = files[{tracks, points}];
  if (!file)
    file = std::make_unique<BenchFile>(tracks, points);
  return *file;
}

// Each iteration times the plain read and then the load, so both see the same machine load.
void RunLoad(benchmark::State& state, int tracks, int points)
{
  const BenchFile& file = File(tracks, points);
  std::vector<double> ratios, fratios, times;
  long peakKB = -1;
  for (auto _ : state)
  {
    const double fread = file.Fread();
    const double read = file.PlainRead();
    const double t = file.Load(peakKB < 0 ? &peakKB : nullptr);
    ratios.push_back(t / read);
    fratios.push_back(t / fread);
    times.push_back(t);
    state.SetIterationTime(t);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * file.Size());
  state.counters["tracks"] = file.Tracks();
  state.counters["x_read"] = Median(ratios);
  state.counters["x_fread"] = Median(fratios);
  state.counters["ns_per_point"] = Median(times) * 1e9 / double(file.Points());
  if (peakKB >= 0)
    state.counters["peak_MB_per_Mpoint"] = double(peakKB) / 1024.0 / (double(file.Points()) / 1e6);
}

const int kIterations = BenchSize(5, 1);
const int kTracks = BenchSize(1000000, 2000);
const int kLongTracks = BenchSize(1000, 20);
const int kLongPoints = BenchSize(20000, 400);

void BM_Load1M(benchmark::State& state)
{
  RunLoad(state, kTracks, 30);
}
void BM_Load2M(benchmark::State& state)
{
  RunLoad(state, 2 * kTracks, 30);
}
void BM_LoadLongHalf(benchmark::State& state)
{
  RunLoad(state, kLongTracks, kLongPoints / 2);
}
void BM_LoadLong(benchmark::State& state)
{
  RunLoad(state, kLongTracks, kLongPoints);
}
} // namespace

BENCHMARK(BM_Load1M)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load2M)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLongHalf)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLong)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);

// The loading thread is a Qt thread object: a core application exists for the whole run.
int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

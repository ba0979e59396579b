// Reading a large track file from the page cache, against one plain fread of the same file, and
// counting its tracks when the header does not say.
//   x_fread: time of one pass / time of one plain fread of the whole file, timed just before it
//   x_full_read: counting time / time of a full read with GetNextRawData, timed just before it
// (medians over the iterations)

#include "BenchUtil.h"
#include "TrackFixtures.h"
#include "TrackIO.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const int kPoints = 30, kScalars = 2, kProperties = 1;

double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The benchmark file: written once, its header track count set to 0 ("unknown"), read once to warm the cache.
class BenchFile
{
public:
  BenchFile()
  {
    const char* tmp = std::getenv("TMPDIR");
    m_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/velumine-bench-track-read-" + std::to_string(getpid()) + ".trk";
    m_nTracks = BenchSize(1000000, 2000);
    TRACK_HEADER header = MakeTrackHeader(128, 128, 80, 1.5f, 1.5f, 1.5f, kScalars, kProperties);
    if (!WriteSyntheticTrackFile(m_path, header, m_nTracks, kPoints, kPoints, 11))
      std::abort();
    header.number_of_tracks = 0;
    if (!CTrackWriter::UpdateHeader(m_path.c_str(), header))
      std::abort();
    FILE* f = std::fopen(m_path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    m_nSize = std::ftell(f);
    std::fclose(f);
    m_buffer.assign(size_t(m_nSize), 1);
    PlainRead();
  }
  ~BenchFile() { std::remove(m_path.c_str()); }

  const char* Path() const { return m_path.c_str(); }
  int64_t Size() const { return m_nSize; }
  int Tracks() const { return m_nTracks; }

  // The reference: the whole file in one fread into a buffer that is already paged in.
  double PlainRead()
  {
    const auto start = std::chrono::steady_clock::now();
    FILE* f = std::fopen(m_path.c_str(), "rb");
    const size_t got = std::fread(m_buffer.data(), 1, m_buffer.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(m_buffer.data());
    if (got != m_buffer.size())
      std::abort();
    return Seconds(start);
  }

private:
  std::string m_path;
  int m_nTracks = 0;
  int64_t m_nSize = 0;
  std::vector<char> m_buffer;
};

BenchFile& File()
{
  static BenchFile file;
  return file;
}

double ReadAllRaw()
{
  const auto start = std::chrono::steady_clock::now();
  CTrackReader reader;
  TRACK_HEADER h;
  if (!reader.Open(File().Path(), &h))
    std::abort();
  std::vector<float> body(size_t(kPoints) * (3 + kScalars) + kProperties);
  int n, count = 0;
  float sum = 0;
  while (reader.GetNextPointCount(&n))
  {
    if (size_t(n) * (3 + kScalars) + kProperties > body.size())
      body.resize(size_t(n) * (3 + kScalars) + kProperties);
    if (!reader.GetNextRawData(n, body.data()))
      std::abort();
    sum += body[0];
    ++count;
  }
  benchmark::DoNotOptimize(sum);
  if (count != File().Tracks())
    std::abort();
  return Seconds(start);
}

double ReadAllTrackData()
{
  const auto start = std::chrono::steady_clock::now();
  CTrackReader reader;
  TRACK_HEADER h;
  if (!reader.Open(File().Path(), &h))
    std::abort();
  std::vector<float> points(3 * kPoints), scalars(kScalars * kPoints), props(kProperties);
  int n, count = 0;
  float sum = 0;
  while (reader.GetNextPointCount(&n))
  {
    if (size_t(n) > size_t(kPoints))
      std::abort();
    if (!reader.GetNextTrackData(n, points.data(), scalars.data(), props.data()))
      std::abort();
    sum += points[0] + scalars[0] + props[0];
    ++count;
  }
  benchmark::DoNotOptimize(sum);
  if (count != File().Tracks())
    std::abort();
  return Seconds(start);
}

double CountTracks()
{
  const auto start = std::chrono::steady_clock::now();
  CTrackReader reader;
  if (!reader.Open(File().Path()))
    std::abort();
  const int count = reader.GetNumberOfTracks();
  if (count != File().Tracks())
    std::abort();
  return Seconds(start);
}

double Median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double PlainRead() { return File().PlainRead(); }

// Each iteration times the reference pass right before the measured one, so the two see the same
// machine load; the ratio counter is the median over the iterations.
void RunPaired(benchmark::State& state, double (*pass)(), double (*reference)(), const char* counter)
{
  std::vector<double> ratios;
  for (auto _ : state)
  {
    const double ref = reference();
    const double t = pass();
    ratios.push_back(t / ref);
    state.SetIterationTime(t);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * File().Size());
  state.counters["tracks"] = File().Tracks();
  state.counters[counter] = Median(ratios);
}

void BM_PlainFread(benchmark::State& state)
{
  for (auto _ : state)
    state.SetIterationTime(PlainRead());
  state.SetBytesProcessed(int64_t(state.iterations()) * File().Size());
}

void BM_ReadRawData(benchmark::State& state) { RunPaired(state, ReadAllRaw, PlainRead, "x_fread"); }

void BM_ReadTrackData(benchmark::State& state) { RunPaired(state, ReadAllTrackData, PlainRead, "x_fread"); }

void BM_CountTracks(benchmark::State& state) { RunPaired(state, CountTracks, ReadAllRaw, "x_full_read"); }

const int kIterations = BenchSize(9, 1);
} // namespace

BENCHMARK(BM_PlainFread)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRawData)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTrackData)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountTracks)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

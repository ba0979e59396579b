// Speed of the per-voxel eigen-solver and of histograms and automatic thresholds on whole volumes.
// Heap allocations are counted through a replaced operator new and reported per call.

#include "BenchUtil.h"
#include "MathFixtures.h"
#include "MyMath.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{
// Process-wide, so allocations made by the benchmark library count too; a benchmark therefore
// reads it before and after its loop and uses the difference. Relaxed order is enough for a plain
// tally.
std::atomic<long> g_nAllocations{0};
}

// The default array and nothrow forms forward to this one, so a vector's buffer and a new[] are
// counted alike; direct malloc calls are not.
void* operator new(std::size_t size)
{
  g_nAllocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failure here, so an empty request takes one
  // byte.
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}

// The replaced operator new above takes its memory from malloc, so free is the matching release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
  std::free(p);
}

// Compilers may call this form when the size is known; free has no use for it.
void operator delete(void* p, std::size_t) noexcept
{
  std::free(p);
}
#pragma GCC diagnostic pop

namespace
{

// Built on the first call, which allocates, so callers fetch it before they read the allocation
// counter.
const std::vector<float>& Tensors()
{
  static const std::vector<float> tensors = RandomTensors(BenchSize<size_t>(1 << 20, 1024), 17);
  return tensors;
}

const std::vector<float>& Volume()
{
  static const std::vector<float> volume = BimodalVolume(BenchSize<size_t>(50000000, 20000), 23);
  return volume;
}

void ReportPerCall(benchmark::State& state, long calls, long allocations)
{
  state.SetItemsProcessed(calls);
  // Rate and invert together give seconds per call: 1000 calls in 2 s are a rate of 500, inverted
  // to 0.002.
  state.counters["time/call"] =
      benchmark::Counter(double(calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs/call"] = double(allocations) / double(calls);
}

template <typename T> void BM_ComputeEigens(benchmark::State& state)
{
  const std::vector<float>& source = Tensors();
  // Converts the same floats to T, so both instantiations solve the same tensors; done before the
  // counter is read.
  const std::vector<T> tensors(source.begin(), source.end());
  // Six values make one tensor; a shorter remainder is dropped.
  const size_t count = tensors.size() / 6;
  T rows[3][3];
  // The solver takes row pointers; these lead into the stack array, so the benchmark's own outputs
  // add no allocations.
  T* vectors[3] = {rows[0], rows[1], rows[2]};
  T values[3];
  long calls = 0;
  const long before = g_nAllocations.load();
  for (auto _ : state)
  {
    for (size_t i = 0; i < count; ++i)
    {
      CMyMath::ComputeEigens(&tensors[6 * i], values, vectors);
      benchmark::DoNotOptimize(values);
      benchmark::DoNotOptimize(rows);
    }
    calls += long(count);
  }
  ReportPerCall(state, calls, g_nAllocations.load() - before);
}
BENCHMARK_TEMPLATE(BM_ComputeEigens, float)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ComputeEigens, double)->Unit(benchmark::kMillisecond);

void BM_Histogram(benchmark::State& state)
{
  const std::vector<float>& volume = Volume();
  // Allocated once ahead of the count and reused, so allocs/call shows only what the loop does.
  std::vector<long> bins(100);
  double range[2];
  long calls = 0;
  const long before = g_nAllocations.load();
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(CMyMath::Histogram(volume.data(), long(volume.size()), bins.data(), 100, range));
    ++calls;
  }
  ReportPerCall(state, calls, g_nAllocations.load() - before);
  // One call covers the whole volume: 50,000,000 floats count as 200,000,000 bytes.
  state.SetBytesProcessed(int64_t(calls) * int64_t(volume.size() * sizeof(float)));
}
BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond);

void BM_GetAutoThreshold(benchmark::State& state)
{
  const std::vector<float>& volume = Volume();
  double range[2];
  long calls = 0;
  const long before = g_nAllocations.load();
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(CMyMath::GetAutoThreshold(volume.data(), long(volume.size()), 100, range));
    ++calls;
  }
  ReportPerCall(state, calls, g_nAllocations.load() - before);
  state.SetBytesProcessed(int64_t(calls) * int64_t(volume.size() * sizeof(float)));
}
BENCHMARK(BM_GetAutoThreshold)->Unit(benchmark::kMillisecond);

// What an image ROI does on loading: the histogram for display, then the default threshold.
void BM_HistogramAndAutoThreshold(benchmark::State& state)
{
  const std::vector<float>& volume = Volume();
  std::vector<long> bins(100);
  double range[2];
  long calls = 0;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(CMyMath::Histogram(volume.data(), long(volume.size()), bins.data(), 100, range));
    benchmark::DoNotOptimize(CMyMath::GetAutoThreshold(volume.data(), long(volume.size()), 100, range));
    ++calls;
  }
  // The volume counts once for the pair of calls, so this is the throughput of both steps
  // together.
  state.SetBytesProcessed(int64_t(calls) * int64_t(volume.size() * sizeof(float)));
}
BENCHMARK(BM_HistogramAndAutoThreshold)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

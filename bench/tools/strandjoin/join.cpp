// Merging two track files of 1,000,000 tracks (30 points, 2 scalars, 1 property) against an
// in-process copy of the same bytes through a 1 MiB buffer, timed in the same run:
//   ratio: median merge time / median copy time (the tool should stay within 2)
//   ratio_best: fastest merge / fastest copy, the figure least disturbed by other load on the machine
//   peak_extra_MiB: resident memory the merge adds at its peak (flat in the number of tracks)
// Dirty pages are flushed before each timed phase, so that the writeback of earlier files does not
// land in either measurement.

#include "BenchMeasure.h"
#include "BenchUtil.h"
#include "StrandJoin.h"
#include "TempDir.h"
#include "TrackFixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const int kPoints = 30, kScalars = 2, kProperties = 1;

double Median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Two input files per size, written once.
struct Inputs
{
  TempDir dir;
  std::vector<std::string> paths;
};

const Inputs& InputsFor(int tracks)
{
  static std::map<int, std::unique_ptr<Inputs>> cache;
  std::unique_ptr<Inputs>& slot = cache[tracks];
  if (!slot)
  {
    slot.reset(new Inputs);
    const TRACK_HEADER h = MakeTrackHeader(128, 128, 80, 1.5f, 1.5f, 1.5f, kScalars, kProperties);
    for (int i = 0; i < 2; ++i)
    {
      slot->paths.push_back(slot->dir.File("in" + std::to_string(i) + ".trk"));
      if (!WriteSyntheticTrackFile(slot->paths.back(), h, tracks, kPoints, kPoints, 5 + i))
        std::abort();
    }
  }
  return *slot;
}

// The reference: the inputs' bytes appended to one output through a 1 MiB buffer.
bool CopyFiles(const std::vector<std::string>& inputs, const std::string& output)
{
  std::vector<char> buffer(1 << 20);
  const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0)
    return false;
  bool ok = true;
  for (const std::string& path : inputs)
  {
    const int in = open(path.c_str(), O_RDONLY);
    if (in < 0)
      return false;
    ssize_t got;
    while (ok && (got = read(in, buffer.data(), buffer.size())) > 0)
      ok = write(out, buffer.data(), size_t(got)) == got;
    close(in);
  }
  return close(out) == 0 && ok;
}

void BM_StrandJoinAgainstCopy(benchmark::State& state)
{
  const int tracks = int(state.range(0));
  const Inputs& inputs = InputsFor(tracks);
  StrandJoin::Options options;
  options.inputs = inputs.paths;
  options.output = inputs.dir.File("merged.trk");
  const std::string copy = inputs.dir.File("copy.trk");
  CopyFiles(inputs.paths, copy); // warms the page cache

  std::vector<double> joinSeconds, copySeconds;
  long extraKb = 0;
  for (auto _ : state)
  {
    std::remove(copy.c_str());
    sync();
    auto t0 = std::chrono::steady_clock::now();
    if (!CopyFiles(inputs.paths, copy))
      state.SkipWithError("copy failed");
    copySeconds.push_back(SecondsSince(t0));
    std::remove(copy.c_str());

    std::remove(options.output.c_str());
    sync();
    std::ostringstream out, err;
    const PassFigures figures = MeasurePass(
        [&]
        {
          if (StrandJoin::Run(options, out, err) != 0)
            state.SkipWithError("merge failed");
        });
    joinSeconds.push_back(figures.seconds);
    extraKb = std::max(extraKb, figures.extraKb);
    std::remove(options.output.c_str());
  }
  const double join = Median(joinSeconds), copied = Median(copySeconds);
  const double bestJoin = *std::min_element(joinSeconds.begin(), joinSeconds.end());
  const double bestCopy = *std::min_element(copySeconds.begin(), copySeconds.end());
  state.counters["join_s"] = join;
  state.counters["copy_s"] = copied;
  state.counters["ratio"] = join / copied;
  state.counters["ratio_best"] = bestJoin / bestCopy;
  state.counters["peak_extra_MiB"] = double(extraKb) / 1024;
  std::printf(
      "strandjoin 2 x %d tracks: merge %.3f s (best %.3f), copy %.3f s (best %.3f), ratio %.2f (best %.2f), "
      "peak extra %.1f MiB\n",
      tracks, join, bestJoin, copied, bestCopy, join / copied, bestJoin / bestCopy, double(extraKb) / 1024);
}
} // namespace

BENCHMARK(BM_StrandJoinAgainstCopy)
    ->Arg(BenchSize(100000, 100))
    ->Arg(BenchSize(1000000, 300))
    ->Iterations(BenchSize(7, 1))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

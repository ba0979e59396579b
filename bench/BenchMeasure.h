#pragma once

// Wall time and resident memory of a benchmark's own process (Linux /proc), for figures beside the
// benchmark library's timings.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

inline double SecondsSince(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A kB field of /proc/self/status ("VmRSS", "VmHWM"); -1 when it is not there.
inline long ProcStatusKb(const char* key)
{
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line))
    if (line.compare(0, prefix.size(), prefix) == 0)
      return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return -1;
}

// Starts a new peak-RSS window (writing 5 to clear_refs resets VmHWM).
inline void ResetPeakMemory()
{
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Wall time and the resident memory one run of the call adds at its peak.
struct PassFigures
{
  double seconds;
  long extraKb;
};

template <typename Pass> PassFigures MeasurePass(Pass&& pass)
{
  ResetPeakMemory();
  const long before = ProcStatusKb("VmRSS");
  const auto t0 = std::chrono::steady_clock::now();
  pass();
  return {SecondsSince(t0), ProcStatusKb("VmHWM") - before};
}

// Runs pass once an iteration and reports the figures of a track file tool's streaming pass over `tracks`
// tracks of pointsPerTrack points: counters Mpoints_per_s and peak_extra_MiB, and one line on standard
// output.
template <typename Pass>
void MeasureTrackPass(benchmark::State& state, const char* tool, int tracks, int pointsPerTrack, Pass&& pass)
{
  double seconds = 0;
  long extraKb = 0;
  for (auto _ : state)
  {
    const PassFigures figures = MeasurePass(pass);
    seconds += figures.seconds;
    extraKb = std::max(extraKb, figures.extraKb);
  }
  const double points = double(tracks) * pointsPerTrack * double(state.iterations());
  state.counters["Mpoints_per_s"] = points / seconds / 1e6;
  state.counters["peak_extra_MiB"] = double(extraKb) / 1024;
  std::printf("%s %d tracks: %.3f s a pass, %.1f Mpoints/s, peak extra %.1f MiB\n", tool, tracks,
              seconds / double(state.iterations()), points / seconds / 1e6, double(extraKb) / 1024);
}

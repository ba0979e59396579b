#pragma once

// Timing helpers of the benchmarks that hold a step to a reference timed in the same iteration.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

// Seconds from `since` to now, on the steady clock.
inline double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The middle value (the upper of the two middles for an even count); 0 for no values.
inline double Median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Seconds of one plain read of the whole file into memory: the reference the loaders are held to.
inline double PlainReadSeconds(const std::string& path)
{
  const auto start = std::chrono::steady_clock::now();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  std::vector<char> bytes(static_cast<size_t>(size));
  benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  return Seconds(start);
}

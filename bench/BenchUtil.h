#pragma once

#include <cstdlib>

// ctest runs every benchmark as a smoke run on tiny inputs; full-size figures come from hand runs.
inline bool IsSmokeRun()
{
  const char* p = std::getenv("VELUMINE_BENCH_SMOKE");
  return p && *p && *p != '0';
}

// Picks the full-size value for hand runs and the tiny one for the smoke run.
template <typename T> T BenchSize(T full, T smoke) { return IsSmokeRun() ? smoke : full; }

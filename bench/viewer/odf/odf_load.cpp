// Loading an ODF volume (181 float samples a voxel) against one plain read of the same file into
// memory, timed just before it in the same iteration; the whole and the half volume.
//   x_read:    load time / plain read time (median over the iterations)
//   ns_voxel:  load time per voxel (median); equal for both sizes when the load is linear
//   MB:        file size

#include "BenchQt.h"
#include "BenchTiming.h"
#include "BenchUtil.h"
#include "OdfData.h"
#include "OdfFixtures.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

namespace
{
// Written slice by slice, so that the fixture needs no second copy of a large volume.
bool WriteVolume(const std::string& path, const OdfVolumeSpec& spec)
{
  std::ofstream out(path, std::ios::binary);
  out << OdfVolumeBytes(spec, {});
  std::vector<float> slice(size_t(spec.dim[0]) * spec.dim[1] * 181);
  for (int z = 0; z < spec.dim[2]; ++z)
  {
    for (size_t i = 0; i < slice.size(); ++i)
      slice[i] = float((i * 7 + size_t(z)) % 101) * 0.01f;
    out.write(reinterpret_cast<const char*>(slice.data()), std::streamsize(slice.size() * sizeof(float)));
  }
  return bool(out);
}

void BM_OdfLoad(benchmark::State& state)
{
  OdfVolumeSpec spec;
  spec.dim[0] = BenchSize(96, 6);
  spec.dim[1] = BenchSize(96, 6);
  spec.dim[2] = int(state.range(0));
  TempDir dir;
  const std::string path = dir.File("odf.nii");
  if (!WriteVolume(path, spec))
  {
    state.SkipWithError("cannot write the volume");
    return;
  }
  std::vector<double> load, ratio;
  for (auto _ : state)
  {
    const double reference = PlainReadSeconds(path);
    OdfData data(nullptr, nullptr);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = data.DoLoadFromFile(QString::fromStdString(path), "LPS");
    const double t = Seconds(start);
    if (!ok)
    {
      state.SkipWithError("load failed");
      return;
    }
    state.SetIterationTime(t);
    load.push_back(t);
    ratio.push_back(t / reference);
  }
  const double voxels = double(spec.dim[0]) * spec.dim[1] * spec.dim[2];
  state.counters["x_read"] = Median(ratio);
  state.counters["ns_voxel"] = 1e9 * Median(load) / voxels;
  state.counters["MB"] = voxels * 724 / 1e6;
}
BENCHMARK(BM_OdfLoad)
    ->Arg(BenchSize(60, 4))
    ->Arg(BenchSize(30, 2))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSize(3, 1));
} // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  return RunRegisteredBenchmarks(argc, argv);
}

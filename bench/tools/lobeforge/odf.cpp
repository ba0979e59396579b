// ODF reconstruction of a 64 x 64 x 40 phantom, R = 258 encodings (1 b0 + 257 directions), N = 181:
//   BM_ReadOnce          - one plain pass over the compressed 4-D input (the inflate floor)
//   BM_Odf4D             - the whole tool on an uncompressed 4-D file
//   BM_Odf4DGz           - on the compressed 4-D file (inflated once, into a temporary file)
//   BM_Odf4DGzInMemory   - the same with the inflated copy held in memory
//   BM_OdfSeriesGz       - on a series of 258 compressed 3-D files (one forward stream per file)
// voxels/s counts reconstructed voxels per second of the whole run.
#include "BenchUtil.h"

#include "LobeForge.h"
#include "MyUtils.h"
#include "NiftiIO.h"
#include "Phantom.h"
#include "ReconMatrix.h"
#include "TempDir.h"
#include "ToolRunner.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Data
{
  TempDir dir;
  std::string dwi, dwiGz, series;
  int voxels = 0;
  int volumes = 0;
  int directions = 0;
  bool ok = false;
};

Data& GetData()
{
  static std::unique_ptr<Data> data;
  if (data)
    return *data;
  data.reset(new Data);
  Phantom::Options options;
  options.dims[0] = BenchSize(64, 8);
  options.dims[1] = BenchSize(64, 8);
  options.dims[2] = BenchSize(40, 2);
  options.gradientCount = BenchSize(257, 12);
  options.b0Count = 1;
  options.noise = Phantom::NoiseRician;
  options.noiseSigma = 200;
  const Phantom phantom(options);
  data->voxels = phantom.VoxelCount();
  data->volumes = phantom.VolumeCount();
  data->directions = options.gradientCount + 1;
  data->dwi = data->dir.File("dwi.nii");
  data->dwiGz = data->dir.File("dwi.nii.gz");
  data->series = data->dir.File("series/dwi");
  const std::string dsi = data->dir.File("dsi");
  data->ok = CMyUtils::createDirectory(dsi) && CMyUtils::createDirectory(data->dir.File("series")) &&
             ReconMatrix::WriteDsiFolder(dsi, ReconMatrix::KindQBall, phantom.Gradients()) ==
                 ReconMatrix::ResultOk &&
             phantom.WriteDwi(data->dwi) == Phantom::ResultOk &&
             phantom.WriteDwi(data->dwiGz) == Phantom::ResultOk &&
             phantom.WriteSeries(data->series, 1, 3, ".nii.gz") == Phantom::ResultOk;
  setenv("DSI_PATH", dsi.c_str(), 1);
  return *data;
}

void RunOdf(benchmark::State& state, std::string Data::*raw, long long inflateLimit)
{
  Data& data = GetData();
  if (!data.ok)
  {
    state.SkipWithError("cannot write the phantom");
    return;
  }
  ToolArgv argv("lobeforge", {data.*raw, std::to_string(data.directions), "181", data.dir.File("out")});
  bool temporary = false;
  for (auto _ : state)
  {
    DiscardStream quiet;
    LobeForge tool(quiet, std::cerr);
    tool.SetInflateMemoryLimit(inflateLimit);
    if (tool.Run(argv.Count(), argv.Values()) != 0)
      state.SkipWithError("lobeforge failed");
    temporary = tool.UsedTemporaryFile();
  }
  state.counters["voxels/s"] = benchmark::Counter(data.voxels, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["temp_file"] = temporary ? 1 : 0;
}

void BM_ReadOnce(benchmark::State& state)
{
  Data& data = GetData();
  std::vector<short> all(static_cast<size_t>(data.voxels) * data.volumes);
  for (auto _ : state)
  {
    if (!NiftiIO::ReadAsShort(data.dwiGz.c_str(), all.data(), 0, 0))
      state.SkipWithError("cannot read the phantom");
    benchmark::DoNotOptimize(all.data());
  }
}
BENCHMARK(BM_ReadOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Odf4D(benchmark::State& state)
{
  RunOdf(state, &Data::dwi, -1);
}
BENCHMARK(BM_Odf4D)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Odf4DGz(benchmark::State& state)
{
  RunOdf(state, &Data::dwiGz, -1);
}
BENCHMARK(BM_Odf4DGz)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Odf4DGzInMemory(benchmark::State& state)
{
  RunOdf(state, &Data::dwiGz, 1LL << 40);
}
BENCHMARK(BM_Odf4DGzInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OdfSeriesGz(benchmark::State& state)
{
  RunOdf(state, &Data::series, -1);
}
BENCHMARK(BM_OdfSeriesGz)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();

// Tensor reconstruction on a 96 x 96 x 60 phantom with 65 volumes, compressed input and output:
//   BM_ReadWriteOnly  - one pass over the input and writing the same set of outputs (the I/O floor)
//   BM_TensorForgeRun - the whole tool; ratio_to_io = its time over the I/O floor (at most 3)
//   BM_Fit            - the voxel loop alone; us_per_voxel at most 2
#include "BenchUtil.h"

#include "NiftiIO.h"
#include "Phantom.h"
#include "TempDir.h"
#include "TensorForge.h"
#include "ToolRunner.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The order matters: ReadAndWrite pairs word i with headers[i] and contents[i], which GetData
// fills by walking this same array.
const char* const kOutputs[] = {"b0", "dwi", "fa", "adc", "fa_color", "exp", "tensor",
                                "e1", "e2",  "e3", "v1",  "v2",       "v3"};

// Built once by GetData and shared by the three benchmarks. Entry i of headers describes the bytes
// in entry i of contents, so the two must grow together.
struct Data
{
  TempDir dir;
  std::string dwi;
  std::string table;
  int voxels = 0;
  int volumes = 0;
  // The outputs of one run, to write again in the I/O floor.
  std::vector<nifti_1_header> headers;
  std::vector<std::vector<char>> contents;
};

int RunTool(const std::vector<std::string>& args)
{
  ToolArgv argv("tensorforge", args);
  DiscardStream quiet;
  return TensorForge::Main(argv.Count(), argv.Values(), quiet, std::cerr);
}

// Each caller passes its own prefix (ref_, run_, fit_), which keeps its files apart from the
// others'. The nii.gz type has to agree with the suffix GetData appends when it reads the
// reference outputs back.
std::vector<std::string> Arguments(const Data& data, const std::string& prefix)
{
  return {data.dwi, prefix, "-gm", data.table, "-ot", "nii.gz", "-image_space"};
}

// The first call is expensive, since it makes the phantom and runs the whole tool once; later
// calls return the same object. Callers therefore fetch it before their timing loop.
Data& GetData()
{
  static std::unique_ptr<Data> data;
  if (data)
    return *data;
  data.reset(new Data);
  Phantom::Options options;
  options.dims[0] = BenchSize(96, 8);
  options.dims[1] = BenchSize(96, 8);
  options.dims[2] = BenchSize(60, 4);
  // 64 gradient volumes and 1 b0 make the 65 volumes.
  options.gradientCount = 64;
  options.b0Count = 1;
  options.noise = Phantom::NoiseRician;
  options.noiseSigma = 200;
  const Phantom phantom(options);
  data->dwi = data->dir.File("dwi.nii.gz");
  data->table = data->dir.File("grad.txt");
  data->voxels = phantom.VoxelCount();
  data->volumes = phantom.VolumeCount();
  if (phantom.WriteDwi(data->dwi) != Phantom::ResultOk ||
      phantom.WriteGradientTable(data->table) != Phantom::ResultOk)
    std::fprintf(stderr, "cannot write the phantom\n");

  const std::string prefix = data->dir.File("ref_");
  if (RunTool(Arguments(*data, prefix)) != 0)
    std::fprintf(stderr, "reference run failed\n");
  for (const char* word : kOutputs)
  {
    const std::string path = prefix + word + ".nii.gz";
    NiftiIO io;
    nifti_1_header header;
    std::vector<char> bytes;
    if (io.Open(path.c_str(), &header, 0))
    {
      // Bytes per voxel, times voxels, times the last dimension when there are more than three. A
      // 32-bit header with dim[0] = 4 and dim[4] = 3 on 96 x 96 x 60 = 552,960 voxels gives 4 *
      // 552,960 * 3 = 6,635,520 bytes. Any dimension between the third and the last is taken to be
      // 1.
      const size_t size = static_cast<size_t>(header.bitpix / 8) * data->voxels *
                          (header.dim[0] > 3 ? header.dim[header.dim[0]] : 1);
      bytes.resize(size);
      io.ReadData(bytes.data());
    }
    data->headers.push_back(header);
    data->contents.push_back(std::move(bytes));
  }
  return *data;
}

// Returns its own wall time in seconds, because BM_TensorForgeRun calls it while the benchmark's
// timer is paused.
double ReadAndWrite(Data& data)
{
  const auto start = std::chrono::steady_clock::now();
  // Holds the whole series at once: 552,960 * 65 = 35,942,400 shorts at full size.
  std::vector<short> all(static_cast<size_t>(data.voxels) * data.volumes);
  NiftiIO::ReadAsShort(data.dwi.c_str(), all.data(), 0, 0);
  benchmark::DoNotOptimize(all.data());
  for (size_t i = 0; i < data.headers.size(); ++i)
  {
    const std::string path = data.dir.File(std::string("io_") + kOutputs[i] + ".nii.gz");
    NiftiIO::WriteData(path.c_str(), &data.headers[i], data.contents[i].data());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ReadWriteOnly(benchmark::State& state)
{
  Data& data = GetData();
  for (auto _ : state)
    ReadAndWrite(data);
}
// Real time counts waiting for the disk, which CPU time would leave out.
BENCHMARK(BM_ReadWriteOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The steps of TensorForge::Run, timed one by one.
void BM_TensorForgeRun(benchmark::State& state)
{
  Data& data = GetData();
  double io = 0.0, run = 0.0, read = 0.0, fit = 0.0, write = 0.0;
  for (auto _ : state)
  {
    // The floor is measured again in every iteration, next to the run it is compared with, but
    // stays out of the reported time.
    state.PauseTiming();
    io += ReadAndWrite(data);
    ToolArgv argv("tensorforge", Arguments(data, data.dir.File("run_")));
    state.ResumeTiming();

    DiscardStream quiet;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    TensorForge tool(quiet, std::cerr);
    int status = tool.Prepare(argv.Count(), argv.Values());
    // Time up to here goes into run but into none of the three step counters, so read_s + fit_s +
    // write_s falls short of the full run by the preparation.
    const auto prepared = Clock::now();
    if (status == TensorForge::kContinue)
      status = tool.ReadRawData();
    const auto readDone = Clock::now();
    if (status == TensorForge::kContinue)
    {
      tool.Reconstruct();
      // Counted in fit_s here, whereas BM_Fit times Reconstruct alone.
      tool.MaskBackground();
    }
    const auto fitDone = Clock::now();
    if (status == TensorForge::kContinue)
    {
      tool.WriteOutputs();
      status = tool.Finish();
    }
    const auto end = Clock::now();
    if (status != 0)
      state.SkipWithError("tensorforge failed");
    run += std::chrono::duration<double>(end - start).count();
    read += std::chrono::duration<double>(readDone - prepared).count();
    fit += std::chrono::duration<double>(fitDone - readDone).count();
    write += std::chrono::duration<double>(end - fitDone).count();
  }
  const double n = static_cast<double>(state.iterations());
  // A ratio of totals, equal to the ratio of the means: 10 s of runs over 4 s of I/O gives 2.5.
  state.counters["ratio_to_io"] = io > 0 ? run / io : 0.0;
  state.counters["io_floor_s"] = io / n;
  state.counters["read_s"] = read / n;
  state.counters["fit_s"] = fit / n;
  state.counters["write_s"] = write / n;
}
BENCHMARK(BM_TensorForgeRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Fit(benchmark::State& state)
{
  Data& data = GetData();
  DiscardStream quiet;
  TensorForge tool(quiet, std::cerr);
  ToolArgv argv("tensorforge", Arguments(data, data.dir.File("fit_")));
  {
    // Prepare has to come first; the short circuit keeps ReadRawData from running after it fails.
    if (tool.Prepare(argv.Count(), argv.Values()) != TensorForge::kContinue ||
        tool.ReadRawData() != TensorForge::kContinue)
    {
      state.SkipWithError("cannot prepare the fit");
      return;
    }
  }
  double seconds = 0.0;
  for (auto _ : state)
  {
    const auto start = std::chrono::steady_clock::now();
    // Every iteration fits the same raw data again with the one prepared tool, so no reading or
    // writing enters the figure.
    tool.Reconstruct();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // For example, 10 iterations over 552,960 voxels in 5.5296 s come to 1 us per voxel.
  state.counters["us_per_voxel"] = seconds * 1e6 / (static_cast<double>(data.voxels) * state.iterations());
}
BENCHMARK(BM_Fit)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();

// Slice-wise volume reads (the tools read their inputs one slice at a time) against one whole read, and the
// peak memory of reading a large int16 volume as float.
#include "BenchUtil.h"
#include "NiftiIO.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct SliceVolume
{
  int nx, ny, nz;
  std::string nii, niigz;
};

bool WriteInt16Volume(const std::string& path, int nx, int ny, int nz)
{
  nifti_1_header h;
  NiftiIO::InitializeNiftiHeader(&h, 1);
  h.dim[0] = 3;
  h.dim[1] = short(nx);
  h.dim[2] = short(ny);
  h.dim[3] = short(nz);
  h.datatype = DT_INT16;
  h.bitpix = 16;
  h.pixdim[1] = h.pixdim[2] = h.pixdim[3] = 1;
  NiftiIO io;
  if (!io.Open(path.c_str(), &h, 1))
    return false;
  std::vector<short> slice(size_t(nx) * ny);
  for (int z = 0; z < nz; z++)
  {
    // A smooth image with noise, roughly as compressible as a scan.
    for (size_t k = 0; k < slice.size(); k++)
      slice[k] = short((k % nx) * 3 + (k / nx) * 2 + z * 5 + (k * 2654435761u >> 28));
    if (!io.WriteDataBlock(slice.data(), int(slice.size() * sizeof(short))))
      return false;
  }
  return io.Close();
}

const SliceVolume& Volume()
{
  static TempDir dir;
  static SliceVolume v = []
  {
    SliceVolume s{BenchSize(128, 16), BenchSize(128, 16), BenchSize(60, 6), "", ""};
    s.nii = dir.File("slices.nii");
    s.niigz = dir.File("slices.nii.gz");
    if (!WriteInt16Volume(s.nii, s.nx, s.ny, s.nz) || !WriteInt16Volume(s.niigz, s.nx, s.ny, s.nz))
      std::fprintf(stderr, "cannot write the benchmark volumes\n");
    // Files changed within the last second are reopened on every static read (their time stamps cannot tell
    // a later change apart); input volumes are normally older.
    if (!IsSmokeRun())
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    return s;
  }();
  return v;
}

const std::string& PathOf(int gz)
{
  return gz ? Volume().niigz : Volume().nii;
}

void BM_WholeRead(benchmark::State& state)
{
  const SliceVolume& v = Volume();
  const std::string& path = PathOf(int(state.range(0)));
  std::vector<short> all(size_t(v.nx) * v.ny * v.nz);
  for (auto _ : state)
  {
    if (!NiftiIO::ReadAsShort(path.c_str(), all.data(), 0, 0))
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(all.data());
  }
  state.SetLabel(state.range(0) ? "nii.gz" : "nii");
}

// Every slice once, each by its own static call (as the tools do).
void BM_SliceReadsStatic(benchmark::State& state)
{
  const SliceVolume& v = Volume();
  const std::string& path = PathOf(int(state.range(0)));
  const int slice = v.nx * v.ny;
  std::vector<short> out(slice);
  for (auto _ : state)
    for (int z = 0; z < v.nz; z++)
    {
      if (!NiftiIO::ReadAsShort(path.c_str(), out.data(), z * slice, slice))
        state.SkipWithError("read failed");
      benchmark::DoNotOptimize(out.data());
    }
  state.SetLabel(state.range(0) ? "nii.gz" : "nii");
}

// Every slice once through one open object.
void BM_SliceReadsMember(benchmark::State& state)
{
  const SliceVolume& v = Volume();
  const std::string& path = PathOf(int(state.range(0)));
  const int slice = v.nx * v.ny;
  std::vector<short> out(slice);
  for (auto _ : state)
  {
    NiftiIO io;
    if (!io.Open(path.c_str(), nullptr, 0))
      state.SkipWithError("open failed");
    for (int z = 0; z < v.nz; z++)
    {
      if (!io.ReadAsShort(out.data(), z * slice, slice))
        state.SkipWithError("read failed");
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetLabel(state.range(0) ? "nii.gz" : "nii");
}

// Time of all slice reads over the time of one whole read, measured side by side.
void BM_SliceToWholeRatio(benchmark::State& state)
{
  const SliceVolume& v = Volume();
  const std::string& path = PathOf(int(state.range(0)));
  const int slice = v.nx * v.ny;
  std::vector<short> all(size_t(slice) * v.nz), out(slice);
  using Clock = std::chrono::steady_clock;
  double whole = 0, slices = 0;
  for (auto _ : state)
  {
    auto t0 = Clock::now();
    NiftiIO::ReadAsShort(path.c_str(), all.data(), 0, 0);
    auto t1 = Clock::now();
    for (int z = 0; z < v.nz; z++)
      NiftiIO::ReadAsShort(path.c_str(), out.data(), z * slice, slice);
    auto t2 = Clock::now();
    whole += std::chrono::duration<double>(t1 - t0).count();
    slices += std::chrono::duration<double>(t2 - t1).count();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["ratio"] = whole > 0 ? slices / whole : 0;
  state.SetLabel(state.range(0) ? "nii.gz" : "nii");
}

long StatusKb(const char* key)
{
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, std::strlen(key), key) == 0)
      return std::atol(line.c_str() + std::strlen(key) + 1);
  return -1;
}

// Reading a large int16 volume as float: the peak resident memory beyond the output array.
void BM_LargeVolumeAsFloat(benchmark::State& state)
{
  TempDir dir;
  const int nx = BenchSize(512, 64), ny = BenchSize(512, 64), nz = BenchSize(1000, 4); // 500 MB of int16
  const std::string path = dir.File("large.nii");
  if (!WriteInt16Volume(path, nx, ny, nz))
  {
    state.SkipWithError("cannot write the volume");
    return;
  }
  const size_t voxels = size_t(nx) * ny * nz;
  double extraKb = 0;
  for (auto _ : state)
  {
    {
      std::ofstream reset("/proc/self/clear_refs");
      reset << "5";
    }
    long before = StatusKb("VmRSS:");
    std::unique_ptr<float[]> out(new float[voxels]);
    if (!NiftiIO::ReadAsFloat(path.c_str(), out.get(), 0, 0))
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(out.get());
    long peak = StatusKb("VmHWM:");
    extraKb = double(peak - before) - double(voxels * sizeof(float)) / 1024.0;
  }
  state.counters["file_MB"] = double(voxels * 2) / (1 << 20);
  state.counters["output_MB"] = double(voxels * sizeof(float)) / (1 << 20);
  state.counters["slice_KB"] = double(size_t(nx) * ny * 2) / 1024.0;
  state.counters["peak_beyond_output_KB"] = extraKb;
}
} // namespace

BENCHMARK(BM_WholeRead)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SliceReadsStatic)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SliceReadsMember)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SliceToWholeRatio)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LargeVolumeAsFloat)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

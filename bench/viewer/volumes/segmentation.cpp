// Loading a label volume of 256^3 voxels and 180 labels (int16 NIfTI): reading, LPS reordering and the
// label list (SegmentationData::LoadFromFile), and the whole Segmentation::Load with a 180-line look-up
// table and the surface of the first label. Labels come in blocks sprinkled with stray voxels of other
// labels, so the label list cannot live off runs of equal values.
//   Mvoxels_per_s: voxels loaded per second

#include "BenchUtil.h"
#include "Segmentation.h"
#include "TempDir.h"
#include "VolumeFixtures.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
const int kLabels = 180;

struct Fixture
{
  int n = 0;
  std::string lps, ras, lut;
};

// Blocks of 6 x 6 x 5 label regions over the volume, every 7th voxel taking another label.
std::vector<double> LabelValues(int n)
{
  std::vector<double> v(size_t(n) * n * n);
  size_t i = 0;
  for (int z = 0; z < n; z++)
    for (int y = 0; y < n; y++)
      for (int x = 0; x < n; x++, i++)
      {
        const int block = (x * 6 / n) + 6 * ((y * 6 / n) + 6 * (z * 5 / n));
        v[i] = i % 7 == 0 ? double(1 + (i * 31) % kLabels) : double(1 + block % kLabels);
      }
  return v;
}

const Fixture& GetFixture()
{
  static TempDir dir;
  static Fixture f;
  if (f.n)
    return f;
  f.n = BenchSize(256, 16);
  const std::vector<double> values = LabelValues(f.n);
  VolumeFixtureSpec spec;
  spec.datatype = DT_INT16;
  spec.dims = {f.n, f.n, f.n};
  f.lps = WriteVolumeFixture(dir.File("lps"), VolumeForm::Nii, spec, values);
  mat44 ras;
  std::memset(&ras, 0, sizeof(ras));
  ras.m[0][0] = ras.m[1][1] = ras.m[2][2] = ras.m[3][3] = 1;
  spec.SetQform(ras);
  f.ras = WriteVolumeFixture(dir.File("ras"), VolumeForm::Nii, spec, values);
  f.lut = dir.File("labels.txt");
  std::ofstream out(f.lut);
  out << "# label name r g b a\n";
  for (int k = 1; k <= kLabels; k++)
    out << k << " Region" << k << " " << (k * 37) % 256 << " " << (k * 91) % 256 << " " << (k * 13) % 256
        << " 0\n";
  return f;
}

void Report(benchmark::State& state, int n)
{
  state.counters["Mvoxels_per_s"] =
      benchmark::Counter(double(n) * n * n * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// Arg 0: stored in LPS order; 1: stored RAS (reordered while loading).
void BM_LoadLabelVolume(benchmark::State& state)
{
  const Fixture& f = GetFixture();
  const QString path = QString::fromStdString(state.range(0) ? f.ras : f.lps);
  const int dims[3] = {f.n, f.n, f.n};
  const float voxel[3] = {1, 1, 1};
  SegmentationData seg(dims, voxel);
  for (auto _ : state)
  {
    if (!seg.LoadFromFile(path) || seg.GetLabelCount() != kLabels)
    {
      state.SkipWithError("load failed");
      break;
    }
  }
  Report(state, f.n);
}
BENCHMARK(BM_LoadLabelVolume)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LoadSegmentation(benchmark::State& state)
{
  const Fixture& f = GetFixture();
  const int dims[3] = {f.n, f.n, f.n};
  const float voxel[3] = {1, 1, 1};
  for (auto _ : state)
  {
    Segmentation seg(dims, voxel);
    if (!seg.Load(QString::fromStdString(f.lps), QString::fromStdString(f.lut)) ||
        seg.GetLabelCount() != kLabels)
    {
      state.SkipWithError("load failed");
      break;
    }
  }
  Report(state, f.n);
}
BENCHMARK(BM_LoadSegmentation)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();

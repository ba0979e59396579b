// Rebuilding the ODF glyphs of a 128 x 1 x 128 slab at skip 1 (16,384 glyphs) and skip 2 (4,096),
// against filling the same points, point arrays and triangles into a plain poly data, timed just
// before it in the same iteration.
//   ns_glyph: rebuild time per glyph (median); equal for both skips when the cost per glyph is constant
//   x_fill:   rebuild time / plain fill time (median)
//   points:   points of the built poly data

#include "BenchQt.h"
#include "BenchTiming.h"
#include "BenchUtil.h"
#include "OdfData.h"
#include "OdfFixtures.h"
#include "OdfObject.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkIntArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
// The reference: the glyphs' arrays filled straight from the samples.
double PlainFill(OdfData& odf, const int* dim, int skip)
{
  const auto start = std::chrono::steady_clock::now();
  const int n = 181;
  vtkNew<vtkPoints> points;
  vtkNew<vtkIntArray> index;
  vtkNew<vtkFloatArray> magnitude;
  vtkNew<vtkIdTypeArray> offsets, connectivity;
  offsets->InsertNextValue(0);
  const auto* v = odf.GetVectors();
  const auto* mesh = odf.GetMesh();
  vtkIdType base = 0;
  for (int x = 0; x < dim[0]; x += skip)
    for (int z = 0; z < dim[2]; z += skip)
    {
      const float* s = odf.GetData()[x + (1 + z * dim[1]) * dim[0]];
      for (int sign : {1, -1})
        for (int k = 0; k < n; ++k)
        {
          points->InsertNextPoint(x + sign * v[k][0] * s[k], 1 + sign * v[k][1] * s[k],
                                  z + sign * v[k][2] * s[k]);
          index->InsertNextValue(k);
          magnitude->InsertNextValue(s[k]);
        }
      for (int t = 0; t < 720; ++t)
      {
        for (int c = 0; c < 3; ++c)
        {
          const int e = mesh[t][c];
          connectivity->InsertNextValue(e > 0 ? base + e - 1 : base + n - e - 1);
        }
        offsets->InsertNextValue(connectivity->GetNumberOfValues());
      }
      base += 2 * n;
    }
  vtkNew<vtkCellArray> polys;
  polys->SetData(offsets, connectivity);
  vtkNew<vtkPolyData> poly;
  poly->SetPoints(points);
  poly->SetPolys(polys);
  poly->GetPointData()->SetScalars(index);
  poly->GetPointData()->AddArray(magnitude);
  benchmark::DoNotOptimize(poly->GetNumberOfPoints());
  return Seconds(start);
}

void BM_OdfGlyphs(benchmark::State& state)
{
  OdfVolumeSpec spec;
  spec.dim[0] = BenchSize(128, 8);
  spec.dim[1] = 3;
  spec.dim[2] = BenchSize(128, 8);
  TempDir dir;
  const std::string path = dir.File("odf.nii");
  WriteOdfVolume(path, spec,
                 OdfSamples(spec, [](int x, int, int z, int j) { return 1 + float((x + z + j) % 7); }));
  OdfData odf(nullptr, nullptr);
  if (!odf.DoLoadFromFile(QString::fromStdString(path), "LPS"))
  {
    state.SkipWithError("load failed");
    return;
  }
  const int skip = int(state.range(0));
  OdfObject object(&odf, odf.GetDimensions(), odf.GetVoxelSize());
  object.SetSkip(skip);
  std::vector<double> build, ratio;
  for (auto _ : state)
  {
    const double reference = PlainFill(odf, odf.GetDimensions(), skip);
    const auto start = std::chrono::steady_clock::now();
    object.RebuildActors();
    const double t = Seconds(start);
    state.SetIterationTime(t);
    build.push_back(t);
    ratio.push_back(t / reference);
  }
  const double glyphs = double((spec.dim[0] + skip - 1) / skip) * ((spec.dim[2] + skip - 1) / skip);
  state.counters["ns_glyph"] = 1e9 * Median(build) / glyphs;
  state.counters["x_fill"] = Median(ratio);
  state.counters["points"] = double(object.GetPolyData()->GetNumberOfPoints());
}
BENCHMARK(BM_OdfGlyphs)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSize(5, 1));
} // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  return RunRegisteredBenchmarks(argc, argv);
}

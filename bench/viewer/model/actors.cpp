// Building a track group's actors on the calling thread, against appending the same points into one
// vtkPolyData (points and one polyline cell per track), timed just before it in the same iteration.
//   x_append: build time / plain append time (median over the iterations)
//   actors:   number of actors of the build
//   ms:       build time (median)

#include "BaseView.h"
#include "BenchTiming.h"
#include "BenchUtil.h"
#include "LookUpTable.h"
#include "Track.h"
#include "TrackGroup.h"

#include <benchmark/benchmark.h>

#include <vtkCellArray.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace
{
class BenchView : public BaseView
{
public:
  void UpdateView() override {}
  LookUpTable* GetLookUpTable() override { return &m_lut; }

private:
  LookUpTable m_lut;
};

// count gently curved tracks of n points in a 128 x 128 x 80 grid of 1.5 mm voxels.
class BenchTracks
{
public:
  BenchTracks(int count, int n)
  {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 1);
    tracks.resize(size_t(count));
    for (Track& t : tracks)
    {
      t.Reset();
      t.nNumberOfPoints = n;
      t.fPoints = static_cast<float*>(std::malloc(sizeof(float) * 3 * size_t(n)));
      float p[3] = {20 + 150 * u(rng), 20 + 150 * u(rng), 20 + 80 * u(rng)};
      float d[3] = {u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f};
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < 3; ++k)
        {
          d[k] += 0.1f * (u(rng) - 0.5f);
          p[k] += d[k];
          t.fPoints[3 * j + k] = p[k];
        }
    }
  }
  ~BenchTracks()
  {
    for (Track& t : tracks)
      t.Delete();
  }

  std::unique_ptr<TrackGroup> Group()
  {
    int dim[3] = {128, 128, 80};
    float voxel[3] = {1.5f, 1.5f, 1.5f};
    return std::make_unique<TrackGroup>(tracks.data(), long(tracks.size()), dim, voxel, -1, 0);
  }

  // The reference: every point and one cell per track into one poly data.
  double Append() const
  {
    const auto start = std::chrono::steady_clock::now();
    vtkNew<vtkPoints> points;
    vtkNew<vtkCellArray> cells;
    for (const Track& t : tracks)
    {
      cells->InsertNextCell(t.nNumberOfPoints);
      for (int j = 0; j < t.nNumberOfPoints; ++j)
        cells->InsertCellPoint(points->InsertNextPoint(t.fPoints + 3 * j));
    }
    vtkNew<vtkPolyData> polydata;
    polydata->SetPoints(points);
    polydata->SetLines(cells);
    benchmark::DoNotOptimize(polydata->GetNumberOfPoints());
    return Seconds(start);
  }

  std::vector<Track> tracks;
};

void Build(benchmark::State& state, int mode, int tracks, bool compare)
{
  BenchTracks data(tracks, 10);
  BenchView view;
  auto group = data.Group();
  group->SetShadingMode(mode);
  std::vector<double> build, ratio;
  for (auto _ : state)
  {
    const double reference = compare ? data.Append() : 0;
    const auto start = std::chrono::steady_clock::now();
    group->StartUpdateActors(&view, true);
    const double t = Seconds(start);
    state.SetIterationTime(t);
    build.push_back(t);
    if (compare)
      ratio.push_back(t / reference);
  }
  state.counters["ms"] = 1000 * Median(build);
  state.counters["actors"] = double(group->m_listActors.size());
  if (compare)
    state.counters["x_append"] = Median(ratio);
  state.counters["tracks"] = tracks;
}

void BM_LineActors(benchmark::State& state)
{
  Build(state, ShadingModeLine, BenchSize(1000000, 2000), true);
}
BENCHMARK(BM_LineActors)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(BenchSize(5, 1));

void BM_TubeActors(benchmark::State& state)
{
  Build(state, ShadingModeTube, BenchSize(100000, 500), false);
}
BENCHMARK(BM_TubeActors)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(BenchSize(3, 1));
} // namespace

BENCHMARK_MAIN();

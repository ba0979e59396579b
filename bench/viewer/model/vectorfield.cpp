// The vector-field export of a track group: per-voxel principal directions of every track through the
// voxels of the shown tracks, written as a 6-frame tensor and a 3-frame direction volume.
//   tracks, grid: the data set (all tracks shown)
//   s_per_export: wall time of one SaveVectorField, writing included

#include "BenchUtil.h"
#include "TempDir.h"
#include "TrackDoc.h"
#include "TrackFixtures.h"
#include "TrackGroup.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
struct DataSet
{
  TrackDoc doc;
  std::unique_ptr<TrackGroup> group;
  TempDir dir;
};

// A document of synthetic tracks on an n^3 grid of 2 mm voxels.
DataSet* MakeDataSet(int tracks, int n)
{
  auto* set = new DataSet;
  TrackDoc& doc = set->doc;
  doc.m_header = MakeTrackHeader(n, n, n, 2, 2, 2, 0, 0, "LPS");
  for (int k = 0; k < 3; ++k)
  {
    doc.m_nDim[k] = short(n);
    doc.m_fVoxelSize[k] = 2;
  }
  SyntheticTrackGenerator generator(doc.m_header, 40, 120, 7);
  FixtureTrack t;
  for (int i = 0; i < tracks; ++i)
  {
    generator.Next(&t);
    doc.AppendTrack(t.points.data(), int64_t(t.points.size()));
  }
  int dim[3] = {n, n, n};
  set->group.reset(new TrackGroup(doc.m_tracks, long(doc.m_nNumberOfTracks), dim, doc.m_fVoxelSize, -1, 0));
  return set;
}

void BM_VectorField(benchmark::State& state)
{
  const int tracks = BenchSize(100000, 300);
  const int n = BenchSize(96, 16);
  static DataSet* set = MakeDataSet(tracks, n);
  const QString path = QString::fromStdString(set->dir.File("field.nii"));
  for (auto _ : state)
  {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = set->group->SaveVectorField(path, &set->doc);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok)
      state.SkipWithError("SaveVectorField failed");
    state.counters["s_per_export"] = seconds;
  }
  state.counters["tracks"] = double(set->doc.m_nNumberOfTracks);
  state.counters["grid"] = n;
}
BENCHMARK(BM_VectorField)->Unit(benchmark::kSecond)->Iterations(1);
} // namespace

BENCHMARK_MAIN();

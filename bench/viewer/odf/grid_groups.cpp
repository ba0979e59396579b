// Grid groups over many elements, and grid files.
//   BM_GridRefreshAndBuild (elements): ns_refresh and ns_build per element (median); equal across the
//     sizes when both steps are linear; actors built
//   BM_GridFileRead: reading every record / one plain read of the same file (x_read)
//   BM_GridFileTake: the loader's whole step on the same file (records into new elements, index checks,
//     Update, maximum lengths) / one plain read (x_take); ns_take per element
//   BM_TrackFileWithGrid: loading X.trk with X.grid beside it / loading X.trk alone (x_alone)

#include "BenchQt.h"
#include "BenchTiming.h"
#include "BenchUtil.h"
#include "GridElement.h"
#include "GridFilterByLength.h"
#include "GridFilterBySlice.h"
#include "GridFixtures.h"
#include "GridGroup.h"
#include "GridReader.h"
#include "LoadingThread.h"
#include "TempDir.h"
#include "Track.h"
#include "TrackDoc.h"
#include "TrackFixtures.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Kept as short because the Update calls of tracks and elements take it in this form; GridGroup
// gets an int copy. The grid spans 128 * 1.5 = 192 mm in x and y, and 80 * 1.5 = 120 mm in z.
const short kDim[3] = {128, 128, 80};
const float kVoxel[3] = {1.5f, 1.5f, 1.5f};

// Short straight tracks through random points, measured on the grid.
std::vector<Track> MakeTracks(int count, int n)
{
  // The fixed seed gives the same tracks on every run, so timings of different runs compare like
  // with like.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<Track> tracks(static_cast<size_t>(count));
  for (Track& t : tracks)
  {
    t.Reset();
    t.nNumberOfPoints = n;
    // The points are allocated by hand, and whoever receives the vector calls Delete on each track
    // once nothing reads them any more.
    t.fPoints = static_cast<float*>(std::malloc(sizeof(float) * 3 * size_t(n)));
    // The margins keep whole tracks inside the grid: with 8 points a coordinate drifts by at most
    // 7 * 0.5 = 3.5, so x and y stay within 16.5 to 173.5 and z within 16.5 to 103.5.
    const float p[3] = {20 + 150 * u(rng), 20 + 150 * u(rng), 20 + 80 * u(rng)};
    const float d[3] = {u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f};
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < 3; ++k)
        t.fPoints[3 * j + k] = p[k] + j * d[k];
    // Has to follow the point loop, since it measures the points just written.
    t.Update(kDim, kVoxel, false);
  }
  return tracks;
}

GridRecordSpec Record(std::mt19937& rng, int tracks)
{
  // Both ends are inclusive, so each index drawn is valid for a set of `tracks` tracks; `tracks`
  // must be at least 1.
  std::uniform_int_distribution<int32_t> pick(0, tracks - 1);
  GridRecordSpec r;
  const int32_t b = pick(rng);
  r.boundary[0] = b;
  // The second boundary track is the next index, wrapped at the end: with 10,000 tracks, 9999 is
  // paired with 0.
  r.boundary[1] = (b + 1) % tracks;
  for (auto& list : r.lists)
    list = {pick(rng)};
  return r;
}

void BM_GridRefreshAndBuild(benchmark::State& state)
{
  const int count = int(state.range(0));
  // The track count does not depend on the element count, so the rows differ only in the number of
  // elements.
  std::vector<Track> tracks = MakeTracks(BenchSize(20000, 200), 8);
  std::mt19937 rng(9);
  // Owns the elements, while `elements` holds bare pointers for the group. Growing this vector
  // moves the unique_ptrs but not the elements, so those pointers stay valid.
  std::vector<std::unique_ptr<GridElement>> owned;
  std::vector<GridElement*> elements;
  for (int i = 0; i < count; ++i)
  {
    const GridRecordSpec r = Record(rng, int(tracks.size()));
    auto e = std::make_unique<GridElement>();
    e->nBoundaryTrack[0] = r.boundary[0];
    e->nBoundaryTrack[1] = r.boundary[1];
    for (int l = 0; l < 4; ++l)
      e->listTracks[l] = r.lists[l];
    // The centre is the first point of the first boundary track, which puts it inside the grid.
    const float* p = tracks[size_t(r.boundary[0])].fPoints;
    std::copy(p, p + 3, e->fCenter);
    e->Update(tracks.data(), kDim, kVoxel);
    elements.push_back(e.get());
    owned.push_back(std::move(e));
  }
  const int dim[3] = {kDim[0], kDim[1], kDim[2]};
  // Declared after the tracks and elements it is given pointers to, so it is destroyed before
  // them.
  GridGroup group(tracks.data(), elements.data(), long(count), dim, kVoxel);
  group.SetLengthThreshold(0, 1e9, true);
  group.AddFilter(std::make_unique<GridFilterBySlice>(1, 64, 40));
  std::vector<double> refresh, build;
  for (auto _ : state)
  {
    auto start = std::chrono::steady_clock::now();
    group.RefreshAllFilters();
    refresh.push_back(Seconds(start));
    // The clock restarts here so that the two steps get separate medians; the iteration time is
    // their sum.
    start = std::chrono::steady_clock::now();
    group.BuildActors();
    build.push_back(Seconds(start));
    state.SetIterationTime(refresh.back() + build.back());
  }
  // A median refresh of 5 ms over 50,000 elements gives 100 ns.
  state.counters["ns_refresh"] = 1e9 * Median(refresh) / count;
  state.counters["ns_build"] = 1e9 * Median(build) / count;
  state.counters["actors"] = double(group.GetActors().size());
  for (Track& t : tracks)
    t.Delete();
}
BENCHMARK(BM_GridRefreshAndBuild)
    ->Arg(BenchSize(50000, 500))
    ->Arg(BenchSize(100000, 1000))
    ->Arg(BenchSize(200000, 2000))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSize(5, 1));

// `count` records of one-entry lists over 10,000 tracks, written to `path`.
void WriteGridFile(const std::string& path, int count)
{
  std::mt19937 rng(3);
  std::vector<GridRecordSpec> records;
  records.reserve(size_t(count));
  // The 10,000 must match the number of tracks that BM_GridFileTake passes to the reader, or the
  // records' indices could point past its tracks. It stays the same for small runs.
  for (int i = 0; i < count; ++i)
    records.push_back(Record(rng, 10000));
  WriteWholeFile(path, GridFileBytes(GridFileSpec{}, records));
}

void BM_GridFileRead(benchmark::State& state)
{
  const int count = BenchSize(200000, 500);
  TempDir dir;
  const std::string path = dir.File("grid.grid");
  WriteGridFile(path, count);
  std::vector<double> ratio;
  for (auto _ : state)
  {
    // Reading the file here first also brings it into the page cache, so the timed read below does
    // not pay for the disk.
    const double plain = PlainReadSeconds(path);
    auto start = std::chrono::steady_clock::now();
    GridReader reader;
    reader.Open(path.c_str());
    // One element is reused for all records, unlike BM_GridFileTake, which collects a new element
    // for each.
    GridDataElement e;
    int read = 0;
    while (reader.ReadNextGrid(&e))
      ++read;
    const double t = Seconds(start);
    if (read != count)
      state.SkipWithError("records lost");
    state.SetIterationTime(t);
    ratio.push_back(t / plain);
  }
  state.counters["x_read"] = Median(ratio);
}
BENCHMARK(BM_GridFileRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(BenchSize(20, 1));

void BM_GridFileTake(benchmark::State& state)
{
  const int count = BenchSize(200000, 500);
  TempDir dir;
  const std::string path = dir.File("grid.grid");
  WriteGridFile(path, count);
  std::vector<Track> tracks = MakeTracks(10000, 8);
  std::vector<double> ratio, perElement;
  for (auto _ : state)
  {
    // Starts empty in each iteration and is freed after the time is taken, so releasing the
    // elements is not counted.
    std::vector<std::unique_ptr<GridElement>> elements;
    float maxLengths[2];
    const double plain = PlainReadSeconds(path);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = GridReader::ReadElements(path.c_str(), tracks.data(), int64_t(tracks.size()), kDim,
                                             kVoxel, elements, maxLengths);
    const double t = Seconds(start);
    if (!ok || elements.size() != size_t(count))
      state.SkipWithError("grid not taken");
    state.SetIterationTime(t);
    ratio.push_back(t / plain);
    perElement.push_back(1e9 * t / count);
  }
  state.counters["x_take"] = Median(ratio);
  state.counters["ns_take"] = Median(perElement);
  for (Track& t : tracks)
    t.Delete();
}
BENCHMARK(BM_GridFileTake)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(BenchSize(5, 1));

double LoadSeconds(const std::string& path, int64_t* elements)
{
  TrackDoc doc;
  LoadingThread thread;
  const auto start = std::chrono::steady_clock::now();
  thread.StartLoading(QString::fromStdString(path), &doc);
  // The loading runs on another thread and must be finished before the commit uses its result.
  thread.wait();
  doc.CommitLoadedData();
  // Taken before the document and the thread are destroyed, so their teardown is not counted.
  const double t = Seconds(start);
  *elements = doc.m_listGridElements.size();
  return t;
}

void BM_TrackFileWithGrid(benchmark::State& state)
{
  const int tracks = BenchSize(200000, 500), elements = BenchSize(50000, 100);
  TempDir dir;
  const TRACK_HEADER header = MakeTrackHeader(kDim[0], kDim[1], kDim[2], kVoxel[0], kVoxel[1], kVoxel[2]);
  SyntheticTrackGenerator generator(header, 20, 40);
  std::vector<FixtureTrack> list(static_cast<size_t>(tracks));
  for (FixtureTrack& t : list)
    generator.Next(&t);
  // The same tracks are written under two names, and only tracks.trk gets a grid file of the same
  // base name, so the grid is the only difference between the loads.
  WriteTrackFile(dir.File("alone.trk"), header, list);
  WriteTrackFile(dir.File("tracks.trk"), header, list);
  std::mt19937 rng(4);
  std::vector<GridRecordSpec> records;
  for (int i = 0; i < elements; ++i)
    records.push_back(Record(rng, tracks));
  WriteWholeFile(dir.File("tracks.grid"), GridFileBytes(GridFileSpec{}, records));
  // The first load of a process also grows its heap and the loader threads' arenas: one untimed load of
  // each file first, then the two alternate in which goes first, so neither pays for the other.
  int64_t none = 0, taken = 0;
  LoadSeconds(dir.File("alone.trk"), &none);
  LoadSeconds(dir.File("tracks.trk"), &taken);
  std::vector<double> ratio;
  for (auto _ : state)
  {
    double alone = 0, t = 0;
    // The size of `ratio` is the number of finished iterations: 0, 2 and 4 load the plain file
    // first, 1, 3 and 5 the one with the grid. An even iteration count keeps the orders balanced.
    if (ratio.size() % 2 == 0)
    {
      alone = LoadSeconds(dir.File("alone.trk"), &none);
      t = LoadSeconds(dir.File("tracks.trk"), &taken);
    }
    else
    {
      t = LoadSeconds(dir.File("tracks.trk"), &taken);
      alone = LoadSeconds(dir.File("alone.trk"), &none);
    }
    // Checks both sides: all records arrived with tracks.trk, and alone.trk brought none, without
    // which the ratio would mean nothing.
    if (taken != elements || none != 0)
      state.SkipWithError("grid not taken");
    state.SetIterationTime(t);
    ratio.push_back(t / alone);
  }
  state.counters["x_alone"] = Median(ratio);
}
BENCHMARK(BM_TrackFileWithGrid)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(BenchSize(6, 1));
} // namespace

int main(int argc, char** argv)
{
  // Must exist before the benchmarks start and outlive them, because LoadingThread is a Qt thread
  // object.
  QCoreApplication app(argc, argv);
  return RunRegisteredBenchmarks(argc, argv);
}

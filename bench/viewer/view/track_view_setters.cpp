// What the 3-D view's setters cost up to the next frame, each against the work it must not exceed,
// timed in the same iteration (median ratio over the iterations in x_base):
//   OpacityFrame, SolidColorFrame: a group of 1,000,000 tracks; the setter and its render against a
//     plain render of the scene it left (no re-filter, no rebuild: x_base near 1).
//   DiskRadiusFrame, DiskDragStep: a disk filtering that group; SetROIRadius, or the 3 degree turn of
//     one drag step (SetROINormal), to its frame against one re-filter, one build and one render of
//     the group timed alone.
//   VoxelROIEdit: UpdateEditedROI of a drawn 10 x 10 x 10 ROI on a 256 x 256 x 180 grid (ms) against
//     the same ROI and tracks on a grid just around them.
//   ROIStats: UpdateROIStats of 10 ROIs over 4 images against 40 single statistics updates.
// The views are shown (a display is needed: Xvfb); settings go to a throw-away home.

#include "BenchTiming.h"
#include "BenchUtil.h"
#include "BenchViewer.h"
#include "ImageData.h"
#include "LoadingThread.h"
#include "ROI.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackFixtures.h"
#include "TrackGroup.h"
#include "TrackView.h"
#include "VolumeFixtures.h"

#include <benchmark/benchmark.h>

#include <QVTKOpenGLNativeWidget.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSurfaceFormat>
#include <QWindow>
#include <QTemporaryDir>

#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkTransform.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

QString g_home;

double Now()
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A document loaded from a track file through the loading thread, shown in a view of its own.
struct Scene
{
  TrackDoc doc;
  std::unique_ptr<TrackView> view;

  bool Open(const std::string& path)
  {
    if (!LoadTrackFile(path, &doc))
      return false;
    view = std::make_unique<TrackView>();
    view->resize(640, 480);
    view->show();
    Spin([&] { return view->windowHandle() && view->windowHandle()->isExposed(); }, 10000);
    doc.AttachView(view.get());
    return true;
  }
  ~Scene()
  {
    if (view)
      doc.DetachView(view.get());
    view.reset();
  }
};

// A group over every track of the scene, nothing skipped, no slab.
TrackGroup* AllTracks(Scene& s)
{
  s.view->TrackNew();
  TrackGroup* tg = s.view->GetCurrentTrackGroup();
  s.view->SetSkipEnabled(false, tg);
  for (TrackFilterBySlice* f : tg->GetSliceFilters())
    s.view->EnableSliceFilter(tg, f, false);
  return tg;
}

std::unique_ptr<Scene> g_big; // the group of 1,000,000 tracks
ROI* g_disk = nullptr;

Scene* Big()
{
  if (g_big)
    return g_big.get();
  const int count = BenchSize(1000000, 2000);
  const std::string path = (g_home + "/tracks.trk").toStdString();
  g_big = std::make_unique<Scene>();
  if (!WriteDemoTrackFile(path, count, nullptr, 10) || !g_big->Open(path))
  {
    std::fprintf(stderr, "can not open %s\n", path.c_str());
    std::exit(1);
  }
  AllTracks(*g_big);
  return g_big.get();
}

void ReportRatio(benchmark::State& state, const std::vector<double>& ratios, double baseSeconds)
{
  state.counters["x_base"] = Median(ratios);
  state.counters["base_ms"] = 1000 * baseSeconds;
}

// The setter to its frame, then a plain render of the scene it left (the same kind of scene: both
// translucent, or both opaque).
template <typename Setter> void FrameAgainstRender(benchmark::State& state, Setter setter)
{
  TrackView* view = Big()->view.get();
  std::vector<double> ratios;
  double base = 0;
  int i = 0;
  for (auto _ : state)
  {
    const double t0 = Now();
    setter(view, view->GetTrackGroups().first(), ++i);
    const double t1 = Now();
    view->Render();
    const double t2 = Now();
    state.SetIterationTime(t1 - t0);
    ratios.push_back((t1 - t0) / (t2 - t1));
    base = t2 - t1;
  }
  ReportRatio(state, ratios, base);
}

void BM_OpacityFrame(benchmark::State& state)
{
  FrameAgainstRender(state, [](TrackView* view, TrackGroup* tg, int i)
                     { view->SetTrackGroupOpacity(i % 2 ? 0.8 : 0.6, tg); });
  Big()->view->SetTrackGroupOpacity(1);
}
BENCHMARK(BM_OpacityFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(BenchSize(10, 2));

void BM_SolidColorFrame(benchmark::State& state)
{
  Big()->view->SetTrackGroupColorCode(TrackColorCodeSolidColor);
  FrameAgainstRender(state,
                     [](TrackView* view, TrackGroup* tg, int i) {
                       view->SetTrackGroupSolidColor(i % 2 ? QColor(200, 40, 40) : QColor(40, 200, 40), tg);
                     });
  Big()->view->SetTrackGroupColorCode(TrackColorCodeDirectional);
}
BENCHMARK(BM_SolidColorFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(BenchSize(10, 2));

// The disk across the demo bundles, and the group of every track filtered by it.
TrackGroup* DiskGroup()
{
  Scene* s = Big();
  TrackView* view = s->view.get();
  if (!g_disk)
  {
    g_disk = view->InitializeNewROI();
    const int centre[3] = {s->doc.m_nDim[0] / 2, s->doc.m_nDim[1] / 2, s->doc.m_nDim[2] / 2};
    const double normal[3] = {1, 0, 0};
    g_disk->SetROIDisk(centre, 20, normal, 0, 90);
    g_disk->SetName(QStringLiteral("Disk 1"));
    view->AddROI(g_disk);
    TrackGroup* tg = view->GetTrackGroups().first();
    view->ToggleROIFilter(tg, g_disk);
  }
  return view->GetTrackGroups().first();
}

// One re-filter, one build and one render of the group, timed alone.
double RefilterBuildRender(TrackView* view, TrackGroup* tg)
{
  const double t0 = Now();
  tg->m_bNeedRefresh = true;
  view->RefreshTrackGroupData(tg);
  tg->StartUpdateActors(view, true);
  tg->m_bNeedRebuild = false;
  view->UpdateView();
  return Now() - t0;
}

template <typename Step> void DiskFrame(benchmark::State& state, Step step)
{
  TrackGroup* tg = DiskGroup();
  TrackView* view = Big()->view.get();
  std::vector<double> ratios;
  double base = 0;
  int i = 0;
  for (auto _ : state)
  {
    base = RefilterBuildRender(view, tg);
    const double t1 = Now();
    step(view, ++i);
    const double t2 = Now();
    state.SetIterationTime(t2 - t1);
    ratios.push_back((t2 - t1) / base);
  }
  state.counters["shown"] = double(tg->m_nNumberOfShownTracks);
  ReportRatio(state, ratios, base);
}

void BM_DiskRadiusFrame(benchmark::State& state)
{
  DiskFrame(state, [](TrackView* view, int i) { view->SetROIRadius(i % 2 ? 16 : 20, g_disk); });
}
BENCHMARK(BM_DiskRadiusFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(BenchSize(4, 1));

void BM_DiskDragStep(benchmark::State& state)
{
  DiskFrame(state,
            [](TrackView* view, int i)
            {
              // One drag step of 10 pixels: 3 degrees about an axis across the view.
              vtkNew<vtkTransform> turn;
              turn->RotateWXYZ(i % 2 ? 3 : -3, 0, 0, 1);
              double v[3];
              turn->TransformVector(g_disk->m_dNormal, v);
              view->SetROINormal(v, g_disk);
            });
}
BENCHMARK(BM_DiskDragStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(BenchSize(4, 1));

// Short tracks inside the first 12 mm of the grid, written as a track file of the given grid.
std::unique_ptr<Scene> SmallTracksScene(const char* name, int dx, int dy, int dz)
{
  std::vector<FixtureTrack> tracks;
  for (int i = 0; i < 200; ++i)
  {
    FixtureTrack t;
    const float y = 0.5f + float(i % 12), z = 0.5f + float((i / 12) % 12);
    for (float x = 0.5f; x < 11.6f; x += 1.0f)
      t.points.insert(t.points.end(), {x, y, z});
    tracks.push_back(t);
  }
  const std::string path = (g_home + "/" + name + ".trk").toStdString();
  auto scene = std::make_unique<Scene>();
  if (!WriteTrackFile(path, MakeTrackHeader(dx, dy, dz, 1, 1, 1, 0, 0), tracks) || !scene->Open(path))
  {
    std::fprintf(stderr, "can not open %s\n", path.c_str());
    std::exit(1);
  }
  return scene;
}

// A drawn 10 x 10 x 10 ROI at voxels 1 to 10, filtering a group of all tracks.
ROI* DrawnCube(Scene& s)
{
  ROI* roi = s.view->InitializeNewROI();
  roi->SetType(ROITypeHandDraw, false);
  for (int z = 1; z <= 10; ++z)
    for (int y = 1; y <= 10; ++y)
      for (int x = 1; x <= 10; ++x)
        roi->AddVoxel(x, y, z);
  s.view->AddROI(roi);
  s.view->TrackNewFromROI();
  return roi;
}

void BM_VoxelROIEdit(benchmark::State& state)
{
  auto large = SmallTracksScene("large", BenchSize(256, 64), BenchSize(256, 64), BenchSize(180, 40));
  auto small = SmallTracksScene("small", 12, 12, 12);
  ROI* big = DrawnCube(*large);
  ROI* tight = DrawnCube(*small);
  std::vector<double> ratios, times;
  for (auto _ : state)
  {
    const double t0 = Now();
    small->view->UpdateEditedROI(tight);
    const double t1 = Now();
    large->view->UpdateEditedROI(big);
    const double t2 = Now();
    state.SetIterationTime(t2 - t1);
    times.push_back(t2 - t1);
    ratios.push_back((t2 - t1) / (t1 - t0));
  }
  state.counters["x_base"] = Median(ratios);
  state.counters["edit_ms"] = 1000 * Median(times);
}
BENCHMARK(BM_VoxelROIEdit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(BenchSize(10, 2));

void BM_ROIStats(benchmark::State& state)
{
  const int d[3] = {BenchSize(128, 24), BenchSize(128, 24), BenchSize(80, 16)};
  auto scene = SmallTracksScene("stats", d[0], d[1], d[2]);
  TrackDoc& doc = scene->doc;
  VolumeFixtureSpec spec;
  spec.datatype = DT_FLOAT32;
  spec.dims = {d[0], d[1], d[2]};
  spec.pixdim = {1, 1, 1};
  std::vector<double> values(spec.VoxelCount());
  for (int i = 0; i < 4; ++i)
  {
    for (size_t v = 0; v < values.size(); ++v)
      values[v] = double((v * (i + 3)) % 1000);
    const std::string path = WriteVolumeFixture((g_home + QString("/image%1").arg(i)).toStdString(),
                                                VolumeForm::Nii, spec, values);
    if (path.empty() || !doc.LoadImageData(path.c_str()))
      std::exit(1);
  }
  QList<ROI*> rois;
  for (int r = 0; r < 10; ++r)
  {
    ROI* roi = scene->view->InitializeNewROI();
    roi->SetType(ROITypeHandDraw, false);
    for (int z = 0; z < d[2] / 2; ++z)
      for (int y = 0; y < d[1] / 4; ++y)
        for (int x = 0; x < d[0] / 4; ++x)
          roi->AddVoxel(x + r, y, z);
    scene->view->AddROI(roi, false);
    rois.append(roi);
  }
  std::vector<double> ratios;
  for (auto _ : state)
  {
    const double t0 = Now();
    for (ROI* roi : rois)
      for (int i = 0; i < 4; ++i)
        roi->UpdateStats(i, doc.m_listImages[i]->GetScalarPointer());
    const double t1 = Now();
    scene->view->UpdateROIStats(nullptr);
    const double t2 = Now();
    state.SetIterationTime(t2 - t1);
    ratios.push_back((t2 - t1) / (t1 - t0));
  }
  state.counters["x_base"] = Median(ratios);
}
BENCHMARK(BM_ROIStats)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(BenchSize(10, 2));

} // namespace

int main(int argc, char** argv)
{
  BenchQtApp bench(argc, argv, BenchDisplay::GivenVtk);
  if (!bench.IsReady())
    return 1;
  g_home = bench.Home();
  bench.Run(argc, argv);
  g_disk = nullptr;
  g_big.reset();
  return 0;
}

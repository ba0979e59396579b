// The 3-D view window's context menu for a sphere among N spheres and disks (N = 500, 1,000, 2,000):
//   ContextMenuForSphere: the menu for the sphere with its "Link ROI" entries, one per other sphere
//     or disk. Linear in N, under 50 ms at 1,000.
//   ContextMenuAtSphere: a right click's whole work short of showing the menu: the pick at the
//     sphere's point, then that menu. The picker draws every ROI actor once more, so on a software
//     GL display this step, not the menu, takes most of the time.
// Counters: us_per_roi (time / N, shown with an SI prefix), to compare the sizes. The view is shown
// (a display is needed: Xvfb); settings go to a throw-away home.

#include "BenchUtil.h"
#include "BenchViewer.h"
#include "ROI.h"
#include "TrackDoc.h"
#include "TrackFixtures.h"
#include "TrackWindow.h"

#include <benchmark/benchmark.h>

#include <QMenu>
#include <QWindow>

#include <vtkCamera.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

QString g_home;
constexpr int kGrid = 24;

// A view over a small track grid with N spheres and disks behind one sphere that faces the camera.
struct Scene
{
  TrackDoc doc;
  std::unique_ptr<TrackWindow> view;
  ROI* target = nullptr;
  QPoint point;
  int rois = 0;

  ~Scene()
  {
    if (view)
      doc.DetachView(view.get());
    view.reset();
  }

  bool Open(int count)
  {
    const std::string path = (g_home + QString("/tracks_%1.trk").arg(count)).toStdString();
    std::vector<FixtureTrack> tracks;
    for (int i = 0; i < 20; ++i)
    {
      FixtureTrack t;
      for (float x = 0.5f; x < kGrid; x += 1.0f)
        t.points.insert(t.points.end(), {x, 2.5f + i, 12.5f});
      tracks.push_back(t);
    }
    if (!WriteTrackFile(path, MakeTrackHeader(kGrid, kGrid, kGrid, 1, 1, 1), tracks) ||
        !LoadTrackFile(path, &doc))
      return false;
    view = std::make_unique<TrackWindow>();
    view->resize(640, 480);
    view->show();
    Spin([&] { return view->windowHandle() && view->windowHandle()->isExposed(); }, 10000);
    doc.AttachView(view.get());
    view->SetViewPoint("superior");

    double camera[3], focal[3];
    view->GetCamera()->GetPosition(camera);
    view->GetCamera()->GetFocalPoint(focal);
    const bool cameraAbove = camera[2] > focal[2];
    // The others fill the far half of the grid; the target sits on the camera's side.
    const int farZ0 = cameraAbove ? 2 : kGrid / 2 + 2;
    for (int i = 0; i < count; ++i)
    {
      ROI* roi = view->InitializeNewROI();
      const int c[3] = {2 + (i * 7) % (kGrid - 4), 2 + (i * 13) % (kGrid - 4),
                        farZ0 + (i * 5) % (kGrid / 2 - 4)};
      if (i % 2)
      {
        const double normal[3] = {0, 0, 1};
        roi->SetROIDisk(c, 1.5, normal, 0, 90);
      }
      else
        roi->SetROIBall(c, 1.5);
      roi->SetName(QString("roi %1").arg(i));
      view->AddROI(roi, false);
    }
    target = view->InitializeNewROI();
    const int z = cameraAbove ? kGrid - 3 : 2;
    target->SetROIBall(kGrid / 2, kGrid / 2, z, 2);
    target->SetName("target");
    view->AddROI(target, false);
    view->UpdateView();
    rois = count;

    vtkRendererCollection* renderers = view->GetRenderWindow()->GetRenderers();
    renderers->InitTraversal();
    vtkRenderer* main = nullptr;
    while (vtkRenderer* r = renderers->GetNextItem())
      if (!main && r->GetLayer() == 0)
        main = r;
    if (!main)
      return false;
    main->SetWorldPoint(kGrid / 2 + 0.5, kGrid / 2 + 0.5, z + 0.5, 1);
    main->WorldToDisplay();
    double d[3];
    main->GetDisplayPoint(d);
    const double ratio = view->devicePixelRatioF();
    point = QPoint(int(std::lround(d[0] / ratio)), int(std::lround(view->height() - d[1] / ratio)));
    return true;
  }
};

std::unique_ptr<Scene> g_scene;

Scene* SceneOf(int count)
{
  if (g_scene && g_scene->rois == count)
    return g_scene.get();
  g_scene.reset();
  g_scene = std::make_unique<Scene>();
  if (!g_scene->Open(count))
  {
    std::fprintf(stderr, "can not open the scene of %d ROIs\n", count);
    std::exit(1);
  }
  return g_scene.get();
}

int Count(benchmark::State& state)
{
  return int(BenchSize<int64_t>(state.range(0), state.range(0) / 50));
}

void BM_ContextMenuAtSphere(benchmark::State& state)
{
  Scene* s = SceneOf(Count(state));
  size_t entries = 0;
  // The first pick draws the scene once for the picker: set-up, not the click's work.
  s->view->BuildContextMenu(s->point);
  for (auto _ : state)
  {
    std::unique_ptr<QMenu> menu = s->view->BuildContextMenu(s->point);
    entries = menu->actions().size();
    if (s->view->GetCurrentROI() != s->target)
    {
      state.SkipWithError("the pick missed the sphere");
      break;
    }
  }
  state.counters["entries"] = double(entries);
  state.counters["us_per_roi"] = benchmark::Counter(
      double(s->rois) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ContextMenuAtSphere)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_ContextMenuForSphere(benchmark::State& state)
{
  Scene* s = SceneOf(Count(state));
  size_t links = 0;
  for (auto _ : state)
  {
    std::unique_ptr<QMenu> menu = s->view->BuildContextMenuFor(1, s->target);
    for (QAction* a : menu->actions())
      if (a->menu())
        links = a->menu()->actions().size();
  }
  state.counters["link_entries"] = double(links);
  state.counters["us_per_roi"] = benchmark::Counter(
      double(s->rois) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ContextMenuForSphere)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  BenchQtApp bench(argc, argv, BenchDisplay::GivenVtk);
  if (!bench.IsReady())
    return 1;
  g_home = bench.Home();
  bench.Run(argc, argv);
  g_scene.reset();
  return 0;
}

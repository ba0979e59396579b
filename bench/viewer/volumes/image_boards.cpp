// The slice boards of the image window, in a shown main window with a track group filtering by a drawn
// ROI, on a 256 x 256 x 180 grid (a display is needed: Xvfb):
//   StrokeRelease: the left release that ends a 20 x 20 rectangle stroke on the axial board (the stroke
//     written into the ROI, the group of 1,000,000 tracks re-filtered, the boards redrawn) against
//     UpdateEditedROI of the same change made directly, timed in the same iteration (x_direct, median).
//   Overlay/N: the axial board's overlay rebuilt with N drawn ROIs shown (ms); linear in N.
//   WindowLevelStep: the three boards' share of a window/level step (their slice pixels fetched,
//     composed and scaled) against three plain GetRGB32Pixel calls and the scaling (x_plain, median).
//   EraseDragStep: one drag step of an erase stroke on a 512 x 512 axial slice with 10 drawn ROIs
//     shown (the erased part leaves the preview at once: mask, overlay, composition, scaling) (ms).

#include "BenchTiming.h"
#include "BenchUtil.h"
#include "BenchViewer.h"
#include "ImageData.h"
#include "ImageDrawingBoard.h"
#include "ImageWindow.h"
#include "ROI.h"
#include "TrackDoc.h"
#include "TrackFixtures.h"
#include "TrackGroup.h"
#include "VolumeFixtures.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
QString g_home;

struct Window
{
  MainWindow* main = nullptr;
  ImageWindow* panel = nullptr;
  TrackView* view = nullptr;
  ImageData* image = nullptr;
  ROI* roi = nullptr;
  TrackGroup* group = nullptr;
  int dim[3] = {0, 0, 0};
};

std::unique_ptr<Window> g_window; // 256 x 256 x 180, 1,000,000 tracks
std::unique_ptr<Window> g_wide;   // 512 x 512 x 8, a few tracks

// Straight tracks of ten points along x at random places of the grid.
bool WriteTracks(const std::string& path, const int* dim, int count)
{
  std::mt19937 rng(7);
  std::vector<FixtureTrack> tracks;
  tracks.resize(size_t(count));
  for (FixtureTrack& t : tracks)
  {
    const float y = 0.5f + float(rng() % unsigned(dim[1]));
    const float z = 0.5f + float(rng() % unsigned(dim[2]));
    const float x0 = 0.5f + float(rng() % unsigned(dim[0] - 10));
    for (int i = 0; i < 10; ++i)
      t.points.insert(t.points.end(), {x0 + float(i), y, z});
  }
  return WriteTrackFile(path, MakeTrackHeader(dim[0], dim[1], dim[2], 1, 1, 1), tracks);
}

void Fail(const char* what)
{
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

// A shown main window with the image panel, the tracks and an image on a grid of `dim`, a drawn ROI and
// a group filtering by it.
std::unique_ptr<Window> Make(const int* dim, int trackCount, const QString& name)
{
  auto made = std::make_unique<Window>();
  Window& w = *made;
  for (int k = 0; k < 3; ++k)
    w.dim[k] = dim[k];
  const std::string tracks = (g_home + "/" + name + ".trk").toStdString();
  if (!WriteTracks(tracks, w.dim, trackCount))
    Fail("can not write the tracks");

  w.main = ShowMainWindow(400, 300);
  auto* holder = new QWidget(w.main, Qt::Window);
  auto* layout = new QVBoxLayout(holder);
  w.panel = new ImageWindow(holder);
  layout->addWidget(w.panel);
  w.panel->CreateControls();
  holder->resize(1200, 450);
  holder->show();
  w.view = w.main->GetTrackWindow();
  w.main->LoadTrackFile(QString::fromStdString(tracks));
  if (!Spin([&] { return Settled(w.main); }))
    Fail("can not load the tracks");

  VolumeFixtureSpec spec;
  spec.datatype = DT_FLOAT32;
  spec.dims = {w.dim[0], w.dim[1], w.dim[2]};
  std::vector<double> values(spec.VoxelCount());
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = double((i * 7) % 1000);
  const std::string path =
      WriteVolumeFixture((g_home + "/" + name).toStdString(), VolumeForm::Nii, spec, values);
  w.image = path.empty() ? nullptr : w.main->GetDocument()->LoadImageData(path.c_str());
  if (!w.image)
    Fail("can not load the image");
  emit w.view->ImageAdded(w.image);
  w.view->SetSlice(2, w.dim[2] / 2, true);

  w.roi = w.view->ROINewHandDraw();
  w.view->TrackNewFromROI();
  w.group = w.view->GetCurrentTrackGroup();
  Spin([] { return false; }, 200);
  return made;
}

Window* Get()
{
  if (!g_window)
  {
    const int dim[3] = {BenchSize(256, 32), BenchSize(256, 32), BenchSize(180, 16)};
    g_window = Make(dim, BenchSize(1000000, 2000), "tracks");
  }
  return g_window.get();
}

Window* GetWide()
{
  if (!g_wide)
  {
    const int dim[3] = {BenchSize(512, 64), BenchSize(512, 64), 8};
    g_wide = Make(dim, 1000, "wide");
  }
  return g_wide.get();
}

void Mouse(QWidget* target, QEvent::Type type, const QPoint& pos, Qt::MouseButton button,
           Qt::MouseButtons held)
{
  QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, held, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

double Now()
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_StrokeRelease(benchmark::State& state)
{
  Window* w = Get();
  ImageDrawingBoard* board = w->panel->GetBoard(2);
  const int slice = board->GetSlice();
  const int c0 = w->dim[0] / 3, r0 = w->dim[1] / 3, side = std::min(20, w->dim[0] / 4);
  std::vector<double> ratios, releases;
  bool erase = false;
  for (auto _ : state)
  {
    // The stroke: drawn, then erased on the next iteration, so that every release changes voxels.
    (erase ? w->panel->GetEraseAction() : w->panel->GetDrawAction())->trigger();
    Mouse(board, QEvent::MouseButtonPress, board->ImageToBoard(QPoint(c0, r0)), Qt::LeftButton,
          Qt::LeftButton);
    const QPoint end = board->ImageToBoard(QPoint(c0 + side, r0 + side));
    Mouse(board, QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
    const double t0 = Now();
    Mouse(board, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
    const double release = Now() - t0;

    // The same change made directly, then announced the plain way.
    for (int y = r0; y < r0 + side; ++y)
      for (int x = c0; x < c0 + side; ++x)
        erase ? w->roi->AddVoxel(x, y, slice) : w->roi->RemoveVoxel(x, y, slice);
    w->view->UpdateEditedROI(w->roi);
    for (int y = r0; y < r0 + side; ++y)
      for (int x = c0; x < c0 + side; ++x)
        erase ? w->roi->RemoveVoxel(x, y, slice) : w->roi->AddVoxel(x, y, slice);
    const double t1 = Now();
    w->view->UpdateEditedROI(w->roi);
    const double direct = Now() - t1;

    state.SetIterationTime(release);
    releases.push_back(release);
    ratios.push_back(release / direct);
    erase = !erase;
  }
  state.counters["x_direct"] = Median(ratios);
  state.counters["release_ms"] = 1000 * Median(releases);
  state.counters["shown"] = double(w->group->m_nNumberOfShownTracks);
}
BENCHMARK(BM_StrokeRelease)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(BenchSize(10, 2));

void BM_Overlay(benchmark::State& state)
{
  Window* w = Get();
  ImageDrawingBoard* board = w->panel->GetBoard(2);
  const int slice = board->GetSlice();
  QList<ROI*> added;
  for (int n = 0; n < state.range(0); ++n)
  {
    ROI* roi = w->view->InitializeNewROI();
    roi->SetType(ROITypeHandDraw, false);
    for (int y = 0; y < w->dim[1] / 2; ++y)
      for (int x = 0; x < w->dim[0] / 2; ++x)
        roi->AddVoxel((x + n) % w->dim[0], y, slice);
    w->view->AddROI(roi, false);
    added.append(roi);
  }
  for (auto _ : state)
  {
    const double t0 = Now();
    board->UpdateROI(false);
    state.SetIterationTime(Now() - t0);
  }
  for (ROI* roi : added)
    w->view->DeleteROI(roi, false);
}
BENCHMARK(BM_Overlay)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSize(20, 2));

void BM_WindowLevelStep(benchmark::State& state)
{
  Window* w = Get();
  std::vector<std::vector<unsigned char>> buffers(3);
  std::vector<double> ratios;
  for (auto _ : state)
  {
    const double t0 = Now();
    for (int axis = 0; axis < 3; ++axis)
    {
      ImageDrawingBoard* board = w->panel->GetBoard(axis);
      const QSize size = board->GetImageSize();
      buffers[size_t(axis)].resize(size_t(size.width()) * size_t(size.height()) * 4);
      w->image->GetRGB32Pixel(buffers[size_t(axis)].data(), axis, board->GetSlice());
      const QImage plain(buffers[size_t(axis)].data(), size.width(), size.height(), QImage::Format_RGB32);
      benchmark::DoNotOptimize(
          plain.scaled(board->GetImageRect().size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
    const double t1 = Now();
    for (int axis = 0; axis < 3; ++axis)
      w->panel->GetBoard(axis)->UpdateImage();
    const double boards = Now() - t1;
    state.SetIterationTime(boards);
    ratios.push_back(boards / (t1 - t0));
  }
  state.counters["x_plain"] = Median(ratios);
}
BENCHMARK(BM_WindowLevelStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(BenchSize(20, 2));
void BM_EraseDragStep(benchmark::State& state)
{
  Window* w = GetWide();
  ImageDrawingBoard* board = w->panel->GetBoard(2);
  const int slice = board->GetSlice();
  const int n = w->dim[0];
  // Ten ROIs over the slice, each a band of rows; the panel's own ROI covers the whole slice.
  for (int r = 0; r < 9; ++r)
  {
    ROI* roi = w->view->InitializeNewROI();
    roi->SetType(ROITypeHandDraw, false);
    for (int y = r * n / 10; y < (r + 2) * n / 10; ++y)
      for (int x = 0; x < n; ++x)
        roi->AddVoxel(x, y, slice);
    w->view->AddROI(roi, false);
  }
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      w->roi->AddVoxel(x, y, slice);
  w->view->SetCurrentROI(w->roi);
  w->panel->GetEraseAction()->trigger();
  w->panel->GetFreeHandAction()->trigger();
  Mouse(board, QEvent::MouseButtonPress, board->ImageToBoard(QPoint(n / 4, n / 4)), Qt::LeftButton,
        Qt::LeftButton);
  int step = 0;
  for (auto _ : state)
  {
    ++step;
    const QPoint to = board->ImageToBoard(QPoint(n / 4 + step % (n / 2), n / 4 + (step / 2) % (n / 2)));
    const double t0 = Now();
    Mouse(board, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    state.SetIterationTime(Now() - t0);
  }
  Mouse(board, QEvent::MouseButtonRelease, board->ImageToBoard(QPoint(n / 4, n / 4)), Qt::LeftButton,
        Qt::NoButton);
}
BENCHMARK(BM_EraseDragStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(BenchSize(30, 2));
} // namespace

int main(int argc, char** argv)
{
  BenchQtApp bench(argc, argv, BenchDisplay::GivenVtk);
  if (!bench.IsReady())
    return 1;
  g_home = bench.Home();
  bench.Run(argc, argv);
  for (std::unique_ptr<Window>* w : {&g_window, &g_wide})
  {
    if (*w)
      CloseMainWindow((*w)->main);
    w->reset();
  }
  return 0;
}

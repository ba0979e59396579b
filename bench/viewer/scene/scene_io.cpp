// Speed of scene files: writing a working scene (20 groups of 5 filters, 200 sphere ROIs) against one
// plain atomic write of the same bytes; the same with edited hand-drawn masks that do not change between
// writes (they must not be written again); and reading 1,000 against 10,000 objects on an 8x8x8 grid,
// which should grow about linearly.

#include "BenchQt.h"
#include "BenchUtil.h"
#include "LoadingThread.h"
#include "MainWindow.h"
#include "ROI.h"
#include "SceneReader.h"
#include "SceneWriter.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackFixtures.h"
#include "TrackGroup.h"
#include "TrackView.h"
#include "TrackWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
QString g_folder;

struct Scene
{
  TrackDoc doc;
  std::unique_ptr<TrackView> view;
};

// A view over a small document with `rois` sphere ROIs, `groups` groups of `filters` ROI filters each,
// and `masks` edited hand-drawn ROIs.
std::unique_ptr<Scene> MakeScene(int rois, int groups, int filters, int masks)
{
  auto scene = std::make_unique<Scene>();
  const std::string path = (g_folder + "/tracks.trk").toStdString();
  const TRACK_HEADER h = MakeTrackHeader(32, 32, 32, 1, 1, 1);
  if (!QFile::exists(QString::fromStdString(path)) && !WriteSyntheticTrackFile(path, h, 2000, 10, 40))
    return nullptr;
  LoadingThread thread;
  thread.StartLoading(QString::fromStdString(path), &scene->doc);
  thread.wait();
  if (!scene->doc.CommitLoadedData())
    return nullptr;
  scene->view = std::make_unique<TrackView>();
  scene->doc.AttachView(scene->view.get());
  TrackView& v = *scene->view;
  QList<ROI*> spheres;
  for (int i = 0; i < rois; ++i)
  {
    ROI* roi = v.InitializeNewROI();
    roi->SetROIBall(i % 32, (i / 32) % 32, 16, 2);
    v.AddROI(roi, false);
    spheres << roi;
  }
  for (int i = 0; i < masks; ++i)
  {
    ROI* roi = v.InitializeNewROI();
    roi->SetType(ROITypeHandDraw, false);
    for (int x = 0; x < 10; ++x)
      roi->AddVoxel(x, i % 32, 3);
    roi->m_bModified = true;
    v.AddROI(roi, false);
  }
  for (int g = 0; g < groups; ++g)
  {
    TrackGroup* tg = v.InitializeNewTrackGroup();
    for (int f = 0; f < filters && !spheres.isEmpty(); ++f)
      tg->AddFilter(std::make_unique<TrackFilterByROI>(spheres[(g * filters + f) % spheres.size()]));
    v.AddTrackGroup(tg);
  }
  return scene;
}

void SaveScene(benchmark::State& state, int masks)
{
  const int rois = BenchSize(200, 20), groups = BenchSize(20, 3);
  std::unique_ptr<Scene> scene = MakeScene(rois, groups, 5, masks);
  if (!scene)
  {
    state.SkipWithError("no scene");
    return;
  }
  const QString path = g_folder + "/working.scene";
  for (auto _ : state)
    benchmark::DoNotOptimize(SceneWriter(scene->view.get()).WriteWholeScene(path, false));
}

void BM_SaveTempScene(benchmark::State& state)
{
  SaveScene(state, 0);
}
BENCHMARK(BM_SaveTempScene)->Unit(benchmark::kMillisecond);

// Twenty edited masks that stay as they are: written once, then only named.
void BM_SaveTempSceneUnchangedMasks(benchmark::State& state)
{
  SaveScene(state, BenchSize(20, 2));
}
BENCHMARK(BM_SaveTempSceneUnchangedMasks)->Unit(benchmark::kMillisecond);

// The same scene as a main window's autosave: its checks, then the writer, into ~/.velumine.
void BM_MainWindowSaveTempScene(benchmark::State& state)
{
  const std::string path = (g_folder + "/tracks.trk").toStdString();
  if (!QFile::exists(QString::fromStdString(path)) &&
      !WriteSyntheticTrackFile(path, MakeTrackHeader(32, 32, 32, 1, 1, 1), 2000, 10, 40))
  {
    state.SkipWithError("no tracks");
    return;
  }
  QDir().mkpath(MainWindow::SceneFolder());
  auto* window = new MainWindow();
  window->LoadTrackFile(QString::fromStdString(path));
  QElapsedTimer waited;
  waited.start();
  while ((window->IsLoading() || !window->GetDocument()) && waited.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  TrackWindow* v = window->GetTrackWindow();
  QList<ROI*> spheres;
  for (int i = 0; i < BenchSize(200, 20); ++i)
  {
    ROI* roi = v->InitializeNewROI();
    roi->SetROIBall(i % 32, (i / 32) % 32, 16, 2);
    v->AddROI(roi, false);
    spheres << roi;
  }
  for (int g = 0; g < BenchSize(20, 3); ++g)
  {
    TrackGroup* tg = v->InitializeNewTrackGroup();
    for (int f = 0; f < 5; ++f)
      tg->AddFilter(std::make_unique<TrackFilterByROI>(spheres[(g * 5 + f) % spheres.size()]));
    v->AddTrackGroup(tg);
  }
  for (auto _ : state)
    QMetaObject::invokeMethod(window, "SaveTempScene", Qt::DirectConnection);
  if (!QFile::exists(MainWindow::AutosaveFileName()))
    state.SkipWithError("no autosave written");
  window->CloseDoc();
  delete window;
}
BENCHMARK(BM_MainWindowSaveTempScene)->Unit(benchmark::kMillisecond);

// The floor: the same bytes through one atomic file write.
void BM_SaveFileOnly(benchmark::State& state)
{
  std::unique_ptr<Scene> scene = MakeScene(BenchSize(200, 20), BenchSize(20, 3), 5, 0);
  if (!scene)
  {
    state.SkipWithError("no scene");
    return;
  }
  QStringList lines;
  SceneWriter(scene->view.get()).WriteWholeScene(lines, false);
  QByteArray bytes;
  for (const QString& l : lines)
    bytes += l.toUtf8() + '\n';
  const QString path = g_folder + "/plain.scene";
  for (auto _ : state)
  {
    QSaveFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    file.write(bytes);
    benchmark::DoNotOptimize(file.commit());
  }
}
BENCHMARK(BM_SaveFileOnly)->Unit(benchmark::kMillisecond);

// A scene of n objects on an 8x8x8 grid: n/2 sphere ROIs and n/2 groups, each with a filter on one ROI.
QByteArray ObjectScene(int n)
{
  QByteArray text = "<Scene version=\"2.2\">\n<Dimension x=\"8\" y=\"8\" z=\"8\" />\n"
                    "<VoxelSize x=\"1\" y=\"1\" z=\"1\" />\n<ROIs>\n";
  for (int i = 0; i < n / 2; ++i)
    text += "<ROI name=\"r" + QByteArray::number(i) + "\" type=\"Sphere\" id=\"" + QByteArray::number(i) +
            "\"><Center x=\"4\" y=\"4\" z=\"4\" /><Radius value=\"1\" /></ROI>\n";
  text += "</ROIs>\n<Tracks>\n";
  for (int i = 0; i < n / 2; ++i)
    text += "<Track name=\"g" + QByteArray::number(i) + "\" id=\"" + QByteArray::number(i) + "\"><ROI id=\"" +
            QByteArray::number(i) + "\" /></Track>\n";
  return text + "</Tracks>\n</Scene>\n";
}

void BM_ReadObjects(benchmark::State& state)
{
  const int n = int(state.range(0));
  const QString path = g_folder + QString("/objects%1.scene").arg(n);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(ObjectScene(n)) < 0)
  {
    state.SkipWithError("cannot write");
    return;
  }
  f.close();
  TrackView view;
  for (auto _ : state)
  {
    SceneReader reader(&view);
    QList<Segmentation*> segs;
    QList<ROI*> rois, pairs;
    QList<TrackGroup*> groups;
    bool ok = reader.ReadScene(path) && reader.GetROIs(segs, rois, pairs) &&
              reader.GetTrackGroups(nullptr, 0, rois, pairs, groups);
    benchmark::DoNotOptimize(ok);
    qDeleteAll(groups);
    qDeleteAll(rois);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_ReadObjects)
    ->Arg(BenchSize(1000, 50))
    ->Arg(BenchSize(10000, 500))
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
  BenchQtApp bench(argc, argv, BenchDisplay::Offscreen);
  if (!bench.IsReady())
    return 1;
  g_folder = bench.Home();
  return bench.Run(argc, argv);
}

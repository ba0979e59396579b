// Writing movie frames from a main window's view, against saving the same view as an image by
// hand: what the frame window adds per frame (camera steps, renders, timer) on top of the image
// file itself. Runs on the display it is given (Xvfb).
//   per_frame_ms:  one frame of a 360-frame write at 1 ms/frame (PNG), start to finish / frames
//   save_image_ms: one plain SaveImage of the view (anti-aliased, magnification 1, PNG)
//   render_ms:     one render of the view after a camera step (the on-screen share of a frame)
//   ratio:         per_frame_ms / save_image_ms

#include "BenchUtil.h"
#include "BenchViewer.h"
#include "MainWindow.h"
#include "MovieFrameWriter.h"
#include "TrackFixtures.h"
#include "TrackWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QVTKOpenGLNativeWidget.h>

#include <vtkCamera.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

std::string g_trackFile;
QString g_outFolder;

void BM_MovieFrames(benchmark::State& state)
{
  const int frames = BenchSize(360, 10);
  for (auto _ : state)
  {
    MainWindow* w = ShowMainWindow(800, 600);
    w->LoadNewFile(QString::fromStdString(g_trackFile), QVariantMap());
    TrackWindow* view = w->GetTrackWindow();
    if (!Spin([w] { return Settled(w); }))
    {
      state.SkipWithError("the data set did not settle");
      delete w;
      return;
    }

    MovieFrameWriter* writer = w->GetMovieFrameWriter();
    writer->show();
    writer->findChild<QDoubleSpinBox*>("spinTo0")->setValue(frames);
    writer->findChild<QSpinBox*>("spinSpeed")->setValue(1);
    writer->findChild<QLineEdit*>("editPrefix")->setText(g_outFolder + "/frame");
    QElapsedTimer t;
    t.start();
    writer->StartWriting();
    Spin([writer] { return !writer->IsRunning(); });
    const double perFrame = t.nsecsElapsed() * 1e-6 / frames;
    const QString status = writer->findChild<QLabel*>("labelStatus")->text();

    t.restart();
    for (int i = 0; i < frames; ++i)
      view->SaveImage(g_outFolder + QStringLiteral("/plain%1.png").arg(i), true, 1);
    const double plain = t.nsecsElapsed() * 1e-6 / frames;

    t.restart();
    for (int i = 0; i < frames; ++i)
    {
      view->GetCamera()->Azimuth(1);
      view->Render();
    }
    const double render = t.nsecsElapsed() * 1e-6 / frames;

    if (status != QStringLiteral("Writing finished successfully."))
      state.SkipWithError(status.toLocal8Bit().constData());
    state.counters["per_frame_ms"] = perFrame;
    state.counters["save_image_ms"] = plain;
    state.counters["render_ms"] = render;
    state.counters["ratio"] = plain > 0 ? perFrame / plain : 0;
    state.counters["frames"] = frames;

    CloseMainWindow(w);
  }
}
BENCHMARK(BM_MovieFrames)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
  BenchQtApp bench(argc, argv, BenchDisplay::GivenVtk);
  if (!bench.IsReady())
    return 1;
  g_outFolder = bench.Home();
  g_trackFile = WriteBenchTrackFile(bench.Home(), "tracks.trk", BenchSize(3000, 200));
  if (g_trackFile.empty())
    return 1;
  return bench.Run(argc, argv);
}

// New track groups from brief text: one brief of ten lines against ten briefs of one line each, over
// the demo data set. Both make the same ten groups; the ten-line
// brief must not cost more than 1.2 times the ten single lines.
//   lines_s:   one TrackNewFromBrief with ten lines
//   singles_s: ten TrackNewFromBrief calls of one line

#include "BenchUtil.h"
#include "LoadingThread.h"
#include "TrackDoc.h"
#include "TrackFixtures.h"
#include "TrackView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{

TrackDoc* g_doc = nullptr;

// Ten lines of the kinds of items a saved brief holds, each group a little different. Lines and
// end points, so that building tubes does not drown the figures of the briefs themselves.
QStringList BriefLines()
{
  QStringList lines;
  for (int i = 0; i < 10; ++i)
    lines << QStringLiteral("name(bundle %1);length(%2,%3,mm);skip(%4);render(%5);saturation(0.8);")
                 .arg(i)
                 .arg(10 + i)
                 .arg(150 + 5 * i)
                 .arg(50 + 5 * i)
                 .arg(i % 2 ? "line" : "end point");
  return lines;
}

void Run(benchmark::State& state, bool asOneBrief)
{
  TrackView view;
  g_doc->AttachView(&view);
  const QStringList lines = BriefLines();
  const QString whole = lines.join(QLatin1Char('\n'));
  for (auto _ : state)
  {
    if (asOneBrief)
      benchmark::DoNotOptimize(view.TrackNewFromBrief(whole));
    else
      for (const QString& line : lines)
        benchmark::DoNotOptimize(view.TrackNewFromBrief(line));
    state.PauseTiming();
    view.DeleteAllTrackGroups();
    state.ResumeTiming();
  }
  g_doc->DetachView(&view);
}

void BM_BriefOfTenLines(benchmark::State& state)
{
  Run(state, true);
}
BENCHMARK(BM_BriefOfTenLines)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TenBriefsOfOneLine(benchmark::State& state)
{
  Run(state, false);
}
BENCHMARK(BM_TenBriefsOfOneLine)->Unit(benchmark::kMillisecond)->UseRealTime();

// Loads the track file on a loading thread and commits it, as the main window does.
bool Load(const std::string& path, TrackDoc* doc)
{
  LoadingThread thread;
  int code = -1;
  QEventLoop loop;
  QObject::connect(
      &thread, &LoadingThread::LoadingFinished, &loop,
      [&](int c)
      {
        code = c;
        loop.quit();
      },
      Qt::QueuedConnection);
  thread.StartLoading(QString::fromStdString(path), doc);
  loop.exec();
  thread.wait();
  return code == 0 && doc->CommitLoadedData();
}

} // namespace

int main(int argc, char** argv)
{
  QTemporaryDir home;
  if (!home.isValid())
    return 1;
  // Settings go to a throw-away home; the view is never shown.
  setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit().constData(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);

  const std::string file = (home.path() + "/tracks.trk").toStdString();
  if (!WriteDemoTrackFile(file, BenchSize(20000, 200)))
  {
    std::fprintf(stderr, "can not write %s\n", file.c_str());
    return 1;
  }
  auto doc = std::make_unique<TrackDoc>();
  if (!Load(file, doc.get()))
  {
    std::fprintf(stderr, "can not load %s\n", file.c_str());
    return 1;
  }
  g_doc = doc.get();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The label list of the segmentation panel: rebuilding the Label row's entries (text, value and a colour
// swatch per label) from a segmentation of 100 to 10,000 labels, half of them named by a look-up table.
// It runs on every colour edit of a label, so it must stay linear in the labels (target: at most 50 ms at
// 1,000 labels).
//   ms_per_list: one rebuild of the list

#include "BenchQt.h"
#include "BenchUtil.h"
#include "Segmentation.h"
#include "SegmentationPropertyTreeWidget.h"
#include "TempDir.h"
#include "VolumeFixtures.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
const int kSide = 100; // a 100 x 100 x 1 label volume: room for 10,000 labels

// A segmentation holding labels 1..count, the even ones named by its look-up table.
std::unique_ptr<Segmentation> MakeSegmentation(int count)
{
  static TempDir dir;
  std::vector<double> values(kSide * kSide, 0);
  for (int i = 0; i < count; ++i)
    values[i] = i + 1;
  VolumeFixtureSpec spec;
  spec.dims = {kSide, kSide, 1};
  const std::string name = "labels" + std::to_string(count);
  const std::string volume = WriteVolumeFixture(dir.File(name), VolumeForm::Nii, spec, values);
  std::string table;
  for (int label = 2; label <= count; label += 2)
    table += std::to_string(label) + " Region" + std::to_string(label) + " 10 200 30\n";
  const std::string lut = dir.File(name + ".txt");
  WriteWholeFile(lut, table);

  const int dims[3] = {kSide, kSide, 1};
  const float voxel[3] = {1, 1, 1};
  auto seg = std::make_unique<Segmentation>(dims, voxel);
  if (!seg->Load(QString::fromStdString(volume), QString::fromStdString(lut)))
    return nullptr;
  return seg;
}

void BM_LabelList(benchmark::State& state)
{
  const int count = int(state.range(0));
  std::unique_ptr<Segmentation> seg = MakeSegmentation(count);
  if (!seg || seg->GetLabelCount() != count)
  {
    state.SkipWithError("label volume not loaded");
    return;
  }
  // No main window: the panel follows no view, and is shown the segmentation directly.
  SegmentationPropertyTreeWidget tree(nullptr);
  tree.UpdateSegmentation(seg.get());
  double total = 0;
  for (auto _ : state)
  {
    QElapsedTimer t;
    t.start();
    tree.UpdateLabelList();
    total += double(t.nsecsElapsed());
  }
  state.counters["ms_per_list"] = total / 1e6 / double(state.iterations());
  state.SetComplexityN(count);
}
BENCHMARK(BM_LabelList)
    ->RangeMultiplier(10)
    ->Range(100, BenchSize(10000, 1000))
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
  // The tree writes its settings on destruction: the throw-away home keeps them out of the user's.
  BenchQtApp bench(argc, argv, BenchDisplay::Offscreen);
  if (!bench.IsReady())
    return 1;
  return bench.Run(argc, argv);
}

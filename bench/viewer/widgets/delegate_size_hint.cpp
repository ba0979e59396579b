// Cost of the tree delegate's row size against the plain item delegate's: every row of every panel asks
// for it on each layout, so it must not build a widget per call (target: at most twice the plain cost).

#include "BenchQt.h"
#include "BenchUtil.h"
#include "ItemDelegate.h"
#include "TreeWidget.h"
#include "TreeWidgetItem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QItemDelegate>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{
struct Rows
{
  Rows()
  {
    tree = std::make_unique<TreeWidget>(nullptr, "BenchWidget");
    for (int i = 0; i < 64; ++i)
    {
      auto* item = new TreeWidgetItem(tree.get());
      item->setColumn(0, QString("Row %1").arg(i));
      item->setColumn(1, QString::number(i * 0.25), i * 0.25);
      item->setEditor(1, i % 14, {{"Range", QVariantList{0.0, 100.0}}, {"SingleStep", 0.5}});
    }
    option.font = tree->font();
    option.fontMetrics = tree->fontMetrics();
  }
  QModelIndex Index(int i) const { return tree->model()->index(i % 64, i % 2); }

  std::unique_ptr<TreeWidget> tree;
  QStyleOptionViewItem option;
};

Rows& TheRows()
{
  static Rows rows;
  return rows;
}

template <typename Delegate> void SizeHints(benchmark::State& state, const Delegate& delegate)
{
  const Rows& rows = TheRows();
  int i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(delegate.sizeHint(rows.option, rows.Index(i++)));
}

void BM_PlainDelegateSizeHint(benchmark::State& state)
{
  QItemDelegate plain;
  SizeHints(state, plain);
}
BENCHMARK(BM_PlainDelegateSizeHint);

void BM_TreeDelegateSizeHint(benchmark::State& state)
{
  SizeHints(state, *static_cast<ItemDelegate*>(TheRows().tree->itemDelegate()));
}
BENCHMARK(BM_TreeDelegateSizeHint);

// Both in one run, as the ratio the target is stated in.
void BM_SizeHintRatio(benchmark::State& state)
{
  const Rows& rows = TheRows();
  QItemDelegate plain;
  const auto* tree = static_cast<ItemDelegate*>(rows.tree->itemDelegate());
  const int calls = BenchSize(200000, 2000);
  for (auto _ : state)
  {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < calls; ++i)
      benchmark::DoNotOptimize(plain.sizeHint(rows.option, rows.Index(i)));
    const double plainNs = double(t.nsecsElapsed());
    t.restart();
    for (int i = 0; i < calls; ++i)
      benchmark::DoNotOptimize(tree->sizeHint(rows.option, rows.Index(i)));
    const double treeNs = double(t.nsecsElapsed());
    state.counters["plain_ns_per_call"] = plainNs / calls;
    state.counters["tree_ns_per_call"] = treeNs / calls;
    state.counters["ratio"] = treeNs / plainNs;
  }
}
BENCHMARK(BM_SizeHintRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  // The tree writes its settings on destruction: the throw-away home keeps them out of the user's.
  BenchQtApp bench(argc, argv, BenchDisplay::Offscreen);
  if (!bench.IsReady())
    return 1;
  bench.Run(argc, argv);
  TheRows().tree.reset();
  return 0;
}

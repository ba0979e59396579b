/*
 * Checks the matrix of track connections between pairs of labels, both by hand-counted values and
 * against PairByPair, a slow reference that recomputes each pair from scratch. A test loads tracks
 * and labels into a DataSet, builds a Request of one track group per level plus a region, and
 * passes it to Compute; a Watcher collects the signals. The first tests compute on the test's own
 * thread, so results are there when Compute returns. The worker tests move the map to a QThread
 * and must wait on the event loop for progress and completion.
 */
#include "ConnectivityMapData.h"
#include "ConnectivityMapModel.h"

#include "LabelTrackFixtures.h"
#include "LoadThroughThread.h"
#include "ROIData.h"
#include "Segmentation.h"
#include "TempDir.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackFixtures.h"
#include "TrackGroupData.h"
#include "VolumeFixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QtTest/QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using Request = ConnectivityMapData::Request;

// A loaded data set: the document and its segmentation (deleted by the test when it says so).
struct DataSet
{
  TrackDoc doc;
  Segmentation* seg = nullptr;
  ~DataSet()
  {
    delete seg; // a map it holds is deleted later
    // deleteLater only takes effect when deferred deletes are processed, and a test has no running
    // event loop to do so, so they are flushed by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

// The segmentation is stored in the data set before its own loading is tried, so it is freed by
// the DataSet even when this returns false.
bool Load(const LabelTrackPaths& paths, DataSet& data)
{
  if (LoadTrackFile(data.doc, paths.tracks) != 0)
    return false;
  const int dim[3] = {data.doc.m_nDim[0], data.doc.m_nDim[1], data.doc.m_nDim[2]};
  data.seg = new Segmentation(dim, data.doc.m_fVoxelSize);
  return data.seg->Load(QString::fromStdString(paths.labels), QString::fromStdString(paths.table));
}

std::unique_ptr<TrackGroupData> NewGroup(TrackDoc& doc)
{
  const int dim[3] = {doc.m_nDim[0], doc.m_nDim[1], doc.m_nDim[2]};
  return std::make_unique<TrackGroupData>(doc.m_tracks, doc.m_nNumberOfTracks, dim, doc.m_fVoxelSize,
                                          doc.m_nBreakerIndex, doc.GetNumberOfProperties());
}

std::unique_ptr<ROIData> NewRegion(TrackDoc& doc)
{
  return std::make_unique<ROIData>(doc.m_nDim, doc.m_fVoxelSize);
}

// The groups go in without filters, unlike those of PairByPair, which links its own chain. Level
// 2, for example, gives two groups and one region.
std::unique_ptr<Request> NewRequest(TrackDoc& doc, int level)
{
  auto request = std::make_unique<Request>();
  for (int k = 0; k < level; ++k)
    request->groups.push_back(NewGroup(doc));
  request->roi = NewRegion(doc);
  return request;
}

// The map as the plain walk computes it: every pair on its own, the whole chain refreshed for each, the
// column's region made and intersected.
std::vector<double> PairByPair(TrackDoc& doc, Segmentation& seg, int level)
{
  const int n = seg.GetLabelCount();
  std::vector<double> cells(size_t(n * n), 0.0);
  std::vector<std::unique_ptr<TrackGroupData>> groups;
  for (int k = 0; k < level; ++k)
    groups.push_back(NewGroup(doc));
  // Each group is filtered by the one before it, and the first by region a. At level 3 a change of
  // a therefore reaches group 2 through groups 0 and 1, which is why the refresh below runs from
  // front to back.
  for (int k = 1; k < level; ++k)
    groups[k]->AddFilter(std::make_unique<TrackFilterByTrackGroup>(groups[k - 1].get()));
  std::unique_ptr<ROIData> a = NewRegion(doc), b = NewRegion(doc);
  groups[0]->AddFilter(std::make_unique<TrackFilterByROI>(a.get()));
  // Ownership of the filter went to the group with AddFilter, so the pointer needed in the loop is
  // fetched back from there.
  TrackFilter* filter = groups[0]->GetFirstTrackFilterByType(TrackFilterTypeROI);
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j)
    {
      const int la = seg.GetLabelByIndex(i), lb = seg.GetLabelByIndex(j);
      // Labels of zero and below and the diagonal keep the 0.0 the cells were filled with.
      if (la <= 0 || lb <= 0 || i == j)
        continue;
      a->SetSegmentation(&seg, la, -1, 0);
      // The filter still points to the same region object, whose content has just been replaced;
      // the flag marks it as changed before the refresh.
      filter->m_bChanged = true;
      for (auto& g : groups)
        g->RefreshAllFilters();
      b->SetSegmentation(&seg, lb, -1, 0);
      const double v = groups.back()->GetWeightedIntersection(b.get());
      // The matrix is symmetric, so one evaluation fills both cells: with n = 5, i = 2 and j = 3
      // these are 13 and 17.
      cells[size_t(i * n + j)] = cells[size_t(j * n + i)] = v;
    }
  return cells;
}

// Progress values and finished runs of a map, collected on this thread.
struct Watcher : QObject
{
  explicit Watcher(ConnectivityMapData* map)
  {
    // With this as context, Qt picks the connection by thread: a direct call when the map emits on
    // the watcher's thread, a queued one when it emits on a worker. The members are thus touched
    // by one thread only, but in the queued case they change only while the event loop runs.
    connect(map, &ConnectivityMapData::Progress, this, [this](int p) { progress.push_back(p); });
    connect(map, &ConnectivityMapData::ComputationFinished, this, [this]() { ++finished; });
  }
  std::vector<int> progress;
  int finished = 0;
};

bool AllZero(const ConnectivityMapData& map)
{
  for (int i = 0; i < map.GetSize(); ++i)
    for (int j = 0; j < map.GetSize(); ++j)
      if (map.GetValue(i, j) != 0)
        return false;
  return true;
}

class ConnectivityMapTest : public ::testing::Test
{
protected:
  TempDir m_dir;
};

TEST_F(ConnectivityMapTest, LevelOneCellsAreTheHandCountedWeightedIntersections)
{
  LabelTrackPaths paths;
  ASSERT_TRUE(WriteLabelTrackFixture(m_dir.File("lt"), &paths));
  DataSet data;
  ASSERT_TRUE(Load(paths, data));
  ASSERT_EQ(data.seg->GetLabelCount(), 3);

  auto* owned = new ConnectivityMapData(data.seg);
  // The segmentation takes over the map here, so the test must not delete it.
  data.seg->SetConnectivityMapData(owned);
  ConnectivityMapData& map = *owned;
  Watcher watch(&map);
  map.Compute(NewRequest(data.doc, 1), &data.doc);

  EXPECT_EQ(watch.finished, 1);
  // Three labels make three pairs, and the percentages are truncated: 100 / 3 gives 33 and 200 / 3
  // gives 66.
  EXPECT_EQ(watch.progress, (std::vector<int>{33, 66, 100}));
  // Row Left: three tracks with 3 points in Left (weight 1 each), 2 entries each in Middle.
  // Row Middle: four tracks of weight 1 (2 points in Middle) and one of 0.5 (1 point); of those, one of
  // weight 1 has 2 entries in Right and the light one 1 entry.
  const double expected[3][3] = {{0, 6, 0}, {6, 0, 2.5}, {0, 2.5, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_DOUBLE_EQ(map.GetValue(i, j), expected[i][j]) << i << ", " << j;
  EXPECT_DOUBLE_EQ(map.GetMaximum(), 6.0);

  // Grey levels: the largest cell white, truncation below (2.5 x 255 / 6 = 106.25), none black.
  ConnectivityMapModel model;
  model.SetSegmentation(data.seg);
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.data(model.index(0, 1)).toInt(), 255);
  EXPECT_EQ(model.data(model.index(2, 1)).toInt(), 106);
  EXPECT_EQ(model.data(model.index(0, 2)).toInt(), 0);
  // UserRole returns the cell's value itself, where the default role gives the grey level.
  EXPECT_DOUBLE_EQ(model.data(model.index(1, 2), Qt::UserRole).toDouble(), 2.5);
}

TEST_F(ConnectivityMapTest, ModelShowsNothingWithoutSegmentationAndOneBlackCellWithoutMap)
{
  LabelTrackPaths paths;
  ASSERT_TRUE(WriteLabelTrackFixture(m_dir.File("lt"), &paths));
  DataSet data;
  ASSERT_TRUE(Load(paths, data));
  ConnectivityMapModel model;
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.columnCount(), 0);
  model.SetSegmentation(data.seg);
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.columnCount(), 1);
  // The single cell stands in for the absent map: it exists but carries no value.
  EXPECT_FALSE(model.data(model.index(0, 0)).isValid());
  delete data.seg;
  // Cleared so that the destructor of DataSet does not delete it a second time.
  data.seg = nullptr;
  EXPECT_EQ(model.rowCount(), 0) << "the segmentation is gone";
}

TEST_F(ConnectivityMapTest, LabelsOfZeroAndBelowKeepZeroRowsAndProgressStopsShort)
{
  LabelTrackPaths paths;
  ASSERT_TRUE(WriteLabelTrackFixture(m_dir.File("lt"), &paths, true));
  DataSet data;
  ASSERT_TRUE(Load(paths, data));
  ASSERT_EQ(data.seg->GetLabelCount(), 5); // -1, 0, 1, 2, 3
  for (int level = 1; level <= 2; ++level)
  {
    SCOPED_TRACE(level);
    // This map is not handed to the segmentation, so it belongs to the loop body and ends with it,
    // before the data set.
    ConnectivityMapData map(data.seg);
    Watcher watch(&map);
    // Five labels give 5 x 4 / 2 = 10 pairs at 10 percent each; only those among labels 1, 2 and 3
    // count, so progress ends at 30.
    map.Compute(NewRequest(data.doc, level), &data.doc);
    for (int k = 0; k < 5; ++k)
    {
      // Indices 0 and 1 hold the labels -1 and 0; one is checked along its row, the other along
      // its column.
      EXPECT_EQ(map.GetValue(0, k), 0);
      EXPECT_EQ(map.GetValue(k, 1), 0);
    }
    EXPECT_EQ(map.GetValue(2, 3), PairByPair(data.doc, *data.seg, level)[2 * 5 + 3]);
    // Three of the ten pairs are evaluated.
    EXPECT_EQ(watch.progress, (std::vector<int>{10, 20, 30}));
  }
}

TEST_F(ConnectivityMapTest, AllCellsBelowOneKeepTheMaximumAtOne)
{
  // Labels 1 and 2; a track with 4 points in 1 only, and one with 1 point in 1 and 1 entry in 2 (weight
  // 0.25): the one cell is 0.25.
  VolumeFixtureSpec spec;
  spec.dims = {10, 4, 4};
  std::vector<double> values(160, 0.0);
  // The offset 10 * (1 + 4 * 1) = 50 selects the voxel row at y = 1, z = 1. Its voxels 0 to 4 get
  // label 1 and 5 to 9 label 2; the rest stay 0.
  for (int x = 0; x < 10; ++x)
    values[size_t(x + 10 * (1 + 4 * 1))] = x < 5 ? 1 : 2;
  LabelTrackPaths paths;
  paths.labels = WriteVolumeFixture(m_dir.File("labels"), VolumeForm::Nii, spec, values);
  // Nothing is written under this name: the labels have to load without a table.
  paths.table = m_dir.File("none.txt");
  paths.tracks = m_dir.File("tracks.trk");
  FixtureTrack inOne, across;
  for (int x = 0; x < 4; ++x)
    inOne.points.insert(inOne.points.end(), {x + 0.5f, 1.5f, 1.5f});
  // The points lie at x = 4.5 and 5.5, one on each side of the border between the labels. The
  // weight is the count of points in label 1 over the largest such count, here 1 / 4.
  for (int x = 4; x < 6; ++x)
    across.points.insert(across.points.end(), {x + 0.5f, 1.5f, 1.5f});
  ASSERT_TRUE(WriteTrackFile(paths.tracks, MakeTrackHeader(10, 4, 4, 1, 1, 1), {inOne, across}));
  DataSet data;
  ASSERT_TRUE(Load(paths, data));

  auto* map = new ConnectivityMapData(data.seg);
  data.seg->SetConnectivityMapData(map);
  map->Compute(NewRequest(data.doc, 1), &data.doc);
  EXPECT_DOUBLE_EQ(map->GetValue(0, 1), 0.25);
  EXPECT_DOUBLE_EQ(map->GetMaximum(), 1.0);
  ConnectivityMapModel model;
  model.SetSegmentation(data.seg);
  // 0.25 x 255 / 1 = 63.75, truncated to 63. Dividing by the largest cell instead of the maximum
  // of 1 would give 255.
  EXPECT_EQ(model.data(model.index(1, 0)).toInt(), 63) << "dark, not stretched to white";
}

TEST_F(ConnectivityMapTest, LevelsOneToThreeEqualThePairByPairWalk)
{
  LabelTrackPaths paths;
  ASSERT_TRUE(WriteRandomLabelTrackFixture(m_dir.File("random"), 16, 14, 10, 9, 400, 24, 7, true, &paths));
  DataSet data;
  ASSERT_TRUE(Load(paths, data));
  const int n = data.seg->GetLabelCount();
  ASSERT_GE(n, 10);
  for (int level = 1; level <= 3; ++level)
  {
    SCOPED_TRACE(level);
    ConnectivityMapData map(data.seg);
    map.Compute(NewRequest(data.doc, level), &data.doc);
    const std::vector<double> expected = PairByPair(data.doc, *data.seg, level);
    // Starts at 1 because the map's maximum does not fall below it, even if all cells are smaller.
    double largest = 1.0;
    int nonZero = 0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
      {
        const double e = expected[size_t(i * n + j)];
        // The tolerance is relative, so where the reference is 0 the map must hold exactly 0.
        EXPECT_NEAR(map.GetValue(i, j), e, 1e-6 * std::abs(e)) << i << ", " << j;
        largest = std::max(largest, e);
        nonZero += e != 0 ? 1 : 0;
      }
    // Guards against a fixture so sparse that the comparison above would mostly match zeros with
    // zeros.
    EXPECT_GT(nonZero, n) << "the fixture joins many pairs";
    EXPECT_NEAR(map.GetMaximum(), largest, 1e-6 * largest);
  }
}

// A map computing on a worker thread, as the dialog runs it.
class ConnectivityMapWorkerTest : public ConnectivityMapTest
{
protected:
  // The watcher is created here and stays on the test's thread while the map moves to the worker.
  // The move comes before the thread starts and before any Compute, so each run takes place on the
  // worker.
  void SetUp() override
  {
    LabelTrackPaths paths;
    ASSERT_TRUE(
        WriteRandomLabelTrackFixture(m_dir.File("random"), 24, 24, 16, 40, 3000, 30, 3, false, &paths));
    ASSERT_TRUE(Load(paths, m_data));
    m_map = new ConnectivityMapData(m_data.seg);
    m_watch = std::make_unique<Watcher>(m_map);
    m_map->moveToThread(&m_worker);
    m_data.seg->SetConnectivityMapData(m_map);
    m_worker.start();
  }
  void TearDown() override
  {
    delete m_data.seg; // stops and deletes the map on the worker
    m_data.seg = nullptr;
    // The worker's event loop has to be running while the segmentation is deleted, as the map is
    // deleted on that thread. The wait is needed because a QThread must not be destroyed while
    // still running.
    m_worker.quit();
    m_worker.wait();
  }

  DataSet m_data;
  // Becomes null once the map is deleted, which lets a test observe a deletion that happens on the
  // other thread.
  QPointer<ConnectivityMapData> m_map;
  std::unique_ptr<Watcher> m_watch;
  QThread m_worker;
};

TEST_F(ConnectivityMapWorkerTest, DeletingTheSegmentationStopsTheRunBeforeTheLabelsGo)
{
  m_map->Compute(NewRequest(m_data.doc, 2), &m_data.doc);
  // Waiting for a first progress value makes sure the run is under way, so that the deletion
  // interrupts it rather than preceding it.
  ASSERT_TRUE(QTest::qWaitFor([this]() { return !m_watch->progress.empty(); }, 60000));
  delete m_data.seg; // returns once the worker has stopped
  m_data.seg = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([this]() { return m_watch->finished == 1; }, 60000));
  EXPECT_LT(m_watch->progress.back(), 100) << "the run ended early";
  EXPECT_TRUE(QTest::qWaitFor([this]() { return m_map.isNull(); }, 60000)) << "deleted on its thread";
}

TEST_F(ConnectivityMapWorkerTest, ClosingTheDocumentStopsTheRunAndLeavesTheMapZero)
{
  m_map->Compute(NewRequest(m_data.doc, 2), &m_data.doc);
  ASSERT_TRUE(QTest::qWaitFor([this]() { return !m_watch->progress.empty(); }, 60000));
  m_data.doc.ClearTrackData(); // returns once the worker has let go of the tracks
  ASSERT_TRUE(QTest::qWaitFor([this]() { return m_watch->finished == 1; }, 60000));
  EXPECT_LT(m_watch->progress.back(), 100);
  // A stopped run leaves no partial results: cells already computed are back at zero and the
  // maximum at 1.
  EXPECT_TRUE(AllZero(*m_map));
  EXPECT_EQ(m_map->GetMaximum(), 1.0);
}

TEST_F(ConnectivityMapWorkerTest, TwoRequestsInARowRunOneAfterTheOther)
{
  m_map->Compute(NewRequest(m_data.doc, 2), &m_data.doc);
  m_map->Compute(NewRequest(m_data.doc, 1), &m_data.doc);
  ASSERT_TRUE(QTest::qWaitFor([this]() { return m_watch->finished == 2; }, 120000));
  // Each run reports its own values once; the second starts from zeros.
  const auto hundred = std::find(m_watch->progress.begin(), m_watch->progress.end(), 100);
  ASSERT_NE(hundred, m_watch->progress.end());
  EXPECT_EQ(m_watch->progress.back(), 100);
  // The first 100 closes the first run, so the value after it is the second run's first. It exists
  // because two runs have finished by now.
  EXPECT_LT(*(hundred + 1), 100);
  // Level 1 is the reference because the later request determines what the map holds in the end.
  const std::vector<double> expected = PairByPair(m_data.doc, *m_data.seg, 1);
  const int n = m_map->GetSize();
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      ASSERT_NEAR(m_map->GetValue(i, j), expected[size_t(i * n + j)], 1e-6 * expected[size_t(i * n + j)]);
}
} // namespace

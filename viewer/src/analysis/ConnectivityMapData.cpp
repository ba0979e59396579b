#include "ConnectivityMapData.h"

#include "ROI.h"
#include "ROIData.h"
#include "Segmentation.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "TrackGroupData.h"
#include "TrackView.h"

#include <QDebug>
#include <QMetaType>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <cmath>

struct ConnectivityMapData::State
{
  explicit State(int n) : size(n), cells(new std::atomic<double>[size_t(n) * size_t(n)]) { Zero(); }

  void Zero()
  {
    for (size_t k = 0; k < size_t(size) * size_t(size); ++k)
      cells[k].store(0.0, std::memory_order_relaxed);
    maximum.store(1.0, std::memory_order_relaxed);
  }

  void Abort()
  {
    std::deque<std::unique_ptr<Request>> dropped;
    QMutexLocker lock(&mutex);
    dropped.swap(pending);
    const bool stopped = running;
    if (running)
    {
      abort.store(true, std::memory_order_relaxed);
      while (running)
        idle.wait(&mutex);
    }
    if (stopped || !dropped.empty())
      Zero();
    lock.unlock();
    // Nothing else holds the dropped temporaries: the worker takes a request only from the queue.
    dropped.clear();
  }

  const int size;
  std::unique_ptr<std::atomic<double>[]> cells; // size x size, row by row
  std::atomic<double> maximum{1.0};

  QMutex mutex; // guards pending and running
  QWaitCondition idle;
  std::deque<std::unique_ptr<Request>> pending;
  bool running = false;
  std::atomic<bool> abort{false}; // read by the worker between steps of the running request
};

// The segmentation's labels by grid voxel: the position in the label list of each voxel's label, -1 for
// background and for labels of 0 or below (whose rows and columns stay 0). Tracks are looked up here
// instead of through one region per label.
class LabelGrid
{
public:
  explicit LabelGrid(const Segmentation& seg) : m_labels(seg.GetLabels().begin(), seg.GetLabels().end())
  {
    for (int k = 0; k < 3; ++k)
    {
      m_nDim[k] = seg.m_nDim[k];
      m_fVoxelSize[k] = seg.m_fVoxelSize[k];
      m_dInverse[k] = 1.0 / double(m_fVoxelSize[k]);
    }
    const float* values = seg.GetLabelData();
    const long long count = seg.GetVoxelCount();
    if (!values || count <= 0)
      return;
    m_position.assign(size_t(count), -1);
    // Label volumes come in runs of equal values: the last look-up is reused along a run.
    float last = 0;
    int lastPosition = -1;
    for (long long i = 0; i < count; ++i)
    {
      const float value = values[i];
      if (value == 0)
        continue;
      if (value != last)
      {
        last = value;
        lastPosition = Position(value);
      }
      m_position[size_t(i)] = lastPosition;
    }
  }

  bool IsValid() const { return !m_position.empty(); }
  bool Matches(const TrackGroupData& group) const
  {
    return group.m_nDim[0] == m_nDim[0] && group.m_nDim[1] == m_nDim[1] && group.m_nDim[2] == m_nDim[2];
  }
  int Size() const { return int(m_labels.size()); }
  int Label(int position) const { return m_labels[size_t(position)]; }

  // Position of a voxel-list entry's label; -1 off the grid (a region never holds such an entry).
  int AtVoxel(const short* v) const
  {
    const uint32_t x = uint32_t(int32_t(v[0])), y = uint32_t(int32_t(v[1])), z = uint32_t(int32_t(v[2]));
    if ((x >= uint32_t(m_nDim[0])) | (y >= uint32_t(m_nDim[1])) | (z >= uint32_t(m_nDim[2])))
      return -1;
    return m_position[size_t(x) + size_t(m_nDim[0]) * (size_t(y) + size_t(m_nDim[1]) * z)];
  }

  // Position of a point's label: the point's voxel as a region weighs it (coordinate over voxel size,
  // truncated; absurd values off the grid), clamped onto the grid.
  int AtPoint(const float* p) const
  {
    int v[3];
    for (int k = 0; k < 3; ++k)
      v[k] = std::min(std::max(Voxel(p[k], k), 0), m_nDim[k] - 1);
    return m_position[size_t(v[0]) + size_t(m_nDim[0]) * (size_t(v[1]) + size_t(m_nDim[1]) * v[2])];
  }

private:
  // Position of the label of a non-zero voxel value; -1 for labels of 0 or below.
  int Position(float value) const
  {
    const double label = std::trunc(double(value));
    if (!(label > 0) || label > 2147483647.0)
      return -1;
    const auto it = std::lower_bound(m_labels.begin(), m_labels.end(), int(label));
    return it != m_labels.end() && double(*it) == label ? int(it - m_labels.begin()) : -1;
  }

  // The product with the reciprocal is within 3e-8 of the quotient below 1e8: its truncation is the
  // quotient's unless it comes within a hair of a voxel border, where the division decides.
  int Voxel(float c, int k) const
  {
    const double q = double(c) * m_dInverse[k];
    if (q >= 1e-6 && q < 1e8)
    {
      const double fraction = q - double(int(q));
      if (fraction >= 1e-6 && fraction <= 1 - 1e-6)
        return int(q);
    }
    const double index = double(c) / double(m_fVoxelSize[k]);
    return index > -1e9 && index < 1e9 ? int(index) : -1;
  }

  std::vector<int> m_labels;
  std::vector<int> m_position;
  int m_nDim[3] = {0, 0, 0};
  float m_fVoxelSize[3] = {1, 1, 1};
  double m_dInverse[3] = {1, 1, 1};
};

namespace
{
// Progress as the walk pair by pair reports it: k x 100 / total after the k-th evaluated pair, where
// total counts every pair of the matrix; each distinct value is emitted once.
class PairProgress
{
public:
  PairProgress(ConnectivityMapData* data, long long total) : m_data(data), m_nTotal(total) {}

  void AdvanceTo(long long pairs)
  {
    for (; m_nPairs < pairs; ++m_nPairs)
    {
      const int percent = int((m_nPairs + 1) * 100 / m_nTotal);
      if (percent != m_nLast)
      {
        m_nLast = percent;
        emit m_data->Progress(percent);
      }
    }
  }
  long long Pairs() const { return m_nPairs; }

private:
  ConnectivityMapData* m_data;
  long long m_nTotal;
  long long m_nPairs = 0;
  int m_nLast = -1;
};

// Tracks per step between looks at the abort flag in a pass over all tracks.
const int64_t kTracksPerCheck = 4096;
} // namespace

ConnectivityMapData::Request::Request() = default;
ConnectivityMapData::Request::~Request() = default;

ConnectivityMapData::ConnectivityMapData(Segmentation* segmentation)
    : m_pSegmentation(segmentation), m_nSize(segmentation ? std::max(segmentation->GetLabelCount(), 0) : 0),
      m_state(std::make_shared<State>(m_nSize))
{
  qRegisterMetaType<TrackView*>("TrackView*");
  connect(this, &ConnectivityMapData::ComputeRequested, this, &ConnectivityMapData::DoCompute);
}

ConnectivityMapData::~ConnectivityMapData()
{
  // Requests not taken up yet go with the object; a running one has ended (this runs on the worker).
  QMutexLocker lock(&m_state->mutex);
  m_state->pending.clear();
}

void ConnectivityMapData::Release(QObject* data)
{
  if (!data)
    return;
  auto* map = qobject_cast<ConnectivityMapData*>(data);
  if (!map)
  {
    data->deleteLater();
    return;
  }
  map->Abort();
  // Queued requests still reach the object on its thread (each ends with ComputationFinished) before the
  // deferred delete; a thread that has ended would never run it.
  QThread* thread = map->thread();
  if (!thread || (thread != QThread::currentThread() && !thread->isRunning()))
    delete map;
  else
    map->deleteLater();
}

void ConnectivityMapData::Compute(TrackView* view, int level)
{
  TrackDoc* doc = view ? view->GetDocument() : nullptr;
  if (!doc)
  {
    qDebug() << "ConnectivityMapData::Compute(): no track data to compute the map from";
    return;
  }
  auto request = std::make_unique<Request>();
  for (int k = 0; k < std::max(level, 1); ++k)
  {
    TrackGroup* group = view->InitializeNewTrackGroup(nullptr, false);
    if (!group)
      return;
    request->groups.emplace_back(group);
  }
  request->roi.reset(view->InitializeNewROI(nullptr));
  if (!request->roi)
    return;
  Compute(std::move(request), doc);
}

void ConnectivityMapData::Compute(std::unique_ptr<Request> request, TrackDoc* doc)
{
  if (!request || request->groups.empty() || !request->roi)
    return;
  const int level = int(request->groups.size());
  // The worker deletes them; the document stops it before its tracks change.
  for (auto& group : request->groups)
    group->moveToThread(thread());
  request->roi->moveToThread(thread());
  if (doc)
    doc->SetTrackReader(m_state.get(), StopFunction());
  {
    QMutexLocker lock(&m_state->mutex);
    m_state->pending.push_back(std::move(request));
  }
  emit ComputeRequested(nullptr, level);
}

void ConnectivityMapData::Abort()
{
  m_state->Abort();
}

std::function<void()> ConnectivityMapData::StopFunction() const
{
  const std::weak_ptr<State> state = m_state;
  return [state]()
  {
    if (const std::shared_ptr<State> s = state.lock())
      s->Abort();
  };
}

double ConnectivityMapData::GetValue(int row, int column) const
{
  if (row < 0 || column < 0 || row >= m_nSize || column >= m_nSize)
    return 0;
  return m_state->cells[size_t(row) * size_t(m_nSize) + size_t(column)].load(std::memory_order_relaxed);
}

double ConnectivityMapData::GetMaximum() const
{
  return m_state->maximum.load(std::memory_order_relaxed);
}

bool ConnectivityMapData::Aborted() const
{
  return m_state->abort.load(std::memory_order_relaxed);
}

void ConnectivityMapData::DoCompute(TrackView*, int)
{
  std::unique_ptr<Request> request;
  {
    QMutexLocker lock(&m_state->mutex);
    if (!m_state->pending.empty())
    {
      request = std::move(m_state->pending.front());
      m_state->pending.pop_front();
      m_state->running = true;
      m_state->abort.store(false, std::memory_order_relaxed);
    }
  }
  if (request)
  {
    const bool completed = Run(*request);
    // The temporaries point into the document: they go before anyone is told that the worker let go.
    request.reset();
    QMutexLocker lock(&m_state->mutex);
    if (!completed)
      m_state->Zero();
    m_state->running = false;
    m_state->idle.wakeAll();
  }
  emit ComputationFinished();
}

bool ConnectivityMapData::Run(Request& request)
{
  m_state->Zero();
  Segmentation* seg = m_pSegmentation.data();
  const int n = m_nSize;
  if (n < 2 || !seg)
    return true;
  const LabelGrid grid(*seg);
  TrackGroupData& first = *request.groups.front();
  if (grid.Size() != n || !grid.IsValid() || !grid.Matches(first))
  {
    qDebug() << "ConnectivityMapData: the segmentation no longer matches the map or the track grid";
    return true;
  }
  // The chain: each group filters by the density of the one before; the first one by the row's region.
  for (size_t k = 1; k < request.groups.size(); ++k)
    request.groups[k]->AddFilter(std::make_unique<TrackFilterByTrackGroup>(request.groups[k - 1].get()));
  if (request.groups.size() == 1)
  {
    // The tracks that the group's own filters pass, weighed row by row in the one pass.
    first.RefreshAllFilters();
    return !Aborted() && RunDirect(first, grid);
  }
  first.AddFilter(std::make_unique<TrackFilterByROI>(request.roi.get()));
  return RunChained(request, grid);
}

bool ConnectivityMapData::RunDirect(TrackGroupData& base, const LabelGrid& grid)
{
  // A track joins row a (label > 0) when its voxel list meets a's region; it weighs a x (its points in a's
  // region), scaled so that the row's heaviest track weighs 1; the cell of row a and column b > a sums its
  // weight once per voxel-list entry in b's region. All rows from one pass: per track, its voxel and point
  // counts per label, then the products of every pair of labels it meets.
  const int n = grid.Size();
  std::vector<double> sums(size_t(n) * size_t(n), 0.0); // row a, column b > a: sum of weight x entries
  std::vector<float> largest(size_t(n), 0.0f);
  std::vector<int> voxels(size_t(n), 0), points(size_t(n), 0), met;
  met.reserve(size_t(n));

  int positive = 0;
  for (int k = 0; k < n; ++k)
    positive += grid.Label(k) > 0 ? 1 : 0;
  const long long evaluated = (long long)positive * (positive - 1) / 2;
  PairProgress progress(this, (long long)n * (n - 1) / 2);

  const int64_t count = base.m_nNumberOfTracks;
  const float* weights = base.m_fWeights;
  const Track* tracks = base.m_pTracks;
  for (int64_t i = 0; i < count; ++i)
  {
    if (i % kTracksPerCheck == 0 && i > 0)
    {
      if (Aborted())
        return false;
      progress.AdvanceTo(evaluated * i / count);
    }
    if (!(weights[i] > 0))
      continue;
    const Track& t = tracks[i];
    const short* v = t.nVoxelList;
    for (int k = 0; v && k < t.nNumberOfVoxels; ++k, v += 3)
    {
      const int p = grid.AtVoxel(v);
      if (p >= 0 && voxels[size_t(p)]++ == 0)
        met.push_back(p);
    }
    if (met.empty())
      continue;
    const float* pt = t.fPoints;
    for (int k = 0; pt && k < t.nNumberOfPoints; ++k, pt += 3)
    {
      const int p = grid.AtPoint(pt);
      if (p >= 0 && voxels[size_t(p)] > 0)
        ++points[size_t(p)];
    }
    std::sort(met.begin(), met.end());
    for (size_t x = 0; x < met.size(); ++x)
    {
      const int a = met[x];
      if (points[size_t(a)] == 0)
        continue;
      // The region's mask holds the label value at each of its voxels.
      const float weight = float(double(grid.Label(a)) * points[size_t(a)]);
      largest[size_t(a)] = std::max(largest[size_t(a)], weight);
      double* row = sums.data() + size_t(a) * size_t(n);
      for (size_t y = x + 1; y < met.size(); ++y)
        row[met[y]] += double(weight) * voxels[size_t(met[y])];
    }
    for (int p : met)
    {
      voxels[size_t(p)] = 0;
      points[size_t(p)] = 0;
    }
    met.clear();
  }
  if (Aborted())
    return false;

  for (int a = 0; a < n; ++a)
  {
    if (grid.Label(a) <= 0)
      continue;
    for (int b = a + 1; b < n; ++b)
    {
      const double sum = sums[size_t(a) * size_t(n) + size_t(b)];
      SetPair(a, b, largest[size_t(a)] > 0 ? sum / double(largest[size_t(a)]) : 0.0, grid);
    }
  }
  progress.AdvanceTo(evaluated);
  return true;
}

bool ConnectivityMapData::RunChained(Request& request, const LabelGrid& grid)
{
  // Row by row: the row's region set once, the chain refreshed once, then every column of the row from one
  // pass over the last group's tracks (each weight added once per voxel-list entry in the column's region).
  const int n = grid.Size();
  Segmentation* seg = m_pSegmentation.data();
  ROIData* region = request.roi.get();
  TrackGroupData& first = *request.groups.front();
  TrackFilter* regionFilter = first.GetFirstTrackFilterByType(TrackFilterTypeROI);
  const TrackGroupData& last = *request.groups.back();
  std::vector<double> row(size_t(n), 0.0);
  PairProgress progress(this, (long long)n * (n - 1) / 2);

  for (int i = 0; i + 1 < n; ++i)
  {
    const int a = grid.Label(i);
    if (a <= 0)
      continue;
    if (Aborted())
      return false;
    // The data half only: the temporary region has no actor to colour, and naming it only reads the table.
    if (!region->SetSegmentation(seg, a, -1, 0))
    {
      qDebug() << "ConnectivityMapData: no region for label" << a;
      continue;
    }
    if (regionFilter)
      regionFilter->m_bChanged = true;
    for (auto& group : request.groups)
    {
      if (Aborted())
        return false;
      group->RefreshAllFilters();
    }
    std::fill(row.begin(), row.end(), 0.0);
    const int64_t count = last.m_nNumberOfTracks;
    for (int64_t k = 0; k < count; ++k)
    {
      const float w = last.m_fWeights[k];
      if (!(w > 0))
        continue;
      const Track& t = last.m_pTracks[k];
      const short* v = t.nVoxelList;
      for (int e = 0; v && e < t.nNumberOfVoxels; ++e, v += 3)
      {
        const int p = grid.AtVoxel(v);
        if (p > i)
          row[size_t(p)] += w;
      }
    }
    for (int j = i + 1; j < n; ++j)
      SetPair(i, j, row[size_t(j)], grid);
    progress.AdvanceTo(progress.Pairs() + (n - 1 - i));
  }
  return true;
}

void ConnectivityMapData::SetPair(int i, int j, double value, const LabelGrid& grid)
{
  const size_t n = size_t(m_nSize);
  m_state->cells[size_t(i) * n + size_t(j)].store(value, std::memory_order_relaxed);
  m_state->cells[size_t(j) * n + size_t(i)].store(value, std::memory_order_relaxed);
  if (value > m_state->maximum.load(std::memory_order_relaxed))
    m_state->maximum.store(value, std::memory_order_relaxed);
  const Segmentation* seg = m_pSegmentation.data();
  const int a = grid.Label(i), b = grid.Label(j);
  // Names only from the table: the worker adds no entry to the segmentation.
  qDebug() << a << (seg ? seg->GetLabelName(a) : QString()) << b << (seg ? seg->GetLabelName(b) : QString())
           << value;
}

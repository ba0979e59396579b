#include "LoadingThread.h"

#include "CoordinateMapper.h"
#include "GridElement.h"
#include "GridReader.h"
#include "StagedTrackData.h"
#include "TrackDoc.h"
#include "TrackIO.h"
#include "TrackMath.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <new>
#include <vector>

namespace
{
// More points than any fibre has: a count above this is damage, and its buffers are not even tried.
const int kMaxTrackPoints = 1 << 27;

// Name slot of a header (20 bytes, not necessarily terminated).
QString SlotName(const char slot[20])
{
  return QString::fromLatin1(slot, int(strnlen(slot, 20)));
}

inline void Widen(double* range, float v)
{
  if (v < range[0])
    range[0] = v;
  if (v > range[1])
    range[1] = v;
}

// Fresh (1e12, -1e12) pairs that the first value read replaces.
std::vector<double> FreshRanges(int count)
{
  std::vector<double> ranges(size_t(2 * count));
  for (int i = 0; i < count; ++i)
  {
    ranges[size_t(2 * i)] = 1e12;
    ranges[size_t(2 * i + 1)] = -1e12;
  }
  return ranges;
}

// The document's ranges, padded with fresh pairs when it has fewer than count.
std::vector<double> KeptRanges(const std::vector<double>& ranges, int count)
{
  std::vector<double> kept = FreshRanges(count);
  std::copy(ranges.begin(), ranges.begin() + ptrdiff_t(std::min(ranges.size(), kept.size())), kept.begin());
  return kept;
}
// What the records of one file become: the counts and flags of the merge and the grid to measure on.
struct RecordLayout
{
  int fileScalars = 0;      // values per point after x, y, z in the file
  int fileProperties = 0;   // values per record after the points in the file
  int scalars = 0;          // file-scalar arrays per record after the merge
  int images = 0;           // image arrays per record (sampled by the commit)
  int properties = 0;       // properties per record after the merge
  bool readScalars = false; // the file's scalars are taken over
  bool readProperties = false;
  short fileIndex = 0;
  const CoordinateMapper* mapper = nullptr; // null: the points are in LPS already
  short dim[3] = {0, 0, 0};
  float voxelSize[3] = {0, 0, 0};
  bool hideLongSegments = false;
  QString fileName; // for log entries
};

// Raw record bodies in file order, as read.
struct RawBatch
{
  int64_t firstRecord = 0; // position of the first record in the file
  std::vector<int> counts;
  std::vector<float> bodies; // the first `used` floats hold the bodies; batches are reused, so it only grows
  size_t used = 0;

  // Room for `count` more floats at bodies.data() + used.
  float* Extend(size_t count)
  {
    if (bodies.size() < used + count)
      bodies.resize(std::max(2 * bodies.size(), used + count));
    float* at = bodies.data() + used;
    used += count;
    return at;
  }
};

// The records one batch became, with its share of the sums and ranges.
struct BatchResult
{
  std::vector<Track> tracks;
  SegmentScatter scatter;
  std::vector<double> scalarRanges;
  std::vector<double> propertyRanges;
  float maxLengthInVoxel = 0;
  float maxLength = 0;
  int64_t points = 0;
  int64_t segments = 0;
  int64_t dropped = 0; // records of fewer than two points or with a coordinate that is not finite
  bool failed = false;

  ~BatchResult()
  {
    for (Track& t : tracks)
      t.Delete();
  }
};

inline void WidenRange(double* range, double low, double high)
{
  range[0] = std::min(range[0], low);
  range[1] = std::max(range[1], high);
}

// Turns raw record bodies into measured track records on a few worker threads while the loading
// thread goes on reading. Batches are combined in file order, so the result does not depend on the
// number of threads.
class TrackPipeline
{
public:
  TrackPipeline(const RecordLayout& layout, const std::atomic<bool>& abort) : m_layout(layout), m_abort(abort)
  {
    const unsigned hardware = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
    m_nQueueLimit = 2 * size_t(hardware);
    // Every batch object in use is queued, being worked on, or the one being filled, so the spare list
    // never needs to grow once reserved (workers must not allocate while they hand batches back).
    m_spare.reserve(m_nQueueLimit + hardware + 2);
    try
    {
      for (unsigned k = 0; k < hardware; ++k)
        m_workers.emplace_back([this] { Work(); });
    }
    catch (const std::system_error&)
    {
      // Fewer workers than asked for; with none, Push processes batches itself.
    }
  }

  ~TrackPipeline() { Stop(); }

  // A batch to fill: a recycled one when there is one.
  RawBatch TakeEmptyBatch()
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    RawBatch batch;
    if (!m_spare.empty())
    {
      batch = std::move(m_spare.back());
      m_spare.pop_back();
    }
    batch.counts.clear();
    batch.used = 0;
    return batch;
  }

  // Queues a batch; while the queue is full (the workers get less processor time than the reading),
  // this thread processes the batch itself. False once a batch has failed.
  bool Push(RawBatch&& batch)
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_results.push_back(std::make_unique<BatchResult>());
    BatchResult* result = m_results.back().get();
    if (m_workers.empty() || m_queue.size() >= m_nQueueLimit)
    {
      lock.unlock();
      Process(batch, *result);
      lock.lock();
      if (result->failed)
        m_bFailed = true;
      m_spare.push_back(std::move(batch));
      return !m_bFailed;
    }
    m_queue.push_back({std::move(batch), result});
    m_work.notify_one();
    return !m_bFailed;
  }

  // Waits until every queued batch is done; false when one failed or the load was aborted.
  bool Finish()
  {
    Stop();
    return !m_bFailed && !m_abort.load();
  }

  // Moves the records, in file order, to the end of the staged array and adds up the sums.
  bool Collect(StagedTrackData& s, SegmentScatter& scatter)
  {
    int64_t total = s.trackCount;
    for (const auto& r : m_results)
      total += int64_t(r->tracks.size());
    if (!s.ReserveTracks(total + TrackDoc::SPARE_TRACKS))
      return false;
    for (const auto& r : m_results)
    {
      if (!r->tracks.empty())
        std::memcpy(static_cast<void*>(s.tracks + s.trackCount), r->tracks.data(),
                    sizeof(Track) * r->tracks.size());
      s.trackCount += int64_t(r->tracks.size());
      r->tracks.clear(); // now owned by the staged array
      scatter.Add(r->scatter);
      for (size_t j = 0; 2 * j < r->scalarRanges.size(); ++j)
        WidenRange(&s.scalarRanges[2 * j], r->scalarRanges[2 * j], r->scalarRanges[2 * j + 1]);
      for (size_t j = 0; 2 * j < r->propertyRanges.size(); ++j)
        WidenRange(&s.propertyRanges[2 * j], r->propertyRanges[2 * j], r->propertyRanges[2 * j + 1]);
      s.maxLengthInVoxel = std::max(s.maxLengthInVoxel, r->maxLengthInVoxel);
      s.maxLength = std::max(s.maxLength, r->maxLength);
      s.points += r->points;
      s.segments += r->segments;
      s.droppedRecords += r->dropped;
    }
    m_results.clear();
    return true;
  }

private:
  struct Job
  {
    RawBatch batch;
    BatchResult* result;
  };

  void Stop()
  {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bClosed = true;
    }
    m_work.notify_all();
    for (std::thread& worker : m_workers)
      worker.join();
    m_workers.clear();
  }

  void Work()
  {
    for (;;)
    {
      Job job;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_work.wait(lock, [this] { return !m_queue.empty() || m_bClosed; });
        if (m_queue.empty())
          return;
        job = std::move(m_queue.front());
        m_queue.pop_front();
      }
      if (!m_bFailed && !m_abort.load(std::memory_order_relaxed))
        Process(job.batch, *job.result);
      std::lock_guard<std::mutex> lock(m_mutex);
      if (job.result->failed)
        m_bFailed = true;
      m_spare.push_back(std::move(job.batch));
    }
  }

  void Process(const RawBatch& batch, BatchResult& result)
  {
    try
    {
      ProcessRecords(batch, result);
    }
    catch (const std::bad_alloc&)
    {
      result.failed = true;
    }
  }

  // Builds one record from its raw body, widening the batch's ranges by every value read. False when
  // memory is short; finite tells whether every coordinate is a finite number.
  bool BuildRecord(const float* body, int n, Track& t, BatchResult& r, bool& finite) const
  {
    const RecordLayout& L = m_layout;
    t.Reset();
    t.nFileIndex = L.fileIndex;
    const size_t values = size_t(std::max(n, 1));
    bool ok = (t.fPoints = static_cast<float*>(std::malloc(sizeof(float) * 3 * values))) != nullptr;
    if (ok && L.scalars + L.images > 0)
    {
      ok = (t.fScalars = static_cast<float**>(std::calloc(size_t(L.scalars + L.images), sizeof(float*)))) !=
           nullptr;
      if (ok)
        t.nNumberOfScalars = L.scalars + L.images;
      for (int j = 0; ok && j < L.scalars + L.images; ++j)
      {
        // Arrays the file does not fill are zeros; image arrays are sampled by the commit.
        const bool zero = j < L.scalars && !L.readScalars;
        t.fScalars[j] = static_cast<float*>(zero ? std::calloc(values, sizeof(float))
                                                 : std::malloc(sizeof(float) * values));
        ok = t.fScalars[j] != nullptr;
      }
    }
    if (ok && L.properties > 0)
      ok = (t.fProperties = static_cast<float*>(std::calloc(size_t(L.properties), sizeof(float)))) != nullptr;
    if (!ok)
    {
      t.Delete();
      return false;
    }
    t.nNumberOfPoints = n;
    const int stride = 3 + L.fileScalars;
    // Inf - Inf and NaN - NaN are NaN, so x - x is 0 exactly for the finite coordinates.
    float check = 0;
    for (int i = 0; i < n; ++i)
    {
      const float* p = body + int64_t(i) * stride;
      float* q = t.fPoints + 3 * i;
      q[0] = p[0];
      q[1] = p[1];
      q[2] = p[2];
      check += (p[0] - p[0]) + (p[1] - p[1]) + (p[2] - p[2]);
    }
    finite = check == 0;
    if (L.readScalars)
      for (int j = 0; j < L.scalars; ++j)
      {
        float* out = t.fScalars[j];
        const float* in = body + 3 + j;
        double low = r.scalarRanges[size_t(2 * j)], high = r.scalarRanges[size_t(2 * j + 1)];
        for (int i = 0; i < n; ++i)
        {
          const float v = in[int64_t(i) * stride];
          out[i] = v;
          low = v < low ? v : low;
          high = v > high ? v : high;
        }
        r.scalarRanges[size_t(2 * j)] = low;
        r.scalarRanges[size_t(2 * j + 1)] = high;
      }
    if (L.readProperties)
    {
      std::memcpy(t.fProperties, body + int64_t(n) * stride, sizeof(float) * size_t(L.properties));
      for (int j = 0; j < L.properties; ++j)
        Widen(&r.propertyRanges[size_t(2 * j)], t.fProperties[j]);
    }
    return true;
  }

  void ProcessRecords(const RawBatch& batch, BatchResult& r)
  {
    const RecordLayout& L = m_layout;
    r.scalarRanges = FreshRanges(L.readScalars ? L.scalars : 0);
    r.propertyRanges = FreshRanges(L.readProperties ? L.properties : 0);
    r.tracks.reserve(batch.counts.size());
    const float* body = batch.bodies.data();
    for (size_t k = 0; k < batch.counts.size(); ++k)
    {
      const int n = batch.counts[k];
      const float* record = body;
      body += int64_t(n) * (3 + L.fileScalars) + L.fileProperties;
      Track t;
      bool finite = true;
      if (!BuildRecord(record, n, t, r, finite))
      {
        r.failed = true;
        return;
      }
      if (n < 2 || !finite)
      {
        if (n >= 2)
          qDebug() << "LoadingThread: record" << batch.firstRecord + int64_t(k) << "of" << L.fileName
                   << "has a coordinate that is not finite; dropped";
        t.Delete();
        ++r.dropped;
        continue;
      }
      if (L.mapper)
        for (int i = 0; i < n; ++i)
          L.mapper->MapCoordinate(t.fPoints + 3 * i, t.fPoints + 3 * i);
      const bool measured = t.Update(L.dim, L.voxelSize, L.hideLongSegments, &r.scatter);
      r.tracks.push_back(t); // owned by the result from here, also when it failed
      if (!measured)
      {
        r.failed = true;
        return;
      }
      r.maxLengthInVoxel = std::max(r.maxLengthInVoxel, t.fLengthInVoxel);
      r.maxLength = std::max(r.maxLength, t.fLength);
      r.points += n;
      r.segments += n - 1;
    }
  }

  const RecordLayout& m_layout;
  const std::atomic<bool>& m_abort;
  std::vector<std::thread> m_workers;
  std::mutex m_mutex; // guards everything below
  std::condition_variable m_work;
  std::deque<Job> m_queue;
  std::vector<RawBatch> m_spare;
  std::vector<std::unique_ptr<BatchResult>> m_results; // in file order
  size_t m_nQueueLimit = 2;
  bool m_bClosed = false;
  std::atomic<bool> m_bFailed{false};
};

// Records per batch, and floats per batch before a batch is handed on early.
const size_t kBatchRecords = 4096;
const size_t kBatchFloats = size_t(1) << 20;

// A first file X.trk may come with grid elements over its tracks in X.grid beside it. The grid is
// taken whole or not at all: any fault leaves only the message for the user.
void ReadCompanionGrid(const QString& trackFile, StagedTrackData& s)
{
  const QFileInfo info(trackFile);
  const QString gridFile = info.path() + "/" + info.completeBaseName() + ".grid";
  if (!QFileInfo::exists(gridFile))
    return;
  // The grid indexes the file's records: once one is dropped the positions no longer match.
  if (s.droppedRecords > 0 ||
      !GridReader::ReadElements(QFile::encodeName(gridFile).constData(), s.tracks, s.trackCount, s.dim,
                                s.voxelSize, s.gridElements, s.maxGridLength))
    s.gridFileError = "Can not read grid file " + gridFile + ".";
}
} // namespace

LoadingThread::LoadingThread(QObject* parent) : QThread(parent)
{
  qRegisterMetaType<TrackDoc*>("TrackDoc*");
}

LoadingThread::~LoadingThread()
{
  Abort();
  wait();
}

const char* LoadingThread::GetResultMessage(int code)
{
  switch (code)
  {
  case LoadingResultOK:
    return "Loaded";
  case LoadingResultCannotOpen:
    return "Can not open file";
  case LoadingResultCannotRead:
    return "Can not read file";
  case LoadingResultInvalidFile:
    return "Not a valid track file";
  case LoadingResultOutOfMemory:
    return "Can not allocate memory";
  case LoadingResultAborted:
    return "Loading data aborted by user";
  case LoadingResultHeaderMismatch:
    return "Header not match";
  default:
    return "Unknown error";
  }
}

void LoadingThread::Abort()
{
  QMutexLocker locker(&m_mutex);
  m_bAbort = true;
}

void LoadingThread::AbortLoading()
{
  Abort();
}

void LoadingThread::StartLoading(const QString& filename, TrackDoc* doc)
{
  // A start that follows a result at once can find the previous run still returning: wait for it
  // rather than lose the request. Callers never start while a load is really in progress.
  wait();
  {
    QMutexLocker locker(&m_mutex);
    m_strFileName = filename;
    m_pDoc = doc;
    m_bAbort = false;
  }
  start(QThread::InheritPriority);
}

void LoadingThread::run()
{
  QString filename;
  TrackDoc* doc = nullptr;
  {
    // The abort flag was cleared by StartLoading; a cancel that came after it still counts.
    QMutexLocker locker(&m_mutex);
    filename = m_strFileName;
    doc = m_pDoc;
  }
  if (!doc)
    return;
  int code = LoadingResultOutOfMemory;
  try
  {
    code = Load(filename, doc);
  }
  catch (const std::bad_alloc&)
  {
    code = LoadingResultOutOfMemory;
  }
  if (code != LoadingResultOK)
    qDebug() << "LoadingThread:" << filename << "-" << GetResultMessage(code);
  emit LoadingFinished(code);
}

// Reads the file into a staging area; the tracks read so far are freed with it on every early return.
int LoadingThread::Load(const QString& filename, TrackDoc* doc)
{
  CTrackReader reader; // headerless legacy files are accepted
  TRACK_HEADER header;
  const QByteArray path = QFile::encodeName(filename);
  if (!reader.Open(path.constData(), &header))
    return reader.GetLastError();
  // The grid divides every coordinate: nothing else is read from a file that gives none.
  for (int k = 0; k < 3; ++k)
  {
    if (header.dim[k] <= 0 || !std::isfinite(header.voxel_size[k]) || !(header.voxel_size[k] > 0))
      return LoadingResultInvalidFile;
  }

  CoordinateMapper mapper(true);
  mapper.SetInputVolumeInfo(header.dim, header.voxel_size);
  mapper.SetInputOrder(header.voxel_order);
  mapper.SetOutputOrder("LPS");
  short dim[3];
  float voxelSize[3];
  mapper.GetOutputVolumeInfo(dim, voxelSize);

  const bool firstFile = doc->m_listTrackFiles.isEmpty();
  if (!firstFile)
  {
    for (int k = 0; k < 3; ++k)
      if (dim[k] != doc->m_nDim[k] || !(std::fabs(double(voxelSize[k]) - doc->m_fVoxelSize[k]) < 1e-8))
        return LoadingResultHeaderMismatch;
  }

  auto staged = std::make_unique<StagedTrackData>();
  StagedTrackData& s = *staged;
  s.fileName = filename;
  s.docRevision = doc->m_nRevision;
  s.docTrackCount = doc->m_nNumberOfTracks;
  s.docImageCount = int(doc->m_listImages.size());
  s.firstFile = firstFile;
  s.fileHeader = header;
  for (int k = 0; k < 3; ++k)
  {
    s.dim[k] = dim[k];
    s.voxelSize[k] = voxelSize[k];
    s.origin[k] = header.origin[k];
  }

  // Scalars and properties by position: the larger count of file and document wins, missing values
  // are zeros, and the file's values are read only when the file has that larger count.
  const int fileScalars = header.number_of_scalars;
  const int fileProperties = header.number_of_properties;
  const int docScalars = firstFile ? 0 : doc->m_nNumberOfFileScalars;
  const int docProperties = firstFile ? 0 : doc->m_header.number_of_properties;
  const int images = s.docImageCount;
  const int scalars = std::max(fileScalars, docScalars);
  const int properties = std::max(fileProperties, docProperties);
  const bool readScalars = fileScalars == scalars && scalars > 0;
  const bool readProperties = fileProperties == properties && properties > 0;
  s.fileScalarCount = scalars;
  s.propertyCount = properties;
  s.scalarsExpanded = fileScalars > docScalars;
  s.propertiesExpanded = fileProperties > docProperties;

  if (firstFile || s.scalarsExpanded)
  {
    for (int j = 0; j < fileScalars; ++j)
      s.scalarNames << SlotName(header.scalar_names[j]);
    s.scalarRanges = FreshRanges(scalars);
  }
  else
  {
    s.scalarNames = doc->m_listScalarNames;
    s.scalarRanges = KeptRanges(doc->m_vecScalarRanges, scalars);
  }
  s.propertyRanges = (firstFile || s.propertiesExpanded) ? FreshRanges(properties)
                                                         : KeptRanges(doc->m_vecPropertyRanges, properties);
  for (int j = 0; j < fileScalars && s.breakerIndex < 0; ++j)
    if (SlotName(header.scalar_names[j]).contains("breaker"))
      s.breakerIndex = j;

  RecordLayout layout;
  layout.fileScalars = fileScalars;
  layout.fileProperties = fileProperties;
  layout.scalars = scalars;
  layout.images = images;
  layout.properties = properties;
  layout.readScalars = readScalars;
  layout.readProperties = readProperties;
  layout.fileIndex = short(std::min<int>(int(doc->m_listTrackFiles.size()), 32767));
  layout.mapper = mapper.NeedMapping() ? &mapper : nullptr;
  std::memcpy(layout.dim, dim, sizeof(dim));
  std::memcpy(layout.voxelSize, voxelSize, sizeof(voxelSize));
  layout.hideLongSegments = (firstFile ? header.hide_long_segments : doc->m_header.hide_long_segments) != 0;
  layout.fileName = filename;

  // This thread reads the record bodies in file order; the pipeline's workers build and measure
  // the records meanwhile.
  SegmentScatter scatter;
  {
    TrackPipeline pipeline(layout, m_bAbort);
    RawBatch batch = pipeline.TakeEmptyBatch();
    int64_t records = 0;
    int lastProgress = 0;
    int n = 0;
    for (;;)
    {
      if (!reader.GetNextPointCount(&n))
      {
        if (reader.GetLastError() == TRACKIO_CANNOT_READ)
          break;                        // the clean end of the records
        return LoadingResultCannotRead; // a damaged record
      }
      if (IsAborted())
        return LoadingResultAborted;
      if (n > kMaxTrackPoints)
      {
        qDebug() << "LoadingThread: a track of" << n << "points in" << filename;
        return LoadingResultOutOfMemory;
      }
      const size_t bodyFloats = size_t(n) * size_t(3 + fileScalars) + size_t(fileProperties);
      if (!reader.GetNextRawData(n, batch.Extend(bodyFloats)))
        return LoadingResultCannotRead;
      batch.counts.push_back(n);
      ++records;
      if (batch.counts.size() >= kBatchRecords || batch.used >= kBatchFloats)
      {
        if (!pipeline.Push(std::move(batch)))
          return LoadingResultOutOfMemory;
        batch = pipeline.TakeEmptyBatch();
        batch.firstRecord = records;
      }

      const int progress = reader.GetProgress();
      if (progress != lastProgress && !IsAborted())
      {
        lastProgress = progress;
        emit Progress(progress);
      }
    }
    reader.Close();
    if (!batch.counts.empty() && !pipeline.Push(std::move(batch)))
      return LoadingResultOutOfMemory;
    if (!pipeline.Finish())
      return IsAborted() ? LoadingResultAborted : LoadingResultOutOfMemory;
    if (!pipeline.Collect(s, scatter))
      return LoadingResultOutOfMemory;
  }
  if (IsAborted())
    return LoadingResultAborted;

  // Mean direction over the document's earlier tracks and the new ones.
  SegmentScatter earlierScatter;
  for (int64_t i = 0; i < s.docTrackCount; ++i)
    earlierScatter.AddPolyline(doc->m_tracks[i].fPoints, doc->m_tracks[i].nNumberOfPoints);
  scatter.Add(earlierScatter);
  scatter.GetPrincipalDirection(s.meanVector);

  // Buffers for the earlier records when this file brings more scalars or properties.
  if (s.scalarsExpanded && s.docTrackCount > 0)
  {
    s.earlierScalarHolders.assign(size_t(s.docTrackCount), nullptr);
    for (int64_t i = 0; i < s.docTrackCount; ++i)
    {
      float** holder = static_cast<float**>(std::calloc(size_t(scalars + images), sizeof(float*)));
      if (!holder)
        return LoadingResultOutOfMemory;
      s.earlierScalarHolders[size_t(i)] = holder;
      const size_t count = size_t(std::max(doc->m_tracks[i].nNumberOfPoints, 1));
      for (int j = 0; j < scalars; ++j)
        if (!(holder[j] = static_cast<float*>(std::calloc(count, sizeof(float)))))
          return LoadingResultOutOfMemory;
    }
  }
  if (s.propertiesExpanded && s.docTrackCount > 0)
  {
    s.earlierProperties.assign(size_t(s.docTrackCount), nullptr);
    for (int64_t i = 0; i < s.docTrackCount; ++i)
      if (!(s.earlierProperties[size_t(i)] =
                static_cast<float*>(std::calloc(size_t(properties), sizeof(float)))))
        return LoadingResultOutOfMemory;
  }

  if (firstFile)
    ReadCompanionGrid(filename, s);

  // The document sees nothing of the load until the GUI thread commits it.
  doc->m_pStaged = std::move(staged);
  return LoadingResultOK;
}

/*
 * Selects tracks from an array that the group reads but does not free, and measures what is
 * selected. Each track has one weight, where above 0 means shown; RefreshAllFilters runs the
 * filter list to set the weights, lists the shown tracks, marks their voxels in the volume mask
 * and may then replace the 0 or 1 weights by fractions taken from an ROI or another group.
 * Changing a filter or the list mostly just raises a flag, so a refresh has to follow before
 * weights, mask and counts agree with the filters. The statistics, mean track, disk measures and
 * convolution map read the weights as they stand and run no filter themselves.
 */
#include "TrackGroupData.h"

#include "MyMath.h"
#include "ROIData.h"
#include "TrackFilter.h"
#include "TrackMath.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace
{
double Dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A vector of length 0 is left as it is, so later dot products with it give 0 instead of NaN.
// Example: (3, 0, 4) becomes (0.6, 0, 0.8).
void Normalize3(double* v)
{
  const double len = std::sqrt(Dot3(v, v));
  if (len != 0)
    for (int k = 0; k < 3; ++k)
      v[k] /= len;
}

// Eigenvector of rank `which` (0 the largest eigenvalue) of a scatter matrix.
void ScatterEigenvector(const SegmentScatter& scatter, int which, double* out)
{
  // The six numbers are the upper triangle of a symmetric 3 x 3 matrix, row by row; the rows are
  // rebuilt from the indexes 0 1 2, 1 3 4 and 2 4 5. They are local copies, so the solver works on
  // these and not on the caller's scatter.
  const double* s = scatter.s;
  double r0[3] = {s[0], s[1], s[2]}, r1[3] = {s[1], s[3], s[4]}, r2[3] = {s[2], s[4], s[5]};
  double* a[3] = {r0, r1, r2};
  double v0[3], v1[3], v2[3];
  double* v[3] = {v0, v1, v2};
  double values[3];
  CMyMath::MyJacobi(a, 3, values, v);
  // The eigenvectors stand in the columns of v, so the wanted one is read down column `which`, one
  // component per row.
  for (int k = 0; k < 3; ++k)
    out[k] = v[k][which];
}

// Length of segment k of a polyline.
double SegmentLength(const float* p, int k)
{
  // Needs points k and k + 1, so k may be at most the point count minus 2. The first operand is
  // widened before subtracting, which keeps the difference of two close float coordinates exact
  // enough to square.
  const double dx = double(p[3 * k + 3]) - p[3 * k], dy = double(p[3 * k + 4]) - p[3 * k + 1],
               dz = double(p[3 * k + 5]) - p[3 * k + 2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Guards each read of a track's scalars: the index may be negative, beyond what this track holds,
// or name an array that is null.
bool HasScalar(const Track& t, int s) { return s >= 0 && s < t.nNumberOfScalars && t.fScalars && t.fScalars[s]; }
} // namespace

// ---------------------------------------------------------------- Construction

TrackGroupData::TrackGroupData(Track* tracks, int64_t count, const int dim[3], const float voxelSize[3],
                               int breakerScalarIndex, int numberOfProperties)
    : SceneObjectData(dim, voxelSize), m_pTracks(tracks), m_nNumberOfTracks(count > 0 && tracks ? count : 0),
      m_vecWeights(size_t(m_nNumberOfTracks > 0 ? m_nNumberOfTracks : 1), 0.0f),
      m_fWeights(m_vecWeights.data()), m_nNumberOfShownTracks(0), m_nNumberOfShownSegments(0),
      m_nNumberOfShownPoints(0), m_dMaxLength(0), m_nNumberOfVoxels(0),
      m_dVolume(0), m_dWeightThreshold{0, 1}, m_bNeedRefresh(false), m_fVolumeMask(nullptr),
      m_bFixedMembership(false), m_nBreakerScalarIndex(breakerScalarIndex),
      m_nNumberOfProperties(numberOfProperties < 0 ? 0 : numberOfProperties)
{
  // The mask is sized first, then Reset gives every track weight 1 and counts points and segments.
  // The weight vector holds at least one element even for an empty group, so m_fWeights points at
  // real storage.
  AllocateMask();
  Reset();
  AddFilter(std::make_unique<TrackFilterBySkip>(0));
  // AddFilter has just raised this flag. It is lowered again, so the flag by itself asks for no
  // refresh of a new group, although its mask and voxel count are still empty at this point.
  m_bNeedRefresh = false;
}

// The copy reads the same track array but has weights, statistics and mask of its own, and
// m_fWeights points into its own vector. Cut ranges, local properties and the convolution map are
// not taken over, and fixed membership is off, so the copy is marked as needing a refresh.
TrackGroupData::TrackGroupData(const TrackGroupData* source)
    : SceneObjectData(source), m_pTracks(source->m_pTracks), m_nNumberOfTracks(source->m_nNumberOfTracks),
      m_vecWeights(source->m_vecWeights), m_fWeights(m_vecWeights.data()),
      m_nNumberOfShownTracks(source->m_nNumberOfShownTracks),
      m_nNumberOfShownSegments(source->m_nNumberOfShownSegments),
      m_nNumberOfShownPoints(source->m_nNumberOfShownPoints), m_dMaxLength(source->m_dMaxLength),
      m_nNumberOfVoxels(source->m_nNumberOfVoxels),
      m_dVolume(source->m_dVolume), m_dWeightThreshold{source->m_dWeightThreshold[0],
                                                       source->m_dWeightThreshold[1]},
      m_bNeedRefresh(true), m_fVolumeMask(nullptr), m_vecStatsMean(source->m_vecStatsMean),
      m_vecStatsSD(source->m_vecStatsSD), m_bFixedMembership(false),
      m_nBreakerScalarIndex(source->m_nBreakerScalarIndex),
      m_nNumberOfProperties(source->m_nNumberOfProperties)
{
  AllocateMask();
  if (source->m_vecMask.size() == m_vecMask.size())
  {
    // Values are copied element by element into the storage AllocateMask has just made, because
    // the row and plane pointers point into it; replacing the vector could move the data and leave
    // them dangling.
    std::copy(source->m_vecMask.begin(), source->m_vecMask.end(), m_vecMask.begin()); // rows stay valid
    // The bitset of set voxels was not copied, so it can't tell which voxels to clear; this makes
    // the next ClearListedMask clear the whole grid.
    m_bMaskListed = false;
  }
  for (const TrackFilter* f : source->m_listFilters)
    if (TrackFilter* clone = f->Clone())
    {
      // The clones are appended directly. Going through AddFilter would prepend skip and property
      // filters one after the other and so reverse their order: a source list of property, skip
      // would come out as skip, property.
      clone->m_pOwner = this;
      m_listFilters.append(clone); // the source's order is already the group order
    }
}

TrackGroupData::~TrackGroupData()
{
  // The group owns its filters and the local-property arrays and frees both here; the tracks are
  // not freed.
  for (TrackFilter* f : m_listFilters)
    delete f;
  for (float* values : m_hashLocalProperties)
    delete[] values;
  DropConvMap();
}

// Builds mask[z][y][x] access over one contiguous block: a row pointer for each (z, y) and a plane
// pointer for each z. A grid of 4 x 3 x 2 has 24 values, 6 rows and 2 planes, and the row y = 2, z
// = 1 starts at (1 x 3 + 2) x 4 = 20. Negative dimensions count as 0, and with no planes the mask
// pointer is null.
void TrackGroupData::AllocateMask()
{
  const int64_t dx = std::max(m_nDim[0], 0), dy = std::max(m_nDim[1], 0), dz = std::max(m_nDim[2], 0);
  m_vecMask.assign(size_t(dx * dy * dz), 0.0f);
  m_vecMaskRows.assign(size_t(dy * dz), nullptr);
  m_vecMaskPlanes.assign(size_t(dz), nullptr);
  for (int64_t z = 0; z < dz; ++z)
  {
    for (int64_t y = 0; y < dy; ++y)
      m_vecMaskRows[size_t(z * dy + y)] = m_vecMask.data() + (z * dy + y) * dx;
    m_vecMaskPlanes[size_t(z)] = m_vecMaskRows.data() + z * dy;
  }
  m_fVolumeMask = m_vecMaskPlanes.empty() ? nullptr : m_vecMaskPlanes.data();
  // One bit per voxel, rounded up to whole 64-bit words: 64 voxels take one word, 65 take two.
  m_vecVisited.assign((m_vecMask.size() + 63) / 64, 0);
  m_bMaskListed = true;
  m_nListedVoxels = 0;
}

// Keeps the storage, so the row and plane pointers stay valid. Mask and bitset are both empty
// afterwards and therefore agree, which is what m_bMaskListed states. Code that later writes the
// mask without setting bits has to lower that flag.
void TrackGroupData::ClearMask()
{
  std::fill(m_vecMask.begin(), m_vecMask.end(), 0.0f);
  std::fill(m_vecVisited.begin(), m_vecVisited.end(), 0);
  m_bMaskListed = true;
  m_nListedVoxels = 0;
}

// Empties the mask at the cost of the set voxels instead of the whole grid where it can. That
// needs a bitset that covers everything written to the mask. On a grid of 1,000,000 voxels the
// whole is cleared from 125,000 set voxels on.
void TrackGroupData::ClearListedMask()
{
  // Clearing voxel by voxel pays while the set voxels are a small part of the grid.
  if (!m_bMaskListed || m_nListedVoxels * 8 >= int64_t(m_vecMask.size()))
  {
    ClearMask();
    return;
  }
  float* mask = m_vecMask.data();
  for (size_t word = 0; word < m_vecVisited.size(); ++word)
    if (uint64_t bits = m_vecVisited[word])
    {
      // bits &= bits - 1 drops the lowest set bit, whose position the count of trailing zeros
      // gives, so the loop runs once per set voxel. Bit 5 of word 2 is voxel 2 x 64 + 5 = 133.
      for (; bits != 0; bits &= bits - 1)
        mask[word * 64 + size_t(__builtin_ctzll(bits))] = 0;
      m_vecVisited[word] = 0;
    }
  m_nListedVoxels = 0;
}

// Swapping with an empty vector gives the memory back, where clear() would keep the capacity of
// two whole volumes.
void TrackGroupData::DropConvMap()
{
  std::vector<float>().swap(m_vecConvMapMagnitude);
  std::vector<float>().swap(m_vecConvMapPhase);
}

// ---------------------------------------------------------------- Refresh

void TrackGroupData::Reset()
{
  // Shows all tracks without running a filter; the filter list itself is left alone. The mask ends
  // up empty, not filled with the voxels of the shown tracks: that takes a refresh.
  m_nNumberOfShownTracks = m_nNumberOfTracks;
  m_nNumberOfShownPoints = 0;
  m_nNumberOfShownSegments = 0;
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
  {
    m_fWeights[i] = 1;
    m_nNumberOfShownPoints += m_pTracks[i].nNumberOfPoints;
    m_nNumberOfShownSegments += SegmentsOf(m_pTracks[i]);
  }
  m_nNumberOfVoxels = 0;
  ClearMask();
  m_hashCutRange.clear();
  m_hashVoxelCutRange.clear();
  // Zeroed in place instead of freed, so that pointers handed out by GetLocalProperty stay usable.
  for (float* values : m_hashLocalProperties)
    std::fill(values, values + m_nNumberOfTracks, 0.0f);
  DropConvMap();
}

// Two sources ask for a refresh: the group's own flag, raised when the list changes, and the
// changed flag of each filter, raised when its settings change. RefreshAllFilters lowers both.
bool TrackGroupData::FilterNeedUpdate() const
{
  if (m_bNeedRefresh)
    return true;
  for (const TrackFilter* f : m_listFilters)
    if (f->m_bChanged)
      return true;
  return false;
}

namespace
{
// Starts fetching the voxel list (and the points) of a track: they live apart from the record.
void PrefetchBuffers(const Track& t, bool withPoints)
{
  // Fetches at most the first 256 bytes, four steps of 64: enough for 42 voxels of three shorts or
  // 21 points of three floats. A prefetch is a hint and changes no result, so these limits affect
  // speed alone.
  const auto prefetch = [](const void* data, size_t bytes)
  {
    for (size_t at = 0; at < std::min<size_t>(bytes, 256); at += 64)
      __builtin_prefetch(static_cast<const char*>(data) + at);
  };
  if (t.nVoxelList)
    prefetch(t.nVoxelList, sizeof(short) * 3 * size_t(std::max(t.nNumberOfVoxels, 0)));
  if (withPoints && t.fPoints)
    prefetch(t.fPoints, sizeof(float) * 3 * size_t(std::max(t.nNumberOfPoints, 0)));
}

// fn(track, position) for the tracks listed in list[from, to), in order, fetching records and their
// buffers a few tracks ahead: the tracks lie scattered over the array, and each one's voxel list (and
// points, when asked) elsewhere again, so that walking them one miss after another would wait on memory.
template <class Fn>
void ForEachListed(const Track* tracks, const std::vector<int64_t>& list, size_t from, size_t to,
                   bool withPoints, Fn fn)
{
  // The record is fetched twice as far ahead as its buffers: PrefetchBuffers has to read the
  // counts and pointers in the record, which should have arrived by then. With fewer than 8 tracks
  // left nothing more is fetched ahead.
  const size_t kRecordsAhead = 16, kBuffersAhead = 8;
  for (size_t j = from; j < to; ++j)
  {
    if (j + kRecordsAhead < to)
    {
      const Track& ahead = tracks[list[j + kRecordsAhead]];
      __builtin_prefetch(&ahead.nNumberOfPoints);
      __builtin_prefetch(&ahead.nNumberOfVoxels);
    }
    if (j + kBuffersAhead < to)
      PrefetchBuffers(tracks[list[j + kBuffersAhead]], withPoints);
    fn(tracks[list[j]], j);
  }
}

// Flat index of a voxel-list entry on a dx x dy x dz grid, x fastest; -1 off the grid.
inline int64_t GridIndex(const short* v, uint32_t dx, uint32_t dy, uint32_t dz)
{
  // A negative coordinate turns into a huge unsigned number (-1 becomes 4294967295), so one
  // comparison per axis rejects both sides of the grid. On a 10 x 10 x 10 grid the voxel (3, 2, 1)
  // gets 3 + 10 x (2 + 10 x 1) = 123.
  const uint32_t x = uint32_t(int32_t(v[0])), y = uint32_t(int32_t(v[1])), z = uint32_t(int32_t(v[2]));
  if ((x >= dx) | (y >= dy) | (z >= dz))
    return -1;
  return int64_t(x) + int64_t(dx) * (int64_t(y) + int64_t(dy) * z);
}

// ROIData::GetIntersectionWeight (the mask values above 0 met by the track's points, each point's grid
// voxel clamped to the grid) with the ROI's marked voxels: points a voxel or more outside their box are
// passed over, the others looked up in the bitset, and only marked ones read from the mask.
class IntersectionWeigher
{
public:
  // Keeps references to the ROI and its marked voxels, so both must outlive the weigher.
  IntersectionWeigher(const ROIData& roi, const MarkedVoxelBox& marked) : m_roi(roi), m_marked(marked)
  {
    const double inf = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 3; ++k)
    {
      // Example on an axis of 64 voxels with the box at 5 to 8: quotients below 4 or from 10 on
      // are passed over. With a box starting at voxel 0 there is no lower limit, since negative
      // quotients clamp onto voxel 0; with a box ending at voxel 63 there is no upper one.
      const int lo = marked.GetMin()[k], hi = marked.GetMax()[k];
      m_nTop[k] = std::max(0, roi.m_nDim[k] - 1);
      m_dInverse[k] = 1.0 / double(roi.m_fVoxelSize[k]);
      // Quotients below the voxel before the box, or past the voxel after it (unless clamping onto the
      // grid's last voxel could bring the point back), meet no marked voxel.
      m_dBelow[k] = lo >= 1 ? lo - 1 : -inf;
      m_dPast[k] = hi <= m_nTop[k] - 1 ? hi + 2.0 : inf;
    }
  }

  // Adds the mask value once per point, not once per voxel: three points in a voxel of value 2 add
  // 6. A track without points weighs 0.
  double Weigh(const Track& t) const
  {
    const float* mask = m_roi.GetMaskData();
    const int64_t dx = m_roi.m_nDim[0], dy = m_roi.m_nDim[1];
    const int* off = m_roi.m_nOffset;
    double weight = 0;
    const float* p = t.fPoints;
    for (int i = 0; p && i < t.nNumberOfPoints; ++i, p += 3)
    {
      double q[3];
      bool away = false;
      for (int k = 0; k < 3; ++k)
      {
        q[k] = double(p[k]) * m_dInverse[k];
        // Quotients from kFar up are not passed over here, because Voxel sends those of 1e9 or
        // more to voxel 0 and not to the last one, where they may meet a marked voxel. NaN fails
        // these comparisons too and is left to Voxel.
        away |= (q[k] < m_dBelow[k]) | ((q[k] >= m_dPast[k]) & (q[k] < kFar));
      }
      if (away)
        continue;
      const int x = Voxel(p[0], q[0], 0), y = Voxel(p[1], q[1], 1), z = Voxel(p[2], q[2], 2);
      // The bitset is asked with grid coordinates, while the mask is stored from the ROI's offset
      // on, hence the subtraction. The bitset comes first, so the mask is read at marked voxels
      // alone.
      if (m_marked.IsMarked(x, y, z))
        weight += mask[(x - off[0]) + dx * ((y - off[1]) + dy * (z - off[2]))];
    }
    return weight;
  }

private:
  // The quotient as a product with the reciprocal lies within 3e-8 of the true one below kFar: its
  // truncation is the voxel unless it comes within a hair of a voxel border, where the division decides.
  static constexpr double kHair = 1e-6, kFar = 1e8;

  // The point's voxel on axis k as ROIData computes it (coordinate / voxel size truncated, absurd
  // values off the grid), clamped to the grid; q is the quotient as a product.
  int Voxel(float c, double q, int k) const
  {
    // A quotient of 12.4 gives voxel 12 at once; 12.0000003 is too near a border and goes to the
    // division below.
    int voxel;
    if (q >= kHair && q < kFar && q - int(q) >= kHair && q - int(q) <= 1 - kHair)
      voxel = int(q);
    else if (q <= -kHair)
      voxel = 0; // negative quotients clamp to the first voxel
    else
    {
      // Reached close to a voxel border, around 0, from kFar up and for NaN. A value outside -1e9
      // to 1e9, or NaN, becomes -1 here and voxel 0 after clamping; the range test comes before
      // the conversion because converting such a number to int is undefined.
      const double index = double(c) / m_roi.m_fVoxelSize[k];
      voxel = index > -1e9 && index < 1e9 ? int(index) : -1;
    }
    return std::min(std::max(voxel, 0), m_nTop[k]);
  }

  const ROIData& m_roi;
  const MarkedVoxelBox& m_marked;
  int m_nTop[3];
  double m_dInverse[3], m_dBelow[3], m_dPast[3];
};
} // namespace

// How one ROI weights the shown tracks during a refresh, and the largest weight met so far, by
// which all are divided at the end. Without marked voxels there is no weigher, and MarkShown asks
// the ROI itself.
struct TrackGroupData::ROIWeighting
{
  ROIWeighting(const ROIData& r, const MarkedVoxelBox* marked) : roi(r)
  {
    if (marked)
      weigher = std::make_unique<IntersectionWeigher>(r, *marked);
  }
  const ROIData& roi;
  std::unique_ptr<IntersectionWeigher> weigher; // with the ROI's marked voxels when they were built
  float largest = 0;
};

// Sorts the active filters into buckets, runs them block by block on flags, lists the shown tracks
// and marks their voxels, then works out volume and local-property ranges and last applies the ROI
// and group weighting. The weighting has to come last, as it replaces weights that are exactly 0
// or 1 until then and works from the finished list of shown tracks.
void TrackGroupData::RefreshAllFilters()
{
  std::vector<TrackFilter*> skip, others, rois, cutters, locals;
  std::unique_ptr<ROIWeighting> weighting;
  m_nNumberOfVoxels = 0;
  ClearListedMask();
  m_vecShown.clear();
  if (m_bFixedMembership)
  {
    // With fixed membership no filter is run: the weights stay as they were set, for instance by
    // SetByIndices, and just the mask and voxel count are made anew. The changed flags are lowered
    // all the same, or FilterNeedUpdate would go on asking.
    for (TrackFilter* f : m_listFilters)
      f->m_bChanged = false;
    ListShown(0, m_nNumberOfTracks);
    MarkShown(0, m_vecShown.size(), nullptr);
    CountListedVoxels();
  }
  else
  {
    for (TrackFilter* f : m_listFilters)
    {
      // An And filter that passes every track changes nothing and is left out. Under Or the same
      // filter would show all hidden tracks and under Not hide all, so there it still has to run.
      if (!f->m_bEnabled || (f->m_nOperator == TrackFilterOperatorAnd && f->PassesEveryTrack()))
        continue;
      // The buckets fix the running order whatever the order of the list: skip, others, ROI,
      // cutters, local properties. Within a bucket the list order holds. Track-group filters fall
      // under the others.
      switch (f->GetType())
      {
      case TrackFilterTypeSkip: skip.push_back(f); break;
      case TrackFilterTypeROI: rois.push_back(f); break;
      case TrackFilterTypeROICutter: cutters.push_back(f); break;
      case TrackFilterTypeLocalProperty: locals.push_back(f); break;
      default: others.push_back(f); break;
      }
    }
    m_nNumberOfShownTracks = 0;
    m_nNumberOfShownPoints = 0;
    m_nNumberOfShownSegments = 0;
    m_hashCutRange.clear();
    m_hashVoxelCutRange.clear();
    for (float* values : m_hashLocalProperties)
      std::fill(values, values + m_nNumberOfTracks, 0.0f);
    DropConvMap();
    // Done before the first ROI filter is asked for its marked voxels below, and before any block
    // is tested. The matching EndRun calls stand at the very end.
    for (const auto* bucket : {&skip, &others, &rois, &cutters, &locals})
      for (TrackFilter* f : *bucket)
        f->BeginRun(this);
    // The first ROI filter's ROI weights the shown tracks when it is of a voxel kind; the weighting then
    // replaces the binary mask, and is made as the tracks are listed (see ROIWeighting).
    if (!rois.empty())
    {
      // The first enabled ROI filter that takes part in this run decides, whatever its operator.
      // Spheres and disks give no weighting; the mask then holds plain 0 and 1.
      const auto* first = static_cast<const TrackFilterByROI*>(rois.front());
      const ROIData* roi = first->GetROI();
      if (roi && roi->m_nType != ROITypeSphere && roi->m_nType != ROITypeDisk)
      {
        weighting = std::make_unique<ROIWeighting>(*roi, first->GetMarkedVoxels());
        m_vecShownWeights.clear();
      }
    }

    // Reset and filter block by block: a filter of track i only reads and writes what belongs to track i,
    // so this gives what resetting all tracks first and then running the buckets track by track gives,
    // while the block's records stay in cache for all its filters. Within a block the tracks' states are
    // flags (weights are exactly 0 or 1 while filters run), which become the weights at the end of the
    // block, and the counters are those of the tracks shown then.
    TrackBlock block;
    uint8_t shown[TrackBlock::kSize], settled[TrackBlock::kSize];
    size_t marked = 0; // tracks of m_vecShown in the mask
    for (int64_t begin = 0; begin < m_nNumberOfTracks; begin += TrackBlock::kSize)
    {
      const int count = int(std::min<int64_t>(TrackBlock::kSize, m_nNumberOfTracks - begin));
      block.Start(m_pTracks, begin, count);
      // Each track starts out shown; the previous refresh has no influence on this one.
      std::fill(shown, shown + count, uint8_t(1));
      for (const auto* bucket : {&skip, &others, &rois, &cutters, &locals})
        if (!bucket->empty())
        {
          // Cleared for each bucket: a filter that has settled a track ends the matter within its
          // own bucket, while the next bucket may still change it.
          std::fill(settled, settled + count, 0);
          // ROI filters run without early stopping, so each gets its say in list order: a track
          // hidden by an And ROI can be shown again by a later Or ROI. In the other buckets that
          // hide would be final for the bucket.
          RunBucket(*bucket, block, shown, settled, bucket != &rois);
        }
      for (int j = 0; j < count; ++j)
        m_fWeights[begin + j] = shown[j];
      // Position in m_vecShown where this block's tracks begin; the counters and the delayed
      // marking both work from it.
      const size_t listed = m_vecShown.size();
      ListShown(begin, shown, count);
      for (size_t k = listed; k < m_vecShown.size(); ++k)
      {
        const Track& t = m_pTracks[m_vecShown[k]];
        m_nNumberOfShownPoints += t.nNumberOfPoints;
        m_nNumberOfShownSegments += SegmentsOf(t);
      }
      m_nNumberOfShownTracks += int64_t(m_vecShown.size() - listed);
      // The mask one block behind, so that the buffers of the tracks just listed arrive meanwhile.
      for (size_t k = listed; k < m_vecShown.size(); ++k)
        PrefetchBuffers(m_pTracks[m_vecShown[k]], weighting != nullptr);
      // If three blocks list 5, 3 and 4 tracks, the calls here cover nothing, then 0 to 4, then 5
      // to 7.
      MarkShown(marked, listed, weighting.get());
      marked = listed;
    }
    // The last block's tracks are still unmarked when the loop ends; without this call their
    // voxels and weights would be missing. The voxel count has to wait for it.
    MarkShown(marked, m_vecShown.size(), weighting.get());
    CountListedVoxels();
    for (TrackFilter* f : m_listFilters)
      f->m_bChanged = false;
  }

  // Voxel count times the size of one voxel: 1000 voxels of 2 x 2 x 2 mm give 8000 cubic
  // millimetres. It needs the count made by CountListedVoxels in both branches above.
  m_dVolume = float(m_nNumberOfVoxels) * m_fVoxelSize[0] * m_fVoxelSize[1] * m_fVoxelSize[2];
  m_bNeedRefresh = false;

  // Ranges of the local properties; a new name gets its filter (effective at the next refresh).
  const QStringList names = m_hashLocalProperties.keys();
  for (const QString& name : names)
  {
    // Only values above 0 enter the range, as 0 is what the arrays were reset to. When no track
    // has one, the range is 0 to 0.
    const float* values = m_hashLocalProperties.value(name);
    float lo = 0, hi = 0;
    bool any = false;
    for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
      if (values[i] > 0)
      {
        lo = any ? std::min(lo, values[i]) : values[i];
        hi = any ? std::max(hi, values[i]) : values[i];
        any = true;
      }
    m_hashLocalPropertyRanges.insert(name, {lo, hi});
    if (!GetLocalPropertyFilter(name))
    {
      // AddFilter raises m_bNeedRefresh again after it was lowered above, so FilterNeedUpdate
      // reports true once a new property has appeared. The filter starts with the full range found
      // here.
      AddFilter(std::make_unique<TrackFilterByLocalProperty>(name, lo, hi));
      emit FilterAdded();
    }
  }

  // Weighting by the first ROI filter's ROI, then by the first track-group filter's group (enabled or
  // not); when either weighted, the shown count becomes the count in the weight window.
  int64_t inWindow = -1;
  if (weighting)
  {
    // m_vecShownWeights runs parallel to m_vecShown. Raw weights of 2, 8 and 0 become 0.25, 1 and
    // 0 once divided by the largest; the track with 0 passed the filters but no longer counts as
    // shown for code that asks for a weight above 0.
    for (size_t j = 0; j < m_vecShown.size(); ++j)
      m_fWeights[m_vecShown[j]] = m_vecShownWeights[j];
    inWindow = NormaliseWeights(weighting->largest, &m_vecShown);
  }
  if (TrackFilterByTrackGroup* f =
        static_cast<TrackFilterByTrackGroup*>(GetFirstTrackFilterByType(TrackFilterTypeTrackGroup)))
  {
    // The group's weights take the place of those the ROI gave, they are not multiplied. Without a
    // group the call leaves inWindow as it was; if that is still -1, the window is counted
    // separately.
    WeightByGroup(f->GetTrackGroup(), &inWindow, &m_vecShown);
    if (inWindow < 0)
      inWindow = CountInWeightWindow();
  }
  // Replaces the track count alone: the point and segment counts remain those of the tracks that
  // passed the filters.
  if (inWindow >= 0)
    m_nNumberOfShownTracks = inWindow;
  // Comes after the weighting, since the weigher holds a reference to the marked voxels it got
  // from the first ROI filter.
  for (const auto* bucket : {&skip, &others, &rois, &cutters, &locals})
    for (TrackFilter* f : *bucket)
      f->EndRun();
}

// Applies one bucket to one block. shown is the result so far, settled marks tracks that later
// filters of the bucket leave alone, tested marks those the current filter is asked about, and
// pass is narrowed by the filters' TestBlock. Changes reach shown only for tracks that were
// tested.
void TrackGroupData::RunBucket(const std::vector<TrackFilter*>& bucket, const TrackBlock& block,
                               uint8_t* shown, uint8_t* settled, bool stopEarly)
{
  const int count = block.count;
  uint8_t tested[TrackBlock::kSize], pass[TrackBlock::kSize];
  // The tracks that Run would test under the operator (its pre-checks).
  const auto listTested = [&](int op)
  {
    // And is asked about open tracks that are shown, Or about open ones that are hidden, and Not
    // about all open ones: the other cases could not change.
    for (int j = 0; j < count; ++j)
    {
      const uint8_t open = uint8_t(!settled[j]);
      const uint8_t test = op == TrackFilterOperatorAnd  ? uint8_t(open & shown[j])
                           : op == TrackFilterOperatorOr ? uint8_t(open & !shown[j])
                                                         : open;
      tested[j] = test;
      pass[j] = test;
    }
  };
  // Consecutive And filters only hide, and a track one of them hides is not tested by the next: each
  // tests what the ones before passed, and the hides are applied once, at the end of the run.
  bool hidesPending = false;
  const auto applyHides = [&]()
  {
    // A track is hidden only if it was tested and did not pass. One that was not tested also has
    // pass 0, so tested has to be part of the condition.
    for (int j = 0; j < count; ++j)
    {
      const uint8_t hide = tested[j] & uint8_t(!pass[j]);
      shown[j] &= uint8_t(!hide);
      settled[j] |= uint8_t(stopEarly) & hide;
    }
  };

  for (TrackFilter* f : bucket)
  {
    const int op = f->m_nOperator;
    if (op == TrackFilterOperatorAnd)
    {
      // The first And of a run makes the list, the following ones carry on with the same pass
      // flags. If a track passes the first and fails the second, pass ends at 0 and the track is
      // hidden once, when the run ends.
      if (!hidesPending)
        listTested(op);
      hidesPending = true;
      f->TestBlock(this, block, pass);
      continue;
    }
    // Hides still waiting must be written before an Or or Not looks at shown: Or asks about hidden
    // tracks, and would otherwise miss those the And filters have just rejected.
    if (hidesPending)
      applyHides();
    hidesPending = false;
    listTested(op);
    f->TestBlock(this, block, pass);
    // Or shows what passes, Not hides it; another operator value tests and changes nothing.
    if (op == TrackFilterOperatorOr || op == TrackFilterOperatorNot)
      for (int j = 0; j < count; ++j)
      {
        // A passing track becomes 1 under Or and 0 under Not; one that fails keeps its state and
        // stays open for the next filter.
        shown[j] = pass[j] ? uint8_t(op == TrackFilterOperatorOr) : shown[j];
        settled[j] |= uint8_t(stopEarly) & pass[j];
      }
  }
  if (hidesPending)
    applyHides();
}

// Lists tracks from their weights instead of filter flags, a block at a time. It appends to
// m_vecShown and does not clear it, so the caller does that first. The list comes out in ascending
// order.
void TrackGroupData::ListShown(int64_t begin, int64_t end)
{
  uint8_t flags[TrackBlock::kSize];
  for (int64_t from = begin; from < end; from += TrackBlock::kSize)
  {
    const int count = int(std::min<int64_t>(TrackBlock::kSize, end - from));
    for (int j = 0; j < count; ++j)
      flags[j] = uint8_t(m_fWeights[from + j] > 0);
    ListShown(from, flags, count);
  }
}

void TrackGroupData::ListShown(int64_t first, const uint8_t* flags, int count)
{
  // Shown tracks are often few: eight flags at a time are passed over when none is set.
  int j = 0;
  // For a count of 19, two groups of eight are looked at and the last three flags one by one.
  for (; j + 8 <= count; j += 8)
  {
    uint64_t eight;
    // memcpy reads the eight flags as one number whatever their alignment, which a pointer cast
    // would not allow.
    std::memcpy(&eight, flags + j, 8);
    if (eight != 0)
      for (int k = j; k < j + 8; ++k)
        if (flags[k])
          m_vecShown.push_back(first + k);
  }
  for (; j < count; ++j)
    if (flags[j])
      m_vecShown.push_back(first + j);
}

// Marks the voxels of the tracks at positions from to to - 1 of the shown list. Without weighting
// a voxel becomes 1 however many tracks cross it; with weighting it sums the weights of the
// voxel-list entries that fall on it. It adds to what is there, so the mask has to be empty before
// the first call.
void TrackGroupData::MarkShown(size_t from, size_t to, ROIWeighting* weighting)
{
  const uint32_t dx = uint32_t(std::max(m_nDim[0], 0)), dy = uint32_t(std::max(m_nDim[1], 0)),
                 dz = uint32_t(std::max(m_nDim[2], 0));
  float* mask = m_vecMask.data();
  uint64_t* visited = m_vecVisited.data();
  // The voxels are listed in the bitset, which counts them (a mask that sums weights may hold 0 at a
  // voxel already set) and tells the next refresh what to clear.
  const auto visit = [visited](int64_t at) { visited[at >> 6] |= uint64_t(1) << (at & 63); };
  if (!weighting)
    ForEachListed(m_pTracks, m_vecShown, from, to, false,
                  [&](const Track& t, size_t)
                  {
                    for (int k = 0; k < t.nNumberOfVoxels; ++k)
                    {
                      const int64_t at = GridIndex(t.nVoxelList + 3 * k, dx, dy, dz);
                      if (at < 0)
                        continue;
                      visit(at);
                      mask[at] = 1;
                    }
                  });
  else
  {
    // Grown to the present length of the shown list; weights from earlier calls keep their places,
    // so entry j still belongs to m_vecShown[j].
    m_vecShownWeights.resize(m_vecShown.size());
    ForEachListed(m_pTracks, m_vecShown, from, to, true,
                  [&](const Track& t, size_t j)
                  {
                    const float w = float(weighting->weigher ? weighting->weigher->Weigh(t)
                                                             : weighting->roi.GetIntersectionWeight(t));
                    m_vecShownWeights[j] = w;
                    weighting->largest = std::max(weighting->largest, w);
                    for (int k = 0; k < t.nNumberOfVoxels; ++k)
                    {
                      const int64_t at = GridIndex(t.nVoxelList + 3 * k, dx, dy, dz);
                      if (at < 0)
                        continue;
                      visit(at);
                      // The raw weight is added, as the largest is not known until all tracks are
                      // through. The mask therefore keeps raw sums while the track weights are
                      // divided later.
                      mask[at] += w;
                    }
                  });
  }
}

void TrackGroupData::CountListedVoxels()
{
  // A voxel crossed by several tracks has one bit and counts once. The number serves both as the
  // group's voxel count and as the measure by which ClearListedMask chooses its way.
  m_nListedVoxels = 0;
  for (uint64_t bits : m_vecVisited)
    m_nListedVoxels += __builtin_popcountll(bits);
  m_nNumberOfVoxels = m_nListedVoxels;
}

// Divides positive weights by the largest, so that they end between 0 and 1, and returns how many
// tracks lie in the weight window. If largest is 0 nothing is divided. Without a list it walks all
// tracks; with one, unlisted tracks are counted without being visited.
int64_t TrackGroupData::NormaliseWeights(float largest, const std::vector<int64_t>* shown)
{
  if (!shown)
  {
    int64_t inWindow = 0;
    for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
    {
      float& w = m_fWeights[i];
      if (w > 0 && largest > 0)
        w /= largest;
      if (IsInWeightWindow(i))
        ++inWindow;
    }
    return inWindow;
  }
  // Every track off the list has weight 0.
  const bool zeroIn = m_dWeightThreshold[0] < 0 && 0 <= m_dWeightThreshold[1];
  // With 1000 tracks, 40 of them listed, and a window from -0.1 to 1, counting starts at 960,
  // because weight 0 lies inside. With the lower limit at 0 it starts at 0. This has to match what
  // IsInWeightWindow says about a weight of 0.
  int64_t inWindow = zeroIn ? m_nNumberOfTracks - int64_t(shown->size()) : 0;
  for (int64_t i : *shown)
  {
    float& w = m_fWeights[i];
    if (w > 0 && largest > 0)
      w /= largest;
    if (IsInWeightWindow(i))
      ++inWindow;
  }
  return inWindow;
}

int64_t TrackGroupData::CountInWeightWindow() const
{
  int64_t inWindow = 0;
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
    if (IsInWeightWindow(i))
      ++inWindow;
  return inWindow;
}

// ---------------------------------------------------------------- Filter list

bool TrackGroupData::AddFilter(std::unique_ptr<TrackFilter> filter)
{
  // Takes over the filter. Once accepted, the list owns the raw pointer and RemoveFilter or the
  // destructor deletes it; a filter refused because of a cycle is destroyed on return. True also
  // when the filter was in the list already.
  if (!filter)
    return false;
  // A pointer that some group already owns must not be destroyed here: it was wrapped by mistake.
  if (m_listFilters.contains(filter.get()))
  {
    filter.release();
    return true;
  }
  if (filter->m_pOwner && filter->m_pOwner.data() != this)
  {
    qDebug() << "TrackGroupData::AddFilter(): the filter belongs to another group";
    // Let go without deleting: the other group still lists this filter and will delete it itself.
    filter.release();
    return false;
  }
  // The group that this filter would make the present one depend on, directly or through the
  // track-group filter of a disk triplet. GetSourceGroups looks at the same two kinds, and the two
  // places have to stay in step or a cycle could go unseen.
  const TrackGroupData* source = nullptr;
  if (filter->GetType() == TrackFilterTypeTrackGroup)
    source = static_cast<TrackFilterByTrackGroup*>(filter.get())->GetTrackGroup();
  else if (filter->GetType() == TrackFilterTypeDiskTriplet)
  {
    const auto* f = static_cast<TrackFilterByDiskTriplet*>(filter.get());
    source = f->m_pTrackGroupFilter ? f->m_pTrackGroupFilter->GetTrackGroup() : nullptr;
  }
  if (source && WouldCreateCycle(source))
  {
    qDebug() << "TrackGroupData::AddFilter(): refused, the group" << GetName() << "would filter on itself";
    return false;
  }
  for (const TrackFilter* f : m_listFilters)
    if (f->GetID() == filter->GetID())
    {
      qDebug() << "TrackGroupData::AddFilter(): identifier" << filter->GetID() << "already used in the group"
               << GetName() << "- a new one is drawn";
      // Lookups by identifier, such as GetSliceFilter, return the first match, so a second filter
      // with the same one could not be reached.
      filter->RenewID();
      break;
    }

  TrackFilter* held = filter.release();
  // Keeps the list in three parts: skip and property filters in front, the newest first, then the
  // rest in the order added, then track-group filters. An ROI filter added to skip, length, group
  // goes before group; a property filter goes before skip.
  const int type = held->GetType();
  if (type == TrackFilterTypeSkip || type == TrackFilterTypeProperty)
    m_listFilters.prepend(held);
  else if (type == TrackFilterTypeTrackGroup)
    m_listFilters.append(held);
  else
  {
    int at = m_listFilters.size();
    for (int i = 0; i < m_listFilters.size(); ++i)
      if (m_listFilters[i]->GetType() == TrackFilterTypeTrackGroup)
      {
        at = i;
        break;
      }
    m_listFilters.insert(at, held);
  }
  held->m_pOwner = this;
  m_bNeedRefresh = true;
  return true;
}

void TrackGroupData::RemoveFilter(TrackFilter* filter)
{
  // Null or a filter that is not in this list is left alone. After a successful call the caller's
  // pointer is dead.
  if (!filter || !m_listFilters.removeOne(filter))
    return;
  if (filter->m_bEnabled)
    m_bNeedRefresh = true;
  delete filter;
}

// Direct sources only, each once even if several filters name it, and filters whose group is gone
// are passed over. DependsOn follows the chain from here.
QList<TrackGroupData*> TrackGroupData::GetSourceGroups() const
{
  QList<TrackGroupData*> sources;
  for (const TrackFilter* f : m_listFilters)
  {
    TrackGroupData* g = nullptr;
    if (f->GetType() == TrackFilterTypeTrackGroup)
      g = static_cast<const TrackFilterByTrackGroup*>(f)->GetTrackGroup();
    else if (f->GetType() == TrackFilterTypeDiskTriplet)
    {
      const auto* d = static_cast<const TrackFilterByDiskTriplet*>(f);
      g = d->m_pTrackGroupFilter ? d->m_pTrackGroupFilter->GetTrackGroup() : nullptr;
    }
    if (g && !sources.contains(g))
      sources.append(g);
  }
  return sources;
}

// Searches depth first for a path of sources from group to target. Each group is expanded once, so
// shared sources cost nothing extra and the walk ends even on a loop. If A filters on B and B on
// C, A depends on C. The starting group itself is not compared with target.
bool TrackGroupData::DependsOn(const TrackGroupData* group, const TrackGroupData* target,
                               QSet<const TrackGroupData*>& visited)
{
  if (!group || visited.contains(group))
    return false;
  visited.insert(group);
  for (const TrackGroupData* source : group->GetSourceGroups())
    if (source == target || DependsOn(source, target, visited))
      return true;
  return false;
}

bool TrackGroupData::DependsOn(const TrackGroupData* group, const TrackGroupData* target)
{
  QSet<const TrackGroupData*> visited;
  return DependsOn(group, target, visited);
}

bool TrackGroupData::WouldCreateCycle(const TrackGroupData* source) const
{
  // A filter on source closes a loop if source is this group or already leads back to it: with B
  // filtering on A, adding B to A is refused. The separate comparison is needed because DependsOn
  // does not test its starting group.
  return source == this || DependsOn(source, this);
}

QList<TrackFilter*> TrackGroupData::GetTrackFiltersByType(int type) const
{
  QList<TrackFilter*> list;
  for (TrackFilter* f : m_listFilters)
    if (f->GetType() == type)
      list.append(f);
  return list;
}

TrackFilter* TrackGroupData::GetFirstTrackFilterByType(int type) const
{
  for (TrackFilter* f : m_listFilters)
    if (f->GetType() == type)
      return f;
  return nullptr;
}

QList<TrackFilterBySlice*> TrackGroupData::GetSliceFilters() const
{
  QList<TrackFilterBySlice*> list;
  for (TrackFilter* f : m_listFilters)
    if (f->GetType() == TrackFilterTypeSlice)
      list.append(static_cast<TrackFilterBySlice*>(f));
  return list;
}

TrackFilterBySlice* TrackGroupData::GetSliceFilter(int id) const
{
  for (TrackFilter* f : m_listFilters)
    if (f->GetType() == TrackFilterTypeSlice && f->GetID() == id)
      return static_cast<TrackFilterBySlice*>(f);
  return nullptr;
}

QList<TrackFilterByROI*> TrackGroupData::GetROIFilters() const
{
  QList<TrackFilterByROI*> list;
  for (TrackFilter* f : m_listFilters)
    if (f->GetType() == TrackFilterTypeROI)
      list.append(static_cast<TrackFilterByROI*>(f));
  return list;
}

// roiID is the identifier of the ROI, not of the filter; filters that have no ROI are skipped.
TrackFilterByROI* TrackGroupData::GetROIFilter(int roiID) const
{
  for (TrackFilterByROI* f : GetROIFilters())
    if (f->GetROI() && f->GetROI()->GetID() == roiID)
      return f;
  return nullptr;
}

// One entry per filter that has an ROI, in list order, so an ROI used by two filters appears
// twice.
QList<ROIData*> TrackGroupData::GetROIs() const
{
  QList<ROIData*> list;
  for (TrackFilterByROI* f : GetROIFilters())
    if (f->GetROI())
      list.append(f->GetROI());
  return list;
}

bool TrackGroupData::HasROI(const ROIData* roi) const
{
  if (!roi)
    return false;
  for (TrackFilterByROI* f : GetROIFilters())
    if (f->GetROI() == roi)
      return true;
  return false;
}

bool TrackGroupData::HasROIDisk() const
{
  for (TrackFilterByROI* f : GetROIFilters())
    if (f->GetROI() && f->GetROI()->m_nType == ROITypeDisk)
      return true;
  return false;
}

QList<TrackFilterByTrackGroup*> TrackGroupData::GetTrackGroupFilters() const
{
  QList<TrackFilterByTrackGroup*> list;
  for (TrackFilter* f : m_listFilters)
    if (f->GetType() == TrackFilterTypeTrackGroup)
      list.append(static_cast<TrackFilterByTrackGroup*>(f));
  return list;
}

TrackFilterByTrackGroup* TrackGroupData::GetTrackGroupFilter(const TrackGroupData* other) const
{
  if (!other)
    return nullptr;
  for (TrackFilterByTrackGroup* f : GetTrackGroupFilters())
    if (f->GetTrackGroup() == other)
      return f;
  return nullptr;
}

bool TrackGroupData::HasTrackGroupFilter(const TrackGroupData* other) const { return GetTrackGroupFilter(other); }

TrackFilterByProperty* TrackGroupData::GetPropertyFilter(int index) const
{
  for (TrackFilter* f : m_listFilters)
    if (f->GetType() == TrackFilterTypeProperty && static_cast<TrackFilterByProperty*>(f)->m_nPropertyIndex == index)
      return static_cast<TrackFilterByProperty*>(f);
  return nullptr;
}

TrackFilterByLocalProperty* TrackGroupData::GetLocalPropertyFilter(const QString& name) const
{
  for (TrackFilter* f : m_listFilters)
    if (f->GetType() == TrackFilterTypeLocalProperty &&
        static_cast<TrackFilterByLocalProperty*>(f)->m_strPropertyName == name)
      return static_cast<TrackFilterByLocalProperty*>(f);
  return nullptr;
}

// ---------------------------------------------------------------- Convenience setters

void TrackGroupData::EnableSkip(bool enable)
{
  // Switching skipping on without a skip filter adds one at 50 percent; switching it off without
  // one does nothing.
  if (TrackFilter* f = GetFirstTrackFilterByType(TrackFilterTypeSkip))
    f->SetEnabled(enable);
  else if (enable)
    AddFilter(std::make_unique<TrackFilterBySkip>(50));
}

void TrackGroupData::SetSkip(double percent)
{
  if (TrackFilter* f = GetFirstTrackFilterByType(TrackFilterTypeSkip))
    static_cast<TrackFilterBySkip*>(f)->SetSkip(percent);
  else
    AddFilter(std::make_unique<TrackFilterBySkip>(percent));
}

bool TrackGroupData::IsSkipEnabled() const
{
  const TrackFilter* f = GetFirstTrackFilterByType(TrackFilterTypeSkip);
  return f && f->m_bEnabled;
}

double TrackGroupData::GetSkip() const
{
  const TrackFilter* f = GetFirstTrackFilterByType(TrackFilterTypeSkip);
  return f ? static_cast<const TrackFilterBySkip*>(f)->m_dSkip : 0;
}

bool TrackGroupData::SetPropertyThreshold(int index, double low, double high)
{
  if (TrackFilterByProperty* f = GetPropertyFilter(index))
    f->SetThreshold(low, high);
  else
    AddFilter(std::make_unique<TrackFilterByProperty>(low, high, index));
  return true;
}

// False, with out unchanged, when the property has no filter.
bool TrackGroupData::GetPropertyThreshold(int index, double* out) const
{
  const TrackFilterByProperty* f = GetPropertyFilter(index);
  if (!f)
    return false;
  out[0] = f->m_dLowThreshold;
  out[1] = f->m_dHighThreshold;
  return true;
}

void TrackGroupData::SetLengthThreshold(const double* lowHigh, bool inMillimeters)
{
  SetLengthThreshold(lowHigh[0], lowHigh[1], inMillimeters);
}

void TrackGroupData::SetLengthThreshold(double low, double high, bool inMillimeters)
{
  auto* f = static_cast<TrackFilterByLength*>(GetFirstTrackFilterByType(TrackFilterTypeLength));
  if (f)
    f->SetThreshold(low, high);
  else
  {
    auto created = std::make_unique<TrackFilterByLength>(low, high);
    // The plain pointer is taken before the move, since the unique_ptr is empty afterwards. The
    // group owns the filter from then on, and the unit is set the same way for a new and an
    // existing one.
    f = created.get();
    AddFilter(std::move(created));
  }
  f->m_bInMillimeters = inMillimeters;
}

// Not const, because without a length filter the upper limit comes from GetMaxLength, which may
// have to fill its cache.
void TrackGroupData::GetLengthThreshold(double* out)
{
  if (const TrackFilter* f = GetFirstTrackFilterByType(TrackFilterTypeLength))
  {
    out[0] = f->m_dLowThreshold;
    out[1] = f->m_dHighThreshold;
    return;
  }
  out[0] = 0;
  out[1] = GetMaxLength();
}

void TrackGroupData::SetCurvatureThreshold(const double* lowHigh) { SetCurvatureThreshold(lowHigh[0], lowHigh[1]); }

void TrackGroupData::SetCurvatureThreshold(double low, double high)
{
  if (TrackFilter* f = GetFirstTrackFilterByType(TrackFilterTypeCurvature))
    f->SetThreshold(low, high);
  else
    AddFilter(std::make_unique<TrackFilterByCurvature>(low, high));
}

void TrackGroupData::GetCurvatureThreshold(double* out) const
{
  if (const TrackFilter* f = GetFirstTrackFilterByType(TrackFilterTypeCurvature))
  {
    out[0] = f->m_dLowThreshold;
    out[1] = f->m_dHighThreshold;
    return;
  }
  out[0] = 0;
  out[1] = 1;
}

// Reading has a side effect: a group without a file filter gets one with an empty list, which also
// raises its refresh flag.
QList<int> TrackGroupData::GetFileIDs()
{
  if (const TrackFilter* f = GetFirstTrackFilterByType(TrackFilterTypeFileID))
    return static_cast<const TrackFilterByFileID*>(f)->m_listFileIDs;
  AddFilter(std::make_unique<TrackFilterByFileID>(QList<int>()));
  return QList<int>();
}

void TrackGroupData::SetFileIDs(const QList<int>& ids)
{
  if (TrackFilter* f = GetFirstTrackFilterByType(TrackFilterTypeFileID))
  {
    static_cast<TrackFilterByFileID*>(f)->m_listFileIDs = ids;
    // The list is written straight into the filter, so its flag has to be raised by hand for
    // FilterNeedUpdate to see the change.
    f->m_bChanged = true;
  }
  else
    AddFilter(std::make_unique<TrackFilterByFileID>(ids));
}

// Selects the identifiers 0 to n - 1: 3 gives 0, 1, 2; with 0 or less the list is empty.
void TrackGroupData::InitializeFileIDs(int n)
{
  QList<int> ids;
  for (int i = 0; i < n; ++i)
    ids.append(i);
  SetFileIDs(ids);
}

// Creates no filter, unlike the other setters: local-property filters are made by a refresh once
// the property's array exists. For an unknown name it returns false and sends no signal.
bool TrackGroupData::SetLocalPropertyThreshold(const QString& name, double low, double high)
{
  TrackFilterByLocalProperty* f = GetLocalPropertyFilter(name);
  if (!f)
    return false;
  f->SetThreshold(low, high);
  f->m_bChanged = true;
  emit FilterChanged();
  return true;
}

bool TrackGroupData::GetLocalPropertyThreshold(const QString& name, double* out) const
{
  const TrackFilterByLocalProperty* f = GetLocalPropertyFilter(name);
  if (!f)
    return false;
  out[0] = f->m_dLowThreshold;
  out[1] = f->m_dHighThreshold;
  return true;
}

// ---------------------------------------------------------------- Other operations

double TrackGroupData::GetMaxLength()
{
  // 0 stands for not yet known, and UpdateTrackData sets it back to that. The search covers all
  // tracks of the array, shown or not, so the result does not depend on the filters.
  if (m_dMaxLength > 0)
    return m_dMaxLength;
  double longest = 0;
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
    longest = std::max(longest, double(m_pTracks[i].fLengthInVoxel));
  m_dMaxLength = longest;
  return longest;
}

// Hands out one value per track, all 0 when the name is new. The group owns the array;
// UpdateTrackData replaces it, so a pointer should not be kept across that call. A new name also
// gets a threshold filter at the next refresh.
float* TrackGroupData::GetLocalProperty(const QString& name)
{
  auto it = m_hashLocalProperties.find(name);
  if (it != m_hashLocalProperties.end())
    return it.value();
  float* values = new float[size_t(m_nNumberOfTracks > 0 ? m_nNumberOfTracks : 1)]();
  m_hashLocalProperties.insert(name, values);
  return values;
}

void TrackGroupData::GetLocalPropertyRange(const QString& name, double* out) const
{
  auto it = m_hashLocalPropertyRanges.find(name);
  // out keeps its values for a name without a range; ranges are made by RefreshAllFilters, so a
  // property just created has none yet.
  if (it == m_hashLocalPropertyRanges.end())
    return;
  out[0] = it->min;
  out[1] = it->max;
}

void TrackGroupData::SetWeightThreshold(const double* lowHigh)
{
  m_dWeightThreshold[0] = lowHigh[0];
  m_dWeightThreshold[1] = lowHigh[1];
}

// Adds value to each voxel-list entry of the track inside the grid. It sets no bits in the bitset,
// so callers lower m_bMaskListed afterwards. The index is formed in 64 bits to hold for large
// grids.
void TrackGroupData::AddToMask(const Track& t, float value)
{
  const int dx = m_nDim[0], dy = m_nDim[1], dz = m_nDim[2];
  float* mask = m_vecMask.data();
  for (int k = 0; k < t.nNumberOfVoxels; ++k)
  {
    const short* v = t.nVoxelList + 3 * k;
    if (v[0] >= 0 && v[1] >= 0 && v[2] >= 0 && v[0] < dx && v[1] < dy && v[2] < dz)
      mask[v[0] + int64_t(dx) * (v[1] + int64_t(dy) * v[2])] += value;
  }
}

// Null stands for the ROI of the first ROI filter, enabled or not. False when there is none or it
// is a sphere or disk; weights and mask are then unchanged.
bool TrackGroupData::UpdateWeightedData(ROIData* roi)
{
  if (!roi)
  {
    const QList<TrackFilterByROI*> filters = GetROIFilters();
    roi = filters.isEmpty() ? nullptr : filters.front()->GetROI();
  }
  return WeightByROI(roi);
}

void TrackGroupData::UpdateWeightedData(TrackGroupData* other) { WeightByGroup(other, nullptr, nullptr); }

void TrackGroupData::ClearMaskOf(const std::vector<int64_t>* shown)
{
  // When the listed tracks set every non-zero voxel and are few, clearing their voxels beats a
  // clear of the whole grid.
  int64_t entries = 0;
  // Entries are voxel-list lengths, so shared voxels count several times. On a grid of 160,000
  // voxels the whole is cleared from 10,000 entries on. The per-track path leaves the bitset
  // alone, and WeightByGroup lowers m_bMaskListed after its own writing.
  if (shown)
    for (int64_t i : *shown)
      entries += m_pTracks[i].nNumberOfVoxels;
  if (!shown || entries * 16 >= int64_t(m_vecMask.size()))
  {
    ClearMask();
    return;
  }
  const int dx = m_nDim[0], dy = m_nDim[1], dz = m_nDim[2];
  float* mask = m_vecMask.data();
  for (int64_t i : *shown)
  {
    const Track& t = m_pTracks[i];
    for (int k = 0; k < t.nNumberOfVoxels; ++k)
    {
      const short* v = t.nVoxelList + 3 * k;
      if (v[0] >= 0 && v[1] >= 0 && v[2] >= 0 && v[0] < dx && v[1] < dy && v[2] < dz)
        mask[v[0] + int64_t(dx) * (v[1] + int64_t(dy) * v[2])] = 0;
    }
  }
}

bool TrackGroupData::WeightByROI(ROIData* roi)
{
  if (!roi || roi->m_nType == ROITypeSphere || roi->m_nType == ROITypeDisk)
    return false;
  ClearMask();
  float largest = 0;
  ForEachPositive(nullptr,
                  [&](int64_t i)
                  {
                    const float w = float(roi->GetIntersectionWeight(m_pTracks[i]));
                    m_fWeights[i] = w;
                    AddToMask(m_pTracks[i], w);
                    largest = std::max(largest, w);
                  });
  // AddToMask left no bits, so the bitset no longer describes the mask and the next refresh has to
  // clear the whole grid.
  m_bMaskListed = false;
  NormaliseWeights(largest, nullptr);
  return true;
}

// Gives a track the sum of the other group's mask over its voxels, so the other group's mask has
// to be up to date first. Mask values of 0, 3 and 2 along a track sum to 5, which becomes 0.5 if
// the largest sum is 10. inWindow and shown may be null.
bool TrackGroupData::WeightByGroup(TrackGroupData* other, int64_t* inWindow, const std::vector<int64_t>* shown)
{
  if (!other)
    return false;
  ClearMaskOf(shown);
  // The other group's grid may differ in size from this one, so its mask is read with its own
  // limits and strides, while AddToMask below uses those of this group.
  const int ox = other->m_nDim[0], oy = other->m_nDim[1], oz = other->m_nDim[2];
  const float* otherMask = other->m_vecMask.data();
  float largest = 0;
  ForEachPositive(shown, [&](int64_t i) {
    const Track& t = m_pTracks[i];
    float sum = 0;
    for (int k = 0; k < t.nNumberOfVoxels; ++k)
    {
      const short* v = t.nVoxelList + 3 * k;
      if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[0] >= ox || v[1] >= oy || v[2] >= oz)
        continue;
      const float m = otherMask[v[0] + int64_t(ox) * (v[1] + int64_t(oy) * v[2])];
      if (m > 0)
        sum += m;
    }
    AddToMask(t, sum);
    m_fWeights[i] = sum;
    largest = std::max(largest, sum);
  });
  m_bMaskListed = false;
  const int64_t counted = NormaliseWeights(largest, shown);
  if (inWindow)
    *inWindow = counted;
  return true;
}

// Makes the mask plain 0 and 1 again from the present weights, without running filters. Voxel
// count and volume are not recomputed.
void TrackGroupData::RefreshVolumeMask()
{
  ClearMask();
  const int dx = m_nDim[0], dy = m_nDim[1], dz = m_nDim[2];
  float* mask = m_vecMask.data();
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
  {
    if (!(m_fWeights[i] > 0))
      continue;
    const Track& t = m_pTracks[i];
    for (int k = 0; k < t.nNumberOfVoxels; ++k)
    {
      const short* v = t.nVoxelList + 3 * k;
      if (v[0] >= 0 && v[1] >= 0 && v[2] >= 0 && v[0] < dx && v[1] < dy && v[2] < dz)
        mask[v[0] + int64_t(dx) * (v[1] + int64_t(dy) * v[2])] = 1;
    }
  }
  m_bMaskListed = false;
}

void TrackGroupData::SetByIndices(const QList<int>& indexes)
{
  std::fill(m_fWeights, m_fWeights + m_nNumberOfTracks, 0.0f);
  m_nNumberOfShownTracks = m_nNumberOfShownPoints = m_nNumberOfShownSegments = 0;
  // Indexes outside the array are ignored, and the test for weight 0 makes a repeated index count
  // once: 3, 3, 7 on five tracks shows track 3 alone. The mask is not updated here, and a refresh
  // overwrites this selection unless membership is fixed.
  for (int i : indexes)
    if (i >= 0 && i < m_nNumberOfTracks && m_fWeights[i] == 0)
    {
      m_fWeights[i] = 1;
      ++m_nNumberOfShownTracks;
      m_nNumberOfShownPoints += m_pTracks[i].nNumberOfPoints;
      m_nNumberOfShownSegments += SegmentsOf(m_pTracks[i]);
    }
}

void TrackGroupData::UpdateTrackData(Track* tracks, int64_t count, int numberOfProperties)
{
  if (!tracks || count < 0)
    count = 0;
  // Taken before the member count changes. Going from 100 to 120 tracks keeps 100 weights and adds
  // 20 zeros; going to 60 keeps the first 60. Tracks are matched by position, so kept ones must
  // have the same index in the new array.
  const int64_t kept = std::min(count, m_nNumberOfTracks);
  const size_t size = size_t(count > 0 ? count : 1);
  // Kept tracks keep their weights; new tracks start hidden.
  std::vector<float> weights(size, 0.0f);
  std::copy(m_vecWeights.begin(), m_vecWeights.begin() + kept, weights.begin());
  m_vecWeights.swap(weights);
  // The swap changed the storage, so the plain pointer has to be taken again.
  m_fWeights = m_vecWeights.data();
  // Local property values follow the weights: one per track, zero for the new tracks.
  for (auto it = m_hashLocalProperties.begin(); it != m_hashLocalProperties.end(); ++it)
  {
    // Arrays are replaced, not resized, which ends the life of pointers obtained earlier from
    // GetLocalProperty.
    float* values = new float[size]();
    std::copy(it.value(), it.value() + kept, values);
    delete[] it.value();
    it.value() = values;
  }
  // Ranges of tracks beyond the new end are dropped, or they would later apply to other tracks
  // given those indexes. erase returns the next entry, so the loop steps on only when nothing was
  // erased.
  for (QHash<int, IndexRange>* ranges : {&m_hashCutRange, &m_hashVoxelCutRange})
    for (auto it = ranges->begin(); it != ranges->end();)
      it = it.key() >= count ? ranges->erase(it) : std::next(it);
  m_pTracks = tracks;
  m_nNumberOfTracks = count;
  m_dMaxLength = 0; // the cache described the old array
  // A negative number keeps the property count as it is.
  if (numberOfProperties >= 0)
    m_nNumberOfProperties = numberOfProperties;
}

bool TrackGroupData::GetCutRange(int index, int* out) const
{
  // False, with out unchanged, for a track without a range. SetCutRange and RemoveCutRange change
  // point and voxel ranges together, so both lookups agree about which tracks have one.
  auto it = m_hashCutRange.find(index);
  if (it == m_hashCutRange.end())
    return false;
  out[0] = it->first;
  out[1] = it->last;
  return true;
}

bool TrackGroupData::GetVoxelCutRange(int index, int* out) const
{
  auto it = m_hashVoxelCutRange.find(index);
  if (it == m_hashVoxelCutRange.end())
    return false;
  out[0] = it->first;
  out[1] = it->last;
  return true;
}

void TrackGroupData::SetCutRange(int index, const IndexRange& points, const IndexRange& voxels)
{
  m_hashCutRange.insert(index, points);
  m_hashVoxelCutRange.insert(index, voxels);
}

void TrackGroupData::RemoveCutRange(int index)
{
  m_hashCutRange.remove(index);
  m_hashVoxelCutRange.remove(index);
}

// ---------------------------------------------------------------- Statistics

void TrackGroupData::CalculateInternalStats(int n, int m)
{
  // Slot 0 is the track length, slots 1 to n the properties and n + 1 to n + m the scalars. With n
  // = 2 and m = 3 that is 0, then 1 and 2, then 3 to 5. The arrays only grow, and slots behind
  // these keep their values.
  n = std::max(n, 0);
  m = std::max(m, 0);
  const size_t slotCount = size_t(n + m + 1);
  if (m_vecStatsMean.size() < slotCount)
    m_vecStatsMean.resize(slotCount, 0);
  if (m_vecStatsSD.size() < slotCount)
    m_vecStatsSD.resize(slotCount, 0);
  std::fill(m_vecStatsMean.begin(), m_vecStatsMean.begin() + long(slotCount), 0.0);
  std::fill(m_vecStatsSD.begin(), m_vecStatsSD.begin() + long(slotCount), 0.0);
  double* mean = m_vecStatsMean.data();
  double* sd = m_vecStatsSD.data();

  // The counts are of the tracks actually summed (weight above 0), so that means and deviations
  // divide by what they add.
  int64_t shown = 0;
  double totalLength = 0;
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
  {
    if (!(m_fWeights[i] > 0))
      continue;
    const Track& t = m_pTracks[i];
    ++shown;
    mean[0] += t.fLength;
    for (int k = 0; k < n && t.fProperties && k < m_nNumberOfProperties; ++k)
      mean[1 + k] += t.fProperties[k];
    // A track without length has no mean scalar (0/0); it adds nothing to the scalar slotCount.
    if (t.fLength > 0)
      for (int s = 0; s < m; ++s)
        if (HasScalar(t, s))
          mean[n + 1 + s] += double(t.GetMeanScalar(s)) * t.fLength;
    totalLength += t.fLength;
  }
  // Without shown tracks all slots used here stay 0.
  if (shown < 1)
    return;
  for (int k = 0; k <= n; ++k)
    mean[k] /= double(shown);
  // Scalar means are weighted by track length: 10 mm with mean 0.4 and 30 mm with mean 0.6 give (4
  // + 18) / 40 = 0.55. Lengths and properties above are plain averages per track.
  if (totalLength > 0)
    for (int s = 0; s < m; ++s)
      mean[n + 1 + s] /= totalLength;
  // A deviation needs two tracks: with one, the division by shown - 1 below would be by 0. The
  // deviations stay 0.
  if (shown < 2)
    return;

  // A second pass, because the finished means are needed. Length and properties add one square per
  // track; scalars add one per segment, whose value is the average of its two end points, times
  // the segment's length.
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
  {
    if (!(m_fWeights[i] > 0))
      continue;
    const Track& t = m_pTracks[i];
    sd[0] += (t.fLength - mean[0]) * (t.fLength - mean[0]);
    for (int k = 0; k < n && t.fProperties && k < m_nNumberOfProperties; ++k)
      sd[1 + k] += (t.fProperties[k] - mean[1 + k]) * (t.fProperties[k] - mean[1 + k]);
    for (int seg = 0; seg + 1 < t.nNumberOfPoints; ++seg)
    {
      const double h = SegmentLength(t.fPoints, seg);
      for (int s = 0; s < m; ++s)
        if (HasScalar(t, s))
        {
          const double value = (double(t.fScalars[s][seg]) + t.fScalars[s][seg + 1]) * 0.5;
          sd[n + 1 + s] += (value - mean[n + 1 + s]) * (value - mean[n + 1 + s]) * h;
        }
    }
  }
  for (int k = 0; k <= n; ++k)
    sd[k] = std::sqrt(sd[k] / double(shown - 1));
  for (int s = 0; s < m; ++s)
    sd[n + 1 + s] = totalLength > 0 ? std::sqrt(sd[n + 1 + s] / totalLength) : 0;
}

// Computes one scalar into one slot and leaves the other slots as they are. Growing the arrays
// fills any slots in between with 0; a negative slot is ignored.
void TrackGroupData::CalculateExternalStats(int slot, int scalar)
{
  if (slot < 0)
    return;
  if (m_vecStatsMean.size() < size_t(slot) + 1)
    m_vecStatsMean.resize(size_t(slot) + 1, 0);
  if (m_vecStatsSD.size() < size_t(slot) + 1)
    m_vecStatsSD.resize(size_t(slot) + 1, 0);
  // The mean stays NaN when the shown tracks have no length in total, which tells no data apart
  // from a true mean of 0. The deviation stays 0 unless there are at least two segments and two
  // tracks.
  double mean = std::numeric_limits<double>::quiet_NaN(), sd = 0;
  if (m_nNumberOfTracks > 0)
  {
    double weighted = 0, totalLength = 0;
    int64_t segments = 0, shown = 0;
    for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
    {
      if (!(m_fWeights[i] > 0))
        continue;
      const Track& t = m_pTracks[i];
      ++shown;
      segments += SegmentsOf(t);
      if (t.fLength > 0 && HasScalar(t, scalar))
        weighted += double(t.GetMeanScalar(scalar)) * t.fLength;
      totalLength += t.fLength;
    }
    if (totalLength > 0)
      mean = weighted / totalLength;
    if (segments >= 2 && shown >= 2 && totalLength > 0)
    {
      double sum = 0;
      for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
      {
        if (!(m_fWeights[i] > 0))
          continue;
        const Track& t = m_pTracks[i];
        if (!HasScalar(t, scalar))
          continue;
        for (int seg = 0; seg + 1 < t.nNumberOfPoints; ++seg)
        {
          const double value = (double(t.fScalars[scalar][seg]) + t.fScalars[scalar][seg + 1]) * 0.5;
          sum += (value - mean) * (value - mean) * SegmentLength(t.fPoints, seg);
        }
      }
      sd = std::sqrt(sum / totalLength);
    }
  }
  m_vecStatsMean[size_t(slot)] = mean;
  m_vecStatsSD[size_t(slot)] = sd;
}

// ---------------------------------------------------------------- Directions and mean track

void TrackGroupData::GetMeanVector(double* out) const
{
  // With no shown segment there is no direction, and the zero vector is returned. The call below
  // names the free function with ::, as the method of the same name would hide it.
  if (m_nNumberOfShownSegments == 0)
  {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  ::GetMeanVector(m_pTracks, m_nNumberOfTracks, m_fWeights, out);
}

QList<float> TrackGroupData::GetMeanTrack() const
{
  QList<int> indexes;
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
    if (m_fWeights[i] > 0)
      indexes.append(int(i));
  return GetMeanTrack(indexes);
}

// Averages tracks point by point: each is resampled to N points evenly spaced along its path, N
// being the most points of a listed track, turned to run the same way, and added up. The result is
// flat, N groups of x, y, z and the common scalars. Every listed track counts equally, whatever
// its weight.
QList<float> TrackGroupData::GetMeanTrack(const QList<int>& indexes) const
{
  // Tracks with points only; scalars as many as every listed track holds.
  std::vector<const Track*> tracks;
  int N = 0, scalars = std::numeric_limits<int>::max();
  for (int i : indexes)
    if (i >= 0 && i < m_nNumberOfTracks && m_pTracks[i].nNumberOfPoints > 0 && m_pTracks[i].fPoints)
    {
      const Track& t = m_pTracks[i];
      tracks.push_back(&t);
      N = std::max(N, t.nNumberOfPoints);
      // Counts the leading scalars this track really holds: with three arrays of which the second
      // is null, held drops to 1 and the loop ends. The smallest count over the tracks is used, so
      // value() below reads existing arrays.
      int held = t.fScalars ? t.nNumberOfScalars : 0;
      for (int s = 0; s < held; ++s)
        if (!t.fScalars[s])
          held = s;
      scalars = std::min(scalars, held);
    }
  // From here on N - 1 is at least 1 and can be divided by.
  if (tracks.empty() || N < 2)
    return QList<float>();
  const int u = 3 + scalars;
  double g[3];
  // The direction of all shown tracks of the group, not of the listed ones. If it is the zero
  // vector, the dot product below is 0 and no track is turned.
  GetMeanVector(g);

  std::vector<double> sum(size_t(N) * u, 0.0);
  std::vector<double> resampled(size_t(N) * u);
  std::vector<double> cumulative;
  for (const Track* t : tracks)
  {
    const int n = t->nNumberOfPoints;
    const float* p = t->fPoints;
    const auto value = [t, p](int point, int c) {
      return c < 3 ? double(p[3 * point + c]) : double(t->fScalars[c - 3][point]);
    };
    // cumulative[k] is the path length from the first point to point k.
    cumulative.assign(size_t(n), 0.0);
    for (int k = 1; k < n; ++k)
      cumulative[size_t(k)] = cumulative[size_t(k - 1)] + SegmentLength(p, k - 1);
    // A track of 10 mm with N = 5 is sampled at 0, 2.5, 5, 7.5 and 10 mm.
    const double step = cumulative[size_t(n - 1)] / (N - 1);
    int seg = 0;
    for (int j = 0; j < N; ++j)
    {
      double* out = resampled.data() + size_t(j) * u;
      // End points are copied exactly, free of rounding in the step. A track with one point
      // repeats it for all N samples, as it has no segment to interpolate on.
      if (j == 0 || j == N - 1 || n == 1)
      {
        const int point = (j == 0 || n == 1) ? 0 : n - 1;
        for (int c = 0; c < u; ++c)
          out[c] = value(point, c);
        continue;
      }
      const double at = j * step;
      // The sample position only rises, so seg moves forward and never back. The first condition
      // keeps seg + 1 at the last point at most, even if rounding puts a sample slightly past the
      // end.
      while (seg + 2 < n && cumulative[size_t(seg + 1)] < at)
        ++seg;
      const double len = cumulative[size_t(seg + 1)] - cumulative[size_t(seg)];
      // Repeated points make a segment of length 0, which takes its first point instead of
      // dividing by 0.
      const double f = len > 0 ? std::min(std::max((at - cumulative[size_t(seg)]) / len, 0.0), 1.0) : 0.0;
      for (int c = 0; c < u; ++c)
        out[c] = value(seg, c) + f * (value(seg + 1, c) - value(seg, c));
    }
    // Orient along the group's principal direction, judged at the middle.
    const int a = N / 2 - 1, b = N / 2;
    double d[3];
    // Compares the two samples around the middle: 1 and 2 for N = 5, 0 and 1 for N = 2.
    for (int c = 0; c < 3; ++c)
      d[c] = resampled[size_t(b) * u + c] - resampled[size_t(a) * u + c];
    Normalize3(d);
    const bool reverse = Dot3(d, g) < 0;
    for (int j = 0; j < N; ++j)
    {
      // Reading from the far end turns the track, and the scalars turn with their points.
      const double* in = resampled.data() + size_t(reverse ? N - 1 - j : j) * u;
      for (int c = 0; c < u; ++c)
        sum[size_t(j) * u + c] += in[c];
    }
  }
  QList<float> result;
  result.reserve(N * u);
  for (double v : sum)
    result.append(float(v / double(tracks.size())));
  return result;
}

bool TrackGroupData::GetCenterOfMass(double* out) const
{
  double sum[3] = {0, 0, 0};
  int64_t count = 0;
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
  {
    const Track& t = m_pTracks[i];
    // A track without points has no middle point and is left out.
    if (!(m_fWeights[i] > 0) || t.nNumberOfPoints < 1 || !t.fPoints)
      continue;
    // The middle point by index: point 2 of five, and halfway between points 1 and 2 of four. Each
    // shown track adds one such point, so long and short tracks count the same.
    const int n = t.nNumberOfPoints;
    for (int c = 0; c < 3; ++c)
      sum[c] += n % 2 ? t.fPoints[3 * (n / 2) + c]
                      : (double(t.fPoints[3 * (n / 2 - 1) + c]) + t.fPoints[3 * (n / 2) + c]) * 0.5;
    ++count;
  }
  if (count < 1)
    return false;
  for (int c = 0; c < 3; ++c)
    out[c] = sum[c] / double(count);
  return true;
}

double TrackGroupData::GetWeightedIntersection(const ROIData* roi) const
{
  if (!roi || !roi->m_fMask)
    return 0;
  double sum = 0;
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
  {
    if (!(m_fWeights[i] > 0))
      continue;
    const Track& t = m_pTracks[i];
    for (int k = 0; k < t.nNumberOfVoxels; ++k)
    {
      const short* v = t.nVoxelList + 3 * k;
      // Track voxels are counted on the whole grid, the ROI's mask from its own offset.
      const int x = v[0] - roi->m_nOffset[0], y = v[1] - roi->m_nOffset[1], z = v[2] - roi->m_nOffset[2];
      if (roi->IsInside(x, y, z) && roi->m_fMask[z][y][x] > 0)
        sum += m_fWeights[i];
    }
  }
  return sum;
}

// ---------------------------------------------------------------- Disk measures

namespace
{
struct Disk
{
  double centre[3];
  double normal[3];
  double radius;
};

// Brings the disk into millimetres: offset 10 and centre 4 with 2 mm voxels give (10 + 4 + 0.5) x
// 2 = 29. The normal is passed on with its stored length, so code that needs a unit vector
// normalises it.
Disk DiskOf(const ROIData* roi)
{
  Disk d;
  for (int k = 0; k < 3; ++k)
  {
    d.centre[k] = (roi->m_nOffset[k] + roi->m_nCenter[k] + 0.5) * roi->m_fVoxelSize[k];
    d.normal[k] = roi->m_dNormal[k];
  }
  d.radius = roi->m_dRadiusInMM;
  return d;
}

double Distance2(const double* a, const double* b)
{
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}
} // namespace

// Finds where a track meets the disk's plane, which is unbounded: callers compare the distance
// from the centre with the radius. When true, points segment and segment + 1 both exist. Tracks
// with fewer than two points are turned away before the intersection is tried.
bool TrackGroupData::CrossDiskPlane(const Track& t, const ROIData* disk, double* point, int* segment) const
{
  const Disk d = DiskOf(disk);
  return t.fPoints && t.nNumberOfPoints >= 2 && t.IntersectWithPlane(d.normal, d.centre, point, segment) &&
         *segment >= 0 && *segment + 1 < t.nNumberOfPoints;
}

bool TrackGroupData::GetCenterOfMassAtROI(const ROIData* disk, double* out) const
{
  if (!disk || m_nNumberOfShownTracks == 0)
    return false;
  const Disk d = DiskOf(disk);
  // out serves as the running sum. Without a disk or shown tracks it was left alone; if no track
  // crosses inside the disk it ends as zeros with false.
  out[0] = out[1] = out[2] = 0;
  int64_t count = 0;
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
  {
    double p[3];
    int k;
    if (m_fWeights[i] > 0 && CrossDiskPlane(m_pTracks[i], disk, p, &k) && Distance2(p, d.centre) <= d.radius * d.radius)
    {
      for (int c = 0; c < 3; ++c)
        out[c] += p[c];
      ++count;
    }
  }
  if (count == 0)
    return false;
  for (int c = 0; c < 3; ++c)
    out[c] /= double(count);
  return true;
}

// The result is the root of the mean squared distance: crossings 3 and 4 mm from the centre give
// the root of 12.5, about 3.54. A crossing exactly on the rim is not counted here. out is written
// only on success.
bool TrackGroupData::GetMeanDistanceAtROI(const ROIData* disk, double* out) const
{
  if (!disk || m_nNumberOfShownTracks == 0)
    return false;
  const Disk d = DiskOf(disk);
  double sum = 0;
  int64_t count = 0;
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
  {
    double p[3];
    int k;
    if (m_fWeights[i] > 0 && CrossDiskPlane(m_pTracks[i], disk, p, &k))
    {
      const double r2 = Distance2(p, d.centre);
      if (r2 < d.radius * d.radius)
      {
        sum += r2;
        ++count;
      }
    }
  }
  if (count == 0)
    return false;
  *out = std::sqrt(sum / double(count));
  return true;
}

// Root mean square, in radians, of the angles between the disk's normal and the segments that
// cross it within the radius.
bool TrackGroupData::GetMeanAngleAtROI(const ROIData* disk, double* out) const
{
  if (!disk)
    return false;
  Disk d = DiskOf(disk);
  // The angle to the normal's direction: the stored normal need not be of unit length.
  Normalize3(d.normal);
  double sum = 0;
  int64_t count = 0;
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
  {
    double p[3];
    int k;
    const Track& t = m_pTracks[i];
    if (!(m_fWeights[i] > 0) || !CrossDiskPlane(t, disk, p, &k) || Distance2(p, d.centre) > d.radius * d.radius)
      continue;
    double v[3];
    for (int c = 0; c < 3; ++c)
      v[c] = double(t.fPoints[3 * (k + 1) + c]) - t.fPoints[3 * k + c];
    Normalize3(v);
    const double cosine = Dot3(v, d.normal);
    // Rounding can push the cosine of two unit vectors slightly past 1 or -1, where acos gives
    // NaN.
    double angle = cosine > 1 ? 0 : cosine < -1 ? 3.141592653589793 : std::acos(cosine);
    // Which way a track runs has no meaning here, so angles above a right angle are folded back:
    // 120 degrees counts as 60.
    if (angle > 1.57079632675)
      angle = 3.1415926535 - angle;
    sum += angle * angle;
    ++count;
  }
  if (count == 0)
    return false;
  *out = std::sqrt(sum / double(count));
  return true;
}

// Principal direction of the segments that cross the disk, one segment per shown track. An
// eigenvector's sign is arbitrary, so the result gives an axis and not which way along it.
bool TrackGroupData::GetMeanVectorAtROIDisk(const ROIData* disk, double* out) const
{
  if (!disk)
    return false;
  const Disk d = DiskOf(disk);
  SegmentScatter scatter;
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
  {
    double p[3];
    int k;
    const Track& t = m_pTracks[i];
    if (m_fWeights[i] > 0 && CrossDiskPlane(t, disk, p, &k) && Distance2(p, d.centre) <= d.radius * d.radius)
      scatter.AddPolyline(t.fPoints + 3 * k, 2);
  }
  if (scatter.segments == 0)
    return false;
  ScatterEigenvector(scatter, 0, out);
  return true;
}

// Like GetMeanVectorAtROIDisk, but a track takes part when its nearest point lies within the
// radius of the centre, whether it crosses the plane or not. which picks the rank of the axis, 0
// the strongest, and is clamped to 0 to 2.
bool TrackGroupData::GetMeanVectorAtROI(const ROIData* roi, int which, double* out) const
{
  if (!roi)
    return false;
  const Disk d = DiskOf(roi);
  const float centre[3] = {float(d.centre[0]), float(d.centre[1]), float(d.centre[2])};
  SegmentScatter scatter;
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
  {
    const Track& t = m_pTracks[i];
    if (!(m_fWeights[i] > 0) || t.nNumberOfPoints < 2 || !t.fPoints)
      continue;
    int nearest = -1;
    float point[3];
    const double distance = t.DistanceToTrack(centre, &nearest, point);
    if (nearest < 0 || distance > d.radius)
      continue;
    // The segment that starts at the nearest point; at the last point, the one that ends there.
    const int start = nearest + 1 < t.nNumberOfPoints ? nearest : nearest - 1;
    scatter.AddPolyline(t.fPoints + 3 * start, 2);
  }
  // Two segments or fewer give no answer, and out stays unchanged.
  if (scatter.segments < 3)
    return false;
  ScatterEigenvector(scatter, std::min(std::max(which, 0), 2), out);
  return true;
}

// ---------------------------------------------------------------- Convolution map

void TrackGroupData::UpdateConvMap(const ROIData* disk, double frequency)
{
  // Gives each voxel the sum of the responses of the shown tracks through it, where a response is
  // a wave-shaped kernel around the disk summed along the track and divided by its length. Without
  // a disk or voxels an earlier map is kept.
  if (!disk)
    return;
  const int dx = m_nDim[0], dy = m_nDim[1], dz = m_nDim[2];
  const int64_t voxels = int64_t(std::max(dx, 0)) * std::max(dy, 0) * std::max(dz, 0);
  if (voxels == 0)
    return;
  const float* vs = m_fVoxelSize;
  int c[3];
  for (int k = 0; k < 3; ++k)
    c[k] = disk->m_nCenter[k] + disk->m_nOffset[k];
  double normal[3] = {disk->m_dNormal[0], disk->m_dNormal[1], disk->m_dNormal[2]};
  Normalize3(normal);
  const double R = disk->m_dRadiusInMM, R2 = R * R;

  // The kernel over the voxels within the disk's sphere, shared by all tracks.
  std::vector<float> kernelRe(size_t(voxels), 0.0f), kernelIm(size_t(voxels), 0.0f);
  int lo[3], hi[3];
  const int dims[3] = {dx, dy, dz};
  for (int k = 0; k < 3; ++k)
  {
    // Rounded up, so that the box holds the whole sphere: a radius of 5 mm with 2 mm voxels
    // reaches 3 voxels. The box is cut to the grid; with the centre far outside it is empty and
    // the kernel stays 0.
    const int reach = vs[k] > 0 ? int(std::ceil(R / vs[k])) : 0;
    lo[k] = std::max(c[k] - reach, 0);
    hi[k] = std::min(c[k] + reach, dims[k] - 1);
  }
  for (int z = lo[2]; z <= hi[2]; ++z)
    for (int y = lo[1]; y <= hi[1]; ++y)
      for (int x = lo[0]; x <= hi[0]; ++x)
      {
        const double r[3] = {(x - c[0]) * double(vs[0]), (y - c[1]) * double(vs[1]), (z - c[2]) * double(vs[2])};
        const double e2 = Dot3(r, r);
        if (e2 > R2)
          continue;
        // Signed distance from the disk's plane, measured along the unit normal. The cosine is
        // equal on both sides of the plane and the sine changes sign, which is how the phase tells
        // the sides apart.
        const double p = e2 > 0 ? Dot3(normal, r) : 0;
        // Fades from 1 at the centre to exp(-1), about 0.37, at the radius. A radius of 0 leaves
        // just the centre voxel, with 1.
        const double G = R2 > 0 ? std::exp(-e2 / R2) : 1;
        const size_t at = size_t(x + int64_t(dx) * (y + int64_t(dy) * z));
        kernelRe[at] = float(G * std::cos(p * frequency));
        kernelIm[at] = float(G * std::sin(p * frequency));
      }

  // Until the last loop these two arrays hold the real and imaginary sums, not magnitude and
  // phase.
  m_vecConvMapMagnitude.assign(size_t(voxels), 0.0f);
  m_vecConvMapPhase.assign(size_t(voxels), 0.0f);
  float* magnitude = m_vecConvMapMagnitude.data();
  float* phase = m_vecConvMapPhase.data();
  // Marks voxels that a shown track touches. The sums can't tell, since they may be 0 at a touched
  // voxel.
  std::vector<char> visited(size_t(voxels), 0);
  const auto indexOf = [dx, dy, dz](const short* v) -> int64_t {
    if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[0] >= dx || v[1] >= dy || v[2] >= dz)
      return -1;
    return v[0] + int64_t(dx) * (v[1] + int64_t(dy) * v[2]);
  };
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
  {
    if (!(m_fWeights[i] > 0))
      continue;
    const Track& t = m_pTracks[i];
    double re = 0, im = 0;
    for (int k = 0; k < t.nNumberOfVoxels; ++k)
    {
      const int64_t at = indexOf(t.nVoxelList + 3 * k);
      if (at >= 0)
      {
        re += kernelRe[size_t(at)];
        im += kernelIm[size_t(at)];
      }
    }
    // A track without length has no per-length value.
    if (t.fLength > 0)
    {
      re /= t.fLength;
      im /= t.fLength;
    }
    else
      re = im = 0;
    // A second walk over the voxels, as the track's response is known only after the first has
    // summed all of them. Each voxel of the track gets the same response, also those outside the
    // kernel.
    for (int k = 0; k < t.nNumberOfVoxels; ++k)
    {
      const int64_t at = indexOf(t.nVoxelList + 3 * k);
      if (at < 0)
        continue;
      magnitude[at] += float(re);
      phase[at] += float(im);
      visited[size_t(at)] = 1;
    }
  }
  for (int64_t at = 0; at < voxels; ++at)
  {
    // Both sums are read before either place is overwritten. A real sum of 3 and an imaginary sum
    // of 4 give magnitude 5 and phase atan2(4, 3), about 0.927.
    const float re = magnitude[at], im = phase[at];
    if (visited[size_t(at)])
    {
      phase[at] = std::atan2(im, re);
      magnitude[at] = std::sqrt(re * re + im * im);
    }
    else
    {
      // A voxel without shown tracks gets magnitude 0 and a tiny negative phase, which differs
      // from the exact 0 that a touched voxel may have.
      magnitude[at] = 0;
      phase[at] = -1e-10f;
    }
  }
}

/*
 * Decides which tracks of a group are shown. Run combines a filter's Test with the track's present
 * weight through the filter's operator and hides or shows the track, while TestBlock narrows an
 * array of pass flags for many tracks at once. BeginRun and EndRun let a filter prepare data that
 * its tests reuse, such as the marked voxels of a region or the values of a local property.
 * Setters raise m_bChanged when a verdict may differ. Each filter also holds an identifier,
 * counted in a registry shared by the process. The ROI cutter goes beyond a verdict: its Test also
 * changes the group's cut ranges.
 */
#include "TrackFilter.h"

#include "ROIData.h"
#include "ROIDiskTriplet.h"
#include "Segmentation.h"
#include "SegmentationData.h"
#include "Track.h"
#include "TrackGroupData.h"

#include <QDebug>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <vector>

namespace
{
// Identifiers of the live filters of the process with the number of filters using each. Filters are
// made on the GUI thread and on the connectivity map's worker thread, hence the mutex (a standard one,
// which thread checkers understand).
struct IDRegistry
{
  std::mutex mutex;
  QHash<int, int> uses;
};

IDRegistry& Registry()
{
  // Built on the first call, which C++ guarantees to happen once even when two threads arrive
  // together.
  static IDRegistry registry;
  return registry;
}

// Gives back one use. The entry goes with its last use, so that AssignID sees the number as free
// again; an unknown identifier is ignored.
void ReleaseID(int id)
{
  IDRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.uses.find(id);
  if (it != r.uses.end() && --it.value() <= 0)
    r.uses.erase(it);
}

double Dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The vector scaled to unit length; unchanged when its length is 0.
void Normalize3(double* v)
{
  const double len = std::sqrt(Dot3(v, v));
  if (len != 0)
    for (int k = 0; k < 3; ++k)
      v[k] /= len;
}

// Direction from point a to point b of a polyline, normalised when its length is not 0.
void SegmentDirection(const float* points, int a, int b, double* out)
{
  for (int k = 0; k < 3; ++k)
    out[k] = double(points[3 * b + k]) - points[3 * a + k];
  // Coinciding points leave a zero vector, whose dot product with any normal is 0.
  Normalize3(out);
}
} // namespace

// ---------------------------------------------------------------- TrackFilter

TrackFilter::TrackFilter(double low, double high)
  : m_dLowThreshold(low), m_dHighThreshold(high), m_bChanged(true), m_bEnabled(true), m_bVisible(true),
    m_nOperator(TrackFilterOperatorAnd), m_nID(0)
{
  AssignID();
}

TrackFilter::~TrackFilter() { ReleaseID(m_nID); }

// Draws random numbers until one is free. The lock covers both the search and the insertion, so
// two threads cannot take the same number. The previous identifier is not released here; that is
// left to the caller.
void TrackFilter::AssignID()
{
  IDRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  int id;
  do
    id = std::rand();
  while (r.uses.contains(id));
  r.uses.insert(id, 1);
  m_nID = id;
}

void TrackFilter::RenewID()
{
  // The new identifier is taken while the old one is still registered, so the two always differ.
  // ReleaseID locks the mutex itself and therefore runs after AssignID has let it go.
  const int old = m_nID;
  AssignID();
  ReleaseID(old);
}

// Filters of different groups may share an identifier, which the registry counts; within the
// owner's group a number held by another filter is refused and nothing changes.
bool TrackFilter::SetID(int id)
{
  if (id == m_nID)
    return true;
  if (TrackGroupData* owner = m_pOwner.data())
    for (const TrackFilter* f : owner->m_listFilters)
      if (f != this && f->m_nID == id)
      {
        qDebug() << "TrackFilter::SetID(): identifier" << id << "is already used in group" << owner->GetName();
        return false;
      }
  IDRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // For an identifier not yet registered, operator[] inserts 0 and the increment makes it 1. The
  // look-up of the old one comes afterwards, since an insertion can invalidate iterators.
  ++r.uses[id];
  // The steps of ReleaseID are repeated in place: calling it here would lock the same mutex twice
  // and hang.
  auto it = r.uses.find(m_nID);
  if (it != r.uses.end() && --it.value() <= 0)
    r.uses.erase(it);
  m_nID = id;
  return true;
}

TrackGroupData* TrackFilter::GetOwner() const { return m_pOwner.data(); }

int TrackFilter::GetIDUseCount(int id)
{
  IDRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // value() answers 0 for an unknown identifier without adding an entry for it.
  return r.uses.value(id, 0);
}

// Identifier and owner are left out on purpose of uniqueness: a clone keeps the identifier its
// constructor drew.
void TrackFilter::CopyBaseSettings(const TrackFilter& other)
{
  m_dLowThreshold = other.m_dLowThreshold;
  m_dHighThreshold = other.m_dHighThreshold;
  m_bChanged = other.m_bChanged;
  m_bEnabled = other.m_bEnabled;
  m_bVisible = other.m_bVisible;
  m_nOperator = other.m_nOperator;
}

void TrackFilter::SetThreshold(double low, double high)
{
  // The comparisons are negated so that NaN counts as a change; an infinite threshold set again
  // does so too, because infinity minus infinity is NaN. A shift below 1e-6 is stored without
  // raising the flag.
  if (!(std::fabs(low - m_dLowThreshold) < 1e-6) || !(std::fabs(high - m_dHighThreshold) < 1e-6))
    m_bChanged = true;
  m_dLowThreshold = low;
  m_dHighThreshold = high;
}

void TrackFilter::SetEnabled(bool enabled)
{
  if (enabled != m_bEnabled)
  {
    m_bEnabled = enabled;
    m_bChanged = true;
  }
}

void TrackFilter::SetOperator(int op)
{
  if (op != m_nOperator)
  {
    m_nOperator = op;
    m_bChanged = true;
  }
}

// Returns true when the weight was set. And can only hide a shown track, Or can only show a hidden
// one, and Not hides each track that passes. And and Or look at the weight first, so a track they
// could not alter is not tested.
bool TrackFilter::Run(TrackGroupData* group, Track& track, int64_t index)
{
  // While filters run, weights are exactly 0 or 1; a weight counts as shown when its integer part is not 0.
  const float w = group->m_fWeights[index];
  const bool shown = w >= 1.0f || w <= -1.0f;
  switch (m_nOperator)
  {
  case TrackFilterOperatorAnd:
    if (!shown || Test(group, track, index))
      return false;
    group->HideTrack(index);
    return true;
  case TrackFilterOperatorOr:
    if (shown || !Test(group, track, index))
      return false;
    group->ShowTrack(index);
    return true;
  case TrackFilterOperatorNot:
    if (!Test(group, track, index))
      return false;
    group->HideTrack(index);
    return true;
  default:
    // With an unknown operator the verdict is dropped, and only side effects of Test remain, such
    // as the cut ranges a cutter stores.
    Test(group, track, index);
    return false;
  }
}

// The general form for filters without a faster one: flags already 0 stay 0 and their tracks are
// not tested. The operator plays no part here.
void TrackFilter::TestBlock(TrackGroupData* group, const TrackBlock& block, uint8_t* pass)
{
  for (int j = 0; j < block.count; ++j)
    if (pass[j])
      pass[j] = uint8_t(Test(group, block.tracks[j], block.first + j));
}

// Points the block at n records from firstIndex on and copies their voxel bounds into one array
// per axis, which the slab and box tests read in sequence.
void TrackBlock::Start(Track* records, int64_t firstIndex, int n)
{
  tracks = records + firstIndex;
  first = firstIndex;
  count = n;
  // Float values copied for the block before belong to other tracks; a null field marks the slot
  // as empty.
  for (FloatField& f : m_floats)
    f.field = nullptr;
  // The records stream in here. Each is read in one refresh only: they are fetched ahead without a
  // place in the outer caches, which keep what the refresh reuses (masks, bitsets, the block).
  for (int j = 0; j < n; ++j)
  {
    const Track& t = tracks[j];
    if (j + 16 < n)
    {
      // Two 64-byte steps of the record sixteen places ahead are requested, and none beyond the
      // end of the block.
      __builtin_prefetch(&tracks[j + 16], 0, 0);
      __builtin_prefetch(reinterpret_cast<const char*>(&tracks[j + 16]) + 64, 0, 0);
    }
    for (int k = 0; k < 3; ++k)
    {
      m_nMin[k][j] = t.nVoxelMin[k];
      m_nMax[k][j] = t.nVoxelMax[k];
    }
  }
}

// Copies one float field of the block's tracks on first demand and hands out the same copy
// afterwards, so several filters on one field share the work. The pointer holds good until the
// next Start.
const float* TrackBlock::Floats(float Track::*field) const
{
  FloatField* slot = nullptr;
  for (FloatField& f : m_floats)
  {
    if (f.field == field)
      return f.values;
    if (!f.field && !slot)
      slot = &f;
  }
  if (!slot)
    slot = &m_floats[0]; // not reached: a record has four float fields
  slot->field = field;
  for (int j = 0; j < count; ++j)
    slot->values[j] = tracks[j].*field;
  return slot->values;
}

namespace
{
// The verdicts of a test cheap enough to make on every track of the block, combined without a branch
// (verdicts of slabs and thresholds are mixed, and mispredicted branches would cost more than the tests;
// over the block's arrays the loop also vectorises).
template <class Verdict> void AndEach(int count, uint8_t* pass, Verdict verdict)
{
  // The verdict is evaluated even for tracks already ruled out, so it must be free of side
  // effects. Flags have to be 0 or 1, as the results are combined bit by bit.
  for (int j = 0; j < count; ++j)
    pass[j] &= uint8_t(verdict(j));
}

// The floats v with low <= double(v) <= high, as [*lo, *hi] (lo > hi when there are none), so that
// float fields are tested against double thresholds in single precision with the same verdicts.
void FloatRange(double low, double high, float* lo, float* hi)
{
  const float inf = std::numeric_limits<float>::infinity(), largest = std::numeric_limits<float>::max();
  // Nothing compares as within a NaN threshold, so the range is made empty.
  if (std::isnan(low) || std::isnan(high))
  {
    *lo = inf;
    *hi = -inf;
    return;
  }
  // Limits beyond the float range are handled before any conversion. A finite one below it admits
  // all finite floats but not minus infinity; one above it leaves only plus infinity.
  if (low == -double(inf))
    *lo = -inf;
  else if (low <= -double(largest))
    *lo = -largest;
  else if (low > double(largest))
    *lo = inf;
  else
  {
    *lo = float(low);
    // Conversion rounds to the nearest float, which can fall below the limit: 0.7 becomes about
    // 0.69999999, which must fail, so the next float up is taken.
    if (double(*lo) < low)
      *lo = std::nextafter(*lo, inf);
  }
  if (high == double(inf))
    *hi = inf;
  else if (high >= double(largest))
    *hi = largest;
  else if (high < -double(largest))
    *hi = -inf;
  else
  {
    *hi = float(high);
    // The mirror case: 0.1 becomes about 0.1000000015, above the limit, so the next float down is
    // the largest that passes.
    if (double(*hi) > high)
      *hi = std::nextafter(*hi, -inf);
  }
}

// Within [low, high], as TrackFilter::IsWithin, for every value of the block.
void AndWithin(int count, uint8_t* pass, const float* values, double low, double high)
{
  float lo, hi;
  FloatRange(low, high, &lo, &hi);
  // A single & evaluates both sides without a branch. A NaN value fails both comparisons and is
  // ruled out.
  AndEach(count, pass, [=](int j) { return (lo <= values[j]) & (values[j] <= hi); });
}

// A bound for comparisons with voxel bounds as shorts: v <= bound (ShortAtMost) or v >= bound
// (ShortAtLeast) for a short v, clamped to the short range; false when no short satisfies it.
bool ShortAtMost(int64_t bound, short* out)
{
  // A bound of 40000 becomes 32767, which every short satisfies, while -40000 is met by none and
  // returns false with out left unset.
  if (bound < -32768)
    return false;
  *out = short(std::min<int64_t>(bound, 32767));
  return true;
}

bool ShortAtLeast(int64_t bound, short* out)
{
  if (bound > 32767)
    return false;
  *out = short(std::max<int64_t>(bound, -32768));
  return true;
}

// fn(j) for every j < count with flags[j] set, in order. Flags are often sparse: eight at a time are
// passed over when none is set (flags holds count rounded up to eight entries, the extra ones 0).
template <class Fn> void ForEachFlagged(const uint8_t* flags, int count, Fn fn)
{
  for (int j = 0; j < count; j += 8)
  {
    uint64_t eight;
    // Copying into an integer reads eight flags at once without demanding alignment. With a count
    // of 13 the second step reads flags 8 to 15, hence the zero padding.
    std::memcpy(&eight, flags + j, 8);
    if (eight != 0)
      for (int k = j; k < j + 8; ++k)
        if (flags[k])
          fn(k);
  }
}

// A test that follows pointers: only on the tracks to be tested.
template <class Verdict> void TestEach(const TrackBlock& block, uint8_t* pass, Verdict verdict)
{
  for (int j = 0; j < block.count; ++j)
    if (pass[j])
      pass[j] = uint8_t(verdict(block.tracks[j], block.first + j));
}

// Slab test on the voxel bounds (any part; no part is its negation) or on the voxel-list ends.
inline bool SliceVerdict(const Track& t, int p, int64_t s, int64_t e, int mode)
{
  if (mode == TrackTestModeAnyPart || mode == TrackTestModeNoPart)
  {
    // The slab is half open, s included and e not: for slice 10 with thickness 2, s is 10 and e is
    // 12, so bounds 11..20 overlap it and 12..20 do not.
    const bool overlaps = t.nVoxelMin[p] < e && t.nVoxelMax[p] >= s;
    return mode == TrackTestModeAnyPart ? overlaps : !overlaps;
  }
  const int n = t.nNumberOfVoxels;
  // Without a voxel list there are no ends to test, so both end modes fail.
  if (n <= 0 || !t.nVoxelList)
    return false;
  // The list holds three shorts per voxel, so the last voxel starts at 3 * (n - 1).
  const int64_t first = t.nVoxelList[p], last = t.nVoxelList[3 * (n - 1) + p];
  const bool a = s <= first && first < e, b = s <= last && last < e;
  // Any mode other than either end is treated as both ends.
  return mode == TrackTestModeEitherEnd ? (a || b) : (a && b);
}
} // namespace

// ---------------------------------------------------------------- Length, curvature, weighting

TrackFilterByLength::TrackFilterByLength(double low, double high) : TrackFilter(low, high) {}

bool TrackFilterByLength::Test(TrackGroupData*, Track& track, int64_t)
{
  // The choice about long segments matters only for lengths in millimetres; in voxels it is
  // ignored.
  const double v = !m_bInMillimeters       ? track.fLengthInVoxel
                   : m_bWithoutLongSegments ? track.fLengthWithoutLongSegments
                                            : track.fLength;
  return IsWithin(v);
}

// The caller receives a new object, made with an identifier of its own. CopyBaseSettings supplies
// enabled state, operator and changed flag, and the length options are copied one by one.
TrackFilter* TrackFilterByLength::Clone() const
{
  auto* f = new TrackFilterByLength(m_dLowThreshold, m_dHighThreshold);
  f->CopyBaseSettings(*this);
  f->m_bInMillimeters = m_bInMillimeters;
  f->m_bWithoutLongSegments = m_bWithoutLongSegments;
  return f;
}

TrackFilterByCurvature::TrackFilterByCurvature(double low, double high) : TrackFilter(low, high) {}

bool TrackFilterByCurvature::Test(TrackGroupData*, Track& track, int64_t) { return IsWithin(track.fStraightness); }

TrackFilter* TrackFilterByCurvature::Clone() const
{
  auto* f = new TrackFilterByCurvature(m_dLowThreshold, m_dHighThreshold);
  f->CopyBaseSettings(*this);
  return f;
}

TrackFilterByWeighting::TrackFilterByWeighting(double low, double high) : TrackFilter(low, high) {}

bool TrackFilterByWeighting::Test(TrackGroupData*, Track& track, int64_t) { return IsWithin(track.fStraightness); }

// ---------------------------------------------------------------- Slice

TrackFilterBySlice::TrackFilterBySlice(int plane, int slice, int thickness)
  : TrackFilter(0, 0), m_nPlane(plane), m_nSlice(slice), m_nThickness(thickness)
{
}

bool TrackFilterBySlice::Test(TrackGroupData*, Track& track, int64_t)
{
  // An invalid plane fails every track, in the no-part mode as well.
  if (m_nPlane < 0 || m_nPlane > 2)
    return false;
  // 64-bit, so that stored extremes cannot overflow.
  return SliceVerdict(track, m_nPlane, m_nSlice, int64_t(m_nSlice) + m_nThickness, m_nTestMode);
}

TrackFilter* TrackFilterBySlice::Clone() const
{
  auto* f = new TrackFilterBySlice(m_nPlane, m_nSlice, m_nThickness);
  f->CopyBaseSettings(*this);
  f->m_nTestMode = m_nTestMode;
  return f;
}

void TrackFilterBySlice::SetPlane(int plane)
{
  if (plane != m_nPlane)
  {
    m_nPlane = plane;
    m_bChanged = true;
  }
}

void TrackFilterBySlice::SetSlice(int slice)
{
  if (slice != m_nSlice)
  {
    m_nSlice = slice;
    m_bChanged = true;
  }
}

void TrackFilterBySlice::SetThickness(int thickness)
{
  if (thickness != m_nThickness)
  {
    m_nThickness = thickness;
    m_bChanged = true;
  }
}

void TrackFilterBySlice::SetTestMode(int mode)
{
  if (mode != m_nTestMode)
  {
    m_nTestMode = mode;
    m_bChanged = true;
  }
}

// ---------------------------------------------------------------- Marked voxels of an ROI

bool MarkedVoxelBox::Build(const ROIData* roi)
{
  // Starts from the cleared state, so an early return leaves the box invalid and the ROI filter
  // falls back to the region's own test. That happens for kinds without a mask, such as spheres
  // and disks.
  Clear();
  if (!roi ||
      (roi->m_nType != ROITypeFromImage && roi->m_nType != ROITypeHandDraw && roi->m_nType != ROITypeFromSegmentation))
    return false;
  const float* mask = roi->GetMaskData();
  const int dx = roi->m_nDim[0], dy = roi->m_nDim[1], dz = roi->m_nDim[2];
  if (!mask || dx <= 0 || dy <= 0 || dz <= 0)
    return false;
  // The box first: most rows hold nothing, so a branch-free test per row, the ends only where needed.
  int lo[3] = {dx, dy, dz}, hi[3] = {-1, -1, -1};
  for (int z = 0; z < dz; ++z)
    for (int y = 0; y < dy; ++y)
    {
      const float* row = mask + int64_t(dx) * (y + int64_t(dy) * z);
      // Gathers the whole row without a branch; the ends are searched only in rows that hold a
      // marked voxel.
      int marked = 0;
      for (int x = 0; x < dx; ++x)
        marked |= row[x] > 0;
      if (!marked)
        continue;
      int first = 0, last = dx - 1;
      // Neither search needs a bound, because the row is known to hold a marked voxel. They rely
      // on the same > 0 test as the gathering loop; a different one could run past the row.
      while (!(row[first] > 0))
        ++first;
      while (!(row[last] > 0))
        --last;
      lo[0] = std::min(lo[0], first);
      hi[0] = std::max(hi[0], last);
      lo[1] = std::min(lo[1], y);
      hi[1] = std::max(hi[1], y);
      lo[2] = std::min(lo[2], z);
      hi[2] = std::max(hi[2], z);
    }
  for (int k = 0; k < 3; ++k)
  {
    // The offset moves the box from the mask's own coordinates to those of the voxel lists. When
    // nothing is marked, hi stays below lo and the size is 0.
    m_nMin[k] = lo[k] + roi->m_nOffset[k];
    m_nMax[k] = hi[k] + roi->m_nOffset[k];
    m_nSize[k] = hi[k] >= lo[k] ? uint32_t(hi[k] - lo[k] + 1) : 0;
  }
  // An empty mask still gives a valid box: that nothing is marked is an answer, unlike a region
  // that has no mask.
  m_bValid = true;
  const uint64_t bits = uint64_t(m_nSize[0]) * m_nSize[1] * m_nSize[2];
  if (bits == 0)
    return true;
  // Rounded up to whole 64-bit words: 80 voxels need (80 + 63) / 64 = 2 of them.
  m_vecBits.assign(size_t((bits + 63) / 64), 0);
  for (uint32_t z = 0; z < m_nSize[2]; ++z)
    for (uint32_t y = 0; y < m_nSize[1]; ++y)
    {
      const float* row = mask + lo[0] + int64_t(dx) * (lo[1] + y + int64_t(dy) * (lo[2] + z));
      // Bits are numbered within the box, x fastest. Bit 70 sits in word 70 >> 6 = 1 at position
      // 70 & 63 = 6.
      const uint64_t base = uint64_t(m_nSize[0]) * (y + uint64_t(m_nSize[1]) * z);
      for (uint32_t x = 0; x < m_nSize[0]; ++x)
        if (row[x] > 0)
          m_vecBits[size_t((base + x) >> 6)] |= uint64_t(1) << ((base + x) & 63);
    }
  return true;
}

void MarkedVoxelBox::Clear()
{
  m_bValid = false;
  for (int k = 0; k < 3; ++k)
  {
    m_nMin[k] = 0;
    m_nMax[k] = -1;
    m_nSize[k] = 0;
  }
  // Swapping with an empty vector releases the memory, which clear() would keep reserved.
  std::vector<uint64_t>().swap(m_vecBits);
}

// The track's bounds are compared with the box first, which spares most of the walk for distant
// tracks; the walk stops at the first marked voxel.
bool MarkedVoxelBox::IsMetBy(const Track& track) const
{
  if (!Overlaps(track.nVoxelMin, track.nVoxelMax))
    return false;
  const short* v = track.nVoxelList;
  for (int i = 0; i < track.nNumberOfVoxels; ++i, v += 3)
    if (IsMarked(v[0], v[1], v[2]))
      return true;
  return false;
}

// ---------------------------------------------------------------- ROI

TrackFilterByROI::TrackFilterByROI(ROIData* roi) : TrackFilter(0, 0), m_pROI(roi) {}

bool TrackFilterByROI::Test(TrackGroupData*, Track& track, int64_t)
{
  const ROIData* roi = m_pROI.data();
  // A region that no longer exists fails each track, in the no-part mode too.
  if (!roi)
    return false;
  // The ROI's own walk for voxel kinds (any part, no part) decides on the first voxel-list entry on a
  // marked voxel; the marked voxels of this refresh answer the same.
  if (m_marked.IsValid() && (m_nTestMode == TrackTestModeAnyPart || m_nTestMode == TrackTestModeNoPart))
    return m_marked.IsMetBy(track) == (m_nTestMode == TrackTestModeAnyPart);
  return roi->IsIntersected(track, m_nTestMode);
}

void TrackFilterByROI::BeginRun(TrackGroupData*)
{
  // Marked voxels are gathered anew at the start of a run, so changes to the mask since the last
  // run take effect.
  m_marked.Build(m_pROI.data());
}

TrackFilter* TrackFilterByROI::Clone() const
{
  auto* f = new TrackFilterByROI(m_pROI.data());
  f->CopyBaseSettings(*this);
  f->m_nTestMode = m_nTestMode;
  return f;
}

ROIData* TrackFilterByROI::GetROI() const { return m_pROI.data(); }

void TrackFilterByROI::SetTestMode(int mode)
{
  if (mode != m_nTestMode)
  {
    m_nTestMode = mode;
    m_bChanged = true;
  }
}

void TrackFilterByROI::SetROI(ROIData* roi)
{
  m_pROI = roi;
  m_bChanged = true;
}

// ---------------------------------------------------------------- Segmentation

TrackFilterBySegmentation::TrackFilterBySegmentation(SegmentationData* segmentation, int label)
  : TrackFilter(0, 0), m_pSegmentation(segmentation)
{
  StoreLabel(label);
}

// A negative label asks for the active label of the segmentation, or 0 when it is not of the
// displayed kind. It is looked up once, so a later change of the active label is not followed.
void TrackFilterBySegmentation::StoreLabel(int label)
{
  if (label < 0)
  {
    const auto* displayed = qobject_cast<const Segmentation*>(m_pSegmentation.data());
    label = displayed ? displayed->GetActiveLabelId() : 0;
  }
  m_nLabel = label;
}

bool TrackFilterBySegmentation::Test(TrackGroupData*, Track& track, int64_t)
{
  const SegmentationData* segmentation = m_pSegmentation.data();
  return segmentation && segmentation->IsIntersected(track, m_nLabel);
}

void TrackFilterBySegmentation::SetSegmentation(SegmentationData* segmentation, int label)
{
  // The pointer has to be set before StoreLabel, which reads the active label from it.
  m_pSegmentation = segmentation;
  StoreLabel(label);
  m_bChanged = true;
}

void TrackFilterBySegmentation::SetActiveLabel(int label)
{
  StoreLabel(label);
  m_bChanged = true;
}

// ---------------------------------------------------------------- Skip

TrackFilterBySkip::TrackFilterBySkip(double percent) : TrackFilter(0, 0)
{
  // The pattern is given defined values first, because SetSkip can return before it writes any.
  for (short& entry : m_nSkipPattern)
    entry = 0;
  SetSkip(percent);
}

bool TrackFilterBySkip::Test(TrackGroupData*, Track&, int64_t index)
{
  // One pattern of 100 entries repeats over the whole group. C++ keeps the sign in a remainder, so
  // index -1 gives -1, which is moved to entry 99.
  const int64_t k = index % 100;
  return m_nSkipPattern[k < 0 ? k + 100 : k] != 0;
}

TrackFilter* TrackFilterBySkip::Clone() const
{
  // The pattern need not be copied, as it follows from the percentage alone.
  auto* f = new TrackFilterBySkip(m_dSkip);
  f->CopyBaseSettings(*this);
  f->m_dWeightingFactor = m_dWeightingFactor;
  return f;
}

// Spreads the kept tracks evenly over the pattern. At 50 percent, index 1 is left out since 50 <
// 100 / 1, index 2 is kept since 50 >= 100 / 2, index 3 is left out since 50 < 200 / 3, and so on:
// the even indices stay.
void TrackFilterBySkip::SetSkip(double percent)
{
  // NaN is caught first, because it would slip past both limits and the comparison with the
  // present value.
  if (std::isnan(percent))
  {
    // Not a number hides every track.
    m_dSkip = percent;
    for (short& entry : m_nSkipPattern)
      entry = 0;
    m_bChanged = true;
    return;
  }
  if (percent < 0)
    percent = 0;
  else if (percent > 100)
    percent = 100;
  if (std::fabs(percent - m_dSkip) < 1e-6)
    return;
  m_dSkip = percent;
  for (short& entry : m_nSkipPattern)
    entry = 0;
  m_bChanged = true;
  // At 100 the pattern stays all 0; the return is needed because index 0 is kept for any smaller
  // percentage.
  if (m_dSkip >= 100)
    return;
  // Keep index i when the kept share so far would otherwise fall below 100 - percent.
  m_nSkipPattern[0] = 1;
  // Index 0 already counts as kept, so 99.9 percent still leaves one track in a hundred.
  int kept = 1;
  for (int i = 1; i < 100; ++i)
    if (100 - m_dSkip >= kept * 100.0 / i)
    {
      m_nSkipPattern[i] = 1;
      ++kept;
    }
}

bool TrackFilterBySkip::PassesEveryTrack() const
{
  return std::all_of(std::begin(m_nSkipPattern), std::end(m_nSkipPattern), [](short entry) { return entry != 0; });
}

void TrackFilterBySkip::SetWeightingFactor(double factor)
{
  // The changed flag is not raised, since Test does not read the factor.
  if (std::isnan(factor) || !(std::fabs(factor - m_dWeightingFactor) < 1e-6))
    m_dWeightingFactor = factor;
}

// ---------------------------------------------------------------- Property, local property, file ID

TrackFilterByProperty::TrackFilterByProperty(double low, double high, int propertyIndex)
  : TrackFilter(low, high), m_nPropertyIndex(propertyIndex)
{
}

bool TrackFilterByProperty::Test(TrackGroupData* group, Track& track, int64_t)
{
  // The group's property count bounds the index; a track without properties fails whatever the
  // thresholds are.
  if (!track.fProperties || m_nPropertyIndex < 0 || m_nPropertyIndex >= group->GetNumberOfProperties())
    return false;
  return IsWithin(track.fProperties[m_nPropertyIndex]);
}

TrackFilter* TrackFilterByProperty::Clone() const
{
  auto* f = new TrackFilterByProperty(m_dLowThreshold, m_dHighThreshold, m_nPropertyIndex);
  f->CopyBaseSettings(*this);
  return f;
}

TrackFilterByLocalProperty::TrackFilterByLocalProperty(const QString& name, double low, double high)
  : TrackFilter(low, high), m_strPropertyName(name)
{
}

// Looks the array up by name once for the run; EndRun drops the pointer, so it is not kept while
// the group may replace its arrays.
void TrackFilterByLocalProperty::BeginRun(TrackGroupData* group) { m_pValues = group->GetLocalProperty(m_strPropertyName); }

void TrackFilterByLocalProperty::EndRun() { m_pValues = nullptr; }

bool TrackFilterByLocalProperty::Test(TrackGroupData* group, Track&, int64_t index)
{
  // Outside a run there is no stored pointer, and the name is looked up for each call.
  const float* values = m_pValues ? m_pValues : group->GetLocalProperty(m_strPropertyName);
  if (!values || index < 0 || index >= group->m_nNumberOfTracks)
    return false;
  return IsWithin(values[index]);
}

TrackFilterByFileID::TrackFilterByFileID(const QList<int>& fileIDs) : TrackFilter(0, 0), m_listFileIDs(fileIDs) {}

bool TrackFilterByFileID::Test(TrackGroupData*, Track& track, int64_t)
{
  // A handful of files at most: a scan beats any index.
  return m_listFileIDs.contains(int(track.nFileIndex));
}

// ---------------------------------------------------------------- Track group

TrackFilterByTrackGroup::TrackFilterByTrackGroup(TrackGroupData* other)
  : TrackFilter(0.5, std::numeric_limits<double>::infinity()), m_pTrackGroup(other)
{
  // The region covers the grid of the other group and will hold its track density. The initial
  // lower threshold of 0.5 lets a voxel count as soon as one track enters it.
  if (other)
    m_pInternalROI = std::make_unique<ROIData>(other->m_nDim, other->m_fVoxelSize);
  m_pInternalROIFilter = std::make_unique<TrackFilterByROI>(m_pInternalROI.get());
  UpdateInternalROI();
  if (m_pInternalROI)
    SetThreshold(m_pInternalROI->m_dImageThreshold);
}

// The internal filter goes before the region it reads (declaration order).
TrackFilterByTrackGroup::~TrackFilterByTrackGroup() = default;

void TrackFilterByTrackGroup::SetThreshold(double low, double high)
{
  // The region gets the thresholds too, since the internal filter tests tracks against the region
  // and not against this filter's own values.
  if (m_pInternalROI)
    m_pInternalROI->SetThreshold(low, high);
  TrackFilter::SetThreshold(low, high);
}

// Counts, voxel by voxel, the tracks the other group shows, reduced to their voxel cut ranges, and
// loads the result into the internal region. The indices of those tracks are kept for the
// real-value test. Call it again when the group or the end-point setting changes, as the density
// is a snapshot.
void TrackFilterByTrackGroup::UpdateInternalROI()
{
  const TrackGroupData* g = m_pTrackGroup.data();
  if (!g || !m_pInternalROI)
    return;
  const int64_t dx = m_pInternalROI->m_nDim[0], dy = m_pInternalROI->m_nDim[1], dz = m_pInternalROI->m_nDim[2];
  std::vector<float> density(size_t(dx * dy * dz), 0.0f);
  m_listTrackIndices.clear();
  for (int64_t i = 0; i < g->m_nNumberOfTracks; ++i)
  {
    if (!(g->m_fWeights[i] > 0))
      continue;
    const Track& t = g->m_pTracks[i];
    int first = 0, last = t.nNumberOfVoxels - 1;
    int range[2];
    if (g->GetVoxelCutRange(int(i), range))
    {
      first = range[0];
      last = range[1];
    }
    if (first < 0)
      first = 0;
    if (last > t.nNumberOfVoxels - 1)
      last = t.nNumberOfVoxels - 1;
    // For end points only, one step leads from the first entry to the last: a range of 3..9 has
    // step 6 and visits 3 and 9. A single entry has step 0, which would never advance, hence the
    // replacement by 1 and the break.
    const int step = m_bEndPointsOnly ? last - first : 1;
    for (int k = first; k <= last; k += (step > 0 ? step : 1))
    {
      const short* v = t.nVoxelList + 3 * k;
      // List entries outside the region's grid are passed over, as they would index past the
      // density array.
      if (v[0] >= 0 && v[1] >= 0 && v[2] >= 0 && v[0] < dx && v[1] < dy && v[2] < dz)
        density[size_t(v[0] + dx * (v[1] + dy * v[2]))] += 1;
      if (step <= 0)
        break; // a range of one entry is visited once
    }
    m_listTrackIndices.append(int(i));
  }
  m_pInternalROI->Load(density.data(), float(m_dLowThreshold), 1e10f);
  // The thresholds are read back so that this filter reports what the region really uses after
  // loading.
  m_dLowThreshold = m_pInternalROI->m_dImageThreshold[0];
  m_dHighThreshold = m_pInternalROI->m_dImageThreshold[1];
  m_pInternalROIFilter->m_bChanged = true;
  m_bChanged = true;
}

void TrackFilterByTrackGroup::BeginRun(TrackGroupData* group)
{
  // This filter's own run has to start the internal one, which gathers the region's marked voxels
  // there.
  if (m_pInternalROIFilter)
    m_pInternalROIFilter->BeginRun(group);
}

void TrackFilterByTrackGroup::EndRun()
{
  if (m_pInternalROIFilter)
    m_pInternalROIFilter->EndRun();
}

TrackGroupData* TrackFilterByTrackGroup::GetTrackGroup() const { return m_pTrackGroup.data(); }

void TrackFilterByTrackGroup::SetEndPointsOnly(bool endPointsOnly)
{
  m_bEndPointsOnly = endPointsOnly;
  // Which voxels are counted depends on the setting, so the density is built again.
  UpdateInternalROI();
  m_bChanged = true;
}

void TrackFilterByTrackGroup::SetRealValueTest(bool realValue)
{
  m_bRealValueTest = realValue;
  m_bChanged = true;
}

void TrackFilterByTrackGroup::GetRange(double* out) const
{
  // The detour through float rounds the limits to single precision; without a region both are 0.
  out[0] = m_pInternalROI ? double(float(m_pInternalROI->m_dMinValue)) : 0;
  out[1] = m_pInternalROI ? double(float(m_pInternalROI->m_dMaxValue)) : 0;
}

// Normally asks whether the track meets the density region. The real-value test instead compares
// it with the listed tracks one by one until one comes near enough, which costs far more on large
// groups.
bool TrackFilterByTrackGroup::Test(TrackGroupData* group, Track& track, int64_t index)
{
  const TrackGroupData* g = m_pTrackGroup.data();
  if (!g)
    return false;
  if (!m_bRealValueTest)
    return m_pInternalROIFilter->Test(group, track, index);
  // A tenth of the voxel size along x: 0.2 for voxels of 2.
  const double tolerance = 0.1 * g->m_fVoxelSize[0];
  // The indices date from the last update, so the present track count and weight are checked again
  // before a record is used.
  for (int k : m_listTrackIndices)
    if (k < g->m_nNumberOfTracks && g->m_fWeights[k] > 0 && g->m_pTracks[k].IntersectWithTrack(track, tolerance))
      return true;
  return false;
}

// ---------------------------------------------------------------- ROI cutter

TrackFilterByROICutter::TrackFilterByROICutter(ROIData* roi) : TrackFilter(0, 0), m_pROI(roi) {}

ROIData* TrackFilterByROICutter::GetROI() const { return m_pROI.data(); }

void TrackFilterByROICutter::SetCutDirection(int direction)
{
  if (direction != m_nCutDirection)
  {
    m_nCutDirection = direction;
    m_bChanged = true;
  }
}

// Shortens the track's cut range at the region and returns false only when fewer than two points
// would remain. A track that misses the region passes with its range untouched, as does any track
// when the region is gone or is neither disk nor sphere.
bool TrackFilterByROICutter::Test(TrackGroupData* group, Track& track, int64_t index)
{
  const ROIData* roi = m_pROI.data();
  const int n = track.nNumberOfPoints;
  if (!roi || n <= 0)
    return true;
  const float* p = track.fPoints;
  int crossing = -1;
  if (roi->m_nType == ROITypeDisk)
  {
    double point[3];
    // A disk in grid mode reports no crossing segment; such a disk cuts nothing.
    if (!roi->IsIntersectedDisk(p, n, point, &crossing, TrackTestModeAnyPart) || crossing < 0 || crossing + 1 >= n)
      return true;
  }
  else if (roi->m_nType == ROITypeSphere)
  {
    if (!roi->IsIntersectedBall(p, n, TrackTestModeAnyPart))
      return true;
  }
  else
    return true;

  // Start from the range an earlier cutter kept.
  const int key = int(index);
  int first = 0, last = n - 1;
  int vfirst = 0, vlast = track.nNumberOfVoxels - 1;
  int range[2];
  if (group->GetCutRange(key, range))
  {
    first = std::max(range[0], 0);
    last = std::min(range[1], n - 1);
    // A point range without a voxel range starts from voxel entry 0 for both ends.
    vfirst = vlast = 0;
    if (group->GetVoxelCutRange(key, range))
    {
      vfirst = range[0];
      vlast = range[1];
    }
  }

  if (roi->m_nType == ROITypeDisk)
  {
    const int e = crossing, d = crossing + 1;
    double v[3];
    SegmentDirection(p, e, d, v);
    // The sign takes account of the way the track runs through the disk, so the same side of the
    // plane is kept whichever end the track is stored from.
    const int s = Dot3(v, roi->m_dNormal) > 0 ? m_nCutDirection : -m_nCutDirection;
    // The crossing segment stays whole. With points 0..99 and a crossing at 40, a positive s keeps
    // 0..41 and a negative one 40..99. A crossing outside the present range changes nothing.
    if (s > 0 && first <= d && d <= last)
      last = d;
    else if (s <= 0 && first <= e && e <= last)
      first = e;
  }
  else if (first <= last)
  {
    float c[3];
    // Adding 0.5 takes the middle of the centre voxel: offset 10, centre 4 and voxel size 2 give
    // 14.5 * 2 = 29.
    for (int k = 0; k < 3; ++k)
      c[k] = float((roi->m_nOffset[k] + roi->m_nCenter[k] + 0.5) * roi->m_fVoxelSize[k]);
    const double r2 = roi->m_dRadiusInMM * roi->m_dRadiusInMM;
    const auto outside = [p, c, r2](int i) {
      const float dx = p[3 * i] - c[0], dy = p[3 * i + 1] - c[1], dz = p[3 * i + 2] - c[2];
      return double(dx * dx + dy * dy + dz * dz) > r2;
    };
    // Each end moves inward while the next point is outside as well, so one outside point remains
    // on either side. With points 0..9 and 4..6 inside, 3..7 is kept. If all are outside, both
    // ends meet and the track fails.
    if (outside(first))
      while (first + 1 <= last && outside(first + 1))
        ++first;
    if (outside(last))
      while (last - 1 >= first && outside(last - 1))
        --last;
  }

  if (last > first)
  {
    short vf[3], vl[3];
    for (int k = 0; k < 3; ++k)
    {
      vf[k] = short(p[3 * first + k] / group->m_fVoxelSize[k]);
      vl[k] = short(p[3 * last + k] / group->m_fVoxelSize[k]);
    }
    // Finds the list entries of the two end voxels. The loop runs to the end, so the last matching
    // entry counts; without a match the earlier value stays.
    for (int i = 0; i < track.nNumberOfVoxels; ++i)
    {
      const short* v = track.nVoxelList + 3 * i;
      if (v[0] == vf[0] && v[1] == vf[1] && v[2] == vf[2])
        vfirst = i;
      if (v[0] == vl[0] && v[1] == vl[1] && v[2] == vl[2])
        vlast = i;
    }
    group->SetCutRange(key, {first, last}, {vfirst, vlast});
    return true;
  }
  // A track that fails must not keep the range of an earlier cutter.
  group->RemoveCutRange(key);
  return false;
}

// ---------------------------------------------------------------- Disk triplet

TrackFilterByDiskTriplet::TrackFilterByDiskTriplet(ROIDiskTriplet* triplet, int index)
  : TrackFilter(0.5, std::numeric_limits<double>::infinity()), m_nIndex(index), m_pTriplet(triplet)
{
  // A missing triplet leaves the inner filter without a group, a state Test checks before using
  // it.
  m_pTrackGroupFilter =
      std::make_unique<TrackFilterByTrackGroup>(triplet ? triplet->GetTrackGroup(index) : nullptr);
}

TrackFilterByDiskTriplet::~TrackFilterByDiskTriplet() = default;

// Passes tracks that enter the density region of the triplet's track group and, where they do, run
// nearly along the normal of the other disk.
bool TrackFilterByDiskTriplet::Test(TrackGroupData*, Track& track, int64_t)
{
  const ROIDiskTriplet* triplet = m_pTriplet.data();
  if (!triplet || !m_pTrackGroupFilter->GetTrackGroup())
    return false;
  const ROIData* region = m_pTrackGroupFilter->GetInternalROI();
  const ROIData* otherDisk = triplet->GetROI(m_nIndex == 0 ? 1 : 0);
  const int n = track.nNumberOfPoints;
  if (!region || !otherDisk || n < 2)
    return false;
  const int hit = region->GetTrackIntersectPoint(track.fPoints, n);
  if (hit < 0)
    return false;
  double direction[3];
  // The direction is that of the segment leading to the hit. At point 0 there is none before it,
  // so the first segment is used, which is why two points are required.
  SegmentDirection(track.fPoints, hit == 0 ? 0 : hit - 1, hit == 0 ? 1 : hit, direction);
  double normal[3] = {otherDisk->m_dNormal[0], otherDisk->m_dNormal[1], otherDisk->m_dNormal[2]};
  Normalize3(normal);
  // The absolute value makes the track's storage direction irrelevant; 0.9 allows an angle of
  // about 25.8 degrees. A zero-length segment gives 0 and fails.
  return std::fabs(Dot3(direction, normal)) > 0.9;
}

// ---------------------------------------------------------------- Block tests of the common kinds

void TrackFilterByLength::TestBlock(TrackGroupData*, const TrackBlock& block, uint8_t* pass)
{
  // The field must be chosen by the same rule as in Test, or block and single verdicts would
  // differ.
  float Track::*const field = !m_bInMillimeters        ? &Track::fLengthInVoxel
                              : m_bWithoutLongSegments ? &Track::fLengthWithoutLongSegments
                                                       : &Track::fLength;
  AndWithin(block.count, pass, block.Floats(field), m_dLowThreshold, m_dHighThreshold);
}

void TrackFilterByCurvature::TestBlock(TrackGroupData*, const TrackBlock& block, uint8_t* pass)
{
  AndWithin(block.count, pass, block.Floats(&Track::fStraightness), m_dLowThreshold, m_dHighThreshold);
}

void TrackFilterBySlice::TestBlock(TrackGroupData*, const TrackBlock& block, uint8_t* pass)
{
  const int p = m_nPlane, mode = m_nTestMode;
  const int64_t first = m_nSlice, past = int64_t(m_nSlice) + m_nThickness;
  if (p < 0 || p > 2)
  {
    std::fill(pass, pass + block.count, uint8_t(0));
    return;
  }
  // The end modes need the voxel lists, which the block does not copy, so these tracks are tested
  // singly.
  if (mode != TrackTestModeAnyPart && mode != TrackTestModeNoPart)
  {
    TestEach(block, pass, [=](const Track& t, int64_t) { return SliceVerdict(t, p, first, past, mode); });
    return;
  }
  // The slab against the voxel bounds, compared as shorts (the bounds' own type, so that the loop
  // vectorises well): min < past and max >= first.
  short below = 0, from = 0;
  // min < past is the same as min <= past - 1 for whole numbers, the form the helper takes: slice
  // 10 with thickness 2 asks for min <= 11 and max >= 10.
  const bool someBelow = ShortAtMost(past - 1, &below), someFrom = ShortAtLeast(first, &from);
  const short* min = block.VoxelMin(p);
  const short* max = block.VoxelMax(p);
  const uint8_t anyPart = mode == TrackTestModeAnyPart;
  // In the no-part mode the flags stay as they are, because a track that overlaps nothing passes.
  if (!someBelow || !someFrom)
  {
    // No track overlaps the slab.
    if (anyPart)
      std::fill(pass, pass + block.count, uint8_t(0));
    return;
  }
  // Comparing the overlap with anyPart, 0 or 1, turns the verdict round for the no-part mode
  // without a branch.
  AndEach(block.count, pass, [=](int j) { return uint8_t((min[j] <= below) & (max[j] >= from)) == anyPart; });
}

void TrackFilterByROI::TestBlock(TrackGroupData*, const TrackBlock& block, uint8_t* pass)
{
  const ROIData* roi = m_pROI.data();
  if (!roi)
  {
    std::fill(pass, pass + block.count, uint8_t(0));
    return;
  }
  const int mode = m_nTestMode;
  // Without marked voxels, or for the end modes, the region's own test decides, as in Test.
  if (!m_marked.IsValid() || (mode != TrackTestModeAnyPart && mode != TrackTestModeNoPart))
  {
    TestEach(block, pass, [roi, mode](const Track& t, int64_t) { return roi->IsIntersected(t, mode); });
    return;
  }
  // The voxel bounds against the box of marked voxels answer most tracks; those that overlap it are
  // walked, their lists fetched together first, so that the misses overlap.
  const int count = block.count;
  // Eight extra zero entries let ForEachFlagged read in whole groups of eight up to the end of a
  // full block.
  uint8_t overlaps[TrackBlock::kSize + 8] = {};
  short lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0}; // compared as shorts, the bounds' own type
  bool someOverlap = true;
  for (int k = 0; k < 3; ++k)
    someOverlap = someOverlap && ShortAtLeast(m_marked.GetMin()[k], &lo[k]) &&
                  ShortAtMost(m_marked.GetMax()[k], &hi[k]);
  if (someOverlap)
  {
    const short lx = lo[0], ly = lo[1], lz = lo[2], hx = hi[0], hy = hi[1], hz = hi[2];
    const short *minX = block.VoxelMin(0), *minY = block.VoxelMin(1), *minZ = block.VoxelMin(2);
    const short *maxX = block.VoxelMax(0), *maxY = block.VoxelMax(1), *maxZ = block.VoxelMax(2);
    for (int j = 0; j < count; ++j)
      overlaps[j] = uint8_t((minX[j] <= hx) & (maxX[j] >= lx) & (minY[j] <= hy) & (maxY[j] >= ly) &
                            (minZ[j] <= hz) & (maxZ[j] >= lz));
  }
  const uint8_t anyPart = mode == TrackTestModeAnyPart;
  uint8_t walk = 0;
  for (int j = 0; j < count; ++j)
  {
    const uint8_t tested = pass[j];
    overlaps[j] &= tested;
    walk |= overlaps[j];
    // Settles tracks that miss the box: they fail for any part and keep their flag for no part.
    // Those that overlap keep it for now, and the walk below decides. The bit arithmetic relies on
    // flags of 0 or 1.
    pass[j] = tested & (overlaps[j] | uint8_t(!anyPart));
  }
  if (!walk)
    return;
  ForEachFlagged(overlaps, count, [&](int j) { __builtin_prefetch(block.tracks[j].nVoxelList); });
  // Only tracks that were still in the running are flagged, so writing the verdict cannot bring
  // back one ruled out earlier.
  ForEachFlagged(overlaps, count,
                 [&](int j) { pass[j] = uint8_t(m_marked.IsMetBy(block.tracks[j]) == bool(anyPart)); });
}

void TrackFilterBySkip::TestBlock(TrackGroupData*, const TrackBlock& block, uint8_t* pass)
{
  if (PassesEveryTrack())
    return;
  // One remainder for the block, then a counter that wraps from 99 to 0: a block starting at 250
  // begins with entry 50. The first index must not be negative, as no sign is corrected here.
  int k = int(block.first % 100);
  for (int j = 0; j < block.count; ++j)
  {
    pass[j] &= uint8_t(m_nSkipPattern[k] != 0);
    k = k == 99 ? 0 : k + 1;
  }
}

void TrackFilterByProperty::TestBlock(TrackGroupData* g, const TrackBlock& block, uint8_t* pass)
{
  // Naming the class in the call bypasses virtual dispatch, so the test can be inlined into the
  // loop.
  TestEach(block, pass, [this, g](Track& t, int64_t i) { return TrackFilterByProperty::Test(g, t, i); });
}

void TrackFilterByFileID::TestBlock(TrackGroupData* g, const TrackBlock& block, uint8_t* pass)
{
  TestEach(block, pass, [this, g](Track& t, int64_t i) { return TrackFilterByFileID::Test(g, t, i); });
}

/*
 * Measures tracks as polylines and answers geometric questions about them: lengths, straightness,
 * voxels passed through, sampled scalars, shared voxels, distances, and crossings with planes and
 * disks. Update makes one pass over the points, leaves voxel indices and segment lengths in the
 * thread's scratch memory, and builds the stored voxel list and its bounding box from them.
 * IntersectWithTrack, HasVoxel, GetVoxelListIndex and the NumberOfVoxelsInCommon that takes no
 * grid read that stored list, so Update has to run again after the points or the grid change. A
 * record owns its malloc'd buffers until Delete frees them; Reset merely forgets them.
 */
#include "Track.h"

#include "TrackMath.h"

#include <QDebug>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace
{
// Voxel indices of points far outside the volume saturate here, so differences of two indices still
// fit an int.
const int kIndexLimit = 1000000000;
// Longest voxel list a record may hold: 3 entries per voxel must fit an int.
const int64_t kMaxVoxels = INT_MAX / 3;

// The limits are applied while the value is still a float, because converting an out-of-range
// float to int is undefined. With size 2, coordinate 5 gives index 2, and coordinate -1 gives
// -0.5, which truncates to 0.
inline int VoxelIndex(float coord, float size)
{
  float q = coord / size;
  q = q > -1e9f ? q : -1e9f; // also NaN
  q = q < 1e9f ? q : 1e9f;
  return int(q); // truncates towards zero
}

// With dim 10, index -3 becomes 0 and 12 becomes 9, so points outside the volume count as lying in
// the border voxel. A grid without voxels yields 0.
inline short ClampIndex(int index, int dim)
{
  if (dim <= 0 || index < 0)
    return 0;
  if (index >= dim)
    return short(dim - 1);
  return short(index);
}

// The same with the largest index given (dim - 1, or 0 when dim is not positive).
inline int ClampTo(int index, int highest)
{
  return std::min(std::max(index, 0), highest);
}

inline double SegmentLength(const float* a, const float* b)
{
  const double dx = double(b[0]) - a[0], dy = double(b[1]) - a[1], dz = double(b[2]) - a[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The top bit keeps every key different from 0, which marks an empty slot in the hash table: even
// voxel (0, 0, 0) packs to a nonzero key. Each index has 16 bits of its own, so two keys are equal
// exactly when the voxels are.
inline uint64_t PackVoxel(const short* v)
{
  return (uint64_t(1) << 63) | (uint64_t(uint16_t(v[0])) << 32) | (uint64_t(uint16_t(v[1])) << 16) |
         uint64_t(uint16_t(v[2]));
}

// Builds the voxel list of one polyline by recursive halving of integer voxel indices.
//
// "Is this voxel listed anywhere?" is asked of each segment's start voxel only: within the halving
// the first voxel of every step is the one the step before ended on, so it is always listed, and
// without skipped segments the start voxel of a segment is the end voxel of the one before. Only
// the first segment and the first one after a skipped long segment need a real look-up; recent
// entries are looked at first, short lists are scanned, long lists get a hash index that is built
// lazily and kept up to date (no quadratic cost on long tracks).
class VoxelListBuilder
{
public:
  // idx: voxel index per point, unclamped (3 per point); segments: the n - 1 segment lengths, read
  // only with hideLongSegments.
  bool Build(const int* idx, const double* segments, int n, const short dim[3], float sizeX,
             bool hideLongSegments)
  {
    Start();
    if (n < 2)
      return true;
    // Room for one voxel per point plus a few spare covers densely sampled tracks without another
    // resize; the append lambda grows the store when long segments need more. Reserve resizes the
    // vector, so a raw pointer into it must be fetched again afterwards.
    Reserve(size_t(n) + 8);
    // The common steps work on locals; the rare ones (look-ups, halving) sync them with the members.
    short* store = m_store.data();
    size_t capacity = m_store.size() / 3;
    size_t count = 0;
    auto append = [&](int x, int y, int z)
    {
      if (count == capacity)
      {
        m_nCount = count;
        Reserve(2 * capacity + 8);
        store = m_store.data();
        capacity = m_store.size() / 3;
      }
      short* q = store + 3 * count++;
      q[0] = short(x);
      q[1] = short(y);
      q[2] = short(z);
    };
    // Indices are clamped only here, after the measures have used them unclamped. Since clamped
    // indices are never negative and fit a short, the midpoints taken in Fill round the same way
    // everywhere.
    const int h0 = std::max(dim[0] - 1, 0), h1 = std::max(dim[1] - 1, 0), h2 = std::max(dim[2] - 1, 0);
    int a0 = ClampTo(idx[0], h0), a1 = ClampTo(idx[1], h1), a2 = ClampTo(idx[2], h2);
    bool startKnown = false; // a is the voxel the previous segment ended on
    for (int i = 0; i + 1 < n; ++i)
    {
      const int* next = idx + 3 * (i + 1);
      const int b0 = ClampTo(next[0], h0), b1 = ClampTo(next[1], h1), b2 = ClampTo(next[2], h2);
      // A segment is skipped when it is at least sizeX long; the negated comparison also skips a
      // NaN length. With sizeX 2 and lengths 1, 5, 1, the middle segment adds nothing and the
      // third has to look up its own start voxel, because the second never listed it.
      if (hideLongSegments && !(segments[i] < sizeX))
      {
        startKnown = false;
      }
      else
      {
        if (!startKnown)
        {
          // Contains searches the first m_nCount voxels, so the local count must be stored before
          // the call. Otherwise voxels appended since the last sync would be missed and the start
          // voxel listed twice.
          m_nCount = count;
          const short a[3] = {short(a0), short(a1), short(a2)};
          if (!Contains(a))
            append(a0, a1, a2);
        }
        const int dx = b0 - a0, dy = b1 - a1, dz = b2 - a2;
        if (std::abs(dx) <= 1 && std::abs(dy) <= 1 && std::abs(dz) <= 1)
        {
          // Points staying in one voxel add nothing, but a track that comes back to a voxel lists
          // it again. Voxels 0, 0, 1, 0 along x give the list 0, 1, 0, and the pair counts further
          // down depend on such repeats.
          if (dx != 0 || dy != 0 || dz != 0)
            append(b0, b1, b2);
        }
        else
        {
          m_nCount = count;
          const short a[3] = {short(a0), short(a1), short(a2)}, b[3] = {short(b0), short(b1), short(b2)};
          Fill(a, b);
          // Fill appends through the members and may move the store, so all three locals are read
          // back before the next append.
          count = m_nCount;
          store = m_store.data();
          capacity = m_store.size() / 3;
          if (int64_t(count) > kMaxVoxels)
            return false;
        }
        startKnown = true;
      }
      a0 = b0;
      a1 = b1;
      a2 = b2;
    }
    m_nCount = count;
    return int64_t(count) <= kMaxVoxels;
  }

  int Count() const { return int(m_nCount); }
  const short* Data() const { return m_store.data(); }

private:
  void Start()
  {
    m_nCount = 0;
    // Just the slots the previous list used are cleared, and nothing at all when that list was
    // never indexed. The vectors keep their size, so a thread working through many tracks soon
    // stops allocating.
    if (m_nMask)
    {
      std::fill(m_table.begin(), m_table.begin() + ptrdiff_t(m_nMask + 1), 0);
      m_nMask = 0;
    }
    m_nIndexed = 0;
    m_nUsed = 0;
  }

  void Reserve(size_t voxels)
  {
    if (m_store.size() < 3 * voxels)
      m_store.resize(3 * voxels);
  }

  void Append(const short* v)
  {
    if (3 * (m_nCount + 1) > m_store.size())
      m_store.resize(2 * m_store.size() + 24);
    short* q = m_store.data() + 3 * m_nCount++;
    q[0] = v[0];
    q[1] = v[1];
    q[2] = v[2];
  }

  static bool Equal(const short* a, const short* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

  bool Contains(const short* v)
  {
    const size_t count = m_nCount;
    const short* list = m_store.data();
    // The last 8 entries are compared from the newest backwards, since a start voxel is most
    // likely a recent one. The scan for lists of up to 64 voxels then leaves out those 8, and
    // longer lists go to the hash index.
    const size_t recent = std::min<size_t>(count, 8);
    for (size_t k = 1; k <= recent; ++k)
      if (Equal(list + 3 * (count - k), v))
        return true;
    if (count <= 8)
      return false;
    if (count <= 64)
    {
      for (size_t k = 0; k + 8 < count; ++k)
        if (Equal(list + 3 * k, v))
          return true;
      return false;
    }
    IndexUpTo(count);
    return Lookup(PackVoxel(v));
  }

  // Multiplying spreads the packed indices over the high bits, and the shift brings some of them
  // down to the masked range. The mask works as a modulo only because the number of slots is a
  // power of two.
  static size_t Slot(uint64_t key, size_t mask) { return size_t((key * 0x9E3779B97F4A7C15ull) >> 20) & mask; }

  void Insert(uint64_t key)
  {
    // Linear probing: a taken slot passes the key on to the next one, wrapping at the end.
    // Repeated voxels are stored once, so m_nUsed counts distinct keys and can be lower than
    // m_nIndexed.
    size_t s = Slot(key, m_nMask);
    while (m_table[s] != 0)
    {
      if (m_table[s] == key)
        return;
      s = (s + 1) & m_nMask;
    }
    m_table[s] = key;
    ++m_nUsed;
  }

  bool Lookup(uint64_t key) const
  {
    // The loop ends only at the key or at an empty slot, so it relies on IndexUpTo keeping at
    // least half of the slots empty.
    for (size_t s = Slot(key, m_nMask); m_table[s] != 0; s = (s + 1) & m_nMask)
      if (m_table[s] == key)
        return true;
    return false;
  }

  void IndexUpTo(size_t count)
  {
    // The table is sized by this list alone, so clearing it costs no more than this track used.
    if ((count - m_nIndexed + m_nUsed) * 2 > m_nMask)
    {
      // The table is rebuilt when the new entries could fill more than half of it, and also the
      // first time, when the mask is 0. For 100 voxels the capacity doubles from 256 to 512, the
      // first power of two not below 400. If all 100 are distinct, a look-up at 300 voxels finds
      // 600 above 511 and rebuilds with 2048 slots.
      size_t capacity = 256;
      while (capacity < 4 * count)
        capacity *= 2;
      if (m_table.size() < capacity)
        m_table.resize(capacity);
      std::fill(m_table.begin(), m_table.begin() + ptrdiff_t(capacity), 0);
      m_nMask = capacity - 1;
      m_nUsed = 0;
      m_nIndexed = 0;
    }
    // Indexing resumes where the last look-up stopped, so each voxel is inserted once per table
    // and not once per look-up.
    for (; m_nIndexed < count; ++m_nIndexed)
      Insert(PackVoxel(m_store.data() + 3 * m_nIndexed));
  }

  // From voxel a, which is listed, to voxel b: neighbours end the step (b appended unless it is a),
  // others are halved. b is listed afterwards.
  void Fill(const short* a, const short* b)
  {
    const int dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    if (std::abs(dx) <= 1 && std::abs(dy) <= 1 && std::abs(dz) <= 1)
    {
      if (dx != 0 || dy != 0 || dz != 0)
        Append(b);
      return;
    }
    // A list beyond the limit ends the recursion early, leaving b unlisted. Build compares the
    // count with the same limit after the call and gives up on the list.
    if (int64_t(m_nCount) > kMaxVoxels)
      return;
    // The largest axis difference shrinks with every halving, which guarantees an end. From x = 0
    // to x = 5 the midpoint is 2, then 1 on the left and 3 and 4 on the right, so 1, 2, 3, 4, 5
    // are appended in that order. The left half goes first because the right half assumes that m
    // is already listed.
    const short m[3] = {short((a[0] + b[0]) / 2), short((a[1] + b[1]) / 2), short((a[2] + b[2]) / 2)};
    Fill(a, m);
    Fill(m, b);
  }

  std::vector<short> m_store; // 3 entries per voxel; the first m_nCount voxels are the list
  size_t m_nCount = 0;
  std::vector<uint64_t> m_table;
  size_t m_nMask = 0; // table slots in use - 1; 0 while the list has no index
  size_t m_nIndexed = 0;
  size_t m_nUsed = 0;
};

// Per-thread working memory of the measures, reused from track to track.
struct MeasureScratch
{
  std::vector<int> index;       // voxel index per point and axis, unclamped
  std::vector<double> segments; // segment lengths
  VoxelListBuilder builder;

  // Lengths of a polyline from one pass of divisions and square roots; keeps the voxel index of
  // every point and the segment lengths for the voxel list, and adds the unit segment directions to
  // directions when given.
  struct Lengths
  {
    double length = 0;
    double lengthShort = 0; // segments shorter than twice the largest voxel size
    int64_t steps = 0;      // voxel steps
  };

  template <bool WithDirections>
  Lengths Measure(const float* points, int n, const float* voxelSize, SegmentScatter* directions)
  {
    // Both arrays are sized before the early return, so Build can be called for an empty polyline
    // too. They describe the last polyline measured on this thread, and the next Measure
    // overwrites them.
    index.resize(size_t(3) * size_t(std::max(n, 0)));
    segments.resize(size_t(std::max(n - 1, 0)));
    Lengths out;
    if (n < 1)
      return out;
    int* idx = index.data();
    double* seg = segments.data();
    const float s0 = voxelSize[0], s1 = voxelSize[1], s2 = voxelSize[2];
    // The limit uses the largest voxel edge: with voxels of 1 x 1 x 2.5 mm it is 5 mm, and a
    // segment of exactly 5 mm is left out of lengthShort. The voxel list skips long segments by a
    // different limit, the voxel size along x.
    const double limit = 2.0 * std::max(std::max(s0, s1), s2);
    int i0 = VoxelIndex(points[0], s0), i1 = VoxelIndex(points[1], s1), i2 = VoxelIndex(points[2], s2);
    idx[0] = i0;
    idx[1] = i1;
    idx[2] = i2;
    double length = 0, lengthShort = 0;
    int64_t steps = 0;
    double xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;
    for (int i = 1; i < n; ++i)
    {
      const float* p = points + 3 * i;
      const int j0 = VoxelIndex(p[0], s0), j1 = VoxelIndex(p[1], s1), j2 = VoxelIndex(p[2], s2);
      idx[3 * i] = j0;
      idx[3 * i + 1] = j1;
      idx[3 * i + 2] = j2;
      // A step counts by its largest axis change, so a diagonal move costs as much as a straight
      // one: from voxel (0, 0, 0) to (3, 1, 0) adds 3. The sum is 64 bits wide because one segment
      // alone can add up to 2000000000.
      steps += std::max(std::max(std::abs(j0 - i0), std::abs(j1 - i1)), std::abs(j2 - i2));
      i0 = j0;
      i1 = j1;
      i2 = j2;
      const double dx = double(p[0]) - p[-3], dy = double(p[1]) - p[-2], dz = double(p[2]) - p[-1];
      const double sq = dx * dx + dy * dy + dz * dz;
      const double s = std::sqrt(sq);
      seg[i - 1] = s;
      length += s;
      lengthShort += s < limit ? s : 0.0;
      if (WithDirections)
      {
        // u u^T = d d^T / |d|^2: the division need not wait for the square root.
        const double inv = sq != 0 ? 1 / sq : 1;
        // A zero-length segment gets inv = 1 and so adds plain zeros where 0 / 0 would have spoilt
        // the sums. It is still counted in the n - 1 handed to AddSums.
        const double wx = dx * inv, wy = dy * inv;
        xx += wx * dx;
        xy += wx * dy;
        xz += wx * dz;
        yy += wy * dy;
        yz += wy * dz;
        zz += dz * dz * inv;
      }
    }
    if (WithDirections)
      directions->AddSums(xx, xy, xz, yy, yz, zz, n - 1);
    out.length = length;
    out.lengthShort = lengthShort;
    out.steps = steps;
    return out;
  }

  // Fills index and segments for a polyline.
  void Prepare(const float* points, int n, const float* voxelSize)
  {
    Measure<false>(points, n, voxelSize, nullptr);
  }

  // The built voxel list as a new malloc'd array (null when empty); false when it cannot be built.
  bool BuildList(int n, const short dim[3], const float* voxelSize, bool hide, short*& list, int& count)
  {
    // The old pointer is overwritten, not freed, so the caller must have released it before. A
    // list with no voxels, such as that of a single point, is a success with a null array and
    // count 0.
    list = nullptr;
    count = 0;
    bool built = false;
    try
    {
      // Reads the index and segments that Measure left in this scratch, so it must follow Measure
      // or Prepare for the same polyline with no other measurement in between. An allocation
      // failure in the builder's vectors becomes a plain false here.
      built = builder.Build(index.data(), segments.data(), n, dim, voxelSize[0], hide);
    }
    catch (const std::bad_alloc&)
    {
      built = false;
    }
    if (!built)
    {
      qDebug() << "Track::GetVoxels(): voxel list of" << n << "points cannot be built";
      return false;
    }
    const int c = builder.Count();
    if (c == 0)
      return true;
    list = static_cast<short*>(std::malloc(sizeof(short) * 3 * size_t(c)));
    if (!list)
      return false;
    std::memcpy(list, builder.Data(), sizeof(short) * 3 * size_t(c));
    count = c;
    return true;
  }
};

MeasureScratch& ThreadScratch()
{
  // Each thread has its own scratch, so different tracks can be measured in parallel without a
  // lock. The reference must not be passed to another thread.
  thread_local MeasureScratch scratch;
  return scratch;
}

// Packed, sorted voxel keys of a list, for counting pairs of equal entries.
std::vector<uint64_t> SortedKeys(const short* list, int count)
{
  std::vector<uint64_t> keys(size_t(std::max(count, 0)));
  for (int i = 0; i < count; ++i)
    keys[size_t(i)] = PackVoxel(list + 3 * i);
  // Repeated voxels stay in the result. CountEqualPairs needs the order to walk both lists once,
  // and IntersectWithTrack needs it for its binary search.
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Every pair (i, j) with a[i] == b[j] counts once.
int64_t CountEqualPairs(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b)
{
  int64_t pairs = 0;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size())
  {
    if (a[i] < b[j])
      ++i;
    else if (b[j] < a[i])
      ++j;
    else
    {
      // Both runs of the equal key are consumed together and their lengths multiplied. Keys 5, 5,
      // 7 against 5, 7, 7 give 2 * 1 + 1 * 2 = 4 pairs.
      const uint64_t key = a[i];
      int64_t na = 0, nb = 0;
      while (i < a.size() && a[i] == key)
        ++i, ++na;
      while (j < b.size() && b[j] == key)
        ++j, ++nb;
      pairs += na * nb;
    }
  }
  return pairs;
}

int SaturatedInt(int64_t v)
{
  return int(std::min<int64_t>(std::max<int64_t>(v, INT_MIN), INT_MAX));
}

bool BoxesOverlap(const Track& a, const Track& b)
{
  // Boxes that merely touch in one index overlap, as both bounds are inclusive. The inverted box
  // of an empty list overlaps nothing.
  for (int k = 0; k < 3; ++k)
    if (a.nVoxelMax[k] < b.nVoxelMin[k] || b.nVoxelMax[k] < a.nVoxelMin[k])
      return false;
  return true;
}

double SquaredDistance(const float* a, const float* b)
{
  const double dx = double(a[0]) - b[0], dy = double(a[1]) - b[1], dz = double(a[2]) - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// Closest point to q on the segment s-e: the clamped projection; a degenerate segment counts as its start.
void ClosestOnSegment(const float* s, const float* e, const float* q, double out[3])
{
  double d[3], w[3];
  for (int k = 0; k < 3; ++k)
  {
    d[k] = double(e[k]) - s[k];
    w[k] = double(q[k]) - s[k];
  }
  const double num = w[0] * d[0] + w[1] * d[1] + w[2] * d[2];
  const double len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  double t = 0;
  // When num / len2 would exceed 100000, the segment is tiny compared with the distance to q and
  // counts as degenerate, so t stays 0. Otherwise t is limited to 0..1, which keeps the result
  // between s and e.
  if (len2 > 0 && !(len2 < 1e-5 * num))
    t = std::min(1.0, std::max(0.0, num / len2));
  for (int k = 0; k < 3; ++k)
    out[k] = s[k] + t * d[k];
}
} // namespace

void Track::Reset()
{
  // No field is read and nothing is freed, so this also works on a record in raw memory. On a
  // record that still owns buffers it would leak them; Delete is the call for that.
  nNumberOfPoints = 0;
  fPoints = nullptr;
  fScalars = nullptr;
  fProperties = nullptr;
  fLengthInVoxel = 0;
  fLength = 0;
  fLengthWithoutLongSegments = 0;
  fStraightness = 0;
  nVoxelList = nullptr;
  nNumberOfVoxels = 0;
  for (int k = 0; k < 3; ++k)
  {
    // The box starts inverted, with minimum above maximum, so the first voxel compared replaces
    // both bounds.
    nVoxelMin[k] = SHRT_MAX;
    nVoxelMax[k] = SHRT_MIN;
  }
  nFileIndex = 0;
  nNumberOfScalars = 0;
}

void Track::Delete()
{
  std::free(fPoints);
  std::free(nVoxelList);
  std::free(fProperties);
  // nNumberOfScalars tells how many arrays the holder has, so they are freed before Reset sets it
  // to 0. After Reset all pointers are null, and a second Delete does nothing.
  if (fScalars)
  {
    for (int i = 0; i < nNumberOfScalars; ++i)
      std::free(fScalars[i]);
    std::free(fScalars);
  }
  Reset();
}

bool Track::Update(const short dim[3], const float voxelSize[3], bool hideLongSegments)
{
  return Update(dim, voxelSize, hideLongSegments, nullptr);
}

bool Track::Update(const short dim[3], const float voxelSize[3], bool hideLongSegments,
                   SegmentScatter* directions)
{
  // One pass of divisions and square roots serves every measure.
  const int n = nNumberOfPoints;
  const float* p = fPoints;
  MeasureScratch& scratch = ThreadScratch();
  const MeasureScratch::Lengths lengths = directions ? scratch.Measure<true>(p, n, voxelSize, directions)
                                                     : scratch.Measure<false>(p, n, voxelSize, nullptr);
  fLengthInVoxel = float(SaturatedInt(lengths.steps));
  fLength = float(lengths.length);
  if (fLengthInVoxel < 0 || fLength > 1000000)
    qDebug() << "Track::Update(): length" << fLengthInVoxel << "voxel steps," << fLength << "mm";
  fLengthWithoutLongSegments = float(lengths.lengthShort);
  // End-to-end distance over path length: legs of 3 mm and 4 mm at a right angle give 5 / 7, about
  // 0.71, and a straight track gives 1. The test on n keeps an empty track from reading its
  // points.
  fStraightness = n > 0 ? float(std::sqrt(SquaredDistance(p, p + 3 * (n - 1))) / fLength) : 0.f;

  // The old list goes first because BuildList overwrites the pointer. If the build fails, the
  // record is left with no list, count 0 and an inverted box, while the lengths and straightness
  // are already updated.
  std::free(nVoxelList);
  nVoxelList = nullptr;
  nNumberOfVoxels = 0;
  const bool ok = scratch.BuildList(n, dim, voxelSize, hideLongSegments, nVoxelList, nNumberOfVoxels);

  short lo[3] = {SHRT_MAX, SHRT_MAX, SHRT_MAX}, hi[3] = {SHRT_MIN, SHRT_MIN, SHRT_MIN};
  for (int i = 0; i < nNumberOfVoxels; ++i)
  {
    const short* v = nVoxelList + 3 * i;
    for (int k = 0; k < 3; ++k)
    {
      lo[k] = std::min(lo[k], v[k]);
      hi[k] = std::max(hi[k], v[k]);
    }
  }
  std::memcpy(nVoxelMin, lo, sizeof(lo));
  std::memcpy(nVoxelMax, hi, sizeof(hi));
  return ok;
}

bool Track::AddScalars(const short dim[3], const float voxelSize[3], const float* volume)
{
  const int n = nNumberOfPoints;
  // At least one element is requested, because malloc may return null for zero bytes and that
  // would look like a failure. The values are allocated before the holder grows, so when either
  // step fails the old holder and its count stay valid.
  float* values = static_cast<float*>(std::malloc(sizeof(float) * size_t(std::max(n, 1))));
  float** holder =
      values ? static_cast<float**>(std::realloc(fScalars, sizeof(float*) * size_t(nNumberOfScalars + 1)))
             : nullptr;
  if (!holder)
  {
    std::free(values);
    qDebug() << "Can not allocate for scalars";
    return false;
  }
  fScalars = holder;
  SampleVolume(fPoints, n, dim, voxelSize, volume, values);
  fScalars[nNumberOfScalars++] = values;
  return true;
}

void Track::SampleVolume(const float* points, int n, const short dim[3], const float voxelSize[3],
                         const float* volume, float* out)
{
  const int64_t dx = dim[0], dy = dim[1];
  for (int i = 0; i < n; ++i)
  {
    const float* p = points + 3 * i;
    const int64_t x = ClampIndex(VoxelIndex(p[0], voxelSize[0]), dim[0]);
    const int64_t y = ClampIndex(VoxelIndex(p[1], voxelSize[1]), dim[1]);
    const int64_t z = ClampIndex(VoxelIndex(p[2], voxelSize[2]), dim[2]);
    // x runs fastest, then y, then z. In a 10 x 20 slice, voxel (3, 2, 1) is element (1 * 20 + 2)
    // * 10 + 3 = 223. The value is that of the containing voxel, without interpolation, and the
    // products are 64-bit so that large volumes do not overflow.
    out[i] = volume[(z * dy + y) * dx + x];
  }
}

bool Track::RemoveScalars(int index)
{
  if (index < 0 || index >= nNumberOfScalars || !fScalars)
    return false;
  std::free(fScalars[index]);
  // Later arrays move down one place, so any index kept for them elsewhere must drop by one as
  // well.
  for (int i = index; i + 1 < nNumberOfScalars; ++i)
    fScalars[i] = fScalars[i + 1];
  --nNumberOfScalars;
  // The last array takes the holder with it, which avoids a realloc to zero bytes, whose result
  // differs between libraries.
  if (nNumberOfScalars == 0)
  {
    std::free(fScalars);
    fScalars = nullptr;
  }
  else if (float** shrunk =
               static_cast<float**>(std::realloc(fScalars, sizeof(float*) * size_t(nNumberOfScalars))))
  {
    fScalars = shrunk; // a failed shrink keeps the larger holder, which is just as good
  }
  return true;
}

void Track::GetVoxels(short* out, int* count) const
{
  // The caller provides room for 3 * nNumberOfVoxels shorts; nothing here checks the size.
  if (nNumberOfVoxels > 0)
    std::memcpy(out, nVoxelList, sizeof(short) * 3 * size_t(nNumberOfVoxels));
  if (count)
    *count = nNumberOfVoxels;
}

float Track::GetTrackLength(const float* points, int n, bool withoutLongSegments, const float* voxelSize)
{
  double limit = 0;
  if (withoutLongSegments)
    limit = 2.0 * std::max(std::max(voxelSize[0], voxelSize[1]), voxelSize[2]);
  double length = 0;
  for (int i = 0; i + 1 < n; ++i)
  {
    const double s = SegmentLength(points + 3 * i, points + 3 * i + 3);
    if (!withoutLongSegments || s < limit)
      length += s;
  }
  return float(length);
}

int Track::GetTrackLengthInVoxel(const float* points, int n, const float* voxelSize)
{
  // The same sum that Measure keeps in steps, for points that belong to no record. Indices are not
  // clamped, so parts outside the volume count too.
  if (n < 2)
    return 0;
  int64_t steps = 0;
  int prev[3];
  for (int k = 0; k < 3; ++k)
    prev[k] = VoxelIndex(points[k], voxelSize[k]);
  for (int i = 1; i < n; ++i)
  {
    int cur[3], step = 0;
    for (int k = 0; k < 3; ++k)
    {
      cur[k] = VoxelIndex(points[3 * i + k], voxelSize[k]);
      step = std::max(step, std::abs(cur[k] - prev[k]));
      prev[k] = cur[k];
    }
    steps += step;
  }
  return SaturatedInt(steps);
}

double Track::DistanceBetween2Points(const float* points, int first, int last)
{
  double length = 0;
  for (int i = first; i + 2 <= last; ++i)
    length += SegmentLength(points + 3 * i, points + 3 * i + 3);
  return length;
}

bool Track::GetVoxels(const float* points, int n, const short dim[3], const float voxelSize[3], short*& list,
                      int& count, bool hideLongSegments)
{
  MeasureScratch& scratch = ThreadScratch();
  scratch.Prepare(points, n, voxelSize);
  return scratch.BuildList(n, dim, voxelSize, hideLongSegments, list, count);
}

bool Track::GetVoxels(const short dim[3], const float voxelSize[3], short*& list, int& count,
                      bool hideLongSegments) const
{
  return GetVoxels(fPoints, nNumberOfPoints, dim, voxelSize, list, count, hideLongSegments);
}

int Track::NumberOfVoxelsInCommon(const float* points1, int n1, const float* points2, int n2,
                                  const short dim[3], const float voxelSize[3])
{
  short *list1 = nullptr, *list2 = nullptr;
  int c1 = 0, c2 = 0;
  GetVoxels(points1, n1, dim, voxelSize, list1, c1, false);
  GetVoxels(points2, n2, dim, voxelSize, list2, c2, false);
  // Both lists are built afresh with long segments kept, whatever the stored lists were built
  // with. A list that cannot be built stays null with count 0 and so adds no pairs. Repeats
  // multiply: a voxel listed twice in one track and three times in the other counts 6.
  const int64_t pairs = CountEqualPairs(SortedKeys(list1, c1), SortedKeys(list2, c2));
  std::free(list1);
  std::free(list2);
  return SaturatedInt(pairs);
}

int Track::NumberOfVoxelsInCommon(const Track& other, const short dim[3], const float voxelSize[3]) const
{
  return NumberOfVoxelsInCommon(fPoints, nNumberOfPoints, other.fPoints, other.nNumberOfPoints, dim,
                                voxelSize);
}

int Track::NumberOfVoxelsInCommon(const Track& other) const
{
  if (nNumberOfVoxels == 0 || other.nNumberOfVoxels == 0 || !BoxesOverlap(*this, other))
    return 0;
  return SaturatedInt(CountEqualPairs(SortedKeys(nVoxelList, nNumberOfVoxels),
                                      SortedKeys(other.nVoxelList, other.nNumberOfVoxels)));
}

bool Track::IntersectWithTrack(const Track& other, double tolerance) const
{
  if (nNumberOfVoxels == 0 || other.nNumberOfVoxels == 0 || !BoxesOverlap(*this, other))
    return false;
  // Only one list is sorted; the voxels of this track are searched in it until the first hit. This
  // spares most distant pairs the point-by-point comparison below, whose cost is the product of
  // both point counts. It also means that tracks without a common voxel never intersect, however
  // large the tolerance.
  const std::vector<uint64_t> theirs = SortedKeys(other.nVoxelList, other.nNumberOfVoxels);
  bool shared = false;
  for (int i = 0; i < nNumberOfVoxels && !shared; ++i)
    shared = std::binary_search(theirs.begin(), theirs.end(), PackVoxel(nVoxelList + 3 * i));
  if (!shared)
    return false;
  for (int i = 0; i < nNumberOfPoints; ++i)
  {
    const float* a = fPoints + 3 * i;
    for (int j = 0; j < other.nNumberOfPoints; ++j)
    {
      const float* b = other.fPoints + 3 * j;
      // The tolerance applies to each axis separately, so it describes a cube and not a sphere:
      // with tolerance 1, an offset of 0.9 on all three axes passes although the distance is about
      // 1.56. Points are compared, not the segments between them.
      if (std::fabs(double(a[0]) - b[0]) < tolerance && std::fabs(double(a[1]) - b[1]) < tolerance &&
          std::fabs(double(a[2]) - b[2]) < tolerance)
        return true;
    }
  }
  return false;
}

int Track::GetVoxelListIndex(const short voxel[3]) const
{
  for (int i = 0; i < nNumberOfVoxels; ++i)
  {
    const short* v = nVoxelList + 3 * i;
    if (v[0] == voxel[0] && v[1] == voxel[1] && v[2] == voxel[2])
      return i;
  }
  // Without an exact match the nearest listed voxel is returned, the first one on a tie. Voxels
  // about 3162 or more steps away do not beat the starting value, and then the result is 0, as it
  // is for an empty list.
  int64_t best = 10000000;
  int index = 0;
  for (int i = 0; i < nNumberOfVoxels; ++i)
  {
    const short* v = nVoxelList + 3 * i;
    int64_t d2 = 0;
    for (int k = 0; k < 3; ++k)
      d2 += int64_t(v[k] - voxel[k]) * (v[k] - voxel[k]);
    if (d2 < best)
    {
      best = d2;
      index = i;
    }
  }
  return index;
}

double Track::DistanceToTrack(const float point[3], int* index, float* nearest) const
{
  double best = 0;
  int bestIndex = -1;
  for (int i = 0; i < nNumberOfPoints; ++i)
  {
    const double d2 = SquaredDistance(point, fPoints + 3 * i);
    // Distances are taken to the points of the track, not to the segments between them, and the
    // lower index wins a tie. The root is taken once, at the end, since squares compare in the
    // same order.
    if (bestIndex < 0 || d2 < best)
    {
      best = d2;
      bestIndex = i;
    }
  }
  if (bestIndex < 0)
    return 0;
  if (index)
    *index = bestIndex;
  if (nearest)
    std::memcpy(nearest, fPoints + 3 * bestIndex, 3 * sizeof(float));
  return std::sqrt(best);
}

double Track::DistanceBetweenTrack(const Track& other, int* otherIndex, float* otherPoint, int* thisIndex,
                                   float* thisPoint) const
{
  double best = 0;
  int bestThis = -1;
  for (int j = 0; j < other.nNumberOfPoints; ++j)
  {
    int i = 0;
    const double d = DistanceToTrack(other.fPoints + 3 * j, &i, nullptr);
    if (bestThis < 0 || d < best)
    {
      best = d;
      bestThis = i;
    }
  }
  // With no points in this track, DistanceToTrack returns 0 and leaves i at 0, so bestThis alone
  // would not reveal the empty case and point 0 would be read.
  if (bestThis < 0 || nNumberOfPoints == 0)
    return 0;
  if (thisIndex)
    *thisIndex = bestThis;
  if (thisPoint)
    std::memcpy(thisPoint, fPoints + 3 * bestThis, 3 * sizeof(float));
  // The loop remembers only the point on this track. Searching back from it yields the partner on
  // the other track together with the distance, and fills the caller's other outputs.
  return other.DistanceToTrack(fPoints + 3 * bestThis, otherIndex, otherPoint);
}

float Track::GetMeanScalar(int index) const
{
  if (index < 0 || index >= nNumberOfScalars || !fScalars || !fScalars[index])
  {
    qDebug() << "Track::GetMeanScalar(): no scalar array" << index;
    return 0;
  }
  const float* v = fScalars[index];
  double sum = 0, length = 0;
  for (int i = 0; i + 1 < nNumberOfPoints; ++i)
  {
    const double s = SegmentLength(fPoints + 3 * i, fPoints + 3 * i + 3);
    // Each segment contributes the mean of its two end values weighted by its length, so dense
    // sampling does not bias the result. Values 1, 3, 3 over lengths 1 and 3 give (2 * 1 + 3 * 3)
    // / 4 = 2.75.
    sum += (double(v[i]) + v[i + 1]) / 2 * s;
    length += s;
  }
  return float(sum / length);
}

bool Track::IntersectWithPlane(const float* points, int n, const double normal[3], const double planePoint[3],
                               double crossing[3], int* segment)
{
  const double np = normal[0] * planePoint[0] + normal[1] * planePoint[1] + normal[2] * planePoint[2];
  for (int i = 0; i + 1 < n; ++i)
  {
    const float* a = points + 3 * i;
    const float* b = a + 3;
    const double d[3] = {double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]};
    const double den = normal[0] * d[0] + normal[1] * d[1] + normal[2] * d[2];
    const double num = np - (normal[0] * b[0] + normal[1] * b[1] + normal[2] * b[2]);
    // The division is done only when |t| would stay below 1000000, which rules out segments
    // parallel to the plane, including those lying in it.
    if (std::fabs(num) * 1e-6 < std::fabs(den))
    {
      // Here t runs from b (0) back to a (1). With a at z = 4, b at z = 0 and the plane at z = 3,
      // t is 3 / 4 and the crossing lies at z = 3. Since crossing is written before t is checked,
      // its content means something only when true is returned.
      const double t = num / den;
      for (int k = 0; k < 3; ++k)
        crossing[k] = b[k] + t * d[k];
      if (t >= 0 && t <= 1)
      {
        if (segment)
          *segment = i;
        return true;
      }
    }
  }
  return false;
}

bool Track::IntersectWithPlane(const double normal[3], const double planePoint[3], double crossing[3],
                               int* segment) const
{
  return IntersectWithPlane(fPoints, nNumberOfPoints, normal, planePoint, crossing, segment);
}

bool Track::IntersectWithDisk(const float* points, int n, const double normal[3], const double centre[3],
                              double radius, double crossing[3], int* segment, double maxAngle,
                              double minAngle)
{
  const double nc = normal[0] * centre[0] + normal[1] * centre[1] + normal[2] * centre[2];
  for (int i = 0; i + 1 < n; ++i)
  {
    const float* a = points + 3 * i;
    const float* b = a + 3;
    const double d[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double den = normal[0] * d[0] + normal[1] * d[1] + normal[2] * d[2];
    const double num = nc - (normal[0] * a[0] + normal[1] * a[1] + normal[2] * a[2]);
    if (!(std::fabs(num) * 1e-6 < std::fabs(den)))
      continue;
    const double t = num / den;
    double r2 = 0;
    for (int k = 0; k < 3; ++k)
    {
      crossing[k] = a[k] + t * d[k];
      r2 += (crossing[k] - centre[k]) * (crossing[k] - centre[k]);
    }
    // Unlike in IntersectWithPlane, t runs from a to b here. Both segment ends and the rim of the
    // disk count as hits.
    if (t < 0 || t > 1 || r2 > radius * radius)
      continue;
    if (segment)
      *segment = i;
    // The full range of 0 to 90 degrees accepts any direction, so the angle is not worked out.
    if (maxAngle >= 90 && minAngle <= 0)
      return true;
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // The normal is not normalised here, so angles come out right only for a normal of unit
    // length. The limits below catch a dot product that rounding has pushed just past 1, where
    // acos would give NaN.
    const double dot = (normal[0] * d[0] + normal[1] * d[1] + normal[2] * d[2]) / len;
    const double pi = 3.1415926535;
    double angle = dot > 1 ? 0 : (dot < -1 ? 180 : std::acos(dot) * 180 / pi);
    // Folding makes the travel direction irrelevant: 120 degrees counts as 60.
    if (angle > 90)
      angle = 180 - angle;
    // The first crossing inside the disk decides: if its angle is out of range, later crossings
    // are not tried. In that case crossing and segment are already filled although the result is
    // false.
    return minAngle <= angle && angle <= maxAngle;
  }
  return false;
}

bool Track::IntersectWithDisk(const double normal[3], const double centre[3], double radius,
                              double crossing[3], double maxAngle, double minAngle) const
{
  return IntersectWithDisk(fPoints, nNumberOfPoints, normal, centre, radius, crossing, nullptr, maxAngle,
                           minAngle);
}

bool Track::HasVoxel(int x, int y, int z, const float voxelSize[3], float* direction) const
{
  bool found = false;
  for (int i = 0; i < nNumberOfVoxels && !found; ++i)
  {
    const short* v = nVoxelList + 3 * i;
    found = v[0] == x && v[1] == y && v[2] == z;
  }
  if (!found || !direction || nNumberOfPoints < 2)
    return found;

  // The voxel's lowest corner stands for the voxel. The nearest track point is found first, and
  // then the closer of its two adjoining segments supplies the direction; on a tie it is the
  // earlier one.
  const float corner[3] = {x * voxelSize[0], y * voxelSize[1], z * voxelSize[2]};
  int i = 0;
  DistanceToTrack(corner, &i, nullptr);
  const int n = nNumberOfPoints;
  int start; // first point of the chosen segment
  if (i == 0)
    start = 0;
  else if (i == n - 1)
    start = n - 2;
  else
  {
    double before[3], after[3];
    ClosestOnSegment(fPoints + 3 * (i - 1), fPoints + 3 * i, corner, before);
    ClosestOnSegment(fPoints + 3 * i, fPoints + 3 * (i + 1), corner, after);
    double d1 = 0, d2 = 0;
    for (int k = 0; k < 3; ++k)
    {
      d1 += (before[k] - corner[k]) * (before[k] - corner[k]);
      d2 += (after[k] - corner[k]) * (after[k] - corner[k]);
    }
    start = d2 < d1 ? i : i - 1;
  }
  const float* s = fPoints + 3 * start;
  double d[3] = {double(s[3]) - s[0], double(s[4]) - s[1], double(s[5]) - s[2]};
  const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // The direction points from lower to higher point index and has unit length, or is zero when the
  // two points coincide.
  for (int k = 0; k < 3; ++k)
    direction[k] = float(len != 0 ? d[k] / len : d[k]);
  return true;
}

bool Track::MovePointAlong(int segment, double t, double distance, int direction, int* segmentOut,
                           double* tOut, double* point) const
{
  const int n = nNumberOfPoints;
  if (segment < 0 || segment + 1 >= n)
    return false;
  auto length = [this](int k) { return SegmentLength(fPoints + 3 * k, fPoints + 3 * k + 3); };
  const double r = length(segment);
  if (r == 0)
    return false;

  int k = segment;
  double tNew = 0;
  if (direction < 1)
  {
    // t is the fraction of the segment counted from its first point, so t * r is the way left back
    // to that point. A move that stays inside the starting segment succeeds even on segment 0.
    if (distance < t * r)
      tNew = (t * r - distance) / r;
    else
    {
      double rest = distance - t * r;
      // Whole segments are used up until one is long enough for the rest. With all lengths 2,
      // starting at segment 2 with t = 0.5 and going back 2 leaves rest = 1, stops at k = 1 and
      // gives t = 1 - 1 / 2 = 0.5.
      for (k = segment - 1; k > 0; --k)
      {
        const double L = length(k);
        if (L >= rest)
          break;
        rest -= L;
      }
      if (k <= 0)
        return false; // would continue into segment 0 or end there
      const double L = length(k);
      // A zero length gets this far only when rest is 0 as well, that is, when the move ended
      // exactly on a point; dividing would then give NaN.
      if (L == 0)
        return false;
      tNew = 1 - rest / L;
    }
  }
  else
  {
    // The forward case mirrors the one above: (1 - t) * r is the way left to the segment's end,
    // and rest is measured from the start of segment k.
    if (distance < (1 - t) * r)
      tNew = (t * r + distance) / r;
    else
    {
      double rest = distance - (1 - t) * r;
      const int last = n - 2;
      for (k = segment + 1; k < last; ++k)
      {
        const double L = length(k);
        if (L >= rest)
          break;
        rest -= L;
      }
      if (k >= last)
        return false; // would end on the last segment or beyond it
      const double L = length(k);
      if (L == 0)
        return false;
      tNew = rest / L;
    }
  }
  // The outputs are written only now, so a false return leaves the caller's values as they were.
  if (segmentOut)
    *segmentOut = k;
  if (tOut)
    *tOut = tNew;
  if (point)
  {
    const float* a = fPoints + 3 * k;
    for (int c = 0; c < 3; ++c)
      point[c] = (1 - tNew) * a[c] + tNew * a[c + 3];
  }
  return true;
}

/*
 * Grows fibres through a voxel grid by stepping from voxel to voxel along flagged peak directions.
 * The setters keep pointers to the caller's arrays, while the peak flags are also packed into
 * per-voxel bit words that every step reads. A tracking call converts its seed to voxel units and
 * enters one of two loops, which repeatedly pick a peak, test the position and the turn, record a
 * point and walk on until a check fails. Backward calls run the same loop with the direction
 * negated and then move their points to the front. The grid and direction count must be set before
 * the flags, because a change in either rebuilds the bits from the flag pointer held at that
 * moment.
 */
#include "FibreTracker.h"

#include "NiftiIO.h"
#include "ReconUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

namespace
{
// Positions beyond this are not converted to voxel indexes (the conversion would overflow); tracks never
// get near it on a real grid.
const float kLargestPosition = 1e9f;

// Beyond this angle the weighted threshold admits every peak that is not exactly perpendicular.
const double kRightAngle = 1.57079632675;
// Cosine of kRightAngle, which lies about 4.49e-11 short of half pi. It is above zero, so a peak
// with a cosine of exactly 0 still fails the threshold.
const float kNearlyPerpendicular = float(4.489659216976159e-11);

inline float Dot(const float* a, const float* b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline void Negate(float* v)
{
  v[0] = -v[0];
  v[1] = -v[1];
  v[2] = -v[2];
}

// NaN fails each comparison, so this rejects non-finite coordinates as well as huge ones.
inline bool Representable(const float* p)
{
  return std::fabs(p[0]) < kLargestPosition && std::fabs(p[1]) < kLargestPosition &&
         std::fabs(p[2]) < kLargestPosition;
}

// Moves p along v in sub-steps of v x scale (per axis) until its truncated coordinates change; p is then
// the first position in another voxel. A zero or non-finite move, a position that stops changing (the
// sub-step lost to rounding) or a walk longer than the bound ends the fibre: false.
bool WalkOut(float* p, const float* v, const float* scale)
{
  float move[3];
  float largest = 0.f;
  for (int a = 0; a < 3; ++a)
  {
    move[a] = v[a] * scale[a];
    if (!std::isfinite(move[a]))
      return false;
    largest = std::max(largest, std::fabs(move[a]));
  }
  // The position is tested before the casts below, since converting an out-of-range float to int
  // is undefined.
  if (!(largest > 0.f) || !Representable(p))
    return false;
  const int start[3] = {int(p[0]), int(p[1]), int(p[2])};
  // Truncation folds (-1, 1) onto one voxel, so a voxel spans less than 2 units; a rounded sub-step
  // advances at least half of itself.
  const double bound = std::min(std::ceil(4.0 / largest) + 2.0, double(FibreTracker::kMaxWalkSteps));
  // For a largest move of 0.25 the bound is 16 + 2 = 18 sub-steps, while a span of 2 units needs
  // about 8 at full length. The bound therefore only stops walks that rounding has slowed down.
  for (long long k = 0; k < static_cast<long long>(bound); ++k)
  {
    const float q[3] = {p[0] + move[0], p[1] + move[1], p[2] + move[2]};
    if (q[0] == p[0] && q[1] == p[1] && q[2] == p[2])
      return false;
    p[0] = q[0];
    p[1] = q[1];
    p[2] = q[2];
    if (!Representable(p))
      return false;
    // From x = 0.5 with a move of 0.2 the walk passes 0.7 and 0.9 and stops at 1.1. With a move of
    // -0.4 it passes 0.1, -0.3 and -0.7, which all truncate to 0, and stops at -1.1; CanEnter then
    // refuses the negative x.
    if (int(p[0]) != start[0] || int(p[1]) != start[1] || int(p[2]) != start[2])
      return true;
  }
  return false;
}
} // namespace

void FibreTracker::SetVolume(const int* dims, const float* voxelSize)
{
  long long voxels = 1;
  for (int a = 0; a < 3; ++a)
  {
    m_nDims[a] = std::max(dims[a], 0);
    m_fVoxelSize[a] = voxelSize[a];
    voxels *= m_nDims[a];
  }
  // A grid whose voxel count does not fit an int is treated as empty, which leaves no peak index
  // and makes tracking calls return without output.
  const int count = voxels > 0x7fffffffLL ? 0 : int(voxels);
  // The bit layout depends on the voxel count and not on the shape, so a new grid with the same
  // count keeps the index. Otherwise the rebuild reads the flags with the new count, and the array
  // must be large enough for it.
  if (count != m_nVoxels)
  {
    m_nVoxels = count;
    BuildPeakIndex();
  }
}

void FibreTracker::SetDirections(const float* directions, int n)
{
  m_pDirections = directions;
  // A null table counts as zero directions, which empties the index. The table itself is not
  // copied, so its values may change without a rebuild as long as their number stays the same.
  const int count = directions ? std::max(n, 0) : 0;
  if (count != m_nDirections)
  {
    m_nDirections = count;
    BuildPeakIndex();
  }
}

void FibreTracker::SetPeakFlags(const short* flags, bool perVoxelRows)
{
  m_pFlags = flags;
  m_bPerVoxelRows = perVoxelRows;
  BuildPeakIndex();
}

void FibreTracker::SetContrast(const float* contrast)
{
  m_pContrast = contrast;
}

void FibreTracker::SetMask(const float* mask, const float* range)
{
  // Only the two range values are copied; the mask is read through the pointer during tracking.
  m_pMask = mask;
  m_fMaskRange[0] = range[0];
  m_fMaskRange[1] = range[1];
}

void FibreTracker::SetAngleWeight(const float* weights)
{
  m_pAngleWeight = weights;
}

namespace
{
// The flagged direction with the largest |cosine| to `incoming` (disc mode: the smallest), replacing only on
// a strictly better value so that the lowest index wins ties; -1 when none could be compared.
template <bool Disc>
int ChoosePeak(const std::uint64_t* bits, int words, const float* incoming, const float* directions,
               int* count)
{
  // Both starting values lose to any cosine of unit vectors: 10 is above 1 and -1 is below 0. A
  // NaN cosine never compares as better, so such a direction is counted but not chosen.
  float best = Disc ? 10.f : -1.f;
  int chosen = -1;
  int flagged = 0;
  for (int w = 0; w < words; ++w)
  {
    // Set bits in ascending order: the table order.
    for (std::uint64_t word = bits[w]; word; word &= word - 1)
    {
      // The count of trailing zeros gives the lowest set bit, and word &= word - 1 in the loop
      // header clears it, so the cost follows the number of peaks and not the number of
      // directions.
      const int i = 64 * w + __builtin_ctzll(word);
      ++flagged;
      const float* d = directions + 3 * i;
      const float c = std::fabs(incoming[0] * d[0] + incoming[1] * d[1] + incoming[2] * d[2]);
      if (Disc ? c < best : c > best)
      {
        best = c;
        chosen = i;
      }
    }
  }
  *count = flagged;
  return chosen;
}
} // namespace

void FibreTracker::BuildPeakIndex()
{
  m_listPeakBits.clear();
  m_nPeakWords = 0;
  // Leaving the index empty is the signal that tracking and peak lookup test for, so the setters
  // may be called in steps without the flags being read too early.
  if (!m_pFlags || m_nDirections <= 0 || m_nVoxels <= 0)
    return;
  const int n = m_nDirections;
  // Rounds up to whole words: 181 directions need (181 + 63) / 64 = 3 words, and flag 130 becomes
  // bit 2 of word 2.
  m_nPeakWords = (n + 63) / 64;
  m_listPeakBits.assign(size_t(m_nVoxels) * size_t(m_nPeakWords), 0);
  const size_t voxels = size_t(m_nVoxels);
  for (size_t v = 0; v < voxels; ++v)
  {
    std::uint64_t* bits = m_listPeakBits.data() + v * size_t(m_nPeakWords);
    if (m_bPerVoxelRows)
    {
      const short* row = m_pFlags + v * size_t(n);
      for (int i = 0; i < n; ++i)
        if (row[i] > 0)
          bits[i / 64] |= std::uint64_t(1) << (i % 64);
    }
    else
    {
      for (int i = 0; i < n; ++i)
        if (m_pFlags[size_t(i) * voxels + v] > 0)
          bits[i / 64] |= std::uint64_t(1) << (i % 64);
    }
  }
}

int FibreTracker::GetPeakDirections(int voxel, int* rows) const
{
  if (m_listPeakBits.empty() || voxel < 0 || voxel >= m_nVoxels)
    return 0;
  const std::uint64_t* bits = m_listPeakBits.data() + size_t(voxel) * size_t(m_nPeakWords);
  int count = 0;
  for (int w = 0; w < m_nPeakWords; ++w)
    for (std::uint64_t word = bits[w]; word; word &= word - 1)
      rows[count++] = 64 * w + __builtin_ctzll(word);
  return count;
}

// In normal mode the result is the table direction with its own sign, which may point against the
// incoming one; the callers flip it. The peak count is set even when no peak could be chosen.
bool FibreTracker::GetOutgoingVector(const float* incoming, int voxel, const float* contrastRow, float* out,
                                     float* outValue, int disc, int* peakCount) const
{
  if (peakCount)
    *peakCount = 0;
  if (m_nDirections <= 0 || m_listPeakBits.empty() || voxel < 0 || voxel >= m_nVoxels)
    return false;

  // The bits of a voxel are contiguous, so its index times the words per voxel finds them
  // whichever layout the flags had.
  const std::uint64_t* bits = m_listPeakBits.data() + size_t(voxel) * size_t(m_nPeakWords);
  int count = 0;
  const int chosen = disc ? ChoosePeak<true>(bits, m_nPeakWords, incoming, m_pDirections, &count)
                          : ChoosePeak<false>(bits, m_nPeakWords, incoming, m_pDirections, &count);
  if (peakCount)
    *peakCount = count;
  if (chosen < 0)
    return false;

  const float* d = Direction(chosen);
  if (!disc)
  {
    out[0] = d[0];
    out[1] = d[1];
    out[2] = d[2];
  }
  else
  {
    // d x (incoming x d): the part of the incoming direction perpendicular to d.
    const float w[3] = {incoming[1] * d[2] - incoming[2] * d[1], incoming[2] * d[0] - incoming[0] * d[2],
                        incoming[0] * d[1] - incoming[1] * d[0]};
    // With incoming (0.6, 0, 0.8) and d (0, 0, 1), w is (0, -0.6, 0) and o is (0.6, 0, 0), which
    // is scaled to (1, 0, 0) below.
    float o[3] = {d[1] * w[2] - d[2] * w[1], d[2] * w[0] - d[0] * w[2], d[0] * w[1] - d[1] * w[0]};
    const float length = std::sqrt(Dot(o, o));
    // When incoming is parallel to d nothing perpendicular remains. The zero vector is passed on
    // undivided, and WalkOut ends the fibre on it.
    if (length != 0.f)
    {
      o[0] /= length;
      o[1] /= length;
      o[2] /= length;
    }
    out[0] = o[0];
    out[1] = o[1];
    out[2] = o[2];
  }
  if (contrastRow && outValue)
    *outValue = contrastRow[chosen];
  return true;
}

long long FibreTracker::IndexOf(const float* p) const
{
  if (!Representable(p))
    return -1;
  // Widened to long long before multiplying so that a far position cannot overflow int. The index
  // alone does not prove that a position is on the grid: with 10 voxels per row, x = 10.2 and y =
  // 0.5 give index 10, which is voxel (0, 1, 0).
  const long long index = int(p[0]) + (long long)m_nDims[0] * (int(p[1]) + (long long)m_nDims[1] * int(p[2]));
  return index >= 0 && index < m_nVoxels ? index : -1;
}

// The voxel must already be a valid index. A NaN mask value fails both comparisons and counts as
// outside.
bool FibreTracker::InMask(long long voxel) const
{
  if (!m_pMask)
    return true;
  const float value = m_pMask[voxel];
  return value >= m_fMaskRange[0] && value <= m_fMaskRange[1];
}

bool FibreTracker::CanEnter(const float* p) const
{
  const long long voxel = IndexOf(p);
  // IndexOf comes first because InMask reads the mask at that index. The sign tests are needed
  // since truncation puts x = -0.5 into voxel 0.
  return voxel >= 0 && InMask(voxel) && p[0] >= 0.f && p[1] >= 0.f;
}

bool FibreTracker::InVolume(const float* p) const
{
  // Completes CanEnter, which tests x and y against zero only: here z gets its lower limit and all
  // three axes get their upper limits.
  return p[2] >= 0.f && p[0] < float(m_nDims[0]) && p[1] < float(m_nDims[1]) && p[2] < float(m_nDims[2]);
}

const float* FibreTracker::ContrastRow(long long voxel) const
{
  return m_pContrast ? m_pContrast + size_t(voxel) * size_t(m_nDirections) : nullptr;
}

void FibreTracker::Record(std::vector<float>& out, const float* p, float value) const
{
  out.push_back(p[0] * m_fVoxelSize[0]);
  out.push_back(p[1] * m_fVoxelSize[1]);
  out.push_back(p[2] * m_fVoxelSize[2]);
  // Has to agree with GetPointStride, so contrast must not be switched on or off between calls
  // that fill the same vector.
  if (m_pContrast)
    out.push_back(value);
}

void FibreTracker::MoveBackwardPointsToFront(std::vector<float>& out, size_t firstNew) const
{
  const size_t stride = size_t(GetPointStride());
  const auto first = out.begin() + std::ptrdiff_t(firstNew);
  // Reverse the point order, keeping each point's values in order, then rotate the block to the front.
  std::reverse(first, out.end());
  for (auto it = first; it != out.end(); it += std::ptrdiff_t(stride))
    std::reverse(it, it + std::ptrdiff_t(stride));
  // With A already in the vector and new points p1, p2, the reversals give A, p2, p1 and the
  // rotation gives p2, p1, A, so the fibre reads from its far end through the seed side onwards.
  std::rotate(out.begin(), first, out.end());
}

// Takes the start in voxel units. Each pass records the position where the fibre entered the
// voxel, tests the turn before recording, and walks on along the peak, which becomes the next
// incoming direction.
void FibreTracker::TrackSimple(const float* start, const float* direction, float step, float cosThreshold,
                               std::vector<float>& out, int disc, int variant, int forward, int limit,
                               bool singleVariant)
{
  if (!m_pDirections || m_listPeakBits.empty())
    return;
  float d[3] = {direction[0], direction[1], direction[2]};
  if (!forward)
    Negate(d);
  float p[3] = {start[0], start[1], start[2]};
  if (!CanEnter(p))
    return;

  const float smallest = std::min(m_fVoxelSize[0], std::min(m_fVoxelSize[1], m_fVoxelSize[2]));
  // Makes a sub-step equally long in millimetres on every axis. For voxels of 2 x 2 x 4 and a step
  // of 0.5 the scales are 0.5, 0.5 and 0.25, which is 1 mm each.
  const float scale[3] = {step * smallest / m_fVoxelSize[0], step * smallest / m_fVoxelSize[1],
                          step * smallest / m_fVoxelSize[2]};
  // Marks where this call's points begin, so that a backward call reorders only its own. The
  // returns above have appended nothing and need no reordering.
  const size_t firstNew = out.size();
  int count = 0;
  for (;;)
  {
    if (!InVolume(p))
      break;
    const long long voxel = IndexOf(p);
    if (voxel < 0)
      break;
    float peak[3];
    float value = 0.f;
    int peaks = 0;
    if (!GetOutgoingVector(d, int(voxel), ContrastRow(voxel), peak, m_pContrast ? &value : nullptr, disc,
                           &peaks))
      break;
    // Tested before recording, so a limit of 0 yields no points.
    if (count >= limit)
      break;
    float c = Dot(d, peak);
    // A peak stands for an axis without a sign, so it is turned to the side the fibre is heading
    // for. From here on c is not negative.
    if (c < 0.f)
    {
      Negate(peak);
      c = -c;
    }
    float threshold = cosThreshold;
    if (variant)
    {
      // Shares the angle among the peaks: 45 degrees with 4 peaks becomes 22.5 degrees, a cosine
      // of about 0.924. At least one peak exists here, so the root is not zero. The float and
      // double forms can round differently and decide a borderline turn differently.
      threshold = singleVariant ? std::cos(std::acos(cosThreshold) / std::sqrt(float(peaks)))
                                : float(std::cos(std::acos(double(cosThreshold)) / std::sqrt(double(peaks))));
    }
    if (m_pAngleWeight)
    {
      // Starts from cosThreshold again, so a weight map replaces the result of `variant`. A weight
      // of 0.5 turns 60 degrees into 30, and a weight of 2 gives 120, which is capped because a
      // negative cosine would admit every peak. cosThreshold must lie within -1 to 1, or acos
      // returns NaN and the test below never ends the fibre.
      const float angle = std::acos(cosThreshold) * m_pAngleWeight[voxel];
      threshold = angle > kRightAngle ? kNearlyPerpendicular : std::cos(angle);
    }
    if (c < threshold)
      break;
    Record(out, p, value);
    if (!WalkOut(p, peak, scale))
      break;
    d[0] = peak[0];
    d[1] = peak[1];
    d[2] = peak[2];
    if (!CanEnter(p))
      break;
    ++count;
  }
  if (!forward)
    MoveBackwardPointsToFront(out, firstNew);
}

// Walks out of two voxels in turn and moves to a point between the results. Unlike TrackSimple, it
// records the point before the angle test, so the place where a fibre turns too sharply is still
// in the output.
void FibreTracker::TrackRK2(const float* start, const float* direction, float step, float cosThreshold,
                            std::vector<float>& out, int disc, int forward, int limit)
{
  if (!m_pDirections || m_listPeakBits.empty())
    return;
  float d[3] = {direction[0], direction[1], direction[2]};
  if (!forward)
    Negate(d);
  float p[3] = {start[0], start[1], start[2]};
  if (!CanEnter(p))
    return;

  const float smallest = std::min(m_fVoxelSize[0], std::min(m_fVoxelSize[1], m_fVoxelSize[2]));
  const float scale[3] = {step * smallest / m_fVoxelSize[0], step * smallest / m_fVoxelSize[1],
                          step * smallest / m_fVoxelSize[2]};
  const size_t firstNew = out.size();
  int count = 0;
  for (;;)
  {
    if (!InVolume(p))
      break;
    const long long voxel = IndexOf(p);
    if (voxel < 0)
      break;
    float peak[3];
    float value = 0.f;
    int peaks = 0;
    if (!GetOutgoingVector(d, int(voxel), ContrastRow(voxel), peak, m_pContrast ? &value : nullptr, disc,
                           &peaks))
      break;
    if (count >= limit)
      break;
    Record(out, p, value);
    if (Dot(d, peak) < 0.f)
      Negate(peak);

    // The trial walk works on a copy, because p is still needed for the average below.
    float p1[3] = {p[0], p[1], p[2]};
    if (!WalkOut(p1, peak, scale))
      break;
    const long long voxel1 = IndexOf(p1);
    if (voxel1 < 0)
      break;
    float peak2[3];
    // No contrast is requested, since the recorded value belongs to the peak at p and not to this
    // trial point.
    if (!GetOutgoingVector(peak, int(voxel1), nullptr, peak2, nullptr, disc, &peaks))
      break;
    if (Dot(peak, peak2) < 0.f)
      Negate(peak2);
    float p2[3] = {p1[0], p1[1], p1[2]};
    if (!WalkOut(p2, peak2, scale))
      break;

    float q[3];
    // The two half moves add up to the midpoint of p and p2: x values of 0.5, 1.1 and 2.1 give 0.5
    // + 0.3 + 0.5 = 1.3.
    for (int a = 0; a < 3; ++a)
      q[a] = p[a] + 0.5f * (p1[a] - p[a]) + 0.5f * (p2[a] - p1[a]);
    // A move that goes nowhere would repeat this point until the limit.
    if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2]) ||
        (q[0] == p[0] && q[1] == p[1] && q[2] == p[2]))
      break;
    float e[3];
    // Scaled to millimetres so that the angle is measured in real space when voxels are not cubes.
    // The vector points from q back to p, and the flip below turns it to the side of d.
    for (int a = 0; a < 3; ++a)
      e[a] = (p[a] - q[a]) * m_fVoxelSize[a];
    const float length = std::sqrt(Dot(e, e));
    if (length != 0.f)
    {
      e[0] /= length;
      e[1] /= length;
      e[2] /= length;
    }
    if (Dot(d, e) < 0.f)
      Negate(e);
    const float c = Dot(d, e);
    // The flip leaves c at zero or above, so a threshold of 0 or less ends no fibre here.
    if (cosThreshold > c)
      break;
    d[0] = e[0];
    d[1] = e[1];
    d[2] = e[2];
    p[0] = q[0];
    p[1] = q[1];
    p[2] = q[2];
    if (!CanEnter(p))
      break;
    ++count;
  }
  if (!forward)
    MoveBackwardPointsToFront(out, firstNew);
}

void FibreTracker::TrackingOneWaySimple(const float* seed, const float* direction, float step,
                                        float cosThreshold, std::vector<float>& out, int disc, int variant,
                                        int forward, int limit)
{
  // Divides by the voxel size, which must not be zero. A seed at 8.74 mm with 2 mm voxels starts
  // at 4.37, inside voxel 4.
  const float start[3] = {seed[0] / m_fVoxelSize[0], seed[1] / m_fVoxelSize[1], seed[2] / m_fVoxelSize[2]};
  TrackSimple(start, direction, step, cosThreshold, out, disc, variant, forward, limit, false);
}

void FibreTracker::TrackingOneWaySimple(int x, int y, int z, const float* direction, float step,
                                        float cosThreshold, std::vector<float>& out, int disc, int variant,
                                        int forward, int limit)
{
  const float start[3] = {float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f};
  // The last argument selects the float form of the `variant` threshold; the overload for seeds in
  // millimetres uses the double form.
  TrackSimple(start, direction, step, cosThreshold, out, disc, variant, forward, limit, true);
}

void FibreTracker::TrackingOneWayRK2(const float* seed, const float* direction, float step,
                                     float cosThreshold, std::vector<float>& out, int disc, int forward,
                                     int limit)
{
  const float start[3] = {seed[0] / m_fVoxelSize[0], seed[1] / m_fVoxelSize[1], seed[2] / m_fVoxelSize[2]};
  TrackRK2(start, direction, step, cosThreshold, out, disc, forward, limit);
}

void FibreTracker::TrackingOneWayRK2(int x, int y, int z, const float* direction, float step,
                                     float cosThreshold, std::vector<float>& out, int disc, int forward,
                                     int limit)
{
  const float start[3] = {float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f};
  TrackRK2(start, direction, step, cosThreshold, out, disc, forward, limit);
}

void FibreTracker::TrackingOneWay(int method, const float* seed, const float* direction, float step,
                                  float cosThreshold, std::vector<float>& out, int disc, int variant,
                                  int forward, int limit)
{
  if (method == MethodSimple)
    TrackingOneWaySimple(seed, direction, step, cosThreshold, out, disc, variant, forward, limit);
  else if (method == MethodRK2)
    TrackingOneWayRK2(seed, direction, step, cosThreshold, out, disc, forward, limit);
}

void FibreTracker::TrackingOneWay(int method, int x, int y, int z, const float* direction, float step,
                                  float cosThreshold, std::vector<float>& out, int disc, int variant,
                                  int forward, int limit)
{
  if (method == MethodSimple)
    TrackingOneWaySimple(x, y, z, direction, step, cosThreshold, out, disc, variant, forward, limit);
  else if (method == MethodRK2)
    TrackingOneWayRK2(x, y, z, direction, step, cosThreshold, out, disc, forward, limit);
}

bool FibreTracker::ReadMask(const char* path, const float* range, const int* dims, const float* voxelSize,
                            short* out, std::ostream& log)
{
  nifti_1_header header;
  int fileDims[3] = {0, 0, 0};
  float fileVoxel[3] = {0.f, 0.f, 0.f};
  if (!NiftiIO::ReadHeader(path, &header, fileDims, fileVoxel))
  {
    log << "\nCan not read file " << path << "\n";
    return false;
  }
  for (int a = 0; a < 3; ++a)
  {
    // Neighbouring floats near 1 are further apart than 1e-8, so voxel sizes of that order must be
    // equal as floats. The negated comparison also rejects a NaN size.
    if (fileDims[a] != dims[a] || !(std::fabs(double(fileVoxel[a]) - double(voxelSize[a])) < 1e-8))
    {
      log << "\nMask image has unmatched dimension or voxel size.\n"
          << FormatText("\nVolume dimension: %d %d %d\nVoxel size: %.3f %.3f %.3f\n", fileDims[0],
                        fileDims[1], fileDims[2], fileVoxel[0], fileVoxel[1], fileVoxel[2]);
      return false;
    }
  }
  // Runs only after the grid has matched, because `out` has room for the caller's grid and not for
  // another one.
  if (!NiftiIO::ReadAsShortMask(path, out, double(range[0]), double(range[1])))
  {
    log << "\nCannot read mask image file" << path << "\n";
    return false;
  }
  return true;
}

// The offset runs from 0.00 to 0.99 in steps of 0.01: voxel 4 of size 2 with rand() = 137 gives (4
// + 0.37) x 2 = 8.74. The sequence comes from the global std::rand state, so it repeats for the
// same std::srand seed and shifts when other code draws from it.
void FibreTracker::GetRandomSeed(const float* voxelSize, const int* voxel, float* out)
{
  for (int a = 0; a < 3; ++a)
    out[a] = (float(voxel[a]) + float(std::rand() % 100) / 100.f) * voxelSize[a];
}

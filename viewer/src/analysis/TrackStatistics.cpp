/*
 * Collects numbers from tracks and image voxels and reduces them to histograms, means with
 * deviations, and samples at even distances from a plane. Nothing is kept between calls: results
 * go to the caller's variables and containers, and the gathering functions append to theirs. The
 * per-point functions walk the values in place, twice, where the other quantities are first
 * gathered and then handed to MeanAndSD. Tracks hidden by their weight are skipped by the
 * functions that take weights; SampleAlongTrack leaves that choice to its caller.
 */
#include "TrackStatistics.h"

#include "LookUpTable.h"
#include "ROIData.h"
#include "Track.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
double Distance(const float* a, const float* b)
{
  const double dx = double(a[0]) - b[0], dy = double(a[1]) - b[1], dz = double(a[2]) - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double Distance(const double* a, const float* b)
{
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Null weights show every track. With weights, 0, a negative value or NaN hides it.
bool Shown(const float* weights, int64_t i)
{
  return !weights || weights[i] > 0;
}

// Has to hold before fScalars[s] is read: it refuses a negative index, one beyond the track's own
// count and a missing array.
bool HasScalar(const Track& t, int s)
{
  return s >= 0 && s < t.nNumberOfScalars && t.fScalars && t.fScalars[s];
}
} // namespace

// 0 stands for unusable text: "50" gives 50, while "1", "abc" and numbers above kMaxBins give 0.
int TrackStatistics::ParseBins(const QString& text)
{
  bool ok = false;
  const int bins = text.toInt(&ok, 10);
  if (!ok || bins < 2 || bins > kMaxBins)
    return 0;
  return bins;
}

// Uses the middle segment alone. With 5 points m is 2 and the segment runs from point 1 to point
// 2; with 2 points it is the only segment. Without a segment the result is false and angle is left
// unset, so callers must test it.
bool TrackStatistics::HelixAngle(const Track& t, const Helix& helix, float* angle)
{
  if (t.nNumberOfPoints < 2 || !t.fPoints)
    return false;
  const int m = t.nNumberOfPoints / 2;
  const float* a = t.fPoints + 3 * (m - 1);
  const float* b = t.fPoints + 3 * m;
  float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // Two equal points have no direction; d then stays zero instead of turning into NaN by division.
  if (len > 0)
    for (float& c : d)
      c /= len;
  const float c[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
  *angle = 180.0f * LookUpTable::GetHelixScalar(c, d, helix.centre, helix.axis, 0, false);
  return true;
}

// Appends to out without clearing it. Hidden or unsuitable tracks leave no gap, so a position in
// out is not a track index. For a property only a negative index is refused here; the caller must
// keep it below the property count.
void TrackStatistics::GatherTrackValues(const Track* tracks, int64_t count, const float* weights,
                                        int quantity, int index, bool perPoint, const Helix* helix,
                                        std::vector<float>& out)
{
  if (!tracks || count <= 0)
    return;
  switch (quantity)
  {
  case QuantityLength:
    for (int64_t i = 0; i < count; ++i)
      if (Shown(weights, i))
        out.push_back(tracks[i].fLength);
    return;
  case QuantityHelix:
    if (!helix)
      return;
    for (int64_t i = 0; i < count; ++i)
    {
      float angle;
      if (Shown(weights, i) && HelixAngle(tracks[i], *helix, &angle))
        out.push_back(angle);
    }
    return;
  case QuantityProperty:
    for (int64_t i = 0; i < count; ++i)
      if (Shown(weights, i) && tracks[i].fProperties && index >= 0)
        out.push_back(tracks[i].fProperties[index]);
    return;
  case QuantityScalar:
    if (perPoint)
    {
      // Sized once from the tracks' own point counts: a count kept elsewhere (the weight window's) may
      // differ from what is gathered.
      size_t points = 0;
      for (int64_t i = 0; i < count; ++i)
        if (Shown(weights, i) && HasScalar(tracks[i], index))
          points += size_t(std::max(tracks[i].nNumberOfPoints, 0));
      out.reserve(out.size() + points);
      for (int64_t i = 0; i < count; ++i)
      {
        const Track& t = tracks[i];
        if (Shown(weights, i) && HasScalar(t, index) && t.nNumberOfPoints > 0)
          out.insert(out.end(), t.fScalars[index], t.fScalars[index] + t.nNumberOfPoints);
      }
      return;
    }
    // One value per track, its mean, so a long track weighs no more than a short one.
    for (int64_t i = 0; i < count; ++i)
      if (Shown(weights, i) && HasScalar(tracks[i], index))
        out.push_back(tracks[i].GetMeanScalar(index));
    return;
  default:
    return;
  }
}

// The first pass finds the range and the second bins the values. counts must have room for `bins`
// entries, and bins must be at least 2. The result is the number of points visited, including NaN
// and infinite values that no bin counts, so it can exceed the sum of counts.
int64_t TrackStatistics::HistogramOfPoints(const Track* tracks, int64_t count, const float* weights,
                                           int scalar, long* counts, int bins, double* range, double* width)
{
  constexpr float kInf = std::numeric_limits<float>::infinity();
  std::fill(counts, counts + bins, 0L);
  // Range of the countable (finite) values; v - v is 0 only for them. Branch-free, so that the loop over
  // a track's values vectorises.
  float lo = kInf;
  float hi = -kInf;
  int64_t visited = 0;
  for (int64_t i = 0; i < count; ++i)
  {
    const Track& t = tracks[i];
    if (!Shown(weights, i) || !HasScalar(t, scalar) || t.nNumberOfPoints <= 0)
      continue;
    const float* s = t.fScalars[scalar];
    const int n = t.nNumberOfPoints;
    visited += n;
    float tlo = kInf, thi = -kInf;
    for (int j = 0; j < n; ++j)
    {
      const float v = s[j];
      const bool finite = v - v == 0;
      const float a = finite ? v : kInf;
      const float b = finite ? v : -kInf;
      tlo = a < tlo ? a : tlo;
      thi = b > thi ? b : thi;
    }
    lo = tlo < lo ? tlo : lo;
    hi = thi > hi ? thi : hi;
  }
  // True when no finite value was seen, as lo is still +infinity and hi -infinity. The counts stay
  // zero and the range becomes 0 to 1.
  if (!(lo <= hi))
  {
    range[0] = 0;
    range[1] = 1;
    *width = 1.0 / (bins - 1);
    return visited;
  }
  range[0] = double(lo);
  range[1] = double(hi);
  double w = (range[1] - range[0]) / bins;
  // If all finite values are equal the extent is 0; this width keeps the division below defined
  // and puts them all in bin 0.
  if (w == 0)
    w = 1.0 / bins;
  *width = w;

  // Bin indexes a block at a time in a branch-free loop, then the increments into four interleaved
  // partial histograms (runs of one value would otherwise make every increment wait for the one
  // before). Values left out go to the spare entry `bins`.
  const size_t stride = size_t(bins) + 1;
  std::vector<long> partial(4 * stride, 0L);
  long* p0 = partial.data();
  long* p1 = p0 + stride;
  long* p2 = p1 + stride;
  long* p3 = p2 + stride;
  const double minimum = range[0];
  const double last = bins - 1;
  constexpr int kBlock = 256;
  int index[kBlock];
  for (int64_t i = 0; i < count; ++i)
  {
    const Track& t = tracks[i];
    if (!Shown(weights, i) || !HasScalar(t, scalar) || t.nNumberOfPoints <= 0)
      continue;
    const float* s = t.fScalars[scalar];
    for (int start = 0; start < t.nNumberOfPoints; start += kBlock)
    {
      const int n = std::min(kBlock, t.nNumberOfPoints - start);
      const float* block = s + start;
      for (int j = 0; j < n; ++j)
      {
        const float v = block[j];
        double q = (double(v) - minimum) / w;
        // Clamped before the cast. For a range of 0 to 10 in 5 bins, w is 2: the value 3 gives 1.5
        // and bin 1, while the maximum 10 gives 5 and is pulled back to bin 4. NaN fails both
        // comparisons and becomes 0, so the cast stays defined even where its result is not used.
        q = q >= last ? last : q;
        q = q >= 1 ? q : 0;
        index[j] = v - v == 0 ? int(q) : bins;
      }
      int j = 0;
      for (; j + 4 <= n; j += 4)
      {
        ++p0[index[j]];
        ++p1[index[j + 1]];
        ++p2[index[j + 2]];
        ++p3[index[j + 3]];
      }
      // The last 0 to 3 indexes go to the first lane; the lanes are added up, so it does not
      // matter which one takes them.
      for (; j < n; ++j)
        ++p0[index[j]];
    }
  }
  // Stops before entry `bins`, which drops the values left out.
  for (int lane = 0; lane < 4; ++lane)
    for (int b = 0; b < bins; ++b)
      counts[b] += partial[size_t(lane) * stride + size_t(b)];
  return visited;
}

// The deviations need the finished mean, hence two passes. For 2, 4 and 6 the mean is 4, the
// squares add up to 8 and sd is sqrt(8 / 2) = 2. A single value gives sd 0, and no values give 0
// for both.
void TrackStatistics::MeanAndSDOfPoints(const Track* tracks, int64_t count, const float* weights, int scalar,
                                        double* mean, double* sd)
{
  const auto forEach = [&](auto fn)
  {
    for (int64_t i = 0; i < count; ++i)
    {
      const Track& t = tracks[i];
      if (Shown(weights, i) && HasScalar(t, scalar))
        for (int j = 0; j < t.nNumberOfPoints; ++j)
          fn(double(t.fScalars[scalar][j]));
    }
  };
  double sum = 0;
  int64_t n = 0;
  forEach([&](double v) { sum += v, ++n; });
  const double m = n ? sum / double(n) : 0;
  double squares = 0;
  forEach([&](double v) { squares += (v - m) * (v - m); });
  *mean = m;
  *sd = n > 1 ? std::sqrt(squares / double(n - 1)) : 0;
}

void TrackStatistics::GatherROIValues(const ROIData& roi, const float* image, const int dim[3],
                                      std::vector<float>& out)
{
  if (!image || !roi.m_fMask)
    return;
  const int* o = roi.m_nOffset;
  for (int z = 0; z < dim[2]; ++z)
    for (int y = 0; y < dim[1]; ++y)
      for (int x = 0; x < dim[0]; ++x)
      {
        // The mask has its own origin: with an offset of 10, image column 12 is mask column 2.
        const int mx = x - o[0], my = y - o[1], mz = z - o[2];
        // IsInside comes first because the mask indices can be negative or too large. The image
        // runs fastest in x: with dimensions 10, 20, 5, voxel (3, 2, 1) is element (1 * 20 + 2) *
        // 10 + 3 = 223.
        if (roi.IsInside(mx, my, mz) && roi.m_fMask[mz][my][mx] > 0)
          out.push_back(image[(int64_t(z) * dim[1] + y) * dim[0] + x]);
      }
}

void TrackStatistics::MeanAndSD(const float* values, size_t n, double* mean, double* sd)
{
  double sum = 0;
  for (size_t i = 0; i < n; ++i)
    sum += values[i];
  const double m = n ? sum / double(n) : 0;
  double squares = 0;
  for (size_t i = 0; i < n; ++i)
    squares += (values[i] - m) * (values[i] - m);
  *mean = m;
  *sd = n > 1 ? std::sqrt(squares / double(n - 1)) : 0;
}

void TrackStatistics::MeanAndSD(const std::vector<double>& values, double* mean, double* sd)
{
  const size_t n = values.size();
  double sum = 0;
  for (double v : values)
    sum += v;
  const double m = n ? sum / double(n) : 0;
  double squares = 0;
  for (double v : values)
    squares += (v - m) * (v - m);
  *mean = m;
  *sd = n > 1 ? std::sqrt(squares / double(n - 1)) : 0;
}

// Walks along the track from its crossing with the plane and takes a value after each full step of
// path length. step must be positive. A negative scalar means count mode, which stores 0 per
// sample because only their number matters. Without a crossing the result is false and out is
// unchanged.
bool TrackStatistics::SampleAlongTrack(const Track& t, const double normal[3], const double planePoint[3],
                                       double step, int scalar, DistanceSamples& out)
{
  const bool countMode = scalar < 0;
  if (!countMode && !HasScalar(t, scalar))
    return false;
  const int n = t.nNumberOfPoints;
  double h[3];
  int g = -1;
  if (n < 2 || !t.IntersectWithPlane(normal, planePoint, h, &g) || g < 0 || g + 1 >= n)
    return false;
  const float* p = t.fPoints;
  const float* s = countMode ? nullptr : t.fScalars[scalar];
  // Linear interpolation, where d is the distance left to b, so a weighs d / L. With L = 4, d = 1
  // and values 10 at a and 20 at b, the result is 2.5 + 15 = 17.5.
  const auto value = [&](int a, int b, double d, double L)
  { return countMode ? 0.0 : double(s[a]) * (d / L) + (1 - d / L) * double(s[b]); };

  double u[3] = {double(p[3 * (g + 1)]) - p[3 * g], double(p[3 * (g + 1) + 1]) - p[3 * g + 1],
                 double(p[3 * (g + 1) + 2]) - p[3 * g + 2]};
  const double ulen = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  if (ulen > 0)
    for (double& c : u)
      c /= ulen;
  // Gives positive steps to the side the normal points to, whichever way the track's points are
  // stored, so tracks running in opposite directions are averaged on the same side.
  const int sigma = u[0] * normal[0] + u[1] * normal[1] + u[2] * normal[2] > 0 ? 1 : -1;

  // The crossing, under step 0. A crossing segment of no length has only one value to give.
  double L = Distance(p + 3 * g, p + 3 * (g + 1));
  double d = Distance(h, p + 3 * (g + 1));
  out[0].push_back(L > 0 ? value(g, g + 1, d, L) : (countMode ? 0.0 : double(s[g + 1])));

  // Forward, towards higher point indices.
  int j = g + 1;
  int k = sigma;
  // d is the path left from the last sample to point j. With a step of 2, 0.5 left and a next
  // segment of 3, d grows to 3.5 and the sample leaves 1.5, halfway along that segment. A last
  // piece shorter than a step gives no sample.
  while (j < n)
  {
    bool ended = false;
    while (step > d)
    {
      if (++j >= n)
      {
        ended = true;
        break;
      }
      L = Distance(p + 3 * (j - 1), p + 3 * j);
      d += L;
    }
    if (ended)
      break;
    d -= step;
    out[k].push_back(value(j - 1, j, d, L));
    k += sigma;
  }

  // Backward, towards lower point indices.
  j = g;
  k = -sigma;
  L = Distance(p + 3 * (g + 1), p + 3 * g);
  d = Distance(h, p + 3 * g);
  while (j >= 0)
  {
    bool ended = false;
    while (step > d)
    {
      if (--j < 0)
      {
        ended = true;
        break;
      }
      L = Distance(p + 3 * (j + 1), p + 3 * j);
      d += L;
    }
    if (ended)
      break;
    d -= step;
    out[k].push_back(value(j + 1, j, d, L));
    k -= sigma;
  }
  return true;
}

/*
 * Finds the main axis of many line segments by summing the outer product of each unit direction
 * with itself. A direction and its opposite give the same product, so tracks stored in opposite
 * senses reinforce each other instead of cancelling. Sums can be gathered in parts and merged
 * before the eigenvector is taken.
 */
#include "TrackMath.h"

#include "MyMath.h"
#include "Track.h"

#include <cmath>

void SegmentScatter::AddPolyline(const float* points, int n)
{
  double xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;
  for (int i = 0; i + 1 < n; ++i)
  {
    const float* a = points + 3 * i;
    double d[3] = {double(a[3]) - a[0], double(a[4]) - a[1], double(a[5]) - a[2]};
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A zero-length segment skips the division and adds only zeros, yet it still counts as a
    // segment below.
    if (len != 0)
    {
      const double inv = 1 / len;
      for (double& c : d)
        c *= inv;
    }
    xx += d[0] * d[0];
    xy += d[0] * d[1];
    xz += d[0] * d[2];
    yy += d[1] * d[1];
    yz += d[1] * d[2];
    zz += d[2] * d[2];
  }
  s[0] += xx;
  s[1] += xy;
  s[2] += xz;
  s[3] += yy;
  s[4] += yz;
  s[5] += zz;
  // Five points add 4 segments; one point or none adds nothing.
  if (n > 1)
    segments += n - 1;
}

void SegmentScatter::AddSums(double xx, double xy, double xz, double yy, double yz, double zz, int64_t count)
{
  s[0] += xx;
  s[1] += xy;
  s[2] += xz;
  s[3] += yy;
  s[4] += yz;
  s[5] += zz;
  if (count > 0)
    segments += count;
}

void SegmentScatter::Add(const SegmentScatter& other)
{
  for (int k = 0; k < 6; ++k)
    s[k] += other.s[k];
  segments += other.segments;
}

void SegmentScatter::GetPrincipalDirection(double out[3]) const
{
  out[0] = out[1] = out[2] = 0;
  if (segments == 0)
    return;
  // The six sums are spread into a full symmetric matrix in local rows, so this const method
  // leaves s alone.
  double r0[3] = {s[0], s[1], s[2]}, r1[3] = {s[1], s[3], s[4]}, r2[3] = {s[2], s[4], s[5]};
  double* a[3] = {r0, r1, r2};
  double v0[3], v1[3], v2[3];
  double* v[3] = {v0, v1, v2};
  double values[3];
  CMyMath::MyJacobi(a, 3, values, v);
  // Eigenvectors are the columns of v, so component k of the first one is v[k][0].
  for (int k = 0; k < 3; ++k)
    out[k] = v[k][0];
}

void GetMeanVector(const Track* tracks, int64_t count, const float* weights, double out[3])
{
  SegmentScatter scatter;
  for (int64_t i = 0; i < count; ++i)
    if (!weights || weights[i] > 0)
      scatter.AddPolyline(tracks[i].fPoints, tracks[i].nNumberOfPoints);
  scatter.GetPrincipalDirection(out);
}

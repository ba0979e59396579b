/*
 * Sorts a group's tracks into two families that cross two mean tracks. Run finds the axis group
 * and the centre, derives two axis directions and passes on to Split. Split first gathers the axis
 * group's tracks by direction, averages each bundle into a mean track, then refills the same
 * family lists with the group's tracks that run across the nearer mean. The centre and axes are
 * shared state that must be set before Split is called. Results stay in the object until Clear or
 * the next Split.
 */
#include "CrossingFamilies.h"

#include "MyMath.h"
#include "OdfFunc.h"
#include "ROIData.h"
#include "TrackFilter.h"
#include "TrackGroup.h"

#include <QDebug>

#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

namespace
{

struct Point
{
  double x[3];
};

double Dot(const double* a, const double* b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

template <typename A, typename B> double Distance(const A* a, const B* b)
{
  double s = 0;
  for (int k = 0; k < 3; ++k)
    s += (double(a[k]) - double(b[k])) * (double(a[k]) - double(b[k]));
  return std::sqrt(s);
}

// The record of a mean track: the sample means in index order, measured on the grid.
Track MakeTrackFromSamples(const std::map<int, std::vector<Point>>& samples, const int dim[3],
                           const float voxelSize[3])
{
  Track t;
  t.Reset();
  if (samples.empty())
    return t;
  t.fPoints = static_cast<float*>(std::malloc(sizeof(float) * 3 * samples.size()));
  if (!t.fPoints)
    return t;
  int n = 0;
  // The map yields its keys in ascending order, so the negative indexes come first and the points
  // run from one end of the mean track to the other. Each point averages however many tracks
  // reached that index: x values 1 and 2 give 1.5.
  for (const auto& entry : samples)
  {
    double sum[3] = {0, 0, 0};
    for (const Point& p : entry.second)
      for (int k = 0; k < 3; ++k)
        sum[k] += p.x[k];
    for (int k = 0; k < 3; ++k)
      t.fPoints[3 * n + k] = float(sum[k] / double(entry.second.size()));
    ++n;
  }
  t.nNumberOfPoints = n;
  const short d[3] = {short(dim[0]), short(dim[1]), short(dim[2])};
  t.Update(d, voxelSize, false);
  return t;
}

} // namespace

CrossingFamilies::CrossingFamilies() : axisGroup(nullptr)
{
  for (int k = 0; k < 3; ++k)
  {
    centre[k] = 0;
    for (int j = 0; j < 3; ++j)
      axes[k][j] = 0;
  }
  // Both records are put in their starting state before Clear can call Delete on them.
  meanA.Reset();
  meanB.Reset();
}

CrossingFamilies::~CrossingFamilies()
{
  Clear();
}

const char* CrossingFamilies::Message(int result)
{
  switch (result)
  {
  case CrossingOK:
    return "OK";
  case CrossingNoAxisGroup:
    return "No axis group";
  case CrossingNoReferenceROI:
    return "No reference ROI";
  case CrossingNoAxis:
    return "No axis found";
  default:
    return "Unknown result";
  }
}

void CrossingFamilies::Clear()
{
  meanA.Delete();
  meanB.Delete();
  familyA.clear();
  familyB.clear();
  approachA.clear();
  approachB.clear();
}

// Hands the mean tracks to the caller. They are reset rather than deleted, so that a later Clear
// does not release what the caller now holds.
void CrossingFamilies::TakeMeanTracks(Track* a, Track* b)
{
  *a = meanA;
  *b = meanB;
  meanA.Reset();
  meanB.Reset();
}

// Gives the unit vector from point i to the next one. The last point has no next, so it looks back
// to the previous one and its sign is reversed; callers therefore compare directions by absolute
// value or flip them. The result is zero for a bad index, a track under two points or coincident
// points.
void CrossingFamilies::LocalDirection(const Track& track, int i, double* out)
{
  out[0] = out[1] = out[2] = 0;
  const int n = track.nNumberOfPoints;
  if (n < 2 || i < 0 || i >= n)
    return;
  const float* p = track.fPoints + 3 * i;
  const float* q = i + 1 < n ? p + 3 : p - 3;
  double len = 0;
  for (int k = 0; k < 3; ++k)
  {
    out[k] = double(q[k]) - p[k];
    len += out[k] * out[k];
  }
  if (len != 0)
  {
    len = std::sqrt(len);
    for (int k = 0; k < 3; ++k)
      out[k] /= len;
  }
}

// Averages a bundle by resampling every usable track at equal steps from where it crosses a common
// disk. Sample i of each track lies i steps from its own crossing, so equal indexes can be
// averaged whatever the tracks' point spacing.
Track CrossingFamilies::MakeMeanTrack(const Track* tracks, const QList<int>& indexes, const float centre[3],
                                      const double reference[3], const int* bounds, const int dim[3],
                                      const float voxelSize[3])
{
  std::map<int, std::vector<Point>> samples;

  // The bundle's disk: mean nearest point and mean local direction, the directions flipped to agree
  // with the first track's (point order is arbitrary).
  double sumDir[3] = {0, 0, 0};
  double sumPoint[3] = {0, 0, 0};
  double familyRef[3] = {0, 0, 0};
  int used = 0;
  // Stays -1 for empty records, which the second loop then skips.
  std::vector<int> nearest(size_t(indexes.size()), -1);
  for (int j = 0; j < indexes.size(); ++j)
  {
    const Track& t = tracks[indexes[j]];
    if (t.nNumberOfPoints < 1)
      continue; // an empty record has no nearest point
    int k = 0;
    float pk[3];
    t.DistanceToTrack(centre, &k, pk);
    nearest[size_t(j)] = k;
    double dk[3];
    LocalDirection(t, k, dk);
    if (used == 0)
      for (int c = 0; c < 3; ++c)
        familyRef[c] = dk[c];
    else if (Dot(dk, familyRef) < 0)
      for (int c = 0; c < 3; ++c)
        dk[c] = -dk[c];
    for (int c = 0; c < 3; ++c)
    {
      sumDir[c] += dk[c];
      sumPoint[c] += pk[c];
    }
    ++used;
  }
  if (used == 0)
    return MakeTrackFromSamples(samples, dim, voxelSize);

  double D[3], C[3];
  for (int c = 0; c < 3; ++c)
  {
    D[c] = sumDir[c] / used;
    C[c] = sumPoint[c] / used;
  }
  // The reference only decides which side of the disk gets the positive indexes.
  if (Dot(D, reference) < 0)
    for (int c = 0; c < 3; ++c)
      D[c] = -D[c];

  const double step = voxelSize[0];
  for (int j = 0; j < indexes.size(); ++j)
  {
    if (nearest[size_t(j)] < 0)
      continue;
    const Track& t = tracks[indexes[j]];
    double X[3];
    int k = 0;
    // A track that misses the disk adds nothing to the mean.
    if (!Track::IntersectWithDisk(t.fPoints, t.nNumberOfPoints, D, C, step, X, &k, 90, 0))
      continue;
    samples[0].push_back(Point{{X[0], X[1], X[2]}});

    const float* pk = t.fPoints + 3 * k;
    const float* pk1 = pk + 3;
    const double seg[3] = {double(pk1[0]) - pk[0], double(pk1[1]) - pk[1], double(pk1[2]) - pk[2]};
    const double segLength = std::sqrt(Dot(seg, seg));
    // Without this, the fraction below would divide by zero; such a track leaves only its sample
    // at index 0.
    if (segLength == 0)
      continue;
    // Tells whether the track's point order runs along D, so that index +1 lies on the same side
    // for all tracks.
    const int sign = Dot(seg, D) >= 0 ? 1 : -1;
    // Position of the crossing within segment k: 0.5 from its start on a segment of length 2 gives
    // 0.25.
    const double t0 = Distance(pk, X) / segLength;

    // The first pass walks along D and fills 1, 2, 3 and so on; the second starts again at the
    // crossing and fills -1, -2, -3.
    for (int pass = 0; pass < 2; ++pass)
    {
      const int direction = pass == 0 ? sign : -sign;
      int segment = k;
      double frac = t0;
      for (int i = 1;; ++i)
      {
        // The test looks at the previous index, so bounds of -5 and 5 let samples -6 to 6 in. With
        // null bounds the walk ends only when MovePointAlong fails.
        if (bounds && (pass == 0 ? (i - 1 > bounds[1]) : (-(i - 1) < bounds[0])))
          break;
        Point p;
        if (!t.MovePointAlong(segment, frac, step, direction, &segment, &frac, p.x))
          break;
        samples[pass == 0 ? i : -i].push_back(p);
      }
    }
  }
  return MakeTrackFromSamples(samples, dim, voxelSize);
}

// Sums the products of each direction with itself, so opposite directions reinforce each other:
// (1,0,0) and (-1,0,0) both add 1 to s[0][0], where a plain sum would cancel. The result is column
// 0 of the vectors from MyJacobi. Returns false, with out untouched, when no track has the voxel.
bool CrossingFamilies::CalculateMeanVector(const Track* tracks, int64_t count, int x, int y, int z,
                                           const float voxelSize[3], double* out)
{
  float s[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  int contributions = 0;
  for (int64_t i = 0; i < count; ++i)
  {
    float d[3];
    if (!tracks[i].HasVoxel(x, y, z, voxelSize, d))
      continue;
    // A single point has no direction: it counts as a contribution but adds zeros.
    if (tracks[i].nNumberOfPoints < 2)
      d[0] = d[1] = d[2] = 0;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        s[r][c] += d[r] * d[c];
    ++contributions;
  }
  if (contributions == 0)
    return false;
  float* rows[3] = {s[0], s[1], s[2]};
  float values[3];
  float v[3][3];
  float* vectors[3] = {v[0], v[1], v[2]};
  CMyMath::MyJacobi(rows, 3, values, vectors);
  for (int k = 0; k < 3; ++k)
    out[k] = v[k][0];
  return true;
}

// Uses the group's first track group filter as the axis group. axisGroup stays null on any
// failure.
int CrossingFamilies::FindReference(TrackGroup* group)
{
  axisGroup = nullptr;
  const QList<TrackFilterByTrackGroup*> filters = group->GetTrackGroupFilters();
  if (filters.isEmpty())
    return CrossingNoAxisGroup;
  TrackGroup* axis = qobject_cast<TrackGroup*>(filters.first()->GetTrackGroup());
  if (!axis)
    return CrossingNoAxisGroup;
  const ROIData* roi = group->m_pCenterROI.data();
  if (!roi)
  {
    const QList<ROIData*> rois = axis->GetROIs();
    if (rois.isEmpty())
      return CrossingNoReferenceROI;
    // The choice is stored in the group, so later runs use the same ROI while it is set.
    group->m_pCenterROI = rois.first();
    roi = rois.first();
  }
  // The half voxel moves the point to the voxel's middle: offset 10, centre 5 and size 2 give 31.
  for (int k = 0; k < 3; ++k)
    centre[k] = (roi->m_nOffset[k] + roi->m_nCenter[k] + 0.5) * roi->m_fVoxelSize[k];
  axisGroup = axis;
  return CrossingOK;
}

int CrossingFamilies::Run(TrackGroup* group, const int* bounds)
{
  const int result = FindReference(group);
  if (result != CrossingOK)
    return result;
  short odf[3] = {0, 0, 0};
  group->CalculateOdfMaxIndex(axisGroup, odf);
  // An index outside the direction table falls back to direction 0.
  for (int k = 0; k < 3; ++k)
    OdfFunc::GetVector(odf[k] >= 0 && odf[k] < OdfFunc::NumberOfDirections ? odf[k] : 0, axes[k]);
  return Split(group->GetTracks(), group->GetNumberOfTracks(), axisGroup->m_fWeights, group->m_fWeights,
               bounds, group->m_nDim, group->m_fVoxelSize);
}

// Both weight arrays are indexed by the same track number, so each must hold at least count
// entries.
int CrossingFamilies::Split(const Track* tracks, int64_t count, const float* axisWeights,
                            const float* groupWeights, const int* bounds, const int dim[3],
                            const float voxelSize[3])
{
  Clear();
  for (int64_t i = 0; i < count; ++i)
  {
    if (!(axisWeights[i] > 0))
      continue;
    const Track& t = tracks[i];
    const int n = t.nNumberOfPoints;
    if (n < 2)
      continue;
    // Takes the middle point but keeps a next one available: n = 2 would give 1 and is moved to 0,
    // while n = 3 keeps 1.
    int m = n / 2;
    if (m + 1 >= n)
      m = n - 2;
    double d[3];
    LocalDirection(t, m, d);
    // 0.5 is the cosine of 60 degrees, so a track joins an axis when within 60 degrees of it, in
    // either sense. Axis 0 is tested first and wins when both fit.
    if (std::fabs(Dot(axes[0], d)) > 0.5)
      familyA.append(int(i));
    else if (std::fabs(Dot(axes[1], d)) > 0.5)
      familyB.append(int(i));
  }
  if (familyA.isEmpty() || familyB.isEmpty())
  {
    qDebug() << Message(CrossingNoAxis);
    Clear();
    return CrossingNoAxis;
  }

  const float c[3] = {float(centre[0]), float(centre[1]), float(centre[2])};
  meanA = MakeMeanTrack(tracks, familyA, c, axes[1], bounds, dim, voxelSize);
  meanB = MakeMeanTrack(tracks, familyB, c, axes[0], bounds, dim, voxelSize);
  // A mean track of fewer than two points has no direction to test crossings against.
  if (meanA.nNumberOfPoints < 2 || meanB.nNumberOfPoints < 2)
  {
    qDebug() << Message(CrossingNoAxis);
    Clear();
    return CrossingNoAxis;
  }

  // From here the lists hold the result: tracks of the group, no longer the bundles the means were
  // built from.
  familyA.clear();
  familyB.clear();
  const float far = float(10000 * voxelSize[0]);
  for (int64_t i = 0; i < count; ++i)
  {
    if (!(groupWeights[i] > 0))
      continue;
    const Track& t = tracks[i];
    if (t.nNumberOfPoints < 2)
      continue; // no local direction to test
    NearestApproach a, b;
    a.distance = meanA.DistanceBetweenTrack(t, &a.trackIndex, a.trackPoint, &a.meanIndex, a.meanPoint);
    b.distance = meanB.DistanceBetweenTrack(t, &b.trackIndex, b.trackPoint, &b.meanIndex, b.meanPoint);
    // A tie goes to B. In that case b is not above a, so requiring a to be below the limit bounds
    // both distances.
    const bool nearerA = b.distance > a.distance;
    if (!nearerA && !(a.distance < far))
      continue;
    const Track& mean = nearerA ? meanA : meanB;
    const NearestApproach& r = nearerA ? a : b;
    double dt[3], dm[3];
    LocalDirection(t, r.trackIndex, dt);
    LocalDirection(mean, r.meanIndex, dm);
    if (!(std::fabs(Dot(dt, dm)) < 0.5))
      continue; // runs along the mean track rather than across it
    if (nearerA)
    {
      // Index and approach are appended together, so entry j of one list belongs to entry j of the
      // other.
      familyA.append(int(i));
      approachA.append(r);
    }
    else
    {
      familyB.append(int(i));
      approachB.append(r);
    }
  }
  return CrossingOK;
}

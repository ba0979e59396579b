/*
 * These tests pin track lengths, voxel lists, movement, crossings and scalar sampling to
 * hand-worked numbers. Most build a TrackOnPoints, which lends a vector's buffer to a Track, then
 * call Measure before reading anything that Track::Update fills, such as the voxel list and
 * lengths. ReferenceVoxels repeats the voxel rule in slow, plain form: fixed cases check it
 * against written lists, and random walks then use it to judge Track::GetVoxels.
 */
#include "Track.h"
#include "TrackMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{
// A record over the given points (owned by the vector; the record does not free them).
struct TrackOnPoints
{
  // The track points into this vector's buffer, so the vector must not grow or be reassigned after
  // construction.
  std::vector<float> points;
  Track track;

  explicit TrackOnPoints(std::vector<float> p) : points(std::move(p))
  {
    track.Reset();
    // Points are packed as x, y, z, so 6 floats make 2 points.
    track.nNumberOfPoints = int(points.size() / 3);
    track.fPoints = points.data();
  }
  ~TrackOnPoints()
  {
    track.fPoints = nullptr; // the vector owns them
    track.Delete();
  }
  void Measure(const short* dim, const float* voxelSize, bool hide = false)
  {
    track.Update(dim, voxelSize, hide);
  }
  std::vector<short> Voxels() const
  {
    // Each voxel takes three shorts. A count of zero gives an empty vector.
    return std::vector<short>(track.nVoxelList, track.nVoxelList + 3 * track.nNumberOfVoxels);
  }
};

// With 1 mm voxels the index is the integer part of a coordinate, clamped to 0..9, so expected
// lists can be read straight off the points.
const short kDim10[3] = {10, 10, 10};
const float kMm1[3] = {1, 1, 1};

// The voxel-list rule written plainly (linear presence search), to compare the fast builder against.
void ReferenceFill(std::vector<short>& list, const short* a, const short* b)
{
  bool present = false;
  for (size_t i = 0; i < list.size(); i += 3)
    present = present || (list[i] == a[0] && list[i + 1] == a[1] && list[i + 2] == a[2]);
  if (!present)
    list.insert(list.end(), a, a + 3);
  if (std::abs(b[0] - a[0]) <= 1 && std::abs(b[1] - a[1]) <= 1 && std::abs(b[2] - a[2]) <= 1)
  {
    // The end is compared with the start alone, not with the whole list. That is why a path 0, 1,
    // 0 lists voxel 0 twice, while a step within one voxel adds nothing.
    if (b[0] != a[0] || b[1] != a[1] || b[2] != a[2])
      list.insert(list.end(), b, b + 3);
    return;
  }
  // Here at least one axis differs by 2 or more, so the midpoint lies strictly between the ends on
  // that axis and the recursion terminates. Indices are not negative, so odd sums round down: 0
  // and 3 give 1.
  const short m[3] = {short((a[0] + b[0]) / 2), short((a[1] + b[1]) / 2), short((a[2] + b[2]) / 2)};
  ReferenceFill(list, a, m);
  ReferenceFill(list, m, b);
}

std::vector<short> ReferenceVoxels(const std::vector<float>& p, const short* dim, const float* vs, bool hide)
{
  std::vector<short> list;
  auto index = [&](const float* q, int k)
  {
    // The cast truncates towards zero, so -0.5 already becomes 0, while -3 needs the clamp below.
    // At the other end, 40 on a grid of 10 becomes 9.
    int i = int(q[k] / vs[k]);
    return short(dim[k] <= 0 || i < 0 ? 0 : (i >= dim[k] ? dim[k] - 1 : i));
  };
  // Adding 3 to i, rather than subtracting from the size, avoids unsigned wrap-around on an empty
  // vector. A single point forms no segment.
  for (size_t i = 0; i + 3 < p.size(); i += 3)
  {
    const float* q = &p[i];
    const double len =
        std::sqrt(std::pow(q[3] - q[0], 2) + std::pow(q[4] - q[1], 2) + std::pow(q[5] - q[2], 2));
    // Only the x voxel size counts as the limit, and a segment exactly that long is skipped too.
    if (hide && !(len < vs[0]))
      continue;
    const short a[3] = {index(q, 0), index(q, 1), index(q, 2)};
    const short b[3] = {index(q + 3, 0), index(q + 3, 1), index(q + 3, 2)};
    ReferenceFill(list, a, b);
  }
  return list;
}
} // namespace

TEST(Track, StraightTrackIsMeasuredOnItsGrid)
{
  TrackOnPoints t({0.5f, 0.5f, 0.5f, 3.5f, 0.5f, 0.5f});
  t.Measure(kDim10, kMm1);
  EXPECT_FLOAT_EQ(t.track.fLength, 3);
  EXPECT_FLOAT_EQ(t.track.fLengthInVoxel, 3);
  EXPECT_FLOAT_EQ(t.track.fStraightness, 1);
  EXPECT_EQ(t.Voxels(), (std::vector<short>{0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0}));
  EXPECT_EQ(t.track.nVoxelMin[0], 0);
  EXPECT_EQ(t.track.nVoxelMax[0], 3);
}

TEST(Track, VoxelListHalvesSegmentsAndClampsToTheGrid)
{
  struct Case
  {
    const char* what;
    std::vector<float> points;
    std::vector<short> voxels;
  } cases[] = {
      {"halving 0 to 4", {0.5f, 0.5f, 0.5f, 4.5f, 0.5f, 0.5f}, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0}},
      {"diagonal by halving",
       {0.5f, 0.5f, 0.5f, 2.5f, 4.5f, 0.5f},
       {0, 0, 0, 0, 1, 0, 1, 2, 0, 1, 3, 0, 2, 4, 0}},
      {"negative coordinates map to 0", {-3.f, -0.5f, 0.5f, 1.5f, 0.5f, 0.5f}, {0, 0, 0, 1, 0, 0}},
      {"beyond the grid clamps to the border", {8.5f, 0.5f, 9.5f, 40.f, 0.5f, 99.f}, {8, 0, 9, 9, 0, 9}},
      {"revisited voxel is listed again",
       {0.5f, 0.5f, 0.5f, 1.5f, 0.5f, 0.5f, 0.6f, 0.5f, 0.5f},
       {0, 0, 0, 1, 0, 0, 0, 0, 0}},
      {"points inside one voxel share it", {0.1f, 0.1f, 0.1f, 0.5f, 0.5f, 0.5f, 0.9f, 0.9f, 0.9f}, {0, 0, 0}},
      {"one point has no voxels", {0.5f, 0.5f, 0.5f}, {}},
  };
  for (const Case& c : cases)
  {
    TrackOnPoints t(c.points);
    t.Measure(kDim10, kMm1);
    EXPECT_EQ(t.Voxels(), c.voxels) << c.what;
    // Checking the reference on the same cases matters because the random-walk test has no other
    // source of expected values.
    EXPECT_EQ(t.Voxels(), ReferenceVoxels(c.points, kDim10, kMm1, false)) << c.what;
  }
}

TEST(Track, VoxelListWithNonPositiveDimensionIsVoxelZero)
{
  const short dim[3] = {0, 10, 10};
  TrackOnPoints t({5.5f, 0.5f, 0.5f, 7.5f, 1.5f, 0.5f});
  t.Measure(dim, kMm1);
  // The zero x dimension forces x to 0 for both ends, although they lie at 5.5 and 7.5; y still
  // runs from 0 to 1.
  EXPECT_EQ(t.Voxels(), (std::vector<short>{0, 0, 0, 0, 1, 0}));
}

// Long and revisiting random walks, with and without skipped long segments, against the plain rule:
// checks the presence test of the fast builder (recent entries, scans and its hash index).
TEST(Track, VoxelListMatchesPlainRuleOnLongWalks)
{
  // The fixed seed keeps the walks repeatable, so a failing walk number can be run again.
  std::mt19937 rng(7);
  // Steps reach past the 1 mm voxel size, so the hide rule drops some segments and keeps others.
  std::uniform_real_distribution<float> step(-1.5f, 1.5f), jump(0.f, 1.f);
  const short dim[3] = {20, 20, 20};
  const float vs[3] = {1.f, 1.f, 1.f};
  for (int walk = 0; walk < 6; ++walk)
  {
    std::vector<float> p = {10.f, 10.f, 10.f};
    for (int i = 1; i < 1200; ++i)
    {
      const float* q = &p[p.size() - 3];
      float next[3];
      // Each coordinate has a 2% chance of jumping anywhere in the grid. Otherwise it steps and
      // wraps: 0.5 - 1.2 + 20 gives 19.3. Wrapping keeps the walk inside the grid, where it
      // revisits voxels. All three values are computed before the insert, which may reallocate and
      // leave q dangling.
      for (int k = 0; k < 3; ++k)
        next[k] = jump(rng) < 0.02f ? jump(rng) * 20.f : std::fmod(q[k] + step(rng) + 20.f, 20.f);
      p.insert(p.end(), next, next + 3);
    }
    for (bool hide : {false, true})
    {
      std::vector<short> fast;
      short* list = nullptr;
      int count = 0;
      ASSERT_TRUE(Track::GetVoxels(p.data(), int(p.size() / 3), dim, vs, list, count, hide));
      fast.assign(list, list + 3 * count);
      // GetVoxels hands the list over to the caller, who releases it with free, so it is copied
      // first.
      std::free(list);
      EXPECT_EQ(fast, ReferenceVoxels(p, dim, vs, hide)) << "walk " << walk << " hide " << hide;
    }
  }
}

TEST(Track, LongSegmentRules)
{
  // Length: segments of twice the largest voxel size (6 mm on 2 x 2 x 3) or more are left out.
  const float grid[3] = {2, 2, 3};
  // The segments are 5.9, 6 and 7 mm; the second sits exactly on the limit to show that it is left
  // out.
  const std::vector<float> p = {0, 0, 0, 5.9f, 0, 0, 5.9f, 6.0f, 0, 5.9f, 6.0f, 7.0f};
  EXPECT_NEAR(Track::GetTrackLength(p.data(), 4, false, grid), 5.9 + 6 + 7, 1e-5);
  EXPECT_NEAR(Track::GetTrackLength(p.data(), 4, true, grid), 5.9, 1e-5);

  // Voxel list: with the rule on, segments not shorter than the x voxel size add no voxels.
  const short dim[3] = {20, 20, 20};
  const float mm2[3] = {2, 2, 2};
  // The points fall in x voxels 0, 3 and 5, and both segments are 5 mm against a 2 mm limit.
  TrackOnPoints jumps({1, 1, 1, 6, 1, 1, 11, 1, 1});
  jumps.Measure(dim, mm2, true);
  EXPECT_EQ(jumps.track.nNumberOfVoxels, 0);
  EXPECT_GT(jumps.track.nVoxelMin[0], jumps.track.nVoxelMax[0]) << "an empty list has an empty box";
  // Measuring the same track again must rebuild the list from scratch, now with the gaps filled.
  jumps.Measure(dim, mm2, false);
  EXPECT_EQ(jumps.Voxels(), (std::vector<short>{0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0}));

  // Update keeps both lengths whatever the voxel-list rule.
  TrackOnPoints mixed({1, 1, 1, 2, 1, 1, 7, 1, 1});
  mixed.Measure(dim, mm2, true);
  EXPECT_FLOAT_EQ(mixed.track.fLength, 6);
  EXPECT_FLOAT_EQ(mixed.track.fLengthWithoutLongSegments, 1);
  EXPECT_EQ(mixed.Voxels(), (std::vector<short>{0, 0, 0, 1, 0, 0})) << "the 1 mm segment only";
}

TEST(Track, LengthInVoxelStepsAddsChebyshevSteps)
{
  // The points lie in voxels 0,0,0, then 2,1,0 twice, then 0,0,3. Each step counts its largest
  // axis change: 2, 0 and 3.
  const std::vector<float> p = {0.5f, 0.5f, 0.5f, 2.5f, 1.5f, 0.5f, 2.6f, 1.6f, 0.6f, 0.5f, 0.5f, 3.5f};
  EXPECT_EQ(Track::GetTrackLengthInVoxel(p.data(), 4, kMm1), 2 + 0 + 3);
  // The expected sum holds the first two segments, about 2.236 + 0.173; the one from point 2 to
  // point 3 is not part of it.
  EXPECT_NEAR(Track::DistanceBetween2Points(p.data(), 0, 3), std::sqrt(5.0) + std::sqrt(0.03), 1e-5);
}

TEST(Track, MovePointAlong)
{
  // Segments 0..3 of lengths 1, 2, 2, 1 along x.
  TrackOnPoints t({0, 0, 0, 1, 0, 0, 3, 0, 0, 5, 0, 0, 6, 0, 0});
  struct Case
  {
    int segment;
    double t, distance;
    int direction;
    bool ok;
    int segmentOut;
    double tOut, x;
  } cases[] = {
      {1, 0.5, 0.5, 1, true, 1, 0.75, 2.5}, // forwards inside the segment
      {1, 0.5, 0.5, 0, true, 1, 0.25, 1.5}, // backwards inside the segment
      {1, 0.5, 1.5, 1, true, 2, 0.25, 3.5}, // forwards into segment 2
      {2, 0.5, 2.5, 0, true, 1, 0.25, 1.5}, // backwards into segment 1
      {1, 0.5, 1.5, 0, false, 0, 0, 0},     // backwards: segment 0 is never entered
      {2, 0.5, 3.5, 1, false, 0, 0, 0},     // forwards: would end on the last segment
      {3, 0.0, 0.5, 1, true, 3, 0.5, 5.5},  // staying on the last segment is fine
  };
  for (const Case& c : cases)
  {
    int segment = -1;
    double tOut = -1, point[3] = {-1, -1, -1};
    const bool ok = t.track.MovePointAlong(c.segment, c.t, c.distance, c.direction, &segment, &tOut, point);
    EXPECT_EQ(ok, c.ok) << c.segment << " " << c.distance << " " << c.direction;
    // Outputs are compared only on success; their values after a failed move are not pinned.
    if (ok && c.ok)
    {
      EXPECT_EQ(segment, c.segmentOut);
      EXPECT_NEAR(tOut, c.tOut, 1e-12);
      EXPECT_NEAR(point[0], c.x, 1e-12);
    }
  }
  // Three points: forwards past the end of segment 0 would need the last segment.
  TrackOnPoints three({0, 0, 0, 1, 0, 0, 2, 0, 0});
  EXPECT_FALSE(three.track.MovePointAlong(0, 0.5, 0.6, 1, nullptr, nullptr, nullptr));
  EXPECT_FALSE(three.track.MovePointAlong(5, 0.5, 0.1, 1, nullptr, nullptr, nullptr)) << "no such segment";
}

TEST(Track, DiskCrossingFirstQualifyingSegmentDecides)
{
  const double normal[3] = {1, 0, 0};
  const double centre[3] = {5, 5, 5};
  double crossing[3];
  int segment = -1;
  // 45 degrees to the normal at x = 5, then a second crossing along the normal at x = 10.
  TrackOnPoints t({4, 4, 5, 6, 6, 5, 9, 5, 5, 11, 5, 5});
  // The last two arguments are the largest and smallest accepted angle in degrees, in that order.
  EXPECT_TRUE(Track::IntersectWithDisk(t.points.data(), 4, normal, centre, 2, crossing, &segment, 90, 0));
  EXPECT_EQ(segment, 0);
  EXPECT_NEAR(crossing[1], 5, 1e-12);
  EXPECT_FALSE(Track::IntersectWithDisk(t.points.data(), 4, normal, centre, 2, crossing, &segment, 30, 0))
      << "45 degrees outside 0..30 rejects the track even though no later segment is tested";
  EXPECT_TRUE(t.track.IntersectWithDisk(normal, centre, 2, crossing, 50, 40));
  // Outside the radius the crossing is passed over.
  const double far[3] = {5, 50, 5};
  EXPECT_FALSE(t.track.IntersectWithDisk(normal, far, 2, crossing, 90, 0));
  // A segment at 120 degrees folds to 60.
  TrackOnPoints back({6, 5 - std::sqrt(3.f), 5, 4, 5 + std::sqrt(3.f), 5});
  EXPECT_TRUE(back.track.IntersectWithDisk(normal, centre, 2, crossing, 61, 59));
}

TEST(Track, PlaneCrossingGivesFirstCrossedSegment)
{
  TrackOnPoints t({0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0});
  // Only x matters for this plane, so the 7s show that the crossing need not be near the given
  // point.
  const double normal[3] = {1, 0, 0}, point[3] = {1.5, 7, 7};
  double crossing[3];
  int segment = -1;
  ASSERT_TRUE(t.track.IntersectWithPlane(normal, point, crossing, &segment));
  EXPECT_EQ(segment, 1);
  EXPECT_NEAR(crossing[0], 1.5, 1e-12);
  const double parallel[3] = {0, 1, 0};
  EXPECT_FALSE(t.track.IntersectWithPlane(parallel, point, crossing, &segment));
}

TEST(Track, QueriesOnVoxelsAndPoints)
{
  TrackOnPoints a({0.5f, 0.5f, 0.5f, 3.5f, 0.5f, 0.5f});
  TrackOnPoints b({2.5f, 0.5f, 0.5f, 2.5f, 3.5f, 0.5f});
  TrackOnPoints far({0.5f, 8.5f, 8.5f, 1.5f, 8.5f, 8.5f});
  for (TrackOnPoints* t : {&a, &b, &far})
    t->Measure(kDim10, kMm1);
  EXPECT_EQ(a.track.NumberOfVoxelsInCommon(b.track), 1);
  EXPECT_EQ(a.track.NumberOfVoxelsInCommon(b.track, kDim10, kMm1), 1);
  EXPECT_EQ(a.track.NumberOfVoxelsInCommon(far.track), 0);
  // The closest pair of points is 1 apart, at x = 3.5 and 2.5. The 0.5 limit fails even though the
  // lines themselves meet, so distance is taken between points.
  EXPECT_TRUE(a.track.IntersectWithTrack(b.track, 1.01));
  EXPECT_FALSE(a.track.IntersectWithTrack(b.track, 0.5));
  // The tracks' points are about 11.3 apart, well under 100, yet they share no voxel and are
  // expected not to intersect.
  EXPECT_FALSE(a.track.IntersectWithTrack(far.track, 100));

  const short inList[3] = {2, 0, 0}, outside[3] = {5, 1, 0};
  EXPECT_EQ(a.track.GetVoxelListIndex(inList), 2);
  // A voxel missing from the list yields the index of the nearest entry, here 3,0,0.
  EXPECT_EQ(a.track.GetVoxelListIndex(outside), 3);
  // A list that visits voxel 0,0,0 twice: the nearest entries tie and the earlier wins.
  TrackOnPoints loop({0.5f, 0.5f, 0.5f, 1.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f});
  loop.Measure(kDim10, kMm1);
  const short nearZero[3] = {0, 2, 0};
  EXPECT_EQ(loop.track.GetVoxelListIndex(nearZero), 0);

  const float p[3] = {2.0f, 0.5f, 0.5f};
  int index = -1;
  float nearest[3];
  // The query lies on the segment itself, but the distance is to the nearest stored point: 1.5 to
  // either end.
  EXPECT_NEAR(a.track.DistanceToTrack(p, &index, nearest), 1.5, 1e-6);
  EXPECT_EQ(index, 0) << "equal distances keep the earlier point";

  float direction[3];
  EXPECT_TRUE(b.track.HasVoxel(2, 2, 0, kMm1, direction));
  EXPECT_NEAR(direction[1], 1, 1e-6);
  EXPECT_FALSE(b.track.HasVoxel(3, 2, 0, kMm1, direction));
}

TEST(Track, ScalarsAreAddedSampledAndRemoved)
{
  TrackOnPoints t({0.5f, 0.5f, 0.5f, 1.5f, 0.5f, 0.5f, 3.5f, 0.5f, 0.5f});
  t.Measure(kDim10, kMm1);
  std::vector<float> volume(1000);
  // Each voxel holds its own linear index, so the points in x voxels 0, 1 and 3 sample 0, 1 and 3.
  for (size_t i = 0; i < volume.size(); ++i)
    volume[i] = float(i);
  ASSERT_TRUE(t.track.AddScalars(kDim10, kMm1, volume.data()));
  ASSERT_TRUE(t.track.AddScalars(kDim10, kMm1, volume.data()));
  EXPECT_EQ(t.track.nNumberOfScalars, 2);
  EXPECT_EQ(t.track.fScalars[1][2], 3.f);
  // Length-weighted: segment 1 mm with mean 0.5, segment 2 mm with mean 2.
  EXPECT_NEAR(t.track.GetMeanScalar(0), (0.5 * 1 + 2 * 2) / 3, 1e-6);
  EXPECT_EQ(t.track.GetMeanScalar(7), 0.f) << "no such array";
  EXPECT_TRUE(t.track.RemoveScalars(0));
  // Removing array 0 leaves one array, so index 1 no longer exists.
  EXPECT_FALSE(t.track.RemoveScalars(1));
  EXPECT_EQ(t.track.nNumberOfScalars, 1);
}

TEST(TrackMath, MeanVectorIsThePrincipalSegmentDirection)
{
  // The x steps are 1, 2 and -3, which cancel in a plain sum and would leave only y. The expected
  // x axis therefore shows that opposite directions reinforce each other.
  std::vector<float> alongX = {0, 0, 0, 1, 0, 0, 3, 0, 0}, backX = {5, 1, 1, 2, 1, 1},
                     alongY = {0, 0, 0, 0, 1, 0};
  Track tracks[3];
  const std::vector<float>* points[3] = {&alongX, &backX, &alongY};
  for (int i = 0; i < 3; ++i)
  {
    tracks[i].Reset();
    // The vectors keep ownership of the points, so Delete is not called on these tracks.
    tracks[i].fPoints = const_cast<float*>(points[i]->data());
    tracks[i].nNumberOfPoints = int(points[i]->size() / 3);
  }
  double out[3];
  GetMeanVector(tracks, 3, nullptr, out);
  // A principal axis has no preferred sign, hence the absolute value.
  EXPECT_NEAR(std::fabs(out[0]), 1, 1e-9);
  EXPECT_NEAR(out[1], 0, 1e-9);
  // One weight per track: zero leaves a track out, and a null array in the call above uses them
  // all.
  const float onlyY[3] = {0, 0, 1};
  GetMeanVector(tracks, 3, onlyY, out);
  EXPECT_NEAR(std::fabs(out[1]), 1, 1e-9);
  // With no weight at all there is no direction, and the result must be exactly zero.
  const float none[3] = {0, 0, 0};
  GetMeanVector(tracks, 3, none, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);
}

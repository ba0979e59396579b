// Measures and statistics of a track group's shown tracks, on hand-made tracks with known answers.

#include "ROIData.h"
#include "TrackArrayFixture.h"
#include "TrackGroupData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
// The group gets the fixture's whole array and shows just the listed tracks; the rest stay in it
// as hidden tracks that the measures must leave out. Add all tracks first, because the array
// pointer and the count are read here.
std::unique_ptr<TrackGroupData> MakeGroup(TrackArrayFixture& tracks, const QList<int>& shown)
{
  auto g = std::make_unique<TrackGroupData>(tracks.Tracks(), tracks.Count(), tracks.Dim(), tracks.VoxelSize(), -1,
                                            tracks.Properties());
  g->SetByIndices(shown);
  return g;
}

// n points along x from x0, one millimetre apart, at (y, z); one scalar and one property per track.
std::vector<float> XLine(float x0, int n, float y = 5.5f, float z = 5.5f)
{
  // n points make n - 1 segments: XLine(0.5f, 3) has x 0.5, 1.5, 2.5 and is 2 mm long.
  std::vector<float> p;
  for (int i = 0; i < n; ++i)
    p.insert(p.end(), {x0 + i, y, z});
  return p;
}
} // namespace

// ---------------------------------------------------------------- Statistics slots

TEST(TrackGroupDataStats, OneShownTrackGivesItsValuesAndZeroDeviations)
{
  TrackArrayFixture tracks(12, 12, 12, 1.0f, 1, 1);
  const int t = tracks.Add(XLine(0.5f, 3), {1, 2, 3}, {4});
  tracks.Add(XLine(0.5f, 5), {9, 9, 9, 9, 9}, {8}); // hidden
  auto g = MakeGroup(tracks, {t});
  // With one scalar and one property the slots are 0 for length, 1 for the property and 2 for the
  // scalar.
  g->CalculateInternalStats(1, 1);
  ASSERT_EQ(3u, g->m_vecStatsMean.size());
  EXPECT_DOUBLE_EQ(2.0, g->m_vecStatsMean[0]);
  EXPECT_DOUBLE_EQ(4.0, g->m_vecStatsMean[1]);
  EXPECT_DOUBLE_EQ(2.0, g->m_vecStatsMean[2]); // (1.5 + 2.5) / 2 along the track
  // A sample deviation divides by n - 1, which is 0 for one track; the result has to be exactly 0
  // and not NaN.
  for (double sd : g->m_vecStatsSD)
    EXPECT_EQ(0.0, sd);
}

TEST(TrackGroupDataStats, TwoTracksGiveHandComputedMeansAndDeviations)
{
  TrackArrayFixture tracks(12, 12, 12, 1.0f, 1, 1);
  const int a = tracks.Add(XLine(0.5f, 3), {1, 1, 1}, {1});         // 2 mm
  const int b = tracks.Add(XLine(0.5f, 5, 7.5f), {3, 3, 3, 3, 3}, {3}); // 4 mm
  auto g = MakeGroup(tracks, {a, b});
  g->m_vecStatsMean.assign(6, 7.0); // slots beyond n + m stay; those up to n + m are rewritten
  g->CalculateInternalStats(1, 1);
  EXPECT_EQ(6u, g->m_vecStatsMean.size());
  EXPECT_EQ(7.0, g->m_vecStatsMean[5]);
  // Lengths 2 and 4 have mean 3, and the properties 1 and 3 have mean 2. Each track counts once in
  // these two slots.
  EXPECT_DOUBLE_EQ(3.0, g->m_vecStatsMean[0]);
  EXPECT_DOUBLE_EQ(2.0, g->m_vecStatsMean[1]);
  // The scalar slot weights each track by its length: (2 * 1 + 4 * 3) / 6 = 14 / 6, where a plain
  // mean would give 2.
  EXPECT_NEAR(14.0 / 6.0, g->m_vecStatsMean[2], 1e-12);
  // Both pairs lie 1 either side of their mean, so the sample deviation is sqrt((1 + 1) / (2 -
  // 1)).
  EXPECT_NEAR(std::sqrt(2.0), g->m_vecStatsSD[0], 1e-12);
  EXPECT_NEAR(std::sqrt(2.0), g->m_vecStatsSD[1], 1e-12);
  const double m = 14.0 / 6.0;
  // The scalar deviation divides by the total length of 6 mm, unlike slots 0 and 1, which divide
  // by n - 1.
  EXPECT_NEAR(std::sqrt((2 * (1 - m) * (1 - m) + 4 * (3 - m) * (3 - m)) / 6), g->m_vecStatsSD[2], 1e-12);
}

TEST(TrackGroupDataStats, TrackWithoutLengthAddsNothingToScalarSlots)
{
  TrackArrayFixture tracks(12, 12, 12, 1.0f, 1, 1);
  const int a = tracks.Add(XLine(0.5f, 3), {1, 1, 1}, {2});
  const int still = tracks.Add({4.5f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f}, {50, 50}, {4}); // two equal points
  const int lone = tracks.Add({1.5f, 1.5f, 1.5f}, {70}, {6});
  auto g = MakeGroup(tracks, {a, still, lone});
  g->CalculateInternalStats(1, 1);
  // Lengths 2, 0 and 0 over three tracks; the properties 2, 4 and 6 average to 4 in the same way.
  EXPECT_DOUBLE_EQ(2.0 / 3.0, g->m_vecStatsMean[0]) << "still counts in the length slot";
  EXPECT_DOUBLE_EQ(4.0, g->m_vecStatsMean[1]) << "and in the property slot";
  // Only the first track has a length to weight with, so the scalars 50 and 70 leave no trace in
  // the mean.
  EXPECT_DOUBLE_EQ(1.0, g->m_vecStatsMean[2]);
  for (double v : g->m_vecStatsSD)
    EXPECT_TRUE(std::isfinite(v));
  EXPECT_DOUBLE_EQ(0.0, g->m_vecStatsSD[2]);

  auto only = MakeGroup(tracks, {still, lone});
  only->CalculateInternalStats(1, 1);
  EXPECT_EQ(0.0, only->m_vecStatsMean[2]) << "no length: no scalar mean, and no 0/0";
  EXPECT_EQ(0.0, only->m_vecStatsSD[2]);
  // The external slot reports the same case differently: its mean is NaN while its deviation is 0.
  // Code that reads external means has to test for NaN.
  only->CalculateExternalStats(3, 0);
  EXPECT_TRUE(std::isnan(only->m_vecStatsMean[3]));
  EXPECT_EQ(0.0, only->m_vecStatsSD[3]);
}

TEST(TrackGroupDataStats, ExternalSlotGrowsTheVectorsAndIsLengthWeighted)
{
  TrackArrayFixture tracks(12, 12, 12, 1.0f, 2, 0);
  // Scalars are interleaved point by point, so with two per point every second value belongs to
  // scalar 1.
  const int a = tracks.Add(XLine(0.5f, 3), {0, 1, 0, 1, 0, 1});          // scalar 1 is 1 along a
  const int b = tracks.Add(XLine(0.5f, 5, 7.5f), {0, 3, 0, 3, 0, 3, 0, 3, 0, 3});
  auto g = MakeGroup(tracks, {a, b});
  // The first argument is the slot to fill and the second the scalar to read; writing slot 6 needs
  // both vectors to hold 7 entries.
  g->CalculateExternalStats(6, 1);
  ASSERT_EQ(7u, g->m_vecStatsMean.size());
  ASSERT_EQ(7u, g->m_vecStatsSD.size());
  const double m = 14.0 / 6.0;
  EXPECT_NEAR(m, g->m_vecStatsMean[6], 1e-12);
  EXPECT_NEAR(std::sqrt((2 * (1 - m) * (1 - m) + 4 * (3 - m) * (3 - m)) / 6), g->m_vecStatsSD[6], 1e-12);

  auto single = MakeGroup(tracks, {b});
  single->CalculateExternalStats(0, 1);
  EXPECT_DOUBLE_EQ(3.0, single->m_vecStatsMean[0]);
  EXPECT_EQ(0.0, single->m_vecStatsSD[0]) << "one shown track has no deviation";

  // Nothing shown ends like a total length of 0: the mean is NaN.
  TrackArrayFixture empty(4, 4, 4);
  auto none = MakeGroup(empty, {});
  none->CalculateExternalStats(0, 0);
  EXPECT_TRUE(std::isnan(none->m_vecStatsMean[0]));
}

// ---------------------------------------------------------------- Directions and the mean track

TEST(TrackGroupDataMeasures, PrincipalDirectionOfTracksAlongX)
{
  TrackArrayFixture tracks(12, 12, 12);
  const int a = tracks.Add(XLine(0.5f, 4));
  const int b = tracks.Add({9.5f, 1.5f, 1.5f, 5.5f, 1.5f, 1.5f}); // along -x
  const int lone = tracks.Add({1.5f, 1.5f, 1.5f});
  auto g = MakeGroup(tracks, {a, b});
  double v[3];
  // The two tracks run in opposite senses and must not cancel each other. The sign of the result
  // is arbitrary, hence the fabs.
  g->GetMeanVector(v);
  EXPECT_NEAR(1.0, std::fabs(v[0]), 1e-9);
  EXPECT_NEAR(0.0, v[1], 1e-9);
  EXPECT_NEAR(0.0, v[2], 1e-9);
  // A single point has no segment and so no direction; the output is then a zero vector.
  auto none = MakeGroup(tracks, {lone});
  none->GetMeanVector(v);
  EXPECT_EQ(0.0, v[0]);
  EXPECT_EQ(0.0, v[1]);
  EXPECT_EQ(0.0, v[2]);
}

TEST(TrackGroupDataMeasures, MeanTrackOfOppositeCopiesIsTheTrack)
{
  TrackArrayFixture tracks(12, 12, 12, 1.0f, 1, 0);
  // The track bends at its third point, so a mean that mixed up the two orientations would miss
  // the corner.
  const std::vector<float> forward = {0.5f, 0.5f, 0.5f, 1.5f, 0.5f, 0.5f, 2.5f, 0.5f, 0.5f, 2.5f, 1.5f, 0.5f};
  std::vector<float> backward;
  // Whole points are copied from last to first, which keeps x, y, z in order within each point.
  for (int i = 3; i >= 0; --i)
    backward.insert(backward.end(), forward.begin() + 3 * i, forward.begin() + 3 * i + 3);
  const int a = tracks.Add(forward, {10, 20, 30, 40});
  const int b = tracks.Add(backward, {40, 30, 20, 10});
  auto g = MakeGroup(tracks, {a, b});
  const QList<float> mean = g->GetMeanTrack();
  // Each mean point takes four values: x, y, z and the one scalar.
  ASSERT_EQ(4 * 4, mean.size());
  // Either orientation may win; the mean is the track itself, point for point.
  const bool asForward = std::fabs(mean[0] - 0.5f) < 1e-5f;
  for (int j = 0; j < 4; ++j)
  {
    // If the mean runs backward, its point j is point 3 - j of the track, and the scalar there is
    // 10 * (k + 1).
    const int k = asForward ? j : 3 - j;
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(forward[size_t(3 * k + c)], mean[4 * j + c], 1e-5) << "point " << j;
    EXPECT_NEAR(10.0f * (k + 1), mean[4 * j + 3], 1e-4) << "scalar " << j;
  }
}

TEST(TrackGroupDataMeasures, MeanTrackResamplesToTheLongestPointCount)
{
  TrackArrayFixture tracks(12, 12, 12);
  // Both tracks are 4 mm long, but this one has a point every 2 mm and the next one every 1 mm.
  // The result takes the larger count, 5.
  const int three = tracks.Add({0.5f, 2.5f, 2.5f, 2.5f, 2.5f, 2.5f, 4.5f, 2.5f, 2.5f});
  const int five = tracks.Add(XLine(0.5f, 5, 2.5f, 2.5f));
  const int lone = tracks.Add({1.5f, 1.5f, 1.5f});
  const int empty = tracks.Add({});
  auto g = MakeGroup(tracks, {three, five});
  // The indices 99 and -3 lie outside the array and are passed over without spoiling the mean.
  const QList<float> mean = g->GetMeanTrack({three, five, 99, -3});
  ASSERT_EQ(5 * 3, mean.size());
  // Evenly spaced by arc length, in the orientation of the group's principal direction.
  const bool up = mean[0] < mean[12];
  for (int j = 0; j < 5; ++j)
  {
    EXPECT_NEAR(up ? 0.5 + j : 4.5 - j, mean[3 * j], 1e-5) << j;
    EXPECT_NEAR(2.5, mean[3 * j + 1], 1e-5);
  }

  // An explicit empty list means no tracks; it does not fall back to the two tracks that the group
  // shows.
  EXPECT_TRUE(g->GetMeanTrack(QList<int>()).isEmpty());
  EXPECT_TRUE(g->GetMeanTrack({lone, empty}).isEmpty()) << "fewer than 2 points";
  EXPECT_TRUE(g->GetMeanTrack({empty}).isEmpty());
  auto none = MakeGroup(tracks, {});
  EXPECT_TRUE(none->GetMeanTrack().isEmpty());
}

TEST(TrackGroupDataMeasures, CentreOfMassAveragesMiddlePoints)
{
  TrackArrayFixture tracks(12, 12, 12);
  // With an even count the middle is the mean of the two central points: (1.5 + 2.5) / 2 = 2.
  const int four = tracks.Add(XLine(0.5f, 4, 1.5f, 1.5f));  // middle (2, 1.5, 1.5)
  const int five = tracks.Add(XLine(0.5f, 5, 3.5f, 3.5f));  // point 2: (2.5, 3.5, 3.5)
  const int empty = tracks.Add({});
  double c[3];
  auto g4 = MakeGroup(tracks, {four});
  ASSERT_TRUE(g4->GetCenterOfMass(c));
  EXPECT_DOUBLE_EQ(2.0, c[0]);
  // The empty track must not enter the divisor: x is (2 + 2.5) / 2 = 2.25 and y is (1.5 + 3.5) / 2
  // = 2.5.
  auto both = MakeGroup(tracks, {four, five, empty});
  ASSERT_TRUE(both->GetCenterOfMass(c));
  EXPECT_DOUBLE_EQ(2.25, c[0]);
  EXPECT_DOUBLE_EQ(2.5, c[1]);
  EXPECT_FALSE(MakeGroup(tracks, {})->GetCenterOfMass(c));
  EXPECT_FALSE(MakeGroup(tracks, {empty})->GetCenterOfMass(c)) << "a track without points has no middle";
}

TEST(TrackGroupDataMeasures, WeightedIntersectionCountsVoxelsInsideTheMask)
{
  TrackArrayFixture tracks(12, 12, 12);
  const int a = tracks.Add(XLine(0.5f, 10, 0.5f, 0.5f));
  const int b = tracks.Add(XLine(0.5f, 10, 1.5f, 0.5f));
  ROIData roi(tracks.Dim(), tracks.VoxelSize());
  roi.AddVoxel(2, 0, 0);
  roi.AddVoxel(3, 0, 0);
  roi.AddVoxel(3, 1, 0);
  auto g = MakeGroup(tracks, {a, b});
  g->m_fWeights[b] = 0.5f;
  // The first track meets voxels 2 and 3 of its row at weight 1, the second meets one voxel at
  // weight 0.5.
  EXPECT_DOUBLE_EQ(2 * 1.0 + 1 * 0.5, g->GetWeightedIntersection(&roi));
  // Both tracks cover x 0 to 9, so the shifted mask meets them just as often and the sum is the
  // same, provided the offset is applied.
  const int shift[3] = {5, 0, 0};
  roi.Offset(shift, false); // the mask now lies on x 7, 8
  EXPECT_DOUBLE_EQ(2.5, g->GetWeightedIntersection(&roi));
  EXPECT_EQ(0.0, g->GetWeightedIntersection(nullptr));
  EXPECT_EQ(0.0, MakeGroup(tracks, {})->GetWeightedIntersection(&roi));
}

// ---------------------------------------------------------------- Disk measures

namespace
{
// A disk at voxel (5, 5, 5) of a 1 mm grid: centre (5.5, 5.5, 5.5), normal z, radius 2 mm.
struct DiskScene
{
  // Members are initialised in declaration order, so the fixture has to come before the track
  // indices and the disk that use it.
  TrackArrayFixture tracks{12, 12, 12};
  int inside = tracks.AddLine(2, 0.5f, 10.5f, 6.5f, 5.5f);  // along +z, crosses at distance 1
  int rim = tracks.AddLine(2, 10.5f, 0.5f, 7.5f, 5.5f);     // along -z, crosses on the rim
  int tilted;                                               // 120 degrees to the normal, through the centre
  int outside = tracks.AddLine(2, 0.5f, 10.5f, 9.5f, 5.5f); // crosses 4 mm away
  ROIData disk{tracks.Dim(), tracks.VoxelSize()};
  DiskScene()
  {
    const double d[3] = {std::sin(2 * M_PI / 3), 0, std::cos(2 * M_PI / 3)};
    std::vector<float> p;
    // Seven points 0.5 mm apart, from 1.5 mm before the centre to 1.5 mm past it; k = 0 is the
    // centre itself.
    for (int k = -3; k <= 3; ++k)
      for (int c = 0; c < 3; ++c)
        p.push_back(float(5.5 + 0.5 * k * d[c]));
    tilted = tracks.Add(p);
    const double normal[3] = {0, 0, 1};
    disk.SetROIDisk(5, 5, 5, 2, normal, 0, 90);
  }
};
} // namespace

TEST(TrackGroupDataMeasures, RimCrossingCountsForCentreAndAngleNotDistance)
{
  DiskScene s;
  auto g = MakeGroup(s.tracks, {s.inside, s.rim, s.outside});
  double out[3];
  ASSERT_TRUE(g->GetCenterOfMassAtROI(&s.disk, out));
  // The crossings at x 6.5 and 7.5 average to 7.0. The track at x 9.5 would pull the mean to about
  // 7.83 if it counted.
  EXPECT_NEAR(7.0, out[0], 1e-9);
  EXPECT_NEAR(5.5, out[1], 1e-9);
  EXPECT_NEAR(5.5, out[2], 1e-9);
  double distance = -1;
  ASSERT_TRUE(g->GetMeanDistanceAtROI(&s.disk, &distance));
  // Counting the rim crossing as well would give (1 + 2) / 2 = 1.5.
  EXPECT_NEAR(1.0, distance, 1e-9) << "only the strictly inside crossing";
  double angle = -1;
  ASSERT_TRUE(g->GetMeanAngleAtROI(&s.disk, &angle));
  EXPECT_NEAR(0.0, angle, 1e-6) << "perpendicular segments, either sense";
  ASSERT_TRUE(g->GetMeanVectorAtROIDisk(&s.disk, out));
  EXPECT_NEAR(1.0, std::fabs(out[2]), 1e-9);

  auto rimOnly = MakeGroup(s.tracks, {s.rim});
  // On failure the distance keeps the value it had, whereas the centre of mass further down is
  // zeroed.
  distance = -1;
  EXPECT_FALSE(rimOnly->GetMeanDistanceAtROI(&s.disk, &distance));
  EXPECT_EQ(-1.0, distance);
  EXPECT_TRUE(rimOnly->GetCenterOfMassAtROI(&s.disk, out));

  auto far = MakeGroup(s.tracks, {s.outside});
  EXPECT_FALSE(far->GetCenterOfMassAtROI(&s.disk, out));
  EXPECT_EQ(0.0, out[0]) << "zeroed when nothing crosses inside";
  EXPECT_FALSE(far->GetMeanAngleAtROI(&s.disk, &angle));
  EXPECT_FALSE(far->GetMeanVectorAtROIDisk(&s.disk, out));
  EXPECT_FALSE(MakeGroup(s.tracks, {})->GetCenterOfMassAtROI(&s.disk, out));
}

TEST(TrackGroupDataMeasures, AngleIsFoldedIntoAQuarterTurn)
{
  DiskScene s;
  auto g = MakeGroup(s.tracks, {s.tilted});
  double angle = -1;
  ASSERT_TRUE(g->GetMeanAngleAtROI(&s.disk, &angle));
  // A track has no preferred sense, so an angle above 90 degrees becomes 180 minus itself: 180 -
  // 120 = 60.
  EXPECT_NEAR(M_PI / 3, angle, 1e-6) << "120 degrees counts as 60";
}

TEST(TrackGroupDataMeasures, SegmentsNearTheCentreNeedThreeTracks)
{
  DiskScene s;
  double v[3];
  // Three tracks are shown, but the outer one passes 4 mm from the centre, which leaves two that
  // count.
  auto two = MakeGroup(s.tracks, {s.inside, s.rim, s.outside});
  EXPECT_FALSE(two->GetMeanVectorAtROI(&s.disk, 0, v));
  auto three = MakeGroup(s.tracks, {s.inside, s.rim, s.tilted});
  // The three tracks lie in planes of constant y, so the direction with the least spread is y.
  ASSERT_TRUE(three->GetMeanVectorAtROI(&s.disk, 9, v)); // rank clamped to 2: the smallest eigenvalue
  EXPECT_NEAR(1.0, std::fabs(v[1]), 1e-9);
  // Two tracks run along z and the tilted one pulls the main direction slightly towards x, so the
  // bound is 0.9 and not 1.
  ASSERT_TRUE(three->GetMeanVectorAtROI(&s.disk, -4, v)); // rank 0
  EXPECT_GT(std::fabs(v[2]), 0.9);
}

// ---------------------------------------------------------------- Convolution map

TEST(TrackGroupDataMeasures, ConvolutionMapOfOneTrack)
{
  TrackArrayFixture tracks(12, 12, 12);
  const int t = tracks.Add({5.5f, 5.5f, 5.5f, 6.5f, 5.5f, 5.5f}); // voxels (5,5,5), (6,5,5); 1 mm
  ROIData disk(tracks.Dim(), tracks.VoxelSize());
  const double normal[3] = {1, 0, 0};
  disk.SetROIDisk(5, 5, 5, 2, normal, 0, 90);
  auto g = MakeGroup(tracks, {t});
  g->UpdateConvMap(nullptr, 1.0);
  EXPECT_EQ(nullptr, g->GetConvMapMagnitude());
  g->UpdateConvMap(&disk, M_PI / 2);
  ASSERT_NE(nullptr, g->GetConvMapMagnitude());
  // Kernel: (1, 0) at the centre voxel, exp(-1/4) * (cos(pi/2), sin(pi/2)) one voxel along the normal.
  const double re = 1.0, im = std::exp(-0.25);
  // x runs fastest, then y, then z: 5 + 12 * (5 + 12 * 5) = 785, and the next index is voxel (6,
  // 5, 5).
  const int centre = 5 + 12 * (5 + 12 * 5);
  // Each visited voxel adds its own 1 and its neighbour's imaginary part of about 0.779, giving a
  // magnitude near 1.27 and a phase near 0.66 at both.
  for (int at : {centre, centre + 1})
  {
    EXPECT_NEAR(std::sqrt(re * re + im * im), g->GetConvMapMagnitude()[at], 1e-5);
    EXPECT_NEAR(std::atan2(im, re), g->GetConvMapPhase()[at], 1e-5);
  }
  EXPECT_EQ(0.0f, g->GetConvMapMagnitude()[0]);
  EXPECT_EQ(-1e-10f, g->GetConvMapPhase()[0]) << "voxels no track visits";

  // UpdateConvMap has to be called again after this before the map can be read.
  g->RefreshAllFilters();
  EXPECT_EQ(nullptr, g->GetConvMapMagnitude()) << "a refresh drops the map";
}

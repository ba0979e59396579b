// The computations of the statistics window on hand-made track records.

#include "MyMath.h"
#include "ROIData.h"
#include "Track.h"
#include "TrackStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// A track record over vectors that the test keeps alive (never freed through the record).
struct OwnedTrack
{
  // Three floats per point, x, y and z in turn.
  std::vector<float> points;
  // One inner vector per scalar, holding one value for each point.
  std::vector<std::vector<float>> scalars;
  // The table that fScalars points to, with one entry per inner vector of scalars.
  std::vector<float*> scalarPointers;
  std::vector<float> properties;
  // Holds bare pointers into the vectors above. Moving a vector hands over its buffer, so the
  // pointers stay good, but resizing one after construction may leave the record pointing at freed
  // memory.
  Track track;

  OwnedTrack(std::vector<float> pts, std::vector<std::vector<float>> sc = {}, std::vector<float> props = {},
             float length = 0)
      : points(std::move(pts)), scalars(std::move(sc)), properties(std::move(props))
  {
    // Reset comes before the assignments, so that the values set below are the ones that stay.
    track.Reset();
    // Nine floats make three points.
    track.nNumberOfPoints = int(points.size() / 3);
    track.fPoints = points.data();
    // Takes the addresses from the member, after the move. The parameter sc has been moved from by
    // now and its buffers are no longer its own.
    for (auto& s : scalars)
      scalarPointers.push_back(s.data());
    track.fScalars = scalarPointers.empty() ? nullptr : scalarPointers.data();
    track.nNumberOfScalars = int(scalars.size());
    track.fProperties = properties.empty() ? nullptr : properties.data();
    // The length is whatever the test passes and is not worked out from the points.
    track.fLength = length;
  }
};

// Points along x from x0 to x1 (step +1 or -1 mm) with the scalar equal to x.
OwnedTrack Straight(int x0, int x1)
{
  std::vector<float> pts, scalar;
  // Equal ends count as forward and give a single point.
  const int dir = x1 >= x0 ? 1 : -1;
  // The end is tested after the point has been added, so both ends are included: 0 to 10 gives 11
  // points.
  for (int x = x0;; x += dir)
  {
    pts.insert(pts.end(), {float(x), 2.f, 3.f});
    scalar.push_back(float(x));
    if (x == x1)
      break;
  }
  return OwnedTrack(pts, {scalar});
}

const double kNormalX[3] = {1, 0, 0};
} // namespace

TEST(TrackStatisticsTest, BinTextsFromTwoToTheLimit)
{
  // Zero is the answer for a refused text. 2 and 100000 are the accepted limits with 1 and 100001
  // just outside. 2000000000 fits an int but is over the limit, while 99999999999 does not fit a
  // 32-bit int at all. "12.5" is refused rather than cut to 12.
  const struct
  {
    const char* text;
    int bins;
  } cases[] = {{"50", 50},    {"2", 2},          {"1", 0},    {"0", 0},
               {"-5", 0},     {"abc", 0},        {"", 0},     {"100000", 100000},
               {"100001", 0}, {"2000000000", 0}, {"12.5", 0}, {"99999999999", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(c.bins, TrackStatistics::ParseBins(c.text)) << c.text;
}

TEST(TrackStatisticsTest, DistanceSamplesOfAStraightTrackCrossingAtItsMiddle)
{
  // x = 0 .. 10 mm, one point a millimetre, scalar = x, plane x = 5 with its normal along +x.
  const double centre[3] = {5, 2, 3};
  for (bool reversed : {false, true})
  {
    // The same line with its points in the opposite order. The expected steps do not change,
    // because the sign comes from the normal and not from the order of the points.
    OwnedTrack t = reversed ? Straight(10, 0) : Straight(0, 10);
    TrackStatistics::DistanceSamples samples;
    ASSERT_TRUE(TrackStatistics::SampleAlongTrack(t.track, kNormalX, centre, 2.0, 0, samples)) << reversed;
    // Every whole 2 mm from the crossing up to each end; the positive side is where the normal points.
    ASSERT_EQ(5u, samples.size()) << reversed;
    // Step k lies at x = 5 + 2k and the scalar equals x, so -2 gives 1 and 2 gives 9. Step 3 would
    // be at 11, past the last point at 10.
    const std::pair<int, double> expected[] = {{-2, 1}, {-1, 3}, {0, 5}, {1, 7}, {2, 9}};
    for (const auto& e : expected)
    {
      ASSERT_EQ(1u, samples[e.first].size()) << reversed << " step " << e.first;
      EXPECT_DOUBLE_EQ(e.second, samples[e.first][0]) << reversed << " step " << e.first;
    }
  }
}

TEST(TrackStatisticsTest, DistanceSamplesInterpolateBetweenPoints)
{
  // Crossing at x = 4.5, steps of 1.5 mm: samples at 4.5 + 1.5 k within 0 .. 10.
  OwnedTrack t = Straight(0, 10);
  const double centre[3] = {4.5, 2, 3};
  TrackStatistics::DistanceSamples samples;
  ASSERT_TRUE(TrackStatistics::SampleAlongTrack(t.track, kNormalX, centre, 1.5, 0, samples));
  // Step -3 lies at 4.5 - 4.5 = 0, exactly on the first point, and must still be included.
  ASSERT_EQ(1u, samples.count(-3));
  EXPECT_FALSE(samples.count(-4)); // 4.5 - 6 is before the start
  EXPECT_FALSE(samples.count(4));  // 4.5 + 6 is past the end
  // Step 2 lies at 7.5, halfway between the points at 7 and 8, so its value has to be
  // interpolated. The tolerance allows for float rounding.
  for (int k = -3; k <= 3; ++k)
    EXPECT_NEAR(4.5 + 1.5 * k, samples[k][0], 1e-5) << k;
}

TEST(TrackStatisticsTest, DistanceSamplesAgainstTheNormalAreNegative)
{
  OwnedTrack t = Straight(0, 10);
  const double centre[3] = {5, 2, 3};
  // With the normal turned round, step -2 lies at 5 + 4 = 9 and step 2 at 5 - 4 = 1.
  const double normal[3] = {-1, 0, 0};
  TrackStatistics::DistanceSamples samples;
  ASSERT_TRUE(TrackStatistics::SampleAlongTrack(t.track, normal, centre, 2.0, 0, samples));
  EXPECT_DOUBLE_EQ(9, samples[-2][0]);
  EXPECT_DOUBLE_EQ(1, samples[2][0]);
}

TEST(TrackStatisticsTest, CountModeCountsTheTracksReachingEachStep)
{
  OwnedTrack longTrack = Straight(0, 10);
  OwnedTrack shortTrack = Straight(3, 8);
  OwnedTrack missing = Straight(6, 10); // never reaches the plane
  const double centre[3] = {5, 2, 3};
  // One container for all three calls: each track adds its entry to the steps it reaches. The
  // scalar index -1 selects counting, where only the number of entries per step matters.
  TrackStatistics::DistanceSamples samples;
  EXPECT_TRUE(TrackStatistics::SampleAlongTrack(longTrack.track, kNormalX, centre, 2.0, -1, samples));
  EXPECT_TRUE(TrackStatistics::SampleAlongTrack(shortTrack.track, kNormalX, centre, 2.0, -1, samples));
  // This track starts at x = 6, so it never crosses x = 5. The call returns false, and the counts
  // below show that it added nothing.
  EXPECT_FALSE(TrackStatistics::SampleAlongTrack(missing.track, kNormalX, centre, 2.0, -1, samples));
  EXPECT_EQ(2u, samples[0].size());
  EXPECT_EQ(2u, samples[1].size());  // x = 7
  EXPECT_EQ(1u, samples[2].size());  // x = 9: the short track ends at 8
  // x = 3 is the very first point of the short track, and reaching it counts.
  EXPECT_EQ(2u, samples[-1].size()); // x = 3
  EXPECT_EQ(1u, samples[-2].size());

  // A scalar the track does not hold gives nothing.
  TrackStatistics::DistanceSamples none;
  // The track has one scalar, so index 3 is out of range. It must be refused before the pointer
  // table is read at that index.
  EXPECT_FALSE(TrackStatistics::SampleAlongTrack(longTrack.track, kNormalX, centre, 2.0, 3, none));
  EXPECT_TRUE(none.empty());
}

TEST(TrackStatisticsTest, GatherTakesEveryWeightAboveZero)
{
  // Weights outside the display's weight window (above 1) still count: the gather sizes its array by
  // what it finds.
  std::vector<OwnedTrack> owned;
  // The lengths, properties and scalars differ from track to track, so the gathered numbers show
  // which tracks they came from.
  owned.emplace_back(std::vector<float>{0, 0, 0, 1, 0, 0, 2, 0, 0},
                     std::vector<std::vector<float>>{{1, 2, 3}}, std::vector<float>{7}, 2.f);
  owned.emplace_back(std::vector<float>{0, 0, 0, 0, 1, 0}, std::vector<std::vector<float>>{{4, 5}},
                     std::vector<float>{8}, 1.f);
  owned.emplace_back(std::vector<float>{0, 0, 0, 0, 0, 1}, std::vector<std::vector<float>>{{6, 6}},
                     std::vector<float>{9}, 1.f);
  // The records point into owned, so they are collected only after its last track has been added.
  std::vector<Track> tracks;
  for (auto& o : owned)
    tracks.push_back(o.track);
  // The middle track has weight zero and must be missing from the results that use these weights.
  const float weights[] = {2.5f, 0.f, 0.25f};

  std::vector<float> values;
  TrackStatistics::GatherTrackValues(tracks.data(), 3, weights, TrackStatistics::QuantityLength, 0, false,
                                     nullptr, values);
  // A weight only selects a track and does not scale it: the first length stays 2 in spite of its
  // weight of 2.5.
  EXPECT_EQ((std::vector<float>{2, 1}), values);

  values.clear();
  TrackStatistics::GatherTrackValues(tracks.data(), 3, weights, TrackStatistics::QuantityProperty, 0, false,
                                     nullptr, values);
  EXPECT_EQ((std::vector<float>{7, 9}), values);

  values.clear();
  // With the flag set to true each point gives a value: three from the first track and two from
  // the last. The equal pair 6, 6 shows that duplicates are kept.
  TrackStatistics::GatherTrackValues(tracks.data(), 3, weights, TrackStatistics::QuantityScalar, 0, true,
                                     nullptr, values);
  EXPECT_EQ((std::vector<float>{1, 2, 3, 6, 6}), values);

  values.clear();
  // Null weights mean that no track is left out: 3 + 2 + 2 points give 7 values.
  TrackStatistics::GatherTrackValues(tracks.data(), 3, nullptr, TrackStatistics::QuantityScalar, 0, true,
                                     nullptr, values);
  EXPECT_EQ(7u, values.size());

  // A scalar beyond the tracks' own (a list built for another group) gathers nothing.
  values.clear();
  TrackStatistics::GatherTrackValues(tracks.data(), 3, weights, TrackStatistics::QuantityScalar, 1, false,
                                     nullptr, values);
  EXPECT_TRUE(values.empty());
}

TEST(TrackStatisticsTest, HelixAngleNeedsTwoPoints)
{
  // Axis along z through the origin; a track along z has angle 0, one around the axis 90 degrees.
  TrackStatistics::Helix helix = {{0, 0, 0}, {0, 0, 1}};
  OwnedTrack alongAxis(std::vector<float>{5, 0, 0, 5, 0, 1, 5, 0, 2});
  // At (5, 0, 0) the circle around the z axis runs along y, which is the direction of this short
  // track.
  OwnedTrack aroundAxis(std::vector<float>{5, -1, 0, 5, 0, 0, 5, 1, 0});
  OwnedTrack single(std::vector<float>{5, 0, 0});
  // Starts at a value that is no valid result, so the first check cannot pass on an angle that was
  // never written.
  float angle = -1;
  ASSERT_TRUE(TrackStatistics::HelixAngle(alongAxis.track, helix, &angle));
  EXPECT_NEAR(0, angle, 1e-3);
  ASSERT_TRUE(TrackStatistics::HelixAngle(aroundAxis.track, helix, &angle));
  EXPECT_NEAR(90, angle, 1e-3);
  // One point gives no direction, so there is no angle to report.
  EXPECT_FALSE(TrackStatistics::HelixAngle(single.track, helix, &angle));

  // The single point sits between the other two: it is skipped and the gathering goes on. The
  // values therefore no longer line up with the track indexes.
  std::vector<Track> tracks = {alongAxis.track, single.track, aroundAxis.track};
  std::vector<float> values;
  TrackStatistics::GatherTrackValues(tracks.data(), 3, nullptr, TrackStatistics::QuantityHelix, 0, false,
                                     &helix, values);
  EXPECT_EQ(2u, values.size());
}

TEST(TrackStatisticsTest, ROIValuesComeFromMarkedVoxelsAfterTheOffset)
{
  const int dim[3] = {4, 3, 2};
  const float voxel[3] = {1, 1, 1};
  ROIData roi(dim, voxel);
  roi.Initialize();
  roi.AddVoxel(0, 0, 0);
  // The last voxel of the grid, at index 3 + 4 * (2 + 3 * 1) = 23.
  roi.AddVoxel(3, 2, 1);
  // Each image value is its own index, so a gathered value names the voxel it was read from.
  std::vector<float> image(24);
  for (int i = 0; i < 24; ++i)
    image[size_t(i)] = float(i);
  std::vector<float> values;
  TrackStatistics::GatherROIValues(roi, image.data(), dim, values);
  EXPECT_EQ((std::vector<float>{0, 23}), values);

  // Moved by one voxel along x: the last voxel leaves the grid, the first lands on x = 1.
  roi.m_nOffset[0] = 1;
  values.clear();
  // The offset is applied to the marked voxels before the image is read. (3, 2, 1) would move to x
  // = 4, outside 0 to 3, and has to be dropped rather than read from a neighbouring place in
  // memory.
  TrackStatistics::GatherROIValues(roi, image.data(), dim, values);
  EXPECT_EQ((std::vector<float>{1}), values);
}

TEST(TrackStatisticsTest, PointHistogramBinsLikeTheHistogramOfTheGatheredValues)
{
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case
  {
    const char* name;
    std::vector<std::vector<float>> scalars; // one track each
    int bins;
  };
  // The values are split over tracks so that the range has to be found across them: in the first
  // case the minimum 0 is in one track and the maximum 10 in the other, with values lying right on
  // the bin edges.
  const Case cases[] = {
      {"bin edges", {{0, 1, 2, 3}, {4, 5, 6, 7, 8, 9, 10}}, 10},
      {"thirds", {{0.1f, 0.2f, 0.3f, 0.7f}, {0.9f, 1.0f}}, 3},
      {"not numbers", {{nan, 2, inf}, {-inf, 5, 3}}, 4},
      {"all equal", {{2, 2}, {2}}, 5},
      {"nothing countable", {{nan, inf}}, 4},
  };
  for (const Case& c : cases)
  {
    std::vector<OwnedTrack> owned;
    // The positions are all zero, since only the number of points and their scalars matter here.
    for (const auto& s : c.scalars)
      owned.emplace_back(std::vector<float>(3 * s.size(), 0.f), std::vector<std::vector<float>>{s});
    // A hidden track in the middle with values far outside: left out.
    owned.emplace_back(std::vector<float>{0, 0, 0}, std::vector<std::vector<float>>{{1000}});
    std::vector<Track> tracks;
    std::vector<float> weights;
    for (auto& o : owned)
    {
      tracks.push_back(o.track);
      weights.push_back(1.f);
    }
    // Hides the last track. Were it counted, its 1000 would stretch the range and push the other
    // values into the lowest bin.
    weights.back() = 0;

    std::vector<float> values;
    // The reference way: gather the visible points into one array and hand that to the general
    // histogram. HistogramOfPoints works on the tracks directly and has to arrive at the same
    // numbers.
    TrackStatistics::GatherTrackValues(tracks.data(), int64_t(tracks.size()), weights.data(),
                                       TrackStatistics::QuantityScalar, 0, true, nullptr, values);
    std::vector<long> expected(size_t(c.bins)), counts(size_t(c.bins));
    double expectedRange[2], range[2], width;
    const double expectedWidth =
        CMyMath::Histogram(values.data(), long(values.size()), expected.data(), c.bins, expectedRange);
    EXPECT_EQ(int64_t(values.size()),
              TrackStatistics::HistogramOfPoints(tracks.data(), int64_t(tracks.size()), weights.data(), 0,
                                                 counts.data(), c.bins, range, &width))
        << c.name;
    // The counts must agree exactly, so if only one of the two changes how it rounds at a bin
    // edge, the difference shows here.
    EXPECT_EQ(expected, counts) << c.name;
    EXPECT_DOUBLE_EQ(expectedWidth, width) << c.name;
    EXPECT_DOUBLE_EQ(expectedRange[0], range[0]) << c.name;
    EXPECT_DOUBLE_EQ(expectedRange[1], range[1]) << c.name;

    double m1, s1, m2, s2;
    TrackStatistics::MeanAndSD(values.data(), values.size(), &m1, &s1);
    TrackStatistics::MeanAndSDOfPoints(tracks.data(), int64_t(tracks.size()), weights.data(), 0, &m2, &s2);
    // A NaN never compares equal, not even to another NaN, so the two ways are compared only when
    // the mean is a finite number.
    if (std::isfinite(m1))
    {
      EXPECT_DOUBLE_EQ(m1, m2) << c.name;
      EXPECT_DOUBLE_EQ(s1, s2) << c.name;
    }
  }
}

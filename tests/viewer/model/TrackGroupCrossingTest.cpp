// Mean tracks around a centre, the principal direction at a voxel, and the crossing-family analysis on
// hand-made bundles (straight tracks on a 1 mm grid).

#include "TrackGroupFixtures.h"

#include "CrossingFamilies.h"
#include "ROIData.h"
#include "TrackFilter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

const int kDim[3] = {20, 20, 20};
const float kVoxel[3] = {1, 1, 1};

// Owns a mean track for the length of a test.
struct MeanTrack
{
  explicit MeanTrack(Track t) : track(t) {}
  ~MeanTrack() { track.Delete(); }
  Track track;
  int Size() const { return track.nNumberOfPoints; }
  const float* Point(int i) const { return track.fPoints + 3 * i; }
};

// A straight track along axis `axis` through (x, y, z), from `from` to `to` along that axis, 1 mm steps.
void AddAxisLine(TrackSet& set, int axis, float x, float y, float z, float from, float to)
{
  float start[3] = {x, y, z};
  start[axis] = from;
  float step[3] = {0, 0, 0};
  step[axis] = to > from ? 1.0f : -1.0f;
  set.AddLine(start, step, int(std::fabs(to - from)) + 1);
}

double AngleBetweenDegrees(const double* a, const double* b)
{
  const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  return std::acos(std::fabs(dot) / (la * lb)) * 180 / 3.14159265358979;
}

// End-to-end direction of a track.
void Direction(const Track& t, double* out)
{
  const float* a = t.fPoints;
  const float* b = t.fPoints + 3 * (t.nNumberOfPoints - 1);
  for (int k = 0; k < 3; ++k)
    out[k] = double(b[k]) - a[k];
}

const float kCentre[3] = {10.5f, 10.5f, 10.5f};

} // namespace

TEST(MeanTrack, OppositePointOrderStillGivesAFullLengthMeanAlongTheReference)
{
  TrackSet set;
  AddAxisLine(set, 0, 0, 10.25f, 10.5f, 2, 18);
  AddAxisLine(set, 0, 0, 10.75f, 10.5f, 18, 2); // same bundle, points in the other order
  const QList<int> both = {0, 1};
  for (const double sign : {1.0, -1.0})
  {
    const double reference[3] = {sign, 0, 0};
    MeanTrack mean(CrossingFamilies::MakeMeanTrack(set.tracks.data(), both, kCentre, reference, nullptr, kDim, kVoxel));
    ASSERT_GT(mean.Size(), 10) << "sign " << sign;
    for (int i = 0; i < mean.Size(); ++i)
    {
      EXPECT_NEAR(mean.Point(i)[1], 10.5, 1e-4); // both tracks in every sample
      EXPECT_NEAR(mean.Point(i)[2], 10.5, 1e-4);
    }
    // Points follow the reference direction from behind the disk to ahead of it.
    for (int i = 1; i < mean.Size(); ++i)
      EXPECT_NEAR((mean.Point(i)[0] - mean.Point(i - 1)[0]) * sign, 1.0, 1e-4);
  }
}

TEST(MeanTrack, BoundsOfMinusFiveToFiveRecordThirteenSamples)
{
  TrackSet set;
  AddAxisLine(set, 0, 0, 10.5f, 10.5f, 0, 19);
  const double reference[3] = {1, 0, 0};
  const int bounds[2] = {-5, 5};
  MeanTrack mean(CrossingFamilies::MakeMeanTrack(set.tracks.data(), {0}, kCentre, reference, bounds, kDim, kVoxel));
  ASSERT_EQ(mean.Size(), 13);
  // The disk lies at the point nearest the centre (x = 10, the earlier of two equals).
  EXPECT_NEAR(mean.Point(0)[0], 10.0 - 6, 1e-4);
  EXPECT_NEAR(mean.Point(12)[0], 10.0 + 6, 1e-4);
  EXPECT_GT(mean.track.nNumberOfVoxels, 0); // measured on the grid
}

TEST(MeanTrack, TrackCrossingFarFromTheMeanPointIsLeftOut)
{
  TrackSet set;
  for (int j = 0; j < 4; ++j)
    AddAxisLine(set, 0, 0, 10.5f, 10.5f, 2, 18);
  AddAxisLine(set, 0, 0, 13.5f, 10.5f, 2, 18); // the disk's centre lies 2.4 mm from it
  const double reference[3] = {1, 0, 0};
  MeanTrack mean(
      CrossingFamilies::MakeMeanTrack(set.tracks.data(), {0, 1, 2, 3, 4}, kCentre, reference, nullptr, kDim, kVoxel));
  ASSERT_GT(mean.Size(), 0);
  for (int i = 0; i < mean.Size(); ++i)
    EXPECT_NEAR(mean.Point(i)[1], 10.5, 1e-4);
}

TEST(MeanTrack, ShortTrackContributesOnlyTheSamplesItReaches)
{
  TrackSet set;
  AddAxisLine(set, 0, 0, 10.0f, 10.5f, 2, 18);
  // Points every 1 mm up to x = 13, then a last one at 13.5: 3.5 mm beyond the disk at x = 10.
  std::vector<float> points;
  for (int x = 2; x <= 13; ++x)
    points.insert(points.end(), {float(x), 11.0f, 10.5f});
  points.insert(points.end(), {13.5f, 11.0f, 10.5f});
  set.Add(points);
  const double reference[3] = {1, 0, 0};
  const int bounds[2] = {-5, 5};
  MeanTrack mean(CrossingFamilies::MakeMeanTrack(set.tracks.data(), {0, 1}, kCentre, reference, bounds, kDim, kVoxel));
  ASSERT_EQ(mean.Size(), 13);
  // Samples 1 to 3 average both tracks, 4 to 6 come from the long one alone.
  for (int s = -6; s <= 6; ++s)
  {
    const float* p = mean.Point(s + 6);
    EXPECT_NEAR(p[0], 10.0 + s, 1e-4) << "sample " << s;
    EXPECT_NEAR(p[1], s >= 4 ? 10.0 : 10.5, 1e-4) << "sample " << s;
  }
}

TEST(MeanTrack, EmptyListOrNoCrossingGivesATrackWithoutPoints)
{
  TrackSet set;
  AddAxisLine(set, 0, 0, 10.5f, 10.5f, 0, 5); // ends before the centre
  const double reference[3] = {1, 0, 0};
  MeanTrack none(CrossingFamilies::MakeMeanTrack(set.tracks.data(), {}, kCentre, reference, nullptr, kDim, kVoxel));
  EXPECT_EQ(none.Size(), 0);
  EXPECT_EQ(none.track.fPoints, nullptr);
}

TEST(MeanVector, MajorityDirectionWinsAtACrossingVoxel)
{
  TrackSet set;
  for (int j = 0; j < 3; ++j)
    AddAxisLine(set, 0, 0, 10.2f + 0.2f * j, 10.5f, 2, 18);
  AddAxisLine(set, 1, 10.5f, 0, 10.5f, 2, 18);
  double out[3] = {0, 0, 0};
  ASSERT_TRUE(CrossingFamilies::CalculateMeanVector(set.tracks.data(), int64_t(set.tracks.size()), 10, 10, 10,
                                                     kVoxel, out));
  EXPECT_NEAR(std::fabs(out[0]), 1.0, 1e-4);
  EXPECT_NEAR(out[1], 0.0, 1e-4);

  double untouched[3] = {7, 7, 7};
  EXPECT_FALSE(CrossingFamilies::CalculateMeanVector(set.tracks.data(), int64_t(set.tracks.size()), 1, 1, 1,
                                                      kVoxel, untouched));
  EXPECT_EQ(untouched[0], 7);
}

namespace
{

// Family along x at y = 8.5 .. 12.5 and family along y at x = 9.5 .. 11.5, all in the plane z = 10.5,
// so they cross around (10.5, 10.5, 10.5).
void AddCrossingBundles(TrackSet& set, int countX = 5, int countY = 3)
{
  for (int j = 0; j < countX; ++j)
    AddAxisLine(set, 0, 0, 10.5f - countX / 2 + j, 10.5f, 3, 17);
  for (int j = 0; j < countY; ++j)
    AddAxisLine(set, 1, 10.5f - countY / 2 + j, 0, 10.5f, 3, 17);
}

void SetAxes(CrossingFamilies& f)
{
  const double axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      f.axes[k][j] = axes[k][j];
  for (int k = 0; k < 3; ++k)
    f.centre[k] = kCentre[k];
}

} // namespace

TEST(CrossingFamilies, PerpendicularBundlesGiveMeanTracksAtRightAngles)
{
  TrackSet set;
  AddCrossingBundles(set);
  const std::vector<float> weights(set.tracks.size(), 1.0f);
  CrossingFamilies f;
  SetAxes(f);
  ASSERT_EQ(f.Split(set.tracks.data(), int64_t(set.tracks.size()), weights.data(), weights.data(), nullptr, kDim,
                    kVoxel),
            CrossingOK);
  double da[3], db[3];
  Direction(f.meanA, da);
  Direction(f.meanB, db);
  EXPECT_NEAR(AngleBetweenDegrees(da, db), 90.0, 1e-3);
  EXPECT_NEAR(AngleBetweenDegrees(da, f.axes[0]), 0.0, 1e-3);
  // Refilled by crossing: each member crosses its family's mean track at more than 60 degrees.
  EXPECT_FALSE(f.familyA.isEmpty() && f.familyB.isEmpty());
  ASSERT_EQ(f.approachA.size(), f.familyA.size());
  ASSERT_EQ(f.approachB.size(), f.familyB.size());
  for (int i = 0; i < f.familyA.size(); ++i)
  {
    double dt[3], dm[3];
    CrossingFamilies::LocalDirection(set.tracks[size_t(f.familyA[i])], f.approachA[i].trackIndex, dt);
    CrossingFamilies::LocalDirection(f.meanA, f.approachA[i].meanIndex, dm);
    EXPECT_GT(AngleBetweenDegrees(dt, dm), 60.0);
  }
  for (int i = 0; i < f.familyB.size(); ++i)
  {
    double dt[3], dm[3];
    CrossingFamilies::LocalDirection(set.tracks[size_t(f.familyB[i])], f.approachB[i].trackIndex, dt);
    CrossingFamilies::LocalDirection(f.meanB, f.approachB[i].meanIndex, dm);
    EXPECT_GT(AngleBetweenDegrees(dt, dm), 60.0);
  }
}

TEST(CrossingFamilies, TrackParallelToTheNearerMeanJoinsNeitherFamily)
{
  TrackSet set;
  AddCrossingBundles(set);
  const std::vector<float> axisWeights(set.tracks.size(), 1.0f);
  AddAxisLine(set, 0, 0, 10.5f, 10.5f, 13, 17); // on MA's line away from MB, only in the analysed group
  std::vector<float> axisWithExtra = axisWeights;
  axisWithExtra.push_back(0);
  const std::vector<float> groupWeights(set.tracks.size(), 1.0f);
  CrossingFamilies f;
  SetAxes(f);
  ASSERT_EQ(f.Split(set.tracks.data(), int64_t(set.tracks.size()), axisWithExtra.data(), groupWeights.data(),
                    nullptr, kDim, kVoxel),
            CrossingOK);
  EXPECT_FALSE(f.familyA.contains(8));
  EXPECT_FALSE(f.familyB.contains(8));
}

// A family that is missing, or whose mean track has fewer than two points, stops the analysis
// before any crossing test reads mean-track points.
TEST(CrossingFamilies, FamilyOrMeanTrackWithoutAnAxisStops)
{
  struct Case
  {
    const char* name;
    std::vector<std::vector<float>> extraTracks; // added after one x-track
  };
  const Case cases[] = {
      {"no second family", {}},
      {"second family of one point", {{10.5f, 10.5f, 10.5f}}},
      // Crosses the disk but cannot walk one voxel either way: a mean of one sample.
      {"mean track of one point", {{10.5f, 10.2f, 10.5f, 10.5f, 10.8f, 10.5f}}},
  };
  for (const Case& c : cases)
  {
    TrackSet set;
    AddAxisLine(set, 0, 0, 10.5f, 10.5f, 3, 17);
    for (const auto& points : c.extraTracks)
      set.Add(points);
    const std::vector<float> weights(set.tracks.size(), 1.0f);
    CrossingFamilies f;
    SetAxes(f);
    EXPECT_EQ(f.Split(set.tracks.data(), int64_t(set.tracks.size()), weights.data(), weights.data(), nullptr, kDim,
                      kVoxel),
              CrossingNoAxis)
        << c.name;
    EXPECT_EQ(f.meanA.nNumberOfPoints, 0) << c.name;
    EXPECT_EQ(f.meanB.nNumberOfPoints, 0) << c.name;
    EXPECT_TRUE(f.familyA.isEmpty() && f.familyB.isEmpty()) << c.name;
  }
  EXPECT_STREQ(CrossingFamilies::Message(CrossingNoAxis), "No axis found");
}

TEST(CrossingFamilies, RunNeedsATrackGroupFilterAndAReferenceROI)
{
  TrackSet set;
  AddCrossingBundles(set);
  auto axis = set.MakeGroup();
  auto group = set.MakeGroup();
  CrossingFamilies f;
  EXPECT_EQ(f.Run(group.get(), nullptr), CrossingNoAxisGroup);

  ASSERT_TRUE(group->AddFilter(std::make_unique<TrackFilterByTrackGroup>(axis.get())));
  EXPECT_EQ(f.Run(group.get(), nullptr), CrossingNoReferenceROI);
  EXPECT_EQ(group->GetCenterROI(), nullptr);

  ROIData roi(set.dim, set.voxel);
  const int centre[3] = {10, 10, 10};
  roi.SetCenter(centre, false);
  group->m_pCenterROI = &roi;
  ASSERT_EQ(f.Run(group.get(), nullptr), CrossingOK);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(f.centre[k], (roi.m_nOffset[k] + roi.m_nCenter[k] + 0.5) * 1.0, 1e-9);
  double da[3], db[3];
  Direction(f.meanA, da);
  Direction(f.meanB, db);
  EXPECT_NEAR(AngleBetweenDegrees(da, db), 90.0, 1e-3);
  EXPECT_FALSE(f.familyA.isEmpty() && f.familyB.isEmpty());
}

TEST(MeanTrack, GroupTakesTheCentreVoxelsMiddle)
{
  TrackSet set;
  AddAxisLine(set, 0, 0, 10.5f, 10.5f, 0, 19);
  auto group = set.MakeGroup();
  const short voxel[3] = {10, 10, 10};
  const double reference[3] = {1, 0, 0};
  const int bounds[2] = {-1, 1};
  MeanTrack mean(group->MakeMeanTrack({0}, voxel, reference, bounds));
  ASSERT_EQ(mean.Size(), 5);
  EXPECT_NEAR(mean.Point(2)[0], 10.0, 1e-4); // the earlier of the two points nearest x = 10.5
  double out[3];
  EXPECT_TRUE(group->CalculateMeanVector(12, 10, 10, out));
  EXPECT_NEAR(std::fabs(out[0]), 1.0, 1e-4);
}

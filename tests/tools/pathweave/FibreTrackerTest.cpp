#include "FibreTracker.h"

#include "PeakVolume.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <vector>

namespace
{
const float kPi = 3.14159265358979f;
const float kCos25 = std::cos(25.f * kPi / 180.f);
const float kSin25 = std::sin(25.f * kPi / 180.f);
const float kCos35 = std::cos(35.f * kPi / 180.f);
const float kInf = std::numeric_limits<float>::infinity();

// A small direction table: axes, a symmetric pair, a 25-degree turn, a diagonal into -z and two broken rows.
enum Row
{
  kX,
  kY,
  kZ,
  kUp,       // (0.6, 0.8, 0)
  kDown,     // (0.6, -0.8, 0)
  kTurn25,   // 25 degrees from x towards y
  kDiveZ,    // (0.6, 0, -0.8)
  kZero,     // (0, 0, 0)
  kInfinite, // (inf, 0, 0)
  kRowCount
};

const float kTable[kRowCount][3] = {
    {1, 0, 0},           {0, 1, 0},        {0, 0, 1}, {0.6f, 0.8f, 0}, {0.6f, -0.8f, 0},
    {kCos25, kSin25, 0}, {0.6f, 0, -0.8f}, {0, 0, 0}, {kInf, 0, 0},
};

// A 5 x 3 x 3 grid, every voxel inside the mask, no peaks until set.
class Grid
{
public:
  explicit Grid(float voxelSize = 1.f)
  {
    for (float& v : voxel)
      v = voxelSize;
    flags.assign(size_t(Voxels()) * kRowCount, 0);
    mask.assign(size_t(Voxels()), 1.f);
  }

  int Voxels() const { return dims[0] * dims[1] * dims[2]; }
  int Index(int x, int y, int z) const { return x + dims[0] * (y + dims[1] * z); }
  void Peak(int x, int y, int z, int row) { flags[size_t(Index(x, y, z)) * kRowCount + size_t(row)] = 1; }
  // The x = 0..4 row at y = 1, z = 1, every voxel with the given peak.
  void Line(int row)
  {
    for (int x = 0; x < 5; ++x)
      Peak(x, 1, 1, row);
  }

  FibreTracker& Tracker()
  {
    tracker.SetVolume(dims, voxel);
    tracker.SetDirections(&kTable[0][0], kRowCount);
    tracker.SetPeakFlags(flags.data(), true);
    tracker.SetMask(mask.data(), range);
    return tracker;
  }

  int dims[3] = {5, 3, 3};
  float voxel[3];
  float range[2] = {0.5f, 1e8f};
  std::vector<short> flags;
  std::vector<float> mask;
  FibreTracker tracker;
};

// The driver's assembly: backward from the seed, drop the seed, forward into the same list.
std::vector<float> BothWays(FibreTracker& tracker, int method, const float* seed, const float* direction,
                            float step, float cosThreshold, int disc = 0, int variant = 0, int limit = 5000)
{
  std::vector<float> out;
  tracker.TrackingOneWay(method, seed, direction, step, cosThreshold, out, disc, variant, 0, limit);
  if (!out.empty())
  {
    out.resize(out.size() - size_t(tracker.GetPointStride()));
    tracker.TrackingOneWay(method, seed, direction, step, cosThreshold, out, disc, variant, 1, limit);
  }
  return out;
}

// Points of a y = 1.5, z = 1.5 (voxel units) line at the given x values, in mm.
std::vector<float> LineAt(std::initializer_list<float> xs, float voxelSize)
{
  std::vector<float> out;
  for (float x : xs)
    out.insert(out.end(), {x * voxelSize, 1.5f * voxelSize, 1.5f * voxelSize});
  return out;
}

TEST(FibreTrackerTest, StraightFibreHasOnePointPerVoxelForwardExitsOnFaces)
{
  Grid grid(2.f);
  grid.Line(kX);
  FibreTracker& tracker = grid.Tracker();
  const float seed[3] = {5.f, 3.f, 3.f}; // centre of voxel (2, 1, 1)
  // Step 0.25 of the smallest voxel size: forward crossings land exactly on the faces, backward ones a step
  // beyond; the walk past x = 0 stops at x = -1, which lies in voxel 0 by truncation but is refused.
  for (int method : {FibreTracker::MethodSimple, FibreTracker::MethodRK2})
  {
    const std::vector<float> fibre = BothWays(tracker, method, seed, kTable[kX], 0.25f, kCos35);
    const std::vector<float> expected = method == FibreTracker::MethodSimple
                                            ? LineAt({0.75f, 1.75f, 2.5f, 3.f, 4.f}, 2.f)
                                            : LineAt({0.25f, 1.625f, 2.5f, 3.25f, 4.125f}, 2.f);
    EXPECT_EQ(fibre, expected) << method;
  }
}

TEST(FibreTrackerTest, BackwardPointsGoInFrontFarEndFirstAndTheSeedAppearsInBoth)
{
  Grid grid;
  grid.Line(kX);
  FibreTracker& tracker = grid.Tracker();
  std::vector<float> out = {-7.f, -8.f, -9.f};
  tracker.TrackingOneWaySimple(2, 1, 1, kTable[kX], 0.25f, kCos35, out, 0, 0, 0, 5000);
  std::vector<float> expected = LineAt({0.75f, 1.75f, 2.5f}, 1.f);
  expected.insert(expected.end(), {-7.f, -8.f, -9.f});
  EXPECT_EQ(out, expected);

  std::vector<float> both;
  tracker.TrackingOneWaySimple(2, 1, 1, kTable[kX], 0.25f, kCos35, both, 0, 0, 0, 5000);
  tracker.TrackingOneWaySimple(2, 1, 1, kTable[kX], 0.25f, kCos35, both, 0, 0, 1, 5000);
  EXPECT_EQ(both, LineAt({0.75f, 1.75f, 2.5f, 2.5f, 3.f, 4.f}, 1.f));
}

TEST(FibreTrackerTest, StepIsScaledPerAxisByTheSmallestVoxelSize)
{
  Grid grid;
  grid.voxel[0] = 2.f; // x voxels twice as long: a quarter of the smallest size is an eighth of an x voxel
  grid.Line(kX);
  FibreTracker& tracker = grid.Tracker();
  std::vector<float> out;
  tracker.TrackingOneWaySimple(2, 1, 1, kTable[kX], 0.25f, kCos35, out, 0, 0, 0, 5000);
  const std::vector<float> expected = {2 * 0.875f, 1.5f, 1.5f, 2 * 1.875f, 1.5f, 1.5f, 2 * 2.5f, 1.5f, 1.5f};
  EXPECT_EQ(out, expected);
}

TEST(FibreTrackerTest, SeedOutsideTheMaskRecordsNothing)
{
  Grid grid;
  grid.Line(kX);
  grid.mask[size_t(grid.Index(2, 1, 1))] = 0.f;
  FibreTracker& tracker = grid.Tracker();
  for (int method : {FibreTracker::MethodSimple, FibreTracker::MethodRK2})
    for (int forward : {0, 1})
    {
      std::vector<float> out;
      tracker.TrackingOneWay(method, 2, 1, 1, kTable[kX], 0.25f, kCos35, out, 0, 0, forward, 5000);
      EXPECT_TRUE(out.empty()) << method << forward;
    }
  // A fibre ends at the mask edge: voxel 2 is never entered.
  std::vector<float> out;
  tracker.TrackingOneWaySimple(0, 1, 1, kTable[kX], 0.25f, kCos35, out, 0, 0, 1, 5000);
  EXPECT_EQ(out, LineAt({0.5f, 1.f}, 1.f));
}

TEST(FibreTrackerTest, VoxelWithoutPeakEndsTheFibreBeforeItsPoint)
{
  Grid grid;
  for (int x = 0; x < 3; ++x)
    grid.Peak(x, 1, 1, kX);
  FibreTracker& tracker = grid.Tracker();
  std::vector<float> out;
  tracker.TrackingOneWaySimple(0, 1, 1, kTable[kX], 0.25f, kCos35, out, 0, 0, 1, 5000);
  EXPECT_EQ(out, LineAt({0.5f, 1.f, 2.f}, 1.f));
}

TEST(FibreTrackerTest, LimitCapsThePointsOfOneCall)
{
  Grid grid;
  grid.Line(kX);
  FibreTracker& tracker = grid.Tracker();
  for (int method : {FibreTracker::MethodSimple, FibreTracker::MethodRK2})
    for (int limit : {0, 1, 2})
    {
      std::vector<float> out;
      tracker.TrackingOneWay(method, 0, 1, 1, kTable[kX], 0.25f, kCos35, out, 0, 0, 1, limit);
      EXPECT_EQ(out.size(), size_t(3 * limit)) << method << " " << limit;
    }
}

TEST(FibreTrackerTest, EqualCosinesGoToTheLowerTableIndex)
{
  Grid grid;
  grid.Peak(1, 1, 1, kDown);
  grid.Peak(1, 1, 1, kUp); // (0.6, 0.8) and (0.6, -0.8): the same |cosine| to x
  FibreTracker& tracker = grid.Tracker();
  float out[3];
  int peaks = 0;
  ASSERT_TRUE(tracker.GetOutgoingVector(kTable[kX], grid.Index(1, 1, 1), nullptr, out, nullptr, 0, &peaks));
  EXPECT_EQ(peaks, 2);
  EXPECT_EQ(out[1], 0.8f);
  // Disc mode: smallest |cosine|, lowest index again; the result is x less its part along (0.6, 0.8).
  ASSERT_TRUE(tracker.GetOutgoingVector(kTable[kX], grid.Index(1, 1, 1), nullptr, out, nullptr, 1, &peaks));
  EXPECT_NEAR(out[0], 0.8f, 1e-6);
  EXPECT_NEAR(out[1], -0.6f, 1e-6);
  // Nothing flagged: false, no count.
  EXPECT_FALSE(tracker.GetOutgoingVector(kTable[kX], grid.Index(0, 0, 0), nullptr, out, nullptr, 0, &peaks));
  EXPECT_EQ(peaks, 0);
}

TEST(FibreTrackerTest, DefaultMethodStopsBeforeRecordingATurnWhileRK2HasRecordedIt)
{
  Grid grid;
  for (int x = 0; x < 3; ++x)
    grid.Peak(x, 1, 1, kX);
  grid.Peak(3, 1, 1, kY);
  FibreTracker& tracker = grid.Tracker();
  std::vector<float> simple, rk2;
  tracker.TrackingOneWaySimple(0, 1, 1, kTable[kX], 0.25f, kCos25, simple, 0, 0, 1, 5000);
  tracker.TrackingOneWayRK2(0, 1, 1, kTable[kX], 0.25f, kCos25, rk2, 0, 1, 5000);
  // Default: the right-angle peak of voxel 3 is refused before x = 3 is recorded.
  EXPECT_EQ(simple, LineAt({0.5f, 1.f, 2.f}, 1.f));
  // RK2: the point at 2.125 is recorded first; its averaged move (about 27 degrees) then ends the fibre.
  EXPECT_EQ(rk2, LineAt({0.5f, 1.25f, 2.125f}, 1.f));
}

TEST(FibreTrackerTest, VariantThresholdShrinksWithThePeakCount)
{
  for (bool crowded : {false, true})
  {
    Grid grid;
    grid.Peak(0, 1, 1, kX);
    grid.Peak(1, 1, 1, kTurn25);
    grid.Peak(2, 1, 1, kTurn25);
    grid.Peak(2, 2, 1, kTurn25);
    if (crowded)
    {
      grid.Peak(1, 1, 1, kY);
      grid.Peak(1, 1, 1, kZ);
    }
    FibreTracker& tracker = grid.Tracker();
    for (int variant : {0, 1})
    {
      std::vector<float> out;
      tracker.TrackingOneWaySimple(0, 1, 1, kTable[kX], 0.25f, kCos35, out, 0, variant, 1, 5000);
      // With three peaks 35 degrees become 35 / sqrt(3) = 20.2, too little for the 25-degree turn.
      if (crowded && variant)
      {
        EXPECT_EQ(out.size(), 3u);
      }
      else
      {
        EXPECT_GE(out.size(), 6u) << crowded << variant;
      }
    }
  }
}

TEST(FibreTrackerTest, AngleWeightScalesTheThresholdOfItsVoxel)
{
  struct Case
  {
    int peak;     // peak of voxel 1, entered along x
    float weight; // weight of voxel 1
    bool enters;  // voxel 1's point is recorded
  };
  const Case cases[] = {
      {kX, 0.f, true},       // weight 0: only an exactly aligned peak
      {kTurn25, 0.f, false}, //
      {kTurn25, 1.f, true},  // weight 1: the plain 35 degrees
      {kUp, 1.f, false},     // 53 degrees
      {kUp, 3.f, true},      // 105 degrees: above a right angle, everything but a perpendicular peak
      {kY, 3.f, false},      //
  };
  for (const Case& c : cases)
  {
    Grid grid;
    grid.Peak(0, 1, 1, kX);
    grid.Peak(1, 1, 1, c.peak);
    std::vector<float> weights(size_t(grid.Voxels()), 1.f);
    weights[size_t(grid.Index(1, 1, 1))] = c.weight;
    FibreTracker& tracker = grid.Tracker();
    tracker.SetAngleWeight(weights.data());
    std::vector<float> out;
    tracker.TrackingOneWaySimple(0, 1, 1, kTable[kX], 0.25f, kCos35, out, 0, 0, 1, 5000);
    EXPECT_EQ(out.size() >= 6, c.enters) << c.peak << " " << c.weight;
  }
}

TEST(FibreTrackerTest, ZeroOrNonFiniteMovesEndTheFibre)
{
  // A zero or infinite peak passes a right-angle threshold; the fibre must end at once instead of
  // repeating its point until the limit.
  const float rightAngle = std::cos(90.f * kPi / 180.f);
  for (int row : {kZero, kInfinite})
    for (int method : {FibreTracker::MethodSimple, FibreTracker::MethodRK2})
    {
      Grid grid;
      grid.Line(row);
      FibreTracker& tracker = grid.Tracker();
      std::vector<float> out;
      tracker.TrackingOneWay(method, 2, 1, 1, kTable[kX], 0.25f, rightAngle, out, 0, 0, 1, 1000000);
      EXPECT_LE(out.size(), 3u) << row << " " << method;
    }
  // Disc mode: an incoming direction along the only peak leaves nothing perpendicular to move along.
  Grid grid;
  grid.Line(kX);
  FibreTracker& tracker = grid.Tracker();
  for (int method : {FibreTracker::MethodSimple, FibreTracker::MethodRK2})
  {
    std::vector<float> out;
    tracker.TrackingOneWay(method, 2, 1, 1, kTable[kX], 0.25f, rightAngle, out, 1, 0, 1, 1000000);
    EXPECT_EQ(out, LineAt({2.5f}, 1.f)) << method;
  }
  // With a positive threshold the zero vector already fails the default method's angle test.
  std::vector<float> out;
  tracker.TrackingOneWaySimple(2, 1, 1, kTable[kX], 0.25f, kCos35, out, 1, 0, 1, 1000000);
  EXPECT_TRUE(out.empty());
}

TEST(FibreTrackerTest, PositionBelowZeroInZStopsAtTheNextIteration)
{
  Grid grid;
  grid.Peak(0, 1, 0, kDiveZ);
  grid.Peak(1, 1, 0, kDiveZ);
  FibreTracker& tracker = grid.Tracker();
  std::vector<float> out;
  // The walk leaves voxel 0 through x = 1 while z is already below 0 (still voxel z = 0 by truncation).
  tracker.TrackingOneWaySimple(0, 1, 0, kTable[kDiveZ], 0.25f, kCos35, out, 0, 0, 1, 5000);
  EXPECT_EQ(out, (std::vector<float>{0.5f, 1.5f, 0.5f}));
}

TEST(FibreTrackerTest, PerDirectionFlagsTrackLikePerVoxelRows)
{
  Grid grid;
  grid.Line(kX);
  grid.Peak(4, 1, 1, kUp);
  grid.Peak(2, 1, 1, kTurn25);
  std::vector<short> volumes(grid.flags.size());
  const size_t voxels = size_t(grid.Voxels());
  for (size_t v = 0; v < voxels; ++v)
    for (size_t i = 0; i < kRowCount; ++i)
      volumes[i * voxels + v] = grid.flags[v * kRowCount + i];
  FibreTracker& tracker = grid.Tracker();
  const float seed[3] = {0.5f, 1.5f, 1.5f};
  const std::vector<float> rows =
      BothWays(tracker, FibreTracker::MethodSimple, seed, kTable[kX], 0.1f, kCos35);
  tracker.SetPeakFlags(volumes.data(), false);
  EXPECT_EQ(BothWays(tracker, FibreTracker::MethodSimple, seed, kTable[kX], 0.1f, kCos35), rows);
  EXPECT_GE(rows.size(), 9u);
}

TEST(FibreTrackerTest, ContrastValueOfTheChosenPeakFollowsEachPoint)
{
  Grid grid;
  grid.Line(kX);
  grid.Peak(2, 1, 1, kTurn25);
  std::vector<float> contrast(size_t(grid.Voxels()) * kRowCount);
  for (size_t k = 0; k < contrast.size(); ++k)
    contrast[k] = float(k); // voxel * rows + row
  FibreTracker& tracker = grid.Tracker();
  tracker.SetContrast(contrast.data());
  EXPECT_EQ(tracker.GetPointStride(), 4);
  std::vector<float> out;
  tracker.TrackingOneWaySimple(0, 1, 1, kTable[kX], 0.25f, kCos35, out, 0, 0, 1, 5000);
  ASSERT_GE(out.size(), 12u);
  EXPECT_EQ(out[3], float(grid.Index(0, 1, 1) * kRowCount + kX));
  EXPECT_EQ(out[7], float(grid.Index(1, 1, 1) * kRowCount + kX));
  // Voxel 2 holds x and the 25-degree peak: x is the better continuation.
  EXPECT_EQ(out[11], float(grid.Index(2, 1, 1) * kRowCount + kX));
}

TEST(FibreTrackerTest, UnknownMethodDoesNothing)
{
  Grid grid;
  grid.Line(kX);
  std::vector<float> out;
  grid.Tracker().TrackingOneWay(2, 2, 1, 1, kTable[kX], 0.25f, kCos35, out, 0, 0, 1, 5000);
  EXPECT_TRUE(out.empty());
}

TEST(FibreTrackerTest, RandomSeedLiesOnTheHundredthGridOfItsVoxel)
{
  std::srand(12345);
  const float voxel[3] = {2.f, 1.5f, 3.f};
  const int index[3] = {4, 0, 7};
  for (int k = 0; k < 200; ++k)
  {
    float seed[3];
    FibreTracker::GetRandomSeed(voxel, index, seed);
    for (int a = 0; a < 3; ++a)
    {
      const float local = seed[a] / voxel[a] - float(index[a]);
      EXPECT_GE(local, -1e-5f);
      EXPECT_LE(local, 0.99f + 1e-5f);
      EXPECT_NEAR(local * 100.f, std::round(local * 100.f), 1e-3f);
    }
  }
}

TEST(FibreTrackerTest, ReadMaskThresholdsAndRefusesAnotherGrid)
{
  TempDir dir;
  const int dims[3] = {3, 2, 1};
  const float voxel[3] = {2.f, 2.f, 3.f};
  const std::string path = dir.File("mask.nii");
  ASSERT_TRUE(WriteMaskVolume(path, dims, voxel, {0, 1, 2, 3, 4, 5}));
  std::vector<short> out(6, 9);
  std::ostringstream log;
  const float range[2] = {2.f, 4.f};
  ASSERT_TRUE(FibreTracker::ReadMask(path.c_str(), range, dims, voxel, out.data(), log));
  EXPECT_EQ(out, (std::vector<short>{0, 0, 1, 1, 1, 0}));
  EXPECT_EQ(log.str(), "");

  const float otherVoxel[3] = {2.f, 2.f, 2.5f};
  EXPECT_FALSE(FibreTracker::ReadMask(path.c_str(), range, dims, otherVoxel, out.data(), log));
  EXPECT_EQ(log.str(), "\nMask image has unmatched dimension or voxel size.\n"
                       "\nVolume dimension: 3 2 1\nVoxel size: 2.000 2.000 3.000\n");
  const int otherDims[3] = {3, 1, 2};
  EXPECT_FALSE(FibreTracker::ReadMask(path.c_str(), range, otherDims, voxel, out.data(), log));

  std::ostringstream missing;
  EXPECT_FALSE(FibreTracker::ReadMask(dir.File("none.nii").c_str(), range, dims, voxel, out.data(), missing));
  EXPECT_EQ(missing.str(), "\nCan not read file " + dir.File("none.nii") + "\n");
}
} // namespace

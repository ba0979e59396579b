/*
 * Checks ROIData, a region on a 3-D voxel grid, mostly on 20 x 20 x 20 voxels of 1 mm. MakeRegion
 * builds a region of a given kind and PathPoints the tracks that cross, enter or miss it; a table
 * pairs them with the answers for each test mode. Voxel kinds keep a mask m_fMask[z][y][x], while
 * spheres and disks are tested by their geometry. Moving a region changes its offset, not its
 * mask, and the mask is read and painted through that offset until ResetOffset or a save bakes it
 * in. Later tests cover links, thresholds, statistics and files.
 */
#include "ROIData.h"

#include "MyMath.h"
#include "NiftiIO.h"
#include "TempDir.h"
#include "Track.h"
#include "TrackTestMode.h"
#include "VolumeFixtures.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSignalSpy>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
const int kDim[3] = {20, 20, 20};
const short kDimShort[3] = {20, 20, 20};
const float kMm1[3] = {1, 1, 1};

// A measured track over points that the vector owns.
struct TestTrack
{
  std::vector<float> points;
  Track track;

  explicit TestTrack(std::vector<float> p, const short* dim = kDimShort, const float* voxelSize = kMm1)
      : points(std::move(p))
  {
    track.Reset();
    track.nNumberOfPoints = int(points.size() / 3);
    track.fPoints = points.data();
    // Update measures the track, so it has to come after the count and the points are set.
    track.Update(dim, voxelSize, false);
  }
  ~TestTrack()
  {
    // The points belong to the vector; clearing the pointer first keeps Delete from reaching that
    // memory.
    track.fPoints = nullptr;
    track.Delete();
  }
};

// Points from (x0, y, z) to (x1, y, z) in steps of 1 mm.
std::vector<float> LineX(float x0, float x1, float y, float z)
{
  std::vector<float> p;
  // x1 below x0 gives a falling line. The small tolerance in the loop keeps rounding from losing
  // the last point: 2.5 to 18.5 gives 17 points.
  const float step = x1 >= x0 ? 1.f : -1.f;
  for (float x = x0; step > 0 ? x <= x1 + 1e-4f : x >= x1 - 1e-4f; x += step)
    p.insert(p.end(), {x, y, z});
  return p;
}

// The 4 x 4 x 4 block of voxels 8..11 on each axis.
void MarkBlock(ROIData& roi)
{
  for (int z = 8; z <= 11; ++z)
    for (int y = 8; y <= 11; ++y)
      for (int x = 8; x <= 11; ++x)
        roi.AddVoxel(x, y, z);
}

// The same block as MarkBlock, as a flat volume with x running fastest: voxel (x, y, z) is at (z *
// 20 + y) * 20 + x. Its value 5 differs from the 1 of a painted mask, so sums show which of the
// two was read.
std::vector<float> BlockVolume()
{
  std::vector<float> v(20 * 20 * 20, 0.f);
  for (int z = 8; z <= 11; ++z)
    for (int y = 8; y <= 11; ++y)
      for (int x = 8; x <= 11; ++x)
        v[size_t((z * 20 + y) * 20 + x)] = 5.f;
  return v;
}

std::vector<float> MaskOf(const ROIData& roi)
{
  // The buffer is sized before the call, as GetVolumeMask gets a bare pointer. Offset and count
  // are thrown away, so equal results mean equal mask values even for regions at different
  // offsets.
  std::vector<float> out(size_t(roi.GetVoxelCountOfGrid()));
  int offset[3], count;
  roi.GetVolumeMask(out.data(), offset, &count);
  return out;
}

enum class Kind
{
  Image,
  Sphere,
  Disk,
  HandDraw,
  Segmentation,
  Grid
};

std::unique_ptr<ROIData> MakeRegion(Kind kind)
{
  auto roi = std::make_unique<ROIData>(kDim, kMm1);
  const double normalX[3] = {1, 0, 0};
  switch (kind)
  {
  case Kind::Image:
  {
    const std::vector<float> volume = BlockVolume();
    // The window 1 to 10 takes the 5s and leaves the zeros, so 64 voxels are marked.
    roi->Load(volume.data(), 1.f, 10.f);
    break;
  }
  case Kind::Sphere:
    // Voxel (10, 10, 10) has its centre at 10.5 mm on each axis, which is where the sphere sits.
    roi->SetROIBall(10, 10, 10, 3.0);
    break;
  case Kind::Disk:
    roi->SetROIDisk(10, 10, 10, 3.0, normalX, 0, 90);
    break;
  case Kind::HandDraw:
    roi->SetType(ROITypeHandDraw, true);
    MarkBlock(*roi);
    break;
  case Kind::Segmentation:
  {
    // A label region as the segmentation link leaves it: the label value in its voxels.
    std::vector<float> mask = BlockVolume();
    for (float& v : mask)
      v = v > 0 ? 7.f : 0.f;
    const int offset[3] = {0, 0, 0};
    roi->SetType(ROITypeFromSegmentation, false);
    // The count 64 is taken as given, not counted from the mask, so it has to match the block's 4
    // * 4 * 4 voxels.
    EXPECT_TRUE(roi->SetVolumeMask(mask.data(), (long long)mask.size(), offset, 64));
    break;
  }
  case Kind::Grid:
    // The block is marked here too, so the table can show that a grid region ignores its voxels in
    // track tests.
    roi->SetType(ROITypeFromGrid, false);
    MarkBlock(*roi);
    break;
  }
  return roi;
}

const char* KindName(Kind k)
{
  switch (k)
  {
  case Kind::Image:
    return "image";
  case Kind::Sphere:
    return "sphere";
  case Kind::Disk:
    return "disk";
  case Kind::HandDraw:
    return "hand-drawn";
  case Kind::Segmentation:
    return "segmentation";
  case Kind::Grid:
    return "grid";
  }
  return "";
}

// Tracks along x at y = z = 10.5 (through the middle of voxel 10, the region's centre).
enum class Path
{
  Through,    // 2.5 .. 18.5: crosses the region, both ends outside
  StartsIn,   // 10.5 .. 18.5 for voxel regions and spheres
  Inside,     // 9.5 .. 11.5: wholly inside
  Misses,     // at y = 2.5
  ShortOfDisk // 11.5 .. 18.5: starts beyond the disk plane (x = 10.5) and never crosses it
};

std::vector<float> PathPoints(Path path)
{
  switch (path)
  {
  case Path::Through:
    return LineX(2.5f, 18.5f, 10.5f, 10.5f);
  case Path::StartsIn:
    return LineX(10.5f, 18.5f, 10.5f, 10.5f);
  case Path::Inside:
    return LineX(9.5f, 11.5f, 10.5f, 10.5f);
  case Path::Misses:
    return LineX(2.5f, 18.5f, 2.5f, 10.5f);
  case Path::ShortOfDisk:
    return LineX(11.5f, 18.5f, 10.5f, 10.5f);
  }
  return {};
}

struct TestModeCase
{
  Kind kind;
  Path path;
  // Indexed by the mode itself, so the four answers must stay in the order of the TrackTestMode
  // values.
  bool expected[4]; // any part, either end, both ends, no part
};

// Through runs from voxel 2 to voxel 18 and has contact but no end inside; StartsIn begins in
// voxel 10 and has one end inside; Inside stays in voxels 9 to 11 and has both. The last answer is
// the opposite of the first in each row. The Grid rows read like a miss even for a track that
// crosses the block.
const TestModeCase kTestModeCases[] = {
    // voxel regions: the block 8..11
    {Kind::Image, Path::Through, {true, false, false, false}},
    {Kind::Image, Path::StartsIn, {true, true, false, false}},
    {Kind::Image, Path::Inside, {true, true, true, false}},
    {Kind::Image, Path::Misses, {false, false, false, true}},
    {Kind::HandDraw, Path::Through, {true, false, false, false}},
    {Kind::HandDraw, Path::StartsIn, {true, true, false, false}},
    {Kind::HandDraw, Path::Inside, {true, true, true, false}},
    {Kind::HandDraw, Path::Misses, {false, false, false, true}},
    {Kind::Segmentation, Path::Through, {true, false, false, false}},
    {Kind::Segmentation, Path::Inside, {true, true, true, false}},
    {Kind::Segmentation, Path::Misses, {false, false, false, true}},
    // sphere of 3 mm around (10.5, 10.5, 10.5)
    {Kind::Sphere, Path::Through, {true, false, false, false}},
    {Kind::Sphere, Path::StartsIn, {true, true, false, false}},
    {Kind::Sphere, Path::Inside, {true, true, true, false}},
    {Kind::Sphere, Path::Misses, {false, false, false, true}},
    // disk in the plane x = 10.5: the ends do not matter, either/both ends act as any part
    {Kind::Disk, Path::Through, {true, true, true, false}},
    {Kind::Disk, Path::ShortOfDisk, {false, false, false, true}},
    {Kind::Disk, Path::Misses, {false, false, false, true}},
    // a region from a grid passes no track and fails every "no part" test
    {Kind::Grid, Path::Through, {false, false, false, true}},
    {Kind::Grid, Path::Inside, {false, false, false, true}},
};

} // namespace

TEST(ROIData, TrackTestsFollowKindAndMode)
{
  for (const TestModeCase& c : kTestModeCases)
  {
    std::unique_ptr<ROIData> roi = MakeRegion(c.kind);
    TestTrack t(PathPoints(c.path));
    for (int mode = TrackTestModeAnyPart; mode <= TrackTestModeNoPart; ++mode)
    {
      EXPECT_EQ(roi->IsIntersected(t.track, mode), c.expected[mode])
          << KindName(c.kind) << " path " << int(c.path) << " mode " << mode;
      // The point form answers alike.
      EXPECT_EQ(roi->IsIntersected(t.points.data(), t.track.nNumberOfPoints, mode), c.expected[mode])
          << KindName(c.kind) << " path " << int(c.path) << " mode " << mode << " (points)";
    }
  }
}

TEST(ROIData, VoxelTestsFollowTheOffset)
{
  std::unique_ptr<ROIData> roi = MakeRegion(Kind::HandDraw);
  TestTrack t(PathPoints(Path::Through));
  ASSERT_TRUE(roi->IsIntersected(t.track, TrackTestModeAnyPart));
  const int up[3] = {0, 5, 0}; // the block moves to y 13..16, away from the track at y = 10
  roi->Offset(up, false);
  EXPECT_FALSE(roi->IsIntersected(t.track, TrackTestModeAnyPart));
  TestTrack moved(LineX(2.5f, 18.5f, 14.5f, 10.5f));
  EXPECT_TRUE(roi->IsIntersected(moved.track, TrackTestModeAnyPart));
  // Point i is at x = 2.5 + i and the block begins at voxel 8, so the first point inside is i = 6.
  EXPECT_EQ(roi->GetTrackIntersectPoint(moved.points.data(), moved.track.nNumberOfPoints), 6); // x = 8.5
  // The offset is taken off a grid voxel before the mask is read: y 14 - 5 = 9 is in the block, 10
  // - 5 = 5 is not.
  const int inside[3] = {9, 14, 10};
  const int below[3] = {9, 10, 10};
  EXPECT_TRUE(roi->IsVoxelIn(inside));
  EXPECT_FALSE(roi->IsVoxelIn(below));
}

TEST(ROIData, SphereTestMovesWithOffset)
{
  std::unique_ptr<ROIData> roi = MakeRegion(Kind::Sphere);
  const int delta[3] = {0, 0, 5};
  roi->Offset(delta, false);
  TestTrack old(PathPoints(Path::Through));
  TestTrack moved(LineX(2.5f, 18.5f, 10.5f, 15.5f));
  EXPECT_FALSE(roi->IsIntersected(old.track, TrackTestModeAnyPart));
  EXPECT_TRUE(roi->IsIntersected(moved.track, TrackTestModeAnyPart));
}

TEST(ROIData, TrackWithOnePointOrNoneIsTestedWithoutFault)
{
  for (Kind kind : {Kind::Image, Kind::Sphere, Kind::Disk})
  {
    std::unique_ptr<ROIData> roi = MakeRegion(kind);
    const float inside[3] = {10.5f, 10.5f, 10.5f};
    // One point: both ends are that point (sphere); the voxel ends need two points.
    EXPECT_EQ(roi->IsIntersected(inside, 1, TrackTestModeBothEnds), kind == Kind::Sphere) << KindName(kind);
    // The pointer is valid but the count is 0: with no points there is no contact, so any part
    // fails and no part holds.
    EXPECT_FALSE(roi->IsIntersected(inside, 0, TrackTestModeAnyPart)) << KindName(kind);
    EXPECT_TRUE(roi->IsIntersected(inside, 0, TrackTestModeNoPart)) << KindName(kind);
  }
}

TEST(ROIData, SphereInsideNeedsEveryAxisAndTheDistance)
{
  ROIData roi(kDim, kMm1);
  roi.SetROIBall(10, 10, 10, 3.0); // centre (10.5, 10.5, 10.5), R 3
  // A point at exactly 3 mm counts as inside. The corner point below is sqrt(2.2 * 2.2 + 2.2 *
  // 2.2) = 3.11 mm off, so testing each axis alone would accept it by mistake.
  const float onSurface[3] = {13.5f, 10.5f, 10.5f};
  const float corner[3] = {12.7f, 12.7f, 10.5f}; // each axis within 3, distance 3.1
  EXPECT_TRUE(roi.IsIntersectedBall(onSurface, 1, TrackTestModeAnyPart));
  EXPECT_FALSE(roi.IsIntersectedBall(corner, 1, TrackTestModeAnyPart));
}

TEST(ROIData, DiskReportsCrossingPointAndSegment)
{
  std::unique_ptr<ROIData> roi = MakeRegion(Kind::Disk);
  TestTrack t(PathPoints(Path::Through)); // points at x = 2.5, 3.5, ...; the plane x = 10.5 is point 8
  double crossing[3] = {0, 0, 0};
  // -5 is no possible result, so a call that leaves the index unwritten is noticed.
  int segment = -5;
  ASSERT_TRUE(roi->IsIntersectedDisk(t.points.data(), t.track.nNumberOfPoints, crossing, &segment,
                                     TrackTestModeAnyPart));
  EXPECT_NEAR(crossing[0], 10.5, 1e-6);
  EXPECT_NEAR(crossing[1], 10.5, 1e-6);
  // The plane passes exactly through point 8, which ends segment 7 and begins segment 8, so either
  // is a right answer.
  EXPECT_TRUE(segment == 7 || segment == 8) << segment;
  // A disk narrower than the track's offset from the centre is missed.
  roi->SetRadius(0.1);
  TestTrack aside(LineX(2.5f, 18.5f, 11.5f, 10.5f));
  EXPECT_FALSE(roi->IsIntersected(aside.track, TrackTestModeAnyPart));
}

TEST(ROIData, GridDiskTestsEndToEndDirectionOnly)
{
  ROIData roi(kDim, kMm1);
  const double normal[3] = {1, 0, 0};
  roi.SetROIDisk(10, 10, 10, 1.0, normal, 0, 90);
  roi.SetForGrid(true);
  // Direction at 100 degrees to the normal, far from the disk: taken as 80 degrees.
  const double a = 100 * 3.14159265358979 / 180;
  const std::vector<float> points = {1, 1, 1, float(1 + 5 * std::cos(a)), float(1 + 5 * std::sin(a)), 1};
  int segment = 3;
  EXPECT_TRUE(roi.IsIntersectedDisk(points.data(), 2, nullptr, &segment, TrackTestModeAnyPart));
  // No segment crosses the disk, so the index is -1 although the test passes. The crossing output
  // may be null, as in this call.
  EXPECT_EQ(segment, -1);
  EXPECT_FALSE(roi.IsIntersectedDisk(points.data(), 2, TrackTestModeNoPart));
  // The folded angle of 80 degrees is outside 85 to 90 and 80.5 to 90 but within 79.5 to 80.5,
  // which pins it to half a degree.
  roi.SetAngleThreshold(85, 90);
  EXPECT_FALSE(roi.IsIntersectedDisk(points.data(), 2, TrackTestModeAnyPart));
  roi.SetAngleThreshold(80.5, 90);
  EXPECT_FALSE(roi.IsIntersectedDisk(points.data(), 2, TrackTestModeAnyPart));
  roi.SetAngleThreshold(79.5, 80.5);
  EXPECT_TRUE(roi.IsIntersectedDisk(points.data(), 2, TrackTestModeAnyPart));
}

TEST(ROIData, SetForGridSignalsOnlyChanges)
{
  ROIData roi(kDim, kMm1);
  QSignalSpy spy(&roi, &ROIData::ROIDataChanged);
  roi.SetForGrid(false);
  roi.SetForGrid(true);
  roi.SetForGrid(true);
  EXPECT_EQ(spy.count(), 1);
}

TEST(ROIData, IntersectionWeightSumsMaskValuesPerPoint)
{
  std::unique_ptr<ROIData> label = MakeRegion(Kind::Segmentation);
  TestTrack t(PathPoints(Path::Through)); // points at x = 8.5, 9.5, 10.5, 11.5 lie in the block
  EXPECT_DOUBLE_EQ(label->GetIntersectionWeight(t.track), 4 * 7.0);
  std::unique_ptr<ROIData> sphere = MakeRegion(Kind::Sphere);
  // The weight is summed from mask values, so a sphere gives 0 even for a track through its
  // centre.
  EXPECT_DOUBLE_EQ(sphere->GetIntersectionWeight(t.track), 0.0);
  // Points beyond the grid count at the edge voxel.
  ROIData edge(kDim, kMm1);
  edge.SetType(ROITypeHandDraw, false);
  edge.AddVoxel(19, 10, 10);
  // x 25.5, 26.5 and 27.5 are all drawn back to voxel 19, so the one marked voxel counts three
  // times.
  TestTrack outside(LineX(25.5f, 27.5f, 10.5f, 10.5f));
  EXPECT_DOUBLE_EQ(edge.GetIntersectionWeight(outside.track), 3.0);
}

TEST(ROIData, IntersectValueSumsSourceOverVoxelList)
{
  std::unique_ptr<ROIData> image = MakeRegion(Kind::Image);
  TestTrack t(PathPoints(Path::Through));
  EXPECT_DOUBLE_EQ(image->GetIntersectValue(t.track), 4 * 5.0);
}

TEST(ROIData, PaintingCountsOnlyNewlyMarkedVoxels)
{
  ROIData roi(kDim, kMm1);
  roi.AddVoxel(1, 2, 3);
  roi.AddVoxel(1, 2, 3);
  EXPECT_EQ(roi.m_nVoxelCount, 1);
  EXPECT_TRUE(roi.m_bModified);
  // A voxel holding 0.5 is raised to 1 and counted.
  std::vector<float> mask(size_t(roi.GetVoxelCountOfGrid()), 0.f);
  mask[0] = 0.5f;
  const int zero[3] = {0, 0, 0};
  // Replaces the mask and sets the count to the 0 passed in, though voxel 0 holds 0.5. Painting
  // that voxel therefore brings the count to 1.
  ASSERT_TRUE(roi.SetVolumeMask(mask.data(), (long long)mask.size(), zero, 0));
  roi.AddVoxel(0, 0, 0);
  EXPECT_EQ(roi.m_fMask[0][0][0], 1.f);
  EXPECT_EQ(roi.m_nVoxelCount, 1);
  // Outside the grid: ignored.
  roi.AddVoxel(-1, 0, 0);
  roi.AddVoxel(20, 0, 0);
  roi.RemoveVoxel(25, 0, 0);
  EXPECT_EQ(roi.m_nVoxelCount, 1);
  roi.RemoveVoxel(0, 0, 0);
  roi.RemoveVoxel(0, 0, 0);
  EXPECT_EQ(roi.m_nVoxelCount, 0);
  EXPECT_EQ(roi.m_fMask[0][0][0], 0.f);
}

TEST(ROIData, PaintingMapsGridVoxelsThroughTheOffset)
{
  ROIData roi(kDim, kMm1);
  const int delta[3] = {2, 0, 0};
  roi.Offset(delta, false);
  roi.AddVoxel(5, 5, 5);
  EXPECT_EQ(roi.m_fMask[5][5][3], 1.f);
  roi.AddVoxel(1, 5, 5); // mask voxel -1: off the mask
  EXPECT_EQ(roi.m_nVoxelCount, 1);
}

TEST(ROIData, OffsetIsClampedToTheGrid)
{
  const int dim[3] = {100, 20, 20};
  ROIData roi(dim, kMm1); // centre (50, 10, 10)
  const int far[3] = {1000, -1000, 3};
  // The limit applies to the centre, not to the region's voxels: 50 + 1000 stops at 99, an offset
  // of 49, and 10 - 1000 stops at 0, an offset of -10.
  roi.Offset(far, false);
  EXPECT_EQ(roi.m_nCenter[0] + roi.m_nOffset[0], 99);
  EXPECT_EQ(roi.m_nCenter[1] + roi.m_nOffset[1], 0);
  EXPECT_EQ(roi.m_nOffset[2], 3);
  EXPECT_FALSE(roi.m_bModified); // only hand-drawn regions count a move as an edit

  roi.SetType(ROITypeHandDraw, false);
  const int back[3] = {-1, 0, 0};
  roi.Offset(back, false);
  EXPECT_EQ(roi.m_nCenter[0] + roi.m_nOffset[0], 98);
  EXPECT_TRUE(roi.m_bModified);
}

TEST(ROIData, LinkedRegionsMoveTogetherBothWays)
{
  ROIData a(kDim, kMm1), b(kDim, kMm1), c(kDim, kMm1);
  a.Link(&b, true);
  a.Link(&b, true);
  b.Link(&c, true);
  EXPECT_EQ(a.m_listLinkedROIs.size(), 1);
  EXPECT_TRUE(b.m_listLinkedROIs.contains(&a));

  const int delta[3] = {1, 2, 3};
  a.Offset(delta, true);
  EXPECT_EQ(b.m_nOffset[2], 3);
  EXPECT_EQ(c.m_nOffset[2], 0); // not passed further

  const int voxel[3] = {4, 5, 6};
  // The partners a and c take the same centre, not the same shift. b goes from x 11 to 4, a shift
  // of -7; that would put c, still at 10, on 3 instead of 4.
  b.SetCenter(voxel, true);
  for (ROIData* r : {&a, &b, &c})
  {
    EXPECT_EQ(r->m_nCenter[0] + r->m_nOffset[0], 4);
    EXPECT_EQ(r->m_nCenter[2] + r->m_nOffset[2], 6);
  }

  b.Link(&a, false);
  EXPECT_FALSE(a.m_listLinkedROIs.contains(&b));
  EXPECT_FALSE(b.m_listLinkedROIs.contains(&a));
}

TEST(ROIData, DestroyedRegionLeavesNoLinkBehind)
{
  ROIData a(kDim, kMm1);
  {
    ROIData b(kDim, kMm1);
    // b ends with this scope while a lives on, so b's destructor has to take itself out of a's
    // list.
    a.Link(&b, true);
  }
  EXPECT_TRUE(a.m_listLinkedROIs.isEmpty());
  const int delta[3] = {1, 0, 0};
  a.Offset(delta, true); // would touch the destroyed region if the link stayed
  EXPECT_EQ(a.m_nOffset[0], 1);
}

TEST(ROIData, ResetOffsetBakesAndDropsVoxelsOffTheGrid)
{
  ROIData roi(kDim, kMm1);
  roi.SetType(ROITypeHandDraw, false);
  roi.AddVoxel(18, 5, 5);
  roi.AddVoxel(10, 5, 5);
  const int delta[3] = {-8, 0, 0}; // the centre moves from x 10 to x 2: allowed
  roi.Offset(delta, false);
  const int pushRight[3] = {4, 0, 0};
  // Mask voxels 18 and 10 now lie at grid 14 and 6; move them right by four more.
  roi.Offset(pushRight, false);
  ASSERT_EQ(roi.m_nOffset[0], -4);
  // Baking shifts the mask by the offset and sets the offset to 0, so the region stays where it
  // was on the grid: 18 - 4 = 14 and 10 - 4 = 6.
  roi.ResetOffset();
  EXPECT_EQ(roi.m_nOffset[0], 0);
  EXPECT_EQ(roi.m_nVoxelCount, 2);
  EXPECT_EQ(roi.m_fMask[5][5][14], 1.f);
  EXPECT_EQ(roi.m_fMask[5][5][6], 1.f);
  EXPECT_EQ(roi.m_fMask[5][5][18], 0.f);

  // A voxel pushed off the grid is dropped.
  const int far[3] = {9, 0, 0};
  // 14 + 9 = 23 is off the grid while 6 + 9 = 15 is still on it, so one voxel of the two remains.
  roi.Offset(far, false); // centre 10 -> 19
  roi.ResetOffset();
  EXPECT_EQ(roi.m_nVoxelCount, 1);
  EXPECT_EQ(roi.m_fMask[5][5][15], 1.f);
}

TEST(ROIData, SphereCountsItsVolumeInVoxels)
{
  ROIData roi(kDim, kMm1);
  roi.SetROIBall(3, 4, 5, 1.0);
  // A sphere's count comes from its volume: 4.19 cubic mm over voxels of 1 cubic mm, cut down to
  // 4.
  EXPECT_EQ(roi.m_nVoxelCount, 4);
  EXPECT_EQ(roi.m_nType, ROITypeSphere);
  EXPECT_DOUBLE_EQ(roi.m_dCenterInMM[2], 5.5);
  const float voxelSize[3] = {2, 2, 3};
  ROIData coarse(kDim, voxelSize);
  coarse.SetROIBall(3, 4, 5, 2.0); // R = 4 mm
  // The radius is given in voxels and scaled by 2 mm to 4 mm. The volume is divided by the 2 * 2 *
  // 3 = 12 cubic mm of a voxel: 268.08 / 12 = 22.3, so the count is 22.
  EXPECT_DOUBLE_EQ(coarse.m_dRadiusInMM, 4.0);
  EXPECT_EQ(coarse.m_nVoxelCount, int(4.188790204666667 * 64 / 12));
}

TEST(ROIData, VoxelInSphereIsStrictlyWithinRadius)
{
  ROIData roi(kDim, kMm1);
  roi.SetROIBall(10, 10, 10, 2.0);
  const int two[3] = {12, 10, 10};  // exactly 2 mm away
  const int near[3] = {11, 11, 10}; // 1.41 mm
  // A voxel centre exactly on the radius is outside here, while IsIntersectedBall counts a track
  // point on the surface as inside.
  EXPECT_FALSE(roi.IsVoxelIn(two));
  EXPECT_TRUE(roi.IsVoxelIn(near));
}

TEST(ROIData, ShapeSettersActOnlyOnTheirKind)
{
  ROIData disk(kDim, kMm1);
  const double normal[3] = {0, 0, 2};
  disk.SetROIDisk(1, 2, 3, 2.0, normal, 10, 80);
  EXPECT_DOUBLE_EQ(disk.m_dNormal[2], 2.0); // stored as given
  disk.SetRadius(4.0);
  EXPECT_DOUBLE_EQ(disk.m_dRadiusInMM, 4.0);
  EXPECT_DOUBLE_EQ(disk.m_dAngleThreshold[0], 10);
  const double other[3] = {0, 1, 0};
  disk.SetNormal(other);
  EXPECT_DOUBLE_EQ(disk.m_dNormal[1], 1.0);
  EXPECT_EQ(disk.m_nCenter[2], 3);

  ROIData drawn(kDim, kMm1);
  drawn.SetType(ROITypeHandDraw, false);
  drawn.AddVoxel(1, 1, 1);
  // None of these three setters applies to a hand-drawn region, so the defaults stay: radius 1,
  // normal along x, upper angle 90.
  drawn.SetRadius(5.0);
  drawn.SetNormal(other);
  drawn.SetAngleThreshold(20, 30);
  EXPECT_DOUBLE_EQ(drawn.m_dRadius, 1.0);
  EXPECT_DOUBLE_EQ(drawn.m_dNormal[0], 1.0);
  EXPECT_DOUBLE_EQ(drawn.m_dAngleThreshold[1], 90);
  EXPECT_EQ(drawn.m_nVoxelCount, 1);
}

TEST(ROIData, EditedKindChangeToHandDrawnForgetsTheFile)
{
  std::unique_ptr<ROIData> image = MakeRegion(Kind::Image);
  image->m_strFileName = "a.nii";
  // With false the change of kind is not an edit: the file name stays and nothing is marked as
  // modified. With true, below, the region no longer stands for the file, so the name is dropped.
  image->SetType(ROITypeHandDraw, false);
  EXPECT_EQ(image->m_strFileName, "a.nii");
  EXPECT_FALSE(image->m_bModified);
  image->SetType(ROITypeFromImage, false);
  image->SetType(ROITypeHandDraw, true);
  EXPECT_TRUE(image->m_strFileName.isEmpty());
  EXPECT_TRUE(image->m_bModified);
  EXPECT_EQ(image->m_nVoxelCount, 64); // the voxels stay

  // A sphere turned disk rebuilds itself at its centre with its radius.
  ROIData sphere(kDim, kMm1);
  sphere.SetROIBall(2, 3, 4, 2.5);
  sphere.SetType(ROITypeDisk, true);
  EXPECT_EQ(sphere.m_nType, ROITypeDisk);
  EXPECT_DOUBLE_EQ(sphere.m_dRadiusInMM, 2.5);
  EXPECT_DOUBLE_EQ(sphere.m_dCenterInMM[1], 3.5);
}

TEST(ROIData, ThresholdMarksTheSourceWindowAndClampsIt)
{
  std::vector<float> volume(20 * 20 * 20);
  for (size_t i = 0; i < volume.size(); ++i)
    volume[i] = float(i % 10); // 0 .. 9
  ROIData roi(kDim, kMm1);
  ASSERT_TRUE(roi.Load(volume.data(), 3.f, 5.f));
  EXPECT_EQ(roi.m_nType, ROITypeFromImage);
  // The 8000 voxels hold each of ten values 800 times, and both ends of the window are included:
  // 3, 4 and 5.
  EXPECT_EQ(roi.m_nVoxelCount, 800 * 3);
  EXPECT_DOUBLE_EQ(roi.m_dMinValue, 0);
  EXPECT_DOUBLE_EQ(roi.m_dMaxValue, 9);
  // A window wider than the data is cut back to the range 0 to 9, and the stored thresholds show
  // the cut values.
  roi.SetThreshold(-100, 1e10);
  EXPECT_EQ(roi.m_nVoxelCount, 8000);
  EXPECT_DOUBLE_EQ(roi.m_dImageThreshold[0], 0);
  EXPECT_DOUBLE_EQ(roi.m_dImageThreshold[1], 9);
  roi.SetThreshold(9, 9);
  EXPECT_EQ(roi.m_nVoxelCount, 800);
  EXPECT_EQ(roi.m_fMask[0][0][9], 1.f);
  EXPECT_EQ(roi.m_fMask[0][0][8], 0.f);

  // Other kinds keep their mask.
  roi.SetType(ROITypeHandDraw, false);
  roi.SetThreshold(0, 9);
  EXPECT_EQ(roi.m_nVoxelCount, 800);
}

TEST(ROIData, LoadedVolumeCentresTheRegionOnItsMass)
{
  std::vector<float> volume(20 * 20 * 20, 0.f);
  volume[size_t((4 * 20 + 6) * 20 + 2)] = 1; // (2, 6, 4)
  volume[size_t((8 * 20 + 6) * 20 + 4)] = 1; // (4, 6, 8)
  ROIData roi(kDim, kMm1);
  roi.Load(volume.data(), 0.5f, 2.f);
  // The centre is the mean of the two marked voxels: x (2 + 4) / 2 = 3, y 6, z (4 + 8) / 2 = 6.
  EXPECT_EQ(roi.m_nCenter[0], 3);
  EXPECT_EQ(roi.m_nCenter[1], 6);
  EXPECT_EQ(roi.m_nCenter[2], 6);
  roi.Clear();
  // An empty mask has no mean, so the centre falls back to the middle of the grid, 20 / 2 = 10.
  roi.UpdateCenterOfMass();
  EXPECT_EQ(roi.m_nCenter[0], 10);
}

TEST(ROIData, AutoThresholdWindowRunsFromTheAutomaticLevelToTheMaximum)
{
  std::vector<float> volume(20 * 20 * 20, 0.f);
  for (size_t i = 0; i < volume.size(); ++i)
    volume[i] = (i % 4 == 0) ? 100.f + float(i % 7) : float(i % 5);
  // The expected level is computed from the same data instead of being written as a number. The
  // maximum is 106, as i % 7 reaches 6.
  const double level = CMyMath::GetAutoThreshold(volume.data(), long(volume.size()), 100);
  ROIData roi(kDim, kMm1);
  roi.Load(volume.data(), 0.f, 1e10f);
  roi.AutoThreshold();
  int expected = 0;
  for (float v : volume)
    expected += v >= level ? 1 : 0;
  ASSERT_GT(expected, 0);
  ASSERT_LT(expected, 8000);
  EXPECT_EQ(roi.m_nVoxelCount, expected);
  EXPECT_DOUBLE_EQ(roi.m_dImageThreshold[0], level);
  EXPECT_DOUBLE_EQ(roi.m_dImageThreshold[1], 106.0);
}

TEST(ROIData, VolumeMaskOfWrongLengthIsRefused)
{
  ROIData roi(kDim, kMm1);
  roi.AddVoxel(1, 1, 1);
  const std::vector<float> before = MaskOf(roi);
  std::vector<float> shortMask(100, 1.f);
  std::vector<float> longMask(8001, 1.f);
  const int offset[3] = {1, 2, 3};
  // Exactly 8000 values are needed. Too few, one too many and no data at all are each refused, and
  // mask, count and offset all stay as they were.
  EXPECT_FALSE(roi.SetVolumeMask(shortMask.data(), (long long)shortMask.size(), offset, 100));
  EXPECT_FALSE(roi.SetVolumeMask(longMask.data(), (long long)longMask.size(), offset, 8001));
  EXPECT_FALSE(roi.SetVolumeMask(nullptr, 8000, offset, 0));
  EXPECT_EQ(MaskOf(roi), before);
  EXPECT_EQ(roi.m_nVoxelCount, 1);
  EXPECT_EQ(roi.m_nOffset[0], 0);

  std::vector<float> good(8000, 0.f);
  good[42] = 1.f;
  ASSERT_TRUE(roi.SetVolumeMask(good.data(), 8000, offset, 1));
  std::vector<float> out(8000);
  int outOffset[3], count = 0;
  roi.GetVolumeMask(out.data(), outOffset, &count);
  EXPECT_EQ(out, good);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(outOffset[2], 3);
}

TEST(ROIData, CopyKeepsVoxelsAndShapeButNoLinks)
{
  std::unique_ptr<ROIData> image = MakeRegion(Kind::Image);
  image->SetID(9);
  image->m_strFileName = "src.nii";
  // The volume is a temporary that lives until this call ends, and its pointer is valid just that
  // long.
  image->UpdateStats(1, BlockVolume().data());
  ROIData partner(kDim, kMm1);
  image->Link(&partner, true);

  ROIData copy(image.get());
  EXPECT_EQ(copy.GetID(), 9);
  EXPECT_EQ(MaskOf(copy), MaskOf(*image));
  EXPECT_EQ(copy.m_nVoxelCount, 64);
  EXPECT_EQ(copy.m_strFileName, "src.nii");
  EXPECT_TRUE(copy.m_bModified);
  EXPECT_TRUE(copy.m_listLinkedROIs.isEmpty());
  double mean, sd;
  copy.GetStats(1, &mean, &sd);
  EXPECT_DOUBLE_EQ(mean, 5.0);
  EXPECT_DOUBLE_EQ(copy.m_fRawData[(10 * 20 + 10) * 20 + 10], 5.0);

  std::unique_ptr<ROIData> drawn = MakeRegion(Kind::HandDraw);
  drawn->m_strFileName = "drawn.nii";
  ROIData drawnCopy(drawn.get());
  EXPECT_TRUE(drawnCopy.m_strFileName.isEmpty()); // only image regions keep their file
}

TEST(ROIData, CopyVoxelsAndIntersectNeedTheSameGrid)
{
  std::unique_ptr<ROIData> block = MakeRegion(Kind::HandDraw);
  const int other[3] = {10, 10, 10};
  ROIData small(other, kMm1);
  small.AddVoxel(1, 1, 1);
  // The two grids differ in size, so the copy leaves the region as it was, and IntersectROI below
  // reports the mismatch with false.
  small.CopyVoxels(block.get());
  EXPECT_EQ(small.m_nVoxelCount, 1);
  EXPECT_FALSE(small.IntersectROI(block.get()));

  ROIData same(kDim, kMm1);
  same.CopyVoxels(block.get());
  EXPECT_EQ(same.m_nVoxelCount, 64);
  ROIData one(kDim, kMm1);
  one.AddVoxel(8, 8, 8);
  one.AddVoxel(0, 0, 0);
  ASSERT_TRUE(one.IntersectROI(block.get()));
  EXPECT_EQ(one.m_fMask[0][0][0], 0.f);
  EXPECT_EQ(one.m_fMask[8][8][8], 1.f);
}

TEST(ROIData, StatsAreMeanAndSampleDeviationUnderTheMask)
{
  std::vector<float> image(20 * 20 * 20, 0.f);
  auto at = [&](int x, int y, int z) -> float& { return image[size_t((z * 20 + y) * 20 + x)]; };
  at(3, 3, 3) = 2;
  at(4, 3, 3) = 4;
  at(5, 3, 3) = 9; // not under the mask
  ROIData roi(kDim, kMm1);
  roi.AddVoxel(1, 3, 3);
  roi.AddVoxel(2, 3, 3);
  const int delta[3] = {2, 0, 0};
  roi.Offset(delta, false); // mask voxels now read the image at x 3 and 4
  roi.UpdateStats(2, image.data());
  double mean = -1, sd = -1;
  roi.GetStats(2, &mean, &sd);
  EXPECT_DOUBLE_EQ(mean, 3.0);
  // The squared deviations 1 and 1 are divided by n - 1 = 1, not by 2, so the result is sqrt(2).
  EXPECT_NEAR(sd, std::sqrt(2.0), 1e-12);
  roi.GetStats(0, &mean, &sd); // filled with zeros when slot 2 was made
  EXPECT_EQ(mean, 0.0);
  roi.GetStats(7, &mean, &sd);
  EXPECT_EQ(sd, 0.0);

  // Grid x 4 is mask x 2 through the offset. One voxel is left with the value 2, and as n - 1 is
  // then 0, the deviation is given as 0.
  roi.RemoveVoxel(4, 3, 3);
  roi.UpdateStats(0, image.data());
  roi.GetStats(0, &mean, &sd);
  EXPECT_DOUBLE_EQ(mean, 2.0);
  EXPECT_EQ(sd, 0.0);

  std::unique_ptr<ROIData> disk = MakeRegion(Kind::Disk);
  disk->UpdateStats(0, image.data());
  // A disk yields 0, and since mean still holds 2 from before, the 0 must have been written.
  disk->GetStats(0, &mean, &sd);
  EXPECT_EQ(mean, 0.0);
}

TEST(ROIData, DilationGrowsEveryMarkedRegion)
{
  // The view dilates with value 1 and erode value 0; label-valued masks grow as well.
  for (float value : {1.f, 7.f, 0.5f})
  {
    ROIData roi(kDim, kMm1);
    std::vector<float> mask(8000, 0.f);
    mask[size_t((10 * 20 + 10) * 20 + 10)] = value;
    const int offset[3] = {0, 0, 0};
    roi.SetType(ROITypeFromSegmentation, false);
    ASSERT_TRUE(roi.SetVolumeMask(mask.data(), 8000, offset, 1));
    QSignalSpy spy(&roi, &ROIData::ROIDataChanged);
    roi.DilateErode(1, 0);
    // The result no longer carries the label: the region becomes hand-drawn and the starting voxel
    // is set to 1 whatever it held.
    EXPECT_EQ(roi.m_nType, ROITypeHandDraw);
    EXPECT_TRUE(roi.m_bModified);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_GT(roi.m_nVoxelCount, 1) << "value " << value;
    EXPECT_EQ(roi.m_fMask[10][10][10], 1.f);
  }
}

// ---- Files

namespace
{
struct SaveCase
{
  const char* suffix;
  bool analyze;
};
const SaveCase kSaveCases[] = {{".nii", false}, {".nii.gz", false}, {".hdr", true}, {".img", true}};

const float kAxial[6] = {1, 0, 0, 0, 1, 0};
} // namespace

TEST(ROIData, SavedMaskLoadsBackAsTheSameVoxels)
{
  TempDir dir;
  for (const SaveCase& c : kSaveCases)
  {
    std::unique_ptr<ROIData> drawn = MakeRegion(Kind::HandDraw);
    // The block 8..11 looks the same when a 20-voxel axis is mirrored, so it can't show a flip.
    // This voxel can: with the offset it must come back at (1, 19, 3) and nowhere else.
    drawn->AddVoxel(0, 19, 3);
    const int delta[3] = {1, 0, 0};
    drawn->Offset(delta, false); // baked in on saving
    const std::string path = dir.File(std::string("roi") + c.suffix);
    float matrix[4][4] = {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    ASSERT_TRUE(drawn->SaveAs(path.c_str(), kAxial, 1, matrix)) << c.suffix;
    EXPECT_EQ(drawn->m_nOffset[0], 0);
    EXPECT_FALSE(drawn->m_bModified);
    EXPECT_EQ(drawn->m_strFileName, QString::fromStdString(path));
    EXPECT_DOUBLE_EQ(drawn->m_dImageThreshold[0], 0.5);
    EXPECT_DOUBLE_EQ(drawn->m_dImageThreshold[1], 1.0);

    // An Analyze volume is read through its .hdr, whichever of the two names was given for saving.
    const std::string header = c.analyze ? dir.File("roi.hdr") : path;
    EXPECT_EQ(NiftiIO::IsAnalyze(header.c_str()), c.analyze) << c.suffix;
    if (c.analyze)
    {
      EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir.File("roi.img"))));
    }

    ROIData loaded(kDim, kMm1);
    ASSERT_TRUE(loaded.Load(header.c_str(), 0.5f, 1e10f)) << c.suffix;
    EXPECT_EQ(MaskOf(loaded), MaskOf(*drawn)) << c.suffix;
    EXPECT_EQ(loaded.m_nVoxelCount, 65);
    EXPECT_EQ(loaded.m_nType, ROITypeFromImage);
    EXPECT_EQ(loaded.m_strFileName, QString::fromStdString(header));
    EXPECT_EQ(loaded.m_fMask[3][19][1], 1.f);
  }
}

TEST(ROIData, SavedNiftiKeepsGzipOnlyForGz)
{
  TempDir dir;
  std::unique_ptr<ROIData> drawn = MakeRegion(Kind::HandDraw);
  const std::string plain = dir.File("a.nii"), packed = dir.File("b.nii.gz");
  ASSERT_TRUE(drawn->SaveAs(plain.c_str(), kAxial, 1, nullptr));
  ASSERT_TRUE(drawn->SaveAs(packed.c_str(), kAxial, 1, nullptr));
  const std::string a = ReadWholeFile(plain), b = ReadWholeFile(packed);
  // A NIfTI-1 single file has a 348-byte header and 4 more bytes before the data, 352 in all; its
  // magic text is at byte 344.
  ASSERT_GE(a.size(), 352u);
  EXPECT_EQ(a.substr(344, 3), "n+1");
  ASSERT_GE(b.size(), 2u);
  EXPECT_EQ((unsigned char)b[0], 0x1f); // gzip magic
  EXPECT_EQ((unsigned char)b[1], 0x8b);
  EXPECT_LT(b.size(), a.size());
}

TEST(ROIData, SaveToAnUnwritablePathFailsAndKeepsTheEdits)
{
  std::unique_ptr<ROIData> drawn = MakeRegion(Kind::HandDraw);
  ASSERT_TRUE(drawn->m_bModified);
  EXPECT_FALSE(drawn->SaveAs("/nonexistent-folder/roi.nii", kAxial, 1, nullptr));
  // The region stays marked as modified and takes no file name, so the edits still count as
  // unsaved.
  EXPECT_TRUE(drawn->m_bModified);
  EXPECT_TRUE(drawn->m_strFileName.isEmpty());
}

namespace
{
// An LPS (or, with ras, RAS) float volume of the given dimensions and one value everywhere but voxel 0.
std::string WriteVolume(const TempDir& dir, const std::string& name, const std::vector<int>& dims, bool ras)
{
  VolumeFixtureSpec spec;
  spec.datatype = DT_FLOAT32;
  spec.dims = dims;
  spec.pixdim.assign(dims.size(), 1.f);
  // NIfTI's world axes run in RAS direction, so +1 on x and y stores the voxels in RAS order and
  // -1 in LPS order.
  mat44 m = {{{ras ? 1.f : -1.f, 0, 0, 0}, {0, ras ? 1.f : -1.f, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  spec.SetQform(m);
  std::vector<double> values(spec.VoxelCount(), 2.0);
  // Voxel 0 falls outside the windows used by the tests below, so loading 8000 such voxels marks
  // 7999, unlike the 64 of the block.
  values[0] = 0;
  return WriteVolumeFixture(dir.File(name), VolumeForm::Nii, spec, values);
}
} // namespace

TEST(ROIData, FailedFileLoadLeavesTheRegionUnchanged)
{
  TempDir dir;
  struct Case
  {
    const char* what;
    std::string path;
  };
  // The first LPS file has 10 * 20 * 40 = 8000 voxels, as many as the grid, and is still refused
  // because each dimension must match. The first RAS file has just 20 * 20 * 10 = 4000.
  const Case cases[] = {
      {"missing file", dir.File("none.nii")},
      {"LPS file of other dimensions", WriteVolume(dir, "small", {10, 20, 40}, false)},
      {"LPS file with more volumes", WriteVolume(dir, "frames", {20, 20, 20, 2}, false)},
      {"RAS file with fewer voxels", WriteVolume(dir, "ras", {20, 20, 10}, true)},
      {"RAS file with more volumes", WriteVolume(dir, "rasframes", {20, 20, 20, 3}, true)},
  };
  for (const Case& c : cases)
  {
    std::unique_ptr<ROIData> drawn = MakeRegion(Kind::HandDraw);
    drawn->m_strFileName = "kept.nii";
    const std::vector<float> before = MaskOf(*drawn);
    EXPECT_FALSE(drawn->Load(c.path.c_str(), 0.5f, 1e10f)) << c.what;
    EXPECT_EQ(drawn->m_nType, ROITypeHandDraw) << c.what;
    EXPECT_EQ(drawn->m_nVoxelCount, 64) << c.what;
    EXPECT_EQ(MaskOf(*drawn), before) << c.what;
    EXPECT_EQ(drawn->m_strFileName, "kept.nii") << c.what;
    EXPECT_EQ(drawn->m_fRawData[0], 0.f) << c.what;
  }
}

TEST(ROIData, FileInAnotherVoxelOrderLoadsAsStored)
{
  TempDir dir;
  // RAS, stored 40 x 20 x 10: as many voxels as the grid; the caller re-maps it.
  const std::string path = WriteVolume(dir, "ras", {40, 20, 10}, true);
  ROIData roi(kDim, kMm1);
  // 40 * 20 * 10 = 8000 matches the grid's total, which is enough for a RAS file even though its
  // dimensions differ. The 2s lie within the window 1 to 3, and the 0 at voxel 0 does not.
  ASSERT_TRUE(roi.Load(path.c_str(), 1.f, 3.f));
  EXPECT_EQ(roi.m_nVoxelCount, 8000 - 1);
  EXPECT_EQ(roi.m_fMask[0][0][0], 0.f);
}

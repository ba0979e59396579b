#include "ROIFromGrid.h"

#include "Track.h"
#include "TrackGroupData.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace
{
const int kDim[3] = {20, 20, 20};
const short kDimShort[3] = {20, 20, 20};
const float kMm1[3] = {1, 1, 1};

// The document's track array over point vectors that the fixture owns.
struct TrackArray
{
  std::vector<std::vector<float>> points;
  std::vector<Track> tracks;

  explicit TrackArray(std::vector<std::vector<float>> p) : points(std::move(p)), tracks(points.size())
  {
    for (size_t i = 0; i < points.size(); ++i)
    {
      Track& t = tracks[i];
      t.Reset();
      t.nNumberOfPoints = int(points[i].size() / 3);
      t.fPoints = points[i].data();
      t.Update(kDimShort, kMm1, false);
    }
  }
  ~TrackArray()
  {
    for (Track& t : tracks)
    {
      t.fPoints = nullptr;
      t.Delete();
    }
  }
};

// Points every 1 mm from a to b (inclusive), on the centres of voxels.
std::vector<float> Line(const std::array<float, 3>& a, const std::array<float, 3>& b, int steps)
{
  std::vector<float> p;
  for (int i = 0; i <= steps; ++i)
    for (int k = 0; k < 3; ++k)
      p.push_back(a[k] + (b[k] - a[k]) * float(i) / float(steps));
  return p;
}

// Track 0 runs along x through the sphere's centre (voxels x 2..15 at y 5, z 5); track 1 runs along y at
// x 12, 7 mm from the centre at its nearest, crossing track 0's voxel (12, 5, 5); track 2 runs along z
// through the centre but is hidden in the group.
struct Scene
{
  TrackArray array;
  std::unique_ptr<TrackGroupData> group;
  std::unique_ptr<ROI> sphere;

  Scene()
      : array({Line({2.5f, 5.5f, 5.5f}, {15.5f, 5.5f, 5.5f}, 13),
               Line({12.5f, 0.5f, 5.5f}, {12.5f, 15.5f, 5.5f}, 15),
               Line({5.5f, 5.5f, 8.5f}, {5.5f, 5.5f, 15.5f}, 7)})
  {
    group = std::make_unique<TrackGroupData>(array.tracks.data(), int64_t(array.tracks.size()), kDim, kMm1,
                                             -1, 0);
    group->m_fWeights[2] = 0;
    sphere = std::make_unique<ROI>(kDim, kMm1);
    sphere->SetROIBall(5, 5, 5, 1.0); // centre (5.5, 5.5, 5.5)
  }
};

int CountMarked(const ROIData& roi)
{
  int n = 0;
  for (long long i = 0; i < roi.GetVoxelCountOfGrid(); ++i)
    n += roi.GetMaskData()[i] > 0 ? 1 : 0;
  return n;
}
} // namespace

TEST(ROIFromGrid, MaskHoldsTheVoxelsOfShownTracksNearTheSphere)
{
  Scene scene;
  ROIFromGrid roi(kDim, kMm1);
  roi.SetCenterSphere(scene.sphere.get(), false);
  roi.SetTrackGroup(scene.group.get(), false);
  roi.SetRadiusThreshold(3.0, true);
  EXPECT_DOUBLE_EQ(roi.m_dRadiusInMM, 3.0);
  EXPECT_EQ(roi.m_nVoxelCount, 14);
  EXPECT_EQ(CountMarked(roi), 14);
  EXPECT_EQ(roi.m_fMask[5][5][2], 1.f);
  EXPECT_EQ(roi.m_fMask[5][5][15], 1.f);
  // The far track's crossing does not remove the near track's voxel; its own voxels stay out.
  EXPECT_EQ(roi.m_fMask[5][5][12], 1.f);
  EXPECT_EQ(roi.m_fMask[5][10][12], 0.f);
  // The hidden track is left out although it passes the centre.
  EXPECT_EQ(roi.m_fMask[10][5][5], 0.f);

  roi.SetRadiusThreshold(8.0, true); // now the far track counts too
  EXPECT_EQ(roi.m_nVoxelCount, 14 + 16 - 1);
  EXPECT_EQ(CountMarked(roi), 29);
  EXPECT_EQ(roi.m_fMask[5][10][12], 1.f);
}

TEST(ROIFromGrid, SphereCentreIncludesItsOffsetAndOwnOffsetIsIgnored)
{
  Scene scene;
  const int toCrossing[3] = {7, 0, 0}; // sphere centre (12.5, 5.5, 5.5), where tracks 0 and 1 cross
  scene.sphere->Offset(toCrossing, false);
  ROIFromGrid roi(kDim, kMm1);
  const int shift[3] = {3, 3, 3};
  roi.Offset(shift, false);
  roi.SetCenterSphere(scene.sphere.get(), false);
  roi.SetTrackGroup(scene.group.get(), false);
  roi.SetRadiusThreshold(1.0, true);
  EXPECT_EQ(roi.m_nVoxelCount, 29);
  EXPECT_EQ(roi.m_fMask[5][0][12], 1.f); // voxel indices are mask indices
}

TEST(ROIFromGrid, NothingHappensWithoutSphereOrGroup)
{
  Scene scene;
  ROIFromGrid roi(kDim, kMm1);
  roi.AddVoxel(1, 1, 1);
  roi.SetTrackGroup(scene.group.get(), true);
  EXPECT_EQ(roi.m_nVoxelCount, 1);
  roi.SetTrackGroup(nullptr, false);
  roi.SetCenterSphere(scene.sphere.get(), true);
  EXPECT_EQ(roi.m_nVoxelCount, 1);
  EXPECT_EQ(roi.m_fMask[1][1][1], 1.f);
}

TEST(ROIFromGrid, DestroyedSphereOrGroupMakesUpdateDoNothing)
{
  Scene scene;
  ROIFromGrid roi(kDim, kMm1);
  roi.SetCenterSphere(scene.sphere.get(), false);
  roi.SetTrackGroup(scene.group.get(), false);
  roi.SetRadiusThreshold(3.0, true);
  ASSERT_EQ(roi.m_nVoxelCount, 14);

  scene.sphere.reset();
  EXPECT_EQ(roi.GetCenterSphere(), nullptr);
  roi.SetRadiusThreshold(8.0, true);
  EXPECT_EQ(roi.m_nVoxelCount, 14);

  ROIFromGrid other(kDim, kMm1);
  ROI sphere(kDim, kMm1);
  sphere.SetROIBall(5, 5, 5, 1.0);
  other.SetCenterSphere(&sphere, false);
  other.SetTrackGroup(scene.group.get(), false);
  scene.group.reset();
  EXPECT_EQ(other.GetTrackGroup(), nullptr);
  other.SetRadiusThreshold(3.0, true);
  EXPECT_EQ(other.m_nVoxelCount, 0);
}

TEST(ROIFromGrid, InitializeForgetsSphereAndGroup)
{
  Scene scene;
  ROIFromGrid roi(kDim, kMm1);
  roi.SetCenterSphere(scene.sphere.get(), false);
  roi.SetTrackGroup(scene.group.get(), false);
  roi.Initialize();
  EXPECT_EQ(roi.GetCenterSphere(), nullptr);
  EXPECT_EQ(roi.GetTrackGroup(), nullptr);
  EXPECT_NE(roi.m_actor, nullptr);
}

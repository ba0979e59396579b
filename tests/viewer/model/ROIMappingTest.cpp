/*
 * Maps regions between voxel orders with MapROIData and compares the result with the source or
 * with indices worked out by hand. MakeSource builds a region of the requested kind, MakeMapper
 * prepares the mapper, and ExpectSameRegion compares the fields that matter for that kind. The
 * round trip goes to LPS and back through the inverse mapper, so it would miss an error that
 * cancels itself out; the sphere and permuted-grid tests cover that with fixed numbers. The last
 * tests cover what is not carried over and the inputs that give a null result.
 */
#include "MapROIData.h"

#include "CoordinateMapper.h"
#include "ROI.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
// Three different sizes make a swapped axis visible in the dimensions. The product, 6000, is
// repeated as the length of the volume and statistics buffers below, so the numbers must change
// together.
const int kDim[3] = {10, 20, 30};
const float kVoxel[3] = {1, 2, 3};

// Grid and both orders are set before Update, and the mapper is then returned by value, ready for
// use.
CoordinateMapper MakeMapper(const char* from, const char* to, const int* dim = kDim,
                            const float* voxel = kVoxel)
{
  CoordinateMapper mapper;
  mapper.SetInputVolumeInfo(dim, voxel);
  mapper.SetInputOrder(from);
  mapper.SetOutputOrder(to);
  mapper.Update();
  return mapper;
}

// Copies the mask, so a snapshot taken before mapping stays valid for comparison even if the
// region changes afterwards.
std::vector<float> Mask(const ROIData& roi)
{
  return std::vector<float>(roi.GetMaskData(), roi.GetMaskData() + roi.GetVoxelCountOfGrid());
}

// The image values as loaded, before thresholding. Called only for regions of the image kind.
std::vector<float> Raw(const ROIData& roi)
{
  return std::vector<float>(roi.m_fRawData, roi.m_fRawData + roi.GetVoxelCountOfGrid());
}

// One region of every kind on the 10 x 20 x 30 grid, each with something to lose in a faulty mapping.
std::unique_ptr<ROI> MakeSource(int kind)
{
  auto roi = std::make_unique<ROI>(kDim, kVoxel);
  roi->SetID(40 + kind);
  roi->SetName(QString("Region %1").arg(kind));
  // Seeding with the kind gives the same random numbers on each run, so a failure can be repeated.
  std::mt19937 rng(kind);
  switch (kind)
  {
  case ROITypeFromImage:
  {
    std::vector<float> volume(6000);
    for (float& v : volume)
      v = float(rng() % 100);
    // The values are whole numbers from 0 to 99, so the limits 20 and 60 leave some below, some
    // between and some above.
    roi->Load(volume.data(), 20.f, 60.f);
    roi->m_strFileName = "image.nii";
    break;
  }
  case ROITypeSphere:
    roi->SetROIBall(2, 3, 4, 2.5);
    break;
  case ROITypeDisk:
  {
    const double normal[3] = {1, 2, 3};
    // The angle limits 10 and 70 differ from the 0 and 90 used for other disks, so limits lost in
    // mapping would show.
    roi->SetROIDisk(2, 3, 4, 1.5, normal, 10, 70);
    const int delta[3] = {1, -1, 2};
    roi->Offset(delta, false);
    break;
  }
  case ROITypeHandDraw:
    roi->SetType(ROITypeHandDraw, true);
    // The 50 draws may hit a voxel twice, so the count can end below 50; the comparison uses
    // m_nVoxelCount, not 50.
    for (int i = 0; i < 50; ++i)
      roi->AddVoxel(int(rng() % 10), int(rng() % 20), int(rng() % 30));
    {
      const int delta[3] = {1, 2, 3};
      roi->Offset(delta, false);
    }
    // Cleared after the edits so that the round trip has to carry false; the permuted-grid test
    // covers true.
    roi->m_bModified = false;
    break;
  case ROITypeFromSegmentation:
  case ROITypeFromGrid:
    // The marked voxel lets the round trip show that voxels of these two kinds are dropped: the
    // count goes from non-zero here to 0 in the result.
    roi->SetType(kind, false);
    roi->AddVoxel(1, 2, 3);
    roi->m_strFileName = "labels.nii";
    break;
  }
  return roi;
}

void ExpectSameRegion(const ROI& a, const ROI& b, const char* what)
{
  EXPECT_EQ(a.GetID(), b.GetID()) << what;
  EXPECT_EQ(a.GetName(), b.GetName()) << what;
  EXPECT_EQ(a.m_nType, b.m_nType) << what;
  EXPECT_EQ(a.m_strFileName, b.m_strFileName) << what;
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(a.m_nDim[k], b.m_nDim[k]) << what;
  switch (a.m_nType)
  {
  case ROITypeFromImage:
    EXPECT_EQ(Raw(a), Raw(b)) << what;
    EXPECT_EQ(Mask(a), Mask(b)) << what;
    EXPECT_EQ(a.m_nVoxelCount, b.m_nVoxelCount) << what;
    EXPECT_DOUBLE_EQ(a.m_dImageThreshold[0], b.m_dImageThreshold[0]) << what;
    EXPECT_DOUBLE_EQ(a.m_dImageThreshold[1], b.m_dImageThreshold[1]) << what;
    break;
  case ROITypeDisk:
    for (int k = 0; k < 3; ++k)
      EXPECT_DOUBLE_EQ(a.m_dNormal[k], b.m_dNormal[k]) << what;
    EXPECT_DOUBLE_EQ(a.m_dAngleThreshold[0], b.m_dAngleThreshold[0]) << what;
    EXPECT_DOUBLE_EQ(a.m_dAngleThreshold[1], b.m_dAngleThreshold[1]) << what;
    [[fallthrough]];
  case ROITypeSphere:
    // Only the sum of centre and offset is compared, so a mapping may fold the offset into the
    // centre. The disk from MakeSource, centre (2, 3, 4) with offset (1, -1, 2), counts as (3, 2,
    // 6) either way.
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(a.m_nCenter[k] + a.m_nOffset[k], b.m_nCenter[k] + b.m_nOffset[k]) << what;
    EXPECT_DOUBLE_EQ(a.m_dRadius, b.m_dRadius) << what;
    EXPECT_DOUBLE_EQ(a.m_dRadiusInMM, b.m_dRadiusInMM) << what;
    break;
  case ROITypeHandDraw:
    EXPECT_EQ(Mask(a), Mask(b)) << what;
    EXPECT_EQ(a.m_nVoxelCount, b.m_nVoxelCount) << what;
    // Unlike for spheres, the offset must match on its own here, because the mask is compared
    // without it.
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(a.m_nOffset[k], b.m_nOffset[k]) << what;
    EXPECT_EQ(a.m_bModified, b.m_bModified) << what;
    break;
  default:
    break;
  }
}
} // namespace

TEST(ROIMapping, RoundTripThroughLPSGivesTheSameRegion)
{
  // RAS reverses two axes without permuting, SLP permutes without reversing, and AIR does both on
  // all three axes.
  for (const char* order : {"RAS", "AIR", "SLP"})
    for (int kind = ROITypeFromImage; kind <= ROITypeFromGrid; ++kind)
    {
      std::unique_ptr<ROI> source = MakeSource(kind);
      const std::vector<float> before = Mask(*source);
      const CoordinateMapper toLPS = MakeMapper(order, "LPS");
      std::unique_ptr<ROI> lps(MapROIData(toLPS, source.get()));
      ASSERT_NE(lps, nullptr);
      std::unique_ptr<ROI> back(MapROIData(toLPS.GetInverseMapper(), lps.get()));
      ASSERT_NE(back, nullptr);
      const std::string what = std::string(order) + " kind " + std::to_string(kind);
      if (kind == ROITypeFromSegmentation || kind == ROITypeFromGrid)
      {
        // Only the common fields travel.
        ExpectSameRegion(*source, *back, what.c_str());
        EXPECT_EQ(back->m_nVoxelCount, 0) << what;
      }
      else
      {
        ExpectSameRegion(*source, *back, what.c_str());
      }
      EXPECT_EQ(Mask(*source), before) << what << ": the source changed";
    }
}

TEST(ROIMapping, SphereCentreIsMappedAsAVoxelIndex)
{
  std::unique_ptr<ROI> source = MakeSource(ROITypeSphere);
  std::unique_ptr<ROI> mapped(MapROIData(MakeMapper("RAS", "LPS"), source.get()));
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(mapped->m_nType, ROITypeSphere);
  // A reversed axis of n voxels turns index i into n - 1 - i: x gives 10 - 1 - 2 = 7 and y gives
  // 20 - 1 - 3 = 16, while z keeps 4.
  EXPECT_EQ(mapped->m_nCenter[0] + mapped->m_nOffset[0], 7);
  EXPECT_EQ(mapped->m_nCenter[1] + mapped->m_nOffset[1], 16);
  EXPECT_EQ(mapped->m_nCenter[2] + mapped->m_nOffset[2], 4);
  EXPECT_DOUBLE_EQ(mapped->m_dRadius, 2.5);
}

TEST(ROIMapping, PermutedGridCarriesVoxelsDirectionsAndOffsets)
{
  // "AIR": the first index grows anterior (LPS y reversed), the second inferior (z reversed), the third
  // right (x reversed).
  const CoordinateMapper toLPS = MakeMapper("AIR", "LPS");
  int dim[3];
  float voxel[3];
  toLPS.GetOutputVolumeInfo(dim, voxel);
  ASSERT_EQ(dim[0], 30);
  ASSERT_EQ(dim[1], 10);
  ASSERT_EQ(dim[2], 20);

  ROI drawn(kDim, kVoxel);
  drawn.SetType(ROITypeHandDraw, true);
  drawn.AddVoxel(1, 2, 3);
  const int delta[3] = {1, 2, 3};
  drawn.Offset(delta, false);
  std::unique_ptr<ROI> mapped(MapROIData(toLPS, &drawn));
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(mapped->m_nDim[0], 30);
  EXPECT_FLOAT_EQ(mapped->m_fVoxelSize[0], 3);
  // Mask voxel (1, 2, 3) in AIR is (30 - 1 - 3, 10 - 1 - 1, 20 - 1 - 2) in LPS; the offset is a displacement.
  EXPECT_EQ(mapped->m_fMask[17][8][26], 1.f);
  EXPECT_EQ(mapped->m_nOffset[0], -3);
  EXPECT_EQ(mapped->m_nOffset[1], -1);
  EXPECT_EQ(mapped->m_nOffset[2], -2);
  EXPECT_EQ(mapped->m_nVoxelCount, 1);
  EXPECT_TRUE(mapped->m_bModified);
  EXPECT_TRUE(mapped->m_strFileName.isEmpty());

  ROI disk(kDim, kVoxel);
  const double normal[3] = {1, 2, 3};
  disk.SetROIDisk(0, 0, 0, 1.0, normal, 0, 90);
  std::unique_ptr<ROI> mappedDisk(MapROIData(toLPS, &disk));
  // A direction is permuted and negated but gets no n - 1 term: (1, 2, 3) becomes (-3, -1, -2),
  // just like the offset above.
  EXPECT_DOUBLE_EQ(mappedDisk->m_dNormal[0], -3);
  EXPECT_DOUBLE_EQ(mappedDisk->m_dNormal[1], -1);
  EXPECT_DOUBLE_EQ(mappedDisk->m_dNormal[2], -2);
  EXPECT_DOUBLE_EQ(mappedDisk->m_dRadiusInMM, 1.0); // the smallest voxel size stays 1
}

TEST(ROIMapping, DisplaySettingsAreThoseOfAFreshRegion)
{
  std::unique_ptr<ROI> source = MakeSource(ROITypeSphere);
  // Black has value 0, so the value of 1 expected below cannot have come from the source.
  source->m_dColor[0] = source->m_dColor[1] = source->m_dColor[2] = 0;
  source->m_dOpacity = 0.2;
  source->Show(false);
  // The temporary vector lives until the end of this statement, long enough for the call to read
  // it.
  source->UpdateStats(0, std::vector<float>(6000, 1.f).data());
  std::unique_ptr<ROI> mapped(MapROIData(MakeMapper("RAS", "LPS"), source.get()));
  ASSERT_NE(mapped, nullptr);
  EXPECT_DOUBLE_EQ(mapped->m_dOpacity, 1.0);
  EXPECT_TRUE(mapped->IsVisible());
  EXPECT_NEAR(mapped->GetColor().valueF(), 1.0, 1e-3);
  EXPECT_TRUE(mapped->m_vecStats.empty());
}

TEST(ROIMapping, RegionOnAnotherGridIsNotMapped)
{
  // One slice more than the mapper's grid is enough for the region to be refused.
  const int other[3] = {10, 20, 31};
  ROI roi(other, kVoxel);
  EXPECT_EQ(MapROIData(MakeMapper("RAS", "LPS"), &roi), nullptr);
  EXPECT_EQ(MapROIData(MakeMapper("RAS", "LPS"), nullptr), nullptr);
}

#include "ImageBoardGeometry.h"

#include "ImageData.h"
#include "ROIData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ImageBoard;

namespace
{
std::vector<std::uint8_t> EmptyMask(int w, int h)
{
  return std::vector<std::uint8_t>(size_t(w) * size_t(h), MaskEmpty);
}

void Mark(std::vector<std::uint8_t>& mask, int w, int c, int r)
{
  mask[size_t(r) * size_t(w) + size_t(c)] = MaskStroke;
}

int CountStroke(const std::vector<std::uint8_t>& mask)
{
  int n = 0;
  for (std::uint8_t v : mask)
    n += v == MaskStroke;
  return n;
}

bool Marked(const ROIData& roi, int x, int y, int z)
{
  return roi.m_fMask[z][y][x] > 0;
}
} // namespace

TEST(ImageBoardGeometryTest, ClientToImageTruncatesTowardZeroAndClamps)
{
  // A 100 x 50 slice shown at 200 x 100 in the middle of a 300 x 300 board: x0 = 50, y0 = 100.
  const QSize board(300, 300), display(200, 100), image(100, 50);
  struct Case
  {
    QPoint local;
    bool clamp;
    QPoint pixel;
  } cases[] = {
      {{50, 100}, false, {0, 0}},     // top-left corner: -0.01 truncates to 0
      {{49, 99}, false, {0, 0}},      // one pixel outside still column 0 and row 0
      {{48, 98}, false, {-1, -1}},    // two pixels outside: -1
      {{251, 201}, false, {100, 50}}, // past the right and bottom edges
      {{251, 201}, true, {99, 49}},   {{10, 10}, true, {0, 0}}, {{150, 150}, false, {49, 24}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClientToImage(c.local, board, display, image, c.clamp), c.pixel)
        << c.local.x() << "," << c.local.y() << " clamp " << c.clamp;
}

TEST(ImageBoardGeometryTest, DisplayKeepsTheLongestEdgeAndTheAspectRatio)
{
  const int dim[3] = {256, 256, 60};
  const float voxel[3] = {1, 1, 2};
  const QSizeF axial = DisplaySize(400, 2, dim, voxel);
  const QSizeF sagittal = DisplaySize(400, 0, dim, voxel);
  const QSizeF coronal = DisplaySize(400, 1, dim, voxel);
  EXPECT_EQ(int(axial.width()), 400);
  EXPECT_EQ(int(axial.height()), 400);
  EXPECT_EQ(int(sagittal.width()), 400);
  EXPECT_EQ(int(sagittal.height()), 187);
  EXPECT_EQ(int(coronal.width()), 400);
  EXPECT_EQ(int(coronal.height()), 187);
}

TEST(ImageBoardGeometryTest, NormalizeDrawRectCoversPressToBeforeCurrentEitherWay)
{
  // Pressed at (10, 10): right and bottom are the current pixel minus one.
  const QRect left = NormalizeDrawRect(QRect(QPoint(10, 10), QPoint(5 - 1, 20 - 1)));
  EXPECT_EQ(left, QRect(QPoint(5, 10), QPoint(9, 19)));
  const QRect right = NormalizeDrawRect(QRect(QPoint(10, 10), QPoint(15 - 1, 20 - 1)));
  EXPECT_EQ(right, QRect(QPoint(10, 10), QPoint(14, 19)));
  const QRect up = NormalizeDrawRect(QRect(QPoint(10, 10), QPoint(12 - 1, 4 - 1)));
  EXPECT_EQ(up, QRect(QPoint(10, 4), QPoint(11, 9)));
  EXPECT_FALSE(NormalizeDrawRect(QRect(QPoint(10, 10), QPoint(9, 9))).isValid());
}

TEST(ImageBoardGeometryTest, ZoomStaysWithinOneAndEight)
{
  EXPECT_DOUBLE_EQ(ZoomByWheel(1.0, -120), 1.0);
  EXPECT_NEAR(ZoomByWheel(1.0, 120), std::pow(0.995, -30), 1e-12);
  EXPECT_NEAR(ZoomByWheel(1.0, 120), 1.1625, 1e-3);
  EXPECT_DOUBLE_EQ(ZoomByWheel(7.9, 1200), 8.0);
  EXPECT_DOUBLE_EQ(ZoomByWheel(1.0, 3), 1.0); // 3 / 4 truncates to no step
  EXPECT_DOUBLE_EQ(ZoomByDrag(1.0, 10), 1.0); // dragging down at 1 stays at 1
  EXPECT_NEAR(ZoomByDrag(2.0, 10), 2.0 * std::pow(0.995, 10), 1e-12);
  EXPECT_GT(ZoomByDrag(2.0, -10), 2.0); // dragging up enlarges
  EXPECT_DOUBLE_EQ(ZoomByDrag(std::nan(""), 1), 8.0);
}

TEST(ImageBoardGeometryTest, PanNeverUncoversTheArea)
{
  const QSize area(200, 100), board(400, 200);
  EXPECT_EQ(PanPosition(QPoint(0, 0), QPoint(30, 20), board, area), QPoint(0, 0));
  EXPECT_EQ(PanPosition(QPoint(-50, -20), QPoint(-10, 5), board, area), QPoint(-60, -15));
  // The right and bottom edges stay at or beyond the area's.
  EXPECT_EQ(PanPosition(QPoint(-190, -90), QPoint(-30, -30), board, area), QPoint(-200, -100));
}

TEST(ImageBoardGeometryTest, ScrollAreaKeepsItsCentreWhileZooming)
{
  const QSize area(201, 101);
  QPoint pos;
  QSize size;
  ScrollAreaPlacement(area, QPoint(0, 0), 1.0, 2.0, &pos, &size);
  EXPECT_EQ(size, QSize(402, 202));
  // Centre (100, 50) was board point (100, 50); at twice the size it is (200, 100).
  EXPECT_EQ(pos, QPoint(-100, -50));
  QPoint back;
  ScrollAreaPlacement(area, pos, 2.0, 1.0, &back, &size);
  EXPECT_EQ(back, QPoint(0, 0));
  EXPECT_EQ(size, area);
  // A board pushed past the right edge is pulled back flush with it.
  ScrollAreaPlacement(area, QPoint(-250, -150), 2.0, 2.0, &pos, &size);
  EXPECT_EQ(pos, QPoint(-201, -101));
}

TEST(ImageBoardGeometryTest, WindowLevelStepFallsBackForFlatDisplayRanges)
{
  ImageData image;
  image.m_dDisplayRange[0] = 0;
  image.m_dDisplayRange[1] = 1000;
  image.m_dMin = 0;
  image.m_dMax = 4000;
  EXPECT_DOUBLE_EQ(WindowLevelStep(image), 2.0);
  // A mask: every positive voxel 1, so the display range is [1, 1].
  image.m_dDisplayRange[0] = image.m_dDisplayRange[1] = 1;
  image.m_dMax = 1;
  EXPECT_DOUBLE_EQ(WindowLevelStep(image), 1.0 / 500);
  image.m_dMin = image.m_dMax = 0;
  image.m_dDisplayRange[0] = image.m_dDisplayRange[1] = 0;
  EXPECT_DOUBLE_EQ(WindowLevelStep(image), 1.0 / 500);
}

TEST(ImageBoardGeometryTest, StrokeMaskReachesTheRightVoxelOnEveryAxis)
{
  // 6 x 7 x 8 grid; an offset of (1, 1, 1). Pixel (column 2, row 1) on each axis.
  const int dim[3] = {6, 7, 8};
  const float voxel[3] = {1, 1, 1};
  struct Case
  {
    int axis;
    int slice;
    int expected[3]; // grid voxel
  } cases[] = {
      {0, 4, {4, 2, 8 - 1 - 1}}, // axis 0: columns along y, rows from the top of z
      {1, 5, {2, 5, 8 - 1 - 1}}, // axis 1: columns along x, rows from the top of z
      {2, 6, {2, 1, 6}},         // axis 2: columns along x, rows along y
  };
  for (const Case& c : cases)
  {
    ROIData roi(dim, voxel);
    roi.m_nOffset[0] = roi.m_nOffset[1] = roi.m_nOffset[2] = 1;
    int h, v;
    PlaneAxes(c.axis, &h, &v);
    const int w = dim[h], ht = dim[v];
    auto mask = EmptyMask(w, ht);
    Mark(mask, w, 2, 1);
    EXPECT_EQ(ApplyStrokeMask(mask, w, ht, c.axis, c.slice, false, roi), 1) << "axis " << c.axis;
    EXPECT_EQ(roi.m_nVoxelCount, 1);
    EXPECT_TRUE(Marked(roi, c.expected[0] - 1, c.expected[1] - 1, c.expected[2] - 1)) << "axis " << c.axis;
    int back[3];
    ImageToVoxel(c.axis, c.slice, 2, 1, ht, back);
    EXPECT_EQ(VoxelToImage(c.axis, back, ht), QPoint(2, 1));

    EXPECT_EQ(ApplyStrokeMask(mask, w, ht, c.axis, c.slice, true, roi), 1);
    EXPECT_EQ(roi.m_nVoxelCount, 0);
  }
}

TEST(ImageBoardGeometryTest, StrokeMaskIgnoresVoxelsOutsideTheShiftedMask)
{
  const int dim[3] = {5, 5, 5};
  const float voxel[3] = {1, 1, 1};
  ROIData roi(dim, voxel);
  roi.m_nOffset[0] = 2; // mask voxel 0 lies on grid voxel 2: grid columns 0 and 1 are outside
  auto mask = EmptyMask(5, 5);
  for (int c = 0; c < 5; ++c)
    Mark(mask, 5, c, 0);
  EXPECT_EQ(ApplyStrokeMask(mask, 5, 5, 2, 0, false, roi), 3);
}

namespace
{
// An axial 12 x 12 slice 0 of a 12 x 12 x 1 region with a closed ring of voxels around columns and rows 3..6.
struct RingFixture
{
  int dim[3] = {12, 12, 1};
  float voxel[3] = {1, 1, 1};
  ROIData roi{dim, voxel};

  RingFixture()
  {
    for (int i = 2; i <= 7; ++i)
    {
      roi.AddVoxel(i, 2, 0);
      roi.AddVoxel(i, 7, 0);
      roi.AddVoxel(2, i, 0);
      roi.AddVoxel(7, i, 0);
    }
  }
  int Fill(bool erase, QPoint seed, std::vector<std::uint8_t>* out = nullptr)
  {
    std::vector<std::uint8_t> mask;
    SeedFillMask(mask, 12, 12, 2, 0, erase, roi, seed);
    const int n = CountStroke(mask);
    ApplyStrokeMask(mask, 12, 12, 2, 0, erase, roi);
    if (out)
      *out = mask;
    return n;
  }
};
} // namespace

TEST(ImageBoardGeometryTest, DrawFillFillsTheHoleOutsideOrNothing)
{
  {
    RingFixture f;
    EXPECT_EQ(f.Fill(false, QPoint(4, 4)), 16); // the 4 x 4 hole
    EXPECT_EQ(f.roi.m_nVoxelCount, 20 + 16);
  }
  {
    RingFixture f;
    EXPECT_EQ(f.Fill(false, QPoint(0, 0)), 144 - 36); // everything outside the ring
  }
  {
    RingFixture f;
    EXPECT_EQ(f.Fill(false, QPoint(2, 2)), 0); // on the ROI: nothing
    EXPECT_EQ(f.roi.m_nVoxelCount, 20);
  }
}

TEST(ImageBoardGeometryTest, DrawFillDoesNotLeakThroughADiagonalGap)
{
  RingFixture f;
  // Open a corner: (7, 7) removed, so (6, 6) touches (8, 8) only diagonally.
  f.roi.RemoveVoxel(7, 7, 0);
  EXPECT_EQ(f.Fill(false, QPoint(4, 4)), 16);
}

TEST(ImageBoardGeometryTest, EraseFillRemovesTheConnectedPartOnly)
{
  RingFixture f;
  f.roi.AddVoxel(10, 10, 0); // a separate island
  EXPECT_EQ(f.Fill(true, QPoint(2, 5)), 20);
  EXPECT_EQ(f.roi.m_nVoxelCount, 1);
  EXPECT_TRUE(Marked(f.roi, 10, 10, 0));
  RingFixture g;
  EXPECT_EQ(g.Fill(true, QPoint(4, 4)), 0); // outside the ROI: nothing
  EXPECT_EQ(g.roi.m_nVoxelCount, 20);
}

TEST(ImageBoardGeometryTest, FillOfManySpansCompletes)
{
  // A comb: every other column of a 400 x 400 slice is ROI except one row, so the region around the seed
  // is made of hundreds of spans on every row (far more than 10,000 in all).
  const int dim[3] = {401, 400, 1};
  const float voxel[3] = {1, 1, 1};
  ROIData roi(dim, voxel);
  for (int x = 1; x < 401; x += 2)
    for (int y = 1; y < 400; ++y)
      roi.AddVoxel(x, y, 0);
  const int before = roi.m_nVoxelCount;
  std::vector<std::uint8_t> mask;
  ASSERT_TRUE(SeedFillMask(mask, 401, 400, 2, 0, false, roi, QPoint(0, 399)));
  EXPECT_EQ(CountStroke(mask), 401 * 400 - before);
  EXPECT_EQ(mask[size_t(399) * 401 + 400], MaskStroke); // the far end of the last tooth gap
}

TEST(ImageBoardGeometryTest, FillOutsideTheImageDoesNothing)
{
  RingFixture f;
  std::vector<std::uint8_t> mask;
  EXPECT_FALSE(SeedFillMask(mask, 12, 12, 2, 0, false, f.roi, QPoint(-1, 3)));
  EXPECT_FALSE(SeedFillMask(mask, 12, 12, 2, 0, false, f.roi, QPoint(12, 3)));
}

/*
 * Converts between board pixels, image pixels and voxels, and does the zoom, pan and stroke
 * arithmetic of the slice boards in functions that keep no state. PlaneAxes sets the axis
 * convention that DisplaySize, ImageToVoxel and VoxelToImage share. SeedFillMask reads the region
 * into a mask through ImageToVoxel, and ApplyStrokeMask writes stroke pixels back through the same
 * mapping, so both need the same width, height, axis and slice for one fill.
 */
#include "ImageBoardGeometry.h"

#include "ImageData.h"
#include "MyMath.h"
#include "ROIData.h"

#include <algorithm>
#include <cmath>

namespace ImageBoard
{
namespace
{
// Nearest integer, halves upward.
int RoundHalfUp(double value)
{
  return int(std::floor(value + 0.5));
}

double ClampScale(double scale)
{
  // std::clamp would hand a NaN straight back, since every comparison with it is false, so it is
  // caught first.
  if (std::isnan(scale))
    return MaxScale;
  return std::clamp(scale, MinScale, MaxScale);
}
} // namespace

void PlaneAxes(int axis, int* hAxis, int* vAxis)
{
  switch (axis)
  {
  case 0:
    *hAxis = 1;
    *vAxis = 2;
    break;
  case 1:
    *hAxis = 0;
    *vAxis = 2;
    break;
  default:
    *hAxis = 0;
    *vAxis = 1;
    break;
  }
}

QPoint ClientToImage(const QPoint& local, const QSize& board, const QSize& display, const QSize& image,
                     bool clamp)
{
  // Guards the divisions below. Without clamp, -1 marks a point that is on no pixel.
  if (display.width() <= 0 || display.height() <= 0)
    return QPoint(clamp ? 0 : -1, clamp ? 0 : -1);
  const int x0 = (board.width() - display.width()) / 2;
  const int y0 = (board.height() - display.height()) / 2;
  // The 0.01 makes a point exactly on a boundary belong to the pixel before it. With a board of
  // 200, a display of 100 and an image of 50 columns, x0 is 50 and local x 60 gives 9.99 * 50 /
  // 100 = 4.995, hence column 4; x 61 gives column 5.
  int column = int((local.x() - x0 - 0.01) * image.width() / display.width());
  int row = int((local.y() - y0 - 0.01) * image.height() / display.height());
  if (clamp)
  {
    // The inner max keeps the upper bound at 0 for an empty image; std::clamp requires that it is
    // not below the lower one.
    column = std::clamp(column, 0, std::max(image.width() - 1, 0));
    row = std::clamp(row, 0, std::max(image.height() - 1, 0));
  }
  return QPoint(column, row);
}

QSizeF DisplaySize(int side, int axis, const int* dim, const float* voxelSize)
{
  double maxExtent = 0;
  for (int k = 0; k < 3; ++k)
    maxExtent = std::max(maxExtent, double(dim[k]) * voxelSize[k]);
  if (maxExtent <= 0)
    return QSizeF(0, 0);
  int h, v;
  PlaneAxes(axis, &h, &v);
  // For 256 x 256 x 128 voxels of 1 mm and a side of 512, the longest edge is 256 mm, so an axis 0
  // board gets 512 x 256 pixels.
  return QSizeF(dim[h] * double(side) * voxelSize[h] / maxExtent,
                dim[v] * double(side) * voxelSize[v] / maxExtent);
}

QRect NormalizeDrawRect(const QRect& drawRect)
{
  int left, right, top, bottom;
  // QRect's right edge is inclusive, so the pointer is at right + 1. A press at 10 with the
  // pointer at 14 gives columns 10 to 13; with the pointer at 5 the ends are swapped and give 5 to
  // 9. A pointer still at 10 keeps right at 9, which is a width of 0.
  if (drawRect.right() + 1 >= drawRect.left())
  {
    left = drawRect.left();
    right = drawRect.right();
  }
  else
  {
    left = drawRect.right() + 1;
    right = drawRect.left() - 1;
  }
  if (drawRect.bottom() + 1 >= drawRect.top())
  {
    top = drawRect.top();
    bottom = drawRect.bottom();
  }
  else
  {
    top = drawRect.bottom() + 1;
    bottom = drawRect.top() - 1;
  }
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

double ZoomByDrag(double scale, int dy)
{
  // The change is multiplicative, so equal drags give equal ratios: 100 pixels down multiply the
  // scale by about 0.61, taking 4 to about 2.42.
  return ClampScale(scale * std::pow(0.995, dy));
}

double ZoomByWheel(double scale, int delta)
{
  // One notch of 120 gives n = 30 and a factor of about 1.16. The integer division drops turns
  // smaller than 4.
  const int n = delta / 4;
  return ClampScale(scale * std::pow(0.995, -n));
}

QPoint PanPosition(const QPoint& position, const QPoint& delta, const QSize& board, const QSize& area)
{
  QPoint p = position + delta;
  // The upper limit of 0 is applied first and the far edge second. A board 800 wide in an area of
  // 500 keeps x between -300 and 0.
  p.setX(std::min(p.x(), 0));
  p.setY(std::min(p.y(), 0));
  if (p.x() + board.width() < area.width())
    p.setX(area.width() - board.width());
  if (p.y() + board.height() < area.height())
    p.setY(area.height() - board.height());
  return p;
}

void ScrollAreaPlacement(const QSize& area, const QPoint& position, double oldFactor, double newFactor,
                         QPoint* newPosition, QSize* newSize)
{
  const QPoint c((area.width() - 1) / 2, (area.height() - 1) / 2);
  const QPoint v = c - position;
  const double old = oldFactor > 0 ? oldFactor : 1.0;
  // Takes the centre's offset in the board from the old zoom to the new one. With an area of 101,
  // position 0 and a zoom from 1 to 2, the offset 50 becomes 100 and the board moves to -50. An
  // oldFactor of 0 or less counts as 1.
  const QPoint scaled(RoundHalfUp(RoundHalfUp(v.x() * newFactor) / old),
                      RoundHalfUp(RoundHalfUp(v.y() * newFactor) / old));
  QPoint p = c - scaled;
  p.setX(std::min(p.x(), 0));
  p.setY(std::min(p.y(), 0));
  // The size comes from the area and the new factor, not from the previous size, so rounding
  // errors do not add up over many zoom steps.
  const QSize size(RoundHalfUp(area.width() * newFactor), RoundHalfUp(area.height() * newFactor));
  if (area.width() - p.x() > size.width())
    p.setX(area.width() - size.width());
  if (area.height() - p.y() > size.height())
    p.setY(area.height() - size.height());
  *newPosition = p;
  *newSize = size;
}

void ImageToVoxel(int axis, int slice, int column, int row, int height, int* voxel)
{
  int h, v;
  PlaneAxes(axis, &h, &v);
  voxel[axis] = slice;
  voxel[h] = column;
  // Rows count downwards while the vertical index counts upwards on axes 0 and 1: with height 10,
  // row 0 is voxel 9. VoxelToImage must keep the same flip to remain the inverse.
  voxel[v] = axis == 2 ? row : height - 1 - row;
}

QPoint VoxelToImage(int axis, const int* voxel, int height)
{
  int h, v;
  PlaneAxes(axis, &h, &v);
  return QPoint(voxel[h], axis == 2 ? voxel[v] : height - 1 - voxel[v]);
}

double WindowLevelStep(const ImageData& image)
{
  const double range = image.m_dDisplayRange[1] - image.m_dDisplayRange[0];
  if (range > 0)
    return range / 500;
  const double values = image.m_dMax - image.m_dMin;
  if (values > 0)
    return values / 500;
  return 1.0 / 500;
}

int ApplyStrokeMask(const std::vector<std::uint8_t>& mask, int width, int height, int axis, int slice,
                    bool erase, ROIData& roi)
{
  if (width <= 0 || height <= 0 || mask.size() < size_t(width) * size_t(height))
    return 0;
  const int before = roi.m_nVoxelCount;
  int voxel[3];
  for (int r = 0; r < height; ++r)
  {
    const std::uint8_t* line = mask.data() + size_t(r) * size_t(width);
    for (int c = 0; c < width; ++c)
    {
      if (line[c] != MaskStroke)
        continue;
      ImageToVoxel(axis, slice, c, r, height, voxel);
      if (erase)
        roi.RemoveVoxel(voxel);
      else
        roi.AddVoxel(voxel);
    }
  }
  // A single call only adds or only removes, so the difference in the count is the number of
  // changed voxels; pixels whose voxel already had the wanted state do not count.
  return std::abs(roi.m_nVoxelCount - before);
}

bool SeedFillMask(std::vector<std::uint8_t>& mask, int width, int height, int axis, int slice, bool erase,
                  const ROIData& roi, const QPoint& seed)
{
  if (width <= 0 || height <= 0 || seed.x() < 0 || seed.y() < 0 || seed.x() >= width || seed.y() >= height)
    return false;
  mask.assign(size_t(width) * size_t(height), MaskEmpty);

  // The region as the fill sees it: drawing floods around the region's voxels, erasing floods within them.
  const std::uint8_t inside = erase ? MaskEmpty : MaskBorder;
  const std::uint8_t outside = erase ? MaskBorder : MaskEmpty;
  int voxel[3];
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
    {
      ImageToVoxel(axis, slice, c, r, height, voxel);
      const int x = voxel[0] - roi.m_nOffset[0];
      const int y = voxel[1] - roi.m_nOffset[1];
      const int z = voxel[2] - roi.m_nOffset[2];
      // The mask is indexed z, y, x relative to the region's offset, and IsInside must come first
      // to keep those indices in range. Pixels beyond the region's grid count as unmarked, which
      // makes them border when erasing.
      const bool marked = roi.IsInside(x, y, z) && roi.m_fMask[z][y][x] > 0;
      mask[size_t(r) * size_t(width) + size_t(c)] = marked ? inside : outside;
    }

  // The fill works through row pointers into the mask's own storage, so the mask must not be
  // resized until it has finished.
  std::vector<char*> rows(size_t(height), nullptr);
  for (int r = 0; r < height; ++r)
    rows[size_t(r)] = reinterpret_cast<char*>(mask.data() + size_t(r) * size_t(width));
  // The bounds are inclusive, hence width - 1 and height - 1.
  CMyMath::FloodFill(rows.data(), seed.x(), seed.y(), 0, 0, width - 1, height - 1, MaskStroke, MaskBorder);

  // Only the flooded pixels are left to apply.
  for (std::uint8_t& cell : mask)
    if (cell != MaskStroke)
      cell = MaskEmpty;
  return true;
}
} // namespace ImageBoard

#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QSizeF>

#include <cstdint>
#include <vector>

class ImageData;
class ROIData;

// The arithmetic of the slice boards, kept apart from the widgets so that it can be checked without a
// display: plane axes, board pixels to image pixels, display size, stroke rectangles, zoom, pan and the
// scroll area's placement, the stroke mask to voxels and the seed fill.
//
// A board of axis 0 shows volume axis 1 across and axis 2 up, axis 1 shows axes 0 and 2, axis 2 shows axes
// 0 and 1. An image column is the voxel index on the horizontal axis; an image row is the voxel index on the
// vertical axis for axis 2 and (height - 1 - index) for axes 0 and 1, so that superior is at the top.
namespace ImageBoard
{
// Values of the stroke mask: a stroke pixel, a fill seed's border, an untouched pixel.
constexpr std::uint8_t MaskStroke = 255;
constexpr std::uint8_t MaskBorder = 2;
constexpr std::uint8_t MaskEmpty = 0;

// Zoom limits of a board.
constexpr double MinScale = 1.0;
constexpr double MaxScale = 8.0;

// Horizontal and vertical volume axes of a board's axis.
void PlaneAxes(int axis, int* hAxis, int* vAxis);

// Image pixel under a board-local point: board is the board's size, display the size of the shown image
// (centred on the board), image the slice's size in voxels. Truncates toward zero, so that a point within
// one pixel left of the image still maps to column 0. With clamp both are kept inside the image.
QPoint ClientToImage(const QPoint& local, const QSize& board, const QSize& display, const QSize& image,
                     bool clamp);

// Display size of a plane in a board whose smaller side is `side` pixels: the volume's longest physical edge
// spans `side` and the plane keeps its true aspect ratio.
QSizeF DisplaySize(int side, int axis, const int* dim, const float* voxelSize);

// The pixels a rectangle stroke covers: from the press pixel (left, top) up to the pixel before the
// current one (right + 1, bottom + 1), in either direction; empty while the pointer stays on the press
// pixel.
QRect NormalizeDrawRect(const QRect& drawRect);

// Zoom after a vertical drag of dy pixels (up enlarges) and after a wheel turn of angle delta (eighths of a
// degree; one notch is 120), clamped into [MinScale, MaxScale] (a product that is not a number gives the
// maximum).
double ZoomByDrag(double scale, int dy);
double ZoomByWheel(double scale, int delta);

// Board position after a pan by delta inside its scroll area: never right of or below the area's top-left
// corner, never leaving the area's right or bottom edge uncovered.
QPoint PanPosition(const QPoint& position, const QPoint& delta, const QSize& board, const QSize& area);

// Placement of a board in its scroll area when the zoom goes from oldFactor to newFactor: the board point
// under the area's centre stays there, and the board covers the whole area.
void ScrollAreaPlacement(const QSize& area, const QPoint& position, double oldFactor, double newFactor,
                         QPoint* newPosition, QSize* newSize);

// The grid voxel of an image pixel on a board of `axis` showing `slice`; height is the slice's height.
void ImageToVoxel(int axis, int slice, int column, int row, int height, int* voxel);
// The image pixel of a grid voxel (inverse of ImageToVoxel, the own axis ignored).
QPoint VoxelToImage(int axis, const int* voxel, int height);

// Window and level change per pixel of dragging: a 500th of the image's display range; when that range is
// empty (every positive voxel holds one value, as in a mask) a 500th of the value range, and 1/500 when the
// image holds one value only.
double WindowLevelStep(const ImageData& image);

// Writes the stroke mask (width x height, row-major) into the region: every MaskStroke pixel adds its voxel
// (or removes it when erase). Voxels outside the region's mask are ignored; returns the number of voxels
// that changed.
int ApplyStrokeMask(const std::vector<std::uint8_t>& mask, int width, int height, int axis, int slice,
                    bool erase, ROIData& roi);

// Seed fill of the stroke mask from the region's voxels on the slice: the mask is first painted as the
// region seen by the fill (drawing: the region's voxels are the border; erasing: everything but them), then
// the 4-connected part around the seed that is not border becomes MaskStroke. A seed on the border fills
// nothing. Returns whether the fill ran (the seed lies inside the image).
bool SeedFillMask(std::vector<std::uint8_t>& mask, int width, int height, int axis, int slice, bool erase,
                  const ROIData& roi, const QPoint& seed);
} // namespace ImageBoard

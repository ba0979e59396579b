/*
 * Checks the pure geometry of window layouts: given an area, a number of windows and the size a
 * frame adds, where each frame goes and how large its client area is. Tiling is compared with a
 * table of grid cells, cascading with a formula, and both are repeated in the narrower area left
 * beside a panel. Frame positions include the decoration while client sizes exclude it, so the
 * frame's extra size is added back wherever an outer edge is tested.
 */
#include "WindowArrangement.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Placement = WindowArrangement::Placement;

struct TileCase
{
  // Number of windows; cells must hold exactly this many entries, as the check indexes it up to n
  // - 1.
  int n;
  bool vertical;
  int columns; // cells across
  int rows;    // cells down
  // Cell (column, row) of each window in list order.
  std::vector<std::pair<int, int>> cells;
};

// The origin is away from zero, so a layout that forgets the area's offset fails. QRect counts
// inclusively: right() is 1209 and bottom() is 919.
const QRect kArea(10, 20, 1200, 900);
const QSize kFrameExtra(8, 30);

// Rows of up to k windows side by side (vertical) or columns of up to k stacked (horizontal), k the
// smallest whole number whose square is at least n; as few rows (columns) as hold all n.
const std::vector<TileCase> kTileCases = {
    {1, true, 1, 1, {{0, 0}}},
    {2, true, 2, 1, {{0, 0}, {1, 0}}},
    {3, true, 2, 2, {{0, 0}, {1, 0}, {0, 1}}},
    {4, true, 2, 2, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
    {5, true, 3, 2, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}}},
    {6, true, 3, 2, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
    {1, false, 1, 1, {{0, 0}}},
    {2, false, 1, 2, {{0, 0}, {0, 1}}},
    {3, false, 2, 2, {{0, 0}, {0, 1}, {1, 0}}},
    {4, false, 2, 2, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
    {5, false, 2, 3, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}}},
    {6, false, 2, 3, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}},
};

// Turns grid cells into pixels for any area. For five vertical windows in kArea the cells are 400
// by 450, so window 4 in cell (1, 1) has its frame at (410, 470) and a client size of 392 by 420.
void ExpectTiles(const QRect& area, const TileCase& c)
{
  SCOPED_TRACE(testing::Message() << "n = " << c.n << (c.vertical ? " vertical" : " horizontal"));
  const QVector<Placement> placements = WindowArrangement::Tile(area, c.n, c.vertical, kFrameExtra);
  ASSERT_EQ(placements.size(), c.n);
  const int cellWidth = area.width() / c.columns;
  const int cellHeight = area.height() / c.rows;
  for (int j = 0; j < c.n; ++j)
  {
    EXPECT_EQ(placements[j].framePos,
              QPoint(area.x() + c.cells[j].first * cellWidth, area.y() + c.cells[j].second * cellHeight))
        << "window " << j;
    EXPECT_EQ(placements[j].clientSize, QSize(cellWidth, cellHeight) - kFrameExtra) << "window " << j;
  }
}
} // namespace

TEST(WindowArrangement, TilesOneToSixWindowsBothWays)
{
  for (const TileCase& c : kTileCases)
    ExpectTiles(kArea, c);
}

// Three columns of 1000 give 333 and two rows of 701 give 350. Positions are multiples of the
// truncated size, so column 2 starts at 666 and the leftover pixels stay unused at the right and
// bottom.
TEST(WindowArrangement, TilingTruncatesCellsThatDoNotDivideTheArea)
{
  const QVector<Placement> placements = WindowArrangement::Tile(QRect(0, 0, 1000, 701), 5, true, QSize(0, 0));
  ASSERT_EQ(placements.size(), 5);
  EXPECT_EQ(placements[2].framePos, QPoint(666, 0));
  EXPECT_EQ(placements[4].framePos, QPoint(333, 350));
  EXPECT_EQ(placements[4].clientSize, QSize(333, 350));
}

TEST(WindowArrangement, CascadeStepsByTheTitleHeightAndEndsAtTheAreasCorner)
{
  const int step = 25;
  for (int n = 1; n <= 6; ++n)
  {
    SCOPED_TRACE(testing::Message() << "n = " << n);
    const QVector<Placement> placements = WindowArrangement::Cascade(kArea, n, step, kFrameExtra);
    ASSERT_EQ(placements.size(), n);
    // All windows share one size, reduced by the total offset of the last. For n = 3 the span is
    // 50, so each frame is 1150 by 850 and the last one starts at (60, 70).
    const int span = (n - 1) * step;
    for (int k = 0; k < n; ++k)
    {
      EXPECT_EQ(placements[k].framePos, kArea.topLeft() + QPoint(k * step, k * step));
      EXPECT_EQ(placements[k].clientSize, QSize(1200 - span, 900 - span) - kFrameExtra);
    }
    // The last window's frame reaches the bottom-right corner of the area.
    const QRect lastFrame(placements.last().framePos, placements.last().clientSize + kFrameExtra);
    EXPECT_EQ(lastFrame.bottomRight(), kArea.bottomRight());
  }
}

// The panel starts at x = 949, and the remaining area is 939 wide with its last column at 948, so
// the two do not overlap.
TEST(WindowArrangement, APanelStripAtTheRightEdgeNarrowsTheArea)
{
  const int panelWidth = 260;
  EXPECT_EQ(WindowArrangement::PanelStripPosition(kArea, panelWidth), QPoint(10 + 1199 - 260, 20));
  const QRect left = WindowArrangement::AreaBesidePanel(kArea, panelWidth);
  EXPECT_EQ(left, QRect(10, 20, 1200 - 260 - 1, 900));
  // Tiles and cascades then stay left of the panel.
  for (const TileCase& c : kTileCases)
  {
    // Position plus full width is the first column after the frame, hence the + 1: it may be at
    // most 949.
    for (const Placement& p : WindowArrangement::Tile(left, c.n, c.vertical, kFrameExtra))
      EXPECT_LT(p.framePos.x() + p.clientSize.width() + kFrameExtra.width(),
                WindowArrangement::PanelStripPosition(kArea, panelWidth).x() + 1);
    ExpectTiles(left, c);
  }
  const QVector<Placement> cascade = WindowArrangement::Cascade(left, 3, 20, kFrameExtra);
  EXPECT_EQ(cascade.last().framePos.x() + cascade.last().clientSize.width() + kFrameExtra.width(),
            left.right() + 1);
}

// Zero needs its own answer, since the tiling rule would give k = 0 and no cell size follows from
// that.
TEST(WindowArrangement, NoWindowsNoPlacements)
{
  EXPECT_TRUE(WindowArrangement::Tile(kArea, 0, true, kFrameExtra).isEmpty());
  EXPECT_TRUE(WindowArrangement::Cascade(kArea, 0, 20, kFrameExtra).isEmpty());
}

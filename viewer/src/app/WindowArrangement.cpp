/*
 * Works out window positions and sizes in whole pixels from the arguments alone, with no state
 * kept between calls.
 */
#include "WindowArrangement.h"

QVector<WindowArrangement::Placement> WindowArrangement::Tile(const QRect& area, int n, bool vertical,
                                                              const QSize& frameExtra)
{
  QVector<Placement> placements;
  if (n < 1)
    return placements;
  // The grid's other side m drops to k - 1 when that still holds n windows: n = 5 gives k = 3 and
  // m = 2, n = 7 gives k = 3 and m = 3.
  int k = 1;
  while (k * k < n)
    ++k;
  const int m = n <= k * (k - 1) ? k - 1 : k;
  const int cellWidth = vertical ? area.width() / k : area.width() / m;
  const int cellHeight = vertical ? area.height() / m : area.height() / k;
  for (int j = 0; j < n; ++j)
  {
    const int column = vertical ? j % k : j / k;
    const int row = vertical ? j / k : j % k;
    placements.push_back({QPoint(area.x() + column * cellWidth, area.y() + row * cellHeight),
                          QSize(cellWidth - frameExtra.width(), cellHeight - frameExtra.height())});
  }
  return placements;
}

QVector<WindowArrangement::Placement> WindowArrangement::Cascade(const QRect& area, int n, int step,
                                                                 const QSize& frameExtra)
{
  QVector<Placement> placements;
  if (n < 1)
    return placements;
  const int span = (n - 1) * step;
  // For width 1000, n = 3, step 20 and no frame, each client is 960 wide and the last spans 40 to
  // 1000.
  const QSize client(area.width() - span - frameExtra.width(), area.height() - span - frameExtra.height());
  for (int k = 0; k < n; ++k)
    placements.push_back({QPoint(area.x() + k * step, area.y() + k * step), client});
  return placements;
}

QPoint WindowArrangement::PanelStripPosition(const QRect& area, int panelFrameWidth)
{
  const int lastColumn = area.x() + area.width() - 1;
  return QPoint(lastColumn - panelFrameWidth, area.y());
}

QRect WindowArrangement::AreaBesidePanel(const QRect& area, int panelFrameWidth)
{
  // The extra 1 matches the strip's position: with x = 0, width 1000 and a panel of 200, the strip
  // starts at 799 and this area ends at 798.
  return QRect(area.x(), area.y(), area.width() - panelFrameWidth - 1, area.height());
}

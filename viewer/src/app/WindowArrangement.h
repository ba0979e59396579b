#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>

// Where tile and cascade put main windows, as plain geometry: the work area in, one frame position and
// client size per window out.
class WindowArrangement
{
public:
  struct Placement
  {
    QPoint framePos;
    QSize clientSize;
  };

  // Window j (list order) of n in a grid of cells: vertical gives rows of up to k windows side by side,
  // horizontal columns of up to k windows stacked, k being the smallest whole number with k * k >= n.
  // frameExtra is a window's outer size minus its client size.
  static QVector<Placement> Tile(const QRect& area, int n, bool vertical, const QSize& frameExtra);
  // Placement k of n steps k title heights right and down; all share one client size, so that the last
  // one ends at the bottom-right corner of the area.
  static QVector<Placement> Cascade(const QRect& area, int n, int step, const QSize& frameExtra);

  // A floating control panel docked at the right edge of the area: its frame position, and the area
  // left for the main windows.
  static QPoint PanelStripPosition(const QRect& area, int panelFrameWidth);
  static QRect AreaBesidePanel(const QRect& area, int panelFrameWidth);
};

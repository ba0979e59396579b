/*
 * Turns one copied series into axis ranges, pixels and text. SetData fixes the ranges, paintEvent
 * sets the plot rectangle, and DrawPlot maps the points through PixelX and PixelY, which read
 * both. A click is only stored as a position; the next paint finds the point under it, colours it
 * red and opens its value box. Export reads the series directly and needs no painting. Setting
 * data, labels, units or style does not repaint, so Update has to follow before the change shows.
 */
#include "PlotWidget.h"

#include "MyMath.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// Truncation toward zero, kept inside what a pixel coordinate can be (values far outside the range
// would not fit an int).
int ToPixel(double v)
{
  // The negated comparison also catches NaN, which fails every comparison and so ends up at
  // -1000000. Converting NaN or a value too large for an int would be undefined.
  if (!(v > -1e6))
    return -1000000;
  if (v > 1e6)
    return 1000000;
  return int(v);
}

// Tick loops stop here at the latest: a step lost in the precision of a huge first tick would never
// move the pixel.
constexpr int kMaxTicks = 1000;

// Field of a CSV header: quotes inside the text are doubled so that they cannot close the field.
QString CsvText(const QString& text)
{
  QString out = text;
  out.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return out;
}

// Five values a row: a row starts with a new line and a space, values are followed by two spaces
// except the last of a full row.
void AppendValueRows(QString& out, const double* values, int n)
{
  for (int i = 0; i < n; ++i)
  {
    // Seven values give a full row of five and a second row of two, which keeps its two trailing
    // spaces.
    if (i % 5 == 0)
      out += QLatin1String("\n ");
    out += QString::fromLatin1("%1").arg(values[i], 10, 'g', 6);
    if (i % 5 != 4)
      out += QLatin1String("  ");
  }
}

QString Title(const QString& label, const QString& unit)
{
  return unit.isEmpty() ? label : label + QString::fromLatin1(" (%1)").arg(unit);
}
} // namespace

PlotWidget::PlotWidget(QWidget* parent, Qt::WindowFlags flags)
    : QFrame(parent, flags), m_rectPlot(0, 0, 0, 0), m_colorLine(128, 128, 128), m_colorMarker(0, 0, 0),
      m_colorBackground(255, 255, 255), m_ptMouse(0, 0)
{
}

PlotWidget::~PlotWidget() = default;

bool PlotWidget::SetData(const double* x, const double* y, int n, const double* sd)
{
  // Emptying first means that a rejected series leaves no old points behind; the ranges keep their
  // former values.
  Clear(false);
  if (n <= 0 || !x || !y)
    return false;
  m_nCount = n;
  m_dataX.assign(x, x + n);
  m_dataY.assign(y, y + n);
  if (sd)
    m_dataSD.assign(sd, sd + n);

  m_dXMin = m_dXMax = x[0];
  m_dYMin = m_dYMax = y[0];
  for (int i = 0; i < n; ++i)
  {
    if (x[i] < m_dXMin)
      m_dXMin = x[i];
    else if (x[i] > m_dXMax)
      m_dXMax = x[i];
    if (!sd)
    {
      if (y[i] < m_dYMin)
        m_dYMin = y[i];
      else if (y[i] > m_dYMax)
        m_dYMax = y[i];
    }
    else
    {
      // Two separate tests, because one point can widen both ends: y 5 with deviation 2 reaches
      // from 3 to 7.
      if (y[i] - sd[i] < m_dYMin)
        m_dYMin = y[i] - sd[i];
      if (y[i] + sd[i] > m_dYMax)
        m_dYMax = y[i] + sd[i];
    }
  }
  if (n > 1)
  {
    // Half a step on the left, a whole one on the right: bars run from each x to the next.
    m_dXMin -= std::fabs(x[1] - x[0]) / 2;
    // For x values 0, 1 and 2 the range becomes -0.5 to 3. Only the first and the last pair decide
    // the two margins.
    m_dXMax += std::fabs(x[n - 1] - x[n - 2]);
    // Positive data are plotted from zero, and the top gets a tenth of the height as headroom:
    // values from 2 to 10 give 0 to 11.
    m_dYMin = std::min(m_dYMin, 0.0);
    m_dYMax = m_dYMin + 1.1 * (m_dYMax - m_dYMin);
  }
  // A range of no width has nothing to divide by: the value +/- 0.5, or 0 to 1 for zeros.
  if (!(m_dXMax > m_dXMin))
  {
    m_dXMin -= 0.5;
    m_dXMax += 0.5;
  }
  // Several equal negative values end up here too: all -2 gives -2.5 to -1.5, while all 3 already
  // has the range 0 to 3.3.
  if (!(m_dYMax > m_dYMin))
  {
    if (m_dYMin == 0)
    {
      m_dYMin = 0;
      m_dYMax = 1;
    }
    else
    {
      m_dYMin -= 0.5;
      m_dYMax += 0.5;
    }
  }
  UpdateAutoPrecision();
  return true;
}

void PlotWidget::Clear(bool repaint)
{
  m_dataX.clear();
  m_dataY.clear();
  m_dataSD.clear();
  m_nCount = 0;
  if (repaint)
    update();
}

void PlotWidget::SetLabels(const QString& xLabel, const QString& yLabel)
{
  m_strXLabel = xLabel;
  m_strYLabel = yLabel;
}

void PlotWidget::SetUnits(const QString& xUnit, const QString& yUnit)
{
  m_strXUnit = xUnit;
  m_strYUnit = yUnit;
}

void PlotWidget::UpdateAutoPrecision()
{
  m_nXPrecision = CMyMath::GetPower(m_dXMax - m_dXMin) <= 0 ? 2 : 0;
  m_nYPrecision = CMyMath::GetPower(m_dYMax - m_dYMin) <= 0 ? 2 : 0;
}

void PlotWidget::SetAutoPrecision(bool on)
{
  // Recomputes only on the change from off to on, and only with data; switching off keeps the
  // current decimals.
  if (on && !m_bAutoPrecision && m_nCount > 0)
    UpdateAutoPrecision();
  m_bAutoPrecision = on;
}

void PlotWidget::Update()
{
  update();
}

// The minimum lands on the left edge and the maximum one pixel past the right one, because right()
// of a QRect is left plus width minus 1. With edges 50 and 149 and a range of 0 to 10, x 5 gives
// 100.
int PlotWidget::PixelX(double x) const
{
  const int L = m_rectPlot.left(), R = m_rectPlot.right();
  return ToPixel(L + (x - m_dXMin) / (m_dXMax - m_dXMin) * (R - L + 1));
}

// Pixels count downwards, so the axis is flipped: the maximum lands on the top edge, the minimum
// one pixel below the bottom one. With edges 5 and 104 the middle of the range gives 55.
int PlotWidget::PixelY(double y) const
{
  const int T = m_rectPlot.top(), B = m_rectPlot.bottom();
  return ToPixel(B + 1 - (y - m_dYMin) / (m_dYMax - m_dYMin) * (B - T + 1));
}

QPoint PlotWidget::MapToPixel(double x, double y) const
{
  return QPoint(PixelX(x), PixelY(y));
}

void PlotWidget::mousePressEvent(QMouseEvent* event)
{
  QWidget::mousePressEvent(event);
  // No point is looked up here. DrawPlot tests the stored position on each paint, so after new
  // data the same position can select another point.
  m_ptMouse = event->pos();
  update();
  emit mousePressed(event);
}

void PlotWidget::paintEvent(QPaintEvent* event)
{
  QFrame::paintEvent(event);
  // The margins leave room for the tick labels and titles to the left and below. This must come
  // before DrawPlot, which works on the stored rectangle.
  m_rectPlot = contentsRect().adjusted(50, 5, -6, -41);
  QPainter painter(this);
  DrawPlot(&painter);
}

void PlotWidget::DrawPlot(QPainter* painter)
{
  const int L = m_rectPlot.left(), T = m_rectPlot.top(), R = m_rectPlot.right(), B = m_rectPlot.bottom();
  const double xr = m_dXMax - m_dXMin;
  const double yr = m_dYMax - m_dYMin;

  painter->setBrush(QBrush(m_colorBackground, Qt::SolidPattern));
  painter->drawRect(m_rectPlot);

  int selected = -1;
  // Data that are not numbers leave no range to map onto.
  const bool mappable = m_nCount > 0 && std::isfinite(xr) && std::isfinite(yr) && xr > 0 && yr > 0;
  if (mappable)
  {
    const int n = m_nCount;
    std::vector<QPoint> pts(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
      pts[size_t(i)] = QPoint(PixelX(m_dataX[size_t(i)]), PixelY(m_dataY[size_t(i)]));
    if (m_nStyle != StyleHistogram)
    {
      painter->setPen(m_colorLine);
      painter->drawPolyline(pts.data(), n);
    }
    const int w = n > 1 ? (R + 1 - L) / (n - 1) : R + 1 - L;
    const bool hasSD = !m_dataSD.empty();
    for (int i = 0; i < n; ++i)
    {
      int px = pts[size_t(i)].x();
      const int py = pts[size_t(i)].y();
      // A lone bar fills its one-unit range, centred on its value.
      const bool loneBar = m_nStyle == StyleHistogram && n == 1;
      if (loneBar)
        px = PixelX(m_dataX[0] - 0.5);
      QRect hit(QPoint(px - 4, py - 4), QPoint(px + 3, py + 3));
      // A bar can be clicked from 5 pixels above its top to 4 below the plot, so that very flat
      // bars can be hit as well.
      if (m_nStyle == StyleHistogram)
        hit = QRect(QPoint(px, py - 5), QPoint(px + w - 1, B + 4));
      int e = 0;
      if (hasSD)
      {
        // The deviation scaled to pixels: 2 in a range of 20 on a plot 100 pixels high gives 10.
        // The clickable area grows by that much at both ends.
        e = ToPixel(m_dataSD[size_t(i)] / yr * (B + 1 - T));
        hit.setTop(hit.top() - e);
        hit.setBottom(hit.bottom() + e);
      }
      QColor marker = m_colorMarker;
      QColor bar = m_colorLine;
      if (selected < 0 && hit.normalized().contains(m_ptMouse))
      {
        marker = bar = QColor(255, 0, 0);
        selected = i;
      }
      if (m_nStyle == StylePointsAndLine)
      {
        painter->setPen(QPen(QBrush(marker), 4.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter->drawPoint(px, py);
      }
      else if (m_nStyle == StyleLine)
      {
        painter->setPen(marker);
      }
      else if (m_nStyle == StyleHistogram)
      {
        // The bar ends at the next x; the last one repeats the step before it, so after 3 and 4 it
        // ends at 5. Reading i - 1 is valid because a single point is handled as the lone bar.
        int xn;
        if (loneBar)
          xn = PixelX(m_dataX[0] + 0.5);
        else if (i + 1 < n)
          xn = PixelX(m_dataX[size_t(i + 1)]);
        else
          xn = PixelX(2 * m_dataX[size_t(i)] - m_dataX[size_t(i - 1)]);
        // One pixel stays free between bars: from 50 to 70 the bar covers 50 to 68. Narrower bars
        // still get one pixel.
        const int d = xn - px > 1 ? xn - px - 1 : 1;
        if (py <= B)
          painter->fillRect(QRect(QPoint(px, std::max(py, T)), QPoint(px + d - 1, B)), bar);
      }
      if (hasSD)
      {
        painter->setPen(QPen(QBrush(marker), 1.0));
        painter->drawLine(px, py - e, px, py + e);
        painter->drawLine(px - 1, py - e, px + 1, py - e);
        painter->drawLine(px - 1, py + e, px + 1, py + e);
      }
    }
  }

  painter->setPen(QColor(0, 0, 0));
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(m_rectPlot);

  // Titles
  painter->drawText(QRect(QPoint(L, B + 20), QPoint(R, B + 34)), Qt::AlignHCenter | Qt::AlignBottom,
                    Title(m_strXLabel, m_strXUnit));
  const QString yTitle = Title(m_strYLabel, m_strYUnit);
  // The turned title reads upwards and starts below the middle by half its length, estimated at 8
  // pixels a character: 10 characters start 40 pixels lower. Without restore the ticks would be
  // turned too.
  painter->save();
  painter->translate(12, (T + B) / 2 + (yTitle.length() / 2) * 8);
  painter->rotate(-90);
  painter->drawText(0, 0, yTitle);
  painter->restore();

  // Needs no data: an empty widget still shows its axes, with the last range or 0 to 1 at first.
  if (std::isfinite(xr) && std::isfinite(yr) && xr > 0 && yr > 0)
    DrawTicks(painter);
  if (selected >= 0)
    DrawValueBox(painter, selected);
}

void PlotWidget::DrawTicks(QPainter* painter)
{
  const int L = m_rectPlot.left(), T = m_rectPlot.top(), R = m_rectPlot.right(), B = m_rectPlot.bottom();
  const double xr = m_dXMax - m_dXMin;
  const double yr = m_dYMax - m_dYMin;

  // One interval per 40 pixels, so a width of 400 gives 10. Below 40 pixels the division would
  // give 0 and the next line would divide by it, hence the fixed 1.
  const int xIntervals = R - L <= 38 ? 1 : (R - L + 1) / 40;
  const double sx = CMyMath::RoundToGrid(xr / xIntervals);
  if (sx > 0 && std::isfinite(sx))
  {
    // Truncation goes toward zero. With a step of 1, a range starting at 2.5 begins with tick 2,
    // which lies left of the plot and is skipped; one starting at -2.5 begins with -2, already the
    // first tick inside.
    const double t0 = sx * std::trunc(m_dXMin / sx);
    for (int i = 0; i < kMaxTicks; ++i)
    {
      // Counted by index: adding the step again and again would drift, or stall on a large value.
      const double t = t0 + i * sx;
      const int px = PixelX(t);
      if (px >= R)
        break;
      if (px < L)
        continue;
      painter->drawLine(px, B, px, B - 2);
      painter->drawLine(px, T, px, T + 2);
      QRect label(0, 0, 100, 15);
      label.moveCenter(QPoint(px, B + 8));
      painter->drawText(label, Qt::AlignCenter, QString::number(t, 'f', m_nXPrecision));
    }
  }

  const int yIntervals = B - T <= 28 ? 1 : (B - T + 1) / 30;
  const double sy = CMyMath::RoundToGrid(yr / yIntervals);
  if (sy > 0 && std::isfinite(sy))
  {
    const double t0 = sy * std::trunc(m_dYMin / sy);
    for (int i = 0; i < kMaxTicks; ++i)
    {
      const double t = t0 + i * sy;
      // One pixel above the point mapping, so that the tick at the bottom sits on the frame.
      const int py = ToPixel(B - (t - m_dYMin) / yr * (B - T + 1));
      if (py <= T)
        break;
      if (py > B)
        continue;
      painter->drawLine(L, py, L + 2, py);
      painter->drawLine(R, py, R - 2, py);
      painter->drawText(QRect(QPoint(L - 101, py - 7), QPoint(L - 2, py + 7)),
                        Qt::AlignRight | Qt::AlignVCenter, QString::number(t, 'f', m_nYPrecision));
    }
  }
}

void PlotWidget::DrawValueBox(QPainter* painter, int j)
{
  const int L = m_rectPlot.left(), T = m_rectPlot.top(), R = m_rectPlot.right(), B = m_rectPlot.bottom();
  // Both texts go into a single arg call, so a percent sign and digit inside the first are not
  // taken for the second's place.
  const QString xLine = tr("%1 %2").arg(QString::number(m_dataX[size_t(j)]), m_strXUnit);
  QString yValue = QString::number(m_dataY[size_t(j)]);
  if (!m_dataSD.empty())
    yValue += tr(" +/- %1").arg(QString::number(m_dataSD[size_t(j)]));
  const QString yLine = tr("%1 %2").arg(yValue, m_strYUnit);
  const QString xHead = m_strXLabel + QLatin1String(":");
  const QString yHead = m_strYLabel + QLatin1String(":");

  const QFontMetrics fm = painter->fontMetrics();
  int w = 0;
  for (const QString* s : {&xHead, &xLine, &yHead, &yLine})
    w = std::max(w, fm.horizontalAdvance(*s));
  const int h = 5 * fm.height();

  const int mx = m_ptMouse.x(), my = m_ptMouse.y();
  QRect box(QPoint(mx + 6, my + 6), QPoint(mx + w + 18, my + h + 18));
  int cx = box.center().x();
  int cy = box.center().y();
  // Moves the box back into the plot. The right and lower limits are applied last and win when the
  // plot is smaller than the box.
  cx = std::max(cx, L + (w + 17) / 2);
  cx = std::min(cx, R - (w + 17) / 2);
  cy = std::max(cy, T + (h + 17) / 2);
  cy = std::min(cy, B - (h + 17) / 2);
  box.moveCenter(QPoint(cx, cy));

  painter->setPen(QPen(QBrush(QColor(0, 0, 0)), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  painter->setBrush(QBrush(QColor(255, 255, 192)));
  painter->drawRect(box);

  const int left = box.left() + 6, right = box.right() - 6, top = box.top() + 6;
  const int bottom = box.bottom() - 6;
  const QRect upper(QPoint(left, top), QPoint(right, bottom - (bottom + 1 - top) / 2));
  const QRect lower(left, upper.bottom() + 1, upper.width(), upper.height());
  painter->drawText(upper, Qt::AlignLeft | Qt::AlignVCenter, xHead + QLatin1String("\n") + xLine);
  painter->drawText(lower, Qt::AlignLeft | Qt::AlignVCenter, yHead + QLatin1String("\n") + yLine);
}

void PlotWidget::DrawHistogram(QPainter& painter, const QColor& color, const QRect& rect, long* counts, int n,
                               long* range)
{
  if (n <= 0 || !counts)
    return;
  // Whole pixels per bar, so a remainder stays free on the right: 30 bars on 100 pixels take 3
  // each, 2 coloured and 1 gap, and end after 90.
  const int p = (rect.right() + 1 - rect.left()) / n;
  const int d = p > 1 ? p - 1 : 1;
  // Computed in 64 bits because long has only 32 on some platforms, where height times count could
  // overflow.
  const int64_t height = rect.bottom() + 1 - rect.top();
  const int64_t largest = range ? int64_t(range[1]) : 0;
  int x = rect.left();
  for (int i = 0; i < n; ++i, x += p)
  {
    // All-zero counts have no largest count to scale by: every bar gets the minimum height.
    int64_t h = largest > 0 ? height * int64_t(counts[i]) / largest : 1;
    // A count of 0 still shows as 1 pixel, and a count above range[1] stops at the full height.
    // With height 50 and range[1] 200, a count of 60 gives 15.
    h = std::max<int64_t>(1, std::min(h, height));
    painter.fillRect(QRect(QPoint(x, rect.bottom() + 1 - int(h)), QPoint(x + d - 1, rect.bottom())), color);
  }
}

QString PlotWidget::Export(int mode) const
{
  const int n = m_nCount;
  const bool hasSD = !m_dataSD.empty();
  if (mode == ExportText)
  {
    QString out = QString::fromLatin1("Number of points: %1\n\n").arg(n);
    out += Title(m_strXLabel, m_strXUnit);
    AppendValueRows(out, m_dataX.data(), n);
    out += QLatin1String("\n\n") + Title(m_strYLabel, m_strYUnit);
    AppendValueRows(out, m_dataY.data(), n);
    if (hasSD)
    {
      out += QLatin1String("\n\nSD of ") + Title(m_strYLabel, m_strYUnit);
      AppendValueRows(out, m_dataSD.data(), n);
    }
    out += QLatin1String("\n");
    return out;
  }
  if (mode == ExportCSV)
  {
    const QString xu = m_strXUnit.isEmpty() ? QString() : QString::fromLatin1(" (%1)").arg(m_strXUnit);
    const QString yu = m_strYUnit.isEmpty() ? QString() : QString::fromLatin1(" (%1)").arg(m_strYUnit);
    // The header texts are quoted because labels and units may contain commas. The numbers need no
    // quotes, since QString::number writes a decimal point in every locale.
    const QChar q('"');
    QString out = q + CsvText(m_strXLabel + xu) + q + QLatin1Char(',') + q + CsvText(m_strYLabel + yu) + q;
    if (hasSD)
      out += QLatin1Char(',') + q + CsvText(QLatin1String("SD of ") + m_strYLabel + yu) + q;
    out += QLatin1String("\n");
    for (int i = 0; i < n; ++i)
    {
      out += QString::number(m_dataX[size_t(i)], 'g', 6) + QLatin1Char(',') +
             QString::number(m_dataY[size_t(i)], 'g', 6);
      if (hasSD)
        out += QLatin1Char(',') + QString::number(m_dataSD[size_t(i)], 'g', 6);
      out += QLatin1String("\n");
    }
    return out;
  }
  return QString();
}

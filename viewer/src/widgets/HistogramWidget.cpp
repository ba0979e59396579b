/*
 * Keeps a copy of the bin counts with their extremes and paints them as bars standing on the
 * bottom edge inside the frame. The drawing itself is static and uses only its arguments, so it
 * also works without a widget.
 */
#include "HistogramWidget.h"

#include <QMouseEvent>
#include <QPainter>

HistogramWidget::HistogramWidget(QWidget* parent, Qt::WindowFlags flags) : QFrame(parent, flags) {}

bool HistogramWidget::SetBinData(const qint64* bins, int n)
{
  m_bins.clear();
  m_scale[0] = m_scale[1] = 0;
  if (!bins || n < 1)
    return true;
  m_bins.assign(bins, bins + n);
  // Both extremes start at the first count, so the else below misses nothing: 5, 2, 9 gives 2 and
  // 9.
  m_scale[0] = m_scale[1] = m_bins[0];
  for (qint64 count : m_bins)
  {
    if (count < m_scale[0])
      m_scale[0] = count;
    else if (count > m_scale[1])
      m_scale[1] = count;
  }
  return true;
}

void HistogramWidget::paintEvent(QPaintEvent* event)
{
  QFrame::paintEvent(event);
  if (m_bins.empty())
    return;
  QPainter painter(this);
  DrawHistogram(&painter, m_colorBar, contentsRect(), m_bins.data(), int(m_bins.size()), m_scale);
}

void HistogramWidget::mousePressEvent(QMouseEvent* event)
{
  QFrame::mousePressEvent(event);
  emit mousePressed(event);
}

void HistogramWidget::DrawHistogram(QPainter* painter, const QColor& color, const QRect& rect,
                                    const qint64* bins, int n, const qint64* scale)
{
  if (!painter || !bins || n < 1 || !scale || scale[1] <= 0)
    return;
  // Whole pixels per bar: 30 bins in 100 pixels get 3 each, leaving 10 blank at the right.
  const int w = rect.width() / n;
  const qint64 fullHeight = rect.bottom() - rect.top() + 1;
  int x = rect.left();
  for (int i = 0; i < n; ++i, x += w)
  {
    // In long double: a count near the 64-bit limit times the height must not overflow.
    qint64 h = qint64((long double)fullHeight * bins[i] / scale[1]);
    // An empty bin still shows as a one-pixel line.
    if (h <= 0)
      h = 1;
    const int top = rect.bottom() - int(h) + 1;
    // Corners are inclusive: a width of 3 at x 10 fills 10 and 11, leaving 12 as the gap.
    const int right = w > 1 ? x + w - 2 : x;
    painter->fillRect(QRect(QPoint(x, top), QPoint(right, rect.bottom())), color);
  }
}

#pragma once

#include <QColor>
#include <QFrame>
#include <QMouseEvent>

#include <vector>

class QPainter;

// A frame that draws a bar chart of 64-bit bin counts.
class HistogramWidget : public QFrame
{
  Q_OBJECT
public:
  explicit HistogramWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

  // Copies n counts and their smallest and largest as the scale; with n < 1 no bins are kept.
  bool SetBinData(const qint64* bins, int n);
  int BinCount() const { return int(m_bins.size()); }
  const qint64* ScalePair() const { return m_scale; }

  // Draws the bins as bars scaled to the largest count (scale[1]); no bins or a largest count of 0 or
  // less draw nothing.
  static void DrawHistogram(QPainter* painter, const QColor& color, const QRect& rect, const qint64* bins,
                            int n, const qint64* scale);

signals:
  void mousePressed(QMouseEvent* e);

public slots:
  void Update() {}

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  std::vector<qint64> m_bins;
  qint64 m_scale[2] = {0, 0};
  QColor m_colorBar = QColor(64, 64, 64);
};

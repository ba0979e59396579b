#pragma once

#include <QColor>
#include <QFrame>
#include <QPoint>
#include <QRect>
#include <QString>

#include <vector>

class QMouseEvent;
class QPaintEvent;
class QPainter;

// A small plotting frame for one series of points (x, y), optionally with a standard deviation per
// point, drawn as histogram bars or as points joined by a line, with its own axes, tick labels, titles
// and a value box for the point last clicked. It also writes its series as text or CSV.
//
// A range of zero width (one point, or all values equal) is widened to the value +/- 0.5 (all-zero y:
// 0 to 1), so that the mapping and the tick steps always have a width to work with.
class PlotWidget : public QFrame
{
  Q_OBJECT

public:
  enum Style
  {
    StylePointsAndLine = 0,
    StyleLine = 1,
    StyleHistogram = 2
  };
  enum ExportMode
  {
    ExportText = 0,
    ExportCSV = 1
  };

  explicit PlotWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~PlotWidget() override;

  // Copies the series (sd may be null: no deviations). False, widget emptied, for n <= 0. No repaint.
  bool SetData(const double* x, const double* y, int n, const double* sd = nullptr);
  void Clear(bool repaint = true);
  void SetLabels(const QString& xLabel, const QString& yLabel);
  void SetUnits(const QString& xUnit, const QString& yUnit);
  void SetStyle(int style) { m_nStyle = style; }
  void UpdateAutoPrecision();
  void SetAutoPrecision(bool on);
  void DrawPlot(QPainter* painter);
  // Stand-alone bar painter: n bars of counts across rect, scaled so that range[1] fills its height.
  // A largest count of 0 or less draws bars of the minimum height (1 pixel).
  static void DrawHistogram(QPainter& painter, const QColor& color, const QRect& rect, long* counts, int n,
                            long* range);
  // ExportText or ExportCSV; any other mode gives an empty string.
  QString Export(int mode) const;

  // ---- Read access (tests and the statistics window)
  int GetCount() const { return m_nCount; }
  const double* GetX() const { return m_nCount ? m_dataX.data() : nullptr; }
  const double* GetY() const { return m_nCount ? m_dataY.data() : nullptr; }
  const double* GetSD() const { return m_dataSD.empty() ? nullptr : m_dataSD.data(); }
  void GetXRange(double* out) const
  {
    out[0] = m_dXMin;
    out[1] = m_dXMax;
  }
  void GetYRange(double* out) const
  {
    out[0] = m_dYMin;
    out[1] = m_dYMax;
  }
  int GetStyle() const { return m_nStyle; }
  const QRect& GetPlotRect() const { return m_rectPlot; }
  const QString& GetXLabel() const { return m_strXLabel; }
  const QString& GetYLabel() const { return m_strYLabel; }
  const QString& GetXUnit() const { return m_strXUnit; }
  const QString& GetYUnit() const { return m_strYUnit; }
  int GetXPrecision() const { return m_nXPrecision; }
  int GetYPrecision() const { return m_nYPrecision; }
  // The pixel of a point under the last paint's plot rectangle.
  QPoint MapToPixel(double x, double y) const;

signals:
  void mousePressed(QMouseEvent* event);

public slots:
  void Update();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  int PixelX(double x) const;
  int PixelY(double y) const;
  void DrawTicks(QPainter* painter);
  void DrawValueBox(QPainter* painter, int selected);

  std::vector<double> m_dataX;
  std::vector<double> m_dataY;
  std::vector<double> m_dataSD; // empty when the series has no deviations
  double m_dXMin = 0;
  double m_dXMax = 1;
  double m_dYMin = 0;
  double m_dYMax = 1;
  int m_nCount = 0;
  QRect m_rectPlot;
  QColor m_colorLine;
  QColor m_colorMarker;
  QColor m_colorBackground;
  int m_nStyle = StyleHistogram;
  QString m_strXLabel, m_strYLabel;
  QString m_strXUnit, m_strYUnit;
  int m_nXPrecision = 2;
  int m_nYPrecision = 0;
  bool m_bAutoPrecision = false;
  QPoint m_ptMouse;
};

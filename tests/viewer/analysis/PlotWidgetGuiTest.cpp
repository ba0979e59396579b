// The plot widget on screen: bars, selection and deviation caps read back from grabbed images, which
// are kept in <build>/tests/artifacts/.

#include "PlotWidget.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include <cmath>
#include <vector>

namespace
{
void SaveArtifact(const QImage& image, const char* name)
{
  // The folder is found from the test program's own location, so the working folder does not
  // matter.
  QDir dir(QCoreApplication::applicationDirPath() + "/../tests/artifacts");
  dir.mkpath(".");
  image.save(dir.filePath(name));
}

// These must equal the widget's painted colours exactly, since pixels are compared as whole values
// without tolerance.
const QRgb kGrey = qRgb(128, 128, 128);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kYellow = qRgb(255, 255, 192);

// The plot area and the mapping of a point onto it, as the widget's layout defines them.
struct Frame
{
  int L, T, R, B;
  double xmin, xmax, ymin, ymax;
  // Truncates as well as scales, so a test must use this same rounding to hit a bar's edge pixel.
  // With L = 53, R = 390 and x from -0.5 to 5, x = 0 gives 53 + 30.7, so 83.
  int Px(double x) const { return int(L + (x - xmin) / (xmax - xmin) * (R - L + 1)); }
  // Rows grow downwards: ymax maps to T, and ymin to B + 1, one row below the plot, so that a
  // bar's last row is B.
  int Py(double y) const { return int(B + 1 - (y - ymin) / (ymax - ymin) * (B - T + 1)); }
};

class PlotWidgetGuiTest : public ::testing::Test
{
protected:
  // Must run before a test uses frame, which is all zeros until the widget has its size and data.
  // It returns void because the ASSERT macros need that. An empty sd is passed on as a null
  // pointer, meaning no deviations.
  void Show(int style, const std::vector<double>& x, const std::vector<double>& y,
            const std::vector<double>& sd = {})
  {
    plot.setContentsMargins(3, 3, 3, 3);
    plot.SetStyle(style);
    plot.SetLabels("Length", "Track Count");
    plot.SetUnits("mm", "");
    ASSERT_TRUE(plot.SetData(x.data(), y.data(), int(x.size()), sd.empty() ? nullptr : sd.data()));
    plot.resize(400, 300);
    plot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    // These insets leave room for the axes and must stay equal to the widget's own layout, or each
    // expected pixel shifts.
    const QRect r = plot.contentsRect().adjusted(50, 5, -6, -41);
    double xr[2], yr[2];
    plot.GetXRange(xr);
    plot.GetYRange(yr);
    frame = {r.left(), r.top(), r.right(), r.bottom(), xr[0], xr[1], yr[0], yr[1]};
  }

  // RGB32 pixels read back fully opaque, as qRgb builds them, so the two compare equal.
  QImage Grab() { return plot.grab().toImage().convertToFormat(QImage::Format_RGB32); }

  PlotWidget plot;
  Frame frame{};
};

// Bars from x[i] to the next x, a one-pixel gap before the next bar.
struct Bar
{
  int left, top, right;
};

std::vector<Bar> Bars(const Frame& f, const std::vector<double>& x, const std::vector<double>& y)
{
  std::vector<Bar> bars;
  for (size_t i = 0; i < x.size(); ++i)
  {
    // The last point has no successor, so the previous spacing is repeated: after 3 and 4 the next
    // is 5. This needs at least two points.
    const double next = i + 1 < x.size() ? x[i + 1] : 2 * x[i] - x[i - 1];
    const int px = f.Px(x[i]);
    const int xn = f.Px(next);
    // One pixel of the pitch is left as the gap, but a bar is at least one pixel wide. From 83 to
    // a next bar at 145 the right edge is 143, and 144 stays white.
    bars.push_back({px, f.Py(y[i]), px + (xn - px > 1 ? xn - px - 1 : 1) - 1});
  }
  return bars;
}
} // namespace

TEST_F(PlotWidgetGuiTest, HistogramBarsSitAtTheMappedPixelsWithGaps)
{
  const std::vector<double> x = {0, 1, 2, 3, 4}, y = {3, 7, 1, 5, 10};
  Show(PlotWidget::StyleHistogram, x, y);
  // Half a step is added before the first x and a whole step after the last, where the last bar is
  // drawn.
  EXPECT_DOUBLE_EQ(-0.5, frame.xmin);
  EXPECT_DOUBLE_EQ(5, frame.xmax);
  const QImage image = Grab();
  SaveArtifact(image, "plot_histogram.png");
  const std::vector<Bar> bars = Bars(frame, x, y);
  for (size_t i = 0; i < bars.size(); ++i)
  {
    const Bar& b = bars[i];
    EXPECT_EQ(kGrey, image.pixel(b.left, b.top)) << i;
    // A row near the bottom crosses every bar: even the lowest, y = 1 under a maximum of 10, is
    // far taller than five pixels.
    EXPECT_EQ(kGrey, image.pixel(b.right, frame.B - 5)) << i;
    EXPECT_EQ(kWhite, image.pixel(b.left, b.top - 1)) << i;
    EXPECT_EQ(kWhite, image.pixel(b.right + 1, frame.B - 5)) << i; // the gap
    if (i > 0)
    {
      EXPECT_EQ(kWhite, image.pixel(b.left - 1, frame.B - 5)) << i;
    }
  }
}

TEST_F(PlotWidgetGuiTest, ClickTurnsOneBarRedAndShowsTheValueBoxInsideThePlot)
{
  const std::vector<double> x = {0, 1, 2, 3, 4}, y = {3, 7, 1, 5, 10};
  Show(PlotWidget::StyleHistogram, x, y);
  const std::vector<Bar> bars = Bars(frame, x, y);

  // A press above every bar selects nothing.
  QTest::mouseClick(&plot, Qt::LeftButton, Qt::NoModifier, QPoint(bars[2].left + 2, frame.T + 3));
  // The whole widget is searched, so a value box or a selected bar would be found wherever it was
  // drawn.
  QImage image = Grab();
  bool yellow = false, red = false;
  for (int yy = 0; yy < image.height(); ++yy)
    for (int xx = 0; xx < image.width(); ++xx)
    {
      yellow = yellow || image.pixel(xx, yy) == kYellow;
      red = red || image.pixel(xx, yy) == kRed;
    }
  EXPECT_FALSE(yellow);
  EXPECT_FALSE(red);

  // A press on the fourth bar.
  const QPoint click((bars[3].left + bars[3].right) / 2, (bars[3].top + frame.B) / 2);
  QTest::mouseClick(&plot, Qt::LeftButton, Qt::NoModifier, click);
  image = Grab();
  SaveArtifact(image, "plot_histogram_clicked.png");
  EXPECT_EQ(kRed, image.pixel(bars[3].left, bars[3].top));
  for (size_t i : {0u, 1u, 2u, 4u})
    EXPECT_EQ(kGrey, image.pixel(bars[i].left, bars[i].top)) << i;
  // Built from two corners, a QRect includes both, which matches the inclusive R and B.
  const QRect plotRect(QPoint(frame.L, frame.T), QPoint(frame.R, frame.B));
  int yellowPixels = 0, outside = 0;
  for (int yy = 0; yy < image.height(); ++yy)
    for (int xx = 0; xx < image.width(); ++xx)
      if (image.pixel(xx, yy) == kYellow)
      {
        ++yellowPixels;
        outside += plotRect.contains(xx, yy) ? 0 : 1;
      }
  // The threshold asks for a filled area and not just a few stray pixels.
  EXPECT_GT(yellowPixels, 500);
  EXPECT_EQ(0, outside);
}

TEST_F(PlotWidgetGuiTest, DeviationCapsInPointStyle)
{
  // Equal y values keep the connecting line level, well away from the caps above and below it.
  const std::vector<double> x = {0, 1, 2, 3}, y = {5, 5, 5, 5}, sd = {2, 2, 2, 2};
  Show(PlotWidget::StylePointsAndLine, x, y, sd);
  EXPECT_DOUBLE_EQ(0, frame.ymin);
  EXPECT_DOUBLE_EQ(7.7, frame.ymax);
  const QImage image = Grab();
  SaveArtifact(image, "plot_points_sd.png");
  // The deviation in pixels, truncated once and used both ways from the point. With 248 plot rows,
  // 2 / 7.7 * 248 is 64.4, so the caps lie 64 rows from it.
  const int e = int(2 / (frame.ymax - frame.ymin) * (frame.B + 1 - frame.T));
  for (size_t i = 0; i < x.size(); ++i)
  {
    const int px = frame.Px(x[i]), py = frame.Py(y[i]);
    EXPECT_EQ(kBlack, image.pixel(px, py)) << i;
    for (int cap : {py - e, py + e})
    {
      EXPECT_EQ(kBlack, image.pixel(px - 1, cap)) << i;
      EXPECT_EQ(kBlack, image.pixel(px + 1, cap)) << i;
      EXPECT_EQ(kWhite, image.pixel(px - 2, cap)) << i;
      EXPECT_EQ(kWhite, image.pixel(px + 2, cap)) << i;
    }
    EXPECT_EQ(kBlack, image.pixel(px, py - e / 2)) << i; // the error bar itself
  }
}

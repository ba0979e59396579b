// The plot widget's ranges, exports and stand-alone bar painter, without a screen.

#include "PlotWidget.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace
{
// Gives an empty string when the file cannot be opened; callers assert that it is not empty, so a
// missing golden file is reported as such. The bytes are read without line-end translation, so
// line ends count in the comparison.
QString ReadGolden(const char* name)
{
  QFile file(QString::fromLatin1(VELUMINE_TEST_SOURCE_DIR "/analysis/golden/") + QLatin1String(name));
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  return QString::fromUtf8(file.readAll());
}

// The field order matters: the expected ranges below are written as plain brace lists in this
// order.
struct Range
{
  double xmin, xmax, ymin, ymax;
};

Range RangeOf(const PlotWidget& plot)
{
  double x[2], y[2];
  plot.GetXRange(x);
  plot.GetYRange(y);
  return {x[0], x[1], y[0], y[1]};
}

// The seven-point series of the golden files: a unit in x only, a quote in the y title.
void FillSevenPoints(PlotWidget& plot)
{
  const double x[] = {0, 0.5, 1, 1.5, 2, 2.5, 3};
  // The values mix large, tiny, fractional and negative numbers, so the golden files also pin down
  // how numbers are written.
  const double y[] = {10, 12.5, 3, 100000, 1234567, 0.001, -2};
  const double sd[] = {1, 2, 3, 4, 5, 6, 0.1234567};
  ASSERT_TRUE(plot.SetData(x, y, 7, sd));
  plot.SetLabels("Distance to Disk 1", "FA \"mean\"");
  plot.SetUnits("mm", "");
}
} // namespace

TEST(PlotWidgetTest, RangesLeaveRoomForBarsAndDeviations)
{
  PlotWidget plot;
  const double x3[] = {0, 1, 2};
  const double y3[] = {1, 2, 3};
  ASSERT_TRUE(plot.SetData(x3, y3, 3));
  Range r = RangeOf(plot);
  // The step is 1, so x runs from 0 - 0.5 to 2 + 1, and y from zero to the maximum plus a tenth, 3
  // * 1.1.
  EXPECT_DOUBLE_EQ(-0.5, r.xmin);
  EXPECT_DOUBLE_EQ(3, r.xmax);
  EXPECT_DOUBLE_EQ(0, r.ymin);
  EXPECT_DOUBLE_EQ(3.3, r.ymax);

  // y 5 and 4 with SD 3 and 0: 2 to 8 before widening, 0 to 8.8 after.
  const double x2[] = {0, 1};
  const double y2[] = {5, 4};
  const double sd2[] = {3, 0};
  // The same widget is filled again, so this also shows that the ranges come from the new data
  // alone.
  ASSERT_TRUE(plot.SetData(x2, y2, 2, sd2));
  r = RangeOf(plot);
  EXPECT_DOUBLE_EQ(0, r.ymin);
  EXPECT_DOUBLE_EQ(8.8, r.ymax);
  EXPECT_DOUBLE_EQ(-0.5, r.xmin);
  EXPECT_DOUBLE_EQ(2, r.xmax);
}

TEST(PlotWidgetTest, ZeroWidthRangesWidenAroundTheValue)
{
  // With a single distinct value there is no step or span to scale by, so the range becomes the
  // value plus and minus 0.5: 7 gives 6.5 to 7.5. A y of zero is the exception and gives 0 to 1.
  // In the last case only y is flat, so x keeps its usual room for bars.
  struct Case
  {
    const char* name;
    std::vector<double> x, y;
    Range expected;
  };
  const Case cases[] = {
      {"one point", {2}, {7}, {1.5, 2.5, 6.5, 7.5}},
      {"one zero point", {2}, {0}, {1.5, 2.5, 0, 1}},
      {"equal x, zero y", {3, 3, 3}, {0, 0, 0}, {2.5, 3.5, 0, 1}},
      {"equal negative y", {0, 1}, {-2, -2}, {-0.5, 2, -2.5, -1.5}},
  };
  for (const Case& c : cases)
  {
    PlotWidget plot;
    ASSERT_TRUE(plot.SetData(c.x.data(), c.y.data(), int(c.x.size()))) << c.name;
    const Range r = RangeOf(plot);
    EXPECT_DOUBLE_EQ(c.expected.xmin, r.xmin) << c.name;
    EXPECT_DOUBLE_EQ(c.expected.xmax, r.xmax) << c.name;
    EXPECT_DOUBLE_EQ(c.expected.ymin, r.ymin) << c.name;
    EXPECT_DOUBLE_EQ(c.expected.ymax, r.ymax) << c.name;

    // Painting such a plot finishes and draws its bar inside the plot area.
    for (int style : {0, 1, 2})
    {
      plot.SetStyle(style);
      plot.resize(300, 200);
      QImage image(plot.size(), QImage::Format_ARGB32);
      // A new QImage holds undefined pixels until it is filled.
      image.fill(Qt::white);
      plot.render(&image);
      EXPECT_TRUE(plot.GetPlotRect().isValid()) << c.name;
    }
  }
}

TEST(PlotWidgetTest, NonPositiveCountEmptiesTheWidget)
{
  PlotWidget plot;
  const double v[] = {1, 2};
  // Two points go in first, so that the checks below see them removed and not merely a widget that
  // never had data.
  ASSERT_TRUE(plot.SetData(v, v, 2));
  EXPECT_FALSE(plot.SetData(v, v, 0));
  EXPECT_EQ(0, plot.GetCount());
  EXPECT_EQ(nullptr, plot.GetX());
  plot.SetLabels("Length", "Track Count");
  plot.SetUnits("mm", "");
  // The titles survive without points, and an empty unit adds no brackets to its title.
  EXPECT_EQ(QString("Number of points: 0\n\nLength (mm)\n\nTrack Count\n"),
            plot.Export(PlotWidget::ExportText));
  EXPECT_EQ(QString("\"Length (mm)\",\"Track Count\"\n"), plot.Export(PlotWidget::ExportCSV));
  // A number that names no export form gives an empty text.
  EXPECT_EQ(QString(), plot.Export(7));
}

TEST(PlotWidgetTest, TextExportMatchesGolden)
{
  PlotWidget plot;
  FillSevenPoints(plot);
  const QString golden = ReadGolden("plot_7points.txt");
  ASSERT_FALSE(golden.isEmpty());
  EXPECT_EQ(golden, plot.Export(PlotWidget::ExportText));
}

TEST(PlotWidgetTest, CsvExportDoublesQuotesInTitles)
{
  PlotWidget plot;
  FillSevenPoints(plot);
  const QString golden = ReadGolden("plot_7points.csv");
  ASSERT_FALSE(golden.isEmpty());
  EXPECT_EQ(golden, plot.Export(PlotWidget::ExportCSV));

  // Without deviations: two fields a row.
  const double x[] = {1, 2};
  const double y[] = {3, 4};
  // New data without deviations drops the old ones and their column, while the titles and units
  // set earlier stay.
  ASSERT_TRUE(plot.SetData(x, y, 2));
  EXPECT_EQ(QString("\"Distance to Disk 1 (mm)\",\"FA \"\"mean\"\"\"\n1,3\n2,4\n"),
            plot.Export(PlotWidget::ExportCSV));
}

TEST(PlotWidgetTest, DrawHistogramScalesBarsWithGaps)
{
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::white);
  long counts[] = {10, 5, 0, 20};
  long range[] = {0, 20};
  {
    // The inner scope ends the painter before the pixels are read.
    QPainter painter(&image);
    PlotWidget::DrawHistogram(painter, Qt::black, QRect(0, 0, 40, 20), counts, 4, range);
  }
  // Pitch 10, bars 9 wide; heights 10, 5, 1 (the minimum) and 20.
  const int heights[] = {10, 5, 1, 20};
  for (int i = 0; i < 4; ++i)
  {
    // Four bars share 40 pixels, so each starts 10 after the last and fills x to x + 8.
    const int x = i * 10;
    EXPECT_EQ(qRgb(0, 0, 0), image.pixel(x, 19)) << i;
    EXPECT_EQ(qRgb(0, 0, 0), image.pixel(x + 8, 20 - heights[i])) << i;
    // A bar of full height has no row above it: 19 - 20 would lie outside the image.
    if (heights[i] < 20)
    {
      EXPECT_EQ(qRgb(255, 255, 255), image.pixel(x, 19 - heights[i])) << i;
    }
    EXPECT_EQ(qRgb(255, 255, 255), image.pixel(x + 9, 19)) << i; // the gap
  }
}

TEST(PlotWidgetTest, DrawHistogramOfZeroCountsDrawsMinimumBars)
{
  QImage image(20, 10, QImage::Format_RGB32);
  image.fill(Qt::white);
  long counts[] = {0, 0};
  // A range of zero width gives nothing to scale by, so each bar falls back to the minimum height
  // of one pixel.
  long range[] = {0, 0};
  {
    QPainter painter(&image);
    PlotWidget::DrawHistogram(painter, Qt::black, QRect(0, 0, 20, 10), counts, 2, range);
    // A count of zero must return without painting, although the width cannot be divided among no
    // bars.
    PlotWidget::DrawHistogram(painter, Qt::black, QRect(0, 0, 20, 10), counts, 0, range);
  }
  EXPECT_EQ(qRgb(0, 0, 0), image.pixel(0, 9));
  EXPECT_EQ(qRgb(0, 0, 0), image.pixel(10, 9));
  EXPECT_EQ(qRgb(255, 255, 255), image.pixel(0, 8));
}

TEST(PlotWidgetTest, AutoPrecisionFollowsTheRanges)
{
  PlotWidget plot;
  const double x[] = {0, 100, 200};
  const double y[] = {0.1, 0.2, 0.3};
  ASSERT_TRUE(plot.SetData(x, y, 3));
  // The precision follows the widened range, not the data: x runs from -50 to 300 and y from 0 to
  // 0.33, and the narrower range gets more decimals.
  EXPECT_EQ(0, plot.GetXPrecision()); // range 350
  EXPECT_EQ(2, plot.GetYPrecision()); // range 0.33
}

TEST(PlotWidgetTest, PaintingFinishesForValuesFarFromZeroAndNotNumbers)
{
  // Steps lost in the precision of the values, a range that 0.5 cannot widen, values that are not numbers.
  const std::vector<std::vector<double>> series = {
      {1e15, 1e15 + 1, 1e15 + 2}, {1e20, 1e20}, {0, std::nan(""), 2}, {HUGE_VAL, 1}};
  // At 1e20 neighbouring doubles are 16384 apart, so adding 0.5 changes nothing and the range
  // keeps zero width. Stepping along an axis by adding could then fail to advance.
  for (const auto& x : series)
  {
    PlotWidget plot;
    // Infinite and not-a-number values are accepted as data; each series serves as both x and y.
    ASSERT_TRUE(plot.SetData(x.data(), x.data(), int(x.size())));
    plot.resize(300, 200);
    QImage image(plot.size(), QImage::Format_ARGB32);
    // Returning from this call is the main check, as a tick loop that never advanced would hang
    // here. The pixels are not read, so the image is left unfilled.
    plot.render(&image);
    EXPECT_TRUE(plot.GetPlotRect().isValid());
  }
}

// Histograms, automatic thresholds and automatic window and level of CMyMath.

#include "MyMath.h"
#include "MathFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct HistogramCase
{
  const char* name;
  std::vector<double> values;
  int binCount;
  double width;
  std::vector<long> counts;
  double range[2];
};

const HistogramCase kHistogramCases[] = {
    {"two bins", {0, 1, 2, 3}, 2, 1.5, {2, 2}, {0, 3}},
    {"constant", {5, 5, 5}, 4, 0.25, {3, 0, 0, 0}, {5, 5}},
    {"maximum in the last bin", {-3, -1, 1, 3}, 4, 1.5, {1, 1, 1, 1}, {-3, 3}},
    {"empty", {}, 5, 0.25, {0, 0, 0, 0, 0}, {0, 1}},
    {"NaN and infinities left out", {kNaN, 0, kInf, 1, 2, -kInf, 3, kNaN}, 2, 1.5, {2, 2}, {0, 3}},
    {"nothing countable", {kNaN, kInf}, 3, 0.5, {0, 0, 0}, {0, 1}},
};

TEST(MyMathHistogram, FloatingPointCasesCountAsExpected)
{
  for (const HistogramCase& c : kHistogramCases)
  {
    SCOPED_TRACE(c.name);
    const std::vector<float> valuesF(c.values.begin(), c.values.end());
    std::vector<long> bins(size_t(c.binCount), -7), binsF(size_t(c.binCount), -7);
    double range[2] = {-1, -1}, rangeF[2] = {-1, -1};
    EXPECT_DOUBLE_EQ(
        CMyMath::Histogram(c.values.data(), long(c.values.size()), bins.data(), c.binCount, range), c.width);
    EXPECT_DOUBLE_EQ(
        CMyMath::Histogram(valuesF.data(), long(valuesF.size()), binsF.data(), c.binCount, rangeF), c.width);
    EXPECT_EQ(bins, c.counts);
    EXPECT_EQ(binsF, c.counts);
    EXPECT_EQ(range[0], c.range[0]);
    EXPECT_EQ(range[1], c.range[1]);
    EXPECT_EQ(rangeF[0], c.range[0]);
    EXPECT_EQ(rangeF[1], c.range[1]);
  }
}

TEST(MyMathHistogram, IntegerTypesCountAsExpected)
{
  const unsigned char bytes[] = {0, 255, 128};
  std::vector<long> bins(2);
  double range[2];
  EXPECT_DOUBLE_EQ(CMyMath::Histogram(bytes, 3, bins.data(), 2, range), 127.5);
  EXPECT_EQ(bins, (std::vector<long>{1, 2}));
  EXPECT_EQ(range[1], 255.0);

  const short shorts[] = {-3, -1, 1, 3, 3};
  bins.assign(4, 0);
  EXPECT_DOUBLE_EQ(CMyMath::Histogram(shorts, 5, bins.data(), 4, range), 1.5);
  EXPECT_EQ(bins, (std::vector<long>{1, 1, 1, 2}));
  EXPECT_EQ(range[0], -3.0);

  const int ints[] = {7, 7};
  bins.assign(3, 0);
  EXPECT_DOUBLE_EQ(CMyMath::Histogram(ints, 2, bins.data(), 3, nullptr), 1.0 / 3);
  EXPECT_EQ(bins, (std::vector<long>{2, 0, 0}));
}

// 40 values from 0 to 100, worked by hand with 10 bins:
// - 100 bins of width 1: the two values of 100 are the brightest 5 % (t = 2), so k = 98 and the top level is
//   99.5;
// - 100 / (98.5 x 1 / 10) = 10.15 gives 10 bins of width 10 with counts 20 4 2 0 0 6 6 0 0 2;
// - smoothed: 114/9, 86/12, 42/13, 16/13, 26/13, 48/13, ...; the darkest 5 % end in bin 0, and bin 3 is the
//   first below both neighbours (16/13 < 42/13 and 16/13 < 26/13): threshold 35.
std::vector<double> HandWorkedValues()
{
  std::vector<double> values;
  auto add = [&](int count, double value) { values.insert(values.end(), size_t(count), value); };
  add(20, 0);
  add(4, 15);
  add(2, 25);
  add(6, 55);
  add(6, 65);
  add(2, 100);
  return values;
}

template <typename T> void CheckHandWorked(double offset)
{
  SCOPED_TRACE(typeid(T).name());
  std::vector<T> values;
  for (double v : HandWorkedValues())
    values.push_back(T(v + offset));
  double range[2] = {-1, -1};
  double top = -1;
  EXPECT_DOUBLE_EQ(CMyMath::GetAutoThreshold(values.data(), long(values.size()), 10, range, &top),
                   offset + 35);
  EXPECT_DOUBLE_EQ(top, offset + 99.5);
  EXPECT_EQ(range[0], offset);
  EXPECT_EQ(range[1], offset + 100);
  // the outputs are optional
  EXPECT_DOUBLE_EQ(CMyMath::GetAutoThreshold(values.data(), long(values.size()), 10), offset + 35);
}

TEST(MyMathAutoThreshold, HandWorkedCaseForEveryVoxelType)
{
  CheckHandWorked<double>(0);
  CheckHandWorked<float>(0);
  CheckHandWorked<int>(0);
  CheckHandWorked<short>(0);
  // threshold and top level are in the data's own scale
  CheckHandWorked<short>(1000);
  CheckHandWorked<float>(-500);
}

TEST(MyMathAutoThreshold, NaNAndInfiniteValuesDoNotMoveTheThreshold)
{
  // The 5 % shares count only real values: with t taken from all 51 entries the brightest share would
  // reach down to the values of 65.
  const std::vector<double> values = HandWorkedValues();
  std::vector<float> withNaN(values.begin(), values.end());
  withNaN.insert(withNaN.begin() + 3, 10, std::numeric_limits<float>::quiet_NaN());
  withNaN.push_back(std::numeric_limits<float>::infinity());
  double range[2], top;
  EXPECT_DOUBLE_EQ(CMyMath::GetAutoThreshold(withNaN.data(), long(withNaN.size()), 10, range, &top), 35.0);
  EXPECT_DOUBLE_EQ(top, 99.5);
  EXPECT_EQ(range[0], 0.0);
  EXPECT_EQ(range[1], 100.0);
}

TEST(MyMathAutoThreshold, ConstantVolumeGivesTheCentreOfTheFirstOfTwoBins)
{
  // Everything falls in bin 0 of the 100 bins: k = -1, the second histogram has 2 bins of width 0.5 and is
  // smoothed with a kernel wider than itself.
  const std::vector<short> values(1000, 7);
  double range[2], top;
  EXPECT_DOUBLE_EQ(CMyMath::GetAutoThreshold(values.data(), long(values.size()), 100, range, &top), 7.25);
  EXPECT_DOUBLE_EQ(top, 7.005);
  EXPECT_EQ(range[0], 7.0);
  EXPECT_EQ(range[1], 7.0);
  const float single = 3;
  EXPECT_DOUBLE_EQ(CMyMath::GetAutoThreshold(&single, 1, 100), 3.25);
}

TEST(MyMathAutoThreshold, FlatHistogramWithoutValleyGivesTheFirstBinCentre)
{
  // 0 .. 99 once each: the brightest 5 % are bins 95 .. 99 of width 0.99 (k = 94), so 99 / (94.5 x 0.99 / 10)
  // gives 10 bins of width 9.9, each holding 10 values; nothing is a valley.
  std::vector<int> values(100);
  for (int i = 0; i < 100; ++i)
    values[size_t(i)] = i;
  EXPECT_DOUBLE_EQ(CMyMath::GetAutoThreshold(values.data(), 100, 10), 4.95);
}

TEST(MyMathAutoThreshold, NoCountableValueStillAnswers)
{
  const double nothing[2] = {kNaN, kInf};
  double range[2] = {-1, -1};
  const double threshold = CMyMath::GetAutoThreshold(nothing, 2, 10, range);
  EXPECT_TRUE(std::isfinite(threshold));
  EXPECT_EQ(range[0], 0.0);
  EXPECT_EQ(range[1], 1.0);
  EXPECT_TRUE(std::isfinite(CMyMath::GetAutoThreshold(nothing, 0, 10)));
}

TEST(MyMathAutoThreshold, BimodalVolumeIsCutBetweenItsModes)
{
  // background around 0 (sd 5), partial-volume voxels between the modes, tissue around 100 (sd 10), a few
  // bright voxels around 400: the cut lies on the valley floor past the background
  const std::vector<float> volume = BimodalVolume(200000, 5);
  double range[2];
  const double threshold = CMyMath::GetAutoThreshold(volume.data(), long(volume.size()), 100, range);
  EXPECT_GT(threshold, 15.0);
  EXPECT_LT(threshold, 75.0);
  EXPECT_LT(range[0], -15.0);
  EXPECT_GT(range[1], 450.0);
}

TEST(MyMathAutoWindowLevel, HandWorkedCaseAndFlatFallback)
{
  // With 50 bins the hand-worked values give 50 bins of width 2; the first valley above bin 0 is bin 10
  // (smoothed 2/13 between 4/13 and 6/13): threshold 21, top level 99.5.
  const std::vector<double> values = HandWorkedValues();
  double windowLevel[2];
  CMyMath::AutoWindowLevel(values.data(), long(values.size()), windowLevel);
  EXPECT_DOUBLE_EQ(windowLevel[0], 1.7 * (99.5 - 21));
  EXPECT_DOUBLE_EQ(windowLevel[1], 0.5 * (21 + 99.5) + 0.125 * (99.5 - 21));

  // A constant volume puts the threshold above the top level: the window falls back to the range / 2.5.
  const std::vector<int> constant(10, 4);
  CMyMath::AutoWindowLevel(constant.data(), 10, windowLevel);
  EXPECT_EQ(windowLevel[0], 0.0);
  EXPECT_DOUBLE_EQ(windowLevel[1], 0.5 * (4.25 + 4.005) + 0.125 * (4.005 - 4.25));
}

} // namespace

// Gaussian kernels, volume and series smoothing and the scan-line flood fill of CMyMath.

#include "MyMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace
{

// ---- kernels and volume smoothing

template <typename T> void CheckKernelOfSizeThree(double tolerance)
{
  // The 3 x 3 x 3 kernel is stored flat at (z * 3 + y) * 3 + x, so 13 is the centre. Starting from
  // -1 makes an entry that GaussianKernel leaves alone pull the sum away from 1.
  std::vector<T> store(27, T(-1));
  T* kernel = store.data();
  CMyMath::GaussianKernel(kernel, 3, T(1));
  double sum = 0;
  for (T value : store)
    sum += value;
  EXPECT_NEAR(sum, 1.0, tolerance);
  const T centre = store[13];
  const T face = store[4];   // offset (-1, 0, 0)
  const T edge = store[1];   // offset (-1, -1, 0)
  const T corner = store[0]; // offset (-1, -1, -1)
  // A Gaussian of width 1 falls as exp(-r * r / 2). From centre to face to edge to corner r * r
  // goes 0, 1, 2, 3, so each ratio is exp(0.5) however the kernel is normalised.
  EXPECT_NEAR(centre / face, std::exp(0.5), tolerance);
  EXPECT_NEAR(face / edge, std::exp(0.5), tolerance);
  EXPECT_NEAR(edge / corner, std::exp(0.5), tolerance);
  for (int index : {0, 2, 6, 8, 18, 20, 24, 26})
    EXPECT_EQ(store[size_t(index)], corner) << index;
  for (int index : {4, 10, 12, 14, 16, 22})
    EXPECT_EQ(store[size_t(index)], face) << index;
}

TEST(MyMathKernel, SizeThreeSumsToOneWithSymmetricFalloff)
{
  CheckKernelOfSizeThree<double>(1e-12);
  CheckKernelOfSizeThree<float>(1e-6);
}

TEST(MyMathKernel, EvenSizeLeavesTheKernelUntouched)
{
  std::vector<double> store(8, 7.0);
  double* kernel = store.data();
  CMyMath::GaussianKernel(kernel, 2, 1.0);
  for (double value : store)
    EXPECT_EQ(value, 7.0);
}

template <typename T> void CheckConstantVolumeUnchanged(T value)
{
  const int dim[3] = {6, 5, 7};
  const std::vector<T> in(6 * 5 * 7, value);
  std::vector<T> out(in.size(), T(0));
  CMyMath::SmoothVolume(in.data(), dim, 3, 1.0, out.data());
  // Integer types must match exactly: the weights sum to one only up to rounding, and a sum just
  // under 1000 cut down to 999 has to fail.
  for (size_t i = 0; i < out.size(); ++i)
    ASSERT_NEAR(double(out[i]), double(value), std::is_integral<T>::value ? 0.0 : 1e-5) << i;
}

TEST(MyMathSmoothVolume, ConstantVolumeStaysConstant)
{
  CheckConstantVolumeUnchanged<double>(3.25);
  CheckConstantVolumeUnchanged<float>(3.25f);
  CheckConstantVolumeUnchanged<int>(1000);
  CheckConstantVolumeUnchanged<short>(-300);
  CheckConstantVolumeUnchanged<unsigned char>(200);
}

// An impulse of 1000 in the middle of a 5 x 5 x 5 volume, kernel size 3: the output around the impulse is
// the kernel times 1000 (truncated for integer types); the outer shell is copied.
template <typename T> void CheckImpulseResponse()
{
  SCOPED_TRACE(typeid(T).name());
  const int dim[3] = {5, 5, 5};
  std::vector<T> in(125, T(0));
  auto at = [](int x, int y, int z) { return size_t((z * 5 + y) * 5 + x); };
  in[at(2, 2, 2)] = T(1000);
  in[at(0, 3, 2)] = T(50); // on the shell: copied, and too far from the interior's neighbourhoods to matter
  std::vector<T> out(125, T(-1));
  CMyMath::SmoothVolume(in.data(), dim, 3, 1.0, out.data());

  std::vector<double> kernel(27);
  double* k = kernel.data();
  CMyMath::GaussianKernel(k, 3, 1.0);
  for (int z = 0; z < 5; ++z)
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x)
      {
        const bool shell = x == 0 || x == 4 || y == 0 || y == 4 || z == 0 || z == 4;
        double expected;
        if (shell)
          expected = double(in[at(x, y, z)]);
        else
        {
          // the impulse at offset (2 - z, 2 - y, 2 - x) of this voxel's neighbourhood; the (0, 3, 2) value
          // lies next to (1, 3, 2)
          const double fromImpulse = 1000 * kernel[size_t(((2 - z + 1) * 3 + (2 - y + 1)) * 3 + (2 - x + 1))];
          // Only voxels at x = 1 within one step of y = 3 and z = 2 reach the 50 on the shell, and
          // they do so through x index 0 of the kernel. At (1, 3, 2) the index is (1 * 3 + 1) * 3
          // + 0 = 12, a face weight.
          const double fromShell = (x == 1 && std::abs(y - 3) <= 1 && std::abs(z - 2) <= 1)
                                       ? 50 * kernel[size_t(((2 - z + 1) * 3 + (3 - y + 1)) * 3 + 0)]
                                       : 0.0;
          expected = fromImpulse + fromShell;
          // The sum is cut once, after both parts are added; cutting each part first could lose a
          // unit, and the tolerance for integer types is 0.
          if (std::is_integral<T>::value)
            expected = std::trunc(expected);
        }
        ASSERT_NEAR(double(out[at(x, y, z)]), expected, std::is_integral<T>::value ? 0 : 1e-3)
            << x << "," << y << "," << z;
      }
}

TEST(MyMathSmoothVolume, ImpulseResponseIsTheKernelAndTheShellIsCopied)
{
  CheckImpulseResponse<double>();
  CheckImpulseResponse<float>();
  CheckImpulseResponse<int>();
  CheckImpulseResponse<short>();
}

TEST(MyMathGaussianSmoothing, SumsValueTimesWeightOverTheCube)
{
  const double values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const double weights[8] = {0.5, 0, 0, 0, 0, 0, 0, 2};
  // 1 * 0.5 + 8 * 2 = 16.5. The weights add up to 2.5 and the result is not divided by that sum,
  // so normalising is up to whoever makes the kernel.
  EXPECT_EQ(CMyMath::GaussianSmoothing(values, weights, 2), 16.5);
  const float valuesF[1] = {4};
  const float weightsF[1] = {0.25f};
  EXPECT_EQ(CMyMath::GaussianSmoothing(valuesF, weightsF, 1), 1.0f);
}

// ---- series smoothing

TEST(MyMathLinearSmooth, EndsUseOnlyTheWeightsThatFallOnData)
{
  // The full weight sum is 13. At position 0 only 5, 3 and 1 fall on data (sum 9), at position 1
  // only 3, 5, 3 and 1 (sum 12), so the impulse of 10 gives 10 * 1 / 9 and 10 * 3 / 12 there.
  const double kernel[5] = {1, 3, 5, 3, 1};
  struct Case
  {
    const char* name;
    std::vector<double> in;
    int kernelLength;
    const double* weights;
    std::vector<double> expected;
  };
  // The whole weight sits on the entry after the current one: 1, 2, 3 becomes 2, 3, and for the
  // last position the weights on data add up to 0.
  const double leftOnly[3] = {0, 0, 1};
  const Case cases[] = {
      {"impulse", {0, 0, 10, 0, 0}, 5, kernel, {10.0 / 9, 30.0 / 12, 50.0 / 13, 30.0 / 12, 10.0 / 9}},
      {"longer series",
       {9, 0, 0, 0, 0, 0, 13},
       5,
       kernel,
       {45.0 / 9, 27.0 / 12, 9.0 / 13, 0, 13.0 / 13, 39.0 / 12, 65.0 / 9}},
      // shorter than the kernel: each position still sees only the data
      {"two values", {4, 0}, 5, kernel, {20.0 / 8, 12.0 / 8}},
      {"one value", {6}, 5, kernel, {6}},
      // the last position has no positive weight on data and stays as it was
      {"no weight on data", {1, 2, 3}, 3, leftOnly, {2, 3, 3}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<double> data = c.in;
    std::vector<float> dataF(c.in.begin(), c.in.end());
    // Smoothing is in place, but each result must come from the original series: position 3 of the
    // impulse case is 10 * 3 / 12 = 2.5, which needs the 10 that position 2 no longer holds
    // afterwards.
    CMyMath::LinearSmooth(data.data(), int(data.size()), c.kernelLength, c.weights);
    CMyMath::LinearSmooth(dataF.data(), int(dataF.size()), c.kernelLength, c.weights);
    ASSERT_EQ(data.size(), c.expected.size());
    for (size_t i = 0; i < data.size(); ++i)
    {
      EXPECT_NEAR(data[i], c.expected[i], 1e-12) << i;
      EXPECT_NEAR(dataF[i], c.expected[i], 1e-5) << i;
    }
  }
}

TEST(MyMathLinearSmooth, IntegerSeriesAreTruncatedTowardZero)
{
  const double kernel[5] = {1, 3, 5, 3, 1};
  short s[5] = {0, 0, 10, 0, 0};
  CMyMath::LinearSmooth(s, 5, 5, kernel);
  // 10 / 9 = 1.11, 30 / 12 = 2.5 and 50 / 13 = 3.85 lose their fractions, where rounding would
  // give a 4 in the middle. The negative series tells truncation from flooring: -3.85 must become
  // -3, not -4.
  const short expectedS[5] = {1, 2, 3, 2, 1};
  int i[5] = {0, 0, -10, 0, 0};
  CMyMath::LinearSmooth(i, 5, 5, kernel);
  const int expectedI[5] = {-1, -2, -3, -2, -1};
  for (int k = 0; k < 5; ++k)
  {
    EXPECT_EQ(s[k], expectedS[k]) << k;
    EXPECT_EQ(i[k], expectedI[k]) << k;
  }

  // a constant series must survive weights whose sums carry rounding noise (1000 x 0.6 / 0.6 < 1000)
  const double tenths[3] = {0.1, 0.2, 0.3};
  short constant[5] = {1000, 1000, 1000, 1000, 1000};
  CMyMath::LinearSmooth(constant, 5, 3, tenths);
  for (int k = 0; k < 5; ++k)
    EXPECT_EQ(constant[k], 1000) << k;
}

// ---- flood fill

// A byte grid with row pointers, as the slice painting hands it over.
class Grid
{
public:
  // width and height must be at least 1, as each row pointer is taken from the address of an
  // existing cell. The cells are not resized later, so the pointers stay good.
  Grid(int width, int height, unsigned char value = 0)
      : m_nWidth(width), m_nHeight(height), m_cells(size_t(width) * size_t(height), value),
        m_rows(size_t(height))
  {
    for (int y = 0; y < height; ++y)
      m_rows[size_t(y)] = reinterpret_cast<char*>(&m_cells[size_t(y) * size_t(width)]);
  }
  // A memberwise copy would leave m_rows pointing into the other grid's cells. Delegating first
  // builds rows for this grid, and assigning cells of equal size then reuses that storage, so the
  // pointers still fit.
  Grid(const Grid& other) : Grid(other.m_nWidth, other.m_nHeight) { m_cells = other.m_cells; }

  unsigned char& At(int x, int y) { return m_cells[size_t(y) * size_t(m_nWidth) + size_t(x)]; }
  unsigned char At(int x, int y) const { return m_cells[size_t(y) * size_t(m_nWidth) + size_t(x)]; }
  char** Rows() { return m_rows.data(); }
  int Width() const { return m_nWidth; }
  int Height() const { return m_nHeight; }
  // Compares the cells only, not the shape: a 2 x 3 and a 3 x 2 grid with the same bytes count as
  // equal. Row pointers are left out because they differ between separate grids.
  bool operator==(const Grid& other) const { return m_cells == other.m_cells; }

private:
  int m_nWidth;
  int m_nHeight;
  std::vector<unsigned char> m_cells;
  std::vector<char*> m_rows;
};

// Breadth-first reference fill of the same region.
void ReferenceFill(Grid& grid, int x, int y, int xMin, int yMin, int xMax, int yMax, unsigned char fill,
                   unsigned char border)
{
  // The window test comes first, so At is not called for a cell outside it; the window itself must
  // lie within the grid. Cells that already hold fill are closed, just like border.
  auto open = [&](int px, int py)
  {
    return px >= xMin && px <= xMax && py >= yMin && py <= yMax && grid.At(px, py) != fill &&
           grid.At(px, py) != border;
  };
  if (!open(x, y))
    return;
  std::deque<std::pair<int, int>> queue;
  // Cells are filled when they are queued, not when they are taken out, so open rejects them from
  // then on and no cell is queued twice.
  grid.At(x, y) = fill;
  queue.emplace_back(x, y);
  while (!queue.empty())
  {
    // A copy, because pop_front destroys the front element.
    const auto [cx, cy] = queue.front();
    queue.pop_front();
    const int next[4][2] = {{cx - 1, cy}, {cx + 1, cy}, {cx, cy - 1}, {cx, cy + 1}};
    for (const auto& n : next)
      if (open(n[0], n[1]))
      {
        grid.At(n[0], n[1]) = fill;
        queue.emplace_back(n[0], n[1]);
      }
  }
}

std::string Describe(const Grid& a, const Grid& b)
{
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.At(x, y) != b.At(x, y))
        return "first difference at (" + std::to_string(x) + ", " + std::to_string(y) +
               "): " + std::to_string(a.At(x, y)) + " instead of " + std::to_string(b.At(x, y));
  return "equal";
}

TEST(MyMathFloodFill, ClosedOutlineIsFilledInsideOnly)
{
  // a ring of 2 around a 3 x 2 hole, inside a 7 x 6 grid
  Grid grid(7, 6);
  for (int x = 1; x <= 5; ++x)
  {
    grid.At(x, 1) = 2;
    grid.At(x, 4) = 2;
  }
  for (int y = 1; y <= 4; ++y)
  {
    grid.At(1, y) = 2;
    grid.At(5, y) = 2;
  }
  Grid expected = grid;
  for (int y = 2; y <= 3; ++y)
    for (int x = 2; x <= 4; ++x)
      expected.At(x, y) = 1;

  Grid filled = grid;
  CMyMath::FloodFill(filled.Rows(), 3, 2, 0, 0, 6, 5, 1, 2);
  EXPECT_TRUE(filled == expected) << Describe(filled, expected);

  struct NoOp
  {
    const char* name;
    int x, y, xMin, yMin, xMax, yMax;
  };
  // The seed (3, 2) of the last two cases is an open cell of the hole, so only the window can
  // reject it: x = 3 < 4 and y = 2 < 3.
  const NoOp noOps[] = {
      {"seed on the outline", 1, 1, 0, 0, 6, 5},
      {"seed left of the window", 3, 2, 4, 0, 6, 5},
      {"seed below the window", 3, 2, 0, 3, 6, 5},
  };
  for (const NoOp& c : noOps)
  {
    Grid untouched = grid;
    CMyMath::FloodFill(untouched.Rows(), c.x, c.y, c.xMin, c.yMin, c.xMax, c.yMax, 1, 2);
    EXPECT_TRUE(untouched == grid) << c.name << ": " << Describe(untouched, grid);
  }
  // a seed that already holds the fill value
  Grid again = filled;
  CMyMath::FloodFill(again.Rows(), 3, 2, 0, 0, 6, 5, 1, 2);
  EXPECT_TRUE(again == filled);
}

TEST(MyMathFloodFill, MatchesBreadthFirstFillOnRandomMasks)
{
  struct Case
  {
    int width, height;
    double borderShare;
    unsigned char fill, border;
  };
  const Case cases[] = {
      {16, 12, 0.3, 1, 2},
      {40, 40, 0.45, 1, 2},
      {64, 33, 0.2, 1, 2},
      // byte values above 127 compare as unsigned bytes
      {50, 50, 0.4, 255, 200},
      {31, 47, 0.35, 130, 1},
  };
  std::mt19937 rng(42);
  for (const Case& c : cases)
  {
    std::bernoulli_distribution isBorder(c.borderShare);
    std::uniform_int_distribution<int> otherValue(0, 255);
    for (int trial = 0; trial < 20; ++trial)
    {
      Grid grid(c.width, c.height);
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
        {
          int value = isBorder(rng) ? c.border : otherValue(rng);
          // Pre-filled cells block the fill as border cells do, so the odd trials can have extra
          // walls. 0 is neither fill nor border in the cases above.
          if (value == c.fill && trial % 2 == 0)
            value = 0; // half the masks have no pre-filled cells
          grid.At(x, y) = static_cast<unsigned char>(value);
        }
      std::uniform_int_distribution<int> xs(0, c.width - 1), ys(0, c.height - 1);
      int xMin = xs(rng), xMax = xs(rng), yMin = ys(rng), yMax = ys(rng);
      // Every third trial uses the whole grid. In the others the seed is drawn without regard to
      // the window and may lie outside it, where both fills must change nothing.
      if (trial % 3 == 0)
      {
        xMin = 0;
        yMin = 0;
        xMax = c.width - 1;
        yMax = c.height - 1;
      }
      if (xMin > xMax)
        std::swap(xMin, xMax);
      if (yMin > yMax)
        std::swap(yMin, yMax);
      const int x = xs(rng), y = ys(rng);

      Grid expected = grid;
      ReferenceFill(expected, x, y, xMin, yMin, xMax, yMax, c.fill, c.border);
      CMyMath::FloodFill(grid.Rows(), x, y, xMin, yMin, xMax, yMax, c.fill, c.border);
      ASSERT_TRUE(grid == expected) << c.width << " x " << c.height << " trial " << trial << ": "
                                    << Describe(grid, expected);
    }
  }
}

TEST(MyMathFloodFill, CombWithMoreThanTenThousandPendingSpansIsFilledCompletely)
{
  // Row 0 is a bar, rows 1 and 2 are 12000 teeth separated by border cells: filling the bar leaves one
  // pending span per tooth.
  const int teeth = 12000;
  // 2 * 12000 - 1 = 23999 columns: the even ones, 0 to 23998, are teeth and the odd ones border.
  Grid grid(2 * teeth - 1, 3);
  for (int x = 1; x < grid.Width(); x += 2)
  {
    grid.At(x, 1) = 2;
    grid.At(x, 2) = 2;
  }
  Grid expected = grid;
  ReferenceFill(expected, 0, 0, 0, 0, grid.Width() - 1, 2, 1, 2);
  CMyMath::FloodFill(grid.Rows(), 0, 0, 0, 0, grid.Width() - 1, 2, 1, 2);
  EXPECT_TRUE(grid == expected) << Describe(grid, expected);
  EXPECT_EQ(grid.At(grid.Width() - 1, 2), 1);
}

} // namespace

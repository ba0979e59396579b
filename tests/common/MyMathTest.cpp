// Matrices, linear systems, SVD, pseudo-inverse and eigen-systems of CMyMath.

#include "MyMath.h"
#include "MathFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// InvertMatrix prints this to stdout when it meets a singular matrix. The tests compare the whole
// captured output, so no line break or other text may follow it.
const char* const kFactorFailure = "Unable to factor linear system";

// ---- allocation

TEST(MyMathMatrix, AllocatorsGiveIndependentWritableRowsAndFreeAcceptsNull)
{
  double** d = CMyMath::Matrix_d(3, 4);
  float** f = CMyMath::Matrix_f(5, 2);
  short** s = CMyMath::Matrix_s(2, 7);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(s, nullptr);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c)
      d[r][c] = r * 10 + c;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 2; ++c)
      f[r][c] = float(r - c);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 7; ++c)
      s[r][c] = short(-r * c);
  EXPECT_EQ(d[2][3], 23.0);
  EXPECT_EQ(f[4][1], 3.0f);
  EXPECT_EQ(s[1][6], -6);
  // The second argument is the number of rows, which was the first argument of the allocator.
  CMyMath::FreeMatrix(d, 3);
  CMyMath::FreeMatrix(f, 5);
  CMyMath::FreeMatrix(s, 2);
  CMyMath::FreeMatrix(static_cast<double**>(nullptr), 3);
  CMyMath::FreeMatrix(static_cast<float**>(nullptr), 3);
  CMyMath::FreeMatrix(static_cast<short**>(nullptr), 3);
  EXPECT_EQ(CMyMath::Matrix_d(-1, 3), nullptr);
}

// ---- inversion

TEST(MyMathInvert, RandomMatricesTimesTheirInverseGiveIdentityAndInputSurvives)
{
  for (int n = 2; n <= 12; ++n) // beyond 10 the work arrays come from the heap
  {
    for (unsigned seed = 1; seed <= 3; ++seed)
    {
      SCOPED_TRACE("n = " + std::to_string(n) + ", seed " + std::to_string(seed));
      const RowMatrix<double> a = RandomMatrix(n, n, 100 * n + seed);
      const RowMatrix<double> original = a;
      RowMatrix<double> inverse(n, n);
      ASSERT_TRUE(CMyMath::InvertMatrix(inverse.Rows(), a.Rows(), n));
      // Exactly 0: InvertMatrix must leave its input as it was, without even a rounding
      // difference.
      EXPECT_EQ(MaxAbsDifference(a, original), 0.0);
      EXPECT_LT(MaxAbsDifference(Multiply(a, inverse), IdentityMatrix<double>(n)), 1e-9);
      EXPECT_LT(MaxAbsDifference(Multiply(inverse, a), IdentityMatrix<double>(n)), 1e-9);
    }
  }
}

TEST(MyMathInvert, SingularMatricesReturnFalseWithTheFactorMessage)
{
  struct Case
  {
    const char* name;
    int n;
    int zeroRow;  // -1: none
    int copyFrom; // row copied over row copyTo, -1: none
    int copyTo;
  };
  const Case cases[] = {
      {"zero row 2x2", 2, 1, -1, -1},
      {"equal rows 3x3", 3, -1, 0, 2},
      {"zero row 10x10", 10, 7, -1, -1},
      {"equal rows 12x12", 12, -1, 3, 11},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Starting from a random matrix makes the zeroed or copied row the intended reason for the
    // failure.
    RowMatrix<double> a = RandomMatrix(c.n, c.n, 7);
    if (c.zeroRow >= 0)
      for (int j = 0; j < c.n; ++j)
        a(c.zeroRow, j) = 0;
    if (c.copyFrom >= 0)
      for (int j = 0; j < c.n; ++j)
        a(c.copyTo, j) = a(c.copyFrom, j);
    RowMatrix<double> inverse(c.n, c.n);
    // The result is stored so that the capture ends before any check runs; a check that left the
    // function in between would leave stdout redirected.
    testing::internal::CaptureStdout();
    const bool ok = CMyMath::InvertMatrix(inverse.Rows(), a.Rows(), c.n);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, kFactorFailure);
  }
}

TEST(MyMathInvert, FixedSizeFormsInvertKnownMatrices)
{
  const double in3[3][3] = {{2, 0, 0}, {0, 4, 0}, {1, 0, 1}};
  // The -0.5 at [2][0] undoes the 1 at [2][0] of the input after x has been halved. It stands off
  // the diagonal, so a transposed result would fail.
  const double expected3[3][3] = {{0.5, 0, 0}, {0, 0.25, 0}, {-0.5, 0, 1}};
  double out3[3][3];
  ASSERT_TRUE(CMyMath::InvertMatrix(out3, in3));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(out3[i][j], expected3[i][j], 1e-15) << i << "," << j;

  // rotation about z by 90 degrees, scaling by 2 and a translation
  const double in4[4][4] = {{0, -2, 0, 5}, {2, 0, 0, -1}, {0, 0, 2, 3}, {0, 0, 0, 1}};
  // The 3 x 3 part is the transpose of the input's, divided by 4 (the scale 2 squared). The last
  // column is minus that part times (5, -1, 3): -(0.5 * -1) = 0.5, -(-0.5 * 5) = 2.5, -(0.5 * 3) =
  // -1.5.
  const double expected4[4][4] = {{0, 0.5, 0, 0.5}, {-0.5, 0, 0, 2.5}, {0, 0, 0.5, -1.5}, {0, 0, 0, 1}};
  double out4[4][4];
  ASSERT_TRUE(CMyMath::InvertMatrix4x4(out4, in4));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(out4[i][j], expected4[i][j], 1e-15) << i << "," << j;

  const double singular4[4][4] = {{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 1}, {1, 0, 0, 0}};
  testing::internal::CaptureStdout();
  EXPECT_FALSE(CMyMath::InvertMatrix4x4(out4, singular4));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kFactorFailure);
}

TEST(MyMathInvert, TwoByTwoDiagonalInverse)
{
  const RowMatrix<double> a = []
  {
    RowMatrix<double> m(2, 2);
    m(0, 0) = 2;
    m(1, 1) = 4;
    return m;
  }();
  RowMatrix<double> inverse(2, 2, 99.0);
  ASSERT_TRUE(CMyMath::InvertMatrix(inverse.Rows(), a.Rows(), 2));
  EXPECT_EQ(inverse(0, 0), 0.5);
  EXPECT_EQ(inverse(0, 1), 0.0);
  EXPECT_EQ(inverse(1, 0), 0.0);
  EXPECT_EQ(inverse(1, 1), 0.25);
}

TEST(MyMathLU, SolveHandlesRowExchangesAndLeadingZerosOfTheRightHandSide)
{
  // The first pivot needs a row exchange; b begins with zeros, which forward substitution skips.
  RowMatrix<double> a(4, 4);
  // The coefficients are kept apart because LUFactorLinearSystem replaces a by its factors and the
  // checks need the original values. Row 0 starts with 0, so it cannot supply the first pivot.
  const double rows[4][4] = {{0, 2, 1, 0}, {3, 1, 0, 2}, {1, 0, 4, 1}, {2, 1, 1, 5}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      a(i, j) = rows[i][j];
  const double x[4] = {1, -2, 0.5, 3};
  double b[4];
  // b is made from the known x, for example b[0] = 2 * -2 + 1 * 0.5 = -3.5, so solving must give x
  // back.
  for (int i = 0; i < 4; ++i)
    b[i] = rows[i][0] * x[0] + rows[i][1] * x[1] + rows[i][2] * x[2] + rows[i][3] * x[3];
  const double bZeros[4] = {0, 0, 1, 2};
  int index[4];
  double scale[4];
  // One factorisation serves both solves below: index carries the row order from here to them, and
  // a must stay as it is in between.
  ASSERT_EQ(LUFactorLinearSystem(a.Rows(), index, 4, scale), 1);
  LUSolveLinearSystem(a.Rows(), index, b, 4);
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(b[i], x[i], 1e-12) << i;

  // LUSolveLinearSystem writes the solution over its right-hand side, so bZeros is copied and kept
  // for the comparison.
  double y[4] = {bZeros[0], bZeros[1], bZeros[2], bZeros[3]};
  LUSolveLinearSystem(a.Rows(), index, y, 4);
  for (int i = 0; i < 4; ++i)
  {
    double row = 0;
    for (int j = 0; j < 4; ++j)
      row += rows[i][j] * y[j];
    EXPECT_NEAR(row, bZeros[i], 1e-12) << i;
  }
}

TEST(MyMathDeterminant, FourByFourFromFloatElementsInDoublePrecision)
{
  struct Case
  {
    const char* name;
    float m[4][4];
    double expected;
  };
  // The triangular cases give the product of the diagonal, 2 * 3 * 4 * 5 = 120 and 2 * 3 * 6 * 10
  // = 360, and the row exchange flips the sign. The results are integers below 2^53, so they are
  // compared exactly; 4097 * 4097 = 16785409 already needs 25 bits, one more than a float holds.
  const Case cases[] = {
      {"identity", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, 1},
      {"upper triangular", {{2, 1, 3, 4}, {0, 3, 5, 6}, {0, 0, 4, 7}, {0, 0, 0, 5}}, 120},
      {"lower triangular", {{2, 0, 0, 0}, {1, 3, 0, 0}, {4, 5, 6, 0}, {7, 8, 9, 10}}, 360},
      {"two rows exchanged", {{0, 3, 5, 6}, {2, 1, 3, 4}, {0, 0, 4, 7}, {0, 0, 0, 5}}, -120},
      {"singular", {{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 1}, {1, 0, 0, 0}}, 0},
      // 4097^4 needs 49 bits: products formed in single precision would lose it
      {"beyond float precision",
       {{4097, 0, 0, 0}, {0, 4097, 0, 0}, {0, 0, 4097, 0}, {0, 0, 0, 4097}},
       4097.0 * 4097.0 * 4097.0 * 4097.0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CMyMath::MatrixDeterminant4x4(c.m), c.expected) << c.name;
}

// ---- singular value decomposition and pseudo-inverse

// One-based copy of a zero-based matrix, as the SVD takes it.
template <typename T> RowMatrix<T> OneBased(const RowMatrix<T>& a)
{
  // Row 0 and column 0 are padding: element (0, 0) goes to (1, 1). ZeroBased takes the padding off
  // again.
  RowMatrix<T> b(a.RowCount() + 1, a.ColCount() + 1);
  for (int i = 0; i < a.RowCount(); ++i)
    for (int j = 0; j < a.ColCount(); ++j)
      b(i + 1, j + 1) = a(i, j);
  return b;
}

template <typename T> RowMatrix<T> ZeroBased(const RowMatrix<T>& b)
{
  RowMatrix<T> a(b.RowCount() - 1, b.ColCount() - 1);
  for (int i = 0; i < a.RowCount(); ++i)
    for (int j = 0; j < a.ColCount(); ++j)
      a(i, j) = b(i + 1, j + 1);
  return a;
}

template <typename T> void CheckSvdReconstructs(int m, int n, unsigned seed, double tolerance)
{
  const RowMatrix<T> a = ConvertMatrix<T>(RandomMatrix(m, n, seed));
  // The SVD works in place: u goes in as a copy of a and comes out as the left factor, still m x
  // n, so a stays available for the comparison.
  RowMatrix<T> u = OneBased(a);
  RowMatrix<T> v(n + 1, n + 1);
  // One-based as well: the singular values are w[1] to w[n].
  std::vector<T> w(size_t(n) + 1);
  CMyMath::SingularValueDecomposition(u.Rows(), m, n, w.data(), v.Rows());
  const RowMatrix<T> u0 = ZeroBased(u);
  const RowMatrix<T> v0 = ZeroBased(v);
  // Scaling column j of U by its singular value gives U W without building the diagonal matrix,
  // and U W V^T must be a again.
  RowMatrix<T> uw = u0;
  for (int j = 0; j < n; ++j)
  {
    EXPECT_GE(w[size_t(j) + 1], T(0));
    for (int i = 0; i < m; ++i)
      uw(i, j) *= w[size_t(j) + 1];
  }
  EXPECT_LT(MaxAbsDifference(Multiply(uw, Transpose(v0)), a), tolerance);
  // The columns of both factors must be orthonormal. For u0 this is U^T U, since a tall U, say 5 x
  // 3, cannot have U U^T equal to the identity; it also means that m must not be below n. No order
  // of the singular values is required.
  EXPECT_LT(MaxAbsDifference(Multiply(Transpose(v0), v0), IdentityMatrix<T>(n)), tolerance);
  EXPECT_LT(MaxAbsDifference(Multiply(Transpose(u0), u0), IdentityMatrix<T>(n)), tolerance);
}

TEST(MyMathSvd, RandomMatricesAreReconstructedFromOrthonormalFactors)
{
  const int shapes[][2] = {{2, 2}, {3, 3}, {4, 4}, {6, 6}, {12, 12}, {5, 3}, {13, 7}, {30, 4}};
  unsigned seed = 11;
  for (const auto& shape : shapes)
  {
    SCOPED_TRACE(std::to_string(shape[0]) + " x " + std::to_string(shape[1]));
    CheckSvdReconstructs<double>(shape[0], shape[1], seed, 1e-12);
    CheckSvdReconstructs<float>(shape[0], shape[1], seed, 1e-5);
    ++seed;
  }
}

// The four Penrose conditions: A X A = A, X A X = X, (A X)^T = A X, (X A)^T = X A.
template <typename T> void CheckPenrose(int m, int n, unsigned seed, double tolerance)
{
  const RowMatrix<T> a = ConvertMatrix<T>(RandomMatrix(m, n, seed));
  RowMatrix<T> x(n, m);
  CMyMath::PseudoInverse(x.Rows(), a.Rows(), m, n);
  const RowMatrix<T> ax = Multiply(a, x);
  const RowMatrix<T> xa = Multiply(x, a);
  EXPECT_LT(MaxAbsDifference(Multiply(ax, a), a), tolerance);
  // Ten times looser, because small singular values of a turn into large entries of x, and with
  // them into larger rounding errors.
  EXPECT_LT(MaxAbsDifference(Multiply(xa, x), x), tolerance * 10);
  EXPECT_LT(MaxAbsDifference(Transpose(ax), ax), tolerance);
  EXPECT_LT(MaxAbsDifference(Transpose(xa), xa), tolerance);
}

TEST(MyMathPseudoInverse, RandomMatricesMeetThePenroseConditions)
{
  std::vector<std::pair<int, int>> shapes;
  for (int n = 2; n <= 12; ++n)
    shapes.emplace_back(n, n);
  shapes.insert(shapes.end(), {{13, 7}, {31, 7}, {7, 3}, {3, 7}, {1, 4}, {4, 1}});
  unsigned seed = 500;
  for (const auto& [m, n] : shapes)
  {
    SCOPED_TRACE(std::to_string(m) + " x " + std::to_string(n));
    CheckPenrose<double>(m, n, seed, 1e-9);
    CheckPenrose<float>(m, n, seed, 1e-3);
    ++seed;
  }
}

TEST(MyMathPseudoInverse, ExactZeroSingularValuesStayZero)
{
  // The smallest singular value is exactly 0. Its reciprocal must be taken as 0, otherwise the
  // result would hold infinities or NaN instead of the zero row.
  const double in[3][3] = {{2, 0, 0}, {0, 0, 0}, {0, 0, 1}};
  const double expected[3][3] = {{0.5, 0, 0}, {0, 0, 0}, {0, 0, 1}};
  double out[3][3];
  CMyMath::PseudoInverse(out, in);
  const float inF[3][3] = {{2, 0, 0}, {0, 0, 0}, {0, 0, 1}};
  float outF[3][3];
  CMyMath::PseudoInverse(outF, inF);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
    {
      EXPECT_NEAR(out[i][j], expected[i][j], 1e-15) << i << "," << j;
      EXPECT_NEAR(outF[i][j], expected[i][j], 1e-6) << i << "," << j;
    }

  // a tall matrix of rank 1: the pseudo-inverse is a^T / |a|^2
  const RowMatrix<double> tall = []
  {
    RowMatrix<double> m(3, 2);
    m(0, 0) = 1;
    m(1, 0) = 2;
    m(2, 0) = 2;
    return m;
  }();
  RowMatrix<double> x(2, 3, 7.0);
  CMyMath::PseudoInverse(x.Rows(), tall.Rows(), 3, 2);
  // The first column (1, 2, 2) has squared length 9, hence 1 / 9, 2 / 9, 2 / 9; the second column
  // is zero and must give a row of exact zeros.
  const double expectedRow0[3] = {1 / 9.0, 2 / 9.0, 2 / 9.0};
  for (int j = 0; j < 3; ++j)
  {
    EXPECT_NEAR(x(0, j), expectedRow0[j], 1e-15);
    EXPECT_EQ(x(1, j), 0.0);
  }
}

TEST(MyMathPseudoInverse, FourByFourInPlaceGivesTheInverseOfARegularMatrix)
{
  float m[4][4] = {{0, -2, 0, 5}, {2, 0, 0, -1}, {0, 0, 2, 3}, {0, 0, 0, 1}};
  const float expected[4][4] = {{0, 0.5f, 0, 0.5f}, {-0.5f, 0, 0, 2.5f}, {0, 0, 0.5f, -1.5f}, {0, 0, 0, 1}};
  // Output and input are the same array, so no input element may be needed after a result has been
  // stored over it.
  CMyMath::PseudoInverse4x4(m, m);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(m[i][j], expected[i][j], 1e-6) << i << "," << j;

  // Two independent blocks: the upper one, rows (1, 2) and (3, 4), has determinant -2, which gives
  // (-2, 1) and (1.5, -0.5); the lower one exchanges two coordinates and is its own inverse.
  double d[4][4] = {{1, 2, 0, 0}, {3, 4, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}};
  const double expectedD[4][4] = {{-2, 1, 0, 0}, {1.5, -0.5, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}};
  CMyMath::PseudoInverse4x4(d, d);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(d[i][j], expectedD[i][j], 1e-14) << i << "," << j;
}

// ---- eigen-systems

int HalfUp(int n)
{
  // Half of n, rounded up: 2 for 3 and for 4, 3 for 5. It is the least number of non-negative
  // components that an eigenvector must have under the sign rule checked in CheckJacobi.
  return (n + 1) / 2;
}

template <typename T> void CheckJacobi(int n, unsigned seed, double tolerance)
{
  const RowMatrix<T> a = ConvertMatrix<T>(RandomSymmetricMatrix(n, seed));
  RowMatrix<T> work = a;
  RowMatrix<T> vectors(n, n);
  std::vector<T> values(static_cast<size_t>(n));
  // Anything but 1 stops this helper here, as values and vectors are then not worth checking.
  // MyJacobi gets the copy in work, because A v is computed from a afterwards.
  ASSERT_EQ(CMyMath::MyJacobi(work.Rows(), n, values.data(), vectors.Rows()), 1);

  EXPECT_LT(MaxAbsDifference(Multiply(Transpose(vectors), vectors), IdentityMatrix<T>(n)), tolerance);
  // Column k of A V must be eigenvalue k times column k of V. This holds for v and -v alike, so
  // the sign needs its own check.
  const RowMatrix<T> av = Multiply(a, vectors);
  for (int k = 0; k < n; ++k)
  {
    if (k > 0)
    {
      EXPECT_GE(values[size_t(k) - 1], values[size_t(k)]) << "order at " << k;
    }
    int nonNegative = 0;
    for (int i = 0; i < n; ++i)
    {
      EXPECT_NEAR(av(i, k), values[size_t(k)] * vectors(i, k), tolerance) << "A v = lambda v, column " << k;
      // Zero counts as non-negative. If half of an even number of components are negative and the
      // others positive, both signs pass.
      nonNegative += vectors(i, k) >= T(0) ? 1 : 0;
    }
    EXPECT_GE(nonNegative, HalfUp(n)) << "sign of column " << k;
  }
}

TEST(MyMathJacobi, RandomSymmetricMatricesGiveSortedOrthonormalEigenvectors)
{
  for (int n = 2; n <= 12; ++n)
  {
    for (unsigned seed = 1; seed <= 2; ++seed)
    {
      SCOPED_TRACE("n = " + std::to_string(n) + ", seed " + std::to_string(seed));
      CheckJacobi<double>(n, 1000 * n + seed, 1e-12);
      CheckJacobi<float>(n, 1000 * n + seed, 2e-5);
    }
  }
}

// One tensor with its sorted eigenvalues and its eigenvectors. A column of zeros in vectors marks
// an eigenvector that is not compared; it cannot be mistaken for a real one, which has length 1.
struct EigenCase
{
  const char* name;
  // Upper triangle row by row: xx, xy, xz, yy, yz, zz, so {1, 0, 0, 3, 0, 2} is the diagonal
  // matrix of 1, 3, 2.
  double tensor[6];
  double values[3];
  double vectors[3][3]; // column k: eigenvector k
};

// In the second case the largest value 3 belongs to y, then 2 to z and 1 to x, so the columns are
// the axes y, z, x. For I + u u^T with |u|^2 = 3 the values are 1 + 3 = 4 and twice 1.
const EigenCase kEigenCases[] = {
    {"diagonal", {3, 0, 0, 2, 0, 1}, {3, 2, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {"diagonal out of order", {1, 0, 0, 3, 0, 2}, {3, 2, 1}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},
    // I + u u^T, u = (1, 1, 1): the leading vector has all components positive
    {"leading vector positive",
     {2, 1, 1, 2, 1, 2},
     {4, 1, 1},
     {{1 / std::sqrt(3.0), 0, 0}, {1 / std::sqrt(3.0), 0, 0}, {1 / std::sqrt(3.0), 0, 0}}},
    // I + u u^T, u = (1, -1, -1): u has one non-negative component, so the solver answers -u
    {"leading vector negated",
     {2, -1, -1, 2, 1, 2},
     {4, 1, 1},
     {{-1 / std::sqrt(3.0), 0, 0}, {1 / std::sqrt(3.0), 0, 0}, {1 / std::sqrt(3.0), 0, 0}}},
    // a prolate diffusion tensor along (0, 1, 1) / sqrt 2
    {"prolate along y + z",
     {1, 0, 0, 3, 2, 3},
     {5, 1, 1},
     {{0, 0, 0}, {1 / std::sqrt(2.0), 0, 0}, {1 / std::sqrt(2.0), 0, 0}}},
};

template <typename T> void CheckEigenCase(const EigenCase& c, double tolerance)
{
  T tensor[6];
  for (int i = 0; i < 6; ++i)
    tensor[i] = T(c.tensor[i]);
  T values[3];
  T rows[3][3];
  // ComputeEigens takes row pointers; vectors[i][k] is component i of eigenvector k.
  T* vectors[3] = {rows[0], rows[1], rows[2]};
  CMyMath::ComputeEigens(tensor, values, vectors);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(values[k], c.values[k], tolerance) << "value " << k;
  // Degenerate eigenvalues leave their vectors free: compare only columns whose expected vector is given.
  for (int k = 0; k < 3; ++k)
  {
    const bool given = c.vectors[0][k] != 0 || c.vectors[1][k] != 0 || c.vectors[2][k] != 0;
    if (!given)
      continue;
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(vectors[i][k], c.vectors[i][k], tolerance) << "vector " << k << " component " << i;
  }
}

TEST(MyMathEigens, KnownTensorsGiveSortedValuesAndSignedVectors)
{
  for (const EigenCase& c : kEigenCases)
  {
    SCOPED_TRACE(c.name);
    CheckEigenCase<double>(c, 1e-12);
    CheckEigenCase<float>(c, 1e-5);
  }
}

TEST(MyMathEigens, IsotropicTensorGivesThreeEqualValues)
{
  const float tensor[6] = {1, 0, 0, 1, 0, 1};
  float values[3];
  float rows[3][3];
  float* vectors[3] = {rows[0], rows[1], rows[2]};
  CMyMath::ComputeEigens(tensor, values, vectors);
  // The tensor is already diagonal and needs no rotation, so values and dot products are compared
  // exactly. Any orthonormal frame would be right here, hence no expected vectors.
  EXPECT_EQ(values[0], 1.0f);
  EXPECT_EQ(values[1], 1.0f);
  EXPECT_EQ(values[2], 1.0f);
  // still an orthonormal frame
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
    {
      const float dot = rows[0][a] * rows[0][b] + rows[1][a] * rows[1][b] + rows[2][a] * rows[2][b];
      EXPECT_EQ(dot, a == b ? 1.0f : 0.0f);
    }
}

TEST(MyMathEigens, RandomTensorsFollowTheSignRule)
{
  const std::vector<float> tensors = RandomTensors(500, 3);
  for (size_t t = 0; t < 500; ++t)
  {
    const float* tensor = &tensors[6 * t];
    float values[3];
    float rows[3][3];
    float* vectors[3] = {rows[0], rows[1], rows[2]};
    CMyMath::ComputeEigens(tensor, values, vectors);
    const float m[3][3] = {{tensor[0], tensor[1], tensor[2]},
                           {tensor[1], tensor[3], tensor[4]},
                           {tensor[2], tensor[4], tensor[5]}};
    for (int k = 0; k < 3; ++k)
    {
      int nonNegative = 0;
      for (int i = 0; i < 3; ++i)
      {
        const float mv = m[i][0] * rows[0][k] + m[i][1] * rows[1][k] + m[i][2] * rows[2][k];
        ASSERT_NEAR(mv, values[k] * rows[i][k], 1e-5f) << "tensor " << t;
        nonNegative += rows[i][k] >= 0 ? 1 : 0;
      }
      // Two of three is HalfUp(3), the same sign rule as in CheckJacobi.
      ASSERT_GE(nonNegative, 2) << "tensor " << t << " vector " << k;
      if (k > 0)
      {
        ASSERT_GE(values[k - 1], values[k]) << "tensor " << t;
      }
    }
  }
}

TEST(MyMathEigsrt, SortsDecreasingAndMovesColumnsAlike)
{
  struct Case
  {
    const char* name;
    int n;
    double values[4];
    double expectedValues[4];
    int expectedColumn[4]; // original column now at each position
  };
  // In the first case 3 comes from column 1, 2 from column 2 and 1 from column 0. With equal
  // values only the columns can show which one was taken first.
  const Case cases[] = {
      {"three values", 3, {1, 3, 2}, {3, 2, 1}, {1, 2, 0}},
      {"already sorted", 3, {5, 4, -1}, {5, 4, -1}, {0, 1, 2}},
      {"a later equal value wins", 2, {1, 1}, {1, 1}, {1, 0}},
      {"four values", 4, {-2, 7, 0, 7.5}, {7.5, 7, 0, -2}, {3, 1, 2, 0}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // column j holds (j, 10 + j, 20 + j, ...) so that every column is recognisable
    RowMatrix<double> v(c.n, c.n);
    RowMatrix<float> vf(c.n, c.n);
    for (int i = 0; i < c.n; ++i)
      for (int j = 0; j < c.n; ++j)
      {
        v(i, j) = 10 * i + j;
        vf(i, j) = float(10 * i + j);
      }
    double values[4];
    float valuesF[4];
    for (int i = 0; i < c.n; ++i)
    {
      values[i] = c.values[i];
      valuesF[i] = float(c.values[i]);
    }
    CMyMath::Eigsrt(values, v.Rows(), c.n);
    CMyMath::Eigsrt(valuesF, vf.Rows(), c.n);
    for (int j = 0; j < c.n; ++j)
    {
      EXPECT_EQ(values[j], c.expectedValues[j]);
      EXPECT_EQ(valuesF[j], float(c.expectedValues[j]));
      for (int i = 0; i < c.n; ++i)
      {
        EXPECT_EQ(v(i, j), 10 * i + c.expectedColumn[j]);
        EXPECT_EQ(vf(i, j), float(10 * i + c.expectedColumn[j]));
      }
    }
  }
}

TEST(MyMathClosestOrth, EachRowSnapsToItsNearestSignedAxis)
{
  struct Case
  {
    double row[3];
    double expected[3];
  };
  // Rows are snapped independently, so the result need not be a rotation: the first three rows
  // give the axes y, x and y again.
  const Case cases[] = {
      {{0.5, -0.7, 0.1}, {0, -1, 0}}, // largest magnitude, negative
      {{0.6, 0.6, 0}, {1, 0, 0}},     // a tie goes to x
      {{0, 0.5, 0.5}, {0, 1, 0}},     // z must be strictly larger
      {{0.1, 0.2, -0.9}, {0, 0, -1}}, // z
      {{-0.8, 0.3, 0.3}, {-1, 0, 0}}, // x, negative
      {{0, 0, 0}, {-1, 0, 0}},        // zero is not positive
  };
  // Three cases at a time form one matrix, so the number of cases must be a multiple of 3,
  // otherwise cases[start + 2] would run past the end.
  for (size_t start = 0; start < std::size(cases); start += 3)
  {
    double in[3][3], out[3][3];
    float inF[3][3], outF[3][3];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
      {
        in[r][c] = cases[start + size_t(r)].row[c];
        inF[r][c] = float(in[r][c]);
      }
    // Input first, output second, the reverse of InvertMatrix and PseudoInverse.
    CMyMath::ClosestOrth(in, out);
    CMyMath::ClosestOrth(inF, outF);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
      {
        EXPECT_EQ(out[r][c], cases[start + size_t(r)].expected[c]) << "case " << start + size_t(r);
        EXPECT_EQ(outF[r][c], float(cases[start + size_t(r)].expected[c])) << "case " << start + size_t(r);
      }
  }
}

} // namespace

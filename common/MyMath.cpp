/*
 * Numerical routines for small matrices, volumes, points in space and intensity histograms,
 * offered as CMyMath overloads over templates that do the work. Matrices travel as tables of row
 * pointers; fixed 3 x 3 and 4 x 4 arrays are wrapped into such tables for inversion and
 * pseudo-inversion. The singular value decomposition feeds the pseudo-inverse, LU factorisation
 * the inverse, Jacobi rotations the tensor eigen-system, and histograms the threshold that window
 * and level are derived from. Work storage belongs to the single call, so calls share no state.
 */
#include "MyMath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

namespace
{

// ---------------------------------------------------------------------------------------------------------
// Row-pointer matrices

template <typename T> T** NewMatrix(int rows, int cols)
{
  // A negative size gives null. The elements are left uninitialised and must be written before
  // they are read.
  if (rows < 0 || cols < 0)
    return nullptr;
  T** m = new (std::nothrow) T*[rows];
  if (!m)
    return nullptr;
  for (int r = 0; r < rows; ++r)
  {
    m[r] = new (std::nothrow) T[cols];
    if (!m[r])
    {
      // When a row cannot be allocated, the r rows taken so far and the table are given back, so
      // the caller gets a whole matrix or null.
      for (int k = 0; k < r; ++k)
        delete[] m[k];
      delete[] m;
      return nullptr;
    }
  }
  return m;
}

// The row count is not stored with the matrix, so rows must be the count it was made with: a
// smaller one leaks rows, a larger one reads past the table.
template <typename T> void DeleteMatrix(T** m, int rows)
{
  if (!m)
    return;
  for (int r = 0; r < rows; ++r)
    delete[] m[r];
  delete[] m;
}

// Work storage for a small row-pointer matrix that lives on the stack up to a fixed size and on the heap
// beyond it, so that the common small cases allocate nothing.
template <typename T, int LocalElements, int LocalRows> class ScratchMatrix
{
public:
  // Lays the rows end to end in one block and points the table at them. Elements and table move to
  // the heap separately, each when its own limit is passed. The local block starts uninitialised,
  // so users must fill it.
  ScratchMatrix(int rows, int cols)
  {
    const size_t count = size_t(rows) * size_t(cols);
    T* data = m_local;
    if (count > size_t(LocalElements))
    {
      m_heap.resize(count);
      data = m_heap.data();
    }
    T** table = m_localRows;
    if (rows > LocalRows)
    {
      m_heapRows.resize(size_t(rows));
      table = m_heapRows.data();
    }
    for (int r = 0; r < rows; ++r)
      table[r] = data + size_t(r) * size_t(cols);
    m_rows = table;
  }
  // A copied m_rows would still point into the storage of the source object.
  ScratchMatrix(const ScratchMatrix&) = delete;
  ScratchMatrix& operator=(const ScratchMatrix&) = delete;

  T** Rows() { return m_rows; }

private:
  T m_local[LocalElements];
  T* m_localRows[LocalRows];
  std::vector<T> m_heap;
  std::vector<T*> m_heapRows;
  T** m_rows = nullptr;
};

// ---------------------------------------------------------------------------------------------------------
// Singular value decomposition (Golub-Reinsch, one-based arrays)

template <typename T> T Pythag(T a, T b)
{
  // sqrt(a * a + b * b) with the larger magnitude factored out, so the squares do not overflow
  // while the result itself fits. For 3 and 4, r is 0.75 and 4 * sqrt(1.5625) = 5.
  const T absa = std::abs(a);
  const T absb = std::abs(b);
  if (absa > absb)
  {
    const T r = absb / absa;
    return absa * std::sqrt(T(1) + r * r);
  }
  if (absb == T(0))
    return T(0);
  const T r = absa / absb;
  return absb * std::sqrt(T(1) + r * r);
}

// Magnitude of a with the sign of b, where b = 0 counts as positive. The decomposition uses it to
// add numbers of equal sign and so avoid cancellation.
template <typename T> T SignOf(T a, T b)
{
  return b >= T(0) ? std::abs(a) : -std::abs(a);
}

// Factors a (m x n, indices from 1) as U W V^T. U replaces a, w[1..n] gets the singular values,
// unsorted, and v gets V, not its transpose. Null pointers or empty sizes return with nothing
// written.
template <typename T> void SvdT(T** a, int m, int n, T* w, T** v)
{
  if (!a || !w || !v || m <= 0 || n <= 0)
    return;
  T localRv1[17];
  std::vector<T> heapRv1;
  T* rv1 = localRv1;
  if (n + 1 > 17)
  {
    heapRv1.resize(size_t(n) + 1);
    rv1 = heapRv1.data();
  }

  int l = 0;
  T g = 0, scale = 0, anorm = 0;
  // Householder reduction to bidiagonal form
  for (int i = 1; i <= n; ++i)
  {
    l = i + 1;
    // Stores the superdiagonal element left by the previous pass. On the first pass scale and g
    // are 0, so rv1[1] is 0, which the splitting test further down relies on.
    rv1[i] = scale * g;
    g = 0;
    T s = 0;
    scale = 0;
    if (i <= m)
    {
      // Dividing the column by the sum of its magnitudes keeps the squares in range. A zero column
      // needs no reflection and is skipped.
      for (int k = i; k <= m; ++k)
        scale += std::abs(a[k][i]);
      if (scale != T(0))
      {
        for (int k = i; k <= m; ++k)
        {
          a[k][i] /= scale;
          s += a[k][i] * a[k][i];
        }
        T f = a[i][i];
        // g takes the sign opposite to f, so f - g adds magnitudes, and h comes out negative and
        // can be divided by.
        g = -SignOf(std::sqrt(s), f);
        const T h = f * g - s;
        a[i][i] = f - g;
        for (int j = l; j <= n; ++j)
        {
          s = 0;
          for (int k = i; k <= m; ++k)
            s += a[k][i] * a[k][j];
          f = s / h;
          for (int k = i; k <= m; ++k)
            a[k][j] += f * a[k][i];
        }
        for (int k = i; k <= m; ++k)
          a[k][i] *= scale;
      }
    }
    w[i] = scale * g;
    g = 0;
    s = 0;
    scale = 0;
    // The same kind of reflection for row i, right of the diagonal. The last column has nothing to
    // its right, so i == n is left out.
    if (i <= m && i != n)
    {
      for (int k = l; k <= n; ++k)
        scale += std::abs(a[i][k]);
      if (scale != T(0))
      {
        for (int k = l; k <= n; ++k)
        {
          a[i][k] /= scale;
          s += a[i][k] * a[i][k];
        }
        const T f = a[i][l];
        g = -SignOf(std::sqrt(s), f);
        const T h = f * g - s;
        a[i][l] = f - g;
        // rv1[l..n] is scratch space for the scaled row here. This works because each of these
        // elements gets its final value at the start of its own later pass.
        for (int k = l; k <= n; ++k)
          rv1[k] = a[i][k] / h;
        for (int j = l; j <= m; ++j)
        {
          s = 0;
          for (int k = l; k <= n; ++k)
            s += a[j][k] * a[i][k];
          for (int k = l; k <= n; ++k)
            a[j][k] += s * rv1[k];
        }
        for (int k = l; k <= n; ++k)
          a[i][k] *= scale;
      }
    }
    // Largest column sum of the bidiagonal form. Adding a value to it and comparing shows below
    // whether that value is negligible at this precision.
    anorm = std::max(anorm, std::abs(w[i]) + std::abs(rv1[i]));
  }
  // Accumulation of the right-hand transformations
  for (int i = n; i >= 1; --i)
  {
    if (i < n)
    {
      if (g != T(0))
      {
        // double division avoids a possible underflow
        for (int j = l; j <= n; ++j)
          v[j][i] = (a[i][j] / a[i][l]) / g;
        for (int j = l; j <= n; ++j)
        {
          T s = 0;
          for (int k = l; k <= n; ++k)
            s += a[i][k] * v[k][j];
          for (int k = l; k <= n; ++k)
            v[k][j] += s * v[k][i];
        }
      }
      for (int j = l; j <= n; ++j)
        v[i][j] = v[j][i] = 0;
    }
    v[i][i] = 1;
    g = rv1[i];
    l = i;
  }
  // Accumulation of the left-hand transformations
  for (int i = std::min(m, n); i >= 1; --i)
  {
    l = i + 1;
    g = w[i];
    for (int j = l; j <= n; ++j)
      a[i][j] = 0;
    if (g != T(0))
    {
      g = T(1) / g;
      for (int j = l; j <= n; ++j)
      {
        T s = 0;
        for (int k = l; k <= m; ++k)
          s += a[k][i] * a[k][j];
        const T f = (s / a[i][i]) * g;
        for (int k = i; k <= m; ++k)
          a[k][j] += f * a[k][i];
      }
      for (int j = i; j <= m; ++j)
        a[j][i] *= g;
    }
    else
    {
      for (int j = i; j <= m; ++j)
        a[j][i] = 0;
    }
    ++a[i][i];
  }
  // Diagonalisation of the bidiagonal form: implicit-shift QR
  for (int k = n; k >= 1; --k)
  {
    for (int its = 1; its <= 30; ++its)
    {
      bool flag = true;
      int nm = 0;
      // Looks upward for a split. A negligible rv1[l] separates the block l..k from the rest; a
      // negligible w[nm] means that rv1[l] must be cancelled first, which flag records.
      for (l = k; l >= 1; --l)
      {
        nm = l - 1;
        // rv1[1] is always zero, so the loop stops at l = 1 before w[0] is read
        if (T(std::abs(rv1[l]) + anorm) == anorm)
        {
          flag = false;
          break;
        }
        if (T(std::abs(w[nm]) + anorm) == anorm)
          break;
      }
      if (flag)
      {
        // Rotates rv1[l] away, applying the same rotations to columns nm and i of a. It stops
        // early once the rest to be cancelled is negligible.
        T c = 0, s = 1;
        for (int i = l; i <= k; ++i)
        {
          const T f = s * rv1[i];
          rv1[i] = c * rv1[i];
          if (T(std::abs(f) + anorm) == anorm)
            break;
          g = w[i];
          T h = Pythag(f, g);
          w[i] = h;
          h = T(1) / h;
          c = g * h;
          s = -f * h;
          for (int j = 1; j <= m; ++j)
          {
            const T y = a[j][nm];
            const T z = a[j][i];
            a[j][nm] = y * c + z * s;
            a[j][i] = z * c - y * s;
          }
        }
      }
      T z = w[k];
      if (l == k)
      {
        // convergence: make the singular value non-negative
        if (z < T(0))
        {
          w[k] = -z;
          for (int j = 1; j <= n; ++j)
            v[j][k] = -v[j][k];
        }
        break;
      }
      // Reaching the limit does not abort: the message goes to standard output, this step is still
      // made, and the outer loop moves on with w[k] as it stands.
      if (its == 30)
      {
        std::fputs("no convergence in 30 dsvdcmp iterations", stdout);
        std::fflush(stdout);
      }
      T x = w[l];
      nm = k - 1;
      T y = w[nm];
      g = rv1[nm];
      T h = rv1[k];
      // The shift comes from the lower-right 2 x 2 part of the block and speeds up the convergence
      // of w[k].
      T f = ((y - z) * (y + z) + (g - h) * (g + h)) / (T(2) * h * y);
      g = Pythag(f, T(1));
      f = ((x - z) * (x + z) + h * ((y / (f + SignOf(g, f))) - h)) / x;
      T c = 1, s = 1;
      // Chases the element that the shift puts outside the bidiagonal form down the block.
      // Rotations from the right go into v and those from the left into a, so the product U W V^T
      // keeps its value.
      for (int j = l; j <= nm; ++j)
      {
        const int i = j + 1;
        g = rv1[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = Pythag(f, h);
        rv1[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y *= c;
        for (int jj = 1; jj <= n; ++jj)
        {
          x = v[jj][j];
          z = v[jj][i];
          v[jj][j] = x * c + z * s;
          v[jj][i] = z * c - x * s;
        }
        z = Pythag(f, h);
        w[j] = z;
        if (z != T(0))
        {
          z = T(1) / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        for (int jj = 1; jj <= m; ++jj)
        {
          y = a[jj][j];
          z = a[jj][i];
          a[jj][j] = y * c + z * s;
          a[jj][i] = z * c - y * s;
        }
      }
      rv1[l] = 0;
      rv1[k] = f;
      w[k] = x;
    }
  }
}

// Builds V diag(1/w) U^T from the decomposition. out needs n rows of m elements, the shape of the
// transpose. in is copied before out is written.
template <typename T> void PseudoInverseT(T** out, const T* const* in, int m, int n)
{
  if (!out || !in || m <= 0 || n <= 0)
    return;
  // The decomposition is sound for tall or square matrices only; a wide matrix goes through its
  // transpose, pinv(A) = pinv(A^T)^T.
  const bool wide = m < n;
  const int rows = wide ? n : m;
  const int cols = wide ? m : n;
  // One extra row and column, because SvdT counts from 1. Matrices up to 4 x 4 fit the local 25
  // elements and 5 rows.
  ScratchMatrix<T, 25, 5> a(rows + 1, cols + 1);
  ScratchMatrix<T, 25, 5> v(cols + 1, cols + 1);
  T localW[5];
  std::vector<T> heapW;
  T* w = localW;
  if (cols + 1 > 5)
  {
    heapW.resize(size_t(cols) + 1);
    w = heapW.data();
  }
  w[0] = 0;
  T** pa = a.Rows();
  T** pv = v.Rows();
  for (int r = 0; r < m; ++r)
    for (int c = 0; c < n; ++c)
    {
      if (wide)
        pa[c + 1][r + 1] = in[r][c];
      else
        pa[r + 1][c + 1] = in[r][c];
    }

  SvdT(pa, rows, cols, w, pv);

  // A singular value of exactly 0 gets the factor 0 instead of a division, so diag(2, 0) gives
  // diag(0.5, 0).
  for (int k = 1; k <= cols; ++k)
    w[k] = w[k] == T(0) ? T(0) : T(1) / w[k];
  // V diag(1/w) U^T, which is cols x rows (transposed back for a wide input)
  for (int i = 1; i <= cols; ++i)
    for (int j = 1; j <= rows; ++j)
    {
      T sum = 0;
      for (int k = 1; k <= cols; ++k)
        sum += pv[i][k] * w[k] * pa[j][k];
      if (wide)
        out[j - 1][i - 1] = sum;
      else
        out[i - 1][j - 1] = sum;
    }
}

// Wraps fixed arrays into the row tables that PseudoInverseT takes. in and out may be the same
// array, since the input is copied first.
template <typename T, int N> void PseudoInverseFixed(T out[N][N], const T in[N][N])
{
  T copy[N][N];
  const T* inRows[N];
  T* outRows[N];
  for (int r = 0; r < N; ++r)
  {
    for (int c = 0; c < N; ++c)
      copy[r][c] = in[r][c];
    inRows[r] = copy[r];
    outRows[r] = out[r];
  }
  PseudoInverseT<T>(outRows, inRows, N, N);
}

// ---------------------------------------------------------------------------------------------------------
// Eigen-systems

template <typename T> void EigsrtT(T* w, T** v, int n)
{
  // Selection sort, largest value first. v holds one vector per column, so columns move with their
  // values: w = (1, 3, 2) becomes (3, 2, 1), with the old columns in the order 1, 2, 0.
  if (!w || !v)
    return;
  for (int j = 0; j < n - 1; ++j)
  {
    int k = j;
    T largest = w[j];
    for (int i = j + 1; i < n; ++i)
    {
      if (w[i] >= largest)
      {
        k = i;
        largest = w[i];
      }
    }
    if (k != j)
    {
      w[k] = w[j];
      w[j] = largest;
      for (int i = 0; i < n; ++i)
        std::swap(v[i][j], v[i][k]);
    }
  }
}

// Rotates the pair a[i][j], a[k][l]. With tau = s / (1 + c) the results equal c * g - s * h and s
// * g + c * h, but written as small corrections they lose fewer digits.
template <typename T> inline void Rotate(T** a, int i, int j, int k, int l, T s, T tau)
{
  const T g = a[i][j];
  const T h = a[k][l];
  a[i][j] = g - s * (h + g * tau);
  a[k][l] = h + s * (g - h * tau);
}

// Cyclic Jacobi rotations on the upper triangle of a.
template <typename T> int JacobiT(T** a, int n, T* w, T** v)
{
  // Reads the diagonal and the upper triangle of a symmetric a and destroys the part above the
  // diagonal. Values go to w in descending order, vectors to the columns of v. The result is 1 on
  // every path, null pointers included.
  if (!a || !w || !v || n <= 0)
    return 1;
  constexpr int kMaxSweeps = 20;
  constexpr int kLocal = 8;
  T localB[kLocal], localZ[kLocal];
  std::vector<T> heap;
  T* b = localB;
  T* z = localZ;
  if (n > kLocal)
  {
    heap.resize(2 * size_t(n));
    b = heap.data();
    z = b + n;
  }

  for (int ip = 0; ip < n; ++ip)
  {
    for (int iq = 0; iq < n; ++iq)
      v[ip][iq] = 0;
    v[ip][ip] = 1;
  }
  for (int ip = 0; ip < n; ++ip)
  {
    // b holds the diagonal as it was when the sweep began, and z gathers the changes of the sweep.
    // Rebuilding w from them after each sweep limits the rounding error of many small updates.
    b[ip] = w[ip] = a[ip][ip];
    z[ip] = 0;
  }

  for (int sweep = 0; sweep < kMaxSweeps; ++sweep)
  {
    T sm = 0;
    for (int ip = 0; ip < n - 1; ++ip)
      for (int iq = ip + 1; iq < n; ++iq)
        sm += std::abs(a[ip][iq]);
    if (sm == T(0))
      break;

    // The first three sweeps rotate just the larger elements: for n = 3 and sm = 9 those above 0.2
    // * 9 / 9 = 0.2. Later sweeps use the threshold 0.
    const T threshold = sweep < 3 ? T(0.2) * sm / T(n * n) : T(0);

    for (int ip = 0; ip < n - 1; ++ip)
    {
      for (int iq = ip + 1; iq < n; ++iq)
      {
        const T g = T(100) * std::abs(a[ip][iq]);
        // after four sweeps, skip the rotation when the off-diagonal element is negligible
        if (sweep > 3 && T(std::abs(w[ip]) + g) == std::abs(w[ip]) &&
            T(std::abs(w[iq]) + g) == std::abs(w[iq]))
        {
          a[ip][iq] = 0;
        }
        else if (std::abs(a[ip][iq]) > threshold)
        {
          T h = w[iq] - w[ip];
          T t;
          // With g negligible beside h, theta squared could overflow; a / h is the limit of the
          // formula below.
          if (T(std::abs(h) + g) == std::abs(h))
          {
            t = a[ip][iq] / h;
          }
          else
          {
            const T theta = T(0.5) * h / a[ip][iq];
            // The smaller root of t * t + 2 * theta * t - 1 = 0, which keeps the rotation within
            // 45 degrees. Equal diagonal elements give theta = 0 and t = 1.
            t = T(1) / (std::abs(theta) + std::sqrt(T(1) + theta * theta));
            if (theta < T(0))
              t = -t;
          }
          const T c = T(1) / std::sqrt(T(1) + t * t);
          const T s = t * c;
          const T tau = s / (T(1) + c);
          h = t * a[ip][iq];
          z[ip] -= h;
          z[iq] += h;
          w[ip] -= h;
          w[iq] += h;
          a[ip][iq] = 0;

          // Three ranges keep each access above the diagonal: rows before ip, indices between ip
          // and iq, and columns after iq. The vectors in v are rotated over their full length.
          for (int j = 0; j <= ip - 1; ++j)
            Rotate(a, j, ip, j, iq, s, tau);
          for (int j = ip + 1; j <= iq - 1; ++j)
            Rotate(a, ip, j, j, iq, s, tau);
          for (int j = iq + 1; j < n; ++j)
            Rotate(a, ip, j, iq, j, s, tau);
          for (int j = 0; j < n; ++j)
            Rotate(v, j, ip, j, iq, s, tau);
        }
      }
    }

    for (int ip = 0; ip < n; ++ip)
    {
      b[ip] += z[ip];
      w[ip] = b[ip];
      z[ip] = 0;
    }
  }

  EigsrtT(w, v, n);

  // Jacobi may return v or -v; pick the one with most components >= 0 so that results are reproducible
  const int halfUp = (n >> 1) + (n & 1);
  for (int j = 0; j < n; ++j)
  {
    int nonNegative = 0;
    for (int i = 0; i < n; ++i)
      if (v[i][j] >= T(0))
        ++nonNegative;
    // For n = 3 two components must be >= 0: (-0.6, -0.8, 0) has one and is negated. For n = 4 two
    // are also enough, so an even split stays.
    if (nonNegative < halfUp)
      for (int i = 0; i < n; ++i)
        v[i][j] = -v[i][j];
  }
  return 1;
}

// The six values are the upper triangle row by row: xx, xy, xz, yy, yz, zz. They are expanded into
// a local matrix, so JacobiT overwrites that and not the caller's tensor.
template <typename T> void ComputeEigensT(const T* t, T* values, T** vectors)
{
  if (!t || !values || !vectors)
    return;
  T m[3][3] = {{t[0], t[1], t[2]}, {t[1], t[3], t[4]}, {t[2], t[4], t[5]}};
  T* rows[3] = {m[0], m[1], m[2]};
  JacobiT(rows, 3, values, vectors);
}

// Snaps each row to its dominant axis: (0.2, -0.9, 0.4) becomes (0, -1, 0). On a tie x goes before
// y and y before z. Rows are treated separately, so two can end on the same axis.
template <typename T> void ClosestOrthT(const T in[3][3], T out[3][3])
{
  for (int r = 0; r < 3; ++r)
  {
    const T ax = std::abs(in[r][0]);
    const T ay = std::abs(in[r][1]);
    const T az = std::abs(in[r][2]);
    int axis = 0;
    if (az > std::max(ax, ay))
      axis = 2;
    else if (ay > ax)
      axis = 1;
    for (int c = 0; c < 3; ++c)
      out[r][c] = 0;
    // in is read after the row of out has been cleared, so the two must be different arrays.
    out[r][axis] = in[r][axis] > T(0) ? T(1) : T(-1);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Smoothing

// Stores a weighted mean in the element type. Integer types are truncated toward zero, but a sum within
// rounding noise of a whole number counts as that number: a constant 1000 must not come back as 999.
template <typename T> T StoreAs(double value)
{
  if constexpr (std::is_integral_v<T>)
  {
    const double nearest = std::round(value);
    // The tolerance grows with the value: at 1000 it is 1e-6, so 999.9999999 becomes 1000, while
    // 2.7 is cut to 2.
    if (std::abs(value - nearest) <= 1e-9 * std::max(1.0, std::abs(value)))
      value = nearest;
  }
  return static_cast<T>(value);
}

// Fills size^3 weights, in memory the caller provides, and scales them to the sum 1. An even or
// non-positive size leaves the kernel as it was. The first index runs slowest, the order in which
// SmoothVolumeT reads the weights.
template <typename T> void GaussianKernelT(T*& kernel, int size, T sigma)
{
  if (!kernel || size < 1 || size % 2 == 0)
    return;
  const int h = size / 2;
  T sum = 0;
  int index = 0;
  for (int i = -h; i <= h; ++i)
    for (int j = -h; j <= h; ++j)
      for (int k = -h; k <= h; ++k)
      {
        const T value = std::exp(-T(i * i + j * j + k * k) / (T(2) * sigma * sigma));
        kernel[index++] = value;
        sum += value;
      }
  const int count = size * size * size;
  for (int q = 0; q < count; ++q)
    kernel[q] /= sum;
}

// out must not overlap in, because neighbours are read from in after earlier voxels of out were
// written. Voxels closer than h to a face are copied, so a volume thinner than the kernel comes
// back unchanged.
template <typename T> void SmoothVolumeT(const T* in, const int* dim, int kernelSize, double sigma, T* out)
{
  if (!in || !dim || !out || dim[0] <= 0 || dim[1] <= 0 || dim[2] <= 0)
    return;
  const long nx = dim[0], ny = dim[1], nz = dim[2];
  const int h = kernelSize > 0 ? kernelSize / 2 : 0;
  // Makes the edge odd, as GaussianKernelT requires: 3 stays 3, 4 becomes 5, and 0 or less becomes
  // 1.
  const int s = 2 * h + 1;
  std::vector<double> kernelStore(size_t(s) * s * s);
  double* kernel = kernelStore.data();
  GaussianKernelT(kernel, s, sigma);

  for (long z = 0; z < nz; ++z)
    for (long y = 0; y < ny; ++y)
      for (long x = 0; x < nx; ++x)
      {
        const long index = (z * ny + y) * nx + x;
        if (x < h || x >= nx - h || y < h || y >= ny - h || z < h || z >= nz - h)
        {
          out[index] = in[index];
          continue;
        }
        double sum = 0;
        int q = 0;
        for (int i = -h; i <= h; ++i)
          for (int j = -h; j <= h; ++j)
          {
            const T* row = in + ((z + i) * ny + (y + j)) * nx + x;
            for (int k = -h; k <= h; ++k)
              sum += double(row[k]) * kernel[q++];
          }
        out[index] = StoreAs<T>(sum);
      }
}

// Smooths in place but reads from a copy, since a changed neighbour would otherwise enter the next
// mean. Dividing by the weights used keeps the ends level: with 1, 3, 5, 3, 1 the first element
// uses 5, 3, 1 and divides by 9. A weight sum that is not positive leaves the element alone.
template <typename T> void LinearSmoothT(T* data, int n, int kernelLength, const double* weights)
{
  if (!data || !weights || n <= 0 || kernelLength <= 0)
    return;
  const std::vector<T> copy(data, data + n);
  const int h = kernelLength / 2;
  for (int t = 0; t < n; ++t)
  {
    // only the weights that fall on data take part, so neither end is read past
    const int qFirst = std::max(0, h - t);
    const int qLast = std::min(kernelLength - 1, n - 1 - t + h);
    double sum = 0;
    double weightSum = 0;
    for (int q = qFirst; q <= qLast; ++q)
    {
      sum += double(copy[size_t(t - h + q)]) * weights[q];
      weightSum += weights[q];
    }
    if (weightSum > 0)
      data[t] = StoreAs<T>(sum / weightSum);
  }
}

// Weighted sum over a size^3 block without a division, so for a mean the weights must already sum
// to 1, as those from GaussianKernelT do.
template <typename T> T GaussianSmoothingT(const T* values, const T* weights, int size)
{
  if (!values || !weights || size <= 0)
    return T(0);
  const int count = size * size * size;
  T sum = 0;
  for (int i = 0; i < count; ++i)
    sum += values[i] * weights[i];
  return sum;
}

// ---------------------------------------------------------------------------------------------------------
// Geometry

// Squared distance from x to the closest point of the segment p1 -> p2.
float SegmentDistance2(const float* x, const float* p1, const float* p2)
{
  // num / den is the foot of the perpendicular along the segment, 0 at p1 and 1 at p2. On one axis
  // with p1 = 0, p2 = 2 and x = 3 it is 6 / 4 = 1.5, beyond the end, so p2 is closest and the
  // result is 1.
  const float d[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
  double num = 0, den = 0;
  for (int i = 0; i < 3; ++i)
  {
    num += double(x[i] - p1[i]) * d[i];
    den += double(d[i]) * d[i];
  }
  const double tolerance = std::abs(0.00001 * num);
  float closest[3];
  double t = 0;
  // t is assigned in the last operand, so the branches below can use it. den <= 0 catches the case
  // where num and den are both 0 and the tolerance test is false.
  if ((-tolerance < den && den < tolerance) || den <= 0 || (t = num / den) < 0)
  {
    // a segment negligible against the distance counts as its first point
    std::copy(p1, p1 + 3, closest);
  }
  else if (t > 1)
  {
    std::copy(p2, p2 + 3, closest);
  }
  else
  {
    for (int i = 0; i < 3; ++i)
      closest[i] = float(p1[i] + t * d[i]);
  }
  float dist2 = 0;
  for (int i = 0; i < 3; ++i)
  {
    const float e = x[i] - closest[i];
    dist2 += e * e;
  }
  return dist2;
}

// c is written while a and b are still being read, so it must not be one of them.
template <typename T> void Cross(const T* a, const T* b, T* c)
{
  c[0] = a[1] * b[2] - a[2] * b[1];
  c[1] = a[2] * b[0] - a[0] * b[2];
  c[2] = a[0] * b[1] - a[1] * b[0];
}

template <typename T> T Dot(const T* a, const T* b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

template <typename T> T Norm(const T* a)
{
  return std::sqrt(Dot(a, a));
}

// A zero vector stays zero instead of becoming NaN.
template <typename T> void NormalizeIfNonZero(T* a)
{
  const T length = Norm(a);
  if (length != T(0))
    for (int i = 0; i < 3; ++i)
      a[i] /= length;
}

// Finds the centre where two perpendicular bisectors meet. (1,0,0), (0,1,0), (-1,0,0) give centre
// 0, radius 1 and normal (0,0,1), the side from which the path runs counter-clockwise. Returns 0
// for points on one line or coinciding neighbours; normal may then hold an intermediate value.
template <typename T>
int ThreePointsToCircleT(const T* p1, const T* p2, const T* p3, T* centre, T* normal, T* radius)
{
  if (!p1 || !p2 || !p3 || !centre || !normal || !radius)
    return 0;
  T u[3], v[3];
  for (int i = 0; i < 3; ++i)
  {
    u[i] = p2[i] - p1[i];
    v[i] = p3[i] - p2[i];
  }
  NormalizeIfNonZero(u);
  NormalizeIfNonZero(v);
  Cross(u, v, normal);
  // in-plane directions of the two perpendicular bisectors
  T b1[3], b2[3];
  Cross(u, normal, b1);
  Cross(v, normal, b2);
  const T l1 = Norm(b1);
  const T l2 = Norm(b2);
  const T tiny = T(1e-8);
  // With unit u and v both lengths equal the sine of the angle between them, so points on a line
  // end here.
  if (l1 < tiny || l2 < tiny)
    return 0;
  for (int i = 0; i < 3; ++i)
  {
    b1[i] /= l1;
    b2[i] /= l2;
  }
  if (std::abs(b1[0] - b2[0]) < tiny && std::abs(b1[1] - b2[1]) < tiny && std::abs(b1[2] - b2[2]) < tiny)
    return 0;

  // Lines m1 + s b1 and m2 + t b2 lie in one plane; s from the 2 x 2 normal equations.
  T m1[3], m2[3], r[3];
  for (int i = 0; i < 3; ++i)
  {
    m1[i] = (p1[i] + p2[i]) / T(2);
    m2[i] = (p2[i] + p3[i]) / T(2);
    r[i] = m2[i] - m1[i];
  }
  // Solves s - d * t = r.b1 and d * s - t = r.b2 for s. t is not needed, since the centre follows
  // from the first line.
  const T d = Dot(b1, b2);
  const T s = (Dot(r, b1) - d * Dot(r, b2)) / (T(1) - d * d);
  T offset[3];
  for (int i = 0; i < 3; ++i)
  {
    centre[i] = m1[i] + s * b1[i];
    offset[i] = centre[i] - p1[i];
  }
  *radius = Norm(offset);
  NormalizeIfNonZero(normal);
  return 1;
}

// n samples span n - 1 intervals: 1, 2, 3 with step 1 give 1.5 + 2.5 = 4. Fewer than two samples
// give 0.
template <typename T> double TrapezoidalIntegrateT(const T* values, int n, double step)
{
  if (!values || n < 2)
    return 0;
  double sum = 0;
  for (int i = 0; i < n - 1; ++i)
    sum += (double(values[i]) + double(values[i + 1])) * step * 0.5;
  return sum;
}

// ---------------------------------------------------------------------------------------------------------
// Histograms

// NaN and infinite values stay out of every histogram; integer voxels are always counted.
template <typename T> inline bool Countable(T value)
{
  // Comparisons with NaN are false, so this one test rejects NaN and both infinities.
  if constexpr (std::is_floating_point_v<T>)
    return std::abs(value) <= std::numeric_limits<T>::max();
  else
    return true;
}

// Extremes of the countable values and how many there are. With count 0, min and max do not form a
// usable range, so callers test count first.
struct ValueRange
{
  double min = 0;
  double max = 0;
  long count = 0;
};

template <typename T> ValueRange FindRange(const T* data, long n)
{
  ValueRange range;
  if (!data || n <= 0)
    return range;
  if constexpr (std::is_floating_point_v<T>)
  {
    // Independent lanes let the compiler keep the running minimum and maximum in vector registers; each
    // lane skips what is not countable by keeping its own value.
    constexpr int kLanes = 16;
    T lo[kLanes], hi[kLanes];
    long count[kLanes];
    for (int j = 0; j < kLanes; ++j)
    {
      lo[j] = std::numeric_limits<T>::infinity();
      hi[j] = -std::numeric_limits<T>::infinity();
      count[j] = 0;
    }
    long i = 0;
    for (; i + kLanes <= n; i += kLanes)
    {
      for (int j = 0; j < kLanes; ++j)
      {
        const T value = data[i + j];
        const bool countable = Countable(value);
        const T low = countable ? value : lo[j];
        const T high = countable ? value : hi[j];
        lo[j] = low < lo[j] ? low : lo[j];
        hi[j] = high > hi[j] ? high : hi[j];
        count[j] += countable ? 1 : 0;
      }
    }
    T lowest = std::numeric_limits<T>::infinity();
    T highest = -lowest;
    long total = 0;
    for (int j = 0; j < kLanes; ++j)
    {
      lowest = lo[j] < lowest ? lo[j] : lowest;
      highest = hi[j] > highest ? hi[j] : highest;
      total += count[j];
    }
    for (; i < n; ++i)
    {
      const T value = data[i];
      if (Countable(value))
      {
        lowest = value < lowest ? value : lowest;
        highest = value > highest ? value : highest;
        ++total;
      }
    }
    range.min = double(lowest);
    range.max = double(highest);
    range.count = total;
  }
  else
  {
    T lo = data[0];
    T hi = data[0];
    for (long i = 1; i < n; ++i)
    {
      lo = std::min(lo, data[i]);
      hi = std::max(hi, data[i]);
    }
    range.min = double(lo);
    range.max = double(hi);
    range.count = n;
  }
  return range;
}

// Counts countable values into equal-width bins from minimum: bin trunc((value - minimum) / width), clamped
// to 0 .. binCount - 1 (a NaN quotient lands in bin 0).
template <typename T>
void CountBins(const T* data, long n, double minimum, double width, long* bins, int binCount)
{
  std::fill(bins, bins + binCount, 0L);
  if (!data || n <= 0)
    return;
  // Bin indexes are computed a block at a time in a branch-free loop; values left out get the spare index
  // binCount. The increments go to four interleaved partial histograms, because runs of one value (a
  // background) would otherwise make every increment wait for the one before.
  const int lanes = binCount <= 4096 ? 4 : 1;
  const size_t stride = size_t(binCount) + 1;
  std::vector<long> partial(size_t(lanes) * stride, 0L);
  const double last = binCount - 1;
  constexpr long kBlock = 256;
  int index[kBlock];
  for (long start = 0; start < n; start += kBlock)
  {
    const long count = std::min(kBlock, n - start);
    const T* block = data + start;
    for (long i = 0; i < count; ++i)
    {
      double q = (double(block[i]) - minimum) / width;
      // The maximum itself gives a quotient of about binCount and must be clamped: for 0 to 10 in
      // 5 bins, 10 / 2 = 5 goes to bin 4. NaN fails both tests and becomes 0, which keeps int(q)
      // in range.
      q = q >= last ? last : q;
      q = q >= 1 ? q : 0;
      index[i] = Countable(block[i]) ? int(q) : binCount;
    }
    if (lanes == 4)
    {
      long* p0 = partial.data();
      long* p1 = p0 + stride;
      long* p2 = p1 + stride;
      long* p3 = p2 + stride;
      long i = 0;
      for (; i + 4 <= count; i += 4)
      {
        ++p0[index[i]];
        ++p1[index[i + 1]];
        ++p2[index[i + 2]];
        ++p3[index[i + 3]];
      }
      for (; i < count; ++i)
        ++p0[index[i]];
    }
    else
    {
      for (long i = 0; i < count; ++i)
        ++partial[size_t(index[i])];
    }
  }
  for (int lane = 0; lane < lanes; ++lane)
    for (int b = 0; b < binCount; ++b)
      bins[b] += partial[size_t(lane) * stride + size_t(b)];
}

// Equal values would give width 0 and then a division by it. With 1 / binCount instead they land
// in bin 0.
double BinWidth(const ValueRange& range, int binCount)
{
  const double width = (range.max - range.min) / binCount;
  return width == 0 ? 1.0 / binCount : width;
}

// Returns the bin width and stores the smallest and largest value in range when given. Without a
// countable value the bins are zero and the range is 0 to 1. Null bins or a binCount below 1
// return 0 with nothing written.
template <typename T> double HistogramT(const T* data, long n, long* bins, int binCount, double* range)
{
  if (!bins || binCount < 1)
    return 0;
  const ValueRange values = FindRange(data, n);
  if (values.count == 0)
  {
    std::fill(bins, bins + binCount, 0L);
    if (range)
    {
      range[0] = 0;
      range[1] = 1;
    }
    return 1.0 / (binCount - 1);
  }
  const double width = BinWidth(values, binCount);
  CountBins(data, n, values.min, width, bins, binCount);
  if (range)
  {
    range[0] = values.min;
    range[1] = values.max;
  }
  return width;
}

// Takes as threshold the first valley of the smoothed histogram above the darkest 5 %. A coarse
// histogram of 100 bins first locates the brightest 5 %, so that a few bright outliers do not make
// the bins of the second one too wide.
template <typename T>
double AutoThresholdT(const T* data, long n, int binCount, double* range, double* topLevel)
{
  if (binCount < 1)
    binCount = 1;
  // One pass for the range, shared by both histograms; they take one pass each.
  ValueRange values = FindRange(data, n);
  constexpr int kPreBins = 100;
  long preBins[kPreBins];
  double w100;
  if (values.count == 0)
  {
    // no countable value: the empty histogram's range and width
    values.min = 0;
    values.max = 1;
    w100 = 1.0 / (kPreBins - 1);
    std::fill(preBins, preBins + kPreBins, 0L);
  }
  else
  {
    w100 = BinWidth(values, kPreBins);
    if (w100 == 0)
      return 0.5;
    CountBins(data, n, values.min, w100, preBins, kPreBins);
  }

  // The brightest 5 %: k is the bin just below them. Only countable values take part.
  const double t = 0.05 * double(values.count);
  int k = kPreBins - 1;
  if (t > 0)
  {
    // Adds bins from the top until 5 % is reached. With 1000 values t is 50; top bins of 30 and 25
    // end it after two, so k = 97 and the top level is the centre of bin 98. k becomes -1 when bin
    // 0 is needed too.
    double sum = 0;
    int i = kPreBins - 1;
    while (i >= 0 && t > sum)
      sum += double(preBins[i--]);
    k = i;
  }
  if (topLevel)
    *topLevel = values.min + (k + 1.5) * w100;

  // binCount bins span the range below the brightest 5 %; the whole range gets proportionally more.
  double wanted = (values.max - values.min) / ((k + 0.5) * w100 / binCount);
  // The negated test also catches NaN, and constant data gives a value below 2. A range of 100
  // with w100 = 1, k = 79 and 50 bins gives 100 / 1.59 = 62.9, hence 62 bins. At least two bins
  // keep binCount2 - 1 from being 0.
  if (!(wanted >= 2))
    wanted = 2;
  const int binCount2 = wanted < double(INT_MAX / 2) ? int(wanted) : INT_MAX / 2;

  std::vector<long> bins(static_cast<size_t>(binCount2));
  double w;
  if (values.count == 0)
  {
    w = 1.0 / (binCount2 - 1);
  }
  else
  {
    w = BinWidth(values, binCount2);
    CountBins(data, n, values.min, w, bins.data(), binCount2);
  }

  std::vector<double> smoothed(bins.begin(), bins.end());
  static const double kWeights[5] = {1, 3, 5, 3, 1};
  LinearSmoothT(smoothed.data(), binCount2, 5, kWeights);

  // Skip the darkest 5 %.
  int m = 0;
  if (t > 0)
  {
    double sum = 0;
    // m ends just past the bins holding the darkest 5 %, counted in the raw bins and not the
    // smoothed ones.
    while (m < binCount2 && t > sum)
      sum += double(bins[size_t(m++)]);
  }
  int valley = 0;
  if (m < binCount2 - 1)
  {
    // These limits make sure that both neighbours exist. The test is strict on both sides, so a
    // flat bottom does not count. With no valley found, valley stays 0 and the result is the
    // centre of the first bin.
    for (int i = std::max(m, 1); i <= binCount2 - 2; ++i)
    {
      if (smoothed[size_t(i)] < smoothed[size_t(i - 1)] && smoothed[size_t(i)] < smoothed[size_t(i + 1)])
      {
        valley = i;
        break;
      }
    }
  }
  if (range)
  {
    range[0] = values.min;
    range[1] = values.max;
  }
  return values.min + (valley + 0.5) * w;
}

// Stores the window in element 0 and the level in element 1. Threshold 100 and top level 500 give
// the window 1.7 * 400 = 680 and the level 300 + 50 = 350.
template <typename T> void AutoWindowLevelT(const T* data, long n, double* windowLevel)
{
  if (!windowLevel)
    return;
  double range[2] = {0, 0};
  double top = 0;
  const double threshold = AutoThresholdT(data, n, 50, range, &top);
  double window = 1.7 * (top - threshold);
  // A top level at or below the threshold gives no usable window, so a part of the full range
  // takes its place: a range of 1000 gives 400.
  if (!(window > 0))
    window = (range[1] - range[0]) / 2.5;
  windowLevel[0] = window;
  windowLevel[1] = 0.5 * (threshold + top) + 0.125 * (top - threshold);
}

void WriteFactorFailure()
{
  std::fputs("Unable to factor linear system", stdout);
  std::fflush(stdout);
}

} // namespace

// -------------------------------------------------------------------------------------------------------------
// LU method

int LUFactorLinearSystem(double** a, int* index, int n, double* scale)
{
  // Factors a in place with row exchanges: U on and above the diagonal, L below it with an implied
  // diagonal of 1. index[j] records the row exchanged with row j, which LUSolveLinearSystem needs.
  // Returns 1, also for n <= 0; when it returns 0, a may be partly overwritten.
  if (n <= 0)
    return 1;
  if (!a || !index || !scale)
    return 0;
  // implicit scaling: each row by its largest magnitude
  for (int i = 0; i < n; ++i)
  {
    double largest = 0;
    for (int j = 0; j < n; ++j)
      largest = std::max(largest, std::abs(a[i][j]));
    if (largest == 0)
    {
      WriteFactorFailure();
      return 0;
    }
    scale[i] = 1.0 / largest;
  }
  // Crout's method, column by column
  for (int j = 0; j < n; ++j)
  {
    for (int i = 0; i < j; ++i)
    {
      double sum = a[i][j];
      for (int k = 0; k < i; ++k)
        sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
    }
    double largest = 0;
    int pivot = j;
    for (int i = j; i < n; ++i)
    {
      double sum = a[i][j];
      for (int k = 0; k < j; ++k)
        sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
      // Candidates are weighed by the size of their original row, so a row of merely large numbers
      // does not win the pivot. Among equals the last row is taken.
      const double candidate = scale[i] * std::abs(sum);
      if (candidate >= largest)
      {
        largest = candidate;
        pivot = i;
      }
    }
    if (pivot != j)
    {
      for (int k = 0; k < n; ++k)
        std::swap(a[pivot][k], a[j][k]);
      // scale[j] is not read again during the factorisation, so moving the one value is enough.
      scale[pivot] = scale[j];
    }
    index[j] = pivot;
    // Tested after the exchange, so it concerns the chosen pivot. The limit is absolute and does
    // not follow the size of the elements.
    if (std::abs(a[j][j]) <= 1e-12)
    {
      WriteFactorFailure();
      return 0;
    }
    if (j != n - 1)
    {
      const double inverse = 1.0 / a[j][j];
      for (int i = j + 1; i < n; ++i)
        a[i][j] *= inverse;
    }
  }
  return 1;
}

// Solves a x = b from the factors and leaves x in b. index must come from the same factorisation;
// a and index stay unchanged and can serve further right-hand sides.
void LUSolveLinearSystem(double** a, int* index, double* b, int n)
{
  if (!a || !index || !b)
    return;
  // forward substitution, applying the row exchanges; sums start at the first non-zero element of b
  int first = -1;
  for (int i = 0; i < n; ++i)
  {
    const int row = index[i];
    double sum = b[row];
    b[row] = b[i];
    if (first >= 0)
    {
      // Starting at first skips products with zeros, which pays for the unit vectors that
      // invertMatrix passes.
      for (int j = first; j <= i - 1; ++j)
        sum -= a[i][j] * b[j];
    }
    else if (sum != 0)
    {
      first = i;
    }
    b[i] = sum;
  }
  for (int i = n - 1; i >= 0; --i)
  {
    double sum = b[i];
    for (int j = i + 1; j < n; ++j)
      sum -= a[i][j] * b[j];
    b[i] = sum / a[i][i];
  }
}

// Solves for one unit vector per column. a is replaced by its factors, which all n solves read, so
// ai must be a different matrix. index and scale need n elements each.
int invertMatrix(double** a, double** ai, int n, int* index, double* scale)
{
  if (n <= 0)
    return 1;
  if (!ai || LUFactorLinearSystem(a, index, n, scale) == 0)
    return 0;
  // the scale values are spent after factorising: the array now carries one column at a time
  double* column = scale;
  for (int j = 0; j < n; ++j)
  {
    std::fill(column, column + n, 0.0);
    column[j] = 1;
    LUSolveLinearSystem(a, index, column, n);
    for (int i = 0; i < n; ++i)
      ai[i][j] = column[i];
  }
  return 1;
}

// -------------------------------------------------------------------------------------------------------------
// CMyMath

CMyMath::CMyMath() = default;

CMyMath::~CMyMath() = default;

double** CMyMath::Matrix_d(int rows, int cols)
{
  return NewMatrix<double>(rows, cols);
}

float** CMyMath::Matrix_f(int rows, int cols)
{
  return NewMatrix<float>(rows, cols);
}

short** CMyMath::Matrix_s(int rows, int cols)
{
  return NewMatrix<short>(rows, cols);
}

void CMyMath::FreeMatrix(double** m, int rows)
{
  DeleteMatrix(m, rows);
}

void CMyMath::FreeMatrix(float** m, int rows)
{
  DeleteMatrix(m, rows);
}

void CMyMath::FreeMatrix(short** m, int rows)
{
  DeleteMatrix(m, rows);
}

// Works on a copy, because the factorisation overwrites its matrix; in stays intact and out may be
// the same matrix. When it returns false, out is untouched. n <= 0 counts as success.
bool CMyMath::InvertMatrix(double** out, const double* const* in, int n)
{
  if (n <= 0)
    return true;
  if (!out || !in)
    return false;
  // Work storage is local (several threads invert at once); small matrices allocate nothing.
  constexpr int kLocal = 10;
  int localIndex[kLocal];
  double localScale[kLocal];
  std::vector<int> heapIndex;
  std::vector<double> heapScale;
  int* index = localIndex;
  double* scale = localScale;
  if (n > kLocal)
  {
    heapIndex.resize(size_t(n));
    heapScale.resize(size_t(n));
    index = heapIndex.data();
    scale = heapScale.data();
  }
  ScratchMatrix<double, kLocal * kLocal, kLocal> work(n, n);
  double** a = work.Rows();
  for (int r = 0; r < n; ++r)
    std::copy(in[r], in[r] + n, a[r]);
  return invertMatrix(a, out, n, index, scale) != 0;
}

// The result is built locally and copied on success, so out keeps its old content when the matrix
// is singular.
bool CMyMath::InvertMatrix(double out[3][3], const double in[3][3])
{
  const double* inRows[3] = {in[0], in[1], in[2]};
  double result[3][3];
  double* outRows[3] = {result[0], result[1], result[2]};
  const bool ok = InvertMatrix(outRows, inRows, 3);
  if (ok)
    std::copy(&result[0][0], &result[0][0] + 9, &out[0][0]);
  return ok;
}

bool CMyMath::InvertMatrix4x4(double out[4][4], const double in[4][4])
{
  const double* inRows[4] = {in[0], in[1], in[2], in[3]};
  double result[4][4];
  double* outRows[4] = {result[0], result[1], result[2], result[3]};
  const bool ok = InvertMatrix(outRows, inRows, 4);
  if (ok)
    std::copy(&result[0][0], &result[0][0] + 16, &out[0][0]);
  return ok;
}

// Expands along row 0 with alternating signs, computing in double. diag(2, 3, 4, 5) has one
// non-zero term, 2 * 60 = 120.
double CMyMath::MatrixDeterminant4x4(const float m[4][4])
{
  double det = 0;
  for (int col = 0; col < 4; ++col)
  {
    // the 3 x 3 minor without row 0 and column col
    double minor[3][3];
    for (int r = 1; r < 4; ++r)
    {
      int c2 = 0;
      for (int c = 0; c < 4; ++c)
        if (c != col)
          minor[r - 1][c2++] = double(m[r][c]);
    }
    const double d3 = minor[0][0] * (minor[1][1] * minor[2][2] - minor[1][2] * minor[2][1]) -
                      minor[0][1] * (minor[1][0] * minor[2][2] - minor[1][2] * minor[2][0]) +
                      minor[0][2] * (minor[1][0] * minor[2][1] - minor[1][1] * minor[2][0]);
    const double term = double(m[0][col]) * d3;
    det += (col % 2 == 0) ? term : -term;
  }
  return det;
}

// Indices start at 1 and index 0 is not used: a needs m + 1 rows of n + 1 elements, v needs n + 1
// rows of n + 1, and w needs n + 1 elements.
void CMyMath::SingularValueDecomposition(double** a, int m, int n, double* w, double** v)
{
  SvdT(a, m, n, w, v);
}

void CMyMath::SingularValueDecomposition(float** a, int m, int n, float* w, float** v)
{
  SvdT(a, m, n, w, v);
}

void CMyMath::PseudoInverse(double** out, const double* const* in, int m, int n)
{
  PseudoInverseT(out, in, m, n);
}

void CMyMath::PseudoInverse(float** out, const float* const* in, int m, int n)
{
  PseudoInverseT(out, in, m, n);
}

void CMyMath::PseudoInverse(double out[3][3], const double in[3][3])
{
  PseudoInverseFixed<double, 3>(out, in);
}

void CMyMath::PseudoInverse(float out[3][3], const float in[3][3])
{
  PseudoInverseFixed<float, 3>(out, in);
}

void CMyMath::PseudoInverse4x4(double out[4][4], const double in[4][4])
{
  PseudoInverseFixed<double, 4>(out, in);
}

void CMyMath::PseudoInverse4x4(float out[4][4], const float in[4][4])
{
  PseudoInverseFixed<float, 4>(out, in);
}

// Indices start at 0, unlike the decomposition. Pass a copy when the matrix is needed afterwards.
int CMyMath::MyJacobi(double** a, int n, double* values, double** vectors)
{
  return JacobiT(a, n, values, vectors);
}

int CMyMath::MyJacobi(float** a, int n, float* values, float** vectors)
{
  return JacobiT(a, n, values, vectors);
}

// vectors needs three rows of three elements; column k belongs to values[k], the largest value
// first.
void CMyMath::ComputeEigens(const double* tensor, double* values, double** vectors)
{
  ComputeEigensT(tensor, values, vectors);
}

void CMyMath::ComputeEigens(const float* tensor, float* values, float** vectors)
{
  ComputeEigensT(tensor, values, vectors);
}

void CMyMath::Eigsrt(double* values, double** vectors, int n)
{
  EigsrtT(values, vectors, n);
}

void CMyMath::Eigsrt(float* values, float** vectors, int n)
{
  EigsrtT(values, vectors, n);
}

void CMyMath::ClosestOrth(const double in[3][3], double out[3][3])
{
  ClosestOrthT(in, out);
}

void CMyMath::ClosestOrth(const float in[3][3], float out[3][3])
{
  ClosestOrthT(in, out);
}

void CMyMath::GaussianKernel(double*& kernel, int size, double sigma)
{
  GaussianKernelT(kernel, size, sigma);
}

void CMyMath::GaussianKernel(float*& kernel, int size, float sigma)
{
  GaussianKernelT(kernel, size, sigma);
}

void CMyMath::SmoothVolume(const double* in, const int* dim3, int kernelSize, double sigma, double* out)
{
  SmoothVolumeT(in, dim3, kernelSize, sigma, out);
}

void CMyMath::SmoothVolume(const float* in, const int* dim3, int kernelSize, double sigma, float* out)
{
  SmoothVolumeT(in, dim3, kernelSize, sigma, out);
}

// The weights are non-negative and sum to 1, so a mean stays within the range of its inputs and
// fits the integer type.
void CMyMath::SmoothVolume(const int* in, const int* dim3, int kernelSize, double sigma, int* out)
{
  SmoothVolumeT(in, dim3, kernelSize, sigma, out);
}

void CMyMath::SmoothVolume(const short* in, const int* dim3, int kernelSize, double sigma, short* out)
{
  SmoothVolumeT(in, dim3, kernelSize, sigma, out);
}

void CMyMath::SmoothVolume(const unsigned char* in, const int* dim3, int kernelSize, double sigma,
                           unsigned char* out)
{
  SmoothVolumeT(in, dim3, kernelSize, sigma, out);
}

// The weights need not sum to 1, because each mean is divided by the weights it used.
void CMyMath::LinearSmooth(double* data, int n, int kernelLength, const double* weights)
{
  LinearSmoothT(data, n, kernelLength, weights);
}

void CMyMath::LinearSmooth(float* data, int n, int kernelLength, const double* weights)
{
  LinearSmoothT(data, n, kernelLength, weights);
}

void CMyMath::LinearSmooth(short* data, int n, int kernelLength, const double* weights)
{
  LinearSmoothT(data, n, kernelLength, weights);
}

void CMyMath::LinearSmooth(int* data, int n, int kernelLength, const double* weights)
{
  LinearSmoothT(data, n, kernelLength, weights);
}

double CMyMath::GaussianSmoothing(const double* values, const double* weights, int size)
{
  return GaussianSmoothingT(values, weights, size);
}

float CMyMath::GaussianSmoothing(const float* values, const float* weights, int size)
{
  return GaussianSmoothingT(values, weights, size);
}

// Heckbert's scan-line seed fill (boundary form). Each entry is a filled span of row y whose neighbour row
// y + dy is still to be explored. The stack grows as needed, so no span is ever dropped.
void CMyMath::FloodFill(char** rows, int x, int y, int xMin, int yMin, int xMax, int yMax, int fillValue,
                        int borderValue)
{
  if (!rows || x < xMin || x > xMax || y < yMin || y > yMax)
    return;
  // Both values are narrowed to a byte, as the cells are, so 200 compares equal whether char is
  // signed or not.
  const unsigned char fill = static_cast<unsigned char>(fillValue);
  const unsigned char border = static_cast<unsigned char>(borderValue);
  // A cell that already holds the fill value stops the fill just as the border does. This also
  // makes the loop end, since a filled cell is not taken again.
  auto inside = [&](int px, int py)
  {
    const unsigned char cell = static_cast<unsigned char>(rows[py][px]);
    return cell != fill && cell != border;
  };
  if (!inside(x, y))
    return;

  struct Span
  {
    int y, xl, xr, dy;
  };
  std::vector<Span> stack;
  stack.reserve(256);
  // Drops spans whose neighbour row lies outside yMin..yMax, so a popped span leads to a valid
  // row.
  auto push = [&](int sy, int xl, int xr, int dy)
  {
    if (sy + dy >= yMin && sy + dy <= yMax)
      stack.push_back({sy, xl, xr, dy});
  };
  // The seed enters as two spans: one leading to row y + 1, and one that reaches row y itself from
  // below. The stack returns the last one first, so row y is filled before its neighbours.
  push(y, x, x, 1);
  push(y + 1, x, x, -1); // the seed row itself, popped first

  while (!stack.empty())
  {
    const Span span = stack.back();
    stack.pop_back();
    const int dy = span.dy;
    const int row = span.y + dy;
    const int x1 = span.xl;
    const int x2 = span.xr;
    char* line = rows[row];

    int px = x1;
    for (; px >= xMin && inside(px, row); --px)
      line[px] = static_cast<char>(fill);
    int left = px + 1;
    // When x1 itself could not be filled, go straight to the search for the next fillable cell.
    bool searchOnly = px >= x1;
    if (!searchOnly)
    {
      if (left < x1)
        push(row, left, x1 - 1, -dy); // leak on the left
      px = x1 + 1;
    }
    do
    {
      if (!searchOnly)
      {
        for (; px <= xMax && inside(px, row); ++px)
          line[px] = static_cast<char>(fill);
        // The run continues in direction dy. Where it reaches past the parent span it may also
        // lead back, so the overhanging parts are pushed with -dy.
        push(row, left, px - 1, dy);
        if (px > x2 + 1)
          push(row, x2 + 1, px - 1, -dy); // leak on the right
      }
      searchOnly = false;
      // Skips the cell that ended the run and looks for the next fillable one up to x2, since one
      // parent span can touch several separate runs.
      for (++px; px <= x2 && !inside(px, row); ++px)
      {
      }
      left = px;
    } while (px <= x2);
  }
}

// Finds the nearest vertex first and then measures just the one or two segments that meet there.
// vertices holds n triples x, y, z. Null input or n <= 0 gives infinity and leaves the outputs
// unwritten.
double CMyMath::DistanceToPolyline(const float* point, const float* vertices, int n, int* segmentIndex,
                                   float* direction)
{
  if (!point || !vertices || n <= 0)
    return std::numeric_limits<double>::infinity();

  auto vertex = [&](int i) { return vertices + 3 * size_t(i); };
  int nearest = 0;
  float best = 0;
  for (int i = 0; i < n; ++i)
  {
    const float* v = vertex(i);
    const float dx = point[0] - v[0], dy = point[1] - v[1], dz = point[2] - v[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (i == 0 || d2 < best)
    {
      best = d2;
      nearest = i;
    }
  }
  // A single vertex has no segment, so the distance to that point and a zero direction are
  // returned.
  if (n == 1)
  {
    if (segmentIndex)
      *segmentIndex = 0;
    if (direction)
      std::fill(direction, direction + 3, 0.0f);
    return std::sqrt(double(best));
  }

  int segment;
  float dist2;
  if (nearest == 0)
  {
    segment = 0;
    dist2 = SegmentDistance2(point, vertex(0), vertex(1));
  }
  else if (nearest == n - 1)
  {
    segment = n - 2;
    dist2 = SegmentDistance2(point, vertex(n - 2), vertex(n - 1));
  }
  else
  {
    segment = nearest - 1;
    // The nearest vertex is passed as p1 both times, because SegmentDistance2 falls back to p1 for
    // a segment of negligible length. On a tie the segment before the vertex stays.
    dist2 = SegmentDistance2(point, vertex(nearest), vertex(nearest - 1));
    const float after = SegmentDistance2(point, vertex(nearest), vertex(nearest + 1));
    if (after < dist2)
    {
      dist2 = after;
      segment = nearest;
    }
  }
  if (segmentIndex)
    *segmentIndex = segment;
  if (direction)
  {
    const float* a = vertex(segment);
    const float* b = vertex(segment + 1);
    for (int i = 0; i < 3; ++i)
      direction[i] = b[i] - a[i];
    NormalizeIfNonZero(direction);
  }
  return std::sqrt(double(dist2));
}

int CMyMath::ThreePointsToCircle(const double* p1, const double* p2, const double* p3, double* centre,
                                 double* normal, double* radius)
{
  return ThreePointsToCircleT(p1, p2, p3, centre, normal, radius);
}

int CMyMath::ThreePointsToCircle(const float* p1, const float* p2, const float* p3, float* centre,
                                 float* normal, float* radius)
{
  return ThreePointsToCircleT(p1, p2, p3, centre, normal, radius);
}

// The template checks the three point pointers, but the table holding them must be tested before
// it is read.
int CMyMath::ThreePointsToCircle(const double* const* points, double* centre, double* normal, double* radius)
{
  if (!points)
    return 0;
  return ThreePointsToCircleT(points[0], points[1], points[2], centre, normal, radius);
}

int CMyMath::ThreePointsToCircle(const float* const* points, float* centre, float* normal, float* radius)
{
  if (!points)
    return 0;
  return ThreePointsToCircleT(points[0], points[1], points[2], centre, normal, radius);
}

// theta is the angle from the z axis, 0 to pi. phi lies in the xy plane from -pi/2 to 3 pi/2,
// since x < 0 is mirrored: (-1, -1, 0) gives pi + pi/4. On the z axis phi is 0, and at the origin
// the three results are 0. Null outputs are skipped.
void CMyMath::Cart2Sphere(const double& x, const double& y, const double& z, double* theta, double* phi,
                          double* r)
{
  const double radius = std::sqrt(x * x + y * y + z * z);
  double t = 0, p = 0;
  if (radius != 0)
  {
    t = std::acos(z / radius);
    const double rho = std::sqrt(x * x + y * y);
    if (rho != 0)
      p = x >= 0 ? std::asin(y / rho) : 3.1415926535 - std::asin(y / rho);
  }
  if (theta)
    *theta = t;
  if (phi)
    *phi = p;
  if (r)
    *r = radius;
}

// Rounds up to 1, 2, 5 or 10 times a power of ten. 0.03 is scaled to 3 with power 2, becomes 5 and
// goes back to 0.05; 340 becomes 500.
double CMyMath::RoundToGrid(double value)
{
  // zero, negative and non-finite values would never reach [1, 10]
  if (!(value > 0) || !std::isfinite(value))
    return value;
  int power = 0;
  double scaled = value;
  while (scaled < 1)
  {
    scaled *= 10;
    ++power;
  }
  while (scaled > 10)
  {
    scaled /= 10;
    --power;
  }
  double step = scaled > 5 ? 10 : scaled > 2 ? 5 : scaled > 1 ? 2 : scaled;
  for (; power > 0; --power)
    step /= 10;
  for (; power < 0; ++power)
    step *= 10;
  return step;
}

// Decimal exponent, the floor of log10: 250 gives 2 and 0.03 gives -2. Zero, negative and
// non-finite values give 0, because the loops would not end for 0 or infinity.
int CMyMath::GetPower(double value)
{
  if (!(value > 0) || !std::isfinite(value))
    return 0;
  int power = 0;
  while (value >= 10)
  {
    value /= 10;
    ++power;
  }
  while (value < 1)
  {
    value *= 10;
    --power;
  }
  return power;
}

double CMyMath::TrapezoidalIntegrate(const double* values, int n, double step)
{
  return TrapezoidalIntegrateT(values, n, step);
}

double CMyMath::TrapezoidalIntegrate(const float* values, int n, double step)
{
  return TrapezoidalIntegrateT(values, n, step);
}

// bins needs binCount elements and is cleared first, so counts do not add up over calls.
double CMyMath::Histogram(const double* data, long n, long* bins, int binCount, double* range)
{
  return HistogramT(data, n, bins, binCount, range);
}

double CMyMath::Histogram(const float* data, long n, long* bins, int binCount, double* range)
{
  return HistogramT(data, n, bins, binCount, range);
}

double CMyMath::Histogram(const int* data, long n, long* bins, int binCount, double* range)
{
  return HistogramT(data, n, bins, binCount, range);
}

double CMyMath::Histogram(const short* data, long n, long* bins, int binCount, double* range)
{
  return HistogramT(data, n, bins, binCount, range);
}

double CMyMath::Histogram(const unsigned char* data, long n, long* bins, int binCount, double* range)
{
  return HistogramT(data, n, bins, binCount, range);
}

// range and topLevel may be null. range receives the extremes of the data, topLevel the upper
// level from which AutoWindowLevel derives its window.
double CMyMath::GetAutoThreshold(const double* data, long n, int binCount, double* range, double* topLevel)
{
  return AutoThresholdT(data, n, binCount, range, topLevel);
}

double CMyMath::GetAutoThreshold(const float* data, long n, int binCount, double* range, double* topLevel)
{
  return AutoThresholdT(data, n, binCount, range, topLevel);
}

double CMyMath::GetAutoThreshold(const int* data, long n, int binCount, double* range, double* topLevel)
{
  return AutoThresholdT(data, n, binCount, range, topLevel);
}

double CMyMath::GetAutoThreshold(const short* data, long n, int binCount, double* range, double* topLevel)
{
  return AutoThresholdT(data, n, binCount, range, topLevel);
}

// windowLevel needs two elements; a null pointer makes the call do nothing. The threshold behind
// it is computed with a binCount of 50.
void CMyMath::AutoWindowLevel(const double* data, long n, double* windowLevel)
{
  AutoWindowLevelT(data, n, windowLevel);
}

void CMyMath::AutoWindowLevel(const float* data, long n, double* windowLevel)
{
  AutoWindowLevelT(data, n, windowLevel);
}

void CMyMath::AutoWindowLevel(const int* data, long n, double* windowLevel)
{
  AutoWindowLevelT(data, n, windowLevel);
}

void CMyMath::AutoWindowLevel(const short* data, long n, double* windowLevel)
{
  AutoWindowLevelT(data, n, windowLevel);
}

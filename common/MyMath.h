#pragma once

// Dense linear algebra, eigen-solvers, smoothing, region filling, small geometry and histogram routines
// shared by the viewer and every command-line tool. Nothing here uses Qt or VTK.
//
// Row-pointer matrices: a table of row pointers, each row its own array; element (r, c) is m[r][c].
// They are made by Matrix_d / Matrix_f / Matrix_s and released by FreeMatrix.
// Eigen-systems hold eigenvector k in column k (v[0][k] .. v[n-1][k]).
// Symmetric tensors hold six values: xx, xy, xz, yy, yz, zz.

// LU factorisation (Crout, implicit scaling, partial pivoting). 1 on success, 0 when singular
// ("Unable to factor linear system" goes to standard output). scale: n work values.
int LUFactorLinearSystem(double** a, int* index, int n, double* scale);
// Solves with a matrix factorised by LUFactorLinearSystem; the solution replaces b.
void LUSolveLinearSystem(double** a, int* index, double* b, int n);
// Inverse of a into ai; a is destroyed. index and scale: n work values each. 1 on success, 0 when singular.
int invertMatrix(double** a, double** ai, int n, int* index, double* scale);

class CMyMath
{
public:
  CMyMath();
  virtual ~CMyMath();

  // ---- Row-pointer matrices: contents undefined; null when an allocation fails.
  static double** Matrix_d(int rows, int cols);
  static float** Matrix_f(int rows, int cols);
  static short** Matrix_s(int rows, int cols);
  // Frees every non-null row, then the table; null is allowed.
  static void FreeMatrix(double** m, int rows);
  static void FreeMatrix(float** m, int rows);
  static void FreeMatrix(short** m, int rows);

  // ---- Inversion: in is left untouched; false (with the LU message) when the matrix is singular.
  static bool InvertMatrix(double** out, const double* const* in, int n);
  static bool InvertMatrix(double out[3][3], const double in[3][3]);
  static bool InvertMatrix4x4(double out[4][4], const double in[4][4]);
  // Cofactor expansion along the first row, in double precision.
  static double MatrixDeterminant4x4(const float m[4][4]);

  // ---- One-based SVD of a tall or square matrix (m >= n): a[1..m][1..n] becomes U, w[1..n] the
  // (unsorted, non-negative) singular values, v[1..n][1..n] the right factor, so that input = U diag(w) V^T.
  static void SingularValueDecomposition(double** a, int m, int n, double* w, double** v);
  static void SingularValueDecomposition(float** a, int m, int n, float* w, float** v);

  // ---- Moore-Penrose pseudo-inverse: out (n x m) of in (m x n), zero-based. Singular values that are
  // exactly zero stay zero; any shape (a wide matrix is handled through its transpose). The fixed-size forms
  // copy in first, so out may be in.
  static void PseudoInverse(double** out, const double* const* in, int m, int n);
  static void PseudoInverse(float** out, const float* const* in, int m, int n);
  static void PseudoInverse(double out[3][3], const double in[3][3]);
  static void PseudoInverse(float out[3][3], const float in[3][3]);
  static void PseudoInverse4x4(double out[4][4], const double in[4][4]);
  static void PseudoInverse4x4(float out[4][4], const float in[4][4]);

  // ---- Symmetric eigen-systems. MyJacobi overwrites a; eigenvalues come sorted into decreasing order and
  // each eigenvector is negated when fewer than ceil(n / 2) of its components are >= 0. Always 1.
  static int MyJacobi(double** a, int n, double* values, double** vectors);
  static int MyJacobi(float** a, int n, float* values, float** vectors);
  // Eigen-system of a symmetric 3 x 3 tensor (six values); vectors: three caller rows of 3 values.
  static void ComputeEigens(const double* tensor, double* values, double** vectors);
  static void ComputeEigens(const float* tensor, float* values, float** vectors);
  // Sorts into decreasing eigenvalues, exchanging eigenvector columns alike (a later equal value wins).
  static void Eigsrt(double* values, double** vectors, int n);
  static void Eigsrt(float* values, float** vectors, int n);
  // Each output row: the nearest signed coordinate axis of the matching input row.
  static void ClosestOrth(const double in[3][3], double out[3][3]);
  static void ClosestOrth(const float in[3][3], float out[3][3]);

  // ---- Smoothing. Kernels are size^3 values, the first offset varying slowest; size must be odd
  // (an even or non-positive size leaves the kernel untouched).
  static void GaussianKernel(double*& kernel, int size, double sigma);
  static void GaussianKernel(float*& kernel, int size, float sigma);
  // Gaussian smoothing of a one-component volume (x fastest); voxels within kernelSize / 2 of a face are
  // copied unchanged. An even kernel size is taken as the next odd one, the neighbourhood it spans.
  static void SmoothVolume(const double* in, const int* dim3, int kernelSize, double sigma, double* out);
  static void SmoothVolume(const float* in, const int* dim3, int kernelSize, double sigma, float* out);
  static void SmoothVolume(const int* in, const int* dim3, int kernelSize, double sigma, int* out);
  static void SmoothVolume(const short* in, const int* dim3, int kernelSize, double sigma, short* out);
  static void SmoothVolume(const unsigned char* in, const int* dim3, int kernelSize, double sigma,
                           unsigned char* out);
  // In-place weighted running mean; near either end only the weights that fall on data count.
  static void LinearSmooth(double* data, int n, int kernelLength, const double* weights);
  static void LinearSmooth(float* data, int n, int kernelLength, const double* weights);
  static void LinearSmooth(short* data, int n, int kernelLength, const double* weights);
  static void LinearSmooth(int* data, int n, int kernelLength, const double* weights);
  // Sum of values[i] x weights[i] over size^3 elements.
  static double GaussianSmoothing(const double* values, const double* weights, int size);
  static float GaussianSmoothing(const float* values, const float* weights, int size);
  // Scan-line seed fill of the 4-connected region around (x, y) of cells that hold neither fillValue nor
  // borderValue, inside [xMin, xMax] x [yMin, yMax]; rows[y][x], cells compared as unsigned bytes.
  static void FloodFill(char** rows, int x, int y, int xMin, int yMin, int xMax, int yMax, int fillValue,
                        int borderValue);

  // ---- Geometry and numerics
  // Distance from a point to a polyline of n float triples; segmentIndex receives i for the segment from
  // vertex i to vertex i + 1, direction the unit vector from vertex i to vertex i + 1.
  static double DistanceToPolyline(const float* point, const float* vertices, int n, int* segmentIndex,
                                   float* direction);
  // Circle through three points: 1 with centre, unit normal and radius; 0 for (nearly) collinear points.
  static int ThreePointsToCircle(const double* p1, const double* p2, const double* p3, double* centre,
                                 double* normal, double* radius);
  static int ThreePointsToCircle(const float* p1, const float* p2, const float* p3, float* centre,
                                 float* normal, float* radius);
  static int ThreePointsToCircle(const double* const* points, double* centre, double* normal, double* radius);
  static int ThreePointsToCircle(const float* const* points, float* centre, float* normal, float* radius);
  // theta from +z, phi in [-pi/2, 3 pi/2).
  static void Cart2Sphere(const double& x, const double& y, const double& z, double* theta, double* phi,
                          double* r);
  // Smallest of 1, 2, 5, 10 times a power of ten not below a positive value (others come back unchanged).
  static double RoundToGrid(double value);
  // floor(log10(value)) of a positive finite value; 0 otherwise.
  static int GetPower(double value);
  static double TrapezoidalIntegrate(const double* values, int n, double step);
  static double TrapezoidalIntegrate(const float* values, int n, double step);

  // ---- Histograms: equal-width bins between the smallest and the largest value; NaN and infinite values
  // are left out. range receives (minimum, maximum). Returns the bin width.
  static double Histogram(const double* data, long n, long* bins, int binCount, double* range = nullptr);
  static double Histogram(const float* data, long n, long* bins, int binCount, double* range = nullptr);
  static double Histogram(const int* data, long n, long* bins, int binCount, double* range = nullptr);
  static double Histogram(const short* data, long n, long* bins, int binCount, double* range = nullptr);
  static double Histogram(const unsigned char* data, long n, long* bins, int binCount,
                          double* range = nullptr);
  // The first valley of the smoothed histogram above the darkest 5 % of the values. topLevel receives the
  // centre of the lowest bin of the brightest 5 %.
  static double GetAutoThreshold(const double* data, long n, int binCount, double* range = nullptr,
                                 double* topLevel = nullptr);
  static double GetAutoThreshold(const float* data, long n, int binCount, double* range = nullptr,
                                 double* topLevel = nullptr);
  static double GetAutoThreshold(const int* data, long n, int binCount, double* range = nullptr,
                                 double* topLevel = nullptr);
  static double GetAutoThreshold(const short* data, long n, int binCount, double* range = nullptr,
                                 double* topLevel = nullptr);
  // windowLevel receives the window and then the level.
  static void AutoWindowLevel(const double* data, long n, double* windowLevel);
  static void AutoWindowLevel(const float* data, long n, double* windowLevel);
  static void AutoWindowLevel(const int* data, long n, double* windowLevel);
  static void AutoWindowLevel(const short* data, long n, double* windowLevel);
};

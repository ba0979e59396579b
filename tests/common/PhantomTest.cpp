// The test-data generators themselves: the diffusion phantom and the reconstruction matrices. Later
// tests compare tool output against their ground truth, so that truth is checked here independently.
#include "DirectionTable.h"
#include "Phantom.h"
#include "ReconMatrix.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <nifti1_io.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace
{

using Vec3 = Phantom::Vec3;

// Both vectors are treated as axes: the absolute dot product makes d and -d the same, so the
// result lies between 0 and 90 degrees. The lengths are divided out, so the inputs need not be
// unit vectors, but neither may be zero.
double AxisAngleDegrees(const Vec3& a, const Vec3& b)
{
  double c = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) /
             std::sqrt((a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) * (b[0] * b[0] + b[1] * b[1] + b[2] * b[2]));
  // Rounding can lift the cosine of two parallel vectors just above 1, where acos returns NaN; the
  // clamp gives 0 degrees instead.
  return std::acos(std::min(1.0, c)) * 180.0 / std::acos(-1.0);
}

// Keeps the lines that parse as three comma-separated numbers and skips the others without an
// error. A file that can't be opened gives an empty list, so callers must check the row count
// before they index.
std::vector<Vec3> ReadTable(const std::string& path)
{
  std::vector<Vec3> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
  {
    Vec3 v;
    if (std::sscanf(line.c_str(), "%lf, %lf, %lf", &v[0], &v[1], &v[2]) == 3)
      rows.push_back(v);
  }
  return rows;
}

// Log-linear least-squares tensor fit, ln(S0 / S_i) = b g^T D g, by the 6x6 normal equations.
Phantom::Tensor FitTensor(const std::vector<Vec3>& gradients, const std::vector<double>& signal, double s0,
                          double b)
{
  // Normal equations with the right-hand side as a seventh column, so that row swaps and
  // eliminations carry it along.
  double a[6][7] = {};
  for (size_t i = 0; i < gradients.size(); i++)
  {
    const Vec3& g = gradients[i];
    // Unknowns in the order xx, xy, xz, yy, yz, zz. The mixed terms are doubled because each
    // occurs twice in g^T D g. The caller compares element by element with a Phantom::Tensor, so
    // this order has to match that type's.
    double row[6] = {g[0] * g[0], 2 * g[0] * g[1], 2 * g[0] * g[2],
                     g[1] * g[1], 2 * g[1] * g[2], g[2] * g[2]};
    // The signal must be positive. With s0 = 20000, a signal of 8987 and b = 1000, this is
    // ln(2.2254) / 1000, about 0.0008.
    double y = std::log(s0 / signal[i]) / b;
    for (int r = 0; r < 6; r++)
    {
      for (int c = 0; c < 6; c++)
        a[r][c] += row[r] * row[c];
      a[r][6] += row[r] * y;
    }
  }
  // Gauss-Jordan elimination: each pass clears column p both above and below the pivot, so no back
  // substitution is needed and each unknown is one division at the end. Fewer than six independent
  // gradient directions would leave a zero pivot.
  for (int p = 0; p < 6; p++)
  {
    int best = p;
    for (int r = p + 1; r < 6; r++)
      if (std::fabs(a[r][p]) > std::fabs(a[best][p]))
        best = r;
    // Moving the largest remaining entry onto the diagonal avoids dividing by a zero or tiny
    // pivot. The swap exchanges whole rows, right-hand side included.
    std::swap(a[p], a[best]);
    for (int r = 0; r < 6; r++)
      if (r != p)
      {
        double f = a[r][p] / a[p][p];
        for (int c = p; c < 7; c++)
          a[r][c] -= f * a[p][c];
      }
  }
  Phantom::Tensor d;
  for (int r = 0; r < 6; r++)
    d[r] = a[r][6] / a[r][r];
  return d;
}

// The ODF tool's linear step: o_j = sum_r M[r][j] s_r, encoding 0 = b0 mean, then the gradients.
std::vector<double> ApplyMatrix(const std::vector<float>& m, const Phantom& ph, int x, int y, int z)
{
  // The matrix has one row for the averaged b0 plus one for each gradient, and 181 columns, one
  // for each ODF direction.
  const int b0 = ph.GetOptions().b0Count, rows = ph.GetOptions().gradientCount + 1, n = 181;
  std::vector<double> s(rows);
  // All b0 volumes are folded into encoding 0, so the matrix size doesn't depend on how many b0
  // volumes were made.
  for (int v = 0; v < b0; v++)
    s[0] += ph.Sample(x, y, z, v);
  s[0] /= b0;
  // Gradient volumes follow the b0 volumes: with b0Count = 2, encoding 1 is volume 2.
  for (int r = 1; r < rows; r++)
    s[r] = ph.Sample(x, y, z, b0 + r - 1);
  std::vector<double> odf(n, 0.0);
  // The weights are stored encoding by encoding, so direction j of encoding r sits at r * 181 + j.
  for (int r = 0; r < rows; r++)
    for (int j = 0; j < n; j++)
      odf[j] += m[size_t(r) * n + j] * s[r];
  return odf;
}

// A voxel position with the label expected there. It has no z because the layout is the same in
// each slice the tests look at.
struct VoxelCase
{
  int x, y;
  int label;
};
// Default 24 x 24 grid: the x bundle covers y 4..7, the y bundle x 4..7, the arc radii 9.6 to 14.4
// around the corner (24, 24).
const VoxelCase kVoxels[] = {{15, 5, Phantom::LabelBundleX},
                             {5, 15, Phantom::LabelBundleY},
                             {5, 5, Phantom::LabelBundleX | Phantom::LabelBundleY},
                             {15, 15, Phantom::LabelArc},
                             {20, 2, Phantom::LabelBackground},
                             {2, 20, Phantom::LabelBackground}};

} // namespace

TEST(Phantom, LabelsAndDirectionsFollowTheLayout)
{
  Phantom ph;
  ASSERT_TRUE(ph.IsValid());
  // Slices 0 and 7 are the first and last of the default eight, so a layout that changed along z
  // would show.
  for (const VoxelCase& c : kVoxels)
    for (int z : {0, 7})
      EXPECT_EQ(ph.GetLabel(c.x, c.y, z), c.label) << c.x << "," << c.y << "," << z;

  Vec3 d;
  ASSERT_TRUE(ph.TrueDirection(15, 5, 3, d));
  EXPECT_EQ(d, (Vec3{1, 0, 0}));
  ASSERT_TRUE(ph.TrueDirection(5, 15, 3, d));
  EXPECT_EQ(d, (Vec3{0, 1, 0}));
  // The background has no fibre, so there is no direction to return and the call reports false.
  EXPECT_FALSE(ph.TrueDirection(20, 2, 3, d));
  // Where the two bundles cross, both fibres are kept and share the voxel equally.
  EXPECT_EQ(ph.Fibres(5, 5, 3).size(), 2u);
  EXPECT_DOUBLE_EQ(ph.Fibres(5, 5, 3)[1].fraction, 0.5);

  // The arc runs around its centre: tangent perpendicular to the radius, in plane.
  ASSERT_TRUE(ph.TrueDirection(15, 15, 3, d));
  // The voxel centre is at 15.5, so the radius vector is (-8.5, -8.5). Its length of about 12.02
  // lies inside the arc's 9.6 to 14.4.
  EXPECT_NEAR(d[0] * (15.5 - 24) + d[1] * (15.5 - 24), 0, 1e-12);
  EXPECT_EQ(d[2], 0);
  EXPECT_NEAR(std::hypot(d[0], d[1]), 1, 1e-12);

  // The arc never touches the straight bundles, so single-fibre voxels stay single-fibre.
  for (int y = 0; y < 24; y++)
    for (int x = 0; x < 24; x++)
    {
      int label = ph.GetLabel(x, y, 0);
      EXPECT_FALSE((label & Phantom::LabelArc) && (label & (Phantom::LabelBundleX | Phantom::LabelBundleY)))
          << x << "," << y;
    }
}

TEST(Phantom, TrueTensorsHaveTheExpectedAnisotropyAndDiffusivity)
{
  Phantom ph;
  // Eigenvalues (1.7, 0.3, 0.3) e-3 mm^2/s.
  const double mean = 2.3 / 3;
  // Standard fractional anisotropy for two equal small eigenvalues. The common factor 1e-3
  // cancels, so it is left out: sqrt(1.5 * 1.3067 / 3.07) is about 0.799.
  const double bundleFa =
      std::sqrt(1.5 * (std::pow(1.7 - mean, 2) + 2 * std::pow(0.3 - mean, 2)) / (1.7 * 1.7 + 2 * 0.3 * 0.3));
  for (const auto& xy : {std::pair<int, int>{15, 5}, {5, 15}, {15, 15}})
  {
    Phantom::Tensor t = ph.TrueTensor(xy.first, xy.second, 2);
    EXPECT_NEAR(Phantom::FractionalAnisotropy(t), bundleFa, 1e-9);
    EXPECT_NEAR(Phantom::MeanDiffusivity(t), 2.3e-3 / 3, 1e-12);
  }
  // Checks the formula above against a fixed number, so that the expected value isn't taken on
  // faith.
  EXPECT_NEAR(bundleFa, 0.7990, 1e-4);
  Phantom::Tensor bg = ph.TrueTensor(20, 2, 2);
  EXPECT_EQ(Phantom::FractionalAnisotropy(bg), 0);
  EXPECT_DOUBLE_EQ(Phantom::MeanDiffusivity(bg), 0.8e-3);
  // The crossing's mean tensor is oblate, far less anisotropic than either bundle.
  EXPECT_LT(Phantom::FractionalAnisotropy(ph.TrueTensor(5, 5, 2)), 0.6);
}

TEST(Phantom, B0VolumesHoldS0AndDiffusionVolumesAttenuateAlongTheFibre)
{
  Phantom::Options o;
  o.b0Count = 2;
  Phantom ph(o);
  ASSERT_TRUE(ph.IsValid());
  // Two b0 volumes plus the default 30 gradients.
  ASSERT_EQ(ph.VolumeCount(), 32);
  for (const VoxelCase& c : kVoxels)
    for (int v = 0; v < 2; v++)
      EXPECT_EQ(ph.Sample(c.x, c.y, 4, v), 20000);

  // In the x bundle the gradient nearest to x gives the lowest signal, the one nearest to the y-z
  // plane the highest; in the background all diffusion volumes are equal.
  const auto& rows = ph.TableRows();
  // The search starts at row 2, the first gradient. The b0 rows before it are zero vectors and
  // would otherwise win as the row farthest from x.
  int nearest = 2, farthest = 2;
  for (int v = 2; v < 32; v++)
  {
    if (std::fabs(rows[v][0]) > std::fabs(rows[nearest][0]))
      nearest = v;
    if (std::fabs(rows[v][0]) < std::fabs(rows[farthest][0]))
      farthest = v;
  }
  for (int v = 2; v < 32; v++)
  {
    // The comparisons allow equality because the volume is compared with itself too, and because
    // rounding to whole numbers can make close signals equal.
    EXPECT_GE(ph.Sample(15, 5, 1, v), ph.Sample(15, 5, 1, nearest));
    EXPECT_LE(ph.Sample(15, 5, 1, v), ph.Sample(15, 5, 1, farthest));
    // The background diffusivity 0.8e-3 times b = 1000 gives the exponent 0.8, so each gradient
    // volume holds 8986.58 rounded to 8987.
    EXPECT_EQ(ph.Sample(20, 2, 1, v), short(std::lround(20000 * std::exp(-0.8))));
  }
}

// A full round trip: the tensor is fitted from the two files alone and then compared with the one
// the phantom was built from.
TEST(Phantom, WrittenDataAndGradientTableReproduceTheTrueTensor)
{
  Phantom ph;
  TempDir dir;
  ASSERT_EQ(ph.WriteDwi(dir.File("dwi.nii")), Phantom::ResultOk);
  ASSERT_EQ(ph.WriteGradientTable(dir.File("grad.txt")), Phantom::ResultOk);

  std::vector<Vec3> table = ReadTable(dir.File("grad.txt"));
  ASSERT_EQ(table.size(), 31u);
  EXPECT_EQ(table[0], (Vec3{0, 0, 0}));

  // The second argument 1 also loads the voxel data. The data belongs to the image and is gone
  // after nifti_image_free.
  nifti_image* nim = nifti_image_read(dir.File("dwi.nii").c_str(), 1);
  ASSERT_NE(nim, nullptr);
  EXPECT_EQ(nim->ndim, 4);
  EXPECT_EQ(nim->nx, 24);
  EXPECT_EQ(nim->ny, 24);
  EXPECT_EQ(nim->nz, 8);
  EXPECT_EQ(nim->nt, 31);
  EXPECT_EQ(nim->datatype, NIFTI_TYPE_INT16);
  EXPECT_FLOAT_EQ(nim->dx, 2.f);
  EXPECT_FLOAT_EQ(nim->dz, 2.f);
  const short* data = static_cast<const short*>(nim->data);
  const size_t voxels = 24 * 24 * 8;

  for (const VoxelCase& c : kVoxels)
  {
    if (c.label == (Phantom::LabelBundleX | Phantom::LabelBundleY))
      continue; // two compartments: not a single tensor
    // x runs fastest, then y, then z, here in slice 3. For voxel (15, 5) this is (72 + 5) * 24 +
    // 15 = 1863; volume v adds v * 4608.
    size_t index = (size_t(3) * 24 + c.y) * 24 + c.x;
    ASSERT_EQ(data[index], 20000);
    // The b0 row is dropped so that gradient i lines up with signal i, which starts at volume 1.
    std::vector<Vec3> gradients(table.begin() + 1, table.end());
    std::vector<double> signal;
    for (int v = 1; v < 31; v++)
      signal.push_back(data[v * voxels + index]);
    Phantom::Tensor fit = FitTensor(gradients, signal, data[index], 1000);
    Phantom::Tensor truth = ph.TrueTensor(c.x, c.y, 3);
    // Rounding is worst for the weakest signal, 20000 * exp(-1.7), about 3654. Half a unit there
    // changes the logarithm by 1.4e-4, and so one measurement by 1.4e-7 after division by b, well
    // inside the tolerance.
    for (int i = 0; i < 6; i++)
      EXPECT_NEAR(fit[i], truth[i], 2e-6) << c.x << "," << c.y << " element " << i;
  }
  nifti_image_free(nim);
}

// The three dimensions all differ, so mixed-up axes in a writer would move values or change the
// voxel order.
TEST(Phantom, SeriesMaskAndTableWithoutB0RowsAreWritten)
{
  Phantom::Options o;
  o.dims[0] = 10;
  o.dims[1] = 12;
  o.dims[2] = 3;
  o.gradientCount = 6;
  o.b0Count = 2;
  Phantom ph(o);
  TempDir dir;
  ASSERT_EQ(ph.WriteSeries(dir.File("dsi"), 1, 3), Phantom::ResultOk);
  // Two b0 volumes and six gradients make eight files, numbered from 1 with three digits.
  for (int n = 1; n <= 8; n++)
  {
    char name[32];
    std::snprintf(name, sizeof(name), "dsi%03d.nii", n);
    nifti_image* nim = nifti_image_read(dir.File(name).c_str(), 1);
    ASSERT_NE(nim, nullptr) << name;
    EXPECT_EQ(nim->ndim, 3);
    EXPECT_EQ(nim->nvox, size_t(10 * 12 * 3));
    const short* data = static_cast<const short*>(nim->data);
    // Voxel (9, 7, 2) is at (24 + 7) * 10 + 9 = 319. File numbers start at 1 but volumes at 0,
    // hence n - 1.
    EXPECT_EQ(data[(2 * 12 + 7) * 10 + 9], ph.Sample(9, 7, 2, n - 1)) << name;
    nifti_image_free(nim);
  }
  EXPECT_FALSE(std::ifstream(dir.File("dsi009.nii")).good());

  ASSERT_EQ(ph.WriteMask(dir.File("mask.nii.gz")), Phantom::ResultOk);
  nifti_image* mask = nifti_image_read(dir.File("mask.nii.gz").c_str(), 1);
  ASSERT_NE(mask, nullptr);
  const short* labels = static_cast<const short*>(mask->data);
  for (int z = 0; z < 3; z++)
    for (int y = 0; y < 12; y++)
      for (int x = 0; x < 10; x++)
        ASSERT_EQ(labels[(z * 12 + y) * 10 + x], ph.GetLabel(x, y, z));
  nifti_image_free(mask);

  // With false the table leaves out the b0 rows. TableRows() still holds both of them, which is
  // why the comparison below starts at row 2.
  ASSERT_EQ(ph.WriteGradientTable(dir.File("g.txt"), false), Phantom::ResultOk);
  std::vector<Vec3> rows = ReadTable(dir.File("g.txt"));
  ASSERT_EQ(rows.size(), 6u);
  for (int i = 0; i < 6; i++)
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(rows[i][k], ph.TableRows()[2 + i][k], 1e-6);
}

TEST(Phantom, EveryWrittenVolumeCarriesTheQformOfItsGrid)
{
  Phantom::Options o;
  o.dims[0] = 10;
  o.dims[1] = 12;
  o.dims[2] = 3;
  o.voxelSize[0] = o.voxelSize[1] = o.voxelSize[2] = 2.5f;
  o.gradientCount = 6;
  const Phantom ph(o);
  // RAS axes through the centre of the volume: voxel (0, 0, 0) at -(dims - 1) / 2 voxels.
  const double origin[3] = {-11.25, -13.75, -2.5};
  float expected[4][4];
  ph.VoxelToRas(expected);
  TempDir dir;
  ASSERT_EQ(ph.WriteDwi(dir.File("dwi.nii")), Phantom::ResultOk);
  ASSERT_EQ(ph.WriteSeries(dir.File("series"), 1, 1, ".nii.gz"), Phantom::ResultOk);
  ASSERT_EQ(ph.WriteMask(dir.File("mask.nii")), Phantom::ResultOk);
  // One b0 and six gradients numbered from 1 with one digit give series1 to series7, so the first
  // and last volumes of the series are checked.
  for (const char* name : {"dwi.nii", "series1.nii.gz", "series7.nii.gz", "mask.nii"})
  {
    SCOPED_TRACE(name);
    // The orientation is in the header, so the voxel data isn't loaded.
    nifti_image* nim = nifti_image_read(dir.File(name).c_str(), 0);
    ASSERT_NE(nim, nullptr);
    EXPECT_EQ(nim->qform_code, NIFTI_XFORM_SCANNER_ANAT);
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++)
      {
        // Voxel size on the diagonal, 1 in the corner, the origin in the last column and 0
        // elsewhere. The first origin value is -(10 - 1) / 2 * 2.5 = -11.25.
        const double want = r == c ? (r < 3 ? 2.5 : 1.0) : (c == 3 && r < 3 ? origin[r] : 0.0);
        EXPECT_NEAR(nim->qto_xyz.m[r][c], want, 1e-5) << r << " " << c;
        EXPECT_NEAR(expected[r][c], want, 1e-5) << r << " " << c;
      }
    nifti_image_free(nim);
  }

  // Without the qform the volume has no orientation of its own.
  o.qform = false;
  ASSERT_EQ(Phantom(o).WriteMask(dir.File("plain.nii")), Phantom::ResultOk);
  nifti_image* plain = nifti_image_read(dir.File("plain.nii").c_str(), 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->qform_code, NIFTI_XFORM_UNKNOWN);
  nifti_image_free(plain);
}

TEST(Phantom, GradientDirectionsAreWellSpreadOverTheHalfSphere)
{
  struct
  {
    int n;
    double minAngle; // smallest angle between two axes
  } cases[] = {{6, 63.0}, {30, 24.0}, {64, 16.0}};
  for (const auto& c : cases)
  {
    std::vector<Vec3> g = Phantom::SpreadDirections(c.n);
    ASSERT_EQ(int(g.size()), c.n);
    for (int i = 0; i < c.n; i++)
    {
      EXPECT_NEAR(std::sqrt(g[i][0] * g[i][0] + g[i][1] * g[i][1] + g[i][2] * g[i][2]), 1, 1e-12);
      // A gradient and its opposite measure the same axis, so the set keeps to z >= 0.
      EXPECT_GE(g[i][2], 0);
      for (int j = 0; j < i; j++)
        EXPECT_GT(AxisAngleDegrees(g[i], g[j]), c.minAngle) << c.n << ": " << i << "," << j;
    }
  }
  // Two calls must agree exactly, since matrices and tables built separately rely on the same
  // directions.
  EXPECT_EQ(Phantom::SpreadDirections(30), Phantom::SpreadDirections(30));
}

TEST(Phantom, NoiseIsSeededAndCentredOnTheSignal)
{
  Phantom::Options o;
  o.noise = Phantom::NoiseGaussian;
  o.noiseSigma = 200;
  o.seed = 7;
  Phantom a(o), b(o);
  // Equal options and seed must give identical samples, and the next seed different ones.
  EXPECT_EQ(a.Data(), b.Data());
  o.seed = 8;
  EXPECT_NE(Phantom(o).Data(), a.Data());

  // b0 of every voxel: mean near S0, deviation near sigma.
  double sum = 0, sq = 0;
  // Volume 0 comes first in Data() and is the b0, so the first VoxelCount() samples are the ones
  // needed.
  const int n = a.VoxelCount();
  for (int i = 0; i < n; i++)
  {
    sum += a.Data()[i];
    sq += double(a.Data()[i]) * a.Data()[i];
  }
  // With 4608 samples the mean has a standard error of about 3 and the deviation one of about 2,
  // so the tolerances of 20 and 15 leave ample room.
  double mean = sum / n, sd = std::sqrt(sq / n - mean * mean);
  EXPECT_NEAR(mean, 20000, 20);
  EXPECT_NEAR(sd, 200, 15);

  // Rician noise on a zero signal is never negative and has the Rayleigh mean sigma * sqrt(pi / 2).
  o.noise = Phantom::NoiseRician;
  // A signal of 1 against a sigma of 100 is close enough to zero; the expected mean is about
  // 125.3.
  o.s0 = 1;
  o.noiseSigma = 100;
  Phantom r(o);
  double rs = 0;
  for (int i = 0; i < n; i++)
  {
    ASSERT_GE(r.Data()[i], 0);
    rs += r.Data()[i];
  }
  EXPECT_NEAR(rs / n, 100 * std::sqrt(std::acos(-1.0) / 2), 5);
}

TEST(Phantom, InvalidOptionsWriteNothing)
{
  // Each case spoils one option of an otherwise valid default set, so a refusal can be traced to
  // that option.
  struct
  {
    const char* what;
    void (*change)(Phantom::Options&);
  } cases[] = {{"zero dimension", [](Phantom::Options& o) { o.dims[2] = 0; }},
               {"five gradients", [](Phantom::Options& o) { o.gradientCount = 5; }},
               {"no b0", [](Phantom::Options& o) { o.b0Count = 0; }},
               {"S0 beyond int16", [](Phantom::Options& o) { o.s0 = 40000; }},
               {"negative noise", [](Phantom::Options& o) { o.noiseSigma = -1; }}};
  TempDir dir;
  for (const auto& c : cases)
  {
    Phantom::Options o;
    c.change(o);
    Phantom ph(o);
    EXPECT_FALSE(ph.IsValid()) << c.what;
    EXPECT_EQ(ph.WriteDwi(dir.File("x.nii")), Phantom::ResultInvalidOptions) << c.what;
    EXPECT_EQ(ph.WriteGradientTable(dir.File("x.txt")), Phantom::ResultInvalidOptions) << c.what;
  }
  // The cases share one file name, so a single look after the loop covers them all.
  EXPECT_FALSE(std::ifstream(dir.File("x.nii")).good());
  // Valid options with a missing folder must give the write error, not the options error.
  EXPECT_EQ(Phantom().WriteDwi(dir.File("missing/x.nii")), Phantom::ResultCannotWrite);
}

TEST(ReconMatrix, BothKindsPeakAtTheTrueFibreDirection)
{
  Phantom ph;
  std::vector<Vec3> directions(DirectionTable::Vectors().begin(), DirectionTable::Vectors().end());
  for (ReconMatrix::Kind kind : {ReconMatrix::KindQBall, ReconMatrix::KindAttenuation})
  {
    std::vector<float> m = ReconMatrix::Build(kind, ph.Gradients(), directions);
    ASSERT_EQ(m.size(), size_t(31 * 181));
    // (12, 20) is a second arc voxel, where the fibre runs at another angle than at (15, 15).
    for (const auto& xy : {std::pair<int, int>{15, 5}, {5, 15}, {15, 15}, {12, 20}})
    {
      Vec3 truth;
      ASSERT_TRUE(ph.TrueDirection(xy.first, xy.second, 0, truth));
      std::vector<double> odf = ApplyMatrix(m, ph, xy.first, xy.second, 0);
      int best = int(std::max_element(odf.begin(), odf.end()) - odf.begin());
      // The peak is the table row nearest the fibre, or one of its neighbours.
      EXPECT_LT(AxisAngleDegrees(directions[best], truth), 13.0)
          << "kind " << kind << " at " << xy.first << "," << xy.second;
    }
    // Isotropic background: a flat ODF (all gradients see the same signal).
    std::vector<double> flat = ApplyMatrix(m, ph, 20, 2, 0);
    auto range = std::minmax_element(flat.begin(), flat.end());
    EXPECT_NEAR(*range.first, *range.second, 1e-3 * std::fabs(*range.second) + 1e-3);
  }
}

TEST(ReconMatrix, AttenuationMatrixIsTheOracleWhenGradientsAreTheDirections)
{
  // Gradients = the 181 table rows, a very sharp kernel: ODF_j = S0 - S_j.
  std::vector<Vec3> directions(DirectionTable::Vectors().begin(), DirectionTable::Vectors().end());
  ReconMatrix::Kernel sharp;
  sharp.power = 4000;
  std::vector<float> m = ReconMatrix::Build(ReconMatrix::KindAttenuation, directions, directions, sharp);
  // One b0 row and 181 gradient rows.
  ASSERT_EQ(m.size(), size_t(182 * 181));
  for (int j = 0; j < 181; j += 30)
  {
    // Column j takes S0 with weight 1 from row 0 and its own gradient with weight -1 from row j +
    // 1, which together give S0 - S_j.
    EXPECT_FLOAT_EQ(m[j], 1.f);
    EXPECT_NEAR(m[size_t(j + 1) * 181 + j], -1.f, 1e-6);
  }
}

TEST(ReconMatrix, DsiFolderHoldsMatrixSharpnessAndTables)
{
  Phantom ph;
  TempDir dir;
  std::vector<std::string> written;
  ASSERT_EQ(ReconMatrix::WriteDsiFolder(dir.Path(), ReconMatrix::KindQBall, ph.Gradients(), &written),
            ReconMatrix::ResultOk);
  ASSERT_EQ(written.size(), 5u);
  EXPECT_EQ(written[0], dir.File("DSI_matrix_31x181.dat"));
  EXPECT_EQ(written[1], dir.File("DSI_sharpness_31.dat"));

  std::string matrix = ReadWholeFile(dir.File("DSI_matrix_31x181.dat"));
  // 31 encodings by 181 directions of four-byte floats, with no header: 22444 bytes.
  ASSERT_EQ(matrix.size(), size_t(31 * 181 * 4));
  std::vector<Vec3> directions(DirectionTable::Vectors().begin(), DirectionTable::Vectors().end());
  std::vector<float> m = ReconMatrix::Build(ReconMatrix::KindQBall, ph.Gradients(), directions);
  EXPECT_EQ(0, std::memcmp(matrix.data(), m.data(), matrix.size())); // native little-endian
  std::string sharpness = ReadWholeFile(dir.File("DSI_sharpness_31.dat"));
  // One float for each of the 31 encodings; the first, for the b0, is 0 and the gradient after it
  // is 1.
  ASSERT_EQ(sharpness.size(), 124u);
  float bases[2];
  std::memcpy(bases, sharpness.data(), 8);
  EXPECT_EQ(bases[0], 0.f);
  EXPECT_EQ(bases[1], 1.f);
  EXPECT_EQ(ReadWholeFile(dir.File("DSI_vectors_181.dat")), DirectionTable::VectorsBytes());
  EXPECT_EQ(ReadWholeFile(dir.File("DSI_neighbors_181.dat")), DirectionTable::NeighborsBytes());
  EXPECT_EQ(ReadWholeFile(dir.File("DSI_mesh_181.dat")), DirectionTable::MeshBytes());

  // The matrix holds 31 rows, so a claim of 30 doesn't fit its size and must be refused.
  EXPECT_EQ(ReconMatrix::WriteMatrix(dir.File("bad.dat"), m, 30, 181), ReconMatrix::ResultInvalidInput);
  // The output folder has to exist already; it isn't created.
  EXPECT_EQ(ReconMatrix::WriteDsiFolder(dir.File("missing"), ReconMatrix::KindQBall, ph.Gradients()),
            ReconMatrix::ResultCannotWrite);
}

/*
 * Checks how DTIReconstructor reads gradient tables, handles the image orientation and fits one
 * voxel's tensor, against values known beforehand. A test that needs a table writes it as text
 * into a TempDir and loads it through Load; it then looks at the parsed rows or passes one voxel's
 * samples to Fit::Run. A table has to be loaded before a fit, and the samples must follow the
 * order of the table rows, b0 first. Expected signals come from S0 * exp(-b * g'Dg) or from
 * Phantom, so the tolerances only have to absorb rounding to short, to float and to the decimals
 * of the text.
 */
#include "DTIReconstructor.h"

#include "Phantom.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using Tensor = Phantom::Tensor;
using Vec3 = Phantom::Vec3;

// Six well-spread directions that every table below appends, so that it loads.
const char* const kSixDirections =
    "1, 0, 0\n0, 1, 0\n0, 0, 1\n0.7071, 0.7071, 0\n0.7071, 0, 0.7071\n0, 0.7071, 0.7071\n";

// Computes g'Dg with d stored as xx, xy, xz, yy, yz, zz. Off-diagonal elements count twice because
// only one of each symmetric pair is stored: xx 1.1e-3, xy 0.2e-3, yy 0.9e-3 along (0.7071,
// 0.7071, 0) give 0.55e-3 + 0.2e-3 + 0.45e-3 = 1.2e-3.
double Quadratic(const Tensor& d, const Vec3& g)
{
  return d[0] * g[0] * g[0] + 2 * d[1] * g[0] * g[1] + 2 * d[2] * g[0] * g[2] + d[3] * g[1] * g[1] +
         2 * d[4] * g[1] * g[2] + d[5] * g[2] * g[2];
}

// Rounds to the nearest integer as stored data would be: s0 20000, b 1000 and a diffusivity of
// 0.7e-3 give 9931.7, hence 9932. The result has to fit in a short.
short Signal(double s0, double b, const Tensor& d, const Vec3& g)
{
  return static_cast<short>(std::lround(s0 * std::exp(-b * Quadratic(d, g))));
}

// With the default name, a loop that shares one TempDir writes each case over the one before, so
// load a table before writing the next.
std::string WriteTable(const TempDir& dir, const std::string& text, const std::string& name = "table.txt")
{
  const std::string path = dir.File(name);
  EXPECT_TRUE(WriteWholeFile(path, text));
  return path;
}

// Loads a table in image axes (no rotation), without printing it.
bool Load(DTIReconstructor& recon, const std::string& path, int b0Count = 0, bool multiB = false,
          double bmax = 1000)
{
  // The last flag keeps the directions in image axes and the one before it prints the converted
  // table.
  return recon.LoadGradientMatrix(path.c_str(), b0Count, bmax, multiB, false, false, true);
}

// Output buffers for one voxel. The entries of vectors point into this object's own storage, so a
// copied Fit would still write to and read from the source's vectors. The first index is the
// component and the second the eigenvector: the principal direction is vectors[0][0],
// vectors[1][0], vectors[2][0].
struct Fit
{
  float tensor[6];
  float values[3];
  float vectorStorage[3][3];
  float* vectors[3] = {vectorStorage[0], vectorStorage[1], vectorStorage[2]};
  // An FA of -1 is impossible, so an output left unwritten shows up. The arrays above have no
  // start value and mean nothing until Run has succeeded.
  float fa = -1, adc = -1, exp = -1;
  short b0 = -1, dwi = -1;

  // Only a bare pointer is passed on, so samples must hold at least one value for each row of the
  // loaded table.
  bool Run(DTIReconstructor& recon, const std::vector<short>& samples)
  {
    return recon.Reconstruct(samples.data(), tensor, values, vectors, &fa, &b0, &dwi, &adc, &exp);
  }
};
} // namespace

struct LineCase
{
  const char* line;
  bool multiB;
  double x, y, z, b; // expected first table row
};

// One row of each written form, followed by six plain directions.
TEST(DTIReconstructorTest, GradientTableLineFormats)
{
  // 0.707 is itself rounded, so the row's squared length is 0.999849 and s is about 1.0000755.
  // Without this factor the 1e-12 checks below would fail.
  const double s = 1.0 / std::sqrt(0.5 * 0.5 + 0.5 * 0.5 + 0.707 * 0.707);
  // Separators may be commas, blanks, tabs or colons, also trailing. A direction of length 2 is
  // normalised, and with multi-b its length scales b: 2 * 1000 = 2000. A fourth column of 700
  // counts only with multi-b or when a fifth column follows it. A zero row stays zero and gets b
  // 0.
  const LineCase cases[] = {
      {"0.5, 0.5, 0.707,", false, 0.5 * s, 0.5 * s, 0.707 * s, 1000},
      {"  0.5,0.5,0.707  ", false, 0.5 * s, 0.5 * s, 0.707 * s, 1000},
      {"0 1 0", false, 0, 1, 0, 1000},
      {"0\t0\t1", false, 0, 0, 1, 1000},
      {"1:0:0", false, 1, 0, 0, 1000},
      {"1, 0, 0:", false, 1, 0, 0, 1000},
      {"0 1 0 ,", true, 0, 1, 0, 1000},
      {"2, 0, 0", false, 1, 0, 0, 1000},
      {"2, 0, 0", true, 1, 0, 0, 2000},
      {"0, 0, 1, 700", false, 0, 0, 1, 1000},
      {"0, 0, 1, 700", true, 0, 0, 1, 700},
      {"0, 0, 1, 700, 9", false, 0, 0, 1, 700},
      {"0, 0, 0", false, 0, 0, 0, 0},
      {"0, 0, 0", true, 0, 0, 0, 0},
  };
  TempDir dir;
  for (const LineCase& c : cases)
  {
    SCOPED_TRACE(c.line);
    const std::string path = WriteTable(dir, std::string(c.line) + "\n" + kSixDirections);
    DTIReconstructor recon;
    ASSERT_TRUE(Load(recon, path, 0, c.multiB));
    // One case row plus the six directions. An all-zero line has to count as a row too.
    ASSERT_EQ(recon.GetNumberOfRows(), 7);
    const GradientVec& row = recon.GetGradientTable()[0];
    EXPECT_NEAR(row.x, c.x, 1e-12);
    EXPECT_NEAR(row.y, c.y, 1e-12);
    EXPECT_NEAR(row.z, c.z, 1e-12);
    EXPECT_NEAR(row.b, c.b, 1e-9);
  }
}

// Every table ends in six plain directions; the b0 rows lead the table and carry no weight.
struct TableCase
{
  const char* what;
  std::string head; // the lines before the six directions
  std::string tail; // the lines after them
  // Asks for b0 rows at the top, but it takes effect only if the table has none of its own: 3
  // asked with one zero row still gives 1.
  int b0Count;
  bool multiB;
  int expectedB0;
};

TEST(DTIReconstructorTest, TableCountsB0RowsFoundOrInsertedAndDirections)
{
  // In the comment case the two directions followed by # or ; add no rows, as the direction count
  // stays 6: such a line is dropped whole. In the overlong case the valid row after the 1200
  // digits must not be read either.
  const TableCase cases[] = {
      {"zero row, three b0 asked", "0, 0, 0\n", "", 3, false, 1},
      {"zero row", "0, 0, 0\n", "", 0, false, 1},
      {"no zero row, two b0 inserted", "", "", 2, false, 2},
      {"no zero row", "", "", 0, false, 0},
      {"comment and empty lines are skipped",
       "# b-vectors\n\n0, 0, 0\n; scanner export\n1, 0, 0 # x\n   \n0, 1, 0 ; y\n", "", 0, false, 1},
      // A longer line than the reader takes ends the table.
      {"overlong line", "0, 0, 0\n", std::string(1200, '1') + "\n0.6, 0.8, 0\n", 0, false, 1},
      // Multi-b with a zero fourth column on a direction: the row is a b0 row, never a weighted row
      // without a design row.
      {"direction with zero b value", "1, 0, 0, 0\n", "", 0, true, 1},
  };
  TempDir dir;
  for (const TableCase& c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string path = WriteTable(dir, c.head + kSixDirections + c.tail);
    DTIReconstructor recon;
    ASSERT_TRUE(Load(recon, path, c.b0Count, c.multiB));
    EXPECT_EQ(recon.GetNumberOfB0(), c.expectedB0);
    EXPECT_EQ(recon.GetNumberOfDirections(), 6);
    ASSERT_EQ(recon.GetNumberOfRows(), 6 + c.expectedB0);
    for (int i = 0; i < c.expectedB0; ++i)
    {
      EXPECT_EQ(recon.GetWeightedFlags()[i], 0);
      EXPECT_EQ(recon.GetGradientTable()[i].b, 0.0);
    }
    // The row right after the b0 block is the first weighted one; it exists because six directions
    // were found.
    EXPECT_EQ(recon.GetWeightedFlags()[c.expectedB0], 1);
  }
}

// The table has one b0 row and five directions, one short of the six unknowns of a symmetric
// tensor.
TEST(DTIReconstructorTest, TooFewDirectionsFail)
{
  TempDir dir;
  const std::string path =
      WriteTable(dir, "0, 0, 0\n1, 0, 0\n0, 1, 0\n0, 0, 1\n0.7071, 0.7071, 0\n0, 0.7071, 0.7071\n");
  DTIReconstructor recon;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Load(recon, path));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\nNeed at least 6 gradient directions to reconstruct DTI data.\n");
  // A failed load must not leave a design matrix behind for a later fit to use.
  EXPECT_EQ(recon.GetWmatrix(), nullptr);

  // The overload that works on lines already read has to fail on an empty list as well.
  std::vector<GradientVec> rows;
  int found = -1;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(
      DTIReconstructor::LoadGradientMatrix(std::vector<std::string>(), 1, false, &rows, &found, 1000));
  // The text is dropped, but the capture must still be ended, since gtest allows only one stderr
  // capture at a time.
  testing::internal::GetCapturedStderr();
}

TEST(DTIReconstructorTest, MissingTableFileFails)
{
  TempDir dir;
  const std::string path = dir.File("none.txt");
  DTIReconstructor recon;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Load(recon, path));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can not open " + path + "\n");
}

TEST(DTIReconstructorTest, DirectionsRotateIntoImageFrameUnlessImageSpace)
{
  TempDir dir;
  // Row 1 has unit length already, so normalising does not alter it and the signs below show the
  // rotation alone. Row 4 is the plain z direction.
  const std::string path = WriteTable(dir, std::string("0, 0, 0\n0.6, 0.8, 0\n") + kSixDirections);
  const float axial[6] = {1, 0, 0, 0, 1, 0};

  DTIReconstructor scanner;
  // The orientation is set before the load because the table read back after the load already
  // holds rotated rows.
  scanner.SetImageOrientation(axial);
  ASSERT_TRUE(scanner.LoadGradientMatrix(path.c_str(), 0, 1000, false, false, false, false));
  // Axial frame: the gradient transform is diag(1, -1, -1).
  EXPECT_NEAR(scanner.GetGradientTable()[1].x, 0.6, 1e-12);
  EXPECT_NEAR(scanner.GetGradientTable()[1].y, -0.8, 1e-12);
  EXPECT_NEAR(scanner.GetGradientTable()[2].z, 0.0, 1e-12);
  EXPECT_NEAR(scanner.GetGradientTable()[4].z, -1.0, 1e-12);

  // Same table and orientation, but the image-space flag is set, so y and z keep their signs.
  DTIReconstructor image;
  image.SetImageOrientation(axial);
  ASSERT_TRUE(image.LoadGradientMatrix(path.c_str(), 0, 1000, false, false, false, true));
  EXPECT_NEAR(image.GetGradientTable()[1].y, 0.8, 1e-12);
  EXPECT_NEAR(image.GetGradientTable()[4].z, 1.0, 1e-12);
}

TEST(DTIReconstructorTest, PrintWritesConvertedTable)
{
  TempDir dir;
  const std::string path = WriteTable(dir, std::string("0, 0, 0\n") + kSixDirections);
  DTIReconstructor recon;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(recon.LoadGradientMatrix(path.c_str(), 0, 1000, false, false, true, true));
  const std::string out = testing::internal::GetCapturedStdout();
  // rfind with position 0 tests for a prefix. The input 0.7071 prints as 0.707107, so the printed
  // table is the normalised one.
  EXPECT_EQ(out.rfind("Converted gradient matrix:\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n0.707107 0.707107 0\n", 0), 0u)
      << out;
}

TEST(DTIReconstructorTest, OrientationIsNormalised)
{
  DTIReconstructor recon;
  // The two direction vectors have lengths 2 and 3; each is scaled to length 1 on its own and
  // keeps its sign.
  const float iop[6] = {2, 0, 0, 0, 0, -3};
  recon.SetImageOrientation(iop);
  float out[6];
  recon.GetImageOrientation(out);
  const float expected[6] = {1, 0, 0, 0, 0, -1};
  for (int i = 0; i < 6; ++i)
    EXPECT_FLOAT_EQ(out[i], expected[i]);
}

TEST(DTIReconstructorTest, LoadImageOrientationMatrixReadsSixNumbers)
{
  TempDir dir;
  // The six numbers may be spread over lines, and a comment line ahead of them is passed over.
  const std::string path = WriteTable(dir, "# orientation\n1 0 0\n0 0 -1\n", "iop.txt");
  DTIReconstructor recon;
  ASSERT_TRUE(recon.LoadImageOrientationMatrix(path.c_str()));
  float out[6];
  recon.GetImageOrientation(out);
  EXPECT_FLOAT_EQ(out[5], -1.0f);
  EXPECT_FALSE(recon.LoadImageOrientationMatrix(dir.File("missing.txt").c_str()));
}

// Noise-free phantom (S0 20000, b 1000): every single-fibre and background voxel gives the analytic FA, mean
// diffusivity and eigenvalues, and its principal direction.
TEST(DTIReconstructorTest, NoiseFreePhantomGivesAnalyticValues)
{
  Phantom::Options options;
  options.dims[0] = 16;
  options.dims[1] = 16;
  options.dims[2] = 2;
  const Phantom phantom(options);
  ASSERT_TRUE(phantom.IsValid());
  TempDir dir;
  const std::string table = dir.File("table.txt");
  ASSERT_EQ(phantom.WriteGradientTable(table), Phantom::ResultOk);
  DTIReconstructor recon;
  ASSERT_TRUE(Load(recon, table));
  ASSERT_EQ(recon.GetNumberOfRows(), phantom.VolumeCount());

  int checked = 0, fibres = 0;
  std::vector<short> samples(phantom.VolumeCount());
  Fit fit;
  for (int z = 0; z < options.dims[2]; ++z)
    for (int y = 0; y < options.dims[1]; ++y)
      for (int x = 0; x < options.dims[0]; ++x)
      {
        const int label = phantom.GetLabel(x, y, z);
        if (label == (Phantom::LabelBundleX | Phantom::LabelBundleY))
          continue; // a single tensor does not reproduce a crossing
        // Volume v of the phantom belongs to row v of the table it wrote, which is what makes the
        // samples fit the design.
        for (int v = 0; v < phantom.VolumeCount(); ++v)
          samples[v] = phantom.Sample(x, y, z, v);
        ASSERT_TRUE(fit.Run(recon, samples));
        const Tensor truth = phantom.TrueTensor(x, y, z);
        SCOPED_TRACE(testing::Message() << "voxel " << x << " " << y << " " << z);
        EXPECT_NEAR(fit.fa, Phantom::FractionalAnisotropy(truth), 1e-4);
        EXPECT_NEAR(fit.adc, Phantom::MeanDiffusivity(truth), 1e-7);
        const double axial =
            label == Phantom::LabelBackground ? options.backgroundDiffusivity : options.axialDiffusivity;
        const double radial =
            label == Phantom::LabelBackground ? options.backgroundDiffusivity : options.radialDiffusivity;
        // Eigenvalues come in descending order: the axial one first, then the radial one twice. In
        // the background all three are equal.
        EXPECT_NEAR(fit.values[0], axial, 1e-7);
        EXPECT_NEAR(fit.values[1], radial, 1e-7);
        EXPECT_NEAR(fit.values[2], radial, 1e-7);
        for (int e = 0; e < 6; ++e)
          EXPECT_NEAR(fit.tensor[e], truth[e], 1e-7);
        EXPECT_EQ(fit.b0, 20000);
        Vec3 direction;
        if (phantom.TrueDirection(x, y, z, direction))
        {
          // An eigenvector's sign is arbitrary, so only the size of the dot product counts; 0.9999
          // allows about 0.8 degrees.
          const double dot = fit.vectors[0][0] * direction[0] + fit.vectors[1][0] * direction[1] +
                             fit.vectors[2][0] * direction[2];
          EXPECT_GT(std::fabs(dot), 0.9999);
          ++fibres;
        }
        ++checked;
      }
  // Of 512 voxels more than 400 must have been compared; otherwise a phantom full of crossings
  // would pass without testing anything.
  EXPECT_GT(checked, 400);
  EXPECT_GT(fibres, 100);
}

// Every tensor element distinct: the fit returns them as xx, xy, xz, yy, yz, zz.
TEST(DTIReconstructorTest, TensorElementOrder)
{
  const Tensor d = {1.1e-3, 0.2e-3, -0.15e-3, 0.9e-3, 0.05e-3, 0.7e-3};
  const std::vector<Vec3> directions = Phantom::SpreadDirections(30);
  std::string text = "0, 0, 0\n";
  // The first sample belongs to the zero row; the loop then adds a table line and its sample
  // together to keep both in step.
  std::vector<short> samples = {20000};
  for (const Vec3& g : directions)
  {
    text += std::to_string(g[0]) + ", " + std::to_string(g[1]) + ", " + std::to_string(g[2]) + "\n";
    samples.push_back(Signal(20000, 1000, d, g));
  }
  TempDir dir;
  DTIReconstructor recon;
  ASSERT_TRUE(Load(recon, WriteTable(dir, text)));
  Fit fit;
  ASSERT_TRUE(fit.Run(recon, samples));
  for (int e = 0; e < 6; ++e)
    EXPECT_NEAR(fit.tensor[e], d[e], 2e-7) << "element " << e;
  EXPECT_NEAR(fit.adc, (d[0] + d[3] + d[5]) / 3, 1e-7);
  // The sum of the eigenvalues equals the trace, 2.7e-3, whatever the directions of the
  // eigenvectors.
  EXPECT_NEAR(fit.values[0] + fit.values[1] + fit.values[2], d[0] + d[3] + d[5], 3e-7);
}

// Multi-b: the fourth column sets each row's b value, and the design uses it.
TEST(DTIReconstructorTest, MultiBTableUsesRowBValues)
{
  const Tensor d = {1.2e-3, 0.1e-3, 0.0, 0.6e-3, -0.1e-3, 0.5e-3};
  const std::vector<Vec3> directions = Phantom::SpreadDirections(12);
  std::string text = "0, 0, 0, 0\n";
  std::vector<short> samples = {20000};
  for (size_t k = 0; k < directions.size(); ++k)
  {
    const Vec3& g = directions[k];
    // Even k gets 700 and odd k 2000. Table row 2 is therefore k = 1, as row 0 is the b0 row.
    const double b = k % 2 ? 2000 : 700;
    text += std::to_string(g[0]) + ", " + std::to_string(g[1]) + ", " + std::to_string(g[2]) + ", " +
            std::to_string(b) + "\n";
    samples.push_back(Signal(20000, b, d, g));
  }
  TempDir dir;
  DTIReconstructor recon;
  // The maximum b of 3000 matches no row, so a fit that used it instead of the fourth column would
  // miss the tensor.
  ASSERT_TRUE(Load(recon, WriteTable(dir, text), 0, true, 3000));
  EXPECT_DOUBLE_EQ(recon.GetGradientTable()[2].b, 2000);
  Fit fit;
  ASSERT_TRUE(fit.Run(recon, samples));
  for (int e = 0; e < 6; ++e)
    EXPECT_NEAR(fit.tensor[e], d[e], 3e-7) << "element " << e;
}

TEST(DTIReconstructorTest, FlatSignalGivesZeroTensor)
{
  TempDir dir;
  DTIReconstructor recon;
  ASSERT_TRUE(Load(recon, WriteTable(dir, std::string("0, 0, 0\n") + kSixDirections)));
  Fit fit;
  ASSERT_TRUE(fit.Run(recon, std::vector<short>(7, 1234)));
  for (float e : fit.tensor)
    EXPECT_NEAR(e, 0.0f, 1e-9);
  // With all eigenvalues near zero the FA formula tends to 0 / 0, so this asks for exactly 0 and
  // not NaN.
  EXPECT_EQ(fit.fa, 0.0f);
  EXPECT_NEAR(fit.adc, 0.0f, 1e-9);
  // The exponential value is the DWI mean over b0, here 1234 / 1234.
  EXPECT_FLOAT_EQ(fit.exp, 1.0f);
  EXPECT_EQ(fit.b0, 1234);
  EXPECT_EQ(fit.dwi, 1234);
}

TEST(DTIReconstructorTest, ZeroB0GivesDwiMeanAsExp)
{
  TempDir dir;
  DTIReconstructor recon;
  ASSERT_TRUE(Load(recon, WriteTable(dir, std::string("0, 0, 0\n") + kSixDirections)));
  Fit fit;
  // A b0 of 0 and a sample of -60 have no logarithm. The fit must still succeed, give a finite FA
  // and avoid dividing by b0.
  ASSERT_TRUE(fit.Run(recon, {0, 10, 20, 30, 40, 50, -60}));
  EXPECT_EQ(fit.b0, 0);
  EXPECT_EQ(fit.dwi, 15); // (10 + 20 + 30 + 40 + 50 - 60) / 6
  EXPECT_FLOAT_EQ(fit.exp, 15.0f);
  EXPECT_TRUE(std::isfinite(fit.fa));
}

TEST(DTIReconstructorTest, FitWithoutTableFails)
{
  DTIReconstructor recon;
  Fit fit;
  EXPECT_FALSE(fit.Run(recon, std::vector<short>(7, 100)));
  EXPECT_FALSE(recon.InitializeWmatrix());
}

TEST(DTIReconstructorTest, CalculateMapsOfGivenTensor)
{
  DTIReconstructor recon;
  // The diagonal is deliberately out of order: 3, 1, 2 must come back as 3, 2, 1, with the vectors
  // moved along with their values.
  const float m[3][3] = {{3, 0, 0}, {0, 1, 0}, {0, 0, 2}};
  const float* rows[3] = {m[0], m[1], m[2]};
  Fit fit;
  ASSERT_TRUE(recon.CalculateMaps(rows, fit.values, fit.vectors, &fit.fa, &fit.adc));
  EXPECT_FLOAT_EQ(fit.values[0], 3);
  EXPECT_FLOAT_EQ(fit.values[1], 2);
  EXPECT_FLOAT_EQ(fit.values[2], 1);
  EXPECT_FLOAT_EQ(fit.adc, 2);
  // The mean is 2, the squared deviations add up to 2 and the squares to 14, so FA is sqrt(1.5 * 2
  // / 14), about 0.463.
  EXPECT_NEAR(fit.fa, std::sqrt(1.5 * 2.0 / 14.0), 1e-6);
  EXPECT_FLOAT_EQ(std::fabs(fit.vectors[2][1]), 1.0f); // second eigenvector along z
}

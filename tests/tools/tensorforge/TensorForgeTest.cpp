/*
 * Runs the tensorforge command on small generated volumes and checks its exit codes, messages,
 * file headers and maps. Input comes from the fixture's noise-free phantom or from DataSet, which
 * turns chosen tensors into a volume file with a matching table; RunTool then runs the tool with
 * captured output, and the results are read back from disk. Volume order and table row order must
 * agree throughout, b0 first. Within a test, runs that share an output prefix write over each
 * other's files, so results have to be checked before the next run. The last test takes its
 * command line from the demo script and uses make_phantom's data.
 */
#include "TensorForge.h"

#include "FixtureCommands.h"
#include "ImageInfoParser.h"
#include "Phantom.h"
#include "TempDir.h"
#include "ToolRunner.h"
#include "VolumeFixtures.h"
#include "VolumeReadBack.h"

#include <gtest/gtest.h>
#include <nifti1_io.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Tensor = Phantom::Tensor;
using Vec3 = Phantom::Vec3;

// Calls the tool's Main inside the test process; the result holds its exit code and what it wrote
// to standard output and standard error.
RunResult RunTool(const std::vector<std::string>& args)
{
  return RunToolMain(TensorForge::Main, "tensorforge", args);
}

// Gives an empty vector if the file cannot be read or is not RGB, so callers check the size before
// they index. An RGB voxel counts once in nvox but takes three bytes.
std::vector<unsigned char> ReadBytes(const std::string& path)
{
  ImagePtr image = ReadImage(path);
  if (!image || image->datatype != DT_RGB24)
    return {};
  const unsigned char* p = static_cast<const unsigned char*>(image->data);
  return std::vector<unsigned char>(p, p + 3 * image->nvox);
}

// Computes g'Dg for elements stored as xx, xy, xz, yy, yz, zz, hence the doubled off-diagonals.
// For AxisTensor(0) and g = (0.7071, 0.7071, 0) it gives half of 1.7e-3 plus half of 0.3e-3, so
// 1.0e-3.
double Quadratic(const Tensor& d, const Vec3& g)
{
  return d[0] * g[0] * g[0] + 2 * d[1] * g[0] * g[1] + 2 * d[2] * g[0] * g[2] + d[3] * g[1] * g[1] +
         2 * d[4] * g[1] * g[2] + d[5] * g[2] * g[2];
}

// A few voxels with chosen tensors and b0 signals, in a 4-D int16 file with b0 volumes first, and its
// gradient table (in image axes).
struct DataSet
{
  // One entry per voxel, x running fastest. s0 needs the same length, and the product of dims has
  // to equal it, or the volume and its values disagree.
  std::vector<Tensor> tensors;
  std::vector<double> s0;
  int dims[3] = {1, 1, 1};
  int b0Count = 1;
  // May be replaced before Write; the volume count, the signals and the table all derive from it.
  std::vector<Vec3> directions = Phantom::SpreadDirections(12);

  int Volumes() const { return b0Count + static_cast<int>(directions.size()); }

  // Writes base + ".nii" and base + ".txt"; returns the volume path.
  std::string Write(const std::string& base) const
  {
    const size_t voxels = tensors.size();
    std::vector<double> values;
    // Values go out volume by volume with the voxel index running fastest, as NIfTI stores them.
    // Volumes below b0Count hold the plain signal; volume v after them uses directions[v -
    // b0Count], so with one b0 volume 1 uses direction 0. The weighting is fixed at b 1000.
    for (int v = 0; v < Volumes(); ++v)
      for (size_t i = 0; i < voxels; ++i)
        values.push_back(
            v < b0Count
                ? std::lround(s0[i])
                : std::lround(s0[i] * std::exp(-1000 * Quadratic(tensors[i], directions[v - b0Count]))));
    VolumeFixtureSpec spec;
    spec.dims = {dims[0], dims[1], dims[2], Volumes()};
    spec.pixdim = {2, 2, 2, 1};
    std::string table;
    // The b0 rows lead the table just as the b0 volumes lead the file, so row k describes volume
    // k.
    for (int k = 0; k < b0Count; ++k)
      table += "0, 0, 0\n";
    for (const Vec3& g : directions)
      table += std::to_string(g[0]) + ", " + std::to_string(g[1]) + ", " + std::to_string(g[2]) + "\n";
    // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function
    // that returns void.
    EXPECT_TRUE(WriteWholeFile(base + ".txt", table));
    return WriteVolumeFixture(base, VolumeForm::Nii, spec, values);
  }
};

// Diffusion along one axis: 1.7e-3 along it, 0.3e-3 across.
Tensor AxisTensor(int axis)
{
  Tensor d = {0.3e-3, 0, 0, 0.3e-3, 0, 0.3e-3};
  // Positions of xx, yy and zz in the stored six elements. With s0 20000 and b 1000 the signal is
  // about 3654 along the chosen axis and 14816 across it.
  static const int kDiagonal[3] = {0, 3, 5};
  d[kDiagonal[axis]] = 1.7e-3;
  return d;
}

const char kHint[] = "Type 'tensorforge --help' for more information.\n";

// Fixture: a small noise-free phantom written as one 4-D file with its gradient table.
class TensorForgeTest : public testing::Test
{
protected:
  // gtest builds a new fixture object for each test, so each one gets its own directory and
  // phantom. The grid has 12 * 10 * 2 = 240 voxels in 13 volumes, one b0 and 12 directions; the
  // literal 240 in the tests depends on these sizes.
  void SetUp() override
  {
    Phantom::Options options;
    options.dims[0] = 12;
    options.dims[1] = 10;
    options.dims[2] = 2;
    options.gradientCount = 12;
    // No orientation in the files: the tests give it by switches and information files.
    options.qform = false;
    m_pPhantom.reset(new Phantom(options));
    ASSERT_TRUE(m_pPhantom->IsValid());
    m_strDwi = m_dir.File("dwi.nii");
    m_strTable = m_dir.File("grad.txt");
    ASSERT_EQ(m_pPhantom->WriteDwi(m_strDwi), Phantom::ResultOk);
    ASSERT_EQ(m_pPhantom->WriteGradientTable(m_strTable), Phantom::ResultOk);
  }

  // Used for extra inputs as well as for output prefixes, so a test has to pick names that do not
  // collide with dwi.nii and grad.txt.
  std::string Out(const std::string& name) const { return m_dir.File(name); }

  TempDir m_dir;
  std::unique_ptr<Phantom> m_pPhantom;
  std::string m_strDwi;
  std::string m_strTable;
};
} // namespace

struct ArgumentCase
{
  std::vector<std::string> args; // "$dwi", "$table", "$dir/" are replaced
  // Mistakes in the arguments end with 0, while files that are missing, unreadable or do not fit
  // end with 1.
  int exitCode;
  const char* err; // expected at the end of standard error
  // Whether the pointer to --help closes standard output. It goes with the argument errors, except
  // for a bad -nex value, which ends with 0 but prints no hint.
  bool hint;
};

TEST_F(TensorForgeTest, UsageAndArgumentErrors)
{
  // 400 bytes are more than the 348 of a NIfTI-1 header, so the file is rejected for its content
  // and not for being too short.
  ASSERT_TRUE(WriteWholeFile(Out("bad.nii"), std::string(400, 'x')));
  // The false leaves out the b0 rows. Without -b0 on the command line the tool then has no way to
  // tell how many b0 volumes there are.
  ASSERT_EQ(m_pPhantom->WriteGradientTable(Out("nob0.txt"), false), Phantom::ResultOk);

  // Messages are compared at the end of standard error only, so other text may come before them.
  // In the last case two averages of a 13-row table would need 26 volumes, but the file has 13, so
  // the read fails.
  const ArgumentCase cases[] = {
      {{"$dwi", "$dir/out", "-gm", "$table", "-xyz"}, 0, "\nUnrecognized switch '-xyz'.\n", true},
      {{"$dwi", "-gm", "$table"}, 0, "\nMissing argument(s).\n", true},
      {{"$dwi", "$dir/out"}, 0, "\nPlease specify a matrix file with -gm.\n", true},
      {{"$dwi", "$dir/out", "-gm"}, 0, "\nMissing argument(s).\n", true},
      {{"$dir/none", "$dir/out", "-gm", "$table"}, 1, "\nCan not find given raw data file.\n", false},
      {{"$dwi", "$dir/out", "-gm", "$table", "-ot", "nifti"},
       0,
       "\nUnrecognized output type 'nifti'.\n",
       true},
      {{"$dwi", "$dir/out", "-gm", "$table", "-nex", "0"}, 0, "\nNEX must be equal or greater than 1", false},
      {{"$dir/bad.nii", "$dir/out", "-gm", "$table"},
       1,
       "\nCan not load image data from $dir/bad.nii\n",
       false},
      {{"$dwi", "$dir/out", "-gm", "$table", "-iop"},
       0,
       "\nMissing argument(s) for -iop or --image_orientation_patient.\n",
       true},
      {{"$dwi", "$dir/out", "-gm", "$table", "-info"},
       0,
       "\nMissing argument(s) for -info or --image_info.\n",
       true},
      {{"$dwi", "$dir/out", "-gm", "$table", "-info", "$dir/none.info"},
       1,
       "\nCan not read image info from $dir/none.info.\n",
       false},
      {{"$dwi", "$dir/out", "-gm", "$table", "-iop", "$dir/none.txt"},
       1,
       "\nCannot load image orientation matrix from $dir/none.txt\n",
       false},
      {{"$dwi", "$dir/out", "-gm", "$dir/none.txt"},
       1,
       "Can not open $dir/none.txt\n\nCannot load gradient matrix from $dir/none.txt\n",
       false},
      {{"$dwi", "$dir/out", "-gm", "$dir/nob0.txt"},
       1,
       "\nCan not detect number of b0 for this data.\n",
       false},
      {{"$dwi", "$dir/out", "-gm", "$table", "-nex", "2"}, 1, "\nCan not read file $dwi\n", false},
  };
  // Replaces the placeholders both in arguments and in expected messages. The search goes on
  // behind the inserted value, so a path that happened to contain a placeholder could not be
  // expanded again without end.
  auto expand = [&](std::string text)
  {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"$dwi", m_strDwi},
                                     {"$table", m_strTable},
                                     {"$dir", m_dir.Path()}})
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
  };
  for (const ArgumentCase& c : cases)
  {
    std::vector<std::string> args;
    for (const std::string& a : c.args)
      args.push_back(expand(a));
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult r = RunTool(args);
    EXPECT_EQ(r.code, c.exitCode);
    const std::string err = expand(c.err);
    // Stops here if the output is shorter than the message; the unsigned subtraction below would
    // wrap around and substr would throw.
    ASSERT_GE(r.err.size(), err.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - err.size()), err);
    // find gives the first occurrence, so comparing it with the last possible position shows both
    // that the hint ends the output and that it is printed once.
    const size_t hintAt = r.out.find(kHint);
    if (c.hint)
      EXPECT_EQ(hintAt, r.out.size() - std::strlen(kHint)) << r.out;
    else
      EXPECT_EQ(hintAt, std::string::npos) << r.out;
    // An argument error must be noticed before the first map is written.
    EXPECT_FALSE(FileExists(Out("out_b0.nii")));
  }
}

TEST_F(TensorForgeTest, HelpPrintsUsage)
{
  // No arguments at all, the short switch alone, and the long switch after an ordinary word all
  // lead to the help text.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-h"}, {"x", "--help"}})
  {
    const RunResult r = RunTool(args);
    EXPECT_EQ(r.code, 0);
    // rfind with position 0 finds the text only at the very start of the output.
    EXPECT_EQ(
        r.out.rfind(
            "\ntensorforge 0.6\n\nUsage: tensorforge RAW_DATA_FILE_NAME OUTPUT_FILE_PREFIX [OPTION]...\n", 0),
        0u);
    EXPECT_NE(r.out.find("\n  -b0_th, --b0_threshold <b0 image value>\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n  end of image orientation options\n\n  -oc, --oblique_correction\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("\nExample: \n  tensorforge raw/dti.nii.gz dti -gm gradient_table.txt\n\n"),
              std::string::npos);
    EXPECT_TRUE(r.err.empty());
  }
}

struct HeaderCase
{
  const char* word;
  // The first entry is the number of dimensions, and only that many of the following entries are
  // compared.
  int dims[6]; // dim[0..5]
  int datatype;
  int intent;
  const char* intentName;
};

TEST_F(TensorForgeTest, OutputHeaders)
{
  // Scalar maps are 3-D; the tensor adds a fourth dimension of 6 and each eigenvector one of 3.
  const HeaderCase plain[] = {
      {"b0", {3, 12, 10, 2}, DT_INT16, NIFTI_INTENT_ESTIMATE, "b0"},
      {"dwi", {3, 12, 10, 2}, DT_INT16, NIFTI_INTENT_ESTIMATE, "DWI"},
      {"fa", {3, 12, 10, 2}, DT_FLOAT32, NIFTI_INTENT_ESTIMATE, "FA"},
      {"adc", {3, 12, 10, 2}, DT_FLOAT32, NIFTI_INTENT_ESTIMATE, "ADC"},
      {"fa_color", {3, 12, 10, 2}, DT_RGB24, NIFTI_INTENT_ESTIMATE, "Color FA"},
      {"exp", {3, 12, 10, 2}, DT_FLOAT32, NIFTI_INTENT_ESTIMATE, "EXP"},
      {"tensor", {4, 12, 10, 2, 6}, DT_FLOAT32, NIFTI_INTENT_SYMMATRIX, "Tensor"},
      {"e1", {3, 12, 10, 2}, DT_FLOAT32, NIFTI_INTENT_ESTIMATE, "Eigen value"},
      {"e3", {3, 12, 10, 2}, DT_FLOAT32, NIFTI_INTENT_ESTIMATE, "Eigen value"},
      {"v1", {4, 12, 10, 2, 3}, DT_FLOAT32, NIFTI_INTENT_VECTOR, "Eigen vector"},
      {"v3", {4, 12, 10, 2, 3}, DT_FLOAT32, NIFTI_INTENT_VECTOR, "Eigen vector"},
  };
  // With -output_5d the fourth dimension is 1 and the components move to the fifth, where NIfTI
  // keeps vector and matrix elements. Eigenvalues are scalars and stay 3-D.
  const HeaderCase fiveD[] = {
      {"tensor", {5, 12, 10, 2, 1, 6}, DT_FLOAT32, NIFTI_INTENT_SYMMATRIX, "Tensor"},
      {"e2", {3, 12, 10, 2}, DT_FLOAT32, NIFTI_INTENT_ESTIMATE, "Eigen value"},
      {"v2", {5, 12, 10, 2, 1, 3}, DT_FLOAT32, NIFTI_INTENT_VECTOR, "Eigen vector"},
  };
  struct Run
  {
    std::vector<std::string> extra;
    const HeaderCase* cases;
    size_t count;
  } runs[] = {{{}, plain, std::size(plain)}, {{"-output_5d"}, fiveD, std::size(fiveD)}};
  // Both layouts use the same prefix, so the headers of the first run have to be checked before
  // the second replaces the files.
  for (const Run& run : runs)
  {
    std::vector<std::string> args = {m_strDwi, Out("out"), "-gm", m_strTable};
    args.insert(args.end(), run.extra.begin(), run.extra.end());
    const RunResult r = RunTool(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\nVolume dimension: 12 10 2\nVoxel size: 2.000 2.000 2.000\nNumber of b0's: 1\n"
                         "Number of gradient directions: 12\n"),
              std::string::npos);
    // The last digit of the time is left open, so the run may take up to nine seconds.
    EXPECT_NE(r.out.find("Done.\nReconstruction completed successfully.\nTime taken: 00:00:0"),
              std::string::npos);
    for (size_t i = 0; i < run.count; ++i)
    {
      const HeaderCase& c = run.cases[i];
      SCOPED_TRACE(c.word);
      ImagePtr image = ReadImage(Out(std::string("out_") + c.word + ".nii"), false);
      ASSERT_TRUE(image);
      // Starts at 0 so that the number of dimensions is compared as well.
      for (int k = 0; k <= c.dims[0]; ++k)
        EXPECT_EQ(image->dim[k], c.dims[k]) << "dim " << k;
      // The last dimension in use holds the component count: 240 * 6 = 1440 for the tensor in
      // either layout, 240 * 3 = 720 for a vector, and plain 240 for a 3-D map.
      EXPECT_EQ(image->nvox, 240u * (c.dims[0] == 3 ? 1 : c.dims[c.dims[0]]));
      EXPECT_EQ(image->datatype, c.datatype);
      EXPECT_EQ(image->intent_code, c.intent);
      EXPECT_STREQ(image->intent_name, c.intentName);
      if (c.intent == NIFTI_INTENT_SYMMATRIX)
      {
        // For a symmetric matrix NIfTI keeps the matrix size here, so 3 stands for 3 x 3 with six
        // stored elements.
        EXPECT_EQ(image->intent_p1, 3.0f);
      }
      EXPECT_EQ(image->nifti_type, NIFTI_FTYPE_NIFTI1_1);
    }
  }
}

// Noise-free phantom, directions in image axes: FA, ADC, eigenvalues and principal directions are the
// analytic ones (eigenvalues to 1e-4 of their size) in every voxel that one tensor describes.
TEST_F(TensorForgeTest, NoiseFreePhantomMaps)
{
  // A threshold of 0 keeps the background mask from clearing voxels in the FA and ADC maps
  // compared below.
  const RunResult r = RunTool({m_strDwi, Out("p"), "-gm", m_strTable, "-image_space", "-b0_th", "0"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<float> fa = ReadFloats(Out("p_fa.nii"));
  const std::vector<float> adc = ReadFloats(Out("p_adc.nii"));
  const std::vector<float> e1 = ReadFloats(Out("p_e1.nii"));
  const std::vector<float> e3 = ReadFloats(Out("p_e3.nii"));
  const std::vector<float> v1 = ReadFloats(Out("p_v1.nii"));
  const std::vector<float> tensor = ReadFloats(Out("p_tensor.nii"));
  const std::vector<short> b0 = ReadShorts(Out("p_b0.nii"));
  const size_t voxels = 240;
  ASSERT_EQ(fa.size(), voxels);
  ASSERT_EQ(tensor.size(), 6 * voxels);
  ASSERT_EQ(v1.size(), 3 * voxels);
  const Phantom::Options& o = m_pPhantom->GetOptions();
  int checked = 0;
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x)
      {
        const int label = m_pPhantom->GetLabel(x, y, z);
        // Voxels where both straight bundles meet are left out, because a single tensor cannot
        // describe two fibre directions.
        if (label == (Phantom::LabelBundleX | Phantom::LabelBundleY))
          continue;
        SCOPED_TRACE(testing::Message() << "voxel " << x << " " << y << " " << z);
        // x runs fastest: x 3, y 2, z 1 gives (1 * 10 + 2) * 12 + 3 = 147. Component k of a
        // multi-component map then sits at k * voxels + v, a whole volume further on for each
        // component.
        const size_t v = (z * 10 + y) * 12 + x;
        const Tensor truth = m_pPhantom->TrueTensor(x, y, z);
        EXPECT_NEAR(fa[v], Phantom::FractionalAnisotropy(truth), 1e-4);
        EXPECT_NEAR(adc[v], Phantom::MeanDiffusivity(truth), 1e-7);
        const bool background = label == Phantom::LabelBackground;
        EXPECT_NEAR(e1[v], background ? o.backgroundDiffusivity : o.axialDiffusivity, 2e-7);
        EXPECT_NEAR(e3[v], background ? o.backgroundDiffusivity : o.radialDiffusivity, 2e-7);
        // Lower triangle row by row: xx, xy, yy, xz, yz, zz.
        const int order[6] = {0, 1, 3, 2, 4, 5};
        // Phantom stores yy fourth and xz third, the file the other way round, so file slot 2 is
        // compared with truth[3] and slot 3 with truth[2].
        for (int k = 0; k < 6; ++k)
          EXPECT_NEAR(tensor[k * voxels + v], truth[order[k]], 2e-7) << "slot " << k;
        Vec3 direction;
        // Returns false where the voxel has no fibre direction, and the direction check is then
        // skipped.
        if (m_pPhantom->TrueDirection(x, y, z, direction))
        {
          // The sign of an eigenvector is free, so the absolute value is compared; 0.9999
          // corresponds to about 0.8 degrees.
          EXPECT_GT(std::fabs(v1[v] * direction[0] + v1[voxels + v] * direction[1] +
                              v1[2 * voxels + v] * direction[2]),
                    0.9999);
        }
        EXPECT_EQ(b0[v], 20000);
        ++checked;
      }
  // More than 150 of the 240 voxels must have been compared, so that the skipped crossings cannot
  // empty the test.
  EXPECT_GT(checked, 150);
}

// Every element distinct, so a swapped pair shows: the file holds Dxx, Dxy, Dyy, Dxz, Dyz, Dzz.
TEST_F(TensorForgeTest, TensorFileHoldsLowerTriangleRowByRow)
{
  DataSet data;
  data.tensors = {{1.1e-3, 0.2e-3, -0.15e-3, 0.9e-3, 0.05e-3, 0.7e-3}};
  data.s0 = {20000};
  // Set before Write, which derives both the volumes and the table from it.
  data.directions = Phantom::SpreadDirections(30);
  const std::string raw = data.Write(Out("one"));
  ASSERT_FALSE(raw.empty());
  const RunResult r = RunTool({raw, Out("t"), "-gm", Out("one.txt"), "-image_space"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<float> tensor = ReadFloats(Out("t_tensor.nii"));
  // Compared with the input order, 0.9e-3 (yy) moves up to slot 2 and -0.15e-3 (xz) down to slot
  // 3. With one voxel the file is just these six numbers.
  const double expected[6] = {1.1e-3, 0.2e-3, 0.9e-3, -0.15e-3, 0.05e-3, 0.7e-3};
  ASSERT_EQ(tensor.size(), 6u);
  for (int k = 0; k < 6; ++k)
    EXPECT_NEAR(tensor[k], expected[k], 2e-7) << "slot " << k;
}

// Only FA, ADC, EXP and colour are masked; the tensor, eigen-system, b0 and DWI keep their fitted values.
TEST_F(TensorForgeTest, BackgroundMaskClearsOnlyScalarMaps)
{
  DataSet data;
  data.tensors = {AxisTensor(0), AxisTensor(0)};
  // The voxels share one tensor and differ only in b0. The threshold of 5000 lies between 20000
  // and 2000, so a difference between their maps can only come from the mask.
  data.s0 = {20000, 2000};
  data.dims[0] = 2;
  const std::string raw = data.Write(Out("two"));
  const RunResult r = RunTool({raw, Out("m"), "-gm", Out("two.txt"), "-image_space", "-b0_th", "5000"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The second number is the upper threshold, here the highest b0 value.
  EXPECT_NE(r.out.find("\nb0 threshold used to mask background: 5000 20000\n"), std::string::npos) << r.out;

  for (const char* word : {"fa", "adc", "exp"})
  {
    const std::vector<float> map = ReadFloats(Out(std::string("m_") + word + ".nii"));
    ASSERT_EQ(map.size(), 2u) << word;
    EXPECT_GT(map[0], 0.0f) << word;
    EXPECT_EQ(map[1], 0.0f) << word;
  }
  const std::vector<unsigned char> color = ReadBytes(Out("m_fa_color.nii"));
  ASSERT_EQ(color.size(), 6u);
  // The fibre runs along x, which lights the first channel; an FA of about 0.8 gives a value near
  // 203.
  EXPECT_GT(color[0], 100);
  // Bytes cannot be negative, so a sum of 0 means that all three channels of the second voxel are
  // 0.
  EXPECT_EQ(color[3] + color[4] + color[5], 0);

  const std::vector<float> tensor = ReadFloats(Out("m_tensor.nii"));
  const std::vector<float> e1 = ReadFloats(Out("m_e1.nii"));
  const std::vector<float> v1 = ReadFloats(Out("m_v1.nii"));
  ASSERT_EQ(tensor.size(), 12u);
  // Index 1 is slot 0 of the second voxel. The tolerance is wider than in the other tests because
  // rounding to integers weighs ten times more on a signal from 2000 than on one from 20000.
  EXPECT_NEAR(tensor[1], 1.7e-3, 2e-5); // Dxx of the masked voxel
  EXPECT_NEAR(e1[1], 1.7e-3, 2e-5);
  EXPECT_NEAR(std::fabs(v1[1]), 1.0, 1e-3);
  EXPECT_EQ(ReadShorts(Out("m_b0.nii")), (std::vector<short>{20000, 2000}));
  EXPECT_GT(ReadShorts(Out("m_dwi.nii"))[1], 0);
}

TEST_F(TensorForgeTest, AutomaticThresholdUsesB0Maximum)
{
  DataSet data;
  data.tensors = {AxisTensor(0), AxisTensor(1), AxisTensor(2), AxisTensor(0)};
  // The last voxel plays the dark background. The mean is 54100 / 4 = 13525, and the lower
  // threshold must fall between that and the dark voxel's 100.
  data.s0 = {20000, 18000, 16000, 100};
  data.dims[0] = 4;
  const std::string raw = data.Write(Out("four"));
  ToolOutput output;
  // Uses a tool object instead of RunTool, because the thresholds are read from it after the run.
  TensorForge tool(output.Out(), output.Err());
  const RunResult r = output.Run(tool, "tensorforge", {raw, Out("a"), "-gm", Out("four.txt")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(tool.GetUpperThreshold(), 20000);
  // The mean b0 (13525) or 0.9 x the automatic threshold, whichever is lower.
  EXPECT_LE(tool.GetLowerThreshold(), 13525);
  EXPECT_GT(tool.GetLowerThreshold(), 100);
}

struct ColorCase
{
  std::vector<std::string> flags;
  int channel[3]; // colour channel lit by a fibre along image x, y, z
};

TEST_F(TensorForgeTest, ColourChannelsFollowOrientation)
{
  DataSet data;
  // One voxel for each image axis, so a single run shows which channel each axis lights.
  data.tensors = {AxisTensor(0), AxisTensor(1), AxisTensor(2)};
  data.s0 = {20000, 20000, 20000};
  data.dims[0] = 3;
  const std::string raw = data.Write(Out("axes"));
  // The six numbers are the row direction along patient x and the column direction along negative
  // patient z, the same orientation that -cor stands for.
  ASSERT_TRUE(WriteWholeFile(Out("coronal.info"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ImageInfo>\n"
                                                  "<ImageOrientation>1, 0, 0, 0, 0, -1</ImageOrientation>\n"
                                                  "</ImageInfo>\n"));
  ASSERT_TRUE(WriteWholeFile(Out("sagittal.txt"), "0 1 0\n0 0 -1\n"));
  // In a coronal image y runs along patient z and lights channel 2, and the slice axis lights
  // channel 1; in a sagittal one x, y and z light 1, 2 and 0. The last switch does not simply win:
  // -axial after -cor gives axial, but -cor after -sag leaves sagittal.
  const ColorCase cases[] = {
      {{}, {0, 1, 2}},
      {{"-axial"}, {0, 1, 2}},
      {{"-cor"}, {0, 2, 1}},
      {{"--coronal"}, {0, 2, 1}},
      {{"-iop", "1", "0", "0", "0", "0", "-1"}, {0, 2, 1}},
      {{"-info", Out("coronal.info")}, {0, 2, 1}},
      {{"-cor", "-axial"}, {0, 1, 2}},
      {{"-sag"}, {1, 2, 0}},
      {{"-sag", "-cor"}, {1, 2, 0}},
      {{"-iop", Out("sagittal.txt")}, {1, 2, 0}},
  };
  for (const ColorCase& c : cases)
  {
    SCOPED_TRACE(testing::PrintToString(c.flags));
    // The table stays in image axes, so the orientation switches change the colours and not the
    // fitted tensors. The threshold of 0 keeps all three voxels.
    std::vector<std::string> args = {raw, Out("c"), "-gm", Out("axes.txt"), "-image_space", "-b0_th", "0"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult r = RunTool(args);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<unsigned char> color = ReadBytes(Out("c_fa_color.nii"));
    ASSERT_EQ(color.size(), 9u);
    // The three tensors differ only in their axis and share one FA, so the first voxel's value
    // serves for all of them.
    const float fa = ReadFloats(Out("c_fa.nii"))[0];
    for (int axis = 0; axis < 3; ++axis)
      for (int channel = 0; channel < 3; ++channel)
      {
        // The bytes of a voxel lie side by side. The lit channel holds FA * 255, about 203 for an
        // FA of 0.799, with a tolerance of 1 for the conversion to an integer; the other two must
        // be dark.
        const int value = color[3 * axis + channel];
        if (channel == c.channel[axis])
          EXPECT_NEAR(value, static_cast<int>(fa * 255.0f), 1) << "axis " << axis;
        else
          EXPECT_LE(value, 1) << "axis " << axis << " channel " << channel;
      }
  }
}

// The data hold two repetitions of the table; each row is the mean of its two volumes.
TEST_F(TensorForgeTest, RepetitionsAreAveraged)
{
  const int volumes = m_pPhantom->VolumeCount();
  const int voxels = m_pPhantom->VoxelCount();
  std::vector<double> values;
  // The first repetition is raised by 2 and the second by 12, so their mean is 7 above the
  // phantom. A b0 of 20000 then reads 20007 if both are averaged, 20002 if only the first is used
  // and 20012 if only the second is.
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < volumes * voxels; ++i)
      values.push_back(m_pPhantom->Data()[i] + (r == 0 ? 2 : 12));
  VolumeFixtureSpec spec;
  spec.dims = {12, 10, 2, 2 * volumes};
  const std::string twice = WriteVolumeFixture(Out("twice"), VolumeForm::Nii, spec, values);
  ASSERT_FALSE(twice.empty());
  // The same as a series of single volumes numbered from 1.
  for (int k = 0; k < 2 * volumes; ++k)
  {
    VolumeFixtureSpec one;
    one.dims = {12, 10, 2};
    char name[32];
    // Names run from s001 to s026, two repetitions of 13 volumes, which suits a series read
    // without -sn or -p.
    std::snprintf(name, sizeof(name), "s%03d", k + 1);
    // Volume k takes the values from k * voxels up to, but not including, (k + 1) * voxels.
    ASSERT_FALSE(WriteVolumeFixture(
                     Out(name), VolumeForm::Nii, one,
                     std::vector<double>(values.begin() + k * voxels, values.begin() + (k + 1) * voxels))
                     .empty());
  }

  struct
  {
    std::vector<std::string> args;
  } cases[] = {
      {{twice, Out("n"), "-gm", m_strTable}},
      {{twice, Out("n"), "-gm", m_strTable, "-nex", "2"}},
      {{Out("s"), Out("n"), "-gm", m_strTable, "-nex", "2"}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult r = RunTool(c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadShorts(Out("n_b0.nii")), std::vector<short>(voxels, 20007));
  }
  // One repetition only.
  const RunResult r = RunTool({twice, Out("n"), "-gm", m_strTable, "-nex", "1"});
  ASSERT_EQ(r.code, 0) << r.err;
  // With -nex 1 the second half of the file is ignored, so only the first repetition's offset of 2
  // remains.
  EXPECT_EQ(ReadShorts(Out("n_b0.nii")), std::vector<short>(voxels, 20002));
}

// With automatic averages the volumes must be whole repetitions of the table: a table of other length,
// or one cut short mid-line, stops the run naming the table and both counts, and nothing is written. A
// matching table, its repetitions, and an explicit "-nex" over part of the volumes run as before.
TEST_F(TensorForgeTest, AutomaticAveragesNeedWholeRepetitionsOfTheTable)
{
  Phantom::Options options;
  options.dims[0] = 4;
  options.dims[1] = 3;
  options.dims[2] = 2;
  options.qform = false;
  const Phantom phantom(options);
  // The row and volume counts in the cases below are built on this number.
  ASSERT_EQ(phantom.VolumeCount(), 31);
  const std::string dwi = Out("d31.nii");
  ASSERT_EQ(phantom.WriteDwi(dwi), Phantom::ResultOk);
  const std::string table = Out("t31.txt");
  ASSERT_EQ(phantom.WriteGradientTable(table), Phantom::ResultOk);
  const std::string text = ReadWholeFile(table);
  // The offset just past the given number of lines.
  auto linesEnd = [&](int lines)
  {
    size_t at = 0;
    for (int i = 0; i < lines; ++i)
      at = text.find('\n', at) + 1;
    return at;
  };
  // Shows that the table has one line per volume and ends in a line break, as linesEnd and the
  // line added for t32.txt require.
  ASSERT_EQ(linesEnd(31), text.size());
  ASSERT_TRUE(WriteWholeFile(Out("t20.txt"), text.substr(0, linesEnd(20))));
  ASSERT_TRUE(WriteWholeFile(Out("t32.txt"), text + "1, 0, 0\n"));
  // Cut inside line 21, after its first number and separator.
  const size_t cut = text.find(' ', linesEnd(20)) + 1;
  ASSERT_LT(cut, linesEnd(21) - 2);
  ASSERT_TRUE(WriteWholeFile(Out("tcut.txt"), text.substr(0, cut)));

  std::vector<double> values(phantom.Data().begin(), phantom.Data().end());
  values.insert(values.end(), values.begin(), values.end());
  VolumeFixtureSpec spec;
  // 62 volumes are two repetitions of 31.
  spec.dims = {4, 3, 2, 62};
  const std::string twice = WriteVolumeFixture(Out("d62"), VolumeForm::Nii, spec, values);
  ASSERT_FALSE(twice.empty());

  struct
  {
    std::vector<std::string> args;
    // For a failing case, the row count that the message must give. The table cut mid-line counts
    // 21, since the broken line is still a row.
    int rows; // 0: the run succeeds
    int volumes;
  } cases[] = {
      {{dwi, Out("g"), "-gm", Out("t20.txt")}, 20, 31},
      {{dwi, Out("g"), "-gm", Out("t32.txt")}, 32, 31},
      {{dwi, Out("g"), "-gm", Out("tcut.txt")}, 21, 31},
      {{twice, Out("g"), "-gm", Out("t20.txt")}, 20, 62},
      {{dwi, Out("g"), "-gm", table}, 0, 0},
      {{twice, Out("g"), "-gm", table}, 0, 0},
      {{dwi, Out("g"), "-gm", Out("t20.txt"), "-nex", "1"}, 0, 0},
  };
  // 31 volumes do not divide by 20, 32 or 21 rows, nor do 62 by 20, which leaves 2 over. With -nex
  // 1 the 20-row table uses only the first 20 volumes and passes.
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // The cases share one prefix, so a map left by an earlier success would be mistaken for output
    // of the current run.
    std::remove(Out("g_fa.nii").c_str());
    const RunResult r = RunTool(c.args);
    if (c.rows == 0)
    {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_TRUE(FileExists(Out("g_fa.nii")));
      continue;
    }
    EXPECT_NE(r.code, 0);
    // The first argument is the data file and the fourth is the table.
    const std::string message = "\nGradient table " + c.args[3] + " has " + std::to_string(c.rows) +
                                " rows, but " + c.args[0] + " has " + std::to_string(c.volumes) +
                                " volumes: not a whole number of repetitions of the table.\n";
    // Compares all of standard error, so nothing else may be reported besides this message.
    EXPECT_EQ(r.err, message);
    EXPECT_EQ(r.out.find("Reconstruction completed successfully."), std::string::npos) << r.out;
    EXPECT_FALSE(FileExists(Out("g_fa.nii")));
  }
}

// A table without b0 rows gains the "-b0" count of them at the top: the first raw volumes are the b0s.
TEST_F(TensorForgeTest, B0RowsInsertedFromCount)
{
  Phantom::Options options = m_pPhantom->GetOptions();
  // The data get 2 b0 volumes and 12 weighted ones, 14 in all. The table is written without b0
  // rows, so its 12 lines match the data only after -b0 2 has put two rows on top.
  options.b0Count = 2;
  const Phantom phantom(options);
  ASSERT_EQ(phantom.WriteDwi(Out("b2.nii")), Phantom::ResultOk);
  ASSERT_EQ(phantom.WriteGradientTable(Out("b2.txt"), false), Phantom::ResultOk);
  const RunResult r = RunTool({Out("b2.nii"), Out("b"), "-gm", Out("b2.txt"), "-b0", "2", "-image_space"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Number of b0's: 2\nNumber of gradient directions: 12\n"), std::string::npos);
  EXPECT_EQ(ReadShorts(Out("b_b0.nii")), std::vector<short>(240, 20000));
  const std::vector<float> fa = ReadFloats(Out("b_fa.nii"));
  ASSERT_EQ(fa.size(), 240u);
  EXPECT_NEAR(fa[0], Phantom::FractionalAnisotropy(phantom.TrueTensor(0, 0, 0)), 1e-4);
}

TEST_F(TensorForgeTest, SeriesInputMatchesMultiVolumeInput)
{
  // Numbers the files from 0 with four digits, which -sn 0 and -p 4 then tell the tool.
  ASSERT_EQ(m_pPhantom->WriteSeries(Out("dwi_"), 0, 4), Phantom::ResultOk);
  const RunResult one = RunTool({m_strDwi, Out("a"), "-gm", m_strTable, "-no_eigen"});
  ASSERT_EQ(one.code, 0) << one.err;
  const RunResult series =
      RunTool({Out("dwi_"), Out("b"), "-gm", m_strTable, "-no_eigen", "-sn", "0", "-p", "4"});
  ASSERT_EQ(series.code, 0) << series.err;
  // The series has no .info beside it either.
  EXPECT_NE(series.out.find("\nDid not find image info file '" + Out("dwi_") +
                            ".info'. Default info being used.\n"),
            std::string::npos);
  // Exact equality is intended: both runs fit the same integers, so reading from a series must not
  // change even the last bit.
  EXPECT_EQ(ReadFloats(Out("a_fa.nii")), ReadFloats(Out("b_fa.nii")));
  EXPECT_EQ(ReadFloats(Out("a_tensor.nii")), ReadFloats(Out("b_tensor.nii")));
}

TEST_F(TensorForgeTest, SeriesFileOfOtherSizeIsRejected)
{
  ASSERT_EQ(m_pPhantom->WriteSeries(Out("s")), Phantom::ResultOk);
  VolumeFixtureSpec small;
  small.dims = {12, 10, 1};
  // Replaces the fifth file of the series by one with a single slice, 12 * 10 = 120 values, so
  // that the fault turns up in the middle of reading.
  ASSERT_FALSE(WriteVolumeFixture(Out("s005"), VolumeForm::Nii, small, std::vector<double>(120, 5)).empty());
  RunResult r = RunTool({Out("s"), Out("o"), "-gm", m_strTable});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "\nCan not read file " + Out("s005.nii") + "\n");

  // A file missing from the series is reported with the same message as one of the wrong size.
  std::remove(Out("s005.nii").c_str());
  r = RunTool({Out("s"), Out("o"), "-gm", m_strTable});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("\nCan not read file " + Out("s005.nii") + "\n"), std::string::npos);
  // The series is read in full before output starts, so a fault in it leaves no b0 map behind.
  EXPECT_FALSE(FileExists(Out("o_b0.nii")));
}

TEST_F(TensorForgeTest, CompressedInputAndOutput)
{
  ASSERT_EQ(m_pPhantom->WriteDwi(Out("dwi.nii.gz")), Phantom::ResultOk);
  const RunResult plain = RunTool({m_strDwi, Out("a"), "-gm", m_strTable});
  ASSERT_EQ(plain.code, 0) << plain.err;
  const RunResult packed = RunTool({Out("dwi.nii.gz"), Out("z"), "-gm", m_strTable, "-ot", "nii.gz"});
  ASSERT_EQ(packed.code, 0) << packed.err;
  // With nii.gz as the output type there must be no uncompressed copy beside the compressed map.
  EXPECT_FALSE(FileExists(Out("z_fa.nii")));
  EXPECT_EQ(ReadFloats(Out("a_fa.nii")), ReadFloats(Out("z_fa.nii.gz")));
  EXPECT_EQ(ReadFloats(Out("a_v1.nii")), ReadFloats(Out("z_v1.nii.gz")));
  EXPECT_EQ(ReadShorts(Out("a_dwi.nii")), ReadShorts(Out("z_dwi.nii.gz")));
}

TEST_F(TensorForgeTest, OutputTypesAndImageInfo)
{
  // A prefix that ends in '-' is joined to the map name as it is, giving an-fa, while the others
  // get an underscore, as in n1_fa.
  struct
  {
    const char* type;
    const char* prefix;
    const char* header;
    bool pair;
    bool info;
  } cases[] = {
      {"analyze", "an-", "an-fa.hdr", true, true},
      {"ni1", "n1", "n1_fa.hdr", true, false},
      {"nii", "ni", "ni_fa.nii", false, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.type);
    const RunResult r = RunTool({m_strDwi, Out(c.prefix), "-gm", m_strTable, "-ot", c.type, "-cor"});
    ASSERT_EQ(r.code, 0) << r.err;
    ImagePtr image = ReadImage(Out(c.header));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->datatype, DT_FLOAT32);
    // Swaps the last three characters of the header's name for img. The pair formats must have
    // that second file and the single-file format must not.
    EXPECT_EQ(FileExists(Out(std::string(c.header).replace(std::string(c.header).size() - 3, 3, "img"))),
              c.pair);
    const std::string info = Out(std::string(c.prefix).substr(0, std::strlen(c.prefix) - 1) + ".info");
    EXPECT_EQ(FileExists(info), c.info);
    if (c.info)
    {
      // Reads the written file back with the parser; the -1 in the last place is the column
      // direction that -cor stands for.
      ImageInfoParser parser(info.c_str());
      float iop[6];
      ASSERT_TRUE(parser.GetImageOrientation(iop));
      EXPECT_EQ(iop[5], -1.0f);
      EXPECT_EQ(parser.GetSliceOrder(), 1);
    }
  }
  ImagePtr ni1 = ReadImage(Out("n1_b0.hdr"), false);
  ASSERT_TRUE(ni1);
  // The two-file form of NIfTI-1, which is told apart from ANALYZE by its type even though both
  // use .hdr and .img.
  EXPECT_EQ(ni1->nifti_type, NIFTI_FTYPE_NIFTI1_2);
}

TEST_F(TensorForgeTest, SkippedOutputs)
{
  // -no_eigen drops the three eigenvalue maps and the three eigenvector maps together, so with the
  // tensor and the exponential map eight files are missing.
  const RunResult r =
      RunTool({m_strDwi, Out("k"), "-gm", m_strTable, "-no_tensor", "-no_eigen", "--no_exp_output"});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* word : {"b0", "dwi", "fa", "adc", "fa_color"})
    EXPECT_TRUE(FileExists(Out(std::string("k_") + word + ".nii"))) << word;
  for (const char* word : {"exp", "tensor", "e1", "e2", "e3", "v1", "v2", "v3"})
    EXPECT_FALSE(FileExists(Out(std::string("k_") + word + ".nii"))) << word;
}

// An output that cannot be written is reported, the other outputs are still written, and the run fails.
TEST_F(TensorForgeTest, FailedWriteFailsTheRun)
{
  // The directory does not exist and the tool does not create it, so each write fails. Finding the
  // messages for both b0 and v3 shows that the first failure does not end the run.
  const RunResult missing = RunTool({m_strDwi, Out("nodir/w"), "-gm", m_strTable});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("\nCan not write file " + Out("nodir/w_b0.nii") + "\n"), std::string::npos);
  EXPECT_NE(missing.err.find("\nCan not write file " + Out("nodir/w_v3.nii") + "\n"), std::string::npos);
  EXPECT_EQ(missing.out.find("Can not write"), std::string::npos);
  EXPECT_EQ(missing.out.find("Reconstruction completed successfully."), std::string::npos);
  // The closing lines still appear, only without the success message between them.
  EXPECT_NE(missing.out.find("Done.\nTime taken: "), std::string::npos);
}

TEST_F(TensorForgeTest, MultiBNoticeOnlyForTrueOrOne)
{
  // The word right after the table name is an optional value of -gm. A value other than these two,
  // such as yes, is no error: the run succeeds without the notice.
  for (const auto& [flag, expected] :
       {std::pair<const char*, bool>{"true", true}, {"1", true}, {"yes", false}})
  {
    SCOPED_TRACE(flag);
    const RunResult r = RunTool({m_strDwi, Out("mb"), "-gm", m_strTable, flag, "-no_eigen", "-no_tensor"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find("Using b values provided in gradient table\n") != std::string::npos, expected);
  }
}

// The raw data's scaling belongs to b0 and DWI; the fitted maps carry none.
TEST_F(TensorForgeTest, FittedMapsAreNotScaledByInputScaling)
{
  std::string bytes = ReadWholeFile(m_strDwi);
  const float slope = 2.0f;
  // Byte 112 is where a NIfTI-1 header keeps this four-byte float. It is copied in the machine's
  // own byte order, so the header has to be in that order too.
  std::memcpy(&bytes[112], &slope, sizeof slope); // scl_slope
  ASSERT_TRUE(WriteWholeFile(Out("scaled.nii"), bytes));
  const RunResult r = RunTool({Out("scaled.nii"), Out("sc"), "-gm", m_strTable, "-no_eigen"});
  ASSERT_EQ(r.code, 0) << r.err;
  ImagePtr b0 = ReadImage(Out("sc_b0.nii"), false);
  ImagePtr fa = ReadImage(Out("sc_fa.nii"), false);
  ImagePtr tensor = ReadImage(Out("sc_tensor.nii"), false);
  ASSERT_TRUE(b0 && fa && tensor);
  EXPECT_EQ(b0->scl_slope, 2.0f);
  // NIfTI reads a slope of 0 as no scaling.
  EXPECT_EQ(fa->scl_slope, 0.0f);
  EXPECT_EQ(tensor->scl_slope, 0.0f);
}

namespace
{
// The words of the first line of a source file that holds `marker`, after the marker and up to a comment.
std::vector<std::string> CommandAfter(const std::string& file, const std::string& marker)
{
  // If the file cannot be opened, the loop does not run and the result is empty, just as when the
  // marker is not found; callers have to check for that.
  std::ifstream in(std::string(VELUMINE_SOURCE_DIR) + "/" + file);
  std::string line;
  while (std::getline(in, line))
  {
    const size_t at = line.find(marker);
    if (at == std::string::npos)
      continue;
    std::istringstream words(line.substr(at + marker.size()));
    std::vector<std::string> args;
    // Stops at the end of the line or at a word that begins with '#'. Lines are not joined, so a
    // command continued on the next line would lose the rest of its arguments.
    for (std::string word; words >> word && word[0] != '#';)
      args.push_back(word);
    return args;
  }
  return {};
}
} // namespace

// The demo's tensor step, as the demo script and the README give it, on make_phantom's data: the main
// eigenvectors lie along the phantom's fibres, in the arc bundle too (straight bundles along the axes hide a
// table turned the wrong way).
TEST(TensorForgeDemoTest, TheDemosTensorMapsPointAlongThePhantomsFibres)
{
  const std::vector<std::string> demo = CommandAfter("scripts/demo.sh", "\"$BIN/tensorforge\" ");
  // The marker includes four blanks of indentation, so it matches an indented command line in the
  // README and not a mention in running text.
  const std::vector<std::string> readme = CommandAfter("README.md", "    tensorforge ");
  ASSERT_FALSE(demo.empty()) << "no tensorforge step in scripts/demo.sh";
  // The comparison is word by word: a switch changed in only one of the two places fails here.
  EXPECT_EQ(readme, demo) << "the README gives the demo's command";

  TempDir dir;
  ToolArgv phantomArgv("make_phantom", {dir.File("phantom")});
  std::ostringstream out, err;
  ASSERT_EQ(FixtureCommands::MakePhantomMain(phantomArgv.Count(), phantomArgv.Values(), out, err), 0)
      << err.str();
  // The demo writes its maps into this directory, and tensorforge does not create missing
  // directories.
  ASSERT_EQ(::mkdir(dir.File("tensor").c_str(), 0755), 0);
  std::vector<std::string> args;
  // Each word that does not start with '-' is taken for a path and moved into the temporary
  // directory. A switch with a plain value, such as a number, in the demo command would therefore
  // be turned into a path.
  for (const std::string& word : demo)
    args.push_back(word[0] == '-' ? word : dir.File(word));
  const RunResult r = RunTool(args);
  ASSERT_EQ(r.code, 0) << r.err;

  // make_phantom writes the default phantom.
  const Phantom phantom;
  const Phantom::Options& o = phantom.GetOptions();
  const std::vector<short> labels = ReadShorts(dir.File("phantom/mask.nii"));
  const std::vector<float> v1 = ReadFloats(dir.File("tensor/dti_v1.nii"));
  const size_t voxels = size_t(phantom.VoxelCount());
  ASSERT_EQ(labels.size(), voxels);
  ASSERT_EQ(v1.size(), 3 * voxels);
  int arc = 0;
  double worst = 0;
  for (int z = 0; z < o.dims[2]; ++z)
    for (int y = 0; y < o.dims[1]; ++y)
      for (int x = 0; x < o.dims[0]; ++x)
      {
        const size_t v = (size_t(z) * o.dims[1] + y) * o.dims[0] + x;
        // Ties the files to the phantom built here: if make_phantom used other options, the
        // directions below would belong to different data.
        ASSERT_EQ(labels[v], phantom.GetLabel(x, y, z));
        Vec3 direction;
        // Only voxels that belong to the arc alone are measured, since its direction changes from
        // place to place and shows a wrongly turned table.
        if (labels[v] != Phantom::LabelArc || !phantom.TrueDirection(x, y, z, direction))
          continue;
        const double dot = std::fabs(v1[v] * direction[0] + v1[voxels + v] * direction[1] +
                                     v1[2 * voxels + v] * direction[2]);
        // Rounding can push the dot product just over 1, where acos gives NaN and std::max would
        // silently keep the old value. The factor 180 / pi turns radians into degrees.
        worst = std::max(worst, std::acos(std::min(1.0, dot)) * 180 / M_PI);
        ++arc;
      }
  // Without enough arc voxels the worst angle would stay at 0 and the next check would pass for
  // nothing.
  EXPECT_GT(arc, 20);
  // The limit applies to the worst voxel and not to the mean; one degree corresponds to a dot
  // product of about 0.99985.
  EXPECT_LT(worst, 1.0) << "degrees between V1 and the arc's fibres";
}

/*
 * Feeds lobeforge small raw images, many with values that encode volume and position, and checks
 * the output images against numbers worked out by hand. Matrices from IdentityMatrix make output
 * direction j a copy of encoding j, so a wrong volume, weight or voxel order shows directly in the
 * ODF file. The fixture creates an empty table folder and points DSI_PATH at it; a test fills it
 * before the run. Where internal results are needed, a LobeForge object is run through ToolOutput
 * and queried afterwards, or its static functions are called directly.
 */
#include "LobeForgeTestUtil.h"

#include "ImageInfoParser.h"
#include "MyUtils.h"
#include "Phantom.h"
#include "ReconMatrix.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace lobeforge_test;

namespace
{
// Returns the voxel data without the header, whatever the data type, so that float and short
// outputs can be compared bit for bit. An image that cannot be read gives an empty vector, which
// the caller must reject, as two empty vectors would compare equal.
std::vector<unsigned char> ReadDataBytes(const std::string& path)
{
  ImagePtr image = ReadImage(path);
  if (!image)
    return {};
  const unsigned char* p = static_cast<const unsigned char*>(image->data);
  return std::vector<unsigned char>(p, p + image->nvox * image->nbyper);
}

// The signal of one encoding as the run forms it.
float Signal(double d, float bg, double w, float f)
{
  // The background is subtracted in float and the weights are applied in double, with a single
  // rounding at the end; another order could differ in the last bits. For 2000 with background
  // 100.5 and weights 1 the result is 1899.5.
  return static_cast<float>(static_cast<double>(static_cast<float>(d) - bg) * w * static_cast<double>(f));
}

class LobeForgeRun : public testing::Test
{
protected:
  void SetUp() override
  {
    m_strDsi = m_dir.File("dsi");
    ASSERT_TRUE(CMyUtils::createDirectory(m_strDsi));
  }

  TempDir m_dir;
  std::string m_strDsi;
  ScopedEnv m_env{"DSI_PATH", m_dir.File("dsi")};
};

// The help text's example: 514 diffusion volumes after 4 b0 volumes, 518 files. Every file holds its own
// number, and output direction j reproduces encoding j, so ODF 0 shows the b0 mean and ODF 1 the file
// taken for encoding 1.
TEST_F(LobeForgeRun, SeriesExampleTakesB0CountFromFileCountOrOption)
{
  ASSERT_TRUE(CMyUtils::createDirectory(m_dir.File("raw")));
  WriteSeries(m_dir.File("raw/dsi"), 518, {1, 1, 1}, [](int k, int) { return k + 1; });
  WriteTables(m_strDsi, 2, {{0, 1}}, IdentityMatrix(515, 2));
  WriteTables(m_strDsi, 2, {{0, 1}}, IdentityMatrix(251, 2));
  struct Case
  {
    std::vector<std::string> args;
    int lastB0;
    // The mean of the files 1 to 4 is 2.5 and is truncated to 2; the b0 map and encoding 0 both
    // show it.
    float odf0, odf1;
  } cases[] = {
      // E = 518 - 515 = 3: b0 mean of files 1..4, encoding 1 is file 5.
      {{"515"}, 3, 2.0f, 5.0f},
      // E = 518 - 251 = 267: encoding 0 is file 268 (mean of files 1..268 = 134.5, truncated), encoding 1
      // file 269.
      {{"251"}, 267, 134.0f, 269.0f},
      {{"251", "-b0", "4"}, 3, 2.0f, 5.0f},
  };
  for (const Case& c : cases)
  {
    std::vector<std::string> args = {m_dir.File("raw/dsi"), c.args[0], "2", m_dir.File("out")};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    ToolOutput output;
    // Built here instead of through RunTool, so that the object can still be asked for its counts
    // after the run.
    LobeForge tool(output.Out(), output.Err());
    const RunResult r = output.Run(tool, "lobeforge", args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(tool.GetNumberOfVolumesFound(), 518);
    EXPECT_EQ(tool.GetLastB0Index(), c.lastB0);
    EXPECT_EQ(ReadFloats(m_dir.File("out_odf.nii")), (std::vector<float>{c.odf0, c.odf1}));
    EXPECT_EQ(ReadShorts(m_dir.File("out_b0.nii")), std::vector<short>{static_cast<short>(c.odf0)});
  }

  // With few file descriptors the files beyond the budget are opened for each read: same result.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // 128 is well below the 518 files. Only the soft limit is lowered, and it is never raised above
  // what it was; the hard limit stays, so the old value can be restored without privileges.
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 128);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  const RunResult r = RunTool({m_dir.File("raw/dsi"), "515", "2", m_dir.File("low")});
  // Restored before the result is checked, because a failing ASSERT leaves the test and would keep
  // the low limit for later tests.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFloats(m_dir.File("low_odf.nii")), (std::vector<float>{2.0f, 5.0f}));
}

TEST_F(LobeForgeRun, AllRawLayoutsGiveIdenticalOutputs)
{
  Phantom::Options options;
  options.dims[0] = 5;
  options.dims[1] = 4;
  options.dims[2] = 3;
  options.gradientCount = 12;
  options.b0Count = 2;
  options.noise = Phantom::NoiseGaussian;
  options.noiseSigma = 300;
  const Phantom phantom(options);
  ASSERT_TRUE(phantom.IsValid());
  ASSERT_EQ(ReconMatrix::WriteDsiFolder(m_strDsi, ReconMatrix::KindQBall, phantom.Gradients()),
            ReconMatrix::ResultOk);
  // 12 gradients plus encoding 0 make R = 13. With 2 b0 volumes there are 14 volumes, hence the
  // last b0 index 14 - 13 = 1 expected below.
  const std::string R = std::to_string(options.gradientCount + 1);

  ASSERT_TRUE(CMyUtils::createDirectory(m_dir.File("s")));
  ASSERT_TRUE(CMyUtils::createDirectory(m_dir.File("z")));
  ASSERT_EQ(phantom.WriteSeries(m_dir.File("s/dwi"), 1, 3, ".nii"), Phantom::ResultOk);
  ASSERT_EQ(phantom.WriteSeries(m_dir.File("z/dwi"), 1, 3, ".nii.gz"), Phantom::ResultOk);
  ASSERT_EQ(phantom.WriteDwi(m_dir.File("dwi4.nii")), Phantom::ResultOk);
  ASSERT_EQ(phantom.WriteDwi(m_dir.File("dwi4.nii.gz")), Phantom::ResultOk);
  const int voxels = phantom.VoxelCount();
  const std::string dwi5 = WriteMultiVolume(
      m_dir.File("dwi5"), phantom.VolumeCount(), {options.dims[0], options.dims[1], options.dims[2]},
      [&](int k, int v) { return phantom.Data()[static_cast<size_t>(k) * voxels + v]; }, VolumeForm::Nii,
      true);
  ASSERT_FALSE(dwi5.empty());

  struct Case
  {
    const char* name;
    std::string raw;
    // Limit 0 forces the compressed file through a temporary file, whereas -1 keeps it in memory.
    long long inflateLimit;
    bool temporaryFile;
  } cases[] = {
      {"series", m_dir.File("s/dwi"), -1, false},
      {"compressed series", m_dir.File("z/dwi"), -1, false},
      {"4-D", m_dir.File("dwi4.nii"), -1, false},
      {"compressed 4-D in memory", m_dir.File("dwi4.nii.gz"), -1, false},
      {"compressed 4-D through a temporary file", m_dir.File("dwi4.nii.gz"), 0, true},
      {"volumes along dimension 5", dwi5, -1, false},
  };
  // Temporary files go to a folder of this test, which must be empty again after each run.
  ASSERT_TRUE(CMyUtils::createDirectory(m_dir.File("tmp")));
  ScopedEnv tmp("TMPDIR", m_dir.File("tmp"));
  const char* const words[] = {"odf", "max", "b0", "dwi", "entropy", "cnr"};
  std::vector<std::vector<unsigned char>> reference;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ToolOutput output;
    LobeForge tool(output.Out(), output.Err());
    tool.SetInflateMemoryLimit(c.inflateLimit);
    // -bg has no value here, so the level is computed from the data and must come out the same for
    // each layout. A case overwrites the files of the one before, which is why the bytes of the
    // first case are kept in memory.
    const RunResult r =
        output.Run(tool, "lobeforge", {c.raw, R, "181", m_dir.File("out"), "-oe", "-cnr", "-bg"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(tool.GetLastB0Index(), 1);
    EXPECT_EQ(tool.UsedTemporaryFile(), c.temporaryFile);
    EXPECT_EQ(CMyUtils::scanDirectory(m_dir.File("tmp")).size(), 2u); // "." and ".."
    for (size_t w = 0; w < sizeof(words) / sizeof(words[0]); ++w)
    {
      const std::vector<unsigned char> bytes =
          ReadDataBytes(m_dir.File(std::string("out_") + words[w] + ".nii"));
      ASSERT_FALSE(bytes.empty()) << words[w];
      if (reference.size() <= w)
        reference.push_back(bytes);
      else
        EXPECT_TRUE(bytes == reference[w]) << words[w];
    }
  }
}

TEST_F(LobeForgeRun, OutputHeadersFollowTheOutputType)
{
  WriteTables(m_strDsi, 3, {{0, 1}, {1, 2}}, IdentityMatrix(4, 3));
  WriteSeries(m_dir.File("raw"), 4, {3, 2, 2}, [](int k, int v) { return 100 + 10 * k + v; });
  WriteSeries(
      m_dir.File("ana"), 4, {3, 2, 2}, [](int k, int v) { return 100 + 10 * k + v; }, VolumeForm::Analyze);
  // One row per value of -ot. The analyze row reads a series in Analyze form, the others read
  // NIfTI files; the outputs of ni1 and analyze share the .hdr extension and differ in the header
  // type.
  struct Case
  {
    const char* type;
    const char* raw;
    const char* extension;
    int niftiType;
  } cases[] = {
      {"nii", "raw", ".nii", NIFTI_FTYPE_NIFTI1_1},
      {"nii.gz", "raw", ".nii.gz", NIFTI_FTYPE_NIFTI1_1},
      {"ni1", "raw", ".hdr", NIFTI_FTYPE_NIFTI1_2},
      {"analyze", "ana", ".hdr", NIFTI_FTYPE_ANALYZE},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.type);
    const std::string prefix = m_dir.File(std::string("o_") + c.type + "_");
    const RunResult r = RunTool({m_dir.File(c.raw), "4", "3", prefix, "-ot", c.type, "-oe", "-cnr"});
    ASSERT_EQ(r.code, 0) << r.err;
    struct Output
    {
      const char* word;
      int ndim;
      int datatype;
      const char* intent;
      const char* descrip;
    } outputs[] = {
        {"odf", 4, DT_FLOAT32, "ODF", "ODF file by lobeforge. Saved as N*x*y*z for fast I/O."},
        {"max", 4, DT_INT16, "ODF max index", "ODF max file by lobeforge. Saved as N*x*y*z for fast I/O."},
        {"b0", 3, DT_INT16, "b0", nullptr},
        {"dwi", 3, DT_INT16, "DWI", nullptr},
        {"entropy", 3, DT_FLOAT32, "ENTROPY", nullptr},
        {"cnr", 3, DT_FLOAT32, "ODF CNR", nullptr},
    };
    for (const Output& o : outputs)
    {
      const std::string name = prefix + o.word + c.extension;
      SCOPED_TRACE(name);
      if (std::string(c.extension) == ".hdr")
      {
        EXPECT_TRUE(FileExists(prefix + o.word + ".img"));
      }
      ImagePtr image = ReadImage(name, false);
      ASSERT_TRUE(image);
      EXPECT_EQ(image->nifti_type, c.niftiType);
      EXPECT_EQ(image->ndim, o.ndim);
      EXPECT_EQ(image->datatype, o.datatype);
      // The 4-D outputs put the directions first, which moves x, y and z up by one. N and X are
      // both 3 here, so the voxel sizes tell the axes apart: 1 for the directions, 2 for x.
      const int offset = o.ndim == 4 ? 1 : 0;
      if (o.ndim == 4)
      {
        EXPECT_EQ(image->dim[1], 3);
        EXPECT_FLOAT_EQ(image->pixdim[1], 1.0f);
      }
      EXPECT_EQ(image->dim[1 + offset], 3);
      EXPECT_EQ(image->dim[2 + offset], 2);
      EXPECT_EQ(image->dim[3 + offset], 2);
      EXPECT_FLOAT_EQ(image->pixdim[1 + offset], 2.0f);
      // The Analyze header has no fields for intent and units.
      if (c.niftiType != NIFTI_FTYPE_ANALYZE)
      {
        EXPECT_EQ(image->intent_code, NIFTI_INTENT_ESTIMATE);
        EXPECT_STREQ(image->intent_name, o.intent);
        if (o.ndim == 4)
        {
          EXPECT_EQ(image->xyz_units, NIFTI_UNITS_MM);
        }
      }
      if (o.descrip)
      {
        EXPECT_STREQ(image->descrip, o.descrip);
      }
    }
  }
  // Only the analyze output writes the image-information file, with the orientation used.
  EXPECT_TRUE(FileExists(m_dir.File("o_analyze.info")));
  // The separator at the end of the prefix is dropped for this file: o_nii_ would give o_nii.info.
  EXPECT_FALSE(FileExists(m_dir.File("o_nii.info")));
}

TEST_F(LobeForgeRun, OdfVolumeHoldsDirectionsFastestThenXYZ)
{
  // 3 x 2 x 2 voxels, N = 3 (identity): element ((z * Y + y) * X + x) * N + j holds encoding j of the voxel.
  WriteTables(m_strDsi, 3, {{0, 1}, {1, 2}}, IdentityMatrix(3, 3));
  // The thousands give the encoding and the rest gives the voxel: 2007 is encoding 2 of voxel 7.
  // Three files for R = 3 leave volume 0 as the only b0, so encoding 0 is the volume itself and
  // not a mean of several.
  WriteSeries(m_dir.File("raw"), 3, {3, 2, 2}, [](int k, int v) { return 1000 * k + v; });
  const RunResult r = RunTool({m_dir.File("raw"), "3", "3", m_dir.File("out")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<float> odf = ReadFloats(m_dir.File("out_odf.nii"));
  ASSERT_EQ(odf.size(), 36u);
  for (int v = 0; v < 12; ++v)
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(odf[v * 3 + j], 1000.0f * j + v) << v << " " << j;
  // Encoding 2 is the largest everywhere, so direction 2 is the only peak.
  const std::vector<short> peaks = ReadShorts(m_dir.File("out_max.nii"));
  ASSERT_EQ(peaks.size(), 36u);
  for (int v = 0; v < 12; ++v)
    EXPECT_EQ((std::vector<short>(peaks.begin() + v * 3, peaks.begin() + v * 3 + 3)),
              (std::vector<short>{0, 0, 1}));
  // The data of the single-file form start at byte 352.
  const std::string bytes = ReadWholeFile(m_dir.File("out_odf.nii"));
  ASSERT_EQ(bytes.size(), 352u + 36 * 4);
  float first;
  // Element 4 is voxel 1, direction 1, since 1 * 3 + 1 = 4, so 1001 is expected. memcpy is used
  // because the bytes of a string need not be aligned for a float.
  std::memcpy(&first, bytes.data() + 352 + 4 * 4, 4);
  EXPECT_EQ(first, 1000.0f + 1);
}

TEST_F(LobeForgeRun, SharpnessFilterAndBackgroundWeightEachEncoding)
{
  WriteTables(m_strDsi, 3, {{0, 1}, {1, 2}}, IdentityMatrix(3, 3));
  WriteSeries(m_dir.File("raw"), 3, {1, 1, 1}, [](int k, int) { return 1000 * (k + 1); });
  ASSERT_TRUE(WriteValues(m_dir.File("sharp.dat"), std::vector<float>{0.0f, 0.5f, 0.0f}));
  ASSERT_TRUE(WriteValues(m_dir.File("filter.dat"), std::vector<float>{1.0f, 2.0f, 4.0f}));
  ASSERT_TRUE(WriteValues(m_strDsi + "/DSI_sharpness_3.dat", std::vector<float>{2.0f, 4.0f, 8.0f}));
  // The expected factors per encoding: w is the sharpness base raised to the power after -s, and f
  // the filter value raised to the filter power. In the sharpness row the bases 0, 0.5, 0 become
  // 0.5, 0.5, 1e-06 and are squared. With filter power 2 the second encoding gives 2000 * 4 =
  // 8000.
  struct Case
  {
    const char* name;
    std::vector<std::string> options;
    float bg;
    double w[3];
    float f[3];
  } cases[] = {
      {"plain", {}, 0.0f, {1, 1, 1}, {1, 1, 1}},
      // A zero base takes its successor's, the last one 1e-06.
      {"sharpness file", {"-s", "2", m_dir.File("sharp.dat")}, 0.0f, {0.25, 0.25, 1e-12}, {1, 1, 1}},
      {"default sharpness file", {"-s", "-1"}, 0.0f, {0.5, 0.25, 0.125}, {1, 1, 1}},
      {"filter", {"-f", m_dir.File("filter.dat")}, 0.0f, {1, 1, 1}, {1, 2, 4}},
      {"filter power", {"-f", m_dir.File("filter.dat"), "--filter_power", "2"}, 0.0f, {1, 1, 1}, {1, 4, 16}},
      {"background", {"-bg", "100.5"}, 100.5f, {1, 1, 1}, {1, 1, 1}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {m_dir.File("raw"), "3", "3", m_dir.File("out")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = RunTool(args);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<float> odf = ReadFloats(m_dir.File("out_odf.nii"));
    ASSERT_EQ(odf.size(), 3u);
    for (int j = 0; j < 3; ++j)
      EXPECT_FLOAT_EQ(odf[j], Signal(1000.0 * (j + 1), c.bg, c.w[j], c.f[j])) << j;
    if (c.bg != 0.0f)
    {
      EXPECT_NE(r.out.find("\nBackground subtraction: 100.5\n"), std::string::npos);
    }
  }
}

TEST_F(LobeForgeRun, PeakTieGoesToThePairsSecondDirection)
{
  // A chain, in which each direction is compared with the next one. For 1, 3, 3, 3 the pair (0, 1)
  // clears 0, the tie (1, 2) clears 1 and the tie (2, 3) clears 2, which leaves 3.
  const short pairs[] = {0, 1, 1, 2, 2, 3};
  struct Case
  {
    std::vector<float> odf;
    std::vector<short> flags;
  } cases[] = {
      {{5, 5, 1, 0}, {0, 1, 0, 0}},   // tie in (0, 1): 0 loses, 1 wins (1 beats 2)
      {{1, 3, 3, 3}, {0, 0, 0, 1}},   // a plateau: only its last direction keeps the flag
      {{4, 1, 4, 1}, {1, 0, 1, 0}},   // two separate maxima
      {{NAN, 1, 2, 3}, {0, 0, 0, 1}}, // an unordered pair clears its first direction
  };
  for (const Case& c : cases)
  {
    // The 7 is neither of the two flag values, so an element that FindPeaks failed to write would
    // be noticed.
    std::vector<short> flags(4, 7);
    LobeForge::FindPeaks(c.odf.data(), 4, pairs, 3, flags.data());
    EXPECT_EQ(flags, c.flags);
  }
}

TEST_F(LobeForgeRun, CnrTakesNeighboursFromBothSidesOfThePairs)
{
  // Peak at direction 2, which is the second member of both of its pairs: its neighbours are 0 and 1.
  WriteTables(m_strDsi, 3, {{0, 1}, {0, 2}, {1, 2}}, IdentityMatrix(3, 3));
  WriteSeries(m_dir.File("raw"), 3, {1, 1, 1}, [](int k, int) { return k == 0 ? 10 : (k == 1 ? 20 : 50); });
  const RunResult r = RunTool({m_dir.File("raw"), "3", "3", m_dir.File("out"), "-cnr", "-oe"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadShorts(m_dir.File("out_max.nii")), (std::vector<short>{0, 0, 1}));
  const std::vector<float> cnr = ReadFloats(m_dir.File("out_cnr.nii"));
  ASSERT_EQ(cnr.size(), 1u);
  // The mean of the neighbours is 15 and the squared deviations add up to 50. They are divided by
  // n - 1 = 1; division by n would give a deviation of 5 instead of 7.07.
  EXPECT_NEAR(cnr[0], 50.0 / std::sqrt(50.0), 1e-5); // neighbours 10 and 20: deviation sqrt(50)
  const std::vector<float> entropy = ReadFloats(m_dir.File("out_entropy.nii"));
  ASSERT_EQ(entropy.size(), 1u);
  // The ODF is scaled to the sum 1 before the natural logarithm is taken; 10 + 20 + 50 = 80, and
  // the entropy is about 0.90.
  const double p[3] = {10.0 / 80, 20.0 / 80, 50.0 / 80};
  EXPECT_NEAR(entropy[0], -(p[0] * std::log(p[0]) + p[1] * std::log(p[1]) + p[2] * std::log(p[2])), 1e-6);
}

TEST_F(LobeForgeRun, DwiIsGeometricMeanOverTheEncodingRange)
{
  // One voxel, E = 0; encoding r holds 50 + (37 r mod 200), except encodings 9 and 10 (-5 and 0 count as 1).
  auto value = [](int k) { return k == 9 ? -5 : (k == 10 ? 0 : 50 + (37 * k) % 200); };
  struct Case
  {
    int R;
    bool dsi;
    // First and last encoding of the mean, both included. Without -dsi the range is 1 to R - 1;
    // with -dsi it starts at 8 and its end depends on R. For R = 6 the range 8 to 5 is empty and
    // the map holds 1.
    int a, b;
  } cases[] = {
      {12, false, 1, 11}, {100, true, 8, 99}, {257, true, 8, 147}, {515, true, 8, 305}, {6, true, 8, 5}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.R);
    WriteTables(m_strDsi, 1, {{0, 0}}, std::vector<float>(c.R, 1.0f));
    const std::string raw = WriteMultiVolume(m_dir.File("dwi" + std::to_string(c.R)), c.R, {1, 1, 1},
                                             [&](int k, int) { return value(k); });
    std::vector<std::string> args = {raw, std::to_string(c.R), "1", m_dir.File("out")};
    if (c.dsi)
      args.push_back("-dsi");
    const RunResult r = RunTool(args);
    ASSERT_EQ(r.code, 0) << r.err;
    double product = 1.0;
    // Each factor is the n-th root of one value, so the result stays small where the plain product
    // of up to 298 values would overflow a double.
    for (int k = c.a; k <= c.b; ++k)
      product *= std::pow(std::max(value(k), 1), 1.0 / (c.b + 1 - c.a));
    const short expected = c.a <= c.b ? static_cast<short>(static_cast<int>(product)) : 1;
    EXPECT_EQ(ReadShorts(m_dir.File("out_dwi.nii")), std::vector<short>{expected});
  }
}

TEST_F(LobeForgeRun, B0MapIsMeanOfB0VolumesTruncatedTowardZero)
{
  WriteTables(m_strDsi, 2, {{0, 1}}, IdentityMatrix(2, 2));
  // Three b0 volumes, then encoding 1. Voxel 0: -1, -2, 0 (mean -1); voxel 1: -1, -1, 0 (-2 / 3 -> 0);
  // voxel 2: 7, 7, 8 (22 / 3 -> 7).
  const int b0[3][3] = {{-1, -2, 0}, {-1, -1, 0}, {7, 7, 8}};
  // b0 is indexed by voxel first and volume second. The fourth file is 9 in every voxel and
  // becomes encoding 1.
  WriteSeries(m_dir.File("raw"), 4, {3, 1, 1}, [&](int k, int v) { return k < 3 ? b0[v][k] : 9; });
  const RunResult r = RunTool({m_dir.File("raw"), "2", "2", m_dir.File("out"), "-b0", "3"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadShorts(m_dir.File("out_b0.nii")), (std::vector<short>{-1, 0, 7}));
  // Directions run fastest, so voxel 2 is the last pair, 7 and 9. Encoding 0 takes the truncated
  // mean of the map, 7 and not 22 / 3.
  EXPECT_EQ(ReadFloats(m_dir.File("out_odf.nii")), (std::vector<float>{-1, 9, 0, 9, 7, 9}));
}

TEST_F(LobeForgeRun, SeriesCountSkipsHiddenFilesFoldersAndOtherExtensions)
{
  WriteTables(m_strDsi, 2, {{0, 1}}, IdentityMatrix(4, 2));
  ASSERT_TRUE(CMyUtils::createDirectory(m_dir.File("d")));
  // The prefix ends in a slash, so the files have bare numbers as names. These four should count;
  // the hidden file, the compressed one numbered 5, the folder named like an image and the text
  // file should not. One file too many would turn the last b0 index from 0 into 1.
  WriteSeries(m_dir.File("d/"), 4, {1, 1, 1}, [](int k, int) { return k; });
  WriteSeries(m_dir.File("d/.h"), 1, {1, 1, 1}, [](int k, int) { return k; });
  WriteSeries(
      m_dir.File("d/"), 1, {1, 1, 1}, [](int k, int) { return k; }, VolumeForm::NiiGz, 5);
  ASSERT_TRUE(CMyUtils::createDirectory(m_dir.File("d/folder.nii")));
  ASSERT_TRUE(WriteWholeFile(m_dir.File("d/notes.txt"), "x"));
  ToolOutput output;
  LobeForge tool(output.Out(), output.Err());
  const RunResult r = output.Run(tool, "lobeforge", {m_dir.File("d/"), "4", "2", m_dir.File("out")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(tool.GetNumberOfVolumesFound(), 4);
  EXPECT_EQ(tool.GetLastB0Index(), 0);
}

TEST_F(LobeForgeRun, StartNumberAndPaddingNameTheSeries)
{
  WriteTables(m_strDsi, 2, {{0, 1}}, IdentityMatrix(2, 2));
  // Writes raw0.nii and raw1.nii: the numbers begin at 0 and have one digit.
  WriteSeries(
      m_dir.File("raw"), 2, {1, 1, 1}, [](int k, int) { return 10 + k; }, VolumeForm::Nii, 0, 1);
  // Padding 0 counts as 1; start number 0 stays 0.
  const RunResult r = RunTool({m_dir.File("raw"), "2", "2", m_dir.File("out"), "-p", "0", "-sn", "0"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFloats(m_dir.File("out_odf.nii")), (std::vector<float>{10, 11}));
}

TEST_F(LobeForgeRun, UnreadableRawVolumeStopsTheRun)
{
  WriteTables(m_strDsi, 2, {{0, 1}}, IdentityMatrix(3, 2));
  // A series file whose slices differ from the first file's.
  WriteSeries(m_dir.File("raw"), 3, {2, 2, 2}, [](int k, int) { return k; });
  // Replaces file 3 by an image with one slice instead of two. The first two files stay intact,
  // and the message has to name the third.
  WriteSeries(
      m_dir.File("raw"), 1, {2, 2, 1}, [](int k, int) { return k; }, VolumeForm::Nii, 3);
  RunResult r = RunTool({m_dir.File("raw"), "3", "2", m_dir.File("out")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "\nCan not read file " + m_dir.File("raw003.nii") + "\n");

  // A multi-volume file cut short.
  const std::string raw = WriteMultiVolume(m_dir.File("dwi"), 3, {2, 2, 2}, [](int k, int) { return k; });
  const std::string cut = m_dir.File("cut.nii");
  // Keeps the header of 352 bytes, two volumes of 8 shorts (32 bytes) and 5 of the 16 bytes of the
  // third volume.
  ASSERT_TRUE(CMyUtils::cutFile(raw, cut, 352 + 2 * 8 * 2 + 5));
  r = RunTool({cut, "3", "2", m_dir.File("out")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "\nCan not read file " + cut + "\n");
}

TEST_F(LobeForgeRun, ImageInformationIsCopiedAndWrittenForAnalyze)
{
  WriteTables(m_strDsi, 2, {{0, 1}}, IdentityMatrix(2, 2));
  WriteSeries(m_dir.File("raw"), 2, {1, 1, 1}, [](int k, int) { return k; });
  // Starts with a byte order mark and an XML declaration: the copy must keep each byte, and the
  // parser has to accept both.
  const std::string info = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ImageInfo>"
                           "<ImageOrientation>0, 1, 0, 0, 0, -1</ImageOrientation><SliceOrder>-1</SliceOrder>"
                           "<Manufacturer>Acme</Manufacturer></ImageInfo>\n";
  ASSERT_TRUE(WriteWholeFile(m_dir.File("raw.info"), info));

  RunResult r = RunTool({m_dir.File("raw"), "2", "2", m_dir.File("out")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("Did not find image info file"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(m_dir.File("out.info")), info);

  // A multi-volume file's image information is the file read for the orientation: its name less the
  // extension, ".info".
  const auto value = [](int k, int) { return k; };
  struct Case
  {
    const char* name;
    std::string raw;
    const char* info;
  } cases[] = {
      {"4-D", WriteMultiVolume(m_dir.File("dwi"), 2, {1, 1, 1}, value), "dwi.info"},
      {"compressed 4-D", WriteMultiVolume(m_dir.File("dwiz"), 2, {1, 1, 1}, value, VolumeForm::NiiGz),
       "dwiz.info"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.raw.empty());
    ASSERT_TRUE(WriteWholeFile(m_dir.File(c.info), info));
    r = RunTool({c.raw, "2", "2", m_dir.File("recon")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find("Did not find image info file"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(m_dir.File("recon.info")), info);
    // Both cases write to the same name; without this the second could pass on the copy left by
    // the first.
    ASSERT_TRUE(CMyUtils::removeFile(m_dir.File("recon.info")));
  }

  // Analyze output records the orientation used: "-cor" overrides the file's.
  r = RunTool({m_dir.File("raw"), "2", "2", m_dir.File("ana-"), "-ot", "analyze", "-cor"});
  ASSERT_EQ(r.code, 0) << r.err;
  ImageInfoParser parser(m_dir.File("ana.info").c_str());
  float iop[6];
  ASSERT_TRUE(parser.GetImageOrientation(iop));
  // The file had 0, 1, 0, 0, 0, -1. Only the orientation is replaced; slice order and manufacturer
  // still come from the file.
  EXPECT_EQ(std::vector<float>(iop, iop + 6), (std::vector<float>{1, 0, 0, 0, 0, -1}));
  EXPECT_EQ(parser.GetSliceOrder(), -1);
  EXPECT_EQ(parser.GetManufacturer(), "Acme");
}

TEST_F(LobeForgeRun, AutomaticBackgroundComesFromTheFirstVolume)
{
  // Volume 0: 50 voxels at 0, 50 at 2, 5 at 4, 40 at 6 and one at 99: 50 bins of width 1.98, the first valley
  // is bin 2, so the level is the mean of bins 0 and 1 at their centres: 1.98.
  std::vector<int> first;
  // 146 voxels in all. The bins 0 to 3 hold 50, 50, 5 and 40, so bin 2 is lower than both its
  // neighbours; the centres 0.99 and 2.97 have equal weight and average 1.98.
  for (const auto& run : {std::pair<int, int>{0, 50}, {2, 50}, {4, 5}, {6, 40}, {99, 1}})
    first.insert(first.end(), run.second, run.first);
  const int voxels = static_cast<int>(first.size());
  std::vector<short> firstShorts(first.begin(), first.end());
  EXPECT_NEAR(LobeForge::GetMeanBackground(firstShorts.data(), voxels), 1.98f, 1e-5);

  WriteTables(m_strDsi, 2, {{0, 1}}, IdentityMatrix(2, 2));
  const std::string raw = WriteMultiVolume(m_dir.File("dwi"), 2, {voxels, 1, 1},
                                           [&](int k, int v) { return k == 0 ? first[v] : 500; });
  ToolOutput output;
  LobeForge tool(output.Out(), output.Err());
  const RunResult r =
      output.Run(tool, "lobeforge", {raw, "2", "2", m_dir.File("out"), "--subtract_background"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NEAR(tool.GetBackground(), 1.98f, 1e-5);
  EXPECT_NE(r.out.find("\nBackground subtraction: 2.0\n"), std::string::npos);
}

TEST(LobeForgeBackground, NoValleyOrAValleyAboveBinTwentyGivesZero)
{
  // Each value from 0 to 49 occurs ten times, so the histogram is level and no bin lies below its
  // neighbours.
  std::vector<short> flat(500);
  for (size_t i = 0; i < flat.size(); ++i)
    flat[i] = static_cast<short>(i % 50);
  EXPECT_EQ(LobeForge::GetMeanBackground(flat.data(), static_cast<long>(flat.size())), 0.0f);
  // Falling counts up to bin 30, then a dip: the first valley is too high.
  std::vector<short> late;
  for (int b = 0; b < 50; ++b)
    late.insert(late.end(), b == 30 ? 1 : 100 - b, static_cast<short>(b));
  EXPECT_EQ(LobeForge::GetMeanBackground(late.data(), static_cast<long>(late.size())), 0.0f);
}

TEST(LobeForgeMatrixPairs, ReadsTheLineOfTheEncodingCount)
{
  TempDir dir;
  ASSERT_TRUE(
      WriteWholeFile(dir.File("DSI_matrix_pairs.txt"), "100 200 0 99\n515 1419 700 600\n257 300 1 2\n"));
  int rows = -1, first = -1, last = -1;
  // The columns are encoding count, rows, first and last. The line for 515 has first 700 and last
  // 600; both come out as 515.
  get_recon_matrix_N(dir.Path(), 515, rows, first, last);
  EXPECT_EQ(rows, 1419);
  EXPECT_EQ(last, 515);  // clamped to the encoding count
  EXPECT_EQ(first, 515); // then at most last
  get_recon_matrix_N(dir.Path() + "/", 7, rows, first, last);
  EXPECT_EQ(rows, 300); // no match: the last line's values
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 2);

  // The second line cannot be read as numbers and ends the reading, so the matching third line is
  // not reached and the values of the first remain.
  ASSERT_TRUE(WriteWholeFile(dir.File("DSI_matrix_pairs.txt"), "100 200 0 99\nnot numbers\n515 1 2 3\n"));
  get_recon_matrix_N(dir.Path(), 515, rows, first, last);
  EXPECT_EQ(rows, 200);
  EXPECT_EQ(last, 99);

  std::remove(dir.File("DSI_matrix_pairs.txt").c_str());
  get_recon_matrix_N(dir.Path(), 515, rows, first, last);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 99);
}
} // namespace

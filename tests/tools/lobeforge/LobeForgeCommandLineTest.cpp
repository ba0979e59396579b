/*
 * Runs lobeforge in a temporary folder with many argument lists and compares the exit code,
 * standard output and standard error with the expected texts. The fixture first writes tables and
 * a small raw series that reconstruct without error, so a test spoils or replaces just the input
 * it is about. Run supplies the positional arguments that many tests share, and AnyOutput then
 * scans the folder for files under the output prefix. DSI_PATH leads the tool to the fixture's
 * tables, save where a test overrides it.
 */
#include "LobeForgeTestUtil.h"

#include "MyUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lobeforge_test;

namespace
{
const char kHint[] = "Type 'lobeforge --help' for more information.\n";

// A complete, valid run set-up: 2 b0 volumes and R = 4 encodings of a 2 x 2 x 2 series, N = 3 outputs.
class LobeForgeCommandLine : public testing::Test
{
protected:
  // Also called by hand from FileAndTableErrorsStopWithExitOne to restore tables that an earlier
  // row spoiled, so it has to work when the folder and its files are already there.
  void SetUp() override
  {
    m_strDsi = m_dir.File("dsi");
    ASSERT_TRUE(CMyUtils::createDirectory(m_strDsi));
    WriteTables(m_strDsi, 3, {{0, 1}, {1, 2}}, IdentityMatrix(4, 3));
    // Five files less four encodings leave index 1 as the last b0: volumes 0 and 1 are averaged
    // into encoding 0, and volumes 2 to 4 are encodings 1 to 3.
    WriteSeries(m_dir.File("raw"), 5, {2, 2, 2}, [](int k, int v) { return 100 + 10 * k + v; });
  }

  // Runs with the raw prefix, R = 4, N = 3 and the output prefix in the temp folder, then `extra`.
  RunResult Run(const std::vector<std::string>& extra, const std::string& rawArgument = "")
  {
    std::vector<std::string> args = {rawArgument.empty() ? m_dir.File("raw") : rawArgument, "4", "3",
                                     m_dir.File("out")};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTool(args);
  }

  // Looks at the first three letters of each name, which finds out_odf.nii as well as out.info. It
  // works only for runs with the prefix out, and no input file may start with those letters.
  bool AnyOutput() const
  {
    for (const std::string& name : CMyUtils::scanDirectory(m_dir.Path()))
      if (name.compare(0, 3, "out") == 0)
        return true;
    return false;
  }

  // Must stay above m_env, whose initializer calls m_dir.File: members are constructed in the
  // order of their declaration.
  TempDir m_dir;
  std::string m_strDsi;
  ScopedEnv m_env{"DSI_PATH", m_dir.File("dsi")};
};

TEST_F(LobeForgeCommandLine, NoArgumentsOrHelpPrintUsageAndExitZero)
{
  // The last row has all four positional arguments, and -h still wins over the run; its raw file
  // need not exist.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-h"}, {"--help"}, {"raw", "4", "3", "out", "-h"}})
  {
    const RunResult r = RunTool(args);
    EXPECT_EQ(r.code, 0);
    const std::string head = "\nlobeforge 0.3\n\nUsage: lobeforge RAW_DATA_PREFIX NUMBER_OF_DIRECTIONS "
                             "NUMBER_OF_OUTPUT_DIRS\n                 OUTPUT_FILE_PREFIX [OPTION]\n\n";
    EXPECT_EQ(r.out.compare(0, head.size(), head), 0) << r.out.substr(0, 140);
    EXPECT_NE(r.out.find("        lobeforge raw/dsi 251 181 recon_out -b0 4\n"), std::string::npos);
    EXPECT_TRUE(r.err.empty());
  }
  // The usage text ends with the note and an empty line; it names neither -fp, -nt nor -cnr.
  const RunResult r = RunTool({});
  const std::string tail = "can be one big 4D image.\n\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(r.out.find("-cnr"), std::string::npos);
  EXPECT_EQ(r.out.find("-fp"), std::string::npos);
}

struct ArgumentCase
{
  const char* name;
  std::vector<std::string> extra; // after the four positional arguments
  // Not a plain failure flag: in the rows below a bad output type or a switch without its value
  // prints an error and still ends with 0, whereas an unknown switch or a missing raw file ends
  // with 1.
  int exitCode;
  const char* err; // expected standard error (exact)
  bool hint;       // the hint line on standard output
  bool replaceRaw; // first positional argument replaced by a missing file
};

TEST_F(LobeForgeCommandLine, ArgumentErrorsReportTheirMessageAndExitCodeAndLeaveNoOutput)
{
  const ArgumentCase cases[] = {
      {"unknown switch", {"-xyz"}, 1, "\nUnrecognized switch '-xyz'.\n", true, false},
      {"unknown long switch", {"--paddingz", "3"}, 1, "\nUnrecognized switch '--paddingz'.\n", true, false},
      {"output type", {"-ot", "nifti"}, 0, "\nUnrecognized output type 'nifti'.\n", true, false},
      {"output type case", {"-ot", "NII"}, 0, "\nUnrecognized output type 'NII'.\n", true, false},
      {"raw file", {}, 1, "\nCan not find given raw data file.\n", false, true},
      {"iop without value",
       {"-iop"},
       0,
       "\nMissing argument(s) for -iop or --image_orientation_patient.\n",
       true,
       false},
      {"info without value",
       {"--image_info"},
       0,
       "\nMissing argument(s) for -info or --image_info.\n",
       true,
       false},
  };
  for (const ArgumentCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    const RunResult r = Run(c.extra, c.replaceRaw ? m_dir.File("nothing") : "");
    EXPECT_EQ(r.code, c.exitCode);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out.find(kHint) != std::string::npos, c.hint) << r.out;
    EXPECT_FALSE(AnyOutput());
  }
}

TEST_F(LobeForgeCommandLine, MissingOrInvalidPositionalArgumentsAreRefused)
{
  // The words raw and out are placeholders for paths in the temporary folder. A switch does not
  // fill a position, so -dsi in fourth place still counts as a missing argument. The numbers have
  // to be whole tokens, as 4x and x3 are refused, and 0 is too small; 40000 is a number but
  // exceeds 32767, the largest short, the type of the indices in the neighbour file.
  struct Case
  {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"raw", "4", "3"}, "\nMissing argument(s).\n"},
      {{"raw", "4", "3", "-dsi"}, "\nMissing argument(s).\n"},
      {{"raw", "abc", "3", "out"}, "\nInvalid NUMBER_OF_DIRECTIONS 'abc'.\n"},
      {{"raw", "0", "3", "out"}, "\nInvalid NUMBER_OF_DIRECTIONS '0'.\n"},
      {{"raw", "4x", "3", "out"}, "\nInvalid NUMBER_OF_DIRECTIONS '4x'.\n"},
      {{"raw", "4", "0", "out"}, "\nInvalid NUMBER_OF_OUTPUT_DIRS '0'.\n"},
      {{"raw", "4", "x3", "out"}, "\nInvalid NUMBER_OF_OUTPUT_DIRS 'x3'.\n"},
      {{"raw", "4", "", "out"}, "\nInvalid NUMBER_OF_OUTPUT_DIRS ''.\n"},
      {{"raw", "4", "40000", "out"}, "\nInvalid NUMBER_OF_OUTPUT_DIRS '40000'.\n"},
  };
  for (Case& c : cases)
  {
    c.args[0] = m_dir.File("raw");
    if (c.args.size() > 3 && c.args[3] == "out")
      c.args[3] = m_dir.File("out");
    const RunResult r = RunTool(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_NE(r.out.find(kHint), std::string::npos);
  }
  EXPECT_FALSE(AnyOutput());
}

TEST_F(LobeForgeCommandLine, SwitchesTakeAtMostTheirArgumentsAndNegativeNumbersAreArguments)
{
  // "-iop" takes six values, -1 among them; "-s" takes a factor and a file; later tokens stay positional.
  ASSERT_TRUE(WriteValues(m_dir.File("sharp.dat"), std::vector<float>{1, 1, 1, 1}));
  // The sixth value, -1, starts with a dash but must not be read as a switch, or -iop would be one
  // value short. After -s has taken 0.5 and the file, the raw path is the first token left over
  // and becomes the first positional argument. The sharpness bases are all 1, so the power 0.5
  // leaves the signals unchanged.
  const RunResult r = RunTool({"-iop",
                               "1",
                               "0",
                               "0",
                               "0",
                               "0",
                               "-1",
                               "-s",
                               "0.5",
                               m_dir.File("sharp.dat"),
                               m_dir.File("raw"),
                               "4",
                               "3",
                               m_dir.File("out"),
                               "-nt",
                               "--no_tensor_output",
                               "-axial",
                               "--axial",
                               "-fp",
                               "2",
                               "--filter_power",
                               "3",
                               "-cnr",
                               "-oe"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(FileExists(m_dir.File("out_odf.nii")));
  // This map and the next are requested by the last two switches, so their presence shows that
  // parsing reached the end.
  EXPECT_TRUE(FileExists(m_dir.File("out_cnr.nii")));
  EXPECT_TRUE(FileExists(m_dir.File("out_entropy.nii")));
}

TEST_F(LobeForgeCommandLine, OutputPrefixGetsUnderscoreUnlessItEndsInOne)
{
  for (const char* prefix : {"a", "b_", "c-"})
  {
    // For a, prefix[1] is the terminating zero, which gives a_odf.nii; b_ and c- are two
    // characters long and are kept, giving b_odf.nii and c-odf.nii.
    const std::string expected = std::string(prefix) + (prefix[1] ? "" : "_");
    const RunResult r = RunTool({m_dir.File("raw"), "4", "3", m_dir.File(prefix)});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(FileExists(m_dir.File(expected + "odf.nii"))) << expected;
    EXPECT_TRUE(FileExists(m_dir.File(expected + "max.nii"))) << expected;
  }
}

TEST_F(LobeForgeCommandLine, FileAndTableErrorsStopWithExitOne)
{
  const std::string folder = m_strDsi + "/";
  ASSERT_TRUE(WriteValues(m_dir.File("short.dat"), std::vector<float>{1, 1, 1}));
  ASSERT_TRUE(WriteWholeFile(m_dir.File("bad.info"), "<Other/>"));
  ASSERT_TRUE(WriteWholeFile(m_dir.File("iop.txt"), "1 0 0\n"));
  // Each row breaks one thing. The 4 x 3 matrix needs 12 floats and gets 11, three directions need
  // 9 vector components and get 8, and the three bytes xyz are less than one pair of shorts. With
  // -b0 3 the last b0 has index 2, so 2 + 4 = 6 volumes are required and 5 exist.
  struct Case
  {
    const char* name;
    std::vector<std::string> extra;
    // Damages a table after SetUp has run; empty for rows that need only their options. A failed
    // ASSERT in it leaves just the lambda, not the test.
    std::function<void()> prepare;
    std::string err;
  } cases[] = {
      {"orientation file",
       {"-iop", m_dir.File("iop.txt")},
       nullptr,
       "\nCannot load image orientation matrix from " + m_dir.File("iop.txt") + "\n"},
      {"info file",
       {"-info", m_dir.File("bad.info")},
       nullptr,
       "\nCan not read image info from " + m_dir.File("bad.info") + ".\n"},
      {"matrix without b0",
       {"-mat", "DSI_matrix_4x3.dat"},
       nullptr,
       "Missing argument. '-b0' must be given when reconstruction matrix file is specified.\n"},
      {"empty filter", {"-f", ""}, nullptr, "Missing argument for '-f' or '--filter'.\n"},
      {"missing matrix", {"-mat", "none.dat", "-b0", "2"}, nullptr, "\nError reading matrix file none.dat\n"},
      {"short matrix",
       {},
       [&] { ASSERT_TRUE(WriteValues(folder + "DSI_matrix_4x3.dat", std::vector<float>(11, 1.0f))); },
       "\nError reading matrix file " + folder + "DSI_matrix_4x3.dat\n"},
      {"short vectors",
       {},
       [&] { ASSERT_TRUE(WriteValues(folder + "DSI_vectors_3.dat", std::vector<float>(8, 1.0f))); },
       "\nError reading vector file " + folder + "DSI_vectors_3.dat\n"},
      {"missing neighbours",
       {},
       [&] { std::remove((folder + "DSI_neighbors_3.dat").c_str()); },
       "\nError opening connection file " + folder + "DSI_neighbors_3.dat\n"},
      {"neighbour beyond the directions",
       {},
       [&] {
         // With three directions the valid indices are 0 to 2, so the second pair (1, 3) points
         // past the end.
         ASSERT_TRUE(WriteValues(folder + "DSI_neighbors_3.dat", std::vector<short>{0, 1, 1, 3}));
       },
       "\nError reading connection file " + folder + "DSI_neighbors_3.dat\n"},
      {"negative neighbour",
       {},
       [&] {
         ASSERT_TRUE(WriteValues(folder + "DSI_neighbors_3.dat", std::vector<short>{0, -1}));
       },
       "\nError reading connection file " + folder + "DSI_neighbors_3.dat\n"},
      {"empty neighbours",
       {},
       [&] { ASSERT_TRUE(WriteWholeFile(folder + "DSI_neighbors_3.dat", "xyz")); },
       "\nError reading connection file " + folder + "DSI_neighbors_3.dat\n"},
      {"short sharpness",
       {"-s", "1", m_dir.File("short.dat")},
       nullptr,
       "\nError reading sharpness file " + m_dir.File("short.dat") + "\n"},
      {"default sharpness missing",
       {"-s", "1"},
       nullptr,
       "\nError reading sharpness file " + folder + "DSI_sharpness_4.dat\n"},
      {"short filter",
       {"-f", m_dir.File("short.dat")},
       nullptr,
       "\nError reading filter file " + m_dir.File("short.dat") + "\n"},
      {"too few volumes for b0",
       {"-b0", "3"},
       nullptr,
       "\nThe number of raw image files is not correct. Required 6 images. Found 5 images.\n"},
  };
  for (Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    SetUp(); // fresh tables
    if (c.prepare)
      c.prepare();
    const RunResult r = Run(c.extra);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(AnyOutput());
  }
}

TEST_F(LobeForgeCommandLine, FewerSeriesFilesThanEncodingsAreRefused)
{
  // Tables for 7 encodings exist, so that the volume count is the only thing wrong; without -b0
  // the run needs at least as many files as encodings.
  WriteTables(m_strDsi, 3, {{0, 1}, {1, 2}}, IdentityMatrix(7, 3));
  const RunResult r = RunTool({m_dir.File("raw"), "7", "3", m_dir.File("out")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "\nThe number of raw image files is not correct. Required 7 images. Found 5 images.\n");
  EXPECT_FALSE(AnyOutput());
}

TEST_F(LobeForgeCommandLine, MatrixFromCommandLineIsFoundInTableFolderAndNeedsOnlyItsFirstRows)
{
  // A 6-row matrix; the run takes its first 4 rows. The name is not found as given, so the table folder's
  // copy is read; the message names the file as given.
  std::vector<float> tall = IdentityMatrix(6, 3);
  ASSERT_TRUE(WriteValues(m_strDsi + "/DSI_matrix_6x3.dat", tall));
  const RunResult r = Run({"-mat", "DSI_matrix_6x3.dat", "-b0", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("done\nMatrix file being used: DSI_matrix_6x3.dat\n"), std::string::npos);
}

TEST_F(LobeForgeCommandLine, NoticesWithoutTablePathAndInfoFile)
{
  {
    // An empty value counts as not set. The inner scope ends the override before the second run,
    // which needs the fixture's folder again.
    ScopedEnv unset("DSI_PATH", "");
    const RunResult r = Run({});
    // Without DSI_PATH the tables come from the folder installed beside the program, which holds no
    // matrix for these sizes.
    EXPECT_EQ(r.out.compare(0, 46, "\nCan not find environment variable %DSI_PATH%."), 0) << r.out;
    EXPECT_EQ(r.code, 1);
    // Only the start is compared, as the path behind it depends on the installation. The counts 46
    // and 26 are the lengths of the expected texts and must change with them.
    EXPECT_EQ(r.err.compare(0, 26, "\nError reading matrix file"), 0) << r.err;
  }
  const RunResult r = Run({});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("%DSI_PATH%"), std::string::npos);
  EXPECT_NE(r.out.find("\nDid not find image info file '" + m_dir.File("raw") +
                       ".info'. Default info being used.\n"),
            std::string::npos);
  EXPECT_NE(
      r.out.find("\nVolume dimension: 2 2 2\nVoxel size: 2.000 2.000 2.000\nReading recon matrix...done\n"),
      std::string::npos);
  EXPECT_NE(r.out.find("\nReconstructing data...     "), std::string::npos);
  // The last digit of the seconds is left out, so a run shorter than ten seconds passes.
  EXPECT_NE(r.out.find(
                "\nWriting b0 map...Done. \nWriting dwi map...Done.\nReconstruction completed successfully.\n"
                "Time taken: 00:00:0"),
            std::string::npos);
}
} // namespace

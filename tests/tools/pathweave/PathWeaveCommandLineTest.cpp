/*
 * Runs the tool in-process with good and bad command lines and compares the exit code, both output
 * streams and the files left behind. The fixture writes a complete, valid data set before each
 * test, so a failure comes from the one argument or file that the test spoils. Error runs are
 * listed in a table and checked by one loop, while help, the direction table, the cross map and
 * the run log have tests of their own. The run log test also changes the working directory of the
 * test process and has to put it back.
 */
#include "PathWeaveRunner.h"

#include "CutWrite.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <cctype>
#include <sstream>
#include <unistd.h>

namespace
{
// Looked for at the end of standard output, even in the cases whose message goes to the error
// stream.
const std::string kHint = "Type 'pathweave --help' for more information.\n";

class PathWeaveCommandLineTest : public PathWeaveFixture
{
protected:
  // The base part has to run first: it makes the folder, the direction table and the mask that
  // WriteInputs then stores.
  void SetUp() override
  {
    PathWeaveFixture::SetUp();
    WriteInputs(LinePeaks());
  }

  // Only the size of such a file matters, so it is filled with zero bytes. The stream closes on
  // return, which puts the whole file on disk before the tool opens it.
  void WriteRaw(const std::string& name, size_t bytes)
  {
    std::ofstream file(F(name), std::ios::binary);
    file << std::string(bytes, '\0');
  }
};

TEST_F(PathWeaveCommandLineTest, HelpPrintsTheUsageText)
{
  // An empty argument list counts as a request for help, and -h wins even after a prefix and an
  // output file.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-h"}, {"--help"}, {Prefix(), F("out.trk"), "-h"}})
  {
    const RunResult r = RunPathWeave(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the output begins with this text.
    EXPECT_EQ(
        r.out.rfind("\npathweave 0.3\n\nUsage: pathweave RECON_DATA_PREFIX OUTPUT_FILE [OPTION]...\n\n", 0),
        0u);
    EXPECT_NE(r.out.find("  -l, --step_length <step_length> \n"
                         "          set step length, in the unit of minimum voxel size.\n"
                         "          default value is 0.1.\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("  -h, --help \n          display this help\n\nExample: \n"
                         "  pathweave recon_data_prefix tracks.trk -at 35\n\nNote:\n"
                         "  make sure to set DSI_PATH to the directory where all the reconstruction \n"),
              std::string::npos);
    // The help leaves these switches out on purpose of this check, although tests use several of
    // them. The commas in "-va," and "-c," tie the search to a listed short form, as in "-l,
    // --step_length", so that longer words with the same beginning do not match.
    for (const char* hidden : {"-cmap", "-va,", "-curvature", "-legacy", "-c,"})
      EXPECT_EQ(r.out.find(hidden), std::string::npos) << hidden;
  }
  EXPECT_FALSE(std::ifstream(F("pathweave.log")).good());
}

TEST_F(PathWeaveCommandLineTest, ArgumentAndFileErrorsReportAndExit)
{
  const int dims[3] = {kX, kY, kZ};
  // Only the z size differs from the 2 mm grid. The dimensions agree, so the voxel size alone must
  // cause the refusal.
  const float otherVoxel[3] = {2.f, 2.f, 2.5f};
  ASSERT_TRUE(WriteMaskVolume(F("mask_other.nii"), dims, otherVoxel, m_mask));
  ASSERT_TRUE(WriteFloatVolume(F("weights_other.nii"), dims, otherVoxel,
                               std::vector<float>(size_t(kX * kY * kZ), 1.f)));
  // Four voxels along x instead of five. The prefix "small" leads to one of these two files,
  // depending on the -it switch.
  ASSERT_TRUE(PeakVolume(4, kY, kZ, 2.f, 2.f, 2.f).Write(F("small_max.nii")));
  ASSERT_TRUE(PeakVolume(4, kY, kZ).WriteLegacy(F("small.max")));
  // The grid has 45 voxels, so a full contrast file takes 45 * 181 * 4 = 32580 bytes. This one is
  // a single float short.
  WriteRaw("short.dat", size_t(kX * kY * kZ) * 181 * 4 - 4);
  const std::string p = Prefix(), o = F("out.trk"), m = F("mask.nii");

  struct Case
  {
    std::vector<std::string> args;
    // Independent of the hint: the contrast name that is too long exits with 1 and still prints
    // the hint, while a bad -at value exits with 1 and prints none.
    int code;
    bool onErr; // the message's stream
    // For the error stream this is the complete text expected there; for standard output it is a
    // part, since other lines may stand around it.
    std::string message;
    bool hint;
  };
  // The contrast name has 21 letters, one above the limit of 20. With the prefix "none" and legacy
  // input neither legacy file exists, and the message names the "_max.bshort" one.
  const Case cases[] = {
      {{p}, 0, true, "\nMissing argument(s).\n", true},
      {{p, o, "-m", m, "-bogus"}, 0, true, "\nUnrecognized switch '-bogus'.\n", true},
      {{p, o, "-m", m, "-it", "nifti"}, 0, false, "\nUnrecognized file type 'nifti'.\n", true},
      {{p, o, "-m", m, "-at", "0"}, 1, true, "Angle threshold must be greater than 0. \n", false},
      {{p, o, "-m", m, "-at", "-20"}, 1, true, "Angle threshold must be greater than 0. \n", false},
      {{p, o, "-m", m, "-c", F("c.dat"), "ABCDEFGHIJKLMNOPQRSTU"},
       1,
       true,
       "\nContrast name 'ABCDEFGHIJKLMNOPQRSTU' is longer than 20 characters.\n",
       true},
      {{p, o}, 0, true, "\nPlease specify first mask file by -m.\n", true},
      {{p, o, "-m"}, 0, true, "\nMissing argument(s) for -m.\n", true},
      {{p, o, "-m", F("none.nii")}, 1, true, "Can not read file " + F("none.nii") + "\n", false},
      {{p, o, "-m", m, "-iop"},
       0,
       true,
       "\nMissing argument(s) for -iop or --image_orientation_patient.\n",
       true},
      {{p, o, "-m", m, "-info"}, 0, true, "\nMissing argument(s) for -info or --image_info.\n", true},
      {{p, o, "-m", m, "-info", F("none.info")},
       1,
       true,
       "\nCan not read image info from " + F("none.info") + ".\n",
       false},
      {{p, o, "-m", m, "-iop", F("none.txt")},
       1,
       true,
       "\nCannot load image orientation matrix from " + F("none.txt") + "\n",
       false},
      {{p, o, "-m", m, "-m2"}, 0, true, "\nMissing argument(s) for -m2.\n", true},
      {{p, o, "-m", m, "-m2", F("mask_other.nii")},
       1,
       false,
       "\nMask image has unmatched dimension or voxel size.\n",
       false},
      {{p, o, "-m", m, "-atw", F("none.nii")},
       1,
       true,
       "\nCan not load angle threshold weighting file " + F("none.nii") + "\n",
       false},
      {{p, o, "-m", m, "-atw", F("weights_other.nii")},
       1,
       true,
       "\nAngle threshold weighting file " + F("weights_other.nii") +
           " does not match the grid of the first mask.\n",
       false},
      {{F("none"), o, "-m", m}, 1, true, "\nCan not read odf max file " + F("none_max.nii") + "\n", false},
      {{F("small"), o, "-m", m},
       1,
       true,
       "\nOdf max file " + F("small_max.nii") + " does not match the grid of the first mask.\n",
       false},
      {{F("small"), o, "-m", m, "-it", "legacy"},
       1,
       true,
       "\nOdf max file " + F("small.max") + " does not match the grid of the first mask.\n",
       false},
      {{F("none"), o, "-m", m, "-it", "legacy"},
       1,
       true,
       "\nCan not read file " + F("none_max.bshort") + "\n",
       false},
      {{p, o, "-m", m, "-c", F("none.dat")},
       1,
       false,
       "Cannot read contrast file " + F("none.dat") + "\n",
       false},
      {{p, o, "-m", m, "-c", F("short.dat")},
       1,
       true,
       "Contrast file " + F("short.dat") + " does not match the grid of the first mask.\n",
       false},
      {{p, o, "-m", m, "-vorder"}, 0, true, "\nMissing argument for -vorder or --voxel_order.\n", true},
      {{p, o, "-m", m, "-vorder", "LPQ"}, 0, true, "\nInvalid input for -vorder or --voxel_roder.\n", true},
      {{p, o, "-m", m, "-vorder", "LP"}, 0, true, "\nInvalid input for -vorder or --voxel_roder.\n", true},
      {{p, F("no/such/folder/out.trk"), "-m", m},
       1,
       true,
       "Can not write file " + F("no/such/folder/out.trk") + "\n",
       false},
  };
  for (const Case& c : cases)
  {
    const RunResult r = RunPathWeave(c.args);
    const std::string name = c.message;
    EXPECT_EQ(r.code, c.code) << name;
    const std::string& stream = c.onErr ? r.err : r.out;
    EXPECT_NE(stream.find(c.message), std::string::npos) << name << "\nout: " << r.out << "\nerr: " << r.err;
    // The length test comes first because the subtraction is unsigned and would wrap around on
    // output shorter than the hint.
    const bool hinted =
        r.out.size() >= kHint.size() && r.out.compare(r.out.size() - kHint.size(), kHint.size(), kHint) == 0;
    EXPECT_EQ(hinted, c.hint) << name;
    if (c.onErr)
    {
      EXPECT_EQ(r.err, c.message) << name;
    }
  }
  // Failed runs leave no log entry.
  EXPECT_FALSE(std::ifstream(F("pathweave.log")).good());
}

TEST_F(PathWeaveCommandLineTest, DirectionTableMustBeWhole)
{
  // This is the file WriteRaw replaces below, spelled the way the tool builds it from DSI_PATH for
  // its message.
  const std::string table = m_strDsi + "/DSI_vectors_181.dat";
  // A whole table is 181 rows of 12 bytes, 2172 in all. The sizes tried are 0, 2168 (one float
  // short) and 2184 (one row too many), so a longer file is refused as well.
  for (size_t bytes : {size_t(0), size_t(181 * 12 - 4), size_t(181 * 12 + 12)})
  {
    WriteRaw("dsi/DSI_vectors_181.dat", bytes);
    const RunResult r = RunPathWeave(Args());
    EXPECT_EQ(r.code, 1) << bytes;
    EXPECT_EQ(r.err, "Can not read file " + table + "\n") << bytes;
  }
  // With DSI_PATH set, a missing table has to fail the run; the built-in folder does not step in.
  std::remove(table.c_str());
  EXPECT_EQ(RunPathWeave(Args()).code, 1);
}

TEST_F(PathWeaveCommandLineTest, BuiltInTableFolderIsUsedWithoutDsiPath)
{
  // SetUp pointed this at the test's own table. The next test's SetUp sets it again, so nothing
  // needs restoring here.
  unsetenv("DSI_PATH");
  // Row 1 of the built-in table is (0, 1, 0): a line along y.
  PeakVolume peaks = Peaks();
  for (int y = 0; y < kY; ++y)
    peaks.SetPeak(2, y, 1, 1);
  WriteInputs(peaks);
  const std::vector<FixtureTrack> tracks = Track();
  // The column at x = 2, z = 1 has three voxels with a peak, and each seeds one track. The centre
  // of column 2 lies at 2.5 voxels, which is 5 mm.
  ASSERT_EQ(tracks.size(), 3u);
  for (const FixtureTrack& t : tracks)
    EXPECT_EQ(t.points[0], 5.f);
}

// The track file goes in place only with its cross map: without it the run fails and leaves neither.
TEST_F(PathWeaveCommandLineTest, UnwritableCrossMapIsReportedAndFailsTheRun)
{
  // Taken after the inputs are written, so an equal listing afterwards rules out a track file, a
  // leftover temporary file and a log alike.
  const std::vector<std::string> before = FolderEntries(m_dir.Path());
  // The name has no volume extension, which is why the message below shows it with ".nii" added.
  const RunResult r = RunPathWeave(Args({"-cmap", "1", F("no/such/folder/cmap")}));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "\nCan not write to file " + F("no/such/folder/cmap.nii") + "\n");
  EXPECT_EQ(FolderEntries(m_dir.Path()), before);
}

TEST_F(PathWeaveCommandLineTest, RunLogNumbersRunsAcrossFolders)
{
  // The working directory belongs to the whole process, so it is kept here and restored before the
  // log is examined.
  char previous[PATH_MAX];
  ASSERT_TRUE(getcwd(previous, sizeof previous));
  ASSERT_EQ(mkdir(F("elsewhere").c_str(), 0755), 0);
  ASSERT_EQ(chdir(m_dir.Path().c_str()), 0);
  // Asked back from the system, since getcwd resolves symbolic links and may give another spelling
  // than the path passed to chdir.
  char here[PATH_MAX];
  ASSERT_TRUE(getcwd(here, sizeof here));
  const std::vector<std::string> args = Args();
  EXPECT_EQ(RunPathWeave(args).code, 0);
  EXPECT_EQ(RunPathWeave(args).code, 0);
  // A failing run between the good ones: it must neither add a line nor use up a number, so the
  // next good run is still number 3.
  EXPECT_EQ(RunPathWeave(Args({"-at", "0"})).code, 1);
  ASSERT_EQ(chdir("elsewhere"), 0);
  EXPECT_EQ(RunPathWeave(args).code, 0);
  ASSERT_EQ(chdir(previous), 0);

  // Every argument is followed by a space, the last one too, so a logged command line ends in a
  // space.
  std::string commandLine = "pathweave ";
  for (const std::string& a : args)
    commandLine += a + " ";
  // An entry: the number in four columns, "[mm/dd/yy HH:MM] ", the command line.
  auto isEntry = [&](const std::string& line, const char* number)
  {
    const std::string time = line.substr(4, 16);
    bool digits = time.size() == 16 && time[0] == '[' && time[15] == ']';
    // These are the digit positions within "[mm/dd/yy HH:MM]". The && also keeps a time that was
    // cut short from being indexed past its end.
    for (int k : {1, 2, 4, 5, 7, 8, 10, 11, 13, 14})
      digits = digits && std::isdigit(static_cast<unsigned char>(time[size_t(k)]));
    // digits holds only if the 16 characters after column 4 were there, so the line has at least
    // 20 and substr(20) cannot throw.
    return line.substr(0, 4) == number && digits && line.substr(20) == " " + commandLine;
  };
  std::vector<std::string> lines;
  std::istringstream log(ReadWholeFile(F("pathweave.log")));
  for (std::string line; std::getline(log, line);)
    lines.push_back(line);
  // Two folder headings, three entries and one blank line. Runs from the same folder share a
  // heading, and the log stays beside the output file even when the tool is started elsewhere.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "    In folder " + std::string(here) + "/");
  EXPECT_TRUE(isEntry(lines[1], "1   ")) << lines[1];
  EXPECT_TRUE(isEntry(lines[2], "2   ")) << lines[2];
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "    In folder " + std::string(here) + "/elsewhere/");
  EXPECT_TRUE(isEntry(lines[5], "3   ")) << lines[5];
}
} // namespace

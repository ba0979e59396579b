// The fixture generators' command lines: help and unknown switches end the run before anything is
// written, so a switch never becomes the name of a track file or a folder.
#include "FixtureCommands.h"

#include "MyUtils.h"
#include "TempDir.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace
{

// Runs the test inside a fresh folder, so that a file the run should not write shows up there.
class FixtureCommandsTest : public ::testing::Test
{
protected:
  // The old folder is stored before the move, because TearDown needs it to go back. A failed
  // ASSERT here makes gtest skip the test body, but TearDown still runs.
  void SetUp() override
  {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    m_strOldDir = cwd;
    ASSERT_EQ(chdir(m_dir.Path().c_str()), 0);
  }
  // Runs before the members are destroyed, so the process has left the folder by the time m_dir
  // goes.
  void TearDown() override { EXPECT_EQ(chdir(m_strOldDir.c_str()), 0); }

  // The names in the folder, "." and ".." left out.
  std::vector<std::string> Written() const
  {
    std::vector<std::string> names;
    for (const std::string& name : CMyUtils::scanDirectory(m_dir.Path()))
      if (name != "." && name != "..")
        names.push_back(name);
    return names;
  }

  TempDir m_dir;
  std::string m_strOldDir;
};

TEST_F(FixtureCommandsTest, HelpAndUnknownSwitchesPrintTheUsageAndWriteNothing)
{
  using Main = int (*)(int, char**, std::ostream&, std::ostream&);
  struct Case
  {
    const char* program;
    Main main;
    std::vector<std::string> args;
    int code;
    bool usageOnOut; // else on the error stream
  } cases[] = {
      {"make_demo_tracks", FixtureCommands::MakeDemoTracksMain, {"-h"}, 0, true},
      {"make_demo_tracks", FixtureCommands::MakeDemoTracksMain, {"--help"}, 0, true},
      {"make_demo_tracks", FixtureCommands::MakeDemoTracksMain, {"tracks.trk", "10", "-h"}, 0, true},
      {"make_demo_tracks", FixtureCommands::MakeDemoTracksMain, {"-x"}, 1, false},
      {"make_demo_tracks", FixtureCommands::MakeDemoTracksMain, {"tracks.trk", "--count", "10"}, 1, false},
      {"make_phantom", FixtureCommands::MakePhantomMain, {"-h"}, 0, true},
      {"make_phantom", FixtureCommands::MakePhantomMain, {"phantom", "-g", "12", "-h"}, 0, true},
      {"make_phantom", FixtureCommands::MakePhantomMain, {"-rician"}, 1, false},
      {"make_phantom", FixtureCommands::MakePhantomMain, {"phantom", "-x"}, 1, false},
      {"make_label_tracks", FixtureCommands::MakeLabelTracksMain, {"lt", "-h"}, 0, true},
      {"make_label_tracks", FixtureCommands::MakeLabelTracksMain, {"-x"}, 1, false},
  };
  // Made beforehand because some cases name it as their output folder: a run that ends early must
  // leave an existing folder empty too.
  ASSERT_TRUE(CMyUtils::createDirectory(m_dir.File("phantom")));
  for (const Case& c : cases)
  {
    std::string line = c.program;
    for (const std::string& arg : c.args)
      line += " " + arg;
    SCOPED_TRACE(line);
    const RunResult r = RunToolMain(c.main, c.program, c.args);
    EXPECT_EQ(r.code, c.code);
    // The blank after the name keeps a longer program name from matching.
    const std::string usage = std::string("Usage: ") + c.program + " ";
    const std::string& usageStream = c.usageOnOut ? r.out : r.err;
    EXPECT_NE(usageStream.find(usage), std::string::npos) << usageStream;
    // The other stream must stay empty: help goes to the output with code 0, a refusal to the
    // error stream with code 1.
    EXPECT_EQ(c.usageOnOut ? r.err : r.out, "");
    // The folder is shared by the whole loop, so a stray file from one case also fails the later
    // ones.
    EXPECT_EQ(Written(), std::vector<std::string>{"phantom"});
    // The two entries are "." and "..", so the folder is empty.
    EXPECT_EQ(CMyUtils::scanDirectory(m_dir.File("phantom")).size(), 2u) << "phantom/ holds files";
  }
}

TEST_F(FixtureCommandsTest, PlainNamesAndNegativeNumbersAreNoSwitches)
{
  // "-5" is read as the count, not as a switch, so the run fails on the range with code 2 instead
  // of printing the usage with code 1.
  RunResult r = RunToolMain(FixtureCommands::MakeDemoTracksMain, "make_demo_tracks", {"tracks.trk", "-5"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "make_demo_tracks: count must be a number from 1 to 10000000\n");

  r = RunToolMain(FixtureCommands::MakeDemoTracksMain, "make_demo_tracks", {"tracks.trk", "12", "5"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Position 0 means that the output begins with this text; 12 tracks of 5 points make 60.
  EXPECT_EQ(r.out.find("Wrote 12 tracks (60 points"), 0u) << r.out;
  EXPECT_TRUE(FileExists(m_dir.File("tracks.trk")));
}

} // namespace

/*
 * Feeds made-up command lines to ExtractCommandLineOptions and checks the file name, flags,
 * argument map and error code that come back. Extract builds the argument array for each test. The
 * parameterised table holds command lines that must be accepted without help or error, one row per
 * named case. The separate tests below it cover what a row cannot express: help, scene files, and
 * the two error codes with their messages. No state is shared between cases, so rows can be added
 * or reordered freely.
 */
#include "CommandLineOptions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <string>
#include <vector>

namespace
{
// Runs the extraction on "velumine" followed by the given tokens.
CommandLineOptions Extract(const std::vector<std::string>& tokens)
{
  // The program name fills argv[0], so the first real token sits at index 1, as in a normal call
  // of main.
  std::vector<std::string> storage = {"velumine"};
  storage.insert(storage.end(), tokens.begin(), tokens.end());
  // The pointers lead into the strings' own buffers, so storage must be complete before they are
  // taken. Adding a string afterwards could reallocate the vector and leave them dangling.
  std::vector<char*> argv;
  for (auto& s : storage)
    argv.push_back(&s[0]);
  // The array ends in a null pointer as main's does, but the count passed on leaves it out:
  // {"-zoom", "2"} gives a count of 3 and four pointers.
  argv.push_back(nullptr);
  return ExtractCommandLineOptions(int(storage.size()), argv.data());
}

QString Absolute(const QString& name)
{
  // Resolves against the working directory at the moment of the call. The table calls this during
  // static initialisation, so the directory must still be the same when the tests run.
  return QDir::current().absoluteFilePath(name);
}

struct OptionCase
{
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits and underscores.
  const char* label;
  std::vector<std::string> tokens;
  QString file;
  bool newInstance;
  // 0 is expected both when no zoom is given and when its value is refused, as for "-2", "big" and
  // "inf".
  double zoom;
  QString viewPoint;
  QString screenShot;
  const char* trackGroupPath; // null: key absent
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing row
// instead of the struct's raw bytes.
void PrintTo(const OptionCase& c, std::ostream* os)
{
  *os << c.label;
}

class OptionTable : public ::testing::TestWithParam<OptionCase>
{
};

TEST_P(OptionTable, ExtractsFileAndOptions)
{
  const OptionCase& c = GetParam();
  const CommandLineOptions o = Extract(c.tokens);
  EXPECT_FALSE(o.bHelp);
  EXPECT_EQ(o.nError, CMDLINE_OK);
  EXPECT_EQ(o.strFileName, c.file);
  EXPECT_EQ(o.bNewInstance, c.newInstance);
  EXPECT_DOUBLE_EQ(o.dZoom, c.zoom);
  EXPECT_EQ(o.strViewPoint, c.viewPoint);
  // Checked first because value() on a missing key gives an empty string, which would pass in the
  // rows that expect no screenshot.
  ASSERT_TRUE(o.mapArgs.contains("ScreenShotFile"));
  EXPECT_EQ(o.mapArgs.value("ScreenShotFile").toString(), c.screenShot);
  if (c.trackGroupPath)
    EXPECT_EQ(o.mapArgs.value("SaveTrackGroupPath").toString(), QString(c.trackGroupPath));
  else
    EXPECT_FALSE(o.mapArgs.contains("SaveTrackGroupPath"));
  // No row gives -os a non-blank value, so the key must be absent throughout. The blank -os row
  // rests on this check.
  EXPECT_FALSE(o.mapArgs.contains("SaveSceneFile"));
}

// A refused value is still consumed: in {"-zoom", "-2", "/d/a.trk"} the zoom stays 0 and the file
// is still found.
const OptionCase kOptionCases[] = {
    {"Nothing", {}, "", false, 0, "", "", nullptr},
    {"RelativeFileMadeAbsolute", {"a.trk"}, Absolute("a.trk"), false, 0, "", "", nullptr},
    {"AbsoluteFileKept", {"/data/b.trk"}, "/data/b.trk", false, 0, "", "", nullptr},
    {"SecondPlainArgumentIgnored", {"/d/a.trk", "/d/b.trk"}, "/d/a.trk", false, 0, "", "", nullptr},
    {"FileAfterOptions", {"-zoom", "2", "/d/a.trk"}, "/d/a.trk", false, 2, "", "", nullptr},
    {"ZoomShort", {"/d/a.trk", "-zoom", "1.5"}, "/d/a.trk", false, 1.5, "", "", nullptr},
    {"ZoomLong", {"--zoom", "3"}, "", false, 3, "", "", nullptr},
    {"ZoomZero", {"-zoom", "0"}, "", false, 0, "", "", nullptr},
    {"ZoomNegative", {"-zoom", "-2", "/d/a.trk"}, "/d/a.trk", false, 0, "", "", nullptr},
    {"ZoomNotANumber", {"-zoom", "big"}, "", false, 0, "", "", nullptr},
    {"ZoomInfinite", {"-zoom", "inf"}, "", false, 0, "", "", nullptr},
    {"ZoomWithoutArgument", {"-zoom"}, "", false, 0, "", "", nullptr},
    {"ViewPointShort", {"-viewpoint", "left"}, "", false, 0, "left", "", nullptr},
    {"ViewPointLong", {"--viewpoint", "top", "/d/a.trk"}, "/d/a.trk", false, 0, "top", "", nullptr},
    {"NewShort", {"-new", "/d/a.trk"}, "/d/a.trk", true, 0, "", "", nullptr},
    {"NewLong", {"--new_instance"}, "", true, 0, "", "", nullptr},
    {"ScreenCaptureImpliesNew",
     {"/d/a.trk", "-sc", "shot.png"},
     "/d/a.trk",
     true,
     0,
     "",
     "shot.png",
     nullptr},
    {"ScreenCaptureLong",
     {"--screen_capture", "/o/s.png", "/d/a.trk"},
     "/d/a.trk",
     true,
     0,
     "",
     "/o/s.png",
     nullptr},
    {"OutputPathImpliesNew", {"/d/a.trk", "-op", "/out"}, "/d/a.trk", true, 0, "", "", "/out"},
    {"OutputPathLongKeptUntrimmed",
     {"--output_path", " /out ", "/d/a.trk"},
     "/d/a.trk",
     true,
     0,
     "",
     "",
     " /out "},
    {"OutputPathBlankIgnored", {"/d/a.trk", "-op", "   "}, "/d/a.trk", false, 0, "", "", nullptr},
    {"OutputSceneBlankIgnored", {"/d/a.trk", "-os", "  "}, "/d/a.trk", false, 0, "", "", nullptr},
    {"LauncherTokenSkipped", {"-psn_0_123", "/d/a.trk"}, "/d/a.trk", false, 0, "", "", nullptr},
    {"LauncherTokenAlone", {"-psn_0_123"}, "", false, 0, "", "", nullptr},
    {"PlainArgumentWithLauncherToken", {"x-psn_0", "/d/a.trk"}, "/d/a.trk", false, 0, "", "", nullptr},
    {"UnknownOptionIsNoFile", {"-verbose", "/d/a.trk"}, "/d/a.trk", false, 0, "", "", nullptr},
    {"Everything",
     {"/d/a.trk", "-new", "-zoom", "1.25", "-viewpoint", "front", "-sc", "s.png", "-op", "/out"},
     "/d/a.trk",
     true,
     1.25,
     "front",
     "s.png",
     "/out"},
};

// The labels replace the default index, giving names such as
// CommandLine/OptionTable.ExtractsFileAndOptions/ZoomShort.
INSTANTIATE_TEST_SUITE_P(CommandLine, OptionTable, ::testing::ValuesIn(kOptionCases),
                         [](const ::testing::TestParamInfo<OptionCase>& info) { return info.param.label; });

TEST(CommandLine, HelpAnywhereWinsOverEverythingElse)
{
  // The last row has an output scene but no input file, which without -h would be refused with
  // CMDLINE_NO_FILE.
  const std::vector<std::vector<std::string>> lines = {
      {"-h"},
      {"--help"},
      {"/d/a.trk", "-zoom", "2", "-h"},
      {"-sc", "s.png", "--help", "/d/a.trk"},
      {"/d/a.scene", "-h"},
      {"-os", "/o/x.scene", "-h"},
  };
  for (const auto& tokens : lines)
  {
    const CommandLineOptions o = Extract(tokens);
    EXPECT_TRUE(o.bHelp) << tokens.front();
    EXPECT_EQ(o.nError, CMDLINE_OK) << tokens.front();
  }
}

TEST(CommandLine, SceneFileIsAFileArgumentAndSceneOutputIsABatchRun)
{
  // The upper-case extension is accepted, and a scene opened alone does not ask for a new
  // instance.
  const CommandLineOptions scene = Extract({"/d/VIEW.SCENE"});
  EXPECT_EQ(scene.nError, CMDLINE_OK);
  EXPECT_EQ(scene.strFileName, "/d/VIEW.SCENE");
  EXPECT_FALSE(scene.bNewInstance);

  // Like -op, -os must run in this process.
  const CommandLineOptions output = Extract({"/d/a.scene", "-os", "x.scene"});
  EXPECT_EQ(output.nError, CMDLINE_OK);
  EXPECT_TRUE(output.bNewInstance);
  // The output name stays relative as typed, unlike an input file, which is made absolute.
  EXPECT_EQ(output.mapArgs.value("SaveSceneFile").toString(), "x.scene");
}

TEST(CommandLine, BatchRunWithoutATrackFileIsRefused)
{
  struct Case
  {
    std::vector<std::string> tokens;
    int error;
  };
  // A screenshot, output folder or output scene needs an input file, wherever it stands on the
  // line. -new alone does not.
  const Case cases[] = {
      {{"-new", "-sc", "shot.png"}, CMDLINE_NO_FILE},
      {{"--screen_capture", "shot.png", "-zoom", "2"}, CMDLINE_NO_FILE},
      {{"-op", "/out"}, CMDLINE_NO_FILE},
      {{"--output_scene", "x.scene"}, CMDLINE_NO_FILE},
      {{"-psn_0_123", "-sc", "shot.png"}, CMDLINE_NO_FILE},
      {{"-sc", "shot.png", "/d/a.trk"}, CMDLINE_OK},
      {{"-new", "-op", "  "}, CMDLINE_OK}, // a blank folder is no batch work
      {{"-new"}, CMDLINE_OK},
  };
  for (const auto& c : cases)
  {
    const CommandLineOptions o = Extract(c.tokens);
    EXPECT_EQ(o.nError, c.error) << c.tokens.front() << " " << c.tokens.back();
  }
  EXPECT_TRUE(CommandLineErrorMessage(Extract({"-sc", "shot.png"})).contains("track or scene file"));
}

TEST(CommandLine, BatchOptionWithoutItsValueIsAUsageErrorNamingTheOption)
{
  struct Case
  {
    std::vector<std::string> tokens;
    const char* option; // null: accepted
  };
  const Case cases[] = {
      // The next switch is no value.
      {{"/d/a.trk", "-sc", "-new"}, "-sc"},
      {{"--output_path", "-zoom", "2", "/d/a.trk"}, "--output_path"},
      {{"-os", "--new_instance", "/d/a.trk"}, "-os"},
      // Neither is a value that is there but blank, nor a negative number.
      {{"/d/a.trk", "-op", "  "}, nullptr},
      {{"/d/a.trk", "-sc", "-5"}, nullptr},
  };
  for (const Case& c : cases)
  {
    const CommandLineOptions o = Extract(c.tokens);
    if (!c.option)
    {
      // Accepted rows need at least three tokens, since the message reads indexes 1 and 2.
      EXPECT_EQ(o.nError, CMDLINE_OK) << c.tokens[1] << " " << c.tokens[2];
      continue;
    }
    EXPECT_EQ(o.nError, CMDLINE_NO_VALUE) << c.option;
    // The option is reported in the spelling that was typed, so --output_path does not come back
    // as -op.
    EXPECT_EQ(o.strOption, QString(c.option));
    EXPECT_EQ(CommandLineErrorMessage(o),
              QString("velumine: option %1 needs a value.\n"
                      "Usage: velumine [TRACK_DATA_FILE/SCENE_FILE] [OPTION(s)]...")
                  .arg(c.option));
  }
}
} // namespace

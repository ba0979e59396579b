/*
 * Checks how command-line options become an image orientation of six numbers and a slice order,
 * and how a switch table separates switches from plain arguments. The orientation tests build a
 * parser over a token list, start from marker values, call an option function, and compare the
 * numbers and, where the function has one, its status. Values from an info file come first, and
 * plane switches, -iop and -sorder then change them. Problems go to a callback whose answer
 * becomes the returned status, which is how a tool chooses its own exit code.
 */
#include "ToolCommandLine.h"

#include "ImageInfoParser.h"
#include "TempDir.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
// No option in these tests sets a 9, so a 9 in a result marks a number that was left alone.
const float kStart[6] = {9, 9, 9, 9, 9, 9};

// A parser over "tool" and the tokens.
struct Parsed
{
  explicit Parsed(const std::vector<std::string>& tokens)
      : argv("tool", tokens), parser(argv.Count(), argv.Values())
  {
  }
  // Must stay declared before parser: members are initialised in declaration order, and parser is
  // built from the count and values argv holds.
  ToolArgv argv;
  CMyCmdParser parser;
};

// Reports every message, answering with the status given for it (kToolContinue for the notice).
struct Recorder
{
  std::vector<std::pair<OrientationMessage, std::string>> calls;
  OrientationReport Report()
  {
    // The callback keeps a pointer to this Recorder, so it must not be used after the Recorder is
    // gone. The 7 is an arbitrary status that the tests expect back unchanged.
    return [this](OrientationMessage m, const std::string& value)
    {
      calls.emplace_back(m, value);
      return m == OrientationNoInfoFile ? kToolContinue : 7;
    };
  }
};

// Copies the six numbers into a vector, so that gtest compares and prints them as a whole.
std::vector<float> Values(const float* v)
{
  return std::vector<float>(v, v + 6);
}

TEST(ToolCommandLineTest, SwitchTableTakesItsArgumentsAwayAndNamesAnUnknownSwitch)
{
  // The number is the most arguments a switch takes away. -m takes "mask.nii", "1" and "2", which
  // leaves "out" as a plain argument, and --iop is content with the single "a" that is left
  // although it may take six.
  static const ToolSwitch kTable[] = {{"-m", "--mask", 3}, {"-h", "--help", 0}, {"-iop", "--iop", 6}};
  std::vector<std::string> positional;
  Parsed ok({"in", "-m", "mask.nii", "1", "2", "out", "--iop", "a"});
  EXPECT_EQ(ExtractPureArguments(ok.parser, kTable, &positional), "");
  EXPECT_EQ(positional, (std::vector<std::string>{"in", "out"}));
  // The result is the unknown switch itself, whereas an empty string means that all switches were
  // known.
  Parsed unknown({"in", "-x", "out"});
  EXPECT_EQ(ExtractPureArguments(unknown.parser, kTable, &positional), "-x");
}

TEST(ToolCommandLineTest, IopNumbersReplaceTheOrientationAndAnEmptyOneKeepsOrZeroes)
{
  for (const bool emptyKeeps : {true, false})
  {
    // The second number is empty and so either stays 9 or becomes 0, depending on emptyKeeps. The
    // -0.5 must be read as a number although it starts like a switch.
    Parsed p({"-iop", "1", "", "0", "0", "-0.5", "0.25"});
    float orientation[6];
    std::copy(kStart, kStart + 6, orientation);
    Recorder r;
    EXPECT_EQ(ApplyIopOption(p.parser, emptyKeeps, orientation, r.Report()), kToolContinue);
    EXPECT_EQ(Values(orientation), (std::vector<float>{1, emptyKeeps ? 9.f : 0.f, 0, 0, -0.5f, 0.25f}));
    EXPECT_TRUE(r.calls.empty());
  }
}

TEST(ToolCommandLineTest, IopFileGivesTheOrientationOrTheToolsStatus)
{
  TempDir dir;
  // A single argument after -iop is taken as a file name, and the six numbers may be spread over
  // several lines.
  ASSERT_TRUE(WriteWholeFile(dir.File("iop.txt"), "0 1 0\n0 0 -1\n"));
  float orientation[6];
  std::copy(kStart, kStart + 6, orientation);
  Recorder r;
  Parsed file({"-iop", dir.File("iop.txt")});
  EXPECT_EQ(ApplyIopOption(file.parser, true, orientation, r.Report()), kToolContinue);
  EXPECT_EQ(Values(orientation), (std::vector<float>{0, 1, 0, 0, 0, -1}));

  Parsed missing({"-iop", dir.File("none.txt")});
  EXPECT_EQ(ApplyIopOption(missing.parser, true, orientation, r.Report()), 7);
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0], std::make_pair(OrientationCannotLoadIop, dir.File("none.txt")));

  // The orientation is not reset after the first call, so the last check shows that neither the
  // failed load nor a command line without -iop disturbed the values from the file.
  Parsed none({"-info", "x"});
  EXPECT_EQ(ApplyIopOption(none.parser, true, orientation, r.Report()), kToolContinue);
  EXPECT_EQ(Values(orientation), (std::vector<float>{0, 1, 0, 0, 0, -1}));
}

TEST(ToolCommandLineTest, PlaneSwitchesSagittalBeforeCoronalAndAxialOnlyWhereTheToolTakesIt)
{
  // Priority does not follow the order of the tokens: -sag wins over --coronal even when it comes
  // second. Axial wins over both where axialSwitch is set and is ignored where it is not. With no
  // switch the start values stay.
  const struct
  {
    std::vector<std::string> tokens;
    bool axialSwitch;
    std::vector<float> expected;
  } cases[] = {
      {{"-cor"}, false, {1, 0, 0, 0, 0, -1}},
      {{"--coronal", "-sag"}, false, {0, 1, 0, 0, 0, -1}},
      {{"-sag", "-axial"}, false, {0, 1, 0, 0, 0, -1}},
      {{"-sag", "--axial"}, true, {1, 0, 0, 0, 1, 0}},
      {{}, true, Values(kStart)},
  };
  for (const auto& c : cases)
  {
    Parsed p(c.tokens);
    float orientation[6];
    std::copy(kStart, kStart + 6, orientation);
    ApplyPlaneSwitches(p.parser, c.axialSwitch, orientation);
    EXPECT_EQ(Values(orientation), c.expected) << ::testing::PrintToString(c.tokens);
  }
}

TEST(ToolCommandLineTest, InfoFileFromTheSwitchOrTheDefaultGivesOrientationAndSliceOrder)
{
  TempDir dir;
  // An oblique orientation that no plane switch produces, so it can only have come from the file.
  // Its second direction has length 1, as 0.64 + 0.36 = 1.
  const float stored[6] = {1, 0, 0, 0, 0.8f, -0.6f};
  {
    ImageInfoParser info(nullptr);
    info.UpdateImageOrientation(stored);
    info.UpdateSliceOrder(-1);
    ASSERT_TRUE(info.WriteToFile(dir.File("raw.info").c_str()));
  }
  const std::string absent = dir.File("absent.info");
  // A missing file is judged by who named it: a missing default earns a notice and reading goes
  // on, while a missing file given with -info is an error. An empty default means that no file is
  // tried and nothing is reported.
  const struct
  {
    std::vector<std::string> tokens;
    std::string defaultFile;
    bool read; // the stored values come out
    std::vector<std::pair<OrientationMessage, std::string>> calls;
  } cases[] = {
      {{"-info", dir.File("raw.info")}, absent, true, {}},
      {{}, dir.File("raw.info"), true, {}},
      {{}, "", false, {}},
      {{}, absent, false, {{OrientationNoInfoFile, absent}}},
      {{"-info", absent}, "", false, {{OrientationCannotReadInfo, absent}}},
      {{"--image_info"}, dir.File("raw.info"), false, {{OrientationInfoMissingArgument, ""}}},
      // -iop without its argument is found before anything is read.
      {{"-info", dir.File("raw.info"), "-iop"}, "", false, {{OrientationIopMissingArgument, ""}}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(::testing::PrintToString(c.tokens) + " default " + c.defaultFile);
    Parsed p(c.tokens);
    float orientation[6];
    std::copy(kStart, kStart + 6, orientation);
    // The opposite of the stored -1, so the check tells a value that was read from one that was
    // left alone.
    int sliceOrder = 1;
    ImageInfoParser info(nullptr);
    Recorder r;
    const int status =
        ReadOrientationInfoFile(p.parser, c.defaultFile, info, orientation, sliceOrder, r.Report());
    // The notice about a missing default does not stop the reading. When any other message comes
    // last, its status of 7 must be returned.
    const bool stopped = !c.calls.empty() && c.calls.back().first != OrientationNoInfoFile;
    EXPECT_EQ(status, stopped ? 7 : kToolContinue);
    EXPECT_EQ(r.calls, c.calls);
    EXPECT_EQ(Values(orientation), c.read ? Values(stored) : Values(kStart));
    EXPECT_EQ(sliceOrder, c.read ? -1 : 1);
  }
}
} // namespace

// The options together, as each tool takes them: the file first, the plane switches and -iop over it,
// -sorder only for the tool that takes it, and an error of the file stops before the rest.
TEST(ToolCommandLineTest, OrientationOptionsApplyInOrderAndOnlyWhereTheToolTakesThem)
{
  TempDir dir;
  const float stored[6] = {1, 0, 0, 0, 0.8f, -0.6f};
  {
    ImageInfoParser info(nullptr);
    info.UpdateImageOrientation(stored);
    info.UpdateSliceOrder(-1);
    ASSERT_TRUE(info.WriteToFile(dir.File("raw.info").c_str()));
  }
  // Options not set here keep their defaults, and the rows below rely on these being off: recon
  // must ignore -sorder, and tracking must ignore -sag.
  OrientationOptions recon;
  recon.planeSwitches = true;
  recon.emptyIopKeeps = true;
  OrientationOptions tracking;
  tracking.sliceOrderSwitch = true;
  // In the second row -sag gives 0 1 0 0 0 -1 and -iop then replaces all but the second number,
  // giving 0 1 1 1 0 0. A -sorder of -2 comes out as -1, so the size of the number is not kept.
  const struct
  {
    const char* what;
    std::vector<std::string> tokens;
    OrientationOptions options;
    int status;
    std::vector<float> orientation;
    int sliceOrder;
  } cases[] = {
      {"file, then the plane switch",
       {"-info", dir.File("raw.info"), "-cor"},
       recon,
       kToolContinue,
       {1, 0, 0, 0, 0, -1},
       -1},
      // The empty value keeps what the plane switch set.
      {"-iop over the plane switch",
       {"-sag", "-iop", "0", "", "1", "1", "0", "0"},
       recon,
       kToolContinue,
       {0, 1, 1, 1, 0, 0},
       1},
      {"no plane switches for the tracking tool",
       {"-sag", "-sorder", "-2"},
       tracking,
       kToolContinue,
       Values(kStart),
       -1},
      {"-sorder over the file",
       {"-info", dir.File("raw.info"), "-sorder", "1"},
       tracking,
       kToolContinue,
       Values(stored),
       1},
      {"-sorder not taken by the reconstruction tools",
       {"-sorder", "-1"},
       recon,
       kToolContinue,
       Values(kStart),
       1},
      {"an unreadable file stops the rest",
       {"-info", dir.File("absent.info"), "-cor"},
       recon,
       7,
       Values(kStart),
       1},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    Parsed p(c.tokens);
    float orientation[6];
    std::copy(kStart, kStart + 6, orientation);
    int sliceOrder = 1;
    ImageInfoParser info(nullptr);
    Recorder r;
    EXPECT_EQ(ReadOrientation(p.parser, c.options, info, orientation, sliceOrder, r.Report()), c.status);
    EXPECT_EQ(Values(orientation), c.orientation);
    EXPECT_EQ(sliceOrder, c.sliceOrder);
  }
}

/*
 * Checks how a command line is split into groups, each a switch with the arguments that follow it,
 * and how those groups are queried, stripped and printed. Args builds the argv and a CMyCmdParser
 * is made from it; lookups then go by switch name and argument position. ExtractPureArguments
 * works the other way: given the known switches and how many arguments each may take, it returns
 * what is left over. Negative numbers, repeated switches and switches with two names are the cases
 * where the grouping rules matter most.
 */
#include "MyCmdParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Owns an argv built from the given tokens (program name first).
class Args
{
public:
  // The pointers are taken in a second loop, after the last push_back: a growing vector moves its
  // strings, and earlier data() pointers would dangle. The closing null matches the argv of main
  // and is not counted by argc().
  Args(std::initializer_list<const char*> tokens)
  {
    m_listStrings.push_back("prog");
    for (const char* t : tokens)
      m_listStrings.push_back(t);
    for (auto& s : m_listStrings)
      m_listPointers.push_back(s.data());
    m_listPointers.push_back(nullptr);
  }
  int argc() const { return int(m_listStrings.size()); }
  // The pointers lead into m_listStrings, so they are valid only while this object lives; a copy
  // would still point into the original's strings.
  char** argv() { return m_listPointers.data(); }

private:
  std::vector<std::string> m_listStrings;
  std::vector<char*> m_listPointers;
};

using Tokens = std::vector<std::string>;
} // namespace

TEST(MyCmdParserTest, ViewerCommandLineSplitsIntoGroupsAndPlainArguments)
{
  Args args{"a.trk", "-zoom", "2", "-new"};
  CMyCmdParser parser(args.argc(), args.argv());
  EXPECT_EQ(parser.GetNumberOfSwitches(), 2);
  EXPECT_TRUE(parser.HasSwitch("-new"));
  EXPECT_TRUE(parser.HasSwitch("-h", "-zoom"));
  // Names are matched whole: "-zoom" was given, and the long form is a different name.
  EXPECT_FALSE(parser.HasSwitch("--zoom"));
  // Positions count from 1; position 0 is the switch itself.
  EXPECT_EQ(parser.GetArgument("-zoom", "--zoom", 1, "0"), "2");
  EXPECT_EQ(parser.GetNumberOfArguments("-zoom", "--zoom"), 1);
  EXPECT_EQ(parser.GetNumberOfArguments("-new"), 0);

  Tokens plain;
  // The 2 is the number of triples that follow: short name, long name and the most arguments the
  // switch may take. The returned text is an unknown switch that was left over, empty if there is
  // none.
  EXPECT_EQ(parser.ExtractPureArguments(&plain, 2, "-zoom", "--zoom", 1, "-new", "--new_instance", 0), "");
  EXPECT_EQ(plain, Tokens{"a.trk"});
}

TEST(MyCmdParserTest, NegativeNumbersAreArgumentsNotSwitches)
{
  struct Case
  {
    const char* token;
    bool isSwitch;
  } cases[] = {
      {"-5", false}, {"-0.5", false}, {"-.5", false},   {"7", false},  {"", false},
      {"-", true},   {"-x", true},    {"--zoom", true}, {"-e5", true},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.token);
    // Behind "-s" the token is either its argument, giving one switch with one argument, or a
    // second switch, giving two switches and leaving "-s" with none.
    Args args{"-s", c.token};
    CMyCmdParser parser(args.argc(), args.argv());
    EXPECT_EQ(parser.GetNumberOfSwitches(), c.isSwitch ? 2 : 1);
    EXPECT_EQ(parser.GetNumberOfArguments("-s"), c.isSwitch ? 0 : 1);
    EXPECT_EQ(parser.HasSwitch(c.token), c.isSwitch);
  }

  Args args{"-x", "-5", "-0.5"};
  CMyCmdParser parser(args.argc(), args.argv());
  EXPECT_EQ(parser.GetArgument("-x", 1, ""), "-5");
  EXPECT_EQ(parser.GetArgument("-x", 2, ""), "-0.5");
}

TEST(MyCmdParserTest, GetArgumentFallsBackToTheDefault)
{
  Args args{"in.nii", "--zoom", "3"};
  CMyCmdParser parser(args.argc(), args.argv());
  EXPECT_EQ(parser.GetArgument("-zoom", "--zoom", 1, "0"), "3");
  // Position 0 gives the name as it was typed, which tells the caller which of the two forms was
  // used.
  EXPECT_EQ(parser.GetArgument("-zoom", "--zoom", 0, "0"), "--zoom");
  EXPECT_EQ(parser.GetArgument("-zoom", "--zoom", 2, "def"), "def");
  EXPECT_EQ(parser.GetArgument("-zoom", "--zoom", -1, "def"), "def");
  EXPECT_EQ(parser.GetArgument("-sc", "--screen_capture", 1, "none"), "none");
  // A null default comes back as an empty string.
  EXPECT_EQ(parser.GetArgument("-sc", 1, nullptr), "");
  // Tokens before the first switch belong to no group.
  EXPECT_EQ(parser.GetNumberOfSwitches(), 1);
}

// The long form comes first and has more arguments, yet the short one decides both the value and
// the count. The long form is used only when the short one is absent.
TEST(MyCmdParserTest, ShortNameWinsWhenBothAreGiven)
{
  Args args{"--zoom", "1", "2", "-zoom", "3"};
  CMyCmdParser parser(args.argc(), args.argv());
  EXPECT_EQ(parser.GetArgument("-zoom", "--zoom", 1, ""), "3");
  EXPECT_EQ(parser.GetNumberOfArguments("-zoom", "--zoom"), 1);
  EXPECT_EQ(parser.GetNumberOfArguments("-absent", "--zoom"), 2);
}

// The count comes from the first group, but a lookup goes on to a later group if the first is too
// short. Position 2 is therefore "3", although the count is 1.
TEST(MyCmdParserTest, RepeatedSwitchUsesTheFirstGroupWithEnoughArguments)
{
  Args args{"-a", "1", "-a", "2", "3"};
  CMyCmdParser parser(args.argc(), args.argv());
  EXPECT_EQ(parser.GetNumberOfSwitches(), 2);
  EXPECT_EQ(parser.GetNumberOfArguments("-a"), 1);
  EXPECT_EQ(parser.GetArgument("-a", 1, ""), "1");
  EXPECT_EQ(parser.GetArgument("-a", 2, ""), "3");
}

TEST(MyCmdParserTest, ExtractPureArgumentsTable)
{
  // Every row uses the triples ("-zoom", "--zoom", 1), ("-new", "--new_instance", 0),
  // ("-a", "--all", 5) and ("-keep", "--keep", -1).
  struct Case
  {
    std::vector<const char*> args;
    Tokens plain;
    // The leftover that begins with "-". A negative number can be reported here too: in "-zoom 2
    // -5" the limit of one argument leaves "-5" over.
    std::string unknown;
  } cases[] = {
      {{}, {}, ""},
      {{"a.trk", "-zoom", "2", "-new"}, {"a.trk"}, ""},
      {{"-new", "-new", "a.trk"}, {"a.trk"}, ""},
      {{"--new_instance", "a.trk", "-new"}, {"a.trk"}, ""},
      // Arguments beyond the maximum stay as plain arguments.
      {{"-zoom", "2", "3", "a.trk"}, {"3", "a.trk"}, ""},
      {{"--zoom", "-1.5", "x"}, {"x"}, ""},
      // A repeated switch is cut by the count of its first group.
      {{"-a", "1", "-a", "2", "3"}, {"3"}, ""},
      {{"-a", "1", "2", "-a", "3"}, {}, ""},
      // An unlisted switch stays, with its arguments, and is reported.
      {{"a.trk", "-foo", "b", "-zoom", "2"}, {"a.trk", "-foo", "b"}, "-foo"},
      {{"-zoom", "2", "-5"}, {"-5"}, "-5"},
      // A negative maximum removes nothing.
      {{"-keep", "x"}, {"-keep", "x"}, "-keep"},
  };
  // For "-a 1 -a 2 3" the first group has one argument, fewer than the limit of 5, so each "-a"
  // takes one argument with it and "3" stays.
  for (const auto& c : cases)
  {
    std::vector<std::string> strings{"prog"};
    for (const char* a : c.args)
      strings.push_back(a);
    std::vector<char*> argv;
    for (auto& s : strings)
      argv.push_back(s.data());
    std::string trace;
    for (const char* a : c.args)
      trace += std::string(a) + " ";
    SCOPED_TRACE(trace);

    CMyCmdParser parser(int(argv.size()), argv.data());
    // The old entry shows that the call empties the list before filling it.
    Tokens plain{"stale"};
    const std::string unknown =
        parser.ExtractPureArguments(&plain, 4, "-zoom", "--zoom", 1, "-new", "--new_instance", 0, "-a",
                                    "--all", 5, "-keep", "--keep", -1);
    EXPECT_EQ(plain, c.plain);
    EXPECT_EQ(unknown, c.unknown);
  }
}

TEST(MyCmdParserTest, PrintListsEveryGroupWithItsArgumentCount)
{
  Args args{"a.trk", "-zoom", "2", "-new"};
  CMyCmdParser parser(args.argc(), args.argv());
  testing::internal::CaptureStdout();
  parser.Print();
  // One line per group: name, then arguments, then their count. "a.trk" stands before the first
  // switch, belongs to no group and is not printed.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "-zoom   2   1\n-new   0\n");
}

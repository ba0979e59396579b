/*
 * Checks MyLog::WriteLog, which appends a numbered or tagged entry with a time to a log file and
 * puts a folder line before it when the working folder has changed. The tests switch folders with
 * WorkingFolder, split the log with Lines and hide the changing time with Untimed. Numbers and
 * folder are picked up from what the file already holds, so a prepared file stands in for earlier
 * runs.
 */
#include "MyLog.h"

#include "CutWrite.h"
#include "MyUtils.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Runs the test body from another working folder and comes back.
class WorkingFolder
{
public:
  // The old path is stored before chdir runs, since the destructor needs it to return. The working
  // folder belongs to the whole process. Objects are declared after their TempDir, so the old
  // folder is back before the TempDir is destroyed.
  explicit WorkingFolder(const std::string& path) : m_strOld(CMyUtils::getCurrentPath())
  {
    EXPECT_EQ(chdir(path.c_str()), 0);
  }
  ~WorkingFolder() { EXPECT_EQ(chdir(m_strOld.c_str()), 0); }

private:
  std::string m_strOld;
};

// Keeps blank lines as empty strings. Text after the last newline is not returned but fails the
// test, as each entry has to end its line.
std::vector<std::string> Lines(const std::string& path)
{
  std::vector<std::string> lines;
  std::string text = ReadWholeFile(path), line;
  for (char c : text)
  {
    if (c == '\n')
    {
      lines.push_back(line);
      line.clear();
    }
    else
      line += c;
  }
  EXPECT_TRUE(line.empty()) << "last line not ended";
  return lines;
}

std::string FolderLine(const std::string& folder)
{
  return "    In folder " + folder + "/";
}

// The entry line with its bracketed "mm/dd/yy HH:MM" time replaced by T.
std::string Untimed(const std::string& line)
{
  // A d stands for a digit and the other characters for themselves. The first [ in the line has to
  // open the time, and the length check comes first so that the loop stays inside the line.
  const std::string shape = "[dd/dd/dd dd:dd]";
  const size_t at = line.find('[');
  bool timed = at != std::string::npos && line.size() >= at + shape.size();
  for (size_t i = 0; timed && i < shape.size(); i++)
    timed = shape[i] == 'd' ? isdigit((unsigned char)line[at + i]) != 0 : line[at + i] == shape[i];
  EXPECT_TRUE(timed) << line;
  return timed ? line.substr(0, at) + "[T]" + line.substr(at + shape.size()) : line;
}

// The second entry comes from the same folder and adds no folder line. The third comes from
// another one, so a blank line and a new folder line go before it, yet its number carries on at 3.
// The space at the end of the first message is kept.
TEST(MyLogTest, NumbersEntriesAcrossRunsAndAddsFolderLinesWhenTheFolderChanges)
{
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.File("b").c_str(), 0755), 0);
  const std::string log = dir.File("pathweave.log");
  std::string a, b;
  {
    WorkingFolder in(dir.File("a"));
    a = CMyUtils::getCurrentPath();
    MyLog::WriteLog("pathweave data out.trk ", log.c_str(), nullptr);
    MyLog::WriteLog("second", log.c_str(), nullptr);
  }
  {
    WorkingFolder in(dir.File("b"));
    b = CMyUtils::getCurrentPath();
    MyLog::WriteLog("third", log.c_str(), nullptr);
  }
  const std::vector<std::string> lines = Lines(log);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], FolderLine(a));
  EXPECT_EQ(Untimed(lines[1]), "1   [T] pathweave data out.trk ");
  EXPECT_EQ(Untimed(lines[2]), "2   [T] second");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], FolderLine(b));
  EXPECT_EQ(Untimed(lines[5]), "3   [T] third");
}

// The number follows 12345, the last entry, not the count of entries. Numbers are padded to four
// characters, so the five digits of 12346 run straight into the bracket. The folder line already
// matches, so none is added.
TEST(MyLogTest, ContinuesFromTheLastEntryNumberInTheFile)
{
  TempDir dir;
  WorkingFolder in(dir.Path());
  const std::string log = dir.File("run.log");
  ASSERT_TRUE(WriteWholeFile(log, FolderLine(CMyUtils::getCurrentPath()) + "\n" +
                                      "9   [01/02/03 04:05] x\n12345[01/02/03 04:05] y\n"));
  MyLog::WriteLog("z", log.c_str(), nullptr);
  const std::vector<std::string> lines = Lines(log);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(Untimed(lines[3]), "12346[T] z");
}

// The field is the next multiple of four above the tag's length, which leaves at least one space:
// 2 characters take 4, 4 take 8 and 7 take 8.
TEST(MyLogTest, TagTakesTheNumbersPlaceInAFieldOfWholeFourCharacterSteps)
{
  TempDir dir;
  WorkingFolder in(dir.Path());
  const std::string log = dir.File("run.log");
  MyLog::WriteLog("m", log.c_str(), "ab");
  MyLog::WriteLog("m", log.c_str(), "abcd");
  MyLog::WriteLog("m", log.c_str(), "abcdefg");
  MyLog::WriteLog("next", log.c_str(), nullptr);
  const std::vector<std::string> lines = Lines(log);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(Untimed(lines[1]), "ab  [T] m");
  EXPECT_EQ(Untimed(lines[2]), "abcd    [T] m");
  EXPECT_EQ(Untimed(lines[3]), "abcdefg [T] m");
  // Tagged entries carry no number, so numbering starts at 1.
  EXPECT_EQ(Untimed(lines[4]), "1   [T] next");
}

// Used as a format, %s and %n would read or write through arguments that were never passed, so
// both texts have to come out unchanged.
TEST(MyLogTest, MessageAndTagAreWrittenAsTextNotAsFormats)
{
  TempDir dir;
  WorkingFolder in(dir.Path());
  const std::string log = dir.File("run.log");
  MyLog::WriteLog("-o %s%n%d.trk", log.c_str(), nullptr);
  MyLog::WriteLog("m", log.c_str(), "%s%n");
  const std::vector<std::string> lines = Lines(log);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(Untimed(lines[1]), "1   [T] -o %s%n%d.trk");
  EXPECT_EQ(Untimed(lines[2]), "%s%n    [T] m");
}

// WriteLog has no result to check here; the message on standard output is the only sign of the
// failure.
TEST(MyLogTest, ALogThatCannotBeOpenedIsReportedAndTheRunGoesOn)
{
  TempDir dir;
  const std::string log = dir.File("no/such/folder/run.log");
  testing::internal::CaptureStdout();
  MyLog::WriteLog("m", log.c_str(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can not open " + log + " to write.\n");
}

// The limit lets 8 bytes past the old text, less than one entry, so the write stops midway. Those
// bytes must be gone afterwards and no helper file may remain beside the log. The child still
// reports success because its body returns true whatever happens to the entry.
TEST(MyLogTest, AnEntryThatCannotBeWrittenWholeLeavesTheLogAsItWas)
{
  TempDir dir;
  const std::string log = dir.File("run.log");
  const std::string earlier = "    In folder /x/\n1   [01/02/03 04:05] pathweave a b\n";
  ASSERT_TRUE(WriteWholeFile(log, earlier));
  // The disk fills a few bytes into the new entry.
  ASSERT_EQ(CutWriteResult::ReportedSuccess,
            WriteInChildUnderLimit(rlim_t(earlier.size() + 8), false,
                                   [&]
                                   {
                                     MyLog::WriteLog("pathweave data out.trk", log.c_str(), nullptr);
                                     return true;
                                   }));
  EXPECT_EQ(ReadWholeFile(log), earlier);
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"run.log"});
}
} // namespace

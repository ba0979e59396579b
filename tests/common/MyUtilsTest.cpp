/*
 * Pins down the behaviour of CMyUtils through its static functions: path and text helpers, hex and
 * date conversion, and operations on real files. The pure functions are mostly driven by small
 * tables of input and expected output, with the input printed when a row fails. The file tests
 * build their own tree in a TempDir and check the state on disk as well as the returned flag, so a
 * call that fails but leaves debris is caught too. Within a file test the order of steps matters,
 * because later expectations rely on what earlier calls created or removed.
 */
#include "MyUtils.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Names = std::vector<std::string>;

// Uses lstat, so a symbolic link counts as existing even when its target is gone. The deletion
// test needs this to tell a removed link from a removed target.
bool Exists(const std::string& path)
{
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}
} // namespace

// The function pointer in each row lets one loop cover several functions of the same signature. A
// dot counts as an extension only after the last separator: "/data/run.1/track" keeps its whole
// title and has no extension, although "run.1" contains a dot. Backslashes are separators as well
// and come out as "/".
TEST(MyUtilsTest, PathFunctionsTable)
{
  using Fn = std::string (*)(std::string);
  struct Case
  {
    const char* name;
    Fn fn;
    const char* in;
    const char* out;
  } cases[] = {
      {"getFileTitle", CMyUtils::getFileTitle, "/data/run.1/track.trk", "/data/run.1/track"},
      {"getFileTitle", CMyUtils::getFileTitle, "/data/run.1/track", "/data/run.1/track"},
      {"getFileTitle", CMyUtils::getFileTitle, "C:\\dir\\a.trk", "C:/dir/a"},
      {"getFileTitle", CMyUtils::getFileTitle, "a.nii.gz", "a.nii"},
      {"getFileTitle", CMyUtils::getFileTitle, "", ""},
      {"getFileExtension", CMyUtils::getFileExtension, "a.nii.gz", "gz"},
      {"getFileExtension", CMyUtils::getFileExtension, "/data/run.1/track", ""},
      {"getFileExtension", CMyUtils::getFileExtension, "dir\\x.y\\file", ""},
      {"getFileExtension", CMyUtils::getFileExtension, "name.", ""},
      {"getPureFileTitle", CMyUtils::getPureFileTitle, "/x/y/a.trk", "a"},
      {"getPureFileTitle", CMyUtils::getPureFileTitle, "a.trk", "a"},
      {"getPureFileTitle", CMyUtils::getPureFileTitle, "x\\y\\b.nii.gz", "b.nii"},
      {"getFilePath", CMyUtils::getFilePath, "a.trk", ""},
      {"getFilePath", CMyUtils::getFilePath, "/x/y/a.trk", "/x/y/"},
      {"getFilePath", CMyUtils::getFilePath, "x\\a.trk", "x/"},
      {"getFilePath", CMyUtils::getFilePath, "/", "/"},
      {"getNativePath", CMyUtils::getNativePath, "a\\b\\c", "a/b/c"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.fn(c.in), c.out) << c.name << "(" << c.in << ")";
}

// The in-place and the returning variant are held to the same table, so they cannot drift apart.
// An empty path must stay empty, since a lone "/" would turn "no folder" into the root.
TEST(MyUtilsTest, ValidatePathEndsInOneSlashAndLeavesEmptyAlone)
{
  struct Case
  {
    const char* in;
    const char* out;
  } cases[] = {{"/tmp", "/tmp/"}, {"/tmp/", "/tmp/"}, {"", ""}, {"a\\b", "a/b/"}};
  for (const auto& c : cases)
  {
    std::string s = c.in;
    CMyUtils::toValidatePath(s);
    EXPECT_EQ(s, c.out) << c.in;
    EXPECT_EQ(CMyUtils::validatePath(c.in), c.out) << c.in;
  }
}

// The value is treated as a folder, so "a\b" comes back as "a/b/". Once unset, the same variable
// must give an empty string rather than "/".
TEST(MyUtilsTest, GetEnvGivesAFolderPath)
{
  ::setenv("VELUMINE_UTILS_TEST", "a\\b", 1);
  EXPECT_EQ(CMyUtils::getEnv("VELUMINE_UTILS_TEST"), "a/b/");
  ::unsetenv("VELUMINE_UTILS_TEST");
  EXPECT_EQ(CMyUtils::getEnv("VELUMINE_UTILS_TEST"), "");
  // An empty path stands for the current folder, while a non-empty relative one is returned as it
  // is.
  EXPECT_EQ(CMyUtils::getCompletePath(""), CMyUtils::getCurrentPath());
  EXPECT_EQ(CMyUtils::getCompletePath("x"), "x");
  EXPECT_FALSE(CMyUtils::getCurrentPath().empty());
}

// With a blank as separator, runs of blanks and tabs split only once. With a comma, the outer
// blanks of the text go but those inside a field stay: " 1, 2 ," gives "1" and " 2 ", and the
// empty field after the last comma is dropped.
TEST(MyUtilsTest, ParseStringDropsEmptyFields)
{
  struct Case
  {
    const char* text;
    char sep;
    Names parts;
  } cases[] = {
      {"  a  b\tc ", ' ', {"a", "b", "c"}},
      {"1,,2", ',', {"1", "2"}},
      {" 1, 2 ,", ',', {"1", " 2 "}},
      {"", ',', {}},
      {"abc", ',', {"abc"}},
  };
  for (const auto& c : cases)
  {
    // Starts with an old entry to prove that the output is replaced, not appended to; for empty
    // text it must end up empty.
    Names parts{"stale"};
    CMyUtils::parseString(c.text, parts, c.sep);
    EXPECT_EQ(parts, c.parts) << "[" << c.text << "]";
  }
}

TEST(MyUtilsTest, TextHelpers)
{
  EXPECT_EQ(CMyUtils::trimmed(" \t\n\r\v\fa b\f\v\r\n\t "), "a b");
  EXPECT_EQ(CMyUtils::trimmed("   "), "");
  // The byte 0xE9 lies outside ASCII and must pass through unchanged, whatever the case conversion
  // does to the letters.
  EXPECT_EQ(CMyUtils::upperCase("lps\xe9"), "LPS\xe9");
  EXPECT_EQ(CMyUtils::lowerCase("RaS"), "ras");

  std::string text = "a-b-c";
  // One call replaces just the first match, so the second "-" survives; the result tells whether a
  // match was found.
  EXPECT_TRUE(CMyUtils::replaceString(text, "-", "+"));
  EXPECT_EQ(text, "a+b-c");
  EXPECT_FALSE(CMyUtils::replaceString(text, "x", "y"));
  EXPECT_EQ(text, "a+b-c");

  // A fixed-size field need not end in a terminator. Reading stops at the first zero byte or at
  // the given length, whichever comes first, hence "LPS" for 8 and "LP" for 2.
  const char field[8] = {'L', 'P', 'S', '\0', 'X', 'X', 'X', 'X'};
  EXPECT_EQ(CMyUtils::charsToString(field, 8), "LPS");
  EXPECT_EQ(CMyUtils::charsToString(field, 2), "LP");
}

// All rows format the number 42. The literal "%%" does not count as a conversion, so "100%% %d" is
// accepted, whereas a format with no conversion or with two of them gives an empty string.
TEST(MyUtilsTest, FormatIntToStringAcceptsExactlyOneIntConversion)
{
  struct Case
  {
    const char* format;
    const char* out;
  } cases[] = {
      {"%05d", "00042"},
      {"frame%03d.png", "frame042.png"},
      {"%x", "2a"},
      {"%-4i|", "42  |"},
      {"100%% %d", "100% 42"},
      {"%.3u", "042"},
      // Anything else would read arguments that were never passed.
      {"%s", ""},
      {"%d %d", ""},
      {"no conversion", ""},
      {"%", ""},
      {"%*d", ""},
      {"%ld", ""},
      {"%n", ""},
      {"%f", ""},
      {"%d%s", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CMyUtils::formatIntToString(c.format, 42), c.out) << c.format;
}

TEST(MyUtilsTest, HexEncodingRoundTripsEveryByte)
{
  const unsigned char two[2] = {0x0A, 0xFF};
  // Two digits per byte plus the terminator: 2 * 2 + 1 = 5. The 513 characters further down follow
  // from the same rule for 256 bytes.
  char text[5];
  CMyUtils::charStr2HexStr(two, text, 2);
  EXPECT_STREQ(text, "0AFF");

  unsigned char all[256];
  for (int i = 0; i < 256; i++)
    all[i] = (unsigned char)i;
  char hex[513];
  CMyUtils::charStr2HexStr(all, hex, 256);
  EXPECT_EQ(std::strlen(hex), 512u);
  unsigned char back[256];
  EXPECT_TRUE(CMyUtils::hexStr2CharStr(hex, back, 256));
  EXPECT_EQ(std::memcmp(all, back, 256), 0);
}

// The result is the number formed by the digits before the first character that is not 0-9 or A-F.
// So "7f" gives 7, "A" gives 10, and "G0" gives 0 because it stops at once.
TEST(MyUtilsTest, Hex2CharDecodesUpperCaseDigitsOnly)
{
  struct Case
  {
    const char* two;
    unsigned char byte;
  } cases[] = {{"0G", 0}, {"G0", 0}, {"A", 10}, {"ff", 0}, {"7f", 7}, {"9C", 0x9C}, {"", 0}};
  for (const auto& c : cases)
  {
    // 0x55 is not an expected result of any row, so a decoder that leaves the byte unset fails.
    unsigned char b = 0x55;
    CMyUtils::hex2Char(c.two, b);
    EXPECT_EQ(b, c.byte) << c.two;
  }
}

TEST(MyUtilsTest, HexStr2CharStrNeverReadsPastTheEnd)
{
  // Exactly sized heap copies, so the address sanitizer sees any read beyond the terminator.
  struct Case
  {
    const char* text;
    std::vector<unsigned char> bytes;
    bool complete;
  } cases[] = {
      {"0AF", {0x0A, 0x0F, 0, 0}, false},
      {"0AFF", {0x0A, 0xFF, 0, 0}, false},
      {"", {0, 0, 0, 0}, false},
      {"01020304", {1, 2, 3, 4}, true},
  };
  for (const auto& c : cases)
  {
    // Counts the terminator, which makes it the last readable byte of the heap block.
    const size_t len = std::strlen(c.text) + 1;
    std::unique_ptr<char[]> text(new char[len]);
    std::memcpy(text.get(), c.text, len);
    // The filler shows that bytes without digits are set to zero, not skipped: "0AFF" fills two
    // bytes and clears the other two, and the call returns false because four were asked for.
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(CMyUtils::hexStr2CharStr(text.get(), out, 4), c.complete) << c.text;
    EXPECT_EQ(std::vector<unsigned char>(out, out + 4), c.bytes) << c.text;
  }
}

// The input has the layout of the compiler's __DATE__, where a one-digit day is padded with a
// blank. An unknown month name falls back to 01, and text lacking one of the three parts gives an
// empty string.
TEST(MyUtilsTest, TimeStampFromBuildDate)
{
  EXPECT_EQ(CMyUtils::getTimeStamp('-', "Jan 20 2017"), "2017-01-20");
  EXPECT_EQ(CMyUtils::getTimeStamp('.', "Feb  5 2024"), "2024.02.05");
  EXPECT_EQ(CMyUtils::getTimeStamp('-', "Dec 31 1999"), "1999-12-31");
  EXPECT_EQ(CMyUtils::getTimeStamp('-', "Foo 1 2000"), "2000-01-01");
  EXPECT_EQ(CMyUtils::getTimeStamp('-', "Jan 2017"), "");
  const std::string stamp = CMyUtils::getTimeStamp('.');
  // Must stop the test on a wrong length, as the loop below expects separators at positions 4 and
  // 7 and digits elsewhere.
  ASSERT_EQ(stamp.size(), 10u);
  for (size_t i = 0; i < stamp.size(); i++)
    EXPECT_TRUE(i == 4 || i == 7 ? stamp[i] == '.' : (stamp[i] >= '0' && stamp[i] <= '9')) << stamp;
  EXPECT_FALSE(CMyUtils::isBigEndian());
}

TEST(MyUtilsTest, PathExistIsFalseOnlyForMissingPaths)
{
  TempDir dir;
  ASSERT_TRUE(WriteWholeFile(dir.File("f"), "x"));
  EXPECT_TRUE(CMyUtils::pathExist(dir.File("f")));
  EXPECT_TRUE(CMyUtils::pathExist(dir.Path()));
  EXPECT_FALSE(CMyUtils::pathExist(dir.File("missing")));
  EXPECT_FALSE(CMyUtils::pathExist(dir.File("f/child"))); // a component is not a folder
  EXPECT_TRUE(CMyUtils::isDirectory(dir.Path()));
  EXPECT_FALSE(CMyUtils::isDirectory(dir.File("f")));
}

TEST(MyUtilsTest, CreateDirectoryMakesOneFolder)
{
  TempDir dir;
  EXPECT_TRUE(CMyUtils::createDirectory(dir.File("a")));
  EXPECT_TRUE(CMyUtils::isDirectory(dir.File("a")));
  // Creating a folder that already exists counts as success, and so does an empty path. A parent
  // is not created on the way, so "x/y" fails without "x", and a plain file of that name is a
  // failure.
  EXPECT_TRUE(CMyUtils::createDirectory(dir.File("a")));
  EXPECT_TRUE(CMyUtils::createDirectory(""));
  EXPECT_FALSE(CMyUtils::createDirectory(dir.File("x/y")));
  ASSERT_TRUE(WriteWholeFile(dir.File("file"), "x"));
  EXPECT_FALSE(CMyUtils::createDirectory(dir.File("file")));
}

TEST(MyUtilsTest, ScanDirectoryListsSortedEntries)
{
  TempDir dir;
  // "b" is created before "a", so creation order cannot pass for sorted order. The listing
  // includes "." and "..", which callers have to skip themselves.
  ASSERT_TRUE(WriteWholeFile(dir.File("b"), ""));
  ASSERT_TRUE(WriteWholeFile(dir.File("a"), ""));
  ASSERT_TRUE(CMyUtils::createDirectory(dir.File("c")));
  EXPECT_EQ(CMyUtils::scanDirectory(dir.Path()), (Names{".", "..", "a", "b", "c"}));
  EXPECT_TRUE(CMyUtils::scanDirectory(dir.File("missing")).empty());
}

TEST(MyUtilsTest, DeleteDirectoryNeverFollowsSymbolicLinks)
{
  TempDir dir;
  // outside/keep.txt must survive; tree/ holds a link to outside/ and a link to keep.txt.
  ASSERT_TRUE(CMyUtils::createDirectory(dir.File("outside")));
  ASSERT_TRUE(WriteWholeFile(dir.File("outside/keep.txt"), "keep"));
  ASSERT_TRUE(CMyUtils::createDirectory(dir.File("tree")));
  ASSERT_TRUE(CMyUtils::createDirectory(dir.File("tree/sub")));
  ASSERT_TRUE(WriteWholeFile(dir.File("tree/sub/f"), "x"));
  ASSERT_EQ(::symlink(dir.File("outside").c_str(), dir.File("tree/sub/linkdir").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("outside/keep.txt").c_str(), dir.File("tree/linkfile").c_str()), 0);

  // A path that is itself a link is not a folder to delete.
  ASSERT_EQ(::symlink(dir.File("outside").c_str(), dir.File("alias").c_str()), 0);
  EXPECT_FALSE(CMyUtils::deleteDirectory(dir.File("alias")));
  // With a trailing slash the system resolves the link to the folder behind it, so the slash must
  // be dealt with before the link check; otherwise the contents of outside/ would be deleted.
  EXPECT_FALSE(CMyUtils::deleteDirectory(dir.File("alias/")));
  EXPECT_TRUE(Exists(dir.File("alias")));

  EXPECT_TRUE(CMyUtils::deleteDirectory(dir.File("tree/")));
  EXPECT_FALSE(Exists(dir.File("tree")));
  EXPECT_EQ(ReadWholeFile(dir.File("outside/keep.txt")), "keep");

  EXPECT_FALSE(CMyUtils::deleteDirectory(""));
  EXPECT_FALSE(CMyUtils::deleteDirectory(dir.File("outside/keep.txt")));
  EXPECT_TRUE(Exists(dir.File("outside/keep.txt")));
}

TEST(MyUtilsTest, CopyFileReplacesTargetAndReportsFailure)
{
  TempDir dir;
  const std::string content(200000, 'q');
  ASSERT_TRUE(WriteWholeFile(dir.File("src"), content));
  ASSERT_TRUE(WriteWholeFile(dir.File("dst"), "old"));
  EXPECT_TRUE(CMyUtils::copyFile(dir.File("src"), dir.File("dst")));
  EXPECT_EQ(ReadWholeFile(dir.File("dst")), content);
  EXPECT_TRUE(CMyUtils::copyFile(dir.File("src"), dir.File("new")));
  EXPECT_EQ(ReadWholeFile(dir.File("new")), content);

  // A failed copy must not leave an empty or partial target under the requested name.
  EXPECT_FALSE(CMyUtils::copyFile(dir.File("missing"), dir.File("dst2")));
  EXPECT_FALSE(Exists(dir.File("dst2")));
  EXPECT_FALSE(CMyUtils::copyFile(dir.File("src"), dir.File("nofolder/dst")));
  EXPECT_FALSE(CMyUtils::copyFile(dir.Path(), dir.File("dst3"))); // not a regular file
  // No temporary file is left behind, whatever the outcome.
  EXPECT_EQ(CMyUtils::scanDirectory(dir.Path()), (Names{".", "..", "dst", "new", "src"}));
}

TEST(MyUtilsTest, CopyFileRefusesToCopyAFileOntoItself)
{
  TempDir dir;
  ASSERT_TRUE(WriteWholeFile(dir.File("f"), "precious"));
  // Hard link, symbolic link and the "/./" spelling are all different names for one file, so
  // comparing path strings is not enough. Truncating the target before noticing this would destroy
  // the source.
  ASSERT_EQ(::link(dir.File("f").c_str(), dir.File("hard").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("f").c_str(), dir.File("soft").c_str()), 0);
  EXPECT_FALSE(CMyUtils::copyFile(dir.File("f"), dir.File("f")));
  EXPECT_FALSE(CMyUtils::copyFile(dir.File("f"), dir.Path() + "/./f"));
  EXPECT_FALSE(CMyUtils::copyFile(dir.File("f"), dir.File("hard")));
  EXPECT_FALSE(CMyUtils::copyFile(dir.File("soft"), dir.File("f")));
  EXPECT_EQ(ReadWholeFile(dir.File("f")), "precious");
}

TEST(MyUtilsTest, FileOperations)
{
  TempDir dir;
  ASSERT_TRUE(WriteWholeFile(dir.File("f"), "0123456789"));
  EXPECT_EQ(CMyUtils::getFileSize(dir.File("f")), 10);
  // An absent file reports size 0, the same as an empty one, so the size alone does not prove that
  // a file exists.
  EXPECT_EQ(CMyUtils::getFileSize(dir.File("missing")), 0);

  // Copies the first 4 of 10 bytes to a new file and leaves the source as it was. Asking for 11
  // bytes is an error rather than a shorter copy.
  EXPECT_TRUE(CMyUtils::cutFile(dir.File("f"), dir.File("head"), 4));
  EXPECT_EQ(ReadWholeFile(dir.File("head")), "0123");
  EXPECT_FALSE(CMyUtils::cutFile(dir.File("f"), dir.File("long"), 11));
  EXPECT_FALSE(CMyUtils::cutFile(dir.File("missing"), dir.File("x"), 1));
  EXPECT_FALSE(CMyUtils::cutFile(dir.File("f"), dir.File("nofolder/x"), 1));

  EXPECT_TRUE(CMyUtils::renameFile(dir.File("head"), dir.File("moved")));
  EXPECT_FALSE(Exists(dir.File("head")));
  EXPECT_FALSE(CMyUtils::renameFile(dir.File("head"), dir.File("moved2")));
  EXPECT_TRUE(CMyUtils::removeFile(dir.File("moved")));
  EXPECT_FALSE(CMyUtils::removeFile(dir.File("moved")));
}

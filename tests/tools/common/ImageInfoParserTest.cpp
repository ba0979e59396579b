/*
 * Checks ImageInfoParser, which holds an XML document with the root ImageInfo and reads or updates
 * image orientation, slice order and manufacturer in it. Tests put a small file into a temporary
 * folder, open it and compare the getters, or update a document, write it and inspect the result
 * through a second parser and as plain text. A file that cannot be used gives an empty document,
 * whose getters return defaults and which can still be updated and written.
 */
#include "ImageInfoParser.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// The body goes in unescaped, so callers pass finished XML.
std::string InfoFile(const std::string& body)
{
  return std::string(kDeclaration) + "\n<ImageInfo>" + body + "</ImageInfo>\n";
}

// The manufacturer contains &, < and >, which have to be escaped on writing and restored on
// reading. The file starts with the three-byte UTF-8 mark, so the declaration is looked for from
// byte 3.
TEST(ImageInfoParserTest, WrittenFileReadsBackTheSameValues)
{
  TempDir dir;
  const std::string path = dir.File("raw.info");
  const float orientation[6] = {1.0f, 0.0f, 0.0f, 0.0f, 0.8f, -0.6f};
  {
    ImageInfoParser info(nullptr);
    info.UpdateImageOrientation(orientation);
    info.UpdateSliceOrder(-1);
    info.UpdateManufacturer("Scanner & Co <R&D>");
    ASSERT_TRUE(info.WriteToFile(path.c_str()));
  }
  const std::string bytes = ReadWholeFile(path);
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(bytes.substr(3, std::string(kDeclaration).size()), kDeclaration);
  EXPECT_NE(bytes.find("1.000000, 0.000000, 0.000000, 0.000000, 0.800000, -0.600000"), std::string::npos);

  ImageInfoParser info(path.c_str());
  float out[6] = {};
  ASSERT_TRUE(info.GetImageOrientation(out));
  for (int i = 0; i < 6; i++)
    EXPECT_FLOAT_EQ(out[i], orientation[i]) << i;
  EXPECT_EQ(info.GetSliceOrder(), -1);
  EXPECT_EQ(info.GetManufacturer(), "Scanner & Co <R&D>");
}

// The malformed and the foreign file both carry a slice order of -1. Getting the default 1 shows
// that nothing of them is kept, neither the part before the break nor elements under another root.
// The failure is silent, and a failed GetImageOrientation leaves its output at 7.
TEST(ImageInfoParserTest, MissingMalformedOrForeignFileGivesAnEmptyDocument)
{
  TempDir dir;
  const std::string malformed = dir.File("bad.info"), foreign = dir.File("other.info");
  ASSERT_TRUE(WriteWholeFile(malformed, "<ImageInfo><SliceOrder>-1</Slice"));
  ASSERT_TRUE(WriteWholeFile(foreign, "<Other><SliceOrder>-1</SliceOrder></Other>"));
  for (const std::string& path : {dir.File("missing.info"), malformed, foreign})
  {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ImageInfoParser info;
    EXPECT_FALSE(info.Open(path.c_str())) << path;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    float out[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_FALSE(info.GetImageOrientation(out));
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(info.GetSliceOrder(), 1);
    EXPECT_EQ(info.GetManufacturer(), "");
  }
}

// The second case splits into 1, an empty piece, 0, 2, 0, 1, 0, 9, 9. Without the empty piece the
// first six are 1, 0, 2, 0, 1, 0, so the third number is 2. With only five numbers the call fails
// and stores nothing, which the marker 7 shows.
TEST(ImageInfoParserTest, OrientationNeedsSixCommaSeparatedNumbers)
{
  TempDir dir;
  const std::string path = dir.File("o.info");
  struct
  {
    const char* text;
    bool ok;
    float third;
  } cases[] = {
      {"1,0,0.5,0,1,0", true, 0.5f},
      {" 1 ,, 0 , 2 ,0,1,0,9,9 ", true, 2.0f}, // empty pieces dropped, extra ones ignored
      {"1,0,x,0,1,0", true, 0.0f},             // no number reads 0
      {"1,0,0,0,1", false, 0.0f},
      {"", false, 0.0f},
  };
  for (const auto& c : cases)
  {
    ASSERT_TRUE(
        WriteWholeFile(path, InfoFile(std::string("<ImageOrientation>") + c.text + "</ImageOrientation>")));
    ImageInfoParser info(path.c_str());
    float out[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(info.GetImageOrientation(out), c.ok) << c.text;
    EXPECT_EQ(out[2], c.ok ? c.third : 7.0f) << c.text;
  }
}

// Only the sign counts: -5 gives -1, while 0 and text without a number give 1. The attribute is
// used when the element has no text, so value -1 beside the text 2 still gives 1. A missing
// element also gives 1.
TEST(ImageInfoParserTest, SliceOrderSignComesFromTheTextOrElseTheValueAttribute)
{
  TempDir dir;
  const std::string path = dir.File("s.info");
  struct
  {
    const char* body;
    int order;
  } cases[] = {
      {"<SliceOrder>-1</SliceOrder>", -1}, {"<SliceOrder>-5</SliceOrder>", -1},
      {"<SliceOrder>1</SliceOrder>", 1},   {"<SliceOrder>0</SliceOrder>", 1},
      {"<SliceOrder value=\"-1\"/>", -1},  {"<SliceOrder value=\"-1\">2</SliceOrder>", 1},
      {"<SliceOrder>abc</SliceOrder>", 1}, {"<Manufacturer>X</Manufacturer>", 1},
  };
  for (const auto& c : cases)
  {
    ASSERT_TRUE(WriteWholeFile(path, InfoFile(c.body)));
    // The constructor reads the file, so each case needs a new parser after the file is rewritten.
    ImageInfoParser info(path.c_str());
    EXPECT_EQ(info.GetSliceOrder(), c.order) << c.body;
  }
}

// The update sets the element's text and leaves its attributes and its neighbours alone, so the
// old value -1 is still in the file although the slice order now reads 1.
TEST(ImageInfoParserTest, UpdatesChangeOnlyTheirElementAndKeepEverythingElse)
{
  TempDir dir;
  const std::string path = dir.File("u.info");
  ASSERT_TRUE(WriteWholeFile(path, InfoFile("<SliceOrder value=\"-1\"/><Extra a=\"1\">keep</Extra>"
                                            "<Manufacturer>Old</Manufacturer>")));
  ImageInfoParser info(path.c_str());
  info.UpdateSliceOrder(1);
  info.UpdateManufacturer("New");
  const std::string out = dir.File("out.info");
  ASSERT_TRUE(info.WriteToFile(out.c_str()));

  ImageInfoParser back(out.c_str());
  EXPECT_EQ(back.GetSliceOrder(), 1); // the new text wins over the kept attribute
  EXPECT_EQ(back.GetManufacturer(), "New");
  const std::string text = ReadWholeFile(out);
  EXPECT_NE(text.find("value=\"-1\""), std::string::npos);
  EXPECT_NE(text.find("keep"), std::string::npos);
  EXPECT_EQ(text.find("Old"), std::string::npos);
}

// A failed open still leaves a root to add to. Elements never updated are not written with default
// values.
TEST(ImageInfoParserTest, UpdatingADocumentFromAMissingFileHoldsOnlyTheUpdatedElements)
{
  TempDir dir;
  ImageInfoParser info(dir.File("missing.info").c_str());
  info.UpdateSliceOrder(-1);
  const std::string out = dir.File("out.info");
  ASSERT_TRUE(info.WriteToFile(out.c_str()));
  const std::string text = ReadWholeFile(out);
  EXPECT_NE(text.find("<ImageInfo>"), std::string::npos);
  EXPECT_NE(text.find("<SliceOrder>-1</SliceOrder>"), std::string::npos);
  EXPECT_EQ(text.find("ImageOrientation"), std::string::npos);
  EXPECT_EQ(text.find("Manufacturer"), std::string::npos);
}

TEST(ImageInfoParserTest, WriteToAnUnwritablePathFails)
{
  TempDir dir;
  ImageInfoParser info;
  info.UpdateSliceOrder(1);
  // The parent folders do not exist, so the file cannot be created and the result has to say so.
  EXPECT_FALSE(info.WriteToFile(dir.File("no/such/folder/x.info").c_str()));
}
} // namespace

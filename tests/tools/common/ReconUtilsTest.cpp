/*
 * Checks helpers for image files: finding one by name or prefix, cutting a name down to its
 * prefix, printing progress, classifying the dimensions in a NIfTI header, and choosing output
 * names and types. The tests run tables of inputs against expected results and mostly label a
 * failure with its input, so a new rule is usually one more row. The file lookup works on files
 * made in a temporary folder, while the others need just strings, a stream or a header in memory.
 */
#include "ReconUtils.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

// One lookup. When the argument is a prefix, number is padded with zeros to width digits: 7 at
// width 2 looks for run07, at width 3 for run007, and 1 at width 0 for plain s1.
struct ResolveCase
{
  const char* argument; // relative to the folder
  int number;
  int width;
  const char* expected; // relative to the folder; "" for none
};

TEST(ReconUtilsTest, ValidNiftiFilenameResolvesNamesAndPrefixes)
{
  TempDir dir;
  // The files hold a single character, so the lookup has to succeed on names alone, without a
  // readable image header.
  for (const char* name :
       {"dsi001.nii", "dsi002.nii", "run07.nii.gz", "b.hdr", "b.nii.gz", "c.nii.gz", "s1.hdr", "x.gz"})
    ASSERT_TRUE(WriteWholeFile(dir.File(name), "x"));
  const ResolveCase cases[] = {
      {"dsi001.nii", 1, 3, "dsi001.nii"},
      {"dsi009.nii", 1, 3, ""},
      {"dsi", 1, 3, "dsi001.nii"},
      {"dsi", 2, 3, "dsi002.nii"},
      {"dsi", 3, 3, ""},
      {"run", 7, 2, "run07.nii.gz"},
      {"run", 7, 3, ""},
      {"b", 1, 3, "b.nii.gz"}, // un-numbered names: .nii, then .nii.gz, then .hdr
      {"b.hdr", 1, 3, "b.hdr"},
      {"b.img", 1, 3, ""},
      {"c.nii.gz", 1, 3, "c.nii.gz"},
      {"s", 1, 0, "s1.hdr"},
      {"x.gz", 1, 3, ""}, // not a NIfTI name, so a prefix of x.gz001.nii ...
  };
  for (const ResolveCase& c : cases)
  {
    SCOPED_TRACE(c.argument);
    // A failed lookup is expected to return an empty string, so the folder is joined only to real
    // names.
    const std::string expected = *c.expected ? dir.File(c.expected) : std::string();
    EXPECT_EQ(get_valid_nifti_filename(dir.File(c.argument), c.number, c.width), expected);
  }
}

TEST(ReconUtilsTest, NiftiPrefixStripsExtensionAndNumber)
{
  // A width of 5 is longer than the name "ab" and leaves an empty prefix, while a width of zero or
  // less strips no digits.
  struct
  {
    const char* name;
    bool strip;
    int width;
    const char* expected;
  } cases[] = {
      {"raw/dsi001.nii", true, 3, "raw/dsi"}, {"raw/dsi001.nii", false, 3, "raw/dsi001"},
      {"a/b0001.hdr", true, 4, "a/b"},        {"a/b.img", false, 3, "a/b"},
      {"dwi0001.nii.gz", true, 4, "dwi"},     {"dwi.nii.gz", false, 3, "dwi"},
      {"prefix", false, 3, "prefix"},         {"ab.nii", true, 5, ""},
      {"dsi001.nii", true, 0, "dsi001"},      {"dsi001.nii", true, -2, "dsi001"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(get_nifti_prefix(c.name, c.strip, c.width), c.expected) << c.name;
}

TEST(ReconUtilsTest, ProgressPrintsPercentAfterBackspaces)
{
  // The five backspaces move back over the previous five-character field, so the text must stay
  // five wide. 1999 of 2000 is 99.95, which would round to the six characters of 100.0%, hence "
  // 100%". A total of 0 counts as complete.
  struct
  {
    long long done, total;
    const char* expected;
  } cases[] = {
      {1, 3, "\b\b\b\b\b33.3%"},       {0, 10, "\b\b\b\b\b 0.0%"}, {998, 1000, "\b\b\b\b\b99.8%"},
      {1999, 2000, "\b\b\b\b\b 100%"}, {5, 5, "\b\b\b\b\b 100%"},  {0, 0, "\b\b\b\b\b 100%"},
  };
  for (const auto& c : cases)
  {
    std::ostringstream out;
    progress(c.done, c.total, out);
    EXPECT_EQ(out.str(), c.expected) << c.done << "/" << c.total;
  }
}

TEST(ReconUtilsTest, RawLayoutFollowsTheVolumeDimension)
{
  const struct
  {
    std::vector<short> dim; // dim[0] and then dim[1..]
    RawLayout expected;
  } cases[] = {
      {{3, 4, 4, 2}, RawSeries},
      {{4, 4, 4, 2, 1}, RawSeries}, // one volume along dimension 4
      {{4, 4, 4, 2, 7}, RawMultiVolume4},
      {{5, 4, 4, 2, 1, 7}, RawMultiVolume5},
      {{5, 4, 4, 2, 3, 7}, RawMultiVolume4}, // dimension 4 first
      {{4, 4, 4, 2, 1, 7}, RawSeries},       // a fifth extent beyond dim[0] does not count
  };
  for (const auto& c : cases)
  {
    // Zeroed first, so extents a row leaves out are 0 and not leftovers.
    nifti_1_header header{};
    for (size_t i = 0; i < c.dim.size(); ++i)
      header.dim[i] = c.dim[i];
    EXPECT_EQ(GetRawLayout(header), c.expected) << testing::PrintToString(c.dim);
  }
}

TEST(ReconUtilsTest, OutputPrefixAndOutputTypesFollowTheToolConventions)
{
  // An underscore is added unless the name already ends in a separator, which may be "_" or "-".
  EXPECT_EQ(OutputPrefix("out"), "out_");
  EXPECT_EQ(OutputPrefix("out_"), "out_");
  EXPECT_EQ(OutputPrefix("dir/out-"), "dir/out-");
  EXPECT_EQ(OutputPrefix(""), "_");
  // Type names match by exact case: "nii" is found and "NII" is not.
  const struct
  {
    const char* name;
    const char* extension; // null: not a type
    const char* magic;
  } cases[] = {{"analyze", ".hdr", nullptr}, {"ni1", ".hdr", "ni1"},    {"nii", ".nii", "n+1"},
               {"nii.gz", ".nii.gz", "n+1"}, {"NII", nullptr, nullptr}, {"nifti", nullptr, nullptr}};
  for (const auto& c : cases)
  {
    const ReconOutputType* type = FindOutputType(c.name);
    // Either both are null or neither is, so past the continue below both extensions can be
    // compared as strings.
    ASSERT_EQ(type != nullptr, c.extension != nullptr) << c.name;
    if (!type)
      continue;
    EXPECT_STREQ(type->extension, c.extension) << c.name;
    EXPECT_EQ(type->magic ? std::string(type->magic) : "", c.magic ? std::string(c.magic) : "") << c.name;
  }
}

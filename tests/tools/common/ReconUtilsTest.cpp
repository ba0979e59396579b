#include "ReconUtils.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>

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
    const std::string expected = *c.expected ? dir.File(c.expected) : std::string();
    EXPECT_EQ(get_valid_nifti_filename(dir.File(c.argument), c.number, c.width), expected);
  }
}

TEST(ReconUtilsTest, NiftiPrefixStripsExtensionAndNumber)
{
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
    testing::internal::CaptureStdout();
    progress(c.done, c.total);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << c.done << "/" << c.total;
  }
}

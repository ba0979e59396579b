/*
 * Checks CAnalyzeVolume by writing small Analyze pairs, a .hdr and a .img under one title, into a
 * temporary folder and reading them back raw, converted, as a mask and as a histogram.
 * WriteFixture builds 4 x 3 x 2 pairs in either byte order, and two Expect templates repeat one
 * check per voxel type. Written volumes are also read through NiftiIO, so both readers have to
 * agree. Failure tests look at the return value, at the captured text and at buffers or files that
 * have to stay as they were.
 */
#include "AnalyzeVolume.h"

#include "AnalyzeFixtures.h"
#include "MyMath.h"
#include "NiftiIO.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Standard output printed while f runs; results are checked after the capture ends so that a
// failure message is not swallowed.
template <typename F> std::string Printed(F&& f)
{
  // gtest allows one capture of standard output at a time, so f must not start its own.
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// Copies with memcpy because a header field may lie at an address not aligned for T. The bytes are
// taken in the host's order, so this fits natively written files, and offset + sizeof(T) must stay
// within the string.
template <typename T> T At(const std::string& bytes, size_t offset)
{
  T value;
  memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// A 4 x 3 x 2 volume of values stored as T; native or other byte order.
template <typename T> std::vector<T> Ramp(T scale)
{
  // Signed types start below zero: an int16_t at scale 1000 runs from -3 to 22997. For unsigned
  // char the cast wraps, so scale 10 begins 253, 7, 17.
  std::vector<T> v(24);
  for (size_t i = 0; i < v.size(); i++)
    v[i] = T(T(i) * scale - T(3));
  return v;
}

// Returns the title without an extension. Bitpix comes from sizeof(T), so datatype has to name the
// same type as T. A failed write is an EXPECT because ASSERT cannot be used in a function that
// returns a value.
template <typename T>
std::string WriteFixture(const TempDir& dir, const std::vector<T>& values, int datatype, bool otherByteOrder,
                         const char* name = "vol")
{
  AnalyzeFixtureHeader h;
  h.dims[0] = 4;
  h.dims[1] = 3;
  h.dims[2] = 2;
  h.voxelSizes[0] = 1.5f;
  h.voxelSizes[1] = 2.0f;
  h.voxelSizes[2] = 2.5f;
  h.datatype = datatype;
  h.bitpix = int(sizeof(T) * 8);
  h.otherByteOrder = otherByteOrder;
  const std::string title = dir.File(name);
  EXPECT_TRUE(WriteAnalyzePair(title, MakeAnalyzeHeader(h), MakeAnalyzeImage(values, otherByteOrder)));
  return title;
}

// A failed ASSERT leaves only this function, so a type that cannot be read does not stop the calls
// for the other types.
template <typename T> void ExpectReadsInBothByteOrders(int datatype, T scale)
{
  const std::vector<T> values = Ramp<T>(scale);
  for (bool other : {false, true})
  {
    SCOPED_TRACE(::testing::Message() << "datatype " << datatype << (other ? " swapped" : " native"));
    TempDir dir;
    const std::string title = WriteFixture(dir, values, datatype, other);

    int dims[3] = {};
    double sizes[3] = {};
    int type = 0, bitpix = 0;
    ASSERT_TRUE(CAnalyzeVolume::ReadHeader(title.c_str(), dims, sizes, type, bitpix));
    EXPECT_EQ(dims[0], 4);
    EXPECT_EQ(dims[1], 3);
    EXPECT_EQ(dims[2], 2);
    EXPECT_DOUBLE_EQ(sizes[2], 2.5);
    EXPECT_EQ(type, datatype);
    EXPECT_EQ(bitpix, int(sizeof(T) * 8));

    std::vector<T> stored(values.size());
    ASSERT_TRUE(CAnalyzeVolume::ReadVolume(title.c_str(), stored.data()));
    EXPECT_EQ(stored, values);

    // First voxel 0 with count 0 asks for the whole volume. The marker -99 occurs in none of the
    // ramps used, so a voxel left unwritten shows up.
    std::vector<float> floats(values.size(), -99.0f);
    ASSERT_TRUE(CAnalyzeVolume::ReadAsFloat(title.c_str(), floats.data(), 0, 0));
    for (size_t i = 0; i < values.size(); i++)
      EXPECT_FLOAT_EQ(floats[i], float(values[i])) << i;

    // Reads voxels 10 to 14 into five elements: the first voxel offsets the file, not the
    // destination. For double at scale 0.125, voxel 10 is -1.75 and both sides cut it to -1.
    std::vector<short> shorts(5, -99);
    ASSERT_TRUE(CAnalyzeVolume::ReadAsShort(title.c_str(), shorts.data(), 10, 5));
    for (size_t i = 0; i < 5; i++)
      EXPECT_EQ(shorts[i], short(values[10 + i])) << i;
  }
}

// The scales have to keep voxels 10 to 14 inside int16, because the helper compares with a plain
// cast to short; at 1000 they are 9997 to 13997.
TEST(AnalyzeVolumeTest, ReadsEveryConvertibleTypeInBothByteOrders)
{
  ExpectReadsInBothByteOrders<unsigned char>(DT_UNSIGNED_CHAR, 10);
  ExpectReadsInBothByteOrders<int16_t>(DT_SIGNED_SHORT, 1000);
  ExpectReadsInBothByteOrders<int32_t>(DT_SIGNED_INT, 1000);
  ExpectReadsInBothByteOrders<float>(DT_FLOAT, 0.25f);
  ExpectReadsInBothByteOrders<double>(DT_DOUBLE, 0.125);
}

// What this class writes, and a file of the other byte order, must read the same through the
// common NIfTI/Analyze gateway.
template <typename T> void ExpectNiftiReadsTheSameVolume(int datatype, T scale)
{
  const std::vector<T> values = Ramp<T>(scale);
  const int dims[3] = {4, 3, 2};
  const float sizes[3] = {1.5f, 2.0f, 2.5f};
  TempDir dir;
  const std::string written = dir.File("written");
  ASSERT_TRUE(CAnalyzeVolume::WriteVolume(written.c_str(), dims, sizes, values.data(), datatype));
  // Here both the header fields and the voxels need swapping before the two readers can agree.
  const std::string swapped = WriteFixture(dir, values, datatype, true, "swapped");

  for (const std::string& title : {written, swapped})
  {
    SCOPED_TRACE(title);
    const std::string header = title + ".hdr";
    EXPECT_TRUE(NiftiIO::IsAnalyze(header.c_str()));
    nifti_1_header h;
    int niftiDims[3] = {};
    float niftiSizes[3] = {};
    ASSERT_TRUE(NiftiIO::ReadHeader(header.c_str(), &h, niftiDims, niftiSizes));
    EXPECT_EQ(h.datatype, datatype);
    for (int i = 0; i < 3; i++)
    {
      EXPECT_EQ(niftiDims[i], dims[i]);
      EXPECT_EQ(niftiSizes[i], sizes[i]);
    }
    // Comparing the two readers alone would pass if both made the same mistake, so the loop below
    // also compares with the source values.
    std::vector<float> theirs(values.size()), ours(values.size());
    ASSERT_TRUE(NiftiIO::ReadAsFloat(header.c_str(), theirs.data(), 0, 0));
    ASSERT_TRUE(CAnalyzeVolume::ReadAsFloat(title.c_str(), ours.data(), 0, 0));
    EXPECT_EQ(theirs, ours);
    for (size_t i = 0; i < values.size(); i++)
      EXPECT_EQ(ours[i], float(values[i])) << i;
  }
}

// Exact float comparison works because these values all have an exact float form: int32_t at scale
// 100000 ends at 2299997, below 2^24, up to which float holds every integer.
TEST(AnalyzeVolumeTest, WrittenAndSwappedVolumesReadTheSameThroughNiftiIO)
{
  ExpectNiftiReadsTheSameVolume<unsigned char>(DT_UNSIGNED_CHAR, 10);
  ExpectNiftiReadsTheSameVolume<int16_t>(DT_SIGNED_SHORT, -1000);
  ExpectNiftiReadsTheSameVolume<int32_t>(DT_SIGNED_INT, 100000);
  ExpectNiftiReadsTheSameVolume<float>(DT_FLOAT, 0.25f);
  ExpectNiftiReadsTheSameVolume<double>(DT_DOUBLE, -0.125);
}

// All three spellings must lead to the same brain.hdr and brain.img.
TEST(AnalyzeVolumeTest, TitleHeaderAndImageNamesReadTheSamePair)
{
  TempDir dir;
  const std::vector<int16_t> values = Ramp<int16_t>(7);
  const std::string title = WriteFixture(dir, values, 4, false, "brain");
  for (const std::string& path : {title, title + ".img", title + ".hdr"})
  {
    std::vector<int16_t> read(values.size());
    EXPECT_TRUE(CAnalyzeVolume::ReadVolume(path.c_str(), read.data())) << path;
    EXPECT_EQ(read, values) << path;
  }
}

// Looks at the header by byte offset instead of through ReadHeader, so a mistake shared by writer
// and reader cannot hide.
TEST(AnalyzeVolumeTest, WrittenHeaderHasThePublishedFields)
{
  TempDir dir;
  const std::string title = dir.File("rgb");
  const int dims[3] = {2, 3, 1};
  const double sizes[3] = {0.5, 0.75, 3.0};
  // 2 x 3 x 1 voxels of three bytes make 18; i * 11 ends at 187, so no value wraps or repeats.
  std::vector<unsigned char> rgb(18);
  for (size_t i = 0; i < rgb.size(); i++)
    rgb[i] = (unsigned char)(i * 11);
  ASSERT_TRUE(CAnalyzeVolume::WriteVolume((title + ".img").c_str(), dims, sizes, rgb.data(), DT_RGB));
  const std::string h = ReadWholeFile(title + ".hdr");
  ASSERT_EQ(h.size(), 348u);
  EXPECT_EQ(At<int32_t>(h, 0), 348);
  EXPECT_EQ(At<int32_t>(h, 32), 16384);
  EXPECT_EQ(h[38], 'r');
  // dim[0] counts the axes and dim[1] to dim[3] are the extents. The fields are 16 bits wide,
  // hence the step of 2 from offset 40.
  const int16_t dim[8] = {3, 2, 3, 1, 1, 0, 0, 0};
  for (int i = 0; i < 8; i++)
    EXPECT_EQ(At<int16_t>(h, 40 + 2 * i), dim[i]) << "dim " << i;
  EXPECT_EQ(At<int16_t>(h, 70), 128);
  EXPECT_EQ(At<int16_t>(h, 72), 24);
  // pixdim starts at offset 76 in 4-byte floats, which puts axis 1 at 80 and axis 3 at 88.
  EXPECT_EQ(At<float>(h, 80), 0.5f);
  EXPECT_EQ(At<float>(h, 88), 3.0f);
  EXPECT_EQ(At<float>(h, 76), 0.0f);  // pixdim[0]
  EXPECT_EQ(At<float>(h, 108), 0.0f); // vox_offset
  EXPECT_EQ(ReadWholeFile(title + ".img"), std::string(rgb.begin(), rgb.end()));

  std::vector<unsigned char> back(18);
  ASSERT_TRUE(CAnalyzeVolume::ReadVolume(title.c_str(), back.data()));
  EXPECT_EQ(back, rgb);
  // RGB has no conversion.
  float f[6];
  // Starts true so that the false expected below has to come from the call.
  bool ok = true;
  EXPECT_EQ(Printed([&] { ok = CAnalyzeVolume::ReadAsFloat(title.c_str(), f, 0, 0); }),
            "Unsupported data type: " + title + ".img\n");
  EXPECT_FALSE(ok);
}

// A refused write must not leave a file behind, so the tests look for the files as well as at the
// result.
TEST(AnalyzeVolumeTest, WritersRefuseUnknownDatatypesAndExtentsThatDoNotFitTheHeader)
{
  TempDir dir;
  const float sizes[3] = {1, 1, 1};
  const int dims[3] = {2, 2, 2};
  const std::string header = dir.File("h.hdr");
  EXPECT_FALSE(CAnalyzeVolume::WriteHeader(header.c_str(), dims, sizes, 32));
  EXPECT_FALSE(FileExists(header));
  // Eight doubles are 64 bytes, while the 40000 x 1 x 1 volume below would take 40000 bytes of
  // type 2. That call therefore has to be refused before it reads voxels from here.
  const std::vector<double> data(8);
  EXPECT_FALSE(CAnalyzeVolume::WriteVolume(dir.File("v").c_str(), dims, sizes, data.data(), 32));
  EXPECT_FALSE(FileExists(dir.File("v.hdr")));
  EXPECT_FALSE(FileExists(dir.File("v.img")));

  // dim is 16 bits: 40000 would be stored as another extent than the image holds.
  const int wide[3] = {40000, 1, 1};
  EXPECT_FALSE(CAnalyzeVolume::WriteHeader(header.c_str(), wide, sizes, 2));
  EXPECT_FALSE(CAnalyzeVolume::WriteVolume(dir.File("w").c_str(), wide, sizes, data.data(), 2));
  EXPECT_FALSE(FileExists(dir.File("w.hdr")));
  // One negative extent makes the voxel count 2 * -2 * 2 = -8, which cannot size an image.
  const int negative[3] = {2, -2, 2};
  EXPECT_FALSE(CAnalyzeVolume::WriteVolume(dir.File("n").c_str(), negative, sizes, data.data(), 64));

  // The explicit-bitpix form writes what it is given.
  EXPECT_TRUE(CAnalyzeVolume::WriteHeader(header.c_str(), dims, sizes, 12, 4));
  // Bitpix comes before datatype in the call above. Type 4 normally has 16 bits, so a 12 at offset
  // 72 can only be the argument.
  EXPECT_EQ(At<int16_t>(ReadWholeFile(header), 72), 12);
}

// 347 bytes is one short of a full header. The size message comes first, and a converting read
// then adds a line with the .hdr name.
TEST(AnalyzeVolumeTest, ShortHeaderFileIsReportedByEveryRead)
{
  TempDir dir;
  const std::string title = dir.File("short");
  ASSERT_TRUE(WriteAnalyzePair(title, std::string(347, '\0'), std::string(100, '\0')));
  ANALYZE_HEADER h;
  bool ok = true;
  EXPECT_EQ(Printed([&] { ok = CAnalyzeVolume::ReadHeader(title.c_str(), h); }),
            "Wrong size of the analyze header file.\n");
  EXPECT_FALSE(ok);

  float f[4];
  ok = true;
  EXPECT_EQ(Printed([&] { ok = CAnalyzeVolume::ReadAsFloat(title.c_str(), f, 0, 4); }),
            "Wrong size of the analyze header file.\nCan not read file " + title + ".hdr\n");
  EXPECT_FALSE(ok);

  // A header that cannot be opened fails without the size message.
  int dims[3] = {7, 7, 7};
  float sizes[3];
  int type = 0;
  ok = true;
  EXPECT_EQ(Printed([&] { ok = CAnalyzeVolume::ReadHeader(dir.File("none").c_str(), dims, sizes, type); }),
            "");
  EXPECT_FALSE(ok);
  // A failed ReadHeader leaves the caller's extents alone.
  EXPECT_EQ(dims[0], 7);
}

TEST(AnalyzeVolumeTest, ConvertingReadsFollowTheTypeTable)
{
  TempDir dir;
  {
    // 200 has its top bit set and would be -56 as a signed byte. First voxel 3 with count 1 stores
    // a single value, so one variable is buffer enough.
    const std::string t = WriteFixture(dir, std::vector<unsigned char>(24, 200), 2, false, "u8");
    float f = 0;
    short s = 0;
    ASSERT_TRUE(CAnalyzeVolume::ReadAsFloat(t.c_str(), &f, 3, 1));
    ASSERT_TRUE(CAnalyzeVolume::ReadAsShort(t.c_str(), &s, 3, 1));
    EXPECT_EQ(f, 200.0f);
    EXPECT_EQ(s, 200);
  }
  {
    // Casting 1e6 or a NaN straight to short is undefined in C++, so the conversion has to test
    // the value before it casts.
    std::vector<float> v(24, 0.0f);
    v[0] = -2.7f;
    v[1] = 2.7f;
    v[2] = 1e6f;
    v[3] = -1e6f;
    v[4] = std::numeric_limits<float>::quiet_NaN();
    const std::string t = WriteFixture(dir, v, 16, false, "f32");
    short s[5];
    ASSERT_TRUE(CAnalyzeVolume::ReadAsShort(t.c_str(), s, 0, 5));
    // Truncated toward zero; outside int16 saturated; not-a-number 0.
    EXPECT_EQ(s[0], -2);
    EXPECT_EQ(s[1], 2);
    EXPECT_EQ(s[2], SHRT_MAX);
    EXPECT_EQ(s[3], SHRT_MIN);
    EXPECT_EQ(s[4], 0);
  }
  {
    // 1e300 is beyond float and becomes infinity, 0.1 goes to the nearest float, and -70000.5 lies
    // below -32768 and stops there as short.
    std::vector<double> v(24, 0.0);
    v[0] = 1e300;
    v[1] = 0.1;
    v[2] = -70000.5;
    const std::string t = WriteFixture(dir, v, 64, false, "f64");
    float f[3];
    short s[3];
    ASSERT_TRUE(CAnalyzeVolume::ReadAsFloat(t.c_str(), f, 0, 3));
    ASSERT_TRUE(CAnalyzeVolume::ReadAsShort(t.c_str(), s, 0, 3));
    EXPECT_TRUE(std::isinf(f[0]) && f[0] > 0);
    EXPECT_EQ(f[1], 0.1f);
    EXPECT_EQ(s[2], SHRT_MIN);
  }
  {
    // Keeping just the low 16 bits of 70000 would give 4464; the read has to stop at 32767
    // instead.
    std::vector<int32_t> v(24, 0);
    v[0] = 70000;
    v[1] = 16777217; // nearest float is 16777216
    const std::string t = WriteFixture(dir, v, 8, false, "i32");
    float f[2];
    short s[1];
    ASSERT_TRUE(CAnalyzeVolume::ReadAsFloat(t.c_str(), f, 0, 2));
    ASSERT_TRUE(CAnalyzeVolume::ReadAsShort(t.c_str(), s, 0, 1));
    EXPECT_EQ(f[1], 16777216.0f);
    EXPECT_EQ(s[0], SHRT_MAX);
  }
}

// Both bounds are inside: with 100 to 200, the voxels 100, 150 and 200 give 1 while 99 and 201
// give 0. When the high bound is below the low one it is dropped, so 100 to 50 selects 201 and
// 30000 as well.
TEST(AnalyzeVolumeTest, MaskIsInclusiveAndAnInvertedRangeSelectsFromLowUpwards)
{
  TempDir dir;
  std::vector<int16_t> v(24, 0);
  v[0] = 100;
  v[1] = 200;
  v[2] = 150;
  v[3] = 99;
  v[4] = 201;
  v[5] = 30000;
  const std::string t = WriteFixture(dir, v, 4, true, "mask");
  // 7 is no mask value, so a 0 in the result was really written.
  std::vector<short> mask(24, 7);
  ASSERT_TRUE(CAnalyzeVolume::ReadAsShortMask(t.c_str(), mask.data(), 100, 200));
  EXPECT_EQ((std::vector<short>(mask.begin(), mask.begin() + 7)), (std::vector<short>{1, 1, 1, 0, 0, 0, 0}));
  ASSERT_TRUE(CAnalyzeVolume::ReadAsShortMask(t.c_str(), mask.data(), 100, 50));
  EXPECT_EQ((std::vector<short>(mask.begin(), mask.begin() + 7)), (std::vector<short>{1, 1, 1, 0, 1, 1, 0}));

  // The largest int32 plus one must not wrap around.
  std::vector<int32_t> big(24, 5);
  big[7] = INT_MAX;
  const std::string tb = WriteFixture(dir, big, 8, false, "big");
  ASSERT_TRUE(CAnalyzeVolume::ReadAsShortMask(tb.c_str(), mask.data(), 5, 0));
  EXPECT_EQ(mask, std::vector<short>(24, 1));

  // NaN fails every ordered comparison, so voxel 2 stays out although the range 0 to 2 takes in
  // the 1.0 voxels around it.
  std::vector<float> nan(24, 1.0f);
  nan[2] = std::numeric_limits<float>::quiet_NaN();
  const std::string tn = WriteFixture(dir, nan, 16, false, "nan");
  ASSERT_TRUE(CAnalyzeVolume::ReadAsShortMask(tn.c_str(), mask.data(), 0, 2));
  EXPECT_EQ(mask[1], 1);
  EXPECT_EQ(mask[2], 0);
}

// The 24 voxels hold 0, 10 and so on up to 70, three of each, and eight bins of width 8.75 get
// three apiece. The maximum is the edge case: 70 / 8.75 is 8, one past the last index, yet it has
// to be counted in bin 7.
TEST(AnalyzeVolumeTest, HistogramAndThresholdCoverAllVoxels)
{
  TempDir dir;
  std::vector<unsigned char> v(24);
  for (size_t i = 0; i < v.size(); i++)
    v[i] = (unsigned char)(i % 8 * 10);
  const std::string t = WriteFixture(dir, v, 2, true, "h");
  long counts[8] = {};
  double range[2] = {};
  const double width = CAnalyzeVolume::Histogram(t.c_str(), counts, 8, range);
  EXPECT_DOUBLE_EQ(width, 70.0 / 8);
  EXPECT_EQ(range[0], 0.0);
  EXPECT_EQ(range[1], 70.0);
  for (long c : counts)
    EXPECT_EQ(c, 3);

  // The threshold taken from the file must equal the one CMyMath finds for the same voxels held in
  // memory as floats.
  std::vector<float> floats(v.begin(), v.end());
  double expectedRange[2], gotRange[2];
  const double expected =
      CMyMath::GetAutoThreshold(floats.data(), long(floats.size()), 100, expectedRange, nullptr);
  EXPECT_DOUBLE_EQ(CAnalyzeVolume::GetAutoThreshold(t.c_str(), 100, gotRange), expected);
  EXPECT_EQ(gotRange[1], 70.0);

  // Starts at -1 so that a returned 0 can be told from a value never assigned. The two calls
  // together print the message once.
  double missing[2] = {-1, -1};
  EXPECT_EQ(Printed(
                [&]
                {
                  missing[0] = CAnalyzeVolume::Histogram(dir.File("none").c_str(), counts, 8, range);
                  missing[1] = CAnalyzeVolume::GetAutoThreshold(dir.File("none").c_str(), 100, range);
                }),
            "Can not read file " + dir.File("none.hdr") + "\n");
  EXPECT_EQ(missing[0], 0.0);
  EXPECT_EQ(missing[1], 0.0);
}

// Headers a damaged or hostile file may carry: no read may succeed or touch memory beyond the
// caller's buffer of the one voxel it was sized for.
TEST(AnalyzeVolumeTest, HostileHeadersFailEveryRead)
{
  // In the table, 32767 cubed is about 3.5e13, far above INT_MAX, and 64 * 4 - 1 lacks one byte of
  // the last float. With type 16 at 8 bits, 64 voxels fill exactly 64 raw bytes, so ReadVolume
  // succeeds, while the converting reads need 4 bytes per voxel and have to fail.
  struct Case
  {
    const char* name;
    int dims[3];
    int datatype, bitpix;
    size_t imageBytes;
    // Set where the file still holds voxel 0 whole, as 255 bytes do for a 256-byte volume.
    bool firstVoxelReadable;
    bool rawReadable; // ReadVolume takes any datatype as bitpix-sized raw bytes
  } cases[] = {
      {"NegativeDimension", {-4, 1, 1}, 4, 16, 64, false, false},
      {"ZeroDimension", {0, 5, 5}, 4, 16, 64, false, false},
      {"VoxelCountAboveInt", {32767, 32767, 32767}, 2, 8, 64, false, false},
      {"ZeroBitpix", {2, 2, 2}, 4, 0, 64, false, false},
      {"NegativeBitpix", {2, 2, 2}, 4, -16, 64, false, false},
      {"BitpixBelowTheType", {4, 4, 4}, 16, 8, 64, false, true},
      {"ImageShorterThanTheVolume", {4, 4, 4}, 16, 32, 64 * 4 - 1, true, false},
      {"EmptyImage", {1, 1, 1}, 16, 32, 0, false, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    for (bool other : {false, true})
    {
      TempDir dir;
      AnalyzeFixtureHeader h;
      for (int i = 0; i < 3; i++)
        h.dims[i] = c.dims[i];
      h.datatype = c.datatype;
      h.bitpix = c.bitpix;
      h.otherByteOrder = other;
      const std::string title = dir.File("x");
      ASSERT_TRUE(WriteAnalyzePair(title, MakeAnalyzeHeader(h), std::string(c.imageBytes, '\x01')));

      // The extra byte gives raw an element even when the image is empty.
      std::vector<unsigned char> raw(c.imageBytes + 1);
      float f[1];
      short s[1];
      long counts[4];
      double range[2];
      // Buffers sized as a caller would from the header, where it names a small volume.
      const bool small = c.dims[0] > 0 && c.dims[1] > 0 && c.dims[2] > 0 && c.bitpix > 0 &&
                         int64_t(c.dims[0]) * c.dims[1] * c.dims[2] <= 64;
      // Eight bytes per voxel exceed the widest bitpix in the table, 32. The int64_t product above
      // keeps 32767 cubed from overflowing before it is compared with 64.
      std::vector<unsigned char> whole(small ? size_t(c.dims[0] * c.dims[1] * c.dims[2] * 8) : 0);
      std::vector<short> mask(small ? size_t(c.dims[0] * c.dims[1] * c.dims[2]) : 0);

      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      const bool volume = CAnalyzeVolume::ReadVolume(title.c_str(), small ? whole.data() : raw.data());
      const bool masked = CAnalyzeVolume::ReadAsShortMask(title.c_str(), small ? mask.data() : s, 0, 1);
      const bool first = CAnalyzeVolume::ReadAsFloat(title.c_str(), f, 0, 1);
      // Count 0 asks for the whole volume while s has room for one value, so the failure has to
      // come before a second value is stored.
      const bool all = CAnalyzeVolume::ReadAsShort(title.c_str(), s, 0, 0);
      const double width = CAnalyzeVolume::Histogram(title.c_str(), counts, 4, range);
      const double threshold = CAnalyzeVolume::GetAutoThreshold(title.c_str(), 100, range);
      const std::string out = testing::internal::GetCapturedStdout();
      testing::internal::GetCapturedStderr();

      EXPECT_EQ(volume, c.rawReadable);
      EXPECT_FALSE(masked);
      EXPECT_EQ(first, c.firstVoxelReadable);
      EXPECT_FALSE(all);
      EXPECT_EQ(width, 0.0);
      EXPECT_EQ(threshold, 0.0);
      EXPECT_FALSE(out.empty()) << "a failed read must say why";
    }
  }
}

TEST(AnalyzeVolumeTest, RunPastTheEndOfTheImageFails)
{
  TempDir dir;
  const std::vector<int16_t> values = Ramp<int16_t>(1);
  const std::string title = WriteFixture(dir, values, 4, false, "run");
  std::vector<float> f(24, -1.0f);
  // Voxels 20 to 23 are the last four, so this run ends exactly at the end of the image and still
  // succeeds.
  ASSERT_TRUE(CAnalyzeVolume::ReadAsFloat(title.c_str(), f.data(), 20, 4));
  EXPECT_EQ(f[3], float(values[23]));
  // From a first voxel above 0 a count below 1 still means n voxels: past the end.
  const int runs[][2] = {{20, 5}, {1, 0}, {-1, 2}, {24, 1}};
  bool any = false;
  const std::string out = Printed(
      [&]
      {
        // The call stands left of the || so that every run is tried, even after one has succeeded.
        for (const auto& r : runs)
          any = CAnalyzeVolume::ReadAsFloat(title.c_str(), f.data(), r[0], r[1]) || any;
      });
  EXPECT_FALSE(any);
  EXPECT_NE(out.find(" failed "), std::string::npos); // voxel 24 starts at the end
  EXPECT_NE(out.find(title + ".img"), std::string::npos);

  // A missing image file fails without a message.
  ASSERT_EQ(remove((title + ".img").c_str()), 0);
  bool ok = true;
  // The header is still in place, so the missing image alone makes this read fail.
  EXPECT_EQ(Printed([&] { ok = CAnalyzeVolume::ReadAsFloat(title.c_str(), f.data(), 0, 0); }), "");
  EXPECT_FALSE(ok);
}

// Compares bytes with memcmp because a swapped double can be any bit pattern, NaN included, and is
// no use as a number. A count of zero or below must change nothing.
TEST(AnalyzeVolumeTest, SwapDoubleTwiceRestoresTheValues)
{
  double values[3] = {1.0, -2.5e-300, 12345.678};
  const double original[3] = {values[0], values[1], values[2]};
  SWAP_DOUBLE(values, 3);
  EXPECT_NE(memcmp(values, original, sizeof(values)), 0);
  // A little-endian host keeps the 3F of 1.0 in the last byte; after the swap it comes first.
  unsigned char first[8];
  memcpy(first, &values[0], 8);
  EXPECT_EQ(first[0], 0x3F); // 1.0 is 3FF0000000000000
  SWAP_DOUBLE(values, 3);
  EXPECT_EQ(memcmp(values, original, sizeof(values)), 0);
  SWAP_DOUBLE(values, 0);
  SWAP_DOUBLE(values, -1);
  EXPECT_EQ(memcmp(values, original, sizeof(values)), 0);
}
} // namespace

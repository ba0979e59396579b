/*
 * Checks NiftiIO against volumes written to a temporary folder in up to five file forms, from
 * single .nii files to Analyze pairs. Expected voxels are computed from the values handed to the
 * fixture writer, while headers, sub-volumes and written files are compared with nifticlib's
 * results for the same data. Many tests run both ways into the reader: the static functions that
 * take a path, and the members that need a successful Open first. Output buffers are usually
 * pre-filled or one element too long, so that a failed read that writes, or a write past the end,
 * becomes visible. Later groups cover orientation, writing, the automatic threshold and static
 * reads of files that change between calls.
 */
#include "NiftiIO.h"

#include "ImageOrientation.h"
#include "MyMath.h"
#include "TempDir.h"
#include "VolumeFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Covers single file and header/image pair, each plain and compressed, plus Analyze. Tests that
// loop over this list take on any form added here.
const VolumeForm ALL_FORMS[] = {VolumeForm::Nii, VolumeForm::NiiGz, VolumeForm::HdrImg, VolumeForm::HdrImgGz,
                                VolumeForm::Analyze};

// ---- Expected conversions, computed from the stored value independently of the reader ----

// The value as stored in the file, for the integer types exactly.
struct Stored
{
  // Selects the member that holds the value: i when true, f when false. The unused one is 0.
  bool isInteger;
  long long i; // integer types (uint64 values used here fit)
  long double f;
};

// Repeats the narrowing that happens when the fixture is stored, so the expectation starts from
// what the file really holds. For DT_FLOAT32 the value -2.7 is first rounded to float; for
// integers every value used fits its type, so the cast is exact.
Stored StoredValue(int datatype, double v)
{
  switch (datatype)
  {
  case DT_UINT8:
    return {true, (long long)static_cast<uint8_t>(v), 0};
  case DT_INT8:
    return {true, (long long)static_cast<int8_t>(v), 0};
  case DT_INT16:
    return {true, (long long)static_cast<int16_t>(v), 0};
  case DT_UINT16:
    return {true, (long long)static_cast<uint16_t>(v), 0};
  case DT_INT32:
    return {true, (long long)static_cast<int32_t>(v), 0};
  case DT_UINT32:
    return {true, (long long)static_cast<uint32_t>(v), 0};
  case DT_INT64:
    return {true, (long long)static_cast<int64_t>(v), 0};
  case DT_UINT64:
    return {true, (long long)static_cast<uint64_t>(v), 0};
  case DT_FLOAT32:
    return {false, 0, static_cast<float>(v)};
  case DT_FLOAT64:
    return {false, 0, v};
  // Reached for DT_FLOAT128 among the types tested; long double keeps the double's value exactly.
  default:
    return {false, 0, static_cast<long double>(v)};
  }
}

// Converts in one step from the exact stored value, so rounding happens once. The uint32 value
// 4294967295, for example, becomes 4294967296 because float has only 24 significant bits.
float ExpectFloat(const Stored& s)
{
  return s.isInteger ? float(s.i) : float(s.f);
}

// Reals are cut towards zero first, -2.7 to -2 and 3.9 to 3. Integers too wide for int then wrap
// instead of saturating: 5000000000 - 4294967296 = 705032704. Reals beyond the int range follow
// another rule and are tested separately.
int ExpectInt(const Stored& s)
{
  long long v = s.isInteger ? s.i : (long long)std::trunc(s.f);
  return int32_t(uint32_t(uint64_t(v))); // low 32 bits
}

// Goes through the 32-bit result and keeps its low 16 bits: 70000 gives 70000 - 65536 = 4464, and
// 40000.5 gives 40000, which reads as -25536.
short ExpectShort(const Stored& s)
{
  return int16_t(uint16_t(uint32_t(ExpectInt(s))));
}

// Values per type: the extremes and the cases where int and short keep only the low bits, then distinct
// values so that a shifted range shows.
std::vector<double> ValuesFor(int datatype, size_t n)
{
  // The first four voxels take these special values. Position 1 matters to other tests, which look
  // for -1234 there when the type is DT_INT16.
  std::vector<double> special;
  bool isSigned = true, isReal = false;
  switch (datatype)
  {
  case DT_UINT8:
    special = {0, 200, 255, 1};
    isSigned = false;
    break;
  case DT_INT8:
    special = {-128, -5, 127, 0};
    break;
  case DT_INT16:
    special = {-32768, -1234, 32767, 0};
    break;
  case DT_UINT16:
    special = {0, 40000, 65535, 1};
    isSigned = false;
    break;
  case DT_INT32:
    special = {-2000000000, -70000, 70000, 123456};
    break;
  case DT_UINT32:
    special = {3000000000.0, 70000, 4294967295.0, 1};
    isSigned = false;
    break;
  case DT_INT64:
    special = {-5000000000.0, 70000, 6000000001.0, -3};
    break;
  case DT_UINT64:
    special = {5000000000.0, 70000, 1, 0};
    isSigned = false;
    break;
  // Shared by the three real types. The fractions show the cut towards zero, and the last two
  // values exceed the range of short.
  default:
    special = {-2.7, 3.9, 40000.5, -70000.25};
    isReal = true;
    break;
  }
  std::vector<double> v(n);
  // Voxels after the special ones follow a formula that fits even the 8-bit types: signed values
  // stay in -100..99, unsigned ones in 0..249. Voxel 4 gives 4 * 37 = 148, so 48 when signed and
  // 148 when unsigned. The signed branch converts to long before subtracting, because size_t would
  // wrap below zero.
  for (size_t i = 0; i < n; i++)
    if (i < special.size())
      v[i] = special[i];
    else if (isReal)
      v[i] = double(i) * 1.25 - 13.3;
    else if (isSigned)
      v[i] = double(long((i * 37) % 200) - 100);
    else
      v[i] = double((i * 37) % 250);
  return v;
}

// The name goes into both the fixture's file name and the failure message, so it has to be unique
// within a list.
struct TypeCase
{
  int datatype;
  const char* name;
};

// Holds the types that convert to a single number. RGB and complex voxels are left out because
// they follow other rules and have tests of their own.
const TypeCase NUMERIC_TYPES[] = {{DT_UINT8, "uint8"},     {DT_INT8, "int8"},        {DT_INT16, "int16"},
                                  {DT_UINT16, "uint16"},   {DT_INT32, "int32"},      {DT_UINT32, "uint32"},
                                  {DT_INT64, "int64"},     {DT_UINT64, "uint64"},    {DT_FLOAT32, "float32"},
                                  {DT_FLOAT64, "float64"}, {DT_FLOAT128, "float128"}};

// The voxel sizes differ per axis and there are two volumes, 24 voxels in all, so a reader that
// stops after the first volume fails.
VolumeFixtureSpec Spec4D(int datatype)
{
  VolumeFixtureSpec spec;
  spec.datatype = datatype;
  spec.dims = {3, 2, 2, 2}; // two volumes of 12 voxels
  spec.pixdim = {1.5f, 2, 2.5f, 1};
  return spec;
}

// Which reader is under test: the member on an open object or the static form on a path.
enum class ReaderForm
{
  Member,
  Static
};

// Gives both reader forms one signature, so a test can loop over them. The element type selects
// the conversion at compile time; a type other than float or int ends up in the short reader.
template <typename T>
bool ReadAs(ReaderForm form, const std::string& path, T* out, int start, int count, bool rgb)
{
  if (form == ReaderForm::Static)
  {
    if constexpr (std::is_same_v<T, float>)
      return NiftiIO::ReadAsFloat(path.c_str(), out, start, count, rgb);
    else if constexpr (std::is_same_v<T, int>)
      return NiftiIO::ReadAsInt(path.c_str(), out, start, count, rgb);
    else
      return NiftiIO::ReadAsShort(path.c_str(), out, start, count, rgb);
  }
  // Each call opens an object of its own, so no read position carries over from one check to the
  // next. A null header pointer with mode 0 opens for reading without returning the header.
  NiftiIO io;
  if (!io.Open(path.c_str(), nullptr, 0))
    return false;
  if constexpr (std::is_same_v<T, float>)
    return io.ReadAsFloat(out, start, count, rgb);
  else if constexpr (std::is_same_v<T, int>)
    return io.ReadAsInt(out, start, count, rgb);
  else
    return io.ReadAsShort(out, start, count, rgb);
}

// The value fits float, int and short alike, and marks elements the reader has not written.
template <typename T> T Sentinel()
{
  return T(-77);
}

// Whole read and a relative range read of one reader form, compared with the expected values.
template <typename T>
void CheckReader(ReaderForm form, const std::string& path, const std::vector<T>& expected, bool rgb,
                 const std::string& what)
{
  // The fatal checks in this helper leave only the helper; the calling test goes on with its next
  // combination.
  const int n = int(expected.size());
  // One element more than the image holds, to catch a write past its end. Start 0 with count 0
  // asks for the whole image.
  std::vector<T> all(n + 1, Sentinel<T>());
  ASSERT_TRUE(ReadAs(form, path, all.data(), 0, 0, rgb)) << what;
  for (int i = 0; i < n; i++)
    ASSERT_EQ(all[i], expected[i]) << what << " voxel " << i;
  EXPECT_EQ(all[n], Sentinel<T>()) << what << ": wrote past the image";

  // A range lands at the start of the output, nothing after it.
  const int start = 5, count = 7;
  // Voxels 5 to 11 must land in elements 0 to 6, so element 7 has to keep its sentinel. With the 3
  // x 2 x 2 x 2 grid this range ends exactly at the last voxel of the first volume.
  std::vector<T> part(count + 2, Sentinel<T>());
  ASSERT_TRUE(ReadAs(form, path, part.data(), start, count, rgb)) << what;
  for (int i = 0; i < count; i++)
    ASSERT_EQ(part[i], expected[start + i]) << what << " range voxel " << i;
  EXPECT_EQ(part[count], Sentinel<T>()) << what;
}

// Names the failing combination, since one test body runs through hundreds of them.
std::string Describe(const char* type, VolumeForm form, ReaderForm reader, const char* target)
{
  return std::string(type) + "/" + VolumeFormName(form) + "/" +
         (reader == ReaderForm::Member ? "member" : "static") + "/" + target;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// Type conversion: every stored type x every file form x every reader (member and static, whole and range).

TEST(NiftiIOTest, ReadersConvertEveryTypeInEveryFileForm)
{
  // Runs 11 types x 5 forms x 2 readers x 3 target types, 330 checks. Type and form both go into
  // the file name, because all fixtures share one folder and would otherwise overwrite each other.
  TempDir dir;
  for (const TypeCase& t : NUMERIC_TYPES)
    for (VolumeForm form : ALL_FORMS)
    {
      VolumeFixtureSpec spec = Spec4D(t.datatype);
      std::vector<double> values = ValuesFor(t.datatype, spec.VoxelCount());
      std::string path =
          WriteVolumeFixture(dir.File(std::string(t.name) + "_" + VolumeFormName(form)), form, spec, values);
      ASSERT_FALSE(path.empty());
      std::vector<float> f;
      std::vector<int> i;
      std::vector<short> s;
      // All three expectations come from the same stored value, never from one of the reader's
      // outputs, so an error common to the readers cannot hide.
      for (double v : values)
      {
        Stored st = StoredValue(t.datatype, v);
        f.push_back(ExpectFloat(st));
        i.push_back(ExpectInt(st));
        s.push_back(ExpectShort(st));
      }
      for (ReaderForm reader : {ReaderForm::Member, ReaderForm::Static})
      {
        CheckReader(reader, path, f, false, Describe(t.name, form, reader, "float"));
        CheckReader(reader, path, i, false, Describe(t.name, form, reader, "int"));
        CheckReader(reader, path, s, false, Describe(t.name, form, reader, "short"));
      }
    }
}

TEST(NiftiIOTest, SameTypeIsCopiedUnchanged)
{
  TempDir dir;
  VolumeFixtureSpec spec;
  spec.datatype = DT_FLOAT32;
  spec.dims = {4, 1, 1};
  // Values that suffer from any detour: a tiny one, one near the float maximum, one without an
  // exact binary form, and the smallest denormal, which would vanish if flushed to zero. The
  // comparison is therefore exact.
  const std::vector<double> values = {1e-30, -3.4e38, 0.1, std::numeric_limits<float>::denorm_min()};
  std::string path = WriteVolumeFixture(dir.File("f"), VolumeForm::Nii, spec, values);
  std::vector<float> out(4);
  ASSERT_TRUE(NiftiIO::ReadAsFloat(path.c_str(), out.data(), 0, 0));
  for (int k = 0; k < 4; k++)
    EXPECT_EQ(out[k], float(values[k]));
}

TEST(NiftiIOTest, RealsOutsideTheIntRangeSaturateAndNaNGivesZero)
{
  TempDir dir;
  VolumeFixtureSpec spec;
  spec.datatype = DT_FLOAT64;
  spec.dims = {5, 1, 1};
  // 3e9 and 1e300 lie above INT_MAX and -3e9 below INT_MIN, while -2147483648 is INT_MIN itself
  // and still in range. INT_MAX is 0x7FFFFFFF, whose low 16 bits read as -1; those of INT_MIN are
  // 0.
  std::string path = WriteVolumeFixture(dir.File("big"), VolumeForm::Nii, spec,
                                        {3e9, -3e9, std::nan(""), -2147483648.0, 1e300});
  std::vector<int> i(5);
  std::vector<short> s(5);
  ASSERT_TRUE(NiftiIO::ReadAsInt(path.c_str(), i.data(), 0, 0));
  ASSERT_TRUE(NiftiIO::ReadAsShort(path.c_str(), s.data(), 0, 0));
  EXPECT_EQ(i, (std::vector<int>{INT_MAX, INT_MIN, 0, INT_MIN, INT_MAX}));
  // Short keeps the low 16 bits of the saturated 32-bit value.
  EXPECT_EQ(s, (std::vector<short>{-1, 0, 0, 0, -1}));
}

TEST(NiftiIOTest, RgbVoxelsArePackedOnlyWhenAsked)
{
  TempDir dir;
  VolumeFixtureSpec spec;
  spec.datatype = DT_RGB24;
  spec.dims = {2, 1, 1};
  // Each channel drops its two lowest bits and fills six bits of the result, red highest. 255, 128
  // and 4 become 63, 32 and 1, so the value is 258048 + 2048 + 1 = 260097; the second voxel gives
  // 0 + 64 + 63 = 127.
  const int packed0 = 63 * 4096 + 32 * 64 + 1; // (255, 128, 4)
  const int packed1 = 0 * 4096 + 1 * 64 + 63;  // (3, 7, 252)
  for (VolumeForm form : {VolumeForm::Nii, VolumeForm::NiiGz, VolumeForm::HdrImg})
  {
    std::string path = WriteVolumeFixture(dir.File(std::string("rgb") + VolumeFormName(form)), form, spec,
                                          {255, 128, 4, 3, 7, 252});
    for (ReaderForm reader : {ReaderForm::Member, ReaderForm::Static})
    {
      std::vector<float> f(2, -1);
      std::vector<int> i(2, -1);
      std::vector<short> s(2, -1);
      ASSERT_TRUE(ReadAs(reader, path, f.data(), 0, 0, true));
      ASSERT_TRUE(ReadAs(reader, path, i.data(), 0, 0, true));
      // Asks for voxel 1 alone, whose value 127 also fits a short.
      ASSERT_TRUE(ReadAs(reader, path, s.data(), 1, 1, true));
      EXPECT_EQ(f, (std::vector<float>{float(packed0), float(packed1)}));
      EXPECT_EQ(i, (std::vector<int>{packed0, packed1}));
      EXPECT_EQ(s[0], short(packed1)) << "range read lands at out[0]";

      // Without packing the read fails and leaves the output alone.
      std::vector<float> untouched(2, -1);
      std::vector<int> untouchedInt(2, -1);
      EXPECT_FALSE(ReadAs(reader, path, untouched.data(), 0, 0, false));
      EXPECT_FALSE(ReadAs(reader, path, untouchedInt.data(), 0, 0, false));
      EXPECT_EQ(untouched, (std::vector<float>{-1, -1}));
      EXPECT_EQ(untouchedInt, (std::vector<int>{-1, -1}));
    }
  }
  // 18-bit packed values keep their low 16 bits as short.
  EXPECT_EQ(short(packed0), short(uint16_t(packed0)));
}

TEST(NiftiIOTest, UnsupportedTypesFailWithoutTouchingTheOutput)
{
  TempDir dir;
  VolumeFixtureSpec spec;
  spec.datatype = DT_COMPLEX64;
  spec.dims = {2, 1, 1};
  std::string path = WriteVolumeFixture(dir.File("cplx"), VolumeForm::Nii, spec, {1, 2});
  std::vector<float> f(2, -1);
  std::vector<short> s(2, -1);
  // Asking for RGB packing must not open a way in for other multi-part types. Both the range
  // readers and the collapsed reader have to refuse before they write.
  EXPECT_FALSE(NiftiIO::ReadAsFloat(path.c_str(), f.data(), 0, 0, true));
  EXPECT_FALSE(NiftiIO::ReadAsShort(path.c_str(), s.data(), 0, 0, true));
  EXPECT_EQ(f, (std::vector<float>{-1, -1}));
  NiftiIO io;
  ASSERT_TRUE(io.Open(path.c_str(), nullptr, 0));
  EXPECT_FALSE(io.ReadCollapsedAsFloat(f.data(), -1, -1, -1, -1, -1, -1, -1));
  EXPECT_EQ(f, (std::vector<float>{-1, -1}));
  // The raw reader still returns the stored bytes.
  std::vector<float> raw(4, -1);
  // A complex voxel is two floats, so two voxels fill four elements: each given value followed by
  // an imaginary part of zero.
  ASSERT_TRUE(io.ReadData(raw.data()));
  EXPECT_EQ(raw, (std::vector<float>{1, 0, 2, 0}));
}

// Both header and voxels are stored in the opposite byte order. Converted reads, header fields and
// raw bytes must all come back as if the file had been written natively.
TEST(NiftiIOTest, ForeignByteOrderIsReadAsNative)
{
  TempDir dir;
  for (const TypeCase& t : {TypeCase{DT_INT16, "int16"}, TypeCase{DT_FLOAT32, "float32"},
                            TypeCase{DT_FLOAT64, "float64"}, TypeCase{DT_INT64, "int64"}})
    for (VolumeForm form : {VolumeForm::Nii, VolumeForm::HdrImg, VolumeForm::Analyze})
    {
      VolumeFixtureSpec spec = Spec4D(t.datatype);
      spec.foreignByteOrder = true;
      std::vector<double> values = ValuesFor(t.datatype, spec.VoxelCount());
      std::string path = WriteVolumeFixture(dir.File(std::string("swap_") + t.name + VolumeFormName(form)),
                                            form, spec, values);
      ASSERT_FALSE(path.empty());
      std::vector<float> expected;
      for (double v : values)
        expected.push_back(ExpectFloat(StoredValue(t.datatype, v)));
      CheckReader(ReaderForm::Member, path, expected, false,
                  Describe(t.name, form, ReaderForm::Member, "swapped"));

      int dims[3] = {};
      nifti_1_header h;
      ASSERT_TRUE(NiftiIO::ReadHeader(path.c_str(), &h, dims));
      // An unswapped 16-bit 3 would read as 768, so this shows that the header fields were turned
      // as well.
      EXPECT_EQ(dims[0], 3);
      NiftiIO io;
      ASSERT_TRUE(io.Open(path.c_str(), nullptr, 0));
      // Sized from the header just read: bits per voxel / 8 bytes for each of the 24 voxels. The
      // raw reader writes the stored type, so the caller has to provide this much room.
      std::vector<unsigned char> raw(values.size() * size_t(h.bitpix / 8));
      ASSERT_TRUE(io.ReadData(raw.data()));
      // The reference bytes are built without the byte-order flag, hence in native order.
      EXPECT_EQ(raw, VolumeFixtureBytes(t.datatype, values)) << t.name << " " << VolumeFormName(form);
    }
}

TEST(NiftiIOTest, ReadDataReturnsEveryVolumeInTheStoredType)
{
  TempDir dir;
  VolumeFixtureSpec spec = Spec4D(DT_INT16);
  std::vector<double> values = ValuesFor(DT_INT16, spec.VoxelCount());
  for (VolumeForm form : ALL_FORMS)
  {
    std::string path =
        WriteVolumeFixture(dir.File(std::string("raw") + VolumeFormName(form)), form, spec, values);
    NiftiIO io;
    ASSERT_TRUE(io.Open(path.c_str(), nullptr, 0));
    // Two bytes for each of the 24 voxels: the raw read covers both volumes, not just the first.
    std::vector<unsigned char> raw(values.size() * 2);
    ASSERT_TRUE(io.ReadData(raw.data()));
    EXPECT_EQ(raw, VolumeFixtureBytes(DT_INT16, values));
    // The same object reads again (voxels are not consumed).
    std::vector<short> again(values.size());
    ASSERT_TRUE(io.ReadAsShort(again.data(), 0, 0));
    // Element 1 is the second special value for DT_INT16. A reader that went on from where the raw
    // read ended could not deliver it.
    EXPECT_EQ(again[1], short(-1234));
  }
}

// ---------------------------------------------------------------------------------------------------------
// Ranges

TEST(NiftiIOTest, RangesOutsideTheImageAreRejectedWithoutWriting)
{
  TempDir dir;
  VolumeFixtureSpec spec = Spec4D(DT_INT16); // 24 voxels
  std::string path = WriteVolumeFixture(dir.File("r"), VolumeForm::Nii, spec, ValuesFor(DT_INT16, 24));
  struct Case
  {
    // The pairs cover a negative start, a range that runs one voxel over the end, a start just
    // past it, and sums such as 1 + INT_MAX that overflow int. A bounds check that simply adds
    // start and count would go wrong on the last kind.
    int start, count;
  } bad[] = {{-1, 2}, {23, 2}, {24, 1}, {INT_MAX, INT_MAX}, {1, INT_MAX}, {INT_MIN, 5}};
  for (ReaderForm reader : {ReaderForm::Member, ReaderForm::Static})
    for (const Case& c : bad)
    {
      // Four elements are enough even for huge counts, because the range must be rejected before
      // the first write.
      std::vector<short> out(4, 99);
      EXPECT_FALSE(ReadAs(reader, path, out.data(), c.start, c.count, false)) << c.start << "+" << c.count;
      EXPECT_EQ(out, (std::vector<short>(4, 99)));
    }
  // The last voxel alone, and a count <= 0 reads everything from voxel 0 whatever the start.
  std::vector<short> last(1);
  // Start 23 with count 1 touches the last valid index and must pass, whereas 23 with count 2 was
  // rejected above.
  ASSERT_TRUE(NiftiIO::ReadAsShort(path.c_str(), last.data(), 23, 1));
  EXPECT_EQ(last[0], short(ExpectShort(StoredValue(DT_INT16, ValuesFor(DT_INT16, 24)[23]))));
  std::vector<short> all(24);
  // A negative count behaves like 0: the start of 7 is ignored and all 24 voxels arrive, beginning
  // with voxel 0.
  ASSERT_TRUE(NiftiIO::ReadAsShort(path.c_str(), all.data(), 7, -3));
  EXPECT_EQ(all[0], short(-32768));
}

TEST(NiftiIOTest, SliceReadsInAnyOrderMatchTheWholeImage)
{
  TempDir dir;
  VolumeFixtureSpec spec;
  spec.dims = {5, 4, 6};
  // One slice is 5 * 4 voxels, so slice z begins at voxel z * 20.
  const int slice = 20, depth = 6;
  std::vector<double> values(spec.VoxelCount());
  for (size_t k = 0; k < values.size(); k++)
    values[k] = double(k * 3) - 100;
  // Forward, backward, and mixed with slice 1 twice in a row. Compressed files can only be
  // decompressed forwards, so going back or repeating a slice forces the stream to be
  // repositioned; an error there would return the wrong slice.
  const int orders[][depth] = {{0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}, {3, 0, 5, 1, 1, 4}};
  for (VolumeForm form : {VolumeForm::Nii, VolumeForm::NiiGz, VolumeForm::HdrImgGz})
  {
    std::string path =
        WriteVolumeFixture(dir.File(std::string("s") + VolumeFormName(form)), form, spec, values);
    for (ReaderForm reader : {ReaderForm::Member, ReaderForm::Static})
      for (const auto& order : orders)
      {
        // Stays open over both loops below, so every read starts from the position the previous
        // one left behind.
        NiftiIO io;
        ASSERT_TRUE(io.Open(path.c_str(), nullptr, 0));
        for (int z : order)
        {
          std::vector<short> out(slice);
          bool ok = reader == ReaderForm::Member
                        ? io.ReadAsShort(out.data(), z * slice, slice)
                        : NiftiIO::ReadAsShort(path.c_str(), out.data(), z * slice, slice);
          ASSERT_TRUE(ok);
          for (int k = 0; k < slice; k++)
            ASSERT_EQ(out[k], short(values[z * slice + k])) << VolumeFormName(form) << " z " << z;
        }
        // Collapsed reads on the same object, also going backwards.
        for (int z : order)
        {
          std::vector<float> out(slice);
          // Fixing the third index and leaving the others at -1 selects one whole slice, the same
          // voxels as the range read above. Checking the last element is enough to reveal a
          // shifted slice, since every voxel value is different.
          ASSERT_TRUE(io.ReadCollapsedAsFloat(out.data(), -1, -1, z, -1, -1, -1, -1));
          EXPECT_EQ(out[slice - 1], float(values[z * slice + slice - 1]));
        }
      }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Masks

TEST(NiftiIOTest, MaskMarksTheClosedRangeOfTheFirstVolume)
{
  TempDir dir;
  // Both limits belong to the range. The rows include values equal to a limit, a range with low
  // above high that marks nothing, and 4000000000 and -5000000000, which would be misjudged if
  // compared as 32-bit integers.
  struct Case
  {
    int datatype;
    std::vector<double> values; // first volume; the second volume repeats them + 1000
    double low, high;
    std::vector<short> expected;
  } cases[] = {
      {DT_UINT8, {200, 100, 255, 99}, 100, 255, {1, 1, 1, 0}},
      {DT_INT16, {-10, -5, -4, -11}, -10, -5, {1, 1, 0, 0}},
      {DT_FLOAT32, {0.5, 1.5, 1.50001, 0.49}, 0.5, 1.5, {1, 1, 0, 0}},
      {DT_FLOAT64, {1, 2, 3, 4}, 3, 2, {0, 0, 0, 0}},
      {DT_UINT32, {4000000000.0, 5, 6, 7}, 3e9, 5e9, {1, 0, 0, 0}},
      {DT_INT64, {-5000000000.0, 5, 6, 7}, -6e9, 5, {1, 1, 0, 0}},
      {DT_FLOAT128, {0.25, 2, 3, 4}, 0.25, 2, {1, 1, 0, 0}},
  };
  for (const Case& c : cases)
    for (VolumeForm form : {VolumeForm::Nii, VolumeForm::NiiGz, VolumeForm::Analyze})
    {
      VolumeFixtureSpec spec;
      spec.datatype = c.datatype;
      spec.dims = {2, 2, 1, 2};
      std::vector<double> values = c.values;
      // Fills the second volume with values different from the first. For DT_UINT8 it uses 0, as
      // 1000 more would not fit the type.
      for (double v : c.values)
        values.push_back(c.datatype == DT_UINT8 ? 0 : v + 1000);
      std::string path = WriteVolumeFixture(dir.File("m" + std::to_string(c.datatype) + VolumeFormName(form)),
                                            form, spec, values);
      // Four voxels form the first volume; the fifth element must keep its 7 even though the file
      // holds eight voxels.
      std::vector<short> out(5, 7);
      ASSERT_TRUE(NiftiIO::ReadAsShortMask(path.c_str(), out.data(), c.low, c.high));
      EXPECT_EQ(std::vector<short>(out.begin(), out.begin() + 4), c.expected) << c.datatype;
      EXPECT_EQ(out[4], 7) << "only the first volume is written";

      NiftiIO io;
      ASSERT_TRUE(io.Open(path.c_str(), nullptr, 0));
      std::vector<short> member(4, 7);
      ASSERT_TRUE(io.ReadAsShortMask(member.data(), c.low, c.high));
      EXPECT_EQ(member, c.expected);
    }
}

// A mask read clears its output before it finds out that the voxel type cannot be compared, so a
// refused type leaves zeros. If the file cannot be opened, the output is not touched at all.
// Callers must go by the returned flag, since an all-zero mask is also a valid result.
TEST(NiftiIOTest, MaskOfRgbOrUnsupportedTypeFailsLeavingZeros)
{
  TempDir dir;
  VolumeFixtureSpec rgb;
  rgb.datatype = DT_RGB24;
  rgb.dims = {2, 1, 1};
  VolumeFixtureSpec complex;
  complex.datatype = DT_COMPLEX64;
  complex.dims = {2, 1, 1};
  std::string paths[] = {WriteVolumeFixture(dir.File("rgb"), VolumeForm::Nii, rgb, {1, 2, 3, 4, 5, 6}),
                         WriteVolumeFixture(dir.File("cplx"), VolumeForm::Nii, complex, {1, 2})};
  for (const std::string& path : paths)
  {
    std::vector<short> out(2, 7);
    EXPECT_FALSE(NiftiIO::ReadAsShortMask(path.c_str(), out.data(), -1e9, 1e9));
    EXPECT_EQ(out, (std::vector<short>{0, 0}));
  }
  std::vector<short> untouched(2, 7);
  EXPECT_FALSE(NiftiIO::ReadAsShortMask(dir.File("missing.nii").c_str(), untouched.data(), 0, 1));
  EXPECT_EQ(untouched, (std::vector<short>{7, 7}));
}

// ---------------------------------------------------------------------------------------------------------
// Sub-volumes, checked against nifticlib's own collapsed reader

TEST(NiftiIOTest, CollapsedReadsMatchNifticlib)
{
  TempDir dir;
  VolumeFixtureSpec spec;
  spec.dims = {4, 3, 2, 3, 2};
  std::vector<double> values(spec.VoxelCount());
  for (size_t k = 0; k < values.size(); k++)
    values[k] = double(k) * 5 - 300;
  // The index used for a dimension when the mask fixes it. Apart from the last one they are not
  // zero, so ignoring an index shows up as different voxels.
  const int pick[5] = {2, 1, 1, 2, 0};
  for (VolumeForm form : {VolumeForm::Nii, VolumeForm::NiiGz, VolumeForm::HdrImg})
  {
    std::string path =
        WriteVolumeFixture(dir.File(std::string("c") + VolumeFormName(form)), form, spec, values);
    nifti_image* nim = nifti_image_read(path.c_str(), 0);
    ASSERT_NE(nim, nullptr);
    NiftiIO io;
    ASSERT_TRUE(io.Open(path.c_str(), nullptr, 0));
    // Bit d of the mask fixes dimension d, which gives all 32 combinations from the whole image
    // (0) to a single voxel (31). Mask 5 fixes the first and third dimension at 2 and 1, leaving 3
    // * 3 * 2 = 18 voxels.
    for (int mask = 0; mask < 32; mask++)
    {
      int index[7] = {-1, -1, -1, -1, -1, -1, -1};
      for (int d = 0; d < 5; d++)
        if (mask & (1 << d))
          index[d] = pick[d];
      // nifticlib numbers dimensions from 1 and leaves slot 0 unused, so the indices move up by
      // one place. A -1 means the whole dimension in both interfaces.
      int dims8[8] = {0, index[0], index[1], index[2], index[3], index[4], -1, -1};
      // Has to be null on entry, which tells nifticlib to allocate the buffer itself; the loop
      // body then owns it and frees it at the end.
      void* oracle = nullptr;
      int bytes = nifti_read_collapsed_image(nim, dims8, &oracle);
      ASSERT_GT(bytes, 0);
      // The call returns a size in bytes, and the voxels are 16-bit.
      const int n = bytes / 2;
      const short* expected = static_cast<const short*>(oracle);

      std::vector<short> raw(n + 1, -7), asShort(n + 1, -7);
      std::vector<float> asFloat(n + 1, -7);
      ASSERT_TRUE(io.ReadCollapsed(raw.data(), index[0], index[1], index[2], index[3], index[4], -1, -1));
      ASSERT_TRUE(
          io.ReadCollapsedAsShort(asShort.data(), index[0], index[1], index[2], index[3], index[4], -1, -1));
      ASSERT_TRUE(
          io.ReadCollapsedAsFloat(asFloat.data(), index[0], index[1], index[2], index[3], index[4], -1, -1));
      for (int k = 0; k < n; k++)
      {
        ASSERT_EQ(raw[k], expected[k]) << "mask " << mask << " voxel " << k;
        ASSERT_EQ(asShort[k], expected[k]);
        ASSERT_EQ(asFloat[k], float(expected[k]));
      }
      EXPECT_EQ(raw[n], -7);
      EXPECT_EQ(asFloat[n], -7);
      free(oracle);
    }
    nifti_image_free(nim);
  }
}

// Valid indices run from 0 to size - 1, so 4 fails in a dimension of size 4. Of the negative
// numbers only -1 has a meaning, and -2 is refused.
TEST(NiftiIOTest, CollapsedReadsRejectIndicesOutsideTheImage)
{
  TempDir dir;
  VolumeFixtureSpec spec;
  spec.dims = {4, 3, 2, 3};
  std::string path = WriteVolumeFixture(dir.File("c"), VolumeForm::Nii, spec, std::vector<double>(72, 1));
  NiftiIO io;
  std::vector<short> out(72, 9);
  EXPECT_FALSE(io.ReadCollapsedAsShort(out.data(), -1, -1, -1, -1, -1, -1, -1)) << "nothing open";
  ASSERT_TRUE(io.Open(path.c_str(), nullptr, 0));
  EXPECT_FALSE(io.ReadCollapsedAsShort(out.data(), 4, -1, -1, -1, -1, -1, -1));
  EXPECT_FALSE(io.ReadCollapsedAsShort(out.data(), -1, -1, -1, 3, -1, -1, -1));
  EXPECT_FALSE(io.ReadCollapsed(out.data(), -2, -1, -1, -1, -1, -1, -1));
  // One check after all the refused calls is enough: a write by any of them would have disturbed
  // the 9s.
  EXPECT_EQ(out, std::vector<short>(72, 9));
  // Indices of dimensions the image does not have are ignored.
  EXPECT_TRUE(io.ReadCollapsedAsShort(out.data(), -1, -1, 1, 2, 5, 5, 5));
  // The stored voxels are all 1, so this replaces the 9 and shows that the read took place.
  EXPECT_EQ(out[0], 1);
}

// The converting collapsed readers have no parameter to ask for packing, so RGB has to fail there.
// The unconverted reader still works, because it only copies bytes.
TEST(NiftiIOTest, ConvertingCollapsedReadersRejectRgb)
{
  TempDir dir;
  VolumeFixtureSpec spec;
  spec.datatype = DT_RGB24;
  spec.dims = {2, 1, 2};
  std::string path =
      WriteVolumeFixture(dir.File("rgb"), VolumeForm::Nii, spec, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  NiftiIO io;
  ASSERT_TRUE(io.Open(path.c_str(), nullptr, 0));
  std::vector<short> s(2, 5);
  EXPECT_FALSE(io.ReadCollapsedAsShort(s.data(), -1, -1, 1, -1, -1, -1, -1));
  EXPECT_EQ(s, (std::vector<short>{5, 5}));
  // Slice 1 holds two voxels of three bytes, the second half of the twelve stored bytes: 7 to 12.
  unsigned char raw[6] = {};
  ASSERT_TRUE(io.ReadCollapsed(raw, -1, -1, 1, -1, -1, -1, -1));
  EXPECT_EQ(raw[0], 7);
  EXPECT_EQ(raw[5], 12);
}

// ---------------------------------------------------------------------------------------------------------
// Opening and headers

TEST(NiftiIOTest, ReadersFailWithoutAReadableImage)
{
  TempDir dir;
  // 400 characters are more than the 348 bytes of a header, so the content has to be refused, not
  // just a short read.
  ASSERT_TRUE(WriteWholeFile(dir.File("junk.nii"), std::string(400, 'x')));
  VolumeFixtureSpec spec;
  spec.dims = {4, 4, 4};
  // Afterwards the file is cut to its 352 bytes before the voxels plus 100 bytes of data. That
  // leaves 50 complete 16-bit voxels of 64.
  std::string truncated =
      WriteVolumeFixture(dir.File("short"), VolumeForm::Nii, spec, std::vector<double>(64, 3));
  ::truncate(truncated.c_str(), 352 + 100);
  std::string missingImage =
      WriteVolumeFixture(dir.File("noimage"), VolumeForm::HdrImg, spec, std::vector<double>(64, 3));
  // Leaves a valid header without its image, so the failure can only come from reaching for the
  // voxels.
  std::filesystem::remove(dir.File("noimage.img"));

  NiftiIO io;
  nifti_1_header h;
  float f[64];
  // Before a successful Open, the members must report failure instead of working on an empty
  // object.
  EXPECT_FALSE(io.GetHeader(&h));
  EXPECT_FALSE(io.ReadAsFloat(f, 0, 0));
  EXPECT_FALSE(io.ReadData(f));
  EXPECT_FALSE(io.Open(dir.File("missing.nii").c_str(), &h, 0));
  EXPECT_FALSE(io.Open(dir.File("junk.nii").c_str(), &h, 0));
  EXPECT_FALSE(io.Open(nullptr, &h, 0));
  EXPECT_FALSE(NiftiIO::ReadAsFloat(dir.File("missing.nii").c_str(), f, 0, 0));

  // The header reads, the voxels do not.
  ASSERT_TRUE(io.Open(truncated.c_str(), nullptr, 0));
  // Needs 64 voxels where only 50 are stored, so it fails, while the range 0 to 49 right after it
  // succeeds on the same object. A failed read must therefore not spoil the open file.
  EXPECT_FALSE(io.ReadAsFloat(f, 0, 0));
  EXPECT_TRUE(io.ReadAsFloat(f, 0, 50)) << "the part that is there still reads";
  EXPECT_FALSE(NiftiIO::ReadAsFloat(truncated.c_str(), f, 60, 4));
  EXPECT_FALSE(NiftiIO::ReadAsFloat(missingImage.c_str(), f, 0, 0));
}

TEST(NiftiIOTest, ReadHeaderGivesDimensionsVoxelSizesAndQform)
{
  TempDir dir;
  VolumeFixtureSpec spec;
  spec.dims = {4, 5, 6, 2};
  spec.pixdim = {1.5f, 2.0f, 3.0f, 1.0f};
  spec.qformCode = 1;
  // The three stored quaternion parts; the fourth follows from unit length, sqrt(1 - 0.14), about
  // 0.927. Together with the negative qfac this gives an oblique, mirrored matrix in which a
  // swapped row or a lost sign shows.
  spec.quatern[0] = 0.1f;
  spec.quatern[1] = -0.2f;
  spec.quatern[2] = 0.3f;
  spec.qoffset[0] = -10;
  spec.qoffset[1] = 20;
  spec.qoffset[2] = 5;
  spec.qfac = -1;
  for (VolumeForm form : ALL_FORMS)
  {
    std::string path = WriteVolumeFixture(dir.File(std::string("h") + VolumeFormName(form)), form, spec,
                                          std::vector<double>(spec.VoxelCount(), 0));
    // The 0 asks for the header without voxels; its qto_xyz serves as the reference matrix below.
    nifti_image* nim = nifti_image_read(path.c_str(), 0);
    ASSERT_NE(nim, nullptr);

    nifti_1_header h;
    float m[4][4];
    int dims[3];
    float vs[3];
    ASSERT_TRUE(NiftiIO::ReadHeader(path.c_str(), &h, m, dims, vs));
    EXPECT_EQ(dims[0], 4);
    EXPECT_EQ(dims[1], 5);
    EXPECT_EQ(dims[2], 6);
    EXPECT_FLOAT_EQ(vs[0], 1.5f);
    EXPECT_FLOAT_EQ(vs[2], 3.0f);
    EXPECT_EQ(h.dim[4], 2);
    EXPECT_EQ(h.datatype, DT_INT16);
    // Compared bit for bit, so the matrix must come from the same float arithmetic as in
    // nifticlib. This includes Analyze files, which have no qform and for which nifticlib builds a
    // plain matrix from the voxel sizes.
    EXPECT_EQ(0, std::memcmp(m, nim->qto_xyz.m, sizeof m)) << VolumeFormName(form);
    if (form == VolumeForm::HdrImg || form == VolumeForm::Analyze)
    {
      // The image file's name leads to the same header.
      std::string image = path.substr(0, path.size() - 4) + ".img";
      int imageDims[3] = {};
      ASSERT_TRUE(NiftiIO::ReadHeader(image.c_str(), &h, imageDims, nullptr));
      EXPECT_EQ(imageDims[2], 6);
    }

    float rows[4][4];
    // Exercises the overload that takes an array of row pointers. The rows themselves sit in one
    // block, so they can be compared in one go.
    float* rowPointers[4] = {rows[0], rows[1], rows[2], rows[3]};
    ASSERT_TRUE(NiftiIO::ReadHeader(path.c_str(), &h, rowPointers, dims, vs));
    EXPECT_EQ(0, std::memcmp(rows, nim->qto_xyz.m, sizeof rows));

    NiftiIO io;
    ASSERT_TRUE(io.Open(path.c_str(), &h, 0));
    float ras[4][4];
    ASSERT_TRUE(io.GetVoxelToRas(ras));
    EXPECT_EQ(0, std::memcmp(ras, nim->qto_xyz.m, sizeof ras));
    nifti_image_free(nim);
  }

  // Nothing is written when the file cannot be read; the header argument is required.
  nifti_1_header h;
  // Fills the header with a recognisable byte: a 16-bit field left alone then reads 0x5a5a, which
  // the check on dim[0] looks for.
  std::memset(&h, 0x5a, sizeof h);
  int dims[3] = {-1, -1, -1};
  float m[4][4] = {{9}};
  EXPECT_FALSE(NiftiIO::ReadHeader(dir.File("none.nii").c_str(), &h, m, dims, nullptr));
  EXPECT_EQ(dims[0], -1);
  EXPECT_EQ(m[0][0], 9);
  EXPECT_EQ(h.dim[0], 0x5a5a);
  EXPECT_FALSE(NiftiIO::ReadHeader(dir.File("hnii.nii").c_str(), nullptr, dims, nullptr));
  NiftiIO closed;
  EXPECT_FALSE(closed.GetVoxelToRas(m));
}

// Only the pair without a NIfTI magic counts as Analyze; a NIfTI pair with the same two file names
// does not. A file that does not exist gives false, so false does not prove that a NIfTI file is
// there.
TEST(NiftiIOTest, IsAnalyzeTellsAnalyzeFromNifti)
{
  TempDir dir;
  VolumeFixtureSpec spec;
  std::vector<double> v(spec.VoxelCount(), 1);
  EXPECT_FALSE(NiftiIO::IsAnalyze(WriteVolumeFixture(dir.File("a"), VolumeForm::Nii, spec, v).c_str()));
  EXPECT_FALSE(NiftiIO::IsAnalyze(WriteVolumeFixture(dir.File("b"), VolumeForm::HdrImg, spec, v).c_str()));
  EXPECT_FALSE(NiftiIO::IsAnalyze(WriteVolumeFixture(dir.File("c"), VolumeForm::NiiGz, spec, v).c_str()));
  EXPECT_TRUE(NiftiIO::IsAnalyze(WriteVolumeFixture(dir.File("d"), VolumeForm::Analyze, spec, v).c_str()));
  EXPECT_FALSE(NiftiIO::IsAnalyze(dir.File("e.hdr").c_str()));
}

// ---------------------------------------------------------------------------------------------------------
// Orientation

namespace
{
// The 24 axis-aligned orientations: row and column along different signed axes.
std::vector<std::vector<float>> AxisOrientations()
{
  std::vector<std::vector<float>> list;
  // a and b each number a signed axis: the remainder by 3 is the axis, and values from 3 up mean
  // the negative direction. With a = 3 and b = 1, the row is (-1, 0, 0) and the column (0, 1, 0).
  // Skipping equal axes leaves 36 - 12 = 24 pairs.
  for (int a = 0; a < 6; a++)
    for (int b = 0; b < 6; b++)
    {
      if (a % 3 == b % 3)
        continue;
      std::vector<float> o(6, 0);
      o[a % 3] = a < 3 ? 1 : -1;
      o[3 + b % 3] = b < 3 ? 1 : -1;
      list.push_back(o);
    }
  return list;
}

// Writes a small 2 x 2 x 2 volume whose qform comes from o, three numbers for the row direction
// followed by three for the column. The origin may be null. Returns the path, or an empty string
// when writing fails.
std::string WriteOriented(const std::string& path, const float* o, const float* origin, int sliceOrder)
{
  nifti_1_header h;
  NiftiIO::InitializeNiftiHeader(&h, 1);
  h.dim[0] = 3;
  h.dim[1] = h.dim[2] = h.dim[3] = 2;
  h.datatype = DT_INT16;
  h.bitpix = 16;
  h.pixdim[1] = h.pixdim[2] = h.pixdim[3] = 2;
  NiftiIO::SetNiftiOrientationInfo(&h, o, origin, sliceOrder);
  // Switches the stored orientation on: a header whose qform code is 0 counts as having no qform.
  h.qform_code = 1;
  short data[8] = {};
  return NiftiIO::WriteData(path.c_str(), &h, data) ? path : "";
}

// Indexed by nifticlib's orientation codes 1 to 6, which name the way an axis runs: left to right
// is 1 and gives 'R', right to left is 2 and gives 'L'. Code 0, no direction found, gives '-'.
const char* LETTERS = "-RLAPSI";
} // namespace

TEST(NiftiIOTest, OrientationRoundTripsAndVoxelOrderAgreesWithNifticlib)
{
  TempDir dir;
  int count = 0;
  for (const std::vector<float>& o : AxisOrientations())
    for (int sliceOrder : {1, -1})
    {
      std::string path =
          WriteOriented(dir.File("o" + std::to_string(count++) + ".nii"), o.data(), nullptr, sliceOrder);
      ASSERT_FALSE(path.empty());
      float back[6];
      // Starts at 0, which is neither of the two valid slice orders, so a value never written is
      // noticed.
      int backSlice = 0;
      ASSERT_TRUE(NiftiIO::GetOrientationInfo(path.c_str(), back, &backSlice));
      for (int k = 0; k < 6; k++)
        EXPECT_NEAR(back[k], o[k], 1e-6) << count;
      EXPECT_EQ(backSlice, sliceOrder);

      // nifticlib's own reading of the stored matrix
      nifti_image* nim = nifti_image_read(path.c_str(), 0);
      ASSERT_NE(nim, nullptr);
      int code[3];
      // nifticlib derives its three codes from the matrix alone, which makes them independent of
      // the code under test.
      nifti_mat44_to_orientation(nim->qto_xyz, &code[0], &code[1], &code[2]);
      nifti_image_free(nim);
      std::string fromNifti = {LETTERS[code[0]], LETTERS[code[1]], LETTERS[code[2]]};

      std::string ours = ImageOrientation::GetVoxelOrder(o.data(), sliceOrder);
      EXPECT_EQ(ours, fromNifti) << "orientation " << count;
      // Receives three letters and no terminator, so the string is always built with an explicit
      // length.
      char order[3];
      ASSERT_TRUE(NiftiIO::GetVoxelOrder(path.c_str(), order));
      EXPECT_EQ(std::string(order, 3), fromNifti);
      // The way back: from row, column and the full three-letter order, the slice sign must come
      // out again.
      EXPECT_EQ(ImageOrientation::GetSliceOrder(o.data(), fromNifti.c_str()), sliceOrder);
    }
  // 24 orientations with two slice orders each; guards against loops that silently run less often.
  EXPECT_EQ(count, 48);
}

TEST(NiftiIOTest, ObliqueOrientationAndOriginRoundTrip)
{
  TempDir dir;
  // Two small tilts that make no vector parallel to an axis. Row and column still have unit length
  // and are perpendicular, as a quaternion can only hold a rotation; otherwise they could not come
  // back unchanged.
  const double a = 0.35, b = -0.2;
  // row and column rotated about z and then x
  float o[6] = {float(std::cos(a)),
                float(std::sin(a)),
                0,
                float(-std::sin(a) * std::cos(b)),
                float(std::cos(a) * std::cos(b)),
                float(std::sin(b))};
  // Given in the convention of the orientation vectors, where x and y grow towards L and P. NIfTI
  // counts them towards R and A, so the offsets below come back as -12.5 and 30, while z keeps its
  // sign.
  const float origin[3] = {12.5f, -30, 7};
  for (int sliceOrder : {1, -1})
  {
    std::string path =
        WriteOriented(dir.File("ob" + std::to_string(sliceOrder + 1) + ".nii"), o, origin, sliceOrder);
    float back[6];
    int backSlice = 0;
    ASSERT_TRUE(NiftiIO::GetOrientationInfo(path.c_str(), back, &backSlice));
    for (int k = 0; k < 6; k++)
      EXPECT_NEAR(back[k], o[k], 1e-5);
    EXPECT_EQ(backSlice, sliceOrder);
    nifti_1_header h;
    ASSERT_TRUE(NiftiIO::ReadHeader(path.c_str(), &h));
    EXPECT_FLOAT_EQ(h.qoffset_x, -12.5f);
    EXPECT_FLOAT_EQ(h.qoffset_y, 30);
    EXPECT_FLOAT_EQ(h.qoffset_z, 7);
    // Negating x and y together is itself a rotation and does not mirror anything, so the sign in
    // pixdim[0] depends on the slice order alone.
    EXPECT_EQ(h.pixdim[0], float(sliceOrder)) << "qfac carries the handedness";
  }
}

TEST(NiftiIOTest, OrientationComesFromTheQformElseTheSformElseNowhere)
{
  // Each axis orientation once in the qform and once in the sform alone (nibabel's default), on a grid that
  // is not a cube with voxel sizes and an offset: both files must orient, order and place voxels alike.
  TempDir dir;
  VolumeFixtureSpec spec;
  // Three different sizes, and three different voxel sizes below, so a mix-up of axes changes the
  // result.
  spec.dims = {2, 3, 4};
  spec.pixdim = {1.5f, 2, 3};
  std::vector<double> v(spec.VoxelCount(), 0);
  int count = 0;
  for (const std::vector<float>& o : AxisOrientations())
    for (int sliceOrder : {1, -1})
    {
      const std::string name = std::to_string(count++);
      nifti_1_header h;
      NiftiIO::InitializeNiftiHeader(&h, 1);
      for (int k = 0; k < 3; k++)
        h.pixdim[k + 1] = spec.pixdim[k];
      const float origin[3] = {10, -20, 30};
      NiftiIO::SetNiftiOrientationInfo(&h, o.data(), origin, sliceOrder);
      h.qform_code = 1;
      float voxelToRas[4][4];
      // The header built here is never written to disk. It only supplies the matrix that both
      // fixtures store, one as qform and the other as sform.
      ASSERT_TRUE(NiftiIO::GetNiftiRotationMatrix(&h, voxelToRas));
      mat44 m;
      std::memcpy(m.m, voxelToRas, sizeof m.m);

      // Two copies, so that each file carries exactly one of the forms and the other code stays
      // off.
      VolumeFixtureSpec qform = spec, sform = spec;
      qform.SetQform(m);
      sform.SetSform(m);
      const std::string q = WriteVolumeFixture(dir.File("q" + name), VolumeForm::Nii, qform, v);
      const std::string s = WriteVolumeFixture(dir.File("s" + name), VolumeForm::NiiGz, sform, v);

      float oq[6], os[6];
      int sq = 0, ss = 0;
      ASSERT_TRUE(NiftiIO::GetOrientationInfo(q.c_str(), oq, &sq));
      // Has no qform to fall back on, so success here proves that the sform is used.
      ASSERT_TRUE(NiftiIO::GetOrientationInfo(s.c_str(), os, &ss)) << name;
      for (int k = 0; k < 6; k++)
      {
        EXPECT_NEAR(oq[k], o[k], 1e-6) << name;
        EXPECT_NEAR(os[k], o[k], 1e-6) << name;
      }
      EXPECT_EQ(sq, sliceOrder);
      EXPECT_EQ(ss, sliceOrder) << name;

      char orderQ[3], orderS[3];
      ASSERT_TRUE(NiftiIO::GetVoxelOrder(q.c_str(), orderQ));
      ASSERT_TRUE(NiftiIO::GetVoxelOrder(s.c_str(), orderS));
      EXPECT_EQ(std::string(orderS, 3), std::string(orderQ, 3));
      EXPECT_EQ(std::string(orderS, 3), ImageOrientation::GetVoxelOrder(o.data(), sliceOrder));

      nifti_1_header hs;
      float mq[4][4], ms[4][4], fromHeader[4][4];
      ASSERT_TRUE(NiftiIO::ReadHeader(q.c_str(), &h, mq, nullptr, nullptr));
      ASSERT_TRUE(NiftiIO::ReadHeader(s.c_str(), &hs, ms, nullptr, nullptr));
      // Both ways to the matrix, the one through the file and the one from a header already in
      // memory, must choose the same form.
      ASSERT_TRUE(NiftiIO::GetNiftiRotationMatrix(&hs, fromHeader));
      for (int r = 0; r < 4; r++)
        for (int k = 0; k < 4; k++)
        {
          // A tolerance is needed because the qform matrix is rebuilt from a quaternion held in
          // floats.
          EXPECT_NEAR(mq[r][k], voxelToRas[r][k], 1e-4) << name;
          EXPECT_NEAR(ms[r][k], voxelToRas[r][k], 1e-4) << name;
          EXPECT_NEAR(fromHeader[r][k], voxelToRas[r][k], 1e-4) << name;
        }
    }

  // With both, the qform decides: an LPS qform over a RAS sform.
  VolumeFixtureSpec both = spec;
  // The first two columns point to negative x and y, which is L and P in NIfTI's axes. The sform
  // set next would read RAS, so the letters tell which of the two was used.
  both.SetQform(mat44{{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
  both.SetSform(mat44{{{1.5f, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 1}}});
  const std::string b = WriteVolumeFixture(dir.File("both"), VolumeForm::Nii, both, v);
  char order[3];
  ASSERT_TRUE(NiftiIO::GetVoxelOrder(b.c_str(), order));
  EXPECT_EQ(std::string(order, 3), "LPS");
  float o[6];
  int slice = 0;
  ASSERT_TRUE(NiftiIO::GetOrientationInfo(b.c_str(), o, &slice));
  EXPECT_EQ(ImageOrientation::GetVoxelOrder(o, slice), "LPS");

  // Neither: no orientation, and the reader's outputs stay untouched; Analyze files have none either.
  std::fill(o, o + 6, 7.f);
  // A 5 cannot result from a successful read. Together with the 7s in o it shows whether a failing
  // call wrote anything.
  slice = 5;
  EXPECT_FALSE(NiftiIO::GetOrientationInfo(
      WriteVolumeFixture(dir.File("a"), VolumeForm::Nii, spec, v).c_str(), o, &slice));
  EXPECT_FALSE(NiftiIO::GetOrientationInfo(
      WriteVolumeFixture(dir.File("b"), VolumeForm::Analyze, spec, v).c_str(), o, &slice));
  EXPECT_EQ(o[0], 7);
  EXPECT_EQ(slice, 5);
  NiftiIO closed;
  EXPECT_FALSE(closed.GetOrientationInfo(o, nullptr));
  nifti_1_header none;
  // A freshly initialised header has both codes at 0, so there is no form to build a matrix from.
  NiftiIO::InitializeNiftiHeader(&none, 1);
  float m[4][4];
  EXPECT_FALSE(NiftiIO::GetNiftiRotationMatrix(&none, m));

  // A degenerate qform gives no voxel order.
  spec.qformCode = 1;
  // All three direction columns are zero, so the given matrix names no axes. What can be recovered
  // depends on how the qform is stored, so the expected result is not fixed but taken from
  // nifticlib.
  spec.SetQform(mat44{{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}});
  std::string path = WriteVolumeFixture(dir.File("c"), VolumeForm::Nii, spec, v);
  nifti_image* nim = nifti_image_read(path.c_str(), 0);
  ASSERT_NE(nim, nullptr);
  int code[3];
  nifti_mat44_to_orientation(nim->qto_xyz, &code[0], &code[1], &code[2]);
  nifti_image_free(nim);
  order[0] = order[1] = order[2] = 'x';
  // Success is required exactly when nifticlib finds a direction for all three axes.
  EXPECT_EQ(NiftiIO::GetVoxelOrder(path.c_str(), order), code[0] > 0 && code[1] > 0 && code[2] > 0);
  EXPECT_FALSE(NiftiIO::GetVoxelOrder(dir.File("none.nii").c_str(), order));
}

TEST(NiftiIOTest, MovingTheOrientationToTheSformKeepsWhatItMeans)
{
  // The fixture the tool and viewer tests use to make nibabel-style files from their own outputs.
  TempDir dir;
  // Row towards L, column towards P; the slice order of -1 turns the third axis from S to I, which
  // gives the name and the "LPI" expected at the end.
  const float lpi[6] = {1, 0, 0, 0, 1, 0};
  const std::string path = WriteOriented(dir.File("o.nii"), lpi, nullptr, -1);
  float before[4][4], after[4][4];
  nifti_1_header h;
  ASSERT_TRUE(NiftiIO::ReadHeader(path.c_str(), &h, before, nullptr, nullptr));
  // Rewrites the file under the same path, so the second header read has to fetch the new content.
  // The matrices must then agree bit for bit, although one comes from the qform and the other from
  // the sform.
  ASSERT_TRUE(MoveOrientationToSform(path));
  ASSERT_TRUE(NiftiIO::ReadHeader(path.c_str(), &h, after, nullptr, nullptr));
  EXPECT_EQ(h.qform_code, 0);
  EXPECT_EQ(h.sform_code, 2);
  EXPECT_EQ(0, std::memcmp(before, after, sizeof before));
  char order[3];
  ASSERT_TRUE(NiftiIO::GetVoxelOrder(path.c_str(), order));
  EXPECT_EQ(std::string(order, 3), "LPI");
}

TEST(NiftiIOTest, RotationMatrixRoundTripsThroughTheHeader)
{
  nifti_1_header h;
  NiftiIO::InitializeNiftiHeader(&h, 1);
  h.pixdim[1] = 2;
  h.pixdim[2] = 3;
  h.pixdim[3] = 4;
  float m[4][4];
  EXPECT_FALSE(NiftiIO::GetNiftiRotationMatrix(&h, m)) << "qform code 0";
  // A rotation about z by 30 degrees with a mirrored third axis, voxel sizes 2, 3, 4 and an offset.
  const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
  // Each column is a direction times its voxel size: the first, (2c, 2s, 0), has length 2, and the
  // third, (0, 0, -4), has length 4 and is mirrored. The last column is the offset.
  float in[4][4] = {{2 * c, -3 * s, 0, 10}, {2 * s, 3 * c, 0, -20}, {0, 0, -4, 30}, {0, 0, 0, 1}};
  // Stores the rotation, the offset and the mirror sign only. The caller has to put the voxel
  // sizes into pixdim and set the qform code, otherwise the matrix cannot be read back.
  NiftiIO::SetNiftiRotationMatrixInfo(&h, in);
  EXPECT_EQ(h.pixdim[1], 2) << "voxel sizes stay";
  EXPECT_EQ(h.qform_code, 0) << "qform code stays";
  // The mirrored third axis cannot be expressed by a quaternion, so its sign goes into pixdim[0].
  EXPECT_EQ(h.pixdim[0], -1);
  h.qform_code = 1;
  ASSERT_TRUE(NiftiIO::GetNiftiRotationMatrix(&h, m));
  for (int r = 0; r < 4; r++)
    for (int k = 0; k < 4; k++)
      EXPECT_NEAR(m[r][k], in[r][k], 1e-5) << r << "," << k;
}

TEST(NiftiIOTest, NewVoxelSizesMoveTheSformAsTheyMoveTheQform)
{
  // One oblique matrix (a rotation about z by 30 degrees, mirrored third axis) held in both forms.
  const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
  float in[4][4] = {{2 * c, -3 * s, 0, 10}, {2 * s, 3 * c, 0, -20}, {0, 0, -4, 30}, {0, 0, 0, 1}};
  nifti_1_header h;
  NiftiIO::InitializeNiftiHeader(&h, 1);
  h.pixdim[1] = 2;
  h.pixdim[2] = 3;
  h.pixdim[3] = 4;
  NiftiIO::SetNiftiRotationMatrixInfo(&h, in);
  h.qform_code = 1;
  h.sform_code = 2;
  // The sform is stored as three separate rows of four floats; the fourth matrix row is always 0,
  // 0, 0, 1 and has no place in the header.
  float* rows[3] = {h.srow_x, h.srow_y, h.srow_z};
  for (int r = 0; r < 3; r++)
    std::memcpy(rows[r], in[r], sizeof(float) * 4);

  const float sizes[3] = {1, 2.5f, 0.5f};
  // For the qform the new sizes in pixdim are enough, but the sform has them multiplied into its
  // columns and must be rescaled. The second column goes from length 3 to 2.5, so -3s becomes
  // -2.5s, while the offset column stays 10, -20, 30.
  NiftiIO::SetNiftiVoxelSize(&h, sizes);
  for (int k = 0; k < 3; k++)
    EXPECT_EQ(h.pixdim[k + 1], sizes[k]);
  float byQform[4][4], bySform[4][4];
  ASSERT_TRUE(NiftiIO::GetNiftiRotationMatrix(&h, byQform));
  // With the qform switched off, the same header answers from its sform, which makes the two
  // results comparable.
  h.qform_code = 0;
  ASSERT_TRUE(NiftiIO::GetNiftiRotationMatrix(&h, bySform));
  const float expected[4][4] = {
      {c, -2.5f * s, 0, 10}, {s, 2.5f * c, 0, -20}, {0, 0, -0.5f, 30}, {0, 0, 0, 1}};
  for (int r = 0; r < 4; r++)
    for (int k = 0; k < 4; k++)
    {
      EXPECT_NEAR(byQform[r][k], expected[r][k], 1e-5) << r << "," << k;
      EXPECT_NEAR(bySform[r][k], expected[r][k], 1e-5) << r << "," << k;
    }

  // Without an sform code the rows are not the file's matrix and stay as they were.
  h.sform_code = 0;
  std::memcpy(h.srow_x, in[0], sizeof(float) * 4);
  NiftiIO::SetNiftiVoxelSize(&h, sizes);
  EXPECT_EQ(0, std::memcmp(h.srow_x, in[0], sizeof(float) * 4));
}

// ---------------------------------------------------------------------------------------------------------
// Writing

namespace
{
// The kind selects the file layout: 1 is a single file, 2 a header and image pair, 0 an Analyze
// pair. The number of dimensions goes into dim[0] and the sizes follow from dim[1] on. Voxels are
// always 16-bit, so the data passed along must hold two bytes for each.
nifti_1_header Int16Header(int kind, std::vector<int> dims)
{
  nifti_1_header h;
  NiftiIO::InitializeNiftiHeader(&h, kind);
  h.dim[0] = short(dims.size());
  for (size_t k = 0; k < dims.size(); k++)
    h.dim[k + 1] = short(dims[k]);
  h.datatype = DT_INT16;
  h.bitpix = 16;
  h.pixdim[1] = h.pixdim[2] = h.pixdim[3] = 1.25f;
  return h;
}

// File contents, decompressed when the name ends in ".gz".
std::string Contents(const std::string& path)
{
  // Names shorter than the suffix cannot be compressed ones, and testing that first keeps the
  // subtraction from wrapping.
  if (path.size() < 3 || path.compare(path.size() - 3, 3, ".gz") != 0)
    return ReadWholeFile(path);
  znzFile f = znzopen(path.c_str(), "rb", 1);
  // A marker instead of an empty string, so that a file never written differs from one with no
  // content.
  if (znz_isnull(f))
    return "<missing>";
  std::string s;
  char buf[4096];
  size_t n;
  // A return of 0 ends the loop, and a shorter last block appends only the bytes really read.
  // Comparing decompressed content is necessary because two gzip files can differ while holding
  // the same data.
  while ((n = znzread(buf, 1, sizeof buf, f)) > 0)
    s.append(buf, n);
  znzclose(f);
  return s;
}

struct WriteCase
{
  int kind;
  const char* name;
  const char* header; // file names as nifticlib derives them
  // Null when header and voxels share one file. The last table row starts from the image's name,
  // which still has to produce both files of the pair.
  const char* image;
};

const WriteCase WRITE_CASES[] = {{1, "w.nii", "w.nii", nullptr}, {1, "w.nii.gz", "w.nii.gz", nullptr},
                                 {2, "w.hdr", "w.hdr", "w.img"}, {2, "w.hdr.gz", "w.hdr.gz", "w.img.gz"},
                                 {0, "w.hdr", "w.hdr", "w.img"}, {0, "w.img", "w.hdr", "w.img"}};
} // namespace

TEST(NiftiIOTest, WrittenFilesMatchNifticlibsOwnWriter)
{
  std::vector<short> data(4 * 3 * 2);
  for (size_t k = 0; k < data.size(); k++)
    data[k] = short(k * 1000 - 9000);
  for (const WriteCase& c : WRITE_CASES)
  {
    // Three folders, so that all writers can use the same file name and the files compare one to
    // one.
    TempDir ours, theirs, streamed;
    nifti_1_header h = Int16Header(c.kind, {4, 3, 2});
    ASSERT_TRUE(NiftiIO::WriteData(ours.File(c.name).c_str(), &h, data.data())) << c.name;

    nifti_image* nim = nifti_convert_nhdr2nim(h, theirs.File(c.name).c_str());
    // The image only borrows the vector's memory. The pointer has to be cleared before
    // nifti_image_free, which would otherwise free storage that the vector owns.
    nim->data = data.data();
    nifti_image_write(nim);
    nim->data = nullptr;
    nifti_image_free(nim);

    // Streaming: header at Open, the voxels in two blocks.
    NiftiIO io;
    ASSERT_TRUE(io.Open(streamed.File(c.name).c_str(), &h, 1));
    // Sizes are in bytes while the pointer moves in voxels: 20 bytes are 10 shorts, so the second
    // block starts at element 10 and has 48 - 20 = 28 bytes left.
    ASSERT_TRUE(io.WriteDataBlock(data.data(), 20));
    ASSERT_TRUE(io.WriteDataBlock(data.data() + 10, int(data.size() * 2 - 20)));
    // Part of the check, since errors in buffered output can surface as late as here. The file
    // must also be closed before it is read below.
    ASSERT_TRUE(io.Close());

    for (const char* file : {c.header, c.image})
    {
      if (!file)
        continue;
      std::string expected = Contents(theirs.File(file));
      ASSERT_NE(expected, "<missing>") << file;
      EXPECT_EQ(Contents(ours.File(file)), expected) << c.name << ": " << file;
      EXPECT_EQ(Contents(streamed.File(file)), expected) << c.name << " streamed: " << file;
    }
    if (!c.image)
    {
      // Counts the folder's entries, to make sure that a single-file layout does not leave a
      // second file beside it.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ours.Path()), {}), 1) << "one file only";
    }

    std::vector<short> back(data.size());
    ASSERT_TRUE(NiftiIO::ReadAsShort(ours.File(c.header).c_str(), back.data(), 0, 0));
    EXPECT_EQ(back, data);
  }
}

TEST(NiftiIOTest, InitializedHeadersPickTheFileLayout)
{
  TempDir dir;
  nifti_1_header h;
  // Garbage in every byte first, so a field that the initialiser forgets does not happen to be
  // zero.
  std::memset(&h, 0x33, sizeof h);
  NiftiIO::InitializeNiftiHeader(&h, 1);
  EXPECT_EQ(h.sizeof_hdr, 348);
  EXPECT_EQ(h.dim[0], 1);
  EXPECT_EQ(h.dim[1], 0);
  // The NIfTI codes for millimetres (2) and seconds (8), added up in one field.
  EXPECT_EQ(h.xyzt_units, 10);
  EXPECT_STREQ(h.magic, "n+1");
  EXPECT_EQ(h.qform_code, 0);

  short v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  h = Int16Header(1, {2, 2, 2});
  ASSERT_TRUE(NiftiIO::WriteData(dir.File("one.nii.gz").c_str(), &h, v));
  std::string gz = ReadWholeFile(dir.File("one.nii.gz"));
  ASSERT_GE(gz.size(), 2u);
  // The two bytes every gzip file starts with; they show that the suffix alone made the writer
  // compress.
  EXPECT_EQ((unsigned char)gz[0], 0x1f);
  EXPECT_EQ((unsigned char)gz[1], 0x8b);
  EXPECT_FALSE(std::filesystem::exists(dir.File("one.img")));

  h = Int16Header(2, {2, 2, 2});
  EXPECT_STREQ(h.magic, "ni1");
  ASSERT_TRUE(NiftiIO::WriteData(dir.File("two.hdr").c_str(), &h, v));
  // Eight voxels of two bytes and nothing else: in a pair, the image file has no header or offset
  // in front.
  EXPECT_EQ(std::filesystem::file_size(dir.File("two.img")), 16u);
  EXPECT_FALSE(NiftiIO::IsAnalyze(dir.File("two.hdr").c_str()));

  h = Int16Header(0, {2, 2, 2});
  EXPECT_EQ(h.magic[0], '\0');
  ASSERT_TRUE(NiftiIO::WriteData(dir.File("old.hdr").c_str(), &h, v));
  // The bare header without anything behind it, unlike a .nii file, whose voxels start at byte
  // 352.
  EXPECT_EQ(std::filesystem::file_size(dir.File("old.hdr")), 348u);
  EXPECT_TRUE(NiftiIO::IsAnalyze(dir.File("old.hdr").c_str()));
}

TEST(NiftiIOTest, WriteFailuresAreReported)
{
  TempDir dir;
  // A plain file where the paths below expect a folder. This fails for any user, unlike a folder
  // with restricted rights, which an administrator can still write to.
  ASSERT_TRUE(WriteWholeFile(dir.File("plain"), "x"));
  short v[8] = {};
  nifti_1_header h = Int16Header(1, {2, 2, 2});
  // A folder that cannot exist (its parent is a file).
  for (const char* name : {"plain/a.nii", "plain/a.nii.gz", "plain/a.hdr"})
  {
    EXPECT_FALSE(NiftiIO::WriteData(dir.File(name).c_str(), &h, v)) << name;
    NiftiIO io;
    // The failure must show at Open, because that is where the header is written. After it the
    // object counts as closed and refuses voxel blocks.
    EXPECT_FALSE(io.Open(dir.File(name).c_str(), &h, 1)) << name;
    EXPECT_FALSE(io.WriteDataBlock(v, 16));
  }
  // The image file of a pair cannot be created.
  nifti_1_header pair = Int16Header(2, {2, 2, 2});
  // A folder that already has the image's name: the header can still be created, but the second
  // file cannot, and the call as a whole must fail.
  std::filesystem::create_directory(dir.File("p.img"));
  EXPECT_FALSE(NiftiIO::WriteData(dir.File("p.hdr").c_str(), &pair, v));

  EXPECT_FALSE(NiftiIO::WriteData(dir.File("n.nii").c_str(), nullptr, v));
  EXPECT_FALSE(NiftiIO::WriteData(dir.File("n.nii").c_str(), &h, nullptr));
  NiftiIO closed;
  EXPECT_FALSE(closed.WriteDataBlock(v, 16));
  // Opening for writing needs a header to write, whereas for reading the header pointer may be
  // null.
  EXPECT_FALSE(closed.Open(dir.File("n.nii").c_str(), nullptr, 1));
}

// On Linux, /dev/full accepts being opened and then fails each write with "no space left". This
// makes it possible to test errors that appear only when buffers are flushed.
TEST(NiftiIOTest, WritesToAFullDeviceFail)
{
  if (!std::filesystem::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  short v[8] = {};
  nifti_1_header h = Int16Header(1, {2, 2, 2});
  for (const char* name : {"full.nii", "full.nii.gz"})
  {
    // The link gives the device a name with the right suffix, which decides whether the writer
    // compresses.
    std::filesystem::create_symlink("/dev/full", dir.File(name));
    // Everything fits the stdio buffer: the failure shows only when the file is closed.
    EXPECT_FALSE(NiftiIO::WriteData(dir.File(name).c_str(), &h, v)) << name;

    NiftiIO io;
    // Open and the small block still succeed, as nothing has reached the device yet. The result of
    // Close is the first to tell the truth, so callers must not ignore it.
    ASSERT_TRUE(io.Open(dir.File(name).c_str(), &h, 1)) << name;
    EXPECT_TRUE(io.WriteDataBlock(v, 16));
    EXPECT_FALSE(io.Close()) << name;
  }
  // A block larger than any buffer fails at once, and the file stays reported as incomplete.
  std::vector<char> big(1 << 20, 1);
  // 512 * 1024 voxels of two bytes are exactly the 1 << 20 bytes of the block.
  nifti_1_header bigHeader = Int16Header(1, {512, 1024, 1});
  NiftiIO io;
  ASSERT_TRUE(io.Open(dir.File("full.nii").c_str(), &bigHeader, 1));
  EXPECT_FALSE(io.WriteDataBlock(big.data(), int(big.size())));
  // Must still fail after the write error was reported once; otherwise a caller that checks only
  // Close would take the file for complete.
  EXPECT_FALSE(io.Close());
}

// ---------------------------------------------------------------------------------------------------------
// Automatic threshold

TEST(NiftiIOTest, AutoThresholdUsesTheFirstVolume)
{
  TempDir dir;
  VolumeFixtureSpec spec;
  spec.datatype = DT_INT16;
  spec.dims = {10, 10, 4, 2};
  std::vector<double> values(spec.VoxelCount());
  // One volume is 10 * 10 * 4 voxels, half of the file.
  const size_t volume = 400;
  for (size_t k = 0; k < volume; k++)
    values[k] = (k % 3 == 0) ? double(k % 5) : 95 + double(k % 11); // background 0..4, tissue 95..105
  // Far above all values of the first volume, so including any of these would move the upper end
  // of the range away from 105.
  for (size_t k = volume; k < values.size(); k++)
    values[k] = 30000;
  std::string path = WriteVolumeFixture(dir.File("t"), VolumeForm::NiiGz, spec, values);

  std::vector<float> first(values.begin(), values.begin() + volume);
  double expectedRange[2];
  // The same calculation on voxels taken from memory. It gets floats, the type the file's voxels
  // are converted to, so that both thresholds can agree.
  double expected = CMyMath::GetAutoThreshold(first.data(), long(volume), 50, expectedRange, nullptr);
  double range[2] = {-1, -1};
  double threshold = NiftiIO::GetAutoThreshold(path.c_str(), 50, range);
  EXPECT_DOUBLE_EQ(threshold, expected);
  EXPECT_EQ(range[0], 0);
  EXPECT_EQ(range[1], 105);
  // A file that cannot be read gives a threshold of 0, without any other sign of the failure.
  EXPECT_EQ(NiftiIO::GetAutoThreshold(dir.File("none.nii").c_str(), 50, range), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Static reads keep a stream open between calls; they must still see a file that changed.

TEST(NiftiIOTest, StaticReadsSeeFilesThatChanged)
{
  TempDir dir;
  VolumeFixtureSpec spec;
  spec.dims = {4, 4, 6};
  // Every voxel is the base plus its own index, so one value tells both which version of the file
  // was read and from which position.
  auto valuesFrom = [&](int base)
  {
    std::vector<double> v(spec.VoxelCount());
    for (size_t k = 0; k < v.size(); k++)
      v[k] = base + double(k);
    return v;
  };
  const VolumeForm forms[] = {VolumeForm::Nii, VolumeForm::NiiGz};
  for (VolumeForm form : forms)
  {
    // Two sets of files: the "c" files are changed later on, the "t" files stay as they are while
    // the threads read them.
    WriteVolumeFixture(dir.File(std::string("c") + VolumeFormName(form)), form, spec, valuesFrom(0));
    WriteVolumeFixture(dir.File(std::string("t") + VolumeFormName(form)), form, spec, valuesFrom(0));
  }
  // Files changed less than a moment ago are never trusted to be unchanged; let these age.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));

  // Threads reading the same files at once each get a stream of their own.
  std::vector<std::thread> threads;
  // One counter for each thread, so no lock is needed; they are looked at only after all threads
  // have been joined.
  std::vector<int> errors(4, 0);
  for (int t = 0; t < 4; t++)
    threads.emplace_back(
        [&, t]
        {
          for (int round = 0; round < 20; round++)
            for (VolumeForm form : forms)
            {
              std::string path = dir.File(std::string("t") + VolumeFormName(form)) + VolumeFormSuffix(form);
              for (int k = 0; k < 6; k++)
              {
                // Odd threads walk backwards from slice 5. Even ones step by 5 modulo 6: thread 0
                // takes 0, 5, 4, 3, 2, 1 and thread 2 starts at 2. The threads thus want different
                // positions in one file, and a shared stream would hand them each other's slices.
                int z = (t % 2) ? 5 - k : (k * 5 + t) % 6;
                short out[16];
                // Slice z holds z * 16 up to z * 16 + 15, so checking both ends also catches a
                // read that starts right but is disturbed halfway.
                if (!NiftiIO::ReadAsShort(path.c_str(), out, z * 16, 16) || out[0] != z * 16 ||
                    out[15] != z * 16 + 15)
                  errors[t]++;
              }
            }
        });
  for (std::thread& th : threads)
    th.join();
  EXPECT_EQ(errors, std::vector<int>(4, 0));

  for (VolumeForm form : forms)
  {
    std::string path = dir.File(std::string("c") + VolumeFormName(form)) + VolumeFormSuffix(form);
    short out[16];
    for (int z : {0, 3, 5, 1})
    {
      // Several reads in mixed order first, so that a stream for this file is likely to be open
      // when it changes.
      ASSERT_TRUE(NiftiIO::ReadAsShort(path.c_str(), out, z * 16, 16));
      EXPECT_EQ(out[0], z * 16);
    }
    // Rewritten in place with the same size.
    WriteVolumeFixture(dir.File(std::string("c") + VolumeFormName(form)), form, spec, valuesFrom(1000));
    // Voxel 16 of the new content is 1000 + 16. Size and path are unchanged, so neither can serve
    // to detect the rewrite.
    ASSERT_TRUE(NiftiIO::ReadAsShort(path.c_str(), out, 16, 16));
    EXPECT_EQ(out[0], 1016);
    // Replaced by a new file.
    std::filesystem::remove(path);
    WriteVolumeFixture(dir.File(std::string("c") + VolumeFormName(form)), form, spec, valuesFrom(2000));
    // A stream still open on the removed file would go on delivering the old voxels, here 1032
    // instead of 2032.
    ASSERT_TRUE(NiftiIO::ReadAsShort(path.c_str(), out, 32, 16));
    EXPECT_EQ(out[0], 2032);
    // Written by this process.
    nifti_1_header h;
    // The header is taken from the file itself, so the rewritten one has the same grid of 4 * 4 *
    // 6 = 96 voxels and the same type.
    ASSERT_TRUE(NiftiIO::ReadHeader(path.c_str(), &h));
    std::vector<short> data(96, 5);
    ASSERT_TRUE(NiftiIO::WriteData(path.c_str(), &h, data.data()));
    // Follows the write at once, with no pause in between, so the change has to be noticed even
    // within the same instant.
    ASSERT_TRUE(NiftiIO::ReadAsShort(path.c_str(), out, 32, 16));
    EXPECT_EQ(out[0], 5);
    // Gone.
    std::filesystem::remove(path);
    // On POSIX systems a deleted file stays readable through a stream opened earlier, so the path
    // itself has to be checked before each read.
    EXPECT_FALSE(NiftiIO::ReadAsShort(path.c_str(), out, 32, 16));
  }
}

/*
 * Checks how a volume file turns into voxels, display settings, slice pixels and VTK slice actors.
 * Most tests write a tiny volume with known values into a temporary directory, load it through
 * ImageData, and compare the result with figures worked out by hand. Loading sets window and level
 * from the voxels, so tests that need exact grey values overwrite both after the load and before
 * asking for pixels or an actor. Colour is checked along two paths: the 32-bit pixel buffer, and
 * the VTK pipeline behind an actor, which has to be run before its output can be read.
 */
#include "ImageData.h"

#include "MyUtils.h"
#include "TempDir.h"
#include "TrackDoc.h"
#include "VolumeFixtures.h"

#include <gtest/gtest.h>

#include <vtkAlgorithm.h>
#include <vtkImageActor.h>
#include <vtkImageData.h>
#include <vtkImageSliceMapper.h>
#include <vtkLookupTable.h>
#include <vtkNew.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace
{
// Value of voxel (x, y, z) in the fixtures that must be told apart after reordering.
double CodeOf(int x, int y, int z)
{
  // Each index gets its own decimal digit, so codes stay distinct while every index is below 10:
  // voxel (1, 2, 3) gives 1 + 1 + 20 + 300 = 322. The leading 1 keeps the first voxel apart from
  // memory that was merely zeroed.
  return 1 + x + 10 * y + 100 * z;
}

// Both vectors are taken by value and moved into the spec, so callers can pass brace lists. The
// dims may have a fourth entry for a series while pixdim keeps its three spatial sizes.
VolumeFixtureSpec Spec(int datatype, std::vector<int> dims, std::vector<float> pixdim = {1, 1, 1})
{
  VolumeFixtureSpec spec;
  spec.datatype = datatype;
  spec.dims = std::move(dims);
  spec.pixdim = std::move(pixdim);
  return spec;
}

// A float32 volume holding `values` (x fastest).
std::string WriteFloatVolume(const TempDir& dir, const std::string& name, std::vector<int> dims,
                             const std::vector<double>& values, std::vector<float> pixdim = {1, 1, 1})
{
  return WriteVolumeFixture(dir.File(name), VolumeForm::Nii,
                            Spec(DT_FLOAT32, std::move(dims), std::move(pixdim)), values);
}

// The channels are ints rather than bytes so that a failed expectation prints plain numbers.
struct Pixel
{
  int r, g, b, a;
};

// Pixel i of a GetRGB32Pixel buffer, whatever the host's byte order.
Pixel PixelAt(const std::vector<unsigned char>& buffer, size_t i)
{
  const unsigned char* p = &buffer[i * 4];
  // A pixel is one 32-bit word with alpha in the top byte, then red, green and blue. In memory
  // that reads A, R, G, B on a big-endian host and B, G, R, A on a little-endian one.
  if (CMyUtils::isBigEndian())
    return {p[1], p[2], p[3], p[0]};
  return {p[2], p[1], p[0], p[3]};
}

// Window and level under which a grey value equals the voxel value for values 0 .. 255.
void SetIdentityWindow(ImageData& image)
{
  // The window runs from level - window / 2 = 0 to level + window / 2 = 255, so the grey (v - 0) *
  // 255 / 255 is v itself.
  image.m_dWindow = 255;
  image.m_dLevel = 127.5;
}

// Runs the actor's colour mapping and returns its output.
vtkImageData* MappedInput(vtkImageActor* actor)
{
  // The colour mapping is whatever algorithm feeds the actor's mapper, so reading its output shows
  // the colours before any rendering takes place.
  vtkAlgorithm* source = actor->GetMapper()->GetInputAlgorithm();
  // An actor that was never given a slice has no input algorithm. Returning null lets the caller's
  // ASSERT_NE report that instead of crashing here.
  if (!source)
    return nullptr;
  // VTK pipelines run on demand, so without this update the output could still be empty or stale.
  source->Update();
  // The returned image belongs to the pipeline, so use it only while the actor keeps that pipeline
  // alive.
  return vtkImageData::SafeDownCast(source->GetOutputDataObject(0));
}
} // namespace

// ---- Loading and voxel order ----

struct OrderCase
{
  // The string is both the input order given to the loader and the suffix of the test name, so it
  // must be unique among the cases and hold only characters GoogleTest accepts in names.
  const char* order;
  // Where input voxel (x, y, z) of an n0 x n1 x n2 volume lands in LPS.
  std::function<void(const int* in, const int* n, int* out)> map;
  int dimAxis[3]; // output dimension i is input dimension dimAxis[i]
};

// GoogleTest finds this overload by argument type and prints the order with it. Otherwise a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const OrderCase& c, std::ostream* os)
{
  *os << c.order;
}

class ImageDataOrderTest : public ::testing::TestWithParam<OrderCase>
{
};

// Loads one volume under the given input order and checks the reported geometry first, because the
// voxel loop below uses the reported dimensions to compute its index.
TEST_P(ImageDataOrderTest, VoxelsLandAtTheMappedIndex)
{
  const OrderCase& c = GetParam();
  TempDir dir;
  // The three sizes differ, and so do the three spacings, so swapping any two axes shows up in the
  // geometry checks as well as in the voxels.
  const int n[3] = {2, 3, 4};
  const float pixdim[3] = {1.5f, 2.f, 3.f};
  std::vector<double> values;
  for (int z = 0; z < n[2]; z++)
    for (int y = 0; y < n[1]; y++)
      for (int x = 0; x < n[0]; x++)
        values.push_back(CodeOf(x, y, z));
  const std::string path =
      WriteVolumeFixture(dir.File("t1"), VolumeForm::NiiGz,
                         Spec(DT_INT16, {n[0], n[1], n[2]}, {pixdim[0], pixdim[1], pixdim[2]}), values);
  ASSERT_FALSE(path.empty());

  ImageData image;
  // No output order is given here. The expected maps lead to LPS, so the test also pins LPS as the
  // default.
  ASSERT_TRUE(image.LoadImageData(path.c_str(), c.order, nullptr));
  EXPECT_EQ(image.m_nError, 0);
  EXPECT_EQ(image.m_strFileName.toStdString(), path);
  // The header goes on describing the file, not the reordered volume: for "sla" the first output
  // dimension is 3 while dim[1] is still 2.
  EXPECT_EQ(image.m_niftiHeader.dim[1], n[0]);
  EXPECT_EQ(image.m_niftiHeader.dim[3], n[2]);
  EXPECT_FALSE(image.m_bRGB);
  EXPECT_FALSE(image.m_bResliced);

  int dim[3];
  float voxelSize[3], origin[3];
  ASSERT_TRUE(image.GetImageInfo(dim, voxelSize, origin));
  for (int i = 0; i < 3; i++)
  {
    EXPECT_EQ(dim[i], n[c.dimAxis[i]]) << "axis " << i;
    EXPECT_FLOAT_EQ(voxelSize[i], pixdim[c.dimAxis[i]]) << "axis " << i;
    // The origin is the centre of the first voxel, not its corner, so a spacing of 1.5 gives 0.75.
    EXPECT_FLOAT_EQ(origin[i], pixdim[c.dimAxis[i]] / 2) << "axis " << i;
  }

  const float* voxels = image.GetScalarPointer();
  ASSERT_NE(voxels, nullptr);
  for (int z = 0; z < n[2]; z++)
    for (int y = 0; y < n[1]; y++)
      for (int x = 0; x < n[0]; x++)
      {
        const int in[3] = {x, y, z};
        int out[3];
        c.map(in, n, out);
        // For "sla", input voxel (1, 2, 3) maps to (2, 0, 1) in a 3 x 4 x 2 output, so index 2 + 3
        // * (0 + 4 * 1) = 14 must hold 322.
        EXPECT_EQ(voxels[out[0] + dim[0] * (out[1] + dim[1] * out[2])], CodeOf(x, y, z))
            << c.order << " voxel " << x << "," << y << "," << z;
      }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ImageDataOrderTest,
    ::testing::Values(OrderCase{"LPS",
                                [](const int* in, const int*, int* out)
                                { std::memcpy(out, in, 3 * sizeof(int)); },
                                {0, 1, 2}},
                      OrderCase{"RAS",
                                [](const int* in, const int* n, int* out)
                                {
                                  // An axis that runs the opposite way to LPS is mirrored with n -
                                  // 1 - i, so with two columns, column 0 lands at 1 and column 1
                                  // at 0.
                                  out[0] = n[0] - 1 - in[0];
                                  out[1] = n[1] - 1 - in[1];
                                  out[2] = in[2];
                                },
                                {0, 1, 2}},
                      OrderCase{"LAS",
                                [](const int* in, const int* n, int* out)
                                {
                                  out[0] = in[0];
                                  out[1] = n[1] - 1 - in[1];
                                  out[2] = in[2];
                                },
                                {0, 1, 2}},
                      // index 0 grows superior, 1 left, 2 anterior; lower-case letters count as upper-case
                      OrderCase{"sla",
                                [](const int* in, const int* n, int* out)
                                {
                                  // Here the axes are permuted as well as mirrored. Output x comes
                                  // from input index 1 and output z from input index 0, both
                                  // already in the LPS direction, while index 2 supplies y and is
                                  // reversed.
                                  out[0] = in[1];
                                  out[1] = n[2] - 1 - in[2];
                                  out[2] = in[0];
                                },
                                {1, 2, 0}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.order); });

// LPS to RPS reverses x alone, so 1, 2, 3 becomes 3, 2, 1. Only the ends are compared, because the
// middle voxel is the same either way.
TEST(ImageDataTest, OutputOrderOtherThanLpsIsHonoured)
{
  TempDir dir;
  const std::string path = WriteFloatVolume(dir, "ras", {3, 1, 1}, {1, 2, 3});
  ImageData image;
  ASSERT_TRUE(image.LoadImageData(path.c_str(), "LPS", "RPS"));
  const float* v = image.GetScalarPointer();
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[2], 1);
}

// A fourth dimension of 1 is still a single volume and must not be refused as a series.
TEST(ImageDataTest, FourDimensionalFileWithOneVolumeLoads)
{
  TempDir dir;
  const std::string path =
      WriteVolumeFixture(dir.File("one"), VolumeForm::Nii, Spec(DT_INT16, {2, 2, 1, 1}), {1, 2, 3, 4});
  ImageData image;
  ASSERT_TRUE(image.LoadImageData(path.c_str(), nullptr, nullptr));
  EXPECT_EQ(image.GetScalarPointer()[3], 4);
}

TEST(ImageDataTest, FileWithSeveralVolumesIsRefusedWithCode2)
{
  TempDir dir;
  const std::string path = WriteVolumeFixture(dir.File("series"), VolumeForm::Nii,
                                              Spec(DT_INT16, {2, 2, 1, 2}), {1, 2, 3, 4, 5, 6, 7, 8});
  ImageData image;
  EXPECT_FALSE(image.LoadImageData(path.c_str(), nullptr, nullptr));
  EXPECT_EQ(image.m_nError, ImageData::ERROR_MULTIPLE_VOLUMES);
  // The bare number is checked beside the enumerator, so renumbering the error codes fails here
  // even though the named comparison would still pass.
  EXPECT_EQ(image.m_nError, 2);
  int dim[3];
  // After a refusal the image must look empty: no dimensions and no scalars from a partly read
  // file.
  EXPECT_FALSE(image.GetImageDimension(dim));
  EXPECT_EQ(image.GetScalarPointer(), nullptr);
}

TEST(ImageDataTest, LoadFailuresCarryTheirReason)
{
  TempDir dir;
  // Header intact, voxel data cut short.
  const std::string truncated = WriteFloatVolume(dir, "cut", {4, 4, 4}, std::vector<double>(64, 1.0));
  ASSERT_FALSE(truncated.empty());
  {
    // The voxel data is 64 floats of 4 bytes, 256 bytes in all. Cutting 100 from the end leaves
    // the header whole and 156 bytes of data, so the failure comes from reading voxels and not
    // from opening the file.
    std::string bytes = ReadWholeFile(truncated);
    ASSERT_TRUE(WriteWholeFile(truncated, bytes.substr(0, bytes.size() - 100)));
  }
  const struct
  {
    std::string path;
    int error;
  } cases[] = {{dir.File("missing.nii"), ImageData::ERROR_OPEN}, {truncated, ImageData::ERROR_READ}};
  for (const auto& c : cases)
  {
    ImageData image;
    EXPECT_FALSE(image.LoadImageData(c.path.c_str(), nullptr, nullptr)) << c.path;
    EXPECT_EQ(image.m_nError, c.error) << c.path;
    EXPECT_EQ(image.GetScalarPointer(), nullptr) << c.path;
    // The file name stays empty after a failure, so a set name can be taken as the mark of a
    // successful load.
    EXPECT_TRUE(image.m_strFileName.isEmpty()) << c.path;
  }
}

TEST(ImageDataTest, OrdersThatNameOneAxisTwiceAreRefused)
{
  TempDir dir;
  const std::string path = WriteFloatVolume(dir, "v", {4, 2, 1}, std::vector<double>(8, 1.0));
  ImageData image;
  // Both A letters name the front-back axis, which leaves no input index for left-right, so no
  // mapping to the output exists.
  EXPECT_FALSE(image.LoadImageData(path.c_str(), "AAS", nullptr));
  EXPECT_EQ(image.m_nError, ImageData::ERROR_VOXEL_ORDER);
  EXPECT_EQ(image.GetScalarPointer(), nullptr);
}

TEST(ImageDataTest, EmptyImageHasNothingToGive)
{
  ImageData image;
  // The -1 entries act as markers: a call that fails must leave the caller's array as it was.
  int dim[3] = {-1, -1, -1};
  float size[3], origin[3];
  EXPECT_FALSE(image.GetImageInfo(dim, size, origin));
  EXPECT_FALSE(image.GetImageDimension(dim));
  EXPECT_EQ(dim[0], -1);
  EXPECT_EQ(image.GetScalarPointer(), nullptr);
  EXPECT_EQ(image.m_nError, 0);
  EXPECT_TRUE(image.m_strFileName.isEmpty());
  const int grid[3] = {2, 2, 2};
  const float voxel[3] = {1, 1, 1};
  // Reslicing without a volume has to be a harmless no-op, and the flag must not claim a resliced
  // volume that does not exist.
  image.Reslice(grid, voxel);
  EXPECT_FALSE(image.m_bResliced);
}

// ---- Value range, window and level ----

struct WindowLevelCase
{
  const char* name;
  std::vector<double> values;
  // The expected figures follow one rule. With s the smaller of mean - positive minimum and
  // maximum - mean, the display range is mean - s to mean + s, the window is 5 * s and the level
  // is the upper end of the display range. For 1, 2, 9 the mean is 4 and s is 3, giving 1 to 7,
  // window 15 and level 7.
  double min, max, displayLow, displayHigh, window, level;
};

// With no positive voxel the rule still runs: mean 0 and maximum -1 make s = min(1, -1) = -1, so
// the display range comes out reversed as 1 to -1 and the window negative, -5. The table pins that
// result as it is.
TEST(ImageDataTest, AutomaticWindowLevelFollowsThePositiveVoxels)
{
  const WindowLevelCase cases[] = {
      // positives 1, 2, 9: mean 4, low spread 3 < high spread 5
      {"low spread", {0, 1, 2, 9}, 0, 9, 1, 7, 15, 7},
      // positives 1, 7, 8: mean 16/3, high spread 8/3 < low spread 13/3
      {"high spread", {0, 1, 7, 8}, 0, 8, 16. / 3 - 8. / 3, 8, 5 * 8. / 3, 8},
      // equal spreads take the low one; negative voxels count for the range only
      {"negatives", {-5, 0, 2, 4}, -5, 4, 2, 4, 5, 4},
      // nothing positive: mean 0 and positive minimum = maximum
      {"no positive", {-3, -1, -2, -3}, -3, -1, 1, -1, -5, -1},
      {"all zero", {0, 0, 0, 0}, 0, 0, 0, 0, 0, 0},
  };
  TempDir dir;
  for (const auto& c : cases)
  {
    // The loop variable is a reference into the array, so its address minus the array start is the
    // case index, which gives every case its own file name.
    const std::string path =
        WriteFloatVolume(dir, std::string("wl") + std::to_string(&c - cases), {4, 1, 1}, c.values);
    ImageData image;
    ASSERT_TRUE(image.LoadImageData(path.c_str(), nullptr, nullptr)) << c.name;
    EXPECT_DOUBLE_EQ(image.m_dMin, c.min) << c.name;
    EXPECT_DOUBLE_EQ(image.m_dMax, c.max) << c.name;
    EXPECT_DOUBLE_EQ(image.m_dDisplayRange[0], c.displayLow) << c.name;
    EXPECT_DOUBLE_EQ(image.m_dDisplayRange[1], c.displayHigh) << c.name;
    // The window gets a tolerance because 5 * 8 / 3 is not exact in binary and can differ in the
    // last bits with the order of the operations.
    EXPECT_NEAR(image.m_dWindow, c.window, 1e-12) << c.name;
    EXPECT_DOUBLE_EQ(image.m_dLevel, c.level) << c.name;
  }
}

TEST(ImageDataTest, AllZeroImageShowsBlackEverywhere)
{
  TempDir dir;
  const std::string path = WriteFloatVolume(dir, "zero", {2, 2, 2}, std::vector<double>(8, 0.0));
  ImageData image;
  ASSERT_TRUE(image.LoadImageData(path.c_str(), nullptr, nullptr));
  ASSERT_EQ(image.m_dWindow, 0);

  // The filler is neither the expected 0 nor 255, so any byte the call fails to write is noticed.
  std::vector<unsigned char> buffer(2 * 2 * 4, 0xAB);
  // Floating-point exception flags stay set until cleared, so a division done earlier, for
  // instance while loading, would otherwise be blamed on the pixel call.
  std::feclearexcept(FE_ALL_EXCEPT);
  image.GetRGB32Pixel(buffer.data(), 2, 1);
  EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_INVALID)) << "window 0 divided by";
  for (size_t i = 0; i < 4; i++)
  {
    const Pixel p = PixelAt(buffer, i);
    // Channels cannot be negative, so a sum of zero proves that all three are zero.
    EXPECT_EQ(p.r + p.g + p.b, 0) << i;
    EXPECT_EQ(p.a, 255) << i;
  }

  // The actor takes the VTK mapping instead of the pixel buffer, so a zero window has to be
  // checked on this path separately.
  vtkNew<vtkImageActor> actor;
  image.BuildSliceActor(2, 0, actor);
  vtkImageData* mapped = MappedInput(actor);
  ASSERT_NE(mapped, nullptr);
  for (int c = 0; c < 3; c++)
    EXPECT_EQ(mapped->GetScalarComponentAsDouble(1, 1, 0, c), 0) << c;
}

TEST(ImageDataTest, ZeroWindowColourTableIsAStepAtTheLevel)
{
  ImageData image;
  // No file is loaded, since the colour table depends on window and level alone.
  image.m_dWindow = 0;
  image.m_dLevel = 0.5;
  std::feclearexcept(FE_ALL_EXCEPT);
  image.UpdateRGBLutTable();
  EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_INVALID)) << "window 0 divided by";
  // The size is asserted before the lookup because the packed index 16 * 4096 + 32 * 64 + 48 =
  // 67632 must lie within the table.
  ASSERT_EQ(image.m_lutRGB->GetNumberOfTableValues(), ImageData::RGB_TABLE_SIZE);
  double rgba[4];
  // red 16/64 below the level, green 32/64 at it, blue 48/64 above
  image.m_lutRGB->GetTableValue(16 * 4096 + 32 * 64 + 48, rgba);
  EXPECT_EQ(rgba[0], 0);
  // Green is exactly 32 / 64 = 0.5, the level itself, and must stay dark: with a zero window only
  // values strictly above the level light up.
  EXPECT_EQ(rgba[1], 0);
  EXPECT_EQ(rgba[2], 1);
  EXPECT_EQ(rgba[3], 1);
}

// ---- Slice pixels ----

TEST(ImageDataTest, GreyFollowsWindowAndLevel)
{
  TempDir dir;
  const std::string path = WriteFloatVolume(dir, "grey", {5, 1, 1}, {-1, 0, 50, 100, 101});
  ImageData image;
  ASSERT_TRUE(image.LoadImageData(path.c_str(), nullptr, nullptr));
  image.m_dLevel = 50;
  // The file holds one value just outside each end of this window, so -1 and 101 show that grey is
  // clamped to 0 and 255 rather than wrapping round in a byte.
  image.m_dWindow = 100; // lo 0, hi 100
  std::vector<unsigned char> buffer(5 * 4);
  image.GetRGB32Pixel(buffer.data(), 2, 0);
  const int expected[5] = {0, 0, 127, 255, 255}; // 50 * 255 / 100 = 127.5 truncated
  for (size_t i = 0; i < 5; i++)
  {
    const Pixel p = PixelAt(buffer, i);
    EXPECT_EQ(p.r, expected[i]) << i;
    EXPECT_EQ(p.g, expected[i]) << i;
    EXPECT_EQ(p.b, expected[i]) << i;
    EXPECT_EQ(p.a, 255) << i;
  }
  // Byte order of the host's 32-bit RGB: blue first on little-endian hosts.
  if (!CMyUtils::isBigEndian())
  {
    image.m_dLevel = 0;
    image.m_dWindow = 0; // step: only 50, 100, 101 above it
    image.GetRGB32Pixel(buffer.data(), 2, 0);
    // Byte 8 is the blue of pixel 2, whose value 50 is above the level. Bytes 4 and 7 are the blue
    // and alpha of pixel 1, whose value 0 sits on the level: black, yet still opaque.
    EXPECT_EQ(buffer[8], 255);
    EXPECT_EQ(buffer[4], 0);
    EXPECT_EQ(buffer[7], 255);
  }
}

TEST(ImageDataTest, SlicePixelsRunFromTheTopRow)
{
  // 2 x 3 x 4 volume with value x + 2y + 6z (0 .. 23), shown unchanged by the identity window.
  TempDir dir;
  std::vector<double> values;
  // Every voxel has its own value and all are below 256, so each grey names exactly one voxel.
  // Voxel (1, 2, 3), for example, is 1 + 4 + 18 = 23.
  for (int i = 0; i < 24; i++)
    values.push_back(i);
  const std::string path = WriteFloatVolume(dir, "order", {2, 3, 4}, values);
  ImageData image;
  ASSERT_TRUE(image.LoadImageData(path.c_str(), nullptr, nullptr));
  SetIdentityWindow(image);
  auto value = [](int x, int y, int z) { return x + 2 * y + 6 * z; };

  const struct
  {
    int axis, slice;
    std::vector<int> expected;
  } cases[] = {
      // rows z 3 .. 0, columns y
      {0,
       1,
       {value(1, 0, 3), value(1, 1, 3), value(1, 2, 3), value(1, 0, 2), value(1, 1, 2), value(1, 2, 2),
        value(1, 0, 1), value(1, 1, 1), value(1, 2, 1), value(1, 0, 0), value(1, 1, 0), value(1, 2, 0)}},
      // rows z 3 .. 0, columns x
      {1,
       2,
       {value(0, 2, 3), value(1, 2, 3), value(0, 2, 2), value(1, 2, 2), value(0, 2, 1), value(1, 2, 1),
        value(0, 2, 0), value(1, 2, 0)}},
      // rows y 0 .. 2, columns x
      {2,
       3,
       {value(0, 0, 3), value(1, 0, 3), value(0, 1, 3), value(1, 1, 3), value(0, 2, 3), value(1, 2, 3)}},
  };
  for (const auto& c : cases)
  {
    // The expected list also sets the buffer size, so it must name every pixel of the slice: 3 x 4
    // for axis 0, 2 x 4 for axis 1 and 2 x 3 for axis 2.
    std::vector<unsigned char> buffer(c.expected.size() * 4);
    image.GetRGB32Pixel(buffer.data(), c.axis, c.slice);
    for (size_t i = 0; i < c.expected.size(); i++)
      EXPECT_EQ(PixelAt(buffer, i).r, c.expected[i]) << "axis " << c.axis << " pixel " << i;
  }
}

TEST(ImageDataTest, SliceOutOfRangeLeavesTheBufferUnchanged)
{
  TempDir dir;
  const std::string path = WriteFloatVolume(dir, "range", {2, 3, 4}, std::vector<double>(24, 7.0));
  ImageData image;
  ASSERT_TRUE(image.LoadImageData(path.c_str(), nullptr, nullptr));
  const struct
  {
    // The cases cover the first slice past the end of each axis, negative slices, and axis numbers
    // on either side of 0 to 2.
    int axis, slice;
  } cases[] = {{0, 2}, {1, 3}, {2, 4}, {0, -1}, {2, -5}, {3, 0}, {-1, 0}};
  for (const auto& c : cases)
  {
    // 64 bytes hold 16 pixels, more than the largest slice here (3 x 4 = 12), so a slice drawn by
    // mistake would land inside the buffer and show up in the comparison.
    std::vector<unsigned char> buffer(64, 0xAB);
    image.GetRGB32Pixel(buffer.data(), c.axis, c.slice);
    EXPECT_EQ(buffer, std::vector<unsigned char>(64, 0xAB)) << c.axis << " " << c.slice;
  }
}

// ---- RGB images ----

TEST(ImageDataTest, RgbVoxelsArePackedAndShownInTheirColours)
{
  TempDir dir;
  // three voxels: (R, G, B) triples
  const std::vector<double> rgb = {255, 0, 0, 8, 130, 252, 0, 0, 0};
  const std::string path =
      WriteVolumeFixture(dir.File("rgb"), VolumeForm::Nii, Spec(DT_RGB24, {3, 1, 1}), rgb);
  ImageData image;
  ASSERT_TRUE(image.LoadImageData(path.c_str(), nullptr, nullptr));
  EXPECT_TRUE(image.m_bRGB);
  // Channels are treated as fractions, so window 1 around level 0.5 covers 0 to 1 and shows the
  // colours unchanged.
  EXPECT_EQ(image.m_dWindow, 1);
  EXPECT_EQ(image.m_dLevel, 0.5);
  EXPECT_EQ(image.m_dMin, 0);
  EXPECT_EQ(image.m_dMax, 1);
  // the display range comes from the packed values: positives 258048 and 10303, equal spreads
  EXPECT_DOUBLE_EQ(image.m_dDisplayRange[0], 10303);
  // The mean of the two positives is 134175.5 and each lies 123872.5 away from it, so the display
  // range reaches exactly from one to the other.
  EXPECT_DOUBLE_EQ(image.m_dDisplayRange[1], 258048);

  const float* v = image.GetScalarPointer();
  EXPECT_EQ(v[0], 63 * 4096);
  // Each channel is cut to 6 bits by dividing by 4 and packed as r * 4096 + g * 64 + b, so (8,
  // 130, 252) becomes 2, 32 and 63. The largest code fits a float exactly.
  EXPECT_EQ(v[1], 2 * 4096 + 32 * 64 + 63);
  EXPECT_EQ(v[2], 0);

  std::vector<unsigned char> buffer(3 * 4);
  image.GetRGB32Pixel(buffer.data(), 2, 0);
  // The two lowest bits of each channel are lost in packing, so 255 comes back as 63 * 4 = 252 and
  // 130 as 32 * 4 = 128.
  const Pixel expected[3] = {{252, 0, 0, 255}, {8, 128, 252, 255}, {0, 0, 0, 255}};
  for (size_t i = 0; i < 3; i++)
  {
    const Pixel p = PixelAt(buffer, i);
    // channel6 * 4 / 255 scaled back by 255 may land one below
    EXPECT_NEAR(p.r, expected[i].r, 1) << i;
    EXPECT_NEAR(p.g, expected[i].g, 1) << i;
    EXPECT_NEAR(p.b, expected[i].b, 1) << i;
    EXPECT_EQ(p.a, 255) << i;
  }

  // The 3-D slices go through the colour table, which gives each packed value its own entry.
  vtkNew<vtkImageActor> actor;
  image.BuildSliceActor(2, 0, actor);
  ASSERT_EQ(image.m_lutRGB->GetNumberOfTableValues(), ImageData::RGB_TABLE_SIZE);
  double rgba[4];
  image.m_lutRGB->GetColor(v[1], rgba);
  // the table keeps its colours as bytes
  EXPECT_NEAR(rgba[0], 2 / 64.0, 1 / 255.0);
  EXPECT_NEAR(rgba[1], 32 / 64.0, 1 / 255.0);
  EXPECT_NEAR(rgba[2], 63 / 64.0, 1 / 255.0);
  vtkImageData* mapped = MappedInput(actor);
  ASSERT_NE(mapped, nullptr);
  // Full red is stored as 63 of 64 steps, so the table yields about 251 and not 255.
  EXPECT_NEAR(mapped->GetScalarComponentAsDouble(0, 0, 0, 0), 255 * 63 / 64.0, 1);
  EXPECT_EQ(mapped->GetScalarComponentAsDouble(0, 0, 0, 1), 0);
  EXPECT_NEAR(mapped->GetScalarComponentAsDouble(1, 0, 0, 1), 255 * 32 / 64.0, 1);
  EXPECT_EQ(mapped->GetScalarComponentAsDouble(2, 0, 0, 2), 0);
}

TEST(ImageDataTest, ResliceOfRgbImageKeepsWholeColours)
{
  TempDir dir;
  std::vector<double> rgb;
  for (int i = 0; i < 8; i++)
  {
    rgb.push_back(i * 32);
    rgb.push_back(255 - i * 32);
    rgb.push_back(i % 2 ? 255 : 0);
  }
  const std::string path =
      WriteVolumeFixture(dir.File("rgb"), VolumeForm::Nii, Spec(DT_RGB24, {8, 1, 1}), rgb);
  ImageData image;
  ASSERT_TRUE(image.LoadImageData(path.c_str(), nullptr, nullptr));
  // Interpolating between two packed values would carry from one channel into the next and invent
  // colours. Each resliced voxel must therefore be one of the values present before reslicing.
  const std::set<float> packed(image.GetScalarPointer(), image.GetScalarPointer() + 8);
  const int grid[3] = {5, 1, 1};
  // Five voxels of 1.6 mm span the same 8 mm as the eight 1 mm voxels, but the centres no longer
  // coincide, so a choice between neighbours really has to be made.
  const float voxel[3] = {1.6f, 1, 1};
  image.Reslice(grid, voxel);
  ASSERT_TRUE(image.m_bResliced);
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(packed.count(image.GetScalarPointer()[i]), 1u) << i;
}

// ---- Reslicing ----

TEST(ImageDataTest, ResliceKeepsTheMillimetreFrame)
{
  // Ramp along x on a 1 mm grid: voxel centre (i + 0.5) mm holds i, so position p mm holds p - 0.5.
  TempDir dir;
  std::vector<double> values;
  for (int z = 0; z < 2; z++)
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 8; x++)
        values.push_back(x);
  const std::string path = WriteFloatVolume(dir, "ramp", {8, 2, 2}, values);
  ImageData image;
  ASSERT_TRUE(image.LoadImageData(path.c_str(), nullptr, nullptr));
  const double min = image.m_dMin, max = image.m_dMax, window = image.m_dWindow, level = image.m_dLevel;

  // Four voxels of 2 mm cover the same 8 mm along x, with centres at 1, 3, 5 and 7 mm. The one at
  // 3 mm falls between the inputs 2 and 3 and must read 2.5.
  const int grid[3] = {4, 1, 1};
  const float voxel[3] = {2, 1, 1};
  image.Reslice(grid, voxel);
  EXPECT_TRUE(image.m_bResliced);
  int dim[3];
  float size[3], origin[3];
  ASSERT_TRUE(image.GetImageInfo(dim, size, origin));
  for (int i = 0; i < 3; i++)
  {
    EXPECT_EQ(dim[i], grid[i]);
    EXPECT_EQ(size[i], voxel[i]);
    EXPECT_EQ(origin[i], voxel[i] / 2);
  }
  // new centres at 3 mm and 5 mm (the interior voxels, clear of the edge handling)
  EXPECT_NEAR(image.GetScalarPointer()[1], 2.5, 1e-3);
  EXPECT_NEAR(image.GetScalarPointer()[2], 4.5, 1e-3);
  // the range and display settings stay those of the file
  EXPECT_EQ(image.m_dMin, min);
  EXPECT_EQ(image.m_dMax, max);
  EXPECT_EQ(image.m_dWindow, window);
  EXPECT_EQ(image.m_dLevel, level);
  // The header still gives the file's 8 columns although the volume now has 4, so take current
  // dimensions from GetImageInfo and not from the header.
  EXPECT_EQ(image.m_niftiHeader.dim[1], 8);

  // Clearing ends the resliced state but does not empty the image: scalars are still available
  // afterwards.
  image.Clear();
  EXPECT_FALSE(image.m_bResliced);
  EXPECT_NE(image.GetScalarPointer(), nullptr);
}

TEST(ImageDataTest, ReportedVoxelSizeDecidesTheResliceThreshold)
{
  // The document reslices when a spacing differs from its grid by 0.001 mm or more; the image must report
  // the file's voxel size unrounded for the document to decide right.
  const struct
  {
    // Only the middle spacing varies. At 2.0005 the difference is half the threshold and the grid
    // is kept, while 1.998 shows that a smaller spacing counts just like a larger one.
    float pixdim;
    bool resliced;
  } cases[] = {{2.0f, false}, {2.0005f, false}, {2.001f, true}, {2.0015f, true}, {1.998f, true}};
  TempDir dir;
  TrackDoc doc;
  for (int k = 0; k < 3; ++k)
  {
    // The document gets the same 2 x 2 x 2 size as the files, so spacing is the only thing that
    // can trigger a reslice.
    doc.m_nDim[k] = 2;
    doc.m_fVoxelSize[k] = 2.0f;
  }
  for (const auto& c : cases)
  {
    const std::string path = WriteFloatVolume(dir, "g" + std::to_string(&c - cases), {2, 2, 2},
                                              std::vector<double>(8, 1.0), {2.0f, c.pixdim, 2.0f});
    // The document hands over a raw pointer that the caller has to delete, hence the unique_ptr.
    std::unique_ptr<ImageData> image(doc.LoadImageData(path.c_str(), nullptr, true));
    ASSERT_NE(image, nullptr) << c.pixdim;
    EXPECT_EQ(image->m_bResliced, c.resliced) << c.pixdim;
  }
}

// ---- Slice actors ----

TEST(ImageDataTest, SliceActorShowsOneSliceOfItsPlane)
{
  TempDir dir;
  const std::string path = WriteFloatVolume(dir, "actor", {3, 4, 5}, std::vector<double>(60, 2.0));
  ImageData image;
  ASSERT_TRUE(image.LoadImageData(path.c_str(), nullptr, nullptr));
  image.m_dWindow = 4;
  image.m_dLevel = 2; // value 2 sits mid-window

  const struct
  {
    int axis, slice;
    // The extent is minimum and maximum for x, y and z in turn. The slice axis is pinned to a
    // single index and the other two span the whole volume.
    int extent[6];
  } cases[] = {
      {0, 1, {1, 1, 0, 3, 0, 4}},
      {1, 3, {0, 2, 3, 3, 0, 4}},
      {2, 4, {0, 2, 0, 3, 4, 4}},
  };
  for (const auto& c : cases)
  {
    vtkNew<vtkImageActor> actor;
    image.BuildSliceActor(c.axis, c.slice, actor);
    int extent[6];
    actor->GetDisplayExtent(extent);
    for (int i = 0; i < 6; i++)
      EXPECT_EQ(extent[i], c.extent[i]) << "axis " << c.axis << " entry " << i;
    vtkImageData* mapped = MappedInput(actor);
    ASSERT_NE(mapped, nullptr);
    int dim[3];
    mapped->GetDimensions(dim);
    // The mapping covers all 3 x 4 x 5 = 60 voxels; the display extent alone picks the slice.
    EXPECT_EQ(dim[0] * dim[1] * dim[2], 60);
    // With the window running from 0 to 4, value 2 gives 255 / 2 = 127.5. The output is in whole
    // bytes, so either neighbour is accepted.
    EXPECT_NEAR(mapped->GetScalarComponentAsDouble(1, 1, 1, 0), 127.5, 1);
  }
}

TEST(ImageDataTest, SliceActorIsLeftAloneWithoutVolumeOrForAxisThree)
{
  TempDir dir;
  const std::string path = WriteFloatVolume(dir, "actor", {2, 2, 2}, std::vector<double>(8, 1.0));
  ImageData loaded;
  ASSERT_TRUE(loaded.LoadImageData(path.c_str(), nullptr, nullptr));
  ImageData empty;
  const struct
  {
    ImageData* image;
    // One case pairs a loaded volume with an axis that does not exist, the other a valid axis with
    // an empty image, so each condition is tested alone.
    int axis;
  } cases[] = {{&loaded, 3}, {&empty, 0}};
  for (const auto& c : cases)
  {
    vtkNew<vtkImageActor> actor;
    // Setting a known extent first means the later check does not rely on the actor's default.
    actor->SetDisplayExtent(0, 0, 0, 0, 0, 0);
    c.image->BuildSliceActor(c.axis, 0, actor);
    EXPECT_EQ(actor->GetMapper()->GetInputAlgorithm(), nullptr);
    int extent[6];
    actor->GetDisplayExtent(extent);
    EXPECT_EQ(extent[1], 0);
  }
}

/*
 * Checks a reader of raw volume files whose frames are stored one after another, as mosaics of
 * slice tiles, or interleaved so that the frames of a voxel lie together. Helpers write the same
 * coded voxels in each layout, and a parameterised test opens the file with its geometry and reads
 * it back by frame, by voxel series and by single value. The other tests cover byte offsets, the
 * size checks made on opening, reads beyond the data, and the static ReadRaw and WriteRaw, which
 * need no open reader.
 */
#include "VolumeReader.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
// A voxel value that names its voxel and frame, so a misplaced read shows.
int16_t Code(int x, int y, int z, int f)
{
  // Voxel (2, 1, 3) of frame 1 gives 1000 + 300 + 10 + 2 = 1312. The digits stay apart while x, y
  // and z are below 10, and frames up to 31 fit into 16 bits.
  return int16_t(1000 * f + 100 * z + 10 * y + x);
}

// The values keep the machine's own byte order, two bytes each, which is the element size passed
// to Open.
std::string Bytes(const std::vector<int16_t>& values)
{
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 2);
}

// columns x rows x slices voxels, frames frames; each layout built from its own description.
struct Geometry
{
  // Columns, rows and slices all differ, so exchanged axes show up. Four slices exactly fill a
  // mosaic of 2 x 2 tiles.
  int columns = 3, rows = 2, slices = 4, frames = 2;
};

// The nesting of the loops is the file order: x runs fastest, then y, z and the frame.
std::string PlainFile(const Geometry& g)
{
  std::vector<int16_t> v;
  for (int f = 0; f < g.frames; f++)
    for (int z = 0; z < g.slices; z++)
      for (int y = 0; y < g.rows; y++)
        for (int x = 0; x < g.columns; x++)
          v.push_back(Code(x, y, z, f));
  return Bytes(v);
}

// Each frame one image of m x m tiles, slices left to right, then top to bottom.
std::string MosaicFile(const Geometry& g, int m)
{
  const int width = m * g.columns, height = m * g.rows;
  // Starts at -1, which is no voxel code, so a read from a tile without a slice would show.
  std::vector<int16_t> v(size_t(width) * height * g.frames, -1);
  for (int f = 0; f < g.frames; f++)
    for (int z = 0; z < g.slices; z++)
      for (int y = 0; y < g.rows; y++)
        for (int x = 0; x < g.columns; x++)
        {
          // Remainder and quotient of z by m give the tile's column and row. With m = 2 and tiles
          // of 3 x 2, slice 3 is in tile column 1, row 1, so its first voxel is at px 3, py 2,
          // which is value 2 * 6 + 3 = 15 of the frame.
          const int px = (z % m) * g.columns + x, py = (z / m) * g.rows + y;
          v[size_t(f) * width * height + size_t(py) * width + px] = Code(x, y, z, f);
        }
  return Bytes(v);
}

// The frame runs fastest here, so the whole series of a voxel is contiguous.
std::string InterleavedFile(const Geometry& g)
{
  std::vector<int16_t> v;
  for (int z = 0; z < g.slices; z++)
    for (int y = 0; y < g.rows; y++)
      for (int x = 0; x < g.columns; x++)
        for (int f = 0; f < g.frames; f++)
          v.push_back(Code(x, y, z, f));
  return Bytes(v);
}

struct LayoutCase
{
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  int tiling;
  int interleaved;
  long byteOffset;
  int buffered;
};

class VolumeLayoutTest : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(VolumeLayoutTest, ReadsEveryVoxelFrameAndSeriesWhereTheLayoutStoresIt)
{
  const LayoutCase c = GetParam();
  const Geometry g;
  // Interleaving is asked first, because an interleaved file has no tiles whatever the tiling
  // says; one row below sets both. A tiling of 0 or 1 means plain.
  std::string body = c.interleaved   ? InterleavedFile(g)
                     : c.tiling >= 2 ? MosaicFile(g, c.tiling)
                                     : PlainFile(g);
  TempDir dir;
  const std::string path = dir.File("raw.dat");
  // The header bytes would betray a reader that ignores the offset: two 'h' characters read as
  // 26728, far above the largest code here, 1312.
  ASSERT_TRUE(WriteWholeFile(path, std::string(size_t(c.byteOffset), 'h') + body));

  CVolumeReader reader;
  const int dims[3] = {g.columns, g.rows, g.slices};
  ASSERT_TRUE(
      reader.Open(path.c_str(), dims, c.tiling, g.frames, 2, c.interleaved, c.buffered, c.byteOffset));

  for (int f = 0; f < g.frames; f++)
  {
    // The -7 is no voxel code either, so an element that Read does not fill fails the comparison.
    std::vector<int16_t> frame(size_t(g.columns) * g.rows * g.slices, -7);
    ASSERT_TRUE(reader.Read(frame.data(), f));
    size_t i = 0;
    for (int z = 0; z < g.slices; z++)
      for (int y = 0; y < g.rows; y++)
        for (int x = 0; x < g.columns; x++)
          ASSERT_EQ(frame[i++], Code(x, y, z, f)) << x << "," << y << "," << z << " frame " << f;
  }
  for (int z = 0; z < g.slices; z++)
    for (int y = 0; y < g.rows; y++)
      for (int x = 0; x < g.columns; x++)
      {
        std::vector<int16_t> series(size_t(g.frames), -7);
        const int xyz[3] = {x, y, z};
        // With a position instead of a frame number, Read returns that voxel's value in every
        // frame. The single-value read below must agree with it for each frame.
        ASSERT_TRUE(reader.Read(series.data(), xyz));
        for (int f = 0; f < g.frames; f++)
        {
          EXPECT_EQ(series[size_t(f)], Code(x, y, z, f));
          int16_t one = -7;
          EXPECT_EQ(reader.Read(&one, x, y, z, f), 1);
          EXPECT_EQ(one, Code(x, y, z, f));
        }
      }
}

// Each layout runs with buffering off and on. The buffered rows also have a header offset, so both
// must work together.
INSTANTIATE_TEST_SUITE_P(
    Layouts, VolumeLayoutTest,
    ::testing::Values(LayoutCase{"Plain", 1, 0, 0, 0}, LayoutCase{"TilingZeroIsPlain", 0, 0, 0, 0},
                      LayoutCase{"PlainOffset", 1, 0, 10, 0}, LayoutCase{"PlainOffsetBuffered", 1, 0, 10, 1},
                      LayoutCase{"Mosaic", 2, 0, 0, 0}, LayoutCase{"MosaicBuffered", 2, 0, 6, 1},
                      LayoutCase{"Interleaved", 1, 1, 0, 0},
                      LayoutCase{"InterleavedIgnoresTiling", 2, 1, 4, 1}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(VolumeReaderTest, MosaicSliceThreeLiesInTheRightHalfOfTheLowerHalf)
{
  TempDir dir;
  const std::string path = dir.File("m.dat");
  // 2 x 2 tiles of 2 x 2 voxels: the mosaic image is 4 x 4 values.
  ASSERT_TRUE(WriteWholeFile(path, std::string(32, '\0')));
  CVolumeReader reader;
  // In this overload columns, rows and slices are followed by tiling, frames, element size,
  // interleaved and buffered. The byte offset is left to its default.
  ASSERT_TRUE(reader.Open(path.c_str(), 2, 2, 4, 2, 1, 2, 0, 0));
  // (x 0, y 0, z 3) is at image row 2, image column 2: value 2 * 4 + 2.
  EXPECT_EQ(reader.GetOffset(0, 0, 3, 0), (2 * 4 + 2) * 2);
  // The last voxel of the last slice is value 15, at byte 30, the final two bytes of the 32-byte
  // image.
  EXPECT_EQ(reader.GetOffset(1, 1, 3, 0), (3 * 4 + 3) * 2);
}

TEST(VolumeReaderTest, InterleavedSeriesComesFromOneContiguousBlock)
{
  TempDir dir;
  const std::string path = dir.File("i.dat");
  const std::vector<int16_t> values = {1, 2, 3, 4, 5, 6}; // 2 voxels x 3 frames
  ASSERT_TRUE(WriteWholeFile(path, Bytes(values)));
  CVolumeReader reader;
  ASSERT_TRUE(reader.Open(path.c_str(), 2, 1, 1, 1, 3, 2, 1, 0));
  // Voxel 1 starts after the three frames of voxel 0, at 3 * 2 = 6 bytes, and its frame 2 lies two
  // values further on, at 6 + 4 = 10.
  EXPECT_EQ(reader.GetOffset(1, 0, 0, 0), 6);
  EXPECT_EQ(reader.GetOffset(1, 0, 0, 2), 10);
  int16_t series[3] = {};
  ASSERT_TRUE(reader.Read(series, 1, 0, 0));
  EXPECT_EQ(series[0], 4);
  EXPECT_EQ(series[2], 6);
}

TEST(VolumeReaderTest, OpensAFileOfExactlyTheDataSizeButNotOneByteLess)
{
  TempDir dir;
  const std::string path = dir.File("r.dat");
  const int dims[3] = {4, 3, 2};
  // The voxels take 4 * 3 * 2 * 2 * 3 = 144 bytes, so with the offset the file needs 149. At 148
  // Open must refuse, so the offset has to be part of the size check.
  const long offset = 5, size = offset + 4 * 3 * 2 * 2 * 3; // 2 bytes, 3 frames
  ASSERT_TRUE(WriteWholeFile(path, std::string(size_t(size), 'a')));
  CVolumeReader reader;
  EXPECT_TRUE(reader.Open(path.c_str(), dims, 1, 3, 2, 0, 0, offset));
  ASSERT_TRUE(WriteWholeFile(path, std::string(size_t(size - 1), 'a')));
  EXPECT_FALSE(reader.Open(path.c_str(), dims, 1, 3, 2, 0, 0, offset));
  EXPECT_FALSE(reader.Open(dir.File("missing.dat").c_str(), dims, 1, 3, 2, 0, 0, offset));
}

TEST(VolumeReaderTest, RejectsNegativeOrOverflowingGeometry)
{
  TempDir dir;
  const std::string path = dir.File("r.dat");
  ASSERT_TRUE(WriteWholeFile(path, std::string(64, 'a')));
  // The 64-byte file is large enough for 2 x 2 x 2 two-byte values, so a refusal comes from the
  // bad number and not from a short file. In the last row, four factors of 2^30 and 8 bytes make
  // 2^123, which could wrap to 0 in 64 bits and then seem to fit any file.
  struct
  {
    int dims[3];
    int frames, elementSize;
    long offset;
  } cases[] = {
      {{-1, 2, 2}, 1, 2, 0},
      {{2, 2, -3}, 1, 2, 0},
      {{2, 2, 2}, -1, 2, 0},
      {{2, 2, 2}, 1, -2, 0},
      {{2, 2, 2}, 1, 2, -8},
      // 2^31 * 2^31 * 2^31 voxels cannot be sized in 64 bits
      {{1 << 30, 1 << 30, 1 << 30}, 1 << 30, 8, 0},
  };
  for (const auto& c : cases)
  {
    CVolumeReader reader;
    EXPECT_FALSE(reader.Open(path.c_str(), c.dims, 1, c.frames, c.elementSize, 0, 1, c.offset))
        << c.dims[0] << " " << c.dims[2] << " " << c.frames << " " << c.elementSize;
  }
}

TEST(VolumeReaderTest, ReadOutsideTheDataZeroFillsAndFailsInBothModes)
{
  TempDir dir;
  const std::string path = dir.File("r.dat");
  ASSERT_TRUE(WriteWholeFile(path, Bytes({1, 2, 3, 4})));
  for (int buffered = 0; buffered <= 1; buffered++)
  {
    CVolumeReader reader;
    // Open is given one frame of 2 x 2 values, which is all of the 8-byte file.
    ASSERT_TRUE(reader.Open(path.c_str(), 2, 2, 1, 1, 1, 2, 0, buffered));
    int16_t value = 99;
    // Row 5 would be value 5 * 2 = 10, at byte 20, past the end. The position (-1, -1) below comes
    // to value -3, before the start. Both must return 0 and still overwrite the 99, so a caller
    // never sees stale data.
    EXPECT_EQ(reader.Read(&value, 0, 5, 0, 0), 0) << buffered;
    EXPECT_EQ(value, 0);
    value = 99;
    EXPECT_EQ(reader.Read(&value, -1, -1, 0, 0), 0) << buffered;
    EXPECT_EQ(value, 0);
    // A frame beyond the file: every value zero, the read fails.
    std::vector<int16_t> frame(4, 99);
    EXPECT_FALSE(reader.Read(frame.data(), 1));
    EXPECT_EQ(frame, std::vector<int16_t>(4, 0));
  }
}

TEST(VolumeReaderTest, FrameReadPastTheEndKeepsWhatWasReadAndZerosTheRest)
{
  TempDir dir;
  const std::string path = dir.File("r.dat");
  // One whole frame of 2 x 2 x 2 and three values of the next.
  ASSERT_TRUE(WriteWholeFile(path, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})));
  CVolumeReader reader;
  // One frame is declared, and the file may be longer than that. Frame 1 starts at value 8, where
  // 9, 10 and 11 are left, so the other five elements must be zeroed and the read must report
  // failure.
  ASSERT_TRUE(reader.Open(path.c_str(), 2, 2, 2, 1, 1, 2, 0, 0));
  std::vector<int16_t> frame(8, 99);
  EXPECT_FALSE(reader.Read(frame.data(), 1));
  EXPECT_EQ(frame, (std::vector<int16_t>{9, 10, 11, 0, 0, 0, 0, 0}));
}

TEST(VolumeReaderTest, ZeroSlicesOrFramesReadNothingAndSucceed)
{
  TempDir dir;
  const std::string path = dir.File("r.dat");
  ASSERT_TRUE(WriteWholeFile(path, ""));
  CVolumeReader reader;
  // No slices and no frames need no bytes, so even an empty file is large enough.
  ASSERT_TRUE(reader.Open(path.c_str(), 2, 2, 0, 1, 0, 2, 0, 1));
  int16_t untouched = 5;
  // A request for zero values is complete at once: it succeeds and leaves the buffer alone, unlike
  // a read that comes up short.
  EXPECT_TRUE(reader.Read(&untouched, 0));
  EXPECT_TRUE(reader.Read(&untouched, 0, 0, 0));
  EXPECT_EQ(untouched, 5);
  EXPECT_TRUE(reader.Close());
}

TEST(VolumeReaderTest, ReadRawFillsWhatTheFileHoldsAndZerosTheRest)
{
  TempDir dir;
  const std::string path = dir.File("f.dat");
  const std::vector<float> stored = {1.5f, -2.0f, 3.25f};
  ASSERT_TRUE(CVolumeReader::WriteRaw(path.c_str(), stored.data(), 3));
  EXPECT_EQ(ReadWholeFile(path).size(), 12u);

  std::vector<float> values(5, 9.0f);
  long got = -1;
  testing::internal::CaptureStderr();
  // Five floats need 20 bytes and the file has 12. This still succeeds, so a caller that must know
  // has to look at the received count, which is in bytes and not in values. The warning goes to
  // stderr, captured here to check it.
  EXPECT_TRUE(CVolumeReader::ReadRaw(path.c_str(), values.data(), 5, &got));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Short file"), std::string::npos);
  EXPECT_EQ(got, 12);
  EXPECT_EQ(values, (std::vector<float>{1.5f, -2.0f, 3.25f, 0.0f, 0.0f}));

  // Half a value at the end is not a value.
  ASSERT_TRUE(WriteWholeFile(path, std::string("\x01\x00\x02", 3)));
  std::vector<short> shorts(2, 9);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(CVolumeReader::ReadRaw(path.c_str(), shorts.data(), 2));
  testing::internal::GetCapturedStderr();
  // The lone third byte is kept: with its other half zeroed it makes 2 on a little-endian machine.
  EXPECT_EQ(shorts, (std::vector<short>{1, 2}));

  std::vector<int> ints(2, 9);
  ASSERT_TRUE(CVolumeReader::WriteRaw(path.c_str(), std::vector<int>{7, -8}.data(), 2));
  EXPECT_TRUE(CVolumeReader::ReadRaw(path.c_str(), ints.data(), 2));
  EXPECT_EQ(ints, (std::vector<int>{7, -8}));
}

TEST(VolumeReaderTest, ReadRawOfAnEmptyOrMissingFileFails)
{
  TempDir dir;
  const std::string empty = dir.File("empty.dat");
  ASSERT_TRUE(WriteWholeFile(empty, ""));
  float f = 3.0f;
  // A short file succeeds, but one that yields nothing fails. The output is zeroed all the same,
  // so the 3 is gone.
  EXPECT_FALSE(CVolumeReader::ReadRaw(empty.c_str(), &f, 1));
  EXPECT_EQ(f, 0.0f);
  EXPECT_FALSE(CVolumeReader::ReadRaw(dir.File("missing").c_str(), &f, 1));
  EXPECT_FALSE(CVolumeReader::ReadRaw(empty.c_str(), &f, -1));
}

TEST(VolumeReaderTest, ByteReadRawStartsAtThePositionAndSaysFailedWhenNothingCame)
{
  TempDir dir;
  const std::string path = dir.File("b.dat");
  ASSERT_TRUE(CVolumeReader::WriteRaw(path.c_str(), "abcdef", 6));
  char buffer[3] = {};
  testing::internal::CaptureStdout();
  // For bytes the fourth argument is a start position, not a place for the received count.
  // Position 2 of "abcdef" gives "cde", while position 6 is the end of the file, so nothing comes
  // and the buffer is zeroed.
  EXPECT_TRUE(CVolumeReader::ReadRaw(path.c_str(), buffer, 3, 2));
  EXPECT_EQ(std::string(buffer, 3), "cde");
  EXPECT_FALSE(CVolumeReader::ReadRaw(path.c_str(), buffer, 3, 6));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " failed ");
  EXPECT_EQ(std::string(buffer, 3), std::string(3, '\0'));

  // A file that cannot be opened fails without a message.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(CVolumeReader::ReadRaw(dir.File("missing").c_str(), buffer, 3, 0));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(VolumeReaderTest, WriteRawReplacesTheFileAndFailsWhereItCannotWrite)
{
  TempDir dir;
  const std::string path = dir.File("w.dat");
  ASSERT_TRUE(WriteWholeFile(path, std::string(100, 'x')));
  const std::vector<short> values = {1, 2};
  // The old 100 bytes must be gone: two shorts leave a file of 4 bytes, not 4 new bytes in front
  // of old ones.
  EXPECT_TRUE(CVolumeReader::WriteRaw(path.c_str(), values.data(), 2));
  EXPECT_EQ(ReadWholeFile(path).size(), 4u);
  EXPECT_FALSE(CVolumeReader::WriteRaw(dir.File("no/such/folder.dat").c_str(), values.data(), 2));
  // Writing zero values reports failure. The device used next can be opened but refuses data, and
  // since three bytes may wait in a stream buffer, the error may not appear before the flush or
  // close, whose result must therefore count.
  EXPECT_FALSE(CVolumeReader::WriteRaw(path.c_str(), values.data(), 0));
  // A device that refuses the data must not count as written.
  EXPECT_FALSE(CVolumeReader::WriteRaw("/dev/full", "abc", 3));
}
} // namespace

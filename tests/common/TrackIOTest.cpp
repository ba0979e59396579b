// Track file header layout and the reader. Fixture files are built byte by byte (TrackFixtures),
// not through the writer, so an offset mistake shared by reader and writer still shows.

#include "TempDir.h"
#include "TrackFixtures.h"
#include "TrackIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
namespace O = TrackHeaderOffset;

// A header with every numeric field set to something distinct, so a wrong offset or a missed swap shows.
TRACK_HEADER RichHeader(int s, int p)
{
  TRACK_HEADER h = MakeTrackHeader(91, 109, 77, 1.5f, 2.25f, 3.125f, s, p, "RAS");
  h.origin[0] = -10.5f;
  h.origin[1] = 20.25f;
  h.origin[2] = 7;
  // Gives the sixteen entries 0.5, 1.5 and so on up to 15.5, so a transposed matrix shows too.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      h.voxel_to_ras[r][c] = float(r * 4 + c) + 0.5f;
  // Four bytes, so the terminating zero is copied as well.
  std::memcpy(h.original_voxel_order, "LAS", 4);
  // These values are exact in binary and can be compared for equality. The first vector must not
  // be all zero, because the reader replaces such an orientation and the header would no longer
  // come back unchanged.
  const float iop[6] = {0.5f, 0.25f, 0.125f, -0.5f, 0.75f, 0.0625f};
  std::memcpy(h.image_orientation_patient, iop, sizeof(iop));
  h.hide_long_segments = 1;
  h.invert_y = 1;
  h.swap_zx = 1;
  // Matches the four records of RichTracks.
  h.number_of_tracks = 4;
  h.version = 2;
  return h;
}

// Records of 3, 0, 1 and 5 points. The empty one sits in the middle, so a reader that mishandles
// its properties loses its place in the records after it. The last argument is the start value of
// the pattern and keeps the records distinct.
std::vector<FixtureTrack> RichTracks(int s, int p)
{
  return {PatternTrack(3, s, p, 1), PatternTrack(0, s, p, 50), PatternTrack(1, s, p, -7), PatternTrack(5, s, p, 300)};
}

// Compares all bytes, including those no test names, so a reader that drops or alters any part of
// the header is caught.
void ExpectSameHeader(const TRACK_HEADER& a, const TRACK_HEADER& b)
{
  EXPECT_EQ(0, std::memcmp(&a, &b, sizeof(TRACK_HEADER)));
}

// Returns the path so that it can be used inside an Open call. It uses EXPECT because ASSERT needs
// a function that returns void. A second call with the same directory and name replaces the file.
std::string WriteBytes(const TempDir& dir, const std::string& bytes, const char* name = "t.trk")
{
  const std::string path = dir.File(name);
  EXPECT_TRUE(WriteWholeFile(path, bytes));
  return path;
}

// A header value no reader would produce, to tell an untouched caller header.
TRACK_HEADER SentinelHeader()
{
  TRACK_HEADER h;
  // The cast to void* states that overwriting a type with a constructor is intended.
  std::memset(static_cast<void*>(&h), 0x5A, sizeof(h));
  return h;
}
} // namespace

// ------------------------------------------------------------------------------------------------
// Header layout and defaults

TEST(TrackIOHeader, DefaultHeaderHasDocumentedBytes)
{
  TRACK_HEADER h;
  std::string expected(1000, '\0');
  // The length 6 includes the terminating zero of the text.
  PokeBytes(expected, 0, "TRACK", 6);
  PokeBytes(expected, 948, "LPS", 4);
  // The six orientation floats start at 956. Ones in the first and fifth place, the latter 16
  // bytes further on, give the row (1, 0, 0) and the column (0, 1, 0).
  PokeFloat(expected, 956, 1.0f);
  PokeFloat(expected, 956 + 16, 1.0f);
  PokeInt32(expected, 992, 2);
  PokeInt32(expected, 996, 1000);
  // The byte comparisons rely on the struct having the size of the file header, without padding.
  ASSERT_EQ(sizeof(TRACK_HEADER), 1000u);
  EXPECT_EQ(0, std::memcmp(expected.data(), &h, 1000));
}

TEST(TrackIOHeader, StructLayoutMatchesFieldOffsets)
{
  // The fixture places every field by its documented offset; the struct must agree byte for byte.
  const TRACK_HEADER h = RichHeader(2, 3);
  const std::string bytes = TrackHeaderBytes(h);
  EXPECT_EQ(0, std::memcmp(bytes.data(), &h, 1000));
}

TEST(TrackIOHeader, MessageTableHasSevenFixedTexts)
{
  const char* expected[] = {"No error",
                            "Can not open file",
                            "Can not close file",
                            "Can not read from file",
                            "Can not write to file",
                            "Not a compatible track file",
                            "I/O not initialized. Call 'Open' or 'Initialize' first"};
  CTrackReader reader;
  EXPECT_STREQ(expected[0], reader.GetLastErrorMessage());
  TempDir dir;
  // Reach each code through a real failure where one is easy to cause.
  EXPECT_FALSE(reader.Open(dir.File("missing.trk").c_str()));
  EXPECT_STREQ(expected[1], reader.GetLastErrorMessage());
  // The file holds only the five bytes of the word "short", too few for a header.
  EXPECT_FALSE(reader.Open(WriteBytes(dir, "short").c_str()));
  EXPECT_STREQ(expected[5], reader.GetLastErrorMessage());
  int n;
  // The failed Open before this leaves no file open, so the next call reports code 6 rather than
  // repeating the old error.
  EXPECT_FALSE(reader.GetNextPointCount(&n));
  EXPECT_STREQ(expected[6], reader.GetLastErrorMessage());
  // A header with no records opens normally; the first request for a point count then meets the
  // end of the file.
  ASSERT_TRUE(reader.Open(WriteBytes(dir, TrackHeaderBytes(TRACK_HEADER())).c_str()));
  EXPECT_FALSE(reader.GetNextPointCount(&n));
  EXPECT_STREQ(expected[3], reader.GetLastErrorMessage());
  CTrackWriter writer;
  ASSERT_TRUE(writer.Initialize(dir.File("w.trk").c_str(), TRACK_HEADER()));
  // A negative point count is refused as a write error, so no real disk failure is needed to reach
  // this text.
  EXPECT_FALSE(writer.WriteNextTrack(-1, nullptr));
  EXPECT_STREQ(expected[4], writer.GetLastErrorMessage());
}

// ------------------------------------------------------------------------------------------------
// Every read form, native and byte-swapped, with scalars and properties

enum class ReadForm
{
  // The first four forms differ in which output pointers are null. Raw returns the record body as
  // stored, with the scalars of each point directly behind its coordinates and the properties at
  // the end.
  All,
  NoScalars,
  NoProperties,
  PointsOnly,
  Raw
};

// The parameter is a pair: whether the file is byte-swapped, and the form in which its records are
// read.
class TrackIOReadForms : public ::testing::TestWithParam<std::tuple<bool, ReadForm>>
{
};

TEST_P(TrackIOReadForms, ReadsHeaderAndRecordsInNativeOrder)
{
  const bool swapped = std::get<0>(GetParam());
  const ReadForm form = std::get<1>(GetParam());
  const int s = 2, p = 3;
  const TRACK_HEADER h = RichHeader(s, p);
  const std::vector<FixtureTrack> tracks = RichTracks(s, p);
  TempDir dir;
  const std::string path = WriteBytes(dir, TrackFileBytes(h, tracks, swapped));

  CTrackReader reader;
  // Starting from the sentinel shows that Open fills the whole header and doesn't rely on what the
  // caller had in it.
  TRACK_HEADER got = SentinelHeader();
  ASSERT_TRUE(reader.Open(path.c_str(), &got)) << reader.GetLastErrorMessage();
  ExpectSameHeader(h, got);
  // Also for a swapped file: the caller gets the header in native order and can't tell which order
  // was on disk.
  EXPECT_EQ(1000, got.header_size);

  int n = -1;
  for (const FixtureTrack& t : tracks)
  {
    // Each record takes two calls in this order: the point count first, then one body call with
    // that same count.
    ASSERT_TRUE(reader.GetNextPointCount(&n));
    ASSERT_EQ(t.PointCount(), n);
    // Exactly sized buffers: anything written past them is caught by the address sanitizer.
    std::vector<float> points(size_t(3) * n, NAN), scalars(size_t(s) * n, NAN), props(p, NAN);
    // The buffers start as NaN, which is unequal to everything, so a float the reader fails to
    // write makes the comparison fail. In the forms that pass null, the unused vector isn't
    // compared.
    switch (form)
    {
    case ReadForm::Raw:
    {
      // Each point takes 3 + s floats and the properties follow once. For the first record, with n
      // = 3, s = 2 and p = 3, that is 3 * 5 + 3 = 18 floats.
      std::vector<float> body(size_t(n) * (3 + s) + p, NAN);
      ASSERT_TRUE(reader.GetNextRawData(n, body.data()));
      std::vector<float> expected;
      for (int k = 0; k < n; ++k)
      {
        expected.insert(expected.end(), t.points.begin() + 3 * k, t.points.begin() + 3 * k + 3);
        expected.insert(expected.end(), t.scalars.begin() + s * k, t.scalars.begin() + s * k + s);
      }
      expected.insert(expected.end(), t.properties.begin(), t.properties.end());
      EXPECT_EQ(expected, body);
      // Goes on to the next track, since the raw form never fills the points buffer that is
      // compared after the switch.
      continue;
    }
    case ReadForm::All:
      ASSERT_TRUE(reader.GetNextTrackData(n, points.data(), scalars.data(), props.data()));
      EXPECT_EQ(t.scalars, scalars);
      EXPECT_EQ(t.properties, props);
      break;
    case ReadForm::NoScalars:
      // The scalars lie between the points in the file, so with a null pointer they still have to
      // be stepped over, or the second point would be read from scalar values.
      ASSERT_TRUE(reader.GetNextTrackData(n, points.data(), nullptr, props.data()));
      EXPECT_EQ(t.properties, props);
      break;
    case ReadForm::NoProperties:
      ASSERT_TRUE(reader.GetNextTrackData(n, points.data(), scalars.data(), nullptr));
      EXPECT_EQ(t.scalars, scalars);
      break;
    case ReadForm::PointsOnly:
      ASSERT_TRUE(reader.GetNextTrackData(n, points.data(), nullptr, nullptr));
      break;
    }
    EXPECT_EQ(t.points, points);
  }
  // After the last record the end is reported as a read error, the code callers use to tell a
  // normal end from a damaged file.
  EXPECT_FALSE(reader.GetNextPointCount(&n));
  EXPECT_EQ(TRACKIO_CANNOT_READ, reader.GetLastError());
}

// Two byte orders times five forms make ten test cases.
INSTANTIATE_TEST_SUITE_P(ByteOrders, TrackIOReadForms,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(ReadForm::All, ReadForm::NoScalars,
                                                              ReadForm::NoProperties, ReadForm::PointsOnly,
                                                              ReadForm::Raw)));

TEST(TrackIOReader, ReadsFilesWithoutScalarsOrPropertiesInBothOrders)
{
  for (bool swapped : {false, true})
  {
    SCOPED_TRACE(swapped);
    const TRACK_HEADER h = MakeTrackHeader(10, 10, 10, 1, 1, 1);
    // The middle record has no points and no properties, so its body is empty. The vector's data()
    // may then be null, and the read must still succeed.
    const std::vector<FixtureTrack> tracks = {PatternTrack(4, 0, 0, 2), PatternTrack(0, 0, 0, 0), PatternTrack(2, 0, 0, 9)};
    TempDir dir;
    CTrackReader reader;
    ASSERT_TRUE(reader.Open(WriteBytes(dir, TrackFileBytes(h, tracks, swapped)).c_str()));
    for (const FixtureTrack& t : tracks)
    {
      int n;
      ASSERT_TRUE(reader.GetNextPointCount(&n));
      std::vector<float> points(size_t(3) * n);
      ASSERT_TRUE(reader.GetNextTrackData(n, points.data(), nullptr, nullptr));
      EXPECT_EQ(t.points, points);
    }
    int n;
    EXPECT_FALSE(reader.GetNextPointCount(&n));
  }
}

TEST(TrackIOReader, ReadsBodiesLongerThanTheReadBuffer)
{
  // 70000 points of 5 floats: well over the reader's 1 MiB buffer, so the piecewise paths run.
  const int s = 2, p = 1, n = 70000;
  const TRACK_HEADER h = MakeTrackHeader(10, 10, 10, 1, 1, 1, s, p);
  // The two-point record between the long ones makes the reader go from a piecewise read to a
  // buffered one and back without losing its position.
  const std::vector<FixtureTrack> tracks = {PatternTrack(n, s, p, 3), PatternTrack(2, s, p, 4), PatternTrack(n, s, p, 5)};
  for (bool swapped : {false, true})
  {
    TempDir dir;
    const std::string path = WriteBytes(dir, TrackFileBytes(h, tracks, swapped));
    // Form 0 reads everything, form 1 passes null for the scalars and form 2 reads the raw body.
    for (int form = 0; form < 3; ++form)
    {
      SCOPED_TRACE(::testing::Message() << swapped << " form " << form);
      CTrackReader reader;
      ASSERT_TRUE(reader.Open(path.c_str()));
      for (const FixtureTrack& t : tracks)
      {
        int m;
        ASSERT_TRUE(reader.GetNextPointCount(&m));
        std::vector<float> points(size_t(3) * m), scalars(size_t(s) * m), props(p);
        if (form == 2)
        {
          std::vector<float> body(size_t(m) * (3 + s) + p);
          ASSERT_TRUE(reader.GetNextRawData(m, body.data()));
          // With one property at the end, the last float is the property and the one before it the
          // last scalar. A slip anywhere in the piecewise read would shift these two.
          EXPECT_EQ(t.properties.back(), body.back());
          EXPECT_EQ(t.scalars[size_t(s) * m - 1], body[body.size() - 2]);
          continue;
        }
        ASSERT_TRUE(reader.GetNextTrackData(m, points.data(), form == 0 ? scalars.data() : nullptr, props.data()));
        // Comparing inside EXPECT_TRUE keeps a failure from printing two vectors of 210000 floats.
        EXPECT_TRUE(t.points == points);
        EXPECT_TRUE(t.properties == props);
        if (form == 0)
        {
          EXPECT_TRUE(t.scalars == scalars);
        }
      }
      int m;
      EXPECT_FALSE(reader.GetNextPointCount(&m));
      EXPECT_EQ(TRACKIO_CANNOT_READ, reader.GetLastError());
    }
  }
}

TEST(TrackIOReader, ReadsRecordsAcrossReadBufferBoundaries)
{
  // About 2 MiB of records of varied length: many bodies straddle the end of a buffer fill.
  const int s = 1, p = 1;
  const TRACK_HEADER h = MakeTrackHeader(40, 40, 40, 1, 1, 1, s, p);
  const std::vector<FixtureTrack> tracks = MakeSyntheticTracks(h, 3600, 20, 60, 9);
  for (bool swapped : {false, true})
  {
    SCOPED_TRACE(swapped);
    TempDir dir;
    const std::string bytes = TrackFileBytes(h, tracks, swapped);
    // Makes sure the generated data is long enough for the test to mean something, should the
    // generator's arguments change.
    ASSERT_GT(bytes.size(), size_t(2) << 20);
    CTrackReader reader;
    ASSERT_TRUE(reader.Open(WriteBytes(dir, bytes).c_str()));
    bool same = true;
    // Stops at the first wrong record, as one lost position would make all later records fail as
    // well.
    for (size_t i = 0; i < tracks.size() && same; ++i)
    {
      const FixtureTrack& t = tracks[i];
      int n;
      ASSERT_TRUE(reader.GetNextPointCount(&n));
      FixtureTrack got;
      got.points.resize(size_t(3) * n);
      got.scalars.resize(size_t(s) * n);
      got.properties.resize(p);
      // The two read forms alternate within one file, so both have to leave the shared read
      // position at the start of the next record.
      if (i % 2 == 0)
      {
        ASSERT_TRUE(reader.GetNextTrackData(n, got.points.data(), got.scalars.data(), got.properties.data()));
      }
      else
      {
        std::vector<float> body(size_t(n) * (3 + s) + p);
        ASSERT_TRUE(reader.GetNextRawData(n, body.data()));
        for (int k = 0; k < n; ++k)
        {
          // With one scalar, each point takes four floats: three coordinates to copy and then the
          // scalar.
          std::copy(body.begin() + 4 * k, body.begin() + 4 * k + 3, got.points.begin() + 3 * k);
          got.scalars[size_t(k)] = body[size_t(4) * k + 3];
        }
        got.properties[0] = body.back();
      }
      same = got == t;
      EXPECT_TRUE(same) << "track " << i;
    }
    // The last body ends at the end of the file, so progress is complete without a further count
    // request.
    EXPECT_EQ(100, reader.GetProgress());
  }
}

TEST(TrackIOReader, ZeroHeaderSizeIsNative)
{
  TRACK_HEADER h = MakeTrackHeader(12, 13, 14, 1, 2, 3, 1, 0);
  const std::vector<FixtureTrack> tracks = {PatternTrack(2, 1, 0, 5)};
  std::string bytes = TrackFileBytes(h, tracks);
  // The header size normally reveals the byte order. A zero reads the same in both orders, and the
  // file is then taken as native.
  PokeInt32(bytes, O::HeaderSize, 0);
  TempDir dir;
  CTrackReader reader;
  TRACK_HEADER got;
  ASSERT_TRUE(reader.Open(WriteBytes(dir, bytes).c_str(), &got));
  EXPECT_EQ(13, got.dim[1]);
  EXPECT_EQ(2.0f, got.voxel_size[1]);
  int n;
  ASSERT_TRUE(reader.GetNextPointCount(&n));
  EXPECT_EQ(2, n);
  std::vector<float> points(6), scalars(2);
  ASSERT_TRUE(reader.GetNextTrackData(n, points.data(), scalars.data(), nullptr));
  EXPECT_EQ(tracks[0].points, points);
}

TEST(TrackIOReader, NormalisesVoxelOrdersAndOrientation)
{
  struct Case
  {
    // The strings hold zero bytes inside, so they are copied by length and not as C text.
    const char* voxelOrder; // 4 raw bytes
    const char* originalOrder;
    float iop[6];
    const char* expectVoxel;
    const char* expectOriginal;
    float expectIop[6];
  };
  // An empty voxel order becomes LPS, and an empty original order takes over the voxel order, as
  // in the second case, where both end up as RAS. In the last case the first orientation vector is
  // zero: elements 0 and 4 are set to 1, which replaces the 0.5, while 0.25 and 0.75 stay.
  const Case cases[] = {
    {"\0\0\0\0", "\0\0\0\0", {1, 0, 0, 0, 1, 0}, "LPS", "LPS", {1, 0, 0, 0, 1, 0}},
    {"RAS\0", "\0\0\0\0", {1, 0, 0, 0, 1, 0}, "RAS", "RAS", {1, 0, 0, 0, 1, 0}},
    {"\0\0\0\0", "LAI\0", {1, 0, 0, 0, 1, 0}, "LPS", "LAI", {1, 0, 0, 0, 1, 0}},
    // A fourth byte that is not zero must not reach callers that use the order as text.
    {"RASX", "LPSY", {0, 1, 0, 0, 0, 1}, "RAS", "LPS", {0, 1, 0, 0, 0, 1}},
    {"LPS\0", "\0\0\0\0", {0, 0, 0, 0, 0, 0}, "LPS", "LPS", {1, 0, 0, 0, 1, 0}},
    {"LPS\0", "LPS\0", {0, 0, 0, 0.25f, 0.5f, 0.75f}, "LPS", "LPS", {1, 0, 0, 0.25f, 1, 0.75f}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.expectVoxel);
    std::string bytes = TrackHeaderBytes(TRACK_HEADER());
    PokeBytes(bytes, O::VoxelOrder, c.voxelOrder, 4);
    PokeBytes(bytes, O::OriginalVoxelOrder, c.originalOrder, 4);
    for (int i = 0; i < 6; ++i)
      PokeFloat(bytes, O::ImageOrientationPatient + 4 * i, c.iop[i]);
    TempDir dir;
    TRACK_HEADER got;
    // The static form opens the file itself and needs no reader object.
    ASSERT_TRUE(CTrackReader::GetHeader(WriteBytes(dir, bytes).c_str(), &got));
    // Comparing four bytes includes the terminator, so the X of RASX has to be replaced by zero.
    EXPECT_EQ(0, std::memcmp(got.voxel_order, c.expectVoxel, 4));
    EXPECT_EQ(0, std::memcmp(got.original_voxel_order, c.expectOriginal, 4));
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(c.expectIop[i], got.image_orientation_patient[i]) << i;
  }
}

TEST(TrackIOReader, OpenFormWithDimensionsWidensThem)
{
  TempDir dir;
  const TRACK_HEADER h = MakeTrackHeader(300, 2, 32000, 0.5f, 0.75f, 4);
  // The header is written byte-swapped, so the values must be swapped before they are widened to
  // int.
  const std::string path = WriteBytes(dir, TrackHeaderBytes(h, true));
  CTrackReader reader;
  int dim[3] = {0, 0, 0};
  float vs[3] = {0, 0, 0};
  ASSERT_TRUE(reader.Open(path.c_str(), dim, vs));
  EXPECT_EQ(300, dim[0]);
  EXPECT_EQ(2, dim[1]);
  EXPECT_EQ(32000, dim[2]);
  EXPECT_EQ(0.75f, vs[1]);
  EXPECT_FALSE(reader.Open(dir.File("missing").c_str(), dim, vs));
  // After a failed open this form has reset the first dimension from 300 to 0, whereas the header
  // form leaves the caller's struct as it was.
  EXPECT_EQ(0, dim[0]);
}

TEST(TrackIOReader, OpeningAnotherFileClosesTheFirst)
{
  TempDir dir;
  const TRACK_HEADER a = MakeTrackHeader(1, 2, 3, 1, 1, 1, 1, 0);
  const TRACK_HEADER b = MakeTrackHeader(4, 5, 6, 1, 1, 1);
  const std::string pa = WriteBytes(dir, TrackFileBytes(a, {PatternTrack(2, 1, 0, 1)}), "a.trk");
  const std::string pb = WriteBytes(dir, TrackFileBytes(b, {PatternTrack(1, 0, 0, 8)}, true), "b.trk");
  CTrackReader reader;
  ASSERT_TRUE(reader.Open(pa.c_str()));
  int n;
  // The first file is left between a point count and its body. The second differs in byte order
  // and has no scalars, so any state carried over would spoil the reads below.
  ASSERT_TRUE(reader.GetNextPointCount(&n));
  TRACK_HEADER got;
  ASSERT_TRUE(reader.Open(pb.c_str(), &got));
  EXPECT_EQ(4, got.dim[0]);
  ASSERT_TRUE(reader.GetNextPointCount(&n));
  EXPECT_EQ(1, n);
  float pts[3];
  ASSERT_TRUE(reader.GetNextTrackData(n, pts, nullptr, nullptr));
  // The pattern starts at 8, so the first coordinate shows that the data comes from the second
  // file.
  EXPECT_EQ(8.0f, pts[0]);
}

// ------------------------------------------------------------------------------------------------
// Headerless legacy files

TEST(TrackIOReader, ReadsLegacyFile)
{
  // A legacy file starts with 24 bytes, three 32-bit dimensions and three float voxel sizes,
  // followed directly by the records.
  const int32_t dim[3] = {64, 80, 40};
  const float vs[3] = {2, 2.5f, 3};
  std::vector<FixtureTrack> tracks;
  for (int i = 0; i < 12; ++i)
    tracks.push_back(PatternTrack(i % 4 == 0 ? 0 : 7 + i, 0, 0, float(i)));
  const std::string bytes = LegacyTrackFileBytes(dim, vs, tracks);
  // A file shorter than a full header is refused in either format, so the fixture must reach 1000
  // bytes. It has 24 + 12 * 4 + 117 * 12 = 1476.
  ASSERT_GE(bytes.size(), 1000u);
  TempDir dir;
  const std::string path = WriteBytes(dir, bytes);

  CTrackReader reader;
  TRACK_HEADER got = SentinelHeader();
  ASSERT_TRUE(reader.Open(path.c_str(), &got)) << reader.GetLastErrorMessage();
  TRACK_HEADER expected;
  expected.dim[0] = 64;
  expected.dim[1] = 80;
  expected.dim[2] = 40;
  std::memcpy(expected.voxel_size, vs, sizeof(vs));
  // Everything else is the default header (whose original voxel order is empty).
  ExpectSameHeader(expected, got);
  // Progress stands at the end of the 24-byte preamble: reading must go on from there, however
  // many bytes were looked at to recognise the format. 2400 / 1476 gives 1 percent.
  EXPECT_EQ(int(24 * 100 / bytes.size()), reader.GetProgress());

  // The preamble stores no track count, so the records are walked. The three records without
  // points count as well.
  EXPECT_EQ(12, reader.GetNumberOfTracks());
  for (const FixtureTrack& t : tracks)
  {
    int n;
    ASSERT_TRUE(reader.GetNextPointCount(&n));
    std::vector<float> body(size_t(3) * n);
    // Without scalars and properties the raw body is just the points.
    ASSERT_TRUE(reader.GetNextRawData(n, body.data()));
    EXPECT_EQ(t.points, body);
  }
  int n;
  EXPECT_FALSE(reader.GetNextPointCount(&n));
  EXPECT_EQ(TRACKIO_CANNOT_READ, reader.GetLastError());
  EXPECT_EQ(100, reader.GetProgress());
}

TEST(TrackIOReader, RefusesLegacyFileWhenNotAccepted)
{
  const int32_t dim[3] = {10, 10, 10};
  const float vs[3] = {1, 1, 1};
  TempDir dir;
  // The file has 24 + 4 + 1200 = 1228 bytes and would be accepted by default, so the refusal comes
  // from the setting and not from the length.
  const std::string path = WriteBytes(dir, LegacyTrackFileBytes(dim, vs, {PatternTrack(100, 0, 0, 1)}));
  CTrackReader reader;
  // Must be set before Open, which is where the format is decided.
  reader.SetAcceptLegacy(false);
  TRACK_HEADER got = SentinelHeader();
  EXPECT_FALSE(reader.Open(path.c_str(), &got));
  EXPECT_EQ(TRACKIO_INVALID_FILE, reader.GetLastError());
  ExpectSameHeader(SentinelHeader(), got);
  int n;
  // A refused file isn't kept open, so the next call reports that there is no file.
  EXPECT_FALSE(reader.GetNextPointCount(&n));
  EXPECT_EQ(TRACKIO_NOT_INITIALIZED, reader.GetLastError());
}

TEST(TrackIOReader, RejectsImplausibleLegacyPreamble)
{
  const float inf = std::numeric_limits<float>::infinity();
  struct Case
  {
    int32_t dim[3];
    float vs[3];
  };
  // Each case breaks one value: a dimension outside 1 to 32767, or a voxel size that is zero,
  // negative, infinite or NaN. The records behind the preamble are valid and long enough, so only
  // the preamble can cause the refusal.
  const Case cases[] = {
    {{0, 10, 10}, {1, 1, 1}},      {{10, -3, 10}, {1, 1, 1}},      {{10, 10, 32768}, {1, 1, 1}},
    {{10, 10, 10}, {0, 1, 1}},     {{10, 10, 10}, {1, -2, 1}},     {{10, 10, 10}, {1, 1, NAN}},
    {{10, 10, 10}, {1, inf, 1}},   {{INT_MIN, 10, 10}, {1, 1, 1}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(::testing::Message() << c.dim[0] << " " << c.dim[1] << " " << c.dim[2] << " / " << c.vs[0]
                                      << " " << c.vs[1] << " " << c.vs[2]);
    std::string bytes = LegacyTrackFileBytes(c.dim, c.vs, {PatternTrack(100, 0, 0, 1)});
    TempDir dir;
    CTrackReader reader;
    TRACK_HEADER got = SentinelHeader();
    EXPECT_FALSE(reader.Open(WriteBytes(dir, bytes).c_str(), &got));
    EXPECT_EQ(TRACKIO_INVALID_FILE, reader.GetLastError());
    ExpectSameHeader(SentinelHeader(), got);
  }
  // The edges of the plausible range are accepted.
  const int32_t dim[3] = {1, 32767, 1};
  // The dimension 32767 is the largest that a 16-bit header field can hold; 32768 is refused
  // above.
  const float vs[3] = {1e-6f, 1, 1000};
  TempDir dir;
  CTrackReader reader;
  EXPECT_TRUE(reader.Open(WriteBytes(dir, LegacyTrackFileBytes(dim, vs, {PatternTrack(100, 0, 0, 1)})).c_str()));
}

TEST(TrackIOReader, RejectsFilesShorterThanAHeader)
{
  const std::string header = TrackHeaderBytes(TRACK_HEADER());
  const int32_t dim[3] = {10, 10, 10};
  const float vs[3] = {1, 1, 1};
  const std::string legacy = LegacyTrackFileBytes(dim, vs, {PatternTrack(50, 0, 0, 1)});
  // The first cuts leave nothing, only the file mark, and all but one byte of a header. The legacy
  // file has 24 + 4 + 600 = 628 bytes, so its cut at 999 keeps all of it: a complete legacy file
  // is refused as well when it is shorter than 1000 bytes.
  const std::string cases[] = {"", header.substr(0, 6), header.substr(0, 999), legacy.substr(0, 24),
                               legacy.substr(0, 999)};
  for (const std::string& bytes : cases)
  {
    SCOPED_TRACE(bytes.size());
    TempDir dir;
    CTrackReader reader;
    TRACK_HEADER got = SentinelHeader();
    EXPECT_FALSE(reader.Open(WriteBytes(dir, bytes).c_str(), &got));
    EXPECT_EQ(TRACKIO_INVALID_FILE, reader.GetLastError());
    EXPECT_STREQ("Not a compatible track file", reader.GetLastErrorMessage());
    ExpectSameHeader(SentinelHeader(), got);
  }
}

TEST(TrackIOReader, RejectsHostileScalarAndPropertyCounts)
{
  struct Case
  {
    int16_t scalars, properties;
  };
  // Both counts must lie between 0 and 10. The list goes one past each end and on to the extremes
  // of the 16-bit type, and the last case pairs a valid scalar count with a bad property count.
  const Case cases[] = {{-1, 0}, {11, 0}, {32767, 0}, {INT16_MIN, 0}, {0, -1}, {0, 11}, {2, 300}};
  for (bool swapped : {false, true})
    for (const Case& c : cases)
    {
      SCOPED_TRACE(::testing::Message() << swapped << " " << c.scalars << " " << c.properties);
      // A valid file is built first and only the two counts are then overwritten, in the file's
      // own byte order, so nothing else can be the reason for the refusal.
      std::string bytes = TrackFileBytes(MakeTrackHeader(10, 10, 10, 1, 1, 1), {PatternTrack(3, 0, 0, 1)}, swapped);
      PokeInt16(bytes, O::NumberOfScalars, c.scalars, swapped);
      PokeInt16(bytes, O::NumberOfProperties, c.properties, swapped);
      TempDir dir;
      CTrackReader reader;
      TRACK_HEADER got = SentinelHeader();
      EXPECT_FALSE(reader.Open(WriteBytes(dir, bytes).c_str(), &got));
      EXPECT_EQ(TRACKIO_INVALID_FILE, reader.GetLastError());
      ExpectSameHeader(SentinelHeader(), got);
    }
  // Ten of each is the most a header can name, and is accepted.
  const TRACK_HEADER h = MakeTrackHeader(10, 10, 10, 1, 1, 1, 10, 10);
  TempDir dir;
  std::vector<FixtureTrack> out;
  // The accepted limit is checked by reading the record back, not just by opening the file.
  ASSERT_TRUE(ReadTrackFile(WriteBytes(dir, TrackFileBytes(h, {PatternTrack(2, 10, 10, 1)})), nullptr, &out));
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(PatternTrack(2, 10, 10, 1), out[0]);
}

TEST(TrackIOReader, OpenFailureGivesCodeOneForMissingFile)
{
  TempDir dir;
  CTrackReader reader;
  TRACK_HEADER got = SentinelHeader();
  EXPECT_FALSE(reader.Open(dir.File("nope.trk").c_str(), &got));
  EXPECT_EQ(TRACKIO_CANNOT_OPEN, reader.GetLastError());
  ExpectSameHeader(SentinelHeader(), got);
  // The static form has to leave the caller's header alone on failure too.
  EXPECT_FALSE(CTrackReader::GetHeader(dir.File("nope.trk").c_str(), &got));
  ExpectSameHeader(SentinelHeader(), got);
}

// ------------------------------------------------------------------------------------------------
// End of records versus damage

TEST(TrackIOReader, TellsCleanEndFromDamagedRecords)
{
  const int s = 1, p = 2;
  const TRACK_HEADER h = MakeTrackHeader(10, 10, 10, 1, 1, 1, s, p);
  const FixtureTrack good = PatternTrack(2, s, p, 1);
  struct Case
  {
    const char* name;
    std::string tail; // bytes after one good record
    int expectedCode;
  };
  // Builds the four bytes of a point count in the byte order of the file; writing at offset 0 of
  // an empty string makes it grow.
  auto count = [](int32_t v, bool swapped) {
    std::string b;
    PokeInt32(b, 0, v, swapped);
    return b;
  };
  for (bool swapped : {false, true})
  {
    // The record is 4 + 3 * 4 * 4 + 8 = 60 bytes. Cutting one byte damages the last property;
    // cutting eight removes both properties and leaves the points whole.
    const std::string bodyOf3 = TrackRecordBytes(PatternTrack(3, s, p, 2), s, p, swapped);
    // The file may only end normally exactly between two records. The 400 zero bytes behind the
    // bad counts make sure that the count itself is refused and not a lack of data. INT_MAX points
    // would overflow a body size worked out in 32 bits.
    const Case cases[] = {
      {"clean end", "", TRACKIO_CANNOT_READ},
      {"partial count", std::string("\x01\x00", 2), TRACKIO_INVALID_FILE},
      {"negative count", count(-1, swapped) + std::string(400, '\0'), TRACKIO_INVALID_FILE},
      {"most negative count", count(INT_MIN, swapped) + std::string(400, '\0'), TRACKIO_INVALID_FILE},
      {"huge count", count(INT_MAX, swapped) + std::string(400, '\0'), TRACKIO_INVALID_FILE},
      {"body cut short", bodyOf3.substr(0, bodyOf3.size() - 1), TRACKIO_INVALID_FILE},
      {"properties missing", bodyOf3.substr(0, bodyOf3.size() - 8), TRACKIO_INVALID_FILE},
    };
    for (const Case& c : cases)
    {
      SCOPED_TRACE(::testing::Message() << c.name << (swapped ? " swapped" : " native"));
      TempDir dir;
      const std::string path = WriteBytes(dir, TrackFileBytes(h, {good}, swapped) + c.tail);
      CTrackReader reader;
      ASSERT_TRUE(reader.Open(path.c_str()));
      int n = -7;
      ASSERT_TRUE(reader.GetNextPointCount(&n));
      std::vector<float> pts(6), scl(2), props(2);
      ASSERT_TRUE(reader.GetNextTrackData(n, pts.data(), scl.data(), props.data()));
      // A value no file here contains: a failed call must leave the caller's count unchanged.
      n = -7;
      EXPECT_FALSE(reader.GetNextPointCount(&n));
      EXPECT_EQ(c.expectedCode, reader.GetLastError());
      EXPECT_EQ(-7, n);
    }
  }
}

TEST(TrackIOReader, BodyReadPastEndFailsWithoutWritingBuffers)
{
  // A caller that reads a body the file does not hold gets code 3 and untouched buffers.
  const int s = 2, p = 1;
  const TRACK_HEADER h = MakeTrackHeader(10, 10, 10, 1, 1, 1, s, p);
  std::string bytes = TrackFileBytes(h, {PatternTrack(4, s, p, 1)});
  // The record loses its last six bytes: the whole property and half of the last scalar.
  bytes.resize(bytes.size() - 6);
  for (int form = 0; form < 2; ++form)
  {
    TempDir dir;
    CTrackReader reader;
    ASSERT_TRUE(reader.Open(WriteBytes(dir, bytes).c_str()));
    int n;
    // The count itself is intact, but the 84 bytes of body it announces aren't all there, so the
    // record is refused before the caller sizes any buffer.
    EXPECT_FALSE(reader.GetNextPointCount(&n));
    EXPECT_EQ(TRACKIO_INVALID_FILE, reader.GetLastError());
    // The raw body for four points is 4 * 5 + 1 = 21 floats. Filling with -1 shows any partial
    // write.
    std::vector<float> pts(12, -1), scl(8, -1), props(1, -1), body(21, -1);
    if (form == 0)
      EXPECT_FALSE(reader.GetNextTrackData(4, pts.data(), scl.data(), props.data()));
    else
      EXPECT_FALSE(reader.GetNextRawData(4, body.data()));
    // Going on to read the body in spite of the refused count gives the read error and not the
    // damaged-file code.
    EXPECT_EQ(TRACKIO_CANNOT_READ, reader.GetLastError());
    EXPECT_EQ(std::vector<float>(12, -1), pts);
    EXPECT_EQ(std::vector<float>(21, -1), body);
    // Nothing after a damaged body is taken for a record.
    EXPECT_FALSE(reader.GetNextPointCount(&n));
    EXPECT_EQ(TRACKIO_CANNOT_READ, reader.GetLastError());
    // A negative point count passed by the caller fails in the same way and must not turn into a
    // huge size.
    EXPECT_FALSE(reader.GetNextTrackData(-1, pts.data(), nullptr, nullptr));
    EXPECT_EQ(TRACKIO_CANNOT_READ, reader.GetLastError());
  }
}

TEST(TrackIOReader, ReadsZeroPointRecords)
{
  struct Case
  {
    int s, p;
  };
  // The four combinations cover records with neither extra, with one of them and with both. An
  // empty record still stores its properties: with p = 3 it takes 4 + 12 = 16 bytes.
  for (const Case c : {Case{0, 0}, Case{2, 0}, Case{0, 3}, Case{1, 1}})
  {
    SCOPED_TRACE(::testing::Message() << c.s << " " << c.p);
    const TRACK_HEADER h = MakeTrackHeader(10, 10, 10, 1, 1, 1, c.s, c.p);
    // Empty records come first and last, so both the start and the end of the file meet the
    // special case.
    const std::vector<FixtureTrack> tracks = {PatternTrack(0, c.s, c.p, 1), PatternTrack(2, c.s, c.p, 2),
                                              PatternTrack(0, c.s, c.p, 3)};
    TempDir dir;
    std::vector<FixtureTrack> out;
    ASSERT_TRUE(ReadTrackFile(WriteBytes(dir, TrackFileBytes(h, tracks, true)), nullptr, &out));
    EXPECT_EQ(tracks, out);
  }
}

// ------------------------------------------------------------------------------------------------
// Counting and progress

TEST(TrackIOReader, CountsRecordsWhenHeaderCountIsUnknown)
{
  const int s = 1, p = 2;
  TRACK_HEADER h = MakeTrackHeader(10, 10, 10, 1, 1, 1, s, p);
  // Zero in the header means that the number of tracks isn't known, and the reader has to count.
  h.number_of_tracks = 0;
  const std::vector<FixtureTrack> tracks = {PatternTrack(3, s, p, 1), PatternTrack(0, s, p, 2), PatternTrack(7, s, p, 3)};
  for (bool swapped : {false, true})
  {
    SCOPED_TRACE(swapped);
    TempDir dir;
    const std::string path = WriteBytes(dir, TrackFileBytes(h, tracks, swapped));
    CTrackReader reader;
    ASSERT_TRUE(reader.Open(path.c_str()));
    int n;
    // Counting is started between a point count and its body, the position where a walk through
    // the file would do the most harm if it weren't undone.
    ASSERT_TRUE(reader.GetNextPointCount(&n));
    const int before = reader.GetProgress();
    int count = -1;
    ASSERT_TRUE(reader.GetNumberOfTracks(&count));
    EXPECT_EQ(3, count);
    // Equal progress shows that the walk put the read position back.
    EXPECT_EQ(before, reader.GetProgress());
    // The count is kept: records appended now are not seen by a second call.
    ASSERT_TRUE(WriteWholeFile(path, TrackFileBytes(h, tracks, swapped) + TrackRecordBytes(tracks[0], s, p, swapped)));
    EXPECT_EQ(3, reader.GetNumberOfTracks());
    TRACK_HEADER got;
    // The header handed out now carries the counted number in place of the stored zero.
    ASSERT_TRUE(reader.GetHeader(&got));
    EXPECT_EQ(3, got.number_of_tracks);
    // Reading goes on where it was.
    std::vector<float> pts(9), scl(3), props(2);
    ASSERT_TRUE(reader.GetNextTrackData(n, pts.data(), scl.data(), props.data()));
    EXPECT_EQ(tracks[0].points, pts);
  }
}

TEST(TrackIOReader, CountingFollowsDamagedAndTruncatedRecords)
{
  const TRACK_HEADER h = MakeTrackHeader(10, 10, 10, 1, 1, 1, 0, 1);
  const std::vector<FixtureTrack> tracks = {PatternTrack(3, 0, 1, 1), PatternTrack(2, 0, 1, 2)};
  const std::string good = TrackFileBytes(h, tracks);
  std::string negative = good;
  // Writing at the end of the string appends the count.
  PokeInt32(negative, negative.size(), -5);
  negative += std::string(100, '\0');
  const std::string rec = TrackRecordBytes(PatternTrack(4, 0, 1, 3), 0, 1);
  struct Case
  {
    const char* name;
    std::string bytes;
    int expected;
  };
  // A record counts as soon as its four count bytes are complete and not negative, and the walk
  // ends when it steps past the end of the file. This is more lenient than GetNextPointCount,
  // which refuses a body cut short, so the number can be higher than the number of records that
  // can be read.
  const Case cases[] = {
    {"trailing body cut short still counts", good + rec.substr(0, rec.size() - 3), 3},
    {"partial count does not", good + std::string("\x02\x00", 2), 2},
    {"negative count stops the walk", negative, 2},
    {"huge count counts once", good + std::string("\xff\xff\xff\x7f", 4) + rec, 3},
    {"header only", TrackHeaderBytes(h), 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    TempDir dir;
    CTrackReader reader;
    ASSERT_TRUE(reader.Open(WriteBytes(dir, c.bytes).c_str()));
    EXPECT_EQ(c.expected, reader.GetNumberOfTracks());
  }
}

TEST(TrackIOReader, HeaderTrackCountIsTakenWhenPositive)
{
  TRACK_HEADER h = MakeTrackHeader(10, 10, 10, 1, 1, 1);
  const std::vector<FixtureTrack> tracks = {PatternTrack(3, 0, 0, 1), PatternTrack(2, 0, 0, 2)};
  // The file holds two records. The 50 is returned without a walk, so callers can't take it as
  // proof that 50 records follow; -4 leads to a count, which gives 2.
  for (int32_t stored : {50, -4})
  {
    SCOPED_TRACE(stored);
    h.number_of_tracks = stored;
    TempDir dir;
    CTrackReader reader;
    ASSERT_TRUE(reader.Open(WriteBytes(dir, TrackFileBytes(h, tracks, true)).c_str()));
    // A positive count is believed; a negative one is no count at all.
    EXPECT_EQ(stored > 0 ? stored : 2, reader.GetNumberOfTracks());
  }
}

TEST(TrackIOReader, ProgressIsWholePercentOfFileSize)
{
  // Legacy file of exactly 1000 bytes: 24-byte preamble, 80-point record (964 bytes), 12 spare bytes.
  const int32_t dim[3] = {10, 10, 10};
  const float vs[3] = {1, 1, 1};
  std::string bytes = LegacyTrackFileBytes(dim, vs, {PatternTrack(80, 0, 0, 1)});
  // The empty record takes four bytes and the spare zeros eight, which brings 24 + 964 up to the
  // 1000 bytes that a file needs at least.
  bytes += TrackRecordBytes(PatternTrack(0, 0, 0, 0), 0, 0) + std::string(8, '\0');
  ASSERT_EQ(1000u, bytes.size());
  TempDir dir;
  CTrackReader reader;
  // Without a file there is no size to divide by, and the answer is 0.
  EXPECT_EQ(0, reader.GetProgress());
  ASSERT_TRUE(reader.Open(WriteBytes(dir, bytes).c_str()));
  // The 24 bytes of the preamble are 2.4 percent, which is cut to 2 and not rounded.
  EXPECT_EQ(2, reader.GetProgress());
  int n;
  ASSERT_TRUE(reader.GetNextPointCount(&n));
  EXPECT_EQ(2, reader.GetProgress()); // 28 bytes
  std::vector<float> pts(240);
  ASSERT_TRUE(reader.GetNextRawData(n, pts.data()));
  EXPECT_EQ(98, reader.GetProgress()); // 988 bytes
  ASSERT_TRUE(reader.GetNextPointCount(&n));
  EXPECT_EQ(99, reader.GetProgress()); // 992 bytes
  reader.Close();
  // Closing resets the progress, although the reader had reached 99.
  EXPECT_EQ(0, reader.GetProgress());
}

// ------------------------------------------------------------------------------------------------
// No open file

TEST(TrackIOReader, EveryOperationWithoutFileGivesCodeSix)
{
  CTrackReader reader;
  float buf[16];
  int n;
  TRACK_HEADER h;
  // Each entry is one call that needs an open file. The buffers are large enough for a one-point
  // record, so a call that wrongly went ahead would still stay in bounds.
  const std::function<bool()> ops[] = {
    [&] { return reader.GetNextPointCount(&n); },
    [&] { return reader.GetNextTrackData(1, buf, buf + 3, buf + 6); },
    [&] { return reader.GetNextRawData(1, buf); },
    [&] { return reader.GetNumberOfTracks(&n); },
    [&] { return reader.GetHeader(&h); },
  };
  for (const auto& op : ops)
  {
    EXPECT_FALSE(op());
    EXPECT_EQ(TRACKIO_NOT_INITIALIZED, reader.GetLastError());
    EXPECT_STREQ("I/O not initialized. Call 'Open' or 'Initialize' first", reader.GetLastErrorMessage());
  }
  // The form without an argument has no way to report failure in its result and returns 0, so
  // callers must look at the error code to tell this from an empty file.
  EXPECT_EQ(0, reader.GetNumberOfTracks());
  // Closing a reader that has no file open is not an error.
  EXPECT_TRUE(reader.Close());
}

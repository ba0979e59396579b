// The track writer, the in-place header update, and the shared track fixtures. Written files are
// compared with bytes built field by field (TrackFixtures), not only read back.

#include "CutWrite.h"
#include "TempDir.h"
#include "TrackFixtures.h"
#include "TrackIO.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{
namespace O = TrackHeaderOffset;

// Joins a fixture's separate arrays into the single body that the two-argument WriteNextTrack
// takes: three coordinates and then s scalars for each point, with the properties once at the end.
// With s = 2, point k = 1 takes points[3..5] followed by scalars[2..3]. The caller must pass the
// same s the fixture was built with, or the slices run out of step. A track with no points gives
// just its properties.
std::vector<float> BodyOf(const FixtureTrack& t, int s)
{
  std::vector<float> body;
  for (int k = 0; k < t.PointCount(); ++k)
  {
    body.insert(body.end(), t.points.begin() + 3 * k, t.points.begin() + 3 * k + 3);
    body.insert(body.end(), t.scalars.begin() + s * k, t.scalars.begin() + s * k + s);
  }
  body.insert(body.end(), t.properties.begin(), t.properties.end());
  return body;
}

// Puts values into header parts that MakeTrackHeader is not given, so a byte comparison shows any
// of them being lost or moved. The matrix entries all differ: row 1, column 2 holds 1 * 4 + 2 +
// 0.5 = 6.5.
TRACK_HEADER SampleHeader(int s, int p)
{
  TRACK_HEADER h = MakeTrackHeader(91, 109, 77, 1.5f, 2.25f, 3.125f, s, p, "RAS");
  h.origin[0] = -10.5f;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      h.voxel_to_ras[r][c] = float(r * 4 + c) + 0.5f;
  h.image_orientation_patient[3] = 0.5f;
  h.invert_z = 1;
  h.reserved[17] = 'x';
  return h;
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Written bytes

class TrackIOWriterForms : public ::testing::TestWithParam<std::tuple<bool, int>>
{
};

// Writes the same three tracks through either form of WriteNextTrack and compares the whole file
// with independently built bytes. Both forms must give identical files, whatever track count the
// caller left in the header.
TEST_P(TrackIOWriterForms, WritesDocumentedBytesAndFinalCount)
{
  const bool bodyForm = std::get<0>(GetParam());
  const int callersCount = std::get<1>(GetParam());
  const int s = 2, p = 3;
  TRACK_HEADER h = SampleHeader(s, p);
  h.number_of_tracks = callersCount;
  h.version = 9; // the writer stores its own format version
  // The middle track has no points but still carries its three properties, so it must produce a
  // record and be counted like the others.
  const std::vector<FixtureTrack> tracks = {PatternTrack(3, s, p, 1), PatternTrack(0, s, p, 2), PatternTrack(5, s, p, 3)};

  TempDir dir;
  const std::string path = dir.File("w.trk");
  CTrackWriter writer;
  ASSERT_TRUE(writer.Initialize(path.c_str(), h));
  TRACK_HEADER running;
  ASSERT_TRUE(writer.GetHeader(&running));
  // The running count starts at zero even when the header came in with 50; otherwise the file
  // would end with 53 instead of 3.
  EXPECT_EQ(0, running.number_of_tracks);
  for (const FixtureTrack& t : tracks)
  {
    if (bodyForm)
      ASSERT_TRUE(writer.WriteNextTrack(t.PointCount(), BodyOf(t, s).data()));
    else
      ASSERT_TRUE(writer.WriteNextTrack(t.PointCount(), t.points.data(), t.scalars.data(), t.properties.data()));
  }
  ASSERT_TRUE(writer.GetHeader(&running));
  EXPECT_EQ(3, running.number_of_tracks);
  ASSERT_TRUE(writer.Close());

  TRACK_HEADER expected = h;
  expected.number_of_tracks = 3;
  // The header went in with version 9, so finding 2 here shows that Initialize does not pass the
  // caller's version through.
  expected.version = 2;
  EXPECT_EQ(TrackFileBytes(expected, tracks), ReadWholeFile(path));
}

// Two call forms times two starting counts give four runs.
INSTANTIATE_TEST_SUITE_P(Forms, TrackIOWriterForms,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(0, 50)));

TEST(TrackIOWriter, DestructionWithoutCloseLeavesThePathAsItWas)
{
  // A writer that goes without Close did not finish its file: it replaces nothing.
  TRACK_HEADER h = SampleHeader(0, 0);
  h.number_of_tracks = 50;
  const FixtureTrack t = PatternTrack(2, 0, 0, 1);
  // Runs once over an existing file and once with a free name, since the two differ in what must
  // be left behind.
  for (const bool hadFile : {true, false})
  {
    SCOPED_TRACE(hadFile ? "over a file" : "new name");
    TempDir dir;
    const std::string path = dir.File("w.trk");
    if (hadFile)
    {
      ASSERT_TRUE(WriteWholeFile(path, "old"));
    }
    {
      // The inner block ends the writer's life before the checks below, so they see the state
      // after its destructor has run.
      CTrackWriter writer;
      ASSERT_TRUE(writer.Initialize(path.c_str(), h));
      // With no scalars and no properties, a track body is nothing but coordinates, so the points
      // array can be passed as the whole body.
      ASSERT_TRUE(writer.WriteNextTrack(2, t.points.data()));
      ASSERT_TRUE(writer.WriteNextTrack(2, t.points.data()));
    }
    EXPECT_EQ(hadFile, FileExists(path));
    if (hadFile)
    {
      EXPECT_EQ("old", ReadWholeFile(path));
    }
    // Listing the folder also catches leftovers under other names: exactly w.trk may remain in the
    // first case, and nothing at all in the second.
    EXPECT_EQ(hadFile ? std::vector<std::string>{"w.trk"} : std::vector<std::string>{},
              FolderEntries(dir.Path()));
  }
}

// A header handed over in the opposite byte order must be recognised and converted, so that header
// and records end up in one order in the file.
TEST(TrackIOWriter, SwappedHeaderIsWrittenNative)
{
  const int s = 1, p = 1;
  const TRACK_HEADER h = SampleHeader(s, p);
  const std::string swappedBytes = TrackHeaderBytes(h, true);
  TRACK_HEADER given;
  // Copies the 1000 header bytes without interpreting them, so the fields of given hold
  // byte-reversed numbers, as if read raw from a foreign file.
  std::memcpy(static_cast<void*>(&given), swappedBytes.data(), 1000);
  TempDir dir;
  const std::string path = dir.File("w.trk");
  CTrackWriter writer;
  ASSERT_TRUE(writer.Initialize(path.c_str(), given));
  const FixtureTrack t = PatternTrack(2, s, p, 4);
  ASSERT_TRUE(writer.WriteNextTrack(2, t.points.data(), t.scalars.data(), t.properties.data()));
  ASSERT_TRUE(writer.Close());
  TRACK_HEADER expected = h;
  expected.number_of_tracks = 1;
  EXPECT_EQ(TrackFileBytes(expected, {t}), ReadWholeFile(path));
}

// The four forms cover both types of dim with and without an origin: forms 0 and 1 use int16_t, 2
// and 3 use int, and the odd ones pass an origin. Form 3 is therefore int with an origin.
TEST(TrackIOWriter, ShortInitialisersBuildDefaultHeader)
{
  const float vs[3] = {1.25f, 2.5f, 3.75f};
  const float origin[3] = {7, 8, 9};
  for (int form = 0; form < 4; ++form)
  {
    SCOPED_TRACE(form);
    TempDir dir;
    const std::string path = dir.File("w.trk");
    CTrackWriter writer;
    const bool withOrigin = form % 2 == 1;
    if (form < 2)
    {
      const int16_t dim[3] = {40, 50, 60};
      ASSERT_TRUE(writer.Initialize(path.c_str(), dim, vs, withOrigin ? origin : nullptr, 2));
    }
    else
    {
      const int dim[3] = {40, 50, 60};
      ASSERT_TRUE(writer.Initialize(path.c_str(), dim, vs, withOrigin ? origin : nullptr, 2));
    }
    // Closing without any track is valid and leaves a file that is the header alone.
    ASSERT_TRUE(writer.Close());
    TRACK_HEADER expected;
    expected.dim[0] = 40;
    expected.dim[1] = 50;
    expected.dim[2] = 60;
    std::memcpy(expected.voxel_size, vs, sizeof(vs));
    // A null origin must leave the header's default origin in place, so expected is changed just
    // for the odd forms.
    if (withOrigin)
      std::memcpy(expected.origin, origin, sizeof(origin));
    expected.number_of_scalars = 2;
    EXPECT_EQ(TrackHeaderBytes(expected), ReadWholeFile(path));
  }
}

// Replaces the header between two tracks. The first record must survive the rewrite, and the
// second must land after it rather than where the header write ended.
TEST(TrackIOWriter, UpdateHeaderRewritesInPlaceAndContinues)
{
  const int s = 1, p = 0;
  const TRACK_HEADER h = SampleHeader(s, p);
  const FixtureTrack a = PatternTrack(2, s, p, 1), b = PatternTrack(3, s, p, 2);
  TempDir dir;
  const std::string path = dir.File("w.trk");
  CTrackWriter writer;
  ASSERT_TRUE(writer.Initialize(path.c_str(), h));
  // The null properties pointer is accepted here because the header declares zero properties; with
  // a nonzero count the same call is refused.
  ASSERT_TRUE(writer.WriteNextTrack(2, a.points.data(), a.scalars.data(), nullptr));
  TRACK_HEADER changed;
  ASSERT_TRUE(writer.GetHeader(&changed));
  changed.dim[0] = 12;
  std::strcpy(changed.scalar_names[0], "FA");
  changed.version = 7;           // kept as given
  changed.number_of_tracks = 10; // becomes the running count
  ASSERT_TRUE(writer.UpdateHeader(changed));
  ASSERT_TRUE(writer.WriteNextTrack(3, b.points.data(), b.scalars.data(), nullptr));
  ASSERT_TRUE(writer.Close());

  TRACK_HEADER expected = changed;
  // The count continues from the header passed to UpdateHeader, not from the records written: 10
  // plus the one later track gives 11, though the file holds two records.
  expected.number_of_tracks = 11;
  EXPECT_EQ(TrackFileBytes(expected, {a, b}), ReadWholeFile(path));
}

// One writer can produce several files in turn; a second Initialize must complete the first file
// as Close would.
TEST(TrackIOWriter, InitializeFinishesThePreviousFile)
{
  TempDir dir;
  const FixtureTrack t = PatternTrack(2, 0, 0, 1);
  CTrackWriter writer;
  ASSERT_TRUE(writer.Initialize(dir.File("a.trk").c_str(), TRACK_HEADER()));
  ASSERT_TRUE(writer.WriteNextTrack(2, t.points.data()));
  ASSERT_TRUE(writer.Initialize(dir.File("b.trk").c_str(), TRACK_HEADER()));
  TRACK_HEADER expected;
  expected.number_of_tracks = 1;
  // This is read before Close is called, so the finished a.trk with its count of 1 can only be the
  // work of the second Initialize.
  EXPECT_EQ(TrackFileBytes(expected, {t}), ReadWholeFile(dir.File("a.trk")));
  ASSERT_TRUE(writer.Close());
  EXPECT_EQ(TrackHeaderBytes(TRACK_HEADER()), ReadWholeFile(dir.File("b.trk")));
}

TEST(TrackIOWriter, WriteDataBlockWritesRawBytesUncounted)
{
  TempDir dir;
  const std::string path = dir.File("w.trk");
  CTrackWriter writer;
  // Without an open file the call fails, as there is nowhere to put the bytes.
  EXPECT_FALSE(writer.WriteDataBlock("abcd", 4));
  ASSERT_TRUE(writer.Initialize(path.c_str(), TRACK_HEADER()));
  const FixtureTrack t = PatternTrack(1, 0, 0, 3);
  const std::string record = TrackRecordBytes(t, 0, 0);
  ASSERT_TRUE(writer.WriteDataBlock(record.data(), int(record.size())));
  EXPECT_FALSE(writer.WriteDataBlock(record.data(), -1));
  // A negative size is refused through the return value alone; the error code stays at no error.
  EXPECT_EQ(TRACKIO_NO_ERROR, writer.GetLastError());
  ASSERT_TRUE(writer.Close());
  // The record is in the file, yet the expected header is the default one: blocks written raw do
  // not advance the track count, so callers must set it themselves.
  EXPECT_EQ(TrackFileBytes(TRACK_HEADER(), {t}), ReadWholeFile(path));
}

// ------------------------------------------------------------------------------------------------
// Failures

TEST(TrackIOWriter, RejectsBadTracksWithoutCountingThem)
{
  const int s = 2, p = 1;
  TempDir dir;
  const std::string path = dir.File("w.trk");
  CTrackWriter writer;
  ASSERT_TRUE(writer.Initialize(path.c_str(), MakeTrackHeader(5, 5, 5, 1, 1, 1, s, p)));
  const FixtureTrack t = PatternTrack(2, s, p, 1);
  // Each entry breaks one rule: a negative point count in either form, missing scalars while s =
  // 2, missing properties while p = 1, and a null body. The lambdas capture by reference, so they
  // act on the one writer above.
  const std::function<bool()> bad[] = {
    [&] { return writer.WriteNextTrack(-1, t.points.data(), t.scalars.data(), t.properties.data()); },
    [&] { return writer.WriteNextTrack(-1, BodyOf(t, s).data()); },
    [&] { return writer.WriteNextTrack(2, t.points.data(), nullptr, t.properties.data()); },
    [&] { return writer.WriteNextTrack(2, t.points.data(), t.scalars.data(), nullptr); },
    [&] { return writer.WriteNextTrack(2, nullptr); },
  };
  for (const auto& op : bad)
  {
    EXPECT_FALSE(op());
    EXPECT_EQ(TRACKIO_CANNOT_WRITE, writer.GetLastError());
  }
  // A good track after the refused ones shows that the writer stays usable. The final byte
  // comparison then proves that none of them left partial data or raised the count.
  ASSERT_TRUE(writer.WriteNextTrack(2, t.points.data(), t.scalars.data(), t.properties.data()));
  ASSERT_TRUE(writer.Close());
  TRACK_HEADER expected = MakeTrackHeader(5, 5, 5, 1, 1, 1, s, p);
  expected.number_of_tracks = 1;
  EXPECT_EQ(TrackFileBytes(expected, {t}), ReadWholeFile(path));
}

// Scalar and property counts must lie between 0 and 10. The same bad header is tried on three
// paths: Initialize, UpdateHeader on an open writer, and the static UpdateHeader on a closed file.
TEST(TrackIOWriter, RejectsHeaderCountsOutsideTen)
{
  struct Case
  {
    int16_t s, p;
  };
  // Each case has one bad count and leaves the other at a valid zero, so both limits are tested
  // for each field separately.
  for (const Case c : {Case{11, 0}, Case{-1, 0}, Case{0, 11}, Case{0, -3}})
  {
    SCOPED_TRACE(::testing::Message() << c.s << " " << c.p);
    TRACK_HEADER h;
    h.number_of_scalars = c.s;
    h.number_of_properties = c.p;
    TempDir dir;
    const std::string path = dir.File("w.trk");
    CTrackWriter writer;
    EXPECT_FALSE(writer.Initialize(path.c_str(), h));
    EXPECT_EQ(TRACKIO_INVALID_FILE, writer.GetLastError());
    // The header has to be checked before the path is touched, as a refused Initialize must not
    // leave a file there.
    EXPECT_FALSE(std::ifstream(path).good());

    // The same writer opens the same path after its failure, so a refused Initialize does not
    // block a later one.
    ASSERT_TRUE(writer.Initialize(path.c_str(), TRACK_HEADER()));
    EXPECT_FALSE(writer.UpdateHeader(h));
    EXPECT_EQ(TRACKIO_INVALID_FILE, writer.GetLastError());
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(TrackHeaderBytes(TRACK_HEADER()), ReadWholeFile(path));
    EXPECT_FALSE(CTrackWriter::UpdateHeader(path.c_str(), h));
    // The refusal must come before any byte is written, leaving the existing header unchanged.
    EXPECT_EQ(TrackHeaderBytes(TRACK_HEADER()), ReadWholeFile(path));
  }
}

TEST(TrackIOWriter, EveryOperationWithoutFileGivesCodeSix)
{
  CTrackWriter writer;
  float buf[8] = {};
  TRACK_HEADER h;
  const std::function<bool()> ops[] = {
    [&] { return writer.WriteNextTrack(1, buf, buf, buf); },
    [&] { return writer.WriteNextTrack(1, buf); },
    [&] { return writer.UpdateHeader(h); },
    [&] { return writer.GetHeader(&h); },
    [&] { return writer.Close(); },
  };
  for (const auto& op : ops)
  {
    EXPECT_FALSE(op());
    EXPECT_EQ(TRACKIO_NOT_INITIALIZED, writer.GetLastError());
    EXPECT_STREQ("I/O not initialized. Call 'Open' or 'Initialize' first", writer.GetLastErrorMessage());
  }
  TempDir dir;
  // A path whose folder does not exist cannot be opened, which reports the same code as having no
  // file.
  EXPECT_FALSE(writer.Initialize(dir.File("no/such/folder.trk").c_str(), TRACK_HEADER()));
  EXPECT_EQ(TRACKIO_NOT_INITIALIZED, writer.GetLastError());
}

TEST(TrackIOWriter, FailedHeaderRewriteKeepsFileOpen)
{
  // Writes to /dev/full are accepted into the stream buffer and fail when it is flushed.
  CTrackWriter writer;
  // Opening the device can succeed although it has no room; where it does not exist, the test is
  // skipped.
  if (!writer.Initialize("/dev/full", TRACK_HEADER()))
    GTEST_SKIP() << "no /dev/full";
  const FixtureTrack t = PatternTrack(2, 0, 0, 1);
  ASSERT_TRUE(writer.WriteNextTrack(2, t.points.data()));
  // Close has to push out the buffered bytes, so this is where the earlier, seemingly successful
  // write turns into an error.
  EXPECT_FALSE(writer.Close());
  EXPECT_EQ(TRACKIO_CANNOT_WRITE, writer.GetLastError());
  TRACK_HEADER h;
  EXPECT_TRUE(writer.GetHeader(&h)); // still open
  // The failed Close discards neither the header nor the running count.
  EXPECT_EQ(1, h.number_of_tracks);
}

// ------------------------------------------------------------------------------------------------
// Replacing the header of an existing file

TEST(TrackIOWriter, StaticUpdateHeaderKeepsByteOrderAndRecords)
{
  const int s = 1, p = 2;
  const TRACK_HEADER h = SampleHeader(s, p);
  const std::vector<FixtureTrack> tracks = {PatternTrack(3, s, p, 1), PatternTrack(1, s, p, 2)};
  // The caller passes a native header both times; for the swapped file the update must convert it,
  // or the header would no longer match the byte order of the records behind it.
  for (bool swapped : {false, true})
  {
    SCOPED_TRACE(swapped);
    TempDir dir;
    const std::string path = dir.File("t.trk");
    ASSERT_TRUE(WriteWholeFile(path, TrackFileBytes(h, tracks, swapped)));
    TRACK_HEADER changed = h;
    changed.dim[2] = 5;
    // The static form has no running count to apply, so the count is stored as given and must
    // match the two records in the file.
    changed.number_of_tracks = 2;
    std::strcpy(changed.property_names[1], "curl");
    ASSERT_TRUE(CTrackWriter::UpdateHeader(path.c_str(), changed));
    EXPECT_EQ(TrackFileBytes(changed, tracks, swapped), ReadWholeFile(path));
  }
}

// Files that lack a complete current header must be refused and left byte for byte as they were:
// here one in the legacy layout and one cut to 999 bytes, a single byte short of the header size.
TEST(TrackIOWriter, StaticUpdateHeaderLeavesOtherFilesAlone)
{
  const int32_t dim[3] = {10, 10, 10};
  const float vs[3] = {1, 1, 1};
  const std::string legacy = LegacyTrackFileBytes(dim, vs, {PatternTrack(100, 0, 0, 1)});
  const std::string cases[] = {legacy, TrackHeaderBytes(TRACK_HEADER()).substr(0, 999)};
  for (const std::string& bytes : cases)
  {
    TempDir dir;
    const std::string path = dir.File("t.trk");
    ASSERT_TRUE(WriteWholeFile(path, bytes));
    EXPECT_FALSE(CTrackWriter::UpdateHeader(path.c_str(), TRACK_HEADER()));
    EXPECT_EQ(bytes, ReadWholeFile(path));
  }
  TempDir dir;
  EXPECT_FALSE(CTrackWriter::UpdateHeader(dir.File("missing.trk").c_str(), TRACK_HEADER()));
}

// ------------------------------------------------------------------------------------------------
// Round trips and the shared fixtures

TEST(TrackIOWriter, RoundTripsSyntheticAndVeryLongTracks)
{
  const int s = 2, p = 1;
  const TRACK_HEADER h = MakeTrackHeader(32, 32, 20, 2, 2, 2.5f, s, p);
  std::vector<FixtureTrack> tracks = MakeSyntheticTracks(h, 40, 0, 50, 7);
  // Each point takes 3 + 2 floats, so the body is 30000 * 5 * 4 = 600000 bytes plus 4 for the
  // property.
  tracks.push_back(PatternTrack(30000, s, p, 1)); // longer than one internal block
  tracks.push_back(PatternTrack(0, s, p, 2));
  TempDir dir;
  const std::string path = dir.File("t.trk");
  ASSERT_TRUE(WriteTrackFile(path, h, tracks));
  TRACK_HEADER expected = h;
  expected.number_of_tracks = int(tracks.size());
  // Checking the raw bytes before reading back matters, because matching mistakes in the writer
  // and the reader would cancel out in a round trip.
  EXPECT_EQ(TrackFileBytes(expected, tracks), ReadWholeFile(path));
  TRACK_HEADER got;
  std::vector<FixtureTrack> back;
  ASSERT_TRUE(ReadTrackFile(path, &got, &back));
  // Compares the headers as raw memory, which includes name arrays and reserved bytes, not just
  // the numeric fields.
  EXPECT_EQ(0, std::memcmp(&expected, &got, sizeof(got)));
  EXPECT_TRUE(tracks == back);
}

TEST(TrackIOFixtures, SyntheticTracksAreDeterministicAndInsideTheGrid)
{
  const TRACK_HEADER h = MakeTrackHeader(20, 30, 10, 1, 2, 3, 1, 2);
  const std::vector<FixtureTrack> a = MakeSyntheticTracks(h, 30, 5, 40, 3);
  EXPECT_TRUE(a == MakeSyntheticTracks(h, 30, 5, 40, 3));
  // Changing just the last argument must change the tracks; it acts as the seed.
  EXPECT_FALSE(a == MakeSyntheticTracks(h, 30, 5, 40, 4));
  // The grid's size per axis is dim times voxel size: 20 * 1, 30 * 2 and 10 * 3.
  const float extent[3] = {20, 60, 30};
  for (const FixtureTrack& t : a)
  {
    ASSERT_GE(t.PointCount(), 5);
    ASSERT_LE(t.PointCount(), 40);
    // The header declares one scalar per point, so the number of scalars equals the number of
    // points.
    ASSERT_EQ(size_t(t.PointCount()), t.scalars.size());
    ASSERT_EQ(2u, t.properties.size());
    for (size_t i = 0; i < t.points.size(); ++i)
    {
      EXPECT_GE(t.points[i], 0.0f);
      // Coordinates are stored x, y, z in turn, so i % 3 picks the axis: i = 4 is the y of the
      // second point, with limit 60.
      EXPECT_LE(t.points[i], extent[i % 3]);
    }
  }
}

TEST(TrackIOFixtures, DemoFileHasItsDocumentedGrid)
{
  TempDir dir;
  const std::string path = dir.File("demo.trk");
  int64_t points = 0;
  // Besides writing the file, the call reports through points how many points it wrote, which is
  // checked against the tracks read back at the end.
  ASSERT_TRUE(WriteDemoTrackFile(path, 25, &points));
  TRACK_HEADER h;
  std::vector<FixtureTrack> tracks;
  ASSERT_TRUE(ReadTrackFile(path, &h, &tracks));
  EXPECT_EQ(96, h.dim[0]);
  EXPECT_EQ(96, h.dim[1]);
  EXPECT_EQ(60, h.dim[2]);
  EXPECT_EQ(2.0f, h.voxel_size[2]);
  EXPECT_STREQ("LPS", h.voxel_order);
  EXPECT_EQ(1, h.number_of_scalars);
  EXPECT_STREQ("FA", h.scalar_names[0]);
  EXPECT_EQ(25, h.number_of_tracks);
  ASSERT_EQ(25u, tracks.size());
  int64_t total = 0;
  for (const FixtureTrack& t : tracks)
  {
    total += t.PointCount();
    for (size_t i = 0; i < t.points.size(); ++i)
    {
      EXPECT_GT(t.points[i], 0.0f);
      // The z limit is 60 * 2 = 120 and the x and y limits are 96 * 2 = 192. Unlike the synthetic
      // tracks, these must stay strictly inside the grid.
      EXPECT_LT(t.points[i], i % 3 == 2 ? 120.0f : 192.0f);
    }
  }
  EXPECT_EQ(points, total);
}

/*
 * Runs StrandJoin::Main through RunToolMain on small track files in a temporary directory and
 * checks the exit code, the exact text on both streams and the merged file read back from disk.
 * Inputs are built in memory with values that reveal their source track and file, so records that
 * are swapped, dropped or padded show up as wrong numbers. The join rules covered are the order of
 * tracks, the added DataSetID property, padding when counts differ, and which header fields must
 * agree. The failure tests also check what is left on disk: no output, an untouched input, or a
 * readable file with the tracks copied so far.
 */
#include "StrandJoin.h"

#include "TempDir.h"
#include "ToolRunner.h"
#include "TrackFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// The program name is passed separately, so args holds just the input paths in order, followed by
// the output path.
RunResult RunTool(const std::vector<std::string>& args)
{
  return RunToolMain(StrandJoin::Main, "strandjoin", args);
}

// Tracks with recognisable values: scalars 100 * track + point + 0.5, properties 10 * track + k.
std::vector<FixtureTrack> Tracks(int count, int scalars, int properties, float base)
{
  std::vector<FixtureTrack> tracks;
  for (int t = 0; t < count; ++t)
  {
    FixtureTrack f;
    // Track t has 2 + t points, so tracks that trade places differ in length as well as in values.
    const int n = 2 + t;
    for (int i = 0; i < n; ++i)
    {
      f.points.insert(f.points.end(), {base + t, float(i), 1.5f});
      // Scalars are stored point after point, as in the file: with base 1000, track 1, point 2,
      // scalar 1 is 1000 + 100 + 2 + 0.5 + 1 = 1103.5.
      for (int s = 0; s < scalars; ++s)
        f.scalars.push_back(base + 100.0f * t + i + 0.5f + s);
    }
    for (int k = 0; k < properties; ++k)
      f.properties.push_back(base + 10.0f * t + k);
    tracks.push_back(f);
  }
  return tracks;
}

class StrandJoinTest : public ::testing::Test
{
protected:
  // googletest builds a new fixture for each test, so each test has its own TempDir object.
  TempDir m_dir;
  std::string F(const char* name) const { return m_dir.File(name); }

  // Writes a file of the given grid and counts; returns its tracks.
  std::vector<FixtureTrack> Write(const char* name, int scalars, int properties, int count, float base = 0,
                                  int dimX = 20, float voxelX = 2.0f)
  {
    // Only the x dimension and x voxel size can be varied by callers; with the defaults, files
    // written here share one grid and can be joined.
    const TRACK_HEADER h = MakeTrackHeader(dimX, 30, 40, voxelX, 2.0f, 2.5f, scalars, properties);
    std::vector<FixtureTrack> tracks = Tracks(count, scalars, properties, base);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns the tracks.
    EXPECT_TRUE(WriteTrackFile(F(name), h, tracks));
    return tracks;
  }
};

TEST_F(StrandJoinTest, FewerThanTwoInputsPrintUsageAndFail)
{
  // The first element spells out its type because the list's element type is deduced from it; the
  // bare braces then convert to that type. Two arguments are one input and an output, still one
  // short of a join.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"a.trk"}, {"a.trk", "out.trk"}})
  {
    const RunResult r = RunTool(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Usage: strandjoin INPUT_TRACK_FILE_1 INPUT_TRACK_FILE_2 ... OUTPUT_FILE \n");
    // The usage text goes to standard output, while the error messages in the tests below are
    // expected on standard error.
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(StrandJoinTest, SameCountsKeepEveryValueAndAddDataSetID)
{
  // The bases keep the files apart: scalars of a end at 204.5 and those of b start at 1000.5, so a
  // value shows which input it came from.
  const auto a = Write("a.trk", 2, 1, 3, 0);
  const auto b = Write("b.trk", 2, 1, 2, 1000);
  const RunResult r = RunTool({F("a.trk"), F("b.trk"), F("out.trk")});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");

  TRACK_HEADER h;
  std::vector<FixtureTrack> merged;
  ASSERT_TRUE(ReadTrackFile(F("out.trk"), &h, &merged));
  EXPECT_EQ(h.number_of_scalars, 2);
  EXPECT_STREQ(h.scalar_names[0], "scalar0");
  EXPECT_STREQ(h.scalar_names[1], "scalar1");
  ASSERT_EQ(h.number_of_properties, 2);
  EXPECT_STREQ(h.property_names[0], "property0");
  EXPECT_STREQ(h.property_names[1], "DataSetID");
  EXPECT_EQ(h.number_of_tracks, 5);
  ASSERT_EQ(merged.size(), 5u);
  for (size_t k = 0; k < 5; ++k)
  {
    // Tracks follow the order of the command line: 0 to 2 are those of a, then index 3 is b[0].
    const FixtureTrack& src = k < 3 ? a[k] : b[k - 3];
    EXPECT_EQ(merged[k].points, src.points);
    EXPECT_EQ(merged[k].scalars, src.scalars);
    ASSERT_EQ(merged[k].properties.size(), 2u);
    EXPECT_EQ(merged[k].properties[0], src.properties[0]);
    // DataSetID is the zero-based position of the input, stored after the properties the track
    // already had.
    EXPECT_EQ(merged[k].properties[1], k < 3 ? 0.0f : 1.0f);
  }
}

TEST_F(StrandJoinTest, OtherFieldsComeFromTheFirstInput)
{
  TRACK_HEADER h = MakeTrackHeader(20, 30, 40, 2, 2, 2.5f, 0, 0, "RAS");
  // These fields are set in the first file alone, so a merged header that took them from the
  // second would differ.
  h.voxel_to_ras[1][3] = -12;
  h.image_orientation_patient[0] = -1;
  h.invert_z = 1;
  std::memcpy(h.original_voxel_order, "LAS", 4);
  ASSERT_TRUE(WriteTrackFile(F("a.trk"), h, Tracks(1, 0, 0, 0)));
  // Same voxel order; no matrix recorded.
  ASSERT_TRUE(
      WriteTrackFile(F("b.trk"), MakeTrackHeader(20, 30, 40, 2, 2, 2.5f, 0, 0, "RAS"), Tracks(1, 0, 0, 0)));
  ASSERT_EQ(RunTool({F("a.trk"), F("b.trk"), F("out.trk")}).code, 0);
  // A TrackVis header is 1000 bytes long. Comparing it as bytes also covers fields that the test
  // does not name.
  std::string in = ReadWholeFile(F("a.trk")).substr(0, 1000),
              out = ReadWholeFile(F("out.trk")).substr(0, 1000);
  // Only the property count and name and the track count differ.
  PokeInt16(in, TrackHeaderOffset::NumberOfProperties, 1);
  // Ten bytes are the nine letters of the name and its terminating zero.
  PokeBytes(in, TrackHeaderOffset::PropertyNames, "DataSetID", 10);
  PokeInt32(in, TrackHeaderOffset::NumberOfTracks, 2);
  EXPECT_EQ(out, in);
}

TEST_F(StrandJoinTest, DifferentScalarCountsTakeTheLargestAndZeroTheOthers)
{
  const auto a = Write("a.trk", 1, 0, 2, 0);
  // b has the larger scalar count, so its names must win although a comes first; they differ from
  // the default names to make that visible.
  TRACK_HEADER hb = MakeTrackHeader(20, 30, 40, 2, 2, 2.5f, 2, 0);
  std::strcpy(hb.scalar_names[0], "FA");
  std::strcpy(hb.scalar_names[1], "MD");
  const auto b = Tracks(2, 2, 0, 500);
  ASSERT_TRUE(WriteTrackFile(F("b.trk"), hb, b));

  ASSERT_EQ(RunTool({F("a.trk"), F("b.trk"), F("out.trk")}).code, 0);
  TRACK_HEADER h;
  std::vector<FixtureTrack> merged;
  ASSERT_TRUE(ReadTrackFile(F("out.trk"), &h, &merged));
  EXPECT_EQ(h.number_of_scalars, 2);
  EXPECT_STREQ(h.scalar_names[0], "FA");
  EXPECT_STREQ(h.scalar_names[1], "MD");
  ASSERT_EQ(merged.size(), 4u);
  for (size_t k = 0; k < 2; ++k)
  {
    EXPECT_EQ(merged[k].points, a[k].points);
    // The one scalar that a does have is not kept: each of its points gets two zeros, so track 0
    // with its 2 points has 4. Only an input with the largest count keeps its scalars.
    EXPECT_EQ(merged[k].scalars, std::vector<float>(2 * a[k].PointCount(), 0.0f));
    EXPECT_EQ(merged[k + 2].scalars, b[k].scalars);
  }
}

TEST_F(StrandJoinTest, MissingPropertiesAreZeroBeforeDataSetID)
{
  // The largest property count here is 2, so the output has 3 with DataSetID. Unlike scalars,
  // properties of an input with fewer are kept and padded: d brings 7 and becomes 7, 0, 3.
  Write("a.trk", 0, 2, 1, 0);
  Write("b.trk", 0, 0, 1, 0);
  Write("c.trk", 0, 0, 0); // no tracks: contributes nothing but counts as input 2
  Write("d.trk", 0, 1, 1, 7);
  ASSERT_EQ(RunTool({F("a.trk"), F("b.trk"), F("c.trk"), F("d.trk"), F("out.trk")}).code, 0);
  TRACK_HEADER h;
  std::vector<FixtureTrack> merged;
  ASSERT_TRUE(ReadTrackFile(F("out.trk"), &h, &merged));
  ASSERT_EQ(h.number_of_properties, 3);
  EXPECT_STREQ(h.property_names[2], "DataSetID");
  ASSERT_EQ(merged.size(), 3u);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(merged[0].properties, (std::vector<float>{0, 1, 0}));
  EXPECT_EQ(merged[1].properties, (std::vector<float>{0, 0, 1}));
  EXPECT_EQ(merged[2].properties, (std::vector<float>{7, 0, 3}));
}

TEST_F(StrandJoinTest, GridMismatchIsRefusedBeforeTheOutputExists)
{
  Write("a.trk", 0, 0, 2);
  Write("dim.trk", 0, 0, 2, 0, 21);
  Write("voxel.trk", 0, 0, 2, 0, 20, 2.001f);
  // A later input that cannot be opened is reported with the same message as a mismatched grid.
  for (const char* other : {"dim.trk", "voxel.trk", "missing.trk"})
  {
    const RunResult r = RunTool({F("a.trk"), F(other), F("out.trk")});
    EXPECT_EQ(r.code, 1) << other;
    EXPECT_EQ(r.err, "Input tracks have unmatched dimension and/or voxel_size from " + F(other) + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(FileExists(F("out.trk"))) << other;
  }
  // Within the tolerance the grids match.
  Write("close.trk", 0, 0, 2, 0, 20, 2.000001f);
  EXPECT_EQ(RunTool({F("a.trk"), F("close.trk"), F("out.trk")}).code, 0);
}

// Stored points are millimetres along the voxel order's axes, placed in the scanner by voxel_to_ras: an
// input that differs in either would land mirrored or shifted under the first input's header.
TEST_F(StrandJoinTest, InputsPlacedOtherwiseInTheScannerAreAGridMismatch)
{
  // std::array can be copied and compared with ==, which the case table and the check against none
  // rely on; a plain C array can do neither.
  typedef std::array<std::array<float, 4>, 4> Matrix;
  // All zeros stands for a header with no matrix recorded.
  const Matrix none = {};
  // Voxel 0 lies at x = 38 and voxel 19 at -2 * 19 + 38 = 0.
  const Matrix las = {{{-2, 0, 0, 38}, {0, 2, 0, -30}, {0, 0, 2.5f, -50}, {0, 0, 0, 1}}};
  Matrix shifted = las;
  shifted[1][3] += 10;
  Matrix ras = las;
  // The x axis is negated as a whole: voxel 0 now lies at -38, and voxel 19 still at 0.
  ras[0][0] = 2;
  ras[0][3] = -38;
  Matrix rounded = las;
  // nextafter moves a value to the neighbouring float, the smallest change possible, so an exact
  // comparison would refuse this matrix.
  rounded[1][3] = std::nextafter(rounded[1][3], 0.f);
  rounded[0][0] = std::nextafter(rounded[0][0], 0.f);
  struct Case
  {
    const char* what;
    Matrix firstMatrix;
    // Voxel order of the second file; the first one is LAS in every case.
    const char* secondOrder;
    Matrix secondMatrix;
    bool accepted;
  } cases[] = {
      {"same order and matrix", las, "LAS", las, true},
      {"order in lower case", las, "las", las, true},
      {"matrix apart by float rounding", las, "LAS", rounded, true},
      {"no matrix in the second", las, "LAS", none, true},
      {"no matrix in the first", none, "LAS", las, true},
      {"no matrix in either", none, "LAS", none, true},
      {"another order", las, "RAS", las, false},
      {"another order without matrices", none, "LPS", none, false},
      {"matrix shifted", las, "LAS", shifted, false},
      {"matrix mirrored", las, "LAS", ras, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // An accepted case leaves its output behind, and a refused case after it would then fail the
    // check that no output exists. In the first round there is nothing to remove, so the result is
    // ignored.
    std::remove(F("out.trk").c_str());
    TRACK_HEADER a = MakeTrackHeader(20, 30, 40, 2, 2, 2.5f, 0, 0, "LAS");
    TRACK_HEADER b = MakeTrackHeader(20, 30, 40, 2, 2, 2.5f, 0, 0, c.secondOrder);
    std::memcpy(a.voxel_to_ras, c.firstMatrix.data(), sizeof(a.voxel_to_ras));
    std::memcpy(b.voxel_to_ras, c.secondMatrix.data(), sizeof(b.voxel_to_ras));
    const std::vector<FixtureTrack> tracks = Tracks(2, 0, 0, 3);
    ASSERT_TRUE(WriteTrackFile(F("a.trk"), a, tracks));
    ASSERT_TRUE(WriteTrackFile(F("b.trk"), b, tracks));

    const RunResult r = RunTool({F("a.trk"), F("b.trk"), F("out.trk")});
    if (!c.accepted)
    {
      EXPECT_EQ(r.code, 1);
      // The message speaks of dimension and voxel size even when the order or the matrix is what
      // differs.
      EXPECT_EQ(r.err, "Input tracks have unmatched dimension and/or voxel_size from " + F("b.trk") + "\n");
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(FileExists(F("out.trk")));
      continue;
    }
    ASSERT_EQ(r.code, 0) << r.err;
    TRACK_HEADER out;
    std::vector<FixtureTrack> merged;
    ASSERT_TRUE(ReadTrackFile(F("out.trk"), &out, &merged));
    ASSERT_EQ(merged.size(), 4u);
    // Where both files place their points, a reader in RAS millimetres finds the second input's tracks
    // in the merged file where it found them in that input.
    if (c.firstMatrix == none || c.secondMatrix == none)
      continue;
    for (size_t t = 0; t < tracks.size(); ++t)
      for (int k = 0; k < tracks[t].PointCount(); ++k)
      {
        double before[3], after[3];
        // The same stored point is placed once by its own header and once by the merged one, which
        // follows the first input. The first input gave two tracks, so track t of the second is
        // merged[2 + t]. The tolerance leaves room for the matrix that is off by rounding.
        ASSERT_TRUE(TrackPointToRas(b, &tracks[t].points[size_t(3 * k)], before));
        ASSERT_TRUE(TrackPointToRas(out, &merged[2 + t].points[size_t(3 * k)], after));
        for (int i = 0; i < 3; ++i)
          EXPECT_NEAR(after[i], before[i], 1e-3) << "track " << t << " point " << k << " axis " << i;
      }
  }
}

TEST_F(StrandJoinTest, FirstInputThatCannotBeOpenedIsReported)
{
  Write("b.trk", 0, 0, 1);
  // The first input has its own message; the grid message is for the inputs compared with it.
  const RunResult r = RunTool({F("missing.trk"), F("b.trk"), F("out.trk")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Can not open track file " + F("missing.trk") + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(FileExists(F("out.trk")));
}

TEST_F(StrandJoinTest, OutputThatCannotBeCreatedIsReported)
{
  Write("a.trk", 0, 0, 1);
  // Naming the same file twice as input is allowed, so the missing folder is the only reason to
  // fail.
  const RunResult r = RunTool({F("a.trk"), F("a.trk"), F("no_folder/out.trk")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Can not write track file " + F("no_folder/out.trk") + "\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(StrandJoinTest, OutputThatIsAnInputIsRefusedAndTheInputKept)
{
  Write("a.trk", 0, 0, 2);
  Write("b.trk", 0, 0, 2);
  const std::string before = ReadWholeFile(F("b.trk"));
  // Through the link the output path differs as text from each input, so comparing path strings
  // would not find the match.
  ASSERT_EQ(symlink(F("b.trk").c_str(), F("alias.trk").c_str()), 0);
  const RunResult r = RunTool({F("a.trk"), F("b.trk"), F("alias.trk")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Output file is the same as input track file " + F("b.trk") + "\n");
  // Opening the file for writing would have emptied it, so equal bytes show that the refusal came
  // first.
  EXPECT_EQ(ReadWholeFile(F("b.trk")), before);
}

TEST_F(StrandJoinTest, TenPropertiesLeaveNoSlotForDataSetID)
{
  // The header has ten property name slots. The largest count, 10, plus DataSetID needs 11, and
  // the message names the input that brought it.
  Write("a.trk", 0, 3, 1);
  Write("b.trk", 0, 10, 1);
  const RunResult r = RunTool({F("a.trk"), F("b.trk"), F("out.trk")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Input tracks have too many properties to add DataSetID from " + F("b.trk") + "\n");
  EXPECT_FALSE(FileExists(F("out.trk")));
  // Nine still fit.
  Write("c.trk", 0, 9, 1);
  // 9 + 1 fills the table exactly, with DataSetID in the last slot, index 9.
  ASSERT_EQ(RunTool({F("a.trk"), F("c.trk"), F("out.trk")}).code, 0);
  TRACK_HEADER h;
  ASSERT_TRUE(ReadTrackFile(F("out.trk"), &h, nullptr));
  EXPECT_EQ(h.number_of_properties, 10);
  EXPECT_STREQ(h.property_names[9], "DataSetID");
}

TEST_F(StrandJoinTest, CountsOutsideTheNameTableAreRefused)
{
  const TRACK_HEADER h = MakeTrackHeader(20, 30, 40, 2, 2, 2.5f);
  Write("good.trk", 0, 0, 1);
  // The count is patched into finished bytes, so the rest of the file stays well formed and 11,
  // one above the ten name slots, is the only fault.
  std::string bytes = TrackFileBytes(h, {});
  PokeInt16(bytes, TrackHeaderOffset::NumberOfScalars, 11);
  ASSERT_TRUE(WriteWholeFile(F("bad.trk"), bytes));

  RunResult r = RunTool({F("bad.trk"), F("good.trk"), F("out.trk")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Can not open track file " + F("bad.trk") + "\n");
  EXPECT_EQ(r.out, "");
  // In second place the same file is reported through the grid message.
  r = RunTool({F("good.trk"), F("bad.trk"), F("out.trk")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Input tracks have unmatched dimension and/or voxel_size from " + F("bad.trk") + "\n");
  EXPECT_FALSE(FileExists(F("out.trk")));
}

TEST_F(StrandJoinTest, TrackCountIsWhatWasWrittenWhateverTheInputsClaim)
{
  const TRACK_HEADER h = MakeTrackHeader(20, 30, 40, 2, 2, 2.5f, 1, 0);
  std::vector<FixtureTrack> tracks = Tracks(3, 1, 0, 0);
  tracks.push_back(FixtureTrack{{}, {}, {}}); // a record of no points is copied as one
  std::string bytes = TrackFileBytes(h, tracks);
  // The header claims 50 tracks while four records follow. The output must count what was copied:
  // 4 from a and 2 from b.
  PokeInt32(bytes, TrackHeaderOffset::NumberOfTracks, 50);
  ASSERT_TRUE(WriteWholeFile(F("a.trk"), bytes));
  // A byte-swapped second input is read through the reader and written in native order.
  ASSERT_TRUE(WriteWholeFile(F("b.trk"), TrackFileBytes(h, Tracks(2, 1, 0, 9), true)));

  ASSERT_EQ(RunTool({F("a.trk"), F("b.trk"), F("out.trk")}).code, 0);
  TRACK_HEADER out;
  std::vector<FixtureTrack> merged;
  ASSERT_TRUE(ReadTrackFile(F("out.trk"), &out, &merged));
  EXPECT_EQ(out.number_of_tracks, 6);
  ASSERT_EQ(merged.size(), 6u);
  EXPECT_EQ(merged[3].PointCount(), 0);
  // The inputs have no properties, so DataSetID is the only one, and the record without points
  // gets it too.
  EXPECT_EQ(merged[3].properties, std::vector<float>{0});
  EXPECT_EQ(merged[5].points, Tracks(2, 1, 0, 9)[1].points);
  EXPECT_EQ(merged[5].properties, std::vector<float>{1});
}

TEST_F(StrandJoinTest, DamagedRecordFailsAndKeepsTheTracksBeforeIt)
{
  const TRACK_HEADER h = MakeTrackHeader(20, 30, 40, 2, 2, 2.5f, 1, 0);
  Write("a.trk", 1, 0, 3);
  const std::vector<FixtureTrack> b = Tracks(2, 1, 0, 5);
  // Both tracks here are whole; each case appends a broken third record, so the failure comes
  // after good data.
  const std::string good = TrackFileBytes(h, b);
  struct Case
  {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"short body", good + TrackRecordBytes(b[1], 1, 0).substr(0, 20)},
      {"partial count", good + std::string("\x03", 1)},
      {"negative count", good + std::string("\xfe\xff\xff\xff", 4)},
  };
  for (const Case& c : cases)
  {
    ASSERT_TRUE(WriteWholeFile(F("b.trk"), c.bytes));
    const RunResult r = RunTool({F("a.trk"), F("b.trk"), F("out.trk")});
    EXPECT_EQ(r.code, 1) << c.what;
    EXPECT_EQ(r.err, "Can not read track data from " + F("b.trk") + "\n") << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    TRACK_HEADER out;
    std::vector<FixtureTrack> merged;
    ASSERT_TRUE(ReadTrackFile(F("out.trk"), &out, &merged)) << c.what;
    // Three tracks of a and the two whole ones of b remain, and the stored count agrees with them
    // although the run failed.
    EXPECT_EQ(merged.size(), 5u) << c.what;
    EXPECT_EQ(out.number_of_tracks, 5) << c.what;
  }
}

TEST_F(StrandJoinTest, FailedWriteIsReported)
{
  // On Linux /dev/full can be opened but writes to it fail for lack of space, so this reaches the
  // failure after the output was opened. It gives the same message as an output that cannot be
  // created.
  if (access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full";
  Write("a.trk", 0, 0, 3);
  const RunResult r = RunTool({F("a.trk"), F("a.trk"), "/dev/full"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Can not write track file /dev/full\n");
  EXPECT_EQ(r.out, "");
}

} // namespace

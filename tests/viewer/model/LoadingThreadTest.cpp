/*
 * Checks how LoadingThread reads track files into a TrackDoc. A load has two stages: the run on
 * the thread leaves its result staged with the document, and CommitLoadedData, called from the
 * test's own thread, makes it visible. The tests write small files with known numbers, run the
 * load through RunLoad and compare its result code and the committed fields. Where a load is to
 * fail or be aborted, DocState snapshots from before and after it are compared. The last test
 * hands a loaded document to UnloadingThread, which deletes it.
 */
#include "LoadThroughThread.h"
#include "LoadingThread.h"
#include "TempDir.h"
#include "TrackDoc.h"
#include "TrackFixtures.h"
#include "TrackMath.h"
#include "UnloadingThread.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Commits only after code 0; another code is handed back with nothing committed, so callers assert
// on it. A refused commit is recorded with EXPECT_TRUE because GoogleTest's ASSERT macros can't be
// used in a function that returns a value.
int LoadAndCommit(LoadingThread& thread, TrackDoc& doc, const std::string& path)
{
  const int code = RunLoad(thread, &doc, path);
  if (code == 0)
  {
    EXPECT_TRUE(doc.CommitLoadedData());
  }
  return code;
}

// Points are x, y, z triples. The one scalarValue is repeated for each scalar of each point, while
// properties belong to the whole track: 3 points with 2 scalars make 6 values.
FixtureTrack MakeTrack(std::vector<float> points, int scalars, float scalarValue, int properties = 0,
                       float propertyValue = 0)
{
  FixtureTrack t;
  t.points = std::move(points);
  t.scalars.assign(size_t(t.PointCount() * scalars), scalarValue);
  t.properties.assign(size_t(properties), propertyValue);
  return t;
}

// A short straight track along x at height y.
FixtureTrack Line(float y, int scalars = 0, float scalarValue = 0, int properties = 0,
                  float propertyValue = 0)
{
  return MakeTrack({1.5f, y, 1.5f, 3.5f, y, 1.5f, 5.5f, y, 1.5f}, scalars, scalarValue, properties,
                   propertyValue);
}

void SetScalarName(TRACK_HEADER& h, int i, const char* name)
{
  // Clearing all 20 bytes first removes the rest of a longer earlier name. A name of 20 characters
  // or more leaves no closing zero.
  std::memset(h.scalar_names[i], 0, 20);
  std::memcpy(h.scalar_names[i], name, std::min<size_t>(std::strlen(name), 20));
}

// Everything about a document that a failed or uncommitted load must leave alone.
struct DocState
{
  TRACK_HEADER header;
  QStringList files, scalarNames;
  std::vector<double> scalarRanges, propertyRanges;
  int64_t tracks, points, segments;
  // Compared as an address and never followed, so a reallocated track array counts as a change
  // even if its contents are equal.
  const Track* array;
  short dim[3];
  float voxelSize[3];
  double mean[3];
  int scalars, breaker;
  float maxLength;

  explicit DocState(const TrackDoc& d)
      : header(d.m_header), files(d.m_listTrackFiles), scalarNames(d.m_listScalarNames),
        scalarRanges(d.m_vecScalarRanges), propertyRanges(d.m_vecPropertyRanges), tracks(d.m_nNumberOfTracks),
        points(d.m_nTotalPoints), segments(d.m_nTotalSegments), array(d.m_tracks),
        scalars(d.GetNumberOfScalars()), breaker(d.m_nBreakerIndex), maxLength(d.m_fMaxLength)
  {
    for (int k = 0; k < 3; ++k)
    {
      dim[k] = d.m_nDim[k];
      voxelSize[k] = d.m_fVoxelSize[k];
      mean[k] = d.m_dMeanVector[k];
    }
  }
  bool operator==(const DocState& o) const
  {
    return std::memcmp(&header, &o.header, sizeof(header)) == 0 && files == o.files &&
           scalarNames == o.scalarNames && scalarRanges == o.scalarRanges &&
           propertyRanges == o.propertyRanges && tracks == o.tracks && points == o.points &&
           segments == o.segments && array == o.array && std::memcmp(dim, o.dim, sizeof(dim)) == 0 &&
           std::memcmp(voxelSize, o.voxelSize, sizeof(voxelSize)) == 0 &&
           std::memcmp(mean, o.mean, sizeof(mean)) == 0 && scalars == o.scalars && breaker == o.breaker &&
           maxLength == o.maxLength;
  }
};

// GoogleTest builds a new fixture for each test, so each starts with an empty document. Members
// are destroyed in reverse order: the document, then the thread, then the directory.
class LoadingThreadTest : public ::testing::Test
{
protected:
  std::string Write(const std::string& name, const TRACK_HEADER& h, const std::vector<FixtureTrack>& tracks)
  {
    const std::string path = dir.File(name);
    EXPECT_TRUE(WriteTrackFile(path, h, tracks));
    return path;
  }

  TempDir dir;
  LoadingThread thread;
  TrackDoc doc;
};
} // namespace

TEST_F(LoadingThreadTest, DocumentChangesOnlyAtCommitAndOnePointTracksAreDropped)
{
  const TRACK_HEADER h = MakeTrackHeader(40, 40, 40, 1, 1, 1, 1, 1);
  std::vector<FixtureTrack> tracks = MakeSyntheticTracks(h, 1000, 2, 12, 3);
  // Replaces tracks 0, 97, 194 and so on up to 873 with one-point tracks. These ten have no
  // segment, which leaves 1000 - 10 = 990.
  for (int i = 0; i < 10; ++i)
    tracks[size_t(i * 97)] = MakeTrack({5.5f, 5.5f, 5.5f}, 1, 0.5f, 1, 0.25f);
  int64_t points = 0;
  for (size_t i = 0; i < tracks.size(); ++i)
    if (tracks[i].PointCount() > 1)
      points += tracks[i].PointCount();
  const std::string path = Write("a.trk", h, tracks);

  const DocState empty(doc);
  ASSERT_EQ(RunLoad(thread, &doc, path), 0);
  EXPECT_TRUE(DocState(doc) == empty) << "nothing is visible before the commit";
  ASSERT_TRUE(doc.HasStagedData());
  ASSERT_TRUE(doc.CommitLoadedData());
  EXPECT_FALSE(doc.CommitLoadedData()) << "a load is committed once";

  EXPECT_EQ(doc.m_nNumberOfTracks, 990);
  EXPECT_EQ(doc.m_nTotalPoints, points);
  // A track of n points has n - 1 segments, so the sum over 990 tracks is the point total less
  // 990.
  EXPECT_EQ(doc.m_nTotalSegments, points - 990);
  EXPECT_EQ(doc.m_listTrackFiles, QStringList{QString::fromStdString(path)});
  EXPECT_EQ(doc.m_listScalarNames, QStringList{"scalar0"});
  EXPECT_EQ(doc.GetNumberOfScalars(), 1);
  EXPECT_EQ(doc.m_nDim[0], 40);
  float longest = 0;
  for (int64_t i = 0; i < doc.m_nNumberOfTracks; ++i)
  {
    const Track& t = doc.m_tracks[i];
    ASSERT_GE(t.nNumberOfPoints, 2);
    EXPECT_EQ(t.nNumberOfScalars, 1);
    EXPECT_EQ(t.nFileIndex, 0);
    EXPECT_GT(t.nNumberOfVoxels, 0);
    longest = std::max(longest, t.fLength);
  }
  EXPECT_EQ(doc.m_fMaxLength, longest);
  const double* m = doc.m_dMeanVector;
  double all[3];
  GetMeanVector(doc.m_tracks, doc.m_nNumberOfTracks, nullptr, all);
  // A direction and its opposite describe the same axis, so the absolute dot product of the two
  // unit vectors is compared with 1.
  EXPECT_NEAR(std::fabs(m[0] * all[0] + m[1] * all[1] + m[2] * all[2]), 1, 1e-9)
      << "the principal direction of all the document's segments";
}

TEST_F(LoadingThreadTest, PointsAndGridAreMappedToLPS)
{
  // Each row holds what the document should show for a file of 10 x 20 x 30 voxels of 1 x 2 x 3 mm
  // with a first point (1, 2, 3). RAS mirrors x and y within the grid's extent, 10 * 1 = 10 mm and
  // 20 * 2 = 40 mm, giving (9, 38, 3). PLS swaps the first two axes, so dimensions, voxel sizes
  // and coordinates trade places.
  struct Case
  {
    const char* order;
    short dim[3];
    float voxelSize[3];
    float point[3];
  } cases[] = {
      {"LPS", {10, 20, 30}, {1, 2, 3}, {1, 2, 3}},
      {"RAS", {10, 20, 30}, {1, 2, 3}, {10 - 1, 40 - 2, 3}},
      {"PLS", {20, 10, 30}, {2, 1, 3}, {2, 1, 3}},
  };
  for (const Case& c : cases)
  {
    TRACK_HEADER h = MakeTrackHeader(10, 20, 30, 1, 2, 3, 0, 0, c.order);
    TrackDoc d;
    // The second point, 0.5 mm further on, is there to make a segment, as a one-point track would
    // be dropped.
    const std::string path =
        Write(std::string(c.order) + ".trk", h, {MakeTrack({1, 2, 3, 1.5f, 2, 3}, 0, 0)});
    ASSERT_EQ(LoadAndCommit(thread, d, path), 0) << c.order;
    for (int k = 0; k < 3; ++k)
    {
      EXPECT_EQ(d.m_nDim[k], c.dim[k]) << c.order;
      EXPECT_FLOAT_EQ(d.m_fVoxelSize[k], c.voxelSize[k]) << c.order;
      EXPECT_FLOAT_EQ(d.m_tracks[0].fPoints[k], c.point[k]) << c.order << " axis " << k;
    }
    EXPECT_STREQ(d.m_header.voxel_order, c.order) << "the header copy keeps the file's order";
  }
}

TEST_F(LoadingThreadTest, ScalarRangesWidenAcrossFilesAndWithinOne)
{
  const TRACK_HEADER h = MakeTrackHeader(10, 10, 10, 1, 1, 1, 1, 0);
  // With falling values the first sets the maximum and the last the minimum, so both bounds have
  // to be tested against each value.
  FixtureTrack decreasing = Line(1.5f, 1, 0);
  decreasing.scalars = {0.9f, 0.7f, 0.5f};
  ASSERT_EQ(LoadAndCommit(thread, doc, Write("a.trk", h, {decreasing})), 0);
  // The expected numbers are float literals widened to double, as the scalars are floats: 0.9f is
  // about 0.89999998 and would not match the double 0.9.
  EXPECT_DOUBLE_EQ(doc.m_vecScalarRanges[0], 0.5f);
  EXPECT_DOUBLE_EQ(doc.m_vecScalarRanges[1], 0.9f);

  TrackDoc twoFiles;
  ASSERT_EQ(LoadAndCommit(thread, twoFiles, Write("b.trk", h, {Line(1.5f, 1, 0.1f), Line(2.5f, 1, 0.5f)})),
            0);
  ASSERT_EQ(LoadAndCommit(thread, twoFiles, Write("c.trk", h, {Line(3.5f, 1, 0.3f), Line(4.5f, 1, 0.9f)})),
            0);
  EXPECT_DOUBLE_EQ(twoFiles.m_vecScalarRanges[0], 0.1f);
  EXPECT_DOUBLE_EQ(twoFiles.m_vecScalarRanges[1], 0.9f);
  EXPECT_EQ(twoFiles.m_nNumberOfTracks, 4);
  EXPECT_EQ(twoFiles.m_tracks[3].nFileIndex, 1);
  EXPECT_EQ(twoFiles.m_listTrackFiles.size(), 2);
  EXPECT_EQ(twoFiles.m_nTotalSegments, 8);
}

TEST_F(LoadingThreadTest, FurtherFileWithMoreScalarsAndPropertiesZeroFillsEarlierTracks)
{
  TrackDoc d;
  ASSERT_EQ(LoadAndCommit(thread, d, Write("a.trk", MakeTrackHeader(10, 10, 10, 1, 1, 1), {Line(1.5f)})), 0);
  TRACK_HEADER rich = MakeTrackHeader(10, 10, 10, 1, 1, 1, 2, 1);
  SetScalarName(rich, 0, "fa");
  SetScalarName(rich, 1, "md");
  ASSERT_EQ(LoadAndCommit(thread, d, Write("b.trk", rich, {Line(2.5f, 2, 0.25f, 1, 7)})), 0);

  EXPECT_EQ(d.m_listScalarNames, (QStringList{"fa", "md"}));
  EXPECT_EQ(d.m_header.number_of_scalars, 2);
  EXPECT_STREQ(d.m_header.scalar_names[1], "md");
  EXPECT_EQ(d.m_header.number_of_properties, 1);
  EXPECT_EQ(d.GetNumberOfScalars(), 2);
  const Track& earlier = d.m_tracks[0];
  ASSERT_EQ(earlier.nNumberOfScalars, 2);
  for (int s = 0; s < 2; ++s)
    for (int i = 0; i < earlier.nNumberOfPoints; ++i)
      EXPECT_EQ(earlier.fScalars[s][i], 0.f);
  ASSERT_NE(earlier.fProperties, nullptr);
  EXPECT_EQ(earlier.fProperties[0], 0.f);
  EXPECT_EQ(d.m_tracks[1].fScalars[1][2], 0.25f);
  EXPECT_EQ(d.m_tracks[1].fProperties[0], 7.f);
  // The zeros filled into the earlier track aren't counted, or the minimum would be 0. Ranges are
  // stored as pairs of minimum and maximum, so entry 1 below is the maximum of property 0.
  EXPECT_DOUBLE_EQ(d.m_vecScalarRanges[0], 0.25) << "ranges start again from the new file";
  EXPECT_DOUBLE_EQ(d.m_vecPropertyRanges[1], 7);
}

TEST_F(LoadingThreadTest, FurtherFileWithFewerScalarsGetsZeroArraysAndKeepsRanges)
{
  TRACK_HEADER rich = MakeTrackHeader(10, 10, 10, 1, 1, 1, 2, 2);
  ASSERT_EQ(LoadAndCommit(thread, doc, Write("a.trk", rich, {Line(1.5f, 2, 0.5f, 2, 3)})), 0);
  const std::vector<double> scalarRanges = doc.m_vecScalarRanges, propertyRanges = doc.m_vecPropertyRanges;
  // The value 9 lies far outside the range held so far, which is 0.5 at both ends. It would widen
  // that range if it were used, so the unchanged ranges below show that it is left out.
  ASSERT_EQ(LoadAndCommit(thread, doc,
                          Write("b.trk", MakeTrackHeader(10, 10, 10, 1, 1, 1, 1, 0), {Line(2.5f, 1, 9.f)})),
            0);
  const Track& added = doc.m_tracks[1];
  ASSERT_EQ(added.nNumberOfScalars, 2);
  EXPECT_EQ(added.fScalars[0][0], 0.f) << "the file's values are skipped";
  EXPECT_EQ(added.fProperties[1], 0.f);
  EXPECT_EQ(doc.m_vecScalarRanges, scalarRanges);
  EXPECT_EQ(doc.m_vecPropertyRanges, propertyRanges);
  EXPECT_EQ(doc.m_header.number_of_scalars, 2);
  EXPECT_EQ(doc.m_listScalarNames.size(), 2);
}

TEST_F(LoadingThreadTest, BreakerScalarIsFoundCaseSensitively)
{
  // The word may stand anywhere within the name but must be in lower case. The tested name is put
  // on scalar 1, so a hit gives index 1, and -1 means that none was found.
  struct Case
  {
    const char* second;
    int index;
  } cases[] = {{"xxbreakerxx", 1}, {"Breaker", -1}, {"fa", -1}};
  for (const Case& c : cases)
  {
    TRACK_HEADER h = MakeTrackHeader(10, 10, 10, 1, 1, 1, 2, 0);
    SetScalarName(h, 1, c.second);
    TrackDoc d;
    ASSERT_EQ(LoadAndCommit(thread, d, Write("b.trk", h, {Line(1.5f, 2, 1)})), 0);
    EXPECT_EQ(d.m_nBreakerIndex, c.index) << c.second;
  }
}

TEST_F(LoadingThreadTest, FailuresLeaveTheDocumentAsItWas)
{
  const TRACK_HEADER h = MakeTrackHeader(10, 10, 10, 1, 1, 1, 1, 0);
  // The document needs a file first: the two cases with another grid are refused for differing
  // from it, and the rest must leave its tracks in place.
  ASSERT_EQ(LoadAndCommit(thread, doc, Write("first.trk", h, {Line(1.5f, 1, 0.5f), Line(2.5f, 1, 0.6f)})), 0);

  const std::string full = TrackFileBytes(h, {Line(3.5f, 1, 2), Line(4.5f, 1, 3), Line(5.5f, 1, 4)});
  std::string negative = full;
  // A record is a 4-byte count and 3 points of 16 bytes (three coordinates and one scalar), 52
  // bytes in all. After the 1000-byte header the second count is therefore at 1052.
  PokeInt32(negative, 1000 + 4 + 3 * 16, -5); // the second record's count
  TRACK_HEADER zeroSize = h;
  zeroSize.voxel_size[1] = 0;
  TRACK_HEADER zeroDim = h;
  zeroDim.dim[2] = 0;
  const std::string absurd = dir.File("absurd.trk");
  {
    // A count that the file can hold (sparse), but no fibre has.
    std::string bytes = TrackHeaderBytes(h);
    const int32_t n = (1 << 27) + 1;
    PokeInt32(bytes, 1000, n);
    ASSERT_TRUE(WriteWholeFile(absurd, bytes));
    // n * 16 is 2147483664, more than a 32-bit int holds, hence the 64-bit cast. As the length
    // matches the count exactly, the load can't end as truncated and has to reject the count
    // itself.
    std::filesystem::resize_file(absurd, 1004 + uint64_t(n) * 16);
  }

  // Where a case needs raw bytes, a comma expression writes the file and then yields its path. The
  // expected codes group the causes: 1 for a file that isn't there, 3 for a damaged record, 5 for
  // an unusable header, 6 for the point count and 8 for a grid unlike the loaded one.
  struct Case
  {
    const char* what;
    std::string path;
    int code;
  } cases[] = {
      {"missing file", dir.File("none.trk"), 1},
      {"not a track file",
       (WriteWholeFile(dir.File("text.trk"), std::string(2000, 'x')), dir.File("text.trk")), 5},
      {"zero voxel size", Write("zs.trk", zeroSize, {Line(1.5f, 1, 1)}), 5},
      {"zero dimension", Write("zd.trk", zeroDim, {Line(1.5f, 1, 1)}), 5},
      {"truncated record",
       (WriteWholeFile(dir.File("cut.trk"), full.substr(0, full.size() - 6)), dir.File("cut.trk")), 3},
      {"broken count",
       (WriteWholeFile(dir.File("cnt.trk"), full + std::string("\x01\x00", 2)), dir.File("cnt.trk")), 3},
      {"negative count", (WriteWholeFile(dir.File("neg.trk"), negative), dir.File("neg.trk")), 3},
      {"absurd point count", absurd, 6},
      {"other grid", Write("grid.trk", MakeTrackHeader(10, 10, 11, 1, 1, 1, 1, 0), {Line(1.5f, 1, 1)}), 8},
      {"other voxel size",
       Write("vs.trk", MakeTrackHeader(10, 10, 10, 1, 1, 1.001f, 1, 0), {Line(1.5f, 1, 1)}), 8},
  };
  for (const Case& c : cases)
  {
    const DocState before(doc);
    EXPECT_EQ(RunLoad(thread, &doc, c.path), c.code) << c.what;
    EXPECT_FALSE(doc.HasStagedData()) << c.what;
    EXPECT_TRUE(DocState(doc) == before) << c.what;
  }
  EXPECT_EQ(doc.m_nNumberOfTracks, 2);
  EXPECT_EQ(doc.m_tracks[1].fScalars[0][0], 0.6f);
}

TEST_F(LoadingThreadTest, AbortEndsWithSevenAndNoProgressAfterIt)
{
  const TRACK_HEADER h = MakeTrackHeader(40, 40, 40, 1, 1, 1);
  const std::string path = dir.File("big.trk");
  ASSERT_TRUE(WriteSyntheticTrackFile(path, h, 5000, 5, 5, 9));
  ASSERT_EQ(LoadAndCommit(thread, doc, Write("first.trk", h, {Line(1.5f)})), 0);
  const DocState before(doc);

  // Cancel from the loading thread itself at the first progress: any later Progress would be a fault.
  std::atomic<int> emitted{0};
  QObject context;
  // The direct connection runs the lambda in the emitting thread, so the abort is set before
  // reading goes on. A queued one could arrive after more progress had been sent.
  QObject::connect(
      &thread, &LoadingThread::Progress, &context,
      [&](int)
      {
        if (++emitted == 1)
          thread.AbortLoading();
      },
      Qt::DirectConnection);
  EXPECT_EQ(RunLoad(thread, &doc, path), 7);
  EXPECT_EQ(emitted.load(), 1);
  EXPECT_FALSE(doc.HasStagedData());
  EXPECT_TRUE(DocState(doc) == before) << "the document keeps its earlier file only";
}

TEST_F(LoadingThreadTest, CancelBeforeTheRunBeginsIsKept)
{
  const TRACK_HEADER h = MakeTrackHeader(40, 40, 40, 1, 1, 1);
  const std::string path = dir.File("cancelled.trk");
  ASSERT_TRUE(WriteSyntheticTrackFile(path, h, 200, 5, 5, 9));
  // started() comes from the new thread just before the run reads its request.
  QObject context;
  // Direct again, so that the abort comes before the run's first step. The flag must be cleared
  // when a load is started and not when the run begins, or this request would be lost.
  QObject::connect(
      &thread, &QThread::started, &context, [this]() { thread.AbortLoading(); }, Qt::DirectConnection);
  EXPECT_EQ(RunLoad(thread, &doc, path), 7);
  QObject::disconnect(&thread, &QThread::started, &context, nullptr);

  // The next start clears the flag again.
  EXPECT_EQ(RunLoad(thread, &doc, path), 0);
}

TEST_F(LoadingThreadTest, ProgressRisesToTheWholeFile)
{
  const TRACK_HEADER h = MakeTrackHeader(40, 40, 40, 1, 1, 1);
  const std::string path = dir.File("big.trk");
  ASSERT_TRUE(WriteSyntheticTrackFile(path, h, 3000, 5, 5, 9));
  std::vector<int> progress;
  ASSERT_EQ(RunLoad(thread, &doc, path, &progress), 0);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end()) << "only changes are sent";
}

TEST_F(LoadingThreadTest, LegacyFileTakesGridFromItsFirstBytes)
{
  const int32_t dim[3] = {12, 14, 16};
  const float voxelSize[3] = {2, 2, 2};
  std::vector<FixtureTrack> tracks;
  for (int i = 0; i < 60; ++i) // at least 1000 bytes
    tracks.push_back(Line(1.5f + 0.1f * i));
  const std::string path = dir.File("legacy.trk");
  ASSERT_TRUE(WriteWholeFile(path, LegacyTrackFileBytes(dim, voxelSize, tracks)));
  ASSERT_EQ(LoadAndCommit(thread, doc, path), 0);
  EXPECT_EQ(doc.m_nNumberOfTracks, 60);
  EXPECT_EQ(doc.m_nDim[1], 14);
  EXPECT_FLOAT_EQ(doc.m_fVoxelSize[2], 2);
  EXPECT_STREQ(doc.m_header.voxel_order, "LPS");
}

TEST_F(LoadingThreadTest, TrackWithNonFiniteCoordinateIsDropped)
{
  const TRACK_HEADER h = MakeTrackHeader(10, 10, 10, 1, 1, 1);
  FixtureTrack bad = Line(2.5f);
  // Index 4 is the y of the second point and index 0 below is the x of the first, so a bad value
  // is tried both within a track and at its start.
  bad.points[4] = std::numeric_limits<float>::quiet_NaN();
  FixtureTrack inf = Line(3.5f);
  inf.points[0] = std::numeric_limits<float>::infinity();
  ASSERT_EQ(LoadAndCommit(thread, doc, Write("nan.trk", h, {Line(1.5f), bad, inf, Line(4.5f)})), 0);
  ASSERT_EQ(doc.m_nNumberOfTracks, 2);
  EXPECT_FLOAT_EQ(doc.m_tracks[1].fPoints[1], 4.5f);
}

TEST_F(LoadingThreadTest, CommitRefusesDataWhenTheDocumentChangedMeanwhile)
{
  const TRACK_HEADER h = MakeTrackHeader(10, 10, 10, 1, 1, 1);
  ASSERT_EQ(LoadAndCommit(thread, doc, Write("a.trk", h, {Line(1.5f)})), 0);
  ASSERT_EQ(RunLoad(thread, &doc, Write("b.trk", h, {Line(2.5f), Line(3.5f)})), 0);
  // Changes the document while the two tracks of b.trk are staged. The commit is then refused, and
  // the count stays at one loaded plus one appended track instead of four.
  ASSERT_TRUE(doc.AppendTrack(QList<float>{1, 1, 1, 2, 2, 2}));
  EXPECT_FALSE(doc.CommitLoadedData());
  EXPECT_EQ(doc.m_nNumberOfTracks, 2);
  EXPECT_EQ(doc.m_listTrackFiles.size(), 1);
}

TEST_F(LoadingThreadTest, NoDocumentNoResult)
{
  const std::string path = Write("a.trk", MakeTrackHeader(10, 10, 10, 1, 1, 1), {Line(1.5f)});
  int results = 0;
  QObject context;
  QObject::connect(&thread, &LoadingThread::LoadingFinished, &context, [&](int) { ++results; });
  QTimer relay;
  relay.setSingleShot(true);
  // The wait has to outlast a result that might still be on its way. finished is queued to this
  // thread behind an earlier LoadingFinished, and the zero timer adds one more turn of the event
  // loop.
  QObject::connect(
      &thread, &QThread::finished, &context, [&] { relay.start(0); }, Qt::QueuedConnection);
  QSignalSpy done(&relay, &QTimer::timeout);
  thread.StartLoading(QString::fromStdString(path), nullptr);
  ASSERT_TRUE(done.wait(30000));
  EXPECT_EQ(results, 0);
}

// A document that counts its own destruction.
class CountedDoc : public TrackDoc
{
public:
  // The counter is borrowed and must outlive the document. It is atomic because the destructor may
  // run on another thread.
  explicit CountedDoc(std::atomic<int>* destroyed) : m_pDestroyed(destroyed) {}
  ~CountedDoc() override { ++*m_pDestroyed; }

private:
  std::atomic<int>* m_pDestroyed;
};

TEST_F(LoadingThreadTest, UnloadingThreadDeletesTheDocument)
{
  const TRACK_HEADER h = MakeTrackHeader(10, 10, 10, 1, 1, 1);
  std::atomic<int> destroyed{0};
  // Held as a TrackDoc pointer, so the count rises through the virtual destructor. The unloading
  // thread takes over the pointer, and the test must not delete it.
  TrackDoc* closed = new CountedDoc(&destroyed);
  ASSERT_EQ(LoadAndCommit(thread, *closed, Write("a.trk", h, {Line(1.5f), Line(2.5f)})), 0);
  UnloadingThread unloading;
  unloading.StartUnloading(closed);
  ASSERT_TRUE(unloading.wait(60000));
  EXPECT_EQ(destroyed, 1);
}

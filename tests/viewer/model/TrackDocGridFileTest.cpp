/*
 * Checks how a TrackDoc takes the grid file that lies beside a track file under the same base
 * name. Tracks builds a few crossing tracks, Crossing builds grid records that refer to them by
 * index, and a table of cases writes both files, loads the tracks and compares the elements and
 * the error text. A grid with one bad part gives no elements and one message, while the tracks
 * load regardless. The second test covers the grid of a further file and the clearing of the
 * elements.
 */
#include "GridElement.h"
#include "GridFixtures.h"
#include "LoadThroughThread.h"
#include "TempDir.h"
#include "TrackDoc.h"
#include "TrackFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Tracks on a 20^3 grid of 1 mm voxels: along x, along y (crossing at 10.5), a longer line along z;
// with `single`, a one-point record (which the loader drops) between the second and the third.
std::vector<FixtureTrack> Tracks(bool single = false)
{
  // Steps by 1 mm from the first to the last coordinate, both included, so 5.5 to 15.5 gives 11
  // points. The other two coordinates stay at 10.5, which makes the three lines meet in one point.
  auto line = [](int axis, float from, float to)
  {
    FixtureTrack t;
    for (float v = from; v <= to + 1e-4f; v += 1)
    {
      float p[3] = {10.5f, 10.5f, 10.5f};
      p[axis] = v;
      t.points.insert(t.points.end(), p, p + 3);
    }
    return t;
  };
  FixtureTrack one;
  one.points = {3.5f, 3.5f, 3.5f};
  if (single)
    return {line(0, 5.5f, 15.5f), line(1, 5.5f, 15.5f), one, line(2, 2.5f, 17.5f)};
  return {line(0, 5.5f, 15.5f), line(1, 5.5f, 15.5f), line(2, 2.5f, 17.5f)};
}

// A record centred where tracks 0 and 1 cross, with those two as its boundary. list1 holds further
// track indexes; with three tracks loaded, 0 to 2 are valid.
GridRecordSpec Crossing(std::vector<int32_t> list1 = {})
{
  GridRecordSpec r;
  r.centre[0] = r.centre[1] = r.centre[2] = 10.5f;
  r.boundary[0] = 0;
  r.boundary[1] = 1;
  r.lists[0] = std::move(list1);
  return r;
}

struct Case
{
  const char* name;
  bool singlePointRecord;
  std::function<std::string()> gridBytes; // empty result: no grid file
  int elements;
  bool message;
};
} // namespace

TEST(TrackDocGridFile, CompanionGridIsTakenWholeOrNotAtAll)
{
  const std::vector<Case> cases = {
      {"no grid file", false, [] { return std::string(); }, 0, false},
      {"valid", false,
       [] {
         return GridFileBytes(GridFileSpec{}, {Crossing({2}), Crossing()});
       },
       2, false},
      {"uncounted header", false,
       []
       {
         GridFileSpec s;
         s.count = 0;
         return GridFileBytes(s, {Crossing(), Crossing({2, 2})});
       },
       2, false},
      {"header only", false, [] { return GridFileBytes(GridFileSpec{}, {}); }, 0, false},
      {"index past the tracks", false,
       [] {
         // Index 3 is the first one out of range, and the good record before it is given up as
         // well.
         return GridFileBytes(GridFileSpec{}, {Crossing(), Crossing({3})});
       },
       0, true},
      {"negative index", false, [] { return GridFileBytes(GridFileSpec{}, {Crossing({-1})}); }, 0, true},
      // The loader drops the one-point record, so the file positions no longer match the tracks.
      {"record dropped by the loader", true, [] { return GridFileBytes(GridFileSpec{}, {Crossing()}); }, 0,
       true},
      {"cut record", false,
       []
       {
         // Only the second record lacks its last 3 bytes, yet the complete first one must not be
         // kept either.
         std::string b = GridFileBytes(GridFileSpec{}, {Crossing(), Crossing({2})});
         return b.substr(0, b.size() - 3);
       },
       0, true},
      {"count does not match", false,
       []
       {
         GridFileSpec s;
         s.count = 5;
         return GridFileBytes(s, {Crossing()});
       },
       0, true},
      {"not a grid file", false, [] { return std::string(1200, 'x'); }, 0, true},
  };
  for (const Case& c : cases)
  {
    // A new directory for each case keeps one case's grid file from being found by the next.
    TempDir dir;
    const std::string trk = dir.File("tracks.trk");
    ASSERT_TRUE(WriteTrackFile(trk, MakeTrackHeader(20, 20, 20, 1, 1, 1), Tracks(c.singlePointRecord)));
    const std::string grid = c.gridBytes();
    if (!grid.empty())
    {
      ASSERT_TRUE(WriteWholeFile(dir.File("tracks.grid"), grid));
    }

    TrackDoc doc;
    ASSERT_EQ(LoadTrackFile(doc, trk), 0) << c.name;
    EXPECT_EQ(doc.m_nNumberOfTracks, 3) << c.name; // the tracks load either way
    EXPECT_EQ(doc.m_listGridElements.size(), c.elements) << c.name;
    const QString message = doc.TakeGridFileError();
    EXPECT_EQ(message, c.message
                           ? QString::fromStdString("Can not read grid file " + dir.File("tracks.grid") + ".")
                           : QString())
        << c.name;
    // Taking the message also clears it, so a second call returns an empty string.
    EXPECT_TRUE(doc.TakeGridFileError().isEmpty());
    if (c.elements == 0)
    {
      EXPECT_EQ(doc.m_fMaxGridLength, 0.f) << c.name;
      continue;
    }
    // Elements come updated over the document's tracks.
    const GridElement* e = doc.m_listGridElements[0];
    // The boundary tracks run along x and y, so the normal lies along z; its sign is left open.
    EXPECT_FLOAT_EQ(std::fabs(e->fNormal[2]), 1.f) << c.name;
    EXPECT_EQ(e->nCenterVoxel[0], 10) << c.name;
    float longest = 0;
    for (const GridElement* el : doc.m_listGridElements)
      longest = std::max(longest, el->fLength);
    EXPECT_FLOAT_EQ(doc.m_fMaxGridLength, longest) << c.name;
    EXPECT_GT(doc.m_fMaxGridLengthInVoxel, 0.f) << c.name;
  }
}

TEST(TrackDocGridFile, OnlyTheFirstFileBringsAGrid)
{
  TempDir dir;
  const std::string first = dir.File("first.trk"), second = dir.File("second.trk");
  ASSERT_TRUE(WriteTrackFile(first, MakeTrackHeader(20, 20, 20, 1, 1, 1), Tracks()));
  ASSERT_TRUE(WriteTrackFile(second, MakeTrackHeader(20, 20, 20, 1, 1, 1), Tracks()));
  ASSERT_TRUE(WriteWholeFile(dir.File("second.grid"), GridFileBytes(GridFileSpec{}, {Crossing()})));
  TrackDoc doc;
  // first.grid does not exist yet, so this load finds no grid. It is written further down for the
  // second document, and writing it earlier would spoil this check.
  ASSERT_EQ(LoadTrackFile(doc, first), 0);
  // second.grid is valid, but the document already holds tracks, so it is passed over without a
  // message.
  ASSERT_EQ(LoadTrackFile(doc, second), 0);
  EXPECT_TRUE(doc.m_listGridElements.isEmpty());
  EXPECT_TRUE(doc.TakeGridFileError().isEmpty());

  // Clearing the tracks frees the elements through the grid code's deleter.
  TrackDoc withGrid;
  ASSERT_TRUE(WriteWholeFile(dir.File("first.grid"), GridFileBytes(GridFileSpec{}, {Crossing()})));
  ASSERT_EQ(LoadTrackFile(withGrid, first), 0);
  ASSERT_EQ(withGrid.m_listGridElements.size(), 1);
  withGrid.ClearTrackData();
  EXPECT_TRUE(withGrid.m_listGridElements.isEmpty());
  EXPECT_EQ(withGrid.m_fMaxGridLength, 0.f);
}

// Filters that work with other groups or cut tracks: track-group filter, ROI cutter, disk triplet,
// and the refusal of filter cycles between groups.

#include "ROIData.h"
#include "ROIDiskTriplet.h"
#include "TrackArrayFixture.h"
#include "TrackFilter.h"
#include "TrackGroupData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
// The group works on the fixture's track array, so the fixture has to outlive it. It starts
// without filters.
std::unique_ptr<TrackGroupData> MakeGroup(TrackArrayFixture& tracks)
{
  return std::make_unique<TrackGroupData>(tracks.Tracks(), tracks.Count(), tracks.Dim(), tracks.VoxelSize(), -1, 0);
}

// A group that shows exactly the listed tracks and keeps them through refreshes (its mask built).
std::unique_ptr<TrackGroupData> MakeFixedGroup(TrackArrayFixture& tracks, const QList<int>& indexes)
{
  // The order matters: the indexes set the weights, the flag then makes them fixed, and the
  // refresh that follows builds the mask without choosing the members anew. An empty list gives a
  // group that shows nothing.
  auto g = MakeGroup(tracks);
  g->SetByIndices(indexes);
  g->m_bFixedMembership = true;
  g->RefreshAllFilters();
  return g;
}

// A group filter that counts its destruction, to show that a refused filter is not leaked.
class CountedGroupFilter : public TrackFilterByTrackGroup
{
public:
  // The counter belongs to the test and must outlive the filter, since the destructor writes to
  // it.
  CountedGroupFilter(TrackGroupData* other, int* destroyed)
      : TrackFilterByTrackGroup(other), m_pDestroyed(destroyed)
  {
  }
  ~CountedGroupFilter() override { ++*m_pDestroyed; }

private:
  int* m_pDestroyed;
};

// Asks the filter directly, without adding it to the group, so the group's weights stay as they
// are. A cutter still records its range in the group.
bool Passes(TrackFilter& f, TrackGroupData& g, int index) { return f.Test(&g, g.m_pTracks[index], index); }

// Tracks on a 12^3 grid of 1 mm voxels: two equal lines along x in row (y 0, z 0), one along y through
// voxel (5, 0, 0), and test tracks.
struct DensityScene
{
  // Declared first because the initialisers below add to it, in order, and keep the returned
  // indexes. The two cross coordinates of AddLine follow the axis cyclically: y, z for axis 0,
  // then z, x for axis 1, then x, y for axis 2.
  TrackArrayFixture tracks{12, 12, 12};
  int lineA = tracks.AddLine(0, 0.5f, 9.5f, 0.5f, 0.5f);
  int lineB = tracks.AddLine(0, 0.5f, 9.5f, 0.5f, 0.5f);
  int cross = tracks.AddLine(1, 0.5f, 9.5f, 0.5f, 5.5f); // x 5, z 0, y 0..9
  int viaHot = tracks.AddLine(2, 0.5f, 9.5f, 5.5f, 0.5f);  // through (5, 0, *): density 3 at z 0
  int viaWarm = tracks.AddLine(2, 0.5f, 9.5f, 2.5f, 0.5f); // through (2, 0, *): density 2 at z 0
  int far = tracks.AddLine(0, 0.5f, 9.5f, 8.5f, 8.5f);     // row (y 8, z 8)
  int single = tracks.Add({3.2f, 7.5f, 7.5f, 3.8f, 7.5f, 7.5f}); // one voxel-list entry
};
} // namespace

// ---------------------------------------------------------------- Track-group filter

TEST(TrackFilterByTrackGroup, NewFilterSpansTheDensityOfTheOtherGroup)
{
  DensityScene s;
  auto other = MakeFixedGroup(s.tracks, {s.lineA, s.lineB, s.cross});
  auto group = MakeGroup(s.tracks);
  TrackFilterByTrackGroup f(other.get());
  // The density of a voxel is the number of shown tracks through it. The low bound of 0.5 accepts
  // a voxel with at least one track, and the high bound is the maximum: two equal lines plus the
  // crossing one make 3 at (5, 0, 0).
  EXPECT_EQ(0.5, f.m_dLowThreshold);
  EXPECT_EQ(3.0, f.m_dHighThreshold);
  double range[2];
  f.GetRange(range);
  EXPECT_EQ(0.0, range[0]);
  EXPECT_EQ(3.0, range[1]);
  EXPECT_EQ(QList<int>({s.lineA, s.lineB, s.cross}), f.m_listTrackIndices);

  EXPECT_TRUE(Passes(f, *group, s.viaHot));
  EXPECT_TRUE(Passes(f, *group, s.viaWarm));
  EXPECT_FALSE(Passes(f, *group, s.far));

  // With the low bound at 3, the voxel (5, 0, 0) still qualifies, while (2, 0, 0), with a density
  // of 2, no longer does.
  const double three[2] = {3, 1e9};
  f.SetThreshold(three);
  EXPECT_EQ(1e9, f.m_dHighThreshold) << "the filter keeps the bounds unclamped";
  EXPECT_TRUE(Passes(f, *group, s.viaHot));
  EXPECT_FALSE(Passes(f, *group, s.viaWarm));

  f.UpdateInternalROI(); // a rebuild resets the high bound to the density maximum
  EXPECT_EQ(3.0, f.m_dLowThreshold);
  EXPECT_EQ(3.0, f.m_dHighThreshold);
}

TEST(TrackFilterByTrackGroup, EndPointsOnlyCountsFirstAndLastVoxel)
{
  DensityScene s;
  auto other = MakeFixedGroup(s.tracks, {s.lineA, s.single});
  auto group = MakeGroup(s.tracks);
  TrackFilterByTrackGroup f(other.get());
  // Cleared first, so that the check below shows the setter raising the flag and not a value left
  // from construction.
  f.m_bChanged = false;
  f.SetEndPointsOnly(true);
  EXPECT_TRUE(f.m_bChanged);
  ROIData* density = f.GetInternalROI();
  ASSERT_NE(nullptr, density);
  const float* raw = density->m_fRawData;
  // x runs fastest: (3, 7, 7) is at 3 + 12 * (7 + 12 * 7) = 1095.
  const auto at = [raw](int x, int y, int z) { return raw[x + 12 * (y + 12 * z)]; };
  EXPECT_EQ(1.0f, at(0, 0, 0));
  EXPECT_EQ(0.0f, at(4, 0, 0));
  EXPECT_EQ(1.0f, at(9, 0, 0));
  EXPECT_EQ(1.0f, at(3, 7, 7)) << "a one-voxel track adds 1 once";
  EXPECT_FALSE(Passes(f, *group, s.viaHot)); // crosses the line's middle, not its ends
  EXPECT_TRUE(Passes(f, *group, s.lineB));
}

TEST(TrackFilterByTrackGroup, RealValueTestIntersectsTracks)
{
  DensityScene s;
  auto other = MakeFixedGroup(s.tracks, {s.lineA});
  auto group = MakeGroup(s.tracks);
  TrackFilterByTrackGroup f(other.get());
  f.m_bChanged = false;
  f.SetRealValueTest(true);
  EXPECT_TRUE(f.m_bChanged);
  EXPECT_TRUE(Passes(f, *group, s.lineB));
  EXPECT_TRUE(Passes(f, *group, s.viaHot)); // shares the point (5.5, 0.5, 0.5)
  EXPECT_FALSE(Passes(f, *group, s.far));
  // The weight is changed after the filter was made and no rebuild follows, so the test has to
  // read the other group's weights at the time it runs.
  other->m_fWeights[s.lineA] = 0; // only tracks still shown in the other group count
  EXPECT_FALSE(Passes(f, *group, s.lineB));
}

// The density is zero everywhere, so the low bound of 0.5 lies above the high bound of 0. The
// range is empty and no track can meet it.
TEST(TrackFilterByTrackGroup, EmptyOtherGroupFailsEveryTrack)
{
  DensityScene s;
  auto other = MakeFixedGroup(s.tracks, {});
  auto group = MakeGroup(s.tracks);
  TrackFilterByTrackGroup f(other.get());
  EXPECT_EQ(0.5, f.m_dLowThreshold);
  EXPECT_EQ(0.0, f.m_dHighThreshold);
  for (int i = 0; i < s.tracks.Count(); ++i)
    EXPECT_FALSE(Passes(f, *group, i)) << i;
}

TEST(TrackFilterByTrackGroup, DestroyedOtherGroupFailsAndRebuildsNothing)
{
  DensityScene s;
  auto other = MakeFixedGroup(s.tracks, {s.lineA});
  auto group = MakeGroup(s.tracks);
  TrackFilterByTrackGroup f(other.get());
  // The track passes while the other group lives, so the failures below come from its destruction
  // and not from the geometry.
  ASSERT_TRUE(Passes(f, *group, s.lineB));
  other.reset();
  EXPECT_EQ(nullptr, f.GetTrackGroup());
  EXPECT_FALSE(Passes(f, *group, s.lineB));
  // None of these calls may reach for the destroyed group. They have to return quietly and leave
  // the filter failing.
  f.UpdateInternalROI();
  f.SetEndPointsOnly(true);
  f.SetRealValueTest(true);
  EXPECT_FALSE(Passes(f, *group, s.lineB));

  TrackFilterByTrackGroup none(nullptr);
  // Filled with 7 so that a GetRange that wrote nothing would be noticed.
  double range[2] = {7, 7};
  none.GetRange(range);
  EXPECT_EQ(0.0, range[1]);
  EXPECT_FALSE(Passes(none, *group, s.lineB));
}

// ---------------------------------------------------------------- ROI cutter

namespace
{
// Lines on a 12^3 grid of 1 mm voxels through the centre row (y 5, z 5), points at x = 0.2 .. 10.2.
struct CutScene
{
  // Point i of the forward line is at x = i + 0.2, and of the backward line at 10.2 - i. A point
  // lies in each voxel along the row, so voxel-list entries carry the same numbers as points.
  TrackArrayFixture tracks{12, 12, 12};
  int forward = tracks.AddLine(0, 0.2f, 10.2f, 5.5f, 5.5f);
  int backward = tracks.AddLine(0, 10.2f, 0.2f, 5.5f, 5.5f);
  int touch = tracks.AddLine(1, 0.5f, 10.5f, 5.5f, 6.8f);  // x 6.8, only y 5.5 within 1.5 mm
  int miss = tracks.AddLine(0, 0.2f, 10.2f, 9.5f, 5.5f);
  int lone = tracks.Add({5.5f, 5.5f, 5.5f});
  // Made after the tracks were added, because the count is taken at this moment. Moving it above
  // them would give a group without tracks.
  std::unique_ptr<TrackGroupData> group = std::make_unique<TrackGroupData>(
    tracks.Tracks(), tracks.Count(), tracks.Dim(), tracks.VoxelSize(), -1, 0);
  ROIData sphere{tracks.Dim(), tracks.VoxelSize()};
  ROIData disk{tracks.Dim(), tracks.VoxelSize()};
  CutScene()
  {
    sphere.SetROIBall(5, 5, 5, 1.5); // centre (5.5, 5.5, 5.5) mm
    const double normal[3] = {1, 0, 0};
    disk.SetROIDisk(5, 5, 5, 3, normal, 0, 90);
  }
  // The result of GetCutRange is dropped: r starts at (-1, -1), a pair that no real range can
  // equal.
  std::pair<int, int> Range(int index) const
  {
    int r[2] = {-1, -1};
    group->GetCutRange(index, r);
    return {r[0], r[1]};
  }
  // True if either a point range or a voxel range was recorded, so a false answer means that the
  // track is uncut in both.
  bool HasRange(int index) const
  {
    int r[2];
    return group->GetCutRange(index, r) || group->GetVoxelCutRange(index, r);
  }
  std::pair<int, int> VoxelRange(int index) const
  {
    int r[2] = {-1, -1};
    group->GetVoxelCutRange(index, r);
    return {r[0], r[1]};
  }
};
} // namespace

TEST(TrackFilterByROICutter, SphereKeepsOneOutsidePointEachSide)
{
  CutScene s;
  TrackFilterByROICutter cut(&s.sphere);
  EXPECT_TRUE(Passes(cut, *s.group, s.forward));
  // The centre is at x = 5.5: 4.2 and 6.2 are 1.3 and 0.7 mm away, within 1.5, while 3.2 and 7.2
  // are 2.3 and 1.7 mm away. One outside point per side keeps the segments that cross the surface.
  EXPECT_EQ(std::make_pair(3, 7), s.Range(s.forward)); // inside 4.2, 5.2, 6.2; outside 3.2 and 7.2 kept
  EXPECT_EQ(std::make_pair(3, 7), s.VoxelRange(s.forward));

  EXPECT_TRUE(Passes(cut, *s.group, s.touch));
  // Point 5 is 1.3 mm from the centre. Its neighbours are sqrt(1.3 * 1.3 + 1) = 1.64 mm away,
  // outside the ball, and are kept as the outside points.
  EXPECT_EQ(std::make_pair(4, 6), s.Range(s.touch)) << "the touching point and its two neighbours";

  EXPECT_TRUE(Passes(cut, *s.group, s.miss));
  EXPECT_FALSE(s.HasRange(s.miss)) << "a track that misses passes whole";

  // The point is the ball's centre, so it is inside, but a single point leaves no segment to show.
  EXPECT_FALSE(Passes(cut, *s.group, s.lone)) << "a range of one point fails";
  EXPECT_FALSE(s.HasRange(s.lone));
}

// The cut depends on the disk's normal, not on the direction in which the track runs. The backward
// line therefore keeps the end of its list where the forward line keeps the start.
TEST(TrackFilterByROICutter, DiskKeepsTheSideBehindItsNormal)
{
  CutScene s;
  TrackFilterByROICutter cut(&s.disk);
  EXPECT_TRUE(Passes(cut, *s.group, s.forward));
  EXPECT_EQ(std::make_pair(0, 6), s.Range(s.forward)); // x 0.2 .. 6.2: behind the plane x 5.5 plus the crossing
  EXPECT_TRUE(Passes(cut, *s.group, s.backward));
  EXPECT_EQ(std::make_pair(4, 10), s.Range(s.backward)); // x 6.2 .. 0.2
  EXPECT_EQ(std::make_pair(4, 10), s.VoxelRange(s.backward)) << "voxel-list entries of x 6 and x 0";

  // A new scene, because a cutter starts from the range that an earlier one left in the group.
  CutScene t;
  TrackFilterByROICutter front(&t.disk);
  front.m_bChanged = false;
  front.SetCutDirection(-1);
  EXPECT_TRUE(front.m_bChanged);
  EXPECT_TRUE(Passes(front, *t.group, t.forward));
  // The other side runs from x = 5.2, the last point behind the plane, to the end at 10.2.
  EXPECT_EQ(std::make_pair(5, 10), t.Range(t.forward));
}

TEST(TrackFilterByROICutter, ChainedCuttersStartFromTheEarlierRange)
{
  for (bool sphereFirst : {true, false})
  {
    CutScene s;
    s.group->AddFilter(std::make_unique<TrackFilterByROICutter>(sphereFirst ? &s.sphere : &s.disk));
    s.group->AddFilter(std::make_unique<TrackFilterByROICutter>(sphereFirst ? &s.disk : &s.sphere));
    s.group->RefreshAllFilters();
    // The sphere alone gives 3 to 7 and the disk 0 to 6. Their overlap is 3 to 6, and the order of
    // the two filters must not matter.
    EXPECT_EQ(std::make_pair(3, 6), s.Range(s.forward)) << sphereFirst;
    EXPECT_EQ(1.0f, s.group->m_fWeights[s.forward]);
    EXPECT_EQ(0.0f, s.group->m_fWeights[s.lone]) << "an And cutter hides what it fails";
    EXPECT_EQ(1.0f, s.group->m_fWeights[s.miss]);
    // Marks the group as out of date, so that the next refresh runs the filters again.
    s.group->m_bNeedRefresh = true;
    s.group->RefreshAllFilters();
    EXPECT_EQ(std::make_pair(3, 6), s.Range(s.forward)) << "ranges restart at every refresh";
  }
}

TEST(TrackFilterByROICutter, CutterOnGoneOrOtherROIPassesUnchanged)
{
  CutScene s;
  auto* roi = new ROIData(s.tracks.Dim(), s.tracks.VoxelSize());
  roi->AddVoxel(5, 5, 5); // a voxel region cuts nothing
  TrackFilterByROICutter cut(roi);
  EXPECT_TRUE(Passes(cut, *s.group, s.forward));
  EXPECT_FALSE(s.HasRange(s.forward));
  // The region is now a ball, which would cut. Passing whole after the delete is thus due to the
  // lost ROI, not to its kind. Unlike the group filter, a cutter without its partner lets tracks
  // through.
  roi->SetROIBall(5, 5, 5, 1.5);
  delete roi;
  EXPECT_TRUE(Passes(cut, *s.group, s.forward));
  EXPECT_FALSE(s.HasRange(s.forward));
}

// ---------------------------------------------------------------- Disk triplet

TEST(TrackFilterByDiskTriplet, PassesTracksEnteringAlongTheOtherDisksNormal)
{
  TrackArrayFixture tracks(12, 12, 12);
  const int regionTrack = tracks.AddLine(0, 0.5f, 9.5f, 5.5f, 5.5f); // row (y 5, z 5)
  const int alongX = tracks.AddLine(0, 2.5f, 7.5f, 5.5f, 5.5f);
  const int alongY = tracks.AddLine(1, 0.5f, 9.5f, 5.5f, 4.5f);      // enters the row at (4, 5, 5) along y
  const int never = tracks.AddLine(0, 0.5f, 9.5f, 1.5f, 1.5f);
  const int lone = tracks.Add({4.5f, 5.5f, 5.5f});
  auto g1 = MakeFixedGroup(tracks, {regionTrack});
  auto g2 = MakeFixedGroup(tracks, {never});
  ROIData disk1(tracks.Dim(), tracks.VoxelSize()), disk2(tracks.Dim(), tracks.VoxelSize());
  const double nx[3] = {2, 0, 0}, ny[3] = {0, 1, 0};
  disk1.SetROIDisk(5, 5, 5, 2, ny, 0, 90);
  disk2.SetROIDisk(5, 5, 5, 2, nx, 0, 90); // not of unit length: only its direction counts
  // Held by a plain pointer so that the test can destroy it while the filter still refers to it.
  auto* triplet = new ROIDiskTriplet(nullptr, &disk1, g1.get(), &disk2, g2.get());
  EXPECT_TRUE(triplet->Contains(&disk2));
  auto group = MakeGroup(tracks);
  TrackFilterByDiskTriplet f(triplet, 0);
  EXPECT_EQ(TrackFilterTypeDiskTriplet, f.GetType());
  EXPECT_TRUE(Passes(f, *group, alongX));
  EXPECT_FALSE(Passes(f, *group, alongY));
  EXPECT_FALSE(Passes(f, *group, never)) << "never enters the region of its group";
  EXPECT_FALSE(Passes(f, *group, lone)) << "one point has no direction";

  delete triplet;
  EXPECT_FALSE(Passes(f, *group, alongX)) << "a destroyed triplet fails every track";
}

// ---------------------------------------------------------------- Cycles

TEST(TrackGroupFilterCycle, GroupMayNotFilterOnItselfThroughAnyChain)
{
  TrackArrayFixture tracks(8, 8, 8);
  tracks.AddLine(0, 0.5f, 5.5f, 0.5f, 0.5f);
  auto a = MakeGroup(tracks);
  auto b = MakeGroup(tracks);
  auto c = MakeGroup(tracks);

  int destroyed = 0;
  EXPECT_FALSE(a->AddFilter(std::make_unique<CountedGroupFilter>(a.get(), &destroyed)));
  EXPECT_EQ(1, destroyed) << "a refused filter is destroyed by the group";

  ASSERT_TRUE(b->AddFilter(std::make_unique<TrackFilterByTrackGroup>(a.get()))); // b reads a
  ASSERT_TRUE(c->AddFilter(std::make_unique<TrackFilterByTrackGroup>(b.get()))); // c reads b
  // c does not name a in its own filters: the dependence is found by way of b. It holds in one
  // direction only.
  EXPECT_TRUE(TrackGroupData::DependsOn(c.get(), a.get()));
  EXPECT_FALSE(TrackGroupData::DependsOn(a.get(), c.get()));

  const int before = a->GetFilters().size();
  // Asks the question without changing anything, while AddFilter below has to come to the same
  // answer, destroy the filter and leave the list at its old length.
  EXPECT_TRUE(a->WouldCreateCycle(c.get()));
  EXPECT_FALSE(a->AddFilter(std::make_unique<CountedGroupFilter>(c.get(), &destroyed))) << "a -> c -> b -> a";
  EXPECT_EQ(before, a->GetFilters().size());
  EXPECT_FALSE(a->AddFilter(std::make_unique<CountedGroupFilter>(b.get(), &destroyed)));
  EXPECT_EQ(3, destroyed);

  // Through a disk triplet whose group is the filtering group itself.
  ROIData d1(tracks.Dim(), tracks.VoxelSize()), d2(tracks.Dim(), tracks.VoxelSize());
  // Index 0 selects c, the group of the first disk, so the loop goes through the triplet and not
  // through a plain group filter.
  ROIDiskTriplet triplet(nullptr, &d1, c.get(), &d2, b.get());
  EXPECT_FALSE(a->AddFilter(std::make_unique<TrackFilterByDiskTriplet>(&triplet, 0)))
      << "a -> c (triplet group) -> b -> a";
  EXPECT_TRUE(a->AddFilter(std::make_unique<TrackFilterByDiskTriplet>(nullptr, 0))) << "no group, no cycle";

  // A second filter in the allowed direction is fine; refreshes over the chain end.
  EXPECT_TRUE(c->AddFilter(std::make_unique<TrackFilterByTrackGroup>(a.get())));
  for (auto* g : {a.get(), b.get(), c.get()})
    g->RefreshAllFilters();
  // Direct sources are listed in the order in which their filters were added: b first, then a.
  EXPECT_EQ(QList<TrackGroupData*>({b.get(), a.get()}), c->GetSourceGroups());
}

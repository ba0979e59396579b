// Track group selection: filter list, refresh buckets, weighting, membership and track-array updates.

#include "FilterHandOver.h"
#include "ROIData.h"
#include "ReferenceRefresh.h"
#include "TrackArrayFixture.h"
#include "TrackFilter.h"
#include "TrackGroupData.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace
{
// No selection is made here, so the group starts with all tracks of the fixture shown. Add the
// tracks before the call, because the count is taken once.
std::unique_ptr<TrackGroupData> MakeGroup(TrackArrayFixture& tracks)
{
  return std::make_unique<TrackGroupData>(tracks.Tracks(), tracks.Count(), tracks.Dim(), tracks.VoxelSize(), -1,
                                          tracks.Properties());
}

// Filter types in list order. The tests compare the order as well as the content, because filters
// run in sequence and the order changes the outcome.
QList<int> Types(const TrackGroupData& g)
{
  QList<int> types;
  for (const TrackFilter* f : g.GetFilters())
    types.append(f->GetType());
  return types;
}

// Reads the weights directly and takes any positive one as shown. It ignores the weight window, so
// it can list more tracks than m_nNumberOfShownTracks counts once the window has been narrowed.
QList<int> Shown(const TrackGroupData& g)
{
  QList<int> shown;
  for (int i = 0; i < g.m_nNumberOfTracks; ++i)
    if (g.m_fWeights[i] > 0)
      shown.append(i);
  return shown;
}

// Lines on a 12^3 grid of 1 mm voxels.
struct Lines
{
  // Declared first, because the members below add their tracks to it while they are initialised.
  // The indices come out as 0, 1 and 2, which some tests write as plain numbers.
  TrackArrayFixture tracks{12, 12, 12, 1.0f, 0, 1};
  int shortX = tracks.Add({0.5f, 0.5f, 0.5f, 1.5f, 0.5f, 0.5f, 2.5f, 0.5f, 0.5f}, {}, {1.0f});        // 2 mm
  int longX = tracks.AddLine(0, 0.5f, 9.5f, 3.5f, 3.5f);                                                 // 9 mm
  int longY = tracks.AddLine(1, 0.5f, 10.5f, 6.5f, 6.5f);                                                // 10 mm
};
} // namespace

TEST(TrackGroupData, NewGroupShowsEveryTrackWithOneSkipFilterAtZero)
{
  Lines s;
  auto g = MakeGroup(s.tracks);
  EXPECT_EQ(3, g->m_nNumberOfShownTracks);
  // The lines have a point at each voxel step, so 9 mm gives 10 points and 10 mm gives 11.
  // Segments are one fewer per track.
  EXPECT_EQ(3 + 10 + 11, g->m_nNumberOfShownPoints);
  EXPECT_EQ(2 + 9 + 10, g->m_nNumberOfShownSegments);
  ASSERT_EQ(QList<int>({TrackFilterTypeSkip}), Types(*g));
  EXPECT_TRUE(g->IsSkipEnabled());
  EXPECT_EQ(0.0, g->GetSkip());
  // The group's refresh flag and the filters' own changed marks are separate signals: a new group
  // has the first clear and the second set.
  EXPECT_FALSE(g->m_bNeedRefresh);
  EXPECT_TRUE(g->FilterNeedUpdate()) << "the new skip filter is marked changed";
  g->RefreshAllFilters();
  EXPECT_FALSE(g->FilterNeedUpdate());
  EXPECT_EQ(QList<int>({0, 1, 2}), Shown(*g));
  // The default weight window runs from 0 to 1.
  EXPECT_EQ(0.0, g->m_dWeightThreshold[0]);
  EXPECT_EQ(1.0, g->m_dWeightThreshold[1]);
}

TEST(TrackGroupData, AddFilterOrdersByKind)
{
  Lines s;
  auto other = MakeGroup(s.tracks);
  auto g = MakeGroup(s.tracks);
  ROIData roi(s.tracks.Dim(), s.tracks.VoxelSize());
  // The filters are added in an order unlike the expected one, so the result can't come from plain
  // appending.
  g->AddFilter(std::make_unique<TrackFilterByLength>(0, 100));
  g->AddFilter(std::make_unique<TrackFilterByProperty>(0, 1, 0));
  g->AddFilter(std::make_unique<TrackFilterByTrackGroup>(other.get()));
  g->AddFilter(std::make_unique<TrackFilterByROI>(&roi));
  EXPECT_EQ(QList<int>({TrackFilterTypeProperty, TrackFilterTypeSkip, TrackFilterTypeLength, TrackFilterTypeROI,
                        TrackFilterTypeTrackGroup}),
            Types(*g));
  // The cutter has to land between the ROI filter and the group filters, at index 4 of the seven
  // filters held after the next call.
  g->AddFilter(std::make_unique<TrackFilterByROICutter>(&roi));
  g->AddFilter(std::make_unique<TrackFilterByTrackGroup>(other.get()));
  EXPECT_EQ(TrackFilterTypeROICutter, Types(*g)[4]);
  EXPECT_EQ(TrackFilterTypeTrackGroup, Types(*g).last());
  EXPECT_TRUE(g->HasROI(&roi));
  EXPECT_TRUE(g->HasTrackGroupFilter(other.get()));
  // Two filters now refer to the same group; the lookup returns the first of them.
  EXPECT_EQ(g->GetTrackGroupFilters().first(), g->GetTrackGroupFilter(other.get()));
  EXPECT_FALSE(g->AddFilter(nullptr));
}

TEST(TrackGroupData, AddingAHeldFilterChangesNothing)
{
  Lines s;
  auto g = MakeGroup(s.tracks);
  auto* f = HandOver(*g, std::make_unique<TrackFilterByLength>(0, 5));
  ASSERT_TRUE(f);
  // Clears the refresh flag, so that the check below shows whether the repeated add set it again.
  g->RefreshAllFilters();
  // A pointer wrapped again by mistake: neither added twice nor destroyed (f stays usable).
  EXPECT_TRUE(g->AddFilter(std::unique_ptr<TrackFilter>(f)));
  EXPECT_EQ(2, g->GetFilters().size());
  EXPECT_FALSE(g->m_bNeedRefresh);

  auto other = MakeGroup(s.tracks);
  // Even a refused call has to let go of the pointer, otherwise the temporary unique_ptr would
  // destroy a filter that the first group still holds. Reading the owner afterwards relies on
  // this.
  EXPECT_FALSE(other->AddFilter(std::unique_ptr<TrackFilter>(f))) << "a filter belongs to one group";
  EXPECT_EQ(1, other->GetFilters().size());
  EXPECT_EQ(g.get(), f->GetOwner());
}

TEST(TrackGroupData, RemovingOnlyAnEnabledFilterNeedsARefresh)
{
  Lines s;
  auto g = MakeGroup(s.tracks);
  auto* off = HandOver(*g, std::make_unique<TrackFilterByLength>(0, 5));
  auto* on = HandOver(*g, std::make_unique<TrackFilterByCurvature>(0, 1));
  off->SetEnabled(false);
  // Both filters are in place before this refresh, so the flag starts clear and any change to it
  // comes from the removals.
  g->RefreshAllFilters();
  // A disabled filter had no part in the selection, so taking it away leaves the selection valid.
  g->RemoveFilter(off);
  EXPECT_FALSE(g->m_bNeedRefresh);
  g->RemoveFilter(on);
  EXPECT_TRUE(g->m_bNeedRefresh);
  EXPECT_EQ(1, g->GetFilters().size());
  // This filter lives on the stack. The group must compare the pointer with those it holds and
  // must not delete it.
  TrackFilterByLength stranger(0, 1);
  g->RemoveFilter(&stranger); // not held: nothing
  EXPECT_EQ(1, g->GetFilters().size());
}

TEST(TrackGroupData, BucketsStopEarlyExceptTheROIBucket)
{
  Lines s;
  // Spheres, so that the ROI filters select without weighting.
  ROIData onLongX(s.tracks.Dim(), s.tracks.VoxelSize()), elsewhere(s.tracks.Dim(), s.tracks.VoxelSize());
  // The small ball sits on voxel (5, 3, 3), which longX passes through; the other ball is in a
  // corner that none of the three lines reaches.
  onLongX.SetROIBall(5, 3, 3, 0.6);
  elsewhere.SetROIBall(11, 11, 11, 0.6);

  // Others bucket: the And length filter settles the long tracks, so the Or filter after it never runs.
  auto g = MakeGroup(s.tracks);
  g->AddFilter(std::make_unique<TrackFilterByLength>(0, 5));
  auto orAll = std::make_unique<TrackFilterByCurvature>(0, 1);
  orAll->SetOperator(TrackFilterOperatorOr);
  g->AddFilter(std::move(orAll));
  g->RefreshAllFilters();
  // All three lines are straight, so the Or curvature filter would show the long ones again if it
  // ran.
  EXPECT_EQ(QList<int>({s.shortX}), Shown(*g));
  EXPECT_EQ(1, g->m_nNumberOfShownTracks);
  EXPECT_EQ(3, g->m_nNumberOfShownPoints);
  EXPECT_EQ(2, g->m_nNumberOfShownSegments);

  // ROI bucket: both ROI filters run, and it comes after the others bucket, so an Or ROI filter shows
  // again a track that the length filter and the first ROI filter hid.
  auto h = MakeGroup(s.tracks);
  h->AddFilter(std::make_unique<TrackFilterByLength>(0, 5));
  h->AddFilter(std::make_unique<TrackFilterByROI>(&elsewhere));
  auto orROI = std::make_unique<TrackFilterByROI>(&onLongX);
  orROI->SetOperator(TrackFilterOperatorOr);
  h->AddFilter(std::move(orROI));
  h->RefreshAllFilters();
  // The length filter hides longX, the first ball hides shortX as well, and the Or ball then
  // brings back the one track that crosses it. The counters have to follow this last verdict, not
  // the earlier ones.
  EXPECT_EQ(QList<int>({s.longX}), Shown(*h));
  EXPECT_EQ(1, h->m_nNumberOfShownTracks);
  EXPECT_EQ(10, h->m_nNumberOfShownPoints);
  EXPECT_EQ(9, h->m_nNumberOfShownSegments);
}

TEST(TrackGroupData, DisabledFiltersDoNotRunButAreClearedOfChanges)
{
  Lines s;
  auto g = MakeGroup(s.tracks);
  auto* f = HandOver(*g, std::make_unique<TrackFilterByLength>(0, 5));
  f->SetEnabled(false);
  g->RefreshAllFilters();
  EXPECT_EQ(3, g->m_nNumberOfShownTracks);
  // If the mark stayed set on a disabled filter, FilterNeedUpdate would go on asking for a refresh
  // that changes nothing.
  EXPECT_FALSE(f->m_bChanged);
  EXPECT_FALSE(g->FilterNeedUpdate());
}

TEST(TrackGroupData, RefreshBuildsMaskAndVolumeOfShownTracks)
{
  TrackArrayFixture tracks(12, 12, 12, 2.0f);
  tracks.AddLine(0, 1.0f, 19.0f, 1.0f, 1.0f, 2.0f); // voxels x 0..9 of row (0, 0)
  tracks.AddLine(0, 1.0f, 7.0f, 1.0f, 1.0f, 2.0f);  // x 0..3, same row
  tracks.AddLine(1, 1.0f, 7.0f, 9.0f, 9.0f, 2.0f);  // 4 voxels elsewhere
  auto g = MakeGroup(tracks);
  // The limit is in millimetres: the first line is 18 mm long and is hidden, although it spans
  // just 9 voxel steps, which would pass a limit of 10 voxels.
  g->SetLengthThreshold(0, 10, true);
  g->RefreshAllFilters();
  EXPECT_EQ(QList<int>({1, 2}), Shown(*g));
  // Two shown lines of 4 voxels each make 8, and each voxel is 2 * 2 * 2 = 8 cubic millimetres, so
  // the volume is 64.
  EXPECT_EQ(8, g->m_nNumberOfVoxels);
  EXPECT_DOUBLE_EQ(64.0, g->m_dVolume);
  // The mask is indexed z, y, x. Voxel x 3 belongs to a shown line, while x 4 of the same row is
  // covered by the hidden line alone.
  EXPECT_EQ(1.0f, g->m_fVolumeMask[0][0][3]);
  EXPECT_EQ(0.0f, g->m_fVolumeMask[0][0][4]);
  EXPECT_EQ(1.0f, g->m_fVolumeMask[4][3][4]);
}

TEST(TrackGroupData, TrackGroupFilterWeightsEvenWhenDisabled)
{
  Lines s;
  auto other = MakeGroup(s.tracks);
  other->SetByIndices({s.longX});
  // Without fixed membership the refresh would run the filters and show all three tracks again.
  other->m_bFixedMembership = true;
  // The other group's mask has to be built before the group that filters by it is refreshed, as
  // the weights are counted from that mask.
  other->RefreshAllFilters(); // mask: row (y 3, z 3), x 0..9

  auto g = MakeGroup(s.tracks);
  auto* f = HandOver(*g, std::make_unique<TrackFilterByTrackGroup>(other.get()));
  ASSERT_TRUE(f);
  f->SetEnabled(false);
  g->RefreshAllFilters();
  EXPECT_EQ(1.0f, g->m_fWeights[s.longX]);
  EXPECT_EQ(0.0f, g->m_fWeights[s.shortX]) << "meets none of the other group's voxels";
  EXPECT_EQ(0.0f, g->m_fWeights[s.longY]);
  EXPECT_EQ(1, g->m_nNumberOfShownTracks);
  // longX meets all 10 voxels of the row, so its raw weight is 10. The mask keeps that sum, while
  // m_fWeights holds it divided by the largest, 10 / 10 = 1.
  EXPECT_EQ(10.0f, g->m_fVolumeMask[3][3][4]) << "the mask holds the summed weights";
}

TEST(TrackGroupData, GroupWeightsAreNormalisedAndTheCountFollowsTheWindow)
{
  TrackArrayFixture tracks(12, 12, 12);
  const int base = tracks.AddLine(0, 0.5f, 9.5f, 0.5f, 0.5f);
  const int half = tracks.AddLine(0, 0.5f, 4.5f, 0.5f, 0.5f);
  const int once = tracks.AddLine(1, 0.5f, 5.5f, 0.5f, 5.5f); // meets (5, 0, 0) only
  const int never = tracks.AddLine(1, 0.5f, 5.5f, 9.5f, 9.5f);
  auto other = MakeGroup(tracks);
  other->SetByIndices({base});
  other->m_bFixedMembership = true;
  other->RefreshAllFilters();
  auto g = MakeGroup(tracks);
  g->AddFilter(std::make_unique<TrackFilterByTrackGroup>(other.get()));
  g->RefreshAllFilters();
  // The lines meet 10, 5, 1 and 0 voxels of the base row. Dividing by the largest count gives 1,
  // 0.5, 0.1 and 0.
  EXPECT_FLOAT_EQ(1.0f, g->m_fWeights[base]);
  EXPECT_FLOAT_EQ(0.5f, g->m_fWeights[half]);
  EXPECT_FLOAT_EQ(0.1f, g->m_fWeights[once]);
  EXPECT_EQ(0.0f, g->m_fWeights[never]);
  EXPECT_EQ(3, g->m_nNumberOfShownTracks);
  // The window leaves out the weight 0.1. That track keeps its positive weight but drops out of
  // the shown count and fails IsInWeightWindow.
  const double window[2] = {0.4, 1.0};
  g->SetWeightThreshold(window);
  g->m_bNeedRefresh = true;
  g->RefreshAllFilters();
  EXPECT_EQ(2, g->m_nNumberOfShownTracks);
  EXPECT_TRUE(g->IsInWeightWindow(half));
  EXPECT_FALSE(g->IsInWeightWindow(once));
}

TEST(TrackGroupData, ROIWeightingUsesMaskValuesForVoxelROIsOnly)
{
  TrackArrayFixture tracks(12, 12, 12);
  const int both = tracks.AddLine(0, 0.5f, 9.5f, 0.5f, 0.5f);  // points in (5,0,0) and (6,0,0)
  const int one = tracks.AddLine(2, 0.5f, 9.5f, 5.5f, 0.5f);   // one point in (5,0,0)
  const int none = tracks.AddLine(0, 0.5f, 9.5f, 8.5f, 8.5f);
  ROIData roi(tracks.Dim(), tracks.VoxelSize());
  std::vector<float> mask(12 * 12 * 12, 0.0f);
  // With x running fastest, elements 5 and 6 are the voxels (5, 0, 0) and (6, 0, 0).
  mask[5] = 2.0f;
  mask[6] = 1.0f;
  const int offset[3] = {0, 0, 0};
  ASSERT_TRUE(roi.SetVolumeMask(mask.data(), (long long)mask.size(), offset, 2));
  auto g = MakeGroup(tracks);
  g->AddFilter(std::make_unique<TrackFilterByROI>(&roi));
  g->RefreshAllFilters();
  // The first line collects 2 + 1 = 3 and the second 2, so after division by the largest they
  // weigh 1 and 2/3.
  EXPECT_FLOAT_EQ(1.0f, g->m_fWeights[both]);
  EXPECT_FLOAT_EQ(2.0f / 3.0f, g->m_fWeights[one]);
  EXPECT_EQ(0.0f, g->m_fWeights[none]);
  EXPECT_EQ(2, g->m_nNumberOfShownTracks);
  // The mask holds the summed weights before normalisation, also after a second refresh.
  for (int pass = 0; pass < 2; ++pass)
  {
    // Both lines pass (5, 0, 0), which sums to 3 + 2 = 5. The other two voxels belong to one line
    // each and hold 3 and 2.
    EXPECT_EQ(5.0f, g->m_fVolumeMask[0][0][5]);
    EXPECT_EQ(3.0f, g->m_fVolumeMask[0][0][9]);
    EXPECT_EQ(2.0f, g->m_fVolumeMask[9][0][5]);
    EXPECT_EQ(0.0f, g->m_fVolumeMask[8][8][5]) << "voxels of hidden tracks stay clear";
    g->m_bNeedRefresh = true;
    g->RefreshAllFilters();
  }

  ROIData sphere(tracks.Dim(), tracks.VoxelSize());
  sphere.SetROIBall(5, 0, 0, 1);
  auto h = MakeGroup(tracks);
  h->AddFilter(std::make_unique<TrackFilterByROI>(&sphere));
  h->RefreshAllFilters();
  EXPECT_EQ(1.0f, h->m_fWeights[both]) << "spheres do not weight";
  // A direct request to weight by a sphere is refused, which agrees with the refresh above.
  EXPECT_FALSE(h->UpdateWeightedData(&sphere));
  auto bare = MakeGroup(tracks);
  EXPECT_FALSE(bare->UpdateWeightedData(static_cast<ROIData*>(nullptr))) << "no ROI filter, no ROI";
}

TEST(TrackGroupData, SetByIndicesShowsEachListedTrackOnce)
{
  TrackArrayFixture more(12, 12, 12);
  // Track i has 3 + i points, so each track can be told apart by its counters; track 3 has 6
  // points and 5 segments.
  for (int i = 0; i < 5; ++i)
    more.AddLine(0, 0.5f, 2.5f + i, 0.5f + i, 0.5f);
  auto g = MakeGroup(more);
  // The repeated 3 must count once, and 5 and -1 lie outside the valid indices 0 to 4.
  g->SetByIndices({3, 3, 5, -1});
  EXPECT_EQ(QList<int>({3}), Shown(*g));
  EXPECT_EQ(1, g->m_nNumberOfShownTracks);
  EXPECT_EQ(6, g->m_nNumberOfShownPoints);
  EXPECT_EQ(5, g->m_nNumberOfShownSegments);
  g->m_bFixedMembership = true;
  // No track is anywhere near 100 long, so this filter would hide everything if it ran.
  g->AddFilter(std::make_unique<TrackFilterByLength>(100, 200));
  g->RefreshAllFilters();
  EXPECT_EQ(QList<int>({3}), Shown(*g)) << "fixed membership survives a refresh";
  // The voxel count is still brought up to date and the filters' changed marks are cleared,
  // although no filter decides the selection.
  EXPECT_EQ(6, g->m_nNumberOfVoxels);
  EXPECT_FALSE(g->FilterNeedUpdate());
}

TEST(TrackGroupData, DefaultsOfTheConvenienceGetters)
{
  Lines s;
  auto g = MakeGroup(s.tracks);
  // The start value -1 shows which getters leave the output alone when there is no matching
  // filter.
  double out[2] = {-1, -1};
  g->GetLengthThreshold(out);
  EXPECT_EQ(0.0, out[0]);
  EXPECT_EQ(10.0, out[1]) << "longest voxel length of the array";
  g->GetCurvatureThreshold(out);
  EXPECT_EQ(0.0, out[0]);
  EXPECT_EQ(1.0, out[1]);
  out[0] = out[1] = -1;
  EXPECT_FALSE(g->GetPropertyThreshold(0, out));
  EXPECT_EQ(-1.0, out[0]);
  EXPECT_FALSE(g->GetLocalPropertyThreshold("none", out));
  g->GetLocalPropertyRange("none", out);
  EXPECT_EQ(-1.0, out[0]);

  // No property filter exists yet, so setting a threshold has to create one; the getter then
  // succeeds.
  EXPECT_TRUE(g->SetPropertyThreshold(0, 0.5, 2));
  EXPECT_TRUE(g->GetPropertyThreshold(0, out));
  EXPECT_EQ(2.0, out[1]);
  g->SetLengthThreshold(1, 9, true);
  auto* length = static_cast<TrackFilterByLength*>(g->GetFirstTrackFilterByType(TrackFilterTypeLength));
  ASSERT_TRUE(length);
  EXPECT_TRUE(length->m_bInMillimeters);
  // Cleared by hand so that a mark set by the next call would show.
  length->m_bChanged = false;
  // The same range with another unit is stored without a mark, so a caller that changes just the
  // unit can't count on FilterNeedUpdate to report it.
  g->SetLengthThreshold(1, 9, false);
  EXPECT_FALSE(length->m_bChanged) << "the unit alone does not mark the filter";
  EXPECT_FALSE(length->m_bInMillimeters);

  // Switching skip off keeps the filter and its value can still be changed.
  g->EnableSkip(false);
  EXPECT_FALSE(g->IsSkipEnabled());
  g->SetSkip(30);
  EXPECT_EQ(30.0, g->GetSkip());
  auto h = MakeGroup(s.tracks);
  // With the filter gone skip reads as disabled, and enabling it creates a new filter that starts
  // at 50.
  h->RemoveFilter(h->GetFirstTrackFilterByType(TrackFilterTypeSkip));
  EXPECT_FALSE(h->IsSkipEnabled());
  h->EnableSkip(true);
  EXPECT_EQ(50.0, h->GetSkip());
}

TEST(TrackGroupData, FileIDsWithoutAFilterAddAnEmptyOneThatHidesAll)
{
  TrackArrayFixture tracks(12, 12, 12);
  tracks.Add({0.5f, 0.5f, 0.5f}, {}, {}, 0);
  tracks.Add({0.5f, 0.5f, 0.5f}, {}, {}, 1);
  auto g = MakeGroup(tracks);
  // This getter changes the group: with no file filter present it adds one with an empty list,
  // which lets no track through at the next refresh.
  EXPECT_TRUE(g->GetFileIDs().isEmpty());
  g->RefreshAllFilters();
  EXPECT_EQ(0, g->m_nNumberOfShownTracks);
  g->SetFileIDs({1});
  EXPECT_TRUE(g->FilterNeedUpdate());
  g->RefreshAllFilters();
  EXPECT_EQ(QList<int>({1}), Shown(*g));
  // The list becomes 0 and 1 for two files, and the existing filter is reused, so there is still
  // just one.
  g->InitializeFileIDs(2);
  EXPECT_EQ(QList<int>({0, 1}), g->GetFileIDs());
  EXPECT_EQ(1, g->GetTrackFiltersByType(TrackFilterTypeFileID).size());
}

TEST(TrackGroupData, LocalPropertiesGetARangeAndAFilterAtRefresh)
{
  Lines s;
  auto g = MakeGroup(s.tracks);
  QSignalSpy added(g.get(), &TrackGroupData::FilterAdded);
  QSignalSpy changed(g.get(), &TrackGroupData::FilterChanged);
  // The first request for a name creates the array, one value per track; later requests return the
  // same array.
  float* values = g->GetLocalProperty("spread");
  ASSERT_EQ(values, g->GetLocalProperty("spread"));
  // The refresh notices a local property without a filter and adds one, which is too late for the
  // running selection. That is why the refresh flag is set again afterwards.
  g->RefreshAllFilters();
  EXPECT_EQ(1, added.count());
  ASSERT_TRUE(g->GetLocalPropertyFilter("spread"));
  EXPECT_TRUE(g->m_bNeedRefresh) << "the new filter takes effect at the next refresh";
  double range[2] = {-1, -1};
  g->GetLocalPropertyRange("spread", range);
  // All values are still 0, so the range collapses to a single point.
  EXPECT_EQ(0.0, range[0]);
  EXPECT_EQ(0.0, range[1]);
  // The property has its filter by now, so no second one is announced.
  g->RefreshAllFilters();
  EXPECT_EQ(1, added.count());
  EXPECT_EQ(3, g->m_nNumberOfShownTracks);

  EXPECT_TRUE(g->SetLocalPropertyThreshold("spread", 1, 2));
  EXPECT_EQ(1, changed.count());
  // An unknown name is refused and no change signal is sent.
  EXPECT_FALSE(g->SetLocalPropertyThreshold("other", 1, 2));
  EXPECT_EQ(1, changed.count());
  g->RefreshAllFilters();
  EXPECT_EQ(0, g->m_nNumberOfShownTracks) << "every value is 0 after the reset";
}

TEST(TrackGroupData, UpdateTrackDataKeepsWeightsAndStartsNewTracksHidden)
{
  Lines s;
  auto g = MakeGroup(s.tracks);
  // The upper limit 9.5 lets through the lines of 2 and 9 mm and hides the one of 10 mm.
  g->AddFilter(std::make_unique<TrackFilterByLength>(0, 9.5));
  g->GetLocalProperty("d");
  g->RefreshAllFilters();
  ASSERT_EQ(QList<int>({0, 1}), Shown(*g));
  g->GetLocalProperty("d")[2] = 4;
  const int64_t shown = g->m_nNumberOfShownTracks;

  // The new array repeats the first three tracks in the same order, because weights and local
  // values are carried over by index.
  TrackArrayFixture grown(12, 12, 12, 1.0f, 0, 1);
  for (int i = 0; i < 3; ++i)
    grown.Add(std::vector<float>(s.tracks[i].fPoints, s.tracks[i].fPoints + 3 * s.tracks[i].nNumberOfPoints));
  grown.AddLine(2, 0.5f, 3.5f, 9.5f, 9.5f);
  grown.AddLine(2, 0.5f, 11.5f, 9.5f, 2.5f);
  g->UpdateTrackData(grown.Tracks(), grown.Count());
  EXPECT_EQ(5, g->m_nNumberOfTracks);
  EXPECT_EQ(QList<int>({0, 1}), Shown(*g));
  EXPECT_EQ(shown, g->m_nNumberOfShownTracks) << "counters are left for the next refresh";
  // The pointer is fetched again, since the array now has five entries and the earlier pointer may
  // no longer be valid.
  float* resized = g->GetLocalProperty("d");
  EXPECT_EQ(4.0f, resized[2]);
  EXPECT_EQ(0.0f, resized[3]);
  EXPECT_EQ(0.0f, resized[4]);
  double out[2];
  // Without a length filter the getter falls back to its default range, whose upper end is the
  // longest track, now the 11 mm line.
  g->RemoveFilter(g->GetFirstTrackFilterByType(TrackFilterTypeLength));
  g->GetLengthThreshold(out);
  EXPECT_EQ(11.0, out[1]) << "the longest length is taken from the new array";
  // The new tracks were hidden just until this refresh, where the filters judge them for the first
  // time.
  g->RefreshAllFilters();
  EXPECT_EQ(QList<int>({0, 1, 2, 3, 4}), Shown(*g));
}

TEST(TrackGroupData, CopyClonesTheCopyableFiltersAndNeedsARefresh)
{
  Lines s;
  ROIData roi(s.tracks.Dim(), s.tracks.VoxelSize());
  roi.AddVoxel(5, 3, 3);
  auto other = MakeGroup(s.tracks);
  auto g = MakeGroup(s.tracks);
  g->SetName("source");
  g->AddFilter(std::make_unique<TrackFilterByLength>(0, 9.5));
  g->AddFilter(std::make_unique<TrackFilterBySlice>(2, 3, 1));
  g->AddFilter(std::make_unique<TrackFilterByROI>(&roi));
  g->AddFilter(std::make_unique<TrackFilterByProperty>(0, 1, 0));
  g->AddFilter(std::make_unique<TrackFilterByROICutter>(&roi));
  g->AddFilter(std::make_unique<TrackFilterByFileID>(QList<int>{0}));
  g->AddFilter(std::make_unique<TrackFilterByTrackGroup>(other.get()));
  // The other group goes first, because its mask is needed when the source group weights its
  // tracks.
  other->RefreshAllFilters();
  g->RefreshAllFilters();
  const QList<int> shown = Shown(*g);
  ASSERT_EQ(QList<int>({s.longX}), shown);

  TrackGroupData copy(g.get());
  // The cutter, file and track group filters are left out of the copy; the five others keep their
  // order.
  EXPECT_EQ(QList<int>({TrackFilterTypeProperty, TrackFilterTypeSkip, TrackFilterTypeLength, TrackFilterTypeSlice,
                        TrackFilterTypeROI}),
            Types(copy));
  for (int i = 0; i < copy.GetFilters().size(); ++i)
  {
    EXPECT_EQ(&copy, copy.GetFilters()[i]->GetOwner());
    EXPECT_NE(g->GetFilters()[i]->GetID(), copy.GetFilters()[i]->GetID());
  }
  // The filter is cloned but the ROI is shared, so both groups react to the same region, and it
  // has to outlive both.
  EXPECT_EQ(&roi, copy.GetROIFilters().first()->GetROI());
  // Weights and counters are copied as they stand. The copy holds fewer filters than the source,
  // so its next refresh can select differently, and the flag says that one is due.
  EXPECT_EQ(shown, Shown(copy));
  EXPECT_EQ(g->m_nNumberOfShownTracks, copy.m_nNumberOfShownTracks);
  EXPECT_EQ(g->m_nNumberOfVoxels, copy.m_nNumberOfVoxels);
  EXPECT_TRUE(copy.m_bNeedRefresh);
  EXPECT_EQ("source", copy.GetName());
  EXPECT_FALSE(copy.HasTrackGroupFilter(other.get()));
}

namespace
{
// Random walks on a 20^3 grid of 1 mm voxels, some without points or with one.
void AddRandomTracks(TrackArrayFixture& tracks, int count, unsigned seed)
{
  // The engine gives the same numbers for a seed everywhere, but the distributions are left to the
  // standard library. Tests should therefore not expect exact counts from these tracks.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(0.2f, 19.8f), step(-1.5f, 1.5f);
  std::uniform_int_distribution<int> length(0, 12);
  for (int i = 0; i < count; ++i)
  {
    // A length of 0 or 1 gives tracks without any segment, the edge cases a filter has to survive.
    const int n = length(rng);
    std::vector<float> p;
    float q[3] = {pos(rng), pos(rng), pos(rng)};
    for (int j = 0; j < n; ++j)
    {
      p.insert(p.end(), q, q + 3);
      // Steps are clamped to 0 to 19.9, so no point leaves the 20 mm grid.
      for (float& c : q)
        c = std::min(std::max(c + step(rng), 0.0f), 19.9f);
    }
    tracks.Add(p);
  }
}

} // namespace

TEST(TrackGroupData, RefreshMatchesTrackByTrackRunsOverManyBlocks)
{
  TrackArrayFixture tracks(20, 20, 20);
  AddRandomTracks(tracks, 3500, 11);
  ROIData sphere(tracks.Dim(), tracks.VoxelSize()), voxels(tracks.Dim(), tracks.VoxelSize());
  sphere.SetROIBall(4, 4, 4, 3);
  for (int x = 8; x < 13; ++x)
    voxels.AddVoxel(x, 10, 10);
  voxels.AddVoxel(15, 3, 16);
  // The row moves to x 10 to 14, y 9, z 11 and the single voxel to (17, 2, 17), so an ignored
  // offset would give other verdicts.
  const int offset[3] = {2, -1, 1};
  voxels.Offset(offset, false);

  // The two runs swap the order of the ROI filters. The first one decides about weighting: a
  // sphere leaves the weights alone, a voxel ROI turns them into intersection weights.
  for (int config = 0; config < 2; ++config)
  {
    SCOPED_TRACE(config);
    auto g = MakeGroup(tracks);
    g->SetSkip(30);
    g->AddFilter(std::make_unique<TrackFilterByLength>(2, 9));
    auto slice = std::make_unique<TrackFilterBySlice>(1, 6, 5);
    slice->SetOperator(TrackFilterOperatorOr);
    g->AddFilter(std::move(slice));
    auto curvature = std::make_unique<TrackFilterByCurvature>(0, 0.3);
    curvature->SetOperator(TrackFilterOperatorNot);
    g->AddFilter(std::move(curvature));
    auto ends = std::make_unique<TrackFilterBySlice>(0, 0, 10);
    ends->SetTestMode(TrackTestModeEitherEnd);
    g->AddFilter(std::move(ends));
    auto first = std::make_unique<TrackFilterByROI>(config == 0 ? &sphere : &voxels);
    first->SetOperator(TrackFilterOperatorOr);
    g->AddFilter(std::move(first));
    auto second = std::make_unique<TrackFilterByROI>(config == 0 ? &voxels : &sphere);
    second->SetTestMode(config == 0 ? TrackTestModeNoPart : TrackTestModeAnyPart);
    second->SetOperator(config == 0 ? TrackFilterOperatorAnd : TrackFilterOperatorOr);
    g->AddFilter(std::move(second));
    g->RefreshAllFilters();

    auto ref = MakeGroup(tracks);
    // The reference applies the same filter objects to a second group, so differences come from
    // how the refresh is carried out and not from the settings.
    ReferenceRefresh(*ref, g->GetFilters());
    // Points and segments follow the filters' verdicts in both runs, even where weighting changes
    // the number of shown tracks.
    EXPECT_EQ(ref->m_nNumberOfShownPoints, g->m_nNumberOfShownPoints);
    EXPECT_EQ(ref->m_nNumberOfShownSegments, g->m_nNumberOfShownSegments);
    // The bounds make sure that the filters really split the tracks; a result of nearly all or
    // nearly none would prove little.
    ASSERT_GT(ref->m_nNumberOfShownTracks, 50);
    ASSERT_LT(ref->m_nNumberOfShownTracks, 3400);
    if (config == 0)
    {
      // A sphere first: no weighting, the weights are the filters' verdicts.
      EXPECT_EQ(ref->m_nNumberOfShownTracks, g->m_nNumberOfShownTracks);
      for (int i = 0; i < tracks.Count(); ++i)
        ASSERT_EQ(ref->m_fWeights[i], g->m_fWeights[i]) << i;
      continue;
    }
    // The voxel ROI first: weights are the intersection weights of the passing tracks, normalised;
    // the mask holds the summed weights before normalisation.
    std::vector<float> expectedMask(20 * 20 * 20, 0.0f), expectedWeights(size_t(tracks.Count()), 0.0f);
    // Starts at 0 and is checked before it is used as a divisor below.
    float largest = 0;
    for (int i = 0; i < tracks.Count(); ++i)
      if (ref->m_fWeights[i] > 0)
      {
        // A track let through by the sphere can miss the voxel ROI and gets weight 0 here. It adds
        // nothing to the mask and is not shown, so the shown count is taken anew below instead of
        // from the reference.
        const float w = float(voxels.GetIntersectionWeight(tracks[i]));
        expectedWeights[size_t(i)] = w;
        largest = std::max(largest, w);
        for (int k = 0; k < tracks[i].nNumberOfVoxels; ++k)
        {
          // The voxel list holds three values per voxel, and the index puts x fastest, as in the
          // group's own mask.
          const short* v = tracks[i].nVoxelList + 3 * k;
          expectedMask[size_t(v[0] + 20 * (v[1] + 20 * v[2]))] += w;
        }
      }
    ASSERT_GT(largest, 0);
    int64_t shown = 0;
    for (int i = 0; i < tracks.Count(); ++i)
    {
      ASSERT_FLOAT_EQ(expectedWeights[size_t(i)] / largest, g->m_fWeights[i]) << i;
      shown += g->m_fWeights[i] > 0 ? 1 : 0;
    }
    EXPECT_EQ(shown, g->m_nNumberOfShownTracks);
    for (size_t v = 0; v < expectedMask.size(); ++v)
      ASSERT_FLOAT_EQ(expectedMask[v], g->GetVolumeMaskData()[v]) << v;
  }
}

TEST(TrackGroupData, ROIFilterDuringARefreshAnswersAsTheROI)
{
  TrackArrayFixture tracks(20, 20, 20);
  AddRandomTracks(tracks, 1500, 5);
  ROIData roi(tracks.Dim(), tracks.VoxelSize());
  for (int x = 3; x < 9; ++x)
    roi.AddVoxel(x, 12, 7);
  roi.AddVoxel(17, 2, 2);
  // The offset moves the row to x 2 to 7, y 14 and the single voxel to (16, 4, 2), so a lookup
  // prepared for the run has to include it.
  const int offset[3] = {-1, 2, 0};
  roi.Offset(offset, false);
  ROIData empty(tracks.Dim(), tracks.VoxelSize());
  auto g = MakeGroup(tracks);
  // The empty ROI covers the case with no voxel to meet, where the test modes must still agree
  // with the ROI's own answer.
  for (ROIData* r : {&roi, &empty})
    for (int mode = 0; mode < 4; ++mode)
    {
      TrackFilterByROI f(r);
      f.SetTestMode(mode);
      // Test is called between BeginRun and EndRun, as in a refresh. The filter is not added to
      // the group, which is just passed in.
      f.BeginRun(g.get());
      for (int i = 0; i < tracks.Count(); ++i)
        ASSERT_EQ(r->IsIntersected(tracks[i], mode), f.Test(g.get(), tracks[i], i)) << "mode " << mode << " track " << i;
      f.EndRun();
    }
}

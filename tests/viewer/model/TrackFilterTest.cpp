/*
 * Tests the track filters one kind at a time and the Run method that they share. TrackArrayFixture
 * supplies the tracks, MakeGroup wraps them in a TrackGroupData, and Passes asks a filter's Test
 * for its bare verdict. Run is checked apart from that with VerdictFilter, whose answer is fixed,
 * so that the effect of the operator on the shown tracks and counters stands alone. Other tests
 * cover when a setter marks a filter as changed, what happens after a filter's ROI or segmentation
 * is deleted, and what a clone carries over.
 */
#include "ROIData.h"
#include "Segmentation.h"
#include "TrackArrayFixture.h"
#include "TrackFilter.h"
#include "TrackGroupData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// A filter whose verdict the test sets, counting how often it was asked.
class VerdictFilter : public TrackFilter
{
public:
  explicit VerdictFilter(bool verdict) : TrackFilter(0, 0), m_bVerdict(verdict) {}
  // Any type will do here, as the verdict does not depend on it.
  int GetType() const override { return TrackFilterTypeCurvature; }
  bool Test(TrackGroupData*, Track&, int64_t) override
  {
    ++m_nCalls;
    return m_bVerdict;
  }
  bool m_bVerdict;
  int m_nCalls = 0;
};

// The last argument is the number of properties per track, which the property filter needs to
// reject an index out of range.
std::unique_ptr<TrackGroupData> MakeGroup(TrackArrayFixture& tracks)
{
  return std::make_unique<TrackGroupData>(tracks.Tracks(), tracks.Count(), tracks.Dim(), tracks.VoxelSize(), -1,
                                          tracks.Properties());
}

// Calls Test directly, so the operator and the enabled flag play no part. The same index picks the
// track and is passed on, because some filters decide by the index alone.
bool Passes(TrackFilter& f, TrackGroupData& g, int index) { return f.Test(&g, g.m_pTracks[index], index); }
} // namespace

// ---------------------------------------------------------------- Run

TEST(TrackFilterRun, OperatorTableDecidesTestingHidingAndShowing)
{
  // One row gives the operator, the track's state and the verdict, then what Run must return and
  // leave behind.
  struct Case
  {
    int op;
    bool shownBefore;
    bool verdict;
    bool settles;   // Run's result
    bool shownAfter;
    bool tested;
  };
  // And asks only about shown tracks and hides on a false verdict. Or asks only about hidden ones
  // and shows on a true verdict. Not asks in each state and hides on true, and it settles even if
  // the track was hidden already. An unknown operator asks but changes and settles nothing.
  const Case cases[] = {
    {TrackFilterOperatorAnd, true, true, false, true, true},
    {TrackFilterOperatorAnd, true, false, true, false, true},
    {TrackFilterOperatorAnd, false, true, false, false, false},
    {TrackFilterOperatorAnd, false, false, false, false, false},
    {TrackFilterOperatorOr, true, false, false, true, false},
    {TrackFilterOperatorOr, false, true, true, true, true},
    {TrackFilterOperatorOr, false, false, false, false, true},
    {TrackFilterOperatorNot, true, true, true, false, true},
    {TrackFilterOperatorNot, true, false, false, true, true},
    {TrackFilterOperatorNot, false, true, true, false, true},
    {TrackFilterOperatorNot, false, false, false, false, true},
    {7, true, false, false, true, true},
    {-1, false, true, false, false, true},
  };
  TrackArrayFixture tracks(20, 20, 20);
  tracks.AddLine(0, 0.5f, 4.5f, 1.5f, 1.5f); // 5 points
  tracks.AddLine(1, 0.5f, 2.5f, 1.5f, 1.5f); // 3 points
  for (const Case& c : cases)
  {
    // A new group for each row, because Run changes weights and counters that the next row would
    // inherit.
    auto group = MakeGroup(tracks);
    if (!c.shownBefore)
      group->HideTrack(0);
    // Taken after the hiding above, so the checks below measure the effect of Run alone.
    const int64_t shown = group->m_nNumberOfShownTracks, points = group->m_nNumberOfShownPoints,
                  segments = group->m_nNumberOfShownSegments;
    VerdictFilter f(c.verdict);
    f.SetOperator(c.op);
    SCOPED_TRACE(testing::Message() << "op " << c.op << " shown " << c.shownBefore << " verdict " << c.verdict);
    EXPECT_EQ(c.settles, f.Run(group.get(), tracks[0], 0));
    EXPECT_EQ(c.shownAfter ? 1.0f : 0.0f, group->m_fWeights[0]);
    EXPECT_EQ(c.tested, f.m_nCalls == 1);
    // Is -1, 0 or 1. A hidden track 0 takes its 5 points and 4 segments out of the totals: And
    // with a false verdict brings 8 points down to 3 and 6 segments down to 2.
    const int change = (c.shownAfter ? 1 : 0) - (c.shownBefore ? 1 : 0);
    EXPECT_EQ(shown + change, group->m_nNumberOfShownTracks);
    EXPECT_EQ(points + 5 * change, group->m_nNumberOfShownPoints);
    EXPECT_EQ(segments + 4 * change, group->m_nNumberOfShownSegments);
    EXPECT_EQ(1.0f, group->m_fWeights[1]); // the other track is untouched
  }
}

TEST(TrackFilterRun, SettersMarkChangedOnlyOnEffectiveChange)
{
  VerdictFilter f(true);
  // A new filter starts out changed, so the flag is cleared by hand before each step that is
  // checked.
  f.m_bChanged = false;
  f.SetEnabled(true);
  f.SetOperator(TrackFilterOperatorAnd);
  f.SetThreshold(0.0000001, 0);
  EXPECT_FALSE(f.m_bChanged);
  EXPECT_DOUBLE_EQ(0.0000001, f.m_dLowThreshold); // stored in every case
  f.SetThreshold(0, 0.001);
  EXPECT_TRUE(f.m_bChanged);
  f.m_bChanged = false;
  f.SetEnabled(false);
  EXPECT_TRUE(f.m_bChanged);
  f.m_bChanged = false;
  const double pair[2] = {1, 2};
  f.SetThreshold(pair);
  EXPECT_TRUE(f.m_bChanged);
  EXPECT_EQ(2.0, f.m_dHighThreshold);
  f.m_bChanged = false;
  // NaN makes every ordered comparison false, so a plain test for a difference above a limit would
  // miss this change.
  f.SetThreshold(std::nan(""), 2);
  EXPECT_TRUE(f.m_bChanged);
}

// ---------------------------------------------------------------- Length and curvature

TEST(TrackFilterByLength, BoundsAreInclusiveInTheChosenUnit)
{
  TrackArrayFixture tracks(40, 40, 40, 2.0f);
  // 11 points with a step of 2 mm, which is one voxel, so the two units give clearly different
  // lengths.
  const int straight = tracks.AddLine(0, 1.0f, 21.0f, 1.0f, 1.0f, 2.0f); // 20 mm, 10 voxel steps
  // Segments of 2 mm and 27 mm add up to 29 mm or 14.5 voxel steps; without the long one 2 mm
  // remain.
  const int gap = tracks.Add({1, 1, 1, 3, 1, 1, 30, 1, 1});              // one long segment of 27 mm
  auto group = MakeGroup(tracks);
  ASSERT_FLOAT_EQ(20.0f, tracks[straight].fLength);
  ASSERT_FLOAT_EQ(10.0f, tracks[straight].fLengthInVoxel);
  ASSERT_FLOAT_EQ(2.0f, tracks[gap].fLengthWithoutLongSegments);

  struct Case
  {
    double low, high;
    bool mm, withoutLong;
    int track;
    bool passes;
  };
  // The first and fourth rows have equal bounds, so they pass only if both ends are inclusive. The
  // last three use the same 0 to 5 range on the gap track, where 2 mm passes but 29 mm and 14.5
  // steps do not.
  const Case cases[] = {
    {10, 10, false, false, straight, true},
    {0, 9.999, false, false, straight, false},
    {10.001, 100, false, false, straight, false},
    {20, 20, true, false, straight, true},
    {15, 19.99, true, false, straight, false},
    {0, 5, true, true, gap, true},
    {0, 5, true, false, gap, false},
    {0, 5, false, true, gap, false}, // in voxel steps the flag is ignored
  };
  for (const Case& c : cases)
  {
    TrackFilterByLength f(c.low, c.high);
    f.m_bInMillimeters = c.mm;
    f.m_bWithoutLongSegments = c.withoutLong;
    EXPECT_EQ(c.passes, Passes(f, *group, c.track)) << c.low << ".." << c.high << " mm " << c.mm;
  }
}

TEST(TrackFilterByCurvature, TestsStraightnessAndFailsNotANumber)
{
  TrackArrayFixture tracks(20, 20, 20);
  const int straight = tracks.AddLine(0, 0.5f, 5.5f, 1.5f, 1.5f);
  const int bent = tracks.Add({0.5f, 0.5f, 0.5f, 4.5f, 0.5f, 0.5f, 4.5f, 4.5f, 0.5f}); // 8 mm, ends sqrt(32) apart
  auto group = MakeGroup(tracks);
  // Straightness is the distance between the ends divided by the length: 1 for the straight line,
  // and 5.66 / 8 = 0.707 for the bent one.
  TrackFilterByCurvature f(0.9, 1.0);
  EXPECT_TRUE(Passes(f, *group, straight));
  EXPECT_FALSE(Passes(f, *group, bent));
  // Judges the same ratio as the curvature filter, so 0.707 lies within its bounds.
  TrackFilterByWeighting w(0.7, 0.72);
  EXPECT_TRUE(Passes(w, *group, bent));
  // Changed in the fixture after the group was made; the group reads the same track, so the filter
  // sees the new value.
  tracks[straight].fStraightness = std::numeric_limits<float>::quiet_NaN();
  // Bounds this wide accept any ordinary number, so only the NaN can cause the failure.
  TrackFilterByCurvature all(-1e9, 1e9);
  EXPECT_FALSE(Passes(all, *group, straight));
}

// ---------------------------------------------------------------- Skip

TEST(TrackFilterBySkip, PatternKeepsAnEvenShareOfEveryHundred)
{
  // A percentage to skip, the number kept out of 100, and sample indexes on either side.
  struct Case
  {
    double percent;
    int kept;
    std::vector<int> keptIndexes;
    std::vector<int> hiddenIndexes;
  };
  // The kept number is 100 less the percentage, which is first limited to 0 to 100: -5 acts as 0
  // and 150 as 100. NaN hides everything. At 30 the hidden indexes are spread out, 1, 4, 7, and
  // not taken in one block.
  const Case cases[] = {
    {0, 100, {0, 1, 99}, {}},
    {100, 0, {}, {0, 1, 99}},
    {50, 50, {0, 2, 4, 98}, {1, 3, 99}},
    {-5, 100, {0, 1, 99}, {}},
    {150, 0, {}, {0, 50}},
    {30, 70, {0, 2, 3, 5}, {1, 4, 7}},
    {70, 30, {0, 4, 7, 10}, {1, 2, 3, 5}},
    {std::nan(""), 0, {}, {0, 1}},
  };
  TrackArrayFixture tracks(4, 4, 4);
  // One track is enough, because the verdict depends only on the index passed to Test.
  tracks.AddLine(0, 0.5f, 1.5f, 0.5f, 0.5f);
  auto group = MakeGroup(tracks);
  for (const Case& c : cases)
  {
    TrackFilterBySkip f(c.percent);
    int kept = 0;
    for (int i = 0; i < 100; ++i)
      kept += f.Test(group.get(), tracks[0], i) ? 1 : 0;
    EXPECT_EQ(c.kept, kept) << c.percent;
    for (int i : c.keptIndexes)
    {
      EXPECT_TRUE(f.Test(group.get(), tracks[0], i)) << c.percent << " index " << i;
      EXPECT_TRUE(f.Test(group.get(), tracks[0], i + 300)) << "the pattern repeats every hundred";
    }
    for (int i : c.hiddenIndexes)
      EXPECT_FALSE(f.Test(group.get(), tracks[0], i)) << c.percent << " index " << i;
  }
}

TEST(TrackFilterBySkip, SamePercentageAgainDoesNotMarkChanged)
{
  TrackFilterBySkip f(40);
  f.m_bChanged = false;
  // Too small a step to count as a change, so the tracks need not be filtered again.
  f.SetSkip(40.0000001);
  EXPECT_FALSE(f.m_bChanged);
  f.SetSkip(120); // clamped to 100
  EXPECT_TRUE(f.m_bChanged);
  EXPECT_EQ(100.0, f.GetSkip());
  f.m_bChanged = false;
  // Compared with the limited value, so 100 after 120 is no change.
  f.SetSkip(100);
  EXPECT_FALSE(f.m_bChanged);
  // The weighting factor is stored without marking the filter, unlike the percentage.
  f.SetWeightingFactor(3);
  EXPECT_FALSE(f.m_bChanged);
  EXPECT_EQ(3.0, f.m_dWeightingFactor);
}

// ---------------------------------------------------------------- Slice

TEST(TrackFilterBySlice, ModesAgainstVoxelBoundsAndListEnds)
{
  TrackArrayFixture tracks(30, 30, 30);
  const int x5to10 = tracks.AddLine(0, 5.5f, 10.5f, 0.5f, 0.5f);
  const int x11to20 = tracks.AddLine(0, 11.5f, 20.5f, 0.5f, 0.5f);
  const int leaves = tracks.AddLine(0, 8.5f, 12.5f, 0.5f, 0.5f);  // starts in 8..9, leaves
  const int enters = tracks.AddLine(0, 12.5f, 8.5f, 0.5f, 0.5f);  // ends in 8..9
  const int inside = tracks.AddLine(0, 8.5f, 9.5f, 0.5f, 0.5f);
  const int crosses = tracks.AddLine(0, 2.5f, 15.5f, 0.5f, 0.5f); // passes through, ends outside
  // The last two coordinates follow the line's axis in cyclic order: after y come z and then x.
  const int alongY = tracks.AddLine(1, 3.5f, 7.5f, 0.5f, 8.5f);   // x = 8, y 3..7, z = 0
  auto group = MakeGroup(tracks);

  struct Case
  {
    // The slab covers the voxels from slice to slice + thickness - 1 along the axis given by
    // plane, so slice 8 with thickness 2 means 8 and 9.
    int plane, slice, thickness, mode, track;
    bool passes;
  };
  // The first four rows set a line ending in voxel 10 against one starting in 11, which catches a
  // slab that is one voxel off. The end modes look only at the first and last voxel, so a line
  // that passes through with both ends outside fails them. An axis that does not exist fails even
  // in the mode that asks for no part inside.
  const Case cases[] = {
    {0, 10, 1, TrackTestModeAnyPart, x5to10, true},
    {0, 10, 1, TrackTestModeAnyPart, x11to20, false},
    {0, 10, 1, TrackTestModeNoPart, x5to10, false},
    {0, 10, 1, TrackTestModeNoPart, x11to20, true},
    {0, 8, 2, TrackTestModeEitherEnd, leaves, true},
    {0, 8, 2, TrackTestModeBothEnds, leaves, false},
    {0, 8, 2, TrackTestModeEitherEnd, enters, true},
    {0, 8, 2, TrackTestModeBothEnds, inside, true},
    {0, 8, 2, TrackTestModeAnyPart, crosses, true},
    {0, 8, 2, TrackTestModeEitherEnd, crosses, false},
    {0, 8, 2, 9, inside, true}, // unknown modes act as both ends
    {0, 8, 2, 9, leaves, false},
    {1, 5, 1, TrackTestModeAnyPart, alongY, true},
    {1, 8, 1, TrackTestModeAnyPart, alongY, false},
    {2, 0, 1, TrackTestModeAnyPart, alongY, true},
    {0, 8, 1, TrackTestModeBothEnds, alongY, true},
    {3, 0, 100, TrackTestModeAnyPart, x5to10, false}, // no such axis
    {-1, 0, 100, TrackTestModeNoPart, x5to10, false},
  };
  for (const Case& c : cases)
  {
    TrackFilterBySlice f(c.plane, c.slice, c.thickness);
    f.SetTestMode(c.mode);
    EXPECT_EQ(c.passes, Passes(f, *group, c.track))
      << "plane " << c.plane << " slab " << c.slice << "+" << c.thickness << " mode " << c.mode << " track " << c.track;
  }
}

TEST(TrackFilterBySlice, TrackWithoutVoxelsFailsEveryEndTest)
{
  TrackArrayFixture tracks(10, 10, 10);
  const int empty = tracks.Add({});
  auto group = MakeGroup(tracks);
  for (int mode : {TrackTestModeAnyPart, TrackTestModeEitherEnd, TrackTestModeBothEnds})
  {
    // The slab covers all 10 slices, so a failure can only come from the track having no voxels.
    TrackFilterBySlice f(0, 0, 10);
    f.SetTestMode(mode);
    EXPECT_FALSE(Passes(f, *group, empty)) << mode;
  }
}

// ---------------------------------------------------------------- Property, file ID, local property

TEST(TrackFilterByProperty, FailsOutsideTheDocumentsProperties)
{
  TrackArrayFixture tracks(10, 10, 10, 1.0f, 0, 2);
  const int t = tracks.Add({0.5f, 0.5f, 0.5f, 1.5f, 0.5f, 0.5f}, {}, {3.0f, 7.0f});
  auto group = MakeGroup(tracks);
  // The first two read real properties, 7 on both of its bounds and 3 just above 2.9. The other
  // two have bounds that accept ordinary values, so it is the index, 2 or -1, that makes them
  // fail.
  TrackFilterByProperty second(7, 7, 1), first(0, 2.9, 0), beyond(-1e9, 1e9, 2), negative(-1e9, 1e9, -1);
  EXPECT_TRUE(Passes(second, *group, t));
  EXPECT_FALSE(Passes(first, *group, t));
  EXPECT_FALSE(Passes(beyond, *group, t));
  EXPECT_FALSE(Passes(negative, *group, t));

  TrackArrayFixture bare(10, 10, 10); // a document without properties
  bare.Add({0.5f, 0.5f, 0.5f, 1.5f, 0.5f, 0.5f});
  auto bareGroup = MakeGroup(bare);
  TrackFilterByProperty any(-1e9, 1e9, 0);
  EXPECT_FALSE(Passes(any, *bareGroup, 0));
}

TEST(TrackFilterByFileID, PassesListedFilesAndEmptyListFailsAll)
{
  TrackArrayFixture tracks(10, 10, 10);
  const int a = tracks.Add({0.5f, 0.5f, 0.5f}, {}, {}, 3);
  const int b = tracks.Add({0.5f, 0.5f, 0.5f}, {}, {}, 2);
  auto group = MakeGroup(tracks);
  // A list and not a range: file 2 lies between 1 and 3 and still fails.
  TrackFilterByFileID f({1, 3});
  EXPECT_TRUE(Passes(f, *group, a));
  EXPECT_FALSE(Passes(f, *group, b));
  TrackFilterByFileID none({});
  EXPECT_FALSE(Passes(none, *group, a));
}

TEST(TrackFilterByLocalProperty, ReadsTheGroupsNamedValues)
{
  TrackArrayFixture tracks(10, 10, 10);
  tracks.Add({0.5f, 0.5f, 0.5f});
  tracks.Add({1.5f, 0.5f, 0.5f});
  auto group = MakeGroup(tracks);
  // The array belongs to the group and is found by name, so values written through this pointer
  // are what the filter reads later.
  float* values = group->GetLocalProperty("distance");
  values[0] = 2.5f;
  values[1] = 9.0f;
  TrackFilterByLocalProperty f("distance", 2, 3);
  EXPECT_TRUE(Passes(f, *group, 0));
  EXPECT_FALSE(Passes(f, *group, 1));
  TrackFilterByLocalProperty fresh("new name", 0, 0); // a new name gets a zero-filled array
  EXPECT_TRUE(Passes(fresh, *group, 1));
}

// ---------------------------------------------------------------- ROI and segmentation

TEST(TrackFilterByROI, UsesTheROITestAndFailsOnceTheROIIsGone)
{
  TrackArrayFixture tracks(12, 12, 12);
  const int through = tracks.AddLine(0, 0.5f, 10.5f, 0.5f, 0.5f);
  const int beside = tracks.AddLine(0, 0.5f, 10.5f, 5.5f, 0.5f);
  auto group = MakeGroup(tracks);
  // Made with new because the test has to delete it while the filter still exists. The filter only
  // refers to it and does not own it.
  auto* roi = new ROIData(tracks.Dim(), tracks.VoxelSize());
  roi->AddVoxel(5, 0, 0);
  TrackFilterByROI f(roi);
  EXPECT_TRUE(Passes(f, *group, through));
  EXPECT_FALSE(Passes(f, *group, beside));
  f.SetTestMode(TrackTestModeNoPart);
  EXPECT_FALSE(Passes(f, *group, through));
  EXPECT_TRUE(Passes(f, *group, beside));
  // From here on the filter must give up its reference by itself; a stale pointer would be read in
  // the next checks.
  delete roi;
  EXPECT_EQ(nullptr, f.GetROI());
  EXPECT_FALSE(Passes(f, *group, through));
  // The mode still asks for no part inside, which this track met a moment ago. A missing ROI fails
  // the track and does not count as an empty one.
  EXPECT_FALSE(Passes(f, *group, beside));
}

TEST(TrackFilterBySegmentation, TestsOneLabelAndTakesTheActiveLabelForNegative)
{
  TrackArrayFixture tracks(12, 12, 12);
  const int through = tracks.AddLine(0, 0.5f, 10.5f, 0.5f, 0.5f);
  auto group = MakeGroup(tracks);
  auto* segmentation = new Segmentation(tracks.Dim(), tracks.VoxelSize());
  std::vector<float> labels(12 * 12 * 12, 0.0f);
  labels[5] = 7.9f; // voxel (5, 0, 0), label 7 after truncation
  segmentation->SetRawData(labels.data());
  // Both filters share one segmentation and differ only in the label, so the line through voxel 5
  // passes just the first.
  TrackFilterBySegmentation seven(segmentation, 7), three(segmentation, 3);
  EXPECT_TRUE(Passes(seven, *group, through));
  EXPECT_FALSE(Passes(three, *group, through));

  seven.m_bChanged = false;
  // Acts on this filter alone; the segmentation's own active label is set separately further down.
  seven.SetActiveLabel(3);
  EXPECT_TRUE(seven.m_bChanged);
  EXPECT_FALSE(Passes(seven, *group, through));
  seven.m_bChanged = false;
  seven.SetSegmentation(segmentation, 7);
  EXPECT_TRUE(seven.m_bChanged) << "always marked";

  segmentation->SetActiveLabelId(7);
  // The negative label is replaced on construction by the segmentation's active one, so m_nLabel
  // holds 7 and not -1.
  TrackFilterBySegmentation active(segmentation, -1);
  EXPECT_EQ(7, active.m_nLabel);
  EXPECT_TRUE(Passes(active, *group, through));

  delete segmentation;
  EXPECT_FALSE(Passes(active, *group, through));
}

// ---------------------------------------------------------------- Copies

TEST(TrackFilterClone, CopiesSettingsWithAFreshIdentifier)
{
  // Each setting is given a value of its own, so that a field left out of the copy shows up as a
  // difference.
  TrackFilterBySlice slice(2, 7, 3);
  slice.SetTestMode(TrackTestModeBothEnds);
  slice.SetOperator(TrackFilterOperatorOr);
  slice.m_bVisible = false;
  slice.SetEnabled(false);
  // The caller owns the copy, hence the unique_ptr around it.
  std::unique_ptr<TrackFilter> copy(slice.Clone());
  ASSERT_TRUE(copy);
  auto* s = static_cast<TrackFilterBySlice*>(copy.get());
  EXPECT_EQ(2, s->m_nPlane);
  EXPECT_EQ(7, s->m_nSlice);
  EXPECT_EQ(3, s->m_nThickness);
  EXPECT_EQ(TrackTestModeBothEnds, s->m_nTestMode);
  EXPECT_EQ(TrackFilterOperatorOr, s->m_nOperator);
  EXPECT_FALSE(s->m_bVisible);
  EXPECT_FALSE(s->m_bEnabled);
  // Two live filters must not share an identifier through copying, so this is the one value that
  // has to differ.
  EXPECT_NE(slice.GetID(), s->GetID());

  TrackFilterBySkip skip(50);
  std::unique_ptr<TrackFilter> skipCopy(skip.Clone());
  TrackArrayFixture tracks(4, 4, 4);
  tracks.AddLine(0, 0.5f, 1.5f, 0.5f, 0.5f);
  auto group = MakeGroup(tracks);
  // Compares verdicts over one full period of the pattern, so the copy must carry the pattern and
  // not just the percentage.
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(skip.Test(group.get(), tracks[0], i), skipCopy->Test(group.get(), tracks[0], i));

  TrackFilterByFileID ids({1});
  // Callers have to expect null from Clone and check the result before using it.
  EXPECT_EQ(nullptr, ids.Clone()) << "file-ID filters are not copied";
}

// The 3-D view's update scheduling, its prop list and its new groups.

#include "FilterHandOver.h"
#include "LookUpTable.h"
#include "ROI.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "TrackViewFixture.h"

#include <vtkColorTransferFunction.h>
#include <vtkFollower.h>
#include <vtkImageActor.h>
#include <vtkPropCollection.h>
#include <vtkScalarBarActor.h>

#include <algorithm>
#include <cmath>

namespace
{

// Checks when the view re-filters and rebuilds its groups, which props it puts into the renderer,
// and what defaults and colours new groups get. A changed group is marked, and MayUpdate works the
// marks off: it filters the tracks again and then builds the actors, at once under forced
// rendering and otherwise on a thread whose end is reported through the event loop. Groups that
// filter by other groups have to wait for those. Tests therefore settle the scene with MayUpdate
// first, change one thing, and then count signals or look for actors in the renderer. The counts
// rest on three tracks in a grid of 20 voxels of 1 mm along each axis.
class TrackViewUpdateTest : public AttachedViewTest
{
protected:
  TrackViewUpdateTest()
      : AttachedViewTest(20, 20, 20, 1, 1, 1,
                         {LineX(2.5f, 2.5f, 0.5f, 18.5f), LineX(10.5f, 10.5f, 0.5f, 18.5f),
                          LineX(17.5f, 17.5f, 0.5f, 9.5f)})
  {
  }

  QStringList Names(const QSignalSpy& spy)
  {
    // The names keep the order of the signals, which makes the order of the visits comparable as a
    // list.
    QStringList names;
    for (const QList<QVariant>& args : spy)
      names << args.at(0).value<TrackGroup*>()->GetName();
    return names;
  }
};

TEST_F(TrackViewUpdateTest, MayUpdateVisitsIndependentGroupsBackwardsThenDependants)
{
  TrackGroup* a = AddGroup("A");
  TrackGroup* b = AddGroup("B");
  TrackGroup* c = AddGroup("C");
  ASSERT_TRUE(b->AddFilter(std::make_unique<TrackFilterByTrackGroup>(a)));
  // Settles everything that adding the groups and the filter left pending, so that only the marks
  // set below count.
  view->MayUpdate(true);

  // All three changed: C comes first, then A, whose refresh also re-filters B, so that B is only
  // rebuilt when its turn comes (a visit of B before A would announce B's statistics).
  for (TrackGroup* tg : {a, b, c})
    tg->m_bNeedRefresh = true;
  QSignalSpy stats(view.get(), &TrackView::TrackGroupStatsChanged);
  int filterChanged = 0;
  // Counts only signals that carry both B and its own filter; value(0) gives null instead of
  // failing if the list is empty.
  QObject::connect(view.get(), &TrackView::TrackGroupFilterChanged,
                   [&](TrackGroup* tg, TrackFilterByTrackGroup* f)
                   { filterChanged += tg == b && f == b->GetTrackGroupFilters().value(0); });
  view->SetCurrentTrackGroup(b);
  EXPECT_TRUE(view->MayUpdate());
  // Backwards through A, B, C: C is handled, B is put off because it depends on A, and A follows.
  // B sends no statistics signal of its own, having been filtered during A's turn.
  EXPECT_EQ(Names(stats), (QStringList{"C", "A"}));
  EXPECT_FALSE(b->FilterNeedUpdate());
  EXPECT_FALSE(b->m_bNeedRebuild) << "rebuilt at once with forced rendering";
  EXPECT_EQ(filterChanged, 1) << "the current group filters by another";
}

TEST_F(TrackViewUpdateTest, MayUpdateWithNothingChangedDoesNothing)
{
  AddGroup("A");
  AddGroup("B");
  // Works off what adding the groups left to do; otherwise the next call would rightly report a
  // change.
  view->MayUpdate();
  view->m_nRenders = 0;
  QSignalSpy stats(view.get(), &TrackView::TrackGroupStatsChanged);
  EXPECT_FALSE(view->MayUpdate());
  // Forcing does not invent work: with no group marked it also returns false and draws nothing.
  EXPECT_FALSE(view->MayUpdate(true));
  EXPECT_EQ(stats.count(), 0);
  EXPECT_EQ(view->m_nRenders, 0);
}

TEST_F(TrackViewUpdateTest, FilterChangesAreAppliedOnceAfterTheHandlerReturns)
{
  TrackGroup* tg = AddGroup("A");
  QSignalSpy stats(view.get(), &TrackView::TrackGroupStatsChanged);
  tg->SetSkip(50);
  emit tg->FilterChanged();
  // Two requests before the event loop runs must merge into one pass, because filtering walks all
  // the tracks again.
  emit tg->FilterChanged();
  EXPECT_EQ(stats.count(), 0) << "queued";
  // Delivers the queued update.
  QCoreApplication::processEvents();
  EXPECT_EQ(stats.count(), 1);
}

TEST_F(TrackViewUpdateTest, RefilteringStopsAtACycleOfTrackGroupFilters)
{
  TrackGroup* a = AddGroup("A");
  TrackGroup* b = AddGroup("B");
  ASSERT_TRUE(b->AddFilter(std::make_unique<TrackFilterByTrackGroup>(a)));
  // A cycle as a scene or a peer could bring it, past the refusal of AddFilter.
  a->m_listFilters.append(new TrackFilterByTrackGroup(b));
  // That the call returns at all is the main point: following the filters from group to group
  // without remembering the visited ones would never end.
  EXPECT_TRUE(view->RefreshTrackGroupData(a));
  view->MayUpdate(true);
  EXPECT_FALSE(a->FilterNeedUpdate());
  EXPECT_FALSE(b->FilterNeedUpdate());
}

TEST_F(TrackViewUpdateTest, RefreshOfAnUnlistedGroupIsRefused)
{
  std::unique_ptr<TrackGroup> stranger(view->InitializeNewTrackGroup());
  EXPECT_FALSE(view->RefreshTrackGroupData(stranger.get()));
  // Null is refused in the same way as a group that the view does not list.
  EXPECT_FALSE(view->RefreshTrackGroupData(nullptr));
}

// Actors whose bounds are the box (within 1e-4).
int CountActorsWithBounds(vtkRenderer* renderer, const double* box)
{
  int n = 0;
  for (vtkActor* actor : ActorsOf(renderer))
  {
    double* b = actor->GetBounds();
    // A null from GetBounds keeps the loop from being entered and the actor from being counted.
    bool same = b != nullptr;
    for (int k = 0; same && k < 6; ++k)
      same = std::fabs(b[k] - box[k]) < 1e-4;
    // Adds 1 for a match and 0 otherwise.
    n += same;
  }
  return n;
}

TEST(TrackViewFrames, SliceFilterFrameCoversTheSlabInsideTheBounds)
{
  UseTestSettings();
  DocumentFixture data(100, 100, 60, 2, 2, 2, {LineX(50, 60, 10, 150)});
  ASSERT_TRUE(data.Loaded());
  // Declared after the document, so the view is destroyed before it.
  ProbeView view;
  data.Doc().AttachView(&view);
  TrackGroup* tg = view.InitializeNewTrackGroup();
  auto* slice = HandOver(*tg, std::make_unique<TrackFilterBySlice>(2, 30, 1));
  ASSERT_TRUE(slice);
  view.AddTrackGroup(tg);
  // Slice 30 with a thickness of 1 covers z from 30 x 2 = 60 to 62 mm. In x and y the frame stays
  // 1 mm inside the volume of 200 mm.
  const double box[6] = {1, 199, 1, 199, 60, 62};
  EXPECT_EQ(CountActorsWithBounds(view.GetMainRenderer(), box), 1);

  struct Case
  {
    bool groupShown, enabled, frameShown;
  };
  // Each case switches off one of three conditions: the group is shown, the filter is enabled, and
  // its frame is visible. The frame needs them all.
  for (const Case& c : {Case{false, true, true}, Case{true, false, true}, Case{true, true, false}})
  {
    tg->Show(c.groupShown);
    slice->m_bEnabled = c.enabled;
    slice->m_bVisible = c.frameShown;
    // The flags are written directly into the filter, so the prop list has to be rebuilt by hand.
    view.UpdateProps();
    EXPECT_EQ(CountActorsWithBounds(view.GetMainRenderer(), box), 0)
        << c.groupShown << c.enabled << c.frameShown;
  }
}

TEST_F(TrackViewUpdateTest, PropListHoldsGroupsSlicesOfAnImageLabelsAndTheScalarBar)
{
  TrackGroup* tg = AddGroup("A");
  vtkRenderer* renderer = view->GetMainRenderer();
  // IsItemPresent returns a position, or 0 when the prop is not in the collection.
  auto contains = [&](vtkProp* prop) { return renderer->GetViewProps()->IsItemPresent(prop) != 0; };
  ASSERT_FALSE(tg->GetTrackActors().isEmpty());
  EXPECT_TRUE(contains(tg->GetTrackActors().first()));
  EXPECT_TRUE(contains(view->GetScalarBar()));
  EXPECT_TRUE(contains(tg->GetAnnotationActor()));
  EXPECT_FALSE(contains(view->GetSliceActor(0))) << "no image, no slices";

  ImageData* image = data.AttachImage("fa");
  ASSERT_NE(image, nullptr);
  view->SetCurrentImageData(image);
  for (int k = 0; k < 3; ++k)
  {
    EXPECT_TRUE(contains(view->GetSliceActor(k)));
    EXPECT_TRUE(contains(view->GetSliceLineActor(k)));
  }

  // Only the group's label depends on this flag; the scalar bar has to stay in the list.
  view->m_bShowAnnotation = false;
  view->UpdateProps();
  EXPECT_FALSE(contains(tg->GetAnnotationActor()));
  EXPECT_TRUE(contains(view->GetScalarBar()));

  data.Doc().DetachView(view.get());
  EXPECT_EQ(renderer->GetViewProps()->GetNumberOfItems(), 0) << "without a document the renderer is empty";
}

TEST_F(TrackViewUpdateTest, ThreadBuiltActorsArriveOnlyWhenTheBuildIsAnnounced)
{
  TrackGroup* tg = AddGroup("A");
  vtkRenderer* renderer = view->GetMainRenderer();
  // The list is copied, so it still names the old actors after the group has replaced its own.
  const QList<vtkActor*> before = tg->GetTrackActors();
  ASSERT_FALSE(before.isEmpty());
  // Turns off building at once, so the next build runs on a thread and there is a time during
  // which old and new actors must not mix.
  view->SetForceRender(0);
  tg->SetSkip(50);
  // Changes which tracks are shown, which gives MayUpdate a reason to start a build.
  tg->EnableSkip(true);
  ASSERT_TRUE(view->MayUpdate());
  // While the build runs the scene stays as it was.
  view->UpdateView();
  EXPECT_TRUE(renderer->GetViewProps()->IsItemPresent(before.first()));
  // Both conditions are needed: a build may have ended while another update is still waiting.
  ASSERT_TRUE(WaitFor([&]() { return !view->IsTrackBeingBuilt() && !view->IsTrackUpdateNeeded(); }));
  const QList<vtkActor*> after = tg->GetTrackActors();
  ASSERT_FALSE(after.isEmpty());
  EXPECT_NE(after.first(), before.first());
  EXPECT_TRUE(renderer->GetViewProps()->IsItemPresent(after.first()))
      << "the finished build updated the view";
}

TEST_F(TrackViewUpdateTest, DirectionSchemeRebuildsEveryGroupOnItsThread)
{
  TrackGroup* a = AddGroup("A");
  TrackGroup* b = AddGroup("B");
  // The old addresses are kept only for comparison. They are never read, as the rebuild may have
  // destroyed the actors.
  const vtkActor* oldA = a->GetTrackActors().value(0);
  const vtkActor* oldB = b->GetTrackActors().value(0);
  QSignalSpy scheme(view.get(), &TrackView::LutDirectionSchemeChanged);
  view->SetLutDirectionScheme(2);
  EXPECT_EQ(view->GetLookUpTable()->m_nDirectionScheme, 2);
  EXPECT_EQ(scheme.count(), 1);
  // The builds end on other threads, so the new actors can be looked at only after the wait.
  ASSERT_TRUE(WaitFor([&]() { return !view->IsTrackBeingBuilt(); }));
  EXPECT_NE(a->GetTrackActors().value(0), oldA);
  EXPECT_NE(b->GetTrackActors().value(0), oldB);
}

TEST_F(TrackViewUpdateTest, UpdateTrackDataGivesEveryGroupTheNewArray)
{
  TrackGroup* tg = AddGroup("A");
  // Six numbers make two points, (1.5, 1.5, 1.5) and (2.5, 1.5, 1.5): a fourth track beside the
  // three loaded ones.
  ASSERT_TRUE(data.Doc().AppendTrack(QList<float>{1.5f, 1.5f, 1.5f, 2.5f, 1.5f, 1.5f}));
  // Appending may have moved the array, so groups that kept the old pointer would read freed
  // memory. The last argument ends up as the breaker's scalar index.
  view->UpdateTrackData(data.Doc().m_tracks, long(data.Doc().m_nNumberOfTracks), 0);
  EXPECT_EQ(tg->GetTracks(), data.Doc().m_tracks);
  EXPECT_EQ(tg->GetNumberOfTracks(), 4);
  EXPECT_EQ(tg->m_nBreakerScalarIndex, 0);
  // Index 3 is the added track. It stays hidden until a filter pass gives it a weight.
  EXPECT_EQ(tg->m_fWeights[3], 0.f) << "added tracks start hidden";
}

// ---------------------------------------------------------------- New groups

TEST_F(TrackViewUpdateTest, TrackNewMakesTrackOneWithThreeCentreSliceFilters)
{
  QSignalSpy added(view.get(), &TrackView::TrackGroupAdded);
  view->TrackNew();
  ASSERT_EQ(view->GetTrackGroups().size(), 1);
  TrackGroup* tg = view->GetTrackGroups().first();
  EXPECT_EQ(added.count(), 1);
  EXPECT_EQ(view->GetCurrentTrackGroup(), tg);
  EXPECT_EQ(tg->GetName(), "Track 1");
  const QList<TrackFilterBySlice*> slices = tg->GetSliceFilters();
  ASSERT_EQ(slices.size(), 3);
  for (int k = 0; k < 3; ++k)
  {
    EXPECT_EQ(slices[k]->m_nPlane, k);
    // The middle slice of each axis, 20 / 2 = 10.
    EXPECT_EQ(slices[k]->m_nSlice, 10);
    EXPECT_EQ(slices[k]->m_nThickness, 1);
    EXPECT_FALSE(slices[k]->m_bEnabled) << "a small data set";
  }
  EXPECT_FALSE(tg->IsSkipEnabled());
  // The slice filters exist but are disabled, so none of the three tracks is held back.
  EXPECT_EQ(tg->m_nNumberOfShownTracks, 3);
  double range[2];
  tg->GetLengthThreshold(range);
  EXPECT_DOUBLE_EQ(range[0], 0);
  // The extra 1 keeps the longest track inside the range: 18 mm gives an upper end of 19.
  EXPECT_NEAR(range[1], data.Doc().m_fMaxLength + 1, 1e-5);
}

TEST_F(TrackViewUpdateTest, SkipAndTheYSliceFollowTheSegmentCount)
{
  struct Case
  {
    int64_t segments;
    double skip;
    bool enabled;
  };
  // From one million segments on, the skip leaves about a million of them. 4000000 gives 100 - 1e8
  // / 4000001, about 75 per cent skipped and a quarter shown; exactly 1000000 gives about 0.0001,
  // which is almost nothing but already enabled.
  const Case cases[] = {
      {999999, 0, false},
      {1000000, 100 - 1e8 / 1000001.0, true},
      {4000000, 100 - 1e8 / 4000001.0, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.segments);
    // The groups' selection is not evaluated against this figure; only the defaults read it.
    data.Doc().m_nTotalSegments = c.segments;
    view->TrackNew();
    // Each round adds another group, so the one of this round is the last.
    TrackGroup* tg = view->GetTrackGroups().last();
    EXPECT_NEAR(tg->GetSkip(), c.skip, 1e-9);
    EXPECT_EQ(tg->IsSkipEnabled(), c.enabled);
    const QList<TrackFilterBySlice*> slices = tg->GetSliceFilters();
    ASSERT_EQ(slices.size(), 3);
    EXPECT_FALSE(slices[0]->m_bEnabled);
    // Of the three slice filters only the one on plane 1 is switched on for large data.
    EXPECT_EQ(slices[1]->m_bEnabled, c.enabled);
    EXPECT_FALSE(slices[2]->m_bEnabled);
  }
}

TEST_F(TrackViewUpdateTest, NewGroupNamesSkipTakenNamesWithoutCase)
{
  for (const char* name : {"Track 3", "track 2", "Track 1"})
    AddGroup(name);
  view->TrackNew();
  // Numbers are tried upwards until one is free. A comparison that minded case would have missed
  // "track 2" and offered "Track 2".
  EXPECT_EQ(view->GetTrackGroups().last()->GetName(), "Track 4");
}

TEST_F(TrackViewUpdateTest, TrackNewAllIsAHiddenWholeGroup)
{
  view->TrackNewAll();
  TrackGroup* tg = view->GetTrackGroups().last();
  EXPECT_EQ(tg->GetName(), "Whole");
  EXPECT_FALSE(tg->IsVisible());
  for (TrackFilterBySlice* f : tg->GetSliceFilters())
    EXPECT_FALSE(f->m_bEnabled);
}

TEST_F(TrackViewUpdateTest, GroupThroughAHandDrawnROINeverSkips)
{
  // Large enough for an ordinary new group to skip, so a disabled skip can only come from the type
  // of ROI.
  data.Doc().m_nTotalSegments = 4000000;
  struct Case
  {
    int type;
    bool skipEnabled;
  };
  for (const Case& c : {Case{ROITypeHandDraw, false}, Case{ROITypeFromImage, true}})
  {
    ROI* roi = view->InitializeNewROI();
    roi->SetType(c.type, true);
    roi->AddVoxel(5, 10, 10);
    view->AddROI(roi, false);
    // Works on the current ROI, which AddROI has just set.
    view->TrackNewFromROI();
    TrackGroup* tg = view->GetTrackGroups().last();
    EXPECT_EQ(tg->IsSkipEnabled(), c.skipEnabled) << c.type;
    EXPECT_TRUE(tg->HasROI(roi));
  }
}

TEST(TrackViewLengthUnit, NewGroupRangeIsInTheViewUnit)
{
  UseTestSettings();
  DocumentFixture data(10, 10, 10, 2, 2, 2, {LineX(5, 5, 1, 15)});
  ASSERT_TRUE(data.Loaded());
  ProbeView view;
  data.Doc().AttachView(&view);
  // Set before the group is created, because a new group takes its unit and range from the view at
  // that moment.
  view.SetLengthUnit(TrackView::LengthUnitVoxel);
  std::unique_ptr<TrackGroup> tg(view.InitializeNewTrackGroup());
  double range[2];
  tg->GetLengthThreshold(range);
  // The track runs from 1 to 15 mm, so it is 14 mm or 7 voxels long and the range ends at 8, not
  // at 15.
  EXPECT_NEAR(range[1], data.Doc().m_fMaxLengthInVoxel + 1, 1e-5);
  EXPECT_FALSE(tg->GetLengthInMM());
}

TEST(TrackViewLengthUnit, SwitchingTheUnitScalesRangesByTheLargestVoxelSize)
{
  UseTestSettings();
  // One voxel side differs, so that the factor can be recognised: 2.5 rather than 2.
  DocumentFixture data(10, 10, 10, 2, 2, 2.5f, {LineX(5, 5, 1, 15)});
  ASSERT_TRUE(data.Loaded());
  ProbeView view;
  data.Doc().AttachView(&view);
  // Makes the starting unit certain; if it were already millimetres, the switch below would do
  // nothing.
  view.SetLengthUnit(TrackView::LengthUnitVoxel);
  TrackGroup* tg = view.InitializeNewTrackGroup();
  view.AddTrackGroup(tg);
  tg->SetLengthThreshold(10, 40, false);

  QSignalSpy unit(&view, &TrackView::LengthUnitChanged);
  QSignalSpy range(&view, &TrackView::TrackGroupLengthThresholdChanged);
  view.SetLengthUnit(TrackView::LengthUnitMillimeter);
  ASSERT_EQ(range.count(), 1);
  // 10 voxels x 2.5 mm = 25 mm, and 40 x 2.5 = 100 mm. Switching back divides by the same factor,
  // so the range returns to 10 and 40.
  EXPECT_NEAR(range.at(0).at(1).toDouble(), 25, 1e-4);
  EXPECT_NEAR(range.at(0).at(2).toDouble(), 100, 1e-4);
  EXPECT_TRUE(tg->GetLengthInMM());
  view.SetLengthUnit(TrackView::LengthUnitMillimeter);
  EXPECT_EQ(unit.count(), 1) << "the same unit again emits nothing";
  view.SetLengthUnit(TrackView::LengthUnitVoxel);
  double back[2];
  tg->GetLengthThreshold(back);
  EXPECT_NEAR(back[0], 10, 1e-4);
  EXPECT_NEAR(back[1], 40, 1e-4);
}

TEST_F(TrackViewUpdateTest, HideLongSegmentsOnOneGroupAlsoSetsTheDefault)
{
  TrackGroup* a = AddGroup("A");
  TrackGroup* b = AddGroup("B");
  QSignalSpy range(view.get(), &TrackView::TrackGroupLengthThresholdChanged);
  view->SetHideLongSegments(1, a);
  EXPECT_TRUE(a->m_bHideLongSegments);
  EXPECT_FALSE(b->m_bHideLongSegments);
  EXPECT_TRUE(view->GetHideLongSegmentsDefault());
  // Only the group that was changed is announced.
  EXPECT_EQ(range.count(), 1);
  std::unique_ptr<TrackGroup> later(view->InitializeNewTrackGroup());
  // The default was taken over although the call named a single group.
  EXPECT_TRUE(later->m_bHideLongSegments);
  view->SetHideLongSegments(0);
  EXPECT_FALSE(a->m_bHideLongSegments) << "null means every group";
}

// ---------------------------------------------------------------- Colour look-up

TEST_F(TrackViewUpdateTest, LandmarksRederiveTheColourFrameOnlyWhenAllAreSet)
{
  auto sphereAt = [&](int x, int y, int z)
  {
    ROI* roi = view->InitializeNewROI();
    roi->SetROIBall(x, y, z, 1);
    view->AddROI(roi, false);
    return roi;
  };
  // Centres 0.5 mm into the voxels: the differences are those of the voxels.
  ROI* origin = sphereAt(0, 0, 0);
  // Seen from the origin the first axis points along (0, 2, 0) and the second along (1, 1, 0).
  // They are deliberately not at right angles.
  ROI* xAxis = sphereAt(0, 2, 0);
  ROI* yAxis = sphereAt(1, 1, 0);
  double r[3], g[3];
  view->SetCoordinateLandmark(0, origin);
  view->SetCoordinateLandmark(1, xAxis);
  view->GetLookUpTable()->GetRefVectors(r, g);
  EXPECT_DOUBLE_EQ(r[0], 1) << "two of three landmarks leave the frame";
  // Voxel 2 has its centre at 2.5 mm.
  EXPECT_DOUBLE_EQ(view->GetCoordinateLandmarkPoint(1)[1], 2.5);

  QSignalSpy landmark(view.get(), &TrackView::CoordinateLandmarkChanged);
  view->SetCoordinateLandmark(2, yAxis);
  EXPECT_EQ(landmark.count(), 1);
  view->GetLookUpTable()->GetRefVectors(r, g);
  // Red is the normalised first axis, (0, 1, 0). Green is (1, 1, 0) without its part along red,
  // which leaves (1, 0, 0).
  EXPECT_NEAR(r[0], 0, 1e-9);
  EXPECT_NEAR(r[1], 1, 1e-9);
  EXPECT_NEAR(g[0], 1, 1e-9);
  EXPECT_NEAR(g[1], 0, 1e-9);

  // Out of range and unlisted ROIs.
  view->SetCoordinateLandmark(3, origin);
  EXPECT_EQ(landmark.count(), 1);
  ROI stranger(data.Doc().m_nDim, data.Doc().m_fVoxelSize);
  view->SetCoordinateLandmark(0, &stranger);
  // An unlisted ROI does not merely fail to be set: it clears the landmark that was there.
  EXPECT_EQ(view->GetCoordinateLandmark(0), nullptr);
}

TEST_F(TrackViewUpdateTest, ScalarBarShowsOnlyForACurrentScalarColouredGroup)
{
  TrackGroup* a = AddGroup("A");
  TrackGroup* b = AddGroup("B");
  // Group B was added last and is current, so A has to be selected explicitly.
  view->SetCurrentTrackGroup(a);
  a->SetColorCode(TrackColorCodeScalar);
  // B is not coloured by scalar. If the argument decided, the bar would be hidden here.
  view->UpdateScalarSpectrum(b, true);
  EXPECT_TRUE(view->GetScalarBar()->GetVisibility()) << "decided by the current group, not the one given";
  view->SetCurrentTrackGroup(b);
  EXPECT_FALSE(view->GetScalarBar()->GetVisibility());

  // Forced: a colour function filled from the view's look-up for the group's scalar.
  view->SetCurrentTrackGroup(a);
  view->UpdateScalarSpectrum(nullptr, true);
  EXPECT_TRUE(view->GetScalarBar()->GetVisibility());
  // SafeDownCast gives null for another class, so this also checks the type of the bar's table.
  EXPECT_TRUE(vtkColorTransferFunction::SafeDownCast(view->GetScalarBar()->GetLookupTable()));
  // Filling the bar leaves the view's own look-up switched to the scalar table.
  EXPECT_EQ(view->GetLookUpTable()->m_nTableType, TrackColorCodeScalar);
}

} // namespace

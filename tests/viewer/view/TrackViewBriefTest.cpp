// New track groups from brief text.

#include "ROI.h"
#include "SceneWriter.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "TrackViewFixture.h"

#include <functional>

namespace
{

// Tracks along x with one per-track property (1.0), on a grid large enough for spheres around
// (10, 20, 30).
class TrackViewBriefTest : public AttachedViewTest
{
protected:
  // LineX takes y and z first, then the start and end in x. The first track, at y 20.5 and z 30.5,
  // passes through a sphere around (10, 20, 30); the second, at 5.5 and 5.5, serves the sphere
  // around (5, 5, 5).
  TrackViewBriefTest()
      : AttachedViewTest(40, 40, 40, 1, 1, 1,
                         {LineX(20.5f, 30.5f, 0.5f, 30.5f, 0, 1), LineX(5.5f, 5.5f, 0.5f, 10.5f, 0, 1),
                          LineX(35.5f, 35.5f, 0.5f, 38.5f, 0, 1)},
                         0, 1)
  {
  }
};

struct Range
{
  double low, high;
};

// Returns the thresholds by value, so that a group's range can still be compared after the group
// is deleted.
Range LengthOf(TrackGroup* tg)
{
  double r[2];
  tg->GetLengthThreshold(r);
  return {r[0], r[1]};
}

// Starts from -1, so a getter that wrote nothing could not pass for one of the literal ranges
// expected below.
Range PropertyOf(TrackGroup* tg)
{
  double r[2] = {-1, -1};
  tg->GetPropertyThreshold(0, r);
  return {r[0], r[1]};
}

TEST_F(TrackViewBriefTest, OneLineMakesOneGroupConfiguredByItsItems)
{
  // Supplies the default ranges, so the test need not hard-code them. The group is never added to
  // the view, so the test deletes it itself.
  TrackGroup* reference = view->InitializeNewTrackGroup();
  const Range defaultLength = LengthOf(reference);
  const Range defaultProperty = PropertyOf(reference);
  delete reference;

  using Check = std::function<void(TrackGroup*)>;
  // Each brief is paired with a check of its own. The checks are held as std::function because
  // some lambdas capture the defaults by reference and others capture nothing, yet they must share
  // one member type.
  const struct
  {
    const char* brief;
    Check check;
  } cases[] = {
      {"",
       [&](TrackGroup* tg)
       {
         // An empty brief is not refused: it gives one group with default settings.
         EXPECT_EQ(tg->GetName(), QString("Track 1"));
         const QList<TrackFilterBySlice*> slices = tg->GetSliceFilters();
         ASSERT_EQ(slices.size(), 3);
         for (int plane = 0; plane < 3; ++plane)
         {
           // There is one slice filter for each plane, in plane order, placed at slice 20, the
           // middle of the 40-voxel grid. They start disabled, so they do not narrow the
           // selection.
           EXPECT_EQ(slices[plane]->m_nPlane, plane);
           EXPECT_EQ(slices[plane]->m_nSlice, 20);
           EXPECT_FALSE(slices[plane]->m_bEnabled);
         }
         EXPECT_TRUE(tg->IsSkipEnabled());
         EXPECT_EQ(tg->GetShadingMode(), int(ShadingModeLine));
         EXPECT_TRUE(tg->GetROIFilters().isEmpty());
         EXPECT_EQ(LengthOf(tg).high, defaultLength.high);
       }},
      {"name(A);length(10,200);render(tube);",
       [](TrackGroup* tg)
       {
         EXPECT_EQ(tg->GetName(), QString("A"));
         EXPECT_EQ(LengthOf(tg).low, 10);
         EXPECT_EQ(LengthOf(tg).high, 200);
         // A length without a unit word is taken in millimetres.
         EXPECT_TRUE(tg->GetLengthInMM());
         EXPECT_EQ(tg->GetShadingMode(), int(ShadingModeTube));
       }},
      {"length(5,50,Voxel);",
       [](TrackGroup* tg)
       {
         EXPECT_EQ(LengthOf(tg).low, 5);
         EXPECT_EQ(LengthOf(tg).high, 50);
         // The unit is accepted as "Voxel" here and as "voxel" in the length tests below, unlike
         // the render words, where case matters.
         EXPECT_FALSE(tg->GetLengthInMM());
       }},
      {"length(5,50,mm);", [](TrackGroup* tg) { EXPECT_TRUE(tg->GetLengthInMM()); }},
      {"length(abc);",
       [](TrackGroup* tg)
       {
         // Unreadable numbers do not reject the item: the range opens up to 0 to 10000000 instead.
         EXPECT_EQ(LengthOf(tg).low, 0);
         EXPECT_EQ(LengthOf(tg).high, 10000000);
       }},
      {"render(shaded line);",
       [](TrackGroup* tg) { EXPECT_EQ(tg->GetShadingMode(), int(ShadingModeShadedLine)); }},
      {"render(end point);",
       [](TrackGroup* tg) { EXPECT_EQ(tg->GetShadingMode(), int(ShadingModeEndPointsOnly)); }},
      // Render words are compared as typed.
      {"render(Tube);", [](TrackGroup* tg) { EXPECT_EQ(tg->GetShadingMode(), int(ShadingModeLine)); }},
      {"type(grid);",
       [](TrackGroup* tg)
       {
         // A type word selects a band of the first per-track property: regular ends at 0.5, grid
         // runs from 0.5 to 1.0 and residual from 1.5 to 2.0.
         EXPECT_EQ(PropertyOf(tg).low, 0.5);
         EXPECT_EQ(PropertyOf(tg).high, 1.0);
       }},
      {"type(Residual);",
       [](TrackGroup* tg)
       {
         EXPECT_EQ(PropertyOf(tg).low, 1.5);
         EXPECT_EQ(PropertyOf(tg).high, 2.0);
       }},
      {"type(regular);", [](TrackGroup* tg) { EXPECT_EQ(PropertyOf(tg).high, 0.5); }},
      {"type(other);",
       [&](TrackGroup* tg)
       {
         // An unknown type word leaves the property range as a new group has it.
         EXPECT_EQ(PropertyOf(tg).low, defaultProperty.low);
         EXPECT_EQ(PropertyOf(tg).high, defaultProperty.high);
       }},
      {"skip(30);",
       [](TrackGroup* tg)
       {
         EXPECT_TRUE(tg->IsSkipEnabled());
         EXPECT_EQ(tg->GetSkip(), 30);
       }},
      {"saturation(0.4);", [](TrackGroup* tg) { EXPECT_DOUBLE_EQ(tg->GetBrightness(), 0.4); }},
      // Items without brackets, unknown keys and a later item of the same key.
      {"name;colour(red);NAME(first);name(second);",
       [](TrackGroup* tg) { EXPECT_EQ(tg->GetName(), QString("second")); }},
      {"name(B", [](TrackGroup* tg) { EXPECT_EQ(tg->GetName(), QString("B")); }},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.brief);
    // Clearing both lists makes the sizes and the index 0 below refer to this case's brief alone.
    view->DeleteAllTrackGroups();
    view->DeleteAllROIs();
    EXPECT_TRUE(view->TrackNewFromBrief(c.brief));
    ASSERT_EQ(view->GetTrackGroups().size(), 1);
    TrackGroup* tg = view->GetCurrentTrackGroup();
    ASSERT_EQ(tg, view->GetTrackGroups()[0]);
    EXPECT_TRUE(tg->IsVisible());
    // The thresholds are set after the group exists, so without another filter run its shown
    // tracks would still belong to the earlier settings.
    EXPECT_FALSE(tg->FilterNeedUpdate()) << "re-filtered with its settings";
    EXPECT_TRUE(view->GetROIs().isEmpty());
    c.check(tg);
  }
}

TEST_F(TrackViewBriefTest, SphereItemsMakeOneSphereAndAGroupThroughIt)
{
  // A sphere item with too few numbers falls back as a whole: sphere(10,20) gives centre (1, 1, 1)
  // and radius 1, not a centre that keeps 10 and 20. That small sphere meets no track of the
  // fixture, hence the count of 0.
  const struct
  {
    const char* brief;
    int centre[3];
    double radius;
    int shown;
  } cases[] = {
      {"sphere(10,20,30,4);", {10, 20, 30}, 4, 1},
      {"sphere(10,20);", {1, 1, 1}, 1, 0},
      // The later item of the key wins.
      {"sphere(1,2,3,2);sphere(5,5,5,3);", {5, 5, 5}, 3, 1},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.brief);
    view->DeleteAllTrackGroups();
    view->DeleteAllROIs();
    EXPECT_TRUE(view->TrackNewFromBrief(c.brief));
    ASSERT_EQ(view->GetROIs().size(), 1);
    ROI* sphere = view->GetROIs()[0];
    EXPECT_EQ(sphere->m_nType, ROITypeSphere);
    // The voxel position is the sum of centre and offset, so the check does not depend on how the
    // two share it.
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(sphere->m_nCenter[k] + sphere->m_nOffset[k], c.centre[k]) << k;
    EXPECT_DOUBLE_EQ(sphere->m_dRadius, c.radius);
    ASSERT_EQ(view->GetTrackGroups().size(), 1);
    TrackGroup* tg = view->GetCurrentTrackGroup();
    ASSERT_EQ(tg->GetROIFilters().size(), 1);
    // The filter must refer to the very ROI listed in the view, not to a copy of it.
    EXPECT_EQ(tg->GetROIFilters()[0]->GetROI(), sphere);
    EXPECT_EQ(tg->m_nNumberOfShownTracks, c.shown);
  }
}

TEST_F(TrackViewBriefTest, LinesMakeGroupsInOrderAndFromFiltersByTheFirstGroupOfThatName)
{
  // This group takes the name G before the brief adds a second G, which makes the lookup by name
  // ambiguous on purpose.
  TrackGroup* older = view->InitializeNewTrackGroup();
  older->SetName("G");
  view->AddTrackGroup(older);

  QSignalSpy colour(view.get(), SIGNAL(TrackGroupColorCodeChanged(TrackGroup*, int)));
  // The blank line and the trailing newline make no groups: three lines plus the older group give
  // the four expected below.
  EXPECT_TRUE(view->TrackNewFromBrief("name(G);length(0,15);\n\nname(H);from(G);\nname(I);from(nobody);\n"));

  const QList<TrackGroup*> groups = view->GetTrackGroups();
  ASSERT_EQ(groups.size(), 4);
  EXPECT_EQ(groups[1]->GetName(), QString("G"));
  EXPECT_EQ(groups[2]->GetName(), QString("H"));
  EXPECT_EQ(groups[3]->GetName(), QString("I"));
  EXPECT_EQ(view->GetCurrentTrackGroup(), groups[3]);

  // H reads the group named G that was there before the brief.
  const QList<TrackFilterByTrackGroup*> filters = groups[2]->GetTrackGroupFilters();
  ASSERT_EQ(filters.size(), 1);
  EXPECT_EQ(filters[0]->GetTrackGroup(), older);
  EXPECT_EQ(groups[2]->GetColorCode(), int(TrackColorCodeOdf));
  ASSERT_EQ(colour.size(), 1);
  EXPECT_EQ(colour[0][0].value<TrackGroup*>(), groups[2]);
  EXPECT_EQ(colour[0][1].toInt(), int(TrackColorCodeOdf));

  // No group of that name: a plain group over all tracks.
  EXPECT_TRUE(groups[3]->GetTrackGroupFilters().isEmpty());
  EXPECT_EQ(groups[3]->GetColorCode(), int(TrackColorCodeDirectional));
  EXPECT_EQ(groups[3]->GetSliceFilters().size(), 3);
}

TEST_F(TrackViewBriefTest, TheBriefOfAGroupReadsBackAsAnEquivalentGroup)
{
  view->TrackNewFromBrief(
      "name(source);length(2,25);skip(10);render(tube);saturation(0.5);sphere(10,20,30,3);");
  TrackGroup* source = view->GetCurrentTrackGroup();
  const QString brief = source->GetBriefString();
  // Renamed after the brief was taken, so the name "source" found on the copy can only have come
  // from the text.
  source->SetName("original");

  EXPECT_TRUE(view->TrackNewFromBrief(brief));
  TrackGroup* copy = view->GetCurrentTrackGroup();
  ASSERT_NE(copy, source);
  EXPECT_EQ(copy->GetName(), QString("source"));
  EXPECT_EQ(LengthOf(copy).low, 2);
  EXPECT_EQ(LengthOf(copy).high, 25);
  EXPECT_EQ(copy->GetSkip(), 10);
  EXPECT_EQ(copy->GetShadingMode(), int(ShadingModeTube));
  EXPECT_DOUBLE_EQ(copy->GetBrightness(), 0.5);
  EXPECT_EQ(copy->m_nNumberOfShownTracks, source->m_nNumberOfShownTracks);
}

TEST(TrackViewBriefWithoutDocument, ABriefNeedsADocument)
{
  UseTestSettings();
  ProbeView view;
  EXPECT_FALSE(view.TrackNewFromBrief("name(A);"));
  // A brief of several lines must be refused just like a single line, without leaving some of its
  // groups behind.
  EXPECT_FALSE(view.TrackNewFromBrief("name(A);\nname(B);"));
  EXPECT_TRUE(view.GetTrackGroups().isEmpty());
}

} // namespace

// Tracks along x on 2 mm voxels, 1 mm between points: a track of L mm takes about L / 2 voxel steps,
// so a range selects different tracks in each unit.
class TrackViewBriefLengthTest : public AttachedViewTest
{
protected:
  // The steps count voxel boundaries crossed, not length divided by two: the track from 0.5 to 9.5
  // mm goes from voxel 0 to voxel 4, so it has 4 steps, the same as the 8 mm track.
  TrackViewBriefLengthTest()
      : AttachedViewTest(30, 4, 4, 2, 2, 2,
                         {LineX(3, 3, 0.5f, 8.5f), LineX(3, 3, 0.5f, 9.5f), LineX(3, 3, 0.5f, 12.5f),
                          LineX(3, 3, 0.5f, 20.5f), LineX(3, 3, 0.5f, 30.5f), LineX(3, 3, 0.5f, 40.5f),
                          LineX(3, 3, 0.5f, 44.5f)})
  {
  }

  // A track counts as shown when its weight in the group is above zero. The result lists indices
  // into the document's tracks in ascending order.
  QList<int> Shown(TrackGroup* tg)
  {
    QList<int> shown;
    for (int i = 0; i < int(data.Doc().m_nNumberOfTracks); ++i)
      if (tg->m_fWeights[i] > 0)
        shown << i;
    return shown;
  }
};

TEST_F(TrackViewBriefLengthTest, ALengthInVoxelsSelectsByVoxelStepsWhateverTheViewsUnit)
{
  // The fixture's lengths: 8, 9, 12, 20, 30, 40 and 44 mm; 4, 4, 6, 10, 15, 20 and 22 voxel steps.
  const float steps[] = {4, 4, 6, 10, 15, 20, 22};
  // Asserted first because the selections below make sense only if the loaded tracks have these
  // step counts.
  for (int i = 0; i < 7; ++i)
    ASSERT_EQ(data.Doc().m_tracks[i].fLengthInVoxel, steps[i]) << i;

  // The upper limit is inclusive in both units. In voxels, 5 to 20 keeps the steps 6, 10, 15 and
  // 20, which are tracks 2 to 5. In millimetres it keeps the lengths 8, 9, 12 and 20, which are
  // tracks 0 to 3.
  const struct
  {
    int viewUnit;
    const char* brief;
    QList<int> shown;
  } cases[] = {
      {TrackView::LengthUnitMillimeter, "length(5,20,voxel);", {2, 3, 4, 5}},
      {TrackView::LengthUnitVoxel, "length(5,20,voxel);", {2, 3, 4, 5}},
      {TrackView::LengthUnitMillimeter, "length(5,20);", {0, 1, 2, 3}},
      {TrackView::LengthUnitVoxel, "length(5,20,mm);", {0, 1, 2, 3}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(QString("%1 in unit %2").arg(c.brief).arg(c.viewUnit).toStdString());
    view->DeleteAllTrackGroups();
    // Set before the brief is read, so a range that wrongly followed the view's unit would select
    // the other four tracks.
    view->SetLengthUnit(c.viewUnit);
    ASSERT_TRUE(view->TrackNewFromBrief(c.brief));
    TrackGroup* tg = view->GetCurrentTrackGroup();
    EXPECT_EQ(Shown(tg), c.shown);
    EXPECT_EQ(tg->m_nNumberOfShownTracks, c.shown.size());
    // A later recount of every group keeps the selection.
    for (TrackGroup* g : view->GetTrackGroups())
      g->m_bNeedRefresh = true;
    // The refresh flags set above force the filters to run again; without them the update could
    // keep the earlier weights and prove nothing.
    view->MayUpdate(true);
    EXPECT_EQ(Shown(tg), c.shown);
    // So does a change of the view's unit there and back: each range is converted only from the unit
    // it is held in.
    for (int unit : {1 - c.viewUnit, c.viewUnit})
    {
      // The first pass uses the other unit, written as 1 - viewUnit, which relies on the two unit
      // constants being 0 and 1. The second pass returns to the starting unit.
      view->SetLengthUnit(unit);
      view->MayUpdate(true);
      EXPECT_EQ(Shown(tg), c.shown) << "unit " << unit;
    }
  }
}

TEST_F(TrackViewBriefLengthTest, ASavedSceneKeepsTheTracksOfARangeHeldInVoxels)
{
  // The view stays in millimetres while the range is held in voxels. If the scene lost the range's
  // unit, 5 to 20 would be read as millimetres and bring back tracks 0 to 3 instead of 2 to 5.
  view->SetLengthUnit(TrackView::LengthUnitMillimeter);
  ASSERT_TRUE(view->TrackNewFromBrief("name(voxels);length(5,20,voxel);"));
  const QList<int> shown = Shown(view->GetCurrentTrackGroup());
  ASSERT_EQ(shown, (QList<int>{2, 3, 4, 5}));
  const QString path = QString::fromStdString(data.Dir().File("groups.scene"));
  ASSERT_TRUE(SceneWriter(view.get()).WriteWholeScene(path, false));

  ASSERT_TRUE(view->LoadScene(path));
  ASSERT_EQ(view->GetTrackGroups().size(), 1);
  // Fetched from the view again, because loading the scene replaces the group that was current
  // before.
  TrackGroup* loaded = view->GetTrackGroups()[0];
  EXPECT_EQ(loaded->GetName(), "voxels");
  EXPECT_EQ(Shown(loaded), shown);
}

// The 3-D view's track group and filter setters: for every setter, what it stores, whether its signal
// goes out, and what the view does after it (re-filter, rebuild, new colours, a render, or nothing).

#include "ROI.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "TrackViewFixture.h"

#include <vtkMapper.h>
#include <vtkProperty.h>

#include <functional>

namespace
{

// What the view did after a setter.
enum class Effect
{
  Nothing,  // no render, same actors, same colours, nothing re-filtered
  Render,   // rendered, same actors and colours
  Colours,  // new colour table on the same actors; rendered
  NewLut,   // new colour table on the same actors, no render
  Rebuild,  // new actors, nothing re-filtered
  Refilter, // the group re-filtered (and rebuilt)
};

// Turns an Effect into a word so that RunRows can compare effects as strings; a failing row then
// prints for example "rebuild" against "refilter" instead of two bare numbers.
const char* Name(Effect e)
{
  // Indexed by the value of the enum, so the words have to stay in the order of the enumerators. A
  // new Effect needs its word at the same position, or the lookup reads the wrong word or runs
  // past the end.
  static const char* const names[] = {"nothing", "render", "colours", "new lut", "rebuild", "refilter"};
  return names[int(e)];
}

// The x range grows by one voxel from track to track: the first runs from 0.5 to 9.5 and is 9
// long, the last from 0.5 to 14.5 and is 14 long. The "length range" row counts on these lengths.
std::vector<FixtureTrack> Tracks()
{
  std::vector<FixtureTrack> tracks;
  // 8.5 + i % 3 repeats after three tracks, but 7.5 + i differs for each one, so no two lines
  // coincide.
  for (int i = 0; i < 6; ++i)
    tracks.push_back(LineX(7.5f + i, 8.5f + (i % 3), 0.5f, 9.5f + i, 2, 1));
  return tracks;
}

// Holds one loaded document, one view on it and one current group with slice filters and a filter
// on a disk ROI. gtest builds a new fixture for each test, so what one row changes cannot reach
// the next.
class TrackViewSettersTest : public ::testing::Test
{
protected:
  // The slice rows rely on the 20 voxels along each axis: the last slice is 19 and the middle one
  // 10. The trailing 2 and 1 are the same pair that Tracks() hands to LineX, so keep the two
  // places in step.
  TrackViewSettersTest() : data(20, 20, 20, 1, 1, 1, Tracks(), 2, 1) {}

  // A fatal assertion in here makes gtest skip the test body, so the tests can use tg, slice and
  // disk without checking them again.
  void SetUp() override
  {
    // Has to come before the view is made, because a view picks up stored preferences when it is
    // constructed.
    UseTestSettings();
    // Filters are no QObjects: spies keep them as plain addresses.
    qRegisterMetaType<void*>("TrackFilterBySlice*");
    // The registered name has to be spelled like the parameter type in the signal. The spy can
    // then store the argument, and the cycle test reads it back with value<void*>().
    qRegisterMetaType<void*>("TrackFilterByTrackGroup*");
    ASSERT_TRUE(data.Loaded());
    view = std::make_unique<ProbeView>();
    data.Doc().AttachView(view.get());
    // The new group becomes the current one, which is the group that the setters without a group
    // argument work on.
    view->TrackNew();
    tg = view->GetCurrentTrackGroup();
    ASSERT_NE(tg, nullptr);
    disk = view->InitializeNewROI();
    // The disk stands across the x axis at x = 5, where all six tracks pass. Their largest offsets
    // from its centre are 2.5 and 1.5, about 2.9 together and less than the 4 given below, so the
    // disk filter keeps every track and the rows start with a full group.
    const int centre[3] = {5, 10, 10};
    const double normal[3] = {1, 0, 0};
    disk->SetROIDisk(centre, 4, normal, 0, 90);
    view->AddROI(disk);
    // The disk colour modes and the ROI rows need this filter; the "disk colour code without a
    // disk filter" row takes it away again.
    ASSERT_TRUE(tg->AddFilter(std::make_unique<TrackFilterByROI>(disk)));
    // Does the work that the new group and filter have left pending, so that a test does not count
    // it as the effect of its own setter.
    view->MayUpdate();
    // value(0) gives a null pointer for an empty list instead of failing on the index, and the
    // assertion below catches that.
    slice = tg->GetSliceFilters().value(0);
    ASSERT_NE(slice, nullptr);
  }
  // Destroys the view while the document it is attached to still exists; the members themselves go
  // only after TearDown.
  void TearDown() override { view.reset(); }

public:
  // Snapshot of the group before a setter.
  struct Before
  {
    // Kept for comparing addresses only: after a rebuild the old actor may be gone, so do not
    // follow this pointer.
    vtkActor* actor;
    // Also just an address to compare. Null if there was no actor or the actor had no mapper.
    vtkScalarsToColors* lut;
  };
  // Reads the first track actor and the colour table of its mapper. RunRows calls it before the
  // setter and Observed calls it again afterwards, so both snapshots are taken the same way.
  Before Take() const
  {
    // Null when the group has no track actors, which the next line allows for.
    vtkActor* actor = tg->GetTrackActors().value(0);
    return {actor, actor && actor->GetMapper() ? actor->GetMapper()->GetLookupTable() : nullptr};
  }
  // Sorts what happened into one Effect, strongest first, because a stronger effect brings the
  // weaker ones along: re-filtering also rebuilds, and a rebuild may also change the table and
  // render. It reads m_nRenders as a count since the setter, so the caller has to zero it first.
  // Example: with no statistics signal, the same actor, another table and one render the answer is
  // Colours; with no render it is NewLut.
  Effect Observed(const Before& before, int stats) const
  {
    const Before after = Take();
    // Statistics signals for the group are the sign of re-filtering, whatever happened to the
    // actors.
    if (stats > 0)
      return Effect::Refilter;
    // Renders are not looked at here, so a row that expects Rebuild says nothing about whether the
    // view also rendered.
    if (after.actor != before.actor)
      return Effect::Rebuild;
    if (after.lut != before.lut)
      return view->m_nRenders > 0 ? Effect::Colours : Effect::NewLut;
    return view->m_nRenders > 0 ? Effect::Render : Effect::Nothing;
  }

  DocumentFixture data;
  std::unique_ptr<ProbeView> view;
  // This pointer and the two below are borrowed. A test that removes the group, the ROI or the
  // filter must not follow the pointer afterwards, which is why the rows that remove the slice
  // filter check the number of filters left.
  TrackGroup* tg = nullptr;
  ROI* disk = nullptr;
  TrackFilterBySlice* slice = nullptr;
};

// One test case as data: optional preparation, the setter call, and what is expected of the
// signal, the view and the stored value. The callbacks get the fixture as an argument because the
// tables are shared by all tests and cannot hold on to one fixture.
struct Row
{
  const char* name;
  // Runs before the snapshot and the spy, so its own signals and renders are not counted. It has
  // to leave nothing for MayUpdate to do.
  std::function<void(TrackViewSettersTest&)> prepare; // may be empty
  // The call under test. Its effect is read straight after it without another MayUpdate, so the
  // setter has to do its update itself.
  std::function<void(TrackViewSettersTest&)> act;
  // A signature string made by SIGNAL(), which lets signals with different parameters share one
  // column.
  const char* signal;
  // Zero covers both an unchanged value and a refused one. A row with 1 and Effect::Nothing is a
  // setter that announces the value although the picture does not depend on it or it did not
  // change.
  int emitted; // times the signal goes out
  Effect effect;
  // Checked last, after the signal and the effect have been compared.
  std::function<bool(TrackViewSettersTest&)> holds; // the stored value; may be empty
};

// Shortens the parameter list of the many lambdas below and names the parameter f, which their
// bodies use. It is defined after all includes and undefined after the second table, so that the
// single letter cannot disturb other code.
#define T TrackViewSettersTest& f

// Helix rows need the helix colouring for anything to be rebuilt.
void HelixColours(T)
{
  // Set on the group and not through the view, so the rebuild stays pending until the MayUpdate
  // below carries it out. Without that call RunRows would stop at its check for leftover work.
  f.tg->SetColorCode(TrackColorCodeHelixAngle);
  f.view->MayUpdate();
}
// Colours by the scalar, so that a change of the scalar index or its spectrum shows in the actors.
// Under the default directional colouring the same setters rebuild nothing.
void ScalarColours(T)
{
  f.tg->SetColorCode(TrackColorCodeScalar);
  f.view->MayUpdate();
}
void DiskColours(T)
{
  // The group accepts this code only while it has a disk filter, which SetUp has added.
  ASSERT_TRUE(f.tg->SetColorCode(TrackColorCodeDisk));
  f.view->MayUpdate();
}
void DistanceColours(T)
{
  // A refused code would leave the directional colouring in place and the row would then fail for
  // a misleading reason, so the helper checks the result.
  ASSERT_TRUE(f.tg->SetColorCode(TrackColorCodeDistanceToDisk));
  f.view->MayUpdate();
}

// Compares exactly, which also shows that the vector is kept as given and not normalised: (0, 0,
// 5) has to come back as (0, 0, 5).
bool HelixVectorIs(T, double x, double y, double z)
{
  double v[3];
  f.tg->GetHelixVector(v);
  return v[0] == x && v[1] == y && v[2] == z;
}

// Gives the rows a one-line call, since the setter takes an array that a lambda would have to
// declare first.
void SetHelixVector(T, double x, double y, double z)
{
  double v[3] = {x, y, z};
  f.view->SetTrackGroupHelixVector(v);
}

// Rows for the setters that work on the current group. Many come in pairs or triples: the new
// value, the value already set, and the same setter while the tracks are coloured by something
// else. The unchanged rows differ on purpose: skip, length range, colour code and solid colour
// stay silent, while shading mode and radius still send their signal but leave the actors alone.
// Helix scheme, algorithm and invert share one signal.
const std::vector<Row>& GroupRows()
{
  // A function-local static is built on the first call, so the table is ready whenever gtest asks
  // for its size or a row's name. Some expected values depend on the fixture: no track has a
  // property within 0 to 0.5, so that range has to leave 0 shown tracks, and a fresh group is
  // visible, has skip disabled and is coloured by direction. The zero helix vector has no
  // direction, so it is refused without a signal and the former axis stays.
  static const std::vector<Row> rows = {
      {"length range",
       {},
       [](T) { f.view->SetTrackGroupLengthThreshold(2, 10); },
       SIGNAL(TrackGroupLengthThresholdChanged(TrackGroup*, double, double)),
       1,
       Effect::Refilter,
       [](T)
       {
         double r[2];
         f.tg->GetLengthThreshold(r);
         // The tracks are 9, 10, 11, 12, 13 and 14 long, so the range 2 to 10 leaves the first
         // two. The 10 has to count as inside.
         return r[0] == 2 && r[1] == 10 && f.tg->m_nNumberOfShownTracks == 2;
       }},
      {"length range unchanged",
       {},
       [](T)
       {
         // Reads the current range and hands it back, so the row holds whatever the default range
         // is.
         double r[2];
         f.tg->GetLengthThreshold(r);
         f.view->SetTrackGroupLengthThreshold(r[0], r[1]);
       },
       SIGNAL(TrackGroupLengthThresholdChanged(TrackGroup*, double, double)),
       0,
       Effect::Nothing,
       {}},
      {"property range",
       {},
       [](T) { f.view->SetTrackGroupPropertyThreshold(0, 0.5, 0); },
       SIGNAL(TrackGroupPropertyThresholdChanged(TrackGroup*, double, double, int)),
       1,
       Effect::Refilter,
       [](T) { return f.tg->m_nNumberOfShownTracks == 0; }},
      {"skip",
       {},
       [](T) { f.view->SetSkip(50); },
       SIGNAL(SkipChanged(TrackGroup*, double)),
       1,
       Effect::Refilter,
       [](T) { return f.tg->GetSkip() == 50; }},
      {"skip unchanged",
       {},
       [](T) { f.view->SetSkip(f.tg->GetSkip()); },
       SIGNAL(SkipChanged(TrackGroup*, double)),
       0,
       Effect::Nothing,
       {}},
      {"skip enabled",
       {},
       [](T) { f.view->SetSkipEnabled(true); },
       SIGNAL(SkipEnabled(TrackGroup*, bool)),
       1,
       Effect::Refilter,
       [](T) { return f.tg->IsSkipEnabled(); }},
      {"skip disabled again",
       {},
       [](T) { f.view->SetSkipEnabled(false); },
       SIGNAL(SkipEnabled(TrackGroup*, bool)),
       0,
       Effect::Nothing,
       {}},
      {"shading mode",
       {},
       [](T) { f.view->SetTrackGroupShadingMode(ShadingModeTube); },
       SIGNAL(TrackGroupShadingModeChanged(TrackGroup*, int)),
       1,
       Effect::Rebuild,
       [](T) { return f.tg->GetShadingMode() == ShadingModeTube; }},
      {"shading mode unchanged",
       {},
       [](T) { f.view->SetTrackGroupShadingMode(f.tg->GetShadingMode()); },
       SIGNAL(TrackGroupShadingModeChanged(TrackGroup*, int)),
       1,
       Effect::Nothing,
       {}},
      {"radius",
       {},
       [](T) { f.view->SetTrackGroupRadius(0.8); },
       SIGNAL(TrackGroupRadiusChanged(TrackGroup*, double)),
       1,
       Effect::Rebuild,
       [](T) { return f.tg->GetRadius() == 0.8; }},
      {"radius unchanged",
       {},
       [](T) { f.view->SetTrackGroupRadius(f.tg->GetRadius()); },
       SIGNAL(TrackGroupRadiusChanged(TrackGroup*, double)),
       1,
       Effect::Nothing,
       {}},
      {"sides",
       {},
       [](T) { f.view->SetTrackGroupNumberOfSides(11); },
       SIGNAL(TrackGroupNumberOfSidesChanged(TrackGroup*, int)),
       1,
       Effect::Rebuild,
       [](T) { return f.tg->GetNumberOfSides() == 11; }},
      {"colour code",
       {},
       [](T) { f.view->SetTrackGroupColorCode(TrackColorCodeSolidColor); },
       SIGNAL(TrackGroupColorCodeChanged(TrackGroup*, int)),
       1,
       Effect::Rebuild,
       [](T) { return f.tg->m_nColorCode == TrackColorCodeSolidColor; }},
      {"colour code unchanged",
       {},
       [](T) { f.view->SetTrackGroupColorCode(f.tg->m_nColorCode); },
       SIGNAL(TrackGroupColorCodeChanged(TrackGroup*, int)),
       0,
       Effect::Nothing,
       {}},
      {"disk colour code without a disk filter",
       [](T)
       {
         // Takes away the group's one ROI filter, and with it the disk that the colour code needs.
         // The setter then has to refuse: no signal, and the directional colouring stays.
         f.tg->RemoveFilter(f.tg->GetROIFilters().value(0));
         // The filter was removed on the group itself, so the re-filtering it causes is still
         // pending here.
         f.view->MayUpdate();
       },
       [](T) { f.view->SetTrackGroupColorCode(TrackColorCodeDisk); },
       SIGNAL(TrackGroupColorCodeChanged(TrackGroup*, int)), 0, Effect::Nothing,
       [](T) { return f.tg->m_nColorCode == TrackColorCodeDirectional; }},
      {"scalar index, coloured by direction",
       {},
       [](T) { f.view->SetTrackGroupScalarIndex(1); },
       SIGNAL(TrackGroupScalarIndexChanged(TrackGroup*, int)),
       1,
       Effect::Nothing,
       [](T) { return f.tg->GetScalarIndex() == 1; }},
      {"scalar index, coloured by it",
       ScalarColours,
       [](T) { f.view->SetTrackGroupScalarIndex(1); },
       SIGNAL(TrackGroupScalarIndexChanged(TrackGroup*, int)),
       1,
       Effect::Rebuild,
       {}},
      {"scalar index unchanged",
       {},
       [](T) { f.view->SetTrackGroupScalarIndex(f.tg->GetScalarIndex()); },
       SIGNAL(TrackGroupScalarIndexChanged(TrackGroup*, int)),
       0,
       Effect::Nothing,
       {}},
      {"scalar spectrum",
       {},
       [](T) {
         // Each entry becomes four numbers: the position read from the key, then red, green and
         // blue from 0 to 1. "0.5" with green gives 0.5, 0, 1, 0. "top" is no number, so its
         // position is 0 and red gives 0, 1, 0, 0. The entries keep the order of the map's keys as
         // text, so the position 0.5 comes before 0.
         f.view->SetTrackGroupScalarSpectrum({{"0.5", QColor(Qt::green)}, {"top", QColor(Qt::red)}});
       },
       SIGNAL(TrackGroupScalarSpectrumChanged(TrackGroup*, const QVariantMap&)),
       1,
       Effect::NewLut,
       [](T) { return f.tg->GetScalarSpectrum() == QList<double>{0.5, 0, 1, 0, 0, 1, 0, 0}; }},
      {"scalar spectrum, coloured by it",
       ScalarColours,
       [](T) {
         // With the scalar colouring on, the colours come from this spectrum, so the actors are
         // rebuilt; in the row above only the table was replaced and nothing rendered.
         f.view->SetTrackGroupScalarSpectrum({{"0", QColor(Qt::blue)}, {"1", QColor(Qt::white)}});
       },
       SIGNAL(TrackGroupScalarSpectrumChanged(TrackGroup*, const QVariantMap&)),
       1,
       Effect::Rebuild,
       {}},
      {"helix scheme", HelixColours, [](T) { f.view->SetTrackGroupHelixScheme(1); },
       SIGNAL(TrackGroupHelixAlgorithmChanged(TrackGroup*)), 1, Effect::Rebuild,
       [](T) { return f.tg->m_nHelixScheme == 1; }},
      {"helix algorithm", HelixColours, [](T) { f.view->SetTrackGroupHelixAlgorithm(1); },
       SIGNAL(TrackGroupHelixAlgorithmChanged(TrackGroup*)), 1, Effect::Rebuild,
       [](T) { return f.tg->m_nHelixAlgorithm == 1; }},
      {"helix invert", HelixColours, [](T) { f.view->SetTrackGroupHelixInvert(1); },
       SIGNAL(TrackGroupHelixAlgorithmChanged(TrackGroup*)), 1, Effect::Rebuild,
       [](T) { return f.tg->m_bHelixInvert; }},
      {"helix scheme, coloured by direction",
       {},
       [](T) { f.view->SetTrackGroupHelixScheme(1); },
       SIGNAL(TrackGroupHelixAlgorithmChanged(TrackGroup*)),
       1,
       Effect::Nothing,
       {}},
      {"helix centre", HelixColours,
       [](T)
       {
         // Three different numbers, so that swapped coordinates would show.
         double c[3] = {5, 6, 7};
         f.view->SetTrackGroupHelixCenter(c);
       },
       SIGNAL(TrackGroupHelixCenterChanged(TrackGroup*)), 1, Effect::Rebuild,
       [](T)
       {
         double c[3];
         f.tg->GetHelixCenter(c);
         return c[0] == 5 && c[1] == 6 && c[2] == 7;
       }},
      {"helix vector (1, 0, 1)", HelixColours, [](T) { SetHelixVector(f, 1, 0, 1); },
       SIGNAL(TrackGroupHelixVectorChanged(TrackGroup*)), 1, Effect::Rebuild,
       [](T) { return HelixVectorIs(f, 1, 0, 1); }},
      {"helix vector (0, 1, 2)",
       {},
       [](T) { SetHelixVector(f, 0, 1, 2); },
       SIGNAL(TrackGroupHelixVectorChanged(TrackGroup*)),
       1,
       Effect::Nothing,
       [](T) { return HelixVectorIs(f, 0, 1, 2); }},
      // Any axis with a direction is an axis: along z, or in the x-y plane.
      {"helix vector (0, 0, 5)",
       {},
       [](T) { SetHelixVector(f, 0, 0, 5); },
       SIGNAL(TrackGroupHelixVectorChanged(TrackGroup*)),
       1,
       Effect::Nothing,
       [](T) { return HelixVectorIs(f, 0, 0, 5); }},
      {"helix vector (0, 1, 0)",
       {},
       [](T) { SetHelixVector(f, 0, 1, 0); },
       SIGNAL(TrackGroupHelixVectorChanged(TrackGroup*)),
       1,
       Effect::Nothing,
       [](T) { return HelixVectorIs(f, 0, 1, 0); }},
      {"helix vector zero", HelixColours, [](T) { SetHelixVector(f, 0, 0, 0); },
       SIGNAL(TrackGroupHelixVectorChanged(TrackGroup*)), 0, Effect::Nothing,
       [](T) { return !HelixVectorIs(f, 0, 0, 0); }},
      {"helix axis hidden",
       {},
       [](T) { f.view->SetTrackGroupHelixAxisVisibility(0); },
       SIGNAL(TrackGroupHelixAxisShown(TrackGroup*, int)),
       1,
       Effect::Render,
       [](T) { return f.tg->GetHelixAxisVisibility() == 0; }},
      {"solid colour",
       {},
       [](T) { f.view->SetTrackGroupSolidColor(QColor(10, 200, 30)); },
       SIGNAL(TrackGroupSolidColorChanged(TrackGroup*, const QColor&)),
       1,
       Effect::Colours,
       [](T)
       {
         // Reads the channels back as integers from 0 to 255; three different values would reveal
         // a swapped order.
         int c[3];
         f.tg->GetSolidColor(c);
         return c[0] == 10 && c[1] == 200 && c[2] == 30;
       }},
      {"solid colour unchanged",
       {},
       [](T)
       {
         // Builds an equal colour from the stored channels. The setter has to compare the values
         // and then stay silent, as it does for the invalid QColor() in the next row.
         int c[3];
         f.tg->GetSolidColor(c);
         f.view->SetTrackGroupSolidColor(QColor(c[0], c[1], c[2]));
       },
       SIGNAL(TrackGroupSolidColorChanged(TrackGroup*, const QColor&)),
       0,
       Effect::Nothing,
       {}},
      {"solid colour invalid",
       {},
       [](T) { f.view->SetTrackGroupSolidColor(QColor()); },
       SIGNAL(TrackGroupSolidColorChanged(TrackGroup*, const QColor&)),
       0,
       Effect::Nothing,
       {}},
      {"brightness",
       {},
       [](T) { f.view->SetTrackGroupBrightness(0.5); },
       SIGNAL(TrackGroupBrightnessChanged(TrackGroup*, double)),
       1,
       Effect::Colours,
       [](T) { return f.tg->GetBrightness() == 0.5; }},
      {"opacity",
       {},
       [](T) { f.view->SetTrackGroupOpacity(0.3); },
       SIGNAL(TrackGroupOpacityChanged(TrackGroup*, double)),
       1,
       Effect::Render,
       [](T) { return f.tg->GetTrackActors().value(0)->GetProperty()->GetOpacity() == 0.3; }},
      {"disk weighting, coloured by direction",
       {},
       [](T) { f.view->SetTrackGroupColorDiskWeightingFactor(0.7); },
       SIGNAL(TrackGroupColorDiskWeightingFactorChanged(TrackGroup*, double)),
       1,
       Effect::Nothing,
       [](T) { return f.tg->m_dColorDiskWeightingFactor == 0.7; }},
      {"disk weighting, coloured by the disk",
       DiskColours,
       [](T) { f.view->SetTrackGroupColorDiskWeightingFactor(0.7); },
       SIGNAL(TrackGroupColorDiskWeightingFactorChanged(TrackGroup*, double)),
       1,
       Effect::Rebuild,
       {}},
      {"disk weighting unchanged",
       DiskColours,
       [](T) { f.view->SetTrackGroupColorDiskWeightingFactor(f.tg->m_dColorDiskWeightingFactor); },
       SIGNAL(TrackGroupColorDiskWeightingFactorChanged(TrackGroup*, double)),
       0,
       Effect::Nothing,
       {}},
      {"distance factor, coloured by direction",
       {},
       [](T) { f.view->SetTrackGroupColorDistanceFactor(0.4); },
       SIGNAL(TrackGroupColorDistanceFactorChanged(TrackGroup*, double)),
       1,
       Effect::Nothing,
       [](T) { return f.tg->m_dColorDistanceFactor == 0.4; }},
      {"distance factor, coloured by distance",
       DistanceColours,
       [](T) { f.view->SetTrackGroupColorDistanceFactor(0.4); },
       SIGNAL(TrackGroupColorDistanceFactorChanged(TrackGroup*, double)),
       1,
       Effect::Rebuild,
       {}},
      {"visibility",
       {},
       [](T) { f.view->SetTrackGroupVisibility(0); },
       SIGNAL(TrackGroupVisibilityChanged(TrackGroup*, int)),
       1,
       Effect::Render,
       [](T) { return !f.tg->m_bVisible && !f.disk->IsVisible(); }},
      {"visibility unchanged",
       {},
       [](T) { f.view->SetTrackGroupVisibility(1); },
       SIGNAL(TrackGroupVisibilityChanged(TrackGroup*, int)),
       0,
       Effect::Nothing,
       {}},
  };
  return rows;
}

// Rows for the setters that name the group and the filter or ROI they change. Nearly all expect
// re-filtering, since a filter decides which tracks are shown; the slice frame is just drawn and
// needs no more than a render. Setters called with the present value, a null group, plane 3 or a
// missing filter have to do nothing and send nothing.
const std::vector<Row>& FilterRows()
{
  // The filter keeps a slice beyond the grid as given, 40, while the view's own slice stops at the
  // last one, 20 - 1 = 19. The "unchanged" ROI row passes TrackTestModeAnyPart, so it needs that
  // to be the mode of the filter made in SetUp. Cutting is a separate filter type: the disk can be
  // a ROI filter and a cutter of the same group at once.
  static const std::vector<Row> rows = {
      {"slice",
       {},
       [](T) { f.view->SetSliceFilterSlice(f.tg, f.slice, 3); },
       SIGNAL(SliceFilterSliceChanged(TrackGroup*, TrackFilterBySlice*, int)),
       1,
       Effect::Refilter,
       [](T) { return f.slice->m_nSlice == 3 && f.view->GetSlice(f.slice->m_nPlane) == 3; }},
      {"slice beyond the grid",
       {},
       [](T) { f.view->SetSliceFilterSlice(f.tg, f.slice, 40); },
       SIGNAL(SliceFilterSliceChanged(TrackGroup*, TrackFilterBySlice*, int)),
       1,
       Effect::Refilter,
       [](T) { return f.slice->m_nSlice == 40 && f.view->GetSlice(f.slice->m_nPlane) == 19; }},
      {"slice unchanged",
       {},
       [](T) { f.view->SetSliceFilterSlice(f.tg, f.slice, f.slice->m_nSlice); },
       SIGNAL(SliceFilterSliceChanged(TrackGroup*, TrackFilterBySlice*, int)),
       0,
       Effect::Nothing,
       {}},
      {"slice of a null group",
       {},
       [](T) { f.view->SetSliceFilterSlice(nullptr, f.slice, 3); },
       SIGNAL(SliceFilterSliceChanged(TrackGroup*, TrackFilterBySlice*, int)),
       0,
       Effect::Nothing,
       [](T) { return f.slice->m_nSlice != 3; }},
      {"thickness",
       {},
       [](T) { f.view->SetSliceFilterThickness(f.tg, f.slice, 4); },
       SIGNAL(SliceFilterThicknessChanged(TrackGroup*, TrackFilterBySlice*, int)),
       1,
       Effect::Refilter,
       [](T) { return f.slice->m_nThickness == 4; }},
      {"thickness unchanged",
       {},
       [](T) { f.view->SetSliceFilterThickness(f.tg, f.slice, f.slice->m_nThickness); },
       SIGNAL(SliceFilterThicknessChanged(TrackGroup*, TrackFilterBySlice*, int)),
       0,
       Effect::Nothing,
       {}},
      {"slice test mode",
       {},
       [](T) { f.view->SetSliceFilterTestMode(f.tg, f.slice, TrackTestModeEitherEnd); },
       SIGNAL(SliceFilterTestModeChanged(TrackGroup*, TrackFilterBySlice*, int)),
       1,
       Effect::Refilter,
       [](T) { return f.slice->m_nTestMode == TrackTestModeEitherEnd; }},
      {"slice operator",
       {},
       [](T) { f.view->SetSliceFilterOperator(f.tg, f.slice, TrackFilterOperatorNot); },
       SIGNAL(SliceFilterOperatorChanged(TrackGroup*, TrackFilterBySlice*, int)),
       1,
       Effect::Refilter,
       [](T) { return f.slice->m_nOperator == TrackFilterOperatorNot; }},
      {"slice operator unchanged",
       {},
       [](T) { f.view->SetSliceFilterOperator(f.tg, f.slice, f.slice->m_nOperator); },
       SIGNAL(SliceFilterOperatorChanged(TrackGroup*, TrackFilterBySlice*, int)),
       0,
       Effect::Nothing,
       {}},
      {"slice enabled",
       {},
       [](T) { f.view->EnableSliceFilter(f.tg, f.slice, !f.slice->m_bEnabled); },
       SIGNAL(SliceFilterEnabled(TrackGroup*, TrackFilterBySlice*, bool)),
       1,
       Effect::Refilter,
       {}},
      {"slice enabled unchanged",
       {},
       [](T) { f.view->EnableSliceFilter(f.tg, f.slice, f.slice->m_bEnabled); },
       SIGNAL(SliceFilterEnabled(TrackGroup*, TrackFilterBySlice*, bool)),
       0,
       Effect::Nothing,
       {}},
      {"slice frame",
       {},
       [](T) { f.view->ShowSliceFilterFrame(f.tg, f.slice, 0); },
       SIGNAL(SliceFilterFrameShown(TrackGroup*, TrackFilterBySlice*, int)),
       1,
       Effect::Render,
       [](T) { return !f.slice->m_bVisible; }},
      {"slice filter added",
       {},
       [](T) { f.view->AddSliceFilter(f.tg, 2); },
       SIGNAL(SliceFilterAdded(TrackGroup*, TrackFilterBySlice*)),
       1,
       Effect::Refilter,
       [](T)
       {
         // A new group has three slice filters, so one more makes 4, and the added one is the
         // last.
         const auto s = f.tg->GetSliceFilters();
         // The new filter starts in the middle of the grid, slice 10 of 20, and is one slice
         // thick.
         return s.size() == 4 && s.last()->m_nPlane == 2 && s.last()->m_nSlice == 10 &&
                s.last()->m_nThickness == 1;
       }},
      {"slice filter on plane 3",
       {},
       [](T) { f.view->AddSliceFilter(f.tg, 3); },
       SIGNAL(SliceFilterAdded(TrackGroup*, TrackFilterBySlice*)),
       0,
       Effect::Nothing,
       [](T) { return f.tg->GetSliceFilters().size() == 3; }},
      {"slice filter removed, enabled",
       [](T)
       {
         // A fresh slice filter is disabled, and removing a disabled one changes no track, as the
         // next row expects. It has to be enabled and applied first for the removal to need
         // re-filtering.
         f.slice->SetEnabled(true);
         f.view->MayUpdate();
       },
       [](T) { f.view->RemoveSliceFilter(f.tg, f.slice); },
       SIGNAL(SliceFilterRemoved(TrackGroup*, TrackFilterBySlice*)), 1, Effect::Refilter,
       [](T) { return f.tg->GetSliceFilters().size() == 2; }},
      {"slice filter removed, disabled",
       {},
       [](T) { f.view->RemoveSliceFilter(f.tg, f.slice); },
       SIGNAL(SliceFilterRemoved(TrackGroup*, TrackFilterBySlice*)),
       1,
       Effect::Nothing,
       [](T) { return f.tg->GetSliceFilters().size() == 2; }},
      {"ROI filter removed",
       {},
       [](T) { f.view->ToggleROIFilter(f.tg, f.disk); },
       SIGNAL(ROIFilterRemoved(TrackGroup*, ROI*)),
       1,
       Effect::Refilter,
       [](T) { return !f.tg->HasROI(f.disk); }},
      {"ROI filter toggled twice",
       {},
       [](T)
       {
         // The disk filter exists from SetUp, so the first toggle removes it and the second adds
         // it again. The row watches the added signal, which therefore goes out once and not
         // twice.
         f.view->ToggleROIFilter(f.tg, f.disk);
         f.view->ToggleROIFilter(f.tg, f.disk);
       },
       SIGNAL(ROIFilterAdded(TrackGroup*, ROI*)),
       1,
       Effect::Refilter,
       [](T) { return f.tg->HasROI(f.disk); }},
      {"ROI filter removed by RemoveROIFilter",
       {},
       [](T) { f.view->RemoveROIFilter(f.tg, f.disk); },
       SIGNAL(ROIFilterRemoved(TrackGroup*, ROI*)),
       1,
       Effect::Refilter,
       [](T) { return !f.tg->HasROI(f.disk); }},
      {"RemoveROIFilter without one",
       [](T)
       {
         // Uses up the filter from SetUp, so that the call under test finds none.
         f.view->RemoveROIFilter(f.tg, f.disk);
         f.view->MayUpdate();
       },
       [](T) { f.view->RemoveROIFilter(f.tg, f.disk); },
       SIGNAL(ROIFilterRemoved(TrackGroup*, ROI*)),
       0,
       Effect::Nothing,
       {}},
      {"ROI test mode",
       {},
       [](T) { f.view->SetROIFilterTestMode(f.tg, f.disk, TrackTestModeNoPart); },
       SIGNAL(ROIFilterTestModeChanged(TrackGroup*, ROI*, int)),
       1,
       Effect::Refilter,
       [](T) { return f.tg->GetROIFilters().value(0)->m_nTestMode == TrackTestModeNoPart; }},
      {"ROI test mode unchanged",
       {},
       [](T) { f.view->SetROIFilterTestMode(f.tg, f.disk, TrackTestModeAnyPart); },
       SIGNAL(ROIFilterTestModeChanged(TrackGroup*, ROI*, int)),
       0,
       Effect::Nothing,
       {}},
      {"ROI filter disabled",
       {},
       [](T) { f.view->EnableROIFilter(f.tg, f.disk, false); },
       SIGNAL(ROIFilterEnabled(TrackGroup*, ROI*, bool)),
       1,
       Effect::Refilter,
       {}},
      {"ROI operator",
       {},
       [](T) { f.view->SetROIFilterOperator(f.tg, f.disk, TrackFilterOperatorNot); },
       SIGNAL(ROIFilterOperatorChanged(TrackGroup*, ROI*, int)),
       1,
       Effect::Refilter,
       {}},
      {"cutter added",
       {},
       [](T) { f.view->ToggleCutFilter(f.tg, f.disk); },
       SIGNAL(CutFilterAdded(TrackGroup*, ROI*)),
       1,
       Effect::Refilter,
       [](T) { return f.tg->GetTrackFiltersByType(TrackFilterTypeROICutter).size() == 1; }},
      {"cutter removed", [](T) { f.view->ToggleCutFilter(f.tg, f.disk); },
       [](T) { f.view->ToggleCutFilter(f.tg, f.disk); }, SIGNAL(CutFilterRemoved(TrackGroup*, ROI*)), 1,
       Effect::Refilter, [](T) { return f.tg->GetTrackFiltersByType(TrackFilterTypeROICutter).isEmpty(); }},
      {"cutter disabled",
       [](T) { f.view->ToggleCutFilter(f.tg, f.disk); },
       [](T) { f.view->EnableCutFilter(f.tg, f.disk, false); },
       SIGNAL(CutFilterEnabled(TrackGroup*, ROI*, bool)),
       1,
       Effect::Refilter,
       {}},
      {"cutter disabled without one",
       {},
       [](T) { f.view->EnableCutFilter(f.tg, f.disk, false); },
       SIGNAL(CutFilterEnabled(TrackGroup*, ROI*, bool)),
       0,
       Effect::Nothing,
       {}},
  };
  return rows;
}

#undef T

// Runs one row: prepare, take the snapshot, arm the counters, call the setter, compare. The order
// matters, because anything counted before the call under test would be taken for its effect.
void RunRows(TrackViewSettersTest& f, const Row& row)
{
  // Adds the row's name to each failure below, since all rows fail on the same lines.
  SCOPED_TRACE(row.name);
  // An empty std::function throws when called, hence the test.
  if (row.prepare)
    row.prepare(f);
  // MayUpdate tells whether it had work to do. Work left pending would be done during the setter,
  // and a setter that does nothing would seem to re-filter or rebuild.
  ASSERT_FALSE(f.view->MayUpdate()) << "nothing left over from the preparation";
  const auto before = f.Take();
  // Observed needs the renders of the setter alone; SetUp and the preparation may have rendered
  // too.
  f.view->m_nRenders = 0;
  QSignalSpy signal(f.view.get(), row.signal);
  // A misspelled signature gives a spy that records nothing, and every row that expects 0 signals
  // would pass without testing anything.
  ASSERT_TRUE(signal.isValid());
  int stats = 0;
  // Counts only the statistics of the group under test; adding the comparison adds 1 or 0.
  QObject::connect(f.view.get(), &TrackView::TrackGroupStatsChanged, f.view.get(),
                   [&](TrackGroup* g) { stats += g == f.tg; });
  row.act(f);
  EXPECT_EQ(signal.count(), row.emitted);
  // first() needs a non-empty list. If the expected signal did not come, the count above has
  // already failed and this check is left out.
  if (row.emitted > 0 && signal.count() > 0)
  {
    EXPECT_EQ(signal.first().at(0).value<TrackGroup*>(), f.tg) << "the group first";
  }
  // Compared as words, see Name().
  EXPECT_STREQ(Name(f.Observed(before, stats)), Name(row.effect));
  if (row.holds)
  {
    EXPECT_TRUE(row.holds(f)) << "stored value";
  }
}

// Gives the group rows a test suite of their own on the shared fixture. The parameter is the index
// of a row, not the row itself.
class TrackViewGroupSetter : public TrackViewSettersTest, public ::testing::WithParamInterface<size_t>
{
};

TEST_P(TrackViewGroupSetter, StoresSignalsAndUpdatesAsItsRowSays)
{
  RunRows(*this, GroupRows()[GetParam()]);
}

// Makes one test for each row, so a new row in the table is picked up without any change here.
INSTANTIATE_TEST_SUITE_P(Rows, TrackViewGroupSetter, ::testing::Range<size_t>(0, GroupRows().size()),
                         [](const ::testing::TestParamInfo<size_t>& info)
                         {
                           // gtest takes only letters, digits and underscores in test names, and
                           // the names must differ. "helix vector (1, 0, 1)" becomes
                           // "helix_vector__1__0__1_", so two row names that differ only in
                           // punctuation would clash.
                           std::string name = GroupRows()[info.param].name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           return name;
                         });

// The same for the filter rows; as a second suite its test names cannot clash with those of the
// group rows.
class TrackViewFilterSetter : public TrackViewSettersTest, public ::testing::WithParamInterface<size_t>
{
};

TEST_P(TrackViewFilterSetter, StoresSignalsAndUpdatesAsItsRowSays)
{
  RunRows(*this, FilterRows()[GetParam()]);
}

// The range follows the size of the table, as for the group rows.
INSTANTIATE_TEST_SUITE_P(Rows, TrackViewFilterSetter, ::testing::Range<size_t>(0, FilterRows().size()),
                         [](const ::testing::TestParamInfo<size_t>& info)
                         {
                           // Copied, because the loop below changes the characters in place. The
                           // cast to unsigned char is needed since isalnum is undefined for
                           // negative values.
                           std::string name = FilterRows()[info.param].name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           return name;
                         });

TEST_F(TrackViewSettersTest, TrackGroupFiltersAreToggledAndNeverFormACycle)
{
  TrackGroup* a = tg;
  // The second group becomes the current one, but the calls below name their groups and do not
  // depend on that.
  view->TrackNew();
  TrackGroup* b = view->GetCurrentTrackGroup();
  QSignalSpy added(view.get(), &TrackView::TrackGroupFilterAdded);
  QSignalSpy removed(view.get(), &TrackView::TrackGroupFilterRemoved);
  QSignalSpy enabled(view.get(), &TrackView::TrackGroupFilterEnabled);

  // Makes group b filter by group a. The opposite direction is then closed.
  view->ToggleTrackGroupFilter(b, a);
  ASSERT_EQ(added.count(), 1);
  // The filter travels as a plain address, so it is read as void* and cast back;
  // value<TrackFilterByTrackGroup*>() would not match the registered type.
  auto* filter = static_cast<TrackFilterByTrackGroup*>(added.first().at(1).value<void*>());
  EXPECT_EQ(b->GetTrackGroupFilter(a), filter);

  // b already depends on a, so a depending on b would close a cycle of two, and a on itself a
  // cycle of one.
  view->ToggleTrackGroupFilter(a, b);
  view->ToggleTrackGroupFilter(a, a);
  EXPECT_EQ(added.count(), 1) << "a filter that would close a cycle is refused";
  EXPECT_TRUE(a->GetTrackGroupFilters().isEmpty());

  view->EnableTrackGroupFilter(b, a, false);
  // Repeats the call with the same state, which must not send a second signal.
  view->EnableTrackGroupFilter(b, a, false);
  EXPECT_EQ(enabled.count(), 1) << "only the change starts work";

  QSignalSpy changed(view.get(), &TrackView::TrackGroupFilterChanged);
  // Without a group there is nothing to update, so no signal may go out.
  view->UpdateTrackGroupFilterThreshold(filter, nullptr);
  EXPECT_EQ(changed.count(), 0);
  // The filter was disabled above. It is enabled on the object itself, which leaves the view's
  // enabled signal out of it.
  filter->SetEnabled(true);
  view->UpdateTrackGroupFilterThreshold(filter, b);
  EXPECT_GE(changed.count(), 1);
  EXPECT_EQ(changed.last().at(0).value<TrackGroup*>(), b);

  // The second toggle for the same pair removes the filter.
  view->ToggleTrackGroupFilter(b, a);
  ASSERT_EQ(removed.count(), 1);
  // The filter is destroyed by now, so from here on its address may be compared but not followed.
  EXPECT_EQ(static_cast<TrackFilterByTrackGroup*>(removed.first().at(1).value<void*>()), filter)
      << "the destroyed filter as a key";
  EXPECT_TRUE(b->GetTrackGroupFilters().isEmpty());
}

TEST_F(TrackViewSettersTest, AnotherGroupsSliceFilterIsNotTaken)
{
  view->TrackNew();
  TrackGroup* other = view->GetCurrentTrackGroup();
  QSignalSpy added(view.get(), &TrackView::SliceFilterAdded);
  // The filter belongs to tg. Taking it would leave two groups holding one filter, so the call
  // must change neither group: tg keeps it and the other group stays at its own three.
  view->AddSliceFilter(other, slice);
  EXPECT_EQ(added.count(), 0);
  EXPECT_TRUE(tg->GetFilters().contains(slice));
  EXPECT_EQ(other->GetSliceFilters().size(), 3);
}

TEST_F(TrackViewSettersTest, SettersWithoutACurrentGroupDoNothing)
{
  // From here on tg and slice must not be used, since their group is deleted.
  view->DeleteAllTrackGroups();
  ASSERT_EQ(view->GetCurrentTrackGroup(), nullptr);
  view->m_nRenders = 0;
  QSignalSpy radius(view.get(), &TrackView::TrackGroupRadiusChanged);
  QSignalSpy opacity(view.get(), &TrackView::TrackGroupOpacityChanged);
  QSignalSpy shown(view.get(), &TrackView::TrackGroupShown);
  view->SetTrackGroupRadius(2);
  view->SetTrackGroupOpacity(0.5);
  view->SetTrackGroupVisibility(0);
  view->ShowTrackGroup();
  view->HideTrackGroupROIs();
  // Counts cannot be negative, so a sum of 0 means that each of the three is 0.
  EXPECT_EQ(radius.count() + opacity.count() + shown.count(), 0);
  EXPECT_EQ(view->m_nRenders, 0);
}

TEST_F(TrackViewSettersTest, ScalarIndexesFollowARemovedScalar)
{
  view->TrackNew();
  view->TrackNew();
  const QList<TrackGroup*> groups = view->GetTrackGroups();
  // Gives the groups the indexes 0, 1 and 2: one below the scalar to be removed, one on it and one
  // above it.
  for (int i = 0; i < 3; ++i)
    groups[i]->SetScalarIndex(i);
  // Only the middle group is coloured by its scalar, so only there does the change have to reach
  // the actors.
  groups[1]->SetColorCode(TrackColorCodeScalar);
  view->MayUpdate();
  QSignalSpy index(view.get(), &TrackView::TrackGroupScalarIndexChanged);
  QSignalSpy code(view.get(), &TrackView::TrackGroupColorCodeChanged);
  QSignalSpy stats(view.get(), &TrackView::TrackGroupStatsChanged);
  vtkActor* replacedActor = groups[1]->GetTrackActors().value(0);

  // Scalar 1 goes and scalar 0 replaces it. The indexes 0, 1, 2 become 0, 0, 1, and the two groups
  // that changed are announced in the order of the list.
  view->SwitchTrackGroupScalarIndex(1, 0);
  EXPECT_EQ(groups[0]->GetScalarIndex(), 0) << "below the removed one: untouched";
  EXPECT_EQ(groups[1]->GetScalarIndex(), 0) << "on it: the replacement";
  EXPECT_EQ(groups[2]->GetScalarIndex(), 1) << "above it: shifted";
  ASSERT_EQ(index.count(), 2);
  EXPECT_EQ(index[0].at(0).value<TrackGroup*>(), groups[1]);
  EXPECT_EQ(index[0].at(1).toInt(), 0);
  EXPECT_EQ(index[1].at(0).value<TrackGroup*>(), groups[2]);
  EXPECT_EQ(index[1].at(1).toInt(), 1);
  EXPECT_NE(groups[1]->GetTrackActors().value(0), replacedActor) << "coloured by the removed scalar: rebuilt";
  EXPECT_EQ(stats.count(), 0) << "no re-filtering";
  EXPECT_EQ(code.count(), 0);

  index.clear();
  // -1 means that there is no replacement. The indexes 0, 0, 1 all end at 0 without an index
  // signal, and the group coloured by the scalar falls back to the directional colours, which is
  // announced as a change of colour code.
  view->SwitchTrackGroupScalarIndex(0, -1);
  for (TrackGroup* g : groups)
    EXPECT_EQ(g->GetScalarIndex(), 0);
  EXPECT_EQ(groups[1]->m_nColorCode, TrackColorCodeDirectional);
  ASSERT_EQ(code.count(), 1);
  EXPECT_EQ(code.first().at(0).value<TrackGroup*>(), groups[1]);
  EXPECT_EQ(code.first().at(1).toInt(), 0);
  EXPECT_EQ(index.count(), 0);
}

TEST_F(TrackViewSettersTest, ShowingGroupsCarriesTheirROIs)
{
  view->TrackNew();
  TrackGroup* other = view->GetCurrentTrackGroup();
  QSignalSpy shown(view.get(), &TrackView::TrackGroupShown);
  QSignalSpy roiShown(view.get(), &TrackView::ROIShown);
  view->m_nRenders = 0;

  // Hides both groups and, with the first, the disk of its filter. Each group sends its own
  // signal, but the view renders once at the end and not once for each group.
  view->HideAllTrackGroups();
  EXPECT_FALSE(tg->m_bVisible);
  EXPECT_FALSE(other->m_bVisible);
  EXPECT_FALSE(disk->IsVisible()) << "the ROI of the first group's filter";
  EXPECT_EQ(shown.count(), 2);
  EXPECT_EQ(roiShown.count(), 1);
  EXPECT_EQ(view->m_nRenders, 1) << "one render for all";

  // The group made last was the current one; the calls below have no group argument and are meant
  // for the first.
  view->SetCurrentTrackGroup(tg);
  view->ShowTrackGroupROIs();
  EXPECT_TRUE(disk->IsVisible());
  EXPECT_FALSE(tg->m_bVisible) << "only the ROIs";
  view->ShowTrackGroup();
  EXPECT_TRUE(tg->m_bVisible);
  EXPECT_FALSE(other->m_bVisible);
  // The first group is visible already, so the second one shows whether the call reaches groups
  // other than the current one.
  view->ShowAllTrackGroups();
  EXPECT_TRUE(other->m_bVisible);
}

} // namespace

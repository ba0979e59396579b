/*
 * Checks the way from tracks to drawn actors. Short straight tracks make elements whose lengths,
 * voxel box and normal can be worked out by hand. Filters decide by those values, a group runs its
 * filters into a mask of ones and zeros, and the actors are built from the elements whose mask is
 * 1. An element has to be updated before a filter or a group uses it, and the group keeps two
 * flags, one for changed filters and one for stale actors, which a refresh and a build clear. The
 * tests own the elements and tracks and hand the group bare pointers to them.
 */
#include "GridElement.h"
#include "GridFilterByLength.h"
#include "GridFilterByROI.h"
#include "GridFilterBySlice.h"
#include "GridGroup.h"
#include "ROI.h"

#include "model/TrackArrayFixture.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QSignalSpy>

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkDataSet.h>
#include <vtkMapper.h>
#include <vtkPointData.h>
#include <vtkUnsignedCharArray.h>

#include <functional>
#include <memory>

namespace
{
// Tracks on a 20^3 grid of 1 mm voxels: two crossing lines and two more at the crossing.
struct Scene
{
  TrackArrayFixture tracks{20, 20, 20};
  // Indices returned by the fixture. Elements name their tracks by these numbers and hold no
  // points themselves.
  int alongX, alongY, besideX, upZ;
  Scene()
  {
    alongX = tracks.AddLine(0, 5, 15, 10.5f, 10.5f);     // (x, 10.5, 10.5)
    alongY = tracks.AddLine(1, 5, 15, 10.5f, 10.5f);     // (10.5, y, 10.5)
    besideX = tracks.AddLine(0, 5, 15, 11.5f, 10.5f);    // (x, 11.5, 10.5)
    upZ = tracks.AddLine(2, 10.5f, 15.5f, 10.5f, 10.5f); // (10.5, 10.5, z), starts at the crossing
  }
  // Makes an updated element from two boundary tracks and up to four lists of further tracks. The
  // default centre is the crossing of alongX and alongY.
  std::unique_ptr<GridElement> Element(int b0, int b1, std::vector<std::vector<int32_t>> lists = {},
                                       float cx = 10.5f, float cy = 10.5f, float cz = 10.5f)
  {
    auto e = std::make_unique<GridElement>();
    e->fCenter[0] = cx;
    e->fCenter[1] = cy;
    e->fCenter[2] = cz;
    e->nBoundaryTrack[0] = b0;
    e->nBoundaryTrack[1] = b1;
    // A shorter argument leaves the remaining lists empty, and lists after the fourth are ignored.
    for (size_t l = 0; l < lists.size() && l < 4; ++l)
      e->listTracks[l] = lists[l];
    const short dim[3] = {20, 20, 20};
    // Update comes last because it derives the lengths, box, centre voxel and normal from the
    // fields set above.
    e->Update(tracks.Tracks(), dim, tracks.VoxelSize());
    return e;
  }
};

// Counts its tests, passes everything.
class CountingFilter : public GridFilter
{
public:
  CountingFilter() : GridFilter(0, 0) {}
  int GetType() const override { return 9; }
  // Counts its calls, so a test can see which elements the earlier filters let through. Since it
  // always passes, it doesn't change the mask.
  bool Test(GridGroup*, GridElement*, long) override
  {
    ++tests;
    return true;
  }
  int tests = 0;
};

// Copies the mask, one number for each element, so that a failed comparison prints the whole mask.
std::vector<int> Mask(const GridGroup& g)
{
  return std::vector<int>(g.GetMask(), g.GetMask() + g.GetNumberOfElements());
}
} // namespace

TEST(GridElement, UpdateDerivesLengthsBoundsAndNormal)
{
  Scene s;
  auto e = s.Element(s.alongX, s.alongY, {{s.besideX}, {}, {s.besideX}, {}});
  // The index listed twice counts twice: four tracks of 10 mm (10 voxel steps).
  EXPECT_FLOAT_EQ(e->fLength, 40.f);
  // With voxels of 1 mm the length in voxel steps has the same value as the length in millimetres.
  EXPECT_FLOAT_EQ(e->fLengthInVoxel, 40.f);
  // The lowest voxel of the box over the tracks: x 5 comes from alongX, y 5 from alongY, and z
  // 10.5 falls in voxel 10 for all of them.
  EXPECT_EQ(e->nVoxelBounds[0][0], 5);
  EXPECT_EQ(e->nVoxelBounds[0][1], 5);
  EXPECT_EQ(e->nVoxelBounds[0][2], 10);
  EXPECT_EQ(e->nVoxelBounds[1][0], 15);
  EXPECT_EQ(e->nVoxelBounds[1][1], 15);
  EXPECT_EQ(e->nVoxelBounds[1][2], 10);
  // The centre voxel comes from fCenter and not from the box: 10.5 falls in voxel 10.
  EXPECT_EQ(e->nCenterVoxel[0], 10);
  EXPECT_EQ(e->nCenterVoxel[2], 10);

  struct Case
  {
    const char* name;
    int b0, b1;
    // The cross product of the first boundary track's direction and the second's. For x then y,
    // (-1, 0, 0) x (0, -1, 0) = (0, 0, 1); swapping the tracks turns the sign, and parallel tracks
    // give zero.
    float normal[3];
  } cases[] = {
      // The nearest point's predecessor gives the direction: (-1, 0, 0) and (0, -1, 0).
      {"x then y", s.alongX, s.alongY, {0, 0, 1}},
      {"y then x", s.alongY, s.alongX, {0, 0, -1}},
      // At the first point the next one is taken: (0, 0, 1).
      {"x then z from its first point", s.alongX, s.upZ, {0, 1, 0}},
      {"parallel", s.alongX, s.besideX, {0, 0, 0}},
  };
  for (const Case& c : cases)
  {
    auto el = s.Element(c.b0, c.b1);
    for (int k = 0; k < 3; ++k)
      EXPECT_FLOAT_EQ(el->fNormal[k], c.normal[k]) << c.name << " axis " << k;
  }
}

// The two elements share their boundary tracks but differ in length, 40 against 20, and in centre
// voxel, (10, 10, 10) against (2, 2, 2). So each filter mode has a case that tells its measure
// from the others.
TEST(GridFilter, EveryKindAndModeDecidesByItsOwnMeasure)
{
  Scene s;
  auto a = s.Element(s.alongX, s.alongY, {{s.besideX}, {}, {s.besideX}, {}}); // box (5..15, 5..15, 10)
  // Centre far from its tracks: centre voxel (2, 2, 2).
  auto far = s.Element(s.alongX, s.alongY, {}, 2.5f, 2.5f, 2.5f);
  // The position in this array is the element's index in the group, and it is passed as the last
  // argument of Test below.
  GridElement* elements[] = {a.get(), far.get()};
  const int dim[3] = {20, 20, 20};
  GridGroup group(s.tracks.Tracks(), elements, 2, dim, s.tracks.VoxelSize());

  const int centre[3] = {10, 10, 10}, corner[3] = {3, 3, 3}, seed[3] = {2, 2, 2};
  ROI atCrossing(dim, s.tracks.VoxelSize()), away(dim, s.tracks.VoxelSize()),
      atSeed(dim, s.tracks.VoxelSize());
  // This ball covers the crossing and the centre voxel of the first element, but lies far from the
  // second element's centre.
  atCrossing.SetROIBall(centre, 1.5);
  // Voxels 2 to 4 on each axis at most: the tracks start at 5, so none reaches it. It misses (2,
  // 2, 2) too, which is about 1.7 from its centre.
  away.SetROIBall(corner, 1.0);
  // Holds the second element's centre voxel and no track, so only the seed point mode can pass
  // here.
  atSeed.SetROIBall(seed, 1.0);

  // Returns a maker and not a filter, so each case gets a fresh one. The inner lambda copies its
  // values because the parameters are gone by the time it runs.
  auto length = [](double lo, double hi, bool mm)
  {
    return [=]() -> std::unique_ptr<GridFilter>
    {
      auto f = std::make_unique<GridFilterByLength>(lo, hi);
      f->m_bTestsMillimetres = mm;
      return f;
    };
  };
  // Plane 0, 1 or 2 stands for x, y or z. The slab covers the voxels from sl to sl + thick - 1:
  // slice 0 with thickness 5 ends at 4, below the box that starts at 5, and thickness 6 reaches
  // it. Mode 0 asks for any part of the box, 1 for the centre voxel and 2 for no part.
  auto slice = [](int plane, int sl, int thick, int mode)
  {
    return [=]() -> std::unique_ptr<GridFilter>
    {
      auto f = std::make_unique<GridFilterBySlice>(plane, sl, thick);
      f->SetTestMode(mode);
      return f;
    };
  };
  // The modes have the same meaning as for slices, but are measured against the ROI. The filter
  // gets a bare pointer, so the ROI stays owned by the test.
  auto roi = [](ROI* r, int mode)
  {
    return [=]() -> std::unique_ptr<GridFilter>
    {
      auto f = std::make_unique<GridFilterByROI>(r);
      f->SetTestMode(mode);
      return f;
    };
  };
  struct Case
  {
    const char* name;
    std::function<std::unique_ptr<GridFilter>()> make;
    // Expected answers for the 40 mm element at the crossing and for the 20 mm one with the far
    // centre.
    bool passA, passFar;
  };
  // Some cases put a limit right beside a value: 39.9 drops the length 40, 20.5 drops the length
  // 20, and slice 16 is one voxel past the box end at 15. Slice x 12 lies inside the box but holds
  // neither centre, 10 or 2, so the seed point mode fails both elements.
  const Case cases[] = {
      {"length mm, both ends included (20 and 40)", length(20, 40, true), true, true},
      {"length mm above the far element", length(20.5, 40, true), true, false},
      {"length mm below", length(0, 39.9, true), false, true},
      {"length voxels", length(40, 50, false), true, false},
      {"slice z at the box, any part", slice(2, 10, 1, 0), true, true},
      {"slice z at the box, seed point", slice(2, 10, 1, 1), true, false},
      {"slice z at the box, no part", slice(2, 10, 1, 2), false, false},
      {"slice x past the box, any part", slice(0, 16, 1, 0), false, false},
      {"slice x past the box, no part", slice(0, 16, 1, 2), true, true},
      {"slice x inside the box, seed point", slice(0, 12, 1, 1), false, false},
      {"slice y ends below the box, any part", slice(1, 0, 5, 0), false, false},
      {"slice y reaches the box, any part", slice(1, 0, 6, 0), true, true},
      {"slice y below, seed point", slice(1, 0, 5, 1), false, true},
      {"other slice mode acts as no part", slice(1, 0, 5, 7), true, true},
      {"ROI at the crossing, any part", roi(&atCrossing, 0), true, true},
      {"ROI at the crossing, seed point", roi(&atCrossing, 1), true, false},
      {"ROI at the crossing, no part", roi(&atCrossing, 2), false, false},
      {"ROI away, any part", roi(&away, 0), false, false},
      {"ROI away, no part", roi(&away, 2), true, true},
      {"ROI at the far seed, seed point", roi(&atSeed, 1), false, true},
      {"ROI unknown mode", roi(&atCrossing, 3), false, false},
  };
  for (const Case& c : cases)
  {
    std::unique_ptr<GridFilter> f = c.make();
    EXPECT_EQ(f->Test(&group, a.get(), 0), c.passA) << c.name;
    EXPECT_EQ(f->Test(&group, far.get(), 1), c.passFar) << c.name;
  }

  // A filter whose ROI is gone passes everything.
  auto orphan = std::make_unique<GridFilterByROI>(nullptr);
  {
    // The block destroys the ROI while the filter still points to it.
    auto gone = std::make_unique<ROI>(dim, s.tracks.VoxelSize());
    gone->SetROIBall(corner, 1.0);
    orphan->SetROI(gone.get());
    // While the ROI lives, the filter rejects this element, because no track comes near the
    // corner. That makes the pass after the block a result of the ROI's end.
    EXPECT_FALSE(orphan->Test(&group, a.get(), 0));
  }
  // The filter must notice that the ROI is destroyed; a pointer kept as it was would be read after
  // its object is gone.
  EXPECT_TRUE(orphan->Test(&group, a.get(), 0));
}

TEST(GridGroup, RefreshRunsEnabledFiltersInOrder)
{
  Scene s;
  auto a = s.Element(s.alongX, s.alongY);                // 20 mm
  auto b = s.Element(s.alongX, s.alongY, {{s.besideX}}); // 30 mm
  auto c = s.Element(s.alongX, s.upZ);                   // 15 mm
  GridElement* elements[] = {a.get(), b.get(), c.get()};
  const int dim[3] = {20, 20, 20};
  GridGroup group(s.tracks.Tracks(), elements, 3, dim, s.tracks.VoxelSize());
  // Hides the 15 mm element and keeps the ones of 20 and 30 mm.
  group.SetLengthThreshold(16, 100, true);
  // Its range would hide all three elements, so the first mask below also shows that a disabled
  // filter is skipped.
  GridFilter* disabled = group.AddFilter(std::make_unique<GridFilterByLength>(1000, 2000));
  disabled->SetEnabled(false);
  auto* slice =
      static_cast<GridFilterBySlice*>(group.AddFilter(std::make_unique<GridFilterBySlice>(1, 16, 1)));
  slice->SetTestMode(2); // every box ends below y 16: passes all
  // Added last, so it sees just the elements that the length and slice filters have passed. The
  // group owns the filter, and the returned pointer serves to read the count.
  auto* counting = static_cast<CountingFilter*>(group.AddFilter(std::make_unique<CountingFilter>()));
  EXPECT_TRUE(group.AreFiltersChanged());

  group.RefreshAllFilters();
  EXPECT_EQ(Mask(group), (std::vector<int>{1, 1, 0}));
  // The element hidden by the length filter is not tested again.
  EXPECT_EQ(counting->tests, 2);
  EXPECT_FALSE(group.AreFiltersChanged());
  // A refresh settles the filters but leaves the drawn actors behind the new mask, so the second
  // flag goes up as the first goes down.
  EXPECT_TRUE(group.AreActorsStale());

  disabled->SetEnabled(true);
  EXPECT_TRUE(group.AreFiltersChanged());
  group.RefreshAllFilters();
  // No length lies between 1000 and 2000.
  EXPECT_EQ(Mask(group), (std::vector<int>{0, 0, 0}));

  // Values that no threshold here has, so a call that writes nothing would show. The pair read
  // back is the one from SetLengthThreshold, not the 1000 and 2000 of the added length filter.
  double th[2] = {-1, -1};
  group.GetLengthThreshold(th);
  EXPECT_EQ(th[0], 16);
  EXPECT_EQ(th[1], 100);
  // Voxel lengths from here: 20, 30 and 15 voxel steps.
  group.RemoveFilter(disabled);
  // Just the length 30 lies in 25 to 35. The mask was all zero before, so this also shows that a
  // refresh starts afresh and can bring a hidden element back.
  group.SetLengthThreshold(25, 35, false);
  group.RefreshAllFilters();
  EXPECT_EQ(Mask(group), (std::vector<int>{0, 1, 0}));

  // No elements and no threshold set: GetLengthThreshold must leave the caller's array as it was.
  GridGroup empty(s.tracks.Tracks(), nullptr, 0, dim, s.tracks.VoxelSize());
  double untouched[2] = {7, 8};
  empty.GetLengthThreshold(untouched);
  EXPECT_EQ(untouched[0], 7);
  QSignalSpy props(&empty, &GridGroup::PropChanged);
  empty.RefreshAllFilters();
  EXPECT_TRUE(empty.AreActorsStale());
  empty.BuildActors();
  // One signal for the refresh and the build together, even though there is nothing to draw.
  EXPECT_EQ(props.count(), 1);
  EXPECT_TRUE(empty.GetActors().empty());
  EXPECT_FALSE(empty.AreActorsStale());
}

TEST(GridGroup, FilterChangesAreSignalledOnce)
{
  GridFilterByLength length(0, 10);
  QSignalSpy m(&length, &GridFilter::Modified);
  struct Step
  {
    const char* name;
    std::function<void()> act;
    // Number of Modified signals that this step alone must give.
    int emitted;
  };
  GridFilterBySlice slice(0, 5, 1);
  QSignalSpy ms(&slice, &GridFilter::Modified);
  GridFilterByROI roi(nullptr);
  QSignalSpy mr(&roi, &GridFilter::Modified);
  // The steps run in order on one filter, and each starts from the state the last one left: "same
  // pair" is silent because "new pair" has just set 1 and 10. A change of 1e-7 is too small to
  // count, and moving both ends gives one signal, not two.
  const Step steps[] = {
      {"new pair", [&] { length.SetThreshold(1, 10); }, 1},
      {"same pair", [&] { length.SetThreshold(1, 10); }, 0},
      {"high by 1e-7", [&] { length.SetThreshold(1, 10 + 1e-7); }, 0},
      {"both", [&] { length.SetThreshold(2, 12); }, 1},
      {"same enabled", [&] { length.SetEnabled(true); }, 0},
      {"disabled", [&] { length.SetEnabled(false); }, 1},
  };
  for (const Step& st : steps)
  {
    // Clearing first keeps the signals of earlier steps out of the count.
    m.clear();
    st.act();
    EXPECT_EQ(m.count(), st.emitted) << st.name;
  }
  // The starting values are those of the constructor, plane 0, slice 5 and thickness 1, which is
  // why setting slice 5 or plane 0 is silent.
  const Step sliceSteps[] = {
      {"same slice", [&] { slice.SetSlice(5); }, 0},      {"slice", [&] { slice.SetSlice(6); }, 1},
      {"thickness", [&] { slice.SetThickness(3); }, 1},   {"same plane", [&] { slice.SetPlane(0); }, 0},
      {"plane", [&] { slice.SetPlane(2); }, 1},           {"mode", [&] { slice.SetTestMode(1); }, 1},
      {"frame", [&] { slice.SetFrameVisibility(0); }, 0},
  };
  for (const Step& st : sliceSteps)
  {
    ms.clear();
    st.act();
    EXPECT_EQ(ms.count(), st.emitted) << st.name;
  }
  roi.SetROI(nullptr);
  EXPECT_EQ(mr.count(), 1); // the same ROI again still tells the group
  // Mode 0 is what the filter starts with, so the count stays at 1. The spy isn't cleared here, so
  // the counts add up.
  roi.SetTestMode(0);
  EXPECT_EQ(mr.count(), 1);
  roi.SetTestMode(2);
  EXPECT_EQ(mr.count(), 2);

  // Identifiers: unique among living filters, given back on destruction.
  EXPECT_NE(length.GetID(), slice.GetID());
  EXPECT_NE(slice.GetID(), roi.GetID());
  // Declared outside the block so that the number can still be looked up after its filter is
  // destroyed.
  int id;
  {
    GridFilterByLength temporary(0, 1);
    id = temporary.GetID();
    EXPECT_TRUE(GridFilter::m_nExistingIDs.contains(id));
  }
  EXPECT_FALSE(GridFilter::m_nExistingIDs.contains(id));
}

TEST(GridGroup, AddRemoveAndToggleFilters)
{
  Scene s;
  auto a = s.Element(s.alongX, s.alongY);
  GridElement* elements[] = {a.get()};
  const int dim[3] = {20, 20, 20};
  GridGroup group(s.tracks.Tracks(), elements, 1, dim, s.tracks.VoxelSize());
  ROI roi(dim, s.tracks.VoxelSize());
  QSignalSpy added(&group, &GridGroup::FilterAdded), removed(&group, &GridGroup::FilterRemoved),
      roiChanged(&group, &GridGroup::ROIFilterChanged), changed(&group, &GridGroup::FilterChanged);

  // The first toggle for a ROI adds a filter and the second removes it, so the group never holds
  // two for the same ROI here. Both directions give ROIFilterChanged beside their own signal.
  group.ToggleROIFilter(&roi);
  EXPECT_TRUE(group.HasROI(&roi));
  EXPECT_EQ(group.GetROIFilters().size(), 1);
  EXPECT_EQ(added.count(), 1);
  EXPECT_EQ(roiChanged.count(), 1);
  group.ToggleROIFilter(&roi);
  EXPECT_FALSE(group.HasROI(&roi));
  EXPECT_TRUE(group.GetFilters().isEmpty());
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(roiChanged.count(), 2);

  // This filter belongs to the test's stack and was never added. The group must leave it alone and
  // send no signal: the removed count stays at the 1 from the toggle above.
  GridFilterByLength foreign(0, 1);
  changed.clear();
  group.RemoveFilter(&foreign);
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(changed.count(), 0);

  // A filter's change reaches the group.
  GridFilter* f = group.AddFilter(std::make_unique<GridFilterBySlice>(0, 1, 1));
  // Clears the changed flag that AddFilter raised, so that the flag tested at the end can come
  // from SetEnabled alone.
  group.RefreshAllFilters();
  changed.clear();
  f->SetEnabled(false);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(group.AreFiltersChanged());
}

// An actor takes elements until its total has gone over 200,000 points. The element that crosses
// the limit still belongs to it, and the next shown element starts a new actor.
TEST(GridGroup, ActorsSplitAfterTheElementCrossingTheLimit)
{
  // Each element: two boundary tracks of 25,000 points = 50,000 points.
  TrackArrayFixture tracks(20, 20, 20);
  // Flat x, y, z values, three floats for each point.
  std::vector<float> p, q;
  for (int i = 0; i < 25000; ++i)
  {
    const float t = 5 + 10.f * i / 25000;
    p.insert(p.end(), {t, 10.5f, 10.5f});
    q.insert(q.end(), {10.5f, t, 10.5f});
  }
  const int t0 = tracks.Add(p), t1 = tracks.Add(q);
  // This vector owns the elements; the one below holds the bare pointers that the group takes as
  // an array.
  std::vector<std::unique_ptr<GridElement>> owned;
  std::vector<GridElement*> elements;
  for (int i = 0; i < 7; ++i)
  {
    owned.push_back(std::make_unique<GridElement>());
    GridElement* e = owned.back().get();
    e->fCenter[0] = e->fCenter[1] = e->fCenter[2] = 10.5f;
    e->nBoundaryTrack[0] = t0;
    e->nBoundaryTrack[1] = t1;
    const short dim[3] = {20, 20, 20};
    e->Update(tracks.Tracks(), dim, tracks.VoxelSize());
    elements.push_back(e);
  }
  const int dim[3] = {20, 20, 20};
  struct Case
  {
    const char* name;
    // The group is given the first so many of the seven elements.
    int count;
    std::vector<int> hidden;
    // Points of each actor in order. Six shown elements give 5 x 50,000 = 250,000 and then 50,000,
    // while four stop at exactly 200,000 without crossing.
    std::vector<vtkIdType> actorPoints;
  } cases[] = {
      {"exactly the limit", 4, {}, {200000}},
      {"crossing, nothing after", 5, {}, {250000}},
      {"crossing, one more", 6, {}, {250000, 50000}},
      {"a hidden element takes no room", 7, {1, 4}, {250000}},
      {"none shown", 2, {0, 1}, {}},
  };
  for (const Case& c : cases)
  {
    GridGroup group(tracks.Tracks(), elements.data(), c.count, dim, tracks.VoxelSize());
    // The mask is written directly and no filter is run. With 1 and 4 hidden, five of seven
    // elements remain, which fill one actor of 250,000.
    for (int h : c.hidden)
      group.GetMask()[h] = 0;
    group.BuildActors();
    std::vector<vtkIdType> points;
    for (const auto& actor : group.GetActors())
      points.push_back(actor->GetMapper()->GetInput()->GetNumberOfPoints());
    EXPECT_EQ(points, c.actorPoints) << c.name;
  }
}

TEST(GridGroup, ElementsAreTintedByTheirNormal)
{
  Scene s;
  auto flat = s.Element(s.alongX, s.alongY, {{s.besideX}, {s.upZ}}); // normal (0, 0, 1)
  auto black = s.Element(s.alongX, s.besideX, {{s.upZ}});            // parallel: (0, 0, 0)
  GridElement* elements[] = {flat.get(), black.get()};
  const int dim[3] = {20, 20, 20};
  GridGroup group(s.tracks.Tracks(), elements, 2, dim, s.tracks.VoxelSize());
  QSignalSpy visibility(&group, &GridGroup::VisibilityChanged);
  // Hidden before there are any actors, so the actors built later have to take over the state.
  group.Show(false);
  ASSERT_EQ(visibility.count(), 1);
  EXPECT_EQ(visibility.at(0).at(0).toInt(), 0);
  group.BuildActors();
  ASSERT_EQ(group.GetActors().size(), 1u);
  EXPECT_EQ(group.GetActors()[0]->GetVisibility(), 0);

  vtkDataSet* data = group.GetActors()[0]->GetMapper()->GetInput();
  auto* colors = vtkUnsignedCharArray::SafeDownCast(data->GetPointData()->GetScalars());
  ASSERT_NE(colors, nullptr);
  ASSERT_EQ(colors->GetNumberOfComponents(), 4);
  // Pure blue is already at full brightness, so lighter(150) gives a paler blue, which tells the
  // boundary tracks from the listed ones.
  const QColor light = QColor(0, 0, 255).lighter(150);
  // Four values for each point, red, green, blue and alpha, so point i starts at 4 * i.
  auto colourAt = [&](vtkIdType i)
  {
    return std::vector<int>{colors->GetValue(4 * i), colors->GetValue(4 * i + 1), colors->GetValue(4 * i + 2),
                            colors->GetValue(4 * i + 3)};
  };
  // List 2 (upZ, 6 points) comes first, then list 1 (besideX, 11), then the boundary tracks (11 + 11).
  double first[3];
  data->GetPoint(0, first);
  EXPECT_DOUBLE_EQ(first[2], 10.5);
  EXPECT_DOUBLE_EQ(data->GetPoint(1)[2], 11.5);
  EXPECT_EQ(colourAt(0), (std::vector<int>{0, 0, 255, 255}));
  // Point 6 is the first of besideX, after the 6 points of upZ. The normal (0, 0, 1) becomes blue
  // for both lists.
  EXPECT_EQ(colourAt(6), (std::vector<int>{0, 0, 255, 255}));
  // Boundary tracks start at 6 + 11 = 17 and end at 17 + 22 - 1 = 38, so this check and the next
  // take their first and last points.
  EXPECT_EQ(colourAt(17), (std::vector<int>{light.red(), light.green(), light.blue(), 255}));
  EXPECT_EQ(colourAt(38), (std::vector<int>{light.red(), light.green(), light.blue(), 255}));
  // The second element and its boundary tracks are black.
  EXPECT_EQ(colourAt(39), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(colourAt(data->GetNumberOfPoints() - 1), (std::vector<int>{0, 0, 0, 255}));
  // The first element has 39 points; the second adds 6 for upZ and 11 for each boundary track, 67
  // in all.
  EXPECT_EQ(data->GetNumberOfPoints(), 39 + 6 + 11 + 11);
}

TEST(GridGroup, BuiltActorHoldsWhatAppendingEachElementGives)
{
  // The actor is filled at its final size in one pass; appending element by element is the reference.
  Scene s;
  auto flat = s.Element(s.alongX, s.alongY, {{s.besideX}, {s.upZ}});
  // Lists 1 and 3 are filled and list 2 is empty, so the comparison also covers a gap between
  // lists.
  auto black = s.Element(s.alongX, s.besideX, {{s.upZ}, {}, {s.alongY}});
  GridElement* elements[] = {flat.get(), black.get()};
  const int dim[3] = {20, 20, 20};
  GridGroup group(s.tracks.Tracks(), elements, 2, dim, s.tracks.VoxelSize());
  group.BuildActors();
  ASSERT_EQ(group.GetActors().size(), 1u);
  auto* built = vtkPolyData::SafeDownCast(group.GetActors()[0]->GetMapper()->GetInput());
  ASSERT_NE(built, nullptr);

  vtkNew<vtkPoints> points;
  vtkNew<vtkCellArray> lines;
  vtkNew<vtkUnsignedCharArray> colors;
  colors->SetNumberOfComponents(4);
  // The elements are appended in the group's order, since point numbers depend on all that came
  // before.
  for (GridElement* e : elements)
    group.AppendGridData(e, points, lines, colors);

  ASSERT_EQ(built->GetNumberOfPoints(), points->GetNumberOfPoints());
  for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i)
  {
    double a[3], b[3];
    built->GetPoint(i, a);
    points->GetPoint(i, b);
    // Exact equality is right here, as both sides take their points from the same tracks.
    ASSERT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << i;
  }
  auto* builtColors = vtkUnsignedCharArray::SafeDownCast(built->GetPointData()->GetScalars());
  ASSERT_NE(builtColors, nullptr);
  for (vtkIdType i = 0; i < 4 * points->GetNumberOfPoints(); ++i)
    ASSERT_EQ(builtColors->GetValue(i), colors->GetValue(i)) << i;
  vtkCellArray* builtLines = built->GetLines();
  ASSERT_EQ(builtLines->GetNumberOfCells(), lines->GetNumberOfCells());
  vtkIdType n1, n2;
  const vtkIdType *ids1, *ids2;
  builtLines->InitTraversal();
  lines->InitTraversal();
  while (lines->GetNextCell(n2, ids2))
  {
    // The cell counts were found equal above, so the built actor has a line for each reference
    // line.
    ASSERT_TRUE(builtLines->GetNextCell(n1, ids1));
    ASSERT_EQ(n1, n2);
    // Equal point numbers mean that each line joins the same points, not just that it has the same
    // length.
    for (vtkIdType k = 0; k < n1; ++k)
      ASSERT_EQ(ids1[k], ids2[k]);
  }
}

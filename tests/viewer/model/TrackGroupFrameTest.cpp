// The frame surface through the crossings of two track families and the convolution-map sheet, on
// hand-made grids of straight (parallel) and saddle-shaped (twisted) tracks. Inspected through the
// actors' mapper inputs, without rendering.

#include "TrackGroupFixtures.h"

#include "CrossingFamilies.h"
#include "ROIData.h"
#include "TrackFilter.h"
#include "TrackFrame.h"

#include <gtest/gtest.h>

#include <vtkFloatArray.h>
#include <vtkSurfaceReconstructionFilter.h>

#include <array>
#include <cmath>

namespace
{

// TrackSet defaults to 1 mm voxels, so voxel 10 spans 10 to 11 mm and its middle lies at 10.5.
const double kCentre = 10.5; // the reference ROI's centre voxel 10, in millimetres

// Two families crossing in the plane z = 10.5 around the centre: tracks along x at y = 10.5 + k and
// along y at x = 10.5 + k (k = -3 .. 3), points every 1 mm. With twist s, each track bends out of the
// plane so that both families lie on the saddle z = 10.5 + s (x - 10.5)(y - 10.5).
void AddCrossingGrid(TrackSet& set, double twist)
{
  for (int axis = 0; axis < 2; ++axis)
    for (int k = -3; k <= 3; ++k)
    {
      // Each axis gets seven tracks of 15 points. The grid spans 3 to 17 mm along a track but just
      // 7.5 to 13.5 mm across it, so crossings exist up to 3 mm from the centre.
      std::vector<float> points;
      for (int s = 3; s <= 17; ++s)
      {
        // Samples sit on whole millimetres while the other family runs on halves, so no two points
        // coincide at a crossing. The closest pair, such as (10, 10.5) and (10.5, 10), is
        // sqrt(0.5² + 0.5²), about 0.71 mm apart. The distance thresholds in the tests below rely
        // on that gap.
        const double along = s;
        const double across = kCentre + k;
        const double x = axis == 0 ? along : across;
        const double y = axis == 0 ? across : along;
        points.insert(points.end(),
                      {float(x), float(y), float(kCentre + twist * (x - kCentre) * (y - kCentre))});
      }
      set.Add(points);
    }
}

// A group over the grid that filters on an axis group over the same tracks, centred on voxel 10.
struct FrameFixture
{
  explicit FrameFixture(double twist) : set(), roi(nullptr)
  {
    // The grid must be complete before MakeGroup runs, because both groups are given the address
    // of the record array and its length at that moment.
    AddCrossingGrid(set, twist);
    axis = set.MakeGroup();
    group = set.MakeGroup();
    // The frame takes its reference tracks from this filter's group. Without such a filter
    // BuildFrameActor returns CrossingNoAxisGroup, as a later test checks.
    group->AddFilter(std::make_unique<TrackFilterByTrackGroup>(axis.get()));
    roi = std::make_unique<ROIData>(set.dim, set.voxel);
    const int centre[3] = {10, 10, 10};
    roi->SetCenter(centre, false);
    group->m_pCenterROI = roi.get();
  }

  // Reads marker actor 2 alone and returns an empty list when that actor has no poly data yet, so
  // callers must check for emptiness before looping over the result.
  std::vector<std::array<double, 3>> MarkerCentres() const
  {
    // Every marker is a cube of 24 points; its centre is the mean of them.
    std::vector<std::array<double, 3>> out;
    vtkPolyData* pd = ActorInput(group->m_actorFrameMarkers[2]);
    if (!pd)
      return out;
    // Steps through whole cubes; a remainder shorter than 24 points would be left out instead of
    // being read past the end.
    for (vtkIdType c = 0; c + 24 <= pd->GetNumberOfPoints(); c += 24)
    {
      std::array<double, 3> m = {0, 0, 0};
      for (vtkIdType i = 0; i < 24; ++i)
      {
        double p[3];
        pd->GetPoint(c + i, p);
        for (int k = 0; k < 3; ++k)
          m[size_t(k)] += p[k] / 24;
      }
      out.push_back(m);
    }
    return out;
  }

  // Declared first so that it is destroyed last: its destructor frees the point buffers that the
  // records seen by both groups refer to.
  TrackSet set;
  std::unique_ptr<TrackGroup> axis;
  std::unique_ptr<TrackGroup> group;
  std::unique_ptr<ROIData> roi;
  TrackFrame frame;
};

// Counts a missing mapper or missing input as 0 points, so a test for emptiness holds both for an
// actor that was never built and for one given empty data.
vtkIdType PointCount(vtkActor* actor)
{
  vtkPolyData* pd = ActorInput(actor);
  return pd ? pd->GetNumberOfPoints() : 0;
}

} // namespace

TEST(TrackFrame, CrossingsOfAFlatGridGiveAFlatFrameWithFrameCoordinates)
{
  FrameFixture f(0.0);
  f.frame.SetFrameRange(f.group.get(), 3, 3, 3, 3);
  // The first range set on a fresh frame triggers the search itself; no explicit build is needed.
  ASSERT_EQ(f.frame.GetNumberOfPairSearches(), 1);
  const QList<TrackFrame::PointData>& pairs = f.frame.GetFramePoints();
  ASSERT_FALSE(pairs.isEmpty());
  for (const TrackFrame::PointData& p : pairs)
  {
    EXPECT_NEAR(p.z, kCentre, 1e-4);
    // The stored pairs are already limited by gap. The 0.71 mm neighbours of a crossing fit, while
    // samples one step further along a track, at least 1.58 mm away, do not.
    EXPECT_LT(p.d, 1.0);
    // u and v measure the distance from the centre along the two mean tracks.
    const double ax = std::fabs(p.x - kCentre), ay = std::fabs(p.y - kCentre);
    const double au = std::fabs(p.u), av = std::fabs(p.v);
    // Which family becomes u, and which way the mean tracks point, is left open: absolute values
    // drop the sign and either assignment passes. Both coordinates must agree with the same
    // assignment, though. The 0.8 mm margin leaves room for the 1 mm sampling.
    EXPECT_TRUE((std::fabs(au - ax) <= 0.8 && std::fabs(av - ay) <= 0.8) ||
                (std::fabs(au - ay) <= 0.8 && std::fabs(av - ax) <= 0.8))
        << p.x << " " << p.y << " u " << p.u << " v " << p.v;
  }
  EXPECT_TRUE(f.group->m_actorFrame->GetVisibility());
  const auto markers = f.MarkerCentres();
  ASSERT_FALSE(markers.empty());
  for (const auto& m : markers)
    EXPECT_NEAR(m[2], kCentre, 1e-3);
  EXPECT_GT(f.group->m_trackFrameMeanA.nNumberOfPoints, 1);
  EXPECT_GT(f.group->m_trackFrameMeanB.nNumberOfPoints, 1);
}

TEST(TrackFrame, CrossingsOfATwistedGridFollowTheSaddle)
{
  const double twist = 0.05;
  FrameFixture f(twist);
  f.frame.SetFrameRange(f.group.get(), 3, 3, 3, 3);
  const auto markers = f.MarkerCentres();
  // Several markers are needed, since a single one could satisfy the height check without showing
  // any curvature.
  ASSERT_GT(markers.size(), 4u);
  // The limits start inverted, so the first marker replaces both.
  double low = 1e9, high = -1e9;
  for (const auto& m : markers)
  {
    // The height is computed from the marker's own x and y, so the test does not depend on where
    // the markers end up along the tracks.
    const double expected = kCentre + twist * (m[0] - kCentre) * (m[1] - kCentre);
    EXPECT_NEAR(m[2], expected, 0.2) << m[0] << " " << m[1];
    low = std::min(low, m[2]);
    high = std::max(high, m[2]);
  }
  // Flat markers would give 0. On the saddle, offsets of 2.5 mm in x and y give 0.05 * 6.25 = 0.31
  // mm above the centre, and as much below it where one offset changes sign.
  EXPECT_GT(high - low, 0.3); // really off the plane
}

TEST(TrackFrame, ThresholdAndRangeChangesReuseTheCrossingPairs)
{
  FrameFixture f(0.0);
  f.frame.SetDistanceThreshold(f.group.get(), 0.5); // gaps here are about 0.7 mm: nothing passes
  f.frame.SetFrameRange(f.group.get(), 3, 3, 3, 3);
  // Two setters have run by now, yet just one search is counted. An empty selection does not cause
  // another.
  EXPECT_EQ(f.frame.GetNumberOfPairSearches(), 1);
  EXPECT_EQ(PointCount(f.group->m_actorFrameMarkers[2]), 0);

  // Raising the limit above 0.71 mm brings markers out of the pairs found earlier, which shows
  // that pairs are kept even when the threshold rejects them.
  f.frame.SetDistanceThreshold(f.group.get(), 1.0);
  EXPECT_EQ(f.frame.GetNumberOfPairSearches(), 1);
  const vtkIdType shown = PointCount(f.group->m_actorFrameMarkers[2]);
  EXPECT_GT(shown, 0);

  f.frame.SetFrameRange(f.group.get(), 1, 1, 1, 1);
  EXPECT_EQ(f.frame.GetNumberOfPairSearches(), 1);
  EXPECT_LT(PointCount(f.group->m_actorFrameMarkers[2]), shown);

  // An explicit rebuild searches again although neither tracks nor settings changed. The counter
  // is cumulative, hence 2.
  f.frame.RebuildFrameActor(f.group.get());
  EXPECT_EQ(f.frame.GetNumberOfPairSearches(), 2);
}

TEST(TrackFrame, DefaultRangeClearsTheFrameAndMarkers)
{
  FrameFixture f(0.0);
  f.frame.SetFrameRange(f.group.get(), 3, 3, 3, 3);
  // Markers must exist first, otherwise the zero counts below would prove nothing about clearing.
  ASSERT_GT(PointCount(f.group->m_actorFrameMarkers[2]), 0);
  // A zero range admits just u = v = 0, and such a pair fails the strict distance rule of
  // SelectPoints, so nothing is left.
  f.frame.SetFrameRange(f.group.get(), 0, 0, 0, 0);
  EXPECT_EQ(PointCount(f.group->m_actorFrameMarkers[2]), 0);
  EXPECT_EQ(PointCount(f.group->m_actorFrame), 0);
}

TEST(TrackFrame, ShowingWithoutTrackGroupFilterOnlyShowsTheActors)
{
  TrackSet set;
  AddCrossingGrid(set, 0.0);
  auto group = set.MakeGroup();
  // Kept to compare identity: the same mapper afterwards means that showing the actors did not put
  // new geometry in place.
  vtkMapper* before = group->m_actorFrame->GetMapper();
  TrackFrame frame;
  frame.SetShowTrackFrame(group.get(), true);
  EXPECT_TRUE(group->m_actorFrame->GetVisibility());
  EXPECT_TRUE(group->m_actorFrameMarkers[2]->GetVisibility());
  EXPECT_EQ(group->m_actorFrame->GetMapper(), before);
  EXPECT_EQ(frame.BuildFrameActor(group.get()), CrossingNoAxisGroup);
  frame.SetShowTrackFrame(group.get(), false);
  EXPECT_FALSE(group->m_actorFrame->GetVisibility());
}

TEST(TrackFrame, MissingFamilyLeavesTheFrameAsItWas)
{
  TrackSet set;
  // Three parallel tracks along x, from 3 to 17 mm, with no family along y to cross them. The
  // temporary vectors live until the end of the AddLine statement, which is long enough for the
  // pointers taken from them.
  for (int k = -1; k <= 1; ++k)
    set.AddLine(std::vector<float>{3, float(kCentre + k), float(kCentre)}.data(),
                std::vector<float>{1, 0, 0}.data(), 15);
  auto axis = set.MakeGroup();
  auto group = set.MakeGroup();
  group->AddFilter(std::make_unique<TrackFilterByTrackGroup>(axis.get()));
  ROIData roi(set.dim, set.voxel);
  const int centre[3] = {10, 10, 10};
  roi.SetCenter(centre, false);
  group->m_pCenterROI = &roi;
  vtkMapper* before = group->m_actorFrame->GetMapper();
  TrackFrame frame;
  frame.SetFrameRange(group.get(), 3, 3, 3, 3);
  EXPECT_EQ(frame.BuildFrameActor(group.get()), CrossingNoAxis);
  EXPECT_EQ(group->m_actorFrame->GetMapper(), before);
  // Both attempts, through the setter and through the direct build, stop before the pair search,
  // so neither is counted.
  EXPECT_EQ(frame.GetNumberOfPairSearches(), 0);
  EXPECT_EQ(group->m_trackFrameMeanA.nNumberOfPoints, 0);
}

TEST(TrackFrame, SelectionKeepsPairsByGapRangeAndDistanceFromTheCentre)
{
  const double c[3] = {10, 10, 10};
  // Lower limits are given as positive distances: u may run from -2 to 3, and v likewise.
  const double range[4] = {2, 3, 2, 3};
  struct Case
  {
    TrackFrame::PointData p;
    bool kept;
  };
  // The first case meets every rule: its gap 0.5 is below 1.0, u and v are in range, and it lies 1
  // mm from the centre, less than 2 * max(1, 1) = 2. The others vary it to probe one limit at a
  // time.
  const Case cases[] = {
      {{11, 10, 10, 1, 1, 0.5}, true},
      {{11, 10, 10, 1, 1, 1.0}, false},   // gap not below the threshold
      {{11, 10, 10, 3, 1, 0.5}, true},    // u at the inclusive upper limit
      {{11, 10, 10, -2.5, 1, 0.5}, false}, // u below -x1
      {{11, 10, 10, 1, -2, 0.5}, true},   // v at the inclusive lower limit
      {{14, 10, 10, 1, 1, 0.5}, false},   // 4 mm from the centre, 2 max(|u|, |v|) = 2
      {{12, 10, 10, 1, 0, 0.5}, false},   // exactly at twice |u|: strict
      {{10, 10, 10, 0, 0, 0.5}, false},   // u = v = 0 never passes
  };
  for (const Case& k : cases)
  {
    const std::vector<double> cloud = TrackFrame::SelectPoints({k.p}, range, 1.0, 1.0, c);
    // The cloud is a flat list of x, y, z, so one kept pair yields three values.
    EXPECT_EQ(cloud.size(), k.kept ? 3u : 0u) << k.p.x << " u " << k.p.u << " v " << k.p.v << " d " << k.p.d;
  }
}

TEST(TrackFrame, NearbyPointsShareOneMarkerAndAnEmptyCloudClears)
{
  vtkNew<vtkSurfaceReconstructionFilter> filter;
  vtkNew<vtkActor> target, markers;
  // The first two points are 0.3 apart and the third is 3.7 from its neighbour.
  const std::vector<double> close = {10, 10, 10, 10.3, 10, 10, 14, 10, 10};
  TrackFrame::MakeSurfaceFromPointCloud(close, 1.0, filter, target, markers);
  EXPECT_EQ(PointCount(markers), 2 * 24); // the first two merge
  EXPECT_TRUE(target->GetVisibility());

  // Reuses the same filter and actors, so the zero counts show that the earlier markers and
  // surface were removed.
  TrackFrame::MakeSurfaceFromPointCloud({}, 1.0, filter, target, markers);
  EXPECT_EQ(PointCount(markers), 0);
  EXPECT_EQ(PointCount(target), 0);
}

TEST(TrackFrame, TransformBackPutsTheSurfaceOnTheCloudsBounds)
{
  // The cloud measures 4 x 2 x 1 and the surface 2 x 1 x 0.5. The ratio is 2 on each axis, so a
  // single factor can fit all of them: the second point lands at 10 + 2 * 2, 20 + 2 * 1, 30 + 2 *
  // 0.5.
  vtkNew<vtkPoints> cloud;
  cloud->InsertNextPoint(10, 20, 30);
  cloud->InsertNextPoint(14, 22, 31);
  vtkNew<vtkPolyData> surface;
  vtkNew<vtkPoints> sp;
  sp->InsertNextPoint(0, 0, 0);
  sp->InsertNextPoint(2, 1, 0.5);
  surface->SetPoints(sp);
  vtkPolyData* out = transform_back(cloud, surface);
  double p[3];
  out->GetPoint(0, p);
  EXPECT_NEAR(p[0], 10, 1e-9);
  EXPECT_NEAR(p[1], 20, 1e-9);
  out->GetPoint(1, p);
  EXPECT_NEAR(p[0], 14, 1e-9); // one factor, 2, from the x extents
  EXPECT_NEAR(p[1], 22, 1e-9);
  EXPECT_NEAR(p[2], 31, 1e-9);
  // The returned poly data belongs to the caller, so it must be released here.
  out->Delete();
}

namespace
{

// Phase rising with z (the value is the slice index) over a volume narrower in x than in z.
struct SheetVolume
{
  SheetVolume() : phase(size_t(dim[0] * dim[1] * dim[2])), magnitude(phase.size())
  {
    for (int z = 0; z < dim[2]; ++z)
      for (int y = 0; y < dim[1]; ++y)
        for (int x = 0; x < dim[0]; ++x)
        {
          // x varies fastest, then y, then z. Voxel (1, 2, 3) has index (3 * 5 + 2) * 4 + 1 = 69.
          const size_t i = size_t((z * dim[1] + y) * dim[0] + x);
          phase[i] = float(z);
          magnitude[i] = x < 2 ? 1.0f : 0.0f;
        }
  }
  // Must stay declared ahead of the vectors: members are initialised in declaration order, and the
  // size of phase, 4 * 5 * 8 = 160, is computed from these values.
  int dim[3] = {4, 5, 8};
  float voxel[3] = {1, 1, 1};
  std::vector<float> phase;
  std::vector<float> magnitude;
};

} // namespace

TEST(TrackSheet, PhaseIsoSurfaceIsPaintedWhereTheMagnitudeIsHigh)
{
  SheetVolume v;
  TrackSet set;
  // The track has no bearing on the sheet; it merely gives the group a record to stand on.
  set.Add({1, 1, 1, 2, 2, 2});
  auto group = set.MakeGroup();
  // Between slices 3 and 4 the phase rises from 3 to 4, so the level 3.5 is met at z = 3.5. The
  // value 6.5 falls between slices 6 and 7, the last pair.
  for (const double phaseThreshold : {3.5, 6.5}) // the second lies in the top slices
  {
    TrackFrame::RebuildSheetActor(v.dim, v.voxel, v.phase.data(), v.magnitude.data(), phaseThreshold, 0.5,
                                  group->m_actorSheet);
    vtkPolyData* sheet = ActorInput(group->m_actorSheet);
    ASSERT_NE(sheet, nullptr);
    ASSERT_GT(sheet->GetNumberOfPoints(), 0);
    vtkDataArray* scalars = sheet->GetPointData()->GetScalars();
    ASSERT_NE(scalars, nullptr);
    int painted = 0;
    for (vtkIdType i = 0; i < sheet->GetNumberOfPoints(); ++i)
    {
      double p[3];
      sheet->GetPoint(i, p);
      EXPECT_NEAR(p[2], phaseThreshold, 1e-4);
      // The coordinate is cut to a whole voxel, not rounded: x = 1.9 is painted, x = 2.0 is not.
      const bool expected = int(p[0]) < 2;
      EXPECT_EQ(scalars->GetTuple1(i), expected ? 1.0 : 0.0) << p[0] << " " << p[1];
      painted += expected;
    }
    // Guards against a sheet that misses the two high-magnitude columns, where the loop would pass
    // on zeros alone.
    EXPECT_GT(painted, 0) << phaseThreshold;
    EXPECT_TRUE(group->m_actorSheet->GetMapper()->GetScalarVisibility());
  }
}

TEST(TrackSheet, ThresholdAboveEveryPhaseOrNoMapGivesAnEmptySheet)
{
  SheetVolume v;
  TrackSet set;
  set.Add({1, 1, 1, 2, 2, 2});
  auto group = set.MakeGroup();
  TrackFrame::RebuildSheetActor(v.dim, v.voxel, v.phase.data(), v.magnitude.data(), 3.5, 0.5, group->m_actorSheet);
  ASSERT_GT(PointCount(group->m_actorSheet), 0);
  // The largest phase is 7, the last slice index, so no surface exists at 100.
  TrackFrame::RebuildSheetActor(v.dim, v.voxel, v.phase.data(), v.magnitude.data(), 100, 0.5, group->m_actorSheet);
  EXPECT_EQ(PointCount(group->m_actorSheet), 0);
  // Fills the sheet again so that the call with null maps has something to clear.
  TrackFrame::RebuildSheetActor(v.dim, v.voxel, v.phase.data(), v.magnitude.data(), 3.5, 0.5, group->m_actorSheet);
  TrackFrame::RebuildSheetActor(v.dim, v.voxel, nullptr, nullptr, 3.5, 0.5, group->m_actorSheet);
  EXPECT_EQ(PointCount(group->m_actorSheet), 0);
}

TEST(TrackGroupFrame, GroupSettersReuseTheCrossingPairsUntilRebuilt)
{
  FrameFixture f(0.0);
  TrackGroup& g = *f.group;
  // The group's own setters are exercised here, against the frame object it holds, instead of a
  // separate TrackFrame.
  g.SetShowTrackFrame(true); // default range: nothing passes, but the pairs are found
  EXPECT_TRUE(g.IsFrameShown());
  EXPECT_EQ(g.m_trackFrame.GetNumberOfPairSearches(), 1);
  EXPECT_EQ(PointCount(g.m_actorFrameMarkers[2]), 0);
  g.SetFrameRange(3, 3, 3, 3);
  g.SetDistanceThreshold(2.0);
  g.SetCutFrame(true);
  EXPECT_EQ(g.m_trackFrame.GetNumberOfPairSearches(), 1);
  EXPECT_GT(PointCount(g.m_actorFrameMarkers[2]), 0);
  EXPECT_EQ(g.m_dDistanceThreshold, 2.0);
  EXPECT_TRUE(g.m_bCutFrame);
  g.RebuildFrameActor();
  EXPECT_EQ(g.m_trackFrame.GetNumberOfPairSearches(), 2);
}

TEST(TrackGroupFrame, SheetWithoutAConvolutionMapIsEmpty)
{
  TrackSet set;
  set.Add({1, 1, 1, 2, 2, 2});
  auto group = set.MakeGroup();
  // A missing map is a normal state and gives an empty sheet, not an error.
  group->RebuildSheetActor(0.5, 0.5);
  EXPECT_EQ(PointCount(group->m_actorSheet), 0);
}

TEST(TrackGroupFrame, ATrackBuildRebuildsAShownFrameOnly)
{
  FrameFixture f(0.0);
  TrackGroup& g = *f.group;
  g.SetShowTrackFrame(true);
  g.SetFrameRange(3, 3, 3, 3);
  ASSERT_GT(PointCount(g.m_actorFrame), 0);

  // A bare mapper has no input and counts as 0 points. Points seen after the update can therefore
  // come just from a rebuild that replaced it.
  vtkNew<vtkPolyDataMapper> stale;
  g.m_actorFrame->SetMapper(stale);
  g.StartUpdateActors(nullptr, true);
  EXPECT_GT(PointCount(g.m_actorFrame), 0);
  // The rebuild brings back the surface, yet the markers end up hidden although the frame is
  // shown.
  for (vtkActor* marker : g.m_actorFrameMarkers)
    EXPECT_FALSE(marker->GetVisibility());

  g.SetShowTrackFrame(false);
  vtkNew<vtkPolyDataMapper> hidden;
  g.m_actorFrame->SetMapper(hidden);
  g.StartUpdateActors(nullptr, true);
  // Still 0 points: the bare mapper was left in place, so a hidden frame is not rebuilt.
  EXPECT_EQ(PointCount(g.m_actorFrame), 0);
}

// Track group actor building: batches of whole tracks, the four layouts, the weight window, cut
// ranges, render modes and radii, and the display setters around them. Inspected through the mapper
// inputs, without rendering.

#include "TrackGroupFixtures.h"

#include "TrackFilter.h"
#include "vtkFilledCaptionActor2D.h"

#include <gtest/gtest.h>

#include <vtkFollower.h>
#include <vtkLookupTable.h>
#include <vtkProperty.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace
{
// Step from one point to the next, in millimetres: nine points from x = 2 end at x = 10, whatever
// the voxel size.
const float kAlongX[3] = {1, 0, 0};

// x, y, z of every point of an actor's input.
std::vector<std::array<double, 3>> Points(vtkActor* actor)
{
  std::vector<std::array<double, 3>> out;
  vtkPolyData* pd = ActorInput(actor);
  // Points come out in the order of their ids, so a test can index the result by the point ids
  // found in the line cells.
  for (vtkIdType i = 0; i < pd->GetNumberOfPoints(); ++i)
  {
    double p[3];
    pd->GetPoint(i, p);
    out.push_back({p[0], p[1], p[2]});
  }
  return out;
}

// The largest distance of the input's points from the line y = y0, z = z0 (a tube's radius).
double LargestDistanceFromXLine(vtkActor* actor, double y0, double z0)
{
  // The x of a point is ignored, so this fits tubes that run along x. Side vertices of a tube lie
  // on its radius, which makes the maximum equal to the radius for any number of sides. An empty
  // input gives 0 and so fails the radius checks.
  double largest = 0;
  for (const auto& p : Points(actor))
    largest = std::max(largest, std::hypot(p[1] - y0, p[2] - z0));
  return largest;
}

struct BatchCase
{
  int tracks;
  // Points of each actor, in list order. 40,003 tracks give 20,001 + 20,001 + 1, so 200,010,
  // 200,010 and 10 points.
  std::vector<int> expected;
};

class TrackGroupBatchTest : public ::testing::TestWithParam<BatchCase>
{
};

TEST_P(TrackGroupBatchTest, ActorClosesOncePastPointLimitAndHoldsWholeTracks)
{
  TrackSet set(100, 100, 100);
  const float from[3] = {1, 1, 1};
  // The tracks are identical because the test looks at counts alone.
  for (int i = 0; i < GetParam().tracks; ++i)
    set.AddLine(from, kAlongX, 10, {}, false);
  auto group = set.MakeGroup();
  FakeView view;
  group->StartUpdateActors(&view, true);
  EXPECT_EQ(PointCounts(*group), GetParam().expected);
  // With 10 points per track and one line cell per track, this equality breaks as soon as a track
  // is split between two actors or cut into several cells.
  for (vtkActor* a : group->m_listActors)
    EXPECT_EQ(ActorInput(a)->GetNumberOfLines() * 10, ActorInput(a)->GetNumberOfPoints());
}

// 20,000 tracks of 10 points reach the limit without passing it; one more track closes the actor.
INSTANTIATE_TEST_SUITE_P(Limit, TrackGroupBatchTest,
                         ::testing::Values(BatchCase{20000, {200000}}, BatchCase{20001, {200010}},
                                           BatchCase{20002, {200010, 10}},
                                           BatchCase{40003, {200010, 200010, 10}}));

TEST(TrackGroupActors, WholePolylineIsOneCellOfAllPoints)
{
  TrackSet set;
  const float a[3] = {1, 2, 3}, b[3] = {1, 5, 3};
  set.AddLine(a, kAlongX, 4);
  set.AddLine(b, kAlongX, 3);
  auto group = set.MakeGroup();
  FakeView view;
  group->StartUpdateActors(&view, true);
  ASSERT_EQ(group->m_listActors.size(), 1);
  // Point ids run on across the tracks of one actor: the first track takes 0 to 3, the second
  // starts at 4.
  EXPECT_EQ(LineCells(group->m_listActors[0]),
            (std::vector<std::vector<vtkIdType>>{{0, 1, 2, 3}, {4, 5, 6}}));
  // Id 4 is the first point of the second track, so its coordinates must be those of b.
  EXPECT_EQ(Points(group->m_listActors[0])[4], (std::array<double, 3>{1, 5, 3}));
}

TEST(TrackGroupActors, WithoutViewOrShownTracksNoActorsAreMade)
{
  TrackSet set;
  const float a[3] = {1, 2, 3};
  set.AddLine(a, kAlongX, 4);
  auto group = set.MakeGroup();
  group->StartUpdateActors(nullptr, true);
  EXPECT_TRUE(group->m_listActors.isEmpty());

  FakeView view;
  // A zero weight takes the single track out of display, so this call has a view but nothing to
  // draw.
  group->m_fWeights[0] = 0;
  group->StartUpdateActors(&view, true);
  EXPECT_TRUE(group->m_listActors.isEmpty());
  // Neither call got as far as making actors, and the group has no lookup table either.
  EXPECT_EQ(group->GetLookupTable(), nullptr);
}

struct RunCase
{
  // Becomes the suffix of the test name, so it has to be unique and made of characters GoogleTest
  // accepts there.
  const char* name;
  std::vector<float> points;  // along x
  // One value per point, in the order of the points.
  std::vector<float> breaker; // empty: no breaker scalar
  bool hideLongSegments;
  // Expected line cells as lists of point ids. An empty list means that points are inserted but no
  // line is drawn.
  std::vector<std::vector<vtkIdType>> cells;
};

class TrackGroupRunTest : public ::testing::TestWithParam<RunCase>
{
};

TEST_P(TrackGroupRunTest, RunsInsertEveryPointAndCutCellsAtTheirBreaks)
{
  const RunCase& rc = GetParam();
  TrackSet set(40, 20, 20);
  std::vector<float> points;
  for (float x : rc.points)
    points.insert(points.end(), {x, 5, 5});
  std::vector<std::vector<float>> scalars;
  if (!rc.breaker.empty())
    scalars.push_back(rc.breaker);
  set.Add(points, scalars);
  // The argument is the index of the breaker scalar. It is 0 when the case supplies one, and -1
  // stands for none.
  auto group = set.MakeGroup(rc.breaker.empty() ? -1 : 0);
  group->SetHideLongSegments(rc.hideLongSegments);
  FakeView view;
  group->StartUpdateActors(&view, true);
  ASSERT_EQ(group->m_listActors.size(), 1);
  // The count covers points that no cell uses: EveryLongSegment still inserts its three points
  // although it has no cells. Ids in the cells therefore equal the indices along the track.
  EXPECT_EQ(ActorInput(group->m_listActors[0])->GetNumberOfPoints(), vtkIdType(rc.points.size()));
  EXPECT_EQ(LineCells(group->m_listActors[0]), rc.cells);
}

// NaN compares unequal to everything, zero included, which lets it act as a break below and as a
// weight outside the window further on.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A breaking point still belongs to the run it ends. In Breaker, point 2 closes {0, 1, 2} and the
// next run starts at 3. In BreakerWithoutRun, point 0 has no run to close and is dropped, 1 and 2
// wait until 3 closes them, 4 is dropped, and 5 is left as a cell of one point. The long segment
// layout makes no such cell: in EveryLongSegment the lone last point stays without one.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TrackGroupRunTest,
    ::testing::Values(
        // The 2 mm segment (x voxel 1 mm) is left out; its first point closes the run before it.
        RunCase{"LongSegment", {1, 1.5, 2, 4, 4.5}, {}, true, {{0, 1, 2}, {3, 4}}},
        RunCase{"EveryLongSegment", {1, 3, 5}, {}, true, {}},
        RunCase{"Breaker", {1, 1.5, 2, 2.5, 3}, {0, 0, 1, 0, 0}, false, {{0, 1, 2}, {3, 4}}},
        // A break with no pending run belongs to no cell; NaN breaks like any non-zero value.
        RunCase{
            "BreakerWithoutRun", {1, 1.5, 2, 2.5, 3, 3.5}, {1, 0, 0, 1, kNaN, 0}, false, {{1, 2, 3}, {5}}},
        // Hidden long segments win over the breaker.
        RunCase{"LongSegmentsBeforeBreaker", {1, 1.5, 2, 2.5}, {0, 1, 0, 0}, true, {{0, 1, 2, 3}}}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(TrackGroupActors, EndPointsOnlyGivesTwoShortCylindersPerTrack)
{
  // The smallest voxel size is on y, not on the axis the track follows, so scaling by the x size
  // would give 0.02 and fail the bounds below.
  TrackSet set(20, 20, 20, 2, 1.5, 3); // h = 0.01 x 1.5
  const float a[3] = {2, 5, 5};
  set.AddLine(a, kAlongX, 9); // x from 2 to 10
  auto group = set.MakeGroup();
  group->SetShadingMode(ShadingModeEndPointsOnly);
  FakeView view;
  group->StartUpdateActors(&view, true);
  ASSERT_EQ(group->m_listActors.size(), 1);
  const double h = 0.015;
  int nearFirst = 0, nearLast = 0;
  for (const auto& p : Points(group->m_listActors[0]))
  {
    // The extra 1e-5 absorbs the rounding of coordinates stored as floats.
    const bool first = std::fabs(p[0] - 2) <= h + 1e-5, last = std::fabs(p[0] - 10) <= h + 1e-5;
    EXPECT_TRUE(first || last) << "x = " << p[0];
    nearFirst += first;
    nearLast += last;
  }
  // The loop would also pass if one end had no cylinder at all, so both ends must have been seen.
  EXPECT_GT(nearFirst, 0);
  EXPECT_GT(nearLast, 0);
  double bounds[6];
  ActorInput(group->m_listActors[0])->GetBounds(bounds);
  // Each cylinder reaches h to both sides of its end point, so the actor spans 1.985 to 10.015.
  EXPECT_NEAR(bounds[0], 2 - h, 1e-5);
  EXPECT_NEAR(bounds[1], 10 + h, 1e-5);
}

TEST(TrackGroupActors, EndPointModeWithHiddenLongSegmentsDependsOnTheColourPath)
{
  TrackSet set(40, 20, 20);
  // Steps of half a voxel keep every segment short, so hiding long segments removes nothing and
  // the two results differ by colour path alone.
  const float a[3] = {2, 5, 5}, step[3] = {0.5f, 0, 0};
  set.AddLine(a, step, 9); // x from 2 to 6 in short segments
  auto group = set.MakeGroup();
  group->SetShadingMode(ShadingModeEndPointsOnly);
  group->SetHideLongSegments(true);
  FakeView view;
  // General path: runs of tubes along the whole track.
  group->StartUpdateActors(&view, true);
  const auto tubes = Points(group->m_listActors[0]);
  // x = 4 is the middle of the track, far from both ends. Geometry there shows that the end point
  // mode was not applied.
  EXPECT_TRUE(std::any_of(tubes.begin(), tubes.end(),
                          [](const std::array<double, 3>& p) { return std::fabs(p[0] - 4) < 0.3; }));

  // Per-point direction path: end points only.
  view.lut.m_nDirectionScheme = 2;
  // The second update replaces the actors of the first, so the list has to be read again.
  group->StartUpdateActors(&view, true);
  // The tolerance of 0.02 leaves room for the cylinder's half length of 0.01 x the 1 mm voxel.
  for (const auto& p : Points(group->m_listActors[0]))
    EXPECT_TRUE(std::fabs(p[0] - 2) < 0.02 || std::fabs(p[0] - 6) < 0.02) << "x = " << p[0];
}

TEST(TrackGroupActors, WeightWindowExcludesLowBoundAndNaNAndIncludesHighBound)
{
  TrackSet set;
  // Track i lies at y = i + 1, so y tells which weights passed. With the window 0.25 to 1, the
  // weights 0.5 and 1 pass (y = 2 and 3), while 0, NaN and 0.25 do not.
  const float weights[5] = {0, 0.5f, 1, kNaN, 0.25f};
  for (int i = 0; i < 5; ++i)
  {
    const float from[3] = {1, float(i + 1), 1};
    set.AddLine(from, kAlongX, 3);
  }
  auto group = set.MakeGroup();
  for (int i = 0; i < 5; ++i)
    group->m_fWeights[i] = weights[i];
  // 0.25 and 1 are exact in both float and double, so the comparisons at the bounds are not
  // blurred by rounding.
  const double window[2] = {0.25, 1};
  group->SetWeightThreshold(window);
  FakeView view;
  group->StartUpdateActors(&view, true);
  ASSERT_EQ(group->m_listActors.size(), 1);
  // A set folds the three points of each track into one y value.
  std::set<double> ys;
  for (const auto& p : Points(group->m_listActors[0]))
    ys.insert(p[1]);
  EXPECT_EQ(ys, (std::set<double>{2, 3}));
}

TEST(TrackGroupActors, CutRangeLimitsPointsScalarsAndBreakers)
{
  TrackSet set(40, 20, 20);
  const float from[3] = {1, 5, 5}, step[3] = {0.5f, 0, 0};
  // scalar 0: colour values, scalar 1: breaker
  set.AddLine(from, step, 6, {{0, 10, 20, 30, 40, 50}, {1, 0, 0, 1, 0, 0}});
  auto group = set.MakeGroup(1);
  // Keeps points 1 to 4 of the six, both ends included, so x runs from 1 + 0.5 = 1.5 to 1 + 4 x
  // 0.5 = 3.
  group->SetCutRange(0, {1, 4}, {0, 0});
  FakeView view;
  view.lut.AddScalarThreshold(0, 100);
  view.lut.AddScalarThreshold(0, 1);
  // Scalar colouring has to be on before the update, since the point values checked below come
  // from scalar 0.
  ASSERT_TRUE(group->SetColorCode(TrackColorCodeScalar));
  group->StartUpdateActors(&view, true);
  ASSERT_EQ(group->m_listActors.size(), 1);
  vtkActor* actor = group->m_listActors[0];
  const auto points = Points(actor);
  ASSERT_EQ(points.size(), 4u);
  EXPECT_FLOAT_EQ(points.front()[0], 1.5f);
  EXPECT_FLOAT_EQ(points.back()[0], 3.0f);
  EXPECT_EQ(PointValues(actor), (std::vector<float>{10, 20, 30, 40}));
  // Breaker values of points 1..4 are 0, 0, 1, 0.
  EXPECT_EQ(LineCells(actor), (std::vector<std::vector<vtkIdType>>{{0, 1, 2}, {3}}));
}

struct RadiusCase
{
  int mode;
  double expected; // x the smallest voxel size
  bool wireframe;
};

TEST(TrackGroupActors, TubeRadiusFollowsRenderMode)
{
  // With 1.5 as the smallest voxel size the radii are 0.05 x 1.5 = 0.075 and 0.003 x 1.5 = 0.0045.
  const RadiusCase cases[] = {{ShadingModeTube, 0.05, false}, {ShadingModeShadedLine, 0.003, true}};
  for (const RadiusCase& rc : cases)
  {
    TrackSet set(20, 20, 20, 2, 1.5, 3);
    const float from[3] = {2, 5, 5};
    set.AddLine(from, kAlongX, 5);
    auto group = set.MakeGroup();
    group->SetShadingMode(rc.mode);
    FakeView view;
    group->StartUpdateActors(&view, true);
    ASSERT_EQ(group->m_listActors.size(), 1);
    vtkActor* actor = group->m_listActors[0];
    EXPECT_NEAR(LargestDistanceFromXLine(actor, 5, 5), rc.expected * 1.5, 1e-5) << "mode " << rc.mode;
    // Tube surfaces may be stored as polygons or as strips, so the sum is tested and not one of
    // the two.
    EXPECT_GT(ActorInput(actor)->GetNumberOfPolys() + ActorInput(actor)->GetNumberOfStrips(), 0);
    EXPECT_EQ(actor->GetProperty()->GetRepresentation() == VTK_WIREFRAME, rc.wireframe);
    EXPECT_DOUBLE_EQ(actor->GetProperty()->GetSpecular(), 0.5);
    EXPECT_DOUBLE_EQ(actor->GetProperty()->GetSpecularPower(), 25);
  }
}

TEST(TrackGroupActors, ShadedLineRadiusIsKeptApartFromTubeRadius)
{
  TrackSet set;
  const float from[3] = {2, 5, 5};
  set.AddLine(from, kAlongX, 5);
  auto group = set.MakeGroup();
  group->SetShadingMode(ShadingModeShadedLine);
  // Cleared so that the next check sees the flag raised by SetRadius and not by the change of
  // mode.
  group->m_bNeedRebuild = false;
  EXPECT_TRUE(group->SetRadius(0.01));
  EXPECT_TRUE(group->m_bNeedRebuild);
  // A difference of 1e-9 counts as no change, so the setter returns false.
  EXPECT_FALSE(group->SetRadius(0.01 + 1e-9));
  EXPECT_DOUBLE_EQ(group->m_dShadedLineRadius, 0.01);
  group->SetShadingMode(ShadingModeTube);
  FakeView view;
  group->StartUpdateActors(&view, true);
  // SetRadius wrote to the radius of the mode active at that time. The tube radius keeps its
  // default of 0.05, and with a 1 mm voxel that is also the radius in millimetres.
  EXPECT_NEAR(LargestDistanceFromXLine(group->m_listActors[0], 5, 5), 0.05, 1e-5);
}

TEST(TrackGroupActors, LineModeFeedsThePolylinesWithoutTubes)
{
  TrackSet set;
  const float from[3] = {2, 5, 5};
  set.AddLine(from, kAlongX, 5);
  auto group = set.MakeGroup();
  FakeView view;
  group->StartUpdateActors(&view, true);
  vtkActor* actor = group->m_listActors[0];
  // One vertex per track point. A tube would have a ring of vertices around each of them.
  EXPECT_EQ(ActorInput(actor)->GetNumberOfPoints(), 5);
  EXPECT_EQ(ActorInput(actor)->GetNumberOfPolys() + ActorInput(actor)->GetNumberOfStrips(), 0);
  EXPECT_DOUBLE_EQ(actor->GetProperty()->GetAmbient(), 0);
  EXPECT_DOUBLE_EQ(actor->GetProperty()->GetDiffuse(), 1);
  // The mapper takes the scalar range from the lookup table, so a range set on the mapper itself
  // has no influence on the colours.
  EXPECT_TRUE(actor->GetMapper()->GetUseLookupTableScalarRange());
}

TEST(TrackGroupActors, VisibilityOpacityAndAnnotationFollowTheGroup)
{
  TrackSet set;
  const float a[3] = {2, 4, 6}, b[3] = {2, 8, 6};
  set.AddLine(a, kAlongX, 5); // x 2..6
  set.AddLine(b, kAlongX, 5);
  auto group = set.MakeGroup();
  // Opacity and visibility are set before any actor exists, so the update has to apply them to the
  // actors it makes.
  group->SetOpacity(0.4);
  group->Show(false);
  FakeView view;
  group->StartUpdateActors(&view, true);
  vtkActor* actor = group->m_listActors[0];
  EXPECT_FALSE(actor->GetVisibility());
  EXPECT_DOUBLE_EQ(actor->GetProperty()->GetOpacity(), 0.4);
  EXPECT_FALSE(group->GetAnnotationActor()->GetVisibility());
  // The middle of both tracks: x (2 + 6) / 2 = 4, y (4 + 8) / 2 = 6, and z is 6 throughout.
  double* pos = group->GetAnnotationActor()->GetPosition();
  EXPECT_DOUBLE_EQ(pos[0], 4);
  EXPECT_DOUBLE_EQ(pos[1], 6);
  EXPECT_DOUBLE_EQ(pos[2], 6);
  EXPECT_DOUBLE_EQ(group->GetCaptionActor()->GetAttachmentPoint()[1], 6);

  // No update follows here. The setters must reach the existing actor, which is still the one
  // fetched above.
  group->Show(true);
  group->SetOpacity(0.7);
  EXPECT_TRUE(actor->GetVisibility());
  EXPECT_DOUBLE_EQ(actor->GetProperty()->GetOpacity(), 0.7);
}

TEST(TrackGroupActors, GetActorsListsTracksThenAuxiliaryActors)
{
  TrackSet set;
  const float a[3] = {2, 4, 6};
  set.AddLine(a, kAlongX, 5);
  auto group = set.MakeGroup();
  FakeView view;
  group->StartUpdateActors(&view, true);
  QList<vtkActor*> actors = group->GetActors();
  // One track actor, the frame, three further actors and the sheet. Callers that index the list
  // depend on this order: the auxiliary actors start right after the track actors.
  ASSERT_EQ(actors.size(), 1 + 1 + 3 + 1);
  EXPECT_EQ(actors[0], group->m_listActors[0]);
  EXPECT_EQ(actors[1], group->m_actorFrame);
  EXPECT_EQ(actors[5], group->m_actorSheet);
  EXPECT_FALSE(group->m_actorFrame->GetVisibility());

  // Clearing drops the track actors. The five auxiliary actors stay.
  group->ClearActors();
  EXPECT_EQ(group->GetActors().size(), 5);
}

TEST(TrackGroupActors, CopyKeepsSettingsAndSelectionWithNewNameAndFullOpacity)
{
  TrackSet set;
  const float a[3] = {2, 4, 6}, b[3] = {2, 8, 6}, step[3] = {0.5f, 0, 0};
  set.AddLine(a, step, 5);
  set.AddLine(b, step, 5);
  auto group = set.MakeGroup();
  group->SetName("Track 1");
  group->SetShadingMode(ShadingModeTube);
  group->SetRadius(0.2);
  group->SetNumberOfSides(7);
  const int red[3] = {255, 0, 0};
  group->SetSolidColor(red);
  group->SetOpacity(0.3);
  group->SetHideLongSegments(true);
  // Hides the second track (y = 8), so that the copy can be checked for taking over the weights
  // too.
  group->m_fWeights[1] = 0;
  FakeView view;
  group->StartUpdateActors(&view, true);

  TrackGroup copy(group.get());
  EXPECT_EQ(copy.GetName(), "Track 1 dup");
  EXPECT_EQ(copy.m_nShadingMode, ShadingModeTube);
  EXPECT_DOUBLE_EQ(copy.m_dRadius, 0.2);
  EXPECT_EQ(copy.m_nNumberOfSides, 7);
  EXPECT_TRUE(copy.m_bHideLongSegments);
  int rgb[3];
  copy.GetSolidColor(rgb);
  EXPECT_EQ(rgb[0], 255);
  // Opacity is the setting that is not taken over: the original has 0.3.
  EXPECT_DOUBLE_EQ(copy.m_dOpacity, 1.0);
  EXPECT_TRUE(copy.m_bNeedRebuild);
  EXPECT_EQ(copy.GetView(), &view);
  // The copy has auxiliary actors of its own, so moving or recolouring one group's does not touch
  // the other's.
  EXPECT_NE(copy.m_actorHelixAxis, group->m_actorHelixAxis);
  EXPECT_NE(copy.m_actorFrame, group->m_actorFrame);
  // Builds without being handed a view, which works because the copy took over the view of the
  // original.
  copy.BuildTrackGroupActors();
  ASSERT_EQ(copy.m_listActors.size(), 1);
  double original[6], copied[6];
  ActorInput(group->m_listActors[0])->GetBounds(original);
  ActorInput(copy.m_listActors[0])->GetBounds(copied);
  for (int k = 0; k < 6; ++k)
    EXPECT_DOUBLE_EQ(copied[k], original[k]);
  // Index 3 is the largest y. The first track reaches 4 + 0.2 = 4.2, and the second would push it
  // to 8.2.
  EXPECT_LT(copied[3], 5); // the hidden second track stays hidden
}

TEST(TrackGroupActors, SettersMarkRebuildsOnlyWhereNewGeometryIsDue)
{
  TrackSet set;
  const float a[3] = {2, 4, 6};
  set.AddLine(a, kAlongX, 5);
  auto group = set.MakeGroup();
  // Resets the flag between steps, since a flag left raised by one setter would hide what the next
  // one does.
  auto clean = [&]() { group->m_bNeedRebuild = false; };

  clean();
  const float yellow[3] = {1, 1, 0};
  EXPECT_FALSE(group->SetSolidColor(yellow)); // the default
  const int blue[3] = {0, 0, 255};
  EXPECT_TRUE(group->SetSolidColor(blue));
  group->SetBrightness(0.5);
  EXPECT_FALSE(group->m_bNeedRebuild);

  // The return value tells that the setting changed, which is separate from whether a rebuild is
  // needed.
  EXPECT_TRUE(group->SetScalarIndex(2)); // not colouring by scalar: no rebuild
  EXPECT_FALSE(group->m_bNeedRebuild);
  const double centre[3] = {1, 2, 3};
  group->SetHelixCenter(centre);
  EXPECT_FALSE(group->m_bNeedRebuild);

  EXPECT_FALSE(group->SetShadingMode(ShadingModeLine));
  EXPECT_FALSE(group->m_bNeedRebuild);
  EXPECT_TRUE(group->SetNumberOfSides(9));
  EXPECT_TRUE(group->m_bNeedRebuild);
  clean();
  EXPECT_TRUE(group->SetColorDistanceFactor(0.2));
  EXPECT_TRUE(group->m_bNeedRebuild);
  clean();
  // 0.5 is the default, and a difference of 1e-9 is treated as equal.
  EXPECT_FALSE(group->SetColorDiskWeightingFactor(0.5 + 1e-9));
  EXPECT_FALSE(group->m_bNeedRebuild);
}

TEST(TrackGroupActors, HideLongSegmentsReachesTheLengthFilter)
{
  TrackSet set;
  const float a[3] = {2, 4, 6};
  set.AddLine(a, kAlongX, 5);
  auto group = set.MakeGroup();
  EXPECT_TRUE(group->GetLengthInMM());
  group->SetLengthThreshold(0, 100, false);
  // The static_cast does no check at run time. It relies on the lookup by type giving a length
  // filter, and a null result passes through it to the assertion below.
  auto* length = static_cast<TrackFilterByLength*>(group->GetFirstTrackFilterByType(TrackFilterTypeLength));
  ASSERT_NE(length, nullptr);
  EXPECT_FALSE(group->GetLengthInMM());
  // Lowered so that the check below shows the change coming from SetHideLongSegments and not from
  // the threshold.
  length->m_bChanged = false;
  EXPECT_TRUE(group->SetHideLongSegments(true));
  EXPECT_TRUE(length->m_bWithoutLongSegments);
  EXPECT_TRUE(length->m_bChanged);
  EXPECT_FALSE(group->SetHideLongSegments(true));
}

TEST(TrackGroupActors, HelixCentreDefaultsToVolumeMiddleAndConvertsToMillimetres)
{
  TrackSet set(11, 20, 30, 2, 1, 0.5);
  const float a[3] = {2, 4, 6};
  set.AddLine(a, kAlongX, 5);
  auto group = set.MakeGroup();
  double c[3];
  group->GetHelixCenter(c);
  // Half the volume's size in voxels: 11 / 2 = 5.5.
  EXPECT_DOUBLE_EQ(c[0], 5.5);
  float mm[3];
  group->GetHelixCenterReal(mm);
  // Millimetres are (voxel + 0.5) x voxel size: x (5.5 + 0.5) x 2 = 12 and z (15 + 0.5) x 0.5 =
  // 7.75.
  EXPECT_FLOAT_EQ(mm[0], 12);
  EXPECT_FLOAT_EQ(mm[2], 7.75f);
}

TEST(TrackGroupActors, HelixAxisActorSpansTheVolumeThroughTheCentre)
{
  TrackSet set(20, 20, 20, 1, 1, 1);
  const float a[3] = {2, 4, 6};
  set.AddLine(a, kAlongX, 5);
  auto group = set.MakeGroup();
  const double centre[3] = {5, 10, 10}, vector[3] = {-1, 0, 0};
  group->SetHelixCenter(centre);
  group->SetHelixVector(vector);
  group->UpdateHelixAxisActor();
  vtkPolyData* pd = ActorInput(group->m_actorHelixAxis);
  ASSERT_NE(pd, nullptr);
  double bounds[6];
  pd->GetBounds(bounds);
  // Axis from C - v E c/d to C + v E (d - c)/d along x: 0 .. 20 (tube caps add nothing along x).
  EXPECT_NEAR(bounds[0], 0, 1e-6);
  EXPECT_NEAR(bounds[1], 20, 1e-6);
  // The sphere marker (radius 0.5) is wider than the axis tube (radius 0.25).
  EXPECT_GT(bounds[3] - bounds[2], 0.9);
  EXPECT_LE(bounds[3] - bounds[2], 1.0 + 1e-6);
}

TEST(TrackGroupActors, SheetAndFrameColours)
{
  TrackSet set;
  const float a[3] = {2, 4, 6};
  set.AddLine(a, kAlongX, 5);
  auto group = set.MakeGroup();
  EXPECT_EQ(group->GetFrameColor(), QColor(255, 255, 0));
  int emitted = 0;
  // Connected before the change so that the one emission is counted. The lambda holds a reference
  // to the local counter, which outlives the call.
  QObject::connect(group.get(), &TrackGroup::FrameColorChanged, [&](QColor) { ++emitted; });
  group->SetFrameColor(QColor(0, 255, 0));
  EXPECT_EQ(group->GetFrameColor(), QColor(0, 255, 0));
  EXPECT_EQ(emitted, 1);

  group->SetSheetColor(QColor(255, 0, 0));
  // SafeDownCast gives null if the mapper holds another kind of table, and the assertion then
  // stops the test before the table is read.
  auto* lut = vtkLookupTable::SafeDownCast(group->m_actorSheet->GetMapper()->GetLookupTable());
  ASSERT_NE(lut, nullptr);
  double rgba[4];
  // Entry 0 is fully transparent, so sheet cells with that value do not show. Entry 1 carries the
  // chosen colour at full opacity.
  lut->GetTableValue(0, rgba);
  EXPECT_DOUBLE_EQ(rgba[3], 0);
  lut->GetTableValue(1, rgba);
  EXPECT_DOUBLE_EQ(rgba[0], 1);
  EXPECT_DOUBLE_EQ(rgba[3], 1);
}

TEST(TrackGroupActors, CutTrackRunsBetweenTheNearestPointsOfTwoTracks)
{
  TrackSet set(40, 20, 20);
  const float from[3] = {1, 5, 5}, a[3] = {3, 8, 5}, b[3] = {7, 8, 5}, down[3] = {0, -1, 0};
  set.AddLine(from, kAlongX, 10); // x 1..10
  set.AddLine(b, down, 2);        // nearest track point x = 7, index 6
  set.AddLine(a, down, 2);        // nearest x = 3, index 2
  auto group = set.MakeGroup();
  // The second track meets the line at the higher index (6) and the third at the lower (2). The
  // result still runs upwards, from x = 3 to x = 7.
  Track cut = group->MakeCutTrack(set.tracks[0], set.tracks[1], set.tracks[2]);
  ASSERT_EQ(cut.nNumberOfPoints, 2 + 4);
  EXPECT_FLOAT_EQ(cut.fPoints[0], 3);
  // Coordinates are packed three per point, so offset 3 is the x of the second point and 3 * 5 the
  // x of the sixth and last.
  EXPECT_FLOAT_EQ(cut.fPoints[3], 4);
  EXPECT_FLOAT_EQ(cut.fPoints[3 * 5], 7);
  EXPECT_GT(cut.fLength, 0);
  // The returned track is the caller's to release.
  cut.Delete();
}
} // namespace

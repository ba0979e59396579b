// Colour coding of a track group: the value or colour each drawn point receives per colour code, the
// colour tables, the colour-code changes and their refusals, the ODF axes and UpdateActorLut.

#include "TrackGroupFixtures.h"

#include "MyMath.h"
#include "OdfFunc.h"
#include "ROIData.h"
#include "TrackFilter.h"

#include <gtest/gtest.h>

#include <vtkColorTransferFunction.h>
#include <vtkLineSource.h>
#include <vtkLookupTable.h>
#include <vtkMath.h>
#include <vtkProperty.h>
#include <vtkUnsignedCharArray.h>

#include <cmath>

namespace
{
// Used as the step between consecutive points, so a line of n points spans n - 1 mm.
const float kAlongX[3] = {1, 0, 0};
const float kAlongZ[3] = {0, 0, 1};
// Lookup table entries are stored as bytes.
const double kByte = 2.0 / 255;

// Gives the table value expected for a direction of any length: a local copy is scaled to unit
// length before the lookup. The vector must not be zero, since each component is divided by its
// length.
float ReferenceIndex(float x, float y, float z)
{
  // Built once and kept apart from every view's table, so a test that changes its view's direction
  // scheme doesn't shift the expected values.
  static LookUpTable reference(0);
  float d[3] = {x, y, z};
  const double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
  for (float& c : d)
    c = float(c / len);
  return reference.GetScalar(d);
}

// Reads the colours that a build stored directly on the points, as opposed to values that go
// through a lookup table. If the point scalars are missing or aren't bytes, the cast gives null
// and the result is empty, so callers check the size before indexing.
std::vector<std::array<int, 4>> Colors(vtkActor* actor)
{
  std::vector<std::array<int, 4>> out;
  auto* rgba = vtkUnsignedCharArray::SafeDownCast(ActorInput(actor)->GetPointData()->GetScalars());
  for (vtkIdType i = 0; rgba && i < rgba->GetNumberOfTuples(); ++i)
  {
    unsigned char c[4];
    // GetTypedTuple writes one byte per component of the array, so c matches an array of four
    // components, RGBA.
    rgba->GetTypedTuple(i, c);
    out.push_back({c[0], c[1], c[2], c[3]});
  }
  return out;
}

// Hue and saturation of lookup table entry k.
void EntryHueSaturation(vtkLookupTable* lut, vtkIdType k, double* hue, double* saturation)
{
  // The HSV value is needed by RGBToHSV but dropped, so these checks say nothing about how bright
  // an entry is.
  double rgba[4], value;
  lut->GetTableValue(k, rgba);
  vtkMath::RGBToHSV(rgba[0], rgba[1], rgba[2], hue, saturation, &value);
}

// A bent track: (2,2,2) -> (3,2,2) -> (3,3,2) -> (3,4,2).
void AddBentTrack(TrackSet& set)
{
  // The bend makes the direction schemes tell apart: end to end the track runs along (1,2,0), its
  // first segment along x and its other two along y.
  set.Add({2, 2, 2, 3, 2, 2, 3, 3, 2, 3, 4, 2});
}

struct SchemeCase
{
  int scheme;
  std::vector<float> values;
};

TEST(TrackGroupColor, DirectionalValuesFollowTheViewsDirectionScheme)
{
  // In scheme 2 a point takes the segment that arrives at it, and the first point, which has none,
  // takes the one that leaves it. Point 1 is therefore still x although the track turns there, and
  // points 2 and 3 are y.
  const SchemeCase cases[] = {
      {0, std::vector<float>(4, ReferenceIndex(1, 2, 0))}, // end to end
      {1, std::vector<float>(4, ReferenceIndex(0, 1, 0))}, // middle segment p1 -> p2
      {2,
       {ReferenceIndex(1, 0, 0), ReferenceIndex(1, 0, 0), ReferenceIndex(0, 1, 0), ReferenceIndex(0, 1, 0)}}};
  for (const SchemeCase& sc : cases)
  {
    // The set, group and view are made anew for each scheme, so no table or flag carries over from
    // the previous case.
    TrackSet set;
    AddBentTrack(set);
    auto group = set.MakeGroup();
    FakeView view;
    // Must be set before the build, because the direction values are worked out while the actors
    // are built.
    view.lut.m_nDirectionScheme = sc.scheme;
    group->StartUpdateActors(&view, true);
    ASSERT_EQ(group->m_listActors.size(), 1);
    EXPECT_EQ(PointValues(group->m_listActors[0]), sc.values) << "scheme " << sc.scheme;
    auto* lut = vtkLookupTable::SafeDownCast(group->GetLookupTable());
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->GetNumberOfTableValues(), LookUpTable::NumberOfPresetColors);
  }
}

TEST(TrackGroupColor, DirectionsAreFoldedToPositiveX)
{
  TrackSet set;
  set.Add({5, 2, 2, 4, 3, 2}); // toward -x
  auto group = set.MakeGroup();
  FakeView view;
  group->StartUpdateActors(&view, true);
  // End to end the track runs along (-1,1,0). The whole vector is negated, not just x, which gives
  // (1,-1,0); a track and its reverse thus share a colour.
  EXPECT_EQ(PointValues(group->m_listActors[0]), std::vector<float>(2, ReferenceIndex(1, -1, 0)));
}

TEST(TrackGroupColor, SolidColourGivesZeroValuesAndAOneColourTable)
{
  TrackSet set;
  AddBentTrack(set);
  auto group = set.MakeGroup();
  const int magenta[3] = {255, 0, 255};
  group->SetSolidColor(magenta);
  ASSERT_TRUE(group->SetColorCode(TrackColorCodeSolidColor));
  FakeView view;
  group->StartUpdateActors(&view, true);
  EXPECT_EQ(PointValues(group->m_listActors[0]), std::vector<float>(4, 0));
  auto* lut = vtkLookupTable::SafeDownCast(group->GetLookupTable());
  ASSERT_NE(lut, nullptr);
  double rgba[4];
  // Table entries are fractions of 1, so the 255 of red and blue reads back as 1.
  lut->GetTableValue(lut->GetNumberOfTableValues() - 1, rgba);
  EXPECT_NEAR(rgba[0], 1, 1e-6);
  EXPECT_NEAR(rgba[1], 0, 1e-6);
  EXPECT_NEAR(rgba[2], 1, 1e-6);
}

TEST(TrackGroupColor, ScalarColouringTakesPointValuesOrFallsBackToDirection)
{
  TrackSet set;
  const float from[3] = {2, 2, 2};
  // The last argument holds one inner list per scalar, each with one value per point: here a
  // single scalar on three points.
  set.AddLine(from, kAlongX, 3, {{5, 6, 7}});
  auto group = set.MakeGroup();
  FakeView view;
  view.lut.AddScalarThreshold(0, 10);
  ASSERT_TRUE(group->SetColorCode(TrackColorCodeScalar));
  group->StartUpdateActors(&view, true);
  EXPECT_EQ(PointValues(group->m_listActors[0]), (std::vector<float>{5, 6, 7}));
  // The cast also checks the kind of table: scalar colouring uses a colour transfer function,
  // where the other codes tested here use a vtkLookupTable.
  auto* ctf = vtkColorTransferFunction::SafeDownCast(group->GetLookupTable());
  ASSERT_NE(ctf, nullptr);
  EXPECT_EQ(ctf->GetSize(), 2); // the default spectrum's two stops

  // Cleared so that the check below sees the effect of SetScalarIndex alone.
  group->m_bNeedRebuild = false;
  // The index isn't checked against the tracks when it is set. The build finds the scalar missing
  // and colours the track by its direction along x instead.
  EXPECT_TRUE(group->SetScalarIndex(1)); // beyond the track's one scalar
  EXPECT_TRUE(group->m_bNeedRebuild);
  group->StartUpdateActors(&view, true);
  EXPECT_EQ(PointValues(group->m_listActors[0]), std::vector<float>(3, ReferenceIndex(1, 0, 0)));
}

// A disk of radius 4 mm at voxel (10, 10, 10) of a 1 mm grid (centre 10.5 mm), normal along z.
class DiskFixture : public ::testing::Test
{
protected:
  DiskFixture() : disk(set.dim, set.voxel)
  {
    const double normal[3] = {0, 0, 1};
    disk.SetROIDisk(10, 10, 10, 4, normal, 0, 90);
  }
  // A track along z through (x, y) from z = z0.
  void AddTrackAlongZ(float x, float y, float z0, int n)
  {
    const float from[3] = {x, y, z0};
    set.AddLine(from, kAlongZ, n);
  }

  // The order of these members matters: they are initialised as declared, and disk reads its grid
  // from set. As fixture members they also outlive the groups made in the tests, whose filters are
  // given a plain pointer to disk.
  TrackSet set;
  ROIData disk;
  FakeView view;
};

TEST_F(DiskFixture, DiskHueGoesAroundTheCentreAndSaturationGrowsToTheRim)
{
  // Ten points from z = 5.5 to 14.5 take each track through the disk's plane at z = 10.5, so all
  // three pass the ROI filter.
  AddTrackAlongZ(12.5f, 10.5f, 5.5f, 10); // 2 mm toward +x
  AddTrackAlongZ(8.5f, 10.5f, 5.5f, 10);  // 2 mm toward -x
  AddTrackAlongZ(14.5f, 10.5f, 5.5f, 10); // at the rim
  auto group = set.MakeGroup();
  // The filter has to come before the colour code, because SetColorCode looks for the disk among
  // the group's ROI filters and refuses without one.
  group->AddFilter(std::make_unique<TrackFilterByROI>(&disk));
  ASSERT_TRUE(group->SetColorCode(TrackColorCodeDisk));
  EXPECT_EQ(group->GetDiskROI(), &disk);
  group->StartUpdateActors(&view, true);
  ASSERT_EQ(group->m_listActors.size(), 1);

  // Each point carries the number of its track, 0, 1 or 2, ten times over. The lookup table then
  // holds one entry per track, which is why entries 0 to 2 are read below.
  std::vector<float> expected;
  for (int k = 0; k < 3; ++k)
    expected.insert(expected.end(), 10, float(k));
  EXPECT_EQ(PointValues(group->m_listActors[0]), expected);

  auto* lut = vtkLookupTable::SafeDownCast(group->GetLookupTable());
  ASSERT_NE(lut, nullptr);
  ASSERT_GE(lut->GetNumberOfTableValues(), 3);
  double hue[3], saturation[3];
  for (int k = 0; k < 3; ++k)
    EntryHueSaturation(lut, k, &hue[k], &saturation[k]);
  // Hue is a fraction of a full turn, so the difference is 0.5 whichever of the two tracks has the
  // larger hue.
  EXPECT_NEAR(std::fabs(hue[0] - hue[1]), 0.5, kByte); // opposite sides: half a turn
  EXPECT_NEAR(saturation[0], 0.5, kByte);              // (2 / 4) ^ (2 x (1 - 0.5))
  EXPECT_NEAR(saturation[1], 0.5, kByte);
  // At the rim the ratio is 4 / 4 = 1, and 1 to any power stays 1, so the weighting has no effect
  // there.
  EXPECT_NEAR(saturation[2], 1.0, kByte);
  // Tracks 0 and 2 lie on the same side of the centre, at 2 mm and 4 mm: distance changes the
  // saturation but not the hue.
  EXPECT_NEAR(hue[2], hue[0], kByte);

  // A factor of 1 makes the exponent 2 x (1 - 1) = 0, so every ratio, 0.5 included, becomes a
  // saturation of 1.
  EXPECT_TRUE(group->SetColorDiskWeightingFactor(1));
  group->StartUpdateActors(&view, true);
  // Fetched again, because a build can replace the table the earlier pointer refers to.
  lut = vtkLookupTable::SafeDownCast(group->GetLookupTable());
  for (int k = 0; k < 3; ++k)
  {
    EntryHueSaturation(lut, k, &hue[k], &saturation[k]);
    EXPECT_NEAR(saturation[k], 1.0, kByte);
  }

  // The per-track colours stay until the next build.
  vtkScalarsToColors* before = group->GetLookupTable();
  // Under a directional code the same two calls give the actors a new table; the disk code keeps
  // the one whose entries belong to single tracks.
  group->SetBrightness(0);
  group->UpdateActorLut();
  EXPECT_EQ(group->GetLookupTable(), before);
}

TEST_F(DiskFixture, DistanceToDiskIsTheCosineOfTheArcLengthFromTheCrossing)
{
  AddTrackAlongZ(10.5f, 10.5f, 5.75f, 10); // crosses z = 10.5 between points 4 (9.75) and 5 (10.75)
  auto group = set.MakeGroup();
  group->AddFilter(std::make_unique<TrackFilterByROI>(&disk));
  ASSERT_TRUE(group->SetColorCode(TrackColorCodeDistanceToDisk));
  group->StartUpdateActors(&view, true);
  const std::vector<float> values = PointValues(group->m_listActors[0]);
  ASSERT_EQ(values.size(), 10u);
  for (int j = 0; j < 10; ++j)
  {
    const double z = 5.75 + j;
    // The arc is counted from the crossing in both directions: along the points to the nearest one
    // on that side, then the remaining 0.75 mm to point 4 or 0.25 mm to point 5. Point 0 at z =
    // 5.75 gives 4 + 0.75 = 4.75 mm and a value of cos(0.475), about 0.889.
    const double arc = j <= 4 ? (9.75 - z) + 0.75 : (z - 10.75) + 0.25;
    EXPECT_NEAR(values[size_t(j)], std::cos(arc * 0.1), 1e-5) << "point " << j;
  }
  auto* lut = vtkLookupTable::SafeDownCast(group->GetLookupTable());
  ASSERT_NE(lut, nullptr);
  // The cosine peaks at 1 where the arc length is 0, so the table's upper end stands for the disk
  // itself.
  EXPECT_DOUBLE_EQ(lut->GetTableRange()[1], 1);
}

TEST(TrackGroupColor, GridColoursTracksByDirectionWithWhiteStripesByDistance)
{
  TrackSet set(64, 64, 64);
  ROIData centre(set.dim, set.voxel);
  centre.SetROIBall(30, 30, 30, 2); // centre 30.5 mm
  // The near line runs through the ball's centre and keeps its direction colour. The far one is
  // shifted by 31.4159 mm, ten times pi, to where a white stripe is expected; its y of about 61.9
  // still fits the 64 mm grid.
  const float near[3] = {20, 30.5f, 30.5f}, far[3] = {20, 30.5f + 31.4159f, 30.5f};
  set.AddLine(near, kAlongX, 20);
  set.AddLine(far, kAlongX, 20);
  auto group = set.MakeGroup();
  ASSERT_TRUE(group->SetColorCode(TrackColorCodeGrid, &centre));
  EXPECT_EQ(group->GetCenterROI(), &centre);
  FakeView view;
  group->StartUpdateActors(&view, true);
  // Grid colours are stored as RGBA on the points. Points 0 to 19 belong to the near track and 20
  // to 39 to the far one, in the order they were added.
  const auto colors = Colors(group->m_listActors[0]);
  ASSERT_EQ(colors.size(), 40u);
  EXPECT_EQ(colors[0], (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(colors[19], colors[0]);
  EXPECT_EQ(colors[20], (std::array<int, 4>{255, 255, 255, 255}));

  // Both end segments of a track take the track's colour.
  group->SetShadingMode(ShadingModeEndPointsOnly);
  // Track 1 is the white one. Its zero weight leaves it out of the build, which the check for red
  // on every point depends on.
  group->m_fWeights[1] = 0;
  group->StartUpdateActors(&view, true);
  // Through the tube filter every output point keeps the track's colour.
  for (const auto& c : Colors(group->m_listActors[0]))
    EXPECT_EQ(c, (std::array<int, 4>{255, 0, 0, 255}));
}

TEST(TrackGroupColor, OdfColoursAndAxesFollowThePeakDirections)
{
  // Voxels of 2 mm put the middle of voxel 15 at (15 + 0.5) x 2 = 31 mm, and both lines pass
  // through that point.
  TrackSet set(64, 64, 64, 2, 2, 2);
  ROIData centre(set.dim, set.voxel);
  centre.SetROIBall(15, 15, 15, 2); // centre 31 mm
  const float a[3] = {20, 31, 31}, b[3] = {31, 20, 31}, stepY[3] = {0, 1, 0};
  set.AddLine(a, kAlongX, 20);
  set.AddLine(b, stepY, 20);
  auto group = set.MakeGroup();
  ASSERT_TRUE(group->SetColorCode(TrackColorCodeOdf, &centre));
  // The axes show as soon as the code is chosen, before any build.
  for (int k = 0; k < 3; ++k)
    EXPECT_TRUE(group->GetOdfAxisActor(k)->GetVisibility());
  FakeView view;
  group->StartUpdateActors(&view, true);

  short peaks[3] = {0, 0, 0};
  // The group is its own source of directions here. The peaks found are used to work out the
  // expected colours, so the test fixes no colour by hand.
  group->CalculateOdfMaxIndex(group.get(), peaks);
  float alongX[3] = {1, 0, 0}, alongY[3] = {0, 1, 0};
  unsigned char cx[4], cy[4];
  // The last argument is the ODF colour code and has to match the one the group was built with;
  // SetOdfColorCode is not called until later.
  view.lut.GetOdfColor(alongX, peaks, cx, 0);
  view.lut.GetOdfColor(alongY, peaks, cy, 0);
  const auto colors = Colors(group->m_listActors[0]);
  ASSERT_EQ(colors.size(), 40u);
  EXPECT_EQ(colors[0], (std::array<int, 4>{cx[0], cx[1], cx[2], cx[3]}));
  EXPECT_EQ(colors[39], (std::array<int, 4>{cy[0], cy[1], cy[2], cy[3]}));
  // Guards the two checks above, which would also pass if every direction got the same colour.
  EXPECT_NE(colors[0], colors[39]);

  // Axis k runs from the centre 2.5 x the largest voxel size along peak direction k.
  double v[3];
  OdfFunc::GetVector(peaks[0], v);
  double* p1 = group->GetOdfAxisLine(0)->GetPoint1();
  double* p2 = group->GetOdfAxisLine(0)->GetPoint2();
  EXPECT_DOUBLE_EQ(p1[0], 31);
  // The length is 2.5 x 2 mm = 5 mm, scaled by the x component of the peak's direction.
  EXPECT_NEAR(p2[0], 31 + 5 * v[0], 1e-9);
  EXPECT_EQ(group->GetActors().size(), group->m_listActors.size() + 3 + 5);

  double rgb[3];
  // Recolours the axis actors at once; the colour is read back with no build in between.
  group->SetOdfColorCode(OdfColorCodeRBG);
  group->GetOdfAxisActor(1)->GetProperty()->GetColor(rgb);
  EXPECT_EQ(rgb[2], 1); // axis 1 blue
  // No axis colour belongs to code 9, so the axis turns black: components can't be negative, and a
  // sum of 0 means all three are 0.
  group->SetOdfColorCode(9);
  group->GetOdfAxisActor(0)->GetProperty()->GetColor(rgb);
  EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0);

  group->Show(false);
  EXPECT_FALSE(group->GetOdfAxisActor(0)->GetVisibility());
  group->Show(true);
  EXPECT_TRUE(group->GetOdfAxisActor(0)->GetVisibility());
  // Leaving the ODF code hides the axes, and a later Show(true) must not bring them back: they
  // need both a shown group and the ODF code.
  ASSERT_TRUE(group->SetColorCode(TrackColorCodeDirectional));
  EXPECT_FALSE(group->GetOdfAxisActor(0)->GetVisibility());
  group->Show(true);
  EXPECT_FALSE(group->GetOdfAxisActor(0)->GetVisibility());
}

TEST(TrackGroupColor, HelixValuesPerTrackOrPerPointAndBatchRanges)
{
  TrackSet set(20, 20, 20);
  AddBentTrack(set);
  auto group = set.MakeGroup();
  FakeView view;
  // No build has run yet, so the group is given its view by hand before SetColorCode, which for
  // the helix code can change the direction scheme in the view's table.
  group->m_pView = &view;
  ASSERT_TRUE(group->SetColorCode(TrackColorCodeHelixAngle));
  float centre[3], axis[3];
  group->GetHelixCenterReal(centre);
  group->GetHelixVector(axis);

  // Scheme 0: the middle point and middle segment direction for the whole track.
  group->StartUpdateActors(&view, true);
  // Halfway between p1 (3,2,2) and p2 (3,3,2), with the direction of the segment that joins them.
  const float mid[3] = {3, 2.5f, 2}, d[3] = {0, 1, 0};
  EXPECT_EQ(PointValues(group->m_listActors[0]),
            std::vector<float>(4, LookUpTable::GetHelixScalar(mid, d, centre, axis, 0, false)));

  // Scheme 1: each point with its own direction; algorithm 1 scales and each batch takes its own range.
  group->SetHelixScheme(1);
  group->SetHelixAlgorithm(1);
  group->StartUpdateActors(&view, true);
  const std::vector<float> values = PointValues(group->m_listActors[0]);
  const float* p = set.tracks[0].fPoints;
  // As in direction scheme 2, each point takes the segment arriving at it and the first point the
  // one leaving it.
  const float dirs[4][3] = {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}};
  for (int j = 0; j < 4; ++j)
    EXPECT_FLOAT_EQ(values[size_t(j)],
                    std::fabs(LookUpTable::GetHelixScalar(p + 3 * j, dirs[j], centre, axis, 1, false)) *
                        1000000.0f);
  auto* lut = vtkLookupTable::SafeDownCast(group->GetLookupTable());
  ASSERT_NE(lut, nullptr);
  // A hue of 1/6 is yellow, a sixth of the way round the colour circle.
  EXPECT_DOUBLE_EQ(lut->GetHueRange()[1], 1.0 / 6);
  // There is one batch here, so its range must run exactly from the smallest to the largest value
  // on these four points.
  const auto minmax = std::minmax_element(values.begin(), values.end());
  EXPECT_FLOAT_EQ(float(lut->GetTableRange()[0]), *minmax.first);
  EXPECT_FLOAT_EQ(float(lut->GetTableRange()[1]), *minmax.second);

  // The axis actor was rebuilt with the helix build.
  EXPECT_NE(ActorInput(group->m_actorHelixAxis), nullptr);
}

TEST_F(DiskFixture, SetColorCodeRefusesDiskCodesWithoutADiskFilter)
{
  AddTrackAlongZ(12.5f, 10.5f, 5.5f, 10);
  auto group = set.MakeGroup();
  // False also means that nothing changed, so it doesn't by itself signal a refusal.
  EXPECT_FALSE(group->SetColorCode(TrackColorCodeDirectional)); // the current code
  EXPECT_FALSE(group->SetColorCode(TrackColorCodeDisk));        // no ROI filter
  ROIData sphere(set.dim, set.voxel);
  sphere.SetROIBall(5, 5, 5, 2);
  group->AddFilter(std::make_unique<TrackFilterByROI>(&sphere));
  EXPECT_FALSE(group->SetColorCode(TrackColorCodeDistanceToDisk)); // no disk among them
  EXPECT_EQ(group->GetColorCode(), TrackColorCodeDirectional);

  ROIData second(set.dim, set.voxel);
  const double normal[3] = {0, 0, 1};
  second.SetROIDisk(8, 8, 8, 3, normal, 0, 90);
  group->AddFilter(std::make_unique<TrackFilterByROI>(&disk));
  group->AddFilter(std::make_unique<TrackFilterByROI>(&second));
  // With two disks to choose from, the first one added wins; the sphere ahead of them is passed
  // over.
  EXPECT_TRUE(group->SetColorCode(TrackColorCodeDisk));
  EXPECT_EQ(group->GetDiskROI(), &disk);

  // The current disk stays while it is still filtered on.
  group->m_pDiskROI = &second;
  // Leaving the disk codes and coming back makes the group settle on a disk again. It keeps
  // second, although disk comes earlier among the filters.
  EXPECT_TRUE(group->SetColorCode(TrackColorCodeDirectional));
  EXPECT_TRUE(group->SetColorCode(TrackColorCodeDistanceToDisk));
  EXPECT_EQ(group->GetDiskROI(), &second);
}

TEST(TrackGroupColor, HelixSwitchesEndToEndDirectionToMiddleSegment)
{
  // Pairs of the scheme before and after the switch: end to end (0) becomes middle segment (1),
  // while 1 and 2 stay as they are.
  const int cases[][2] = {{0, 1}, {1, 1}, {2, 2}};
  for (const auto& c : cases)
  {
    TrackSet set;
    AddBentTrack(set);
    auto group = set.MakeGroup();
    FakeView view;
    view.lut.m_nDirectionScheme = c[0];
    // The build ties the group to the view, whose table SetColorCode then changes.
    group->StartUpdateActors(&view, true);
    ASSERT_TRUE(group->SetColorCode(TrackColorCodeHelixAngle));
    EXPECT_EQ(view.lut.m_nDirectionScheme, c[1]);
  }
}

TEST(TrackGroupColor, GridCentreComesFromTheSourceGroupsRoi)
{
  TrackSet set;
  AddBentTrack(set);
  ROIData roi(set.dim, set.voxel);
  roi.SetROIBall(5, 5, 5, 2);
  // Declared before group and so destroyed after it, since the filter is given a plain pointer to
  // source.
  auto source = set.MakeGroup();
  source->AddFilter(std::make_unique<TrackFilterByROI>(&roi));
  auto group = set.MakeGroup();
  ASSERT_TRUE(group->AddFilter(std::make_unique<TrackFilterByTrackGroup>(source.get())));
  // No centre is passed, and group has no ROI filter of its own, so the ROI is found through the
  // track-group filter, among the filters of source.
  EXPECT_TRUE(group->SetColorCode(TrackColorCodeGrid));
  EXPECT_EQ(group->GetCenterROI(), &roi);
}

TEST(TrackGroupColor, UpdateActorLutGivesActorsANewTableWithoutNewGeometry)
{
  TrackSet set;
  AddBentTrack(set);
  auto group = set.MakeGroup();
  group->UpdateActorLut(); // no view, no actors: nothing happens
  FakeView view;
  group->StartUpdateActors(&view, true);
  vtkScalarsToColors* before = group->GetLookupTable();
  vtkPolyData* geometry = ActorInput(group->m_listActors[0]);
  group->SetBrightness(0);
  group->UpdateActorLut();
  auto* lut = vtkLookupTable::SafeDownCast(group->GetLookupTable());
  ASSERT_NE(lut, nullptr);
  EXPECT_NE(lut, before);
  // The same polydata object is still attached, so the tracks were recoloured without being built
  // again.
  EXPECT_EQ(ActorInput(group->m_listActors[0]), geometry);
  double rgba[4];
  lut->GetTableValue(100, rgba);
  // Each component is at most 1, so a sum of 3 means that all of them are 1.
  EXPECT_DOUBLE_EQ(rgba[0] + rgba[1] + rgba[2], 3); // brightness 0: white
  // The brightness also reaches the view's own table, not just the one given to the actors.
  EXPECT_DOUBLE_EQ(view.lut.m_dBrightness, 0);
}

TEST(TrackGroupColor, SpectrumMarksARebuildOnlyUnderScalarColouring)
{
  TrackSet set;
  AddBentTrack(set);
  auto group = set.MakeGroup();
  group->m_bNeedRebuild = false;
  group->SetScalarSpectrum({0, 0, 0, 1, 1, 1, 0, 0});
  // Directional colours don't use the spectrum, so it is stored and the actors stay valid.
  EXPECT_FALSE(group->m_bNeedRebuild);
  EXPECT_EQ(group->GetScalarSpectrum().size(), 8);
  group->SetColorCode(TrackColorCodeScalar);
  // Cleared again after the change of code, so that the next check sees the spectrum alone.
  group->m_bNeedRebuild = false;
  group->SetScalarSpectrum({0, 0, 0, 1});
  EXPECT_TRUE(group->m_bNeedRebuild);
  group->m_bNeedRebuild = false;
  // Unlike the spectrum, the ODF colour code asks for a rebuild even while another code, here
  // scalar, is active.
  group->SetOdfColorCode(2);
  EXPECT_TRUE(group->m_bNeedRebuild);
}

// Calls ColorOfTrack directly, without building actors. The kind it reports says where the result
// is: one value, one value per point, or one RGBA colour for the track.
TEST(TrackGroupColorOfOneTrack, FollowsTheColourCode)
{
  TrackSet set;
  const float from[3] = {2, 5, 5}, back[3] = {6, 5, 5}, low[3] = {5, 5, 2};
  const float stepX[3] = {1, 0, 0}, stepBackX[3] = {-1, 0, 0}, stepZ[3] = {0, 0, 1};
  set.AddLine(from, stepX, 5, {{0.1f, 0.2f, 0.3f, 0.4f, 0.5f}});
  set.AddLine(back, stepBackX, 5, {{1, 2, 3, 4, 5}});
  set.AddLine(low, stepZ, 5, {{9, 9, 9, 9, 9}});
  auto group = set.MakeGroup();
  FakeView view;
  const float alongX = ReferenceIndex(1, 0, 0), alongZ = ReferenceIndex(0, 0, 1);

  struct Case
  {
    const char* name;
    int code;
    // Set to -1 in the cases whose colour code reads no scalar.
    int scalarIndex;
    int track;
    // The shown part of the track: n points starting at point first.
    int first, n;
    int kind;
    std::vector<float> values; // the value per track, or the values per point; empty: not checked
  };
  using G = TrackGroup;
  // The scalar case shows points 1 to 3 of five, so 0.1 and 0.5 drop out and 0.2, 0.3 and 0.4
  // remain. Results are counted from the start of the range, not of the track.
  const Case cases[] = {
      {"direction of a track along x", TrackColorCodeDirectional, -1, 0, 0, 5, G::ValuePerTrack, {alongX}},
      {"the reversed track has the same colour",
       TrackColorCodeDirectional,
       -1,
       1,
       0,
       5,
       G::ValuePerTrack,
       {alongX}},
      {"direction of a track along z", TrackColorCodeDirectional, -1, 2, 0, 5, G::ValuePerTrack, {alongZ}},
      {"direction of a cut range", TrackColorCodeDirectional, -1, 0, 1, 2, G::ValuePerTrack, {alongX}},
      {"scalar values of the shown range",
       TrackColorCodeScalar,
       0,
       0,
       1,
       3,
       G::ValuePerPoint,
       {0.2f, 0.3f, 0.4f}},
      {"a missing scalar falls back to one value", TrackColorCodeScalar, 3, 0, 0, 5, G::ValuePerTrack, {}},
      {"distance to no disk is 0 everywhere",
       TrackColorCodeDistanceToDisk,
       -1,
       2,
       0,
       4,
       G::ValuePerPoint,
       {0, 0, 0, 0}},
      {"grid colour is one RGBA colour", TrackColorCodeGrid, -1, 0, 0, 5, G::ColorPerTrack, {}},
  };
  // Shared by all cases, so ColorOfTrack must replace what the last one left: the disk case
  // expects exactly four zeros after the scalar case filled in three values.
  G::TrackColor colour;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Written straight to the field, because SetColorCode would refuse the disk code for a group
    // without a disk filter, and that case is tested here.
    group->m_nColorCode = c.code;
    group->m_nScalarIndex = c.scalarIndex;
    // Made after the code and scalar index are set, and anew for each case, so that it reflects
    // the current settings.
    const std::unique_ptr<G::BuildContext> ctx = group->MakeBuildContext(&view);
    group->ColorOfTrack(*ctx, set.tracks[size_t(c.track)], c.first, c.n, 0, &colour);
    EXPECT_EQ(colour.kind, c.kind);
    if (c.kind == G::ValuePerTrack && !c.values.empty())
    {
      EXPECT_FLOAT_EQ(colour.value, c.values[0]);
    }
    if (c.kind == G::ValuePerPoint)
    {
      EXPECT_EQ(colour.values, c.values);
    }
  }
}
} // namespace

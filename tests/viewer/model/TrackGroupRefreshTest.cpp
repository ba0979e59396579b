// The refresh of a track group against the same filters run plainly, track by track through Run: weights,
// counters, cut ranges, mask and volume must come out identical, whatever the filter kinds, operators and
// thresholds, the ROI weighting included, and across refreshes of the same group.

#include "FilterHandOver.h"
#include "ROIData.h"
#include "ReferenceRefresh.h"
#include "TrackArrayFixture.h"
#include "TrackFilter.h"
#include "TrackGroupData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Voxels per side of the cubic grid. The index arithmetic and voxel borders below depend on all
// three sides being equal.
const int kGrid = 20;

// Each call gives a separate group over the same records, which lets a reference group and the
// tested one be compared track by track. The fixture has to outlive the groups, as they work on
// its arrays.
std::unique_ptr<TrackGroupData> MakeGroup(TrackArrayFixture& tracks)
{
  return std::make_unique<TrackGroupData>(tracks.Tracks(), tracks.Count(), tracks.Dim(), tracks.VoxelSize(), -1,
                                          tracks.Properties());
}

// Random walks on a kGrid^3 grid of voxelSize mm voxels, one property each and file indexes 0..3; some
// without points or with one, some running off the grid, some with points exactly on voxel borders or
// next to them, and a few with absurdly distant points.
void AddRandomTracks(TrackArrayFixture& tracks, int count, float voxelSize, unsigned seed)
{
  const float inf = std::numeric_limits<float>::infinity();
  // The first point lies far outside what a 16-bit voxel coordinate can hold, while the next is
  // inside the grid, so the segment between them runs from an absurd position to a normal one.
  tracks.Add({1e12f, 1e12f, 1e12f, 5 * voxelSize, 5.5f * voxelSize, 5 * voxelSize});
  tracks.Add({-1e12f, 3 * voxelSize, 3 * voxelSize, 4 * voxelSize, 11 * voxelSize, 9 * voxelSize});
  // Lines along each axis through the region the Regions' valued ROI marks (x 0..6, y 10..19, z 8..19)
  // and over its edges, with points on voxel borders and the floats on either side of them.
  const int from[3] = {0, 8, 6}, to[3] = {8, kGrid, kGrid};
  // A row's entry for its own axis is a placeholder: the line along x, for instance, runs at y =
  // 12, z = 9 and takes x from k.
  const int through[3][3] = {{0, 12, 9}, {3, 0, 14}, {5, 15, 0}}; // the other coordinates of each line
  // Nine lines result: per axis one just below the borders, one on them and one just above.
  for (int axis = 0; axis < 3; ++axis)
    for (int side = -1; side <= 1; ++side)
    {
      std::vector<float> p;
      // The end is included, so the y and z lines reach coordinate 20, the outer face of the grid,
      // where the last voxel index is 19.
      for (int k = from[axis]; k <= to[axis]; ++k)
      {
        float q[3];
        for (int a = 0; a < 3; ++a)
          q[a] = float(a == axis ? k : through[axis][a]) * voxelSize;
        // Moves to the adjacent float, the smallest step possible: 5.0 becomes about 4.9999995 on
        // the lower side. At k = 0 that step gives a tiny negative number, just off the grid.
        if (side != 0)
          q[axis] = std::nextafter(q[axis], side * inf);
        p.insert(p.end(), q, q + 3);
      }
      tracks.Add(p);
    }
  // A fixed seed repeats the same tracks on the next run, so a track index reported by a failure
  // can be looked up again.
  std::mt19937 rng(seed);
  const float side = kGrid * voxelSize;
  // For 1 mm voxels the starting positions run from -2 to 21 mm, so some tracks begin outside the
  // grid on either side.
  std::uniform_real_distribution<float> pos(-0.1f * side, 1.05f * side);
  std::uniform_real_distribution<float> step(-1.5f * voxelSize, 1.5f * voxelSize), unit(0.0f, 1.0f);
  // Integer distributions include both ends: lengths from 0 to 14 points, borders from 0 to 20
  // with the outer face among them, files 0 to 3.
  std::uniform_int_distribution<int> length(0, 14), border(0, kGrid), file(0, 3);
  for (int i = 0; i < count; ++i)
  {
    const int n = length(rng);
    // Applies to tracks 0, 7, 14 and so on. Their coordinates are redrawn for every point, so the
    // random step at the end of the loop has no effect on them.
    const bool onBorders = i % 7 == 0;
    std::vector<float> p;
    float q[3] = {pos(rng), pos(rng), pos(rng)};
    for (int j = 0; j < n; ++j)
    {
      if (onBorders)
        for (float& c : q)
          c = float(border(rng)) * voxelSize;
      p.insert(p.end(), q, q + 3);
      for (float& c : q)
        c += step(rng);
    }
    // A length of 0 still adds a record, without points, so that the filters and the refresh meet
    // empty tracks too.
    tracks.Add(p, {}, {unit(rng)}, short(file(rng)));
  }
}

// The regions the configurations filter with; they outlive the groups.
struct Regions
{
  explicit Regions(TrackArrayFixture& tracks)
    : voxels(tracks.Dim(), tracks.VoxelSize()), valued(tracks.Dim(), tracks.VoxelSize()),
      sphere(tracks.Dim(), tracks.VoxelSize()),
      gone(std::make_unique<ROIData>(tracks.Dim(), tracks.VoxelSize()))
  {
    // A hand-drawn slab and a few single voxels, moved by an offset.
    for (int y = 6; y < 12; ++y)
      for (int x = 4; x < 15; ++x)
        voxels.AddVoxel(x, y, 9);
    // The offset applies to these as well: (17, 2, 16) becomes (19, 1, 17), in the last column,
    // and (0, 0, 0) becomes (2, -1, 1), which is off the grid in y.
    voxels.AddVoxel(17, 2, 16);
    voxels.AddVoxel(0, 0, 0);
    const int offset[3] = {2, -1, 1};
    voxels.Offset(offset, false);
    // Mask values other than 1 (the weighting sums them), negative ones unmarked, up to the grid's edge.
    std::vector<float> values(size_t(kGrid * kGrid * kGrid), 0.0f);
    // Regions is built anew for each configuration; the fixed seed gives all of them the same
    // mask.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> pick(0, 5);
    const float choices[6] = {0.5f, 2.0f, 3.25f, -1.0f, 0.0f, 1.0f};
    for (int z = 8; z < kGrid; ++z)
      for (int y = 10; y < kGrid; ++y)
        for (int x = 0; x < 7; ++x)
          values[size_t(x + kGrid * (y + kGrid * z))] = choices[pick(rng)];
    const int noOffset[3] = {0, 0, 0};
    valued.SetVolumeMask(values.data(), values.size(), noOffset, 0);
    sphere.SetROIBall(10, 10, 10, 4);
    gone->AddVoxel(5, 5, 5);
  }

  // The filters receive plain addresses of these members, so a Regions object must be declared
  // before the group that uses it and thus be destroyed after it.
  ROIData voxels, valued, sphere;
  std::unique_ptr<ROIData> gone; // deleted after its filter was added
};

struct Config
{
  const char* name;
  // Receives the regions as mutable because one configuration deletes an ROI once its filters
  // exist.
  std::function<void(TrackGroupData&, Regions&)> add;
  // Checked in both directions: a configuration marked true must show no track, and an unmarked
  // one must show at least one. This keeps a comparison from passing merely because everything is
  // hidden by accident.
  bool hidesAll = false;
};

// Takes the filter over and hands it back, so it can be nested inside AddFilter. A negative mode
// keeps the filter's own test mode. The type is checked before each cast because the mode setters
// belong to the derived classes; for other kinds the mode is ignored.
std::unique_ptr<TrackFilter> With(std::unique_ptr<TrackFilter> f, int op, int mode = -1)
{
  f->SetOperator(op);
  if (mode >= 0 && f->GetType() == TrackFilterTypeSlice)
    static_cast<TrackFilterBySlice*>(f.get())->SetTestMode(mode);
  if (mode >= 0 && f->GetType() == TrackFilterTypeROI)
    static_cast<TrackFilterByROI*>(f.get())->SetTestMode(mode);
  return f;
}

const int And = TrackFilterOperatorAnd, Or = TrackFilterOperatorOr, Not = TrackFilterOperatorNot;

// Builds the list afresh on each call. The lambdas do their work later, when the test applies them
// to a new group, and may capture inf and nan by value because those locals are gone by then.
std::vector<Config> Configs()
{
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  return {
    {"cheap kinds, all And",
     [](TrackGroupData& g, Regions&) {
       g.SetSkip(30);
       g.AddFilter(std::make_unique<TrackFilterByLength>(3, 9));
       g.AddFilter(std::make_unique<TrackFilterBySlice>(1, 5, 8));
       g.AddFilter(With(std::make_unique<TrackFilterBySlice>(0, 15, 3), And, TrackTestModeNoPart));
       g.AddFilter(std::make_unique<TrackFilterByCurvature>(0.1, 0.9));
       g.AddFilter(std::make_unique<TrackFilterByProperty>(0.2, 0.8, 0));
       g.AddFilter(std::make_unique<TrackFilterByFileID>(QList<int>{0, 2}));
     }},
    {"length units and bounds between floats",
     [inf](TrackGroupData& g, Regions&) {
       // Neither bound is representable as a float: they would round to 2 and 7, which could
       // change the verdict on a track of exactly that length.
       auto mm = std::make_unique<TrackFilterByLength>(std::nextafter(2.0, 3.0), 7.0000000001);
       mm->m_bInMillimeters = true;
       g.AddFilter(std::move(mm));
       // In float the lower bound would become 0 and the upper one infinity.
       auto withoutLong = std::make_unique<TrackFilterByLength>(1e-300, 1e300);
       withoutLong->m_bInMillimeters = true;
       withoutLong->m_bWithoutLongSegments = true;
       g.AddFilter(std::move(withoutLong));
       g.AddFilter(std::make_unique<TrackFilterByLength>(-inf, 8));
     }},
    {"thresholds that pass nothing",
     [inf, nan](TrackGroupData& g, Regions&) {
       // This first filter leaves some tracks shown. The Or filters after it must add none, since
       // a comparison with NaN is false and no track here reaches 1e300.
       g.AddFilter(std::make_unique<TrackFilterByLength>(0, 6));
       g.AddFilter(With(std::make_unique<TrackFilterByCurvature>(nan, 1), Or));
       g.AddFilter(With(std::make_unique<TrackFilterByLength>(1e300, inf), Or));
       g.AddFilter(With(std::make_unique<TrackFilterByLength>(0, nan), Or));
     }},
    {"an And threshold that is not a number",
     [nan](TrackGroupData& g, Regions&) { g.AddFilter(std::make_unique<TrackFilterByCurvature>(0, nan)); },
     true},
    {"Or, Not and an unknown operator between And filters",
     [](TrackGroupData& g, Regions&) {
       g.SetSkip(50);
       g.AddFilter(std::make_unique<TrackFilterByLength>(4, 12));
       g.AddFilter(With(std::make_unique<TrackFilterBySlice>(2, 3, 6), Or));
       g.AddFilter(With(std::make_unique<TrackFilterByCurvature>(0, 0.3), Not));
       g.AddFilter(With(std::make_unique<TrackFilterByLength>(0, 5), 7));
       g.AddFilter(With(std::make_unique<TrackFilterBySlice>(0, 0, 10), And, TrackTestModeEitherEnd));
       g.AddFilter(With(std::make_unique<TrackFilterBySlice>(1, 4, 12), And, TrackTestModeBothEnds));
       g.AddFilter(With(std::make_unique<TrackFilterByFileID>(QList<int>{1}), Or));
     }},
    {"slabs beyond the voxel bounds' range and on no axis",
     [](TrackGroupData& g, Regions&) {
       // These positions do not fit a signed 16-bit voxel coordinate, which ends at 32767. Cut
       // down to 16 bits, 40000 would turn into -25536 and the slab would land elsewhere.
       g.AddFilter(std::make_unique<TrackFilterBySlice>(0, -40000, 80000));
       g.AddFilter(With(std::make_unique<TrackFilterBySlice>(1, 40000, 5), Or));
       g.AddFilter(With(std::make_unique<TrackFilterBySlice>(2, -70000, 5), Not));
       g.AddFilter(With(std::make_unique<TrackFilterBySlice>(5, 0, 10), Or));
       // The last argument is the largest 32-bit int, so adding any positive start to it overflows
       // plain int arithmetic.
       g.AddFilter(std::make_unique<TrackFilterBySlice>(2, 12, 0x7fffffff));
     }},
    {"voxel ROI first: weighting, with ROIs of every operator",
     [](TrackGroupData& g, Regions& r) {
       g.AddFilter(std::make_unique<TrackFilterBySlice>(1, 2, 14));
       // The first enabled ROI filter supplies the weights, even with other kinds ahead of it. The
       // two ROI filters after it take part in choosing tracks but not in weighting.
       g.AddFilter(std::make_unique<TrackFilterByROI>(&r.voxels));
       g.AddFilter(With(std::make_unique<TrackFilterByROI>(&r.sphere), Or));
       g.AddFilter(With(std::make_unique<TrackFilterByROI>(&r.valued), Not, TrackTestModeNoPart));
     }},
    {"weighting by mask values other than 1",
     [](TrackGroupData& g, Regions& r) {
       g.AddFilter(With(std::make_unique<TrackFilterByROI>(&r.valued), And));
       g.AddFilter(With(std::make_unique<TrackFilterByLength>(0, 10), Or));
     }},
    {"weighting ROI tested by the ends; sphere after it",
     [](TrackGroupData& g, Regions& r) {
       // The operator plays no part in choosing the weighting ROI: this Or filter is the first
       // one, so voxels is used and not the And filter's region below.
       g.AddFilter(With(std::make_unique<TrackFilterByROI>(&r.voxels), Or, TrackTestModeEitherEnd));
       g.AddFilter(With(std::make_unique<TrackFilterByROI>(&r.valued), And, TrackTestModeBothEnds));
       g.AddFilter(With(std::make_unique<TrackFilterByROI>(&r.sphere), Or, TrackTestModeNoPart));
     }},
    {"sphere first: no weighting",
     [](TrackGroupData& g, Regions& r) {
       // A sphere in first place turns weighting off altogether; the voxel ROI behind it does not
       // step in.
       g.AddFilter(std::make_unique<TrackFilterByROI>(&r.sphere));
       g.AddFilter(With(std::make_unique<TrackFilterByROI>(&r.voxels), Or));
     }},
    {"ROI gone",
     [](TrackGroupData& g, Regions& r) {
       g.AddFilter(std::make_unique<TrackFilterByLength>(2, 20));
       g.AddFilter(With(std::make_unique<TrackFilterByROI>(r.gone.get()), Or));
       g.AddFilter(With(std::make_unique<TrackFilterByROI>(r.gone.get()), And));
       // Must follow the AddFilter calls: the filters have to be created with a live ROI that then
       // disappears. Resetting earlier would hand them a null pointer instead, a different case.
       r.gone.reset();
     },
     true},
    {"weighting of every track: an Or ROI that shows nothing more",
     [](TrackGroupData& g, Regions& r) {
       // Tracks shown before this filter stay shown, so all of those are weighted. One that misses
       // the region gets weight 0 and drops out of the shown count.
       g.AddFilter(With(std::make_unique<TrackFilterByROI>(&r.valued), Or));
     }},
    {"cutters and local properties after the ROIs",
     [](TrackGroupData& g, Regions& r) {
       g.AddFilter(std::make_unique<TrackFilterByROI>(&r.voxels));
       g.AddFilter(std::make_unique<TrackFilterByROICutter>(&r.sphere));
       g.AddFilter(With(std::make_unique<TrackFilterByROICutter>(&r.sphere), Or));
       g.AddFilter(std::make_unique<TrackFilterByLocalProperty>("density", 0, 1));
       g.GetLocalProperty("density");
     }},
    {"skip at 0 % under Not hides every track; disabled filters do nothing",
     [](TrackGroupData& g, Regions& r) {
       // The group's first filter is the skip filter, present before anything is added.
       g.GetFilters().front()->SetOperator(Not);
       auto off = std::make_unique<TrackFilterByROI>(&r.voxels);
       // A disabled ROI filter must be passed over in the search for a weighting ROI as well as in
       // the selection.
       off->SetEnabled(false);
       g.AddFilter(std::move(off));
       auto length = std::make_unique<TrackFilterByLength>(100, 200);
       length->SetEnabled(false);
       g.AddFilter(std::move(length));
     },
     true},
  };
}

struct Expected
{
  std::vector<float> weights, mask;
  // After weighting, just the shown track count is redone; points, segments and voxels keep the
  // values from the selection before it.
  int64_t shownTracks = 0, shownPoints = 0, shownSegments = 0, voxels = 0;
};

// What the refresh must give, from the plain run of the filters on a group of its own.
Expected Expect(TrackArrayFixture& tracks, const QList<TrackFilter*>& filters)
{
  // The reference group has weights of its own, but the filter objects are the caller's. They run
  // here as they stand, so Expect has to be called again whenever a filter changes.
  auto ref = MakeGroup(tracks);
  ReferenceRefresh(*ref, filters);
  Expected e;
  e.shownTracks = ref->m_nNumberOfShownTracks;
  e.shownPoints = ref->m_nNumberOfShownPoints;
  e.shownSegments = ref->m_nNumberOfShownSegments;
  // Copied, because the reference group ends with this function.
  e.weights.assign(ref->m_fWeights, ref->m_fWeights + tracks.Count());
  const int* d = tracks.Dim();
  e.mask.assign(size_t(d[0] * d[1] * d[2]), 0.0f);
  // Voxel lists can hold positions outside the grid, from tracks that run off it. Without this
  // check the mask index would leave the array or wrap into another row.
  const auto onGrid = [d](const short* v) {
    return v[0] >= 0 && v[1] >= 0 && v[2] >= 0 && v[0] < d[0] && v[1] < d[1] && v[2] < d[2];
  };
  const auto at = [d](const short* v) { return size_t(v[0] + d[0] * (v[1] + d[1] * v[2])); };
  for (int i = 0; i < tracks.Count(); ++i)
    if (e.weights[size_t(i)] > 0)
      for (int k = 0; k < tracks[i].nNumberOfVoxels; ++k)
      {
        const short* v = tracks[i].nVoxelList + 3 * k;
        // A mask of 0 means not seen so far, so a voxel crossed by several tracks, or listed twice
        // by one, is counted once.
        if (onGrid(v) && e.mask[at(v)] == 0)
        {
          e.mask[at(v)] = 1;
          ++e.voxels;
        }
      }

  // Finds the region that weights: the first enabled ROI filter, whatever its operator. The search
  // stops there even if that filter's ROI turns out to be null.
  const ROIData* roi = nullptr;
  for (TrackFilter* f : filters)
    if (f->m_bEnabled && f->GetType() == TrackFilterTypeROI)
    {
      roi = static_cast<TrackFilterByROI*>(f)->GetROI();
      break;
    }
  // Without a region, or with a sphere or disk, the result stays binary: the mask holds 0 and 1
  // and the weights are those of the filters.
  if (!roi || roi->m_nType == ROITypeSphere || roi->m_nType == ROITypeDisk)
    return e;
  // The weighted mask holds sums instead of marks, so the binary one must be wiped first. The
  // voxel count taken from it is kept.
  std::fill(e.mask.begin(), e.mask.end(), 0.0f);
  float largest = 0;
  for (int i = 0; i < tracks.Count(); ++i)
    if (e.weights[size_t(i)] > 0)
    {
      const float w = float(roi->GetIntersectionWeight(tracks[i]));
      e.weights[size_t(i)] = w;
      largest = std::max(largest, w);
      // Adds the raw weight, before the division by the largest one below. Two tracks of weight 2
      // and 8 through one voxel give 10 there, not 1.25.
      for (int k = 0; k < tracks[i].nNumberOfVoxels; ++k)
        if (onGrid(tracks[i].nVoxelList + 3 * k))
          e.mask[at(tracks[i].nVoxelList + 3 * k)] += w;
    }
  e.shownTracks = 0;
  for (float& w : e.weights)
  {
    // Scales the largest weight to 1: 2 and 8 become 0.25 and 1. If no track meets the region,
    // largest is 0 and the division is skipped.
    if (w > 0 && largest > 0)
      w /= largest;
    e.shownTracks += w > 0 && w <= 1 ? 1 : 0;
  }
  return e;
}

// Compares for exact equality, not within a tolerance, since the refresh has to reproduce the
// plain run bit for bit. The ASSERT checks leave this function at the first mismatch, which avoids
// thousands of messages for one fault; the caller carries on.
void ExpectRefreshAsExpected(const TrackGroupData& g, TrackArrayFixture& tracks, const Expected& e,
                             bool hidesAll = false)
{
  EXPECT_EQ(e.shownTracks, g.m_nNumberOfShownTracks);
  EXPECT_EQ(e.shownPoints, g.m_nNumberOfShownPoints);
  EXPECT_EQ(e.shownSegments, g.m_nNumberOfShownSegments);
  EXPECT_EQ(e.voxels, g.m_nNumberOfVoxels);
  const float* v = tracks.VoxelSize();
  // The product is formed in float and widened afterwards. With 0.9f voxels a product formed in
  // double would differ in the last digits and fail the comparison.
  EXPECT_DOUBLE_EQ(double(float(e.voxels) * v[0] * v[1] * v[2]), g.m_dVolume);
  int shown = 0;
  for (int i = 0; i < tracks.Count(); ++i)
  {
    ASSERT_EQ(e.weights[size_t(i)], g.m_fWeights[i]) << "track " << i;
    shown += g.m_fWeights[i] > 0 ? 1 : 0;
  }
  EXPECT_EQ(hidesAll, shown == 0);
  for (size_t k = 0; k < e.mask.size(); ++k)
    ASSERT_EQ(e.mask[k], g.GetVolumeMaskData()[k]) << "voxel " << k;
}

// The parameter is the voxel size in millimetres, equal on all three axes.
class TrackGroupRefresh : public ::testing::TestWithParam<float>
{
};
} // namespace

TEST_P(TrackGroupRefresh, GivesWhatTheFiltersRunTrackByTrackGive)
{
  TrackArrayFixture tracks(kGrid, kGrid, kGrid, GetParam(), 0, 1);
  AddRandomTracks(tracks, 2600, GetParam(), 11);
  for (const Config& c : Configs())
  {
    SCOPED_TRACE(c.name);
    // New for each configuration, because one of them deletes an ROI that the next would otherwise
    // miss.
    Regions regions(tracks);
    auto g = MakeGroup(tracks);
    c.add(*g, regions);
    // The expectation comes from the group's own filter objects, so both runs see identical
    // thresholds, operators and regions.
    const Expected e = Expect(tracks, g->GetFilters());
    g->RefreshAllFilters();
    ExpectRefreshAsExpected(*g, tracks, e, c.hidesAll);

    // The cut ranges the cutters stored.
    auto ref = MakeGroup(tracks);
    // A second plain run is needed because cut ranges are stored in the group, and the one inside
    // Expect is already gone.
    ReferenceRefresh(*ref, g->GetFilters());
    for (int i = 0; i < tracks.Count(); ++i)
    {
      // Both pairs start at -1, so if neither call writes a range for a track the values still
      // compare equal.
      int a[2] = {-1, -1}, b[2] = {-1, -1};
      ASSERT_EQ(ref->GetCutRange(i, a), g->GetCutRange(i, b)) << i;
      ASSERT_EQ(a[0], b[0]) << i;
      ASSERT_EQ(a[1], b[1]) << i;
    }
  }
}

// 1 mm voxels; and sizes whose voxel borders are not whole millimetres, so that coordinates sit exactly
// on and next to borders where the quotient by the voxel size is an integer only in exact division.
INSTANTIATE_TEST_SUITE_P(VoxelSizes, TrackGroupRefresh, ::testing::Values(1.0f, 1.25f, 0.9f));

TEST(TrackGroupRefresh, LaterRefreshesLeaveNothingOfEarlierMasks)
{
  // Few tracks set few voxels, which a refresh clears one by one; many set much of the grid.
  for (int count : {30, 900})
  {
    SCOPED_TRACE(count);
    TrackArrayFixture tracks(kGrid, kGrid, kGrid, 1.0f, 0, 1);
    AddRandomTracks(tracks, count, 1.0f, 5);
    Regions regions(tracks);
    auto group = MakeGroup(tracks);
    TrackGroupData& g = *group;
    auto* roi = HandOver(g, std::make_unique<TrackFilterByROI>(&regions.valued));
    // Kept at hand, like the ROI filter, because the steps below reconfigure both while the group
    // goes on using them.
    auto* slab = HandOver(g, std::make_unique<TrackFilterBySlice>(0, 0, 6));

    auto other = MakeGroup(tracks);
    other->AddFilter(std::make_unique<TrackFilterBySlice>(2, 8, 4));
    // Has to be refreshed before it serves as a filter, so that its weights reflect its slab.
    other->RefreshAllFilters();

    // Weighted; then binary with other tracks; weighted again after the mask was written from outside,
    // after a weighting outside a refresh, after a copy refreshed on its own, and after a refresh
    // weighted by another group.
    const std::vector<std::function<void()>> steps = {
      [] {},
      [&] {
        // With the ROI off the mask turns binary, and the moved slab selects other tracks. Sums
        // left from the weighted mask would show up in voxels that are no longer crossed.
        roi->SetEnabled(false);
        slab->SetSlice(10);
      },
      [&] {
        // Index 5 is voxel (5, 0, 0). No track list accounts for this value, so a refresh that
        // clears just the voxels of its previous tracks could leave it behind.
        g.GetVolumeMaskData()[5] = 7;
        roi->SetEnabled(true);
      },
      [&] { g.UpdateWeightedData(&regions.voxels); },
      [&] {
        // The copy is refreshed, checked and destroyed within this step. The original must neither
        // lose its mask nor take the copy's state for its own.
        TrackGroupData copy(&g);
        copy.RefreshAllFilters();
        ExpectRefreshAsExpected(copy, tracks, Expect(tracks, copy.GetFilters()));
      },
      [&] {
        auto* byGroup = HandOver(g, std::make_unique<TrackFilterByTrackGroup>(other.get()));
        roi->SetEnabled(false);
        // This refresh is not compared. It leaves the group in the state produced by the other
        // group's filter, and the refresh after the step has to recover from it.
        g.RefreshAllFilters();
        g.RemoveFilter(byGroup);
        roi->SetEnabled(true);
      },
    };
    // The order matters: each step starts from the mask the previous one left, with the first
    // giving the weighted starting state.
    for (size_t s = 0; s < steps.size(); ++s)
    {
      SCOPED_TRACE(s);
      steps[s]();
      // Computed after the step, since several steps change the filters.
      const Expected e = Expect(tracks, g.GetFilters());
      g.RefreshAllFilters();
      ExpectRefreshAsExpected(g, tracks, e);
    }
  }
}

TEST(TrackGroupRefresh, FixedMembershipMasksTheListedTracks)
{
  TrackArrayFixture tracks(kGrid, kGrid, kGrid, 1.0f, 0, 1);
  AddRandomTracks(tracks, 700, 1.0f, 9);
  auto group = MakeGroup(tracks);
  TrackGroupData& g = *group;
  g.AddFilter(std::make_unique<TrackFilterByLength>(3, 9));
  g.RefreshAllFilters(); // a mask to clear
  QList<int> listed;
  for (int i = 0; i < tracks.Count(); i += 3)
    listed.append(i);
  // The selection must be in place before the flag is set and the refresh runs. The refresh then
  // keeps these tracks, although the length filter on its own would choose differently.
  g.SetByIndices(listed);
  g.m_bFixedMembership = true;
  g.RefreshAllFilters();

  // The plain run gives the weights of SetByIndices here: a group with no filter but an ROI-free list.
  auto ref = MakeGroup(tracks);
  // Not refreshed: SetByIndices alone sets the weights and counters read below.
  ref->SetByIndices(listed);
  Expected e;
  e.weights.assign(ref->m_fWeights, ref->m_fWeights + tracks.Count());
  e.shownTracks = ref->m_nNumberOfShownTracks;
  e.shownPoints = ref->m_nNumberOfShownPoints;
  e.shownSegments = ref->m_nNumberOfShownSegments;
  // The mask is rebuilt by hand from the listed tracks, since the reference group supplies just
  // weights and counters.
  e.mask.assign(size_t(kGrid * kGrid * kGrid), 0.0f);
  for (int i : listed)
    for (int k = 0; k < tracks[i].nNumberOfVoxels; ++k)
    {
      const short* v = tracks[i].nVoxelList + 3 * k;
      if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[0] >= kGrid || v[1] >= kGrid || v[2] >= kGrid)
        continue;
      float& m = e.mask[size_t(v[0] + kGrid * (v[1] + kGrid * v[2]))];
      // The count must come before the mark; the other way round no voxel would be seen as new.
      e.voxels += m == 0 ? 1 : 0;
      m = 1;
    }
  ExpectRefreshAsExpected(g, tracks, e);
}

TEST(TrackGroupRefresh, LengthBoundsNextToATracksLengthDecideAsTheFilterDoes)
{
  TrackArrayFixture tracks(kGrid, kGrid, kGrid, 1.0f, 0, 1);
  AddRandomTracks(tracks, 300, 1.0f, 21);
  // Bounds at a track's length, the doubles just beside it and halfway to the neighbouring floats.
  const double length = tracks[40].fLength;
  // A positive length makes sure that the bounds are built around a real track and not an empty
  // one.
  ASSERT_GT(length, 0);
  const double inf = std::numeric_limits<double>::infinity();
  // The neighbour is taken in float and then widened. The next double after the length is far
  // closer, so the two give different kinds of bounds.
  const double up = std::nextafter(float(length), float(inf));
  const double down = std::nextafter(float(length), -float(inf));
  // The doubles right beside the length round back to it as floats, and the halfway values are
  // ties. A comparison on rounded bounds could go wrong at just these places.
  const double bounds[] = {length, std::nextafter(length, inf), std::nextafter(length, -inf),
                           (length + up) / 2, (length + down) / 2};
  // All 25 pairs are tried, among them equal bounds and a low one above the high one, where no
  // length can lie between them.
  for (double low : bounds)
    for (double high : bounds)
    {
      SCOPED_TRACE(testing::Message() << low << " .. " << high);
      auto g = MakeGroup(tracks);
      auto* f = HandOver(*g, std::make_unique<TrackFilterByLength>(low, high));
      f->m_bInMillimeters = true;
      g->RefreshAllFilters();
      // Compares with the filter's own Test instead of Expect, so each track's verdict is checked
      // directly against the weight from the refresh.
      for (int i = 0; i < tracks.Count(); ++i)
        ASSERT_EQ(f->Test(g.get(), tracks[i], i), g->m_fWeights[i] > 0) << i;
    }
}

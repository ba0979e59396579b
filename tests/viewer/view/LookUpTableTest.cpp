/*
 * Checks how track directions and scalars become colours. A direction is matched to the nearest
 * entry of a fixed preset table, and the index of that entry is the scalar that picks a colour
 * from the table filled by Build. The tests first pin down the preset table, then compare the
 * lookup with a plain scan over it, and then check the colours under different axis orders,
 * brightness values and table types. The rest covers the threshold pairs, the grid, ODF and helix
 * calculations, and the mutex shared by the groups of a view. Each test works on its own
 * LookUpTable.
 */
#include "LookUpTable.h"
#include "OdfFunc.h"

#include <gtest/gtest.h>

#include <vtkColorTransferFunction.h>
#include <vtkLookupTable.h>
#include <vtkNew.h>

#include <QMutexLocker>

#include <array>
#include <cmath>
#include <random>
#include <set>
#include <thread>

namespace
{

const int kCount = LookUpTable::NumberOfPresetColors;
// Rounding to a byte shifts a colour by at most half a step of 1/255, about 0.002. The small
// addition absorbs floating-point error.
const double kByte = 0.5 / 255 + 1e-9; // vtkLookupTable keeps its colours as bytes

// Points at the three components of preset i inside the flat table; the index is not checked.
const float* Preset(int i)
{
  return LookUpTable::GetPresetColors() + 3 * i;
}

// The plain definition of the lookup: every preset in index order, a candidate when each component is
// within 0.05, the strictly smallest squared distance wins (so the lowest index on a tie), 0 without one.
// Left uninstrumented: it runs over every preset for more than 100,000 directions.
__attribute__((no_sanitize("address", "undefined"))) int ScanNearest(const float* dir)
{
  const float* presets = LookUpTable::GetPresetColors();
  // Any start above the largest candidate distance will do: three components within 0.05 give at
  // most 3 * 0.0025 = 0.0075.
  float best = 100;
  int winner = 0;
  for (int i = 0; i < kCount; i++)
  {
    const float* e = presets + 3 * i;
    float dx = e[0] - dir[0], dy = e[1] - dir[1], dz = e[2] - dir[2];
    // Comparisons with NaN are false, so a direction with a NaN component has no candidate and the
    // scan returns 0.
    if (std::fabs(dx) < 0.05 && std::fabs(dy) < 0.05 && std::fabs(dz) < 0.05)
    {
      float d = dx * dx + dy * dy + dz * dz;
      if (d < best)
      {
        best = d;
        winner = i;
      }
    }
  }
  return winner;
}

// Neither vector needs unit length, since the dot product is divided by both lengths. Rounding can
// push the cosine of parallel vectors just above 1, where acos would return NaN, hence the cap.
double AngleDegrees(const float* a, const float* b)
{
  double dot = 0, la = 0, lb = 0;
  for (int k = 0; k < 3; k++)
  {
    dot += double(a[k]) * b[k];
    la += double(a[k]) * a[k];
    lb += double(b[k]) * b[k];
  }
  return std::acos(std::min(1.0, dot / std::sqrt(la * lb))) * 180 / M_PI;
}

// Reads entry i and, on the way, expects it to be fully opaque.
std::array<double, 3> TableColor(vtkLookupTable* lut, int i)
{
  double rgba[4];
  lut->GetTableValue(i, rgba);
  EXPECT_DOUBLE_EQ(rgba[3], 1.0);
  return {rgba[0], rgba[1], rgba[2]};
}

} // namespace

TEST(LookUpTable, PresetTableIsTheSubdividedOctantMirroredIntoFourQuarters)
{
  LookUpTable lut;
  // Collects the points exactly as stored, so a duplicate would leave the set smaller than 560. A
  // triangle with 33 points on each edge has 33 * 34 / 2 = 561 points, and one corner is left out.
  std::set<std::array<float, 3>> base;
  int onEdge[3] = {0, 0, 0};
  for (int i = 0; i < 560; i++)
  {
    const float* e = Preset(i);
    EXPECT_GE(e[0], 0) << i;
    EXPECT_GE(e[1], 0) << i;
    EXPECT_GE(e[2], 0) << i;
    EXPECT_NEAR(std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]), 1.0, 2e-6) << i;
    EXPECT_NE(e[0], 1.0f) << "the corner (1, 0, 0) is left out";
    base.insert({e[0], e[1], e[2]});
    for (int k = 0; k < 3; k++)
      onEdge[k] += e[k] == 0;
    // Every component is stored rounded to six decimals.
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(e[k] * 1e6, std::round(e[k] * 1e6), 0.05) << i;

    // The three copies follow at offsets of 560 and flip the signs of y and z only; x stays
    // non-negative. A zero component becomes -0.0 in a copy, which still compares equal.
    const float* m1 = Preset(i + 560);
    const float* m2 = Preset(i + 1120);
    const float* m3 = Preset(i + 1680);
    EXPECT_EQ(m1[0], e[0]);
    EXPECT_EQ(m1[1], -e[1]);
    EXPECT_EQ(m1[2], e[2]);
    EXPECT_EQ(m2[0], e[0]);
    EXPECT_EQ(m2[1], -e[1]);
    EXPECT_EQ(m2[2], -e[2]);
    EXPECT_EQ(m3[0], e[0]);
    EXPECT_EQ(m3[1], e[1]);
    EXPECT_EQ(m3[2], -e[2]);
  }
  EXPECT_EQ(base.size(), 560u);
  // 33 points on each edge of the triangle; the edges through (1, 0, 0) lose that corner.
  EXPECT_EQ(onEdge[0], 33);
  // The edges y = 0 and z = 0 both end in the missing corner, so they have one point fewer than
  // the edge x = 0.
  EXPECT_EQ(onEdge[1], 32);
  EXPECT_EQ(onEdge[2], 32);
  EXPECT_EQ(Preset(0)[0], 0.0f);
  EXPECT_EQ(Preset(0)[1], 0.0f);
  EXPECT_EQ(Preset(0)[2], 1.0f);

  // Neighbouring points lie 2.8 degrees apart along the edges, a little more inside the triangle.
  double widest = 0, narrowest = 180;
  // For each point, finds the angle to its closest other point, then keeps the largest and
  // smallest of these angles. An edge of 90 degrees cut into 32 steps gives 2.8125 degrees.
  for (int i = 0; i < 560; i++)
  {
    double nearest = 180;
    for (int j = 0; j < 560; j++)
      if (j != i)
        nearest = std::min(nearest, AngleDegrees(Preset(i), Preset(j)));
    widest = std::max(widest, nearest);
    narrowest = std::min(narrowest, nearest);
  }
  EXPECT_NEAR(narrowest, 90.0 / 32, 0.01);
  EXPECT_LT(widest, 4.5);
}

TEST(LookUpTable, GetScalarAnswersLikeTheIndexOrderScan)
{
  LookUpTable lut;
  // The fixed seed makes each run test the same directions, so a mismatch can be reproduced.
  std::mt19937 rng(20240611);
  std::normal_distribution<float> gauss;
  std::uniform_real_distribution<float> uniform(-1.2f, 1.2f);
  // Slightly wider than the candidate range of 0.05, so some moved presets fall outside the reach
  // of the preset they came from.
  std::uniform_real_distribution<float> jitter(-0.06f, 0.06f);
  std::vector<std::array<float, 3>> dirs;
  // Random unit directions folded to x >= 0, as the track groups ask.
  for (int n = 0; n < 100000; n++)
  {
    float v[3] = {gauss(rng), gauss(rng), gauss(rng)};
    float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // One factor both normalises the vector and flips it when x is negative; a direction and its
    // opposite are the same to a track.
    float s = (v[0] < 0 ? -1.0f : 1.0f) / len;
    dirs.push_back({v[0] * s, v[1] * s, v[2] * s});
  }
  // Every preset itself (ties between copies on the mirror planes), presets moved by up to the
  // candidate range, arbitrary points of the cube, and points on the index's cell boundaries.
  for (int i = 0; i < kCount; i++)
  {
    const float* e = Preset(i);
    dirs.push_back({e[0], e[1], e[2]});
    dirs.push_back({e[0] + jitter(rng), e[1] + jitter(rng), e[2] + jitter(rng)});
    // Puts x at the limit of the candidate range and z just inside it, where a difference in
    // rounding or in the comparison would show.
    dirs.push_back({e[0] + 0.05f, e[1], e[2] - 0.0499f});
  }
  for (int n = 0; n < 5000; n++)
    dirs.push_back({uniform(rng), uniform(rng), uniform(rng)});
  for (int k = -12; k <= 12; k++)
  {
    // Runs from -1.2 at k = -12 to 1.2 at k = 12 in steps of 0.1, so it passes both ends of the
    // unit range.
    float b = -1.1f + 0.1f * (k + 11);
    // Beyond |b| = 1 the term 1 - b * b is negative, for example -0.44 at 1.2, and has to be cut
    // to zero before the square root.
    dirs.push_back({b, 0.0f, std::sqrt(std::max(0.0f, 1 - b * b))});
    dirs.push_back({0.05f + b, b, 0.3f});
  }

  int mismatches = 0;
  for (const auto& d : dirs)
  {
    int expected = ScanNearest(d.data());
    float got = lut.GetScalar(d.data());
    // The count rises only on a mismatch, and only the first nine are printed, so a broken lookup
    // does not flood the output. Preset indices are small enough to be exact as floats.
    if (got != float(expected) && ++mismatches < 10)
      ADD_FAILURE() << "(" << d[0] << ", " << d[1] << ", " << d[2] << "): " << got << " instead of "
                    << expected;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(LookUpTable, GetScalarEdgeCases)
{
  LookUpTable lut;
  const float z[3] = {0, 0, 1};
  // The copy at entry 560 is equally near, so this also checks that the lowest index wins a tie.
  EXPECT_EQ(lut.GetScalar(z), 0.0f) << "(0, 0, 1) is entry 0 and its mirror copies come later";

  const float x[3] = {1, 0, 0};
  // The table has no entry at (1, 0, 0), so the answer must be a point one step away, about 2.8
  // degrees.
  int i = int(lut.GetScalar(x));
  EXPECT_NE(i, 0);
  EXPECT_LT(AngleDegrees(Preset(i), x), 3.0) << "the corner's neighbour, entry " << i;

  const float far[3] = {2, 0, 0};
  const float nan[3] = {NAN, 0, 1};
  const float inf[3] = {INFINITY, 0, 1};
  // With x = 2 no preset is within 0.05, and the NaN and infinite inputs have no candidate either.
  // All three fall back to entry 0.
  EXPECT_EQ(lut.GetScalar(far), 0.0f);
  EXPECT_EQ(lut.GetScalar(nan), 0.0f);
  EXPECT_EQ(lut.GetScalar(inf), 0.0f);

  const float y[3] = {0.3f, 0.9f, 0.3f};
  // The direction must have a non-zero answer first, or the zero expected after the change of
  // table type would prove nothing.
  EXPECT_NE(lut.GetScalar(y), 0.0f);
  lut.m_nTableType = 1;
  EXPECT_EQ(lut.GetScalar(y), 0.0f) << "solid colour uses a single entry";
}

TEST(LookUpTable, DirectionVectorPicksTheChannelOrder)
{
  // Default frame: which of |x|, |y|, |z| feeds red, green and blue.
  const int sources[6][3] = {{0, 1, 2}, {0, 2, 1}, {2, 0, 1}, {1, 0, 2}, {1, 2, 0}, {2, 1, 0}};
  LookUpTable lut;
  // An entry with three clearly different components.
  int probe = -1;
  // The gaps of 0.2 and 0.1 between the components keep the channels apart. Even at brightness 0.4
  // the smaller gap is still 0.04, well above the byte tolerance, so a swapped pair is caught.
  for (int i = 0; i < 560 && probe < 0; i++)
  {
    const float* e = Preset(i);
    if (e[0] > 0.2 && e[1] > e[0] + 0.2 && e[2] > e[1] + 0.1)
      probe = i;
  }
  ASSERT_GE(probe, 0);
  const int mirrored = probe + 1120; // (x, -y, -z): signs do not matter to the colours
  // Row n of the sources gives the component behind each channel: for n = 2, red reads |z|, green
  // |x| and blue |y|.
  for (int n = 0; n < 6; n++)
  {
    SCOPED_TRACE(n);
    lut.SetDirectionVector(n);
    EXPECT_EQ(lut.GetDirectionVector(), n);
    double r[3], g[3], b[3];
    lut.GetRefVectors(r, g, b);
    // Blue is always red x green, and each is one of the coordinate axes.
    EXPECT_DOUBLE_EQ(b[0], r[1] * g[2] - r[2] * g[1]);
    EXPECT_DOUBLE_EQ(b[1], r[2] * g[0] - r[0] * g[2]);
    EXPECT_DOUBLE_EQ(b[2], r[0] * g[1] - r[1] * g[0]);
    // Only the magnitude is compared, as blue can point backwards: for n = 1, red is x and green
    // is z, and their cross product is -y.
    EXPECT_EQ(std::fabs(r[sources[n][0]]), 1.0);
    EXPECT_EQ(std::fabs(g[sources[n][1]]), 1.0);
    EXPECT_EQ(std::fabs(b[sources[n][2]]), 1.0);

    for (double brightness : {1.0, 0.4})
    {
      lut.m_nTableType = 0;
      lut.m_dBrightness = brightness;
      vtkNew<vtkLookupTable> table;
      ASSERT_TRUE(lut.Build(table));
      ASSERT_EQ(table->GetNumberOfTableValues(), kCount);
      EXPECT_DOUBLE_EQ(table->GetTableRange()[0], 0);
      // A range from 0 to the last index makes scalar i select entry i, which is what GetScalar
      // relies on.
      EXPECT_DOUBLE_EQ(table->GetTableRange()[1], kCount - 1);
      for (int entry : {probe, mirrored})
      {
        const float* e = Preset(entry);
        auto c = TableColor(table, entry);
        // Brightness blends each channel towards white. A component of 0.5 at brightness 0.4
        // becomes 0.5 * 0.4 + 0.6 = 0.8.
        for (int k = 0; k < 3; k++)
          EXPECT_NEAR(c[k], std::fabs(e[sources[n][k]]) * brightness + (1 - brightness), kByte) << k;
      }
    }
  }
}

TEST(LookUpTable, DirectionalColoursFollowBrightness)
{
  LookUpTable lut;
  vtkNew<vtkLookupTable> table;
  ASSERT_TRUE(lut.Build(table));
  // Entry 0 is the direction (0, 0, 1), which is pure blue in the default channel order.
  auto blue = TableColor(table, 0);
  EXPECT_NEAR(blue[0], 0, 1e-9);
  EXPECT_NEAR(blue[1], 0, 1e-9);
  EXPECT_NEAR(blue[2], 1, 1e-9);

  // The entry nearest to equal angles with the three axes is close to grey.
  const float diagonal[3] = {0.57735f, 0.57735f, 0.57735f};
  int nearDiagonal = int(lut.GetScalar(diagonal));
  auto grey = TableColor(table, nearDiagonal);
  for (int k = 0; k < 3; k++)
  {
    EXPECT_NEAR(grey[k], Preset(nearDiagonal)[k], kByte + 2e-6);
    // The tolerance is wide because the nearest preset need not lie exactly on the diagonal.
    EXPECT_NEAR(grey[k], 0.577, 0.05);
  }

  // At zero brightness the direction drops out of the blend and each channel becomes 1. A sample
  // of every 37th entry is checked.
  lut.m_dBrightness = 0;
  vtkNew<vtkLookupTable> white;
  ASSERT_TRUE(lut.Build(white));
  for (int i = 0; i < kCount; i += 37)
    for (double c : TableColor(white, i))
      EXPECT_DOUBLE_EQ(c, 1.0) << i;
}

TEST(LookUpTable, ReferenceFrameIsMadeOrthogonal)
{
  LookUpTable lut;
  // Landmarks (0,0,0), (0,2,0), (1,1,0) give the axes (0,1,0) and (1,0,0).
  const double a[3] = {0, 1, 0}, b[3] = {1, 0, 0};
  lut.InitialRefVectors(a, b);
  double r[3], g[3], bl[3];
  lut.GetRefVectors(r, g, bl);
  EXPECT_EQ(std::vector<double>(r, r + 3), (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(std::vector<double>(g, g + 3), (std::vector<double>{1, 0, 0}));
  // Red x green is (0, 1, 0) x (1, 0, 0) = (0, 0, -1), so blue follows from the order of the two
  // inputs.
  EXPECT_EQ(std::vector<double>(bl, bl + 3), (std::vector<double>{0, 0, -1}));

  // Axis 1 and the input for axis 2 are normalised; the orthogonalised axis 2 is not normalised again.
  const float fa[3] = {2, 0, 0}, fb[3] = {1, 1, 0};
  // The second input becomes (0.707, 0.707, 0) when normalised. Taking away its part along x
  // leaves (0, 0.707, 0), whose length is the sqrt(0.5) expected below.
  lut.InitialRefVectors(fa, fb);
  float fr[3], fg[3];
  lut.GetRefVectors(fr, fg); // blue is optional
  EXPECT_FLOAT_EQ(fr[0], 1);
  EXPECT_FLOAT_EQ(fg[0], 0);
  EXPECT_NEAR(fg[1], std::sqrt(0.5), 1e-6);
  EXPECT_FLOAT_EQ(fg[2], 0);

  lut.m_nDirectionScheme = 2;
  lut.SetDirectionVector(3);
  lut.Reset();
  lut.GetRefVectors(r, g, bl);
  EXPECT_EQ(std::vector<double>(r, r + 3), (std::vector<double>{1, 0, 0})) << "Reset restores vector 0";
  EXPECT_EQ(std::vector<double>(g, g + 3), (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(lut.m_nDirectionScheme, 2) << "Reset keeps the scheme";
}

TEST(LookUpTable, ScalarThresholdsAreIndexedPairs)
{
  LookUpTable lut;
  double pair[2] = {-1, -1};
  // A new table has no pairs, so even index 0 is refused.
  EXPECT_FALSE(lut.GetScalarThreshold(0, pair));
  lut.AddScalarThreshold(0, 10);
  lut.AddScalarThreshold(5, 7);
  lut.AddScalarThreshold(-3, 3);

  // Set to a known value to show that a refused call leaves the current scalar alone, while a
  // successful one switches to the pair it changed.
  lut.m_nScalarIndex = 0;
  EXPECT_FALSE(lut.SetScalarThreshold(3, 1, 2)) << "index equal to the pair count";
  EXPECT_FALSE(lut.SetScalarThreshold(-1, 1, 2));
  EXPECT_EQ(lut.m_nScalarIndex, 0);
  EXPECT_TRUE(lut.SetScalarThreshold(1, 4, 8));
  EXPECT_EQ(lut.m_nScalarIndex, 1);
  ASSERT_TRUE(lut.GetScalarThreshold(1, pair));
  EXPECT_EQ(pair[0], 4);
  EXPECT_EQ(pair[1], 8);

  pair[0] = pair[1] = 99;
  EXPECT_FALSE(lut.GetScalarThreshold(3, pair));
  EXPECT_EQ(pair[0], 99) << "output untouched";

  // An index past the end removes nothing, so the pairs checked below are still in place.
  lut.RemoveScalarThreshold(7); // nothing
  // Removing the first pair moves the others down: (4, 8) becomes index 0 and (-3, 3) index 1.
  lut.RemoveScalarThreshold(0);
  ASSERT_TRUE(lut.GetScalarThreshold(0, pair));
  EXPECT_EQ(pair[0], 4);
  ASSERT_TRUE(lut.GetScalarThreshold(1, pair));
  EXPECT_EQ(pair[0], -3);
  EXPECT_FALSE(lut.GetScalarThreshold(2, pair));

  lut.Reset();
  EXPECT_FALSE(lut.GetScalarThreshold(0, pair));
}

TEST(LookUpTable, BuildFillsTheTableOfEachColourCode)
{
  LookUpTable lut;
  lut.m_nTableType = 1;
  lut.m_dSolidColor[0] = 1;
  lut.m_dSolidColor[1] = 0.5;
  lut.m_dSolidColor[2] = 0;
  // Half brightness blends (1, 0.5, 0) with white: 0.5 + 0.5 = 1, 0.25 + 0.5 = 0.75 and 0 + 0.5 =
  // 0.5. The hue is then (0.75 - 0.5) / (1 - 0.5) / 6 = 1/12.
  lut.m_dBrightness = 0.5;
  vtkNew<vtkLookupTable> solid;
  ASSERT_TRUE(lut.Build(solid));
  // The blended colour (1, 0.75, 0.5) as one hue, saturation and value over the whole table.
  EXPECT_NEAR(solid->GetHueRange()[0], 1.0 / 12, 1e-9);
  EXPECT_NEAR(solid->GetHueRange()[1], 1.0 / 12, 1e-9);
  EXPECT_NEAR(solid->GetSaturationRange()[0], 0.5, 1e-9);
  EXPECT_NEAR(solid->GetSaturationRange()[1], 0.5, 1e-9);
  EXPECT_NEAR(solid->GetValueRange()[0], 1.0, 1e-9);
  EXPECT_NEAR(solid->GetValueRange()[1], 1.0, 1e-9);
  double first[4], last[4];
  solid->GetTableValue(0, first);
  solid->GetTableValue(solid->GetNumberOfTableValues() - 1, last);
  for (int k = 0; k < 4; k++)
    EXPECT_EQ(first[k], last[k]) << k;
  double rgb[3];

  lut.m_nTableType = 2;
  vtkNew<vtkLookupTable> helix;
  ASSERT_TRUE(lut.Build(helix));
  // The range ends at 1 to match GetHelixScalar, which gives the angle as a fraction of pi.
  EXPECT_DOUBLE_EQ(helix->GetTableRange()[1], 1.0);
  EXPECT_DOUBLE_EQ(helix->GetHueRange()[0], 0.0);
  EXPECT_DOUBLE_EQ(helix->GetHueRange()[1], 1.0);

  lut.m_nTableType = 5;
  vtkNew<vtkLookupTable> distance;
  ASSERT_TRUE(lut.Build(distance));
  // The colours run from red at 0 to green at 1.
  distance->GetColor(0, rgb);
  EXPECT_NEAR(rgb[0], 1, 1e-6);
  EXPECT_NEAR(rgb[1], 0, 1e-6);
  distance->GetColor(1, rgb);
  EXPECT_NEAR(rgb[0], 0, 1e-6);
  EXPECT_NEAR(rgb[1], 1, 1e-6);

  // For these types Build reports success but leaves the table alone; an unchanged modification
  // time shows that no setter altered it.
  for (int type : {4, 6, 7, 8})
  {
    lut.m_nTableType = type;
    vtkNew<vtkLookupTable> untouched;
    vtkMTimeType before = untouched->GetMTime();
    EXPECT_TRUE(lut.Build(untouched)) << type;
    EXPECT_EQ(untouched->GetMTime(), before) << type;
  }

  lut.m_nTableType = 0;
  vtkNew<vtkColorTransferFunction> wrongKind;
  // Table type 0 fills a vtkLookupTable only, so another kind of table, or none, is refused.
  EXPECT_FALSE(lut.Build(wrongKind));
  EXPECT_FALSE(lut.Build(nullptr));
}

TEST(LookUpTable, ScalarSpectrumSpansTheThresholdsOfTheScalar)
{
  LookUpTable lut(3);
  lut.AddScalarThreshold(0, 1);
  lut.AddScalarThreshold(10, 20);
  lut.m_nScalarIndex = 1;
  // Groups of four numbers: a position from 0 to 1, then red, green and blue. The position is
  // scaled to the thresholds of the current scalar, so 0.25 between 10 and 20 lands on 12.5.
  lut.m_listScalarSpectrum = {0, 1, 0, 0, 0.25, 0, 1, 0, 1, 0, 0, 1};
  vtkNew<vtkColorTransferFunction> ctf;
  ASSERT_TRUE(lut.Build(ctf));
  ASSERT_EQ(ctf->GetSize(), 3);
  const double expected[3][4] = {{10, 1, 0, 0}, {12.5, 0, 1, 0}, {20, 0, 0, 1}};
  for (int i = 0; i < 3; i++)
  {
    // VTK writes six values for a node: position, red, green, blue, midpoint and sharpness. Only
    // the first four are compared.
    double node[6];
    ctf->GetNodeValue(i, node);
    for (int k = 0; k < 4; k++)
      EXPECT_DOUBLE_EQ(node[k], expected[i][k]) << i << " " << k;
  }

  lut.m_listScalarSpectrum.clear();
  vtkNew<vtkColorTransferFunction> empty;
  // An empty spectrum is not an error as long as the scalar has thresholds; the function just gets
  // no nodes.
  EXPECT_TRUE(lut.Build(empty));
  EXPECT_EQ(empty->GetSize(), 0);

  lut.m_nScalarIndex = 2; // no thresholds for it
  vtkNew<vtkColorTransferFunction> none;
  EXPECT_FALSE(lut.Build(none));
  EXPECT_EQ(none->GetSize(), 0);
  vtkNew<vtkLookupTable> wrongKind;
  EXPECT_FALSE(lut.Build(wrongKind));
}

TEST(LookUpTable, GridColourStripesWhiteWhereTheCosineFallsBelowMinusHalf)
{
  LookUpTable lut;
  float v[3] = {0.5f, -1.0f, 0.25f};
  unsigned char rgba[4];
  lut.GetGridColor(v, 0, 3.0, rgba);
  // Each channel is the magnitude of one component times 255, so the sign of -1 does not matter.
  EXPECT_EQ(rgba[0], 127); // 127.5 truncated
  EXPECT_EQ(rgba[1], 255);
  EXPECT_EQ(rgba[2], 63);
  EXPECT_EQ(rgba[3], 255);
  // The cosine of pi is -1, below the limit of -0.5, so the colour gives way to white.
  lut.GetGridColor(v, M_PI, 1.0, rgba);
  EXPECT_EQ(rgba[0], 255);
  EXPECT_EQ(rgba[1], 255);
  EXPECT_EQ(rgba[2], 255);
  EXPECT_EQ(rgba[3], 255);
  float longer[3] = {1.5f, 0, 0};
  lut.GetGridColor(longer, 0, 1.0, rgba);
  // 1.5 * 255 = 382 does not fit a byte; wrapping would leave 126.
  EXPECT_EQ(rgba[0], 255) << "saturates instead of wrapping";
}

TEST(LookUpTable, OdfColourTakesTheAxisOrder)
{
  LookUpTable lut;
  short vertices[3] = {0, 1, 179}; // (0,0,1), (0,1,0), (0.994,-0.108,0)
  float v[3] = {0.6f, 0.0f, 0.8f};
  // Each value is |v . vertex| * 255, truncated: 0.8 against the first vertex gives 204, 0 against
  // the second, and 0.6 * 0.994 against the third gives 152.
  const int c[3] = {int(0.8f * 255), 0, int(std::fabs(0.6f * 0.994f) * 255)};
  const int orders[7][3] = {{0, 1, 2}, {0, 2, 1}, {2, 0, 1}, {1, 0, 2}, {1, 2, 0}, {2, 1, 0}, {0, 1, 2}};
  // The last argument, 9, is outside the known orders and is expected to act like order 0.
  const int orderArgs[7] = {0, 1, 2, 3, 4, 5, 9};
  for (int n = 0; n < 7; n++)
  {
    unsigned char rgba[4];
    lut.GetOdfColor(v, vertices, rgba, orderArgs[n]);
    for (int k = 0; k < 3; k++)
      EXPECT_EQ(rgba[k], c[orders[n][k]]) << "order " << orderArgs[n] << " channel " << k;
    EXPECT_EQ(rgba[3], 255);
  }
}

TEST(LookUpTable, HelixScalarIsTheAngleToTheAxisAsAFractionOfPi)
{
  const float axis[3] = {0, 0, 1}, centre[3] = {0, 0, 0};
  const float right[3] = {1, 0, 0}, left[3] = {-1, 0, 0}, onAxis[3] = {0, 0, 5};
  const float s = float(std::sqrt(0.5));
  struct
  {
    const float* p;
    float dir[3];
    bool invert;
    float expected;
  } cases[] = {
      {right, {0, 0, 1}, false, 0.0f},    // along the axis
      {right, {0, 1, 0}, false, 0.5f},    // across it
      {right, {0, s, s}, false, 0.25f},   // 45 degrees, turning one way about the axis
      {right, {0, -s, -s}, false, 0.25f}, // the same axis, opposite sense
      {left, {0, s, s}, false, 0.75f},    // the other side of the axis mirrors the angle
      {right, {0, -s, s}, false, 0.75f},  // the other handedness
      {right, {0, s, s}, true, 0.75f},    // inverted
      {onAxis, {0, s, s}, false, 0.25f},  // no radial direction: no mirroring
  };
  for (const auto& c : cases)
    EXPECT_NEAR(LookUpTable::GetHelixScalar(c.p, c.dir, centre, axis, 0, c.invert), c.expected, 1e-6)
        << c.p[0] << " " << c.dir[1] << " " << c.dir[2] << " " << c.invert;

  // Algorithm 1: the radial part of the direction per distance from the axis line.
  const float far[3] = {2, 0, 3}, outward[3] = {1, 0, 0};
  // The point lies 2 from the axis line, its height of 3 being ignored, and the direction is
  // wholly radial: 1 / 2 = 0.5.
  EXPECT_NEAR(LookUpTable::GetHelixScalar(far, outward, centre, axis, 1, true), 0.5f, 1e-6);
  // On the axis the distance is zero, and the result is 0 instead of a division by it.
  EXPECT_EQ(LookUpTable::GetHelixScalar(onAxis, outward, centre, axis, 1, false), 0.0f);
}

TEST(LookUpTable, OneLockSerialisesTheGroupsOfAView)
{
  LookUpTable lut;
  // Callers must get the same mutex on each call, or locking it would exclude no one.
  ASSERT_EQ(lut.GetMutex(), lut.GetMutex());
  QMutexLocker locker(lut.GetMutex());
  bool otherGotIt = true;
  // tryLock returns at once, so a held mutex gives false and not a hanging test. The join makes
  // the flag readable here without a race.
  std::thread other([&] { otherGotIt = lut.GetMutex()->tryLock(); });
  other.join();
  EXPECT_FALSE(otherGotIt) << "a second group must wait while one builds";
  locker.unlock();
  std::thread later(
      [&]
      {
        otherGotIt = lut.GetMutex()->tryLock();
        if (otherGotIt)
          lut.GetMutex()->unlock();
      });
  later.join();
  EXPECT_TRUE(otherGotIt);
}

/*
 * Builds OdfObject glyphs from small volumes and checks the resulting poly data: which voxels get
 * a glyph, where its points lie, how they are coloured and when a rebuild happens. MakeOdf writes
 * and loads a volume, an OdfObject is constructed on it, and the setters then change the geometry,
 * which the tests read back at once. Glyphs are stored one after another, so point k of glyph g is
 * g * 362 + k, and point 181 + k is the antipode of point k. The volume is declared before the
 * object because rebuilds go on reading it.
 */
#include "OdfObject.h"

#include "OdfData.h"
#include "OdfFixtures.h"
#include "OdfFunc.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkColorTransferFunction.h>
#include <vtkDataSet.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkIntArray.h>
#include <vtkLookupTable.h>
#include <vtkMapper.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <cmath>
#include <limits>

namespace
{
// Two points for each of the 181 directions. A closed triangle mesh over 362 points has 2 * 362 -
// 4 = 720 faces.
const int kPoints = 362;
const int kTriangles = 720;
const int kDim[3] = {4, 3, 4};
const float kVoxel[3] = {2.0f, 2.5f, 3.0f}; // smallest 2

class OdfObjectTest : public ::testing::Test
{
protected:
  // The samples take the whole way through a file, because the name and voxel order influence the
  // object as well. Failures are reported with EXPECT, as ASSERT can't be used in a function that
  // returns a value. The caller owns the volume and must keep it longer than the objects built on
  // it.
  std::unique_ptr<OdfData> MakeOdf(const OdfSampleFunction& f, const char* name = "recon_odf",
                                   const QString& inOrder = QString())
  {
    OdfVolumeSpec spec;
    for (int k = 0; k < 3; ++k)
    {
      spec.dim[k] = kDim[k];
      spec.voxelSize[k] = kVoxel[k];
    }
    const std::string path = m_dir.File(std::string(name) + ".nii");
    EXPECT_TRUE(WriteOdfVolume(path, spec, OdfSamples(spec, f)));
    auto odf = std::make_unique<OdfData>(nullptr, nullptr);
    EXPECT_TRUE(odf->DoLoadFromFile(QString::fromStdString(path), inOrder));
    return odf;
  }

  TempDir m_dir;
};

// Samples -1 .. 3 by row, so that some are negative and the largest is not row 0.
float Lobes(int, int, int, int j)
{
  // Row 0 gives -1, row 1 gives 0 and row 4 gives 3. The pattern repeats after five rows, so rows
  // 160 and 180 are -1 again.
  return float(j % 5) - 1.0f;
}

vtkIdType PointCount(const OdfObject& o)
{
  return o.GetPolyData()->GetNumberOfPoints();
}

// Radius of point k of the glyph starting at point `base` (centre c): its offset along row k's vector.
double Radius(vtkPolyData* poly, vtkIdType base, int k, const double* c, const float* d)
{
  double p[3];
  poly->GetPoint(base + k, p);
  double dot = 0, dd = 0;
  for (int a = 0; a < 3; ++a)
  {
    dot += (p[a] - c[a]) * d[a];
    dd += double(d[a]) * d[a];
  }
  // Dividing by the squared length of d recovers r from p = c + r * d even though the table
  // vectors, rounded to three decimals, are not exactly of unit length. The result is signed:
  // negative means the point lies opposite to d.
  return dot / dd;
}

// Centre of a glyph: its points come in antipodal pairs about it.
void Centre(vtkPolyData* poly, vtkIdType base, double* c)
{
  // Point k and its antipode cancel around the centre, so the mean of the points is the centre,
  // whatever the radii are.
  c[0] = c[1] = c[2] = 0;
  for (int k = 0; k < kPoints; ++k)
  {
    double p[3];
    poly->GetPoint(base + k, p);
    for (int a = 0; a < 3; ++a)
      c[a] += p[a] / kPoints;
  }
}

bool AllFinite(vtkPolyData* poly)
{
  for (vtkIdType i = 0; i < poly->GetNumberOfPoints(); ++i)
  {
    double p[3];
    poly->GetPoint(i, p);
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
      return false;
  }
  return true;
}
} // namespace

TEST_F(OdfObjectTest, NewObjectShowsMiddleSlabEverySecondVoxel)
{
  auto odf = MakeOdf(Lobes);
  OdfObject o(odf.get(), kDim, kVoxel);
  // y = 1, x and z in {0, 2}: four glyphs.
  EXPECT_EQ(PointCount(o), 4 * kPoints);
  EXPECT_EQ(o.GetPolyData()->GetNumberOfPolys(), 4 * kTriangles);
  EXPECT_EQ(o.GetColorCode(), 1);
  EXPECT_EQ(o.GetSkip(), 2);
  EXPECT_EQ(o.GetInversion(), 0);
  ASSERT_NE(o.GetActor(), nullptr);
  EXPECT_EQ(o.GetActor()->GetMapper()->GetLookupTable(), o.GetScalarLut());
  EXPECT_TRUE(o.GetActor()->GetMapper()->GetUseLookupTableScalarRange());
  // The normals filter runs over the glyphs and splits points along sharp edges.
  o.GetActor()->GetMapper()->Update();
  vtkDataSet* drawn = o.GetActor()->GetMapper()->GetInput();
  EXPECT_GE(drawn->GetNumberOfPoints(), 4 * kPoints);
  EXPECT_EQ(drawn->GetNumberOfCells(), 4 * kTriangles);
  EXPECT_NE(drawn->GetPointData()->GetNormals(), nullptr);
  float slice[3], thickness[3];
  o.GetSlice(slice);
  o.GetThickness(thickness);
  EXPECT_EQ(slice[1], 1.f);
  EXPECT_EQ(thickness[0], 4.f);
  EXPECT_EQ(thickness[1], 1.f);

  // A centre is (index + 0.5) * voxel size, so x = 2 gives 2.5 * 2 = 5 and z = 2 gives 2.5 * 3 =
  // 7.5. The order of the rows is the order of the glyphs, with z changing faster than x.
  const double expectCentres[4][3] = {{1, 3.75, 1.5}, {1, 3.75, 7.5}, {5, 3.75, 1.5}, {5, 3.75, 7.5}};
  for (int g = 0; g < 4; ++g)
  {
    double c[3];
    Centre(o.GetPolyData(), g * kPoints, c);
    for (int a = 0; a < 3; ++a)
      EXPECT_NEAR(c[a], expectCentres[g][a], 1e-4) << "glyph " << g << " axis " << a;
  }
  // Each triangle uses points of its own glyph only.
  vtkCellArray* polys = o.GetPolyData()->GetPolys();
  vtkIdType npts;
  const vtkIdType* ids;
  vtkIdType cell = 0;
  for (polys->InitTraversal(); polys->GetNextCell(npts, ids); ++cell)
  {
    ASSERT_EQ(npts, 3);
    // Cells are stored glyph by glyph, so the cell number tells which block of 362 points its
    // corners must come from.
    const vtkIdType glyph = cell / kTriangles;
    for (int v = 0; v < 3; ++v)
      ASSERT_EQ(ids[v] / kPoints, glyph) << "cell " << cell;
  }
}

TEST_F(OdfObjectTest, RadiiFollowSamplesNormalizeAndSharpness)
{
  auto odf = MakeOdf(Lobes);
  const double high = odf->GetHighThreshold();
  struct Case
  {
    bool normalize;
    float sharpness;
    float scale;
    // Expected radius of row k from its sample v (largest |sample| 3, |row 0| 1).
    std::function<double(double v, double h)> radius;
  };
  // h is the scale times the smallest voxel size. Without normalizing, a sample equal to the high
  // threshold gets radius 0.375 * h; with it, the largest sample of the voxel gets 0.4375 * h,
  // which is 0.875 at scale 1. Sharpness 2 turns v into v * v / 3: the peak 3 stays 3, 2 shrinks
  // to 1.33, and -1 becomes +0.33 and so changes side. Sharpness 0 gives a sphere.
  const Case cases[] = {
      {false, 1, 1, [&](double v, double h) { return 0.375 * h / high * v; }},
      {false, 1, 2, [&](double v, double h) { return 0.375 * h / high * v; }},
      {false, 0, 1, [&](double, double h) { return 0.375 * h / high * 1.0; }},
      {false, 2, 1, [&](double v, double h) { return 0.375 * h / high * v * v / 3.0; }},
      {true, 1, 1, [&](double v, double h) { return 0.4375 * h / 3.0 * v; }},
      {true, 0, 1, [&](double, double h) { return 0.4375 * h; }},
      {true, 2, 1, [&](double v, double h) { return 0.4375 * h / 3.0 * v * v / 3.0; }},
  };
  for (const Case& c : cases)
  {
    OdfObject o(odf.get(), kDim, kVoxel);
    o.SetScale(c.scale);
    o.SetNormalizeOdf(c.normalize);
    o.SetSharpness(c.sharpness);
    const double h = c.scale * 2.0;
    const double centre[3] = {1, 3.75, 1.5};
    // These rows hold the samples -1, 0, 2, 3, -1 and -1, which covers a negative value, zero and
    // the peak.
    for (int k : {0, 1, 3, 4, 160, 180})
    {
      const double v = Lobes(0, 1, 0, k);
      const float* d = odf->GetVectors()[k];
      EXPECT_NEAR(Radius(o.GetPolyData(), 0, k, centre, d), c.radius(v, h), 1e-4)
          << "normalize " << c.normalize << " sharpness " << c.sharpness << " scale " << c.scale << " row "
          << k;
      // The antipode lies on the other side at the same distance.
      EXPECT_NEAR(Radius(o.GetPolyData(), 0, 181 + k, centre, d), -c.radius(v, h), 1e-4);
    }
  }
}

TEST_F(OdfObjectTest, MaskShowsVoxelsWithinThresholdInclusive)
{
  auto odf = MakeOdf(Lobes);
  OdfObject o(odf.get(), kDim, kVoxel);
  vtkNew<vtkImageData> mask;
  mask->SetDimensions(kDim[0], kDim[1], kDim[2]);
  mask->AllocateScalars(VTK_FLOAT, 1);
  auto* m = static_cast<float*>(mask->GetScalarPointer());
  // The 48 voxels start at 0, which is below the low limit, so only the ones set next can be
  // shown.
  std::fill(m, m + 48, 0.f);
  auto at = [&](int x, int y, int z) -> float& { return m[(z * kDim[1] + y) * kDim[0] + x]; };
  at(0, 1, 0) = 0.5f;                                    // low: shown
  at(2, 1, 0) = 1.5f;                                    // high: shown
  at(0, 1, 2) = 1.5001f;                                 // above: hidden
  at(2, 1, 2) = std::numeric_limits<float>::quiet_NaN(); // hidden
  o.SetMaskData(mask);
  const float th[2] = {0.5f, 1.5f};
  o.SetMaskThreshold(th);
  ASSERT_EQ(PointCount(o), 2 * kPoints);
  double c[3];
  Centre(o.GetPolyData(), 0, c);
  EXPECT_NEAR(c[0], 1, 1e-4);
  EXPECT_NEAR(c[2], 1.5, 1e-4);
  Centre(o.GetPolyData(), kPoints, c);
  EXPECT_NEAR(c[0], 5, 1e-4);
  EXPECT_NEAR(c[2], 1.5, 1e-4);

  const float none[2] = {10.f, 20.f};
  o.SetMaskThreshold(none);
  EXPECT_EQ(PointCount(o), 0);
  EXPECT_EQ(o.GetPolyData()->GetNumberOfPolys(), 0);

  // The mask's own threshold when it is set: (automatic threshold, maximum + 1).
  OdfObject fresh(odf.get(), kDim, kVoxel);
  fresh.SetMaskData(mask);
  float auto2[2];
  fresh.GetMaskThreshold(auto2);
  // The NaN voxel must not spoil the maximum: 1.5001 is still found and the upper limit becomes
  // 2.5001.
  EXPECT_NEAR(auto2[1], 1.5001f + 1, 1e-5);
}

TEST_F(OdfObjectTest, SlabIsClampedAndBadSlicesAreIgnored)
{
  auto odf = MakeOdf(Lobes);
  OdfObject o(odf.get(), kDim, kVoxel);
  o.SetSkip(1);
  // The slab stays one voxel thick in y, and step 1 takes all four voxels in x and z.
  EXPECT_EQ(PointCount(o), 4 * 4 * kPoints);
  o.SetThickness(1, 100); // y 1 .. 2
  EXPECT_EQ(PointCount(o), 2 * 4 * 4 * kPoints);

  vtkPolyData* before = o.GetPolyData();
  QSignalSpy rebuilds(&o, &OdfObject::RebuildRequested);
  // y ends at 2, x can't be negative and there is no axis 3. A refused slice must leave the
  // geometry alone, so neither a rebuild request nor another poly data object may appear.
  o.SetSlice(1, 3);
  o.SetSlice(0, -1);
  o.SetSlice(3, 0);
  EXPECT_EQ(rebuilds.count(), 0);
  EXPECT_EQ(o.GetPolyData(), before);

  // A step below 1 acts as 1.
  o.SetSkip(0);
  EXPECT_EQ(PointCount(o), 2 * 4 * 4 * kPoints);
  o.SetSkip(-3);
  EXPECT_EQ(PointCount(o), 2 * 4 * 4 * kPoints);
}

TEST_F(OdfObjectTest, VoxelsWithNonFiniteRadiiAddNothing)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Voxel (0, 1, 0) holds a NaN sample, voxel (2, 1, 0) only zeros, the others the lobes.
  auto odf = MakeOdf(
      [&](int x, int y, int z, int j)
      {
        if (x == 0 && y == 1 && z == 0 && j == 7)
          return nan;
        if (x == 2 && y == 1 && z == 0)
          return 0.f;
        return Lobes(x, y, z, j);
      });
  // Four voxels are in the slab, two of them with plain lobes. The NaN voxel drops out unless
  // sharpness 0 makes row 0 the only sample used. The zero voxel drops out when its own largest
  // sample, 0, becomes a divisor; otherwise it keeps finite radii of 0.
  struct Case
  {
    bool normalize;
    float sharpness;
    int glyphs;
  } cases[] = {
      {false, 1, 3}, // the zero voxel is a point-sized glyph
      {false, 0, 4}, // a sphere of row 0's sample: the NaN row plays no part
      {false, 2, 2}, // 0 * 0 / 0
      {true, 1, 2},  // 0.4375 h / 0
  };
  for (const Case& c : cases)
  {
    OdfObject o(odf.get(), kDim, kVoxel);
    o.SetNormalizeOdf(c.normalize);
    o.SetSharpness(c.sharpness);
    EXPECT_EQ(PointCount(o), c.glyphs * kPoints)
        << "normalize " << c.normalize << " sharpness " << c.sharpness;
    EXPECT_TRUE(AllFinite(o.GetPolyData()));
  }

  // A volume of zeros has a high threshold of 0: nothing can be scaled, nothing is drawn.
  auto zeros = MakeOdf([](int, int, int, int) { return 0.f; }, "zeros");
  OdfObject z(zeros.get(), kDim, kVoxel);
  EXPECT_EQ(PointCount(z), 0);
}

TEST_F(OdfObjectTest, ColourCodesPaintByDirectionOrMagnitude)
{
  auto odf = MakeOdf(Lobes);
  OdfObject o(odf.get(), kDim, kVoxel);
  o.SetColorCode(0);
  // This pointer is used again after the switch to code 1, as a change of colour code selects
  // another array in the same point data. It is fetched anew after SetScalarData.
  vtkPointData* pd = o.GetPolyData()->GetPointData();
  ASSERT_NE(pd->GetScalars(), nullptr);
  EXPECT_STREQ(pd->GetScalars()->GetName(), "Index");
  EXPECT_EQ(o.GetActor()->GetMapper()->GetLookupTable(), o.GetDirectionLut());
  // Row 160 and its antipode are painted with the row's absolute components.
  EXPECT_EQ(pd->GetScalars()->GetComponent(160, 0), 160);
  EXPECT_EQ(pd->GetScalars()->GetComponent(181 + 160, 0), 160);
  double rgb[3];
  o.GetDirectionLut()->GetColor(160, rgb);
  // The table holds 8-bit colours.
  const double byte = 1.0 / 255;
  EXPECT_NEAR(rgb[0], 0.894, byte);
  EXPECT_NEAR(rgb[1], 0.0, byte);
  EXPECT_NEAR(rgb[2], 0.447, byte);
  // The negative y of row 2 has to appear as 0.936, since a colour can't hold a sign.
  o.GetDirectionLut()->GetColor(2, rgb); // (0.021, -0.936, 0.35)
  EXPECT_NEAR(rgb[1], 0.936, byte);

  o.SetColorCode(1);
  EXPECT_STREQ(pd->GetScalars()->GetName(), "Magnitude");
  EXPECT_EQ(o.GetActor()->GetMapper()->GetLookupTable(), o.GetScalarLut());
  EXPECT_FLOAT_EQ(float(pd->GetScalars()->GetComponent(4, 0)), Lobes(0, 1, 0, 4));

  // Another volume as scalar source: magnitudes come from it, the spectrum spans its thresholds.
  auto other = MakeOdf([](int x, int, int, int j) { return float(x * 200 + j); }, "other");
  QSignalSpy changed(&o, &OdfObject::ScalarDataChanged);
  o.SetScalarData(other.get());
  EXPECT_EQ(changed.count(), 1);
  pd = o.GetPolyData()->GetPointData();
  EXPECT_FLOAT_EQ(float(pd->GetArray("Magnitude")->GetComponent(kPoints + 9, 0)), 9.f); // glyph (0, 1, 2)
  // Glyph 2 starts at point 724, and its voxel has x = 2, so row 9 reads 2 * 200 + 9 = 409.
  EXPECT_FLOAT_EQ(float(pd->GetArray("Magnitude")->GetComponent(2 * kPoints + 9, 0)),
                  409.f); // glyph (2, 1, 0)
  float th[2];
  o.GetScalarThreshold(th);
  EXPECT_FLOAT_EQ(th[0], other->GetLowThreshold());
  EXPECT_FLOAT_EQ(th[1], other->GetHighThreshold());
  o.GetScalarLut()->GetColor(th[0] - 1000, rgb);
  EXPECT_NEAR(rgb[2], 1.0, 1e-6); // blue below the range
  o.GetScalarLut()->GetColor(th[1], rgb);
  EXPECT_NEAR(rgb[0], 1.0, 1e-6);
  EXPECT_NEAR(rgb[2], 0.0, 1e-6);
}

TEST_F(OdfObjectTest, InversionMirrorsGlyphsAboutTheirCentre)
{
  auto odf = MakeOdf(Lobes);
  OdfObject plain(odf.get(), kDim, kVoxel);
  OdfObject mirrored(odf.get(), kDim, kVoxel);
  // The value counts axes from 1, with 0 for none, so 2 mirrors y.
  mirrored.SetInversion(2);
  const double c[3] = {1, 3.75, 1.5};
  // Row 1 has sample 0 and stays at the centre in both objects. Rows 2 and 90, with samples 1 and
  // -1 and a large y component, show the mirroring.
  for (int k : {1, 2, 90})
  {
    double p[3], q[3];
    plain.GetPolyData()->GetPoint(k, p);
    mirrored.GetPolyData()->GetPoint(k, q);
    EXPECT_NEAR(q[0], p[0], 1e-5);
    EXPECT_NEAR(q[1] - c[1], -(p[1] - c[1]), 1e-5);
    EXPECT_NEAR(q[2], p[2], 1e-5);
  }
}

// A name starting with dsi, in either case, turns on inversion along the first axis of the file.
// The value is that axis after the mapping, counted from 1: LPS leaves it at 1, while PLS moves it
// to the second place and gives 2.
TEST_F(OdfObjectTest, DsiNamedVolumeTakesInversionFromVoxelOrder)
{
  struct Case
  {
    const char* name;
    const char* order;
    int inversion;
  } cases[] = {{"recon_odf", "LPS", 0}, {"dsi_odf", "LPS", 1}, {"DSI_odf", "PLS", 2}};
  for (const Case& c : cases)
  {
    auto odf = MakeOdf(Lobes, c.name, c.order);
    // PLS turns the 4 x 3 x 4 grid into 3 x 4 x 4, so the object takes the grid of the loaded
    // volume and not kDim.
    OdfObject o(odf.get(), odf->GetDimensions(), odf->GetVoxelSize());
    EXPECT_EQ(o.GetInversion(), c.inversion) << c.name << " " << c.order;
  }
}

TEST_F(OdfObjectTest, VolumeOnAnotherGridIsNotDrawn)
{
  auto odf = MakeOdf(Lobes);
  const int other[3] = {4, 3, 5};
  OdfObject o(odf.get(), other, kVoxel);
  EXPECT_EQ(PointCount(o), 0);
}

TEST_F(OdfObjectTest, RebuildsThatReuseTheLastArraysMatchAFreshBuild)
{
  // A rebuild refills the arrays of the one before: growing, shrinking and growing again must leave
  // exactly what an object built once with the final settings holds.
  auto odf = MakeOdf(Lobes);
  OdfObject o(odf.get(), kDim, kVoxel);
  o.SetSkip(1); // 16 glyphs
  // Step 3 keeps x and z in {0, 3}. Leftovers of the 16 glyphs would show up later as extra points
  // or cells.
  o.SetSkip(3); // 4 glyphs
  o.SetSharpness(2);
  o.SetSkip(1);
  OdfObject fresh(odf.get(), kDim, kVoxel);
  fresh.SetSharpness(2);
  fresh.SetSkip(1);
  vtkPolyData* a = o.GetPolyData();
  vtkPolyData* b = fresh.GetPolyData();
  ASSERT_EQ(a->GetNumberOfPoints(), 16 * kPoints);
  ASSERT_EQ(b->GetNumberOfPoints(), 16 * kPoints);
  ASSERT_EQ(a->GetNumberOfPolys(), 16 * kTriangles);
  for (vtkIdType i = 0; i < a->GetNumberOfPoints(); ++i)
  {
    double p[3], q[3];
    a->GetPoint(i, p);
    b->GetPoint(i, q);
    // Both objects compute the same radii from the same samples, so the points must be equal
    // exactly and not just within a tolerance.
    ASSERT_TRUE(p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) << i;
  }
  for (const char* name : {"Index", "Magnitude"})
  {
    vtkDataArray* x = a->GetPointData()->GetArray(name);
    vtkDataArray* y = b->GetPointData()->GetArray(name);
    ASSERT_TRUE(x && y) << name;
    ASSERT_EQ(x->GetNumberOfTuples(), y->GetNumberOfTuples()) << name;
    for (vtkIdType i = 0; i < x->GetNumberOfTuples(); ++i)
      ASSERT_EQ(x->GetTuple1(i), y->GetTuple1(i)) << name << " " << i;
  }
  vtkIdType n1, n2;
  const vtkIdType *ids1, *ids2;
  vtkCellArray* c1 = a->GetPolys();
  vtkCellArray* c2 = b->GetPolys();
  c1->InitTraversal();
  c2->InitTraversal();
  // The two cell arrays are walked in step, and the second must not run out before the first.
  while (c1->GetNextCell(n1, ids1))
  {
    ASSERT_TRUE(c2->GetNextCell(n2, ids2));
    ASSERT_EQ(n1, n2);
    for (int v = 0; v < n1; ++v)
      ASSERT_EQ(ids1[v], ids2[v]);
  }
  o.GetActor()->GetMapper()->Update();
  EXPECT_EQ(o.GetActor()->GetMapper()->GetInput()->GetNumberOfCells(), 16 * kTriangles);
}

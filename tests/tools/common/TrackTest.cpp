#include "Track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

const double kPi = 3.14159265358979;

// A tensor volume with every voxel inside the mask unless changed.
struct TensorField
{
  int dims[3];
  float voxel[3];
  std::vector<float> tensors;
  std::vector<short> mask;

  TensorField(int nx, int ny, int nz, float size) : dims{nx, ny, nz}, voxel{size, size, size}
  {
    tensors.resize(size_t(6) * nx * ny * nz);
    mask.assign(size_t(nx) * ny * nz, 1);
    for (size_t v = 0; v < mask.size(); ++v)
      SetPrincipal(v, 0);
  }
  size_t Index(int x, int y, int z) const { return x + size_t(dims[0]) * (y + size_t(dims[1]) * z); }
  // Eigenvalues 3, 1, 1 with the principal direction in the x-y plane at the given angle.
  void SetPrincipal(size_t v, double degrees)
  {
    const double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
    float* t = &tensors[6 * v];
    t[0] = float(1 + 2 * c * c);
    t[1] = float(2 * c * s);
    t[2] = 0;
    t[3] = float(1 + 2 * s * s);
    t[4] = 0;
    t[5] = 1;
  }
  // Every voxel from x index `from` on turns to the given angle.
  void TurnFrom(int from, double degrees)
  {
    for (int z = 0; z < dims[2]; ++z)
      for (int y = 0; y < dims[1]; ++y)
        for (int x = from; x < dims[0]; ++x)
          SetPrincipal(Index(x, y, z), degrees);
  }

  std::vector<float> Track(const float* seed, int method, float step, float angle, const float* map = nullptr,
                           bool* ok = nullptr) const
  {
    float* points = nullptr;
    int count = -1;
    const bool result = CTrack::GetTrack(dims, voxel, tensors.data(), mask.data(), seed, method, step, angle,
                                         map, points, count, 0);
    if (ok)
      *ok = result;
    std::vector<float> out;
    if (result)
    {
      out.assign(points, points + 3 * count);
      delete[] points;
    }
    else
    {
      EXPECT_EQ(points, nullptr);
      out.resize(3 * size_t(count), -1.f); // only the count is known
    }
    return out;
  }
};

std::vector<float> Xs(const std::vector<float>& points)
{
  std::vector<float> xs;
  for (size_t i = 0; i < points.size(); i += 3)
    xs.push_back(points[i]);
  return xs;
}

// Direction in degrees, in the x-y plane, of the step from point k to point k + 1.
double StepAngle(const std::vector<float>& points, size_t k)
{
  return std::atan2(points[3 * k + 4] - points[3 * k + 1], points[3 * k + 3] - points[3 * k]) * 180 / kPi;
}

TEST(CTrackTest, StraightFieldGivesTheDocumentedPointsForEveryMethod)
{
  const TensorField f(10, 10, 10, 2);
  const float seed[3] = {9, 9, 9};
  struct Case
  {
    int method;
    std::vector<float> xs;
  } cases[] = {
      {CTrack::MethodFACT, {1, 3, 5, 7, 9, 10, 12, 14, 16, 18}},
      {CTrack::MethodTensorLine, {1, 3, 5, 7, 9, 10, 12, 14, 16, 18}},
      {CTrack::MethodRungeKutta2, {0.5f, 3, 5, 7, 9, 10.5f, 12.5f, 14.5f, 16.5f, 18.5f}},
      {CTrack::MethodFixedStep, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
  };
  for (const Case& c : cases)
  {
    bool ok = false;
    const std::vector<float> points = f.Track(seed, c.method, 0.5f, 45, nullptr, &ok);
    EXPECT_TRUE(ok) << c.method;
    const std::vector<float> xs = Xs(points);
    ASSERT_EQ(xs.size(), c.xs.size()) << "method " << c.method;
    for (size_t i = 0; i < xs.size(); ++i)
      EXPECT_NEAR(xs[i], c.xs[i], 1e-5) << "method " << c.method << " point " << i;
    for (size_t i = 0; i < points.size(); i += 3)
    {
      EXPECT_FLOAT_EQ(points[i + 1], 9);
      EXPECT_FLOAT_EQ(points[i + 2], 9);
    }
  }
  // A voxel seed starts at the voxel's centre.
  const int voxelSeed[3] = {4, 4, 4};
  float* points = nullptr;
  int count = 0;
  ASSERT_TRUE(CTrack::GetTrack(f.dims, f.voxel, f.tensors.data(), f.mask.data(), voxelSeed,
                               CTrack::MethodFACT, 0.5f, 45, nullptr, points, count, 0));
  EXPECT_EQ(Xs(std::vector<float>(points, points + 3 * count)), cases[0].xs);
  delete[] points;
}

TEST(CTrackTest, MaskDecidesWhereTracksRunAndShortTracksAreRefused)
{
  TensorField f(10, 10, 10, 2);
  const float seed[3] = {9, 9, 9};
  std::fill(f.mask.begin(), f.mask.end(), 0);
  bool ok = true;
  EXPECT_EQ(f.Track(seed, CTrack::MethodFACT, 0.5f, 45, nullptr, &ok).size(), 0u);
  EXPECT_FALSE(ok);

  // Only the seed voxel: each direction stops after one point, and the seed is stored once.
  f.mask[f.Index(4, 4, 4)] = 1;
  EXPECT_EQ(f.Track(seed, CTrack::MethodFACT, 0.5f, 45, nullptr, &ok).size(), 3u);
  EXPECT_FALSE(ok);

  // Three voxels give three points, the least that counts as a track.
  f.mask[f.Index(3, 4, 4)] = 1;
  f.mask[f.Index(5, 4, 4)] = 1;
  const std::vector<float> points = f.Track(seed, CTrack::MethodFACT, 0.5f, 45, nullptr, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(Xs(points), (std::vector<float>{7, 9, 10}));
}

TEST(CTrackTest, TensorLineBendsPartWayWhereFactTurnsAtOnce)
{
  TensorField f(10, 10, 10, 2);
  f.TurnFrom(5, 60);
  const float seed[3] = {9, 9, 9};
  // Points 0..3 run backward from x = 1 to 7, point 4 is the seed, point 5 the first beyond the face.
  const std::vector<float> fact = f.Track(seed, CTrack::MethodFACT, 0.5f, 70);
  const std::vector<float> line = f.Track(seed, CTrack::MethodTensorLine, 0.5f, 70);
  ASSERT_GT(fact.size(), 3u * 7);
  ASSERT_GT(line.size(), 3u * 7);
  EXPECT_NEAR(StepAngle(fact, 4), 0, 1e-3);
  EXPECT_NEAR(StepAngle(fact, 5), 60, 1e-2);
  EXPECT_NEAR(StepAngle(line, 5), 37.5, 1e-2);

  // An angle map of 0.5 halves the allowed 80 degrees: FACT stops at the face.
  const std::vector<float> map(f.mask.size(), 0.5f);
  EXPECT_EQ(Xs(f.Track(seed, CTrack::MethodFACT, 0.5f, 80, map.data())), (std::vector<float>{1, 3, 5, 7, 9}));
}

TEST(CTrackTest, AngleMapScalesTheTurningLimit)
{
  const float seed[3] = {9, 9, 9};
  const std::vector<float> half(1000, 0.5f);
  struct Case
  {
    double turn;
    const float* map;
    bool passes;
  } cases[] = {
      {40, nullptr, true},      // within 60
      {40, half.data(), false}, // beyond 30
      {25, half.data(), true},
  };
  for (const Case& c : cases)
  {
    TensorField f(10, 10, 10, 2);
    f.TurnFrom(5, c.turn);
    const size_t n = f.Track(seed, CTrack::MethodFACT, 0.5f, 60, c.map).size() / 3;
    EXPECT_EQ(n > 5, c.passes) << c.turn << (c.map ? " with map" : "");
  }
}

TEST(CTrackTest, PassesStopAtTheirPointLimit)
{
  // FACT: one point a voxel, at most 4001 points in all.
  TensorField line(4100, 1, 1, 1);
  const float mid[3] = {2050.5f, 0.5f, 0.5f};
  EXPECT_EQ(line.Track(mid, CTrack::MethodFACT, 0.5f, 45).size() / 3, 4001u);

  // Fixed step: the backward half alone fills 5001 points; the forward pass then stores one.
  TensorField slab(3000, 2, 2, 1);
  const float seed[3] = {2900, 0.5f, 0.5f};
  EXPECT_EQ(slab.Track(seed, CTrack::MethodFixedStep, 0.5f, 45).size() / 3, 5002u);
}

TEST(CTrackTest, UnknownMethodOrEigenvectorTracksNothing)
{
  const TensorField f(10, 10, 10, 2);
  const float seed[3] = {9, 9, 9};
  std::vector<float> points;
  CTrack::GetTrackOneWay(f.dims, f.voxel, f.tensors.data(), f.mask.data(), seed, 7, 0.5f, 0.7f, nullptr,
                         points, 0, 0);
  EXPECT_TRUE(points.empty());
  for (int method = 0; method < 3; ++method)
  {
    CTrack::GetTrackOneWay(f.dims, f.voxel, f.tensors.data(), f.mask.data(), seed, method, 0.5f, 0.7f,
                           nullptr, points, 0, 3);
    EXPECT_TRUE(points.empty()) << method;
  }
  // A zero step cannot move: the pass ends after its first point instead of looping.
  CTrack::GetTrackOneWay(f.dims, f.voxel, f.tensors.data(), f.mask.data(), seed, CTrack::MethodFACT, 0, 0.7f,
                         nullptr, points, 0, 0);
  EXPECT_EQ(points.size(), 3u);
}

TEST(CTrackTest, InterpolateVoxelBlendsTheEightNeighbours)
{
  TensorField f(4, 4, 4, 2);
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 4; ++y)
    {
      float* t = &f.tensors[6 * f.Index(1, y, z)];
      t[0] = 5; // xx of 5 in the x = 1 slice, 3 elsewhere
    }
  float values[3], rows[3][3];
  float* vectors[3] = {rows[0], rows[1], rows[2]};
  const float half[3] = {1, 1, 1}; // halfway between voxel 0 and voxel 1 along x
  ASSERT_EQ(CTrack::InterpolateVoxel(f.dims, f.voxel, f.tensors.data(), half, values, vectors), 1);
  EXPECT_NEAR(values[0], 4, 1e-5);
  EXPECT_NEAR(values[1], 1, 1e-5);
  EXPECT_NEAR(std::fabs(rows[0][0]), 1, 1e-5);
  const float corner[3] = {2, 0, 0};
  ASSERT_EQ(CTrack::InterpolateVoxel(f.dims, f.voxel, f.tensors.data(), corner, values, vectors), 1);
  EXPECT_NEAR(values[0], 5, 1e-5);
  for (const auto& outside :
       {std::vector<float>{6, 1, 1}, std::vector<float>{1, -2.5f, 1}, std::vector<float>{1, 1, 7}})
    EXPECT_EQ(CTrack::InterpolateVoxel(f.dims, f.voxel, f.tensors.data(), outside.data(), values, vectors),
              0);
}

TEST(CTrackGeometryTest, LengthSumsTheSegments)
{
  const float pts[] = {0, 0, 0, 3, 4, 0, 3, 4, 12};
  EXPECT_FLOAT_EQ(CTrack::GetLength(pts, 3), 17);
  EXPECT_FLOAT_EQ(CTrack::GetLength(pts, 1), 0);
}

TEST(CTrackGeometryTest, AxisPlanesAndSlabs)
{
  const float pts[] = {0, 0, 0, 4, 1, 0, 10, 2, 0};
  EXPECT_TRUE(CTrack::IntersectWithPlane(pts, 3, 0, 5));
  EXPECT_TRUE(CTrack::IntersectWithPlane(pts, 3, 0, 0)); // through the first point
  EXPECT_FALSE(CTrack::IntersectWithPlane(pts, 3, 0, 10.4f));
  EXPECT_FALSE(CTrack::IntersectWithPlane(pts, 1, 0, 0));
  EXPECT_TRUE(CTrack::IntersectWithPlane(pts, 3, 0, 10.4f, 1));
  EXPECT_FALSE(CTrack::IntersectWithPlane(pts, 3, 0, 10.4f, 0.5f));
  EXPECT_FALSE(
      CTrack::IntersectWithPlane(pts, 3, 1, -0.2f, 1)); // the first point's own distance does not count
  EXPECT_TRUE(CTrack::IntersectWithPlane(pts, 3, 1, 2.3f, 1));
}

TEST(CTrackGeometryTest, ObliquePlaneAndDisk)
{
  const float pts[] = {0, 0, 0, 4, 0, 0, 8, 3, 0, 12, 3, 0};
  const float normal[3] = {1, 0, 0};
  const float at6[3] = {6, 0, 0};
  float out[3];
  int segment = -1;
  ASSERT_TRUE(CTrack::IntersectWithPlane(pts, 4, normal, at6, out, &segment));
  EXPECT_EQ(segment, 1);
  EXPECT_FLOAT_EQ(out[0], 6);
  EXPECT_FLOAT_EQ(out[1], 1.5f);
  const float at20[3] = {20, 0, 0};
  EXPECT_FALSE(CTrack::IntersectWithPlane(pts, 4, normal, at20, out, nullptr));

  const float centre[3] = {6, 1, 0};
  EXPECT_TRUE(CTrack::IntersectWithDisk(pts, 4, normal, centre, 1, out, 90));
  EXPECT_FALSE(CTrack::IntersectWithDisk(pts, 4, normal, centre, 0.4f, out, 90));
  // The crossing segment runs about 36.9 degrees off the normal.
  EXPECT_TRUE(CTrack::IntersectWithDisk(pts, 4, normal, centre, 1, out, 40));
  EXPECT_FALSE(CTrack::IntersectWithDisk(pts, 4, normal, centre, 1, out, 30));
  const float reversed[3] = {-1, 0, 0};
  EXPECT_TRUE(CTrack::IntersectWithDisk(pts, 4, reversed, centre, 1, out, 40));
}

TEST(CTrackGeometryTest, CurvatureAndTorsion)
{
  float curvature = -1, torsion = -1, product = 42;
  const float two[] = {0, 0, 0, 1, 0, 0};
  CTrack::GetCurvatureAndTorsion(two, 2, curvature, torsion, product, true);
  EXPECT_EQ(curvature, 0);
  EXPECT_EQ(torsion, 0);
  EXPECT_EQ(product, 42);

  const float line[] = {0, 0, 0, 1, 1, 0, 2, 2, 0, 3, 3, 0};
  CTrack::GetCurvatureAndTorsion(line, 4, curvature, torsion, product, false);
  EXPECT_NEAR(curvature, 0, 1e-6);
  EXPECT_NEAR(torsion, 0, 1e-6);

  // A regular polygon on a circle of radius 5: every turn but the last (which has no following
  // segment) contributes 1 / R, and the plane gives no torsion.
  const int n = 10;
  std::vector<float> circle;
  for (int i = 0; i < n; ++i)
    circle.insert(circle.end(), {float(5 * std::cos(0.3 * i)), float(5 * std::sin(0.3 * i)), 0});
  CTrack::GetCurvatureAndTorsion(circle.data(), n, curvature, torsion, product, false);
  EXPECT_NEAR(curvature, (n - 2) / 5.0, 1e-4);
  EXPECT_NEAR(torsion, 0, 1e-5);
  CTrack::GetCurvatureAndTorsion(circle.data(), n, curvature, torsion, product, true);
  EXPECT_NEAR(curvature, (n - 2) / 5.0 / (n - 1), 1e-4);

  // A helix twists; its mirror image twists the other way but the torsion is reported as a size.
  std::vector<float> helix, mirror;
  for (int i = 0; i < 20; ++i)
  {
    helix.insert(helix.end(), {float(5 * std::cos(0.4 * i)), float(5 * std::sin(0.4 * i)), 0.8f * i});
    mirror.insert(mirror.end(), {float(5 * std::cos(0.4 * i)), float(-5 * std::sin(0.4 * i)), 0.8f * i});
  }
  float t1, t2, p1, p2;
  CTrack::GetCurvatureAndTorsion(helix.data(), 20, curvature, t1, p1, true);
  CTrack::GetCurvatureAndTorsion(mirror.data(), 20, curvature, t2, p2, true);
  EXPECT_GT(t1, 1e-3f);
  EXPECT_NEAR(t1, t2, 1e-5);
  EXPECT_NEAR(p1, -p2, 1e-5);
}

TEST(CTrackGeometryTest, UFactorSeparatesUFromS)
{
  const float straight[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0};
  EXPECT_FLOAT_EQ(CTrack::GetUFactor(straight, 6, 0), 0);
  EXPECT_FLOAT_EQ(CTrack::GetUFactor(straight, 3, 0), 0);
  // Both bends to the left: a U.
  const float u[] = {0, 0, 0, 0, 5, 0, 0, 10, 0, 5, 10, 0, 10, 10, 0, 10, 5, 0};
  EXPECT_GT(CTrack::GetUFactor(u, 6, 0), 0.5f);
  // A left bend and then a right bend: an S.
  const float s[] = {0, 0, 0, 0, 5, 0, 0, 10, 0, 5, 10, 0, 10, 10, 0, 10, 20, 0};
  EXPECT_LT(CTrack::GetUFactor(s, 6, 0), -0.5f);
}

} // namespace

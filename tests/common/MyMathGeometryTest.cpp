// Geometric and numeric routines of CMyMath: polyline distance, circles, spherical angles, plot-axis steps
// and trapezoidal integration.

#include "MyMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{

// The result is the shortest distance to any segment, with the index of that segment and its unit
// direction. The cases cover points beyond both ends, a tie between neighbouring segments and a
// segment of no length.
TEST(MyMathPolyline, DistanceSegmentAndDirectionOfKnownCases)
{
  struct Case
  {
    const char* name;
    // Coordinates in one flat list, x, y, z for each vertex, so the vertex count is the size
    // divided by 3.
    std::vector<float> vertices;
    float point[3];
    double distance;
    int segment;
    float direction[3];
  };
  const double root2 = std::sqrt(2.0);
  // In the case "strictly closer after", the nearest vertex (0,4,0) is 1.118 away, as is the
  // segment before it. The segment after it runs along y = 4 and passes 0.5 from the point, so
  // segment 2 is chosen.
  const Case cases[] = {
      {"beyond the end", {0, 0, 0, 1, 0, 0, 2, 0, 0}, {3, 1, 0}, root2, 1, {1, 0, 0}},
      {"before the start", {0, 0, 0, 1, 0, 0, 2, 0, 0}, {-1, 0, 2}, std::sqrt(5.0), 0, {1, 0, 0}},
      // both segments at the nearest vertex give 1: the first one stands
      {"tie at the middle vertex", {0, 0, 0, 1, 0, 0, 2, 0, 0}, {1, 1, 0}, 1, 0, {1, 0, 0}},
      {"inside the second segment", {0, 0, 0, 2, 0, 0, 2, 4, 0, 2, 4, 3}, {3, 1.5f, 0}, 1, 1, {0, 1, 0}},
      // the nearest vertex is 2; the segment after it is strictly closer
      {"strictly closer after", {0, 0, 0, 0, 2, 0, 0, 4, 0, 4, 4, 0}, {1, 4.5f, 0}, 0.5, 2, {1, 0, 0}},
      // a zero-length segment: the distance to its first vertex, direction left unnormalised
      {"two equal vertices", {1, 2, 3, 1, 2, 3}, {1, 2, 7}, 4, 0, {0, 0, 0}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const int n = int(c.vertices.size() / 3);
    // Values that no case expects, so an output that was never set is noticed.
    int segment = -1;
    float direction[3] = {9, 9, 9};
    EXPECT_NEAR(CMyMath::DistanceToPolyline(c.point, c.vertices.data(), n, &segment, direction), c.distance,
                1e-6);
    EXPECT_EQ(segment, c.segment);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(direction[i], c.direction[i], 1e-6) << i;
    // the optional outputs change nothing
    EXPECT_NEAR(CMyMath::DistanceToPolyline(c.point, c.vertices.data(), n, nullptr, nullptr), c.distance,
                1e-6);
  }
}

TEST(MyMathPolyline, NegligibleSegmentCountsAsItsFirstPoint)
{
  // A segment 0.001 long seen from 1000 away along its own line: its squared length is below 1e-5 of the
  // projection, so the closest point is its first vertex (1000 away), not its end (999.999 away).
  const float vertices[] = {0, 0, 0, 0.001f, 0, 0};
  const float point[3] = {1000, 0, 0};
  // Needs the exact comparison: the two candidate answers differ by only 0.001.
  EXPECT_DOUBLE_EQ(CMyMath::DistanceToPolyline(point, vertices, 2, nullptr, nullptr), 1000.0);
  // A hundred times longer it is no longer negligible.
  const float longer[] = {0, 0, 0, 0.1f, 0, 0};
  // The squared length is now 0.01 and the projection 100 x 1 / 10 x 10 = 100, whose 1e-5 part is
  // 0.001, so the far end at 0.1 counts and the distance is 1000 - 0.1.
  EXPECT_NEAR(CMyMath::DistanceToPolyline(point, longer, 2, nullptr, nullptr), 999.9, 1e-4);
}

// The result is 1 for a circle and 0 for points on one line, equal points included. The normal
// follows the order of the points: counter-clockwise in the x-y plane gives +z, clockwise gives
// -z.
TEST(MyMathCircle, KnownCirclesAndCollinearPoints)
{
  struct Case
  {
    const char* name;
    double p[3][3];
    int result;
    double centre[3];
    double radius;
    double normal[3];
  };
  const Case cases[] = {
      {"unit circle", {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}, 1, {0, 0, 0}, 1, {0, 0, 1}},
      {"clockwise in a shifted plane", {{-1, 2, 5}, {1, 4, 5}, {3, 2, 5}}, 1, {1, 2, 5}, 2, {0, 0, -1}},
      {"in the y-z plane", {{0, 1, 0}, {0, 0, 1}, {0, -1, 0}}, 1, {0, 0, 0}, 1, {1, 0, 0}},
      {"collinear", {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}}, 0, {}, 0, {}},
      {"turning back on the line", {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}}, 0, {}, 0, {}},
      {"two equal points", {{1, 2, 3}, {1, 2, 3}, {4, 5, 6}}, 0, {}, 0, {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    double centre[3] = {}, normal[3] = {}, radius = -1;
    ASSERT_EQ(CMyMath::ThreePointsToCircle(c.p[0], c.p[1], c.p[2], centre, normal, &radius), c.result);
    const double* points[3] = {c.p[0], c.p[1], c.p[2]};
    double centre2[3] = {}, normal2[3] = {}, radius2 = -1;
    // The overload that takes an array of pointers must agree with the first one; radius and
    // centre are compared for exact equality below.
    ASSERT_EQ(CMyMath::ThreePointsToCircle(points, centre2, normal2, &radius2), c.result);
    // Without a circle there is no centre, radius or normal to compare.
    if (c.result == 0)
      continue;
    EXPECT_NEAR(radius, c.radius, 1e-12);
    EXPECT_EQ(radius2, radius);
    for (int i = 0; i < 3; ++i)
    {
      EXPECT_NEAR(centre[i], c.centre[i], 1e-12) << i;
      EXPECT_NEAR(normal[i], c.normal[i], 1e-12) << i;
      EXPECT_EQ(centre2[i], centre[i]);
    }
  }
}

// Builds circles whose answer is known, passes three points of each to ThreePointsToCircle in type
// T, and compares. The construction stays in double and only the points are rounded to T, so the
// tolerance reflects the precision of T. The fixed seed gives both types the same 200 circles.
template <typename T> void CheckRandomCircles(double tolerance)
{
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> uniform(-1, 1);
  for (int trial = 0; trial < 200; ++trial)
  {
    // an orthonormal in-plane basis (e1, e2), a centre, a radius and three distinct angles
    double e1[3] = {uniform(rng), uniform(rng), uniform(rng)};
    double e2[3] = {uniform(rng), uniform(rng), uniform(rng)};
    const double n1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
    for (double& v : e1)
      v /= n1;
    const double d = e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2];
    // Taking away the part of e2 along e1 leaves a vector at right angles to it; dividing by its
    // length below completes the basis.
    for (int i = 0; i < 3; ++i)
      e2[i] -= d * e1[i];
    const double n2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
    for (double& v : e2)
      v /= n2;
    const double centre[3] = {10 * uniform(rng), 10 * uniform(rng), 10 * uniform(rng)};
    // The random number lies between -1 and 1, so the radius lies between 1 and 9.
    const double radius = 1 + 4 * (uniform(rng) + 1);
    // The second angle is 0.5 to 1.5 radians past the first and the third 2 to 4 past it. The
    // points are thus at least 0.5 apart in angle and cannot meet by going round the circle, which
    // would leave it undetermined.
    const double angles[3] = {0.3 * trial, 0.3 * trial + 1 + uniform(rng) * 0.5,
                              0.3 * trial + 3 + uniform(rng)};
    T p[3][3];
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 3; ++i)
        p[k][i] = T(centre[i] + radius * (std::cos(angles[k]) * e1[i] + std::sin(angles[k]) * e2[i]));

    T c[3], normal[3], r;
    ASSERT_EQ(CMyMath::ThreePointsToCircle(p[0], p[1], p[2], c, normal, &r), 1) << trial;
    EXPECT_NEAR(r, radius, tolerance * radius) << trial;
    // Centre coordinates reach 10 in size, hence ten times the tolerance here, where the radius
    // check scales with the radius itself.
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(c[i], centre[i], tolerance * 10) << trial;
    // the normal is a unit vector across the plane
    const double dot1 = normal[0] * e1[0] + normal[1] * e1[1] + normal[2] * e1[2];
    const double dot2 = normal[0] * e2[0] + normal[1] * e2[1] + normal[2] * e2[2];
    const double length =
        std::sqrt(double(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]));
    EXPECT_NEAR(dot1, 0, tolerance * 10) << trial;
    EXPECT_NEAR(dot2, 0, tolerance * 10) << trial;
    EXPECT_NEAR(length, 1, tolerance) << trial;
  }
}

TEST(MyMathCircle, RandomCirclesAreRecovered)
{
  CheckRandomCircles<double>(1e-9);
  // The float points carry about seven digits, so a much wider tolerance is needed than for
  // double.
  CheckRandomCircles<float>(1e-4);
}

TEST(MyMathCart2Sphere, AnglesOfKnownDirections)
{
  const double pi = std::acos(-1.0);
  struct Case
  {
    double x, y, z;
    // theta is measured from +z and phi in the x-y plane from +x. In these cases phi runs from
    // -pi/2 up to beyond pi: (-1,-1,0) gives pi + pi/4, not -3 pi/4.
    double theta, phi, r;
  };
  // For negative x the expected phi uses 3.1415926535, which differs from pi by about 9e-11. The
  // tolerance of 1e-12 would tell the two apart, so the short constant must stay. The zero vector
  // gives three zeros, not NaN.
  const Case cases[] = {
      {0, 0, 1, 0, 0, 1},
      {0, 0, 0, 0, 0, 0},
      {0, 0, -2, pi, 0, 2},
      {-1, 0, 0, pi / 2, 3.1415926535, 1},
      {0, 1, 0, pi / 2, pi / 2, 1},
      {0, -3, 0, pi / 2, -pi / 2, 3},
      {1, 0, -1, 3 * pi / 4, 0, std::sqrt(2.0)},
      {-1, -1, 0, pi / 2, 3.1415926535 + pi / 4, std::sqrt(2.0)},
      {-1, 1, 0, pi / 2, 3.1415926535 - pi / 4, std::sqrt(2.0)},
  };
  for (const Case& c : cases)
  {
    double theta = -9, phi = -9, r = -9;
    CMyMath::Cart2Sphere(c.x, c.y, c.z, &theta, &phi, &r);
    EXPECT_NEAR(theta, c.theta, 1e-12) << c.x << "," << c.y << "," << c.z;
    EXPECT_NEAR(phi, c.phi, 1e-12) << c.x << "," << c.y << "," << c.z;
    EXPECT_NEAR(r, c.r, 1e-12) << c.x << "," << c.y << "," << c.z;
  }
}

TEST(MyMathPlotAxis, RoundToGridGivesTheNextOneTwoFiveStep)
{
  // Pairs of input and expected step. Steps are 1, 2 or 5 times a power of ten and are rounded up:
  // 5.5 goes to 10 and 1.0001 to 2, while 20 is already a step and stays.
  const double cases[][2] = {
      {0.3, 0.5}, {3, 5},     {7, 10},      {12, 20},   {20, 20},    {1, 1},    {2, 2},      {5, 5},
      {10, 10},   {0.1, 0.1}, {0.03, 0.05}, {150, 200}, {1.0001, 2}, {5.5, 10}, {999, 1000}, {0.0011, 0.002},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(CMyMath::RoundToGrid(c[0]), c[1]) << c[0];
  // callers pass positive steps; other values come back as they are instead of looping forever
  EXPECT_EQ(CMyMath::RoundToGrid(0), 0.0);
  EXPECT_EQ(CMyMath::RoundToGrid(-3), -3.0);
  EXPECT_TRUE(std::isinf(CMyMath::RoundToGrid(std::numeric_limits<double>::infinity())));
}

// The exponent is rounded down, not towards zero: 0.05 is 5 x 10^-2 and gives -2, and 9.99 still
// gives 0. Zero, negative and infinite values also give 0, so that result does not prove the value
// lies between 1 and 10.
TEST(MyMathPlotAxis, GetPowerGivesTheDecimalExponent)
{
  const struct
  {
    double value;
    int power;
  } cases[] = {
      {0.05, -2}, {7, 0},    {120, 2}, {250, 2}, {1, 0},  {9.99, 0},
      {10, 1},    {0.5, -1}, {1e6, 6}, {0, 0},   {-5, 0}, {std::numeric_limits<double>::infinity(), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CMyMath::GetPower(c.value), c.power) << c.value;
}

TEST(MyMathIntegrate, TrapezoidalSumOfKnownSeries)
{
  const double values[] = {1, 2, 3, 0};
  // Only the first three values are used: the means 1.5 and 2.5 add up to 4, times the step 0.5 is
  // 2.
  EXPECT_DOUBLE_EQ(CMyMath::TrapezoidalIntegrate(values, 3, 0.5), 2.0);
  EXPECT_DOUBLE_EQ(CMyMath::TrapezoidalIntegrate(values, 4, 2), 2 * (1.5 + 2.5 + 1.5));
  // One value or none spans no interval, so the integral is 0.
  EXPECT_EQ(CMyMath::TrapezoidalIntegrate(values, 1, 0.5), 0.0);
  EXPECT_EQ(CMyMath::TrapezoidalIntegrate(values, 0, 0.5), 0.0);
  const float valuesF[] = {0.5f, 0.25f};
  // The mean 0.375 times the step 4 is 1.5; float input is summed to a double result.
  EXPECT_DOUBLE_EQ(CMyMath::TrapezoidalIntegrate(valuesF, 2, 4), 1.5);
}

} // namespace

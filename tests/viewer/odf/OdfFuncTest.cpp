/*
 * Checks the 181-row direction table and the two searches over it. FindIndex maps a vector to a
 * row, and FindMaximums marks the peaks of a function sampled on the rows and lists the strongest.
 * The expected rows pin down tie-breaking, fallback and padding, which callers can't tell from a
 * genuine row 0. The last test compares the embedded resources byte for byte with the tables
 * DirectionTable generates.
 */
#include "OdfFunc.h"

#include "DirectionTable.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QResource>

#include <cmath>
#include <cstring>
#include <random>
#include <set>

namespace
{

const int kRows = OdfFunc::NumberOfDirections;

double Dot(const double* a, const double* b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Turns the marks into a set of rows and checks on the way that they are strictly 0 or 1.
std::set<int> Flagged(const short* isMax)
{
  std::set<int> rows;
  for (int i = 0; i < kRows; i++)
  {
    EXPECT_TRUE(isMax[i] == 0 || isMax[i] == 1) << i;
    if (isMax[i])
      rows.insert(i);
  }
  return rows;
}

QByteArray ReadResource(const QString& path)
{
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return QByteArray();
  return f.readAll();
}

} // namespace

TEST(OdfFunc, GetVectorGivesTheRowsOfTheDirectionTable)
{
  const auto& rows = DirectionTable::Vectors();
  for (int i = 0; i < kRows; i++)
  {
    double d[3];
    float f[3];
    OdfFunc::GetVector(i, d);
    OdfFunc::GetVector(i, f);
    for (int k = 0; k < 3; k++)
    {
      EXPECT_EQ(d[k], rows[i][k]) << i;
      // The float overload has to give the double entry rounded to float, not a separately stored
      // value.
      EXPECT_EQ(f[k], float(rows[i][k])) << i;
    }
  }
  double r90[3];
  OdfFunc::GetVector(90, r90);
  EXPECT_EQ(r90[0], 0.501);
  EXPECT_EQ(r90[1], 0.846);
  EXPECT_EQ(r90[2], -0.183);
}

TEST(OdfFunc, FindIndexPicksTheSmallestDotProductAmongNearbyRows)
{
  // A row is a candidate when it is within 0.15 of the folded vector in x, y and z. With no
  // candidate, as for (2, 0, 0), the answer is row 0, the same as for a true match with the pole.
  struct
  {
    double v[3];
    int row;
  } cases[] = {
      {{0, 0, 1}, 0},         {{0, 1, 0}, 1}, {{1, 0, 0}, 179}, // rows 179 and 180 tie; the lower wins
      {{-1, 0, 0}, 179},                                        // folded onto x >= 0
      {{0.6, 0.6, 0.53}, 97},                 // not the nearest row 101: the smallest dot product wins
      {{0, 0, 0}, 0},         {{2, 0, 0}, 0}, // farther than 0.15 from every row in x
      {{NAN, 0, 1}, 0},
  };
  for (const auto& c : cases)
  {
    double v[3] = {c.v[0], c.v[1], c.v[2]};
    EXPECT_EQ(OdfFunc::FindIndex(v), c.row) << v[0] << " " << v[1] << " " << v[2];
    // Bytes are compared because NaN is not equal to itself, so == would fail on the last case
    // even with the input untouched.
    EXPECT_TRUE(std::memcmp(v, c.v, sizeof(v)) == 0) << "input left unchanged";
    float f[3] = {float(c.v[0]), float(c.v[1]), float(c.v[2])};
    // float(0.6) is not 0.6, so the float overload is held against the double one for the widened
    // values and not against c.row.
    double widened[3] = {f[0], f[1], f[2]};
    EXPECT_EQ(OdfFunc::FindIndex(f), OdfFunc::FindIndex(widened));
  }

  // Row 101 is the nearest to (0.6, 0.6, 0.53) and row 97 one of the candidates.
  double v[3] = {0.6, 0.6, 0.53};
  int nearest = 0;
  double bestDistance = 1e9;
  for (int i = 0; i < kRows; i++)
  {
    double r[3];
    OdfFunc::GetVector(i, r);
    double d = (r[0] - v[0]) * (r[0] - v[0]) + (r[1] - v[1]) * (r[1] - v[1]) + (r[2] - v[2]) * (r[2] - v[2]);
    if (d < bestDistance)
    {
      bestDistance = d;
      nearest = i;
    }
  }
  EXPECT_EQ(nearest, 101);
}

TEST(OdfFunc, FindIndexAlwaysGivesARow)
{
  std::mt19937 rng(7);
  // The range goes beyond the unit sphere, so vectors far from the table rows occur too. The fixed
  // seed keeps the inputs the same from run to run.
  std::uniform_real_distribution<double> uniform(-1.5, 1.5);
  for (int n = 0; n < 2000; n++)
  {
    double v[3] = {uniform(rng), uniform(rng), uniform(rng)};
    int row = OdfFunc::FindIndex(v);
    ASSERT_GE(row, 0);
    ASSERT_LT(row, kRows);
    if (row != 0)
    {
      // A winner other than the fallback is a candidate of the folded direction.
      double s = v[0] < 0 ? -1 : 1;
      double r[3];
      OdfFunc::GetVector(row, r);
      for (int k = 0; k < 3; k++)
        EXPECT_LT(std::fabs(s * v[k] - r[k]), 0.15);
    }
  }
}

TEST(OdfFunc, FindMaximumsOfFlatAndSymmetricFunctions)
{
  double values[kRows];
  short isMax[kRows];
  short top[3] = {-1, -1, -1};

  // Equal values: only the rows that are never the second of a pair keep their mark.
  std::fill(values, values + kRows, 2.5);
  OdfFunc::FindMaximums(values, isMax, top, 3);
  EXPECT_EQ(Flagged(isMax), (std::set<int>{0, 1, 2, 3, 4, 5}));
  // Six rows are flagged, yet the list holds only row 0, so on ties it is not simply the list of
  // flagged rows.
  EXPECT_EQ(std::vector<short>(top, top + 3), (std::vector<short>{0, 0, 0}));

  // |z|: the pole only.
  for (int i = 0; i < kRows; i++)
  {
    double r[3];
    OdfFunc::GetVector(i, r);
    values[i] = std::fabs(r[2]);
  }
  OdfFunc::FindMaximums(values, isMax, top, 3);
  EXPECT_EQ(Flagged(isMax), (std::set<int>{0}));
  EXPECT_EQ(std::vector<short>(top, top + 3), (std::vector<short>{0, 0, 0}));

  // x squared: rows 179 and 180 tie and the second of the pair loses.
  for (int i = 0; i < kRows; i++)
  {
    double r[3];
    OdfFunc::GetVector(i, r);
    values[i] = r[0] * r[0];
  }
  OdfFunc::FindMaximums(values, isMax, top, 3);
  EXPECT_EQ(Flagged(isMax), (std::set<int>{179}));
  EXPECT_EQ(std::vector<short>(top, top + 3), (std::vector<short>{179, 0, 0}));
}

TEST(OdfFunc, FindMaximumsListsPeaksByFallingValue)
{
  // Three lobes of different heights around rows 50, 160 and 1.
  const int lobes[3] = {160, 50, 1};
  const double heights[3] = {1.0, 0.8, 0.6};
  double values[kRows];
  for (int i = 0; i < kRows; i++)
  {
    double r[3];
    OdfFunc::GetVector(i, r);
    values[i] = 0;
    for (int l = 0; l < 3; l++)
    {
      double c[3];
      OdfFunc::GetVector(lobes[l], c);
      // The even power gives opposite directions the same value. It also keeps the lobes narrow:
      // 30 degrees off the axis the value is 0.75^8, about a tenth of the peak. Taking the
      // maximum, not the sum, leaves the peak heights as given.
      values[i] = std::max(values[i], heights[l] * std::pow(Dot(r, c), 16));
    }
  }
  short isMax[kRows];
  short top[5];
  OdfFunc::FindMaximums(values, isMax, top, 5);
  EXPECT_EQ(Flagged(isMax), (std::set<int>{1, 50, 160}));
  EXPECT_EQ(std::vector<short>(top, top + 5), (std::vector<short>{160, 50, 1, 0, 0}));

  // Either output may be left out.
  short only[kRows];
  OdfFunc::FindMaximums(values, only, nullptr, 3);
  EXPECT_EQ(Flagged(only), (std::set<int>{1, 50, 160}));
  short strongest[2] = {-1, -1};
  OdfFunc::FindMaximums(values, nullptr, strongest, 2);
  EXPECT_EQ(std::vector<short>(strongest, strongest + 2), (std::vector<short>{160, 50}));
  OdfFunc::FindMaximums(values, nullptr, nullptr, 3);
  short untouched[1] = {-7};
  // With a count of 0 nothing may be written, so the marker value has to survive.
  OdfFunc::FindMaximums(values, nullptr, untouched, 0);
  EXPECT_EQ(untouched[0], -7);
}

TEST(OdfFunc, EmbeddedTablesAreTheGeneratorsFiles)
{
  QByteArray vectors = ReadResource(":/resources/DSI_vectors_181.dat");
  // 181 rows of three 4-byte floats make 2172 bytes. A resource that can't be opened reads as
  // empty and stops the test here, before the copies below.
  ASSERT_EQ(vectors.size(), 2172);
  EXPECT_TRUE(vectors.toStdString() == DirectionTable::VectorsBytes());
  for (int i = 0; i < kRows; i++)
  {
    float row[3], expected[3];
    std::memcpy(row, vectors.constData() + 12 * i, 12); // little-endian machine
    OdfFunc::GetVector(i, expected);
    for (int k = 0; k < 3; k++)
      EXPECT_EQ(row[k], expected[k]) << i;
  }

  QByteArray mesh = ReadResource(":/resources/DSI_mesh_181.dat");
  // 720 triangles of three 4-byte indices.
  ASSERT_EQ(mesh.size(), 8640);
  EXPECT_TRUE(mesh.toStdString() == DirectionTable::MeshBytes());
  int32_t first[3];
  std::memcpy(first, mesh.constData(), 12);
  EXPECT_NE(first[0], 0);

  // QFile hands out the unpacked bytes, so the stored compression can only be seen through
  // QResource.
  QResource meshResource(":/resources/DSI_mesh_181.dat");
  EXPECT_EQ(meshResource.compressionAlgorithm(), QResource::ZlibCompression);
}

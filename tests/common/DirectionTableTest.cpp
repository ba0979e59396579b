/*
 * Checks the table of 181 half-sphere directions, the neighbour pairs and the triangle mesh built
 * on it, and the three binary files written from them. Mesh entries are one-based and signed: k
 * stands for row |k| - 1, negated when k is below zero, so 181 rows serve 362 vertices. Neighbour
 * pairs are zero-based rows in which a direction and its opposite count as one. The tests tie the
 * three tables to each other through these conventions, then compare the file bytes with them.
 */
#include "DirectionTable.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>

namespace
{

using Vec3 = std::array<double, 3>;

// Turns a mesh entry into a point: 1 is row 0, (0, 0, 1), and -1 is its opposite on the sphere. k
// must not be 0, which would index before the first row.
Vec3 SignedVertex(int k)
{
  const Vec3& row = DirectionTable::Vectors()[std::abs(k) - 1];
  double s = k > 0 ? 1.0 : -1.0;
  return {s * row[0], s * row[1], s * row[2]};
}

double AngleDegrees(const Vec3& a, const Vec3& b)
{
  double dot = 0, la = 0, lb = 0;
  for (int i = 0; i < 3; i++)
  {
    dot += a[i] * b[i];
    la += a[i] * a[i];
    lb += b[i] * b[i];
  }
  // Divides by both lengths because the rows are only close to unit length. A zero vector would
  // give NaN.
  return std::acos(dot / std::sqrt(la * lb)) * 180.0 / std::acos(-1.0);
}

// Needs four bytes from offset on. The cast to uint8_t keeps bytes above 127 from being
// sign-extended into the higher ones.
uint32_t LE32(const std::string& bytes, size_t offset)
{
  uint32_t v = 0;
  for (int i = 0; i < 4; i++)
    v |= uint32_t(uint8_t(bytes[offset + i])) << (8 * i);
  return v;
}

} // namespace

TEST(DirectionTable, TellingRowsHoldTheirVectors)
{
  struct
  {
    int row;
    Vec3 v;
  } cases[] = {{0, {0, 0, 1}},
               {1, {0, 1, 0}},
               {2, {0.021, -0.936, 0.35}},
               {3, {0.021, 0.936, 0.35}},
               {49, {0.276, -0.851, 0.447}},
               {50, {0.276, 0.851, 0.447}},
               {90, {0.501, 0.846, -0.183}},
               {160, {0.894, 0, 0.447}},
               {179, {0.994, -0.108, 0}},
               {180, {0.994, 0.108, 0}}};
  const auto& vectors = DirectionTable::Vectors();
  ASSERT_EQ(vectors.size(), 181u);
  for (const auto& c : cases)
    for (int i = 0; i < 3; i++)
      EXPECT_DOUBLE_EQ(vectors[c.row][i], c.v[i]) << "row " << c.row << " component " << i;
}

TEST(DirectionTable, RowsAreSortedHalfSphereWithUnrenormalisedLengths)
{
  const auto& vectors = DirectionTable::Vectors();
  for (size_t i = 0; i < vectors.size(); i++)
  {
    const Vec3& v = vectors[i];
    double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Rounding to three decimals moves the length off 1: row 2 has 0.000441 + 0.876096 + 0.1225 =
    // 0.999037, a length of about 0.9995.
    EXPECT_GE(len, 0.99935) << i;
    EXPECT_LE(len, 1.00051) << i;
    // First non-zero coordinate positive: no row is the antipode of another.
    double first = v[0] != 0 ? v[0] : (v[1] != 0 ? v[1] : v[2]);
    EXPECT_GT(first, 0) << i;
    if (i > 0)
    {
      // Arrays compare by their first differing coordinate, so row 2 comes before row 3 on y
      // alone. The strict comparison also rules out duplicate rows.
      EXPECT_LT(vectors[i - 1], v) << i;
    }
    // Three decimals exactly.
    for (double c : v)
      EXPECT_NEAR(c * 1000, std::round(c * 1000), 1e-9) << i;
  }
}

TEST(DirectionTable, NeighbourPairsAreTheSortedFoldedMeshEdges)
{
  const auto& pairs = DirectionTable::NeighborPairs();
  ASSERT_EQ(pairs.size(), 540u);
  const std::array<short, 2> first[] = {{0, 8}, {0, 9}, {0, 26}, {0, 27}, {0, 29}, {1, 16}};
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(pairs[i], first[i]) << i;
  for (size_t i = 0; i < pairs.size(); i++)
  {
    EXPECT_LT(pairs[i][0], pairs[i][1]);
    if (i > 0)
    {
      EXPECT_LT(pairs[i - 1], pairs[i]);
    }
  }

  // Dropping the sign merges each edge with its opposite one: 720 triangles have 720 * 3 / 2 =
  // 1080 edges, which fold to 540. Triangle (1, 10, 30) contributes the pairs 0-9, 9-29 and 0-29.
  std::set<std::pair<int, int>> folded;
  for (const auto& tri : DirectionTable::Mesh())
    for (int i = 0; i < 3; i++)
    {
      int p = std::abs(tri[i]) - 1, q = std::abs(tri[(i + 1) % 3]) - 1;
      folded.insert({std::min(p, q), std::max(p, q)});
    }
  std::set<std::pair<int, int>> listed;
  for (const auto& p : pairs)
    listed.insert({p[0], p[1]});
  EXPECT_EQ(listed, folded);
}

TEST(DirectionTable, IcosahedronVerticesHaveFiveNeighboursAllOthersSix)
{
  std::map<int, int> count;
  for (const auto& p : DirectionTable::NeighborPairs())
  {
    count[p[0]]++;
    count[p[1]]++;
  }
  // The 12 corners of an icosahedron fold to these 6 rows. The counts agree with the pair list: 6
  // * 5 + 175 * 6 = 1080 = 2 * 540.
  const std::set<int> fivefold = {0, 49, 50, 130, 131, 160};
  for (int row = 0; row < 181; row++)
    EXPECT_EQ(count[row], fivefold.count(row) ? 5 : 6) << row;

  // Neighbouring rows lie 9.1 to 12.6 degrees apart (as axes).
  for (const auto& p : DirectionTable::NeighborPairs())
  {
    const auto& v = DirectionTable::Vectors();
    double a = AngleDegrees(v[p[0]], v[p[1]]);
    // Two rows can be neighbours through the opposite of one of them, so 170 degrees counts as 10.
    a = std::min(a, 180.0 - a);
    EXPECT_GE(a, 9.05) << p[0] << "-" << p[1];
    EXPECT_LE(a, 12.65) << p[0] << "-" << p[1];
  }
}

TEST(DirectionTable, MeshStartsWithTheKnownTriangles)
{
  const auto& mesh = DirectionTable::Mesh();
  ASSERT_EQ(mesh.size(), 720u);
  const std::array<int, 3> first[] = {{1, 10, 30}, {30, 43, 63}, {63, 79, 94}, {94, 112, 124}};
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(mesh[i], first[i]) << i;
}

TEST(DirectionTable, MeshIsClosedInwardAndAntipodallySymmetric)
{
  const auto& mesh = DirectionTable::Mesh();
  // Counts each edge in the direction its triangle walks it; a closed, consistently wound surface
  // uses both directions once.
  std::map<std::pair<int, int>, int> directed;
  std::set<std::array<int, 3>> canonical;
  std::set<int> used;
  for (const auto& tri : mesh)
  {
    for (int i = 0; i < 3; i++)
    {
      ASSERT_NE(tri[i], 0);
      ASSERT_LE(std::abs(tri[i]), 181);
      used.insert(tri[i]);
      directed[{tri[i], tri[(i + 1) % 3]}]++;
    }
    // Rotation-independent key of the triangle.
    int r = int(std::min_element(tri.begin(), tri.end()) - tri.begin());
    // Starts the triangle at its smallest entry but keeps the winding, so (10, 30, 1) and (1, 10,
    // 30) give the same key.
    canonical.insert({tri[r], tri[(r + 1) % 3], tri[(r + 2) % 3]});

    Vec3 p[3] = {SignedVertex(tri[0]), SignedVertex(tri[1]), SignedVertex(tri[2])};
    Vec3 u{p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    Vec3 v{p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    Vec3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    // The vertex sum points from the origin towards the triangle, so a negative product with the
    // normal means that the winding faces inward.
    double outward = 0;
    for (int i = 0; i < 3; i++)
      outward += n[i] * (p[0][i] + p[1][i] + p[2][i]);
    EXPECT_LT(outward, 0) << tri[0] << " " << tri[1] << " " << tri[2];
  }
  // All 181 rows occur with both signs, and 720 distinct keys mean that no triangle is repeated.
  EXPECT_EQ(used.size(), 362u);
  EXPECT_EQ(canonical.size(), 720u);
  // Closed and consistently oriented: every directed edge once, its reverse once.
  EXPECT_EQ(directed.size(), 2160u);
  for (const auto& e : directed)
  {
    EXPECT_EQ(e.second, 1);
    EXPECT_EQ(directed.count({e.first.second, e.first.first}), 1u);
  }
  // The antipodal triangle (negated entries; its winding stays inward) is present too.
  for (const auto& tri : mesh)
  {
    // Negating the vertices leaves the normal as it was but moves the triangle to the other side,
    // so two entries are swapped to keep it inward. (1, 10, 30) becomes (-1, -30, -10), with the
    // key (-30, -10, -1).
    std::array<int, 3> anti = {-tri[0], -tri[2], -tri[1]};
    int r = int(std::min_element(anti.begin(), anti.end()) - anti.begin());
    EXPECT_EQ(canonical.count({anti[r], anti[(r + 1) % 3], anti[(r + 2) % 3]}), 1u);
  }
}

TEST(DirectionTable, FilesHaveTheLittleEndianLayouts)
{
  TempDir dir;
  std::string failed;
  ASSERT_EQ(DirectionTable::WriteAll(dir.Path(), &failed), DirectionTable::ResultOk) << failed;

  std::string vectors = ReadWholeFile(dir.File("DSI_vectors_181.dat"));
  std::string neighbours = ReadWholeFile(dir.File("DSI_neighbors_181.dat"));
  std::string mesh = ReadWholeFile(dir.File("DSI_mesh_181.dat"));
  // 181 * 3 floats, 540 * 2 shorts and 720 * 3 ints give exactly these sizes, which leaves no room
  // for a header.
  ASSERT_EQ(vectors.size(), 2172u);
  ASSERT_EQ(neighbours.size(), 2160u);
  ASSERT_EQ(mesh.size(), 8640u);

  // Row 2 = (0.021, -0.936, 0.35) in float32.
  const float row2[3] = {0.021f, -0.936f, 0.35f};
  for (int i = 0; i < 3; i++)
  {
    uint32_t bits;
    std::memcpy(&bits, &row2[i], 4);
    // Compares bit patterns, so the stored float must be exact; row 2 starts at byte 2 * 3 * 4 =
    // 24.
    EXPECT_EQ(LE32(vectors, (2 * 3 + i) * 4), bits);
  }
  // Pair 5 = (1, 16).
  EXPECT_EQ(uint8_t(neighbours[20]), 1);
  // Each pair takes 4 bytes, so pair 5 starts at byte 20, low byte first.
  EXPECT_EQ(uint8_t(neighbours[21]), 0);
  EXPECT_EQ(uint8_t(neighbours[22]), 16);
  EXPECT_EQ(uint8_t(neighbours[23]), 0);
  // First triangle (1, 10, 30); a negative entry is two's complement.
  EXPECT_EQ(LE32(mesh, 0), 1u);
  EXPECT_EQ(LE32(mesh, 4), 10u);
  EXPECT_EQ(LE32(mesh, 8), 30u);
  for (size_t i = 0; i < DirectionTable::Mesh().size(); i++)
    for (int k = 0; k < 3; k++)
      ASSERT_EQ(int32_t(LE32(mesh, (i * 3 + k) * 4)), DirectionTable::Mesh()[i][k]);
}

TEST(DirectionTable, WriteReportsAFolderThatDoesNotExist)
{
  TempDir dir;
  std::string failed;
  EXPECT_EQ(DirectionTable::WriteAll(dir.File("missing"), &failed), DirectionTable::ResultCannotOpen);
  // The vectors file is the one reported, with its full path. WriteMesh below takes a file path,
  // not a folder.
  EXPECT_EQ(failed, dir.File("missing") + "/DSI_vectors_181.dat");
  EXPECT_EQ(DirectionTable::WriteMesh(dir.File("missing/DSI_mesh_181.dat")),
            DirectionTable::ResultCannotOpen);
}

TEST(DirectionTable, BuildTimeTablesMatchTheGenerator)
{
  const std::string data = std::string(VELUMINE_DATA_DIR) + "/";
  EXPECT_EQ(ReadWholeFile(data + "DSI_vectors_181.dat"), DirectionTable::VectorsBytes())
      << "build the target dsi_tables";
  EXPECT_EQ(ReadWholeFile(data + "DSI_neighbors_181.dat"), DirectionTable::NeighborsBytes());
  EXPECT_EQ(ReadWholeFile(data + "DSI_mesh_181.dat"), DirectionTable::MeshBytes());
}

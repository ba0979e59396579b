/*
 * Generates the direction, mesh and neighbour tables from geometry alone and serialises them to
 * files. Build() subdivides the faces of an icosahedron, merges the shared points through rounded
 * integer keys, numbers one point of each antipodal pair, and expresses triangles and edges in
 * those row numbers. Get() holds the one result that the accessors and the byte and write
 * functions draw on. Row order and triangle order are part of the output, so changing a loop or a
 * face's corner order changes the files.
 */
#include "DirectionTable.h"

#include "FileReplacement.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace
{

// Each icosahedron edge is cut into this many parts, giving 20 * 6 * 6 = 720 triangles and 10 * 6
// * 6 + 2 = 362 vertices. The counts in the header depend on it.
const int kFrequency = 6;

using Vec3 = std::array<double, 3>;
// A point rounded to 3 decimals, in thousandths: exact keys for merging and sorting.
using MilliKey = std::array<int, 3>;

struct Tables
{
  std::vector<std::array<double, 3>> vectors;
  std::vector<std::array<int, 3>> mesh;
  std::vector<std::array<short, 2>> pairs;
};

Vec3 Normalised(const Vec3& v)
{
  double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / len, v[1] / len, v[2] / len};
}

// Neighbouring faces compute a shared point with slightly different rounding errors; the integer
// key makes the copies equal. lround rounds halves away from zero, so opposite points get exactly
// negated keys.
MilliKey ToMilli(const Vec3& v)
{
  MilliKey k;
  for (int i = 0; i < 3; i++)
    k[i] = int(std::lround(v[i] * 1000.0));
  return k;
}

MilliKey Negated(const MilliKey& k)
{
  return {-k[0], -k[1], -k[2]};
}

// The member of an antipodal pair that the table keeps: first non-zero coordinate positive.
bool IsKept(const MilliKey& k)
{
  for (int c : k)
    if (c != 0)
      return c > 0;
  return false;
}

// Point a*A + b*B + c*C of a face, projected onto the unit sphere.
Vec3 FacePoint(const Vec3* corner, int a, int b, int c)
{
  Vec3 p;
  for (int i = 0; i < 3; i++)
    p[i] = (a * corner[0][i] + b * corner[1][i] + c * corner[2][i]) / kFrequency;
  return Normalised(p);
}

std::vector<std::array<Vec3, 3>> IcosahedronFaces()
{
  const double pi = std::acos(-1.0);
  // Height and radius of the two rings of five vertices between the poles: 1/5 + 4/5 = 1 puts them
  // on the unit sphere. The lower ring is turned by 36 degrees.
  const double z = 1.0 / std::sqrt(5.0), r = 2.0 / std::sqrt(5.0);
  Vec3 north{0, 0, 1}, south{0, 0, -1}, upper[5], lower[5];
  for (int k = 0; k < 5; k++)
  {
    double au = k * 72.0 * pi / 180.0, al = (36.0 + k * 72.0) * pi / 180.0;
    upper[k] = {r * std::cos(au), r * std::sin(au), z};
    lower[k] = {r * std::cos(al), r * std::sin(al), -z};
  }
  std::vector<std::array<Vec3, 3>> faces;
  for (int k = 0; k < 5; k++)
    faces.push_back({north, upper[k], upper[(k + 1) % 5]});
  for (int k = 0; k < 5; k++)
    faces.push_back({south, lower[k], lower[(k + 1) % 5]});
  // The belt of ten faces: lower[k] lies midway between upper[k] and upper[k + 1], so triangles
  // pointing down and up alternate. Corners are not wound consistently here; Build() orients each
  // small triangle itself.
  for (int k = 0; k < 5; k++)
    faces.push_back({upper[k], upper[(k + 1) % 5], lower[k]});
  for (int k = 0; k < 5; k++)
    faces.push_back({lower[k], lower[(k + 1) % 5], upper[(k + 1) % 5]});
  return faces;
}

Tables Build()
{
  Tables t;
  const std::vector<std::array<Vec3, 3>> faces = IcosahedronFaces();

  // The 28 grid points of each of the 20 faces make 560 insertions, which collapse to the 362
  // distinct vertices.
  std::set<MilliKey> points;
  for (const auto& f : faces)
    for (int a = 0; a <= kFrequency; a++)
      for (int b = 0; a + b <= kFrequency; b++)
        points.insert(ToMilli(FacePoint(f.data(), a, b, kFrequency - a - b)));

  // std::set orders the keys lexicographically, which is the row order (ascending x, y, z).
  std::map<MilliKey, int> rowOf;
  for (const MilliKey& k : points)
    if (IsKept(k))
    {
      rowOf[k] = int(t.vectors.size());
      t.vectors.push_back({k[0] / 1000.0, k[1] / 1000.0, k[2] / 1000.0});
    }

  // Row numbers start at 1 because a row 0 could not carry a sign. The solid is symmetric about
  // its centre, so a point that was not kept has its opposite in the map and at() finds it.
  auto signedId = [&](const MilliKey& k)
  {
    auto it = rowOf.find(k);
    if (it != rowOf.end())
      return it->second + 1;
    return -(rowOf.at(Negated(k)) + 1);
  };

  // Per face: the 21 upward small triangles row by row from the first corner, then the 15 downward
  // ones. Each is turned so that its normal points inward.
  for (const auto& f : faces)
  {
    std::vector<std::array<std::array<int, 3>, 3>> small;
    for (int c = 0; c < kFrequency; c++)
      for (int b = 0; b + c < kFrequency; b++)
      {
        int a = kFrequency - b - c;
        // The weights of each corner add up to 6. The first triangle, (6,0,0), (5,0,1), (5,1,0),
        // sits at the face's first corner.
        small.push_back({{{a, b, c}, {a - 1, b, c + 1}, {a - 1, b + 1, c}}});
      }
    for (int c = 0; c <= kFrequency - 2; c++)
      for (int b = 0; b + c <= kFrequency - 2; b++)
      {
        int a = kFrequency - 2 - b - c;
        // These fill the gaps between the upward ones: the first, (4,1,1), (5,0,1), (5,1,0),
        // shares an edge with the triangle at the first corner.
        small.push_back({{{a, b + 1, c + 1}, {a + 1, b, c + 1}, {a + 1, b + 1, c}}});
      }
    for (const auto& tri : small)
    {
      Vec3 p[3];
      for (int i = 0; i < 3; i++)
        p[i] = FacePoint(f.data(), tri[i][0], tri[i][1], tri[i][2]);
      Vec3 u{p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
      Vec3 v{p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
      Vec3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      // The sign of the normal's dot product with the corner sum tells whether it points away from
      // the centre. Swapping the last two corners flips it and leaves the first in place.
      double outward = 0;
      for (int i = 0; i < 3; i++)
        outward += n[i] * (p[0][i] + p[1][i] + p[2][i]);
      if (outward > 0)
        std::swap(p[1], p[2]);
      t.mesh.push_back({signedId(ToMilli(p[0])), signedId(ToMilli(p[1])), signedId(ToMilli(p[2]))});
    }
  }

  // Dropping the sign folds an edge and its antipodal twin together: ids 3 and -7 give the pair
  // (2, 6). The 720 * 3 / 2 = 1080 mesh edges thus become 540, and the set sorts them.
  std::set<std::pair<int, int>> edges;
  for (const auto& tri : t.mesh)
    for (int i = 0; i < 3; i++)
    {
      int p = std::abs(tri[i]) - 1, q = std::abs(tri[(i + 1) % 3]) - 1;
      edges.insert({std::min(p, q), std::max(p, q)});
    }
  for (const auto& e : edges)
    t.pairs.push_back({short(e.first), short(e.second)});
  return t;
}

const Tables& Get()
{
  static const Tables tables = Build();
  return tables;
}

void AppendLE32(std::string& out, uint32_t v)
{
  for (int i = 0; i < 4; i++)
    out.push_back(char((v >> (8 * i)) & 0xff));
}

void AppendLE16(std::string& out, uint16_t v)
{
  out.push_back(char(v & 0xff));
  out.push_back(char((v >> 8) & 0xff));
}

int WriteBytes(const std::string& path, const std::string& bytes)
{
  // A table cut part-way (a full disk) never takes the place of an earlier one.
  FileReplacement file;
  if (!file.Begin(path))
    return DirectionTable::ResultCannotOpen;
  // After a failed Write(), Commit() is skipped and the destructor of `file` removes the
  // temporary.
  return file.Write(bytes.data(), bytes.size()) && file.Commit() ? DirectionTable::ResultOk
                                                                  : DirectionTable::ResultCannotWrite;
}

std::string NumberedName(const char* format, int n)
{
  char buf[64];
  std::snprintf(buf, sizeof(buf), format, n);
  return buf;
}

} // namespace

const char* DirectionTable::ResultMessage(int result)
{
  switch (result)
  {
  case ResultOk:
    return "Success";
  case ResultCannotOpen:
    return "Cannot open file for writing";
  case ResultCannotWrite:
    return "Cannot write file";
  default:
    return "Unknown error";
  }
}

const std::vector<std::array<double, 3>>& DirectionTable::Vectors()
{
  return Get().vectors;
}

const std::vector<std::array<int, 3>>& DirectionTable::Mesh()
{
  return Get().mesh;
}

const std::vector<std::array<short, 2>>& DirectionTable::NeighborPairs()
{
  return Get().pairs;
}

std::string DirectionTable::VectorsFileName(int n)
{
  return NumberedName("DSI_vectors_%d.dat", n);
}

std::string DirectionTable::NeighborsFileName(int n)
{
  return NumberedName("DSI_neighbors_%d.dat", n);
}

std::string DirectionTable::MeshFileName(int n)
{
  return NumberedName("DSI_mesh_%d.dat", n);
}

std::string DirectionTable::VectorsBytes()
{
  std::string out;
  for (const auto& row : Vectors())
    for (double c : row)
    {
      float f = float(c);
      uint32_t bits;
      // Copies the float's bit pattern; a cast would convert the value to an integer instead.
      std::memcpy(&bits, &f, 4);
      AppendLE32(out, bits);
    }
  return out;
}

std::string DirectionTable::NeighborsBytes()
{
  std::string out;
  for (const auto& pair : NeighborPairs())
    for (short s : pair)
      AppendLE16(out, uint16_t(s));
  return out;
}

std::string DirectionTable::MeshBytes()
{
  std::string out;
  for (const auto& tri : Mesh())
    for (int k : tri)
      AppendLE32(out, uint32_t(k));
  return out;
}

int DirectionTable::WriteVectors(const std::string& path)
{
  return WriteBytes(path, VectorsBytes());
}

int DirectionTable::WriteNeighbors(const std::string& path)
{
  return WriteBytes(path, NeighborsBytes());
}

int DirectionTable::WriteMesh(const std::string& path)
{
  return WriteBytes(path, MeshBytes());
}

int DirectionTable::WriteAll(const std::string& folder, std::string* failedPath)
{
  std::string dir = folder;
  if (!dir.empty() && dir.back() != '/')
    dir += '/';
  struct
  {
    std::string name;
    int (*write)(const std::string&);
  } files[] = {{VectorsFileName(), &WriteVectors},
               {NeighborsFileName(), &WriteNeighbors},
               {MeshFileName(), &WriteMesh}};
  // Stops at the first failure; files already written stay in place.
  for (const auto& f : files)
  {
    int result = f.write(dir + f.name);
    if (result != ResultOk)
    {
      if (failedPath)
        *failedPath = dir + f.name;
      return result;
    }
  }
  return ResultOk;
}

#pragma once

#include <array>
#include <string>
#include <vector>

// The fixed 181-direction sampling of every ODF: one direction of each antipodal pair of the 362
// vertices of an icosahedron subdivided at frequency 6, the closed triangle mesh over all 362 vertices
// and the neighbour pairs along its edges. Built once, deterministically, on first use.
class DirectionTable
{
public:
  enum
  {
    DirectionCount = 181,
    VertexCount = 362,
    TriangleCount = 720,
    NeighborPairCount = 540
  };

  enum Result
  {
    ResultOk = 0,
    ResultCannotOpen = 1,
    ResultCannotWrite = 2
  };
  static const char* ResultMessage(int result);

  // 181 rows (x, y, z), coordinates rounded to 3 decimals and not renormalised; x >= 0 throughout;
  // sorted ascending by x, then y, then z.
  static const std::vector<std::array<double, 3>>& Vectors();

  // 720 triangles of signed 1-based row numbers: +k is row k-1, -k its antipode. Vertices are listed
  // so that the right-hand-rule normal points towards the centre of the sphere.
  static const std::vector<std::array<int, 3>>& Mesh();

  // 540 pairs (p, q), p < q, of rows joined by a mesh edge (antipodes folded onto their rows),
  // sorted ascending by p, then q.
  static const std::vector<std::array<short, 2>>& NeighborPairs();

  // File names used in the reconstruction table folder for n directions.
  static std::string VectorsFileName(int n = DirectionCount);   // "DSI_vectors_%d.dat"
  static std::string NeighborsFileName(int n = DirectionCount); // "DSI_neighbors_%d.dat"
  static std::string MeshFileName(int n = DirectionCount);      // "DSI_mesh_%d.dat"

  // Little-endian file images: float32 triples (2172 bytes), int16 pairs (2160 bytes) and int32
  // triples (8640 bytes).
  static std::string VectorsBytes();
  static std::string NeighborsBytes();
  static std::string MeshBytes();

  // Write one file; a Result code.
  static int WriteVectors(const std::string& path);
  static int WriteNeighbors(const std::string& path);
  static int WriteMesh(const std::string& path);
  // The three files under their standard names into an existing folder (with or without final "/").
  // On failure, failedPath (when given) receives the file that could not be written.
  static int WriteAll(const std::string& folder, std::string* failedPath = nullptr);
};

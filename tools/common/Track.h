#pragma once

#include <vector>

// Deterministic fibre tracking over a diffusion-tensor volume (FACT, fixed step, second-order
// Runge-Kutta, tensor line) and geometry measures of polylines.
//
// Volume: dims (nx, ny, nz); voxel size in mm; six tensor components per voxel (xx, xy, xz, yy, yz,
// zz) with voxel (x, y, z) at x + nx * (y + ny * z); an int16 mask (tracking goes on where it is
// above 0); an optional angle map (one float per voxel scaling the allowed turning angle).
// Points are packed x, y, z in mm. The class keeps no state.
class CTrack
{
public:
  enum Method
  {
    MethodFACT = 0,
    MethodFixedStep = 1,
    MethodRungeKutta2 = 2,
    MethodTensorLine = 3
  };

  virtual ~CTrack();

  // Tracks both ways from a seed in mm. True when the track has more than 2 points; points then
  // receives a new array of 3 * count floats that the caller releases with delete[]. count is
  // always set; points is null when the result is false.
  static bool GetTrack(const int* dims, const float* voxelSize, const float* tensors, const short* mask,
                       const float* seed, int method, float stepFactor, float angle, const float* angleMap,
                       float*& points, int& count, int eigenvector);
  // The same from the centre of a voxel index.
  static bool GetTrack(const int* dims, const float* voxelSize, const float* tensors, const short* mask,
                       const int* seed, int method, float stepFactor, float angle, const float* angleMap,
                       float*& points, int& count, int eigenvector);

  // One direction of a track; the backward pass prepends its points, the forward pass appends.
  static void GetTrackOneWay(const int* dims, const float* voxelSize, const float* tensors, const short* mask,
                             const float* seed, int method, float stepFactor, float cosine,
                             const float* angleMap, std::vector<float>& points, int backward,
                             int eigenvector);

  static void GetTrackFACT(const int* dims, const float* voxelSize, const float* tensors, const short* mask,
                           const float* seed, float stepFactor, float cosine, const float* angleMap,
                           std::vector<float>& points, int backward, int eigenvector);
  static void GetTrackFixedStep(const int* dims, const float* voxelSize, const float* tensors,
                                const short* mask, const float* seed, float stepFactor, float cosine,
                                const float* angleMap, std::vector<float>& points, int backward,
                                int eigenvector);
  static void GetTrackRungeKutta2(const int* dims, const float* voxelSize, const float* tensors,
                                  const short* mask, const float* seed, float stepFactor, float cosine,
                                  const float* angleMap, std::vector<float>& points, int backward,
                                  int eigenvector);
  // Always follows the principal eigenvector; the eigenvector argument is accepted for symmetry.
  static void GetTrackTensorLine(const int* dims, const float* voxelSize, const float* tensors,
                                 const short* mask, const float* seed, float stepFactor, float cosine,
                                 const float* angleMap, std::vector<float>& points, int backward,
                                 int eigenvector);

  // Trilinear tensor at pos (mm) and its eigen-system (values decreasing, vectors in the columns
  // of three row arrays). 1 on success, 0 outside the interpolation range.
  static int InterpolateVoxel(const int* dims, const float* voxelSize, const float* tensors, const float* pos,
                              float* values, float** vectors);

  static float GetLength(const float* points, int n);

  // Whether the track reaches the plane coordinate[axis] = position.
  static bool IntersectWithPlane(const float* points, int n, int axis, float position);
  // The same for the slab of the given thickness around the plane.
  static bool IntersectWithPlane(const float* points, int n, int axis, float position, float thickness);
  // First segment crossing the plane through point with the given normal; out receives the crossing.
  static bool IntersectWithPlane(const float* points, int n, const float* normal, const float* point,
                                 float* out, int* segment);
  // Whether the track passes through the disk; below 90 degrees the crossing segment must also lie
  // within angle degrees of the normal (either way).
  static bool IntersectWithDisk(const float* points, int n, const float* normal, const float* centre,
                                float radius, float* out, float angle);

  // Sums (or means, with average) of the discrete curvature, torsion and their product.
  static void GetCurvatureAndTorsion(const float* points, int n, float& curvature, float& torsion,
                                     float& product, bool average);

  // Positive for a U-shaped track, negative for an S shape, 0 for a straight one or fewer than 4 points.
  static float GetUFactor(const float* points, int n, float factor);
};

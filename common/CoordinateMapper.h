#pragma once

// Maps points, directions, voxel indices, slice numbers and whole volumes between two voxel
// orders of one volume grid. A voxel order is three letters, one from each of the pairs R/L,
// A/P and I/S, naming the direction in which the first, second and third index grows ("LPS":
// x grows towards the left, y towards posterior, z towards superior).
//
// The mapper only permutes and mirrors axes; a mirrored axis is reflected inside the volume's
// extent, so the input volume's dimensions and voxel sizes belong to its state. Millimetre
// coordinates start at the outer face of the first voxel: on a reversed axis of n voxels of
// size s, position x lands on n * s - x, and index k on n - 1 - k.
//
// All decisions are taken once in Update(); the mapping calls are branch-free and keep no state,
// so input and output may be the same array and one mapper may be shared by readers.
class CoordinateMapper
{
public:
  // upperCaseOrders: the viewer's flavour upper-cases the order letters it is given; the
  // command-line tools keep them as given (lower-case letters then belong to no pair).
  explicit CoordinateMapper(bool upperCaseOrders = true);
  virtual ~CoordinateMapper() = default;
  CoordinateMapper(const CoordinateMapper&) = default;
  CoordinateMapper& operator=(const CoordinateMapper&) = default;

  void SetUpperCaseOrders(bool on) { m_bUpperCaseOrders = on; }
  bool GetUpperCaseOrders() const { return m_bUpperCaseOrders; }

  // Dimensions are stored as 16-bit values, as in the track-file header.
  void SetInputVolumeInfo(const int* dim, const float* voxelSize);
  void SetInputVolumeInfo(const short* dim, const float* voxelSize);
  // Copy at most three letters (fewer when the text ends earlier); the rest is NUL.
  void SetInputOrder(const char* order);
  void SetOutputOrder(const char* order);
  const char* GetInputOrder() const { return m_szInputOrder; }
  const char* GetOutputOrder() const { return m_szOutputOrder; }
  void Update();

  // True when the orders differ in any of their three letters (exact comparison).
  bool NeedMapping() const;
  // Input dimensions and voxel sizes permuted into the output order.
  void GetOutputVolumeInfo(short* dim, float* voxelSize) const;
  void GetOutputVolumeInfo(int* dim, float* voxelSize) const;

  // out[i] = sign[i] * in[axis[i]] + offset[i], in double precision (the float form rounds once).
  inline void MapCoordinate(const float* in, float* out) const;
  inline void MapCoordinate(const double* in, double* out) const;
  // Directions: no offset.
  inline void MapVector(const float* in, float* out) const;
  inline void MapVector(const double* in, double* out) const;
  inline void MapIndex(const int* in, int* out) const;
  // Voxel displacements: no offset.
  inline void MapOffset(const int* in, int* out) const;
  // The output axis fed by the given input axis; 0 when none is.
  int MapPlaneIndex(int inputAxis) const;
  // First slice of the same band of `thickness` slices on the output axis.
  int MapSliceIndex(int inputAxis, int sliceNumber, int thickness) const;
  // Re-orders a whole volume (x fastest); `out` must hold as many elements as `in` and must not
  // overlap it. Copies nothing and returns false when a dimension or the element size is not
  // positive, or when the orders name one pair twice (the output grid would not be a
  // permutation of the input grid).
  bool MapVolume(const void* in, void* out, int elementSize) const;

  // The mapper from the output order back to the input order, over the output volume.
  CoordinateMapper GetInverseMapper() const;

  int GetAxis(int i) const { return m_nAxis[i]; }
  int GetSign(int i) const { return m_nSign[i]; }

private:
  void CopyOrder(char* dst, const char* src) const;

  short m_sDim[3] = {0, 0, 0};
  float m_fVoxelSize[3] = {1.f, 1.f, 1.f};
  char m_szInputOrder[4] = {'L', 'P', 'S', '\0'};
  char m_szOutputOrder[4] = {'L', 'P', 'S', '\0'};
  int m_nAxis[3] = {0, 1, 2};
  int m_nSign[3] = {1, 1, 1};
  float m_fCoordOffset[3] = {0.f, 0.f, 0.f};
  int m_nIndexOffset[3] = {0, 0, 0};
  // Widened copies of sign and coordinate offset, so the per-point path is multiply-add only.
  double m_dSign[3] = {1.0, 1.0, 1.0};
  double m_dCoordOffset[3] = {0.0, 0.0, 0.0};
  bool m_bUpperCaseOrders = true;
};

// Inline: the track loader calls these once per point over millions of points. Inputs are read
// into locals first, so in-place mapping is safe.
inline void CoordinateMapper::MapCoordinate(const float* in, float* out) const
{
  const double p[3] = {in[0], in[1], in[2]};
  out[0] = float(m_dSign[0] * p[m_nAxis[0]] + m_dCoordOffset[0]);
  out[1] = float(m_dSign[1] * p[m_nAxis[1]] + m_dCoordOffset[1]);
  out[2] = float(m_dSign[2] * p[m_nAxis[2]] + m_dCoordOffset[2]);
}

inline void CoordinateMapper::MapCoordinate(const double* in, double* out) const
{
  const double p[3] = {in[0], in[1], in[2]};
  out[0] = m_dSign[0] * p[m_nAxis[0]] + m_dCoordOffset[0];
  out[1] = m_dSign[1] * p[m_nAxis[1]] + m_dCoordOffset[1];
  out[2] = m_dSign[2] * p[m_nAxis[2]] + m_dCoordOffset[2];
}

inline void CoordinateMapper::MapVector(const float* in, float* out) const
{
  const double p[3] = {in[0], in[1], in[2]};
  out[0] = float(m_dSign[0] * p[m_nAxis[0]]);
  out[1] = float(m_dSign[1] * p[m_nAxis[1]]);
  out[2] = float(m_dSign[2] * p[m_nAxis[2]]);
}

inline void CoordinateMapper::MapVector(const double* in, double* out) const
{
  const double p[3] = {in[0], in[1], in[2]};
  out[0] = m_dSign[0] * p[m_nAxis[0]];
  out[1] = m_dSign[1] * p[m_nAxis[1]];
  out[2] = m_dSign[2] * p[m_nAxis[2]];
}

inline void CoordinateMapper::MapIndex(const int* in, int* out) const
{
  const int p[3] = {in[0], in[1], in[2]};
  out[0] = p[m_nAxis[0]] * m_nSign[0] + m_nIndexOffset[0];
  out[1] = p[m_nAxis[1]] * m_nSign[1] + m_nIndexOffset[1];
  out[2] = p[m_nAxis[2]] * m_nSign[2] + m_nIndexOffset[2];
}

inline void CoordinateMapper::MapOffset(const int* in, int* out) const
{
  const int p[3] = {in[0], in[1], in[2]};
  out[0] = p[m_nAxis[0]] * m_nSign[0];
  out[1] = p[m_nAxis[1]] * m_nSign[1];
  out[2] = p[m_nAxis[2]] * m_nSign[2];
}

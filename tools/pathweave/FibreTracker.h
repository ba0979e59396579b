#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

// Follows fibres through a volume of ODF peak flags: from a seed, in one direction at a time, it takes
// the peak of the current voxel that best continues the current direction and walks out of the voxel
// along it, until the fibre leaves the mask or the volume, turns too sharply, finds no peak or reaches
// the point limit.
//
// Positions are kept in voxel units (voxel (i, j, k) covers [i, i+1) x [j, j+1) x [k, k+1)); recorded
// points are in millimetres, followed by the chosen peak's contrast value when contrast rows are set.
//
// The tracker only reads the volume data, which the caller owns and keeps alive; each tracking call is
// independent and changes nothing but its output vector.
class FibreTracker
{
public:
  enum Method
  {
    MethodSimple = 0, // non-interpolated streamline, voxel to voxel along the chosen peak
    MethodRK2 = 1     // second-order Runge-Kutta over the peaks of two successive voxels
  };

  FibreTracker() = default;
  virtual ~FibreTracker() = default;

  // Volume grid: voxel index = x + dimx * (y + dimy * z).
  void SetVolume(const int* dims, const float* voxelSize);
  // n directions, one block of n rows of (x, y, z).
  void SetDirections(const float* directions, int n);
  // One block of n flags per voxel; a flag above 0 marks a peak. perVoxelRows: flags[voxel * n + i],
  // else one volume per direction: flags[i * voxels + voxel]. The flags are read here into a per-voxel
  // bit index (n bits a voxel, about 1/16 of the flags' size), so a step reads one cache line instead of
  // a whole row; set them again after changing them.
  void SetPeakFlags(const short* flags, bool perVoxelRows);
  // One row of n floats per voxel, or null for none.
  void SetContrast(const float* contrast);
  // A voxel is inside when range[0] <= mask[voxel] <= range[1].
  void SetMask(const float* mask, const float* range);
  // One weight per voxel scaling the angle threshold (default method only), or null for none.
  void SetAngleWeight(const float* weights);

  int GetNumberOfVoxels() const { return m_nVoxels; }
  // The flagged directions of a voxel in table order into rows (room for n); their count.
  int GetPeakDirections(int voxel, int* rows) const;
  // Values per recorded point: 3, or 4 with contrast rows.
  int GetPointStride() const { return m_pContrast ? 4 : 3; }

  // Picks the flagged direction of the voxel that best continues `incoming` (normal mode: largest
  // |cosine|; disc mode: smallest, and out becomes the part of `incoming` perpendicular to it). The
  // lowest index wins ties. peakCount receives the number of flagged directions. False when none was
  // flagged (or none could be compared). outValue receives contrastRow[chosen] when both are given.
  bool GetOutgoingVector(const float* incoming, int voxel, const float* contrastRow, float* out,
                         float* outValue, int disc, int* peakCount) const;

  // forward = 1 follows `direction` and appends points; forward = 0 follows its opposite and puts the new
  // points in front of whatever `out` holds (far end first). step is in units of the smallest voxel
  // size and is scaled by it once more inside; cosThreshold is the cosine of the angle threshold; one
  // call records at most `limit` points. Seeds are in millimetres, or the centre of voxel (x, y, z).
  void TrackingOneWaySimple(const float* seed, const float* direction, float step, float cosThreshold,
                            std::vector<float>& out, int disc, int variant, int forward, int limit);
  void TrackingOneWaySimple(int x, int y, int z, const float* direction, float step, float cosThreshold,
                            std::vector<float>& out, int disc, int variant, int forward, int limit);
  void TrackingOneWayRK2(const float* seed, const float* direction, float step, float cosThreshold,
                         std::vector<float>& out, int disc, int forward, int limit);
  void TrackingOneWayRK2(int x, int y, int z, const float* direction, float step, float cosThreshold,
                         std::vector<float>& out, int disc, int forward, int limit);
  // MethodSimple or MethodRK2 (which ignores `variant`); any other method does nothing.
  void TrackingOneWay(int method, const float* seed, const float* direction, float step, float cosThreshold,
                      std::vector<float>& out, int disc, int variant, int forward, int limit);
  void TrackingOneWay(int method, int x, int y, int z, const float* direction, float step, float cosThreshold,
                      std::vector<float>& out, int disc, int variant, int forward, int limit);

  // Reads a mask on the given grid: out[voxel] = 1 where range[0] <= value <= range[1], else 0. Reports
  // an unreadable file or another grid on `log` and returns false.
  static bool ReadMask(const char* path, const float* range, const int* dims, const float* voxelSize,
                       short* out, std::ostream& log);
  // A random point of the voxel, in mm: (index + (rand() mod 100) / 100) x voxel size, for x, y, z.
  static void GetRandomSeed(const float* voxelSize, const int* voxel, float* out);

  // Most sub-steps one walk out of a voxel may take before the fibre is ended.
  static const long long kMaxWalkSteps = 1LL << 26;

private:
  void TrackSimple(const float* start, const float* direction, float step, float cosThreshold,
                   std::vector<float>& out, int disc, int variant, int forward, int limit,
                   bool singleVariant);
  void TrackRK2(const float* start, const float* direction, float step, float cosThreshold,
                std::vector<float>& out, int disc, int forward, int limit);
  // Voxel index of a position by truncation toward zero; -1 when it lies outside [0, voxels) or is not
  // finite.
  long long IndexOf(const float* p) const;
  bool InMask(long long voxel) const;
  // The index, mask and x/y checks that every new position must pass.
  bool CanEnter(const float* p) const;
  bool InVolume(const float* p) const;
  void Record(std::vector<float>& out, const float* p, float value) const;
  // A backward call appends its points; this puts them, far end first, in front of the earlier ones.
  void MoveBackwardPointsToFront(std::vector<float>& out, size_t firstNew) const;
  const float* ContrastRow(long long voxel) const;
  const float* Direction(int i) const { return m_pDirections + 3 * i; }
  // Rebuilds the bit index from the flags, the direction count and the voxel count.
  void BuildPeakIndex();

  int m_nDims[3] = {0, 0, 0};
  float m_fVoxelSize[3] = {1.f, 1.f, 1.f};
  int m_nVoxels = 0;
  const float* m_pDirections = nullptr;
  int m_nDirections = 0;
  const short* m_pFlags = nullptr;
  bool m_bPerVoxelRows = true;
  std::vector<std::uint64_t> m_listPeakBits; // m_nPeakWords words a voxel, bit i = flag i above 0
  int m_nPeakWords = 0;
  const float* m_pContrast = nullptr;
  const float* m_pMask = nullptr;
  float m_fMaskRange[2] = {0.5f, 1e8f};
  const float* m_pAngleWeight = nullptr;
};

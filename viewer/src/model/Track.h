#pragma once

// One reconstructed fibre: its polyline, the per-point scalars and per-track properties of its track
// file, and the measures that filters, statistics, colouring and actor building read again and again.
//
// A plain record: no constructor, no virtual operation, copied bytewise when the document's array is
// filled or grown. Copies share the buffers; exactly one copy (the one in the document's array) is
// ever deleted. Every buffer is a malloc-family allocation (the scalar holder and the scalar arrays
// are resized with realloc), so code that fills a record must allocate the same way.
//
// The number of scalar arrays is kept in every record (`nNumberOfScalars`) and equals the count of
// the document that owns the record, so documents with different scalar counts can be open together
// and a record is always freed and read with its own count.

#include <cstdint>

struct SegmentScatter;

struct Track
{
  int nNumberOfPoints;              // n
  float* fPoints;                   // 3n: x, y, z in millimetres (LPS once loaded)
  float** fScalars;                 // nNumberOfScalars arrays of n values: file scalars, then image scalars
  float* fProperties;               // one value per property of the document
  float fLengthInVoxel;             // length in voxel steps
  float fLength;                    // millimetres
  float fLengthWithoutLongSegments; // millimetres, long segments left out
  float fStraightness;              // |first - last| / fLength
  short* nVoxelList;                // 3 per voxel, in track order
  int nNumberOfVoxels;
  short nVoxelMin[3]; // bounding box of nVoxelList; an empty list has min > max
  short nVoxelMax[3];
  short nFileIndex;     // position of the source track file in load order
  int nNumberOfScalars; // entries of fScalars

  // Counts, lengths, file index and every buffer pointer to 0/null without freeing anything.
  void Reset();
  // Frees every buffer (points, voxels, properties, the scalar arrays and their holder), then Reset.
  void Delete();

  // Recomputes every derived field on the given grid. False only when the voxel list cannot be
  // allocated (the record then has no voxel list).
  bool Update(const short dim[3], const float voxelSize[3], bool hideLongSegments);
  // The same, also adding the track's unit segment directions to `directions` (the loader's mean
  // direction), from the segment lengths measured anyway.
  bool Update(const short dim[3], const float voxelSize[3], bool hideLongSegments,
              SegmentScatter* directions);
  // Samples the volume (x fastest, on the grid dim) at every point into a new last scalar array and
  // raises nNumberOfScalars. False, record unchanged, when memory is short.
  bool AddScalars(const short dim[3], const float voxelSize[3], const float* volume);
  // Frees scalar array `index`, moves the later ones down and lowers nNumberOfScalars; false when
  // there is no such array.
  bool RemoveScalars(int index);
  // Writes the value of the volume (x fastest, on the grid dim) at each point's voxel into out (n values).
  static void SampleVolume(const float* points, int n, const short dim[3], const float voxelSize[3],
                           const float* volume, float* out);
  // Copies the voxel list into out (room for 3 * nNumberOfVoxels) and gives the count.
  void GetVoxels(short* out, int* count) const;

  // ---- Measures of a bare polyline of n points
  // Sum of the segment lengths; with the flag only segments shorter than twice the largest voxel size.
  static float GetTrackLength(const float* points, int n, bool withoutLongSegments, const float* voxelSize);
  // Sum of the positive Chebyshev steps between the voxel indices of consecutive points.
  static int GetTrackLengthInVoxel(const float* points, int n, const float* voxelSize);
  // Path length from point `first` to point `last` - 1.
  static double DistanceBetween2Points(const float* points, int first, int last);
  // Voxel list of the polyline: a new array (3 per voxel, malloc'd, null when empty) owned by the
  // caller. False (list null, count 0) when memory is short or the list would be absurdly long.
  static bool GetVoxels(const float* points, int n, const short dim[3], const float voxelSize[3],
                        short*& list, int& count, bool hideLongSegments);
  bool GetVoxels(const short dim[3], const float voxelSize[3], short*& list, int& count,
                 bool hideLongSegments) const;
  // Pairs of equal entries between the two polylines' voxel lists (long segments kept).
  static int NumberOfVoxelsInCommon(const float* points1, int n1, const float* points2, int n2,
                                    const short dim[3], const float voxelSize[3]);
  int NumberOfVoxelsInCommon(const Track& other, const short dim[3], const float voxelSize[3]) const;

  // ---- Queries on the record
  // Pairs of equal entries between the stored voxel lists; 0 when the bounding boxes do not overlap.
  int NumberOfVoxelsInCommon(const Track& other) const;
  // True when the boxes overlap, a voxel is shared and some pair of points lies within tolerance
  // on each of x, y and z.
  bool IntersectWithTrack(const Track& other, double tolerance) const;
  // Index of the voxel in the list, else of the nearest entry (earlier among equals); 0 when empty.
  int GetVoxelListIndex(const short voxel[3]) const;
  // Distance to the nearest point (earlier among equals), with its index and coordinates.
  double DistanceToTrack(const float point[3], int* index, float* nearest) const;
  // See the measures of the track record: nearest pair of points between two tracks.
  double DistanceBetweenTrack(const Track& other, int* otherIndex, float* otherPoint, int* thisIndex,
                              float* thisPoint) const;
  // Length-weighted mean of scalar `index` along the track (0/0 for a track without length); 0 and a
  // debug-log entry when the array does not exist.
  float GetMeanScalar(int index) const;
  // First segment crossed by the plane; crossing gets the crossing point, segment its index.
  static bool IntersectWithPlane(const float* points, int n, const double normal[3],
                                 const double planePoint[3], double crossing[3], int* segment);
  bool IntersectWithPlane(const double normal[3], const double planePoint[3], double crossing[3],
                          int* segment) const;
  // First segment crossing the disk decides; angles in degrees between the segment and the normal.
  static bool IntersectWithDisk(const float* points, int n, const double normal[3], const double centre[3],
                                double radius, double crossing[3], int* segment, double maxAngle,
                                double minAngle);
  bool IntersectWithDisk(const double normal[3], const double centre[3], double radius, double crossing[3],
                         double maxAngle, double minAngle) const;
  // Whether voxel (x, y, z) is in the list; with direction, also the local unit direction there.
  bool HasVoxel(int x, int y, int z, const float voxelSize[3], float* direction) const;
  // Moves a position (segment, t) by distance backwards (direction < 1) or forwards along the track.
  bool MovePointAlong(int segment, double t, double distance, int direction, int* segmentOut, double* tOut,
                      double* point) const;
};

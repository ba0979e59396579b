#pragma once

// Analyses of a track group through one point rather than along whole tracks: the mean track of a
// bundle around a centre, the principal fibre direction in a voxel, and the crossing-family analysis,
// which splits the tracks near a disk into two families that cross each other and builds one mean
// track per family (the frame surface and the scatter export are built on it).
//
// Mean tracks are ordinary Track records made here with malloc'd buffers; whoever receives one frees
// it with Track::Delete.

#include "Track.h"

#include <QList>

#include <cstdint>

class TrackGroup;

// The nearest approach of one family member to its family's mean track.
struct NearestApproach
{
  int trackIndex;     // the member's point nearest to the mean track
  float trackPoint[3];
  int meanIndex;      // the mean track's point nearest to the member
  float meanPoint[3];
  double distance;
};

// Result codes of the crossing-family analysis (messages in CrossingFamilies::Message).
enum CrossingResult
{
  CrossingOK = 0,
  CrossingNoAxisGroup = 1,    // no track-group filter, or its group is not a displayed track group
  CrossingNoReferenceROI = 2, // no centre ROI and none among the axis group's ROI filters
  CrossingNoAxis = 3          // a family or its mean track is too small to give an axis
};

class CrossingFamilies
{
public:
  CrossingFamilies();
  // Frees the mean tracks still held (TakeMeanTracks hands them over instead).
  ~CrossingFamilies();
  CrossingFamilies(const CrossingFamilies&) = delete;
  CrossingFamilies& operator=(const CrossingFamilies&) = delete;

  static const char* Message(int result);

  // ---- Mean track and principal direction
  // The mean of the listed tracks around the centre (millimetres); samples one x voxel size apart along
  // each track from its crossing with the bundle's mean disk. bounds: lowest and highest sample index
  // to walk to (each walk records one sample past its bound), or null for whole tracks. The result is
  // measured on the grid; it has no points when no track crosses the disk.
  static Track MakeMeanTrack(const Track* tracks, const QList<int>& indexes, const float centre[3],
                             const double reference[3], const int* bounds, const int dim[3],
                             const float voxelSize[3]);
  // The fibre axis at voxel (x, y, z) over every track of the array; false, out untouched, when no
  // track passes through the voxel.
  static bool CalculateMeanVector(const Track* tracks, int64_t count, int x, int y, int z,
                                  const float voxelSize[3], double* out);
  // Unit vector from point i to i + 1 (at the last point to i - 1); zero for fewer than 2 points.
  static void LocalDirection(const Track& track, int i, double* out);

  // ---- Crossing-family analysis of a group
  // Finds the axis group (other group of the first track-group filter), the reference ROI (the group's
  // centre ROI, else the first ROI of the axis group, which then becomes the centre ROI) and the disk
  // centre. Nothing else is touched.
  int FindReference(TrackGroup* group);
  // The whole analysis: FindReference, the ODF axes of the axis group at the centre, then Split.
  int Run(TrackGroup* group, const int* bounds);
  // Families from the axis group's shown tracks along axes[0] and axes[1], their mean tracks, then the
  // families again from the tracks the group shows, each with its nearest approach to its mean track.
  // Needs centre and axes set.
  int Split(const Track* tracks, int64_t count, const float* axisWeights, const float* groupWeights,
            const int* bounds, const int dim[3], const float voxelSize[3]);

  // Ownership of the mean tracks passes to the caller.
  void TakeMeanTracks(Track* a, Track* b);
  void Clear();

  TrackGroup* axisGroup;
  double centre[3];  // millimetres
  double axes[3][3]; // unit ODF axes a0, a1, a2
  Track meanA;       // owned until taken
  Track meanB;
  QList<int> familyA; // track indexes, in track order
  QList<int> familyB;
  QList<NearestApproach> approachA; // one per member of familyA
  QList<NearestApproach> approachB;
};

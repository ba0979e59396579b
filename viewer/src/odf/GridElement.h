#pragma once

#include "GridDataElement.h"

class ROIData;
class vtkCellArray;
class vtkPoints;
class vtkUnsignedCharArray;
struct Track;

// A grid element over the document's tracks: the stored fields and what Update derives from the tracks
// (summed lengths, voxel box, centre voxel, the normal of the plane of the two boundary tracks).
// The document owns its elements; grid groups only point at them.
class GridElement : public GridDataElement
{
public:
  GridElement();

  float fLengthInVoxel = 0;
  float fLength = 0;
  short nVoxelBounds[2][3] = {{0, 0, 0}, {0, 0, 0}}; // minimum x, y, z; maximum x, y, z
  short nCenterVoxel[3] = {0, 0, 0};
  float fNormal[3] = {0, 0, 0}; // (0, 0, 0) when the boundary directions span no plane

  // Sets the derived fields. Every track index must be valid for the array and each boundary track
  // must have at least two points. dim is not used.
  void Update(const Track* tracks, const short* dim, const float* voxelSize);
  // mode 0: some track of the element meets the ROI; 2: none does; 1: the centre voxel lies in the
  // ROI; any other mode fails.
  bool IsIntersectedWithROI(const Track* tracks, const ROIData* roi, int mode) const;

  // How the document frees the elements it owns.
  static void Delete(GridElement* element);
};

// Widens a voxel box (minimum row, maximum row) by one track's box, or by the box of every listed track.
void update_bounds(const Track* tracks, int index, short bounds[2][3]);
void update_bounds(const Track* tracks, const std::vector<int32_t>& list, short bounds[2][3]);
// Appends one track as a polyline, every point with the colour rgba (0..255).
void append_track_data(const Track& track, vtkPoints* points, vtkCellArray* lines,
                       vtkUnsignedCharArray* colors, const float* rgba);

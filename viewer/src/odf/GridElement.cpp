/*
 * Derives a grid element's cached values from its centre and the tracks it indexes: total lengths,
 * centre voxel, voxel bounds and surface normal. Update fills them and has to run again when the
 * centre, the tracks or the voxel size change, because the centre test against a region reads the
 * cached voxel. The free functions at the end merge track bounds and append a track to VTK arrays.
 */
#include "GridElement.h"

#include "ROIData.h"
#include "Track.h"
#include "TrackDoc.h"

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <cmath>

namespace
{
// The document frees grid elements through a deleter that the grid code gives it; any program that
// makes an element links this file, so the deleter is in place before the first element exists.
struct DeleterRegistration
{
  // Runs during static initialisation, through the global object declared with the struct.
  DeleterRegistration() { TrackDoc::SetGridElementDeleter(&GridElement::Delete); }
} g_registration;

// Unit direction from the track point nearest to the centre to its neighbour (the point before it, or
// after it at the first point); left as it is when its length is 0.
void BoundaryDirection(const Track& track, const float* centre, float* d)
{
  int nearest = 0;
  track.DistanceToTrack(centre, &nearest, nullptr);
  // Nearest point 5 gives neighbour 4, and nearest point 0 gives 1, so the track needs at least
  // two points.
  const int neighbour = nearest > 0 ? nearest - 1 : 1;
  const float* p = track.fPoints;
  for (int k = 0; k < 3; ++k)
    d[k] = p[3 * neighbour + k] - p[3 * nearest + k];
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (len != 0)
    for (int k = 0; k < 3; ++k)
      d[k] /= len;
}
} // namespace

GridElement::GridElement() = default;

void GridElement::Delete(GridElement* element)
{
  delete element;
}

void GridElement::Update(const Track* tracks, const short* /*dim*/, const float* voxelSize)
{
  // Reset first, so that a repeated Update does not add to the old sums. A track listed twice
  // counts twice.
  fLengthInVoxel = 0;
  fLength = 0;
  ForEachTrack(
      [&](int32_t t)
      {
        fLengthInVoxel += tracks[t].fLengthInVoxel;
        fLength += tracks[t].fLength;
      });

  // The cast cuts towards zero: a centre at 7.9 with voxel size 2 gives 3.95, so voxel 3.
  for (int k = 0; k < 3; ++k)
    nCenterVoxel[k] = short(fCenter[k] / voxelSize[k]);

  // The bounds start from a real track because merging only widens them; left-over values from an
  // earlier Update would otherwise stay in.
  const Track& first = tracks[nBoundaryTrack[0]];
  for (int k = 0; k < 3; ++k)
  {
    nVoxelBounds[0][k] = first.nVoxelMin[k];
    nVoxelBounds[1][k] = first.nVoxelMax[k];
  }
  update_bounds(tracks, nBoundaryTrack[1], nVoxelBounds);
  for (const auto& list : listTracks)
    update_bounds(tracks, list, nVoxelBounds);

  float d1[3], d2[3];
  BoundaryDirection(tracks[nBoundaryTrack[0]], fCenter, d1);
  BoundaryDirection(tracks[nBoundaryTrack[1]], fCenter, d2);
  // Cross product of the two boundary directions: (1, 0, 0) and (0, 1, 0) give (0, 0, 1). Parallel
  // tracks give a zero vector, which is left unscaled to avoid dividing by 0.
  fNormal[0] = d1[1] * d2[2] - d1[2] * d2[1];
  fNormal[1] = d1[2] * d2[0] - d1[0] * d2[2];
  fNormal[2] = d1[0] * d2[1] - d1[1] * d2[0];
  const float len = std::sqrt(fNormal[0] * fNormal[0] + fNormal[1] * fNormal[1] + fNormal[2] * fNormal[2]);
  if (len != 0)
    for (float& v : fNormal)
      v /= len;
}

// Mode 1 tests only the centre voxel, mode 0 asks whether at least one track meets the region, and
// mode 2 whether none does. Other modes give false.
bool GridElement::IsIntersectedWithROI(const Track* tracks, const ROIData* roi, int mode) const
{
  if (mode == 1)
  {
    const int voxel[3] = {nCenterVoxel[0], nCenterVoxel[1], nCenterVoxel[2]};
    return roi->IsVoxelIn(voxel);
  }
  if (mode != 0 && mode != 2)
    return false;
  bool met =
      roi->IsIntersected(tracks[nBoundaryTrack[0]], 0) || roi->IsIntersected(tracks[nBoundaryTrack[1]], 0);
  // Stops at the first hit, which settles both mode 0 and mode 2.
  for (int l = 0; l < 4 && !met; ++l)
    for (int32_t t : listTracks[l])
      if (roi->IsIntersected(tracks[t], 0))
      {
        met = true;
        break;
      }
  return mode == 0 ? met : !met;
}

// Widens bounds that already hold valid values; row 0 is the minimum and row 1 the maximum.
void update_bounds(const Track* tracks, int index, short bounds[2][3])
{
  const Track& t = tracks[index];
  for (int k = 0; k < 3; ++k)
  {
    bounds[0][k] = std::min(bounds[0][k], t.nVoxelMin[k]);
    bounds[1][k] = std::max(bounds[1][k], t.nVoxelMax[k]);
  }
}

void update_bounds(const Track* tracks, const std::vector<int32_t>& list, short bounds[2][3])
{
  for (int32_t t : list)
    update_bounds(tracks, t, bounds);
}

void append_track_data(const Track& track, vtkPoints* points, vtkCellArray* lines,
                       vtkUnsignedCharArray* colors, const float* rgba)
{
  // Taken before the points are added, so the cell refers to this track's own points: with 100
  // points present, a track of 3 uses ids 100 to 102.
  const vtkIdType first = points->GetNumberOfPoints();
  const int n = track.nNumberOfPoints;
  lines->InsertNextCell(n);
  // The components are cast without scaling, so they are expected in 0 to 255.
  const unsigned char c[4] = {static_cast<unsigned char>(rgba[0]), static_cast<unsigned char>(rgba[1]),
                              static_cast<unsigned char>(rgba[2]), static_cast<unsigned char>(rgba[3])};
  for (int i = 0; i < n; ++i)
  {
    points->InsertNextPoint(track.fPoints + 3 * i);
    lines->InsertCellPoint(first + i);
    // One colour per point keeps the colour array in step with the points.
    colors->InsertNextTypedTuple(c);
  }
}

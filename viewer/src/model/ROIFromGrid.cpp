/*
 * Builds a mask from the voxel lists of tracks that have a positive weight and pass near a
 * sphere's centre. The setters each store one input and rebuild only on request, so several can be
 * changed before a single Update.
 */
#include "ROIFromGrid.h"

#include "Track.h"
#include "TrackGroupData.h"

#include <algorithm>

ROIFromGrid::ROIFromGrid(const int* dim, const float* voxelSize) : ROI(dim, voxelSize) {}

ROIFromGrid::ROIFromGrid(const short* dim, const float* voxelSize) : ROI(dim, voxelSize) {}

void ROIFromGrid::Initialize()
{
  ROI::Initialize();
  m_pCenterSphere = nullptr;
  m_pSourceTrackGroup = nullptr;
}

TrackGroupData* ROIFromGrid::GetTrackGroup() const
{
  return m_pSourceTrackGroup.data();
}

void ROIFromGrid::SetCenterSphere(ROI* sphere, bool update)
{
  m_pCenterSphere = sphere;
  if (update)
    Update();
}

void ROIFromGrid::SetTrackGroup(TrackGroupData* group, bool update)
{
  m_pSourceTrackGroup = group;
  if (update)
    Update();
}

void ROIFromGrid::SetRadiusThreshold(double factor, bool update)
{
  // Kept in millimetres, as Update compares it with a distance: voxels of 1 x 1 x 2 mm and a
  // factor of 3 give 3 mm.
  m_dRadiusInMM = factor * std::min({m_fVoxelSize[0], m_fVoxelSize[1], m_fVoxelSize[2]});
  if (update)
    Update();
}

void ROIFromGrid::Update()
{
  const ROI* sphere = m_pCenterSphere.data();
  const TrackGroupData* group = m_pSourceTrackGroup.data();
  if (!sphere || !group)
    return;

  // Reached only with both inputs present, so a lost sphere or group leaves the earlier mask
  // standing.
  Clear();
  float centre[3];
  // The half voxel shifts from the voxel's corner to its middle: centre 10, offset 2 and 1.5 mm
  // voxels give 18.75 mm.
  for (int k = 0; k < 3; ++k)
    centre[k] = float((sphere->m_nCenter[k] + sphere->m_nOffset[k] + 0.5) * sphere->m_fVoxelSize[k]);

  for (int64_t i = 0; i < group->m_nNumberOfTracks; ++i)
  {
    if (!(group->m_fWeights[i] > 0))
      continue;
    const Track& track = group->m_pTracks[i];
    if (track.nNumberOfPoints < 1 || track.DistanceToTrack(centre, nullptr, nullptr) > m_dRadiusInMM)
      continue;
    // Voxel indices are mask indices here: the region's offset is not applied.
    const short* v = track.nVoxelList;
    for (int j = 0; j < track.nNumberOfVoxels; ++j, v += 3)
    {
      // Tracks share voxels; skipping those already at 1 makes m_nVoxelCount count each voxel
      // once.
      if (!IsInside(v[0], v[1], v[2]) || m_fMask[v[2]][v[1]][v[0]] == 1)
        continue;
      m_fMask[v[2]][v[1]][v[0]] = 1;
      m_nVoxelCount++;
    }
  }
}

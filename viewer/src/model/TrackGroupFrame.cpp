// The frame and sheet of a track group: thin members over TrackFrame, which keeps the crossing-pair
// cache (m_trackFrame).

#include "TrackGroup.h"

#include "TrackFrame.h"

#include <vector>

void TrackGroup::SetShowTrackFrame(bool show)
{
  m_trackFrame.SetShowTrackFrame(this, show);
}

void TrackGroup::SetCutFrame(bool cut)
{
  m_trackFrame.SetCutFrame(this, cut);
}

void TrackGroup::SetDistanceThreshold(double d)
{
  m_trackFrame.SetDistanceThreshold(this, d);
}

void TrackGroup::SetFrameRange(double x1, double x2, double y1, double y2)
{
  m_trackFrame.SetFrameRange(this, x1, x2, y1, y2);
}

void TrackGroup::RebuildFrameActor()
{
  m_trackFrame.RebuildFrameActor(this);
}

int TrackGroup::BuildFrameActor()
{
  return m_trackFrame.BuildFrameActor(this);
}

void TrackGroup::MakeSurfaceFromPointCloud(const QList<double>& points, vtkActor* actor)
{
  // TrackFrame works on a std::vector, so the flat list is copied value by value, in the same
  // order; an empty list gives an empty cloud.
  const std::vector<double> cloud(points.begin(), points.end());
  // Only the x voxel size goes along as the length scale, whatever the y and z sizes are.
  TrackFrame::MakeSurfaceFromPointCloud(cloud, m_fVoxelSize[0], m_surfaceFilter, actor, m_actorFrameMarkers[2]);
}

void TrackGroup::RebuildSheetActor(double phaseThreshold, double magThreshold)
{
  // Works from the grid, the two convolution maps and the thresholds passed here, without the
  // crossing-pair cache. Phase comes before magnitude in both the maps and the thresholds.
  TrackFrame::RebuildSheetActor(m_nDim, m_fVoxelSize, GetConvMapPhase(), GetConvMapMagnitude(), phaseThreshold,
                                magThreshold, m_actorSheet);
}

#pragma once

#include "ROI.h"

#include <QPointer>

class TrackGroupData;

// A voxel region made of the voxels that the shown tracks of one track group pass through, keeping only
// the tracks that come within a distance (held in m_dRadiusInMM) of the centre of a sphere region. The
// creating view gives it kind 5. It rebuilds only when Update is called.
class ROIFromGrid : public ROI
{
  Q_OBJECT

public:
  ROIFromGrid(const int* dim, const float* voxelSize);
  ROIFromGrid(const short* dim, const float* voxelSize);

  // The display's Initialize, then no sphere and no group.
  void Initialize() override;

  void SetCenterSphere(ROI* sphere, bool update);
  void SetTrackGroup(TrackGroupData* group, bool update);
  // Distance threshold = factor x the smallest voxel size.
  void SetRadiusThreshold(double factor, bool update);

  ROI* GetCenterSphere() const { return m_pCenterSphere.data(); }
  TrackGroupData* GetTrackGroup() const;

  // Neither owned; null once the object is gone, which makes Update do nothing.
  QPointer<ROI> m_pCenterSphere;
  QPointer<TrackGroupData> m_pSourceTrackGroup;

public slots:
  // Rebuilds the mask; nothing without a sphere or a group.
  void Update();
};

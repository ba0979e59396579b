#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class ROIData;
class TrackGroupData;

// Two crossed disks, each with the track group that passes through it; the disk-triplet filters of
// two further groups read it. Owned by the 3-D view (its parent); the disks and groups are not owned
// and may be deleted first, after which the triplet answers with nulls.
class ROIDiskTriplet : public QObject
{
public:
  ROIDiskTriplet(QObject* parent, ROIData* roi1, TrackGroupData* group1, ROIData* roi2, TrackGroupData* group2);

  bool Contains(const ROIData* roi) const;
  // Position 0 or 1; null for another position or a destroyed object.
  ROIData* GetROI(int index) const;
  TrackGroupData* GetTrackGroup(int index) const;

  QList<QPointer<ROIData>> m_listROIs;
  QList<QPointer<TrackGroupData>> m_listTrackGroups;
};

/*
 * Pairs two regions with two track groups by list position and answers lookups without owning any
 * of them. The constructor fills both lists in the same order, so index 0 or 1 names a region and
 * its own group; a destroyed object leaves a null entry in its place.
 */
#include "ROIDiskTriplet.h"

#include "ROIData.h"
#include "TrackGroupData.h"

ROIDiskTriplet::ROIDiskTriplet(QObject* parent, ROIData* roi1, TrackGroupData* group1, ROIData* roi2,
                               TrackGroupData* group2)
  : QObject(parent)
{
  m_listROIs << QPointer<ROIData>(roi1) << QPointer<ROIData>(roi2);
  m_listTrackGroups << QPointer<TrackGroupData>(group1) << QPointer<TrackGroupData>(group2);
}

bool ROIDiskTriplet::Contains(const ROIData* roi) const
{
  // Entries of destroyed regions read as null, so without this test a null argument would match
  // one of them.
  if (!roi)
    return false;
  for (const QPointer<ROIData>& r : m_listROIs)
    if (r.data() == roi)
      return true;
  return false;
}

ROIData* ROIDiskTriplet::GetROI(int index) const
{
  return index >= 0 && index < m_listROIs.size() ? m_listROIs[index].data() : nullptr;
}

TrackGroupData* ROIDiskTriplet::GetTrackGroup(int index) const
{
  return index >= 0 && index < m_listTrackGroups.size() ? m_listTrackGroups[index].data() : nullptr;
}

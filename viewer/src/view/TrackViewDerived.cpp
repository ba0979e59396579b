// Track groups derived from other groups: the tracks near a group, copies, mean tracks and disk
// triplets; renaming groups.

#include "TrackView.h"

#include "Prompt.h"
#include "ROI.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackGroup.h"

#include <memory>

void TrackView::SetTrackGroupName(const QString& name, TrackGroup* tg)
{
  if (!tg)
    tg = m_pCurrentTrackGroup;
  if (!tg || !m_listTrackGroups.contains(tg) || tg->GetName() == name)
    return;
  tg->SetName(name);
  emit TrackGroupNameChanged(tg, name);
}

void TrackView::DuplicateTrackGroup(TrackGroup* tg)
{
  if (!tg)
    tg = m_pCurrentTrackGroup;
  if (!tg || !m_listTrackGroups.contains(tg))
    return;
  auto* copy = new TrackGroup(tg);
  copy->SetID(AssignTrackGroupID(-1));

  const QList<TrackFilterByROI*> copyFilters = copy->GetROIFilters();
  if (!copyFilters.isEmpty() &&
      Prompt::Get()->Question(this, tr("Duplicate Track Group"), tr("Duplicate associated ROI(s) as well?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) == QMessageBox::Yes)
  {
    const QList<TrackFilterByROI*> sourceFilters = tg->GetROIFilters();
    for (int i = 0; i < copyFilters.size() && i < sourceFilters.size(); ++i)
    {
      ROI* roi = InitializeNewROI(qobject_cast<ROI*>(sourceFilters[i]->GetROI()));
      if (!roi)
        continue;
      copyFilters[i]->SetROI(roi);
      AddROI(roi, false);
    }
    SetCurrentROI(m_listROIs.isEmpty() ? nullptr : m_listROIs.last());
  }

  copy->SetFileIDs(tg->GetFileIDs());
  AddTrackGroup(copy);
}

bool TrackView::AppendDocumentTrack(const QList<float>& values)
{
  TrackDoc* doc = GetDocument();
  // Builds on the groups' threads read the track array, which may move when it grows.
  for (TrackGroup* tg : m_listTrackGroups)
    tg->GetBuildActorThread()->wait();
  const Track* before = doc->m_tracks;
  const int64_t count = doc->m_nNumberOfTracks;
  doc->AppendTrack(values);
  // Whatever AppendTrack reports: a grown array has moved and the old one is freed.
  if (doc->m_tracks != before)
    UpdateTrackData(doc->m_tracks, long(doc->m_nNumberOfTracks), doc->m_nBreakerIndex);
  return doc->m_nNumberOfTracks > count;
}

void TrackView::CreateMeanTrack(TrackGroup* tg)
{
  TrackDoc* doc = GetDocument();
  if (!doc)
    return;
  if (!tg)
    tg = m_pCurrentTrackGroup;
  if (!tg || !m_listTrackGroups.contains(tg))
    return;
  // A group without shown tracks has no mean track: nothing is appended.
  const QList<float> mean = tg->GetMeanTrack();
  if (mean.isEmpty() || !AppendDocumentTrack(mean))
    return;

  TrackGroup* meanGroup = InitializeNewTrackGroup(doc, false);
  meanGroup->m_bFixedMembership = true;
  meanGroup->SetName(tg->GetName() + QStringLiteral("_mean"));
  meanGroup->SetByIndices({int(doc->m_nNumberOfTracks - 1)});
  meanGroup->SetShadingMode(ShadingModeTube);
  meanGroup->SetRadius(5 * meanGroup->m_dRadius);
  AddTrackGroup(meanGroup);
}

// Track groups derived from other groups: the tracks near a group, copies, mean tracks and disk
// triplets; renaming groups.

#include "TrackView.h"

#include "Prompt.h"
#include "ROI.h"
#include "ROIDiskTriplet.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackGroup.h"

#include <memory>

namespace
{

// The three slice filters of a new group at the centre slices, all disabled.
void AddDisabledSliceFilters(TrackGroup* tg, const short* dim)
{
  // dim[plane] / 2 is an integer division, so the centre is rounded down: 5 slices give slice 2,
  // and 100 give slice 50.
  for (int plane = 0; plane < 3; ++plane)
  {
    auto filter = std::make_unique<TrackFilterBySlice>(plane, dim[plane] / 2, 1);
    filter->SetEnabled(false);
    tg->AddFilter(std::move(filter));
  }
}

} // namespace

// A null tg stands for the current group. Unlisted groups and unchanged names return early, so
// TrackGroupNameChanged goes out only when the name really changes.
void TrackView::SetTrackGroupName(const QString& name, TrackGroup* tg)
{
  if (!tg)
    tg = m_pCurrentTrackGroup;
  if (!tg || !m_listTrackGroups.contains(tg) || tg->GetName() == name)
    return;
  tg->SetName(name);
  emit TrackGroupNameChanged(tg, name);
}

// Works through the view's current ROI and current group: the calls below take no target, so their
// order decides what they act on. A small sphere first gives a group, then a second group over all
// tracks is filtered by the first.
void TrackView::TrackNewFromTrackGroup()
{
  if (!GetDocument())
    return;
  ROINewBall();
  SetROIRadius(0.75);
  TrackNewFromROI();
  // Kept before TrackNewAll, after which m_pCurrentTrackGroup is read again for the second group.
  // The brightness and shading calls name no group and so must also come before it.
  TrackGroup* near = m_pCurrentTrackGroup;
  SetTrackGroupBrightness(0);
  SetTrackGroupShadingMode(ShadingModeTube);

  TrackNewAll();
  TrackGroup* tg = m_pCurrentTrackGroup;
  SetTrackGroupName(near->GetName() + QStringLiteral(" secondary"), tg);
  ToggleTrackGroupFilter(tg, near);
  tg->SetColorCode(TrackColorCodeOdf);
  ShowTrackGroup();
  MayUpdate(false);
  // The colour code was set directly on the group, so the signal has to be sent by hand.
  emit TrackGroupColorCodeChanged(tg, TrackColorCodeOdf);
}

// The copy gets its own ID and, if the user agrees, its own ROIs. It joins the view only at the
// end, when its filters already point to their final ROIs.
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
    // Filters of copy and source are paired by position; the double bound keeps the index valid if
    // one list is shorter.
    for (int i = 0; i < copyFilters.size() && i < sourceFilters.size(); ++i)
    {
      ROI* roi = InitializeNewROI(qobject_cast<ROI*>(sourceFilters[i]->GetROI()));
      if (!roi)
        continue;
      copyFilters[i]->SetROI(roi);
      AddROI(roi, false);
    }
    // Selected once after the loop, not once for each duplicated ROI.
    SetCurrentROI(m_listROIs.isEmpty() ? nullptr : m_listROIs.last());
  }

  copy->SetFileIDs(tg->GetFileIDs());
  AddTrackGroup(copy);
  AnnounceTrackGroupSettings(copy);
}

// Sends the group's present settings as signals and changes nothing in the group. It serves groups
// that were given their settings without signals, as in DuplicateTrackGroup and TrackNewFromBrief.
void TrackView::AnnounceTrackGroupSettings(TrackGroup* tg)
{
  emit TrackGroupNameChanged(tg, tg->GetName());
  // One buffer for the length range and then for each property range; a property is announced only
  // if GetPropertyThreshold returns true.
  double range[2];
  tg->GetLengthThreshold(range);
  emit TrackGroupLengthThresholdChanged(tg, range[0], range[1]);
  if (const TrackDoc* doc = GetDocument())
    for (int i = 0; i < doc->GetNumberOfProperties(); ++i)
      if (tg->GetPropertyThreshold(i, range))
        emit TrackGroupPropertyThresholdChanged(tg, range[0], range[1], i);
  emit SkipEnabled(tg, tg->IsSkipEnabled());
  emit SkipChanged(tg, tg->GetSkip());
  emit TrackGroupShadingModeChanged(tg, tg->GetShadingMode());
  emit TrackGroupBrightnessChanged(tg, tg->GetBrightness());
}

// Needs a document: the pointer is used unchecked, and CreateMeanTrack tests it beforehand.
// Returns whether the track count grew.
bool TrackView::AppendDocumentTrack(const QList<float>& values)
{
  TrackDoc* doc = GetDocument();
  // Builds on the groups' threads read the track array, which may move when it grows.
  for (TrackGroup* tg : m_listTrackGroups)
    tg->GetBuildActorThread()->wait();
  // Address and count are noted before the append, to tell afterwards whether the array moved and
  // whether a track was really added.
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
  // The empty test comes first, so an empty mean never reaches the document.
  if (mean.isEmpty() || !AppendDocumentTrack(mean))
    return;

  TrackGroup* meanGroup = InitializeNewTrackGroup(doc, false);
  meanGroup->m_bFixedMembership = true;
  meanGroup->m_bMeanTrack = true;
  meanGroup->SetName(tg->GetName() + QStringLiteral("_mean"));
  // The appended track is the last one, so with 101 tracks after the append its index is 100. This
  // holds only because the append has already succeeded.
  meanGroup->SetByIndices({int(doc->m_nNumberOfTracks - 1)});
  meanGroup->SetShadingMode(ShadingModeTube);
  meanGroup->SetRadius(5 * meanGroup->m_dRadius);
  AddTrackGroup(meanGroup);
}

// Builds two disks at right angles, each with its own track group, joins them in one triplet
// object and adds two more groups that filter by it. An unlisted roi counts as none, and the first
// disk then stays at its default position.
void TrackView::CreateROIDiskTriplet(ROI* roi)
{
  TrackDoc* doc = GetDocument();
  if (!doc)
    return;
  if (roi && !m_listROIs.contains(roi))
    roi = nullptr;

  ROI* first = ROINewDisk();
  if (roi)
  {
    // The position of an ROI is its centre plus a separately held offset: centre 40 with offset 3
    // gives 43.
    const int centre[3] = {roi->m_nCenter[0] + roi->m_nOffset[0], roi->m_nCenter[1] + roi->m_nOffset[1],
                           roi->m_nCenter[2] + roi->m_nOffset[2]};
    first->SetCenter(centre, false);
    first->UpdateActor(nullptr, true);
  }
  first->SetName(QStringLiteral("DiskTriplet 1"));
  // Takes the ROI from the view's state, so it must run before the second disk is created.
  TrackNewFromROI();
  TrackGroup* firstGroup = m_pCurrentTrackGroup;
  AutoAlignROIDisk(first);
  AutoAlignROIDisk(first);

  // The second disk stands across the first; along x the cross product takes y instead (either sign).
  const double* n = first->m_dNormal;
  const bool alongX = (n[0] == 1 || n[0] == -1) && n[1] == 0 && n[2] == 0;
  const double a[3] = {alongX ? 0.0 : 1.0, alongX ? 1.0 : 0.0, 0.0};
  // Cross product of n and a, perpendicular to both. For n = (0,0,1), a is (1,0,0) and the result
  // (0,1,0); for n = (1,0,0), a is (0,1,0) and the result (0,0,1). With a parallel to n it would
  // be zero and give no direction.
  const double across[3] = {n[1] * a[2] - n[2] * a[1], n[2] * a[0] - n[0] * a[2], n[0] * a[1] - n[1] * a[0]};

  ROI* second = ROINewDisk();
  // Read after the alignment calls, so that the second disk takes the first one's final place.
  const int centre[3] = {first->m_nCenter[0] + first->m_nOffset[0], first->m_nCenter[1] + first->m_nOffset[1],
                         first->m_nCenter[2] + first->m_nOffset[2]};
  second->SetCenter(centre, false);
  second->SetName(QStringLiteral("DiskTriplet 2"));
  second->SetNormal(across);
  second->RebuildActor(nullptr, true);
  TrackNewFromROI();
  TrackGroup* secondGroup = m_pCurrentTrackGroup;
  AutoAlignROIDisk(second);
  AutoAlignROIDisk(second);

  // Both groups below share this one object; the selector, 0 or 1, is what sets their filters
  // apart.
  auto* triplet = new ROIDiskTriplet(this, first, firstGroup, second, secondGroup);
  for (int selector = 0; selector < 2; ++selector)
  {
    TrackGroup* tg = InitializeNewTrackGroup(doc, false);
    tg->AddFilter(std::make_unique<TrackFilterByDiskTriplet>(triplet, selector));
    AddDisabledSliceFilters(tg, doc->m_nDim);
    AddTrackGroup(tg);
  }
}

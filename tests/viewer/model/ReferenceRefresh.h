#pragma once

// The refresh of a group's filters written plainly, track by track through each filter's Run: what
// the group's own (block-wise) refresh must reproduce exactly.

#include "TrackFilter.h"
#include "TrackGroupData.h"

#include <QList>

// The refresh as the selection rules state it: every track reset, then for each track the buckets skip,
// others, ROI, cutter and local property, each stopped at the first filter that settles the track
// (except the ROI bucket); then the binary mask; then the weighting by the first ROI filter's ROI.
inline void ReferenceRefresh(TrackGroupData& ref, const QList<TrackFilter*>& filters)
{
  QList<int> all;
  for (int i = 0; i < ref.m_nNumberOfTracks; ++i)
    all.append(i);
  ref.SetByIndices(all);
  QList<TrackFilter*> buckets[5];
  for (TrackFilter* f : filters)
  {
    if (!f->m_bEnabled)
      continue;
    const int type = f->GetType();
    buckets[type == TrackFilterTypeSkip            ? 0
            : type == TrackFilterTypeROI           ? 2
            : type == TrackFilterTypeROICutter     ? 3
            : type == TrackFilterTypeLocalProperty ? 4
                                                   : 1]
      .append(f);
  }
  for (TrackFilter* f : filters)
    if (f->GetType() == TrackFilterTypeLocalProperty)
      ref.GetLocalProperty(static_cast<TrackFilterByLocalProperty*>(f)->m_strPropertyName);
  for (int i = 0; i < ref.m_nNumberOfTracks; ++i)
    for (int b = 0; b < 5; ++b)
      for (TrackFilter* f : buckets[b])
        if (f->Run(&ref, ref.m_pTracks[i], i) && b != 2)
          break;
}

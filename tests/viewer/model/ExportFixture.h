#pragma once

// Documents loaded the way the viewer loads them, and a bare view for actor builds, for the export tests.

#include "BaseView.h"
#include "LoadThroughThread.h"
#include "LookUpTable.h"
#include "TrackDoc.h"
#include "TrackFixtures.h"

#include <QObject>
#include <QSignalSpy>
#include <QString>
#include <QTimer>

#include <string>
#include <vector>

// Writes the tracks under the header to path and loads them into the document.
inline int LoadTracks(TrackDoc& doc, const std::string& path, const TRACK_HEADER& header,
                      const std::vector<FixtureTrack>& tracks)
{
  if (!WriteTrackFile(path, header, tracks))
    return -3;
  return LoadTrackFile(doc, path);
}

// A straight track of `count` points from `from`, one `step` (millimetres per axis) apart.
inline FixtureTrack StraightTrack(const float from[3], const float step[3], int count)
{
  FixtureTrack t;
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < 3; ++k)
      t.points.push_back(from[k] + float(i) * step[k]);
  return t;
}

// What a track group needs of the 3-D view to build its actors: a colour look-up.
class ExportView : public BaseView
{
public:
  void UpdateView() override {}
  LookUpTable* GetLookUpTable() override { return &lut; }

  LookUpTable lut;
};

#pragma once

// Documents loaded the way the viewer loads them, and a bare view for actor builds, for the export tests.

#include "BaseView.h"
#include "LoadingThread.h"
#include "LookUpTable.h"
#include "TrackDoc.h"
#include "TrackFixtures.h"

#include <QObject>
#include <QSignalSpy>
#include <QString>
#include <QTimer>

#include <string>
#include <vector>

// Loads a track file into the document through the loading thread and commits it; the load's result code
// (-1 when it never finished, -2 when the commit was refused).
inline int LoadTrackFile(TrackDoc& doc, const std::string& path)
{
  LoadingThread thread;
  QTimer relay; // the result is handed on from the GUI thread, where the spy waits
  relay.setSingleShot(true);
  int code = -1;
  QObject context;
  QObject::connect(
      &thread, &LoadingThread::LoadingFinished, &context,
      [&](int c)
      {
        code = c;
        relay.start(0);
      },
      Qt::QueuedConnection);
  QSignalSpy done(&relay, &QTimer::timeout);
  thread.StartLoading(QString::fromStdString(path), &doc);
  if (!done.wait(60000))
    return -1;
  thread.wait();
  if (code == 0 && !doc.CommitLoadedData())
    return -2;
  return code;
}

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

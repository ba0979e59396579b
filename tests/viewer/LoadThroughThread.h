#pragma once

// Loading a track file the way the viewer does: through a loading thread whose result arrives queued
// on this (GUI) thread.

#include "LoadingThread.h"
#include "TrackDoc.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QSignalSpy>
#include <QString>
#include <QTimer>

#include <string>
#include <vector>

// Runs one load on the thread and waits for its result code (-1 when none came); a relay timer turns
// the queued result into a signal to wait for. Collects the progress values when asked.
inline int RunLoad(LoadingThread& thread, TrackDoc* doc, const std::string& path,
                   std::vector<int>* progress = nullptr)
{
  QTimer relay;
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
  if (progress)
    QObject::connect(
        &thread, &LoadingThread::Progress, &context, [progress](int p) { progress->push_back(p); },
        Qt::QueuedConnection);
  QSignalSpy done(&relay, &QTimer::timeout);
  thread.StartLoading(QString::fromStdString(path), doc);
  EXPECT_TRUE(done.wait(60000)) << path;
  thread.wait();
  return code;
}

// Loads the file into the document through a loading thread of its own and commits it; the load's
// result code (-1 when it never finished, -2 when the commit was refused).
inline int LoadTrackFile(TrackDoc& doc, const std::string& path)
{
  LoadingThread thread;
  const int code = RunLoad(thread, &doc, path);
  if (code == 0 && !doc.CommitLoadedData())
    return -2;
  return code;
}

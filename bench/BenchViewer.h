#pragma once

// Track data set-up shared by the viewer benchmarks: the demo track file in the throw-away home, its
// load into a document as the main window makes it, and a main window that has settled on it.

#include "BenchQt.h"
#include "LoadingThread.h"
#include "MainWindow.h"
#include "TrackDoc.h"
#include "TrackFixtures.h"
#include "TrackWindow.h"

#include <QObject>
#include <QString>

#include <cstdio>
#include <string>

// Writes `count` demo tracks of `pointsPerTrack` points (0: the fixture's own lengths) to
// folder/name; the path, or empty (with a message) when it cannot be written.
inline std::string WriteBenchTrackFile(const QString& folder, const char* name, int count,
                                       int pointsPerTrack = 0)
{
  const std::string path = (folder + "/" + name).toStdString();
  if (!WriteDemoTrackFile(path, count, nullptr, pointsPerTrack))
  {
    std::fprintf(stderr, "can not write %s\n", path.c_str());
    return std::string();
  }
  return path;
}

// Loads the track file on a loading thread and commits it, as the main window does.
inline bool LoadTrackFile(const std::string& path, TrackDoc* doc)
{
  LoadingThread thread;
  int code = -1;
  QObject context;
  QObject::connect(
      &thread, &LoadingThread::LoadingFinished, &context, [&](int c) { code = c; }, Qt::QueuedConnection);
  thread.StartLoading(QString::fromStdString(path), doc);
  if (!Spin([&] { return code != -1; }))
    return false;
  thread.wait();
  return code == 0 && doc->CommitLoadedData();
}

// The main window has its document, has stopped loading and has built its track groups.
inline bool Settled(MainWindow* w)
{
  TrackWindow* view = w->GetTrackWindow();
  return w->GetDocument() && !w->IsLoading() && !view->GetTrackGroups().isEmpty() &&
         !view->IsTrackUpdateNeeded() && !view->IsTrackBeingBuilt();
}

// A new main window of the given size, shown and given a moment to map.
inline MainWindow* ShowMainWindow(int width, int height)
{
  auto* w = new MainWindow;
  w->resize(width, height);
  w->show();
  Spin([] { return false; }, 200);
  return w;
}

// Closes the window's file (the only window: it stays, empty), lets the close run out, and deletes it.
inline void CloseMainWindow(MainWindow* w)
{
  w->FileClose();
  Spin([] { return false; }, 100);
  delete w;
}

#pragma once

#include "MainWindow.h"
#include "TrackView.h"
#include "TrackWindow.h"

#include <QWidget>

// The 3-D view that a dialog or tool window of a main window works on: the main window's view, or,
// for a widget that lives under a bare view (no main window around it), that view. Null when neither.
inline TrackView* TrackToolView(QWidget* widget)
{
  if (TrackView* view = MainWindow::GetTrackWindow(widget))
    return view;
  for (QObject* o = widget; o; o = o->parent())
    if (TrackView* view = qobject_cast<TrackView*>(o))
      return view;
  return nullptr;
}

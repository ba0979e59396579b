#pragma once

#include "TrackView.h"

// The 3-D view of a main window: the track view set up as the window's central widget.
class TrackWindow : public TrackView
{
  Q_OBJECT

public:
  explicit TrackWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~TrackWindow() override;
};

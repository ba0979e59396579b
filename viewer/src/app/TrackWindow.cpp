#include "TrackWindow.h"

TrackWindow::TrackWindow(QWidget* parent, Qt::WindowFlags flags) : TrackView(parent, flags)
{
  setWhatsThis(tr("Main Render View"));
}

TrackWindow::~TrackWindow() = default;

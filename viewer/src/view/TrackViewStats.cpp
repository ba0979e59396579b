#include "TrackView.h"

#include "Prompt.h"
#include "StatsDialog.h"

void TrackView::OnViewStats()
{
  // Settings are read when the window is made and written when it goes: one of each per opening.
  StatsDialog dialog(this);
  Prompt::Get()->Exec(&dialog);
}

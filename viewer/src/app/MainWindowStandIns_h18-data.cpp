// Stand-ins until the recent-file list lands on this branch's neighbour; deleted at the merge.

#include "MainWindow.h"

void MainWindow::SetCurrentFile(const QString&) {}

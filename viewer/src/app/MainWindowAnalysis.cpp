/*
 * Shows the connectivity map dialog for the segmentation current in the track window, creating the
 * dialog on first need and reusing it afterwards; without a track window or segmentation nothing
 * opens.
 */
#include "MainWindow.h"

#include "DialogConnectivityMap.h"
#include "Segmentation.h"
#include "TrackWindow.h"

void MainWindow::CreateConnectivityMapDialog()
{
  if (m_dlgConnectivityMap)
    return;
  m_dlgConnectivityMap = new DialogConnectivityMap(this);
  m_dlgConnectivityMap->hide();
}

void MainWindow::ViewConnectivityMap()
{
  Segmentation* seg = m_trackWindow ? m_trackWindow->GetCurrentSegmentation() : nullptr;
  if (!seg)
    return;
  CreateConnectivityMapDialog();
  m_dlgConnectivityMap->SetSegmentation(seg);
  m_dlgConnectivityMap->show();
  m_dlgConnectivityMap->activateWindow();
  m_dlgConnectivityMap->raise();
}

#include "MainWindow.h"

#include "NetworkConnectDialog.h"
#include "NetworkConnector.h"
#include "NetworkDataPacker.h"
#include "NetworkSettingDialog.h"
#include "NetworkWidget.h"
#include "Prompt.h"
#include "TrackWindow.h"

#include <QAction>
#include <QSettings>

void MainWindow::CreateNetworkWindows()
{
  // No Qt parent: the window deletes the connector itself, before the view the connector watches.
  m_connector = new NetworkConnector(m_trackWindow);
  m_monitor = new NetworkWidget(this, m_connector);
  m_monitor->hide();
}

void MainWindow::ConnectNetworkingActions()
{
  connect(m_actNetworkingConnect, &QAction::triggered, this, &MainWindow::NetworkingConnect);
  connect(m_actNetworkingDisconnect, &QAction::triggered, this, &MainWindow::NetworkingDisconnect);
  connect(m_actNetworkingSync, &QAction::triggered, this, &MainWindow::NetworkingSync);
  connect(m_actNetworkingAllow, &QAction::triggered, this, &MainWindow::NetworkingAllow);
  connect(m_actNetworkingSetting, &QAction::triggered, this, &MainWindow::NetworkingSetting);
  connect(m_actNetworkingShowWindow, &QAction::triggered, this, &MainWindow::NetworkingShowWindow);
  connect(m_monitor, &NetworkWidget::VisibilityChanged, m_actNetworkingShowWindow, &QAction::setChecked);
  connect(m_connector, &NetworkConnector::ConnectionChanged, this, &MainWindow::UpdateNetworkingActions);
  connect(this, &MainWindow::FileOpened, this, &MainWindow::UpdateNetworkingActions);
  m_actNetworkingSync->setEnabled(false);
  m_actNetworkingDisconnect->setEnabled(false);
}

void MainWindow::ReadNetworkSettings()
{
  // A run from the command line never listens: nobody is there to answer a caller.
  if (IsUnattended() || m_connector->IsServerUp())
    return;
  if (QSettings().value("NetworkSetting/AllowIncoming", false).toBool())
    NetworkingAllow();
}

void MainWindow::NetworkingAllow()
{
  if (m_connector->IsServerUp())
    m_connector->ShutDownServer();
  else if (!IsUnattended())
  {
    if (m_connector->GetNickName().isEmpty())
      NetworkingSetting();
    m_connector->StartServer();
  }
  UpdateNetworkingActions();
}

void MainWindow::NetworkingShowWindow()
{
  m_monitor->setVisible(!m_monitor->isVisible());
  // The check mark follows the monitor; a click that changed nothing must not leave it wrong.
  m_actNetworkingShowWindow->setChecked(m_monitor->isVisible());
}

void MainWindow::NetworkingConnect()
{
  NetworkConnectDialog dialog(this);
  if (Prompt::Get()->Exec(&dialog) != QDialog::Accepted)
    return;
  m_connector->Call(dialog.GetHostName(), dialog.GetPort(), dialog.GetGreeting());
}

void MainWindow::NetworkingSync()
{
  m_connector->SendScene();
}

void MainWindow::NetworkingDisconnect()
{
  m_connector->Disconnect();
}

void MainWindow::NetworkingSetting()
{
  NetworkSettingDialog dialog(this);
  dialog.SetNickName(m_connector->GetNickName());
  dialog.SetPortNumber(m_connector->GetLocalPort());
  if (Prompt::Get()->Exec(&dialog) == QDialog::Accepted)
  {
    m_connector->SetNickName(dialog.GetNickName());
    // Restarts a listening server on the new port; when that port cannot be had, the server is down
    // and the entry below says so.
    m_connector->SetLocalPort(dialog.GetPort());
  }
  UpdateNetworkingActions();
}

void MainWindow::UpdateNetworkingActions()
{
  if (!m_connector)
    return;
  m_actNetworkingAllow->setChecked(m_connector->IsServerUp());
  m_actNetworkingSync->setEnabled(m_doc && m_connector->IsConnected());
  m_actNetworkingDisconnect->setEnabled(m_connector->HasOpenConnection());
}

QStringList MainWindow::GetFileNameList(const QString& path) const
{
  return NetworkDataPacker::GetFileNameList(path, GetTrackFileName());
}

QString MainWindow::FindValidFileName(const QStringList& names) const
{
  return NetworkDataPacker::FindValidFileName(names, GetTrackFileName());
}

void MainWindow::HoldNetworking()
{
  m_connector->DisconnectAllSignals();
  if (!m_bNetworkReadingHeld)
  {
    m_connector->HoldReading();
    m_bNetworkReadingHeld = true;
  }
}

void MainWindow::ResumeNetworking()
{
  // The next file of a scene is loading: what the scene builds is still not for peers.
  if (IsLoading())
    return;
  m_connector->DisconnectAllSignals();
  m_connector->ConnectAllSignals();
  if (m_bNetworkReadingHeld)
  {
    m_bNetworkReadingHeld = false;
    m_connector->ReleaseReading();
  }
}

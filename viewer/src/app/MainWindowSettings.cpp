// What a main window keeps between runs (geometry, layout, last folders) and the shared list of recent
// track and scene files.

#include "MainWindow.h"

#include "MainApplication.h"
#include "NetworkConnector.h"
#include "TrackDoc.h"

#include <QAction>
#include <QFileInfo>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

void MainWindow::ReadSettings()
{
  QSettings settings;
  resize(settings.value("MainWindow/Size", QSize(800, 600)).toSize());
  move(settings.value("MainWindow/Position", QPoint(200, 200)).toPoint());
  if (settings.value("MainWindow/FullScreen", false).toBool())
    showFullScreen();
  const QVariant splitter = settings.value("MainWindow/Splitter");
  if (splitter.isValid())
  {
    m_splitterMain->restoreState(splitter.toByteArray());
  }
  else
  {
    m_bFirstStartPanelWidth = true;
  }
  ViewToolbar(settings.value("MainWindow/ToolBar", false).toBool());
  const bool statusBarShown = settings.value("MainWindow/StatusBar", false).toBool();
  statusBar()->setVisible(statusBarShown);
  m_actViewStatusBar->setChecked(statusBarShown);
  ViewSinglePanel(settings.value("MainWindow/SinglePanel", false).toBool());
  m_strLastDir = settings.value("RecentFile/LastDir", "").toString();
  m_strLastScreenShotDir = settings.value("RecentFile/LastScreenShotDir", "").toString();
  m_strLUTFile = settings.value("RecentFile/LUTFile", "").toString();
  ReadImagePanelSettings();
  ReadNetworkSettings();
}

void MainWindow::WriteSettings()
{
  QSettings settings;
  settings.setValue("Version", MainApplication::GetVersionString());
  // The size and place of a normal window, also when this one is maximised or full screen. They are
  // followed while the window is normal rather than taken after a showNormal(), which would show a
  // hidden window while it closes and, under X11, reports the new geometry only later.
  const bool normal = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
  settings.setValue("MainWindow/Size", normal || !m_sizeNormal.isValid() ? size() : m_sizeNormal);
  settings.setValue("MainWindow/Position", normal || !m_sizeNormal.isValid() ? pos() : m_posNormal);
  settings.setValue("RecentFile/LastDir", m_strLastDir);
  settings.setValue("RecentFile/LastScreenShotDir", m_strLastScreenShotDir);
  if (!m_strLUTFile.isEmpty())
    settings.setValue("RecentFile/LUTFile", m_strLUTFile);
  if (!m_bSinglePanel)
    settings.setValue("MainWindow/Splitter", m_splitterMain->saveState());
  settings.setValue("MainWindow/SinglePanel", m_bSinglePanel);
  settings.setValue("MainWindow/ToolBar", m_toolbar->isVisibleTo(this));
  settings.setValue("MainWindow/StatusBar", statusBar()->isVisibleTo(this));
  WriteImagePanelSettings();
  settings.setValue("NetworkSetting/AllowIncoming", m_connector->IsServerUp());
}

void MainWindow::moveEvent(QMoveEvent* event)
{
  if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
    m_posNormal = pos();
  QMainWindow::moveEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
  if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
  {
    m_sizeNormal = size();
    m_posNormal = pos();
  }
  QMainWindow::resizeEvent(event);
}

void MainWindow::SetCurrentFile(const QString& path)
{
  if (path.isEmpty())
    return;
  UpdateWindowTitle();
  // The working and autosave scenes stand for the track data they were written from: they are gone
  // soon, and the user opened the track file.
  const QString entry = IsWorkingSceneFile(path) ? GetTrackFileName() : path;
  // A working scene of a window without data names nothing to reopen.
  if (entry.isEmpty())
    return;
  QSettings settings;
  QStringList files = settings.value("RecentFile/RecentFileList").toStringList();
  files.removeAll(entry);
  files.prepend(entry);
  while (files.size() > MaxRecentFiles)
    files.removeLast();
  settings.setValue("RecentFile/RecentFileList", files);
  UpdateRecentFileActions();
}

void MainWindow::UpdateRecentFileActions()
{
  const QStringList files = QSettings().value("RecentFile/RecentFileList").toStringList();
  const int count = qMin(files.size(), int(MaxRecentFiles));
  for (int i = 0; i < MaxRecentFiles; ++i)
  {
    QAction* action = m_actRecentFiles[i];
    if (i < count)
    {
      action->setText(tr("&%1 %2").arg(QString::number(i + 1), files[i]));
      action->setData(files[i]);
      action->setVisible(true);
    }
    else
    {
      action->setVisible(false);
    }
  }
  m_actRecentFileSeparator->setVisible(count > 0);
}

void MainWindow::FileOpenRecent()
{
  auto* action = qobject_cast<QAction*>(sender());
  if (!action)
    return;
  const QString path = action->data().toString();
  if (QFileInfo(path).suffix().toLower() == "scene")
    LoadSceneFile(path, false);
  else
    LoadTrackFile(path);
}

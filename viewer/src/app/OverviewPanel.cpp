/*
 * Builds the dock from the outside in: a content widget holds the tab widget, which holds the
 * three trees, and Qt's parent links delete them with the panel.
 */
#include "OverviewPanel.h"

#include "DatasetInfoTreeWidget.h"
#include "MainWindow.h"
#include "OverviewTreeWidget.h"
#include "SettingsTreeWidget.h"

#include <QTabWidget>
#include <QVBoxLayout>

OverviewPanel::OverviewPanel(QWidget* parent) : DockWidgetEx(tr("Overview"), parent)
{
  // Qt's saveState() and restoreState() tell docks apart by this name, so changing it loses a
  // saved place.
  setObjectName("OverviewWindow");
  setAllowedAreas(Qt::RightDockWidgetArea);
  setWhatsThis(tr("Overview of the data set and global settings"));

  auto* content = new QWidget(this);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  m_tabWidget = new QTabWidget(content);
  layout->addWidget(m_tabWidget);
  setWidget(content);

  // The trees look up the window's view through their parents: they are made once the chain is whole.
  m_treeOverview = new OverviewTreeWidget(m_tabWidget);
  m_tabWidget->addTab(m_treeOverview, tr("Objects"));
  m_treeSettings = new SettingsTreeWidget(m_tabWidget);
  m_tabWidget->addTab(m_treeSettings, tr("Settings"));
  m_treeDatasetInfo = new DatasetInfoTreeWidget(m_tabWidget);
  m_tabWidget->addTab(m_treeDatasetInfo, tr("Dataset Info"));

  // Under another kind of parent the cast gives null, and the dataset tree is not told of opened
  // files.
  if (MainWindow* window = qobject_cast<MainWindow*>(parent))
    connect(window, &MainWindow::FileOpened, m_treeDatasetInfo, &TreeWidget::SetVisibilityAll);
}

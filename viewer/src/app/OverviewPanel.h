#pragma once

#include "DockWidgetEx.h"

class DatasetInfoTreeWidget;
class OverviewTreeWidget;
class QTabWidget;
class SettingsTreeWidget;

// The upper dock of the control panel: the scene's objects, the view's global settings and the data
// set's description, one tab each.
class OverviewPanel : public DockWidgetEx
{
  Q_OBJECT

public:
  // The parent must be the main window: the trees find its view through it.
  explicit OverviewPanel(QWidget* parent);

  QTabWidget* GetTabWidget() const { return m_tabWidget; }
  OverviewTreeWidget* GetOverviewTree() const { return m_treeOverview; }
  SettingsTreeWidget* GetSettingsTree() const { return m_treeSettings; }
  DatasetInfoTreeWidget* GetDatasetInfoTree() const { return m_treeDatasetInfo; }

private:
  QTabWidget* m_tabWidget;
  OverviewTreeWidget* m_treeOverview;
  SettingsTreeWidget* m_treeSettings;
  DatasetInfoTreeWidget* m_treeDatasetInfo;
};

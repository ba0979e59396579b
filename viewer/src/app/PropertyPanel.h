#pragma once

#include "DockWidgetEx.h"

#include <QPointer>

class QCheckBox;
class QSplitter;
class QTabWidget;
class ROI;
class TrackView;
class TreeWidget;

// The lower dock of the control panel: one property tree per kind of scene object, as tabs of the
// upper tab widget. Tiled, the ROI page moves to a second tab widget below the others, so that the
// current ROI stays in view beside the track page.
class PropertyPanel : public DockWidgetEx
{
  Q_OBJECT

public:
  // The parent must be the main window: the trees find its view through it.
  explicit PropertyPanel(QWidget* parent);
  // Writes "PropertyWindow/Tabbed" and "PropertyWindow/Splitter".
  ~PropertyPanel() override;

  bool IsTabbed() const { return m_bTabbed; }
  QTabWidget* GetUpperTabWidget() const { return m_tabUpper; }
  QTabWidget* GetLowerTabWidget() const { return m_tabLower; }
  QCheckBox* GetTileCheckBox() const { return m_checkTile; }
  // The pages, all made by the constructor.
  TreeWidget* GetTrackPage() const { return m_treeTrack; }
  TreeWidget* GetROIPage() const { return m_treeROI; }
  TreeWidget* GetSegmentationPage() const { return m_treeSegmentation; }
  TreeWidget* GetGridPage() const { return m_treeGrid; }
  TreeWidget* GetOdfPage() const { return m_treeOdf; }

signals:
  void Tabbed(bool tabbed);
  void Tiled(bool tiled);

public slots:
  void SetTabbed(bool tabbed);
  void SetTiled(bool tiled) { SetTabbed(!tiled); }
  void ShowGridPanel(bool show);
  void BringUpTrackPage();
  void BringUpROIPage();
  void BringUpSegmentationPage();
  void BringUpGridPage();
  // Refreshes the ROI page's icon when the ROI (or, without one, the sender) is the view's current ROI.
  void UpdateCurrentROI(ROI* roi = nullptr);
  void OnROIAdded(ROI* roi);

private slots:
  void OnROINameChanged();

private:
  // A page of the upper tab widget, blank until an object of its kind is current.
  void AddPage(TreeWidget* tree, const QString& label);
  void BringUp(QWidget* page);
  QIcon CurrentROIIcon() const;

  QPointer<TrackView> m_view;
  // The pages, owned by the panel as their parent.
  TreeWidget* m_treeTrack = nullptr;
  TreeWidget* m_treeROI = nullptr;
  TreeWidget* m_treeSegmentation = nullptr;
  TreeWidget* m_treeGrid = nullptr;
  TreeWidget* m_treeOdf = nullptr;
  QTabWidget* m_tabUpper;
  QTabWidget* m_tabLower;
  QSplitter* m_splitter;
  QCheckBox* m_checkTile;
  bool m_bTabbed = true;
};

#pragma once

#include "TreeWidget.h"

#include <QPointer>

#include <memory>

class GridFilter;
class GridFilterByROI;
class GridFilterBySlice;
class GridGroup;
class QMenu;
class TreeWidgetItem;

// The property tree of the view's current grid group: name, visibility, the length thresholds, one row
// per slice filter (sorted by plane) and one per ROI filter. Editors call the group's and filters'
// setters; the group's and filters' signals refresh the rows. The group is followed through a guarded
// pointer, so a group the view has deleted is never touched.
class GridPropertyTreeWidget : public TreeWidget
{
  Q_OBJECT
public:
  // The parent chain must already reach the main window: its view is looked up here.
  explicit GridPropertyTreeWidget(QWidget* parent);
  ~GridPropertyTreeWidget() override;

  GridGroup* GetGridGroup() const;
  TreeWidgetItem* NameRow() const { return m_itemName; }
  TreeWidgetItem* VisibilityRow() const { return m_itemVisibility; }
  TreeWidgetItem* LengthRow() const { return m_itemLength; }
  TreeWidgetItem* SliceFiltersRow() const { return m_itemSliceFilters; }
  TreeWidgetItem* ROIFiltersRow() const { return m_itemROIFilters; }

  // The context menu of the row at pos (viewport coordinates); null without a current group. Actions
  // made for it belong to the menu; the caller shows it.
  std::unique_ptr<QMenu> CreateContextMenu(const QPoint& pos);

public slots:
  void UpdateGridGroup(GridGroup* gg, bool forced);
  void UpdateGridGroup(GridGroup* gg);
  void Refresh();
  void UpdateName(const QString& name);
  void UpdateVisibility(int n);
  void UpdateLengthThreshold();
  void UpdateLengthUnit(int unit);
  void UpdateSliceFilter();
  void UpdateROIFilter();

  void OnName(const QString& name);
  void OnVisibility(int n);
  void OnLengthThreshold(double v);
  void OnSliceFilterSlice(int n);
  void OnEnableSliceFilter(bool on);
  void OnSliceFilterThickness(int n);
  void OnSliceFilterFrameVisibility(int n);
  void OnSliceFilterTestMode(int n);
  void OnROIFilterTestMode(int n);
  void OnRemoveROIFilter();
  void OnToggleROIFilter(bool);
  void OnEnableROIFilter(bool on);
  void AddROIFilterBall();
  void AddROIFilterDisk();

protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  TreeWidgetItem* AddRow(QTreeWidgetItem* parent, const QString& label);
  void AddSliceFilterItem(GridFilterBySlice* filter);
  void AddROIFilterItem(GridFilterByROI* filter);
  // Shows the filter's ROI, mode and enabled flag on its row.
  void ShowROIFilter(TreeWidgetItem* row, GridFilterByROI* filter);
  // The filter of the row that sent the signal, when it is one of the current group's; null otherwise.
  GridFilter* SenderFilter() const;
  GridFilter* GroupFilter(const void* p) const;
  bool IsFromOtherGroup() const;

  QPointer<GridGroup> m_group;
  TreeWidgetItem* m_itemName = nullptr;
  TreeWidgetItem* m_itemVisibility = nullptr;
  TreeWidgetItem* m_itemLength = nullptr;
  TreeWidgetItem* m_itemLengthLow = nullptr;
  TreeWidgetItem* m_itemLengthHigh = nullptr;
  TreeWidgetItem* m_itemSliceFilters = nullptr;
  TreeWidgetItem* m_itemROIFilters = nullptr;
};

#pragma once

#include "TreeWidget.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>

class QContextMenuEvent;
class QMenu;
class ROI;
class TreeWidgetItem;

// The "ROI" page of the property panel: every property of the 3-D view's current ROI. It follows the
// view's ROI signals and three signals of the ROI itself; edits go to the view's ROI setters, except the
// segmentation label and the render mode, which are set on the ROI. Rows are written with their signals
// blocked, so that a refresh never reaches the edit path.
class ROIPropertyTreeWidget : public TreeWidget
{
  Q_OBJECT

public:
  explicit ROIPropertyTreeWidget(QWidget* parent);
  ~ROIPropertyTreeWidget() override;

  ROI* GetCurrentROI() const { return m_roiCurrent; }
  // The context menu (the editor-hint switch), null without a current ROI.
  std::unique_ptr<QMenu> CreateContextMenu();

public slots:
  void UpdateROI(ROI* roi);
  void UpdateName(const QString& name);
  void UpdateVisibility(ROI* roi, int nVisibility);
  void UpdateAnnotationVisibility(ROI* roi, int nVisibility);
  void UpdateType(ROI* roi, int nType);
  void UpdateCenter(ROI* roi);
  void UpdateRadius(ROI* roi, double dRadius);
  void UpdateThreshold(ROI* roi);
  void UpdateAngleThreshold(ROI* roi);
  void UpdateNormal(ROI* roi);
  void UpdateColor(const QColor& color);
  void UpdateSegmentationLabel();
  void UpdateOpacity(ROI* roi, double dOpacity);
  void UpdateRenderAsBlocks(bool bBlocks);
  void UpdateStats(ROI* roi);

  void OnName(const QString& name);
  void OnAnnotationVisibilityChanged(int nVisibility);
  void SetType(int nIndex);
  void SetCenter(int nValue);
  void SetThreshold(double dValue);
  void SetNormal(double dValue);
  void SetAngleThreshold(double dValue);
  void OnColorChanged(const QColor& color);
  void OnLabelSelection(const QVariant& data);
  void OnRenderAsChanged(int nIndex);

protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  void Initialize();
  void ConnectView();
  TreeWidgetItem* AddRow(TreeWidgetItem* parent, const QString& text);
  // The shown ROI, when the signal being handled (if any) comes from it or from something else than an
  // ROI: the connections of ROIs shown earlier stay and must not write the rows.
  ROI* CurrentForSender() const;
  // The sender's position under the parent row; -1 when the sender is not one of its children.
  int SenderIndex(TreeWidgetItem* parentRow) const;
  void SetRangeEditor(TreeWidgetItem* row, double minimum, double maximum, double step);

  QPointer<ROI> m_roiCurrent;

  TreeWidgetItem* m_itemName = nullptr;
  TreeWidgetItem* m_itemVisibility = nullptr;
  TreeWidgetItem* m_itemAnnotation = nullptr;
  TreeWidgetItem* m_itemType = nullptr;
  TreeWidgetItem* m_itemCenter = nullptr;
  TreeWidgetItem* m_itemRadius = nullptr;
  TreeWidgetItem* m_itemThreshold = nullptr;
  TreeWidgetItem* m_itemNormal = nullptr;
  TreeWidgetItem* m_itemAngleThreshold = nullptr;
  TreeWidgetItem* m_itemForGrid = nullptr;
  TreeWidgetItem* m_itemColor = nullptr;
  TreeWidgetItem* m_itemLabel = nullptr;
  TreeWidgetItem* m_itemOpacity = nullptr;
  TreeWidgetItem* m_itemRenderAs = nullptr;
  TreeWidgetItem* m_itemStats = nullptr;
};

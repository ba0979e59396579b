#pragma once

#include "Segmentation.h"
#include "TreeWidget.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class QContextMenuEvent;
class QMenu;
class TreeWidgetItem;

// The "Segmentation" page of the property panel: name, visibility, active label and its colour of the 3-D
// view's current segmentation. Edits go to the segmentation itself; its own signals bring every change
// back to the rows.
class SegmentationPropertyTreeWidget : public TreeWidget
{
  Q_OBJECT

public:
  explicit SegmentationPropertyTreeWidget(QWidget* parent);
  ~SegmentationPropertyTreeWidget() override;

  Segmentation* GetCurrentSegmentation() const { return m_segCurrent; }
  // The context menu (the editor-hint switch), null without a current segmentation.
  std::unique_ptr<QMenu> CreateContextMenu();

  // How a label is offered in a combo: "<value> <name>", the value as data and a swatch of its colour.
  static QString LabelText(int label, const QString& name);
  static QIcon LabelIcon(const QColor& color);
  // Combo options (ItemText, ItemData, ItemIcon) with one entry per label item, in order.
  static QVariantMap LabelOptions(const QList<Segmentation::LUT_Item>& items);

public slots:
  void UpdateSegmentation(Segmentation* seg);
  void UpdateName(const QString& name);
  void UpdateVisibility(int nVisibility);
  void UpdateActiveLabel(int label);
  void UpdateLabelColor(int label);
  void UpdateLabelList();

  void OnName(const QString& name);
  void OnVisibility(int nVisibility);
  void OnLabelSelection(const QVariant& data);
  void OnLabelColor(const QColor& color);

protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  void Initialize();
  // The shown segmentation, unless the signal being handled comes from another segmentation (the
  // connections of segmentations shown earlier stay).
  Segmentation* CurrentForSender() const;

  QPointer<Segmentation> m_segCurrent;

  TreeWidgetItem* m_itemName = nullptr;
  TreeWidgetItem* m_itemVisibility = nullptr;
  TreeWidgetItem* m_itemLabel = nullptr;
  TreeWidgetItem* m_itemColor = nullptr;
  TreeWidgetItem* m_itemConnectivityMap = nullptr;
};

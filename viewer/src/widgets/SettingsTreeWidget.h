#pragma once

#include "TreeWidget.h"

#include <QHash>
#include <QIcon>
#include <memory>

class QMenu;
class TreeWidgetItem;

// The view's global display settings as a fixed tree, each editor wired straight to a setter of the
// window's view. The length unit, orientation marker, colour mapping and landmark rows follow the view;
// the others show the value read when the tree was built.
class SettingsTreeWidget : public TreeWidget
{
  Q_OBJECT
public:
  // The parent chain must already reach the main window: its view is looked up here.
  explicit SettingsTreeWidget(QWidget* parent);
  ~SettingsTreeWidget() override;

  // The context menu (only "Show Editable Hint"); the caller shows it.
  std::unique_ptr<QMenu> CreateContextMenu(const QPoint& globalPos, const QPoint& pos);

public slots:
  void Reset();
  void UpdateLengthUnit(int unit);
  void UpdateCoordinate();
  void UpdateDirectionVector();
  void UpdateCoordinateAnnotation(int kind);
  void UpdateLight();

private slots:
  void SetCoordinateLandmark(int position);
  void OnAnnotationScaleChanged(double scale);

protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  TreeWidgetItem* AddRow(QTreeWidgetItem* parent, const QString& label);
  TreeWidgetItem* AddComboRow(QTreeWidgetItem* parent, const QString& label, const QStringList& texts,
                              int value);
  TreeWidgetItem* AddSliderRow(QTreeWidgetItem* parent, const QString& label, double minimum, double maximum,
                               double step);
  // One icon per ROI colour: a thousand ROIs of a few colours need a few icons, not a thousand per add.
  QIcon IconOf(const int* rgb, bool opaque);

  TreeWidgetItem* m_itemAnnotation = nullptr;
  TreeWidgetItem* m_itemAnnotationScale = nullptr;
  TreeWidgetItem* m_itemCoordinate = nullptr;
  TreeWidgetItem* m_itemRender = nullptr;
  TreeWidgetItem* m_itemLight = nullptr;
  TreeWidgetItem* m_itemLengthUnit = nullptr;
  QHash<quint64, QIcon> m_icons;
};

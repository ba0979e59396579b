#pragma once

#include <QDockWidget>

// A dock that reports its own life: shown or hidden, moved or resized. The main window follows these
// to keep the control panels of several windows in step.
class DockWidgetEx : public QDockWidget
{
  Q_OBJECT

public:
  explicit DockWidgetEx(const QString& title, QWidget* parent = nullptr);

signals:
  void WidgetShown(bool shown);
  void GeometryChanged();

protected:
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
};

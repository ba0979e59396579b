/*
 * Turns the dock's hide, show, resize and move events into signals, emitting before the base class
 * handles the event, so directly connected slots run ahead of QDockWidget's own handling.
 */
#include "DockWidgetEx.h"

DockWidgetEx::DockWidgetEx(const QString& title, QWidget* parent) : QDockWidget(title, parent)
{
  setMinimumSize(200, 100);
}

void DockWidgetEx::hideEvent(QHideEvent* event)
{
  emit WidgetShown(false);
  QDockWidget::hideEvent(event);
}

void DockWidgetEx::showEvent(QShowEvent* event)
{
  emit WidgetShown(true);
  QDockWidget::showEvent(event);
}

void DockWidgetEx::resizeEvent(QResizeEvent* event)
{
  emit GeometryChanged();
  QDockWidget::resizeEvent(event);
}

void DockWidgetEx::moveEvent(QMoveEvent* event)
{
  emit GeometryChanged();
  QDockWidget::moveEvent(event);
}

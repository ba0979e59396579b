#pragma once

#include <QApplication>
#include <QFocusEvent>
#include <QWidget>

// A control made of a number box and a slider has one focus: a child's focus going to a widget outside
// the control is the control's going, and whoever watches the control (the tree's delegate) hears it.
inline void PassFocusOutToControl(QWidget* control, QObject* watched, QEvent* event)
{
  if (event->type() != QEvent::FocusOut || watched->parent() != control)
    return;
  const QWidget* focus = QApplication::focusWidget();
  if (focus && control->isAncestorOf(focus))
    return;
  QFocusEvent out(QEvent::FocusOut, static_cast<QFocusEvent*>(event)->reason());
  QCoreApplication::sendEvent(control, &out);
}

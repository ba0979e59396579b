/*
 * Keeps the line edit at a fixed width on the left and gives the scroll bar the rest at each
 * resize.
 */
#include "ScrollBarBox.h"

#include <QLineEdit>
#include <QResizeEvent>
#include <QScrollBar>

int ScrollBarBox::m_nDefaultWidth = 40;

ScrollBarBox::ScrollBarBox(QWidget* parent) : QWidget(parent)
{
  m_lineEdit = new QLineEdit(this);
  m_scrollBar = new QScrollBar(Qt::Horizontal, this);
  m_lineEdit->setMinimumSize(m_nDefaultWidth, m_lineEdit->minimumSize().height());
}

void ScrollBarBox::resizeEvent(QResizeEvent* event)
{
  const QSize size = event->size();
  m_lineEdit->setGeometry(0, 0, m_nDefaultWidth, size.height());
  // At 200 pixels wide and the default 40, the bar gets 160.
  m_scrollBar->setGeometry(m_nDefaultWidth, 0, size.width() - m_nDefaultWidth, size.height());
  QWidget::resizeEvent(event);
}

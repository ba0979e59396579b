/*
 * Draws one matrix cell as a filled grey square and reports that square's size to the view, which
 * uses it when fitting rows and columns.
 */
#include "ConnectivityMapDelegate.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

ConnectivityMapDelegate::ConnectivityMapDelegate(QObject* parent) : QAbstractItemDelegate(parent) {}

void ConnectivityMapDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
  const int grey = std::min(std::max(index.data(Qt::DisplayRole).toInt(), 0), 255);
  painter->save();
  QRect rect = option.rect;
  // A one-pixel pen draws past the right and bottom edges: a 20 x 20 rectangle would cover 21 x 21
  // pixels and spill into the neighbours, so it shrinks by one.
  if (option.state & QStyle::State_Selected)
  {
    rect.adjust(0, 0, -1, -1);
    painter->setPen(Qt::red);
  }
  else
    painter->setPen(Qt::NoPen);
  painter->setBrush(QBrush(QColor(grey, grey, grey, 255)));
  painter->drawRect(rect);
  painter->restore();
}

QSize ConnectivityMapDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
  return QSize(m_nPixelSize, m_nPixelSize);
}

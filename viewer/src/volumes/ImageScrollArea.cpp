/*
 * Keeps the held board fitted to the frame. SetScaleFactor gets the board's new place and size
 * from ImageBoard::ScrollAreaPlacement, given the old and new factors, and a resize runs it again
 * with the factor unchanged.
 */
#include "ImageScrollArea.h"

#include "ImageBoardGeometry.h"

#include <QMouseEvent>

ImageScrollArea::ImageScrollArea(QWidget* parent) : QFrame(parent), m_dScaleFactor(1.0)
{
  setAutoFillBackground(false);
  setAttribute(Qt::WA_NoSystemBackground);
}

ImageScrollArea::~ImageScrollArea() = default;

void ImageScrollArea::SetScaleFactor(double factor)
{
  if (!m_widget)
  {
    // With no board yet, the factor is only kept, as the old factor of the next call.
    m_dScaleFactor = factor;
    return;
  }
  QPoint position;
  QSize size;
  ImageBoard::ScrollAreaPlacement(this->size(), m_widget->pos(), m_dScaleFactor, factor, &position, &size);
  // Hidden while it changes, so that the board is not drawn half moved.
  m_widget->hide();
  m_widget->resize(size);
  m_widget->move(position);
  m_widget->show();
  m_dScaleFactor = factor;
}

void ImageScrollArea::mouseMoveEvent(QMouseEvent* event)
{
  event->accept();
}

void ImageScrollArea::resizeEvent(QResizeEvent* event)
{
  QFrame::resizeEvent(event);
  SetScaleFactor(m_dScaleFactor);
}

void ImageScrollArea::showEvent(QShowEvent* event)
{
  QFrame::showEvent(event);
  if (m_widget)
    m_widget->move(m_ptSaved);
}

void ImageScrollArea::hideEvent(QHideEvent* event)
{
  // Taken before the frame hides, for showEvent to restore.
  m_ptSaved = m_widget ? m_widget->pos() : QPoint(0, 0);
  QFrame::hideEvent(event);
}

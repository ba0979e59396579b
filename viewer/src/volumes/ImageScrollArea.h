#pragma once

#include <QFrame>
#include <QPoint>
#include <QPointer>

// The frame around one slice board: it clips the board to the visible area, resizes it with the zoom factor
// so that it always covers the whole area, and keeps the board point under its centre in place while
// zooming. The owner sets m_widget to the board after construction.
class ImageScrollArea : public QFrame
{
  Q_OBJECT

public:
  explicit ImageScrollArea(QWidget* parent = nullptr);
  ~ImageScrollArea() override;

  double GetScaleFactor() const { return m_dScaleFactor; }

  QPointer<QWidget> m_widget; // the held board (a child of this frame); null until set

public slots:
  void SetScaleFactor(double factor);

protected:
  // Moves are not passed on: the board handles its own.
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  double m_dScaleFactor;
  QPoint m_ptSaved; // the board's position while hidden
};

#pragma once

#include <QWidget>

class QLineEdit;
class QScrollBar;

// A narrow line edit beside a horizontal scroll bar; the two are not linked.
class ScrollBarBox : public QWidget
{
  Q_OBJECT
public:
  explicit ScrollBarBox(QWidget* parent = nullptr);

  QLineEdit* LineEdit() const { return m_lineEdit; }
  QScrollBar* ScrollBar() const { return m_scrollBar; }

  static int m_nDefaultWidth;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  QLineEdit* m_lineEdit = nullptr;
  QScrollBar* m_scrollBar = nullptr;
};

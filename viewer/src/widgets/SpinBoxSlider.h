#pragma once

#include <QWidget>

class QSlider;
class QSpinBox;

// An integer spin box beside a horizontal slider that shows the same number. Whoever uses the control
// sets range and step on both children.
class SpinBoxSlider : public QWidget
{
  Q_OBJECT
public:
  explicit SpinBoxSlider(QWidget* parent = nullptr);

  QSize minimumSizeHint() const override;
  void SetDefaultBoxWidth(int width);

  QSlider* m_slider = nullptr;
  QSpinBox* m_spinBox = nullptr;

signals:
  void valueChanged(int value);
  void valueChanged(const QString& text);

public slots:
  void setValue(int val);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  int m_nDefaultBoxWidth = 60;
};

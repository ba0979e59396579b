#pragma once

#include <QWidget>

class QDoubleSpinBox;
class QSlider;

// A double spin box beside a horizontal slider; the spin box's range is mapped proportionally onto the
// slider's whole steps.
class DoubleSpinBoxSlider : public QWidget
{
  Q_OBJECT
public:
  explicit DoubleSpinBoxSlider(QWidget* parent = nullptr);

  QSize minimumSizeHint() const override;
  void SetDefaultBoxWidth(int width);

  QSlider* m_slider = nullptr;
  QDoubleSpinBox* m_spinBox = nullptr;

signals:
  void valueChanged(double value);
  void valueChanged(const QString& text);

public slots:
  void setValue(double val);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private slots:
  void SetValueFromSlider(int val);
  void PassValueToSlider(double val);

private:
  int m_nDefaultBoxWidth = 60;
};

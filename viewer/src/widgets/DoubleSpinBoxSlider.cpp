/*
 * Pairs a number box with a slider, the box holding the value. A change in the box is re-emitted
 * as the control's own signals and mapped to a slider position; a slider move becomes a multiple
 * of the box's step and is written to the box, which then emits. While one side writes to the
 * other, the connection leading back is cut.
 */
#include "DoubleSpinBoxSlider.h"

#include "ControlFocus.h"

#include <QDoubleSpinBox>
#include <QResizeEvent>
#include <QSlider>

#include <cmath>

DoubleSpinBoxSlider::DoubleSpinBoxSlider(QWidget* parent) : QWidget(parent)
{
  m_spinBox = new QDoubleSpinBox(this);
  m_slider = new QSlider(Qt::Horizontal, this);
  m_slider->setSingleStep(1);
  m_spinBox->setMinimumSize(m_nDefaultBoxWidth, m_spinBox->minimumSize().height());
  m_slider->setFocusPolicy(Qt::ClickFocus);
  setFocusPolicy(Qt::ClickFocus);
  // Focus given to the control goes to the number, ready for keys.
  setFocusProxy(m_spinBox);
  m_spinBox->installEventFilter(this);
  m_slider->installEventFilter(this);

  // Connected before PassValueToSlider, so receivers of the number run while the slider still has
  // its old position.
  connect(m_spinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
          qOverload<double>(&DoubleSpinBoxSlider::valueChanged));
  // textChanged carries the same text as the deprecated valueChanged(QString)
  connect(m_spinBox, &QDoubleSpinBox::textChanged, this,
          qOverload<const QString&>(&DoubleSpinBoxSlider::valueChanged));
  connect(m_spinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
          &DoubleSpinBoxSlider::PassValueToSlider);
  connect(m_slider, &QSlider::valueChanged, this, &DoubleSpinBoxSlider::SetValueFromSlider);
}

QSize DoubleSpinBoxSlider::minimumSizeHint() const
{
  return m_spinBox->minimumSizeHint();
}

// The slider keeps its place until the next resizeEvent, which divides the width.
void DoubleSpinBoxSlider::SetDefaultBoxWidth(int width)
{
  m_nDefaultBoxWidth = width;
  m_spinBox->setMinimumSize(width, m_spinBox->minimumSize().height());
}

void DoubleSpinBoxSlider::setValue(double val)
{
  m_spinBox->setValue(val);
}

bool DoubleSpinBoxSlider::eventFilter(QObject* watched, QEvent* event)
{
  PassFocusOutToControl(this, watched, event);
  return QWidget::eventFilter(watched, event);
}

void DoubleSpinBoxSlider::resizeEvent(QResizeEvent* event)
{
  const QSize size = event->size();
  m_spinBox->setGeometry(0, 0, m_nDefaultBoxWidth, size.height());
  // The box, a one-pixel gap, then the slider: at width 200 and box width 60 it starts at 61 and
  // is 139 wide.
  m_slider->setGeometry(m_nDefaultBoxWidth + 1, 0, size.width() - m_nDefaultBoxWidth - 1, size.height());
  QWidget::resizeEvent(event);
}

void DoubleSpinBoxSlider::PassValueToSlider(double val)
{
  const double spinWidth = m_spinBox->maximum() - m_spinBox->minimum();
  int position = m_slider->minimum();
  // A constant range (a scalar that never varies) has no proportion to map: the slider stays at its start.
  if (spinWidth > 0 && std::isfinite(spinWidth))
  {
    const double p = m_slider->minimum() +
                     (m_slider->maximum() - m_slider->minimum()) * ((val - m_spinBox->minimum()) / spinWidth);
    if (std::isfinite(p))
      position = int(p);
  }
  // The position is coarser than the number. With range 0 to 100, step 1 and slider 0 to 10, 55
  // gives position 5, which would come back as 50.
  disconnect(m_slider, &QSlider::valueChanged, this, &DoubleSpinBoxSlider::SetValueFromSlider);
  m_slider->setValue(position);
  connect(m_slider, &QSlider::valueChanged, this, &DoubleSpinBoxSlider::SetValueFromSlider);
}

void DoubleSpinBoxSlider::SetValueFromSlider(int val)
{
  const double sliderWidth = double(m_slider->maximum()) - m_slider->minimum();
  const double step = m_spinBox->singleStep();
  // Without slider steps or a spin step there is no number to step to (0/0 would reach an int).
  if (sliderWidth <= 0 || !(step > 0))
    return;
  const double x =
      (m_spinBox->maximum() - m_spinBox->minimum()) * ((val - m_slider->minimum()) / sliderWidth);
  // Steps count from zero, not from the minimum. The 0.01 offsets rounding: 0.3 / 0.1 comes out
  // just under 3 and would truncate to 2.
  const double steps = (x + m_spinBox->minimum()) / step + 0.01;
  if (!std::isfinite(steps))
    return;
  const double candidate = step * std::trunc(steps);
  // A number typed between steps survives a small move: with step 0.1, 0.25 stays when the slider
  // says 0.3.
  if (std::fabs(candidate - m_spinBox->value()) >= 0.99 * step)
  {
    // Mapping back could shift the slider during a drag: 0.29 of 100 positions computes just below
    // 29 and truncates to 28.
    disconnect(m_spinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
               &DoubleSpinBoxSlider::PassValueToSlider);
    m_spinBox->setValue(candidate);
    connect(m_spinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &DoubleSpinBoxSlider::PassValueToSlider);
  }
}

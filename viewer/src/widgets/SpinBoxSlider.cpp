/*
 * Pairs a spin box with a slider so that a change in either moves the other and is announced by
 * the control. The spin box is the hub: setValue writes to it, and both valueChanged signals are
 * relayed from it. The link settles because Qt's setValue emits nothing for an unchanged number.
 * Both children need the same range.
 */
#include "SpinBoxSlider.h"

#include "ControlFocus.h"

#include <QHBoxLayout>
#include <QSlider>
#include <QSpinBox>

SpinBoxSlider::SpinBoxSlider(QWidget* parent) : QWidget(parent)
{
  auto* layout = new QHBoxLayout(this);
  layout->setSpacing(1);
  layout->setContentsMargins(0, 0, 0, 0);
  m_spinBox = new QSpinBox(this);
  m_slider = new QSlider(Qt::Horizontal, this);
  m_spinBox->setMinimumSize(m_nDefaultBoxWidth, m_spinBox->minimumSize().height());
  m_slider->setFocusPolicy(Qt::ClickFocus);
  setFocusPolicy(Qt::ClickFocus);
  // Focus given to the control goes to the number, ready for keys.
  setFocusProxy(m_spinBox);
  m_spinBox->installEventFilter(this);
  m_slider->installEventFilter(this);
  layout->addWidget(m_spinBox, 0);
  layout->addWidget(m_slider, 1);

  connect(m_spinBox, qOverload<int>(&QSpinBox::valueChanged), this,
          qOverload<int>(&SpinBoxSlider::valueChanged));
  // textChanged carries the same text as the deprecated valueChanged(QString)
  connect(m_spinBox, &QSpinBox::textChanged, this, qOverload<const QString&>(&SpinBoxSlider::valueChanged));
  // Each side clamps to its own range: with a slider maximum of 100, typing 150 moves the slider
  // to 100, which then sets the spin box back to 100.
  connect(m_spinBox, qOverload<int>(&QSpinBox::valueChanged), m_slider, &QSlider::setValue);
  connect(m_slider, &QSlider::valueChanged, m_spinBox, &QSpinBox::setValue);
}

QSize SpinBoxSlider::minimumSizeHint() const
{
  // Only the number's width is demanded, so a tight layout may squeeze the slider.
  return m_spinBox->minimumSizeHint();
}

void SpinBoxSlider::SetDefaultBoxWidth(int width)
{
  m_nDefaultBoxWidth = width;
  m_spinBox->setMinimumSize(width, m_spinBox->minimumSize().height());
}

void SpinBoxSlider::setValue(int val)
{
  m_spinBox->setValue(val);
}

bool SpinBoxSlider::eventFilter(QObject* watched, QEvent* event)
{
  PassFocusOutToControl(this, watched, event);
  return QWidget::eventFilter(watched, event);
}

void SpinBoxSlider::resizeEvent(QResizeEvent* event)
{
  QWidget::resizeEvent(event);
}

#include "ControlPanel.h"

#include <QSettings>
#include <QSplitter>
#include <QVBoxLayout>

ControlPanel::ControlPanel(QWidget* parent) : QWidget(parent)
{
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_splitter = new QSplitter(Qt::Vertical, this);
  m_splitter->setChildrenCollapsible(false);
  m_splitter->setHandleWidth(4);
  layout->addWidget(m_splitter);
  connect(m_splitter, &QSplitter::splitterMoved, this, &ControlPanel::SplitterMoved);
}

ControlPanel::~ControlPanel()
{
  SaveSplitterSetting();
}

void ControlPanel::AddWidget(QWidget* widget)
{
  if (!widget || m_listWidgets.contains(widget))
    return;
  m_listWidgets << widget;
  m_splitter->addWidget(widget);
}

void ControlPanel::RestoreSettings()
{
  QSettings settings;
  const QVariant size = settings.value("ControlPanel/Size");
  if (size.isValid())
    resize(size.toSize());
  move(settings.value("ControlPanel/Position", QPoint(0, 40)).toPoint());
  RestoreSplitterSetting();
}

void ControlPanel::SaveSettings()
{
  QSettings settings;
  settings.setValue("ControlPanel/Size", size());
  settings.setValue("ControlPanel/Position", pos());
  SaveSplitterSetting();
}

void ControlPanel::RestoreSplitterSetting()
{
  const QVariant state = QSettings().value("ControlPanel/Splitter");
  if (state.isValid())
    m_splitter->restoreState(state.toByteArray());
}

void ControlPanel::SaveSplitterSetting()
{
  QSettings().setValue("ControlPanel/Splitter", m_splitter->saveState());
}

void ControlPanel::hideEvent(QHideEvent* event)
{
  emit WidgetShown(false);
  QWidget::hideEvent(event);
}

void ControlPanel::showEvent(QShowEvent* event)
{
  emit WidgetShown(true);
  QWidget::showEvent(event);
}

void ControlPanel::resizeEvent(QResizeEvent* event)
{
  emit GeometryChanged();
  QWidget::resizeEvent(event);
}

void ControlPanel::moveEvent(QMoveEvent* event)
{
  emit GeometryChanged();
  QWidget::moveEvent(event);
}

#include "WidgetTrackFrame.h"

#include "Prompt.h"
#include "TrackGroup.h"
#include "TrackToolView.h"
#include "ui_WidgetTrackFrame.h"

#include <QSignalBlocker>

#include <vector>

WidgetTrackFrame::WidgetTrackFrame(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui_WidgetTrackFrame>())
{
  ui->setupUi(this);
  setWindowFlags(Qt::Tool);
  m_sliders[0] = ui->sliderX1;
  m_sliders[1] = ui->sliderX2;
  m_sliders[2] = ui->sliderY1;
  m_sliders[3] = ui->sliderY2;
  m_spinBoxes[0] = ui->doubleSpinBoxX1;
  m_spinBoxes[1] = ui->doubleSpinBoxX2;
  m_spinBoxes[2] = ui->doubleSpinBoxY1;
  m_spinBoxes[3] = ui->doubleSpinBoxY2;
  ui->checkBoxCutFrame->hide();

  for (int k = 0; k < 4; ++k)
  {
    connect(m_sliders[k], &QSlider::valueChanged, this, &WidgetTrackFrame::OnSliderRangeChanged);
    connect(m_spinBoxes[k], qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &WidgetTrackFrame::OnSpinBoxRangeChanged);
  }
  connect(ui->sliderGap, &QSlider::valueChanged, this, &WidgetTrackFrame::OnSliderGapChanged);
  connect(ui->doubleSpinBoxGap, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
          &WidgetTrackFrame::OnSpinBoxGapChanged);
  connect(ui->sliderNeighbor, &QSlider::valueChanged, this, &WidgetTrackFrame::OnSliderNeighborSizeChanged);
  connect(ui->spinBoxNeighbor, qOverload<int>(&QSpinBox::valueChanged), this,
          &WidgetTrackFrame::OnSpinBoxNeighborSizeChanged);
  connect(ui->comboBoxColor, &ColorComboBox::colorChanged, this, &WidgetTrackFrame::OnColorChanged);
  connect(ui->sliderOpacity, &QSlider::valueChanged, this, &WidgetTrackFrame::OnSliderOpacityChanged);
  connect(ui->checkBoxCutFrame, &QCheckBox::toggled, this, &WidgetTrackFrame::OnSetCutFrame);
  connect(ui->pushButtonRecompute, &QPushButton::clicked, this, &WidgetTrackFrame::OnRebuildFrame);
}

WidgetTrackFrame::~WidgetTrackFrame() = default;

void WidgetTrackFrame::SetTrackGroup(TrackGroup* tg)
{
  m_trackGroup = tg;
  UpdateUI();
}

void WidgetTrackFrame::UpdateUI()
{
  if (!m_trackGroup)
    return;
  std::vector<std::unique_ptr<QSignalBlocker>> blockers;
  for (QWidget* child : findChildren<QWidget*>())
    blockers.push_back(std::make_unique<QSignalBlocker>(child));
  for (int k = 0; k < 4; ++k)
  {
    // Whole numbers on both controls; the group keeps its own value until a control changes it.
    const int whole = int(m_trackGroup->m_dFrameRange[k]);
    m_spinBoxes[k]->setValue(whole);
    m_sliders[k]->setValue(whole);
  }
  ui->comboBoxColor->SetCurrentColor(m_trackGroup->GetFrameColor());
  ui->checkBoxCutFrame->setChecked(m_trackGroup->m_bCutFrame);
}

void WidgetTrackFrame::Render()
{
  if (TrackView* view = TrackToolView(this))
    view->Render();
}

void WidgetTrackFrame::ApplyRange(int k, double value)
{
  if (!m_trackGroup)
    return;
  double range[4];
  for (int i = 0; i < 4; ++i)
    range[i] = m_trackGroup->m_dFrameRange[i];
  range[k] = value;
  m_trackGroup->SetFrameRange(range[0], range[1], range[2], range[3]);
  Render();
}

void WidgetTrackFrame::OnSliderRangeChanged(int value)
{
  for (int k = 0; k < 4; ++k)
  {
    if (sender() != m_sliders[k])
      continue;
    {
      QSignalBlocker block(m_spinBoxes[k]);
      m_spinBoxes[k]->setValue(value);
    }
    ApplyRange(k, value);
    return;
  }
}

void WidgetTrackFrame::OnSpinBoxRangeChanged(double value)
{
  for (int k = 0; k < 4; ++k)
  {
    if (sender() != m_spinBoxes[k])
      continue;
    {
      QSignalBlocker block(m_sliders[k]);
      m_sliders[k]->setValue(int(value));
    }
    ApplyRange(k, value);
    return;
  }
}

void WidgetTrackFrame::OnSliderGapChanged(int value)
{
  const double gap = value / 10.0;
  {
    QSignalBlocker block(ui->doubleSpinBoxGap);
    ui->doubleSpinBoxGap->setValue(gap);
  }
  if (!m_trackGroup)
    return;
  m_trackGroup->SetDistanceThreshold(gap);
  Render();
}

void WidgetTrackFrame::OnSpinBoxGapChanged(double value)
{
  {
    QSignalBlocker block(ui->sliderGap);
    ui->sliderGap->setValue(int(value * 10));
  }
  if (!m_trackGroup)
    return;
  m_trackGroup->SetDistanceThreshold(value);
  Render();
}

void WidgetTrackFrame::OnSliderNeighborSizeChanged(int value)
{
  {
    QSignalBlocker block(ui->spinBoxNeighbor);
    ui->spinBoxNeighbor->setValue(value);
  }
  if (!m_trackGroup)
    return;
  m_trackGroup->SetSurfaceNeighborhoodSize(value);
  Render();
}

void WidgetTrackFrame::OnSpinBoxNeighborSizeChanged(int value)
{
  {
    QSignalBlocker block(ui->sliderNeighbor);
    ui->sliderNeighbor->setValue(value);
  }
  if (!m_trackGroup)
    return;
  m_trackGroup->SetSurfaceNeighborhoodSize(value);
  Render();
}

void WidgetTrackFrame::OnSliderOpacityChanged(int value)
{
  if (!m_trackGroup)
    return;
  m_trackGroup->SetFrameOpacity(value / 100.0);
  Render();
}

void WidgetTrackFrame::OnColorChanged(const QColor& color)
{
  if (!m_trackGroup)
    return;
  m_trackGroup->SetFrameColor(color);
  Render();
}

void WidgetTrackFrame::OnSetCutFrame(bool cut)
{
  if (!m_trackGroup)
    return;
  m_trackGroup->SetCutFrame(cut);
  Render();
}

void WidgetTrackFrame::OnRebuildFrame()
{
  if (!m_trackGroup)
    return;
  m_trackGroup->RebuildFrameActor();
  Render();
}

void WidgetTrackFrame::OnScatterPlot()
{
  if (!m_trackGroup)
    return;
  const QString name = Prompt::Get()->SaveFileName(this, tr("Save"), QString(), QString());
  if (!name.isEmpty())
    m_trackGroup->SaveScatterPlotData(name);
}

#include "WidgetConvolutionTrackGroup.h"

#include "Prompt.h"
#include "ROI.h"
#include "TrackDoc.h"
#include "TrackGroup.h"
#include "TrackToolView.h"
#include "ui_WidgetConvolutionTrackGroup.h"

#include <cmath>

namespace
{
// A number in the locale-independent notation, white space around it allowed. The conversion also
// takes "nan" and "inf", which are no frequency or threshold the map can be built with.
bool ReadNumber(const QString& text, double* value)
{
  bool ok = false;
  *value = text.trimmed().toDouble(&ok);
  return ok && std::isfinite(*value);
}
} // namespace

WidgetConvolutionTrackGroup::WidgetConvolutionTrackGroup(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui_WidgetConvolutionTrackGroup>())
{
  ui->setupUi(this);
  setWindowFlags(Qt::Tool);
  // The start colour is set before the connection, so that it reaches no group.
  ui->widgetColorPicker->SetCurrentColor(Qt::yellow);
  connect(ui->widgetColorPicker, &ColorComboBox::colorChanged, this,
          &WidgetConvolutionTrackGroup::OnColorChanged);
  connect(ui->pushButtonCompute, &QPushButton::clicked, this, &WidgetConvolutionTrackGroup::OnCompute);
  connect(ui->pushButtonSave, &QPushButton::clicked, this, &WidgetConvolutionTrackGroup::OnSave);
}

WidgetConvolutionTrackGroup::~WidgetConvolutionTrackGroup() = default;

void WidgetConvolutionTrackGroup::SetTrackGroup(TrackGroup* tg)
{
  ROI* chosen = nullptr;
  const int index = ui->comboBoxROI->currentIndex();
  if (index >= 0 && index < m_listDisks.size())
    chosen = m_listDisks[index];

  m_listDisks.clear();
  if (TrackView* view = TrackToolView(this))
    for (ROI* roi : view->GetROIs())
      if (roi->GetType() == ROITypeDisk)
        m_listDisks << roi;

  m_trackGroup = tg;
  ui->comboBoxROI->clear();
  for (const QPointer<ROI>& roi : m_listDisks)
    ui->comboBoxROI->addItem(roi->GetName());
  int keep = -1;
  for (int i = 0; i < m_listDisks.size() && keep < 0; ++i)
    if (chosen && m_listDisks[i] == chosen)
      keep = i;
  if (!m_listDisks.isEmpty())
    ui->comboBoxROI->setCurrentIndex(keep >= 0 ? keep : 0);
  if (tg)
    setWindowTitle(tg->GetName());
}

void WidgetConvolutionTrackGroup::Render()
{
  if (TrackView* view = TrackToolView(this))
    view->Render();
}

void WidgetConvolutionTrackGroup::OnCompute()
{
  const int index = ui->comboBoxROI->currentIndex();
  double k = 0, phase = 0, magnitude = 0;
  bool valid = true;
  if (!ReadNumber(ui->lineEditKValue->text(), &k))
  {
    Prompt::Get()->Warning(this, tr("Error"), tr("Invalid K value input"));
    valid = false;
  }
  if (!ReadNumber(ui->lineEditPhaseThreshold->text(), &phase))
  {
    Prompt::Get()->Warning(this, tr("Error"), tr("Invalid phase value input"));
    valid = false;
  }
  if (!ReadNumber(ui->lineEditMagThreshold->text(), &magnitude))
  {
    Prompt::Get()->Warning(this, tr("Error"), tr("Invalid magnitude value input"));
    valid = false;
  }
  if (!valid || index < 0 || index >= m_listDisks.size() || !m_trackGroup)
    return;
  ROI* disk = m_listDisks[index];
  TrackView* view = TrackToolView(this);
  // The snapshot may name a disk that the view has deleted or that is no longer a disk.
  if (!disk || !view || !view->GetROIs().contains(disk) || disk->GetType() != ROITypeDisk)
    return;
  m_trackGroup->UpdateConvMap(disk, k);
  m_trackGroup->RebuildSheetActor(phase, magnitude);
  m_trackGroup->SetSheetColor(ui->widgetColorPicker->GetCurrentColor());
  Render();
}

void WidgetConvolutionTrackGroup::OnColorChanged(const QColor& color)
{
  if (!m_trackGroup)
    return;
  m_trackGroup->SetSheetColor(color);
  Render();
}

void WidgetConvolutionTrackGroup::OnSave()
{
  if (!m_trackGroup)
    return;
  const QString name =
      Prompt::Get()->SaveFileName(this, tr("Save Volume File"), QString(), QStringLiteral("*"));
  if (name.isEmpty())
    return;
  TrackView* view = TrackToolView(this);
  // Without a computed map nothing would be written: that is no success to keep quiet about.
  const bool hasMap = m_trackGroup->GetConvMapMagnitude() && m_trackGroup->GetConvMapPhase();
  if (!hasMap || !m_trackGroup->SaveConvMap(name, view ? view->GetDocument() : nullptr))
    Prompt::Get()->Warning(this, tr("Error"), tr("Cannot save map to file"));
}

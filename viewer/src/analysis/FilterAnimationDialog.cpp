/*
 * Plays a run as a chain of timer ticks. Start or Preview copies the form into the members through
 * UpdateValues and starts the timer; each tick moves the filter one step, renders the view and
 * passes the frame to SaveFrame. The counters m_nCurrentSlice and m_nStepIndex carry the position
 * from tick to tick. Running out of steps, a failed write and the Abort button all stop the timer
 * through OnAbort, and UpdateUI then sets the buttons from the timer's state.
 */
#include "FilterAnimationDialog.h"

#include "Prompt.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "TrackToolView.h"
#include "ui_FilterAnimationDialog.h"

FilterAnimationDialog::FilterAnimationDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui_FilterAnimationDialog>())
{
  ui->setupUi(this);
  m_timer.setInterval(1000);
  connect(&m_timer, &QTimer::timeout, this, &FilterAnimationDialog::OnTimerRender);

  // The form starts in its slice layout: the whole-number pages for start and end, with the
  // widgets for the second length bound and the step count hidden. OnComboBoxFilter changes the
  // layout later.
  ui->stackedWidgetStart->setCurrentWidget(ui->stackedWidgetStart_pageInt);
  ui->stackedWidgetEnd->setCurrentWidget(ui->stackedWidgetEnd_pageInt);
  for (QWidget* w :
       {static_cast<QWidget*>(ui->stackedWidgetStart2), static_cast<QWidget*>(ui->stackedWidgetEnd2),
        static_cast<QWidget*>(ui->labelHigh), static_cast<QWidget*>(ui->labelLow),
        static_cast<QWidget*>(ui->labelSteps), static_cast<QWidget*>(ui->spinBoxSteps)})
    w->hide();
  m_listSliceWidgets << ui->labelPlane << ui->comboBoxPlane;
  m_listLengthWidgets << ui->stackedWidgetStart2 << ui->stackedWidgetEnd2 << ui->labelLow << ui->labelHigh
                      << ui->labelSteps << ui->spinBoxSteps;

  connect(ui->toolButtonOpenDir, &QToolButton::clicked, this, &FilterAnimationDialog::OnOpenDir);
  connect(ui->comboBoxPlane, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &FilterAnimationDialog::OnComboBoxPlane);
  connect(ui->pushButtonStart, &QPushButton::clicked, this, &FilterAnimationDialog::OnStart);
  connect(ui->pushButtonPreview, &QPushButton::clicked, this, &FilterAnimationDialog::OnPreview);
  connect(ui->pushButtonAbort, &QPushButton::clicked, this, &FilterAnimationDialog::OnAbort);
  connect(ui->comboBoxFilter, qOverload<int>(&QComboBox::currentIndexChanged), this,
          [this](int index) { OnComboBoxFilter(ui->comboBoxFilter->itemText(index)); });
}

FilterAnimationDialog::~FilterAnimationDialog() = default;

void FilterAnimationDialog::ShowWidgets(const QList<QWidget*>& widgets, bool show)
{
  for (QWidget* w : widgets)
    w->setVisible(show);
}

QString FilterAnimationDialog::FramePath(const QString& prefix, int frame, const QString& format)
{
  // Only the number passes through arg, so a percent sign in the prefix is kept as typed. Prefix
  // /out/frame, frame 7 and format png give /out/frame007.png; frame 1234 keeps its four digits.
  return prefix + QStringLiteral("%1").arg(frame, 3, 10, QLatin1Char('0')) + QLatin1Char('.') + format;
}

void FilterAnimationDialog::OnComboBoxFilter(const QString& text)
{
  const bool slice = text == QLatin1String("Slice");
  const bool length = text == QLatin1String("Length");
  ShowWidgets(m_listSliceWidgets, slice);
  ShowWidgets(m_listLengthWidgets, length);
  if (slice)
  {
    ui->stackedWidgetStart->setCurrentWidget(ui->stackedWidgetStart_pageInt);
    ui->stackedWidgetEnd->setCurrentWidget(ui->stackedWidgetEnd_pageInt);
    OnComboBoxPlane(ui->comboBoxPlane->currentIndex());
  }
  else if (length)
  {
    ui->stackedWidgetStart->setCurrentWidget(ui->stackedWidgetStart_pageDouble);
    ui->stackedWidgetEnd->setCurrentWidget(ui->stackedWidgetEnd_pageDouble);
    ui->stackedWidgetStart2->setCurrentWidget(ui->stackedWidgetStart2_pageDouble);
    ui->stackedWidgetEnd2->setCurrentWidget(ui->stackedWidgetEnd2_pageDouble);
    TrackView* view = TrackToolView(this);
    TrackDoc* doc = view ? view->GetDocument() : nullptr;
    if (doc)
    {
      // With these defaults the lower bound climbs from its start value to the longest track while
      // the upper bound stays there. The length is taken in the view's unit because OnTimerRender
      // passes the bounds on unconverted.
      const double longest =
          view->GetLengthUnit() == TrackView::LengthUnitVoxel ? doc->m_fMaxLengthInVoxel : doc->m_fMaxLength;
      ui->doubleSpinBoxEnd->setValue(longest);
      ui->doubleSpinBoxStart2->setValue(longest);
      ui->doubleSpinBoxEnd2->setValue(longest);
    }
  }
}

void FilterAnimationDialog::OnComboBoxPlane(int plane)
{
  TrackView* view = TrackToolView(this);
  int dim[3];
  float voxelSize[3];
  // A combo box without a selection reports -1, and an index above 2 would read past dim. In these
  // cases, or without volume information, the slice fields keep their values.
  if (!view || plane < 0 || plane > 2 || !view->GetVolumeInfo(dim, voxelSize))
    return;
  // The fields count slices from 1: a plane of 60 slices gives 1 to 60, which UpdateValues turns
  // into 0 to 59.
  ui->spinBoxStart->setValue(1);
  ui->spinBoxEnd->setValue(dim[plane]);
}

void FilterAnimationDialog::OnOpenDir()
{
  const QString dir = Prompt::Get()->ExistingDirectory(this, tr("Select Output Directory"), m_strStartDir);
  if (dir.isEmpty())
    return;
  ui->lineEditOutputPath->setText(dir + QStringLiteral("/frame"));
  ui->lineEditOutputPath->setCursorPosition(ui->lineEditOutputPath->text().size());
}

// Takes a snapshot of the form, so edits to the ranges during a run count only for the next one.
void FilterAnimationDialog::UpdateValues()
{
  m_nFirstSlice = ui->spinBoxStart->value() - 1;
  m_nLastSlice = ui->spinBoxEnd->value() - 1;
  m_strOutputPrefix = ui->lineEditOutputPath->text().trimmed();
  m_strOutputFormat = ui->comboBoxFormat->currentText();
  m_nCurrentSlice = m_nFirstSlice;
  m_nPlane = ui->comboBoxPlane->currentIndex();
  m_dLowStart = ui->doubleSpinBoxStart->value();
  m_dLowEnd = ui->doubleSpinBoxEnd->value();
  m_dHighStart = ui->doubleSpinBoxStart2->value();
  m_dHighEnd = ui->doubleSpinBoxEnd2->value();
  m_dSteps = ui->spinBoxSteps->value();
  // Steps are intervals, not frames: a lower bound going from 0 to 50 in 10 steps moves by 5 and
  // gives 11 frames, both ends included.
  m_dLowIncrement = (m_dLowEnd - m_dLowStart) / m_dSteps;
  m_dHighIncrement = (m_dHighEnd - m_dHighStart) / m_dSteps;
}

// Must be called after the timer was started or stopped, since it reads the state from there. The
// filter choice is locked during a run because OnTimerRender reads it afresh on each tick.
void FilterAnimationDialog::UpdateUI()
{
  const bool running = m_timer.isActive();
  ui->pushButtonAbort->setEnabled(running);
  for (QWidget* w :
       {static_cast<QWidget*>(ui->pushButtonStart), static_cast<QWidget*>(ui->pushButtonPreview),
        static_cast<QWidget*>(ui->comboBoxFilter), static_cast<QWidget*>(ui->comboBoxFormat),
        static_cast<QWidget*>(ui->toolButtonOpenDir), static_cast<QWidget*>(ui->lineEditOutputPath)})
    w->setEnabled(!running);
  if (!running)
    ui->labelMessage->clear();
}

void FilterAnimationDialog::OnStart()
{
  UpdateValues();
  if (m_strOutputPrefix.isEmpty())
  {
    Prompt::Get()->Warning(this, tr("Error"),
                           tr("Please enter output directory and prefix for the filename"));
    return;
  }
  m_bPreview = false;
  m_nStepIndex = 0;
  m_timer.start();
  UpdateUI();
}

void FilterAnimationDialog::OnPreview()
{
  // A preview writes no files, so the output prefix is not checked.
  UpdateValues();
  m_bPreview = true;
  m_nStepIndex = 0;
  m_timer.start();
  UpdateUI();
}

void FilterAnimationDialog::OnAbort()
{
  m_timer.stop();
  UpdateUI();
}

bool FilterAnimationDialog::SaveFrame(int frame)
{
  if (m_bPreview)
    return true;
  TrackView* view = TrackToolView(this);
  const QString path = FramePath(m_strOutputPrefix, frame, m_strOutputFormat);
  if (view && view->SaveImage(path, true, 1))
    return true;
  // Every later frame would fail the same way: one message, and the run ends.
  OnAbort();
  // The timer is already stopped here, so no tick can begin another frame while the message is
  // open.
  Prompt::Get()->Warning(this, tr("Error"), tr("Can not write to file ") + path);
  return false;
}

void FilterAnimationDialog::OnTimerRender()
{
  TrackView* view = TrackToolView(this);
  if (!view)
    return;
  // A filter change must be drawn before the frame is taken.
  view->SetForceRender(1);
  TrackGroup* tg = view->GetCurrentTrackGroup();
  if (!tg)
    return;
  const QString word = m_bPreview ? tr("Previewing") : tr("Writing");
  const QString text = ui->comboBoxFilter->currentText();
  if (text == QLatin1String("Slice"))
  {
    // The first filter in the group's list that has the chosen plane is the one that moves.
    TrackFilterBySlice* filter = nullptr;
    for (TrackFilterBySlice* f : tg->GetSliceFilters())
      if (!filter && f->m_nPlane == m_nPlane)
        filter = f;
    if (!filter)
      return;
    view->SetSliceFilterSlice(tg, filter, m_nCurrentSlice);
    view->ResetCameraClippingRange();
    view->EmitRenderTriggeredByInteractor();
    view->Render();
    // Files are numbered by slice, the message by position in the run: from slice 5 to 8 the first
    // file gets 005 and the message shows #1/4.
    if (!SaveFrame(m_nCurrentSlice + 1))
      return;
    ui->labelMessage->setText(QStringLiteral("%1 #%2/%3")
                                  .arg(word)
                                  .arg(m_nCurrentSlice - m_nFirstSlice + 1)
                                  .arg(m_nLastSlice - m_nFirstSlice + 1));
    ++m_nCurrentSlice;
    if (m_nCurrentSlice > m_nLastSlice)
      OnAbort();
  }
  else if (text == QLatin1String("Length"))
  {
    // Computed from the index instead of summed up, so rounding errors do not build up over the
    // run.
    const double low = m_dLowStart + m_nStepIndex * m_dLowIncrement;
    const double high = m_dHighStart + m_nStepIndex * m_dHighIncrement;
    view->SetTrackGroupLengthThreshold(low, high, nullptr);
    view->ResetCameraClippingRange();
    view->EmitRenderTriggeredByInteractor();
    view->Render();
    if (!SaveFrame(m_nStepIndex + 1))
      return;
    ui->labelMessage->setText(QStringLiteral("%1 #%2/%3").arg(word).arg(m_nStepIndex + 1).arg(m_dSteps + 1));
    ++m_nStepIndex;
    if (m_nStepIndex > m_dSteps)
      OnAbort();
  }
}

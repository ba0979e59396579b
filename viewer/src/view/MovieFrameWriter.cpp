/*
 * Builds a form describing a camera move and plays it on a timer. UpdateSettings turns the spin
 * boxes into one signed step per row, Validate copies the other settings into members, and Start
 * saves the camera and opacity before the timer runs. Each tick enters Commit, which either lets
 * MakeFrame move the camera and show or save a picture, or ends the job through Stop. Camera moves
 * are relative to the current pose, so the saved state must come back before a job can repeat from
 * the same place. A paused job is known only by the text on its pause button.
 */
#include "MovieFrameWriter.h"

#include "MainWindow.h"
#include "MyVTKUtils.h"
#include "Prompt.h"
#include "SceneWriter.h"
#include "TrackView.h"
#include "TrackWindow.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

// Q_INIT_RESOURCE must not sit inside a namespace; the library is static, so its resources are
// registered by hand.
static void InitMovieResources()
{
  Q_INIT_RESOURCE(movie);
}

namespace
{

const char* const kPrefixKey = "MovieWriterWindow/Prefix";
const char* const kPositionKey = "MovieWriterWindow/Position";

// A step this small counts as no step at all.
constexpr double kZeroStep = 1e-8;

// Limits and starting values of one row of the form. The step has columns of its own because it is
// unsigned and can need finer decimals than the values: the dolly shows 2 decimals for from and
// to, but 4 for its step.
struct RowSpec
{
  const char* name;
  const char* icon; // empty: none
  double min, max, singleStep;
  int decimals;
  double from, to;
  double stepMax, stepSingleStep;
  int stepDecimals;
  double step;
};

// The order must match the Row enum, since one index selects the spec, the widgets, the captured
// values and the button id. The starting azimuth of 0 to 360 by 1 gives a job of 360 frames. The
// dolly's lower limit of 0.01 keeps the division to/from in Validate away from zero.
const RowSpec kRows[MovieFrameWriter::RowCount] = {
    {" Azimuth", ":/16x16/azimuth.png", -10000, 10000, 1, 1, 0, 360, 10000, 0.25, 2, 1},
    {" Roll", ":/16x16/roll.png", -10000, 10000, 1, 1, 0, 0, 10000, 0.25, 2, 1},
    {" Elevation", ":/16x16/elevation.png", -10000, 10000, 1, 1, 0, 0, 10000, 0.25, 2, 1},
    {" Dolly", ":/16x16/dolly.png", 0.01, 10000, 0.01, 2, 1, 1, 10000, 0.0001, 4, 0.001},
    {"Image Opacity", "", 0, 1, 0.05, 2, 1, 1, 10000, 0.001, 3, 0},
};

struct FormatSpec
{
  const char* label;
  const char* suffix;
};

// The suffix travels as item data of the combo box and Validate reads it back from there, so the
// labels can be translated freely.
const FormatSpec kFormats[] = {
    {"PNG (.png)", ".png"},
    {"JPEG (.jpg)", ".jpg"},
    {"TIFF (.tif)", ".tif"},
    {"Bitmap (.bmp)", ".bmp"},
};

QDoubleSpinBox* MakeDoubleSpin(QWidget* parent, double min, double max, double singleStep, int decimals,
                               double value)
{
  // Decimals come first because the box rounds limits and values to them: with the default two, a
  // dolly step of 0.001 would become 0. The range precedes the value because the default maximum
  // of 99.99 would clamp 360.
  QDoubleSpinBox* spin = new QDoubleSpinBox(parent);
  spin->setDecimals(decimals);
  spin->setRange(min, max);
  spin->setSingleStep(singleStep);
  spin->setValue(value);
  return spin;
}

QSpinBox* MakeSpin(QWidget* parent, int min, int max, int value)
{
  QSpinBox* spin = new QSpinBox(parent);
  spin->setRange(min, max);
  spin->setValue(value);
  return spin;
}

} // namespace

// Flags of zero select a plain dialog frame with title and close button. The order of the body
// matters: the resources are registered before BuildForm loads icons, and the boxes must exist
// before the timer interval and the steps are read from them.
MovieFrameWriter::MovieFrameWriter(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags ? flags : Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_dDollyFactor(1), m_dDollyFactorForward(1), m_nFrames(0), m_nStartNumber(1), m_nPadding(3), m_nSkip(5),
      m_nCounter(0), m_bLoop(false), m_bPreview(false), m_bFirstHalf(true), m_dSavedOpacity(1),
      m_bShown(false)
{
  InitMovieResources();
  setWindowTitle(tr("Write Movie Frames"));
  for (int i = 0; i < RowCount; ++i)
  {
    m_dFrom[i] = kRows[i].from;
    m_dTo[i] = kRows[i].to;
    m_dStep[i] = 0;
  }
  m_mainWindow = MainWindow::GetMainWindow(parent);
  m_view = MainWindow::GetTrackWindow(parent);

  BuildForm();
  m_timer.setSingleShot(false);
  m_timer.setInterval(m_spinSpeed->value());
  connect(&m_timer, &QTimer::timeout, this, &MovieFrameWriter::Commit);

  // Called directly, not by a signal, so sender() is null and the frame count is derived from the
  // step. This fills m_dStep, which was zero until now.
  UpdateCameraSettings();
  EnableSettings(true);
}

// The child widgets are still alive here, as QWidget deletes them in its own destructor
// afterwards. That is why Stop can still use the labels and buttons and the prefix can still be
// read.
MovieFrameWriter::~MovieFrameWriter()
{
  Stop(true);
  QSettings settings;
  settings.setValue(kPrefixKey, m_editPrefix->text().trimmed());
}

void MovieFrameWriter::BuildForm()
{
  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setContentsMargins(13, 13, 13, 13);
  layout->setSpacing(6);
  // Ties the window to its size hint, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  QGridLayout* grid = new QGridLayout();
  grid->addWidget(new QLabel(tr("From"), this), 0, 2, Qt::AlignCenter);
  grid->addWidget(new QLabel(tr("To"), this), 0, 3, Qt::AlignCenter);
  grid->addWidget(new QLabel(tr("Step Size"), this), 0, 5, Qt::AlignCenter);
  m_groupLead = new QButtonGroup(this);
  m_groupLead->setExclusive(true);
  for (int i = 0; i < RowCount; ++i)
  {
    const RowSpec& r = kRows[i];
    const int row = i + 1;
    if (*r.icon)
    {
      QLabel* icon = new QLabel(this);
      icon->setPixmap(QIcon(r.icon).pixmap(16, 16));
      grid->addWidget(icon, row, 0);
    }
    grid->addWidget(new QLabel(tr(r.name), this), row, 1);
    m_spinFrom[i] = MakeDoubleSpin(this, r.min, r.max, r.singleStep, r.decimals, r.from);
    m_spinTo[i] = MakeDoubleSpin(this, r.min, r.max, r.singleStep, r.decimals, r.to);
    m_spinStep[i] = MakeDoubleSpin(this, 0, r.stepMax, r.stepSingleStep, r.stepDecimals, r.step);
    m_checkLead[i] = new QCheckBox(QStringLiteral(" "), this);
    // The exclusive group makes the check boxes act like radio buttons, with the row number as the
    // id.
    m_groupLead->addButton(m_checkLead[i], i);
    m_spinFrom[i]->setObjectName(QStringLiteral("spinFrom%1").arg(i));
    m_spinTo[i]->setObjectName(QStringLiteral("spinTo%1").arg(i));
    m_spinStep[i]->setObjectName(QStringLiteral("spinStep%1").arg(i));
    m_checkLead[i]->setObjectName(QStringLiteral("checkLead%1").arg(i));
    grid->addWidget(m_spinFrom[i], row, 2);
    grid->addWidget(m_spinTo[i], row, 3);
    grid->addWidget(m_checkLead[i], row, 4);
    grid->addWidget(m_spinStep[i], row, 5);
  }
  m_checkLead[RowAzimuth]->setChecked(true);
  layout->addLayout(grid);

  m_checkDollyLoopBack = new QCheckBox(tr("Dolly loop back"), this);
  m_checkDollyLoopBack->setObjectName(QStringLiteral("checkDollyLoopBack"));
  layout->addWidget(m_checkDollyLoopBack);

  QHBoxLayout* frames = new QHBoxLayout();
  frames->addStretch();
  frames->addWidget(new QLabel(tr("Number of frames  "), this));
  m_spinFrames = MakeSpin(this, 0, 10000, 0);
  // The special text replaces the minimum, 0. UpdateSettings puts 0 here when the leading row
  // yields no whole frame.
  m_spinFrames->setSpecialValueText(tr("INF"));
  m_spinFrames->setObjectName(QStringLiteral("spinFrames"));
  frames->addWidget(m_spinFrames);
  layout->addLayout(frames);

  QHBoxLayout* viewUp = new QHBoxLayout();
  m_checkViewUp = new QCheckBox(tr("Set view-up vector"), this);
  m_checkViewUp->setObjectName(QStringLiteral("checkViewUp"));
  viewUp->addWidget(m_checkViewUp);
  static const char* const axes[3] = {" X", " Y", " Z"};
  for (int k = 0; k < 3; ++k)
  {
    viewUp->addWidget(new QLabel(tr(axes[k]), this));
    m_spinViewUp[k] = MakeDoubleSpin(this, -10, 10, 1, 2, k == 2 ? 1 : 0);
    m_spinViewUp[k]->setEnabled(false);
    connect(m_checkViewUp, &QCheckBox::toggled, m_spinViewUp[k], &QWidget::setEnabled);
    viewUp->addWidget(m_spinViewUp[k]);
  }
  layout->addLayout(viewUp);

  QGridLayout* output = new QGridLayout();
  output->addWidget(new QLabel(tr("Output directory and prefix "), this), 0, 0);
  QHBoxLayout* prefix = new QHBoxLayout();
  m_editPrefix = new QLineEdit(QSettings().value(kPrefixKey, QStringLiteral("frame")).toString(), this);
  m_editPrefix->setObjectName(QStringLiteral("editPrefix"));
  m_btnFolder = new QToolButton(this);
  m_btnFolder->setIcon(QIcon(QStringLiteral(":/16x16/folder.png")));
  prefix->addWidget(m_editPrefix);
  prefix->addWidget(m_btnFolder);
  output->addLayout(prefix, 0, 1);
  output->addWidget(new QLabel(tr("File format"), this), 1, 0);
  m_comboFormat = new QComboBox(this);
  m_comboFormat->setObjectName(QStringLiteral("comboFormat"));
  for (const FormatSpec& f : kFormats)
    m_comboFormat->addItem(tr(f.label), QString::fromLatin1(f.suffix));
  output->addWidget(m_comboFormat, 1, 1);
  output->addWidget(new QLabel(tr("Start number"), this), 2, 0);
  m_spinStartNumber = MakeSpin(this, 0, 10000, 1);
  m_spinStartNumber->setObjectName(QStringLiteral("spinStartNumber"));
  output->addWidget(m_spinStartNumber, 2, 1);
  output->addWidget(new QLabel(tr("Filename index padding"), this), 3, 0);
  m_spinPadding = MakeSpin(this, 0, 99, 3);
  m_spinPadding->setObjectName(QStringLiteral("spinPadding"));
  output->addWidget(m_spinPadding, 3, 1);
  output->addWidget(new QLabel(tr("Preview skip"), this), 4, 0);
  QHBoxLayout* skip = new QHBoxLayout();
  // The minimum of 1 matters: MakeFrame advances the counter once per skipped step, so a skip of 0
  // would never bring a preview to its end.
  m_spinSkip = MakeSpin(this, 1, 10000, 5);
  m_spinSkip->setObjectName(QStringLiteral("spinSkip"));
  m_checkLoop = new QCheckBox(tr("Loop"), this);
  m_checkLoop->setObjectName(QStringLiteral("checkLoop"));
  skip->addWidget(m_spinSkip);
  skip->addWidget(m_checkLoop);
  output->addLayout(skip, 4, 1);
  output->addWidget(new QLabel(tr("Render speed"), this), 5, 0);
  m_spinSpeed = MakeSpin(this, 1, 10000, 50);
  m_spinSpeed->setSingleStep(5);
  m_spinSpeed->setSuffix(tr(" ms/frame"));
  m_spinSpeed->setObjectName(QStringLiteral("spinSpeed"));
  output->addWidget(m_spinSpeed, 5, 1);
  layout->addLayout(output);

  m_checkReset = new QCheckBox(tr("Reset to starting state after writing"), this);
  m_checkReset->setObjectName(QStringLiteral("checkReset"));
  m_checkReset->setChecked(true);
  layout->addWidget(m_checkReset);

  m_labelStatus = new QLabel(this);
  m_labelStatus->setObjectName(QStringLiteral("labelStatus"));
  m_labelStatus->setAlignment(Qt::AlignCenter);
  m_labelStatus->setMargin(5);
  QFont bold = m_labelStatus->font();
  bold.setBold(true);
  m_labelStatus->setFont(bold);
  layout->addWidget(m_labelStatus);

  QHBoxLayout* buttons = new QHBoxLayout();
  buttons->addStretch();
  m_btnStart = new QPushButton(tr("Start"), this);
  m_btnPreview = new QPushButton(tr("Preview"), this);
  m_btnPause = new QPushButton(tr("Pause"), this);
  m_btnAbort = new QPushButton(tr("Abort"), this);
  m_btnStart->setObjectName(QStringLiteral("buttonStart"));
  m_btnPreview->setObjectName(QStringLiteral("buttonPreview"));
  m_btnPause->setObjectName(QStringLiteral("buttonPause"));
  m_btnAbort->setObjectName(QStringLiteral("buttonAbort"));
  for (QPushButton* b : {m_btnStart, m_btnPreview, m_btnPause, m_btnAbort})
  {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);

  // Connected only after all boxes have their starting values, so that UpdateCameraSettings cannot
  // run on a half-built form. The toggles also keep the step box editable in the leading row
  // alone.
  for (int i = 0; i < RowCount; ++i)
  {
    for (QDoubleSpinBox* spin : {m_spinFrom[i], m_spinTo[i], m_spinStep[i]})
      connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
              &MovieFrameWriter::UpdateCameraSettings);
    connect(m_checkLead[i], &QCheckBox::toggled, m_spinStep[i], &QWidget::setEnabled);
    connect(m_checkLead[i], &QCheckBox::toggled, this, &MovieFrameWriter::UpdateCameraSettings);
  }
  connect(m_spinFrames, QOverload<int>::of(&QSpinBox::valueChanged), this,
          &MovieFrameWriter::UpdateCameraSettings);
  connect(m_checkDollyLoopBack, &QCheckBox::toggled, this, &MovieFrameWriter::UpdateCameraSettings);
  connect(m_btnStart, &QPushButton::clicked, this, &MovieFrameWriter::StartWriting);
  connect(m_btnPreview, &QPushButton::clicked, this, &MovieFrameWriter::StartPreview);
  connect(m_btnPause, &QPushButton::clicked, this, &MovieFrameWriter::Pause);
  connect(m_btnAbort, &QPushButton::clicked, this, [this]() { Stop(true); });
  connect(m_btnFolder, &QToolButton::clicked, this, &MovieFrameWriter::SetPrefix);
}

// ---------------------------------------------------------------- Settings

int MovieFrameWriter::LeadingRow() const
{
  for (int i = 0; i < RowCount; ++i)
    if (m_checkLead[i]->isChecked())
      return i;
  return RowAzimuth;
}

// Tells the two directions apart by the sender: an edited frame count determines the step, while a
// change of another control determines the frame count.
void MovieFrameWriter::UpdateCameraSettings()
{
  UpdateSettings(sender() == m_spinFrames);
}

// Works from the leading row. Normally its range and step give the frame count n; with
// fromFrameCount, n is given and the step follows. The other rows then divide their own ranges by
// the same n. Without a usable n their steps stay as they were, and only the leading step and the
// count box are updated.
void MovieFrameWriter::UpdateSettings(bool fromFrameCount)
{
  const int lead = LeadingRow();
  const double f = m_spinFrom[lead]->value();
  const double t = m_spinTo[lead]->value();
  double s = m_spinStep[lead]->value();
  // Truncated to whole steps: 0 to 10 by 3 gives 3 frames. A step near zero gives 0 instead of a
  // division by it.
  int n = std::fabs(s) < kZeroStep ? 0 : int(std::fabs((t - f) / s));
  if (fromFrameCount)
  {
    n = m_spinFrames->value();
    if (n == 0 || std::fabs(s) < kZeroStep)
      return; // "INF" typed in, or no step to spread: the user's next change decides
  }
  if (n == 0)
  {
    // The start checks this step: a step set to zero must not leave the previous one behind.
    m_dStep[lead] = t - f > 0 ? s : -s;
    const bool blocked = m_spinFrames->blockSignals(true);
    m_spinFrames->setValue(0);
    m_spinFrames->blockSignals(blocked);
    return;
  }

  // Writing to a box would emit valueChanged and enter this method again with half the rows
  // updated. The earlier blocking state is remembered for each control and put back at the end, in
  // the same order.
  QList<QWidget*> controls;
  for (int i = 0; i < RowCount; ++i)
    controls << m_spinFrom[i] << m_spinTo[i] << m_spinStep[i] << m_checkLead[i];
  controls << m_spinFrames;
  QList<bool> blocked;
  for (QWidget* w : controls)
    blocked << w->blockSignals(true);

  if (fromFrameCount)
  {
    // A range of 360 over 90 frames gives a step of 4. Over 7 frames the box shows 51.43, while
    // m_dStep below keeps the unrounded 51.428...
    s = std::fabs((t - f) / n);
    m_spinStep[lead]->setValue(s);
  }
  m_spinFrames->setValue(n);
  // The box holds only the size of the step; the direction comes from the range. From 30 to 0 by 1
  // is stored as -1.
  m_dStep[lead] = t - f > 0 ? s : -s;
  for (int i = 0; i < RowCount; ++i)
  {
    if (i == lead)
      continue;
    // An elevation from 0 to 30 over 360 frames moves 0.083 per frame and is shown as 0.08. For
    // the dolly row this linear step is not what moves the camera: MakeFrame uses the factor
    // computed in Validate.
    m_dStep[i] = (m_spinTo[i]->value() - m_spinFrom[i]->value()) / n;
    m_spinStep[i]->setValue(std::fabs(m_dStep[i]));
  }

  for (int k = 0; k < controls.size(); ++k)
    controls[k]->blockSignals(blocked[k]);
}

// Takes over the settings for the coming job, but not the steps, which UpdateSettings has kept
// current. It writes members as it goes, even when it ends in false, so it must not run during a
// job; Start checks that first.
bool MovieFrameWriter::Validate(bool preview)
{
  for (int i = 0; i < RowCount; ++i)
  {
    m_dFrom[i] = m_spinFrom[i]->value();
    m_dTo[i] = m_spinTo[i]->value();
  }
  const int lead = LeadingRow();
  const double step = m_dStep[lead];
  if (std::fabs(step) < kZeroStep)
  {
    m_labelStatus->setText(tr("Invalid input: Leading step size can not be zero."));
    return false;
  }
  m_nFrames = int(std::fabs((m_dTo[lead] - m_dFrom[lead]) / step));
  if (m_nFrames == 0)
  {
    m_labelStatus->setText(tr("Invalid input: Number of frames to write should be at least 1."));
    return false;
  }
  // Looping back, the dolly goes in over the first half and out over the second. One frame has no
  // half to dolly over: the camera keeps its distance.
  const int dollyFrames = m_checkDollyLoopBack->isChecked() ? m_nFrames / 2 : m_nFrames;
  // Dolly divides the distance to the focal point, so equal factors are multiplied, not added.
  // From 1 to 2 over 100 frames, each step is the 100th root of 2, about 1.00696; looping back it
  // has 50 frames and is about 1.01396.
  m_dDollyFactorForward =
      dollyFrames > 0 ? std::pow(m_dTo[RowDolly] / m_dFrom[RowDolly], 1.0 / dollyFrames) : 1.0;
  m_dDollyFactor = m_dDollyFactorForward;

  m_nStartNumber = m_spinStartNumber->value();
  m_nPadding = m_spinPadding->value();
  m_nSkip = m_spinSkip->value();
  m_bLoop = m_checkLoop->isChecked();
  m_strSuffix = m_comboFormat->currentData().toString();
  m_timer.setInterval(m_spinSpeed->value());
  // A preview writes no files, so it works without a usable prefix or directory.
  if (preview)
    return true;

  m_strPrefix = m_editPrefix->text().trimmed();
  const QFileInfo info(m_strPrefix);
  // The base name ends at the first dot, so both "/tmp/" and "/tmp/.x" are refused. A relative
  // prefix is resolved against the working directory below.
  if (info.baseName().isEmpty())
  {
    m_labelStatus->setText(tr("Invalid input: File name prefix needed."));
    return false;
  }
  const QFileInfo folder(info.absolutePath());
  if (!folder.isDir())
  {
    m_labelStatus->setText(tr("Invalid input: Directory does not exist."));
    return false;
  }
  if (!folder.isReadable())
  {
    m_labelStatus->setText(tr("Invalid input: Directory not readable."));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- Jobs

void MovieFrameWriter::StartWriting()
{
  // The scene that makes the frames goes first, beside them; its result is not a reason to stop. A
  // blank prefix names no file, so nothing is written then.
  const QString prefix = m_editPrefix->text().trimmed();
  if (m_view && !IsRunning() && !prefix.isEmpty())
    SceneWriter(m_view).WriteWholeScene(prefix + QStringLiteral(".scene"), false);
  Start(false);
}

void MovieFrameWriter::StartPreview()
{
  Start(true);
}

void MovieFrameWriter::Start(bool preview)
{
  // The order of the tests matters: Validate would overwrite the frame count and dolly factor of a
  // job that is already running.
  if (IsRunning() || !Validate(preview) || !m_view)
    return;
  EnableSettings(false);
  m_bPreview = preview;
  m_nCounter = 0;
  // Copied before the first tick moves the camera. The copy holds values of its own, so later
  // moves of the view's camera leave it unchanged.
  MyVTKUtils::CopyCamera(m_view->GetCamera(), m_cameraSaved);
  m_dSavedOpacity = m_view->GetSliceOpacity();
  m_labelStatus->clear();
  m_timer.start();
  EnableMainWindowInteraction(false);
  m_bFirstHalf = true;
}

// Decides before making a frame, so the end is noticed one tick after the last frame. The view is
// held by a guarded pointer and may have gone since the last tick; then there is nothing to
// restore.
void MovieFrameWriter::Commit()
{
  if (!m_view)
  {
    Stop(false);
    return;
  }
  // From the middle on, the inverse factor moves the camera out again. The flag lets this happen
  // once per pass; otherwise the factor would flip on every later tick. The check box can be read
  // live because it is disabled during a job.
  if (m_bFirstHalf && m_nCounter >= m_nFrames / 2 && m_checkDollyLoopBack->isChecked())
  {
    m_bFirstHalf = false;
    m_dDollyFactor = 1.0 / m_dDollyFactor;
  }
  if (m_nCounter < m_nFrames)
  {
    MakeFrame();
    return;
  }
  if (m_bPreview && m_bLoop)
  {
    // A new pass needs the saved pose first, as the start angles are applied on top of the current
    // camera. The dolly direction is reset too, since the last pass may have ended with the
    // inverse factor.
    m_nCounter = 0;
    RestoreStartingState();
    m_bFirstHalf = true;
    m_dDollyFactor = m_dDollyFactorForward;
    MakeFrame();
    return;
  }
  // Stop writes an "aborted" text into the status line, so the final message has to be set after
  // it.
  const bool preview = m_bPreview;
  Stop(preview || m_checkReset->isChecked());
  m_labelStatus->setText(preview ? tr("Preview finished.") : tr("Writing finished successfully."));
}

QString MovieFrameWriter::FramePath(int counter) const
{
  // The counter starts at 1, so the first file carries the start number itself: start 10, counter
  // 3 and padding 3 give "012". Padding is a minimum width; number 1000 keeps its four digits.
  return m_strPrefix +
         QStringLiteral("%1").arg(m_nStartNumber + counter - 1, m_nPadding, 10, QLatin1Char('0')) +
         m_strSuffix;
}

// The first call applies the start values and later calls add steps, so frame n has n - 1 camera
// steps behind it. Opacity is instead computed anew from the counter and does not accumulate.
void MovieFrameWriter::MakeFrame()
{
  vtkCamera* camera = m_view->GetCamera();
  const int k = m_bPreview ? m_nSkip : 1;
  const bool setViewUp = m_checkViewUp->isChecked();
  double up[3] = {m_spinViewUp[0]->value(), m_spinViewUp[1]->value(), m_spinViewUp[2]->value()};
  const double len = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
  // A vector of 0, 0, 0 has no direction and is left as it is rather than divided by zero.
  if (len != 0)
    for (double& u : up)
      u /= len;

  if (m_nCounter == 0)
  {
    if (setViewUp)
      camera->SetViewUp(up);
    camera->Azimuth(m_dFrom[RowAzimuth]);
    camera->Roll(m_dFrom[RowRoll]);
    camera->Elevation(m_dFrom[RowElevation]);
    camera->Dolly(m_dFrom[RowDolly]);
    m_nCounter = 1;
  }
  else
  {
    for (int i = 0; i < k; ++i)
    {
      // Setting the vector again before each step makes every azimuth turn about the same axis,
      // whatever the previous step did to the camera.
      if (setViewUp)
        camera->SetViewUp(up);
      camera->Azimuth(m_dStep[RowAzimuth]);
      camera->Roll(m_dStep[RowRoll]);
      camera->Elevation(m_dStep[RowElevation]);
      camera->Dolly(m_dDollyFactor);
      // Elevation leaves the up vector no longer perpendicular to the view direction. Correcting
      // it after each step keeps repeated elevations from bringing the two into line, where the
      // view would be undefined.
      if (!setViewUp)
        camera->OrthogonalizeViewUp();
      ++m_nCounter;
    }
  }
  // An unchanged opacity would only cost one more render per frame.
  const double opacity = m_nCounter * m_dStep[RowOpacity] + m_dFrom[RowOpacity];
  if (opacity != m_view->GetSliceOpacity())
    m_view->SetSliceOpacity(opacity);

  // Only a preview can overshoot: with 360 frames and a skip of 5 the counter runs 1, 6, ... 356,
  // 361. Nothing is drawn for 361, and the next tick ends or restarts the job.
  if (m_nCounter > m_nFrames)
    return;
  m_labelStatus->setText(tr("Rendering frame # %1").arg(m_nCounter));
  // The camera has moved, so the near and far planes must be fitted again or parts of the scene
  // could be cut off.
  m_view->ResetCameraClippingRange();
  m_view->EmitRenderTriggeredByInteractor();
  if (m_bPreview)
  {
    m_view->Render();
    return;
  }
  // Saving renders the window for the image, and that render is what the view shows: a render of
  // its own first would double the cost of every written frame.
  const QString path = FramePath(m_nCounter);
  // The path is built before the failure branch because Stop sets the counter back to 0.
  if (!m_view->SaveImage(path, true, 1))
  {
    // Frames after a failed one would leave a gap in the numbering: the job ends here.
    Stop(true);
    m_labelStatus->setText(tr("Can not write to file ") + path);
  }
}

// Toggles between running and paused, and does nothing when no job exists. The counter and saved
// state stay untouched. Interaction is on during a pause, and since steps are relative, a camera
// turned meanwhile continues from its new pose.
void MovieFrameWriter::Pause()
{
  if (m_timer.isActive())
  {
    m_timer.stop();
    m_btnPause->setText(tr("Resume"));
    EnableMainWindowInteraction(true);
    m_labelStatus->setText(JobName() + tr(" paused."));
  }
  else if (m_btnPause->text() == tr("Resume"))
  {
    m_timer.start();
    m_btnPause->setText(tr("Pause"));
    EnableMainWindowInteraction(false);
  }
}

// Ends a running or paused job; without one it only re-enables the form and leaves the status text
// alone, so a second call, as from closeEvent and then the destructor, does no harm. With bReset
// the view returns to its state at the start, provided it still exists.
void MovieFrameWriter::Stop(bool bReset)
{
  if (!m_timer.isActive() && m_btnPause->text() != tr("Resume"))
  {
    EnableSettings(true);
    return;
  }
  m_timer.stop();
  if (bReset && m_view)
  {
    RestoreStartingState();
    m_view->EmitRenderTriggeredByInteractor();
    m_view->Render();
  }
  m_btnPause->setText(tr("Pause"));
  EnableMainWindowInteraction(true);
  m_nCounter = 0;
  m_labelStatus->setText(JobName() + tr(" aborted."));
  EnableSettings(true);
}

// Needs a live m_view; both callers test it beforehand.
void MovieFrameWriter::RestoreStartingState()
{
  MyVTKUtils::CopyCamera(m_cameraSaved, m_view->GetCamera());
  m_view->SetSliceOpacity(m_dSavedOpacity);
}

QString MovieFrameWriter::JobName() const
{
  return m_bPreview ? tr("Preview") : tr("Writing");
}

void MovieFrameWriter::EnableMainWindowInteraction(bool on)
{
  if (m_mainWindow)
    m_mainWindow->EnableInteraction(on);
}

// Switches between editing and running: Pause and Abort are enabled exactly when the settings are
// not. The reset check box is not listed, so it can be changed during a job, and Commit reads it
// at the end.
void MovieFrameWriter::EnableSettings(bool enable)
{
  for (int i = 0; i < RowCount; ++i)
  {
    m_spinFrom[i]->setEnabled(enable);
    m_spinTo[i]->setEnabled(enable);
    m_checkLead[i]->setEnabled(enable);
    m_spinStep[i]->setEnabled(enable && m_checkLead[i]->isChecked());
  }
  for (QWidget* w : std::initializer_list<QWidget*>{
           m_spinFrames, m_checkDollyLoopBack, m_checkViewUp, m_editPrefix, m_btnFolder, m_comboFormat,
           m_spinStartNumber, m_spinPadding, m_spinSkip, m_checkLoop, m_spinSpeed, m_btnStart, m_btnPreview})
    w->setEnabled(enable);
  m_btnPause->setEnabled(!enable);
  m_btnAbort->setEnabled(!enable);
}

// Replaces the directory and keeps the file part: "/a/mov" with "/b" chosen becomes "/b/mov". The
// slash is added only when missing, as for the root directory. An empty result leaves the prefix
// unchanged.
void MovieFrameWriter::SetPrefix()
{
  const QString current = m_editPrefix->text().trimmed();
  QString base = QFileInfo(current).fileName();
  if (base.isEmpty())
    base = QStringLiteral("frame");
  const QString folder =
      Prompt::Get()->ExistingDirectory(this, tr("Choose Directory"), QFileInfo(current).absolutePath());
  if (folder.isEmpty())
    return;
  m_editPrefix->setText(folder + (folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
                        base);
}

// ---------------------------------------------------------------- Window

void MovieFrameWriter::showEvent(QShowEvent* event)
{
  QWidget::showEvent(event);
  m_labelStatus->clear();
  if (QWidget* p = parentWidget())
  {
    QWidget* w = p->window();
    // Centres the form over the parent's window: 400 wide over a window 1000 wide at x = 100 puts
    // it at x = 400.
    move(w->pos() + QPoint((w->width() - width()) / 2, (w->height() - height()) / 2));
  }
  if (m_view)
  {
    // Both ends start at the view's present opacity, so a job leaves it alone unless the user
    // changes one of them.
    const double opacity = m_view->GetSliceOpacity();
    m_spinFrom[RowOpacity]->setValue(opacity);
    m_spinTo[RowOpacity]->setValue(opacity);
  }
  m_bShown = true;
}

// Stores the offset from the parent's window, or the plain position without a parent. Before the
// first show the position means nothing, so it is not stored.
void MovieFrameWriter::StorePosition()
{
  if (!m_bShown)
    return;
  QWidget* p = parentWidget() ? parentWidget()->window() : nullptr;
  QSettings().setValue(kPositionKey, p ? pos() - p->pos() : pos());
}

// Hiding only stores the position; a running job goes on.
void MovieFrameWriter::hideEvent(QHideEvent* event)
{
  StorePosition();
  QWidget::hideEvent(event);
}

// Closing does end the job. Otherwise the timer would keep moving the camera with the form out of
// sight and the main window's interaction still off.
void MovieFrameWriter::closeEvent(QCloseEvent* event)
{
  Stop(true);
  StorePosition();
  QWidget::closeEvent(event);
}

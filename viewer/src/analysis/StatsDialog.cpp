/*
 * Turns the choices made in a statistics window into a histogram, a curve over distance and a
 * text. UpdateDataType starts the chain: UpdateObject, UpdateScalar and UpdatePlot follow, each
 * reading the lists filled before it. View, document and group are looked up anew in each step, so
 * none of these pointers is kept in the dialog. List positions carry meaning: the plot methods
 * turn an index back into a property, scalar or image, so the filling order in UpdateScalar and
 * the decoding must change together. TrackStatistics does most of the arithmetic, and m_strStats
 * carries the last text to the panel and to ExportText.
 */
#include "StatsDialog.h"
#include "ui_StatsDialog.h"

#include "ImageData.h"
#include "MainApplication.h"
#include "MainWindow.h"
#include "MyMath.h"
#include "PlotWidget.h"
#include "Prompt.h"
#include "ROI.h"
#include "TextFile.h"
#include "TrackDoc.h"
#include "TrackGroup.h"
#include "TrackStatistics.h"
#include "TrackToolView.h"
#include "TrackView.h"
#include "TrackWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <cstring>

namespace
{
// The chosen kind is recognised by comparing the text of the type list's current item with these
// two strings.
const char* const kTrackGroup = "TrackGroup";
const char* const kROI = "ROI";
const char* const kHelixAngle = "Helix Angle";

// The kinds of ROI whose voxels the window can measure (spheres and disks have no image values).
bool IsVoxelROI(const ROI* roi)
{
  return roi->GetType() != ROITypeSphere && roi->GetType() != ROITypeDisk;
}

// Six significant digits: 0.123456789 reads 0.123457 and 1234567 reads 1.23457e+06.
QString Number(double v)
{
  return QString::number(v, 'g', 6);
}
} // namespace

// The order matters: setupUi creates the widgets whose pointers are copied, the stored settings go
// in next, then the signals are connected. The closing UpdateDataType call runs the whole chain
// with everything in place, so the window opens with its plots computed.
StatsDialog::StatsDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), ui(new Ui_StatsDialog)
{
  ui->setupUi(this);
  m_comboType = ui->comboType;
  m_comboObject = ui->comboObject;
  m_comboScalar = ui->comboScalar;
  m_comboMeanScalar = ui->comboMeanScalar;
  m_comboBins = ui->comboBins;
  m_spinStep = ui->spinStep;
  m_tabWidget = ui->tabWidget;
  m_plotHistogram = ui->plotHistogram;
  m_plotMean = ui->plotMean;
  m_pageHistogram = ui->pageHistogram;
  m_pageMean = ui->pageMean;
  m_textStats = ui->textStats;
  m_comboYAxis = ui->comboYAxis;

  // A completer could extend a half-typed number to a listed entry, and the histogram would then
  // be computed for a count the user did not type.
  m_comboBins->setCompleter(nullptr);
  m_comboYAxis->setCurrentIndex(0);
  QPalette pal = m_textStats->palette();
  pal.setColor(QPalette::All, QPalette::Base, palette().color(QPalette::Window));
  m_textStats->setPalette(pal);
  m_plotHistogram->setContentsMargins(3, 3, 3, 3);
  m_plotMean->setContentsMargins(3, 3, 3, 3);
  m_plotMean->SetStyle(PlotWidget::StylePointsAndLine);

  // Restored before the connections exist, so that nothing is computed twice.
  QSettings settings;
  // Kept as text, not as a number: it is checked only when ParseBins reads it for the histogram.
  m_comboBins->setEditText(settings.value("StatsDialog/NumberOfBins", "50").toString());
  m_spinStep->setValue(settings.value("StatsDialog/StepLength", 2.0).toDouble());
  resize(settings.value("StatsDialog/Size", QSize(400, 400)).toSize());
  m_strLastDir = settings.value("StatsDialog/LastDir").toString();

  connect(ui->buttonExport, &QPushButton::clicked, this, &StatsDialog::Export);
  connect(ui->buttonClose, &QPushButton::clicked, this, &StatsDialog::close);
  connect(m_comboType, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &StatsDialog::UpdateObject);
  connect(m_comboObject, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &StatsDialog::UpdatePlot);
  connect(m_comboScalar, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &StatsDialog::UpdatePlotHistogram);
  // Typing and picking an entry both arrive here. Entering 50 passes through 5, itself a valid
  // count, so a histogram of 5 bins is computed on the way.
  connect(m_comboBins, &QComboBox::editTextChanged, this, &StatsDialog::UpdatePlotHistogram);
  connect(m_comboMeanScalar, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &StatsDialog::UpdatePlotMeanByDistance);
  connect(m_spinStep, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
          &StatsDialog::UpdatePlotMeanByDistance);
  connect(m_comboYAxis, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &StatsDialog::UpdatePlotHistogram);

  UpdateDataType();
}

// Has to be defined here, where Ui_StatsDialog is a complete type, because the header only
// declares it and the unique_ptr must delete it. The child widgets are still alive in this body,
// since QWidget's destructor deletes them later, so their values can be read.
StatsDialog::~StatsDialog()
{
  QSettings settings;
  settings.setValue("StatsDialog/Size", size());
  settings.setValue("StatsDialog/NumberOfBins", m_comboBins->currentText());
  settings.setValue("StatsDialog/StepLength", m_spinStep->value());
  settings.setValue("StatsDialog/LastDir", m_strLastDir);
}

void StatsDialog::showEvent(QShowEvent* event)
{
  QDialog::showEvent(event);
}

// The callers test the result for null before they use it. The cast is needed because the lookup
// takes a non-const widget while the getters here are const.
TrackView* StatsDialog::GetView() const
{
  return TrackToolView(const_cast<StatsDialog*>(this));
}

TrackDoc* StatsDialog::GetDocument() const
{
  TrackView* view = GetView();
  return view ? view->GetDocument() : nullptr;
}

// Null leads to different results in the callers: UpdatePlotHistogram then measures every track,
// while UpdatePlotMeanByDistance disables its tab.
TrackGroup* StatsDialog::GetChosenGroup() const
{
  TrackView* view = GetView();
  const QVariant id = m_comboObject->currentData();
  // "All" carries no identifier: it must not find a group whose identifier happens to be 0.
  if (!view || !id.isValid() || m_comboType->currentText() != QLatin1String(kTrackGroup))
    return nullptr;
  return view->GetTrackGroup(id.toInt());
}

// The main window's name comes first. Without a main window, entry 0 of the document is used, and
// without a document the name is empty.
QString StatsDialog::GetTrackFileName() const
{
  QWidget* self = const_cast<StatsDialog*>(this);
  if (MainWindow* window = MainWindow::GetMainWindow(self))
    return window->GetTrackFileName();
  TrackDoc* doc = GetDocument();
  return doc ? doc->GetTrackFileName(0) : QString();
}

// The ROI kind is offered only when an image is present and at least one ROI has voxels; otherwise
// choosing it would lead to an empty object list or to nothing measurable.
void StatsDialog::UpdateDataType()
{
  TrackView* view = GetView();
  m_comboType->blockSignals(true);
  m_comboType->clear();
  m_comboType->addItem(tr("TrackGroup"));
  if (view && view->GetCurrentImageData())
  {
    const QList<ROI*>& rois = view->GetROIs();
    if (std::any_of(rois.begin(), rois.end(), IsVoxelROI))
      m_comboType->addItem(tr("ROI"));
  }
  m_comboType->blockSignals(false);
  UpdateObject();
}

void StatsDialog::UpdateObject()
{
  TrackView* view = GetView();
  m_comboType->blockSignals(true);
  m_comboObject->blockSignals(true);
  m_comboObject->clear();
  const QString kind = m_comboType->currentText();
  if (view && kind == QLatin1String(kTrackGroup))
  {
    // The identifier travels as item data and is what the plots look up later, so two groups with
    // the same name stay apart.
    for (TrackGroup* tg : view->GetTrackGroups())
      m_comboObject->addItem(QIcon(), tg->GetName(), tg->GetID());
    // Added without item data, which is how GetChosenGroup tells it from a real group. It also
    // gives a view without groups one entry to choose.
    m_comboObject->addItem("All");
  }
  else if (view && kind == QLatin1String(kROI))
  {
    for (ROI* roi : view->GetROIs())
      if (IsVoxelROI(roi))
        m_comboObject->addItem(roi->CreateIcon(), roi->GetName(), roi->GetID());
  }
  m_comboType->blockSignals(false);
  m_comboObject->blockSignals(false);
  UpdateScalar();
}

// The quantity list for tracks has a fixed order: properties, per-point scalars, Helix Angle if
// the group is coloured by it, then Length. With 2 properties and 3 scalars, the scalars sit at 2
// to 4, Helix Angle at 5 and Length at 6, or at 5 without the angle. UpdatePlotHistogram decodes
// these positions.
void StatsDialog::UpdateScalar()
{
  TrackDoc* doc = GetDocument();
  if (!doc)
    return;
  m_comboScalar->blockSignals(true);
  m_comboMeanScalar->blockSignals(true);
  m_comboScalar->clear();
  m_comboMeanScalar->clear();
  const QStringList scalars = doc->GetScalarList();
  const QString kind = m_comboType->currentText();
  if (kind == QLatin1String(kTrackGroup))
  {
    // The count comes from the header data, so it is held between 0 and 10 before it drives reads
    // of property_names.
    const int properties = std::min<int>(std::max<int>(doc->m_header.number_of_properties, 0), 10);
    for (int i = 0; i < properties; ++i)
    {
      const char* name = doc->m_header.property_names[i];
      // A name may fill all 20 bytes without a terminating zero, so the length is bounded instead
      // of relying on one.
      m_comboScalar->addItem(QString::fromLatin1(name, int(strnlen(name, 20))));
    }
    for (const QString& s : scalars)
      m_comboScalar->addItem(s);
    TrackGroup* tg = GetChosenGroup();
    if (tg && tg->GetColorCode() == TrackColorCodeHelixAngle)
      m_comboScalar->addItem(kHelixAngle);
    m_comboScalar->addItem("Length");
    for (const QString& s : scalars)
      m_comboMeanScalar->addItem(s);
    // Stays last, because UpdatePlotMeanByDistance recognises the count mode by this position.
    m_comboMeanScalar->addItem(tr("Count"));
  }
  else if (kind == QLatin1String(kROI))
  {
    // Skips the scalars counted in m_nNumberOfFileScalars, so that item 0 goes with
    // m_listImages[0]. With 2 file scalars, entry 2 of the scalar list becomes item 0.
    for (int i = doc->m_nNumberOfFileScalars; i < scalars.size(); ++i)
      m_comboScalar->addItem(scalars[i]);
  }
  m_comboScalar->blockSignals(false);
  m_comboMeanScalar->blockSignals(false);
  UpdatePlot();
}

void StatsDialog::UpdatePlot()
{
  UpdatePlotHistogram();
  UpdatePlotMeanByDistance();
}

// Works in three stages: choose the quantity and gather its values, bin them, then draw the plot
// and write the text. In the per-point case `values` stays empty, so any later step that needs the
// data has to branch on perPoint.
void StatsDialog::UpdatePlotHistogram()
{
  TrackView* view = GetView();
  TrackDoc* doc = GetDocument();
  if (!view || !doc)
    return;
  // Unusable bin text comes back as 0. The previous plot and text then stay as they are while the
  // user goes on typing.
  const int bins = TrackStatistics::ParseBins(m_comboBins->currentText());
  if (bins < 2)
    return;

  const int P = doc->m_header.number_of_properties;
  const int q = m_comboScalar->currentIndex();
  const QString kind = m_comboType->currentText();
  const QString quantityText = m_comboScalar->currentText();
  QString unit;
  QString noun = QStringLiteral("tracks");
  int64_t N = 0;
  double meanVector[3] = {0, 0, 0};
  bool trackKind = false;
  int scalar = -1; // the per-point scalar of the quantity, -1 for another quantity
  bool perPoint = false;
  int64_t trackCount = 0;
  const float* trackWeights = nullptr;
  TrackGroup* tg = nullptr;
  std::vector<float> values;

  if (kind == QLatin1String(kTrackGroup))
  {
    trackKind = true;
    tg = GetChosenGroup();
    // The smaller of the two counts keeps the loops inside both the group's weights and the
    // document's tracks if the two differ. For "All" the weights are null, which lets every track
    // through.
    const int64_t count =
        tg ? std::min<int64_t>(tg->m_nNumberOfTracks, doc->m_nNumberOfTracks) : doc->m_nNumberOfTracks;
    const float* weights = tg ? tg->m_fWeights : nullptr;
    trackCount = count;
    trackWeights = weights;
    // N taken from these counters reaches the text only when nothing is gathered; otherwise the
    // number of gathered values replaces it.
    if (tg)
    {
      N = tg->m_nNumberOfShownTracks;
      tg->GetMeanVector(meanVector);
    }
    else
    {
      N = doc->m_nNumberOfTracks;
      std::copy(doc->m_dMeanVector, doc->m_dMeanVector + 3, meanVector);
    }

    const bool pointAxis = m_comboYAxis->currentIndex() == 1;
    // Length is added last in every track list, so its position identifies it. The test q >= 0
    // keeps an empty list from matching, where the index and count - 1 are both -1.
    if (q >= 0 && q == m_comboScalar->count() - 1)
    {
      TrackStatistics::GatherTrackValues(doc->m_tracks, count, weights, TrackStatistics::QuantityLength, 0,
                                         false, nullptr, values);
      unit = QStringLiteral("mm");
      m_plotHistogram->SetLabels(QStringLiteral("Length"), QStringLiteral("Track Count"));
      m_plotHistogram->SetUnits(QStringLiteral("mm"), QString());
    }
    else
    {
      // The helix angle only where the list really offers it and the group is coloured by it now:
      // lists built for another group keep their items, and a scalar must not be shown as angles (nor
      // angles as a scalar). Without the colouring the item names no scalar either and gathers nothing.
      const bool helix = tg && tg->GetColorCode() == TrackColorCodeHelixAngle &&
                         q - P == doc->GetNumberOfScalars() && quantityText == QLatin1String(kHelixAngle);
      if (helix)
      {
        // The helix lives only for this call: GatherTrackValues reads it through the pointer and
        // keeps nothing.
        TrackStatistics::Helix h;
        tg->GetHelixCenterReal(h.centre);
        tg->GetHelixVector(h.axis);
        TrackStatistics::GatherTrackValues(doc->m_tracks, count, weights, TrackStatistics::QuantityHelix, 0,
                                           false, &h, values);
      }
      else if (q >= 0 && q < P)
      {
        TrackStatistics::GatherTrackValues(doc->m_tracks, count, weights, TrackStatistics::QuantityProperty,
                                           q, false, nullptr, values);
      }
      else if (q >= 0)
      {
        // Scalars follow the properties: with P = 2, item 4 is scalar 2. From here on a value of 0
        // or more also selects the group statistics for the mean further down.
        scalar = q - P;
        // Points are counted only where every point's value is binned: a scalar the tracks hold, of a
        // group. Every other quantity, and "All" in either mode, gives one value per track.
        perPoint = tg && pointAxis && scalar < doc->GetNumberOfScalars();
        if (perPoint)
        {
          N = tg->m_nNumberOfShownPoints;
          noun = QStringLiteral("points");
        }
        else
          TrackStatistics::GatherTrackValues(doc->m_tracks, count, weights, TrackStatistics::QuantityScalar,
                                             scalar, false, nullptr, values);
      }
      m_plotHistogram->SetLabels(quantityText,
                                 perPoint ? QStringLiteral("Point Count") : QStringLiteral("Track Count"));
      m_plotHistogram->SetUnits(QString(), QString());
    }
  }
  else
  {
    noun = QStringLiteral("voxels");
    // A missing identifier or an ROI that no longer exists gives null; N is then 0 and no values
    // are gathered, which ends in the cleared plot.
    ROI* roi =
        m_comboObject->currentData().isValid() ? view->GetROI(m_comboObject->currentData().toInt()) : nullptr;
    N = roi ? roi->m_nVoxelCount : 0;
    // The item position is used directly as the image index, which relies on UpdateScalar having
    // left out the file's own scalars.
    if (roi && q >= 0 && q < doc->m_listImages.size())
    {
      const int dim[3] = {doc->m_nDim[0], doc->m_nDim[1], doc->m_nDim[2]};
      TrackStatistics::GatherROIValues(*roi, doc->m_listImages[q]->GetScalarPointer(), dim, values);
    }
    m_plotHistogram->SetLabels(quantityText, QStringLiteral("Voxel Count"));
    m_plotHistogram->SetUnits(QString(), QString());
  }

  // Every point's value is binned where it lies: a copy of them all would cost far more than the
  // binning itself.
  std::vector<long> counts(static_cast<size_t>(bins), 0);
  double range[2] = {0, 1};
  double width = 0;
  int64_t gathered = 0;
  // Both branches fill counts, range and width for the drawing below. Gathered values are binned
  // only if there are some, since an empty set has no minimum or maximum.
  if (perPoint)
    gathered = TrackStatistics::HistogramOfPoints(doc->m_tracks, trackCount, trackWeights, scalar,
                                                  counts.data(), bins, range, &width);
  else
  {
    gathered = int64_t(values.size());
    if (gathered > 0)
      width = CMyMath::Histogram(values.data(), long(values.size()), counts.data(), bins, range);
  }

  const QString head = kind + QLatin1String(":\n") + m_comboObject->currentText() +
                       QLatin1String("\n\nNumber of ") + noun + QLatin1String(":\n");
  // Without values there is no range or mean to report, so the plot is cleared and the text stops
  // after the count.
  if (gathered == 0)
  {
    m_plotHistogram->Clear(true);
    m_strStats = head + QString::number(N) + QLatin1String("\n\n");
    m_textStats->setPlainText(m_strStats);
    return;
  }
  // The count of what was gathered: the group's counters follow its weight window, the values every
  // shown track.
  N = gathered;
  // Each bin is placed at its lower edge: with a range starting at 0 and a width of 2, bin 3 is
  // drawn at x = 6.
  std::vector<double> x(static_cast<size_t>(bins)), y(static_cast<size_t>(bins));
  for (int i = 0; i < bins; ++i)
  {
    x[size_t(i)] = i * width + range[0];
    y[size_t(i)] = double(counts[size_t(i)]);
  }
  m_plotHistogram->SetData(x.data(), y.data(), bins);
  m_plotHistogram->update();

  double mean = 0, sd = 0;
  bool fromGroup = false;
  if (scalar >= 0)
  {
    // The length-weighted statistics that the view keeps for a group; "All" has none, so a group over
    // every track is made for the moment.
    std::unique_ptr<TrackGroup> temporary;
    TrackGroup* statsGroup = tg;
    if (!statsGroup)
    {
      // The unique_ptr owns the temporary group and frees it at the end of this block, so its
      // statistics are copied into mean and sd before that. The filters are refreshed before the
      // statistics are asked for.
      temporary.reset(view->InitializeNewTrackGroup(nullptr, false));
      if (temporary)
      {
        temporary->RefreshAllFilters();
        view->RefreshTrackGroupStats(temporary.get());
      }
      statsGroup = temporary.get();
    }
    // The statistics vectors hold one entry ahead of the properties, then the properties, then the
    // scalars: with P = 2, scalar 1 is entry 4. Both vectors are checked for length, and a short
    // one leads to the plain mean below.
    const size_t entry = size_t(scalar + P + 1);
    if (statsGroup && entry < statsGroup->m_vecStatsMean.size() && entry < statsGroup->m_vecStatsSD.size())
    {
      mean = statsGroup->m_vecStatsMean[entry];
      sd = statsGroup->m_vecStatsSD[entry];
      fromGroup = true;
    }
  }
  // Reached for quantities other than scalars, or when the group has no matching entry. The
  // per-point case needs its own function because its values were never copied into `values`.
  if (!fromGroup && perPoint)
    TrackStatistics::MeanAndSDOfPoints(doc->m_tracks, trackCount, trackWeights, scalar, &mean, &sd);
  else if (!fromGroup)
    TrackStatistics::MeanAndSD(values.data(), values.size(), &mean, &sd);

  QString meanVectorLine;
  // Only tracks have a mean vector, so for voxels the line stays empty. The arguments are plain
  // numbers, so chaining arg() cannot meet a stray '%' here.
  if (trackKind)
    meanVectorLine = QStringLiteral("\n\nMean Vector:\n(%1, %2, %3)")
                         .arg(meanVector[0], 0, 'g', 2)
                         .arg(meanVector[1], 2, 'g', 2)
                         .arg(meanVector[2], 2, 'g', 2);
  // Built by pieces: names may hold '%' signs that a chain of arg() calls would fill in.
  m_strStats = head + QString::number(N) + meanVectorLine + QLatin1String("\n\nMinimum ") + quantityText +
               QLatin1String(":\n") + Number(range[0]) + QLatin1Char(' ') + unit +
               QLatin1String("\n\nMaximum ") + quantityText + QLatin1String(":\n") + Number(range[1]) +
               QLatin1Char(' ') + unit + QLatin1String("\n\nMean ") + quantityText + QLatin1String(": \n") +
               Number(mean) + QLatin1String(" +/- ") + Number(sd) + QLatin1Char(' ') + unit +
               QLatin1String("\n\n");
  m_textStats->setPlainText(m_strStats);
}

// Needs a group that uses a disk ROI; the first such disk in the view's list is taken. Each shown
// track is sampled at even steps on both sides of the disk's plane, and the samples are then
// averaged or counted per step.
void StatsDialog::UpdatePlotMeanByDistance()
{
  TrackView* view = GetView();
  TrackDoc* doc = GetDocument();
  if (!view || !doc)
    return;
  // Enabled first, so that a tab switched off for an earlier choice comes back when the new one
  // has a disk.
  m_tabWidget->setTabEnabled(1, true);
  TrackGroup* tg = GetChosenGroup();
  ROI* disk = nullptr;
  if (tg)
    for (ROI* roi : view->GetROIs())
      if (roi->GetType() == ROITypeDisk && tg->HasROI(roi))
      {
        disk = roi;
        break;
      }
  if (!disk)
  {
    m_tabWidget->setTabEnabled(1, false);
    return;
  }

  const int s = m_comboMeanScalar->currentIndex();
  const bool countMode = s == m_comboMeanScalar->count() - 1;
  // A step of 0 would keep SampleAlongTrack's loops from ending, so 0.1 is the least that is
  // passed on.
  const double step = std::max(m_spinStep->value(), 0.1);
  double centre[3];
  // Voxel indices become a position in real units, with 0.5 added to reach the middle of the
  // voxel: offset 10, centre 5 and voxel size 2 give 15.5 * 2 = 31.
  for (int k = 0; k < 3; ++k)
    centre[k] = (disk->m_nOffset[k] + disk->m_nCenter[k] + 0.5) * disk->m_fVoxelSize[k];

  TrackStatistics::DistanceSamples samples;
  // A non-null disk implies a non-null group, so tg can be used from here on without a test.
  const int64_t count = std::min<int64_t>(tg->m_nNumberOfTracks, doc->m_nNumberOfTracks);
  for (int64_t i = 0; i < count; ++i)
    if (tg->m_fWeights[i] > 0)
      TrackStatistics::SampleAlongTrack(doc->m_tracks[i], disk->m_dNormal, centre, step, countMode ? -1 : s,
                                        samples);

  m_plotMean->SetLabels(QStringLiteral("Distance to ") + disk->GetName(), m_comboMeanScalar->currentText());
  m_plotMean->SetUnits(QStringLiteral("mm"), QString());
  if (samples.empty())
    return;
  std::vector<double> x, y, sd;
  for (const auto& entry : samples)
  {
    // The keys are signed step numbers: key -3 with a step of 2 lies at -6, on the side the disk's
    // normal points away from.
    x.push_back(entry.first * step);
    // A track adds at most one sample per step, so the number of samples is the number of tracks
    // that reach that distance.
    if (countMode)
    {
      y.push_back(double(entry.second.size()));
      continue;
    }
    double mean, dev;
    TrackStatistics::MeanAndSD(entry.second, &mean, &dev);
    y.push_back(mean);
    sd.push_back(dev);
  }
  // The deviations run parallel to x and y for a scalar. In count mode none were collected, so
  // null is passed instead of an empty array.
  m_plotMean->SetData(x.data(), y.data(), int(x.size()), countMode ? nullptr : sd.data());
  m_plotMean->update();
  m_textStats->setPlainText(m_strStats);
}

// CSV output holds the plot's data alone, while the text form puts the version, track file and a
// description of the choice in front.
QString StatsDialog::ExportText(bool csv) const
{
  QString out;
  if (!csv)
    out += QStringLiteral("Velumine (Version %1)\n\n").arg(MainApplication::GetVersionString()) +
           QStringLiteral("Track file: ") + GetTrackFileName() + QStringLiteral("\n\n");
  const int mode = csv ? PlotWidget::ExportCSV : PlotWidget::ExportText;
  if (m_tabWidget->currentIndex() == 1)
  {
    if (!csv)
      out += m_comboType->currentText() + QStringLiteral(": ") + m_comboObject->currentText() +
             QStringLiteral("\n\n");
    out += m_plotMean->Export(mode);
  }
  else
  {
    // Reuses the text from the last UpdatePlotHistogram run, so the export matches what the panel
    // shows without computing anything again.
    if (!csv)
      out += m_strStats;
    out += m_plotHistogram->Export(mode);
  }
  return out;
}

void StatsDialog::Export()
{
  const QString trackFile = GetTrackFileName();
  QString objectName = m_comboObject->currentText();
  objectName.replace(QLatin1Char(' '), QLatin1Char('_'));
  // Track file brain.v2.trk and object "Track 1" give the proposal brain.v2-Track_1 in the last
  // used folder; completeBaseName drops only the last suffix.
  const QString proposed =
      QDir(m_strLastDir)
          .absoluteFilePath(QFileInfo(trackFile).completeBaseName() + QLatin1Char('-') + objectName);
  QString selectedFilter;
  QString fileName = Prompt::Get()->SaveFileNameFiltered(
      this, tr("Export"), proposed, tr("Generic Text (*.txt);;Text CSV (*.csv);;All Files (*)"),
      &selectedFilter);
  if (fileName.isEmpty())
    return;
  // Stored before the write is tried, so the folder is remembered even if writing fails.
  m_strLastDir = QFileInfo(fileName).absolutePath();
  // A suffix is added only to a name that has none, following the chosen filter; with All Files
  // the name stays as typed.
  if (QFileInfo(fileName).suffix().isEmpty())
  {
    if (selectedFilter.contains(QLatin1String("*.csv")))
      fileName += QLatin1String(".csv");
    else if (selectedFilter.contains(QLatin1String("*.txt")))
      fileName += QLatin1String(".txt");
  }
  // The filter decides the format, so All Files produces the text form.
  const bool csv = selectedFilter.contains(QLatin1String("*.csv"));

  if (!WriteTextFile(fileName, ExportText(csv)))
    Prompt::Get()->Information(this, "Error", tr("Can not write file to %1.").arg(fileName));
}

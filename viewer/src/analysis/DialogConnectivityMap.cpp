/*
 * Connects a table view, two label lists and a worker thread to the map of the current
 * segmentation. A compute request creates the map on first use, moves it to the worker and hands
 * over the level; its signals then drive the progress bar and the final refresh. Choosing a cell
 * and choosing labels are two ways to the same result: both end in OnMapClicked, which aligns the
 * lists, shows the value and informs listeners.
 */
#include "DialogConnectivityMap.h"

#include "ConnectivityMapData.h"
#include "ConnectivityMapDelegate.h"
#include "ConnectivityMapModel.h"
#include "MainWindow.h"
#include "Segmentation.h"
#include "TrackWindow.h"
#include "ui_DialogConnectivityMap.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPixmap>

#include <cmath>

DialogConnectivityMap::DialogConnectivityMap(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui_DialogConnectivityMap>())
{
  ui->setupUi(this);
  ui->progressBar->hide();
  m_model = new ConnectivityMapModel(this);
  m_delegate = new ConnectivityMapDelegate(this);
  ui->tableViewConnectivity->setModel(m_model);
  ui->tableViewConnectivity->setItemDelegate(m_delegate);
  // The style's default minimum section size would otherwise keep rows and columns larger than a
  // small grid size asks for.
  ui->tableViewConnectivity->horizontalHeader()->setMinimumSectionSize(1);
  ui->tableViewConnectivity->verticalHeader()->setMinimumSectionSize(1);
  ui->tableViewConnectivity->setSelectionMode(QAbstractItemView::SingleSelection);
  ui->spinBoxGridSize->setValue(m_delegate->GetPixelSize());

  // Slots run in the order of their connection, so the delegate has the new size before UpdateView
  // asks for size hints. Swapping the two would lay the table out with the previous size.
  connect(ui->spinBoxGridSize, qOverload<int>(&QSpinBox::valueChanged), m_delegate,
          &ConnectivityMapDelegate::SetPixelSize);
  connect(ui->spinBoxGridSize, qOverload<int>(&QSpinBox::valueChanged), this,
          &DialogConnectivityMap::UpdateView);
  connect(ui->tableViewConnectivity, &QTableView::clicked, this, &DialogConnectivityMap::OnMapClicked);
  // Queued, because refilling the lists changes their current index while they are only partly
  // filled. The slot runs after control returns to the event loop and reads the final positions of
  // both lists.
  connect(ui->comboBoxLabel1, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &DialogConnectivityMap::UpdateMapSelection, Qt::QueuedConnection);
  connect(ui->comboBoxLabel2, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &DialogConnectivityMap::UpdateMapSelection, Qt::QueuedConnection);
  connect(ui->pushButtonCompute, &QPushButton::clicked, this, &DialogConnectivityMap::OnCompute);
  connect(ui->pushButtonClose, &QPushButton::clicked, this, &QDialog::close);
}

DialogConnectivityMap::~DialogConnectivityMap()
{
  // The maps outlive the dialog (their segmentations keep them): what they compute stops here, while the
  // tracks and labels they read still exist.
  for (const std::function<void()>& stop : m_listStops)
    stop();
  m_thread.quit();
  m_thread.wait();
}

void DialogConnectivityMap::SetSegmentation(Segmentation* segmentation)
{
  if (segmentation == m_pSegmentation.data())
    return;
  m_pSegmentation = segmentation;
  m_model->SetSegmentation(segmentation);
  UpdateView();
  InitializeLabels();
}

void DialogConnectivityMap::OnCompute()
{
  Segmentation* seg = m_pSegmentation.data();
  if (!seg)
    return;
  ConnectivityMapData* map = seg->GetConnectivityMapData();
  if (!map)
  {
    map = new ConnectivityMapData(seg);
    map->moveToThread(&m_thread);
    // The receivers live on the GUI thread, so whatever the worker emits is queued to it and no
    // widget is touched from the worker.
    connect(map, &ConnectivityMapData::ComputeRequested, ui->progressBar, &QWidget::show);
    connect(map, &ConnectivityMapData::ComputeRequested, ui->progressBar, &QProgressBar::reset);
    connect(map, &ConnectivityMapData::Progress, ui->progressBar, &QProgressBar::setValue);
    connect(map, &ConnectivityMapData::ComputationFinished, this, &DialogConnectivityMap::OnComputeFinished);
    // The stop function is kept instead of the map pointer, since a segmentation may delete its
    // map before this dialog closes.
    m_listStops << map->StopFunction();
    // One thread serves the maps of all segmentations shown here; starting it while it already
    // runs does nothing.
    m_thread.start(QThread::InheritPriority);
  }
  MainWindow* window = MainWindow::GetMainWindow(this);
  map->Compute(window ? window->GetTrackWindow() : nullptr, ui->spinBoxLevel->value());
  seg->SetConnectivityMapData(map);
}

void DialogConnectivityMap::OnComputeFinished()
{
  ui->progressBar->hide();
  UpdateView();
}

void DialogConnectivityMap::UpdateView()
{
  m_model->Refresh();
  ui->tableViewConnectivity->resizeColumnsToContents();
  ui->tableViewConnectivity->resizeRowsToContents();
}

// The loop index equals the map position, so no label may be skipped or sorted differently here;
// otherwise UpdateMapSelection would select another pair's cell.
void DialogConnectivityMap::InitializeLabels()
{
  ui->comboBoxLabel1->clear();
  ui->comboBoxLabel2->clear();
  const Segmentation* seg = m_pSegmentation.data();
  if (!seg)
    return;
  // Every position of the label list, as the map's rows and columns; the table's names and colours only
  // (looking up an assigned colour would add entries while a computation reads the table).
  for (int k = 0; k < seg->GetLabelCount(); ++k)
  {
    const int label = seg->GetLabelByIndex(k);
    QPixmap swatch(10, 10);
    swatch.fill(seg->GetLabelColor(label));
    const QString text = QString("%1 ").arg(label) + seg->GetLabelName(label);
    ui->comboBoxLabel1->addItem(QIcon(swatch), text, label);
    ui->comboBoxLabel2->addItem(QIcon(swatch), text, label);
  }
}

void DialogConnectivityMap::UpdateMapSelection()
{
  // Position 2 in the first list and 4 in the second give row 4, column 2. An empty list has
  // position -1, which yields an invalid index and clears the selection.
  const QModelIndex index =
      m_model->index(ui->comboBoxLabel2->currentIndex(), ui->comboBoxLabel1->currentIndex());
  QItemSelectionModel* selection = ui->tableViewConnectivity->selectionModel();
  if (index.isValid())
    selection->select(index, QItemSelectionModel::ClearAndSelect);
  else
    selection->clearSelection();
  // Selecting through the selection model does not emit clicked, so the display is updated by a
  // direct call.
  OnMapClicked(index);
}

void DialogConnectivityMap::OnMapClicked(const QModelIndex& index)
{
  // Blocked so that setting the lists does not queue UpdateMapSelection and announce the same cell
  // again. The earlier blocking states are put back at the end, which keeps a block set by a
  // caller.
  const bool blocked1 = ui->comboBoxLabel1->blockSignals(true);
  const bool blocked2 = ui->comboBoxLabel2->blockSignals(true);
  ui->comboBoxLabel1->setCurrentIndex(index.column());
  ui->comboBoxLabel2->setCurrentIndex(index.row());
  const double value = index.data(Qt::UserRole).toDouble();
  // Halves round up, so 2.5 shows as 3. The integer conversion also avoids exponent notation: as a
  // double, 1234567 would appear as 1.23457e+06.
  ui->labelMapValue->setText(QString("%1").arg(qint64(std::floor(value + 0.5))));
  Segmentation* seg = m_pSegmentation.data();
  emit ConnectivityElementClicked(seg, seg ? seg->GetLabelByIndex(index.column()) : 0,
                                  seg ? seg->GetLabelByIndex(index.row()) : 0);
  ui->comboBoxLabel1->blockSignals(blocked1);
  ui->comboBoxLabel2->blockSignals(blocked2);
}

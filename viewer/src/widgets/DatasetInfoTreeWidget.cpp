/*
 * Shows the facts of the loaded track document as label and value rows. Opening a file rebuilds
 * all rows through Reset, whereas a change of length unit rewrites just the maximum length, whose
 * row is remembered in m_itemMaxLength. Reset itself ends by calling UpdateLengthUnit, so that
 * value is formatted in one place.
 */
#include "DatasetInfoTreeWidget.h"

#include "MainWindow.h"
#include "TrackDoc.h"
#include "TrackWindow.h"
#include "TreeWidgetItem.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

DatasetInfoTreeWidget::DatasetInfoTreeWidget(QWidget* parent) : TreeWidget(parent, "DatasetInfoWidget")
{
  if (MainWindow* window = MainWindow::GetMainWindow(this))
    connect(window, &MainWindow::FileOpened, this, &DatasetInfoTreeWidget::Reset);
  if (TrackWindow* view = GetTrackWindow())
    connect(view, &TrackView::LengthUnitChanged, this, &DatasetInfoTreeWidget::UpdateLengthUnit);
  setRootIsDecorated(false);
}

QString DatasetInfoTreeWidget::FileSizeText(qint64 bytes)
{
  // Grouping works on the digits alone, with the sign put back at the end, so no comma can follow
  // a minus. For 1234567 commas go in at 4 and then at 1, giving "1,234,567 Bytes".
  QString digits = QString::number(bytes < 0 ? -bytes : bytes);
  for (int i = digits.size() - 3; i > 0; i -= 3)
    digits.insert(i, ',');
  return (bytes < 0 ? "-" : "") + digits + " Bytes";
}

TreeWidgetItem* DatasetInfoTreeWidget::AddRow(const QString& label, const QString& value)
{
  auto* item = new TreeWidgetItem(this);
  item->setColumn(0, label);
  item->setColumn(1, value);
  item->setEditor(1, EditorTypeSelectableText);
  return item;
}

void DatasetInfoTreeWidget::Reset()
{
  CloseAllEditors();
  clear();
  // clear() deletes the rows, so the pointer is dropped before the early return below; otherwise a
  // later unit change could write to a deleted row.
  m_itemMaxLength = nullptr;
  MainWindow* window = MainWindow::GetMainWindow(this);
  const TrackDoc* doc = window ? window->GetDocument() : nullptr;
  if (!doc)
    return;

  // Without a track file the name and path rows stay blank and the size reads "0 Bytes".
  const QFileInfo file(doc->m_listTrackFiles.isEmpty() ? QString() : doc->m_listTrackFiles.first());
  const TRACK_HEADER& header = doc->m_header;
  const float* o = header.image_orientation_patient;
  // At most four characters are read, so the order code may fill its field without a terminating
  // zero.
  const QString sourceOrder =
      QString::fromLatin1(header.original_voxel_order, int(strnlen(header.original_voxel_order, 4)));

  AddRow(tr("File Name"), file.fileName());
  AddRow(tr("Full Path"),
         file.filePath().isEmpty() ? QString() : QDir::fromNativeSeparators(file.absolutePath()));
  AddRow(tr("File Size"), FileSizeText(file.filePath().isEmpty() ? 0 : file.size()));
  AddRow(tr("Dimension"), QString("[%1 %2 %3]").arg(doc->m_nDim[0]).arg(doc->m_nDim[1]).arg(doc->m_nDim[2]));
  AddRow(tr("Voxel Size"), QString("[%1mm %2mm %3mm]")
                               .arg(QString::number(doc->m_fVoxelSize[0], 'g', 3),
                                    QString::number(doc->m_fVoxelSize[1], 'g', 3),
                                    QString::number(doc->m_fVoxelSize[2], 'g', 3)));
  AddRow(tr("Image Orientation"),
         QString::asprintf("(%.3f, %.3f, %.3f), (%.3f, %.3f, %.3f)", o[0], o[1], o[2], o[3], o[4], o[5]));
  AddRow(tr("Voxel Order Transformation"), sourceOrder + " -> LPS");
  AddRow(tr("Track Count"), QString::number(doc->m_nNumberOfTracks));
  // The value stays blank until UpdateLengthUnit fills it below, which needs a track window.
  m_itemMaxLength = AddRow(tr("Maximum Length"), QString());
  AddRow(tr("Line Segment Count"), QString::number(doc->m_nTotalSegments));

  auto* stats = new TreeWidgetItem(this);
  stats->setColumn(0, tr("More Stats"));
  stats->setColumn(1, tr("View..."));
  stats->setEditor(1, EditorTypePushButton);

  if (TrackWindow* view = GetTrackWindow())
  {
    // "View..." opens the view's statistics window, as the track panel's button does.
    connect(stats, &TreeWidgetItem::buttonReleased, view, &TrackView::OnViewStats);
    UpdateLengthUnit(view->GetLengthUnit());
  }
}

void DatasetInfoTreeWidget::UpdateLengthUnit(int unit)
{
  TrackWindow* view = GetTrackWindow();
  const TrackDoc* doc = view ? view->GetDocument() : nullptr;
  if (!m_itemMaxLength || !doc)
    return;
  const bool mm = unit == TrackView::LengthUnitMillimeter;
  // The document holds both lengths, so nothing is converted here; a unit other than millimetres
  // takes the voxel length. In millimetres, 123.4567 is shown as "123.457 mm".
  const double length = mm ? doc->m_fMaxLength : doc->m_fMaxLengthInVoxel;
  m_itemMaxLength->setText(1, QString("%1 %2").arg(QString::number(length, 'g', 6), mm ? "mm" : ""));
}

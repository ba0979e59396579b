/*
 * Presents the map held by a segmentation as a square, read-only table. It stores no cells: sizes
 * and values are fetched through the segmentation on demand, so a reset is what makes attached
 * views ask again once the map has changed.
 */
#include "ConnectivityMapModel.h"

#include "ConnectivityMapData.h"
#include "Segmentation.h"

#include <QSize>

ConnectivityMapModel::ConnectivityMapModel(QObject* parent) : QAbstractTableModel(parent) {}

void ConnectivityMapModel::SetSegmentation(Segmentation* segmentation)
{
  beginResetModel();
  m_pSegmentation = segmentation;
  endResetModel();
}

void ConnectivityMapModel::Refresh()
{
  beginResetModel();
  endResetModel();
}

ConnectivityMapData* ConnectivityMapModel::Map() const
{
  const Segmentation* seg = m_pSegmentation.data();
  return seg ? seg->GetConnectivityMapData() : nullptr;
}

int ConnectivityMapModel::Count() const
{
  if (!m_pSegmentation)
    return 0;
  const ConnectivityMapData* map = Map();
  // With no map yet, the single cell has no data, which the delegate converts to 0 and paints
  // black.
  return map ? map->GetSize() : 1;
}

int ConnectivityMapModel::rowCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : Count();
}

int ConnectivityMapModel::columnCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : Count();
}

QVariant ConnectivityMapModel::data(const QModelIndex& index, int role) const
{
  const ConnectivityMapData* map = Map();
  if (!map || !index.isValid() || index.row() < 0 || index.column() < 0 || index.model() != this)
    return QVariant();
  const double value = map->GetValue(index.row(), index.column());
  // The maximum is at least 1, so an all-zero map divides safely. A value of 3 with maximum 12
  // gives 63.75, cut to 63.
  if (role == Qt::DisplayRole)
    return int(value * 255 / map->GetMaximum());
  if (role == Qt::UserRole)
    return value;
  return QVariant();
}

QVariant ConnectivityMapModel::headerData(int, Qt::Orientation, int role) const
{
  if (role == Qt::SizeHintRole)
    return QSize(1, 1);
  return QVariant();
}

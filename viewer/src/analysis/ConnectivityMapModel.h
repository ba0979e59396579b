#pragma once

#include <QAbstractTableModel>
#include <QPointer>

class ConnectivityMapData;
class Segmentation;

// The connectivity map of a segmentation for a table view: the grey level of each cell (integer part of
// value x 255 / maximum) for Qt::DisplayRole and the raw value for Qt::UserRole. The map is reached
// through the segmentation at every call, so a map computed later shows without a new model.
class ConnectivityMapModel : public QAbstractTableModel
{
  Q_OBJECT

public:
  explicit ConnectivityMapModel(QObject* parent = nullptr);

  // Stores the segmentation and resets the model.
  void SetSegmentation(Segmentation* segmentation);
  Segmentation* GetSegmentation() const { return m_pSegmentation.data(); }

  // 0 without a segmentation, 1 while it has no map, else the map's size.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // A 1 x 1 size hint only: the dialog hides both headers.
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Resets the model so that every view reads rows, columns and cells again.
  void Refresh();

private:
  ConnectivityMapData* Map() const;
  int Count() const;

  QPointer<Segmentation> m_pSegmentation;
};

#pragma once

#include <QAbstractItemDelegate>

// Paints each cell of the connectivity map as a grey square of a settable size: the cell's grey level
// (Qt::DisplayRole, 0 to 255), with a red outline when the cell is selected.
class ConnectivityMapDelegate : public QAbstractItemDelegate
{
  Q_OBJECT

public:
  explicit ConnectivityMapDelegate(QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  int GetPixelSize() const { return m_nPixelSize; }

public slots:
  // Stores the size only; the owner lays the table out again.
  void SetPixelSize(int size) { m_nPixelSize = size; }

private:
  int m_nPixelSize = 20;
};

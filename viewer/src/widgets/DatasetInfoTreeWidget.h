#pragma once

#include "TreeWidget.h"

class TreeWidgetItem;

// Read-only description of the main window's data set: track file, grid, voxel order, counts and the
// longest track (in the view's length unit), and a "View..." button that opens the view's statistics
// window. Rebuilt whenever the window announces a new or re-mapped data set; empty while none is open.
class DatasetInfoTreeWidget : public TreeWidget
{
  Q_OBJECT
public:
  // The parent chain must already reach the main window: the window and its view are looked up here.
  explicit DatasetInfoTreeWidget(QWidget* parent);

  // Decimal digits with a "," before every group of three from the right, then " Bytes".
  static QString FileSizeText(qint64 bytes);

public slots:
  void Reset();
  // Rewrites "Maximum Length" for the unit (0 voxels, 1 millimetres).
  void UpdateLengthUnit(int unit);

private:
  TreeWidgetItem* AddRow(const QString& label, const QString& value);

  TreeWidgetItem* m_itemMaxLength = nullptr; // owned by the tree; null while there are no rows
};

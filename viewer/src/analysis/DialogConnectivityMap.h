#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QThread>

#include <functional>
#include <memory>

class ConnectivityMapDelegate;
class ConnectivityMapModel;
class QModelIndex;
class Segmentation;
class Ui_DialogConnectivityMap;

// The modeless window in which the connectivity map of a segmentation is computed and browsed. One per
// main window, made hidden at start-up; it owns the worker thread on which every map of its window is
// computed. The maps themselves belong to their segmentations.
//
// The two label lists hold every label of the segmentation by position (a label 0 included), so that
// list position k is map row and column k.
class DialogConnectivityMap : public QDialog
{
  Q_OBJECT

public:
  explicit DialogConnectivityMap(QWidget* parent = nullptr);
  // Stops every computation started here, then ends the worker thread.
  ~DialogConnectivityMap() override;

  // Nothing when it is the segmentation shown; otherwise shows its map (or one black cell while it has
  // none) and refills the label lists.
  void SetSegmentation(Segmentation* segmentation);
  Segmentation* GetSegmentation() const { return m_pSegmentation.data(); }
  ConnectivityMapModel* GetModel() const { return m_model; }
  ConnectivityMapDelegate* GetDelegate() const { return m_delegate; }

  // Both lists anew from the segmentation's labels: "<label> <name>", the label as item data, an icon of
  // the label's colour.
  void InitializeLabels();

public slots:
  void OnCompute();
  void OnComputeFinished();
  // Resets the model and fits the cells to the delegate's size.
  void UpdateView();
  // Sets the two lists to the cell, shows its value rounded and emits ConnectivityElementClicked.
  void OnMapClicked(const QModelIndex& index);
  // Selects the cell of the two lists (row: second list, column: first list) and shows it.
  void UpdateMapSelection();

signals:
  // The segmentation, the label of the chosen column and that of the chosen row.
  void ConnectivityElementClicked(Segmentation* segmentation, int columnLabel, int rowLabel);

private:
  std::unique_ptr<Ui_DialogConnectivityMap> ui;
  QPointer<Segmentation> m_pSegmentation;
  ConnectivityMapModel* m_model;       // child
  ConnectivityMapDelegate* m_delegate; // child
  QThread m_thread;
  // How to stop each map made here (they may be gone; the functions stay safe to call).
  QList<std::function<void()>> m_listStops;
};

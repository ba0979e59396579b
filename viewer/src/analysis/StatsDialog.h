#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class PlotWidget;
class QComboBox;
class QDoubleSpinBox;
class QTabWidget;
class QTextEdit;
class QWidget;
class TrackDoc;
class TrackGroup;
class TrackView;
class Ui_StatsDialog;

// The modal window "Statistics" over a 3-D view: the distribution of one quantity of a track group
// (or of an image inside an ROI) as a histogram with a statistics text, and for a group that uses a
// disk ROI the mean of a per-point scalar against the distance from the disk along the tracks. Both
// can be exported as text or CSV. Size, bin text, step length and export folder are kept in the
// settings group "StatsDialog".
//
// The window does not follow the view: its lists change through its own controls only. A choice list
// is refilled with its signals blocked and then runs the next step of the chain type -> object ->
// quantities -> plots once.
class StatsDialog : public QDialog
{
  Q_OBJECT

public:
  explicit StatsDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~StatsDialog() override;

  // The statistics text last computed (what the text panel shows and the text export writes).
  const QString& GetStatsText() const { return m_strStats; }
  // The export file's contents, text or CSV, for the current tab.
  QString ExportText(bool csv) const;

public slots:
  void UpdateDataType();
  void UpdateObject();
  void UpdateScalar();
  void UpdatePlot();
  void UpdatePlotHistogram();
  void UpdatePlotMeanByDistance();
  void Export();

protected:
  void showEvent(QShowEvent* event) override;

private:
  // The dialog's 3-D view: the one of its main window, else the view it was opened over.
  TrackView* GetView() const;
  TrackDoc* GetDocument() const;
  // The group of the chosen object; null for "All", an ROI or a group that is gone.
  TrackGroup* GetChosenGroup() const;
  QString GetTrackFileName() const;

  std::unique_ptr<Ui_StatsDialog> ui;

  QComboBox* m_comboType;
  QComboBox* m_comboObject;
  QComboBox* m_comboScalar;
  QComboBox* m_comboMeanScalar;
  QComboBox* m_comboBins;
  QDoubleSpinBox* m_spinStep;
  QTabWidget* m_tabWidget;
  PlotWidget* m_plotHistogram;
  PlotWidget* m_plotMean;
  QWidget* m_pageHistogram;
  QWidget* m_pageMean;
  QTextEdit* m_textStats;
  QComboBox* m_comboYAxis;
  QString m_strStats;
  QString m_strLastDir;
};

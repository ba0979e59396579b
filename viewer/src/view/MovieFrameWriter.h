#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <vtkCamera.h>
#include <vtkNew.h>

class MainWindow;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class TrackView;

// The "Write Movie Frames" tool window of a main window. On a timer it turns the camera of the
// window's 3-D view (azimuth, roll, elevation), dollies it and sweeps the slice opacity from a start
// to an end value, one frame per tick, and either previews that on screen or writes one numbered
// image per frame.
//
// One row leads: its step decides the number of frames, and every other row's step is set so that
// all rows arrive at their end values together. While a job runs the main window's interaction is
// off, so that the mouse cannot turn the camera between frames.
class MovieFrameWriter : public QWidget
{
  Q_OBJECT

public:
  enum Row
  {
    RowAzimuth = 0,
    RowRoll,
    RowElevation,
    RowDolly,
    RowOpacity,
    RowCount
  };

  // The view and the main window are those of the window that parent belongs to (none without one).
  explicit MovieFrameWriter(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  // Stops a job with reset and remembers the prefix.
  ~MovieFrameWriter() override;

  bool IsRunning() const { return m_timer.isActive(); }
  int GetFrameCounter() const { return m_nCounter; }
  // The signed per-frame step of a row, as the settings update keeps it.
  double GetStep(int row) const { return row >= 0 && row < RowCount ? m_dStep[row] : 0; }
  double GetDollyFactor() const { return m_dDollyFactor; }

public slots:
  void StartWriting();
  void StartPreview();
  void Stop(bool bReset = true);
  void Pause();
  // One timer tick: one frame, or the end of the job.
  void Commit();
  void SetPrefix();
  // Keeps the rows ending together after a change of a value, the leading row or the frame count.
  void UpdateCameraSettings();

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void BuildForm();
  void UpdateSettings(bool fromFrameCount);
  int LeadingRow() const;
  // Captures the settings of a job; false with the reason in the status line.
  bool Validate(bool preview);
  void Start(bool preview);
  void MakeFrame();
  // The file of frame `counter` (1 for the first) of the running write.
  QString FramePath(int counter) const;
  void EnableSettings(bool enable);
  void EnableMainWindowInteraction(bool on);
  void RestoreStartingState();
  void StorePosition();
  QString JobName() const;

  QDoubleSpinBox* m_spinFrom[RowCount];
  QDoubleSpinBox* m_spinTo[RowCount];
  QDoubleSpinBox* m_spinStep[RowCount];
  QCheckBox* m_checkLead[RowCount];
  QButtonGroup* m_groupLead;
  double m_dFrom[RowCount];
  double m_dTo[RowCount];
  double m_dStep[RowCount];
  double m_dDollyFactor;
  double m_dDollyFactorForward;
  QSpinBox* m_spinFrames;
  QSpinBox* m_spinStartNumber;
  QSpinBox* m_spinPadding;
  int m_nFrames;
  int m_nStartNumber;
  int m_nPadding;
  QLineEdit* m_editPrefix;
  QToolButton* m_btnFolder;
  QComboBox* m_comboFormat;
  QString m_strPrefix;
  QString m_strSuffix;
  QSpinBox* m_spinSkip;
  QSpinBox* m_spinSpeed;
  int m_nSkip;
  int m_nCounter;
  QCheckBox* m_checkLoop;
  bool m_bLoop;
  QCheckBox* m_checkReset;
  QLabel* m_labelStatus;
  QPushButton* m_btnStart;
  QPushButton* m_btnPreview;
  QPushButton* m_btnPause;
  QPushButton* m_btnAbort;
  bool m_bPreview;
  QDoubleSpinBox* m_spinViewUp[3];
  QCheckBox* m_checkViewUp;
  QCheckBox* m_checkDollyLoopBack;
  bool m_bFirstHalf;
  vtkNew<vtkCamera> m_cameraSaved;
  double m_dSavedOpacity;
  QTimer m_timer;
  QPointer<TrackView> m_view;
  QPointer<MainWindow> m_mainWindow;
  bool m_bShown;
};

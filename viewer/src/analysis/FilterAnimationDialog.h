#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QTimer>

#include <memory>

class QWidget;
class Ui_FilterAnimationDialog;

// "Write Frames of Animated Filter": steps one filter of the view's current track group on a one-second
// timer, a slice filter slice by slice across one plane or the length filter's bounds linearly over a
// number of steps, and in a Write run saves one image of the 3-D view per step as
// <prefix><number, three digits at least>.<format>. A frame that cannot be written stops the run with
// one message, instead of failing again on every later tick.
class FilterAnimationDialog : public QDialog
{
  Q_OBJECT

public:
  explicit FilterAnimationDialog(QWidget* parent = nullptr);
  ~FilterAnimationDialog() override;

  void UpdateValues();
  void UpdateUI();
  static void ShowWidgets(const QList<QWidget*>& widgets, bool show);

  // The file of one frame: prefix, frame number zero-filled to three digits, ".", format.
  static QString FramePath(const QString& prefix, int frame, const QString& format);

  bool IsRunning() const { return m_timer.isActive(); }
  QTimer* Timer() { return &m_timer; }

public slots:
  void OnComboBoxFilter(const QString& text);
  void OnComboBoxPlane(int plane);
  void OnOpenDir();
  void OnStart();
  void OnPreview();
  void OnAbort();
  void OnTimerRender();

private:
  // Saves the frame in a Write run; false (the run stopped, the user told) when it cannot be written.
  bool SaveFrame(int frame);

  std::unique_ptr<Ui_FilterAnimationDialog> ui;
  QTimer m_timer;
  bool m_bPreview = false;
  QString m_strStartDir;
  int m_nFirstSlice = 0;
  int m_nLastSlice = 0;
  int m_nCurrentSlice = 0;
  double m_dLowStart = 0;
  double m_dLowEnd = 0;
  double m_dHighStart = 0;
  double m_dHighEnd = 0;
  double m_dSteps = 1;
  double m_dLowIncrement = 0;
  double m_dHighIncrement = 0;
  int m_nPlane = 0;
  QString m_strOutputPrefix;
  QString m_strOutputFormat;
  int m_nStepIndex = 0;
  QList<QWidget*> m_listSliceWidgets;
  QList<QWidget*> m_listLengthWidgets;
};

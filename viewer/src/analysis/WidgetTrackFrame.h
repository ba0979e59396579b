#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>

class QDoubleSpinBox;
class QSlider;
class TrackGroup;
class Ui_WidgetTrackFrame;

// The "Surface Adjustment" tool window: crop range, gap, neighbourhood size, colour and opacity of one
// track group's frame surface. Every change is applied to the group at once and the 3-D view renders.
// Paired slider and spin box follow each other with the partner's signals blocked, so that one user
// change reaches the group once. The group is the one handed over when the window was last shown; once
// it is deleted the controls still move but apply nothing.
class WidgetTrackFrame : public QWidget
{
  Q_OBJECT

public:
  explicit WidgetTrackFrame(QWidget* parent = nullptr);
  ~WidgetTrackFrame() override;

  void SetTrackGroup(TrackGroup* tg);
  TrackGroup* GetTrackGroup() const { return m_trackGroup; }
  // The crop controls and the cut box from the group (signals blocked); the gap, neighbour and
  // opacity controls keep their values.
  void UpdateUI();

public slots:
  void OnSliderRangeChanged(int value);
  void OnSpinBoxRangeChanged(double value);
  void OnSliderGapChanged(int value);
  void OnSpinBoxGapChanged(double value);
  void OnSliderNeighborSizeChanged(int value);
  void OnSpinBoxNeighborSizeChanged(int value);
  void OnSliderOpacityChanged(int value);
  void OnColorChanged(const QColor& color);
  void OnSetCutFrame(bool cut);
  void OnRebuildFrame();
  void OnScatterPlot();

private:
  // Range entry k of the group becomes value, the other three as the group has them.
  void ApplyRange(int k, double value);
  void Render();

  std::unique_ptr<Ui_WidgetTrackFrame> ui;
  QSlider* m_sliders[4];
  QDoubleSpinBox* m_spinBoxes[4];
  QPointer<TrackGroup> m_trackGroup;
};

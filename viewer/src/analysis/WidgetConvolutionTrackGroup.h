#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class ROI;
class TrackGroup;
class Ui_WidgetConvolutionTrackGroup;

// The convolution map tool window of one track group: a disk ROI of the 3-D view, the spatial frequency
// K and the phase and magnitude thresholds of the sheet, its colour, Compute and Save. The disk list is
// a snapshot taken when a group is handed over; a disk deleted from the view afterwards is recognised
// as gone.
class WidgetConvolutionTrackGroup : public QWidget
{
  Q_OBJECT

public:
  explicit WidgetConvolutionTrackGroup(QWidget* parent = nullptr);
  ~WidgetConvolutionTrackGroup() override;

  // Lists the view's disks again (keeping the chosen one when it is still there) and takes the group.
  void SetTrackGroup(TrackGroup* tg);
  TrackGroup* GetTrackGroup() const { return m_trackGroup; }

public slots:
  // Checks K, phase and magnitude (one "Error" box per invalid field, in that order), then computes the
  // map against the chosen disk and rebuilds the sheet.
  void OnCompute();
  // Writes <name>.Mag.nii and <name>.Phase.nii; before any computation there is nothing to save and
  // the user is told so.
  void OnSave();
  void OnColorChanged(const QColor& color);

private:
  void Render();

  std::unique_ptr<Ui_WidgetConvolutionTrackGroup> ui;
  QPointer<TrackGroup> m_trackGroup;
  QList<QPointer<ROI>> m_listDisks;
};

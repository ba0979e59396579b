#pragma once

#include <QDialog>
#include <QList>

#include <memory>

class QComboBox;
class SceneObjectData;
class TrackView;
class Ui_DialogGridROI;

// "ROI from Grid": makes ROIs from grid out of the 3-D view's sphere ROIs and track groups. The boxes
// are refilled from the view each time the dialog is shown and after each new ROI, keeping the chosen
// items by identifier.
class DialogGridROI : public QDialog
{
  Q_OBJECT

public:
  explicit DialogGridROI(QWidget* parent = nullptr);
  ~DialogGridROI() override;

  // Refills the box with one item per object (name, identifier as item data). The item of the
  // identifier chosen before stays chosen (the last such item); otherwise the last item.
  static void UpdateComboBox(QComboBox* box, const QList<SceneObjectData*>& objects);

public slots:
  // The ROIs from grid, the spheres and the track groups of the view, in list order.
  void Update();
  // A new ROI from grid around the chosen sphere over the chosen group, at the typed distance.
  void OnNew();
  void OnSettingChanged() {}
  void OnTextDistanceChanged() {}
  void OnComboBoxROI(int) {}
  void OnComboBoxSphere(int) {}
  void OnComboBoxTrackGroup(int) {}

protected:
  void showEvent(QShowEvent* event) override;

private:
  // The 3-D view of the dialog's main window; without a main window, the view the dialog was
  // opened over.
  TrackView* GetView() const;

  std::unique_ptr<Ui_DialogGridROI> ui;
};

/*
 * Keeps three combo boxes in step with the view's ROIs and track groups and builds a new ROI from
 * the chosen items. Showing the dialog and OnNew both go through Update, which sorts the view's
 * objects by kind and hands each list to UpdateComboBox. Boxes carry object identifiers, which
 * OnNew turns back into objects through the view.
 */
#include "DialogGridROI.h"

#include "ROIFromGrid.h"
#include "TrackGroup.h"
#include "TrackToolView.h"
#include "TrackView.h"
#include "ui_DialogGridROI.h"

#include <QSignalBlocker>

DialogGridROI::DialogGridROI(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui_DialogGridROI>())
{
  ui->setupUi(this);
}

DialogGridROI::~DialogGridROI() = default;

TrackView* DialogGridROI::GetView() const
{
  return TrackToolView(const_cast<DialogGridROI*>(this));
}

void DialogGridROI::showEvent(QShowEvent* event)
{
  Update();
  QDialog::showEvent(event);
}

void DialogGridROI::UpdateComboBox(QComboBox* box, const QList<SceneObjectData*>& objects)
{
  const int chosen = box->currentIndex() >= 0 ? box->currentData().toInt() : -1;
  box->clear();
  int current = -1;
  for (const SceneObjectData* o : objects)
  {
    box->addItem(o->GetName(), o->GetID());
    if (o->GetID() == chosen)
      current = box->count() - 1;
  }
  // Nothing matched, so the last item is taken; for an empty list this gives 0 - 1 = -1, which
  // means no selection.
  if (current < 0)
    current = box->count() - 1;
  box->setCurrentIndex(current);
}

void DialogGridROI::Update()
{
  QList<SceneObjectData*> grids, spheres, groups;
  if (TrackView* view = GetView())
  {
    for (ROI* roi : view->GetROIs())
    {
      if (roi->m_nType == ROITypeFromGrid)
        grids.append(roi);
      else if (roi->m_nType == ROITypeSphere)
        spheres.append(roi);
    }
    for (TrackGroup* tg : view->GetTrackGroups())
      groups.append(tg);
  }
  // Clearing and refilling a box emits index changes, so signals stay off until all three boxes
  // are consistent again.
  const QSignalBlocker blockROIs(ui->comboBoxROIs);
  const QSignalBlocker blockSpheres(ui->comboBoxSpheres);
  const QSignalBlocker blockGroups(ui->comboBoxTrackGroups);
  UpdateComboBox(ui->comboBoxROIs, grids);
  UpdateComboBox(ui->comboBoxSpheres, spheres);
  UpdateComboBox(ui->comboBoxTrackGroups, groups);
}

void DialogGridROI::OnNew()
{
  TrackView* view = GetView();
  if (!view || !view->GetDocument())
    return;
  auto* roi = qobject_cast<ROIFromGrid*>(view->ROINewFromGrid());
  if (!roi)
    return;
  {
    // The new ROI is the last of its box once the boxes are refilled.
    const QSignalBlocker block(ui->comboBoxROIs);
    ui->comboBoxROIs->clear();
  }
  Update();
  if (ui->comboBoxSpheres->currentIndex() >= 0)
    roi->SetCenterSphere(view->GetROI(ui->comboBoxSpheres->currentData().toInt()), false);
  if (ui->comboBoxTrackGroups->currentIndex() >= 0)
    roi->SetTrackGroup(view->GetTrackGroup(ui->comboBoxTrackGroups->currentData().toInt()), false);
  // Text that does not parse reads as 0 and is treated like a zero or negative distance: the ROI
  // keeps the threshold it was made with.
  const double distance = ui->lineEditDistance->text().toDouble();
  if (distance > 0)
  {
    roi->SetRadiusThreshold(distance, true);
    view->UpdateEditedROI(roi);
  }
}

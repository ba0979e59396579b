// ROI editing in the 3-D view: the ROI setters, the propagation of an edited or moved ROI to the
// filters, cutters and colourings that use it, the placement of disks from the tracks that pass them,
// and the mouse drag that turns a disk's normal or a group's helix axis.

#include "TrackView.h"

#include "Prompt.h"
#include "ROI.h"
#include "TrackFilter.h"
#include "TrackGroup.h"

#include <QBitmap>
#include <QCursor>
#include <QMessageBox>
#include <QMouseEvent>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkImageActor.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPropCollection.h>
#include <vtkRenderer.h>
#include <vtkTransform.h>

#include <algorithm>
#include <cmath>

// Q_INIT_RESOURCE must not sit inside a namespace.
static void RegisterCursorResources()
{
  Q_INIT_RESOURCE(cursors);
}

namespace
{

// Degrees of turn per pixel of mouse travel.
constexpr double kDegreesPerPixel = 0.3;

// The hot spot is the bitmap's top left corner (0, 0). The bitmaps come from the compiled-in
// resources, so those have to be registered before the first QBitmap is made.
QCursor RotateCursor()
{
  // A function-local static runs the registration once, on the first call; the comma expression
  // only gives it a value to store.
  static const bool registered = (RegisterCursorResources(), true);
  (void)registered;
  return QCursor(QBitmap(QStringLiteral(":/cursor_rotate.bmp")),
                 QBitmap(QStringLiteral(":/cursor_rotate_mask.bmp")), 0, 0);
}

} // namespace

// Null stands for the current ROI, which may itself be null, so callers must test the result. A
// given pointer is only compared with the list, never dereferenced, so one to a deleted ROI is
// turned into null here.
ROI* TrackView::ResolveROI(ROI* roi) const
{
  if (!roi)
    return m_pCurrentROI;
  return m_listROIs.contains(roi) ? roi : nullptr;
}

// ---------------------------------------------------------------- ROI setters

void TrackView::SetROIColor(const QColor& color, ROI* roi)
{
  if (!color.isValid() || !(roi = ResolveROI(roi)))
    return;
  roi->m_dColor[0] = color.redF();
  roi->m_dColor[1] = color.greenF();
  roi->m_dColor[2] = color.blueF();
  roi->UpdateActor(nullptr, false);
  // The colour sent is rebuilt from the three stored channels and so is opaque, whereas
  // ROIColorChanged below passes on the caller's own colour.
  emit roi->ColorChanged(QColor::fromRgbF(roi->m_dColor[0], roi->m_dColor[1], roi->m_dColor[2]));
  roi->UpdateActor(nullptr, true);
  Render();
  emit ROIColorChanged(roi, color);
}

void TrackView::SetROIOpacity(double opacity, ROI* roi)
{
  // Steps under 0.01 are dropped without a signal. The comparison is with the stored value, so
  // small steps add up: from 0.50, a request for 0.505 is ignored and one for 0.52 is taken.
  if (!(roi = ResolveROI(roi)) || std::fabs(opacity - roi->m_dOpacity) < 0.01)
    return;
  roi->m_dOpacity = opacity;
  roi->UpdateActor(nullptr, true);
  Render();
  emit ROIOpacityChanged(roi, opacity);
}

void TrackView::SetROIRadius(double radius, ROI* roi)
{
  // Written as a negated test so that NaN is refused along with zero and negative radii.
  if (!(radius > 0) || !(roi = ResolveROI(roi)))
    return;
  roi->SetRadius(radius);
  UpdateEditedROI(roi);
  emit ROIRadiusChanged(roi, radius);
}

void TrackView::SetROIThreshold(double low, double high, ROI* roi)
{
  if (!(roi = ResolveROI(roi)))
    return;
  roi->SetThreshold(low, high);
  UpdateEditedROI(roi);
  emit ROIThresholdChanged(roi, low, high);
}

void TrackView::SetROIAngleThreshold(double start, double end, ROI* roi)
{
  if (!(roi = ResolveROI(roi)))
    return;
  roi->SetAngleThreshold(start, end);
  UpdateEditedROI(roi);
  emit ROIAngleThresholdChanged(roi);
}

void TrackView::SetROINormal(double* normal3, ROI* roi)
{
  // A zero vector has no direction, so it is refused before it reaches the ROI.
  if (!normal3 || (normal3[0] == 0 && normal3[1] == 0 && normal3[2] == 0) || !(roi = ResolveROI(roi)))
    return;
  roi->SetNormal(normal3);
  UpdateEditedROI(roi);
  emit ROINormalChanged(roi);
}

void TrackView::SetROIType(int type, ROI* roi)
{
  if (!(roi = ResolveROI(roi)))
    return;
  roi->SetType(type, true);
  roi->RebuildActor(nullptr, true);
  MarkChangedROIFilters(roi);
  // Marking the filters does not redraw anything by itself. MayUpdate is asked first, and the view
  // is rendered here only when it returns false. This path announces ROITypeChanged but not
  // ROIEdited, because it does not go through UpdateEditedROI.
  if (!MayUpdate(false))
    Render();
  emit ROITypeChanged(roi, type);
}

void TrackView::SetROIForGrid(int n, ROI* roi)
{
  if (!(roi = ResolveROI(roi)))
    return;
  roi->SetForGrid(n != 0);
  roi->RebuildActor(nullptr, true);
  MarkChangedROIFilters(roi);
  if (!MayUpdate(false))
    Render();
}

void TrackView::SetROICenter(int* voxel3, ROI* roi)
{
  if (!voxel3 || !(roi = ResolveROI(roi)))
    return;
  roi->SetCenter(voxel3, true);
  UpdateMovedROI(roi);
}

void TrackView::SetROICenter(double* mm3, ROI* roi)
{
  if (!mm3 || !(roi = ResolveROI(roi)))
    return;
  int voxel[3];
  for (int k = 0; k < 3; ++k)
  {
    // A point before the grid's first face lies outside it, though it truncates to voxel 0.
    if (!(mm3[k] >= 0) || roi->m_fVoxelSize[k] <= 0)
      return;
    // With 2 mm voxels and a dimension of 64, 5.3 mm gives voxel 2, while 128 mm gives 64 and is
    // refused. The limit is tested on the double, so a huge value is turned away before the
    // conversion to int could overflow.
    const double v = std::trunc(mm3[k] / roi->m_fVoxelSize[k]);
    if (v >= roi->m_nDim[k])
      return;
    voxel[k] = int(v);
  }
  SetROICenter(voxel, roi);
}

void TrackView::DilateROI(ROI* roi)
{
  if (!(roi = ResolveROI(roi)))
    return;
  // The ROI announces its new voxels itself (ROIDataChanged), which re-filters its users.
  roi->DilateErode(1, 0);
  emit ROITypeChanged(roi, roi->m_nType);
}

// ---------------------------------------------------------------- Change propagation

void TrackView::MarkChangedROIFilters(ROI* roi)
{
  // Only flags are set here; the caller has to follow up with MayUpdate or a render. Both kinds of
  // filter that can refer to the ROI are visited in each group, then the grid's filters.
  if (!roi)
    return;
  // The loop runs over a copy, so a change to the member list during the calls below cannot
  // disturb the iteration.
  const QList<TrackGroup*> groups = m_listTrackGroups;
  for (TrackGroup* tg : groups)
  {
    for (TrackFilterByROI* filter : tg->GetROIFilters())
    {
      if (filter->GetROI() != roi)
        continue;
      filter->m_bChanged = true;
      // Disk colouring needs a disk.
      if (tg->m_nColorCode == TrackColorCodeDisk && tg->GetDiskROI() == roi && roi->m_nType != ROITypeDisk)
        SetTrackGroupColorCode(TrackColorCodeDirectional, tg);
    }
    for (TrackFilter* filter : tg->GetTrackFiltersByType(TrackFilterTypeROICutter))
      if (static_cast<TrackFilterByROICutter*>(filter)->GetROI() == roi)
        filter->m_bChanged = true;
  }
  MarkChangedGridROIFilters(roi);
}

void TrackView::UpdateEditedROI(ROI* roi)
{
  // The membership test comes before any use of the ROI, so a pointer that is no longer in the
  // view is ignored.
  if (!roi || !m_listROIs.contains(roi))
    return;
  MarkChangedROIFilters(roi);
  roi->RebuildActor(nullptr, true);
  if (!MayUpdate(false))
    Render();
  emit ROIEdited(roi);
}

void TrackView::UpdateEditedROI()
{
  // Meant to be connected to a ROI's signal: sender() is null in a direct call, and then nothing
  // happens.
  if (auto* roi = qobject_cast<ROI*>(sender()))
    UpdateEditedROI(roi);
}

void TrackView::UpdateMovedROI(ROI* roi)
{
  if (!roi || !m_listROIs.contains(roi))
    return;
  MarkChangedROIFilters(roi);
  // A move needs only UpdateActor, where an edit in UpdateEditedROI rebuilds the actor.
  roi->UpdateActor(nullptr, true);
  emit ROIMoved(roi);
  // The slices follow when syncing is on, and also when there is no current image and the moved
  // ROI is the current one.
  if (m_bSyncSliceToROI || (!m_pCurrentImage && roi == m_pCurrentROI))
    SyncSliceToROI(roi);
  // Links are followed one level deep and without emitting ROIMoved, so two ROIs linked to each
  // other do not loop. Entries for which ListedROI gives null are skipped.
  for (ROIData* linked : roi->m_listLinkedROIs)
    if (ROI* other = ListedROI(linked))
    {
      MarkChangedROIFilters(other);
      other->UpdateActor(nullptr, true);
    }
  if (!MayUpdate(false))
    Render();
}

// ---------------------------------------------------------------- Disk placement from tracks

bool TrackView::AutoPlacementOf(ROI*& roi, TrackGroup*& tg) const
{
  // Both arguments are outputs: roi is replaced by the resolved ROI and tg by its group. A true
  // result implies that both are non-null, which lets the callers read roi->m_nType straight after
  // it.
  roi = ResolveROI(roi);
  tg = roi ? GetTrackGroup(roi) : nullptr;
  return tg != nullptr;
}

void TrackView::AutoAlignROIDisk(ROI* roi)
{
  TrackGroup* tg = nullptr;
  if (!AutoPlacementOf(roi, tg) || roi->m_nType != ROITypeDisk)
    return;
  double v[3];
  if (!tg->GetMeanVectorAtROIDisk(roi, v))
    return;
  // A track direction has two equally valid signs; the one within 90 degrees of the present normal
  // is kept so that the disk does not flip over. With normal (0, 0, 1), the mean (0, 0.6, -0.8)
  // has dot product -0.8 and becomes (0, -0.6, 0.8).
  if (vtkMath::Dot(v, roi->m_dNormal) < 0)
    for (double& c : v)
      c = -c;
  SetROINormal(v, roi);
}

void TrackView::AutoAlignROIDisk(TrackGroup* tg, int nEigen, ROI* roi)
{
  roi = ResolveROI(roi);
  // The caller names the group here, so it is checked against the view's list instead of being
  // looked up from the ROI.
  if (!tg || !m_listTrackGroups.contains(tg) || !roi || roi->m_nType != ROITypeDisk)
    return;
  double v[3];
  if (!tg->GetMeanVectorAtROI(roi, nEigen, v))
    return;
  if (vtkMath::Dot(v, roi->m_dNormal) < 0)
    for (double& c : v)
      c = -c;
  SetROINormal(v, roi);
}

void TrackView::AutoThresholdROIDisk(ROI* roi)
{
  TrackGroup* tg = nullptr;
  if (!AutoPlacementOf(roi, tg) || roi->m_nType != ROITypeDisk)
    return;
  double angle = 0;
  // The mean angle is in radians and the threshold in degrees. A mean of 0.2 gives 1.414 * 0.2 *
  // 180 / pi, about 16.2, so the accepted range is 0 to 16.2 degrees.
  if (tg->GetMeanAngleAtROI(roi, &angle))
    SetROIAngleThreshold(0, 1.414 * angle * 180 / 3.1415926535, roi);
}

void TrackView::AutoRadiusROIDisk(ROI* roi)
{
  TrackGroup* tg = nullptr;
  if (!AutoPlacementOf(roi, tg) || roi->m_nType != ROITypeDisk)
    return;
  double distance = 0;
  if (tg->GetMeanDistanceAtROI(roi, &distance))
  {
    // The radius is counted in lengths of the shortest voxel edge. With edges 2, 2 and 3 and a
    // mean distance of 3, it becomes 1.414 * 3 / 2 = 2.121. A mean distance of 0 changes nothing,
    // since SetROIRadius refuses it.
    const double smallest = std::min({roi->m_fVoxelSize[0], roi->m_fVoxelSize[1], roi->m_fVoxelSize[2]});
    SetROIRadius(1.414 * distance / smallest, roi);
  }
}

void TrackView::AutoCenterROIDisk(ROI* roi)
{
  TrackGroup* tg = nullptr;
  if (!AutoPlacementOf(roi, tg) || roi->m_nType != ROITypeDisk)
    return;
  double centre[3];
  // The centre goes to the millimetre overload, which leaves the ROI where it is if the point
  // falls outside the grid.
  if (tg->GetCenterOfMassAtROI(roi, centre))
    SetROICenter(centre, roi);
}

void TrackView::AutoCenterROI(ROI* roi)
{
  TrackGroup* tg = nullptr;
  if (!AutoPlacementOf(roi, tg) || (roi->m_nType != ROITypeSphere && roi->m_nType != ROITypeDisk))
    return;
  double centre[3];
  // Unlike AutoCenterROIDisk, this takes the centre of mass of the group without passing the ROI.
  if (tg->GetCenterOfMass(centre))
    SetROICenter(centre, roi);
}

bool TrackView::DetachROIFromTrackGroups(ROI* roi)
{
  // False means the user did not answer Yes and nothing was deleted. When no group has the ROI,
  // the result is true without a question.
  const QList<TrackGroup*> groups = m_listTrackGroups;
  for (TrackGroup* tg : groups)
  {
    if (!tg->HasROI(roi))
      continue;
    const QMessageBox::StandardButton answer = Prompt::Get()->Question(
        this, tr("Delete ROI"),
        tr("There are tracks associated with this ROI. These tracks will also be deleted. Do you want to "
           "continue?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
      return false;
    // Through the one deletion path, so that groups filtering by it lose those filters first.
    DeleteTrackGroup(tg, true);
    return true;
  }
  return true;
}

// ---------------------------------------------------------------- Vector drag

vtkProp* TrackView::PickVectorActor(const QPoint& pt)
{
  // Picking is skipped unless a visible group is coloured by helix angle or a visible disk exists,
  // as nothing else could be dragged.
  bool candidates = false;
  for (TrackGroup* tg : m_listTrackGroups)
    candidates |= tg->m_bVisible && tg->m_nColorCode == TrackColorCodeHelixAngle;
  for (ROI* roi : m_listROIs)
    candidates |= roi->IsVisible() && roi->m_nType == ROITypeDisk;
  if (!candidates)
    return nullptr;

  vtkNew<vtkPropCollection> props;
  GetVisibleProps(props);
  // Image slices are taken out of the pick list so that one lying in front of a disk or axis
  // cannot take the hit.
  for (auto& slice : m_actorSlice)
    props->RemoveItem(slice.GetPointer());
  vtkProp* hit = RenderWindow::PickObject(pt, props);
  if (!hit)
    return nullptr;
  for (TrackGroup* tg : m_listTrackGroups)
    if (tg->m_actorHelixAxis == hit)
    {
      // The group is made current because mouseMoveEvent and mouseReleaseEvent look for the picked
      // actor only on the current group. The interactor is switched off so that the drag does not
      // also move the camera; mouseReleaseEvent switches it on again.
      SetCurrentTrackGroup(tg);
      EnableInteractor(false);
      tg->m_bHelixVectorPicked = true;
      tg->UpdateHelixAxisActor();
      Render();
      return hit;
    }
  for (ROI* roi : m_listROIs)
    if (roi->GetActor() == hit)
    {
      SetCurrentROI(roi);
      EnableInteractor(false);
      return hit;
    }
  return nullptr;
}

void TrackView::RotateByMouse(const double* in, double* out, int dx, int dy)
{
  std::copy(in, in + 3, out);
  const double fx = kDegreesPerPixel * dx, fy = kDegreesPerPixel * dy;
  // Travel of 30 and 40 pixels gives 9 and 12 degrees, so a turn of 15. Zero travel returns the
  // copied input, since there would be no drag direction to normalize.
  const double angle = std::sqrt(fx * fx + fy * fy);
  if (angle == 0)
    return;
  vtkCamera* camera = m_renderer->GetActiveCamera();
  // The view-up vector need not be perpendicular to the projection direction; without this step,
  // side would not be of unit length and the horizontal and vertical shares would be unequal.
  camera->OrthogonalizeViewUp();
  double up[3], dop[3], side[3], drag[3], axis[3];
  camera->GetViewUp(up);
  camera->GetDirectionOfProjection(dop);
  vtkMath::Cross(up, dop, side);
  // side points to the left of the screen and Qt's y grows downwards, so drag is opposite to the
  // mouse travel. Looking along -z with y up, a move to the right gives drag -x and axis +y, which
  // turns a vector facing the viewer to the right, after the mouse.
  for (int k = 0; k < 3; ++k)
    drag[k] = fy * up[k] + fx * side[k];
  vtkMath::Normalize(drag);
  vtkMath::Cross(dop, drag, axis);
  vtkNew<vtkTransform> turn;
  turn->RotateWXYZ(angle, axis);
  turn->TransformVector(in, out);
}

void TrackView::mousePressEvent(QMouseEvent* event)
{
  // Exactly the left button with no modifier starts a vector drag; other combinations go straight
  // to the base class.
  if (event->buttons() == Qt::LeftButton && event->modifiers() == Qt::NoModifier)
  {
    m_pPickedVectorActor = PickVectorActor(event->pos());
    m_ptLastMouse = event->pos();
    if (m_pPickedVectorActor)
      setCursor(RotateCursor());
  }
  RenderWindow::mousePressEvent(event);
}

void TrackView::mouseMoveEvent(QMouseEvent* event)
{
  if (m_pPickedVectorActor)
  {
    const QPoint delta = event->pos() - m_ptLastMouse;
    const bool force = m_bForceRender;
    // Forced only while the vector setters below run, then put back to its former value.
    m_bForceRender = true;
    TrackGroup* tg = m_pCurrentTrackGroup;
    if (tg && tg->m_actorHelixAxis == m_pPickedVectorActor)
    {
      double v[3];
      RotateByMouse(tg->m_dHelixVector, v, delta.x(), delta.y());
      SetTrackGroupHelixVector(v, tg);
    }
    else if (m_pCurrentROI && m_pCurrentROI->GetActor() == m_pPickedVectorActor)
    {
      double v[3];
      RotateByMouse(m_pCurrentROI->m_dNormal, v, delta.x(), delta.y());
      SetROINormal(v, m_pCurrentROI);
    }
    m_bForceRender = force;
    // Each move is measured from the previous one, because the vector turned is the one already
    // updated by the last step.
    m_ptLastMouse = event->pos();
  }
  RenderWindow::mouseMoveEvent(event);
}

void TrackView::mouseReleaseEvent(QMouseEvent* event)
{
  TrackGroup* tg = m_pCurrentTrackGroup;
  // This must run before the picked actor is cleared below, as that pointer tells whether a helix
  // axis was being dragged.
  if (tg && m_pPickedVectorActor && tg->m_actorHelixAxis == m_pPickedVectorActor)
  {
    tg->m_bHelixVectorPicked = false;
    tg->UpdateHelixAxisActor();
    Render();
  }
  EnableInteractor(true);
  m_pPickedVectorActor = nullptr;
  unsetCursor();
  RenderWindow::mouseReleaseEvent(event);
}

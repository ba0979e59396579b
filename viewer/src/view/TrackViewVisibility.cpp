// Visibility of ROIs and segmentations, the name labels of scene objects and their activation (a
// click in the overview panel or a pick in the view brings an object's page forward).

#include "TrackView.h"

#include "MainWindow.h"
#include "ROI.h"
#include "Segmentation.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "vtkFilledCaptionActor2D.h"

#include <QMouseEvent>

#include <vtkFollower.h>

// ---------------------------------------------------------------- ROIs and segmentations

void TrackView::ShowROI(ROI* roi, bool bShow, bool bRedraw)
{
  // A request that matches the current state returns before either signal, so listeners hear only
  // of real changes. The list test compares pointers and comes before IsVisible, so an ROI that
  // has left the list is not dereferenced.
  if (!roi || !m_listROIs.contains(roi) || roi->IsVisible() == bShow)
    return;
  roi->Show(bShow);
  emit ROIShown(roi, bShow);
  emit ROIVisibilityChanged(roi, bShow ? 1 : 0);
  // With bRedraw false, neither the clipping range nor the picture is updated, and drawing is left
  // to the caller. The bulk methods use this to render once after the loop instead of once per
  // ROI.
  if (bRedraw)
  {
    ResetCameraClippingRange();
    Render();
  }
}

void TrackView::SetROIVisibility(int v, ROI* roi)
{
  // Any positive v shows the ROI, so a partially checked Qt box (1) counts the same as a checked
  // one (2).
  ShowROI(ResolveROI(roi), v > 0, true);
}

void TrackView::ShowROI()
{
  // A null current ROI needs no test here, because the three-argument overload returns on it.
  ShowROI(m_pCurrentROI, true, true);
}

void TrackView::HideROI()
{
  ShowROI(m_pCurrentROI, false, true);
}

void TrackView::ShowAllROIs()
{
  // The loop walks a copy because ShowROI emits signals, and a slot that changes m_listROIs would
  // otherwise disturb the iteration. An ROI dropped from the list meanwhile is turned away by
  // ShowROI's own list test.
  const QList<ROI*> rois = m_listROIs;
  for (ROI* roi : rois)
    ShowROI(roi, true, false);
  Render();
}

void TrackView::HideAllROIs()
{
  const QList<ROI*> rois = m_listROIs;
  for (ROI* roi : rois)
    ShowROI(roi, false, false);
  Render();
}

void TrackView::ShowSegmentation(Segmentation* seg, bool bShow, bool bRedraw)
{
  // The order of the tests matters as in ShowROI: null first, then membership, and only then a
  // call on the object.
  if (!seg || !m_listSegmentations.contains(seg) || seg->IsVisible() == bShow)
    return;
  seg->Show(bShow);
  emit SegmentationShown(seg, bShow);
  emit SegmentationVisibilityChanged(seg, bShow ? 1 : 0);
  if (bRedraw)
  {
    ResetCameraClippingRange();
    Render();
  }
}

void TrackView::ShowSegmentation()
{
  ShowSegmentation(m_pCurrentSegmentation, true, true);
}

void TrackView::HideSegmentation()
{
  ShowSegmentation(m_pCurrentSegmentation, false, true);
}

void TrackView::ShowAllSegmentations()
{
  const QList<Segmentation*> segmentations = m_listSegmentations;
  for (Segmentation* seg : segmentations)
    ShowSegmentation(seg, true, false);
  Render();
}

void TrackView::HideAllSegmentations()
{
  const QList<Segmentation*> segmentations = m_listSegmentations;
  for (Segmentation* seg : segmentations)
    ShowSegmentation(seg, false, false);
  Render();
}

// ---------------------------------------------------------------- Name labels

void TrackView::ShowObjectAnnotation(SceneObjectData* obj, int nVisibility, bool bRender)
{
  if (!obj)
    return;
  // Unlike ShowROI, nothing here tests for an unchanged state, so the signal goes out on every
  // call with a non-null object, after the optional render.
  obj->GetAnnotationActor()->SetVisibility(nVisibility);
  if (bRender)
    Render();
  emit ObjectAnnotationVisibilityChanged(obj, nVisibility);
}

void TrackView::SetObjectAnnotationPosition(SceneObjectData* obj, double x, double y, double z, bool bRender)
{
  if (!obj)
    return;
  // The object has two label actors, and both get the same point so that they cannot drift apart.
  obj->GetAnnotationActor()->SetPosition(x, y, z);
  obj->GetCaptionActor()->SetAttachmentPoint(x, y, z);
  if (bRender)
    Render();
  emit ObjectAnnotationPositionChanged(obj, x, y, z);
}

void TrackView::ShowAllTrackGroupAnnotations(bool b)
{
  const QList<TrackGroup*> groups = m_listTrackGroups;
  for (TrackGroup* tg : groups)
    ShowObjectAnnotation(tg, b ? 1 : 0, false);
  Render();
}

void TrackView::HideAllTrackGroupAnnotations()
{
  ShowAllTrackGroupAnnotations(false);
}

void TrackView::ShowAllROIAnnotations(bool b)
{
  const QList<ROI*> rois = m_listROIs;
  for (ROI* roi : rois)
    ShowObjectAnnotation(roi, b ? 1 : 0, false);
  Render();
}

void TrackView::HideAllROIAnnotations()
{
  ShowAllROIAnnotations(false);
}

void TrackView::ShowAnnotation(int v)
{
  m_bShowAnnotation = v > 0;
  UpdateView();
}

// ---------------------------------------------------------------- Activation

void TrackView::TriggerTrackGroup(TrackGroup* tg)
{
  if (!tg || !m_listTrackGroups.contains(tg))
    return;
  // A group picked while one of its own ROIs is current keeps that ROI; otherwise its first ROI
  // filter's ROI comes forward.
  const QList<TrackFilterByROI*> filters = tg->GetROIFilters();
  // The isEmpty test has to come first, since first() below needs a non-empty list. If ListedROI
  // gives null, the current ROI stays, and the group's signal is still emitted.
  if (!filters.isEmpty() && !(m_pCurrentROI && tg->HasROI(m_pCurrentROI)))
    if (ROI* roi = ListedROI(filters.first()->GetROI()))
      SetCurrentROI(roi);
  emit TrackGroupTriggered(tg);
}

void TrackView::TriggerROI(ROI* roi)
{
  // Without a current track group nothing is emitted; the HasROI call below also relies on that
  // pointer being set.
  if (!roi || !m_listROIs.contains(roi) || !m_pCurrentTrackGroup)
    return;
  if (!m_pCurrentTrackGroup->HasROI(roi))
  {
    // The loop does not stop at a match: if the second and third groups both use the ROI, each is
    // made current in turn and the third comes last.
    const QList<TrackGroup*> groups = m_listTrackGroups;
    for (TrackGroup* tg : groups)
      if (tg->HasROI(roi))
        SetCurrentTrackGroup(tg);
  }
  emit ROITriggered(roi);
}

void TrackView::TriggerSegmentation(Segmentation* seg)
{
  if (seg && m_pCurrentSegmentation)
    emit SegmentationTriggered(seg);
}

void TrackView::mouseDoubleClickEvent(QMouseEvent* event)
{
  // The base class sees every double click first, whichever button was used; only the left one
  // toggles the panel.
  QVTKWidget::mouseDoubleClickEvent(event);
  if (event->button() != Qt::LeftButton)
    return;
  if (MainWindow* window = MainWindow::GetMainWindow(this))
    window->ToggleImagePanel();
}

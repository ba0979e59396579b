// The 3-D view's ODF object and grid groups: the grid-group list with its current group, new groups
// over the document's grid elements, their re-filtering and props, and the single ODF glyph object.

#include "TrackView.h"

#include "GridFilterByROI.h"
#include "GridFilterBySlice.h"
#include "GridGroup.h"
#include "ImageData.h"
#include "MyVTKUtils.h"
#include "OdfData.h"
#include "OdfObject.h"
#include "ROI.h"
#include "TrackDoc.h"

#include <vtkActor.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <memory>

// ---------------------------------------------------------------- Queries

int TrackView::AssignGridGroupID(int preferred)
{
  // AssignObjectID takes the common base type, so the grid groups are copied into a list of base
  // pointers first.
  QList<SceneObjectData*> objects;
  for (GridGroup* gg : m_listGridGroups)
    objects.append(gg);
  return AssignObjectID(objects, preferred);
}

// True also when there are no grid groups at all.
bool TrackView::IsROIFreeOfGridGroups(ROI* roi) const
{
  for (GridGroup* gg : m_listGridGroups)
    if (gg->HasROI(roi))
      return false;
  return true;
}

// Names are compared without regard to case. With groups "Grid 2" and "grid 1", the candidate
// "Grid 1" fails on the second, "Grid 2" then fails on the first, and "Grid 3" is returned.
QString TrackView::UniqueGridGroupName() const
{
  int n = 1;
  QString name = QStringLiteral("Grid 1");
  for (int i = 0; i < m_listGridGroups.size(); ++i)
  {
    if (m_listGridGroups[i]->GetName().toLower() == name.toLower())
    {
      name = QStringLiteral("Grid %1").arg(++n);
      // The loop's increment turns this into 0: groups already passed must be checked against the
      // new candidate too.
      i = -1;
    }
  }
  return name;
}

// The group returned is not in the list yet; the caller has to hand it to AddGridGroup. Null comes
// back only when there is neither a given nor a current document.
GridGroup* TrackView::InitializeNewGridGroup(TrackDoc* doc)
{
  if (!doc)
    doc = GetDocument();
  if (!doc)
    return nullptr;
  const int dim[3] = {doc->m_nDim[0], doc->m_nDim[1], doc->m_nDim[2]};
  auto* gg = new GridGroup(doc->m_tracks, doc->m_listGridElements.data(),
                           long(doc->m_listGridElements.size()), dim, doc->m_fVoxelSize);
  gg->SetID(AssignGridGroupID(-1));
  const bool mm = m_nLengthUnit != LengthUnitVoxel;
  // The longest length and the unit flag must agree, so both follow from mm. Every unit other than
  // voxels counts as mm here.
  const double longest = mm ? doc->m_fMaxGridLength : doc->m_fMaxGridLengthInVoxel;
  // The extra 1.0 keeps the longest element inside the range: a longest length of 37.2 gives 0 to
  // 38.2.
  gg->SetLengthThreshold(0, longest + 1.0, mm);
  gg->SetName(UniqueGridGroupName());
  return gg;
}

// ---------------------------------------------------------------- Grid groups

void TrackView::GridNew()
{
  TrackDoc* doc = GetDocument();
  if (!doc)
    return;
  GridGroup* gg = InitializeNewGridGroup(doc);
  for (int plane = 0; plane < 3; ++plane)
  {
    // The group takes ownership of the filter; the returned pointer is only borrowed to switch it
    // off.
    GridFilter* filter = gg->AddFilter(std::make_unique<GridFilterBySlice>(plane, doc->m_nDim[plane] / 2, 1));
    // The coronal slab alone keeps a first look at a large grid readable.
    if (plane != 1)
      filter->SetEnabled(false);
  }
  AddGridGroup(gg);
}

// A group already listed is refused, which also keeps the connections below from being made twice.
void TrackView::AddGridGroup(GridGroup* gg)
{
  if (!gg || m_listGridGroups.contains(gg))
    return;
  m_listGridGroups.append(gg);
  // Queued, so the update runs from the event loop later and not inside the code that changed the
  // filter.
  connect(
      gg, &GridGroup::FilterChanged, this, [this]() { MayUpdate(false); }, Qt::QueuedConnection);
  connect(
      gg, &SceneObjectData::PropChanged, this, [this]() { UpdateView(); }, Qt::QueuedConnection);
  // Showing or hiding only flips the actors and the slab frames go with the group: draw it at once,
  // not at the next camera move.
  connect(
      gg, &SceneObjectData::VisibilityChanged, this, [this]() { UpdateView(); }, Qt::QueuedConnection);
  // Filters are refreshed before the actors are built, since the build draws on what passed them.
  gg->RefreshAllFilters();
  gg->StartUpdateActors(this, m_bForceRender);
  emit GridGroupAdded(gg);
  // Selected only after GridGroupAdded, so that listeners know the group before they hear that it
  // is current.
  SetCurrentGridGroup(gg);
  if (m_bForceRender)
    UpdateView();
}

// Returns true only if the current group changed. Choosing the current group again just repeats
// GridGroupSelected, null clears the selection, and an unlisted group is refused.
bool TrackView::SetCurrentGridGroup(GridGroup* gg)
{
  if (gg == m_pCurrentGridGroup)
  {
    if (gg)
      emit GridGroupSelected(gg);
    return false;
  }
  if (gg && !m_listGridGroups.contains(gg))
    return false;
  m_pCurrentGridGroup = gg;
  // Two overloads of one signal: the first carries the group, the second only whether there is
  // one.
  emit CurrentGridGroupChanged(gg);
  emit CurrentGridGroupChanged(gg != nullptr);
  return true;
}

void TrackView::DeleteGridGroup(GridGroup* gg, bool bRedraw)
{
  if (!gg)
    gg = m_pCurrentGridGroup;
  const int index = gg ? int(m_listGridGroups.indexOf(gg)) : -1;
  if (index < 0)
    return;
  // Off the list first, then announced, then deleted: listeners no longer find the group in the
  // view but can still use the pointer they receive.
  m_listGridGroups.removeAt(index);
  emit GridGroupDeleted(gg, gg->GetID());
  delete gg;
  // The group that moved into the free place becomes current, or the new last one: deleting index
  // 2 of three gives min(2, 1) = 1.
  SetCurrentGridGroup(m_listGridGroups.isEmpty()
                          ? nullptr
                          : m_listGridGroups[std::min(index, int(m_listGridGroups.size()) - 1)]);
  if (bRedraw)
    UpdateView();
}

void TrackView::DeleteAllGridGroups()
{
  // Each pass deletes without redrawing; the single UpdateView below covers them all.
  while (!m_listGridGroups.isEmpty())
    DeleteGridGroup(m_listGridGroups.first(), false);
  UpdateView();
}

// Keeps the current ROI if the group already uses it. Otherwise the ROI of the group's first ROI
// filter is selected, provided the view still lists it.
void TrackView::TriggerGridGroup(GridGroup* gg)
{
  if (!gg || !m_listGridGroups.contains(gg))
    return;
  const QList<GridFilterByROI*> filters = gg->GetROIFilters();
  if (!filters.isEmpty() && !(m_pCurrentROI && gg->HasROI(m_pCurrentROI)))
    if (ROI* roi = ListedROI(filters.first()->GetROI()))
      SetCurrentROI(roi);
  emit GridGroupTriggered(gg);
}

// Only notifies the filters that use roi; no group is re-filtered here.
void TrackView::MarkChangedGridROIFilters(ROI* roi)
{
  for (GridGroup* gg : m_listGridGroups)
    for (GridFilterByROI* filter : gg->GetROIFilters())
      if (filter->GetROI() == roi)
        emit filter->Modified();
}

// Grid groups are given the track array's address when they are made, so after the array moves
// each one needs the new address.
void TrackView::UpdateGridTrackData(Track* tracks)
{
  for (GridGroup* gg : m_listGridGroups)
    gg->SetTracks(tracks);
}

// ---------------------------------------------------------------- Update steps

bool TrackView::MayUpdateGridGroups()
{
  // Changed filters need a new filter pass and new actors; stale actors alone are rebuilt from the
  // existing filter result. The return value tells whether at least one build was started.
  bool started = false;
  for (GridGroup* gg : m_listGridGroups)
  {
    if (gg->AreFiltersChanged())
    {
      gg->RefreshAllFilters();
      gg->StartUpdateActors(this, true);
      started = true;
    }
    else if (gg->AreActorsStale())
    {
      gg->StartUpdateActors(this, true);
      started = true;
    }
  }
  return started;
}

void TrackView::AddGridGroupActors()
{
  for (GridGroup* gg : m_listGridGroups)
    for (const vtkSmartPointer<vtkActor>& actor : gg->GetActors())
      m_renderer->AddActor(actor);
}

// bounds holds a minimum and maximum for each axis. Every enabled slice filter of a visible group
// gets a box that keeps these bounds except along its own axis.
void TrackView::AddGridSliceFrames(const double* bounds)
{
  TrackDoc* doc = GetDocument();
  if (!doc)
    return;
  for (GridGroup* gg : m_listGridGroups)
  {
    if (!gg->IsVisible())
      continue;
    for (GridFilter* f : gg->GetFilters())
    {
      // The type test is what makes the static_cast below valid.
      if (f->GetType() != GridFilter::GridFilterTypeSlice || !f->IsEnabled())
        continue;
      const auto* filter = static_cast<GridFilterBySlice*>(f);
      const int p = filter->GetPlane();
      // p indexes both the box and the voxel sizes, so values outside 0 to 2 are skipped.
      if (filter->GetFrameVisibility() == 0 || p < 0 || p > 2)
        continue;
      double box[6];
      std::copy(bounds, bounds + 6, box);
      // Slice number times voxel size: slice 10 with thickness 1 and voxel size 2 spans 20 to 22.
      box[2 * p] = double(float(filter->GetSlice()) * doc->m_fVoxelSize[p]);
      box[2 * p + 1] = box[2 * p] + double(float(filter->GetThickness()) * doc->m_fVoxelSize[p]);
      vtkNew<vtkActor> frame;
      MyVTKUtils::BuildBoxFrame(box, frame);
      // Otherwise a click could hit the frame instead of the object behind it.
      frame->PickableOff();
      m_renderer->AddActor(frame);
    }
  }
}

void TrackView::AddOdfActor()
{
  if (m_pOdfObject && m_pOdfObject->GetActor())
    m_renderer->AddActor(m_pOdfObject->GetActor());
}

// ---------------------------------------------------------------- ODF object

void TrackView::OnOdfDataLoaded(OdfData* data)
{
  if (!data)
    return;
  // New data goes into the existing object, so its address and connections stay valid and it is
  // not announced again.
  if (m_pOdfObject)
  {
    m_pOdfObject->SetScalarData(data);
    return;
  }
  int dim[3];
  float voxelSize[3];
  // Without volume information no object is made and no signal is sent.
  if (!GetVolumeInfo(dim, voxelSize))
    return;
  m_pOdfObject = std::make_unique<OdfObject>(data, dim, voxelSize);
  connect(
      m_pOdfObject.get(), &SceneObjectData::PropUpdated, this, [this]() { Refresh(); }, Qt::QueuedConnection);
  if (m_pCurrentImage && m_pCurrentImage->m_image)
    m_pOdfObject->SetMaskData(m_pCurrentImage->m_image);
  UpdateView();
  emit OdfObjectAvailable(m_pOdfObject.get());
  emit CurrentOdfObjectChanged(true);
}

void TrackView::CleanUpOdfAndGrids()
{
  if (m_pOdfObject)
  {
    // Reset before the signal, so that listeners asking the view find no object any more.
    m_pOdfObject.reset();
    // Panels still showing the object let go of it here.
    emit CurrentOdfObjectChanged(false);
  }
  SetCurrentGridGroup(nullptr);
  // The list is emptied before the groups are deleted, so code that runs during their destruction
  // finds no dying group in it.
  const QList<GridGroup*> groups = m_listGridGroups;
  m_listGridGroups.clear();
  qDeleteAll(groups);
}

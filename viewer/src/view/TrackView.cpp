/*
 * Keeps the scene of a tractography view (track groups, ROIs, images, segmentations) and turns
 * changes to it into VTK actors and Qt signals. A changed filter leads to MayUpdate, which
 * refreshes stale groups and starts their actor builds; UpdateProps then refills the renderer from
 * the object lists, and Render draws it. The lists own the groups, ROIs and segmentations, while
 * images stay with the document. The current-object pointers only refer to such objects and are
 * moved on after a deletion. Changes to the shared colour look-up table are made under its mutex.
 */
#include "TrackView.h"

#include "ImageData.h"
#include "LookUpTable.h"
#include "MainWindow.h"
#include "MyVTKUtils.h"
#include "OdfObject.h"
#include "Prompt.h"
#include "ROI.h"
#include "ROIFromGrid.h"
#include "Segmentation.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackGroup.h"

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QSettings>

#include <vtkActor.h>
#include <vtkAnnotatedCubeActor.h>
#include <vtkCamera.h>
#include <vtkColorTransferFunction.h>
#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkFixedPointVolumeRayCastMapper.h>
#include <vtkFollower.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageActor.h>
#include <vtkImageCast.h>
#include <vtkImageData.h>
#include <vtkLightKit.h>
#include <vtkLineSource.h>
#include <vtkLookupTable.h>
#include <vtkMath.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkPiecewiseFunction.h>
#include <vtkPolyDataMapper.h>
#include <vtkProp3D.h>
#include <vtkPropCollection.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkScalarBarActor.h>
#include <vtkTubeFilter.h>
#include <vtkVolume.h>
#include <vtkVolumeProperty.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

// Abandons a render as soon as window-system events are pending, so that a heavy scene does not
// hold up the user's next camera move.
class AbortRenderCallback : public vtkCommand
{
public:
  // VTK objects are created through New with one reference; vtkNew in the view's constructor calls
  // it.
  static AbortRenderCallback* New() { return new AbortRenderCallback; }
  vtkTypeMacro(AbortRenderCallback, vtkCommand);

  // The caller is compared with the stored window, so an event from another object, or a command
  // without a window, leaves the render running.
  void Execute(vtkObject* caller, unsigned long, void*) override
  {
    if (m_renderWindow && caller == m_renderWindow && m_renderWindow->GetEventPending())
      m_renderWindow->SetAbortRender(1);
  }

  vtkRenderWindow* m_renderWindow = nullptr; // not owned: the window owns this command

protected:
  // Protected because VTK objects are reference counted: they are released through Delete, not by
  // a direct delete or by leaving the stack.
  AbortRenderCallback() = default;
  ~AbortRenderCallback() override = default;

private:
  AbortRenderCallback(const AbortRenderCallback&) = delete;
  void operator=(const AbortRenderCallback&) = delete;
};

// tan 15 degrees: the volume fills a 30 degree view angle.
constexpr double kTan15 = 0.2679492002394105;

// TrackNew enables the y slice filter from this count upward, so exactly 1,000,000 segments
// already count as large.
constexpr int kSegmentsForFullView = 1000000;

// Shared by SaveROISettings and RestoreROISettings, which must agree on the key to find the stored
// thresholds again.
const char* const kROIThresholdKey = "ROI/Threshold";

// Scales the vector to length 1 in place: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). A zero
// vector stays zero, which avoids a division by zero and lets UpdateLutVector test for it
// afterwards.
void NormalizeUnlessZero(double* v)
{
  const double len = vtkMath::Norm(v);
  if (len != 0)
    for (int k = 0; k < 3; ++k)
      v[k] /= len;
}

// "ROI/Threshold" as whole (path, low, high) triples.
QVariantList ReadROIThresholdList(const QSettings& settings)
{
  QVariantList list = settings.value(kROIThresholdKey).toList();
  // A damaged list of 7 entries loses its last one and keeps two whole triples, so the two
  // thresholds after a path can be read without a further check.
  while (list.size() % 3 != 0)
    list.removeLast();
  return list;
}

// Index of the triple of that path; -1 when none.
int FindROIThreshold(const QVariantList& list, const QString& path)
{
  // Steps over whole triples, so a threshold is not compared with the path. The first match wins.
  for (int i = 0; i + 2 < list.size(); i += 3)
    if (list[i].toString() == path)
      return i;
  return -1;
}

} // namespace

// ---------------------------------------------------------------- Life cycle

TrackView::TrackView(QWidget* parent, Qt::WindowFlags flags)
    : RenderWindow(parent, flags), m_pCurrentTrackGroup(nullptr), m_pCurrentImage(nullptr),
      m_pCurrentROI(nullptr), m_pCurrentSegmentation(nullptr), m_lut(nullptr), m_bForceRender(false),
      m_bSyncSliceToROI(false), m_nLengthUnit(LengthUnitMillimeter), m_nCoordinateAnnotation(0),
      m_bVolumeRemapped(false), m_bShowAnnotation(true), m_dCutPlaneRatio(0),
      m_bHideLongSegmentsDefault(false)
{
  for (int k = 0; k < 3; ++k)
  {
    m_nSlice[k] = 0;
    m_dLandmarkPoint[k][0] = m_dLandmarkPoint[k][1] = m_dLandmarkPoint[k][2] = 0;
  }

  for (int k = 0; k < 3; ++k)
  {
    m_actorSlice[k] = vtkSmartPointer<vtkImageActor>::New();
    m_actorSlice[k]->PickableOn();
    m_actorSliceLine[k] = vtkSmartPointer<vtkActor>::New();
    m_actorSliceLine[k]->GetProperty()->SetColor(0.75, 0.75, 0.75);
    m_actorSliceLine[k]->GetProperty()->SetAmbient(0);
    m_actorSliceLine[k]->GetProperty()->SetDiffuse(1);
  }

  // Must exist before Initialize, which locks the table's mutex and builds the orientation marker
  // from its reference vectors.
  m_lut = new LookUpTable(0);

  // The scene is drawn in layer 0 and the orientation marker over it in layer 1.
  GetRenderWindow()->SetNumberOfLayers(2);
  m_renderer->SetLayer(0);
  m_rendererOverlay = vtkSmartPointer<vtkRenderer>::New();
  m_rendererOverlay->SetLayer(1);
  // Fractions of the window: x from 0.915 to 1 and y from 0 to 0.085, the lower right corner.
  m_rendererOverlay->SetViewport(0.915, 0, 1.0, 0.085);
  // Mouse events in this corner go to the main renderer, so that dragging there still moves the
  // scene.
  m_rendererOverlay->InteractiveOff();
  {
    vtkNew<vtkLightKit> kit;
    // A light kit divides the key light's intensity by these ratios: the smaller head ratio
    // brightens the head light, and the larger back and fill ratios dim theirs.
    kit->SetKeyToHeadRatio(kit->GetKeyToHeadRatio() / 1.75);
    kit->SetKeyToBackRatio(kit->GetKeyToBackRatio() * 2);
    kit->SetKeyToFillRatio(kit->GetKeyToFillRatio() * 1.5);
    kit->AddLightsToRenderer(m_rendererOverlay);
  }

  // The colour bar exists before anything can make a group current.
  m_scalarBar = vtkSmartPointer<vtkScalarBarActor>::New();
  // 1 is VTK's vertical orientation. With the position and size below, the bar spans x from 0.94
  // to 0.99 and y from 0.75 to 1, the upper right corner.
  m_scalarBar->SetOrientation(1);
  m_scalarBar->GetPositionCoordinate()->SetCoordinateSystemToNormalizedViewport();
  m_scalarBar->GetPositionCoordinate()->SetValue(0.94, 0.75);
  m_scalarBar->SetHeight(0.25);
  m_scalarBar->SetWidth(0.05);
  m_scalarBar->VisibilityOff();
  {
    // Gives the bar a table to draw with until UpdateScalarSpectrum supplies that of a group.
    vtkNew<vtkLookupTable> table;
    m_scalarBar->SetLookupTable(table);
  }

  // Every drawing of the window draws its current layers: a render due after an overlay switch is
  // done by then.
  {
    vtkNew<vtkCallbackCommand> started;
    // A lambda without captures converts to the plain function pointer that VTK wants, so the view
    // has to travel as client data.
    started->SetClientData(this);
    started->SetCallback([](vtkObject*, unsigned long, void* view, void*)
                         { static_cast<TrackView*>(view)->m_bOverlayRenderPending = false; });
    m_tagRenderStarted = m_renderer->AddObserver(vtkCommand::StartEvent, started);
  }
  ShowOverlayRenderer(true);
  Initialize();

  // Images that the main window loads are announced by the view as its own.
  if (MainWindow* window = MainWindow::GetMainWindow(this))
    connect(window, &MainWindow::ImageLoaded, this, &TrackView::ImageAdded, Qt::UniqueConnection);
  // Qt runs slots in the order of their connection: the new image becomes current first, then the
  // statistics of groups and ROIs are recomputed.
  connect(this, &TrackView::ImageAdded, this, &TrackView::SetCurrentImageData);
  connect(this, &TrackView::ImageAdded, this, [this]() { UpdateTrackGroupScalars(); });
  connect(this, &TrackView::ImageAdded, this, [this]() { UpdateROIStats(nullptr); });
  connect(this, &TrackView::ImageDeleted, this, [this]() { UpdateTrackGroupScalars(); });
  connect(this, &TrackView::ImageDeleted, this, [this]() { UpdateROIStats(nullptr); });
  connect(this, &TrackView::ROIMoved, this, &TrackView::MoveCoordinateLandmark);
  connect(this, &TrackView::ROIDeleted, this, &TrackView::DeleteCoordinateLandmark);
  // These signals recompute only the ROI they carry, whereas the image signals above pass null and
  // so recompute all of them.
  auto stats = [this](ROI* roi) { UpdateROIStats(roi); };
  connect(this, &TrackView::ROIEdited, this, stats);
  connect(this, &TrackView::ROIMoved, this, stats);
  connect(this, &TrackView::ROIRadiusChanged, this, stats);
  connect(this, &TrackView::ROIThresholdChanged, this, stats);
  connect(this, &TrackView::ROITypeChanged, this, stats);
  connect(this, &QVTKWidget::RenderTriggeredByInteractor, this, &TrackView::RenderOverlay);
  // A layer of the window cannot be drawn alone: the marker's camera follows the main camera just
  // before every interactive render, so that both layers of one frame agree.
  connect(this, &QVTKWidget::RenderRequestedByInteractor, this, &TrackView::RenderOverlay);
  connect(this, &TrackView::RenderCommitted, this, &TrackView::RenderOverlay);

  // Needs the slice actors, the look-up table and the overlay from above, because it goes through
  // setters that use them.
  RestoreSettings();

  // vtkNew gives up its reference at the end of the constructor; the observer registration then
  // keeps the command alive.
  vtkNew<AbortRenderCallback> abort;
  abort->m_renderWindow = GetRenderWindow();
  GetRenderWindow()->AddObserver(vtkCommand::AbortCheckEvent, abort, 0);

  m_bHideLongSegmentsDefault = false;
}

TrackView::~TrackView()
{
  // Nothing is drawn while the scene is taken apart, and nothing is announced: a subclass's slots
  // connected to these signals would run on an object whose own part is already destroyed.
  m_bEnableRender = false;
  // The start callback holds a raw pointer to this view, so it has to be gone before the view is.
  m_renderer->RemoveObserver(m_tagRenderStarted);
  blockSignals(true);
  CleanUp();
  // Reads the direction scheme from the look-up table, so it must run before the table is deleted.
  SaveSettings();
  delete m_lut;
  m_lut = nullptr;
}

// Brings the look-up table, landmarks, marker and camera to their starting state for the present
// document. Without a document the thresholds and the camera are left out.
void TrackView::Initialize()
{
  {
    QMutexLocker locker(m_lut->GetMutex());
    m_lut->Reset();
  }
  // Cleared first, so that UpdateLandmarkPoints falls back to its default points.
  for (int i = 0; i < 3; ++i)
    m_pLandmarkROI[i] = nullptr;
  UpdateLandmarkPoints();
  UpdateCoordinateAnnotationActors(nullptr);

  if (TrackDoc* doc = GetDocument())
  {
    const QList<double> ranges = doc->GetScalarRange();
    {
      QMutexLocker locker(m_lut->GetMutex());
      // The ranges are a flat list of low, high pairs. The bound leaves out an unpaired last
      // value: five values give two thresholds.
      for (int i = 0; i + 1 < ranges.size(); i += 2)
        m_lut->AddScalarThreshold(ranges[i], ranges[i + 1]);
    }
    // Long segments start hidden only when the header asks for it and the breaker index is
    // negative. The call also sets the default for groups made later.
    SetHideLongSegments(doc->m_header.hide_long_segments && doc->m_nBreakerIndex < 0 ? 1 : 0);
  }
  ResetCamera();
}

// Takes the scene apart list by list. The group, ROI and segmentation lists are copied and emptied
// before their objects are deleted, so code reached during a deletion finds no half-deleted member
// in them.
void TrackView::CleanUp()
{
  CleanUpOdfAndGrids();
  SetCurrentTrackGroup(nullptr);
  const QList<TrackGroup*> groups = m_listTrackGroups;
  m_listTrackGroups.clear();
  qDeleteAll(groups);

  const QList<ROI*> rois = m_listROIs;
  m_listROIs.clear();
  for (ROI* roi : rois)
  {
    // The threshold has to be read while the ROI still exists.
    SaveROISettings(roi);
    delete roi;
  }
  // The old pointer may name a deleted ROI by now; the call only compares it and replaces it with
  // null.
  SetCurrentROI(nullptr);

  for (int k = 0; k < 3; ++k)
    m_nSlice[k] = 0;
  // Only the view's pointer is dropped here; the images remain in the document's list.
  SetCurrentImageData(nullptr);
  for (int i = 0; i < 3; ++i)
    m_pLandmarkROI[i] = nullptr;

  const QList<Segmentation*> segmentations = m_listSegmentations;
  m_listSegmentations.clear();
  qDeleteAll(segmentations);
  SetCurrentSegmentation(nullptr);
}

TrackDoc* TrackView::GetDocument() const
{
  // Null when there is no document or it is of another type, so callers must test the result.
  return dynamic_cast<TrackDoc*>(GetBaseDocument());
}

vtkImageActor* TrackView::GetSliceActor(int plane) const
{
  return plane >= 0 && plane < 3 ? m_actorSlice[plane].GetPointer() : nullptr;
}

vtkActor* TrackView::GetSliceLineActor(int axis) const
{
  return axis >= 0 && axis < 3 ? m_actorSliceLine[axis].GetPointer() : nullptr;
}

vtkRenderer* TrackView::GetMainRenderer() const
{
  return m_renderer;
}

vtkRenderer* TrackView::GetOverlayRenderer() const
{
  return m_rendererOverlay;
}

vtkScalarBarActor* TrackView::GetScalarBar() const
{
  return m_scalarBar;
}

// ---------------------------------------------------------------- Identifiers and look-ups

int TrackView::AssignObjectID(const QList<SceneObjectData*>& list, int preferred)
{
  // IDs are unique only within the given list, so a group and an ROI may share one.
  QSet<int> used;
  for (const SceneObjectData* o : list)
    if (o)
      used.insert(o->GetID());
  // A preferred ID is kept when it is free; -1 asks for a new one.
  if (preferred >= 0 && !used.contains(preferred))
    return preferred;
  // std::rand gives no negative numbers, which leaves those free to mean "no preference". A number
  // already in use is drawn again.
  int id = std::rand();
  while (used.contains(id))
    id = std::rand();
  return id;
}

int TrackView::AssignTrackGroupID(int preferred)
{
  return AssignObjectID(AsSceneObjects(m_listTrackGroups), preferred);
}

int TrackView::AssignROIID(int preferred)
{
  return AssignObjectID(AsSceneObjects(m_listROIs), preferred);
}

int TrackView::AssignSegmentationID(int preferred)
{
  return AssignObjectID(AsSceneObjects(m_listSegmentations), preferred);
}

TrackGroup* TrackView::GetTrackGroup(int id) const
{
  for (TrackGroup* tg : m_listTrackGroups)
    if (tg->GetID() == id)
      return tg;
  return nullptr;
}

ROI* TrackView::GetROI(int id) const
{
  for (ROI* roi : m_listROIs)
    if (roi->GetID() == id)
      return roi;
  return nullptr;
}

// Groups are searched first: when a group and an ROI have the same ID, the group is returned.
SceneObjectData* TrackView::GetSceneObject(int id) const
{
  if (TrackGroup* tg = GetTrackGroup(id))
    return tg;
  return GetROI(id);
}

// Several groups may use the same ROI; the first one in list order is returned.
TrackGroup* TrackView::GetTrackGroup(ROI* roi) const
{
  if (!roi)
    return nullptr;
  for (TrackGroup* tg : m_listTrackGroups)
    if (tg->HasROI(roi))
      return tg;
  return nullptr;
}

int TrackView::GetROIIndex(ROI* roi) const
{
  return roi ? int(m_listROIs.indexOf(roi)) : -1;
}

// True when neither a grid group nor a track group other than the exception uses the ROI.
// DeleteAllROIs relies on this to spare ROIs that filters still refer to.
bool TrackView::IsROIFree(ROI* roi, TrackGroup* except) const
{
  for (TrackGroup* tg : m_listTrackGroups)
    if (tg != except && tg->HasROI(roi))
      return false;
  return IsROIFreeOfGridGroups(roi);
}

// Overlapping ROIs are all returned, in list order, while hidden ones are passed over. A null
// voxel gives an empty list.
QList<ROI*> TrackView::PickROIByVoxel(int* voxel3) const
{
  QList<ROI*> hits;
  if (!voxel3)
    return hits;
  for (ROI* roi : m_listROIs)
    if (roi->IsVisible() && roi->IsVoxelIn(voxel3))
      hits.append(roi);
  return hits;
}

bool TrackView::HasUnsavedROI() const
{
  for (const ROI* roi : m_listROIs)
    if (roi->IsUnsavedDrawing())
      return true;
  return false;
}

// Each output may be null when it is not wanted. Without a document the result is false and
// nothing is written.
bool TrackView::GetVolumeInfo(int* dim3, float* voxelSize3, float* origin3) const
{
  TrackDoc* doc = GetDocument();
  if (!doc)
    return false;
  for (int k = 0; k < 3; ++k)
  {
    if (dim3)
      dim3[k] = doc->m_nDim[k];
    if (voxelSize3)
      voxelSize3[k] = doc->m_fVoxelSize[k];
    if (origin3)
      origin3[k] = doc->m_fOrigin[k];
  }
  return true;
}

// Leaves out2 as it was when there is no document or no such pair, so callers should fill it
// beforehand. Index 1 reads entries 2 and 3.
void TrackView::GetLutScalarRange(int index, double* out2) const
{
  TrackDoc* doc = GetDocument();
  if (!doc || !out2)
    return;
  const QList<double> ranges = doc->GetScalarRange();
  if (index < 0 || 2 * index + 1 >= ranges.size())
    return;
  out2[0] = ranges[2 * index];
  out2[1] = ranges[2 * index + 1];
}

QVariantList TrackView::GetLutScalarList() const
{
  QVariantList list;
  if (TrackDoc* doc = GetDocument())
    for (const QString& name : doc->GetScalarList())
      list.append(name);
  return list;
}

// Tells whether a group still waits for an actor build, while IsTrackBeingBuilt tells whether one
// is running. UpdateProps holds the old scene on either, unless force render is on.
bool TrackView::IsTrackUpdateNeeded() const
{
  for (const TrackGroup* tg : m_listTrackGroups)
    if (tg->m_bNeedRebuild)
      return true;
  return false;
}

bool TrackView::IsTrackBeingBuilt() const
{
  for (const TrackGroup* tg : m_listTrackGroups)
    if (tg->m_bBuilding)
      return true;
  return false;
}

ROI* TrackView::GetCoordinateLandmark(int index) const
{
  // The QPointer yields null by itself once its ROI has been deleted.
  return index >= 0 && index < 3 ? m_pLandmarkROI[index].data() : nullptr;
}

// The pointer leads into the view's own array of three doubles, so later landmark changes show
// through it.
const double* TrackView::GetCoordinateLandmarkPoint(int index) const
{
  return index >= 0 && index < 3 ? m_dLandmarkPoint[index] : nullptr;
}

// ---------------------------------------------------------------- Current objects

bool TrackView::SetCurrentTrackGroup(TrackGroup* tg)
{
  // Choosing the current group again still announces a selection, but returns false because
  // nothing changed.
  if (tg == m_pCurrentTrackGroup)
  {
    if (tg)
      emit TrackGroupSelected(tg);
    return false;
  }
  // Only a listed group can become current, which is why AddTrackGroup appends before it selects.
  if (tg && !m_listTrackGroups.contains(tg))
    return false;
  m_pCurrentTrackGroup = tg;
  // Must follow the assignment, because the colour bar's visibility is taken from the current
  // group.
  UpdateScalarSpectrum(tg, false);
  // The signal has two overloads: one carries the group, the other only whether there is one.
  emit CurrentTrackGroupChanged(tg);
  emit CurrentTrackGroupChanged(tg != nullptr);
  return true;
}

bool TrackView::SetCurrentROI(ROI* roi)
{
  if (roi == m_pCurrentROI)
  {
    if (roi)
      emit ROISelected(roi);
    // Choosing the same ROI again brings the slices back to it if they were moved away meanwhile.
    if (m_bSyncSliceToROI)
      SyncSliceToROI(nullptr);
    return false;
  }
  if (roi && !m_listROIs.contains(roi))
    return false;
  m_pCurrentROI = roi;
  emit CurrentROIChanged(roi);
  emit CurrentROIChanged(roi != nullptr);
  if (m_bSyncSliceToROI)
    SyncSliceToROI(nullptr);
  return true;
}

bool TrackView::SetCurrentSegmentation(Segmentation* seg)
{
  if (seg == m_pCurrentSegmentation)
  {
    if (seg)
      emit SegmentationSelected(seg);
    return false;
  }
  if (seg && !m_listSegmentations.contains(seg))
    return false;
  m_pCurrentSegmentation = seg;
  emit CurrentSegmentationChanged(seg);
  emit CurrentSegmentationChanged(seg != nullptr);
  return true;
}

void TrackView::SignalCurrentTrackGroupChanged(bool bValue)
{
  emit CurrentTrackGroupChanged(bValue);
}

void TrackView::SignalCurrentImageDataChanged(bool bValue)
{
  emit CurrentImageDataChanged(bValue);
}

void TrackView::SignalCurrentROIChanged(bool bValue)
{
  emit CurrentROIChanged(bValue);
}

// ---------------------------------------------------------------- Adding objects

void TrackView::StartUpdateActors(TrackGroup* tg, bool now)
{
  tg->StartUpdateActors(this, now);
  // The group clears its rebuild mark only after a build on its thread; a build here is just as done.
  if (now)
    tg->m_bNeedRebuild = false;
}

// The view owns the group from here on and deletes it in DeleteTrackGroup or CleanUp. A null or
// already listed group is ignored.
void TrackView::AddTrackGroup(TrackGroup* tg)
{
  if (!tg || m_listTrackGroups.contains(tg))
    return;
  m_listTrackGroups.append(tg);
  // Queued, so the update runs from the event loop after the code that changed the filter has
  // finished.
  connect(
      tg, &TrackGroupData::FilterChanged, this, [this]() { MayUpdate(false); }, Qt::QueuedConnection);
  // The filters are brought up to date before the build, so that the actors are made from the
  // present selection of tracks.
  RefreshTrackGroupData(tg);
  StartUpdateActors(tg, m_bForceRender);
  emit TrackGroupAdded(tg);
  SetCurrentTrackGroup(tg);
  // With force render on, the actors are ready at this point; otherwise a build may still be
  // running and UpdateProps would keep the old scene anyway.
  if (m_bForceRender)
    UpdateView();
}

void TrackView::AddROI(ROI* roi, bool updateview)
{
  if (!roi || m_listROIs.contains(roi))
    return;
  // The label turns to face this camera, so it needs one before it is first drawn.
  roi->GetAnnotationActor()->SetCamera(m_renderer->GetActiveCamera());
  connect(roi, &ROIData::ROIDataChanged, this, qOverload<>(&TrackView::UpdateEditedROI));
  connect(
      roi, &ROI::RenderAsBlocksChanged, this, [this]() { Render(); }, Qt::QueuedConnection);
  // Listed before the calls below, since SetCurrentROI and UpdateROIStats both refuse an ROI that
  // is not in the list.
  m_listROIs.append(roi);
  emit ROIAdded(roi);
  SetCurrentROI(roi);
  roi->RebuildActor(nullptr, true);
  UpdateROIStats(roi);
  if (updateview)
    UpdateView();
}

// Makes a copy of a listed source or, for null, an empty ROI on the document's grid. The result is
// not in the list yet: the caller must pass it to AddROI or delete it.
ROI* TrackView::InitializeNewROI(ROI* source)
{
  ROI* roi = nullptr;
  if (source)
  {
    if (!m_listROIs.contains(source))
      return nullptr;
    roi = new ROI(source);
  }
  else
  {
    TrackDoc* doc = GetDocument();
    if (!doc)
      return nullptr;
    roi = new ROI(doc->m_nDim, doc->m_fVoxelSize);
  }
  // A copy needs an ID of its own, or GetROI would find only the first of the two.
  roi->SetID(AssignROIID(-1));
  return roi;
}

void TrackView::DuplicateROI(ROI* roi, bool bRedraw)
{
  if (!roi)
    roi = m_pCurrentROI;
  if (!roi || !m_listROIs.contains(roi))
    return;
  AddROI(InitializeNewROI(roi), bRedraw);
}

// A null segmentation stands for the current one. The ROI is added only after it has accepted the
// segmentation data, so a failed one is deleted without having been listed or announced.
ROI* TrackView::ROINewSegmentation(Segmentation* seg, int label, int plane, int slice)
{
  if (!seg)
    seg = m_pCurrentSegmentation;
  if (!seg || !m_listSegmentations.contains(seg))
    return nullptr;
  ROI* roi = InitializeNewROI(nullptr);
  if (!roi)
    return nullptr;
  if (!roi->SetSegmentation(seg, label, plane, slice))
  {
    delete roi;
    return nullptr;
  }
  AddROI(roi, true);
  return roi;
}

// ---------------------------------------------------------------- Deleting objects

bool TrackView::DetachTrackGroupFilters(TrackGroup* tg)
{
  // Reports whether any group lost a filter, which tells DeleteTrackGroup that there are groups to
  // filter again.
  bool any = false;
  for (TrackGroup* other : m_listTrackGroups)
  {
    if (other == tg)
      continue;
    for (TrackFilterByTrackGroup* filter : other->GetTrackGroupFilters())
    {
      if (filter->GetTrackGroup() != tg)
        continue;
      other->RemoveFilter(filter);
      emit TrackGroupFilterRemoved(other, filter);
      any = true;
    }
  }
  return any;
}

void TrackView::DeleteTrackGroup(TrackGroup* tg, bool bRedraw)
{
  DeleteTrackGroup(tg, bRedraw, true);
}

// A null group stands for the current one. The order matters: detach the filters, take the group
// off the list, announce it, delete it, and only then choose a successor.
void TrackView::DeleteTrackGroup(TrackGroup* tg, bool bRedraw, bool bRefilterDependants)
{
  if (!tg)
    tg = m_pCurrentTrackGroup;
  const int index = tg ? int(m_listTrackGroups.indexOf(tg)) : -1;
  if (index < 0)
    return;
  // Groups that filter by this one must never reach it once it is gone.
  const bool detached = DetachTrackGroupFilters(tg);
  m_listTrackGroups.removeAt(index);
  // Listeners receive a group that still exists but is no longer in the list.
  emit TrackGroupDeleted(tg, tg->GetID());
  delete tg;
  // The group that moved into the freed place becomes current, or the last one when the end was
  // removed: deleting index 2 of three gives min(2, 1) = 1.
  SetCurrentTrackGroup(m_listTrackGroups.isEmpty()
                           ? nullptr
                           : m_listTrackGroups[std::min(index, int(m_listTrackGroups.size()) - 1)]);
  // Groups that lost their filter are filtered again, unless the caller is about to delete them
  // too.
  const bool started = detached && bRefilterDependants ? MayUpdate(false) : false;
  // With force render on, a MayUpdate that started work has already updated the view, so a second
  // pass is skipped.
  if (bRedraw && !(started && m_bForceRender))
    UpdateView();
}

// Filtering the dependants again would be wasted on groups about to go, so it is turned off and
// the view is updated once at the end.
void TrackView::DeleteAllTrackGroups()
{
  while (!m_listTrackGroups.isEmpty())
    DeleteTrackGroup(m_listTrackGroups.first(), false, false);
  UpdateView();
}

void TrackView::DeleteSegmentation(Segmentation* seg, bool bRedraw)
{
  if (!seg)
    seg = m_pCurrentSegmentation;
  const int index = seg ? int(m_listSegmentations.indexOf(seg)) : -1;
  if (index < 0)
    return;
  m_listSegmentations.removeAt(index);
  emit SegmentationDeleted(seg, seg->GetID());
  delete seg;
  SetCurrentSegmentation(m_listSegmentations.isEmpty()
                             ? nullptr
                             : m_listSegmentations[std::min(index, int(m_listSegmentations.size()) - 1)]);
  if (bRedraw)
    UpdateView();
}

void TrackView::DeleteAllSegmentations()
{
  while (!m_listSegmentations.isEmpty())
  {
    Segmentation* seg = m_listSegmentations.takeFirst();
    emit SegmentationDeleted(seg, seg->GetID());
    delete seg;
  }
  // Reset once after the loop, so listeners do not see the remaining segmentations become current
  // one after another.
  SetCurrentSegmentation(nullptr);
  UpdateView();
}

// ROIs still used by a track or grid group are kept. The loop walks a copy, because entries are
// removed from the list on the way.
void TrackView::DeleteAllROIs()
{
  const QList<ROI*> rois = m_listROIs;
  // Becomes true once an ROI had cut filters. The removal stands to the left of "||" in the loop,
  // so it also runs for the ROIs that come after.
  bool uncut = false;
  for (ROI* roi : rois)
  {
    if (!IsROIFree(roi, nullptr))
      continue;
    // Cutters do not keep an ROI; groups cut by it are re-filtered whole.
    uncut = RemoveCutFilters(roi) || uncut;
    m_listROIs.removeOne(roi);
    emit ROIDeleted(roi, roi->GetID());
    delete roi;
  }
  SetCurrentROI(m_listROIs.isEmpty() ? nullptr : m_listROIs.first());
  const bool started = uncut && MayUpdate(false);
  if (!(started && m_bForceRender))
    UpdateView();
}

void TrackView::DeleteImage()
{
  TrackDoc* doc = GetDocument();
  if (!doc || !m_pCurrentImage || !doc->m_listImages.contains(m_pCurrentImage))
    return;
  ImageData* removed = m_pCurrentImage;
  // Removed before the signal goes out, so the statistics that its slots recompute cover only the
  // remaining images.
  ImageData* next = doc->RemoveImageData(removed);
  emit ImageDeleted(removed);
  SetCurrentImageData(next);
}

void TrackView::DeleteAllImages()
{
  TrackDoc* doc = GetDocument();
  if (!doc)
    return;
  ImageData* former = m_pCurrentImage;
  doc->ClearImageData();
  emit ImageDeleted(former);
  SetCurrentImageData(nullptr);
}

// ---------------------------------------------------------------- Update scheduling

bool TrackView::MayUpdate(bool bForce)
{
  // Groups that filter by other groups come after the groups they may read.
  QList<TrackGroup*> order;
  // This loop runs backwards and the next one forwards: of groups 0, 1 and 2, with only 1
  // filtering by another group, the order becomes 2, 0, 1.
  for (int i = int(m_listTrackGroups.size()) - 1; i >= 0; --i)
    if (m_listTrackGroups[i]->GetTrackGroupFilters().isEmpty())
      order.append(m_listTrackGroups[i]);
  for (TrackGroup* tg : m_listTrackGroups)
    if (!tg->GetTrackGroupFilters().isEmpty())
      order.append(tg);

  const bool now = bForce || m_bForceRender;
  bool started = false;
  for (TrackGroup* tg : order)
  {
    // A stale filter needs new data and a build, a rebuild mark only the build. Refreshing a group
    // also marks those that filter by it, and the ones later in the order are then built in this
    // same pass.
    if (tg->FilterNeedUpdate())
    {
      RefreshTrackGroupData(tg);
      StartUpdateActors(tg, now);
      emit TrackGroupStatsChanged(tg);
      started = true;
    }
    else if (tg->m_bNeedRebuild)
    {
      StartUpdateActors(tg, now);
      started = true;
    }
  }
  if (MayUpdateGridGroups())
    started = true;
  // False tells the caller that nothing was started, so any view update it wants is still its own
  // task.
  if (!started)
    return false;
  // bForce alone also builds in place, but then leaves the view update to the caller.
  if (m_bForceRender)
    UpdateView();
  if (m_pCurrentTrackGroup)
  {
    const QList<TrackFilterByTrackGroup*> filters = m_pCurrentTrackGroup->GetTrackGroupFilters();
    if (!filters.isEmpty())
      emit TrackGroupFilterChanged(m_pCurrentTrackGroup, filters.first());
  }
  return true;
}

// Refreshes a group and, through the recursive overload, the groups that filter by it directly or
// indirectly. An unlisted group is refused.
bool TrackView::RefreshTrackGroupData(TrackGroup* group)
{
  if (!group || !m_listTrackGroups.contains(group))
    return false;
  QSet<TrackGroup*> path;
  return RefreshTrackGroupData(group, path);
}

bool TrackView::RefreshTrackGroupData(TrackGroup* group, QSet<TrackGroup*>& path)
{
  // path holds the groups being refreshed above this one: a group met again closes a cycle (which
  // AddFilter refuses, but a scene or a peer may still bring) and is not followed.
  path.insert(group);
  group->RefreshAllFilters();
  RefreshTrackGroupStats(group);
  const QList<TrackGroup*> groups = m_listTrackGroups;
  for (TrackGroup* other : groups)
  {
    TrackFilterByTrackGroup* filter = other->GetTrackGroupFilter(group);
    if (!filter)
      continue;
    if (path.contains(other))
    {
      qDebug() << "TrackView::RefreshTrackGroupData(): track-group filters form a cycle at"
               << other->GetName();
      continue;
    }
    // The filter must take in the group's new result before its own group is refreshed. With B
    // filtering by A and C by B, a change in A refreshes A, B and C in that order and marks B and
    // C for rebuild; A's own build is left to the caller.
    filter->UpdateInternalROI();
    RefreshTrackGroupData(other, path);
    other->m_bNeedRebuild = true;
  }
  // Only groups above the present one are barred, not those already visited. If B and C filter by
  // A and D by both, D is refreshed twice, the second time with both inputs new.
  path.remove(group);
  return true;
}

void TrackView::RefreshTrackGroupStats(TrackGroup* group)
{
  TrackDoc* doc = GetDocument();
  if (!doc || !group)
    return;
  const int n = doc->m_header.number_of_properties;
  const int m = doc->m_nNumberOfFileScalars;
  // Image statistics are numbered after the properties and file scalars. With n = 2 and m = 3,
  // image 0 gets index 6 and image 1 index 7, with 3 and 4 as their second arguments.
  group->CalculateInternalStats(n, m);
  for (int i = 0; i < doc->m_listImages.size(); ++i)
    group->CalculateExternalStats(n + m + 1 + i, m + i);
}

void TrackView::UpdateView()
{
  UpdateProps();
  Render();
}

void TrackView::UpdateProps()
{
  // Threaded builds bring their actors with them: until every due build is in, keep the scene.
  if (!m_bForceRender && (IsTrackUpdateNeeded() || IsTrackBeingBuilt()))
    return;

  // The scene is refilled from nothing, so an actor of a deleted object cannot linger. In turn,
  // whatever should stay visible has to be added again on each pass.
  m_renderer->RemoveAllViewProps();
  TrackDoc* doc = GetDocument();
  if (!doc)
    return;

  for (TrackGroup* tg : m_listTrackGroups)
  {
    for (vtkActor* actor : tg->GetActors())
      m_renderer->AddActor(actor);
    if (tg->m_nColorCode == TrackColorCodeHelixAngle)
      m_renderer->AddActor(tg->m_actorHelixAxis);
  }
  AddGridGroupActors();
  for (ROI* roi : m_listROIs)
    m_renderer->AddActor(roi->GetActor());
  // The slice actors and their lines have nothing to show without an image, so they stay out of
  // the scene.
  if (m_pCurrentImage)
    for (int k = 0; k < 3; ++k)
    {
      m_renderer->AddActor(m_actorSlice[k]);
      m_renderer->AddActor(m_actorSliceLine[k]);
    }
  for (Segmentation* seg : m_listSegmentations)
    for (vtkActor* actor : seg->GetActors())
      m_renderer->AddActor(actor);

  // Frame box of a slice filter: the tracks' bounds less half a voxel on each side, and the slab of
  // the filter across its plane.
  double bounds[6];
  doc->GetBounds(bounds);
  for (int k = 0; k < 3; ++k)
  {
    bounds[2 * k] += 0.5 * doc->m_fVoxelSize[k];
    bounds[2 * k + 1] -= 0.5 * doc->m_fVoxelSize[k];
  }
  for (TrackGroup* tg : m_listTrackGroups)
  {
    if (!tg->m_bVisible)
      continue;
    for (TrackFilterBySlice* filter : tg->GetSliceFilters())
    {
      // The plane serves as an index into the box and the voxel sizes below, so a value outside 0
      // to 2 must be passed over.
      if (!filter->m_bEnabled || !filter->m_bVisible || filter->m_nPlane < 0 || filter->m_nPlane > 2)
        continue;
      const int p = filter->m_nPlane;
      double box[6];
      std::copy(bounds, bounds + 6, box);
      // Slice 10 with thickness 2 and a voxel size of 1.5 gives a slab from 15 to 18.
      box[2 * p] = double(float(filter->m_nSlice) * doc->m_fVoxelSize[p]);
      box[2 * p + 1] = box[2 * p] + double(float(filter->m_nThickness) * doc->m_fVoxelSize[p]);
      // Made anew on each pass; the renderer's reference keeps it until the next refill removes
      // it.
      vtkNew<vtkActor> frame;
      MyVTKUtils::BuildBoxFrame(box, frame);
      // Picks go through the frame to what lies behind it.
      frame->PickableOff();
      m_renderer->AddActor(frame);
    }
  }
  AddGridSliceFrames(bounds);
  AddOdfActor();

  if (m_bShowAnnotation)
  {
    // The labels are given the camera again on each pass, as the renderer may have a different one
    // since the object was added.
    vtkCamera* camera = m_renderer->GetActiveCamera();
    for (ROI* roi : m_listROIs)
    {
      roi->GetAnnotationActor()->SetCamera(camera);
      m_renderer->AddActor(roi->GetAnnotationActor());
    }
    for (TrackGroup* tg : m_listTrackGroups)
    {
      tg->GetAnnotationActor()->SetCamera(camera);
      m_renderer->AddActor(tg->GetAnnotationActor());
    }
  }
  m_renderer->AddViewProp(m_scalarBar);

  RenderWindow::UpdateProps();
}

void TrackView::Render()
{
  RenderWindow::Render();
}

void TrackView::CommitRender()
{
  // Comes before the drawing: RenderOverlay is connected to this signal and sets the marker's
  // camera for the frame drawn next.
  emit RenderCommitted();
  RenderSelf();
}

void TrackView::CommitUpdate()
{
  update();
}

void TrackView::UpdateTrackData(Track* tracks, long count, int breakerIndex)
{
  for (TrackGroup* tg : m_listTrackGroups)
  {
    tg->UpdateTrackData(tracks, count);
    tg->m_nBreakerScalarIndex = breakerIndex;
  }
  UpdateGridTrackData(tracks);
}

void TrackView::SetForceRender(int value)
{
  m_bForceRender = value > 0;
}

// ---------------------------------------------------------------- Slices and images

void TrackView::BuildSliceLine(int axis)
{
  TrackDoc* doc = GetDocument();
  if (!doc || axis < 0 || axis > 2)
    return;
  const float* v = doc->m_fVoxelSize;
  double p1[3], p2[3];
  // The line lies where the other two slices cross, so both ends share those voxel centres and
  // only the coordinate along the axis is replaced below. Slice 4 at voxel size 2 lies at 4.5 * 2
  // = 9.
  for (int i = 0; i < 3; ++i)
    p1[i] = p2[i] = (m_nSlice[i] + 0.5) * v[i];
  p1[axis] = 0.5 * v[axis];
  // Ends at the centre of the last voxel. In a volume one voxel deep both ends would coincide, so
  // 0.001 is added to give the tube filter a line with some length.
  p2[axis] = (doc->m_nDim[axis] - 0.5) * v[axis] + (doc->m_nDim[axis] == 1 ? 0.001 : 0);

  vtkNew<vtkLineSource> line;
  line->SetPoint1(p1);
  line->SetPoint2(p2);
  vtkNew<vtkTubeFilter> tube;
  tube->SetInputConnection(line->GetOutputPort());
  // Follows the smallest voxel side, so the line stays thin next to the voxels: a side of 2 gives
  // a radius of 0.05.
  tube->SetRadius(0.025 * std::min({v[0], v[1], v[2]}));
  tube->SetNumberOfSides(8);
  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputConnection(tube->GetOutputPort());
  // Only the mapper is exchanged. The actor keeps its colour and visibility, and the renderer's
  // prop list need not change.
  m_actorSliceLine[axis]->SetMapper(mapper);
}

void TrackView::UpdateSliceActor(int plane)
{
  if (!m_pCurrentImage || plane < 0 || plane > 2)
    return;
  m_pCurrentImage->BuildSliceActor(plane, m_nSlice[plane], m_actorSlice[plane]);
}

// Returns null without image data. The volume is also put into the main renderer, but UpdateProps
// clears that renderer, so the caller must hold on to the returned pointer to keep the volume.
vtkSmartPointer<vtkVolume> TrackView::BuildVolumeObject(ImageData* image)
{
  if (!image || !image->m_image)
    return nullptr;
  vtkNew<vtkPiecewiseFunction> opacity;
  // Opacity jumps from 0 to 1 between the values 50 and 51: darker voxels vanish and the rest is
  // opaque, so the image looks like a solid body.
  opacity->AddPoint(50, 0);
  opacity->AddPoint(51, 1);
  opacity->AddPoint(2000, 1);
  vtkNew<vtkColorTransferFunction> color;
  // Grey rises in steps from black at 0 to white at 300. Brighter values stay white, since the
  // function clamps to its end points by default.
  color->AddRGBPoint(0, 0, 0, 0);
  color->AddRGBPoint(60, 0.25, 0.25, 0.25);
  color->AddRGBPoint(140, 0.4, 0.4, 0.4);
  color->AddRGBPoint(300, 1, 1, 1);
  vtkNew<vtkVolumeProperty> property;
  property->SetColor(color);
  property->SetScalarOpacity(opacity);
  property->SetInterpolationTypeToLinear();
  property->ShadeOff();

  // Values outside the 16-bit range are clamped rather than wrapped.
  vtkNew<vtkImageCast> cast;
  cast->SetInputData(image->m_image);
  cast->SetOutputScalarTypeToUnsignedShort();
  cast->ClampOverflowOn();
  // Run at once, because the bounds of the output are read below, before any render would trigger
  // the pipeline.
  cast->Update();
  vtkNew<vtkFixedPointVolumeRayCastMapper> mapper;
  mapper->SetInputConnection(cast->GetOutputPort());
  mapper->SetSampleDistance(0.25);
  mapper->SetMaximumImageSampleDistance(5);
  // The cropping planes are the image's own bounds: the default planes would keep only its first
  // millimetre.
  double bounds[6];
  cast->GetOutput()->GetBounds(bounds);
  mapper->SetCroppingRegionPlanes(bounds);
  mapper->CroppingOn();

  auto volume = vtkSmartPointer<vtkVolume>::New();
  volume->SetMapper(mapper);
  volume->SetProperty(property);
  GetMainRenderer()->AddVolume(volume);
  return volume;
}

void TrackView::SetSlice(int plane, int slice, bool bRender)
{
  TrackDoc* doc = GetDocument();
  if (!doc || plane < 0 || plane > 2)
    return;
  // A slice outside the volume is clamped, not refused: with 100 slices, -5 becomes 0 and 200
  // becomes 99. The signal below reports the clamped number.
  m_nSlice[plane] = std::min(std::max(slice, 0), doc->m_nDim[plane] - 1);
  if (m_pCurrentImage)
  {
    UpdateSliceActor(plane);
    // Moving a plane shifts the lines along the other two axes. The line along its own axis lies
    // where the other two planes cross and stays put.
    for (int k = 0; k < 3; ++k)
      if (k != plane)
        BuildSliceLine(k);
    if (bRender)
    {
      // The moved slice may reach outside the old clipping range and would then be cut off.
      ResetCameraClippingRange();
      Render();
    }
  }
  emit SliceNumberChanged(plane, m_nSlice[plane]);
}

void TrackView::SetSlice(int* slices)
{
  // The planes are set without rendering, so that three changes cost one render. A null array
  // moves nothing but still renders.
  if (slices)
    for (int k = 0; k < 3; ++k)
      SetSlice(k, slices[k], false);
  ResetCameraClippingRange();
  Render();
}

void TrackView::ShowSlice(int plane, bool bShow)
{
  if (plane < 0 || plane > 2)
    return;
  m_actorSlice[plane]->SetVisibility(bShow);
  // Two planes cross along the third axis, 3 - plane - j: planes 0 and 2 meet along axis 1. A line
  // is shown only while both its planes are, so the lines of an already hidden plane are left
  // alone.
  for (int j = 0; j < 3; ++j)
    if (j != plane && IsSliceVisible(j))
      m_actorSliceLine[3 - plane - j]->SetVisibility(bShow);
  Render();
  emit SliceVisibilityChanged(plane, bShow);
}

bool TrackView::IsSliceVisible(int plane) const
{
  if (plane < 0 || plane > 2 || !m_actorSlice[plane])
    return true;
  return m_actorSlice[plane]->GetVisibility() != 0;
}

void TrackView::SetSliceOpacity(double opacity)
{
  for (auto& actor : m_actorSlice)
    actor->SetOpacity(opacity);
  Render();
  emit SliceOpacityChanged(opacity);
}

// The setters change all three actors together, so the first one speaks for them all.
double TrackView::GetSliceOpacity() const
{
  return m_actorSlice[0]->GetOpacity();
}

void TrackView::SetSliceInterpolate(int n)
{
  for (auto& actor : m_actorSlice)
    actor->SetInterpolate(n > 0 ? 1 : 0);
  Render();
  emit SliceInterpolateChanged(n > 0 ? 1 : 0);
  emit SliceInterpolateChanged(n > 0);
}

void TrackView::SetSliceInterpolate(bool b)
{
  SetSliceInterpolate(b ? 1 : 0);
}

int TrackView::GetSliceInterpolate() const
{
  return m_actorSlice[0]->GetInterpolate();
}

// The array holds the window, then the level. A negative window is raised to 0 in the caller's
// array as well, so the caller sees the value in use.
void TrackView::SetSliceWindowLevel(double* windowLevel)
{
  if (!m_pCurrentImage || !windowLevel)
    return;
  if (windowLevel[0] < 0)
    windowLevel[0] = 0;
  // Stored with the image, so each image keeps its own contrast when another one becomes current.
  m_pCurrentImage->m_dWindow = windowLevel[0];
  m_pCurrentImage->m_dLevel = windowLevel[1];
  for (int k = 0; k < 3; ++k)
    UpdateSliceActor(k);
  Render();
  emit SliceWindowLevelChanged(windowLevel[0], windowLevel[1]);
}

void TrackView::SetSliceMap(int n)
{
  TrackDoc* doc = GetDocument();
  if (doc && n >= 0 && n < doc->m_listImages.size())
    SetCurrentImageData(doc->m_listImages[n]);
}

bool TrackView::SetCurrentImageData(ImageData* image)
{
  if (image == m_pCurrentImage)
    return false;
  TrackDoc* doc = GetDocument();
  // Only the document's own images can be shown.
  if (image && (!doc || !doc->m_listImages.contains(image)))
    return false;
  // Noted before the pointer changes. The former image may already be gone from the document, so
  // its pointer is tested for null but not followed.
  const bool hadImage = m_pCurrentImage != nullptr;
  m_pCurrentImage = image;
  if (doc && image)
  {
    // Switching between images keeps the slice positions and only refills the actors. Coming from
    // no image, the slices go to the middle: 128 slices give slice 64.
    if (hadImage)
      for (int k = 0; k < 3; ++k)
        UpdateSliceActor(k);
    else
      for (int k = 0; k < 3; ++k)
        SetSlice(k, doc->m_nDim[k] / 2, false);
  }
  emit CurrentImageDataChanged(image);
  emit CurrentImageDataChanged(image != nullptr);
  // The prop list changes only when the slices appear or disappear. Between two images the same
  // actors stay in the scene.
  if (!hadImage || !image)
    UpdateProps();
  ResetCameraClippingRange();
  Render();
  return true;
}

// ---------------------------------------------------------------- Camera and cut plane

void TrackView::ResetCameraClippingRange()
{
  m_renderer->ResetCameraClippingRange();
  // Moves the near plane into the scene by this share of the range: 100 to 300 with a ratio of
  // 0.25 puts it at 150. The range must be reset first, or repeated calls would cut deeper each
  // time.
  if (m_dCutPlaneRatio >= 0.001)
  {
    vtkCamera* camera = m_renderer->GetActiveCamera();
    double range[2];
    camera->GetClippingRange(range);
    camera->SetClippingRange(range[0] + (range[1] - range[0]) * m_dCutPlaneRatio, range[1]);
  }
}

void TrackView::SetCutPlaneRatio(double ratio)
{
  if (ratio == m_dCutPlaneRatio)
    return;
  m_dCutPlaneRatio = ratio;
  // Interaction fits the clipping range to the scene again, so an active cut is renewed before
  // every interactive render. The unique connection prevents a change from 0.2 to 0.3 from
  // connecting the slot twice.
  if (ratio >= 0.001)
    connect(this, &QVTKWidget::RenderRequestedByInteractor, this, &TrackView::ResetCameraClippingRange,
            Qt::UniqueConnection);
  else
    disconnect(this, &QVTKWidget::RenderRequestedByInteractor, this, &TrackView::ResetCameraClippingRange);
  ResetCameraClippingRange();
  Render();
}

void TrackView::ResetCamera()
{
  TrackDoc* doc = GetDocument();
  if (!doc)
    return;
  double b[6];
  doc->GetBounds(b);
  const double h = std::max({b[1] - b[0], b[3] - b[2], b[5] - b[4]});
  const double centre[3] = {(b[0] + b[1]) / 2, (b[2] + b[3]) / 2, (b[4] + b[5]) / 2};
  vtkCamera* camera = m_renderer->GetActiveCamera();
  camera->SetFocalPoint(centre[0], centre[1], centre[2]);
  // Half the largest extent over the tangent of half the view angle: an extent of 200 gives about
  // 373, measured from the box's upper z face so that the near side fits too.
  camera->SetPosition(centre[0], centre[1], b[5] + 0.5 * h / kTan15);
  // The turn below takes the camera from above the box to its low-y side. (0, 1, 1) is parallel to
  // neither view direction, and squaring it against the final one leaves +z pointing up.
  camera->SetViewUp(0, 1, 1);
  camera->Elevation(-90);
  camera->OrthogonalizeViewUp();
  m_renderer->ResetCameraClippingRange(b);
  // RenderOverlay is connected to this signal, so the orientation marker follows the new camera.
  emit RenderTriggeredByInteractor();
}

void TrackView::ViewReset()
{
  ResetCamera();
  Render();
}

void TrackView::ViewSnapCamera()
{
  vtkCamera* camera = m_renderer->GetActiveCamera();
  camera->OrthogonalizeViewUp();
  double p[3], u[3], f[3];
  camera->GetDirectionOfProjection(p);
  camera->GetViewUp(u);
  camera->GetFocalPoint(f);
  const double r = camera->GetDistance();

  // a becomes the dominant axis of the view direction and b that of the view-up. A direction of
  // (0.2, -0.9, 0.4) gives a = 1 and is snapped to (0, -1, 0) below.
  int a = 0, b = 0;
  for (int k = 1; k < 3; ++k)
  {
    if (std::fabs(p[k]) > std::fabs(p[a]))
      a = k;
    if (std::fabs(u[k]) > std::fabs(u[b]))
      b = k;
  }
  // A view-up on the axis of the view direction is no view-up: take its next strongest axis.
  if (b == a)
  {
    // -1 means nothing chosen yet, so the first axis other than a is taken without a comparison.
    b = -1;
    for (int k = 0; k < 3; ++k)
      if (k != a && (b < 0 || std::fabs(u[k]) > std::fabs(u[b])))
        b = k;
  }
  double dir[3] = {0, 0, 0}, up[3] = {0, 0, 0};
  dir[a] = p[a] > 0 ? 1 : -1;
  up[b] = u[b] > 0 ? 1 : -1;
  // The focal point and the distance to it are kept, so snapping turns the view without changing
  // the zoom.
  camera->SetPosition(f[0] - r * dir[0], f[1] - r * dir[1], f[2] - r * dir[2]);
  camera->SetViewUp(up);
  ResetCameraClippingRange();
  emit RenderTriggeredByInteractor();
  Render();
}

void TrackView::SetViewPoint(const QString& name)
{
  if (name.isEmpty())
    return;
  // Hides the intermediate camera of the reset from listeners. The former state is put back
  // afterwards, so a caller that had blocked the signals keeps them blocked.
  const bool blocked = blockSignals(true);
  // The named views are turns away from the reset view, which looks from the low-y side. An
  // unknown name therefore leaves the reset view.
  ResetCamera();
  vtkCamera* camera = m_renderer->GetActiveCamera();
  const QString n = name.toLower();
  if (n == "r" || n == "right")
    camera->Azimuth(-90);
  else if (n == "l" || n == "left")
    camera->Azimuth(90);
  else if (n == "s" || n == "superior")
  {
    // The quarter turn leads to the view from below, as for "inferior". The view-up must be
    // squared there before Azimuth can turn about it to the view from above.
    camera->Elevation(-90);
    camera->OrthogonalizeViewUp();
    camera->Azimuth(180);
  }
  else if (n == "i" || n == "inferior")
  {
    camera->Elevation(-90);
    camera->OrthogonalizeViewUp();
  }
  else if (n == "p" || n == "posterior")
    camera->Azimuth(180);
  blockSignals(blocked);
  emit RenderTriggeredByInteractor();
}

// ---------------------------------------------------------------- Orientation marker

void TrackView::ShowOverlayRenderer(bool bShow)
{
  vtkRenderWindow* window = GetRenderWindow();
  if (bShow)
  {
    if (!window->HasRenderer(m_rendererOverlay))
      window->AddRenderer(m_rendererOverlay);
  }
  else
    window->RemoveRenderer(m_rendererOverlay);
  // Switches come in pairs and runs (a data set closed and another opened, stereo or anti-aliasing
  // switched right after, which renders anyway): one later render shows the last state.
  m_bOverlayRenderPending = true;
  // The scheduled flag says that a call waits in the event queue, the pending flag that it is
  // still needed. A drawing in between clears only the second, and the queued call then does
  // nothing.
  if (m_bOverlayRenderScheduled)
    return;
  m_bOverlayRenderScheduled = true;
  // With the view as context object, Qt drops the queued call if the view is destroyed first.
  QMetaObject::invokeMethod(
      this,
      [this]
      {
        m_bOverlayRenderScheduled = false;
        if (m_bOverlayRenderPending)
          Render();
      },
      Qt::QueuedConnection);
}

// Kind 1 shows the lettered cube, 2 the three arrows and 3 both; another value shows neither.
void TrackView::SetCoordinateAnnotation(int kind)
{
  m_nCoordinateAnnotation = kind;
  UpdateCoordinateAnnotationActors(nullptr);
  Render();
  emit CoordinateAnnotationChanged(kind);
}

// Builds the marker from scratch, so it has to be called again whenever the kind or the reference
// vectors change. Null stands for the overlay renderer.
void TrackView::UpdateCoordinateAnnotationActors(vtkRenderer* renderer)
{
  if (!renderer)
    renderer = m_rendererOverlay;
  renderer->RemoveAllViewProps();
  const int kind = m_nCoordinateAnnotation;
  double ref[3][3];
  m_lut->GetRefVectors(ref[0], ref[1], ref[2]);

  if (kind == 1 || kind == 3)
  {
    vtkNew<vtkAnnotatedCubeActor> cube;
    cube->SetTextEdgesVisibility(0);
    cube->GetTextEdgesProperty()->SetColor(0, 0, 0);
    cube->GetXPlusFaceProperty()->SetColor(1, 0, 0);
    cube->GetXMinusFaceProperty()->SetColor(1, 0, 0);
    cube->GetYPlusFaceProperty()->SetColor(0, 0.9, 0);
    cube->GetYMinusFaceProperty()->SetColor(0, 0.9, 0);
    cube->GetZPlusFaceProperty()->SetColor(0, 0, 1);
    cube->GetZMinusFaceProperty()->SetColor(0, 0, 1);
    cube->SetXPlusFaceText("L");
    cube->SetXMinusFaceText("R");
    cube->SetYPlusFaceText("P");
    cube->SetYMinusFaceText("A");
    cube->SetZPlusFaceText("S");
    cube->SetZMinusFaceText("I");
    cube->SetZFaceTextRotation(-90);

    vtkNew<vtkMatrix4x4> matrix;
    matrix->Identity();
    for (int i = 0; i < 3; ++i)
    {
      for (int j = 0; j < 3; ++j)
        matrix->SetElement(i, j, ref[i][j]);
      matrix->SetElement(i, 3, 0);
    }
    vtkNew<vtkPropCollection> parts;
    cube->GetActors(parts);
    parts->InitTraversal();
    // The down-cast gives null for a part that is not a 3D prop; such a part has no matrix to set
    // and is passed over.
    while (vtkProp* part = parts->GetNextProp())
      if (vtkProp3D* part3D = vtkProp3D::SafeDownCast(part))
        part3D->PokeMatrix(matrix);
    renderer->AddViewProp(cube);
  }
  if (kind == 2 || kind == 3)
  {
    static const double colors[3][3] = {{1, 0, 0}, {0, 1, 0}, {0.1, 0.1, 1}};
    double origin[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
    {
      // For a reference vector of unit length the arrow is 1.2 long, so it reaches out of the cube
      // when both are shown.
      double tip[3] = {1.2 * ref[i][0], 1.2 * ref[i][1], 1.2 * ref[i][2]};
      vtkNew<vtkActor> arrow;
      MyVTKUtils::BuildArrowActor(origin, tip, 0.3, 18, 0.04, 24, arrow);
      arrow->GetProperty()->SetColor(colors[i][0], colors[i][1], colors[i][2]);
      renderer->AddActor(arrow);
    }
  }
}

// Takes over only the orientation of the main camera. The marker's camera looks at the origin from
// 4 units back along the same direction, so the marker turns with the scene but does not pan or
// zoom with it.
void TrackView::RenderOverlay()
{
  vtkCamera* camera = m_rendererOverlay->GetActiveCamera();
  MyVTKUtils::CopyCamera(m_renderer->GetActiveCamera(), camera);
  m_rendererOverlay->ResetCamera();
  double dop[3];
  camera->GetDirectionOfProjection(dop);
  camera->SetFocalPoint(0, 0, 0);
  camera->SetPosition(-4 * dop[0], -4 * dop[1], -4 * dop[2]);
  // The fixed box is larger than the arrows, which reach 1.2 from the origin, so the marker is not
  // clipped in any orientation.
  m_rendererOverlay->ResetCameraClippingRange(-2, 2, -2, 2, -2, 2);
  // The overlay is drawn with the window's next render; one layer of a window cannot be drawn alone.
}

// ---------------------------------------------------------------- New track groups

QString TrackView::UniqueTrackGroupName() const
{
  int counter = 1;
  QString name = QStringLiteral("Track 1");
  // After a clash the search starts over with the next number, since a group checked earlier may
  // bear that name; -1 becomes 0 through the loop's increment. Case is ignored: "track 1" and
  // "Track 2" lead to "Track 3".
  for (int i = 0; i < m_listTrackGroups.size(); ++i)
  {
    if (m_listTrackGroups[i]->GetName().toLower() == name.toLower())
    {
      name = QStringLiteral("Track %1").arg(++counter);
      i = -1;
    }
  }
  return name;
}

QString TrackView::UniqueGridROIName() const
{
  // The same restart search as in UniqueTrackGroupName, over the names of the ROIs.
  int counter = 1;
  QString name = QStringLiteral("Grid 1");
  for (int i = 0; i < m_listROIs.size(); ++i)
  {
    if (m_listROIs[i]->GetName().toLower() == name.toLower())
    {
      name = QStringLiteral("Grid %1").arg(++counter);
      i = -1;
    }
  }
  return name;
}

// Makes a group over all tracks of the document with default limits and one filter per property.
// It is not listed yet, so callers can add their own filters first and have AddTrackGroup filter
// and build it with those in place.
TrackGroup* TrackView::InitializeNewTrackGroup(TrackDoc* doc, bool enableSkip)
{
  if (!doc)
    doc = GetDocument();
  if (!doc)
    return nullptr;

  // Keeps about a million segments on screen.
  double skip = 100 - (1000000.0 / double(doc->m_nTotalSegments + 1)) * 100;
  // Four million segments give a skip of about 75 percent. Below a million the formula turns
  // negative and nothing is skipped; the added 1 keeps an empty data set from dividing by zero.
  if (skip < 0)
    skip = 0;

  int dim[3] = {doc->m_nDim[0], doc->m_nDim[1], doc->m_nDim[2]};
  float voxelSize[3] = {doc->m_fVoxelSize[0], doc->m_fVoxelSize[1], doc->m_fVoxelSize[2]};
  auto* tg = new TrackGroup(doc->m_tracks, long(doc->m_nNumberOfTracks), dim, voxelSize, doc->m_nBreakerIndex,
                            doc->GetNumberOfProperties());
  tg->SetSkip(skip);
  tg->SetID(AssignTrackGroupID(-1));
  // Small data sets have a skip of 0, and skipping then stays off even when the caller asks for
  // it.
  tg->EnableSkip(skip != 0 ? enableSkip : false);
  tg->InitializeFileIDs(int(doc->m_listTrackFiles.size()));
  const double maxLength = m_nLengthUnit != LengthUnitVoxel ? doc->m_fMaxLength : doc->m_fMaxLengthInVoxel;
  tg->m_dMaxLength = maxLength;
  // The upper limit lies 1 beyond the longest track, so that a new group loses none by its length.
  tg->SetLengthThreshold(0, maxLength + 1, m_nLengthUnit == LengthUnitMillimeter);
  tg->SetHideLongSegments(m_bHideLongSegmentsDefault);
  for (int i = 0; i < doc->GetNumberOfProperties(); ++i)
  {
    // The ranges are stored as low, high pairs, so property 2 reads entries 4 and 5. The test
    // keeps a short list from being read past its end.
    const bool known = size_t(2 * i + 1) < doc->m_vecPropertyRanges.size();
    const double low = known ? doc->m_vecPropertyRanges[size_t(2 * i)] : 0.0;
    const double high = known ? doc->m_vecPropertyRanges[size_t(2 * i + 1)] : 0.0;
    tg->AddFilter(std::make_unique<TrackFilterByProperty>(low, high, i));
  }
  tg->SetName(UniqueTrackGroupName());
  return tg;
}

namespace
{
// The three slice filters of a new group, at the centre slices; only `enabledPlane` stays enabled.
void AddCentreSliceFilters(TrackGroup* tg, const short* dim, int enabledPlane)
{
  // A plane outside 0 to 2, such as -1, matches none of the three, so all the filters start
  // disabled.
  for (int plane = 0; plane < 3; ++plane)
  {
    // Integer division picks the centre: 109 slices give slice 54.
    auto filter = std::make_unique<TrackFilterBySlice>(plane, dim[plane] / 2, 1);
    filter->SetEnabled(plane == enabledPlane);
    tg->AddFilter(std::move(filter));
  }
}
} // namespace

void TrackView::TrackNew()
{
  TrackDoc* doc = GetDocument();
  if (!doc)
    return;
  TrackGroup* tg = InitializeNewTrackGroup(doc, true);
  // Across y only for large data sets, so that they open with a readable slab.
  AddCentreSliceFilters(tg, doc->m_nDim, doc->m_nTotalSegments >= kSegmentsForFullView ? 1 : -1);
  AddTrackGroup(tg);
}

void TrackView::TrackNewAll()
{
  TrackDoc* doc = GetDocument();
  if (!doc)
    return;
  TrackGroup* tg = InitializeNewTrackGroup(doc, true);
  AddCentreSliceFilters(tg, doc->m_nDim, -1);
  // Hidden and renamed before it is added, so listeners get the group in its final state.
  tg->Show(false);
  tg->SetName(QStringLiteral("Whole"));
  AddTrackGroup(tg);
}

void TrackView::TrackNewFromROI()
{
  TrackDoc* doc = GetDocument();
  ROI* roi = m_pCurrentROI;
  if (!doc || !roi)
    return;
  // Only an ROI made from an image lets the group start with skipping on; for other kinds it
  // starts with skipping off.
  TrackGroup* tg = InitializeNewTrackGroup(doc, roi->m_nType == ROITypeFromImage);
  tg->AddFilter(std::make_unique<TrackFilterByROI>(roi));
  AddCentreSliceFilters(tg, doc->m_nDim, -1);
  AddTrackGroup(tg);
}

void TrackView::TrackNewFromSegmentation()
{
  if (!GetDocument())
    return;
  // AddROI makes the new ROI current, which is how TrackNewFromROI picks it up.
  ROINewSegmentation(nullptr, -1, -1, -1);
  TrackNewFromROI();
}

ROI* TrackView::ROINewFromGrid()
{
  TrackDoc* doc = GetDocument();
  if (!doc)
    return nullptr;
  auto* roi = new ROIFromGrid(doc->m_nDim, doc->m_fVoxelSize);
  roi->SetID(AssignROIID(-1));
  roi->SetName(UniqueGridROIName());
  roi->SetType(ROITypeFromGrid, true);
  AddROI(roi, true);
  return roi;
}

// ---------------------------------------------------------------- Colour look-up and view-wide settings

float TrackView::LengthUnitFactor(int fromUnit, int toUnit) const
{
  const TrackDoc* doc = GetDocument();
  if (!doc || fromUnit == toUnit)
    return 1.0f;
  // Voxel sides may differ, so the largest one stands for a voxel's length. With sides 1, 1 and 2,
  // ten voxels become 20 mm, and 20 mm become ten voxels.
  const float largest = std::max({doc->m_fVoxelSize[0], doc->m_fVoxelSize[1], doc->m_fVoxelSize[2]});
  return toUnit != LengthUnitVoxel ? largest : 1.0f / largest;
}

void TrackView::SetLengthUnit(int unit)
{
  if (unit == m_nLengthUnit)
    return;
  m_nLengthUnit = unit;
  TrackDoc* doc = GetDocument();
  // Without a document the unit is still kept for groups made later, but no signal goes out.
  if (!doc)
    return;
  emit LengthUnitChanged(unit);
  for (TrackGroup* tg : m_listTrackGroups)
  {
    double range[2];
    tg->GetLengthThreshold(range);
    // A brief may have set a range in the other unit; one already in the new unit stays as it is.
    const float factor = LengthUnitFactor(tg->GetLengthInMM() ? LengthUnitMillimeter : LengthUnitVoxel, unit);
    range[0] *= factor;
    range[1] *= factor;
    // Taken from the document in the new unit rather than converted, since the conversion by the
    // largest side is only approximate.
    tg->m_dMaxLength = unit != LengthUnitVoxel ? doc->m_fMaxLength : doc->m_fMaxLengthInVoxel;
    tg->SetLengthThreshold(range[0], range[1], unit == LengthUnitMillimeter);
    emit TrackGroupLengthThresholdChanged(tg, range[0], range[1]);
  }
  // A converted range need not select the same tracks (the factor is the largest voxel size), so the
  // groups are filtered again here, whether the user or a peer changed the unit.
  MayUpdate(false);
}

// A null group applies the value to all groups. In either case it also becomes the default for
// groups made later.
void TrackView::SetHideLongSegments(int v, TrackGroup* tg)
{
  m_bHideLongSegmentsDefault = v != 0;
  if (tg)
  {
    if (m_listTrackGroups.contains(tg))
      tg->SetHideLongSegments(v != 0);
  }
  else
    for (TrackGroup* group : m_listTrackGroups)
      group->SetHideLongSegments(v != 0);
  if (m_pCurrentTrackGroup)
  {
    double range[2];
    m_pCurrentTrackGroup->GetLengthThreshold(range);
    emit TrackGroupLengthThresholdChanged(m_pCurrentTrackGroup, range[0], range[1]);
  }
  MayUpdate(false);
}

void TrackView::SetLutDirectionScheme(int scheme)
{
  {
    // Held only for the change itself, so a build started below is not kept waiting if it needs
    // the mutex.
    QMutexLocker locker(m_lut->GetMutex());
    m_lut->m_nDirectionScheme = scheme;
  }
  // A new scheme starts new actor builds, whereas SetLutDirectionVector only refreshes the look-up
  // of the existing actors.
  for (TrackGroup* tg : m_listTrackGroups)
    tg->StartUpdateActors(this, false);
  emit LutDirectionSchemeChanged(scheme);
}

void TrackView::SetLutDirectionVector(int n)
{
  {
    QMutexLocker locker(m_lut->GetMutex());
    m_lut->SetDirectionVector(n);
  }
  for (TrackGroup* tg : m_listTrackGroups)
    tg->UpdateActorLut();
  UpdateCoordinateAnnotationActors(nullptr);
  Render();
  emit LutDirectionVectorChanged(n);
}

void TrackView::UpdateLandmarkPoints()
{
  // Used for landmarks that are not set: the origin and one point each on x and y. With none set,
  // UpdateLutVector thus arrives at the plain x and y axes.
  static const double defaults[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int i = 0; i < 3; ++i)
  {
    // A set landmark lies at its voxel's centre in world units: centre 10, offset 2 and voxel size
    // 2 give (10 + 2 + 0.5) * 2 = 25.
    const ROI* roi = m_pLandmarkROI[i].data();
    for (int j = 0; j < 3; ++j)
      m_dLandmarkPoint[i][j] =
          roi ? (roi->m_nOffset[j] + roi->m_nCenter[j] + 0.5) * roi->m_fVoxelSize[j] : defaults[i][j];
  }
}

void TrackView::SetCoordinateLandmark(int index, ROI* roi)
{
  if (index < 0 || index > 2)
    return;
  // An unlisted ROI clears the landmark just as null does.
  m_pLandmarkROI[index] = roi && m_listROIs.contains(roi) ? roi : nullptr;
  UpdateLandmarkPoints();
  emit CoordinateLandmarkChanged(index, m_pLandmarkROI[index].data());
  // The colour axes change only with all landmarks set, or with none, which brings back the
  // defaults. One or two would mix chosen points with default ones.
  int set = 0;
  for (const QPointer<ROI>& landmark : m_pLandmarkROI)
    if (landmark)
      ++set;
  if (set == 0 || set == 3)
    UpdateLutVector();
}

void TrackView::MoveCoordinateLandmark(ROI* roi)
{
  if (!roi)
    return;
  for (int i = 0; i < 3; ++i)
    if (m_pLandmarkROI[i].data() == roi)
    {
      // Setting the same ROI again recomputes the points of all three landmarks, so the search can
      // stop at the first match.
      SetCoordinateLandmark(i, roi);
      return;
    }
}

void TrackView::DeleteCoordinateLandmark(ROI* roi)
{
  for (QPointer<ROI>& landmark : m_pLandmarkROI)
    if (landmark.data() == roi)
      landmark = nullptr;
}

void TrackView::UpdateLutVector()
{
  double a[3], b[3];
  for (int k = 0; k < 3; ++k)
  {
    a[k] = m_dLandmarkPoint[1][k] - m_dLandmarkPoint[0][k];
    b[k] = m_dLandmarkPoint[2][k] - m_dLandmarkPoint[0][k];
  }
  NormalizeUnlessZero(a);
  NormalizeUnlessZero(b);
  // Landmarks that coincide with the first one give no direction, so the present colours are kept.
  if (vtkMath::Norm(a) < 1e-8 || vtkMath::Norm(b) < 1e-8)
    return;
  // Equal directions span no plane, and their cross product would be zero.
  bool same = true;
  for (int k = 0; k < 3; ++k)
    if (std::fabs(a[k] - b[k]) >= 1e-8)
      same = false;
  if (same)
    return;
  double c[3], bPrime[3];
  // Makes the second axis square to the first within their common plane. With a = (1, 0, 0) and b
  // = (0.6, 0.8, 0), c is (0, 0, 0.8) and c x a is (0, 0.8, 0), which is then scaled to (0, 1, 0).
  vtkMath::Cross(a, b, c);
  vtkMath::Cross(c, a, bPrime);
  NormalizeUnlessZero(bPrime);
  {
    QMutexLocker locker(m_lut->GetMutex());
    m_lut->InitialRefVectors(a, bPrime);
  }
  for (TrackGroup* tg : m_listTrackGroups)
    if (tg->m_nColorCode == TrackColorCodeDirectional)
      tg->UpdateActorLut();
  UpdateCoordinateAnnotationActors(nullptr);
  Render();
}

void TrackView::SetLutScalarThreshold(int scalar, double low, double high)
{
  {
    QMutexLocker locker(m_lut->GetMutex());
    m_lut->SetScalarThreshold(scalar, low, high);
  }
  // Only groups coloured by this very scalar are affected by its range.
  for (TrackGroup* tg : m_listTrackGroups)
    if (tg->m_nColorCode == TrackColorCodeScalar && tg->m_nScalarIndex == scalar)
      tg->UpdateActorLut();
  // Follows the group updates, because the bar prefers the current group's own table.
  UpdateScalarSpectrum(m_pCurrentTrackGroup, false);
  Render();
  emit LutScalarThresholdChanged(scalar, low, high);
}

void TrackView::UpdateScalarSpectrum(TrackGroup* tg, bool bForce)
{
  TrackGroup* current = m_pCurrentTrackGroup;
  // Visibility depends on the current group even when another group is passed in.
  m_scalarBar->SetVisibility(current && current->m_nColorCode == TrackColorCodeScalar);
  if (!tg)
    tg = current;
  if (!tg || !m_listTrackGroups.contains(tg))
    return;
  // The group's own table is preferred, so that the bar and the tracks show the same colours.
  // bForce skips it and builds a new one from the look-up settings.
  if (!bForce)
    if (vtkScalarsToColors* table = tg->GetLookupTable())
    {
      m_scalarBar->SetLookupTable(table);
      return;
    }
  if (tg->m_nColorCode != TrackColorCodeScalar)
    return;
  vtkNew<vtkColorTransferFunction> table;
  {
    QMutexLocker locker(m_lut->GetMutex());
    // The shared look-up is set to this group's colouring and built under one lock, so no other
    // holder of the mutex can change it between the two.
    m_lut->m_nTableType = tg->m_nColorCode;
    m_lut->m_nScalarIndex = tg->m_nScalarIndex;
    m_lut->m_listScalarSpectrum = tg->GetScalarSpectrum();
    m_lut->Build(table);
  }
  // The bar takes its own reference, so the table outlives this function.
  m_scalarBar->SetLookupTable(table);
}

void TrackView::SetBackgroundColor(QColor color)
{
  // An invalid colour means that the user is asked; an invalid answer leaves the background as it
  // is.
  if (!color.isValid())
  {
    color = Prompt::Get()->Color(this, GetBackgroundColor(), QString());
    if (!color.isValid())
      return;
  }
  RenderWindow::SetBackgroundColor(color);
  Render();
}

// ---------------------------------------------------------------- ROIs and statistics

void TrackView::SyncSliceToROI(ROI* roi)
{
  if (!roi)
  {
    // A menu action may carry its ROI as an address; it counts only when it names one of ours.
    if (auto* action = qobject_cast<QAction*>(sender()))
    {
      bool ok = false;
      const qulonglong address = action->data().toULongLong(&ok);
      // The address is only compared with the listed pointers and not turned back into one, so a
      // value that matches no listed ROI is passed over without being followed.
      for (ROI* listed : m_listROIs)
        if (ok && reinterpret_cast<qulonglong>(listed) == address)
          roi = listed;
    }
    if (!roi)
      roi = m_pCurrentROI;
  }
  else if (!m_listROIs.contains(roi))
    return;
  if (!roi)
    return;
  if (roi->m_nType == ROITypeFromImage || roi->m_nType == ROITypeHandDraw ||
      roi->m_nType == ROITypeFromSegmentation)
    return;
  int slices[3];
  // The sum is a voxel index, which SetSlice clamps to the volume: centre 30 and offset -2 give
  // slice 28.
  for (int k = 0; k < 3; ++k)
    slices[k] = roi->m_nCenter[k] + roi->m_nOffset[k];
  SetSlice(slices);
}

void TrackView::SyncSliceToROI(bool bSync)
{
  if (bSync == m_bSyncSliceToROI)
    return;
  m_bSyncSliceToROI = bSync;
  // Moves the slices at once. While the flag stays on, SetCurrentROI moves them with each choice.
  if (bSync)
    SyncSliceToROI(nullptr);
  emit SliceToROISynced(bSync);
}

// Null updates all ROIs. Results are kept by image index, so adding or removing an image calls for
// a full update.
void TrackView::UpdateROIStats(ROI* roi)
{
  TrackDoc* doc = GetDocument();
  if (!doc)
    return;
  if (roi && !m_listROIs.contains(roi))
    return;
  const QList<ROI*> rois = roi ? QList<ROI*>{roi} : m_listROIs;
  for (ROI* r : rois)
  {
    for (int i = 0; i < doc->m_listImages.size(); ++i)
      r->UpdateStats(i, doc->m_listImages[i]->GetScalarPointer());
    emit ROIStatsChanged(r);
  }
}

void TrackView::UpdateTrackGroupScalars()
{
  // Walks a copy, so a listener that changes the group list does not disturb the loop.
  const QList<TrackGroup*> groups = m_listTrackGroups;
  for (TrackGroup* tg : groups)
  {
    RefreshTrackGroupStats(tg);
    emit TrackGroupStatsChanged(tg);
  }
}

// ---------------------------------------------------------------- Settings

void TrackView::SaveSettings()
{
  QSettings settings;
  settings.setValue("Image/Interpolate", GetSliceInterpolate());
  settings.setValue("Image/Opacity", GetSliceOpacity());
  settings.setValue("ROI/LastDir", m_strROILastDir);
  settings.setValue("ROI/SyncSlice", m_bSyncSliceToROI);
  settings.setValue("RenderWindow/BackgroundColor", GetBackgroundColor());
  settings.setValue("RenderWindow/LengthUnit", m_nLengthUnit);
  settings.setValue("RenderWindow/ForceRender", m_bForceRender ? 1 : 0);
  settings.setValue("RenderWindow/CoordinateAnnotation", m_nCoordinateAnnotation);
  settings.setValue("RenderWindow/StereoPairAngle", GetStereoPairAngle());
  settings.setValue("RenderWindow/LutDirectionScheme", m_lut->m_nDirectionScheme);
  settings.setValue("RenderWindow/LightOverall", GetKeyLightIntensity());
  settings.setValue("RenderWindow/LightHead", GetHeadLightIntensity());
  settings.setValue("RenderWindow/LightFill", GetFillLightIntensity());
  settings.setValue("RenderWindow/LightBack", GetBackLightIntensity());
  settings.setValue("RenderWindow/ShowAnnotation", m_bShowAnnotation);
  // Writes the values out now instead of leaving it to a later moment.
  settings.sync();
}

void TrackView::RestoreSettings()
{
  QSettings settings;
  const int interpolate = settings.value("Image/Interpolate", 1).toInt();
  const double opacity = settings.value("Image/Opacity", 1.0).toDouble();
  // Set on the actors directly, which spares the renders and signals of the public setters.
  for (auto& actor : m_actorSlice)
  {
    actor->SetInterpolate(interpolate);
    actor->SetOpacity(opacity);
  }
  m_strROILastDir = settings.value("ROI/LastDir").toString();
  RenderWindow::SetBackgroundColor(
      settings.value("RenderWindow/BackgroundColor", QColor(Qt::black)).value<QColor>());
  m_bForceRender = true;
  // Limits a stored value to the two units 0 and 1: 5 becomes 1 and -3 becomes 0.
  int unit = settings.value("RenderWindow/LengthUnit", 1).toInt();
  if (unit >= 2)
    unit = 1;
  else if (unit < 0)
    unit = 0;
  SetLengthUnit(unit);
  SetCoordinateAnnotation(settings.value("RenderWindow/CoordinateAnnotation", 1).toInt());
  SyncSliceToROI(settings.value("ROI/SyncSlice", false).toBool());
  SetStereoPairAngle(settings.value("RenderWindow/StereoPairAngle", GetStereoPairAngle()).toInt());
  SetLutDirectionScheme(settings.value("RenderWindow/LutDirectionScheme", 1).toInt());
  // Each intensity defaults to its present value, so a missing key leaves that light unchanged.
  const double key = settings.value("RenderWindow/LightOverall", GetKeyLightIntensity()).toDouble();
  const double head = settings.value("RenderWindow/LightHead", GetHeadLightIntensity()).toDouble();
  const double fill = settings.value("RenderWindow/LightFill", GetFillLightIntensity()).toDouble();
  const double back = settings.value("RenderWindow/LightBack", GetBackLightIntensity()).toDouble();
  SetLightIntensity(key, head, fill, back);
  m_bShowAnnotation = settings.value("RenderWindow/ShowAnnotation", true).toBool();
}

void TrackView::SaveROISettings(ROI* roi)
{
  if (!roi || roi->m_nType != ROITypeFromImage)
    return;
  QSettings settings;
  // The whole list is read, changed and written back, so the thresholds of other files survive. A
  // path already present is overwritten in place and does not gain a second entry.
  QVariantList list = ReadROIThresholdList(settings);
  const int i = FindROIThreshold(list, roi->m_strFileName);
  if (i >= 0)
  {
    list[i + 1] = roi->m_dImageThreshold[0];
    list[i + 2] = roi->m_dImageThreshold[1];
  }
  else
    list << roi->m_strFileName << roi->m_dImageThreshold[0] << roi->m_dImageThreshold[1];
  settings.setValue(kROIThresholdKey, list);
}

void TrackView::RestoreROISettings(ROI* roi)
{
  if (!roi || roi->m_nType != ROITypeFromImage)
    return;
  QSettings settings;
  const QVariantList list = ReadROIThresholdList(settings);
  const int i = FindROIThreshold(list, roi->m_strFileName);
  // The file name is the key, so an image used before gets its last thresholds back, while a new
  // one is given automatic ones.
  if (i >= 0)
    roi->SetThreshold(list[i + 1].toDouble(), list[i + 2].toDouble());
  else
    roi->AutoThreshold();
}

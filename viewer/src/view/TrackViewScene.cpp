// Scene files into the 3-D view: a whole scene replacing the current one, only its camera, all of its
// ROIs and track groups beside the current ones, or single objects picked out of it.

#include "TrackView.h"

#include "ImageData.h"
#include "LookUpTable.h"
#include "MainWindow.h"
#include "Prompt.h"
#include "ROI.h"
#include "SceneObjectSelectDialog.h"
#include "SceneReader.h"
#include "Segmentation.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackGroup.h"

#include <QDialog>
#include <QFile>
#include <QSet>

#include <vtkCamera.h>
#include <vtkRenderer.h>

#include <cmath>

namespace
{
const char* const kSceneFilter = "Scene Files (*.scene);;All Files (*)";

// Objects read from a scene that nobody has taken yet; whatever is left at the end is destroyed,
// groups before the ROIs they filter by and ROIs before the segmentations they label.
struct SceneObjects
{
  QList<Segmentation*> segmentations;
  QList<ROI*> rois;
  QList<ROI*> pairs; // two entries of `rois` per pair, not owned twice
  QList<TrackGroup*> groups;

  SceneObjects() = default;
  // Copying is off because two holders of the same pointers would each delete them.
  SceneObjects(const SceneObjects&) = delete;
  SceneObjects& operator=(const SceneObjects&) = delete;
  ~SceneObjects() { Discard(); }

  // Every list is emptied after its objects are deleted, so the destructor finds nothing to do
  // after an explicit call. The entries of `pairs` are just dropped, since they were deleted with
  // `rois`.
  void Discard()
  {
    qDeleteAll(groups);
    groups.clear();
    qDeleteAll(rois);
    rois.clear();
    pairs.clear();
    qDeleteAll(segmentations);
    segmentations.clear();
  }
  // Hands everything over: the caller owns it from here on.
  void Release()
  {
    // Clearing the lists drops the pointers without deleting anything, so callers must copy the
    // lists before calling this, or the objects are lost.
    segmentations.clear();
    rois.clear();
    pairs.clear();
    groups.clear();
  }
};

// Restores the view's rendering switches however a scene load ends.
class RenderPause
{
public:
  // The old force flag is copied in the initializer list, before the body overwrites the variable
  // it refers to.
  RenderPause(bool& enableRender, bool& forceRender)
      : m_enable(enableRender), m_force(forceRender), m_oldForce(forceRender)
  {
    m_enable = false;
    m_force = true;
  }
  ~RenderPause() { End(); }
  // May be called early and again by the destructor, as both calls write the same values.
  // Rendering is switched on whatever it was before, while forcing goes back to its saved value.
  void End()
  {
    m_enable = true;
    m_force = m_oldForce;
  }

private:
  // Both references point at the view's own flags, so a pause must not outlive the view.
  bool& m_enable;
  bool& m_force;
  bool m_oldForce;
};

// Turns an image error code into the reason shown beside a file name. Codes other than the two
// named here share the general text about an unreadable image.
QString ImageErrorReason(int error)
{
  switch (error)
  {
  case ImageData::ERROR_OPEN:
    return TrackView::tr("can not be opened");
  case ImageData::ERROR_MEMORY:
    return TrackView::tr("out of memory");
  default:
    return TrackView::tr("can not be read as an image");
  }
}

// Stops at the first cutter that works with this ROI. The cast holds because the list was fetched
// by the cutter type. The selective load needs this beside HasROI to find the ROIs that a group
// depends on.
bool UsesAsCutter(const TrackGroup* tg, const ROI* roi)
{
  for (TrackFilter* f : tg->GetTrackFiltersByType(TrackFilterTypeROICutter))
    if (static_cast<TrackFilterByROICutter*>(f)->GetROI() == roi)
      return true;
  return false;
}
} // namespace

// ---------------------------------------------------------------- Shared steps

bool TrackView::SceneVolumeDiffers(SceneReader& reader) const
{
  const TrackDoc* doc = GetDocument();
  // Without a document there is no grid to match, so the scene counts as different.
  if (!doc)
    return true;
  // Compares the grid the scene was saved on with the grid of the document. Dimensions must be
  // equal on the three axes, while voxel sizes may differ by less than 0.0001, which absorbs
  // rounding: 2.0 against 2.00005 matches, 2.0 against 2.0002 does not.
  int dim[3];
  float voxelSize[3];
  reader.GetVolumeInfo(dim, voxelSize);
  for (int k = 0; k < 3; ++k)
    if (dim[k] != doc->m_nDim[k])
      return true;
  for (int k = 0; k < 3; ++k)
    if (std::fabs(double(voxelSize[k]) - double(doc->m_fVoxelSize[k])) >= 1e-4)
      return true;
  return false;
}

// Builds everything in a local holder and writes the three output lists on success alone. If a
// step fails, the holder destroys what was made so far and the caller's lists stay untouched.
// After success the caller owns the objects.
bool TrackView::BuildSceneObjects(SceneReader& reader, QList<Segmentation*>& segmentations, QList<ROI*>& rois,
                                  QList<TrackGroup*>& groups)
{
  TrackDoc* doc = GetDocument();
  if (!doc)
    return false;
  SceneObjects made;
  // The order matters, as ROIs are built from the segmentations, and groups from the ROIs and
  // their pairs. The chain stops at the first failure, so no step runs on incomplete input.
  if (!reader.GetSegmentations(made.segmentations) ||
      !reader.GetROIs(made.segmentations, made.rois, made.pairs) ||
      !reader.GetTrackGroups(doc->m_tracks, long(doc->m_nNumberOfTracks), made.rois, made.pairs, made.groups))
    return false;
  // Copied out before Release, which empties the holder's lists.
  segmentations = made.segmentations;
  rois = made.rois;
  groups = made.groups;
  made.Release();
  return true;
}

// Adds to what the view already shows. The grid is not compared here, so the caller must do that
// first. Nothing can return between building and pushing, which is why plain lists are enough to
// carry the ownership.
bool TrackView::LoadROIsAndTrackGroups(SceneReader& reader)
{
  QList<Segmentation*> segmentations;
  QList<ROI*> rois;
  QList<TrackGroup*> groups;
  if (!BuildSceneObjects(reader, segmentations, rois, groups))
    return false;
  PushROIsAndTrackGroups(segmentations, rois, groups);
  return true;
}

// Takes the objects over into the view's lists, in order of dependence: segmentations, then the
// ROIs that label them, then the groups that filter by ROIs. The first of each kind becomes
// current.
void TrackView::PushROIsAndTrackGroups(const QList<Segmentation*>& segmentations, const QList<ROI*>& rois,
                                       const QList<TrackGroup*>& groups)
{
  TrackDoc* doc = GetDocument();
  for (Segmentation* seg : segmentations)
  {
    // The ID read from the scene is a request: the object takes whatever ID the view assigns for
    // it, since the scene may be loaded beside objects that are already there.
    seg->SetID(AssignSegmentationID(seg->GetID()));
    // Queued, so the update runs from the event loop after the code that changed the property has
    // finished. Naming the view as context ends the connection when the view is destroyed.
    connect(
        seg, &SceneObjectData::PropChanged, this, [this]() { UpdateView(); }, Qt::QueuedConnection);
    connect(seg, &SceneObjectData::PropUpdated, this, &RenderWindow::Refresh, Qt::QueuedConnection);
    m_listSegmentations.append(seg);
    emit SegmentationLoaded(seg);
    seg->RebuildActors();
  }

  for (ROI* roi : rois)
  {
    roi->SetID(AssignROIID(roi->GetID()));
    AddROI(roi, false);
  }

  const int scalars = doc ? doc->GetNumberOfScalars() : 0;
  // The longest track in the unit the view currently uses, so that it can be compared with the
  // length window below.
  const double longest =
      doc ? (m_nLengthUnit == LengthUnitVoxel ? doc->m_fMaxLengthInVoxel : doc->m_fMaxLength) : 0.0;
  for (TrackGroup* tg : groups)
  {
    // A group read without a length window covers every track.
    double range[2] = {0, longest};
    // The group's own window replaces the default range, which runs from zero to the longest
    // track.
    if (tg->GetFirstTrackFilterByType(TrackFilterTypeLength))
      tg->GetLengthThreshold(range);
    // Just the upper end is limited. With a longest track of 180, a saved window of 20 to 300
    // becomes 20 to 180.
    if (doc && range[1] > longest)
      range[1] = longest;
    // The flag tells the group which unit the two numbers are in, and must agree with the unit
    // chosen for `longest`.
    tg->SetLengthThreshold(range, m_nLengthUnit == LengthUnitMillimeter);

    tg->SetID(AssignTrackGroupID(tg->GetID()));
    m_listTrackGroups.append(tg);
    connect(
        tg, &TrackGroupData::FilterChanged, this, [this]() { MayUpdate(false); }, Qt::QueuedConnection);

    if (tg->m_nColorCode == TrackColorCodeScalar)
    {
      // The scalar index was saved with the scene and may not fit these tracks. With 3 scalars an
      // index of 5 falls back to 0; with none at all, colouring by scalar is dropped.
      if (scalars > 0)
      {
        if (tg->m_nScalarIndex >= scalars)
          tg->m_nScalarIndex = 0;
      }
      else
        tg->m_nColorCode = 0;
    }

    // Adds a filter for each track property the scene gave none for, so that every property of the
    // document can be filtered in this group. Existing filters keep their thresholds.
    for (int i = 0; doc && i < doc->GetNumberOfProperties(); ++i)
    {
      if (tg->GetPropertyFilter(i))
        continue;
      // Ranges are stored as low and high in turn: property 2 uses entries 4 and 5, so the vector
      // must hold at least 6 numbers. If it is shorter, the new filter starts with 0 for both
      // ends.
      const bool known = size_t(2 * i + 1) < doc->m_vecPropertyRanges.size();
      tg->AddFilter(std::make_unique<TrackFilterByProperty>(
          known ? doc->m_vecPropertyRanges[size_t(2 * i)] : 0.0,
          known ? doc->m_vecPropertyRanges[size_t(2 * i + 1)] : 0.0, i));
    }

    for (TrackFilterByTrackGroup* filter : tg->GetTrackGroupFilters())
      filter->UpdateInternalROI();
    RefreshTrackGroupData(tg);
    emit TrackGroupAdded(tg);
  }

  // An empty list leaves the current object of that kind as it was.
  if (!segmentations.isEmpty())
    SetCurrentSegmentation(segmentations.first());
  if (!rois.isEmpty())
  {
    SetCurrentROI(rois.first());
    UpdateROIStats(nullptr);
  }
  if (!groups.isEmpty())
    SetCurrentTrackGroup(groups.first());

  // MayUpdate returns false when it started no work; the new objects then need a plain view update
  // to appear.
  if (!MayUpdate(false))
    UpdateView();
}

// Loads the scene's images, then applies slice positions, visibility, opacity and interpolation.
// Without a document or image information it changes nothing. A file that fails is reported and
// the loop goes on with the next one.
void TrackView::LoadSceneImages(SceneReader& reader)
{
  TrackDoc* doc = GetDocument();
  QStringList files;
  QList<double> windowLevel;
  int current = -1;
  int slices[3] = {0, 0, 0};
  bool visible[3] = {true, true, true};
  int interpolate = 0;
  double opacity = 1;
  if (!doc || !reader.GetImageInfo(files, windowLevel, current, slices, visible, interpolate, opacity))
    return;

  // A scene from a peer is applied while its sender waits for the reply: no box may stop it here.
  const bool fromPeer = reader.IsRestrictedPaths();
  MainWindow* window = MainWindow::GetMainWindow(this);
  for (int i = 0; i < files.size(); ++i)
  {
    double wl[2] = {0, 0};
    // Each image needs two numbers. With 3 numbers in the list, image 0 has its pair, but image 1
    // would need entry 3, so it is loaded with a null window instead.
    const bool haveWindow = 2 * i + 1 < windowLevel.size();
    if (haveWindow)
    {
      wl[0] = windowLevel[2 * i];
      wl[1] = windowLevel[2 * i + 1];
    }
    if (fromPeer)
    {
      // An empty name is a file the reader declined; it lists those itself.
      if (files[i].isEmpty())
        continue;
      // Loaded straight into the document, bypassing the main window, so that a failure ends up in
      // the list of unopened files. The encoded name is a temporary that lives until the call
      // returns, which keeps its pointer valid.
      if (ImageData* image =
              doc->LoadImageData(QFile::encodeName(files[i]).constData(), haveWindow ? wl : nullptr))
        emit ImageAdded(image);
      else
        m_listSceneFilesNotOpened.append({files[i], ImageErrorReason(doc->GetImageError())});
      continue;
    }
    if (window && !files[i].isEmpty())
    {
      // The main window reports a failure and announces the image (relayed as ImageAdded).
      window->LoadImageFile(files[i], haveWindow ? wl : nullptr);
      continue;
    }
    // Reached without a main window, or with an empty name, which loads nothing and ends in the
    // message below.
    ImageData* image = files[i].isEmpty() ? nullptr
                                          : doc->LoadImageData(QFile::encodeName(files[i]).constData(),
                                                               haveWindow ? wl : nullptr);
    if (image)
      emit ImageAdded(image);
    else
      Prompt::Get()->Information(this, tr("Error"), tr("Can not load image file %1.").arg(files[i]));
  }

  // With no image in the document the slice settings have nothing to act on, so they are skipped.
  if (doc->m_listImages.isEmpty())
    return;
  for (int plane = 0; plane < 3; ++plane)
  {
    SetSlice(plane, slices[plane], true);
    ShowSlice(plane, visible[plane]);
  }
  SetSliceOpacity(opacity);
  SetSliceInterpolate(interpolate);
  // The starting value of -1, or an index past the list, leaves the current image alone.
  if (current >= 0 && current < doc->m_listImages.size())
    SetCurrentImageData(doc->m_listImages[current]);
}

// ---------------------------------------------------------------- Whole scenes

bool TrackView::LoadScene(const QString& path, bool peerPaths, bool matchTrackFiles)
{
  // Cleared before the first return, so a failed call does not show the files of an earlier load.
  m_listSceneFilesNotOpened.clear();
  if (!GetDocument())
    return false;
  SceneReader reader(this);
  reader.SetRestrictedPaths(peerPaths);
  // A scene from a peer is matched against the track files whatever the caller passed.
  reader.SetMatchTrackFiles(peerPaths || matchTrackFiles);
  if (!reader.ReadScene(path))
    return false;
  const bool loaded = ApplyScene(reader);
  // Collected after applying, because loading the images adds its own failures to the member list.
  // Declined files are put in front of those, and the list is completed even when applying failed.
  QList<FileNotOpened> declined;
  for (const SceneReader::DeclinedFile& d : reader.GetDeclinedFiles())
    declined.append({d.file, d.outside ? tr("outside the track file's folder")
                                       : tr("not found in the track file's folder")});
  m_listSceneFilesNotOpened = declined + m_listSceneFilesNotOpened;
  return loaded;
}

// A trial run: the objects are built and then destroyed with the local holder, and none is pushed
// into the view. True says that the objects can be built; remapping the volume and opening the
// images are not tried.
bool TrackView::CanBuildScene(const QString& path)
{
  if (!GetDocument())
    return false;
  SceneReader reader(this);
  SceneObjects made;
  return reader.ReadScene(path) && BuildSceneObjects(reader, made.segmentations, made.rois, made.groups);
}

bool TrackView::ApplyScene(SceneReader& reader)
{
  TrackDoc* doc = GetDocument();
  // Decided before anything is changed, while the document still has its old grid.
  const bool remap = SceneVolumeDiffers(reader);
  // The new objects are built while the old ones and the old grid are still there, so that a scene that
  // cannot be applied leaves the view as it was. They are made on the scene's own grid over the same
  // tracks, so a remap changes nothing they are built from.
  SceneObjects made;
  if (!BuildSceneObjects(reader, made.segmentations, made.rois, made.groups))
    return false;

  // Groups go first because their filters use ROIs, and ROIs go before the segmentations they
  // label.
  DeleteAllTrackGroups();
  DeleteAllROIs();
  DeleteAllSegmentations();
  DeleteAllImages();

  if (remap)
  {
    int dim[3];
    float voxelSize[3];
    reader.GetVolumeInfo(dim, voxelSize);
    MainWindow* window = MainWindow::GetMainWindow(this);
    // The main window does the remap when there is one, otherwise the document does. On failure
    // the new objects are destroyed with `made`.
    if (window ? !window->RemapVolume(dim, voxelSize) : !doc->RemapVolume(dim, voxelSize))
      return false;
    m_bVolumeRemapped = true;
  }
  else
    m_bVolumeRemapped = false;

  // Holds rendering back while images and objects arrive one by one, so that half a scene is not
  // drawn.
  RenderPause pause(m_bEnableRender, m_bForceRender);
  LoadSceneImages(reader);

  // The lists are copied before Release empties them; from then on the view alone owns the
  // objects.
  const QList<Segmentation*> segmentations = made.segmentations;
  const QList<ROI*> rois = made.rois;
  const QList<TrackGroup*> groups = made.groups;
  made.Release();
  PushROIsAndTrackGroups(segmentations, rois, groups);

  reader.GetLookUpTable(this);
  reader.GetCoordinate(this);
  vtkCamera* camera = m_renderer->GetActiveCamera();
  reader.GetCamera(camera);
  // Naming the base class calls its version directly, without going through an override in the
  // view.
  RenderWindow::SetBackgroundColor(reader.GetBackgroundColor());

  // Rendering comes back before the final update so that it can draw, while forced rendering stays
  // on until the pause ends.
  m_bEnableRender = true;
  // Groups were pushed one at a time, so one that filters by another may have been computed before
  // its source was ready. They are marked for rebuilding now that all are listed.
  for (TrackGroup* tg : m_listTrackGroups)
    if (!tg->GetTrackGroupFilters().isEmpty())
      tg->m_bNeedRebuild = true;

  if (!MayUpdate(true))
    UpdateView();
  EmitRenderTriggeredByInteractor();
  pause.End();
  return true;
}

// Reads the whole scene file but takes just the camera, so the grids need not match. The view's
// active camera is changed in place, and objects and images stay as they are.
bool TrackView::LoadCameraFromScene(const QString& path)
{
  if (!GetDocument())
    return false;
  SceneReader reader(this);
  if (!reader.ReadScene(path))
    return false;
  vtkCamera* camera = m_renderer->GetActiveCamera();
  reader.GetCamera(camera);
  Render();
  return true;
}

// ---------------------------------------------------------------- Adding from scenes

bool TrackView::LoadTrackScene(const QString& path)
{
  if (!GetDocument())
    return false;
  SceneReader reader(this);
  reader.SetMatchTrackFiles(true);
  if (!reader.ReadScene(path))
    return false;
  // A different grid is refused here instead of remapped, because the objects already in the view
  // stay and depend on the present one.
  if (SceneVolumeDiffers(reader))
  {
    Prompt::Get()->Information(this, tr("Error"),
                               tr("Dimension or voxel size does not match. Track can not be loaded."));
    return false;
  }
  if (!LoadROIsAndTrackGroups(reader))
    return false;
  if (!MayUpdate(false))
    UpdateView();
  return true;
}

// A cancelled file dialog gives an empty path and ends the action.
void TrackView::TrackLoadFromScene()
{
  const QString path = Prompt::Get()->OpenFileName(this, tr("Load Track"), DialogFolder(), tr(kSceneFilter));
  if (!path.isEmpty())
    LoadTrackScene(path);
}

void TrackView::ROINewFromScene()
{
  LoadNewObjectFromScene(false);
}

void TrackView::TrackNewFromScene()
{
  LoadNewObjectFromScene(true);
}

void TrackView::LoadNewObjectFromScene(bool trackMode)
{
  const QString path =
      Prompt::Get()->OpenFileName(this, tr("Select Scene File"), DialogFolder(), tr(kSceneFilter));
  TrackDoc* doc = GetDocument();
  if (path.isEmpty() || !doc)
    return;
  // Returns nothing, so `return error(...)` can report and leave in one statement.
  auto error = [this](const QString& text) { Prompt::Get()->Information(this, tr("Error"), text); };

  SceneReader reader(this);
  reader.SetMatchTrackFiles(true);
  if (!reader.ReadScene(path))
    return error(tr("Can not read scene."));
  if (SceneVolumeDiffers(reader))
    return error(tr("Dimensions or voxel size do not match. Track can not be loaded."));

  // Owns everything read below, so each early return, including a cancelled dialog, destroys it.
  SceneObjects made;
  // The steps of BuildSceneObjects are repeated here to give each failure its own message, and to
  // leave the groups unread when ROIs are wanted.
  if (!reader.GetSegmentations(made.segmentations))
    return error(tr("Cannot load Segmentation."));
  if (!reader.GetROIs(made.segmentations, made.rois, made.pairs))
    return error(tr("Cannot load ROI."));

  QList<SceneObjectData*> candidates;
  QString kind;
  if (trackMode)
  {
    if (!reader.GetTrackGroups(doc->m_tracks, long(doc->m_nNumberOfTracks), made.rois, made.pairs,
                               made.groups))
      return error(tr("Cannot load track group."));
    candidates = AsSceneObjects(made.groups);
    kind = tr("track group(s)");
  }
  else
  {
    candidates = AsSceneObjects(made.rois);
    kind = tr("ROI(s)");
  }
  if (candidates.isEmpty())
    return error(tr("No %1 were found in scene file.").arg(kind));

  // The inner block destroys the dialog before any candidate it listed can be deleted.
  QList<SceneObjectData*> selected;
  {
    SceneObjectSelectDialog dialog(this);
    dialog.SetText(tr("Select from the following %1").arg(kind));
    dialog.SetList(candidates);
    if (Prompt::Get()->Exec(&dialog) != QDialog::Accepted)
      return;
    dialog.GetSelectedObjects(selected);
  }
  // A set makes the membership tests quick. The loops below run over the scene's lists, so taken
  // objects keep the scene's order, not the order of selection.
  const QSet<SceneObjectData*> chosen(selected.begin(), selected.end());

  QList<ROI*> takenROIs;
  QList<TrackGroup*> takenGroups;
  if (trackMode)
  {
    for (TrackGroup* tg : made.groups)
      if (chosen.contains(tg))
        takenGroups.append(tg);
    // A taken group must not read a group that is left behind.
    for (TrackGroup* tg : takenGroups)
      for (TrackFilterByTrackGroup* filter : tg->GetTrackGroupFilters())
        if (!takenGroups.contains(static_cast<TrackGroup*>(filter->GetTrackGroup())))
          tg->RemoveFilter(filter);
    // Cutters count as uses too: their ROI must live as long as the group.
    for (ROI* roi : made.rois)
      for (TrackGroup* tg : takenGroups)
        if (tg->HasROI(roi) || UsesAsCutter(tg, roi))
        {
          // One use is enough; leaving the inner loop keeps a ROI shared by several groups from
          // being taken twice.
          takenROIs.append(roi);
          break;
        }
  }
  else
  {
    for (ROI* roi : made.rois)
      if (chosen.contains(roi))
        takenROIs.append(roi);
  }

  // All segmentations are taken, whatever was chosen, so that the taken ROIs keep the ones they
  // label.
  const QList<Segmentation*> segmentations = made.segmentations;
  // What is not taken stays in `made` and goes with it.
  made.segmentations.clear();
  // Taking an object out of the holder's list is what saves it from Discard below.
  for (ROI* roi : takenROIs)
    made.rois.removeOne(roi);
  for (TrackGroup* tg : takenGroups)
    made.groups.removeOne(tg);
  made.Discard();
  PushROIsAndTrackGroups(segmentations, takenROIs, takenGroups);
}

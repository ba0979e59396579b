// New ROIs (hand-drawn, disks, spheres, mask files), segmentations, renaming and deleting ROIs, and
// new disks and spheres attached to a track group as filters or cutters.

#include "TrackView.h"

#include "MainWindow.h"
#include "MapROIData.h"
#include "Prompt.h"
#include "ROI.h"
#include "Segmentation.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackGroup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace
{

// The wait cursor for the length of a scope, restored on every way out.
class WaitCursor
{
public:
  // Qt keeps override cursors on a stack, so each one set here needs exactly one restore.
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  // A copy would restore the cursor a second time.
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

// ---------------------------------------------------------------- New ROIs

QString TrackView::UniqueROIName(const QString& base) const
{
  // Case is ignored, as for grid groups: with "sphere 1" listed, the base "Sphere" gives "Sphere
  // 2".
  int counter = 1;
  QString name = base + QStringLiteral(" 1");
  for (int i = 0; i < m_listROIs.size(); ++i)
  {
    if (m_listROIs[i]->GetName().toLower() == name.toLower())
    {
      name = base + QStringLiteral(" %1").arg(++counter);
      // Starts over at index 0, because an earlier ROI may already have the new name.
      i = -1;
    }
  }
  return name;
}

void TrackView::GetDefaultROIPosition(int* voxel) const
{
  // The slice position counts only if all three slices are non-zero. Slices (0, 30, 30) in a
  // volume of 100 x 120 x 60 give its centre (50, 60, 30). Without a document the slices are used
  // as they are.
  const bool onSlices = m_nSlice[0] != 0 && m_nSlice[1] != 0 && m_nSlice[2] != 0;
  TrackDoc* doc = GetDocument();
  for (int k = 0; k < 3; ++k)
    voxel[k] = onSlices || !doc ? m_nSlice[k] : doc->m_nDim[k] / 2;
}

ROI* TrackView::ROINewHandDraw()
{
  ROI* roi = InitializeNewROI(nullptr);
  if (!roi)
    return nullptr;
  // Counts as modified from the start, so that saving all ROIs writes it even when left empty.
  roi->SetType(ROITypeHandDraw, true);
  roi->SetName(UniqueROIName(QStringLiteral("ROI")));
  AddROI(roi, true);
  return roi;
}

// Shared by ROINewDisk and ROINewBall. Shape and name are set before AddROI, so the ROI enters the
// list complete and UniqueROIName does not compare it with itself.
ROI* TrackView::ROINewShape(bool disk)
{
  ROI* roi = InitializeNewROI(nullptr);
  if (!roi)
    return nullptr;
  int centre[3];
  GetDefaultROIPosition(centre);
  if (disk)
  {
    const double normal[3] = {1, 0, 0};
    roi->SetROIDisk(centre, 2, normal, 0, 90);
  }
  else
    roi->SetROIBall(centre, 2);
  roi->SetName(UniqueROIName(disk ? QStringLiteral("Disk") : QStringLiteral("Sphere")));
  AddROI(roi, true);
  return roi;
}

ROI* TrackView::ROINewDisk()
{
  return ROINewShape(true);
}

ROI* TrackView::ROINewBall()
{
  return ROINewShape(false);
}

QString TrackView::ROIDialogFolder() const
{
  MainWindow* window = MainWindow::GetMainWindow(const_cast<TrackView*>(this));
  const QString last = window ? window->GetLastDir() : QDir::currentPath();
  // The last ROI folder is kept only if its path contains the window's last folder: with "/data"
  // as the latter, "/data/rois" is used; with "/other", "/other" is.
  return m_strROILastDir.contains(last) ? m_strROILastDir : last;
}

// Returns true only if every chosen file was loaded. The first failure ends the loop, but ROIs
// from earlier files stay in the view.
bool TrackView::LoadROI()
{
  TrackDoc* doc = GetDocument();
  if (!doc)
    return false;
  const QStringList files = Prompt::Get()->OpenFileNames(this, tr("Open"), ROIDialogFolder(),
                                                         tr("ROI Files (*.hdr *.nii *.nii.gz)"));
  if (files.isEmpty())
    return false;

  WaitCursor wait;
  for (const QString& file : files)
  {
    // The file holds the mask in the voxel order of the original track file.
    std::unique_ptr<ROI> roi(InitializeNewROI(nullptr));
    // On failure the unique_ptr frees the half-made ROI, which the view does not list yet.
    if (!roi || !LoadROIInVoxelOrder(roi.get(), QFile::encodeName(file).constData(), 0.5f, 1e10f,
                                     doc->m_header.original_voxel_order))
    {
      Prompt::Get()->Information(this, tr("Load ROI"), tr("Can not load ROI from ") + file);
      return false;
    }
    RestoreROISettings(roi.get());
    const QFileInfo info(file);
    m_strROILastDir = info.absolutePath();
    // completeBaseName drops only the last suffix: "mask.nii.gz" gives "mask.nii".
    roi->SetName(info.completeBaseName());
    // From here on the view owns the ROI.
    AddROI(roi.release(), true);
  }
  return true;
}

// The segmentation is listed, selected and announced only after Load succeeds; until then the
// unique_ptr discards it on failure.
bool TrackView::LoadSegmentation(const char* file, const char* lookUpFile)
{
  TrackDoc* doc = GetDocument();
  if (!doc || !file)
    return false;
  const int dim[3] = {doc->m_nDim[0], doc->m_nDim[1], doc->m_nDim[2]};
  auto seg = std::make_unique<Segmentation>(dim, doc->m_fVoxelSize);
  seg->SetID(AssignSegmentationID(-1));
  connect(
      seg.get(), &SceneObjectData::PropChanged, this, [this]() { UpdateView(); }, Qt::QueuedConnection);
  connect(seg.get(), &SceneObjectData::PropUpdated, this, &RenderWindow::Refresh, Qt::QueuedConnection);
  const QString path = QFile::decodeName(file);
  if (!seg->Load(path, lookUpFile ? QFile::decodeName(lookUpFile) : QString()))
    return false;
  // baseName cuts at the first dot, so "atlas.nii.gz" gives "atlas", unlike the ROI names in
  // LoadROI.
  seg->SetName(QFileInfo(path).baseName());
  Segmentation* added = seg.release();
  m_listSegmentations.append(added);
  SetCurrentSegmentation(added);
  emit SegmentationLoaded(added);
  added->RebuildActors();
  UpdateView();
  return true;
}

// ---------------------------------------------------------------- Deleting and naming ROIs

bool TrackView::RemoveCutFilters(ROI* roi)
{
  // Takes roi out of each group that is cut by it and tells whether there was one. The ROI itself
  // stays alive; DeleteROI relies on this step before it frees it.
  bool any = false;
  for (TrackGroup* tg : m_listTrackGroups)
  {
    for (TrackFilter* filter : tg->GetTrackFiltersByType(TrackFilterTypeROICutter))
    {
      if (static_cast<TrackFilterByROICutter*>(filter)->GetROI() != roi)
        continue;
      // The group re-filters from its whole tracks at the next update: the cut is undone.
      tg->RemoveFilter(filter);
      emit CutFilterRemoved(tg, roi);
      any = true;
    }
  }
  return any;
}

// A null roi means the current one. Nothing happens if the ROI is unlisted or IsROIFree reports it
// as in use.
void TrackView::DeleteROI(ROI* roi, bool bRedraw)
{
  if (!roi)
    roi = m_pCurrentROI;
  const int index = roi ? int(m_listROIs.indexOf(roi)) : -1;
  if (index < 0 || !IsROIFree(roi, nullptr))
    return;
  // Cutters hold a plain pointer to the ROI, and SaveROISettings still reads it, so both steps
  // must come before the delete.
  RemoveCutFilters(roi);
  SaveROISettings(roi);
  m_listROIs.removeAt(index);
  // Sent while the ROI still exists but is no longer listed, so listeners may use the pointer only
  // during this signal.
  emit ROIDeleted(roi, roi->GetID());
  delete roi;
  SetCurrentROI(m_listROIs.isEmpty() ? nullptr : m_listROIs[std::min(index, int(m_listROIs.size()) - 1)]);
  // Redraws directly only if MayUpdate returned false.
  if (!MayUpdate(false) && bRedraw)
    UpdateView();
}

// Follows the same rules as SetTrackGroupName: null means the current ROI, and the signal is sent
// only for a real change.
void TrackView::SetROIName(const QString& name, ROI* roi)
{
  if (!roi)
    roi = m_pCurrentROI;
  if (!roi || !m_listROIs.contains(roi) || roi->GetName() == name)
    return;
  roi->SetName(name);
  emit ROINameChanged(roi, name);
}

// ---------------------------------------------------------------- ROIs on a track group

void TrackView::AddROIFilterDisk(TrackGroup* tg)
{
  // Checked before the disk is made, so that a wrong group does not leave a stray ROI in the view.
  if (!tg || !m_listTrackGroups.contains(tg))
    return;
  ROI* roi = ROINewDisk();
  if (!roi)
    return;
  // The group owns the filter, while the ROI stays in the view's list and is only referred to.
  tg->AddFilter(std::unique_ptr<TrackFilter>(new TrackFilterByROI(roi)));
  if (MayUpdate(false))
    emit ROIFilterAdded(tg, roi);
}

void TrackView::AddROIFilterBall(TrackGroup* tg)
{
  if (!tg || !m_listTrackGroups.contains(tg))
    return;
  ROI* roi = ROINewBall();
  if (!roi)
    return;
  tg->AddFilter(std::unique_ptr<TrackFilter>(new TrackFilterByROI(roi)));
  if (MayUpdate(false))
    emit ROIFilterAdded(tg, roi);
}

// Unlike AddROIFilterBall and AddROIFilterDisk, this attaches the new ROI as a cutter. Any kind
// other than ROITypeDisk gives a sphere.
void TrackView::AddCutFilter(TrackGroup* tg, int kind)
{
  if (!tg || !m_listTrackGroups.contains(tg))
    return;
  ROI* roi = kind == ROITypeDisk ? ROINewDisk() : ROINewBall();
  if (!roi)
    return;
  tg->AddFilter(std::unique_ptr<TrackFilter>(new TrackFilterByROICutter(roi)));
  if (MayUpdate(false))
    emit CutFilterAdded(tg, roi);
}

void TrackView::TrackNewFromROIDisk()
{
  // TrackNewFromROI takes no argument and relies on the ROI just made being the current one.
  if (ROINewDisk())
    TrackNewFromROI();
}

void TrackView::TrackNewFromROIBall()
{
  if (ROINewBall())
    TrackNewFromROI();
}

void TrackView::TrackNewFromROI2()
{
  // Cancelling or a failed file gives false and so no group, even if some ROIs were loaded before
  // the failure.
  if (LoadROI())
    TrackNewFromROI();
}

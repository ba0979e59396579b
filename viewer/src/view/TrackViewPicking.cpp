// Picking scene objects under the mouse and saving screenshots of the 3-D view.

#include "TrackView.h"

#include "MainWindow.h"
#include "Prompt.h"
#include "ROI.h"
#include "SceneWriter.h"
#include "Segmentation.h"
#include "TrackDoc.h"
#include "TrackGroup.h"

#include <QFileInfo>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkNew.h>
#include <vtkPropCollection.h>
#include <vtkRenderer.h>

#include <algorithm>

// Finds the prop under the mouse, then its owner among track groups, ROIs and segmentations, in
// that order. The owner is made current and triggered. Returns 0, 1 or 2 for these kinds, and -1
// for no hit, a prop without such an owner, or stereo rendering. The address in object is that of
// the SceneObjectData base, so it must be cast back to that type first.
int TrackView::PickObject(const QPoint& point, void*& object, bool moveLabel)
{
  if (GetStereoRender())
    return -1;
  vtkNew<vtkPropCollection> props;
  GetVisibleProps(props);
  object = nullptr;
  double pos[3] = {0, 0, 0};
  vtkProp* prop = RenderWindow::PickObject(point, props, pos);
  if (!prop)
    return -1;

  int result = -1;
  SceneObjectData* picked = nullptr;
  for (TrackGroup* tg : m_listTrackGroups)
  {
    const QList<vtkActor*> actors = tg->GetActors();
    if (std::find_if(actors.begin(), actors.end(), [prop](vtkActor* a) { return a == prop; }) == actors.end())
      continue;
    SetCurrentTrackGroup(tg);
    TriggerTrackGroup(tg);
    picked = tg;
    result = 0;
    break;
  }
  // The later lists are searched only while no owner has been found.
  if (result < 0)
    for (ROI* roi : m_listROIs)
    {
      if (roi->GetActor() != prop)
        continue;
      SetCurrentROI(roi);
      TriggerROI(roi);
      picked = roi;
      result = 1;
      break;
    }
  if (result < 0)
    for (Segmentation* seg : m_listSegmentations)
    {
      if (!seg->HasProp(prop))
        continue;
      SetCurrentSegmentation(seg);
      TriggerSegmentation(seg);
      picked = seg;
      result = 2;
      break;
    }
  object = picked;

  TrackDoc* doc = GetDocument();
  if (moveLabel && picked && doc && !picked->GetName().isEmpty())
  {
    // One voxel towards the camera, so that the label is not hidden inside the object.
    double camera[3];
    m_renderer->GetActiveCamera()->GetPosition(camera);
    // Done for each axis on its own: with voxel size 2 and a hit at 40, a camera at 100 gives 42
    // and a camera at 10 gives 38.
    for (int k = 0; k < 3; ++k)
      pos[k] += camera[k] > pos[k] ? doc->m_fVoxelSize[k] : -doc->m_fVoxelSize[k];
    SetObjectAnnotationPosition(picked, pos[0], pos[1], pos[2], true);
  }
  return result;
}

void TrackView::SaveScreenShot(int magnification)
{
  const QString filterText =
      tr("PNG Files (*.png);;JPEG Files (*.jpg *.jpeg);;TIFF Files (*.tif *.tiff);;Bitmap "
         "Files (*.bmp);;PostScript Files (*.ps);;VRML Files (*.wrl)");
  // The position in this list selects the entry in extensions below, so both must keep the same
  // order.
  const QStringList filters = filterText.split(QStringLiteral(";;"));
  QString selected = filters.first();
  QString path = Prompt::Get()->SaveFileNameFiltered(this, tr("Save Screenshot"), ScreenShotFolder(),
                                                     filterText, &selected);
  if (path.isEmpty())
    return;

  static const char* const extensions[] = {".png", ".jpg", ".tif", ".bmp", ".ps", ".wrl"};
  const int kind = filters.indexOf(selected);
  const QString suffix = QFileInfo(path).suffix().toLower();
  // An extension is added if the typed one is missing or does not occur in the chosen filter. With
  // the JPEG filter "shot" becomes "shot.jpg", "shot.jpeg" stays, and "shot.png" becomes
  // "shot.png.jpg". An unknown filter falls back to ".png".
  if (suffix.isEmpty() || !selected.toLower().contains(suffix))
    path += QLatin1String(kind > 0 && kind < 6 ? extensions[kind] : extensions[0]);

  // On failure neither the folder is remembered nor a scene written.
  if (!SaveImage(path, false, magnification))
  {
    Prompt::Get()->Information(this, tr("Error"), tr("Can not write to file ") + path);
    return;
  }
  if (MainWindow* window = MainWindow::GetMainWindow(this))
    window->SetLastScreenShotDir(QFileInfo(path).absolutePath());
  // The scene that produced the image, so that it can be opened again ("a.png" -> "a.png.scene").
  SceneWriter(this).WriteWholeScene(path + QStringLiteral(".scene"), false);
}

void TrackView::SaveScreenShot2()
{
  SaveScreenShot(2);
}

void TrackView::SaveScreenShot3()
{
  SaveScreenShot(3);
}

// libFuzzer target: arbitrary bytes as a scene file, through the header, the path rules, the image block
// and the object-building reads (segmentations, ROIs, track groups), the camera and the colours.

#include "ROI.h"
#include "SceneReader.h"
#include "Segmentation.h"
#include "TrackGroup.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <vtkCamera.h>
#include <vtkNew.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  SceneReader reader(nullptr);
  // A folder that does not exist: no candidate path resolves to a real file.
  if (!reader.ReadSceneText(QByteArray(reinterpret_cast<const char*>(data), int(size)),
                            "/nonexistent/fuzz.scene"))
    return 0;
  int dims[3];
  float voxelSize[3];
  reader.GetVolumeInfo(dims, voxelSize);
  reader.GetTrackFileNames();
  QStringList files;
  QList<double> windowLevel;
  int current = 0, slices[3], interpolate = 0;
  bool visible[3];
  double opacity = 0;
  reader.GetImageInfo(files, windowLevel, current, slices, visible, interpolate, opacity);
  vtkNew<vtkCamera> camera;
  vtkCamera* cam = camera;
  reader.GetCamera(cam);
  reader.GetBackgroundColor();
  reader.GetLengthInMM();
  reader.GetAnnotationVisibility();

  // Grids the reader accepts can still need more memory than the fuzzer allows for one mask.
  if (int64_t(dims[0]) * dims[1] * dims[2] > (1 << 22))
    return 0;
  QList<Segmentation*> segs;
  QList<ROI*> rois, pairs;
  QList<TrackGroup*> groups;
  if (reader.GetSegmentations(segs) && reader.GetROIs(segs, rois, pairs))
    reader.GetTrackGroups(nullptr, 0, rois, pairs, groups);
  qDeleteAll(groups);
  qDeleteAll(rois);
  qDeleteAll(segs);
  return 0;
}

// The convolution map leaves the group as two float volumes written by the document, which knows the
// voxel order and orientation of the loaded data.

#include "TrackGroupData.h"

#include "NiftiIO.h"
#include "TrackDoc.h"

#include <QFile>
#include <QFileInfo>

bool TrackGroupData::SaveConvMap(const QString& path, const TrackDoc* doc) const
{
  if (!GetConvMapMagnitude() || !GetConvMapPhase())
    return true;
  if (!doc)
    return false;
  // The maps cover this group's grid; the document writes its own grid's worth of voxels.
  for (int k = 0; k < 3; ++k)
    if (doc->m_nDim[k] != m_nDim[k])
      return false;
  const QString base = QFileInfo(path).suffix() == QLatin1String("nii") ? path.left(path.size() - 4) : path;
  return doc->SaveVolumeAsNifti(QFile::encodeName(base + ".Mag.nii").constData(), GetConvMapMagnitude(),
                                DT_FLOAT32, 1) &&
         doc->SaveVolumeAsNifti(QFile::encodeName(base + ".Phase.nii").constData(), GetConvMapPhase(),
                                DT_FLOAT32, 1);
}

/*
 * Carries regions between voxel orders with a CoordinateMapper. One function builds a new region
 * on the mapper's output grid from an existing one, re-ordering voxel data or mapping a centre and
 * normal according to kind. The other loads an image on a grid in the file's own order and brings
 * the values back through the inverse mapper.
 */
#include "MapROIData.h"

#include "CoordinateMapper.h"
#include "ROI.h"

#include <QDebug>

#include <memory>
#include <vector>

ROI* MapROIData(const CoordinateMapper& mapper, const ROI* roi)
{
  if (!roi)
    return nullptr;
  int dim[3];
  float voxelSize[3];
  mapper.GetOutputVolumeInfo(dim, voxelSize);
  // The re-ordering reads the source arrays as laid out on the mapper's volume.
  const long long voxels = dim[0] > 0 && dim[1] > 0 && dim[2] > 0 ? (long long)dim[0] * dim[1] * dim[2] : 0;
  if (voxels != roi->GetVoxelCountOfGrid())
  {
    qDebug() << "MapROIData(): the region's grid of" << roi->GetVoxelCountOfGrid()
             << "voxels does not match the mapper's volume of" << voxels;
    return nullptr;
  }

  std::unique_ptr<ROI> mapped(new ROI(dim, voxelSize));
  mapped->SetID(roi->GetID());
  mapped->SetName(roi->GetName());
  mapped->m_strFileName = roi->m_strFileName;
  // A fresh region is of the image kind, so for a hand-drawn source this clears the file name set
  // just above and marks the region modified.
  mapped->SetType(roi->m_nType, true);

  switch (roi->m_nType)
  {
  case ROITypeFromImage:
  {
    std::vector<float> volume(size_t(voxels), 0.f);
    if (voxels > 0 && !mapper.MapVolume(roi->m_fRawData, volume.data(), int(sizeof(float))))
      qDebug() << "MapROIData(): the voxel orders do not map onto each other";
    mapped->SetRawData(volume.data());
    // Comes after SetRawData, whose value range clips the window and whose data the mask is
    // rebuilt from.
    mapped->SetThreshold(roi->m_dImageThreshold[0], roi->m_dImageThreshold[1]);
    break;
  }
  case ROITypeSphere:
  case ROITypeDisk:
  {
    // The offset is folded into the centre before mapping, so the new region keeps offset 0:
    // centre 10 with offset 3 is mapped as index 13.
    const int centre[3] = {roi->m_nCenter[0] + roi->m_nOffset[0], roi->m_nCenter[1] + roi->m_nOffset[1],
                           roi->m_nCenter[2] + roi->m_nOffset[2]};
    int outCentre[3];
    mapper.MapIndex(centre, outCentre);
    if (roi->m_nType == ROITypeSphere)
      mapped->SetROIBall(outCentre, roi->m_dRadius);
    else
    {
      double normal[3];
      mapper.MapVector(roi->m_dNormal, normal);
      mapped->SetROIDisk(outCentre, roi->m_dRadius, normal, roi->m_dAngleThreshold[0],
                         roi->m_dAngleThreshold[1]);
    }
    break;
  }
  case ROITypeHandDraw:
  {
    std::vector<float> mask(size_t(voxels), 0.f);
    std::vector<float> out(size_t(voxels), 0.f);
    int offset[3];
    int count = 0;
    roi->GetVolumeMask(mask.data(), offset, &count);
    if (voxels > 0 && !mapper.MapVolume(mask.data(), out.data(), int(sizeof(float))))
      qDebug() << "MapROIData(): the voxel orders do not map onto each other";
    int outOffset[3];
    mapper.MapOffset(offset, outOffset);
    mapped->SetVolumeMask(out.data(), voxels, outOffset, count);
    // SetVolumeMask has just set the flag, so the source's state is restored after it.
    mapped->m_bModified = roi->m_bModified;
    break;
  }
  default:
    break;
  }
  return mapped.release();
}

bool LoadROIInVoxelOrder(ROIData* roi, const char* path, float low, float high, const char* fileOrder)
{
  if (!roi || !path)
    return false;
  CoordinateMapper toFile;
  toFile.SetInputVolumeInfo(roi->m_nDim, roi->m_fVoxelSize);
  toFile.SetInputOrder("LPS");
  toFile.SetOutputOrder(fileOrder ? fileOrder : "LPS");
  toFile.Update();
  if (!toFile.NeedMapping())
    return roi->Load(path, low, high);

  int dim[3];
  float voxelSize[3];
  toFile.GetOutputVolumeInfo(dim, voxelSize);
  ROIData stored(dim, voxelSize);
  if (!stored.Load(path, low, high))
    return false;
  std::vector<float> volume(size_t(roi->GetVoxelCountOfGrid()), 0.f);
  // toFile runs from LPS to the file's order, so its inverse brings the stored values back onto
  // the region's grid.
  if (!toFile.GetInverseMapper().MapVolume(stored.m_fRawData, volume.data(), int(sizeof(float))))
    return false;
  roi->Load(volume.data(), low, high);
  roi->m_strFileName = stored.m_strFileName;
  return true;
}

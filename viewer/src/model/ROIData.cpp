/*
 * Holds the region model: a voxel mask with its raw image, or a sphere or disk described by
 * centre, radius and normal, and the tests of tracks against it. The mask stays in unshifted
 * coordinates with m_nOffset on top, so the mask tests subtract the offset from a volume voxel
 * before looking it up. Image regions run from SetRawData through SetThreshold to
 * UpdateCenterOfMass, each step using what the previous one left. ResetOffset folds the offset
 * into the mask, which saving and dilation do first.
 */
#include "ROIData.h"

#include "ImageOrientation.h"
#include "MyMath.h"
#include "NiftiIO.h"
#include "Segmentation.h"
#include "Track.h"
#include "TrackTestMode.h"

#include <QDebug>
#include <QFileInfo>

#include <vtkImageData.h>
#include <vtkImageDilateErode3D.h>
#include <vtkNew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
// 4/3 pi: sphere volume per cubed radius.
const double kSphereVolumeFactor = 4.188790204666667;
const double kDegreesPerRadian = 180 / 3.1415926535;

long long GridVoxels(const int* dim)
{
  // One bad dimension makes the grid empty; without the test two negative ones would multiply to a
  // positive count. The cast comes first because 2000 x 2000 x 2000 does not fit an int.
  if (dim[0] <= 0 || dim[1] <= 0 || dim[2] <= 0)
    return 0;
  return (long long)dim[0] * dim[1] * dim[2];
}

int Clamp(int v, int low, int high)
{
  return v < low ? low : (v > high ? high : v);
}

// The value range of a volume, NaN values left out; 0, 0 when none counts.
void ValueRange(const float* data, long long n, double* minimum, double* maximum)
{
  bool any = false;
  double lo = 0, hi = 0;
  for (long long i = 0; i < n; ++i)
  {
    const double v = data[i];
    if (std::isnan(v))
      continue;
    if (!any || v < lo)
      lo = v;
    if (!any || v > hi)
      hi = v;
    any = true;
  }
  *minimum = lo;
  *maximum = hi;
}

// Ignores case in the text only, so the suffix has to be given in lower case.
bool EndsWith(const std::string& text, const char* suffix)
{
  const size_t n = std::strlen(suffix);
  if (text.size() < n)
    return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower((unsigned char)text[text.size() - n + i]) != suffix[i])
      return false;
  return true;
}
} // namespace

ROIData::ROIData(const int* dim, const float* voxelSize) : SceneObjectData(dim, voxelSize)
{
  Construct();
}

ROIData::ROIData(const short* dim, const float* voxelSize) : SceneObjectData(dim, voxelSize)
{
  Construct();
}

ROIData::ROIData(const int* dim, const double* voxelSize) : SceneObjectData(dim, voxelSize)
{
  Construct();
}

ROIData::ROIData(const short* dim, const double* voxelSize) : SceneObjectData(dim, voxelSize)
{
  Construct();
}

ROIData::ROIData(const ROIData* other) : SceneObjectData(other)
{
  // Construct gives the copy its own zeroed buffers, so the data below are copied, not shared.
  Construct();
  m_nVoxelCount = other->m_nVoxelCount;
  for (int k = 0; k < 3; ++k)
  {
    m_nOffset[k] = other->m_nOffset[k];
    m_nCenter[k] = other->m_nCenter[k];
    m_dNormal[k] = other->m_dNormal[k];
    m_dCenterInMM[k] = other->m_dCenterInMM[k];
  }
  m_dImageThreshold[0] = other->m_dImageThreshold[0];
  m_dImageThreshold[1] = other->m_dImageThreshold[1];
  m_dMaxValue = other->m_dMaxValue;
  m_dMinValue = other->m_dMinValue;
  if (m_nGridVoxels > 0)
  {
    std::memcpy(m_fRawData, other->m_fRawData, size_t(m_nGridVoxels) * sizeof(float));
    std::memcpy(m_fMaskData, other->m_fMaskData, size_t(m_nGridVoxels) * sizeof(float));
  }
  m_dRadius = other->m_dRadius;
  m_dAngleThreshold[0] = other->m_dAngleThreshold[0];
  m_dAngleThreshold[1] = other->m_dAngleThreshold[1];
  m_dRadiusInMM = other->m_dRadiusInMM;
  m_nType = other->m_nType;
  m_vecStats = other->m_vecStats;
  m_pSegmentation = other->m_pSegmentation;
  m_nSegmentationLabel = other->m_nSegmentationLabel;
  m_nSegmentationPlane = other->m_nSegmentationPlane;
  m_nSegmentationSlice = other->m_nSegmentationSlice;
  m_bForGrid = other->m_bForGrid;
  // Only an image region stays tied to its file; a copied drawing has no file name and counts as
  // unsaved.
  if (m_nType == ROITypeFromImage)
    m_strFileName = other->m_strFileName;
  m_bModified = true;
}

ROIData::~ROIData()
{
  // Unlinking edits the list being walked: take a copy.
  const QList<ROIData*> linked = m_listLinkedROIs;
  for (ROIData* other : linked)
    Link(other, false);
  FreeBuffers();
}

void ROIData::Construct()
{
  m_fRawData = nullptr;
  m_fMask = nullptr;
  m_fMaskData = nullptr;
  m_nGridVoxels = 0;
  // Initialize is virtual; from a constructor this is always our own.
  ROIData::Initialize();
}

// Mask values lie in one block, x fastest, then y, then z, and m_fMask is a table of row pointers
// into it, so m_fMask[z][y][x] and m_fMaskData[(z * ny + y) * nx + x] are the same float. On a 4 x
// 3 x 2 grid m_fMask[1][2] points at element 20. The vectors must not be resized afterwards, since
// the raw pointers would dangle.
void ROIData::AllocateBuffers()
{
  FreeBuffers();
  m_nGridVoxels = GridVoxels(m_nDim);
  const size_t n = size_t(m_nGridVoxels);
  const int nz = m_nGridVoxels > 0 ? m_nDim[2] : 0;
  const int ny = m_nGridVoxels > 0 ? m_nDim[1] : 0;
  m_vecMaskData.assign(n, 0.0f);
  m_vecRawData.assign(n, 0.0f);
  m_vecMaskPlanes.assign(size_t(nz), nullptr);
  m_vecMaskRows.assign(size_t(nz) * size_t(ny), nullptr);
  m_fMaskData = m_vecMaskData.data();
  m_fRawData = m_vecRawData.data();
  m_fMask = m_vecMaskPlanes.data();
  float** rows = m_vecMaskRows.data();
  for (int z = 0; z < nz; ++z)
  {
    m_fMask[z] = rows + size_t(z) * ny;
    for (int y = 0; y < ny; ++y)
      m_fMask[z][y] = m_fMaskData + (size_t(z) * ny + y) * size_t(m_nDim[0]);
  }
}

void ROIData::FreeBuffers()
{
  std::vector<float>().swap(m_vecMaskData);
  std::vector<float>().swap(m_vecRawData);
  std::vector<float**>().swap(m_vecMaskPlanes);
  std::vector<float*>().swap(m_vecMaskRows);
  m_fMask = nullptr;
  m_fMaskData = nullptr;
  m_fRawData = nullptr;
  m_nGridVoxels = 0;
}

// Returns the model to an empty image region centred on the grid: 5 voxels of 2 mm put the centre
// at voxel 2 and 5 mm. The buffers are allocated afresh, so earlier mask and raw values are lost
// and pointers to them become invalid.
void ROIData::Initialize()
{
  m_nVoxelCount = 0;
  for (int k = 0; k < 3; ++k)
  {
    m_nOffset[k] = 0;
    m_nCenter[k] = m_nDim[k] / 2;
    m_dCenterInMM[k] = (m_nCenter[k] + 0.5) * m_fVoxelSize[k];
  }
  m_dImageThreshold[0] = 0;
  m_dImageThreshold[1] = 0;
  m_dMaxValue = 1e8;
  m_dMinValue = 0;
  AllocateBuffers();
  m_dRadius = 1.0;
  m_dNormal[0] = 1;
  m_dNormal[1] = 0;
  m_dNormal[2] = 0;
  m_dAngleThreshold[0] = 0;
  m_dAngleThreshold[1] = 90;
  m_dRadiusInMM = 1.0;
  m_pSegmentation.clear();
  m_nSegmentationLabel = 1;
  m_nSegmentationPlane = -1;
  m_nSegmentationSlice = 0;
  m_strFileName.clear();
  m_nType = ROITypeFromImage;
  m_vecStats.clear();
  m_bModified = false;
  m_bForGrid = false;
}

double ROIData::SmallestVoxelSize() const
{
  return std::min({m_fVoxelSize[0], m_fVoxelSize[1], m_fVoxelSize[2]});
}

void ROIData::PointVoxel(const float* p, int* v) const
{
  // Points come from files: keep absurd coordinates (and NaN) off the grid without overflowing.
  for (int k = 0; k < 3; ++k)
  {
    // A coordinate of 7.9 with voxel size 2 gives 3.95 and so voxel 3. NaN fails both comparisons
    // and ends up as -1.
    const double index = double(p[k]) / m_fVoxelSize[k];
    v[k] = index > -1e9 && index < 1e9 ? int(index) : -1;
  }
}

// ---- Mask editing

void ROIData::AddVoxel(int x, int y, int z)
{
  // Callers pass volume voxels and the mask is unshifted: with offset 2, x = 5 addresses mask
  // column 3.
  x -= m_nOffset[0];
  y -= m_nOffset[1];
  z -= m_nOffset[2];
  if (!IsInside(x, y, z) || !(m_fMask[z][y][x] < 1))
    return;
  m_fMask[z][y][x] = 1;
  m_nVoxelCount++;
  m_bModified = true;
}

void ROIData::RemoveVoxel(int x, int y, int z)
{
  x -= m_nOffset[0];
  y -= m_nOffset[1];
  z -= m_nOffset[2];
  // Only a marked voxel is cleared and counted down, so a second removal changes nothing.
  if (!IsInside(x, y, z) || !(m_fMask[z][y][x] > 0))
    return;
  m_fMask[z][y][x] = 0;
  m_nVoxelCount--;
  m_bModified = true;
}

// Empties the mask and its count but keeps offset, kind and centre; ResetOffset relies on the
// offset surviving.
void ROIData::Clear()
{
  if (m_nGridVoxels > 0)
    std::memset(m_fMaskData, 0, size_t(m_nGridVoxels) * sizeof(float));
  m_nVoxelCount = 0;
}

bool ROIData::SetVolumeMask(const float* values, long long length, const int* offset, int count)
{
  if (!values || length != m_nGridVoxels || !offset)
  {
    qDebug() << "ROIData::SetVolumeMask(): mask of" << length << "values refused on a grid of"
             << m_nGridVoxels << "voxels";
    return false;
  }
  if (length > 0)
    std::memcpy(m_fMaskData, values, size_t(length) * sizeof(float));
  for (int k = 0; k < 3; ++k)
    m_nOffset[k] = offset[k];
  // The count is taken as given, not recounted, and UpdateCenterOfMass divides by it, so it has to
  // match the marked voxels.
  m_nVoxelCount = count;
  m_bModified = true;
  return true;
}

void ROIData::GetVolumeMask(float* out, int* offset, int* count) const
{
  if (out && m_nGridVoxels > 0)
    std::memcpy(out, m_fMaskData, size_t(m_nGridVoxels) * sizeof(float));
  if (offset)
    for (int k = 0; k < 3; ++k)
      offset[k] = m_nOffset[k];
  if (count)
    *count = m_nVoxelCount;
}

void ROIData::CopyVoxels(const ROIData* other)
{
  if (!other || other->m_nGridVoxels != m_nGridVoxels || other->m_nDim[0] != m_nDim[0] ||
      other->m_nDim[1] != m_nDim[1] || other->m_nDim[2] != m_nDim[2])
    return;
  Clear();
  for (int k = 0; k < 3; ++k)
    m_nOffset[k] = other->m_nOffset[k];
  if (m_nGridVoxels > 0)
    std::memcpy(m_fMaskData, other->m_fMaskData, size_t(m_nGridVoxels) * sizeof(float));
  m_nVoxelCount = other->m_nVoxelCount;
}

bool ROIData::IntersectROI(const ROIData* other)
{
  if (!other || other->m_nDim[0] != m_nDim[0] || other->m_nDim[1] != m_nDim[1] ||
      other->m_nDim[2] != m_nDim[2])
    return false;
  for (long long i = 0; i < m_nGridVoxels; ++i)
    if (m_fMaskData[i] > 0 && !(other->m_fMaskData[i] > 0))
      m_fMaskData[i] = 0;
  return true;
}

// ---- Placement

void ROIData::Offset(const int* delta, bool linked)
{
  // It is the shifted centre that is held on the grid, not the whole shape, which may stick out.
  // With 10 voxels, centre 4 and offset 3, a step of 5 stops at position 9 and leaves offset 5.
  for (int k = 0; k < 3; ++k)
  {
    const int position = Clamp(m_nCenter[k] + m_nOffset[k] + delta[k], 0, std::max(0, m_nDim[k] - 1));
    m_nOffset[k] = position - m_nCenter[k];
  }
  if (m_nType == ROITypeHandDraw)
    m_bModified = true;
  // Links run both ways, so the partners are moved with linked = false; otherwise two regions
  // would call each other without end. Each partner gets the full step and clamps it on its own.
  if (linked)
    for (ROIData* other : m_listLinkedROIs)
      other->Offset(delta, false);
}

void ROIData::SetCenter(const int* voxel, bool linked)
{
  int delta[3];
  for (int k = 0; k < 3; ++k)
    delta[k] = voxel[k] - (m_nCenter[k] + m_nOffset[k]);
  Offset(delta, false);
  if (linked)
    for (ROIData* other : m_listLinkedROIs)
      other->SetCenter(voxel, false);
}

void ROIData::ResetOffset()
{
  if (m_nOffset[0] == 0 && m_nOffset[1] == 0 && m_nOffset[2] == 0)
    return;
  // Source and target are the same buffer, so the shift reads from a copy. Voxels pushed off the
  // grid are dropped, the rest are written as 1 whatever their value, and the count is built anew.
  // On a row of 5 with offset 2, marks at 1 and 4 leave one mark at 3.
  const std::vector<float> copy(m_fMaskData, m_fMaskData + m_nGridVoxels);
  Clear();
  long long i = 0;
  for (int z = 0; z < m_nDim[2]; ++z)
    for (int y = 0; y < m_nDim[1]; ++y)
      for (int x = 0; x < m_nDim[0]; ++x, ++i)
      {
        if (copy[size_t(i)] == 0)
          continue;
        const int nx = x + m_nOffset[0], ny = y + m_nOffset[1], nz = z + m_nOffset[2];
        if (!IsInside(nx, ny, nz))
          continue;
        if (m_fMask[nz][ny][nx] == 0)
          m_nVoxelCount++;
        m_fMask[nz][ny][nx] = 1;
      }
  m_nOffset[0] = m_nOffset[1] = m_nOffset[2] = 0;
}

void ROIData::Link(ROIData* other, bool link)
{
  if (!other || other == this)
    return;
  if (link)
  {
    if (!m_listLinkedROIs.contains(other))
      m_listLinkedROIs.append(other);
    if (!other->m_listLinkedROIs.contains(this))
      other->m_listLinkedROIs.append(this);
  }
  else
  {
    m_listLinkedROIs.removeAll(other);
    other->m_listLinkedROIs.removeAll(this);
  }
}

// Works in mask coordinates, so the offset stays out of the result. It divides by m_nVoxelCount,
// which therefore has to be current; three marks at x = 1, 2 and 2 give 5 / 3 and, truncated,
// centre 1.
void ROIData::UpdateCenterOfMass()
{
  if (m_nVoxelCount < 1)
  {
    for (int k = 0; k < 3; ++k)
      m_nCenter[k] = m_nDim[k] / 2;
    return;
  }
  double sum[3] = {0, 0, 0};
  for (int z = 0; z < m_nDim[2]; ++z)
    for (int y = 0; y < m_nDim[1]; ++y)
    {
      const float* row = m_fMask[z][y];
      for (int x = 0; x < m_nDim[0]; ++x)
        if (row[x] > 0)
        {
          sum[0] += x;
          sum[1] += y;
          sum[2] += z;
        }
    }
  for (int k = 0; k < 3; ++k)
    m_nCenter[k] = int(sum[k] / m_nVoxelCount);
}

// ---- Kinds and shapes

void ROIData::SetROIBall(int x, int y, int z, double radius)
{
  m_nCenter[0] = x;
  m_nCenter[1] = y;
  m_nCenter[2] = z;
  // A sphere is described by centre and radius, so its mask stays empty. The offset is kept, which
  // makes x, y, z the unshifted centre.
  Clear();
  m_nType = ROITypeSphere;
  m_dRadius = radius;
  m_dRadiusInMM = radius * SmallestVoxelSize();
  for (int k = 0; k < 3; ++k)
    m_dCenterInMM[k] = (m_nCenter[k] + 0.5) * m_fVoxelSize[k];
  const double r = m_dRadiusInMM;
  // An estimate from the volume, not a count of voxels: radius 2 on 1 mm voxels gives 33.5 and so
  // 33.
  m_nVoxelCount =
      int(kSphereVolumeFactor * r * r * r / (double(m_fVoxelSize[0]) * m_fVoxelSize[1] * m_fVoxelSize[2]));
}

// Like the sphere, the disk has no mask, and its voxel count stays 0 after Clear. The radius is in
// units of the smallest voxel side. The normal is stored as given, without scaling, so callers
// pass a unit vector, which the angle test in IsIntersectedDisk takes for granted.
void ROIData::SetROIDisk(int x, int y, int z, double radius, const double* normal, double low, double high)
{
  m_nCenter[0] = x;
  m_nCenter[1] = y;
  m_nCenter[2] = z;
  Clear();
  for (int k = 0; k < 3; ++k)
  {
    m_dCenterInMM[k] = (m_nCenter[k] + 0.5) * m_fVoxelSize[k];
    m_dNormal[k] = normal[k];
  }
  m_nType = ROITypeDisk;
  m_dAngleThreshold[0] = low;
  m_dAngleThreshold[1] = high;
  m_dRadius = radius;
  m_dRadiusInMM = radius * SmallestVoxelSize();
}

void ROIData::SetNormal(const double* normal)
{
  if (m_nType == ROITypeDisk)
    SetROIDisk(m_nCenter, m_dRadius, normal, m_dAngleThreshold[0], m_dAngleThreshold[1]);
}

void ROIData::SetAngleThreshold(double low, double high)
{
  if (m_nType == ROITypeDisk)
  {
    // SetROIDisk writes m_dNormal while it reads its argument, so it is given a copy.
    const double normal[3] = {m_dNormal[0], m_dNormal[1], m_dNormal[2]};
    SetROIDisk(m_nCenter, m_dRadius, normal, low, high);
  }
}

void ROIData::SetRadius(double radius)
{
  if (m_nType == ROITypeSphere)
    SetROIBall(m_nCenter, radius);
  else if (m_nType == ROITypeDisk)
  {
    const double normal[3] = {m_dNormal[0], m_dNormal[1], m_dNormal[2]};
    SetROIDisk(m_nCenter, radius, normal, m_dAngleThreshold[0], m_dAngleThreshold[1]);
  }
}

void ROIData::SetType(int type, bool edit)
{
  // Turning an image or label region into a drawing cuts its tie to the file, so IsUnsavedDrawing
  // reports it until it is saved.
  if (edit && type == ROITypeHandDraw && (m_nType == ROITypeFromImage || m_nType == ROITypeFromSegmentation))
  {
    m_strFileName.clear();
    m_bModified = true;
  }
  m_nType = type;
  // Runs after the kind is set: for a sphere or disk it clears the mask and works out the size in
  // mm, for the voxel kinds it does nothing.
  SetRadius(m_dRadius);
}

void ROIData::SetForGrid(bool forGrid)
{
  if (m_bForGrid == forGrid)
    return;
  m_bForGrid = forGrid;
  emit ROIDataChanged();
}

bool ROIData::SetSegmentation(Segmentation* segmentation, int label, int plane, int slice)
{
  // All refusals come before the first assignment to the region, so a false result leaves it as it
  // was.
  if (!segmentation)
    return false;
  if (label <= 0)
    label = segmentation->GetActiveLabelId();
  if (segmentation->GetLabelIndex(label) < 0)
    return false;
  // The label volume is read voxel by voxel over this grid.
  const float* labels = segmentation->GetLabelData();
  if (!labels || segmentation->GetVoxelCount() != m_nGridVoxels || segmentation->m_nDim[0] != m_nDim[0] ||
      segmentation->m_nDim[1] != m_nDim[1] || segmentation->m_nDim[2] != m_nDim[2])
  {
    qDebug() << "ROIData::SetSegmentation(): the segmentation's grid differs from the region's";
    return false;
  }

  m_nType = ROITypeFromSegmentation;
  m_pSegmentation = segmentation;
  m_nSegmentationLabel = label;
  m_nSegmentationPlane = plane;
  m_nSegmentationSlice = slice;
  m_nVoxelCount = 0;
  const float value = float(label);
  for (long long i = 0; i < m_nGridVoxels; ++i)
  {
    // Fractions are cut off, so a stored 3.7 belongs to label 3. The mask receives the label
    // number instead of 1, which GetIntersectionWeight later sums.
    const bool in = std::trunc(labels[i]) == double(label);
    m_fMaskData[i] = in ? value : 0.f;
    if (in)
      m_nVoxelCount++;
  }
  SetName(segmentation->GetLabelName(label));
  emit ROIDataChanged();
  return true;
}

Segmentation* ROIData::GetSegmentation() const
{
  return m_pSegmentation.data();
}

bool ROIData::IsUnsavedDrawing() const
{
  if (m_nType != ROITypeHandDraw)
    return false;
  // An edited drawing, one without a name, and one whose file has since gone all count as unsaved.
  return m_bModified || m_strFileName.isEmpty() || !QFileInfo::exists(m_strFileName);
}

// The filter turns voxels of the erode value that have a neighbour of the dilate value into the
// dilate value, so (1, 0) grows the region and (0, 1) shrinks it. The result replaces the mask and
// the voxels are recounted.
void ROIData::DilateErode(int dilateValue, int erodeValue)
{
  // An image region becomes a drawing first; as an image its next SetThreshold would rebuild the
  // mask from the raw values and lose the edit.
  if (m_nType == ROITypeFromImage || m_nType == ROITypeFromSegmentation)
    SetType(ROITypeHandDraw, true);
  // The filter sees only the grid, so the mask is first moved to where the region is shown.
  ResetOffset();
  if (m_nGridVoxels > 0)
  {
    vtkNew<vtkImageData> image;
    image->SetDimensions(m_nDim[0], m_nDim[1], m_nDim[2]);
    image->AllocateScalars(VTK_UNSIGNED_SHORT, 1);
    auto* voxels = static_cast<unsigned short*>(image->GetScalarPointer());
    // Marked voxels enter as 1 whatever their value (labels, fractions), so that a dilation with value 1
    // grows every region.
    for (long long i = 0; i < m_nGridVoxels; ++i)
      voxels[i] = m_fMaskData[i] > 0 ? 1 : 0;

    vtkNew<vtkImageDilateErode3D> filter;
    filter->SetInputData(image);
    filter->SetDilateValue(dilateValue);
    filter->SetErodeValue(erodeValue);
    filter->SetKernelSize(2, 2, 2);
    filter->Update();
    const auto* result = static_cast<const unsigned short*>(filter->GetOutput()->GetScalarPointer());
    m_nVoxelCount = 0;
    for (long long i = 0; i < m_nGridVoxels; ++i)
    {
      m_fMaskData[i] = result[i];
      if (result[i] > 0)
        m_nVoxelCount++;
    }
  }
  m_bModified = true;
  emit ROIDataChanged();
}

// ---- Image regions

void ROIData::SetRawData(const float* volume)
{
  if (!volume || m_nGridVoxels <= 0)
    return;
  std::memcpy(m_fRawData, volume, size_t(m_nGridVoxels) * sizeof(float));
  // The range is renewed with the data because SetThreshold clips its window to it; the mask stays
  // as it was until SetThreshold runs.
  ValueRange(m_fRawData, m_nGridVoxels, &m_dMinValue, &m_dMaxValue);
}

bool ROIData::Load(const float* volume, float low, float high)
{
  SetRawData(volume);
  // Must precede SetThreshold, which returns at once for any other kind.
  m_nType = ROITypeFromImage;
  SetThreshold(low, high);
  UpdateCenterOfMass();
  return true;
}

bool ROIData::Load(const char* path, float low, float high)
{
  nifti_1_header header;
  int dim[3];
  float voxelSize[3];
  if (!path || !NiftiIO::ReadHeader(path, &header, dim, voxelSize))
    return false;

  std::string order = "LPS";
  float orientation[6];
  int sliceOrder = 1;
  if (NiftiIO::GetOrientationInfo(path, orientation, &sliceOrder))
    order = ImageOrientation::GetVoxelOrder(orientation, sliceOrder);

  // Dimensions are compared axis by axis only for LPS files; another order may permute the axes,
  // so there the voxel total below decides.
  if (order == "LPS" && (dim[0] != m_nDim[0] || dim[1] != m_nDim[1] || dim[2] != m_nDim[2]))
    return false;
  // Every voxel of every volume must fit the grid exactly: nothing beyond the grid is read.
  long long fileVoxels = 1;
  // dim[0] holds the number of axes; limiting it to 7 keeps the index inside the header's eight
  // entries.
  const int rank = std::min<int>(std::max<int>(header.dim[0], 0), 7);
  for (int i = 1; i <= rank; ++i)
  {
    if (header.dim[i] <= 0)
      return false;
    fileVoxels *= header.dim[i];
    // Stopping here keeps the product small enough not to overflow. A grid of 100 x 100 x 50
    // refuses a file with a fourth dimension of 2, as 1000000 exceeds 500000.
    if (fileVoxels > m_nGridVoxels)
      return false;
  }
  // The upper limit is there because ReadAsFloat is given the length as an int.
  if (fileVoxels != m_nGridVoxels || m_nGridVoxels <= 0 || m_nGridVoxels > 2147483647LL)
    return false;

  // Read aside first, so that a failed read leaves the region as it was.
  std::vector<float> volume(static_cast<size_t>(m_nGridVoxels));
  if (!NiftiIO::ReadAsFloat(path, volume.data(), 0, int(m_nGridVoxels)))
    return false;

  SetRawData(volume.data());
  m_nType = ROITypeFromImage;
  SetThreshold(low, high);
  m_strFileName = QString::fromLocal8Bit(path);
  UpdateCenterOfMass();
  return true;
}

void ROIData::SetThreshold(double low, double high)
{
  if (m_nType != ROITypeFromImage)
    return;
  m_nVoxelCount = 0;
  for (long long i = 0; i < m_nGridVoxels; ++i)
  {
    const double v = m_fRawData[i];
    // Both limits belong to the window, and NaN fails the comparison, so it is left out.
    const bool in = low <= v && v <= high;
    m_fMaskData[i] = in ? 1.f : 0.f;
    if (in)
      m_nVoxelCount++;
  }
  // The stored window is clipped to the values present: limits -10 and 300 on data from 0 to 200
  // are kept as 0 and 200.
  m_dImageThreshold[0] = std::max(m_dMinValue, low);
  m_dImageThreshold[1] = std::min(m_dMaxValue, high);
}

void ROIData::AutoThreshold()
{
  const double low = CMyMath::GetAutoThreshold(m_fRawData, long(m_nGridVoxels), 100);
  SetThreshold(low, m_dMaxValue);
}

// ---- Track tests

bool ROIData::IsIntersected(const Track& track, int mode) const
{
  switch (m_nType)
  {
  case ROITypeFromImage:
  case ROITypeHandDraw:
  case ROITypeFromSegmentation:
  {
    // The end modes look at the track's points, the other modes at its voxel list.
    if (mode == TrackTestModeEitherEnd || mode == TrackTestModeBothEnds)
      return IsEnded(track, mode == TrackTestModeBothEnds);
    const short* v = track.nVoxelList;
    // The first marked voxel settles the answer: true for any part, false for no part.
    for (int i = 0; i < track.nNumberOfVoxels; ++i, v += 3)
      if (IsMarked(v[0] - m_nOffset[0], v[1] - m_nOffset[1], v[2] - m_nOffset[2]))
        return mode == TrackTestModeAnyPart;
    return mode == TrackTestModeNoPart;
  }
  case ROITypeSphere:
    return IsIntersectedBall(track.fPoints, track.nNumberOfPoints, mode);
  case ROITypeDisk:
    return IsIntersectedDisk(track.fPoints, track.nNumberOfPoints, mode);
  default:
    return mode == TrackTestModeNoPart;
  }
}

bool ROIData::IsIntersected(const float* points, int n, int mode) const
{
  switch (m_nType)
  {
  case ROITypeFromImage:
  case ROITypeHandDraw:
  case ROITypeFromSegmentation:
  {
    if (mode == TrackTestModeEitherEnd || mode == TrackTestModeBothEnds)
      return IsEnded(points, n, mode == TrackTestModeBothEnds);
    // Only the given points are tested, not the stretches between them.
    for (int i = 0; i < n; ++i)
    {
      int v[3];
      PointVoxel(points + 3 * i, v);
      if (IsMarked(v[0] - m_nOffset[0], v[1] - m_nOffset[1], v[2] - m_nOffset[2]))
        return mode == TrackTestModeAnyPart;
    }
    return mode == TrackTestModeNoPart;
  }
  case ROITypeSphere:
    return IsIntersectedBall(points, n, mode);
  case ROITypeDisk:
    return IsIntersectedDisk(points, n, mode);
  default:
    return mode == TrackTestModeNoPart;
  }
}

bool ROIData::IsEnded(const Track& track, bool bothEnds) const
{
  return IsEnded(track.fPoints, track.nNumberOfPoints, bothEnds);
}

bool ROIData::IsEnded(const float* points, int n, bool bothEnds) const
{
  if (n < 2 || !points)
    return false;
  auto endMarked = [&](const float* p)
  {
    int v[3];
    PointVoxel(p, v);
    // Clamped in volume coordinates before the offset comes off, so an end just outside the grid
    // is tested at the border: on 10 voxels, index 10 becomes 9.
    for (int k = 0; k < 3; ++k)
      v[k] = Clamp(v[k], 0, std::max(0, m_nDim[k] - 1)) - m_nOffset[k];
    return IsMarked(v[0], v[1], v[2]);
  };
  const bool first = endMarked(points);
  if (bothEnds)
    return first && endMarked(points + 3 * (n - 1));
  return first || endMarked(points + 3 * (n - 1));
}

bool ROIData::IsIntersectedBall(const float* points, int n, int mode) const
{
  double c[3];
  for (int k = 0; k < 3; ++k)
    c[k] = m_nOffset[k] * m_fVoxelSize[k] + m_dCenterInMM[k];
  const double r = m_dRadiusInMM;
  const float cf[3] = {float(c[0]), float(c[1]), float(c[2])};
  auto inside = [&](const float* p)
  {
    const float d[3] = {p[0] - cf[0], p[1] - cf[1], p[2] - cf[2]};
    // A cheap box test rejects far points before the squares. The surface counts as inside: with r
    // = 5 the difference (3, 4, 0) gives 25 <= 25.
    if (std::fabs(d[0]) > r || std::fabs(d[1]) > r || std::fabs(d[2]) > r)
      return false;
    return double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2] <= r * r;
  };
  if (!points || n < 1)
    return mode == TrackTestModeNoPart;
  if (mode == TrackTestModeEitherEnd || mode == TrackTestModeBothEnds)
  {
    const bool first = inside(points);
    const bool last = inside(points + 3 * (n - 1));
    return mode == TrackTestModeEitherEnd ? (first || last) : (first && last);
  }
  for (int i = 0; i < n; ++i)
    if (inside(points + 3 * i))
    {
      if (mode == TrackTestModeAnyPart)
        return true;
      if (mode == TrackTestModeNoPart)
        return false;
    }
  return mode == TrackTestModeNoPart;
}

bool ROIData::IsIntersectedDisk(const float* points, int n, double* crossing, int* segment, int mode) const
{
  bool passed = false;
  if (m_bForGrid)
  {
    if (segment)
      *segment = -1;
    if (points && n >= 1)
    {
      // In grid mode only direction counts: the line from first to last point is compared with the
      // normal, and place and radius play no part. crossing is not written.
      const float* a = points;
      const float* b = points + 3 * (n - 1);
      double v[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
      const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      if (len != 0)
        for (double& c : v)
          c /= len;
      const double dot = v[0] * m_dNormal[0] + v[1] * m_dNormal[1] + v[2] * m_dNormal[2];
      // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN.
      // The 0 also fits a value below -1, since 180 would fold to 0 below.
      double angle = (dot < -1 || dot > 1) ? 0 : std::acos(dot) * kDegreesPerRadian;
      // The sense of travel does not matter, so 120 degrees counts as 60.
      if (angle > 90)
        angle = 180 - angle;
      // The lower limit is included and the upper one is not, so adjoining windows do not share an
      // angle.
      passed = m_dAngleThreshold[0] <= angle && angle < m_dAngleThreshold[1];
    }
  }
  else if (points && n >= 2)
  {
    double c[3];
    for (int k = 0; k < 3; ++k)
      c[k] = m_nOffset[k] * m_fVoxelSize[k] + m_dCenterInMM[k];
    double point[3];
    passed = Track::IntersectWithDisk(points, n, m_dNormal, c, m_dRadiusInMM, crossing ? crossing : point,
                                      segment, m_dAngleThreshold[1], m_dAngleThreshold[0]);
  }
  // The end modes are treated like any part: the disk test only knows passed or not.
  return mode == TrackTestModeNoPart ? !passed : passed;
}

bool ROIData::IsIntersectedDisk(const float* points, int n, int mode) const
{
  return IsIntersectedDisk(points, n, nullptr, nullptr, mode);
}

bool ROIData::IsVoxelIn(const int* voxel) const
{
  // A disk is tested here as a ball of its radius, ignoring the normal. Distances run between
  // voxel middles, and a voxel exactly at the radius is outside.
  if (m_nType == ROITypeSphere || m_nType == ROITypeDisk)
  {
    double d2 = 0;
    for (int k = 0; k < 3; ++k)
    {
      const double centre = (m_nCenter[k] + m_nOffset[k] + 0.5) * m_fVoxelSize[k];
      const double d = (voxel[k] + 0.5) * m_fVoxelSize[k] - centre;
      d2 += d * d;
    }
    return d2 < m_dRadiusInMM * m_dRadiusInMM;
  }
  return IsMarked(voxel[0] - m_nOffset[0], voxel[1] - m_nOffset[1], voxel[2] - m_nOffset[2]);
}

int ROIData::GetTrackIntersectPoint(const float* points, int n) const
{
  for (int i = 0; points && i < n; ++i)
  {
    int v[3];
    PointVoxel(points + 3 * i, v);
    if (IsMarked(v[0] - m_nOffset[0], v[1] - m_nOffset[1], v[2] - m_nOffset[2]))
      return i;
  }
  return -1;
}

double ROIData::GetIntersectionWeight(const Track& track) const
{
  if (m_nType != ROITypeFromImage && m_nType != ROITypeHandDraw && m_nType != ROITypeFromSegmentation)
    return 0;
  double weight = 0;
  for (int i = 0; track.fPoints && i < track.nNumberOfPoints; ++i)
  {
    int v[3];
    PointVoxel(track.fPoints + 3 * i, v);
    for (int k = 0; k < 3; ++k)
      v[k] = Clamp(v[k], 0, std::max(0, m_nDim[k] - 1)) - m_nOffset[k];
    // Adds the mask value, so a mask of zeros and ones yields the number of points inside, while
    // fractions count for less.
    if (IsMarked(v[0], v[1], v[2]))
      weight += m_fMask[v[2]][v[1]][v[0]];
  }
  return weight;
}

double ROIData::GetIntersectValue(const Track& track) const
{
  double sum = 0;
  const short* v = track.nVoxelList;
  for (int i = 0; i < track.nNumberOfVoxels; ++i, v += 3)
  {
    const int x = v[0] - m_nOffset[0], y = v[1] - m_nOffset[1], z = v[2] - m_nOffset[2];
    // The mask decides which voxels count, the raw image supplies the values; both share the same
    // unshifted layout, so one set of indices serves.
    if (IsMarked(x, y, z))
      sum += m_fRawData[(size_t(z) * m_nDim[1] + y) * size_t(m_nDim[0]) + x];
  }
  return sum;
}

// ---- Statistics

void ROIData::UpdateStats(int slot, const float* image)
{
  if (slot < 0)
    return;
  // Each slot owns two neighbouring entries, mean then deviation: slot 2 needs 6 entries and uses
  // 4 and 5. New entries start at 0, so skipped slots read as 0.
  if (m_vecStats.size() < size_t(slot + 1) * 2)
    m_vecStats.resize(size_t(slot + 1) * 2, 0.0);
  double mean = 0, sd = 0;
  if (image && m_nType != ROITypeDisk)
  {
    double sum = 0, sum2 = 0;
    long long n = 0;
    for (int z = 0; z < m_nDim[2]; ++z)
      for (int y = 0; y < m_nDim[1]; ++y)
        for (int x = 0; x < m_nDim[0]; ++x)
        {
          if (m_fMask[z][y][x] == 0)
            continue;
          // The image is not shifted, so the mask voxel is moved by the offset before its value is
          // read.
          const int gx = x + m_nOffset[0], gy = y + m_nOffset[1], gz = z + m_nOffset[2];
          if (!IsInside(gx, gy, gz))
            continue;
          const double v = image[(size_t(gz) * m_nDim[1] + gy) * size_t(m_nDim[0]) + gx];
          sum += v;
          sum2 += v * v;
          n++;
        }
    if (n > 0)
    {
      mean = sum / n;
      // Sample deviation from running sums: 2, 4 and 6 give sum 12, sum2 56, mean 4 and sqrt((56 -
      // 48) / 2) = 2. Rounding can make the difference slightly negative, hence the floor at 0.
      sd = n > 1 ? std::sqrt(std::max(0.0, (sum2 - n * mean * mean) / (n - 1))) : 0;
    }
  }
  m_vecStats[size_t(slot) * 2] = mean;
  m_vecStats[size_t(slot) * 2 + 1] = sd;
}

void ROIData::GetStats(int slot, double* mean, double* sd) const
{
  double m = 0, s = 0;
  if (slot >= 0 && size_t(slot) * 2 + 1 < m_vecStats.size())
  {
    m = m_vecStats[size_t(slot) * 2];
    s = m_vecStats[size_t(slot) * 2 + 1];
  }
  if (mean)
    *mean = m;
  if (sd)
    *sd = s;
}

// ---- Files

namespace
{
// The header of a mask saved under `path`: Analyze 7.5 for ".hdr"/".img", otherwise NIfTI-1.
void MaskHeader(nifti_1_header* header, const char* path, const int* dim, const float* voxelSize,
                const float* orientation, int sliceOrder, float (*matrix)[4])
{
  const std::string name(path);
  const bool analyze = EndsWith(name, ".hdr") || EndsWith(name, ".img");
  NiftiIO::InitializeNiftiHeader(header, analyze ? 0 : 1);
  header->dim[0] = 3;
  for (int k = 0; k < 3; ++k)
  {
    header->dim[k + 1] = short(dim[k]);
    header->pixdim[k + 1] = voxelSize[k];
  }
  header->dim[4] = 1;
  header->datatype = DT_FLOAT32;
  header->bitpix = 32;
  if (orientation)
    NiftiIO::SetNiftiOrientationInfo(header, orientation, nullptr, sliceOrder);
  // A matrix counts only when its last element is 1, so one filled with zeros is passed over.
  if (matrix && matrix[3][3] == 1)
    NiftiIO::SetNiftiRotationMatrixInfo(header, matrix);
  header->qform_code = 1;
}
} // namespace

bool ROIData::SaveAs(const char* path, const float* orientation, int sliceOrder, float (*matrix)[4])
{
  if (!path || m_nGridVoxels <= 0)
    return false;
  // The offset is not written to the file, so the mask is moved to its shown place first; voxels
  // pushed off the grid are lost from the region as well.
  ResetOffset();
  nifti_1_header header;
  MaskHeader(&header, path, m_nDim, m_fVoxelSize, orientation, sliceOrder, matrix);
  if (!NiftiIO::WriteData(path, &header, m_fMaskData))
    return false;
  TakeSavedFile(QString::fromLocal8Bit(path));
  return true;
}

bool ROIData::WriteMask(const char* path, const float* orientation, int sliceOrder, float (*matrix)[4],
                        FileReplacementSet& files)
{
  if (!path || m_nGridVoxels <= 0)
    return false;
  ResetOffset();
  nifti_1_header header;
  MaskHeader(&header, path, m_nDim, m_fVoxelSize, orientation, sliceOrder, matrix);
  // Unlike SaveAs, this leaves the file name and the modified flag alone; TakeSavedFile sets them
  // in a separate call.
  return NiftiIO::WriteData(path, &header, m_fMaskData, files);
}

void ROIData::TakeSavedFile(const QString& path)
{
  if (m_nType == ROITypeHandDraw)
  {
    // A window of 0.5 to 1 marks the same voxels when a mask of zeros and ones is read back as an
    // image.
    m_dImageThreshold[0] = 0.5;
    m_dImageThreshold[1] = 1.0;
  }
  m_strFileName = path;
  m_bModified = false;
}

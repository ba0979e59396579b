/*
 * Holds one float per voxel of a label volume together with the ascending list of labels found in
 * it, and tests whether track points touch a label. Loading checks the file's grid against the
 * object's own, reorders the voxels to LPS where needed, collects the labels and swaps everything
 * in at the end. The buffer is either empty or as long as the grid, and the point test checks this
 * before it indexes. Fractional values count as the label they truncate to, both in the list and
 * in the test.
 */
#include "SegmentationData.h"

#include "CoordinateMapper.h"
#include "ImageOrientation.h"
#include "NiftiIO.h"
#include "Track.h"

#include <QDebug>
#include <QFile>

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <set>
#include <string>

namespace
{
// Voxel index along one axis: truncated toward zero, then clamped to the volume (NaN lands on 0).
inline int ClampedVoxelIndex(float coord, float size, int dim)
{
  // With size 2 and dim 10, coordinate 5 gives 2.5 and voxel 2, -3 gives voxel 0, and 25 gives
  // 12.5 and voxel 9. The negated test also catches NaN, and both limits come before the cast
  // because converting an out-of-range float to int is undefined.
  const float q = coord / size;
  if (!(q >= 1.f))
    return 0;
  if (q >= float(dim - 1))
    return dim - 1;
  return int(q);
}

// The label of a voxel value; false for values that name no int (NaN, infinities, beyond the int range).
inline bool LabelOf(float value, int* label)
{
  // Tested in double because float can not represent INT_MAX exactly. 3.9 gives label 3 and -2.7
  // gives -2; NaN fails both comparisons and is rejected.
  const double t = std::trunc(double(value));
  if (!(t >= double(INT_MIN) && t <= double(INT_MAX)))
    return false;
  *label = int(t);
  return true;
}

// Ascending distinct labels of the non-zero voxels. Labels of the 16-bit range, where label files live,
// are marked in a flag table; any others go to an ordered set.
QList<int> CollectLabels(const std::vector<float>& values, long long* unusable)
{
  const int kLow = -32768, kHigh = 32767;
  std::vector<unsigned char> seen(size_t(kHigh - kLow + 1), 0);
  std::set<int> others;
  *unusable = 0;
  for (float v : values)
  {
    if (v == 0.f)
      continue;
    int label;
    if (!LabelOf(v, &label))
    {
      ++*unusable;
      continue;
    }
    if (label >= kLow && label <= kHigh)
      seen[size_t(label - kLow)] = 1;
    else
      others.insert(label);
  }
  QList<int> list;
  // Merges the two sources in order. The set holds only labels outside the 16-bit range, so its
  // low ones go before the first flagged label and its high ones after the last. Values 70000, 3,
  // -40000, 3 give the list -40000, 3, 70000.
  auto other = others.begin();
  for (int label = kLow; label <= kHigh; ++label)
  {
    if (!seen[size_t(label - kLow)])
      continue;
    for (; other != others.end() && *other < label; ++other)
      list.append(*other);
    list.append(label);
  }
  for (; other != others.end(); ++other)
    list.append(*other);
  return list;
}

// Returns 0 for a grid that can not be used, which callers treat as "no voxels". 2000 x 2000 x
// 1000 is 4,000,000,000, above INT_MAX, and so gives 0.
long long GridVoxels(const int* dims)
{
  for (int k = 0; k < 3; ++k)
    if (dims[k] < 1)
      return 0;
  const long long n = (long long)dims[0] * dims[1] * dims[2];
  // Volume reads count voxels in 32 bits.
  return n <= INT_MAX ? n : 0;
}
} // namespace

SegmentationData::SegmentationData(const int* dims, const float* voxelSize) : SceneObjectData(dims, voxelSize)
{
  // A virtual call from a constructor does not reach overrides in derived classes, so a derived
  // class has to run its own Initialize from its own constructor.
  SegmentationData::Initialize();
}

SegmentationData::SegmentationData(const short* dims, const float* voxelSize)
    : SceneObjectData(dims, voxelSize)
{
  SegmentationData::Initialize();
}

SegmentationData::SegmentationData(const int* dims, const double* voxelSize)
    : SceneObjectData(dims, voxelSize)
{
  SegmentationData::Initialize();
}

SegmentationData::SegmentationData(const short* dims, const double* voxelSize)
    : SceneObjectData(dims, voxelSize)
{
  SegmentationData::Initialize();
}

SegmentationData::SegmentationData(const SegmentationData* other) : SceneObjectData(other)
{
  SegmentationData::Initialize();
}

SegmentationData::~SegmentationData() = default;

long long SegmentationData::GetVoxelCount() const
{
  return GridVoxels(m_nDim);
}

bool SegmentationData::HasValidBuffer() const
{
  // False for an unusable grid and after a failed allocation, when the buffer is empty.
  const long long n = GetVoxelCount();
  return n > 0 && (long long)m_fLabels.size() == n;
}

void SegmentationData::Initialize()
{
  const long long n = GetVoxelCount();
  try
  {
    m_fLabels.assign(size_t(n), 0.f);
  }
  catch (const std::bad_alloc&)
  {
    // Swapping with a temporary gives the old memory back, which clear() would not do, and leaves
    // the empty buffer that HasValidBuffer reports as invalid.
    std::vector<float>().swap(m_fLabels);
    qDebug() << "SegmentationData::Initialize(): out of memory for" << n << "voxels";
  }
  if (n == 0)
    qDebug() << "SegmentationData::Initialize(): unusable grid" << m_nDim[0] << m_nDim[1] << m_nDim[2];
  m_strFileName.clear();
}

const char* SegmentationData::GetLoadErrorText(int code)
{
  switch (code)
  {
  case LOAD_OK:
    return "No error";
  case LOAD_ERROR_OPEN:
    return "Can not read the header of the label volume";
  case LOAD_ERROR_GRID_MISMATCH:
    return "The label volume's dimensions do not match the track volume";
  case LOAD_ERROR_READ:
    return "Can not read the voxels of the label volume";
  case LOAD_ERROR_GRID:
    return "The label volume has no usable grid";
  case LOAD_ERROR_VOXEL_ORDER:
    return "The label volume's voxel order can not be converted to LPS";
  case LOAD_ERROR_MEMORY:
    return "Out of memory while loading the label volume";
  default:
    return "Unknown error";
  }
}

bool SegmentationData::FailLoad(int code, const QString& path)
{
  // Returns false in every case so that a failing step can record its code, log and leave in one
  // statement.
  m_nLoadError = code;
  qDebug().noquote() << QString("SegmentationData::LoadFromFile(): %1: %2").arg(GetLoadErrorText(code), path);
  return false;
}

bool SegmentationData::LoadFromFile(const QString& path)
{
  // Kept in a named variable because the calls below use its constData() pointer.
  const QByteArray file = QFile::encodeName(path);
  nifti_1_header header;
  int fileDims[3] = {0, 0, 0};
  float fileVoxelSize[3] = {1.f, 1.f, 1.f};
  if (!NiftiIO::ReadHeader(file.constData(), &header, fileDims, fileVoxelSize))
    return FailLoad(LOAD_ERROR_OPEN, path);
  // The mapper keeps dimensions in 16 bits, as the track header does.
  for (int k = 0; k < 3; ++k)
    if (fileDims[k] < 1 || fileDims[k] > SHRT_MAX)
      return FailLoad(LOAD_ERROR_GRID, path);

  // A file without orientation information is taken to be in LPS order already.
  std::string order = "LPS";
  float orientation[6];
  int sliceOrder = 1;
  if (NiftiIO::GetOrientationInfo(file.constData(), orientation, &sliceOrder))
    order = ImageOrientation::GetVoxelOrder(orientation, sliceOrder);
  const bool convert = order.size() < 3 || order.compare(0, 3, "LPS") != 0;

  CoordinateMapper mapper;
  int dims[3] = {fileDims[0], fileDims[1], fileDims[2]};
  if (convert)
  {
    mapper.SetInputVolumeInfo(fileDims, fileVoxelSize);
    mapper.SetInputOrder(order.c_str());
    mapper.SetOutputOrder("LPS");
    float voxelSize[3];
    mapper.GetOutputVolumeInfo(dims, voxelSize);
  }
  // Compared after the conversion, since reordering can exchange the axes and with them the
  // dimensions.
  for (int k = 0; k < 3; ++k)
    if (dims[k] != m_nDim[k])
      return FailLoad(LOAD_ERROR_GRID_MISMATCH, path);
  // Three dimensions that each fit 16 bits can still multiply beyond INT_MAX; GetVoxelCount() then
  // gives 0. Past this check the cast of count to int below loses nothing.
  const long long count = GetVoxelCount();
  if (count <= 0)
    return FailLoad(LOAD_ERROR_GRID, path);

  // Everything is read aside and swapped in at the end, so a failure leaves the object as it was.
  std::vector<float> values;
  std::vector<float> mapped;
  try
  {
    // Both buffers are allocated before any voxel is read, so a shortage of memory shows up before
    // the long read.
    values.resize(size_t(count));
    if (convert)
      mapped.resize(size_t(count));
  }
  catch (const std::bad_alloc&)
  {
    return FailLoad(LOAD_ERROR_MEMORY, path);
  }
  if (!NiftiIO::ReadAsFloat(file.constData(), values.data(), 0, int(count), false))
    return FailLoad(LOAD_ERROR_READ, path);
  if (convert)
  {
    if (!mapper.MapVolume(values.data(), mapped.data(), sizeof(float)))
      return FailLoad(LOAD_ERROR_VOXEL_ORDER, path);
    values.swap(mapped);
    // Frees the unconverted copy before the labels are collected, so that two full volumes are not
    // held longer than needed.
    std::vector<float>().swap(mapped);
  }

  long long unusable = 0;
  // Voxels without a usable label do not fail the load; they keep their value in the buffer and
  // are missing from the list.
  QList<int> labels = CollectLabels(values, &unusable);
  if (unusable > 0)
    qDebug().noquote()
        << QString("SegmentationData::LoadFromFile(): %1 voxels hold values that name no label: %2")
               .arg(unusable)
               .arg(path);

  m_fLabels.swap(values);
  m_strFileName = path;
  m_listLabels.swap(labels);
  m_nLoadError = LOAD_OK;
  return true;
}

void SegmentationData::SetRawData(const float* values)
{
  if (!values || m_fLabels.empty())
    return;
  // The length comes from the buffer, so the caller's array must hold at least one float per voxel
  // of the grid.
  std::memcpy(m_fLabels.data(), values, m_fLabels.size() * sizeof(float));
}

int SegmentationData::GetLabelByIndex(int index) const
{
  // 0 for an index outside the list, so the result alone does not tell a bad index from label 0.
  if (index < 0 || index >= m_listLabels.size())
    return 0;
  return m_listLabels.at(index);
}

bool SegmentationData::IsIntersected(const float* points, int count, int label) const
{
  if (!points || count <= 0 || !HasValidBuffer())
    return false;
  const float* labels = m_fLabels.data();
  const long long w = m_nDim[0], h = m_nDim[1];
  const double wanted = label;
  // Tests the points themselves, not the segments between them, and stops at the first hit.
  // Coordinates must be in the units of the voxel size; a point outside the grid counts as lying
  // in the nearest border voxel.
  for (int i = 0; i < count; ++i)
  {
    const float* p = points + 3 * i;
    const long long x = ClampedVoxelIndex(p[0], m_fVoxelSize[0], m_nDim[0]);
    const long long y = ClampedVoxelIndex(p[1], m_fVoxelSize[1], m_nDim[1]);
    const long long z = ClampedVoxelIndex(p[2], m_fVoxelSize[2], m_nDim[2]);
    // Compared in double: the same as comparing truncated ints, without overflow on wild values.
    if (std::trunc(double(labels[x + w * (y + h * z)])) == wanted)
      return true;
  }
  return false;
}

bool SegmentationData::IsIntersected(const Track& track, int label) const
{
  // fPoints has to hold three floats for each of the nNumberOfPoints points.
  return IsIntersected(track.fPoints, track.nNumberOfPoints, label);
}

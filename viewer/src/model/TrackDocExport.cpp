// The document's writers: the whole data set and single track groups as track files, volumes on the
// document's grid (density and count maps among them) in the voxel order of the loaded data, and the
// hand-over of the VTK and STL exports to the track group.

#include "TrackDoc.h"

#include "CoordinateMapper.h"
#include "ImageData.h"
#include "ImageOrientation.h"
#include "NiftiIO.h"
#include "TrackGroup.h"
#include "TrackGroupData.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// A name slot of the header: at most 20 bytes, zero-filled, without a terminator when full.
void SetNameSlot(char slot[20], const QString& name)
{
  const QByteArray bytes = name.toUtf8();
  std::memset(slot, 0, 20);
  std::memcpy(slot, bytes.constData(), size_t(std::min(bytes.size(), 20)));
}

// Voxel of a point as the voxel lists count it: truncated toward zero, clamped to the grid.
int VoxelOf(float coord, float size, int dim)
{
  const float q = coord / size;
  // Written as !(q > 0), the test also sends a NaN quotient to voxel 0, ahead of an integer
  // conversion that is undefined for NaN.
  if (dim <= 0 || !(q > 0))
    return 0;
  // The bound is compared as a float, so a huge quotient is clamped instead of overflowing int.
  // With ten voxels of size 2, coordinate 7.9 gives voxel 3 and 25 gives voxel 9.
  if (q >= float(dim))
    return dim - 1;
  return int(q);
}

// Int16 counts stop at the type's largest value instead of wrapping to negative numbers.
inline void AddCount(int16_t* volume, const short* voxel, const short dim[3])
{
  // x runs fastest, then y, then z: on a 10 x 20 x 30 grid voxel (1, 2, 3) is entry (3 * 20 + 2) *
  // 10 + 1 = 621. The voxel must lie inside the grid, since no bounds are checked here.
  int16_t& c = volume[(int64_t(voxel[2]) * dim[1] + voxel[1]) * dim[0] + voxel[0]];
  if (c < INT16_MAX)
    ++c;
}

bool HasSuffix(const char* path, const char* suffix)
{
  // Only the part after the last dot is compared, and case matters: "a.nii.gz" has the suffix
  // "gz".
  return QFileInfo(QFile::decodeName(path)).suffix() == QLatin1String(suffix);
}
} // namespace

// Builds a header that counts the file's own scalars and properties plus those derived from
// images, then lays out each track's values to match it. The columns in the blocks must follow the
// same order as the name slots: the file's own first, images after.
bool TrackDoc::SaveTrackFile(const QString& path, bool imageScalars, bool imageMeans) const
{
  TRACK_HEADER header = m_header;
  const int fileScalars = m_nNumberOfFileScalars;
  const int properties = std::max<int>(m_header.number_of_properties, 0);
  const int images = int(m_listImages.size());
  // A track file holds at most ten scalars and ten properties: images beyond that are left out.
  const int fit = fileScalars + images <= CTrackIO::MAX_SCALARS
                      ? images
                      : std::max(0, std::min(images, CTrackIO::MAX_SCALARS - fileScalars));
  // With 8 file scalars and 4 images, fit is 10 - 8 = 2, so two images are written.
  const int scalarImages = imageScalars ? fit : 0;
  // Means are limited twice, by fit and by the free property slots: with fit 2 and 9 properties
  // already there, one mean is written.
  const int meanImages = imageMeans ? std::max(0, std::min(fit, CTrackIO::MAX_PROPERTIES - properties)) : 0;

  header.number_of_scalars = int16_t(fileScalars + scalarImages);
  for (int i = 0; i < scalarImages; ++i)
    SetNameSlot(header.scalar_names[fileScalars + i], QFileInfo(m_listImages[i]->m_strFileName).baseName());
  header.number_of_properties = int16_t(properties + meanImages);
  for (int i = 0; i < meanImages; ++i)
    SetNameSlot(header.property_names[properties + i],
                QString("mean_%1").arg(QFileInfo(m_listImages[i]->m_strFileName).baseName()));
  header.number_of_tracks = int32_t(m_nNumberOfTracks);
  for (int k = 0; k < 3; ++k)
  {
    header.dim[k] = m_nDim[k];
    header.voxel_size[k] = m_fVoxelSize[k];
  }
  // The points go out as they are held, without a mapper, so the header has to declare LPS; the
  // order the header had before moves to the original order field. Zeroing first keeps the three
  // letters terminated.
  std::memcpy(header.original_voxel_order, m_header.voxel_order, sizeof(header.original_voxel_order));
  std::memset(header.voxel_order, 0, sizeof(header.voxel_order));
  std::memcpy(header.voxel_order, "LPS", 3);

  CTrackWriter writer;
  if (!writer.Initialize(QFile::encodeName(path).constData(), header))
    return false;

  const int scalars = header.number_of_scalars;
  const int totalProperties = header.number_of_properties;
  std::vector<float> scalarBlock;
  // At least one element, so that data() points at real storage even when no property is written.
  std::vector<float> propertyBlock(size_t(std::max(totalProperties, 1)), 0.0f);
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
  {
    const Track& t = m_tracks[i];
    const int n = t.nNumberOfPoints;
    // Zero-filled for each track, so scalars that the header announces but a track lacks are
    // written as 0.
    scalarBlock.assign(size_t(n) * size_t(scalars), 0.0f);
    // The record keeps one array per scalar, the file wants the scalars of a point side by side:
    // with 3 scalars, scalar 1 of point 2 goes to slot 2 * 3 + 1 = 7.
    for (int s = 0; s < scalars && s < t.nNumberOfScalars; ++s)
      for (int j = 0; j < n; ++j)
        scalarBlock[size_t(j) * size_t(scalars) + size_t(s)] = t.fScalars[s][j];
    // The block is shared by the tracks; without the reset a track that has no properties would be
    // written with those of the one before.
    std::fill(propertyBlock.begin(), propertyBlock.end(), 0.0f);
    if (t.fProperties)
      std::copy(t.fProperties, t.fProperties + properties, propertyBlock.begin());
    // Image scalars follow the file's own in a record, so image k is scalar fileScalars + k.
    for (int k = 0; k < meanImages; ++k)
      propertyBlock[size_t(properties + k)] = t.GetMeanScalar(fileScalars + k);
    if (!writer.WriteNextTrack(n, t.fPoints, scalarBlock.data(), propertyBlock.data()))
    {
      qDebug() << "TrackDoc::SaveTrackFile():" << writer.GetLastErrorMessage() << path;
      writer.CTrackIO::Close(); // unfinished: the file it would have replaced stays
      return false;
    }
  }
  // The result of closing is passed on, so a failure while finishing the file also counts as a
  // failed save.
  return writer.Close();
}

// Writes the shown tracks of a group, each reduced to its cut range, with the file's own scalars
// and properties but no image values.
bool TrackDoc::SaveTrackGroup(const TrackGroupData* group, const char* path) const
{
  if (!group || !path)
    return false;
  TRACK_HEADER header = m_header;
  // The mapper turns LPS points into the header's voxel order. Grid size and voxel size are taken
  // from its output, because a change of order can swap axes and the header must agree with the
  // mapped points.
  CoordinateMapper mapper(true);
  mapper.SetInputVolumeInfo(m_nDim, m_fVoxelSize);
  mapper.SetInputOrder("LPS");
  mapper.SetOutputOrder(header.voxel_order);
  mapper.Update();
  mapper.GetOutputVolumeInfo(header.dim, header.voxel_size);
  header.number_of_scalars = int16_t(m_nNumberOfFileScalars);
  const int scalars = header.number_of_scalars;
  const int properties = std::max<int>(header.number_of_properties, 0);

  CTrackWriter writer;
  if (!writer.Initialize(path, header))
    return false;

  std::vector<float> points, scalarBlock;
  std::vector<float> propertyBlock(size_t(std::max(properties, 1)), 0.0f);
  bool ok = true;
  for (int64_t i = 0; i < group->m_nNumberOfTracks && ok; ++i)
  {
    // Phrased as a negation, so that a NaN weight is skipped like 0 or a negative one.
    if (!(group->m_fWeights[i] > 0))
      continue;
    const Track& t = group->m_pTracks[i];
    int first = 0, last = t.nNumberOfPoints - 1;
    int range[2];
    if (group->GetCutRange(int(i), range))
    {
      // The range is clamped to the points the track really has before it is used as an index.
      first = std::max(range[0], 0);
      last = std::min(range[1], t.nNumberOfPoints - 1);
    }
    // Both ends are included, so 3..7 gives 5 points; a range whose end lies before its start
    // gives 0 instead of a negative count.
    const int n = std::max(last - first + 1, 0);
    points.resize(size_t(n) * 3);
    scalarBlock.assign(size_t(n) * size_t(scalars), 0.0f);
    for (int j = 0; j < n; ++j)
    {
      mapper.MapCoordinate(t.fPoints + 3 * size_t(first + j), points.data() + 3 * size_t(j));
      for (int s = 0; s < scalars && s < t.nNumberOfScalars; ++s)
        scalarBlock[size_t(j) * size_t(scalars) + size_t(s)] = t.fScalars[s][first + j];
    }
    std::fill(propertyBlock.begin(), propertyBlock.end(), 0.0f);
    if (t.fProperties)
      std::copy(t.fProperties, t.fProperties + properties, propertyBlock.begin());
    ok = writer.WriteNextTrack(n, points.data(), scalarBlock.data(), propertyBlock.data());
  }
  if (!ok)
  {
    qDebug() << "TrackDoc::SaveTrackGroup():" << writer.GetLastErrorMessage() << path;
    writer.CTrackIO::Close();
    return false;
  }
  return writer.Close();
}

// Expects data to hold the frames one after another, each a full LPS grid with x running fastest,
// in the NIfTI type named by datatype.
bool TrackDoc::SaveVolumeAsNifti(const char* path, const void* data, int datatype, int frames) const
{
  if (!path || !data || frames < 1)
    return false;
  // The NIfTI library reports 0 bytes for a type it does not know, which ends the export here.
  int bytesPerVoxel = 0, swapSize = 0;
  nifti_datatype_sizes(datatype, &bytesPerVoxel, &swapSize);
  if (bytesPerVoxel <= 0)
    return false;

  CoordinateMapper mapper(true);
  mapper.SetInputVolumeInfo(m_nDim, m_fVoxelSize);
  mapper.SetInputOrder("LPS");
  mapper.SetOutputOrder(m_header.original_voxel_order);
  mapper.Update();
  int dim[3];
  float voxelSize[3];
  mapper.GetOutputVolumeInfo(dim, voxelSize);

  const bool pair = HasSuffix(path, "hdr") || HasSuffix(path, "img");
  nifti_1_header hdr;
  NiftiIO::InitializeNiftiHeader(&hdr, pair ? 0 : 1);
  // What the written buffer itself decides; set again over a header taken from an image.
  auto setLayout = [&](nifti_1_header& h)
  {
    h.datatype = short(datatype);
    h.bitpix = short(8 * bytesPerVoxel);
    // The first entry is the number of dimensions: one frame makes a 3D volume, several make a 4D
    // one with a step of 1 along the fourth axis.
    h.dim[0] = short(frames > 1 ? 4 : 3);
    h.dim[4] = short(frames);
    if (frames > 1)
      h.pixdim[4] = 1.0f;
  };
  for (int k = 0; k < 3; ++k)
  {
    hdr.dim[k + 1] = short(dim[k]);
    hdr.pixdim[k + 1] = voxelSize[k];
  }
  setLayout(hdr);

  // Orientation is filled in for single files only; a header and image pair keeps what the
  // initialisation set.
  if (!pair)
  {
    const int sliceOrder =
        ImageOrientation::GetSliceOrder(m_header.image_orientation_patient, m_header.original_voxel_order);
    NiftiIO::SetNiftiOrientationInfo(&hdr, m_header.image_orientation_patient, nullptr, sliceOrder);
    hdr.qform_code = 1;
    // In the track file format a 0 in the last matrix element means that no matrix was recorded,
    // so such a header falls back to the orientation of a matching image.
    if (m_header.version >= 2 && m_header.voxel_to_ras[3][3] != 0)
    {
      float m[4][4];
      std::memcpy(m, m_header.voxel_to_ras, sizeof(m));
      NiftiIO::SetNiftiRotationMatrixInfo(&hdr, m);
    }
    else
    {
      // Size and voxel size must match the output grid exactly. The loop goes on after a match, so
      // the last matching image decides.
      for (const ImageData* image : m_listImages)
      {
        const nifti_1_header& h = image->m_niftiHeader;
        bool same = true;
        for (int k = 0; k < 3; ++k)
          same = same && h.dim[k + 1] == dim[k] && h.pixdim[k + 1] == voxelSize[k];
        if (!same)
          continue;
        // The image lends its orientation; what would change the meaning or the place of the
        // written voxels (file kind, data offset, value scaling) stays that of a plain float file.
        hdr = h;
        nifti_1_header plain;
        NiftiIO::InitializeNiftiHeader(&plain, 1);
        hdr.sizeof_hdr = plain.sizeof_hdr;
        std::memcpy(hdr.magic, plain.magic, sizeof(hdr.magic));
        hdr.vox_offset = 0;
        hdr.scl_slope = 0;
        hdr.scl_inter = 0;
        // The assignment above replaced type, bit depth and frame count with the image's, so those
        // of the written buffer are put back.
        setLayout(hdr);
      }
    }
  }

  // Reordering permutes and flips axes but keeps the number of voxels, so the same frame size
  // steps through input and output.
  const int64_t voxels = int64_t(dim[0]) * dim[1] * dim[2];
  const size_t frameBytes = size_t(voxels) * size_t(bytesPerVoxel);
  std::vector<char> out;
  try
  {
    out.resize(frameBytes * size_t(frames));
  }
  catch (const std::bad_alloc&)
  {
    qDebug() << "TrackDoc::SaveVolumeAsNifti(): out of memory for" << path;
    return false;
  }
  const char* in = static_cast<const char*>(data);
  for (int f = 0; f < frames; ++f)
    if (!mapper.MapVolume(in + frameBytes * size_t(f), out.data() + frameBytes * size_t(f), bytesPerVoxel))
      return false;
  return NiftiIO::WriteData(path, &hdr, out.data());
}

// Counts every track of the document, whatever a group shows: each voxel-list entry adds one to
// its voxel.
bool TrackDoc::SaveDensityMap(const char* path) const
{
  std::vector<int16_t> counts(size_t(int64_t(m_nDim[0]) * m_nDim[1] * m_nDim[2]), 0);
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
  {
    const Track& t = m_tracks[i];
    for (int v = 0; v < t.nNumberOfVoxels; ++v)
      AddCount(counts.data(), t.nVoxelList + 3 * v, m_nDim);
  }
  return SaveVolumeAsNifti(path, counts.data(), DT_INT16, 1);
}

// An uncut track uses its stored voxel list; for a cut one the list is computed again from the
// points left in the range.
bool TrackDoc::SaveTrackGroupAsVolume(const TrackGroupData* group, const char* path, bool endPointsOnly) const
{
  if (!group)
    return false;
  std::vector<int16_t> counts(size_t(int64_t(m_nDim[0]) * m_nDim[1] * m_nDim[2]), 0);
  auto addList = [&](const short* list, int count)
  {
    if (count <= 0)
      return;
    if (endPointsOnly)
    {
      // A list with a single entry is both first and last, so its voxel gets two counts.
      AddCount(counts.data(), list, m_nDim);
      AddCount(counts.data(), list + 3 * (count - 1), m_nDim);
    }
    else
      for (int v = 0; v < count; ++v)
        AddCount(counts.data(), list + 3 * v, m_nDim);
  };
  for (int64_t i = 0; i < group->m_nNumberOfTracks; ++i)
  {
    if (!(group->m_fWeights[i] > 0))
      continue;
    const Track& t = group->m_pTracks[i];
    int range[2];
    if (!group->GetCutRange(int(i), range))
    {
      addList(t.nVoxelList, t.nNumberOfVoxels);
      continue;
    }
    const int first = std::max(range[0], 0);
    const int last = std::min(range[1], t.nNumberOfPoints - 1);
    short* list = nullptr;
    int count = 0;
    // With an empty range nothing is computed: list stays null and count 0, which addList ignores
    // and free accepts.
    if (last >= first && !Track::GetVoxels(t.fPoints + 3 * size_t(first), last - first + 1, m_nDim,
                                           m_fVoxelSize, list, count, false))
    {
      qDebug() << "TrackDoc::SaveTrackGroupAsVolume(): no memory for the voxels of track" << i;
      return false;
    }
    addList(list, count);
    std::free(list);
  }
  return SaveVolumeAsNifti(path, counts.data(), DT_INT16, 1);
}

// Uncut tracks take the ends of their voxel list; cut ones convert the two end points of the range
// directly, with no need for a whole voxel list.
bool TrackDoc::SaveTrackGroupEndPointsAsVolume(const TrackGroupData* group, const char* path) const
{
  if (!group)
    return false;
  std::vector<int16_t> counts(size_t(int64_t(m_nDim[0]) * m_nDim[1] * m_nDim[2]), 0);
  for (int64_t i = 0; i < group->m_nNumberOfTracks; ++i)
  {
    if (!(group->m_fWeights[i] > 0))
      continue;
    const Track& t = group->m_pTracks[i];
    int range[2];
    if (!group->GetCutRange(int(i), range))
    {
      // A track inside one voxel has both its ends there: that voxel counts twice.
      if (t.nNumberOfVoxels > 0)
      {
        AddCount(counts.data(), t.nVoxelList, m_nDim);
        AddCount(counts.data(), t.nVoxelList + 3 * (t.nNumberOfVoxels - 1), m_nDim);
      }
      continue;
    }
    const int first = std::max(range[0], 0);
    const int last = std::min(range[1], t.nNumberOfPoints - 1);
    if (last < first)
      continue;
    // When one point is left, first equals last and its voxel is counted twice, in line with the
    // rule for uncut tracks.
    for (int end : {first, last})
    {
      const float* p = t.fPoints + 3 * size_t(end);
      short voxel[3];
      for (int k = 0; k < 3; ++k)
        voxel[k] = short(VoxelOf(p[k], m_fVoxelSize[k], m_nDim[k]));
      AddCount(counts.data(), voxel, m_nDim);
    }
  }
  return SaveVolumeAsNifti(path, counts.data(), DT_INT16, 1);
}

// The matrix and the voxel order must describe the same space, so both come from the reference
// image or both from the document's header.
bool TrackDoc::SaveTrackGroupAsVTK(const TrackGroup* group, const char* path,
                                   const char* referenceImage) const
{
  if (!group || !path)
    return false;
  float m[4][4];
  char order[4] = {0, 0, 0, 0};
  if (referenceImage)
  {
    nifti_1_header hdr;
    if (!NiftiIO::ReadHeader(referenceImage, &hdr, m, nullptr, nullptr))
      return false;
    if (!NiftiIO::GetVoxelOrder(referenceImage, order))
    {
      qDebug() << "TrackDoc::SaveTrackGroupAsVTK(): no voxel order in" << referenceImage;
      return false;
    }
  }
  else
  {
    std::memcpy(m, m_header.voxel_to_ras, sizeof(m));
    std::memcpy(order, m_header.original_voxel_order, 3);
  }
  return group->SaveAsVTK(path, m, order);
}

bool TrackDoc::SaveTrackGroupAsSTL(const TrackGroup* group, const char* path) const
{
  return group && path && group->SaveAsSTL(path);
}

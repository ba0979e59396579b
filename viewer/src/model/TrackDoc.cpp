/*
 * Keeps the tracks, the grid they are measured on and the images sampled along them in step. A
 * load leaves its result in m_pStaged; CommitLoadedData takes those buffers over if the revision
 * still matches, while AppendTrack, RemapVolume and the image functions edit the records in place.
 * These edits first call StopTrackReaders, because arrays may be freed or moved, and a completed
 * edit calls Touch, so that a load begun before it is refused. Position k in m_listImages
 * corresponds to scalar m_nNumberOfFileScalars + k, in the records and in the views' look-up
 * tables alike.
 */
#include "TrackDoc.h"

#include "BaseView.h"
#include "CoordinateMapper.h"
#include "ImageData.h"
#include "LookUpTable.h"
#include "NiftiIO.h"
#include "GridElement.h"
#include "StagedTrackData.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
// Shared by all documents and null until SetGridElementDeleter is called; FreeGridElements cannot
// release elements before that.
void (*g_pfnDeleteGridElement)(GridElement*) = nullptr;

// This string identifies an image, both in the duplicate test of LoadImageData and in the saved
// window and level list.
const QString& ImageFileName(const ImageData* image)
{
  return image->m_strFileName;
}

const char* const kWindowLevelKey = "Image/WindowLevel";

// The stored triples (file name, window, level), cut back to whole triples.
QVariantList ReadWindowLevelList(QSettings& settings)
{
  QVariantList list = settings.value(kWindowLevelKey).toList();
  // A list of 7 entries is cut to 6. The searches step by three and read two entries past the
  // name, so they rely on whole triples.
  while (list.size() % 3 != 0)
    list.removeLast();
  return list;
}
} // namespace

TrackDoc::TrackDoc()
    : m_nNumberOfFileScalars(0), m_nNumberOfTracks(0), m_tracks(nullptr), m_nBreakerIndex(-1),
      m_fMaxLengthInVoxel(0), m_fMaxLength(0), m_fMaxGridLengthInVoxel(0), m_fMaxGridLength(0),
      m_nTotalPoints(0), m_nTotalSegments(0), m_nImageError(0), m_nTrackCapacity(0), m_nRevision(0)
{
  // The grid starts from the values m_header was constructed with, so header and grid agree before
  // the first load.
  for (int k = 0; k < 3; ++k)
  {
    m_nDim[k] = m_header.dim[k];
    m_fVoxelSize[k] = m_header.voxel_size[k];
    m_fOrigin[k] = m_header.origin[k];
    m_dMeanVector[k] = 0;
  }
}

TrackDoc::~TrackDoc()
{
  // With the tracks gone first, removing the images has no per-track arrays left to shift;
  // ClearImageData still saves each window and level.
  ClearTrackData();
  ClearImageData();
}

QString TrackDoc::GetTrackFileName(int index) const
{
  return index >= 0 && index < m_listTrackFiles.size() ? m_listTrackFiles[index] : QString();
}

void TrackDoc::GetBounds(float x[2], float y[2], float z[2]) const
{
  float* out[3] = {x, y, z};
  for (int k = 0; k < 3; ++k)
  {
    out[k][0] = m_fOrigin[k];
    // With origin -10, 100 voxels and a voxel size of 2 the upper bound is -10 + 100 * 2 = 190,
    // the far face of the last voxel.
    out[k][1] = m_fOrigin[k] + m_nDim[k] * m_fVoxelSize[k];
  }
}

void TrackDoc::GetBounds(double bounds[6]) const
{
  for (int k = 0; k < 3; ++k)
  {
    bounds[2 * k] = m_fOrigin[k];
    bounds[2 * k + 1] = m_fOrigin[k] + m_nDim[k] * m_fVoxelSize[k];
  }
}

void TrackDoc::GetInversionFlags(bool flags[3]) const
{
  flags[0] = m_header.invert_x != 0;
  flags[1] = m_header.invert_y != 0;
  flags[2] = m_header.invert_z != 0;
}

QStringList TrackDoc::GetScalarList() const
{
  QStringList names = m_listScalarNames;
  // baseName stops at the first dot, so "fa.nii.gz" is listed as "fa" and "fa.left.nii" is also
  // listed as "fa"; names need not be unique.
  for (const ImageData* image : m_listImages)
    names << QFileInfo(ImageFileName(image)).baseName();
  return names;
}

QList<double> TrackDoc::GetScalarRange() const
{
  QList<double> ranges;
  for (int i = 0; i < m_nNumberOfFileScalars; ++i)
  {
    // A scalar without a stored pair yields 0, 0 instead of being skipped, which keeps two entries
    // per name of GetScalarList. With two file scalars and one stored pair, i = 1 needs element 3
    // of a vector of size 2 and so counts as unknown.
    const bool known = size_t(2 * i + 1) < m_vecScalarRanges.size();
    ranges << (known ? m_vecScalarRanges[size_t(2 * i)] : 0.0)
           << (known ? m_vecScalarRanges[size_t(2 * i + 1)] : 0.0);
  }
  for (const ImageData* image : m_listImages)
    ranges << image->m_dMin << image->m_dMax;
  return ranges;
}

// Resizes the array without touching m_nNumberOfTracks. Success may move the records, so pointers
// into m_tracks must be fetched again; failure leaves the old array and capacity in force.
bool TrackDoc::ReserveTracks(int64_t capacity)
{
  if (capacity < m_nNumberOfTracks)
    return false;
  // At least one record is requested, because realloc with size 0 may free the block or return
  // null.
  const size_t bytes = sizeof(Track) * size_t(std::max<int64_t>(capacity, 1));
  // The product above may have wrapped around for a huge capacity; this test rejects it before the
  // size is used.
  if (uint64_t(capacity) > uint64_t(SIZE_MAX / sizeof(Track)))
    return false;
  Track* grown = static_cast<Track*>(std::realloc(static_cast<void*>(m_tracks), bytes));
  if (!grown)
    return false;
  m_tracks = grown;
  m_nTrackCapacity = capacity;
  return true;
}

bool TrackDoc::AppendTrack(const QList<float>& values)
{
  const std::vector<float> flat(values.begin(), values.end());
  return AppendTrack(flat.data(), int64_t(flat.size()));
}

// A replaced stop function is dropped without being called, so the caller must have ended the
// earlier work under that key itself.
void TrackDoc::SetTrackReader(const void* key, std::function<void()> stop)
{
  for (auto& reader : m_vecTrackReaders)
    if (reader.first == key)
    {
      reader.second = std::move(stop);
      return;
    }
  m_vecTrackReaders.emplace_back(key, std::move(stop));
}

void TrackDoc::StopTrackReaders()
{
  // Forgotten first: a stop may take long, and a reader that starts again registers again.
  const auto readers = std::move(m_vecTrackReaders);
  m_vecTrackReaders.clear();
  for (const auto& reader : readers)
    if (reader.second)
      reader.second();
}

bool TrackDoc::AppendTrack(const float* values, int64_t count)
{
  // Comes before the array can grow, since realloc may move records that another thread is
  // reading.
  StopTrackReaders();
  const int scalars = GetNumberOfScalars();
  const int properties = m_header.number_of_properties;
  // Integer division drops an incomplete last point: with one scalar the stride is 4, so 10 values
  // give 2 points and the last 2 values are ignored.
  const int64_t n64 = count / (3 + scalars);
  if (n64 > INT32_MAX)
    return false;
  const int n = int(n64);
  // Growing in blocks avoids a realloc per track: a full array of 5000 records becomes one of
  // 6000.
  if (m_nNumberOfTracks >= m_nTrackCapacity && !ReserveTracks(m_nNumberOfTracks + SPARE_TRACKS))
  {
    qDebug() << "TrackDoc::AppendTrack(): cannot grow the track array";
    return false;
  }

  Track t;
  // Null pointers and zero counts let Delete clean up a record that was only partly allocated.
  t.Reset();
  bool ok = true;
  // malloc(0) may return null, which would look like a lack of memory; a track without points
  // therefore still gets room for one.
  t.fPoints = static_cast<float*>(std::malloc(sizeof(float) * 3 * size_t(std::max(n, 1))));
  ok = t.fPoints != nullptr;
  if (ok && scalars > 0)
  {
    t.fScalars = static_cast<float**>(std::calloc(size_t(scalars), sizeof(float*)));
    ok = t.fScalars != nullptr;
    // Set once the holder exists, because Delete frees by this count. calloc has made the entries
    // null, so a failure halfway through the loop leaves nothing undefined to free.
    if (ok)
      t.nNumberOfScalars = scalars;
    for (int s = 0; ok && s < scalars; ++s)
      ok = (t.fScalars[s] = static_cast<float*>(std::malloc(sizeof(float) * size_t(std::max(n, 1))))) !=
           nullptr;
  }
  // Zero-valued properties, so that readers of per-track properties find the document's count.
  if (ok && properties > 0)
    ok = (t.fProperties = static_cast<float*>(std::calloc(size_t(properties), sizeof(float)))) != nullptr;
  if (!ok)
  {
    t.Delete();
    qDebug() << "TrackDoc::AppendTrack(): out of memory";
    return false;
  }
  t.nNumberOfPoints = n;
  const int stride = 3 + scalars;
  for (int i = 0; i < n; ++i)
  {
    const float* v = values + int64_t(i) * stride;
    std::memcpy(t.fPoints + 3 * i, v, 3 * sizeof(float));
    for (int s = 0; s < scalars; ++s)
      t.fScalars[s][i] = v[3 + s];
  }
  const bool measured = t.Update(m_nDim, m_fVoxelSize, false);
  // The bytewise copy hands the buffers to the array, so t must not be deleted after this. The
  // track is kept even when Update could not build its voxel list; the result then is false.
  m_tracks[m_nNumberOfTracks++] = t;
  Touch();
  return measured;
}

bool TrackDoc::RemapVolume(const int dim[3], const float voxelSize[3])
{
  StopTrackReaders();
  for (int k = 0; k < 3; ++k)
  {
    // The upper limit is the largest value of the short in m_nDim. The checks on all three axes
    // finish before the first assignment, so a bad third axis cannot leave a half-changed grid.
    if (dim[k] < 1 || dim[k] > 32767 || !std::isfinite(voxelSize[k]) || !(voxelSize[k] > 0))
    {
      qDebug() << "TrackDoc::RemapVolume(): invalid grid" << dim[0] << dim[1] << dim[2] << voxelSize[0]
               << voxelSize[1] << voxelSize[2];
      return false;
    }
  }
  for (int k = 0; k < 3; ++k)
  {
    m_nDim[k] = short(dim[k]);
    m_fVoxelSize[k] = voxelSize[k];
  }
  // The longest lengths follow: a range in voxel steps is clipped to them.
  bool ok = true;
  m_fMaxLengthInVoxel = 0;
  m_fMaxLength = 0;
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
  {
    Track& t = m_tracks[i];
    // Update stands before && so that it still runs after an earlier track failed; otherwise the
    // remaining tracks would keep measures of the old grid.
    ok = t.Update(m_nDim, m_fVoxelSize, false) && ok;
    m_fMaxLengthInVoxel = std::max(m_fMaxLengthInVoxel, t.fLengthInVoxel);
    m_fMaxLength = std::max(m_fMaxLength, t.fLength);
  }
  Touch();
  return ok;
}

// Tries the header's matrix, then the attached images in order. Since m may remain untouched, the
// caller should fill it with a usable default beforehand.
void TrackDoc::GetVoxToRas(float m[4][4]) const
{
  if (m_header.version >= 2 && m_header.voxel_to_ras[3][3] != 0)
  {
    std::memcpy(m, m_header.voxel_to_ras, sizeof(m_header.voxel_to_ras));
    return;
  }
  CoordinateMapper mapper(true);
  // The document's grid is LPS while the image headers are compared in the original voxel order,
  // so dimensions and voxel sizes are reordered first.
  mapper.SetInputVolumeInfo(m_nDim, m_fVoxelSize);
  mapper.SetInputOrder("LPS");
  mapper.SetOutputOrder(m_header.original_voxel_order);
  int dim[3];
  float voxelSize[3];
  mapper.GetOutputVolumeInfo(dim, voxelSize);
  for (ImageData* image : m_listImages)
  {
    nifti_1_header& h = image->m_niftiHeader;
    bool same = true;
    for (int k = 0; k < 3; ++k)
      same = same && h.dim[k + 1] == dim[k] && h.pixdim[k + 1] == voxelSize[k];
    if (same)
    {
      NiftiIO::GetNiftiRotationMatrix(&h, m);
      return;
    }
  }
}

// The header, the grid and the attached images stay. Each record's buffers must go before the
// array that holds their pointers.
void TrackDoc::ClearTrackData()
{
  StopTrackReaders();
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
    m_tracks[i].Delete();
  std::free(m_tracks);
  // CommitLoadedData recognises a first load by this null pointer together with a track count of
  // 0.
  m_tracks = nullptr;
  m_nNumberOfTracks = 0;
  m_nTrackCapacity = 0;
  m_nTotalPoints = 0;
  m_nTotalSegments = 0;
  m_fMaxLengthInVoxel = 0;
  m_fMaxLength = 0;
  m_fMaxGridLengthInVoxel = 0;
  m_fMaxGridLength = 0;
  m_nNumberOfFileScalars = 0;
  m_listScalarNames.clear();
  m_nBreakerIndex = -1; // an index into the names just emptied
  m_listTrackFiles.clear();
  m_vecScalarRanges.clear();
  m_vecPropertyRanges.clear();
  FreeGridElements();
  m_pStaged.reset();
  Touch();
}

QString TrackDoc::TakeGridFileError()
{
  QString message;
  message.swap(m_strGridFileError);
  return message;
}

void TrackDoc::SetGridElementDeleter(void (*deleter)(GridElement*))
{
  g_pfnDeleteGridElement = deleter;
}

void TrackDoc::FreeGridElements()
{
  // An empty list needs no deleter and falls through to a loop that does nothing. The list is
  // emptied in either case, so elements that could not be freed are no longer reachable from here.
  if (!m_listGridElements.isEmpty() && !g_pfnDeleteGridElement)
    qWarning() << "TrackDoc::FreeGridElements():" << m_listGridElements.size()
               << "grid elements cannot be freed: no deleter registered";
  else
    for (GridElement* element : m_listGridElements)
      g_pfnDeleteGridElement(element);
  m_listGridElements.clear();
}

// Works in two stages: checks and the one allocation that can fail come first, then buffers change
// owner and names, ranges and figures are merged. Records are moved as bytes, so each buffer must
// end up with one owner, the document or the staged data.
bool TrackDoc::CommitLoadedData()
{
  if (!m_pStaged)
    return false;
  StopTrackReaders();
  // The staged data leave the document here, whatever the outcome; after a false result a second
  // call finds nothing to commit.
  std::unique_ptr<StagedTrackData> s = std::move(m_pStaged);
  if (s->docRevision != m_nRevision || s->docTrackCount != m_nNumberOfTracks ||
      s->docImageCount != m_listImages.size())
  {
    qDebug() << "TrackDoc::CommitLoadedData(): the document changed while" << s->fileName
             << "was loading; its data are dropped";
    return false;
  }
  const int64_t earlier = m_nNumberOfTracks;
  // Kept in a local because the count is needed after ReleaseTracks has handed the array over,
  // also to restore it on failure.
  const int64_t added = s->trackCount;
  if (earlier == 0 && m_tracks == nullptr)
  {
    // A first load: the staged array becomes the document's as it is.
    m_nTrackCapacity = s->trackCapacity;
    m_tracks = s->ReleaseTracks();
  }
  // On a first load m_nNumberOfTracks is still 0 here, yet realloc keeps the whole block, so the
  // adopted records survive the growth.
  if (!ReserveTracks(earlier + added + SPARE_TRACKS))
  {
    qDebug() << "TrackDoc::CommitLoadedData(): cannot grow the track array to" << earlier + added << "tracks";
    if (earlier == 0 && m_tracks && s->tracks == nullptr)
    {
      // Give the records back to the staged data, which frees them.
      s->tracks = m_tracks;
      s->trackCount = added;
      s->trackCapacity = m_nTrackCapacity;
      m_tracks = nullptr;
      m_nTrackCapacity = 0;
    }
    return false;
  }
  // Nothing below can fail: every buffer was allocated by the loading thread.
  const int images = int(m_listImages.size());
  // Remembered before m_nNumberOfFileScalars is overwritten; the look-up table update below still
  // needs the old number.
  const int earlierFileScalars = m_nNumberOfFileScalars;
  const TRACK_HEADER& file = s->fileHeader;
  if (s->firstFile)
    m_header = file;
  if (s->scalarsExpanded)
  {
    for (int64_t i = 0; i < earlier && size_t(i) < s->earlierScalarHolders.size(); ++i)
    {
      Track& t = m_tracks[i];
      float** holder = s->earlierScalarHolders[size_t(i)];
      for (int j = 0; j < earlierFileScalars; ++j)
        std::free(t.fScalars[j]);
      // Image arrays move to their new place behind the larger set of file scalars. With file
      // scalars growing from 1 to 3, the first image goes from slot 1 to slot 3; its array is
      // moved, so just the old file arrays and the old holder are freed.
      for (int k = 0; k < images; ++k)
        holder[s->fileScalarCount + k] = t.fScalars[earlierFileScalars + k];
      std::free(t.fScalars);
      t.fScalars = holder;
      t.nNumberOfScalars = s->fileScalarCount + images;
      // Ownership has passed to the track, so the staged data must not keep a pointer to the same
      // holder.
      s->earlierScalarHolders[size_t(i)] = nullptr;
    }
    // A later file contributes its scalar count and names; the other fields of the first file's
    // header stay.
    if (!s->firstFile)
    {
      m_header.number_of_scalars = file.number_of_scalars;
      for (int j = 0; j < file.number_of_scalars; ++j)
        std::memcpy(m_header.scalar_names[j], file.scalar_names[j], sizeof(m_header.scalar_names[j]));
    }
  }
  if (s->propertiesExpanded)
  {
    for (int64_t i = 0; i < earlier && size_t(i) < s->earlierProperties.size(); ++i)
    {
      std::free(m_tracks[i].fProperties);
      m_tracks[i].fProperties = s->earlierProperties[size_t(i)];
      s->earlierProperties[size_t(i)] = nullptr;
    }
    if (!s->firstFile)
    {
      m_header.number_of_properties = file.number_of_properties;
      for (int j = 0; j < file.number_of_properties; ++j)
        std::memcpy(m_header.property_names[j], file.property_names[j], sizeof(m_header.property_names[j]));
    }
  }
  m_nNumberOfFileScalars = s->fileScalarCount;
  m_listScalarNames = s->scalarNames;
  m_vecScalarRanges = std::move(s->scalarRanges);
  m_vecPropertyRanges = std::move(s->propertyRanges);
  // A staged index of -1 leaves the index found in an earlier file.
  if (s->breakerIndex >= 0)
    m_nBreakerIndex = s->breakerIndex;
  for (int k = 0; k < 3; ++k)
  {
    m_nDim[k] = s->dim[k];
    m_fVoxelSize[k] = s->voxelSize[k];
    m_fOrigin[k] = s->origin[k];
    m_dMeanVector[k] = s->meanVector[k];
  }

  // After a first load the staged pointer is already null and this is skipped; for a later file
  // the records are copied behind the existing ones.
  if (s->tracks)
  {
    if (added > 0)
      std::memcpy(static_cast<void*>(m_tracks + earlier), s->tracks, sizeof(Track) * size_t(added));
    // Frees the array alone. Deleting the records would free buffers that the copies in m_tracks
    // now use.
    std::free(s->ReleaseTracks()); // the records now belong to the document's array
  }
  m_nNumberOfTracks = earlier + added;
  if (s->firstFile)
  {
    // The companion grid's elements index the new records, which keep their positions.
    for (auto& element : s->gridElements)
      m_listGridElements.append(element.release());
    m_fMaxGridLengthInVoxel = s->maxGridLength[0];
    m_fMaxGridLength = s->maxGridLength[1];
    m_strGridFileError = s->gridFileError;
  }
  m_nTotalPoints += s->points;
  m_nTotalSegments += s->segments;
  m_fMaxLengthInVoxel = std::max(m_fMaxLengthInVoxel, s->maxLengthInVoxel);
  m_fMaxLength = std::max(m_fMaxLength, s->maxLength);
  m_listTrackFiles << s->fileName;

  // Image scalars: the new records' arrays are filled; with more than one file every track's are
  // sampled again, so all tracks hold the file scalars and then the images on the current grid.
  const int64_t first = m_listTrackFiles.size() > 1 ? 0 : earlier;
  for (int k = 0; k < images; ++k)
    SampleImage(k, first, m_nNumberOfTracks);
  // When the file scalars grew, the views' look-up tables get thresholds for the new ones, before
  // the image thresholds as the scalars are ordered.
  if (s->scalarsExpanded)
  {
    for (BaseView* view : m_listViews)
    {
      LookUpTable* lut = view->GetLookUpTable();
      if (!lut)
        continue;
      QMutexLocker locker(lut->GetMutex());
      // Removal runs from the last image down, so the remaining indices stay valid. With 1 file
      // scalar growing to 3 and two images, thresholds 2 and 1 go, new ones for scalars 1 and 2
      // are appended, and the images follow at 3 and 4.
      for (int k = images - 1; k >= 0; --k)
        lut->RemoveScalarThreshold(earlierFileScalars + k);
      for (int j = earlierFileScalars; j < m_nNumberOfFileScalars; ++j)
        lut->AddScalarThreshold(m_vecScalarRanges[size_t(2 * j)], m_vecScalarRanges[size_t(2 * j + 1)]);
      for (ImageData* image : m_listImages)
        lut->AddScalarThreshold(image->m_dLevel - image->m_dWindow / 2,
                                image->m_dLevel + image->m_dWindow / 2);
    }
  }
  Touch();
  return true;
}

// Overwrites existing arrays and allocates nothing, which is why CommitLoadedData can call it
// after its last point of failure. An image without data leaves the slot's values as they were.
void TrackDoc::SampleImage(int k, int64_t first, int64_t end)
{
  const float* volume = m_listImages[k]->GetScalarPointer();
  const int slot = m_nNumberOfFileScalars + k;
  if (!volume)
    return;
  for (int64_t i = first; i < end; ++i)
  {
    Track& t = m_tracks[i];
    if (slot < t.nNumberOfScalars)
      Track::SampleVolume(t.fPoints, t.nNumberOfPoints, m_nDim, m_fVoxelSize, volume, t.fScalars[slot]);
  }
}

// ---- Attached images

ImageData* TrackDoc::LoadImageData(const char* path, double* windowLevel, bool detached)
{
  const QString name = QFile::decodeName(path);
  for (ImageData* image : m_listImages)
  {
    if (ImageFileName(image) == name)
    {
      m_nImageError = 8;
      return image;
    }
  }
  ImageData* image = new ImageData();
  if (!image->LoadImageData(path, m_header.original_voxel_order, nullptr))
  {
    m_nImageError = image->m_nError;
    delete image;
    return nullptr;
  }
  int dim[3] = {0, 0, 0};
  float voxelSize[3] = {0, 0, 0}, origin[3];
  image->GetImageInfo(dim, voxelSize, origin);
  // Voxel sizes are floats: a size written as 2.001 reads as 2.00099993, so differences within float
  // rounding of 0.001 mm count as 0.001 mm.
  bool reslice = false;
  for (int k = 0; k < 3; ++k)
    reslice =
        reslice || dim[k] != m_nDim[k] || std::fabs(double(voxelSize[k]) - m_fVoxelSize[k]) >= 0.001 - 1e-6;
  if (reslice)
  {
    const int docDim[3] = {m_nDim[0], m_nDim[1], m_nDim[2]};
    image->Reslice(docDim, m_fVoxelSize);
  }
  // Values passed by the caller win over saved ones; an RGB image without passed values keeps what
  // loading gave it.
  if (windowLevel)
  {
    image->m_dWindow = windowLevel[0];
    image->m_dLevel = windowLevel[1];
  }
  else if (!image->m_bRGB)
  {
    RestoreImageDataSetting(image);
  }
  if (!detached)
  {
    // Listed first so that GetNumberOfScalars already counts the image; a failure takes it off
    // again before it is deleted.
    m_listImages.append(image);
    if (!AddImageScalars(image))
    {
      m_listImages.removeLast();
      delete image;
      m_nImageError = 6;
      return nullptr;
    }
  }
  return image;
}

bool TrackDoc::AddImageScalars(ImageData* image)
{
  StopTrackReaders();
  int dim[3] = {0, 0, 0};
  float voxelSize[3], origin[3];
  const float* volume = image ? image->GetScalarPointer() : nullptr;
  if (!volume || !image->GetImageInfo(dim, voxelSize, origin) || dim[0] != m_nDim[0] || dim[1] != m_nDim[1] ||
      dim[2] != m_nDim[2])
  {
    qDebug() << "TrackDoc::AddImageScalars(): the image has no data on the document's grid";
    return false;
  }
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
  {
    if (!m_tracks[i].AddScalars(m_nDim, m_fVoxelSize, volume))
    {
      // Every record keeps one count: take the new scalar back from the ones that got it.
      for (int64_t j = 0; j < i; ++j)
        m_tracks[j].RemoveScalars(m_tracks[j].nNumberOfScalars - 1);
      return false;
    }
  }
  // Actor builds read the thresholds under the look-up table's lock.
  for (BaseView* view : m_listViews)
  {
    if (LookUpTable* lut = view->GetLookUpTable())
    {
      QMutexLocker locker(lut->GetMutex());
      // The pair spans the window around its centre: level 100 and window 40 give 80 and 120.
      lut->AddScalarThreshold(image->m_dLevel - image->m_dWindow / 2, image->m_dLevel + image->m_dWindow / 2);
    }
  }
  Touch();
  return true;
}

void TrackDoc::RemoveImageScalars(int index)
{
  StopTrackReaders();
  // With 2 file scalars, image 1 is scalar 3. Later images move down by one in the tracks and so
  // keep matching their positions in the list.
  const int scalar = m_nNumberOfFileScalars + index;
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
    m_tracks[i].RemoveScalars(scalar);
  // The image itself leaves the list before this runs, so the count is already the new one.
  const int replacement = GetNumberOfScalars() > 0 ? 0 : -1;
  // A copy is walked, so a change of m_listViews during the switch cannot upset the loop.
  const QList<BaseView*> views = m_listViews;
  for (BaseView* view : views)
  {
    if (LookUpTable* lut = view->GetLookUpTable())
    {
      QMutexLocker locker(lut->GetMutex());
      lut->RemoveScalarThreshold(scalar);
    }
    // Runs after the inner block has released the look-up table's lock.
    view->SwitchTrackGroupScalarIndex(scalar, replacement);
  }
  Touch();
}

ImageData* TrackDoc::RemoveImageData(ImageData* image)
{
  const int k = m_listImages.indexOf(image);
  if (k < 0)
    return nullptr;
  // Leaves the list first, as RemoveImageScalars expects the reduced count. The setting is saved
  // before the delete because it reads the image's name, window and level.
  m_listImages.removeAt(k);
  SaveImageDataSetting(image);
  delete image;
  RemoveImageScalars(k);
  return m_listImages.isEmpty() ? nullptr : m_listImages.first();
}

void TrackDoc::ClearImageData()
{
  // Taking the last image each time means no later scalar array has to move down.
  while (!m_listImages.isEmpty())
    RemoveImageData(m_listImages.last());
}

void TrackDoc::RestoreImageDataSetting(ImageData* image)
{
  QSettings settings;
  const QVariantList list = ReadWindowLevelList(settings);
  const QString name = ImageFileName(image);
  // The name is compared in full, so a file opened under another path counts as a different image.
  // Without a match the image keeps its present window and level.
  for (int i = 0; i + 2 < list.size(); i += 3)
  {
    if (list[i].toString() == name)
    {
      image->m_dWindow = list[i + 1].toDouble();
      image->m_dLevel = list[i + 2].toDouble();
      return;
    }
  }
}

void TrackDoc::SaveImageDataSetting(ImageData* image)
{
  QSettings settings;
  QVariantList list = ReadWindowLevelList(settings);
  const QString name = ImageFileName(image);
  int i = 0;
  // Stops at the matching triple or exactly at the end of the list, since its size is a multiple
  // of three.
  while (i < list.size() && list[i].toString() != name)
    i += 3;
  // An unknown file gets a new triple at the end; a known one is updated in place, so a name saved
  // here is not entered twice.
  if (i >= list.size())
    list << name << image->m_dWindow << image->m_dLevel;
  else
  {
    list[i + 1] = image->m_dWindow;
    list[i + 2] = image->m_dLevel;
  }
  settings.setValue(kWindowLevelKey, list);
}

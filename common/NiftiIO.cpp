#include "NiftiIO.h"

#include "MyMath.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <list>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Data-file stream of an image open for reading. It stays open between reads and only moves forward while
// the requests do, so reading a gzip-compressed file slice by slice inflates it once.
struct NiftiReadStream
{
  znzFile file = nullptr;
  long long position = -1; // byte offset in the data file; -1 when unknown
  std::vector<unsigned char> chunk;

  // What the process-wide reader cache needs to know whether the files are still those that were read.
  struct Stamp
  {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtime = 0, ctime = 0;
  };
  bool cacheable = false;
  std::string path;
  long long openedAt = 0; // wall clock in ns, taken before the header was read
  Stamp header, data;

  ~NiftiReadStream()
  {
    if (file)
      znzclose(file);
  }
};

namespace
{
// nifticlib prints its own messages on standard error; every failure is reported through our results instead.
[[maybe_unused]] const bool g_bLibraryQuiet = (nifti_set_debug_level(0), true);

// The widest chunk the converting readers keep in memory besides the output.
const long long MAX_CHUNK_BYTES = 8LL << 20;
const long long MIN_CHUNK_VOXELS = 4096;
// Plain reads are issued in pieces that every layer below handles in one call.
const size_t MAX_IO_BYTES = size_t(1) << 28;

long long WallClockNs()
{
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

bool GetStamp(const char* path, NiftiReadStream::Stamp& s)
{
  struct stat st;
  if (!path || stat(path, &st) != 0)
    return false;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  s.ctime = (long long)st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
  return true;
}

bool SameStamp(const NiftiReadStream::Stamp& a, const NiftiReadStream::Stamp& b)
{
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime == b.mtime && a.ctime == b.ctime;
}

// Keeps the images and open data streams of recently read files, so that the static readers, which the tools
// call once per slice, continue where the previous call stopped instead of reopening (and, for gzip files,
// inflating everything before the slice again). An entry is reused only while both files carry the stamps
// they had when it was made, and only when they were last changed clearly before that moment: file times are
// coarse, so a change within the same tick would otherwise go unnoticed.
class ReaderCache
{
public:
  static ReaderCache& Instance()
  {
    // Never destroyed: worker threads may still read while the process exits.
    static ReaderCache* s_pCache = new ReaderCache;
    return *s_pCache;
  }

  struct Entry
  {
    nifti_image* image = nullptr;
    std::unique_ptr<NiftiReadStream> stream;
  };

  bool Take(const char* path, Entry& out)
  {
    Entry found;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (auto it = m_listEntries.begin(); it != m_listEntries.end(); ++it)
        if (it->stream->path == path)
        {
          found = std::move(*it);
          m_listEntries.erase(it);
          break;
        }
    }
    if (!found.image)
      return false;
    if (!StillValid(found))
    {
      nifti_image_free(found.image);
      return false;
    }
    out = std::move(found);
    return true;
  }

  void Put(Entry entry)
  {
    std::list<Entry> dropped;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (auto it = m_listEntries.begin(); it != m_listEntries.end();)
        if (it->stream->path == entry.stream->path)
          dropped.splice(dropped.end(), m_listEntries, it++);
        else
          ++it;
      m_listEntries.push_front(std::move(entry));
      while (m_listEntries.size() > CAPACITY)
        dropped.splice(dropped.end(), m_listEntries, std::prev(m_listEntries.end()));
    }
    for (Entry& e : dropped)
      nifti_image_free(e.image);
  }

  // Drops entries that read any of the given files (called before this process writes them).
  void Forget(const char* fname, const char* iname)
  {
    std::list<Entry> dropped;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (auto it = m_listEntries.begin(); it != m_listEntries.end();)
      {
        const nifti_image* nim = it->image;
        bool hit = false;
        for (const char* name : {fname, iname})
          if (name && ((nim->fname && strcmp(nim->fname, name) == 0) ||
                       (nim->iname && strcmp(nim->iname, name) == 0)))
            hit = true;
        if (hit)
          dropped.splice(dropped.end(), m_listEntries, it++);
        else
          ++it;
      }
    }
    for (Entry& e : dropped)
      nifti_image_free(e.image);
  }

private:
  static constexpr size_t CAPACITY = 16;
  static constexpr long long RACY_NS = 1000000000LL;

  static bool StillValid(const Entry& e)
  {
    const NiftiReadStream& s = *e.stream;
    NiftiReadStream::Stamp h, d;
    if (!GetStamp(e.image->fname, h) || !GetStamp(e.image->iname, d))
      return false;
    if (!SameStamp(h, s.header) || !SameStamp(d, s.data))
      return false;
    for (const NiftiReadStream::Stamp* p : {&h, &d})
      if (std::max(p->mtime, p->ctime) + RACY_NS >= s.openedAt)
        return false;
    return true;
  }

  std::mutex m_mutex;
  std::list<Entry> m_listEntries; // most recently used first
};

// Voxel count over all dimensions; -1 when the dimensions are not valid or the count overflows.
long long CountVoxels(const nifti_image* nim, int upToDim)
{
  int nd = nim->dim[0];
  if (nd < 1 || nd > 7)
    return -1;
  long long n = 1;
  for (int k = 1; k <= std::min(nd, upToDim); k++)
  {
    if (nim->dim[k] < 0)
      return -1;
    if (nim->dim[k] == 0)
      return 0;
    if (n > (LLONG_MAX / 16) / nim->dim[k])
      return -1;
    n *= nim->dim[k];
  }
  return n;
}

template <typename S> inline S Load(const unsigned char* p)
{
  S v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Integer sources keep their value when it fits and their low 32 (int) or 16 (short) bits otherwise.
template <typename T, typename S> inline T FromInteger(S v)
{
  if constexpr (std::is_same_v<T, float>)
    return static_cast<float>(v);
  else if constexpr (std::is_same_v<T, int>)
    return static_cast<int>(static_cast<uint32_t>(v));
  else
    return static_cast<short>(static_cast<uint16_t>(v));
}

// Truncation toward zero; values beyond the int32 range saturate and NaN gives 0, so no input is undefined.
template <typename F> inline int32_t TruncateToInt32(F v)
{
  if (!(v == v))
    return 0;
  if (v >= F(2147483648.0))
    return INT32_MAX;
  if (v <= F(-2147483649.0))
    return INT32_MIN;
  return static_cast<int32_t>(v);
}

template <typename T, typename F> inline T FromReal(F v)
{
  if constexpr (std::is_same_v<T, float>)
    return static_cast<float>(v);
  else
    return FromInteger<T>(TruncateToInt32(v));
}

bool IsConvertible(int datatype, bool packRGB)
{
  switch (datatype)
  {
  case DT_UINT8:
  case DT_INT8:
  case DT_INT16:
  case DT_UINT16:
  case DT_INT32:
  case DT_UINT32:
  case DT_INT64:
  case DT_UINT64:
  case DT_FLOAT32:
  case DT_FLOAT64:
    return true;
  case DT_FLOAT128:
    return sizeof(long double) == 16;
  case DT_RGB24:
    return packRGB;
  default:
    return false;
  }
}

template <typename T, typename S> void ConvertIntegers(const unsigned char* src, size_t n, T* dst)
{
  for (size_t i = 0; i < n; i++)
    dst[i] = FromInteger<T>(Load<S>(src + i * sizeof(S)));
}

template <typename T, typename S> void ConvertReals(const unsigned char* src, size_t n, T* dst)
{
  for (size_t i = 0; i < n; i++)
    dst[i] = FromReal<T>(Load<S>(src + i * sizeof(S)));
}

// Converts n voxels of a type accepted by IsConvertible.
template <typename T> void ConvertVoxels(const unsigned char* src, int datatype, size_t n, T* dst)
{
  switch (datatype)
  {
  case DT_UINT8:
    ConvertIntegers<T, uint8_t>(src, n, dst);
    break;
  case DT_INT8:
    ConvertIntegers<T, int8_t>(src, n, dst);
    break;
  case DT_INT16:
    ConvertIntegers<T, int16_t>(src, n, dst);
    break;
  case DT_UINT16:
    ConvertIntegers<T, uint16_t>(src, n, dst);
    break;
  case DT_INT32:
    ConvertIntegers<T, int32_t>(src, n, dst);
    break;
  case DT_UINT32:
    ConvertIntegers<T, uint32_t>(src, n, dst);
    break;
  case DT_INT64:
    ConvertIntegers<T, int64_t>(src, n, dst);
    break;
  case DT_UINT64:
    ConvertIntegers<T, uint64_t>(src, n, dst);
    break;
  case DT_FLOAT32:
    ConvertReals<T, float>(src, n, dst);
    break;
  case DT_FLOAT64:
    ConvertReals<T, double>(src, n, dst);
    break;
  case DT_FLOAT128:
    if constexpr (sizeof(long double) == 16)
      ConvertReals<T, long double>(src, n, dst);
    break;
  case DT_RGB24:
    for (size_t i = 0; i < n; i++)
    {
      const unsigned char* p = src + 3 * i;
      int packed = (p[0] / 4) * 4096 + (p[1] / 4) * 64 + p[2] / 4;
      dst[i] = FromInteger<T>(packed);
    }
    break;
  default:
    break;
  }
}

bool IsMaskable(int datatype)
{
  return datatype != DT_RGB24 && IsConvertible(datatype, false);
}

template <typename S, typename C>
void MaskVoxels(const unsigned char* src, size_t n, C low, C high, short* dst)
{
  for (size_t i = 0; i < n; i++)
  {
    C v = static_cast<C>(Load<S>(src + i * sizeof(S)));
    dst[i] = (low <= v && v <= high) ? 1 : 0;
  }
}

void MaskVoxels(const unsigned char* src, int datatype, size_t n, double low, double high, short* dst)
{
  switch (datatype)
  {
  case DT_UINT8:
    MaskVoxels<uint8_t, double>(src, n, low, high, dst);
    break;
  case DT_INT8:
    MaskVoxels<int8_t, double>(src, n, low, high, dst);
    break;
  case DT_INT16:
    MaskVoxels<int16_t, double>(src, n, low, high, dst);
    break;
  case DT_UINT16:
    MaskVoxels<uint16_t, double>(src, n, low, high, dst);
    break;
  case DT_INT32:
    MaskVoxels<int32_t, double>(src, n, low, high, dst);
    break;
  case DT_UINT32:
    MaskVoxels<uint32_t, double>(src, n, low, high, dst);
    break;
  case DT_INT64:
    MaskVoxels<int64_t, double>(src, n, low, high, dst);
    break;
  case DT_UINT64:
    MaskVoxels<uint64_t, double>(src, n, low, high, dst);
    break;
  case DT_FLOAT32:
    MaskVoxels<float, double>(src, n, low, high, dst);
    break;
  case DT_FLOAT64:
    MaskVoxels<double, double>(src, n, low, high, dst);
    break;
  case DT_FLOAT128:
    if constexpr (sizeof(long double) == 16)
      MaskVoxels<long double, long double>(src, n, (long double)low, (long double)high, dst);
    break;
  default:
    break;
  }
}

bool CanReadData(const nifti_image* nim)
{
  return nim && nim->iname && nim->nbyper > 0 && nim->iname_offset >= 0 &&
         (nim->nifti_type == NIFTI_FTYPE_ANALYZE || nim->nifti_type == NIFTI_FTYPE_NIFTI1_1 ||
          nim->nifti_type == NIFTI_FTYPE_NIFTI1_2);
}

void SwapToNative(const nifti_image* nim, void* data, size_t bytes)
{
  if (nim->byteorder != nifti_short_order() && nim->swapsize > 1)
    nifti_swap_Nbytes(bytes / nim->swapsize, nim->swapsize, data);
}

bool WriteZeros(znzFile fp, long long bytes)
{
  static const char zeros[256] = {};
  while (bytes > 0)
  {
    size_t n = (size_t)std::min<long long>(bytes, sizeof zeros);
    if (znzwrite(zeros, 1, n, fp) != n)
      return false;
    bytes -= (long long)n;
  }
  return true;
}

bool WriteAll(znzFile fp, const void* data, size_t bytes)
{
  const char* p = static_cast<const char*>(data);
  while (bytes > 0)
  {
    size_t n = std::min(bytes, MAX_IO_BYTES);
    if (znzwrite(p, 1, n, fp) != n)
      return false;
    p += n;
    bytes -= n;
  }
  return true;
}

// Writes the header of an image made for writing and returns its data file positioned at the first voxel,
// null on any failure. Everything goes through calls whose results are checked (nifticlib's own writer does
// not report a failed write or close of a header file). The files go to temporary names beside the image's
// names (the data file of a pair to `image`); CommitImageFiles puts them in place.
znzFile CreateImageFiles(nifti_image* nim, FileReplacement& header, FileReplacement& image)
{
  if (!nim->fname || !nim->iname ||
      (nim->nifti_type != NIFTI_FTYPE_ANALYZE && nim->nifti_type != NIFTI_FTYPE_NIFTI1_1 &&
       nim->nifti_type != NIFTI_FTYPE_NIFTI1_2))
    return nullptr;
  nifti_set_iname_offset(nim);
  nifti_1_header bytes = nifti_convert_nim2nhdr(nim);
  bool single = nim->nifti_type == NIFTI_FTYPE_NIFTI1_1;

  if (!header.Begin(nim->fname))
    return nullptr;
  // Compression follows the image's own name, not the temporary one.
  znzFile fp = znzopen(header.Path().c_str(), "wb", nifti_is_gzfile(nim->fname));
  if (znz_isnull(fp))
    return nullptr;
  bool ok = znzwrite(&bytes, 1, sizeof bytes, fp) == sizeof bytes;
  // NIfTI files carry the four-byte extension flag (no extensions) after the header; Analyze files do not.
  long long written = sizeof bytes;
  if (ok && nim->nifti_type != NIFTI_FTYPE_ANALYZE)
  {
    ok = WriteZeros(fp, 4);
    written += 4;
  }
  if (ok && single)
    ok = WriteZeros(fp, nim->iname_offset - written);
  if (!ok)
  {
    znzclose(fp);
    return nullptr;
  }
  if (single)
    return fp;
  if (znzclose(fp) != 0 || !image.Begin(nim->iname))
    return nullptr;
  fp = znzopen(image.Path().c_str(), "wb", nifti_is_gzfile(nim->iname));
  if (znz_isnull(fp))
    return nullptr;
  return fp;
}

// Puts the files written by CreateImageFiles in place: the data file first, so that the header never
// describes a data file that is not there yet. An earlier read of the old files is no longer valid.
bool CommitImageFiles(const nifti_image* nim, FileReplacement& header, FileReplacement& image)
{
  const bool pair = !image.Path().empty();
  const bool ok = (!pair || image.Commit()) && header.Commit();
  header.Discard();
  ReaderCache::Instance().Forget(nim->fname, nim->iname);
  return ok;
}
} // namespace

NiftiIO::NiftiIO() = default;

NiftiIO::~NiftiIO()
{
  // Files still open for writing were not finished (a writer that gave up part-way): they are dropped,
  // and those of the name stay as they were.
  if (m_pWriteFile)
    m_bWriteFailed = true;
  Close();
}

bool NiftiIO::Open(const char* path, nifti_1_header* header, int mode)
{
  Close();
  if (!path)
    return false;
  if (mode == 0)
  {
    m_pImage = nifti_image_read(path, 0);
    if (!m_pImage)
      return false;
    if (header)
      GetHeader(header);
    return true;
  }

  if (!header)
    return false;
  nifti_image* nim = nifti_convert_nhdr2nim(*header, path);
  if (!nim)
    return false;
  znzFile fp = CreateImageFiles(nim, m_writeHeader, m_writeImage);
  if (znz_isnull(fp))
  {
    m_writeHeader.Discard();
    m_writeImage.Discard();
    nifti_image_free(nim);
    return false;
  }
  m_pImage = nim;
  m_pWriteFile = fp;
  return true;
}

bool NiftiIO::Close()
{
  bool ok = !m_bWriteFailed;
  if (m_pWriteFile)
  {
    ok = (znzclose(m_pWriteFile) == 0) && ok;
    ok = ok && CommitImageFiles(m_pImage, m_writeHeader, m_writeImage);
  }
  m_writeHeader.Discard();
  m_writeImage.Discard();
  m_pWriteFile = nullptr;
  m_bWriteFailed = false;
  m_pReadStream.reset();
  if (m_pImage)
    nifti_image_free(m_pImage);
  m_pImage = nullptr;
  return ok;
}

bool NiftiIO::Close(FileReplacementSet& files)
{
  if (m_pWriteFile)
  {
    bool ok = !m_bWriteFailed;
    ok = (znzclose(m_pWriteFile) == 0) && ok;
    m_pWriteFile = nullptr;
    if (ok)
    {
      // The data file of a pair goes first, so that it is in place before the header describing it.
      if (!m_writeImage.Path().empty())
        files.Add() = std::move(m_writeImage);
      files.Add() = std::move(m_writeHeader);
      ReaderCache::Instance().Forget(m_pImage->fname, m_pImage->iname);
    }
    m_bWriteFailed = !ok;
    if (!ok)
    {
      Close();
      return false;
    }
  }
  return Close();
}

bool NiftiIO::GetHeader(nifti_1_header* out)
{
  if (!m_pImage || !out)
    return false;
  *out = nifti_convert_nim2nhdr(m_pImage);
  return true;
}

namespace
{
// NIfTI-1's order of precedence: the qform when its code is set, else the sform when its code is set. Null
// when neither is: nifticlib's qto_xyz then only scales by the voxel sizes.
const mat44* OrientingMatrix(const nifti_image* nim)
{
  if (nim->qform_code > 0)
    return &nim->qto_xyz;
  if (nim->sform_code > 0)
    return &nim->sto_xyz;
  return nullptr;
}

// The rotation part of the orienting matrix as a quaternion and qfac; false when neither code is set. An
// sform goes through nifticlib's own conversion, which drops voxel sizes and shear, so a file whose sform
// equals the qform of another orients exactly as that one does.
bool OrientingQuaternion(const nifti_image* nim, float* b, float* c, float* d, float* qfac)
{
  if (nim->qform_code > 0)
  {
    *b = nim->quatern_b;
    *c = nim->quatern_c;
    *d = nim->quatern_d;
    *qfac = nim->qfac;
    return true;
  }
  if (nim->sform_code <= 0)
    return false;
  float x, y, z, dx, dy, dz;
  nifti_mat44_to_quatern(nim->sto_xyz, b, c, d, &x, &y, &z, &dx, &dy, &dz, qfac);
  return true;
}
} // namespace

bool NiftiIO::GetVoxelToRas(float m[4][4])
{
  if (!m_pImage || !m)
    return false;
  const mat44* orienting = OrientingMatrix(m_pImage);
  std::memcpy(m, orienting ? orienting->m : m_pImage->qto_xyz.m, sizeof(float) * 16);
  return true;
}

bool NiftiIO::GetOrientationInfo(float* orientation6, int* sliceOrder)
{
  float b, c, d, qfac;
  if (!m_pImage || !orientation6 || !OrientingQuaternion(m_pImage, &b, &c, &d, &qfac))
    return false;
  mat44 q = nifti_quatern_to_mat44(b, c, d, 0, 0, 0, 1, 1, 1, qfac);
  mat44 r = nifti_mat44_inverse(q);
  // Rows of the inverse are the voxel axes in RAS; LPS negates x and y.
  float o[6] = {-r.m[0][0], -r.m[0][1], r.m[0][2], -r.m[1][0], -r.m[1][1], r.m[1][2]};
  float k[3] = {-r.m[2][0], -r.m[2][1], r.m[2][2]};
  std::memcpy(orientation6, o, sizeof o);
  if (sliceOrder)
  {
    double n[3] = {(double)o[1] * o[5] - (double)o[2] * o[4], (double)o[2] * o[3] - (double)o[0] * o[5],
                   (double)o[0] * o[4] - (double)o[1] * o[3]};
    double dot = n[0] * k[0] + n[1] * k[1] + n[2] * k[2];
    *sliceOrder = dot > 0 ? 1 : -1;
  }
  return true;
}

bool NiftiIO::SeekData(long long offset)
{
  if (!m_pReadStream)
    m_pReadStream = std::make_unique<NiftiReadStream>();
  NiftiReadStream& s = *m_pReadStream;
  if (!s.file)
  {
    s.file = znzopen(m_pImage->iname, "rb", nifti_is_gzfile(m_pImage->iname));
    if (znz_isnull(s.file))
    {
      s.file = nullptr;
      return false;
    }
    s.position = 0;
  }
  if (s.position == offset)
    return true;
  if (znzseek(s.file, (znz_off_t)offset, SEEK_SET) < 0)
  {
    s.position = -1;
    return false;
  }
  s.position = offset;
  return true;
}

bool NiftiIO::ReadRaw(long long first, long long count, void* out)
{
  if (!CanReadData(m_pImage) || first < 0 || count < 0)
    return false;
  if (count == 0)
    return true;
  if (!SeekData(m_pImage->iname_offset + first * m_pImage->nbyper))
    return false;
  NiftiReadStream& s = *m_pReadStream;
  unsigned char* p = static_cast<unsigned char*>(out);
  size_t bytes = (size_t)count * m_pImage->nbyper;
  size_t done = 0;
  while (done < bytes)
  {
    size_t n = std::min(bytes - done, MAX_IO_BYTES);
    if (znzread(p + done, 1, n, s.file) != n)
    {
      s.position = -1;
      return false;
    }
    s.position += (long long)n;
    done += n;
  }
  SwapToNative(m_pImage, p, bytes);
  return true;
}

// Reads voxels first .. first + count - 1 a chunk at a time (about one slice) and hands each chunk, in
// native byte order, to sink(bytes, voxels, index of the chunk's first voxel within the range).
template <typename Sink> bool NiftiIO::StreamVoxels(long long first, long long count, Sink&& sink)
{
  if (!CanReadData(m_pImage) || first < 0 || count < 0)
    return false;
  if (count == 0)
    return true;
  const int nbyper = m_pImage->nbyper;
  long long slice =
      (long long)std::max(1, m_pImage->dim[1]) * (m_pImage->dim[0] >= 2 ? std::max(1, m_pImage->dim[2]) : 1);
  long long chunkVoxels = std::clamp(slice, MIN_CHUNK_VOXELS, std::max(1LL, MAX_CHUNK_BYTES / nbyper));
  chunkVoxels = std::min(chunkVoxels, count);
  if (!SeekData(m_pImage->iname_offset + first * nbyper))
    return false;
  NiftiReadStream& s = *m_pReadStream;
  if ((long long)s.chunk.size() < chunkVoxels * nbyper)
    s.chunk.resize((size_t)(chunkVoxels * nbyper));
  for (long long done = 0; done < count;)
  {
    long long n = std::min(chunkVoxels, count - done);
    size_t bytes = (size_t)(n * nbyper);
    if (znzread(s.chunk.data(), 1, bytes, s.file) != bytes)
    {
      s.position = -1;
      return false;
    }
    s.position += (long long)bytes;
    SwapToNative(m_pImage, s.chunk.data(), bytes);
    sink(s.chunk.data(), (size_t)n, done);
    done += n;
  }
  return true;
}

bool NiftiIO::ReadData(void* out)
{
  if (!m_pImage || !out)
    return false;
  long long n = CountVoxels(m_pImage, 7);
  return n >= 0 && ReadRaw(0, n, out);
}

template <typename T> bool NiftiIO::ReadConverted(T* out, int start, int count, bool packRGB)
{
  if (!m_pImage || !out || !IsConvertible(m_pImage->datatype, packRGB))
    return false;
  long long total = CountVoxels(m_pImage, 7);
  if (total < 0)
    return false;
  long long first = 0, n = 0;
  if (count <= 0)
  {
    if (total > INT_MAX)
      return false;
    n = total;
  }
  else
  {
    if (start < 0 || (long long)start + count > total)
      return false;
    first = start;
    n = count;
  }
  const int datatype = m_pImage->datatype;
  return StreamVoxels(first, n,
                      [&](const unsigned char* src, size_t k, long long at)
                      { ConvertVoxels(src, datatype, k, out + at); });
}

bool NiftiIO::ReadAsFloat(float* out, int start, int count, bool packRGB)
{
  return ReadConverted(out, start, count, packRGB);
}

bool NiftiIO::ReadAsInt(int* out, int start, int count, bool packRGB)
{
  return ReadConverted(out, start, count, packRGB);
}

bool NiftiIO::ReadAsShort(short* out, int start, int count, bool packRGB)
{
  return ReadConverted(out, start, count, packRGB);
}

bool NiftiIO::ReadAsShortMask(short* out, double low, double high)
{
  if (!m_pImage || !out)
    return false;
  long long n = CountVoxels(m_pImage, 3);
  if (n < 0 || n > INT_MAX)
    return false;
  std::fill(out, out + n, short(0));
  const int datatype = m_pImage->datatype;
  if (!IsMaskable(datatype))
    return false;
  return StreamVoxels(0, n,
                      [&](const unsigned char* src, size_t k, long long at)
                      { MaskVoxels(src, datatype, k, low, high, out + at); });
}

// Walks the sub-volume selected by seven indices as runs of consecutive voxels, in file order, and calls
// sink(first voxel in the file, voxel count, position in the output). Indices of dimensions the image does
// not have are ignored; any other index must be -1 or inside its dimension.
template <typename Sink> bool NiftiIO::ReadCollapsedRuns(const int* index7, Sink&& sink)
{
  if (!m_pImage || CountVoxels(m_pImage, 7) < 0)
    return false;
  const int nd = m_pImage->dim[0];
  long long size[8], stride[8];
  long long s = 1;
  for (int k = 1; k <= nd; k++)
  {
    int idx = index7[k - 1];
    size[k] = m_pImage->dim[k];
    if (idx < -1 || idx >= size[k])
      return false;
    stride[k] = s;
    s *= size[k];
  }
  // The leading dimensions taken whole form one consecutive run per position of the others.
  long long run = 1;
  int k0 = 1;
  while (k0 <= nd && index7[k0 - 1] == -1)
    run *= size[k0++];
  if (run == 0)
    return true;
  int pos[8] = {};
  for (int k = k0; k <= nd; k++)
  {
    if (index7[k - 1] == -1 && size[k] == 0)
      return true;
    pos[k] = index7[k - 1] == -1 ? 0 : index7[k - 1];
  }
  long long pendingFirst = 0, pendingCount = 0, written = 0;
  for (;;)
  {
    long long offset = 0;
    for (int k = k0; k <= nd; k++)
      offset += pos[k] * stride[k];
    if (pendingCount > 0 && offset == pendingFirst + pendingCount)
      pendingCount += run;
    else
    {
      if (pendingCount > 0 && !sink(pendingFirst, pendingCount, written))
        return false;
      written += pendingCount;
      pendingFirst = offset;
      pendingCount = run;
    }
    int k = k0;
    for (; k <= nd; k++)
    {
      if (index7[k - 1] != -1)
        continue;
      if (++pos[k] < size[k])
        break;
      pos[k] = 0;
    }
    if (k > nd)
      break;
  }
  return sink(pendingFirst, pendingCount, written);
}

bool NiftiIO::ReadCollapsed(void* out, int d1, int d2, int d3, int d4, int d5, int d6, int d7)
{
  if (!m_pImage || !out || !CanReadData(m_pImage))
    return false;
  const int index[7] = {d1, d2, d3, d4, d5, d6, d7};
  unsigned char* dst = static_cast<unsigned char*>(out);
  const int nbyper = m_pImage->nbyper;
  return ReadCollapsedRuns(index, [&](long long first, long long count, long long at)
                           { return ReadRaw(first, count, dst + at * nbyper); });
}

template <typename T> bool NiftiIO::ReadCollapsedConverted(T* out, const int* index7)
{
  if (!m_pImage || !out || !IsConvertible(m_pImage->datatype, false))
    return false;
  const int datatype = m_pImage->datatype;
  return ReadCollapsedRuns(index7,
                           [&](long long first, long long count, long long at)
                           {
                             return StreamVoxels(first, count,
                                                 [&](const unsigned char* src, size_t k, long long done)
                                                 { ConvertVoxels(src, datatype, k, out + at + done); });
                           });
}

bool NiftiIO::ReadCollapsedAsFloat(float* out, int d1, int d2, int d3, int d4, int d5, int d6, int d7)
{
  const int index[7] = {d1, d2, d3, d4, d5, d6, d7};
  return ReadCollapsedConverted(out, index);
}

bool NiftiIO::ReadCollapsedAsShort(short* out, int d1, int d2, int d3, int d4, int d5, int d6, int d7)
{
  const int index[7] = {d1, d2, d3, d4, d5, d6, d7};
  return ReadCollapsedConverted(out, index);
}

bool NiftiIO::WriteDataBlock(const void* data, int bytes)
{
  if (!m_pWriteFile || !data || bytes <= 0)
    return false;
  if (znzwrite(data, 1, (size_t)bytes, m_pWriteFile) == (size_t)bytes)
    return true;
  m_bWriteFailed = true;
  return false;
}

bool NiftiIO::OpenCached(const char* path)
{
  Close();
  if (!path)
    return false;
  ReaderCache::Entry entry;
  if (ReaderCache::Instance().Take(path, entry))
  {
    m_pImage = entry.image;
    m_pReadStream = std::move(entry.stream);
    return true;
  }
  long long openedAt = WallClockNs();
  if (!Open(path, nullptr, 0))
    return false;
  m_pReadStream = std::make_unique<NiftiReadStream>();
  NiftiReadStream& s = *m_pReadStream;
  s.path = path;
  s.openedAt = openedAt;
  s.cacheable = GetStamp(m_pImage->fname, s.header) && GetStamp(m_pImage->iname, s.data);
  return true;
}

void NiftiIO::ReturnToCache(const char* path)
{
  if (!m_pImage || !m_pReadStream || !m_pReadStream->cacheable || m_pReadStream->path != path)
    return;
  // A stream that reached the end of the voxels has nothing left to continue with; closing it also lets the
  // file's space go when it is deleted.
  long long voxels = CountVoxels(m_pImage, 7);
  if (m_pReadStream->position < 0 || voxels < 0 ||
      m_pReadStream->position >= m_pImage->iname_offset + voxels * m_pImage->nbyper)
    return;
  ReaderCache::Entry entry;
  entry.image = m_pImage;
  entry.stream = std::move(m_pReadStream);
  // The chunk buffer is made again by the next read; cached entries keep only the open stream.
  std::vector<unsigned char>().swap(entry.stream->chunk);
  m_pImage = nullptr;
  ReaderCache::Instance().Put(std::move(entry));
}

bool NiftiIO::ReadAsFloat(const char* path, float* out, int start, int count, bool packRGB)
{
  NiftiIO io;
  if (!io.OpenCached(path) || !io.ReadAsFloat(out, start, count, packRGB))
    return false;
  io.ReturnToCache(path);
  return true;
}

bool NiftiIO::ReadAsInt(const char* path, int* out, int start, int count, bool packRGB)
{
  NiftiIO io;
  if (!io.OpenCached(path) || !io.ReadAsInt(out, start, count, packRGB))
    return false;
  io.ReturnToCache(path);
  return true;
}

bool NiftiIO::ReadAsShort(const char* path, short* out, int start, int count, bool packRGB)
{
  NiftiIO io;
  if (!io.OpenCached(path) || !io.ReadAsShort(out, start, count, packRGB))
    return false;
  io.ReturnToCache(path);
  return true;
}

bool NiftiIO::ReadAsShortMask(const char* path, short* out, double low, double high)
{
  NiftiIO io;
  if (!io.OpenCached(path) || !io.ReadAsShortMask(out, low, high))
    return false;
  io.ReturnToCache(path);
  return true;
}

bool NiftiIO::ReadHeader(const char* path, nifti_1_header* header, float m[4][4], int* dim3,
                         float* voxelSize3)
{
  NiftiIO io;
  if (!header || !io.Open(path, header, 0))
    return false;
  if (m)
    io.GetVoxelToRas(m);
  for (int k = 0; k < 3; k++)
  {
    if (dim3)
      dim3[k] = io.m_pImage->dim[k + 1];
    if (voxelSize3)
      voxelSize3[k] = io.m_pImage->pixdim[k + 1];
  }
  return true;
}

bool NiftiIO::ReadHeader(const char* path, nifti_1_header* header, float** m, int* dim3, float* voxelSize3)
{
  float mat[4][4];
  if (!ReadHeader(path, header, mat, dim3, voxelSize3))
    return false;
  if (m)
    for (int r = 0; r < 4; r++)
      if (m[r])
        std::memcpy(m[r], mat[r], sizeof mat[r]);
  return true;
}

bool NiftiIO::ReadHeader(const char* path, nifti_1_header* header, int* dim3, float* voxelSize3)
{
  return ReadHeader(path, header, static_cast<float(*)[4]>(nullptr), dim3, voxelSize3);
}

bool NiftiIO::IsAnalyze(const char* path)
{
  nifti_1_header header;
  if (!ReadHeader(path, &header))
    return false;
  const char* m = header.magic;
  bool nifti = m[0] == 'n' && (m[1] == '+' || m[1] == 'i') && m[2] >= '1' && m[2] <= '9' && m[3] == '\0';
  return !nifti;
}

bool NiftiIO::GetOrientationInfo(const char* path, float* orientation6, int* sliceOrder)
{
  NiftiIO io;
  return io.Open(path, nullptr, 0) && io.GetOrientationInfo(orientation6, sliceOrder);
}

bool NiftiIO::GetVoxelOrder(const char* path, char* out3)
{
  NiftiIO io;
  if (!out3 || !io.Open(path, nullptr, 0))
    return false;
  int code[3] = {0, 0, 0};
  const mat44* orienting = OrientingMatrix(io.m_pImage);
  nifti_mat44_to_orientation(orienting ? *orienting : io.m_pImage->qto_xyz, &code[0], &code[1], &code[2]);
  for (int c : code)
    if (c < 1 || c > 6)
      return false;
  const char* letters = "-RLAPSI";
  for (int k = 0; k < 3; k++)
    out3[k] = letters[code[k]];
  return true;
}

double NiftiIO::GetAutoThreshold(const char* path, int bins, double* range2)
{
  NiftiIO io;
  if (!io.Open(path, nullptr, 0))
    return 0;
  long long n = CountVoxels(io.m_pImage, 3);
  if (n <= 0 || n > INT_MAX)
    return 0;
  std::vector<float> values((size_t)n);
  if (!io.ReadAsFloat(values.data(), 0, (int)n, false))
    return 0;
  return CMyMath::GetAutoThreshold(values.data(), (long)n, bins, range2, nullptr);
}

void NiftiIO::InitializeNiftiHeader(nifti_1_header* header, int kind)
{
  if (!header)
    return;
  std::memset(header, 0, sizeof *header);
  header->sizeof_hdr = 348;
  header->dim[0] = 1;
  header->xyzt_units = 10;
  if (kind == 1)
    std::memcpy(header->magic, "n+1", 4);
  else if (kind == 2)
    std::memcpy(header->magic, "ni1", 4);
}

bool NiftiIO::GetNiftiRotationMatrix(nifti_1_header* header, float m[4][4])
{
  if (!header || !m)
    return false;
  if (header->qform_code <= 0)
  {
    if (header->sform_code <= 0)
      return false;
    const float* rows[3] = {header->srow_x, header->srow_y, header->srow_z};
    for (int r = 0; r < 3; r++)
      std::memcpy(m[r], rows[r], sizeof(float) * 4);
    m[3][0] = m[3][1] = m[3][2] = 0;
    m[3][3] = 1;
    return true;
  }
  float qfac = header->pixdim[0] < 0 ? -1.0f : 1.0f;
  mat44 r = nifti_quatern_to_mat44(header->quatern_b, header->quatern_c, header->quatern_d, header->qoffset_x,
                                   header->qoffset_y, header->qoffset_z, header->pixdim[1], header->pixdim[2],
                                   header->pixdim[3], qfac);
  std::memcpy(m, r.m, sizeof r.m);
  return true;
}

void NiftiIO::SetNiftiVoxelSize(nifti_1_header* header, const float* voxelSize3)
{
  if (!header || !voxelSize3)
    return;
  float* rows[3] = {header->srow_x, header->srow_y, header->srow_z};
  for (int c = 0; c < 3; c++)
  {
    header->pixdim[c + 1] = voxelSize3[c];
    if (header->sform_code <= 0)
      continue;
    const double length = std::sqrt(double(rows[0][c]) * rows[0][c] + double(rows[1][c]) * rows[1][c] +
                                    double(rows[2][c]) * rows[2][c]);
    // A degenerate axis has no direction to keep.
    if (length > 0)
      for (float* row : rows)
        row[c] = float(row[c] / length * std::fabs(voxelSize3[c]));
  }
}

void NiftiIO::SetNiftiRotationMatrixInfo(nifti_1_header* header, float m[4][4])
{
  if (!header || !m)
    return;
  mat44 r;
  std::memcpy(r.m, m, sizeof r.m);
  float qb, qc, qd, qx, qy, qz, dx, dy, dz, qfac;
  nifti_mat44_to_quatern(r, &qb, &qc, &qd, &qx, &qy, &qz, &dx, &dy, &dz, &qfac);
  header->quatern_b = qb;
  header->quatern_c = qc;
  header->quatern_d = qd;
  header->qoffset_x = qx;
  header->qoffset_y = qy;
  header->qoffset_z = qz;
  header->pixdim[0] = qfac;
}

void NiftiIO::SetNiftiOrientationInfo(nifti_1_header* header, const float* orientation6,
                                      const float* originLPS3, int sliceOrder)
{
  if (!header || !orientation6)
    return;
  const float* i = orientation6;
  const float* j = orientation6 + 3;
  float k[3] = {i[1] * j[2] - i[2] * j[1], i[2] * j[0] - i[0] * j[2], i[0] * j[1] - i[1] * j[0]};
  if (sliceOrder < 0)
    for (float& v : k)
      v = -v;
  // Rows i, j, k in RAS; the inverse has them as columns, which is the voxel-to-RAS rotation.
  mat44 rows = nifti_make_orthog_mat44(-i[0], -i[1], i[2], -j[0], -j[1], j[2], -k[0], -k[1], k[2]);
  mat44 r = nifti_mat44_inverse(rows);
  float qb, qc, qd, qx, qy, qz, dx, dy, dz, qfac;
  nifti_mat44_to_quatern(r, &qb, &qc, &qd, &qx, &qy, &qz, &dx, &dy, &dz, &qfac);
  header->quatern_b = qb;
  header->quatern_c = qc;
  header->quatern_d = qd;
  header->pixdim[0] = qfac;
  if (originLPS3)
  {
    header->qoffset_x = -originLPS3[0];
    header->qoffset_y = -originLPS3[1];
    header->qoffset_z = originLPS3[2];
  }
}

namespace
{
// Writes the whole image to the temporary files of `headerFile` and `imageFile`; false when anything fails.
bool WriteImageFiles(nifti_image* nim, const void* data, FileReplacement& headerFile,
                     FileReplacement& imageFile)
{
  const long long voxels = CountVoxels(nim, 7);
  if (voxels < 0 || nim->nbyper <= 0)
    return false;
  znzFile fp = CreateImageFiles(nim, headerFile, imageFile);
  if (znz_isnull(fp))
    return false;
  bool ok = WriteAll(fp, data, (size_t)voxels * nim->nbyper);
  ok = (znzclose(fp) == 0) && ok;
  return ok;
}
} // namespace

bool NiftiIO::WriteData(const char* path, nifti_1_header* header, const void* data)
{
  if (!path || !header || !data)
    return false;
  nifti_image* nim = nifti_convert_nhdr2nim(*header, path);
  if (!nim)
    return false;
  FileReplacement headerFile, imageFile;
  bool ok = WriteImageFiles(nim, data, headerFile, imageFile);
  ok = ok && CommitImageFiles(nim, headerFile, imageFile);
  nifti_image_free(nim);
  return ok;
}

bool NiftiIO::WriteData(const char* path, nifti_1_header* header, const void* data, FileReplacementSet& files)
{
  if (!path || !header || !data)
    return false;
  nifti_image* nim = nifti_convert_nhdr2nim(*header, path);
  if (!nim)
    return false;
  // The data file of a pair is added first, so that it is in place before the header describing it.
  FileReplacement& imageFile = files.Add();
  FileReplacement& headerFile = files.Add();
  const bool ok = WriteImageFiles(nim, data, headerFile, imageFile);
  if (ok)
    ReaderCache::Instance().Forget(nim->fname, nim->iname);
  else
  {
    imageFile.Discard();
    headerFile.Discard();
  }
  nifti_image_free(nim);
  return ok;
}

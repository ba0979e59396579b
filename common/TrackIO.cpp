/*
 * Reads and writes track files: a 1000-byte header, then records made of a point count, the points
 * with their scalars interleaved, and the track's properties. The reader settles byte order and
 * scalar and property counts in Open, then serves records from its own read-ahead buffer; each
 * count has to be fetched before the body that follows it. The writer appends records to a
 * temporary file, counts them in its header copy, and rewrites the header before Close puts the
 * file in place. A failed write is remembered until then and keeps the file from replacing the
 * earlier one.
 */
#include "TrackIO.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <utility>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// One reader or writer is used by one thread at a time, so the stream lock is pure overhead
// on the two calls per record.
#if defined(__GLIBC__)
#define TRACKIO_FREAD fread_unlocked
#define TRACKIO_FWRITE fwrite_unlocked
#else
#define TRACKIO_FREAD fread
#define TRACKIO_FWRITE fwrite
#endif

namespace
{
// Indexed by the error code in GetLastErrorMessage, so the order of the texts has to follow the
// numeric values of the TRACKIO_ codes.
const char* const kErrorMessages[] = {
  "No error",
  "Can not open file",
  "Can not close file",
  "Can not read from file",
  "Can not write to file",
  "Not a compatible track file",
  "I/O not initialized. Call 'Open' or 'Initialize' first",
};

// The terminating zero is part of the signature: comparisons cover all six bytes, so a file
// starting with "TRACKS" does not match.
const char kTrackId[6] = {'T', 'R', 'A', 'C', 'K', '\0'};
// 1 MiB, used as the reader's read-ahead buffer and the writer's stream buffer. It is also the
// largest piece Fill can provide at once.
const size_t kStreamBufferSize = size_t(1) << 20;
// The writer assembles records up to this many floats in one block; longer ones in pieces of whole points.
const int64_t kScratchFloats = 64 * 1024;

inline uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }

// The bytes go through an unsigned integer, because loading a float whose bytes are in the wrong
// order could alter bit patterns that happen to be NaNs.
template <typename T> inline void SwapValue(T& v)
{
  static_assert(sizeof(T) == 2 || sizeof(T) == 4, "16- or 32-bit values only");
  if constexpr (sizeof(T) == 2)
  {
    uint16_t u;
    std::memcpy(&u, &v, 2);
    u = __builtin_bswap16(u);
    std::memcpy(&v, &u, 2);
  }
  else
  {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    u = Swap32(u);
    std::memcpy(&v, &u, 4);
  }
}

template <typename T> inline void SwapArray(T* values, int64_t count)
{
  for (int64_t i = 0; i < count; ++i)
    SwapValue(values[i]);
}

// src needs no alignment: it points into raw file bytes at whatever offset the record happens to
// start.
inline float LoadFloat(const char* src, bool swap)
{
  uint32_t u;
  std::memcpy(&u, src, 4);
  if (swap)
    u = Swap32(u);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Splits point-interleaved values (x, y, z, S scalars per point, raw file bytes) into the points
// and scalars arrays. The scalar count is a template argument so each copy has a fixed size.
template <bool Swap, int S, bool WithScalars>
void ScatterPointsFixed(const char* __restrict body, int64_t count, float* __restrict points,
                        float* __restrict scalars)
{
  // Bytes from one point to the next; with two scalars this is 4 * (3 + 2) = 20, the scalars
  // starting 12 bytes in.
  constexpr int64_t stride = 4 * (3 + S);
  for (int64_t k = 0; k < count; ++k)
  {
    const char* src = body + k * stride;
    if constexpr (!Swap)
    {
      std::memcpy(points + 3 * k, src, 12);
      if constexpr (WithScalars && S > 0)
        std::memcpy(scalars + S * k, src + 12, 4 * S);
    }
    else
    {
      for (int j = 0; j < 3; ++j)
        points[3 * k + j] = LoadFloat(src + 4 * j, true);
      if constexpr (WithScalars)
        for (int j = 0; j < S; ++j)
          scalars[S * k + j] = LoadFloat(src + 12 + 4 * j, true);
    }
  }
}

template <bool Swap, int S>
void ScatterPointsWith(const char* body, int64_t count, float* points, float* scalars)
{
  // Null scalars means the caller does not want them. Deciding it here keeps the test out of the
  // loop; the stride still steps over them.
  if (scalars)
    ScatterPointsFixed<Swap, S, true>(body, count, points, scalars);
  else
    ScatterPointsFixed<Swap, S, false>(body, count, points, nullptr);
}

template <bool Swap> void ScatterPointsSwap(const char* body, int64_t count, int s, float* points, float* scalars)
{
  // The default case stands for 10, so s has to be within 0..10 already. HasValidCounts ensures
  // this when a file is opened; a larger s would be walked with the stride of 10.
  switch (s)
  {
  case 0: return ScatterPointsWith<Swap, 0>(body, count, points, scalars);
  case 1: return ScatterPointsWith<Swap, 1>(body, count, points, scalars);
  case 2: return ScatterPointsWith<Swap, 2>(body, count, points, scalars);
  case 3: return ScatterPointsWith<Swap, 3>(body, count, points, scalars);
  case 4: return ScatterPointsWith<Swap, 4>(body, count, points, scalars);
  case 5: return ScatterPointsWith<Swap, 5>(body, count, points, scalars);
  case 6: return ScatterPointsWith<Swap, 6>(body, count, points, scalars);
  case 7: return ScatterPointsWith<Swap, 7>(body, count, points, scalars);
  case 8: return ScatterPointsWith<Swap, 8>(body, count, points, scalars);
  case 9: return ScatterPointsWith<Swap, 9>(body, count, points, scalars);
  default: return ScatterPointsWith<Swap, 10>(body, count, points, scalars);
  }
}

void ScatterPoints(const char* body, int64_t count, int s, bool swap, float* points, float* scalars)
{
  if (swap)
    ScatterPointsSwap<true>(body, count, s, points, scalars);
  else
    ScatterPointsSwap<false>(body, count, s, points, scalars);
}

void CopyValues(const char* src, int64_t count, bool swap, float* dst)
{
  if (swap)
  {
    for (int64_t i = 0; i < count; ++i)
      dst[i] = LoadFloat(src + 4 * i, true);
  }
  else if (count > 0)
  {
    std::memcpy(dst, src, size_t(count) * sizeof(float));
  }
}

// Gives 0 for anything but a regular file. BodyFits then turns down every record, since nothing is
// left behind the current position.
int64_t FileSizeOf(FILE* file)
{
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode))
    return 0;
  return int64_t(st.st_size);
}

// Floats of a record body of n points under the given counts; 64-bit so no count can wrap it.
inline int64_t BodyFloats(int64_t n, int s, int p) { return n * (3 + s) + p; }
} // namespace

// The header is read and written as one block, so its layout is the file's.
static_assert(offsetof(TRACK_HEADER, dim) == 6 && offsetof(TRACK_HEADER, voxel_size) == 12 &&
                offsetof(TRACK_HEADER, origin) == 24 && offsetof(TRACK_HEADER, number_of_scalars) == 36 &&
                offsetof(TRACK_HEADER, scalar_names) == 38 && offsetof(TRACK_HEADER, number_of_properties) == 238 &&
                offsetof(TRACK_HEADER, property_names) == 240 && offsetof(TRACK_HEADER, voxel_to_ras) == 440 &&
                offsetof(TRACK_HEADER, reserved) == 504 && offsetof(TRACK_HEADER, voxel_order) == 948 &&
                offsetof(TRACK_HEADER, original_voxel_order) == 952 &&
                offsetof(TRACK_HEADER, image_orientation_patient) == 956 &&
                offsetof(TRACK_HEADER, hide_long_segments) == 980 && offsetof(TRACK_HEADER, invert_x) == 982 &&
                offsetof(TRACK_HEADER, swap_zx) == 987 && offsetof(TRACK_HEADER, number_of_tracks) == 988 &&
                offsetof(TRACK_HEADER, version) == 992 && offsetof(TRACK_HEADER, header_size) == 996,
              "TRACK_HEADER layout differs from the file layout");

// ---------------------------------------------------------------------------------------------

TRACK_HEADER::TRACK_HEADER()
{
  // Clearing the whole object first gives every byte of the block written to disk a defined value,
  // reserved areas included; the defaults below have to come after it.
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  std::memcpy(id_string, kTrackId, sizeof(kTrackId));
  std::memcpy(voxel_order, "LPS", 4);
  // Row direction (1, 0, 0) and column direction (0, 1, 0), elements 0..2 and 3..5.
  image_orientation_patient[0] = 1;
  image_orientation_patient[4] = 1;
  version = 2;
  header_size = 1000;
}

// ---------------------------------------------------------------------------------------------

CTrackIO::CTrackIO() = default;

CTrackIO::~CTrackIO() { CTrackIO::Close(); }

// Succeeds when no file is open. The handle is cleared even if fclose fails, because a stream must
// not be used or closed again after that call.
bool CTrackIO::Close()
{
  if (!m_pFile)
    return true;
  const int result = fclose(m_pFile);
  m_pFile = nullptr;
  // Freed only after fclose, which still writes out what is left in this buffer.
  m_pStreamBuffer.reset();
  if (result != 0)
  {
    m_nError = TRACKIO_CANNOT_CLOSE;
    return false;
  }
  return true;
}

const char* CTrackIO::GetLastErrorMessage() const
{
  const int count = int(sizeof(kErrorMessages) / sizeof(kErrorMessages[0]));
  // A code outside the table yields the text for no error instead of reading past the array.
  return kErrorMessages[(m_nError >= 0 && m_nError < count) ? m_nError : 0];
}

bool CTrackIO::GetHeader(TRACK_HEADER* header)
{
  m_nError = TRACKIO_NO_ERROR;
  if (!m_pFile)
  {
    m_nError = TRACKIO_NOT_INITIALIZED;
    return false;
  }
  if (header)
    *header = m_header;
  return true;
}

// Leaves m_pFile null on failure. setvbuf is only valid before the first operation on the stream,
// so the buffering is chosen here, straight after fopen.
bool CTrackIO::OpenStream(const char* path, const char* mode, bool buffered)
{
  if (!path)
    return false;
  m_pFile = fopen(path, mode);
  if (!m_pFile)
    return false;
  if (buffered)
  {
    m_pStreamBuffer.reset(new char[kStreamBufferSize]);
    setvbuf(m_pFile, m_pStreamBuffer.get(), _IOFBF, kStreamBufferSize);
  }
  else
  {
    // The reader has its own read-ahead buffer; a second one inside the stream would only add
    // another copy.
    setvbuf(m_pFile, nullptr, _IONBF, 0);
  }
  return true;
}

bool CTrackIO::HasValidCounts(const TRACK_HEADER& header)
{
  return header.number_of_scalars >= 0 && header.number_of_scalars <= MAX_SCALARS &&
         header.number_of_properties >= 0 && header.number_of_properties <= MAX_PROPERTIES;
}

// Judges byte order by the size field alone: 1000 is native, 0 is taken as native too, and any
// other value as swapped. 1000 is 0x000003E8, which reads as 0xE8030000 in the other byte order.
bool CTrackIO::IsSwappedHeader(const TRACK_HEADER& header)
{
  return header.header_size != 1000 && header.header_size != 0;
}

// Works in both directions, since swapping twice restores the value. header_size is left alone on
// purpose of the callers: they set it to 1000 or swap it themselves.
void CTrackIO::SwapHeaderFields(TRACK_HEADER& header)
{
  SwapArray(header.dim, 3);
  SwapArray(header.voxel_size, 3);
  SwapArray(header.origin, 3);
  SwapValue(header.number_of_scalars);
  SwapValue(header.number_of_properties);
  SwapArray(header.image_orientation_patient, 6);
  for (auto& row : header.voxel_to_ras)
    SwapArray(row, 4);
  SwapValue(header.version);
  SwapValue(header.number_of_tracks);
}

// ---------------------------------------------------------------------------------------------

CTrackReader::CTrackReader() = default;

// The local reader closes the file when it goes out of scope. The caller's header is written only
// on success.
bool CTrackReader::GetHeader(const char* path, TRACK_HEADER* header)
{
  CTrackReader reader;
  return reader.Open(path, header);
}

// Puts the reader back to the state of having no file. The error code is set last because closing
// the stream can store a code of its own.
bool CTrackReader::FailOpen(int code)
{
  CTrackIO::Close();
  m_header = TRACK_HEADER();
  m_bSwapped = false;
  m_bLegacy = false;
  m_nFileSize = 0;
  m_nPos = 0;
  m_nError = code;
  return false;
}

// Drops any file opened before, then fills m_header in native byte order with defaults for empty
// fields. The records that follow are decoded by its counts and by m_bSwapped.
bool CTrackReader::Open(const char* path, TRACK_HEADER* header)
{
  Close();
  m_nError = TRACKIO_NO_ERROR;
  m_bLegacy = false;
  m_bSwapped = false;
  m_nFileSize = 0;
  m_nPos = 0;
  m_header = TRACK_HEADER();

  // Without this, bytes still buffered from the previous file would be handed out as the start of
  // the new one.
  m_nBufPos = m_nBufEnd = 0;
  if (!OpenStream(path, "rb", false))
    return FailOpen(TRACKIO_CANNOT_OPEN);
  // Allocated on the first open and kept for later files.
  if (!m_pReadBuffer)
    m_pReadBuffer.reset(new char[kStreamBufferSize]);
  m_nFileSize = FileSizeOf(m_pFile);

  TRACK_HEADER h;
  int64_t got = 0;
  if (!ReadBytes(&h, sizeof(h), &got))
    return FailOpen(TRACKIO_INVALID_FILE);

  // The order fields are used as C strings downstream.
  h.voxel_order[3] = 0;
  h.original_voxel_order[3] = 0;
  // The order of the two tests matters: an empty original order copies the current one, which by
  // then has its own default.
  if (h.voxel_order[0] == 0)
    std::memcpy(h.voxel_order, "LPS", 4);
  if (h.original_voxel_order[0] == 0)
    std::memcpy(h.original_voxel_order, h.voxel_order, 4);

  if (std::memcmp(h.id_string, kTrackId, sizeof(kTrackId)) != 0)
  {
    if (!m_bAcceptLegacy)
      return FailOpen(TRACKIO_INVALID_FILE);
    // Headerless legacy file: a preamble of three int32 dimensions and three float32 voxel sizes.
    // Anything that is not a plausible grid is some other file.
    int32_t dims[3];
    // The preamble takes the first 24 bytes, 12 for the dimensions and 12 for the sizes, so the
    // order fields patched above lie outside it.
    float sizes[3];
    std::memcpy(dims, reinterpret_cast<const char*>(&h), sizeof(dims));
    std::memcpy(sizes, reinterpret_cast<const char*>(&h) + 12, sizeof(sizes));
    for (int i = 0; i < 3; ++i)
    {
      // The upper limit is the largest value the 16-bit dim fields can hold, so the casts below
      // lose nothing.
      if (dims[i] < 1 || dims[i] > 32767 || !std::isfinite(sizes[i]) || !(sizes[i] > 0))
        return FailOpen(TRACKIO_INVALID_FILE);
    }
    // What was read as a header is really preamble and record bytes, so every field starts again
    // from its default.
    h = TRACK_HEADER();
    for (int i = 0; i < 3; ++i)
    {
      h.dim[i] = int16_t(dims[i]);
      h.voxel_size[i] = sizes[i];
    }
    h.number_of_scalars = 0;
    h.number_of_properties = 0;
    // Records start right behind the preamble. The bytes are still buffered: with position and
    // buffer position both at 1000 the buffer starts at file offset 0, and the seek just sets both
    // to 24.
    if (!SeekTo(24))
      return FailOpen(TRACKIO_INVALID_FILE);
    m_bLegacy = true;
  }
  else
  {
    if (IsSwappedHeader(h))
    {
      SwapHeaderFields(h);
      // SwapHeaderFields does not touch the size. From here on m_header is native, while
      // m_bSwapped makes the later reads swap counts and floats.
      h.header_size = 1000;
      m_bSwapped = true;
    }
    // Checked after swapping, since a count of 1 in the other byte order would read as 256.
    if (!HasValidCounts(h))
      return FailOpen(TRACKIO_INVALID_FILE);
  }

  if (h.image_orientation_patient[0] == 0 && h.image_orientation_patient[1] == 0 &&
      h.image_orientation_patient[2] == 0)
  {
    h.image_orientation_patient[0] = 1;
    h.image_orientation_patient[4] = 1;
  }

  m_header = h;
  if (header)
    *header = h;
  return true;
}

// On failure dim and voxel_size are still written: the header has been reset by then, so they
// receive zeros.
bool CTrackReader::Open(const char* path, int dim[3], float voxel_size[3])
{
  const bool ok = Open(path, static_cast<TRACK_HEADER*>(nullptr));
  for (int i = 0; i < 3; ++i)
  {
    if (dim)
      dim[i] = m_header.dim[i];
    if (voxel_size)
      voxel_size[i] = m_header.voxel_size[i];
  }
  return ok;
}

// Records are small, so they are served from a large read-ahead buffer instead of two stream
// calls each; bodies are taken apart where they lie in the buffer.
bool CTrackReader::Fill(size_t bytes)
{
  // On success the requested bytes lie contiguously at m_nBufPos. On failure at the end of the
  // file the leftover bytes stay buffered, which GetNextPointCount uses to tell a normal end from
  // a cut count.
  size_t avail = m_nBufEnd - m_nBufPos;
  if (avail >= bytes)
    return true;
  if (bytes > kStreamBufferSize)
    return false;
  if (m_nBufPos > 0)
  {
    // The unread rest moves to the front so the remaining space can be filled behind it; source
    // and target may overlap, hence memmove.
    std::memmove(m_pReadBuffer.get(), m_pReadBuffer.get() + m_nBufPos, avail);
    m_nBufPos = 0;
    m_nBufEnd = avail;
  }
  while (m_nBufEnd < bytes)
  {
    const size_t got = TRACKIO_FREAD(m_pReadBuffer.get() + m_nBufEnd, 1, kStreamBufferSize - m_nBufEnd, m_pFile);
    if (got == 0)
      return false;
    m_nBufEnd += got;
  }
  return true;
}

// m_nPos is the file offset of the next byte to hand out, not that of the stream, which has read
// ahead. Both positions have to move together.
void CTrackReader::Advance(size_t bytes)
{
  m_nBufPos += bytes;
  m_nPos += int64_t(bytes);
}

// Hands out what is buffered first, then reads a large rest directly or refills the buffer for a
// small one. A short result is not an error code here: the caller sees it from the return value
// and got.
bool CTrackReader::ReadBytes(void* buffer, int64_t bytes, int64_t* got)
{
  char* dst = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < bytes)
  {
    const size_t avail = m_nBufEnd - m_nBufPos;
    if (avail > 0)
    {
      const size_t n = size_t(std::min<int64_t>(int64_t(avail), bytes - done));
      std::memcpy(dst + done, m_pReadBuffer.get() + m_nBufPos, n);
      Advance(n);
      done += int64_t(n);
      continue;
    }
    const int64_t rest = bytes - done;
    if (rest >= int64_t(kStreamBufferSize))
    {
      // Large blocks go straight to the caller.
      const size_t n = TRACKIO_FREAD(dst + done, 1, size_t(rest), m_pFile);
      m_nPos += int64_t(n);
      done += int64_t(n);
      break;
    }
    m_nBufPos = 0;
    m_nBufEnd = TRACKIO_FREAD(m_pReadBuffer.get(), 1, kStreamBufferSize, m_pFile);
    if (m_nBufEnd == 0)
      break;
  }
  if (got)
    *got = done;
  return done == bytes;
}

bool CTrackReader::SeekTo(int64_t pos)
{
  // Inside the buffered range only the buffer position moves.
  const int64_t bufStart = m_nPos - int64_t(m_nBufPos);
  if (pos >= bufStart && pos <= m_nPos + int64_t(m_nBufEnd - m_nBufPos))
  {
    m_nBufPos = size_t(pos - bufStart);
    m_nPos = pos;
    return true;
  }
  if (fseeko(m_pFile, off_t(pos), SEEK_SET) != 0)
    return false;
  // The buffered bytes belong to the old place, so they are dropped and the next read starts from
  // the new offset.
  m_nBufPos = m_nBufEnd = 0;
  m_nPos = pos;
  return true;
}

// Compares a body with the bytes left: in a file of 5000 bytes, at offset 4000, up to 1000 bytes
// fit. The size is asked for again only when that fails, so ordinary records cost no system call.
bool CTrackReader::BodyFits(int64_t bytes)
{
  if (bytes <= m_nFileSize - m_nPos)
    return true;
  // The file may have grown since it was opened.
  m_nFileSize = FileSizeOf(m_pFile);
  return bytes <= m_nFileSize - m_nPos;
}

// Leaves the position at the start of the body, so one call of GetNextTrackData or GetNextRawData
// with the same n has to follow before the next count. CANNOT_READ marks the normal end,
// INVALID_FILE a damaged count.
bool CTrackReader::GetNextPointCount(int* n)
{
  m_nError = TRACKIO_NO_ERROR;
  if (!m_pFile)
  {
    m_nError = TRACKIO_NOT_INITIALIZED;
    return false;
  }
  if (!Fill(4))
  {
    // No bytes left is the normal end of the records; a piece of a count is damage.
    const size_t avail = m_nBufEnd - m_nBufPos;
    Advance(avail);
    m_nError = avail == 0 ? TRACKIO_CANNOT_READ : TRACKIO_INVALID_FILE;
    return false;
  }
  int32_t count;
  std::memcpy(&count, m_pReadBuffer.get() + m_nBufPos, 4);
  Advance(4);
  if (m_bSwapped)
    SwapValue(count);
  // A count that claims more than the file holds is refused before the caller sizes arrays by it.
  // Ten points with two scalars and one property need 4 * (10 * 5 + 1) = 204 bytes.
  if (count < 0 ||
      !BodyFits(4 * BodyFloats(count, m_header.number_of_scalars, m_header.number_of_properties)))
  {
    m_nError = TRACKIO_INVALID_FILE;
    return false;
  }
  if (n)
    *n = count;
  return true;
}

// Moves to the end of the file, so the next GetNextPointCount finds no bytes instead of taking the
// middle of a body for a count.
bool CTrackReader::FailBody()
{
  // What is left cannot be a whole body: nothing after it can be a record either.
  SeekTo(std::max(m_nFileSize, m_nPos + int64_t(m_nBufEnd - m_nBufPos)));
  m_nError = TRACKIO_CANNOT_READ;
  return false;
}

// n has to be the value from GetNextPointCount. points takes 3 * n floats, scalars s * n and
// properties p; the last two may be null and their bytes are then skipped.
bool CTrackReader::GetNextTrackData(int n, float* points, float* scalars, float* properties)
{
  m_nError = TRACKIO_NO_ERROR;
  if (!m_pFile)
  {
    m_nError = TRACKIO_NOT_INITIALIZED;
    return false;
  }
  const int s = m_header.number_of_scalars;
  const int p = m_header.number_of_properties;
  const int64_t bodyBytes = 4 * BodyFloats(n, s, p);
  if (n < 0)
  {
    m_nError = TRACKIO_CANNOT_READ;
    return false;
  }
  if (!BodyFits(bodyBytes))
    return FailBody();

  const int64_t pointBytes = 4 * int64_t(3 + s);
  // Without scalars and properties this covers tracks of up to 87381 points of 12 bytes each.
  if (bodyBytes <= int64_t(kStreamBufferSize))
  {
    // The usual case: the whole body lies in the buffer and is taken apart there.
    if (!Fill(size_t(bodyBytes)))
      return FailBody();
    const char* body = m_pReadBuffer.get() + m_nBufPos;
    ScatterPoints(body, n, s, m_bSwapped, points, scalars);
    if (properties)
      CopyValues(body + n * pointBytes, p, m_bSwapped, properties);
    Advance(size_t(bodyBytes));
    return true;
  }

  // A very long track: whole points a bufferful at a time, then the properties.
  const int64_t chunkPoints = int64_t(kStreamBufferSize) / pointBytes;
  for (int64_t done = 0; done < n;)
  {
    const int64_t count = std::min<int64_t>(chunkPoints, n - done);
    if (!Fill(size_t(count * pointBytes)))
      return FailBody();
    // Null scalars have to stay null for later pieces too; an offset added to them would look like
    // a real array to ScatterPoints.
    ScatterPoints(m_pReadBuffer.get() + m_nBufPos, count, s, m_bSwapped, points + 3 * done,
                  scalars ? scalars + int64_t(s) * done : nullptr);
    Advance(size_t(count * pointBytes));
    done += count;
  }
  if (!Fill(size_t(4 * p)))
    return FailBody();
  if (properties)
    CopyValues(m_pReadBuffer.get() + m_nBufPos, p, m_bSwapped, properties);
  // The properties are consumed even when the caller does not want them, otherwise the next count
  // would be read from them.
  Advance(size_t(4 * p));
  return true;
}

// Gives the body in file order, each point followed by its scalars and the properties at the end.
// buffer has to hold n * (3 + s) + p floats; they are swapped in place once all have been read.
bool CTrackReader::GetNextRawData(int n, float* buffer)
{
  m_nError = TRACKIO_NO_ERROR;
  if (!m_pFile)
  {
    m_nError = TRACKIO_NOT_INITIALIZED;
    return false;
  }
  const int64_t bodyFloats = BodyFloats(n, m_header.number_of_scalars, m_header.number_of_properties);
  if (n < 0)
  {
    m_nError = TRACKIO_CANNOT_READ;
    return false;
  }
  if (!BodyFits(4 * bodyFloats))
    return FailBody();
  if (!ReadBytes(buffer, 4 * bodyFloats, nullptr))
    return FailBody();
  if (m_bSwapped)
    SwapArray(buffer, bodyFloats);
  return true;
}

// Returns false only when the file cannot be mapped, so the caller can fall back to
// CountRecordsByReading. The walk ends at a negative count or when fewer than 4 bytes remain.
bool CTrackReader::CountRecordsMapped(int64_t size, int64_t* count)
{
  // Mapping the file lets the walk touch only the counts instead of copying every body.
  if (size <= 0 || uint64_t(size) > uint64_t(SIZE_MAX))
    return false;
  void* map = mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fileno(m_pFile), 0);
  if (map == MAP_FAILED)
    return false;
  const unsigned char* base = static_cast<const unsigned char*>(map);
  const int s = m_header.number_of_scalars;
  const int p = m_header.number_of_properties;
  // Each count says where the next one is, so the walk is a chain of dependent loads. Prefetching
  // keeps it from waiting on memory: while records have one size, at the place eight records on;
  // otherwise every line a few pages ahead.
  int64_t c = 0;
  // No record has this size, so the first one starts out as irregular.
  int64_t lastBytes = -1;
  int64_t prefetched = 0;
  int irregular = 0;
  for (int64_t pos = FirstRecordOffset(); size - pos >= 4;)
  {
    int32_t n;
    std::memcpy(&n, base + pos, 4);
    if (m_bSwapped)
      SwapValue(n);
    if (n < 0)
      break;
    ++c;
    // The 4 bytes of the count plus the body: 10 points without scalars or properties take 4 + 120
    // = 124 bytes.
    const int64_t bytes = 4 + 4 * BodyFloats(n, s, p);
    if (bytes != lastBytes)
    {
      lastBytes = bytes;
      // After a change of size, sixteen more records of the same size have to follow before the
      // walk relies on a fixed distance again.
      irregular = 16;
    }
    else if (irregular > 0)
    {
      --irregular;
    }
    if (irregular > 0)
    {
      // prefetched remembers how far lines have been requested, so overlapping windows of
      // successive records do not ask for the same line twice.
      const int64_t end = std::min(size, pos + 4096);
      for (prefetched = std::max(prefetched, pos); prefetched < end; prefetched += 64)
        __builtin_prefetch(base + prefetched);
    }
    else if (bytes < size / 8 && pos + 8 * bytes < size)
    {
      // The conditions above keep this address inside the mapping.
      __builtin_prefetch(base + pos + 8 * bytes);
      // The start of the second 4096-byte page after the current one: offset 10000 lies in page 2,
      // so page 4 at 16384 is requested.
      const int64_t page = ((pos >> 12) + 2) << 12;
      if (page < size)
        __builtin_prefetch(base + page);
    }
    pos += bytes;
  }
  munmap(map, size_t(size));
  *count = c;
  return true;
}

// The same walk with one small read per count. pread leaves the stream's position alone, so
// counting in the middle of reading records does not disturb them.
bool CTrackReader::CountRecordsByReading(int64_t size, int64_t* count)
{
  const int fd = fileno(m_pFile);
  const int s = m_header.number_of_scalars;
  const int p = m_header.number_of_properties;
  int64_t c = 0;
  for (int64_t pos = FirstRecordOffset(); size - pos >= 4;)
  {
    int32_t n;
    if (pread(fd, &n, 4, off_t(pos)) != 4)
      return false;
    if (m_bSwapped)
      SwapValue(n);
    if (n < 0)
      break;
    ++c;
    pos += 4 + 4 * BodyFloats(n, s, p);
  }
  *count = c;
  return true;
}

// A positive count in the header is returned as it is. Otherwise the records are walked and the
// result is kept in m_header, so a later call need not walk again unless it was 0.
bool CTrackReader::GetNumberOfTracks(int* count)
{
  m_nError = TRACKIO_NO_ERROR;
  if (!m_pFile)
  {
    m_nError = TRACKIO_NOT_INITIALIZED;
    return false;
  }
  // A negative count in a header is as good as none.
  if (m_header.number_of_tracks <= 0)
  {
    const int64_t size = FileSizeOf(m_pFile);
    int64_t c = 0;
    if (!CountRecordsMapped(size, &c) && !CountRecordsByReading(size, &c))
    {
      m_nError = TRACKIO_CANNOT_READ;
      return false;
    }
    // The header field has 32 bits, so a larger count is capped at INT_MAX instead of wrapping.
    m_header.number_of_tracks = int32_t(std::min<int64_t>(c, INT_MAX));
  }
  if (count)
    *count = m_header.number_of_tracks;
  return true;
}

// 0 can mean an empty file or a failure; the overload with a pointer tells them apart.
int CTrackReader::GetNumberOfTracks()
{
  int count = 0;
  return GetNumberOfTracks(&count) ? count : 0;
}

int CTrackReader::GetProgress() const
{
  if (!m_pFile || m_nFileSize <= 0)
    return 0;
  // Percentage of the bytes handed out, not of those read ahead: offset 5000 in a file of 20000
  // gives 25. Multiplying first keeps the division from cutting everything to 0.
  return int(m_nPos * 100 / m_nFileSize);
}

// ---------------------------------------------------------------------------------------------

CTrackWriter::CTrackWriter() = default;

CTrackWriter::~CTrackWriter()
{
  // Without Close the file is unfinished: the temporary file goes, the path keeps what it had.
  CTrackIO::Close();
}

// Finishes a file still open, then starts a new one under a temporary name; path keeps its earlier
// content until Close succeeds. The header is a copy, so the caller's stays unchanged.
bool CTrackWriter::Initialize(const char* path, TRACK_HEADER header)
{
  if (m_pFile && !Close())
    CTrackIO::Close(); // the previous file could not be finished; do not keep it open for ever
  m_nError = TRACKIO_NO_ERROR;
  m_bWriteFailed = false;

  // A header taken raw from a file of the other byte order is turned to native, since the writer
  // stores everything in native order.
  if (IsSwappedHeader(header))
    SwapHeaderFields(header);
  header.version = 2;
  header.header_size = 1000;
  // The counts size every record written; outside 0..10 they would read past the caller's arrays.
  if (!HasValidCounts(header))
  {
    m_nError = TRACKIO_INVALID_FILE;
    return false;
  }
  if (!path || !m_replacement.Begin(path) || !OpenStream(m_replacement.Path().c_str(), "wb", true))
  {
    m_replacement.Discard();
    m_nError = TRACKIO_NOT_INITIALIZED;
    return false;
  }
  m_header = header;
  if (TRACKIO_FWRITE(&m_header, 1, sizeof(m_header), m_pFile) != sizeof(m_header))
  {
    CTrackIO::Close();
    m_replacement.Discard();
    m_nError = TRACKIO_CANNOT_WRITE;
    return false;
  }
  // The caller's number went into the file only as a placeholder. From here the field counts the
  // records written, and Finish stores the result.
  m_header.number_of_tracks = 0;
  return true;
}

// Fields without a parameter keep the defaults of TRACK_HEADER, so these files have no properties.
// A null origin becomes 0, 0, 0.
bool CTrackWriter::Initialize(const char* path, const int16_t dim[3], const float voxel_size[3],
                              const float* origin, int16_t number_of_scalars)
{
  TRACK_HEADER header;
  for (int i = 0; i < 3; ++i)
  {
    header.dim[i] = dim[i];
    header.voxel_size[i] = voxel_size[i];
    header.origin[i] = origin ? origin[i] : 0.0f;
  }
  header.number_of_scalars = number_of_scalars;
  return Initialize(path, header);
}

bool CTrackWriter::Initialize(const char* path, const int dim[3], const float voxel_size[3],
                              const float* origin, int16_t number_of_scalars)
{
  // The header stores dimensions in 16 bits, so the caller's values have to fit 32767.
  const int16_t dim16[3] = {int16_t(dim[0]), int16_t(dim[1]), int16_t(dim[2])};
  return Initialize(path, dim16, voxel_size, origin, number_of_scalars);
}

// Refuses missing arrays before anything is written, so such a call leaves the file intact and
// writing can go on. scalars and properties are required exactly when the header declares them.
bool CTrackWriter::WriteNextTrack(int n, const float* points, const float* scalars, const float* properties)
{
  m_nError = TRACKIO_NO_ERROR;
  if (!m_pFile)
  {
    m_nError = TRACKIO_NOT_INITIALIZED;
    return false;
  }
  const int s = m_header.number_of_scalars;
  const int p = m_header.number_of_properties;
  if (n < 0 || (n > 0 && !points) || (n > 0 && s > 0 && !scalars) || (p > 0 && !properties))
  {
    m_nError = TRACKIO_CANNOT_WRITE;
    return false;
  }

  const int stride = 3 + s;
  const int64_t total = 1 + BodyFloats(n, s, p);
  // Count, points and properties go out in one block; very long tracks in pieces of whole points.
  const int64_t chunkPoints = std::max<int64_t>(1, (kScratchFloats - 1 - p) / stride);
  // Sizes are in floats, with one slot for the count. Without scalars and properties a piece holds
  // 65535 / 3 = 21845 points, so 50000 points go out as 21845, 21845 and 6310, and the buffer
  // needs 65536 floats.
  const int64_t capacity = std::min<int64_t>(total, 1 + chunkPoints * stride + p);
  if (m_vecScratch.size() < size_t(capacity))
    m_vecScratch.resize(size_t(std::max<int64_t>(capacity, 4096)));
  float* buf = m_vecScratch.data();

  bool ok = true;
  int64_t used = 1;
  const int32_t count = n;
  // The bits of the integer are copied into the float slot; an assignment would convert the number
  // and store a different pattern.
  std::memcpy(buf, &count, 4);
  for (int64_t done = 0; done < n && ok;)
  {
    const int64_t m = std::min<int64_t>(chunkPoints, n - done);
    for (int64_t k = 0; k < m; ++k)
    {
      float* dst = buf + used + k * stride;
      const float* src = points + 3 * (done + k);
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      if (s > 0)
        std::memcpy(dst + 3, scalars + int64_t(s) * (done + k), size_t(s) * sizeof(float));
    }
    used += m * stride;
    done += m;
    // The last piece stays in the buffer so that the properties can go out with it. Later pieces
    // start at slot 0, because only the first carries the count.
    if (done < n)
    {
      ok = TRACKIO_FWRITE(buf, sizeof(float), size_t(used), m_pFile) == size_t(used);
      used = 0;
    }
  }
  // With n = 0 the loop above does not run, and this writes just the count and the properties.
  if (ok)
  {
    if (p > 0)
      std::memcpy(buf + used, properties, size_t(p) * sizeof(float));
    used += p;
    ok = TRACKIO_FWRITE(buf, sizeof(float), size_t(used), m_pFile) == size_t(used);
  }
  if (!ok)
  {
    m_bWriteFailed = true;
    m_nError = TRACKIO_CANNOT_WRITE;
    return false;
  }
  // Counted only once the stream has accepted the whole record.
  ++m_header.number_of_tracks;
  return true;
}

// body has the layout GetNextRawData delivers, in native byte order, so a record can be passed on
// without being taken apart.
bool CTrackWriter::WriteNextTrack(int n, const float* body)
{
  m_nError = TRACKIO_NO_ERROR;
  if (!m_pFile)
  {
    m_nError = TRACKIO_NOT_INITIALIZED;
    return false;
  }
  const int64_t bodyFloats = BodyFloats(n, m_header.number_of_scalars, m_header.number_of_properties);
  if (n < 0 || (bodyFloats > 0 && !body))
  {
    m_nError = TRACKIO_CANNOT_WRITE;
    return false;
  }
  const int32_t count = n;
  if (TRACKIO_FWRITE(&count, 4, 1, m_pFile) != 1 ||
      (bodyFloats > 0 && TRACKIO_FWRITE(body, sizeof(float), size_t(bodyFloats), m_pFile) != size_t(bodyFloats)))
  {
    m_bWriteFailed = true;
    m_nError = TRACKIO_CANNOT_WRITE;
    return false;
  }
  ++m_header.number_of_tracks;
  return true;
}

// Adds raw bytes without counting records: number_of_tracks stays as it is unless UpdateHeader
// supplies another value. Bad arguments just return false; only a short write marks the file as
// failed.
bool CTrackWriter::WriteDataBlock(const void* data, int length)
{
  if (!m_pFile || length < 0 || (length > 0 && !data))
    return false;
  if (length == 0 || TRACKIO_FWRITE(data, 1, size_t(length), m_pFile) == size_t(length))
    return true;
  m_bWriteFailed = true;
  return false;
}

// Rewrites the header at the start of the open file and returns to where writing stopped. The
// track count passed in replaces the running one, and later records count on from it.
bool CTrackWriter::UpdateHeader(TRACK_HEADER header)
{
  m_nError = TRACKIO_NO_ERROR;
  if (!m_pFile)
  {
    m_nError = TRACKIO_NOT_INITIALIZED;
    return false;
  }
  if (IsSwappedHeader(header))
    SwapHeaderFields(header);
  header.header_size = 1000;
  // The records already written follow the current counts.
  if (!HasValidCounts(header))
  {
    m_nError = TRACKIO_INVALID_FILE;
    return false;
  }
  m_header = header;
  // Seeking writes out the buffered records: a failure here can be theirs.
  const off_t pos = ftello(m_pFile);
  if (pos < 0 || fseeko(m_pFile, 0, SEEK_SET) != 0)
  {
    m_bWriteFailed = true;
    m_nError = TRACKIO_CANNOT_WRITE;
    return false;
  }
  const bool written = TRACKIO_FWRITE(&m_header, 1, sizeof(m_header), m_pFile) == sizeof(m_header);
  // Later records have to continue at the old position. This seek also pushes the header out of
  // the stream buffer, so its write error can surface here.
  const bool back = fseeko(m_pFile, pos, SEEK_SET) == 0;
  if (!written || !back)
  {
    m_bWriteFailed = true;
    m_nError = TRACKIO_CANNOT_WRITE;
    return false;
  }
  return true;
}

// Changes an existing file in place, without a temporary one, and keeps that file's byte order.
bool CTrackWriter::UpdateHeader(const char* path, TRACK_HEADER header)
{
  if (!path || !HasValidCounts(header))
    return false;
  FILE* file = fopen(path, "r+b");
  if (!file)
    return false;
  TRACK_HEADER old;
  // Only a file that is a track file gets its first 1000 bytes replaced: in a headerless
  // legacy file they are records.
  if (fread(&old, 1, sizeof(old), file) != sizeof(old) ||
      std::memcmp(old.id_string, kTrackId, sizeof(kTrackId)) != 0)
  {
    fclose(file);
    return false;
  }
  header.header_size = 1000;
  if (IsSwappedHeader(old))
  {
    // The records stay in the file's order, so the new header has to match them; the size is
    // swapped separately because SwapHeaderFields leaves it out.
    SwapHeaderFields(header);
    SwapValue(header.header_size);
  }
  // Besides returning to the start, the seek is required by the C standard between reading and
  // writing on the same stream.
  bool ok = fseeko(file, 0, SEEK_SET) == 0 && fwrite(&header, 1, sizeof(header), file) == sizeof(header);
  // fclose stands first so that the file is closed even when the write has already failed.
  ok = (fclose(file) == 0) && ok;
  return ok;
}

// Returns false when no file is open, unlike the base class, because Finish then cannot update the
// header.
bool CTrackWriter::Close()
{
  if (!Finish())
    return false;
  if (!m_replacement.Commit())
  {
    m_nError = TRACKIO_CANNOT_WRITE;
    return false;
  }
  return true;
}

// Hands the finished temporary file to the set, so it takes its name only when the set is
// committed. Nothing is added when finishing fails.
bool CTrackWriter::Close(FileReplacementSet& files)
{
  if (!Finish())
    return false;
  if (!m_replacement.Path().empty())
    files.Add() = std::move(m_replacement);
  return true;
}

bool CTrackWriter::Finish()
{
  // After a failed write the file has a gap or a cut end (the stream drops the bytes it could not
  // write, so later writes may well succeed): it never takes the path's place.
  if (m_pFile && (m_bWriteFailed || ferror(m_pFile)))
    return Abandon();
  // Stores the final track count. After a write error here the file stays open but marked as
  // failed, so another Close abandons it.
  if (!UpdateHeader(m_header))
    return false;
  if (ferror(m_pFile))
    return Abandon();
  // Closing writes out the last buffered bytes, so a full disk may show only now; the temporary
  // file is then dropped.
  if (!CTrackIO::Close())
  {
    m_replacement.Discard();
    return false;
  }
  return true;
}

// The failure mark is cleared for the next file, and the error code is set last because closing
// may have stored its own.
bool CTrackWriter::Abandon()
{
  CTrackIO::Close();
  m_replacement.Discard();
  m_bWriteFailed = false;
  m_nError = TRACKIO_CANNOT_WRITE;
  return false;
}

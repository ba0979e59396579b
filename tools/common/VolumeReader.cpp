/*
 * Maps voxel and frame numbers to byte positions in a raw volume file and fetches the bytes, from
 * memory when the data were buffered and from disk otherwise. Open checks the described layout
 * against the real file length and stores it; GetOffset turns it into positions, and the Read
 * overloads go through ReadData, which chooses between buffer and file. Close drops both, and Open
 * calls it first, so one object can serve several files in turn. The static helpers use none of
 * this state and work on the named file alone.
 */
#include "VolumeReader.h"

#include "FileReplacement.h"

#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace
{
// a * b into out; false when the product does not fit.
bool MulFits(int64_t a, int64_t b, int64_t* out)
{
  return !__builtin_mul_overflow(a, b, out);
}

// Leaves the file position at the end, so a caller must seek before it reads. The -1 of a failed
// seek is below any size Open can need, so such a file is refused.
int64_t FileLength(FILE* file)
{
  if (fseeko(file, 0, SEEK_END) != 0)
    return -1;
  return int64_t(ftello(file));
}
} // namespace

CVolumeReader::CVolumeReader()
    : m_pFile(nullptr), m_nDimensions{0, 0}, m_nSlices(0), m_nFrames(1), m_nElementSize(2),
      m_nMosaicTiling(1), m_nVoxelsPerFrame(0), m_nByteOffset(0), m_pBuffer(nullptr), m_bBuffered(0),
      m_bInterleaved(0)
{
}

CVolumeReader::~CVolumeReader()
{
  Close();
}

bool CVolumeReader::Open(const char* path, int columns, int rows, int slices, int mosaicTiling, int frames,
                         int elementSize, int interleaved, int buffered)
{
  const int dims[3] = {columns, rows, slices};
  return Open(path, dims, mosaicTiling, frames, elementSize, interleaved, buffered, 0);
}

bool CVolumeReader::Open(const char* path, const int* dims3, int mosaicTiling, int frames, int elementSize,
                         int interleaved, int buffered, long byteOffset)
{
  Close();
  if (!path || !dims3)
    return false;
  m_pFile = fopen(path, "rb");
  if (!m_pFile)
    return false;

  const int columns = dims3[0], rows = dims3[1], slices = dims3[2];
  // Negative counts would make the data size negative and every later offset meaningless.
  if (columns < 0 || rows < 0 || slices < 0 || frames < 0 || elementSize < 0 || byteOffset < 0)
    return false;

  int64_t voxelsPerFrame = 0;
  // A mosaic frame holds tiling x tiling tiles whatever the slice count, unused ones included:
  // tiling 6 on 64 x 64 images gives 64 * 64 * 36 = 147456 voxels a frame even for 32 slices.
  const int64_t depth = mosaicTiling < 2 ? slices : int64_t(mosaicTiling) * mosaicTiling;
  int64_t dataSize = 0, end = 0;
  if (!MulFits(int64_t(columns) * rows, depth, &voxelsPerFrame) ||
      !MulFits(voxelsPerFrame, elementSize, &dataSize) || !MulFits(dataSize, frames, &dataSize) ||
      __builtin_add_overflow(dataSize, int64_t(byteOffset), &end))
    return false;

  if (FileLength(m_pFile) < end)
    return false;

  m_nDimensions[0] = columns;
  m_nDimensions[1] = rows;
  m_nSlices = slices;
  m_nFrames = frames;
  m_nElementSize = elementSize;
  m_nMosaicTiling = mosaicTiling;
  m_nVoxelsPerFrame = long(voxelsPerFrame);

  if (buffered && dataSize > 0)
  {
    // Buffering is only a speed-up: when the allocation or the read fails, m_bBuffered stays 0 and
    // ReadData goes to the file instead.
    m_pBuffer = new (std::nothrow) unsigned char[size_t(dataSize)];
    if (m_pBuffer)
    {
      if (fseeko(m_pFile, off_t(byteOffset), SEEK_SET) == 0 &&
          fread(m_pBuffer, 1, size_t(dataSize), m_pFile) == size_t(dataSize))
      {
        m_bBuffered = 1;
      }
      else
      {
        delete[] m_pBuffer;
        m_pBuffer = nullptr;
      }
    }
  }
  m_bInterleaved = interleaved;
  m_nByteOffset = byteOffset;
  return true;
}

long CVolumeReader::DataSize() const
{
  return m_nVoxelsPerFrame * long(m_nElementSize) * long(m_nFrames);
}

// Counts the values before the wanted one, scales by the element size and adds the byte offset.
// Interleaved, with 4 columns, 3 rows and 2 frames, voxel (1, 2, 0) of frame 1 is value (2 * 4 +
// 1) * 2 + 1 = 19. In a mosaic of tiling 3 with 4 columns and 5 rows, slice 4 lies in tile row 1
// and tile column 1, so (1, 2, 4) of frame 0 is value ((1 * 5 + 2) * 3 + 1) * 4 + 1 = 89. Indexes
// are not range-checked here.
long CVolumeReader::GetOffset(int x, int y, int z, int frame) const
{
  const int64_t columns = m_nDimensions[0], rows = m_nDimensions[1];
  int64_t index;
  if (m_bInterleaved)
  {
    index = ((int64_t(z) * rows + y) * columns + x) * m_nFrames + frame;
  }
  else if (m_nMosaicTiling < 2)
  {
    index = int64_t(frame) * m_nVoxelsPerFrame + (int64_t(z) * rows + y) * columns + x;
  }
  else
  {
    const int64_t m = m_nMosaicTiling;
    index = int64_t(frame) * m_nVoxelsPerFrame + (((z / m) * rows + y) * m + (z % m)) * columns + x;
  }
  return long(m_nByteOffset + index * m_nElementSize);
}

int CVolumeReader::ReadData(void* dst, long position, long length)
{
  if (length <= 0)
    return length == 0 ? 1 : 0;
  unsigned char* out = static_cast<unsigned char*>(dst);

  if (m_bBuffered)
  {
    // Copy what the buffered block holds of the range; anything outside it is not data.
    const int64_t start = int64_t(position) - m_nByteOffset;
    const int64_t size = DataSize();
    // Comparing length with size - start, rather than start + length with size, keeps the test
    // free of overflow.
    if (start >= 0 && start <= size && length <= size - start)
    {
      memcpy(out, m_pBuffer + start, size_t(length));
      return 1;
    }
    memset(out, 0, size_t(length));
    // Clips the range to the buffered block: with 100 bytes buffered, 20 bytes from 90 give 10
    // real bytes and 10 zeros, and 10 bytes from -5 give 5 zeros and then bytes 0 to 4.
    const int64_t from = start < 0 ? 0 : start;
    const int64_t to = start + length < size ? start + length : size;
    if (from < to)
      memcpy(out + (from - start), m_pBuffer + from, size_t(to - from));
    return 0;
  }

  size_t got = 0;
  if (m_pFile && position >= 0 && fseeko(m_pFile, off_t(position), SEEK_SET) == 0)
    got = fread(out, 1, size_t(length), m_pFile);
  if (got == size_t(length))
    return 1;
  memset(out + got, 0, size_t(length) - got);
  return 0;
}

bool CVolumeReader::Read(void* dst, int frame)
{
  if (m_nSlices <= 0)
    return true;
  unsigned char* out = static_cast<unsigned char*>(dst);
  const int64_t rowBytes = int64_t(m_nDimensions[0]) * m_nElementSize;
  const int64_t frameBytes = rowBytes * m_nDimensions[1] * m_nSlices;
  if (rowBytes == 0)
    return true;
  // Interleaved files hold a row's values apart; the other layouts keep each image row contiguous.
  const bool contiguousRows = !m_bInterleaved || m_nFrames == 1;
  int64_t done = 0;
  for (int z = 0; z < m_nSlices; z++)
  {
    for (int y = 0; y < m_nDimensions[1]; y++)
    {
      if (contiguousRows)
      {
        if (!ReadData(out + done, GetOffset(0, y, z, frame), long(rowBytes)))
        {
          // ReadData has already zeroed what it missed of this row, so the clearing starts at the
          // next one.
          done += rowBytes;
          memset(out + done, 0, size_t(frameBytes - done));
          return false;
        }
        done += rowBytes;
        continue;
      }
      for (int x = 0; x < m_nDimensions[0]; x++)
      {
        const int ok = ReadData(out + done, GetOffset(x, y, z, frame), m_nElementSize);
        done += m_nElementSize;
        if (!ok)
        {
          memset(out + done, 0, size_t(frameBytes - done));
          return false;
        }
      }
    }
  }
  return true;
}

bool CVolumeReader::Read(void* dst, int x, int y, int z)
{
  // The values of one voxel lie side by side in this layout, so one read fetches all frames; the
  // other layouts need one read a frame.
  if (m_bInterleaved)
    return ReadData(dst, GetOffset(x, y, z, 0), long(m_nFrames) * m_nElementSize) == 1;
  if (m_nFrames <= 0)
    return true;
  unsigned char* out = static_cast<unsigned char*>(dst);
  for (int f = 0; f < m_nFrames; f++)
  {
    if (!ReadData(out + int64_t(f) * m_nElementSize, GetOffset(x, y, z, f), m_nElementSize))
    {
      const int64_t done = int64_t(f + 1) * m_nElementSize;
      memset(out + done, 0, size_t(int64_t(m_nFrames) * m_nElementSize - done));
      return false;
    }
  }
  return true;
}

bool CVolumeReader::Read(void* dst, const int* xyz)
{
  return Read(dst, xyz[0], xyz[1], xyz[2]);
}

int CVolumeReader::Read(void* dst, int x, int y, int z, int frame)
{
  return ReadData(dst, GetOffset(x, y, z, frame), m_nElementSize);
}

int CVolumeReader::Read(void* dst, const int* xyz, int frame)
{
  return Read(dst, xyz[0], xyz[1], xyz[2], frame);
}

// Can be called repeatedly. The dimensions stay as they were, but with neither buffer nor file
// left ReadData fills with zeros and returns 0.
bool CVolumeReader::Close()
{
  delete[] m_pBuffer;
  m_pBuffer = nullptr;
  m_bBuffered = 0;
  bool ok = true;
  if (m_pFile)
  {
    ok = fclose(m_pFile) == 0;
    m_pFile = nullptr;
  }
  return ok;
}

long CVolumeReader::ReadBytes(const char* path, void* data, long length, long position)
{
  if (!path || length < 0 || position < 0)
    return -1;
  FILE* file = fopen(path, "rb");
  if (!file)
    return -1;
  size_t got = 0;
  // A failed seek leaves got at 0, so the whole block is zeroed and 0 returned, while the -1 above
  // means that data was not touched.
  if (length > 0 && fseeko(file, off_t(position), SEEK_SET) == 0)
    got = fread(data, 1, size_t(length), file);
  fclose(file);
  if (got < size_t(length))
  {
    // Never hand back stale memory for the part the file does not hold.
    memset(static_cast<unsigned char*>(data) + got, 0, size_t(length) - got);
    if (got > 0)
      fprintf(stderr, "Short file %s: %zu of %ld bytes read, the rest set to 0.\n", path, got, length);
  }
  return long(got);
}

bool CVolumeReader::WriteBytes(const char* path, const void* data, long length)
{
  // Written beside the file and renamed over it once whole: a write that fails part-way (a full disk)
  // leaves the earlier file as it was.
  return path && length > 0 && FileReplacement::WriteFile(path, data, size_t(length));
}

namespace
{
bool Report(long got, long* bytesRead)
{
  if (bytesRead)
    *bytesRead = got > 0 ? got : 0;
  return got > 0;
}

// count values of elementSize bytes as a byte length; -1 when negative or too large.
long ByteLength(long count, long elementSize)
{
  // The callers need not test for -1: ReadBytes refuses a negative length and WriteBytes one below
  // 1.
  int64_t bytes = 0;
  if (count < 0 || !MulFits(count, elementSize, &bytes))
    return -1;
  return long(bytes);
}
} // namespace

bool CVolumeReader::ReadRaw(const char* path, float* data, long count, long* bytesRead)
{
  return Report(ReadBytes(path, data, ByteLength(count, sizeof(float)), 0), bytesRead);
}

bool CVolumeReader::ReadRaw(const char* path, int* data, long count, long* bytesRead)
{
  return Report(ReadBytes(path, data, ByteLength(count, sizeof(int)), 0), bytesRead);
}

bool CVolumeReader::ReadRaw(const char* path, short* data, long count, long* bytesRead)
{
  return Report(ReadBytes(path, data, ByteLength(count, sizeof(short)), 0), bytesRead);
}

bool CVolumeReader::ReadRaw(const char* path, char* data, long length, long position, long* bytesRead)
{
  const long got = ReadBytes(path, data, length, position);
  if (bytesRead)
    *bytesRead = got > 0 ? got : 0;
  // Not printed when the file could not be opened, as got is -1 then.
  if (got == 0)
    printf(" failed ");
  return got > 0;
}

bool CVolumeReader::WriteRaw(const char* path, const float* data, long count)
{
  return WriteBytes(path, data, ByteLength(count, sizeof(float)));
}

bool CVolumeReader::WriteRaw(const char* path, const int* data, long count)
{
  return WriteBytes(path, data, ByteLength(count, sizeof(int)));
}

bool CVolumeReader::WriteRaw(const char* path, const short* data, long count)
{
  return WriteBytes(path, data, ByteLength(count, sizeof(short)));
}

bool CVolumeReader::WriteRaw(const char* path, const char* data, long length)
{
  return WriteBytes(path, data, length);
}

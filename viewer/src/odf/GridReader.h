#pragma once

#include "GridIO.h"

#include <memory>
#include <vector>

class GridDataElement;
class GridElement;
struct Track;

// Reads a grid file record by record; a file in the other byte order is swapped value by value.
class GridReader : public GridIO
{
public:
  GridReader() = default;

  // Opens and checks a file; the header is copied to `header` when given.
  bool Open(const char* path, GRID_HEADER* header = nullptr);
  static bool GetHeader(const char* path, GRID_HEADER* header);
  using GridIO::GetHeader;
  // The header's count, or (when it holds 0) the number of complete records, counted once.
  bool GetNumberOfGrids(int* count);
  int GetNumberOfGrids();
  // False (error 3) at the end of the file and for a record cut short or with an impossible list count.
  bool ReadNextGrid(GridDataElement* element);
  // Percentage of the file read.
  int GetProgress() const;
  int64_t GetFileSize() const { return m_nFileSize; }
  // Whether the read position is at the end of the file (every record read).
  bool IsAtEnd() const;

  // Reads every record of a grid file over a track array into updated elements: every track index must
  // lie in 0 .. trackCount - 1 and each boundary track must have at least two points; the header's
  // count, when it gives one, must match the records. False, `out` empty, on any failure.
  // maxLengths receives the largest summed lengths in voxels and in millimetres. The records are read
  // and their indexes checked first; the boundary check and Update then run over a few threads for
  // large sets.
  static bool ReadElements(const char* path, const Track* tracks, int64_t trackCount, const short* dim,
                           const float* voxelSize, std::vector<std::unique_ptr<GridElement>>& out,
                           float* maxLengths);

private:
  bool ReadBytes(void* out, size_t bytes);
  // The next `bytes` bytes of the file, contiguous in the buffer (read ahead as needed) and not yet
  // consumed; null when the file ends first.
  const char* Peek(size_t bytes)
  {
    return m_nBufferEnd - m_nBufferPos >= bytes ? m_buffer.get() + m_nBufferPos : Refill(bytes);
  }
  const char* Refill(size_t bytes);
  // Keeps the bytes read ahead.
  void GrowBuffer(size_t size);
  // One record parsed in place in the block read ahead, values swapped or not.
  template <bool Swap> bool ParseRecord(GridDataElement* element);
  // A list of `n` entries that does not lie whole in the block, read through ReadInt, and the count
  // that follows it into `next` when given.
  bool ReadListAcrossBlocks(std::vector<int32_t>& list, int32_t n, int32_t* next);
  bool ReadInt(int32_t* out, int count = 1);
  bool SeekTo(int64_t offset);
  int64_t Tell() const { return m_nBufferStart + int64_t(m_nBufferPos); }

  int64_t m_nFileSize = 0;
  // Records are a few bytes each: they are cut from a block read ahead, not read one by one. The
  // position is kept here rather than asked of the stream: the record loop needs it for every list.
  std::unique_ptr<char[]> m_buffer;
  size_t m_nBufferSize = 0;
  size_t m_nBufferPos = 0;
  size_t m_nBufferEnd = 0;
  int64_t m_nBufferStart = 0; // file offset of the buffer's first byte
};

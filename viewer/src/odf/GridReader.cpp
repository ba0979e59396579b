#include "GridReader.h"

#include "GridDataElement.h"
#include "GridElement.h"
#include "Track.h"

#include <algorithm>

#include <cstring>

namespace
{
const size_t kBlockSize = size_t(1) << 18;
const size_t kWholeFileLimit = size_t(1) << 18;

void Swap4(void* p, int count)
{
  auto* b = static_cast<unsigned char*>(p);
  for (int i = 0; i < count; ++i, b += 4)
  {
    unsigned char t = b[0];
    b[0] = b[3];
    b[3] = t;
    t = b[1];
    b[1] = b[2];
    b[2] = t;
  }
}
} // namespace

bool GridReader::Open(const char* path, GRID_HEADER* header)
{
  Close();
  m_nError = ErrorNone;
  m_bSwap = false;
  m_nFileSize = 0;
  m_nPosition = 0;
  m_nBufferPos = m_nBufferEnd = 0;
  m_pFile = std::fopen(path, "rb");
  if (!m_pFile)
  {
    m_nError = ErrorCannotOpen;
    return false;
  }
  // Reads go in blocks into the reader's own buffer: the stream's would only copy them once more.
  std::setvbuf(m_pFile, nullptr, _IONBF, 0);
  if (fseeko(m_pFile, 0, SEEK_END) == 0)
    m_nFileSize = ftello(m_pFile);
  SeekTo(0);

  if (!ReadBytes(&m_header, sizeof(GRID_HEADER)))
    m_nError = ErrorCannotReadHeader;
  else if (std::memcmp(m_header.id_string, "GRID", 5) != 0)
  {
    m_nError = ErrorNotGridFile;
    Close();
    return false;
  }
  else
  {
    if (IsSwappedHeaderSize(m_header.header_size))
    {
      SwapHeaderFields(&m_header);
      m_bSwap = true;
    }
    m_header.header_size = 1000;
    if (header)
      std::memcpy(header, &m_header, sizeof(GRID_HEADER));
  }
  if (m_nError != ErrorNone)
  {
    Close();
    return false;
  }
  return true;
}

bool GridReader::GetHeader(const char* path, GRID_HEADER* header)
{
  GridReader reader;
  return reader.Open(path, header);
}

bool GridReader::ReadBytes(void* out, size_t bytes)
{
  auto* dst = static_cast<char*>(out);
  size_t done = 0;
  while (done < bytes)
  {
    if (m_nBufferPos == m_nBufferEnd)
    {
      GrowBuffer(FirstBlockSize());
      m_nBufferPos = 0;
      m_nBufferEnd = std::fread(m_buffer.get(), 1, m_nBufferSize, m_pFile);
      if (m_nBufferEnd == 0)
        break;
    }
    const size_t take = std::min(bytes - done, m_nBufferEnd - m_nBufferPos);
    std::memcpy(dst + done, m_buffer.get() + m_nBufferPos, take);
    m_nBufferPos += take;
    done += take;
  }
  m_nPosition += int64_t(done);
  return done == bytes;
}

const char* GridReader::Refill(size_t bytes)
{
  // The unread rest moves to the front, so that buffer[0] stays the byte at Tell() - m_nBufferPos.
  const size_t left = m_nBufferEnd - m_nBufferPos;
  if (left > 0)
    std::memmove(m_buffer.get(), m_buffer.get() + m_nBufferPos, left);
  m_nBufferPos = 0;
  m_nBufferEnd = left;
  GrowBuffer(std::max<size_t>(bytes, FirstBlockSize()));
  while (m_nBufferEnd < bytes)
  {
    const size_t got = std::fread(m_buffer.get() + m_nBufferEnd, 1, m_nBufferSize - m_nBufferEnd, m_pFile);
    if (got == 0)
      return nullptr;
    m_nBufferEnd += got;
  }
  return m_buffer.get();
}

size_t GridReader::FirstBlockSize() const
{
  // A file of usual size is read in one go, as a plain read of it would be; larger ones in blocks.
  return size_t(std::clamp<int64_t>(m_nFileSize, int64_t(kBlockSize), int64_t(kWholeFileLimit)));
}

void GridReader::GrowBuffer(size_t size)
{
  if (size <= m_nBufferSize)
    return;
  // Not zero-filled: every byte is read before it is used.
  std::unique_ptr<char[]> bigger(new char[size]);
  if (m_nBufferEnd > 0)
    std::memcpy(bigger.get(), m_buffer.get(), m_nBufferEnd);
  m_buffer = std::move(bigger);
  m_nBufferSize = size;
}

bool GridReader::SeekTo(int64_t offset)
{
  // Inside the block read ahead: move in it (the record count skips lists this way).
  const int64_t bufferStart = m_nPosition - int64_t(m_nBufferPos);
  if (m_nBufferEnd > 0 && offset >= bufferStart && offset <= bufferStart + int64_t(m_nBufferEnd))
  {
    m_nBufferPos = size_t(offset - bufferStart);
    m_nPosition = offset;
    return true;
  }
  if (fseeko(m_pFile, offset, SEEK_SET) != 0)
    return false;
  m_nPosition = offset;
  m_nBufferPos = m_nBufferEnd = 0;
  return true;
}

bool GridReader::IsAtEnd() const
{
  return !m_pFile || Tell() >= m_nFileSize;
}

bool GridReader::ReadInt(int32_t* out, int count)
{
  if (count > 0 && !ReadBytes(out, 4 * size_t(count)))
    return false;
  if (m_bSwap)
    Swap4(out, count);
  return true;
}

bool GridReader::ReadFloat(float* out, int count)
{
  if (!ReadBytes(out, 4 * size_t(count)))
    return false;
  if (m_bSwap)
    Swap4(out, count);
  return true;
}

bool GridReader::GetNumberOfGrids(int* count)
{
  if (!m_pFile)
  {
    m_nError = ErrorNoFile;
    *count = 0;
    return false;
  }
  if (m_header.number_of_grids == 0)
  {
    const int64_t position = Tell();
    int records = 0;
    SeekTo(1000);
    for (;;)
    {
      int32_t marker;
      if (!ReadInt(&marker) || m_nFileSize - Tell() < 20 || !SeekTo(Tell() + 20))
        break;
      bool complete = true;
      for (int l = 0; l < 4 && complete; ++l)
      {
        int32_t n;
        complete = ReadInt(&n) && n >= 0 && int64_t(n) * 4 <= m_nFileSize - Tell() &&
                   SeekTo(Tell() + int64_t(n) * 4);
      }
      if (!complete)
        break;
      ++records;
    }
    SeekTo(position);
    m_header.number_of_grids = records;
  }
  *count = m_header.number_of_grids;
  m_nError = ErrorNone;
  return true;
}

int GridReader::GetNumberOfGrids()
{
  int count = 0;
  GetNumberOfGrids(&count);
  return count;
}

bool GridReader::ReadNextGrid(GridDataElement* element)
{
  if (!m_pFile)
  {
    m_nError = ErrorNoFile;
    return false;
  }
  // Records are parsed in place in the read-ahead block, each piece together with the count that
  // follows it: a file of 200,000 records would otherwise spend most of its time in small copies.
  m_nError = ErrorCannotRead;
  const char* p = Peek(28);
  if (!p)
    return false;
  std::memcpy(element->fCenter, p + 4, 12);
  std::memcpy(element->nBoundaryTrack, p + 16, 8);
  int32_t n;
  std::memcpy(&n, p + 24, 4);
  Skip(28);
  if (m_bSwap)
  {
    Swap4(element->fCenter, 3);
    Swap4(element->nBoundaryTrack, 2);
    Swap4(&n, 1);
  }
  for (int l = 0; l < 4; ++l)
  {
    // A count that the rest of the file cannot hold is a damaged record, not a request for memory.
    if (n < 0 || int64_t(n) * 4 > m_nFileSize - Tell())
      return false;
    std::vector<int32_t>& list = element->listTracks[l];
    list.resize(size_t(n));
    const bool last = l == 3;
    const size_t bytes = 4 * size_t(n) + (last ? 0 : 4);
    if (bytes > kBlockSize)
    {
      if (!ReadInt(list.data(), n) || (!last && !ReadInt(&n)))
        return false;
      continue;
    }
    if (bytes > 0 && !(p = Peek(bytes)))
      return false;
    int32_t* out = list.data();
    for (int32_t k = 0; k < n; ++k, p += 4)
      std::memcpy(out + k, p, 4);
    if (m_bSwap)
      Swap4(out, n);
    if (!last)
    {
      std::memcpy(&n, p, 4);
      if (m_bSwap)
        Swap4(&n, 1);
    }
    Skip(bytes);
  }
  m_nError = ErrorNone;
  return true;
}

int GridReader::GetProgress() const
{
  if (!m_pFile || m_nFileSize <= 0)
    return 0;
  return int(Tell() * 100 / m_nFileSize);
}

bool GridReader::ReadElements(const char* path, const Track* tracks, int64_t trackCount, const short* dim,
                              const float* voxelSize, std::vector<std::unique_ptr<GridElement>>& out,
                              float* maxLengths)
{
  out.clear();
  maxLengths[0] = maxLengths[1] = 0;
  GridReader reader;
  if (!reader.Open(path))
    return false;
  const int declared = reader.m_header.number_of_grids;
  if (declared < 0)
    return false;
  // An empty record takes 40 bytes: no header count can ask for more room than that.
  const int64_t room = std::max<int64_t>((reader.GetFileSize() - 1000) / 40, 0);
  out.reserve(size_t(std::min<int64_t>(declared, room)));
  auto valid = [&](int32_t t) { return t >= 0 && t < trackCount; };
  bool ok = true;
  while (ok && !reader.IsAtEnd())
  {
    auto e = std::make_unique<GridElement>();
    ok = reader.ReadNextGrid(e.get());
    if (!ok)
      break;
    e->ForEachTrack([&](int32_t t) { ok = ok && valid(t); });
    ok = ok && tracks[e->nBoundaryTrack[0]].nNumberOfPoints >= 2 &&
         tracks[e->nBoundaryTrack[1]].nNumberOfPoints >= 2;
    if (!ok)
      break;
    e->Update(tracks, dim, voxelSize);
    maxLengths[0] = std::max(maxLengths[0], e->fLengthInVoxel);
    maxLengths[1] = std::max(maxLengths[1], e->fLength);
    out.push_back(std::move(e));
  }
  if (ok && declared != 0 && declared != int(out.size()))
    ok = false;
  if (!ok)
  {
    out.clear();
    maxLengths[0] = maxLengths[1] = 0;
  }
  return ok;
}

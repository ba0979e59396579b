#include "GridReader.h"

#include "GridDataElement.h"
#include "GridElement.h"
#include "Track.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <system_error>
#include <thread>

#include <cstring>

namespace
{
// Small enough to stay in the cache while its records are parsed; larger blocks read no faster.
const size_t kBlockSize = size_t(1) << 18;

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

// `count` 32-bit values from p, byte-reversed with Swap (floats as their 32-bit words).
template <bool Swap, typename T> inline void LoadWords(const char* p, T* out, size_t count)
{
  static_assert(sizeof(T) == 4, "grid values are 32-bit");
  for (size_t i = 0; i < count; ++i, p += 4)
  {
    uint32_t u;
    std::memcpy(&u, p, 4);
    if (Swap)
      u = __builtin_bswap32(u);
    std::memcpy(out + i, &u, 4);
  }
}
} // namespace

bool GridReader::Open(const char* path, GRID_HEADER* header)
{
  Close();
  m_nError = ErrorNone;
  m_bSwap = false;
  m_nFileSize = 0;
  m_nBufferStart = 0;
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
      GrowBuffer(kBlockSize);
      m_nBufferStart += int64_t(m_nBufferEnd);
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
  return done == bytes;
}

const char* GridReader::Refill(size_t bytes)
{
  // The unread rest moves to the front of the buffer.
  const size_t left = m_nBufferEnd - m_nBufferPos;
  if (left > 0)
    std::memmove(m_buffer.get(), m_buffer.get() + m_nBufferPos, left);
  m_nBufferStart += int64_t(m_nBufferPos);
  m_nBufferPos = 0;
  m_nBufferEnd = left;
  GrowBuffer(std::max(bytes, kBlockSize));
  while (m_nBufferEnd < bytes)
  {
    const size_t got = std::fread(m_buffer.get() + m_nBufferEnd, 1, m_nBufferSize - m_nBufferEnd, m_pFile);
    if (got == 0)
      return nullptr;
    m_nBufferEnd += got;
  }
  return m_buffer.get();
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
  if (m_nBufferEnd > 0 && offset >= m_nBufferStart && offset <= m_nBufferStart + int64_t(m_nBufferEnd))
  {
    m_nBufferPos = size_t(offset - m_nBufferStart);
    return true;
  }
  if (fseeko(m_pFile, offset, SEEK_SET) != 0)
    return false;
  m_nBufferStart = offset;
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

template <bool Swap> bool GridReader::ParseRecord(GridDataElement* element)
{
  // Records are parsed in place in the read-ahead block, each list together with the count that
  // follows it: a file of 200,000 records would otherwise spend most of its time in small copies.
  // The block's bounds stay in locals (stores into the lists cannot move them) and are reloaded only
  // after a list that had to be read across blocks.
  const char* p = Peek(28);
  if (!p)
    return false;
  LoadWords<Swap>(p + 4, element->fCenter, 3);
  LoadWords<Swap>(p + 16, element->nBoundaryTrack, 2);
  int32_t n;
  LoadWords<Swap>(p + 24, &n, 1);
  const char* base = m_buffer.get();
  size_t pos = m_nBufferPos + 28;
  size_t end = m_nBufferEnd;
  auto readList = [&](std::vector<int32_t>& list, bool countAfter)
  {
    // Negative counts never pass here; they fail across blocks.
    if (n >= 0 && size_t(n) + countAfter <= (end - pos) / 4)
    {
      if (list.size() != size_t(n))
        list.resize(size_t(n));
      const char* q = base + pos;
      LoadWords<Swap>(q, list.data(), size_t(n));
      pos += 4 * size_t(n);
      if (countAfter)
      {
        LoadWords<Swap>(q + 4 * size_t(n), &n, 1);
        pos += 4;
      }
      return true;
    }
    m_nBufferPos = pos;
    int32_t next = 0;
    if (!ReadListAcrossBlocks(list, n, countAfter ? &next : nullptr))
      return false;
    n = next;
    base = m_buffer.get();
    pos = m_nBufferPos;
    end = m_nBufferEnd;
    return true;
  };
  std::vector<int32_t>* lists = element->listTracks;
  if (!readList(lists[0], true) || !readList(lists[1], true) || !readList(lists[2], true) ||
      !readList(lists[3], false))
    return false;
  m_nBufferPos = pos;
  return true;
}

bool GridReader::ReadNextGrid(GridDataElement* element)
{
  if (!m_pFile)
  {
    m_nError = ErrorNoFile;
    return false;
  }
  const bool ok = m_bSwap ? ParseRecord<true>(element) : ParseRecord<false>(element);
  m_nError = ok ? ErrorNone : ErrorCannotRead;
  return ok;
}

bool GridReader::ReadListAcrossBlocks(std::vector<int32_t>& list, int32_t n, int32_t* next)
{
  // A count that the rest of the file cannot hold is a damaged record, not a request for memory.
  if (n < 0 || int64_t(n) * 4 > m_nFileSize - Tell())
    return false;
  list.resize(size_t(n));
  return ReadInt(list.data(), n) && (!next || ReadInt(next));
}

int GridReader::GetProgress() const
{
  if (!m_pFile || m_nFileSize <= 0)
    return 0;
  return int(Tell() * 100 / m_nFileSize);
}

namespace
{
// Elements per updating thread below which another thread costs more than it saves.
const size_t kUpdateChunk = 8192;

// Checks that both boundary tracks of every element have at least two points and runs Update on it;
// gives the largest summed lengths (voxels, millimetres). False when a boundary track is too short.
// Elements are independent and the tracks are only read, so large sets are split over a few threads;
// the boundary check is made here because it reads the same track records as Update.
bool UpdateElements(const std::vector<std::unique_ptr<GridElement>>& elements, const Track* tracks,
                    const short* dim, const float* voxelSize, float* maxLengths)
{
  const size_t count = elements.size();
  const size_t threads = std::min<size_t>(
      {std::max(1u, std::thread::hardware_concurrency()), 8, std::max<size_t>(count / kUpdateChunk, 1)});
  std::vector<std::array<float, 2>> maxima(threads, {0.f, 0.f});
  std::atomic<bool> failed{false};
  auto work = [&](size_t part)
  {
    // Kept in locals and stored once: neighbouring entries of `maxima` share a cache line.
    float inVoxels = 0, inMillimetres = 0;
    for (size_t i = count * part / threads, end = count * (part + 1) / threads; i < end; ++i)
    {
      GridElement* e = elements[i].get();
      if (tracks[e->nBoundaryTrack[0]].nNumberOfPoints < 2 ||
          tracks[e->nBoundaryTrack[1]].nNumberOfPoints < 2)
        failed.store(true, std::memory_order_relaxed);
      if (failed.load(std::memory_order_relaxed))
        return;
      e->Update(tracks, dim, voxelSize);
      inVoxels = std::max(inVoxels, e->fLengthInVoxel);
      inMillimetres = std::max(inMillimetres, e->fLength);
    }
    maxima[part] = {inVoxels, inMillimetres};
  };
  std::vector<std::thread> helpers;
  size_t next = 1;
  try
  {
    for (; next < threads; ++next)
      helpers.emplace_back(work, next);
  }
  catch (const std::system_error&)
  {
    // Fewer threads than asked for: this one takes the parts left over.
  }
  work(0);
  for (size_t part = next; part < threads; ++part)
    work(part);
  for (std::thread& t : helpers)
    t.join();
  if (failed)
    return false;
  for (const auto& m : maxima)
  {
    maxLengths[0] = std::max(maxLengths[0], m[0]);
    maxLengths[1] = std::max(maxLengths[1], m[1]);
  }
  return true;
}
} // namespace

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
  // Records are read and their indexes checked here, which needs no track; the boundary tracks' point
  // counts are checked with Update, after every index is known to be valid.
  while (ok && !reader.IsAtEnd())
  {
    auto e = std::make_unique<GridElement>();
    ok = reader.ReadNextGrid(e.get());
    if (!ok)
      break;
    e->ForEachTrack([&](int32_t t) { ok = ok && valid(t); });
    if (ok)
      out.push_back(std::move(e));
  }
  if (ok && declared != 0 && declared != int(out.size()))
    ok = false;
  if (!ok || !UpdateElements(out, tracks, dim, voxelSize, maxLengths))
  {
    out.clear();
    maxLengths[0] = maxLengths[1] = 0;
    return false;
  }
  return true;
}

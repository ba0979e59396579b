/*
 * Streams grid records into the file that m_replacement names and puts the record count into the
 * header afterwards. Initialize writes a first header and resets the count, WriteNextGrid appends
 * records and counts the good ones in m_header, and Close rewrites that header, flushes, closes
 * and commits, in that order. A step that fails sets m_nError and stops before the commit.
 */
#include "GridWriter.h"

#include "GridDataElement.h"

#include <cstring>

namespace
{
// The header as this writer puts it on disk: native byte order, the fixed header size.
GRID_HEADER HeaderToWrite(GRID_HEADER header)
{
  // A swapped size is the only mark of the other byte order, so the fields are turned to native
  // order before the size is overwritten.
  if (GridIO::IsSwappedHeaderSize(header.header_size))
    GridIO::SwapHeaderFields(&header);
  header.header_size = 1000;
  return header;
}
} // namespace

GridWriter::~GridWriter()
{
  // The base class's Close is called by name: it closes the stream without the commit that this
  // class's Close would make.
  GridIO::Close();
}

bool GridWriter::Initialize(const char* path, GRID_HEADER header)
{
  if (!Close())
    GridIO::Close(); // the previous file could not be finished: it does not replace its path
  if (path && m_replacement.Begin(path))
    m_pFile = std::fopen(m_replacement.Path().c_str(), "wb");
  if (!m_pFile)
  {
    m_replacement.Discard();
    m_nError = ErrorNoFile;
    return false;
  }
  m_header = HeaderToWrite(header);
  m_header.version = 1;
  m_nError = std::fwrite(&m_header, sizeof(GRID_HEADER), 1, m_pFile) == 1 ? ErrorNone : ErrorCannotWrite;
  // From here the writer counts the records it writes.
  m_header.number_of_grids = 0;
  return m_nError == ErrorNone;
}

bool GridWriter::WriteNextGrid(const GridDataElement* element)
{
  if (!m_pFile)
  {
    m_nError = ErrorNoFile;
    return false;
  }
  m_nError = ErrorNone;
  bool ok = true;
  // A record is a zero marker, three centre values and two boundary tracks (24 bytes), then a
  // count and its entries for each list: a list of 2 entries adds 12 bytes, an empty one just its
  // 4-byte count.
  const int32_t marker = 0;
  ok &= std::fwrite(&marker, 4, 1, m_pFile) == 1;
  ok &= std::fwrite(element->fCenter, 4, 3, m_pFile) == 3;
  ok &= std::fwrite(element->nBoundaryTrack, 4, 2, m_pFile) == 2;
  for (const auto& list : element->listTracks)
  {
    const int32_t n = int32_t(list.size());
    ok &= std::fwrite(&n, 4, 1, m_pFile) == 1;
    if (n > 0)
      ok &= std::fwrite(list.data(), 4, size_t(n), m_pFile) == size_t(n);
  }
  if (!ok)
  {
    m_nError = ErrorCannotWrite;
    return false;
  }
  ++m_header.number_of_grids;
  return true;
}

bool GridWriter::UpdateHeader(GRID_HEADER header)
{
  if (!m_pFile)
  {
    m_nError = ErrorNoFile;
    return false;
  }
  m_header = HeaderToWrite(header);
  // The write position is restored after the rewrite, so that records written next still go to the
  // end.
  const int64_t position = ftello(m_pFile);
  const bool ok =
      fseeko(m_pFile, 0, SEEK_SET) == 0 && std::fwrite(&m_header, sizeof(GRID_HEADER), 1, m_pFile) == 1;
  fseeko(m_pFile, position, SEEK_SET);
  m_nError = ok ? ErrorNone : ErrorCannotWrite;
  return ok;
}

bool GridWriter::Close()
{
  if (!m_pFile)
    return true;
  if (!UpdateHeader(m_header))
    return false;
  // Buffered writes can still fail at the final flush.
  if (std::fflush(m_pFile) != 0)
  {
    m_nError = ErrorCannotWrite;
    return false;
  }
  if (!GridIO::Close())
  {
    m_replacement.Discard();
    return false;
  }
  if (!m_replacement.Commit())
  {
    m_nError = ErrorCannotWrite;
    return false;
  }
  return true;
}

bool GridWriter::UpdateHeader(const char* path, GRID_HEADER header)
{
  std::FILE* file = std::fopen(path, "r+b");
  if (!file)
    return false;
  // The caller passes the header in native order; the size stored in the file tells whether it
  // must be swapped before it is written back.
  GRID_HEADER stored;
  if (std::fread(&stored, sizeof(GRID_HEADER), 1, file) != 1)
  {
    std::fclose(file);
    return false;
  }
  header.header_size = 1000;
  // Keep the file's byte order.
  if (IsSwappedHeaderSize(stored.header_size))
    SwapHeaderFields(&header);
  const bool ok =
      std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(&header, sizeof(GRID_HEADER), 1, file) == 1;
  const bool closed = std::fclose(file) == 0;
  return ok && closed;
}

/*
 * Gives the grid reader and writer their common header setup, header byte swapping and file
 * closing.
 */
#include "GridIO.h"

#include <cstring>

namespace
{
void Swap4(int32_t& v)
{
  // The shifts need an unsigned copy, as a negative value would drag its sign bit along;
  // 0x000003E8 becomes 0xE8030000.
  uint32_t u;
  std::memcpy(&u, &v, 4);
  u = (u >> 24) | ((u >> 8) & 0xff00u) | ((u << 8) & 0xff0000u) | (u << 24);
  std::memcpy(&v, &u, 4);
}
} // namespace

GridIO::GridIO()
{
  InitializeHeader(&m_header);
}

GridIO::~GridIO()
{
  GridIO::Close();
}

bool GridIO::Close()
{
  if (!m_pFile)
    return true;
  const bool ok = std::fclose(m_pFile) == 0;
  // Cleared even when fclose fails, because the stream must not be used again either way.
  m_pFile = nullptr;
  if (!ok)
  {
    m_nError = ErrorCannotClose;
    return false;
  }
  return true;
}

bool GridIO::GetHeader(GRID_HEADER* header)
{
  if (!m_pFile)
  {
    m_nError = ErrorNoFile;
    return false;
  }
  std::memcpy(header, &m_header, sizeof(GRID_HEADER));
  return true;
}

void GridIO::InitializeHeader(GRID_HEADER* header)
{
  std::memset(header, 0, sizeof(GRID_HEADER));
  std::memcpy(header->id_string, "GRID", 5);
  header->version = 1;
  header->header_size = 1000;
}

void GridIO::SwapHeaderFields(GRID_HEADER* header)
{
  Swap4(header->number_of_grids);
  Swap4(header->version);
  Swap4(header->header_size);
}

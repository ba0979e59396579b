#pragma once

#include <cstdint>
#include <cstdio>

// The 1000-byte header of a grid file. header_size 1000 (or 0) marks a file in the reader's byte order;
// any other value a byte-swapped one.
struct GRID_HEADER
{
  char id_string[5]; // "GRID" and a NUL
  char reserved[983];
  int32_t number_of_grids; // records; 0 = not counted
  int32_t version;
  int32_t header_size;
};
static_assert(sizeof(GRID_HEADER) == 1000, "a grid file header is 1000 bytes");

// Base of the grid file reader and writer: the header copy, the open file and the last error code.
class GridIO
{
public:
  enum
  {
    ErrorNone = 0,
    ErrorCannotOpen = 1,
    ErrorCannotClose = 2,
    ErrorCannotRead = 3,
    ErrorCannotWrite = 4,
    ErrorCannotReadHeader = 5,
    ErrorNotGridFile = 6,
    ErrorNoFile = 7,
  };

  GridIO();
  // Closes the file with GridIO::Close (a writer's header is not rewritten).
  virtual ~GridIO();
  GridIO(const GridIO&) = delete;
  GridIO& operator=(const GridIO&) = delete;

  virtual bool Close();
  // Copies the header out; false (error 7) without an open file.
  bool GetHeader(GRID_HEADER* header);
  int GetError() const { return m_nError; }
  bool IsOpen() const { return m_pFile != nullptr; }

  // All zero except "GRID", version 1 and header_size 1000.
  static void InitializeHeader(GRID_HEADER* header);
  // Reverses the bytes of number_of_grids, version and header_size.
  static void SwapHeaderFields(GRID_HEADER* header);
  // Whether a stored header_size marks a byte-swapped file.
  static bool IsSwappedHeaderSize(int32_t headerSize) { return headerSize != 1000 && headerSize != 0; }

protected:
  GRID_HEADER m_header;
  std::FILE* m_pFile = nullptr;
  int m_nError = ErrorNone;
  bool m_bSwap = false;
};

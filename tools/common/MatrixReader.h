#pragma once

// Reads a binary matrix (no header, native byte order, row after row) into caller-owned row
// buffers of `columns` values each. A short last row counts as read; its missing values are set to
// 0 and the short file is reported on standard error. A row with no data fails the read, and that
// row and every later one are zero-filled.
class CMatrixReader
{
public:
  CMatrixReader() = default;
  virtual ~CMatrixReader() = default;

  static bool Read(const char* path, double** rows, int columns, int rowCount);
  static bool Read(const char* path, float** rows, int columns, int rowCount);
  static bool Read(const char* path, short** rows, int columns, int rowCount);
  static bool Read(const char* path, int** rows, int columns, int rowCount);
};

/*
 * Fills row buffers from a headerless file with one fread per row, in a single template shared by
 * the four overloads. The overload chosen sets the bytes taken per value, so it must match the
 * type stored in the file.
 */
#include "MatrixReader.h"

#include <cstdio>
#include <cstring>

namespace
{
template <typename T> bool ReadRows(const char* path, T** rows, int columns, int rowCount)
{
  if (!path || !rows || columns < 0 || rowCount < 0)
    return false;
  FILE* file = fopen(path, "rb");
  if (!file)
    return false;
  const size_t width = size_t(columns);
  for (int r = 0; r < rowCount; r++)
  {
    const size_t got = fread(rows[r], sizeof(T), width, file);
    if (got < width)
    {
      // fread counts whole values, so with 4 columns and 1 value read, the last 3 are cleared.
      std::memset(rows[r] + got, 0, (width - got) * sizeof(T));
      // A short row does not end the loop by itself; if more rows are due, the next one finds no
      // data and fails here.
      if (got == 0)
      {
        for (int rest = r + 1; rest < rowCount; rest++)
          std::memset(rows[rest], 0, width * sizeof(T));
        fclose(file);
        return false;
      }
      fprintf(stderr, "Short file %s: row %d holds %zu of %d values, the rest set to 0.\n", path, r, got,
              columns);
    }
  }
  fclose(file);
  return true;
}
} // namespace

bool CMatrixReader::Read(const char* path, double** rows, int columns, int rowCount)
{
  return ReadRows(path, rows, columns, rowCount);
}

bool CMatrixReader::Read(const char* path, float** rows, int columns, int rowCount)
{
  return ReadRows(path, rows, columns, rowCount);
}

bool CMatrixReader::Read(const char* path, short** rows, int columns, int rowCount)
{
  return ReadRows(path, rows, columns, rowCount);
}

bool CMatrixReader::Read(const char* path, int** rows, int columns, int rowCount)
{
  return ReadRows(path, rows, columns, rowCount);
}

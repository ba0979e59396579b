#pragma once

#include "FileReplacement.h"
#include "GridIO.h"

class GridDataElement;

// Writes a grid file in native byte order: Initialize, WriteNextGrid per element, Close (which stores
// the number of records in the header). The file is written beside its path and takes the path's place
// only when Close succeeds; a writer that goes without Close leaves a file of that path as it was.
class GridWriter : public GridIO
{
public:
  GridWriter() = default;
  ~GridWriter() override;

  bool Initialize(const char* path, GRID_HEADER header);
  bool WriteNextGrid(const GridDataElement* element);
  // Replaces the header and rewrites it in place.
  bool UpdateHeader(GRID_HEADER header);
  // Rewrites the header with the record count, then closes; false (file still open) when the header
  // cannot be rewritten.
  bool Close() override;
  // Rewrites the header of an existing grid file, in the file's own byte order.
  static bool UpdateHeader(const char* path, GRID_HEADER header);

private:
  FileReplacement m_replacement;
};

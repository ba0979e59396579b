#pragma once

#include "GridIO.h"

class GridDataElement;

// Writes a grid file in native byte order: Initialize, WriteNextGrid per element, Close (which stores
// the number of records in the header).
class GridWriter : public GridIO
{
public:
  GridWriter() = default;

  bool Initialize(const char* path, GRID_HEADER header);
  bool WriteNextGrid(const GridDataElement* element);
  // Replaces the header and rewrites it in place.
  bool UpdateHeader(GRID_HEADER header);
  // Rewrites the header with the record count, then closes; false (file still open) when the header
  // cannot be rewritten.
  bool Close() override;
  // Rewrites the header of an existing grid file, in the file's own byte order.
  static bool UpdateHeader(const char* path, GRID_HEADER header);
};

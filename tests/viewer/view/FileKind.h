#pragma once

// The kind of a written file told by its first bytes, not by its name.

#include "TempDir.h"

#include <cstdint>
#include <cstring>
#include <string>

// "trk", "nii" (single-file NIfTI-1), "hdr" (a 348-byte header that is no single-file NIfTI), "gz",
// "vtk", "stl" (binary: 84 bytes + 50 per triangle), "png", "jpg", "tif", "bmp", "ps", "wrl"; "" for a
// missing or unknown file.
inline std::string FileKind(const std::string& path)
{
  const std::string b = ReadWholeFile(path);
  auto starts = [&b](const char* magic, size_t n)
  { return b.size() >= n && std::memcmp(b.data(), magic, n) == 0; };
  if (starts("TRACK", 5))
    return "trk";
  if (b.size() >= 348 && std::memcmp(b.data() + 344, "n+1\0", 4) == 0)
    return "nii";
  if (b.size() >= 348)
  {
    int32_t size = 0;
    std::memcpy(&size, b.data(), 4);
    if (size == 348)
      return "hdr";
  }
  if (starts("\x1f\x8b", 2))
    return "gz";
  if (starts("# vtk DataFile", 14))
    return "vtk";
  if (starts("\x89PNG", 4))
    return "png";
  if (starts("\xff\xd8\xff", 3))
    return "jpg";
  if (starts("II*\0", 4) || starts("MM\0*", 4))
    return "tif";
  if (starts("BM", 2))
    return "bmp";
  if (starts("%!PS", 4))
    return "ps";
  if (starts("#VRML", 5))
    return "wrl";
  if (b.size() >= 84)
  {
    uint32_t triangles = 0;
    std::memcpy(&triangles, b.data() + 80, 4);
    if (b.size() == 84 + 50 * size_t(triangles))
      return "stl";
  }
  return "";
}

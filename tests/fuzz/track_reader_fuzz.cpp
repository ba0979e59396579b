// libFuzzer target: arbitrary bytes as a track file, through every read form, the track count and
// a copy through the writer.

#include "TrackIO.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The input lives in an anonymous memory file, reached through /proc like an ordinary path.
struct MemFile
{
  int fd = -1;
  std::string path;

  explicit MemFile(const char* name)
  {
    fd = memfd_create(name, 0);
    if (fd < 0)
      std::abort();
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  void Set(const uint8_t* data, size_t size)
  {
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
      std::abort();
  }
};

MemFile& Input()
{
  static MemFile file("track_input");
  return file;
}

MemFile& Output()
{
  static MemFile file("track_output");
  return file;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20))
    return 0;
  Input().Set(data, size);
  const uint8_t mode = size > 0 ? data[size - 1] : 0;

  CTrackReader reader;
  reader.SetAcceptLegacy((mode & 1) == 0);
  TRACK_HEADER header;
  if (!reader.Open(Input().path.c_str(), &header))
    return 0;
  if (header.number_of_scalars < 0 || header.number_of_scalars > 10 || header.number_of_properties < 0 ||
      header.number_of_properties > 10 || header.voxel_order[3] != 0 || header.original_voxel_order[3] != 0)
    std::abort();
  const int s = header.number_of_scalars;
  const int p = header.number_of_properties;

  if (mode & 2)
    (void)reader.GetNumberOfTracks();

  CTrackWriter writer;
  const bool copy = (mode & 4) != 0 && writer.Initialize(Output().path.c_str(), header);

  int n = 0;
  int record = 0;
  std::vector<float> points, scalars, properties, body;
  while (reader.GetNextPointCount(&n))
  {
    if (n < 0)
      std::abort();
    // A count that passed the reader fits in what is left of the file, so these stay small.
    const size_t floats = size_t(n) * (3 + s) + p;
    if (floats * 4 > size)
      std::abort();
    bool ok;
    switch (record++ % 3)
    {
    case 0:
      body.assign(floats, 0);
      ok = reader.GetNextRawData(n, body.data());
      if (ok && copy)
        writer.WriteNextTrack(n, body.data());
      break;
    case 1:
      points.assign(size_t(3) * n, 0);
      scalars.assign(size_t(s) * n, 0);
      properties.assign(size_t(p), 0);
      ok = reader.GetNextTrackData(n, points.data(), scalars.data(), properties.data());
      if (ok && copy)
        writer.WriteNextTrack(n, points.data(), scalars.data(), properties.data());
      break;
    default:
      points.assign(size_t(3) * n, 0);
      ok = reader.GetNextTrackData(n, points.data(), nullptr, nullptr);
      break;
    }
    if (!ok)
      std::abort(); // a count the reader accepted always has its body
    if (reader.GetProgress() < 0 || reader.GetProgress() > 100)
      std::abort();
  }
  const int code = reader.GetLastError();
  if (code != TRACKIO_CANNOT_READ && code != TRACKIO_INVALID_FILE)
    std::abort();
  if (copy)
    writer.Close();
  return 0;
}

// Fuzzes the Analyze 7.5 reader: the input is split into a header file and an image file, and
// every read is run over the pair. A read may fail; it must never touch memory beyond the buffer
// a caller sizes from the header, and it must never succeed on data the image file does not hold.
#include "AnalyzeVolume.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Plain storage: the exit handler runs after static objects are destroyed.
char g_szFolder[4096];

void RemoveFolder()
{
  const std::string folder = g_szFolder;
  remove((folder + "/v.hdr").c_str());
  remove((folder + "/v.img").c_str());
  rmdir(folder.c_str());
}

std::string Folder()
{
  if (!g_szFolder[0])
  {
    const char* base = getenv("TMPDIR");
    const std::string pattern = std::string(base && *base ? base : "/tmp") + "/analyze-fuzz-XXXXXX";
    if (pattern.size() >= sizeof(g_szFolder))
      abort();
    memcpy(g_szFolder, pattern.c_str(), pattern.size() + 1);
    if (!mkdtemp(g_szFolder))
      abort();
    atexit(RemoveFolder);
  }
  return g_szFolder;
}

bool Write(const std::string& path, const uint8_t* data, size_t size)
{
  FILE* file = fopen(path.c_str(), "wb");
  if (!file)
    return false;
  const bool ok = fwrite(data, 1, size, file) == size;
  return fclose(file) == 0 && ok;
}

void Check(bool condition)
{
  if (!condition)
    abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 3)
    return 0;
  // First byte: header length (mostly the full 348 bytes, sometimes a short one); second: the
  // requested run.
  const size_t headerLength = data[0] < 240 ? 348 : size_t(data[0] - 240) * 23;
  const int runStart = data[1] & 0x0F;
  const int runCount = (data[1] >> 4) - 2; // -2 .. 13; below 1 means the whole volume
  data += 2;
  size -= 2;
  const size_t split = headerLength < size ? headerLength : size;
  const std::string title = Folder() + "/v";
  if (!Write(title + ".hdr", data, split) || !Write(title + ".img", data + split, size - split))
    return 0;
  const int64_t imageSize = int64_t(size - split);

  // The reader's messages go to standard output; keep the fuzzer's log readable.
  static FILE* quiet = freopen("/dev/null", "w", stdout);
  (void)quiet;

  ANALYZE_HEADER header;
  if (!CAnalyzeVolume::ReadHeader(title.c_str(), header))
  {
    float f;
    Check(!CAnalyzeVolume::ReadAsFloat(title.c_str(), &f, 0, 1));
    return 0;
  }
  int64_t n = 1;
  for (int i = 1; i <= 3; i++)
    n *= header.dim[i];
  const bool plausible = header.dim[1] > 0 && header.dim[2] > 0 && header.dim[3] > 0 && header.bitpix > 0;
  const int64_t volumeBytes = plausible ? n * header.bitpix / 8 : -1;

  // The whole volume in its stored type: only a pair whose image holds it can succeed.
  {
    const bool fits = volumeBytes > 0 && volumeBytes <= imageSize;
    std::vector<uint8_t> buffer(fits ? size_t(volumeBytes) : 1);
    const bool ok = CAnalyzeVolume::ReadVolume(title.c_str(), buffer.data());
    Check(!ok || fits);
  }

  // A run converted to float and to int16.
  {
    const int64_t count = runCount >= 1 ? runCount : n;
    const bool small = plausible && count > 0 && count <= imageSize;
    std::vector<float> floats(small ? size_t(count) : 1);
    std::vector<short> shorts(small ? size_t(count) : 1);
    const bool okFloat = CAnalyzeVolume::ReadAsFloat(title.c_str(), floats.data(), runStart, runCount);
    const bool okShort = CAnalyzeVolume::ReadAsShort(title.c_str(), shorts.data(), runStart, runCount);
    Check(!okFloat || small);
    Check(!okShort || small);
  }

  // The mask clears n values before it reads, so the caller's buffer must hold n.
  if (plausible && n <= (int64_t(1) << 20))
  {
    std::vector<short> mask(static_cast<size_t>(n));
    const double low = double(int8_t(data[0]));
    CAnalyzeVolume::ReadAsShortMask(title.c_str(), mask.data(), low, low + (data[1] & 3) - 1);
  }

  long counts[16];
  double range[2];
  CAnalyzeVolume::Histogram(title.c_str(), counts, 16, range);
  CAnalyzeVolume::GetAutoThreshold(title.c_str(), 100, range);
  return 0;
}

// libFuzzer target: arbitrary bytes as a volume file (one .nii file, a gzip-compressed .nii.gz, or a
// .hdr/.img pair split after the header), through the header readers and the reads of the first volume.

#include "NiftiIO.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// The folder is made once, on first use, and reused by later inputs. An empty TMPDIR counts as
// unset.
const std::string& Folder()
{
  static std::string folder = []
  {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/nifti-fuzz-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the real folder name.
    if (!mkdtemp(pattern.data()))
      std::abort();
    return pattern;
  }();
  return folder;
}

// Size zero skips the write and leaves an empty file. A failed open, short write or failed close
// aborts, so the readers never run on a partial input.
void WritePlain(const std::string& path, const uint8_t* data, size_t size)
{
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
    std::abort();
}

void WriteCompressed(const std::string& path, const uint8_t* data, size_t size)
{
  znzFile f = znzopen(path.c_str(), "wb", 1);
  if (znz_isnull(f) || (size && znzwrite(data, 1, size, f) != size) || znzclose(f) != 0)
    std::abort();
}

// Voxels of the first volume as the header gives them, or 0 when that is not a small positive number.
long FirstVolumeVoxels(const nifti_1_header& h)
{
  if (h.dim[0] < 1 || h.dim[0] > 7)
    return 0;
  long n = 1;
  // Stops at dim[0], so a two-dimensional 64 x 64 header gives 4096 whatever dim[3] holds.
  for (int k = 1; k <= 3 && k <= h.dim[0]; k++)
  {
    if (h.dim[k] <= 0)
      return 0;
    n *= h.dim[k];
    // Tested after each factor, which keeps the product small: 1024 x 1024 passes at exactly 1 <<
    // 20, and a third dimension of 2 is then rejected.
    if (n > (1 << 20))
      return 0;
  }
  return n;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  // The first byte only picks the file form and is not written: 5 % 3 = 2 selects the pair.
  const int form = data[0] % 3;
  data++;
  size--;
  std::string path;
  if (form == 0)
  {
    path = Folder() + "/input.nii";
    WritePlain(path, data, size);
  }
  else if (form == 1)
  {
    path = Folder() + "/input.nii.gz";
    WriteCompressed(path, data, size);
  }
  else
  {
    path = Folder() + "/input.hdr";
    // An input shorter than the 348-byte header goes wholly into the .hdr, leaving the .img empty.
    size_t header = size < 348 ? size : 348;
    WritePlain(path, data, header);
    WritePlain(Folder() + "/input.img", data + header, size - header);
  }

  nifti_1_header h;
  float m[4][4];
  int dims[3];
  float voxelSize[3];
  if (!NiftiIO::ReadHeader(path.c_str(), &h, m, dims, voxelSize))
    return 0;
  char order[3];
  NiftiIO::GetVoxelOrder(path.c_str(), order);
  NiftiIO::IsAnalyze(path.c_str());

  NiftiIO io;
  if (!io.Open(path.c_str(), nullptr, 0))
    return 0;
  float orientation[6];
  int sliceOrder = 0;
  io.GetOrientationInfo(orientation, &sliceOrder);

  const long n = FirstVolumeVoxels(h);
  if (n == 0)
    return 0;
  // Each buffer holds exactly n elements, so a read that stores more than one volume runs past its
  // heap block.
  std::vector<float> values(n);
  std::vector<short> shorts(n);
  std::vector<int> ints(n);
  io.ReadAsFloat(values.data(), 0, int(n), true);
  // Reads the second half: for n = 5 it starts at 2 and takes 3, ending exactly at the volume's
  // end.
  io.ReadAsInt(ints.data(), int(n / 2), int(n - n / 2), true);
  io.ReadAsShortMask(shorts.data(), -10, 100);
  io.ReadCollapsedAsShort(shorts.data(), -1, -1, -1, 0, 0, 0, 0);
  io.ReadCollapsedAsFloat(values.data(), -1, -1, 0, 0, 0, 0, 0);
  // These two take the path and not the reader opened above.
  NiftiIO::ReadAsShort(path.c_str(), shorts.data(), 0, int(n), true);
  NiftiIO::ReadAsFloat(path.c_str(), values.data(), 0, int(n), false);
  return 0;
}

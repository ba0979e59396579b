/*
 * Reads and writes ANALYZE volumes, which are pairs of a .hdr file with the extents and voxel type
 * and an .img file with the bare voxels. A voxel read starts in OpenVolume, which loads and checks
 * the header. Converting reads then let WithStoredType pick the C type and ReadStored fetch a
 * block of it, already in host byte order, while ReadVolume copies the bytes unconverted. Failures
 * are reported by return value, some with a printed message as well. Volumes are written through a
 * FileReplacementSet, so that image and header change together.
 */
#include "AnalyzeVolume.h"

#include "FileReplacement.h"

#include "MyMath.h"
#include "MyUtils.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

namespace
{
// This number does three jobs: the least length of a header file, the number of bytes read and
// written, and the expected content of sizeof_hdr, which tells the byte order.
const int kHeaderSize = 348;

// Datatype codes
const int kUnsignedChar = 2;
const int kSignedShort = 4;
const int kSignedInt = 8;
const int kFloat = 16;
const int kDouble = 64;
const int kRgb = 128;

const char* const kMsgWrongHeaderSize = "Wrong size of the analyze header file.\n";
const char* const kMsgCannotRead = "Can not read file %s\n";
const char* const kMsgUnsupportedType = "Unsupported data type: %s\n";
const char* const kMsgInvalidHeader = "Invalid dimensions or bits per voxel in %s\n";
const char* const kMsgShortImage = "The image file %s holds %lld bytes, %lld are needed.\n";
const char* const kMsgNoMemory = "Not enough memory to read %s\n";
const char* const kMsgInvalidRange = "Invalid voxel range for %s\n";
const char* const kMsgNoByte = " failed ";

// Bits per voxel of the datatypes this class writes; 0 for any other code.
int BitsPerVoxel(int datatype)
{
  // The 0 for unknown codes doubles as the test for support: writers refuse such a datatype, and
  // WithStoredType refuses to convert it. RGB has a size here, so it can be written and read raw,
  // but WithStoredType excludes it by name.
  switch (datatype)
  {
  case kUnsignedChar:
    return 8;
  case kSignedShort:
    return 16;
  case kSignedInt:
  case kFloat:
    return 32;
  case kDouble:
    return 64;
  case kRgb:
    return 24;
  default:
    return 0;
  }
}

// Turns a value round in place, for example the bytes 00 00 01 5C into 5C 01 00 00.
void ReverseBytes(void* value, size_t size)
{
  unsigned char* p = static_cast<unsigned char*>(value);
  std::reverse(p, p + size);
}

template <typename T> void SwapValues(T* values, int64_t count)
{
  for (int64_t i = 0; i < count; i++)
    ReverseBytes(&values[i], sizeof(T));
}

// Reverses only the fields listed here; the others keep the file's byte order. Above all
// sizeof_hdr stays as read, because OpenVolume later compares it with 348 to learn whether the
// voxels need swapping too. Swapping it here would make foreign volumes look native.
void SwapHeader(ANALYZE_HEADER& h)
{
  ReverseBytes(&h.extents, sizeof(h.extents));
  for (int i = 0; i <= 4; i++)
    ReverseBytes(&h.dim[i], sizeof(h.dim[i]));
  ReverseBytes(&h.datatype, sizeof(h.datatype));
  ReverseBytes(&h.bitpix, sizeof(h.bitpix));
  for (int i = 1; i <= 3; i++)
    ReverseBytes(&h.pixdim[i], sizeof(h.pixdim[i]));
  ReverseBytes(&h.glmax, sizeof(h.glmax));
  ReverseBytes(&h.glmin, sizeof(h.glmin));
}

// Gives the common stem to which ".hdr" and ".img" are appended. A null path is treated as an
// empty one.
std::string Title(const char* path)
{
  return CMyUtils::getFileTitle(path ? path : "");
}

// A header checked for reading its voxels.
struct Volume
{
  ANALYZE_HEADER header;
  // True when the file's byte order differs from the host's. The header fields in use are already
  // swapped by then; the flag is for the voxels.
  bool swapped = false;
  int64_t voxels = 0; // n
  std::string imageName;
};

// Reads and checks the header of path's pair. Dimensions must be positive and their product
// countable by an int (the interface counts voxels in int); bitpix must be positive.
bool OpenVolume(const char* path, Volume& volume)
{
  const std::string title = Title(path);
  const std::string headerName = title + ".hdr";
  volume.imageName = title + ".img";
  if (!CAnalyzeVolume::ReadHeader(headerName.c_str(), volume.header))
  {
    printf(kMsgCannotRead, headerName.c_str());
    return false;
  }
  const ANALYZE_HEADER& h = volume.header;
  // ReadHeader leaves sizeof_hdr unswapped, so a value other than 348 still marks a foreign file
  // at this point.
  volume.swapped = h.sizeof_hdr != kHeaderSize;
  int64_t n = 1;
  for (int i = 1; i <= 3; i++)
  {
    if (h.dim[i] <= 0)
    {
      printf(kMsgInvalidHeader, headerName.c_str());
      return false;
    }
    n *= h.dim[i]; // three int16 factors cannot overflow 64 bits
  }
  // The limit is tested on the finished 64-bit product. For example 2048 x 2048 x 512 gives
  // 2147483648, one more than INT_MAX, and is refused.
  if (n > INT_MAX || h.bitpix <= 0)
  {
    printf(kMsgInvalidHeader, headerName.c_str());
    return false;
  }
  volume.voxels = n;
  return true;
}

// A run of the image file that would pass its end fails before anything is allocated or read, so
// a damaged header can neither make us allocate for data the file does not hold nor hand back
// voxels the file does not give.
bool CheckRun(const Volume& volume, int64_t offset, int64_t bytes)
{
  struct stat info;
  if (stat(volume.imageName.c_str(), &info) != 0)
    return false; // cannot be opened: no message
  const int64_t size = info.st_size;
  // A byte count of 0 can come from ReadVolume when bitpix is below 8: 4 voxels of 1 bit give 4 *
  // 1 / 8 = 0. An offset at or behind the end of the file leaves nothing to read either.
  if (bytes <= 0 || size <= offset)
  {
    printf("%s", kMsgNoByte);
    return false;
  }
  // The offset lies inside the file here, so the difference is positive. A volume of 64 x 64 x 10
  // shorts needs 81920 bytes; a file of 80000 ends here with the message.
  if (size - offset < bytes)
  {
    // The casts match the %lld in the message, as int64_t may be plain long on some platforms.
    printf(kMsgShortImage, volume.imageName.c_str(), (long long)size, (long long)(offset + bytes));
    return false;
  }
  return true;
}

// The run itself, through the raw reader; true only when it came whole.
bool ReadRun(const Volume& volume, int64_t offset, int64_t bytes, void* dst)
{
  // Success from ReadRaw is not enough by itself: the number of bytes it reports must also equal
  // the number asked for.
  long moved = 0;
  return CVolumeReader::ReadRaw(volume.imageName.c_str(), static_cast<char*>(dst), long(bytes), long(offset),
                                &moved) &&
         moved == bytes;
}

// count voxels of stored type T from voxel number first, allocated after the run was checked.
template <typename T> std::unique_ptr<T[]> ReadStored(const Volume& volume, int64_t first, int64_t count)
{
  // Sizes are computed in 64 bits because an int count of doubles can pass 4 GB. The offset
  // follows the same rule: starting at voxel 100 of a short volume means byte 200.
  const int64_t bytes = count * int64_t(sizeof(T));
  if (!CheckRun(volume, first * int64_t(sizeof(T)), bytes))
    return nullptr;
  // The array is left uninitialised, as the read fills all of it or the block is dropped. The
  // nothrow form turns a failed allocation into a message and a null result instead of an
  // exception.
  std::unique_ptr<T[]> block(new (std::nothrow) T[size_t(count)]);
  if (!block)
  {
    printf(kMsgNoMemory, volume.imageName.c_str());
    return nullptr;
  }
  if (!ReadRun(volume, first * int64_t(sizeof(T)), bytes, block.get()))
    return nullptr;
  // Single bytes have no order, so only wider types are swapped. Callers can therefore use the
  // values as they come.
  if (volume.swapped && sizeof(T) > 1)
    SwapValues(block.get(), count);
  return block;
}

// Calls f with a value of the stored C type of the volume. Types without a conversion, and headers
// whose bitpix disagrees with their datatype (whose values would be read at the wrong size), are
// refused.
template <typename F> bool WithStoredType(const Volume& volume, F&& f)
{
  // The value passed to f is only a tag: callers take its type with decltype and ignore the zero.
  // The body of f is thus compiled once per supported type and must work for each of them. Its
  // result becomes the result of this function.
  const int datatype = volume.header.datatype;
  const int bits = BitsPerVoxel(datatype);
  // Datatype 4 with bitpix 16 goes on as short, while datatype 4 with bitpix 8 is refused.
  if (datatype != kRgb && bits != 0 && bits == volume.header.bitpix)
  {
    switch (datatype)
    {
    case kUnsignedChar:
      return f((unsigned char)0);
    case kSignedShort:
      return f(short(0));
    case kSignedInt:
      return f(int(0));
    case kFloat:
      return f(float(0));
    case kDouble:
      return f(double(0));
    default:
      break;
    }
  }
  printf(kMsgUnsupportedType, volume.imageName.c_str());
  return false;
}

// Conversion for the float readers. Integers beyond 2^24 may be rounded to the nearest float, for
// example 16777217 to 16777216.
template <typename T> float ToFloat(T v)
{
  if constexpr (std::is_same_v<T, double>)
  {
    // Casting a finite double outside the float range is undefined in C++, so such values become
    // infinity with their sign: 1e39 gives +infinity. Infinities and NaN skip this branch and pass
    // through the cast.
    if (std::isfinite(v) && std::fabs(v) > FLT_MAX)
      return v > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(v);
}

template <typename T> short ToShort(T v)
{
  if constexpr (std::is_floating_point_v<T>)
  {
    // NaN compares false with both limits below and would reach the cast, whose result is
    // undefined for it.
    if (std::isnan(v))
      return 0;
  }
  if (v >= T(SHRT_MAX))
    return SHRT_MAX;
  if (v <= T(SHRT_MIN))
    return SHRT_MIN;
  return static_cast<short>(v); // floating values truncate toward zero
}

// Shared body of ReadAsFloat and ReadAsShort. The output must have room for count values. It is
// written only after the whole block was read, so a failed call leaves it unchanged.
template <typename Out, typename Convert>
bool ReadConverted(const char* path, Out* values, int firstVoxel, int voxelCount, Convert convert)
{
  Volume volume;
  if (!OpenVolume(path, volume))
    return false;
  if (firstVoxel < 0)
  {
    printf(kMsgInvalidRange, volume.imageName.c_str());
    return false;
  }
  // A voxelCount below 1 stands for the voxel count given by the header.
  const int64_t count = voxelCount >= 1 ? voxelCount : volume.voxels;
  return WithStoredType(volume,
                        [&](auto tag)
                        {
                          using T = decltype(tag);
                          std::unique_ptr<T[]> block = ReadStored<T>(volume, firstVoxel, count);
                          if (!block)
                            return false;
                          for (int64_t i = 0; i < count; i++)
                            values[i] = convert(block[i]);
                          return true;
                        });
}

// Converting read of all voxels as float, allocated only after the image was found long enough.
std::unique_ptr<float[]> ReadAllAsFloat(const char* path, int64_t& n)
{
  Volume volume;
  if (!OpenVolume(path, volume))
    return nullptr;
  std::unique_ptr<float[]> values;
  WithStoredType(volume,
                 [&](auto tag)
                 {
                   using T = decltype(tag);
                   std::unique_ptr<T[]> block = ReadStored<T>(volume, 0, volume.voxels);
                   if (!block)
                     return false;
                   // The stored block is still alive here, so both copies are in memory at once; a
                   // double volume needs 12 bytes per voxel at this point. When the read fails,
                   // values is still null, and that is how the caller sees the failure.
                   values.reset(new (std::nothrow) float[size_t(volume.voxels)]);
                   if (!values)
                   {
                     printf(kMsgNoMemory, volume.imageName.c_str());
                     return false;
                   }
                   for (int64_t i = 0; i < volume.voxels; i++)
                     values[i] = ToFloat(block[i]);
                   return true;
                 });
  n = volume.voxels;
  return values;
}

// The header for a volume; false for extents the header cannot hold.
bool MakeHeader(const int* dimensions, const float* voxelSizes, int bitpix, int datatype, ANALYZE_HEADER& h)
{
  if (!dimensions || !voxelSizes)
    return false;
  // dim is int16: a larger extent would describe another volume than the one written.
  for (int i = 0; i < 3; i++)
    if (dimensions[i] < 0 || dimensions[i] > SHRT_MAX)
      return false;
  // Clears the whole structure first, so that fields not set below reach the file as zeros instead
  // of stack contents.
  memset(&h, 0, sizeof(h));
  // Stored in host byte order like all other fields, which lets a reader on a machine of the other
  // order notice that it must swap.
  h.sizeof_hdr = kHeaderSize;
  h.extents = 16384;
  h.regular = 'r';
  h.dim[0] = 3;
  for (int i = 0; i < 3; i++)
  {
    h.dim[i + 1] = int16_t(dimensions[i]);
    h.pixdim[i + 1] = voxelSizes[i];
  }
  h.dim[4] = 1;
  h.datatype = int16_t(datatype);
  h.bitpix = int16_t(bitpix);
  return true;
}

bool WriteHeaderFile(const char* path, const int* dimensions, const float* voxelSizes, int bitpix,
                     int datatype)
{
  ANALYZE_HEADER h;
  // The chain stops at the first failure, so nothing is written for a null path or for extents
  // MakeHeader refuses. The path goes to WriteRaw as given; no extension is added here.
  return path && MakeHeader(dimensions, voxelSizes, bitpix, datatype, h) &&
         CVolumeReader::WriteRaw(path, reinterpret_cast<const char*>(&h), kHeaderSize);
}

// Serves the four public overloads: V is float or double, and a null bitpix means the caller did
// not ask for it. Extents are passed on as stored, without OpenVolume's check that they are
// positive. Outputs stay untouched when the header cannot be read.
template <typename V>
bool ReadHeaderValues(const char* path, int* dimensions, V* voxelSizes, int& datatype, int* bitpix)
{
  ANALYZE_HEADER h;
  if (!CAnalyzeVolume::ReadHeader(path, h))
    return false;
  for (int i = 0; i < 3; i++)
  {
    dimensions[i] = h.dim[i + 1];
    voxelSizes[i] = V(h.pixdim[i + 1]);
  }
  datatype = h.datatype;
  if (bitpix)
    *bitpix = h.bitpix;
  return true;
}
} // namespace

void SWAP_DOUBLE(double* values, long count)
{
  if (values && count > 0)
    SwapValues(values, count);
}

bool CAnalyzeVolume::ReadHeader(const char* path, ANALYZE_HEADER& header)
{
  const std::string name = Title(path) + ".hdr";
  FILE* file = fopen(name.c_str(), "rb");
  if (!file)
    return false;
  // A failed seek gives -1, which the size test below rejects together with files that are too
  // short. Longer files are accepted, and only their first 348 bytes are used.
  const int64_t size = fseeko(file, 0, SEEK_END) == 0 ? int64_t(ftello(file)) : -1;
  if (size < kHeaderSize)
  {
    fclose(file);
    printf("%s", kMsgWrongHeaderSize);
    return false;
  }
  // Read into a local copy, so the caller's header changes only on success.
  ANALYZE_HEADER h;
  const bool read = fseeko(file, 0, SEEK_SET) == 0 && fread(&h, 1, kHeaderSize, file) == size_t(kHeaderSize);
  fclose(file);
  if (!read)
    return false;
  // On a host of the other byte order, 348 reads as 1543569408.
  if (h.sizeof_hdr != kHeaderSize)
    SwapHeader(h);
  header = h;
  return true;
}

bool CAnalyzeVolume::ReadHeader(const char* path, int* dimensions, float* voxelSizes, int& datatype,
                                int& bitpix)
{
  return ReadHeaderValues(path, dimensions, voxelSizes, datatype, &bitpix);
}

bool CAnalyzeVolume::ReadHeader(const char* path, int* dimensions, double* voxelSizes, int& datatype,
                                int& bitpix)
{
  return ReadHeaderValues(path, dimensions, voxelSizes, datatype, &bitpix);
}

bool CAnalyzeVolume::ReadHeader(const char* path, int* dimensions, float* voxelSizes, int& datatype)
{
  return ReadHeaderValues(path, dimensions, voxelSizes, datatype, nullptr);
}

bool CAnalyzeVolume::ReadHeader(const char* path, int* dimensions, double* voxelSizes, int& datatype)
{
  return ReadHeaderValues(path, dimensions, voxelSizes, datatype, nullptr);
}

bool CAnalyzeVolume::WriteHeader(const char* path, const int* dimensions, const float* voxelSizes, int bitpix,
                                 int datatype)
{
  return WriteHeaderFile(path, dimensions, voxelSizes, bitpix, datatype);
}

bool CAnalyzeVolume::WriteHeader(const char* path, const int* dimensions, const float* voxelSizes,
                                 int datatype)
{
  const int bitpix = BitsPerVoxel(datatype);
  // An unknown datatype has 0 bits and ends the call before a file is touched.
  return bitpix != 0 && WriteHeaderFile(path, dimensions, voxelSizes, bitpix, datatype);
}

bool CAnalyzeVolume::WriteHeader(const char* path, const int* dimensions, const double* voxelSizes,
                                 int bitpix, int datatype)
{
  // The sizes are dereferenced here for the conversion, ahead of the null check the float overload
  // reaches through MakeHeader.
  if (!voxelSizes)
    return false;
  const float sizes[3] = {float(voxelSizes[0]), float(voxelSizes[1]), float(voxelSizes[2])};
  return WriteHeader(path, dimensions, sizes, bitpix, datatype);
}

bool CAnalyzeVolume::WriteHeader(const char* path, const int* dimensions, const double* voxelSizes,
                                 int datatype)
{
  if (!voxelSizes)
    return false;
  const float sizes[3] = {float(voxelSizes[0]), float(voxelSizes[1]), float(voxelSizes[2])};
  return WriteHeader(path, dimensions, sizes, datatype);
}

bool CAnalyzeVolume::ReadVolume(const char* path, void* voxels)
{
  Volume volume;
  if (!OpenVolume(path, volume))
    return false;
  // The length follows bitpix and not the datatype, so types that cannot be converted are readable
  // too: 10 RGB voxels of 24 bits take 30 bytes. The caller's buffer must hold that many.
  const int64_t bytes = volume.voxels * volume.header.bitpix / 8;
  // The voxels are read straight into the caller's buffer, so its contents are not to be relied on
  // after a failed read.
  if (!CheckRun(volume, 0, bytes) || !ReadRun(volume, 0, bytes, voxels))
    return false;
  if (volume.swapped)
  {
    // Swap only whole values inside the block the caller sized from bitpix.
    unsigned char* p = static_cast<unsigned char*>(voxels);
    // Stays 0 for bytes, RGB and unknown types, whose data is handed over in file order.
    size_t size = 0;
    switch (volume.header.datatype)
    {
    case kSignedShort:
      size = 2;
      break;
    case kSignedInt:
    case kFloat:
      size = 4;
      break;
    case kDouble:
      size = 8;
      break;
    default:
      break;
    }
    // Datatype and bitpix are not compared in this method. Three voxels marked as short but with
    // bitpix 8 make 3 bytes: one pair is swapped and the last byte is left, where a loop over
    // voxels would run past the buffer.
    if (size > 1)
      for (int64_t i = 0; i + int64_t(size) <= bytes; i += int64_t(size))
        ReverseBytes(p + i, size);
  }
  return true;
}

bool CAnalyzeVolume::ReadAsFloat(const char* path, float* values, int firstVoxel, int voxelCount)
{
  // The generic lambda is needed because a function template such as ToFloat cannot itself be
  // passed as an argument; it picks the instance for each stored type.
  return ReadConverted(path, values, firstVoxel, voxelCount, [](auto v) { return ToFloat(v); });
}

bool CAnalyzeVolume::ReadAsShort(const char* path, short* values, int firstVoxel, int voxelCount)
{
  return ReadConverted(path, values, firstVoxel, voxelCount, [](auto v) { return ToShort(v); });
}

bool CAnalyzeVolume::ReadAsShortMask(const char* path, short* mask, double low, double high)
{
  Volume volume;
  if (!OpenVolume(path, volume))
    return false;
  // Cleared before the voxels are read, so a later failure leaves an empty mask. If the header is
  // already refused, the mask is not touched.
  std::fill(mask, mask + volume.voxels, short(0));
  return WithStoredType(volume,
                        [&](auto tag)
                        {
                          using T = decltype(tag);
                          const int64_t n = volume.voxels;
                          std::unique_ptr<T[]> block = ReadStored<T>(volume, 0, n);
                          if (!block)
                            return false;
                          double top = high;
                          // A low above high asks for a range with no upper limit. With low 5,
                          // high 0 and a largest voxel of 9, top becomes 10 and the voxels from 5
                          // to 9 are marked. For large floats adding 1 may change nothing, but the
                          // comparison below is inclusive and still admits the largest value.
                          if (low > high)
                          {
                            // Largest value plus one, in the voxel type (integers widened so that INT_MAX + 1
                            // fits).
                            T largest = block[0];
                            for (int64_t i = 1; i < n; i++)
                              if (block[i] > largest)
                                largest = block[i];
                            if constexpr (std::is_same_v<T, float>)
                              top = double(largest + 1.0f);
                            else if constexpr (std::is_same_v<T, double>)
                              top = largest + 1.0;
                            else
                              top = double(int64_t(largest) + 1);
                          }
                          for (int64_t i = 0; i < n; i++)
                          {
                            const double v = double(block[i]);
                            mask[i] = (low <= v && v <= top) ? 1 : 0;
                          }
                          return true;
                        });
}

double CAnalyzeVolume::Histogram(const char* path, long* counts, int bins, double* range)
{
  Volume volume;
  if (!OpenVolume(path, volume) || bins < 1)
    return 0;
  // Remains 0 when the type is refused or the read fails; counts and range are then not touched.
  double width = 0;
  WithStoredType(volume,
                 [&](auto tag)
                 {
                   using T = decltype(tag);
                   std::unique_ptr<T[]> block = ReadStored<T>(volume, 0, volume.voxels);
                   if (!block)
                     return false;
                   width = CMyMath::Histogram(static_cast<const T*>(block.get()), long(volume.voxels), counts,
                                              bins, range);
                   return true;
                 });
  return width;
}

double CAnalyzeVolume::GetAutoThreshold(const char* path, int bins, double* range)
{
  int dimensions[3];
  float voxelSizes[3];
  int datatype = 0;
  // The values read here are not used further. The call ends the method for an unreadable header
  // before OpenVolume could print its own message about it.
  if (!ReadHeader(path, dimensions, voxelSizes, datatype))
    return 0;
  int64_t n = 0;
  std::unique_ptr<float[]> values = ReadAllAsFloat(path, n);
  if (!values)
    return 0;
  // The voxel count was set by ReadAllAsFloat, and it matches the array because a failed read has
  // already returned.
  return CMyMath::GetAutoThreshold(values.get(), long(n), bins, range, nullptr);
}

bool CAnalyzeVolume::WriteVolume(const char* path, const int* dimensions, const float* voxelSizes,
                                 const void* voxels, int datatype)
{
  const int bitpix = BitsPerVoxel(datatype);
  if (bitpix == 0 || !dimensions || !voxels)
    return false;
  // Extents of 0 are refused here, although MakeHeader accepts them for a header alone. The upper
  // limit also keeps the byte count below within 64 bits.
  for (int i = 0; i < 3; i++)
    if (dimensions[i] < 1 || dimensions[i] > SHRT_MAX)
      return false;
  ANALYZE_HEADER h;
  if (!MakeHeader(dimensions, voxelSizes, bitpix, datatype, h))
    return false;
  const std::string title = Title(path);
  const int64_t bytes = int64_t(dimensions[0]) * dimensions[1] * dimensions[2] * (bitpix / 8);
  // Both files are written whole before either is renamed into place, the image first: a failed write
  // leaves the earlier pair as it was, never a header beside an image it does not describe.
  FileReplacementSet files;
  // Commit runs only if both writes succeeded, since the chain stops at the first failure.
  return files.WriteFile(title + ".img", voxels, size_t(bytes)) &&
         files.WriteFile(title + ".hdr", &h, kHeaderSize) && files.Commit();
}

bool CAnalyzeVolume::WriteVolume(const char* path, const int* dimensions, const double* voxelSizes,
                                 const void* voxels, int datatype)
{
  if (!voxelSizes)
    return false;
  const float sizes[3] = {float(voxelSizes[0]), float(voxelSizes[1]), float(voxelSizes[2])};
  return WriteVolume(path, dimensions, sizes, voxels, datatype);
}

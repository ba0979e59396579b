/*
 * Reconstructs orientation distribution functions (ODFs) by multiplying each voxel's diffusion
 * signals with a precomputed matrix, and writes them with peak flags and scalar maps. Run drives
 * four stages in fixed order: Prepare settles options, geometry, tables and background,
 * Reconstruct walks the slices, WriteMaps stores the maps and Finish commits. Raw data arrive
 * through a SliceSource, which hides whether the volumes are separate files, one plain file or one
 * compressed file. The stages share their results through the object's members, and each returns
 * kContinue or the exit status that ends the run. Outputs gather in m_outputs until the commit.
 */
#include "LobeForge.h"

#include "ImageInfoParser.h"
#include "MatrixReader.h"
#include "MyCmdParser.h"
#include "MyMath.h"
#include "MyUtils.h"
#include "NiftiIO.h"
#include "ReconUtils.h"
#include "ToolCommandLine.h"
#include "ToolMessage.h"
#include "VolumeReader.h"

#include "DataPath.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <ostream>
#include <system_error>
#include <utility>

namespace
{
// ---------------------------------------------------------------------------------------------------------
// The interface of the tool: usage text, switch table and messages.

const char* const kUsageHead[] = {
    "",
    "lobeforge 0.3",
    "",
    "Usage: lobeforge RAW_DATA_PREFIX NUMBER_OF_DIRECTIONS NUMBER_OF_OUTPUT_DIRS",
    "                 OUTPUT_FILE_PREFIX [OPTION]",
    "",
    "  -mat, --matrix <filename>",
    "          use given file as reconstruction matrix. by default the program",
    "          will pick matrix file automatically by the given number of",
    "          diffusion and output directions",
    "  -b0, --number_of_b0 <num>",
    "          number of b0 scans. by default the program gets this information",
    "          from the number of directions and number of volume files in",
    "          the raw data directory. useful when dealing with incomplete raw",
    "          data set or only using part of raw data set to reconstruct",
    "  -ot, --output_type <type>",
    "          output file type. accepted values are: ",
    "             analyze -> analyze format 7.5 (NOT recommended)",
    "             ni1     -> nifti format saved in seperate .hdr and .img file",
    "             nii     -> nifti format with one .nii file (default)",
    "             nii.gz  -> nifti format with compression",
    "          default type is 'nii'",
    "  -s, --sharpness <factor> <filename>",
    "          smooth or sharpen the raw data. factor > 0 is smoothing.",
    "          factor < 0 is sharpening. default value is 0",
    "          filename is the file name that stores sharpness factors",
    "          if not given, program will try automatically look for one",
    "          NOTE: this option applies to DSI study only",
    "  -f, --filter <filename>",
    "          apply a filter (e.g. high pass) to the raw image",
    "  -bg, --subtract_background <value>",
    "          subtract the background value before reconstruction. if the",
    "          switch is on and no value is given, the value will be",
    "          calculated automatically from lowb maps",
    "  -dsi, --dsi",
    "          indicates that the data is dsi",
    "  -oe, --output_entropy",
    "          output entropy map",
};

// Here the image-orientation options (ShowOrientationUsage, OrientationUsageReconstruction).

const char* const kUsageTail[] = {
    "  -p, --paddings <number>",
    "          number of 0 paddings for input raw data file prefix. default",
    "          value is 3",
    "  -sn, --start_number <number>",
    "          start number of the input filename numbering. default is 1, meaning ",
    "          the first filename in the series is prefix001.img",
    "  -h, --help ",
    "          display this help",
    "",
    "Example: ",
    "",
    "  assume the raw dsi data has 514 diffusion volumes and 4 lowb(b0) volumes.",
    "",
    "  1. normal reconstruction - ",
    "",
    "        lobeforge raw/dsi 515 181 recon_out",
    "",
    "  2. to reconstruct using only part of the raw images - ",
    "",
    "        lobeforge raw/dsi 251 181 recon_out -b0 4",
    "",
    "     in this case, -b0 must be specified as the program would assume",
    "     (518-251+1) as the number of b0's, which is apparently wrong",
    "",
    "  3. to reconstruct using part of a reconstruction matrix - ",
    "",
    "        lobeforge raw/dsi 515 181 recon_out -mat DSI_matrix_1419x181.dat",
    "",
    "     in this case, the given matrix has to be in format of n by 181 (the",
    "     same number of output directions). The program will use the top 515",
    "     rows of the matrix to reconstruct",
    "",
    "Note:",
    "  starting from v0.2, raw data file(s) can be nifti format and can be one big 4D image.",
    "",
};

// In the order given to the parser.
const ToolSwitch kSwitches[] = {
    {"-p", "--paddings", 1},
    {"-h", "--help", 0},
    {"-bg", "--subtract_background", 1},
    {"-s", "--sharpness", 2},
    {"-mat", "--matrix", 1},
    {"-b0", "--number_of_b0", 1},
    {"-f", "--filter", 1},
    {"-fp", "--filter_power", 1},
    {"-nt", "--no_tensor_output", 0},
    {"-iop", "--image_orientation_patient", 6},
    {"-axial", "--axial", 0},
    {"-sag", "--sagittal", 0},
    {"-cor", "--coronal", 0},
    {"-info", "--image_info", 1},
    {"-sn", "--start_number", 1},
    {"-ot", "--output_type", 1},
    {"-dsi", "--dsi", 0},
    {"-oe", "--output_entropy", 0},
    {"-cnr", "--output_cnr", 0},
};

const ToolStream kOut = ToolStdout;
const ToolStream kErr = ToolStderr;

// The values are positions in kMessages, so an entry is added, moved or removed in both lists
// together.
enum MessageId
{
  kMsgUnrecognizedSwitch,
  kMsgMissingArguments,
  kMsgInvalidDirections,
  kMsgInvalidOutputDirections,
  kMsgNoRawFile,
  kMsgUnrecognizedOutputType,
  kMsgNoDsiPath,
  kMsgCannotLoadImage,
  kMsgIopMissingArgument,
  kMsgInfoMissingArgument,
  kMsgNoInfoFile,
  kMsgCannotReadImageInfo,
  kMsgCannotLoadOrientation,
  kMsgMatrixNeedsB0,
  kMsgFilterMissingArgument,
  kMsgErrorReadingMatrix,
  kMsgErrorReadingVectors,
  kMsgErrorOpeningConnections,
  kMsgErrorReadingConnections,
  kMsgErrorReadingSharpness,
  kMsgErrorReadingFilter,
  kMsgWrongVolumeCount,
  kMsgCannotReadFile,
  kMsgCannotCreateFile,
  kMsgCannotWriteMap,
  kMsgCannotWriteOptionalMap,
  kMsgCannotWriteInfo,
  kMsgOutOfMemory,
};

// Status of the messages that only inform; the others carry the exit status 0 or 1.
const int kGoOn = LobeForge::kContinue;
static_assert(kGoOn == kToolContinue, "the tool steps go on with the shared result");

// Indexed by MessageId.
const ToolMessage kMessages[] = {
    {"\nUnrecognized switch '%s'.\n", kErr, 1, true},
    {"\nMissing argument(s).\n", kErr, 1, true},
    {"\nInvalid NUMBER_OF_DIRECTIONS '%s'.\n", kErr, 1, true},
    {"\nInvalid NUMBER_OF_OUTPUT_DIRS '%s'.\n", kErr, 1, true},
    {"\nCan not find given raw data file.\n", kErr, 1, false},
    {"\nUnrecognized output type '%s'.\n", kErr, 0, true},
    {"\nCan not find environment variable %DSI_PATH%.\n", kOut, kGoOn, false},
    {"\nCan not load image data from %s\n", kErr, 1, false},
    {"\nMissing argument(s) for -iop or --image_orientation_patient.\n", kErr, 0, true},
    {"\nMissing argument(s) for -info or --image_info.\n", kErr, 0, true},
    {"\nDid not find image info file '%s'. Default info being used.\n", kOut, kGoOn, false},
    {"\nCan not read image info from %s.\n", kErr, 1, false},
    {"\nCannot load image orientation matrix from %s\n", kErr, 1, false},
    {"Missing argument. '-b0' must be given when reconstruction matrix file is specified.\n", kErr, 1, false},
    {"Missing argument for '-f' or '--filter'.\n", kErr, 1, false},
    {"\nError reading matrix file %s\n", kErr, 1, false},
    {"\nError reading vector file %s\n", kErr, 1, false},
    {"\nError opening connection file %s\n", kErr, 1, false},
    {"\nError reading connection file %s\n", kErr, 1, false},
    {"\nError reading sharpness file %s\n", kErr, 1, false},
    {"\nError reading filter file %s\n", kErr, 1, false},
    {"\nThe number of raw image files is not correct. Required %s images. Found %s images.\n", kErr, 1,
     false},
    {"\nCan not read file %s\n", kErr, 1, false},
    {"\nCan not create file %s\n", kErr, 1, false},
    {"\nCan not write to file %s\n", kErr, 1, false},
    {"\nCan not write to file %s\n", kErr, 1, false},
    {"Can not write file %s\n", kErr, kGoOn, false},
    {"\nNot enough memory.\n", kErr, 1, false},
};

const char kHint[] = "Type 'lobeforge --help' for more information.\n";

// Progress texts of the run, in the order they appear.
const char kTextVolume[] = "\nVolume dimension: %d %d %d\nVoxel size: %.3f %.3f %.3f\n";
const char kTextReadingMatrix[] = "Reading recon matrix...";
const char kTextMatrixUsed[] = "done\nMatrix file being used: %s\n";
const char kTextBackground[] = "\nBackground subtraction: %.1f\n";
const char kTextReconstructing[] = "\nReconstructing data...     ";
const char kTextWritingB0[] = "\nWriting b0 map...";
// This text and those below begin by ending the line of the step before, so leaving out the
// optional entropy or CNR text still gives complete lines.
const char kTextWritingDwi[] = "Done. \nWriting dwi map...";
const char kTextWritingEntropy[] = "Done. \nWriting entropy map...";
const char kTextWritingCnr[] = "Done. \nWriting cnr map...";
const char kTextCompleted[] = "Done.\nReconstruction completed successfully.\n";

// Output volumes: file words, intent names and descriptions.
const char kDescripOdf[] = "ODF file by lobeforge. Saved as N*x*y*z for fast I/O.";
const char kDescripPeaks[] = "ODF max file by lobeforge. Saved as N*x*y*z for fast I/O.";
const char kIntentOdf[] = "ODF";
const char kIntentPeaks[] = "ODF max index";

// ---------------------------------------------------------------------------------------------------------

// Indexed by OrientationMessage.
const MessageId kOrientationMessages[] = {kMsgIopMissingArgument, kMsgInfoMissingArgument, kMsgNoInfoFile,
                                          kMsgCannotReadImageInfo, kMsgCannotLoadOrientation};

// Takes the leading number and ignores what follows it. Text without a number gives 0, and a
// number out of range the nearest long, so callers clamp or test the result before they narrow it
// to int.
long ToLong(const std::string& text)
{
  return std::strtol(text.c_str(), nullptr, 10);
}
double ToDouble(const std::string& text)
{
  return std::strtod(text.c_str(), nullptr);
}

// A direction count: the whole token a decimal number from 1 up.
bool ParseCount(const std::string& text, int& value)
{
  // strtol reports overflow through errno and never clears it, so it is reset first. The end
  // pointer must reach the terminator: "515" passes, "515x" and "0" do not.
  errno = 0;
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || !end || *end != '\0' || errno == ERANGE || number < 1 || number > INT_MAX)
    return false;
  value = static_cast<int>(number);
  return true;
}

// The format must hold exactly one int conversion: "DSI_vectors_%d.dat" with 181 gives
// "DSI_vectors_181.dat". The result is cut at 63 characters.
std::string Format(const char* format, int value)
{
  char text[64];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

// Clearing the whole field first keeps the tail of an earlier, longer text out of the header, and
// copying at most size - 1 characters leaves a closing zero.
void SetText(char* field, size_t size, const char* text)
{
  std::memset(field, 0, size);
  std::strncpy(field, text, size - 1);
}

// Every value of a block of any size goes out, in pieces the writer's int count can carry.
bool WriteBlock(NiftiIO& io, const void* data, size_t bytes)
{
  const char* p = static_cast<const char*>(data);
  // 2^30 bytes stay below the int limit and are a multiple of the 2- and 4-byte values written
  // here, so no value is split between two calls.
  const size_t piece = size_t(1) << 30;
  while (bytes > 0)
  {
    const size_t n = std::min(bytes, piece);
    if (!io.WriteDataBlock(p, static_cast<int>(n)))
      return false;
    p += n;
    bytes -= n;
  }
  return true;
}

// The whole of a small file (an image-information file); false when it cannot be read.
bool ReadSmallFile(const std::string& path, std::string& text)
{
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file)
    return false;
  text.clear();
  char buffer[4096];
  size_t n = 0;
  // fread returns 0 both at the end and on an error, so ferror decides afterwards. Appending by
  // length keeps zero bytes in the text.
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
    text.append(buffer, n);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

// X, Y, Z of a header: dimensions the image does not have count as 1.
void SpatialDims(const nifti_1_header& header, int* dims3)
{
  for (int i = 0; i < 3; ++i)
    dims3[i] = header.dim[0] > i ? std::max<int>(header.dim[i + 1], 1) : 1;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// Raw slices. A source fills, for one z, block k (S int16 values) of its output with slice z of raw volume k,
// k = 0 .. count - 1, where volume k is the k-th volume of the run (series file s + k, or volume index k).

class SliceSource
{
public:
  virtual ~SliceSource() = default;
  // False on a read failure, with the name of the file that failed.
  virtual bool ReadSlice(int z, short* out, std::string& failed) = 0;
};

namespace
{
// One file a volume. Every file keeps its own data stream, which only moves forward from slice to slice, so
// a compressed file is inflated once; files beyond the process's descriptor budget are opened per read.
class SeriesSource : public SliceSource
{
public:
  SeriesSource(std::vector<std::string> names, const int* dims3)
      : m_listNames(std::move(names)), m_listFiles(m_listNames.size()), m_listChecked(m_listNames.size(), 0)
  {
    std::copy(dims3, dims3 + 3, m_nDim);
    m_nSlice = static_cast<long long>(m_nDim[0]) * m_nDim[1];
    rlimit limit{};
    // Descriptors the series may hold open, after 64 are set aside for the rest of the process: a
    // limit of 1024 leaves 960, and a limit that cannot be asked for counts as 256.
    long long budget = 256;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      budget = static_cast<long long>(limit.rlim_cur) - 64;
    else if (limit.rlim_cur == RLIM_INFINITY)
      budget = LLONG_MAX;
    m_nKeptOpen =
        static_cast<size_t>(std::clamp<long long>(budget, 0, static_cast<long long>(m_listNames.size())));
  }

  bool ReadSlice(int z, short* out, std::string& failed) override
  {
    for (size_t k = 0; k < m_listNames.size(); ++k)
    {
      short* dst = out + static_cast<long long>(k) * m_nSlice;
      std::fill(dst, dst + m_nSlice, short(0));
      // A file is checked when its first slice is wanted, which is also when its stream is opened.
      // A missing file or one of another size therefore stops the run at the first slice read, not
      // in the constructor.
      if (!m_listChecked[k] && !Check(k))
      {
        failed = m_listNames[k];
        return false;
      }
      // Fits in int because ReadRawHeader refuses volumes of more than INT_MAX voxels and Check
      // holds each file to the same dimensions.
      const int start = static_cast<int>(z * m_nSlice);
      const int count = static_cast<int>(m_nSlice);
      const bool ok = m_listFiles[k] ? m_listFiles[k]->ReadAsShort(dst, start, count)
                                     : NiftiIO::ReadAsShort(m_listNames[k].c_str(), dst, start, count);
      if (!ok)
      {
        failed = m_listNames[k];
        return false;
      }
    }
    return true;
  }

private:
  // Every file must hold a volume of the first file's X, Y and Z.
  bool Check(size_t k)
  {
    std::unique_ptr<NiftiIO> io(new NiftiIO());
    nifti_1_header header;
    if (!io->Open(m_listNames[k].c_str(), &header, 0))
      return false;
    int dims[3];
    SpatialDims(header, dims);
    if (dims[0] != m_nDim[0] || dims[1] != m_nDim[1] || dims[2] != m_nDim[2])
      return false;
    // Beyond the budget the reader goes away when this method returns and m_listFiles[k] stays
    // null, which is how ReadSlice knows to read by name instead.
    if (k < m_nKeptOpen)
      m_listFiles[k] = std::move(io);
    m_listChecked[k] = 1;
    return true;
  }

  std::vector<std::string> m_listNames;
  std::vector<std::unique_ptr<NiftiIO>> m_listFiles;
  std::vector<char> m_listChecked;
  size_t m_nKeptOpen = 0;
  int m_nDim[3] = {0, 0, 0};
  long long m_nSlice = 0;
};

// Index of every dimension beyond x, y, z for volume k: the volume axis takes k, the others that exist 0.
void VolumeIndex(int axis, int k, int* index7)
{
  for (int d = 3; d < 7; ++d)
    index7[d] = 0;
  // Axis numbers count from 1 as in the header's dim: axis 4 sets index7[3] and axis 5 sets
  // index7[4].
  index7[axis - 1] = k;
}

// A plain multi-volume file: each slice is read where it lies, so the file is read once in all.
class MultiVolumeSource : public SliceSource
{
public:
  MultiVolumeSource(NiftiIO& raw, const std::string& name, int axis, int count, long long slice)
      : m_raw(raw), m_strName(name), m_nAxis(axis), m_nCount(count), m_nSlice(slice)
  {
  }

  bool ReadSlice(int z, short* out, std::string& failed) override
  {
    // -1 takes an axis whole and a number picks one place on it, so this reads x and y in full at
    // one z. VolumeIndex sets the entries from 3 on for each volume and leaves the first three
    // alone.
    int index[7] = {-1, -1, z, 0, 0, 0, 0};
    for (int k = 0; k < m_nCount; ++k)
    {
      short* dst = out + static_cast<long long>(k) * m_nSlice;
      std::fill(dst, dst + m_nSlice, short(0));
      VolumeIndex(m_nAxis, k, index);
      if (!m_raw.ReadCollapsedAsShort(dst, index[0], index[1], index[2], index[3], index[4], index[5],
                                      index[6]))
      {
        failed = m_strName;
        return false;
      }
    }
    return true;
  }

private:
  // Borrowed, not owned: the tool's m_pRaw must outlive this source.
  NiftiIO& m_raw;
  std::string m_strName;
  int m_nAxis;
  int m_nCount;
  long long m_nSlice;
};

// A compressed multi-volume file cannot be read slice by slice across volumes without inflating it again for
// every slice. It is inflated once, in file order, into a slice-major int16 copy (slice z of all volumes side
// by side): in memory when that fits the limit, else in a temporary file that only this process can reach
// (created with mkstemp and unlinked at once).
class InflatedSource : public SliceSource
{
public:
  InflatedSource(const std::string& name, int count, int slices, long long slice)
      : m_strName(name), m_nCount(count), m_nSlices(slices), m_nSlice(slice)
  {
  }

  // Closing the descriptor also gives back the disk space, since the file was unlinked right after
  // it was created.
  ~InflatedSource() override
  {
    if (m_nFile >= 0)
      ::close(m_nFile);
  }

  enum Result
  {
    kOk,
    kCannotRead,
    kCannotCreate,
    kCannotWrite
  };

  // Inflates the first `count` volumes along `axis`. failed receives the file that failed.
  Result Inflate(NiftiIO& raw, int axis, long long memoryLimit, std::string& failed)
  {
    const long long bytes = BlockBytes() * m_nSlices;
    if (bytes <= memoryLimit)
      m_listData.assign(static_cast<size_t>(bytes / 2), 0);
    else
    {
      // With an error code argument an unusable temporary folder is reported rather than thrown,
      // and /tmp is tried instead.
      std::error_code ec;
      std::string folder = std::filesystem::temp_directory_path(ec).string();
      if (ec || folder.empty())
        folder = "/tmp";
      std::string path = folder + "/lobeforge-XXXXXX";
      // mkstemp replaces the X's in place, so it needs a writable, zero-terminated copy of the
      // name.
      std::vector<char> pattern(path.begin(), path.end());
      pattern.push_back('\0');
      m_nFile = ::mkstemp(pattern.data());
      if (m_nFile < 0)
      {
        failed = path;
        return kCannotCreate;
      }
      // Kept for failure messages only: after the unlink the name no longer leads to the file, and
      // the data go through the descriptor.
      m_strTemporary = pattern.data();
      ::unlink(pattern.data());
    }

    std::vector<short> slice(static_cast<size_t>(m_nSlice));
    int index[7] = {-1, -1, 0, 0, 0, 0, 0};
    // Volumes outside and slices inside is the order in which the values lie in the file, so the
    // stream only moves forward. The other nesting would have to go back to the first volume for
    // each new slice.
    for (int k = 0; k < m_nCount; ++k)
    {
      VolumeIndex(axis, k, index);
      for (int z = 0; z < m_nSlices; ++z)
      {
        index[2] = z;
        std::fill(slice.begin(), slice.end(), short(0));
        if (!raw.ReadCollapsedAsShort(slice.data(), index[0], index[1], index[2], index[3], index[4],
                                      index[5], index[6]))
        {
          failed = m_strName;
          return kCannotRead;
        }
        // Where slice z of volume k goes. With 4 volumes of 100-voxel slices a block is 800 bytes,
        // so slice 2 of volume 3 starts at 2 * 800 + 3 * 100 * 2 = 2200. ReadSlice can then fetch
        // the slice of all volumes as one contiguous block.
        const long long at = BlockBytes() * z + static_cast<long long>(k) * m_nSlice * 2;
        if (m_nFile < 0)
          std::memcpy(reinterpret_cast<char*>(m_listData.data()) + at, slice.data(), slice.size() * 2);
        else if (!Transfer(true, slice.data(), slice.size() * 2, at))
        {
          failed = m_strTemporary;
          return kCannotWrite;
        }
      }
    }
    return kOk;
  }

  bool UsesFile() const { return m_nFile >= 0; }

  bool ReadSlice(int z, short* out, std::string& failed) override
  {
    const long long at = BlockBytes() * z;
    if (m_nFile < 0)
    {
      std::memcpy(out, reinterpret_cast<const char*>(m_listData.data()) + at,
                  static_cast<size_t>(BlockBytes()));
      return true;
    }
    if (Transfer(false, out, static_cast<size_t>(BlockBytes()), at))
      return true;
    failed = m_strTemporary;
    return false;
  }

private:
  long long BlockBytes() const { return static_cast<long long>(m_nCount) * m_nSlice * 2; }

  // Moves all the bytes or fails. pread and pwrite take the position as an argument and may move
  // fewer bytes than asked, so pointer, count and position advance together; a call interrupted by
  // a signal is repeated.
  bool Transfer(bool write, void* data, size_t bytes, long long at)
  {
    char* p = static_cast<char*>(data);
    while (bytes > 0)
    {
      const ssize_t n = write ? ::pwrite(m_nFile, p, bytes, static_cast<off_t>(at))
                              : ::pread(m_nFile, p, bytes, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR)
        continue;
      // A read of 0 bytes means the end of the file. Treating it as a failure keeps the loop from
      // running forever on a file that is too short.
      if (n <= 0)
        return false;
      p += n;
      bytes -= static_cast<size_t>(n);
      at += n;
    }
    return true;
  }

  std::string m_strName;
  int m_nCount;
  int m_nSlices;
  long long m_nSlice;
  std::vector<short> m_listData;
  int m_nFile = -1;
  std::string m_strTemporary;
};
} // namespace

namespace
{
constexpr int kGroup = 6; // voxels reconstructed together
constexpr int kTile = 8;  // output directions summed together; the matrix stride is a multiple of it

// odf[g * stride + j] = the sum over r = 0 .. rows - 1, in ascending r and in float, of
// matrix[r * stride + j] * signal[r * kGroup + g]. A kGroup x kTile block of sums stays in registers while r
// runs, so every matrix value is loaded once per group of voxels and no partial sum goes back to memory.
void MultiplyGroup(const float* __restrict matrix, int rows, int stride, const float* __restrict signal,
                   float* __restrict odf)
{
  // A GCC and Clang vector type of four floats, whose + and * work element by element.
  typedef float Vec4 __attribute__((vector_size(16)));
  constexpr int kParts = kTile / 4;
  // Each turn writes kTile columns for kGroup voxels, so stride must be a multiple of kTile and
  // odf must hold kGroup * stride floats even when fewer voxels are in use. For 181 directions the
  // stride is 184, hence 23 turns.
  for (int j0 = 0; j0 < stride; j0 += kTile)
  {
    Vec4 sum[kGroup][kParts] = {};
    for (int r = 0; r < rows; ++r)
    {
      const float* mr = matrix + static_cast<size_t>(r) * stride + j0;
      // Filled value by value because the matrix storage is only sure to be aligned for float, not
      // for a 16-byte load.
      Vec4 m[kParts];
      for (int p = 0; p < kParts; ++p)
        m[p] = Vec4{mr[4 * p], mr[4 * p + 1], mr[4 * p + 2], mr[4 * p + 3]};
      const float* s = signal + static_cast<size_t>(r) * kGroup;
      for (int g = 0; g < kGroup; ++g)
      {
        const Vec4 sg = {s[g], s[g], s[g], s[g]};
        for (int p = 0; p < kParts; ++p)
          sum[g][p] += m[p] * sg;
      }
    }
    for (int g = 0; g < kGroup; ++g)
      for (int p = 0; p < kParts; ++p)
        for (int k = 0; k < 4; ++k)
          odf[static_cast<size_t>(g) * stride + j0 + 4 * p + k] = sum[g][p][k];
  }
}
} // namespace

// ---------------------------------------------------------------------------------------------------------

void get_recon_matrix_N(std::string folder, int directions, int& matrixRows, int& first, int& last)
{
  // Looks the direction count up in a text table with four ints a line, the first being the count
  // to match. Reading stops at the match or at the first line without four numbers. A missing
  // table is told by matrixRows 0, with first and last left untouched.
  CMyUtils::toValidatePath(folder);
  std::FILE* file = std::fopen((folder + "DSI_matrix_pairs.txt").c_str(), "r");
  if (!file)
  {
    matrixRows = 0;
    return;
  }
  char line[1024];
  while (std::fgets(line, sizeof(line), file))
  {
    int values[4];
    if (std::sscanf(line, "%d %d %d %d", &values[0], &values[1], &values[2], &values[3]) != 4)
      break;
    matrixRows = values[1];
    first = values[2];
    last = values[3];
    if (values[0] == directions)
    {
      // last is clamped first because it then bounds first, which gives 0 <= first <= last <=
      // directions. For 100 directions a line with 8 and 147 becomes 8 and 100.
      last = std::clamp(last, 0, directions);
      first = std::min(std::clamp(first, 0, directions), last);
      break;
    }
  }
  std::fclose(file);
}

// Marks the directions that no neighbour beats. All start as peaks and each pair clears its loser,
// so one lost comparison is enough. With odf {1, 3, 2} and pairs (0,1) and (1,2), the first pair
// clears 0 and the second clears 2, leaving {0, 1, 0}. On a tie the first of the pair loses, so
// two equal neighbours do not both survive. A direction in no pair keeps its flag. The pairs must
// hold indexes below n, which LoadTables checks.
void LobeForge::FindPeaks(const float* odf, int n, const short* pairs, int pairCount, short* flags)
{
  std::fill(flags, flags + n, short(1));
  for (int i = 0; i < pairCount; ++i)
  {
    const int a = pairs[2 * i];
    const int b = pairs[2 * i + 1];
    // Flags are 0 or 1: the winner keeps its flag, the loser's is cleared.
    const short aWins = odf[a] > odf[b];
    flags[b] &= static_cast<short>(1 - aWins);
    flags[a] &= aWins;
  }
}

// Estimates the background as the mean of the histogram's first hump, the bins below the first
// strict local minimum. Each bin counts with its centre, (q + 0.5) * width. With width 10 and bins
// 30, 10, 5, 20 the valley is bin 2, the sum is 5 * 30 + 15 * 10 = 300 over 40 values, and the
// result is 7.5.
float LobeForge::GetMeanBackground(const short* values, long count)
{
  const int kBins = 50;
  long bins[kBins];
  const double width = CMyMath::Histogram(values, count, bins, kBins, nullptr);
  int valley = 0;
  for (int i = 1; i <= kBins - 2; ++i)
  {
    if (bins[i] < bins[i - 1] && bins[i] < bins[i + 1])
    {
      valley = i;
      break;
    }
  }
  // Without a valley, or with one beyond bin 20 of the 50, the low values do not stand apart as a
  // background; 0 makes the later subtraction do nothing.
  if (valley == 0 || valley > 20)
    return 0.0f;
  float sum = 0.0f;
  long total = 0;
  for (int q = 0; q < valley; ++q)
  {
    sum = static_cast<float>(sum + (q + 0.5) * width * static_cast<double>(bins[q]));
    total += bins[q];
  }
  if (total == 0)
    return 0.0f;
  return sum / static_cast<float>(total);
}

// ---------------------------------------------------------------------------------------------------------

LobeForge::LobeForge(std::ostream& out, std::ostream& err)
    : m_out(out), m_err(err), m_pImageInfo(new ImageInfoParser(nullptr))
{
  std::memset(&m_header, 0, sizeof(m_header));
}

LobeForge::~LobeForge() = default;

// Builds a new object for each call, so no state passes from one run to the next.
int LobeForge::Main(int argc, char** argv, std::ostream& out, std::ostream& err)
{
  LobeForge tool(out, err);
  return tool.Run(argc, argv);
}

void LobeForge::ShowHelp(std::ostream& out)
{
  ShowUsage(out, kUsageHead, OrientationUsageReconstruction, kUsageTail);
}

// Gives back a status along with printing, so a stage can report a failure and leave in one
// statement.
int LobeForge::Report(int id, const std::vector<std::string>& values)
{
  return PrintToolMessage(kMessages[id], values, kHint, m_out, m_err);
}

int LobeForge::Report(int id, const std::string& value)
{
  return Report(id, std::vector<std::string>{value});
}

// The order is fixed by the data: Reconstruct needs the tables and counts of Prepare, WriteMaps
// needs the maps Reconstruct filled, and Finish may commit only once every output is written.
// Running out of memory in any stage ends here as an ordinary message and status, without a
// commit.
int LobeForge::Run(int argc, char** argv)
{
  try
  {
    int status = Prepare(argc, argv);
    if (status != kContinue)
      return status;
    status = Reconstruct();
    if (status != kContinue)
      return status;
    status = WriteMaps();
    if (status != kContinue)
      return status;
    return Finish();
  }
  catch (const std::bad_alloc&)
  {
    return Report(kMsgOutOfMemory);
  }
}

// Each step runs only if the ones before it returned kContinue, because they build on each other:
// CountVolumes needs the layout and the prefixes from ReadRawHeader, and LoadTables prints the
// dimensions. ReadBackground comes last, since it reads a whole volume and the cheaper checks
// should fail first.
int LobeForge::Prepare(int argc, char** argv)
{
  int status = ReadCommandLine(argc, argv);
  if (status == kContinue)
    status = ReadRawHeader();
  // -axial is accepted and keeps the orientation; the image-information document read stays for the
  // Analyze output's copy.
  if (status == kContinue)
    status = ReadRawOrientation(*m_pParser, *m_pRaw, m_strInfoPrefix, false, *m_pImageInfo, m_fOrientation,
                                m_nSliceOrder,
                                [this](OrientationMessage message, const std::string& value)
                                { return Report(kOrientationMessages[message], value); });
  if (status == kContinue)
    status = CountVolumes();
  if (status == kContinue)
    status = LoadTables();
  if (status != kContinue)
    return status;

  // Volume count
  const long long required = m_nB0Option >= 1 ? static_cast<long long>(m_nB0Option) - 1 + m_nDirections
                                              : static_cast<long long>(m_nDirections);
  if (m_nVolumesFound < required)
    return Report(kMsgWrongVolumeCount, {std::to_string(required), std::to_string(m_nVolumesFound)});
  // Index of the last b0 volume, which serves as encoding 0, so the b0 volumes are 0 to m_nLastB0.
  // With 518 volumes, 515 directions and no -b0 it is 518 - 515 = 3, that is four b0 volumes; -b0
  // 4 gives the same 3 directly.
  m_nLastB0 = m_nB0Option >= 1 ? m_nB0Option - 1 : m_nVolumesFound - m_nDirections;

  status = ReadBackground();
  if (status != kContinue)
    return status;

  // The raw data's image-information file, the one the orientation is read from, goes beside the
  // outputs, with them.
  const std::string rawInfo = m_strInfoPrefix + ".info";
  // A missing or unreadable information file is passed over in silence, but a copy that cannot be
  // written ends the run.
  std::string infoText;
  if (CMyUtils::pathExist(rawInfo) && ReadSmallFile(rawInfo, infoText))
  {
    // The last character of the output prefix is dropped before the extension goes on: a prefix
    // "out_" would give "out.info".
    const std::string copy = m_strPrefix.substr(0, m_strPrefix.size() - 1) + ".info";
    if (!m_outputs.WriteFile(copy, infoText.data(), infoText.size()))
      return Report(kMsgCannotWriteMap, copy);
  }
  return kContinue;
}

int LobeForge::ReadCommandLine(int argc, char** argv)
{
  m_strProgram = argc > 0 && argv[0] ? argv[0] : "";
  m_pParser.reset(new CMyCmdParser(argc, argv));
  const CMyCmdParser& parser = *m_pParser;

  // The 0 is an exit status and not kContinue, so Run hands it straight back and no file is
  // opened.
  if (argc < 2 || parser.HasSwitch("-h", "--help"))
  {
    ShowHelp(m_out);
    return 0;
  }
  std::vector<std::string> positional;
  const std::string unknown = ExtractPureArguments(parser, kSwitches, &positional);
  if (!unknown.empty())
    return Report(kMsgUnrecognizedSwitch, unknown);
  if (positional.size() < 4)
    return Report(kMsgMissingArguments);
  if (!ParseCount(positional[1], m_nDirections))
    return Report(kMsgInvalidDirections, positional[1]);
  // The output directions are a dimension of the output volumes (int16) and indexes of the neighbour table.
  if (!ParseCount(positional[2], m_nOutputDirections) || m_nOutputDirections > SHRT_MAX)
    return Report(kMsgInvalidOutputDirections, positional[2]);

  // Series numbering and the raw data
  m_nPadding =
      static_cast<int>(std::clamp<long>(ToLong(parser.GetArgument("-p", "--paddings", 1, "3")), 1, 64));
  // A negative or too large start falls back to 1, while 0 is accepted for series numbered from
  // zero. Text without a number also gives 0.
  const long start = ToLong(parser.GetArgument("-sn", "--start_number", 1, "1"));
  m_nStart = start < 0 || start > INT_MAX ? 1 : static_cast<int>(start);
  m_strRawArgument = positional[0];
  m_strRaw = get_valid_nifti_filename(m_strRawArgument, m_nStart, m_nPadding);
  if (m_strRaw.empty())
    return Report(kMsgNoRawFile);

  // Output type and prefix
  m_strOutputType = parser.GetArgument("-ot", "--output_type", 1, "nii");
  const ReconOutputType* type = FindOutputType(m_strOutputType);
  if (!type)
    return Report(kMsgUnrecognizedOutputType, m_strOutputType);
  m_strExtension = type->extension;
  m_strPrefix = OutputPrefix(positional[3]);

  // Numbers and flags
  m_fSharpness = static_cast<float>(ToDouble(parser.GetArgument("-s", "--sharpness", 1, "0")));
  m_fFilterPower = static_cast<float>(ToDouble(parser.GetArgument("-fp", "--filter_power", 1, "1")));
  // Values below 1 count as not given: Prepare then works the number of b0 volumes out from the
  // volumes found.
  const long b0 = ToLong(parser.GetArgument("-b0", "--number_of_b0", 1, "0"));
  m_nB0Option = static_cast<int>(std::clamp<long>(b0, INT_MIN, INT_MAX));
  m_bEntropy = parser.HasSwitch("-oe", "--output_entropy");
  m_bCnr = parser.HasSwitch("-cnr", "--output_cnr");
  m_bDsi = parser.HasSwitch("-dsi", "--dsi");

  // Reconstruction table folder: $DSI_PATH, else the folder installed beside the program.
  m_strDsiFolder = CMyUtils::getEnv("DSI_PATH");
  if (m_strDsiFolder.empty())
  {
    // Said only when the matrix, too, has to come from that folder. The run goes on either way, so
    // the status is not used.
    if (!parser.HasSwitch("-mat", "--matrix"))
      Report(kMsgNoDsiPath);
    m_strDsiFolder = DataPath::DefaultDataDir(m_strProgram.c_str());
  }
  return kContinue;
}

int LobeForge::ReadRawHeader()
{
  m_pRaw.reset(new NiftiIO());
  if (!m_pRaw->Open(m_strRaw.c_str(), &m_header, 0))
    return Report(kMsgCannotLoadImage, m_strRaw);
  const short* dim = m_header.dim;
  m_layout = GetRawLayout(m_header);
  SpatialDims(m_header, m_nDim);
  for (int i = 0; i < 3; ++i)
    m_fVoxelSize[i] = m_header.pixdim[i + 1];
  m_nSliceVoxels = static_cast<long long>(m_nDim[0]) * m_nDim[1];
  m_nVoxels = m_nSliceVoxels * m_nDim[2];
  // Voxel numbers of the readers are 32-bit.
  long long total = 1;
  for (int d = 1; d <= std::min<int>(dim[0], 7); ++d)
    total *= std::max<int>(dim[d], 1);
  // The volume test also covers every slice start that SeriesSource narrows to int; the total
  // takes in all volumes of a multi-volume file. Both are computed in 64 bits so that a product
  // past INT_MAX is seen.
  if (m_nVoxels > INT_MAX || total > INT_MAX)
    return Report(kMsgCannotLoadImage, m_strRaw);

  const std::string extension = CMyUtils::getFileExtension(m_strRaw);
  m_bCompressed = extension == "gz";
  // The file extension of a compressed image is just "gz", so the full ending is put back here;
  // SeriesFileName and CountVolumes need it to build and match names.
  m_strInputExtension = m_bCompressed ? ".nii.gz" : "." + extension;
  m_strRawPrefix = get_nifti_prefix(m_strRaw, true, m_nPadding);
  m_strInfoPrefix = m_layout == RawSeries ? m_strRawPrefix : get_nifti_prefix(m_strRaw, false, m_nPadding);
  return kContinue;
}

// Name of the k-th volume file of a series, with sequence counted from 0. Padding 3 and start 1
// turn sequence 0 into 001 and sequence 999 into 1000, as the width is a minimum and never cuts
// digits. The sum is made in 64 bits, so a start near INT_MAX does not overflow.
std::string LobeForge::SeriesFileName(long long sequence) const
{
  char digits[64];
  std::snprintf(digits, sizeof(digits), "%0*lld", m_nPadding, static_cast<long long>(m_nStart) + sequence);
  return m_strRawPrefix + digits + m_strInputExtension;
}

// Sets the range of encodings for the DWI map and the number of volumes present. For multi-volume
// files that number is the size of header dimension 4 or 5; for a series the matching files are
// counted, whatever their numbers, so a gap in the numbering shows only when SeriesSource opens
// the files.
int LobeForge::CountVolumes()
{
  // DWI range
  m_nDwiFirst = 1;
  m_nDwiLast = m_nDirections - 1;
  if (m_bDsi)
  {
    // The DSI range is cut to the encodings that exist: 515 directions give 8 to 305, 251 give 8
    // to 147, and 100 give 8 to 99. With 8 or fewer the range is empty, which Reconstruct allows
    // for.
    m_nDwiFirst = 8;
    m_nDwiLast = std::min(m_nDwiLast, m_nDirections <= 300 ? 147 : 305);
  }

  if (m_layout != RawSeries)
  {
    m_nVolumesFound = m_header.dim[m_layout == RawMultiVolume4 ? 4 : 5];
    return kContinue;
  }
  // Series: the files in the raw prefix's folder named prefix + anything + extension, hidden files left out.
  const std::string folder = CMyUtils::getFilePath(m_strRawPrefix);
  const std::string stem = m_strRawPrefix.substr(folder.size());
  const std::string& ext = m_strInputExtension;
  int count = 0;
  for (const std::string& name : CMyUtils::scanDirectory(folder.empty() ? "." : folder))
  {
    // The length test keeps the prefix and the extension from matching the same characters, and
    // keeps the subtraction below from wrapping around.
    if (name.empty() || name[0] == '.' || name.size() < stem.size() + ext.size())
      continue;
    if (name.compare(0, stem.size(), stem) != 0 ||
        name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
      continue;
    if (CMyUtils::isDirectory(folder + name))
      continue;
    ++count;
  }
  m_nVolumesFound = count;
  return kContinue;
}

// Reads every table before an output is created, and checks each binary file's size against R and
// N first, so a table made for other counts that is too small is refused by name. The start time
// is taken here, after the command line and the raw header are done.
int LobeForge::LoadTables()
{
  const CMyCmdParser& parser = *m_pParser;
  const int R = m_nDirections;
  const int N = m_nOutputDirections;

  // Matrix names
  std::string matrix1, matrix2;
  if (parser.GetNumberOfArguments("-mat", "--matrix") >= 1)
  {
    // A given matrix is tried as the path stands and then inside the table folder. It may have
    // more rows than are used, and the run may use only part of the raw volumes, so the number of
    // b0 volumes must be stated.
    matrix1 = parser.GetArgument("-mat", "--matrix", 1, "");
    matrix2 = m_strDsiFolder + matrix1;
    if (parser.GetNumberOfArguments("-b0", "--number_of_b0") < 1)
      return Report(kMsgMatrixNeedsB0);
  }
  else
  {
    char name[96];
    std::snprintf(name, sizeof(name), "DSI_matrix_%dx%d.dat", R, N);
    matrix1 = m_strDsiFolder + name;
  }

  m_out << FormatText(kTextVolume, m_nDim[0], m_nDim[1], m_nDim[2], m_fVoxelSize[0], m_fVoxelSize[1],
                      m_fVoxelSize[2]);
  m_startTime = std::time(nullptr);
  m_out << kTextReadingMatrix;
  m_out.flush();

  // File names
  const std::string vectorFile = m_strDsiFolder + Format("DSI_vectors_%d.dat", N);
  const std::string neighborFile = m_strDsiFolder + Format("DSI_neighbors_%d.dat", N);
  const std::string sharpnessFile = parser.GetNumberOfArguments("-s", "--sharpness") >= 2
                                        ? parser.GetArgument("-s", "--sharpness", 2, "")
                                        : m_strDsiFolder + Format("DSI_sharpness_%d.dat", R);
  std::string filterFile;
  if (parser.GetNumberOfArguments("-f", "--filter") >= 1)
  {
    filterFile = parser.GetArgument("-f", "--filter", 1, "");
    if (filterFile.empty())
      return Report(kMsgFilterMissingArgument);
  }

  // Matrix: R rows of N floats; a longer file gives its first R rows. A file too short for that is refused
  // rather than read with rows left unset.
  m_nStride = (N + kTile - 1) / kTile * kTile;
  // The stride is N rounded up to a multiple of kTile, for example 181 to 184. The padding columns
  // stay 0 and only yield sums that ReconstructSlice does not copy out.
  m_listMatrix.assign(static_cast<size_t>(R) * m_nStride, 0.0f);
  std::vector<float*> rows(R);
  for (int r = 0; r < R; ++r)
    rows[r] = &m_listMatrix[static_cast<size_t>(r) * m_nStride];
  // Computed in 64 bits; 515 rows of 181 floats need 372860 bytes.
  const long long matrixBytes = static_cast<long long>(R) * N * 4;
  auto readMatrix = [&](const std::string& path)
  {
    return !path.empty() && CMyUtils::getFileSize(path) >= matrixBytes &&
           CMatrixReader::Read(path.c_str(), rows.data(), N, R);
  };
  // For an automatic name matrix2 is empty, and readMatrix refuses an empty path, so only one file
  // is tried then.
  if (!readMatrix(matrix1) && !readMatrix(matrix2))
    return Report(kMsgErrorReadingMatrix, matrix1);
  m_out << FormatText(kTextMatrixUsed, matrix1.c_str());
  m_out.flush();

  // Output directions: read to check the table, not used further here.
  {
    std::vector<float> vectors(static_cast<size_t>(N) * 3, 0.0f);
    std::vector<float*> vectorRows(N);
    // The reader takes one pointer a row; here each row is the three floats of one direction, so
    // the file must hold at least 12 * N bytes.
    for (int j = 0; j < N; ++j)
      vectorRows[j] = &vectors[static_cast<size_t>(j) * 3];
    if (CMyUtils::getFileSize(vectorFile) < static_cast<long long>(N) * 12 ||
        !CMatrixReader::Read(vectorFile.c_str(), vectorRows.data(), 3, N))
      return Report(kMsgErrorReadingVectors, vectorFile);
  }

  // Neighbour pairs: every index must name an output direction.
  {
    std::FILE* file = std::fopen(neighborFile.c_str(), "rb");
    if (!file)
      return Report(kMsgErrorOpeningConnections, neighborFile);
    std::fclose(file);
    const long pairCount = CMyUtils::getFileSize(neighborFile) / 4;
    // A pair is two int16 values, 4 bytes. The upper bound keeps twice the pair count within int,
    // which FindPeaks relies on when it computes 2 * i + 1.
    if (pairCount < 1 || pairCount > INT_MAX / 2)
      return Report(kMsgErrorReadingConnections, neighborFile);
    m_listPairs.assign(static_cast<size_t>(pairCount) * 2, 0);
    std::vector<short*> pairRows(pairCount);
    for (long i = 0; i < pairCount; ++i)
      pairRows[i] = &m_listPairs[static_cast<size_t>(i) * 2];
    if (!CMatrixReader::Read(neighborFile.c_str(), pairRows.data(), 2, static_cast<int>(pairCount)))
      return Report(kMsgErrorReadingConnections, neighborFile);
    // Must come before the counting below and before FindPeaks, as both use these values as array
    // indexes without a further test.
    for (short index : m_listPairs)
    {
      if (index < 0 || index >= N)
        return Report(kMsgErrorReadingConnections, neighborFile);
    }
    // Neighbours of each direction from both sides of its pairs, in pair order.
    m_listNeighborStart.assign(static_cast<size_t>(N) + 1, 0);
    // Builds a compact neighbour list: count per direction, running sums, then fill. Pairs (0,1)
    // and (0,2) among three directions give starts 0, 2, 3, 4 and neighbours 1, 2, 0, 0, so
    // direction j owns the entries from start[j] up to, not including, start[j + 1].
    for (short index : m_listPairs)
      ++m_listNeighborStart[index + 1];
    for (int j = 0; j < N; ++j)
      m_listNeighborStart[j + 1] += m_listNeighborStart[j];
    m_listNeighbors.assign(m_listPairs.size(), 0);
    // A separate write position for each direction, because the start table itself must stay
    // unchanged for ReconstructSlice.
    std::vector<int> fill(m_listNeighborStart.begin(), m_listNeighborStart.end() - 1);
    for (size_t i = 0; i < m_listPairs.size(); i += 2)
    {
      const int a = m_listPairs[i];
      const int b = m_listPairs[i + 1];
      m_listNeighbors[fill[a]++] = b;
      m_listNeighbors[fill[b]++] = a;
    }
  }

  // Sharpness weights
  m_listSharpness.assign(R, 1.0);
  if (m_fSharpness != 0.0f)
  {
    // The weight of encoding r is its base raised to the sharpness factor. A factor of 0 would
    // make every weight 1, so the file is not even read then and need not exist.
    std::vector<float> bases(R, 0.0f);
    if (CMyUtils::getFileSize(sharpnessFile) < static_cast<long long>(R) * 4 ||
        !CVolumeReader::ReadRaw(sharpnessFile.c_str(), bases.data(), R))
      return Report(kMsgErrorReadingSharpness, sharpnessFile);
    for (int r = 0; r < R; ++r)
    {
      // A zero base would give an infinite weight with a negative factor, so it takes the next
      // encoding's base, or 1e-06 in the last place.
      if (bases[r] == 0.0f)
        bases[r] = r < R - 1 ? bases[r + 1] : 1e-06f;
      m_listSharpness[r] = std::pow(static_cast<double>(bases[r]), static_cast<double>(m_fSharpness));
    }
  }

  // Filter weights
  m_listFilter.assign(R, 1.0f);
  if (!filterFile.empty())
  {
    if (CMyUtils::getFileSize(filterFile) < static_cast<long long>(R) * 4 ||
        !CVolumeReader::ReadRaw(filterFile.c_str(), m_listFilter.data(), R))
      return Report(kMsgErrorReadingFilter, filterFile);
    // Raising to the power 1 changes nothing, so the default skips it and leaves the weights
    // exactly as read.
    if (m_fFilterPower != 1.0f)
    {
      for (float& f : m_listFilter)
        f = static_cast<float>(std::pow(static_cast<double>(f), static_cast<double>(m_fFilterPower)));
    }
  }
  return kContinue;
}

// Without the switch the background is 0 and nothing is printed. With a value the value is used as
// given, and with the bare switch it is estimated by GetMeanBackground from volume 0, which is a
// b0 volume.
int LobeForge::ReadBackground()
{
  const CMyCmdParser& parser = *m_pParser;
  m_fBackground = 0.0f;
  if (!parser.HasSwitch("-bg", "--subtract_background"))
    return kContinue;
  if (parser.GetNumberOfArguments("-bg", "--subtract_background") >= 1)
    m_fBackground = static_cast<float>(ToDouble(parser.GetArgument("-bg", "--subtract_background", 1, "0")));
  else
  {
    // Computed from the first raw volume.
    std::vector<short> volume(static_cast<size_t>(m_nVoxels), 0);
    std::string name;
    bool ok = false;
    if (m_layout == RawSeries)
    {
      name = SeriesFileName(0);
      nifti_1_header header;
      std::memset(&header, 0, sizeof(header));
      int dims[3] = {0, 0, 0};
      ok = NiftiIO::ReadHeader(name.c_str(), &header);
      SpatialDims(header, dims);
      // The sizes are compared before any voxel is read, because the buffer was made for the
      // dimensions of the first header. The short circuit also keeps a header that could not be
      // read from being followed by a data read.
      ok = ok && dims[0] == m_nDim[0] && dims[1] == m_nDim[1] && dims[2] == m_nDim[2] &&
           NiftiIO::ReadAsShort(name.c_str(), volume.data(), 0, static_cast<int>(m_nVoxels));
    }
    else
    {
      name = m_strRaw;
      int index[7] = {-1, -1, -1, 0, 0, 0, 0};
      VolumeIndex(m_layout == RawMultiVolume4 ? 4 : 5, 0, index);
      ok = m_pRaw->ReadCollapsedAsShort(volume.data(), index[0], index[1], index[2], index[3], index[4],
                                        index[5], index[6]);
    }
    if (!ok)
      return Report(kMsgCannotReadFile, name);
    m_fBackground = GetMeanBackground(volume.data(), static_cast<long>(m_nVoxels));
  }
  m_out << FormatText(kTextBackground, m_fBackground);
  m_out.flush();
  return kContinue;
}

// When the type has no magic of its own, the one copied from the input header stays.
void LobeForge::SetMagic(nifti_1_header* header) const
{
  const ReconOutputType* type = FindOutputType(m_strOutputType);
  if (type && type->magic)
    SetText(header->magic, sizeof(header->magic), type->magic);
}

int LobeForge::OpenSource()
{
  // The last b0 volume doubles as encoding 0, so it is counted once: 3 + 515 = 518 volumes.
  // Volumes beyond that are not read.
  const int count = m_nLastB0 + m_nDirections;
  if (m_layout == RawSeries)
  {
    std::vector<std::string> names(count);
    for (int k = 0; k < count; ++k)
      names[k] = SeriesFileName(k);
    m_pSource.reset(new SeriesSource(std::move(names), m_nDim));
    return kContinue;
  }
  const int axis = m_layout == RawMultiVolume4 ? 4 : 5;
  if (!m_bCompressed)
  {
    m_pSource.reset(new MultiVolumeSource(*m_pRaw, m_strRaw, axis, count, m_nSliceVoxels));
    return kContinue;
  }

  // A negative limit asks for one based on the run's own buffers. For 518 volumes of 128 x 128 x
  // 40 and 181 directions without optional maps it is 16973824 + 17793024 + 2621440 = 37388288
  // bytes. The inflated copy needs 678952960, so it goes to a temporary file. The factor 6 stands
  // for a float and a short for each direction, and the 4 for the b0 and DWI values of a voxel.
  long long limit = m_nInflateLimit;
  if (limit < 0)
  {
    // What the run holds anyway: the raw and output slice buffers and the scalar maps.
    limit = static_cast<long long>(count) * m_nSliceVoxels * 2 +
            static_cast<long long>(m_nOutputDirections) * m_nSliceVoxels * 6 +
            m_nVoxels * (4 + (m_bEntropy ? 4 : 0) + (m_bCnr ? 4 : 0));
  }
  std::unique_ptr<InflatedSource> source(new InflatedSource(m_strRaw, count, m_nDim[2], m_nSliceVoxels));
  std::string failed;
  switch (source->Inflate(*m_pRaw, axis, limit, failed))
  {
  case InflatedSource::kCannotRead:
    return Report(kMsgCannotReadFile, failed);
  case InflatedSource::kCannotCreate:
    return Report(kMsgCannotCreateFile, failed);
  case InflatedSource::kCannotWrite:
    return Report(kMsgCannotWriteMap, failed);
  case InflatedSource::kOk:
    break;
  }
  // Asked before the move, while the pointer still has the derived type and owns the source.
  m_bUsedTemporaryFile = source->UsesFile();
  m_pSource = std::move(source);
  return kContinue;
}

// Holds one slice of input and of ODF output at a time, whatever the number of slices; only the
// scalar maps span the whole volume. ReconstructSlice fills the two slice buffers, and they are
// written before the next slice overwrites them.
int LobeForge::Reconstruct()
{
  const int N = m_nOutputDirections;
  const long long S = m_nSliceVoxels;
  const std::string odfName = m_strPrefix + "odf" + m_strExtension;
  const std::string peakName = m_strPrefix + "max" + m_strExtension;

  // The two N-valued outputs, created now and written slice by slice.
  nifti_1_header h = m_header;
  SetMagic(&h);
  // Directions come first, so the N values of a voxel lie together, just as ReconstructSlice
  // stores them at v * N. The x, y and z sizes each move up one axis.
  h.dim[0] = 4;
  h.dim[1] = static_cast<short>(N);
  h.dim[2] = static_cast<short>(m_nDim[0]);
  h.dim[3] = static_cast<short>(m_nDim[1]);
  h.dim[4] = static_cast<short>(m_nDim[2]);
  // The directions fill the first axis. An sform takes these sizes as the qform does, so that either gives
  // the file the same voxel-to-RAS matrix.
  const float sizes[3] = {1.0f, m_fVoxelSize[0], m_fVoxelSize[1]};
  NiftiIO::SetNiftiVoxelSize(&h, sizes);
  // The three sizes above cover axes 1 to 3 only; z is the fourth axis here and gets its voxel
  // size separately.
  h.pixdim[4] = m_fVoxelSize[2];
  h.datatype = DT_FLOAT32;
  h.bitpix = 32;
  h.intent_code = NIFTI_INTENT_ESTIMATE;
  SetText(h.intent_name, sizeof(h.intent_name), kIntentOdf);
  SetText(h.descrip, sizeof(h.descrip), kDescripOdf);
  h.xyzt_units = NIFTI_UNITS_MM;
  // The values are computed, not raw samples: the input's scaling does not apply to them.
  h.scl_slope = 0.0f;
  h.scl_inter = 0.0f;
  NiftiIO odf;
  if (!odf.Open(odfName.c_str(), &h, 1))
    return Report(kMsgCannotCreateFile, odfName);
  // The peak file has the same shape and geometry, so only the value type and the texts change in
  // the shared header.
  h.datatype = DT_INT16;
  h.bitpix = 16;
  SetText(h.intent_name, sizeof(h.intent_name), kIntentPeaks);
  SetText(h.descrip, sizeof(h.descrip), kDescripPeaks);
  NiftiIO peaks;
  if (!peaks.Open(peakName.c_str(), &h, 1))
    return Report(kMsgCannotCreateFile, peakName);

  m_out << kTextReconstructing;
  m_out.flush();
  // Both outputs are open by now, so a path that cannot be created is reported before the time is
  // spent on inflating a compressed input.
  const int status = OpenSource();
  if (status != kContinue)
    return status;

  const int count = m_nLastB0 + m_nDirections;
  m_listB0.assign(static_cast<size_t>(m_nVoxels), 0);
  m_listDwi.assign(static_cast<size_t>(m_nVoxels), 0);
  // The optional maps stay empty unless asked for; the same flags guard every access to them in
  // ReconstructSlice.
  m_listEntropy.assign(m_bEntropy ? static_cast<size_t>(m_nVoxels) : 0, 0.0f);
  m_listCnr.assign(m_bCnr ? static_cast<size_t>(m_nVoxels) : 0, 0.0f);
  m_listBlock.assign(static_cast<size_t>(count * S), 0);
  m_listOdfSlice.assign(static_cast<size_t>(N * S), 0.0f);
  m_listPeakSlice.assign(static_cast<size_t>(N * S), 0);

  // DWI: the geometric mean of encodings a .. b, each sample's root taken from a table.
  m_listDwiRoot.clear();
  if (m_nDwiFirst <= m_nDwiLast)
  {
    // Taking the root of each sample before multiplying keeps the product within the range of
    // double: 298 samples of 1000 multiplied outright would reach 1e894. Encodings 8 to 305 give
    // the exponent 1 / 298.
    const double exponent = 1.0 / (m_nDwiLast + 1 - m_nDwiFirst);
    m_listDwiRoot.resize(SHRT_MAX + 1);
    // The table covers every int16 value from 0 up. Entry 0 is that of 1, so a single empty sample
    // does not pull the whole mean down to 0.
    for (int d = 0; d <= SHRT_MAX; ++d)
      m_listDwiRoot[d] = std::pow(static_cast<double>(std::max(d, 1)), exponent);
  }

  for (int z = 0; z < m_nDim[2]; ++z)
  {
    std::string failed;
    if (!m_pSource->ReadSlice(z, m_listBlock.data(), failed))
      return Report(kMsgCannotReadFile, failed);
    ReconstructSlice(z, m_listBlock.data());
    // Slices go out in ascending z with nothing between them, which is the order of the file, as z
    // is its slowest axis.
    if (!WriteBlock(odf, m_listOdfSlice.data(), m_listOdfSlice.size() * sizeof(float)))
      return Report(kMsgCannotWriteMap, odfName);
    if (!WriteBlock(peaks, m_listPeakSlice.data(), m_listPeakSlice.size() * sizeof(short)))
      return Report(kMsgCannotWriteMap, peakName);
  }
  // Frees the kept-open series files, the inflated copy or the temporary file before the maps are
  // written.
  m_pSource.reset();
  if (!odf.Close(m_outputs))
    return Report(kMsgCannotWriteMap, odfName);
  if (!peaks.Close(m_outputs))
    return Report(kMsgCannotWriteMap, peakName);
  progress(1, 1, m_out);
  return kContinue;
}

// Turns one slice of raw samples into ODFs, peak flags and map values. The two slice buffers are
// indexed from the start of the slice, the maps from sliceStart. The block is changed on the way:
// the mean b0 replaces the last b0 volume, so that rows 0 to R - 1 counted from there are exactly
// the R encodings of the matrix.
void LobeForge::ReconstructSlice(int z, short* block)
{
  const int R = m_nDirections;
  const int N = m_nOutputDirections;
  const int E = m_nLastB0;
  const int stride = m_nStride;
  const long long S = m_nSliceVoxels;
  const long long sliceStart = z * S;

  // b0 mean into the last b0 volume, which is encoding 0. Rows are summed whole, one after the other.
  short* encoding0 = block + E * S;
  // The sums are 64-bit, so the number of b0 volumes cannot overflow them, and they are complete
  // before encoding0 is overwritten, which is itself one of the rows summed. With a single b0
  // volume the mean is that volume.
  std::vector<long long> sum(block, block + S);
  for (int k = 1; k <= E; ++k)
  {
    const short* row = block + k * S;
    for (long long v = 0; v < S; ++v)
      sum[v] += row[v];
  }
  for (long long v = 0; v < S; ++v)
  {
    // Integer division drops the fraction: 100, 101, 103 and 103 add up to 407, and the mean is
    // 101. The mean of int16 values fits in a short again.
    const short mean = static_cast<short>(sum[v] / (E + 1));
    encoding0[v] = mean;
    m_listB0[sliceStart + v] = mean;
  }
  const short* rows = encoding0; // row r = rows + r * S

  // The rows lie S values apart, so one voxel's samples would each fall on another cache line (and, for
  // slice sizes that are powers of two, in the same cache set). A chunk of voxels is copied out first:
  // one run of kChunk values a row, then everything for the chunk is read from there.
  constexpr int kChunk = 8 * kGroup;
  std::vector<short> samples(static_cast<size_t>(kChunk) * R);
  std::vector<float> signal(static_cast<size_t>(kGroup) * R);
  std::vector<float> odf(static_cast<size_t>(kGroup) * stride);
  const double* sharpness = m_listSharpness.data();
  const float* filter = m_listFilter.data();
  const float bg = m_fBackground;
  const short* pairs = m_listPairs.data();
  const int pairCount = static_cast<int>(m_listPairs.size() / 2);

  for (long long c0 = 0; c0 < S; c0 += kChunk)
  {
    // A slice size that is not a multiple of kChunk ends in a short chunk, and that may end in a
    // short group: 100 voxels give chunks of 48, 48 and 4, the last with one group of 4.
    const int chunk = static_cast<int>(std::min<long long>(kChunk, S - c0));
    for (int r = 0; r < R; ++r)
      std::copy(rows + r * S + c0, rows + r * S + c0 + chunk, &samples[static_cast<size_t>(r) * kChunk]);

    for (int i0 = 0; i0 < chunk; i0 += kGroup)
    {
      const long long v0 = c0 + i0;
      const int group = std::min(kGroup, chunk - i0);
      // Signals, encoding-major (the group's values of encoding r side by side); a short group pads with 0.
      std::fill(signal.begin(), signal.end(), 0.0f);
      for (int r = 0; r < R; ++r)
      {
        const short* row = &samples[static_cast<size_t>(r) * kChunk + i0];
        for (int g = 0; g < group; ++g)
        {
          // The background comes off before the weights apply: a sample of 120 with background 20,
          // sharpness weight 1 and filter 0.5 gives 50. Samples below the background become
          // negative and are kept so.
          const float d = static_cast<float>(row[g]);
          signal[static_cast<size_t>(r) * kGroup + g] =
              static_cast<float>(static_cast<double>(d - bg) * sharpness[r] * static_cast<double>(filter[r]));
        }
      }
      // Always computes kGroup voxels. In a short group the unused ones have signal 0, and the
      // loops below stop at group, so their results are not looked at.
      MultiplyGroup(m_listMatrix.data(), R, stride, signal.data(), odf.data());

      // DWI: one product a voxel, in ascending r; the voxels of the group run side by side.
      double product[kGroup];
      std::fill(product, product + kGroup, 1.0);
      // The product uses the raw samples, without background, sharpness or filter. Negative
      // samples are looked up as 0, which the table treats as 1. An empty table means an empty
      // range of encodings, and the loop is skipped.
      if (!m_listDwiRoot.empty())
      {
        for (int r = m_nDwiFirst; r <= m_nDwiLast; ++r)
        {
          const short* row = &samples[static_cast<size_t>(r) * kChunk + i0];
          for (int g = 0; g < group; ++g)
            product[g] *= m_listDwiRoot[std::max<int>(row[g], 0)];
        }
      }

      for (int g = 0; g < group; ++g)
      {
        const long long v = v0 + g;
        const float* o = &odf[static_cast<size_t>(g) * stride];
        float* odfOut = &m_listOdfSlice[static_cast<size_t>(v * N)];
        short* flags = &m_listPeakSlice[static_cast<size_t>(v * N)];
        // Copies N values, not stride, which leaves the padding columns out of the file.
        std::copy(o, o + N, odfOut);

        // Shannon entropy, in natural logarithms, of the ODF scaled to sum 1. An ODF equal in all
        // directions gives the largest value, ln N or about 5.20 for 181 directions, and a sharper
        // one gives less.
        if (m_bEntropy)
        {
          float total = 0.0f;
          for (int j = 0; j < N; ++j)
            total += o[j];
          float entropy = 0.0f;
          for (int j = 0; j < N; ++j)
          {
            const float p = o[j] / total;
            entropy = static_cast<float>(entropy - std::log(static_cast<double>(p)) * p);
          }
          m_listEntropy[sliceStart + v] = entropy;
        }

        FindPeaks(o, N, pairs, pairCount, flags);

        if (m_bCnr)
        {
          // Contrast to noise: the highest peak divided by the standard deviation of the ODF among
          // that peak's neighbours. Direction 0 is the starting candidate, and a flagged direction
          // must be strictly higher to replace it, so of equal peaks the first is kept.
          float peak = o[0];
          int best = 0;
          for (int j = 0; j < N; ++j)
          {
            if (flags[j] != 0 && o[j] > peak)
            {
              peak = o[j];
              best = j;
            }
          }
          // The neighbour list of the chosen direction is one run of indexes. Neighbour values 4,
          // 6 and 8 have mean 6 and deviation sqrt(8 / 2) = 2, so a peak of 10 gives a ratio of 5.
          // The divisor n - 1 is why the deviation needs more than one neighbour.
          const int first = m_listNeighborStart[best];
          const int n = m_listNeighborStart[best + 1] - first;
          double mean = 0.0;
          for (int i = 0; i < n; ++i)
            mean += o[m_listNeighbors[first + i]];
          mean = n > 0 ? mean / n : 0.0;
          double deviation = 0.0;
          if (n > 1)
          {
            double sum = 0.0;
            for (int i = 0; i < n; ++i)
            {
              const double d = o[m_listNeighbors[first + i]] - mean;
              sum += d * d;
            }
            deviation = std::sqrt(sum / (n - 1));
          }
          m_listCnr[sliceStart + v] = static_cast<float>(static_cast<double>(peak) / deviation);
        }

        // The geometric mean loses its fraction. With an empty range of encodings the map is 1
        // everywhere, the value of an empty product.
        m_listDwi[sliceStart + v] =
            m_listDwiRoot.empty() ? short(1) : static_cast<short>(static_cast<int>(product[g]));

        // v starts at 0 in each slice, so progress is reported at least once a slice and then
        // every 5000 voxels.
        if (v % 5000 == 0)
          progress(sliceStart + v, m_nVoxels, m_out);
      }
    }
  }
}

// Writes one scalar volume with the input's geometry. data must hold m_nVoxels values of the given
// type, float for DT_FLOAT32 and short otherwise. The file joins m_outputs and takes its final
// place at the commit.
bool LobeForge::WriteMap(const char* word, int datatype, const char* intentName, const void* data)
{
  nifti_1_header h = m_header;
  SetMagic(&h);
  // Three dimensions are declared whatever the input had, so the volume axis of a multi-volume
  // input does not count.
  h.dim[0] = 3;
  h.datatype = static_cast<short>(datatype);
  h.bitpix = static_cast<short>(datatype == DT_FLOAT32 ? 32 : 16);
  h.intent_code = NIFTI_INTENT_ESTIMATE;
  SetText(h.intent_name, sizeof(h.intent_name), intentName);
  if (datatype == DT_FLOAT32)
  {
    // Computed maps; b0 and DWI keep the raw values and with them the input's scaling.
    h.scl_slope = 0.0f;
    h.scl_inter = 0.0f;
  }
  const std::string name = m_strPrefix + word + m_strExtension;
  return NiftiIO::WriteData(name.c_str(), &h, data, m_outputs);
}

// Each progress text is flushed before its map is written, so a slow write shows which map is
// under way.
int LobeForge::WriteMaps()
{
  m_out << kTextWritingB0;
  m_out.flush();
  if (!WriteMap("b0", DT_INT16, "b0", m_listB0.data()))
    return Report(kMsgCannotWriteMap, m_strPrefix + "b0" + m_strExtension);
  m_out << kTextWritingDwi;
  m_out.flush();
  if (!WriteMap("dwi", DT_INT16, "DWI", m_listDwi.data()))
    return Report(kMsgCannotWriteMap, m_strPrefix + "dwi" + m_strExtension);
  // An optional map that was asked for counts as much as the others: its message carries status 1,
  // so failing to write it ends the run before the commit.
  if (m_bEntropy)
  {
    m_out << kTextWritingEntropy;
    m_out.flush();
    if (!WriteMap("entropy", DT_FLOAT32, "ENTROPY", m_listEntropy.data()))
      return Report(kMsgCannotWriteOptionalMap, m_strPrefix + "entropy" + m_strExtension);
  }
  if (m_bCnr)
  {
    m_out << kTextWritingCnr;
    m_out.flush();
    if (!WriteMap("cnr", DT_FLOAT32, "ODF CNR", m_listCnr.data()))
      return Report(kMsgCannotWriteOptionalMap, m_strPrefix + "cnr" + m_strExtension);
  }
  return kContinue;
}

// The last stage, and the only one that lets the new files replace earlier ones. The completion
// text comes after the commit, so it is printed only when all outputs are in place.
int LobeForge::Finish()
{
  if (m_strOutputType == "analyze")
  {
    std::string name;
    if (!WriteOutputImageInfo(*m_pImageInfo, m_strPrefix, m_fOrientation, m_nSliceOrder, name, m_outputs))
    {
      // This message carries the status for going on, so its result is not used; the outputs are
      // discarded and 1 is returned explicitly.
      Report(kMsgCannotWriteInfo, name);
      m_outputs.Discard();
      return 1;
    }
  }
  // Every output is whole under its temporary name: only now do they replace the earlier ones, so a run
  // that fails at any of them leaves the earlier set as it was rather than a mix of old and new files.
  std::string failed;
  if (!m_outputs.Commit(&failed))
    return Report(kMsgCannotWriteMap, failed);
  m_out << kTextCompleted;
  m_out << TimeTakenText(m_startTime) << "\n";
  m_out.flush();
  return 0;
}

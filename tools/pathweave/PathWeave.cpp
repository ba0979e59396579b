/*
 * Traces fibre paths through a grid of voxels and writes them to a track file, with an optional
 * map of how many tracks start in a voxel. Run drives fixed steps that share their results through
 * the object's members: options, the grid of the first mask, orientation, masks, weights, peak
 * flags, the direction table and contrast values. The first mask's grid is the reference for the
 * inputs that follow, so its header has to be read before them. A step returns kContinue to let
 * the run go on; another value ends it and becomes the result of the tool. Track then seeds the
 * voxels along their peak directions, and puts the track file and the map in place together at the
 * end.
 */
#include "PathWeave.h"

#include "DataPath.h"
#include "ImageInfoParser.h"
#include "ImageOrientation.h"
#include "MatrixReader.h"
#include "MyCmdParser.h"
#include "MyLog.h"
#include "MyUtils.h"
#include "NiftiIO.h"
#include "ReconUtils.h"
#include "ToolCommandLine.h"
#include "ToolMessage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <sstream>
#include <utility>

namespace
{
// ---------------------------------------------------------------------------------------------------------
// The interface of the tool: usage text, switch table and messages.

const char* const kUsageHead[] = {
    "",
    "pathweave 0.3",
    "",
    "Usage: pathweave RECON_DATA_PREFIX OUTPUT_FILE [OPTION]...",
    "",
    "  -it, --input_type <type>",
    "          input and output file type. accepted values are: ",
    "             analyze -> analyze format 7.5",
    "             ni1     -> nifti format saved in seperate .hdr and .img file",
    "             nii     -> nifti format with one .nii file",
    "             nii.gz  -> nifti format with compression",
    "             legacy  -> old odf/max format. will be abandoned in the future",
    "          default type is 'nii'",
    "  -rk2, --runge_kutta2",
    "          use 2nd order runge-kutta method for tracking. ",
    "          default tracking method is non-interpolate streamline",
    "  -l, --step_length <step_length> ",
    "          set step length, in the unit of minimum voxel size.",
    "          default value is 0.1.",
    "  -at, --angle_threshold <angle_threshold>",
    "          set angle threshold. default value is 35 degree",
    "  -atw, --angle_threshold_weight <filename>",
    "          set angle threshold weighting factor. weighting will be be applied ",
    "  -rseed, --random_seed <number per voxel>",
    "          use random location in a voxel instead of the center of the voxel",
    "          to seed. can also define number of seed per voxel. default is 1",
    "  -ix, --invert_x",
    "  -iy, --invert_y",
    "  -iz, --invert_z",
    "          invert x, y or z component(s) of the vector",
    "  -sxy, --swap_xy  ",
    "          swap x & y vectors while tracking",
    "  -syz, --swap_yz",
    "          swap y & z vectors while tracking",
    "  -szx, --swap_zx",
    "          swap x & z vectors while tracking",
    "  -disc, --disc_tracking",
    "          use disc tracking.",
    "  -m, --mask <mask_file> <low_threshold> <high_threshold>",
    "  -m2, --mask2 <mask_file> <low_threshold> <high_threshold>",
    "          threshold value for mask image. can combine 2 masks. ",
    "          if <threshold> not given, the program will try automatically find",
    "          the threshold ",
    "  -limit, --limit <count>",
    "          in some special case, such as heart data, some track may go into",
    "          infinite circle and take long time to stop. this option allows",
    "          setting a limit for the longest tracking steps (voxels)",
    "  -dsi, --dsi",
    "          specify the input odf data is dsi. because dsi recon uses fixed",
    "          pre-calculated matrix, some special orientation patch needs to ",
    "          be applied to keep dti/dsi/q-ball consistent.",
    "          this is a temporary solution.",
    "",
    "  following 4 options are to provide image orientation information. if the ",
    "  input data are genuine nifti format, these flags are NOT needed because",
    "  nifti header contains all the needed information. if the program can not ",
    "  find those information for input data header, it will use the folloing flags",
    "  to determine image orientation and slice order",
    "",
};

// Here -info and -iop (ShowOrientationUsage, OrientationUsageInfoAndIop).

const char* const kUsageTail[] = {
    "  -sorder, --slice_order <value>",
    "          set the slice order. 1 means normal, -1 means reversed. default",
    "          value is 1",
    "          NOTE: '-iop' and '-sorder' is used to determine '-vorder' if ",
    "          if '-vorder' is not explicitly given",
    "  -vorder, --voxel_order <value>",
    "          specify the voxel order in RL/AP/IS (human brain) reference. must be",
    "          3 letters with no space in between.",
    "          for example, RAS means the voxel row is from L->R, the column",
    "          is from P->A and the slice order is from I->S.",
    "          by default voxel order is determined by the image orientation",
    "          (but NOT guaranteed to be correct because of various standards).",
    "          for example, siemens axial image is LPS, coronal image is LIP and",
    "          sagittal image is PIL.",
    "          this information also is NOT needed for tracking but will be saved",
    "          in the track file and is essential for track display to map onto",
    "          the right coordinates",
    "",
    "          NOTE: .info file contains all the information for '-iop', '-sorder'",
    "          and '-vorder'. so if an .info file exists, it should be used instead",
    "          of applying '-iop', '-sorder' or '-vorder' manually, unless you want",
    "          to overwrite what '-info' option provided",
    "  -h, --help ",
    "          display this help",
    "",
    "Example: ",
    "  pathweave recon_data_prefix tracks.trk -at 35",
    "",
    "Note:",
    "  make sure to set DSI_PATH to the directory where all the reconstruction ",
    "  matrices are kept. when it is not set, <program folder>/../share/velumine/ is used.",
};

// In the order given to the parser.
const ToolSwitch kSwitches[] = {
    {"-l", "--step_length", 1},
    {"-at", "--angle_threshold", 1},
    {"-h", "--help", 0},
    {"-m", "--mask", 3},
    {"-m2", "--mask2", 3},
    {"-ix", "--invert_x", 0},
    {"-iy", "--invert_y", 0},
    {"-iz", "--invert_z", 0},
    {"-rk2", "--runge_kutta2", 0},
    {"-c", "--contrast", 2},
    {"-disc", "--disc_tracking", 0},
    {"-va", "--variant_angle_threshold", 0},
    {"-sxy", "--swap_xy", 0},
    {"-syz", "--swap_yz", 0},
    {"-szx", "--swap_zx", 0},
    {"-cmap", "--output_cross_map", 2},
    {"-iop", "--image_orientation_patient", 6},
    {"-vorder", "--voxel_order", 1},
    {"-dsi", "--dsi", 0},
    {"-curvature", "--curvature", 1},
    {"-limit", "--limit", 1},
    {"-info", "--image_info", 1},
    {"-sorder", "--slice_order", 1},
    {"-it", "--input_type", 1},
    {"-legacy", "--legacy", 0},
    {"-rseed", "--random_seed", 1},
    {"-atw", "--angle_threshold_weight", 1},
};

const ToolStream kOut = ToolStdout;
const ToolStream kErr = ToolStderr;

// Report uses these values as a plain index into kMessages, without a bounds check. A new message
// has to go in at the same position in both lists; otherwise the ones after it print the wrong
// text and also return the wrong result.
enum MessageId
{
  kMsgUnrecognizedSwitch,
  kMsgMissingArguments,
  kMsgUnrecognizedFileType,
  kMsgStepLength,
  kMsgAngleThreshold,
  kMsgContrastNameTooLong,
  kMsgNoMask,
  kMsgMaskMissingArgument,
  kMsgCannotReadMaskFile,
  kMsgIopMissingArgument,
  kMsgInfoMissingArgument,
  kMsgNoInfoFile,
  kMsgCannotReadInfo,
  kMsgCannotLoadOrientation,
  kMsgCannotLoadMask,
  kMsgMask2MissingArgument,
  kMsgCannotLoadAngleWeight,
  kMsgAngleWeightGrid,
  kMsgReadingPeaks,
  kMsgCannotReadLegacyPeaks,
  kMsgCannotReadPeaks,
  kMsgPeakGrid,
  kMsgOutOfMemory,
  kMsgCannotReadDirections,
  kMsgReadingContrast,
  kMsgCannotReadContrast,
  kMsgContrastGrid,
  kMsgContrastDone,
  kMsgVoxelOrderMissing,
  kMsgVoxelOrderInvalid,
  kMsgTracking,
  kMsgCannotWriteTracks,
  kMsgCannotWriteCrossMap,
};

const int kGoOn = PathWeave::kContinue;
// Run and the message table compare results with PathWeave's own constant, while the shared
// ReadOrientation function returns kToolContinue. If the two differed, a successful orientation
// step would end the run.
static_assert(kGoOn == kToolContinue, "the tool steps go on with the shared result");

// Indexed by MessageId.
const ToolMessage kMessages[] = {
    {"\nUnrecognized switch '%s'.\n", kErr, 0, true},
    {"\nMissing argument(s).\n", kErr, 0, true},
    {"\nUnrecognized file type '%s'.\n", kOut, 0, true},
    {"Step length must be greater than 0. Using default value 0.1.\n", kOut, kGoOn, false},
    {"Angle threshold must be greater than 0. \n", kErr, 1, false},
    {"\nContrast name '%s' is longer than 20 characters.\n", kErr, 1, true},
    {"\nPlease specify first mask file by -m.\n", kErr, 0, true},
    {"\nMissing argument(s) for -m.\n", kErr, 0, true},
    {"Can not read file %s\n", kErr, 1, false},
    {"\nMissing argument(s) for -iop or --image_orientation_patient.\n", kErr, 0, true},
    {"\nMissing argument(s) for -info or --image_info.\n", kErr, 0, true},
    {"\nDid not find image info file '%s'. Default info being used.\n", kOut, kGoOn, false},
    {"\nCan not read image info from %s.\n", kErr, 1, false},
    {"\nCannot load image orientation matrix from %s\n", kErr, 1, false},
    {"\nCan not load mask file %s\n", kErr, 1, false},
    {"\nMissing argument(s) for -m2.\n", kErr, 0, true},
    {"\nCan not load angle threshold weighting file %s\n", kErr, 1, false},
    {"\nAngle threshold weighting file %s does not match the grid of the first mask.\n", kErr, 1, false},
    {"\nReading odf max data...     ", kOut, kGoOn, false},
    {"\nCan not read file %s\n", kErr, 1, false},
    {"\nCan not read odf max file %s\n", kErr, 1, false},
    {"\nOdf max file %s does not match the grid of the first mask.\n", kErr, 1, false},
    {"\nCan not allocate memory.\n", kErr, 1, false},
    {"Can not read file %s\n", kErr, 1, false},
    {"Reading contrast data...", kOut, kGoOn, false},
    {"Cannot read contrast file %s\n", kOut, 1, false},
    {"Contrast file %s does not match the grid of the first mask.\n", kErr, 1, false},
    {"Done.\n", kOut, kGoOn, false},
    {"\nMissing argument for -vorder or --voxel_order.\n", kErr, 0, true},
    {"\nInvalid input for -vorder or --voxel_roder.\n", kErr, 0, true},
    {"Tracking...     ", kOut, kGoOn, false},
    {"Can not write file %s\n", kErr, 1, false},
    {"\nCan not write to file %s\n", kErr, 1, false},
};

const char kHint[] = "Type 'pathweave --help' for more information.\n";

// ---------------------------------------------------------------------------------------------------------

const int kDirections = 181;
// 22 characters and the terminating zero make 23 bytes, so three of them fall into the second
// 20-byte name slot when Track copies the text.
const char kStraightnessName[] = "Effective Straightness";
const int kNameSlot = 20;                // bytes of a scalar or property name in the track header
const float kVoxelSizeTolerance = 1e-4f; // relative

// Text that does not start with a number gives 0, and trailing characters are ignored, so "0.5x"
// gives 0.5. Callers that need a positive value have to test for it themselves.
double ToDouble(const std::string& text)
{
  return std::strtod(text.c_str(), nullptr);
}

// Clamps instead of wrapping: where long has 64 bits, "5000000000" becomes 2147483647. The lower
// bound is written as a subtraction because its positive counterpart does not fit a 32-bit long.
// Text without a leading number gives 0.
int ToInt(const std::string& text)
{
  const long value = std::strtol(text.c_str(), nullptr, 10);
  return int(std::max<long>(std::min<long>(value, 0x7fffffffL), -0x7fffffffL - 1));
}

std::string NumberText(float value)
{
  std::ostringstream text;
  text << value;
  return text.str();
}

// Used after a file size did not match, to tell a file that exists with the wrong size from one
// that cannot be opened.
bool CanOpen(const std::string& path)
{
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file)
    return false;
  std::fclose(file);
  return true;
}

// The length test has to come first: without it, the unsigned subtraction would wrap around for a
// text shorter than the tail.
bool EndsWith(const std::string& text, const char* tail)
{
  const size_t n = std::strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// A name of at most 20 bytes; one of exactly 20 has no terminating zero in its slot.
void SetName(char* slot, const std::string& name)
{
  std::memset(slot, 0, kNameSlot);
  std::memcpy(slot, name.data(), std::min(name.size(), size_t(kNameSlot)));
}
} // namespace

// The streams are held by reference and must outlive the object. Both headers start zeroed, so
// fields that no step sets have a known value.
PathWeave::PathWeave(std::ostream& out, std::ostream& err) : m_out(out), m_err(err)
{
  std::memset(static_cast<void*>(&m_header), 0, sizeof m_header);
  std::memset(&m_peakHeader, 0, sizeof m_peakHeader);
}

PathWeave::~PathWeave() = default;

void PathWeave::ShowHelp(std::ostream& out)
{
  ShowUsage(out, kUsageHead, OrientationUsageInfoAndIop, kUsageTail);
}

int PathWeave::Main(int argc, char** argv, std::ostream& out, std::ostream& err)
{
  PathWeave tool(out, err);
  return tool.Run(argc, argv);
}

// Returns the result for the message, so a failing step can print and leave in a single statement.
// Messages that carry kGoOn are reported with the return value ignored, and the step carries on.
int PathWeave::Report(int id, const std::string& value)
{
  return PrintToolMessage(kMessages[id], {value}, kHint, m_out, m_err);
}

// Overwrites the previous figure with five backspaces, so the text must stay five characters wide:
// "12.3%" or " 100%". Values that would round up to "100.0%", which has six characters, take the
// format without decimals. The messages printed before the first call end in five spaces for it to
// erase.
void PathWeave::Progress(double percent, bool oneDecimal)
{
  if (oneDecimal && int(0.1 + percent) <= 99)
    m_out << FormatText("\b\b\b\b\b%4.1f%%", percent);
  else
    m_out << FormatText("\b\b\b\b\b%4.0f%%", percent);
  m_out.flush();
}

// Compares three consecutive axes of a header with the mask grid. The argument first is the
// position of the x axis in dim and pixdim: 1 when the volume starts with x, 2 when its first axis
// holds the directions.
bool PathWeave::OnMaskGrid(const nifti_1_header& header, int first) const
{
  for (int a = 0; a < 3; ++a)
  {
    if (header.dim[first + a] != m_nDims[a])
      return false;
    // Written as a negated "less or equal" so that a voxel size that is not a number fails the
    // test instead of passing it.
    if (!(std::fabs(header.pixdim[first + a] - m_fVoxelSize[a]) <=
          kVoxelSizeTolerance * std::fabs(m_fVoxelSize[a])))
      return false;
  }
  return true;
}

// The order of the steps matters. ReadMaskHeader supplies the grid that later steps size their
// buffers by, ReadOrientation supplies the slice order for AdjustDirections, and that one changes
// the table loaded by ReadDirections. Track needs the finished header from SetVoxelOrder.
int PathWeave::Run(int argc, char** argv)
{
  m_nTracksWritten = 0;
  m_nPointsWritten = 0;
  try
  {
    int status = ParseOptions(argc, argv);
    if (status == kContinue)
      status = ReadMaskHeader();
    if (status == kContinue)
      status = ReadOrientation();
    if (status == kContinue)
      status = ReadMasks();
    if (status == kContinue)
      status = ReadAngleWeight();
    if (status == kContinue)
      status = ReadPeaks();
    if (status == kContinue)
      status = ReadDirections();
    if (status == kContinue)
      status = ReadContrast();
    if (status == kContinue)
    {
      AdjustDirections();
      status = SetVoxelOrder();
    }
    if (status == kContinue)
      status = Track();
    if (status == kContinue)
      status = Finish(argc, argv);
    return status;
  }
  catch (const std::bad_alloc&)
  {
    // Catches the vectors that grow in the steps above. The peak buffer is allocated without
    // exceptions and reports the same message by itself.
    return Report(kMsgOutOfMemory);
  }
}

int PathWeave::ParseOptions(int argc, char** argv)
{
  // The clock seeds std::rand, so numbers drawn from it differ from run to run.
  std::srand(unsigned(std::time(nullptr)));
  // Kept as a member because the later steps look up their own switches in it.
  m_pParser.reset(new CMyCmdParser(argc, argv));
  const CMyCmdParser& parser = *m_pParser;
  // The result 0 ends the run as a success, before positional arguments are asked for.
  if (argc < 2 || parser.HasSwitch("-h", "--help"))
  {
    ShowHelp(m_out);
    return 0;
  }

  std::vector<std::string> positional;
  // An empty result means that no unknown switch was found; otherwise it is the text to show to
  // the user. The arguments that belong to no switch end up in positional.
  const std::string unknown = ExtractPureArguments(parser, kSwitches, &positional);
  if (!unknown.empty())
    return Report(kMsgUnrecognizedSwitch, unknown);
  if (positional.size() < 2)
    return Report(kMsgMissingArguments);

  // File names are formed on the assumption that the prefix ends in one separator character. With
  // a prefix of "a/b_" the peak file is "a/b_max.nii", while the ".max" and ".info" names drop the
  // last character first and give "a/b.max" and "a/b.info".
  m_strPrefix = OutputPrefix(positional[0]);
  m_strOutput = positional[1];

  // Here the type decides which peak file is opened. The legacy type sets no extension, as its
  // file names are built without one. The cross map does not follow this choice; its format comes
  // from its own name.
  const std::string type = parser.GetArgument("-it", "--input_type", 1, "nii");
  m_bLegacy = false;
  if (type == "nii")
    m_strExtension = ".nii";
  else if (type == "analyze" || type == "ni1")
    m_strExtension = ".hdr";
  else if (type == "nii.gz")
    m_strExtension = ".nii.gz";
  else if (type == "legacy")
    m_bLegacy = true;
  else
    return Report(kMsgUnrecognizedFileType, type);

  if (m_bLegacy)
  {
    // The ".max" name is tried first, and "max.bshort" is the fallback when it does not exist.
    // Whether the fallback exists is found out in ReadLegacyPeaks.
    m_strPeakFile = m_strPrefix.substr(0, m_strPrefix.size() - 1) + ".max";
    if (!CMyUtils::pathExist(m_strPeakFile))
      m_strPeakFile = m_strPrefix + "max.bshort";
  }
  else
    m_strPeakFile = m_strPrefix + "max" + m_strExtension;

  m_strDsiFolder = DataPath::FindDataDir(argc > 0 ? argv[0] : nullptr);

  m_bRK2 = parser.HasSwitch("-rk2", "--runge_kutta2");
  m_fStep = float(ToDouble(parser.GetArgument("-l", "--step_length", 1, "0.1")));
  // The negated test also catches a value that is not a number. Unlike a bad angle, a bad step
  // does not end the run: the message is printed and 0.1 is used. ReadMaskHeader later turns the
  // step into a length by multiplying it with the smallest voxel size.
  if (!(m_fStep > 0.f))
  {
    Report(kMsgStepLength);
    m_fStep = 0.1f;
  }
  // The default depends on the method: 25 degrees with -rk2, 35 without it.
  float angle = float(ToDouble(parser.GetArgument("-at", "--angle_threshold", 1, m_bRK2 ? "25" : "35")));
  if (!(angle > 0.f))
    return Report(kMsgAngleThreshold);
  // Beyond 90 degrees the cosine that Track takes would turn negative; the cap holds it at about
  // zero.
  if (angle > 90.f)
    angle = 90.f;
  m_fAngle = float(angle * 3.1415926535 / 180);

  m_strContrastFile = parser.GetArgument("-c", "--contrast", 1, "");
  m_strContrastName = parser.GetArgument("-c", "--contrast", 2, "ODF");
  // The length matters only when there is a contrast file, since the name is not written
  // otherwise. A name of exactly 20 characters is accepted.
  if (!m_strContrastFile.empty() && m_strContrastName.size() > size_t(kNameSlot))
    return Report(kMsgContrastNameTooLong, m_strContrastName);
  m_bDisc = parser.HasSwitch("-disc", "--disc_tracking");
  m_bVariant = parser.HasSwitch("-va", "--variant_angle_threshold");
  m_bStraightness = parser.HasSwitch("-curvature", "--curvature");
  m_nLimit = ToInt(parser.GetArgument("-limit", "--limit", 1, "5000"));
  m_bRandomSeed = parser.HasSwitch("-rseed", "--random_seed");
  // Without random seeding one pass is enough, since another would start from the same voxel
  // centre. With it, zero, a negative count or unreadable text is raised to 1, so each peak is
  // seeded at least once.
  m_nSeedPasses = 1;
  if (m_bRandomSeed)
    m_nSeedPasses = std::max(1, ToInt(parser.GetArgument("-rseed", "--random_seed", 1, "1")));

  m_startTime = std::time(nullptr);
  return kContinue;
}

// Takes the dimensions and voxel sizes from the first mask, which makes that mask mandatory, and
// starts the track header afresh. The voxel values of the mask are read later, in ReadMasks.
int PathWeave::ReadMaskHeader()
{
  const CMyCmdParser& parser = *m_pParser;
  if (!parser.HasSwitch("-m", "--mask"))
    return Report(kMsgNoMask);
  if (parser.GetNumberOfArguments("-m", "--mask") < 1)
    return Report(kMsgMaskMissingArgument);
  m_strMask = parser.GetArgument("-m", "--mask", 1, "");

  nifti_1_header header;
  float maskToRas[4][4];
  if (!NiftiIO::ReadHeader(m_strMask.c_str(), &header, maskToRas, m_nDims, m_fVoxelSize))
    return Report(kMsgCannotReadMaskFile, m_strMask);
  // Widened to 64 bits before multiplying, because the count is kept in an int afterwards. A grid
  // of 1300 x 1300 x 1300 has 2197000000 voxels, more than the 2147483647 an int holds, and is
  // refused.
  const long long voxels = (long long)m_nDims[0] * m_nDims[1] * m_nDims[2];
  // The sides are tested one by one, as two negative sides would multiply to a positive count.
  if (m_nDims[0] < 1 || m_nDims[1] < 1 || m_nDims[2] < 1 || voxels > 0x7fffffffLL)
    return Report(kMsgCannotReadMaskFile, m_strMask);
  m_nVoxels = int(voxels);
  m_out << FormatText("\nVolume dimension: %d %d %d\nVoxel size: %.3f %.3f %.3f\n", m_nDims[0], m_nDims[1],
                      m_nDims[2], m_fVoxelSize[0], m_fVoxelSize[1], m_fVoxelSize[2]);

  // The tracker scales by the smallest voxel size once more.
  m_fStep *= std::min(m_fVoxelSize[0], std::min(m_fVoxelSize[1], m_fVoxelSize[2]));

  std::memset(static_cast<void*>(&m_header), 0, sizeof m_header);
  // Six bytes, so the terminating zero is copied along with the five letters.
  std::memcpy(m_header.id_string, "TRACK", 6);
  for (int a = 0; a < 3; ++a)
  {
    m_header.dim[a] = int16_t(m_nDims[a]);
    m_header.voxel_size[a] = m_fVoxelSize[a];
  }
  m_header.version = 2;
  m_header.header_size = 1000;
  // The tracks live on this grid: its orientation (the qform, else the sform), when it has one, places
  // them (the peak volume's may still replace it, see ReadOrientation).
  if (header.qform_code > 0 || header.sform_code > 0)
    std::memcpy(m_header.voxel_to_ras, maskToRas, sizeof maskToRas);
  // The starting orientation: rows along x, columns along y, slices in normal order. It stays in
  // force when ReadOrientation finds nothing better.
  const float identity[6] = {1, 0, 0, 0, 1, 0};
  std::memcpy(m_fOrientation, identity, sizeof identity);
  m_nSliceOrder = 1;
  return kContinue;
}

// The peak volume's own header comes first. When it yields an orientation the method returns at
// once, so the orientation switches and the info file are not consulted. In legacy mode, or when
// the header has none, the shared ReadOrientation function works from those sources.
int PathWeave::ReadOrientation()
{
  const CMyCmdParser& parser = *m_pParser;
  // Cleared so that a header left from before cannot be taken for this run's: WriteCrossMap checks
  // the size field to see whether one was read.
  std::memset(&m_peakHeader, 0, sizeof m_peakHeader);
  if (!m_bLegacy)
  {
    NiftiIO peaks;
    // A failure to open is not reported here, since ReadNiftiPeaks opens the same file again and
    // reports it there.
    if (peaks.Open(m_strPeakFile.c_str(), &m_peakHeader, 0))
    {
      SetVoxelToRasFromPeaks();
      // Read into local variables first, so that a failed call leaves the defaults from
      // ReadMaskHeader untouched for the fallback below.
      float orientation[6];
      int sliceOrder = 1;
      if (peaks.GetOrientationInfo(orientation, &sliceOrder))
      {
        std::memcpy(m_fOrientation, orientation, sizeof orientation);
        m_nSliceOrder = sliceOrder;
        return kContinue;
      }
    }
  }

  // Indexed by OrientationMessage.
  static const MessageId kOrientationMessages[] = {kMsgIopMissingArgument, kMsgInfoMissingArgument,
                                                   kMsgNoInfoFile, kMsgCannotReadInfo,
                                                   kMsgCannotLoadOrientation};
  // Translates the shared function's message numbers into this tool's own, so its texts and
  // results come from kMessages as well.
  const OrientationReport report = [this](OrientationMessage message, const std::string& value)
  { return Report(kOrientationMessages[message], value); };
  OrientationOptions options;
  options.defaultInfoFile = m_strPrefix.substr(0, m_strPrefix.size() - 1) + ".info";
  options.sliceOrderSwitch = true;
  ImageInfoParser info;
  // The leading colons select the shared function; without them the name would refer to this
  // member function. It gets the orientation and slice order members to work on directly.
  return ::ReadOrientation(parser, options, info, m_fOrientation, m_nSliceOrder, report);
}

void PathWeave::SetVoxelToRasFromPeaks()
{
  // The peak volume's first axis may hold the 181 directions, so its own voxel-to-RAS matrix scales the
  // wrong axes. The directions of its axes and its origin describe the spatial grid: rebuild the matrix
  // on the voxel sizes of that grid (mask 1's, which the peak volume must match), from the same qform or
  // sform that gives the header its orientation and voxel order.
  nifti_1_header h = m_peakHeader;
  // Works on a copy, so m_peakHeader keeps the voxel sizes from the file. If no matrix can be
  // formed below, the one taken from the mask header stays in place.
  NiftiIO::SetNiftiVoxelSize(&h, m_fVoxelSize);
  float m[4][4];
  if (NiftiIO::GetNiftiRotationMatrix(&h, m))
    std::memcpy(m_header.voxel_to_ras, m, sizeof m);
}

// Builds the mask used for tracking. Its values come from the first mask, and a second mask can
// only remove voxels from it.
int PathWeave::ReadMasks()
{
  const CMyCmdParser& parser = *m_pParser;
  // Thresholds: automatic low and (largest value + 1) high unless given after the file name.
  auto thresholds = [&](const char* shortName, const char* longName, const std::string& file, float* range)
  {
    // The automatic pair is computed first and then replaced value by value. The file name counts
    // as the first argument, so "-m file 10" sets the low threshold to 10 and keeps the automatic
    // high one, while "-m file" keeps both.
    double values[2] = {0.0, 0.0};
    range[0] = float(NiftiIO::GetAutoThreshold(file.c_str(), 50, values));
    range[1] = float(1.0 + values[1]);
    const int n = parser.GetNumberOfArguments(shortName, longName);
    if (n >= 2)
    {
      const std::string low = parser.GetArgument(shortName, longName, 2, "");
      range[0] = float(ToDouble(low.empty() ? "0" : low));
    }
    if (n >= 3)
    {
      const std::string high = parser.GetArgument(shortName, longName, 3, "");
      range[1] = float(ToDouble(high.empty() ? "1" : high));
    }
  };

  float range[2];
  thresholds("-m", "--mask", m_strMask, range);
  m_out << "\nThreshold for mask one:  " << NumberText(range[0]) << " " << NumberText(range[1]) << "\n";
  m_listMask.assign(size_t(m_nVoxels), 0);
  if (!FibreTracker::ReadMask(m_strMask.c_str(), range, m_nDims, m_fVoxelSize, m_listMask.data(), m_out))
    return Report(kMsgCannotLoadMask, m_strMask);

  if (parser.HasSwitch("-m2", "--mask2"))
  {
    if (parser.GetNumberOfArguments("-m2", "--mask2") < 1)
      return Report(kMsgMask2MissingArgument);
    const std::string mask2 = parser.GetArgument("-m2", "--mask2", 1, "");
    float range2[2];
    thresholds("-m2", "--mask2", mask2, range2);
    // Read into a buffer of its own, because the first mask's values are still needed for
    // combining the two.
    std::vector<short> second(size_t(m_nVoxels), 0);
    if (!FibreTracker::ReadMask(mask2.c_str(), range2, m_nDims, m_fVoxelSize, second.data(), m_out))
      return 1;
    // A voxel survives if it is nonzero in both masks, and it then keeps the value from the first.
    for (int v = 0; v < m_nVoxels; ++v)
    {
      if (second[size_t(v)] == 0)
        m_listMask[size_t(v)] = 0;
    }
    m_out << "Threshold for mask two:  " << NumberText(range2[0]) << " " << NumberText(range2[1]) << "\n";
  }

  // The tracker takes the mask as float, while the reader fills shorts. The short copy is then
  // swapped with an empty vector, which gives its memory back; clear() would keep the capacity.
  m_listTrackingMask.assign(m_listMask.begin(), m_listMask.end());
  std::vector<short>().swap(m_listMask);
  return kContinue;
}

// Settles two things: where the cross map goes and from what track length it counts, and the
// optional weights for the angle threshold. The cross map options are stored before the early
// return for a run without weights.
int PathWeave::ReadAngleWeight()
{
  const CMyCmdParser& parser = *m_pParser;
  m_bCrossMap = parser.HasSwitch("-cmap", "--output_cross_map");
  if (m_bCrossMap)
  {
    // The minimum number of points is the first argument of the switch and the file name the
    // second. Without a name the map is called prefix plus "cmap", and the extension is added
    // below.
    m_strCrossMapFile = parser.GetArgument("-cmap", "--output_cross_map", 2, "");
    if (m_strCrossMapFile.empty())
      m_strCrossMapFile = m_strPrefix + "cmap";
    // A name without a volume extension is written as one .nii file.
    if (!EndsWith(m_strCrossMapFile, ".nii") && !EndsWith(m_strCrossMapFile, ".nii.gz") &&
        !EndsWith(m_strCrossMapFile, ".hdr") && !EndsWith(m_strCrossMapFile, ".img") &&
        !EndsWith(m_strCrossMapFile, ".hdr.gz") && !EndsWith(m_strCrossMapFile, ".img.gz"))
      m_strCrossMapFile += ".nii";
    m_nCrossMapMinimum = ToInt(parser.GetArgument("-cmap", "--output_cross_map", 1, "5"));
  }

  const std::string weights = parser.GetArgument("-atw", "--angle_threshold_weight", 1, "");
  // An empty list stands for "no weighting": Track then passes a null pointer to the tracker.
  m_listAngleWeight.clear();
  if (weights.empty())
    return kContinue;
  nifti_1_header header;
  if (!NiftiIO::ReadHeader(weights.c_str(), &header))
    return Report(kMsgCannotLoadAngleWeight, weights);
  // The weight volume starts with its x axis, hence position 1. The check precedes the read
  // because the buffer is sized by the mask grid.
  if (!OnMaskGrid(header, 1))
    return Report(kMsgAngleWeightGrid, weights);
  m_listAngleWeight.assign(size_t(m_nVoxels), 0.f);
  // The first volume only: the weights are one value a voxel of the mask grid.
  if (!NiftiIO::ReadAsFloat(weights.c_str(), m_listAngleWeight.data(), 0, m_nVoxels))
    return Report(kMsgCannotLoadAngleWeight, weights);
  return kContinue;
}

int PathWeave::ReadPeaks()
{
  Report(kMsgReadingPeaks);
  return m_bLegacy ? ReadLegacyPeaks() : ReadNiftiPeaks();
}

// The file has no header to check, so its exact size is the test: 181 shorts for each voxel. A
// grid of 2 x 2 x 2 needs 8 x 181 x 2 = 2896 bytes.
int PathWeave::ReadLegacyPeaks()
{
  const size_t values = size_t(m_nVoxels) * kDirections;
  if (CMyUtils::getFileSize(m_strPeakFile) != long(values * sizeof(short)))
    return Report(CanOpen(m_strPeakFile) ? kMsgPeakGrid : kMsgCannotReadLegacyPeaks, m_strPeakFile);
  // Allocated without exceptions, so a shortage of memory shows up as a null pointer and is
  // reported right here.
  m_pFlags.reset(new (std::nothrow) short[values]);
  if (!m_pFlags)
    return Report(kMsgOutOfMemory);
  // Tells the tracker the layout: the flag of direction l in voxel v is at v x 181 + l. The row
  // pointers below all lead into this one block, which therefore is filled as a whole.
  m_bPerVoxelRows = true;
  std::vector<short*> rows(static_cast<size_t>(m_nVoxels));
  for (size_t v = 0; v < rows.size(); ++v)
    rows[v] = m_pFlags.get() + v * kDirections;
  if (!CMatrixReader::Read(m_strPeakFile.c_str(), rows.data(), kDirections, m_nVoxels))
    return Report(kMsgCannotReadLegacyPeaks, m_strPeakFile);
  m_out << "\b\b\b\b\bdone." << std::flush;
  return kContinue;
}

// Accepts two layouts: directions on the first axis followed by the grid, or the grid followed by
// directions on the fourth axis. The data stay in the layout of the file, and m_bPerVoxelRows
// tells the tracker which one it is.
int PathWeave::ReadNiftiPeaks()
{
  NiftiIO peaks;
  nifti_1_header header;
  if (!peaks.Open(m_strPeakFile.c_str(), &header, 0) || header.dim[0] <= 3)
    return Report(kMsgCannotReadPeaks, m_strPeakFile);
  const size_t voxels = size_t(m_nVoxels);
  // A first axis of length 181 is taken to hold the directions. The grid is then expected on axes
  // 2 to 4. Otherwise it is expected on axes 1 to 3, and the fourth needs at least 181 entries, of
  // which the first 181 are read.
  m_bPerVoxelRows = header.dim[1] == kDirections;
  if (m_bPerVoxelRows ? !OnMaskGrid(header, 2) : (!OnMaskGrid(header, 1) || header.dim[4] < kDirections))
    return Report(kMsgPeakGrid, m_strPeakFile);
  m_pFlags.reset(new (std::nothrow) short[voxels * kDirections]);
  if (!m_pFlags)
    return Report(kMsgOutOfMemory);

  // Dimensions beyond the fourth are read at their first index.
  if (m_bPerVoxelRows)
  {
    // Number of shorts in one z slice with its directions. The slices are read one after another
    // to consecutive places, which allows progress to be shown between reads.
    const size_t slice = size_t(m_nDims[0]) * size_t(m_nDims[1]) * kDirections;
    for (int z = 0; z < m_nDims[2]; ++z)
    {
      if (!peaks.ReadCollapsedAsShort(m_pFlags.get() + size_t(z) * slice, -1, -1, -1, z, 0, 0, 0))
        return Report(kMsgCannotReadPeaks, m_strPeakFile);
      Progress(double(z) / m_nDims[2] * 100.0);
    }
  }
  else
  {
    // In this layout the flag of direction l in voxel v is at l x voxels + v, so one read fills a
    // whole volume for one direction.
    for (int l = 0; l < kDirections; ++l)
    {
      if (!peaks.ReadCollapsedAsShort(m_pFlags.get() + size_t(l) * voxels, -1, -1, -1, l, 0, 0, 0))
        return Report(kMsgCannotReadPeaks, m_strPeakFile);
      // Progress is printed after every fourth direction, first at l = 3, which shows 1.7%.
      if (l % 4 == 3)
        Progress(double(l) / kDirections * 100.0);
    }
  }
  Progress(100.0, false);
  return kContinue;
}

// Loads the table that turns a direction index into a vector. Its row order has to match the order
// of directions in the peak data, because Track uses the same index for both.
int PathWeave::ReadDirections()
{
  const std::string name = m_strDsiFolder + "DSI_vectors_181.dat";
  m_listDirections.assign(size_t(kDirections) * 3, 0.f);
  std::vector<float*> rows(kDirections);
  for (int i = 0; i < kDirections; ++i)
    rows[size_t(i)] = m_listDirections.data() + 3 * i;
  // 181 rows of three 4-byte floats make 2172 bytes. A file of another size is refused before
  // anything is read.
  if (CMyUtils::getFileSize(name) != long(m_listDirections.size() * sizeof(float)) ||
      !CMatrixReader::Read(name.c_str(), rows.data(), 3, kDirections))
    return Report(kMsgCannotReadDirections, name);
  m_out << "\n";
  return kContinue;
}

// Without a contrast file the list stays empty, and Track takes that as "no scalar per point". The
// values are stored voxel by voxel, 181 floats each, whichever layout the peak data have.
int PathWeave::ReadContrast()
{
  m_listContrast.clear();
  if (m_strContrastFile.empty())
    return kContinue;
  Report(kMsgReadingContrast);
  const size_t values = size_t(m_nVoxels) * kDirections;
  // The size has to match exactly, as the file carries no description of its grid. The message
  // depends on whether the file can be opened at all.
  if (CMyUtils::getFileSize(m_strContrastFile) != long(values * sizeof(float)))
    return Report(CanOpen(m_strContrastFile) ? kMsgContrastGrid : kMsgCannotReadContrast, m_strContrastFile);
  m_listContrast.assign(values, 0.f);
  std::vector<float*> rows(static_cast<size_t>(m_nVoxels));
  for (size_t v = 0; v < rows.size(); ++v)
    rows[v] = m_listContrast.data() + v * kDirections;
  if (!CMatrixReader::Read(m_strContrastFile.c_str(), rows.data(), kDirections, m_nVoxels))
    return Report(kMsgCannotReadContrast, m_strContrastFile);
  Report(kMsgContrastDone);
  return kContinue;
}

// Changes the direction table in place, so it must run just once after ReadDirections. Flips on
// the same axis add up: -dsi together with -ix leaves x as it was.
void PathWeave::AdjustDirections()
{
  const CMyCmdParser& parser = *m_pParser;
  const bool dsi = parser.HasSwitch("-dsi", "--dsi");
  const bool invert[3] = {parser.HasSwitch("-ix", "--invert_x"), parser.HasSwitch("-iy", "--invert_y"),
                          parser.HasSwitch("-iz", "--invert_z")};
  const bool swapXY = parser.HasSwitch("-sxy", "--swap_xy");
  const bool swapYZ = parser.HasSwitch("-syz", "--swap_yz");
  const bool swapZX = parser.HasSwitch("-szx", "--swap_zx");
  for (int i = 0; i < kDirections; ++i)
  {
    float* d = m_listDirections.data() + 3 * i;
    if (dsi)
      d[0] = -d[0];
    if (m_nSliceOrder == -1)
      d[2] = -d[2];
    // Inversions come before swaps, and the order changes the outcome. With -ix and -sxy the
    // vector (1, 2, 3) becomes (-1, 2, 3) and then (2, -1, 3); swapping first would give (-2, 1,
    // 3).
    for (int a = 0; a < 3; ++a)
    {
      if (invert[a])
        d[a] = -d[a];
    }
    // The swaps build on one another: with both -sxy and -syz, (1, 2, 3) becomes (2, 1, 3) and
    // then (2, 3, 1).
    if (swapXY)
      std::swap(d[0], d[1]);
    if (swapYZ)
      std::swap(d[1], d[2]);
    if (swapZX)
      std::swap(d[2], d[0]);
  }
  // The header records the inversions and swaps asked for by switch. The flips made for -dsi and
  // for a reversed slice order are not noted in these fields.
  m_header.invert_x = invert[0] ? 1 : 0;
  m_header.invert_y = invert[1] ? 1 : 0;
  m_header.invert_z = invert[2] ? 1 : 0;
  m_header.swap_xy = swapXY ? 1 : 0;
  m_header.swap_yz = swapYZ ? 1 : 0;
  m_header.swap_zx = swapZX ? 1 : 0;
}

// An order given by the user wins over the one derived from the orientation and slice order. Lower
// case is accepted and letters after the third are ignored, so "lpsx" is stored as "LPS".
int PathWeave::SetVoxelOrder()
{
  const CMyCmdParser& parser = *m_pParser;
  std::string order;
  if (parser.HasSwitch("-vorder", "--voxel_order"))
  {
    if (parser.GetNumberOfArguments("-vorder", "--voxel_order") < 1)
      return Report(kMsgVoxelOrderMissing);
    order = CMyUtils::upperCase(parser.GetArgument("-vorder", "--voxel_order", 1, ""));
    if (order.size() < 3)
      return Report(kMsgVoxelOrderInvalid);
    for (int k = 0; k < 3; ++k)
    {
      // The separate test for zero is needed because strchr also finds the terminator of the
      // string it searches, and so would accept a zero character as a valid letter.
      if (!std::strchr("RLAPIS", order[size_t(k)]) || order[size_t(k)] == '\0')
        return Report(kMsgVoxelOrderInvalid);
    }
  }
  else
    order = ImageOrientation::GetVoxelOrder(m_fOrientation, m_nSliceOrder);
  // Zeroed first, so the bytes after the three letters end the text.
  std::memset(m_header.voxel_order, 0, sizeof m_header.voxel_order);
  std::memcpy(m_header.voxel_order, order.data(), std::min<size_t>(order.size(), 3));
  std::memcpy(m_header.image_orientation_patient, m_fOrientation, sizeof m_fOrientation);
  return kContinue;
}

// For each voxel the tracker lists the peak directions, and each of them gives one path per seed
// pass: a backward half, then a forward half appended to it. Paths of three or more points go to
// the writer. The final files are put in place only after the whole grid has been processed.
int PathWeave::Track()
{
  Report(kMsgTracking);
  const bool contrast = !m_listContrast.empty();
  if (contrast)
  {
    // The scalar and property fields have to be filled in before writer.Initialize below receives
    // the header.
    m_header.number_of_scalars = 1;
    SetName(m_header.scalar_names[0], m_strContrastName);
  }
  if (m_bStraightness)
  {
    // The name is longer than one 20-byte slot: it runs on into the unused second slot, so that the
    // whole name reads as one text.
    m_header.number_of_properties = 1;
    std::memset(m_header.property_names, 0, sizeof m_header.property_names);
    std::memcpy(m_header.property_names, kStraightnessName, sizeof kStraightnessName);
  }
  CTrackWriter writer;
  if (!writer.Initialize(m_strOutput.c_str(), m_header))
  {
    Report(kMsgCannotWriteTracks, m_strOutput);
    // The qualified name runs the base class's Close, not the writer's Close with a replacement
    // set that ends a successful run.
    writer.CTrackIO::Close();
    return 1;
  }

  // The tracker is given the cosine instead of the angle: 35 degrees becomes about 0.819.
  const float cosThreshold = std::cos(m_fAngle);
  if (m_bCrossMap)
    m_listCrossMap.assign(size_t(m_nVoxels), 0);

  FibreTracker tracker;
  // The thresholds were already applied in ReadMasks, where voxels left out by the second mask
  // became 0. A lower bound of 0.5 separates zero from the whole numbers above it.
  const float maskRange[2] = {0.5f, 1e8f};
  tracker.SetVolume(m_nDims, m_fVoxelSize);
  tracker.SetDirections(m_listDirections.data(), kDirections);
  tracker.SetPeakFlags(m_pFlags.get(), m_bPerVoxelRows);
  tracker.SetContrast(contrast ? m_listContrast.data() : nullptr);
  tracker.SetMask(m_listTrackingMask.data(), maskRange);
  tracker.SetAngleWeight(m_listAngleWeight.empty() ? nullptr : m_listAngleWeight.data());

  const int method = m_bRK2 ? FibreTracker::MethodRK2 : FibreTracker::MethodSimple;
  // Floats stored per point, asked for after the contrast has been set. The first three are the
  // position, and the rest of the loop steps through the path by this amount.
  const size_t stride = size_t(tracker.GetPointStride());
  const int disc = m_bDisc ? 1 : 0;
  const int variant = m_bVariant ? 1 : 0;
  std::vector<float> fibre;
  // Room for all 181 directions, in case each one is a peak. GetPeakDirections fills in direction
  // indices and returns how many there are.
  int rows[kDirections];
  for (int x = 0; x < m_nDims[0]; ++x)
  {
    for (int y = 0; y < m_nDims[1]; ++y)
    {
      for (int z = 0; z < m_nDims[2]; ++z)
      {
        // x runs fastest and z slowest, although the loops nest the other way round. In a grid of
        // 10 x 20 x 5, voxel (1, 2, 3) has the index 1 + 10 x (2 + 20 x 3) = 621.
        const size_t voxel = size_t(x) + size_t(m_nDims[0]) * (size_t(y) + size_t(m_nDims[1]) * size_t(z));
        const int index[3] = {x, y, z};
        const int peaks = tracker.GetPeakDirections(int(voxel), rows);
        for (int pass = 0; pass < m_nSeedPasses && peaks > 0; ++pass)
        {
          for (int k = 0; k < peaks; ++k)
          {
            const int l = rows[k];
            float seed[3];
            // A random position is drawn anew for each peak and pass. Otherwise the seed is the
            // voxel centre in units of the voxel size: index 3 with size 2 gives 7.
            if (m_bRandomSeed)
              FibreTracker::GetRandomSeed(m_fVoxelSize, index, seed);
            else
            {
              for (int a = 0; a < 3; ++a)
                seed[a] = float((index[a] + 0.5) * double(m_fVoxelSize[a]));
            }
            const float* direction = m_listDirections.data() + 3 * l;
            fibre.clear();
            // The argument 0 asks for the backward half and the 1 further down for the forward
            // half. If the backward half comes back empty, the forward one is not attempted.
            tracker.TrackingOneWay(method, seed, direction, m_fStep, cosThreshold, fibre, disc, variant, 0,
                                   m_nLimit);
            if (!fibre.empty())
            {
              // The seed ends the backward half and starts the forward one: keep one copy.
              fibre.resize(fibre.size() - stride);
              // Appends to the points already in the vector. A backward half of 6 points and a
              // forward half of 4, both counting the seed, give 5 + 4 = 9 points.
              tracker.TrackingOneWay(method, seed, direction, m_fStep, cosThreshold, fibre, disc, variant, 1,
                                     m_nLimit);
            }
            // Counted before the straightness value is added, since that extra float belongs to no
            // point.
            const size_t points = fibre.size() / stride;
            if (points > 2)
            {
              // Straightness is the distance between the two ends divided by the length along the
              // path: 1 for a straight line, and 5 / 7, about 0.71, for a right angle with legs of
              // 3 and 4. It is appended after the last point, as the one property of the track.
              if (m_bStraightness)
              {
                double length = 0.0;
                for (size_t k = 1; k < points; ++k)
                {
                  const float* a = fibre.data() + (k - 1) * stride;
                  const float* b = fibre.data() + k * stride;
                  length +=
                      std::sqrt(double(b[0] - a[0]) * (b[0] - a[0]) + double(b[1] - a[1]) * (b[1] - a[1]) +
                                double(b[2] - a[2]) * (b[2] - a[2]));
                }
                const float* first = fibre.data();
                const float* last = fibre.data() + (points - 1) * stride;
                const double span = std::sqrt(double(last[0] - first[0]) * (last[0] - first[0]) +
                                              double(last[1] - first[1]) * (last[1] - first[1]) +
                                              double(last[2] - first[2]) * (last[2] - first[2]));
                fibre.push_back(float(span / length));
              }
              if (!writer.WriteNextTrack(int(points), fibre.data()))
              {
                Report(kMsgCannotWriteTracks, m_strOutput);
                return 1;
              }
              ++m_nTracksWritten;
              m_nPointsWritten += (long long)points;
            }
            // Counts at the voxel that was seeded, not at the voxels the path crosses. The test is
            // separate from the one for writing, so with a minimum below 3 paths too short to be
            // written are counted too. Counting stops at 32767, the largest value a short holds.
            if (m_bCrossMap && (long long)points >= m_nCrossMapMinimum && m_listCrossMap[voxel] < 0x7fff)
              ++m_listCrossMap[voxel];
          }
        }
      }
    }
    Progress(double(x) / m_nDims[0] * 100.0);
  }

  // The track file and the cross map replace the earlier ones together, once both are whole: a run that
  // fails at either leaves the earlier pair as it was rather than a map of other tracks.
  FileReplacementSet files;
  // Finishes the track file but leaves the exchange with the earlier one to Commit, so the cross
  // map can still fail without touching it.
  if (!writer.Close(files))
  {
    Report(kMsgCannotWriteTracks, m_strOutput);
    return 1;
  }
  if (m_bCrossMap && !WriteCrossMap(files))
    return Report(kMsgCannotWriteCrossMap, m_strCrossMapFile);
  std::string failed;
  // On failure the name comes from Commit, because either of the two files may be the one that
  // could not be replaced.
  if (!files.Commit(&failed))
    return Report(kMsgCannotWriteTracks, failed);
  Progress(100.0, false);
  // The large buffers are released here because Finish needs none of them; the tracker, which was
  // given pointers to them, is not used again.
  m_pFlags.reset();
  std::vector<float>().swap(m_listContrast);
  std::vector<float>().swap(m_listTrackingMask);
  std::vector<float>().swap(m_listAngleWeight);
  std::vector<short>().swap(m_listCrossMap);
  return kContinue;
}

// Starts from the peak volume's header to keep its orientation and changes what describes the
// data. For a pair of files a magic other than "n+1" is left as it is. The file is handed to the
// replacement set and takes its place when Track commits.
bool PathWeave::WriteCrossMap(FileReplacementSet& files)
{
  nifti_1_header header = m_peakHeader;
  // A NIfTI-1 header gives its own size as 348. Another value here means that no peak header was
  // read, so a fresh one is set up instead.
  if (m_bLegacy || header.sizeof_hdr != 348)
    NiftiIO::InitializeNiftiHeader(&header, 1);
  header.dim[0] = 3;
  // Axes 4 to 7 are set to 1, since the peak volume may have had its directions there and the map
  // has one value per voxel.
  for (int k = 1; k <= 7; ++k)
    header.dim[k] = k <= 3 ? short(m_nDims[k - 1]) : 1;
  // The mask grid's voxel sizes, which an sform taken from the peak volume must follow as the qform does.
  NiftiIO::SetNiftiVoxelSize(&header, m_fVoxelSize);
  header.intent_code = 1001;
  // Signed 16-bit values, which must agree with the shorts in m_listCrossMap handed to WriteData.
  header.datatype = 4;
  header.bitpix = 16;
  std::memset(header.intent_name, 0, sizeof header.intent_name);
  std::strncpy(header.intent_name, "cmap", sizeof header.intent_name - 1);
  // The layout follows the name: one file for ".nii", a header and image pair otherwise.
  if (EndsWith(m_strCrossMapFile, ".nii") || EndsWith(m_strCrossMapFile, ".nii.gz"))
    std::memcpy(header.magic, "n+1", 4);
  else if (std::strcmp(header.magic, "n+1") == 0)
    std::memcpy(header.magic, "ni1", 4);
  return NiftiIO::WriteData(m_strCrossMapFile.c_str(), &header, m_listCrossMap.data(), files);
}

// Runs after the output files are in place. The outcome of writing the log is not checked, so it
// does not change the result of 0.
int PathWeave::Finish(int argc, char** argv)
{
  m_out << "\n" << TimeTakenText(m_startTime) << "\n";
  m_out.flush();

  std::string commandLine;
  for (int i = 0; i < argc; ++i)
  {
    commandLine += argv[i] ? argv[i] : "";
    commandLine += " ";
  }
  // The log goes to the folder of the input prefix, not to that of the track file.
  const std::string log = CMyUtils::getFilePath(m_strPrefix) + "pathweave.log";
  MyLog::WriteLog(commandLine.c_str(), log.c_str(), nullptr);
  return 0;
}

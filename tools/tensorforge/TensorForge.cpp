/*
 * Computes diffusion-tensor maps from raw MR volumes, driven by the command line. Run passes
 * control through fixed stages: Prepare settles options, raw header, orientation and gradient
 * table; ReadRawData fills one averaged volume per table row; Reconstruct fits voxel by voxel;
 * MaskBackground clears the background; WriteOutputs stores the maps and Finish gives the exit
 * status. The stages hand data on through members, so each relies on the sizes and buffers set by
 * the ones before it. Prepare and the reading stage stop the run with any status other than
 * kContinue, while a failed write only sets a flag that Finish turns into the result.
 */
#include "TensorForge.h"

#include "ImageInfoParser.h"
#include "ImageOrientation.h"
#include "MyCmdParser.h"
#include "MyMath.h"
#include "MyUtils.h"
#include "NiftiIO.h"
#include "ReconUtils.h"
#include "ToolCommandLine.h"
#include "ToolMessage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <new>
#include <utility>

namespace
{
// ---------------------------------------------------------------------------------------------------------
// The interface of the tool: usage text, switch table and messages.

const char* const kUsageHead[] = {
    "",
    "tensorforge 0.6",
    "",
    "Usage: tensorforge RAW_DATA_FILE_NAME OUTPUT_FILE_PREFIX [OPTION]...",
    "",
    "  -ot, --output_type <type>",
    "          output file type. accepted values are: ",
    "             analyze -> analyze format 7.5 (NOT recommended)",
    "             ni1     -> nifti format saved in seperate .hdr and .img file",
    "             nii     -> nifti format with one .nii file (default)",
    "             nii.gz  -> nifti format with compression",
    "          default type is 'nii'",
    "  -gm, --gradient_matrix <filename> <MultiBvalue>",
    "          specify gradient matrix to use. required. if 'MultiBvalue' is 'true' ",
    "          or 1, it will either use the bvalues specified as the 4th component ",
    "          of each gradient vector, or use max b value scaled by the magnitude",
    "          of the vector",
    "  -b, --b_value <b_value>",
    "          set b value or maximum b value for multi-bvalue data. default is 1000",
    "  -b0, --number_of_b0 <number>",
    "          number of repeated b0 images on top. default is 1. the program ",
    "          assumes b0 images are on top",
    "  -nex, --nex <number>",
    "          number of averages. default is auto, meaning it will automatically",
    "          figure out how many averages based on the gradient table and number",
    "          of volumes in the 4D nifti file. auto only works on 4D input data",
    "  -image_space, --image_space",
    "          indicate the gradient table is in local image coordinates, as",
    "          opposed to scanner coordinates",
};

// Here the image-orientation options (ShowOrientationUsage, OrientationUsageReconstruction).

const char* const kUsageTail[] = {
    "  -oc, --oblique_correction",
    "          when oblique angle(s) applied, some SIEMENS dti protocols do not ",
    "          adjust gradient accordingly, thus it requires adjustment for correct",
    "          diffusion tensor calculation",
    "  -b0_th, --b0_threshold <b0 image value>",
    "          program will use b0 image with the given threshold to mask out high",
    "          background of fa/adc maps. by default it will calculate threshold ",
    "          automatically. but if it failed, you need to set it manually.",
    "  -no_eigen, --no_eigen_output",
    "          do not write eigen-value and eigen-vector output",
    "  -no_tensor, --no_tensor_output",
    "          do not write tensor output",
    "  -no_exp, --no_exp_output",
    "          do not write exp output",
    "  -p, --paddings <number>",
    "          number of 0 paddings for input raw data file prefix. default",
    "          value is 3",
    "  -sn, --start_number <number>",
    "          start number of the input filename numbering. default is 1, meaning ",
    "          the first filename in the series is prefix001.img",
    "          NOTE: '-p' and '-sn' options are only effective when a series of ",
    "          single timepoint image files are given. when input is a 4D time ",
    "          series file, those options are ignored",
    "  -output_5d, --output_5d",
    "          output vector and tensor files as standard nifti vector/tensor",
    "          format which is defined as 5d volume (4th dimension size as 1).",
    "          by default output is multi-frame (4D) nifti file for easy data ",
    "          exchange with other software package",
    "  -h, --help ",
    "          display this help",
    "",
    "Example: ",
    "  tensorforge raw/dti.nii.gz dti -gm gradient_table.txt",
    "",
};

// In the order given to the parser.
const ToolSwitch kSwitches[] = {
    {"-gm", "--gradient_matrix", 2},
    {"-p", "--paddings", 1},
    {"-h", "--help", 0},
    {"-b0", "--number_of_b0", 1},
    {"-b", "-b_value", 1},
    {"-iop", "--image_orientation_patient", 6},
    {"-no_eigen", "--no_eigen_output", 0},
    {"-no_tensor", "--no_tensor_output", 0},
    {"-no_exp", "--no_exp_output", 0},
    {"-oc", "--oblique_correction", 0},
    {"-axial", "--axial", 0},
    {"-sag", "--sagittal", 0},
    {"-cor", "--coronal", 0},
    {"-vorder", "--voxel_order", 1},
    {"-info", "--image_info", 1},
    {"-b0_th", "--b0_threshold", 1},
    {"-sn", "--start_number", 2},
    {"-it", "--input_type", 1},
    {"-ot", "--output_type", 1},
    {"-cb", "--color_brightness", 1},
    {"-nex", "--nex", 1},
    {"-output_5d", "--output_5d", 0},
    {"-print_mat", "--print_mat", 0},
    {"-image_space", "--image_space", 0},
};

const ToolStream kOut = ToolStdout;
const ToolStream kErr = ToolStderr;

// The values index kMessages, so a new id needs its row at the same position in that table.
enum MessageId
{
  kMsgUnrecognizedSwitch,
  kMsgMissingArguments,
  kMsgNoGradientMatrix,
  kMsgNoRawFile,
  kMsgUnrecognizedOutputType,
  kMsgNexBelowOne,
  kMsgCannotLoadImage,
  kMsgIopMissingArgument,
  kMsgInfoMissingArgument,
  kMsgCannotReadImageInfo,
  kMsgCannotLoadOrientation,
  kMsgCannotLoadGradient,
  kMsgNoB0,
  kMsgCannotReadFile,
  kMsgCannotWriteFile,
  kMsgCannotWriteInfo,
  kMsgOutOfMemory,
  kMsgMultiB,
  kMsgNoInfoFile,
};

// Marks the messages that only inform or warn, as opposed to the rows with 0 or 1 that end the
// run.
const int kGoOn = TensorForge::kContinue;
// Prepare compares the status of the shared orientation step with kContinue, so both constants
// must have the same value or a good result would end the run.
static_assert(kGoOn == kToolContinue, "the tool steps go on with the shared result");

// Indexed by MessageId.
const ToolMessage kMessages[] = {
    {"\nUnrecognized switch '%s'.\n", kErr, 0, true},
    {"\nMissing argument(s).\n", kErr, 0, true},
    {"\nPlease specify a matrix file with -gm.\n", kErr, 0, true},
    {"\nCan not find given raw data file.\n", kErr, 1, false},
    {"\nUnrecognized output type '%s'.\n", kErr, 0, true},
    {"\nNEX must be equal or greater than 1", kErr, 0, false},
    {"\nCan not load image data from %s\n", kErr, 1, false},
    {"\nMissing argument(s) for -iop or --image_orientation_patient.\n", kErr, 0, true},
    {"\nMissing argument(s) for -info or --image_info.\n", kErr, 0, true},
    {"\nCan not read image info from %s.\n", kErr, 1, false},
    {"\nCannot load image orientation matrix from %s\n", kErr, 1, false},
    {"\nCannot load gradient matrix from %s\n", kErr, 1, false},
    {"\nCan not detect number of b0 for this data.\n", kErr, 1, false},
    {"\nCan not read file %s\n", kErr, 1, false},
    {"\nCan not write file %s\n", kErr, kGoOn, false},
    {"Can not write file %s\n", kErr, kGoOn, false},
    {"\nNot enough memory.\n", kErr, 1, false},
    {"Using b values provided in gradient table\n", kOut, kGoOn, false},
    {"\nDid not find image info file '%s'. Default info being used.\n", kOut, kGoOn, false},
};

const char kHint[] = "Type 'tensorforge --help' for more information.\n";

// Kept out of kMessages because it takes four values (table, rows, raw file, volumes), while
// Report passes just one.
const ToolMessage kTableMismatch = {
    "\nGradient table %s has %s rows, but %s has %s volumes: not a whole number of repetitions of the "
    "table.\n",
    kErr, 1, false};

// Indexed by OrientationMessage.
const MessageId kOrientationMessages[] = {kMsgIopMissingArgument, kMsgInfoMissingArgument, kMsgNoInfoFile,
                                          kMsgCannotReadImageInfo, kMsgCannotLoadOrientation};

// ---------------------------------------------------------------------------------------------------------

long ToLong(const std::string& text)
{
  // Text that does not begin with a number gives 0, and text after the number is ignored. Callers
  // rely on this: "-nex abc" becomes 0 and is refused by the test for values below 1.
  return std::strtol(text.c_str(), nullptr, 10);
}
double ToDouble(const std::string& text)
{
  // Gives 0 for text without a leading number, which Prepare's test on the b value then replaces
  // by 1000.
  return std::strtod(text.c_str(), nullptr);
}

// The header is reused from map to map, so the field is cleared first: a short name such as "FA"
// must not keep the tail of a longer one. At most size - 1 characters are copied, which keeps the
// closing zero.
void SetIntentName(nifti_1_header* header, const char* name)
{
  std::memset(header->intent_name, 0, sizeof(header->intent_name));
  std::strncpy(header->intent_name, name, sizeof(header->intent_name) - 1);
}

// Colour channel of one eigenvector component: FA x 255 (in float) times the component, limited to 0..255.
unsigned char ColorChannel(float fa, float component)
{
  // For fa 0.5 and component -0.6 this gives 127.5, then 76.5 after the multiplication, and the
  // channel becomes 76. The sign is dropped because an eigenvector and its opposite describe the
  // same axis.
  const float scaled = fa * 255.0f;
  const double value = static_cast<double>(scaled) * std::fabs(static_cast<double>(component));
  // Written as a negated comparison so that NaN also ends here as 0 and never reaches the integer
  // conversion below.
  if (!(value >= 1.0))
    return 0;
  if (value >= 255.0)
    return 255;
  return static_cast<unsigned char>(static_cast<int>(value));
}
} // namespace

// The image information starts as a parser built from null, so there is an object to pass by
// reference to the orientation step and to the Analyze output. The reconstructor gets the same two
// streams, which keeps its table messages in line with the tool's own.
TensorForge::TensorForge(std::ostream& out, std::ostream& err)
    : m_out(out), m_err(err), m_pImageInfo(new ImageInfoParser(nullptr))
{
  std::memset(&m_header, 0, sizeof(m_header));
  m_reconstructor.SetMessageStreams(out, err);
}

TensorForge::~TensorForge() = default;

// All state lives in the local object, so each call is an independent run; the result is the exit
// status.
int TensorForge::Main(int argc, char** argv, std::ostream& out, std::ostream& err)
{
  TensorForge tool(out, err);
  return tool.Run(argc, argv);
}

// The orientation options are shared text, printed between the two parts of the tool's own usage.
void TensorForge::ShowHelp(std::ostream& out)
{
  ShowUsage(out, kUsageHead, OrientationUsageReconstruction, kUsageTail);
}

// Returns the status that goes with the message, so a caller can stop with "return Report(...)".
// Callers that only warn, such as WriteVolume, ignore the result.
int TensorForge::Report(int id, const std::string& value)
{
  return PrintToolMessage(kMessages[id], {value}, kHint, m_out, m_err);
}

// Reconstruct, MaskBackground and WriteOutputs give no status here: a failed write is remembered
// in m_bWriteFailed and read by Finish. The order matters, because the mask needs the b0 map of
// the fit and must be applied before the maps are written.
int TensorForge::Run(int argc, char** argv)
{
  try
  {
    int status = Prepare(argc, argv);
    if (status != kContinue)
      return status;
    status = ReadRawData();
    if (status != kContinue)
      return status;
    Reconstruct();
    MaskBackground();
    WriteOutputs();
    return Finish();
  }
  catch (const std::bad_alloc&)
  {
    // The image, sum and map buffers can be very large, so an allocation that fails in any stage
    // ends here with one message instead of leaving Run as an exception.
    return Report(kMsgOutOfMemory);
  }
}

// Cheap checks of the options come first, then the raw header, then orientation and gradient
// table, since each later step uses results of the earlier ones. No voxel data is read here, so a
// wrong option ends the run before the long work starts.
int TensorForge::Prepare(int argc, char** argv)
{
  // Kept as a member because MaskBackground and WriteOutputs look up their switches much later.
  m_pParser.reset(new CMyCmdParser(argc, argv));
  const CMyCmdParser& parser = *m_pParser;

  // Command line
  if (argc < 2 || parser.HasSwitch("-h", "--help"))
  {
    ShowHelp(m_out);
    return 0;
  }
  std::vector<std::string> positional;
  const std::string unknown = ExtractPureArguments(parser, kSwitches, &positional);
  if (!unknown.empty())
    return Report(kMsgUnrecognizedSwitch, unknown);
  if (positional.size() < 2)
    return Report(kMsgMissingArguments);

  // Gradient table option
  if (!parser.HasSwitch("-gm", "--gradient_matrix"))
    return Report(kMsgNoGradientMatrix);
  m_strTable = parser.GetArgument("-gm", "--gradient_matrix", 1, "");
  if (m_strTable.empty())
    return Report(kMsgMissingArguments);
  const std::string multiB = parser.GetArgument("-gm", "--gradient_matrix", 2, "");
  // Just these two spellings switch it on; "True", "yes" or a missing second argument leave it
  // off.
  m_bMultiB = multiB == "1" || multiB == "true";
  if (m_bMultiB)
    Report(kMsgMultiB);

  // Numbers
  m_dBValue = ToDouble(parser.GetArgument("-b", "-b_value", 1, "1000"));
  // The negated test also catches NaN, so zero, negative and non-numeric input all fall back to
  // 1000.
  if (!(m_dBValue > 0.0))
    m_dBValue = 1000.0;
  m_nPadding = static_cast<int>(ToLong(parser.GetArgument("-p", "--paddings", 1, "3")));
  m_nStart = static_cast<int>(ToLong(parser.GetArgument("-sn", "--start_number", 1, "1")));
  // A negative start falls back to 1, but 0 is kept, so a series may begin with file 000.
  if (m_nStart < 0)
    m_nStart = 1;

  // Raw data
  m_strRaw = get_valid_nifti_filename(positional[0], m_nStart, m_nPadding);
  if (m_strRaw.empty())
    return Report(kMsgNoRawFile);

  // Output prefix and type
  m_strPrefix = OutputPrefix(positional[1]);
  m_strOutputType = parser.GetArgument("-ot", "--output_type", 1, "nii");
  // Looked up now although it is needed only for writing, so that a mistyped format does not cost
  // a whole reconstruction.
  const ReconOutputType* type = FindOutputType(m_strOutputType);
  if (!type)
    return Report(kMsgUnrecognizedOutputType, m_strOutputType);
  m_strExtension = type->extension;

  // Averages
  const std::string nex = parser.GetArgument("-nex", "--nex", 1, "auto");
  // 0 stands for automatic: ReadMultiVolume then derives the averages from the volume count, and
  // ReadSeries uses 1.
  m_nNexOption = 0;
  if (nex != "auto")
  {
    const long value = ToLong(nex);
    if (value < 1)
      return Report(kMsgNexBelowOne);
    // Where long is wider than int, a larger number would change its value in the conversion;
    // 3000000000 becomes INT_MAX instead.
    m_nNexOption = static_cast<int>(std::min<long>(value, INT_MAX));
  }

  // Raw header and layout
  m_pRaw.reset(new NiftiIO());
  // The opened object stays in m_pRaw because ReadMultiVolume reads its volumes through it;
  // m_header is also the template for the output headers.
  if (!m_pRaw->Open(m_strRaw.c_str(), &m_header, 0))
    return Report(kMsgCannotLoadImage, m_strRaw);
  const short* dim = m_header.dim;
  m_layout = GetRawLayout(m_header);
  for (int i = 0; i < 3; ++i)
  {
    // An unused dimension can be 0 in the header; counting it as 1 keeps the voxel product from
    // becoming zero, so a 128 x 128 x 0 header is taken as one slice.
    m_nDim[i] = std::max<int>(dim[i + 1], 1);
    m_fVoxelSize[i] = m_header.pixdim[i + 1];
  }
  // Multiplied in 64 bits so the limit below sees the true product: 2048 x 2048 x 512 is
  // 2147483648, one more than INT_MAX, and is refused. Later code casts the voxel count to int and
  // depends on this limit.
  m_nVoxels = static_cast<long long>(m_nDim[0]) * m_nDim[1] * m_nDim[2];
  if (m_nVoxels > INT_MAX)
    return Report(kMsgCannotLoadImage, m_strRaw);
  const std::string extension = CMyUtils::getFileExtension(m_strRaw);
  // An extension of "gz" stands for the double ending ".nii.gz"; other extensions only get their
  // dot back. SeriesFileName appends the result to the file number.
  m_strInputExtension = extension == "gz" ? ".nii.gz" : "." + extension;
  m_strRawPrefix = get_nifti_prefix(m_strRaw, true, m_nPadding);
  m_strInfoPrefix = m_layout == RawSeries ? m_strRawPrefix : get_nifti_prefix(m_strRaw, false, m_nPadding);

  // The image-information document read stays for the Analyze output's copy.
  const int status = ReadRawOrientation(*m_pParser, *m_pRaw, m_strInfoPrefix, true, *m_pImageInfo,
                                        m_fOrientation, m_nSliceOrder,
                                        [this](OrientationMessage message, const std::string& value)
                                        { return Report(kOrientationMessages[message], value); });
  if (status != kContinue)
    return status;

  // Gradient table
  const std::string b0Text = parser.GetArgument("-b0", "--number_of_b0", 1, "0");
  // "auto" and the default both pass 0 to the table loader. The count used from then on is the one
  // the reconstructor reports, not this argument.
  const int b0Count = b0Text == "auto" ? 0 : static_cast<int>(ToLong(b0Text));
  // Must come before the table is loaded, because loading moves the directions into the image
  // frame with this orientation and builds the fit matrix from the moved directions.
  m_reconstructor.SetImageOrientation(m_fOrientation);
  if (!m_reconstructor.LoadGradientMatrix(
          m_strTable.c_str(), b0Count, m_dBValue, m_bMultiB, parser.HasSwitch("-oc", "--oblique_correction"),
          parser.HasSwitch("-print_mat", "--print_mat"), parser.HasSwitch("-image_space", "--image_space")))
    return Report(kMsgCannotLoadGradient, m_strTable);
  if (m_reconstructor.GetNumberOfB0() < 1)
    return Report(kMsgNoB0);
  // Counts b0 and weighted rows together. It sets the number of volumes kept in m_listImage and
  // the number of samples given to each fit.
  m_nRows = m_reconstructor.GetNumberOfRows();

  m_out << FormatText("\nVolume dimension: %d %d %d\nVoxel size: %.3f %.3f %.3f\nNumber of b0's: %d\n"
                      "Number of gradient directions: %d\n",
                      m_nDim[0], m_nDim[1], m_nDim[2], m_fVoxelSize[0], m_fVoxelSize[1], m_fVoxelSize[2],
                      m_reconstructor.GetNumberOfB0(), m_reconstructor.GetNumberOfDirections());
  m_out.flush();
  // Taken after the preparation, so the time printed by Finish covers reading, fitting and writing
  // only.
  m_startTime = std::time(nullptr);
  return kContinue;
}

// The number is padded with zeros to m_nPadding digits: with padding 3, number 7 gives "007" and
// 1234 stays "1234". A padding wider than the buffer is cut by snprintf.
std::string TensorForge::SeriesFileName(int number) const
{
  char digits[64];
  std::snprintf(digits, sizeof(digits), "%0*d", m_nPadding, number);
  return m_strRawPrefix + digits + m_strInputExtension;
}

// Both readers set m_nNex and leave the same layout in m_listImage: the volume of table row i
// starts at voxels * i, whatever the input looked like.
int TensorForge::ReadRawData()
{
  m_out << "\nReading raw data...     ";
  m_out.flush();
  const int status = m_layout == RawSeries ? ReadSeries() : ReadMultiVolume();
  return status;
}

// The series holds one volume per file, with the whole table repeated once per average. Files of
// the same direction are therefore m_nRows numbers apart: with start 1, 7 rows and 2 averages, row
// 2 is the mean of files 3 and 10.
int TensorForge::ReadSeries()
{
  const size_t voxels = static_cast<size_t>(m_nVoxels);
  m_nNex = m_nNexOption > 0 ? m_nNexOption : 1;
  m_listImage.assign(voxels * m_nRows, 0);
  // The scratch volume and the sums are needed only for averaging; with one average each file is
  // read straight into its row.
  std::vector<short> volume(m_nNex > 1 ? voxels : 0);
  std::vector<int> sum(m_nNex > 1 ? voxels : 0);

  progress(1, m_nRows, m_out);
  for (int i = 0; i < m_nRows; ++i)
  {
    short* row = &m_listImage[voxels * i];
    std::fill(sum.begin(), sum.end(), 0);
    for (int r = 0; r < m_nNex; ++r)
    {
      // Calculated in 64 bits, so a large start number or average count shows up as a value above
      // INT_MAX instead of overflowing.
      const long long number = static_cast<long long>(m_nStart) + i + static_cast<long long>(r) * m_nRows;
      const std::string name = SeriesFileName(static_cast<int>(number));
      // Every file of the series must hold a volume of the first file's size.
      nifti_1_header header;
      int dims[3] = {0, 0, 0};
      float voxelSize[3];
      // The number is tested first, so a file whose number does not fit an int is never opened. A
      // volume of another size would not fit the row buffer or would shift its voxels against the
      // others.
      if (number > INT_MAX || !NiftiIO::ReadHeader(name.c_str(), &header, dims, voxelSize) ||
          dims[0] != m_nDim[0] || dims[1] != m_nDim[1] || dims[2] != m_nDim[2])
        return Report(kMsgCannotReadFile, name);
      short* target = m_nNex > 1 ? volume.data() : row;
      // With averaging the buffer still holds the previous file, whose values must not be counted
      // again.
      std::fill(target, target + voxels, 0);
      if (!NiftiIO::ReadAsShort(name.c_str(), target, 0, static_cast<int>(voxels), false))
        return Report(kMsgCannotReadFile, name);
      if (m_nNex > 1)
        for (size_t v = 0; v < voxels; ++v)
          sum[v] += volume[v];
    }
    // The integer division drops the fraction, so a sum of 7 over 2 averages gives 3.
    if (m_nNex > 1)
      for (size_t v = 0; v < voxels; ++v)
        row[v] = static_cast<short>(sum[v] / m_nNex);
    progress(i + 1, m_nRows, m_out);
  }
  return kContinue;
}

// Here the repetitions of the table follow one another along one axis of a single file. Reading in
// file order visits a given row once per repetition, so sums for all rows are kept at the same
// time, unlike in ReadSeries.
int TensorForge::ReadMultiVolume()
{
  const size_t voxels = static_cast<size_t>(m_nVoxels);
  // Serves both as index into the header's dim array and, less 1, as position in the read index
  // below.
  const int volumeDim = m_layout == RawMultiVolume4 ? 4 : 5;
  const int volumes = m_header.dim[volumeDim];
  // Automatic averages need whole repetitions of the table: any other count means the table does not
  // belong to the data (or is cut short), and fitting part of the volumes would make wrong maps.
  if (m_nNexOption == 0 && (volumes < m_nRows || volumes % m_nRows != 0))
    return PrintToolMessage(kTableMismatch,
                            {m_strTable, std::to_string(m_nRows), m_strRaw, std::to_string(volumes)}, kHint,
                            m_out, m_err);
  // In automatic mode the test above leaves whole repetitions only, so 70 volumes with 35 rows
  // give 2 averages.
  m_nNex = m_nNexOption > 0 ? m_nNexOption : std::max(1, volumes / m_nRows);

  // The run needs nex complete repetitions of the table.
  const long long needed = static_cast<long long>(m_nNex) * m_nRows;
  // Concerns a given -nex: with 70 volumes and 35 rows, 3 averages need 105 volumes and fail,
  // while 1 average reads the first 35 and leaves the rest unread.
  if (needed > volumes)
    return Report(kMsgCannotReadFile, m_strRaw);

  m_listImage.assign(voxels * m_nRows, 0);
  std::vector<short> volume(m_nNex > 1 ? voxels : 0);
  std::vector<int> sum(m_nNex > 1 ? voxels * m_nRows : 0);

  // Volumes are read in file order, so a compressed file is inflated once and not once a volume. Every
  // dimension beyond x, y, z and the volume axis is held at index 0, so each read is exactly one volume.
  progress(1, m_nRows, m_out);
  // The three -1 entries keep x, y and z whole; the loop overwrites only the entry of the volume
  // axis.
  int index[7] = {-1, -1, -1, 0, 0, 0, 0};
  for (long long k = 0; k < needed; ++k)
  {
    // Volume 37 of a table with 35 rows is row 2 of the second repetition.
    const int i = static_cast<int>(k % m_nRows);
    short* target = m_nNex > 1 ? volume.data() : &m_listImage[voxels * i];
    index[volumeDim - 1] = static_cast<int>(k);
    if (!m_pRaw->ReadCollapsedAsShort(target, index[0], index[1], index[2], index[3], index[4], index[5],
                                      index[6]))
      return Report(kMsgCannotReadFile, m_strRaw);
    if (m_nNex > 1)
    {
      int* rowSum = &sum[voxels * i];
      for (size_t v = 0; v < voxels; ++v)
        rowSum[v] += volume[v];
    }
    // True during the last repetition, when the row's sum is complete and can be divided. With 35
    // rows and 2 averages that starts at k = 35; with one average it holds for every volume.
    // Progress is reported here too, so it advances during the last pass.
    if (k >= needed - m_nRows)
    {
      if (m_nNex > 1)
      {
        short* row = &m_listImage[voxels * i];
        const int* rowSum = &sum[voxels * i];
        for (size_t v = 0; v < voxels; ++v)
          row[v] = static_cast<short>(rowSum[v] / m_nNex);
      }
      progress(i + 1, m_nRows, m_out);
    }
  }
  return kContinue;
}

// Fits each voxel and spreads the results over the map buffers in the order the files need. Tensor
// and eigenvectors are stored one component volume after another, so component c of voxel v is at
// voxels * c + v, but colour is stored as three neighbouring bytes per voxel.
void TensorForge::Reconstruct()
{
  m_out << "\nReconstructing...     ";
  m_out.flush();

  const size_t voxels = static_cast<size_t>(m_nVoxels);
  m_listB0.assign(voxels, 0);
  m_listDwi.assign(voxels, 0);
  m_listFA.assign(voxels, 0.0f);
  m_listADC.assign(voxels, 0.0f);
  m_listExp.assign(voxels, 0.0f);
  m_listColor.assign(voxels * 3, 0);
  m_listTensor.assign(voxels * 6, 0.0f);
  for (int k = 0; k < 3; ++k)
  {
    m_listEigenValues[k].assign(voxels, 0.0f);
    m_listEigenVectors[k].assign(voxels * 3, 0.0f);
  }

  // Colour channels red, green, blue take these eigenvector components.
  const int type = std::abs(ImageOrientation::GetOrientationType(m_fOrientation));
  // channel[c] is the eigenvector component shown in colour c. Components follow the image axes,
  // so the assignment changes with the slice orientation: for type 3 red takes component 2, green
  // 0 and blue 1. The sign of the type does not matter, since ColorChannel uses absolute values.
  int channel[3] = {0, 1, 2};
  if (type == 2)
  {
    channel[1] = 2;
    channel[2] = 1;
  }
  else if (type == 3)
  {
    channel[0] = 2;
    channel[1] = 0;
    channel[2] = 1;
  }

  // The fit delivers xx, xy, xz, yy, yz, zz; the file holds the lower triangle row by row.
  static const int kTensorSlot[6] = {0, 1, 3, 2, 4, 5};

  // Voxels are fitted in blocks whose samples are first copied voxel by voxel into a small buffer: the rows
  // are then read in long runs instead of one value from each of n far-apart rows per voxel.
  const size_t kBlock = 1024;
  const size_t rows = static_cast<size_t>(m_nRows);
  // Sample i of voxel j in the block is at j * rows + i, so the samples of one voxel lie side by
  // side in table order, as the fit expects them.
  std::vector<short> block(kBlock * rows);
  float vectorStorage[3][3];
  float* vectors[3] = {vectorStorage[0], vectorStorage[1], vectorStorage[2]};
  float tensor[6], values[3], fa, adc, exp;
  short b0, dwi;
  const size_t slice = static_cast<size_t>(m_nDim[0]) * m_nDim[1];
  const short* image = m_listImage.data();
  for (size_t v = 0; v < voxels; ++v)
  {
    const size_t inBlock = v % kBlock;
    if (inBlock == 0)
    {
      // The last block may be shorter: 2500 voxels give blocks of 1024, 1024 and 452. Without the
      // limit the copy would run past the end of the last row.
      const size_t count = std::min(kBlock, voxels - v);
      for (size_t i = 0; i < rows; ++i)
      {
        const short* source = image + voxels * i + v;
        for (size_t j = 0; j < count; ++j)
          block[j * rows + i] = source[j];
      }
    }
    m_reconstructor.Reconstruct(&block[inBlock * rows], tensor, values, vectors, &fa, &b0, &dwi, &adc, &exp);

    // The slot table swaps two components: xz, delivered third, goes to volume 3, and yy,
    // delivered fourth, goes to volume 2.
    for (int e = 0; e < 6; ++e)
      m_listTensor[voxels * kTensorSlot[e] + v] = tensor[e];
    for (int k = 0; k < 3; ++k)
    {
      m_listEigenValues[k][v] = values[k];
      // Eigenvectors are the columns of the matrix, so c selects the component and k the vector.
      // Swapping the indices would write rows instead.
      for (int c = 0; c < 3; ++c)
        m_listEigenVectors[k][voxels * c + v] = vectors[c][k];
    }
    m_listFA[v] = fa;
    m_listADC[v] = adc;
    m_listExp[v] = exp;
    m_listB0[v] = b0;
    m_listDwi[v] = dwi;
    // Colour comes from the first eigenvector, column 0, weighted by FA, so voxels with low
    // anisotropy turn dark.
    for (int c = 0; c < 3; ++c)
      m_listColor[3 * v + c] = ColorChannel(fa, vectors[channel[c]][0]);

    // Reported at the first voxel of each slice, plus the very last voxel so the display reaches
    // its end.
    if (v % slice == 0 || v == voxels - 1)
      progress(static_cast<long long>(v) + 1, static_cast<long long>(voxels), m_out);
  }
}

// Clears FA, ADC, EXP and colour where the b0 value is outside the limits. The b0, DWI, tensor and
// eigen maps stay unmasked, so those outputs still hold values in the background.
void TensorForge::MaskBackground()
{
  const size_t voxels = static_cast<size_t>(m_nVoxels);
  double range[2] = {0.0, 0.0};
  const double automatic =
      CMyMath::GetAutoThreshold(m_listB0.data(), static_cast<long>(voxels), 50, range, nullptr) * 0.9;
  double sum = 0.0;
  for (short value : m_listB0)
    sum += value;
  const double mean = voxels > 0 ? sum / voxels : 0.0;
  // The lower of the two estimates is used, which masks less: with an automatic value of 270 and a
  // mean of 180, the limit is 180. The upper limit comes from the range filled in by the threshold
  // search.
  m_dLower = std::min(mean, automatic);
  m_dUpper = range[1];

  const CMyCmdParser& parser = *m_pParser;
  const int given = parser.GetNumberOfArguments("-b0_th", "--b0_threshold");
  // A single given value replaces the lower limit only; the upper one stays automatic.
  if (given >= 1)
    m_dLower = ToDouble(parser.GetArgument("-b0_th", "--b0_threshold", 1, "0"));
  if (given >= 2)
    m_dUpper = ToDouble(parser.GetArgument("-b0_th", "--b0_threshold", 2, "1e12"));
  m_out << "\nb0 threshold used to mask background: " << m_dLower << " " << m_dUpper << std::endl;

  for (size_t v = 0; v < voxels; ++v)
  {
    const short b0 = m_listB0[v];
    // A b0 equal to either limit is kept.
    if (b0 < m_dLower || b0 > m_dUpper)
    {
      m_listFA[v] = 0.0f;
      m_listADC[v] = 0.0f;
      m_listExp[v] = 0.0f;
      m_listColor[3 * v] = m_listColor[3 * v + 1] = m_listColor[3 * v + 2] = 0;
    }
  }
}

// Writes one map under prefix, word and extension, using the header as it stands, so dimensions,
// data type and intent must be set before the call. A failure is reported and remembered rather
// than thrown, which lets the caller go on to the next map.
bool TensorForge::WriteVolume(const char* word, nifti_1_header* header, void* data, FileReplacementSet& files)
{
  const std::string name = m_strPrefix + word + m_strExtension;
  if (NiftiIO::WriteData(name.c_str(), header, data, files))
    return true;
  Report(kMsgCannotWriteFile, name);
  m_bWriteFailed = true;
  return false;
}

// One header copy is changed from map to map, and a field keeps its value until it is set again.
// Moving or adding a map therefore means checking dim, datatype, intent and scaling, not only its
// name.
bool TensorForge::WriteOutputs()
{
  m_out << "\nWriting output...";
  m_out.flush();

  const CMyCmdParser& parser = *m_pParser;
  const bool output5d = parser.HasSwitch("-output_5d", "--output_5d");
  nifti_1_header h = m_header;
  // A type without a magic string leaves the input's magic in the copy.
  const ReconOutputType* type = FindOutputType(m_strOutputType);
  if (type && type->magic)
  {
    std::memset(h.magic, 0, sizeof(h.magic));
    std::strncpy(h.magic, type->magic, sizeof(h.magic) - 1);
  }

  // Every map is written beside its name first; they replace the earlier ones only once all are whole, so a
  // run that fails part-way leaves the earlier set as it was rather than a mix of old and new maps.
  FileReplacementSet files;
  // The input may be 4D, but these maps are single volumes; dim[0] tells how many dimensions
  // count.
  h.dim[0] = 3;
  h.datatype = DT_INT16;
  h.intent_code = NIFTI_INTENT_ESTIMATE;
  SetIntentName(&h, "b0");
  WriteVolume("b0", &h, m_listB0.data(), files);
  SetIntentName(&h, "DWI");
  WriteVolume("dwi", &h, m_listDwi.data(), files);

  // b0 and DWI keep the raw values and with them the input's scaling; the fitted maps are not scaled.
  h.scl_slope = 0.0f;
  h.scl_inter = 0.0f;
  h.datatype = DT_FLOAT32;
  SetIntentName(&h, "FA");
  WriteVolume("fa", &h, m_listFA.data(), files);
  SetIntentName(&h, "ADC");
  WriteVolume("adc", &h, m_listADC.data(), files);
  // RGB24 stores red, green and blue bytes together for each voxel, matching the layout of
  // m_listColor. The type is set back to float before the next map.
  h.datatype = DT_RGB24;
  SetIntentName(&h, "Color FA");
  WriteVolume("fa_color", &h, m_listColor.data(), files);
  if (!parser.HasSwitch("-no_exp", "--no_exp_output"))
  {
    h.datatype = DT_FLOAT32;
    SetIntentName(&h, "EXP");
    WriteVolume("exp", &h, m_listExp.data(), files);
  }

  if (!parser.HasSwitch("-no_tensor", "--no_tensor_output"))
  {
    // Both forms write the same buffer; only the axis that holds the six components differs, the
    // fifth or the fourth.
    if (output5d)
    {
      h.dim[0] = 5;
      h.dim[4] = 1;
      h.dim[5] = 6;
    }
    else
    {
      h.dim[0] = 4;
      h.dim[4] = 6;
    }
    h.datatype = DT_FLOAT32;
    h.intent_code = NIFTI_INTENT_SYMMATRIX;
    // For a symmetric matrix this is the matrix size: a 3 x 3 matrix has 3 * 4 / 2 = 6 stored
    // values, the length of the component axis.
    h.intent_p1 = 3;
    SetIntentName(&h, "Tensor");
    WriteVolume("tensor", &h, m_listTensor.data(), files);
  }

  if (!parser.HasSwitch("-no_eigen", "--no_eigen_output"))
  {
    static const char* const kValueWords[3] = {"e1", "e2", "e3"};
    static const char* const kVectorWords[3] = {"v1", "v2", "v3"};
    // Back to a single volume, since the tensor output may have left 4 or 5 dimensions in the
    // header.
    h.dim[0] = 3;
    h.datatype = DT_FLOAT32;
    h.intent_code = NIFTI_INTENT_ESTIMATE;
    SetIntentName(&h, "Eigen value");
    for (int k = 0; k < 3; ++k)
      WriteVolume(kValueWords[k], &h, m_listEigenValues[k].data(), files);
    if (output5d)
    {
      h.dim[0] = 5;
      h.dim[4] = 1;
      h.dim[5] = 3;
    }
    else
    {
      h.dim[0] = 4;
      h.dim[4] = 3;
    }
    h.intent_code = NIFTI_INTENT_VECTOR;
    SetIntentName(&h, "Eigen vector");
    for (int k = 0; k < 3; ++k)
      WriteVolume(kVectorWords[k], &h, m_listEigenVectors[k].data(), files);
  }
  // The information file describes these maps: it goes in place with them or not at all.
  if (m_strOutputType == "analyze" && !m_bWriteFailed)
  {
    std::string name;
    if (!WriteOutputImageInfo(*m_pImageInfo, m_strPrefix, m_fOrientation, m_nSliceOrder, name, files))
    {
      Report(kMsgCannotWriteInfo, name);
      m_bWriteFailed = true;
    }
  }
  std::string failed;
  // Replaces the earlier files only when every map was written. After any failure the commit is
  // skipped, so one missing map holds back the whole set; if the commit itself fails, the file it
  // names is reported.
  if (!m_bWriteFailed && !files.Commit(&failed))
  {
    Report(kMsgCannotWriteFile, failed);
    m_bWriteFailed = true;
  }
  return !m_bWriteFailed;
}

// Turns the write flag into the exit status, 1 for failure and 0 for success, and prints the
// success line only in the second case.
int TensorForge::Finish()
{
  // An output that could not be written fails the run, after every other output had its chance.
  if (m_bWriteFailed)
    m_out << "Done.\n";
  else
    m_out << "Done.\nReconstruction completed successfully.\n";
  m_out << TimeTakenText(m_startTime) << "\n";
  m_out.flush();
  return m_bWriteFailed ? 1 : 0;
}

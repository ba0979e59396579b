/*
 * Settles the image orientation and slice order a tool works with, from the raw header, an
 * information file and command-line switches, and prints the help for those options.
 * ReadRawOrientation tries the header and then calls ReadOrientation, which applies the sources in
 * turn, later ones overwriting earlier ones. Problems go to the caller's report callback, whose
 * returned status is passed up; kToolContinue means carry on. Results are written into the
 * caller's orientation and sliceOrder.
 */
#include "ToolCommandLine.h"

#include "ImageInfoParser.h"
#include "ImageOrientation.h"
#include "MyUtils.h"
#include "NiftiIO.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>

namespace
{
const char kIopShort[] = "-iop";
const char kIopLong[] = "--image_orientation_patient";

// The reconstruction tools' lead-in to the orientation options.
const char* const kReconOrientationIntro[] = {
    "",
    "  following 5 options are to provide image orientation information. if the ",
    "  input image(s) are genuine nifti format, these flags are NOT needed because",
    "  nifti header contains all the needed information. if the program can not ",
    "  find those information for image header, it will look for -info flag, ",
    "  if not then -iop, then -sag/cor/axial",
    "",
};

// -info and -iop, as every tool that takes them describes them.
const char* const kInfoAndIopUsage[] = {
    "  -info, --image_info <filename>",
    "          specify image information file. the image info file is generated",
    "          by the vendor's conversion program from the scanner's DICOM images and holds image",
    "          orientation and other information needed for reconstruction and",
    "          tracking. by default will look into the image folder for .info file",
    "          NOTE: if info file was not found or given, the following '-iop', ",
    "          '-sag', '-cor', '-axial' will be used",
    "  -iop, --image_orientation_patient <filename or 6 numerical values>",
    "          specify image orientation vectors. if just one argument given,",
    "          will treat it as filename and read the orientation vectors from",
    "          the file. if 6 arguments are given, will treat them as 6 float ",
    "          numbers and construct the 1st and 2nd vector and calculate the 3rd",
    "          one automatically. ",
    "          this information will be used to determine image orientation, ",
    "          as well as to adjust gradient vectors with oblique angle when ",
    "          '-oc' flag is on",
    "          default use the identity matrix vectors",
};

// The plane switches and the end of the orientation options of the reconstruction tools.
const char* const kPlaneUsage[] = {
    "  -sag, --sagittal",
    "          this flag is equal to '-iop 0 1 0 0 0 -1'",
    "  -cor, --coronal",
    "          this flag is equal to '-iop 1 0 0 0 0 -1'",
    "  -axial, --axial",
    "          this flag is equal to '-iop 1 0 0 0 1 0'",
    "          the above flags indicate image orientation. default is axial.",
    "          NOTE: '-iop', '-sag', '-cor' and '-axial' options will overwrite",
    "          what '-info' has given. usually if an .info file exists, it should",
    "          be used instead of providing '-iop', etc., options manually",
    "  end of image orientation options",
    "",
};

// Taking the array by reference lets N be deduced, so lines can be added to a table without
// updating a count.
template <size_t N> void WriteLines(std::ostream& out, const char* const (&lines)[N])
{
  for (const char* line : lines)
    out << line << "\n";
}
} // namespace

void ShowOrientationUsage(std::ostream& out, OrientationUsage which)
{
  // The intro's "following 5 options" counts -info and -iop plus the three plane switches, so the
  // intro and the plane table are printed together or not at all.
  if (which == OrientationUsageReconstruction)
    WriteLines(out, kReconOrientationIntro);
  WriteLines(out, kInfoAndIopUsage);
  if (which == OrientationUsageReconstruction)
    WriteLines(out, kPlaneUsage);
}

// Changes orientation and sliceOrder together, after the file has been opened and its orientation
// read; on every other path both keep their incoming values. The info document itself is replaced
// as soon as a file is opened.
int ReadOrientationInfoFile(const CMyCmdParser& parser, const std::string& defaultFile, ImageInfoParser& info,
                            float orientation[6], int& sliceOrder, const OrientationReport& report)
{
  // Checked before any file is touched, although -iop is applied last; ApplyIopOption relies on
  // this to catch a switch without an argument.
  if (parser.HasSwitch(kIopShort, kIopLong) && parser.GetArgument(kIopShort, kIopLong, 1, "").empty())
    return report(OrientationIopMissingArgument, std::string());

  std::string file;
  if (parser.HasSwitch("-info", "--image_info"))
  {
    // A file named by -info is not tested for existence first: if missing, it ends in
    // OrientationCannotReadInfo, not OrientationNoInfoFile.
    file = parser.GetArgument("-info", "--image_info", 1, "");
    if (file.empty())
      return report(OrientationInfoMissingArgument, std::string());
  }
  else if (!defaultFile.empty())
  {
    file = defaultFile;
    if (!CMyUtils::pathExist(file))
    {
      // The callback decides whether a missing default file matters. With kToolContinue the name
      // is dropped and the incoming orientation stands; any other status is returned at once.
      const int status = report(OrientationNoInfoFile, file);
      if (status != kToolContinue)
        return status;
      file.clear();
    }
  }
  if (file.empty())
    return kToolContinue;

  // Read into a local array so that a failure cannot leave the caller with a half-changed
  // orientation.
  float values[6];
  if (!info.Open(file.c_str()) || !info.GetImageOrientation(values))
    return report(OrientationCannotReadInfo, file);
  std::copy(values, values + 6, orientation);
  sliceOrder = info.GetSliceOrder();
  return kToolContinue;
}

void ApplyPlaneSwitches(const CMyCmdParser& parser, bool axialSwitch, float orientation[6])
{
  static const float kSagittal[6] = {0, 1, 0, 0, 0, -1};
  static const float kCoronal[6] = {1, 0, 0, 0, 0, -1};
  static const float kAxial[6] = {1, 0, 0, 0, 1, 0};
  // Sagittal wins over coronal when both are given. Axial is tested separately afterwards and so
  // beats both: "-sag -axial" gives 1 0 0 0 1 0 when axialSwitch is set, and 0 1 0 0 0 -1 when it
  // is not. With no switch, orientation is left alone.
  if (parser.HasSwitch("-sag", "--sagittal"))
    std::copy(kSagittal, kSagittal + 6, orientation);
  else if (parser.HasSwitch("-cor", "--coronal"))
    std::copy(kCoronal, kCoronal + 6, orientation);
  if (axialSwitch && parser.HasSwitch("-axial", "--axial"))
    std::copy(kAxial, kAxial + 6, orientation);
}

int ApplyIopOption(const CMyCmdParser& parser, bool emptyKeeps, float orientation[6],
                   const OrientationReport& report)
{
  // Six or more arguments are taken as numbers, and those past the sixth are ignored. With one to
  // five, the first is taken as a file name and the others are not read.
  if (parser.GetNumberOfArguments(kIopShort, kIopLong) >= 6)
  {
    for (int k = 0; k < 6; ++k)
    {
      const std::string value = parser.GetArgument(kIopShort, kIopLong, k + 1, "0");
      // With emptyKeeps an empty argument leaves that component as earlier sources set it; without
      // it, strtod turns the empty text into 0.
      if (!value.empty() || !emptyKeeps)
        orientation[k] = static_cast<float>(std::strtod(value.c_str(), nullptr));
    }
  }
  else if (parser.HasSwitch(kIopShort, kIopLong))
  {
    const std::string name = parser.GetArgument(kIopShort, kIopLong, 1, "");
    float values[6];
    if (!ImageOrientation::LoadImageOrientation(name.c_str(), values))
      return report(OrientationCannotLoadIop, name);
    std::copy(values, values + 6, orientation);
  }
  return kToolContinue;
}

// The order of the steps is the precedence: information file, plane switches, then -iop. With
// "-info a.info -sag -iop 1 0 0 0 1 0" the orientation comes from -iop while the slice order still
// comes from the file. Both values are in and out, so the caller must set them beforehand: without
// a source they come back unchanged.
int ReadOrientation(const CMyCmdParser& parser, const OrientationOptions& options, ImageInfoParser& info,
                    float orientation[6], int& sliceOrder, const OrientationReport& report)
{
  const int status =
      ReadOrientationInfoFile(parser, options.defaultInfoFile, info, orientation, sliceOrder, report);
  if (status != kToolContinue)
    return status;
  if (options.planeSwitches)
    ApplyPlaneSwitches(parser, options.axialSwitch, orientation);
  // A switch without an argument leaves the slice order as it was. Just the sign counts: -2 gives
  // -1, while 0 gives 1.
  if (options.sliceOrderSwitch && parser.GetNumberOfArguments("-sorder", "--slice_order") > 0)
    sliceOrder =
        std::strtod(parser.GetArgument("-sorder", "--slice_order", 1, "1").c_str(), nullptr) < 0 ? -1 : 1;
  return ApplyIopOption(parser, options.emptyIopKeeps, orientation, report);
}

int ReadRawOrientation(const CMyCmdParser& parser, NiftiIO& raw, const std::string& infoPrefix,
                       bool axialSwitch, ImageInfoParser& info, float orientation[6], int& sliceOrder,
                       const OrientationReport& report)
{
  OrientationOptions options;
  // The default file is named only when the header gives no orientation. An explicit -info is
  // still read after a good header and overwrites its values.
  if (!raw.GetOrientationInfo(orientation, &sliceOrder))
    options.defaultInfoFile = infoPrefix + ".info";
  options.planeSwitches = true;
  options.axialSwitch = axialSwitch;
  // Lets an empty -iop argument keep the matching component from the header or information file.
  options.emptyIopKeeps = true;
  return ReadOrientation(parser, options, info, orientation, sliceOrder, report);
}

#include "ToolCommandLine.h"

#include "ImageInfoParser.h"
#include "ImageOrientation.h"
#include "MyUtils.h"

#include <algorithm>
#include <cstdlib>

namespace
{
const char kIopShort[] = "-iop";
const char kIopLong[] = "--image_orientation_patient";
} // namespace

int ReadOrientationInfoFile(const CMyCmdParser& parser, const std::string& defaultFile, ImageInfoParser& info,
                            float orientation[6], int& sliceOrder, const OrientationReport& report)
{
  if (parser.HasSwitch(kIopShort, kIopLong) && parser.GetArgument(kIopShort, kIopLong, 1, "").empty())
    return report(OrientationIopMissingArgument, std::string());

  std::string file;
  if (parser.HasSwitch("-info", "--image_info"))
  {
    file = parser.GetArgument("-info", "--image_info", 1, "");
    if (file.empty())
      return report(OrientationInfoMissingArgument, std::string());
  }
  else if (!defaultFile.empty())
  {
    file = defaultFile;
    if (!CMyUtils::pathExist(file))
    {
      const int status = report(OrientationNoInfoFile, file);
      if (status != kToolContinue)
        return status;
      file.clear();
    }
  }
  if (file.empty())
    return kToolContinue;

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
  if (parser.GetNumberOfArguments(kIopShort, kIopLong) >= 6)
  {
    for (int k = 0; k < 6; ++k)
    {
      const std::string value = parser.GetArgument(kIopShort, kIopLong, k + 1, "0");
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

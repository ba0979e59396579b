/*
 * Helpers that turn user-given names into input files and output prefixes, classify a raw header's
 * volume layout, and format text for display. They keep no state between calls, apart from a
 * constant table of output types. Names are plain string work, with the disk consulted just to
 * test whether a candidate input exists; the image-information file is handed to the caller's
 * replacement set.
 */
#include "ReconUtils.h"

#include "ImageInfoParser.h"
#include "MyUtils.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ostream>

namespace
{
bool IsNiftiExtension(const std::string& ext)
{
  return ext == "nii" || ext == "hdr" || ext == "img";
}

std::string ExistingOrEmpty(const std::string& name)
{
  return CMyUtils::pathExist(name) ? name : std::string();
}
} // namespace

RawLayout GetRawLayout(const nifti_1_header& header)
{
  const short* dim = header.dim;
  // dim[0] is the number of dimensions in use, so dim[4] is not consulted below 4. Dimension 4 is
  // tested before 5: {5, 96, 96, 40, 1, 30} gives RawMultiVolume5, but with dim[4] = 6 it gives
  // RawMultiVolume4.
  if (dim[0] < 4)
    return RawSeries;
  if (dim[4] > 1)
    return RawMultiVolume4;
  if (dim[0] > 4 && dim[5] > 1)
    return RawMultiVolume5;
  return RawSeries;
}

std::string OutputPrefix(const std::string& given)
{
  // back() needs a non-empty string; an empty prefix becomes "_".
  if (!given.empty() && (given.back() == '_' || given.back() == '-'))
    return given;
  return given + "_";
}

const ReconOutputType* FindOutputType(const std::string& name)
{
  // Static storage keeps the returned pointers valid for the whole run; callers must not free
  // them.
  static const ReconOutputType kTypes[] = {
      {"analyze", ".hdr", nullptr},
      {"ni1", ".hdr", "ni1"},
      {"nii", ".nii", "n+1"},
      {"nii.gz", ".nii.gz", "n+1"},
  };
  for (const ReconOutputType& type : kTypes)
  {
    if (name == type.name)
      return &type;
  }
  return nullptr;
}

std::string FormatText(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  // The measuring pass uses up args, so the writing pass needs its own copy.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0)
  {
    // The extra character makes room for the terminating null, which is cut off again below.
    text.resize(size_t(length) + 1);
    std::vsnprintf(&text[0], text.size(), format, again);
    text.resize(size_t(length));
  }
  va_end(again);
  return text;
}

std::string TimeTakenText(time_t start)
{
  const long elapsed = static_cast<long>(std::difftime(std::time(nullptr), start));
  char text[64];
  // Hours are not wrapped into days: 3725 seconds gives 01:02:05, and 100 hours gives 100:00:00.
  std::snprintf(text, sizeof(text), "Time taken: %02d:%02d:%02d", static_cast<int>(elapsed / 3600),
                static_cast<int>(elapsed / 60 % 60), static_cast<int>(elapsed % 60));
  return text;
}

bool WriteOutputImageInfo(ImageInfoParser& info, const std::string& prefix, const float orientation[6],
                          int sliceOrder, std::string& name, FileReplacementSet& files)
{
  // "dti_" gives "dti.info"; an empty prefix gives ".info".
  name = prefix.substr(0, prefix.empty() ? 0 : prefix.size() - 1) + ".info";
  info.UpdateImageOrientation(orientation);
  info.UpdateSliceOrder(sliceOrder);
  return info.WriteToFile(name.c_str(), files);
}

std::string get_valid_nifti_filename(const std::string& name, int number, int width)
{
  const std::string ext = CMyUtils::getFileExtension(name);
  if (IsNiftiExtension(ext))
    return ExistingOrEmpty(name);
  if (ext == "gz" && CMyUtils::getFileExtension(CMyUtils::getFileTitle(name)) == "nii")
    return ExistingOrEmpty(name);

  char digits[64];
  std::snprintf(digits, sizeof(digits), "%0*d", width, number);
  const std::string numbered = name + digits;
  // Order is priority: "dwi", 7 and width 3 try dwi007.nii first, and dwi.nii only after all the
  // numbered names.
  const std::string candidates[] = {numbered + ".nii", numbered + ".nii.gz", numbered + ".hdr",
                                    name + ".nii",     name + ".nii.gz",     name + ".hdr"};
  for (const std::string& candidate : candidates)
  {
    if (CMyUtils::pathExist(candidate))
      return candidate;
  }
  return std::string();
}

std::string get_nifti_prefix(const std::string& name, bool strip_number, int width)
{
  std::string prefix = name;
  const std::string ext = CMyUtils::getFileExtension(name);
  size_t cut = 0;
  if (IsNiftiExtension(ext))
    cut = 4;
  else if (ext == "gz")
    cut = 7;
  // Both cuts are limited to the length left, so short names become empty instead of underflowing.
  // "dwi_007.nii" with width 3 loses ".nii", then "007", leaving "dwi_".
  prefix.erase(prefix.size() - std::min(cut, prefix.size()));
  if (strip_number && width > 0)
    prefix.erase(prefix.size() - std::min(static_cast<size_t>(width), prefix.size()));
  return prefix;
}

void progress(long long done, long long total, std::ostream& out)
{
  const double p = total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100.0 : 100.0;
  // Both formats print five characters, matching the five backspaces. The 0.1 margin switches
  // format before 99.95 could round to a wider "100.0%".
  if (static_cast<long long>(p + 0.1) >= 100)
    out << FormatText("\b\b\b\b\b%4.0f%%", p);
  else
    out << FormatText("\b\b\b\b\b%4.1f%%", p);
  out.flush();
}

#include "ReconUtils.h"

#include "MyUtils.h"

#include <algorithm>
#include <cstdio>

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
  prefix.erase(prefix.size() - std::min(cut, prefix.size()));
  if (strip_number && width > 0)
    prefix.erase(prefix.size() - std::min(static_cast<size_t>(width), prefix.size()));
  return prefix;
}

void progress(long long done, long long total)
{
  const double p = total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100.0 : 100.0;
  if (static_cast<long long>(p + 0.1) >= 100)
    std::printf("\b\b\b\b\b%4.0f%%", p);
  else
    std::printf("\b\b\b\b\b%4.1f%%", p);
  std::fflush(stdout);
}

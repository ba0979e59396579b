#pragma once

#include <string>

#include <sys/stat.h>

// True when both paths name one existing file (same device and inode), however they are spelled.
// A tool checks this before it creates an output, so that it never truncates one of its own inputs.
inline bool IsSameFile(const std::string& a, const std::string& b)
{
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0)
    return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

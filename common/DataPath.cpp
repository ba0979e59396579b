/*
 * Finds the table folder by trying the environment first and then a path relative to the running
 * executable. An empty string means "not found" and is passed up through each step. The data
 * folder itself is not checked for existence, so callers learn of a missing one only when they
 * open a file.
 */
#include "DataPath.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace
{

std::string WithSlash(std::string dir)
{
  // An empty folder stays empty; adding a slash would turn "not found" into the root folder.
  if (!dir.empty() && dir.back() != '/')
    dir += '/';
  return dir;
}

// argv0 as a shell would have found it: a name with a "/" is a path, a bare name is looked up on $PATH.
fs::path ResolveArgv0(const char* argv0)
{
  std::error_code ec;
  std::string name = argv0;
  if (name.find('/') != std::string::npos)
  {
    fs::path p = fs::canonical(name, ec);
    return ec ? fs::path() : p;
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  // `<=` lets an empty last entry count: "/usr/bin:" gives a second round with start 9 equal to
  // the size, which searches the working folder.
  while (start <= dirs.size())
  {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos)
      end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (fs::is_regular_file(candidate, ec))
    {
      fs::path p = fs::canonical(candidate, ec);
      if (!ec)
        return p;
    }
    start = end + 1;
  }
  return fs::path();
}

} // namespace

std::string DataPath::ExecutableDir(const char* argv0)
{
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty())
    exe = (argv0 && *argv0) ? ResolveArgv0(argv0) : fs::path();
  if (exe.empty())
    return std::string();
  return WithSlash(exe.parent_path().string());
}

std::string DataPath::DefaultDataDir(const char* argv0)
{
  std::string dir = ExecutableDir(argv0);
  if (dir.empty())
    return dir;
  return WithSlash((fs::path(dir) / ".." / "share" / "velumine").lexically_normal().string());
}

std::string DataPath::FindDataDir(const char* argv0)
{
  const char* env = std::getenv("DSI_PATH");
  if (env && *env)
    return WithSlash(env);
  return DefaultDataDir(argv0);
}

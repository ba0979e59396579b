#pragma once

#include <string>

// Where the tools find their reconstruction tables (direction, neighbour and mesh files, matrices).
// Every folder returned ends with "/".
class DataPath
{
public:
  // $DSI_PATH when it is set and not empty, else DefaultDataDir(argv0).
  static std::string FindDataDir(const char* argv0 = nullptr);

  // <folder of the running executable>/../share/velumine/ (the build tree's and the installed layout);
  // an empty string when the executable's folder cannot be found.
  static std::string DefaultDataDir(const char* argv0 = nullptr);

  // Folder of the running executable, from /proc/self/exe, else from argv0 (resolved against the
  // working folder or searched on $PATH); an empty string when neither gives an existing file.
  static std::string ExecutableDir(const char* argv0 = nullptr);
};

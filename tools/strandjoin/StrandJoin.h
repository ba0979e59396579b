#pragma once

#include <iosfwd>
#include <string>
#include <vector>

struct TRACK_HEADER;

// strandjoin: merges two or more track files on one voxel grid into one, input after input, and
// gives every track the property "DataSetID", the 0-based position of the input it came from.
class StrandJoin
{
public:
  struct Options
  {
    std::vector<std::string> inputs;
    std::string output;
  };

  // ParseCommandLine's result when the run should go on; any other value is the exit code.
  static const int kProceed = -1;

  static int ParseCommandLine(int argc, char** argv, Options& options, std::ostream& out, std::ostream& err);
  // The whole merge; returns the exit code. Prints nothing when it succeeds.
  static int Run(const Options& options, std::ostream& out, std::ostream& err);
  // ParseCommandLine then Run.
  static int Main(int argc, char** argv, std::ostream& out, std::ostream& err);

  // Checks every input against the first one's grid and builds the output header (with
  // "DataSetID" as its last property). Returns kProceed or the exit code after a message.
  static int BuildMergedHeader(const Options& options, TRACK_HEADER& merged, std::ostream& out,
                               std::ostream& err);
};

// Which command lines start a run that nobody watches (no box, no update check at start-up).

#include "CommandLineOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
TEST(UnattendedRun, CapturesAndSavesFromTheCommandLine)
{
  struct Case
  {
    std::vector<std::string> tokens;
    bool unattended;
  };
  // The short and long spellings of an option must give the same answer. The empty list stands for
  // a start with the program name alone.
  const Case cases[] = {
      {{"tracks.trk"}, false},
      {{}, false},
      {{"-new", "tracks.trk", "-zoom", "2"}, false},
      {{"tracks.trk", "-sc", "shot.png"}, true},
      {{"tracks.trk", "--screen_capture", "shot.png"}, true},
      {{"tracks.trk", "-op", "out"}, true},
      {{"tracks.trk", "--output_path", "out"}, true},
      {{"tracks.trk", "-os", "out.scene"}, true},
      {{"tracks.trk", "-op", "  "}, false}, // a blank folder is no save
  };
  for (const Case& c : cases)
  {
    // Takes the place of argv[0], the program name.
    std::vector<std::string> storage = {"velumine"};
    storage.insert(storage.end(), c.tokens.begin(), c.tokens.end());
    std::vector<char*> argv;
    // The pointers lead into storage, so it must be complete before this loop: a later insertion
    // could move the strings.
    for (std::string& s : storage)
      argv.push_back(&s[0]);
    // Closes argv as main receives it. The terminator is not counted: "tracks.trk -op out" gives a
    // count of 4 and five pointers.
    argv.push_back(nullptr);
    const CommandLineOptions options = ExtractCommandLineOptions(int(storage.size()), argv.data());
    std::string line;
    for (const std::string& t : c.tokens)
      line += t + " ";
    EXPECT_EQ(IsUnattendedRun(options.mapArgs), c.unattended) << line;
  }
}
} // namespace

#pragma once

// The streaming pass of the track file tools: every track of an open reader goes through the tool's step
// into an initialised writer, one track in memory at a time, with a turning character as progress; then
// both files are closed and the outcome reported. The output keeps what was written before a failure,
// under a header that counts it.

#include <functional>
#include <iosfwd>
#include <string>

class CTrackReader;
class CTrackWriter;

// Texts of the pass's failures, each followed by a file name and a line end on standard error.
struct TrackPassMessages
{
  const char* cannotReadTrack; // a damaged record (the input's name follows)
  const char* cannotWrite;     // the output cannot be written or closed (the output's name follows)
  const char* cannotProcess; // the step cannot handle a track, or memory runs out (the input's name follows)
};

enum class TrackStepResult
{
  Written,
  CannotWrite,
  CannotProcess
};

// One track: its point count and its body (n * floatsPerPoint + properties floats, in file order), which
// the step may change in place; the step writes the track.
using TrackStep = std::function<TrackStepResult(int n, float* body)>;

// Runs the pass and returns the exit status: 0 after "\bDone.\nNumber of tracks: N\n" on out, 1 after a
// failure message on err.
int RunTrackPass(CTrackReader& reader, CTrackWriter& writer, const std::string& input,
                 const std::string& output, int floatsPerPoint, int properties,
                 const TrackPassMessages& messages, const TrackStep& step, std::ostream& out,
                 std::ostream& err);

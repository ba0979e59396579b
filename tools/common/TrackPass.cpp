/*
 * Pulls one track after another from the reader into a single reused buffer, hands each to the
 * step and stops at the end of the input or at the first failure. Inside the loop a failure is
 * only noted, as a message and a file name. The exits of the loop thus share the code below, which
 * closes both files before it reports anything.
 */
#include "TrackPass.h"

#include "TrackIO.h"

#include <new>
#include <ostream>
#include <vector>

namespace
{
const char* const kSpinner = "\\|/";
} // namespace

int RunTrackPass(CTrackReader& reader, CTrackWriter& writer, const std::string& input,
                 const std::string& output, int floatsPerPoint, int properties,
                 const TrackPassMessages& messages, const TrackStep& step, std::ostream& out,
                 std::ostream& err)
{
  std::vector<float> body;
  int count = 0;
  const char* failure = nullptr;
  const std::string* failureName = nullptr;
  try
  {
    for (;;)
    {
      int n = 0;
      if (!reader.GetNextPointCount(&n))
      {
        // A count that cannot be read is taken as the normal end of the tracks; another error
        // means a damaged file.
        if (reader.GetLastError() != TRACKIO_CANNOT_READ)
        {
          failure = messages.cannotReadTrack;
          failureName = &input;
        }
        break;
      }
      const size_t floats = size_t(n) * floatsPerPoint + properties;
      // The buffer only grows, so a short track after a long one costs no allocation.
      if (body.size() < floats)
        body.resize(floats);
      if (!reader.GetNextRawData(n, body.data()))
      {
        failure = messages.cannotReadTrack;
        failureName = &input;
        break;
      }
      const TrackStepResult result = step(n, body.data());
      if (result == TrackStepResult::CannotProcess)
      {
        failure = messages.cannotProcess;
        failureName = &input;
        break;
      }
      if (result == TrackStepResult::CannotWrite)
      {
        failure = messages.cannotWrite;
        failureName = &output;
        break;
      }
      ++count;
      if (count % 1000 != 0)
        out << '\b' << kSpinner[(count / 1000) % 3];
    }
  }
  catch (const std::bad_alloc&)
  {
    failure = messages.cannotProcess;
    failureName = &input;
  }

  reader.Close();
  const bool closed = writer.Close();
  if (failure)
  {
    err << failure << *failureName << "\n";
    return 1;
  }
  if (!closed)
  {
    err << messages.cannotWrite << output << "\n";
    return 1;
  }
  out << "\bDone.\nNumber of tracks: " << count << "\n";
  return 0;
}

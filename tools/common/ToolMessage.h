#pragma once

// The message tables of the reconstruction and tracking tools: each message's text, the stream it goes to,
// the exit status it ends the run with, and whether the "--help" hint line follows it.

#include <iosfwd>
#include <string>
#include <vector>

enum ToolStream
{
  ToolStdout,
  ToolStderr
};

struct ToolMessage
{
  const char* text; // each "%s" takes the next value
  ToolStream stream;
  int exitCode; // kToolContinue: the run goes on
  bool hint;    // followed by the hint line on standard output
};

// Prints the message on the process's standard output or error, then the hint line on standard output when
// the message asks for it, with everything flushed in that order; returns the message's exit status.
int PrintToolMessage(const ToolMessage& message, const std::vector<std::string>& values, const char* hint);
// The same on the two streams given.
int PrintToolMessage(const ToolMessage& message, const std::vector<std::string>& values, const char* hint,
                     std::ostream& out, std::ostream& err);

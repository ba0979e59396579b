/*
 * Turns a message table entry into printed text: the values fill its "%s" slots, the text goes to
 * its stream, and its exit code goes back to the caller.
 */
#include "ToolMessage.h"

#include <cstdio>
#include <ostream>

namespace
{
std::string Fill(const char* format, const std::vector<std::string>& values)
{
  std::string text = format;
  size_t from = 0;
  for (const std::string& value : values)
  {
    const size_t slot = text.find("%s", from);
    if (slot == std::string::npos)
      break;
    text.replace(slot, 2, value);
    // The search resumes after the inserted value, so a "%s" inside a value stays as text.
    from = slot + value.size();
  }
  return text;
}
} // namespace

int PrintToolMessage(const ToolMessage& message, const std::vector<std::string>& values, const char* hint)
{
  const std::string text = Fill(message.text, values);
  // Output already buffered on stdout must appear before a message that goes to stderr.
  std::fflush(stdout);
  std::FILE* stream = message.stream == ToolStdout ? stdout : stderr;
  std::fputs(text.c_str(), stream);
  if (message.hint)
  {
    std::fflush(stream);
    std::fputs(hint, stdout);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  return message.exitCode;
}

int PrintToolMessage(const ToolMessage& message, const std::vector<std::string>& values, const char* hint,
                     std::ostream& out, std::ostream& err)
{
  const std::string text = Fill(message.text, values);
  out.flush();
  std::ostream& stream = message.stream == ToolStdout ? out : err;
  stream << text;
  stream.flush();
  if (message.hint)
    out << hint << std::flush;
  return message.exitCode;
}

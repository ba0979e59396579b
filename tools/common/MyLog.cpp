#include "MyLog.h"

#include "FileReplacement.h"
#include "MyUtils.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace
{
std::string NormalizedFolder(std::string folder)
{
  CMyUtils::trimWhiteSpace(folder);
  CMyUtils::toValidatePath(folder);
  return folder;
}

// Entry number of an entry line ("12  [..."), 0 when the text is no positive number.
int EntryNumber(const std::string& text)
{
  errno = 0;
  const long n = strtol(text.c_str(), nullptr, 10);
  if (errno == ERANGE || n < 1)
    return 0;
  return n > INT_MAX - 1 ? INT_MAX - 1 : int(n);
}
} // namespace

void MyLog::WriteLog(const char* message, const char* logPath, const char* tag)
{
  const std::string path = logPath ? logPath : "";
  const std::string currentFolder = NormalizedFolder(CMyUtils::getCurrentPath());

  // The new log is the old one with the entry added, written beside it and renamed over it once whole:
  // a write that fails part-way leaves the earlier log as it was, not a cut entry at its end.
  std::string log;
  FILE* file = path.empty() ? nullptr : fopen(path.c_str(), "rb");
  if (!file && (path.empty() || errno != ENOENT))
  {
    printf("Can not open %s to write.\n", path.c_str());
    return;
  }

  int nextNumber = 1;
  bool folderChanged = true;
  bool empty = true;
  char line[1000];
  while (file && fgets(line, sizeof(line), file))
  {
    empty = false;
    std::string text = line;
    CMyUtils::trimWhiteSpace(text);
    std::vector<std::string> pieces;
    CMyUtils::parseString(text, pieces, '[');
    if (pieces.size() >= 2)
    {
      const int n = EntryNumber(pieces[0]);
      if (n >= 1)
        nextNumber = n + 1;
      continue;
    }
    CMyUtils::parseString(text, pieces, ' ');
    if (!pieces.empty())
      folderChanged = NormalizedFolder(pieces.back()) != currentFolder;
  }
  if (file)
  {
    // Bytes fgets cannot show (a NUL) would be lost: the log is copied as it is.
    const bool failed = ferror(file) != 0;
    fseek(file, 0, SEEK_END);
    const long size = ftell(file);
    if (size > 0)
    {
      empty = false;
      log.assign(size_t(size), '\0');
      rewind(file);
      if (fread(&log[0], 1, log.size(), file) != log.size())
        log.clear();
    }
    fclose(file);
    if (failed || (size > 0 && log.empty()))
    {
      printf("Can not open %s to write.\n", path.c_str());
      return;
    }
  }

  if (folderChanged)
  {
    if (!empty)
      log += "\n";
    log += "    In folder " + currentFolder + "\n";
  }

  char stamp[64] = "";
  const time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local))
    strftime(stamp, sizeof(stamp), "%m/%d/%y %H:%M", &local);

  const char* text = message ? message : "";
  if (tag)
  {
    // The tag in a field of whole four-character steps.
    const std::string field = tag;
    log += field + std::string(field.size() / 4 * 4 + 4 - field.size(), ' ');
  }
  else
  {
    char number[32];
    snprintf(number, sizeof(number), "%-4d", nextNumber);
    log += number;
  }
  log += std::string("[") + stamp + "] " + text + "\n";
  if (!FileReplacement::WriteFile(path, log.data(), log.size()))
    printf("Can not open %s to write.\n", path.c_str());
}

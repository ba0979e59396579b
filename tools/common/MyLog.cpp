#include "MyLog.h"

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

  FILE* file = path.empty() ? nullptr : fopen(path.c_str(), "a+");
  if (!file)
  {
    printf("Can not open %s to write.\n", path.c_str());
    return;
  }

  int nextNumber = 1;
  bool folderChanged = true;
  bool empty = true;
  char line[1000];
  rewind(file);
  while (fgets(line, sizeof(line), file))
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

  // Appending mode writes at the end whatever the read position.
  fseek(file, 0, SEEK_END);
  if (ftell(file) > 0)
    empty = false;
  if (folderChanged)
  {
    if (!empty)
      fputs("\n", file);
    fprintf(file, "    In folder %s\n", currentFolder.c_str());
  }

  char stamp[64] = "";
  const time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local))
    strftime(stamp, sizeof(stamp), "%m/%d/%y %H:%M", &local);

  const char* text = message ? message : "";
  if (tag)
  {
    const int width = int(std::string(tag).size() / 4 * 4 + 4);
    fprintf(file, "%-*s[%s] %s\n", width, tag, stamp, text);
  }
  else
  {
    fprintf(file, "%-4d[%s] %s\n", nextNumber, stamp, text);
  }
  fclose(file);
}

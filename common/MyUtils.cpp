/*
 * Turns path and text arguments into new strings and carries out file work through POSIX calls,
 * keeping no data between calls. The string routines build on one another: the title and extension
 * functions share one rule for finding the dot, and the time stamp relies on the splitter. Folder
 * removal and file copying work through open descriptors and the helpers at the top, which handle
 * interrupted calls and nested folders. Failures come back as false, an empty string or 0, and
 * cleanup still runs on those paths.
 */
#include "MyUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool IsWhite(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Gives -1 for anything but 0-9 and A-F, which callers test before using the value.
int HexValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Index of the '.' at which getFileTitle cuts, or npos.
size_t ExtensionDot(const std::string& path)
{
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos)
    return dot;
  // A dot before the last slash belongs to a folder name: in "a.b/c" the dot is at 1 and the slash
  // at 3, so there is no extension.
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && dot < slash)
    return std::string::npos;
  return dot;
}

// Trailing slashes would make lstat() resolve a final symbolic link.
std::string WithoutTrailingSlashes(std::string path)
{
  // Stopping at one character keeps the root folder: "///" becomes "/", not an empty path.
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

// write() may accept fewer bytes than asked, so the loop advances by what was taken until nothing
// is left. A call interrupted by a signal is repeated.
bool WriteAll(int fd, const char* data, size_t size)
{
  while (size > 0)
  {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0)
    {
      if (errno == EINTR)
        continue;
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

// Returns the byte count, 0 at end of file or a negative value on a real error; an interrupted
// read is retried.
ssize_t ReadSome(int fd, char* data, size_t size)
{
  for (;;)
  {
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR)
      continue;
    return n;
  }
}

// Removes everything inside the folder open at dirFd (which it closes), never following links.
bool RemoveContents(int dirFd)
{
  std::vector<std::string> names;
  // closedir() also closes the descriptor given to fdopendir(), so the listing uses a duplicate
  // and dirFd stays usable for the fstatat, openat and unlinkat calls below.
  const int listFd = ::dup(dirFd);
  DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (!dir)
  {
    if (listFd >= 0)
      ::close(listFd);
    ::close(dirFd);
    return false;
  }
  // The names are collected before anything is deleted, so the removals cannot disturb the
  // directory stream being read.
  while (const dirent* entry = ::readdir(dir))
  {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.push_back(entry->d_name);
  }
  ::closedir(dir);

  bool ok = true;
  for (const auto& name : names)
  {
    struct stat st;
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    {
      // One failure is remembered but does not stop the loop; the remaining entries are still
      // removed.
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode))
    {
      // O_NOFOLLOW makes the open fail if the entry has become a symbolic link since the check
      // above. The recursive call takes ownership of sub and closes it.
      const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 || !RemoveContents(sub))
        ok = false;
      // Tried even when the folder could not be opened or fully emptied; an empty folder without
      // read permission can still go this way, though the result stays false.
      if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0)
        ok = false;
    }
    else if (::unlinkat(dirFd, name.c_str(), 0) != 0)
      ok = false;
  }
  ::close(dirFd);
  return ok;
}

// printf conversions that take an int argument.
bool HasSingleIntConversion(const char* f)
{
  int count = 0;
  for (size_t i = 0; f[i] != '\0'; i++)
  {
    if (f[i] != '%')
      continue;
    // Steps onto the character after '%'. For "%%" the loop's own increment then passes the second
    // one, so it is not counted.
    i++;
    if (f[i] == '%')
      continue;
    // The test for the terminator is needed because strchr also finds the closing NUL of its
    // search string, which would carry i past the end of the format.
    while (f[i] != '\0' && std::strchr("-+ #0'", f[i]))
      i++;
    while (f[i] >= '0' && f[i] <= '9')
      i++;
    if (f[i] == '.')
    {
      i++;
      while (f[i] >= '0' && f[i] <= '9')
        i++;
    }
    // Anything left over, such as '*', a length modifier or another conversion, is rejected here.
    // "img%03d.png" passes: flag 0, width 3, then d, giving a count of 1.
    if (f[i] == '\0' || !std::strchr("diouxX", f[i]))
      return false;
    count++;
  }
  return count == 1;
}
} // namespace

std::string CMyUtils::getNativePath(std::string path)
{
  for (char& c : path)
    if (c == '\\')
      c = '/';
  return path;
}

std::string CMyUtils::getFilePath(std::string path)
{
  path = getNativePath(path);
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return std::string();
  return path.substr(0, slash + 1);
}

std::string CMyUtils::getFileTitle(std::string path)
{
  path = getNativePath(path);
  const size_t dot = ExtensionDot(path);
  return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string CMyUtils::getFileExtension(std::string path)
{
  path = getNativePath(path);
  const size_t dot = ExtensionDot(path);
  return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

// Only the last extension is cut: "/x/a.tar.gz" gives "a.tar".
std::string CMyUtils::getPureFileTitle(std::string path)
{
  std::string title = getFileTitle(path);
  const size_t slash = title.rfind('/');
  return slash == std::string::npos ? title : title.substr(slash + 1);
}

void CMyUtils::toValidatePath(std::string& path)
{
  if (path.empty())
    return;
  if (path.back() != '/')
    path += '/';
  path = getNativePath(path);
}

std::string CMyUtils::validatePath(const char* path)
{
  std::string s = path ? path : "";
  toValidatePath(s);
  return s;
}

std::string CMyUtils::getEnv(std::string name)
{
  // A variable set to an empty value also yields "", so callers cannot tell it from one that is
  // not set.
  const char* value = std::getenv(name.c_str());
  if (!value)
    return std::string();
  std::string s = value;
  toValidatePath(s);
  return s;
}

std::string CMyUtils::getCurrentPath()
{
  std::vector<char> buffer(4096);
  for (;;)
  {
    if (::getcwd(buffer.data(), buffer.size()))
      return std::string(buffer.data());
    // Only a too small buffer is worth another try. The size doubles from 4096, and the last
    // attempt is made with 2 MiB.
    if (errno != ERANGE || buffer.size() > (1u << 20))
      return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

std::string CMyUtils::getCompletePath(std::string path)
{
  return path.empty() ? getCurrentPath() : path;
}

bool CMyUtils::pathExist(std::string path)
{
  path = getNativePath(path);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0)
    return true;
  // stat() follows links, so a link whose target is gone counts as not existing.
  return !(errno == ENOENT || errno == ENOTDIR);
}

bool CMyUtils::isDirectory(std::string path)
{
  path = getNativePath(path);
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CMyUtils::createDirectory(std::string path)
{
  if (path.empty())
    return true;
  path = getNativePath(path);
  if (::mkdir(path.c_str(), 0777) == 0)
    return true;
  // A file of that name is not the folder the caller asked for.
  return errno == EEXIST && isDirectory(path);
}

bool CMyUtils::deleteDirectory(std::string path)
{
  if (path.empty())
    return false;
  path = WithoutTrailingSlashes(getNativePath(path));
  struct stat st;
  // lstat() looks at the path itself, so a link to a folder is refused here, whereas isDirectory
  // accepts it.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool ok = RemoveContents(fd);
  // rmdir stands first so that it is attempted even after RemoveContents reported a failure.
  return ::rmdir(path.c_str()) == 0 && ok;
}

std::vector<std::string> CMyUtils::scanDirectory(std::string path)
{
  std::vector<std::string> names;
  path = getNativePath(path);
  dirent** list = nullptr;
  const int n = ::scandir(path.c_str(), &list, nullptr, ::alphasort);
  if (n < 0)
    return names;
  names.reserve(size_t(n));
  for (int i = 0; i < n; i++)
  {
    names.push_back(list[i]->d_name);
    // scandir() allocates each entry and the table separately, so both must be freed.
    std::free(list[i]);
  }
  std::free(list);
  return names;
}

bool CMyUtils::copyFile(std::string from, std::string to)
{
  from = getNativePath(from);
  to = getNativePath(to);
  if (from.empty() || to.empty())
    return false;

  // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe; the check
  // on the open descriptor then rejects whatever is not a regular file.
  const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0)
    return false;
  struct stat src;
  if (::fstat(in, &src) != 0 || !S_ISREG(src.st_mode))
  {
    ::close(in);
    return false;
  }
  mode_t mode = src.st_mode & 0777;
  struct stat dst;
  if (::stat(to.c_str(), &dst) == 0)
  {
    // Copying a file onto itself (or a hard link of it) would destroy it.
    if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
    {
      ::close(in);
      return false;
    }
    // An existing target keeps its own permission bits; a new one takes those of the source.
    mode = dst.st_mode & 0777;
  }

  const std::string folder = getFilePath(to);
  // The temporary file sits in the target's folder because rename() cannot cross file systems. For
  // "out/a.txt" the pattern is "out/.a.txt.XXXXXX".
  std::string temp = folder + "." + to.substr(folder.size()) + ".XXXXXX";
  const int out = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0)
  {
    ::close(in);
    return false;
  }

  bool ok = true;
  std::vector<char> buffer(1 << 16);
  for (;;)
  {
    const ssize_t n = ReadSome(in, buffer.data(), buffer.size());
    if (n < 0)
      ok = false;
    if (n <= 0)
      break;
    if (!WriteAll(out, buffer.data(), size_t(n)))
    {
      ok = false;
      break;
    }
  }
  ::close(in);
  // mkostemp creates the file readable and writable by its owner only, so the chosen mode is set
  // explicitly; fchmod ignores the umask.
  if (::fchmod(out, mode) != 0)
    ok = false;
  // Some file systems report write errors only at close, so its result decides whether the rename
  // may happen.
  if (::close(out) != 0)
    ok = false;
  if (ok && ::rename(temp.c_str(), to.c_str()) != 0)
    ok = false;
  if (!ok)
    ::unlink(temp.c_str());
  return ok;
}

bool CMyUtils::renameFile(std::string from, std::string to)
{
  return std::rename(getNativePath(from).c_str(), getNativePath(to).c_str()) == 0;
}

bool CMyUtils::removeFile(std::string path)
{
  return ::unlink(getNativePath(path).c_str()) == 0;
}

bool CMyUtils::cutFile(std::string from, std::string to, long n)
{
  if (n < 0)
    return false;
  FILE* in = std::fopen(getNativePath(from).c_str(), "rb");
  if (!in)
    return false;
  FILE* out = std::fopen(getNativePath(to).c_str(), "wb");
  if (!out)
  {
    std::fclose(in);
    return false;
  }
  // The extra byte keeps the buffer non-empty for n = 0. For n = 100000 it holds 65537 bytes, and
  // the loop reads 65537 and then 34463.
  std::vector<char> buffer(size_t(std::min<long>(n, 1 << 16)) + 1);
  long remaining = n;
  bool ok = true;
  while (remaining > 0)
  {
    const size_t want = size_t(std::min<long>(remaining, long(buffer.size())));
    const size_t got = std::fread(buffer.data(), 1, want, in);
    if (got > 0 && std::fwrite(buffer.data(), 1, got, out) != got)
    {
      ok = false;
      break;
    }
    remaining -= long(got);
    // A short read means end of file or an error; remaining then stays above 0 and the result is
    // false.
    if (got < want)
      break;
  }
  std::fclose(in);
  if (std::fclose(out) != 0)
    ok = false;
  return ok && remaining == 0;
}

long CMyUtils::getFileSize(std::string path)
{
  const int fd = ::open(getNativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return 0;
  struct stat st;
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  // An empty file, a folder and a failed open all give 0.
  return ok ? long(st.st_size) : 0;
}

// Only ASCII letters change, whatever the locale; the bytes of multi-byte characters stay as they
// are.
void CMyUtils::toUpperCase(std::string& s)
{
  for (char& c : s)
    if (c >= 'a' && c <= 'z')
      c = char(c - 'a' + 'A');
}

void CMyUtils::toLowerCase(std::string& s)
{
  for (char& c : s)
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
}

std::string CMyUtils::upperCase(std::string s)
{
  toUpperCase(s);
  return s;
}

std::string CMyUtils::lowerCase(std::string s)
{
  toLowerCase(s);
  return s;
}

void CMyUtils::trimWhiteSpace(std::string& s)
{
  size_t end = s.size();
  while (end > 0 && IsWhite(s[end - 1]))
    end--;
  size_t begin = 0;
  while (begin < end && IsWhite(s[begin]))
    begin++;
  // Text that is all white space ends with begin and end both 0 and becomes empty.
  s = s.substr(begin, end - begin);
}

std::string CMyUtils::trimmed(std::string s)
{
  trimWhiteSpace(s);
  return s;
}

bool CMyUtils::replaceString(std::string& text, std::string what, std::string with)
{
  // An empty search text is found at position 0, so the replacement is inserted in front and the
  // result is true.
  const size_t pos = text.find(what);
  if (pos == std::string::npos)
    return false;
  text.replace(pos, what.size(), with);
  return true;
}

void CMyUtils::parseString(std::string text, std::vector<std::string>& parts, char separator)
{
  parts.clear();
  trimWhiteSpace(text);
  // The added separator closes the last field, which would otherwise never be stored. "a,,b" split
  // at ',' gives "a" and "b".
  text += separator;
  std::string field;
  for (char c : text)
  {
    const bool ends = separator == ' ' ? IsWhite(c) : c == separator;
    if (!ends)
    {
      field += c;
      continue;
    }
    if (!field.empty())
      parts.push_back(field);
    field.clear();
  }
}

std::string CMyUtils::charsToString(const char* chars, int n)
{
  std::string s;
  for (int i = 0; chars && i < n && chars[i] != '\0'; i++)
    s += chars[i];
  return s;
}

std::string CMyUtils::formatIntToString(std::string format, int value)
{
  // The format is caller text: anything but exactly one int conversion would make printf read
  // arguments that were never passed.
  if (!HasSingleIntConversion(format.c_str()))
    return std::string();
  // The first call only measures; the second writes into a buffer of that length plus the NUL.
  const int size = std::snprintf(nullptr, 0, format.c_str(), value);
  if (size < 0)
    return std::string();
  std::vector<char> buffer(size_t(size) + 1);
  std::snprintf(buffer.data(), buffer.size(), format.c_str(), value);
  return std::string(buffer.data(), size_t(size));
}

void CMyUtils::char2Hex(unsigned char byte, char* out3)
{
  static const char kDigits[] = "0123456789ABCDEF";
  out3[0] = kDigits[byte >> 4];
  out3[1] = kDigits[byte & 0x0F];
  out3[2] = '\0';
}

// out needs room for 2n + 1 characters. Each pair's NUL is overwritten by the next pair, and the
// last line covers n = 0.
void CMyUtils::charStr2HexStr(const unsigned char* bytes, char* out, int n)
{
  for (int i = 0; i < n; i++)
    char2Hex(bytes[i], out + 2 * i);
  out[n > 0 ? 2 * n : 0] = '\0';
}

void CMyUtils::hex2Char(const char* two, unsigned char& byte)
{
  byte = 0;
  const int high = HexValue(two[0]);
  if (high < 0)
    return;
  const int low = HexValue(two[1]);
  // "4F" gives 4 * 16 + 15 = 79, while "4G" gives 4.
  byte = (unsigned char)(low < 0 ? high : high * 16 + low);
}

// The result speaks of length only; characters that are not digits do not make it false. With n =
// 3, "41F" gives 65, 15 and 0, and false.
bool CMyUtils::hexStr2CharStr(const char* text, unsigned char* out, int n)
{
  int i = 0;
  bool complete = true;
  for (; i < n; i++)
  {
    if (!text || text[2 * i] == '\0')
    {
      complete = false;
      break;
    }
    hex2Char(text + 2 * i, out[i]);
    if (text[2 * i + 1] == '\0')
    {
      complete = false;
      i++;
      break;
    }
  }
  for (; i < n; i++)
    out[i] = 0;
  return complete;
}

bool CMyUtils::isBigEndian()
{
  // The two bytes differ, so the one stored first shows the order: 0x01 on a big-endian machine,
  // 0x02 on a little-endian one.
  const uint16_t probe = 0x0102;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 0x01;
}

std::string CMyUtils::getTimeStamp(char separator)
{
  // __DATE__ is fixed when this source is compiled, so the stamp does not change from run to run.
  return getTimeStamp(separator, __DATE__);
}

std::string CMyUtils::getTimeStamp(char separator, const char* buildDate)
{
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::vector<std::string> parts;
  // Build dates pad a one-digit day with a second space; the splitter drops the empty field, so
  // "Mar  5 2017" with '/' gives "2017/03/05".
  parseString(buildDate ? buildDate : "", parts, ' ');
  if (parts.size() < 3)
    return std::string();
  // Stays 1 when the month name matches none of the table; the comparison is case-sensitive.
  int month = 1;
  for (int i = 0; i < 12; i++)
  {
    if (parts[0] == kMonths[i])
    {
      month = i + 1;
      break;
    }
  }
  const int day = int(std::strtol(parts[1].c_str(), nullptr, 10));
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%s%c%02d%c%02d", parts[2].substr(0, 16).c_str(), separator, month,
                separator, day);
  return buffer;
}

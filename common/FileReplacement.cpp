/*
 * Writes a file's new content to a temporary beside the target and renames it over the target, so
 * that a failed write leaves the old file as it was. The order is Begin(), Write(), Commit(); a
 * non-empty write path marks a replacement in progress, and Discard() or the destructor drops it.
 * Targets that exist but are not regular files, such as devices or pipes, are written directly. A
 * set holds several replacements and commits them one after another.
 */
#include "FileReplacement.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Keeps ".name.saving-pid-n" within the 255 bytes a file name may have.
const size_t kMaxNameStem = 200;

// Shared by all objects and threads, so that two replacements of one target in this process get
// different names; the process id separates other processes.
std::atomic<unsigned> g_nextTemporary{0};

// The file a write to `path` ends up in: a symbolic link's final target (the link itself when it leads
// nowhere), else the path.
std::string ResolvedTarget(const std::string& path)
{
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real)
    return path;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

bool WriteAll(int fd, const char* p, size_t bytes)
{
  while (bytes > 0)
  {
    // write() may take only part of the data, so the loop goes on from where it stopped.
    const ssize_t n = ::write(fd, p, bytes);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    p += n;
    bytes -= size_t(n);
  }
  return true;
}
} // namespace

FileReplacement::~FileReplacement()
{
  Discard();
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
{
  *this = std::move(other);
}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept
{
  if (this == &other)
    return *this;
  Discard();
  m_strTarget = std::move(other.m_strTarget);
  m_strWritePath = std::move(other.m_strWritePath);
  m_bDirect = other.m_bDirect;
  // A moved-from string has no guaranteed content. Clearing it keeps the other object's destructor
  // from deleting the temporary that now belongs here.
  other.m_strTarget.clear();
  other.m_strWritePath.clear();
  other.m_bDirect = false;
  return *this;
}

bool FileReplacement::Begin(const std::string& target)
{
  Discard();
  if (target.empty())
    return false;
  m_strTarget = ResolvedTarget(target);
  struct stat st;
  if (::stat(m_strTarget.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
  {
    m_strWritePath = m_strTarget;
    m_bDirect = true;
    return true;
  }

  const size_t slash = m_strTarget.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : m_strTarget.substr(0, slash + 1);
  const std::string name = m_strTarget.substr(folder.size()).substr(0, kMaxNameStem);
  // The temporary shares the target's folder because rename() cannot cross file systems. For
  // "/data/a.trk" and process 42 it could be "/data/.a.trk.saving-42-0".
  const std::string stem = folder + "." + name + ".saving-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 1000; ++attempt)
  {
    const std::string candidate = stem + std::to_string(g_nextTemporary++);
    // Mode 0666 less the umask: what a file created in place would have had.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0)
    {
      ::close(fd);
      m_strWritePath = candidate;
      return true;
    }
    // Only a name already taken is worth another number; a missing folder, for example, would fail
    // each time.
    if (errno != EEXIST)
      break;
  }
  m_strTarget.clear();
  return false;
}

bool FileReplacement::Commit()
{
  if (m_strWritePath.empty())
    return false;
  bool ok = true;
  if (!m_bDirect)
  {
    struct stat old;
    // rename() brings the temporary's mode along, so the old file's permissions are copied first.
    if (::stat(m_strTarget.c_str(), &old) == 0)
      ::chmod(m_strWritePath.c_str(), old.st_mode & 07777);
    ok = ::rename(m_strWritePath.c_str(), m_strTarget.c_str()) == 0;
    if (!ok)
      ::unlink(m_strWritePath.c_str());
  }
  m_strWritePath.clear();
  m_strTarget.clear();
  m_bDirect = false;
  return ok;
}

void FileReplacement::Discard()
{
  // In direct mode the write path is the target itself, which must not be deleted.
  if (!m_bDirect && !m_strWritePath.empty())
    ::unlink(m_strWritePath.c_str());
  m_strWritePath.clear();
  m_strTarget.clear();
  m_bDirect = false;
}

bool FileReplacement::Write(const void* data, size_t bytes)
{
  if (m_strWritePath.empty())
    return false;
  // O_TRUNC makes each call replace the whole content, so a second Write() does not append.
  const int fd = ::open(m_strWritePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0)
    return false;
  bool ok = WriteAll(fd, static_cast<const char*>(data), bytes);
  // close() comes first in the expression so that it runs even after a failed write; it can also
  // report a late write error.
  ok = (::close(fd) == 0) && ok;
  return ok;
}

bool FileReplacement::WriteFile(const std::string& target, const void* data, size_t bytes)
{
  FileReplacement file;
  return file.Begin(target) && file.Write(data, bytes) && file.Commit();
}

FileReplacement& FileReplacementSet::Add()
{
  // The pointer keeps the returned reference valid while the list grows, until Commit() or
  // Discard() clears it.
  m_listFiles.push_back(std::make_unique<FileReplacement>());
  return *m_listFiles.back();
}

bool FileReplacementSet::WriteFile(const std::string& target, const void* data, size_t bytes)
{
  auto file = std::make_unique<FileReplacement>();
  if (!file->Begin(target) || !file->Write(data, bytes))
    return false; // its destructor removes what was begun
  m_listFiles.push_back(std::move(file));
  return true;
}

bool FileReplacementSet::Commit(std::string* failed)
{
  bool ok = true;
  for (const auto& file : m_listFiles)
  {
    if (file->Path().empty())
      continue;
    // After the first failure the remaining files are dropped, but those already renamed are not
    // rolled back.
    if (!ok)
    {
      file->Discard();
      continue;
    }
    // Copied beforehand because Commit() clears the target.
    const std::string target = file->Target();
    ok = file->Commit();
    if (!ok && failed)
      *failed = target;
  }
  m_listFiles.clear();
  return ok;
}

void FileReplacementSet::Discard()
{
  m_listFiles.clear();
}

#pragma once

#include <cstddef>
#include <string>

// A new version of a file, written under a hidden temporary name beside it (".name.saving-...") and
// renamed over it only once complete. The target is at every moment either the file it was (or none) or
// the whole new one: a write that fails part-way (a full disk, a file-size limit) or a program that stops
// while writing never leaves a cut file under the target's name.
//
// A target that is a symbolic link is replaced at the file the link leads to. A target that exists but is
// not a regular file (a device, a pipe) cannot be replaced by renaming: it is written directly.
class FileReplacement
{
public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Drops an unfinished earlier file and creates the empty temporary file for `target`; false when it
  // cannot be created (no such folder, no permission).
  bool Begin(const std::string& target);
  // Where the new content goes until Commit.
  const std::string& Path() const { return m_strWritePath; }

  // Renames the written file over the target; it keeps the permissions of the file it replaces (a new
  // file gets those of any new file). False, with the temporary file removed and the target untouched,
  // when that cannot be done or nothing was begun.
  bool Commit();
  // Removes the temporary file; the target stays as it was.
  void Discard();

  // Writes `bytes` bytes as the whole new content of `target`; false when anything fails.
  static bool WriteFile(const std::string& target, const void* data, size_t bytes);

private:
  std::string m_strTarget;
  std::string m_strWritePath;
  bool m_bDirect = false;
};

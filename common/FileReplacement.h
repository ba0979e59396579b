#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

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
  // The begun file passes to the new owner (an assigned-to one first drops its own); `other` is left empty.
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&& other) noexcept;

  // Drops an unfinished earlier file and creates the empty temporary file for `target`; false when it
  // cannot be created (no such folder, no permission).
  bool Begin(const std::string& target);
  // Where the new content goes until Commit.
  const std::string& Path() const { return m_strWritePath; }
  // The file that Commit replaces (where a link leads); empty when nothing was begun.
  const std::string& Target() const { return m_strTarget; }
  // Writes `bytes` bytes as the whole content of Path(); false when a write or the close fails.
  bool Write(const void* data, size_t bytes);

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

// New versions of several files that take their places together: each is written whole under its
// temporary name before any is renamed, so a write that fails leaves every earlier file as it was.
class FileReplacementSet
{
public:
  // A replacement to begin and write; they are committed in the order they were added.
  FileReplacement& Add();
  // Writes `bytes` bytes as the whole new content of `target`, beside it until Commit; false, with
  // nothing added, when anything fails.
  bool WriteFile(const std::string& target, const void* data, size_t bytes);
  // Commits every begun replacement in order; false when one fails (those after it are discarded), with
  // the name it was to take in `failed` when given.
  bool Commit(std::string* failed = nullptr);
  // Removes the temporary files; the targets stay as they were.
  void Discard();

private:
  std::vector<std::unique_ptr<FileReplacement>> m_listFiles;
};

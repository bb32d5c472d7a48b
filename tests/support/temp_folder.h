// Temporary folders and whole-file reads and writes, shared by the tests and
// the benchmarks (no GoogleTest here).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace orv::test {

// A fresh folder under /tmp, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  // A folder whose name begins with stem ("/tmp/orvanta-<stem>-XXXXXX").
  explicit TempDir(const std::string& stem);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A fresh folder "/tmp/orvanta-<stem>-XXXXXX" that is kept: for the set-ups
// made once per process. Aborts when no folder can be made.
std::string NewTempFolder(const std::string& stem);

// A fresh program folder (NewTempFolder) with the given folders made under its
// "data" folder; it becomes gProgramFolder. Returns the program folder.
std::string NewProgramFolder(const std::string& stem, std::initializer_list<std::string> dataFolders);

std::vector<uint8_t> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteText(const std::string& path, const std::string& text);
// Every file below folder, at any depth, as its path from folder ("a/b.NP5"),
// sorted; none for a missing folder.
std::vector<std::string> FilesBelow(const std::string& folder);
// The same files with their bytes, by their paths from folder.
std::map<std::string, std::string> FilesWithBytesBelow(const std::string& folder);
// Every entry below folder, folders too, by its path from folder, sorted.
std::vector<std::string> EntriesBelow(const std::string& folder);

// Makes a folder refuse new files while it lives: by its permissions, or for
// root (which permissions do not bind) by the immutable flag. ok() is false
// when this run cannot do that (root without the right to set the flag, or a
// file system without it); the test should then skip.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string folder);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool ok() const { return ok_; }

 private:
  bool Set(bool on);
  std::string folder_;
  bool ok_ = false;
};

// Sets or clears the immutable flag of a file or folder (as chattr +i and -i
// do); false when the file system or this run does not allow it.
bool SetImmutable(const std::string& path, bool on);

// Makes a file that cannot be renamed or removed while it lives (the
// immutable flag, as chattr +i sets it; a file of another owner in a sticky
// folder is the same to a program not run as root). ok() is false when this
// run cannot set the flag; the test should then skip.
class ImmutableFile {
 public:
  explicit ImmutableFile(std::string path);
  ~ImmutableFile();
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_ = false;
};

}  // namespace orv::test

/*
 * Resolves record file paths without regard to letter case and reads, writes and swaps whole files
 * for the code that shares a data folder. Failures surface as vb::VbException built from errno, so
 * callers see one kind of error. A replacement is expected to be written by WriteSynced first and
 * then handed to ReplaceKeepingBackup, which moves names rather than rewriting the target.
 */
#include "records/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/record_io.h"
#include "core/vb.h"
#include "core/work_scope.h"

namespace orv::datafiles {

std::string Resolve(const std::string& root, std::string_view relative) {
  return files::ResolvePathNoCase(root, relative);
}

std::string DataFile(std::string_view relative) { return Resolve(gDatabasePath, relative); }

// Every touch of the disk here goes through the folder gate
// (core/folder_probe.h), directly or through recfile and files.

bool FileExists(const std::string& path) {
  // Only a missing file or path part answers false; another errno throws, so a folder that cannot
  // be read is not mistaken for one without the file.
  return FolderGatedRead(path, [path] {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw vb::VbException(vb::ErrorFromErrno(errno, path));
  });
}

std::vector<uint8_t> ReadFile(const std::string& path) { return recfile::ReadAll(path, false); }

void WriteAt(const WriteScope& scope, const std::string& path, uint64_t offset, const void* data, size_t size) {
  // A user's action writes where the role and the folders it answers to
  // still hold (core/work_scope.h).
  scope.Check();
  recfile::WriteAt(path, offset, data, size);
}

namespace {

[[noreturn]] void RaiseFor(int err, const std::string& path) { throw vb::VbException(vb::ErrorFromErrno(err, path)); }

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Calling an empty std::function would throw, and the callback is optional.
void Done(const std::function<void()>& stepDone) {
  if (stepDone) stepDone();
}

// unlink and link through the gate: 0 or the errno.
int Unlink(const std::string& path) {
  return FolderGated(path, [path] { return ::unlink(path.c_str()) == 0 ? 0 : errno; });
}
int Link(const std::string& from, const std::string& to) {
  return FolderGated(to, [from, to] { return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno; });
}

}  // namespace

void RenameSynced(const std::string& from, const std::string& to) {
  FolderGated(to, [from, to] {
    if (::rename(from.c_str(), to.c_str()) != 0) RaiseFor(errno, to);
  });
  // The rename changes the folder's entries, so it is the folder that must be synced to make it
  // last.
  files::SyncFolder(FolderOf(to));
}

void WriteSynced(const std::string& path, const std::vector<uint8_t>& bytes) {
  FolderGated(path, [path, bytes] {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, files::NewFileMode(path));
  if (fd < 0) RaiseFor(errno, path);
  size_t put = 0;
  // A write may take fewer bytes than asked: if 4096 of 10000 go, put becomes 4096 and the next
  // call asks for 5904.
  while (put < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      // Saved first because close may overwrite errno.
      int e = errno;
      ::close(fd);
      RaiseFor(e, path);
    }
    put += static_cast<size_t>(w);
  }
  // EINVAL means the file does not support syncing, which is accepted; other errors fail the
  // write.
  if (::fsync(fd) != 0 && errno != EINVAL) {
    int e = errno;
    ::close(fd);
    RaiseFor(e, path);
  }
  if (::close(fd) != 0) RaiseFor(errno, path);
  });
}

// With a target stepDone runs three times, without one twice.
void ReplaceKeepingBackup(const std::string& fresh, const std::string& target, const std::string& backup,
                          const std::string& kept, const std::function<void()>& stepDone) {
  if (!FileExists(target)) {
    if (const int e = Unlink(backup); e != 0 && e != ENOENT) RaiseFor(e, backup);
    Done(stepDone);
    RenameSynced(fresh, target);
    Done(stepDone);
    return;
  }
  // link refuses a name that already exists, so a leftover kept from an interrupted run has to go
  // first.
  if (const int e = Unlink(kept); e != 0 && e != ENOENT) RaiseFor(e, kept);
  if (const int e = Link(target, kept); e == 0) {
    Done(stepDone);
  } else {
    // A file system without hard links gets a copy of the bytes.
    if (e != EPERM && e != EOPNOTSUPP && e != EXDEV) RaiseFor(e, target);
    WriteSynced(kept, ReadFile(target));
    Done(stepDone);
  }
  // The old backup stands until this rename replaces it in one step, while target still holds its
  // own name.
  RenameSynced(kept, backup);
  Done(stepDone);
  RenameSynced(fresh, target);
  Done(stepDone);
}

}  // namespace orv::datafiles

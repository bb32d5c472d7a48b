#include "records/record_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/runtime.h"
#include "core/vb.h"

namespace orv {

namespace {
bool SetLock(int fd, short type, long n, size_t size) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(n - 1) * static_cast<off_t>(size);
  fl.l_len = static_cast<off_t>(size);
  fl.l_pid = 0;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}
}  // namespace

bool LockRecord(int fd, long n, size_t size, int maxWaitMs) {
  auto limit = runtime().steadyNow() + std::chrono::milliseconds(maxWaitMs);
  while (true) {
    if (SetLock(fd, F_WRLCK, n, size)) return true;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    if (runtime().steadyNow() >= limit) {
      errno = EAGAIN;
      return false;
    }
    runtime().waitEvents(50);
  }
}

void UnlockRecord(int fd, long n, size_t size) { SetLock(fd, F_UNLCK, n, size); }

namespace {
// Reads record n of the open file: whole is false when the file ends first.
RecordBuffer ReadRecordAt(int fd, off_t at, size_t size, bool& whole) {
  RecordBuffer record(size);
  size_t got = 0;
  while (got < size) {
    const ssize_t r = ::pread(fd, record.bytes().data() + got, size - got, at + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) vb::RaiseErrno(errno);
    if (r == 0) break;  // the end of the file: the rest reads as zero bytes
    got += static_cast<size_t>(r);
  }
  whole = got == size;
  return record;
}

void WriteRecordAt(int fd, off_t at, const RecordBuffer& record) {
  for (size_t put = 0; put < record.size();) {
    const ssize_t w = ::pwrite(fd, record.data() + put, record.size() - put, at + static_cast<off_t>(put));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) vb::RaiseErrno(w < 0 ? errno : ENOSPC);
    put += static_cast<size_t>(w);
  }
}

// The rewrite; with a path, the read and the write go through the folder
// gate of the file that path names (change runs here in any case).
void Rewrite(int fd, long n, size_t size, const RecordRewrite& change, const std::string* path) {
  if (n < 1) vb::Raise(63);                 // Bad record number
  if (!LockRecord(fd, n, size)) vb::Raise(70);  // held elsewhere too long
  struct Unlock {
    int fd;
    long n;
    size_t size;
    ~Unlock() { UnlockRecord(fd, n, size); }
  } unlock{fd, n, size};
  const off_t at = static_cast<off_t>(n - 1) * static_cast<off_t>(size);
  struct Read {
    RecordBuffer record;
    bool whole = false;
  };
  const auto read = [fd, at, size] {
    Read r;
    r.record = ReadRecordAt(fd, at, size, r.whole);
    return r;
  };
  Read got = path ? FolderGated(*path, read) : read();
  change(got.record, got.whole);
  if (path)
    FolderGated(*path, [fd, at, record = got.record] { WriteRecordAt(fd, at, record); });
  else
    WriteRecordAt(fd, at, got.record);
}
}  // namespace

void RewriteLockedRecord(int fd, long n, size_t size, const RecordRewrite& change) {
  Rewrite(fd, n, size, change, nullptr);
}

void RewriteLockedRecord(const std::string& path, long n, size_t size, const RecordRewrite& change,
                         bool createMissing) {
  if (path.empty()) vb::Raise(76);  // Path not found
  if (n < 1) vb::Raise(63);
  // The open, the read, the write and the close go through the folder gate
  // (a record of a folder that may hang); a close that it does not answer
  // leaves the descriptor open.
  const int fd = FolderGated(path, [path, createMissing] {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (createMissing ? O_CREAT : 0), files::NewFileMode(path));
    if (fd < 0) throw vb::VbException(vb::ErrorFromErrno(errno, path));
    return fd;
  });
  struct Close {
    const std::string& path;
    int fd;
    ~Close() {
      FolderGatedOr(path, false, [fd = fd] { return ::close(fd) == 0; });
    }
  } closer{path, fd};
  Rewrite(fd, n, size, change, &path);
}

}  // namespace orv

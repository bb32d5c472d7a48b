#include "records/record_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/runtime.h"
#include "core/vb.h"
#include "core/work_scope.h"

namespace orv {

namespace {
// One try at a lock or a release: 0, or the errno of its failure.
int SetLock(int fd, short type, long n, size_t size) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(n - 1) * static_cast<off_t>(size);
  fl.l_len = static_cast<off_t>(size);
  fl.l_pid = 0;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}
}  // namespace

bool LockRecord(const std::string& path, int fd, long n, size_t size, int maxWaitMs) {
  auto limit = runtime().steadyNow() + std::chrono::milliseconds(maxWaitMs);
  while (true) {
    const int err = FolderGatedRead(path, [fd, n, size] { return SetLock(fd, F_WRLCK, n, size); });
    if (err == 0) return true;
    errno = err;
    if (err != EAGAIN && err != EACCES && err != EINTR) return false;
    if (runtime().steadyNow() >= limit) {
      errno = EAGAIN;
      return false;
    }
    runtime().waitEvents(50);
  }
}

void UnlockRecord(const std::string& path, int fd, long n, size_t size) {
  FolderGatedOr(path, false, [fd, n, size] { return SetLock(fd, F_UNLCK, n, size) == 0; });
}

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
}  // namespace

void WithRecordLocked(const WriteScope& scope, const std::string& path, long n, size_t size, bool createMissing,
                      const std::function<void(int fd)>& held) {
  if (path.empty()) vb::Raise(76);  // Path not found
  if (n < 1) vb::Raise(63);         // Bad record number
  // A user's action writes where the role and the folders it answers to
  // still hold (core/work_scope.h).
  scope.Check();
  // A close that the folder does not answer is not waited for here: it is
  // made by the folder's thread, as the refused call returns or once the
  // folder answers, which also releases the record's lock, held by this open
  // (a release refused beside it changes nothing then).
  // An open refused late has written no record: at most a missing file was
  // made empty, which holds none.
  const int fd = FolderGatedOpen(
      path,
      [path, createMissing] {
        const int fd =
            ::open(path.c_str(), O_RDWR | O_CLOEXEC | (createMissing ? O_CREAT : 0), files::NewFileMode(path));
        if (fd < 0) throw vb::VbException(vb::ErrorFromErrno(errno, path));
        return fd;
      },
      false);
  struct Close {
    const std::string& path;
    int fd;
    ~Close() { FolderGatedClose(path, fd, "the close of " + path + ", which releases its record lock"); }
  } closer{path, fd};
  if (!LockRecord(path, fd, n, size)) vb::Raise(70);  // held elsewhere too long
  struct Unlock {
    const std::string& path;
    int fd;
    long n;
    size_t size;
    ~Unlock() { UnlockRecord(path, fd, n, size); }
  } unlock{path, fd, n, size};
  held(fd);
}

void RewriteLockedRecord(const WriteScope& scope, const std::string& path, long n, size_t size,
                         const RecordRewrite& change, bool createMissing) {
  WithRecordLocked(scope, path, n, size, createMissing, [&](int fd) {
    const off_t at = static_cast<off_t>(n - 1) * static_cast<off_t>(size);
    struct Read {
      RecordBuffer record;
      bool whole = false;
    };
    Read got = FolderGatedRead(path, [fd, at, size] {
      Read r;
      r.record = ReadRecordAt(fd, at, size, r.whole);
      return r;
    });
    change(got.record, got.whole);
    // The waits before it let the loop run: a take-over, a step-down or a
    // Save may have come meanwhile.
    scope.Check();
    FolderGated(path, [fd, at, record = got.record] { WriteRecordAt(fd, at, record); });
  });
}

}  // namespace orv

#include "records/record_lock.h"

#include <fcntl.h>

#include <cerrno>

#include "core/runtime.h"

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

}  // namespace orv

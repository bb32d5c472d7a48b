// Locks on single records of a record file, shared with the partner server
// through the file system: open-file-description locks, which conflict
// between every two opens of the file, in this process or another.
#pragma once

#include <cstddef>

namespace orv {

// Takes the write lock on record n (1-based) of size bytes of the open file
// fd. A lock held elsewhere is waited for, letting the message loop run,
// for at most maxWaitMs; false when it was not released in time (errno
// EAGAIN) or the lock failed (errno set).
bool LockRecord(int fd, long n, size_t size, int maxWaitMs = 3000);
void UnlockRecord(int fd, long n, size_t size);

}  // namespace orv

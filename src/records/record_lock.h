// Locks on single records of a record file, shared with the partner server
// through the file system: open-file-description locks, which conflict
// between every two opens of the file, in this process or another; and the
// one rewrite of a record under its lock that every in-place record write
// goes through.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/record_io.h"

namespace orv {

// Takes the write lock on record n (1-based) of size bytes of the open file
// fd. A lock held elsewhere is waited for, letting the message loop run,
// for at most maxWaitMs; false when it was not released in time (errno
// EAGAIN) or the lock failed (errno set).
bool LockRecord(int fd, long n, size_t size, int maxWaitMs = 3000);
void UnlockRecord(int fd, long n, size_t size);

// Gets the record as the file holds it and leaves in it the record to write:
// whole is false when the file ends before the record's end (the bytes past
// the end read as zero).
using RecordRewrite = std::function<void(RecordBuffer& record, bool whole)>;

// Rewrites record n (1-based) of size bytes of the open file fd under its
// record lock: reads it, lets change turn it into the record to write and
// writes that back at its place, then releases the lock. Throws
// vb::VbException (63 for a record number below 1, 70 when the lock was not
// released in time, the file's error otherwise); what change throws passes
// through with nothing written.
void RewriteLockedRecord(int fd, long n, size_t size, const RecordRewrite& change);
// The same on the file at path, opened for this one record; createMissing
// makes a missing file (never a missing folder).
void RewriteLockedRecord(const std::string& path, long n, size_t size, const RecordRewrite& change,
                         bool createMissing);

}  // namespace orv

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
#include "core/work_scope.h"

namespace orv {

// Takes the write lock on record n (1-based) of size bytes (size 0: from
// the record on to the end of the file and past it) of fd, the file at path
// open. Each try goes through the folder gate of path (a lock asked of a
// share goes to its server and may hang): a folder that does not answer
// raises vb::VbException (FolderNotAnsweringText). A lock held elsewhere is
// waited for, letting the message loop run, for at most maxWaitMs; false
// when it was not released in time (errno EAGAIN) or the lock failed (errno
// set).
bool LockRecord(const std::string& path, int fd, long n, size_t size, int maxWaitMs = 3000);
// Releases it through the same gate; a folder that does not answer keeps it
// until the descriptor is closed.
void UnlockRecord(const std::string& path, int fd, long n, size_t size);

// Opens the file at path (createMissing makes a missing file, never a
// missing folder), takes the write lock on record n of size bytes
// (LockRecord), runs held with the open file, then releases the lock and
// closes the file. The open, the lock, the release and the close go through
// the folder gate of path; held touches the file through it too. Throws
// vb::VbException (63 for a record number below 1, 70 when the lock was not
// released in time, the file's error otherwise); what held throws passes
// through once the lock is released. scope is whom the write answers to
// (core/work_scope.h): a user's action whose role and folders changed since
// it read is refused before the open, and again before a rewrite's write,
// with nothing written.
void WithRecordLocked(const WriteScope& scope, const std::string& path, long n, size_t size, bool createMissing,
                      const std::function<void(int fd)>& held);

// Gets the record as the file holds it and leaves in it the record to write:
// whole is false when the file ends before the record's end (the bytes past
// the end read as zero).
using RecordRewrite = std::function<void(RecordBuffer& record, bool whole)>;

// Rewrites record n (1-based) of size bytes of the file at path, opened for
// this one record, under its record lock (WithRecordLocked): reads it, lets
// change turn it into the record to write and writes that back at its
// place. The read and the write go through the folder gate of path; change
// runs here. Throws as WithRecordLocked; what change throws passes through
// with nothing written.
void RewriteLockedRecord(const WriteScope& scope, const std::string& path, long n, size_t size,
                         const RecordRewrite& change, bool createMissing);

}  // namespace orv

// The relay of events from the active master to the standby server: one
// 800-byte EventRecord per file in Activity/ of the data folder, named by an
// 8-digit number and ".ACT", deleted again one to two minutes later.
#pragma once

#include <cstdint>
#include <string>

#include "monitor/event_record.h"

namespace orv {

// The relay file counter: 0 at start, 1 .. 2147483647, then 1 again.
extern int32_t gActivityFileNo;

// Activity/ of this server's data folder.
std::string ActivityFolder();
// The next file number as 8 digits.
std::string GetNextActivityNo();
// Writes the event as a new relay file (created whole, never overwriting a
// file; a taken number draws the next). Failures are logged under ID132, a
// folder that cannot be reached also shown; never throws.
void WriteActivityFile(const EventRecord& event) noexcept;
// While one lives (they nest), the relay files of the events reported are
// written under temporary names and made durable together when the
// outermost ends, then named in the order of their numbers: a burst of
// events costs one flush of the disk, not one per event, and the standby
// still finds each file only whole.
class ActivityBurst {
 public:
  ActivityBurst();
  ~ActivityBurst();
  ActivityBurst(const ActivityBurst&) = delete;
  ActivityBurst& operator=(const ActivityBurst&) = delete;
};
// The name of the relay file with the smallest number above lastNo, or an
// empty text. Failures are logged under ID19.
std::string GetNextActivityFile(int32_t lastNo) noexcept;
// Deletes the files of the folder created more than one minute boundary ago.
void PurgeActivityFiles() noexcept;
// The number of a relay file's name (its leading digits), or -1 when the
// name does not end in ".ACT" (without regard to case).
long long ActivityFileNumber(const std::string& name);
// When a file was created, in nanoseconds since the epoch: the birth time
// where the file system keeps one, else the modification time. False when
// the file cannot be examined.
bool ActivityFileCreated(const std::string& path, int64_t& nanoseconds);
// Reads record 1 of a relay file. Throws vb::VbException: 53 when the file is
// missing, 62 (Input past end of file) when it is shorter than one record.
EventRecord ReadActivityFile(const std::string& path);

}  // namespace orv

#include "records/device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/message.h"
#include "core/record_io.h"
#include "core/server_state.h"
#include "core/told_once.h"
#include "core/vb.h"
#include "core/windows1252.h"
#include "core/work_scope.h"
#include "records/loaders.h"
#include "records/record_lock.h"

namespace orv {

namespace {

constexpr const char* kDeviceFileName = "Devices.DBS";

int16_t DeviceRecord::*const kAlertParams[] = {
    &DeviceRecord::AlertParam1, &DeviceRecord::AlertParam2, &DeviceRecord::AlertParam3,
    &DeviceRecord::AlertParam4, &DeviceRecord::AlertParam5, &DeviceRecord::AlertParam6,
};

std::string DeviceRecord::*const kGroups[] = {
    &DeviceRecord::Group1, &DeviceRecord::Group2, &DeviceRecord::Group3, &DeviceRecord::Group4,
    &DeviceRecord::Group5, &DeviceRecord::Group6, &DeviceRecord::Group7, &DeviceRecord::Group8,
    &DeviceRecord::Group9, &DeviceRecord::Group10,
};

// The device file of a data folder when it exists; empty otherwise (an unset
// data folder counts as missing, never the current folder).
std::string ExistingDeviceFileIn(const std::string& dataFolder) {
  if (dataFolder.empty()) return {};
  std::string path = DeviceFilePathIn(dataFolder);
  // A folder that does not answer is not one without a device file: the
  // path stands, and the read that follows is refused and told as such.
  try {
    // Only a file that is not there makes no path: any other failure is
    // the read's to meet and tell.
    const bool there = FolderGatedRead(path, [path] {
      struct stat st;
      return ::stat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
    });
    return there ? path : std::string();
  } catch (const vb::VbException& e) {
    return FolderNotAnswering(e.error) ? path : std::string();
  }
}
std::string ExistingDeviceFile() { return ExistingDeviceFileIn(gDatabasePath); }

// A read error of the device file is told once until it changes or the file
// reads again (or is gone): the look-ups of a page that waits for the file
// run at every pass. Each kind of look-up tells its own (under its tag). A
// failed write is a user's Save and is told each time.
ToldOnce gDeviceReadError;  // GetDevice, DeviceLookup
ToldOnce gGroupReadError;   // GetGroupMembers
void DeviceFileReadAgain() {
  gDeviceReadError.Clear();
  gGroupReadError.Clear();
}
// An activity counter that could not be written, told once until one is
// written again.
ToldOnce gCounterWriteError;
const StateReset kDeviceFileReadErrorReset([] {
  DeviceFileReadAgain();
  gCounterWriteError.Clear();
});

// The device file for a read, as ExistingDeviceFile; a missing file ends a
// read error told before.
std::string DeviceFileToRead() {
  std::string path = ExistingDeviceFile();
  if (path.empty()) DeviceFileReadAgain();
  return path;
}

// The trapped-error report shared by the read and write operations; with
// once, a pass of the server tells it only when once tells it (the same
// error of the same file is quiet), while a user's action is told it at
// each press (once a press: TellEachMessageOnce).
void ReportFileError(const vb::VbError& e, const std::string& tag, const std::string& path,
                     ToldOnce* once = nullptr) {
  if (once && !once->Tell(path + "\n" + e.text()) && !InUsersAction()) {
    if (recordLoaderHooks().resetMousePointer) recordLoaderHooks().resetMousePointer();
    return;
  }
  LogError(e, tag);
  if (recordLoaderHooks().resetMousePointer) recordLoaderHooks().resetMousePointer();
  if (RefusalToldAsItIs(e)) {
    ShowMessage(e.description);
  } else if (e.number == 75 || e.number == 76) {
    ShowMessage("Please confirm that the file " + PathInText(path) + " exists and that you have the appropriate access permissions.");
  } else {
    ShowMessage("Error accessing user database.");
  }
}

// Calls each(recordNo, record) for every whole record of the source, in record
// order, reading a block of records at a time; stops when each returns false.
void ForEachRecord(const DeviceFileReader& read, const std::function<bool(long, const RecordBuffer&)>& each) {
  // 64 records a read: a block that small comes from the allocator's pools
  // instead of a mapping of its own for every read. Left uninitialised: only
  // the bytes read are ever looked at.
  constexpr size_t kBlock = 64 * DeviceRecord::kSize;
  std::unique_ptr<uint8_t[]> buf(new uint8_t[kBlock]);
  long recordNo = 0;
  uint64_t pos = 0;
  size_t have = 0;  // bytes of buf filled but not yet handed out
  bool more = true;
  while (more) {
    const size_t r = read(buf.get() + have, kBlock - have, pos);
    if (r == 0) break;  // a partial last record is not a record
    pos += r;
    have += r;
    size_t whole = have / DeviceRecord::kSize;
    for (size_t i = 0; i < whole && more; ++i) {
      const uint8_t* first = buf.get() + i * DeviceRecord::kSize;
      RecordBuffer rec(std::vector<uint8_t>(first, first + DeviceRecord::kSize));
      more = each(++recordNo, rec);
    }
    size_t used = whole * DeviceRecord::kSize;
    std::copy(buf.get() + used, buf.get() + have, buf.get());
    have -= used;
  }
}

// The device file at path as a source of bytes, for as long as it lives.
// Its open, reads and close go through the folder gate: a device file in a
// folder that may hang (a standby's data folder) is read by that folder's
// worker, each block into a buffer of its own.
class DeviceFileSource {
 public:
  explicit DeviceFileSource(const std::string& path)
      : path_(path), fd_(FolderGatedOpen(
                         path,
                         [path] {
                           const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                           if (fd < 0) throw vb::VbException(vb::ErrorFromErrno(errno, path));
                           return fd;
                         },
                         false)) {}
  // A close that the folder does not answer is made by its thread later.
  ~DeviceFileSource() { FolderGatedClose(path_, fd_, "the close of " + path_); }
  DeviceFileSource(const DeviceFileSource&) = delete;
  DeviceFileSource& operator=(const DeviceFileSource&) = delete;
  DeviceFileReader reader() const {
    return [fd = fd_, path = path_](uint8_t* into, size_t size, uint64_t at) -> size_t {
      const std::vector<uint8_t> got = FolderGatedRead(path, [fd, size, at] {
        std::vector<uint8_t> block(size);
        for (;;) {
          ssize_t r = ::pread(fd, block.data(), size, static_cast<off_t>(at));
          if (r >= 0) {
            block.resize(static_cast<size_t>(r));
            return block;
          }
          if (errno != EINTR) vb::RaiseErrno(errno);
        }
      });
      std::copy(got.begin(), got.end(), into);
      return got.size();
    };
  }

 private:
  std::string path_;
  int fd_;
};

// The server's own rewrite (a page's activity count, a device's supervision
// times): it answers to no window's scope.
void RewriteLocked(const std::string& path, long n, const std::function<void(RecordBuffer&)>& change,
                   bool createMissing = false) {
  RewriteDeviceRecordAt(WriteScope::Server(), path, n, change, createMissing);
}

// The activity counter after one more activity: blank or non-numeric text
// counts as 0, and the six digits wrap from 999999 to 000000.
std::string NextActivityCount(const std::string& current) {
  double v = vb::IsNumeric(current) ? vb::Val(current) : 0;
  if (!std::isfinite(v) || v < 0) v = 0;
  v = std::floor(v) + 1;
  if (v > 999999) v = 0;
  return vb::ZeroPad(static_cast<long long>(v), 6);
}

// The record number a device id names: 0 for the default device, -1 when the
// id names no device (not a number, or out of 0..9999).
long RecordNumberOf(const std::string& id) {
  if (!vb::IsNumeric(id)) return -1;
  const double v = vb::Val(id);
  if (!(v >= 0 && v <= DeviceRecord::kMaxDevices)) return -1;
  return vb::CLng(v);
}

}  // namespace

std::string& DeviceRecord::GroupField(int n) {
  if (n < 1 || n > 10) vb::Raise(9);
  return this->*kGroups[n - 1];
}

const std::string& DeviceRecord::GroupField(int n) const {
  if (n < 1 || n > 10) vb::Raise(9);
  return this->*kGroups[n - 1];
}

int16_t& DeviceRecord::AlertParam(int n) {
  if (n < 1 || n > 6) vb::Raise(9);
  return this->*kAlertParams[n - 1];
}

int16_t DeviceRecord::AlertParam(int n) const {
  if (n < 1 || n > 6) vb::Raise(9);
  return this->*kAlertParams[n - 1];
}

ORV_RECORD_IMPL(DeviceRecord, ORV_DEVICE_FIELDS)

DeviceRecord BlankDeviceRecord() {
  DeviceRecord d;
  d.Active = "N";
  d.Deleted = "Y";
  d.Repeat = 0;
  d.Priority = 0;
  return d;
}

DeviceRecord DefaultDevice() {
  DeviceRecord d;
  d.PagerNo = "0000";
  d.OnCall = "N";
  d.IsGroup = "N";
  d.Service = "1";
  d.Capcode = "1999999";
  d.ReceiverType = "2";
  d.Format = "P";
  d.Baud = "5";
  d.TimeStamp = "Y";
  return d;
}

std::string DeviceFilePathIn(const std::string& dataFolder) { return files::ResolveNoCase(dataFolder, kDeviceFileName); }
std::string DeviceFilePath() { return DeviceFilePathIn(gDatabasePath); }

bool CreateDeviceDatabase() {
  if (gDatabasePath.empty() || !files::IsDirectory(gDatabasePath)) return false;
  std::string path = DeviceFilePath();
  try {
    // All 9999 blank records in one positioned write from the start of the
    // file: the same bytes as writing them one by one, and no truncation.
    RecordBuffer blank = BlankDeviceRecord().ToBytes();
    RecordBuffer all(DeviceRecord::kSize * DeviceRecord::kMaxDevices);
    for (int i = 0; i < DeviceRecord::kMaxDevices; ++i)
      std::copy(blank.bytes().begin(), blank.bytes().end(),
                all.bytes().begin() + static_cast<long>(i) * static_cast<long>(DeviceRecord::kSize));
    recfile::Write(path, 1, all);
    return true;
  } catch (const vb::VbException& ex) {
    LogError(ex.error, "ID73");
    if (ex.error.number == 63) {
      ShowMessage("Unable to create file " + PathInText(path) +
                  ". Please confirm that you have the appropriate access permissions.");
    }
  } catch (const std::exception& ex) {
    LogError(vb::VbError{51, ex.what()}, "ID73");
  }
  return false;
}

DeviceFileReader DeviceBytesReader(const uint8_t* data, size_t size) {
  return [data, size](uint8_t* into, size_t want, uint64_t at) -> size_t {
    if (at >= size) return 0;
    const size_t n = std::min<size_t>(want, static_cast<size_t>(size - at));
    std::copy(data + at, data + at + n, into);
    return n;
  };
}

std::vector<DeviceRecord> ReadDeviceRecords(const DeviceFileReader& read, bool& overflow) {
  std::vector<DeviceRecord> records;
  overflow = false;
  ForEachRecord(read, [&](long n, const RecordBuffer& rec) {
    if (n > DeviceRecord::kMaxDevices) {
      overflow = true;
      return false;
    }
    records.push_back(DeviceRecord::FromBytes(rec));
    return true;
  });
  return records;
}

std::vector<DeviceRecord> ReadGroupMembers(const DeviceFileReader& read, const std::string& groupNo) {
  std::vector<DeviceRecord> members;
  ForEachRecord(read, [&](long, const RecordBuffer& rec) {
    // Cheap tests on the raw bytes first: most records are no member.
    if (!DeviceRecord::InUse(rec.data()) || rec.u8(DeviceRecord::FieldAt::IsGroup) != 'N') return true;
    for (int g = 0; g < 10; ++g) {
      if (rec.text(DeviceRecord::FieldAt::Group1 + 2 * static_cast<size_t>(g), 2) == groupNo) {
        members.push_back(DeviceRecord::FromBytes(rec));
        break;
      }
    }
    return true;
  });
  return members;
}

DeviceRead ReadDeviceIn(const std::string& dataFolder, const std::string& id) {
  DeviceRead r;
  r.path = ExistingDeviceFileIn(dataFolder);
  if (r.path.empty()) return r;
  const long n = RecordNumberOf(id);
  if (n < 0) {
    r.devices.assign(1, BlankDeviceRecord());
    return r;
  }
  if (n == 0) {
    r.devices.assign(1, DefaultDevice());
    r.inUse = true;
    return r;
  }
  try {
    const RecordBuffer raw = recfile::Read(r.path, n, DeviceRecord::kSize);
    DeviceRecord rec = DeviceRecord::FromBytes(raw);
    // A partial last record is no record, as for the full read: it is never
    // in use, so neither paged nor counted (a count would write it whole).
    const long long end = static_cast<long long>(n) * static_cast<long long>(DeviceRecord::kSize);
    const bool whole = recfile::Length(r.path) >= end;
    r.inUse = whole && rec.InUse();
    r.devices.assign(1, std::move(rec));
    r.read = true;
  } catch (const vb::VbException& ex) {
    r.error = ex.error;
  } catch (const std::exception& ex) {
    r.error = vb::VbError{51, ex.what()};
  }
  return r;
}

void TellDeviceRead(const DeviceRead& r) {
  if (r.error)
    ReportFileError(*r.error, "ID76", r.path, &gDeviceReadError);
  else if (r.path.empty() || r.read)
    DeviceFileReadAgain();
}

bool GetDevice(std::vector<DeviceRecord>& devices, const std::string& id, bool bumpCounter) {
  if (id.empty()) {
    std::string path = DeviceFileToRead();
    if (path.empty()) return false;
    try {
      bool overflow = false;
      std::vector<DeviceRecord> all = ReadDeviceRecords(DeviceFileSource(path).reader(), overflow);
      all.resize(DeviceRecord::kMaxDevices, BlankDeviceRecord());
      devices = std::move(all);
      if (overflow) vb::Raise(9);  // more records than devices: the first 9999 stand
      DeviceFileReadAgain();
    } catch (const vb::VbException& ex) {
      ReportFileError(ex.error, "ID76", path, &gDeviceReadError);
    } catch (const std::exception& ex) {
      ReportFileError(vb::VbError{51, ex.what()}, "ID76", path, &gDeviceReadError);
    }
    return false;
  }
  return FindDevice(devices, id, bumpCounter) == DeviceFound::kInUse;
}

DeviceFound FindDevice(std::vector<DeviceRecord>& devices, const std::string& id, bool bumpCounter) {
  DeviceRead r = ReadDeviceIn(gDatabasePath, id);
  TellDeviceRead(r);
  if (r.error) return DeviceFound::kUnread;
  if (r.devices.empty()) return DeviceFound::kNotThere;  // no device file
  if (r.read && r.inUse && bumpCounter) {
    // Counted on the record as it stands under the lock, so that no count
    // of the partner server is lost.
    // The count is the device's activity, not its page: a count that
    // cannot be written (the file refused for a while, a full disk) fails
    // alone, told once, and the page goes with the record as read.
    DeviceRecord counted = r.devices.front();
    try {
      RewriteLocked(r.path, RecordNumberOf(id), [&](RecordBuffer& current) {
        counted = DeviceRecord::FromBytes(current);
        if (!counted.InUse()) return;
        counted.ActivityCount = NextActivityCount(counted.ActivityCount);
        // Only the counter changes: every other byte goes back as it was read.
        current.setText(DeviceRecord::FieldAt::ActivityCount, 6, counted.ActivityCount);
      });
      r.devices.front() = counted;
      r.inUse = counted.InUse();
      if (gCounterWriteError.told())
        LogError("The activity counters of " + r.path + " are written again.", "ID76", false);
      gCounterWriteError.Clear();
    } catch (const std::exception& ex) {
      if (gCounterWriteError.Tell(r.path))
        LogError("The activity counter of device " + vb::ZeroPad(RecordNumberOf(id), 4) + " cannot be written in " +
                     r.path + " (" + vb::ErrorOf(ex).text() +
                     "); the pages go all the same, and this is not told again until a count is written.",
                 "ID76", false);
    }
  }
  devices = std::move(r.devices);
  return r.inUse ? DeviceFound::kInUse : DeviceFound::kNotThere;
}

DeviceFound FindDeviceIn(const std::string& dataFolder, std::vector<DeviceRecord>& devices, const std::string& id) {
  if (dataFolder == gDatabasePath) return FindDevice(devices, id);
  DeviceRead r = ReadDeviceIn(dataFolder, id);
  if (r.error) {
    ReportFileError(*r.error, "ID76", r.path);
    return DeviceFound::kUnread;
  }
  if (r.devices.empty()) return DeviceFound::kNotThere;  // no device file
  devices = std::move(r.devices);
  return r.inUse ? DeviceFound::kInUse : DeviceFound::kNotThere;
}

DeviceLookup::DeviceLookup(const std::string& dataFolder, const std::vector<std::string>& ids,
                           const std::function<void()>& answered)
    : path_(ExistingDeviceFileIn(dataFolder)), found_(ids.size(), kNone) {
  if (answered) answered();
  if (path_.empty()) return;  // not even the default device, as for GetDevice
  // (record number, place in ids) of every stored device asked for, in
  // record order, so that each block of the file is read once.
  std::vector<std::pair<long, size_t>> wanted;
  for (size_t i = 0; i < ids.size(); ++i) {
    const long n = RecordNumberOf(ids[i]);
    if (n == 0) found_[i] = kDefault;
    else if (n > 0) wanted.emplace_back(n, i);
  }
  if (wanted.empty()) return;
  std::sort(wanted.begin(), wanted.end());
  bytes_.reserve(wanted.size() * DeviceRecord::kSize);
  try {
    DeviceFileSource source(path_);
    const DeviceFileReader read = source.reader();
    constexpr long kBlockRecords = 64;
    constexpr size_t kBlock = kBlockRecords * DeviceRecord::kSize;
    std::unique_ptr<uint8_t[]> buf(new uint8_t[kBlock]);
    long block = -1;  // the block in buf: record numbers from 1 + block * kBlockRecords
    size_t have = 0;  // its bytes read: a block cut by the end of the file holds fewer
    for (size_t w = 0; w < wanted.size(); ++w) {
      const auto [n, place] = wanted[w];
      if (w > 0 && wanted[w - 1].first == n) {
        found_[place] = found_[wanted[w - 1].second];
        continue;
      }
      const long b = (n - 1) / kBlockRecords;
      if (b != block) {
        block = b;
        have = 0;
        const uint64_t at = static_cast<uint64_t>(b) * kBlock;
        while (have < kBlock) {
          const size_t r = read(buf.get() + have, kBlock - have, at + have);
          if (r == 0) break;
          have += r;
        }
      }
      // A record past the end, or cut by it, is no record: never in use.
      const size_t offset = static_cast<size_t>(n - 1 - b * kBlockRecords) * DeviceRecord::kSize;
      if (offset + DeviceRecord::kSize > have) continue;
      const uint8_t* record = buf.get() + offset;
      if (!DeviceRecord::InUse(record)) continue;
      found_[place] = static_cast<long>(bytes_.size() / DeviceRecord::kSize);
      bytes_.insert(bytes_.end(), record, record + DeviceRecord::kSize);
    }
    read_ = true;
    return;
  } catch (const vb::VbException& ex) {
    error_ = ex.error;
  } catch (const std::exception& ex) {
    error_ = vb::VbError{51, ex.what()};
  }
  for (const auto& [n, place] : wanted) found_[place] = kNone;
  bytes_.clear();
}

DeviceLookup DeviceLookup::NotRead(const std::string& dataFolder, const vb::VbError& error) {
  DeviceLookup lookup;
  lookup.path_ = DeviceFilePathIn(dataFolder);
  lookup.error_ = error;
  return lookup;
}

void DeviceLookup::Tell() const {
  if (error_)
    ReportFileError(*error_, "ID76", path_, &gDeviceReadError);
  else if (path_.empty() || read_)
    DeviceFileReadAgain();
}

std::optional<DeviceRecord> DeviceLookup::Find(size_t i) const {
  const long at = found_.at(i);
  if (at == kDefault) return DefaultDevice();
  if (at == kNone) return std::nullopt;
  return DeviceRecord::FromBytes(bytes_.data() + static_cast<size_t>(at) * DeviceRecord::kSize, DeviceRecord::kSize);
}

bool GetGroupMembers(std::vector<DeviceRecord>& devices, const std::string& groupNo) {
  std::string path = DeviceFileToRead();
  if (path.empty()) return false;
  // A blank group field means "no group": a blank number names no group, so
  // it must not gather every device that leaves a group field empty.
  if (groupNo.find_first_not_of(std::string(" \0", 2)) == std::string::npos) return false;
  try {
    std::vector<DeviceRecord> members = ReadGroupMembers(DeviceFileSource(path).reader(), groupNo);
    DeviceFileReadAgain();
    if (members.empty()) return false;
    devices = std::move(members);
    return true;
  } catch (const vb::VbException& ex) {
    ReportFileError(ex.error, "ID77", path, &gGroupReadError);
  } catch (const std::exception& ex) {
    ReportFileError(vb::VbError{51, ex.what()}, "ID77", path, &gGroupReadError);
  }
  return false;
}

namespace {

// Rewrites record recordNo of the device file at path through change; a
// failure is reported under ID135. False after a failure.
bool RewriteReported(const std::string& path, int32_t recordNo, const std::function<void(RecordBuffer&)>& change) {
  try {
    // A record past 9999 would leave a file that no full read accepts.
    if (recordNo < 1 || recordNo > DeviceRecord::kMaxDevices) vb::Raise(63);
    RewriteLocked(path, recordNo, change);
    return true;
  } catch (const vb::VbException& ex) {
    ReportFileError(ex.error, "ID135", path);
  } catch (const std::exception& ex) {
    ReportFileError(vb::VbError{51, ex.what()}, "ID135", path);
  }
  return false;
}

}  // namespace

bool WriteDeviceRecord(const DeviceRecord& record, int32_t recordNo) {
  std::string path = ExistingDeviceFile();
  if (path.empty()) return false;
  return RewriteReported(path, recordNo, [&](RecordBuffer& current) { current = record.ToBytes(); });
}

bool WriteSupervisionTimes(int32_t recordNo, std::optional<double> requestTime, std::optional<double> responseTime) {
  std::string path = ExistingDeviceFile();
  // The times alone would make a record of a slot the file does not hold.
  const long long end = static_cast<long long>(recordNo) * static_cast<long long>(DeviceRecord::kSize);
  if (path.empty() || recfile::Length(path) < end) return false;
  return RewriteReported(path, recordNo, [&](RecordBuffer& current) {
    if (requestTime) current.setF64(DeviceRecord::FieldAt::SupervisionRequestTime, *requestTime);
    if (responseTime) current.setF64(DeviceRecord::FieldAt::SupervisionResponseTime, *responseTime);
  });
}

void RewriteDeviceRecordAt(const WriteScope& scope, const std::string& path, long n,
                           const std::function<void(RecordBuffer&)>& change, bool createMissing) {
  RewriteLockedRecord(
      scope, path, n, DeviceRecord::kSize, [&](RecordBuffer& record, bool) { change(record); }, createMissing);
}

void RewriteDeviceRecord(const WriteScope& scope, long n, const std::function<void(RecordBuffer&)>& change,
                         bool createMissing) {
  if (gDatabasePath.empty()) vb::Raise(76);
  if (n < 1 || n > DeviceRecord::kMaxDevices) vb::Raise(63);
  RewriteDeviceRecordAt(scope, DeviceFilePath(), n, change, createMissing);
}

bool ReadOnCallSchedule(OnCallSchedule&, const std::string&, double) { return false; }

std::string GetOnCallDevice(const std::string& onCallKey) {
  // No schedule is ever found, so there is never a replacement to name.
  OnCallSchedule schedule;
  ReadOnCallSchedule(schedule, onCallKey, vb::ToOleDate(runtime().now()));
  return {};
}

}  // namespace orv

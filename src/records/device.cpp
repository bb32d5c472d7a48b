#include "records/device.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <functional>

#include "core/files.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/message.h"
#include "core/vb.h"
#include "records/loaders.h"

namespace orv {

namespace {

constexpr const char* kDeviceFileName = "Devices.DBS";

// Offsets of the fields, in file order.
enum : size_t {
  kPagerNo = 0,
  kUserName = 4,
  kService = 29,
  kCapcode = 30,
  kBaud = 37,
  kFormat = 38,
  kMode = 39,
  kOnCall = 40,
  kSpareCode = 41,
  kIsGroup = 45,
  kGroupNo = 46,
  kGroup1 = 48,
  kSpareFlag = 68,
  kExtPhone = 69,
  kExtCapcode = 84,
  kExtPassword = 94,
  kTimeStamp = 104,
  kActive = 105,
  kDivertTo = 106,
  kActivityCount = 110,
  kUserDep = 116,
  kComments = 136,
  kDeleted = 186,
  kRepeat = 187,
  kPriority = 188,
  kSendViaPort = 189,
  kModel = 190,
  kSN = 200,
  kDeviceType = 210,
  kReceiverType = 211,
  kAlertParam1 = 212,
  kMessage = 224,
  kEmailAddress = 424,
  kCustomizeAllowed = 524,
  kDisplayAlignment = 525,
  kSupervised = 527,
  kSupervisionRequestTime = 529,
  kSupervisionResponseTime = 537,
  kTestMode = 545,
  kTestResponsePort = 547,
  kHidden = 549,
  kEmailSubject = 551,
  kReserved = 581,
};

// Text fields as (offset, width, member) so that reading and writing walk one list.
struct TextField {
  size_t offset;
  size_t width;
  std::string DeviceRecord::*member;
};

const TextField kTextFields[] = {
    {kPagerNo, 4, &DeviceRecord::PagerNo},
    {kUserName, 25, &DeviceRecord::UserName},
    {kService, 1, &DeviceRecord::Service},
    {kCapcode, 7, &DeviceRecord::Capcode},
    {kBaud, 1, &DeviceRecord::Baud},
    {kFormat, 1, &DeviceRecord::Format},
    {kMode, 1, &DeviceRecord::Mode},
    {kOnCall, 1, &DeviceRecord::OnCall},
    {kSpareCode, 4, &DeviceRecord::SpareCode},
    {kIsGroup, 1, &DeviceRecord::IsGroup},
    {kGroupNo, 2, &DeviceRecord::GroupNo},
    {kGroup1 + 0, 2, &DeviceRecord::Group1},
    {kGroup1 + 2, 2, &DeviceRecord::Group2},
    {kGroup1 + 4, 2, &DeviceRecord::Group3},
    {kGroup1 + 6, 2, &DeviceRecord::Group4},
    {kGroup1 + 8, 2, &DeviceRecord::Group5},
    {kGroup1 + 10, 2, &DeviceRecord::Group6},
    {kGroup1 + 12, 2, &DeviceRecord::Group7},
    {kGroup1 + 14, 2, &DeviceRecord::Group8},
    {kGroup1 + 16, 2, &DeviceRecord::Group9},
    {kGroup1 + 18, 2, &DeviceRecord::Group10},
    {kSpareFlag, 1, &DeviceRecord::SpareFlag},
    {kExtPhone, 15, &DeviceRecord::ExtPhone},
    {kExtCapcode, 10, &DeviceRecord::ExtCapcode},
    {kExtPassword, 10, &DeviceRecord::ExtPassword},
    {kTimeStamp, 1, &DeviceRecord::TimeStamp},
    {kActive, 1, &DeviceRecord::Active},
    {kDivertTo, 4, &DeviceRecord::DivertTo},
    {kActivityCount, 6, &DeviceRecord::ActivityCount},
    {kUserDep, 20, &DeviceRecord::UserDep},
    {kComments, 50, &DeviceRecord::Comments},
    {kDeleted, 1, &DeviceRecord::Deleted},
    {kModel, 10, &DeviceRecord::Model},
    {kSN, 10, &DeviceRecord::SN},
    {kDeviceType, 1, &DeviceRecord::DeviceType},
    {kReceiverType, 1, &DeviceRecord::ReceiverType},
    {kMessage, 200, &DeviceRecord::Message},
    {kEmailAddress, 100, &DeviceRecord::EmailAddress},
    {kCustomizeAllowed, 1, &DeviceRecord::CustomizeAllowed},
    {kEmailSubject, 30, &DeviceRecord::EmailSubject},
    {kReserved, 43, &DeviceRecord::Reserved},
};

int16_t DeviceRecord::*const kAlertParams[] = {
    &DeviceRecord::AlertParam1, &DeviceRecord::AlertParam2, &DeviceRecord::AlertParam3,
    &DeviceRecord::AlertParam4, &DeviceRecord::AlertParam5, &DeviceRecord::AlertParam6,
};

std::string DeviceRecord::*const kGroups[] = {
    &DeviceRecord::Group1, &DeviceRecord::Group2, &DeviceRecord::Group3, &DeviceRecord::Group4,
    &DeviceRecord::Group5, &DeviceRecord::Group6, &DeviceRecord::Group7, &DeviceRecord::Group8,
    &DeviceRecord::Group9, &DeviceRecord::Group10,
};

// The device file when it exists; empty otherwise (an unset data folder counts
// as missing, never the current folder).
std::string ExistingDeviceFile() {
  if (gDatabasePath.empty()) return {};
  std::string path = DeviceFilePath();
  return files::Exists(path) ? path : std::string();
}

// The trapped-error report shared by the read and write operations.
void ReportFileError(const vb::VbError& e, const std::string& tag, const std::string& path) {
  LogError(e, tag);
  if (recordLoaderHooks().resetMousePointer) recordLoaderHooks().resetMousePointer();
  if (e.number == 75 || e.number == 76) {
    ShowMessage("Please confirm that the file " + path + " exists and that you have the appropriate access permissions.");
  } else {
    ShowMessage("Error accessing user database.");
  }
}

// Calls each(recordNo, record) for every whole record of the file, in record
// order, reading a block of records at a time; stops when each returns false.
void ForEachRecord(const std::string& path, const std::function<bool(long, const RecordBuffer&)>& each) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw vb::VbException(vb::ErrorFromErrno(errno, path));
  constexpr size_t kBlock = 512;
  std::vector<uint8_t> buf(kBlock * DeviceRecord::kSize);
  long recordNo = 0;
  off_t pos = 0;
  size_t have = 0;  // bytes of buf filled but not yet handed out
  bool more = true;
  while (more) {
    ssize_t r = ::pread(fd, buf.data() + have, buf.size() - have, pos);
    if (r < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      vb::RaiseErrno(e);
    }
    if (r == 0) break;  // a partial last record is not a record
    pos += r;
    have += static_cast<size_t>(r);
    size_t whole = have / DeviceRecord::kSize;
    for (size_t i = 0; i < whole && more; ++i) {
      auto first = buf.begin() + static_cast<long>(i * DeviceRecord::kSize);
      RecordBuffer rec(std::vector<uint8_t>(first, first + DeviceRecord::kSize));
      try {
        more = each(++recordNo, rec);
      } catch (...) {
        ::close(fd);
        throw;
      }
    }
    size_t used = whole * DeviceRecord::kSize;
    std::copy(buf.begin() + static_cast<long>(used), buf.begin() + static_cast<long>(have), buf.begin());
    have -= used;
  }
  ::close(fd);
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

RecordBuffer DeviceRecord::ToBytes() const {
  RecordBuffer r(kSize);
  for (const auto& f : kTextFields) r.setText(f.offset, f.width, this->*f.member);
  r.setU8(kRepeat, Repeat);
  r.setU8(kPriority, Priority);
  r.setU8(kSendViaPort, SendViaPort);
  for (int i = 0; i < 6; ++i) r.setI16(kAlertParam1 + 2 * static_cast<size_t>(i), this->*kAlertParams[i]);
  r.setI16(kDisplayAlignment, DisplayAlignment);
  r.setBool16(kSupervised, Supervised);
  r.setF64(kSupervisionRequestTime, SupervisionRequestTime);
  r.setF64(kSupervisionResponseTime, SupervisionResponseTime);
  r.setBool16(kTestMode, TestMode);
  r.setI16(kTestResponsePort, TestResponsePort);
  r.setBool16(kHidden, Hidden);
  return r;
}

DeviceRecord DeviceRecord::FromBytes(const RecordBuffer& r) {
  if (r.size() != kSize) vb::Raise(59);  // Bad record length
  DeviceRecord d;
  for (const auto& f : kTextFields) d.*f.member = r.text(f.offset, f.width);
  d.Repeat = r.u8(kRepeat);
  d.Priority = r.u8(kPriority);
  d.SendViaPort = r.u8(kSendViaPort);
  for (int i = 0; i < 6; ++i) d.*kAlertParams[i] = r.i16(kAlertParam1 + 2 * static_cast<size_t>(i));
  d.DisplayAlignment = r.i16(kDisplayAlignment);
  d.Supervised = r.bool16(kSupervised);
  d.SupervisionRequestTime = r.f64(kSupervisionRequestTime);
  d.SupervisionResponseTime = r.f64(kSupervisionResponseTime);
  d.TestMode = r.bool16(kTestMode);
  d.TestResponsePort = r.i16(kTestResponsePort);
  d.Hidden = r.bool16(kHidden);
  return d;
}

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

std::string DeviceFilePath() { return files::ResolveNoCase(gDatabasePath, kDeviceFileName); }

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
      ShowMessage("Unable to create file " + path +
                  ". Please confirm that you have the appropriate access permissions.");
    }
  } catch (const std::exception& ex) {
    LogError(vb::VbError{51, ex.what()}, "ID73");
  }
  return false;
}

bool GetDevice(std::vector<DeviceRecord>& devices, const std::string& id, bool bumpCounter) {
  std::string path = ExistingDeviceFile();
  if (path.empty()) return false;
  try {
    if (id.empty()) {
      std::vector<DeviceRecord> all(DeviceRecord::kMaxDevices, BlankDeviceRecord());
      bool overflow = false;
      ForEachRecord(path, [&](long n, const RecordBuffer& rec) {
        if (n > DeviceRecord::kMaxDevices) {
          overflow = true;
          return false;
        }
        all[static_cast<size_t>(n - 1)] = DeviceRecord::FromBytes(rec);
        return true;
      });
      devices = std::move(all);
      if (overflow) vb::Raise(9);  // more records than devices: the first 9999 stand
      return false;
    }
    if (!vb::IsNumeric(id)) {
      devices.assign(1, BlankDeviceRecord());
      return false;
    }
    double v = vb::Val(id);
    if (!(v >= 0 && v <= DeviceRecord::kMaxDevices)) {
      devices.assign(1, BlankDeviceRecord());
      return false;
    }
    long n = vb::CLng(v);
    if (n == 0) {
      devices.assign(1, DefaultDevice());
      return true;
    }
    RecordBuffer raw = recfile::Read(path, n, DeviceRecord::kSize);
    DeviceRecord rec = DeviceRecord::FromBytes(raw);
    bool inUse = rec.InUse();
    if (inUse && bumpCounter) {
      rec.ActivityCount = NextActivityCount(rec.ActivityCount);
      // Only the counter changes: every other byte goes back as it was read.
      raw.setText(kActivityCount, 6, rec.ActivityCount);
      recfile::Write(path, n, raw);
    }
    devices.assign(1, std::move(rec));
    return inUse;
  } catch (const vb::VbException& ex) {
    ReportFileError(ex.error, "ID76", path);
  } catch (const std::exception& ex) {
    ReportFileError(vb::VbError{51, ex.what()}, "ID76", path);
  }
  return false;
}

bool GetGroupMembers(std::vector<DeviceRecord>& devices, const std::string& groupNo) {
  std::string path = ExistingDeviceFile();
  if (path.empty()) return false;
  // A blank group field means "no group": a blank number names no group, so
  // it must not gather every device that leaves a group field empty.
  if (groupNo.find_first_not_of(std::string(" \0", 2)) == std::string::npos) return false;
  try {
    std::vector<DeviceRecord> members;
    ForEachRecord(path, [&](long, const RecordBuffer& rec) {
      // Cheap tests on the raw bytes first: most records are no member.
      if (rec.u8(kDeleted) != 'N' || rec.u8(kIsGroup) != 'N') return true;
      for (int g = 0; g < 10; ++g) {
        if (rec.text(kGroup1 + 2 * static_cast<size_t>(g), 2) == groupNo) {
          members.push_back(DeviceRecord::FromBytes(rec));
          break;
        }
      }
      return true;
    });
    if (members.empty()) return false;
    devices = std::move(members);
    return true;
  } catch (const vb::VbException& ex) {
    ReportFileError(ex.error, "ID77", path);
  } catch (const std::exception& ex) {
    ReportFileError(vb::VbError{51, ex.what()}, "ID77", path);
  }
  return false;
}

bool WriteDeviceRecord(const DeviceRecord& record, int32_t recordNo) {
  std::string path = ExistingDeviceFile();
  if (path.empty()) return false;
  try {
    // A record past 9999 would leave a file that no full read accepts.
    if (recordNo < 1 || recordNo > DeviceRecord::kMaxDevices) vb::Raise(63);
    recfile::Write(path, recordNo, record.ToBytes());
    return true;
  } catch (const vb::VbException& ex) {
    ReportFileError(ex.error, "ID135", path);
  } catch (const std::exception& ex) {
    ReportFileError(vb::VbError{51, ex.what()}, "ID135", path);
  }
  return false;
}

bool ReadOnCallSchedule(OnCallSchedule&, const std::string&, double) { return false; }

std::string GetOnCallDevice(const std::string& onCallKey) {
  // No schedule is ever found, so there is never a replacement to name.
  OnCallSchedule schedule;
  ReadOnCallSchedule(schedule, onCallKey, vb::ToOleDate(runtime().now()));
  return {};
}

}  // namespace orv

#include "presets/schedules.h"

#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/message.h"
#include "core/settings.h"
#include "core/vb.h"
#include "core/windows1252.h"
#include "core/work_scope.h"
#include "queue/queue_message.h"
#include "records/code_tables.h"
#include "records/data_files.h"
#include "records/device.h"
#include "records/loaders.h"
#include "records/tables.h"

namespace orv {

namespace {

constexpr size_t kDay = kScheduledEventsPerDay;
constexpr size_t kRecord = ScheduledEventRecord::kSize;
// The width of the setting that names the active schedule.
constexpr size_t kScheduleSettingLength = 250;

std::string FolderMessage() {
  return "Please confirm that the folder " + PathInText(gDatabasePath) + " " +
         "exists and that you have the appropriate access permissions.";
}

std::string ActiveFile() { return ScheduleFilePath(gSystemSettings.ScheduledEventsFile); }

bool ValidSlot(int weekday, long n) {
  return weekday >= 1 && weekday <= 7 && n >= 1 && n <= static_cast<long>(kDay) &&
         gScheduledEvents.size() >= static_cast<size_t>(kScheduledEventCount);
}

size_t IndexOf(int weekday, long n) { return static_cast<size_t>(weekday - 1) * kDay + static_cast<size_t>(n - 1); }

void Hourglass() {
  if (auto& h = recordLoaderHooks().showHourglass) h();
}
void NormalPointer() {
  if (auto& h = recordLoaderHooks().resetMousePointer) h();
}

long DeviceValue(const std::string& text) {
  double v = vb::Val(vb::Trim(text));
  if (!std::isfinite(v)) return 0;
  return static_cast<long>(std::clamp(v, -9999.0, 9999.0));
}

}  // namespace

namespace {

// Makes path the active schedule in the settings; a failed write (logged and
// shown) leaves the setting as it was.
bool StoreActiveScheduleFile(const std::string& path) {
  const std::string before = gSystemSettings.ScheduledEventsFile;
  gSystemSettings.ScheduledEventsFile = path;
  if (SaveSystemSettings()) return true;
  gSystemSettings.ScheduledEventsFile = before;
  return false;
}

}  // namespace

std::string DefaultScheduleFile() { return files::Join(gDatabasePath, "System/PPM_Events.DBS"); }

std::string ActiveScheduleFileOnOpen() {
  std::string path = vb::Trim(gSystemSettings.ScheduledEventsFile);
  bool exists = false;
  try {
    exists = !path.empty() && datafiles::FileExists(ScheduleFilePath(path));
  } catch (const std::exception&) {
  }
  if (!exists) {
    path = DefaultScheduleFile();
    gSystemSettings.ScheduledEventsFile = path;
    // A failed write was logged and shown; the default is used all the same
    // and stays to be written with the next settings write.
    if (!SaveSystemSettings())
      LogError("The default schedule " + path + " is in use but not saved in the settings", "ID119");
  }
  return path;
}

std::vector<std::string> ScheduleRowTexts(size_t index) {
  const ScheduledEventRecord& e = gScheduledEvents.at(index);
  return {e.EventNo,
          vb::Trim(e.Description),
          vb::ZeroPad(DeviceValue(e.DeviceID), 4),
          e.EventTime,
          TranslatePriority(std::to_string(e.Priority), true),
          e.Active == "Y" ? "Yes" : "No"};
}

bool CopyWeekdayEvents(const WriteScope& scope, int fromDay, int toDay) {
  if (!ValidSlot(fromDay, 1) || !ValidSlot(toDay, 1)) return false;
  Hourglass();
  const size_t from = IndexOf(fromDay, 1), to = IndexOf(toDay, 1);
  std::vector<ScheduledEventRecord> block(gScheduledEvents.begin() + static_cast<std::ptrdiff_t>(from),
                                          gScheduledEvents.begin() + static_cast<std::ptrdiff_t>(from + kDay));
  std::vector<uint8_t> bytes;
  bytes.reserve(kDay * kRecord);
  for (ScheduledEventRecord& r : block) {
    r.Weekday = std::to_string(toDay);
    r.RunState = 0;
    const RecordBuffer b = r.ToBytes();
    bytes.insert(bytes.end(), b.bytes().begin(), b.bytes().end());
  }
  try {
    // One write of the whole block: the table takes it only once it is stored.
    datafiles::WriteAt(scope, ActiveFile(), static_cast<uint64_t>(to) * kRecord, bytes.data(), bytes.size());
  } catch (const std::exception& ex) {
    const vb::VbError e = vb::ErrorOf(ex);
    LogError(e, "CopyWeekdayEvents");
    NormalPointer();
    ShowMessage(RefusalToldAsItIs(e)                 ? e.description
                : e.number == 75 || e.number == 76 ? FolderMessage()
                                                   : "Error reading event record.",
                0, 0, kIconCritical);
    return false;
  }
  std::copy(block.begin(), block.end(), gScheduledEvents.begin() + static_cast<std::ptrdiff_t>(to));
  NormalPointer();
  return true;
}

std::string ScheduleTimeText(int hour, int minute) {
  vb::DateParts p;
  p.hour = hour;
  p.minute = minute;
  return vb::FormatDate(p, "Hh:Nn AMPM");
}

bool ReadTimeText(const std::string& text, int& hour, int& minute) {
  std::string t = vb::UCase(vb::Trim(text));
  int ampm = 0;
  for (const char* suffix : {"AM", "PM", "A", "P"}) {
    const size_t n = std::char_traits<char>::length(suffix);
    if (t.size() > n && t.compare(t.size() - n, n, suffix) == 0) {
      ampm = suffix[0] == 'A' ? 1 : 2;
      t = vb::Trim(t.substr(0, t.size() - n));
      break;
    }
  }
  int parts[3] = {0, 0, 0};
  int count = 0;
  size_t i = 0;
  while (i < t.size() && count < 3) {
    size_t start = i;
    int v = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && i - start < 2) v = v * 10 + (t[i++] - '0');
    if (i == start) return false;
    parts[count++] = v;
    if (i == t.size()) break;
    if (t[i] != ':') return false;
    ++i;
    if (i == t.size()) return false;
  }
  if (i != t.size() || count < 2) return false;
  int h = parts[0];
  if (parts[1] > 59 || parts[2] > 59) return false;
  if (ampm) {
    if (h < 1 || h > 12) return false;
    h = h % 12 + (ampm == 2 ? 12 : 0);
  } else if (h > 23) {
    return false;
  }
  hour = h;
  minute = parts[1];
  return true;
}

namespace {
// The event as the editor builds it from its controls, over the table entry.
ScheduledEventRecord EventFrom(ScheduledEventRecord r, int weekday, long n, const ScheduledEventEdit& e) {
  r.EventNo = vb::ZeroPad(n, 3);
  r.Description = vb::FixedWidth(RemoveLineBreaks(vb::Trim(e.description)), 25);
  // A blank box (no device) builds a blank field, so that typing 0000 into
  // it is a change.
  r.DeviceID = vb::FixedWidth(Digits(e.deviceID, 4), 4);
  r.EventTime = ScheduleTimeText(e.hour, e.minute);
  r.Weekday = std::to_string(weekday);
  r.Priority = static_cast<uint8_t>(std::clamp(e.priority, 0, 255));
  r.Active = e.active ? "Y" : "N";
  return r;
}
}  // namespace

bool SaveScheduledEvent(const WriteScope& scope, int weekday, long n, const ScheduledEventEdit& shown,
                        const ScheduledEventEdit& e) {
  if (!ValidSlot(weekday, n)) return false;
  Hourglass();
  const size_t index = IndexOf(weekday, n);
  ScheduledEventRecord& entry = gScheduledEvents[index];
  // The runner's mark in the table is its own, never loaded: the entry keeps
  // it, and the file keeps the one it holds.
  const RecordTarget at{ActiveFile(), static_cast<long>(index) + 1, "ID120",
                        FileAccessText(vb::Trim(gSystemSettings.ScheduledEventsFile)), "Error updating record."};
  const bool ok =
      SaveRecordChanges(scope, at, entry, EventFrom(entry, weekday, n, shown), EventFrom(entry, weekday, n, e));
  NormalPointer();
  return ok;
}

RecordNotice TestScheduledEvent(int weekday, long n, const std::string& deviceText) {
  // The press waits for the folders it touches one bound in all.
  const PressBound press;
  const std::string device = vb::Trim(deviceText);
  std::vector<DeviceRecord> found;
  const DeviceFound answer = vb::Val(device) > 0 ? FindDevice(found, device) : DeviceFound::kNotThere;
  if (answer == DeviceFound::kUnread) {
    // Told as what it is where it was met.
    RecordNotice told;
    told.told = true;
    return told;
  }
  if (answer != DeviceFound::kInUse || !ValidSlot(weekday, n))
    return {"Device ID is not valid. Please confirm Device ID.", 0, 0, kIconExclamation, "lvwMessages"};
  QueueMessage m;
  m.DeviceID = device;
  m.UseDeviceMessage = true;
  m.Source = "PN000";
  m.Priority = gScheduledEvents[IndexOf(weekday, n)].Priority;
  switch (QueueAlert(m)) {
    case QueueOutcome::kQueued:
      return {};
    case QueueOutcome::kMayStillBeQueued:
      return {"The test message for device " + device +
                  " may still be queued: its folder did not tell whether it was. Please see the error log.",
              0, 0, kIconExclamation, "lvwMessages"};
    case QueueOutcome::kNotQueued:
      break;
  }
  return {"The test message for device " + device + " could not be queued. Please see the error log.", 0, 0,
          kIconExclamation, "lvwMessages"};
}

std::string ScheduleFileProblem(const std::string& path) {
  const std::string file = ScheduleFilePath(path);
  if (file.empty()) return "no file name";
  if (vb::Trim(path).size() > kScheduleSettingLength) return "the path is longer than the setting holds";
  std::vector<uint8_t> bytes;
  try {
    if (!datafiles::FileExists(file)) return {};
    bytes = datafiles::ReadFile(file);
  } catch (const std::exception& ex) {
    return vb::ErrorOf(ex).text();
  }
  if (bytes.empty()) return "the file is empty";
  if (bytes.size() % kRecord != 0)
    return "its length (" + std::to_string(bytes.size()) + " bytes) is not a whole number of 100-byte records";
  // Every slot this system writes carries its own number and weekday.
  const size_t records = std::min(bytes.size() / kRecord, static_cast<size_t>(kScheduledEventCount));
  for (size_t i = 0; i < records; ++i) {
    const auto r = ScheduledEventRecord::FromBytes(bytes.data() + i * kRecord, kRecord);
    if (r.EventNo != vb::ZeroPad(static_cast<long long>(i % kDay + 1), 3) ||
        r.Weekday != std::to_string(i / kDay + 1))
      return "record " + std::to_string(i + 1) + " is not the scheduled event of its place";
  }
  return {};
}

bool ActivateScheduleFile(const std::string& path) {
  const std::string problem = ScheduleFileProblem(path);
  if (!problem.empty()) {
    LogError("Schedule file " + path + " not opened: " + problem, "ID119");
    ShowMessage(PathInText(path) + " can not be opened as a schedule file (" + problem + "). The active schedule was kept.", 0, 0,
                kIconExclamation);
    return false;
  }
  return StoreActiveScheduleFile(path);
}

namespace {
// Where a schedule file lies, through the folder gate of its path (a
// schedule may lie on a share): its device and inode when it is there, and
// its spelling resolved as far as it goes; nothing when the folder does not
// answer or the spelling cannot be resolved.
struct SchedulePlace {
  bool there = false;
  unsigned long long dev = 0, ino = 0;
  std::filesystem::path resolved;
};
std::optional<SchedulePlace> PlaceOfSchedule(const std::filesystem::path& p) {
  return FolderGatedOr(p.string(), std::optional<SchedulePlace>(), [p]() -> std::optional<SchedulePlace> {
    SchedulePlace place;
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      place.there = true;
      place.dev = st.st_dev;
      place.ino = st.st_ino;
    }
    std::error_code ec;
    place.resolved = std::filesystem::weakly_canonical(p, ec);
    if (ec) return std::nullopt;
    return place;
  });
}
}  // namespace

bool IsActiveScheduleFile(const std::string& active, const std::string& target) {
  namespace fs = std::filesystem;
  const fs::path a = ScheduleFilePath(active), b = ScheduleFilePath(target);
  // Each is looked at through its own folder's gate: one that hangs holds
  // up no look at the other.
  const std::optional<SchedulePlace> pa = PlaceOfSchedule(a), pb = PlaceOfSchedule(b);
  if (pa && pb && pa->there && pb->there) return pa->dev == pb->dev && pa->ino == pb->ino;
  // Either is missing: compare the spellings once resolved.
  if (!pa || !pb) return a.lexically_normal() == b.lexically_normal();
  return pa->resolved == pb->resolved;
}

bool SaveScheduleAs(const std::string& active, const std::string& target) {
  // A longer path would be cut when the settings are written, and the next
  // start would load (or create) a schedule under the cut name.
  if (vb::Trim(target).size() > kScheduleSettingLength) {
    LogError("Schedule not saved as " + target + ": the path is longer than the setting holds", "ID119");
    return false;
  }
  try {
    files::CopyFileAtomic(ScheduleFilePath(active), target);
  } catch (const std::exception& ex) {
    LogError("Schedule not saved as " + target + ": " + vb::ErrorOf(ex).text(), "ID119");
    return false;
  }
  return StoreActiveScheduleFile(target);
}

}  // namespace orv

#include "core/server_state.h"
#include "records/upgrade.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/log.h"
#include "core/message.h"
#include "core/vb.h"
#include "core/windows1252.h"
#include "records/code_tables.h"
#include "records/config_records.h"
#include "records/data_files.h"
#include "records/device.h"
#include "records/old_records.h"
#include "records/preset_records.h"
#include "records/trigger_records.h"

namespace orv {

ORV_RECORD_IMPL(OldPortSettingsRecord35, ORV_OLD_PORT_SETTINGS_35_FIELDS)
ORV_RECORD_IMPL(OldPortSettingsRecord94, ORV_OLD_PORT_SETTINGS_94_FIELDS)
ORV_RECORD_IMPL(OldPabxLineRecord28, ORV_OLD_PABX_LINE_28_FIELDS)
ORV_RECORD_IMPL(OldPagerRecord288, ORV_OLD_PAGER_288_FIELDS)
ORV_RECORD_IMPL(OldPagerRecord390, ORV_OLD_PAGER_390_FIELDS)
ORV_RECORD_IMPL(OldAlarmPointRecord221, ORV_OLD_ALARM_POINT_221_FIELDS)
ORV_RECORD_IMPL(OldAlarmPointRecord321, ORV_OLD_ALARM_POINT_321_FIELDS)
ORV_RECORD_IMPL(OldAlphaPhoneMessageRecord204, ORV_OLD_ALPHA_PHONE_MESSAGE_204_FIELDS)
ORV_RECORD_IMPL(OldFreetextRecord258, ORV_OLD_FREETEXT_258_FIELDS)
ORV_RECORD_IMPL(OldWirelessTriggerRecord330, ORV_OLD_WIRELESS_TRIGGER_330_FIELDS)

namespace {

constexpr const char* kTag = "ID88";

std::vector<std::string> gAwaiting;

std::string Spaces(size_t n) { return std::string(n, ' '); }

// What a mapping knows of the record it converts, for its log lines.
struct Source {
  const std::string& path;
  long recordNo;
};

// ---- the mappings, one per step; a field not assigned keeps its zero bytes ----

// The character that ends an input message on a port of this protocol. A
// protocol that is no number is taken as code 0 and logged: an old file with
// a blank protocol must not stop the upgrade at every start.
std::string MessageEndFor(const std::string& protocol, const Source& from) {
  if (vb::Val(protocol) == 3) return "\r";
  int16_t code = 0;
  if (vb::IsNumeric(protocol)) {
    code = vb::CInt(vb::Val(protocol));
  } else {
    LogError("The protocol of record " + std::to_string(from.recordNo) + " of " + from.path +
                 " is no number; the port is converted as protocol 0.",
             kTag);
  }
  return GetProtocolTerminator(code).substr(0, 1);
}

OldPortSettingsRecord94 Port35To94(const OldPortSettingsRecord35& o, const Source& from) {
  OldPortSettingsRecord94 r;
  r.PortNo = o.PortNo;
  r.Protocol = o.Protocol;
  r.Speed = o.Speed;
  r.DataBits = o.DataBits;
  r.Parity = o.Parity;
  r.StopBits = o.StopBits;
  r.Description = o.Description;
  r.Priority = o.Priority;
  r.IDLength = 4;
  r.TNPPSource = 0;
  r.TNPPDestination = 0;
  r.MessageLength = 9999;
  r.MessageStart = 1;
  r.IDSuffix = "1";
  r.CommType = "1";
  r.UseAlternate = "0";
  r.MessageEnd = MessageEndFor(o.Protocol, from);
  r.OutputResults = "1";
  r.Reserved = Spaces(41);
  return r;
}

// Offsets 0 to 52 are the same fields in both layouts and are kept as they
// stand: an output port stays an output port with its addresses and message
// settings. Only the fields the older layout lacks get their values.
PortSettingsRecord Port94To100(const OldPortSettingsRecord94& o, const Source&) {
  RecordBuffer b(PortSettingsRecord::kSize);
  RecordBuffer old = o.ToBytes();
  std::copy(old.bytes().begin(), old.bytes().begin() + 53, b.bytes().begin());
  PortSettingsRecord r = PortSettingsRecord::FromBytes(b);
  r.AlarmCount = 0;
  r.AlarmStart = 1;
  r.Spare = Spaces(11);
  return r;
}

PabxLineRecord Line28To100(const OldPabxLineRecord28& o, const Source&) {
  PabxLineRecord r;
  r.LineNo = o.LineNo;
  r.LineDescription = o.Description;
  r.LineType = "1";
  r.PagePriority = o.Priority;
  r.AccessPassword = Spaces(10);
  r.LineSpare = Spaces(61);
  return r;
}

OldPagerRecord390 Pager288To390(const OldPagerRecord288& o, const Source&) {
  RecordBuffer b(OldPagerRecord390::kSize);
  RecordBuffer old = o.ToBytes();
  std::copy(old.bytes().begin(), old.bytes().end(), b.bytes().begin());
  OldPagerRecord390 r = OldPagerRecord390::FromBytes(b);
  r.Spare1 = 0;
  r.Spare2 = 0;
  r.Spare3 = 0;
  r.Spare4 = 1;
  r.Reserved = Spaces(98);
  return r;
}

std::string ReceiverTypeFor(const std::string& letter) {
  if (letter == "A") return "2";  // Alphanumeric
  if (letter == "N") return "3";  // Numeric
  if (letter == "T") return "1";  // Tone-Only
  if (letter == "V") return "5";  // Voice (User Recorded)
  return "2";
}

std::string CommentsFor(const OldPagerRecord390& o) {
  std::string ext = vb::Trim(o.Extension);
  if (ext.empty()) return o.OldComments.substr(0, 50);
  return ("Ext: " + vb::FixedWidth(ext, 5) + ". " + o.OldComments).substr(0, 50);
}

DeviceRecord Pager390ToDevice(const OldPagerRecord390& o, const Source&) {
  DeviceRecord r;
  r.PagerNo = o.PagerNo;
  r.UserName = o.UserName;
  r.Service = o.Service;
  r.Capcode = o.Capcode;
  r.Baud = o.Baud;
  r.Format = o.Format;
  r.Mode = o.Mode;
  r.OnCall = o.OnCall;
  r.SpareCode = o.SpareCode;
  r.IsGroup = o.IsGroup;
  r.GroupNo = o.GroupNo;
  r.Group1 = o.Group1;
  r.Group2 = o.Group2;
  r.Group3 = o.Group3;
  r.Group4 = o.Group4;
  r.Group5 = o.Group5;
  r.Group6 = o.Group6;
  r.Group7 = o.Group7;
  r.Group8 = o.Group8;
  r.Group9 = o.Group9;
  r.Group10 = o.Group10;
  r.SpareFlag = o.SpareFlag;
  r.ExtPhone = o.ExtPhone;
  r.ExtCapcode = o.ExtCapcode;
  r.ExtPassword = o.ExtPassword;
  r.TimeStamp = o.TimeStamp;
  r.Active = o.Active;
  r.DivertTo = o.DivertTo;
  r.ActivityCount = o.ActivityCount;
  r.UserDep = o.UserDep + Spaces(5);
  r.Comments = CommentsFor(o);
  r.Deleted = o.Deleted;
  r.Repeat = 0;
  r.Priority = 0;
  r.SendViaPort = 0;
  r.Model = Spaces(10);
  r.SN = Spaces(10);
  r.DeviceType = "4";  // Pager
  r.ReceiverType = ReceiverTypeFor(o.PagerTypeLetter);
  r.Message = Spaces(200);
  r.EmailAddress = Spaces(100);
  r.CustomizeAllowed = "Y";
  r.DisplayAlignment = 0;
  r.EmailSubject = Spaces(30);
  r.Reserved = Spaces(43);
  return r;
}

OldAlarmPointRecord321 Alarm221To321(const OldAlarmPointRecord221& o, const Source&) {
  OldAlarmPointRecord321 r;
  r.PointNo = o.PointNo;
  r.DeviceID = o.DeviceID;
  r.Message = o.Message;
  r.RepeatTime = o.RepeatTime;
  r.Spare1 = o.Spare1;
  r.Spare2 = Spaces(1);
  r.Spare3 = Spaces(4);
  r.Spare4 = Spaces(4);
  r.Active = o.Active;
  r.Priority = 0;
  r.Reserved = Spaces(98);
  return r;
}

AlarmPointRecord Alarm321To300(const OldAlarmPointRecord321& o, const Source&) {
  AlarmPointRecord r;
  r.AlarmNo = o.PointNo;
  r.Description = Spaces(25);
  r.PagerNo = o.DeviceID;
  r.Message = o.Message;
  r.RepeatTime = o.RepeatTime;
  r.SpareCode = o.Spare1;
  r.ReportNoActivity = false;
  r.NoActivityDevice = Spaces(4);
  r.NoActivityTimeout = 1440;
  r.ReportCancel = false;
  r.CancelDevice = Spaces(4);
  r.ActivationPlan = 1;
  r.ActiveDays = 127;  // every day
  r.FromHour = 0;      // 12:00 AM
  r.ToHour = 0;
  r.Active = o.Active;
  r.Priority = o.Priority;
  r.SpareText = Spaces(19);
  return r;
}

AlphaPhoneMessageRecord AlphaPhone204To304(const OldAlphaPhoneMessageRecord204& o, const Source&) {
  AlphaPhoneMessageRecord r;
  r.MessageNo = o.MessageNo;
  r.Message = o.Message;
  r.Active = o.Active;
  r.Priority = 0;
  r.Spare = Spaces(99);
  return r;
}

DataStreamRecord Freetext258To360(const OldFreetextRecord258& o, const Source&) {
  DataStreamRecord r;
  r.MessageNo = o.MessageNo;
  r.DeviceID = o.DeviceID;
  r.Message = o.Message;
  r.Keyword = o.Keyword;
  r.Active = o.Active;
  r.Priority = 0;
  r.ExactMatch = true;
  r.CaseSensitive = false;
  r.SpareText = Spaces(96);
  return r;
}

WirelessTriggerRecord Wireless330To383(const OldWirelessTriggerRecord330& o, const Source&) {
  WirelessTriggerRecord r;
  r.DeviceNo = o.MessageNo;
  r.Description = Spaces(25);
  r.PagerNo = o.DeviceID;
  r.Message = o.Message;
  r.RepeatTime = vb::CInt(vb::Val(o.RepeatTime));  // half to the even number
  r.DeviceCode = o.PendantCode;
  r.Supervised = false;
  r.NoActivityDevice = Spaces(4);
  r.NoActivityTimeout = 1440;
  r.ReportCancel = false;
  r.CancelDevice = Spaces(4);
  r.ReportLowBattery = false;
  r.LowBatteryDevice = Spaces(4);
  r.ActivationPlan = 1;
  r.ActiveDays = 127;
  r.FromHour = 0;
  r.ToHour = 0;
  r.Active = o.Active;
  r.Priority = o.Priority;
  r.CancelByPendantCode = false;
  r.CancelCode = Spaces(7);
  r.ButtonID = "1";
  r.ResetNoActivityBySecondary = false;
  r.SpareText = Spaces(79);
  return r;
}

// ---- the steps ----

using Convert = RecordBuffer (*)(const uint8_t* old, const Source& from);

template <class Old, class New, New (*Map)(const Old&, const Source&)>
RecordBuffer Apply(const uint8_t* old, const Source& from) {
  return Map(Old::FromBytes(old, Old::kSize), from).ToBytes();
}

struct Step {
  std::string_view oldFile;
  size_t oldSize;
  int (*capacity)();
  std::string_view newFile;  // the old file's name, or another file
  size_t newSize;
  std::string_view backupFile;
  std::string_view messageFile;  // the file a failure names; empty: the old file
  // A current file of the same name with fewer records than the capacity can
  // have the length of an old one: it is recognised by each record holding
  // its own number in its first numberWidth bytes (0: no such file).
  size_t currentSize;
  size_t numberWidth;
  Convert convert;
};

int Ports() { return gMaxSerialPorts; }
int Lines() { return gMaxPABXLines; }
int Pagers() { return DeviceRecord::kMaxDevices; }
int AlarmPoints() { return gMaxAlarmPoints; }
int AlphaPhoneMessages() { return gMaxAlphaPhoneMessages; }
int DataStreamMessages() { return gMaxDataStreamMessages; }
int WirelessMessages() { return gMaxWirelessMessages; }

const Step kSteps[] = {
    {"System/CfgCOM.DBS", 35, Ports, "System/CfgCOM.DBS", 94, "System/CfgCOM.BAK", "", PortSettingsRecord::kSize, 3,
     Apply<OldPortSettingsRecord35, OldPortSettingsRecord94, Port35To94>},
    {"System/CfgCOM.DBS", 94, Ports, "System/CfgCOM.DBS", 100, "System/CfgCOM.BAK", "", PortSettingsRecord::kSize, 3,
     Apply<OldPortSettingsRecord94, PortSettingsRecord, Port94To100>},
    {"System/CfgPABX.DBS", 28, Lines, "System/CfgPABX.DBS", 100, "System/CfgPABX.BAK", "", PabxLineRecord::kSize, 2,
     Apply<OldPabxLineRecord28, PabxLineRecord, Line28To100>},
    {"Pager.DBS", 288, Pagers, "Pager.DBS", 390, "Pager.BAK", "", 0, 0,
     Apply<OldPagerRecord288, OldPagerRecord390, Pager288To390>},
    {"Pager.DBS", 390, Pagers, "Devices.DBS", 624, "Pager.BAK", "", 0, 0,
     Apply<OldPagerRecord390, DeviceRecord, Pager390ToDevice>},
    {"System/PPM_Alarm.DBS", 221, AlarmPoints, "System/PPM_Alarm.DBS", 321, "System/PPM_Alarm.BAK", "",
     AlarmPointRecord::kSize, 3, Apply<OldAlarmPointRecord221, OldAlarmPointRecord321, Alarm221To321>},
    {"System/PPM_Alarm.DBS", 321, AlarmPoints, "System/PPM_Alarm.DBS", 300, "System/PPM_Alarm.BAK", "",
     AlarmPointRecord::kSize, 3, Apply<OldAlarmPointRecord321, AlarmPointRecord, Alarm321To300>},
    {"System/PPM_PABXDI.DBS", 204, AlphaPhoneMessages, "System/PPM_AlphaPhone.DBS", 304, "System/PPM_PABXDI.BAK",
     "System/PPM_PABXDI.BAK", 0, 0, Apply<OldAlphaPhoneMessageRecord204, AlphaPhoneMessageRecord, AlphaPhone204To304>},
    {"System/PPM_Freetext.DBS", 258, DataStreamMessages, "System/PPM_DataStream.DBS", 360, "System/PPM_Freetext.BAK",
     "", 0, 0, Apply<OldFreetextRecord258, DataStreamRecord, Freetext258To360>},
    {"System/PPM_Wireless.DBS", 330, WirelessMessages, "System/PPM_Wireless.DBS", 383, "System/PPM_Wireless.BAK", "",
     WirelessTriggerRecord::kSize, 3, Apply<OldWirelessTriggerRecord330, WirelessTriggerRecord, Wireless330To383>},
};

// ---- file handling ----

int gFileOps = 0;

void FileOperationDone() {
  ++gFileOps;
  if (upgradeFileOperationHook()) upgradeFileOperationHook()(gFileOps);
}

[[noreturn]] void RaiseFor(int err, const std::string& path) { throw vb::VbException(vb::ErrorFromErrno(err, path)); }

void Rename(const std::string& from, const std::string& to) {
  datafiles::RenameSynced(from, to);
  FileOperationDone();
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The temporary names of a step, beside the file they stand for: fixed, so
// that what an interrupted run left is cleared when the step runs again, and
// of a form that no loader and no file pattern of the system matches.
std::string TempName(const std::string& path, const char* role) {
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return files::Join(FolderOf(path), std::string(".~upgrade-") + role + "-" + name + ".tmp");
}

// Writes bytes whole and synced under the name path (replacing what an
// interrupted run left there).
void WriteSynced(const std::string& path, const std::vector<uint8_t>& bytes) {
  datafiles::WriteSynced(path, bytes);
  FileOperationDone();
}

// The old file's length when the step recognises it; -1 otherwise.
long long Recognised(const Step& step, const std::string& path) {
  int n = step.capacity();
  if (n < 1) return -1;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return -1;
    RaiseFor(errno, path);
  }
  if (!S_ISREG(st.st_mode)) return -1;
  if (static_cast<unsigned long long>(st.st_size) != static_cast<unsigned long long>(n) * step.oldSize) return -1;
  return st.st_size;
}

// True when bytes are a whole number of current records, each holding its own
// record number.
bool IsCurrentFile(const Step& step, const std::vector<uint8_t>& bytes) {
  if (step.numberWidth == 0 || bytes.empty() || bytes.size() % step.currentSize != 0) return false;
  const size_t count = bytes.size() / step.currentSize;
  for (size_t k = 0; k < count; ++k) {
    const char* at = reinterpret_cast<const char*>(bytes.data() + k * step.currentSize);
    std::string_view number(at, step.numberWidth);
    if (!vb::IsNumeric(number) || vb::Val(number) != static_cast<double>(k + 1)) return false;
  }
  return true;
}

// Recognition with the guard: the old file's bytes when the step converts it.
bool OldFileToConvert(const Step& step, const std::string& path, std::vector<uint8_t>& bytes) {
  if (Recognised(step, path) < 0) return false;
  bytes = datafiles::ReadFile(path);
  if (bytes.size() != static_cast<size_t>(step.capacity()) * step.oldSize) return false;  // changed meanwhile
  return !IsCurrentFile(step, bytes);
}

void RunStep(const Step& step, std::string& messagePath) {
  const std::string oldPath = datafiles::DataFile(step.oldFile);
  messagePath = step.messageFile.empty() ? oldPath : datafiles::DataFile(step.messageFile);
  std::vector<uint8_t> old;
  if (!OldFileToConvert(step, oldPath, old)) return;

  const size_t n = static_cast<size_t>(step.capacity());
  std::vector<uint8_t> out(n * step.newSize);
  for (size_t k = 0; k < n; ++k) {
    RecordBuffer rec = step.convert(old.data() + k * step.oldSize, Source{oldPath, static_cast<long>(k + 1)});
    std::copy(rec.bytes().begin(), rec.bytes().end(), out.begin() + static_cast<long>(k * step.newSize));
  }
  const std::string backupPath = datafiles::DataFile(step.backupFile);

  // Whatever happens, no temporary name is left behind.
  struct Cleanup {
    std::vector<std::string> paths;
    ~Cleanup() {
      for (const std::string& p : paths) ::unlink(p.c_str());
    }
  } cleanup;
  if (step.newFile == step.oldFile) {
    // The new file beside the old one; the old one linked to its backup name
    // (replacing an older backup); then the new one over the old one.
    const std::string fresh = TempName(oldPath, "new");
    const std::string kept = TempName(oldPath, "old");
    cleanup.paths = {fresh, kept};
    WriteSynced(fresh, out);
    datafiles::ReplaceKeepingBackup(fresh, oldPath, backupPath, kept, FileOperationDone);
    return;
  }

  // Another file: its records 1..N are replaced and whatever lies beyond
  // record N stays. It goes into place first; the old file keeps its name
  // until then, so that a run that stops here is simply repeated.
  const std::string newPath = datafiles::DataFile(step.newFile);
  if (datafiles::FileExists(newPath)) {
    std::vector<uint8_t> existing = datafiles::ReadFile(newPath);
    if (existing.size() > out.size())
      out.insert(out.end(), existing.begin() + static_cast<long>(out.size()), existing.end());
  }
  const std::string fresh = TempName(newPath, "new");
  cleanup.paths = {fresh};
  WriteSynced(fresh, out);
  Rename(fresh, newPath);
  Rename(oldPath, backupPath);
}

void ReportFailure(const vb::VbError& e, const std::string& messagePath) {
  LogError(e, kTag);
  if (e.number == 63) {
    ShowMessage("Unable to create file " + PathInText(messagePath) + ". Please confirm that you have the appropriate access permissions.",
                0, 0, kIconCritical, "");
  }
}

}  // namespace

std::function<void(int)>& upgradeFileOperationHook() {
  static std::function<void(int)> hook;
  return hook;
}

void UpgradeDatabases() {
  gAwaiting.clear();
  gFileOps = 0;
  size_t failed = std::size(kSteps);
  std::string messagePath;
  vb::VbError error;
  for (size_t i = 0; i < std::size(kSteps) && failed == std::size(kSteps); ++i) {
    try {
      RunStep(kSteps[i], messagePath);
    } catch (const vb::VbException& e) {
      error = e.error;
      failed = i;
    } catch (const std::bad_alloc&) {
      error = vb::MakeError(7);
      failed = i;
    } catch (const std::exception& ex) {
      error = vb::MakeError(51);
      error.description += std::string(" (") + ex.what() + ")";
      failed = i;
    }
  }
  if (failed == std::size(kSteps)) return;
  ReportFailure(error, messagePath);
  // Every file still in an older layout waits for the next run; the loaders
  // must not extend or cut it meanwhile.
  for (size_t i = failed; i < std::size(kSteps); ++i) {
    const Step& step = kSteps[i];
    try {
      std::vector<uint8_t> bytes;
      const std::string path = datafiles::DataFile(step.oldFile);
      if (!OldFileToConvert(step, path, bytes)) continue;
      if (AwaitsUpgrade(step.oldFile)) continue;
      gAwaiting.emplace_back(step.oldFile);
      LogError("The file " + path +
                   " is still in an older record layout and waits for its upgrade; until then it is not read and "
                   "its table holds default records.",
               kTag);
    } catch (const std::exception&) {
      // Unreadable: the loaders fail on it themselves.
    }
  }
}

bool AwaitsUpgrade(std::string_view relative) {
  for (const std::string& f : gAwaiting)
    if (vb::EqualsNoCase(f, relative)) return true;
  return false;
}

const std::vector<std::string>& FilesAwaitingUpgrade() { return gAwaiting; }

void ResetUpgradeState() {
  gAwaiting.clear();
  gFileOps = 0;
  upgradeFileOperationHook() = nullptr;
}

}  // namespace orv

namespace orv {
namespace {
const StateReset kModuleReset([] { ResetUpgradeState(); });
}  // namespace
}  // namespace orv

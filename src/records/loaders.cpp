#include "records/loaders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <set>
#include <vector>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/settings.h"
#include "core/log.h"
#include "core/message.h"
#include "core/record_io.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "core/windows1252.h"
#include "records/code_tables.h"
#include "records/data_files.h"
#include "records/upgrade.h"

namespace orv {

RecordLoaderHooks& recordLoaderHooks() {
  static RecordLoaderHooks hooks;
  return hooks;
}

namespace {
// What was logged once already: damaged port fields, files longer than their tables.
std::set<std::string> gReportedOnce;
const StateReset kLoadersReset([] {
  recordLoaderHooks() = {};
  gReportedOnce.clear();
});

// Logs text once in the life of the program (a loader runs at every start
// and whenever a list window opens).
void LogOnce(const std::string& text, const char* tag) {
  if (gReportedOnce.insert(std::string(tag) + "|" + text).second) LogError(text, tag, true);
}
}  // namespace

namespace {

std::string Blank(size_t width) { return std::string(width, ' '); }
std::string Fit(std::string_view s, size_t width) { return vb::FixedWidth(s, width); }

// The busy pointer for the life of a loader.
struct BusyPointer {
  BusyPointer() {
    if (recordLoaderHooks().showHourglass) recordLoaderHooks().showHourglass();
  }
  ~BusyPointer() {
    if (recordLoaderHooks().resetMousePointer) recordLoaderHooks().resetMousePointer();
  }
};

// A text field "reads as a number" (a blank text does not).
bool ReadsAsNumber(const std::string& s) { return vb::IsNumeric(s); }

bool IsBlankOrNul(const std::string& oneChar) { return oneChar.empty() || oneChar[0] == ' ' || oneChar[0] == '\0'; }

bool AllZeroBits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return u == 0;
}

// The protocol code of a port as a number; a text that is not one reads as 0
// (no protocol).
int ProtocolNumber(const PortSettingsRecord& port) {
  if (!vb::IsNumeric(port.Protocol)) return 0;
  return vb::CInt(vb::Val(port.Protocol));
}

// A field's bytes as the log shows them: control bytes as <hex>.
std::string Printable(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) {
      out += '<';
      out += hex[c >> 4];
      out += hex[c & 15];
      out += '>';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void ReportLoadError(const vb::VbError& e, const char* tag, const char* readErrorText, bool closeLoadingMessage) {
  LogError(e, tag);
  if (closeLoadingMessage && recordLoaderHooks().closeLoadingMessage) recordLoaderHooks().closeLoadingMessage();
  std::string prompt;
  if (FolderNotAnswering(e)) {
    prompt = e.description;
  } else if (e.number == 75 || e.number == 76) {
    prompt = "Please confirm that the folder " + PathInText(gDatabasePath) + " " +
             "exists and that you have the appropriate access permissions.";
  } else {
    prompt = readErrorText;
  }
  ShowMessage(prompt, 0, 0, kIconCritical);
}

// Runs a loader body, turning every failure into the logged and shown error.
template <class Body>
bool RunLoader(const char* tag, const char* readErrorText, bool closeLoadingMessage, Body body) {
  BusyPointer busy;
  try {
    body();
    return true;
  } catch (const vb::VbException& e) {
    ReportLoadError(e.error, tag, readErrorText, closeLoadingMessage);
  } catch (const std::bad_alloc&) {
    ReportLoadError(vb::MakeError(7), tag, readErrorText, closeLoadingMessage);
  } catch (const std::exception& ex) {
    vb::VbError e = vb::MakeError(51);
    e.description += std::string(" (") + ex.what() + ")";
    ReportLoadError(e, tag, readErrorText, closeLoadingMessage);
  }
  return false;
}

template <class Rec>
void AppendBytes(std::vector<uint8_t>& out, const Rec& rec) {
  RecordBuffer b = rec.ToBytes();
  out.insert(out.end(), b.bytes().begin(), b.bytes().end());
}

template <class Rec>
std::vector<uint8_t> TableBytes(const std::vector<Rec>& table, size_t from) {
  std::vector<uint8_t> out;
  out.reserve((table.size() - std::min(from, table.size())) * Rec::kSize);
  for (size_t i = from; i < table.size(); ++i) AppendBytes(out, table[i]);
  return out;
}

// A file that holds more records than its table (a capacity lowered in the
// installation file): the table takes the first records, the others stay in
// the file untouched, so that raising the capacity again brings them back.
// Logged once under tag, naming capacity (the installation setting; empty
// for a fixed table).
void LogRecordsBeyondTable(std::string_view relative, size_t inFile, size_t count, const char* tag,
                           std::string_view capacity) {
  std::string allows = "its table holds " + std::to_string(count);
  if (!capacity.empty()) allows += " (" + std::string(capacity) + " in " + kInstallationFileName + ")";
  LogOnce(std::string(relative) + " holds " + std::to_string(inFile) + " records and " + allows + ": records 1 to " +
              std::to_string(count) + " are loaded, records " + std::to_string(count + 1) + " to " +
              std::to_string(inFile) + " stay in the file unused.",
          tag);
}

// Configuration variant. The table keeps its entries; afterRead repairs a
// record just read; makeDefault turns an entry into its default record in
// place; afterDefault runs after each default (runtime state). Records
// beyond the table stay in the file (LogRecordsBeyondTable).
template <class Rec, class AfterRead, class MakeDefault, class AfterDefault>
void LoadConfigurationFile(std::vector<Rec>& table, int entries, std::string_view relative, AfterRead afterRead,
                           MakeDefault makeDefault, AfterDefault afterDefault, const char* tag,
                           std::string_view capacity) {
  const size_t count = entries > 0 ? static_cast<size_t>(entries) : 0;
  if (table.size() != count) table.resize(count);
  if (AwaitsUpgrade(relative)) {
    // Still in an older layout after a failed upgrade: read as it is, it
    // would be cut or extended and never recognised again. Defaults in
    // memory only until the upgrade has converted it.
    for (size_t i = 0; i < count; ++i) {
      makeDefault(table[i], i, true);
      afterDefault(i);
    }
    return;
  }
  const std::string path = datafiles::DataFile(relative);
  if (!datafiles::FileExists(path)) {
    for (size_t i = 0; i < count; ++i) {
      makeDefault(table[i], i, true);
      afterDefault(i);
    }
    std::vector<uint8_t> out = TableBytes(table, 0);
    files::WriteFileAtomic(path, out.data(), out.size());
    return;
  }
  const std::vector<uint8_t> bytes = datafiles::ReadFile(path);
  const size_t length = bytes.size();
  // A partial last record counts when it holds half a record or more
  // (halves to the even count); its missing bytes read as zero.
  const auto n = static_cast<size_t>(vb::RoundHalfEven(static_cast<double>(length) / Rec::kSize));
  size_t k = 0;
  while (k * Rec::kSize < length && k + 1 <= count && k + 1 <= n) {
    size_t at = k * Rec::kSize;
    table[k] = Rec::FromBytes(bytes.data() + at, std::min(Rec::kSize, length - at));
    afterRead(table[k], k);
    ++k;
  }
  if (count < n) {
    LogRecordsBeyondTable(relative, n, count, tag, capacity);
  } else if (count > n) {
    for (size_t i = n; i < count; ++i) {
      makeDefault(table[i], i, false);
      afterDefault(i);
    }
    std::vector<uint8_t> out = TableBytes(table, n);
    // The server's own write, into the file just read, whoever loads it.
    datafiles::WriteAt(WriteScope::Server(), path, static_cast<uint64_t>(n) * Rec::kSize, out.data(), out.size());
  }
}

// Table variant: the table is re-created empty; whole records are read up to
// the table's size, each through ReadIntoEntry; the entries the file lacks get their defaults, appended
// after the last whole record (over a partial one). Records in the file are
// never rewritten. A file that holds more records than its table (a capacity
// lowered in the installation file) fills the table from its first records;
// the others stay in the file, untouched, and the shortfall is logged once
// under tag, naming capacity (the installation setting; empty for a fixed
// table).
template <class Rec, class MakeDefault>
void LoadTableFile(std::vector<Rec>& table, size_t count, std::string_view relative, MakeDefault makeDefault,
                   const char* tag, std::string_view capacity) {
  table.assign(count, Rec{});
  if (AwaitsUpgrade(relative)) {
    // Still in an older layout after a failed upgrade: defaults in memory
    // only, the file stays as it is until the upgrade has converted it.
    for (size_t i = 0; i < count; ++i) table[i] = makeDefault(i, true);
    return;
  }
  const std::string path = datafiles::DataFile(relative);
  if (!datafiles::FileExists(path)) {
    for (size_t i = 0; i < count; ++i) table[i] = makeDefault(i, true);
    std::vector<uint8_t> out = TableBytes(table, 0);
    files::WriteFileAtomic(path, out.data(), out.size());
    return;
  }
  const std::vector<uint8_t> bytes = datafiles::ReadFile(path);
  const size_t whole = bytes.size() / Rec::kSize;
  size_t read = 0;
  while (read + 1 <= whole && read < count) {
    const auto* at = bytes.data() + read * Rec::kSize;
    ReadIntoEntry(table[read], RecordBuffer(std::vector<uint8_t>(at, at + Rec::kSize)));
    ++read;
  }
  if (whole > count) LogRecordsBeyondTable(relative, whole, count, tag, capacity);
  if (read < count) {
    for (size_t i = read; i < count; ++i) table[i] = makeDefault(i, false);
    std::vector<uint8_t> out = TableBytes(table, read);
    // The server's own write, into the file just read, whoever loads it.
    datafiles::WriteAt(WriteScope::Server(), path, static_cast<uint64_t>(read) * Rec::kSize, out.data(), out.size());
  }
}

}  // namespace

std::string PortTerminator(const PortSettingsRecord& port) {
  int protocol = ProtocolNumber(port);
  if (protocol == 3) return port.MessageEnd.substr(0, 1);
  return GetProtocolTerminator(static_cast<int16_t>(protocol));
}

// ---- default records ----

PortSettingsRecord DefaultPortSettings(size_t index, PortSettingsRecord r) {
  r.PortNo = vb::ZeroPad(static_cast<long long>(index + 1), 3);
  r.Protocol = "00";
  r.Speed = "0";
  r.DataBits = "0";
  r.Parity = "0";
  r.StopBits = "0";
  r.Description = Fit("COM " + r.PortNo, 25);
  r.Priority = "1";
  r.IDLength = 4;
  r.TNPPSource = 0;
  r.TNPPDest = 0;
  r.MessageLength = 0;
  r.SendTimeSignal = vb::kFalse;
  r.TimeSignalFrom = 1.0 / 24;  // 01:00 AM
  r.TimeSignalTo = 4.0 / 24;    // 04:00 AM
  r.SyncDaily = vb::kFalse;
  r.SyncMode = 1;
  r.SignalTiming = 0;
  return r;
}

PabxLineRecord DefaultPabxLine(size_t index) {
  PabxLineRecord r;
  r.LineNo = vb::ZeroPad(static_cast<long long>(index + 1), 2);
  r.LineDescription = Fit("Line " + r.LineNo, 25);
  r.LineType = "1";
  r.PagePriority = "1";
  r.AccessPassword = Blank(10);
  r.LineSpare = Blank(61);
  return r;
}

MeetMeLineRecord DefaultMeetMeLine(size_t index, bool newFile) {
  MeetMeLineRecord r;
  long long k = static_cast<long long>(index + 1);
  r.JackIn = vb::ZeroPad(2 * k - 1, 2);
  r.JackOut = vb::ZeroPad(2 * k, 2);
  r.JackInDescription = Fit("Jack " + r.JackIn, 25);
  r.JackOutDescription = Fit("Jack " + r.JackOut, 25);
  r.TimeoutSec = Fit(newFile ? "0" : "60", 3);
  r.TimeoutExt = Blank(5);
  r.CallbackExt = Blank(5);
  return r;
}

AlarmPointRecord DefaultAlarmPoint(size_t index) {
  AlarmPointRecord r;
  r.AlarmNo = vb::ZeroPad(static_cast<long long>(index + 1), 3);
  r.Description = Blank(25);
  r.PagerNo = Blank(4);
  r.Message = Blank(200);
  r.RepeatTime = Fit("0", 2);
  r.ReportNoActivity = vb::kFalse;
  r.NoActivityDevice = Blank(4);
  r.NoActivityTimeout = 1440;
  r.ReportCancel = vb::kFalse;
  r.CancelDevice = Blank(4);
  r.ActivationPlan = 1;
  r.ActiveDays = 127;
  r.FromHour = 0;
  r.ToHour = 0;
  r.Priority = 1;
  r.Active = "Y";
  r.UseDeviceDefaults = "N";
  r.ElevateCalls = vb::kFalse;
  r.ElevationDevice = Blank(4);
  r.ElevationTimeout = 15;
  return r;
}

WirelessTriggerRecord DefaultWirelessTrigger(size_t index, bool newFile) {
  WirelessTriggerRecord r;
  r.DeviceNo = vb::ZeroPad(static_cast<long long>(index + 1), 3);
  r.Description = Blank(25);
  r.PagerNo = Blank(4);
  r.Message = Blank(200);
  r.DeviceCode = Blank(7);
  r.RepeatTime = 0;
  r.Supervised = vb::kFalse;
  r.NoActivityDevice = Blank(4);
  r.NoActivityTimeout = 1440;
  r.ReportLowBattery = vb::kFalse;
  r.LowBatteryDevice = Blank(4);
  r.ReportCancel = vb::kFalse;
  r.CancelDevice = Blank(4);
  r.ActivationPlan = 1;
  r.ActiveDays = 127;
  r.FromHour = 0;
  r.ToHour = 0;
  // A new file starts with every trigger off; slots added to a file in use
  // are live at once.
  r.Active = newFile ? "N" : "Y";
  r.Priority = 0;
  r.UseDeviceDefaults = "N";
  r.CancelByPendantCode = vb::kFalse;
  r.CancelCode = Blank(7);
  r.ButtonID = "1";
  r.ResetNoActivityBySecondary = vb::kFalse;
  r.ElevateCalls = vb::kFalse;
  r.ElevationDevice = Blank(4);
  r.ElevationTimeout = 15;
  r.SpareText = Blank(79);
  return r;
}

AlphaPhoneMessageRecord DefaultAlphaPhoneMessage(size_t index) {
  AlphaPhoneMessageRecord r;
  r.MessageNo = vb::ZeroPad(static_cast<long long>(index + 1), 3);
  r.Message = Blank(200);
  r.Priority = 0;
  r.Active = "N";
  return r;
}

DataStreamRecord DefaultDataStream(size_t index) {
  DataStreamRecord r;
  r.MessageNo = vb::ZeroPad(static_cast<long long>(index + 1), 3);
  r.DeviceID = Blank(4);
  r.Keyword = Blank(50);
  r.Message = Blank(200);
  r.Priority = 0;
  r.ExactMatch = vb::kFalse;
  r.CaseSensitive = vb::kFalse;
  r.Active = "N";
  r.UseDeviceDefaults = "N";
  return r;
}

WirelessLocatorRecord DefaultWirelessLocator(size_t index) {
  WirelessLocatorRecord r;
  r.LocatorNo = vb::ZeroPad(static_cast<long long>(index + 1), 3);
  r.Message = Blank(200);
  r.Active = "N";
  return r;
}

DukaneMessageRecord DefaultDukaneMessage(size_t index, bool newFile) {
  DukaneMessageRecord r;
  r.MessageNo = vb::ZeroPad(static_cast<long long>(index + 1), 3);
  r.Priority = 0;
  r.Active = "N";
  r.Message = Fit(newFile && index < 32768 ? GetDukaneDefaultMessage(static_cast<int16_t>(index)) : "", 200);
  return r;
}

VoiceMessageRecord DefaultVoiceMessage(size_t index) {
  VoiceMessageRecord r;
  r.MessageNo = vb::ZeroPad(static_cast<long long>(index + 1), 3);
  r.Description = Fit("Voice Message " + r.MessageNo, 25);
  r.Priority = 0;
  r.Active = "Y";
  return r;
}

IndicatorRecord DefaultIndicator(size_t index, int32_t foreColor) {
  IndicatorRecord r;
  r.IndicatorNo = vb::ZeroPad(static_cast<long long>(index + 1), 4);
  r.Description = Blank(25);
  r.IndicatorType = 2;  // Event Trigger
  r.TriggerType = 1;    // Alarm Point
  r.TargetID = r.IndicatorNo;
  r.PositionX = 0;
  r.PositionY = 0;
  r.ForeColor = foreColor;
  r.Active = "Y";
  // Present but free: the panel editor places it.
  r.Deleted = vb::kTrue;
  r.AutoStatusUpdate = vb::kTrue;
  r.DetailsOnDblClick = vb::kTrue;
  r.Reserved = Blank(37);
  return r;
}

ImageRecord DefaultImage(size_t index) {
  ImageRecord r;
  r.ImageNo = vb::ZeroPad(static_cast<long long>(index + 1), 3);
  r.Description = Blank(25);
  r.ImagePath = Blank(250);
  r.InUse = vb::kFalse;
  r.Active = "N";
  r.Deleted = vb::kTrue;
  r.Reserved = Blank(67);
  return r;
}

ScheduledEventRecord DefaultScheduledEvent(size_t index) {
  ScheduledEventRecord r;
  long long day = static_cast<long long>(index / kScheduledEventsPerDay) + 1;
  long long n = static_cast<long long>(index % kScheduledEventsPerDay) + 1;
  r.EventNo = vb::ZeroPad(n, 3);
  r.Description = Fit("Scheduled Event " + r.EventNo, 25);
  r.DeviceID = Blank(4);
  r.Weekday = vb::ZeroPad(day, 1);
  r.EventTime = "12:00 AM";
  r.RunState = 0;
  r.Active = "N";
  r.Priority = 5;
  return r;
}

// ---- configuration loaders ----

namespace {

// The digit fields of a port record, with the names the log gives them.
struct PortDigitField {
  const char* name;
  std::string PortSettingsRecord::*field;
  size_t width;
};
constexpr PortDigitField kPortDigitFields[] = {
    {"protocol", &PortSettingsRecord::Protocol, 2}, {"speed", &PortSettingsRecord::Speed, 1},
    {"data bits", &PortSettingsRecord::DataBits, 1}, {"parity", &PortSettingsRecord::Parity, 1},
    {"stop bits", &PortSettingsRecord::StopBits, 1}, {"priority", &PortSettingsRecord::Priority, 1},
    {"ID suffix", &PortSettingsRecord::IDSuffix, 1}, {"comm type", &PortSettingsRecord::CommType, 1},
};

// A digit field that does not read as a number (a blank protocol kept by the
// conversion of an old port file, a damaged byte) reads as 0, so that the
// port loads and every port starts; logged once for the port.
void ReadDigitFieldsAsNumbers(PortSettingsRecord& p) {
  std::string bad;
  for (const PortDigitField& f : kPortDigitFields) {
    std::string& v = p.*f.field;
    if (vb::IsNumeric(v)) continue;
    bad += std::string(bad.empty() ? "" : ", ") + f.name + " \"" + Printable(v) + "\"";
    v = std::string(f.width, '0');
  }
  if (bad.empty()) return;
  std::string description = p.Description;
  description.erase(std::remove(description.begin(), description.end(), '\0'), description.end());
  description = vb::Trim(Printable(description));
  LogOnce("Port " + Printable(p.PortNo) + (description.empty() ? "" : " (" + description + ")") + " of " +
              std::string(datafiles::kSerialPortsFile) + ": " + bad + " read as 0 (not a number).",
          "ID79");
}

// The reading rules of a port record: what the stored zeros and blanks of
// the fields stand for.
void ApplyPortReadingRules(PortSettingsRecord& p) {
  if (p.MessageLength == 0) p.MessageLength = 9999;
  if (p.MessageStart == 0) p.MessageStart = 1;
  if (IsBlankOrNul(p.IDSuffix)) p.IDSuffix = "1";
  if (IsBlankOrNul(p.CommType)) p.CommType = "1";
  if (IsBlankOrNul(p.UseAlternate)) p.UseAlternate = "0";
  if (p.OutputResults != "0") p.OutputResults = "1";
  ReadDigitFieldsAsNumbers(p);
  if (IsBlankOrNul(p.MessageEnd)) {
    int protocol = ProtocolNumber(p);
    p.MessageEnd =
        protocol == 3 ? std::string("\r") : GetProtocolTerminator(static_cast<int16_t>(protocol)).substr(0, 1);
  }
  if (p.SyncMode == 0) p.SyncMode = 1;
  // A window never stored reads as sixteen zero bytes and gets the
  // default hours. One stored end at midnight is kept, so that every
  // window the editor can store survives a reload (a window from
  // midnight to midnight is empty).
  if (AllZeroBits(p.TimeSignalFrom) && AllZeroBits(p.TimeSignalTo)) {
    p.TimeSignalFrom = 1.0 / 24;
    p.TimeSignalTo = 4.0 / 24;
  }
}

// A trigger without a valid elevation device never elevates.
template <class Trigger>
void NeverElevateWithoutDevice(Trigger& t) {
  if (ReadsAsNumber(t.ElevationDevice)) return;
  t.ElevateCalls = vb::kFalse;
  t.ElevationDevice = Blank(4);
  t.ElevationTimeout = 15;
}

}  // namespace

void ReadIntoEntry(PortSettingsRecord& entry, const RecordBuffer& stored) {
  entry = PortSettingsRecord::FromBytes(stored);
  ApplyPortReadingRules(entry);
}

void ReadIntoEntry(AlarmPointRecord& entry, const RecordBuffer& stored) {
  entry = AlarmPointRecord::FromBytes(stored);
  if (entry.Priority == 0) entry.Priority = 1;
  NeverElevateWithoutDevice(entry);
}

void ReadIntoEntry(WirelessTriggerRecord& entry, const RecordBuffer& stored) {
  entry = WirelessTriggerRecord::FromBytes(stored);
  if (!ReadsAsNumber(entry.CancelCode)) entry.CancelByPendantCode = vb::kFalse;
  if (!ReadsAsNumber(entry.ButtonID)) entry.ButtonID = "1";
  if (entry.Supervised == vb::kFalse) entry.ResetNoActivityBySecondary = vb::kFalse;
  NeverElevateWithoutDevice(entry);
}

void ReadIntoEntry(IndicatorRecord& entry, const RecordBuffer& stored) {
  entry = IndicatorRecord::FromBytes(stored);
  if (entry.IndicatorType != 1 && entry.IndicatorType != 2) entry.IndicatorType = 2;
}

void ReadIntoEntry(ScheduledEventRecord& entry, const RecordBuffer& stored) {
  // The runner's mark is its own, never loaded.
  const int16_t runState = entry.RunState;
  entry = ScheduledEventRecord::FromBytes(stored);
  entry.RunState = runState;
}

bool LoadSerialPortDatabase(bool initRuntime, int entries) {
  gHasHotStandbyPort = false;
  auto& hooks = recordLoaderHooks();
  auto initPort = [&](size_t index, const std::string& terminator) {
    if (initRuntime && hooks.initPortRuntime) hooks.initPortRuntime(index, terminator);
  };
  return RunLoader("ID79", "Error reading device record.", true, [&] {
    std::vector<size_t> created;
    LoadConfigurationFile(
        gSerialPorts, entries, datafiles::kSerialPortsFile,
        [&](PortSettingsRecord& p, size_t index) {
          ApplyPortReadingRules(p);
          if (initRuntime) initPort(index, PortTerminator(p));
          if (ProtocolNumber(p) == 12) gHasHotStandbyPort = true;
        },
        [](PortSettingsRecord& p, size_t index, bool) { p = DefaultPortSettings(index, std::move(p)); },
        [&](size_t index) {
          created.push_back(index);
          initPort(index, GetProtocolTerminator(0));
        },
        "ID79", "MaxSerialPorts");
    // Entries just created or appended hold the new-record bytes, which are
    // in the file now; in memory they read as any record read back does, so
    // that the windows and the ports see 9999, 1, "1" and so on, not zeros.
    for (size_t index : created)
      if (index < gSerialPorts.size()) ApplyPortReadingRules(gSerialPorts[index]);
  });
}

bool LoadPABXLineDatabase(int entries) {
  return RunLoader("ID80", "Error reading device record.", true, [&] {
    LoadConfigurationFile(
        gPABXLines, entries, datafiles::kPABXLinesFile, [](PabxLineRecord&, size_t) {},
        [](PabxLineRecord& r, size_t index, bool) { r = DefaultPabxLine(index); }, [](size_t) {}, "ID80",
        "MaxPABXLines");
  });
}

bool LoadMeetMeLineDatabase(int pairs) {
  return RunLoader("ID81", "Error reading device record.", true, [&] {
    LoadConfigurationFile(
        gMeetMeLines, pairs, datafiles::kMeetMeLinesFile, [](MeetMeLineRecord&, size_t) {},
        [](MeetMeLineRecord& r, size_t index, bool newFile) { r = DefaultMeetMeLine(index, newFile); },
        [](size_t) {}, "ID81", "MaxMeetMeJacks");
  });
}

// ---- table loaders ----

namespace {
size_t Entries(int n) { return n > 0 ? static_cast<size_t>(n) : 0; }
}  // namespace

bool LoadAlarmPointDatabase(int entries) {
  return RunLoader("ID82", "Error reading message record.", false, [&] {
    LoadTableFile(
        gAlarmPoints, Entries(entries), datafiles::kAlarmPointsFile,
        [](size_t i, bool) { return DefaultAlarmPoint(i); }, "ID82", "MaxAlarmPoints");
  });
}

bool LoadWirelessDatabase(int entries) {
  return RunLoader("ID85", "Error reading message record.", false, [&] {
    LoadTableFile(
        gWirelessMessages, Entries(entries), datafiles::kWirelessFile,
        [](size_t i, bool newFile) { return DefaultWirelessTrigger(i, newFile); }, "ID85", "MaxWirelessMessages");
  });
}

bool LoadAlphaPhoneDatabase(int entries) {
  return RunLoader("ID83", "Error reading message record.", false, [&] {
    LoadTableFile(
        gAlphaPhoneMessages, Entries(entries), datafiles::kAlphaPhoneFile,
        [](size_t i, bool) { return DefaultAlphaPhoneMessage(i); },
        "ID83", "MaxAlphaPhoneMessages");
  });
}

bool LoadDataStreamDatabase(int entries) {
  return RunLoader("ID84", "Error reading message record.", false, [&] {
    LoadTableFile(
        gDataStreamMessages, Entries(entries), datafiles::kDataStreamFile,
        [](size_t i, bool) { return DefaultDataStream(i); },
        "ID84", "MaxDataStreamMessages");
  });
}

bool LoadWirelessLocatorDatabase(int entries) {
  return RunLoader("ID89", "Error reading message record.", false, [&] {
    LoadTableFile(
        gWirelessLocators, Entries(entries), datafiles::kWirelessLocatorFile,
        [](size_t i, bool) { return DefaultWirelessLocator(i); },
        "ID89", "MaxWirelessMessages");
  });
}

bool LoadDukaneDatabase(int entries) {
  return RunLoader("ID86", "Error reading message record.", false, [&] {
    LoadTableFile(
        gDukaneMessages, Entries(entries), datafiles::kDukaneFile,
        [](size_t i, bool newFile) { return DefaultDukaneMessage(i, newFile); },
        "ID86", "MaxDukaneMessages");
  });
}

bool LoadVoiceMessageDatabase(int entries) {
  return RunLoader("ID104", "Error reading message record.", false, [&] {
    LoadTableFile(
        gVoiceMessages, Entries(entries), datafiles::kVoiceFile,
        [](size_t i, bool) { return DefaultVoiceMessage(i); },
        "ID104", "MaxVoiceMessages");
  });
}

bool LoadIndicatorDatabase(int32_t foreColor, int entries) {
  return RunLoader("ID112", "Error reading indicator record.", false, [&] {
    LoadTableFile(
        gIndicators, Entries(entries), datafiles::kIndicatorsFile,
        [&](size_t i, bool) { return DefaultIndicator(i, foreColor); }, "ID112", "");
  });
}

bool LoadImageDatabase(int entries) {
  return RunLoader("ID117", "Error reading image record.", false, [&] {
    LoadTableFile(
        gImages, Entries(entries), datafiles::kImagesFile,
        [](size_t i, bool) { return DefaultImage(i); },
        "ID117", "");
  });
}

// ---- schedule ----

std::string ScheduleFilePath(const std::string& setting) {
  std::string path = vb::Trim(setting);
  auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash + 1 < path.size()) {
    path = files::ResolveNoCase(path.substr(0, slash), path.substr(slash + 1));
  }
  return path;
}

bool LoadScheduledEventDatabase(const std::string& setting) {
  return RunLoader("ID118", "Error reading event record.", false, [&] {
    // Created once; later loads overwrite entries in place, so entries that
    // a shorter file does not cover keep what they held.
    if (gScheduledEvents.empty()) gScheduledEvents.assign(kScheduledEventCount, ScheduledEventRecord{});
    const std::string path = ScheduleFilePath(setting);
    if (!path.empty() && datafiles::FileExists(path)) {
      const std::vector<uint8_t> bytes = datafiles::ReadFile(path);
      const size_t whole = bytes.size() / ScheduledEventRecord::kSize;
      for (size_t i = 0; i < whole; ++i) {
        // Records past the table are skipped, not an error.
        if (i >= gScheduledEvents.size()) continue;
        const auto* at = bytes.data() + i * ScheduledEventRecord::kSize;
        ReadIntoEntry(gScheduledEvents[i],
                      RecordBuffer(std::vector<uint8_t>(at, at + ScheduledEventRecord::kSize)));
      }
      return;
    }
    if (path.empty()) vb::Raise(75);
    std::vector<uint8_t> out;
    out.reserve(gScheduledEvents.size() * ScheduledEventRecord::kSize);
    for (size_t i = 0; i < gScheduledEvents.size(); ++i) {
      gScheduledEvents[i] = DefaultScheduledEvent(i);
      AppendBytes(out, gScheduledEvents[i]);
    }
    files::WriteFileAtomic(path, out.data(), out.size());
  });
}

// ---- as the system runs them ----

bool LoadSerialPortDatabase(bool initRuntime) { return LoadSerialPortDatabase(initRuntime, gMaxSerialPorts); }
bool LoadPABXLineDatabase() { return LoadPABXLineDatabase(gMaxPABXLines); }
bool LoadMeetMeLineDatabase() { return LoadMeetMeLineDatabase(gMaxMeetMeJacks / 2); }
bool LoadAlarmPointDatabase() { return LoadAlarmPointDatabase(gMaxAlarmPoints); }
bool LoadAlphaPhoneDatabase() { return LoadAlphaPhoneDatabase(gMaxAlphaPhoneMessages); }
bool LoadDataStreamDatabase() { return LoadDataStreamDatabase(gMaxDataStreamMessages); }
bool LoadWirelessDatabase() { return LoadWirelessDatabase(gMaxWirelessMessages); }
bool LoadWirelessLocatorDatabase() { return LoadWirelessLocatorDatabase(gMaxWirelessMessages); }
bool LoadDukaneDatabase() { return LoadDukaneDatabase(gMaxDukaneMessages); }
bool LoadVoiceMessageDatabase() { return LoadVoiceMessageDatabase(gMaxVoiceMessages); }
bool LoadIndicatorDatabase() { return LoadIndicatorDatabase(gSystemSettings.IndicatorForecolor); }
bool LoadScheduledEventDatabase() { return LoadScheduledEventDatabase(gSystemSettings.ScheduledEventsFile); }

void SizeConfigurationTables() {
  gSerialPorts.assign(Entries(gMaxSerialPorts), PortSettingsRecord{});
  gPABXLines.assign(Entries(gMaxPABXLines), PabxLineRecord{});
  gMeetMeLines.assign(Entries(gMaxMeetMeJacks / 2), MeetMeLineRecord{});
}

bool LoadRecordTables(bool initDevices, const RecordTableStartHooks& hooks) {
  if (initDevices) {
    if (LoadPABXLineDatabase() && gIsMasterServer && hooks.openTelephonyBoards) hooks.openTelephonyBoards();
  }
  if (LoadMeetMeLineDatabase() && gIsMasterServer && hooks.openMeetMeBoards) hooks.openMeetMeBoards();
  LoadAlarmPointDatabase();
  LoadAlphaPhoneDatabase();
  LoadDataStreamDatabase();
  if (hooks.createPendantStates) hooks.createPendantStates();
  LoadWirelessDatabase();
  LoadWirelessLocatorDatabase();
  LoadDukaneDatabase();
  LoadVoiceMessageDatabase();
  LoadScheduledEventDatabase();
  if (!initDevices) return true;
  return LoadSerialPortDatabase(true);
}

}  // namespace orv

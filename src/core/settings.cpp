/*
 * Loads, defaults, imports and saves the server's settings, which live as one fixed-size record in
 * a file in the program folder. LoadSystemSettings reads the record into gSystemSettings, or
 * builds defaults (with values from an older installation's registry entries where its data folder
 * is found), and then derives the role, the folder paths and the administrator password from it.
 * Saves go through WriteSettingsRecord, which lays changed fields over the record now in the file
 * and replaces the file in one step. gSettingsAsStored links the two: without it a save writes the
 * whole record.
 */
#include "core/settings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <optional>

#include "core/files.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/message.h"
#include "core/registry.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "core/windows1252.h"

namespace orv {

SystemSettings gSystemSettings;
// The Master field as it stood at the last load; the save functions here leave it alone.
bool gMasterConfigured = false;

namespace {

const char* const kSettingsFileName = "Server Settings.cfg";
// OLE dates count in days, so a minute is 1/1440.
constexpr double kOneMinute = 1.0 / 1440.0;

std::function<ScreenTwips()> gScreenProvider;
// Set by a load that finds a wrong file length; cleared at the start of the next load and by a
// successful write.
bool gSettingsFileDamaged = false;
// gSystemSettings as last read from or written to the settings file: a save
// writes the fields that differ from it.
std::optional<SystemSettings> gSettingsAsStored;

// Without a provider the sizes are those of a default-constructed ScreenTwips.
ScreenTwips Screen() { return gScreenProvider ? gScreenProvider() : ScreenTwips{}; }

}  // namespace

// Install the provider before the settings are loaded: the default window sizes are computed from
// it once, in SetDefaultSettings.
void SetScreenSizeProvider(std::function<ScreenTwips()> provider) { gScreenProvider = std::move(provider); }

namespace {
const StateReset kSettingsReset([] {
  gSystemSettings = SystemSettings{};
  gMasterConfigured = false;
  gScreenProvider = nullptr;
  gSettingsFileDamaged = false;
  gSettingsAsStored.reset();
});
}  // namespace

std::string SettingsFilePath() { return files::ResolveNoCase(gProgramFolder, kSettingsFileName); }

ORV_RECORD_IMPL(SystemSettings, ORV_SYSTEM_SETTINGS_FIELDS)

// ---- legacy registry values ----

namespace {

// With std::nullopt as def a missing value comes back blank; with a text, a missing or blank value
// comes back as that text.
std::string Legacy(const std::string& section, const std::string& name, const std::optional<std::string>& def) {
  return GetRegistryValue(HKEY_LOCAL_MACHINE, gRegistryPath + section, name, def);
}

// Cuts at the first NUL, then to width, and only then drops trailing blanks, so a cut that ends on
// a blank leaves none: "abcd ef" at width 5 gives "abcd". Leading blanks are kept.
std::string LegacyText(const std::string& section, const std::string& name, size_t width) {
  std::string v = Legacy(section, name, std::string());
  size_t nul = v.find('\0');
  if (nul != std::string::npos) v.resize(nul);
  if (v.size() > width) v.resize(width);
  size_t end = v.find_last_not_of(' ');
  v.resize(end == std::string::npos ? 0 : end + 1);
  return v;
}

// A truth value: a number (non-zero is True) or the words True and False.
bool LegacyBool(const std::string& section, const std::string& name, const std::string& def) {
  // The words are tried before the number test, since that test would otherwise turn them away
  // with error 13 (Type mismatch).
  std::string v = vb::Trim(Legacy(section, name, def));
  if (vb::EqualsNoCase(v, "True")) return true;
  if (vb::EqualsNoCase(v, "False")) return false;
  if (!vb::IsNumeric(v)) vb::Raise(13);
  return vb::Val(v) != 0;
}

// True when the text's leading number is not 0 (no number counts as 0).
bool LegacyNonZero(const std::string& name, const std::string& def) {
  // Unlike LegacyBool this raises no type mismatch and knows no words: "2 x" is True, while "yes"
  // is False.
  return vb::Val(Legacy("Config", name, def)) != 0;
}

double LegacyNumber(const std::string& section, const std::string& name, const std::optional<std::string>& def) {
  std::string v = vb::Trim(Legacy(section, name, def));
  // Reached only when the default is blank or absent, as for the device IDs, which then become 0.
  if (v.empty()) return 0;
  if (!vb::IsNumeric(v)) vb::Raise(13);
  return vb::Val(v);
}

int16_t LegacyInt(const std::string& name, const std::string& def, const std::string& section = "Config") {
  return vb::CInt(LegacyNumber(section, name, def));
}

int32_t LegacyLong(const std::string& name, const std::optional<std::string>& def,
                   const std::string& section = "Config") {
  return vb::CLng(LegacyNumber(section, name, def));
}

uint8_t LegacyByte(const std::string& name, const std::string& def) {
  // Rounds before the range check: "2.5" gives 2 and "255.4" gives 255, but "255.5" rounds to 256
  // and raises 6 (Overflow).
  double v = vb::RoundHalfEven(LegacyNumber("Config", name, def));
  if (v < 0 || v > 255) vb::Raise(6);
  return static_cast<uint8_t>(v);
}

}  // namespace

// Walks the text once from left to right with the index i, through an optional date, an optional
// time and an optional AM or PM. The result is an OLE date: whole days from the date, the fraction
// from the time. Text that does not fit raises 13, which ends a running import.
double ParseLegacyDateTime(const std::string& text) {
  std::string t = vb::UCase(vb::Trim(text));
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < t.size() && t[i] == ' ') ++i;
  };
  // Reads at most maxDigits digits and leaves i on the character after them, so excess digits are
  // left for the next check to refuse. The limit also keeps v well inside an int.
  auto number = [&](int maxDigits) -> int {
    size_t start = i;
    int v = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && i - start < size_t(maxDigits))
      v = v * 10 + (t[i++] - '0');
    if (i == start) vb::Raise(13);
    return v;
  };
  double date = 0;
  skipBlanks();
  // An optional date, in the month/day/year order the settings are stored in.
  size_t slash = t.find('/');
  // A slash anywhere means that the text must begin with a full date.
  if (slash != std::string::npos) {
    int m = number(2);
    if (i >= t.size() || t[i] != '/') vb::Raise(13);
    ++i;
    int d = number(2);
    if (i >= t.size() || t[i] != '/') vb::Raise(13);
    ++i;
    size_t ys = i;
    int y = number(4);
    // Years of one or two digits turn at 30: "29" becomes 2029 and "30" becomes 1930. The test
    // counts digits, so "0029" stays 29.
    if (i - ys <= 2) y += y < 30 ? 2000 : 1900;
    if (m < 1 || m > 12 || d < 1 || d > 31) vb::Raise(13);
    vb::DateParts p;
    p.year = y;
    p.month = m;
    p.day = d;
    date = vb::ToOleDate(p);
    skipBlanks();
    // A date alone stands for midnight of that day.
    if (i == t.size()) return date;
  }
  int h = number(2), mi = 0, s = 0;
  if (i < t.size() && t[i] == ':') {
    ++i;
    mi = number(2);
    if (i < t.size() && t[i] == ':') {
      ++i;
      s = number(2);
    }
  } else if (i == t.size() || t[i] == ' ') {
    // A bare number is no time of day unless AM or PM follows.
    skipBlanks();
    if (i == t.size()) vb::Raise(13);
  }
  skipBlanks();
  if (i < t.size()) {
    // The text was trimmed and upper-cased at the start, so the rest must be exactly one of these
    // markers; seconds with a fraction, for instance, are refused.
    std::string ampm = t.substr(i);
    if (ampm == "AM" || ampm == "A") {
      if (h < 1 || h > 12) vb::Raise(13);
      // 12 AM is hour 0, while 12 PM below stays 12.
      if (h == 12) h = 0;
    } else if (ampm == "PM" || ampm == "P") {
      if (h < 1 || h > 12) vb::Raise(13);
      if (h != 12) h += 12;
    } else {
      vb::Raise(13);
    }
  }
  // Checked after the AM or PM step, so it also covers 24-hour times; 24:00 is refused.
  if (h > 23 || mi > 59 || s > 59) vb::Raise(13);
  // "1:30 PM" is 13 * 3600 + 30 * 60 = 48600 seconds, which gives 0.5625.
  double time = (h * 3600 + mi * 60 + s) / 86400.0;
  // In an OLE date before day 0 the fraction still counts forward from midnight while the sign is
  // negative: day -2 at 06:00 is -2.25, not -1.75.
  return date + (date < 0 ? -time : time);
}

// Fills gSystemSettings and sets gDatabasePath, but writes no file; LoadSystemSettings does that.
// A legacy value that cannot be converted leaves this by exception, with the fields before it
// already imported and those after it still at their defaults.
void SetDefaultSettings() {
  SystemSettings& s = gSystemSettings;
  ScreenTwips screen = Screen();

  // 1. An older installation names its data folder in the registry; only when
  //    that folder holds a device file are its other values worth importing.
  std::string legacyFolder = GetRegistryValue(HKEY_LOCAL_MACHINE, gRegistryPath + "Config", "Folder");
  size_t nul = legacyFolder.find('\0');
  if (nul != std::string::npos) legacyFolder.resize(nul);
  bool importing = false;
  if (!vb::Trim(legacyFolder).empty()) {
    // The named folder is taken even when it holds no device file; only the import of the other
    // values depends on that file.
    gDatabasePath = legacyFolder;
    importing = !files::FindNoCase(vb::Trim(legacyFolder), "Devices.DBS").empty();
  } else {
    gDatabasePath = gProgramFolder;
  }

  // 2. The defaults.
  s.Valid = true;
  // The field is cut to 250 characters, while gDatabasePath keeps the full text until
  // LoadSystemSettings sets it again from the field.
  s.Folder = gDatabasePath.substr(0, std::min<size_t>(gDatabasePath.size(), 250));
  s.RemoteFolder = "";
  s.NetworkAlertMonitoringActive = false;
  s.NetworkAlertMonitoringTime = 15;
  s.NetworkAlertIgnoreTime = 5;
  s.Master = true;
  s.UsePriorities = true;
  s.UseDigitalPTT = true;
  s.MonitorStartup = false;
  s.ControlPanelStartup = false;
  s.ImageBackcolor = 9408399;
  s.IndicatorForecolor = 16777215;
  s.IndicatorLargeIcon = true;
  s.AutoSwitch = false;
  s.AutoSwitchTime = 5;
  s.UseRemoteFolder = false;
  s.RemoteBackup = false;
  s.DialoutRings = 6;
  s.DialoutRetry = 3;
  s.DialoutRetryDelay = 30;
  s.VoiceMaxTime = 30;
  s.WAMaxPages = 1;
  s.TestPageTime = 30;
  s.NetworkAlertRemoveTime = 5;
  s.TAPSpecialMode = false;
  s.CallSignFile = "";
  s.CallSignTime = 5;
  s.CallSignDevice = 0;
  s.CallSignActive = false;
  s.Reserved = 2;
  s.SupervisionDays = 0;
  s.SupervisionStart = 0;
  // By default the supervision window runs from 00:00 to 00:01.
  s.SupervisionEnd = s.SupervisionStart + kOneMinute;
  s.WirelessIgnoreTime = 5;
  s.LastX = 400;
  s.LastY = 600;
  s.SystemMonitorState = 0;
  s.SystemMonitorLastX = 1000;
  // The window sizes leave a margin to the screen: a height of 12000 gives 10000 here and 9000 for
  // the control panel.
  s.SystemMonitorHeight = screen.height - 2000;
  s.SystemMonitorLastY = 1000;
  s.SystemMonitorWidth = screen.width - 2000;
  s.ControlPanelState = 0;
  s.ControlPanelLastX = 2000;
  s.ControlPanelHeight = screen.height - 3000;
  s.ControlPanelLastY = 2000;
  s.ControlPanelWidth = screen.width - 3000;
  // Needs ControlPanelHeight set above: the splitter starts at 70 percent of it, so 9000 gives
  // 6300.
  s.ControlPanelSplitterLastY = vb::CLng(s.ControlPanelHeight * 0.7);
  s.AdminEmail = "";
  s.AdminDevice = 0;
  s.NoActivityActive = false;
  s.NoActivityTime = 180;
  s.NoActivityMessage = "";
  {
    std::string events = files::Join(gDatabasePath, "System/PPM_Events.DBS");
    s.ScheduledEventsFile = events.substr(0, std::min<size_t>(events.size(), 250));
  }
  s.EmailActive = false;
  s.EmailDeviceID = 0;
  s.EmailInterval = 60;
  s.EmailKeywordFilter = "";
  s.EmailSenderFilter = "";
  s.EmailDownload = false;
  s.UserInfo = "";
  s.Append = false;
  s.AppendTo = 1;
  s.ShowHelpMessage = true;
  s.ReservedText1 = "";
  s.ReservedText2 = "";
  s.ForwardType = 1;
  s.EmailIncludeHeader = false;
  s.RestrictVisualControlPanelModifications = false;
  s.DeviceIDFrom = 1;
  s.DeviceIDTo = 9999;
  s.AudioAlertFile = "";
  s.AudioAlertRepeat = true;
  s.EmailDeleteProcessed = false;
  s.TTSVoiceSpeed = -3;
  s.PrePageDelay = 0;

  if (!importing) return;

  // 3. The old registry values over the defaults, in field order; a value that
  //    cannot be converted ends the import here (the caller reports it).
  const std::string C = "Config";
  // The default texts passed below repeat the values of step 2, so a missing entry gives the same
  // result as no import. Change a default in both places. Fields that have no line here keep their
  // step 2 value.
  s.RemoteFolder = LegacyText(C, "RemoteFolder", 250);
  s.NetworkAlertMonitoringActive = LegacyBool(C, "NetworkAlertMonitoringActive", "0");
  s.NetworkAlertMonitoringTime = LegacyInt("Network Alert MonitoringTime", "15");
  s.NetworkAlertIgnoreTime = LegacyInt("NetworkAlertIgnoreTime", "5");
  s.Master = LegacyNonZero("Master", "1");
  s.UsePriorities = LegacyNonZero("UsePriorities", "1");
  s.UseDigitalPTT = LegacyNonZero("UseDigitalPTT", "1");
  s.MonitorStartup = LegacyNonZero("MonitorStartup", "0");
  s.ControlPanelStartup = LegacyNonZero("ControlPanelStartup", "0");
  s.ImageBackcolor = LegacyLong("ImageBackcolor", "9408399");
  s.IndicatorForecolor = LegacyLong("IndicatorForecolor", "16777215");
  s.IndicatorLargeIcon = LegacyNonZero("IndicatorLargeIcon", "1");
  s.AutoSwitch = LegacyBool(C, "AutoSwitch", "0");
  s.AutoSwitchTime = LegacyInt("AutoSwitchTime", "5");
  s.UseRemoteFolder = LegacyBool(C, "UseRemoteFolder", "0");
  s.RemoteBackup = LegacyBool(C, "RemoteBackup", "0");
  s.DialoutRings = LegacyInt("DialoutRings", "6");
  s.DialoutRetry = LegacyInt("DialoutRetry", "3");
  s.DialoutRetryDelay = LegacyInt("DialoutRetryDelay", "30");
  s.VoiceMaxTime = LegacyLong("VoiceMaxTime", "30");
  s.WAMaxPages = LegacyInt("WAMaxPages", "1");
  s.TestPageTime = LegacyLong("TestPageTime", "30");
  s.NetworkAlertRemoveTime = LegacyInt("NetworkAlertRemoveTime", "5");
  s.TAPSpecialMode = LegacyNonZero("TAPSpecialMode", "0");
  s.CallSignFile = LegacyText(C, "CallSignFile", 250);
  s.CallSignTime = LegacyInt("CallSignTime", "5");
  s.CallSignDevice = LegacyLong("CallSignDevice", std::string());
  s.CallSignActive = LegacyBool(C, "CallSignActive", "0");
  s.SupervisionDays = LegacyByte("SupervisonDays", "0");
  s.SupervisionStart = ParseLegacyDateTime(Legacy(C, "SupervisionStart", "12:00 AM"));
  // The end is not read from the registry but again set one minute after the imported start.
  s.SupervisionEnd = s.SupervisionStart + kOneMinute;
  s.WirelessIgnoreTime = LegacyInt("WirelessIgnoreTime", "5");
  s.LastX = LegacyLong("LastX", "400");
  s.LastY = LegacyLong("LastY", "600");
  s.SystemMonitorState = LegacyInt("SystemMonitorState", "0");
  s.SystemMonitorLastX = LegacyLong("System Monitor LastX", "1000");
  s.SystemMonitorHeight = LegacyLong("SystemMonitorHeight", std::to_string(screen.height - 2000));
  s.SystemMonitorLastY = LegacyLong("System Monitor LastY", "1000");
  s.SystemMonitorWidth = LegacyLong("SystemMonitorWidth", std::to_string(screen.width - 2000));
  s.ControlPanelState = LegacyInt("ControlPanelState", "0");
  s.ControlPanelLastX = LegacyLong("ControlPanelLastX", "2000");
  s.ControlPanelHeight = LegacyLong("ControlPanelHeight", std::to_string(screen.height - 3000));
  s.ControlPanelLastY = LegacyLong("ControlPanelLastY", "2000");
  s.ControlPanelWidth = LegacyLong("ControlPanelWidth", std::to_string(screen.width - 3000));
  // Must follow the import of ControlPanelHeight, because the default position is 70 percent of
  // the imported height, not of the default one.
  s.ControlPanelSplitterLastY =
      LegacyLong("ControlPanelSplitterLastY", std::to_string(vb::CLng(s.ControlPanelHeight * 0.7)));
  s.AdminEmail = LegacyText(C, "AdminEmail", 100);
  s.AdminDevice = LegacyLong("AdminDevice", std::string());
  s.NoActivityActive = LegacyBool(C, "NoActivityActive", "0");
  s.NoActivityTime = LegacyInt("NoActivityTime", "180");
  s.NoActivityMessage = LegacyText(C, "NoActivityMessage", 250);
  s.EmailActive = LegacyBool("Email", "Active", "0");
  // No default is given, so a missing value arrives blank and LegacyNumber makes it 0.
  s.EmailDeviceID = LegacyLong("DeviceID", std::nullopt, "Email");
  s.EmailInterval = LegacyInt("Interval", "60", "Email");
  s.EmailKeywordFilter = LegacyText("Email", "KeywordFilter", 50);
  s.EmailSenderFilter = LegacyText("Email", "SenderFilter", 100);
  s.EmailDownload = LegacyBool("Email", "Download", "0");
  s.UserInfo = LegacyText(C, "UserInfo", 50);
  s.Append = LegacyBool(C, "Append", "0");
  s.AppendTo = LegacyByte("AppendTo", "1");
  s.ShowHelpMessage = LegacyBool(C, "ShowHelpMessage", "1");
}

// ---- load and save ----

namespace {

// Set while LoadSystemSettingsQuietly reads: the notices wait for the top of
// the loop.
bool gSettingsNoticesLater = false;

// Shows the text at once, or queues it when gSettingsNoticesLater is set. Both ways leave buttons
// at 0, so Ok is the only answer and nothing here depends on a reply.
void TellSettingsNotice(const std::string& text, int icon) {
  if (!gSettingsNoticesLater) {
    ShowMessage(text, 0, 0, icon);
    return;
  }
  MessageRequest r;
  r.prompt = text;
  r.icon = icon;
  runtime().showNoticeLater(r);
}

void ShowSettingsError(const vb::VbError& e, const std::string& otherText) {
  // 75 (Path/File access error) and 76 (Path not found) concern the folder rather than the file's
  // content, so the message names the folder to check.
  if (e.number == 75 || e.number == 76) {
    TellSettingsNotice("Please confirm that the folder " + PathInText(gProgramFolder) +
                           " exists and that you have the appropriate access permissions.",
                       kIconCritical);
  } else {
    TellSettingsNotice(otherText, kIconExclamation);
  }
}

// The text mentions the standby role according to gSystemSettings.Master, so the caller must have
// settled the role first.
void ReportDamagedSettings(const std::string& path, long long length) {
  // The log and the terminal get the path's bytes, the message its letters.
  const auto text = [&](const std::string& named) {
    return "The settings file " + named + " is damaged: it is " + std::to_string(length) + " bytes long where " +
           std::to_string(SystemSettings::kSize) +
           " bytes are expected. The server runs with the settings as far as they could be read" +
           (gSystemSettings.Master ? "" : " (as a standby server)") +
           ". Please check the settings in Configure and save them.";
  };
  LogError(text(path), "ID128");
  std::fprintf(stderr, "%s: %s\n", gAppName.c_str(), text(path).c_str());
  std::fflush(stderr);
  TellSettingsNotice(text(PathInText(path)), kIconExclamation);
}

// A failed read or write of the settings file, logged and shown.
void ReportSettingsFailure(const std::exception& e, const char* tag, const std::string& otherText) {
  const vb::VbError err = vb::ErrorOf(e);
  LogError(err, tag);
  ShowSettingsError(err, otherText);
}

}  // namespace

namespace {
// What the loader reads otherwise than stored, in memory only.
void ApplySettingsReadingRules(SystemSettings& s) {
  // A zero, as in a record that never had these fields written, stands for the full range 1 to
  // 9999, the same as the defaults.
  if (s.DeviceIDFrom == 0) s.DeviceIDFrom = 1;
  if (s.DeviceIDTo == 0) s.DeviceIDTo = 9999;
}
}  // namespace

// Loading and saving apply the same reading rules, so the settings in memory after a save equal
// what a fresh load would give.
SystemSettings ReadSystemSettingsRecord(const RecordBuffer& stored) {
  SystemSettings s = SystemSettings::FromBytes(stored);
  ApplySettingsReadingRules(s);
  return s;
}

namespace {

// Writes the record that merge builds from the file's record (empty when the
// file does not hold one whole), through a temporary file; then it is the
// settings as stored and in memory.
bool WriteSettingsRecord(const std::function<RecordBuffer(const RecordBuffer& stored)>& merge) {
  try {
    const std::string path = SettingsFilePath();
    RecordBuffer stored;
    // A missing file or one of another length leaves stored empty, which tells merge that there is
    // no record to build on.
    if (recfile::Length(path) == static_cast<long long>(SystemSettings::kSize))
      stored = recfile::Read(path, 1, SystemSettings::kSize);
    const RecordBuffer written = merge(stored);
    // The file comes before the variables: if the write throws, gSystemSettings and
    // gSettingsAsStored stay as they were and the function returns false.
    files::WriteFileAtomic(path, written.data(), written.size());
    // Taken from the written bytes, not from the caller's values, so memory holds what fitted into
    // the fixed-width fields.
    gSystemSettings = ReadSystemSettingsRecord(written);
    gSettingsAsStored = gSystemSettings;
    gSettingsFileDamaged = false;
    return true;
  } catch (const std::exception& e) {
    ReportSettingsFailure(e, "ID145", "Error writing system settings.");
    return false;
  }
}

// The whole of gSystemSettings: a new installation's defaults, or settings
// never read from the file.
bool WriteNewSettings() {
  const RecordBuffer whole = gSystemSettings.ToBytes();
  return WriteSettingsRecord([&](const RecordBuffer&) { return whole; });
}

}  // namespace

// Handles four cases: a whole valid record, an empty or invalid one, a file of the wrong length,
// and no file. All four return true, even when new defaults could not be written; false means that
// an exception ended the load.
bool LoadSystemSettings() {
  try {
    std::string path = SettingsFilePath();
    gSettingsFileDamaged = false;
    // Cleared before anything can throw, so that after a failed load no older state is used for
    // comparison.
    gSettingsAsStored.reset();
    bool readWhole = false;
    if (files::Exists(path)) {
      // A short file reads its missing bytes as zero: an empty file has
      // Valid 0 and starts from the defaults (and the legacy import).
      const long long length = recfile::Length(path);
      gSystemSettings = SystemSettings::FromBytes(recfile::Read(path, 1, SystemSettings::kSize));
      // Length 0 is left out on purpose: an empty file counts as a new installation, not as
      // damage. A file that is too long counts as damaged, like one that is too short.
      if (length != 0 && length != static_cast<long long>(SystemSettings::kSize)) {
        // Cut or damaged: the administrator hears of it, and the file stays
        // as it is until the settings are saved. The role stays as read (a
        // cut file gives a standby): defaults never make a damaged standby a
        // second master.
        if (!gSystemSettings.Valid) {
          SetDefaultSettings();
          // SetDefaultSettings has just set Master to true, so this has to come after it.
          gSystemSettings.Master = false;
        }
        gSettingsFileDamaged = true;
        ReportDamagedSettings(path, length);
      } else if (!gSystemSettings.Valid) {
        SetDefaultSettings();
        WriteNewSettings();
      } else {
        readWhole = true;
      }
    } else {
      SetDefaultSettings();
      WriteNewSettings();
    }
    gIsMasterServer = gSystemSettings.Master;
    gMasterConfigured = gSystemSettings.Master;
    // Runs before the copy to gSettingsAsStored, so that a replaced zero does not look like a
    // change at the next save.
    ApplySettingsReadingRules(gSystemSettings);
    // The settings as stored: what a save compares against. Defaults that
    // could not be written, or a damaged file, leave none, and the next save
    // writes the record whole.
    if (readWhole) gSettingsAsStored = gSystemSettings;
    LoadAdminPassword();
    // Replaces whatever SetDefaultSettings put into gDatabasePath; from here on the stored field
    // decides.
    gDatabasePath = vb::Trim(gSystemSettings.Folder);
    gSecondaryPath = vb::Trim(gSystemSettings.RemoteFolder);
    gDatabaseExists = !gDatabasePath.empty() && !files::FindNoCase(gDatabasePath, "Devices.DBS").empty();
    return true;
  } catch (const std::exception& e) {
    ReportSettingsFailure(e, "ID128", "Error reading system settings.");
    return false;
  }
}

bool LoadSystemSettingsQuietly() {
  // The flag spans the whole load, including the writing of new defaults, so notices from either
  // are queued.
  gSettingsNoticesLater = true;
  const bool loaded = LoadSystemSettings();
  gSettingsNoticesLater = false;
  return loaded;
}

bool SettingsFileDamaged() { return gSettingsFileDamaged; }

// Only fields that differ between shown and edited are meant to reach the file. If LastX is 400 in
// both while the file now holds 500, the 500 stays, and gSystemSettings takes it over with the
// write.
bool SaveSystemSettingsChanges(const SystemSettings& shown, const SystemSettings& edited) {
  const RecordBuffer before = shown.ToBytes(), after = edited.ToBytes();
  return WriteSettingsRecord([&](const RecordBuffer& stored) {
    return ChangedFieldsOver(SystemSettings::Layout(), stored, before, after);
  });
}

bool SaveSystemSettings() {
  // Nothing to compare with after a damaged file, a failed load or defaults that could not be
  // written, so every field is written.
  if (!gSettingsAsStored) return WriteNewSettings();
  // A copy, because a successful write replaces gSettingsAsStored while the call below is still
  // running.
  const SystemSettings stored = *gSettingsAsStored;
  return SaveSystemSettingsChanges(stored, gSystemSettings);
}

}  // namespace orv

#include "setup/configuration.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "alerts/capabilities.h"
#include "console/status_line.h"
#include "core/data_folder_tree.h"
#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/message.h"
#include "core/registry.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/startup.h"
#include "core/timers.h"
#include "core/vb.h"
#include "core/windows1252.h"
#include "core/work_scope.h"
#include "outputs/service_folders.h"
#include "protocols/serial_ports.h"
#include "queue/distributor.h"
#include "queue/inbox.h"
#include "queue/page_owner.h"
#include "queue/pages_in_hand.h"
#include "queue/pccard.h"
#include "queue/queue_files.h"
#include "queue/queue_sweep.h"
#include "queue/standby_markers.h"
#include "queue/whole_move.h"
#include "records/backup.h"
#include "records/data_files.h"
#include "records/device.h"
#include "records/loaders.h"
#include "records/record_lists.h"

namespace orv {

namespace {

constexpr const char* kPathNotValid = "Path is not valid. Please confirm database location.";
constexpr const char* kSecondaryPathMessage =
    "Path does not exists or database file not found in this location. Valid path is required for Secondary "
    "Server activities. \r\nPlease confirm database location or cancel Secondary Server activities.";

void Call(const std::function<void()>& f) {
  if (f) f();
}

// What a path names: a folder, something else, or nothing. A name the file
// system rejects (too long, an empty part of it) raises error 52, any other
// failure its own error. Asked through the folder gate: a folder that does
// not answer raises the error that names it.
enum class PathKind { Missing, Folder, Other };
PathKind LookAt(const std::string& path) {
  return FolderGatedRead(path, [path] {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::Other;
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) return PathKind::Missing;
    if (err == ENAMETOOLONG || err == EINVAL || err == ELOOP) vb::Raise(52);
    throw vb::VbException(vb::ErrorFromErrno(err, path));
  });
}

bool FileExistsAt(const std::string& path) { return !path.empty() && LookAt(path) == PathKind::Other; }

// A file named in the data folder's way: the last part found without regard
// to case.
bool DataFileExists(const std::string& folder, std::string_view name) {
  return FileExistsAt(datafiles::Resolve(folder, name));
}

// The blocking part of Configure's look at a secondary folder: whether it
// opens, the role its Mode.txt gives, and whether its device file is there.
FolderLook SecondaryFolderLook(const std::string& folder) {
  FolderLook look = LookAtFolder(folder);
  if (!look.opens) return look;
  try {
    look.fileThere = DataFileExists(folder, datafiles::kDevicesFile);
  } catch (const vb::VbException&) {
    look.fileThere = false;
  }
  return look;
}

// The secondary folder a Save or Backup Now names, looked at through the
// folder gate: it may be a share that hangs, and the window's thread never
// waits for it longer than the bound (nor at all while it is known not to
// answer). One that does not answer is not answered.
FolderLook LookAtSecondaryFolder(const std::string& folder) {
  try {
    FolderLook look = FolderGatedRead(folder, [folder] { return SecondaryFolderLook(folder); });
    look.answered = true;
    return look;
  } catch (const vb::VbException&) {
    return FolderLook{};
  }
}

std::string SecondaryNotAnsweringMessage(const std::string& folder) {
  return "The Secondary Path folder " + PathInText(folder) +
         " does not answer (its share may hang).\r\nPlease confirm that it can be reached, or cancel Secondary "
         "Server activities.";
}

void Fail(const ConfigureContext& ctx, int tab, ConfigField field) {
  if (tab >= 0 && ctx.selectTab) ctx.selectTab(tab);
  if (ctx.focus) ctx.focus(field);
}

int Message(const std::string& text, int buttons, int defaultButton, int icon) {
  return ShowMessage(text, buttons, defaultButton, icon);
}

// The first path box whose bytes the settings record cannot hold whole: the
// record would cut the path, which would then name another folder or file.
// Told with the box's caption, the tab and the box in front; false then.
bool PathsFitTheirFields(const ConfigValues& v, const ConfigureContext& ctx) {
  struct PathBox {
    const std::string& path;
    std::string_view field;
    const char* caption;
    int tab;
    ConfigField control;
  };
  const PathBox boxes[] = {
      {v.path, "Folder", "Database Path", kTabDatabaseLocation, ConfigField::DatabasePath},
      {v.pathRemote, "RemoteFolder", "Secondary Path", kTabDatabaseLocation, ConfigField::SecondaryPath},
      {v.audioAlertFile, "AudioAlertFile", "Audio Alert File", kTabSystemSettings, ConfigField::AudioAlertFile},
      {v.callSignFile, "CallSignFile", "Call Sign File", kTabMessages, ConfigField::CallSignFile},
  };
  for (const PathBox& b : boxes) {
    size_t width = 0;
    for (const RecordFieldInfo& f : SystemSettings::Layout())
      if (f.name == b.field) width = f.width;
    const size_t needs = vb::Trim(b.path).size();
    if (needs <= width) continue;
    Message(std::string("The ") + b.caption + " is too long to be stored: it takes " + std::to_string(needs) +
                " bytes, and the settings hold " + std::to_string(width) + ". Please choose a shorter path.",
            0, 0, kIconExclamation);
    Fail(ctx, b.tab, b.control);
    return false;
  }
  return true;
}

// The administrator or call-sign device questions of Save, asked of the
// device file of dataFolder, the data folder the Save sets (not the one it
// leaves); false when Save must stop (focus and tab already set).
bool ConfirmDevice(const std::string& dataFolder, const std::string& boxText, int tab, bool tabBeforeMissing,
                   ConfigField field, const ConfigureContext& ctx) {
  // A device file that cannot be read (a standby's data folder on the
  // master's share that does not answer) is told as such where it is read,
  // never as a device that does not exist, and no question follows. A folder
  // that holds no device file yet (a new one) holds no device.
  std::vector<DeviceRecord> devices;
  const DeviceFound found = FindDeviceIn(dataFolder, devices, boxText);
  if (found == DeviceFound::kUnread) {
    Fail(ctx, tab, field);
    return false;
  }
  if (found != DeviceFound::kInUse) {
    if (tabBeforeMissing && ctx.selectTab) ctx.selectTab(tab);
    Message("Device " + boxText + " does not exist.", 0, 1, kIconExclamation);
    if (ctx.focus) ctx.focus(field);
    return false;
  }
  // Asked of the record read, not of the file again.
  const bool acceptsText = RecordAcceptsText(devices.front());
  int answer = kMsgYes;
  if (acceptsText && RecordNeedsFormatting(devices.front())) {
    answer = Message("Device " + boxText +
                         " requires additional parameters to format the text message.\r\nThe device default "
                         "parameters will be used to format the text message for this device. Continue? ",
                     4, kMsgNo, kIconQuestion);
  } else if (!acceptsText) {
    answer = Message("Device " + boxText +
                         " can not receive a text message. Instead, the device default alert will be used. "
                         "Continue? ",
                     4, kMsgNo, kIconQuestion);
  }
  if (answer != kMsgYes) {
    Fail(ctx, tab, field);
    return false;
  }
  return true;
}

// The ports in an exchange, in words: "COM 1" or "COM 1, COM 3".
std::string BusySerialPorts() {
  std::string out;
  for (size_t i = 0; i < gPortStates.size(); ++i)
    if (gPortStates[i].State > 0) out += (out.empty() ? "COM " : ", COM ") + std::to_string(i + 1);
  return out;
}

void WaitForSerialPorts(const ConfigureContext& ctx) {
  if (!IsSerialPortBusy()) return;
  if (ctx.setBusy) ctx.setBusy(true);
  std::string kept = StatusMessage();
  const std::string notice = "Saving: waiting up to " + std::to_string(kSerialPortWait.count()) +
                             " seconds for the exchange on " + BusySerialPorts() + " to end...";
  if (ctx.showWait) ctx.showWait(notice);
  ReportStatus(notice);
  // The port timer keeps serving the ports inside the wait, so the exchange
  // can end and free its port. Equipment that does not answer would keep it
  // for ever: past the limit the Save goes on, and the rebuild of the ports
  // hands the page of an exchange cut short back, to be sent again.
  const SteadyTimePoint end = runtime().steadyNow() + kSerialPortWait;
  while (IsSerialPortBusy() && runtime().steadyNow() < end) runtime().waitEvents(50);
  if (IsSerialPortBusy())
    LogError("Configure's Save did not wait any longer for the exchange on " + BusySerialPorts() +
                 " to end: the ports are set up anew and a page they held is sent again.",
             "ID37", false);
  if (ctx.showWait) ctx.showWait("");
  if (ctx.setBusy) ctx.setBusy(false);
  // The line comes back to what it said before the wait, unless a newer
  // message came meanwhile (a page's end, an alarm): that one stands.
  if (StatusMessage() == notice) ReportStatus(kept);
}

double TimeOfDay(int hour, int minute) { return (hour * 60 + minute) / 1440.0; }

// The settings record with the fields of the dialog taken from v.
SystemSettings ConfigSettingsFrom(SystemSettings s, const ConfigValues& v) {
  s.Folder = v.path;
  s.RemoteFolder = v.pathRemote;
  s.Master = v.master;
  s.NetworkAlertMonitoringActive = v.networkAlert;
  s.NetworkAlertMonitoringTime = static_cast<int16_t>(BoxValue(v.networkAlertTime));
  s.NetworkAlertIgnoreTime = static_cast<int16_t>(BoxValue(v.networkAlertIgnoreTime));
  s.UsePriorities = v.usePriorities;
  s.MonitorStartup = v.systemMonitor;
  s.ControlPanelStartup = v.visualControlPanel;
  s.IndicatorLargeIcon = v.largeIndicatorIcons;
  s.RestrictVisualControlPanelModifications = v.restrictPanel;
  s.ImageBackcolor = v.backcolor;
  s.IndicatorForecolor = v.forecolor;
  s.AudioAlertFile = vb::Trim(v.audioAlertFile);
  s.AudioAlertRepeat = v.audioAlertRepeat;
  s.AutoSwitch = v.autoSwitch;
  s.AutoSwitchTime = static_cast<int16_t>(BoxValue(v.autoSwitchTime));
  s.UseRemoteFolder = v.useRemote;
  s.RemoteBackup = v.backup;
  s.DialoutRings = static_cast<int16_t>(BoxValue(v.dialoutRings));
  s.DialoutRetry = static_cast<int16_t>(BoxValue(v.dialoutRetryCount));
  s.DialoutRetryDelay = static_cast<int16_t>(BoxValue(v.dialoutRetryDelay));
  s.VoiceMaxTime = static_cast<int32_t>(BoxValue(v.maxVoiceTime));
  s.WAMaxPages = static_cast<int16_t>(BoxValue(v.maxWAPages));
  s.TestPageTime = static_cast<int32_t>(BoxValue(v.testPageTime));
  s.PrePageDelay = static_cast<int16_t>(BoxValue(v.prePageDelay));
  s.NetworkAlertRemoveTime = static_cast<int16_t>(BoxValue(v.networkAlertRemoveTime));
  s.TTSVoiceSpeed = static_cast<int16_t>(v.ttsVoiceSpeed);
  s.TAPSpecialMode = v.tapManualMode;
  s.CallSignActive = v.callSign;
  s.CallSignTime = static_cast<int16_t>(BoxValue(v.callSignTime));
  s.CallSignDevice = static_cast<int32_t>(BoxValue(v.callSignDevice));
  s.CallSignFile = vb::Trim(v.callSignFile);
  s.SupervisionDays = v.weekdays;
  s.SupervisionStart = TimeOfDay(v.fromHour, v.fromMinute);
  s.SupervisionEnd = s.SupervisionStart + 1.0 / 1440.0;
  s.DeviceIDFrom = static_cast<int16_t>(BoxValue(v.deviceIDFrom));
  s.DeviceIDTo = static_cast<int16_t>(BoxValue(v.deviceIDTo));
  s.WirelessIgnoreTime = static_cast<int16_t>(BoxValue(v.wirelessIgnoreTime));
  s.AdminEmail = vb::Trim(v.adminEmail);
  s.AdminDevice = static_cast<int32_t>(BoxValue(v.adminDevice));
  s.NoActivityActive = v.noActivity;
  s.NoActivityTime = static_cast<int16_t>(BoxValue(v.noActivityTime));
  s.NoActivityMessage = vb::Trim(v.noActivityMessage);
  // A schedule file that cannot be found (by the loader's own lookup, which
  // ignores the letter case of its name) gives way to the data folder's
  // default.
  bool eventsExist = false;
  try {
    eventsExist = FileExistsAt(ScheduleFilePath(s.ScheduledEventsFile));
  } catch (const vb::VbException&) {
  }
  if (!eventsExist) s.ScheduledEventsFile = files::Join(v.path, "System/PPM_Events.DBS");
  return s;
}

// Writes the settings file with the fields the user changed
// (SaveSystemSettingsChanges). False after a failed write, which was logged
// and shown.
bool WriteValues(const ConfigValues& v, const ConfigValues& shown) {
  return SaveSystemSettingsChanges(ConfigSettingsFrom(gSystemSettings, shown), ConfigSettingsFrom(gSystemSettings, v));
}

// The runtime state from the controls, once the settings file holds them, so
// that nothing runs on settings the file does not hold.
void ApplyRunningValues(const ConfigValues& v) {
  // A change of role leaves no counted hand-over untold.
  if (gIsMasterServer != v.master) pageowner::TellHandOvers("ID36");
  gDatabasePath = v.path;
  gSecondaryPath = v.pathRemote;
  gIsMasterServer = v.master;
  // Work in steps begun for the former role or folders stops at its next
  // step.
  NoteRoleAndFolders();
}

// The status line of the last Save's move of the former data folder's pages:
// shown again once the Save has set up the menus, whose reload of the device
// list writes the line.
struct StatusText {
  std::string text;
  bool error = false;
};
std::optional<StatusText> gFolderMoveLine;
const StateReset kConfigurationReset([] { gFolderMoveLine.reset(); });

void ShowFolderMoveLine() {
  if (gFolderMoveLine) ReportStatus(gFolderMoveLine->text, gFolderMoveLine->error, gFolderMoveLine->error ? 0 : -1);
}

// A change of the data folder leaves no page in the former one, where nothing
// serves it any more: every page there whose end is not recorded (the inbox,
// the copies waiting in each service folder, the pages in hand that no output
// holds, among them those the outputs gave back) is placed in the same folder
// of the new data folder before the Save applies (WholePagesMove), and goes
// from the former one once the settings hold the new folder. The log and the
// status line count them; the status line is in the error colour, standing
// until the next message, when a folder could not be listed or the former
// folder cannot be reached.
// Whether the former data folder can be listed within the bound: the look
// a start's finishing of a move cut short makes too.
bool FormerFolderAnswers(const std::string& former) { return queuefiles::FormerFoldersAnswer({former})[0]; }

void TellFolderMove(const StatusText& line) {
  LogError(line.text, "ID36", false);
  gFolderMoveLine = line;
  ShowFolderMoveLine();
}

void TellFormerFolderUnreachable(const std::string& former, const std::string& queue) {
  TellFolderMove({"Data folder changed: the former data folder " + former +
                      " cannot be reached; the pages it holds stay there until it is the data folder again or they "
                      "are moved into " + queue + ".",
                  true});
}

void TellPagesMoved(const std::string& formerQueue, const std::string& queue, const queuefiles::PagesMove& moved) {
  TellFolderMove({"Data folder changed: " + moved.Counts() + " of the former " + formerQueue + " moved into " + queue +
                      ".",
                  moved.inbox.failed + moved.failed > 0 || !moved.unreachable.empty()});
}

constexpr const char* kFoldersMessage =
    "Unable to create working folders. Please confirm that you have the appropriate access permissions.";

// What stops a Save before anything of it applies: the folder or file and
// why, for the log and the message.
struct SaveObstacle {
  std::string what;
  std::string why;
  bool file = false;  // a data file, not a folder
  bool silent = false;  // the folder does not answer: why says so, naming it
};

// Whether a file can be made in folder, as the server's writes there will
// make them: a hidden file made and removed again (the rights, an immutable
// folder and a read-only mount all refuse it). 0 or the error.
int WriteProbe(const std::string& folder) {
  const std::string probe = files::Join(folder, ".WriteCheck." + std::to_string(::getpid()));
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  ::close(fd);
  ::unlink(probe.c_str());
  return 0;
}

std::string Cause(int err, const std::string& path) { return vb::ErrorFromErrno(err, path).description; }

// The entries of folder named "*.DBS" of any kind (a FIFO or a folder under
// a record's name among them), full paths.
std::vector<std::string> RecordEntries(const std::string& folder) {
  std::vector<std::string> out;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() > 4 && vb::UCase(name.substr(name.size() - 4)) == ".DBS") out.push_back(files::Join(folder, name));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// Whether a record file that is there can be read as one: a regular file,
// opened without waiting (a FIFO under its name would hold the loader).
std::optional<SaveObstacle> CheckRecordFile(const std::string& record) {
  struct stat st;
  if (::stat(record.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;  // made by the Save, or not needed
    return SaveObstacle{record, "cannot be read (" + Cause(errno, record) + ")", true};
  }
  if (S_ISDIR(st.st_mode)) return SaveObstacle{record, "is a folder, not a record file", true};
  if (!S_ISREG(st.st_mode)) return SaveObstacle{record, "is not a regular file, not a record file", true};
  const int fd = ::open(record.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return SaveObstacle{record, "cannot be read (" + Cause(errno, record) + ")", true};
  ::close(fd);
  return std::nullopt;
}

// Everything the apply of a Save on the data folder dataFolder will need,
// checked before any of it applies: each folder of its tree, and each further
// folder (more, below it, parents first) that the move of pages and the
// outputs write into, is there and can be written, or can be made (in a
// folder that is there and can be written, or one the apply makes itself);
// the records the devices load from it are regular files that can be read;
// and a device file the Save has to make has room.
std::optional<SaveObstacle> CheckDataFolderTreeHere(const std::string& dataFolder,
                                                    const std::vector<std::string>& more,
                                                    std::vector<std::string>& toMake) {
  std::set<std::string> made;
  auto check = [&](const std::string& folder) -> std::optional<SaveObstacle> {
    const std::string parent = files::FolderOf(folder);
    PathKind kind;
    try {
      kind = LookAt(folder);
    } catch (const vb::VbException& e) {
      return SaveObstacle{folder, "cannot be examined (" + e.error.description + ")"};
    }
    if (kind == PathKind::Other) return SaveObstacle{folder, "is not a folder"};
    if (kind == PathKind::Folder) {
      if (const int e = WriteProbe(folder)) return SaveObstacle{folder, "cannot be written (" + Cause(e, folder) + ")"};
      return std::nullopt;
    }
    if (made.count(parent) == 0) {
      // Made one level only, never above the data folder.
      const PathKind above = LookAt(parent);
      if (above == PathKind::Other) return SaveObstacle{folder, "cannot be made: " + parent + " is not a folder"};
      if (above == PathKind::Missing)
        return SaveObstacle{folder, "cannot be made: its parent folder " + parent + " does not exist"};
      if (const int e = WriteProbe(parent))
        return SaveObstacle{folder, "cannot be made in " + parent + " (" + Cause(e, parent) + ")"};
    }
    made.insert(folder);
    toMake.push_back(folder);
    return std::nullopt;
  };
  try {
    if (auto o = check(dataFolder)) return o;
    for (const std::string& name : DataFolderTree())
      if (auto o = check(files::Join(dataFolder, name))) return o;
    for (const std::string& folder : more)
      if (auto o = check(folder)) return o;
    std::vector<std::string> records{datafiles::Resolve(dataFolder, datafiles::kDevicesFile),
                                     datafiles::Resolve(dataFolder, datafiles::kPresetTextFile)};
    for (const char* sub : {"System", "Global"})
      for (const std::string& record : RecordEntries(files::Join(dataFolder, sub))) records.push_back(record);
    for (const std::string& record : records)
      if (auto o = CheckRecordFile(record)) return o;
    // The device file the apply makes needs its whole size.
    const std::string devices = datafiles::Resolve(dataFolder, datafiles::kDevicesFile);
    struct statvfs fsInfo;
    if (LookAt(devices) == PathKind::Missing && LookAt(dataFolder) == PathKind::Folder &&
        ::statvfs(dataFolder.c_str(), &fsInfo) == 0) {
      const unsigned long long room = static_cast<unsigned long long>(fsInfo.f_bavail) * fsInfo.f_frsize;
      const unsigned long long needed = static_cast<unsigned long long>(DeviceRecord::kSize) * DeviceRecord::kMaxDevices;
      if (room < needed)
        return SaveObstacle{devices, "cannot be made: the disk is full (" + std::to_string(room) + " bytes free, " +
                                         std::to_string(needed) + " needed; " + Cause(ENOSPC, devices) + ")"};
    }
  } catch (const vb::VbException& e) {
    return SaveObstacle{dataFolder, "cannot be examined (" + e.error.description + ")"};
  }
  return std::nullopt;
}

// The checks above, made by the data folder's worker through the folder
// gate: a folder typed into the box, or a standby's data folder on the
// master's share, may hang. One that does not answer stops the Save, named.
// toMake gets the folders that are not there, parents first: those the
// apply makes.
std::optional<SaveObstacle> CheckDataFolderTree(const std::string& dataFolder, const std::vector<std::string>& more,
                                                std::vector<std::string>& toMake) {
  using Checked = std::pair<std::optional<SaveObstacle>, std::vector<std::string>>;
  try {
    Checked checked = FolderGatedRead(dataFolder, [dataFolder, more] {
      std::vector<std::string> missing;
      std::optional<SaveObstacle> obstacle = CheckDataFolderTreeHere(dataFolder, more, missing);
      return Checked(std::move(obstacle), std::move(missing));
    });
    toMake = std::move(checked.second);
    return std::move(checked.first);
  } catch (const vb::VbException& e) {
    return SaveObstacle{dataFolder, e.error.description, false, true};
  }
}

// The folders a whole move of the former queue folder's pages may write into
// in the new one, parents first: each service folder of either (the former's
// serial port folders among them).
std::vector<std::string> MoveFolders(const std::string& formerQueue, const std::string& queue) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& from : {formerQueue, queue})
    for (const std::string& service : ServiceFolderNames(from)) {
      const std::string folder = files::ResolvePathNoCase(queue, service);
      if (seen.insert(files::FolderKey(folder)).second) out.push_back(folder);
    }
  std::sort(out.begin(), out.end());
  return out;
}

// What a Save whose pages could not all be placed says first.
constexpr const char* kMoveRefused =
    "Unable to move the pages of the former data folder into the new one; nothing was changed.";

}  // namespace

std::string RemovePasswordQuestion() {
  return "The Administrator Password box is empty: the administrator will be logged in without a password. "
         "\r\nAre you sure you want to remove the administrator password ? ";
}

std::string PadNumber(long long value, int width) { return vb::ZeroPad(value, width); }

std::string DeviceBoxText(long long id) { return id > 0 ? vb::ZeroPad(id, 4) : std::string(); }

int SpinStart(const NumericBoxSpec& spec, long long stored) {
  if (spec.resetAboveMax && stored > spec.max) return spec.min;
  return static_cast<int>(std::clamp<long long>(stored, -32768, 32767));
}

std::string CorrectNumericBox(const std::string& text, const NumericBoxSpec& spec, bool pad) {
  if (vb::Trim(text).empty() && spec.min == 0) return {};
  long long v = BoxValue(text);
  if (v < spec.min) v = spec.min;
  else if (v > spec.max) v = spec.max;
  return pad ? PadNumber(v, spec.width) : std::to_string(v);
}

std::string CorrectDeviceIDBox(const std::string& text, int emptyValue) {
  long long v = BoxValue(text);
  if (v == 0) v = emptyValue;
  return PadNumber(v, 4);
}

std::string CorrectDeviceBox(const std::string& text) {
  if (vb::Trim(text).empty()) return {};
  return PadNumber(BoxValue(text), 4);
}

std::string NormalisePathBox(const std::string& text) {
  std::string p = vb::Trim(text);
  while (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  return p;
}

ConfigValues LoadConfigurationValues() {
  // The reload fills the dialog's own copy; the running server keeps its
  // paths, role and settings until a save applies new ones (after a
  // take-over the file still names the failed master's folder). The reload
  // serves no event (its notices wait for the top of the loop): no take-over
  // comes between the keeping and the putting back.
  const SystemSettings keptSettings = gSystemSettings;
  const bool keptMaster = gIsMasterServer, keptConfigured = gMasterConfigured, keptExists = gDatabaseExists;
  const std::string keptPath = gDatabasePath, keptRemote = gSecondaryPath, keptHash = gAdminPasswordHash;
  LoadSystemSettingsQuietly();
  const SystemSettings s = gSystemSettings;
  const bool passwordStored = AdminPasswordIsSet();
  gSystemSettings = keptSettings;
  gIsMasterServer = keptMaster;
  gMasterConfigured = keptConfigured;
  gDatabaseExists = keptExists;
  gDatabasePath = keptPath;
  gSecondaryPath = keptRemote;
  gAdminPasswordHash = keptHash;

  ConfigValues v;
  v.path = vb::Trim(s.Folder);
  v.pathRemote = vb::Trim(s.RemoteFolder);
  if (!gDatabaseExists && v.path.empty()) v.path = gProgramFolder;
  v.networkAlert = s.NetworkAlertMonitoringActive;
  v.networkAlertTime = PadNumber(s.NetworkAlertMonitoringTime, configbox::kNetworkAlert.width);
  v.networkAlertIgnoreTime = PadNumber(s.NetworkAlertIgnoreTime, configbox::kNetworkAlertIgnoreTime.width);
  v.master = s.Master;
  // Whether this server does queue work when no Configure is open: the box
  // only shows it.
  v.checkQueue = gDatabaseExists ? gIsMasterServer : true;
  v.usePriorities = s.UsePriorities;
  v.systemMonitor = s.MonitorStartup;
  v.visualControlPanel = s.ControlPanelStartup;
  v.largeIndicatorIcons = s.IndicatorLargeIcon;
  v.restrictPanel = s.RestrictVisualControlPanelModifications;
  v.backcolor = s.ImageBackcolor;
  v.forecolor = s.IndicatorForecolor;
  v.audioAlertFile = vb::Trim(s.AudioAlertFile);
  v.audioAlertRepeat = s.AudioAlertRepeat;
  v.autoSwitch = s.AutoSwitch;
  v.autoSwitchTime = PadNumber(s.AutoSwitchTime, configbox::kAutoSwitchTime.width);
  v.useRemote = s.UseRemoteFolder;
  v.backup = s.RemoteBackup;
  v.dialoutRings = PadNumber(s.DialoutRings, configbox::kDialoutTimeout.width);
  v.dialoutRetryCount = PadNumber(s.DialoutRetry, configbox::kDialoutRetryCount.width);
  v.dialoutRetryDelay = PadNumber(s.DialoutRetryDelay, configbox::kDialoutRetryDelay.width);
  v.maxVoiceTime = PadNumber(s.VoiceMaxTime, configbox::kMaxVoiceTime.width);
  v.maxWAPages = std::to_string(s.WAMaxPages);
  v.testPageTime = PadNumber(s.TestPageTime, configbox::kTestPageTime.width);
  v.prePageDelay = PadNumber(s.PrePageDelay, configbox::kPrePageDelay.width);
  v.networkAlertRemoveTime = PadNumber(s.NetworkAlertRemoveTime, configbox::kNetworkAlertRemoveTime.width);
  v.ttsVoiceSpeed = s.TTSVoiceSpeed;
  v.tapManualMode = s.TAPSpecialMode;
  v.callSign = s.CallSignActive;
  v.callSignTime = PadNumber(s.CallSignTime, configbox::kCallSignTime.width);
  v.callSignDevice = DeviceBoxText(s.CallSignDevice);
  v.callSignFile = vb::Trim(s.CallSignFile);
  v.weekdays = s.SupervisionDays;
  double start = s.SupervisionStart;
  double frac = start - std::floor(start);
  int minutes = static_cast<int>(std::lround(frac * 1440.0)) % 1440;
  v.fromHour = minutes / 60;
  v.fromMinute = minutes % 60;
  v.deviceIDFrom = PadNumber(s.DeviceIDFrom, 4);
  v.deviceIDTo = PadNumber(s.DeviceIDTo, 4);
  v.wirelessIgnoreTime = PadNumber(s.WirelessIgnoreTime, configbox::kWirelessIgnoreTime.width);
  v.adminEmail = vb::Trim(s.AdminEmail);
  v.adminDevice = DeviceBoxText(s.AdminDevice);
  v.passwordSet = passwordStored;
  v.noActivity = s.NoActivityActive;
  v.noActivityTime = PadNumber(s.NoActivityTime, configbox::kNoActivityTime.width);
  v.noActivityMessage = vb::Trim(s.NoActivityMessage);
  return v;
}

bool IsSerialPortBusy() {
  for (const PortState& p : gPortStates)
    if (p.State > 0) return true;
  return false;
}

bool ValidateConfiguration(ConfigValues& v, const ConfigureContext& ctx) {
  v.path = NormalisePathBox(v.path);
  v.pathRemote = NormalisePathBox(v.pathRemote);
  if (ctx.showValues) ctx.showValues(v);
  if (!PathsFitTheirFields(v, ctx)) return false;
  try {
    // 1: a data folder is a full path; a relative one would land wherever
    // the program happened to start.
    if (v.path.empty() || v.path.front() != '/') {
      Message(kPathNotValid, 0, 0, kIconCritical);
      Fail(ctx, kTabDatabaseLocation, ConfigField::DatabasePath);
      return false;
    }
    // 2
    if (LookAt(v.path) != PathKind::Folder &&
        Message("Folder does not exist. Do you want to create the " + PathInText(v.path) + " folder ?", 4, kMsgYes,
                kIconQuestion) != kMsgYes) {
      Fail(ctx, kTabDatabaseLocation, ConfigField::DatabasePath);
      return false;
    }
    // The secondary folder is looked at once, through the bounded look,
    // when a check needs it; one that does not answer refuses the Save.
    std::optional<FolderLook> remote;
    auto remoteAnswers = [&] {
      if (!remote) remote = LookAtSecondaryFolder(v.pathRemote);
      if (remote->answered) return true;
      Message(SecondaryNotAnsweringMessage(v.pathRemote), 0, 0, kIconCritical);
      Fail(ctx, kTabDatabaseLocation, ConfigField::SecondaryPath);
      return false;
    };
    // 3
    if (v.useRemote || v.backup || v.autoSwitch) {
      if (!v.pathRemote.empty() && !remoteAnswers()) return false;
      if (v.pathRemote.empty() || !remote->fileThere) {
        Message(kSecondaryPathMessage, 0, 0, kIconCritical);
        Fail(ctx, kTabDatabaseLocation, ConfigField::SecondaryPath);
        return false;
      }
    }
    // 4
    std::string audio = vb::Trim(v.audioAlertFile);
    if (!audio.empty() && !FileExistsAt(audio)) {
      Message("File does not exists. Please confirm Audio Alert file location.", 0, 0, kIconCritical);
      Fail(ctx, kTabSystemSettings, ConfigField::AudioAlertFile);
      return false;
    }
    // 5 to 7
    if (v.callSign) {
      std::string file = vb::Trim(v.callSignFile);
      if (BoxValue(v.callSignDevice) == 0) {
        Message("Please specify Call Sign device or uncheck Call Sign option.", 0, 0, kIconCritical);
        Fail(ctx, kTabMessages, ConfigField::CallSignDevice);
        return false;
      }
      if (file.empty()) {
        Message("Please specify Call Sign file or uncheck Call Sign option.", 0, 0, kIconCritical);
        Fail(ctx, kTabMessages, ConfigField::CallSignFile);
        return false;
      }
      if (!FileExistsAt(file)) {
        Message("File does not exists. Please confirm Call Sign file location.", 0, 0, kIconCritical);
        Fail(ctx, kTabMessages, ConfigField::CallSignFile);
        return false;
      }
    }
    // 8
    if (v.noActivity && vb::Trim(v.noActivityMessage).empty()) {
      Message("Please specify Message or uncheck No Activity Warning option.", 0, 0, kIconCritical);
      Fail(ctx, kTabAdministration, ConfigField::NoActivityMessage);
      return false;
    }
    // 9
    if (BoxValue(v.deviceIDFrom) > BoxValue(v.deviceIDTo)) {
      Message("To Device ID can not be smaller than From Device ID. Please confirm Device ID.", 0, 0,
              kIconExclamation);
      Fail(ctx, kTabDevices, ConfigField::DeviceIDTo);
      return false;
    }
    // 10
    if (v.master && !gIsMasterServer && !v.pathRemote.empty() && !remoteAnswers()) return false;
    if (v.master && !gIsMasterServer && !v.pathRemote.empty() && ModeOfLook(*remote) == kModeActiveMaster) {
      if (Message("The system detects that there already might be an active Master System. There should be only "
                  "one Master System at the same time.\r\nAre you sure you want to continue ? ",
                  4, kMsgNo, kIconQuestion) != kMsgYes) {
        v.master = false;
        if (ctx.showValues) ctx.showValues(v);
        Fail(ctx, kTabSystemSettings, ConfigField::MasterSystem);
        return false;
      }
    }
    // 11
    if (!v.master && gIsMasterServer) {
      if (Message("Disabling Master System will terminate all system activities from this computer. You will be "
                  "able to manage databases and generate reports only.\r\nAre you sure you want to continue ? ",
                  4, kMsgNo, kIconExclamation) != kMsgYes) {
        Fail(ctx, kTabSystemSettings, ConfigField::MasterSystem);
        return false;
      }
    }
    // An emptied password box removes the stored password only once the
    // administrator confirms it.
    if (v.passwordChanged && v.passwordSet && vb::Trim(v.password).empty() &&
        Message(RemovePasswordQuestion(), 4, kMsgNo, kIconQuestion) != kMsgYes) {
      Fail(ctx, kTabAdministration, ConfigField::AdminPassword);
      return false;
    }
    return true;
  } catch (const vb::VbException& e) {
    LogError(e.error, "ID37");
    Message(e.error.number == 52 || e.error.number == 0 ? std::string(kPathNotValid) : e.error.description, 0, 0,
            kIconCritical);
    Fail(ctx, kTabDatabaseLocation, ConfigField::DatabasePath);
    return false;
  }
}

bool UpdateConfiguration(ConfigValues& v, const ConfigureContext& ctx) {
  if (!ValidateConfiguration(v, ctx)) return false;
  // The role the checks compared the Master System box with (not the one the
  // window was opened in): where the box differs from it, the Save takes the
  // server back to its configured role and restarts the program.
  const bool roleAtChecks = gIsMasterServer;
  const bool roleChanges = v.master != roleAtChecks;
  // The data folder this Save leaves, if it changes it.
  std::string former;
  if (!vb::Trim(gDatabasePath).empty() && !files::SameFolder(v.path, gDatabasePath))
    former = gDatabasePath;
  if (ctx.setBusy) ctx.setBusy(true);
  gFolderMoveLine.reset();
  // This server's own pages in the folder it leaves go with it; a standby,
  // whose data folder is the active master's, moves none of that master's.
  const bool movesPages = !former.empty() && pageowner::OwnsPagesOf(former);
  const std::string formerQueue = queuefiles::QueueFolderOf(former);
  const std::string queue = queuefiles::QueueFolderOf(v.path);
  const bool formerAnswers = movesPages && FormerFolderAnswers(former);
  // What stops the Save changes nothing: not the settings file, not the
  // running state, not the ports or their pages; the message names the
  // folder or file and the cause.
  auto refuse = [&](const std::string& detail, const std::string& message) {
    LogError("Configure's Save changed nothing: " + detail, "ID36", false);
    if (ctx.setBusy) ctx.setBusy(false);
    Message(message + "\r\n" + PathInText(detail), 0, 0, kIconCritical);
    Fail(ctx, kTabDatabaseLocation, ConfigField::DatabasePath);
    return false;
  };
  std::vector<std::string> toMake;
  if (const std::optional<SaveObstacle> o = CheckDataFolderTree(
          v.path, formerAnswers ? MoveFolders(formerQueue, queue) : std::vector<std::string>{}, toMake)) {
    if (o->silent) {
      LogError("Configure's Save changed nothing: " + o->why, "ID36", false);
      if (ctx.setBusy) ctx.setBusy(false);
      Message(o->why, 0, 0, kIconCritical);
      Fail(ctx, kTabDatabaseLocation, ConfigField::DatabasePath);
      return false;
    }
    return refuse(o->what + " " + o->why + ".",
                  o->file ? "Unable to read the data files. Please confirm that you have the appropriate access "
                            "permissions."
                          : kFoldersMessage);
  }
  // The file the distributor has in hand has its copies that are left
  // written now, into the folders they were meant for: none goes into a
  // folder the Save leaves, and none of the file is moved from under it.
  FinishFileInHand();

  // Every page of the former folder is placed in the new one before anything
  // applies, the pages the ports and PC cards hold there among them: they are
  // placed while still in hand and given back to the former folder's queue
  // (while it is still the folder they are known by) only once every page is
  // placed and the settings file holds the new folder, so that a move that
  // cannot be whole, or a settings file that cannot be written, leaves the
  // outputs and the pages they hold as they were. Nothing serves the message
  // loop between the placing and the switch: no output takes or ends a page
  // meanwhile. The move is recorded until it is done, so that a start after
  // a stop in the middle of it finishes or undoes it.
  std::unique_ptr<queuefiles::WholePagesMove> move;
  // The mark of the record of the folders this Save makes, once recorded.
  std::optional<std::string> saveFolders;
  bool portsStopped = false;
  const bool portsRan = PortTimerRunning();
  // A Save that stops after the ports stood still leaves the former folder
  // served as before: the ports run again and take the pages given back.
  auto undo = [&] {
    if (move) move->Undo();
    if (saveFolders) queuefiles::RemoveSaveFolders(*saveFolders);
    if (portsStopped && portsRan && !PortTimerRunning()) StartPortTimer(kPortTimerInterval);
  };
  // From the placing to the switch no event runs, not even inside a wait of
  // the folder gate on the new folder.
  std::optional<QuietFolderWaits> quiet;
  // What stops the Save for want of the program folder, where the records
  // of its folders and of its move lie beside the settings file.
  auto refuseProgramFolder = [&](const std::string& failure) {
    LogError("Configure's Save changed nothing: " + failure, "ID36", false);
    if (ctx.setBusy) ctx.setBusy(false);
    Message("Please confirm that the folder " + PathInText(gProgramFolder) +
                " exists and that you have the appropriate access permissions.",
            0, 0, kIconCritical);
    if (ctx.focus) ctx.focus(ConfigField::DatabasePath);
    return false;
  };
  if (formerAnswers) {
    quiet.emplace();
    // The folders it makes are noted before the first is made: a stop at
    // any moment leaves them to the next start to remove, when the settings
    // do not name the new folder.
    saveFolders = queuefiles::RecordSaveFolders(v.path, toMake);
    if (!saveFolders)
      return refuseProgramFolder("the record of the folders it makes in " + v.path + " cannot be written in " +
                                 gProgramFolder + ".");
    try {
      CreateDataFolderTree(v.path);
    } catch (const vb::VbException& e) {
      undo();
      // A folder that does not answer is told as it is, not as a want of
      // rights: what its making made goes as soon as it answers.
      if (FolderNotAnswering(e.error)) {
        std::string said = e.error.description;
        const std::string hangs = " (its share may hang)";
        if (const size_t cut = said.find(hangs); cut != std::string::npos) said.resize(cut + hangs.size());
        if (!said.empty()) said[0] = 't';  // "The folder ..." within the sentence
        const std::string why = "The working folders cannot be made in " + v.path + ": " + said +
                                ". Nothing was changed; what was made there is removed as soon as it answers.";
        LogError("Configure's Save changed nothing: " + why, "ID36", false);
        if (ctx.setBusy) ctx.setBusy(false);
        Message(why, 0, 0, kIconCritical);
        Fail(ctx, kTabDatabaseLocation, ConfigField::DatabasePath);
        return false;
      }
      return refuse(e.error.text() + ".", kFoldersMessage);
    }
    // The ports stand still from here to their rebuild on the new folder: a
    // port served after its hand-back would take a page of the former folder
    // again.
    StopPortTimer();
    portsStopped = true;
    move = std::make_unique<queuefiles::WholePagesMove>(formerQueue, queue, "ID36", [](const std::string& held) {
      return PortTakesFrom(files::FolderOf(held)) || IsTransmitterCardPage(held);
    });
    // The record lies in the program folder, beside the settings file: one
    // that cannot be written there stops the Save as the settings would.
    if (!move->Record()) {
      const std::string failure = move->Failure();
      undo();
      if (move->EarlierCopiesLeft()) return refuse(failure, kMoveRefused);
      return refuseProgramFolder(failure);
    }
    if (!move->Place()) {
      const std::string failure = move->Failure();
      undo();
      return refuse(failure, kMoveRefused);
    }
  }
  // A take-over or step-down while the Save waited (the message loop runs in
  // its folder waits) leaves the checks and their answers about a role that
  // no longer holds: the Save changes nothing and says so, and the server
  // goes on in its new role.
  if (gIsMasterServer != roleAtChecks) {
    const std::string why = gIsMasterServer ? "this server took over as the active master" : "this server stepped down";
    LogError("Configure's Save changed nothing: " + why + " while it was saving.", "ID36", false);
    undo();
    if (ctx.setBusy) ctx.setBusy(false);
    Message("The role of this server changed while saving (" + why +
                "): nothing was changed. Please check the settings and save again.",
            0, 0, kIconExclamation);
    return false;
  }
  // A settings file that was not written stops the apply with the dialog
  // open (closing it would tell the administrator the settings were saved),
  // before any output gave a page back.
  if (!WriteValues(v, *ctx.shown)) {
    undo();
    if (ctx.setBusy) ctx.setBusy(false);
    if (ctx.focus) ctx.focus(ConfigField::DatabasePath);
    return false;
  }
  // The settings name the new folder: what the Save made there stays.
  if (saveFolders) queuefiles::ForgetSaveFolders(*saveFolders);
  // The folder left says what an orderly stop leaves there, before the
  // server switches: a partner whose settings still name it hands no page
  // into a queue no server serves any more.
  if (move && gIsMasterServer) WriteModeFile(former, kModeShutDown);
  if (move) {
    // Only now do the ports let the page their drivers hold leave (or take
    // it back, cut short, to be sent again): a page that ends so keeps no
    // copy in the new folder. Then the ports and PC cards give back what
    // they hold.
    SettleSerialOutput();
    move->DropEndedInHand();
    ReturnPagesInHand([](const std::string& folder) { return PortTakesFrom(folder); });
    ReturnTransmitterCardPages();
  }
  ApplyRunningValues(v);
  try {
    // The pages go from the former folder once the settings hold the new
    // one, before the outputs start on it, so that no page is served from
    // both: the ports, stopped at their hand-back and built anew next, take
    // and end nothing meanwhile.
    if (move) {
      TellPagesMoved(formerQueue, queue, move->Finish());
      quiet.reset();
    } else if (movesPages) {
      TellFormerFolderUnreachable(former, queue);
    } else if (!former.empty()) {
      LogError("Data folder changed from " + former + " to " + gDatabasePath +
                   " on a server that is not the active master: no page is moved, the active master serves them.",
               "ID36", false);
    }
    // Only an edited box touches the stored password; emptied, it removes it.
    if (v.passwordChanged) SetAdminPassword(vb::Trim(v.password));
    CreateDataFolderTree(gDatabasePath);
    if (!DataFileExists(gDatabasePath, datafiles::kDevicesFile)) CreateDeviceDatabase();

    if (!roleChanges) {
      if (gIsMasterServer) SetServerStatusFile(true);
      if (ctx.startDevices) ctx.startDevices(true);
    } else if (roleAtChecks) {
      SetServerStatusFile(false);
    }
    if (gSystemSettings.NetworkAlertMonitoringActive) {
      StartNetworkAlertTimer(static_cast<long>(int32_t{gSystemSettings.NetworkAlertMonitoringTime} * 1000));
    } else {
      StopNetworkAlertTimer();
    }
  } catch (const vb::VbException& e) {
    LogError(e.error, "ID36");
    if (ctx.setBusy) ctx.setBusy(false);
    Message(FolderNotAnswering(e.error) ? e.error.description : std::string(kFoldersMessage), 0, 0, kIconCritical);
    if (ctx.focus) ctx.focus(ConfigField::DatabasePath);
    return false;
  } catch (const std::exception& e) {
    LogError(vb::VbError{0, e.what()}, "ID36");
    if (ctx.setBusy) ctx.setBusy(false);
    Message(kFoldersMessage, 0, 0, kIconCritical);
    if (ctx.focus) ctx.focus(ConfigField::DatabasePath);
    return false;
  }

  gDatabaseExists = true;
  // Where the folders now set lie on disk, learned once through the bounded
  // look (the move of pages is done: the message loop may run).
  pageowner::LearnPairFolders();
  if (ctx.setBusy) ctx.setBusy(false);
  Call(ctx.closeDialog);
  std::string title = GetProductTitle(true);
  if (gIsMasterServer) {
    WriteModeFile(gDatabasePath, kModeActiveMaster);
    title += " (Master - Active)";
  } else {
    // Without a partner's folder there is no Mode.txt to tell it anything.
    // The secondary folder may be a share that hangs: it is written as
    // folder work, and once it answers when it does not now.
    if (!gSecondaryPath.empty()) {
      const std::string secondary = gSecondaryPath;
      const auto tell = [](std::optional<vb::VbError> error) {
        if (error) LogError(*error, "ID99");
      };
      if (const auto error = FolderWork<std::optional<vb::VbError>>(
              secondary, {"the Mode.txt that says not active in " + secondary},
              [secondary] { return WriteModeFileUnlogged(secondary, kModeNotActive); }, tell))
        tell(*error);
    }
    title += " (Slave - Non Active)";
  }
  if (ctx.setTitle) ctx.setTitle(title);
  if (!roleChanges) return true;

  Message(gAppName + " has to be restarted for changes to take effect. \r\n" + gAppName + " will close now.", 0, 1,
          kIconExclamation);
  runtime().pumpEvents();
  Call(ctx.exitApplication);
  return true;
}

bool SaveConfiguration(ConfigValues& v, const ConfigureContext& ctx) {
  // The devices are those of the data folder being saved; a Database Path
  // that is no full path names no folder, and the checks after refuse it.
  const std::string dataFolder = NormalisePathBox(v.path);
  const bool names = !dataFolder.empty() && dataFolder.front() == '/';
  if (names && BoxValue(v.adminDevice) > 0 &&
      !ConfirmDevice(dataFolder, v.adminDevice, kTabAdministration, false, ConfigField::AdminDevice, ctx))
    return false;
  if (names && v.callSign && BoxValue(v.callSignDevice) > 0 &&
      !ConfirmDevice(dataFolder, v.callSignDevice, kTabMessages, true, ConfigField::CallSignDevice, ctx))
    return false;
  WaitForSerialPorts(ctx);
  if (ctx.focus) ctx.focus(ConfigField::DatabasePath);
  bool applied = UpdateConfiguration(v, ctx);
  // A first configuration reaches the commands that need the device file
  // without a restart.
  if (applied) Call(ctx.setupMenus);
  if (applied) ShowFolderMoveLine();
  return applied;
}

namespace {

// Why Backup Now makes no backup on this server, from its role alone (no
// disk is asked): only the active master writes into its partner's folder.
// A standby, or a master that stepped down, is not the active master; a
// standby that took over serves from its Secondary Path itself. Nothing
// when it may.
std::optional<std::string> BackupRefusedByRole() {
  if (!gIsMasterServer)
    return gMasterConfigured ? std::string("this server stepped down: it is not the active master, which makes the "
                                           "backups; nothing was written.")
                             : std::string("this server is the standby, not the active master, which makes the "
                                           "backups; nothing was written.");
  if (!gMasterConfigured)
    return "this server took over as the active master and serves from its Secondary Path " + gSecondaryPath +
           " itself: there is no partner's folder to back up into; nothing was written.";
  return std::nullopt;
}

}  // namespace

void BackupNow(const std::string& pathBox, const std::string& remoteBox, const ConfigureContext& ctx) {
  // Each refusal is logged (logged: the log's words, the paths in full) and
  // shown; nothing is copied.
  const auto refuse = [&ctx](const std::string& logged, const std::string& shown, int icon, ConfigField focus) {
    LogError(logged, "ID87", false);
    Message(shown, 0, 0, icon);
    if (ctx.focus) ctx.focus(focus);
  };
  const std::string copiedNothing = "Backup Now copied nothing: ";
  try {
    // Only the active master backs up: told before any folder is looked at.
    if (const std::optional<std::string> why = BackupRefusedByRole()) {
      const std::string text = "The backup into " + gSecondaryPath + " was not made: " + *why;
      refuse(text, text, kIconExclamation, ConfigField::SecondaryPath);
      return;
    }
    // The backup copies the saved Database Path into the saved Secondary
    // Path: a box that shows another path is saved first, so that the folder
    // checked here, the folder copied into and the folder the window shows
    // are one.
    const struct {
      const char* caption;
      std::string shown, saved;
      ConfigField field;
    } boxes[] = {
        {"Database Path", NormalisePathBox(pathBox), NormalisePathBox(gDatabasePath), ConfigField::DatabasePath},
        {"Secondary Path", NormalisePathBox(remoteBox), NormalisePathBox(gSecondaryPath), ConfigField::SecondaryPath}};
    for (const auto& box : boxes) {
      if (box.shown == box.saved) continue;
      const auto text = [&](bool inText) {
        const auto named = [inText](const std::string& path) {
          return path.empty() ? std::string("none") : inText ? PathInText(path) : path;
        };
        return std::string("The ") + box.caption + " shown (" + named(box.shown) + ") is not the one saved (" +
               named(box.saved) +
               "): Backup Now copies the saved Database Path into the saved Secondary Path. Save the settings "
               "first, then press Backup Now. Nothing was copied.";
      };
      refuse(copiedNothing + text(false), text(true), kIconExclamation, box.field);
      return;
    }
    const std::string remote = NormalisePathBox(gSecondaryPath);
    // Looked at through the bounded look: a share that hangs is told, and
    // nothing is backed up.
    const FolderLook look = remote.empty() ? FolderLook{} : LookAtSecondaryFolder(remote);
    if (!remote.empty() && !look.answered) {
      refuse(copiedNothing + "the Secondary Path " + remote + " does not answer.", SecondaryNotAnsweringMessage(remote),
             kIconCritical, ConfigField::SecondaryPath);
      return;
    }
    if (vb::Trim(pathBox).empty() || remote.empty() || !look.fileThere) {
      refuse(copiedNothing + (vb::Trim(pathBox).empty() ? std::string("no Database Path is saved.")
                              : remote.empty()          ? std::string("no Secondary Path is saved.")
                                                        : "there is no device file " + remote + "/Devices.DBS."),
             kSecondaryPathMessage, kIconCritical, ConfigField::SecondaryPath);
      return;
    }
    // The folders as learned when the settings applied: the disk is not
    // asked.
    if (SameFolderAsLearned(gSecondaryPath, gDatabasePath)) {
      refuse(copiedNothing + "the Database Path " + gDatabasePath + " and the Secondary Path " + gSecondaryPath +
                 " are one folder.",
             "Database Path and Secondary Path cannot be the same.", kIconCritical, ConfigField::SecondaryPath);
      return;
    }
    // A folder that does not answer (the data folder on a standby is the
    // master's share) stops the backup within its bound: told as such. The
    // backup logs what stops it.
    std::string stoppedBy;
    if (BackupDatabases(true, &stoppedBy)) {
      Message("Backup completed.", 0, 0, kIconInformation);
    } else if (!stoppedBy.empty()) {
      Message(stoppedBy, 0, 0, kIconCritical);
    } else {
      Message("Some errors occured while backuping system databases. \r\nPlease confirm that the Secondary Server "
              "Path exists and you have appropriate access permissions.",
              0, 0, kIconCritical);
    }
    if (ctx.focus) ctx.focus(ConfigField::DatabasePath);
  } catch (const std::exception& ex) {
    refuse(copiedNothing + vb::ErrorOf(ex).text(), kSecondaryPathMessage, kIconCritical, ConfigField::DatabasePath);
  }
}

void CancelConfiguration(const ConfigureContext& ctx) {
  Call(ctx.closeDialog);
  runtime().pumpEvents();
}

}  // namespace orv

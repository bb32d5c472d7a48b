// The system configuration: what the Configure dialog shows, its checks
// before a save, and the apply that writes the settings, the password and the
// data folder tree and restarts the devices. Logic only: the dialog hands its
// controls over as ConfigValues and reaches back through ConfigureContext.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/data_folder_tree.h"
#include "core/settings.h"

namespace orv {

// The dialog's tabs.
enum ConfigTab : int {
  kTabDatabaseLocation = 0,
  kTabSystemSettings = 1,
  kTabSecondaryServer = 2,
  kTabLineSettings = 3,
  kTabMessages = 4,
  kTabDevices = 5,
  kTabAdministration = 6,
};

// The controls a check or the apply sends the focus to.
enum class ConfigField {
  None,
  DatabasePath,
  SecondaryPath,
  AudioAlertFile,
  CallSignDevice,
  CallSignFile,
  NoActivityMessage,
  DeviceIDTo,
  MasterSystem,
  AdminDevice,
  AdminPassword,
};

// The dialog's controls as data: box texts as typed, check boxes as flags.
struct ConfigValues {
  // Database Location
  std::string path, pathRemote;
  bool networkAlert = false;
  std::string networkAlertTime, networkAlertIgnoreTime;
  // System Settings
  bool master = true, checkQueue = true, usePriorities = true;
  bool systemMonitor = false, visualControlPanel = false, largeIndicatorIcons = true, restrictPanel = false;
  int32_t backcolor = 0x8F8F8F, forecolor = 0xFFFFFF;
  std::string audioAlertFile;
  bool audioAlertRepeat = false;
  // Secondary Server
  bool autoSwitch = false;
  std::string autoSwitchTime;
  bool useRemote = false, backup = false;
  // Line Settings
  std::string dialoutRings, dialoutRetryCount, dialoutRetryDelay;
  // Messages
  std::string maxVoiceTime, maxWAPages, testPageTime, prePageDelay, networkAlertRemoveTime;
  int ttsVoiceSpeed = -3;
  bool tapManualMode = false;
  bool callSign = false;
  std::string callSignTime, callSignDevice, callSignFile;
  // Devices
  uint8_t weekdays = 0;  // bit i = weekday i, 0 Sunday (bit 7 as stored)
  int fromHour = 0, fromMinute = 0;
  std::string deviceIDFrom, deviceIDTo, wirelessIgnoreTime;
  // Administration
  std::string adminEmail, adminDevice;
  // The password box never shows the stored password: with one stored it
  // shows a mask. passwordChanged: the administrator edited the box, whose
  // text is then the new password; emptied, it removes the stored one.
  std::string password;
  bool passwordSet = false;
  bool passwordChanged = false;
  bool noActivity = false;
  std::string noActivityTime, noActivityMessage;

  bool operator==(const ConfigValues&) const = default;
};

// A numeric box of the dialog: its width and the range and step of its
// up-down (no up-down: step 0).
struct NumericBoxSpec {
  int width;
  int min, max, step;
  // Where the up-down starts for a stored value above its maximum: at its
  // minimum (true) or at the stored value (false).
  bool resetAboveMax;
};
namespace configbox {
inline constexpr NumericBoxSpec kNetworkAlert{3, 5, 999, 5, true};
inline constexpr NumericBoxSpec kNetworkAlertIgnoreTime{3, 1, 999, 1, true};
inline constexpr NumericBoxSpec kAutoSwitchTime{2, 2, 15, 1, true};
inline constexpr NumericBoxSpec kDialoutTimeout{2, 3, 20, 1, false};
inline constexpr NumericBoxSpec kDialoutRetryCount{1, 0, 9, 1, false};
inline constexpr NumericBoxSpec kDialoutRetryDelay{3, 10, 999, 1, false};
inline constexpr NumericBoxSpec kMaxVoiceTime{3, 5, 999, 1, false};
inline constexpr NumericBoxSpec kMaxWAPages{1, 1, 9, 1, false};
inline constexpr NumericBoxSpec kTestPageTime{2, 5, 60, 1, false};
inline constexpr NumericBoxSpec kPrePageDelay{1, 0, 5, 1, false};
inline constexpr NumericBoxSpec kNetworkAlertRemoveTime{3, 1, 999, 1, true};
inline constexpr NumericBoxSpec kCallSignTime{3, 5, 999, 1, true};
inline constexpr NumericBoxSpec kWirelessIgnoreTime{3, 1, 999, 1, false};
inline constexpr NumericBoxSpec kNoActivityTime{4, 1, 9999, 1, true};
inline constexpr NumericBoxSpec kDeviceID{4, 1, 9999, 0, false};
}  // namespace configbox

// The text a box shows for a stored value: zero-padded to width (all digits
// when longer).
std::string PadNumber(long long value, int width);
// A device box: four digits for an ID above 0, else empty.
std::string DeviceBoxText(long long id);
// Where the up-down starts for a stored value.
int SpinStart(const NumericBoxSpec& spec, long long stored);
// A box's text after it loses the focus: limited to the range and
// zero-padded (pad false: not padded); an empty box of a range from 0 stays
// empty.
std::string CorrectNumericBox(const std::string& text, const NumericBoxSpec& spec, bool pad = true);
// The device ID boxes: 0 or empty becomes emptyValue; padded to 4 digits.
std::string CorrectDeviceIDBox(const std::string& text, int emptyValue);
// The administrator and call-sign device boxes: padded to 4, empty stays empty.
std::string CorrectDeviceBox(const std::string& text);

// A path as typed without the blanks around it and without every trailing
// "\" or "/".
std::string NormalisePathBox(const std::string& text);

// The values of the settings file, read into the dialog's own copy: the
// runtime state (paths, role, gDatabaseExists, the loaded settings) stays as
// it is. The Master System box shows the configured role; the queue-check
// box whether this server does queue work while no Configure is open.
ConfigValues LoadConfigurationValues();

// What the checks and the apply need of the dialog and the main window.
struct ConfigureContext {
  std::function<void(int tab)> selectTab;
  std::function<void(ConfigField field)> focus;
  // The path boxes after they were cleaned, and the master box after a No.
  std::function<void(const ConfigValues& values)> showValues;
  // Disables the dialog with the busy pointer (true) and back.
  std::function<void(bool busy)> setBusy;
  // Shows what the Save waits for in the dialog itself, where the user
  // looks (an empty notice: the wait is over).
  std::function<void(const std::string& notice)> showWait;
  std::function<void()> closeDialog;
  // The dialog's values as it showed them right after loading: the save
  // writes only the fields of the settings record that differ between them
  // and the values saved, over the record the settings file holds. Required
  // by Save.
  const ConfigValues* shown = nullptr;
  // The main window: restarting the devices, its title, the forced exit and
  // its menu rules.
  std::function<bool(bool initDevices)> startDevices;
  std::function<void(const std::string& title)> setTitle;
  std::function<void()> exitApplication;
  std::function<void()> setupMenus;
};

// The question before an emptied password box removes the stored password.
std::string RemovePasswordQuestion();

// Save: the device questions, the wait for busy serial ports (kSerialPortWait at
// most) and the apply.
// True when the configuration was applied.
bool SaveConfiguration(ConfigValues& values, const ConfigureContext& ctx);
// The checks in order; false after the first that fails (its message shown,
// tab and focus set).
bool ValidateConfiguration(ConfigValues& values, const ConfigureContext& ctx);
// Checks, then writes everything and restarts the devices; false when a check
// failed, the settings file was not written (nothing else is then changed,
// the dialog stays open) or the folders could not be created.
bool UpdateConfiguration(ConfigValues& values, const ConfigureContext& ctx);
// Backup Now with the two path boxes as they stand.
void BackupNow(const std::string& pathBox, const std::string& remoteBox, const ConfigureContext& ctx);
// Cancel and the close box: the queue resumes as it was on the active master.
void CancelConfiguration(const ConfigureContext& ctx);

// True while a serial port is in the middle of a protocol exchange.
bool IsSerialPortBusy();
// How long Save waits for the exchanges on the serial ports to end before it
// sets the ports up anew all the same.
inline constexpr std::chrono::seconds kSerialPortWait{5};

}  // namespace orv

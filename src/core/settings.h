// The system settings: one 8194-byte record, alone in "Server Settings.cfg" of
// the program folder, read once at start-up into gSystemSettings and written
// back whole by the windows that change it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/record_fields.h"

namespace orv {

// The settings record, in file order. Text fields hold their text without the
// blank padding (and without anything from the first zero byte on); they are
// padded again when written. Spare is kept byte for byte (zero bytes in a new
// record). Booleans are 16-bit on disk, Integer 16-bit, Long 32-bit, dates OLE
// doubles, colours 0x00BBGGRR. Window positions and sizes are in twips.
#define ORV_SYSTEM_SETTINGS_FIELDS(F)                                                                         \
  F(Bool, Valid, 0, 2)                                         /* False resets the record to the defaults */  \
  F(Trimmed, Folder, 2, 250)                                   /* the data folder */                          \
  F(Trimmed, RemoteFolder, 252, 250)                           /* the partner's data folder */                \
  F(Bool, NetworkAlertMonitoringActive, 502, 2)                                                               \
  F(I16, NetworkAlertMonitoringTime, 504, 2)                   /* seconds between scans */                    \
  F(I16, NetworkAlertIgnoreTime, 506, 2)                       /* minutes */                                  \
  F(Bool, Master, 508, 2)                                                                                     \
  F(Bool, UsePriorities, 510, 2)                                                                              \
  F(Bool, UseDigitalPTT, 512, 2)                                                                              \
  F(Bool, MonitorStartup, 514, 2)                                                                             \
  F(Bool, ControlPanelStartup, 516, 2)                                                                        \
  F(I32, ImageBackcolor, 518, 4)                                                                              \
  F(I32, IndicatorForecolor, 522, 4)                                                                          \
  F(Bool, IndicatorLargeIcon, 526, 2)                                                                         \
  F(Bool, AutoSwitch, 528, 2)                                                                                 \
  F(I16, AutoSwitchTime, 530, 2)                               /* minutes */                                  \
  F(Bool, UseRemoteFolder, 532, 2)                                                                            \
  F(Bool, RemoteBackup, 534, 2)                                                                               \
  F(I16, DialoutRings, 536, 2)                                                                                \
  F(I16, DialoutRetry, 538, 2)                                                                                \
  F(I16, DialoutRetryDelay, 540, 2)                            /* seconds */                                  \
  F(I32, VoiceMaxTime, 542, 4)                                 /* seconds */                                  \
  F(I16, WAMaxPages, 546, 2)                                                                                  \
  F(I32, TestPageTime, 548, 4)                                 /* seconds */                                  \
  F(I16, NetworkAlertRemoveTime, 552, 2)                       /* minutes */                                  \
  F(Bool, TAPSpecialMode, 554, 2)                                                                             \
  F(Trimmed, CallSignFile, 556, 250)                                                                          \
  F(I16, CallSignTime, 806, 2)                                 /* minutes */                                  \
  F(I32, CallSignDevice, 808, 4)                                                                              \
  F(Bool, CallSignActive, 812, 2)                                                                             \
  F(U8, Reserved, 814, 1)                                      /* written as 2 */                             \
  F(U8, SupervisionDays, 815, 1)                               /* bit i = weekday i, 0 Sunday */              \
  F(F64, SupervisionStart, 816, 8)                             /* time of day */                              \
  F(F64, SupervisionEnd, 824, 8)                               /* SupervisionStart + 1 minute */              \
  F(I16, WirelessIgnoreTime, 832, 2)                           /* seconds */                                  \
  F(I32, LastX, 834, 4)                                                                                       \
  F(I32, LastY, 838, 4)                                                                                       \
  F(I16, SystemMonitorState, 842, 2)                           /* 0 normal, 1 minimized, 2 maximized */       \
  F(I32, SystemMonitorLastX, 844, 4)                                                                          \
  F(I32, SystemMonitorHeight, 848, 4)                                                                         \
  F(I32, SystemMonitorLastY, 852, 4)                                                                          \
  F(I32, SystemMonitorWidth, 856, 4)                                                                          \
  F(I16, ControlPanelState, 860, 2)                                                                           \
  F(I32, ControlPanelLastX, 862, 4)                                                                           \
  F(I32, ControlPanelHeight, 866, 4)                                                                          \
  F(I32, ControlPanelLastY, 870, 4)                                                                           \
  F(I32, ControlPanelWidth, 874, 4)                                                                           \
  F(I32, ControlPanelSplitterLastY, 878, 4)                                                                   \
  F(Trimmed, AdminEmail, 882, 100)                                                                            \
  F(I32, AdminDevice, 982, 4)                                                                                 \
  F(Bool, NoActivityActive, 986, 2)                                                                           \
  F(I16, NoActivityTime, 988, 2)                               /* minutes */                                  \
  F(Trimmed, NoActivityMessage, 990, 250)                                                                     \
  F(Trimmed, ScheduledEventsFile, 1240, 250)                                                                  \
  F(Bool, EmailActive, 1490, 2)                                                                               \
  F(I32, EmailDeviceID, 1492, 4)                                                                              \
  F(I16, EmailInterval, 1496, 2)                               /* minutes */                                  \
  F(Trimmed, EmailKeywordFilter, 1498, 50)                                                                    \
  F(Trimmed, EmailSenderFilter, 1548, 100)                                                                    \
  F(Bool, EmailDownload, 1648, 2)                                                                             \
  F(Trimmed, UserInfo, 1650, 50)                                                                              \
  F(Bool, Append, 1700, 2)                                                                                    \
  F(U8, AppendTo, 1702, 1)                                     /* 1 beginning, 2 end */                       \
  F(Bool, ShowHelpMessage, 1703, 2)                                                                           \
  F(Trimmed, ReservedText1, 1705, 25)                                                                         \
  F(Trimmed, ReservedText2, 1730, 50)                                                                         \
  F(U8, ForwardType, 1780, 1)                                                                                 \
  F(Bool, EmailIncludeHeader, 1781, 2)                                                                        \
  F(Bool, RestrictVisualControlPanelModifications, 1783, 2)                                                   \
  F(I16, DeviceIDFrom, 1785, 2)                                                                               \
  F(I16, DeviceIDTo, 1787, 2)                                                                                 \
  F(Trimmed, AudioAlertFile, 1789, 250)                                                                       \
  F(Bool, AudioAlertRepeat, 2039, 2)                                                                          \
  F(Bool, EmailDeleteProcessed, 2041, 2)                                                                      \
  F(I16, TTSVoiceSpeed, 2043, 2)                                                                              \
  F(I16, PrePageDelay, 2045, 2)                                                                               \
  F(Text, Spare, 2047, 6147)                                   /* kept byte for byte as read */

struct SystemSettings {
  static constexpr size_t kSize = 8194;
  static constexpr size_t kSpareSize = 6147;

  ORV_RECORD_BODY(SystemSettings, ORV_SYSTEM_SETTINGS_FIELDS)
};

extern SystemSettings gSystemSettings;
// Master as loaded; unlike gIsMasterServer it is not changed by take-over.
extern bool gMasterConfigured;

// The settings file of the program folder.
std::string SettingsFilePath();

// Reads "Server Settings.cfg" (creating it with the defaults when missing or
// not Valid) and sets the derived globals. False after a failure that was
// logged ("ID128") and shown.
bool LoadSystemSettings();
// The same, its notices (a damaged or unreadable file) queued for the top of
// the loop (Runtime::showNoticeLater) instead of shown: no event runs while
// it reads, so that a caller that puts the running state back afterwards
// (Configure's fill) puts back what is running, not what ran before a
// take-over that came meanwhile.
bool LoadSystemSettingsQuietly();
// The settings as the loader reads a stored settings record: its fields, with
// the blanks the loader reads as defaults in memory only (device IDs 0 read
// as 1 and 9999).
SystemSettings ReadSystemSettingsRecord(const RecordBuffer& stored);
// Every write of the settings file: the record the file holds, with the
// fields that differ between shown and edited taken from edited and every
// other byte as stored (what the loaded settings cannot hold, such as a text
// after a zero byte or a field no window shows, stays on disk). A file that
// does not hold the record whole gets edited whole. The file is replaced
// through a temporary file, so a crash never leaves it short. After the
// write, gSystemSettings is the loader's reading of the record written, and
// that reading is the settings as stored. False after a failure that was
// logged ("ID145") and shown; then nothing in memory changes.
bool SaveSystemSettingsChanges(const SystemSettings& shown, const SystemSettings& edited);
// Writes what gSystemSettings changed since the settings were last read or
// written (SaveSystemSettingsChanges from the settings as stored); the whole
// record when they were not read yet. False after a failure that was logged
// and shown; then gSystemSettings keeps its changes for the next write.
bool SaveSystemSettings();
// The last load found the settings file damaged (another length than a
// record's) and left it as it was; a save clears it. Saves that only keep
// window positions (the exit, windows closing) are skipped while it is set,
// so that the damage is reported again at the next start until the
// administrator saves the settings in Configure.
bool SettingsFileDamaged();

// Gives every field its default, importing the settings of an older
// installation from the registry once; sets gDatabasePath. Does not save.
// Throws vb::VbException when a legacy value cannot be converted.
void SetDefaultSettings();

// The primary screen in twips, for the default window sizes. The program sets
// a provider; without one a 1024 x 768 screen (15360 x 11520 twips) is assumed.
struct ScreenTwips {
  int width = 15360;
  int height = 11520;
};
void SetScreenSizeProvider(std::function<ScreenTwips()> provider);

// Reads a legacy time-of-day text ("7:30 AM", "19:30", "12/30/1899 7:30:00 AM")
// as an OLE date; throws vb::VbException 13 when it is no date.
double ParseLegacyDateTime(const std::string& text);

}  // namespace orv

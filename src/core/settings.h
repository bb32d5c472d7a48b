// The system settings: one 8194-byte record, alone in "Server Settings.cfg" of
// the program folder, read once at start-up into gSystemSettings and written
// back whole by the windows that change it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/record_io.h"

namespace orv {

// Text fields hold their text without the blank padding (and without anything
// from the first zero byte on); they are padded again when written. Booleans
// are 16-bit on disk (-1/0), Integer 16-bit, Long 32-bit, dates OLE doubles,
// colours 0x00BBGGRR. Window positions and sizes are in twips.
struct SystemSettings {
  static constexpr size_t kSize = 8194;
  static constexpr size_t kSpareSize = 6147;

  bool Valid = false;                          // 0: False resets the record to the defaults
  std::string Folder;                          // 2, 250: the data folder
  std::string RemoteFolder;                    // 252, 250: the partner's data folder
  bool NetworkAlertMonitoringActive = false;   // 502
  int16_t NetworkAlertMonitoringTime = 0;      // 504: seconds between scans
  int16_t NetworkAlertIgnoreTime = 0;          // 506: minutes
  bool Master = false;                         // 508
  bool UsePriorities = false;                  // 510
  bool UseDigitalPTT = false;                  // 512
  bool MonitorStartup = false;                 // 514
  bool ControlPanelStartup = false;            // 516
  int32_t ImageBackcolor = 0;                  // 518
  int32_t IndicatorForecolor = 0;              // 522
  bool IndicatorLargeIcon = false;             // 526
  bool AutoSwitch = false;                     // 528
  int16_t AutoSwitchTime = 0;                  // 530: minutes
  bool UseRemoteFolder = false;                // 532
  bool RemoteBackup = false;                   // 534
  int16_t DialoutRings = 0;                    // 536
  int16_t DialoutRetry = 0;                    // 538
  int16_t DialoutRetryDelay = 0;               // 540: seconds
  int32_t VoiceMaxTime = 0;                    // 542: seconds
  int16_t WAMaxPages = 0;                      // 546
  int32_t TestPageTime = 0;                    // 548: seconds
  int16_t NetworkAlertRemoveTime = 0;          // 552: minutes
  bool TAPSpecialMode = false;                 // 554
  std::string CallSignFile;                    // 556, 250
  int16_t CallSignTime = 0;                    // 806: minutes
  int32_t CallSignDevice = 0;                  // 808
  bool CallSignActive = false;                 // 812
  uint8_t Reserved = 0;                        // 814: written as 2
  uint8_t SupervisionDays = 0;                 // 815: bit i = weekday i, 0 Sunday
  double SupervisionStart = 0;                 // 816: time of day
  double SupervisionEnd = 0;                   // 824: SupervisionStart + 1 minute
  int16_t WirelessIgnoreTime = 0;              // 832: seconds
  int32_t LastX = 0;                           // 834
  int32_t LastY = 0;                           // 838
  int16_t SystemMonitorState = 0;              // 842: 0 normal, 1 minimized, 2 maximized
  int32_t SystemMonitorLastX = 0;              // 844
  int32_t SystemMonitorHeight = 0;             // 848
  int32_t SystemMonitorLastY = 0;              // 852
  int32_t SystemMonitorWidth = 0;              // 856
  int16_t ControlPanelState = 0;               // 860
  int32_t ControlPanelLastX = 0;               // 862
  int32_t ControlPanelHeight = 0;              // 866
  int32_t ControlPanelLastY = 0;               // 870
  int32_t ControlPanelWidth = 0;               // 874
  int32_t ControlPanelSplitterLastY = 0;       // 878
  std::string AdminEmail;                      // 882, 100
  int32_t AdminDevice = 0;                     // 982
  bool NoActivityActive = false;               // 986
  int16_t NoActivityTime = 0;                  // 988: minutes
  std::string NoActivityMessage;               // 990, 250
  std::string ScheduledEventsFile;             // 1240, 250
  bool EmailActive = false;                    // 1490
  int32_t EmailDeviceID = 0;                   // 1492
  int16_t EmailInterval = 0;                   // 1496: minutes
  std::string EmailKeywordFilter;              // 1498, 50
  std::string EmailSenderFilter;               // 1548, 100
  bool EmailDownload = false;                  // 1648
  std::string UserInfo;                        // 1650, 50
  bool Append = false;                         // 1700
  uint8_t AppendTo = 0;                        // 1702: 1 beginning, 2 end
  bool ShowHelpMessage = false;                // 1703
  std::string ReservedText1;                   // 1705, 25
  std::string ReservedText2;                   // 1730, 50
  uint8_t ForwardType = 0;                     // 1780
  bool EmailIncludeHeader = false;             // 1781
  bool RestrictVisualControlPanelModifications = false;  // 1783
  int16_t DeviceIDFrom = 0;                    // 1785
  int16_t DeviceIDTo = 0;                      // 1787
  std::string AudioAlertFile;                  // 1789, 250
  bool AudioAlertRepeat = false;               // 2039
  bool EmailDeleteProcessed = false;           // 2041
  int16_t TTSVoiceSpeed = 0;                   // 2043
  int16_t PrePageDelay = 0;                    // 2045
  // 2047, 6147: kept byte for byte as read (zero bytes in a new record).
  std::string Spare = std::string(kSpareSize, '\0');

  RecordBuffer ToRecord() const;
  static SystemSettings FromRecord(const RecordBuffer& rec);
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
// Writes gSystemSettings whole (temporary file, then rename). False after a
// failure that was logged ("ID145") and shown.
bool SaveSystemSettings();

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

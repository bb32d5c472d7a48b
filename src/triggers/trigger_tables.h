// The four trigger tables as their list windows and edit dialogs see them:
// the row texts (the hand-over between a list and its dialog), the device
// check of the dialogs, and the saves that write one record and only then
// change the table and the runtime state that follows it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_lists.h"

namespace orv {

// Help topics of the lists and their dialogs.
constexpr int kAlarmPointListHelpTopic = 104100, kAlarmPointEditHelpTopic = 104110;
constexpr int kDataStreamListHelpTopic = 104200, kDataStreamEditHelpTopic = 104210;
constexpr int kWirelessListHelpTopic = 104300, kWirelessEditHelpTopic = 104310;
constexpr int kLocatorListHelpTopic = 103400, kLocatorEditHelpTopic = 103410;

// One trigger table as plain data.
struct TriggerTable {
  const char* objectName;
  const char* caption;
  std::string_view file;
  std::function<bool()> load;
  std::function<int()> capacity;
  const char* tag;
  const char* waitText;
  const char* readErrorText;
  int helpTopic;
  const char* listToolTip;
  std::vector<std::pair<const char*, double>> columns;  // caption, weight (0 hidden)
  std::function<std::vector<std::string>(size_t index)> rowTexts;
  int copyKind;                                        // 0: no copy
  std::vector<std::pair<const char*, const char*>> copyOptions;  // name, caption
};
const TriggerTable& AlarmPointTable();
const TriggerTable& DataStreamTable();
const TriggerTable& WirelessTable();
const TriggerTable& LocatorTable();

// The minute of the day a time shows (seconds and a date part left out).
long MinuteOfDay(double oleDate);
// A time of day as the rows and pickers show it: "08:30 PM".
std::string HourText(double oleDate);

// The device check of the trigger dialogs for a box whose text is id (as in
// the box): a notice when the device does not exist, a refusal told already
// (RecordNotice::told) when the device file could not be read, a question
// (Yes/No, default No) when a text cannot go to it as typed; empty when it
// passes.
struct DeviceCheck {
  RecordNotice notice;
  bool question = false;
};
DeviceCheck CheckTriggerDevice(const std::string& id, bool useDefaults);

// Activation-plan checks shared by the alarm and wireless dialogs: "Please
// select days." (focus chkWeekday0), same hours (focus dtpFromHour), and the
// next-day question (Yes default; another answer focuses dtpToHour).
struct PlanCheck {
  RecordNotice notice;
  bool question = false;
};
PlanCheck CheckActivationPlan(int plan, int dayMask, double from, double to);

// What an edit dialog holds, as record values. Each save takes the edit as
// the dialog showed it right after loading (shown) and as it is now (e): a
// field is written only where the two build it differently, so a Save with
// nothing changed writes the bytes it read (SaveRecordChanges), and the
// scope the write answers to (core/work_scope.h: the dialog's).
struct AlarmPointEdit {
  std::string pagerNo, cancelDevice, noActivityDevice, elevationDevice;  // box texts
  int repeatTime = 0;
  std::string message, description;
  bool reportCancel = false, reportNoActivity = false, elevateCalls = false;
  long noActivityTimeout = 1440, elevationTimeout = 15;
  int plan = 1, days = 127;
  double fromHour = 0, toHour = 0;
  int priority = 1;
  bool useDefaults = false, active = true;

  bool operator==(const AlarmPointEdit&) const = default;
};
// Writes point n (1-based); true when written, then the table, the elevation
// state (cleared for a raised time-out) follow. A failure changes nothing.
bool SaveAlarmPoint(const WriteScope& scope, long n, const AlarmPointEdit& shown, const AlarmPointEdit& e);

struct WirelessEdit {
  std::string deviceCode, pagerNo, cancelDevice, noActivityDevice, elevationDevice, lowBatteryDevice, cancelCode;
  int repeatTime = 0;
  std::string message, description;
  bool reportCancel = false, supervised = false, elevateCalls = false, reportLowBattery = false;
  bool cancelByPendantCode = false, resetBySecondary = false;
  long noActivityTimeout = 1440, elevationTimeout = 15;
  int plan = 1, days = 127;
  double fromHour = 0, toHour = 0;
  int priority = 0, button = 1;
  bool useDefaults = false, active = true;

  bool operator==(const WirelessEdit&) const = default;
};
bool SaveWirelessTrigger(const WriteScope& scope, long n, const WirelessEdit& shown, const WirelessEdit& e);

struct DataStreamEdit {
  std::string deviceID, keyword, message;
  int priority = 0;
  bool useDefaults = false, active = false, caseSensitive = false, exactMatch = false;

  bool operator==(const DataStreamEdit&) const = default;
};
bool SaveDataStreamKeyword(const WriteScope& scope, long n, const DataStreamEdit& shown, const DataStreamEdit& e);

struct LocatorEdit {
  std::string description, message;
  bool active = false;

  bool operator==(const LocatorEdit&) const = default;
};
bool SaveLocator(const WriteScope& scope, long n, const LocatorEdit& shown, const LocatorEdit& e);

// A record text field from a box: trimmed, cut to width, line breaks
// removed, padded with blanks.
std::string TriggerFieldText(const std::string& text, size_t width);

}  // namespace orv

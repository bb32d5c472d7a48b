/*
 * Describes the alarm point, data stream, wireless and locator tables as TriggerTable values,
 * turns their records into list rows and turns dialog edits back into records. A row function
 * reads one entry of a global table by its 0-based index and returns the texts in the order of the
 * columns in the table's description, so the two must change together. The dialog checks only
 * return a notice and leave showing it to the caller. For a save, the edit as first shown and the
 * edit as it is now are both laid over the same current entry, and SaveTrigger hands the two
 * records on to be compared and written. The saves count entries from 1.
 */
#include "triggers/trigger_tables.h"

#include <cmath>

#include "alerts/capabilities.h"
#include "core/helpers.h"
#include "core/installation.h"
#include "core/message.h"
#include "core/vb.h"
#include "protocols/trigger_state.h"
#include "records/code_tables.h"
#include "records/data_files.h"
#include "records/device.h"
#include "records/loaders.h"
#include "records/tables.h"

namespace orv {

namespace {

const char* YesNo(bool v) { return v ? "Yes" : "No"; }

// A text field as the row shows it: zero bytes (a field never written) read
// as blanks.
std::string Blanked(std::string s) {
  // Works on its own copy of the text, so the record in the table keeps its zero bytes.
  for (char& c : s)
    if (c == '\0') c = ' ';
  return s;
}
// Zero bytes turn into blanks before the trim; otherwise a field padded with them would keep its
// tail.
std::string Trimmed(const std::string& s) { return vb::Trim(Blanked(s)); }

// Val of a text shown as width digits (12 as "0012").
std::string Padded(const std::string& text, int width) {
  // Blank text has the value 0 and so shows as "0000" at width 4, not as an empty cell.
  double v = vb::Val(text);
  // Casting an infinite or NaN double to an integer is undefined, so such a value counts as 0.
  if (!std::isfinite(v)) v = 0;
  return vb::ZeroPad(static_cast<long long>(v), width);
}

// 0 stands for no repeat; 5 reads "5  Min." with two blanks. Alarm points pass the value of a text
// field, wireless triggers a number.
std::string RepeatText(long minutes) { return minutes == 0 ? "None" : std::to_string(minutes) + "  Min."; }

std::string PriorityText(int code) { return TranslatePriority(std::to_string(code), true); }

// Ten texts for the ten columns of AlarmPointTable, the hidden elevation columns included. An
// index past the table throws from at() instead of reading beyond it.
std::vector<std::string> AlarmRow(size_t i) {
  const AlarmPointRecord& r = gAlarmPoints.at(i);
  return {r.AlarmNo,
          Padded(r.PagerNo, 4),
          RepeatText(static_cast<long>(vb::Val(r.RepeatTime))),
          Trimmed(r.Message),
          PriorityText(r.Priority),
          YesNo(r.UseDeviceDefaults == "Y"),
          YesNo(r.Active == "Y"),
          YesNo(r.ElevateCalls),
          Padded(r.ElevationDevice, 4),
          vb::ZeroPad(r.ElevationTimeout, 4)};
}

// The last two texts, for case and exact match, are "1" or "0" where the other flags read "Yes" or
// "No"; code that reads the row back has to expect both forms.
std::vector<std::string> DataStreamRow(size_t i) {
  const DataStreamRecord& r = gDataStreamMessages.at(i);
  return {r.MessageNo,
          Padded(r.DeviceID, 4),
          Trimmed(r.Keyword),
          Trimmed(r.Message),
          PriorityText(r.Priority),
          YesNo(r.UseDeviceDefaults == "Y"),
          YesNo(r.Active == "Y"),
          r.CaseSensitive ? "1" : "0",
          r.ExactMatch ? "1" : "0"};
}

// 28 texts for the 28 columns of WirelessTable. The number comes from the position and not from
// the record's DeviceNo, so index 0 shows "001" whatever is stored. The fourth text is empty to
// fill the unnamed hidden column; without it each later text would move one column to the left.
std::vector<std::string> WirelessRow(size_t i) {
  const WirelessTriggerRecord& r = gWirelessMessages.at(i);
  return {vb::ZeroPad(static_cast<long long>(i + 1), 3),
          Padded(r.DeviceCode, 7),
          Padded(r.PagerNo, 4),
          "",
          RepeatText(r.RepeatTime),
          Trimmed(r.Message),
          PriorityText(r.Priority),
          YesNo(r.UseDeviceDefaults == "Y"),
          YesNo(r.Active == "Y"),
          YesNo(r.ReportCancel),
          Padded(r.CancelDevice, 4),
          YesNo(r.Supervised),
          Padded(r.NoActivityDevice, 4),
          vb::ZeroPad(r.NoActivityTimeout, 4),
          YesNo(r.ReportLowBattery),
          Padded(r.LowBatteryDevice, 4),
          Trimmed(r.Description),
          TranslateActivationPlan(std::to_string(r.ActivationPlan), true),
          std::to_string(r.ActiveDays),
          HourText(r.FromHour),
          HourText(r.ToHour),
          YesNo(r.CancelByPendantCode),
          Padded(r.CancelCode, 7),
          Blanked(r.ButtonID),
          YesNo(r.ResetNoActivityBySecondary),
          YesNo(r.ElevateCalls),
          Padded(r.ElevationDevice, 4),
          vb::ZeroPad(r.ElevationTimeout, 4)};
}

// The description keeps its padding blanks while the message is trimmed, so a reader of the row
// that compares descriptions must allow for blanks at the end.
std::vector<std::string> LocatorRow(size_t i) {
  const WirelessLocatorRecord& r = gWirelessLocators.at(i);
  // A description never saved holds zero bytes; it reads as blanks.
  return {r.LocatorNo, Blanked(r.Description), Trimmed(r.Message), YesNo(r.Active == "Y")};
}

// A device box's text as a record field: blank for no device, else four
// digits.
std::string DeviceField(const std::string& edited) { return vb::FixedWidth(Digits(edited, 4), 4); }
// A pendant or cancel code box's text as a record field: blank for a blank
// box, else seven digits.
std::string PendantCode(const std::string& text) { return vb::FixedWidth(Digits(text, 7), 7); }

// Copy option shared by the alarm point and data stream tables; the wireless table lists the same
// one with a second option for the code.
const std::vector<std::pair<const char*, const char*>> kIncrementDevice = {
    {"chkIncrementDeviceID", "&Increment Device"}};

}  // namespace

// The time is the fraction of an OLE date, and it counts forward even in a negative date, hence
// fabs after fmod. Rounding to whole seconds first keeps a time stored a hair too low in its
// minute: 20:30 is about 0.8541667, which gives 73800 seconds and minute 1230. A fraction that
// rounds up to 86400 wraps to 0, and a value that is not finite gives 0 too.
long MinuteOfDay(double oleDate) {
  if (!std::isfinite(oleDate)) return 0;
  const long long seconds = std::llround(std::fabs(std::fmod(oleDate, 1.0)) * 86400) % 86400;
  return static_cast<long>(seconds / 60);
}

std::string HourText(double oleDate) {
  vb::DateParts p = vb::FromOleDate(oleDate);
  return vb::FormatDate(p, "hh:nn AMPM");
}

// The description is built on the first call and lives until the program ends, so callers may keep
// the reference. Load and capacity are lambdas, so they run when a list asks for them and see the
// globals as they are then. The values are matched to the members of TriggerTable by position
// alone, so a member added there needs its value at the same place here.
const TriggerTable& AlarmPointTable() {
  static const TriggerTable t{
      "ZT_PPM_MessagesAlarm", "Alarm Points", datafiles::kAlarmPointsFile, [] { return LoadAlarmPointDatabase(); },
      [] { return gMaxAlarmPoints; }, "ID47", "Creating Alarm Points messages file. Please wait...",
      "Error reading message record.", kAlarmPointListHelpTopic, "Double click on a message to edit",
      {{"Alarm Point", 2},
       {"Device", 1.5},
       {"Repeat Time", 2.5},
       {"Message", 4.5},
       {"Priority", 1.5},
       {"Use Device Defaults", 3},
       {"Active", 1.5},
       {"Elevated", 0},
       {"Elevated Device", 0},
       {"Elevated Time", 0}},
      AlarmRow, 1, kIncrementDevice};
  return t;
}

// Case Sensitive and Exact Match have weight 0: the list hides them, yet DataStreamRow fills them,
// so their texts are there for whoever reads the row.
const TriggerTable& DataStreamTable() {
  static const TriggerTable t{
      "ZT_PPM_MessagesFreetext", "Data Streams", datafiles::kDataStreamFile, [] { return LoadDataStreamDatabase(); },
      [] { return gMaxDataStreamMessages; }, "ID43",
      "Creating Serial Port Data Stream messages file. Please wait...", "Error reading message record.",
      kDataStreamListHelpTopic, "Double click on a message to edit ",
      {{"No.", 1},
       {"Device", 1.5},
       {"Keyword", 3},
       {"Message", 3},
       {"Priority", 1.3},
       {"Use Device Defaults", 2.5},
       {"Active", 1.2},
       {"Case Sensitive", 0},
       {"Exact Match", 0}},
      DataStreamRow, 2, kIncrementDevice};
  return t;
}

// Everything from Cancel onwards is hidden, as is the unnamed fourth column. These columns still
// hold their place in the order of WirelessRow, so a field added to one list needs its partner at
// the same position in the other.
const TriggerTable& WirelessTable() {
  static const TriggerTable t{
      "ZT_PPM_MessagesWireless", "Wireless Pendants & Compact Transmitters", datafiles::kWirelessFile,
      [] { return LoadWirelessDatabase(); }, [] { return gMaxWirelessMessages; }, "ID41",
      "Creating Wireless Devices messages file. Please wait...", "Error reading message record.",
      kWirelessListHelpTopic, "Double click on a message to edit ",
      {{"No.", 0.7},           {"Code", 1.1},
       {"Device", 1},          {"", 0},
       {"Repeat Time", 1.4},   {"Message", 2.5},
       {"Priority", 1},        {"Use Device Defaults", 2},
       {"Active", 1},          {"Cancel", 0},
       {"Cancel Device", 0},   {"Supervised", 0},
       {"Supervision Device", 0}, {"Supervision Time", 0},
       {"LowBatt", 0},         {"LowBatt Device", 0},
       {"Desc", 0},            {"Activity Plan", 0},
       {"Activity Days", 0},   {"From Hour", 0},
       {"To Hour", 0},         {"Momentary Switch", 0},
       {"Cancel Code", 0},     {"Button", 0},
       {"Reset No Activity", 0}, {"Elevated", 0},
       {"Elevated Device", 0}, {"Elevated Time", 0}},
      WirelessRow, 3,
      {{"chkIncrementDeviceID", "&Increment Device"}, {"chkIncrementSecondaryData", "Incre&ment Code"}}};
  return t;
}

// Copy kind 0 goes with the empty option list: locators offer no copy.
const TriggerTable& LocatorTable() {
  static const TriggerTable t{"ZT_PPM_MessagesWirelessLocator",
                              "Wireless Pendants Locators",
                              datafiles::kWirelessLocatorFile,
                              [] { return LoadWirelessLocatorDatabase(); },
                              [] { return gMaxWirelessMessages; },
                              "ID40",
                              "Creating Wireless Locators file. Please wait...",
                              "Error reading user record.",
                              kLocatorListHelpTopic,
                              "Double click on a message to edit ",
                              {{"Locator", 1}, {"Description", 4}, {"Message", 4}, {"Active", 1}},
                              LocatorRow,
                              0,
                              {}};
  return t;
}

// The order of the tests matters: an unread file comes before a missing device, and found.at(0) is
// read only once FindDevice has answered kInUse. An empty notice lets the save go on, a notice
// without the question flag stops it, and one with the flag leaves the choice to the user.
DeviceCheck CheckTriggerDevice(const std::string& id, bool useDefaults) {
  std::vector<DeviceRecord> found;
  const DeviceFound answer = FindDevice(found, id);
  // A device file that could not be read was told as what it is: the Save
  // stops there, never told that the device does not exist.
  if (answer == DeviceFound::kUnread) {
    // The marked notice has no text of its own. It still refuses the save, and told keeps the
    // caller from showing a second message.
    RecordNotice told;
    told.told = true;
    return {told, false};
  }
  // Any answer other than kInUse ends here, so the lines below can count on a record being in
  // found.
  if (answer != DeviceFound::kInUse)
    return {{"Device " + id + " does not exist.", 0, 1, kIconExclamation, ""}, false};
  // With the device defaults chosen, the checks on a typed text do not apply; the device only has
  // to exist.
  if (useDefaults) return {};
  // A device that accepts text may still need its default parameters to format it, and that calls
  // for consent; one that needs none passes. A device without text falls through to the last
  // question.
  if (RecordAcceptsText(found.at(0))) {
    if (RecordNeedsFormatting(found.at(0)))
      return {{"Device " + id + " requires additional parameters to format the text message." + "\r\n" +
                   "The device default parameters will be used to format the text message for this device. "
                   "Continue? ",
               4, 7, kIconQuestion, ""},
              true};
    return {};
  }
  // 4 asks for Yes and No and 7 makes No the default, so pressing Enter by habit does not accept
  // the device's default alert in place of the typed message.
  return {{"Device " + id +
               " can not receive a text message. Instead, the device default alert will be used. Continue? ",
           4, 7, kIconQuestion, ""},
          true};
}

// Returns the first thing found, so the user gets one notice at a time and the days come before
// the hours.
PlanCheck CheckActivationPlan(int plan, int dayMask, double from, double to) {
  // Plan 1 is the only one that needs no days. The mask keeps the seven weekday bits: a value of
  // 128 has none of them set and counts as no day chosen.
  if (plan != 1 && (dayMask & 127) == 0) return {{"Please select days.", 0, 0, kIconExclamation, "chkWeekday0"}};
  // Only plans 3 and 5 use the hours; for the others From and To may hold anything, even the same
  // time.
  if (plan == 3 || plan == 5) {
    // Compared to the minute, as the pickers show them.
    long f = MinuteOfDay(from), t = MinuteOfDay(to);
    // Two times that differ only in seconds are equal here, since the user sees the same text for
    // both.
    if (f == t) return {{"From Hour cannot be same as To Hour.", 0, 0, kIconExclamation, "dtpFromHour"}};
    // A start later than its end runs past midnight: 22:00 to 06:00 is minute 1320 against 360, so
    // the user confirms the next day. The opposite order, 360 to 1320, passes without a question.
    if (f > t)
      return {{"Activation Plan will apply from " + HourText(from) + " to " + HourText(to) + " the next day. Continue?",
               4, 6, kIconQuestion, "dtpToHour"},
              true};
  }
  return {};
}

// The cut comes before the line breaks go, so a break inside the kept part counts towards the
// width. FixedWidth comes last because it fills up what the trim and the removal took away, and
// the field ends with the exact width its record needs.
std::string TriggerFieldText(const std::string& text, size_t width) {
  std::string t = vb::Trim(text);
  if (t.size() > width) t.resize(width);
  return vb::FixedWidth(RemoveLineBreaks(t), width);
}

namespace {

// The records the trigger dialogs build from their controls, over the table
// entry: the fields they show, as the controls give them.
AlarmPointRecord AlarmPointFrom(AlarmPointRecord r, long n, const AlarmPointEdit& e) {
  // r arrives as a copy of the table entry, so a field not set here keeps its stored value. The
  // shown and the edited record both pass through this function, so any reshaping of a value
  // happens to both and does not look like a change. Entry 7 is numbered "007".
  r.AlarmNo = vb::ZeroPad(n, 3);
  r.PagerNo = DeviceField(e.pagerNo);
  // Alarm points keep the repeat time as two-digit text, 5 as "05", where the wireless record
  // holds a number.
  r.RepeatTime = vb::ZeroPad(e.repeatTime, 2);
  r.Message = TriggerFieldText(e.message, 200);
  r.ReportCancel = e.reportCancel;
  r.CancelDevice = DeviceField(e.cancelDevice);
  r.ReportNoActivity = e.reportNoActivity;
  r.NoActivityDevice = DeviceField(e.noActivityDevice);
  r.NoActivityTimeout = static_cast<int32_t>(e.noActivityTimeout);
  r.ElevateCalls = e.elevateCalls;
  r.ElevationDevice = DeviceField(e.elevationDevice);
  r.ElevationTimeout = static_cast<int16_t>(e.elevationTimeout);
  r.Description = TriggerFieldText(e.description, 25);
  r.ActivationPlan = static_cast<uint8_t>(e.plan);
  // One bit for each weekday; an eighth bit from the dialog is dropped.
  r.ActiveDays = static_cast<uint8_t>(e.days & 127);
  r.FromHour = e.fromHour;
  r.ToHour = e.toHour;
  r.Priority = static_cast<uint8_t>(e.priority);
  // This flag and Active are stored as the letters "Y" and "N", which the row functions compare
  // with; the other flags of the record are plain booleans.
  r.UseDeviceDefaults = e.useDefaults ? "Y" : "N";
  r.Active = e.active ? "Y" : "N";
  return r;
}

// The same overlay as for alarm points: what the dialog does not hold stays as it was in the
// entry. Both pendant codes go through PendantCode, so the same code typed with or without leading
// zeros is stored alike.
WirelessTriggerRecord WirelessFrom(WirelessTriggerRecord r, long n, const WirelessEdit& e) {
  r.DeviceNo = vb::ZeroPad(n, 3);
  r.DeviceCode = PendantCode(e.deviceCode);
  r.Description = TriggerFieldText(e.description, 25);
  r.PagerNo = DeviceField(e.pagerNo);
  r.RepeatTime = static_cast<int16_t>(e.repeatTime);
  r.Message = TriggerFieldText(e.message, 200);
  r.Supervised = e.supervised;
  r.NoActivityDevice = DeviceField(e.noActivityDevice);
  r.NoActivityTimeout = static_cast<int32_t>(e.noActivityTimeout);
  r.ElevateCalls = e.elevateCalls;
  r.ElevationDevice = DeviceField(e.elevationDevice);
  r.ElevationTimeout = static_cast<int16_t>(e.elevationTimeout);
  r.ReportCancel = e.reportCancel;
  r.CancelDevice = DeviceField(e.cancelDevice);
  r.ReportLowBattery = e.reportLowBattery;
  r.LowBatteryDevice = DeviceField(e.lowBatteryDevice);
  r.ActivationPlan = static_cast<uint8_t>(e.plan);
  r.ActiveDays = static_cast<uint8_t>(e.days & 127);
  r.FromHour = e.fromHour;
  r.ToHour = e.toHour;
  r.Priority = static_cast<uint8_t>(e.priority);
  r.UseDeviceDefaults = e.useDefaults ? "Y" : "N";
  r.Active = e.active ? "Y" : "N";
  r.CancelByPendantCode = e.cancelByPendantCode;
  r.CancelCode = PendantCode(e.cancelCode);
  // The field takes one character, so only the first digit is kept: button 2 gives "2".
  r.ButtonID = std::to_string(e.button).substr(0, 1);
  r.ResetNoActivityBySecondary = e.resetBySecondary;
  return r;
}

// A keyword has room for 50 characters and a message for 200. Trimming applies to the keyword too,
// so blanks typed before it are not stored.
DataStreamRecord DataStreamFrom(DataStreamRecord r, long n, const DataStreamEdit& e) {
  r.MessageNo = vb::ZeroPad(n, 3);
  r.DeviceID = DeviceField(e.deviceID);
  r.Keyword = TriggerFieldText(e.keyword, 50);
  r.Message = TriggerFieldText(e.message, 200);
  r.Priority = static_cast<uint8_t>(e.priority);
  r.UseDeviceDefaults = e.useDefaults ? "Y" : "N";
  r.Active = e.active ? "Y" : "N";
  r.CaseSensitive = e.caseSensitive;
  r.ExactMatch = e.exactMatch;
  return r;
}

// The locator dialog holds just three fields; the number is set from the position, and the rest of
// the record passes through unchanged.
WirelessLocatorRecord LocatorFrom(WirelessLocatorRecord r, long n, const LocatorEdit& e) {
  r.LocatorNo = vb::ZeroPad(n, 3);
  r.Description = TriggerFieldText(e.description, 25);
  r.Message = TriggerFieldText(e.message, 200);
  r.Active = e.active ? "Y" : "N";
  return r;
}

// The save of a trigger table's entry n (1-based) with the hourglass shown.
template <class Record>
bool SaveTrigger(const WriteScope& scope, std::string_view file, std::vector<Record>& table, long n,
                 const Record& shown, const Record& edited, const char* tag, const std::function<void()>& commit = {}) {
  // Both hooks may be unset, so each is tested before its call. The pointer is set back after a
  // failed write as well as after a good one, as the result is returned only afterwards. n must be
  // checked by the caller, because table[n - 1] does no check itself.
  auto& hooks = recordLoaderHooks();
  if (hooks.showHourglass) hooks.showHourglass();
  const bool ok =
      SaveRecordChanges(scope, DataRecord(file, n, tag), table[static_cast<size_t>(n - 1)], shown, edited, commit);
  if (hooks.resetMousePointer) hooks.resetMousePointer();
  return ok;
}

}  // namespace

// The number is checked before either record is built, and one outside the table returns false
// with nothing written. The table is passed on as it is, while both records are copies made from
// its entry.
bool SaveAlarmPoint(const WriteScope& scope, long n, const AlarmPointEdit& shown, const AlarmPointEdit& e) {
  if (n < 1 || n > static_cast<long>(gAlarmPoints.size())) return false;
  const size_t i = static_cast<size_t>(n - 1);
  // Kept apart as a value because the commit step compares it with the entry after the save has
  // changed it.
  const int16_t timeout = gAlarmPoints[i].ElevationTimeout;
  return SaveTrigger(scope, datafiles::kAlarmPointsFile, gAlarmPoints, n, AlarmPointFrom(gAlarmPoints[i], n, shown),
                     AlarmPointFrom(gAlarmPoints[i], n, e), "ID48", [&] {
                       // Only a longer time-out clears the elevation state: going from 15 to 30
                       // resets it, going from 30 to 15 or leaving it alone does not.
                       if (gAlarmPoints[i].ElevationTimeout > timeout) ResetAlarmPointElevation(static_cast<int>(i));
                     });
}

bool SaveWirelessTrigger(const WriteScope& scope, long n, const WirelessEdit& shown, const WirelessEdit& e) {
  if (n < 1 || n > static_cast<long>(gWirelessMessages.size())) return false;
  const size_t i = static_cast<size_t>(n - 1);
  // A whole copy and not a reference: the commit step needs the old code and the old time-out
  // after the table entry has been replaced.
  const WirelessTriggerRecord old = gWirelessMessages[i];
  return SaveTrigger(scope, datafiles::kWirelessFile, gWirelessMessages, n, WirelessFrom(old, n, shown),
                     WirelessFrom(old, n, e), "ID42", [&] {
                       // Compares the stored seven-digit fields, so the step runs only for a code
                       // that really differs and not for one retyped in another form.
                       if (gWirelessMessages[i].DeviceCode != old.DeviceCode) PendantCodeChanged(static_cast<int>(i));
                       // Checked independently of the code, so one save that changes both runs
                       // both steps.
                       if (gWirelessMessages[i].ElevationTimeout > old.ElevationTimeout)
                         ResetPendantElevation(static_cast<int>(i));
                     });
}

// No commit step is passed, as this save has no runtime state of its own to bring up to date. A
// reference to the entry is enough, because both records are built from it before SaveTrigger
// runs.
bool SaveDataStreamKeyword(const WriteScope& scope, long n, const DataStreamEdit& shown, const DataStreamEdit& e) {
  if (n < 1 || n > static_cast<long>(gDataStreamMessages.size())) return false;
  const DataStreamRecord& r = gDataStreamMessages[static_cast<size_t>(n - 1)];
  return SaveTrigger(scope, datafiles::kDataStreamFile, gDataStreamMessages, n, DataStreamFrom(r, n, shown),
                     DataStreamFrom(r, n, e), "ID44");
}

// Works like the data stream save: range check, two records built from the same entry, no commit
// step.
bool SaveLocator(const WriteScope& scope, long n, const LocatorEdit& shown, const LocatorEdit& e) {
  if (n < 1 || n > static_cast<long>(gWirelessLocators.size())) return false;
  const WirelessLocatorRecord& r = gWirelessLocators[static_cast<size_t>(n - 1)];
  return SaveTrigger(scope, datafiles::kWirelessLocatorFile, gWirelessLocators, n, LocatorFrom(r, n, shown),
                     LocatorFrom(r, n, e), "ID41");
}

}  // namespace orv

// The weekly schedules of timed alerts as their window and event editor see
// them: the active schedule file (a setting), the rows of one weekday, the
// copy of one weekday onto another, the save of one event, Test Event, and
// the checks of Open and Save As. Every write reaches the file before the
// table in memory, which the scheduled-events runner reads, takes it.
#pragma once

#include <string>
#include <vector>

#include "records/record_lists.h"

namespace orv {

constexpr int kScheduleHelpTopic = 104400, kScheduleEditHelpTopic = 104410;

// The data folder's default schedule, "System/PPM_Events.DBS".
std::string DefaultScheduleFile();

// The active schedule file as the window opens: the setting, trimmed; a blank
// setting or one that names no file becomes the default path, saved in the
// settings at once (a failed write is logged and shown, and the default is
// used all the same).
std::string ActiveScheduleFileOnOpen();

// The six texts of the row of table entry index: number, description
// (trimmed), device (four digits), time as stored, priority name, Yes/No.
std::vector<std::string> ScheduleRowTexts(size_t index);

// Copies the 500 events of weekday fromDay (1 Sunday .. 7 Saturday) onto
// toDay: the target records (their weekday set, the runner's mark cleared)
// are written in one write, and only then put into the table. A failure is
// shown and logged; file and table are then as they were. scope is whom the
// write answers to (core/work_scope.h: the window's).
bool CopyWeekdayEvents(const WriteScope& scope, int fromDay, int toDay);

// What the event editor hands to a save.
struct ScheduledEventEdit {
  std::string description;
  std::string deviceID;  // the box's text
  int hour = 0, minute = 0;
  int priority = 5;
  bool active = false;

  bool operator==(const ScheduledEventEdit&) const = default;
};
// Writes event n (1..500) of weekday (1..7) to the active schedule file,
// then into the table: the fields that differ between the editor as shown
// after loading and as edited, over the record the file holds (its runner
// mark and spare stay), so an unchanged Save writes the bytes it read.
// A failure is logged under "ID120" and shown; the table is then unchanged.
// scope is whom the write answers to (the editor's).
bool SaveScheduledEvent(const WriteScope& scope, int weekday, long n, const ScheduledEventEdit& shown,
                        const ScheduledEventEdit& e);

// A time of day as the runner compares it: "Hh:Nn AMPM" ("09:05 PM",
// midnight "12:00 AM").
std::string ScheduleTimeText(int hour, int minute);
// A time text ("08:30 PM", "8:30pm", "20:30", "20:30:00") as hour 0..23 and
// minute; false when it does not read as a time.
bool ReadTimeText(const std::string& text, int& hour, int& minute);

// Test Event for the row of event n of weekday: a notice when deviceText
// names no device in use (a refusal told already when the device file could
// not be read: RecordNotice::told), else one alert queued (the device's default alert,
// source "PN000", the event's priority) and an empty notice. The event's
// active flag and time play no part.
RecordNotice TestScheduledEvent(int weekday, long n, const std::string& deviceText);

// Open: an empty reason when path may become the active schedule (a file
// that is missing, which is then created, or one whose records are
// schedule slots, under a path that fits the setting); else why not.
std::string ScheduleFileProblem(const std::string& path);
// Opens path as the active schedule: the setting is changed and saved. A
// path whose file is not a schedule is refused with a logged error and a
// message, and nothing changes (false); so is a failed settings write
// (logged and shown).
bool ActivateScheduleFile(const std::string& path);

// Save As: true when target is the active file itself, under any spelling
// (another letter case, "..", a link).
bool IsActiveScheduleFile(const std::string& active, const std::string& target);
// Copies the active file to target (through a temporary file renamed into
// place) and makes target the active file. A failure (also a path longer
// than the setting holds) is logged, shows nothing and changes no setting;
// a failed settings write after the copy is logged and shown, and the active
// file stays as it was (false).
bool SaveScheduleAs(const std::string& active, const std::string& target);

}  // namespace orv

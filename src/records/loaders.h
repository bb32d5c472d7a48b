// The record file loaders: each brings one record file of the data folder
// into its in-memory table (records/tables.h), creating the file with default
// records when it is missing, appending defaults for the entries it lacks,
// and repairing a few fields in memory only. Every loader returns True when
// it ended normally and False after an error that it has logged and shown.
//
// Two reading variants: the configuration files (serial ports, telephone
// lines, meet-me pairs) are cut to the table when longer, through a new file
// renamed into place; the table files (everything else) are never rewritten,
// and one that holds more records than its table (a capacity lowered in the
// installation file) loads its first records and keeps the rest, logged once.
// The schedule loader keeps the runner's state of every event.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "records/tables.h"

namespace orv {

// What the loaders need of the windows and of the runtime state that higher
// subsystems own; each hook may stay empty.
struct RecordLoaderHooks {
  // The busy mouse pointer while a loader (or a copy to a range) works, and
  // the normal one after.
  std::function<void()> showHourglass;
  std::function<void()> resetMousePointer;
  // Closes the loading-message window when it is visible; the configuration
  // loaders call it before they report an error.
  std::function<void()> closeLoadingMessage;
  // Serial port load with initRuntime: empty the port's LineBuffer and
  // PendingLine and set its Terminator (index = port number - 1).
  std::function<void(size_t portIndex, const std::string& terminator)> initPortRuntime;
};
RecordLoaderHooks& recordLoaderHooks();

// The loaders' reading of one stored record into its table entry: its
// bytes, with the repairs a loader makes in memory only (never in the file),
// and the runtime state an entry keeps across a load (the runner's mark of a
// scheduled event). A Save takes its table entry from the record it wrote
// through the same reading, so that the table holds what a new load of the
// file would give.
template <class Record>
void ReadIntoEntry(Record& entry, const RecordBuffer& stored) {
  entry = Record::FromBytes(stored);
}
void ReadIntoEntry(PortSettingsRecord& entry, const RecordBuffer& stored);
void ReadIntoEntry(AlarmPointRecord& entry, const RecordBuffer& stored);
void ReadIntoEntry(WirelessTriggerRecord& entry, const RecordBuffer& stored);
void ReadIntoEntry(IndicatorRecord& entry, const RecordBuffer& stored);
void ReadIntoEntry(ScheduledEventRecord& entry, const RecordBuffer& stored);

// The runtime terminator of a port as loaded: its MessageEnd character for
// protocol 3 (Data Stream Analyzer), else GetProtocolTerminator of its protocol
// (a Protocol that is not a number counts as 0).
std::string PortTerminator(const PortSettingsRecord& port);

// The loaders as the system runs them: capacities from the installation
// (core/installation.h), the indicator colour and the schedule file from
// gSystemSettings.
bool LoadSerialPortDatabase(bool initRuntime);
bool LoadPABXLineDatabase();
bool LoadMeetMeLineDatabase();  // gMaxMeetMeJacks / 2 pairs (an odd last jack has no pair)
bool LoadAlarmPointDatabase();
bool LoadAlphaPhoneDatabase();
bool LoadDataStreamDatabase();
bool LoadWirelessDatabase();
bool LoadWirelessLocatorDatabase();
bool LoadDukaneDatabase();
bool LoadVoiceMessageDatabase();
bool LoadIndicatorDatabase();
bool LoadScheduledEventDatabase();

// Sizes the three configuration tables to the installation's capacities,
// all entries empty (start-up, before the loaders, when devices are started).
void SizeConfigurationTables();

// What the start-up sequence does between the loaders; each may stay empty.
struct RecordTableStartHooks {
  std::function<void()> openTelephonyBoards;  // after the telephone lines, on the active master
  std::function<void()> openMeetMeBoards;     // after the meet-me lines, on the active master
  std::function<void()> createPendantStates;  // before the wireless triggers are loaded
};

// Loads every record table in start-up order: the telephone lines (only with
// initDevices), the meet-me lines, alarm points, alpha-by-phone messages,
// data-stream keywords, [pendant states created], wireless triggers,
// locators, Dukane messages, voice messages, the schedule and, only with
// initDevices, the serial ports last (initRuntime True). The panel files are
// left to the Visual Control Panel. The results of the others are ignored;
// returns False only when the serial port load failed, in which case no
// serial port may be opened.
bool LoadRecordTables(bool initDevices, const RecordTableStartHooks& hooks = {});

// Loaders with the table's number of entries given. The configuration tables
// keep the entries they hold (resized only when their size differs).
bool LoadSerialPortDatabase(bool initRuntime, int entries);
bool LoadPABXLineDatabase(int entries);
bool LoadMeetMeLineDatabase(int pairs);
bool LoadAlarmPointDatabase(int entries);
bool LoadAlphaPhoneDatabase(int entries);
bool LoadDataStreamDatabase(int entries);
bool LoadWirelessDatabase(int entries);
bool LoadWirelessLocatorDatabase(int entries);
bool LoadDukaneDatabase(int entries);
bool LoadVoiceMessageDatabase(int entries);
// 1000 indicators (unless fewer are asked for); new ones get foreColor (the
// setting IndicatorForecolor).
bool LoadIndicatorDatabase(int32_t foreColor, int entries = kMaxIndicators);
bool LoadImageDatabase(int entries = kMaxImages);
// The schedule file at path (trimmed) into the event table, created with 3500
// events when it is empty; a table that holds events already keeps its size.
bool LoadScheduledEventDatabase(const std::string& path);
// The file a schedule setting names: trimmed, its name found in its folder
// without regard to letter case (as the loader reads it and the editors
// write it).
std::string ScheduleFilePath(const std::string& setting);

// The default records the loaders write (index = record number - 1).
PortSettingsRecord DefaultPortSettings(size_t index, PortSettingsRecord fromMemory = {});
PabxLineRecord DefaultPabxLine(size_t index);
MeetMeLineRecord DefaultMeetMeLine(size_t index, bool newFile);
AlarmPointRecord DefaultAlarmPoint(size_t index);
WirelessTriggerRecord DefaultWirelessTrigger(size_t index, bool newFile);
AlphaPhoneMessageRecord DefaultAlphaPhoneMessage(size_t index);
DataStreamRecord DefaultDataStream(size_t index);
WirelessLocatorRecord DefaultWirelessLocator(size_t index);
DukaneMessageRecord DefaultDukaneMessage(size_t index, bool newFile);
VoiceMessageRecord DefaultVoiceMessage(size_t index);
IndicatorRecord DefaultIndicator(size_t index, int32_t foreColor);
ImageRecord DefaultImage(size_t index);
ScheduledEventRecord DefaultScheduledEvent(size_t index);

}  // namespace orv

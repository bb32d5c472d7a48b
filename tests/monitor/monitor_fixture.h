// A data folder, fake System Monitor and Visual Control Panel, and plan tests
// and state changes recorded through the state hooks.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "monitor/activity.h"
#include "monitor/event_report.h"
#include "monitor/printout.h"
#include "records/tables.h"
#include "support/test_support.h"

namespace orv::test {

// An event record as a reporter fills it: the fields given, 500 as the message length.
inline EventRecord Event(uint8_t by, int16_t kind, const std::string& source, int32_t sourceId, int32_t device,
                  const std::string& message) {
  // Fields that are not given here keep whatever NewEventRecord put in them, so a test needing
  // another field sets it on the returned record.
  EventRecord e = NewEventRecord();
  e.ReportedBy = by;
  e.EventKind = kind;
  e.Source = source;
  e.SourceID = sourceId;
  e.DeviceNo = device;
  e.MessageLength = 500;
  e.Message = message;
  return e;
}


// The archive files of a folder (PageFailed, PageSent, ...) by the number
// their names begin with (four characters): the third field of each line
// (the reason of a failed page), in name order.
inline std::map<std::string, std::vector<std::string>> ArchivedThirdFields(const std::string& folder) {
  std::map<std::string, std::vector<std::string>> out;
  for (const std::string& name : files::ListFiles(folder)) {
    const std::string line = ReadText(folder + "/" + name);
    // Each search starts two characters past the last find, behind the comma and space. For "a, b,
    // c, d" the separators are at 1, 4 and 7, so the third field starts at 6 and is 1 long.
    // Without a third separator the field runs to the end of the text; the first two must be
    // there.
    const size_t c1 = line.find(", "), c2 = line.find(", ", c1 + 2), c3 = line.find(", ", c2 + 2);
    // Files whose names share the first four characters add to one vector, so two failed pages of
    // one device give two entries.
    out[name.substr(0, 4)].push_back(line.substr(c2 + 2, c3 - c2 - 2));
  }
  return out;
}

// Tests set the switches directly and read back the rows the reporting code inserted.
struct FakeMonitor : SystemMonitorView {
  bool visible = true;
  bool update = true;
  // Both the test and the code under test write this flag: setPrintHeader changes it, so a test
  // can see whether the next printed row is due a header.
  bool header = true;
  bool details = false;
  bool sound = false;
  bool printout = false;
  std::vector<EventRow> rows;  // newest first
  bool isVisible() const override { return visible; }
  bool updateList() const override { return update; }
  bool printHeader() const override { return header; }
  void setPrintHeader(bool on) override { header = on; }
  std::string columnHeader(int n) const override {
    static const std::map<int, std::string> h = {
        {1, "Date & Time"}, {2, "Source"}, {3, "Device Type"}, {4, "Source ID / Device ID"}, {5, "Message / Status"}};
    // A column outside 1 to 5 gives an empty string.
    auto it = h.find(n);
    return it == h.end() ? "" : it->second;
  }
  bool detailsPressed() const override { return details; }
  bool soundChecked() const override { return sound; }
  bool printoutChecked() const override { return printout; }
  void insertRow(const EventRow& row) override { rows.insert(rows.begin(), row); }
};

struct FakePanel : ControlPanelView {
  bool visible = true;
  std::vector<EventRow> rows;
  bool isVisible() const override { return visible; }
  void insertRow(const EventRow& row) override { rows.insert(rows.begin(), row); }
};

// The fakes and sets are members, so each test starts with fresh ones.
class MonitorTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    data = dataDir.path() + "/data";
    files::MakeDirs(data);
    gDatabasePath = data;
    gIsMasterServer = true;
    gUserTag = " [operator]";
    gSerialPorts.assign(16, PortSettingsRecord{});
    gPABXLines.assign(8, PabxLineRecord{});
    gWirelessMessages.assign(100, WirelessTriggerRecord{});
    SetSystemMonitorView(&monitor);
    SetControlPanelView(&panel);
    // The sets are looked up at the time of each call, so a test may make an input active or idle
    // after SetUp.
    eventStateHooks().isAlarmActive = [this](int i) { return activeAlarms.count(i) != 0; };
    eventStateHooks().isWirelessActive = [this](int i) { return activeTriggers.count(i) != 0; };
    // Ports must receive only alarm input changes and triggers only the other kinds. Both hooks
    // append to the same vector, which keeps the order of changes across the two.
    eventStateHooks().applyToPorts = [this](const EventStateChange& c) {
      EXPECT_EQ(c.kind, EventStateChange::kSetAlarmInput);
      changes.push_back(c);
    };
    eventStateHooks().applyToTriggers = [this](const EventStateChange& c) {
      EXPECT_NE(c.kind, EventStateChange::kSetAlarmInput);
      changes.push_back(c);
    };
  }
  std::string LogText() const { return ReadText(ProgramFile(gAppName + ".log")); }
  std::vector<std::string> ActivityFiles() const { return files::ListFiles(data + "/Activity"); }

  TempDir dataDir;
  std::string data;
  FakeMonitor monitor;
  FakePanel panel;
  std::set<int> activeAlarms, activeTriggers;
  std::vector<EventStateChange> changes;
};

}  // namespace orv::test

// A new installation as the first start leaves it (the record files at their
// defaults: no PC card, no serial port, no telephone line set to dial out, no
// mail account): a page for every device type on every service it can have,
// and one for a device that does not exist, each ends sent or archived as
// failed with its reason within the sweep's time; the System Monitor shows
// every failure once, in words and in the colour of failures, and the
// Failed Messages and Activity reports say what the monitor says.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "alerts/device_fixture.h"
#include "console/lifecycle.h"
#include "console/status_line.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/timers.h"
#include "monitor/failure_rows.h"
#include "monitor/monitor_fixture.h"
#include "queue/queue_message.h"
#include "queue/queue_sweep.h"
#include "records/device.h"
#include "reports/monthly_archives.h"
#include "reports/report_tables.h"
#include "support/device_records.h"
#include "support/test_support.h"
#include "support/report_table_builds.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

class NewInstallation : public test::RuntimeTest {
 protected:
  void SetUp() override {
    test::RuntimeTest::SetUp();
    gDatabasePath = data.path();
    gSecondaryPath = "";
    gIsMasterServer = true;
    gMasterConfigured = true;
    gSystemSettings.ShowHelpMessage = false;
    // What the configuration makes of an empty folder: the folder tree (of
    // which the queue's inbox) and an empty device file.
    for (const char* folder : {"System", "Global", "MsgQueue", "MsgArchive", "MsgVoice"})
      files::MakeDirs(data.path() + "/" + folder);
    test::WriteText(data.file("Devices.DBS"), "");
    gSystemSettings.ScheduledEventsFile = data.path() + "/System/PPM_Events.DBS";
    gDatabaseExists = true;
    lc.hooks.endProgram = [] {};
    statusLine().show = [this](const std::string& text, bool) { status.push_back(text); };
    gMonitorOn = true;
    SetSystemMonitorView(&monitor);
    // The start procedure's tick, which the distributor's pauses count.
    StartTickTimer(50);
  }
  void TearDown() override {
    SetSystemMonitorView(nullptr);
    for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopNetworkAlertTimer,
                      StopSupervisionTimer})
      stop();
    test::RuntimeTest::TearDown();
  }
  std::map<std::string, std::vector<std::string>> Archived(const std::string& folder) const {
    return test::ArchivedThirdFields(data.path() + "/MsgArchive/" + folder);
  }
  // Queue files left anywhere below the queue folder.
  std::vector<std::string> Waiting() const { return test::FilesBelow(data.path() + "/MsgQueue"); }

  test::TempDir data;
  ServerLifecycle lc;
  test::FakeMonitor monitor;
  std::vector<std::string> status;
};

TEST_F(NewInstallation, EveryPageEndsSentOrArchivedWithItsReason) {
  lc.Load();
  ASSERT_TRUE(QueueCheckEnabled());

  // Every device type with every service its editor offers it, and the
  // services no editor offers ("L", "R") on a pager. No port can be chosen:
  // Local TX and Serial Port Output devices are saved with Send via None.
  // Each page carries what a Send queues for its device (the alert codes of
  // tone, contact, display and siren devices), and its failure shows it in
  // words.
  struct Kind {
    int id;
    const char* type;
    const char* receiver;
    const char* service;
    const char* text;
    const char* reason;  // "" when the page is delivered
    const char* words;   // the page as the monitor and the reports show it
  };
  const Kind kinds[] = {
      {101, "1", "1", "T", "11111", "2",  // Wireless Speaker, Local TX
       "Alert Type: 1, Length: 1, Level: 1 - Low, Repeat: 1, Delay: 1 Second"},
      {102, "2", "1", "T", "00061", "2", "Action: Activate, 6 Seconds"},                 // Dry-Contact Closure
      {103, "3", "1", "T", "006010", "2", "Action: Activate, 1 Minutes & 0 Seconds"},   // Controlled Device
      {104, "4", "2", "T", "Pager on Local TX", "2", "Pager on Local TX"},
      {105, "4", "2", "1", "Pager on card 1", "2", "Pager on card 1"},
      {106, "4", "2", "4", "Pager on card 4", "2", "Pager on card 4"},
      {107, "4", "2", "W", "Pager on Widearea", "2", "Pager on Widearea"},
      {108, "4", "2", "S", "Pager on a serial output", "2", "Pager on a serial output"},
      {109, "4", "2", "N", "Pager on TNPP", "2", "Pager on TNPP"},
      {110, "4", "2", "L", "Pager on a leased line", "2", "Pager on a leased line"},
      {111, "4", "2", "R", "Pager on long range", "2", "Pager on long range"},
      {112, "5", "1", "T", "0011000Display test", "2",
       "Slot: 01, Time Slice: 5 Seconds, Effect: Hold, Color: High Red, Timeout: Infinite, Font: 7 Dots Height, "
       "Alignment: Left, Message: Display test"},
      {113, "6", "1", "E", "Alert^_-_^Mail", "3",  // no mail server
       "Email Message - Subject: Alert, Message: Mail"},
      {114, "7", "1", "A", "001", "1", "Pre-Recorded Voice Message 001"},  // no recorded message 1
      {115, "7", "1", "P", "001", "2", "Pre-Recorded Voice Message 001"},  // no line dials out
      {116, "8", "1", "M", "Network", "", "Network"},                      // a file for the network stations
      {117, "9", "1", "S", "000255001", "2", "Command: Alert Steady Tone (3 Minutes)"},  // a siren on no port
  };
  for (const Kind& k : kinds) {
    DeviceRecord d = test::ActiveDevice(k.id, k.service, k.type, k.receiver);
    d.Message = "";
    d.EmailSubject = "Alert";
    ASSERT_TRUE(WriteDeviceRecord(d, k.id));
  }
  for (const Kind& k : kinds) {
    QueueMessage m;
    m.DeviceID = vb::ZeroPad(k.id, 4);
    m.Text = k.text;
    m.Priority = 5;
    m.Source = "PN000";
    // Alert codes go as they stand, as the Alert Confirmation queues them;
    // a pager's or the network stations' text as plain text.
    m.NoMarker = std::string(k.type) != "4" && std::string(k.type) != "8";
    ASSERT_EQ(QueueAlert(m), QueueOutcome::kQueued) << k.id;
  }
  // Another program's page for a device that does not exist.
  test::WriteText(data.path() + "/MsgQueue/077712345_PC001.NP5", "Nobody^_-_^\r\n");

  // One copy a second: every page has been distributed within 20 s.
  sim.advance(20s);
  EXPECT_EQ(files::ListFiles(data.path() + "/Global/NetworkAlert").size(), 1u) << "the network stations' file";
  // Pages that wait for an output nothing serves are told at once: the
  // status line leads with the folder whose page fails first, its tooltip
  // names every folder.
  ASSERT_FALSE(status.empty());
  const std::string lead = status.back().substr(0, status.back().find_first_of(" :"));
  EXPECT_NE(StatusTip().find(" page(s) wait in MsgQueue/" + lead + ","), std::string::npos) << status.back();
  EXPECT_NE(status.back().find(" page(s) unserved, first fails (TX N/A) at "), std::string::npos)
      << status.back();
  EXPECT_EQ(StatusText(), status.back());
  for (const char* folder : {"PCCardTX/TX1", "PCCardTX/TX4", "Widearea", "TNPP", "Leased", "PABXOut"})
    EXPECT_NE(StatusTip().find(std::string(" page(s) wait in MsgQueue/") + folder + ","), std::string::npos)
        << folder << " in " << StatusTip();

  sim.advance(kUnservedGrace + 5s);
  EXPECT_EQ(Waiting(), std::vector<std::string>{});
  EXPECT_EQ(StatusText(), "Select device to access...") << "no page waits unserved any more";
  EXPECT_EQ(StatusTip(), "");
  std::map<std::string, std::vector<std::string>> expected;
  for (const Kind& k : kinds)
    if (*k.reason) expected[vb::ZeroPad(k.id, 4)] = {k.reason};
  expected["0777"] = {"1"};
  EXPECT_EQ(Archived("PageFailed"), expected);
  // The network alert posted is the one page sent.
  EXPECT_EQ(Archived("PageSent"), (std::map<std::string, std::vector<std::string>>{{"0116", {"000"}}}));
  // Each failure is one failure row on the System Monitor, under its device,
  // and no other row of its page; the network alert one row of a page sent.
  std::multiset<std::string> failedDevices;
  for (const auto& [device, reasons] : expected) failedDevices.insert(device);
  EXPECT_EQ(test::FailureRowDevices(monitor), failedDevices);
  const std::multiset<std::string> others = test::OtherRows(monitor);
  for (const auto& [device, reasons] : expected)
    for (const std::string& row : others) EXPECT_EQ(row.find(" " + device), std::string::npos) << row;
  EXPECT_EQ(others.count("Network 0116"), 1u) << ::testing::PrintToString(others);

  // Each page gives one final row on the System Monitor; a failure names its
  // reason, reads as words and shows in the colour of failures.
  std::map<std::string, std::vector<EventRow>> rows;
  for (const EventRow& row : monitor.rows) rows[row.texts[3]].push_back(row);
  std::map<std::string, std::string> words;
  for (const Kind& k : kinds) words[vb::ZeroPad(k.id, 4)] = k.words;
  words["0777"] = "Nobody";
  // PC audio says why it did not play, and what to do.
  words["0114"] += " - not played: the sound file " + data.path() +
                   "/MsgVoice/001.WAV cannot be read (No such file or directory): record voice message 001 again "
                   "in Pre-Recorded Voice Messages";
  const std::map<std::string, std::string> reasonWords = {{"1", "Device N/A"}, {"2", "TX N/A"}, {"3", "No Connect"}};
  // The reports' lines, as the monitor's rows read them: reason, then the page.
  std::map<std::string, std::string> failedRows;
  for (const auto& [device, reasons] : expected) {
    ASSERT_EQ(rows[device].size(), 1u) << device;
    const EventRow& row = rows[device].front();
    EXPECT_EQ(row.texts[1], "NA/Failed") << device;
    EXPECT_EQ(row.texts[4], reasonWords.at(reasons.front()) + " - " + words[device]) << device;
    EXPECT_EQ(row.colour, kColourDarkRed) << device;
    failedRows[device] = row.texts[4];
  }

  // The Failed Messages and Activity reports agree with the monitor: the same
  // pages, reasons and words (a report's comma-separated line holds a comma
  // of the words as a blank).
  std::map<std::string, std::string> sentRows;
  for (const auto& [device, list] : rows)
    for (const EventRow& row : list)
      if (row.texts[1] != "NA/Failed") sentRows[device] = row.texts[4];
  auto inReportForm = [](std::map<std::string, std::string> m) {
    for (auto& [device, text] : m) std::replace(text.begin(), text.end(), ',', ' ');
    return m;
  };
  {
    WorkProgress progress;
    const auto turn = TakeArchiveTurn(gDatabasePath, "the test", progress);
    ConsolidateMonthlyArchives(*turn, CurrentArchiveMonth(), progress);
  }
  const vb::DateParts today = vb::LocalParts(sim.now());
  ASSERT_TRUE(test::BuildArchiveTable(ArchiveTable::Failed, today, today));
  ASSERT_TRUE(test::BuildArchiveTable(ArchiveTable::Activity, today, today));
  // Date, source, reason (or source ID), device type, device, message.
  auto reportLines = [&](const char* table, bool failed) {
    std::map<std::string, std::string> out;
    const std::string text = test::ReadText(ReportTablePath(table));
    size_t at = text.find("\r\n");  // after the header
    while (at != std::string::npos && at + 2 < text.size()) {
      const size_t end = text.find("\r\n", at + 2);
      const std::string line = text.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
      at = end;
      std::vector<std::string> f;
      size_t from = 0;
      for (int i = 0; i < 5; ++i) {
        const size_t comma = line.find(", ", from);
        if (comma == std::string::npos) break;
        f.push_back(line.substr(from, comma - from));
        from = comma + 2;
      }
      if (f.size() < 5) {
        ADD_FAILURE() << "a line of " << table << ": " << line;
        continue;
      }
      const std::string message = line.substr(from);
      EXPECT_EQ(f[1] == "NA/Failed", failed) << line;
      EXPECT_TRUE(out.emplace(f[4], failed ? f[2] + " - " + message : message).second) << "twice: " << line;
    }
    return out;
  };
  EXPECT_EQ(reportLines(kFailedTableName, true), inReportForm(failedRows));
  EXPECT_EQ(reportLines(kActivityTableName, false), inReportForm(sentRows));
}

}  // namespace
}  // namespace orv

// A new installation as the first start leaves it (the record files at their
// defaults: no PC card, no serial port, no telephone line set to dial out, no
// mail account): a page for every device type on every service it can have,
// and one for a device that does not exist, each ends sent or archived as
// failed with its reason within the sweep's time, and the System Monitor
// shows every failure.
#include <gtest/gtest.h>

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
#include "support/test_support.h"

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
  std::vector<std::string> Waiting() const {
    std::vector<std::string> out;
    const std::string queue = data.path() + "/MsgQueue";
    for (const std::string& n : files::ListFiles(queue)) out.push_back(n);
    for (const std::string& f : ServiceFolderNames())
      for (const std::string& n : files::ListFiles(queue + "/" + f)) out.push_back(f + "/" + n);
    return out;
  }

  test::TempDir data;
  ServerLifecycle lc;
  test::FakeMonitor monitor;
  std::vector<std::string> status;
};

TEST_F(NewInstallation, EveryPageEndsSentOrArchivedWithItsReason) {
  lc.Load();
  ASSERT_TRUE(gQueueCheckEnabled);

  // Every device type with every service its editor offers it, and the
  // services no editor offers ("L", "R") on a pager. No port can be chosen:
  // Local TX and Serial Port Output devices are saved with Send via None.
  struct Kind {
    int id;
    const char* type;
    const char* receiver;
    const char* service;
    const char* text;
    const char* reason;  // "" when the page is delivered
  };
  const Kind kinds[] = {
      {101, "1", "1", "T", "1", "2"},  // Wireless Speaker, Local TX
      {102, "2", "1", "T", "1", "2"},  // Dry-Contact Closure
      {103, "3", "1", "T", "1", "2"},  // Controlled Device
      {104, "4", "2", "T", "Pager on Local TX", "2"},
      {105, "4", "2", "1", "Pager on card 1", "2"},
      {106, "4", "2", "4", "Pager on card 4", "2"},
      {107, "4", "2", "W", "Pager on Widearea", "2"},
      {108, "4", "2", "S", "Pager on a serial output", "2"},
      {109, "4", "2", "N", "Pager on TNPP", "2"},
      {110, "4", "2", "L", "Pager on a leased line", "2"},
      {111, "4", "2", "R", "Pager on long range", "2"},
      {112, "5", "1", "T", "Display", "2"},
      {113, "6", "1", "E", "Mail", "3"},     // no address, no mail account
      {114, "7", "1", "A", "1", "1"},        // no recorded message 1
      {115, "7", "1", "P", "1", "2"},        // no line dials out
      {116, "8", "1", "M", "Network", ""},   // a file for the network stations
      {117, "9", "1", "S", "Serial device", "2"},
  };
  for (const Kind& k : kinds) {
    DeviceRecord d = test::MakeDevice(k.id, k.type, k.receiver);
    d.Service = k.service;
    d.SendViaPort = 0;
    d.OnCall = "N";
    d.DivertTo = "0000";
    ASSERT_TRUE(WriteDeviceRecord(d, k.id));
  }
  for (const Kind& k : kinds) {
    QueueMessage m;
    m.DeviceID = vb::ZeroPad(k.id, 4);
    m.Text = k.text;
    m.Priority = 5;
    m.Source = "PN000";
    ASSERT_TRUE(QueueAlert(m)) << k.id;
  }
  // Another program's page for a device that does not exist.
  test::WriteText(data.path() + "/MsgQueue/077712345_PC001.NP5", "Nobody^_-_^\r\n");

  sim.advance(2s);
  EXPECT_EQ(files::ListFiles(data.path() + "/Global/NetworkAlert").size(), 1u) << "the network stations' file";
  // Pages that wait for an output nothing serves are told at once.
  std::set<std::string> told;
  for (const std::string& s : status)
    if (s.find(" page(s) wait in MsgQueue/") != std::string::npos) told.insert(s.substr(s.find("MsgQueue/")));
  for (const char* folder : {"PCCardTX/TX1", "PCCardTX/TX4", "Widearea", "TNPP", "Leased", "PABXOut"}) {
    bool found = false;
    for (const std::string& t : told) found = found || t.rfind(std::string("MsgQueue/") + folder + ",", 0) == 0;
    EXPECT_TRUE(found) << folder;
  }

  sim.advance(kUnservedGrace + 5s);
  EXPECT_EQ(Waiting(), std::vector<std::string>{});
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
}

}  // namespace
}  // namespace orv

// A server's main-window logic over temporary data folders on the simulated
// runtime: the lifecycle, its hooks and the shared state its timers read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alerts/device_fixture.h"
#include "console/lifecycle.h"
#include "console/main_loop.h"
#include "console/status_line.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/timers.h"
#include "queue/readers.h"
#include "queue/standby_markers.h"
#include "records/device_table.h"
#include "records/tables.h"
#include "support/test_support.h"

namespace orv::test {

class ConsoleTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    gDatabasePath = data.path();
    gSecondaryPath = partner.path();
    gIsMasterServer = true;
    gMasterConfigured = true;
    gDatabaseExists = true;
    gLastMessageTime = sim.now();
    files::MakeDirs(data.path() + "/MsgQueue");
    files::MakeDirs(partner.path() + "/MsgQueue");
    WriteText(data.file("Devices.DBS"), "");
    statusLine().show = [this](const std::string& t, bool error) { status.push_back({t, error}); };
    lc.hooks.endProgram = [] {};
    lc.hooks.setTitle = [this](const std::string& t) { title = t; };
  }
  void TearDown() override {
    for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopNetworkAlertTimer,
                      StopSupervisionTimer})
      stop();
    RuntimeTest::TearDown();
  }

  // This server as the standby of a pair: its data folder in use is the
  // active master's ("data"), its own is "partner"; a Hot-Standby Monitor
  // port watches the master, and it takes over after switchMinutes of the
  // master's silence.
  void BeStandby(int switchMinutes) {
    gIsMasterServer = false;
    gMasterConfigured = false;
    gHasHotStandbyPort = true;
    gSystemSettings.AutoSwitch = true;
    gSystemSettings.AutoSwitchTime = static_cast<int16_t>(switchMinutes);
    WriteModeFile(data.path(), kModeActiveMaster);
    WriteModeFile(partner.path(), kModeNotActive);
  }

  // Writes a device into the data folder in use.
  void Store(const DeviceRecord& d) { ASSERT_TRUE(WriteDeviceRecord(d, std::stoi(d.PagerNo))); }

  // The queue files of a folder's inbox, sorted by name.
  static std::vector<std::string> Inbox(const std::string& folder) {
    std::vector<std::string> names = files::ListFiles(folder + "/MsgQueue");
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Line(const std::string& folder, const std::string& name) {
    std::string text = ReadText(folder + "/MsgQueue/" + name);
    return text.substr(0, text.find("\r\n"));
  }

  // The codes of the status records in the status log, in order.
  std::vector<std::string> StatusCodes() const {
    std::vector<uint8_t> b = ReadBytes(programDir.file("Error.txt"));
    std::vector<std::string> codes;
    for (size_t at = 0; at + 283 <= b.size(); at += 283) codes.emplace_back(b.begin() + long(at) + 1, b.begin() + long(at) + 4);
    return codes;
  }
  std::string log() const { return ReadText(programDir.file(gAppName + ".log")); }

  TempDir data, partner;
  ServerLifecycle lc;
  std::string title;
  std::vector<std::pair<std::string, bool>> status;
};

}  // namespace orv::test

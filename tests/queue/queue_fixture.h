// A temporary data folder with a device file written by the record layer, the
// settings the queue reads, and a running tick timer on the simulated clock.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/settings.h"
#include "core/timers.h"
#include "core/vb.h"
#include "queue/queue_message.h"
#include "records/device.h"
#include "support/test_support.h"

namespace orv::test {

class QueueTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    data = dataDir.path() + "/data";
    partner = dataDir.path() + "/partner";
    files::MakeDirs(data + "/MsgQueue");
    files::MakeDirs(partner + "/MsgQueue");
    // An empty device file; the tests write their devices into it.
    WriteText(data + "/Devices.DBS", "");
    gDatabasePath = data;
    gSecondaryPath = partner;
    gIsMasterServer = true;
    gMasterConfigured = true;
    gSystemSettings.UsePriorities = true;
    gSystemSettings.TTSVoiceSpeed = -3;
    SeedRandomNo(12345);
    // The pauses of the distributor count ticks of the 50 ms tick timer.
    StartTickTimer(50);
  }
  void TearDown() override {
    StopTickTimer();
    RuntimeTest::TearDown();
  }

  // A device in use with the given kind and service; the rest blank.
  DeviceRecord Device(int id, const std::string& type, const std::string& receiver, const std::string& service) {
    DeviceRecord d = BlankDeviceRecord();
    d.PagerNo = vb::ZeroPad(id, 4);
    d.UserName = "Device " + std::to_string(id);
    d.Service = service;
    d.DeviceType = type;
    d.ReceiverType = receiver;
    d.Active = "Y";
    d.Deleted = "N";
    d.IsGroup = "N";
    d.OnCall = "N";
    d.CustomizeAllowed = "Y";
    d.DivertTo = "0000";
    return d;
  }
  void Save(const DeviceRecord& d) { ASSERT_TRUE(WriteDeviceRecord(d, static_cast<int32_t>(vb::Val(d.PagerNo)))); }
  void SaveAll(const std::vector<DeviceRecord>& ds) {
    for (const auto& d : ds) Save(d);
  }

  std::string Inbox() const { return data + "/MsgQueue"; }
  std::string Folder(const std::string& sub) const { return data + "/MsgQueue/" + sub; }
  std::vector<std::string> List(const std::string& folder) const { return files::ListFiles(folder); }

  // The only file of folder, checked against a name pattern.
  std::string OnlyFile(const std::string& folder, const std::string& pattern) {
    auto names = List(folder);
    EXPECT_EQ(names.size(), 1u) << folder;
    if (names.size() != 1) return {};
    EXPECT_TRUE(std::regex_match(names[0], std::regex(pattern))) << names[0] << " !~ " << pattern;
    return folder + "/" + names[0];
  }

  std::string ErrorLog() const { return ReadText(programDir.path() + "/" + gAppName + ".log"); }

  TempDir dataDir;
  std::string data, partner;
};

}  // namespace orv::test

// A temporary data folder with a device file written by the record layer, the
// settings the queue reads, and a running tick timer on the simulated clock.
#pragma once

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/timers.h"
#include "core/vb.h"
#include "monitor/monitor_fixture.h"
#include "queue/queue_message.h"
#include "records/device.h"
#include "support/device_records.h"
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

  // A device in use with the given kind and service.
  DeviceRecord Device(int id, const std::string& type, const std::string& receiver, const std::string& service) {
    return test::ActiveDevice(id, service, type, receiver);
  }
  void Save(const DeviceRecord& d) { ASSERT_TRUE(WriteDeviceRecord(d, static_cast<int32_t>(vb::Val(d.PagerNo)))); }
  // Begins the looks for leftover temporaries as the start-up does and runs
  // the message loop until they have ended (for at most a minute of real
  // time).
  void RemoveLeftoversAsAtStart() {
    LookForLeftovers(true);
    RunLeftoverLooks();
  }
  // Runs the message loop until the looks for leftovers under way have
  // ended (for at most a minute of real time).
  void RunLeftoverLooks() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (LeftoverRemovalUnderWay() && std::chrono::steady_clock::now() < deadline) {
      sim.advance(std::chrono::milliseconds(10));
      ::usleep(1000);
    }
    ASSERT_FALSE(LeftoverRemovalUnderWay()) << "the removal of leftovers did not end within a minute";
  }

  void SaveAll(const std::vector<DeviceRecord>& ds) {
    for (const auto& d : ds) Save(d);
  }

  // A new process: nothing of the last run is left in memory; the folders
  // and the master's role are set again as at the start.
  void Restart() {
    const std::string programFolder = gProgramFolder;
    ResetServerState();
    gProgramFolder = programFolder;
    gDatabasePath = data;
    gSecondaryPath = partner;
    gIsMasterServer = true;
    gMasterConfigured = true;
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

  // The failed-page archive as the Failed Messages report reads it: the
  // reason codes by device number.
  std::map<std::string, std::vector<std::string>> FailedReasons() const {
    return ArchivedThirdFields(data + "/MsgArchive/PageFailed");
  }

  // What folder saw while act ran, in order: "w name" when a file was closed
  // after writing, "n name" when a name appeared (created, linked or renamed
  // into place).
  static std::vector<std::string> FolderChanges(const std::string& folder, const std::function<void()>& act) {
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO), 0);
    act();
    std::vector<std::string> seen;
    alignas(inotify_event) char events[16384];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
      for (char* p = events; p < events + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (e->len > 0) seen.push_back(std::string(e->mask & IN_CLOSE_WRITE ? "w " : "n ") + e->name);
        p += sizeof(inotify_event) + e->len;
      }
    ::close(watch);
    return seen;
  }
  // Of such changes: how many visible names appeared, and whether every
  // hidden file was written before the first of them (the files were written
  // as one group, not one after the other).
  struct GroupedWrites {
    size_t named = 0;
    bool writtenBeforeNamed = false;
  };
  static GroupedWrites Grouped(const std::vector<std::string>& changes) {
    GroupedWrites g;
    size_t lastWritten = 0, firstNamed = changes.size();
    for (size_t k = 0; k < changes.size(); ++k) {
      const bool hidden = changes[k].size() > 2 && changes[k][2] == '.';
      if (changes[k][0] == 'w' && hidden) lastWritten = k;
      if (changes[k][0] == 'n' && !hidden) {
        ++g.named;
        firstNamed = std::min(firstNamed, k);
      }
    }
    g.writtenBeforeNamed = lastWritten < firstNamed;
    return g;
  }

  TempDir dataDir;
  std::string data, partner;
};

}  // namespace orv::test

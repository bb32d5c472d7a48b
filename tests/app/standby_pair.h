// What the tests of a hot-standby pair of server programs share: the
// settings of each server and the link peer on the standby's Hot-Standby
// Monitor port.
#pragma once

#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/vb.h"
#include "records/code_tables.h"
#include "records/device.h"
#include "support/device_records.h"
#include "support/port_rig.h"
#include "support/test_support.h"

namespace orv::test {

// Writes the settings file of a program folder: a master or a standby on the
// data folder folder with the partner's remoteFolder, switching over on its
// own after one minute of the master's silence; queueOnSecondary sets "Queue
// Messages on Secondary Server", adminDevice the administrator's device.
inline void WritePairSettings(const std::string& programFolder, bool master, const std::string& folder,
                              const std::string& remoteFolder, const std::string& adminEmail = "",
                              bool queueOnSecondary = false, int adminDevice = 0) {
  const std::string keep = gProgramFolder;
  gProgramFolder = programFolder;
  SetDefaultSettings();
  gSystemSettings.Master = master;
  gSystemSettings.Folder = folder;
  gSystemSettings.RemoteFolder = remoteFolder;
  gSystemSettings.AutoSwitch = true;
  gSystemSettings.AutoSwitchTime = 1;
  gSystemSettings.AdminEmail = adminEmail;
  gSystemSettings.AdminDevice = adminDevice;
  gSystemSettings.UseRemoteFolder = queueOnSecondary;
  gSystemSettings.ShowHelpMessage = false;
  EXPECT_TRUE(SaveSystemSettings());
  gSystemSettings = SystemSettings{};
  gProgramFolder = keep;
}

// The link peer: a pseudo-terminal whose device (path()) the standby opens as
// its Hot-Standby Monitor port, fed a "!" line every 5 s until Silence(), and
// again after Speak() (a master started again is heard).
class StandbyLink {
 public:
  StandbyLink() {
    char name[128];
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty failed";
      return;
    }
    path_ = name;
    Speak();
  }
  ~StandbyLink() {
    Silence();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  StandbyLink(const StandbyLink&) = delete;
  StandbyLink& operator=(const StandbyLink&) = delete;

  const std::string& path() const { return path_; }
  // The link falls silent: no line after this returns.
  void Silence() {
    speaking_ = false;
    if (thread_.joinable()) thread_.join();
  }
  // The link speaks (again): a line at once, then every 5 s.
  void Speak() {
    if (master_ < 0 || thread_.joinable()) return;
    speaking_ = true;
    thread_ = std::thread([this] {
      while (speaking_) {
        if (::write(master_, "!\r", 2) != 2) break;
        for (int i = 0; i < 50 && speaking_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }

 private:
  int master_ = -1, slave_ = -1;
  std::string path_;
  std::atomic<bool> speaking_{true};
  std::thread thread_;
};

// A data folder of the pair: an Email Notification device (5) and the
// Hot-Standby Monitor on port 1.
inline void MakeMailPairFolder(const std::string& data) {
  files::MakeDirs(data + "/System");
  files::MakeDirs(data + "/MsgQueue");
  WriteText(data + "/Devices.DBS", "");
  const std::string keep = gDatabasePath;
  gDatabasePath = data;
  DeviceRecord mail = ActiveDevice(5, "E", "6");
  mail.EmailAddress = vb::FixedWidth("ward3@example.org", 100);
  EXPECT_TRUE(WriteDeviceRecord(mail, 5));
  gDatabasePath = keep;
  const auto b = SerialPortRecord(1, kProtocolHotStandby).ToBytes();
  WriteBytes(data + "/System/CfgCOM.DBS", std::vector<uint8_t>(b.data(), b.data() + b.size()));
}

}  // namespace orv::test

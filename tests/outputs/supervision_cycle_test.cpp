#include "outputs/supervision_cycle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "core/email.h"
#include "core/installation.h"
#include "core/timers.h"
#include "monitor/archive.h"
#include "protocols/input_fixture.h"
#include "support/smtp_server.h"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// A cycle over real Device Supervision port input on a pseudo-terminal. The
// test plays the encoder: it takes each queued "QS01" out of the inbox and
// stamps the transmission time, as the encoder driver does.
class SupervisionCycle : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    supervision = data + "/MsgArchive/Supervision";
    files::MakeDirs(supervision);
    gDeviceTable.assign(kDeviceTableSize, DeviceTableEntry{});
    for (int i = 0; i < kDeviceTableSize; ++i) gDeviceTable[static_cast<size_t>(i)].DeviceID = vb::ZeroPad(i + 1, 4);
    gSystemSettings.DeviceIDFrom = 1;
    gSystemSettings.DeviceIDTo = 25;
    Open({InputPort(1, kProtocolDeviceSupervision)});
    InstallSupervisionCycle();
  }
  void TearDown() override {
    StopSupervisionTimer();
    ResetInstallationDefaults();
    InputTest::TearDown();
  }
  void Supervised(int id, const std::string& sn, bool inFile = true) {
    if (inFile) Save(Device(id, "1", "4", "S"));
    DeviceTableEntry& e = gDeviceTable[static_cast<size_t>(id - 1)];
    e.Deleted = "N";
    e.SN = vb::FixedWidth(sn, 10);
    e.Supervised = true;
  }
  // One tick of timer 6 (10 s), then the requests it queued go out.
  void Tick() {
    sim.advance(10s);
    for (const std::string& name : List(Inbox())) {
      const std::string path = Inbox() + "/" + name;
      if (name.substr(10, 5) != "PS000") continue;
      EXPECT_EQ(ReadText(path), "QS01\r\n");
      EXPECT_EQ(name.back(), '1') << "cycle requests go at priority 1";
      const int id = std::stoi(name.substr(0, 4));
      ++requests[id];
      gDeviceTable[static_cast<size_t>(id - 1)].SVTestRequestTime = vb::ToOleDate(sim.now());
      ::unlink(path.c_str());
    }
  }
  // Ticks until the cycle is idle again; the states seen after each tick.
  std::vector<int> RunCycle(int limit = 60) {
    std::vector<int> states;
    while (static_cast<int>(states.size()) < limit) {
      Tick();
      states.push_back(gSupervisionState);
      if (gSupervisionState == 0) break;
    }
    return states;
  }
  std::vector<std::string> Archives() {
    std::vector<std::string> out;
    for (const auto& n : List(supervision))
      if (std::regex_match(n, std::regex(R"(\d{8}_\d{6}\.ARC)"))) out.push_back(ReadText(supervision + "/" + n));
    return out;
  }
  // Queue files of the inbox other than requests.
  std::vector<std::string> Pages() {
    std::vector<std::string> out;
    for (const auto& n : List(Inbox()))
      if (n.substr(10, 5) != "PS000") out.push_back(n + ":" + ReadText(Inbox() + "/" + n));
    return out;
  }
  std::string supervision;
  std::map<int, int> requests;
};

TEST_F(SupervisionCycle, AnsweringSilentAndVanishedDevicesTickByTick) {
  Supervised(5, "12345678");
  Supervised(9, "99345670");
  Supervised(20, "55555555", /*inFile=*/false);  // the device file no longer holds it
  Supervised(30, "30303030");                     // outside the cycle's range
  WriteText(supervision + "/Rejected Data.log", "old rejects\r\n");
  gPortStates[0].RxBuffer = "!half a rep";
  gPortStates[0].LineBuffer = "!12345678S01*";
  StartSupervisionTimer(10000);
  const Runtime::TimerId timer = gSupervisionTimerID;

  Tick();
  EXPECT_EQ(gSupervisionState, 1);
  EXPECT_FALSE(files::Exists(supervision + "/Rejected Data.log"));
  EXPECT_EQ(gPortStates[0].RxBuffer, "");
  EXPECT_EQ(gPortStates[0].LineBuffer, "");

  Tick();  // first request: device 5, which answers with a status report a second later
  EXPECT_EQ(requests, (std::map<int, int>{{5, 1}}));
  sim.advance(1s);
  Arrive(1, "!12345678S01 0000000000*\r");
  // A malformed reply of device 9 is rejected and changes nothing.
  Arrive(1, "!99345670X01*\r");
  Arrive(1, std::string("\x01\xff!*\r", 5));

  std::vector<int> states{1};
  for (int k = 0; k < 2; ++k) {
    Tick();
    states.push_back(gSupervisionState);
  }
  for (int s : RunCycle()) states.push_back(s);
  // 1 requests to 5, 9 and the vanished 20, then the end of pass 1; pass 2 and
  // 3 each scan from their second tick; 90 s to the archive, 30 s to the alert.
  std::vector<int> expected{1, 1, 1, 2, 2, 2, 3, 3, 3, 4};
  expected.insert(expected.end(), 9, 5);
  expected.insert(expected.end(), {6, 6, 6, 7, 0});
  EXPECT_EQ(states, expected);

  EXPECT_EQ(requests, (std::map<int, int>{{5, 1}, {9, 3}}));
  EXPECT_EQ(gDeviceTable[4].SVTestRequestCount, 1);
  EXPECT_EQ(gDeviceTable[8].SVTestRequestCount, 3);
  EXPECT_EQ(gDeviceTable[19].SVTestRequestCount, 1);  // counted, never queued
  EXPECT_EQ(gDeviceTable[29].SVTestRequestCount, 0);
  EXPECT_NE(ErrorLog().find("device 0020 is no longer in the device file"), std::string::npos) << ErrorLog();

  const std::vector<std::string> archives = Archives();
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_NE(archives[0].find("0005, "), std::string::npos);
  EXPECT_NE(archives[0].find("0009, "), std::string::npos);
  EXPECT_NE(archives[0].find("No Response from Device"), std::string::npos);
  EXPECT_EQ(gDeviceTable[4].SVTestFailure, 0);
  EXPECT_NE(gDeviceTable[8].SVTestFailure, 0);
  // Two rejected replies since the cycle began.
  const std::string rejected = ReadText(supervision + "/Rejected Data.log");
  EXPECT_EQ(rejected.find("old rejects"), std::string::npos);
  EXPECT_NE(rejected.find("Data: !99345670X01*"), std::string::npos);

  // The timer is gone, and ticks no more.
  EXPECT_FALSE(sim.timerRunning(timer));
  EXPECT_EQ(gSupervisionTimerID, 0);
  Tick();
  EXPECT_EQ(gSupervisionState, 0);
  EXPECT_EQ(requests[9], 3);
  // No administrator configured: the failure is only in the archive.
  EXPECT_TRUE(Pages().empty());
}

TEST_F(SupervisionCycle, NoSupervisedDeviceEndsEachPassOnItsFirstScan) {
  Supervised(40, "40404040");  // outside the range
  StartSupervisionTimer(10000);
  std::vector<int> expected{1, 2, 2, 3, 3, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 7, 0};
  EXPECT_EQ(RunCycle(), expected);
  EXPECT_TRUE(requests.empty());
  EXPECT_TRUE(Archives().empty());
  EXPECT_TRUE(Pages().empty());
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(SupervisionCycle, TwoFailuresMakeOneMailAndOnePageEvenWithoutTheArchiveFolder) {
  SmtpTestServer server;
  ASSERT_TRUE(server.running()) << server.why();
  WriteText(programDir.file(gAppName + ".ini"), "[Mail]\nServer=127.0.0.1\nPort=" + std::to_string(server.port()) +
                                                    "\nTLSMode=none\nSender=pager@example.org\n");
  ASSERT_TRUE(LoadInstallation());
  std::filesystem::remove_all(supervision);
  Supervised(3, "33333333");
  Supervised(4, "44444444");
  DeviceRecord admin = Device(50, "5", "1", "S");  // a display: takes text
  Save(admin);
  gSystemSettings.AdminDevice = 50;
  gSystemSettings.AdminEmail = "  admin@example.org ";
  StartSupervisionTimer(10000);
  RunCycle();

  ASSERT_EQ(Archives().size(), 1u);  // the folder was made for it
  const std::vector<std::string> mails = server.mails(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].find("Subject: " + gAppName + " Administrator Alert"), std::string::npos);
  EXPECT_NE(mails[0].find("Some failures were detected during the last device supervision test."),
            std::string::npos);
  EXPECT_NE(mails[0].find("admin@example.org"), std::string::npos);
  const std::vector<std::string> pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(std::regex_search(pages[0], std::regex(R"(^0050\d{5}_PN000\.NP9:)"))) << pages[0];
  EXPECT_NE(pages[0].find(gAppName + " Administrator Alert: " + kSupervisionFailureText), std::string::npos);
}

TEST_F(SupervisionCycle, AdministratorDeviceWithoutTextGetsItsOwnAlert) {
  Supervised(3, "33333333");
  DeviceRecord admin = Device(51, "1", "3", "S");  // a Live / User Recorded speaker takes no text
  Save(admin);
  gSystemSettings.AdminDevice = 51;
  StartSupervisionTimer(10000);
  RunCycle();
  const std::vector<std::string> pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].substr(0, 4), "0051");
  EXPECT_EQ(pages[0].find("Administrator Alert"), std::string::npos) << pages[0];
}

TEST_F(SupervisionCycle, RequestsOfTheDeviceEditor) {
  Supervised(7, "77777777");
  const double before = vb::ToOleDate(sim.now());
  struct Case {
    int kind;
    std::string text;
    int count;
  };
  for (const Case& c : {Case{1, "QS01", 1}, Case{2, "QS02", 1}, Case{4, "QS04", 1}}) {
    EXPECT_TRUE(SendSupervisionRequest("0007", c.kind, true));
    const std::string file = OnlyFile(Inbox(), R"(0007\d{5}_PS000\.NP9)");
    EXPECT_EQ(ReadText(file), c.text + "\r\n");
    ::unlink(file.c_str());
    EXPECT_EQ(gDeviceTable[6].SVTestRequestCount, c.count);
  }
  // Pending until transmitted: a day ahead.
  EXPECT_NEAR(gDeviceTable[6].SVTestRequestTime, before + 1, 1e-6);
  EXPECT_NEAR(gDeviceTable[6].QueryRequestDateTime, before + 1, 1e-6);
  EXPECT_EQ(gSupervisionDevice, 6);

  // A device not in the file, a deleted one, and IDs that name none.
  Supervised(8, "88888888", /*inFile=*/false);
  DeviceRecord gone = Device(9, "1", "4", "S");
  gone.Deleted = "Y";
  Save(gone);
  for (const char* id : {"0008", "0009", "0000", "abcd", "12345", ""}) {
    EXPECT_FALSE(SendSupervisionRequest(id, 1, false)) << id;
  }
  EXPECT_EQ(gDeviceTable[7].SVTestRequestCount, 0);
  EXPECT_TRUE(List(Inbox()).empty());

  // While a cycle runs, an interactive request leaves the cycle's place alone.
  gSupervisionState = 2;
  gSupervisionDevice = 3;
  EXPECT_TRUE(SendSupervisionRequest("0007", 2, true));
  EXPECT_EQ(gSupervisionDevice, 3);
}

}  // namespace
}  // namespace orv::test

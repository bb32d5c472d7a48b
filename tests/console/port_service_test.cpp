// The serial ports of a running server (the main window's logic on the
// simulated runtime, a native-protocol input on a pseudo-terminal) while the
// distributor paces the copies of a large group.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "console/lifecycle.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/settings.h"
#include "core/timers.h"
#include "monitor/event_report.h"
#include "protocols/serial_fixture.h"
#include "protocols/serial_ports.h"
#include "records/config_records.h"
#include "records/device.h"
#include "support/device_records.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// Notes the simulated time at which each received line is shown.
struct LineClock : SystemMonitorView {
  SimRuntime* sim = nullptr;
  std::vector<std::pair<std::string, TimePoint>> shown;
  bool isVisible() const override { return true; }
  bool updateList() const override { return true; }
  bool printHeader() const override { return true; }
  void setPrintHeader(bool) override {}
  std::string columnHeader(int) const override { return {}; }
  bool detailsPressed() const override { return false; }
  bool soundChecked() const override { return false; }
  bool printoutChecked() const override { return false; }
  void insertRow(const EventRow& row) override {
    std::string all;
    for (const std::string& t : row.texts) all += t + "|";
    shown.emplace_back(all, sim->now());
  }
};

DeviceRecord Pager(int id) {
  DeviceRecord d = test::ActiveDevice(id, "S", "4", "1");
  d.UserName = "Device";
  // A serial output port that is not configured: the copies stay in its folder.
  d.SendViaPort = 9;
  d.CustomizeAllowed = "N";
  return d;
}

class PortServiceTest : public test::RuntimeTest {
 protected:
  void SetUp() override {
    test::RuntimeTest::SetUp();
    gDatabasePath = data.path();
    gSecondaryPath = partner.path();
    gIsMasterServer = true;
    gMasterConfigured = true;
    gDatabaseExists = true;
    gSystemSettings.ShowHelpMessage = false;
    gSystemSettings.ScheduledEventsFile = data.path() + "/System/PPM_Events.DBS";
    files::MakeDirs(data.path() + "/System");
    files::MakeDirs(data.path() + "/MsgQueue/SerialOut");
    test::WriteText(data.file("Devices.DBS"), "");
    lc.hooks.endProgram = [] {};
    clock.sim = &sim;
    gMonitorOn = true;
    SetSystemMonitorView(&clock);
  }
  void TearDown() override {
    lc.ExitApplication(true);
    for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopNetworkAlertTimer,
                      StopSupervisionTimer})
      stop();
    SetSystemMonitorView(nullptr);
    gMonitorOn = false;
    ResetInstallationDefaults();
    test::RuntimeTest::TearDown();
  }

  // Port 1: a native-protocol input on the pseudo-terminal.
  void ConfigurePort() {
    PortSettingsRecord port;
    port.PortNo = "001";
    port.Protocol = "02";
    port.Speed = "5";
    port.DataBits = "5";
    port.Parity = "3";
    port.StopBits = "1";
    port.Priority = "5";
    port.IDLength = 4;
    port.MessageStart = 1;
    port.MessageLength = 9999;
    port.CommType = "1";
    port.UseAlternate = "0";
    port.OutputResults = "1";
    port.MessageEnd = "\r";
    const auto bytes = port.ToBytes();
    test::WriteBytes(data.file("System/CfgCOM.DBS"), std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size()));
    test::MapSerialDevices(programDir.path(), {{1, pty.path()}});
  }
  // The equipment sends a line; returns once the server's side of the
  // pseudo-terminal holds it (the kernel moves it on its own schedule).
  void Send(const std::string& line) {
    const long before = gCommPorts[0]->InBufferCount();
    pty.Send(line);
    ASSERT_TRUE(test::WaitUntil([&] { return gCommPorts[0]->InBufferCount() >= before + long(line.size()); }));
  }
  // When the line holding text was shown, if it was.
  bool ShownAt(const std::string& text, TimePoint& at) const {
    for (const auto& [row, t] : clock.shown)
      if (row.find(text) != std::string::npos) {
        at = t;
        return true;
      }
    return false;
  }

  test::TempDir data, partner;
  test::PtyPair pty;
  ServerLifecycle lc;
  LineClock clock;
};

// A group of 20 served members: its copies are paced one second apart. Lines
// that arrive meanwhile are each handled within two port passes, and no wait
// runs nested inside another timer's pass.
TEST_F(PortServiceTest, LinesAreHandledWhileTheDistributorPacesAGroup) {
  DeviceRecord group = Pager(100);
  group.IsGroup = "Y";
  group.GroupNo = "05";
  ASSERT_TRUE(WriteDeviceRecord(group, 100));
  for (int id = 200; id < 220; ++id) {
    DeviceRecord m = Pager(id);
    m.Group1 = "05";
    ASSERT_TRUE(WriteDeviceRecord(m, id));
  }
  ASSERT_TRUE(WriteDeviceRecord(Pager(12), 12));
  ConfigurePort();
  StartTickTimer(50);
  lc.Load();
  ASSERT_TRUE(gCommPorts.size() >= 1 && gCommPorts[0] && gCommPorts[0]->PortOpen());

  const std::string copies = data.file("MsgQueue/SerialOut/COM009");
  // The equipment: the group page first, then a line every 300 ms.
  std::map<std::string, TimePoint> sent;
  int next = 0;
  size_t copiesMeanwhile = 0;  // group copies made when the last line came
  Runtime::TimerId peer = sim.startTimer(300, [&] {
    if (next > 12) return;
    const std::string text = next == 0 ? "GROUPPAGE" : "LINE" + std::to_string(next);
    Send("P" + std::string(next == 0 ? "0100" : "0012") + text + "\r");
    sent[text] = sim.now();
    if (next == 12) copiesMeanwhile = files::ListFiles(copies).size();
    ++next;
  });
  sim.advance(40s);
  sim.stopTimer(peer);

  EXPECT_GT(copiesMeanwhile, 0u);
  EXPECT_LT(copiesMeanwhile, 20u) << "the lines came while the group was being distributed";
  for (const auto& [text, at] : sent) {
    SCOPED_TRACE(text);
    TimePoint shown{};
    ASSERT_TRUE(ShownAt(text, shown));
    EXPECT_LE(shown - at, 100ms);
  }
  EXPECT_EQ(sim.nestedWaits(), 0);
  // Every page reached its folder: 20 group copies and 12 lines.
  EXPECT_EQ(files::ListFiles(copies).size(), 32u);
}

}  // namespace
}  // namespace orv

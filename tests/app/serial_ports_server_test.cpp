// The serial ports of the running server program: a native-protocol input on
// a pseudo-terminal (each accepted line answered "*"), a port table of 999
// entries, a group of 20 members whose copies the distributor paces one
// second apart. The test is the equipment and times the answers; scripted
// peers play equipment that goes away and comes back.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/server_process.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/vb.h"
#include "protocols/serial_fixture.h"
#include "records/code_tables.h"
#include "records/config_records.h"
#include "records/device.h"
#include "support/device_records.h"
#include "support/port_rig.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// The equipment's end of the server's port 1.
class Equipment {
 public:
  Equipment() {
    char name[128] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) ADD_FAILURE() << "openpty";
    path_ = name;
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
  }
  ~Equipment() {
    ::close(master_);
    ::close(slave_);
  }
  const std::string& path() const { return path_; }
  // Writes all of it, as fast as the server takes it.
  void Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
      else if (n < 0 && errno != EINTR) break;
    }
  }
  // Waits for the text; the time it took, or -1 ms when it did not come.
  std::chrono::milliseconds Await(const std::string& text, std::chrono::milliseconds limit) {
    const auto start = Steady::now();
    while (got_.find(text) == std::string::npos) {
      const auto left = limit - std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start);
      if (left.count() <= 0) return std::chrono::milliseconds(-1);
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) got_.append(buf, static_cast<size_t>(n));
    }
    got_.erase(0, got_.find(text) + text.size());
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start);
  }

 private:
  int master_ = -1, slave_ = -1;
  std::string path_;
  std::string got_;
};

DeviceRecord Pager(int id) {
  DeviceRecord d = test::ActiveDevice(id, "S", "4", "1");
  d.UserName = "Device";
  // A serial output port that is not configured: the copies stay in its folder.
  d.SendViaPort = 9;
  d.CustomizeAllowed = "N";
  return d;
}

class SerialPortsServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files::MakeDirs(dir.file("System"));
    files::MakeDirs(dir.file("MsgQueue/SerialOut"));
    test::WriteText(dir.file("Devices.DBS"), "");
    const std::string savedPath = gDatabasePath;
    gDatabasePath = dir.path();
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
    gDatabasePath = savedPath;

    WritePorts(1);
    test::WriteText(dir.file(kInstallationFileName),
                    "[Installation]\nMaxSerialPorts=999\n[SerialPorts]\nCOM1=" + equipment.path() + "\n");
  }
  // Ports 1 to count: native-protocol inputs.
  void WritePorts(int count) {
    std::vector<uint8_t> file;
    for (int n = 1; n <= count; ++n) {
      const PortSettingsRecord port = test::SerialPortRecord(n, kProtocolHarbeck);
      const auto bytes = port.ToBytes();
      file.insert(file.end(), bytes.data(), bytes.data() + bytes.size());
    }
    test::WriteBytes(dir.file("System/CfgCOM.DBS"), file);
  }
  // Starts the server; true once it has marked its folder as the active master's.
  bool Start() {
    server = std::make_unique<test::ServerProcess>(dir.path());
    const auto end = Steady::now() + 30s;
    while (test::ReadText(dir.file("Mode.txt")) != "1\r\n" && Steady::now() < end) ::poll(nullptr, 0, 20);
    return test::ReadText(dir.file("Mode.txt")) == "1\r\n";
  }
  size_t Copies() { return files::ListFiles(dir.file("MsgQueue/SerialOut/COM009")).size(); }
  std::string Log() { return test::ReadText(dir.file("Orvanta-Server.log")); }

  test::TempDir dir;
  Equipment equipment;
  std::unique_ptr<test::ServerProcess> server;
};

// Lines that come while the distributor paces the 20 copies of a group are
// answered at once: the port timer runs during the pauses, so each answer
// comes while copies of the group are still to be made (the pacing takes
// 20 s; before, it took the ports with it).
TEST_F(SerialPortsServerTest, LinesAreAnsweredWhileAGroupIsPaced) {
  ASSERT_TRUE(Start()) << server->err();
  equipment.Send("P0100GROUP PAGE\r");
  ASSERT_GE(equipment.Await("*\r\n", 10s).count(), 0) << server->err();
  for (int k = 1; k <= 8; ++k) {
    SCOPED_TRACE("line " + std::to_string(k));
    equipment.Send("P0012LINE" + std::to_string(k) + "\r");
    ASSERT_GE(equipment.Await("*\r\n", 30s).count(), 0) << server->err();
    EXPECT_LT(Copies(), 20u) << "answered only once the group was paced";
  }
}

// 2 MB without a line end, then a line: the flood is dropped as it comes, the
// line answered, and the flood logged once with its length.
TEST_F(SerialPortsServerTest, FloodWithoutLineEndLeavesThePortServed) {
  ASSERT_TRUE(Start()) << server->err();
  equipment.Send(std::string(2 * 1024 * 1024, 'F') + "\r");
  equipment.Send("P0012AFTER THE FLOOD\r");
  EXPECT_GE(equipment.Await("*\r\n", 30s).count(), 0) << server->err();
  const auto end = Steady::now() + 30s;
  while (Log().find("was discarded") == std::string::npos && Steady::now() < end) ::poll(nullptr, 0, 20);
  const std::string log = Log();
  const std::string logged = "characters, longer than 999, was discarded: FFFF";
  const size_t at = log.find(logged);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find("was discarded", at + logged.size()), std::string::npos) << "logged once: " << log;
}

// Equipment reached under device names of their own (as udev's by-id names
// are), played by scripted peers: port 1's goes away (its end of the line
// closes and its name goes, as a USB serial adapter pulled out) and other
// equipment is plugged in under the same name; port 2's is missing at the
// start and plugged in later. The start names the missing port in one
// message; each port is told once not open and once open again in the error
// log, and answers its next line without a restart.
TEST_F(SerialPortsServerTest, AdaptersThatGoAwayOrComeLateAreServedAgain) {
  WritePorts(2);
  const std::string adapter1 = dir.file("adapter1"), adapter2 = dir.file("adapter2");
  test::WriteText(dir.file(kInstallationFileName), "[Installation]\nMaxSerialPorts=999\n[SerialPorts]\nCOM1=" +
                                                       adapter1 + "\nCOM2=" + adapter2 + "\n");
  auto first = std::make_unique<test::PeerProcess>(dir.path(), std::vector<test::PeerRule>{}, "first");
  ASSERT_EQ(::symlink(first->path().c_str(), adapter1.c_str()), 0);
  ASSERT_TRUE(Start()) << server->err();
  ASSERT_TRUE(server->WaitFor("Unable to open serial port 2.")) << server->err();
  const auto told = [&](const std::string& text) {
    size_t n = 0;
    const std::string log = Log();
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  const auto awaitLog = [&](const std::string& text) {
    const auto end = Steady::now() + 60s;
    while (told(text) == 0 && Steady::now() < end) ::poll(nullptr, 0, 20);
    return told(text) > 0;
  };
  first->Send("P0012ONE\r");
  EXPECT_EQ(first->ReceivedAtLeast(3), "*\r\n") << server->err();

  first.reset();
  ::unlink(adapter1.c_str());
  ASSERT_TRUE(awaitLog("Com Port 1 is not open: " + adapter1 + ": the device hung up.")) << Log();
  test::PeerProcess again(dir.path(), {}, "again"), late(dir.path(), {}, "late");
  ASSERT_EQ(::symlink(again.path().c_str(), adapter1.c_str()), 0);
  ASSERT_EQ(::symlink(late.path().c_str(), adapter2.c_str()), 0);
  const auto plugged = Steady::now();
  ASSERT_TRUE(awaitLog("Com Port 1 is open again: " + adapter1 + ".")) << Log();
  ASSERT_TRUE(awaitLog("Com Port 2 is open again: " + adapter2 + ".")) << Log();
  // Within one try of each (10 s), with room for a busy machine.
  EXPECT_LT(Steady::now() - plugged, 30s);
  again.Send("P0012TWO\r");
  late.Send("P0012THREE\r");
  EXPECT_EQ(again.ReceivedAtLeast(3), "*\r\n") << server->err();
  EXPECT_EQ(late.ReceivedAtLeast(3), "*\r\n") << server->err();

  EXPECT_EQ(told("Com Port 1 is not open"), 1u) << Log();
  EXPECT_EQ(told("Com Port 2 is not open"), 1u) << Log();
  EXPECT_EQ(told("is open again"), 2u) << Log();
  size_t messages = 0;
  for (size_t at = server->err().find("Unable to open serial port"); at != std::string::npos;
       at = server->err().find("Unable to open serial port", at + 1))
    ++messages;
  EXPECT_EQ(messages, 1u) << server->err();
  EXPECT_EQ(server->err().find("Com Port 2 not available."), std::string::npos) << server->err();
}

}  // namespace
}  // namespace orv

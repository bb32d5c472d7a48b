// The serial ports of the running server program: a native-protocol input on
// a pseudo-terminal (each accepted line answered "*"), a port table of 999
// entries, a group of 20 members whose copies the distributor paces one
// second apart. The test is the equipment and times the answers.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/server_process.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/vb.h"
#include "records/config_records.h"
#include "records/device.h"
#include "support/device_records.h"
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
    test::WriteBytes(dir.file("System/CfgCOM.DBS"), std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size()));
    test::WriteText(dir.file(kInstallationFileName),
                    "[Installation]\nMaxSerialPorts=999\n[SerialPorts]\nCOM1=" + equipment.path() + "\n");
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

}  // namespace
}  // namespace orv

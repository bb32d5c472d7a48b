// Plays captured sessions against the built server program: its serial port 1
// is a pseudo-terminal, its record files are written from the layouts, and the
// test is the equipment on the far end. Steps the outside cannot see (events,
// the log, archive files) are left to the in-process runner; queue files are
// looked for where the running distributor leaves them.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/vb.h"
#include "protocols/session_file.h"
#include "records/config_records.h"
#include "records/device.h"
#include "support/device_records.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The server program on a program folder; killed at the end if still running.
class SessionServer {
 public:
  explicit SessionServer(const std::string& folder) {
    pid_ = ::fork();
    if (pid_ == 0) {
      int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      ::unsetenv("QT_QPA_PLATFORM");
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      ::execl(ORVANTA_SERVER_BIN, ORVANTA_SERVER_BIN, "--program-folder", folder.c_str(), nullptr);
      ::_exit(127);
    }
  }
  ~SessionServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int k = 0; k < 300; ++k) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      ::poll(nullptr, 0, 20);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

// The equipment's end of the server's port 1.
class SessionEquipment {
 public:
  SessionEquipment() {
    char name[128] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) ADD_FAILURE() << "openpty";
    path_ = name;
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~SessionEquipment() {
    ::close(master_);
    ::close(slave_);
  }
  const std::string& path() const { return path_; }
  void Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
      else ::poll(nullptr, 0, 1);
    }
  }
  // Reads until want bytes came or the time is up.
  std::string Receive(size_t want, std::chrono::milliseconds limit) {
    auto end = SteadyClock::now() + limit;
    while (got_.size() < want && SteadyClock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      ::poll(&p, 1, 10);
      char buf[4096];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) got_.append(buf, static_cast<size_t>(n));
    }
    std::string out = got_.substr(0, std::min(want, got_.size()));
    got_.erase(0, out.size());
    return out;
  }

 private:
  int master_ = -1, slave_ = -1;
  std::string path_;
  std::string got_;
};

// A new queue file matching glob in the folder where the distributor leaves
// the copies for the devices of the sessions; taken names are not counted again.
bool FindQueueFile(const std::string& folder, const std::string& glob, std::set<std::string>& taken,
                   std::chrono::milliseconds limit) {
  auto end = SteadyClock::now() + limit;
  do {
    for (const std::string& name : files::ListFiles(folder))
      if (!taken.count(name) && files::MatchPattern(name, glob)) {
        taken.insert(name);
        return true;
      }
    ::poll(nullptr, 0, 20);
  } while (SteadyClock::now() < end);
  return false;
}

// Every file below a folder, for the failure message.
std::string Tree(const std::string& folder) {
  std::string out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) out += it->path().string().substr(folder.size()) + "\n";
  return out;
}

class ServerSessionTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ServerSessionTest, ReplaysAgainstTheServer) {
  test::TempDir dir;
  SessionEquipment equipment;
  files::MakeDirs(dir.file("System"));
  // The folder tree as the configuration creates it.
  files::MakeDirs(dir.file("MsgQueue/SerialOut"));
  test::WriteText(dir.file("Devices.DBS"), "");
  // The record layer of this process writes the server's record files.
  const std::string savedPath = gDatabasePath;
  gDatabasePath = dir.path();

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

  std::ifstream in(test::SessionFolder() + "/" + GetParam() + ".session");
  ASSERT_TRUE(in);
  std::vector<std::string> steps;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] != '#') {
      steps.push_back(line);
      continue;
    }
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = vb::Trim(line.substr(1, colon - 1));
    const std::string value = vb::Trim(line.substr(colon + 1));
    if (key == "protocol") port.Protocol = vb::ZeroPad(std::stoi(value), 2);
    else if (key == "idlength") port.IDLength = static_cast<uint8_t>(std::stoi(value));
    else if (key == "outputresults") port.OutputResults = value;
    else if (key == "priority") port.Priority = test::Unescape(value);
    else if (key == "messagestart") port.MessageStart = static_cast<int16_t>(std::stoi(value));
    else if (key == "messagelength") port.MessageLength = static_cast<int16_t>(std::stoi(value));
    else if (key == "device") {
      std::istringstream s(value);
      int id = 0;
      std::string type = "4", receiver = "1", flag;
      s >> id >> type >> receiver >> flag;
      DeviceRecord d = test::ActiveDevice(id, "S", type, receiver);
      d.UserName = "Device";
      // Served by a serial output port that is not configured: its copies
      // wait in their folder, where the test finds them.
      d.SendViaPort = 9;
      d.Active = flag == "inactive" ? "N" : "Y";
      d.Deleted = flag == "deleted" ? "Y" : "N";
      d.CustomizeAllowed = "N";
      ASSERT_TRUE(WriteDeviceRecord(d, id));
    }
  }
  gDatabasePath = savedPath;
  const auto bytes = port.ToBytes();
  test::WriteBytes(dir.file("System/CfgCOM.DBS"), std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size()));
  test::WriteText(dir.file(kInstallationFileName), "[SerialPorts]\nCOM1=" + equipment.path() + "\n");

  SessionServer server(dir.path());
  // The server is up once it has marked its folder as the active master's.
  auto end = SteadyClock::now() + 20s;
  while (test::ReadText(dir.file("Mode.txt")) != "1\r\n" && SteadyClock::now() < end) ::poll(nullptr, 0, 20);
  ASSERT_EQ(test::ReadText(dir.file("Mode.txt")), "1\r\n");

  std::set<std::string> taken;
  for (const std::string& step : steps) {
    SCOPED_TRACE(step);
    const std::string arg = step.size() > 2 ? step.substr(2) : std::string();
    switch (step[0]) {
      case '>': equipment.Send(test::Unescape(arg)); break;
      case '<': {
        const std::string want = test::Unescape(arg);
        EXPECT_EQ(equipment.Receive(want.size(), 10s), want);
        break;
      }
      case '~': EXPECT_EQ(equipment.Receive(1, std::chrono::milliseconds(50 * std::stoi(arg.empty() ? "1" : arg))), "");
        break;
      case '=':
        if (arg != "none") {
          EXPECT_TRUE(FindQueueFile(dir.file("MsgQueue/SerialOut/COM009"), test::Split(arg, '|')[0], taken, 10s))
              << Tree(dir.path()) << test::ReadText(dir.file("Orvanta-Server.log"));
        }
        break;
      default: break;  // seen only inside the server
    }
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, ServerSessionTest, ::testing::Values("native_input", "native_cut", "comp2"));

}  // namespace
}  // namespace orv

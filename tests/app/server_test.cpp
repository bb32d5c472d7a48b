// Starts the built server program as a real process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "protocols/serial_fixture.h"
#include "server_process.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::ServerProcess;
using test::kMasterTitle;


TEST(ServerTest, EmptyProgramFolderStartsUnconfiguredAndEndsOnSigterm) {
  test::TempDir dir;
  ServerProcess server(dir.path());
  ASSERT_TRUE(server.WaitFor("is not configured yet.")) << server.err();
  EXPECT_NE(server.err().find("offscreen"), std::string::npos);
  EXPECT_NE(server.err().find(kMasterTitle), std::string::npos);
  EXPECT_EQ(test::ReadBytes(dir.file("Server Settings.cfg")).size(), 8194u);
  EXPECT_TRUE(files::Exists(dir.file("Orvanta-Server.ini")));
  // Not configured: no marker file while it runs.
  EXPECT_FALSE(files::Exists(dir.file("Status.txt")));
  EXPECT_FALSE(files::Exists(dir.file("Mode.txt")));

  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
  // The user's first line is the server's own, and the offscreen platform's
  // notice on showing the main window does not come.
  EXPECT_EQ(server.err().rfind(gAppName + ": no display found", 0), 0u) << server.err();
  EXPECT_EQ(server.err().find("propagateSizeHints"), std::string::npos) << server.err();
  // The configured master clears the mode of its folder on the way out.
  EXPECT_EQ(test::ReadText(dir.file("Mode.txt")), "0\r\n");
  EXPECT_FALSE(files::Exists(dir.file("Status.txt")));
  EXPECT_EQ(test::ReadBytes(dir.file("Server Settings.cfg")).size(), 8194u);
}

TEST(ServerTest, ConfiguredFolderWritesItsMarkersAndClearsThemOnExit) {
  test::TempDir dir;
  files::MakeDirs(dir.file("System"));
  test::WriteText(dir.file("Devices.DBS"), "");
  ServerProcess server(dir.path());
  ASSERT_TRUE(server.WaitFor(kMasterTitle)) << server.err();
  EXPECT_EQ(server.err().find("is not configured yet."), std::string::npos);
  EXPECT_TRUE(files::Exists(dir.file("Status.txt")));
  EXPECT_EQ(test::ReadText(dir.file("Mode.txt")), "1\r\n");
  EXPECT_TRUE(files::Exists(dir.file("System/CfgCOM.DBS")));

  EXPECT_EQ(server.Stop(SIGINT), 0) << server.err();
  EXPECT_FALSE(files::Exists(dir.file("Status.txt")));
  EXPECT_EQ(test::ReadText(dir.file("Mode.txt")), "0\r\n");
}

TEST(ServerTest, ConfiguredFolderWithOldRecordFilesIsUpgradedAtStart) {
  // Old files as older versions left them (capacities of a new installation:
  // 8 telephone lines, 100 alarm points and alpha-by-phone messages).
  auto records = [](size_t count, size_t size, size_t width, const std::string& rest) {
    std::string file;
    for (size_t k = 1; k <= count; ++k) {
      std::string number = std::to_string(k);
      std::string rec = std::string(width - number.size(), '0') + number + rest;
      rec.resize(size, ' ');
      file += rec;
    }
    return file;
  };
  test::TempDir dir;
  files::MakeDirs(dir.file("System"));
  test::WriteText(dir.file("Devices.DBS"), "");
  const std::string pager = records(9999, 390, 4, "Old user");
  test::WriteText(dir.file("Pager.DBS"), pager);
  test::WriteText(dir.file("System/CfgPABX.DBS"), records(8, 28, 2, "Old line                 3"));
  test::WriteText(dir.file("System/PPM_Alarm.DBS"), records(100, 221, 3, "0001Old alarm"));
  test::WriteText(dir.file("System/PPM_PABXDI.DBS"), records(100, 204, 3, "Old message"));
  ServerProcess server(dir.path());
  ASSERT_TRUE(server.WaitFor(kMasterTitle)) << server.err();

  std::string devices = test::ReadText(dir.file("Devices.DBS"));
  ASSERT_EQ(devices.size(), 9999u * 624);
  EXPECT_EQ(devices.substr(0, 12), "0001Old user");
  EXPECT_EQ(devices.substr(624 * 9998 + 210, 2), "42");  // a pager, alphanumeric receiver
  EXPECT_EQ(test::ReadText(dir.file("Pager.BAK")), pager);
  EXPECT_FALSE(files::Exists(dir.file("Pager.DBS")));
  std::string lines = test::ReadText(dir.file("System/CfgPABX.DBS"));
  ASSERT_EQ(lines.size(), 800u);
  EXPECT_EQ(lines.substr(700, 29), "08Old line                 13");
  std::string alarms = test::ReadText(dir.file("System/PPM_Alarm.DBS"));
  ASSERT_EQ(alarms.size(), 100u * 300);
  EXPECT_EQ(alarms.substr(0, 3) + alarms.substr(28, 13), "0010001Old alarm");
  EXPECT_EQ(test::ReadText(dir.file("System/PPM_Alarm.BAK")).size(), 100u * 321);
  EXPECT_EQ(test::ReadText(dir.file("System/PPM_AlphaPhone.DBS")).size(), 100u * 304);
  EXPECT_TRUE(files::Exists(dir.file("System/PPM_PABXDI.BAK")));
  EXPECT_FALSE(files::Exists(dir.file("System/PPM_PABXDI.DBS")));
  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
}

TEST(ServerTest, SecondCopyOnTheSameFolderIsRefused) {
  test::TempDir dir;
  files::MakeDirs(dir.file("System"));
  test::WriteText(dir.file("Devices.DBS"), "");
  ServerProcess first(dir.path());
  ASSERT_TRUE(first.WaitFor(kMasterTitle)) << first.err();

  ServerProcess second(dir.path(), false);
  // Without a screen (no taskbar to turn to) the copy names the process that
  // holds the folder and ends by itself, refused, having started nothing.
  ASSERT_TRUE(second.WaitFor("the program folder " + dir.path() + " is in use by process " +
                             std::to_string(first.pid()) + " (orvanta-server), which holds its lock file"))
      << second.err();
  EXPECT_EQ(second.Wait(10s), 1) << second.err();
  EXPECT_EQ(second.err().find("already active"), std::string::npos) << second.err();
  EXPECT_EQ(second.err().find("Main window:"), std::string::npos);
  // The running copy's markers are untouched.
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(files::Exists(dir.file("Status.txt")));
  EXPECT_EQ(test::ReadText(dir.file("Mode.txt")), "1\r\n");
  EXPECT_EQ(first.Stop(SIGTERM), 0);

  // The lock goes with the process: a later start is not refused, even after
  // a copy was killed outright.
  ServerProcess third(dir.path());
  ASSERT_TRUE(third.WaitFor(kMasterTitle)) << third.err();
  EXPECT_EQ(third.Stop(SIGKILL), 128 + SIGKILL);
  ServerProcess fourth(dir.path());
  EXPECT_TRUE(fourth.WaitFor(kMasterTitle)) << fourth.err();
  EXPECT_EQ(fourth.Stop(SIGTERM), 0);
}

TEST(ServerTest, CopiesOnTwoProgramFoldersRunSideBySide) {
  test::TempDir a, b;
  ServerProcess first(a.path());
  ServerProcess second(b.path());
  EXPECT_TRUE(first.WaitFor(kMasterTitle)) << first.err();
  EXPECT_TRUE(second.WaitFor(kMasterTitle)) << second.err();
  EXPECT_EQ(second.err().find("already active"), std::string::npos);
  EXPECT_EQ(first.Stop(SIGTERM), 0);
  EXPECT_EQ(second.Stop(SIGTERM), 0);
}

// One 100-byte serial port record: number, protocol and 9600,N,8,1.
std::string PortRecord(int number, const char* protocol) {
  std::string r(100, '\0');
  char no[4];
  std::snprintf(no, sizeof no, "%03d", number);
  r.replace(0, 3, no);
  r.replace(3, 2, protocol);
  r.replace(5, 4, "5351");
  return r;
}

TEST(ServerTest, SerialPortsOpenWithTheirEquipmentProbedAndCloseOnSigterm) {
  test::TempDir dir;
  test::PeerProcess encoder(dir.path(), {{"\r", "?99\r", 1}, {"?000M\r", "13579Y\r"}}, "encoder");
  test::PeerProcess modem(dir.path(), {{"ATZ\r", "OK\r"}}, "modem");
  files::MakeDirs(dir.file("System"));
  test::WriteText(dir.file("Devices.DBS"), "");
  test::WriteText(dir.file("System/CfgCOM.DBS"), PortRecord(1, "13") + PortRecord(2, "04") + PortRecord(3, "01"));
  test::WriteText(dir.file("Orvanta-Server.ini"), "[Installation]\nMaxSerialPorts=3\n[SerialPorts]\nCOM1=" +
                                                      encoder.path() + "\nCOM2=" + modem.path() + "\nCOM3=" +
                                                      dir.file("no-such-port") + "\n");
  termios found{};
  {
    int fd = ::open(encoder.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::tcgetattr(fd, &found), 0);
    ::close(fd);
  }
  ServerProcess server(dir.path());
  ASSERT_TRUE(server.WaitFor(kMasterTitle)) << server.err();
  EXPECT_EQ(encoder.ReceivedAtLeast(7), "\r?000M\r");
  EXPECT_EQ(modem.ReceivedAtLeast(4), "ATZ\r");
  // One message for the port that did not open, naming its device, once the
  // probes of the others have ended.
  EXPECT_TRUE(server.WaitFor("Unable to open serial port 3.")) << server.err();
  EXPECT_EQ(server.err().find("Com Port 3 not available."), std::string::npos) << server.err();
  EXPECT_NE(server.err().find("Unable to open serial port 3."), std::string::npos) << server.err();
  EXPECT_NE(server.err().find("COM 3: " + dir.file("no-such-port") + ": No such file or directory"), std::string::npos)
      << server.err();
  EXPECT_EQ(server.err().find("No Serial TX detected"), std::string::npos) << server.err();
  EXPECT_EQ(server.err().find("No modem found"), std::string::npos) << server.err();
  // While the server runs it holds the port alone (a refused open, or for
  // root, whom the terminal lets in, a refused lock).
  int held = ::open(encoder.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (held >= 0) {
    EXPECT_NE(::flock(held, LOCK_EX | LOCK_NB), 0);
    ::close(held);
  }

  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
  // Closed on the way out, with the line settings it found put back.
  int fd = ::open(encoder.path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios after{};
  ASSERT_EQ(::tcgetattr(fd, &after), 0);
  ::close(fd);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&found));
  EXPECT_NE(cfgetospeed(&after), B9600);
}

// An old port file converted with a blank protocol kept: the port reads as
// one without a protocol, is logged once, and every other port starts.
TEST(ServerTest, BlankProtocolLetsEveryPortStart) {
  test::TempDir dir;
  test::PeerProcess modem(dir.path(), {{"ATZ\r", "OK\r"}}, "modem");
  files::MakeDirs(dir.file("System"));
  test::WriteText(dir.file("Devices.DBS"), "");
  auto port = [](int number, const char* protocol) {
    std::string r = PortRecord(number, protocol);
    r[34] = '1';  // priority
    return r;
  };
  test::WriteText(dir.file("System/CfgCOM.DBS"), port(1, "  ") + port(2, "04"));
  test::WriteText(dir.file("Orvanta-Server.ini"), "[Installation]\nMaxSerialPorts=2\n[SerialPorts]\nCOM1=" +
                                                      dir.file("no-such-port") + "\nCOM2=" + modem.path() + "\n");
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    ServerProcess server(dir.path());
    ASSERT_TRUE(server.WaitFor(kMasterTitle)) << server.err();
    EXPECT_EQ(modem.ReceivedAtLeast(4 * (start + 1)), start == 0 ? "ATZ\r" : "ATZ\rATZ\r");
    EXPECT_EQ(server.err().find("Error reading device record."), std::string::npos) << server.err();
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
  }
  const std::string log = test::ReadText(dir.file("Orvanta-Server.log"));
  EXPECT_NE(log.find("Port 001 of System/CfgCOM.DBS: protocol \"  \" read as 0 (not a number)."),
            std::string::npos)
      << log;
}

// A capacity lowered below what a table file holds (MaxAlarmPoints 20 -> 10
// with 20 alarm points): the first 10 load, the file stays whole, the start
// shows no error, and the shortfall is logged with the file and both counts.
TEST(ServerTest, LoweredCapacityLoadsTheFirstRecordsAndKeepsTheRest) {
  test::TempDir dir;
  files::MakeDirs(dir.file("System"));
  test::WriteText(dir.file("Devices.DBS"), "");
  std::string points;
  for (int n = 1; n <= 20; ++n) {
    std::string r(300, '\0');
    char no[4];
    std::snprintf(no, sizeof no, "%03d", n);
    r.replace(0, 3, no);
    points += r;
  }
  test::WriteText(dir.file("System/PPM_Alarm.DBS"), points);
  test::WriteText(dir.file("Orvanta-Server.ini"), "[Installation]\nMaxAlarmPoints=10\n");
  ServerProcess server(dir.path());
  ASSERT_TRUE(server.WaitFor(kMasterTitle)) << server.err();
  EXPECT_EQ(server.err().find("Error reading message record."), std::string::npos) << server.err();
  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
  EXPECT_EQ(test::ReadText(dir.file("System/PPM_Alarm.DBS")), points);
  const std::string log = test::ReadText(dir.file("Orvanta-Server.log"));
  EXPECT_NE(log.find("System/PPM_Alarm.DBS holds 20 records and its table holds 10 (MaxAlarmPoints in "
                     "Orvanta-Server.ini)"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Err #:9"), std::string::npos) << log;
}

}  // namespace
}  // namespace orv

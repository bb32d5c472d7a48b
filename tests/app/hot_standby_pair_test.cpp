// Two server programs as a hot-standby pair over shared data folders. While
// the link peer sends "!" lines on the standby's Hot-Standby Monitor port the
// standby stays standby; once the link falls silent it takes over after
// AutoSwitchTime minutes and mails the administrator, and the master finds
// the standby's marker and steps down. Takes about three minutes of real time.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/files.h"
#include "core/globals.h"
#include "core/settings.h"
#include "support/smtp_server.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// One server process on its program folder, standard error captured.
class Server {
 public:
  explicit Server(const std::string& programFolder) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 2);
      int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::unsetenv("QT_QPA_PLATFORM");
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      ::execl(ORVANTA_SERVER_BIN, ORVANTA_SERVER_BIN, "--program-folder", programFolder.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~Server() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit) {
    auto end = SteadyClock::now() + limit;
    while (err_.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return err_.find(text) != std::string::npos;
      err_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  int Stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 300; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ::usleep(50000);
    }
    return -1;
  }
  const std::string& err() const { return err_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool exited_ = false;
  std::string err_;
};

// Writes the settings file of a program folder.
void WriteSettings(const std::string& programFolder, bool master, const std::string& folder,
                   const std::string& remoteFolder, const std::string& adminEmail) {
  std::string keep = gProgramFolder;
  gProgramFolder = programFolder;
  SetDefaultSettings();
  gSystemSettings.Master = master;
  gSystemSettings.Folder = folder;
  gSystemSettings.RemoteFolder = remoteFolder;
  gSystemSettings.AutoSwitch = true;
  gSystemSettings.AutoSwitchTime = 1;
  gSystemSettings.AdminEmail = adminEmail;
  gSystemSettings.ShowHelpMessage = false;
  ASSERT_TRUE(SaveSystemSettings());
  gSystemSettings = SystemSettings{};
  gProgramFolder = keep;
}

// Serial port 1 of the shared data folder: the Hot-Standby Monitor protocol.
void WriteMonitorPort(const std::string& dataFolder) {
  std::vector<uint8_t> rec(100, ' ');
  auto put = [&](size_t at, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) rec[at + i] = static_cast<uint8_t>(s[i]);
  };
  put(0, "001");
  put(3, "12");
  put(5, "5");   // 9600
  put(6, "2");   // 8 data bits
  put(7, "1");   // no parity
  put(8, "1");   // 1 stop bit
  put(9, "Hot-Standby Monitor      ");
  put(34, "1");
  for (size_t i = 35; i < 100; ++i) rec[i] = 0;
  put(49, "1");
  put(50, "0");
  put(52, "1");
  test::WriteBytes(dataFolder + "/System/CfgCOM.DBS", rec);
}

TEST(HotStandbyPairTest, StandbyWaitsWhileTheLinkSpeaksThenTakesOver) {
  test::SmtpTestServer smtp;
  if (!smtp.running()) GTEST_SKIP() << smtp.why();
  int ptyMaster = -1, ptySlave = -1;
  char ptyName[128];
  ASSERT_EQ(::openpty(&ptyMaster, &ptySlave, ptyName, nullptr, nullptr), 0);

  test::TempDir masterProgram, standbyProgram, masterData, standbyData;
  for (const test::TempDir* d : {&masterData, &standbyData}) {
    files::MakeDirs(d->path() + "/System");
    files::MakeDirs(d->path() + "/MsgQueue");
    test::WriteText(d->file("Devices.DBS"), "");
  }
  WriteMonitorPort(masterData.path());
  WriteSettings(masterProgram.path(), true, masterData.path(), standbyData.path(), "");
  WriteSettings(standbyProgram.path(), false, masterData.path(), standbyData.path(), "admin@example.com");
  test::WriteText(standbyProgram.file("Orvanta-Server.ini"),
                  std::string("[SerialPorts]\nCOM1=") + ptyName + "\n[Mail]\nServer=127.0.0.1\nPort=" +
                      std::to_string(smtp.port()) + "\nTLSMode=none\nSender=standby@example.com\n");
  test::WriteText(masterProgram.file("Orvanta-Server.ini"), "[SerialPorts]\nCOM1=/dev/null-no-port\n");

  // The link peer: a "!" line every 5 s while it speaks.
  std::atomic<bool> speaking{true};
  std::thread link([&] {
    while (speaking) {
      if (::write(ptyMaster, "!\r", 2) != 2) break;
      for (int i = 0; i < 50 && speaking; ++i) std::this_thread::sleep_for(100ms);
    }
  });
  struct Join {
    std::atomic<bool>& speaking;
    std::thread& t;
    ~Join() {
      speaking = false;
      if (t.joinable()) t.join();
    }
  } join{speaking, link};

  Server master(masterProgram.path());
  ASSERT_TRUE(master.WaitFor("(Master - Active)", 30s)) << master.err();
  Server standby(standbyProgram.path());
  ASSERT_TRUE(standby.WaitFor("(Slave - Non Active)", 30s)) << standby.err();
  EXPECT_EQ(test::ReadText(masterData.file("Mode.txt")), "1\r\n");
  EXPECT_EQ(test::ReadText(standbyData.file("Mode.txt")), "2\r\n");

  // The link speaks through the standby's first two ticks (30 s apart) and
  // falls silent before its third, on which a silent master would have been
  // taken over.
  EXPECT_FALSE(standby.WaitFor("(Slave - Active)", 55s)) << standby.err();
  speaking = false;
  EXPECT_FALSE(standby.WaitFor("(Slave - Active)", 45s)) << standby.err();
  EXPECT_EQ(test::ReadText(standbyData.file("Mode.txt")), "2\r\n");
  // More than a minute after the last line the standby takes over.
  ASSERT_TRUE(standby.WaitFor("(Slave - Active)", 90s)) << standby.err();
  EXPECT_EQ(test::ReadText(standbyData.file("Mode.txt")), "1\r\n");
  EXPECT_TRUE(files::Exists(standbyData.file("Status.txt")));
  std::vector<std::string> mails = smtp.mails(1, 20s);
  ASSERT_FALSE(mails.empty());
  EXPECT_EQ(test::MailHeader(mails[0], "Subject"), "Orvanta-Server Administrator Alert");
  EXPECT_NE(mails[0].find("Master Server activity was not detected in the last"), std::string::npos);

  // The master finds the standby's marker within its next 30 s and steps down.
  ASSERT_TRUE(master.WaitFor("(Master - Non Active)", 60s)) << master.err();
  EXPECT_EQ(test::ReadText(masterData.file("Mode.txt")), "2\r\n");
  EXPECT_FALSE(files::Exists(masterData.file("Status.txt")));

  EXPECT_EQ(standby.Stop(), 0) << standby.err();
  EXPECT_EQ(master.Stop(), 0) << master.err();
  ::close(ptyMaster);
  ::close(ptySlave);
}

}  // namespace
}  // namespace orv

// HylaFAX's pagesend delivers a page to the TAP terminal through a modem of
// our own: a pseudo-terminal whose far end answers pagesend's AT commands,
// connects on ATD and then passes the bytes both ways to the terminal's port.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "protocols/input_fixture.h"

namespace orv::test {
namespace {

constexpr const char* kPagesend = "/usr/lib/hylafax/bin/pagesend";

class PagesendTest : public InputTest {};

// The modem between pagesend and the port: commands before the call and
// after the hang-up, the line in between.
class ModemRelay {
 public:
  ModemRelay(PtyPair& modem, PtyPair& port) : modem_(modem), port_(port) {}
  void Step() {
    std::string in = modem_.Drain();
    if (!in.empty()) {
      if (connected_ && in.find("+++") == std::string::npos && in.find("ATH") == std::string::npos) {
        port_.Send(in);
        line += in;
      } else {
        connected_ = false;
        commands_ += in;
        for (size_t cr; (cr = commands_.find('\r')) != std::string::npos;) {
          std::string line = commands_.substr(0, cr);
          commands_.erase(0, cr + 1);
          line.erase(0, line.find("AT") == std::string::npos ? line.size() : line.find("AT"));
          if (line.empty()) continue;
          if (line.rfind("ATD", 0) == 0) {
            modem_.Send("\r\nCONNECT 9600\r\n");
            connected_ = true;
            commands_.clear();
          } else if (line == "AT+FCLASS=?") {
            modem_.Send("\r\n0,1\r\n\r\nOK\r\n");
          } else {
            modem_.Send("\r\nOK\r\n");
          }
        }
      }
    }
    std::string out = port_.Drain();
    if (!out.empty() && connected_) modem_.Send(out);
  }

 private:
  PtyPair& modem_;
  PtyPair& port_;
  bool connected_ = false;
  std::string commands_;

 public:
  std::string line;  // what pagesend sent on the line, for the failure message
};

TEST_F(PagesendTest, PageIsQueuedAsReceived) {
  if (::access(kPagesend, X_OK) != 0) GTEST_SKIP() << "HylaFAX's pagesend is not installed";
  // pagesend takes root to open and lock the modem; without it it ends at once
  // and sends nothing.
  if (::geteuid() != 0) GTEST_SKIP() << "HylaFAX's pagesend needs root to open the modem";
  AddDevice(12);
  Open({InputPort(1, 1)});
  PtyPair modem;
  std::string dev = modem.path().substr(std::string("/dev/").size());
  std::replace(dev.begin(), dev.end(), '/', '_');

  const std::string spool = programDir.path() + "/spool";
  for (const char* d : {"etc", "docq", "sendq", "log", "info", "status", "tmp"})
    std::filesystem::create_directories(spool + "/" + d);
  std::ofstream(spool + "/etc/config." + dev) << "ModemType: Class1\nModemRate: 9600\nModemFlowControl: none\n"
                                                 "PagerTTYParity: none\n";
  std::ofstream(spool + "/docq/doc1") << "hello from pagesend\n";
  std::ofstream(spool + "/sendq/q1") << "jobtype:pager\nnumber:5551234\nmailaddr:root@localhost\nowner:root\n"
                                        "client:localhost\ngroupid:1\njobid:1\nsender:test\ntts:0\n"
                                        "killtime:4102444800\nretrytime:0\nnotify:none\nmodem:" << dev
                                     << "\nmaxdials:1\nmaxtries:1\nstate:6\npage:0:0:12\ndata:0::docq/doc1\n";

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::chdir(spool.c_str()) != 0) ::_exit(126);
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    ::execl(kPagesend, "pagesend", "-m", dev.c_str(), "sendq/q1", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ModemRelay relay(modem, Pty(1));
  int status = 0;
  bool done = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!done && std::chrono::steady_clock::now() < end) {
    relay.Step();
    Pass();
    ::poll(nullptr, 0, 5);
    done = ::waitpid(child, &status, WNOHANG) == child;
  }
  if (!done) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "pagesend did not finish";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2) << "pagesend reports the page as not sent";
  SCOPED_TRACE("pagesend sent: " + PrintableBytes(relay.line));
  const auto queued = Queued();
  ASSERT_EQ(queued.size(), 1u) << ::testing::PrintToString(queued);
  EXPECT_TRUE(files::MatchPattern(queued[0], "0012?????_PC001.NP5")) << queued[0];
  EXPECT_NE(FirstLine(Inbox() + "/" + queued[0]).find("hello from pagesend"), std::string::npos)
      << FirstLine(Inbox() + "/" + queued[0]);
}

}  // namespace
}  // namespace orv::test

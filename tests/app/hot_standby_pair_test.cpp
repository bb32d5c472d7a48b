// Two server programs as a hot-standby pair over shared data folders. While
// the link peer sends "!" lines on the standby's Hot-Standby Monitor port the
// standby stays standby, and a page written into its own inbox goes to the
// master's inbox, counted in its log (the master sends what producers give
// it; it ends once in the pair). Then
// the master is killed in the middle of a burst and the link falls silent: a
// page written into the standby's inbox after 30 s of the master's silence
// stays there; the standby takes over after AutoSwitchTime minutes, mails the
// administrator and sends what the dead master left in its inbox, and that
// page, once. The master, restarted with a full inbox, finds the standby's
// marker on its first supervision tick and steps down after the page in hand
// of its distribution: it writes no copy after that and hands the rest to the
// new master. Every page goes out once or twice, none is left. Takes about three
// minutes of real time.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/vb.h"
#include "records/device.h"
#include "server_files.h"
#include "server_process.h"
#include "standby_pair.h"
#include "support/device_records.h"
#include "support/smtp_server.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

using Server = test::ServerProcess;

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

// An alphanumeric pager on the wide-area carrier with two repeats (three
// copies a second apart), in a data folder. No carrier port is set up, so
// the copies stay in the folder, where the test counts them.
void WritePager(const std::string& dataFolder) {
  const std::string saved = gDatabasePath;
  gDatabasePath = dataFolder;
  DeviceRecord d = test::ActiveDevice(1, "W", "4");
  d.UserName = "Pager";
  d.Repeat = 2;
  EXPECT_TRUE(WriteDeviceRecord(d, 1));
  // An Email Notification device: its pages end as mails at the new master.
  DeviceRecord mail = test::ActiveDevice(5, "E", "6");
  mail.EmailAddress = vb::FixedWidth("ward3@example.org", 100);
  EXPECT_TRUE(WriteDeviceRecord(mail, 5));
  gDatabasePath = saved;
}

// The two data folders of a pair, each with its devices; the master's holds
// the serial port table with the Hot-Standby Monitor port.
void MakePairDataFolders(const std::string& masterData, const std::string& standbyData) {
  for (const std::string& d : {masterData, standbyData}) {
    files::MakeDirs(d + "/System");
    files::MakeDirs(d + "/MsgQueue");
    test::WriteText(d + "/Devices.DBS", "");
    WritePager(d);
  }
  WriteMonitorPort(masterData);
}

// Writes page n for the e-mail device into an inbox as a producer does; its
// queue name.
std::string DropMailPage(const std::string& dataFolder, int n, const std::string& text) {
  const std::string name = "0005" + vb::ZeroPad(n, 5) + "_PC001.NP5";
  test::WriteText(dataFolder + "/MsgQueue/." + name, text + "^_-_^\r\n");
  EXPECT_EQ(std::rename((dataFolder + "/MsgQueue/." + name).c_str(), (dataFolder + "/MsgQueue/" + name).c_str()), 0);
  return name;
}

// Drops pages first..last into an inbox the way an outside producer does: a
// dot name, then the rename. Page n is the text "Pn".
void DropPages(const std::string& dataFolder, int first, int last) {
  for (int n = first; n <= last; ++n) {
    const std::string name = "0001" + vb::ZeroPad(n, 5) + "_PC001.NP5";
    test::WriteText(dataFolder + "/MsgQueue/." + name, "P" + std::to_string(n) + "^_-_^\r\n");
    ASSERT_EQ(std::rename((dataFolder + "/MsgQueue/." + name).c_str(), (dataFolder + "/MsgQueue/" + name).c_str()), 0);
  }
}

// The queue files of an inbox.
std::vector<std::string> QueueFiles(const std::string& dataFolder) {
  std::vector<std::string> out;
  for (const auto& n : files::ListFiles(dataFolder + "/MsgQueue"))
    if (n[0] != '.') out.push_back(n);
  return out;
}

bool WaitForEmptyInbox(const std::string& dataFolder, std::chrono::seconds limit) {
  const auto end = SteadyClock::now() + limit;
  while (!QueueFiles(dataFolder).empty()) {
    if (SteadyClock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// The copies of a data folder's wide-area folder: path, line.
std::map<std::string, std::string> Copies(const std::string& dataFolder) {
  std::map<std::string, std::string> out;
  const std::string folder = dataFolder + "/MsgQueue/Widearea";
  for (const auto& n : files::ListFiles(folder))
    if (n[0] != '.') out[folder + "/" + n] = test::ReadText(folder + "/" + n);
  return out;
}

int64_t ModifiedNs(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

TEST(HotStandbyPairTest, TakeOverAfterAKillAndStepDownLeaveNoPageBehind) {
  test::SmtpTestServer smtp;
  if (!smtp.running()) GTEST_SKIP() << smtp.why();
  test::StandbyLink link;

  test::TempDir masterProgram, standbyProgram, masterData, standbyData;
  MakePairDataFolders(masterData.path(), standbyData.path());
  test::WritePairSettings(masterProgram.path(), true, masterData.path(), standbyData.path());
  test::WritePairSettings(standbyProgram.path(), false, masterData.path(), standbyData.path(), "admin@example.com");
  test::WriteText(standbyProgram.file("Orvanta-Server.ini"),
                  "[SerialPorts]\nCOM1=" + link.path() + "\n[Mail]\nServer=127.0.0.1\nPort=" +
                      std::to_string(smtp.port()) + "\nTLSMode=none\nSender=standby@example.com\n");
  test::WriteText(masterProgram.file("Orvanta-Server.ini"), "[SerialPorts]\nCOM1=/dev/null-no-port\n");


  auto master = std::make_unique<Server>(masterProgram.path());
  ASSERT_TRUE(master->WaitFor("(Master - Active)", 30s)) << master->err();
  Server standby(standbyProgram.path());
  ASSERT_TRUE(standby.WaitFor("(Slave - Non Active)", 30s)) << standby.err();
  EXPECT_EQ(test::ReadText(masterData.file("Mode.txt")), "1\r\n");
  EXPECT_EQ(test::ReadText(standbyData.file("Mode.txt")), "2\r\n");

  // A page written into the standby's own inbox while the master lives goes
  // to the master's inbox, counted in the standby's log; none is removed.
  const std::string standbyLogFile = standbyProgram.file("Orvanta-Server.log");
  DropMailPage(standbyData.path(), 1, "ALIVEMAIL");
  const std::string handed = "Standing by: 1 queue file(s) of the inbox, 0 waiting in service folders, 0 in hand of " +
                             standbyData.path() + "/MsgQueue moved into " + masterData.path() + "/MsgQueue, whose Mode.txt says its server is the active master.";
  EXPECT_TRUE(test::Eventually([&] { return test::ReadText(standbyLogFile).find(handed) != std::string::npos; }, 10s))
      << test::ReadText(standbyLogFile);
  EXPECT_TRUE(QueueFiles(standbyData.path()).empty());

  // The link speaks through the standby's first two ticks (30 s apart). A
  // burst of four pages (three seconds each) reaches the master before its
  // end.
  EXPECT_FALSE(standby.WaitFor("(Slave - Active)", 50s)) << standby.err();
  DropPages(masterData.path(), 1, 4);
  const auto burstEnd = SteadyClock::now() + 20s;
  while (Copies(masterData.path()).empty() && SteadyClock::now() < burstEnd) std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(Copies(masterData.path()).empty()) << master->err();
  // The master dies in the middle of the burst (the second page copied, two
  // still in its inbox) and the link falls silent before the standby's third
  // tick, on which a silent master would have been taken over. Producers that
  // take the master for alive go on writing into its inbox.
  while (Copies(masterData.path()).size() < 2 && SteadyClock::now() < burstEnd) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(Copies(masterData.path()).size(), 2u) << master->err();
  EXPECT_EQ(master->Stop(SIGKILL), 128 + SIGKILL);
  master.reset();
  link.Silence();
  ASSERT_FALSE(QueueFiles(masterData.path()).empty());
  DropPages(masterData.path(), 5, 7);
  EXPECT_FALSE(standby.WaitFor("(Slave - Active)", 45s)) << standby.err();
  EXPECT_EQ(test::ReadText(standbyData.file("Mode.txt")), "2\r\n");
  // The standby's probe into the master's inbox says that it has found the
  // master silent for more than 30 s: a producer that turns to the standby
  // now writes into its inbox, where the page stays.
  ASSERT_TRUE(test::Eventually([&] {
    for (const std::string& n : QueueFiles(masterData.path()))
      if (n.rfind("0000", 0) == 0) return true;
    return false;
  }, 40s));
  DropMailPage(standbyData.path(), 2, "SILENTMAIL");

  // More than a minute after the last line the standby takes over and takes
  // the dead master's inbox into its own.
  ASSERT_TRUE(standby.WaitFor("(Slave - Active)", 90s)) << standby.err();
  EXPECT_EQ(test::ReadText(standbyData.file("Mode.txt")), "1\r\n");
  EXPECT_TRUE(files::Exists(standbyData.file("Status.txt")));
  // The mail may wait while the new master sends what it took over.
  // The page written into its inbox after the master fell silent is mailed
  // and archived once; so is the one handed to the master while it lived
  // (the master, which has no mail server, left it waiting).
  std::vector<std::string> alerts, pages;
  EXPECT_TRUE(test::Eventually([&] {
    alerts.clear();
    pages.clear();
    for (const std::string& m : smtp.mails()) {
      if (m.find("Master Server activity was not detected in the last") != std::string::npos) alerts.push_back(m);
      if (m.find("SILENTMAIL") != std::string::npos) pages.push_back(m);
    }
    return !alerts.empty() && !pages.empty();
  }, 60s));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(test::MailHeader(alerts[0], "Subject"), "Orvanta-Server Administrator Alert");
  EXPECT_TRUE(test::Eventually([&] { return test::Ends(standbyData.path(), "SILENTMAIL") == 1; }, 30s));
  EXPECT_TRUE(test::Eventually(
      [&] { return test::Ends(standbyData.path(), "ALIVEMAIL") + test::Ends(masterData.path(), "ALIVEMAIL") == 1; },
      30s));
  EXPECT_EQ(test::ReadText(standbyLogFile).find("removed unsent"), std::string::npos);
  EXPECT_TRUE(QueueFiles(masterData.path()).empty());
  const std::string standbyLog = test::ReadText(standbyProgram.file("Orvanta-Server.log"));
  const size_t takeOver = standbyLog.find("Take-over: ");
  EXPECT_NE(takeOver, std::string::npos) << standbyLog;
  EXPECT_EQ(standbyLog.find("Take-over: ", takeOver + 1), std::string::npos) << standbyLog;

  // The master is restarted with a full inbox (14 pages, 42 s of copies). Its
  // first supervision tick, 30 s after the start, finds the new master's
  // marker and steps it down in the middle of the pass.
  DropPages(masterData.path(), 8, 21);
  link.Speak();  // a master started again is heard
  master = std::make_unique<Server>(masterProgram.path());
  ASSERT_TRUE(master->WaitFor("(Master - Active)", 30s)) << master->err();
  ASSERT_TRUE(master->WaitFor("(Master - Non Active)", 45s)) << master->err();
  EXPECT_EQ(test::ReadText(masterData.file("Mode.txt")), "2\r\n");
  EXPECT_FALSE(files::Exists(masterData.file("Status.txt")));
  const int64_t steppedDown = ModifiedNs(masterData.file("Mode.txt"));
  // What it had not sent goes to the new master, which sends it.
  EXPECT_TRUE(WaitForEmptyInbox(masterData.path(), 10s)) << master->err();
  EXPECT_TRUE(WaitForEmptyInbox(standbyData.path(), 60s)) << standby.err();
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(QueueFiles(masterData.path()).empty());
  // The supervision tick that steps the master down is a waiting pass: held
  // while the distributor's pass runs, it ends that pass after the page in
  // hand, steps the master down, and the pages not yet sent go to the new
  // master instead of being sent by a master that is about to step down.
  // Its log line follows the move.
  EXPECT_TRUE(test::Eventually(
      [&] { return test::ReadText(masterProgram.file("Orvanta-Server.log")).find("Stepped down: ") != std::string::npos; },
      30s))
      << test::ReadText(masterProgram.file("Orvanta-Server.log"));
  const std::string masterLog = test::ReadText(masterProgram.file("Orvanta-Server.log"));
  // The step-down has its one line, as the take-over has, before the
  // hand-over's.
  const size_t stepDown = masterLog.find("Step-down: the Mode.txt of the Secondary Path " + standbyData.path() +
                                         " says that another master is active there");
  EXPECT_NE(stepDown, std::string::npos) << masterLog;
  EXPECT_EQ(test::Occurrences(masterLog, "Step-down: "), 1u) << masterLog;
  EXPECT_LT(stepDown, masterLog.find("Stepped down: ")) << masterLog;

  // No copy after the step-down; every page sent once or twice, none lost.
  std::map<std::string, int> sent;
  for (const auto& [path, line] : Copies(masterData.path())) {
    EXPECT_LE(ModifiedNs(path), steppedDown) << "a copy after the step-down: " << line;
    ++sent[line];
  }
  for (const auto& [path, line] : Copies(standbyData.path())) ++sent[line];
  int twice = 0;
  for (int n = 1; n <= 21; ++n) {
    const std::string page = "P" + std::to_string(n);
    for (const std::string& copy : {page, page + " (#1)", page + " (#2)"}) {
      const int c = sent[copy + "\r\n"];
      EXPECT_GE(c, 1) << "never sent: " << copy;
      EXPECT_LE(c, 2) << copy;
      if (c > 1) ++twice;
    }
  }
  // The page kept in the standby's inbox went out once in all.
  size_t silentMails = 0;
  for (const std::string& m : smtp.mails())
    if (m.find("SILENTMAIL") != std::string::npos) ++silentMails;
  EXPECT_EQ(silentMails, 1u);
  EXPECT_EQ(test::Ends(standbyData.path(), "SILENTMAIL") + test::Ends(masterData.path(), "SILENTMAIL"), 1);
  EXPECT_EQ(test::Ends(standbyData.path(), "ALIVEMAIL") + test::Ends(masterData.path(), "ALIVEMAIL"), 1);

  // The figures of the run: what the take-over and the step-down moved.
  auto entry = [](const std::string& log, const std::string& start) {
    const size_t at = log.find(start);
    return at == std::string::npos ? std::string("none") : log.substr(at, log.find_first_of("\r\n", at) - at);
  };
  std::printf("63 copies of 21 pages; %d sent twice\n%s\n%s\n", twice, entry(standbyLog, "Take-over: ").c_str(),
              entry(masterLog, "Stepped down: ").c_str());

  EXPECT_EQ(standby.Stop(), 0) << standby.err();
  EXPECT_EQ(master->Stop(), 0) << master->err();
}

// A cleaning script removes the master's queue folder while the pair runs,
// and producers write pages into the standby's inbox meanwhile: the master
// makes its tree again within a second of its queue timer and says so once,
// the standby hands the pages over as soon as the folder is there again, each
// page is mailed and archived once, and the standby tells why it kept them
// at most once as it begins and once as it ends. Under a minute of real
// time (the mails go one after another).
TEST(HotStandbyPairTest, AMastersRemovedQueueFolderIsMadeAgainAndTheStandbysPagesGoOnce) {
  test::SmtpTestServer smtp;
  if (!smtp.running()) GTEST_SKIP() << smtp.why();
  test::StandbyLink link;
  test::TempDir masterProgram, standbyProgram, masterData, standbyData;
  MakePairDataFolders(masterData.path(), standbyData.path());
  test::WritePairSettings(masterProgram.path(), true, masterData.path(), standbyData.path());
  test::WritePairSettings(standbyProgram.path(), false, masterData.path(), standbyData.path());
  test::WriteText(standbyProgram.file("Orvanta-Server.ini"), "[SerialPorts]\nCOM1=" + link.path() + "\n");
  test::WriteText(masterProgram.file("Orvanta-Server.ini"),
                  "[SerialPorts]\nCOM1=/dev/null-no-port\n[Mail]\nServer=127.0.0.1\nPort=" +
                      std::to_string(smtp.port()) + "\nTLSMode=none\nSender=master@example.com\n");
  Server master(masterProgram.path());
  ASSERT_TRUE(master.WaitFor("(Master - Active)", 30s)) << master.err();
  Server standby(standbyProgram.path());
  ASSERT_TRUE(standby.WaitFor("(Slave - Non Active)", 30s)) << standby.err();
  // The standby has heard the master and handed a page over.
  DropMailPage(standbyData.path(), 99, "HEARD");
  ASSERT_TRUE(test::Eventually([&] { return test::Ends(masterData.path(), "HEARD") == 1; }, 30s))
      << test::ReadText(standbyProgram.file("Orvanta-Server.log"));

  // The folder goes at once, as a user's rename does; then its entries. (A
  // remove_all of the folder in place races the running master, which may
  // make an entry in it between the listing and the folder's removal.)
  std::filesystem::rename(masterData.file("MsgQueue"), masterData.file("MsgQueue.gone"));
  std::filesystem::remove_all(masterData.file("MsgQueue.gone"));
  constexpr int kPages = 12;
  for (int n = 1; n <= kPages; ++n) DropMailPage(standbyData.path(), n, "GONE" + std::to_string(n) + "X");
  EXPECT_TRUE(test::Eventually([&] { return files::IsDirectory(masterData.file("MsgQueue/Email")); }, 10s));
  auto allEnded = [&] {
    for (int n = 1; n <= kPages; ++n)
      if (test::Ends(masterData.path(), "GONE" + std::to_string(n) + "X") +
              test::Ends(standbyData.path(), "GONE" + std::to_string(n) + "X") ==
          0)
        return false;
    return true;
  };
  EXPECT_TRUE(test::Eventually(allEnded, 60s)) << test::ReadText(standbyProgram.file("Orvanta-Server.log"));
  std::this_thread::sleep_for(2s);
  for (int n = 1; n <= kPages; ++n) {
    const std::string page = "GONE" + std::to_string(n) + "X";
    EXPECT_EQ(test::Ends(masterData.path(), page) + test::Ends(standbyData.path(), page), 1) << page;
    size_t mails = 0;
    for (const std::string& m : smtp.mails())
      if (m.find(page) != std::string::npos) ++mails;
    EXPECT_EQ(mails, 1u) << page;
  }
  EXPECT_TRUE(QueueFiles(standbyData.path()).empty());
  const std::string masterLog = test::ReadText(masterProgram.file("Orvanta-Server.log"));
  EXPECT_EQ(test::Occurrences(masterLog, "Folders of the data folder's tree were missing and are made again: " +
                                             masterData.file("MsgQueue") + ", "),
            1u)
      << masterLog;
  const std::string standbyLog = test::ReadText(standbyProgram.file("Orvanta-Server.log"));
  EXPECT_LE(test::Occurrences(standbyLog, "has no MsgQueue"), 1u) << standbyLog;
  EXPECT_LE(test::Occurrences(standbyLog, "Standing by: the partner's"), 2u) << standbyLog;
  std::printf("%zu entries of the standby's log about the master's folder\n",
              test::Occurrences(standbyLog, "Standing by: the partner's"));
  EXPECT_EQ(standby.Stop(), 0) << standby.err();
  EXPECT_EQ(master.Stop(), 0) << master.err();
}

// A former master started again after the standby took over is killed
// before its first supervision tick finds the new master: its Mode.txt still
// says active, pages lie in its folder, and producers that take it for alive
// go on writing into its inbox. The new master, which no longer hears it on
// the link, takes them by the take-over's move on its next tick, each time,
// one log line a move: none waits for a third start. About three minutes of
// real time.
TEST(HotStandbyPairTest, PagesOfARestartedFormerMasterKilledAgainAreTaken) {
  test::StandbyLink link;
  test::TempDir masterProgram, standbyProgram, masterData, standbyData;
  MakePairDataFolders(masterData.path(), standbyData.path());
  test::WritePairSettings(masterProgram.path(), true, masterData.path(), standbyData.path());
  test::WritePairSettings(standbyProgram.path(), false, masterData.path(), standbyData.path());
  test::WriteText(standbyProgram.file("Orvanta-Server.ini"), "[SerialPorts]\nCOM1=" + link.path() + "\n");
  test::WriteText(masterProgram.file("Orvanta-Server.ini"), "[SerialPorts]\nCOM1=/dev/null-no-port\n");

  auto master = std::make_unique<Server>(masterProgram.path());
  ASSERT_TRUE(master->WaitFor("(Master - Active)", 30s)) << master->err();
  Server standby(standbyProgram.path());
  ASSERT_TRUE(standby.WaitFor("(Slave - Non Active)", 30s)) << standby.err();
  // The master dies and the link falls silent: the standby takes over.
  EXPECT_EQ(master->Stop(SIGKILL), 128 + SIGKILL);
  link.Silence();
  ASSERT_TRUE(standby.WaitFor("(Slave - Active)", 150s)) << standby.err();

  // Started again (and heard), the former master is active until its first
  // tick; it is killed before that with pages in its inbox.
  link.Speak();
  master = std::make_unique<Server>(masterProgram.path());
  ASSERT_TRUE(master->WaitFor("(Master - Active)", 30s)) << master->err();
  DropPages(masterData.path(), 1, 3);
  EXPECT_EQ(master->Stop(SIGKILL), 128 + SIGKILL);
  link.Silence();
  EXPECT_EQ(test::ReadText(masterData.file("Mode.txt")), "1\r\n");
  const std::string standbyLog = standbyProgram.file("Orvanta-Server.log");
  // Nothing of a page is left there, in hand or not. (A copy the kill cut
  // short leaves its temporary file behind: not a page, and swept away by
  // age.)
  auto taken = [&] {
    if (!QueueFiles(masterData.path()).empty()) return false;
    for (const std::string& name : files::ListFiles(masterData.path() + "/MsgQueue/Widearea"))
      if (name.rfind(".~tmp", 0) != 0) return false;
    return true;
  };
  auto left = [&] {
    std::string out = "left in the former master's folders:";
    for (const std::string& name : QueueFiles(masterData.path())) out += " MsgQueue/" + name;
    for (const std::string& name : files::ListFiles(masterData.path() + "/MsgQueue/Widearea"))
      out += " MsgQueue/Widearea/" + name;
    return out + "\n";
  };
  EXPECT_TRUE(test::Eventually(taken, 90s)) << left() << test::ReadText(standbyLog);
  // Producers go on writing there: taken again.
  DropPages(masterData.path(), 4, 5);
  EXPECT_TRUE(test::Eventually(taken, 45s)) << left() << test::ReadText(standbyLog);
  const std::string log = test::ReadText(standbyLog);
  EXPECT_NE(log.find("Former master not heard on the link for "), std::string::npos) << log;
  EXPECT_NE(log.find(" of the former master's " + masterData.path() + "/MsgQueue moved into " + standbyData.path() +
                     "/MsgQueue."),
            std::string::npos)
      << log;

  // The new master's carrier has no port: each page's three copies wait in
  // its folder, once or twice (a copy the former master made before its
  // kill may go with its inbox file), none left behind.
  std::map<std::string, int> copies;
  EXPECT_TRUE(test::Eventually([&] {
    copies.clear();
    for (const auto& [path, line] : Copies(standbyData.path())) ++copies[line];
    for (int n = 1; n <= 5; ++n)
      if (copies["P" + std::to_string(n) + " (#2)\r\n"] == 0) return false;
    return QueueFiles(standbyData.path()).empty();
  }, 60s));
  for (int n = 1; n <= 5; ++n) {
    const std::string page = "P" + std::to_string(n);
    for (const std::string& copy : {page, page + " (#1)", page + " (#2)"}) {
      EXPECT_GE(copies[copy + "\r\n"], 1) << "never sent: " << copy;
      EXPECT_LE(copies[copy + "\r\n"], 2) << copy;
    }
  }
  EXPECT_EQ(test::ReadText(standbyLog).find("removed unsent"), std::string::npos);
  EXPECT_EQ(standby.Stop(), 0) << standby.err();
}

}  // namespace
}  // namespace orv

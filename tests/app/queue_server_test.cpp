// The server program's queue as a demanding site tries it: killed at random
// moments while it distributes, fed by an outside program that writes in
// steps, and stopped in the middle of a message.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/vb.h"
#include "protocols/serial_fixture.h"
#include "records/device.h"
#include "server_files.h"
#include "server_process.h"
#include "support/busy_machine.h"
#include "support/device_records.h"
#include "support/smtp_server.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;


using Server = test::ServerProcess;
using test::kMasterTitle;

// A configured data folder (also the program folder) whose devices are all
// alphanumeric pagers on the wide-area carrier. No carrier port is set up, so
// the copies stay in their folder, where the tests count them.
class QueueSite {
 public:
  QueueSite() {
    files::MakeDirs(dir.file("System"));
    files::MakeDirs(dir.file("MsgQueue/Widearea"));
    test::WriteText(dir.file("Devices.DBS"), "");
  }
  void AddDevice(int id, int repeat, const std::string& divertTo = "0000", const std::string& groupOf = "",
                 const std::string& memberOf = "") {
    const std::string saved = gDatabasePath;
    gDatabasePath = dir.path();
    DeviceRecord d = test::ActiveDevice(id, "W", "4");
    d.UserName = "Device";
    d.IsGroup = groupOf.empty() ? "N" : "Y";
    d.GroupNo = groupOf;
    d.Group1 = memberOf;
    d.DivertTo = divertTo;
    d.Repeat = static_cast<uint8_t>(repeat);
    EXPECT_TRUE(WriteDeviceRecord(d, id));
    gDatabasePath = saved;
  }
  // A device of the e-mail output.
  void AddEmailDevice(int id, const std::string& address) {
    const std::string saved = gDatabasePath;
    gDatabasePath = dir.path();
    DeviceRecord d = test::ActiveDevice(id, "E", "5", "1");
    d.UserName = "Mail";
    d.EmailAddress = address;
    EXPECT_TRUE(WriteDeviceRecord(d, id));
    gDatabasePath = saved;
  }
  // Every archive line under MsgArchive/folder.
  std::string Archived(const std::string& folder) {
    std::string all;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir.file("MsgArchive/" + folder), ec);
         it != std::filesystem::recursive_directory_iterator(); ++it)
      if (it->is_regular_file()) all += test::ReadText(it->path().string());
    return all;
  }
  // Drops a message the safe way: a dot name, then the rename.
  void Drop(const std::string& name, const std::string& text) {
    test::WriteText(dir.file("MsgQueue/." + name), text + "^_-_^\r\n");
    ASSERT_EQ(std::rename(dir.file("MsgQueue/." + name).c_str(), dir.file("MsgQueue/" + name).c_str()), 0);
  }
  std::vector<std::string> QueueFilesInInbox() {
    std::vector<std::string> out;
    for (const auto& n : files::ListFiles(dir.file("MsgQueue")))
      if (n[0] != '.') out.push_back(n);
    return out;
  }
  // Waits until the inbox holds no queue file.
  bool WaitForEmptyInbox(std::chrono::seconds limit) {
    auto end = SteadyClock::now() + limit;
    while (!QueueFilesInInbox().empty()) {
      if (SteadyClock::now() > end) return false;
      ::poll(nullptr, 0, 50);
    }
    return true;
  }
  // The copies in the wide-area folder (temporary files aside): file name,
  // content.
  std::map<std::string, std::string> Copies() {
    std::map<std::string, std::string> out;
    for (const auto& n : files::ListFiles(dir.file("MsgQueue/Widearea")))
      if (n[0] != '.') out[n] = test::ReadText(dir.file("MsgQueue/Widearea/" + n));
    return out;
  }
  // Every temporary file below the data folder.
  std::vector<std::string> Temporaries() {
    std::vector<std::string> out;
    for (auto it = std::filesystem::recursive_directory_iterator(dir.path());
         it != std::filesystem::recursive_directory_iterator(); ++it)
      if (it->is_regular_file() && it->path().filename().string().rfind(".~tmp", 0) == 0)
        out.push_back(it->path().string());
    return out;
  }
  std::string Log() { return test::ReadText(dir.file("Orvanta-Server.log")); }

  test::TempDir dir;
};

// Killed again and again at random moments (also during start-up, between
// copies, in the middle of a write), then left to run to the end: no copy is
// lost, none is torn, none stays under a temporary name. A copy may go out
// twice after a kill; those are counted and reported. Temporary files the
// kills left are removed by a later start once they are a minute old.
TEST(QueueServerTest, KilledAtRandomMomentsLosesNothing) {
  QueueSite site;
  site.AddDevice(1, 1);                       // two copies per message
  site.AddDevice(2, 0, "0000", "03");         // a group ...
  site.AddDevice(3, 0, "0000", "", "03");     // ... of two members
  site.AddDevice(4, 0, "0000", "", "03");
  site.AddDevice(5, 0, "0006");               // diverted ...
  site.AddDevice(6, 2);                       // ... to one with three copies
  site.Drop("000100001_PC001.NP5", "alpha");
  site.Drop("000200001_PC001.NP5", "bravo");
  site.Drop("000500001_PC001.NP5", "charlie");
  site.Drop("000100002_PC001.NP5", "delta");
  // Per device, the lines expected once each.
  const std::multimap<std::string, std::string> expected = {
      {"0001", "alpha"},   {"0001", "alpha (#1)"},   {"0003", "bravo"},        {"0004", "bravo"},
      {"0006", "charlie"}, {"0006", "charlie (#1)"}, {"0006", "charlie (#2)"}, {"0001", "delta"},
      {"0001", "delta (#1)"}};

  std::mt19937 random(21);
  std::uniform_int_distribution<int> delayMs(200, 2500);
  int kills = 0;
  for (int round = 0; round < 8 && !site.QueueFilesInInbox().empty(); ++round) {
    Server server(site.dir.path());
    ::poll(nullptr, 0, delayMs(random));
    EXPECT_EQ(server.Stop(SIGKILL), 128 + SIGKILL);
    ++kills;
  }
  {
    Server server(site.dir.path());
    // The kills may have left the inbox empty already: the orderly stop waits
    // for the server to be up, so that the signal meets its handler.
    ASSERT_TRUE(server.WaitFor(kMasterTitle)) << server.err();
    ASSERT_TRUE(site.WaitForEmptyInbox(60s)) << server.err() << site.Log();
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
  }

  std::map<std::pair<std::string, std::string>, int> count;
  int torn = 0;
  const std::regex name(R"((\d{4})\d{5}_PC001\.NP5)");
  for (const auto& [n, content] : site.Copies()) {
    std::smatch m;
    const std::string line = content.size() >= 2 ? content.substr(0, content.size() - 2) : std::string();
    bool known = false;
    if (std::regex_match(n, m, name) && content.size() >= 2 && content.compare(content.size() - 2, 2, "\r\n") == 0) {
      auto range = expected.equal_range(m[1].str());
      for (auto it = range.first; it != range.second; ++it) known = known || it->second == line;
    }
    if (!known) {
      ++torn;
      ADD_FAILURE() << "torn or unknown copy " << n << ": " << content;
      continue;
    }
    ++count[{m[1].str(), line}];
  }
  int lost = 0, twice = 0;
  for (const auto& [device, line] : expected) {
    const int c = count[{device, line}];
    if (c == 0) {
      ++lost;
      ADD_FAILURE() << "lost: " << line << " for device " << device;
    }
    if (c > 1) twice += c - 1;
  }
  const std::vector<std::string> left = site.Temporaries();
  const auto underTemporaryName = std::count_if(left.begin(), left.end(), [](const std::string& t) {
    return t.find("/MsgQueue/Widearea/") != std::string::npos;
  });
  std::printf("%zu copies expected after %d kills: lost %d, torn %d, sent twice %d; %zu temporary file(s) left by "
              "the kills, %ld of them in the service folder\n",
              expected.size(), kills, lost, torn, twice, left.size(), static_cast<long>(underTemporaryName));
  RecordProperty("kills", kills);
  RecordProperty("sent_twice", twice);
  RecordProperty("temporaries_left", static_cast<int>(left.size()));
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(torn, 0);

  // What the kills left is cleared by a start once it is a minute old;
  // nothing else is touched and nothing is sent again.
  const auto old = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - 2min);
  for (const auto& t : left) {
    timespec times[2] = {{old, 0}, {old, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, t.c_str(), times, 0), 0) << t;
  }
  const size_t copies = site.Copies().size();
  const std::string removedLine = "temporary file(s) left by an interrupted write";
  {
    Server server(site.dir.path());
    ASSERT_TRUE(server.WaitFor(kMasterTitle)) << server.err();
    // The removal runs beside the message loop after the start and is logged
    // when it ends: the stop waits for that line.
    if (!left.empty()) {
      const auto end = SteadyClock::now() + 60s;
      while (site.Log().find(removedLine) == std::string::npos && SteadyClock::now() < end) ::poll(nullptr, 0, 50);
      EXPECT_NE(site.Log().find(removedLine), std::string::npos) << site.Log();
    }
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
  }
  EXPECT_TRUE(site.Temporaries().empty()) << site.Temporaries().front();
  EXPECT_EQ(site.Copies().size(), copies);
}

// An outside program writes its first line in steps, directly under the queue
// name or under a dot name that it renames at the end: every page goes out
// whole, nothing is cut or lost.
TEST(QueueServerTest, OutsideWriterInStepsIsNeverCut) {
  QueueSite site;
  site.AddDevice(7, 0);
  Server server(site.dir.path());
  ASSERT_TRUE(server.WaitFor(kMasterTitle)) << server.err();
  const std::string direct = site.dir.file("MsgQueue/000700001_PC002.NP5");
  const std::string hidden = site.dir.file("MsgQueue/.000700002_PC002.NP5");
  FILE* a = std::fopen(direct.c_str(), "wb");
  FILE* b = std::fopen(hidden.c_str(), "wb");
  ASSERT_TRUE(a && b);
  for (const char* part : {"first ", "half ", "then the rest^_-_^"}) {
    std::fputs(part, a);
    std::fputs(part, b);
    std::fflush(a);
    std::fflush(b);
    ::poll(nullptr, 0, 300);  // several queue ticks between the parts
  }
  std::fputs("\r\n", a);
  std::fputs("\r\n", b);
  std::fclose(a);
  std::fclose(b);
  ASSERT_EQ(std::rename(hidden.c_str(), site.dir.file("MsgQueue/000700002_PC002.NP5").c_str()), 0);
  ASSERT_TRUE(site.WaitForEmptyInbox(20s)) << site.Log();
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  const auto copies = site.Copies();
  ASSERT_EQ(copies.size(), 2u);
  for (const auto& [n, content] : copies) EXPECT_EQ(content, "first half then the rest\r\n") << n;
}

// SIGTERM in the pause between two copies of a message: the server finishes
// that message, so that a restart does not send its copies again.
TEST(QueueServerTest, SigtermInTheMiddleOfAMessageFinishesIt) {
  QueueSite site;
  site.AddDevice(8, 3);  // four copies, three seconds of pauses
  Server server(site.dir.path());
  ASSERT_TRUE(server.WaitFor(kMasterTitle)) << server.err();
  site.Drop("000800001_PC002.NP5", "tornado");
  auto end = SteadyClock::now() + 20s;
  while (site.Copies().empty() && SteadyClock::now() < end) ::poll(nullptr, 0, 20);
  ASSERT_FALSE(site.Copies().empty());
  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
  std::multiset<std::string> lines;
  for (const auto& [n, content] : site.Copies()) lines.insert(content);
  EXPECT_EQ(lines, (std::multiset<std::string>{"tornado\r\n", "tornado (#1)\r\n", "tornado (#2)\r\n",
                                               "tornado (#3)\r\n"}));
  EXPECT_TRUE(site.QueueFilesInInbox().empty());
}

// A mail server that holds its answer after the message body for two
// minutes: the server goes on distributing meanwhile, and reports the mail
// sent once the answer comes (released early by the test, so that it costs
// no two minutes).
TEST(QueueServerTest, HeldMailAnswerHoldsUpNothing) {
  test::SmtpTestServer::Options holding;
  holding.holdAfterData = 2min;
  test::SmtpTestServer smtp(holding);
  if (!smtp.running()) GTEST_SKIP() << smtp.why();
  QueueSite site;
  site.AddEmailDevice(5, "nurse@example.com");
  site.AddDevice(6, 0);
  // A Harbeck input port (protocol 2, 9600,N,8,1, four-digit IDs) on a pseudo-terminal.
  test::PeerProcess terminal(site.dir.path(), {}, "terminal");
  std::string port(100, '\0');
  port.replace(0, 9, "001025351");
  port[34] = '1';  // priority
  port[35] = 4;    // ID length
  test::WriteText(site.dir.file("System/CfgCOM.DBS"), port);
  test::WriteText(site.dir.file("Orvanta-Server.ini"),
                  "[Installation]\nMaxSerialPorts=1\n[SerialPorts]\nCOM1=" + terminal.path() +
                      "\n[Mail]\nServer=127.0.0.1\nPort=" + std::to_string(smtp.port()) +
                      "\nTLSMode=none\nSender=pager@example.org\n");
  Server server(site.dir.path());
  ASSERT_TRUE(server.WaitFor(kMasterTitle)) << server.err();
  site.Drop("000500001_PC001.NP5", "Held");
  ASSERT_TRUE(smtp.waitHeld(20s)) << server.err() << site.Log();

  // While the answer is held, a page dropped into the queue and a page sent
  // to the port go out at once (a busy machine's seconds), not behind the
  // held answer, and the port answers.
  const auto dropped = SteadyClock::now();
  site.Drop("000600001_PC001.NP5", "Next page");
  terminal.Send("P0006Port page\r");
  while (site.Copies().size() < 2 && SteadyClock::now() - dropped < 60s) ::poll(nullptr, 0, 20);
  ASSERT_EQ(site.Copies().size(), 2u) << site.Log();
  EXPECT_LT(SteadyClock::now() - dropped, 5s + test::kBusyMachineSlack);
  EXPECT_EQ(terminal.ReceivedAtLeast(1).substr(0, 1), "*");
  EXPECT_TRUE(smtp.mails(0, 0ms).empty()) << "the answer is still held";

  smtp.release();
  ASSERT_EQ(smtp.mails(1).size(), 1u);
  const auto released = SteadyClock::now();
  while (site.Archived("PageSent").find("Email Message - Subject: ") == std::string::npos &&
         SteadyClock::now() - released < 15s)
    ::poll(nullptr, 0, 50);
  EXPECT_NE(site.Archived("PageSent").find("Email Message - Subject: "), std::string::npos) << site.Log();
  EXPECT_EQ(site.Archived("PageFailed"), "");
  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
}

// The device file cannot be written while e-mail pages go: another program
// holds the e-mail device's record (its lock, as the partner server's
// editor takes it), so each page's count of the device's activity cannot be
// written. Every page is mailed and archived as sent all the same; the
// count's failure is one log line however many pages meet it, and one more
// once a count is written again.
TEST(QueueServerTest, ADeviceFileThatCannotBeWrittenFailsNoPage) {
  test::SmtpTestServer smtp;
  if (!smtp.running()) GTEST_SKIP() << smtp.why();
  QueueSite site;
  site.AddEmailDevice(5, "nurse@example.com");
  test::WriteText(site.dir.file("Orvanta-Server.ini"),
                  "[Mail]\nServer=127.0.0.1\nPort=" + std::to_string(smtp.port()) +
                      "\nTLSMode=none\nSender=pager@example.org\n");
  const int held = ::open(site.dir.file("Devices.DBS").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 4 * static_cast<off_t>(DeviceRecord::kSize);
  fl.l_len = static_cast<off_t>(DeviceRecord::kSize);
  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &fl), 0);

  Server server(site.dir.path());
  ASSERT_TRUE(server.WaitFor(kMasterTitle)) << server.err();
  site.Drop("000500001_PC001.NP5", "First");
  site.Drop("000500002_PC001.NP5", "Second");
  ASSERT_EQ(smtp.mails(2, 30s).size(), 2u) << site.Log();
  const auto sentLines = [&site] {
    const std::string sent = site.Archived("PageSent");
    size_t n = 0;
    for (size_t at = sent.find("Email Message"); at != std::string::npos; at = sent.find("Email Message", at + 1)) ++n;
    return n;
  };
  EXPECT_TRUE(test::Eventually([&] { return sentLines() == 2; }, 15s)) << site.Archived("PageSent") << site.Log();
  EXPECT_EQ(site.Archived("PageFailed"), "");
  const auto count = [&site](const std::string& what) {
    const std::string log = site.Log();
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  const std::string cannot = "The activity counter of device 0005 cannot be written in " + site.dir.file("Devices.DBS");
  EXPECT_EQ(count(cannot), 1u) << site.Log();

  // The record let go: the next page is counted, and that is told once.
  ::close(held);
  site.Drop("000500003_PC001.NP5", "Third");
  ASSERT_EQ(smtp.mails(3, 30s).size(), 3u) << site.Log();
  EXPECT_TRUE(test::Eventually([&] { return sentLines() == 3; }, 15s)) << site.Log();
  EXPECT_EQ(count("The activity counters of " + site.dir.file("Devices.DBS") + " are written again."), 1u)
      << site.Log();
  EXPECT_EQ(count(cannot), 1u) << site.Log();
  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
  const std::string devices = test::ReadText(site.dir.file("Devices.DBS"));
  ASSERT_GE(devices.size(), 5 * DeviceRecord::kSize);
  EXPECT_EQ(devices.substr(4 * DeviceRecord::kSize + DeviceRecord::FieldAt::ActivityCount, 6), "000001");
}

// A page the distributor fails (its device is not active) while the
// failed-page archive cannot be written (a file stands where its folder
// should be): the log calls it not archived and names the archive's folder
// and the cause, and the page stays in the inbox, marked as ended, across a
// stop by SIGTERM or SIGKILL. The next start, the archive still refusing, says so at
// once and distributes nothing again; once the folder is back the page gets
// its one line and its file goes.
TEST(QueueServerTest, AFailedPageWhoseArchiveLineWaitsGetsItOnceAfterARestart) {
  for (const auto& [sig, status] : {std::pair{SIGTERM, 0}, std::pair{SIGKILL, 128 + SIGKILL}}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGKILL");
    QueueSite site;
    site.AddDevice(12, 0);
    {
      const std::string saved = gDatabasePath;
      gDatabasePath = site.dir.path();
      std::vector<DeviceRecord> found;
      ASSERT_TRUE(GetDevice(found, "0012"));
      found[0].Active = "N";
      EXPECT_TRUE(WriteDeviceRecord(found[0], 12));
      gDatabasePath = saved;
    }
    const std::string failed = site.dir.file("MsgArchive/PageFailed");
    files::MakeDirs(site.dir.file("MsgArchive"));
    test::WriteText(failed, "not a folder");
    const std::string cause = " (Err #:76 - Path not found)";
    const std::string inHand = site.dir.file("MsgQueue/.Ended.001212345_PN000.NP5");
    {
      Server server(site.dir.path());
      ASSERT_TRUE(server.WaitFor(kMasterTitle)) << server.err();
      site.Drop("001212345_PN000.NP5", "Resting");
      ASSERT_TRUE(test::Eventually([&] { return site.Log().find("device 0012 is not active") != std::string::npos; },
                                   30s))
          << site.Log();
      EXPECT_EQ(server.Stop(sig), status) << server.err();
    }
    const std::string log = site.Log();
    EXPECT_EQ(test::Occurrences(log, "Queue file 001212345_PN000.NP5 was not sent: device 0012 is not active; it has "
                                     "ended, and its archive line waits until the archive can be written."),
              1u)
        << log;
    EXPECT_EQ(test::Occurrences(log, "The archive line of queue file 001212345_PN000.NP5 cannot be written into " +
                                         failed + cause),
              1u)
        << log;
    EXPECT_EQ(log.find("archived as a failed page"), std::string::npos) << log;
    EXPECT_TRUE(files::Exists(inHand));
    EXPECT_TRUE(site.QueueFilesInInbox().empty());

    Server server(site.dir.path());
    ASSERT_TRUE(server.WaitFor(kMasterTitle)) << server.err();
    ASSERT_TRUE(test::Eventually(
        [&] {
          return site.Log().find("The archive cannot be written into " + failed + cause +
                                 ": 1 archive line(s) of 1 ended page(s) wait") != std::string::npos;
        },
        30s))
        << site.Log();
    EXPECT_TRUE(files::Exists(inHand));
    EXPECT_TRUE(site.Copies().empty());
    ASSERT_EQ(std::remove(failed.c_str()), 0);
    ASSERT_TRUE(test::Eventually([&] { return !files::Exists(inHand); }, 30s)) << site.Log();
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
    const auto lines = test::ArchiveLines(failed);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][4], "0012");
    EXPECT_EQ(vb::Trim(lines[0][5]), "Resting");
    EXPECT_EQ(test::Occurrences(site.Log(), "The archive can be written again: 1 archive line(s) that waited are "
                                            "written into " + site.dir.path() + "/MsgArchive, and their pages have "
                                            "ended."),
              1u)
        << site.Log();
    EXPECT_TRUE(site.Copies().empty());
    EXPECT_TRUE(files::ListFiles(site.dir.file("MsgQueue")).empty());
  }
}

// A cut settings file is reported at every start, also after an orderly
// exit, which does not write its window position over the damaged file.
TEST(DamagedSettingsServerTest, CutFileIsReportedAtEveryStartUntilSaved) {
  QueueSite site;
  {
    Server server(site.dir.path());
    ASSERT_TRUE(server.WaitFor(kMasterTitle)) << server.err();
    EXPECT_EQ(server.Stop(SIGTERM), 0);
  }
  std::vector<uint8_t> cut = test::ReadBytes(site.dir.file("Server Settings.cfg"));
  ASSERT_EQ(cut.size(), 8194u);
  cut.resize(100);
  test::WriteBytes(site.dir.file("Server Settings.cfg"), cut);
  const std::string report = "The settings file " + site.dir.file("Server Settings.cfg") +
                             " is damaged: it is 100 bytes long where 8194 bytes are expected.";
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    Server server(site.dir.path());
    ASSERT_TRUE(server.WaitFor("Main window: Orvanta Server  (Slave - Non Active)")) << server.err();
    EXPECT_NE(server.err().find(report), std::string::npos) << server.err();
    EXPECT_EQ(server.Stop(SIGTERM), 0);
    EXPECT_EQ(test::ReadBytes(site.dir.file("Server Settings.cfg")), cut);
  }
  EXPECT_NE(site.Log().find(report), std::string::npos);
}

}  // namespace
}  // namespace orv

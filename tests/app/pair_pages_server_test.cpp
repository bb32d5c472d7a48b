// The pages of a hot-standby pair's master at a fail-over and a step-down,
// through two server programs on two data folders. The master's e-mail output,
// TNPP carrier and PC card each hold a page their peer never answers, and a
// second page of each waits behind it in its service folder, when the master
// is killed; the standby's Hot-Standby Monitor port (a pseudo-terminal) was
// fed while the master lived. After the take-over every one of those pages
// ends once at the new master, on its working peers, archived in its data
// folder, and nothing stays in the former master's folder. Then the former
// master is started again with a page for each output: its peers answer (one
// row) or stay silent (the other). It steps down on its first supervision
// tick; each page ends once, at the one server or the other, and neither
// folder keeps a page. A row takes about three minutes of real time (the
// take-over needs a minute of the master's silence, seen on 30 s ticks; a
// mail in flight at the step-down gets its end after one minute).
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/server_files.h"
#include "app/server_process.h"
#include "app/standby_pair.h"
#include "core/files.h"
#include "core/installation.h"
#include "core/vb.h"
#include "protocols/serial_fixture.h"
#include "protocols/tnpp.h"
#include "records/code_tables.h"
#include "records/config_records.h"
#include "records/device.h"
#include "support/device_records.h"
#include "support/port_rig.h"
#include "support/smtp_server.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::Ends;
using test::Eventually;

// The pages, by the word each carries: held by its output when the master is
// killed, waiting behind it, and given to the master started again.
const char* const kMailPages[] = {"HOLDMAIL", "WAITMAIL", "BACKMAIL"};
const char* const kTnppPages[] = {"HOLDTNPP", "WAITTNPP", "BACKTNPP"};
const char* const kCardPages[] = {"HOLDCARD", "WAITCARD", "BACKCARD"};

// The service folders below MsgQueue, with the device of their pages.
struct Folder {
  const char* service;
  const char* device;  // the queue name's first four characters
  const char* const* pages;
};
const Folder kFolders[] = {{"Email", "0005", kMailPages}, {"TNPP", "0012", kTnppPages}, {"PCCardTX/TX1", "0101", kCardPages}};

// The TNPP node's packet for a page with the given serial number.
std::string TnppPacket(const std::string& text, int serial) {
  return BuildTNPPPacket(0x34, 0x12, serial, "B10000001234" + text);
}

// The equipment of one server process: its mail server, TNPP node and PC
// card, answering or silent.
class Peers {
 public:
  Peers(const std::string& folder, const std::string& name, bool answer) : card_(folder + "/" + name + ".card") {
    test::SmtpTestServer::Options options;
    if (!answer) options.holdAfterData = 10min;
    mail_ = std::make_unique<test::SmtpTestServer>(options);
    std::vector<test::PeerRule> rules;
    if (answer) {
      rules.push_back({"\x05", "\x04"});
      for (const char* page : kTnppPages)
        for (int serial = 1; serial <= 4; ++serial) rules.push_back({TnppPacket(page, serial), "\x06"});
    }
    tnpp_ = std::make_unique<test::PeerProcess>(folder, rules, name + "-tnpp");
    answer_ = answer;
  }
  bool ok() const { return mail_->running() && !tnpp_->path().empty(); }
  std::string why() const { return mail_->why(); }
  // The installation file's lines that lead a server to these peers; port 1
  // is the Hot-Standby Monitor on link.
  std::string Installation(const std::string& link) const {
    return "[Installation]\nMaxSerialPorts=4\nPCCard1Address=0x300\nPCCard1Simulation=" + card_ +
           "\nPCCard1SimulationMode=" + (answer_ ? "card" : "busy") + "\n[SerialPorts]\nCOM1=" + link +
           "\nCOM2=" + tnpp_->path() + "\n[Mail]\nServer=127.0.0.1\nPort=" + std::to_string(mail_->port()) +
           "\nTLSMode=none\nSender=pager@example.org\n";
  }
  // Each output has taken its page and waits for its silent peer.
  bool Hold() {
    return mail_->waitHeld(60s) &&
           Eventually([&] { return tnpp_->Received().find('\x05') != std::string::npos; }, 60s) &&
           Eventually([&] { return test::ReadText(card_).find(" PAGE ") != std::string::npos; }, 60s);
  }
  std::string Diagnosis() const { return "tnpp got: " + tnpp_->Received() + "\ncard: " + test::ReadText(card_); }

 private:
  std::string card_;
  bool answer_ = false;
  std::unique_ptr<test::SmtpTestServer> mail_;
  std::unique_ptr<test::PeerProcess> tnpp_;
};

// A data folder of the pair: its devices and ports.
void MakeDataFolder(const std::string& data) {
  files::MakeDirs(data + "/System");
  for (const Folder& f : kFolders) files::MakeDirs(data + "/MsgQueue/" + f.service);
  test::WriteText(data + "/Devices.DBS", "");
  const std::string keep = gDatabasePath;
  gDatabasePath = data;
  DeviceRecord mail = test::ActiveDevice(5, "E", "6");
  mail.EmailAddress = vb::FixedWidth("ward3@example.org", 100);
  EXPECT_TRUE(WriteDeviceRecord(mail, 5));
  DeviceRecord tnpp = test::ActiveDevice(12, "N", "4");
  tnpp.Mode = "1";
  tnpp.ExtCapcode = vb::FixedWidth("0000001234", 10);
  EXPECT_TRUE(WriteDeviceRecord(tnpp, 12));
  EXPECT_TRUE(WriteDeviceRecord(test::CardPager(101), 101));
  gDatabasePath = keep;
  const PortSettingsRecord monitor = test::SerialPortRecord(1, kProtocolHotStandby);
  PortSettingsRecord node = test::SerialPortRecord(2, kProtocolTnpp, "1");
  node.TNPPSource = 0x12;
  node.TNPPDest = 0x34;
  std::vector<uint8_t> bytes;
  for (const PortSettingsRecord& p : {monitor, node}) {
    const auto b = p.ToBytes();
    bytes.insert(bytes.end(), b.data(), b.data() + b.size());
  }
  test::WriteBytes(data + "/System/CfgCOM.DBS", bytes);
}

// Drops page n of every folder (0 held, 1 waiting, 2 for the restart) whole
// into its service folder of data, the way the distributor writes a copy.
void DropPages(const std::string& data, int n) {
  for (const Folder& f : kFolders) {
    const std::string name = std::string(f.device) + "1111" + std::to_string(n) + "_PN000.NP5";
    const std::string aside = data + "/page.tmp";
    test::WriteText(aside, std::string(f.pages[n]) + "\r\n");
    ASSERT_EQ(std::rename(aside.c_str(), (data + "/MsgQueue/" + f.service + "/" + name).c_str()), 0);
  }
}

// Every file below a data folder's MsgQueue.
std::vector<std::string> Queued(const std::string& data) {
  std::vector<std::string> out;
  std::error_code ec;
  const std::string queue = data + "/MsgQueue";
  for (auto it = std::filesystem::recursive_directory_iterator(queue, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) out.push_back(it->path().string().substr(queue.size() + 1));
  std::sort(out.begin(), out.end());
  return out;
}

// The pages of the service folders that a data folder still holds (the
// inbox also gets the standby's activity probes, which are not counted).
std::vector<std::string> PagesQueued(const std::string& data) {
  std::vector<std::string> out;
  for (const std::string& q : Queued(data))
    if (q.find('/') != std::string::npos) out.push_back(q);
  return out;
}


// The restart's peers: answering or silent.
struct Restart {
  const char* name;
  bool answer;
};
void PrintTo(const Restart& r, std::ostream* os) { *os << r.name; }

class PairPagesServerTest : public ::testing::TestWithParam<Restart> {};

TEST_P(PairPagesServerTest, EveryPageOfTheMasterEndsOnceAfterATakeOverAndAStepDown) {
  test::TempDir masterProgram, standbyProgram, masterData, standbyData;
  MakeDataFolder(masterData.path());
  MakeDataFolder(standbyData.path());
  test::WritePairSettings(masterProgram.path(), true, masterData.path(), standbyData.path());
  test::WritePairSettings(standbyProgram.path(), false, masterData.path(), standbyData.path());

  test::StandbyLink link;

  Peers masterPeers(masterProgram.path(), "master", false);
  Peers standbyPeers(standbyProgram.path(), "standby", true);
  if (!masterPeers.ok() || !standbyPeers.ok()) GTEST_SKIP() << masterPeers.why() << standbyPeers.why();
  test::WriteText(masterProgram.file(kInstallationFileName), masterPeers.Installation("/dev/null-no-port"));
  test::WriteText(standbyProgram.file(kInstallationFileName), standbyPeers.Installation(link.path()));

  auto master = std::make_unique<test::ServerProcess>(masterProgram.path());
  ASSERT_TRUE(master->WaitFor("(Master - Active)", 30s)) << master->err();
  test::ServerProcess standby(standbyProgram.path());
  ASSERT_TRUE(standby.WaitFor("(Slave - Non Active)", 30s)) << standby.err();

  // Each output of the master takes its page and waits for its silent peer;
  // the second page of each waits behind it. Then the master dies and the
  // link falls silent.
  DropPages(masterData.path(), 0);
  ASSERT_TRUE(masterPeers.Hold()) << masterPeers.Diagnosis() << master->err();
  DropPages(masterData.path(), 1);
  EXPECT_EQ(master->Stop(SIGKILL), 128 + SIGKILL);
  master.reset();
  link.Silence();
  EXPECT_EQ(PagesQueued(masterData.path()),
            (std::vector<std::string>{"Email/.InHand.000511110_PN000.NP5", "Email/000511111_PN000.NP5",
                                      "PCCardTX/TX1/.InHand.010111110_PN000.NP5", "PCCardTX/TX1/010111111_PN000.NP5",
                                      "TNPP/.InHand.001211110_PN000.NP5", "TNPP/001211111_PN000.NP5"}));

  // The take-over: every page of the former master's folder ends once at
  // the new master, on its peers, archived in its data folder.
  ASSERT_TRUE(standby.WaitFor("(Slave - Active)", 150s)) << standby.err();
  const std::string standbyLog = standbyProgram.file("Orvanta-Server.log");
  auto endedAtStandby = [&] {
    for (int n = 0; n < 2; ++n)
      for (const Folder& f : kFolders)
        if (Ends(standbyData.path(), f.pages[n]) == 0) return false;
    return true;
  };
  EXPECT_TRUE(Eventually(endedAtStandby, 90s)) << test::ReadText(standbyLog) << standbyPeers.Diagnosis();
  for (int n = 0; n < 2; ++n)
    for (const Folder& f : kFolders) EXPECT_EQ(Ends(standbyData.path(), f.pages[n]), 1) << f.pages[n];
  EXPECT_TRUE(Eventually([&] { return PagesQueued(standbyData.path()).empty(); }, 10s))
      << testing::PrintToString(PagesQueued(standbyData.path()));
  EXPECT_TRUE(PagesQueued(masterData.path()).empty()) << testing::PrintToString(PagesQueued(masterData.path()));
  EXPECT_NE(test::ReadText(standbyLog).find("3 waiting in service folders, 3 in hand of the former master's"),
            std::string::npos)
      << test::ReadText(standbyLog);

  // The former master is started again with a page for each output. It
  // steps down on its first supervision tick: what it has not ended goes
  // to the active server, a mail in flight when its result comes.
  DropPages(masterData.path(), 2);
  Peers restartPeers(masterProgram.path(), "restart", GetParam().answer);
  ASSERT_TRUE(restartPeers.ok()) << restartPeers.why();
  test::WriteText(masterProgram.file(kInstallationFileName), restartPeers.Installation("/dev/null-no-port"));
  link.Speak();  // a master started again is heard
  master = std::make_unique<test::ServerProcess>(masterProgram.path());
  ASSERT_TRUE(master->WaitFor("(Master - Active)", 30s)) << master->err();
  ASSERT_TRUE(master->WaitFor("(Master - Non Active)", 60s)) << master->err();
  auto ended = [&](const char* page) { return Ends(masterData.path(), page) + Ends(standbyData.path(), page); };
  auto endedAfterRestart = [&] {
    for (const Folder& f : kFolders)
      if (ended(f.pages[2]) == 0) return false;
    return true;
  };
  EXPECT_TRUE(Eventually(endedAfterRestart, 150s))
      << test::ReadText(masterProgram.file("Orvanta-Server.log")) << test::ReadText(standbyLog)
      << restartPeers.Diagnosis();
  // A mail its silent mail server held when the master stepped down is
  // sent by the active server once the output's wait for it has ended.
  if (!GetParam().answer) {
    EXPECT_EQ(Ends(standbyData.path(), "BACKMAIL"), 1);
  }
  EXPECT_TRUE(Eventually(
      [&] { return PagesQueued(masterData.path()).empty() && PagesQueued(standbyData.path()).empty(); }, 10s))
      << testing::PrintToString(PagesQueued(masterData.path()))
      << testing::PrintToString(PagesQueued(standbyData.path()));
  EXPECT_EQ(standby.Stop(), 0) << standby.err();
  EXPECT_EQ(master->Stop(), 0) << master->err();
  // Nothing ended twice, up to the end of both servers.
  for (const Folder& f : kFolders)
    for (int n = 0; n < 3; ++n) EXPECT_EQ(ended(f.pages[n]), 1) << f.pages[n];
  // The figures of the run: where the restart's pages ended, what moved.
  for (const Folder& f : kFolders)
    std::printf("%s ended at the %s\n", f.pages[2], Ends(masterData.path(), f.pages[2]) ? "former master" : "new master");
  const std::string newLog = test::ReadText(standbyLog);
  const size_t takeOver = newLog.find("Take-over: ");
  if (takeOver != std::string::npos) std::printf("%s\n", newLog.substr(takeOver, newLog.find('"', takeOver) - takeOver).c_str());
  const std::string masterLog = test::ReadText(masterProgram.file("Orvanta-Server.log"));
  for (size_t at = masterLog.find("Stepped down"); at != std::string::npos; at = masterLog.find("Stepped down", at + 1))
    std::printf("%s\n", masterLog.substr(at, masterLog.find('"', at) - at).c_str());
}

// A pair restarted in its configured roles after the standby had taken over
// and was killed: the standby's own folder holds what it had not ended (a
// page of each output in its inbox, a copy waiting in each service folder
// and a page in hand there), and the former master's marker still says that
// it stepped down. The standby, started first, keeps them while that master
// is not active; once the master is started again (active), the standby hands
// every one to it, counted in its log, and each ends once at the master, none
// removed unsent. Takes about half a minute of real time.
TEST(PairRestartTest, PagesLeftInTheStandbysFolderEndOnceAtTheRestartedMaster) {
  test::TempDir masterProgram, standbyProgram, masterData, standbyData;
  MakeDataFolder(masterData.path());
  MakeDataFolder(standbyData.path());
  test::WritePairSettings(masterProgram.path(), true, masterData.path(), standbyData.path());
  test::WritePairSettings(standbyProgram.path(), false, masterData.path(), standbyData.path());
  test::StandbyLink link;
  Peers masterPeers(masterProgram.path(), "master", true);
  Peers standbyPeers(standbyProgram.path(), "standby", true);
  if (!masterPeers.ok() || !standbyPeers.ok()) GTEST_SKIP() << masterPeers.why() << standbyPeers.why();
  test::WriteText(masterProgram.file(kInstallationFileName), masterPeers.Installation("/dev/null-no-port"));
  test::WriteText(standbyProgram.file(kInstallationFileName), standbyPeers.Installation(link.path()));

  // What the killed active standby left: its marker, the pages in its inbox
  // (BACK...), waiting (WAIT...) and in hand (HOLD...) in its service folders.
  test::WriteText(standbyData.file("Mode.txt"), "1\r\n");
  test::WriteText(masterData.file("Mode.txt"), "2\r\n");
  DropPages(standbyData.path(), 1);
  for (const Folder& f : kFolders) {
    const std::string inHand = standbyData.path() + "/MsgQueue/" + f.service + "/.InHand." + f.device + "11110_PN000.NP5";
    test::WriteText(inHand, std::string(f.pages[0]) + "\r\n");
    test::WriteText(standbyData.path() + "/MsgQueue/" + f.device + "22222_PC001.NP5", std::string(f.pages[2]) + "^_-_^\r\n");
  }
  const std::vector<std::string> left = Queued(standbyData.path());
  ASSERT_EQ(left.size(), 9u) << testing::PrintToString(left);

  test::ServerProcess standby(standbyProgram.path());
  ASSERT_TRUE(standby.WaitFor("(Slave - Non Active)", 30s)) << standby.err();
  EXPECT_EQ(test::ReadText(standbyData.file("Mode.txt")), "2\r\n");
  test::ServerProcess master(masterProgram.path());
  ASSERT_TRUE(master.WaitFor("(Master - Active)", 30s)) << master.err();

  const std::string standbyLog = standbyProgram.file("Orvanta-Server.log");
  auto ended = [&](const char* page) { return Ends(masterData.path(), page) + Ends(standbyData.path(), page); };
  auto allEnded = [&] {
    for (const Folder& f : kFolders)
      for (const char* page : {f.pages[0], f.pages[1], f.pages[2]})
        if (ended(page) == 0) return false;
    return true;
  };
  EXPECT_TRUE(Eventually(allEnded, 120s)) << test::ReadText(standbyLog)
                                          << test::ReadText(masterProgram.file("Orvanta-Server.log"))
                                          << masterPeers.Diagnosis() << testing::PrintToString(Queued(standbyData.path()));
  EXPECT_TRUE(Queued(standbyData.path()).empty()) << testing::PrintToString(Queued(standbyData.path()));
  EXPECT_TRUE(Eventually([&] { return PagesQueued(masterData.path()).empty(); }, 10s))
      << testing::PrintToString(PagesQueued(masterData.path()));
  EXPECT_EQ(standby.Stop(), 0) << standby.err();
  EXPECT_EQ(master.Stop(), 0) << master.err();
  const std::string log = test::ReadText(standbyLog);
  EXPECT_EQ(log.find("removed unsent"), std::string::npos) << log;
  // One move, one line.
  EXPECT_NE(log.find("Standing by: 3 queue file(s) of the inbox, 3 waiting in service folders, 3 in hand of " +
                     standbyData.path() + "/MsgQueue moved into " + masterData.path() + "/MsgQueue, whose Mode.txt says its server is the active master."),
            std::string::npos)
      << log;
  // Each page ended once, at the master.
  for (const Folder& f : kFolders)
    for (const char* page : {f.pages[0], f.pages[1], f.pages[2]}) {
      EXPECT_EQ(Ends(masterData.path(), page), 1) << page;
      EXPECT_EQ(Ends(standbyData.path(), page), 0) << page;
    }
}

INSTANTIATE_TEST_SUITE_P(Restarts, PairPagesServerTest,
                         ::testing::Values(Restart{"PeersAnswer", true}, Restart{"PeersSilent", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv

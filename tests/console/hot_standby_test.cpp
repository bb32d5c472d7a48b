#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console_fixture.h"
#include "core/data_folder_tree.h"
#include "core/folder_probe.h"
#include "core/work_scope.h"
#include "queue/distributor.h"
#include "queue/pages_in_hand.h"
#include "queue/page_reports.h"
#include "support/held_folder.h"
#include "support/temp_folder.h"
#include "support/device_records.h"
#include "monitor/failure_rows.h"
#include "queue/standby_markers.h"
#include "support/distribute.h"
#include "core/installation.h"
#include "protocols/serial_ports.h"
#include "records/tables.h"
#include "support/port_rig.h"

namespace orv {
namespace {

using std::chrono::seconds;

// A standby server: its data folder in use is the master's ("data"), its own
// folder is "partner"; a Hot-Standby Monitor port watches the master.
class StandbyTest : public test::ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    BeStandby(2);
    mainLoopSteps().openSerialPorts = [this](bool standbyOnly) { opened.push_back(standbyOnly); };
    mainLoopSteps().closeSerialPorts = [this] { ++closed; };
    lc.SetMasterActivity();
  }
  // Probe files queued into the master's inbox.
  size_t Probes() const {
    size_t n = 0;
    for (const auto& name : Inbox(data.path()))
      if (name.rfind("0000", 0) == 0 && name.find("_PS000.NP") != std::string::npos) ++n;
    return n;
  }
  void TickAt(int secondsAfterStamp) {
    sim.advance(std::chrono::duration_cast<std::chrono::milliseconds>(seconds(secondsAfterStamp)) - elapsed);
    elapsed = seconds(secondsAfterStamp);
    lc.SystemStatusTick();
  }
  std::chrono::milliseconds elapsed{0};
  std::vector<bool> opened;
  int closed = 0;
};

TEST_F(StandbyTest, SilentMasterIsProbedOnEveryTickThenTakenOver) {
  TickAt(20);  // heard within the last 30 s
  EXPECT_EQ(Probes(), 0u);
  TickAt(40);
  EXPECT_EQ(Probes(), 1u);
  EXPECT_EQ(Line(data.path(), Inbox(data.path())[0]), "Activity Monitor");
  TickAt(70);
  EXPECT_EQ(Probes(), 2u);
  TickAt(120);  // not more than AutoSwitchTime minutes yet
  EXPECT_EQ(Probes(), 3u);
  EXPECT_FALSE(gIsMasterServer);
  EXPECT_TRUE(StatusCodes().empty());

  TickAt(121);
  // No further probe; the three are removed from the master's inbox, not
  // taken as pages.
  EXPECT_EQ(Probes(), 0u);
  EXPECT_TRUE(Inbox(partner.path()).empty());
  EXPECT_EQ(StatusCodes(), std::vector<std::string>{"004"});
  EXPECT_EQ(lc.statusAlerts()[4].Message,
            "Master Server activity was not detected in the last 2 minutes. Slave (Remote) Server will be activated "
            "as Master Server. \r\nPlease notify system administrator and check configuration of Master and Slave "
            "systems.");
  // The take-over: this server's own folder becomes the data folder.
  EXPECT_TRUE(gIsMasterServer);
  EXPECT_TRUE(QueueCheckEnabled());
  EXPECT_EQ(gDatabasePath, partner.path());
  EXPECT_EQ(test::ReadText(partner.file("Mode.txt")), "1\r\n");
  EXPECT_TRUE(files::Exists(partner.file("Status.txt")));
  EXPECT_EQ(title, "Orvanta Server  (Slave - Active)");
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(opened, std::vector<bool>{false});

  // Its own marker now reads 1 through the partner's path: slot 3, once.
  TickAt(151);
  TickAt(181);
  EXPECT_EQ(StatusCodes(), (std::vector<std::string>{"004", "003"}));
  EXPECT_EQ(opened.size(), 1u);
}

// What the silent master had not ended is moved into the new master's data
// A take-over opens the ports and goes on at once: the probe of a Widearea
// port whose modem is silent runs afterwards as steps of the port timer, and
// ends with the port not open with that cause. The supervision's pass never
// waits for the modem.
TEST_F(StandbyTest, ATakeOverWithASilentModemDoesNotHoldTheSupervision) {
  mainLoopSteps().openSerialPorts = [](bool standbyOnly) { OpenSerialPorts(standbyOnly); };
  mainLoopSteps().closeSerialPorts = [] { CloseSerialPorts(); };
  struct PortsBack {
    ~PortsBack() {
      CloseSerialPorts();
      gCommPorts.clear();
      gPortStates.clear();
      gSerialPorts.clear();
      ResetInstallationDefaults();
    }
  } back;
  test::PtyPair modem;
  ASSERT_TRUE(test::WriteSerialDeviceMap(programDir.path(), {{1, modem.path()}}));
  gMaxSerialPorts = 1;
  SizeSerialPortTables();
  InstallSerialPortHooks();
  gSerialPorts = {test::SerialPortRecord(1, kProtocolWidearea)};
  StartTickTimer(50);
  for (int at : {20, 40, 70, 120}) TickAt(at);
  ASSERT_FALSE(gIsMasterServer);
  sim.advance(std::chrono::seconds(1));
  const SteadyTimePoint before = sim.steadyNow();
  lc.SystemStatusTick();  // the take-over
  ASSERT_TRUE(gIsMasterServer);
  EXPECT_EQ(sim.steadyNow(), before) << "the supervision waited for the modem";
  EXPECT_EQ(sim.nestedWaits(), 0);
  ASSERT_TRUE(PortProbing(0));
  for (int k = 0; k < 400 && PortProbing(0); ++k) {
    sim.advance(std::chrono::milliseconds(50));
    PollSerialPorts();
  }
  EXPECT_EQ(PortStateText(0), "Not open");
  EXPECT_EQ(gPortStates[0].NotOpenWhy, modem.path() + ": no modem found or the modem is not responding");
}

// folder at the take-over and logged once: its inbox (its own probes among
// it), the copies waiting in its service folders and its pages in hand, each
// into the same folder under its queue name; other names and files in the
// making stay.
TEST_F(StandbyTest, TakeOverMovesWhatTheSilentMasterLeftInItsFolder) {
  TickAt(40);
  ASSERT_EQ(Probes(), 1u);
  const std::string probe = Inbox(data.path())[0];
  test::WriteText(data.file("MsgQueue/000100001_PC001.NP5"), "left^_-_^\r\n");
  test::WriteText(data.file("MsgQueue/000200002_PN000.WA5"), "voice");
  test::WriteText(data.file("MsgQueue/notes.txt"), "x");
  test::WriteText(data.file("MsgQueue/.000300003_PC001.NP5"), "in the making");
  files::MakeDirs(data.file("MsgQueue/Email"));
  files::MakeDirs(data.file("MsgQueue/SerialOut/COM003"));
  test::WriteText(data.file("MsgQueue/Email/.InHand.000500001_PN000.NP5"), "mail in hand\r\n");
  test::WriteText(data.file("MsgQueue/Email/000500002_PN000.NP5"), "mail waiting\r\n");
  test::WriteText(data.file("MsgQueue/SerialOut/COM003/000600001_PN000.NP5"), "serial waiting\r\n");
  // The copy the master made of an earlier probe, waiting for its card.
  files::MakeDirs(data.file("MsgQueue/PCCardTX/TX1"));
  test::WriteText(data.file("MsgQueue/PCCardTX/TX1/000012345_PS000.NP0"), "Activity Monitor\r\n");
  // Work in steps begun on the standby (a mirror waiting for its folder).
  const WorkScope begun("Work of the standby", "ID66");
  TickAt(121);
  ASSERT_TRUE(gIsMasterServer);
  EXPECT_FALSE(begun.Unchanged()) << "the take-over ends work begun before it";
  EXPECT_EQ(Inbox(data.path()), (std::vector<std::string>{".000300003_PC001.NP5", "notes.txt"}));
  // The probes are neither sent nor failed here: they asked whether the
  // former master lives.
  EXPECT_EQ(Inbox(partner.path()), (std::vector<std::string>{"000100001_PC001.NP5", "000200002_PN000.WA5"}));
  EXPECT_TRUE(files::ListFiles(data.file("MsgQueue/PCCardTX/TX1")).empty());
  EXPECT_FALSE(files::Exists(partner.file("MsgQueue/PCCardTX/TX1/000012345_PS000.NP0")));
  EXPECT_EQ(test::ReadText(partner.file("MsgQueue/000100001_PC001.NP5")), "left^_-_^\r\n");
  EXPECT_TRUE(files::ListFiles(data.file("MsgQueue/Email")).empty());
  EXPECT_TRUE(files::ListFiles(data.file("MsgQueue/SerialOut/COM003")).empty());
  EXPECT_EQ(test::ReadText(partner.file("MsgQueue/Email/000500001_PN000.NP5")), "mail in hand\r\n");
  EXPECT_EQ(test::ReadText(partner.file("MsgQueue/Email/000500002_PN000.NP5")), "mail waiting\r\n");
  EXPECT_EQ(test::ReadText(partner.file("MsgQueue/SerialOut/COM003/000600001_PN000.NP5")), "serial waiting\r\n");
  // Its own probes counted apart, wherever they lay.
  const std::string entry = "Take-over: 2 queue file(s) of the inbox, 2 waiting in service folders, 1 in hand of the "
                            "former master's " +
                            data.path() + "/MsgQueue moved into " + partner.path() +
                            "/MsgQueue; 2 activity probe(s) this server had queued there were removed, not sent.";
  EXPECT_NE(log().find(entry), std::string::npos) << log();
  // What producers write into the former master's inbox later, while it
  // stays silent (its marker still saying active), is taken on the next
  // tick, one line a move; a tick that finds nothing says nothing.
  EXPECT_EQ(log().find("Take-over:", log().find("Take-over:") + 1), std::string::npos) << log();
  test::WriteText(data.file("MsgQueue/000100004_PC001.NP5"), "later^_-_^\r\n");
  TickAt(151);
  EXPECT_FALSE(files::Exists(data.file("MsgQueue/000100004_PC001.NP5")));
  EXPECT_EQ(test::ReadText(partner.file("MsgQueue/000100004_PC001.NP5")), "later^_-_^\r\n");
  TickAt(181);
  const std::string later = "Former master not heard on the link for 151 s: 1 queue file(s) of the inbox, 0 waiting "
                            "in service folders, 0 in hand of the former master's " + data.path() +
                            "/MsgQueue moved into " + partner.path() + "/MsgQueue.";
  EXPECT_EQ(test::Occurrences(log(), later), 1u) << log();
  EXPECT_EQ(test::Occurrences(log(), "Former master not heard on the link"), 1u) << log();
}

// The take-over's move of the former master's pages waits for its folder
// (a share that hangs once it has been listed); before it answers, a Save
// makes this server a standby again: the move, made once the folder
// answers, takes nothing, and says so once.
TEST_F(StandbyTest, ATakeOverMoveThatWaitsThroughAChangeOfRoleTakesNothing) {
  TickAt(40);
  ASSERT_EQ(Probes(), 1u);
  test::WriteText(data.file("MsgQueue/000100001_PC001.NP5"), "left^_-_^\r\n");
  const std::chrono::milliseconds bound(200);
  FolderLookLimit() = bound;
  lc.folderLookLimit = bound;
  // The folder hangs at the move: after the listing, which removed the
  // probe, while the page is still there.
  test::HeldFolder hang(data.path(), [former = data.path()] {
    if (!files::Exists(former + "/MsgQueue/000100001_PC001.NP5")) return false;
    for (const std::string& name : files::ListFiles(former + "/MsgQueue"))
      if (name.find("_PS000.NP") != std::string::npos) return false;
    return true;
  });
  TickAt(121);
  ASSERT_TRUE(gIsMasterServer);
  // A Save that makes this server a standby again.
  gIsMasterServer = false;
  NoteRoleAndFolders();
  hang.Release();
  const std::string stopped = "Take-over: the move of the former master's pages from " + data.path() +
                              "/MsgQueue stopped: this server's role or its folders changed since it began";
  // The move returns on the folder's thread: waited for in real time.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (log().find(stopped) == std::string::npos && std::chrono::steady_clock::now() < end) sim.waitEvents(10);
  ASSERT_EQ(test::Occurrences(log(), stopped), 1u) << log();
  EXPECT_EQ(test::ReadText(data.file("MsgQueue/000100001_PC001.NP5")), "left^_-_^\r\n");
  EXPECT_FALSE(files::Exists(partner.file("MsgQueue/000100001_PC001.NP5")));
}

// A page the silent master had ended, but whose archive lines waited (its
// archive refused them), is marked so in its folder: the take-over writes
// those lines into the new master's own archive, once, and sends nothing of
// it; a page in hand or in the inbox that a stop left beside its mark is not
// taken for a page to send either. A mark this server cannot read is left
// where it is.
TEST_F(StandbyTest, ATakeOverWritesTheLinesOfPagesThatEndedAtTheFormerMasterAndSendsNone) {
  const std::string leased = data.file("MsgQueue/Leased");
  files::MakeDirs(leased);
  // Sent by the former master's terminal, its line waiting.
  test::WriteText(leased + "/.Ended.001300001_PN000.NP5",
                  "1\nPageSent\t0013\t12/14/26 09:00:00, 52, 0, Leased pager, 0013, Sent once\nSent once\r\n");
  test::WriteText(leased + "/.InHand.001300001_PN000.NP5", "Sent once\r\n");
  // Failed by its distributor for two members of a group, both lines waiting.
  test::WriteText(data.file("MsgQueue/.Ended.003012346_PN000.NP5"),
                  "2\nPageFailed\t0032\t12/14/26 09:00:01, 91, 2, Member, 0032, Evacuate\nPageFailed\t0033\t12/14/26 "
                  "09:00:01, 91, 2, Member, 0033, Evacuate\nEvacuate^_-_^\r\n");
  // Left beside its mark by a stop before the distributor removed it.
  test::WriteText(data.file("MsgQueue/003012346_PN000.NP5"), "Evacuate^_-_^\r\n");
  test::WriteText(data.file("MsgQueue/.Ended.004400001_PN000.NP5"), "not a mark");
  TickAt(40);
  TickAt(121);
  ASSERT_TRUE(gIsMasterServer);
  const auto lines = [&](const char* folder) {
    std::vector<std::string> out;
    for (const std::string& f : files::ListFiles(partner.file(std::string("MsgArchive/") + folder)))
      out.push_back(test::ReadText(partner.file(std::string("MsgArchive/") + folder + "/" + f)));
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(lines("PageSent"),
            std::vector<std::string>{"12/14/26 09:00:00, 52, 0, Leased pager, 0013, Sent once\r\n"});
  EXPECT_EQ(lines("PageFailed"), (std::vector<std::string>{"12/14/26 09:00:01, 91, 2, Member, 0032, Evacuate\r\n",
                                                           "12/14/26 09:00:01, 91, 2, Member, 0033, Evacuate\r\n"}));
  EXPECT_FALSE(files::Exists(data.file("MsgArchive")));
  EXPECT_TRUE(files::ListFiles(leased).empty());
  EXPECT_TRUE(files::ListFiles(partner.file("MsgQueue/Leased")).empty());
  // Only the probes went to the new master's inbox; the mark it cannot read
  // stays.
  for (const std::string& name : Inbox(partner.path())) EXPECT_NE(name.find("_PS000.NP"), std::string::npos) << name;
  EXPECT_EQ(Inbox(data.path()), std::vector<std::string>{".Ended.004400001_PN000.NP5"});
  EXPECT_NE(log().find(", 2 ended with archive lines waiting (written here, not sent again) of the former master's"),
            std::string::npos)
      << log();
  EXPECT_EQ(test::Occurrences(log(), "Queue file 003012346_PN000.NP5 had ended in " + data.path() +
                                         "/MsgQueue with 2 archive line(s) waiting: they are written into " +
                                         partner.path() + "/MsgArchive, and it is not sent again."),
            1u)
      << log();
  // Nothing of them goes out, and no line is written again.
  for (int second = 151; second <= 181; second += 30) {
    TickAt(second);
    lc.CheckTXTick();
  }
  EXPECT_EQ(lines("PageSent").size(), 1u);
  EXPECT_EQ(lines("PageFailed").size(), 2u);
  EXPECT_TRUE(files::ListFiles(partner.file("MsgQueue/Leased")).empty());
}

// The pages the standby holds in its own folder (its inbox, where producers
// that turned to it write, and what it left in its service folders when it
// was last active) are never removed unsent. Before the master is first
// heard, and once it has been silent past the probe time, they stay for a
// take-over; while the master is heard and its marker says active they go to
// its folders, counted in the log. A page written in the first 30 s after the
// master's death so goes into the dead master's inbox, which the take-over
// takes back: every page is sent once by the new master.
TEST_F(StandbyTest, OwnPagesGoToTheActiveMasterAndAreKeptWhileItIsSilent) {
  gDatabasePath = partner.path();
  test::WriteText(partner.file("Devices.DBS"), "");
  Store(test::ActiveDevice(1, "W", "4"));  // an alphanumeric pager on the wide-area carrier
  gDatabasePath = data.path();
  auto put = [&](int n, const std::string& text) {
    test::WriteText(partner.file("MsgQueue/00010000" + std::to_string(n) + "_PC001.NP5"), text + "^_-_^\r\n");
  };
  auto own = [&] { return Inbox(partner.path()); };
  files::MakeDirs(partner.file("MsgQueue/Widearea"));
  test::WriteText(partner.file("MsgQueue/Widearea/000100011_PC001.NP5"), "left waiting\r\n");
  test::WriteText(partner.file("MsgQueue/Widearea/.InHand.000100012_PC001.NP5"), "left in hand\r\n");

  put(1, "before heard");
  DistributeQueue();
  TickAt(10);
  DistributeQueue();
  EXPECT_EQ(own().size(), 1u) << "not heard since the start";
  EXPECT_EQ(files::ListFiles(partner.file("MsgQueue/Widearea")).size(), 2u);

  lc.MasterHeard();  // a "!" line on the monitor port
  elapsed = seconds(0);
  DistributeQueue();
  EXPECT_TRUE(own().empty());
  EXPECT_TRUE(files::ListFiles(partner.file("MsgQueue/Widearea")).empty());
  EXPECT_EQ(Line(data.path(), "000100001_PC001.NP5"), "before heard^_-_^");
  EXPECT_EQ(test::ReadText(data.file("MsgQueue/Widearea/000100011_PC001.NP5")), "left waiting\r\n");
  EXPECT_EQ(test::ReadText(data.file("MsgQueue/Widearea/000100012_PC001.NP5")), "left in hand\r\n");
  const std::string from = partner.path() + "/MsgQueue", to = data.path() + "/MsgQueue";
  EXPECT_NE(log().find("Standing by: 1 queue file(s) of the inbox, 1 waiting in service folders, 1 in hand of " + from +
                       " moved into " + to + ", whose Mode.txt says its server is the active master."),
            std::string::npos)
      << log();

  // The master steps down (its marker says so): kept, not sent back.
  WriteModeFile(data.path(), kModeNotActive);
  TickAt(2);
  put(2, "while not active");
  DistributeQueue();
  EXPECT_EQ(own().size(), 1u);
  WriteModeFile(data.path(), kModeActiveMaster);
  TickAt(4);
  DistributeQueue();
  EXPECT_TRUE(own().empty());

  // The master dies at 4 s: what is written in the next 30 s goes into its
  // inbox; after that it stays here.
  for (int at : {9, 19, 29}) {
    TickAt(at);
    put(at / 10 + 3, "at " + std::to_string(at - 4) + " s");
    DistributeQueue();
    EXPECT_TRUE(own().empty()) << at;
  }
  TickAt(40);
  ASSERT_EQ(Probes(), 1u);
  put(6, "silent");
  for (int pass = 0; pass < 3; ++pass) {
    DistributeQueue();
    TickAt(45 + 5 * pass);
  }
  EXPECT_EQ(own(), std::vector<std::string>{"000100006_PC001.NP5"});

  TickAt(70);
  TickAt(100);
  TickAt(130);
  ASSERT_TRUE(gIsMasterServer);
  StartTickTimer(50);  // the pauses between copies count its ticks
  test::DistributeAll(sim);
  std::vector<std::string> sent;
  for (const std::string& n : files::ListFiles(partner.file("MsgQueue/Widearea")))
    sent.push_back(test::ReadText(partner.file("MsgQueue/Widearea/" + n)));
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, (std::vector<std::string>{"at 15 s\r\n", "at 25 s\r\n", "at 5 s\r\n", "before heard\r\n",
                                            "left in hand\r\n", "left waiting\r\n", "silent\r\n",
                                            "while not active\r\n"}));
  EXPECT_EQ(log().find("removed unsent"), std::string::npos) << log();
}

// The mirrors the master wrote into the standby's folder, at a take-over
// from a master whose link was never heard: the master had retracted those of
// the pages it sent but one (ended just before it fell silent), and one page
// waits in its folder, one is in flight. Where the take-over can read the
// former master's folder it drops every mirror: the copy waiting there and
// the one in flight are taken from that folder and sent (the one in flight
// twice in all), the page that has ended is not sent again. Where it cannot,
// the mirrors are the pages: each goes into the new master's inbox. The
// take-over's line counts them either way.
struct MirrorsAtTakeOver {
  const char* name;
  bool reachable;
  std::vector<std::string> inbox;  // of the new master, afterwards
  const char* counts;
};

class TakeOverMirrorsTest : public StandbyTest, public ::testing::WithParamInterface<MirrorsAtTakeOver> {};

TEST_P(TakeOverMirrorsTest, OnlyMirrorsOfPagesTheFormerFolderCannotShowAreSent) {
  gSystemSettings.UseRemoteFolder = true;
  const std::string mirrors = partner.path() + "/MsgQueue/Mirror/Widearea";
  files::MakeDirs(mirrors);
  files::MakeDirs(data.file("MsgQueue/Widearea"));
  test::WriteText(data.file("MsgQueue/Widearea/000100001_PC001.NP5"), "waiting\r\n");
  test::WriteText(data.file("MsgQueue/Widearea/.InHand.000100002_PC001.NP5"), "in flight\r\n");
  for (const char* n : {"000100001_PC001.NP5", "000100002_PC001.NP5", "000100003_PC001.NP5"})
    test::WriteText(mirrors + "/" + n, "mirror\r\n");
  // An operator message not yet distributed, and the queue writer's mirror
  // of it.
  test::WriteText(data.file("MsgQueue/000700004_PN000.NP5"), "operator^_-_^\r\n");
  test::WriteText(partner.file("MsgQueue/Mirror/000700004_PN000.NP5"), "operator^_-_^\r\n");
  if (!GetParam().reachable) gDatabasePath = data.path() + "/missing";
  TickAt(121);
  if (!GetParam().reachable) TickAt(151);  // the first tick finds the folder gone
  ASSERT_TRUE(gIsMasterServer);
  EXPECT_TRUE(files::ListFiles(mirrors).empty());
  // No mirror is left, nor a list of those sent.
  EXPECT_TRUE(files::ListFiles(partner.file("MsgQueue/Mirror")).empty());
  EXPECT_EQ(Inbox(partner.path()), GetParam().inbox);
  std::vector<std::string> copies = files::ListFiles(partner.file("MsgQueue/Widearea"));
  if (GetParam().reachable) {
    EXPECT_EQ(copies, (std::vector<std::string>{"000100001_PC001.NP5", "000100002_PC001.NP5"}));
  } else {
    EXPECT_TRUE(copies.empty());
  }
  EXPECT_NE(log().find(GetParam().counts), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(
    FormerFolder, TakeOverMirrorsTest,
    ::testing::Values(
        MirrorsAtTakeOver{"Reachable", true, {"000700004_PN000.NP5"},
                          "/MsgQueue. Mirror copies: 4 dropped (their pages were in the former "
                          "master's folders or had ended there), 0 moved into the inbox to be sent."},
        MirrorsAtTakeOver{"Unreachable", false,
                          {"000100001_PC001.NP5", "000100002_PC001.NP5", "000100003_PC001.NP5",
                           "000700004_PN000.NP5"},
                          "or the former master starts again. Mirror copies: 0 dropped (their pages were in the former master's "
                          "folders or had ended there), 4 moved into the inbox to be sent."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StandbyTest, SilenceIsCountedOnTheMonotonicClock) {
  // Setting the wall clock forward by an hour is no silence...
  sim.setNow(sim.now() + std::chrono::hours(1));
  TickAt(10);
  EXPECT_EQ(Probes(), 0u);
  EXPECT_FALSE(gIsMasterServer);
  // ...and setting it back holds nothing off.
  sim.setNow(sim.now() - std::chrono::hours(3));
  TickAt(130);
  EXPECT_TRUE(gIsMasterServer);
  EXPECT_EQ(StatusCodes(), std::vector<std::string>{"004"});
}

TEST_F(StandbyTest, HeardMasterClearsAndOwnMarkerOtherThanStandbyRaisesNothing) {
  TickAt(40);
  EXPECT_EQ(Probes(), 1u);
  lc.MasterHeard();  // a "!" line on the monitor port
  elapsed = seconds(0);
  TickAt(10);
  EXPECT_EQ(Probes(), 1u);

  // While its own marker does not say standby, no silence alert is raised.
  WriteModeFile(partner.path(), kModeShutDown);
  TickAt(500);
  EXPECT_FALSE(gIsMasterServer);
  EXPECT_EQ(Probes(), 1u);
  EXPECT_TRUE(StatusCodes().empty());
}

TEST_F(StandbyTest, UnreachableMasterFolderAlertsOnceThenTheWatchGoesOn) {
  gDatabasePath = data.path() + "/missing";
  TickAt(200);
  // Slot 0 on the first tick, which skips the silence stage.
  EXPECT_EQ(StatusCodes(), std::vector<std::string>{"000"});
  EXPECT_EQ(lc.statusAlerts()[0].Message, "Master Server path not accessible (" + data.path() + "/missing).");
  EXPECT_FALSE(gIsMasterServer);
  // The next tick watches the silence again and takes over. The pages of
  // the folder it cannot reach stay there, as the log and the status line
  // say.
  TickAt(230);
  EXPECT_TRUE(gIsMasterServer);
  EXPECT_EQ(StatusCodes(), (std::vector<std::string>{"000", "004"}));
  const std::string text = "Take-over: the former master's data folder " + data.path() +
                           "/missing cannot be reached; its pages stay there until it answers (this server takes them "
                           "while the former master stays silent) or the former master starts again.";
  EXPECT_NE(log().find(text), std::string::npos) << log();
  EXPECT_EQ(StatusText(), text);
  EXPECT_TRUE(StatusIsError());
}

// A probe asks a master that serves the data folder's inbox: into a folder
// whose Mode.txt names no active master (a new folder saved on the standby,
// one whose server stepped down) none goes, since nothing would take it; it
// goes again once the folder names one.
TEST_F(StandbyTest, NoProbeIsQueuedIntoAFolderThatNamesNoActiveMaster) {
  ::unlink(data.file("Mode.txt").c_str());
  TickAt(40);
  EXPECT_EQ(Probes(), 0u);
  WriteModeFile(data.path(), kModeNotActive);
  TickAt(70);
  EXPECT_EQ(Probes(), 0u);
  EXPECT_TRUE(Inbox(data.path()).empty());
  WriteModeFile(data.path(), kModeActiveMaster);
  TickAt(100);
  EXPECT_EQ(Probes(), 1u);
}

// A Mode.txt that is not a regular file (a FIFO, which would block whoever
// opens it for reading) is not read: the folder opens, its role is unread.
TEST_F(StandbyTest, AModeFileThatIsNotARegularFileIsNotRead) {
  ::unlink(data.file("Mode.txt").c_str());
  ASSERT_EQ(::mkfifo(data.file("Mode.txt").c_str(), 0600), 0);
  TickAt(10);
  EXPECT_TRUE(StatusCodes().empty());
  EXPECT_NE(log().find("Mode.txt is not a regular file"), std::string::npos) << log();
}

TEST_F(StandbyTest, AdministratorIsPagedWithTextOrTheDevicesOwnAlert) {
  // The page goes to the data folder in use at the time of the alert.
  gSystemSettings.AutoSwitch = false;
  gSystemSettings.AdminDevice = 5;
  Store(test::MakeDevice(5, "4", "2"));  // alphanumeric pager
  TickAt(130);
  EXPECT_FALSE(gIsMasterServer);  // no automatic switch-over
  std::vector<std::string> pages;
  for (const auto& n : Inbox(data.path()))
    if (n.rfind("0005", 0) == 0) pages.push_back(n);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(pages[0].find("_PN000.NP9"), std::string::npos);
  EXPECT_EQ(Line(data.path(), pages[0]).rfind("Orvanta-Server Administrator Alert: Master Server activity", 0), 0u);
  // The condition persists: no second alert.
  TickAt(160);
  EXPECT_EQ(StatusCodes(), std::vector<std::string>{"004"});
}

// A Save on the standby changes its data folder while the master serves its
// own: the master's pages stay where it serves them. A later take-over takes
// them from the folder where it last saw the master active, not from the one
// set here now, and says which.
TEST_F(StandbyTest, ATakeOverTakesThePagesWhereTheMasterWasLastSeenActive) {
  TickAt(10);  // the master's marker says active
  test::TempDir changed;
  files::MakeDirs(changed.file("MsgQueue"));
  gDatabasePath = changed.path();
  files::MakeDirs(data.file("MsgQueue/Widearea"));
  test::WriteText(data.file("MsgQueue/000100001_PC001.NP5"), "inbox^_-_^\r\n");
  test::WriteText(data.file("MsgQueue/Widearea/.InHand.000100002_PC001.NP5"), "in hand\r\n");
  TickAt(121);
  ASSERT_TRUE(gIsMasterServer);
  EXPECT_EQ(Inbox(partner.path()), std::vector<std::string>{"000100001_PC001.NP5"});
  EXPECT_EQ(test::ReadText(partner.file("MsgQueue/Widearea/000100002_PC001.NP5")), "in hand\r\n");
  EXPECT_TRUE(Inbox(data.path()).empty());
  const std::string entry = "Take-over: 1 queue file(s) of the inbox, 0 waiting in service folders, 1 in hand of the "
                            "former master's " + data.path() + "/MsgQueue moved into " + partner.path() + "/MsgQueue.";
  EXPECT_NE(log().find(entry), std::string::npos) << log();
}

// Mirrors the master wrote while "Queue Messages on Secondary Server" was on,
// then the option turned off on both servers: three pages the master has
// sent since, one still waiting in its folder. The standby's passes drop the
// mirrors of the pages that have left the master's folder whatever the
// option says, so a take-over that cannot reach that folder sends the
// waiting page's mirror only.
TEST_F(StandbyTest, MirrorsOfSentPagesAreDroppedWithTheOptionOffAndNotSentAtATakeOver) {
  const std::string mirrors = partner.path() + "/MsgQueue/Mirror/Widearea";
  files::MakeDirs(mirrors);
  files::MakeDirs(data.file("MsgQueue/Widearea"));
  for (const char* n : {"000100001_PC001.NP5", "000100002_PC001.NP5", "000100003_PC001.NP5", "000100004_PC001.NP5"})
    test::WriteText(mirrors + "/" + n, "mirror\r\n");
  test::WriteText(data.file("MsgQueue/Widearea/000100004_PC001.NP5"), "waiting\r\n");
  for (int at : {1, 3}) {
    TickAt(at);
    DistributeQueue();
  }
  EXPECT_EQ(files::ListFiles(mirrors), std::vector<std::string>{"000100004_PC001.NP5"});
  // The master dies and its folder goes with it (a share that is gone).
  ASSERT_EQ(std::rename(data.path().c_str(), (data.path() + ".away").c_str()), 0);
  TickAt(121);  // finds the folder gone
  TickAt(151);
  ASSERT_TRUE(gIsMasterServer);
  EXPECT_EQ(Inbox(partner.path()), std::vector<std::string>{"000100004_PC001.NP5"});
  ASSERT_EQ(std::rename((data.path() + ".away").c_str(), data.path().c_str()), 0);
}

// The master's output cannot send: three copies wait in its folder, their
// mirrors in the standby's. The master dies with its folder (a share that is
// gone): the take-over sends the three mirrors. The folder comes back and
// the former master, started again, steps down, holding the three copies
// (one of them now a later page under the same name, as the distributor may
// draw a name again). A name alone does not tell them from pages that never
// went: each is handed over to be sent, so a page goes at most twice and
// none is lost.
TEST_F(StandbyTest, PagesSentFromTheirMirrorsAtATakeOverGoAtMostTwiceAndNoneIsEndedByItsName) {
  gSystemSettings.UseRemoteFolder = true;
  const std::vector<std::string> names = {"000100001_PC001.NP5", "000100002_PC001.NP5", "000100003_PC001.NP5"};
  files::MakeDirs(partner.file("MsgQueue/Mirror/Widearea"));
  files::MakeDirs(data.file("MsgQueue/Widearea"));
  for (const std::string& n : names) {
    test::WriteText(partner.file("MsgQueue/Mirror/Widearea/" + n), "copy\r\n");
    test::WriteText(data.file("MsgQueue/Widearea/" + n), "copy\r\n");
  }
  ASSERT_EQ(std::rename(data.path().c_str(), (data.path() + ".away").c_str()), 0);
  TickAt(121);  // finds the folder gone
  TickAt(151);
  ASSERT_TRUE(gIsMasterServer);
  ASSERT_EQ(Inbox(partner.path()), names);
  ASSERT_EQ(std::rename((data.path() + ".away").c_str(), data.path().c_str()), 0);
  test::WriteText(data.file("MsgQueue/Widearea/000100002_PC001.NP5"), "a later page\r\n");

  // The former master, started again, has stepped down.
  gIsMasterServer = false;
  gMasterConfigured = true;
  gDatabasePath = data.path();
  gSecondaryPath = partner.path();
  DistributeQueue();
  EXPECT_TRUE(files::ListFiles(data.file("MsgQueue/Widearea")).empty());
  std::vector<std::string> handed;
  for (const std::string& n : files::ListFiles(partner.file("MsgQueue/Widearea")))
    handed.push_back(test::ReadText(partner.file("MsgQueue/Widearea/" + n)));
  std::sort(handed.begin(), handed.end());
  EXPECT_EQ(handed, (std::vector<std::string>{"a later page\r\n", "copy\r\n", "copy\r\n"}));
  EXPECT_EQ(log().find("went out from its mirror copy"), std::string::npos) << log();
}

// The new master has not heard the former master on the link past the probe
// time. While that server's Mode.txt says it stepped down, a living server
// wrote that: its page in hand (a mail waiting for its server's answer)
// stays with it, which ends it, and only its waiting pages are taken. Once
// its Mode.txt says active again (restarted, then silent), its page in hand
// is taken too. The lines say what is known: not heard on the link.
TEST_F(StandbyTest, APageInHandOfAFormerMasterThatSaysItSteppedDownStaysWithIt) {
  TickAt(121);
  ASSERT_TRUE(gIsMasterServer);
  WriteModeFile(data.path(), kModeNotActive);
  files::MakeDirs(data.file("MsgQueue/Email"));
  test::WriteText(data.file("MsgQueue/Email/.InHand.000500001_PN000.NP5"), "mail in hand\r\n");
  test::WriteText(data.file("MsgQueue/000100001_PC001.NP5"), "later^_-_^\r\n");
  TickAt(151);
  EXPECT_EQ(Inbox(partner.path()), std::vector<std::string>{"000100001_PC001.NP5"});
  EXPECT_EQ(files::ListFiles(data.file("MsgQueue/Email")), std::vector<std::string>{".InHand.000500001_PN000.NP5"});
  EXPECT_FALSE(files::Exists(partner.file("MsgQueue/Email/000500001_PN000.NP5")));
  EXPECT_NE(log().find("Former master not heard on the link for 151 s: 1 queue file(s) of the inbox, 0 waiting in "
                       "service folders, 0 in hand of the former master's " +
                       data.path() + "/MsgQueue moved into " + partner.path() +
                       "/MsgQueue; its pages in hand stay with it, whose Mode.txt says it stepped down, until they "
                       "have not changed for 6 minutes."),
            std::string::npos)
      << log();
  WriteModeFile(data.path(), kModeActiveMaster);
  TickAt(181);
  EXPECT_TRUE(files::ListFiles(data.file("MsgQueue/Email")).empty());
  EXPECT_EQ(test::ReadText(partner.file("MsgQueue/Email/000500001_PN000.NP5")), "mail in hand\r\n");
}

// A former master killed after it stepped down leaves a page in hand, its
// Mode.txt still saying that it stepped down: that says nothing of a living
// holder. The page stays while it is younger than any output holds a page
// (five minutes) and a margin, then the new master takes it by the
// take-over's move, once, and says why.
TEST_F(StandbyTest, APageInHandOfAFormerMasterThatSteppedDownIsTakenOnceNoOutputCanHoldIt) {
  // The file's status-change time is on the real clock.
  sim.setNow(std::chrono::system_clock::now());
  TickAt(121);
  ASSERT_TRUE(gIsMasterServer);
  WriteModeFile(data.path(), kModeNotActive);
  files::MakeDirs(data.file("MsgQueue/Email"));
  test::WriteText(data.file("MsgQueue/Email/.InHand.000500001_PN000.NP5"), "mail in hand\r\n");
  for (int at : {151, 331}) {
    TickAt(at);
    EXPECT_EQ(files::ListFiles(data.file("MsgQueue/Email")), std::vector<std::string>{".InHand.000500001_PN000.NP5"})
        << at;
  }
  EXPECT_EQ(test::Occurrences(log(), "Former master not heard on the link"), 0u) << log();
  TickAt(481);
  EXPECT_TRUE(files::ListFiles(data.file("MsgQueue/Email")).empty());
  EXPECT_EQ(test::ReadText(partner.file("MsgQueue/Email/000500001_PN000.NP5")), "mail in hand\r\n");
  TickAt(511);
  EXPECT_EQ(test::Occurrences(log(), "Former master not heard on the link"), 1u) << log();
  EXPECT_NE(log().find("Former master not heard on the link for 481 s: 0 queue file(s) of the inbox, 0 waiting in "
                       "service folders, 1 in hand of the former master's " +
                       data.path() + "/MsgQueue moved into " + partner.path() +
                       "/MsgQueue; its Mode.txt says it stepped down, but the pages in hand taken had not changed for "
                       "more than 6 minutes: no living server held them."),
            std::string::npos)
      << log();
}

// After a take-over, a service folder of the former master that cannot be
// listed (a link to itself stands where it should be) is told once, not on
// every tick whose line counts other seconds; once it can be listed, a new
// failure is told again.
TEST_F(StandbyTest, AFormerMastersFolderThatCannotBeListedIsToldOnceWhileTheCauseStands) {
  TickAt(121);
  ASSERT_TRUE(gIsMasterServer);
  ASSERT_EQ(::symlink("Email", data.file("MsgQueue/Email").c_str()), 0);
  for (int at = 151; at <= 271; at += 30) TickAt(at);
  const std::string notReachable = "not reachable, their pages stay there: " + data.path() + "/MsgQueue/Email";
  EXPECT_EQ(test::Occurrences(log(), notReachable), 1u) << log();
  ASSERT_EQ(::unlink(data.file("MsgQueue/Email").c_str()), 0);
  TickAt(301);
  ASSERT_EQ(::symlink("Email", data.file("MsgQueue/Email").c_str()), 0);
  TickAt(331);
  TickAt(361);
  EXPECT_EQ(test::Occurrences(log(), notReachable), 2u) << log();
}

// The standby's hand-overs of its last minute, counted for the line after
// that minute, are told at the take-over, before the take-over's own line.
TEST_F(StandbyTest, HandOversCountedForTheNextLineAreToldAtATakeOver) {
  lc.MasterHeard();
  elapsed = seconds(0);
  test::WriteText(partner.file("MsgQueue/000100001_PC001.NP5"), "first^_-_^\r\n");
  DistributeQueue();
  sim.advance(std::chrono::milliseconds(1100));
  elapsed += std::chrono::milliseconds(1100);
  test::WriteText(partner.file("MsgQueue/000100002_PC001.NP5"), "second^_-_^\r\n");
  DistributeQueue();
  EXPECT_TRUE(Inbox(partner.path()).empty());
  const std::string between = " of " + partner.path() + "/MsgQueue moved into " + data.path() + "/MsgQueue";
  const std::string counted = "Standing by: 1 queue file(s) of the inbox, 0 waiting in service folders, 0 in hand" +
                              between + ", whose Mode.txt said its server was the active master.";
  EXPECT_EQ(log().find(counted), std::string::npos) << log();
  TickAt(121);
  ASSERT_TRUE(gIsMasterServer);
  const size_t told = log().find(counted);
  EXPECT_NE(told, std::string::npos) << log();
  EXPECT_LT(told, log().find("Take-over: ")) << log();
}

// The active master.
class MasterTest : public test::ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    gHasHotStandbyPort = true;
    WriteModeFile(data.path(), kModeActiveMaster);
    SetServerStatusFile(true);
    WriteModeFile(partner.path(), kModeNotActive);
    mainLoopSteps().closeSerialPorts = [this] { ++closed; };
  }
  int closed = 0;
};

TEST_F(MasterTest, PartnerTakingOverStepsDownOnlyWithAutomaticSwitchOver) {
  WriteModeFile(partner.path(), kModeActiveMaster);
  lc.SystemStatusTick();
  EXPECT_EQ(StatusCodes(), std::vector<std::string>{"003"});
  EXPECT_TRUE(gIsMasterServer);
  // Switching it on later changes nothing while slot 3 stays raised.
  gSystemSettings.AutoSwitch = true;
  lc.SystemStatusTick();
  EXPECT_TRUE(gIsMasterServer);
  // The partner's marker changes and changes back: the master steps down.
  WriteModeFile(partner.path(), kModeNotActive);
  lc.SystemStatusTick();
  WriteModeFile(partner.path(), kModeActiveMaster);
  lc.SystemStatusTick();
  EXPECT_EQ(StatusCodes(), (std::vector<std::string>{"003", "003"}));
  EXPECT_FALSE(gIsMasterServer);
  EXPECT_FALSE(QueueCheckEnabled());
  EXPECT_EQ(test::ReadText(data.file("Mode.txt")), "2\r\n");
  EXPECT_FALSE(files::Exists(data.file("Status.txt")));
  EXPECT_EQ(title, "Orvanta Server  (Master - Non Active)");
  EXPECT_EQ(closed, 1);
  // Its own marker now says step-down: slot 1, once.
  lc.SystemStatusTick();
  lc.SystemStatusTick();
  EXPECT_EQ(StatusCodes(), (std::vector<std::string>{"003", "003", "001"}));
  // The change of role has its one line in the log, as a take-over has.
  EXPECT_EQ(test::Occurrences(log(), "Step-down: the Mode.txt of the Secondary Path " + partner.path() +
                                         " says that another master is active there: this server is no longer the "
                                         "active master"),
            1u)
      << log();
}

// A master that steps down keeps no page: what its outputs hold goes back to
// its folder, and the distributor's next pass hands every page of its service
// folders (waiting, or in hand of no output) to the same folders of the
// active partner, under its queue name.
TEST_F(MasterTest, AStepDownKeepsNoPage) {
  gSystemSettings.AutoSwitch = true;
  for (const char* f : {"TNPP", "PCCardTX/TX1", "Leased"}) files::MakeDirs(data.file(std::string("MsgQueue/") + f));
  test::WriteText(data.file("MsgQueue/TNPP/001200001_PN000.NP5"), "held by the node\r\n");
  ASSERT_TRUE(TakePageInHand(data.file("MsgQueue/TNPP/001200001_PN000.NP5"), "T1"));
  test::WriteText(data.file("MsgQueue/PCCardTX/TX1/010100001_PN000.NP5"), "waiting for the card\r\n");
  // In hand of no output: left by an earlier run of this server.
  test::WriteText(data.file("MsgQueue/Leased/.InHand.001300001_PN000.NP5"), "left in hand\r\n");
  WriteModeFile(partner.path(), kModeActiveMaster);
  // Work in steps begun on the master (a backup between two steps).
  const WorkScope begun("Work of the master", "ID66");
  lc.SystemStatusTick();
  ASSERT_FALSE(gIsMasterServer);
  EXPECT_FALSE(begun.Unchanged()) << "the step-down ends work begun before it";
  EXPECT_FALSE(IsPageInHand(data.file("MsgQueue/TNPP/001200001_PN000.NP5")));
  DistributeQueue();
  for (const char* f : {"TNPP", "PCCardTX/TX1", "Leased"})
    EXPECT_TRUE(files::ListFiles(data.file(std::string("MsgQueue/") + f)).empty()) << f;
  EXPECT_EQ(test::ReadText(partner.file("MsgQueue/TNPP/001200001_PN000.NP5")), "held by the node\r\n");
  EXPECT_EQ(test::ReadText(partner.file("MsgQueue/PCCardTX/TX1/010100001_PN000.NP5")), "waiting for the card\r\n");
  EXPECT_EQ(test::ReadText(partner.file("MsgQueue/Leased/001300001_PN000.NP5")), "left in hand\r\n");
  EXPECT_NE(log().find("Stepped down: 0 queue file(s) of the inbox, 2 waiting in service folders, 1 in hand of " +
                       data.path() + "/MsgQueue moved into " + partner.path() + "/MsgQueue, whose Mode.txt says its server is the active master."),
            std::string::npos)
      << log();
}

// A master that steps down still owns the page whose failure it told while
// the failed-page archive could not be written (a file stands where its
// folder should be), and the page in hand whose folder refused its hand-out:
// its queue timer tries both again. The ended page is never handed to the
// partner; it gets its line once the archive is back and goes then. The page
// refused its hand-out is handed out once its folder allows it, and the
// hand-over takes it to the partner. (While the folder still refuses, the
// hand-over takes its copy and sets the file left aside: the pair's tests.)
TEST_F(MasterTest, AServerThatSteppedDownWritesItsWaitingLinesAndHandsOutItsPages) {
  gSystemSettings.AutoSwitch = true;
  DeviceRecord resting = test::ActiveDevice(12, "W", "4", "2");
  resting.Active = "N";
  Store(resting);
  files::MakeDirs(data.file("MsgArchive"));
  test::WriteText(data.file("MsgArchive/PageFailed"), "not a folder");
  test::WriteText(data.file("MsgQueue/001212345_PN000.NP5"), "Resting\r\n");
  DistributeQueue();
  ASSERT_EQ(Inbox(data.path()), std::vector<std::string>{".Ended.001212345_PN000.NP5"});
  const std::string leased = data.file("MsgQueue/Leased");
  files::MakeDirs(leased);
  test::WriteText(leased + "/.InHand.001300001_PN000.NP5", "left in hand\r\n");
  auto refused = std::make_unique<test::ReadOnlyFolder>(leased);
  if (!refused->ok()) GTEST_SKIP() << "this run cannot make a folder refuse changes (root without the immutable flag?)";
  ReturnAllPagesInHand();  // as at a start: the hand-out is refused
  WriteModeFile(partner.path(), kModeActiveMaster);
  lc.SystemStatusTick();
  ASSERT_FALSE(gIsMasterServer);
  refused.reset();
  gTickCount = 100;
  lc.CheckTXTick();
  // Passes of the queue timer a second apart, as it runs after a step-down.
  for (int second = 1; second <= 3; ++second) {
    sim.advance(seconds(1));
    gTickCount += 20;
    lc.CheckTXTick();
  }
  EXPECT_EQ(Inbox(data.path()), std::vector<std::string>{".Ended.001212345_PN000.NP5"}) << "never handed over";
  EXPECT_TRUE(Inbox(partner.path()).empty());
  EXPECT_EQ(test::ReadText(partner.file("MsgQueue/Leased/001300001_PN000.NP5")), "left in hand\r\n");
  EXPECT_TRUE(files::ListFiles(leased).empty());
  ASSERT_EQ(std::remove(data.file("MsgArchive/PageFailed").c_str()), 0);
  gTickCount += 20;
  lc.CheckTXTick();
  EXPECT_TRUE(Inbox(data.path()).empty());
  const std::vector<std::string> archived = files::ListFiles(data.file("MsgArchive/PageFailed"));
  ASSERT_EQ(archived.size(), 1u);
  EXPECT_NE(test::ReadText(data.file("MsgArchive/PageFailed/" + archived[0])).find(", 0012, Resting"),
            std::string::npos);
  EXPECT_EQ(test::Occurrences(log(), "The archive can be written again: 1 archive line(s) that waited are written"), 1u)
      << log();
}

// A master started again whose pages ended in its last run with archive
// lines waiting (marked in its folders, a page in hand that a stop left beside
// its mark among them, or listed in "UnarchivedEnds.txt" of its program
// folder as an earlier version kept them) steps down: it hands
// none of them to the partner and drops none of their lines; it writes them
// into its archive once the archive can be written, each once, and names
// where.
TEST_F(MasterTest, AMasterStartedAgainThatStepsDownWritesTheLinesThatWaited) {
  gSystemSettings.AutoSwitch = true;
  const std::string leased = data.file("MsgQueue/Leased");
  files::MakeDirs(leased);
  test::WriteText(leased + "/.Ended.001300001_PN000.NP5",
                  "1\nPageSent\t0013\t12/14/26 09:00:00, 52, 0, Leased pager, 0013, Marked\nMarked\r\n");
  // Left in hand beside its mark by a stop between the two.
  test::WriteText(leased + "/.InHand.001300001_PN000.NP5", "Marked\r\n");
  test::WriteText(leased + "/.InHand.001300002_PN000.NP5", "Listed\r\n");
  test::WriteText(programDir.file("UnarchivedEnds.txt"),
                  leased + "/.InHand.001300002_PN000.NP5\tPageSent\t0013\t12/14/26 09:00:02, 52, 0, Leased pager, "
                           "0013, Listed\n");
  files::MakeDirs(data.file("MsgArchive"));
  test::WriteText(data.file("MsgArchive/PageSent"), "not a folder");
  ReturnAllPagesInHand();  // as at a start
  EXPECT_EQ(files::ListFiles(leased),
            (std::vector<std::string>{".Ended.001300001_PN000.NP5", ".Ended.001300002_PN000.NP5"}));
  EXPECT_FALSE(files::Exists(programDir.file("UnarchivedEnds.txt")));
  WriteModeFile(partner.path(), kModeActiveMaster);
  lc.SystemStatusTick();
  ASSERT_FALSE(gIsMasterServer);
  gTickCount = 100;
  for (int second = 0; second < 3; ++second) {
    sim.advance(seconds(1));
    gTickCount += 20;
    lc.CheckTXTick();
  }
  EXPECT_EQ(files::ListFiles(leased).size(), 2u) << "never handed over";
  EXPECT_TRUE(files::ListFiles(partner.file("MsgQueue")).empty());
  ASSERT_EQ(std::remove(data.file("MsgArchive/PageSent").c_str()), 0);
  gTickCount += 20;
  lc.CheckTXTick();
  gTickCount += 20;
  lc.CheckTXTick();
  EXPECT_TRUE(files::ListFiles(leased).empty());
  std::vector<std::string> archived;
  for (const std::string& f : files::ListFiles(data.file("MsgArchive/PageSent")))
    archived.push_back(test::ReadText(data.file("MsgArchive/PageSent/" + f)));
  std::sort(archived.begin(), archived.end());
  EXPECT_EQ(archived, (std::vector<std::string>{"12/14/26 09:00:00, 52, 0, Leased pager, 0013, Marked\r\n",
                                                "12/14/26 09:00:02, 52, 0, Leased pager, 0013, Listed\r\n"}));
  EXPECT_EQ(test::Occurrences(log(), "The archive can be written again: 2 archive line(s) that waited are written "
                                     "into " + data.path() + "/MsgArchive, and their pages have ended."),
            1u)
      << log();
  EXPECT_TRUE(files::ListFiles(partner.file("MsgQueue")).empty());
}

// A cleaning script removes the active master's queue folder with its
// service folders, and its voice folder: within one second of the queue
// timer's follow-up they are made again, and the log says which, once. A file
// standing where a folder should be is a cause told once, and again only when
// it changes; the folder is made once the cause is gone.
TEST_F(MasterTest, TheDataFolderTreeIsMadeAgainWhereItWentMissing) {
  CreateDataFolderTree(data.path());
  auto second = [&] {
    sim.advance(seconds(1));
    gTickCount += 20;
    lc.CheckTXTick();
  };
  second();
  ASSERT_EQ(log(), "");
  std::filesystem::remove_all(data.file("MsgQueue"));
  std::filesystem::remove_all(data.file("MsgVoice"));
  second();
  for (const std::string& folder : DataFolderTree()) EXPECT_TRUE(files::IsDirectory(data.file(folder))) << folder;
  const std::string q = data.file("MsgQueue");
  EXPECT_EQ(test::Occurrences(log(), "Folders of the data folder's tree were missing and are made again: " + q + ", " +
                                         q + "/PCCardTX, " + q + "/PCCardTX/TX1, " + q + "/PCCardTX/TX2, " + q +
                                         "/PCCardTX/TX3, " + q + "/PCCardTX/TX4, " + q + "/Widearea, " + q + "/TNPP, " +
                                         q + "/SerialOut, " + q + "/AudioOut, " + q + "/PABXOut, " + q + "/Email, " +
                                         data.file("MsgVoice") + "."),
            1u)
      << log();
  second();
  EXPECT_EQ(test::Occurrences(log(), "made again"), 1u) << log();

  std::filesystem::remove_all(data.file("MsgQueue"));
  test::WriteText(data.file("MsgQueue"), "not a folder");
  for (int n = 0; n < 3; ++n) second();
  std::filesystem::remove_all(data.file("MsgArchive/PageSent"));
  test::WriteText(data.file("MsgArchive/PageSent"), "not a folder");
  ASSERT_EQ(::unlink(data.file("MsgQueue").c_str()), 0);
  for (int n = 0; n < 3; ++n) second();
  const std::string cannot = "The data folder's tree in " + data.path() + " cannot be made whole: ";
  EXPECT_EQ(test::Occurrences(log(), cannot), 2u) << log();
  EXPECT_EQ(test::Occurrences(log(), cannot + "Err #:75 - Path/File access error (" + q + " is not a folder)"), 1u)
      << log();
  EXPECT_EQ(test::Occurrences(log(), cannot + "Err #:75 - Path/File access error (" +
                                         data.file("MsgArchive/PageSent") + " is not a folder)"),
            1u)
      << log();
  // Made as soon as the cause is gone.
  ASSERT_EQ(::unlink(data.file("MsgArchive/PageSent").c_str()), 0);
  second();
  for (const std::string& folder : DataFolderTree()) EXPECT_TRUE(files::IsDirectory(data.file(folder))) << folder;
  EXPECT_EQ(test::Occurrences(log(), cannot), 2u) << log();
  EXPECT_EQ(test::Occurrences(log(), "Folders of the data folder's tree were missing and are made again: " +
                                         data.file("MsgArchive/PageSent") + ", " + q + ", " + q + "/PCCardTX"),
            1u)
      << log();

  // The data folder as an empty mount point (a share that went away): its
  // Mode.txt is gone with the rest, and nothing is made there.
  std::filesystem::remove_all(data.path());
  files::MakeDirs(data.path());
  for (int n = 0; n < 3; ++n) second();
  EXPECT_TRUE(files::ListFiles(data.path()).empty());
  EXPECT_FALSE(files::Exists(q));
  EXPECT_EQ(test::Occurrences(log(), cannot + "the data folder holds no Mode.txt"), 1u) << log();
}

TEST_F(MasterTest, UnreachablePartnerFolderAndNoMonitorPort) {
  gSecondaryPath = partner.path() + "/gone";
  lc.SystemStatusTick();
  lc.SystemStatusTick();
  EXPECT_EQ(StatusCodes(), std::vector<std::string>{"002"});
  files::MakeDirs(gSecondaryPath);
  lc.SystemStatusTick();
  ::rmdir(gSecondaryPath.c_str());
  lc.SystemStatusTick();
  EXPECT_EQ(StatusCodes(), (std::vector<std::string>{"002", "002"}));

  // Without a monitor port the partner is not looked at and the master's
  // activity follows the clock.
  gHasHotStandbyPort = false;
  sim.advance(std::chrono::minutes(5));
  lc.SystemStatusTick();
  EXPECT_EQ(lc.masterActivityDateTime(), sim.now());
  EXPECT_EQ(StatusCodes().size(), 2u);
}

}  // namespace
}  // namespace orv

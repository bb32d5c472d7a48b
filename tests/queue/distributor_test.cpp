#include "queue/distributor.h"
#include "queue/page_owner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "app/hanging_share.h"
#include "core/log.h"
#include "monitor/failure_rows.h"
#include "queue/inbox.h"
#include "queue/page_reports.h"
#include "queue/queue_sweep.h"
#include "queue/pages_in_hand.h"
#include "queue/pccard.h"
#include "queue/queue_files.h"
#include "queue/speech_hooks.h"
#include "queue/standby_markers.h"
#include "queue_fixture.h"

namespace orv::test {
namespace {

using std::chrono::milliseconds;

class Distributor : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    sim.setPumpStep(milliseconds(10));
    // Both servers' markers say active: a server that is not the active
    // master hands its pages over, whichever partner it has.
    WriteModeFile(data, kModeActiveMaster);
    WriteModeFile(partner, kModeActiveMaster);
  }
  void TearDown() override {
    masterSilentHook() = nullptr;  // a test's own reckoning of the master's silence
    QueueTest::TearDown();
  }
  void PutInbox(const std::string& name, const std::string& bytes) { WriteText(Inbox() + "/" + name, bytes); }
  // The distributor's ticks, 50 ms apart as the main window's queue timer
  // gives them, until it holds no file and no copy's pause runs.
  void Distribute() {
    DistributeQueue();
    while (DistributorHoldsFile()) {
      sim.advance(milliseconds(50));
      DistributeQueue();
    }
  }

  // Four passes that each list the inbox anew: past the idle listing's
  // second, and with the folder changed in between.
  void DistributeOverFourListings() {
    for (int pass = 0; pass < 4; ++pass) {
      Distribute();
      sim.advance(milliseconds(1100));
      WriteText(Inbox() + "/.touch", std::to_string(pass));
    }
  }

  // Notes, on the simulated clock, when each file first shows in the folders.
  void Watch(std::vector<std::string> folders) {
    watched = std::move(folders);
    sim.startTimer(10, [this] {
      for (const auto& f : watched)
        for (const auto& n : files::ListFiles(f))
          if (!seen.count(f + "/" + n)) {
            seen[f + "/" + n] = sim.now();
            order.push_back(f + "/" + n);
          }
    });
  }
  // Sets the modification time of a file on the simulated clock's calendar.
  void SetModified(const std::string& path, TimePoint t) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ns / 1000000000);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns % 1000000000);
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
  // Each line stands in the error log, and only once.
  void ExpectLoggedOnce(std::initializer_list<const char*> lines) {
    const std::string log = ErrorLog();
    for (const char* line : lines) {
      EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
      EXPECT_EQ(log.find(line), log.rfind(line)) << "logged once: " << line;
    }
  }
  // The rows of the System Monitor: source, device ID and message.
  static std::multiset<std::string> Shown(const FakeMonitor& monitor) {
    std::multiset<std::string> shown;
    for (const EventRow& row : monitor.rows) shown.insert(row.texts[1] + " " + row.texts[3] + " " + row.texts[4]);
    return shown;
  }
  long MsBetween(const std::string& a, const std::string& b) {
    return static_cast<long>(std::chrono::duration_cast<milliseconds>(seen.at(b) - seen.at(a)).count());
  }

  std::vector<std::string> watched;
  std::map<std::string, TimePoint> seen;
  std::vector<std::string> order;
};

TEST_F(Distributor, TextCopyGoesToTheServiceFolderAndTheInboxIsEmptied) {
  Save(Device(1, "4", "2", "W"));
  PutInbox("000154321_PC001.NP5", "Hello^_-_^\r\n");
  Distribute();
  EXPECT_EQ(ReadText(OnlyFile(Folder("Widearea"), R"(0001\d{5}_PC001\.NP5)")), "Hello\r\n");
  EXPECT_TRUE(List(Inbox()).empty());
  EXPECT_EQ(ErrorLog(), "");
}

// An inbox file that cannot be removed (the inbox's rights changed) is
// distributed once and its ends are told once: it is set aside, told once in
// the log and on the status line, and never distributed again, also after a
// restart. The same holds for a message that fails at once.
TEST_F(Distributor, AFileThatCannotBeRemovedIsSentAndToldOnce) {
  std::vector<std::string> status;
  pcCardHooks().reportStatus = [&](const std::string& t) { status.push_back(t); };
  // The status line's notice of the files set aside, and its tip.
  std::string notice, tip;
  const auto hearNotice = [&] {
    SetAsideNoticeHook() = [&](const std::string& text, const std::string& paths) {
      notice = text;
      tip = paths;
    };
  };
  hearNotice();
  Save(Device(1, "4", "2", "W"));
  files::MakeDirs(Folder("Widearea"));
  PutInbox("000154321_PC001.NP5", "Hello\r\n");
  PutInbox("000954322_PC001.NP5", "Nobody\r\n");  // device 9 is not in the device file
  {
    ReadOnlyFolder readOnly(Inbox());
    if (!readOnly.ok()) GTEST_SKIP() << "this run cannot make a folder refuse changes";
    for (int pass = 0; pass < 4; ++pass) {
      if (pass == 2) {
        Restart();  // only what is on disk is left
        notice.clear();
        hearNotice();
      }
      Distribute();
      sim.advance(std::chrono::seconds(2));
    }
    EXPECT_EQ(queuefiles::ListInbox(Inbox(), "test"),
              (std::vector<std::string>{"000154321_PC001.NP5", "000954322_PC001.NP5"}));
  }
  EXPECT_EQ(List(Folder("Widearea")).size(), 1u) << "one copy, written once";
  EXPECT_EQ(List(data + "/MsgArchive/PageFailed").size(), 1u) << "device 9's page failed once";
  const std::string inbox = Inbox();
  const std::string setAside1 = "Queue file 000154321_PC001.NP5 has ended but cannot be removed";
  const std::string setAside9 = "Queue file 000954322_PC001.NP5 has ended but cannot be removed";
  ExpectLoggedOnce({setAside1.c_str(), setAside9.c_str(),
                    "Queue file 000954322_PC001.NP5 was not sent: device 0009 is not in the device file"});
  ASSERT_EQ(status.size(), 2u) << ::testing::PrintToString(status);
  for (const std::string& t : status) {
    EXPECT_NE(t.find("it is set aside and never taken again; remove it from " + inbox + " by hand."),
              std::string::npos)
        << t;
  }
  // The notice stands, also after the restart, until the files are removed
  // by hand: the next pass of the sweep ends it.
  EXPECT_EQ(notice, "2 queue file(s) set aside, never taken again, wait to be removed by hand: 000154321_PC001.NP5, "
                    "000954322_PC001.NP5");
  EXPECT_EQ(tip, inbox + "/000154321_PC001.NP5\n" + inbox + "/000954322_PC001.NP5");
  std::filesystem::remove(inbox + "/000154321_PC001.NP5");
  SweepUnservedFolders([](const std::string&) { return true; });
  EXPECT_EQ(notice, "1 queue file(s) set aside, never taken again, wait to be removed by hand: 000954322_PC001.NP5");
  std::filesystem::remove(inbox + "/000954322_PC001.NP5");
  SweepUnservedFolders([](const std::string&) { return true; });
  EXPECT_EQ(notice, "");
  SetAsideNoticeHook() = nullptr;
  pcCardHooks().reportStatus = nullptr;
}

// A standby that cannot remove a file of its own inbox once it has gone over
// to the master's inbox hands it over once, sets it aside and tells it once,
// not at every pass.
TEST_F(Distributor, AStandbyHandsOverOnceAFileItCannotRemove) {
  gIsMasterServer = false;
  gMasterConfigured = false;
  WriteText(partner + "/MsgQueue/000100001_PN000.NP5", "written here\r\n");
  {
    ReadOnlyFolder readOnly(partner + "/MsgQueue");
    if (!readOnly.ok()) GTEST_SKIP() << "this run cannot make a folder refuse changes";
    for (int pass = 0; pass < 3; ++pass) {
      Distribute();
      sim.advance(std::chrono::seconds(2));
    }
  }
  ExpectLoggedOnce({("Queue file 000100001_PN000.NP5 has gone over into " + Inbox() +
                     " as 000100001_PN000.NP5, but cannot be removed here")
                        .c_str()});
  EXPECT_EQ(Occurrences(ErrorLog(), "Err #:75"), 1u) << "the failure is told once: " << ErrorLog();
  EXPECT_EQ(List(Inbox()), std::vector<std::string>{"000100001_PN000.NP5"});
  EXPECT_EQ(ReadText(Inbox() + "/000100001_PN000.NP5"), "written here\r\n");
}

TEST_F(Distributor, HiddenNamesOfOtherWritersAreLeftAloneUntilRenamed) {
  Save(Device(1, "4", "2", "W"));
  // An outside program writes under a dot name and renames when done.
  PutInbox(".000154321_PC001.NP5", "Half");
  PutInbox(".junk", "x");
  Distribute();
  EXPECT_EQ(List(Inbox()), (std::vector<std::string>{".000154321_PC001.NP5", ".junk"}));
  EXPECT_TRUE(List(Folder("Widearea")).empty());
  EXPECT_EQ(ErrorLog(), "");
  PutInbox(".000154321_PC001.NP5", "Whole^_-_^\r\n");
  ASSERT_EQ(std::rename((Inbox() + "/.000154321_PC001.NP5").c_str(), (Inbox() + "/000154321_PC001.NP5").c_str()), 0);
  Distribute();
  EXPECT_EQ(ReadText(OnlyFile(Folder("Widearea"), R"(0001\d{5}_PC001\.NP5)")), "Whole\r\n");
  EXPECT_EQ(List(Inbox()), (std::vector<std::string>{".junk"}));
}

TEST_F(Distributor, ServiceFoldersByServiceCode) {
  struct Case {
    std::string service;
    int port;
    std::string folder;
  } cases[] = {{"1", 0, "PCCardTX/TX1"}, {"4", 0, "PCCardTX/TX4"},     {"W", 0, "Widearea"},
               {"L", 0, "Leased"},      {"N", 0, "TNPP"},             {"S", 7, "SerialOut/COM007"},
               {"T", 12, "SerialOut/COM012"}, {"A", 0, "AudioOut"},   {"P", 0, "PABXOut"},
               {"E", 0, "Email"}};
  files::MakeDirs(Folder("PCCardTX"));
  files::MakeDirs(Folder("SerialOut"));
  for (const auto& c : cases) {
    DeviceRecord d = Device(1, "4", "2", c.service);
    d.SendViaPort = static_cast<uint8_t>(c.port);
    EXPECT_EQ(ServiceFolderFor(d), Folder(c.folder));
    Save(d);
    PutInbox("000111111_PN000.NP3", "x\r\n");
    Distribute();
    OnlyFile(Folder(c.folder), R"(0001\d{5}_PN000\.NP3)");
  }
  DeviceRecord net = Device(1, "8", "2", "M");
  EXPECT_EQ(ServiceFolderFor(net), data + "/Global/NetworkAlert");
  for (auto [service, port] : {std::pair<std::string, int>{"S", 0}, {"R", 0}, {"Z", 0}}) {
    DeviceRecord d = Device(1, "4", "2", service);
    d.SendViaPort = static_cast<uint8_t>(port);
    EXPECT_EQ(ServiceFolderFor(d), "");
  }
}

TEST_F(Distributor, RepeatsFollowOneSecondApartWithTheirNumbers) {
  DeviceRecord d = Device(1, "4", "2", "W");
  d.Repeat = 2;
  Save(d);
  PutInbox("000100001_PA001.NP4", "T^_-_^\r\n");
  Watch({Folder("Widearea")});
  // A pass writes one copy and returns: the pause is a step of later
  // ticks, never a wait inside the pass.
  const TimePoint before = sim.now();
  DistributeQueue();
  EXPECT_LT(sim.now() - before, milliseconds(100));
  EXPECT_EQ(List(Folder("Widearea")).size(), 1u);
  EXPECT_TRUE(DistributorHoldsFile());
  Distribute();
  ASSERT_EQ(order.size(), 3u);
  std::vector<std::string> lines;
  for (const auto& p : order) lines.push_back(ReadText(p));
  EXPECT_EQ(lines, (std::vector<std::string>{"T\r\n", "T (#1)\r\n", "T (#2)\r\n"}));
  for (size_t i = 1; i < order.size(); ++i) {
    long gap = MsBetween(order[i - 1], order[i]);
    EXPECT_GE(gap, 1000);
    EXPECT_LE(gap, 1100);
  }
}

TEST_F(Distributor, PriorityDigitOfEachCopy) {
  struct Case {
    int target, addressed;
    char fileDigit, expected;
  } cases[] = {{7, 0, '3', '7'}, {0, 0, '3', '3'}, {0, 4, '3', '4'}, {8, 4, '3', '8'}};
  for (const auto& c : cases) {
    DeviceRecord member = Device(2, "4", "2", "W");
    member.Priority = static_cast<uint8_t>(c.target);
    member.Group1 = "05";
    DeviceRecord group = Device(1, "4", "2", "W");
    group.IsGroup = "Y";
    group.GroupNo = "05";
    group.Priority = static_cast<uint8_t>(c.addressed);
    SaveAll({group, member});
    PutInbox(std::string("000122222_PN000.NP") + c.fileDigit, "x^_-_^\r\n");
    Distribute();
    std::string p = OnlyFile(Folder("Widearea"), R"(0002\d{5}_PN000\.NP\d)");
    EXPECT_EQ(p.back(), c.expected) << c.target << "/" << c.addressed;
    std::remove(p.c_str());
  }
}

TEST_F(Distributor, GroupWithMixedKindsInGroupOrder) {
  DeviceRecord group = Device(20, "4", "2", "W");
  group.IsGroup = "Y";
  group.GroupNo = "01";
  DeviceRecord tone = Device(21, "4", "1", "W");
  DeviceRecord alpha = Device(22, "4", "2", "W");
  alpha.CustomizeAllowed = "N";
  alpha.Message = "Default 22";
  DeviceRecord mail = Device(23, "6", "2", "E");
  mail.EmailSubject = "Fire";
  DeviceRecord tts = Device(24, "7", "3", "A");
  DeviceRecord inactive = Device(25, "4", "2", "W");
  inactive.Active = "N";
  DeviceRecord unrouted = Device(26, "4", "2", "R");
  for (DeviceRecord* m : {&tone, &alpha, &mail, &tts, &inactive, &unrouted}) m->Group3 = "01";
  SaveAll({group, tone, alpha, mail, tts, inactive, unrouted});

  PutInbox("002033333_PN000.NP6", "Alarm^_-_^\r\n");
  Watch({Folder("Widearea"), Folder("Email"), Folder("AudioOut")});
  TimePoint start = sim.now();
  Distribute();
  long passMs = static_cast<long>(std::chrono::duration_cast<milliseconds>(sim.now() - start).count());

  ASSERT_EQ(order.size(), 4u);
  // Members that take no confirmation first, then the others, each in group order.
  EXPECT_TRUE(std::regex_search(order[0], std::regex(R"(Widearea/0022\d{5}_PN000\.NP6$)"))) << order[0];
  EXPECT_TRUE(std::regex_search(order[1], std::regex(R"(Widearea/0021\d{5}_PN000\.NP6$)"))) << order[1];
  EXPECT_TRUE(std::regex_search(order[2], std::regex(R"(Email/0023\d{5}_PN000\.NP6$)"))) << order[2];
  EXPECT_TRUE(std::regex_search(order[3], std::regex(R"(AudioOut/0024\d{5}_PN000\.WA6$)"))) << order[3];
  EXPECT_EQ(ReadText(order[0]), "Default 22\r\n");
  EXPECT_EQ(ReadText(order[1]), "Alarm\r\n");
  EXPECT_EQ(ReadText(order[2]), "Fire" + std::string(26, ' ') + "^_-_^Alarm\r\n");
  // Four served copies, four pauses: the inactive and the unrouted member cost none.
  EXPECT_GE(passMs, 4000);
  EXPECT_LT(passMs, 5000);
  EXPECT_TRUE(List(Inbox()).empty()) << "the spoken temporary file is gone too";
  EXPECT_EQ(GetVoiceByName(queuefiles::BaseName(order[3])), "Alarm");
}

TEST_F(Distributor, EmailDeviceGetsItsSubjectInFrontOfPlainText) {
  DeviceRecord mail = Device(5, "6", "2", "E");
  mail.EmailSubject = "Door open";
  Save(mail);
  PutInbox("000544444_PS000.NP2", "Side door\r\n");
  Distribute();
  EXPECT_EQ(ReadText(OnlyFile(Folder("Email"), R"(0005\d{5}_PS000\.NP2)")),
            "Door open" + std::string(21, ' ') + "^_-_^Side door\r\n");
}

TEST_F(Distributor, DiversionAndDroppedMessages) {
  FakeMonitor monitor;
  gMonitorOn = true;
  SetSystemMonitorView(&monitor);
  DeviceRecord from = Device(30, "4", "2", "W");
  from.DivertTo = "0031";
  DeviceRecord to = Device(31, "4", "2", "E");
  DeviceRecord toGone = Device(32, "4", "2", "E");
  toGone.Deleted = "Y";
  DeviceRecord fromBroken = Device(33, "4", "2", "W");
  fromBroken.DivertTo = "0032";
  DeviceRecord gone = Device(34, "4", "2", "W");
  gone.Deleted = "Y";
  DeviceRecord emptyGroup = Device(38, "4", "2", "W");
  emptyGroup.IsGroup = "Y";
  emptyGroup.GroupNo = "44";
  SaveAll({from, to, toGone, fromBroken, gone, Device(35, "4", "2", "W"), emptyGroup});
  PutInbox("003000001_PN000.NP5", "Diverted^_-_^\r\n");
  PutInbox("003300002_PN000.NP5", "Nowhere^_-_^\r\n");
  PutInbox("003400003_PN000.NP5", "Deleted since queued^_-_^\r\n");
  PutInbox("003500004_PU000.NP5", "Never sent^_-_^\r\n");
  PutInbox("009900005_PN000.NP5", "No such device^_-_^\r\n");
  PutInbox("003800007_PN000.NP5", "Group^_-_^\r\n");
  Distribute();
  EXPECT_EQ(ReadText(OnlyFile(Folder("Email"), R"(0031\d{5}_PN000\.NP5)")), "Diverted\r\n");
  EXPECT_FALSE(files::Exists(Folder("Widearea")));
  EXPECT_TRUE(List(Inbox()).empty());
  // Each message that can reach no device is logged once, archived as failed
  // (Device N/A) under the device it was addressed to, and shown; so is the
  // "PU" page, which this server never sends.
  ExpectLoggedOnce(
      {"Queue file 003300002_PN000.NP5 was not sent: the device it is diverted to, 0032, is not in the device file; "
       "archived as a failed page.",
       "Queue file 003400003_PN000.NP5 was not sent: device 0034 is not in the device file; archived as a failed page.",
       "Queue file 003500004_PU000.NP5 was not sent: its source PU000 is one that this server does not send; archived "
       "as a failed page.",
       "Queue file 009900005_PN000.NP5 was not sent: device 0099 is not in the device file; archived as a failed page.",
       "Queue file 003800007_PN000.NP5 was not sent: group 44 has no member in use; archived as a failed page."});
  using Reasons = std::map<std::string, std::vector<std::string>>;
  EXPECT_EQ(FailedReasons(),
            (Reasons{{"0033", {"1"}}, {"0034", {"1"}}, {"0035", {"1"}}, {"0038", {"1"}}, {"0099", {"1"}}}));
  EXPECT_EQ(Shown(monitor), (std::multiset<std::string>{"NA/Failed 0033 Device N/A - Nowhere",
                                                         "NA/Failed 0034 Device N/A - Deleted since queued",
                                                         "NA/Failed 0035 Device N/A - Never sent",
                                                         "NA/Failed 0038 Device N/A - Group",
                                                         "NA/Failed 0099 Device N/A - No such device"}));
  SetSystemMonitorView(nullptr);
}

// A device file that cannot be read says nothing about the devices: the
// messages wait in the inbox (logged once) and go out once it is back.
TEST_F(Distributor, AnUnreadableDeviceFileLeavesTheMessagesWaiting) {
  SaveAll({Device(1, "4", "2", "W")});
  const std::string devices = DeviceFilePath();
  ASSERT_EQ(::rename(devices.c_str(), (devices + ".away").c_str()), 0);
  PutInbox("000100001_PN000.NP5", "First^_-_^\r\n");
  PutInbox("000100002_PN000.NP5", "Second^_-_^\r\n");
  Distribute();
  sim.advance(std::chrono::seconds(2));
  Distribute();
  EXPECT_EQ(List(Inbox()).size(), 2u);
  const std::string log = ErrorLog();
  const std::string waits = "waits in the inbox: the device file cannot be read.";
  ASSERT_NE(log.find(waits), std::string::npos) << log;
  EXPECT_EQ(log.find(waits), log.rfind(waits)) << "logged once:\n" << log;

  ASSERT_EQ(::rename((devices + ".away").c_str(), devices.c_str()), 0);
  sim.advance(std::chrono::seconds(2));
  Distribute();
  EXPECT_TRUE(List(Inbox()).empty());
  EXPECT_EQ(List(Folder("Widearea")).size(), 2u);
}

// A device file error is told once while it stands, however often the
// waiting message looks its device up again (every pass, for 25 seconds);
// told again once the file was read meanwhile. A damaged file is read: its
// page ends, told once.
TEST_F(Distributor, ADeviceFileErrorIsToldOnceWhileItStands) {
  const std::string devices = DeviceFilePath();
  const std::string page = "000100001_PN000.NP5";
  const std::string unreadable = "Generated by: ID76\"\r\n\"Err #:75 - Path/File access error";
  const std::string waits = "Queue file " + page + " waits in the inbox: the device file cannot be read.";
  const std::string absent = FailedPageLine(page, "device 0001 is not in the device file");
  struct Case {
    const char* name;
    std::function<void()> make;
    std::map<std::string, size_t> logged;  // each line and how often
    bool pageWaits;
  };
  const std::string record(DeviceRecord::kSize, 'x');
  const Case cases[] = {
      {"a folder in its place", [&] { files::MakeDirs(devices); }, {{unreadable, 1}, {waits, 1}}, true},
      {"cut within its first record", [&] { WriteText(devices, record.substr(0, 300)); }, {{absent, 1}}, false},
      {"garbage", [&] { WriteText(devices, record + record); }, {{absent, 1}}, false},
  };
  auto run = [&](const std::function<void()>& make) {
    make();
    PutInbox(page, "Waiting^_-_^\r\n");
    for (int pass = 0; pass < 250; ++pass) {
      Distribute();
      sim.advance(milliseconds(100));
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(devices);
    std::filesystem::remove(programDir.path() + "/" + gAppName + ".log");
    run(c.make);
    const std::string log = ErrorLog();
    size_t entries = 0;
    for (const auto& [line, times] : c.logged) {
      EXPECT_EQ(Occurrences(log, line), times) << line << "\n" << log.substr(0, 2000);
      entries += times;
    }
    EXPECT_EQ(Occurrences(log, "*** Start: "), entries) << log.substr(0, 2000);
    EXPECT_EQ(files::Exists(Inbox() + "/" + page), c.pageWaits);
  }

  // The folder goes, the file reads again and the page goes out; a folder in
  // its place once more is told again.
  std::filesystem::remove_all(devices);
  std::filesystem::remove(programDir.path() + "/" + gAppName + ".log");
  run([&] { files::MakeDirs(devices); });
  ASSERT_EQ(Occurrences(ErrorLog(), unreadable), 1u);
  std::filesystem::remove_all(devices);
  WriteText(devices, "");
  Save(Device(1, "4", "2", "W"));
  Distribute();
  EXPECT_FALSE(files::Exists(Inbox() + "/" + page));
  std::filesystem::remove(devices);
  run([&] { files::MakeDirs(devices); });
  EXPECT_EQ(Occurrences(ErrorLog(), unreadable), 2u) << ErrorLog().substr(0, 2000);
}

TEST_F(Distributor, MessageLoopIsServedAfterEveryFileAlsoDroppedOnes) {
  DeviceRecord gone = Device(34, "4", "2", "W");
  gone.Deleted = "Y";
  SaveAll({gone, Device(35, "4", "2", "W")});
  for (int i = 0; i < 5; ++i) {
    PutInbox("00340000" + std::to_string(i) + "_PN000.NP5", "Deleted since queued^_-_^\r\n");
    PutInbox("00350000" + std::to_string(i) + "_PU000.NP5", "Never sent^_-_^\r\n");
  }
  int ticks = 0;
  sim.startTimer(10, [&] { ++ticks; });
  Distribute();
  EXPECT_TRUE(List(Inbox()).empty());
  EXPECT_GE(ticks, 5) << "other timers ran between the files";
}

TEST_F(Distributor, VoiceFileForATextDeviceBecomesVoiceMessageText) {
  Save(Device(1, "4", "2", "W"));
  PutInbox("000155555_PN000.WA5", std::string("RIFF\0\0\0\0WAVE", 12));
  Distribute();
  EXPECT_EQ(ReadText(OnlyFile(Folder("Widearea"), R"(0001\d{5}_PN000\.WA5)")), "Voice Message\r\n");
}

TEST_F(Distributor, UserRecordedTargetsGetTheVoiceBytes) {
  const std::string wav = std::string("RIFF\x10\0\0\0WAVEfmt \0\0\0\0", 20) + "data";
  Save(Device(40, "7", "2", "A"));  // audio output, user recorded
  PutInbox("004066666_PN000.WA7", wav);
  Distribute();
  EXPECT_EQ(ReadText(OnlyFile(Folder("AudioOut"), R"(0040\d{5}_PN000\.WA7)")), wav);
}

TEST_F(Distributor, DefaultDeviceIsServedForSystemMessagesOnly) {
  files::MakeDirs(Folder("PCCardTX"));
  PutInbox("000077777_PS000.NP0", "System check\r\n");
  Distribute();
  EXPECT_EQ(ReadText(OnlyFile(Folder("PCCardTX/TX1"), R"(0000\d{5}_PS000\.NP0)")), "System check\r\n");
  PutInbox("000077778_PN000.NP3", "Operator^_-_^\r\n");
  Distribute();
  EXPECT_EQ(List(Folder("PCCardTX/TX1")).size(), 1u);
  EXPECT_TRUE(List(Inbox()).empty());
}

// The partner gets a mirror of the first copy of a device's repeats only (a
// take-over that sends it makes the repeats), in a folder of its own beside
// its inbox, under the copy's service folder and name: never a page there.
// An operator message's mirror, which the queue writer made of its inbox
// file, gives way to the mirror of its first copy.
TEST_F(Distributor, FirstCopiesAreMirroredToThePartner) {
  gSystemSettings.UseRemoteFolder = true;
  DeviceRecord d = Device(1, "4", "2", "W");
  d.Repeat = 2;
  Save(d);
  QueueMessage op;
  op.DeviceID = "0001";
  op.Text = "Operator";
  op.Priority = 4;
  op.Source = "PN000";
  ASSERT_EQ(QueueAlert(op), QueueOutcome::kQueued);
  const std::string opName = queuefiles::FileNameOf(OnlyFile(Inbox(), R"(0001\d{5}_PN000\.NP4)"));
  EXPECT_EQ(List(partner + "/MsgQueue/Mirror"), std::vector<std::string>{opName});
  PutInbox("000188888_PC002.NP4", "Port text^_-_^\r\n");
  Distribute();
  auto local = List(Folder("Widearea"));
  ASSERT_EQ(local.size(), 6u);
  EXPECT_TRUE(List(partner + "/MsgQueue").empty()) << "no page in the partner's inbox";
  EXPECT_TRUE(List(partner + "/MsgQueue/Mirror").empty()) << "the inbox file's mirror has given way";
  auto mirrored = List(partner + "/MsgQueue/Mirror/Widearea");
  ASSERT_EQ(mirrored.size(), 2u) << ::testing::PrintToString(mirrored);
  std::multiset<std::string> texts;
  for (const std::string& n : mirrored) {
    EXPECT_TRUE(files::Exists(Folder("Widearea") + "/" + n)) << "mirrored under the copy's name: " << n;
    texts.insert(ReadText(partner + "/MsgQueue/Mirror/Widearea/" + n));
  }
  EXPECT_EQ(texts, (std::multiset<std::string>{"Port text\r\n", "Operator\r\n"}));
}

// A mirror lies apart from the partner's own pages: a page waiting in the
// partner's inbox and one in hand there under the copy's name stay as they
// are, and the mirror keeps the copy's name.
TEST_F(Distributor, AMirrorLeavesThePartnersPagesOfItsNameAlone) {
  gSystemSettings.UseRemoteFolder = true;
  Save(Device(1, "4", "2", "W"));
  // The digits the local copy draws first.
  SeedRandomNo(777);
  const std::string local = queuefiles::QueueFileName("0001", GetRandomNo(), "PC002", "NP", 4);
  SeedRandomNo(777);
  WriteText(partner + "/MsgQueue/.InHand." + local, "the partner's page in hand\r\n");
  files::MakeDirs(partner + "/MsgQueue/Widearea");
  WriteText(partner + "/MsgQueue/Widearea/" + local, "the partner's page waiting\r\n");
  PutInbox("000188888_PC002.NP4", "Port text^_-_^\r\n");
  Distribute();
  ASSERT_EQ(List(Folder("Widearea")), std::vector<std::string>{local});
  EXPECT_EQ(ReadText(partner + "/MsgQueue/.InHand." + local), "the partner's page in hand\r\n");
  EXPECT_EQ(ReadText(partner + "/MsgQueue/Widearea/" + local), "the partner's page waiting\r\n");
  EXPECT_EQ(ReadText(partner + "/MsgQueue/Mirror/Widearea/" + local), "Port text\r\n");
}

// The writer retracts a mirror as its page ends: 25 pages, one every 6 s,
// each sent as soon as it is copied but the last, which an output still
// holds; only that one keeps its mirror. A copy that leaves the writer's
// folder with no end told here (handed to the active server, or ended before
// a crash) loses its mirror at the second pass that misses it, a second or
// more after the first.
TEST_F(Distributor, AMirrorGoesOnceItsPageHasEndedOrLeftTheWriter) {
  gSystemSettings.UseRemoteFolder = true;
  Save(Device(1, "4", "2", "W"));
  const std::string mirrors = partner + "/MsgQueue/Mirror/Widearea";
  std::string inFlight;
  for (int n = 1; n <= 25; ++n) {
    PutInbox("0001" + vb::ZeroPad(n, 5) + "_PC001.NP5", "P" + std::to_string(n) + "^_-_^\r\n");
    Distribute();
    const std::vector<std::string> copies = List(Folder("Widearea"));
    ASSERT_EQ(copies.size(), 1u) << ::testing::PrintToString(copies);
    ASSERT_TRUE(files::Exists(mirrors + "/" + copies[0])) << copies[0];
    const std::optional<std::string> held = TakePageInHand(Folder("Widearea") + "/" + copies[0], "test");
    ASSERT_TRUE(held);
    if (n == 25) {
      inFlight = copies[0];
      break;
    }
    ReportSentPage(*held, 1, "P" + std::to_string(n), "PC001");
    EXPECT_FALSE(files::Exists(mirrors + "/" + copies[0])) << "retracted as its page ends: " << copies[0];
    sim.advance(std::chrono::seconds(6));
  }
  for (int pass = 0; pass < 3; ++pass) {
    sim.advance(std::chrono::seconds(2));
    Distribute();
  }
  EXPECT_EQ(List(mirrors), std::vector<std::string>{inFlight});

  // The page in hand goes to the other server's folder, as a step-down's
  // hand-over moves it.
  files::MakeDirs(partner + "/MsgQueue/Widearea");
  ASSERT_EQ(std::rename((Folder("Widearea") + "/.InHand." + inFlight).c_str(),
                        (partner + "/MsgQueue/Widearea/" + inFlight).c_str()),
            0);
  sim.advance(std::chrono::seconds(2));
  Distribute();
  EXPECT_EQ(List(mirrors), std::vector<std::string>{inFlight}) << "missed at one pass only";
  sim.advance(std::chrono::milliseconds(500));
  Distribute();
  EXPECT_EQ(List(mirrors), std::vector<std::string>{inFlight}) << "a pass less than a second later";
  sim.advance(std::chrono::milliseconds(600));
  Distribute();
  EXPECT_TRUE(List(mirrors).empty());
  ExpectLoggedOnce({("Mirror copy " + inFlight + " in " + mirrors + " was retracted: its page has left " +
                     Folder("Widearea") + " (it has ended, or was handed to the active server).")
                        .c_str()});
  EXPECT_TRUE(List(partner + "/MsgQueue").empty()) << "no page in the partner's inbox";
}

// "Queue Messages on Secondary Server" turned off while a page's mirror lies
// in the partner's folder: the mirror still goes as its page ends.
TEST_F(Distributor, AMirrorWrittenBeforeTheOptionWasTurnedOffGoesAsItsPageEnds) {
  gSystemSettings.UseRemoteFolder = true;
  Save(Device(1, "4", "2", "W"));
  PutInbox("000100001_PC001.NP5", "P1^_-_^\r\n");
  Distribute();
  const std::string copy = queuefiles::FileNameOf(OnlyFile(Folder("Widearea"), R"(0001\d{5}_PC001\.NP5)"));
  const std::string mirror = partner + "/MsgQueue/Mirror/Widearea/" + copy;
  ASSERT_TRUE(files::Exists(mirror));
  gSystemSettings.UseRemoteFolder = false;
  sim.advance(std::chrono::seconds(2));
  Distribute();
  ASSERT_TRUE(files::Exists(mirror)) << "its page still waits";
  const std::optional<std::string> held = TakePageInHand(Folder("Widearea") + "/" + copy, "test");
  ASSERT_TRUE(held);
  ReportSentPage(*held, 1, "P1", "PC001");
  EXPECT_FALSE(files::Exists(mirror));
}

// A standby reads the master's folder: a mirror whose copy the master holds
// neither waiting nor in hand, at two passes a second apart, is dropped
// unsent and named in its log; the mirror of a spoken copy (its text under
// the copy's name with kind NP) goes with that copy. While the master's
// folder cannot be reached every mirror stays.
TEST_F(Distributor, AStandbyDropsAMirrorOnceTheMasterHoldsItsPageNoLonger) {
  gSystemSettings.UseRemoteFolder = true;
  gIsMasterServer = false;
  gMasterConfigured = false;
  const std::string mirrors = partner + "/MsgQueue/Mirror";
  struct Page {
    const char* copy;    // in the master's queue folder
    const char* mirror;  // in the standby's mirror folder
  };
  const Page pages[] = {
      {"Widearea/000100001_PC001.NP5", "Widearea/000100001_PC001.NP5"},
      {"Widearea/.InHand.000100002_PC001.NP5", "Widearea/000100002_PC001.NP5"},
      {"AudioOut/000300003_PC001.WA5", "AudioOut/000300003_PC001.NP5"},
      {"SerialOut/COM003/000400004_PC001.NP5", "SerialOut/COM003/000400004_PC001.NP5"},
      {"000700006_PN000.NP5", "000700006_PN000.NP5"},  // an operator message in the master's inbox
  };
  auto put = [](const std::string& path, const std::string& text) {
    files::MakeDirs(files::FolderOf(path));
    WriteText(path, text);
  };
  for (const Page& p : pages) {
    put(Folder(p.copy), "copy\r\n");
    put(mirrors + "/" + p.mirror, "mirror\r\n");
  }
  const std::string ended = "Widearea/000100005_PC001.NP5";  // its copy has gone: sent
  put(mirrors + "/" + ended, "mirror\r\n");
  auto mirrored = [&] {
    std::vector<std::string> out;
    for (const std::string& n : List(mirrors)) out.push_back(n);
    for (const char* sub : {"Widearea", "AudioOut", "SerialOut/COM003"})
      for (const std::string& n : List(mirrors + "/" + sub)) out.push_back(std::string(sub) + "/" + n);
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> kept = {"000700006_PN000.NP5", "AudioOut/000300003_PC001.NP5",
                                         "SerialOut/COM003/000400004_PC001.NP5", "Widearea/000100001_PC001.NP5",
                                         "Widearea/000100002_PC001.NP5"};
  Distribute();
  EXPECT_EQ(mirrored().size(), 6u) << "missed at one pass only";
  sim.advance(std::chrono::milliseconds(1100));
  Distribute();
  EXPECT_EQ(mirrored(), kept);
  ExpectLoggedOnce({("Mirror copy 000100005_PC001.NP5 in " + mirrors + "/Widearea was dropped unsent: the master's " +
                     Folder("Widearea") + " holds its page no longer (sent, failed or handed over).")
                        .c_str()});

  // The master's folder is gone (a share not mounted) while its pages end.
  for (const Page& p : pages) ::unlink(Folder(p.copy).c_str());
  ASSERT_EQ(std::rename(data.c_str(), (data + ".away").c_str()), 0);
  for (int pass = 0; pass < 3; ++pass) {
    sim.advance(std::chrono::milliseconds(1100));
    Distribute();
  }
  EXPECT_EQ(mirrored(), kept);
  ASSERT_EQ(std::rename((data + ".away").c_str(), data.c_str()), 0);
  for (int pass = 0; pass < 2; ++pass) {
    sim.advance(std::chrono::milliseconds(1100));
    Distribute();
  }
  EXPECT_TRUE(mirrored().empty());
  EXPECT_EQ(Occurrences(ErrorLog(), "was dropped unsent"), 6u) << ErrorLog();
}

TEST_F(Distributor, LiveVoiceCopyIsMadeOnceWithoutMirror) {
  gSystemSettings.UseRemoteFolder = true;
  DeviceRecord speaker = Device(12, "1", "3", "S");
  speaker.SendViaPort = 2;
  speaker.Repeat = 3;
  Save(speaker);
  files::MakeDirs(Folder("SerialOut"));
  PutInbox("001299999_PC001.WA8", "live");
  gLiveVoiceState = LiveVoiceState::kQueued;
  gLiveVoiceFile = Inbox() + "/001299999_PC001.WA8";
  Distribute();
  std::string copy = OnlyFile(Folder("SerialOut/COM002"), R"(0012\d{5}_PC001\.WA8)");
  EXPECT_EQ(gLiveVoiceFile, copy);
  EXPECT_TRUE(List(partner + "/MsgQueue").empty());
}

TEST_F(Distributor, ServerNotActiveHandsItsInboxToTheActiveMasterOrKeepsIt) {
  Save(Device(1, "4", "2", "W"));
  const std::array<std::string, 4> names = {"000100001_PN000.NP5", "000100002_PN000.vo5", "000100003_PN000.WA1",
                                            "notes.txt"};
  const std::vector<std::string> queueNames(names.begin(), names.begin() + 3);
  auto fill = [&](const std::string& inbox) {
    for (const auto& n : names) WriteText(inbox + "/" + n, n + "\r\n");
  };
  auto queueFiles = [&](const std::string& inbox) {
    std::vector<std::string> out;
    for (const auto& n : List(inbox))
      if (n != "notes.txt") out.push_back(n);
    return out;
  };
  // Standby: its own folder is the secondary one. Not heard since its start,
  // the master may be gone: the queue files stay for a take-over.
  gIsMasterServer = false;
  gMasterConfigured = false;
  fill(partner + "/MsgQueue");
  bool masterSilent = true;
  masterSilentHook() = [&] { return masterSilent; };
  Distribute();
  EXPECT_EQ(List(partner + "/MsgQueue").size(), 4u);
  EXPECT_TRUE(List(Inbox()).empty());
  // Heard: each goes to the master's inbox (the data folder's), names and
  // contents kept, counted in one line; none is removed unsent.
  masterSilent = false;
  Distribute();
  EXPECT_EQ(List(partner + "/MsgQueue"), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(List(Inbox()), queueNames);
  for (const auto& n : queueNames) EXPECT_EQ(ReadText(Inbox() + "/" + n), n + "\r\n");
  ExpectLoggedOnce({("Standing by: 3 queue file(s) of the inbox, 0 waiting in service folders, 0 in hand of " + partner +
                     "/MsgQueue moved into " + Inbox() + ", whose Mode.txt says its server is the active master.")
                        .c_str()});
  // A master whose marker says that it is not active (stepped down, shut
  // down) sends nothing either: the files stay, not sent back and forth.
  for (const uint8_t mode : {kModeNotActive, kModeShutDown}) {
    WriteModeFile(data, mode);
    fill(partner + "/MsgQueue");
    sim.advance(std::chrono::milliseconds(1100));
    Distribute();
    sim.advance(std::chrono::milliseconds(1100));
    Distribute();
    EXPECT_EQ(List(partner + "/MsgQueue").size(), 4u) << int{mode};
  }
  // Active again, but silent past the probe time: still kept.
  WriteModeFile(data, kModeActiveMaster);
  masterSilent = true;
  sim.advance(std::chrono::milliseconds(1100));
  Distribute();
  EXPECT_EQ(List(partner + "/MsgQueue").size(), 4u);
  // Heard again: handed over, under new digits where the names are taken.
  masterSilent = false;
  Distribute();
  EXPECT_EQ(List(partner + "/MsgQueue"), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(queueFiles(Inbox()).size(), 6u);
  EXPECT_EQ(ErrorLog().find("removed unsent"), std::string::npos) << ErrorLog();

  for (const auto& n : queueFiles(Inbox())) std::remove((Inbox() + "/" + n).c_str());
  fill(Inbox());
  // A master that stepped down sends nothing itself: its queue files go to
  // the active partner's inbox, names and contents kept, logged once.
  gMasterConfigured = true;
  Distribute();
  EXPECT_EQ(List(Inbox()), std::vector<std::string>{"notes.txt"});
  EXPECT_FALSE(files::Exists(Folder("Widearea")));
  EXPECT_EQ(List(partner + "/MsgQueue"),
            (std::vector<std::string>{"000100001_PN000.NP5", "000100002_PN000.vo5", "000100003_PN000.WA1", "notes.txt"}));
  for (const auto& n : names) {
    if (n != "notes.txt") {
      EXPECT_EQ(ReadText(partner + "/MsgQueue/" + n), n + "\r\n");
    }
  }
  // A page written there later goes the same way; a name the partner
  // already holds gets new digits and overwrites nothing.
  sim.advance(std::chrono::milliseconds(1100));
  WriteText(Inbox() + "/000100001_PN000.NP5", "later\r\n");
  Distribute();
  EXPECT_EQ(List(Inbox()), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(ReadText(partner + "/MsgQueue/000100001_PN000.NP5"), "000100001_PN000.NP5\r\n");
  std::vector<std::string> later;
  for (const auto& n : List(partner + "/MsgQueue"))
    if (ReadText(partner + "/MsgQueue/" + n) == "later\r\n") later.push_back(n);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_TRUE(std::regex_match(later[0], std::regex(R"(0001\d{5}_PN000\.NP5)"))) << later[0];
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("Stepped down: 3 queue file(s) of the inbox, 0 waiting in service folders, 0 in hand of " + Inbox() +
                     " moved into " + partner + "/MsgQueue, whose Mode.txt says its server is the active master."),
            std::string::npos)
      << log;
  // The page of the same minute is counted in the line after the minute.
  EXPECT_EQ(log.find("Stepped down: 1 queue file(s)"), std::string::npos) << log;
  sim.advance(std::chrono::seconds(60));
  Distribute();
  EXPECT_NE(ErrorLog().find("Stepped down: 1 queue file(s)"), std::string::npos) << ErrorLog();
}

// The master's data folder, as the standby sees it, becomes an empty folder
// (a share whose mount went away leaves its mount point) within the second
// after the standby saw the master active, and pages come meanwhile: no page
// goes there, where the share would hide it once it is back. The standby
// keeps its pages, says so once, and hands them over once the folder shows
// the master active.
TEST_F(Distributor, AStandbyKeepsItsPagesWhileTheMastersFolderShowsNoActiveMaster) {
  gIsMasterServer = false;
  gMasterConfigured = false;
  masterSilentHook() = [] { return false; };
  WriteText(partner + "/MsgQueue/000100009_PC001.NP5", "seen active^_-_^\r\n");
  Distribute();
  ASSERT_EQ(List(Inbox()), std::vector<std::string>{"000100009_PC001.NP5"});
  ASSERT_EQ(::unlink((Inbox() + "/000100009_PC001.NP5").c_str()), 0);
  ASSERT_EQ(std::rename(data.c_str(), (data + ".share").c_str()), 0);
  files::MakeDirs(data);
  const std::vector<std::string> pages = {"000100001_PC001.NP5", "000100002_PC001.NP5", "000100003_PC001.NP5"};
  for (const std::string& n : pages) WriteText(partner + "/MsgQueue/" + n, n + "^_-_^\r\n");
  for (int pass = 0; pass < 3; ++pass) {
    if (pass > 0) sim.advance(std::chrono::milliseconds(1100));  // the first within the second
    Distribute();
  }
  EXPECT_EQ(List(partner + "/MsgQueue"), pages);
  EXPECT_TRUE(List(data).empty()) << "nothing made in the empty mount point";
  ExpectLoggedOnce({("Standing by: the partner's data folder " + data +
                     " has no Mode.txt that can be read and names a role; the pages of " + partner +
                     "/MsgQueue stay there until it shows an active master with its queue folder.")
                        .c_str()});
  // The share is back.
  ASSERT_EQ(::rmdir(data.c_str()), 0);
  ASSERT_EQ(std::rename((data + ".share").c_str(), data.c_str()), 0);
  sim.advance(std::chrono::milliseconds(1100));
  Distribute();
  EXPECT_TRUE(List(partner + "/MsgQueue").empty());
  EXPECT_EQ(List(Inbox()), pages);
}

// Why a standby keeps its pages is one state, told once as it begins, once
// each time its cause changes and once as it ends, however many passes find
// it (the distributor's pass runs every 50 ms, the partner is looked at
// again at most once a second): the master's queue folder is removed, then
// its Mode.txt says it is not active, then both are back and the pages go at
// once.
TEST_F(Distributor, AStandbyTellsWhyItKeepsItsPagesOncePerCause) {
  gIsMasterServer = false;
  gMasterConfigured = false;
  masterSilentHook() = [] { return false; };
  Distribute();
  ASSERT_EQ(ErrorLog(), "");
  std::filesystem::remove_all(data + "/MsgQueue");
  const std::vector<std::string> pages = {"000100001_PC001.NP5", "000100002_PC001.NP5"};
  for (const std::string& n : pages) WriteText(partner + "/MsgQueue/" + n, n + "^_-_^\r\n");
  auto passes = [&](int seconds) {
    for (int pass = 0; pass < seconds * 20; ++pass) {
      sim.advance(std::chrono::milliseconds(50));
      Distribute();
    }
  };
  passes(3);
  EXPECT_EQ(List(partner + "/MsgQueue"), pages);
  EXPECT_FALSE(files::Exists(data + "/MsgQueue")) << "nothing is made in the master's folder";
  WriteModeFile(data, kModeNotActive);
  passes(3);
  files::MakeDirs(data + "/MsgQueue");
  passes(3);
  EXPECT_EQ(List(partner + "/MsgQueue"), pages);
  WriteModeFile(data, kModeActiveMaster);
  passes(2);
  EXPECT_TRUE(List(partner + "/MsgQueue").empty());
  EXPECT_EQ(List(Inbox()), pages);
  const std::string stay = "; the pages of " + partner + "/MsgQueue stay there until it shows an active master with "
                           "its queue folder.";
  ExpectLoggedOnce({("Standing by: the partner's data folder " + data + " has no MsgQueue" + stay).c_str(),
                    ("Standing by: the partner's Mode.txt in " + data +
                     " says its server is not the active master" + stay)
                        .c_str(),
                    ("Standing by: the partner's data folder " + data +
                     " shows an active master with its queue folder again; the pages of " + partner +
                     "/MsgQueue go there.")
                        .c_str()});
  EXPECT_EQ(Occurrences(ErrorLog(), "Standing by: the partner's"), 3u) << ErrorLog();
}

// The master's Mode.txt, as the standby sees it, is replaced by a FIFO, which
// would block whoever opens it for reading: the standby's pages are kept
// meanwhile, and once the real file is back they go within a second.
TEST_F(Distributor, AStandbyHandsOverOnceAModeFileThatWasAFifoIsARegularFileAgain) {
  gIsMasterServer = false;
  gMasterConfigured = false;
  masterSilentHook() = [] { return false; };
  ASSERT_EQ(::unlink((data + "/Mode.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo((data + "/Mode.txt").c_str(), 0600), 0);
  WriteText(partner + "/MsgQueue/000100005_PC001.NP5", "while a FIFO^_-_^\r\n");
  for (int pass = 0; pass < 3; ++pass) {
    sim.advance(std::chrono::milliseconds(1100));
    Distribute();
  }
  EXPECT_EQ(List(partner + "/MsgQueue"), std::vector<std::string>{"000100005_PC001.NP5"});
  EXPECT_TRUE(List(Inbox()).empty());
  ASSERT_EQ(::unlink((data + "/Mode.txt").c_str()), 0);
  WriteModeFile(data, kModeActiveMaster);
  sim.advance(std::chrono::milliseconds(1100));
  Distribute();
  EXPECT_TRUE(List(partner + "/MsgQueue").empty());
  EXPECT_EQ(List(Inbox()), std::vector<std::string>{"000100005_PC001.NP5"});
}

// A master that stepped down hands over a page whose file it cannot remove
// (an immutable file; a file of another owner in a sticky folder is the same
// to a server not run as root) once, from the inbox and from a service folder
// alike: the copy that reached the partner is the page from then on, and the
// file that stays is set aside, told once in the log and on the status line,
// kept in SetAside.txt, and never handed over again, also after a restart.
TEST_F(Distributor, ASteppedDownMasterHandsOverAPageItCannotRemoveOnce) {
  std::vector<std::string> status;
  pcCardHooks().reportStatus = [&](const std::string& t) { status.push_back(t); };
  files::MakeDirs(Folder("SerialOut/COM005"));
  WriteText(Inbox() + "/000100001_PC001.NP5", "inbox page\r\n");
  WriteText(Folder("SerialOut/COM005/004100002_PC001.NP5"), "waiting page\r\n");
  {
    ImmutableFile inboxPage(Inbox() + "/000100001_PC001.NP5");
    ImmutableFile waitingPage(Folder("SerialOut/COM005/004100002_PC001.NP5"));
    if (!inboxPage.ok() || !waitingPage.ok()) GTEST_SKIP() << "this run cannot make a file immutable";
    for (int pass = 0; pass < 8; ++pass) {
      if (pass == 4) Restart();  // only what is on disk is left
      gIsMasterServer = false;
      Distribute();
      sim.advance(std::chrono::milliseconds(1100));
    }
    EXPECT_EQ(FilesBelow(Inbox()),
              (std::vector<std::string>{"000100001_PC001.NP5", "SerialOut/COM005/004100002_PC001.NP5"}));
  }
  EXPECT_EQ(FilesBelow(partner + "/MsgQueue"),
            (std::vector<std::string>{"000100001_PC001.NP5", "SerialOut/COM005/004100002_PC001.NP5"}));
  EXPECT_EQ(ReadText(partner + "/MsgQueue/000100001_PC001.NP5"), "inbox page\r\n");
  EXPECT_EQ(ReadText(partner + "/MsgQueue/SerialOut/COM005/004100002_PC001.NP5"), "waiting page\r\n");
  const std::string inboxTold = "Queue file 000100001_PC001.NP5 has gone over into " + partner +
                                "/MsgQueue as 000100001_PC001.NP5, but cannot be removed here (";
  const std::string waitingTold = "Queue file 004100002_PC001.NP5 has gone over into " + partner +
                                  "/MsgQueue/SerialOut/COM005 as 004100002_PC001.NP5, but cannot be removed here (";
  ExpectLoggedOnce({inboxTold.c_str(), waitingTold.c_str()});
  EXPECT_EQ(ErrorLog().find("cannot be moved"), std::string::npos) << ErrorLog();
  ASSERT_EQ(status.size(), 2u) << ::testing::PrintToString(status);
  EXPECT_NE(status[0].find("it is set aside and never taken again; remove it from " + Folder("SerialOut/COM005") +
                           " by hand."),
            std::string::npos)
      << status[0];
  EXPECT_NE(status[1].find("it is set aside and never taken again; remove it from " + Inbox() + " by hand."),
            std::string::npos)
      << status[1];
  const std::string list = ReadText(programDir.path() + "/SetAside.txt");
  EXPECT_NE(list.find("\t" + Inbox() + "/000100001_PC001.NP5"), std::string::npos) << list;
  EXPECT_NE(list.find("\t" + Folder("SerialOut/COM005/004100002_PC001.NP5")), std::string::npos) << list;
  pcCardHooks().reportStatus = nullptr;
}

// The supervision steps the master down in the pause between two copies,
// at its own time (the pause is a step of the distributor, not a wait inside
// its pass): no copy is written after it; the file in hand and the rest of
// the inbox go to the active partner with the copy already made, which sends
// them whole (the copy already made may so go twice).
TEST_F(Distributor, StepDownBetweenTwoCopiesWritesNoFurtherCopy) {
  DeviceRecord d = Device(1, "4", "2", "W");
  d.Repeat = 2;
  Save(d);
  for (int n = 1; n <= 4; ++n) PutInbox("00010000" + std::to_string(n) + "_PN000.NP5", "P" + std::to_string(n) + "^_-_^\r\n");
  bool inPass = false;
  int supervisionInsideAPass = 0;
  size_t copiesAtStepDown = 0;
  std::vector<std::string> inboxAtStepDown;
  Runtime::TimerId queue = sim.startTimer(50, [&] {
    inPass = true;
    DistributeQueue();
    inPass = false;
  }, TimerPass::kWaits);
  Runtime::TimerId supervision = sim.startTimer(1500, [&] {
    if (inPass) ++supervisionInsideAPass;
    if (!gIsMasterServer) return;
    copiesAtStepDown = List(Folder("Widearea")).size();
    inboxAtStepDown = List(Inbox());
    gIsMasterServer = false;
  }, TimerPass::kWaits);
  sim.advance(milliseconds(6000));
  sim.stopTimer(queue);
  sim.stopTimer(supervision);
  EXPECT_EQ(supervisionInsideAPass, 0);
  // Due at 1.5 s, in the second copy's pause of the first file: it ran then,
  // with the first file in hand and all four in the inbox.
  EXPECT_EQ(copiesAtStepDown, 2u);
  EXPECT_EQ(inboxAtStepDown, (std::vector<std::string>{"000100001_PN000.NP5", "000100002_PN000.NP5",
                                                       "000100003_PN000.NP5", "000100004_PN000.NP5"}));
  // No copy after the step-down; the two made before it went to the
  // active partner with the files.
  EXPECT_TRUE(List(Folder("Widearea")).empty());
  EXPECT_EQ(List(partner + "/MsgQueue/Widearea").size(), 2u) << "no copy after the step-down";
  EXPECT_TRUE(List(Inbox()).empty());
  EXPECT_EQ(List(partner + "/MsgQueue"), (std::vector<std::string>{"000100001_PN000.NP5", "000100002_PN000.NP5",
                                                                  "000100003_PN000.NP5", "000100004_PN000.NP5"}));
  EXPECT_EQ(Occurrences(ErrorLog(), "Stepped down while distributing queue file 000100001_PN000.NP5"), 1u)
      << ErrorLog();
}

// Entries under queue names that are not regular files are never opened or
// sent; each is logged once over many passes, with its kind, and left.
TEST_F(Distributor, NonRegularInboxEntriesAreLoggedOnceAndLeft) {
  Save(Device(1, "4", "2", "W"));
  const std::string secret = dataDir.path() + "/secret";
  WriteText(secret, "root only^_-_^\r\n");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  struct Case {
    std::string name, kind;
  } cases[] = {{"000100001_PC001.NP5", "a symbolic link to a regular file"},
               {"000100002_PC001.NP5", "a dangling symbolic link"},
               {"000100003_PC001.NP5", "a FIFO"},
               {"000100004_PC001.NP5", "a symbolic link to a character device"},
               {"000100005_PC001.NP5", "a folder"}};
  ASSERT_EQ(::symlink(secret.c_str(), (Inbox() + "/" + cases[0].name).c_str()), 0);
  ASSERT_EQ(::symlink((dataDir.path() + "/nothing").c_str(), (Inbox() + "/" + cases[1].name).c_str()), 0);
  ASSERT_EQ(::mkfifo((Inbox() + "/" + cases[2].name).c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", (Inbox() + "/" + cases[3].name).c_str()), 0);
  ASSERT_EQ(::mkdir((Inbox() + "/" + cases[4].name).c_str(), 0755), 0);
  ASSERT_EQ(::symlink("/dev/zero", (Inbox() + "/not-a-queue-name").c_str()), 0);
  PutInbox("000100009_PC001.NP5", "served^_-_^\r\n");
  DistributeOverFourListings();
  EXPECT_EQ(ReadText(OnlyFile(Folder("Widearea"), R"(0001\d{5}_PC001\.NP5)")), "served\r\n");
  const std::string log = ErrorLog();
  for (const auto& c : cases) {
    const std::string entry = "Inbox entry " + c.name + " in " + Inbox() + " is " + c.kind + ", not a regular file";
    const size_t at = log.find(entry);
    EXPECT_NE(at, std::string::npos) << entry << "\n" << log;
    EXPECT_EQ(log.find(entry, at + 1), std::string::npos) << "logged once: " << c.name;
    EXPECT_TRUE(files::Exists(Inbox() + "/" + c.name) || c.kind == "a dangling symbolic link") << c.name;
  }
  EXPECT_EQ(log.find("not-a-queue-name"), std::string::npos);
  EXPECT_EQ(ReadText(secret), "root only^_-_^\r\n");
  // Gone and back: logged again.
  ASSERT_EQ(::unlink((Inbox() + "/" + cases[2].name).c_str()), 0);
  Distribute();
  sim.advance(std::chrono::milliseconds(1100));
  ASSERT_EQ(::mkfifo((Inbox() + "/" + cases[2].name).c_str(), 0644), 0);
  Distribute();
  const std::string again = ErrorLog();
  const std::string fifo = "Inbox entry " + cases[2].name + " in " + Inbox() + " is a FIFO";
  EXPECT_NE(again.find(fifo, again.find(fifo) + 1), std::string::npos) << again;
}

// A regular file dropped into the inbox under a name that is not a queue
// file's is never sent, but it is told once over many passes: one line in
// the log and one row on the System Monitor, and a monitor opened since lists
// it again. Files whose names begin with a dot (another program's file in the
// making) are not told. Gone and back, it is told again.
TEST_F(Distributor, AFileNotNamedAsAQueueFileIsLoggedAndShownOnce) {
  FakeMonitor monitor;
  gMonitorOn = true;
  SetSystemMonitorView(&monitor);
  Save(Device(1, "4", "2", "W"));
  PutInbox("garbage.txt", "Hello^_-_^\r\n");
  PutInbox(".000100002_PC001.NP5", "in the making");
  PutInbox("000100001_PC001.NP5", "served^_-_^\r\n");
  DistributeOverFourListings();
  EXPECT_EQ(ReadText(OnlyFile(Folder("Widearea"), R"(0001\d{5}_PC001\.NP5)")), "served\r\n");
  const std::string told = "Inbox file garbage.txt in " + Inbox() +
                           " is not named as a queue file (*.NP*, *.VO* or *.WA*): it is never read or sent and is "
                           "left where it is.";
  ExpectLoggedOnce({told.c_str()});
  EXPECT_EQ(Shown(monitor), std::multiset<std::string>{"System  " + told});
  EXPECT_TRUE(files::Exists(Inbox() + "/garbage.txt"));
  EXPECT_TRUE(files::Exists(Inbox() + "/.000100002_PC001.NP5"));
  EXPECT_EQ(ErrorLog().find(".000100002_PC001.NP5"), std::string::npos);
  EXPECT_EQ(ErrorLog().find(".touch"), std::string::npos);
  // A System Monitor opened since.
  monitor.rows.clear();
  queuefiles::ShowStrayInboxFiles();
  EXPECT_EQ(Shown(monitor), std::multiset<std::string>{"System  " + told});
  // Gone and back.
  ASSERT_EQ(::rename((Inbox() + "/garbage.txt").c_str(), (dataDir.path() + "/garbage.txt").c_str()), 0);
  Distribute();
  sim.advance(std::chrono::milliseconds(1100));
  ASSERT_EQ(::rename((dataDir.path() + "/garbage.txt").c_str(), (Inbox() + "/garbage.txt").c_str()), 0);
  Distribute();
  const std::string log = ErrorLog();
  EXPECT_NE(log.find(told, log.find(told) + 1), std::string::npos) << log;
  SetSystemMonitorView(nullptr);
}

TEST_F(Distributor, TextToSpeechCopyIsAnEncoderReadyVoiceFile) {
  DeviceRecord speaker = Device(24, "1", "4", "A");  // wireless speaker, text to speech
  Save(speaker);
  auto speak = [&](const std::string& text) {
    PutInbox("002412345_PN000.NP5", text + "^_-_^\r\n");
    Distribute();
    std::string p = OnlyFile(Folder("AudioOut"), R"(0024\d{5}_PN000\.WA5)");
    auto soxi = [&](const char* opt) {
      std::string out;
      FILE* f = ::popen(("soxi " + std::string(opt) + " '" + p + "' 2>&1").c_str(), "r");
      char buf[256];
      while (f && std::fgets(buf, sizeof buf, f)) out += buf;
      if (f) ::pclose(f);
      return out;
    };
    EXPECT_EQ(soxi("-c"), "1\n");
    EXPECT_EQ(soxi("-b"), "8\n");
    EXPECT_EQ(soxi("-e"), "Unsigned Integer PCM\n");
    EXPECT_LE(std::stoi(soxi("-r")), 22050);
    double seconds = std::stod(soxi("-D"));
    std::remove(p.c_str());
    return seconds;
  };
  // Every name that appears in the inbox while the text is spoken is hidden:
  // a crash at that moment leaves nothing that a later pass would send.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, Inbox().c_str(), IN_CREATE | IN_MOVED_TO), 0);
  double shortOne = speak("Fire");
  std::vector<std::string> appeared;
  alignas(inotify_event) char events[8192];
  for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
    for (char* p = events; p < events + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      if (e->len > 0 && !(e->mask & IN_ISDIR)) appeared.emplace_back(e->name);
      p += sizeof(inotify_event) + e->len;
    }
  ::close(watch);
  // The inbox file itself, then the spoken file and the engine's temporary.
  ASSERT_GE(appeared.size(), 2u);
  for (const auto& name : appeared)
    EXPECT_TRUE(name == "002412345_PN000.NP5" || name[0] == '.') << name;
  double longOne = speak("Fire in the east wing, second floor, please leave by the west stairs");
  EXPECT_GT(shortOne, 0.1);
  EXPECT_GT(longOne, shortOne * 2);
  EXPECT_TRUE(List(Inbox()).empty());
}

TEST_F(Distributor, BadInboxFilesAreLoggedAndTheRestIsServed) {
  Save(Device(1, "4", "2", "W"));
  PutInbox("0001.NP5", "short name\r\n");
  PutInbox("00011234X_PN000.NP5", "letter among the digits\r\n");
  PutInbox("000100001_PN000.NP5", "");  // zero length
  PutInbox("000100002_PN000.np5", "lower case kind^_-_^\r\n");
  PutInbox("000100003_PN000.NP6", "good^_-_^\r\n");
  PutInbox("readme.txt", "not a queue file");
  Distribute();
  auto names = List(Folder("Widearea"));
  ASSERT_EQ(names.size(), 2u);
  std::set<std::string> lines;
  for (const auto& n : names) {
    EXPECT_TRUE(std::regex_match(n, std::regex(R"(0001\d{5}_PN000\.NP[56])"))) << n;
    lines.insert(ReadText(Folder("Widearea") + "/" + n));
  }
  EXPECT_EQ(lines, (std::set<std::string>{"lower case kind\r\n", "good\r\n"}));
  EXPECT_EQ(List(Inbox()), std::vector<std::string>{"readme.txt"});
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("Queue file 0001.NP5 was not sent: its name does not have the form of a queue file name"),
            std::string::npos);
  EXPECT_NE(log.find("Queue file 00011234X_PN000.NP5 was not sent: its name does not have"), std::string::npos);
  EXPECT_NE(log.find("Queue file 000100001_PN000.NP5 was not sent: its text cannot be read (Err #:62"),
            std::string::npos);
  EXPECT_NE(log.find("ID91"), std::string::npos);
  // Each of the three is in the Failed Messages report.
  EXPECT_EQ(FailedReasons(), (std::map<std::string, std::vector<std::string>>{{"0001", {"1", "1", "1"}}}));
}

TEST_F(Distributor, UnwritableFoldersLoseOnlyTheirCopies) {
  gSystemSettings.UseRemoteFolder = true;
  gSecondaryPath = dataDir.path() + "/gone/partner";  // the partner's share is not mounted
  DeviceRecord group = Device(50, "4", "2", "W");
  group.IsGroup = "Y";
  group.GroupNo = "07";
  DeviceRecord a = Device(51, "4", "2", "W");
  DeviceRecord b = Device(52, "4", "2", "E");
  DeviceRecord c = Device(53, "4", "2", "1");  // PC-card folder whose parent is missing: made whole
  for (DeviceRecord* m : {&a, &b, &c}) m->Group1 = "07";
  SaveAll({group, a, b, c});
  // A file where the Widearea folder should be: no copy can go there, also
  // for root, and the folder cannot be made whole.
  WriteText(Folder("Widearea"), "not a folder");
  PutInbox("005000001_PC003.NP5", "Evacuate^_-_^\r\n");
  Distribute();
  EXPECT_EQ(ReadText(Folder("Widearea")), "not a folder");
  EXPECT_EQ(ReadText(OnlyFile(Folder("Email"), R"(0052\d{5}_PC003\.NP5)")), "Evacuate\r\n");
  EXPECT_EQ(ReadText(OnlyFile(Folder("PCCardTX/TX1"), R"(0053\d{5}_PC003\.NP5)")), "Evacuate\r\n");
  EXPECT_EQ(List(Inbox()), std::vector<std::string>{"Widearea"});  // the file that stands in the folder's way
  // Each failure names the inbox file and the folder it was to go into.
  const std::string log = ErrorLog();
  const std::string file = Inbox() + "/005000001_PC003.NP5";
  EXPECT_NE(log.find("Err #:76 - Path not found (copy of queue file " + file + " into " + Folder("Widearea") + ")"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Err #:76 - Path not found (mirror of queue file " + file + " into " + gSecondaryPath +
                     "/MsgQueue/Mirror)"),
            std::string::npos)
      << log;
  // The page whose copy was lost is in the Failed Messages report (TX N/A).
  EXPECT_EQ(FailedReasons(), (std::map<std::string, std::vector<std::string>>{{"0051", {"2"}}}));
}

// A target whose service has no queue folder (Local TX or a serial output
// with Send via None, Long Range) and a device addressed itself that takes
// no page: each page is archived as failed with its reason under that
// device, shown and logged once, and the other targets are still served.
// An inactive group member is left out of its group's pages; a group whose
// members are all inactive fails as a whole.
TEST_F(Distributor, TargetsThatTakeNoCopyAreArchivedAsFailed) {
  FakeMonitor monitor;
  gMonitorOn = true;
  SetSystemMonitorView(&monitor);
  DeviceRecord group = Device(60, "4", "2", "W");
  group.IsGroup = "Y";
  group.GroupNo = "12";
  DeviceRecord localTx = Device(61, "1", "1", "T");  // a speaker on Local TX, Send via None
  DeviceRecord serial = Device(62, "9", "1", "S");   // an external serial device without a port
  DeviceRecord longRange = Device(63, "4", "2", "R");
  DeviceRecord resting = Device(64, "4", "2", "W");
  resting.Active = "N";
  DeviceRecord served = Device(65, "4", "2", "E");
  for (DeviceRecord* m : {&localTx, &serial, &longRange, &resting, &served}) m->Group1 = "12";
  DeviceRecord idleGroup = Device(70, "4", "2", "W");
  idleGroup.IsGroup = "Y";
  idleGroup.GroupNo = "13";
  DeviceRecord idleMember = Device(71, "4", "2", "W");
  idleMember.Active = "N";
  idleMember.Group1 = "13";
  DeviceRecord inactive = Device(72, "4", "2", "W");
  inactive.Active = "N";
  SaveAll({group, localTx, serial, longRange, resting, served, idleGroup, idleMember, inactive});
  PutInbox("006000001_PC001.NP5", "Evacuate^_-_^\r\n");
  PutInbox("007000002_PC001.NP5", "Idle group^_-_^\r\n");
  PutInbox("007200003_PC001.NP5", "Inactive^_-_^\r\n");
  PutInbox("000000004_PN000.NP5", "Default device^_-_^\r\n");
  Distribute();
  EXPECT_EQ(ReadText(OnlyFile(Folder("Email"), R"(0065\d{5}_PC001\.NP5)")), "Evacuate\r\n");
  EXPECT_TRUE(List(Inbox()).empty());
  using Reasons = std::map<std::string, std::vector<std::string>>;
  EXPECT_EQ(FailedReasons(), (Reasons{{"0000", {"1"}},
                                      {"0061", {"2"}},
                                      {"0062", {"2"}},
                                      {"0063", {"2"}},
                                      {"0070", {"1"}},
                                      {"0072", {"1"}}}));
  ExpectLoggedOnce(
      {"Queue file 006000001_PC001.NP5 was not sent: device 0061 has no serial port to send through (Send via None)",
       "Queue file 006000001_PC001.NP5 was not sent: device 0062 has no serial port to send through (Send via None)",
       "Queue file 006000001_PC001.NP5 was not sent: device 0063 uses service \"R\", which has no output",
       "Queue file 007000002_PC001.NP5 was not sent: no member of its group is active",
       "Queue file 007200003_PC001.NP5 was not sent: device 0072 is not active",
       "Queue file 000000004_PN000.NP5 was not sent: the built-in default device takes only the server's own pages"});
  EXPECT_EQ(ErrorLog().find("0064"), std::string::npos) << ErrorLog();
  // Each failure reads as the page its device would have had: the group's
  // text, or for a member of another type its own default alert in words.
  EXPECT_EQ(Shown(monitor),
            (std::multiset<std::string>{
                "NA/Failed 0061 TX N/A - Alert Type: 0, Length: 1, Level: 1 - Low, Repeat: 1, Delay: 1 Second",
                "NA/Failed 0062 TX N/A - Command: Alert Steady Tone (3 Minutes)", "NA/Failed 0063 TX N/A - Evacuate",
                "NA/Failed 0070 Device N/A - Idle group", "NA/Failed 0072 Device N/A - Inactive",
                "NA/Failed  Device N/A - Default device"}));
  SetSystemMonitorView(nullptr);
}

// A network alert is delivered once it lies in the shared folder that the
// servers watch: posted, it is shown and archived as sent; one that cannot
// be posted is a failed page with its reason.
TEST_F(Distributor, NetworkAlertsPostedAreSentAndOnesNotPostedFail) {
  FakeMonitor monitor;
  gMonitorOn = true;
  SetSystemMonitorView(&monitor);
  Save(Device(80, "8", "1", "M"));
  PutInbox("008000001_PN000.NP5", "Fire drill at noon^_-_^\r\n");
  Distribute();
  EXPECT_TRUE(List(Inbox()).empty());
  EXPECT_EQ(ReadText(OnlyFile(data + "/Global/NetworkAlert", R"(0080\d{5}_PN000\.NP5)")), "Fire drill at noon\r\n");
  EXPECT_EQ(OtherRows(monitor), (std::multiset<std::string>{"Network 0080"}));
  EXPECT_EQ(ArchivedThirdFields(data + "/MsgArchive/PageSent").count("0080"), 1u);
  EXPECT_TRUE(FailedReasons().empty());

  // The shared folder cannot be made: a file stands in its place.
  monitor.rows.clear();
  std::filesystem::remove_all(data + "/Global/NetworkAlert");
  WriteText(data + "/Global/NetworkAlert", "");
  PutInbox("008000002_PN000.NP5", "Not posted^_-_^\r\n");
  Distribute();
  EXPECT_TRUE(List(Inbox()).empty());
  EXPECT_EQ(FailureRowDevices(monitor), (std::multiset<std::string>{"0080"}));
  EXPECT_TRUE(OtherRows(monitor).empty());
  EXPECT_EQ(FailedReasons(), (std::map<std::string, std::vector<std::string>>{{"0080", {"2"}}}));
  EXPECT_EQ(Occurrences(ErrorLog(), FailedPageLine("008000002_PN000.NP5",
                                                   "its network alert for device 0080 could not be written into " +
                                                       data + "/Global/NetworkAlert")),
            1u)
      << ErrorLog();
  SetSystemMonitorView(nullptr);
}

// The ends the distributor tells while the failed-page archive cannot be
// written (a file stands where its folder should be): a page for an inactive
// device, and a group page whose network alert is posted (its line written
// into PageSent) and whose two other members have no output. Each page stays
// in the inbox under its name in hand, never distributed again, also across
// a new start; the log calls none of them archived and names the archive's
// folder and the cause; once the folder is back, each line is written once,
// the log says so once, and the files go.
TEST_F(Distributor, EndsWhoseArchiveLinesWaitKeepTheirPagesUntilWritten) {
  DeviceRecord group = Device(30, "4", "2", "W");
  group.IsGroup = "Y";
  group.GroupNo = "31";
  DeviceRecord alert = Device(31, "8", "1", "M"), noOutput = Device(32, "4", "2", "R"), noPort = Device(33, "9", "1", "S");
  for (DeviceRecord* m : {&alert, &noOutput, &noPort}) m->Group1 = "31";
  DeviceRecord inactive = Device(12, "4", "2", "W");
  inactive.Active = "N";
  const std::string failedFolder = data + "/MsgArchive/PageFailed";
  const std::string cause = " (Err #:76 - Path not found)";
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "with a new start between" : "while the server runs");
    std::filesystem::remove_all(data);
    std::filesystem::remove(programDir.path() + "/" + gAppName + ".log");
    files::MakeDirs(Inbox());
    WriteText(data + "/Devices.DBS", "");
    SaveAll({group, alert, noOutput, noPort, inactive});
    std::vector<std::string> status;
    pcCardHooks().reportStatus = [&](const std::string& t) { status.push_back(t); };
    // The status line's notice of the refusal: it stands while pages wait.
    std::string notice;
    ArchiveRefusalNoticeHook() = [&](const std::string& t) { notice = t; };
    const std::string refused =
        "The archive cannot be written (Err #:76 - Path not found): 2 ended page(s) stay in their folders until it "
        "can.";
    files::MakeDirs(data + "/MsgArchive");
    WriteText(failedFolder, "not a folder");
    PutInbox("001212345_PN000.NP5", "Inactive^_-_^\r\n");
    PutInbox("003012346_PN000.NP5", "Evacuate^_-_^\r\n");
    Distribute();
    const std::vector<std::string> held{".Ended.001212345_PN000.NP5", ".Ended.003012346_PN000.NP5"};
    EXPECT_EQ(List(Inbox()), held);
    EXPECT_EQ(ArchivedThirdFields(data + "/MsgArchive/PageSent").count("0031"), 1u);
    EXPECT_EQ(notice, refused);
    const std::string waits = "; it has ended, and its archive line waits until the archive can be written.";
    const std::string lineWaits = " cannot be written into " + failedFolder + cause +
                                  ": the page has ended, and its line waits until the archive can be written.";
    const std::string lines[] = {
        "Queue file 001212345_PN000.NP5 was not sent: device 0012 is not active" + waits,
        "Queue file 003012346_PN000.NP5 was not sent: device 0032 uses service \"R\", which has no output" + waits,
        "Queue file 003012346_PN000.NP5 was not sent: device 0033 has no serial port to send through (Send via None)" +
            waits,
        "The archive line of queue file 001212345_PN000.NP5" + lineWaits,
    };
    for (const std::string& line : lines) EXPECT_EQ(Occurrences(ErrorLog(), line), 1u) << line << "\n" << ErrorLog();
    EXPECT_EQ(Occurrences(ErrorLog(), "The archive line of queue file 003012346_PN000.NP5" + lineWaits), 2u);
    EXPECT_EQ(ErrorLog().find("archived as a failed page"), std::string::npos) << ErrorLog();

    status.clear();
    if (restart) {
      Restart();
      pcCardHooks().reportStatus = [&](const std::string& t) { status.push_back(t); };
      notice.clear();
      ArchiveRefusalNoticeHook() = [&](const std::string& t) { notice = t; };
      ReturnAllPagesInHand();
    }
    // Not distributed again, and the retries while the folder stays blocked
    // write nothing; after a new start the first of them tells at once that
    // the archive still refuses.
    for (int pass = 0; pass < 3; ++pass) {
      Distribute();
      RetryHandOuts();
      RetryUnarchivedEnds();
    }
    EXPECT_EQ(List(Inbox()), held);
    EXPECT_EQ(List(data + "/Global/NetworkAlert").size(), 1u);
    EXPECT_EQ(notice, refused);
    EXPECT_TRUE(status.empty()) << ::testing::PrintToString(status);
    if (restart) {
      EXPECT_EQ(Occurrences(ErrorLog(), "3 archive line(s) of pages that ended in the last run wait: they are "
                                        "written once the archive can be written, and their pages are not sent "
                                        "again."),
                1u)
          << ErrorLog();
      EXPECT_EQ(Occurrences(ErrorLog(), "The archive cannot be written into " + failedFolder + cause +
                                            ": 3 archive line(s) of 2 ended page(s) wait, and their pages stay in "
                                            "their folders until it can."),
                1u)
          << ErrorLog();
    }

    ASSERT_EQ(std::remove(failedFolder.c_str()), 0);
    RetryUnarchivedEnds();
    RetryUnarchivedEnds();
    EXPECT_EQ(List(Inbox()), std::vector<std::string>{});
    EXPECT_EQ(FailedReasons(),
              (std::map<std::string, std::vector<std::string>>{{"0012", {"1"}}, {"0032", {"2"}}, {"0033", {"2"}}}));
    EXPECT_EQ(ArchivedThirdFields(data + "/MsgArchive/PageSent").count("0031"), 1u);
    const std::string again =
        "The archive can be written again: 3 archive line(s) that waited are written into " + data +
        "/MsgArchive, and their pages have ended.";
    EXPECT_EQ(Occurrences(ErrorLog(), again), 1u) << ErrorLog();
    EXPECT_EQ(status.back(), again);
    EXPECT_EQ(notice, "");
    Distribute();
    EXPECT_EQ(List(data + "/Global/NetworkAlert").size(), 1u);
    pcCardHooks().reportStatus = nullptr;
    ArchiveRefusalNoticeHook() = nullptr;
  }
}

// A page whose first target fails and whose distribution then stops (a
// step-down in the pause after a copy, then a stop) stays in the inbox for a later pass
// or for the partner: its failure is told once, by the pass that finishes
// the page, not also by the one that stopped.
TEST_F(Distributor, AFailureIsToldOnceAcrossAStepDown) {
  FakeMonitor monitor;
  gMonitorOn = true;
  SetSystemMonitorView(&monitor);
  DeviceRecord group = Device(10, "4", "2", "W");
  group.IsGroup = "Y";
  group.GroupNo = "21";
  DeviceRecord noOutput = Device(11, "4", "2", "R");
  DeviceRecord first = Device(12, "4", "2", "W"), second = Device(13, "4", "2", "W");
  for (DeviceRecord* m : {&noOutput, &first, &second}) m->Group1 = "21";
  SaveAll({group, noOutput, first, second});
  PutInbox("001000001_PN000.NP5", "Stand by^_-_^\r\n");
  DistributeQueue();
  ASSERT_TRUE(DistributorHoldsFile());
  // Stepped down in the pause, then stopped before the next tick.
  gIsMasterServer = false;
  FinishFileInHand();
  ASSERT_EQ(List(Inbox()), std::vector<std::string>{"001000001_PN000.NP5"}) << "left for a later pass";
  EXPECT_TRUE(FailureRowDevices(monitor).empty()) << "not told while the page stays";
  EXPECT_TRUE(FailedReasons().empty());

  gIsMasterServer = true;
  Distribute();
  EXPECT_TRUE(List(Inbox()).empty());
  EXPECT_EQ(FailureRowDevices(monitor), (std::multiset<std::string>{"0011"}));
  EXPECT_EQ(FailedReasons(), (std::map<std::string, std::vector<std::string>>{{"0011", {"2"}}}));
  EXPECT_EQ(Occurrences(ErrorLog(), "Queue file 001000001_PN000.NP5 was not sent"), 1u) << ErrorLog();
  SetSystemMonitorView(nullptr);
}

// The inbox file goes as soon as its copy is on disk, before the pause that
// paces the transmitters: a server killed in that pause sends nothing twice
// when it starts again.
TEST_F(Distributor, AKillInThePauseAfterTheLastCopySendsNothingTwice) {
  Save(Device(1, "4", "2", "W"));
  PutInbox("000100001_PC001.NP5", "Once^_-_^\r\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Killed at the first turn of the message loop that finds the copy made.
    sim.startTimer(10, [this] {
      if (!List(Folder("Widearea")).empty()) ::raise(SIGKILL);
    });
    Distribute();
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the distributor ran to its end unkilled";
  EXPECT_TRUE(List(Inbox()).empty());
  // The next start distributes what the inbox holds: nothing.
  Distribute();
  EXPECT_EQ(ReadText(OnlyFile(Folder("Widearea"), R"(0001\d{5}_PC001\.NP5)")), "Once\r\n");
}

// A lone master's data folder on a share whose naming of a copy into a
// port's folder answers an error though it was made, or was not, or was
// made and its page taken at once by the port, the looks at the names then
// failing for a while: the copy is neither ended as lost nor written again,
// and the inbox file is distributed no further, while the names tell
// nothing; once they tell, the page has its copy once (made), its copy is
// written again (not made), or it is told once that whether it went cannot
// be known (taken), and its repeat follows. A restart meanwhile (every
// memory of the run lost, as by a kill) distributes the file no further
// until the names tell, and then goes on from that copy. Nothing is told
// "not sent" and no copy goes twice.
TEST_F(Distributor, ACopyWhoseNamingIsNotKnownWaitsForTheNamesAndGoesOnce) {
  const struct {
    const char* way;  // "rename", "link" (no rename that keeps a file), "claim" (neither)
    const char* how;  // what the share did with the call that answered the error
    bool restart = false;
  } cases[] = {{"rename", "made"},         {"rename", "unmade"},      {"rename", "taken"}, {"link", "made"},
               {"link", "unmade"},         {"claim", "made"},         {"claim", "unmade"}, {"rename", "made", true},
               {"rename", "unmade", true}, {"link", "made", true}};
  for (const auto& c : cases) {
    const std::string way = c.way, how = c.how;
    SCOPED_TRACE(way + " " + how + (c.restart ? ", a restart between" : ""));
    HangingShare share({}, ShareRefuses{way == "claim", way != "rename"});
    if (!share.ok()) GTEST_SKIP() << share.why();
    const std::string source = share.source() + "/data";
    std::filesystem::copy(data, source, std::filesystem::copy_options::recursive);
    gDatabasePath = share.path() + "/data";
    DeviceRecord port = Device(42, "4", "2", "S");
    port.SendViaPort = 5;
    port.Repeat = 1;
    Save(port);
    const std::string queue = source + "/MsgQueue/SerialOut/COM005";
    // A first page, so that what the share refuses is learned.
    WriteText(source + "/MsgQueue/004200001_PC001.NP5", "First^_-_^\r\n");
    Distribute();
    ASSERT_EQ(List(queue).size(), 2u);
    std::filesystem::remove_all(queue);
    const size_t logBefore = ErrorLog().size();
    const auto told = [&] { return ErrorLog().substr(std::min(logBefore, ErrorLog().size())); };
    const auto ticks = [&](int n) {
      for (int tick = 0; tick < n; ++tick) {
        DistributeQueue();
        LookForLeftovers();
        sim.advance(milliseconds(50));
      }
    };
    const auto copies = [&] {
      std::multiset<std::string> texts;
      for (const std::string& name : files::ListFiles(queue))
        texts.insert(name[0] == '.' ? "hidden" : ReadText(queue + "/" + name));
      return texts;
    };

    share.ErrorAt(way == "link" ? "link" : "rename", how);
    const std::string inboxFile = source + "/MsgQueue/004200002_PC001.NP5";
    WriteText(inboxFile, "Maybe^_-_^\r\n");
    // Three seconds of ticks while the looks fail.
    ticks(60);
    // A page taken at once leaves nothing to wait for.
    if (how != "taken") {
      EXPECT_TRUE(files::Exists(inboxFile)) << told();
      EXPECT_EQ(copies().count("Maybe (#1)\r\n"), 0u) << "no copy after it while it is not known";
    }
    EXPECT_EQ(Occurrences(told(), "is not known yet"), 1u) << told();
    EXPECT_EQ(told().find("was not sent"), std::string::npos) << told();
    EXPECT_EQ(told().find("could not be written"), std::string::npos) << told();
    if (c.restart) {
      Restart();
      gDatabasePath = share.path() + "/data";
      ticks(60);
      EXPECT_TRUE(files::Exists(inboxFile)) << told();
      EXPECT_EQ(copies().count("Maybe (#1)\r\n"), 0u) << "no copy after it while it is not known";
      EXPECT_EQ(copies().count("Maybe\r\n"), how == "made" ? 1u : 0u) << "the copy not written again";
    }

    share.SeeAgain();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (files::Exists(inboxFile) && std::chrono::steady_clock::now() < until) {
      ticks(1);
      ::usleep(1000);
    }
    ticks(20);
    const std::string log = told();
    EXPECT_FALSE(files::Exists(inboxFile)) << log;
    if (how == "taken") {
      EXPECT_EQ(copies(), std::multiset<std::string>{"Maybe (#1)\r\n"});
      EXPECT_EQ(Occurrences(log, "Whether the copy of queue file 004200002_PC001.NP5 for device 0042 was written into " +
                                     gDatabasePath + "/MsgQueue/SerialOut/COM005 cannot be known"),
                1u)
          << log;
    } else {
      EXPECT_EQ(copies(), (std::multiset<std::string>{"Maybe\r\n", "Maybe (#1)\r\n"}));
      EXPECT_EQ(log.find("cannot be known"), std::string::npos) << log;
    }
    EXPECT_EQ(Occurrences(log, "after all (a later look found that it never took its name): it is written again."),
              how == "unmade" ? 1u : 0u)
        << log;
    EXPECT_EQ(log.find("was not sent"), std::string::npos) << log;
    EXPECT_EQ(log.find("could not be written"), std::string::npos) << log;
    EXPECT_TRUE(ArchivedThirdFields(source + "/MsgArchive/PageFailed").empty());
    gDatabasePath = data;
  }
}

// A data folder not made through Configure: MsgQueue/SerialOut is missing,
// and the copy for a serial output port is still made.
TEST_F(Distributor, MissingParentsOfTheServiceFolderAreMade) {
  ASSERT_FALSE(files::IsDirectory(Folder("SerialOut")));
  DeviceRecord d = Device(1, "4", "2", "S");
  d.SendViaPort = 3;
  Save(d);
  PutInbox("000154321_PC001.NP5", "Hello^_-_^\r\n");
  Distribute();
  EXPECT_EQ(ReadText(OnlyFile(Folder("SerialOut/COM003"), R"(0001\d{5}_PC001\.NP5)")), "Hello\r\n");
  EXPECT_TRUE(List(Inbox()).empty());
  EXPECT_EQ(ErrorLog(), "");
}

// Every name the seeded draws can give for a copy is taken: the distributor
// gives up on that copy after its bounded number of draws, logs why, and the
// pass goes on.
TEST_F(Distributor, EveryCopyNameTakenIsLoggedAndThePassGoesOn) {
  Save(Device(1, "4", "2", "W"));
  PutInbox("000100001_PN000.NP5", "first^_-_^\r\n");
  SeedRandomNo(31);
  Distribute();
  const std::vector<std::string> made = List(Folder("Widearea"));
  ASSERT_EQ(made.size(), 1u);
  const std::string head = made[0].substr(0, 4), tail = made[0].substr(9);
  std::filesystem::remove(Folder("Widearea") + "/" + made[0]);
  SeedRandomNo(31);
  std::set<std::string> taken;
  for (int i = 0; i < queuefiles::kMaxNameDraws + 10; ++i) taken.insert(head + GetRandomNo() + tail);
  for (const std::string& name : taken) WriteText(Folder("Widearea") + "/" + name, "taken\r\n");
  PutInbox("000100001_PN000.NP5", "second^_-_^\r\n");
  SeedRandomNo(31);
  Distribute();
  EXPECT_EQ(List(Folder("Widearea")).size(), taken.size());
  EXPECT_TRUE(List(Inbox()).empty());
  EXPECT_NE(ErrorLog().find("ID91"), std::string::npos) << ErrorLog();
  EXPECT_NE(ErrorLog().find("Err #:58"), std::string::npos) << ErrorLog();
}

TEST_F(Distributor, ACallDuringAPassReturnsAtOnce) {
  DeviceRecord d = Device(1, "4", "2", "W");
  d.Repeat = 1;
  Save(d);
  PutInbox("000100001_PN000.NP5", "once^_-_^\r\n");
  // The timer's call comes inside the pass's own ticks; it is one call, as
  // the queue timer makes it (a loop of calls there would nest the ticks
  // within each other as deep as the pass is long).
  int nested = 0;
  sim.startTimer(50, [&] {
    ++nested;
    DistributeQueue();
  });
  Distribute();
  EXPECT_GT(nested, 0);
  EXPECT_EQ(List(Folder("Widearea")).size(), 2u);
}

// An inbox of other programs' files is listed again as soon as it changes:
// a queue file put there after an idle pass goes out at the next pass.
TEST_F(Distributor, IdleInboxSeesANewFileAtOnce) {
  Save(Device(1, "4", "2", "W"));
  for (int i = 0; i < 3; ++i) PutInbox("other-" + std::to_string(i) + ".dat", "x");
  // Long enough for the folder's change time to be trusted by the idle pass.
  ::usleep(150000);
  Distribute();
  Distribute();
  PutInbox("000100001_PC001.NP5", "new^_-_^\r\n");
  Distribute();
  EXPECT_EQ(ReadText(OnlyFile(Folder("Widearea"), R"(0001\d{5}_PC001\.NP5)")), "new\r\n");
  ::usleep(150000);
  Distribute();
  ASSERT_EQ(::unlink(OnlyFile(Folder("Widearea"), R"(0001\d{5}_PC001\.NP5)").c_str()), 0);
  PutInbox("000100002_PC001.NP5", "again^_-_^\r\n");
  Distribute();
  EXPECT_EQ(ReadText(OnlyFile(Folder("Widearea"), R"(0001\d{5}_PC001\.NP5)")), "again\r\n");
}

// Another program writes its file in steps: a text whose first line has no
// end yet waits while it is young, then goes out whole; an old one goes out as
// it stands, and an empty one is logged and deleted once it is old.
TEST_F(Distributor, HalfWrittenTextWaitsWhileYoung) {
  Save(Device(1, "4", "2", "W"));
  const std::string a = Inbox() + "/000100001_PC001.NP5", b = Inbox() + "/000100002_PC001.NP5";
  PutInbox("000100001_PC001.NP5", "abc");
  PutInbox("000100002_PC001.NP5", "");
  SetModified(a, sim.now() - std::chrono::seconds(1));
  SetModified(b, sim.now() + std::chrono::seconds(2));  // a partner's clock a little ahead
  Distribute();
  EXPECT_TRUE(List(Folder("Widearea")).empty());
  EXPECT_EQ(List(Inbox()).size(), 2u);
  EXPECT_EQ(ErrorLog(), "");

  WriteText(a, "abcdef^_-_^\r\n");
  SetModified(a, sim.now() - std::chrono::seconds(1));
  Distribute();
  EXPECT_EQ(ReadText(OnlyFile(Folder("Widearea"), R"(0001\d{5}_PC001\.NP5)")), "abcdef\r\n");
  EXPECT_EQ(List(Inbox()), std::vector<std::string>{"000100002_PC001.NP5"});
  EXPECT_EQ(ErrorLog(), "");

  PutInbox("000100003_PC001.NP5", "stuck");
  sim.advance(2 * queuefiles::kHalfWrittenAge);
  SetModified(Inbox() + "/000100003_PC001.NP5", sim.now() - queuefiles::kHalfWrittenAge);
  Distribute();
  EXPECT_TRUE(List(Inbox()).empty());
  EXPECT_EQ(List(Folder("Widearea")).size(), 2u);
  EXPECT_NE(ErrorLog().find("Err #:62"), std::string::npos);
}

// A name another writer has claimed and not yet given its file (an empty
// file without permissions: a placement on a share without hard links leaves
// it there for a moment, a writer stopped in between for good) is no page,
// whatever its kind and its age: the distributor leaves it without a word and
// a move to the partner passes it over. Once its whole file has taken the
// name, the page goes out.
TEST_F(Distributor, ANameClaimedIsNoPageUntilItsWholeFileTakesIt) {
  Save(Device(1, "4", "2", "W"));
  for (const char* name : {"000100001_PC001.NP5", "000100002_PC001.VO5"}) {
    const std::string path = Inbox() + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0);
    ASSERT_GE(fd, 0);
    ::close(fd);
    SetModified(path, sim.now() - std::chrono::hours(1));
  }
  Distribute();
  EXPECT_TRUE(List(Folder("Widearea")).empty());
  EXPECT_EQ(List(Inbox()).size(), 2u);
  EXPECT_EQ(ErrorLog(), "");
  files::MakeDirs(partner + "/MsgQueue");
  EXPECT_EQ(queuefiles::MoveInbox(Inbox(), partner + "/MsgQueue", "T1").moved, 0);
  EXPECT_EQ(List(Inbox()).size(), 2u);
  EXPECT_TRUE(List(partner + "/MsgQueue").empty());

  WriteText(Inbox() + "/.whole", "whole^_-_^\r\n");
  ASSERT_EQ(::rename((Inbox() + "/.whole").c_str(), (Inbox() + "/000100001_PC001.NP5").c_str()), 0);
  Distribute();
  EXPECT_EQ(ReadText(OnlyFile(Folder("Widearea"), R"(0001\d{5}_PC001\.NP5)")), "whole\r\n");
  EXPECT_EQ(List(Inbox()), std::vector<std::string>{"000100002_PC001.VO5"});
  EXPECT_EQ(ErrorLog(), "");
}

// A full disk loses nothing: the pass stops at the copy that found no space,
// the message stays in the inbox, the error is logged once, and everything
// arrives once there is room again. A log that cannot be written goes to
// standard error. Needs a small file system of its own (tmpfs).
TEST_F(Distributor, FullDiskKeepsTheMessageForTheNextPass) {
  const std::string mnt = dataDir.path() + "/small";
  files::MakeDirs(mnt);
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno) << ")";
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mnt};
  gDatabasePath = mnt;
  files::MakeDirs(mnt + "/MsgQueue/Widearea");
  WriteText(mnt + "/Devices.DBS", "");
  DeviceRecord d = Device(1, "4", "2", "W");
  d.Repeat = 1;
  Save(d);
  const std::string inbox = mnt + "/MsgQueue", widearea = mnt + "/MsgQueue/Widearea";
  for (int i = 1; i <= 3; ++i)
    WriteText(inbox + "/00010000" + std::to_string(i) + "_PC001.NP5", "page " + std::to_string(i) + "^_-_^\r\n");
  // Fill what is left.
  {
    int fd = ::open((mnt + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
  }
  Distribute();
  Distribute();
  EXPECT_EQ(List(inbox).size(), 3u) << "nothing is deleted unsent";
  EXPECT_TRUE(List(widearea).empty());
  std::string log = ErrorLog();
  EXPECT_NE(log.find("Err #:61"), std::string::npos) << log;
  size_t first = log.find("distribution stops and the message stays in the inbox");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("distribution stops", first + 1), std::string::npos) << "logged once while the disk is full";

  // The log on the full disk too: its entries go to standard error.
  gProgramFolder = mnt;
  testing::internal::CaptureStderr();
  LogError("first", "T1", false);
  LogError("second", "T2", false);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("1 entry lost since the last report, the latest [T1]: first"), std::string::npos) << err;
  EXPECT_EQ(err.find("second"), std::string::npos) << "at most one report a minute";
  sim.advance(std::chrono::seconds(61));
  testing::internal::CaptureStderr();
  LogError("third", "T3", false);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("2 entries lost since the last report, the latest [T3]: third"),
            std::string::npos);
  gProgramFolder = programDir.path();

  ASSERT_EQ(::unlink((mnt + "/filler").c_str()), 0);
  Distribute();
  EXPECT_TRUE(List(inbox).empty());
  std::multiset<std::string> lines;
  for (const auto& n : List(widearea)) lines.insert(ReadText(widearea + "/" + n));
  for (int i = 1; i <= 3; ++i) {
    const std::string page = "page " + std::to_string(i);
    EXPECT_EQ(lines.count(page + "\r\n"), 1u) << page;
    EXPECT_EQ(lines.count(page + " (#1)\r\n"), 1u) << page;
  }
  for (const auto& n : List(inbox)) EXPECT_NE(n.rfind(".~tmp", 0), 0u) << n;
}

// The same across a full disk: the passes that find no space tell nothing of
// the page's failed target; the one that distributes it tells it once.
TEST_F(Distributor, AFailureIsToldOnceAcrossAFullDisk) {
  const std::string mnt = dataDir.path() + "/small";
  files::MakeDirs(mnt);
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno) << ")";
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mnt};
  FakeMonitor monitor;
  gMonitorOn = true;
  SetSystemMonitorView(&monitor);
  gDatabasePath = mnt;
  files::MakeDirs(mnt + "/MsgQueue/Widearea");
  WriteText(mnt + "/Devices.DBS", "");
  DeviceRecord group = Device(10, "4", "2", "W");
  group.IsGroup = "Y";
  group.GroupNo = "21";
  DeviceRecord noOutput = Device(11, "4", "2", "R"), served = Device(12, "4", "2", "W");
  for (DeviceRecord* m : {&noOutput, &served}) m->Group1 = "21";
  SaveAll({group, noOutput, served});
  const std::string inbox = mnt + "/MsgQueue";
  WriteText(inbox + "/001000001_PN000.NP5", "Stand by^_-_^\r\n");
  {
    int fd = ::open((mnt + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  Distribute();
  Distribute();
  ASSERT_EQ(List(inbox), std::vector<std::string>{"001000001_PN000.NP5"});
  EXPECT_TRUE(FailureRowDevices(monitor).empty()) << "not told while the page stays";

  ASSERT_EQ(::unlink((mnt + "/filler").c_str()), 0);
  Distribute();
  EXPECT_TRUE(List(inbox).empty());
  EXPECT_EQ(List(mnt + "/MsgQueue/Widearea").size(), 1u);
  EXPECT_EQ(FailureRowDevices(monitor), (std::multiset<std::string>{"0011"}));
  EXPECT_EQ(ArchivedThirdFields(mnt + "/MsgArchive/PageFailed"),
            (std::map<std::string, std::vector<std::string>>{{"0011", {"2"}}}));
  EXPECT_EQ(Occurrences(ErrorLog(), "Queue file 001000001_PN000.NP5 was not sent"), 1u) << ErrorLog();
  SetSystemMonitorView(nullptr);
}

// An orderly stop (or a Save) that comes in the pause between two copies
// writes the file in hand's copies that are left at once, and the file
// ends: nothing of it goes twice after the next start, nothing is lost. The
// next file stays in the inbox for the next start.
TEST_F(Distributor, FinishingTheFileInHandWritesItsCopiesLeftAtOnce) {
  DeviceRecord d = Device(1, "4", "2", "W");
  d.Repeat = 2;
  Save(d);
  PutInbox("000100001_PN000.NP5", "first^_-_^\r\n");
  PutInbox("000100002_PN000.NP5", "second^_-_^\r\n");
  DistributeQueue();
  ASSERT_EQ(List(Folder("Widearea")).size(), 1u);
  ASSERT_TRUE(DistributorHoldsFile());
  FinishFileInHand();
  std::set<std::string> lines;
  for (const auto& n : List(Folder("Widearea"))) lines.insert(ReadText(Folder("Widearea") + "/" + n));
  EXPECT_EQ(lines, (std::set<std::string>{"first\r\n", "first (#1)\r\n", "first (#2)\r\n"}));
  EXPECT_EQ(List(Inbox()), std::vector<std::string>{"000100002_PN000.NP5"});
  FinishFileInHand();  // nothing in hand: nothing more
  EXPECT_EQ(List(Folder("Widearea")).size(), 3u);
  EXPECT_EQ(List(Inbox()), std::vector<std::string>{"000100002_PN000.NP5"});
}

// A first line of 200 MB is read up to the bound: memory does not grow with it.
TEST_F(Distributor, HugeFirstLineIsCutWithoutReadingTheFile) {
  Save(Device(1, "4", "2", "W"));
  const std::string path = Inbox() + "/000100001_PC001.NP5";
  {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::string start(1 << 20, 'x');
    ASSERT_EQ(::write(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
    ASSERT_EQ(::ftruncate(fd, 200LL << 20), 0);  // the rest a hole: no CR anywhere
    ::close(fd);
  }
  SetModified(path, sim.now() - std::chrono::minutes(1));
  auto peakKb = [] {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
  };
  const long before = peakKb();
  Distribute();
  EXPECT_LT(peakKb() - before, 32 * 1024) << "peak resident memory grew by more than 32 MB";
  const std::string copy = ReadText(OnlyFile(Folder("Widearea"), R"(0001\d{5}_PC001\.NP5)"));
  EXPECT_EQ(copy, std::string(queuefiles::kMaxFirstLine, 'x') + "\r\n");
  EXPECT_NE(ErrorLog().find("longer than 65536 bytes"), std::string::npos);
}

// A second process queues messages into the same inbox while this one
// distributes: every message arrives once and whole.
TEST_F(Distributor, TwoWritersIntoOneInbox) {
  Save(Device(1, "4", "2", "W"));
  constexpr int kMessages = 150;
  const std::string filler(3000, 'x');
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SeedRandomNo(static_cast<uint64_t>(::getpid()));
    for (int i = 0; i < kMessages; ++i) {
      QueueMessage m;
      m.DeviceID = "0001";
      m.Text = "msg " + std::to_string(i) + " " + filler;
      m.Priority = 5;
      m.Source = "PC009";
      QueueAlert(m);
    }
    ::_exit(0);
  }
  int status = 0;
  bool childDone = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    Distribute();
    if (!childDone && ::waitpid(child, &status, WNOHANG) == child) childDone = true;
    if (childDone) {
      Distribute();
      if (List(Inbox()).empty()) break;
    }
  }
  if (!childDone) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the writing process did not finish";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(List(Inbox()).empty());
  std::set<int> got;
  for (const auto& n : List(Folder("Widearea"))) {
    std::string text = ReadText(Folder("Widearea") + "/" + n);
    std::smatch mm;
    ASSERT_TRUE(std::regex_match(text, mm, std::regex("msg (\\d+) x{3000}\r\n"))) << n << " holds " << text.size()
                                                                                    << " bytes";
    got.insert(std::stoi(mm[1]));
  }
  EXPECT_EQ(got.size(), static_cast<size_t>(kMessages));
  EXPECT_EQ(ErrorLog(), "");
}

}  // namespace
}  // namespace orv::test

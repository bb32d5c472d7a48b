// Backup of the record files into the partner's folder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/hanging_share.h"
#include "core/folder_probe.h"
#include "core/settings.h"
#include "core/timers.h"
#include "record_fixtures.h"
#include "records/backup.h"
#include "support/held_folder.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// Every file and folder below root, by its path there, with its bytes (a
// folder's are empty).
std::map<std::string, std::string> TreeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(e.path(), root).string();
    tree[name] = e.is_directory() ? std::string("/") : ReadText(e.path().string());
  }
  return tree;
}

class BackupTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    gSecondaryPath = partner.path();
    // The configured master, active: the server that backs up.
    gMasterConfigured = true;
    StartTickTimer(50);
  }
  void TearDown() override {
    StopTickTimer();
    DataFolderTest::TearDown();
  }
  // Two generations of copies in the secondary folder, a newer one in the
  // data folder at dataRoot.
  void ThreeGenerations(const std::string& dataRoot) {
    files::MakeDirs(dataRoot + "/System");
    WriteText(dataRoot + "/Devices.DBS", "devices 3");
    WriteText(dataRoot + "/System/PPM_Alarm.DBS", "alarms 3");
    files::MakeDirs(partner.file("System"));
    WriteText(partner.file("Devices.DBS"), "devices 2");
    WriteText(partner.file("Devices.BAK"), "devices 1");
    WriteText(partner.file("System/PPM_Alarm.DBS"), "alarms 2");
    WriteText(partner.file("System/PPM_Alarm.BAK"), "alarms 1");
  }
  int logEntries(const std::string& tag) const {
    std::string log = logText();
    int n = 0;
    for (size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1)) ++n;
    return n;
  }
  TempDir partner;
};

// Each says why, in the log and to the caller.
TEST_F(BackupTest, EqualOrMissingSecondaryFolderTouchesNothing) {
  WriteText(data.file("Devices.DBS"), "devices");
  std::string stoppedBy;
  gSecondaryPath = gDatabasePath;
  EXPECT_FALSE(BackupDatabases(true, &stoppedBy));
  EXPECT_FALSE(fs::exists(data.file("Devices.BAK")));
  const std::string same =
      "The backup into " + data.path() + " was not made: it is the data folder " + data.path() + " itself";
  EXPECT_EQ(stoppedBy.rfind(same, 0), 0u) << stoppedBy;
  gSecondaryPath = partner.file("Gone");
  EXPECT_FALSE(BackupDatabases(true, &stoppedBy));
  const std::string gone = "The backup into " + partner.file("Gone") + " was not made: the folder does not exist";
  EXPECT_EQ(stoppedBy.rfind(gone, 0), 0u) << stoppedBy;
  EXPECT_TRUE(sim.messages.empty());
  for (const std::string& line : {same, gone}) EXPECT_NE(logText().find(line), std::string::npos) << logText();
}

TEST_F(BackupTest, OnlyFilesAlreadyInTheSecondaryFolderAreCopiedAndTheLastCopyIsKept) {
  WriteText(data.file("Devices.DBS"), "devices 1");
  WriteText(data.file("System/PPM_Alarm.DBS"), "alarms 1");
  WriteText(data.file("Messages.DBS"), "phrases 1");
  ASSERT_TRUE(BackupDatabases(false));
  EXPECT_EQ(ReadText(partner.file("Devices.DBS")), "devices 1");
  EXPECT_FALSE(fs::exists(partner.file("Devices.BAK")));
  EXPECT_FALSE(fs::exists(partner.file("System")));
  EXPECT_FALSE(fs::exists(partner.file("Messages.DBS")));

  files::MakeDirs(partner.file("System"));
  WriteText(partner.file("System/PPM_Alarm.DBS"), "old alarms");
  WriteText(partner.file("Messages.DBS"), "old phrases");
  WriteText(data.file("Devices.DBS"), "devices 2");
  ASSERT_TRUE(BackupDatabases(false));
  WriteText(data.file("Devices.DBS"), "devices 3");
  WriteText(data.file("System/PPM_Alarm.DBS"), "alarms 2");
  ASSERT_TRUE(BackupDatabases(false));
  EXPECT_EQ(ReadText(partner.file("Devices.DBS")), "devices 3");
  EXPECT_EQ(ReadText(partner.file("Devices.BAK")), "devices 2");
  EXPECT_EQ(ReadText(partner.file("System/PPM_Alarm.DBS")), "alarms 2");
  EXPECT_EQ(ReadText(partner.file("System/PPM_Alarm.BAK")), "alarms 1");
  EXPECT_EQ(ReadText(partner.file("Messages.DBS")), "phrases 1");
  EXPECT_EQ(ReadText(partner.file("Messages.BAK")), "phrases 1");
  EXPECT_FALSE(fs::exists(partner.file("System/PPM_Wireless.DBS")));
  for (auto& e : fs::recursive_directory_iterator(partner.path()))
    EXPECT_EQ(e.path().filename().string().find(".~tmp"), std::string::npos);
  EXPECT_TRUE(sim.messages.empty());
}

TEST_F(BackupTest, TwoRetriesPerCallThenEveryFailingStepIsAbandonedAtOnce) {
  // Neither file exists in the data folder: both copies fail.
  WriteText(partner.file("Devices.DBS"), "partner devices");
  files::MakeDirs(partner.file("System"));
  WriteText(partner.file("System/PPM_Wireless.DBS"), "partner wireless");
  auto start = sim.now();
  EXPECT_FALSE(BackupDatabases(false));
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(sim.now() - start).count();
  EXPECT_GE(waited, 6000);  // two waits of 60 ticks
  EXPECT_LT(waited, 7000);
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_EQ(logEntries("ID87"), 2);
  EXPECT_NE(logText().find("Err #:53 - "), std::string::npos);
  EXPECT_NE(logText().find(" ()"), std::string::npos);
  // What was there stays as it was: no copy was read, so none is replaced.
  EXPECT_EQ(ReadText(partner.file("Devices.DBS")), "partner devices");
  EXPECT_EQ(ReadText(partner.file("System/PPM_Wireless.DBS")), "partner wireless");
  EXPECT_FALSE(fs::exists(partner.file("Devices.BAK")));
  EXPECT_FALSE(fs::exists(partner.file("System/PPM_Wireless.BAK")));
}

// The nightly backup runs in steps on a timer of its own: the call returns at
// once, and its retries' pauses are later ticks while the other timers run.
TEST_F(BackupTest, ABackupInStepsHoldsNoPassThroughItsRetries) {
  WriteText(partner.file("Devices.DBS"), "partner devices");
  bool ended = false;
  int otherTicks = 0;
  const auto other = sim.startTimer(50, [&] { ++otherTicks; });
  const auto start = sim.now();
  StartBackup([&] { ended = true; });
  EXPECT_EQ(sim.now(), start) << "the call waited through its retries";
  EXPECT_FALSE(ended);
  EXPECT_EQ(logEntries("ID87"), 0);
  sim.advance(std::chrono::seconds(5));
  EXPECT_FALSE(ended) << "two pauses of 3 s come before the step is abandoned";
  sim.advance(std::chrono::seconds(2));
  sim.stopTimer(other);
  EXPECT_TRUE(ended);
  EXPECT_EQ(otherTicks, 140);
  EXPECT_EQ(logEntries("ID87"), 1);
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_EQ(ReadText(partner.file("Devices.DBS")), "partner devices");
  EXPECT_FALSE(fs::exists(partner.file("Devices.BAK")));
}

TEST_F(BackupTest, FailedCopyLeavesThePartnersFileInPlaceAndItIsBackedUpNextTime) {
  WriteText(partner.file("Devices.DBS"), "partner devices");
  files::MakeDirs(partner.file("System"));
  WriteText(partner.file("System/PPM_Alarm.DBS"), "partner alarms");
  // The alarm file is missing here for this run: its copy is abandoned.
  WriteText(data.file("Devices.DBS"), "devices 1");
  EXPECT_FALSE(BackupDatabases(false));
  EXPECT_EQ(ReadText(partner.file("Devices.DBS")), "devices 1");
  EXPECT_EQ(ReadText(partner.file("Devices.BAK")), "partner devices");
  EXPECT_EQ(ReadText(partner.file("System/PPM_Alarm.DBS")), "partner alarms");
  EXPECT_FALSE(fs::exists(partner.file("System/PPM_Alarm.BAK")));

  WriteText(data.file("System/PPM_Alarm.DBS"), "alarms 1");
  EXPECT_TRUE(BackupDatabases(false));
  EXPECT_EQ(ReadText(partner.file("System/PPM_Alarm.DBS")), "alarms 1");
  EXPECT_EQ(ReadText(partner.file("System/PPM_Alarm.BAK")), "partner alarms");
  // The backup copy is a file of its own: a later write to the current copy
  // in place leaves it alone.
  {
    std::ofstream out(partner.file("System/PPM_Alarm.DBS"), std::ios::binary | std::ios::in | std::ios::out);
    out << "ALARMS";
  }
  EXPECT_EQ(ReadText(partner.file("System/PPM_Alarm.BAK")), "partner alarms");
}

TEST_F(BackupTest, AbandonedStepIsShownWithItsLabelAndClosesItself) {
  WriteText(partner.file("Devices.DBS"), "partner devices");
  EXPECT_FALSE(BackupDatabases(true));
  ASSERT_EQ(sim.messages.size(), 1u);
  const MessageRequest& m = sim.messages[0];
  const std::string text =
      "Device database backup failed. \r\nPlease confirm that the Secondary Server Path exists and you have "
      "appropriate access permissions.";
  EXPECT_EQ(m.prompt, text);
  EXPECT_EQ(m.icon, 16);
  EXPECT_TRUE(m.timeOutOn);
  EXPECT_EQ(m.timeOutMs, 3000);
  EXPECT_NE(logText().find("(" + text + ")"), std::string::npos);
}

TEST_F(BackupTest, ReadOnlySecondaryFolderFailsWithoutLosingTheCopyThere) {
  WriteText(data.file("Devices.DBS"), "devices new");
  WriteText(partner.file("Devices.DBS"), "partner devices");
  ImmutableGuard guard(partner.path());
  if (!guard.ok()) GTEST_SKIP() << "this file system cannot make a folder read-only for root";
  EXPECT_FALSE(BackupDatabases(false));
  EXPECT_EQ(ReadText(partner.file("Devices.DBS")), "partner devices");
  EXPECT_NE(logText().find("Err #:75 - "), std::string::npos);
}

// The secondary folder is a share that hangs: the backup stops within the
// bound of its folder work, says so once, and copies nothing; the server is
// not held. Once the share answers the next backup is made. Its look, a
// read, is told as one that made nothing, whether it began (the first) or
// was refused before it began (the next, asked while the folder is known
// not to answer); the log says when the next backup is, or that none
// follows with Auto-Backup off.
TEST_F(BackupTest, ASecondaryFolderThatHangsStopsTheBackupNotTheServer) {
  WriteText(data.file("Devices.DBS"), "devices 1");
  FolderLookLimit() = std::chrono::milliseconds(200);
  HeldFolder hang(partner.path());
  const auto Occurrences = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  const std::string stopped = "The backup into " + partner.path() +
                              " stopped: the folder does not answer: nothing was read from it or written into it. ";
  const std::string nightly = "No backup was made; the next is made by the nightly upkeep between 03:00 and 04:00.";
  const std::string none =
      "No backup was made, and none follows: Auto-Backup Databases to Secondary Server is off.";
  std::string stoppedBy;
  gSystemSettings.RemoteBackup = true;
  EXPECT_FALSE(BackupDatabases(false, &stoppedBy));
  EXPECT_EQ(stoppedBy, FolderNotAnsweringText(partner.path()));
  EXPECT_FALSE(fs::exists(partner.file("Devices.DBS")));
  EXPECT_EQ(Occurrences(logText(), stopped + nightly), 1u) << logText();
  EXPECT_EQ(Occurrences(logText(), "may still be made"), 0u) << logText();
  gSystemSettings.RemoteBackup = false;
  EXPECT_FALSE(BackupDatabases(false, &stoppedBy)) << "no second wait while it hangs";
  EXPECT_EQ(stoppedBy, FolderNotAnsweringText(partner.path()));
  EXPECT_EQ(Occurrences(logText(), stopped + none), 1u) << logText();

  hang.Release();
  const std::string answers = "The folder " + partner.path() + " answers again";
  // The answer comes from the share's thread: waited for in real time.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (logText().find(answers) == std::string::npos && std::chrono::steady_clock::now() < end) sim.waitEvents(10);
  ASSERT_NE(logText().find(answers), std::string::npos) << logText();
  EXPECT_TRUE(BackupDatabases(false));
  EXPECT_EQ(ReadText(partner.file("Devices.DBS")), "devices 1");
  EXPECT_TRUE(sim.messages.empty());
}

// The secondary folder stops answering after the backup has looked at it:
// the step that writes it, begun, is refused within the bound, told as one
// that may still be made, and once the folder answers nothing of that
// refused step is written there (it was held before its first call).
TEST_F(BackupTest, AWriteStepRefusedByAHungSecondaryFolderIsNotMadeWhenItAnswers) {
  ThreeGenerations(data.path());
  const auto secondaryBefore = TreeOf(partner.path());
  FolderLookLimit() = std::chrono::milliseconds(200);
  std::atomic<bool> hangs{false};
  HeldFolder hang(partner.path(), [&hangs] { return hangs.load(); });
  bool ended = false;
  StartBackup([&] { ended = true; });
  ASSERT_FALSE(ended);
  hangs = true;
  sim.advance(std::chrono::seconds(1));
  ASSERT_TRUE(ended);
  EXPECT_NE(logText().find("The folder " + partner.path() + " does not answer"), std::string::npos) << logText();
  EXPECT_NE(logText().find("The backup into " + partner.path() +
                           " stopped: the folder does not answer; the step it did not answer may still be made"),
            std::string::npos)
      << logText();

  hang.Release();
  const std::string answers = "The folder " + partner.path() + " answers again";
  // The answer comes from the folder's thread once the held step returned:
  // waited for in real time.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (logText().find(answers) == std::string::npos && std::chrono::steady_clock::now() < end) sim.waitEvents(10);
  ASSERT_NE(logText().find(answers), std::string::npos) << logText();
  EXPECT_EQ(TreeOf(partner.path()), secondaryBefore);
}

// The nightly backup on a standby whose data folder, the master's share,
// hangs while it reads: the backup is refused within the bound, both
// folders are byte for byte as they were, the older backup copies of the
// secondary folder included, and the log says that no backup was made and
// when the next one is (the read made nothing: no "may still be made").
TEST_F(BackupTest, ABackupRefusedByAHungDataFolderLeavesBothFoldersAsTheyWere) {
  HangingShare share;
  if (!share.ok()) GTEST_SKIP() << share.why();
  const AnswerAtEnd answerAtEnd(share);
  const std::chrono::milliseconds bound(1000);
  StandbyOnShare(share, bound);
  gMasterConfigured = false;
  gSystemSettings.RemoteBackup = true;
  const std::string master = share.source() + "/data";
  ThreeGenerations(master);
  const auto dataBefore = TreeOf(master), secondaryBefore = TreeOf(partner.path());

  share.Hang();
  const Rescue rescue(share);
  std::string stoppedBy;
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(BackupDatabases(false, &stoppedBy));
  ExpectAnsweredInTime(share, std::chrono::steady_clock::now() - began, bound);
  EXPECT_EQ(stoppedBy, FolderNotAnsweringText(share.path()));
  EXPECT_NE(logText().find("The backup into " + partner.path() + " stopped: " + FolderNotAnsweringText(share.path()) +
                           " No backup was made; the next is made by the nightly upkeep between 03:00 and 04:00."),
            std::string::npos)
      << logText();
  share.Answer();
  EXPECT_EQ(TreeOf(partner.path()), secondaryBefore);
  EXPECT_EQ(TreeOf(master), dataBefore);
}

// A master whose Secondary Path says that another master is active there
// (its partner took over while it was away) backs nothing up into that
// folder, the partner's live data folder: told by one log line that says
// why, and both folders are byte for byte as they were.
TEST_F(BackupTest, NothingIsBackedUpIntoAFolderWhoseMasterIsActive) {
  ThreeGenerations(data.path());
  WriteText(partner.file("Mode.txt"), "1\r\n");
  const auto dataBefore = TreeOf(data.path()), secondaryBefore = TreeOf(partner.path());
  std::string stoppedBy;
  EXPECT_FALSE(BackupDatabases(true, &stoppedBy));
  const std::string notMade = "The backup into " + partner.path() +
                              " was not made: the Mode.txt of the Secondary Path " + partner.path() +
                              " says that another master is active there";
  EXPECT_EQ(stoppedBy.rfind(notMade, 0), 0u) << stoppedBy;
  EXPECT_NE(logText().find(notMade), std::string::npos) << logText();
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_EQ(TreeOf(data.path()), dataBefore);
  EXPECT_EQ(TreeOf(partner.path()), secondaryBefore);
}

// The partner takes over after the backup has read the data folder and
// before it writes the secondary folder: its Mode.txt, asked again at the
// write, stops the backup with the secondary folder (now the partner's live
// data folder) as it was.
TEST_F(BackupTest, APartnerThatTakesOverBeforeTheWriteGetsNothingWritten) {
  ThreeGenerations(data.path());
  const auto secondaryBefore = TreeOf(partner.path());
  bool ended = false;
  StartBackup([&] { ended = true; });
  ASSERT_FALSE(ended);
  WriteText(partner.file("Mode.txt"), "1\r\n");
  auto expected = secondaryBefore;
  expected["Mode.txt"] = "1\r\n";
  sim.advance(std::chrono::seconds(1));
  ASSERT_TRUE(ended);
  EXPECT_EQ(TreeOf(partner.path()), expected);
  EXPECT_NE(logText().find("The backup into " + partner.path() + " was not made: the Mode.txt of the Secondary Path"),
            std::string::npos)
      << logText();
}

// The nightly backup has read the data folder when the server's role or its
// folders change before its next step: it writes nothing more into the
// secondary folder (which after a take-over is the new master's live data
// folder), and says so in one log line.
TEST_F(BackupTest, ABackupWhoseRoleOrFoldersChangeBetweenTwoStepsWritesNothingMore) {
  TempDir elsewhere;
  struct Change {
    const char* what;
    bool master;  // the role the backup begins in
    std::function<void()> made;
  };
  const std::vector<Change> changes = {
      {"a step-down", true, [] { gIsMasterServer = false; }},
      {"a take-over", false,
       [] {
         gIsMasterServer = true;
         gDatabasePath = gSecondaryPath;
       }},
      {"a Save naming another secondary folder", true, [&] { gSecondaryPath = elsewhere.path(); }},
  };
  const std::string stopped = "The backup into " + partner.path() + " stopped: this server's role or its folders "
                              "changed since it began";
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    gIsMasterServer = c.master;
    gDatabasePath = data.path();
    gSecondaryPath = partner.path();
    ThreeGenerations(data.path());
    const auto dataBefore = TreeOf(data.path()), secondaryBefore = TreeOf(partner.path());
    const int before = logEntries(stopped);
    bool ended = false;
    StartBackup([&] { ended = true; });
    ASSERT_FALSE(ended) << "the backup wrote the secondary folder in the step that read the data folder";
    c.made();
    sim.advance(std::chrono::seconds(1));
    ASSERT_TRUE(ended);
    EXPECT_EQ(TreeOf(partner.path()), secondaryBefore);
    EXPECT_EQ(TreeOf(data.path()), dataBefore);
    EXPECT_EQ(logEntries(stopped), before + 1) << logText();
  }
  // The same backup for an unchanged server is made.
  gIsMasterServer = true;
  gDatabasePath = data.path();
  gSecondaryPath = partner.path();
  bool ended = false;
  StartBackup([&] { ended = true; });
  sim.advance(std::chrono::seconds(1));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ReadText(partner.file("Devices.DBS")), "devices 3");
  EXPECT_EQ(ReadText(partner.file("Devices.BAK")), "devices 2");
}

}  // namespace
}  // namespace orv::test

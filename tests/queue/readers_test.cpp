#include "queue/readers.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "app/hanging_share.h"
#include "core/helpers.h"
#include "core/startup.h"
#include "queue/page_reports.h"
#include "queue/pccard.h"
#include "queue/pages_in_hand.h"
#include "queue/queue_files.h"
#include "queue/queue_sweep.h"
#include "monitor/failure_rows.h"
#include "queue_fixture.h"

namespace orv::test {
namespace {

class Readers : public QueueTest {
 protected:
  // The devices the files name are in the device file (a page for a device
  // that is not fails; its own test).
  void SetUp() override {
    QueueTest::SetUp();
    for (int id : {1, 2, 3, 4, 5, 12, 13}) Save(Device(id, "4", "2", "W"));
  }
  // Each file put is one second younger than the one before, in the order
  // given and across calls: its modification time is set back years to a
  // time of its own, so the ages differ whatever the file system's timestamp
  // granularity.
  void Put(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& fileList) {
    files::MakeDirs(folder);
    for (const auto& [name, bytes] : fileList) {
      WriteText(folder + "/" + name, bytes);
      SetAge(folder + "/" + name, nextAge_++);
    }
  }
  // Sets the modification time to the given second since the epoch.
  static void SetAge(const std::string& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }

 private:
  time_t nextAge_ = 1000000000;  // September 2001
};

struct Member {
  const char* name;
  const char* folder;
  std::function<bool(QueueMessage&)> read;
  bool removes;
  bool setsTime;
};

TEST_F(Readers, EachReaderTakesTheNextTextOfItsFolder) {
  const Member members[] = {
      {"Widearea", "Widearea", GetNextWideareaMessage, true, true},
      {"Leased", "Leased", GetNextLeasedMessage, true, false},
      {"TNPP", "TNPP", GetNextTNPPMessage, true, true},
      {"SerialOut", "SerialOut/COM003", [](QueueMessage& m) { return GetNextSerialOutMessage(m, 2); }, true, true},
      {"AudioOut", "AudioOut", GetNextAudioOutMessage, false, true},
      {"PABXOut", "PABXOut", GetNextPABXOutMessage, false, true},
      {"Email", "Email", GetNextEmailMessage, true, true},
  };
  for (const auto& r : members) {
    SCOPED_TRACE(r.name);
    gLastMessageTime = TimePoint{};
    const std::string folder = Folder(r.folder);
    Put(folder, {{"000412345_PC001.NP3", "Page text\r\n"}});
    QueueMessage m;
    ASSERT_TRUE(r.read(m));
    EXPECT_EQ(m.DeviceID, "0004");
    EXPECT_EQ(m.Source, "PC001");
    EXPECT_EQ(m.FileName, "000412345_PC001.NP3");
    EXPECT_EQ(m.VoicePath, folder + "/000412345_PC001.NP3");
    EXPECT_EQ(m.Text, "Page text");
    EXPECT_EQ(m.MessageType, 2);
    EXPECT_FALSE(m.IsVoice);
    EXPECT_FALSE(m.KeepFile);
    EXPECT_EQ(files::Exists(m.VoicePath), !r.removes);
    EXPECT_EQ(gLastMessageTime == sim.now(), r.setsTime);
    std::remove(m.VoicePath.c_str());
    QueueMessage untouched;
    untouched.Text = "as it was";
    EXPECT_FALSE(r.read(untouched));
    EXPECT_EQ(untouched.Text, "as it was");
  }
}

TEST_F(Readers, MissingFolderGivesNothing) {
  QueueMessage m;
  EXPECT_FALSE(GetNextWideareaMessage(m));
  EXPECT_FALSE(GetNextSerialOutMessage(m, 998));
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(Readers, HighestPriorityThenOldest) {
  // Listed by name: b (NP7, newest), c (NP7, oldest), d (NP5), e (NP9, younger than all but b).
  Put(Folder("Widearea"), {{"000300001_PN000.NP7", "c\r\n"},
                           {"000400001_PN000.NP5", "d\r\n"},
                           {"000500001_PN000.np9", "e\r\n"},
                           {"000200001_PN000.NP7", "b\r\n"}});
  std::vector<std::string> texts;
  QueueMessage m;
  while (GetNextWideareaMessage(m)) texts.push_back(m.Text);
  EXPECT_EQ(texts, (std::vector<std::string>{"e", "c", "b", "d"}));
}

TEST_F(Readers, HiddenNamesAreNeverTakenNorDeleted) {
  Put(Folder("Widearea"), {{".000100001_PN000.NP9", "hidden\r\n"}, {".tmp", "x"}, {"000200001_PN000.NP1", "b\r\n"}});
  QueueMessage m;
  ASSERT_TRUE(GetNextWideareaMessage(m));
  EXPECT_EQ(m.Text, "b");
  EXPECT_FALSE(GetNextWideareaMessage(m));
  EXPECT_TRUE(files::Exists(Folder("Widearea/.000100001_PN000.NP9")));
  EXPECT_TRUE(files::Exists(Folder("Widearea/.tmp")));
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(Readers, OverlongFirstLineIsSentCutAndLogged) {
  const std::string line(200 * 1024, 'x');
  Put(Folder("Widearea"), {{"000100001_PN000.NP5", line + "\r\nsecond\r\n"}});
  QueueMessage m;
  ASSERT_TRUE(GetNextWideareaMessage(m));
  EXPECT_EQ(m.Text, line.substr(0, queuefiles::kMaxFirstLine));
  EXPECT_NE(ErrorLog().find("longer than 65536 bytes"), std::string::npos) << ErrorLog();
}

TEST_F(Readers, SameAgeGoesByTheListing) {
  Put(Folder("Widearea"), {{"000300001_PN000.NP7", "c\r\n"}, {"000200001_PN000.NP7", "b\r\n"}});
  for (const char* name : {"000300001_PN000.NP7", "000200001_PN000.NP7"}) SetAge(Folder("Widearea/") + name, 5000);
  QueueMessage m;
  ASSERT_TRUE(GetNextWideareaMessage(m));
  EXPECT_EQ(m.Text, "b");
}

TEST_F(Readers, PriorityZeroComesLastAndForeignFilesGo) {
  Put(Folder("Widearea"), {{"000100001_PN000.NP0", "zero\r\n"}, {"ABC.TXT", "junk"}});
  Put(Folder("Widearea"), {{"000100002_PN000.NP3", "three\r\n"}});
  QueueMessage m;
  ASSERT_TRUE(GetNextWideareaMessage(m));
  EXPECT_EQ(m.Text, "three");
  EXPECT_FALSE(files::Exists(Folder("Widearea/ABC.TXT")));
  ASSERT_TRUE(GetNextWideareaMessage(m));
  EXPECT_EQ(m.Text, "zero");
  // Both pages stay on disk, in the output's hands, until their ends are reported.
  EXPECT_EQ(List(Folder("Widearea")),
            (std::vector<std::string>{".InHand.000100001_PN000.NP0", ".InHand.000100002_PN000.NP3"}));
}

TEST_F(Readers, FirstLineOnly) {
  struct Case {
    std::string bytes, text;
  } cases[] = {{"A\r\nB", "A"}, {"A\nB\r", "A B"}, {"A\n\nB", "A B"}, {"no end", "no end"}, {"\r\n", ""}};
  int digits = 1;
  for (const auto& c : cases) {
    // Each its own name: the page before it is still in hand.
    Put(Folder("TNPP"), {{"00010000" + std::to_string(digits++) + "_PN000.NP4", c.bytes}});
    QueueMessage m;
    ASSERT_TRUE(GetNextTNPPMessage(m));
    EXPECT_EQ(m.Text, c.text);
  }
}

// A page no device can take fails at once: shown, archived as failed with
// reason 1, logged under the reader's tag. Voice in a folder of a text-only
// service, and a device that is not in the device file.
TEST_F(Readers, PagesNoDeviceCanTakeAreArchivedAsFailed) {
  struct Case {
    const char* folder;
    std::vector<std::pair<std::string, std::string>> files;
    bool (*read)(QueueMessage&);
    const char* tag;
    const char* why;
  } cases[] = {
      {"Widearea", {{"000100001_PN000.WA5", "voice"}, {"000100002_PN000.VO5", "voice"}}, GetNextWideareaMessage, "ID94",
       "the service sends text only, not voice"},
      {"Email", {{"000100001_PN000.WA5", "voice"}, {"000100002_PN000.VO3", "voice"}}, GetNextEmailMessage, "ID146",
       "the service sends text only, not voice"},
      {"TNPP", {{"007700001_PN000.NP5", "text\r\n"}}, GetNextTNPPMessage, "ID102",
       "device 0077 is not in the device file"},
      {"AudioOut", {{"007700001_PN000.WA5", "voice"}}, GetNextAudioOutMessage, "ID105",
       "device 0077 is not in the device file"},
  };
  size_t failed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Put(Folder(c.folder), c.files);
    QueueMessage m;
    EXPECT_FALSE(c.read(m));
    EXPECT_TRUE(List(Folder(c.folder)).empty());
    failed += c.files.size();
    EXPECT_EQ(List(data + "/MsgArchive/PageFailed").size(), failed);
    const std::string log = ErrorLog();
    EXPECT_NE(log.find(std::string("Generated by: ") + c.tag), std::string::npos) << log;
    EXPECT_NE(log.find("Queue file " + c.files[0].first + " was not sent: " + c.why), std::string::npos) << log;
  }
}

TEST_F(Readers, SerialOutputHandsOutVoiceAndHonoursUsePriorities) {
  Put(Folder("SerialOut/COM001"), {{"000100001_PN000.VO4", "voice"}});
  QueueMessage m;
  ASSERT_TRUE(GetNextSerialOutMessage(m, 0));
  EXPECT_TRUE(m.IsVoice);
  EXPECT_TRUE(m.KeepFile);
  EXPECT_EQ(m.Text, "");
  QueueMessage again;
  ASSERT_TRUE(GetNextSerialOutMessage(again, 0));
  EXPECT_EQ(again.FileName, "000100001_PN000.VO4");
  std::remove(m.VoicePath.c_str());

  gSystemSettings.UsePriorities = false;
  Put(Folder("SerialOut/COM001"), {{"000200001_PN000.WA7", "voice"}, {"000100001_PN000.NP2", "text\r\n"}});
  ASSERT_TRUE(GetNextSerialOutMessage(m, 0));
  EXPECT_EQ(m.FileName, "000100001_PN000.NP2") << "the first listed, whatever its priority";
  EXPECT_EQ(m.Text, "text");
}

TEST_F(Readers, LiveVoiceGoesFirstOnlyToThePortWhoseFolderHoldsIt) {
  Put(Folder("SerialOut/COM001"), {{"000100001_PN000.NP9", "urgent\r\n"}});
  Put(Folder("SerialOut/COM002"), {{"001200001_PN000.NP1", "\r\n"}, {"001300001_PN000.NP9", "later\r\n"}});
  gLiveVoiceState = LiveVoiceState::kQueued;
  gLiveVoiceFile = Folder("SerialOut/COM002/001200001_PN000.NP1");
  QueueMessage m;
  // Port 1 asks first: its own page, not the live page of port 2.
  ASSERT_TRUE(GetNextSerialOutMessage(m, 0));
  EXPECT_FALSE(m.IsLiveVoice);
  EXPECT_EQ(m.Text, "urgent");
  // Port 2 gets the live page before its other pages, and it stays in place.
  QueueMessage live;
  ASSERT_TRUE(GetNextSerialOutMessage(live, 1));
  EXPECT_TRUE(live.IsLiveVoice);
  EXPECT_EQ(live.FileName, "001200001_PN000.NP1");
  EXPECT_EQ(live.VoicePath, gLiveVoiceFile);
  EXPECT_TRUE(files::Exists(gLiveVoiceFile));
  QueueMessage again;
  gLiveVoiceState = LiveVoiceState::kIdle;
  ASSERT_TRUE(GetNextSerialOutMessage(again, 1));
  EXPECT_FALSE(again.IsLiveVoice);
  EXPECT_EQ(again.Text, "later");
}

TEST_F(Readers, AudioOutputLeavesFilesForItsCaller) {
  Put(Folder("AudioOut"), {{"000100001_PN000.NP3", "say this\r\n"}, {"000200001_PN000.WA3", "voice"}});
  QueueMessage m;
  ASSERT_TRUE(GetNextAudioOutMessage(m));
  EXPECT_EQ(m.FileName, "000100001_PN000.NP3");
  EXPECT_FALSE(m.IsVoice);
  QueueMessage again;
  ASSERT_TRUE(GetNextAudioOutMessage(again));
  EXPECT_EQ(again.FileName, m.FileName);
  std::remove(m.VoicePath.c_str());
  ASSERT_TRUE(GetNextAudioOutMessage(m));
  EXPECT_TRUE(m.IsVoice);
  EXPECT_TRUE(m.KeepFile);
}

// A text that cannot be read (here: an empty file) is not handed out as an
// empty page: it fails (reason 1) with the read error, once, and the next
// file is handed out.
TEST_F(Readers, UnreadableChosenFileFailsInsteadOfAnEmptyPage) {
  FakeMonitor monitor;
  gMonitorOn = true;
  SetSystemMonitorView(&monitor);
  Put(Folder("Widearea"), {{"000100001_PN000.NP5", ""}, {"000200002_PN000.NP5", "next\r\n"}});
  QueueMessage m;
  EXPECT_FALSE(GetNextWideareaMessage(m));
  EXPECT_EQ(List(Folder("Widearea")), std::vector<std::string>{"000200002_PN000.NP5"});
  EXPECT_EQ(FailedReasons(), (std::map<std::string, std::vector<std::string>>{{"0001", {"1"}}}));
  EXPECT_EQ(FailureRowDevices(monitor), (std::multiset<std::string>{"0001"}));
  const std::string log = ErrorLog();
  EXPECT_EQ(Occurrences(log, "Queue file 000100001_PN000.NP5 was not sent: its text cannot be read (Err #:62"), 1u)
      << log;
  EXPECT_NE(log.find("ID94"), std::string::npos);
  ASSERT_TRUE(GetNextWideareaMessage(m));
  EXPECT_EQ(m.Text, "next");
  SetSystemMonitorView(nullptr);
}

// A file set aside (its page ended, but it could not be removed) is never
// handed out, not even when its folder is served again; the next one is.
TEST_F(Readers, AFileSetAsideIsNeverHandedOut) {
  Put(Folder("Leased"), {{"000100001_PN000.NP5", "ended\r\n"}, {"000200002_PN000.NP5", "next\r\n"}});
  SetAsideQueueFile(Folder("Leased") + "/000100001_PN000.NP5", "was failed by the sweep but cannot be removed", "ID91");
  QueueMessage m;
  ASSERT_TRUE(GetNextLeasedMessage(m));
  EXPECT_EQ(m.Text, "next");
  EXPECT_FALSE(GetNextLeasedMessage(m));
  // The page handed out is in the output's hands until its end is reported.
  EXPECT_EQ(List(Folder("Leased")), (std::vector<std::string>{".InHand.000200002_PN000.NP5", "000100001_PN000.NP5"}));
}

// The list of files set aside forgets a file removed by hand: at the next
// start, whichever file is asked about first.
TEST_F(Readers, TheListOfFilesSetAsideForgetsAFileThatIsGone) {
  Put(Folder("Leased"), {{"000100001_PN000.NP5", "gone\r\n"}, {"000200002_PN000.NP5", "kept\r\n"}});
  SetAsideQueueFile(Folder("Leased") + "/000100001_PN000.NP5", "has ended but cannot be removed", "ID91");
  SetAsideQueueFile(Folder("Leased") + "/000200002_PN000.NP5", "has ended but cannot be removed", "ID91");
  ASSERT_EQ(std::remove((Folder("Leased") + "/000100001_PN000.NP5").c_str()), 0);
  Restart();
  EXPECT_TRUE(IsSetAside(Folder("Leased") + "/000200002_PN000.NP5"));
  const std::string list = ReadText(gProgramFolder + "/SetAside.txt");
  EXPECT_EQ(list.find("000100001_PN000.NP5"), std::string::npos) << list;
  EXPECT_NE(list.find("000200002_PN000.NP5"), std::string::npos) << list;
}

TEST_F(Readers, AnEndedPageInHandThatCannotBeRemovedIsSetAsideOnce) {
  Put(Folder("Leased"), {{"000100001_PN000.NP5", "ended\r\n"}});
  QueueMessage m;
  ASSERT_TRUE(GetNextLeasedMessage(m));
  {
    ReadOnlyFolder readOnly(Folder("Leased"));
    if (!readOnly.ok()) GTEST_SKIP() << "this run cannot make a folder refuse changes (root without the immutable flag?)";
    ReportSentPage(QueueFileOf(m), 1, m.Text, "PN000", SentRow::kShow);
  }
  // Starts after that hand out nothing: the page went out once and its end is recorded.
  for (int start = 0; start < 2; ++start) {
    ReturnAllPagesInHand();
    EXPECT_FALSE(GetNextLeasedMessage(m));
  }
  EXPECT_EQ(List(Folder("Leased")), std::vector<std::string>{".InHand.000100001_PN000.NP5"});
  const std::string told = "Queue file .InHand.000100001_PN000.NP5 has ended but cannot be removed";
  const std::string log = ErrorLog();
  ASSERT_NE(log.find(told), std::string::npos) << log;
  EXPECT_EQ(log.find(told, log.find(told) + 1), std::string::npos) << log;
}

// A folder that refuses the rename in hand: the page is handed out all the
// same, once; the next call finds nothing while it is in hand.
TEST_F(Readers, ReadOnlyFolderKeepsTheFileForTheNextCall) {
  Put(Folder("Leased"), {{"000100001_PN000.NP5", "again\r\n"}});
  QueueMessage m;
  {
    ReadOnlyFolder readOnly(Folder("Leased"));
    if (!readOnly.ok()) GTEST_SKIP() << "this run cannot make a folder refuse new files (root without the immutable flag?)";
    ASSERT_TRUE(GetNextLeasedMessage(m));
    EXPECT_EQ(m.Text, "again");
  }
  EXPECT_NE(ErrorLog().find("ID95"), std::string::npos);
  EXPECT_FALSE(GetNextLeasedMessage(m));
  EXPECT_EQ(List(Folder("Leased")), std::vector<std::string>{"000100001_PN000.NP5"});
  ReportSentPage(QueueFileOf(m), 1, m.Text, "PN000", SentRow::kShow);
  EXPECT_EQ(List(Folder("Leased")), std::vector<std::string>{});
}

// A page whose name in hand is taken by something that is no page (a
// directory stands there) waits under a free queue name, never over it, and
// is taken under that name: handed out once, not again on later passes,
// removed at its end and never seen again; one whose end was not recorded is
// handed out again by a new start only.
TEST_F(Readers, APageWhoseNameInHandIsTakenIsHandedOutOnceUnderAFreeName) {
  const std::string name = "000100001_PN000.NP5";
  struct Case {
    const char* what;
    bool ended;       // its end is recorded before the new start
    size_t left;      // the folder's files after the new start
  } cases[] = {{"ended", true, 0}, {"not ended", false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = Folder("Leased");
    std::filesystem::remove_all(folder);
    Put(folder, {{name, "once\r\n"}});
    files::MakeDirs(folder + "/.InHand." + name + "/inside");
    QueueMessage m;
    // The pass that finds its name in hand taken renames it.
    EXPECT_FALSE(GetNextLeasedMessage(m));
    ASSERT_TRUE(GetNextLeasedMessage(m));
    EXPECT_EQ(m.Text, "once");
    EXPECT_NE(m.FileName, name);
    for (int pass = 0; pass < 3; ++pass) EXPECT_FALSE(GetNextLeasedMessage(m)) << "pass " << pass;
    EXPECT_EQ(List(folder), std::vector<std::string>{".InHand." + m.FileName});
    if (c.ended) {
      ReportSentPage(QueueFileOf(m), 1, m.Text, "PN000", SentRow::kShow);
      EXPECT_EQ(List(folder), std::vector<std::string>{});
    }
    // A new start.
    ReturnAllPagesInHand();
    EXPECT_EQ(List(folder).size(), c.left);
    EXPECT_EQ(GetNextLeasedMessage(m), !c.ended);
    EXPECT_FALSE(GetNextLeasedMessage(m));
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/.InHand." + name + "/inside"));
  }
}

// Two service folders holding pages of one name: each page in hand is its
// own, ended and handed back by its own folder and name.
TEST_F(Readers, PagesOfOneNameInTwoFoldersAreEachTheirOwn) {
  const std::string name = "000100001_PN000.NP5";
  Put(Folder("Leased"), {{name, "leased\r\n"}});
  Put(Folder("TNPP"), {{name, "tnpp\r\n"}});
  QueueMessage leased, tnpp;
  ASSERT_TRUE(GetNextLeasedMessage(leased));
  ASSERT_TRUE(GetNextTNPPMessage(tnpp));
  // The TNPP page ends: the Leased page stays in hand.
  ReportSentPage(QueueFileOf(tnpp), 1, tnpp.Text, "PN000", SentRow::kShow);
  EXPECT_EQ(List(Folder("TNPP")), std::vector<std::string>{});
  EXPECT_EQ(List(Folder("Leased")), std::vector<std::string>{".InHand." + name});
  // The Leased page goes back, and the Leased folder hands it out again.
  ReturnPageInHand(QueueFileOf(leased));
  EXPECT_EQ(List(Folder("Leased")), std::vector<std::string>{name});
  EXPECT_FALSE(GetNextTNPPMessage(tnpp));
  ASSERT_TRUE(GetNextLeasedMessage(leased));
  EXPECT_EQ(leased.Text, "leased");
}

// A page in hand and a new file of its queue name (put by hand, or by a
// writer while the page was in hand): neither replaces the other, whether
// the page goes back from its output or at a start, and each goes out once.
TEST_F(Readers, TwoPagesOfOneQueueNameEachGoOutOnce) {
  const std::string name = "000100001_PN000.NP5";
  const struct Case {
    const char* what;
    std::function<void(const std::string& page)> handBack;
  } cases[] = {{"its output lets it go", [](const std::string& page) { ReturnPageInHand(page); }},
               {"a new start", [](const std::string&) { ReturnAllPagesInHand(); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = Folder("Leased");
    std::filesystem::remove_all(folder);
    Put(folder, {{name, "first\r\n"}});
    QueueMessage m;
    ASSERT_TRUE(GetNextLeasedMessage(m));
    Put(folder, {{name, "second\r\n"}});
    c.handBack(QueueFileOf(m));
    std::multiset<std::string> sent;
    for (int pass = 0; pass < 4 && GetNextLeasedMessage(m); ++pass) {
      sent.insert(m.Text);
      ReportSentPage(QueueFileOf(m), 1, m.Text, "PN000", SentRow::kShow);
    }
    EXPECT_EQ(sent, (std::multiset<std::string>{"first", "second"}));
    EXPECT_EQ(List(folder), std::vector<std::string>{});
  }
  EXPECT_NE(ErrorLog().find("Queue file " + name + " in hand found a file of its name"), std::string::npos)
      << ErrorLog();
}

// A new file that a reader finds with the name of a page in hand waits under
// a free name and goes out once; the page in hand is not replaced.
TEST_F(Readers, ANewFileWithTheNameOfAPageInHandWaitsUnderAFreeName) {
  const std::string name = "000100001_PN000.NP5";
  const std::string folder = Folder("Leased");
  Put(folder, {{name, "first\r\n"}});
  QueueMessage first;
  ASSERT_TRUE(GetNextLeasedMessage(first));
  Put(folder, {{name, "second\r\n"}});
  QueueMessage second;
  // The pass that finds the clash renames the file; the next one takes it.
  EXPECT_FALSE(GetNextLeasedMessage(second));
  ASSERT_TRUE(GetNextLeasedMessage(second));
  EXPECT_EQ(second.Text, "second");
  EXPECT_NE(QueueFileOf(second), QueueFileOf(first));
  ReportSentPage(QueueFileOf(first), 1, first.Text, "PN000", SentRow::kShow);
  ReportSentPage(QueueFileOf(second), 1, second.Text, "PN000", SentRow::kShow);
  EXPECT_EQ(List(folder), std::vector<std::string>{});
  EXPECT_EQ(List(data + "/MsgArchive/PageSent").size(), 2u);
}

// An archive that cannot be written (a file stands where its folder should
// be: root writes through any mode bits): the page's end is not recorded, so
// its file stays, marked as ended, neither taken again nor handed back by a
// reset of its output or a new start, and it ends once when the archive can
// be written again: its line is written, not the page sent again.
TEST_F(Readers, APageWhoseArchiveLineCannotBeWrittenStaysUntilItCan) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "with a new start between" : "while the server runs");
    const std::string folder = Folder("Leased");
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(data + "/MsgArchive");
    Put(folder, {{"000100001_PN000.NP5", "kept\r\n"}});
    std::string notice;
    ArchiveRefusalNoticeHook() = [&](const std::string& text) { notice = text; };
    files::MakeDirs(data + "/MsgArchive");
    WriteText(data + "/MsgArchive/PageSent", "not a folder");
    QueueMessage m;
    ASSERT_TRUE(GetNextLeasedMessage(m));
    ReportSentPage(QueueFileOf(m), 1, m.Text, "PN000", SentRow::kShow);
    EXPECT_EQ(List(folder), std::vector<std::string>{".Ended.000100001_PN000.NP5"});
    EXPECT_NE(notice.find("The archive cannot be written"), std::string::npos) << notice;
    if (restart) {
      Restart();
      ReturnAllPagesInHand();
    }
    // Not handed out again: not by a reset of the outputs, not by a pass of
    // the retries while the archive stays blocked.
    ReturnPagesInHand([](const std::string&) { return true; });
    RetryHandOuts();
    RetryUnarchivedEnds();
    EXPECT_FALSE(GetNextLeasedMessage(m));
    EXPECT_EQ(List(folder), std::vector<std::string>{".Ended.000100001_PN000.NP5"});
    // The archive can be written again: the page ends once.
    ASSERT_EQ(std::remove((data + "/MsgArchive/PageSent").c_str()), 0);
    RetryUnarchivedEnds();
    RetryUnarchivedEnds();
    EXPECT_EQ(List(folder), std::vector<std::string>{});
    const std::vector<std::string> archived = List(data + "/MsgArchive/PageSent");
    ASSERT_EQ(archived.size(), 1u);
    EXPECT_NE(ReadText(data + "/MsgArchive/PageSent/" + archived[0]).find("Standard Device, 0001, kept"),
              std::string::npos);
    EXPECT_FALSE(GetNextLeasedMessage(m));
    if (!restart) {
      EXPECT_EQ(notice, "");
    }
    ArchiveRefusalNoticeHook() = nullptr;
  }
}

// A page's end whose archive file answered an error for its naming (a rename,
// or a hard link where the share keeps no file by a rename), the names there
// then telling nothing: its line is neither written nor to be written again.
// The page waits, marked, and no pass writes the line while the names do not
// tell; once they tell, the page ends with its line in the archive once: the
// file that was made (nothing beside it), or, not made, the line written anew.
// A new start meanwhile finds the naming in what the run before recorded
// (and the file its mark names): while the names cannot tell, the line is
// not written; also for a page whose mark could not be written (kept only in
// the program folder's list of unarchived ends).
TEST_F(Readers, APageWhoseArchiveFileNamingAnsweredAnErrorEndsWithItsLineOnce) {
  const struct {
    const char* way;  // the call that names the file: "rename", or "link" (no rename that keeps a file)
    const char* how;  // what the share did with it
    bool restart = false;  // a new start while the names do not tell
    bool unmarked = false;  // the page's mark could not be written
  } cases[] = {{"rename", "made"},         {"rename", "unmade"},       {"link", "made"},
               {"link", "unmade"},         {"rename", "made", true},   {"link", "unmade", true},
               {"rename", "made", true, true}, {"link", "made", true, true}, {"rename", "unmade", true, true}};
  std::map<std::string, std::unique_ptr<HangingShare>> shares;
  for (const auto& c : cases) {
    const std::string way = c.way;
    const std::string how = c.how;
    SCOPED_TRACE(way + " " + how + (c.restart ? ", a new start between" : "") + (c.unmarked ? ", unmarked" : ""));
    std::unique_ptr<HangingShare>& share = shares[way + (c.restart ? " restart" : "") + (c.unmarked ? " unmarked" : "")];
    if (!share) share = std::make_unique<HangingShare>(std::string(), ShareRefuses{false, way == "link"});
    if (!share->ok()) GTEST_SKIP() << share->why();
    // The archive lies on the share, the queue's folders do not.
    std::filesystem::remove_all(data + "/MsgArchive");
    std::filesystem::remove_all(share->source() + "/MsgArchive");
    files::MakeDirs(share->source() + "/MsgArchive/PageSent");
    std::filesystem::create_directory_symlink(share->path() + "/MsgArchive", data + "/MsgArchive");
    const std::string sent = share->source() + "/MsgArchive/PageSent";
    // A first file, by which the way the share names files is learned.
    ASSERT_EQ(files::WriteFileExclusive(share->path() + "/MsgArchive/PageSent/first.ARC", "first\r\n", 7, false).naming(),
              files::Naming::kMade);
    const std::string folder = Folder("Leased");
    std::filesystem::remove_all(folder);
    Put(folder, {{"000100001_PN000.NP5", "once\r\n"}});
    QueueMessage m;
    ASSERT_TRUE(GetNextLeasedMessage(m));
    share->ErrorAt(way, how);
    {
      std::unique_ptr<ReadOnlyFolder> refusing;
      if (c.unmarked) {
        refusing = std::make_unique<ReadOnlyFolder>(folder);
        if (!refusing->ok()) GTEST_SKIP() << "this run cannot make a folder refuse new names";
      }
      ReportSentPage(QueueFileOf(m), 1, m.Text, "PN000", SentRow::kShow);
    }
    ASSERT_TRUE(share->Blind());
    const std::vector<std::string> waiting{c.unmarked ? ".InHand.000100001_PN000.NP5" : ".Ended.000100001_PN000.NP5"};
    EXPECT_EQ(List(folder), waiting);
    // While the names do not tell, no pass writes the line again.
    RetryUnarchivedEnds();
    LookForLeftovers();
    sim.advance(std::chrono::milliseconds(10));
    if (c.restart) {
      Restart();
      ReturnAllPagesInHand();
      ResumeUnarchivedEnds();
    }
    RetryUnarchivedEnds();
    // The page waits (marked once the start could mark it).
    EXPECT_EQ(List(folder).size(), 1u) << ::testing::PrintToString(List(folder));
    EXPECT_EQ(List(folder).front().rfind(".", 0), 0u) << ::testing::PrintToString(List(folder));
    share->SeeAgain();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Until the page has ended and, but after a new start, what the naming
    // left beside its file has gone.
    const auto hidden = [&] {
      const std::vector<std::string> names = List(sent);
      return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; });
    };
    while ((!List(folder).empty() || (!c.restart && hidden())) && std::chrono::steady_clock::now() < until) {
      LookForLeftovers();
      sim.advance(std::chrono::milliseconds(10));
      RetryUnarchivedEnds();
      ::usleep(1000);
    }
    EXPECT_TRUE(List(folder).empty()) << ErrorLog();
    const std::vector<std::string> names = List(sent);
    int lines = 0;
    int others = 0;
    for (const std::string& n : names) {
      // What a forgotten naming left under its hidden name goes once it is
      // old (the look for leftovers): no reader takes it.
      if (n == "first.ARC" || (c.restart && n[0] == '.')) continue;
      if (ReadText(sent + "/" + n).find("Standard Device, 0001, once") != std::string::npos)
        ++lines;
      else
        ++others;
    }
    EXPECT_EQ(lines, 1) << ::testing::PrintToString(names) << ErrorLog();
    EXPECT_EQ(others, 0) << ::testing::PrintToString(names);
    EXPECT_FALSE(GetNextLeasedMessage(m));
  }
}

// A page that ended for two devices while the archive refused both lines is
// marked with them. The server is killed while it writes them, after the
// first: the next start writes the second, and the first no second time.
// (The name drawn for the second line is taken, so that the writer turns the
// message loop between the two lines: there the kill comes.)
TEST_F(Readers, AKillBetweenTwoLinesOfAMarkWritesEachLineOnce) {
  const std::string folder = Folder("Leased");
  Put(folder, {{"000100001_PN000.NP5", "two\r\n"}});
  const std::string sent = data + "/MsgArchive/PageSent";
  files::MakeDirs(data + "/MsgArchive");
  WriteText(sent, "not a folder");
  QueueMessage m;
  ASSERT_TRUE(GetNextLeasedMessage(m));
  {
    PageEndsTogether together(QueueFileOf(m));
    ReportSentPage(QueueFileOf(m), 1, "to one", "PN000", SentRow::kShow);
    ReportSentPage(QueueFileOf(m), 2, "to two", "PN000", SentRow::kShow);
  }
  ASSERT_EQ(List(folder), std::vector<std::string>{".Ended.000100001_PN000.NP5"});
  ASSERT_EQ(std::remove(sent.c_str()), 0);
  files::MakeDirs(sent);
  SeedRandomNo(83);
  const std::string first = sent + "/0001" + GetRandomNo() + ".ARC";
  WriteText(sent + "/0002" + GetRandomNo() + ".ARC", "another page's line\r\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SeedRandomNo(83);
    sim.setPumpStep(std::chrono::milliseconds(10));
    sim.startTimer(10, [&] {
      if (files::Exists(first)) ::raise(SIGKILL);
    });
    RetryUnarchivedEnds();
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the lines were written unkilled";
  ASSERT_TRUE(files::Exists(first));
  Restart();
  ResumeUnarchivedEnds();
  RetryUnarchivedEnds();
  EXPECT_TRUE(List(folder).empty());
  std::map<std::string, int> lines;
  for (const std::string& n : List(sent)) {
    const std::string text = ReadText(sent + "/" + n);
    for (const char* device : {"to one", "to two"})
      if (text.find(device) != std::string::npos) ++lines[device];
  }
  EXPECT_EQ(lines, (std::map<std::string, int>{{"to one", 1}, {"to two", 1}}));
}

// A new file under the queue name of a page that has ended and waits for its
// archive line is a page of its own: it is taken under new digits and ends
// once, and the ended page keeps its mark until its own line is written.
TEST_F(Readers, ANewFileWithTheNameOfAnEndedPageIsTakenUnderNewDigits) {
  const std::string name = "000100001_PN000.NP5";
  const std::string folder = Folder("Leased");
  Put(folder, {{name, "first\r\n"}});
  files::MakeDirs(data + "/MsgArchive");
  WriteText(data + "/MsgArchive/PageSent", "not a folder");
  QueueMessage first;
  ASSERT_TRUE(GetNextLeasedMessage(first));
  ReportSentPage(QueueFileOf(first), 1, first.Text, "PN000", SentRow::kShow);
  ASSERT_EQ(List(folder), std::vector<std::string>{".Ended." + name});
  Put(folder, {{name, "second\r\n"}});
  QueueMessage second;
  EXPECT_FALSE(GetNextLeasedMessage(second));
  ASSERT_TRUE(GetNextLeasedMessage(second));
  EXPECT_EQ(second.Text, "second");
  EXPECT_NE(QueueNameOf(QueueFileOf(second)), name);
  ASSERT_EQ(std::remove((data + "/MsgArchive/PageSent").c_str()), 0);
  ReportSentPage(QueueFileOf(second), 1, second.Text, "PN000", SentRow::kShow);
  EXPECT_EQ(List(folder), std::vector<std::string>{".Ended." + name});
  RetryUnarchivedEnds();
  EXPECT_EQ(List(folder), std::vector<std::string>{});
  EXPECT_EQ(List(data + "/MsgArchive/PageSent").size(), 2u);
}

// A page in hand whose folder refuses its hand-out at the start is tried
// again while the server runs: it waits as any page, counted by the sweep of
// a folder nothing serves, and is handed out once the folder allows it.
TEST_F(Readers, APageInHandWhoseHandOutFailedIsTriedAgainWhileTheServerRuns) {
  const std::string name = "000100001_PN000.NP5";
  const std::string folder = Folder("Leased");
  Put(folder, {{name, "late\r\n"}});
  // Come now: its five minutes in a folder nothing serves have begun.
  SetAge(folder + "/" + name,
         std::chrono::duration_cast<std::chrono::seconds>(runtime().now().time_since_epoch()).count());
  QueueMessage m;
  ASSERT_TRUE(GetNextLeasedMessage(m));
  std::vector<UnservedNotice> notices;
  {
    ReadOnlyFolder readOnly(folder);
    if (!readOnly.ok()) GTEST_SKIP() << "this run cannot make a folder refuse changes (root without the immutable flag?)";
    // A new start.
    ReturnAllPagesInHand();
    for (int pass = 0; pass < 3; ++pass) RetryHandOuts();
    EXPECT_EQ(List(folder), std::vector<std::string>{".InHand." + name});
    SweepUnservedFolders([](const std::string& f) { return f != "Leased"; },
                         [&](const UnservedNotice& n) { notices.push_back(n); });
  }
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].line.find("Leased: 1 page(s) unserved"), std::string::npos) << notices[0].line;
  EXPECT_EQ(Occurrences(ErrorLog(), "in hand could not be handed out again"), 1u) << ErrorLog();
  RetryHandOuts();
  EXPECT_EQ(List(folder), std::vector<std::string>{name});
  ASSERT_TRUE(GetNextLeasedMessage(m));
  EXPECT_EQ(m.Text, "late");
  ReportSentPage(QueueFileOf(m), 1, m.Text, "PN000", SentRow::kShow);
  EXPECT_EQ(List(folder), std::vector<std::string>{});
}

}  // namespace
}  // namespace orv::test

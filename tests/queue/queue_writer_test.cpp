#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>

#include "app/hanging_share.h"
#include "core/folder_probe.h"
#include "core/log.h"
#include "core/work_scope.h"
#include "monitor/failure_rows.h"
#include "support/held_folder.h"
#include "queue/queue_files.h"
#include "queue_fixture.h"

namespace orv::test {
namespace {

class QueueWriter : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    pager = Device(1, "4", "2", "W");  // alphanumeric pager on the wide-area carrier
    display = Device(2, "5", "2", "S");
    display.SendViaPort = 3;
    toneSpeaker = Device(3, "1", "1", "S");
    SaveAll({pager, display, toneSpeaker});
  }
  QueueMessage Text(const std::string& id, const std::string& text, int priority = 5,
                    const std::string& source = "PN000") {
    QueueMessage m;
    m.DeviceID = id;
    m.Text = text;
    m.Priority = priority;
    m.Source = source;
    return m;
  }
  DeviceRecord pager, display, toneSpeaker;
};

TEST_F(QueueWriter, TextFilesAreNamedAndWrittenExactly) {
  struct Case {
    std::string text, source;
    int priority;
    bool noMarker;
    std::string name, body;
    int storedPriority;
  } cases[] = {
      {"Hello", "PN000", 5, false, R"(0001\d{5}_PN000\.NP5)", "Hello^_-_^\r\n", 5},
      {"Hello", "PN000", 0, false, R"(0001\d{5}_PN000\.NP1)", "Hello^_-_^\r\n", 1},
      {"Hello", "PS000", 0, false, R"(0001\d{5}_PS000\.NP0)", "Hello\r\n", 0},
      {"Hello", "PS012", 0, false, R"(0001\d{5}_PS012\.NP0)", "Hello^_-_^\r\n", 0},
      {"Hello", "PC004", 12, false, R"(0001\d{5}_PC004\.NP9)", "Hello^_-_^\r\n", 9},
      {"Hello", "PN000", 3, true, R"(0001\d{5}_PN000\.NP3)", "Hello\r\n", 3},
      {"", "PN000", 4, false, R"(0001\d{5}_PN000\.NP4)", "^_-_^\r\n", 4},
      {"A\r\nB", "PA001", 2, false, R"(0001\d{5}_PA001\.NP2)", "A B^_-_^\r\n", 2},
      {"A\r\n\r\nB", "PW001", 2, false, R"(0001\d{5}_PW001\.NP2)", "A  B^_-_^\r\n", 2},
      {"A\r\rB\nC", "PN000", 2, false, R"(0001\d{5}_PN000\.NP2)", "A B C^_-_^\r\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QueueMessage m = Text("0001", c.text, c.priority, c.source);
    m.NoMarker = c.noMarker;
    EXPECT_EQ(QueueAlert(m), QueueOutcome::kQueued);
    std::string path = OnlyFile(Inbox(), c.name);
    EXPECT_EQ(ReadText(path), c.body);
    EXPECT_EQ(m.Priority, c.storedPriority);
    EXPECT_EQ(m.MessageType, 2);
    std::remove(path.c_str());
  }
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(QueueWriter, DeviceMessageReplacesTheTextWithoutMarker) {
  pager.Message = "Call the front desk";
  Save(pager);
  QueueMessage m = Text("0001", "ignored");
  m.UseDeviceMessage = true;
  QueueAlert(m);
  EXPECT_EQ(ReadText(OnlyFile(Inbox(), R"(0001\d{5}_PN000\.NP5)")), "Call the front desk\r\n");
}

TEST_F(QueueWriter, MissingOrDeletedDeviceWritesNothingAndSaysNothing) {
  DeviceRecord gone = Device(7, "4", "2", "W");
  gone.Deleted = "Y";
  Save(gone);
  for (std::string id : {"0007", "0050", "ABCD"}) {
    QueueMessage m = Text(id, "x");
    EXPECT_EQ(QueueAlert(m), QueueOutcome::kNotQueued) << id;
  }
  EXPECT_TRUE(List(Inbox()).empty());
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(QueueWriter, UserInformationGoesWhereTheSettingsSay) {
  gSystemSettings.Append = true;
  gSystemSettings.UserInfo = "  X  ";
  struct Case {
    int appendTo;
    std::string id, expected;
  } cases[] = {{1, "0002", "ABCDEFGXHIJ"}, {1, "0001", "XABCDEFGHIJ"}, {2, "0001", "ABCDEFGHIJX"},
               {3, "0001", "ABCDEFGHIJ"},  {1, "0003", "ABCDEFGHIJ"}};
  for (const auto& c : cases) {
    gSystemSettings.AppendTo = static_cast<uint8_t>(c.appendTo);
    QueueMessage m = Text(c.id, "ABCDEFGHIJ");
    m.AppendUserInfo = true;
    m.NoMarker = true;
    QueueAlert(m);
    EXPECT_EQ(m.Text, c.expected) << c.appendTo << " " << c.id;
  }
  gSystemSettings.Append = false;
  QueueMessage m = Text("0001", "ABCDEFGHIJ");
  m.AppendUserInfo = true;
  QueueAlert(m);
  EXPECT_EQ(m.Text, "ABCDEFGHIJ");
}

TEST_F(QueueWriter, NameCollisionDrawsNewDigits) {
  // The first draw of the seeded sequence names a file that exists already.
  SeedRandomNo(99);
  std::string first = GetRandomNo();
  WriteText(Inbox() + "/0001" + first + "_PN000.NP5", "older\r\n");
  SeedRandomNo(99);
  QueueMessage m = Text("0001", "new");
  QueueAlert(m);
  auto names = List(Inbox());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(ReadText(Inbox() + "/0001" + first + "_PN000.NP5"), "older\r\n");
}

// Every name the seeded draws can give is taken: the writer gives up after its
// bounded number of draws, logs why and writes nothing.
TEST_F(QueueWriter, EveryNameTakenIsLoggedAndNothingIsWritten) {
  SeedRandomNo(31);
  std::set<std::string> taken;
  for (int i = 0; i < queuefiles::kMaxNameDraws + 10; ++i) taken.insert("0001" + GetRandomNo() + "_PN000.NP5");
  for (const std::string& name : taken) WriteText(Inbox() + "/" + name, "taken\r\n");
  SeedRandomNo(31);
  QueueMessage m = Text("0001", "new");
  EXPECT_EQ(QueueAlert(m), QueueOutcome::kNotQueued);
  EXPECT_EQ(List(Inbox()).size(), taken.size());
  EXPECT_NE(ErrorLog().find("ID90"), std::string::npos) << ErrorLog();
  EXPECT_NE(ErrorLog().find("Err #:58"), std::string::npos) << ErrorLog();
}

class QueueWriterVoice : public QueueWriter {
 protected:
  void SetUp() override {
    QueueWriter::SetUp();
    localTxPager = Device(10, "4", "5", "T");  // user-recorded voice pager on the serial encoder
    localTxPager.SendViaPort = 1;
    cardPager = Device(11, "4", "5", "1");
    liveSpeaker = Device(12, "1", "3", "S");
    liveSpeaker.SendViaPort = 1;
    prerecorded = Device(13, "7", "1", "A");
    SaveAll({localTxPager, cardPager, liveSpeaker, prerecorded});
    recording = programDir.path() + "/MsgTemp.WAV";
  }
  QueueMessage Voice(const std::string& id, const std::string& path) {
    QueueMessage m = Text(id, "", 6);
    m.IsVoice = true;
    m.VoicePath = path;
    return m;
  }
  const std::string wav = std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + "voice bytes";
  DeviceRecord localTxPager, cardPager, liveSpeaker, prerecorded;
  std::string recording;
};

TEST_F(QueueWriterVoice, RecordingIsCopiedOnceByKind) {
  WriteText(recording, wav);
  QueueMessage m = Voice("0010", recording);
  QueueAlert(m);
  EXPECT_EQ(ReadText(OnlyFile(Inbox(), R"(0010\d{5}_PN000\.WA6)")), wav);
  EXPECT_FALSE(files::Exists(recording)) << "the operator's recording is used once";

  std::remove((Inbox() + "/" + List(Inbox())[0]).c_str());
  WriteText(recording, wav);
  m = Voice("0011", recording);
  QueueAlert(m);
  OnlyFile(Inbox(), R"(0011\d{5}_PN000\.WA6)");

  std::remove((Inbox() + "/" + List(Inbox())[0]).c_str());
  std::string other = programDir.path() + "/take.wav";
  WriteText(other, wav);
  m = Voice("0011", other);
  QueueAlert(m);
  OnlyFile(Inbox(), R"(0011\d{5}_PN000\.VO6)");
}

TEST_F(QueueWriterVoice, OtherVoiceKindsAndMissingRecordingsWriteNothing) {
  WriteText(recording, wav);
  QueueMessage m = Voice("0013", recording);
  QueueAlert(m);
  EXPECT_TRUE(List(Inbox()).empty());
  EXPECT_TRUE(files::Exists(recording));

  m = Voice("0010", programDir.path() + "/none.WAV");
  QueueAlert(m);
  EXPECT_TRUE(List(Inbox()).empty());
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(QueueWriterVoice, LiveVoiceRequestIsHandedOver) {
  gLiveVoiceState = LiveVoiceState::kRequested;
  WriteText(recording, wav);
  QueueMessage m = Voice("0012", recording);
  m.IsLiveVoice = true;
  QueueAlert(m);
  std::string path = OnlyFile(Inbox(), R"(0012\d{5}_PN000\.WA6)");
  EXPECT_EQ(gLiveVoiceState, LiveVoiceState::kQueued);
  EXPECT_EQ(gLiveVoiceDeviceID, "0012");
  EXPECT_EQ(gLiveVoiceFile, path);
}

TEST_F(QueueWriterVoice, AnnouncementVoiceFileIsTextKindAndNotConsumed) {
  WriteText(recording, wav);
  QueueMessage m = Text("0012", "Announcement", 4, "PS001");
  m.HasVoiceFile = true;
  m.VoicePath = recording;
  QueueAlert(m);
  EXPECT_EQ(ReadText(OnlyFile(Inbox(), R"(0012\d{5}_PS001\.NP4)")), wav);
  EXPECT_TRUE(files::Exists(recording)) << "the stored announcement is used again";
  m = Text("0013", "Announcement", 4, "PS001");
  m.HasVoiceFile = true;
  m.VoicePath = recording;
  QueueAlert(m);
  EXPECT_EQ(List(Inbox()).size(), 1u) << "no file for a pre-recorded kind";
}

TEST_F(QueueWriterVoice, PartnerCopyOfVoiceTakesTheKindByFileName) {
  gSystemSettings.UseRemoteFolder = true;
  const std::string take = programDir.path() + "/take.wav";
  WriteText(take, wav);
  QueueMessage m = Voice("0010", take);  // Local TX here: always "WA"
  QueueAlert(m);
  const std::string local = OnlyFile(Inbox(), R"(0010\d{5}_PN000\.WA6)");
  const std::string mirror = OnlyFile(partner + "/MsgQueue/Mirror", R"(0010\d{5}_PN000\.VO6)");
  EXPECT_EQ(ReadText(mirror), wav);
  EXPECT_EQ(mirror.substr(mirror.size() - 19, 16), local.substr(local.size() - 19, 16)) << "named after the inbox file";
  EXPECT_FALSE(files::Exists(take)) << "consumed after both copies";
}

class QueueWriterPartner : public QueueWriter {
 protected:
  void SetUp() override {
    QueueWriter::SetUp();
    gSystemSettings.UseRemoteFolder = true;
  }
};

// An operator message's partner copy is a mirror of its inbox file, under
// the inbox file's name in the partner's mirror folder: never a page there.
TEST_F(QueueWriterPartner, OperatorMessagesAreMirroredToThePartner) {
  QueueMessage m = Text("0001", "Hello");
  QueueAlert(m);
  const std::string local = OnlyFile(Inbox(), R"(0001\d{5}_PN000\.NP5)");
  EXPECT_TRUE(List(partner + "/MsgQueue").empty());
  EXPECT_EQ(ReadText(partner + "/MsgQueue/Mirror/" + queuefiles::FileNameOf(local)), "Hello^_-_^\r\n");
}

// A mirror that waits for the partner's folder (its share hangs) is written
// when the folder answers only while this server's role and folders are those
// it was made for: after a step-down meanwhile it is not written, and that
// is logged once.
TEST_F(QueueWriterPartner, AMirrorWaitingThroughAStepDownIsNotWritten) {
  FolderLookLimit() = std::chrono::milliseconds(200);
  test::HeldFolder hang(partner);
  QueueMessage m = Text("0001", "Hello");
  EXPECT_EQ(QueueAlert(m), QueueOutcome::kQueued);
  OnlyFile(Inbox(), R"(0001\d{5}_PN000\.NP5)");
  // The step-down, as the supervision makes it.
  gIsMasterServer = false;
  NoteRoleAndFolders();
  hang.Release();
  const std::string stopped = "The mirror copy waiting for " + partner + " stopped: this server's role or its "
                              "folders changed since it began";
  // The piece returns on the share's thread: waited for in real time.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ErrorLog().find(stopped) == std::string::npos && std::chrono::steady_clock::now() < end) sim.waitEvents(10);
  const std::string log = ErrorLog();
  ASSERT_NE(log.find(stopped), std::string::npos) << log;
  EXPECT_EQ(log.find(stopped, log.find(stopped) + 1), std::string::npos) << log;
  EXPECT_TRUE(List(partner + "/MsgQueue/Mirror").empty());
}

TEST_F(QueueWriterPartner, NoPartnerCopyWhereTheRulesSayNone) {
  QueueMessage m = Text("0001", "From a port", 5, "PC001");
  QueueAlert(m);
  EXPECT_TRUE(List(partner + "/MsgQueue").empty());

  gSecondaryPath = " " + data + " ";
  m = Text("0001", "Same folder");
  QueueAlert(m);
  EXPECT_EQ(List(Inbox()).size(), 2u);

  // A partner that cannot be reached is no error: the local file is written.
  gSecondaryPath = dataDir.path() + "/unreachable";
  m = Text("0001", "Partner down");
  EXPECT_EQ(QueueAlert(m), QueueOutcome::kQueued);
  EXPECT_EQ(List(Inbox()).size(), 3u);
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_EQ(ErrorLog(), "");
}

// This server's data folder the folder "data" of share, with the test's
// devices: a standby's (the master's share) or a master's own; its first
// page written, so that what the share refuses is learned, and taken away.
void DataFolderOn(const std::string& local, HangingShare& share, bool standby, QueueMessage first) {
  const std::string source = share.source() + "/data";
  std::filesystem::remove_all(source);
  std::filesystem::copy(local, source, std::filesystem::copy_options::recursive);
  gDatabasePath = share.path() + "/data";
  gIsMasterServer = !standby;
  FolderLookLimit() = std::chrono::milliseconds(2000);
  ASSERT_EQ(QueueAlert(first), QueueOutcome::kQueued);
  for (const auto& entry : std::filesystem::directory_iterator(source + "/MsgQueue")) std::filesystem::remove(entry);
}

// A page's naming on a share that answers an error for the call (a rename,
// a hard link, the rename over a claim) and then fails the looks at the
// names: the page is told "may still be queued" and its temporary stays
// (the look for leftovers leaves it, however old); once the share answers
// the looks, the page is told once as it ended up: queued after all (the
// page there once, nothing beside it) or not queued after all, to be sent
// again (nothing left). Only proof settles it: a rename made whose page is
// taken at once (by the master), and a temporary removed by another while
// the looks failed (the partner's look for leftovers), leave nothing that
// can tell, and the page is told once that whether it was queued cannot be
// known (never "queued after all"); a link made and taken at once changed
// its file's status, and is queued. A standby writes through its group, a
// master on its own share through the single write.
TEST_F(QueueWriter, APageWhoseNamingAnsweredAnErrorIsToldOnceAsTheNamesTellLater) {
  const struct {
    const char* way;  // "rename", "link" (no rename that keeps a file), "claim" (neither)
    const char* how;  // what the share did with the call that answered the error
    bool standby;
    bool temporariesSeen = false;  // the looks at the temporaries answer
    bool temporaryRemoved = false;  // removed by another while the looks fail
  } cases[] = {
      {"rename", "made", true},    {"rename", "unmade", true}, {"rename", "taken", true},
      {"link", "made", true},      {"link", "unmade", true},   {"link", "taken", true},
      {"claim", "made", true},     {"claim", "unmade", true},  {"claim", "taken", true},
      {"link", "unmade", true, true},
      {"rename", "unmade", false}, {"link", "made", false},    {"claim", "unmade", false},
      {"link", "unmade", false, true},
      {"rename", "unmade", true, false, true}, {"link", "unmade", true, false, true},
      {"claim", "unmade", false, false, true}, {"rename", "unmade", false, false, true},
  };
  std::map<std::string, std::unique_ptr<HangingShare>> shares;
  for (const auto& c : cases) {
    const std::string way = c.way;
    const std::string how = c.how;
    SCOPED_TRACE(way + " " + how + (c.standby ? " (standby)" : " (master)") +
                 (c.temporariesSeen ? ", the temporaries seen" : "") +
                 (c.temporaryRemoved ? ", the temporary removed by another" : ""));
    std::unique_ptr<HangingShare>& share = shares[way];
    if (!share)
      share = std::make_unique<HangingShare>(std::string(), ShareRefuses{way == "claim", way != "rename"});
    if (!share->ok()) GTEST_SKIP() << share->why();
    const std::string source = share->source() + "/data";
    DataFolderOn(data, *share, c.standby, Text("0001", "First"));
    const size_t logBefore = ErrorLog().size();
    const auto told = [&] { return ErrorLog().substr(std::min(logBefore, ErrorLog().size())); };
    share->ErrorAt(way == "link" ? "link" : "rename", how, c.temporariesSeen);

    QueueMessage m = Text("0001", "Maybe");
    const QueueOutcome outcome = QueueAlert(m);
    std::vector<std::string> left = List(source + "/MsgQueue");
    if (how == "taken" && way == "link") {
      EXPECT_EQ(outcome, QueueOutcome::kQueued) << told();
      EXPECT_EQ(told(), "");
      EXPECT_TRUE(left.empty()) << left.front();
      continue;
    }
    // Nothing can tell whether the page was queued: no name holds its file,
    // and its temporary is gone (the look for leftovers below, at an hour
    // on, removes a claim as well).
    const bool gone = how == "taken" || c.temporaryRemoved;
    EXPECT_EQ(outcome, QueueOutcome::kMayStillBeQueued) << told();
    EXPECT_NE(told().find("for device 0001 from PN000 (\"Maybe\") may still be queued: Whether "), std::string::npos)
        << told();
    EXPECT_NE(told().find("Whether it was queued is told here once the folder answers."), std::string::npos) << told();
    // Its temporary is kept as it is (a rename that was made moved it), also
    // by the look for leftovers, however old.
    ASSERT_EQ(share->Blind(), how != "taken");
    const auto hidden = [&] {
      const std::vector<std::string> names = List(source + "/MsgQueue");
      return std::count_if(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; });
    };
    EXPECT_EQ(hidden(), way == "link" || how == "unmade" ? 1 : 0) << ::testing::PrintToString(left);
    files::LeftoverRemoval sweep(kLeftoverTemporaryAge, std::chrono::system_clock::now() + std::chrono::hours(1));
    sweep.Add(source + "/MsgQueue", false);
    while (sweep.Step(64)) {
    }
    EXPECT_EQ(hidden(), way == "link" || how == "unmade" ? 1 : 0) << ::testing::PrintToString(List(source + "/MsgQueue"));
    // The partner's look for leftovers, which knows nothing of this naming.
    if (c.temporaryRemoved)
      for (const std::string& name : List(source + "/MsgQueue"))
        if (name.rfind(".~tmp", 0) == 0) std::filesystem::remove(source + "/MsgQueue/" + name);

    // The looks fail: nothing is told until the share answers them.
    LookForLeftovers();
    sim.advance(std::chrono::milliseconds(10));
    EXPECT_EQ(told().find(" after all"), std::string::npos) << told();
    share->SeeAgain();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto settled = [&] {
      return told().find(" after all") != std::string::npos || told().find("cannot be known") != std::string::npos;
    };
    while (!settled() && std::chrono::steady_clock::now() < until) {
      LookForLeftovers();
      sim.advance(std::chrono::milliseconds(10));
      ::usleep(1000);
    }
    const std::string log = told();
    const std::string words = "for device 0001 from PN000 (\"Maybe\") was ";
    left = List(source + "/MsgQueue");
    if (gone) {
      EXPECT_NE(log.find("for device 0001 from PN000 (\"Maybe\"): whether it was queued cannot be known (a later look "
                         "at its folder found its hidden copy gone and its name not holding it); if it did not come, "
                         "send it again."),
                std::string::npos)
          << log;
      EXPECT_EQ(log.find(" after all"), std::string::npos) << log;
      EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    } else if (how == "made") {
      EXPECT_NE(log.find(words + "queued after all: a later look at its folder found that it took its name."),
                std::string::npos)
          << log;
      ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
      EXPECT_EQ(ReadText(source + "/MsgQueue/" + left[0]), "Maybe^_-_^\r\n");
    } else {
      EXPECT_NE(log.find(words + "not queued after all: a later look at its folder found that it never took its "
                                 "name; not sent, send it again."),
                std::string::npos)
          << log;
      EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    }
    // Told once, however many passes follow.
    for (int pass = 0; pass < 3; ++pass) {
      LookForLeftovers();
      sim.advance(std::chrono::milliseconds(10));
    }
    size_t afterAll = 0;
    for (const char* end : {" after all", "cannot be known"})
      for (size_t at = told().find(end); at != std::string::npos; at = told().find(end, at + 1)) ++afterAll;
    EXPECT_EQ(afterAll, 1u) << told();
  }
}

// A start reads what its earlier run recorded it had yet to settle: a
// page told "may still be queued" before a kill (every memory of the run
// lost) keeps its temporary through the looks for leftovers, and is told
// once, after the start, as the names tell: queued after all or not. What
// it recorded is gone once told.
TEST_F(QueueWriter, AStartAfterANamingLeftUnsettledSettlesItAndTellsItOnce) {
  for (const char* how : {"made", "unmade"}) {
    SCOPED_TRACE(how);
    HangingShare share({}, {false, true});
    if (!share.ok()) GTEST_SKIP() << share.why();
    DataFolderOn(data, share, true, Text("0001", "First"));
    share.ErrorAt("link", how);
    QueueMessage m = Text("0001", "Maybe");
    ASSERT_EQ(QueueAlert(m), QueueOutcome::kMayStillBeQueued) << ErrorLog();
    const std::string queue = share.source() + "/data/MsgQueue";
    ASSERT_EQ(List(queue).size(), std::string(how) == "made" ? 2u : 1u);
    const std::string record = programDir.path() + "/UnsettledNamings.txt";
    ASSERT_NE(ReadText(record).find("\nnaming\t"), std::string::npos) << ReadText(record);
    const size_t logBefore = ErrorLog().size();
    const auto told = [&] { return ErrorLog().substr(std::min(logBefore, ErrorLog().size())); };

    Restart();
    gDatabasePath = share.path() + "/data";
    gIsMasterServer = false;
    // Old, and still looked at blind: the temporary stays.
    sim.setNow(std::chrono::system_clock::now() + 2 * kLeftoverTemporaryAge);
    RemoveLeftoversAsAtStart();
    ASSERT_EQ(List(queue).size(), std::string(how) == "made" ? 2u : 1u) << ::testing::PrintToString(List(queue));
    share.SeeAgain();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (told().find(" after all") == std::string::npos && std::chrono::steady_clock::now() < until) {
      LookForLeftovers();
      sim.advance(std::chrono::milliseconds(10));
      ::usleep(1000);
    }
    for (int pass = 0; pass < 3; ++pass) {
      LookForLeftovers();
      sim.advance(std::chrono::milliseconds(10));
    }
    const std::string log = told();
    const std::string words = "The message for device 0001 from PN000 (\"Maybe\") was ";
    if (std::string(how) == "made") {
      EXPECT_EQ(Occurrences(log, words + "queued after all: a later look at its folder found that it took its name."),
                1u)
          << log;
      ASSERT_EQ(List(queue).size(), 1u) << ::testing::PrintToString(List(queue));
      EXPECT_EQ(ReadText(queue + "/" + List(queue)[0]), "Maybe^_-_^\r\n");
    } else {
      EXPECT_EQ(Occurrences(log, words + "not queued after all: a later look at its folder found that it never took "
                                         "its name; not sent, send it again."),
                1u)
          << log;
      EXPECT_TRUE(List(queue).empty()) << ::testing::PrintToString(List(queue));
    }
    EXPECT_EQ(Occurrences(log, " after all"), 1u) << log;
    EXPECT_EQ(log.find("Removed "), std::string::npos) << log;
    EXPECT_EQ(ReadText(record).find("naming\t"), std::string::npos) << ReadText(record);
    // A second start tells nothing more.
    Restart();
    gDatabasePath = share.path() + "/data";
    for (int pass = 0; pass < 3; ++pass) {
      LookForLeftovers();
      sim.advance(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(Occurrences(told(), " after all"), 1u) << told();
    gDatabasePath = data;
  }
}

TEST_F(QueueWriter, UnwritableInboxIsLoggedAndReported) {
  {
    ReadOnlyFolder readOnly(Inbox());
    if (!readOnly.ok()) GTEST_SKIP() << "this run cannot make a folder refuse new files (root without the immutable flag?)";
    QueueMessage m = Text("0001", "Lost");
    EXPECT_EQ(QueueAlert(m), QueueOutcome::kNotQueued);
  }
  EXPECT_TRUE(List(Inbox()).empty());
  EXPECT_NE(ErrorLog().find("ID90"), std::string::npos);
  EXPECT_NE(ErrorLog().find("Err #:75"), std::string::npos);
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Message Queue folder not found or changed. Please confirm that the folder " +
                                        data + "/MsgQueue/ exists and that you have the ppropriate access permissions.");
  EXPECT_EQ(sim.messages[0].icon, 16);
}

TEST_F(QueueWriter, MissingInboxFolderIsLoggedAndReported) {
  gDatabasePath = dataDir.path() + "/nowhere";
  files::MakeDirs(gDatabasePath);
  WriteText(gDatabasePath + "/Devices.DBS", "");
  Save(pager);
  QueueMessage m = Text("0001", "Lost");
  EXPECT_EQ(QueueAlert(m), QueueOutcome::kNotQueued);
  EXPECT_NE(ErrorLog().find("Err #:76"), std::string::npos);
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_NE(sim.messages[0].prompt.find("/nowhere/MsgQueue/"), std::string::npos);
}

}  // namespace
}  // namespace orv::test

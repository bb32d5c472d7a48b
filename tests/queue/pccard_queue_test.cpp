// The PC-card queue processor: file choice, the state machine's limits, the
// reports of pages sent and failed, on simulated cards.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "app/hanging_share.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/timers.h"
#include "monitor/event_report.h"
#include "monitor/failure_rows.h"
#include "queue/pages_in_hand.h"
#include "queue/pccard_fixture.h"
#include "queue/readers.h"

namespace orv::test {
namespace {

using platform::SimulationMode;

struct ArchiveLine {
  std::string file;
  std::vector<std::string> fields;
};

class PCCardQueueTest : public PCCardTest {
 protected:
  void SetUp() override {
    PCCardTest::SetUp();
    gMonitorOn = true;
    SetSystemMonitorView(&monitor);
  }
  std::vector<ArchiveLine> Archive(const std::string& kind) {
    std::vector<ArchiveLine> out;
    const std::string folder = data + "/MsgArchive/" + kind;
    for (const std::string& name : files::ListFiles(folder)) {
      ArchiveLine a{name, {}};
      std::string text = ReadText(folder + "/" + name);
      size_t start = 0;
      for (size_t i = 0; i < 5; ++i) {
        size_t comma = text.find(", ", start);
        a.fields.push_back(text.substr(start, comma - start));
        start = comma + 2;
      }
      a.fields.push_back(text.substr(start, text.find("\r\n", start) - start));
      out.push_back(a);
    }
    return out;
  }
  // Steps card 1 until its state is `state` or `steps` steps have run.
  void StepUntil(int16_t state, int steps = 200) {
    for (int i = 0; i < steps && gTransmitterCards[0].State != state; ++i) {
      sim.advance(std::chrono::milliseconds(500));
      ProcessPCCardQueue(1);
    }
  }
  FakeMonitor monitor;
};

TEST_F(PCCardQueueTest, TextPageIsSentReportedAndArchived) {
  OpenCard();
  Save(Pager(1, "P", "2", "1999999"));
  const std::string name = QueueFile(1, "0001", "NP", 5, "0015\r\nsecond line");
  const TimePoint before = gLastMessageTime;
  Process(1);
  const TransmitterCardSlot& s = gTransmitterCards[0];
  EXPECT_EQ(s.State, 2);
  EXPECT_EQ(s.Text, "0015");
  EXPECT_EQ(s.Source, "PN000");
  EXPECT_EQ(s.FileName, name);
  EXPECT_FALSE(s.IsVoice);
  EXPECT_EQ(List(CardFolder()), std::vector<std::string>{".InHand." + name})
      << "the page stays on disk, in the card's hands, until its end is recorded";
  EXPECT_NE(gLastMessageTime, before);
  EXPECT_EQ(Pages(), (std::vector<std::string>{"PAGE POCSAG 512 1999999 3 ALPHA \"0015\""}));
  EXPECT_TRUE(monitor.rows.empty());
  StepUntil(1);
  EXPECT_EQ(s.State, 1);
  // The page in words, not the codes the card sent: a pre-recorded message
  // (001) for this speaker.
  ASSERT_EQ(monitor.rows.size(), 1u);
  EXPECT_EQ(monitor.rows[0].texts[4], "Pre-Recorded Voice Message 001");
  auto sent = Archive("PageSent");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].file.substr(0, 4), "0001");
  EXPECT_EQ(sent[0].fields[4], "0001");
  EXPECT_EQ(vb::Trim(sent[0].fields[5]), "Pre-Recorded Voice Message 001");
  EXPECT_TRUE(Archive("PageFailed").empty());
  EXPECT_TRUE(List(CardFolder()).empty());
}

// A stop between the hand-over and the card's end loses no page: at the next
// start the page in hand is handed to the card again, and ends once.
TEST_F(PCCardQueueTest, APageInHandAtAStopIsHandedAgainAtTheNextStart) {
  OpenCard();
  Save(Pager(1, "P", "2", "1999999"));
  const std::string name = QueueFile(1, "0001", "NP", 5, "HI\r\n");
  Process(1);
  ASSERT_EQ(gTransmitterCards[0].State, 2);
  // The stop: the card's state is gone; the next start opens the card anew.
  gTransmitterCards[0] = TransmitterCardSlot{};
  ConfigureTransmitterCards();
  OpenCard();
  ReturnAllPagesInHand();
  EXPECT_EQ(List(CardFolder()), std::vector<std::string>{name});
  StepUntil(2);
  StepUntil(1);
  EXPECT_EQ(Pages(), (std::vector<std::string>{"PAGE POCSAG 512 1999999 3 ALPHA \"HI\""}));
  EXPECT_EQ(Archive("PageSent").size(), 1u);
  EXPECT_TRUE(Archive("PageFailed").empty());
  EXPECT_TRUE(List(CardFolder()).empty());
}

// Cards opened anew while the server runs (the devices started again) hand
// the page they held back to its folder at once.
TEST_F(PCCardQueueTest, ACardOpenedAnewHandsItsPageOutAgain) {
  OpenCard();
  Save(Pager(1, "P", "2", "1999999"));
  const std::string name = QueueFile(1, "0001", "NP", 5, "HI\r\n");
  Process(1);
  ASSERT_EQ(gTransmitterCards[0].State, 2);
  OpenCard();
  EXPECT_EQ(List(CardFolder()), std::vector<std::string>{name});
  StepUntil(2);
  StepUntil(1);
  EXPECT_EQ(Pages(), (std::vector<std::string>{"PAGE POCSAG 512 1999999 3 ALPHA \"HI\""}));
  EXPECT_EQ(Archive("PageSent").size(), 1u);
  EXPECT_TRUE(List(CardFolder()).empty());
}

// The cards opened anew (what a Configure Save that moves card 1 to another
// address calls) between the steps of a page's hand-over: the card finishes
// that page and records it once, and is opened at its new address once the
// page has ended. The Save comes at the hand-over's first pause, and once the
// tone page is on the card while its sound is still to be handed over.
TEST_F(PCCardQueueTest, ACardOpenedAnewDuringItsHandOverEndsItsPageOnce) {
  for (const char* saveAfter : {"", "PAGE TWOTONE"}) {
    SCOPED_TRACE(std::string("Save once the record has \"") + saveAfter + "\"");
    gTransmitterCards = {};
    gPCCardAddress[0] = 0x300;
    OpenCard();
    std::filesystem::remove_all(data + "/MsgArchive");
    monitor.rows.clear();
    Save(Pager(3, "2", "5", "112113"));
    QueueFile(1, "0003", "VO", 5, std::string(50, '\x05'));
    auto onCard = [&] {
      for (const std::string& l : Record())
        if (l.rfind(saveAfter, 0) == 0) return true;
      return false;
    };
    ProcessPCCardQueue(1);
    bool saved = false;
    for (int i = 0; i < 400 && gTransmitterCards[0].HandingOver && !saved; ++i) {
      if (onCard()) {
        saved = true;
        gPCCardAddress[0] = 0x310;
        ConfigureTransmitterCards();
        OpenTransmitterCards();
        break;
      }
      sim.advance(std::chrono::milliseconds(50));
      StepPCCardExchanges();
    }
    ASSERT_TRUE(saved);
    // Until the card is idle with nothing left to send (a page handed back
    // would be sent again meanwhile), and until the held start has opened
    // the card at its new address.
    for (int i = 0; i < 400 && (gTransmitterCards[0].State != 1 || !List(CardFolder()).empty() ||
                                gTransmitterCards[0].BaseAddress != 0x310);
         ++i) {
      sim.advance(std::chrono::milliseconds(500));
      Process(1);
    }
    EXPECT_EQ(gTransmitterCards[0].State, 1);
    const std::vector<std::string> pages = Pages();
    EXPECT_EQ(pages.size(), 2u) << "one 2-tone page and its voice, once: " << ::testing::PrintToString(pages);
    EXPECT_EQ(Archive("PageSent").size(), 1u);
    EXPECT_TRUE(Archive("PageFailed").empty());
    EXPECT_TRUE(FailureRowDevices(monitor).empty());
    EXPECT_TRUE(List(CardFolder()).empty());
    // The Save took effect once the page had ended.
    EXPECT_EQ(gTransmitterCards[0].BaseAddress, 0x310);
    EXPECT_NE(platform::CardAt(0x310), nullptr);
    EXPECT_EQ(platform::CardAt(0x300), nullptr);
  }
}

// A queue file removed (by hand, or by another taker) between its choice and
// its take is no page of this card: nothing is sent, archived or logged as
// failed, and the card stays idle.
TEST_F(PCCardQueueTest, AFileGoneBeforeItsTakeIsNoFailure) {
  OpenCard();
  Save(Pager(1, "P", "2", "1999999"));
  const std::string name = QueueFile(1, "0001", "NP", 5, "HI\r\n");
  sim.setPumpStep(std::chrono::milliseconds(1));
  bool removed = false;
  // At the first yield after the file was chosen (the choice pumps the
  // message loop as it goes through the folder), before its take.
  const auto id = sim.startTimer(1, [&] {
    if (removed) return;
    removed = true;
    std::filesystem::remove(CardFolder() + "/" + name);
  });
  Process(1);
  sim.stopTimer(id);
  sim.setPumpStep(std::chrono::milliseconds(0));
  ASSERT_TRUE(removed);
  EXPECT_EQ(gTransmitterCards[0].State, 1);
  EXPECT_TRUE(Pages().empty());
  EXPECT_TRUE(Archive("PageSent").empty());
  EXPECT_TRUE(Archive("PageFailed").empty());
  EXPECT_TRUE(monitor.rows.empty());
  EXPECT_EQ(ErrorLog().find("was not sent"), std::string::npos) << ErrorLog();
}

// A page whose file cannot be removed after the card took it (the folder's
// rights changed) is sent once and told once: archived as sent, never as
// failed, set aside with one log entry and one status line, and never sent
// again.
TEST_F(PCCardQueueTest, AFileThatCannotBeRemovedIsSentAndToldOnce) {
  OpenCard();
  Save(Pager(1, "P", "2", "1999999"));
  const std::string name = QueueFile(1, "0001", "NP", 5, "HI\r\n");
  {
    ReadOnlyFolder readOnly(CardFolder());
    if (!readOnly.ok()) GTEST_SKIP() << "this run cannot make a folder refuse changes";
    StepUntil(2);
    StepUntil(1);
    const TimePoint lastPage = gLastMessageTime;
    for (int i = 0; i < 20; ++i) {
      sim.advance(std::chrono::milliseconds(500));
      Process(1);
    }
    EXPECT_EQ(List(CardFolder()), std::vector<std::string>{name});
    EXPECT_EQ(gLastMessageTime, lastPage) << "the card is idle: the file set aside is no page";
  }
  EXPECT_EQ(Pages(), (std::vector<std::string>{"PAGE POCSAG 512 1999999 3 ALPHA \"HI\""}));
  EXPECT_EQ(Archive("PageSent").size(), 1u);
  EXPECT_TRUE(Archive("PageFailed").empty());
  const std::string told = "Queue file " + name + " has ended but cannot be removed";
  EXPECT_EQ(Occurrences(ErrorLog(), told), 1u) << ErrorLog();
  std::vector<std::string> setAside;
  for (const std::string& t : statusTexts)
    if (t.find("it is set aside and never taken again; remove it from " + CardFolder() + " by hand.") !=
        std::string::npos)
      setAside.push_back(t);
  EXPECT_EQ(setAside.size(), 1u) << ::testing::PrintToString(statusTexts);
}

TEST_F(PCCardQueueTest, DeviceZeroIsShownButNotArchived) {
  OpenCard();
  // The built-in device 0000 carries no paging format: give the page a device
  // that exists and report it under 0000 by its file name.
  Save(Pager(1, "P", "2", "1999999"));
  QueueFile(1, "0001", "NP", 5, "x");
  Process(1);
  gTransmitterCards[0].DeviceID = "0000";
  StepUntil(1);
  EXPECT_EQ(monitor.rows.size(), 1u);
  EXPECT_TRUE(Archive("PageSent").empty());
}

// A failed page goes the one failed-page path: archived with its reason,
// shown as a failure and logged once with why.
TEST_F(PCCardQueueTest, FailedHandOverIsReportedWithReasonOne) {
  OpenCard();
  Save(Pager(1, "P", "4", "1999999"));  // POCSAG voice: no encoder
  const std::string name = QueueFile(1, "0001", "NP", 5, "text");
  Process(1);
  EXPECT_EQ(gTransmitterCards[0].State, 1);
  EXPECT_TRUE(List(CardFolder()).empty());
  auto failed = Archive("PageFailed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].fields[2], "1");
  EXPECT_EQ(failed[0].fields[4], "0001");
  EXPECT_EQ(FailureRowDevices(monitor), (std::multiset<std::string>{"0001"}));
  EXPECT_TRUE(OtherRows(monitor).empty());
  EXPECT_EQ(Occurrences(ErrorLog(), FailedPageLine(name, "PC Card TX 1 did not take it: the card sends no page of "
                                                         "format \"P\" to receiver type \"4\" (device 0001)")),
            1u)
      << ErrorLog();
}

TEST_F(PCCardQueueTest, FileChoice) {
  OpenCard();
  Save(Pager(1, "P", "2", "1999999"));
  const std::string np9 = QueueFile(1, "0001", "NP", 9, "nine");
  const std::string np0 = QueueFile(1, "0001", "NP", 0, "zero");
  const std::string vo5 = QueueFile(1, "0001", "VO", 5, "");
  const std::string wa7 = QueueFile(1, "0001", "WA", 7, "");  // no WAV: the card cannot play it
  const std::string vo0 = QueueFile(1, "0001", "VO", 0, "");
  WriteText(CardFolder() + "/stray.TXT", "");
  WriteText(CardFolder() + "/old.VOX", "");
  // A copy still being written under its temporary name.
  const std::string writing = ".~tmp-7-1-00ff";
  WriteText(CardFolder() + "/" + writing, "half");
  std::vector<std::string> taken;
  for (int i = 0; i < 5; ++i) {
    gTransmitterCards[0].State = 1;
    gTransmitterCards[0].FileName.clear();
    Process(1);
    taken.push_back(gTransmitterCards[0].FileName);
  }
  // The WA file fails at its turn; voice of priority 0 comes last.
  EXPECT_EQ(taken, (std::vector<std::string>{np0, np9, "", vo5, vo0}));
  auto failed = Archive("PageFailed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].fields[2], "1");
  EXPECT_NE(ErrorLog().find("Queue file " + wa7 + " was not sent: the card plays only WAV files of 8-bit mono PCM"),
            std::string::npos)
      << ErrorLog();
  // The pages taken stay in the card's hands (their ends are not recorded
  // here); the file being written stays; the stray files are gone.
  EXPECT_EQ(List(CardFolder()), (std::vector<std::string>{".InHand." + np9, ".InHand." + np0, ".InHand." + vo5,
                                                          ".InHand." + vo0, writing}));
  // A folder holding only a file in the making does not pass the gate.
  const TimePoint before = gLastMessageTime;
  gTransmitterCards[0].State = 1;
  gTransmitterCards[0].Busy = true;
  gTransmitterCards[0].Ticks = 9;
  Process(1);
  EXPECT_EQ(gLastMessageTime, before);
  EXPECT_FALSE(gTransmitterCards[0].Busy);
  EXPECT_EQ(gTransmitterCards[0].Ticks, 0);
}

// A WAV page for a voice pager goes to the card as its samples, without the
// WAV's header; a WAV of 16-bit samples fails, as the card cannot play it.
TEST_F(PCCardQueueTest, WaveVoicePageGoesAsItsSamples) {
  OpenCard();
  Save(Pager(1, "G", "5", "123456"));
  auto wave = [](int bits, size_t samples) {
    auto le = [](uint32_t v, int n) {
      std::string out;
      for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
      return out;
    };
    const uint32_t bytes = static_cast<uint32_t>(samples * static_cast<size_t>(bits / 8));
    return "RIFF" + le(36 + bytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) +
           le(8000 * static_cast<uint32_t>(bits / 8), 4) + le(static_cast<uint32_t>(bits / 8), 2) +
           le(static_cast<uint32_t>(bits), 2) + "data" + le(bytes, 4) + std::string(bytes, '\x81');
  };
  const std::string wa = QueueFile(1, "0001", "WA", 5, wave(8, 7));
  Mark();
  Process(1);
  const TransmitterCardSlot& s = gTransmitterCards[0];
  EXPECT_TRUE(s.IsVoice);
  EXPECT_EQ(s.FileName, wa.substr(0, 15) + ".VO5");
  EXPECT_EQ(Pages(), (std::vector<std::string>{"PAGE GOLAY 123456 1 \"\"", "PAGE VOICE 7"}));
  EXPECT_EQ(List(CardFolder()), std::vector<std::string>{".InHand." + wa.substr(0, 15) + ".VO5"});
  StepUntil(1);
  EXPECT_EQ(Archive("PageSent").size(), 1u);
  EXPECT_TRUE(List(CardFolder()).empty());

  QueueFile(1, "0001", "WA", 5, wave(16, 7));
  Mark();
  Process(1);
  EXPECT_EQ(Pages(), std::vector<std::string>{});
  EXPECT_TRUE(List(CardFolder()).empty());
  auto failed = Archive("PageFailed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].fields[2], "1");
}

// The card's folder on a share that answers an error for the placing of a
// WAV page's voice file, made or not, and for every look at its names then:
// the page is neither converted nor failed at that pass, which says so once;
// once the names answer, the next pass finds the voice file (the WAV goes)
// or converts the WAV again, and the page goes out once, failed never. Also
// when the voice file's own name is taken (claimed by the partner's writer)
// and the name drawn instead is the one not known: that name, not the taken
// one, tells whether it was made.
TEST_F(PCCardQueueTest, AVoiceFileWhosePlacingIsNotKnownGoesOutOnce) {
  const std::string wave = "RIFF" + std::string("\x2b\0\0\0", 4) + "WAVEfmt " + std::string("\x10\0\0\0\x01\0\x01\0", 8) +
                           std::string("\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0", 12) + "data" +
                           std::string("\x07\0\0\0", 4) + std::string(7, '\x81');
  const struct {
    bool made;
    bool taken;  // the voice file's own name claimed already
  } cases[] = {{true, false}, {false, false}, {false, true}};
  for (const auto& c : cases) {
    const bool made = c.made;
    SCOPED_TRACE(std::string(made ? "made" : "not made") + (c.taken ? ", its own name taken" : ""));
    HangingShare share;
    if (!share.ok()) GTEST_SKIP() << share.why();
    data = share.path() + "/data";
    gDatabasePath = data;
    files::MakeDirs(CardFolder());
    WriteText(data + "/Devices.DBS", "");
    OpenCard();
    Save(Pager(1, "G", "5", "123456"));
    const std::string logBefore = ErrorLog();
    const std::string wa = QueueFile(1, "0001", "WA", 5, wave);
    std::string erring = wa.substr(0, 15) + ".VO5";
    if (c.taken) {
      // An empty file without permissions: a name the partner's writer has
      // claimed and not yet put its file under.
      const int fd = ::open((share.source() + "/data/MsgQueue/PCCardTX/TX1/" + erring).c_str(),
                            O_WRONLY | O_CREAT | O_EXCL, 0);
      ASSERT_GE(fd, 0);
      ::close(fd);
      // The name drawn instead: the first draw of the seed.
      SeedRandomNo(41);
      erring = queuefiles::QueueFileName("0001", GetRandomNo(), "PN000", "VO", 5);
      SeedRandomNo(41);
    }
    share.AnswerErrorAtRename(made, erring);
    Mark();
    Process(1);
    ASSERT_TRUE(share.ErrorAnswered()) << "the voice file's placing never came";
    EXPECT_EQ(Pages(), std::vector<std::string>{});
    EXPECT_TRUE(Archive("PageFailed").empty());
    const std::string log = ErrorLog().substr(logBefore.size());
    EXPECT_EQ(Occurrences(log, "is not known yet"), 1u) << log;
    EXPECT_EQ(log.find("Operation now in progress"), std::string::npos) << log;
    share.LooksAnswer();
    Process(1);
    EXPECT_EQ(Pages(), (std::vector<std::string>{"PAGE GOLAY 123456 1 \"\"", "PAGE VOICE 7"}));
    StepUntil(1);
    Process(1);
    StepUntil(1);
    EXPECT_EQ(Pages(), (std::vector<std::string>{"PAGE GOLAY 123456 1 \"\"", "PAGE VOICE 7"}));
    EXPECT_EQ(Archive("PageSent").size(), 1u);
    EXPECT_TRUE(Archive("PageFailed").empty());
    // The temporary whose placing was not known stays, as any a share kept
    // from being removed does, for the look for leftovers.
    std::vector<std::string> left = List(CardFolder());
    std::erase_if(left, [](const std::string& name) { return name.rfind(".~tmp", 0) == 0; });
    EXPECT_EQ(left, c.taken ? std::vector<std::string>{wa.substr(0, 15) + ".VO5"} : std::vector<std::string>{});
  }
}

TEST_F(PCCardQueueTest, FirstListedFileWithoutPriorities) {
  OpenCard();
  gSystemSettings.UsePriorities = false;
  Save(Pager(1, "P", "2", "1999999"));
  QueueFile(1, "0001", "NP", 2, "a");
  QueueFile(1, "0001", "NP", 8, "b");
  auto listing = List(CardFolder());
  Process(1);
  EXPECT_EQ(gTransmitterCards[0].FileName, listing[0]);
}

// A slot whose card does not answer, and one whose address a Save removed
// after its card was opened, take no page.
TEST_F(PCCardQueueTest, SlotThatIsNotOpenKeepsItsFiles) {
  Save(Pager(1, "P", "2", "1999999"));
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "address removed" : "card absent");
    std::filesystem::remove_all(CardFolder());
    files::MakeDirs(CardFolder());
    gTransmitterCards = {};
    if (removed) {
      OpenCard();
      gPCCardAddress[0] = 0;
      ConfigureTransmitterCards();
      OpenTransmitterCards();
    } else {
      OpenCard(SimulationMode::Absent);
    }
    QueueFile(1, "0001", "NP", 5, "x");
    for (int i = 0; i < 5; ++i) Process(1);
    EXPECT_EQ(gTransmitterCards[0].State, 0);
    EXPECT_EQ(List(CardFolder()).size(), 1u);
    EXPECT_TRUE(Archive("PageSent").empty());
    EXPECT_TRUE(Archive("PageFailed").empty());
    EXPECT_TRUE(monitor.rows.empty());
  }
}

double Limit(size_t n) {
  if (n == 0) return 80;
  float f = static_cast<float>(1.0 / (n / 1.5) / 2.0);
  if (f < 0.4f) f = n < 65 ? 0.45f : n < 160 ? 0.4f : n < 250 ? -0.6f : f;
  else if (f > 1) f = 1;
  return n / 1.5 + f * 80.0;
}

// The airtime wait ends at the first step above its limit.
TEST_F(PCCardQueueTest, AirtimeLimits) {
  OpenCard();
  struct Case {
    size_t length;
    bool voice;
    double limit;
  };
  const std::vector<Case> cases = {
      {1, false, 60.67}, {2, false, 37.33}, {10, false, 42.67}, {64, false, 78.67}, {65, false, 75.33},
      {100, false, 98.67}, {159, false, 138.0}, {160, false, 58.67}, {200, false, 85.33}, {249, false, 118.0},  // -0.6 in single precision: just below 118
      {300, false, 200.2}, {0, false, 80.0}, {13, true, 340.0},
  };
  TransmitterCardSlot& s = gTransmitterCards[0];
  for (const Case& c : cases) {
    if (!c.voice) {
      EXPECT_NEAR(Limit(c.length), c.limit, 0.01) << c.length;
    }
    s.Text = std::string(c.length, 'x');
    s.IsVoice = c.voice;
    s.State = 2;
    s.Ticks = static_cast<int16_t>(std::floor(c.voice ? c.limit : Limit(c.length)));
    Process(1);
    EXPECT_EQ(s.State, 2) << c.length;
    ++s.Ticks;
    Process(1);
    EXPECT_EQ(s.State, 3) << c.length;
  }
}

TEST_F(PCCardQueueTest, SilentCardTimesOutInBothWaits) {
  OpenCard(SimulationMode::Silent);
  TransmitterCardSlot& s = gTransmitterCards[0];
  s.DeviceID = "0007";
  s.Source = "PN000";
  s.IsVoice = false;
  // Transmit flag: n / 1.5 + 140 = 146.67 for 10 characters.
  s.Text = std::string(10, 'x');
  s.State = 3;
  s.Ticks = 146;
  Process(1);
  EXPECT_EQ(s.State, 3);
  Mark();
  s.Ticks = 147;
  Process(1);
  EXPECT_EQ(s.State, 1);
  EXPECT_EQ(Writes(), "c0 c0 c88") << "the card is reset";
  // End of the transmission: 600 ticks.
  s.State = 4;
  s.Ticks = 600;
  Process(1);
  EXPECT_EQ(s.State, 4);
  s.Ticks = 601;
  Process(1);
  EXPECT_EQ(s.State, 1);
  auto failed = Archive("PageFailed");
  ASSERT_EQ(failed.size(), 2u);
  for (const auto& f : failed) {
    EXPECT_EQ(f.fields[2], "2");
    EXPECT_EQ(f.fields[4], "0007");
  }
  EXPECT_EQ(FailureRowDevices(monitor), (std::multiset<std::string>{"0007", "0007"}));
  EXPECT_TRUE(OtherRows(monitor).empty());
  const std::string log = ErrorLog();
  EXPECT_EQ(Occurrences(log, "PC Card TX 1 did not start to transmit it in time; the card was reset"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "PC Card TX 1 did not end its transmission in time; the card was reset"), 1u) << log;
}

TEST_F(PCCardQueueTest, VoicePageEndsItsFlagWaitsAtOnce) {
  OpenCard(SimulationMode::Silent);
  Save(Pager(3, "2", "5", "112113"));
  QueueFile(1, "0003", "VO", 5, std::string("\x01\x02\x03", 3));
  Process(1);
  TransmitterCardSlot& s = gTransmitterCards[0];
  EXPECT_TRUE(s.IsVoice);
  EXPECT_EQ(s.Text, "Voice Message");
  EXPECT_EQ(s.State, 2);
  s.Ticks = 341;
  Process(1);
  EXPECT_EQ(s.State, 3);
  Process(1);
  EXPECT_EQ(s.State, 4);
  Process(1);
  EXPECT_EQ(s.State, 1);
  ASSERT_EQ(monitor.rows.size(), 1u);
  auto sent = Archive("PageSent");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].fields[5].find("Voice Message"), std::string::npos);
}

TEST_F(PCCardQueueTest, BusyCardIsSentOnlyOnceItsStatusRisesAboveFour) {
  OpenCard(SimulationMode::Busy);  // status always 3: no transmit flag
  TransmitterCardSlot& s = gTransmitterCards[0];
  s.DeviceID = "0001";
  s.Text = "x";
  s.State = 3;
  s.Ticks = 10;
  Process(1);
  EXPECT_EQ(s.State, 3);
  s.DeviceID = "0001";
  s.Text = "x";
  // A working card: flag set after the page, status 8 at the next step.
  platform::DetachAllCards();
  OpenCard();
  WriteIOPort(0x302, 2);
  s.State = 3;
  Process(1);
  EXPECT_EQ(s.State, 4);
  EXPECT_EQ(s.Ticks, 0);
  Process(1);
  EXPECT_EQ(s.State, 1);
  EXPECT_EQ(monitor.rows.size(), 1u);
}

// A queue file that cannot be read fails once and is moved aside; where
// nothing can be moved aside (a file stands in place of the folder for it),
// it is set aside where it lies, told once, and fails once all the same.
TEST_F(PCCardQueueTest, UnreadableQueueFileFailsOnceAndIsMovedAside) {
  OpenCard();
  Save(Pager(1, "P", "2", "1999999"));
  const std::string aside = data + "/MsgQueue/PCCardTX/Unreadable";
  for (const bool folderBlocked : {false, true}) {
    SCOPED_TRACE(folderBlocked ? "a file in place of the folder aside" : "the folder aside");
    std::filesystem::remove_all(aside);
    std::filesystem::remove_all(data + "/MsgArchive/PageFailed");
    if (folderBlocked) WriteText(aside, "not a folder");
    monitor.rows.clear();
    statusTexts.clear();
    const std::string empty = QueueFile(1, "0001", "NP", 5, "");
    for (int i = 0; i < 4; ++i) Process(1);
    if (folderBlocked) {
      EXPECT_EQ(List(CardFolder()), std::vector<std::string>{empty});
      EXPECT_EQ(Occurrences(ErrorLog(), "Queue file " + empty + " could not be sent, nor moved to " + aside), 1u)
          << ErrorLog();
      EXPECT_EQ(statusTexts.size(), 1u) << ::testing::PrintToString(statusTexts);
    } else {
      EXPECT_TRUE(List(CardFolder()).empty());
      EXPECT_TRUE(files::Exists(aside + "/" + empty));
    }
    auto failed = Archive("PageFailed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].fields[2], "1");
    EXPECT_EQ(FailureRowDevices(monitor), (std::multiset<std::string>{"0001"}));
    EXPECT_NE(ErrorLog().find("ID96"), std::string::npos);
    EXPECT_EQ(Occurrences(ErrorLog(), "Queue file " + empty + " was not sent: PC Card TX 1 did not take it: Err #:62"),
              1u)
        << ErrorLog();
    EXPECT_EQ(gTransmitterCards[0].State, 1);
    // The next file is sent as usual.
    QueueFile(1, "0001", "NP", 5, "next");
    Process(1);
    EXPECT_EQ(gTransmitterCards[0].State, 2);
    StepUntil(1);
  }
}

// A hand-over that fails after the card took its page gives the page back and
// moves it aside, where it fails once and is never handed to the card again.
// When a file of its queue name came meanwhile, the page goes back under new
// digits: that page, not the newcomer, is moved aside. A file aside of its
// name is kept too: the page takes new digits there.
TEST_F(PCCardQueueTest, AFailedHandOverMovesAsideThePageUnderTheNameItWentBackUnder) {
  OpenCard();
  Save(Pager(3, "2", "5", "112113"));
  const std::string aside = data + "/MsgQueue/PCCardTX/Unreadable";
  const std::string voice(50, '\x05');
  const std::string name = QueueFile(1, "0003", "VO", 5, voice);
  files::MakeDirs(aside);
  WriteText(aside + "/" + name, "aside before");
  // The card's voice transfer fails while a producer puts a page of the same
  // name into the folder.
  bool failed = false;
  pcCardHooks().showHourglass = [&] {
    if (failed) return;
    failed = true;
    WriteText(CardFolder() + "/" + name, "newcomer");
    throw vb::VbException(vb::VbError{57, "Device I/O error"});
  };
  Process(1);
  pcCardHooks().showHourglass = nullptr;
  ASSERT_TRUE(failed);
  EXPECT_EQ(List(CardFolder()), std::vector<std::string>{name});
  EXPECT_EQ(ReadText(CardFolder() + "/" + name), "newcomer");
  std::map<std::string, std::string> movedAside;
  for (const std::string& n : List(aside)) movedAside[n] = ReadText(aside + "/" + n);
  ASSERT_EQ(movedAside.size(), 2u) << ::testing::PrintToString(movedAside);
  EXPECT_EQ(movedAside[name], "aside before");
  for (const auto& [n, bytes] : movedAside)
    if (n != name) {
      EXPECT_TRUE(std::regex_match(n, std::regex(R"(0003\d{5}_PN000\.VO5)"))) << n;
      EXPECT_EQ(bytes, voice);
    }
  EXPECT_EQ(Archive("PageFailed").size(), 1u);
}

// The hand-over of a page is the card's exchange: the step that starts it
// returns at once (its pauses are later ticks, not waits inside the pass), the
// other timers' work goes on meanwhile, the card's steps go on with that page
// and take no other, and the page goes out with the bytes a hand-over run in
// one go sends.
TEST_F(PCCardQueueTest, AHandOverGoesOnOverLaterTicksWhileOtherWorkRuns) {
  OpenCard();
  Save(Pager(3, "2", "5", "112113"));
  const std::string voice(50, '\x05');
  // The bytes of the page handed over in one go.
  Mark();
  gTransmitterCards[0].DeviceID = "0003";
  gTransmitterCards[0].IsVoice = true;
  gTransmitterCards[0].FilePath = dataDir.path() + "/alone.VO5";
  WriteText(gTransmitterCards[0].FilePath, voice);
  ASSERT_TRUE(pccard::RunToEnd(TransmitPCCardPage(1)));
  const std::string inOneGo = Writes();
  ASSERT_EQ(Pages().size(), 2u);

  gTransmitterCards[0] = TransmitterCardSlot{};
  OpenCard();
  const std::string first = QueueFile(1, "0003", "VO", 5, voice);
  const std::string second = QueueFile(1, "0003", "VO", 5, voice);
  int otherTicks = 0;
  const auto other = sim.startTimer(50, [&] { ++otherTicks; });
  const auto started = sim.steadyNow();
  ProcessPCCardQueue(1);
  EXPECT_LT(sim.steadyNow() - started, std::chrono::milliseconds(50)) << "the step waited for the card";
  EXPECT_EQ(otherTicks, 0);
  ASSERT_TRUE(gTransmitterCards[0].HandingOver);
  const std::string taken = gTransmitterCards[0].FileName;
  int steps = 0;
  while (gTransmitterCards[0].HandingOver && steps < 400) {
    sim.advance(std::chrono::milliseconds(50));
    if (++steps % 10 == 0) ProcessPCCardQueue(1);
    else StepPCCardExchanges();
    EXPECT_EQ(gTransmitterCards[0].FileName, taken);
  }
  sim.stopTimer(other);
  EXPECT_FALSE(gTransmitterCards[0].HandingOver);
  EXPECT_GT(steps, 5) << "the hand-over's pauses are ticks of their own";
  EXPECT_GE(otherTicks, steps);
  EXPECT_EQ(gTransmitterCards[0].State, 2);
  EXPECT_EQ(Writes(), inOneGo);
  EXPECT_EQ(Pages().size(), 2u) << "one 2-tone page and its voice, once";
  // The other page waits in the folder for its turn.
  EXPECT_EQ(List(CardFolder()), (std::vector<std::string>{".InHand." + taken, taken == first ? second : first}));
}

}  // namespace
}  // namespace orv::test

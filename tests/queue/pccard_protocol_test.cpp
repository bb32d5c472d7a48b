// The card register protocol and the page encoders, on simulated cards.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/log.h"
#include "core/message.h"
#include "queue/pccard_fixture.h"

namespace orv::test {
namespace {

using platform::SimulationMode;

TEST_F(PCCardTest, WorkingCardOpensWithItsIdentifier) {
  OpenSimulated(1, 0x300, SimulationMode::Card);
  const TransmitterCardSlot& s = gTransmitterCards[0];
  EXPECT_TRUE(s.Opened);
  EXPECT_EQ(s.State, 1);
  // The expected identifier is built from the simulated card's own digits 1 to 8, so the test
  // checks that they arrive complete and in order without fixing their values.
  std::string id;
  for (int k = 1; k <= 8; ++k) id += platform::SimulatedCard::IdentifierDigit(k);
  EXPECT_EQ(s.CardID, id);
  EXPECT_TRUE(sim.messages.empty());
  // Reset: control 0, 0, 88, then the eight identifier requests.
  mark_ = 0;
  // rfind at position 0 makes this a prefix test, so requests after the second are not compared.
  // d49 and d50 are the characters 1 and 2, each followed by control 87.
  EXPECT_EQ(Writes().rfind("c0 c0 c88 d49 c87 d50 c87", 0), 0u) << Writes();
  // Slots without an address stay closed.
  for (int n = 2; n <= 4; ++n) {
    EXPECT_FALSE(gTransmitterCards[n - 1].Opened);
    EXPECT_EQ(gTransmitterCards[n - 1].State, 0);
  }
  // At shut-down the card is reset and closed, its record complete (the
  // program ends without destructors, so nothing may wait for one).
  Mark();
  ResetOpenTransmitterCards();
  EXPECT_EQ(platform::CardAt(0x300), nullptr);
  // CardAt now gives null, so Record() has no card to flush and reads the file as it stands. These
  // lines can only be there if closing the card wrote them out.
  EXPECT_EQ(Record(), (std::vector<std::string>{"W 302 0", "W 302 0", "W 302 88", "R 300 25 1"}));
}

TEST_F(PCCardTest, CardsThatDoNotAnswerAreClosedWithMessageAndLog) {
  struct Case {
    int base;
    SimulationMode mode;
    std::string text;
  };
  // The second card simulates a working one, but its control port, base + 2, would be 0x10000,
  // more than a 16-bit port number can hold.
  const std::vector<Case> cases = {
      {0x300, SimulationMode::Absent, "Unable to open Transmitter Card #1 on address 300."},
      {0xFFFE, SimulationMode::Card, "Unable to open Transmitter Card #1 on address FFFE."},
  };
  for (const Case& c : cases) {
    sim.messages.clear();
    OpenSimulated(1, c.base, c.mode);
    EXPECT_FALSE(gTransmitterCards[0].Opened) << c.text;
    EXPECT_EQ(gTransmitterCards[0].State, 0);
    ASSERT_EQ(sim.messages.size(), 1u);
    EXPECT_EQ(sim.messages[0].prompt, c.text);
    EXPECT_EQ(sim.messages[0].icon, 16);
    EXPECT_TRUE(sim.messages[0].timeOutOn);
    EXPECT_EQ(sim.messages[0].timeOutMs, 3000);
    EXPECT_NE(ErrorLog().find(c.text), std::string::npos);
    // Closed for the run, with its record complete.
    EXPECT_EQ(platform::CardAt(c.base), nullptr);
    if (c.mode == SimulationMode::Absent) {
      // The reset writes are the same as for a working card. The data port then reads 255, where a
      // working card gives 25, and no identifier request follows.
      EXPECT_EQ(Record(), (std::vector<std::string>{"W 302 0", "W 302 0", "W 302 88", "R 300 255 1"}));
    }
  }
  // A hardware card on a machine where the test has no port access fails the
  // same way, with the reason in the log.
  gPCCardSimulation = {};
  gPCCardAddress[0] = 0x2F0;
  ConfigureTransmitterCards();
  sim.messages.clear();
  // Root may be allowed to use the ports, so the failure is expected only for an ordinary user.
  if (::geteuid() != 0) {
    OpenTransmitterCards();
    EXPECT_FALSE(gTransmitterCards[0].Opened);
    // The text searched for ends in a blank after the full stop, so it matches only when
    // something, the reason, is appended to the message.
    EXPECT_NE(ErrorLog().find("Unable to open Transmitter Card #1 on address 2F0. "), std::string::npos);
  }
}

// A simulated card whose record cannot be written is logged and works on.
TEST_F(PCCardTest, UnwritableRecordIsLoggedAndTheCardWorks) {
  OpenSimulated(1, 0x300, SimulationMode::Card, "no-such-folder/card1.txt");
  EXPECT_EQ(gTransmitterCards[0].State, 1);
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_NE(ErrorLog().find("Simulated Transmitter Card #1 keeps no record: "), std::string::npos) << ErrorLog();
  // There is nothing to compare here: the write only has to return although the card has no record
  // to write to.
  WriteCardByte(0x300, 65);
}

// WriteCardByte polls the status before the strobe and again after it. Each wait gives up after
// 100 reads and the byte goes out all the same, so a stuck card cannot hang the caller. A status
// of 0 uses up the first wait and a status of 3 the second.
TEST_F(PCCardTest, SilentAndBusyCardsOpenAndHandshakesRunOut) {
  // Status stuck at 0: 100 reads, the strobe, no second poll, the byte.
  OpenCard(SimulationMode::Silent);
  EXPECT_EQ(gTransmitterCards[0].State, 1);
  WriteCardByte(0x300, 65);
  EXPECT_EQ(Record(), (std::vector<std::string>{"R 301 0 100", "W 302 10", "W 300 65"}));
  platform::DetachAllCards();
  // Status stuck at 3: one read, the strobe, 100 reads, the byte.
  OpenCard(SimulationMode::Busy);
  WriteCardByte(0x300, 66);
  EXPECT_EQ(Record(), (std::vector<std::string>{"R 301 3 1", "W 302 10", "R 301 3 100", "W 300 66"}));
}

TEST_F(PCCardTest, IdentifierCharacterThatIsNoDigitIsStoredAsZero) {
  struct LetterCard : platform::CardPorts {
    // The counter goes up before it is tested, so the data port gives A, 7, A, 7 and so on,
    // starting with A. With each A stored as 0, the eight characters become 07070707. Every other
    // port reads 8.
    uint8_t read(uint16_t port) override { return port == 0x300 ? (++reads % 2 ? 'A' : '7') : 8; }
    void write(uint16_t, uint8_t) override {}
    int reads = 0;
  };
  platform::AttachCard(0x300, std::make_unique<LetterCard>());
  EXPECT_EQ(pccard::RunToEnd(ReadPCCardID(0x300)), "07070707");
}

// Each encoder is checked twice: by the raw register writes, and by the PAGE line that the
// simulated card decodes from them. A wrong order of writes can therefore show up even where the
// values are right.
TEST_F(PCCardTest, PageEncodersWriteTheirRegisterSequences) {
  OpenCard();
  struct Case {
    const char* name;
    std::function<void()> send;
    std::string writes;
    std::string page;
  };
  const int b = 0x300;
  // POCSAG sends the capcode as three bytes, high byte first: 1999999 is 30 * 65536 + 132 * 256 +
  // 127. GOLAY sends six decimal digits padded with zeros, so 7 goes out as 0 0 0 0 0 7, and turns
  // the text into capitals; its function byte follows twice, but once for voice. Two-tone splits
  // 112113 into 112 and 113, and a half above 255 becomes 0. In 5/6-tone codes 82 is the letter R,
  // put in place of some repeated digits: 112233 goes out as 112R33.
  const std::vector<Case> cases = {
      {"POCSAG alpha", [&] { pccard::RunToEnd(SendPocsagPage(b, 1999999, "5", "HI", 3)); },
       "c21 d30 b132 b127 b3 c0 c1 c21 d88 b72 b73 b4 c0 c2", "PAGE POCSAG 512 1999999 3 ALPHA \"HI\""},
      {"POCSAG 1200", [&] { pccard::RunToEnd(SendPocsagPage(b, 1999999, "1", "HI", 3)); },
       "c21 d30 b132 b127 b3 c0 c11 c21 d88 b72 b73 b4 c0 c2", "PAGE POCSAG 1200 1999999 3 ALPHA \"HI\""},
      {"POCSAG numeric", [&] { pccard::RunToEnd(SendPocsagNumericPage(b, 1234, "5", "12-5A", 0)); },
       "c21 d0 b4 b210 b0 c0 c1 c21 d88 b1 b2 b13 b5 b12 c0 c5", "PAGE POCSAG 512 1234 0 NUMERIC \"12-5 \""},
      {"POCSAG tone only", [&] { pccard::RunToEnd(SendPocsagPage(b, 8, "5", "", 0)); }, "c21 d0 b0 b8 b0 c0 c1 c21 d88 b4 c0 c2",
       "PAGE POCSAG 512 8 0 ALPHA \"\""},
      {"GOLAY alpha", [&] { SendGolayPage(b, 1999999, "ok", 3); }, "c21 d9 b9 b9 b9 b9 b9 b3 b3 b79 b75 c0 c8",
       "PAGE GOLAY 999999 3 \"OK\""},
      {"GOLAY numeric", [&] { SendGolayPage(b, 123456, "42", 2); }, "c21 d1 b2 b3 b4 b5 b6 b2 b2 b52 b50 c0 c8",
       "PAGE GOLAY 123456 2 \"42\""},
      {"GOLAY tone only", [&] { SendGolayPage(b, 7, "", 3); }, "c21 d0 b0 b0 b0 b0 b7 b3 b3 c0 c8",
       "PAGE GOLAY 7 3 \"\""},
      {"GOLAY voice", [&] { EXPECT_TRUE(pccard::RunToEnd(SendGolayVoicePage(b, 7, "", 1))); }, "c21 d0 b0 b0 b0 b0 b7 b1 c0 c8",
       "PAGE GOLAY 7 1 \"\""},
      {"2-tone", [&] { pccard::RunToEnd(SendTwoTonePage(b, 112113)); }, "c18 c21 d112 b113 c0 c3 c16 c31", "PAGE TWOTONE 112 113"},
      {"2-tone above 255", [&] { pccard::RunToEnd(SendTwoTonePage(b, 999113)); }, "c18 c21 d0 b113 c0 c3 c16 c31",
       "PAGE TWOTONE 0 113"},
      {"5/6-tone", [&] { pccard::RunToEnd(SendFiveSixTonePage(b, 112233)); }, "c21 d49 d49 d50 d82 d51 d51 c0 c16 c18 c32",
       "PAGE TONES \"112R33\""},
      {"5/6-tone ones", [&] { pccard::RunToEnd(SendFiveSixTonePage(b, 111111)); }, "c21 d49 d49 d82 d49 d82 d49 c0 c16 c18 c32",
       "PAGE TONES \"11R1R1\""},
      {"5/6-tone capped", [&] { pccard::RunToEnd(SendFiveSixTonePage(b, 1234567)); }, "c21 d57 d57 d82 d57 d82 d57 c0 c16 c18 c32",
       "PAGE TONES \"99R9R9\""},
      // Fewer than six digits: the digits, then the end codes as always.
      {"5-tone", [&] { pccard::RunToEnd(SendFiveSixTonePage(b, 12344)); }, "c21 d49 d50 d51 d52 d82 c0 c16 c18 c32",
       "PAGE TONES \"1234R\""},
  };
  for (const Case& c : cases) {
    // Writes() and Pages() read from the mark onwards, so without a new one each case would also
    // see the pages of the cases before it.
    Mark();
    c.send();
    EXPECT_EQ(Writes(), c.writes) << c.name;
    auto pages = Pages();
    ASSERT_EQ(pages.size(), 1u) << c.name;
    EXPECT_EQ(pages[0], c.page) << c.name;
  }
}

TEST_F(PCCardTest, TwoTonePageWithoutDigitalKeyingAndItsWaits) {
  OpenCard();
  gSystemSettings.UseDigitalPTT = false;
  pccard::RunToEnd(SendTwoTonePage(0x300, 112112));
  // Without digital keying a single c91 takes the place of the closing c16 c31.
  EXPECT_EQ(Writes(), "c18 c21 d112 b112 c0 c3 c91");
  // A card that never raises its tone flag holds the page only until the limit.
  platform::DetachAllCards();
  OpenCard(SimulationMode::Silent);
  gSystemSettings.UseDigitalPTT = true;
  const int32_t start = gTickCount;
  pccard::RunToEnd(SendTwoTonePage(0x300, 112112));
  const int32_t equalTones = gTickCount - start;
  EXPECT_EQ(Writes(), "c18 c21 d112 b112 c0 c3 c16 c31");
  // 100 (keying) + 200 (tone flag) + 100 (acknowledge) + 200 (end flag, equal tones).
  EXPECT_GE(equalTones, 600);
  EXPECT_LE(equalTones, 610);
  const int32_t start2 = gTickCount;
  pccard::RunToEnd(SendTwoTonePage(0x300, 112113));
  // Two different tones hold the page 80 ticks less than equal ones, 520 instead of 600. The upper
  // limits leave 10 ticks of slack.
  EXPECT_GE(gTickCount - start2, 520);
  EXPECT_LE(gTickCount - start2, 530);
}

TEST_F(PCCardTest, ToneCodes) {
  struct Case {
    const char* code;
    const char* pair;
  };
  // A pair is two three-digit numbers end to end, the form SendTwoTonePage splits again. A small
  // letter gives the same pair as its capital, and a letter or blank in the place of a digit still
  // gives a pair, not an error.
  const std::vector<Case> cases = {
      {"B123", "112113"}, {"A000", "120140"}, {"W999", "199159"}, {"K505", "110195"},
      {"b123", "112113"}, {"BX23", "108123"}, {"B 23", "122143"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToneCodeToPair(c.code), c.pair) << c.code;
  EXPECT_EQ(GetToneOffsetA(0), 2);
  EXPECT_EQ(GetToneOffsetB(199), 5);
  EXPECT_EQ(GetToneNumber(1), 110);
  EXPECT_EQ(GetToneNumber(80), 209);
  // Tone numbers count from 1, so 0 raises an error instead of giving a value.
  EXPECT_THROW(GetToneNumber(0), vb::VbException);
}

class VoiceTest : public PCCardTest {
 protected:
  // Each call overwrites the same file, so a path returned earlier then leads to the newer bytes.
  std::string VoiceFile(const std::vector<uint8_t>& bytes) {
    std::string path = dataDir.path() + "/voice.VO5";
    WriteBytes(path, bytes);
    return path;
  }
};

TEST_F(VoiceTest, TransfersAndTheirEnds) {
  OpenCard();
  EXPECT_FALSE(pccard::RunToEnd(SendCardVoice(0x300, dataDir.path() + "/missing.VO5")));
  // A missing file is noticed before the c18 that starts a transfer, yet the closing c17 c19 c0 is
  // still written.
  EXPECT_EQ(Writes(), "c17 c19 c0");
  Mark();
  EXPECT_FALSE(pccard::RunToEnd(SendCardVoice(0x300, VoiceFile({}))));
  // An empty file does start the transfer and goes through the c110 flush, but it counts as not
  // sent.
  EXPECT_EQ(Writes(), "c18 c110 c110 c17 c19 c0");
  Mark();
  EXPECT_TRUE(pccard::RunToEnd(SendCardVoice(0x300, VoiceFile({1, 2, 3}))));
  // The first byte is written directly and each later one after a strobe. The c10 left over is a
  // last strobe with no byte behind it, which is why Writes() does not fold it into a b.
  EXPECT_EQ(Writes(), "c18 c30 c106 d1 b2 b3 c10 c110 c110 c17 c19 c0");
  EXPECT_EQ(Pages(), (std::vector<std::string>{"PAGE VOICE 3"}));
  Mark();
  gSystemSettings.UseDigitalPTT = false;
  EXPECT_TRUE(pccard::RunToEnd(SendCardVoice(0x300, VoiceFile({9}))));
  // Without digital keying c18 is written twice and c33 replaces c30; the stream and its end are
  // the same.
  EXPECT_EQ(Writes(), "c18 c18 c33 c106 d9 c10 c110 c110 c17 c19 c0");
}

TEST_F(VoiceTest, LongMessageCrossesTheReadBlocks) {
  OpenCard();
  std::vector<uint8_t> bytes(100001);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  EXPECT_TRUE(pccard::RunToEnd(SendCardVoice(0x300, VoiceFile(bytes))));
  // The card reports only how many bytes it received. A byte lost or sent twice where two read
  // blocks meet would change that number.
  EXPECT_EQ(Pages(), (std::vector<std::string>{"PAGE VOICE 100001"}));
}

// A card that aborts with a status above 3 while the host waits for the
// handshake bits to clear, and one that never clears them.
TEST_F(VoiceTest, CardAbortsTheStream) {
  struct AbortingCard : platform::SimulatedCard {
    AbortingCard(const std::string& path, uint8_t abortStatus)
        : SimulatedCard(0x300, platform::SimulationMode::Card, path, [] { return int64_t{0}; }),
          abortStatus_(abortStatus) {}
    uint8_t read(uint16_t port) override {
      uint8_t v = SimulatedCard::read(port);
      // The base class is read first even when its value is dropped, so the record stays complete.
      // The first strobe belongs to byte 2 and the second to byte 3, so the abort status appears
      // before byte 3 can go out and the writes stop at d1 b2 c10.
      return port == 0x301 && strobes_ >= 2 ? abortStatus_ : v;
    }
    void write(uint16_t port, uint8_t value) override {
      if (port == 0x302 && value == 10) ++strobes_;
      SimulatedCard::write(port, value);
    }
    int strobes_ = 0;
    uint8_t abortStatus_;
  };
  for (uint8_t status : {5, 3}) {
    platform::DetachAllCards();
    // The card is attached directly, without the opening reset and identifier requests. With the
    // record emptied and the mark at 0, Writes() starts at the first write of the voice transfer.
    test::WriteText(RecordPath(), "");
    platform::AttachCard(0x300, std::make_unique<AbortingCard>(RecordPath(), status));
    // Writes() subtracts this address to tell data from control, and Record() uses it to find the
    // card to flush, so it must be set by hand when the slot was not opened.
    gTransmitterCards[0].BaseAddress = 0x300;
    mark_ = 0;
    EXPECT_FALSE(pccard::RunToEnd(SendCardVoice(0x300, VoiceFile({1, 2, 3, 4}))));
    if (status == 5) {
      // A status above 3 ends the stream at once and skips the c110 flush; only the release
      // follows.
      EXPECT_EQ(Writes(), "c18 c30 c106 d1 b2 c10 c17 c19 c0");
    } else {
      // Never cleared: the stream ends after 200 reads; the flush then runs
      // its 200 rounds against a card that never raises bit 2, and releases.
      std::string flush;
      // There is one c110 more than the 200 rounds. A transfer that ends normally shows just two.
      for (int i = 0; i < 201; ++i) flush += " c110";
      EXPECT_EQ(Writes(), "c18 c30 c106 d1 b2 c10" + flush + " c17 c19 c0");
    }
  }
}

TEST_F(PCCardTest, TransmitChoosesTheEncoderByFormatAndReceiver) {
  OpenCard();
  const std::string voice = dataDir.path() + "/v.VO5";
  WriteBytes(voice, {5, 6});
  struct Case {
    std::string format, receiver, capcode;
    bool result;
    std::vector<std::string> pages;
  };
  // The letters of Hello have no numeric code in POCSAG, so receiver 3 gets five blanks, while
  // GOLAY sends them as letters. Receiver 1 drops the text. The voice receivers get their page
  // first and then the two bytes of the file. A format and receiver without an encoder return
  // false and send nothing.
  const std::vector<Case> cases = {
      {"P", "2", "1999999", true, {"PAGE POCSAG 512 1999999 3 ALPHA \"Hello\""}},
      {"P", "3", "1999999", true, {"PAGE POCSAG 512 1999999 3 NUMERIC \"     \""}},
      {"P", "1", "1999999", true, {"PAGE POCSAG 512 1999999 3 ALPHA \"\""}},
      {"G", "2", "123456", true, {"PAGE GOLAY 123456 3 \"HELLO\""}},
      {"G", "3", "123456", true, {"PAGE GOLAY 123456 2 \"HELLO\""}},
      {"G", "1", "123456", true, {"PAGE GOLAY 123456 3 \"\""}},
      {"G", "4", "123456", true, {"PAGE GOLAY 123456 1 \"\"", "PAGE VOICE 2"}},
      {"2", "5", "112113", true, {"PAGE TWOTONE 112 113", "PAGE VOICE 2"}},
      {"5", "4", "123456", true, {"PAGE TONES \"123456\"", "PAGE VOICE 2"}},
      {"P", "4", "1999999", false, {}},
      {"G", "6", "123456", false, {}},
      {"2", "2", "112113", false, {}},
      {"5", "1", "123456", false, {}},
      {"X", "2", "1", false, {}},
      {"P", "2", "12AB", true, {"PAGE POCSAG 512 12 3 ALPHA \"Hello\""}},  // the leading number
      {"P", "2", "abc", true, {"PAGE POCSAG 512 0 3 ALPHA \"Hello\""}},
  };
  for (const Case& c : cases) {
    Save(Pager(1, c.format, c.receiver, c.capcode));
    // TransmitPCCardPage takes the page from the slot, not from a queue folder, so the test fills
    // in the fields itself.
    auto& s = gTransmitterCards[0];
    s.DeviceID = "0001";
    s.Text = "Hello";
    s.FilePath = voice;
    s.IsVoice = c.receiver == "4" || c.receiver == "5";
    s.Busy = false;
    Mark();
    EXPECT_EQ(pccard::RunToEnd(TransmitPCCardPage(1)), c.result) << c.format << c.receiver;
    EXPECT_EQ(Pages(), c.pages) << c.format << c.receiver;
    // Busy is set even when no encoder fits and the result is false, so it does not tell whether a
    // page went out; the return value does.
    EXPECT_TRUE(s.Busy);
  }
  // A text page for a voice receiver: its bytes never go out as voice.
  for (const Case& c : {cases[6], cases[7], cases[8]}) {
    Save(Pager(1, c.format, c.receiver, c.capcode));
    auto& s = gTransmitterCards[0];
    s.IsVoice = false;
    s.FileName = "000112345_PN000.NP5";
    Mark();
    std::string why;
    EXPECT_FALSE(pccard::RunToEnd(TransmitPCCardPage(1, &why))) << c.format << c.receiver;
    // Not even the tones that would announce the voice go out, so the page is refused before the
    // card is addressed. FilePath still names a playable file, which leaves IsVoice as the
    // deciding field.
    EXPECT_EQ(Pages(), std::vector<std::string>{}) << c.format << c.receiver;
    EXPECT_NE(why.find("page 000112345_PN000.NP5 is text, which the card cannot play"), std::string::npos) << why;
  }
  // A device that is not in use is not sent.
  gTransmitterCards[0].DeviceID = "0002";
  gTransmitterCards[0].Busy = false;
  Mark();
  EXPECT_FALSE(pccard::RunToEnd(TransmitPCCardPage(1)));
  // Unlike a page without an encoder, an unknown device leaves the slot free and the card's
  // registers untouched.
  EXPECT_FALSE(gTransmitterCards[0].Busy);
  EXPECT_EQ(Writes(), "");
  // A capcode too large for a number fails the hand-over by an error.
  Save(Pager(1, "P", "2", "1E+20"));
  gTransmitterCards[0].DeviceID = "0001";
  // The error leaves through the exchange itself, so whoever runs it to its end has to be ready to
  // catch it.
  EXPECT_THROW(pccard::RunToEnd(TransmitPCCardPage(1)), vb::VbException);
}

TEST_F(PCCardTest, TimeStampIsAppendedToTheText) {
  OpenCard();
  sim.setNow(Clock::from_time_t(1767621909));  // 2026-01-05 14:05:09 UTC
  DeviceRecord d = Pager(1, "P", "2", "1999999");
  d.TimeStamp = "Y";
  Save(d);
  gTransmitterCards[0].DeviceID = "0001";
  // A text longer than a string keeps in place: the exchange holds its own copy.
  gTransmitterCards[0].Text = "HI FROM THE FRONT DESK";
  EXPECT_TRUE(pccard::RunToEnd(TransmitPCCardPage(1)));
  auto pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  // The stamp follows the text after one blank, in 12-hour form with seconds: 14:05:09 becomes
  // 02:05:09 PM.
  EXPECT_EQ(pages[0], "PAGE POCSAG 512 1999999 3 ALPHA \"HI FROM THE FRONT DESK 02:05:09 PM\"");
  // The device's activity counter was raised.
  std::vector<DeviceRecord> back;
  // The count is raised in the stored device, not in the local copy d, so the record has to be
  // read back. It is kept as text of six digits.
  ASSERT_TRUE(GetDevice(back, "0001"));
  EXPECT_EQ(back[0].ActivityCount, "000001");
}

}  // namespace
}  // namespace orv::test

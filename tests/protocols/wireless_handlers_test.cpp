/*
 * Runs the three port handlers from raw received bytes to their visible results: queued messages,
 * monitor rows, archive files and the trigger state. The FA and receiver handlers get a whole line
 * and must leave the buffer empty, while the ES handler works on a buffer, a state and a tick
 * count kept between calls. Rows are compared by their letters: N call, C cancel, S supervision, B
 * battery low, T tamper, and D with the code of a cancel transmitter. Because repeats are ignored
 * for 5 seconds, the tests move the clock by 6 where an event must count again.
 */
#include <gtest/gtest.h>

#include "core/log.h"
#include "protocols/wireless_es.h"
#include "protocols/wireless_fa.h"
#include "protocols/wireless_receiver.h"
#include "wireless_fixture.h"

namespace orv::test {
namespace {

using Files = std::vector<std::string>;
using Letters = std::vector<std::string>;

// The helpers feed one port with index 0 and priority 5, which is why queue names end in NP5 and
// log entries say "Serial port 1".
class WirelessHandlers : public WirelessTest {
 protected:
  void SetUp() override {
    WirelessTest::SetUp();
    Trigger(1, "0004660");
    Pass(std::chrono::seconds(1));  // past the first whole second after start
  }
  // Works on a copy because the handler empties its buffer. The check holds for bad lines too:
  // input left behind would be read again as part of the next line.
  void Fa(const std::string& line) {
    std::string rx = line;
    HandleWireless900FA(0, rx, 5);
    EXPECT_EQ(rx, "");
  }
  void Receiver(const std::string& line) {
    std::string rx = line;
    HandleWirelessReceiver(0, rx, 5);
    EXPECT_EQ(rx, "");
  }
  // Feeds bytes to the ES handler as the port does and calls it once.
  void Es(const std::string& bytes) {
    // Unlike the line helpers, this one adds to a buffer that lives as long as the test, so a
    // frame can arrive in pieces and unread bytes stay for the next call.
    esInput += bytes;
    HandleWireless900ES(0, esInput, 5, esState, esTicks);
  }
  // Clears the list while reading it, so each check covers just the rows since the previous one.
  Letters TakeLetters() {
    Letters l = monitor.letters;
    monitor.letters.clear();
    return l;
  }
  std::string esInput;
  // Passed by reference and kept between calls. Tests set esTicks by hand to bring on the time-out
  // instead of calling the handler many times.
  int16_t esState = 0, esTicks = 0;
};

// At exactly 5 seconds the repeat is still ignored, at 6 it is served. That second is counted from
// the call served, not from the ignored repeat, which came just 1 second earlier.
TEST_F(WirelessHandlers, FaCallIsServedOncePerIgnoreTime) {
  Fa("1C 00 12 34 80\r");
  EXPECT_EQ(TakeQueued(), Files{"0001_PW001.NP5|Help in room 1^_-_^"});
  EXPECT_EQ(TakeLetters(), Letters{"N"});
  EXPECT_EQ(Archived(), 1u);
  Pass(std::chrono::seconds(5));
  Fa("1C 00 12 34 80\r");
  EXPECT_EQ(TakeLetters(), Letters{});
  Pass(std::chrono::seconds(1));
  Fa("1C 00 12 34 80\r\n");
  EXPECT_EQ(TakeLetters(), Letters{"N"});
}

// Two triggers share one transmitter, so each line is served for both, one trigger after the
// other. Only trigger 2 reports battery and tamper, so the warnings carry PW002 alone. Status 9
// shows N and S but queues nothing.
TEST_F(WirelessHandlers, FaStatusRows) {
  Trigger(2, "0004660").ReportLowBattery = vb::kTrue;
  gWirelessMessages[1].ResetNoActivityBySecondary = vb::kTrue;
  struct Case {
    std::string line;
    bool open;
    Letters letters;
    Files queued;
  } cases[] = {
      {"1C 00 12 34 00", false, {}, {}},  // no call to cancel
      {"1C 00 12 34 90", false, {"N", "S", "N", "S"}, {}},
      // Alarm and battery low: one call and one warning per trigger.
      {"1C 00 12 34 C0", false, {"N", "B", "N", "B"},
       {"0001_PW001.NP5|Help in room 1^_-_^", "0001_PW002.NP5|Help in room 2^_-_^",
        "0003_PW002.NP5|Low Battery - Wireless Device 002 - Room 2.^_-_^"}},
      {"1C 00 12 34 20", false, {"T", "T"}, {"0003_PW002.NP5|Tamper Warning - Wireless Device 002 - Room 2.^_-_^"}},
      {"1C 00 12 34 00", true, {"C", "C"}, {}},
  };
  for (const auto& c : cases) {
    // Sets the alarm by hand, as a case must not depend on what the one before it left open. A
    // cancel with no open call shows no row.
    State(1).AlarmActive = State(2).AlarmActive = c.open;
    Pass(std::chrono::seconds(6));
    Fa(c.line + "\r");
    EXPECT_EQ(TakeLetters(), c.letters) << c.line;
    EXPECT_EQ(TakeQueued(), c.queued) << c.line;
  }
}

// A trigger can be closed by a second transmitter named in CancelCode. Its signal is served at
// once even though the ignore time of the call is still running.
TEST_F(WirelessHandlers, FaCancelTransmitterAndLearnMode) {
  WirelessTriggerRecord& t = gWirelessMessages[0];
  t.CancelByPendantCode = vb::kTrue;
  t.CancelCode = "0000291";
  t.ReportCancel = vb::kTrue;
  Fa("1C 00 12 34 80\r");
  EXPECT_EQ(TakeQueued().size(), 1u);
  Fa("1C 00 01 23 80\r");  // 0x0123 = 291, within the ignore time of the call
  EXPECT_FALSE(State(1).AlarmActive);
  EXPECT_EQ(TakeLetters(), (Letters{"N", "D0000291"}));
  EXPECT_EQ(TakeQueued(), Files{"0002_PW001.NP5|Cancel - Help in room 1^_-_^"});

  // In learn mode a call is captured instead of served: its code and button are stored, and no
  // alarm opens even for a known transmitter. Supervision reports are not captured.
  gDetectDeviceMode = true;
  Pass(std::chrono::seconds(6));
  Fa("1C 00 AB CD 10\r");  // a supervision report is served as usual
  Fa("1C 00 12 34 10\r");
  Fa("1C 00 ab cd 80\r");
  EXPECT_EQ(gDetectedDeviceCode, "0043981");
  EXPECT_EQ(gDetectedDeviceButton, "1");
  EXPECT_EQ(TakeLetters(), Letters{"S"});
  Fa("1C 00 12 34 80\r");  // a later transmitter replaces the one captured
  EXPECT_EQ(gDetectedDeviceCode, "0004660");
  EXPECT_FALSE(State(1).AlarmActive);
}

// The lines are, in turn: a digit that isn't hex, two that are too short, an unknown transmitter
// and one without a line end. None may queue or show anything, and the handler must still work
// afterwards.
TEST_F(WirelessHandlers, FaBadLinesAreLoggedAndGone) {
  for (std::string line : {"1C 00 1X 34 80\r", "1C 00 12 34\r", "12\r", "1C 00 99 99 80\r", "no end"}) Fa(line);
  EXPECT_EQ(TakeQueued(), Files{});
  EXPECT_EQ(TakeLetters(), Letters{});
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("Serial port 1, ?: Err #:13 - Type mismatch: 1C 00 1X 34 80"), std::string::npos);
  EXPECT_NE(log.find("No wireless trigger for the transmitter: 1C 00 99 99 80"), std::string::npos);
  // One entry per port and reason a minute, with the count.
  Fa("1C 00 1Y 34 80\r");
  // The 1Y line came within the minute of the 1X entry, so its text never reaches the log. After
  // 61 seconds the 1Z line is written, with the count of inputs since that entry.
  Pass(std::chrono::seconds(61));
  Fa("1C 00 1Z 34 80\r");
  EXPECT_NE(ErrorLog().find("Type mismatch (4 inputs since the last entry): 1C 00 1Z"), std::string::npos);
  EXPECT_EQ(ErrorLog().find("1C 00 1Y"), std::string::npos);
  Fa("1C 00 12 34 80\r");
  EXPECT_EQ(TakeLetters(), Letters{"N"});
}

// A short line is a seven-digit transmitter, optionally followed by two characters: a locator
// number, or "CA" for a cancel. A locator that is inactive or outside the table is left out, and
// the call still goes through.
TEST_F(WirelessHandlers, ReceiverShortLines) {
  Locator(5, "Lobby");
  Locator(6, "Kitchen", false);
  struct Case {
    std::string line;
    Letters letters;
    Files queued;
    bool open;
  } cases[] = {
      {"0004660", {"N"}, {"0001_PW001.NP5|Help in room 1^_-_^"}, true},
      {"000466005", {"N"}, {"0001_PW001.NP5|Help in room 1 [Lobby]^_-_^"}, true},
      {"000466006", {"N"}, {"0001_PW001.NP5|Help in room 1^_-_^"}, true},
      {"000466099", {"N"}, {"0001_PW001.NP5|Help in room 1^_-_^"}, true},  // beyond the locator table
      // The receiver's cancel goes to the cancel device even with ReportCancel off.
      {"0004660CA", {"C"}, {"0002_PW001.NP5|Cancel - Help in room 1^_-_^"}, false},
      {"000466", {}, {}, false},
      {"00046X0", {}, {}, false},
  };
  for (const auto& c : cases) {
    Pass(std::chrono::seconds(6));
    // The alarm is closed before each line, so the "CA" case also shows that this cancel is served
    // without an open call, unlike status 0 of the FA format.
    State(1).AlarmActive = false;
    Receiver(c.line + "\r");
    EXPECT_EQ(TakeLetters(), c.letters) << c.line;
    EXPECT_EQ(TakeQueued(), c.queued) << c.line;
    EXPECT_EQ(State(1).AlarmActive, c.open) << c.line;
  }
  Pass(std::chrono::seconds(6));
  Receiver("0004660\r");
  Receiver("000466005\r");  // within the ignore time
  EXPECT_EQ(TakeLetters(), Letters{"N"});
  // The ignored repeat named the Lobby locator. The unchanged text shows that it left the trigger
  // state alone as well.
  EXPECT_EQ(State(1).AlarmText, "Help in room 1");
}

// The cancel transmitter ends call and elevation together. With ReportCancel off, device 0002
// hears nothing, but 0004 gets a notice because the elevation had gone out.
TEST_F(WirelessHandlers, ReceiverShortLineCancelsEndTheCall) {
  WirelessTriggerRecord& t = gWirelessMessages[0];
  t.CancelByPendantCode = vb::kTrue;
  t.CancelCode = "0000291";
  t.ElevateCalls = vb::kTrue;
  Receiver("0004660\r");
  // No elevation runs in this test, so its flags are set by hand; the TakeQueued below discards
  // the file of the call itself.
  State(1).Elevated = State(1).ElevationSent = true;
  TakeQueued();
  Receiver("0000291\r");  // the cancel transmitter, at once; ReportCancel is off
  EXPECT_FALSE(State(1).AlarmActive);
  EXPECT_FALSE(State(1).Elevated);
  EXPECT_EQ(TakeQueued(), Files{"0004_PW001.NP5|Cancel - Help in room 1^_-_^"});
  EXPECT_EQ(TakeLetters(), (Letters{"N", "D0000291"}));

  // Outside the plan: shown and archived, nothing queued.
  t.ActivationPlan = 4;
  t.ActiveDays = 127;
  Pass(std::chrono::seconds(6));
  Receiver("0004660\r");
  EXPECT_EQ(TakeLetters(), Letters{"N"});
  EXPECT_EQ(TakeQueued(), Files{});
  gDetectDeviceMode = true;
  // Learn mode captures this line although it ends in "CA", and stores button 1, since a short
  // line names no button.
  Receiver("0007777CA\r");
  EXPECT_EQ(gDetectedDeviceCode, "0007777");
  EXPECT_EQ(gDetectedDeviceButton, "1");
}

// Long lines carry a locator, an event number and a receiver number, and here the receiver does
// appear in the messages. The ignore time holds back repeated calls but not a battery report.
TEST_F(WirelessHandlers, ReceiverLongLines) {
  WirelessTriggerRecord& t = gWirelessMessages[0];
  t.ReportLowBattery = vb::kTrue;
  Locator(5, "Lobby");
  // Characters after the sum, here two spaces and a star, don't spoil the line.
  Receiver(ReceiverLine("0004660", "01", "005") + "  *\r");
  EXPECT_EQ(TakeQueued(), Files{"0001_PW001.NP5|Help in room 1 [Lobby] [Receiver ID: 123]^_-_^"});
  Receiver(ReceiverLine("0004660", "11") + "\r");  // low battery, within the ignore time
  Receiver(ReceiverLine("0004660", "01") + "\r");  // a call is not
  EXPECT_EQ(TakeLetters(), (Letters{"N", "B"}));
  EXPECT_EQ(TakeQueued(), Files{"0003_PW001.NP5|Low Battery - Wireless Device 001 - Room 1 [Receiver ID: 123].^_-_^"});
  Pass(std::chrono::seconds(6));
  Receiver(ReceiverLine("0004660", "02") + "\r");  // button 2, the trigger listens to 1
  Receiver(ReceiverLine("0004660", "07") + "\r");  // unknown
  Receiver(ReceiverLine("0004660", "10") + "\r");
  EXPECT_EQ(TakeLetters(), Letters{"S"});
  // Three rows were shown so far, N, B and S, but the archive holds two files, so the counts of
  // the two can't be exchanged.
  EXPECT_EQ(Archived(), 2u);
  gDetectDeviceMode = true;
  Receiver(ReceiverLine("0004660", "10") + "\r");
  // A transmitter without a trigger can be learned too. The button is the event number, 03 giving
  // "3", and doesn't have to match a trigger's ButtonID.
  Receiver(ReceiverLine("0001234", "03") + "\r");
  EXPECT_EQ(TakeLetters(), Letters{"S"});
  EXPECT_EQ(gDetectedDeviceCode, "0001234");
  EXPECT_EQ(gDetectedDeviceButton, "3");
}

TEST_F(WirelessHandlers, ReceiverLongLineSums) {
  // 30 characters whose codes before the sum add up to 263.
  std::string body = "#0004660 12 000 000 000 000 ";
  int sum = 0;
  for (unsigned char c : body) sum += c;
  // Replaces the last character to reach the wanted sum. The text adds up to 1254, so (263 + 2560
  // - 1254) % 256 = 33, and the space (32) becomes "A" (65). The new total is 1287, and 1287 % 256
  // = 7. Adding 2560 keeps the difference positive.
  body.back() = static_cast<char>(' ' + (263 + 256 * 10 - sum) % 256 - 0);
  sum = 0;
  for (unsigned char c : body) sum += c;
  ASSERT_EQ(sum % 256, 263 % 256);
  gWirelessMessages[0].ReportLowBattery = vb::kTrue;
  // The sum field is compared as written: 263 leaves the same remainder as 7 but is refused, and
  // only "007" passes.
  Receiver(body + "263\r");
  EXPECT_EQ(TakeLetters(), Letters{});
  EXPECT_NE(ErrorLog().find("Bad checksum"), std::string::npos);
  Receiver(body + "007\r");
  EXPECT_EQ(TakeLetters(), Letters{"T"});
}

// Follows the receive buffer through the cases that can upset framing: split frames, noise,
// several frames at once, bad sums and lengths that never arrive. A call of the handler serves at
// most one good frame here.
TEST_F(WirelessHandlers, EsFraming) {
  const std::string call = EsFrame(4660, 0x01, 0x00);
  Es(call.substr(0, 6));
  // Six bytes of a good frame must stay untouched until the rest comes.
  EXPECT_EQ(esInput, call.substr(0, 6));
  Es(call.substr(6));
  EXPECT_EQ(TakeLetters(), Letters{"N"});
  EXPECT_EQ(TakeQueued(), Files{"0001_PW001.NP5|Help in room 1 [Receiver ID: 7]^_-_^"});

  Trigger(2, "0001111");
  Trigger(3, "0002222");
  // Noise first, two frames in one read: the second waits for the next pass.
  Es("\x01\xFFnoise" + EsFrame(1111, 0x01, 0) + EsFrame(2222, 0x01, 0));
  EXPECT_EQ(TakeLetters(), Letters{"N"});
  // A call without new bytes is enough to serve the second frame, which was waiting in the buffer.
  Es("");
  EXPECT_EQ(TakeLetters(), Letters{"N"});
  EXPECT_EQ(esInput, "");

  // A bad sum or length drops only that frame start; the frame behind it counts.
  std::string bad = EsFrame(1111, 0x01, 0);
  // One more in the last byte makes the sum wrong while start and length still look right.
  bad.back() = static_cast<char>(bad.back() + 1);
  Pass(std::chrono::seconds(6));
  // The explicit size 2 is needed because the zero byte would otherwise end the literal. The frame
  // behind it has input 0x01 and condition 0x40, hence the rows N and B.
  Es(bad + std::string("\x13\x00", 2) + EsFrame(2222, 0x01, 0x40));
  EXPECT_EQ(TakeLetters(), (Letters{"N", "B"}));
  // A frame start whose length is never reached is given up after 20 ticks.
  Pass(std::chrono::seconds(6));
  // Length 0xFF promises far more bytes than will come, so the handler keeps waiting, with esState
  // at 1.
  Es(std::string("\x13\xFF\x01", 3));
  EXPECT_EQ(esState, 1);
  esTicks = 19;
  Es(EsFrame(1111, 0x01, 0));
  // At 19 ticks nothing is given up yet: the 3 stray bytes and the 15 of the good frame are all
  // still there.
  EXPECT_EQ(esInput.size(), 18u);
  esTicks = 20;
  // At 20 ticks the false start is dropped and the frame behind it is served in the same call.
  Es("");
  EXPECT_EQ(TakeLetters(), Letters{"N"});
  EXPECT_EQ(esInput, "");
  EXPECT_EQ(esState, 0);

  // A thousand bytes of noise are dropped and logged.
  std::string noise;
  // The step 37 is odd, so the formula runs through all 256 byte values. It would first hit the
  // start byte 0x13 at i = 104 (104 * 37 + 11 = 3859, and 3859 % 256 = 19); 0x14 takes its place
  // so that no frame can begin.
  for (int i = 0; i < 1000; ++i) noise += static_cast<char>((i * 37 + 11) % 256 == 0x13 ? 0x14 : (i * 37 + 11) % 256);
  Es(noise);
  EXPECT_EQ(esInput, "");
  EXPECT_NE(ErrorLog().find("Serial port 1, ?: No frame start: "), std::string::npos);
  // The four calls made with triggers 2 and 3. The battery report queued nothing, as trigger 3
  // doesn't have ReportLowBattery set.
  EXPECT_EQ(TakeQueued().size(), 4u);
}

// An input counts as a call only if it matches the trigger's ButtonID, but conditions such as
// battery low are reported for any button. Input 0x01 with 0x10 shows S alone. A frame with no
// input cancels the call, except when the trigger is closed by a cancel transmitter.
TEST_F(WirelessHandlers, EsReports) {
  WirelessTriggerRecord& t = gWirelessMessages[0];
  t.ReportLowBattery = vb::kTrue;
  struct Case {
    int inputs, conditions;
    std::string button;
    bool open, cancelByCode;
    Letters letters;
    Files queued;
    bool openAfter;
  } cases[] = {
      {0x02, 0, "1", false, false, {}, {}, false},
      {0x02, 0, "2", false, false, {"N"}, {"0001_PW001.NP5|Help in room 1 [Receiver ID: 7]^_-_^"}, true},
      {0x01, 0x10, "1", false, false, {"S"}, {}, false},
      {0x00, 0x00, "1", true, true, {}, {}, true},  // only the cancel transmitter closes it
      {0x00, 0x00, "1", true, false, {"C"}, {}, false},
      // Another button with battery low warns and opens no call.
      {0x02, 0x40, "1", false, false, {"B"},
       {"0003_PW001.NP5|Low Battery - Wireless Device 001 - Room 1 [Receiver ID: 7].^_-_^"}, false},
  };
  for (const auto& c : cases) {
    t.ButtonID = c.button;
    t.CancelByPendantCode = vb::Bool16(c.cancelByCode);
    State(1).AlarmActive = c.open;
    Pass(std::chrono::seconds(6));
    Es(EsFrame(4660, c.inputs, c.conditions));
    EXPECT_EQ(TakeLetters(), c.letters) << c.inputs << "/" << c.conditions;
    EXPECT_EQ(TakeQueued(), c.queued) << c.inputs << "/" << c.conditions;
    EXPECT_EQ(State(1).AlarmActive, c.openAfter) << c.inputs << "/" << c.conditions;
  }
  Trigger(2, "0000001");
  Pass(std::chrono::seconds(6));
  // 10,000,001 is reduced to 1 by the decoder and so finds the trigger stored as "0000001".
  Es(EsFrame(10000001, 0x01, 0));
  EXPECT_EQ(TakeLetters(), Letters{"N"});
  gDetectDeviceMode = true;
  // Input bit 0x04 is the third button, so "3" is learned although trigger 1, which has this code,
  // listens to another.
  Es(EsFrame(4660, 0x04, 0));
  EXPECT_EQ(gDetectedDeviceCode, "0004660");
  EXPECT_EQ(gDetectedDeviceButton, "3");
}

}  // namespace
}  // namespace orv::test

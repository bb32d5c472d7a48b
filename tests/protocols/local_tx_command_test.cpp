// The command mode of the Local TX encoder: the time-zone field, the command
// texts by model, and the four exchanges against a scripted encoder on a
// pseudo-terminal; the lending of a port by the serial-port pass.
#include "protocols/local_tx_command.h"

#include <cstdlib>
#include <ctime>
#include <memory>

#include "core/globals.h"
#include "core/log.h"
#include "core/timers.h"
#include "core/vb.h"
#include "protocols/input_fixture.h"
#include "protocols/serial_fixture.h"
#include "protocols/serial_ports.h"
#include "records/tables.h"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// Sets the process's zone for the life of the object.
class ZoneScope {
 public:
  // The old value is copied into saved_ before setenv, because the pointer from getenv need not
  // stay valid once the variable changes. hadOne_ tells a variable that was unset from one that
  // was set but empty, since saved_ is empty in both cases.
  explicit ZoneScope(const char* tz) {
    if (const char* s = std::getenv("TZ")) saved_ = s, hadOne_ = true;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // Puts the variable back as it was, or removes it if there was none. The C library rereads TZ
  // for certain only at tzset, so without that call later tests could still run in this zone.
  ~ZoneScope() {
    if (hadOne_) ::setenv("TZ", saved_.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  // A copy would restore the zone a second time when it ends, perhaps in the middle of another
  // scope.
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  std::string saved_;
  bool hadOne_ = false;
};

// timegm reads the fields as UTC whatever TZ holds, so a moment built here is the same inside and
// outside a ZoneScope. tm counts years from 1900 and months from 0.
TimePoint Utc(int y, int mo, int d, int h, int mi, int s = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return Clock::from_time_t(::timegm(&tm));
}

// POSIX zone rules, which need no zone database. Their offsets are positive west of UTC, and
// M3.2.0 is the second Sunday of March, at 02:00 when no hour follows.
const char* const kNewYork = "EST5EDT,M3.2.0,M11.1.0";
const char* const kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
// Daylight time starts in October and ends in April, so it spans the turn of the year and January
// is summer.
const char* const kSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";

// The bias is in minutes, positive west of UTC, and is cut to whole hours toward zero. A full hour
// or more west gives the hours themselves, while zero and east give 24 plus the hours: 210 becomes
// "03", -330 becomes 24 + 5 = "29", and 59 drops to 0 and so "24".
TEST(EncoderTimeZone, FieldOfTheBias) {
  struct {
    long bias;
    const char* field;
  } cases[] = {{300, "05"}, {240, "04"}, {0, "24"}, {-60, "25"}, {-330, "29"}, {210, "03"}, {-660, "35"}, {59, "24"}};
  for (const auto& c : cases) EXPECT_EQ(EncoderZoneField(c.bias), c.field) << c.bias;
}

// The field looks five minutes ahead: just before a switch it already holds the offset to come,
// while isDaylight still tells the present season. At 06:56 UTC on 8 March the field is "04" with
// isDaylight false, and at 06:54:59 it is still "05". Without daylight asked, the field stays at
// the standard offset, but isDaylight is reported all the same.
TEST(EncoderTimeZone, ZonesAndSeasons) {
  struct Case {
    const char* what;
    const char* tz;
    TimePoint at;
    bool useDaylight;
    const char* field;
    bool isDaylight;
  } cases[] = {
      {"west of UTC, winter", kNewYork, Utc(2026, 1, 5, 9, 0), true, "05", false},
      {"west of UTC, summer", kNewYork, Utc(2026, 7, 1, 12, 0), true, "04", true},
      {"summer without daylight asked", kNewYork, Utc(2026, 7, 1, 12, 0), false, "05", true},
      {"UTC", "UTC0", Utc(2026, 7, 1, 12, 0), true, "24", false},
      {"east of UTC, winter", kBerlin, Utc(2026, 1, 5, 9, 0), true, "25", false},
      {"east of UTC, summer", kBerlin, Utc(2026, 7, 1, 12, 0), true, "26", true},
      {"half-hour zone loses its half hour", "IST-5:30", Utc(2026, 7, 1, 12, 0), true, "29", false},
      {"southern summer in January", kSydney, Utc(2026, 1, 5, 9, 0), true, "35", true},
      {"southern winter in July", kSydney, Utc(2026, 7, 1, 12, 0), true, "34", false},
      // The spring switch is at 02:00 local (07:00 UTC) on 8 March 2026.
      {"4 minutes before spring", kNewYork, Utc(2026, 3, 8, 6, 56), true, "04", false},
      {"5 minute boundaries before spring", kNewYork, Utc(2026, 3, 8, 6, 55, 30), true, "04", false},
      {"6 minutes before spring", kNewYork, Utc(2026, 3, 8, 6, 54, 59), true, "05", false},
      {"spring, without daylight asked", kNewYork, Utc(2026, 3, 8, 6, 56), false, "05", false},
      // The autumn switch is at 02:00 daylight time (06:00 UTC) on 1 November 2026.
      {"3 minutes before autumn", kNewYork, Utc(2026, 11, 1, 5, 57), true, "05", true},
      {"10 minutes before autumn", kNewYork, Utc(2026, 11, 1, 5, 50), true, "04", true},
      {"after autumn", kNewYork, Utc(2026, 11, 1, 6, 1), true, "05", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZoneScope zone(c.tz);
    // Starts as the opposite of the expected value, so a call that leaves it unwritten fails the
    // check.
    bool isDaylight = !c.isDaylight;
    EXPECT_EQ(GetEncoderTimeZone(c.useDaylight, isDaylight, c.at), c.field);
    EXPECT_EQ(isDaylight, c.isDaylight);
  }
}

// DaylightBias is added to Bias in summer: 300 - 60 = 240 minutes, the "04" of New York. Both
// switch moments are in the wall time in force just before the switch, so the autumn one reads
// 02:00 daylight time. A zone without daylight time has a zero DaylightBias and no switch moments.
TEST(EncoderTimeZone, SwitchMomentsOfTheYear) {
  {
    ZoneScope zone(kNewYork);
    const TimeZoneBias z = GetTimeZoneBias(true, Utc(2026, 1, 5, 9, 0));
    EXPECT_EQ(z.Bias, 300);
    EXPECT_EQ(z.DaylightBias, -60);
    // Both moments are dereferenced below, so the test must stop here if either is missing.
    ASSERT_TRUE(z.daylightStart && z.standardStart);
    EXPECT_EQ(vb::FormatDate(*z.daylightStart, "yyyy-mm-dd hh:nn:ss"), "2026-03-08 02:00:00");
    EXPECT_EQ(vb::FormatDate(*z.standardStart, "yyyy-mm-dd hh:nn:ss"), "2026-11-01 02:00:00");
  }
  {
    ZoneScope zone("IST-5:30");
    const TimeZoneBias z = GetTimeZoneBias(true, Utc(2026, 1, 5, 9, 0));
    EXPECT_EQ(z.Bias, -330);
    EXPECT_EQ(z.DaylightBias, 0);
    EXPECT_FALSE(z.daylightStart || z.standardStart);
  }
}

// The time goes out as hhmmss and then mmddyy. The PTD form carries local time (040703), the PTU
// and T forms UTC (090703). PTD and PTU add the zone field, here "05"; the T form ends in UW
// without one. Model X changes from T to PTU between firmware 3.0 and 3.1, while Y keeps T even at
// 9.0.
TEST(EncoderCommands, ClockByModel) {
  ZoneScope zone(kNewYork);
  const TimePoint at = Utc(2026, 1, 5, 9, 7, 3);  // 04:07:03 local
  struct {
    const char* letter;
    double firmware;
    const char* command;
  } cases[] = {
      {"N", 0, "PTD040703010526" "05" "00"},  {"", 0, "PTD040703010526" "05" "00"},
      {"N/A", 0, "PTD040703010526" "05" "00"}, {"X", 3.0, "T090703010526UW"},
      {"X", 3.1, "PTU090703010526" "05" "0"},  {"Y", 9.0, "T090703010526UW"},
      {"Z", 1.0, "PTU090703010526" "05" "0"},  {"R", 1.0, "PTU090703010526" "05" "0"},
      {"W", 1.0, "PTU090703010526" "05" "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncoderClockCommand(c.letter, c.firmware, at), c.command) << c.letter;
}

// After PST come the start and end as hhmm and one last digit; a window that is not enabled sends
// zeros for both times. In these rows the digit is the timing for mode 1 (3 gives 3) and 4 plus
// the timing for mode 3 (2 gives 6, 0 gives 4). It is 0 for mode 2, for X at firmware 3.0 and for
// the models N and "".
TEST(EncoderCommands, SyncWindowDigit) {
  // 30 December 1899 is day zero of an OLE date, so the value is only the fraction of the day:
  // 16:30 is 0.6875.
  const double from = vb::ToOleDate(vb::DateParts{1899, 12, 30, 1, 0, 0});
  const double to = vb::ToOleDate(vb::DateParts{1899, 12, 30, 16, 30, 0});
  struct {
    const char* letter;
    double firmware;
    uint8_t mode, timing;
    bool enabled;
    const char* command;
  } cases[] = {
      {"X", 3.0, 3, 2, true, "PST010016300"}, {"X", 3.1, 3, 2, true, "PST010016306"},
      {"Z", 1.0, 1, 3, true, "PST010016303"}, {"R", 1.0, 2, 3, true, "PST010016300"},
      {"W", 1.0, 3, 0, false, "PST000000004"}, {"N", 1.0, 3, 2, false, "PST000000000"},
      {"", 0, 1, 1, true, "PST010016300"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EncoderSyncPeriodCommand(c.letter, c.firmware, c.mode, c.timing, from, to, c.enabled), c.command)
        << c.letter << " " << int(c.mode);
}

// One Local TX port on a scripted encoder; the tick counter runs so that the waits pass.
class EncoderCommandTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    StartTickTimer(50);
  }
  // Undoes SetUp in reverse: the ticks stop and the ports close before the base fixture goes.
  void TearDown() override {
    StopTickTimer();
    CloseSerialPorts();
    RuntimeTest::TearDown();
  }

  // Opens port 1 on the peer; the port's model letter, firmware and sync settings.
  void Open(PeerProcess& peer, const std::string& letter = "N", double firmware = 0, uint8_t syncMode = 0,
            uint8_t timing = 0) {
    // The order matters: the port count comes before the tables sized by it, and the record and
    // device mapping before the port is opened on them.
    gMaxSerialPorts = 1;
    SizeSerialPortTables();
    PortSettingsRecord port = SerialPortRecord(1, kProtocolLocalTx, "2");
    port.SyncMode = syncMode;
    port.SignalTiming = timing;
    gSerialPorts = {port};
    MapSerialDevices(programDir.path(), {{1, peer.path()}});
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(OpenTablePort(0));
    // Dropping the detection left by the opening keeps its queries out of the bytes the peer
    // receives. Model and firmware are then set by hand, after the opening.
    gPortStates[0].Probing.reset();  // the encoder taken as detected, as below
    gPortStates[0].ModelLetter = letter;
    gPortStates[0].EncoderVersion = firmware;
    // Leftover input that a command has to discard before it reads its answer; ClockAcknowledged
    // checks that it is gone.
    gPortStates[0].RxBuffer = "stale";
  }

  std::string ErrorLog() const { return ReadText(programDir.path() + "/" + gAppName + ".log"); }
  // The streamed text is evaluated only when the expectation fails, and then there is a first
  // message to show.
  void ExpectNoMessage() { EXPECT_TRUE(sim.messages.empty()) << sim.messages.front().prompt; }
  // The text passed in stops just before the port number, so "1." completes it. Icon 48 sets a
  // refused command apart from a run-time error, which shows 16 in ClosedPortIsARunTimeError.
  void ExpectFailure(const std::string& text, bool timed) {
    ASSERT_EQ(sim.messages.size(), 1u);
    EXPECT_EQ(sim.messages[0].prompt, text + "1.");
    EXPECT_EQ(sim.messages[0].icon, 48);
    EXPECT_EQ(sim.messages[0].timeOutOn, timed);
    if (timed) {
      EXPECT_EQ(sim.messages[0].timeOutMs, 5000);
    }
  }
};

// The encoder's answer to the bare carriage return that wakes it. That character also ends each
// command, and the scripts list this rule after those for the commands.
const PeerRule kPrompt{"\r", "?99\r"};

// The whole exchange: carriage return, prompt, command, "*". Model Z takes UTC, so 09:07:03 is
// sent unchanged although the zone is New York, which shows only in the "05".
TEST_F(EncoderCommandTest, ClockAcknowledged) {
  ZoneScope zone(kNewYork);
  sim.setNow(Utc(2026, 1, 5, 9, 7, 3));
  const std::string command = "PTU090703010526050\r";
  PeerProcess peer(programDir.path(), {{command, "*\r"}, kPrompt});
  Open(peer, "Z", 2.0);
  EXPECT_TRUE(SetEncoderDateTime(0, true));
  EXPECT_EQ(peer.ReceivedAtLeast(1 + command.size()), "\r" + command);
  EXPECT_TRUE(gPortStates[0].RxBuffer.empty());
  ExpectNoMessage();
}

// A missing prompt does not stop the command; success rests on the "*" alone.
TEST_F(EncoderCommandTest, ClockWithoutPromptStillSent) {
  ZoneScope zone("UTC0");
  // Built after the second of waiting for the prompt.
  const std::string command = "PTD090001010526" "24" "00\r";
  PeerProcess peer(programDir.path(), {{command, "*\r"}});
  Open(peer);
  EXPECT_TRUE(SetEncoderDateTime(0, false));
  EXPECT_EQ(peer.ReceivedAtLeast(1 + command.size()), "\r" + command);
  ExpectNoMessage();
}

// The encoder answers the command with its prompt instead of "*", which counts as a refusal. The
// timed flag changes only the message, not the result.
TEST_F(EncoderCommandTest, ClockNotAcknowledged) {
  ZoneScope zone("UTC0");
  for (bool timed : {true, false}) {
    SCOPED_TRACE(timed);
    sim.messages.clear();
    // Set again in each round, because the waits of the round before have moved the simulated
    // clock and the command must read 09:00:00.
    sim.setNow(Utc(2026, 1, 5, 9, 0));
    PeerProcess peer(programDir.path(), {{"UW\r", "?99\r"}, kPrompt});
    Open(peer, "Y");
    EXPECT_FALSE(SetEncoderDateTime(0, timed));
    EXPECT_EQ(peer.ReceivedAtLeast(17), "\rT090000010526UW\r");
    ExpectFailure("Unable to set date and time of serial encoder on serial port ", timed);
    CloseSerialPorts();
  }
}

// The lengths include the closing carriage return. The result and the period are separate: a
// full-length answer with a letter in it is stored although the call fails, and an
// eleven-character answer from a W succeeds without being stored. A caller therefore cannot tell
// success from the period having changed.
TEST_F(EncoderCommandTest, ReadSyncWindow) {
  struct Case {
    const char* what;
    const char* letter;
    std::vector<PeerRule> rules;
    bool ok;
    std::string period;  // after the call; it starts as "old"
  } cases[] = {
      {"eleven characters", "N", {{"?ST\r", "0100040030\r"}}, true, "0100040030\r"},
      {"W takes twelve", "W", {{"?ST\r", "01000400301\r"}}, true, "01000400301\r"},
      {"eleven on a W: success, period kept", "W", {{"?ST\r", "0100040030\r"}}, true, "old"},
      {"a letter among the first nine", "N", {{"?ST\r", "0100A40030\r"}}, false, "0100A40030\r"},
      {"too short to hold a window", "N", {{"?ST\r", "0100\r"}}, false, "old"},
      {"no line end", "N", {{"?ST\r", "0100040030"}}, false, "old"},
      {"silent", "N", {}, false, "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim.messages.clear();
    PeerProcess peer(programDir.path(), c.rules);
    Open(peer, c.letter, 1.0);
    std::string period = "old";
    EXPECT_EQ(ReadEncoderSyncPeriod(0, true, period), c.ok);
    EXPECT_EQ(period, c.period);
    EXPECT_EQ(peer.ReceivedAtLeast(4), "?ST\r");  // no wake-up
    if (c.ok) ExpectNoMessage();
    else ExpectFailure("Unable to read time synchronization period of serial encoder on serial port ", true);
    CloseSerialPorts();
  }
}

// The call passes only the window and the enabled flag; mode 3 and timing 2 come from the port's
// record and give the last digit, 4 + 2 = 6.
TEST_F(EncoderCommandTest, SetSyncWindowUsesStoredSettings) {
  const double from = vb::ToOleDate(vb::DateParts{1899, 12, 30, 2, 15, 0});
  const double to = vb::ToOleDate(vb::DateParts{1899, 12, 30, 3, 45, 0});
  {
    PeerProcess peer(programDir.path(), {{"PST021503456\r", "*\r"}, kPrompt});
    Open(peer, "X", 3.1, 3, 2);
    EXPECT_TRUE(SetEncoderSyncPeriod(0, true, from, to, true));
    EXPECT_EQ(peer.ReceivedAtLeast(14), "\rPST021503456\r");
    ExpectNoMessage();
    CloseSerialPorts();
  }
  {
    // The times are passed here too, but a window that is not enabled goes out as zeros. The
    // script holds no "*", so the call fails.
    PeerProcess peer(programDir.path(), {kPrompt});
    Open(peer, "N");
    EXPECT_FALSE(SetEncoderSyncPeriod(0, false, from, to, false));
    EXPECT_EQ(peer.ReceivedAtLeast(14), "\rPST000000000\r");
    ExpectFailure("Unable to set time synchronization period of serial encoder on serial port ", false);
  }
}

// The key goes first, as three digits (42 becomes "042"), and the mode command follows only once
// the key is acknowledged, so a refused key leaves the mode unasked.
TEST_F(EncoderCommandTest, SecureModeNeedsBothAcknowledgements) {
  struct Case {
    const char* what;
    std::vector<PeerRule> rules;
    bool mode;
    bool ok;
    std::string sent;
  } cases[] = {
      {"both accepted", {{"PSS042\r", "*\r"}, {"PSM1\r", "*\r"}, kPrompt}, true, true, "\rPSS042\rPSM1\r"},
      {"switched off", {{"PSS042\r", "*\r"}, {"PSM0\r", "*\r"}, kPrompt}, false, true, "\rPSS042\rPSM0\r"},
      {"key refused: no mode command", {{"PSS042\r", "?99\r"}, kPrompt}, true, false, "\rPSS042\r"},
      {"mode refused", {{"PSS042\r", "*\r"}, {"PSM1\r", "?99\r"}, kPrompt}, true, false, "\rPSS042\rPSM1\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim.messages.clear();
    PeerProcess peer(programDir.path(), c.rules);
    Open(peer);
    EXPECT_EQ(SetEncoderSecureMode(0, true, c.mode, EncoderSecureKeyText(42)), c.ok);
    peer.ReceivedAtLeast(c.sent.size());
    // Nothing more follows a refusal.
    WaitUntil([] { return false; }, 100);
    // Compares everything received, so one byte too many fails as well.
    EXPECT_EQ(peer.Received(), c.sent);
    if (c.ok) {
      ExpectNoMessage();
    } else {
      ExpectFailure("Unable to set secure mode and key of serial encoder on serial port ", true);
      // The key is a secret: neither the message nor, as checked after the loop, the log may show
      // it.
      EXPECT_EQ(sim.messages[0].prompt.find("042"), std::string::npos);
    }
    CloseSerialPorts();
  }
  EXPECT_EQ(ErrorLog().find("042"), std::string::npos);
}

TEST_F(EncoderCommandTest, ClosedPortIsARunTimeError) {
  gMaxSerialPorts = 1;
  SizeSerialPortTables();
  gSerialPorts = {PortSettingsRecord{}};
  // The port object exists but was never opened, so each call meets a closed port and not an empty
  // pointer.
  gCommPorts[0] = std::make_unique<clsSerialCommAPI>();
  std::string period = "old";
  struct {
    std::function<bool()> call;
    const char* tag;
  } cases[] = {
      {[] { return SetEncoderDateTime(0, true); }, "ID123"},
      {[&] { return ReadEncoderSyncPeriod(0, true, period); }, "ID143"},
      {[] { return SetEncoderSyncPeriod(0, true, 0, 0, true); }, "ID144"},
      {[] { return SetEncoderSecureMode(0, true, true, "123"); }, "ID127"},
  };
  // Each command reports under its own tag, which goes to the log and not into the prompt. The
  // calls pass true for the timed flag, yet this message has no time-out.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    sim.messages.clear();
    EXPECT_FALSE(c.call());
    ASSERT_EQ(sim.messages.size(), 1u);
    EXPECT_EQ(sim.messages[0].prompt, "Device unavailable (COM 1).");
    EXPECT_EQ(sim.messages[0].icon, 16);
    EXPECT_FALSE(sim.messages[0].timeOutOn);
    EXPECT_NE(ErrorLog().find(c.tag), std::string::npos);
  }
}

// The serial-port pass lends an idle port and leaves its input alone until it is given back.
class PortLendingTest : public InputTest {};

TEST_F(PortLendingTest, GrantedWhenIdleAndGivenBack) {
  Open({InputPort(1, 13, "2")});
  gPortStates[0].LastDetect = runtime().now();  // as the probes at opening leave it
  StartTickTimer(50);
  // The pass is what grants the loan, so the timers must run before it is asked for.
  StartPortTimer(50);
  {
    EncoderPortLoan loan(0);
    ASSERT_TRUE(loan.granted());
    EXPECT_EQ(gPortStates[0].PortAccessState, 2);
    Pty(1).Send("?99\r");
    ASSERT_TRUE(WaitUntil([] { return gCommPorts[0]->InBufferCount() >= 4; }));
    // Ten port passes go by, and the four characters must still be waiting unread.
    sim.advance(500ms);
    EXPECT_EQ(gCommPorts[0]->InBufferCount(), 4);
    EXPECT_TRUE(gPortStates[0].RxBuffer.empty());
    EXPECT_TRUE(gPortStates[0].LineBuffer.empty());
  }
  // The loan gives the port back when its scope ends, with no pass needed; the next passes then
  // read the four characters.
  EXPECT_EQ(gPortStates[0].PortAccessState, 0);
  sim.advance(100ms);
  EXPECT_EQ(gCommPorts[0]->InBufferCount(), 0);
  StopPortTimer();
  StopTickTimer();
}

TEST_F(PortLendingTest, NotGrantedWhileInputIsPending) {
  Open({InputPort(1, 13, "2")});
  // A fresh detection means none is due, so the pending input is the only reason left to refuse
  // the loan.
  gPortStates[0].LastDetect = runtime().now();
  StartTickTimer(50);
  StartPortTimer(50);
  gPortStates[0].RxBuffer = "!SE";  // a frame under way
  EXPECT_FALSE(RequestPortAccess(0));
  // A refused request withdraws itself; a state left behind would keep the pass away from the
  // port.
  EXPECT_EQ(gPortStates[0].PortAccessState, 0);
  // No port was opened at this index, and the request is refused without an error.
  EXPECT_FALSE(RequestPortAccess(5));
  StopPortTimer();
  StopTickTimer();
}

}  // namespace
}  // namespace orv::test

#include "protocols/serial_comm.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/globals.h"
#include "platform/serial_posix.h"
#include "protocols/serial_fixture.h"

namespace orv::test {
namespace {

// How a write ended, in the tests' words.
std::string EndName(clsSerialCommAPI::WriteEnd end) {
  using End = clsSerialCommAPI::WriteEnd;
  switch (end) {
    case End::kLeft: return "left";
    case End::kDropped: return "dropped";
    case End::kLost: return "lost";
    case End::kClosed: return "closed";
  }
  return "?";
}

class SerialCommTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    MapSerialDevices(programDir.path(), {{3, pty.path()}, {7, programDir.file("no-such-device")}});
  }
  termios Attributes() {
    termios t{};
    EXPECT_EQ(::tcgetattr(pty.master(), &t), 0);
    return t;
  }
  std::string LogText() { return ReadText(programDir.file(gAppName + ".log")); }

  PtyPair pty;
};

TEST_F(SerialCommTest, WriteTimeOutPerByteFollowsTheBaudRate) {
  struct Case {
    const char* settings;
    int ms;
  } cases[] = {{"300,N,8,1", 28},   {"600,N,8,1", 15},  {"1200,N,8,1", 8},     {"2400,E,7,1", 5},
               {"4800,N,8,1", 3},   {"9600,N,8,1", 2},  {"115200,N,8,1", 2},   {"9600", 28},
               {"", 28}};
  for (const auto& c : cases) EXPECT_EQ(platform::WriteMultiplierMs(c.settings), c.ms) << c.settings;
}

TEST_F(SerialCommTest, SettingsBecomeRawTermiosWithSpeedAndStopBits) {
  struct Case {
    const char* settings;
    speed_t speed;
    bool twoStops;
  } cases[] = {{"9600,N,8,1", B9600, false},
               {"1200,N,8,2", B1200, true},
               {"300,N,8,1.5", B300, true},
               // A pseudo-terminal keeps 8 bits without parity; speed and stop bits still apply.
               {"2400,E,7,1", B2400, false},
               {"19200,M,8,2", B19200, true},
               {"115200,s,5,1", B115200, false}};
  for (const auto& c : cases) {
    clsSerialCommAPI port;
    port.CommPort(3);
    port.Settings(c.settings);
    port.PortOpen(true);
    ASSERT_TRUE(port.PortOpen()) << c.settings << ": " << port.LastError();
    termios t = Attributes();
    EXPECT_EQ(cfgetospeed(&t), c.speed) << c.settings;
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops) << c.settings;
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u) << c.settings;
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF), 0u) << c.settings;
    EXPECT_EQ(t.c_oflag & OPOST, 0u) << c.settings;
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u) << c.settings;
    EXPECT_EQ(t.c_cc[VMIN], 0) << c.settings;
    EXPECT_EQ(t.c_cc[VTIME], 0) << c.settings;
  }
  EXPECT_TRUE(sim.messages.empty());
}

TEST_F(SerialCommTest, SettingsTermiosCannotExpressFailQuietly) {
  for (const char* settings : {"9600,N,4,1", "12345,N,8,1", "9600,X,8,1", "9600,N,8,3", "fast"}) {
    clsSerialCommAPI port;
    port.CommPort(3);
    port.Settings(settings);
    port.PortOpen(true);
    EXPECT_FALSE(port.PortOpen()) << settings;
    EXPECT_FALSE(port.LastError().empty()) << settings;
  }
  EXPECT_TRUE(sim.messages.empty());
  // Nothing holds the device afterwards.
  clsSerialCommAPI port;
  port.CommPort(3);
  port.Settings("9600,N,8,1");
  port.PortOpen(true);
  EXPECT_TRUE(port.PortOpen());
}

TEST_F(SerialCommTest, MissingDeviceAndSecondOpenerAreNotAvailable) {
  clsSerialCommAPI missing;
  missing.CommPort(7);
  missing.Settings("9600,N,8,1");
  missing.PortOpen(true);
  EXPECT_FALSE(missing.PortOpen());
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Com Port 7 not available.");
  EXPECT_EQ(sim.messages[0].icon, 48);
  EXPECT_FALSE(sim.messages[0].timeOutOn);

  clsSerialCommAPI first, second;
  for (auto* p : {&first, &second}) {
    p->CommPort(3);
    p->Settings("9600,N,8,1");
    p->PortOpen(true);
  }
  EXPECT_TRUE(first.PortOpen());
  EXPECT_FALSE(second.PortOpen());
  ASSERT_EQ(sim.messages.size(), 2u);
  EXPECT_EQ(sim.messages[1].prompt, "Com Port 3 not available.");
  // Once the first lets go, the port opens again.
  first.PortOpen(false);
  second.PortOpen(true);
  EXPECT_TRUE(second.PortOpen());
}

TEST_F(SerialCommTest, WritesExactBytesIncludingLongTextsWhole) {
  clsSerialCommAPI port;
  port.CommPort(3);
  port.Settings("115200,N,8,1");
  port.PortOpen(true);
  ASSERT_TRUE(port.PortOpen());

  port.OutputData("ABC");
  EXPECT_EQ(pty.Receive(3), "ABC");
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  port.OutputData(all);
  EXPECT_EQ(pty.Receive(256), all);
  EXPECT_EQ(port.LastOutputData(), all);

  // Longer than one write piece: sent whole, in order.
  std::string text;
  for (int k = 0; k < 5000; ++k) text += static_cast<char>('0' + k % 10);
  port.OutputData(text);
  std::string got = pty.Receive(text.size());
  EXPECT_EQ(got.size(), text.size());
  EXPECT_EQ(got, text);
}

TEST_F(SerialCommTest, ReadsWhatIsWaitingWithoutWaiting) {
  clsSerialCommAPI port;
  port.CommPort(3);
  port.Settings("9600,N,8,1");
  port.PortOpen(true);
  ASSERT_TRUE(port.PortOpen());
  EXPECT_EQ(port.InBufferCount(), 0);
  EXPECT_EQ(port.InputData(1), "");

  pty.Send(std::string("x\0z", 3));
  ASSERT_TRUE(WaitUntil([&] { return port.InBufferCount() == 3; }));
  EXPECT_EQ(port.InputData(1), "x");
  EXPECT_EQ(port.InputData(1), std::string(1, '\0'));
  EXPECT_EQ(port.LastInputData(), std::string(1, '\0'));
  EXPECT_EQ(port.InputData(5), "z");

  // One read takes at most the read buffer.
  pty.Send(std::string(1100, 'q'));
  ASSERT_TRUE(WaitUntil([&] { return port.InBufferCount() == 1100; }));
  EXPECT_EQ(port.InputData(5000).size(), 1025u);
  EXPECT_EQ(port.InBufferCount(), 75);

  // Purges: only 0 counts.
  port.InBufferCount(5);
  EXPECT_EQ(port.InBufferCount(), 75);
  port.InBufferCount(0);
  EXPECT_EQ(port.InBufferCount(), 0);
  port.OutBufferCount(3);
  EXPECT_EQ(port.OutBufferCount(), 0);
}

TEST_F(SerialCommTest, StuckOutputIsKeptQueuedUntilPurged) {
  clsSerialCommAPI port;
  port.CommPort(3);
  port.Settings("9600,N,8,1");
  port.PortOpen(true);
  ASSERT_TRUE(port.PortOpen());
  // Fill the pseudo-terminal until the far end takes nothing more.
  auto fill = [&] { pty.Fill(); };
  fill();
  port.OutputData("hello");
  EXPECT_EQ(port.PendingOutput(), 5u);
  port.OutputData("!");
  EXPECT_EQ(port.PendingOutput(), 6u);
  port.OutBufferCount(0);
  EXPECT_EQ(port.PendingOutput(), 0u);
  EXPECT_EQ(port.OutBufferCount(), 0);
  EXPECT_EQ(sim.watchedDescriptors(), 0u);

  // Once the far end reads again, the queue drains from the message loop, in order.
  fill();  // the purge emptied the line
  port.OutputData("abc");
  port.OutputData("def");
  ASSERT_EQ(port.PendingOutput(), 6u);
  std::string received;
  ASSERT_TRUE(WaitUntil([&] {
    received += pty.Drain();
    sim.pumpEvents();
    return port.PendingOutput() == 0 && received.size() >= 6 && received.substr(received.size() - 6) == "abcdef";
  }));
  EXPECT_EQ(received.find_first_not_of('f'), received.size() - 6);
  EXPECT_EQ(sim.watchedDescriptors(), 0u);
}

// Each write that waits in the queue ends once, as its bytes end: when the
// last of them has left the driver (a pass of the port timer sees it), when
// the queue is cleared (dropped, with the cause), when the server closes the
// port or the line hangs up before any of its bytes reached the driver
// (closed: to be sent again); a port object that goes tells nothing. A write
// the line takes at once ends once it has been carried.
TEST_F(SerialCommTest, QueuedWritesEndOnceAsTheirBytesEnd) {
  using End = clsSerialCommAPI::WriteEnd;
  struct Case {
    const char* what;
    std::function<void(PtyPair&, std::unique_ptr<clsSerialCommAPI>&)> then;
    std::vector<std::string> ends;  // of "first" and "second", in the order told
  };
  std::vector<std::string> ends;
  const Case cases[] = {
      {"the equipment reads again",
       [&](PtyPair& line, std::unique_ptr<clsSerialCommAPI>& port) {
         std::string received;
         ASSERT_TRUE(WaitUntil([&] {
           received += line.Drain();
           sim.pumpEvents();
           sim.advance(std::chrono::milliseconds(50));
           port->DropStalledOutput(std::chrono::minutes(5));
           return port->PendingOutput() == 0 && ends.size() == 2;
         }));
       },
       {"first: left", "second: left"}},
      {"the equipment hangs up",
       [&](PtyPair& line, std::unique_ptr<clsSerialCommAPI>& port) {
         line.CloseMaster();
         ASSERT_TRUE(WaitUntil([&] {
           sim.pumpEvents();
           return port->PendingOutput() == 0;
         }));
       },
       {"first: closed (the line was lost before any of its bytes left)",
        "second: closed (the line was lost before any of its bytes left)"}},
      {"the queue is cleared", [](PtyPair&, std::unique_ptr<clsSerialCommAPI>& port) { port->OutBufferCount(0); },
       {"first: dropped (the port's output was cleared before it had left)",
        "second: dropped (the port's output was cleared before it had left)"}},
      {"the port is closed", [](PtyPair&, std::unique_ptr<clsSerialCommAPI>& port) { port->PortOpen(false); },
       {"first: closed (the port was closed)", "second: closed (the port was closed)"}},
      {"the port object goes", [](PtyPair&, std::unique_ptr<clsSerialCommAPI>& port) { port.reset(); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyPair line;
    ASSERT_TRUE(line.ok());
    MapSerialDevices(programDir.path(), {{3, line.path()}});
    auto port = std::make_unique<clsSerialCommAPI>();
    port->CommPort(3);
    port->Settings("9600,N,8,1");
    port->PortOpen(true);
    ASSERT_TRUE(port->PortOpen());
    ends.clear();
    auto record = [&ends](const std::string& text) {
      return [&ends, text](End end, const std::string& why) {
        ends.push_back(text + ": " + EndName(end) + (why.empty() ? "" : " (" + why + ")"));
      };
    };
    // The line takes it: ended once the three bytes have been carried at
    // 9600 baud, by the next pass.
    ASSERT_TRUE(port->OutputData("now", record("now")));
    EXPECT_EQ(ends, std::vector<std::string>{});
    sim.advance(std::chrono::milliseconds(50));
    port->DropStalledOutput(std::chrono::minutes(5));
    EXPECT_EQ(ends, std::vector<std::string>{"now: left"});
    ends.clear();
    ASSERT_GT(line.Fill(), 0u);
    ASSERT_TRUE(port->OutputData("first", record("first")));
    ASSERT_TRUE(port->OutputData("second", record("second")));
    EXPECT_EQ(port->PendingOutput(), 11u);
    sim.pumpEvents();
    EXPECT_EQ(ends, std::vector<std::string>{}) << "ended while its bytes wait";
    c.then(line, port);
    if (HasFatalFailure()) return;
    if (port) {
      // Nothing is told twice.
      port->PortOpen(false);
      sim.pumpEvents();
    }
    EXPECT_EQ(ends, c.ends);
  }
}

// On a port that is not a pseudo-terminal a page has left once the driver's
// output count no longer holds it. A count that can no longer be read (after
// a hang-up the query fails with EIO) is no answer that it left: the page
// whose bytes are with the driver is lost with the line, naming the
// hang-up, and the page waiting behind it is closed under, to be sent again,
// with none of its bytes given to the line. A page the count had shown gone
// stays left.
TEST_F(SerialCommTest, AFailedOutputCountDropsThePageTheDriverHolds) {
  using End = clsSerialCommAPI::WriteEnd;
  struct Case {
    const char* what;
    bool firstLeavesBefore;  // the count shows the first page gone before it fails
    std::vector<std::string> ends;
    const char* received;  // what the line carried before the count failed
  };
  const Case cases[] = {
      {"the count fails while the first page is with the driver",
       false,
       {"first: lost (the device hung up)", "second: closed"},
       "first"},
      {"the count fails once the first page has left",
       true,
       {"first: left", "second: lost (the device hung up)"},
       "firstsecond"},
  };
  int count = 0;  // what the driver's output count answers; -1 fails with EIO
  platform::SerialDriverStandIn driver;
  driver.isPseudoTerminal = [](int) { return false; };
  driver.outputCount = [&count](int, int& n) {
    if (count < 0) {
      errno = EIO;
      return -1;
    }
    n = count;
    return 0;
  };
  struct Restore {
    platform::SerialDriverStandIn* before;
    ~Restore() { platform::SetSerialDriverStandIn(before); }
  } restore{platform::SetSerialDriverStandIn(&driver)};
  std::vector<std::string> ends;
  auto record = [&ends](const std::string& text) {
    return [&ends, text](End end, const std::string& why) {
      // (Why a write was closed under is not this test's.)
      ends.push_back(text + ": " + EndName(end) + (end == End::kClosed || why.empty() ? "" : " (" + why + ")"));
    };
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyPair line;
    ASSERT_TRUE(line.ok());
    MapSerialDevices(programDir.path(), {{3, line.path()}});
    clsSerialCommAPI port;
    port.CommPort(3);
    port.Settings("9600,N,8,1");
    port.PortOpen(true);
    ASSERT_TRUE(port.PortOpen());
    ends.clear();
    auto pass = [&] {
      sim.advance(std::chrono::milliseconds(50));
      port.DropStalledOutput(std::chrono::minutes(5));
    };
    count = 5;
    ASSERT_TRUE(port.OutputData("first", record("first")));
    ASSERT_TRUE(port.OutputData("second", record("second")));
    EXPECT_EQ(port.PendingOutput(), 6u);
    pass();
    EXPECT_EQ(ends, std::vector<std::string>{});
    if (c.firstLeavesBefore) {
      count = 0;
      pass();
      // The second page goes to the driver, which then holds it.
      count = 6;
      ASSERT_TRUE(WaitUntil([&] {
        sim.pumpEvents();
        return port.PendingOutput() == 0;
      }));
      pass();
      EXPECT_EQ(ends, std::vector<std::string>{"first: left"});
    }
    const std::string received = c.received;
    EXPECT_EQ(line.Receive(received.size()), received);
    count = -1;
    pass();
    EXPECT_EQ(ends, c.ends);
    EXPECT_EQ(port.PendingOutput(), 0u);
    // Nothing is told twice, and nothing more reaches the line: the page
    // behind the one that failed was never given to it.
    port.PortOpen(false);
    sim.pumpEvents();
    EXPECT_EQ(ends, c.ends);
    EXPECT_EQ(line.Receive(1, 300), "");
  }
}

// A page whose bytes still wait when its port is closed or goes (a reset, a
// rebuild of the ports) is handed back whole: what the line's driver holds of
// it is cleared with the queue, so that the equipment gets no more of it than
// its own end had taken in already.
TEST_F(SerialCommTest, APageCutShortAtCloseLeavesNothingOfItInTheDriver) {
  using End = clsSerialCommAPI::WriteEnd;
  struct Case {
    const char* what;
    std::function<void(std::unique_ptr<clsSerialCommAPI>&)> close;
  } cases[] = {
      {"the port is closed", [](std::unique_ptr<clsSerialCommAPI>& port) { port->PortOpen(false); }},
      {"the port object goes", [](std::unique_ptr<clsSerialCommAPI>& port) { port.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyPair line;
    ASSERT_TRUE(line.ok());
    MapSerialDevices(programDir.path(), {{3, line.path()}});
    auto port = std::make_unique<clsSerialCommAPI>();
    port->CommPort(3);
    port->Settings("9600,N,8,1");
    port->PortOpen(true);
    ASSERT_TRUE(port->PortOpen());
    // The equipment reads nothing meanwhile: the driver fills, the rest waits.
    ASSERT_TRUE(port->OutputData(std::string(200000, 'p'), [](End, const std::string&) {}));
    ASSERT_GT(port->PendingOutput(), 0u);
    int held = -1;
    ASSERT_EQ(::ioctl(line.master(), FIONREAD, &held), 0);
    c.close(port);
    EXPECT_LE(line.Drain().size(), static_cast<size_t>(held));
  }
}

TEST_F(SerialCommTest, HangUpReadsAsNoDataLoggedOnce) {
  clsSerialCommAPI port;
  port.CommPort(3);
  port.Settings("9600,N,8,1");
  port.PortOpen(true);
  ASSERT_TRUE(port.PortOpen());
  pty.CloseMaster();
  EXPECT_EQ(port.InputData(1), "");
  EXPECT_EQ(port.InputData(1), "");
  std::string log = LogText();
  size_t first = log.find("hung up");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("hung up", first + 1), std::string::npos);
}

// A line that has hung up is lost for the opening: the count of waiting
// bytes tells it, and a page written then, none of whose bytes reached the
// driver, is closed under (to be sent again), not dropped. A new opening
// starts with the line whole.
TEST_F(SerialCommTest, AHungUpLineIsLostAndAWriteThatFindsItGoneIsClosedUnder) {
  using End = clsSerialCommAPI::WriteEnd;
  clsSerialCommAPI port;
  port.TellFailures(false);
  port.CommPort(3);
  port.Settings("9600,N,8,1");
  port.PortOpen(true);
  ASSERT_TRUE(port.PortOpen());
  EXPECT_EQ(port.InBufferCount(), 0);
  EXPECT_EQ(port.LineLost(), "");
  pty.CloseMaster();
  EXPECT_EQ(port.InBufferCount(), 0);
  EXPECT_EQ(port.LineLost(), "the device hung up");
  std::vector<std::string> ends;
  EXPECT_FALSE(port.OutputData("PAGE\r", [&](End end, const std::string& why) {
    ends.push_back(EndName(end) + " (" + why + ")");
  }));
  EXPECT_EQ(ends, std::vector<std::string>{"closed (the device hung up)"});
  EXPECT_EQ(LogText().find("hung up"), std::string::npos) << "the port's owner tells it";
  PtyPair again;
  ASSERT_TRUE(again.ok());
  MapSerialDevices(programDir.path(), {{3, again.path()}});
  port.PortOpen(true);
  ASSERT_TRUE(port.PortOpen());
  EXPECT_EQ(port.LineLost(), "");
}

TEST_F(SerialCommTest, ClosingRestoresTheAttributesFoundAndReopenStartsFresh) {
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &before), 0);
  before.c_lflag |= ICANON | ECHO;
  cfsetspeed(&before, B4800);
  ASSERT_EQ(::tcsetattr(pty.slave(), TCSANOW, &before), 0);
  {
    clsSerialCommAPI port;
    port.CommPort(3);
    port.Settings("1200,N,8,2");
    port.PortOpen(true);
    ASSERT_TRUE(port.PortOpen());
    // Opening an open port closes it first and opens it again.
    port.PortOpen(true);
    ASSERT_TRUE(port.PortOpen());
    termios open = Attributes();
    EXPECT_EQ(cfgetospeed(&open), B1200);
  }  // destroyed open: closes
  termios after = Attributes();
  EXPECT_EQ(cfgetospeed(&after), B4800);
  EXPECT_NE(after.c_lflag & ICANON, 0u);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  EXPECT_EQ(after.c_cflag & CSTOPB, 0u);
}

TEST_F(SerialCommTest, VoiceChunksTurnEndOfTransmissionIntoFive) {
  WriteBytes(programDir.file("v.raw"), {1, 4, 4, 7, 9, 4});
  VoiceFileState voice;
  voice.file = ::open(programDir.file("v.raw").c_str(), O_RDONLY);
  ASSERT_GE(voice.file, 0);
  voice.chunk.assign(4, '\0');
  ReadVoiceChunk(voice);
  EXPECT_EQ(voice.chunk, std::string("\x01\x05\x05\x07", 4));
  EXPECT_FALSE(voice.atEnd);
  voice.position += 4;
  voice.chunk.assign(4, '\0');
  ReadVoiceChunk(voice);
  EXPECT_EQ(voice.chunk, std::string("\x09\x05", 2));
  EXPECT_TRUE(voice.atEnd);
  ::close(voice.file);
}

}  // namespace
}  // namespace orv::test

#include "protocols/serial_ports.h"

#include <atomic>
#include <memory>
#include <thread>
#include <stdexcept>
#include <vector>

#include "core/globals.h"
#include "core/timers.h"
#include "core/vb.h"
#include "protocols/handlers.h"
#include "protocols/serial_fixture.h"
#include "records/loaders.h"
#include "records/tables.h"

namespace orv::test {
namespace {

PortSettingsRecord Port(int number, int protocol, const char* commType = "1") {
  PortSettingsRecord p;
  p.PortNo = orv::vb::ZeroPad(number, 3);
  p.Protocol = orv::vb::ZeroPad(protocol, 2);
  p.Speed = "5";
  p.DataBits = "5";
  p.Parity = "3";
  p.StopBits = "1";
  p.CommType = commType;
  p.MessageEnd = "\r";
  return p;
}

struct Call {
  int port;
  std::string line;
};

// Ports 1..n on pseudo-terminals; every handler records the line it was given and consumes it.
class SerialPortsTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    gIsMasterServer = true;
    gDatabaseExists = true;
    for (int p = 1; p < kProtocolCount; ++p)
      protocolHandlers()[static_cast<size_t>(p)].handler = [this, p](int i) {
        calls.push_back({i, gPortStates[static_cast<size_t>(i)].LineBuffer});
        protocols.push_back(p);
        gPortStates[static_cast<size_t>(i)].LineBuffer.clear();
      };
  }
  void TearDown() override {
    CloseSerialPorts();
    RuntimeTest::TearDown();
  }

  // Configures the ports (index = number - 1), maps them to pseudo-terminals
  // (missing: a device that does not exist) and sets the runtime records as the loader does.
  void Configure(std::vector<PortSettingsRecord> ports, std::vector<int> missing = {}) {
    gMaxSerialPorts = static_cast<int>(ports.size());
    SizeSerialPortTables();
    InstallSerialPortHooks();
    gSerialPorts = std::move(ports);
    std::map<int, std::string> devices;
    ptys.clear();
    for (size_t i = 0; i < gSerialPorts.size(); ++i) {
      ptys.push_back(std::make_unique<PtyPair>());
      int n = static_cast<int>(i) + 1;
      bool gone = std::find(missing.begin(), missing.end(), n) != missing.end();
      devices[n] = gone ? programDir.file("gone" + std::to_string(n)) : ptys.back()->path();
      recordLoaderHooks().initPortRuntime(i, PortTerminator(gSerialPorts[i]));
    }
    MapSerialDevices(programDir.path(), devices);
  }
  // Opens every configured port, its equipment taken as answering (no probes).
  void OpenAll() {
    for (size_t i = 0; i < gSerialPorts.size(); ++i) {
      ASSERT_TRUE(OpenTablePort(i));
      gPortStates[i].Probing.reset();
    }
  }
  // The equipment on port n sends; returns once the server side sees it all.
  void Arrive(int n, const std::string& bytes) {
    long before = gCommPorts[static_cast<size_t>(n - 1)]->InBufferCount();
    ptys[static_cast<size_t>(n - 1)]->Send(bytes);
    ASSERT_TRUE(WaitUntil([&] {
      return gCommPorts[static_cast<size_t>(n - 1)]->InBufferCount() >= before + static_cast<long>(bytes.size());
    }));
  }
  std::string LogText() { return ReadText(programDir.file(gAppName + ".log")); }

  std::vector<std::unique_ptr<PtyPair>> ptys;
  std::vector<Call> calls;
  std::vector<int> protocols;
};

TEST_F(SerialPortsTest, FramingAndDispatchByProtocol) {
  struct Case {
    const char* what;
    int protocol;
    const char* commType;
    std::vector<std::string> arrivals;  // one arrival before each pass
    std::vector<std::string> handled;   // lines handed over, in order
    std::string rxAfter;                // RxBuffer after the last pass
  } cases[] = {
      {"two lines at once: one per pass", 1, "1", {"L1\rL2\r", "", ""}, {"L1\r", "L2\r"}, ""},
      {"a line in pieces; what follows waits in the port", 1, "1", {"AB", "C\rD"}, {"ABC\r"}, ""},
      {"LF before Dukane is dropped", 6, "1", {"\nABC\r"}, {"ABC\r"}, ""},
      {"LF before native protocol is dropped", 2, "1", {"\nX\r"}, {"X\r"}, ""},
      {"LF before TAP stays", 1, "1", {"\nX\r"}, {"\nX\r"}, ""},
      {"input port with nothing waiting is not served", 8, "1", {"", ""}, {}, ""},
      {"output port is served every pass", 9, "2", {"", ""}, {"", ""}, ""},
      {"Local TX output served every pass", 13, "2", {"", "OK\r", "!S"}, {"", "OK\r", ""}, "!S"},
      {"NUL leading an encoder report", 13, "1", {std::string(1, '\0'), "AB\r"}, {"AB\r"}, ""},
      {"NUL leading an alarm module report", 15, "1", {std::string(1, '\0'), "AS011*\r"}, {"AS011*\r"}, ""},
      {"ES receiver gets every byte", 18, "1", {"1\x02", "3"}, {"1\x02", "3"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    calls.clear();
    Configure({Port(1, c.protocol, c.commType)});
    OpenAll();
    for (const auto& bytes : c.arrivals) {
      if (!bytes.empty()) Arrive(1, bytes);
      PollSerialPorts();
    }
    std::vector<std::string> lines;
    for (const auto& call : calls)
      if (protocols[&call - &calls[0]] == c.protocol) lines.push_back(call.line);
    EXPECT_EQ(lines, c.handled);
    EXPECT_EQ(gPortStates[0].RxBuffer, c.rxAfter);
    CloseSerialPorts();
    protocols.clear();
  }
}

TEST_F(SerialPortsTest, LocalTXOutputHoldingSEWaitsForItsCR) {
  Configure({Port(1, 13, "2")});
  OpenAll();
  gPortStates[0].LineBuffer = "!SE";
  PollSerialPorts();
  EXPECT_TRUE(calls.empty());
  gPortStates[0].LineBuffer = "!SP";
  PollSerialPorts();
  EXPECT_TRUE(calls.empty());
  Arrive(1, "\r");
  PollSerialPorts();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].line, "!SP\r");
}

TEST_F(SerialPortsTest, CarriersRunEveryPassAndFrameTheirOwnInput) {
  Configure({Port(1, 4), Port(2, 5), Port(3, 14)});
  OpenAll();
  Arrive(1, "ID=");
  Arrive(3, "AB\x04");
  PollSerialPorts();
  // The TAP client's prompt reaches LineBuffer at once; each carrier ran once
  // (before reading), none of them from the dispatch.
  EXPECT_EQ(protocols, (std::vector<int>{4, 5, 14}));
  EXPECT_EQ(gPortStates[0].LineBuffer, "ID=");
  EXPECT_EQ(gPortStates[2].LineBuffer, "AB\x04");
  // The Widearea carrier waits while queues are off and it has no exchange going.
  ConfigurePause configureOpen;
  protocols.clear();
  PollSerialPorts();
  EXPECT_EQ(protocols, (std::vector<int>{5, 14}));
  gPortStates[0].State = 1;
  protocols.clear();
  PollSerialPorts();
  EXPECT_EQ(protocols, (std::vector<int>{4, 5, 14}));
}

TEST_F(SerialPortsTest, LocalTXInputWaitsForQueuesOrAnExchange) {
  Configure({Port(1, 13)});
  OpenAll();
  ConfigurePause configureOpen;
  Arrive(1, "A\r");
  PollSerialPorts();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(gPortStates[0].LineBuffer, "A\r");
  gPortStates[0].State = 2;
  Arrive(1, "B");
  PollSerialPorts();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].line, "A\r");
}

// A line of 1000 characters or more is longer than any protocol carries: it
// is dropped whole, up to its line end (or until a pass finds the input
// quiet), and logged with its length once it ends.
TEST_F(SerialPortsTest, LineLongerThanAnyProtocolCarriesIsDroppedWhole) {
  Configure({Port(1, 1)});
  OpenAll();
  Arrive(1, std::string(998, 'x') + "\r");
  PollSerialPorts();
  ASSERT_EQ(calls.size(), 1u) << "999 characters with the line end are carried";
  Arrive(1, std::string(999, 'x'));
  PollSerialPorts();
  EXPECT_EQ(gPortStates[0].RxBuffer.size(), 999u);
  Arrive(1, "y");
  PollSerialPorts();
  EXPECT_TRUE(gPortStates[0].RxBuffer.empty());
  // The rest of the line is no line of its own.
  Arrive(1, "P0012 tail\r");
  PollSerialPorts();
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_NE(LogText().find("a line of 1,011 characters, longer than 999, was discarded: xxxx"), std::string::npos)
      << LogText();
  Arrive(1, "ok\r");
  PollSerialPorts();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].line, "ok\r");
  // Input that stops without a line end: the next pass that finds the port
  // quiet ends it, and what comes after is a line again.
  Arrive(1, std::string(1200, 'q'));
  PollSerialPorts();
  PollSerialPorts();
  Arrive(1, "fresh\r");
  PollSerialPorts();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].line, "fresh\r");
  // A line of exactly 1000 characters, its line end included, is too long as well.
  Arrive(1, std::string(999, 'z') + "\r" + "next\r");
  PollSerialPorts();
  PollSerialPorts();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[3].line, "next\r");
}

// 2 MB without a line end from the equipment, then a line: the pass drops the
// flood as it comes (read in pieces, searched once) and hands the line over
// within two passes of its arrival; the flood is one log entry.
TEST_F(SerialPortsTest, FloodWithoutLineEndIsDroppedAsItComesAndTheNextLineIsHandled) {
  Configure({Port(1, 1)});
  OpenAll();
  const std::string flood(2 * 1024 * 1024, 'F');
  std::atomic<bool> written{false};
  std::thread writer([&] {
    ptys[0]->Send(flood);
    ptys[0]->Send("\rP0012 after the flood\r");
    written = true;
  });
  // The kernel hands the last bytes over on its own schedule: after the
  // writer is done, passes run for up to 10 s of real time.
  // When the writer is held up on the way (a busy machine), a pass finds the
  // port quiet and ends the overlong line there; the rest of the flood up to
  // the line end then comes as a line of its own. Passes run until the line
  // after the flood is handed over.
  auto lineAfterFlood = [&] { return !calls.empty() && calls.back().line == "P0012 after the flood\r"; };
  auto limit = std::chrono::steady_clock::time_point::max();
  for (int pass = 0; !lineAfterFlood(); ++pass) {
    if (written && limit == std::chrono::steady_clock::time_point::max())
      limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    if (std::chrono::steady_clock::now() > limit) break;
    PollSerialPorts();
    // Never more than a line's worth is held, however much came.
    ASSERT_LT(gPortStates[0].RxBuffer.size(), kMaxPortInput);
    ASSERT_LT(gPortStates[0].LineBuffer.size(), kMaxPortInput);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  writer.join();
  ASSERT_TRUE(lineAfterFlood());
  // Before it, at most pieces of the flood's tail that came after a pause.
  for (size_t i = 0; i + 1 < calls.size(); ++i)
    EXPECT_EQ(calls[i].line.find_first_not_of('F'), calls[i].line.size() - 1) << i;
  const std::string log = LogText();
  EXPECT_NE(log.find("characters, longer than 999, was discarded: FFFF"), std::string::npos) << log;
  EXPECT_EQ(log.find("was discarded", log.find("was discarded") + 1), std::string::npos) << "logged once";
}

// Lines too long to carry, all through a minute: one entry at the first,
// the next after the minute with the count of those it stands for.
TEST_F(SerialPortsTest, OverlongLinesAreLoggedOncePerPortAndMinuteWithTheirCount) {
  Configure({Port(1, 1), Port(2, 1)});
  OpenAll();
  auto countEntries = [&](const std::string& text) {
    const std::string log = LogText();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  for (int k = 0; k < 50; ++k) {
    Arrive(1, std::string(1200 + static_cast<size_t>(k), 'n') + "\r");
    PollSerialPorts();
    PollSerialPorts();
    sim.advance(std::chrono::milliseconds(1100));
  }
  EXPECT_EQ(countEntries("Serial port 1, "), 1u) << LogText();
  EXPECT_EQ(countEntries("a line of 1,201 characters, longer than 999, was discarded"), 1u);
  // Another port has its own minute.
  Arrive(2, std::string(3367, 'm') + "\r");
  PollSerialPorts();
  EXPECT_EQ(countEntries("Serial port 2, TAP: a line of 3,368 characters, longer than 999, was discarded: mmm"), 1u);
  // After the minute: one entry for the 50 lines since the first.
  sim.advance(std::chrono::seconds(10));
  Arrive(1, std::string(1300, 'n') + "\r");
  PollSerialPorts();
  PollSerialPorts();
  EXPECT_EQ(countEntries("Serial port 1, "), 2u);
  EXPECT_EQ(countEntries("a line of 1,301 characters, longer than 999, was discarded (50 such lines since the last entry)"),
            1u)
      << LogText();
  EXPECT_TRUE(calls.empty());
}

TEST_F(SerialPortsTest, LineCountWrapsAfterAThousand) {
  Configure({Port(1, 1)});
  OpenAll();
  gPortStates[0].LineCount = 999;
  Arrive(1, "a\rb\r");
  PollSerialPorts();
  EXPECT_EQ(gPortStates[0].LineCount, 1000);
  PollSerialPorts();
  EXPECT_EQ(gPortStates[0].LineCount, 1);
}

TEST_F(SerialPortsTest, PortIsLentToTheEditorOnlyWhenIdle) {
  Configure({Port(1, 1)});
  OpenAll();
  Arrive(1, "A\r");
  gPortStates[0].PortAccessState = 1;
  PollSerialPorts();  // bytes were waiting: read as usual, no grant
  EXPECT_EQ(gPortStates[0].PortAccessState, 1);
  ASSERT_EQ(calls.size(), 1u);
  gPortStates[0].State = 1;
  Arrive(1, "B");
  PollSerialPorts();
  EXPECT_EQ(gPortStates[0].PortAccessState, 1);
  gPortStates[0].State = 0;
  gPortStates[0].RxBuffer.clear();
  PollSerialPorts();  // idle: granted
  EXPECT_EQ(gPortStates[0].PortAccessState, 2);
  Arrive(1, "C\r");
  PollSerialPorts();
  EXPECT_EQ(calls.size(), 1u);  // the editor owns it
  EXPECT_EQ(gCommPorts[0]->InBufferCount(), 2);
  gPortStates[0].PortAccessState = 0;
  PollSerialPorts();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].line, "C\r");
}

TEST_F(SerialPortsTest, StandbyKeepsOnlyHotStandbyPortsAndServesThem) {
  Configure({Port(1, 1), Port(2, 12), Port(3, 0)});
  gIsMasterServer = false;
  OpenSerialPorts(true);
  ASSERT_TRUE(gCommPorts[0] && gCommPorts[1] && gCommPorts[2]);
  EXPECT_FALSE(gCommPorts[0]->PortOpen());
  EXPECT_TRUE(gCommPorts[1]->PortOpen());
  EXPECT_FALSE(gCommPorts[2]->PortOpen());  // protocol 0: an object, never opened
  ptys[0]->Send("X\r");
  Arrive(2, "!\r");
  PollSerialPorts();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].port, 1);
  EXPECT_EQ(calls[0].line, "!\r");
}

// Ports whose devices are missing at the start are named in one message (not
// a box each), each logged once with its device and cause, shown not open,
// and skipped by the pass. Each is tried again every 10 s without a word;
// once its device is there it opens at its next try (told once) and is
// served from that pass on. A standby tries again only the ports it serves.
TEST_F(SerialPortsTest, PortsMissingAtStartAreToldOnceTriedAgainAndServedOnceThere) {
  Configure({Port(1, 1), Port(2, 1), Port(3, 1), Port(4, 1)}, {2, 4});
  OpenSerialPorts(false);
  EXPECT_TRUE(gCommPorts[0]->PortOpen());
  EXPECT_FALSE(gCommPorts[1]->PortOpen());
  EXPECT_TRUE(gCommPorts[2]->PortOpen());
  EXPECT_FALSE(gCommPorts[3]->PortOpen());
  const auto cause = [&](int n) {
    return programDir.file("gone" + std::to_string(n)) +
           ": No such file or directory (no such port on this computer: check the port's device in [SerialPorts] of "
           "Orvanta-Server.ini)";
  };
  EXPECT_TRUE(sim.messages.empty()) << "told inside the opening";
  sim.advance(std::chrono::milliseconds(1));  // the message is told from the top of the loop
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Unable to open serial ports 2 and 4.\r\n\r\nCOM 2: " + cause(2) +
                                        "\r\nCOM 4: " + cause(4) +
                                        "\r\n\r\nEach is tried again every 10 seconds and served once it opens.");
  EXPECT_EQ(sim.messages[0].icon, 16);
  EXPECT_TRUE(sim.messages[0].timeOutOn);
  EXPECT_EQ(sim.messages[0].timeOutMs, 5000);
  const std::string told = LogText();
  for (int n : {2, 4}) {
    const std::string line =
        "Com Port " + std::to_string(n) + " is not open: " + cause(n) + ". It is tried again every 10 seconds.";
    const size_t at = told.find(line);
    EXPECT_NE(at, std::string::npos) << told;
    EXPECT_EQ(told.find("Com Port " + std::to_string(n), at + 1), std::string::npos) << told;
  }
  EXPECT_EQ(PortStateText(0), "Open");
  EXPECT_EQ(PortStateText(1), "Not open");
  EXPECT_EQ(PortStateText(3), "Not open");
  Arrive(1, "a\r");
  Arrive(3, "c\r");
  PollSerialPorts();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].port, 0);
  EXPECT_EQ(calls[1].port, 2);

  // A minute of passes: tried again six times, nothing told.
  for (int k = 0; k < 1200; ++k) {
    sim.advance(std::chrono::milliseconds(50));
    PollSerialPorts();
  }
  EXPECT_EQ(LogText(), told);
  EXPECT_EQ(sim.messages.size(), 1u);

  // Port 2's device comes (a name leading to its pair, as udev makes one):
  // it opens at its next try, 10 s after the last, not sooner.
  ASSERT_EQ(::symlink(ptys[1]->path().c_str(), programDir.file("gone2").c_str()), 0);
  const SteadyTimePoint due = gPortStates[1].NextOpenTry;
  EXPECT_LE(due - sim.steadyNow(), std::chrono::seconds(10));
  while (sim.steadyNow() + std::chrono::milliseconds(50) < due) {
    sim.advance(std::chrono::milliseconds(50));
    PollSerialPorts();
    ASSERT_FALSE(gCommPorts[1]->PortOpen()) << "tried again sooner than 10 s after the last try";
  }
  sim.advance(std::chrono::milliseconds(50));
  PollSerialPorts();
  ASSERT_TRUE(gCommPorts[1]->PortOpen());
  Arrive(2, "b\r");
  PollSerialPorts();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].port, 1);
  EXPECT_EQ(calls[2].line, "b\r");
  EXPECT_EQ(PortStateText(1), "Open");
  const std::string back = LogText().substr(told.size());
  EXPECT_NE(back.find("Com Port 2 is open again: " + programDir.file("gone2") + "."), std::string::npos) << back;
  EXPECT_EQ(back.find("Com Port 4"), std::string::npos) << back;

  // A standby serves only its Hot-Standby Monitor ports: port 4 waits for a
  // take-over, however long its device is there.
  gIsMasterServer = false;
  ASSERT_EQ(::symlink(ptys[3]->path().c_str(), programDir.file("gone4").c_str()), 0);
  for (int k = 0; k < 400; ++k) {
    sim.advance(std::chrono::milliseconds(50));
    PollSerialPorts();
  }
  EXPECT_FALSE(gCommPorts[3]->PortOpen());
  gIsMasterServer = true;
  for (int k = 0; k < 200 && !gCommPorts[3]->PortOpen(); ++k) {
    sim.advance(std::chrono::milliseconds(50));
    PollSerialPorts();
  }
  EXPECT_TRUE(gCommPorts[3]->PortOpen());
  EXPECT_EQ(sim.messages.size(), 1u);
}

// The pass goes only to open ports, and which ports are open can change at
// any time: between passes (the editor, a take-over, a port released and
// created again) and inside a pass (a handler opening or closing another
// port). Each change counts from the next port the pass comes to.
TEST_F(SerialPortsTest, PortsOpenedOrClosedAtAnyTimeAreServedAsTheyAreThen) {
  Configure({Port(1, 1), Port(2, 1), Port(3, 1)});
  OpenAll();
  gCommPorts[1]->PortOpen(false);
  gCommPorts[2]->PortOpen(false);
  Arrive(1, "a\r");
  PollSerialPorts();
  ASSERT_EQ(calls.size(), 1u);

  // Opened between passes: served by the next pass.
  ASSERT_TRUE(OpenTablePort(2));
  Arrive(3, "c\r");
  PollSerialPorts();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].port, 2);

  // Released and created again in its entry, then opened: served.
  gCommPorts[2] = std::make_unique<clsSerialCommAPI>();
  ASSERT_TRUE(OpenTablePort(2));
  Arrive(3, "c2\r");
  PollSerialPorts();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].line, "c2\r");

  // Inside a pass, port 1's handler opens port 2 and closes port 3: port 2
  // is served in the same pass, port 3 is not.
  Arrive(3, "c3\r");
  auto recording = protocolHandlers()[1].handler;
  protocolHandlers()[1].handler = [&](int i) {
    recording(i);
    if (i != 0) return;
    ASSERT_TRUE(OpenTablePort(1));
    Arrive(2, "b\r");
    gCommPorts[2]->PortOpen(false);
  };
  Arrive(1, "a2\r");
  PollSerialPorts();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[3].port, 0);
  EXPECT_EQ(calls[4].port, 1);
  EXPECT_EQ(calls[4].line, "b\r");

  // All closed: the pass serves nothing and breaks nothing.
  for (auto& port : gCommPorts) port->PortOpen(false);
  PollSerialPorts();
  EXPECT_EQ(calls.size(), 5u);
}

TEST_F(SerialPortsTest, FailingHandlerIsLoggedAndTheOthersAreStillServed) {
  Configure({Port(1, 1), Port(2, 1)});
  OpenAll();
  auto recording = protocolHandlers()[1].handler;
  protocolHandlers()[1].handler = [&](int i) {
    if (i == 0) throw std::runtime_error("bad frame");
    recording(i);
  };
  Arrive(1, "boom\r");
  Arrive(2, "fine\r");
  PollSerialPorts();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].port, 1);
  std::string log = LogText();
  EXPECT_NE(log.find("bad frame, COM:0, ProcessedInput:boom"), std::string::npos) << log;
  EXPECT_NE(log.find("ID151"), std::string::npos);
  EXPECT_TRUE(gPortStates[0].LineBuffer.empty());
}

TEST_F(SerialPortsTest, ReopeningReleasesTheOldObjectsFirstAndCloseReleasesAll) {
  Configure({Port(1, 1), Port(2, 9, "2")});
  OpenSerialPorts(false);
  ASSERT_TRUE(gCommPorts[0]->PortOpen());
  // A second start (Configure's apply) opens the same devices again: the old
  // objects must have let go of them.
  OpenSerialPorts(false);
  EXPECT_TRUE(gCommPorts[0]->PortOpen());
  EXPECT_TRUE(gCommPorts[1]->PortOpen());
  EXPECT_TRUE(sim.messages.empty());
  CloseSerialPorts();
  EXPECT_FALSE(gCommPorts[0]);
  EXPECT_FALSE(gCommPorts[1]);
  PollSerialPorts();  // nothing to serve, nothing breaks
  EXPECT_TRUE(calls.empty());
}

TEST_F(SerialPortsTest, ProgrammerPortUsesDefaultSettingsAndReportsFailure) {
  Configure({Port(1, 1)}, {});
  ASSERT_TRUE(OpenTablePort(0));
  clsSerialCommAPI other;
  EXPECT_FALSE(OpenProgrammerPort(other, 1, ""));
  gCommPorts[0]->PortOpen(false);
  EXPECT_TRUE(OpenProgrammerPort(other, 1, ""));
  EXPECT_EQ(other.Settings(), "9600,N,8,1");
}

TEST_F(SerialPortsTest, TickCountersAdvanceAndWrap) {
  Configure({Port(1, 0), Port(2, 0)});
  gPortStates[1].Ticks = 32767;
  timerHooks().advancePortTicks();
  EXPECT_EQ(gPortStates[0].Ticks, 1);
  EXPECT_EQ(gPortStates[1].Ticks, 1);
}

// A counter read after any number of ticks holds what advancing it on every
// tick would have made of it, the wrap included; one set again starts over.
TEST_F(SerialPortsTest, TickCountersReadAsIfAdvancedOnEveryTick) {
  Configure({Port(1, 0)});
  for (const int16_t start : {int16_t{-5}, int16_t{0}, int16_t{7}, int16_t{32760}, int16_t{32767}}) {
    for (const int ticks : {0, 1, 2, 8, 32767, 32768, 70000}) {
      SCOPED_TRACE(std::to_string(start) + " + " + std::to_string(ticks));
      gPortStates[0].Ticks = start;
      int16_t expected = start;
      for (int k = 0; k < ticks; ++k) {
        timerHooks().advancePortTicks();
        AdvanceTick16(expected);
      }
      EXPECT_EQ(static_cast<int16_t>(gPortStates[0].Ticks), expected);
    }
  }
  gPortStates[0].Ticks = 0;
  timerHooks().advancePortTicks();
  gPortStates[0].Ticks = 0;
  EXPECT_EQ(gPortStates[0].Ticks, 0);
  timerHooks().advancePortTicks();
  EXPECT_EQ(gPortStates[0].Ticks, 1);
}

}  // namespace
}  // namespace orv::test

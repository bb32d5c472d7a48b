// The serial ports of a running server (the main window's logic on the
// simulated runtime, its equipment on a pseudo-terminal): a native-protocol
// input while the distributor paces the copies of a large group, a leased
// line whose terminal is silent while Configure's Save rebuilds the ports,
// and serial outputs whose line hangs up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/lifecycle.h"
#include "console/status_line.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/settings.h"
#include "core/timers.h"
#include "core/vb.h"
#include "monitor/event_report.h"
#include "protocols/line_input.h"
#include "protocols/serial_fixture.h"
#include "protocols/serial_ports.h"
#include "records/code_tables.h"
#include "records/config_records.h"
#include "records/device.h"
#include "support/device_records.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// Notes the simulated time at which each received line is shown.
struct LineClock : SystemMonitorView {
  SimRuntime* sim = nullptr;
  std::vector<std::pair<std::string, TimePoint>> shown;
  bool isVisible() const override { return true; }
  bool updateList() const override { return true; }
  bool printHeader() const override { return true; }
  void setPrintHeader(bool) override {}
  std::string columnHeader(int) const override { return {}; }
  bool detailsPressed() const override { return false; }
  bool soundChecked() const override { return false; }
  bool printoutChecked() const override { return false; }
  void insertRow(const EventRow& row) override {
    std::string all;
    for (const std::string& t : row.texts) all += t + "|";
    shown.emplace_back(all, sim->now());
  }
};

DeviceRecord Pager(int id) {
  DeviceRecord d = test::ActiveDevice(id, "S", "4", "1");
  d.UserName = "Device";
  // A serial output port that is not configured: the copies stay in its folder.
  d.SendViaPort = 9;
  d.CustomizeAllowed = "N";
  return d;
}

class PortServiceTest : public test::RuntimeTest {
 protected:
  void SetUp() override {
    test::RuntimeTest::SetUp();
    gDatabasePath = data.path();
    gSecondaryPath = partner.path();
    gIsMasterServer = true;
    gMasterConfigured = true;
    gDatabaseExists = true;
    gSystemSettings.ShowHelpMessage = false;
    gSystemSettings.ScheduledEventsFile = data.path() + "/System/PPM_Events.DBS";
    files::MakeDirs(data.path() + "/System");
    files::MakeDirs(data.path() + "/MsgQueue/SerialOut");
    test::WriteText(data.file("Devices.DBS"), "");
    lc.hooks.endProgram = [] {};
    clock.sim = &sim;
    gMonitorOn = true;
    SetSystemMonitorView(&clock);
  }
  void TearDown() override {
    lc.ExitApplication(true);
    for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopNetworkAlertTimer,
                      StopSupervisionTimer})
      stop();
    SetSystemMonitorView(nullptr);
    gMonitorOn = false;
    ResetInstallationDefaults();
    test::RuntimeTest::TearDown();
  }

  // Port 1: a native-protocol input on the pseudo-terminal.
  void ConfigurePort() {
    const PortSettingsRecord port = test::SerialPortRecord(1, kProtocolHarbeck);
    const auto bytes = port.ToBytes();
    test::WriteBytes(data.file("System/CfgCOM.DBS"), std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size()));
    test::MapSerialDevices(programDir.path(), {{1, pty.path()}});
  }
  // The equipment sends a line; returns once the server's side of the
  // pseudo-terminal holds it (the kernel moves it on its own schedule).
  void Send(const std::string& line) {
    const long before = gCommPorts[0]->InBufferCount();
    pty.Send(line);
    ASSERT_TRUE(test::WaitUntil([&] { return gCommPorts[0]->InBufferCount() >= before + long(line.size()); }));
  }
  // Port 1 a serial output of the protocol on line, device 12 paged through
  // it, and the server started: the archive and the port's folder emptied
  // first. Then two pages come, and the second is taken while the first is
  // with the port's driver.
  void StartWithTwoPages(int protocol, test::PtyPair& line, ServerLifecycle& life, const std::string& first,
                         const std::string& second, const std::string& device = {}) {
    gDatabasePath = data.path();
    std::filesystem::remove_all(data.file("MsgArchive"));
    std::filesystem::remove_all(OutFolder());
    files::MakeDirs(OutFolder());
    DeviceRecord pager = test::ActiveDevice(12, "S", "4", "1");
    pager.SendViaPort = 1;
    ASSERT_TRUE(WriteDeviceRecord(pager, 12));
    const auto bytes = test::SerialPortRecord(1, protocol, "2").ToBytes();
    test::WriteBytes(data.file("System/CfgCOM.DBS"), std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size()));
    test::MapSerialDevices(programDir.path(), {{1, device.empty() ? line.path() : device}});
    StartTickTimer(50);
    life.hooks.endProgram = [] {};
    life.Load();
    ASSERT_TRUE(gCommPorts.size() >= 1 && gCommPorts[0] && gCommPorts[0]->PortOpen());
    test::WriteText(OutFolder() + "/001212345_PN000.NP5", first + "\r\n");
    test::WriteText(OutFolder() + "/001212346_PN000.NP5", second + "\r\n");
    for (int k = 0; k < 100 && gCommPorts[0]->PendingOutput() == 0; ++k) sim.advance(50ms);
    ASSERT_GT(gCommPorts[0]->PendingOutput(), 0u) << "the second page was not taken";
  }
  void StopServer(ServerLifecycle& life) {
    life.ExitApplication(true);
    for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopSupervisionTimer}) stop();
  }
  std::string OutFolder() const { return data.file("MsgQueue/SerialOut/COM001"); }
  // A text of about size characters in words.
  static std::string Words(const char* word, size_t size) {
    std::string text;
    for (int k = 0; text.size() < size; ++k) text += std::string(word) + " " + std::to_string(k) + " ";
    return text;
  }
  // When the line holding text was shown, if it was.
  bool ShownAt(const std::string& text, TimePoint& at) const {
    for (const auto& [row, t] : clock.shown)
      if (row.find(text) != std::string::npos) {
        at = t;
        return true;
      }
    return false;
  }

  test::TempDir data, partner;
  test::PtyPair pty;
  ServerLifecycle lc;
  LineClock clock;
};

// A group of 20 served members: its copies are paced one second apart. Lines
// that arrive meanwhile are each handled within two port passes, and no wait
// runs nested inside another timer's pass.
TEST_F(PortServiceTest, LinesAreHandledWhileTheDistributorPacesAGroup) {
  DeviceRecord group = Pager(100);
  group.IsGroup = "Y";
  group.GroupNo = "05";
  ASSERT_TRUE(WriteDeviceRecord(group, 100));
  for (int id = 200; id < 220; ++id) {
    DeviceRecord m = Pager(id);
    m.Group1 = "05";
    ASSERT_TRUE(WriteDeviceRecord(m, id));
  }
  ASSERT_TRUE(WriteDeviceRecord(Pager(12), 12));
  ConfigurePort();
  StartTickTimer(50);
  lc.Load();
  ASSERT_TRUE(gCommPorts.size() >= 1 && gCommPorts[0] && gCommPorts[0]->PortOpen());

  const std::string copies = data.file("MsgQueue/SerialOut/COM009");
  // The equipment: the group page first, then a line every 300 ms.
  std::map<std::string, TimePoint> sent;
  int next = 0;
  size_t copiesMeanwhile = 0;  // group copies made when the last line came
  Runtime::TimerId peer = sim.startTimer(300, [&] {
    if (next > 12) return;
    const std::string text = next == 0 ? "GROUPPAGE" : "LINE" + std::to_string(next);
    Send("P" + std::string(next == 0 ? "0100" : "0012") + text + "\r");
    sent[text] = sim.now();
    if (next == 12) copiesMeanwhile = files::ListFiles(copies).size();
    ++next;
  });
  sim.advance(40s);
  sim.stopTimer(peer);

  EXPECT_GT(copiesMeanwhile, 0u);
  EXPECT_LT(copiesMeanwhile, 20u) << "the lines came while the group was being distributed";
  for (const auto& [text, at] : sent) {
    SCOPED_TRACE(text);
    TimePoint shown{};
    ASSERT_TRUE(ShownAt(text, shown));
    EXPECT_LE(shown - at, 100ms);
  }
  EXPECT_EQ(sim.nestedWaits(), 0);
  // Every page reached its folder: 20 group copies and 12 lines.
  EXPECT_EQ(files::ListFiles(copies).size(), 32u);
}

// A leased line whose terminal never answers holds a page; before the page
// has waited its five minutes, Configure's Save builds the port tables anew
// with the ports unchanged (a Widearea port before it probes its modem
// meanwhile, and the queue timer runs). The terminal's silence goes on
// through the rebuild: the status line keeps its one promise, the log never
// says that no page waits while it does, and the page fails at the promised
// second.
TEST_F(PortServiceTest, ASaveKeepsTheSilenceOfATerminalThatDoesNotAnswer) {
  DeviceRecord pager = test::ActiveDevice(12, "L", "4");
  pager.ExtPhone = vb::FixedWidth("555", 15);
  pager.ExtCapcode = vb::FixedWidth("042", 10);
  pager.ExtPassword = vb::FixedWidth("SECRET", 10);
  ASSERT_TRUE(WriteDeviceRecord(pager, 12));
  std::vector<uint8_t> ports;
  for (const auto& port : {test::SerialPortRecord(1, kProtocolWidearea), test::SerialPortRecord(2, kProtocolLeasedLine)}) {
    const auto bytes = port.ToBytes();
    ports.insert(ports.end(), bytes.data(), bytes.data() + bytes.size());
  }
  test::WriteBytes(data.file("System/CfgCOM.DBS"), ports);
  test::PtyPair modem;
  test::MapSerialDevices(programDir.path(), {{1, modem.path()}, {2, pty.path()}});
  files::MakeDirs(data.file("MsgQueue/Leased"));
  // Every notice the status line shows about the folder.
  std::vector<std::string> notices;
  statusLine().show = [&](const std::string& text, bool) {
    if (text.rfind("Leased", 0) == 0 && (notices.empty() || notices.back() != text)) notices.push_back(text);
  };
  // A page's wait is counted from its file's time, which the system clock
  // sets; whole seconds, so that the pass at which the page fails falls in
  // the promised second.
  sim.setNow(std::chrono::floor<std::chrono::seconds>(Clock::now()));
  StartTickTimer(50);
  lc.Load();
  ASSERT_TRUE(gCommPorts.size() >= 2 && gCommPorts[1] && gCommPorts[1]->PortOpen());

  test::WriteText(data.file("page.tmp"), "FIRST\r\n");
  ASSERT_EQ(std::rename(data.file("page.tmp").c_str(), data.file("MsgQueue/Leased/001212345_PN000.NP5").c_str()), 0);
  const TimePoint came = sim.now();
  std::optional<TimePoint> failed;
  auto watch = [&](std::chrono::seconds span) {
    for (auto end = sim.now() + span; sim.now() < end && !failed;) {
      sim.advance(50ms);
      pty.Drain();  // the terminal hears its wake-ups and never answers
      if (!files::ListFiles(data.file("MsgArchive/PageFailed")).empty()) failed = sim.now();
    }
  };
  watch(240s);
  ASSERT_EQ(notices.size(), 1u);
  ASSERT_FALSE(failed);
  lc.StartDevices(true);  // the rebuild of Configure's Save
  watch(400s);
  ASSERT_TRUE(failed);
  // The notice the page began with, and the line's end once it failed.
  ASSERT_GE(notices.size(), 1u);
  const std::string promise = notices.front();
  EXPECT_NE(promise.find(": 1 page(s) wait, no answer from the terminal on COM 2, first fails (No Connect) at "),
            std::string::npos)
      << promise;
  EXPECT_EQ(notices, std::vector<std::string>{promise});
  EXPECT_EQ(vb::FormatDate(vb::LocalParts(*failed), "hh:nn:ss"), promise.substr(promise.size() - 8));
  EXPECT_LE(*failed - came, 5min + 10s);
  // Said once the page has failed, and not before.
  const std::string log = test::ReadText(programDir.file(gAppName + ".log"));
  const size_t end = log.find("Queue file 001212345_PN000.NP5 was not sent");
  ASSERT_NE(end, std::string::npos) << log;
  EXPECT_EQ(log.substr(0, end).find("No page waits unserved"), std::string::npos) << log;
}

// Configure's Save with three Widearea ports whose modems are silent answers
// at once: the ports' probes end on their own at the port timer's passes.
// The ports were not open with that cause before and are after: two
// unchanged Saves tell nothing new about them, no message and no log line.
// Each modem is asked again every 10 s, counted from one try to the next,
// as the message and the log say.
TEST_F(PortServiceTest, SavesBesideThreeSilentModemsTellNothingNewAndEachModemIsAskedEvery10s) {
  std::vector<uint8_t> ports;
  for (int n : {1, 2, 3}) {
    const auto bytes = test::SerialPortRecord(n, kProtocolWidearea).ToBytes();
    ports.insert(ports.end(), bytes.data(), bytes.data() + bytes.size());
  }
  test::WriteBytes(data.file("System/CfgCOM.DBS"), ports);
  test::PtyPair modems[3];
  test::MapSerialDevices(programDir.path(), {{1, modems[0].path()}, {2, modems[1].path()}, {3, modems[2].path()}});
  const auto probing = [] { return PortProbing(0) || PortProbing(1) || PortProbing(2); };
  const auto log = [&] { return test::ReadText(programDir.file(gAppName + ".log")); };
  const auto cause = [&](size_t i) { return modems[i].path() + ": no modem found or the modem is not responding"; };
  StartTickTimer(50);
  lc.Load();
  for (int k = 0; k < 400 && probing(); ++k) sim.advance(50ms);
  ASSERT_FALSE(probing());
  sim.advance(100ms);  // the start's message about the ports
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt.rfind("Unable to open serial ports 1, 2 and 3.", 0), 0u) << sim.messages[0].prompt;
  sim.messages.clear();
  const std::string told = log();
  for (size_t i = 0; i < 3; ++i)
    EXPECT_NE(told.find("Com Port " + std::to_string(i + 1) + " is not open: " + cause(i) +
                        ". It is tried again every 10 seconds."),
              std::string::npos)
        << told;
  // What each modem heard: one "ATZ" at each try.
  std::string heard[3];
  const auto hear = [&](size_t tries) {
    for (size_t i = 0; i < 3; ++i)
      EXPECT_TRUE(test::WaitUntil([&] { return (heard[i] += modems[i].Drain()).size() >= 4 * tries; }));
  };
  hear(1);

  for (int save = 1; save <= 2; ++save) {
    SCOPED_TRACE("Save " + std::to_string(save));
    const SteadyTimePoint before = sim.steadyNow();
    lc.StartDevices(true);  // the rebuild of Configure's Save, nothing changed
    EXPECT_LT(sim.steadyNow() - before, 1s) << "the Save waited for the modems";
    EXPECT_TRUE(PortProbing(0) && PortProbing(1) && PortProbing(2));
    // The probes end, and the time a message would take to be told passes.
    for (int k = 0; k < 400 && probing(); ++k) sim.advance(50ms);
    ASSERT_FALSE(probing());
    sim.advance(2s);
    EXPECT_TRUE(sim.messages.empty()) << sim.messages[0].prompt;
    EXPECT_EQ(log(), told);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(PortStateText(i), "Not open");
      EXPECT_EQ(PortStateWithCause(i), "Not open: " + cause(i));
    }
    hear(1 + static_cast<size_t>(save));
  }

  // A minute: each port is opened and its modem probed again every 10 s
  // from the try before (the probe's 5 s inside them), nothing told.
  std::vector<SteadyTimePoint> tries[3];
  bool was[3] = {true, true, true};
  for (auto end = sim.steadyNow() + 60s; sim.steadyNow() < end;) {
    sim.advance(50ms);
    for (size_t i = 0; i < 3; ++i) {
      if (PortProbing(i) && !was[i]) tries[i].push_back(sim.steadyNow());
      was[i] = PortProbing(i);
    }
  }
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("COM " + std::to_string(i + 1));
    ASSERT_GE(tries[i].size(), 2u);
    for (size_t k = 1; k < tries[i].size(); ++k) {
      EXPECT_GE(tries[i][k] - tries[i][k - 1], 10s);
      EXPECT_LE(tries[i][k] - tries[i][k - 1], 10s + 50ms);
    }
  }
  hear(3 + tries[0].size());
  for (size_t i = 0; i < 3; ++i) {
    std::string all;
    for (size_t k = 0; k < heard[i].size() / 4; ++k) all += "ATZ\r";
    EXPECT_EQ(heard[i], all);
  }
  EXPECT_TRUE(sim.messages.empty()) << sim.messages[0].prompt;
  EXPECT_EQ(log(), told);
}

// A serial output whose equipment reads only later: the first page (about 8 KB)
// is all with the port's driver, the second (20 KB) is taken next and waits
// behind it. Then the server stops, the second page fails (its port's output
// is cleared), or Configure's Save rebuilds the ports. The first page leaves
// whole and is archived as sent; nothing of the second reaches the equipment
// before it is sent again whole (after the stop it waits on disk) or fails.
TEST_F(PortServiceTest, APageWithTheDriverLeavesWholeWhenThePageBehindItIsHandedBackOrFails) {
  enum class Then { kStop, kFailure, kSave };
  struct Case {
    const char* what;
    int protocol;
    Then then;
    const char* idLine;  // what the protocol sends before a page's text
  };
  const Case cases[] = {
      {"COMP1, stop", kProtocolComp1, Then::kStop, ""},
      {"COMP1, failure of the second page", kProtocolComp1, Then::kFailure, ""},
      {"COMP1, Save", kProtocolComp1, Then::kSave, ""},
      {"COMP2, stop", kProtocolComp2, Then::kStop, "0012\r"},
      {"COMP2, failure of the second page", kProtocolComp2, Then::kFailure, "0012\r"},
      {"COMP2, Save", kProtocolComp2, Then::kSave, "0012\r"},
  };
  const std::string first = Words("ONE", 7980), second = Words("TWO", 20000);
  const std::string folder = OutFolder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::PtyPair line;
    ASSERT_TRUE(line.ok());
    ServerLifecycle life;
    StartWithTwoPages(c.protocol, line, life, first, second);
    if (HasFatalFailure()) return;

    const std::string pageOne = c.idLine + first + "\r", pageTwo = c.idLine + second + "\r";
    const std::string sent = data.file("MsgArchive/PageSent"), failed = data.file("MsgArchive/PageFailed");
    std::string got;
    switch (c.then) {
      case Then::kStop:
        life.ExitApplication(true);
        got = line.Receive(pageOne.size() + 1, 2000);
        EXPECT_EQ(files::ListFiles(sent).size(), 1u);
        EXPECT_TRUE(files::ListFiles(failed).empty());
        // The second page waits on disk under its queue name for the next start.
        EXPECT_EQ(files::ListFiles(folder), std::vector<std::string>{"001212346_PN000.NP5"});
        EXPECT_EQ(got.size(), pageOne.size());
        EXPECT_TRUE(got == pageOne) << "the equipment got " << got.size() << " bytes";
        break;
      case Then::kFailure:
        DiscardPortOutput(0);
        for (int k = 0; k < 400 && files::ListFiles(sent).empty(); ++k) sim.advance(50ms);
        got = line.Receive(pageOne.size() + 1, 2000);
        EXPECT_EQ(files::ListFiles(sent).size(), 1u);
        EXPECT_EQ(files::ListFiles(failed).size(), 1u);
        EXPECT_TRUE(files::ListFiles(folder).empty());
        EXPECT_EQ(got.size(), pageOne.size());
        EXPECT_TRUE(got == pageOne) << "the equipment got " << got.size() << " bytes";
        break;
      case Then::kSave:
        life.StartDevices(true);
        // The equipment reads again: the first page, then the second, once, whole.
        for (int k = 0; k < 1200 && (files::ListFiles(sent).size() < 2 || got.size() < pageOne.size()); ++k) {
          sim.advance(50ms);
          got += line.Drain();
        }
        got += line.Receive(pageOne.size() + pageTwo.size() + 1 - got.size(), 1000);
        EXPECT_EQ(files::ListFiles(sent).size(), 2u);
        EXPECT_TRUE(files::ListFiles(failed).empty());
        EXPECT_TRUE(files::ListFiles(folder).empty());
        EXPECT_EQ(got.size(), pageOne.size() + pageTwo.size());
        EXPECT_TRUE(got == pageOne + pageTwo) << "the equipment got " << got.size() << " bytes";
        break;
    }
    StopServer(life);
  }
}

// A COMP1 output at 9600 baud whose equipment does not read goes away (its
// end of the line closes, its device name goes, as a USB serial adapter
// pulled out) while a page's bytes have not all left at the line's speed:
// that page fails (TX N/A, naming the hang-up) and is not archived as sent,
// and the page waiting behind it, none of whose bytes reached the driver,
// goes back to its folder. The port is not open, told once; the server's own
// timers try it again, and once the adapter is back under the same name the
// waiting page is sent whole, once. An adapter that stays away leaves the
// page to the server's sweep: not failed before its five minutes, then
// failed (TX N/A) naming the port and why it is not open. A page that had
// left before the hang-up stays sent, and the one then on the line fails.
TEST_F(PortServiceTest, APageWhoseLineHangsUpBeforeItHasLeftFailsAndThePageBehindItWaitsForThePort) {
  enum class Then { kNothingWaits, kAdapterBack, kAdapterStaysAway };
  struct Case {
    const char* what;
    bool firstLeavesBefore;
    Then then;
  };
  const Case cases[] = {
      {"hang-up 2 s into the first page (8.3 s at the line's speed), the adapter back", false, Then::kAdapterBack},
      {"hang-up 2 s into the first page, the adapter away", false, Then::kAdapterStaysAway},
      {"hang-up once the first page has left, within the second", true, Then::kNothingWaits}};
  const std::string first = Words("ONE", 7980), second = Words("TWO", 2000);
  const std::string pageTwo = second + "\r";
  const std::string folder = OutFolder();
  const std::string sent = data.file("MsgArchive/PageSent"), failed = data.file("MsgArchive/PageFailed");
  const std::string adapter = programDir.file("usb-adapter");
  const auto log = [&] { return test::ReadText(programDir.file(gAppName + ".log")); };
  const auto count = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::PtyPair line;
    ASSERT_TRUE(line.ok());
    std::filesystem::remove(adapter);
    ASSERT_EQ(::symlink(line.path().c_str(), adapter.c_str()), 0);
    const size_t loggedBefore = log().size();
    ServerLifecycle life;
    StartWithTwoPages(kProtocolComp1, line, life, first, second, adapter);
    if (HasFatalFailure()) return;
    if (c.firstLeavesBefore) {
      // The first page leaves; the second goes to the driver (2.1 s on the line).
      for (int k = 0; k < 240 && (files::ListFiles(sent).empty() || gCommPorts[0]->PendingOutput() > 0); ++k)
        sim.advance(50ms);
      ASSERT_EQ(files::ListFiles(sent).size(), 1u);
      ASSERT_EQ(gCommPorts[0]->PendingOutput(), 0u);
    } else {
      sim.advance(800ms);
    }
    line.CloseMaster();
    std::filesystem::remove(adapter);
    for (int k = 0; k < 20 && files::ListFiles(failed).empty(); ++k) sim.advance(50ms);
    const std::vector<std::string> failedFiles = files::ListFiles(failed);
    ASSERT_EQ(failedFiles.size(), 1u);
    EXPECT_NE(test::ReadText(failed + "/" + failedFiles[0]).find(", 2, "), std::string::npos)
        << test::ReadText(failed + "/" + failedFiles[0]);
    const std::string lost = c.firstLeavesBefore ? "001212346_PN000.NP5" : "001212345_PN000.NP5";
    EXPECT_NE(log().find("Queue file " + lost + " was not sent: serial port 1, COMP1: the line was lost (" + adapter +
                         ": the device hung up) after bytes of the page had gone out; the equipment may hold part of "
                         "it"),
              std::string::npos)
        << log();
    EXPECT_FALSE(gCommPorts[0]->PortOpen());
    const std::string notOpen = "Com Port 1 is not open: " + adapter + ": the device hung up.";
    if (c.then == Then::kNothingWaits) {
      EXPECT_EQ(files::ListFiles(sent).size(), 1u);
      EXPECT_TRUE(files::ListFiles(folder).empty());
    } else {
      EXPECT_TRUE(files::ListFiles(sent).empty());
      EXPECT_EQ(files::ListFiles(folder), std::vector<std::string>{"001212346_PN000.NP5"});
    }
    if (c.then == Then::kAdapterBack) {
      // Plugged in again under the same name: the server's timers open the
      // port within 10 s, and the second page goes out whole (2.1 s at the
      // line's speed).
      test::PtyPair again;
      ASSERT_TRUE(again.ok());
      ASSERT_EQ(::symlink(again.path().c_str(), adapter.c_str()), 0);
      std::string got;
      for (int k = 0; k < 200 && !gCommPorts[0]->PortOpen(); ++k) sim.advance(50ms);
      EXPECT_TRUE(gCommPorts[0]->PortOpen()) << "not open again within 10 s";
      for (int k = 0; k < 100 && files::ListFiles(sent).empty(); ++k) {
        sim.advance(50ms);
        got += again.Drain();
      }
      got += again.Receive(pageTwo.size() + 1 - std::min(got.size(), pageTwo.size()), 1000);
      EXPECT_EQ(files::ListFiles(sent).size(), 1u);
      EXPECT_EQ(files::ListFiles(failed).size(), 1u);
      EXPECT_TRUE(files::ListFiles(folder).empty());
      EXPECT_EQ(got.size(), pageTwo.size());
      EXPECT_TRUE(got == pageTwo) << "the equipment got " << got.size() << " bytes";
      EXPECT_EQ(count(log().substr(loggedBefore), "Com Port 1 is open again: " + adapter + "."), 1u) << log();
    }
    if (c.then == Then::kAdapterStaysAway) {
      // The second page came about a second before the hang-up: it waits
      // until five minutes after it came, then fails, naming the port and
      // its latest cause (its retries find no device), told once.
      for (int k = 0; k < 290 * 20; ++k) sim.advance(50ms);
      EXPECT_EQ(files::ListFiles(failed).size(), 1u);
      EXPECT_EQ(files::ListFiles(folder), std::vector<std::string>{"001212346_PN000.NP5"});
      for (int k = 0; k < 20 * 20 && files::ListFiles(failed).size() < 2; ++k) sim.advance(50ms);
      EXPECT_EQ(files::ListFiles(failed).size(), 2u);
      EXPECT_TRUE(files::ListFiles(folder).empty());
      EXPECT_NE(log().find("Queue file 001212346_PN000.NP5 was not sent: serial port 1 is not open (" + adapter +
                           ": No such file or directory"),
                std::string::npos)
          << log();
      EXPECT_EQ(count(log().substr(loggedBefore), "Com Port 1 is not open: " + adapter + ": No such file or directory"),
                1u)
          << log();
    }
    // Told once however long the port stays away.
    EXPECT_EQ(count(log().substr(loggedBefore), notOpen), 1u) << log();
    StopServer(life);
  }
}

}  // namespace
}  // namespace orv

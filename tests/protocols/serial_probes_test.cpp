#include "protocols/serial_probes.h"

#include <functional>
#include <memory>

#include "core/globals.h"
#include "core/timers.h"
#include "core/vb.h"
#include "protocols/handlers.h"
#include "protocols/serial_fixture.h"
#include "protocols/serial_ports.h"
#include "records/code_tables.h"
#include "records/loaders.h"
#include "records/tables.h"
#include "support/test_support.h"

namespace orv::test {
namespace {

// An ES receiver status answer: 49, eighteen bytes, then the low byte of the sum.
std::string EsAnswer(bool rightSum) {
  std::string a(1, '\x31');
  for (int k = 0; k < 18; ++k) a += static_cast<char>(10 + k * 13);
  unsigned sum = 0;
  for (unsigned char c : a) sum += c;
  a += static_cast<char>((sum + (rightSum ? 0 : 1)) & 0xFF);
  return a;
}

struct ProbeCase {
  const char* what;
  std::vector<PeerRule> rules;
  bool found;
  std::string sent;     // every byte the equipment received
  std::string silence;  // when nothing answered: the cause of the port not open, or the message told
  std::function<void(const PortState&)> check = {};
  bool serialVoice = false;
};

// One port on a scripted peer, opened by the one opening; its probe runs as
// steps of the port timer's passes, the tick counter running so that the
// probe's limits pass.
class SerialProbesTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    savedMax = gMaxSerialPorts;
    StartTickTimer(50);
  }
  void TearDown() override {
    StopTickTimer();
    CloseSerialPorts();
    gCommPorts.clear();
    gPortStates.clear();
    gSerialPorts.clear();
    gMaxSerialPorts = savedMax;
    ResetInstallationDefaults();
    RuntimeTest::TearDown();
  }
  // One pass of the port timer; nothing is shown inside it (a message waits
  // for the top of the loop, which the clock's move to the next pass is).
  void Pass() {
    const size_t shown = sim.messages.size();
    PollSerialPorts();
    EXPECT_EQ(sim.messages.size(), shown) << "told inside the pass: " << sim.messages.back().prompt;
    sim.advance(std::chrono::milliseconds(50));
  }

  // Port 1 of the protocol (with alarm points from alarmStart when
  // alarmCount) opened on the case's peer, its probe run to its end. A port
  // that serves nothing without its equipment is not open when nothing
  // answered, with the cause; another tells its message from the top of the
  // loop, never inside the port timer's pass.
  void Run(int protocol, const ProbeCase& c, int16_t alarmStart = 0, int16_t alarmCount = 0) {
    SCOPED_TRACE(c.what);
    sim.messages.clear();
    PeerProcess peer(programDir.path(), c.rules);
    gMaxSerialPorts = 1;
    SizeSerialPortTables();
    InstallSerialPortHooks();
    PortSettingsRecord port = SerialPortRecord(1, protocol, "3");
    port.SerialVoice = c.serialVoice;
    port.AlarmStart = alarmStart;
    port.AlarmCount = alarmCount;
    gSerialPorts = {port};
    MapSerialDevices(programDir.path(), {{1, peer.path()}});
    ASSERT_TRUE(OpenTablePort(0));
    ASSERT_TRUE(PortProbing(0));
    gPortStates[0].RxBuffer = "stale";
    ASSERT_TRUE(RunProbes({{0, &peer}}, [&] { Pass(); }));
    EXPECT_TRUE(gPortStates[0].RxBuffer.empty());
    EXPECT_EQ(peer.ReceivedAtLeast(c.sent.size()), c.sent);
    const bool module = alarmCount > 0;
    EXPECT_EQ(module ? EquipmentAnswers(0, EquipmentPiece::kAlarmModule) : gPortStates[0].DeviceDetected, c.found);
    const bool servesWithout = !ServesOnlyWithEquipment(protocol);
    EXPECT_EQ(PortStateText(0), c.found || servesWithout ? "Open" : "Not open");
    if (c.found || !servesWithout) {
      EXPECT_TRUE(sim.messages.empty()) << sim.messages[0].prompt;
    }
    if (!c.found && !servesWithout) {
      EXPECT_EQ(gPortStates[0].NotOpenWhy, peer.path() + ": " + c.silence);
    }
    if (!c.found && servesWithout) {
      ASSERT_EQ(sim.messages.size(), 1u);
      EXPECT_EQ(sim.messages[0].prompt.rfind(c.silence, 0), 0u) << sim.messages[0].prompt;
      EXPECT_TRUE(sim.messages[0].timeOutOn);
      EXPECT_EQ(sim.messages[0].timeOutMs, 5000);
    }
    if (c.check) c.check(gPortStates[0]);
    CloseSerialPorts();
  }

  int savedMax = 16;
};

const char* const kNoModem = "no modem found or the modem is not responding";
const char* const kNoReceiver = "no wireless receiver found or the wireless receiver is not responding";

TEST_F(SerialProbesTest, Modem) {
  ProbeCase cases[] = {
      {"verbose answer after its echo", {{"ATZ\r", "ATZ\r\r\nOK\r\n"}}, true, "ATZ\r", ""},
      {"numeric result codes", {{"ATZ\r", "0\r"}}, true, "ATZ\r", ""},
      {"no answer", {}, false, "ATZ\r", kNoModem},
  };
  for (const auto& c : cases) Run(kProtocolWidearea, c);
}

TEST_F(SerialProbesTest, WirelessReceiverFA) {
  ProbeCase cases[] = {
      {"ready, then its mode command", {{"\r", "READY\r\n", 1}, {"MM 10 00\r", "OK\r"}}, true, "\rMM 10 00\r", ""},
      {"mode command unanswered still counts", {{"\r", "READY\r", 1}}, true, "\rMM 10 00\r", ""},
      {"no sixth character", {{"\r", "READY"}}, false, "\r", kNoReceiver},
  };
  for (const auto& c : cases) Run(kProtocolWireless900FA, c);
}

TEST_F(SerialProbesTest, WirelessReceiverES) {
  const std::string first = BytesOf({48, 10, 2, 0, 0, 0, 0, 0, 0, 0, 60});
  const std::string second = BytesOf({48, 3, 7, 58});
  ProbeCase cases[] = {
      {"noise before the answer", {{first, "junk"}, {second, BytesOf({7, 0, 50}) + EsAnswer(true)}}, true,
       first + second, ""},
      {"wrong sum", {{second, EsAnswer(false)}}, false, first + second, kNoReceiver},
  };
  for (const auto& c : cases) Run(kProtocolWireless900ES, c);
}

// The alarm module's probe takes only the module's own answer, its states
// closed by "*" and CR: an FA receiver on the module's port, which answers
// every CR with "READY", is no module.
TEST_F(SerialProbesTest, AlarmModule) {
  const char* const kNoModule = "no Alarm Point module found or the module is not responding";
  ProbeCase cases[] = {
      {"states of four points", {{"?AS1\r", "X1234*\r"}}, true, "\r?AS1\r", "",
       [](const PortState& st) {
         EXPECT_EQ(st.AlarmStates, "1234");
         EXPECT_EQ(st.AlarmPointCount, 4);
         EXPECT_EQ(st.FirstAlarmPoint, 17);
       }},
      {"refused", {{"?AS1\r", "?99\r"}}, false, "\r?AS1\r", kNoModule},
      {"an FA receiver behind the port", {{"\r", "READY\r"}}, false, "\r?AS1\r", kNoModule,
       [](const PortState& st) { EXPECT_EQ(st.AlarmPointCount, 0); }},
  };
  for (const auto& c : cases) Run(kProtocolAlarmModule, c, 17, 4);
  // On a Local TX port the encoder is detected first, the module's query has
  // no number, and the port serves its encoder without the module: the
  // message is told from the top of the loop.
  const PeerRule encoder{"\r", "?99\r", 1}, model{"?000M\r", "12345N\r"};
  Run(kProtocolLocalTx, {"Local TX port", {encoder, model, {"?AS\r", "X00*\r"}}, true, "\r?000M\r\r?AS\r", ""}, 1, 2);
  Run(kProtocolLocalTx,
      {"Local TX port, the module silent", {encoder, model}, false, "\r?000M\r\r?AS\r",
       "No Alarm Point module detected or Alarm Point module is not responding on serial port 1.\r\n"},
      1, 2);
}

// The encoder's detection, steps of the port's opening: its findings, and
// its messages told from the top of the loop.
TEST_F(SerialProbesTest, SerialTX) {
  auto model = [](const char* letter, const char* serial, double version, const char* name) {
    return [=](const PortState& st) {
      EXPECT_EQ(st.ModelLetter, letter);
      EXPECT_EQ(st.EncoderSerialNo, serial);
      EXPECT_DOUBLE_EQ(st.EncoderVersion, version);
      EXPECT_EQ(st.EncoderModel, name);
      EXPECT_TRUE(st.DeviceDetected);
      EXPECT_NE(st.LastDetect, TimePoint{});
    };
  };
  const PeerRule present{"\r", "?99\r", 1};
  ProbeCase cases[] = {
      {"X below 3.1: no serial query, the serial text is the answer's own order",
       {present, {"?000M\r", "12345X21\r"}, {"?V\r", "3.0*\r"}},
       true,
       "\r?000M\r?V\r",
       "",
       model("X", "12345", 3.0, "QM980")},
      {"X from 3.1 asks for its serial number",
       {present, {"?000M\r", "12345X\r"}, {"?V\r", "3.1*\r"}, {"?S\r", "67890*\r"}},
       true,
       "\r?000M\r?V\r?S\r",
       "",
       model("X", "67890", 3.1, "QM980")},
      {"N keeps the reversed identifier",
       {present, {"?000M\r", "12345N\r"}},
       true,
       "\r?000M\r",
       "",
       model("N", "54321", 0, "RK491")},
      {"unknown letter",
       {present, {"?000M\r", "12345Q\r"}},
       true,
       "\r?000M\r",
       "",
       model("N/A", "54321", 0, "Not Connected / Unknown")},
      {"model refused: passes, fields untouched",
       {present, {"?000M\r", "?99\r"}},
       true,
       "\r?000M\r",
       "",
       [](const PortState& st) {
         EXPECT_TRUE(st.EncoderModel.empty());
         EXPECT_TRUE(st.DeviceDetected);
       }},
      {"serial voice on a QM980",
       {present, {"?000M\r", "12345X\r"}, {"?V\r", "2.0*\r"}},
       true,
       "\r?000M\r?V\r",
       "Detected Serial TX  does not support sending audio messages using serial communication.\r\n",
       {},
       true},
      {"nothing answers",
       {},
       false,
       "\r",
       "No Serial TX detected or Serial TX is not responding on serial port 1.\r\nIts pages wait for it, each at "
       "most 5 minutes; it is asked again every 10 seconds.",
       [](const PortState& st) {
         EXPECT_FALSE(st.DeviceDetected);
         EXPECT_EQ(PortStateWithCause(0).rfind("Open; not answering: ", 0), 0u) << PortStateWithCause(0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim.messages.clear();
    PeerProcess peer(programDir.path(), c.rules);
    gMaxSerialPorts = 1;
    SizeSerialPortTables();
    InstallSerialPortHooks();
    PortSettingsRecord port = SerialPortRecord(1, kProtocolLocalTx, "2");
    port.SerialVoice = c.serialVoice;
    gSerialPorts = {port};
    recordLoaderHooks().initPortRuntime(0, PortTerminator(gSerialPorts[0]));
    MapSerialDevices(programDir.path(), {{1, peer.path()}});
    ASSERT_TRUE(OpenTablePort(0));
    ASSERT_TRUE(PortProbing(0));
    ASSERT_TRUE(RunProbes({{0, &peer}}, [&] { Pass(); }));
    EXPECT_EQ(peer.ReceivedAtLeast(c.sent.size()), c.sent);
    EXPECT_EQ(gPortStates[0].DeviceDetected, c.found);
    if (c.silence.empty()) {
      EXPECT_TRUE(sim.messages.empty()) << sim.messages[0].prompt;
    } else {
      ASSERT_EQ(sim.messages.size(), 1u);
      EXPECT_EQ(sim.messages[0].prompt.rfind(c.silence, 0), 0u) << sim.messages[0].prompt;
      EXPECT_TRUE(sim.messages[0].timeOutOn);
    }
    if (c.check) c.check(gPortStates[0]);
    CloseSerialPorts();
  }
}

// The start opens every port and returns at once; the probes and the
// encoder's detection run as steps of the port timer, the encoder's port
// probing its alarm module once its encoder is detected.
TEST_F(SerialProbesTest, OpenSerialPortsProbesByProtocol) {
  PeerProcess modem(programDir.path(), {{"ATZ\r", "OK\r"}}, "modem");
  PeerProcess encoder(programDir.path(), {{"\r", "?99\r", 1}, {"?000M\r", "24680Y\r"}, {"?AS\r", "X01*\r"}},
                      "encoder");
  PeerProcess plain(programDir.path(), {}, "plain");
  gMaxSerialPorts = 3;
  SizeSerialPortTables();
  InstallSerialPortHooks();
  gSerialPorts = {SerialPortRecord(1, kProtocolWidearea), SerialPortRecord(2, kProtocolLocalTx, "2"),
                  SerialPortRecord(3, kProtocolHarbeck)};
  gSerialPorts[1].AlarmCount = 2;
  gSerialPorts[1].AlarmStart = 5;
  for (size_t i = 0; i < 3; ++i) recordLoaderHooks().initPortRuntime(i, PortTerminator(gSerialPorts[i]));
  MapSerialDevices(programDir.path(), {{1, modem.path()}, {2, encoder.path()}, {3, plain.path()}});
  const SteadyTimePoint before = sim.steadyNow();
  OpenSerialPorts(false);
  EXPECT_EQ(sim.steadyNow(), before) << "the opening waited";
  EXPECT_TRUE(PortProbing(0));
  EXPECT_TRUE(PortProbing(1));
  EXPECT_FALSE(PortProbing(2));
  ASSERT_TRUE(RunProbes({{0, &modem}, {1, &encoder}}, [&] { Pass(); }));
  EXPECT_TRUE(gPortStates[0].DeviceDetected);
  EXPECT_TRUE(EquipmentAnswers(1, EquipmentPiece::kAlarmModule));
  EXPECT_EQ(gPortStates[1].AlarmStates, "01");
  EXPECT_TRUE(gPortStates[1].DeviceDetected);
  EXPECT_EQ(gPortStates[1].EncoderModel, "QM610E");
  EXPECT_EQ(gPortStates[1].EncoderSerialNo, "24680");
  EXPECT_EQ(modem.ReceivedAtLeast(4), "ATZ\r");
  EXPECT_EQ(encoder.ReceivedAtLeast(12), "\r?000M\r\r?AS\r");
  EXPECT_EQ(plain.Received(), "");
  EXPECT_TRUE(sim.messages.empty());
  const PortState* master = MasterEncoderPort();
  ASSERT_NE(master, nullptr);
  EXPECT_EQ(master, &gPortStates[1]);
}

// A port that serves nothing without its equipment, whose equipment is
// silent at the start, is not open with that cause, in the start's one
// message, told once every probe has ended; a port whose equipment answers
// is open.
TEST_F(SerialProbesTest, AtTheStartAPortOfSilentEquipmentIsNotOpen) {
  PeerProcess silent(programDir.path(), {}, "silent");
  PeerProcess receiver(programDir.path(), {{"\r", "READY\r"}}, "receiver");
  gMaxSerialPorts = 2;
  SizeSerialPortTables();
  InstallSerialPortHooks();
  gSerialPorts = {SerialPortRecord(1, kProtocolWidearea), SerialPortRecord(2, kProtocolWireless900FA)};
  MapSerialDevices(programDir.path(), {{1, silent.path()}, {2, receiver.path()}});
  OpenSerialPorts(false);
  ASSERT_TRUE(RunProbes({{0, &silent}, {1, &receiver}}, [&] { Pass(); }));
  EXPECT_EQ(silent.ReceivedAtLeast(4), "ATZ\r");
  EXPECT_FALSE(gCommPorts[0]->PortOpen());
  EXPECT_EQ(PortStateText(0), "Not open");
  EXPECT_EQ(gPortStates[0].NotOpenWhy, silent.path() + ": no modem found or the modem is not responding");
  EXPECT_FALSE(gPortStates[0].DeviceDetected);
  EXPECT_EQ(PortStateText(1), "Open");
  EXPECT_TRUE(gPortStates[1].DeviceDetected);
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt.rfind("Unable to open serial port 1.\r\n\r\nCOM 1: " + silent.path() +
                                             ": no modem found or the modem is not responding",
                                         0),
            0u)
      << sim.messages[0].prompt;
}

}  // namespace
}  // namespace orv::test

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
  std::string message;  // start of the failure or warning message; empty: none
  std::function<void(const PortState&)> check = {};
  bool serialVoice = false;
};

// One port on a scripted peer; the tick counter runs so that the probes' limits pass.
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

  void Run(int protocol, const ProbeCase& c, const std::function<bool()>& probe) {
    SCOPED_TRACE(c.what);
    sim.messages.clear();
    PeerProcess peer(programDir.path(), c.rules);
    gMaxSerialPorts = 1;
    SizeSerialPortTables();
    PortSettingsRecord port;
    port.PortNo = "001";
    port.Protocol = vb::ZeroPad(protocol, 2);
    port.SerialVoice = c.serialVoice;
    gSerialPorts = {port};
    MapSerialDevices(programDir.path(), {{1, peer.path()}});
    gCommPorts[0] = std::make_unique<clsSerialCommAPI>();
    ASSERT_TRUE(OpenSerialPort(*gCommPorts[0], 1, "9600,N,8,1"));
    gPortStates[0].RxBuffer = "stale";
    EXPECT_EQ(probe(), c.found);
    EXPECT_TRUE(gPortStates[0].RxBuffer.empty());
    EXPECT_EQ(peer.ReceivedAtLeast(c.sent.size()), c.sent);
    if (c.message.empty()) {
      EXPECT_TRUE(sim.messages.empty()) << sim.messages[0].prompt;
    } else {
      ASSERT_EQ(sim.messages.size(), 1u);
      EXPECT_EQ(sim.messages[0].prompt.rfind(c.message, 0), 0u) << sim.messages[0].prompt;
      EXPECT_TRUE(sim.messages[0].timeOutOn);
      EXPECT_EQ(sim.messages[0].timeOutMs, 5000);
    }
    if (c.check) c.check(gPortStates[0]);
    CloseSerialPorts();
  }

  int savedMax = 16;
};

const char* const kNoModem = "No modem found or modem is not responding on serial port 1.\r\nAll activity";
const char* const kNoReceiver =
    "No wireless receiver found or wireless receiver is not responding on serial port 1.\r\nAll activity";

TEST_F(SerialProbesTest, Modem) {
  ProbeCase cases[] = {
      {"verbose answer after its echo", {{"ATZ\r", "ATZ\r\r\nOK\r\n"}}, true, "ATZ\r", ""},
      {"numeric result codes", {{"ATZ\r", "0\r"}}, true, "ATZ\r", ""},
      {"no answer", {}, false, "ATZ\r", kNoModem},
  };
  for (const auto& c : cases) {
    Run(4, c, [] { return CheckModem(0, true); });
    EXPECT_EQ(gPortStates.empty() ? !c.found : gPortStates[0].DeviceDetected, c.found);
  }
  EXPECT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].icon, 16);
}

TEST_F(SerialProbesTest, WirelessReceiverFA) {
  ProbeCase cases[] = {
      {"ready, then its mode command", {{"\r", "READY\r\n", 1}, {"MM 10 00\r", "OK\r"}}, true, "\rMM 10 00\r", ""},
      {"mode command unanswered still counts", {{"\r", "READY\r"}}, true, "\rMM 10 00\r", ""},
      {"no sixth character", {{"\r", "READY"}}, false, "\r", kNoReceiver},
  };
  for (const auto& c : cases) Run(7, c, [] { return DetectWirelessReceiverFA(0, true); });
  EXPECT_EQ(sim.messages[0].icon, 48);
}

TEST_F(SerialProbesTest, WirelessReceiverES) {
  const std::string first = BytesOf({48, 10, 2, 0, 0, 0, 0, 0, 0, 0, 60});
  const std::string second = BytesOf({48, 3, 7, 58});
  ProbeCase cases[] = {
      {"noise before the answer", {{first, "junk"}, {second, BytesOf({7, 0, 50}) + EsAnswer(true)}}, true,
       first + second, ""},
      {"wrong sum", {{second, EsAnswer(false)}}, false, first + second, kNoReceiver},
  };
  for (const auto& c : cases) Run(18, c, [] { return DetectWirelessReceiverES(0, true); });
}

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
       "No Serial TX detected or Serial TX is not responding on serial port 1.\r\nAll activity",
       [](const PortState& st) { EXPECT_FALSE(st.DeviceDetected); }},
  };
  for (const auto& c : cases) Run(13, c, [] { return DetectSerialTX(0, true); });
}

TEST_F(SerialProbesTest, AlarmModule) {
  ProbeCase cases[] = {
      {"states of four points", {{"?AS1\r", "X1234*\r"}}, true, "\r?AS1\r", "",
       [](const PortState& st) {
         EXPECT_EQ(st.AlarmStates, "1234");
         EXPECT_EQ(st.AlarmPointCount, 4);
         EXPECT_EQ(st.FirstAlarmPoint, 17);
         EXPECT_TRUE(st.AlarmModulePresent);
       }},
      {"refused", {{"?AS1\r", "?99\r"}}, false, "\r?AS1\r",
       "No Alarm Point module detected or Alarm Point module is not responding on serial port 1.\r\n",
       [](const PortState& st) { EXPECT_FALSE(st.AlarmModulePresent); }},
  };
  for (const auto& c : cases) Run(15, c, [] { return DetectAlarmModule(0, 17, true); });
  // On a Local TX port the query has no module number.
  Run(13, {"Local TX port", {{"?AS\r", "X00*\r"}}, true, "\r?AS\r", ""}, [] { return DetectAlarmModule(0, 1, true); });
}

TEST_F(SerialProbesTest, WithoutTheMessageFlagTheMessageWaitsForTheOperator) {
  PeerProcess peer(programDir.path(), {});
  gMaxSerialPorts = 1;
  SizeSerialPortTables();
  gSerialPorts.assign(1, PortSettingsRecord{});
  MapSerialDevices(programDir.path(), {{1, peer.path()}});
  gCommPorts[0] = std::make_unique<clsSerialCommAPI>();
  ASSERT_TRUE(OpenSerialPort(*gCommPorts[0], 1, ""));
  EXPECT_FALSE(DetectWirelessReceiverFA(0, false));
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_FALSE(sim.messages[0].timeOutOn);
}

TEST_F(SerialProbesTest, OpenSerialPortsProbesByProtocol) {
  PeerProcess modem(programDir.path(), {{"ATZ\r", "OK\r"}}, "modem");
  PeerProcess encoder(programDir.path(), {{"\r", "?99\r", 1}, {"?000M\r", "24680Y\r"}, {"?AS\r", "X01*\r"}}, "encoder");
  PeerProcess plain(programDir.path(), {}, "plain");
  gMaxSerialPorts = 3;
  SizeSerialPortTables();
  PortSettingsRecord p;
  p.Speed = "5";
  p.Parity = "3";
  p.DataBits = "5";
  p.StopBits = "1";
  gSerialPorts.assign(3, p);
  gSerialPorts[0].PortNo = "001";
  gSerialPorts[0].Protocol = "04";
  gSerialPorts[1].PortNo = "002";
  gSerialPorts[1].Protocol = "13";
  gSerialPorts[1].AlarmCount = 2;
  gSerialPorts[1].AlarmStart = 5;
  gSerialPorts[2].PortNo = "003";
  gSerialPorts[2].Protocol = "01";
  MapSerialDevices(programDir.path(), {{1, modem.path()}, {2, encoder.path()}, {3, plain.path()}});
  OpenSerialPorts(false);
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_TRUE(gPortStates[0].DeviceDetected);
  EXPECT_TRUE(gPortStates[1].DeviceDetected);
  EXPECT_EQ(gPortStates[1].EncoderModel, "QM610E");
  EXPECT_EQ(gPortStates[1].EncoderSerialNo, "24680");
  EXPECT_TRUE(gPortStates[1].AlarmModulePresent);
  EXPECT_EQ(gPortStates[1].AlarmStates, "01");
  EXPECT_EQ(modem.ReceivedAtLeast(4), "ATZ\r");
  EXPECT_EQ(encoder.ReceivedAtLeast(12), "\r?000M\r\r?AS\r");
  EXPECT_EQ(plain.Received(), "");
  const PortState* master = MasterEncoderPort();
  ASSERT_NE(master, nullptr);
  EXPECT_EQ(master, &gPortStates[1]);
}

// A port that serves nothing without its equipment, whose equipment is
// silent at the start, is not open with that cause, in the start's one
// message; a port whose equipment answers is open.
TEST_F(SerialProbesTest, AtTheStartAPortOfSilentEquipmentIsNotOpen) {
  PeerProcess silent(programDir.path(), {}, "silent");
  PeerProcess receiver(programDir.path(), {{"\r", "READY\r"}}, "receiver");
  gMaxSerialPorts = 2;
  SizeSerialPortTables();
  gSerialPorts = {SerialPortRecord(1, kProtocolWidearea), SerialPortRecord(2, kProtocolWireless900FA)};
  MapSerialDevices(programDir.path(), {{1, silent.path()}, {2, receiver.path()}});
  OpenSerialPorts(false);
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

// The wireless receivers and the alarm module as equipment on pseudo-terminals:
// each peer answers the probe of the port opening and then reports on its own;
// the real port pass serves the ports, and the calls are read from the inbox.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/startup.h"
#include "protocols/input_fixture.h"
#include "protocols/trigger_follow_up.h"
#include "protocols/trigger_state.h"
#include "protocols/wireless_fixture.h"
#include "queue/distributor.h"
#include "support/test_support.h"

namespace orv::test {
namespace {

using Files = std::vector<std::string>;

// What the ES receiver answers to its status query: 49, eighteen bytes, the sum.
std::string EsStatusAnswer() {
  std::string a(1, '\x31');
  for (int k = 0; k < 18; ++k) a += static_cast<char>(10 + k * 13);
  unsigned sum = 0;
  for (unsigned char c : a) sum += c;
  return a + static_cast<char>(sum & 0xFF);
}

const std::vector<PeerRule> kFaReceiver = {{"\r", "READY\r", 1}, {"MM 10 00\r", "OK\r"}};
const std::vector<PeerRule> kEsReceiver = {{BytesOf({48, 3, 7, 58}), EsStatusAnswer()}};
const std::vector<PeerRule> kNoProbe = {};

class WirelessPorts : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    gMaxWirelessMessages = 10;
    gMaxAlarmPoints = 30;
    gSystemSettings.WirelessIgnoreTime = 5;
    gWirelessMessages.assign(10, WirelessTriggerRecord{});
    gWirelessLocators.assign(10, WirelessLocatorRecord{});
    gAlarmPoints.assign(30, AlarmPointRecord{});
    for (int id : {1, 2}) AddDevice(id);
    Trigger(1, "0004660");
    Trigger(2, "0001111");
    CreatePendantStates();
    CreateAlarmPointStates();
    sim.advance(std::chrono::seconds(1));
  }

  // One port on a scripted peer, opened (and probed) as the server opens its ports.
  void OpenOnPeer(int protocol, const std::vector<PeerRule>& rules, int alarmStart = 0, int alarmCount = 0) {
    peer = std::make_unique<PeerProcess>(programDir.path(), rules);
    gMaxSerialPorts = 1;
    SizeSerialPortTables();
    InstallSerialPortHooks();
    PortSettingsRecord p = InputPort(1, protocol);
    p.AlarmStart = static_cast<int16_t>(alarmStart);
    p.AlarmCount = static_cast<int16_t>(alarmCount);
    gSerialPorts = {p};
    recordLoaderHooks().initPortRuntime(0, PortTerminator(gSerialPorts[0]));
    MapSerialDevices(programDir.path(), {{1, peer->path()}});
    OpenSerialPorts(false);
    ASSERT_TRUE(RunProbes({{0, peer.get()}}, [this] { Pass(); }));
    ASSERT_TRUE(gCommPorts[0] && gCommPorts[0]->PortOpen());
  }
  // The equipment reports; once the server's side holds every byte, passes run.
  void Report(const std::string& bytes, int passes = 1) {
    clsSerialCommAPI& port = *gCommPorts[0];
    const long before = port.InBufferCount();
    peer->Send(bytes);
    ASSERT_TRUE(WaitUntil([&] { return port.InBufferCount() >= before + static_cast<long>(bytes.size()); }));
    Passes(passes);
  }

  WirelessTriggerRecord& Trigger(int n, const std::string& code) {
    WirelessTriggerRecord& t = gWirelessMessages[static_cast<size_t>(n - 1)];
    t.DeviceNo = vb::ZeroPad(n, 3);
    t.PagerNo = "0001";
    t.CancelDevice = "0002";
    t.Message = vb::FixedWidth("Help " + std::to_string(n), 200);
    t.DeviceCode = code;
    t.CancelCode = vb::FixedWidth("", 7);
    t.ButtonID = "1";
    t.Active = "Y";
    t.ActivationPlan = 1;
    t.UseDeviceDefaults = "N";
    return t;
  }
  // "name|first line" of each inbox file without the random digits; the files are taken.
  Files Take() {
    Files out;
    for (const std::string& n : Queued()) {
      out.push_back(n.substr(0, 4) + n.substr(9) + "|" + FirstLine(Inbox() + "/" + n));
      std::remove((Inbox() + "/" + n).c_str());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // Past the ignore time of every trigger.
  void Later() { sim.advance(std::chrono::seconds(6)); }

  std::unique_ptr<PeerProcess> peer;
};

TEST_F(WirelessPorts, FaReceiver) {
  OpenOnPeer(7, kFaReceiver);
  EXPECT_TRUE(gPortStates[0].DeviceDetected);
  EXPECT_EQ(peer->ReceivedAtLeast(10), "\rMM 10 00\r");

  Report("1C 00 12 34 80\r");
  EXPECT_EQ(Take(), Files{"0001_PW001.NP5|Help 1^_-_^"});
  Report("1C 00 12 34 80\r");  // within the ignore time
  EXPECT_EQ(Take(), Files{});
  Later();
  // A bad line first, then two lines in one read; the cancel closes the call.
  Report("xx yy zz\r1C 00 04 57 80\r1C 00 12 34 00\r", 3);
  EXPECT_EQ(Take(), Files{"0001_PW002.NP5|Help 2^_-_^"});
  EXPECT_FALSE(gPendantStates[0].AlarmActive);
  EXPECT_TRUE(gPendantStates[1].AlarmActive);
  EXPECT_NE(ErrorLog().find("Type mismatch"), std::string::npos) << ErrorLog();
}

// A call, its duplicate 1.2 s later and its cancel 6.5 s after the call, all
// while the distributor paces the 20 copies of the call's group one second
// apart: each line is handled within 100 ms of its arrival, so the duplicate
// falls inside the 5 s ignore time and is dropped, and the cancel, past it,
// closes the one call and is reported. (Handled late, the duplicate would
// count as a second call and hold the cancel inside its own ignore time.)
TEST_F(WirelessPorts, DuplicateFaCallAndCancelWhileTheCallsGroupIsPaced) {
  using namespace std::chrono_literals;
  DeviceRecord group = Device(1, "4", "1", "S");
  group.IsGroup = "Y";
  group.GroupNo = "05";
  Save(group);
  for (int id = 200; id < 220; ++id) {
    DeviceRecord m = Device(id, "4", "1", "S");
    m.SendViaPort = 9;
    m.Group1 = "05";
    Save(m);
  }
  gWirelessMessages[0].ReportCancel = vb::kTrue;
  OpenOnPeer(7, kFaReceiver);
  ASSERT_TRUE(gPortStates[0].DeviceDetected);
  Later();

  // The program's two timers: the port pass, and the distributor's pass
  // that waits between copies.
  std::vector<Runtime::TimerId> timers;
  StartPortTimer(50);
  timers.push_back(sim.startTimer(50, [] { DistributeQueue(); }, TimerPass::kWaits));
  struct Line {
    std::chrono::milliseconds at;
    std::string bytes;
    std::optional<TimePoint> arrived = {}, handled = {};
  };
  std::vector<Line> lines = {{0ms, "1C 00 12 34 80\r"}, {1200ms, "1C 00 12 34 80\r"}, {6500ms, "1C 00 12 34 00\r"}};
  const TimePoint start = sim.now();
  size_t next = 0;
  bool activeAfterCall = false;
  // The equipment sends each line on time; the server's side holds it
  // before the simulated clock moves on.
  timers.push_back(sim.startTimer(10, [&] {
    clsSerialCommAPI& port = *gCommPorts[0];
    for (Line& l : lines)
      if (l.arrived && !l.handled && port.InBufferCount() == 0 && gPortStates[0].RxBuffer.empty()) l.handled = sim.now();
    if (lines[0].handled && !lines[1].arrived) activeAfterCall = gPendantStates[0].AlarmActive;
    if (next >= lines.size() || sim.now() - start < lines[next].at) return;
    const long before = port.InBufferCount();
    peer->Send(lines[next].bytes);
    ASSERT_TRUE(WaitUntil([&] { return port.InBufferCount() >= before + static_cast<long>(lines[next].bytes.size()); }));
    lines[next].arrived = sim.now();
    ++next;
  }));
  sim.advance(30s);
  for (auto t : timers) sim.stopTimer(t);
  StopPortTimer();

  EXPECT_TRUE(activeAfterCall);
  for (const Line& l : lines) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(l.at).count());
    ASSERT_TRUE(l.arrived && l.handled);
    EXPECT_LE(*l.handled - *l.arrived, 100ms);
  }
  EXPECT_EQ(List(Folder("SerialOut/COM009")).size(), 20u) << "one call, its group's 20 copies";
  EXPECT_FALSE(gPendantStates[0].AlarmActive) << "the cancel closed the call";
  // The cancel reported to the trigger's cancel device, device 2 on card 1.
  EXPECT_EQ(List(Folder("PCCardTX/TX1")).size(), 1u);
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(sim.nestedWaits(), 0);
}

TEST_F(WirelessPorts, WirelessReceiverLongAndShortLines) {
  OpenOnPeer(8, kNoProbe);
  Report(ReceiverLine("0004660", "01") + "*\r");
  Report("0001111\r");
  EXPECT_EQ(Take(), (Files{"0001_PW001.NP5|Help 1 [Receiver ID: 123]^_-_^", "0001_PW002.NP5|Help 2^_-_^"}));
  Later();
  Report("0001111CA\r");
  EXPECT_EQ(Take(), Files{"0002_PW002.NP5|Cancel - Help 2^_-_^"});
  EXPECT_FALSE(gPendantStates[1].AlarmActive);
  // A long line with a wrong sum is dropped; the port goes on.
  std::string bad = ReceiverLine("0004660", "01");
  bad.back() = bad.back() == '9' ? '0' : static_cast<char>(bad.back() + 1);
  Later();
  Report(bad + "\r" + "0004660\r", 2);
  EXPECT_EQ(Take(), Files{"0001_PW001.NP5|Help 1^_-_^"});
  EXPECT_NE(ErrorLog().find("Bad checksum"), std::string::npos) << ErrorLog();
}

TEST_F(WirelessPorts, EsReceiverFrames) {
  OpenOnPeer(18, kEsReceiver);
  EXPECT_TRUE(gPortStates[0].DeviceDetected);
  const std::string a = EsFrame(4660, 0x01, 0);
  const std::string b = EsFrame(1111, 0x01, 0);
  // DC1, 0xFF and NUL before a frame split over two reads; the line is raw.
  Report(BytesOf({0x11, 0xFF, 0x00}) + a.substr(0, 7), 2);
  EXPECT_EQ(Take(), Files{});
  Report(a.substr(7), 2);
  EXPECT_EQ(Take(), Files{"0001_PW001.NP5|Help 1 [Receiver ID: 7]^_-_^"});
  // Two frames in one read: both are served.
  Later();
  Report(EsFrame(4660, 0x00, 0) + b, 3);
  EXPECT_EQ(Take(), Files{"0001_PW002.NP5|Help 2 [Receiver ID: 7]^_-_^"});
  EXPECT_FALSE(gPendantStates[0].AlarmActive);
  // A thousand bytes of noise, then a frame start never completed: both are
  // given up and the next frame counts.
  std::string noise;
  for (int i = 0; i < 1000; ++i) noise += static_cast<char>((i * 37 + 11) % 256 == 0x13 ? 0x14 : (i * 37 + 11) % 256);
  Later();
  Report(noise, 2);
  Report(BytesOf({0x13, 0x40, 0x01}), 25);
  EXPECT_EQ(gPortStates[0].LineBuffer, "");
  Report(a, 2);
  EXPECT_EQ(Take(), Files{"0001_PW001.NP5|Help 1 [Receiver ID: 7]^_-_^"});
}

// Frames of the encoder's own receiver: "!SE", source ":", the transmitter
// (7 digits in the long form, 3 in the short one), the text length, the text.
std::string EncoderFrame(const std::string& transmitter, const std::string& text) {
  const std::string length = vb::ZeroPad(static_cast<long long>(text.size()), 3);
  return "!SE:" + transmitter + length + text + "*\r";
}

TEST_F(WirelessPorts, LocalTXWirelessFrames) {
  WirelessTriggerRecord& t1 = gWirelessMessages[0];
  t1.CancelCode = "0007777";
  t1.CancelByPendantCode = vb::kTrue;
  t1.ReportCancel = vb::kTrue;
  Trigger(2, "0001111").ButtonID = "6";
  Trigger(3, "0000012");
  Trigger(4, "0005555").Active = "N";
  Trigger(5, "0002222").CancelCode = "0007777";
  gWirelessMessages[4].CancelByPendantCode = vb::kTrue;
  gWirelessMessages[4].ReportCancel = vb::kTrue;
  OpenOnPeer(13, {{"\r", "?99\r", 1}, {"?000M\r", "24680Y\r"}});
  ASSERT_TRUE(gPortStates[0].DeviceDetected);
  sim.advance(std::chrono::seconds(5));

  // A call of button 1 (long form) for the trigger listening to button 1.
  Report(EncoderFrame("0004660", "1"));
  EXPECT_EQ(Take(), Files{"0001_PW001.NP5|Help 1^_-_^"});
  EXPECT_TRUE(gPendantStates[0].AlarmActive);
  Report(EncoderFrame("0004660", "1"));  // within the ignore time
  // Short form; the man-down report of a trigger listening to button 6; a
  // button the trigger does not listen to.
  Report(EncoderFrame("012", "N") + EncoderFrame("0001111", "M") + EncoderFrame("0001111", "2"), 3);
  EXPECT_EQ(Take(), (Files{"0001_PW002.NP5|Help 2^_-_^", "0001_PW003.NP5|Help 3^_-_^"}));
  // Outside its plan a trigger only notes the event; it is still shown.
  Report(EncoderFrame("0005555", "1"));
  EXPECT_EQ(Take(), Files{});
  EXPECT_FALSE(gPendantStates[3].AlarmActive);
  EXPECT_EQ(SecondsSince(gPendantStates[3].LastEventTime), 0);

  // The cancel transmitter ends the open calls of both triggers it cancels,
  // inside their ignore time, at the port's priority.
  gPendantStates[4].AlarmActive = true;
  gSerialPorts[0].Priority = "3";
  Report(EncoderFrame("0007777", "1"));
  EXPECT_EQ(Take(), (Files{"0002_PW001.NP3|Cancel - Help 1^_-_^", "0002_PW005.NP3|Cancel - Help 5^_-_^"}));
  EXPECT_FALSE(gPendantStates[0].AlarmActive);
  EXPECT_FALSE(gPendantStates[4].AlarmActive);

  // A supervision report is noted (the monitor keeps check-ins out of its
  // list) and not archived; an unknown transmitter is logged, and one whose
  // number does not read (0) names no blank trigger slot.
  sim.advance(std::chrono::seconds(6));
  Report(EncoderFrame("0004660", "S") + EncoderFrame("0009999", "1") + EncoderFrame("00000x0", "1"), 3);
  EXPECT_EQ(SecondsSince(gPendantStates[0].LastEventTime), 0);
  EXPECT_EQ(Take(), Files{});
  EXPECT_NE(ErrorLog().find("No wireless trigger for the transmitter"), std::string::npos) << ErrorLog();
  EXPECT_EQ(EventMessages(),
            (Files{"Status Report: Call", "Status Report: Call", "Status Report: Horizontal Position / Man Down",
                   "Status Report: Call", "Status Report: Call Canceled by Pendant Code 0007777",
                   "Status Report: Call Canceled by Pendant Code 0007777"}));
  // The archive files the events of triggers inside their plan.
  EXPECT_EQ(List(data + "/MsgArchive/Wireless").size(), 5u);

  // Learn mode: a call hands its transmitter and button over, without leading
  // zeros; nothing else is served while learning.
  gDetectDeviceMode = true;
  sim.advance(std::chrono::seconds(6));
  Report(EncoderFrame("0004660", "B") + EncoderFrame("0012345", "2"), 2);
  EXPECT_EQ(gDetectedDeviceCode, "12345");
  EXPECT_EQ(gDetectedDeviceButton, "2");
  EXPECT_EQ(Take(), Files{});
  EXPECT_GT(SecondsSince(gPendantStates[0].LastEventTime), 5);
}

TEST_F(WirelessPorts, AlarmModuleInputsBecomeAlarmPointAlerts) {
  // Point 19 (input 3 of a module starting at 17), priority 0: queued as 1.
  AlarmPointRecord& p = gAlarmPoints[18];
  p.AlarmNo = "019";
  p.PagerNo = "0001";
  p.CancelDevice = "0002";
  p.Message = vb::FixedWidth("Door 19 open", 200);
  p.RepeatTime = "00";
  p.Active = "Y";
  p.ActivationPlan = 1;
  p.UseDeviceDefaults = "N";
  p.ReportCancel = vb::kTrue;
  OpenOnPeer(15, {{"?AS1\r", "S0000*\r"}}, 17, 4);
  ASSERT_TRUE(EquipmentAnswers(0, EquipmentPiece::kAlarmModule));
  EXPECT_EQ(gPortStates[0].AlarmStates, "0000");

  Report("AS031*\r");
  EXPECT_EQ(gPortStates[0].AlarmStates, "0010");
  sim.advance(std::chrono::seconds(1));
  CheckAlarmPoints();
  EXPECT_EQ(Take(), Files{"0001_PA019.NP1|Door 19 open^_-_^"});
  // Malformed state lines change nothing; the port goes on.
  Report("as030*\rAS030\rAS051*\r", 3);
  EXPECT_EQ(gPortStates[0].AlarmStates, "0010");
  Report("AS030*\r");
  sim.advance(std::chrono::seconds(1));
  CheckAlarmPoints();
  EXPECT_EQ(Take(), Files{"0002_PA019.NP1|Cancel - Door 19 open^_-_^"});
}

}  // namespace
}  // namespace orv::test

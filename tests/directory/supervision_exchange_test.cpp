// The supervision test's exchange on the simulated clock: a stand-in for the
// encoder and the supervision receiver writes the device's table entry at a
// chosen moment; the editor counts the answer or waits out its 400 ticks.
#include <gtest/gtest.h>
#include <poll.h>

#include <optional>

#include "core/delay.h"
#include "core/globals.h"
#include "core/message.h"
#include "directory/device_editor.h"
#include "protocols/device_supervision.h"
#include "protocols/input_fixture.h"
#include "queue/distributor.h"
#include "queue/queue_fixture.h"
#include "records/device_table.h"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

class SupervisionExchange : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    gDeviceTable.assign(kDeviceTableSize, DeviceTableEntry{});
    Save(Device(7, "1", "1", "T"));
  }
  DeviceTableEntry& Entry() { return gDeviceTable[6]; }
  // Runs the exchange; at `at` after the start the stand-in stamps the
  // request as sent at sentAt and the answer as arrived at answerAt (both
  // offsets from the start).
  bool Run(int kind, std::chrono::milliseconds at, std::chrono::milliseconds sentAt,
           std::chrono::milliseconds answerAt) {
    const auto start = sim.now();
    auto timer = sim.startTimer(static_cast<int>(at.count()), [=, this] {
      const double sent = vb::ToOleDate(start + sentAt);
      const double answer = vb::ToOleDate(start + answerAt);
      if (kind == 1) {
        Entry().SVTestRequestTime = sent;
        Entry().SVTestResponseTime = answer;
      } else {
        Entry().QueryRequestDateTime = sent;
        Entry().QueryResponseDateTime = answer;
      }
    });
    startTick = gTickCount;
    bool seen = RunSupervisionExchange("0007", kind, [this] { sim.waitEvents(50); });
    ticks = gTickCount - startTick;
    sim.stopTimer(timer);
    return seen;
  }
  int32_t startTick = 0;
  int32_t ticks = 0;
};

TEST_F(SupervisionExchange, AnAnswerASecondAfterTheSendingCounts) {
  EXPECT_TRUE(Run(1, 3000ms, 1000ms, 2500ms));
  EXPECT_LT(ticks, 100);
  // The request went out as the interactive kind: priority 9, "QS01".
  auto names = List(Inbox());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].substr(10, 5), "PS000");
  EXPECT_EQ(names[0].back(), '9');
  EXPECT_EQ(ReadText(Inbox() + "/" + names[0]), "QS01\r\n");
}

TEST_F(SupervisionExchange, QueriesUseTheirOwnTimes) {
  EXPECT_TRUE(Run(QueryRequestKind(kQueryDeviceCodes), 2000ms, 500ms, 1600ms));
  EXPECT_EQ(ReadText(Inbox() + "/" + List(Inbox())[0]), "QS03\r\n");
}

TEST_F(SupervisionExchange, AnswersThatDoNotCountWaitOutExactly400Ticks) {
  struct Case {
    const char* name;
    std::chrono::milliseconds sentAt, answerAt;
  };
  const Case cases[] = {
      {"same second", 1000ms, 1400ms},
      {"dated ahead of the wait", 1000ms, 60000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Run(1, 2000ms, c.sentAt, c.answerAt));
    EXPECT_GE(ticks, 400);
    EXPECT_LE(ticks, 402);
  }
}

TEST_F(SupervisionExchange, ThePendingMarkKeepsAnOldAnswerFromCounting) {
  // An answer of yesterday's request stands in the entry; nobody answers now.
  Entry().SVTestRequestTime = vb::ToOleDate(sim.now() - 24h);
  Entry().SVTestResponseTime = vb::ToOleDate(sim.now() - 23h);
  startTick = gTickCount;
  EXPECT_FALSE(RunSupervisionExchange("0007", 1, [this] { sim.waitEvents(50); }));
  EXPECT_GT(Entry().SVTestRequestTime, vb::ToOleDate(sim.now())) << "the request is pending";
}

TEST_F(SupervisionExchange, ResultTexts) {
  ExchangeResult none = SupervisionTestResult(false, "", 0, "");
  EXPECT_EQ(none.prompt,
            "Supervision status was not received from the device. \r\n Please make sure that no other device is "
            "programmed in to the system with the same serial number.");
  EXPECT_EQ(none.icon, 48);
  EXPECT_FALSE(none.detailsShown);
  ExchangeResult bare = SupervisionTestResult(true, "12345678  ", 46000.5, "");
  EXPECT_EQ(bare.details,
            "The Following Failures were Detected: \r\nSpeakers Status: N/A\r\nControlled Devices Status: N/A\r\n"
            "Battery Status: N/A");
  EXPECT_NE(bare.prompt.find("(Received Signal Strength: N/A)."), std::string::npos);
  ExchangeResult clean = SupervisionTestResult(true, "12345678", 46000.5, "12345678S01 11 00 95  045");
  EXPECT_FALSE(clean.detailsShown) << "no failures, no details";
  ExchangeResult contact = SupervisionTestResult(true, "12345678", 46000.5, "12345678S01 11 30 95  045");
  EXPECT_NE(contact.details.find("Controlled Device 1: Disconnected."), std::string::npos);
  ExchangeResult config = DeviceQueryResult(true, kQueryConfiguration, "1", 46000.5, "12345678S04 1100101");
  EXPECT_EQ(config.details.rfind("The Following", 0), std::string::npos) << "configuration has no heading";
  ExchangeResult security = DeviceQueryResult(true, kQuerySecurity, "1", 46000.5, "12345678S02 1 042");
  EXPECT_EQ(security.details, "The Following Configuration was Reported: \r\nSecurity Mode: On\r\nSecurity Key: 042");
  ExchangeResult codes = DeviceQueryResult(false, kQueryDeviceCodes, "1", 0, "");
  EXPECT_EQ(codes.icon, 48);
  EXPECT_EQ(codes.prompt.rfind("Device status was not received from the device. \r\n", 0), 0u);
}


// The whole round trip on pseudo-terminals: the request is queued, the
// distributor hands it to a Local TX port whose encoder is a scripted peer,
// and a second peer, the supervision receiver, reports the device's answer
// two seconds after the encoder took the request.
class SupervisionOverPeers : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    files::MakeDirs(data + "/MsgArchive/Supervision");
    gDeviceTable.assign(kDeviceTableSize, DeviceTableEntry{});
    DeviceRecord d = Device(7, "1", "1", "T");
    d.SN = "12345678";
    d.SendViaPort = 1;
    d.Supervised = true;
    Save(d);
    DeviceTableEntry& e = gDeviceTable[6];
    e.DeviceID = "0007";
    e.SN = vb::FixedWidth("12345678", 10);
    e.Supervised = true;
  }
  void TearDown() override {
    for (auto t : timers) runtime().stopTimer(t);
    InputTest::TearDown();
  }
  void OpenOn(PeerProcess& encoder, PeerProcess& receiver) {
    gMaxSerialPorts = 2;
    SizeSerialPortTables();
    InstallSerialPortHooks();
    gSerialPorts = {InputPort(1, 13, "2"), InputPort(2, 16)};
    MapSerialDevices(programDir.path(), {{1, encoder.path()}, {2, receiver.path()}});
    for (size_t i = 0; i < 2; ++i) {
      recordLoaderHooks().initPortRuntime(i, PortTerminator(gSerialPorts[i]));
      ASSERT_TRUE(OpenTablePort(i));
      gPortStates[i].Probing.reset();
    }
    timers.push_back(runtime().startTimer(50, [] { PollSerialPorts(); }));
    timers.push_back(runtime().startTimer(500, [] { DistributeQueue(); }, TimerPass::kWaits));
  }
  // The editor's wait, with room in real time for the peers: each pass first
  // gives the ports' bytes up to 20 ms to cross, so the simulated 20 s of the
  // exchange are never run through before a peer could answer.
  void Wait() {
    pollfd p[2] = {{gCommPorts[0]->Descriptor(), POLLIN, 0}, {gCommPorts[1]->Descriptor(), POLLIN, 0}};
    ::poll(p, 2, 20);
    runtime().waitEvents(50);
  }
  std::vector<Runtime::TimerId> timers;
};

TEST_F(SupervisionOverPeers, TestAndQueriesAnsweredThroughTheEncoderAndTheReceiver) {
  struct Case {
    int kind;
    int menuIndex;  // -1: the Test
    const char* request;
    const char* report;
    const char* expected;  // in the prompt or the details
  } cases[] = {
      {1, -1, "QS01", "12345678S01 11 30 95  045", "Controlled Device 1: Disconnected."},
      {QueryRequestKind(kQueryDeviceCodes), kQueryDeviceCodes, "QS03", "12345678S03 1234567-0000001",
       "The Following Device Codes (Capcodes) were Reported: "},
      {QueryRequestKind(kQuerySecurity), kQuerySecurity, "QS02", "12345678S02 1 042", "Security Key: 042"},
      {QueryRequestKind(kQueryConfiguration), kQueryConfiguration, "QS04", "12345678S04 1100101", ""},
  };
  std::vector<PeerRule> rules;
  for (const char* q : {"QS01\r", "QS02\r", "QS03\r", "QS04\r"}) rules.push_back({q, "*\r"});
  rules.push_back({"\r", "?99\r"});
  PeerProcess encoder(programDir.path(), rules, "encoder");
  PeerProcess receiver(programDir.path(), {}, "receiver");
  OpenOn(encoder, receiver);
  size_t heard = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // The device answers 2 s after its request went out over the air.
    bool answered = false;
    std::optional<TimePoint> sentAt;
    const std::string request = c.request;
    auto standIn = runtime().startTimer(50, [&, request] {
      if (!sentAt && encoder.Received().find(request + "\r", heard) != std::string::npos) sentAt = sim.now();
      if (sentAt && !answered && sim.now() - *sentAt >= std::chrono::seconds(2)) {
        receiver.Send(std::string("!") + c.report + "*\r");
        answered = true;
      }
    });
    const auto start = sim.now();
    const bool seen = RunSupervisionExchange("0007", c.kind, [this] { Wait(); });
    runtime().stopTimer(standIn);
    ASSERT_TRUE(seen) << encoder.Received();
    EXPECT_LT(sim.now() - start, std::chrono::seconds(10));
    heard = encoder.Received().size();
    const DeviceTableEntry& e = gDeviceTable[6];
    EXPECT_EQ(e.SVQueryResponse, c.report);
    const ExchangeResult r = c.menuIndex < 0
                                 ? SupervisionTestResult(seen, e.SN, e.SVTestResponseTime, e.SVQueryResponse)
                                 : DeviceQueryResult(seen, c.menuIndex, e.SN, e.QueryResponseDateTime, e.SVQueryResponse);
    EXPECT_EQ(r.icon, kIconInformation);
    EXPECT_NE((r.prompt + r.details).find(c.expected), std::string::npos) << r.prompt << r.details;
    EXPECT_NE(r.prompt.find("from device with S/N 12345678 on "), std::string::npos) << r.prompt;
    // Let the encoder's driver finish the page before the next request.
    for (int k = 0; k < 40 && gPortStates[0].State != 0; ++k) Wait();
  }
  // The encoder got the liveness probe and each request, addressed to the
  // device's serial number, in order.
  const std::string all = encoder.Received();
  size_t at = 0;
  for (const char* q : {"A0345678QS01\r", "A0345678QS03\r", "A0345678QS02\r", "A0345678QS04\r"}) {
    at = all.find(q, at);
    EXPECT_NE(at, std::string::npos) << q << " in " << all;
  }
  EXPECT_FALSE(files::Exists(RejectedDataLogPath())) << "every report was matched to the device";
}

}  // namespace
}  // namespace orv::test

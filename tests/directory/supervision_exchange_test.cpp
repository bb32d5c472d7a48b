// The supervision test's exchange on the simulated clock: a stand-in for the
// encoder and the supervision receiver writes the device's table entry at a
// chosen moment; the editor counts the answer or waits out its 400 ticks.
#include <gtest/gtest.h>

#include "core/delay.h"
#include "core/globals.h"
#include "directory/device_editor.h"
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

}  // namespace
}  // namespace orv::test

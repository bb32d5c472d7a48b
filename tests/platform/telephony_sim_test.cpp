// The simulated telephony board on the simulated clock: the course of a call
// as the line table sees it, and a call that is hung up.
#include "platform/telephony_sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace orv::platform {
namespace {

using namespace std::chrono_literals;
using Sim = SimulatedTelephony;

// Every report as text, stamped with the simulated seconds since the start.
class Recorder : public LineReports {
 public:
  // The start time is taken here, so stamps count from the recorder's construction. They are cut
  // to whole seconds, not rounded.
  explicit Recorder(SimRuntime& sim) : sim_(sim), start_(sim.now()) {}
  void setLinkedLine(int line, int carrying) override { add("L" + std::to_string(line) + "=" + std::to_string(carrying)); }
  void setCallResult(int line, bool delivered) override { add("R" + std::to_string(line) + "=" + (delivered ? "1" : "0")); }
  void setLineStatus(int line, int status) override { add("S" + std::to_string(line) + "=" + std::to_string(status)); }
  std::vector<std::string> log;

 private:
  void add(const std::string& what) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(sim_.now() - start_).count();
    log.push_back(std::to_string(s) + ":" + what);
  }
  SimRuntime& sim_;
  TimePoint start_;
};

class SimulatedBoard : public test::RuntimeTest {
 protected:
  // Hands the board the simulated clock's timers in place of real ones, so a call moves on only
  // while a test advances the clock. The functions keep a pointer to the fixture, which outlives a
  // board made inside a test body.
  TelephonyTimers Timers() {
    return {[this](int ms, std::function<void()> fire) { return sim.startTimer(ms, std::move(fire)); },
            [this](long id) { sim.stopTimer(id); }};
  }
  // A one-second WAV file (8000 samples of 8 bits).
  std::string Sound() {
    // Writes the low n bytes of v, lowest first: le(8000, 4) gives 40 1F 00 00 in hex.
    auto le = [](uint32_t v, int n) {
      std::string b;
      for (int i = 0; i < n; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
      return b;
    };
    const std::string path = dir.file("one.wav");
    // The RIFF size leaves out its own first eight bytes: 36 bytes of remaining header plus 8000
    // samples. The 0x80 samples are silence, the centre of unsigned 8-bit sound.
    test::WriteText(path, "RIFF" + le(36 + 8000, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) +
                              le(8000, 4) + le(1, 2) + le(8, 2) + "data" + le(8000, 4) + std::string(8000, '\x80'));
    return path;
  }
  test::TempDir dir;
};

TEST_F(SimulatedBoard, BusyThenAnsweredReportsDeliveryBeforeTheEnd) {
  // The board reports into the recorder long after placeCall has returned, so the recorder is
  // declared first and destroyed last.
  Recorder r(sim);
  Sim board(Timers());
  // Each entry is one dialling attempt, used in order: the first meets a busy line, the second is
  // answered after two rings.
  board.script("100", Sim::Script{{{Sim::Attempt::kBusy, 0}, {Sim::Attempt::kAnswer, 2}}});
  const DialoutLimits limits{6, 3, 10};
  ASSERT_EQ(board.placeCall(2, "100", Sound(), limits, r), PlaceResult::kPlaced);
  EXPECT_EQ(board.placeCall(2, "100", Sound(), limits, r), PlaceResult::kNotNow) << "one call per line";
  sim.advance(60s);
  // Busy known after 1 s, the retry 10 s later, answered after two rings (6 s), played for 1 s.
  const std::vector<std::string> expected = {"0:L2=2", "0:R2=0", "0:S2=1", "1:S2=2", "11:S2=1",
                                             "17:S2=3", "18:R2=1", "18:S2=4"};
  // The whole log is compared, so order counts within one second too: at 18 the delivery (R2=1)
  // must come before the final status (S2=4).
  EXPECT_EQ(r.log, expected);
  // The retry belongs to the same call, and the offer refused while the line was in use leaves no
  // call behind.
  ASSERT_EQ(board.calls().size(), 1u);
  EXPECT_EQ(board.calls()[0].attempts, 2);
  EXPECT_TRUE(board.calls()[0].delivered);
  EXPECT_EQ(board.activeCalls(), 0u);
  EXPECT_EQ(sim.runningTimers(), 0u);
}

TEST_F(SimulatedBoard, AnsweredWithNothingToPlayIsNotDelivered) {
  Recorder r(sim);
  Sim board(Timers());
  board.script("101", Sim::Answers(0));
  // A sound file that cannot be found does not stop the call from being placed; it shows only in
  // the result. With zero rings the call is answered and over within second 0.
  ASSERT_EQ(board.placeCall(0, "101", dir.file("missing.wav"), DialoutLimits{}, r), PlaceResult::kPlaced);
  sim.advance(10s);
  EXPECT_EQ(r.log.back(), "0:S0=4");
  EXPECT_FALSE(board.calls()[0].delivered);
}

TEST_F(SimulatedBoard, HungUpCallReportsNothingMore) {
  Recorder r(sim);
  Sim board(Timers());
  Sim::Script refused = Sim::NoAnswer();
  // The first two offers are turned away before any dialling, so the third is the one that is
  // placed.
  refused.notNowOffers = 2;
  board.script("102", refused);
  EXPECT_EQ(board.placeCall(1, "102", Sound(), DialoutLimits{}, r), PlaceResult::kNotNow);
  EXPECT_EQ(board.placeCall(1, "102", Sound(), DialoutLimits{}, r), PlaceResult::kNotNow);
  EXPECT_TRUE(r.log.empty()) << "a refused offer changes nothing";
  ASSERT_EQ(board.placeCall(1, "102", Sound(), DialoutLimits{}, r), PlaceResult::kPlaced);
  sim.advance(5s);
  // Counted before the hang-up, so a report made by hangUp itself would fail the test as well as a
  // later one.
  const size_t reports = r.log.size();
  board.hangUp(1);
  EXPECT_EQ(sim.runningTimers(), 0u);
  sim.advance(600s);
  EXPECT_EQ(r.log.size(), reports);
  EXPECT_TRUE(board.calls()[0].hungUp);
  // Refused offers are counted too: two turned away and one placed.
  EXPECT_EQ(board.offers(), 3);
}

}  // namespace
}  // namespace orv::platform

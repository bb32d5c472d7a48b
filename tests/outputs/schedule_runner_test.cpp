#include "outputs/schedule_runner.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <regex>

#include "core/timers.h"
#include "queue/queue_fixture.h"
#include "records/loaders.h"
#include "records/tables.h"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// Monday 2026-01-05 (weekday 2) in the test's time zone (UTC).
TimePoint MondayAt(int hour, int minute, int second = 0) {
  return Clock::from_time_t(1767571200) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second);
}

class ScheduleRunner : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    // Passes are driven by hand or by timer 4 alone.
    StopTickTimer();
    gScheduledEvents.assign(kScheduledEventCount, ScheduledEventRecord{});
    for (size_t i = 0; i < gScheduledEvents.size(); ++i) gScheduledEvents[i] = DefaultScheduledEvent(i);
    DeviceRecord pager = Device(12, "4", "2", "1");
    pager.Message = "Morning round";
    Save(pager);
    Save(Device(13, "4", "2", "1"));
    Save(Device(14, "1", "3", "S"));  // a Live / User Recorded speaker
  }
  ScheduledEventRecord& Event(int weekday, int number, int device, const std::string& time, bool active = true,
                              int priority = 4) {
    ScheduledEventRecord& e = gScheduledEvents[static_cast<size_t>((weekday - 1) * 500 + number - 1)];
    e.DeviceID = vb::ZeroPad(device, 4);
    e.EventTime = vb::FixedWidth(time, 8);
    e.Active = active ? "Y" : "N";
    e.Priority = static_cast<uint8_t>(priority);
    return e;
  }
  void PassAt(TimePoint t) {
    sim.setNow(t);
    ScheduleStep();
  }
  // The queued files, taken out of the inbox: "device:priority:text".
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    for (const std::string& n : List(Inbox())) {
      EXPECT_TRUE(std::regex_match(n, std::regex(R"(\d{4}\d{5}_PN000\.NP\d)"))) << n;
      std::string text = ReadText(Inbox() + "/" + n);
      out.push_back(n.substr(0, 4) + ":" + n.substr(18, 1) + ":" + text.substr(0, text.find("\r\n")));
      ::unlink((Inbox() + "/" + n).c_str());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(ScheduleRunner, EventFiresOnceInItsMinuteOnTimerFourAndAgainNextWeek) {
  ScheduledEventRecord& e = Event(2, 7, 12, "08:00 AM");
  InstallScheduleRunner();
  sim.setNow(MondayAt(7, 59, 5));
  StartScheduleTimer(10000);
  int firedAt = -1;
  for (int pass = 1; pass <= 18; ++pass) {  // 07:59:15 .. 08:02:05
    sim.advance(10s);
    std::vector<std::string> q = Take();
    if (!q.empty()) {
      EXPECT_EQ(firedAt, -1) << "fired twice";
      EXPECT_EQ(q, std::vector<std::string>{"0012:4:Morning round"});
      firedAt = pass;
    }
  }
  EXPECT_EQ(firedAt, 6);  // the pass at 08:00:05
  EXPECT_EQ(e.RunState, 0);  // re-armed by the first pass of a later minute
  StopScheduleTimer();

  // The same event a week later.
  PassAt(MondayAt(7, 59, 55) + std::chrono::days(7));
  PassAt(MondayAt(8, 0, 5) + std::chrono::days(7));
  PassAt(MondayAt(8, 0, 15) + std::chrono::days(7));
  EXPECT_EQ(Take(), std::vector<std::string>{"0012:4:Morning round"});
  // Not on Tuesday.
  PassAt(MondayAt(8, 0, 5) + std::chrono::days(1));
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(ScheduleRunner, TwoEventsInOneMinuteInactiveEventsAndLiveSpeakers) {
  Event(2, 1, 12, "09:30 PM", true, 9);
  Event(2, 3, 13, "09:30 PM", true, 2);
  ScheduledEventRecord& off = Event(2, 4, 13, "09:30 PM", false);
  off.RunState = vb::kTrue;
  ScheduledEventRecord& live = Event(2, 5, 14, "09:30 PM");
  Event(2, 6, 12, "09:31 PM");
  Event(3, 1, 12, "09:30 PM");  // Tuesday's
  PassAt(MondayAt(21, 30, 1));
  std::vector<std::string> q = Take();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0], "0012:9:Morning round");
  EXPECT_EQ(q[1].substr(0, 7), "0013:2:");
  EXPECT_EQ(live.RunState, vb::kTrue);  // passed over, but counted as done
  EXPECT_EQ(off.RunState, vb::kTrue);   // an inactive event keeps its mark
  PassAt(MondayAt(21, 30, 59));
  EXPECT_TRUE(Take().empty());
  PassAt(MondayAt(21, 31, 0));
  EXPECT_EQ(Take(), std::vector<std::string>{"0012:4:Morning round"});
  EXPECT_EQ(off.RunState, vb::kTrue);
}

// An event the queue refuses (here: the queue folder is a file) is not run
// yet: a later pass of its minute queues it. One for a device that is not in
// the device file is logged once and not asked for again.
TEST_F(ScheduleRunner, ARefusedEventIsQueuedByALaterPassOfItsMinute) {
  ScheduledEventRecord& e = Event(2, 7, 12, "08:00 AM");
  ScheduledEventRecord& gone = Event(2, 8, 77, "08:00 AM");
  const std::string queue = Inbox();
  std::filesystem::rename(queue, queue + ".away");
  WriteText(queue, "");
  PassAt(MondayAt(8, 0, 5));
  EXPECT_EQ(e.RunState, vb::kFalse);
  EXPECT_EQ(gone.RunState, vb::kTrue);
  std::filesystem::remove(queue);
  std::filesystem::rename(queue + ".away", queue);
  PassAt(MondayAt(8, 0, 15));
  EXPECT_EQ(Take(), std::vector<std::string>{"0012:4:Morning round"});
  PassAt(MondayAt(8, 0, 25));
  EXPECT_TRUE(Take().empty());
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("The message for device 0012 from PN000 (the device's own alert) could not be queued: retried"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("device 0077"), std::string::npos) << log;
}

TEST_F(ScheduleRunner, ClockSetBackFiresTheEventAgain) {
  Event(2, 2, 12, "10:15 AM");
  PassAt(MondayAt(10, 15, 10));
  PassAt(MondayAt(10, 15, 20));
  PassAt(MondayAt(10, 17, 0));
  PassAt(MondayAt(10, 15, 0));  // the clock went back
  EXPECT_EQ(Take().size(), 2u);
}

TEST_F(ScheduleRunner, MalformedTimesNeverFireAndAreLoggedOnce) {
  const std::vector<std::string> bad{"8:00 AM", "08:00", "", "13:00 PM", "08:60 AM", "08:00 XM", std::string("\x01\xff:00 AM", 8)};
  for (size_t k = 0; k < bad.size(); ++k) Event(2, static_cast<int>(k + 1), 12, bad[k]);
  Event(2, 20, 13, "08:00 am");  // letter case aside, the editor's form
  for (int s : {0, 10, 20}) PassAt(MondayAt(8, 0, s));
  EXPECT_EQ(Take().size(), 1u);
  const std::string log = ErrorLog();
  size_t entries = 0;
  for (size_t at = log.find("has no valid time"); at != std::string::npos; at = log.find("has no valid time", at + 1))
    ++entries;
  EXPECT_EQ(entries, bad.size()) << log;
  EXPECT_NE(log.find("Scheduled event 7 of weekday 2 has no valid time (\"??:00 AM\")"), std::string::npos) << log;
  EXPECT_TRUE(IsScheduleTimeText(" 12:59 PM "));
  EXPECT_FALSE(IsScheduleTimeText("00:30 AM"));

  // A schedule that was never loaded has no entries to run.
  gScheduledEvents.clear();
  PassAt(MondayAt(8, 0, 30));
  EXPECT_TRUE(Take().empty());
}

}  // namespace
}  // namespace orv::test

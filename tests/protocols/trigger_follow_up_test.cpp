#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "core/log.h"
#include "protocols/wireless_events.h"
#include "protocols/wireless_fa.h"
#include "protocols/wireless_receiver.h"
#include "wireless_fixture.h"

namespace orv::test {
namespace {

using Files = std::vector<std::string>;

class FollowUp : public WirelessTest {
 protected:
  void SetUp() override {
    WirelessTest::SetUp();
    Pass(std::chrono::seconds(1));  // 09:00:01
  }
  // Runs the follow-up once a second for the given seconds; answers what it
  // queued as "HH:MM:SS name|text" by the wall clock.
  Files Run(int seconds) {
    Files out;
    for (int s = 0; s < seconds; ++s) {
      Pass(std::chrono::seconds(1));
      CheckAlarmPoints(ports);
      CheckWirelessDevices();
      const std::string at = vb::NowText(sim.now()).substr(11);
      for (const std::string& q : TakeQueued()) out.push_back(at + " " + q);
    }
    return out;
  }
  std::vector<AlarmInputPort> ports;
};

TEST_F(FollowUp, RepeatsThenElevates) {
  WirelessTriggerRecord& t = Trigger(1, "0004660");
  t.RepeatTime = 5;
  t.ElevateCalls = vb::kTrue;
  t.ElevationTimeout = 15;
  ProcessWirelessStatus(0, 8, 5, false, 0, 0);
  TakeQueued();
  EXPECT_EQ(Run(21 * 60), (Files{
                              "09:05:02 0001_PW001.NP1|Help in room 1 (repeat from 01/05/2026 09:00:01).^_-_^",
                              "09:10:03 0001_PW001.NP1|Help in room 1 (repeat from 01/05/2026 09:00:01).^_-_^",
                              "09:15:04 0004_PW001.NP1|Help in room 1 (Elevated - repeat from 01/05/2026 09:00:01).^_-_^",
                              "09:20:05 0004_PW001.NP1|Help in room 1 (Elevated - repeat from 01/05/2026 09:00:01).^_-_^",
                          }));
  ProcessWirelessStatus(0, 0, 5, false, 0, 0);
  EXPECT_EQ(TakeQueued(), Files{"0004_PW001.NP5|Cancel - Help in room 1^_-_^"});
  EXPECT_EQ(Run(10 * 60), Files{});
}

TEST_F(FollowUp, ElevationNoticeGoesOutOnceByMinuteBoundaries) {
  WirelessTriggerRecord& t = Trigger(1, "0004660");
  t.ElevateCalls = vb::kTrue;
  t.ElevationTimeout = 15;
  Pass(std::chrono::seconds(58));  // the call at 09:00:59
  ProcessWirelessStatus(0, 8, 5, false, 0, 0);
  TakeQueued();
  // A check-in during the call neither postpones the elevation nor re-dates it.
  Run(5 * 60);
  ProcessWirelessStatus(0, 1, 5, false, 0, 0);
  EXPECT_EQ(Run(20 * 60), (Files{"09:15:00 0004_PW001.NP1|Help in room 1 (Elevated - repeat from 01/05/2026 "
                                 "09:00:59).^_-_^"}));
  // An elevation time-out of 0 elevates at the first pass.
  Trigger(2, "0001111").ElevateCalls = vb::kTrue;
  ProcessWirelessStatus(1, 8, 5, false, 0, 0);
  TakeQueued();
  EXPECT_EQ(Run(1).size(), 1u);
}

TEST_F(FollowUp, OutsideThePlanTheClocksGoOnAndNothingIsQueued) {
  WirelessTriggerRecord& t = Trigger(1, "0004660");
  t.RepeatTime = 1;
  t.ElevateCalls = vb::kTrue;
  t.ElevationTimeout = 2;
  t.Supervised = vb::kTrue;
  t.NoActivityTimeout = 1;
  ProcessWirelessStatus(0, 8, 5, false, 0, 0);
  TakeQueued();
  t.ActivationPlan = 4;
  t.ActiveDays = 127;
  EXPECT_EQ(Run(5 * 60), Files{});
  EXPECT_TRUE(State(1).ElevationSent);
  EXPECT_EQ(QuoteTime(State(1).LastAlertTime).substr(11, 8), "09:04:05");
  EXPECT_EQ(QuoteTime(State(1).LastActivityTime).substr(11, 8), "09:04:05");
  // Made inactive, the trigger keeps its call and nothing follows it up.
  t.ActivationPlan = 1;
  t.Active = "N";
  EXPECT_EQ(Run(5 * 60), Files{});
  EXPECT_TRUE(State(1).AlarmActive);
}

TEST_F(FollowUp, NoActivityWarningsAndDeviceDefaults) {
  WirelessTriggerRecord& a = Trigger(1, "0004660");
  a.Supervised = vb::kTrue;
  a.NoActivityTimeout = 60;
  WirelessTriggerRecord& b = Trigger(2, "0001111");
  b.Supervised = vb::kTrue;
  b.NoActivityTimeout = 60;
  b.UseDeviceDefaults = "Y";
  b.Description = vb::FixedWidth("", 25);
  const Files q = Run(121 * 60);
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[0], "10:00:01 0005_PW001.NP1|No activity from wireless device 001 (Room 1) since 01/05/2026 09:00:00.^_-_^");
  EXPECT_EQ(q[1].substr(0, 20), "10:00:01 0005_PW002.");
  EXPECT_EQ(q[1].find("No activity"), std::string::npos);
  EXPECT_EQ(q[2], "11:00:02 0005_PW001.NP1|No activity from wireless device 001 (Room 1) since 01/05/2026 10:00:01.^_-_^");
}

// A repeat or a no-activity warning the queue refuses (here: the queue
// folder is a file) stays due and goes out at the first pass that can queue it.
TEST_F(FollowUp, ARefusedRepeatOrWarningIsQueuedAtTheNextPass) {
  WirelessTriggerRecord& t = Trigger(1, "0004660");
  t.RepeatTime = 5;
  Point(1).ReportNoActivity = vb::kTrue;
  Point(1).NoActivityTimeout = 5;
  ProcessWirelessStatus(0, 8, 5, false, 0, 0);
  TakeQueued();
  EXPECT_EQ(Run(4 * 60 + 50), Files{});
  const std::string queue = data + "/MsgQueue";
  std::filesystem::rename(queue, queue + ".away");
  WriteText(queue, "");
  Run(20);  // both fall due meanwhile
  std::filesystem::remove(queue);
  std::filesystem::rename(queue + ".away", queue);
  EXPECT_EQ(Run(1), (Files{"09:05:12 0001_PW001.NP1|Help in room 1 (repeat from 01/05/2026 09:00:01).^_-_^",
                           "09:05:12 0005_PA001.NP1|No activity from alarm point 001 (Door 1) since 01/05/2026 "
                           "09:00:00.^_-_^"}));
  const std::string log = ReadText(programDir.file(gAppName + ".log"));
  EXPECT_NE(log.find("The message for device 0001 from PW001"), std::string::npos) << log;
  EXPECT_NE(log.find("retried at the next pass"), std::string::npos) << log;
  EXPECT_EQ(Run(60), Files{});
}

// The pages of a pass are queued when it ends: a refused repeat is set back
// only while its call stands as it was, so a call raised again while the pass
// ran keeps its new repeat clock.
TEST_F(FollowUp, ARefusedRepeatOfACallRaisedAgainDuringThePassIsNotSetBack) {
  Trigger(1, "0004660").RepeatTime = 5;
  ProcessWirelessStatus(0, 8, 5, false, 0, 0);
  TakeQueued();
  Pass(std::chrono::seconds(5 * 60 + 2));
  const std::string queue = data + "/MsgQueue";
  std::filesystem::rename(queue, queue + ".away");
  WriteText(queue, "");
  // The pendant calls again while the pass serves the message loop (at the
  // same moment by the simulated clock).
  runtime().post([] { ProcessWirelessStatus(0, 8, 5, false, 0, 0); });
  CheckWirelessDevices();
  std::filesystem::remove(queue);
  std::filesystem::rename(queue + ".away", queue);
  EXPECT_NE(ErrorLog().find("retried at the next pass"), std::string::npos);
  EXPECT_EQ(SecondsSince(State(1).LastAlertTime), 0);
  EXPECT_EQ(Run(4 * 60), Files{});
}

TEST_F(FollowUp, WallClockSetBackOrForwardDuringACall) {
  WirelessTriggerRecord& t = Trigger(1, "0004660");
  t.RepeatTime = 5;
  t.ElevateCalls = vb::kTrue;
  t.ElevationTimeout = 12;
  ProcessWirelessStatus(0, 8, 5, false, 0, 0);
  TakeQueued();
  Run(60);
  sim.setNow(sim.now() - std::chrono::hours(1));  // 08:01:01
  Files back = Run(6 * 60);
  ASSERT_EQ(back.size(), 1u);
  // Five minutes after the call by the monotonic clock, quoting the call's own time.
  EXPECT_EQ(back[0], "08:05:02 0001_PW001.NP1|Help in room 1 (repeat from 01/05/2026 09:00:01).^_-_^");
  sim.setNow(sim.now() + std::chrono::hours(2));  // 10:07:01
  EXPECT_EQ(Run(9 * 60),
            (Files{"10:10:03 0001_PW001.NP1|Help in room 1 (repeat from 01/05/2026 09:00:01).^_-_^",
                   "10:15:04 0004_PW001.NP1|Help in room 1 (Elevated - repeat from 01/05/2026 09:00:01).^_-_^"}));
  // The repeat suppression of the receivers counts the same way.
  ProcessWirelessStatus(0, 1, 5, false, 0, 0);
  sim.setNow(sim.now() - std::chrono::hours(1));
  Pass(std::chrono::seconds(5));
  EXPECT_EQ(SecondsSince(State(1).LastEventTime), 5);
}

class AlarmFollowUp : public FollowUp {
 protected:
  void SetUp() override {
    FollowUp::SetUp();
    ports = {{0, true, 1, 4, "0000"}};
  }
  void Input(const std::string& states) { ports[0].states = states; }
};

// Every page of one pass or one event is written under a hidden name before
// the first page takes its queue name: the pages are made durable together,
// not one after the other.
TEST_F(AlarmFollowUp, APassOrAnEventQueuesItsPagesTogether) {
  struct Case {
    const char* what;
    std::function<void()> arrange, act;
    size_t pages;
  } cases[] = {
      {"repeats of three calls",
       [&] {
         for (int n = 1; n <= 3; ++n) {
           Trigger(n, "000466" + std::to_string(n)).RepeatTime = 5;
           ProcessWirelessStatus(n - 1, 8, 5, false, 0, 0);
         }
         Pass(std::chrono::seconds(5 * 60 + 2));
       },
       [&] { CheckWirelessDevices(); }, 3},
      {"three points that open",
       [&] {
         for (int n = 1; n <= 3; ++n) Point(n);
         Input("1110");
       },
       [&] { CheckAlarmPoints(ports); }, 3},
      {"a cancel to the cancel and the elevation device",
       [&] {
         WirelessTriggerRecord& t = Trigger(1, "0004660");
         t.ReportCancel = vb::kTrue;
         t.ElevateCalls = vb::kTrue;
         ProcessWirelessStatus(0, 8, 5, false, 0, 0);
         State(1).Elevated = State(1).ElevationSent = true;
       },
       [&] { ProcessWirelessStatus(0, 0, 5, false, 0, 0); }, 2},
      {"a receiver line two triggers listen to",
       [&] {
         Trigger(1, "0004660");
         Trigger(2, "0004660");
       },
       [&] {
         std::string line = "0004660\r";
         HandleWirelessReceiver(0, line, 5);
       },
       2},
      {"an FA report two triggers listen to",
       [&] {
         Trigger(1, "0004660");
         Trigger(2, "0004660");
       },
       [&] {
         std::string line = "1C 00 12 34 80\r";
         HandleWireless900FA(0, line, 5);
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gWirelessMessages.assign(20, WirelessTriggerRecord{});
    gAlarmPoints.assign(20, AlarmPointRecord{});
    ports[0].states = "0000";
    CreatePendantStates();
    CreateAlarmPointStates();
    Pass(std::chrono::seconds(10));
    c.arrange();
    TakeQueued();
    const std::vector<std::string> changes = FolderChanges(Inbox(), c.act);
    EXPECT_EQ(TakeQueued().size(), c.pages);
    const GroupedWrites g = Grouped(changes);
    EXPECT_EQ(g.named, c.pages);
    EXPECT_TRUE(g.writtenBeforeNamed) << ::testing::PrintToString(changes);
  }
}

// A page of the group that the queue refuses (here: the disk is full after
// the first page) is acted on alone: that repeat stays due and goes out at the
// next pass, the others are not sent again.
TEST_F(AlarmFollowUp, ARefusedPageOfAGroupIsRetriedAlone) {
  const std::string mnt = dataDir.path() + "/small";
  files::MakeDirs(mnt);
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno) << ")";
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mnt};
  const std::string devices = ReadText(data + "/Devices.DBS");
  gDatabasePath = data = mnt;
  files::MakeDirs(mnt + "/MsgQueue");
  WriteText(mnt + "/Devices.DBS", devices);
  for (int n = 1; n <= 3; ++n) {
    Trigger(n, "000466" + std::to_string(n)).RepeatTime = 5;
    ProcessWirelessStatus(n - 1, 8, 5, false, 0, 0);
  }
  TakeQueued();
  Pass(std::chrono::seconds(5 * 60 + 2));
  // Room for one small file.
  struct statvfs v {};
  ASSERT_EQ(::statvfs(mnt.c_str(), &v), 0);
  ASSERT_GT(v.f_bavail, 1u);
  WriteText(mnt + "/filler", std::string((v.f_bavail - 1) * v.f_bsize, 'x'));
  CheckWirelessDevices();
  EXPECT_EQ(TakeQueued(), Files{"0001_PW001.NP1|Help in room 1 (repeat from 01/05/2026 09:00:01).^_-_^"});
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("Err #:61"), std::string::npos) << log;
  for (const char* source : {"PW002", "PW003"})
    EXPECT_NE(log.find(std::string("The message for device 0001 from ") + source), std::string::npos) << log;
  EXPECT_EQ(log.find("from PW001"), std::string::npos) << log;
  std::filesystem::remove(mnt + "/filler");
  EXPECT_EQ(Run(1), (Files{"09:05:04 0001_PW002.NP1|Help in room 2 (repeat from 01/05/2026 09:00:01).^_-_^",
                           "09:05:04 0001_PW003.NP1|Help in room 3 (repeat from 01/05/2026 09:00:01).^_-_^"}));
  EXPECT_EQ(Run(60), Files{});
}

TEST_F(AlarmFollowUp, ChangesRaiseAndCancel) {
  AlarmPointRecord& p = Point(1);
  p.ReportCancel = vb::kTrue;
  p.ElevateCalls = vb::kTrue;
  p.ElevationTimeout = 15;
  Point(2).Active = "N";
  Input("11");
  EXPECT_EQ(Run(1), Files{"09:00:02 0001_PA001.NP1|Door 1 open^_-_^"});
  EXPECT_EQ(monitor.letters, (std::vector<std::string>{"1", "1"}));
  EXPECT_EQ(files::ListFiles(data + "/MsgArchive/Alarm").size(), 1u);  // the inactive point is not archived
  EXPECT_EQ(Run(15 * 60), Files{"09:15:00 0004_PA001.NP1|Door 1 open (Elevated - repeat from 01/05/2026 09:00:02).^_-_^"});
  Input("0x");
  EXPECT_EQ(Run(1), (Files{"09:15:03 0002_PA001.NP1|Cancel - Door 1 open^_-_^",
                           "09:15:03 0004_PA001.NP1|Cancel - Door 1 open^_-_^"}));
  EXPECT_FALSE(PointState(1).Elevated);
  EXPECT_FALSE(PointState(1).ElevationSent);
  // An alarm and back between two passes is not seen.
  Input("1");
  Pass(std::chrono::milliseconds(300));
  Input("0");
  EXPECT_EQ(Run(1), Files{});
}

TEST_F(AlarmFollowUp, RepeatsCountFromTheAlarm) {
  AlarmPointRecord& p = Point(1);
  p.RepeatTime = "05";
  p.ReportNoActivity = vb::kTrue;
  p.NoActivityTimeout = 30;
  Run(20 * 60);  // idle: the no-activity warning is due only after 30 minutes
  EXPECT_EQ(TakeQueued(), Files{});
  Input("1");
  const Files q = Run(11 * 60);
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[1], "09:25:03 0001_PA001.NP1|Door 1 open (repeat from 01/05/2026 09:20:02).^_-_^");
  EXPECT_EQ(q[2].substr(0, 8), "09:30:04");
  Input("0");
  const Files w = Run(31 * 60);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0], "10:01:03 0005_PA001.NP1|No activity from alarm point 001 (Door 1) since 01/05/2026 09:31:02.^_-_^");
}

TEST_F(AlarmFollowUp, InputsAreReadAsTheyStand) {
  for (int n = 1; n <= 4; ++n) Point(n).PagerNo = "0000";  // no alarm notices
  Input("2 1");  // the fourth character is missing
  Run(1);
  EXPECT_EQ(std::vector<bool>({PointState(1).InputState, PointState(2).InputState, PointState(3).InputState,
                               PointState(4).InputState}),
            std::vector<bool>({false, false, true, false}));
  // Inputs beyond the point table are skipped and reported once; the others still count.
  ports = {{2, true, 19, 4, "1111"}};
  Run(3);
  EXPECT_TRUE(PointState(19).InputState);
  EXPECT_TRUE(PointState(20).InputState);
  const std::string log = ErrorLog();
  const std::string entry = "Alarm inputs of serial port 3 (points 19 to 22)";
  ASSERT_NE(log.find(entry), std::string::npos);
  EXPECT_EQ(log.find(entry), log.rfind(entry));
  // A port without its module present is not read.
  ports = {{2, false, 1, 4, "1111"}};
  Run(1);
  EXPECT_FALSE(PointState(1).InputState);
}

}  // namespace
}  // namespace orv::test

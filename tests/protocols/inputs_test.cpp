// The serial inputs whose effect is state rather than bytes on the line: the
// keyword matching, the hot-standby stamp, the alarm-input picture, the
// supervision stamps; and the output step's failures.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "monitor/failure_rows.h"
#include "protocols/alarm_module.h"
#include "protocols/data_stream.h"
#include "protocols/device_supervision.h"
#include "protocols/hot_standby_monitor.h"
#include "protocols/input_fixture.h"
#include "protocols/native.h"

namespace orv::test {
namespace {

TEST(ExpandControlCodes, Cases) {
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"A<13>B", "A\rB"},
      {"<2>ALARM", "\x02" "ALARM"},
      {"<65><66>", "AB"},
      {"<0>", std::string(1, '\0')},
      {"<255>", "\xff"},
      {"A<300>B", "A<300>B"},
      {"A<X>B", "A<X>B"},
      {"A<>B", "A<>B"},
      {"A<13", "A<13"},
      {"<<13>", "<<13>"},
      {"<<13><10>", "<<13>\n"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandControlCodes(c.in), c.out) << c.in;
}

class MatchTest : public ::testing::Test {
 protected:
  void SetUp() override { gDataStreamMessages.clear(); }
  void TearDown() override { gDataStreamMessages.clear(); }
  void Trigger(const std::string& keyword, const std::string& message) {
    DataStreamRecord r;
    r.Keyword = vb::FixedWidth(keyword, 50);
    r.Message = vb::FixedWidth(message, 200);
    r.DeviceID = "0012";
    r.Active = "Y";
    gDataStreamMessages.push_back(r);
  }
};

TEST_F(MatchTest, FourModesInBothDirections) {
  Trigger("  FIRE ", "");
  Trigger("<2>ALARM", "Sent <13>");
  Trigger("", "never");
  struct Case {
    int trigger;
    const char* text;
    bool exact, caseSensitive;
    int mode;
    std::string result;
  } cases[] = {
      {0, "ZONE 3 fire alarm", false, false, kMatchReceived, "ZONE 3 fire alarm"},
      {0, "ZONE 3 fire alarm", false, true, kMatchReceived, ""},
      {0, "ZONE 3 FIRE alarm", false, true, kMatchReceived, "ZONE 3 FIRE alarm"},
      {0, "  FIRE  ", true, true, kMatchReceived, "FIRE"},
      {0, "fire", true, false, kMatchReceived, "fire"},
      {0, "fire", true, true, kMatchReceived, ""},
      {0, "FIRE 2", true, false, kMatchReceived, ""},
      {0, "   ", false, false, kMatchReceived, ""},
      {0, "ZONE 3 fire alarm", false, false, kMatchQueued, "ZONE 3 fire alarm"},
      // Codes in the keyword are expanded for received text only.
      {1, "\x02" "ALARM 5", false, false, kMatchReceived, "Sent \r"},
      {1, "\x02" "ALARM 5", false, false, kMatchQueued, ""},
      {1, "<2>ALARM 5", false, false, kMatchQueued, "Sent \r"},
      {1, "<2>alarm", true, false, kMatchQueued, "Sent \r"},
      // A blank keyword never matches; nor does a trigger that does not exist.
      {2, "anything", false, false, kMatchReceived, ""},
      {7, "anything", false, false, kMatchReceived, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchDataStreamKeyword(c.trigger, c.text, c.caseSensitive, c.exact, true, c.mode), c.result)
        << c.trigger << " " << c.text << " exact " << c.exact << " case " << c.caseSensitive << " mode " << c.mode;
}

// The editor writes a trigger in place: its new keyword counts at once.
TEST_F(MatchTest, EditedKeywordTakesEffect) {
  Trigger("FIRE", "");
  EXPECT_EQ(MatchDataStreamKeyword(0, "fire in hall", false, false, true, kMatchReceived), "fire in hall");
  gDataStreamMessages[0].Keyword = vb::FixedWidth("SMOKE", 50);
  EXPECT_EQ(MatchDataStreamKeyword(0, "fire in hall", false, false, true, kMatchReceived), "");
  EXPECT_EQ(MatchDataStreamKeyword(0, "smoke", false, true, true, kMatchReceived), "smoke");
}

TEST_F(InputTest, HotStandbyLineWithBangStampsTheMaster) {
  Open({InputPort(1, kProtocolHotStandby)});
  mMasterActivityDateTime = TimePoint{};
  int seen = 0;
  masterActivitySeenHook() = [&] { ++seen; };
  Arrive(1, "no sign\r");
  EXPECT_EQ(mMasterActivityDateTime, TimePoint{});
  Arrive(1, "!*");
  Passes(2);
  EXPECT_EQ(mMasterActivityDateTime, TimePoint{}) << "no line end yet";
  Arrive(1, "\r");
  EXPECT_EQ(mMasterActivityDateTime, sim.now());
  EXPECT_EQ(seen, 1);
  // Nothing shown, queued or answered; also a standby server serves the port.
  gIsMasterServer = false;
  sim.advance(std::chrono::seconds(5));
  Arrive(1, "x!y\r\n");
  EXPECT_EQ(mMasterActivityDateTime, sim.now());
  EXPECT_TRUE(monitor.rows.empty());
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(Silence(1), "");
  EXPECT_EQ(seen, 2);
  gIsMasterServer = true;
  masterActivitySeenHook() = nullptr;
}

TEST_F(InputTest, AlarmModuleKeepsOneCharacterPerInput) {
  Open({InputPort(1, kProtocolAlarmModule)});
  gPortStates[0].AlarmStates = "0000";
  gPortStates[0].Module.answer = EquipmentAnswer::kAnswers;
  struct Step {
    const char* line;
    const char* states;
    bool logged;
  } steps[] = {
      {"AS031*\r", "0010", false},
      {"AS030*\r", "0000", false},
      {"as031*\r", "0000", false},   // lower case: ignored
      {"AS031\r", "0000", false},    // no star: ignored
      {"AS02\n1*\r", "0100", false}, // a line feed anywhere is ignored
      {"AS051*\r", "0100", true},    // the module has four inputs
      // Refused for the same reason within the minute: counted, not logged again.
      {"AS001*\r", "0100", false},
      {"ASx11*\r", "0100", false},
      {"AS1*\r", "0100", false},
      {"AS041  *\r", "0101", false},
  };
  std::string log;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.line);
    Arrive(1, s.line);
    EXPECT_EQ(gPortStates[0].AlarmStates, s.states);
    const std::string now = ErrorLog();
    EXPECT_EQ(now.size() > log.size(), s.logged) << now;
    log = now;
  }
  EXPECT_NE(log.find("AS051*"), std::string::npos);
  // A port whose probe found no module has no inputs: every state line is refused.
  gPortStates[0].AlarmStates.clear();
  Arrive(1, std::string(1, '\0') + "AS011*\r");
  EXPECT_EQ(gPortStates[0].AlarmStates, "");
  EXPECT_EQ(Silence(1), "");
}

class SupervisionTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    files::MakeDirs(data + "/MsgArchive/Supervision");
    gDeviceTable.assign(kDeviceTableSize, DeviceTableEntry{});
    for (int i = 0; i < kDeviceTableSize; ++i) gDeviceTable[static_cast<size_t>(i)].DeviceID = vb::ZeroPad(i + 1, 4);
    Supervised(5, "12345678");
    Supervised(9, "99345678");  // same last 6 digits as device 5
    Supervised(20, "87654321");
    gDeviceTable[29].SN = "11111111  ";  // not supervised
    AddDevice(30);
    Open({InputPort(1, kProtocolHotStandby), InputPort(2, kProtocolHotStandby), InputPort(3, kProtocolDeviceSupervision)});
  }
  void Supervised(int id, const std::string& sn) {
    AddDevice(id);
    DeviceTableEntry& e = gDeviceTable[static_cast<size_t>(id - 1)];
    e.SN = vb::FixedWidth(sn, 10);
    e.Supervised = true;
  }
  DeviceRecord Record(int id) {
    std::vector<DeviceRecord> d;
    EXPECT_TRUE(GetDevice(d, vb::ZeroPad(id, 4)));
    return d.at(0);
  }
  std::string Rejected() {
    std::string p = data + "/MsgArchive/Supervision/Rejected Data.log";
    return files::Exists(p) ? ReadText(p) : std::string();
  }
};

TEST_F(SupervisionTest, CheckInStampsTableAndRecord) {
  const double now = vb::ToOleDate(sim.now() + std::chrono::milliseconds(50));
  Arrive(3, "junk!X345678*tail\r");
  const DeviceTableEntry& e = gDeviceTable[4];
  EXPECT_DOUBLE_EQ(e.SVTestResponseTime, now);
  EXPECT_EQ(e.SVTestResponseSource, 3);
  EXPECT_DOUBLE_EQ(Record(5).SupervisionResponseTime, now);
  // Only the lower device of two with the same ending is stamped.
  EXPECT_EQ(gDeviceTable[8].SVTestResponseTime, 0);
  EXPECT_EQ(Record(9).SupervisionResponseTime, 0);
  // The record's date lies at offset 537 of the device file.
  auto bytes = ReadBytes(data + "/Devices.DBS");
  double onDisk = 0;
  std::memcpy(&onDisk, bytes.data() + 4 * DeviceRecord::kSize + 537, 8);
  EXPECT_DOUBLE_EQ(onDisk, now);
  EXPECT_EQ(Rejected(), "");
  EXPECT_TRUE(monitor.rows.empty());
}

// The partner saves device 5 while it holds the record: the answer's stamp
// waits for the record and writes only its time over what the partner saved.
TEST_F(SupervisionTest, CheckInKeepsASaveMadeMeanwhile) {
  const double now = vb::ToOleDate(sim.now() + std::chrono::milliseconds(50));
  const int partner = ::open((data + "/Devices.DBS").c_str(), O_RDWR);
  ASSERT_GE(partner, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(4 * DeviceRecord::kSize);
  fl.l_len = static_cast<off_t>(DeviceRecord::kSize);
  ASSERT_EQ(::fcntl(partner, F_OFD_SETLK, &fl), 0);
  // Once the check-in is read (the stamp then waits for the record), the
  // partner writes its user name and lets the record go.
  const std::string name = "Partner saved" + std::string(12, ' ');
  bool armed = false, saved = false;
  const Runtime::TimerId partnerSave = runtime().startTimer(50, [&] {
    if (!armed || saved || gCommPorts[2]->InBufferCount() > 0) return;
    ASSERT_EQ(::pwrite(partner, name.data(), name.size(), static_cast<off_t>(4 * DeviceRecord::kSize + 4)),
              static_cast<ssize_t>(name.size()));
    ::close(partner);
    saved = true;
  });
  const std::string checkIn = "junk!X345678*tail\r";
  Pty(3).Send(checkIn);
  ASSERT_TRUE(WaitUntil([&] { return gCommPorts[2]->InBufferCount() >= static_cast<long>(checkIn.size()); }));
  armed = true;
  Pass();
  runtime().stopTimer(partnerSave);
  ASSERT_TRUE(saved);
  EXPECT_EQ(Record(5).UserName, name);
  EXPECT_DOUBLE_EQ(Record(5).SupervisionResponseTime, now);
  EXPECT_DOUBLE_EQ(gDeviceTable[4].SVTestResponseTime, now);
}

TEST_F(SupervisionTest, StatusReports) {
  Arrive(3, "!87654321S01 VOL=3*\r");
  const DeviceTableEntry& e = gDeviceTable[19];
  EXPECT_GT(e.SVTestResponseTime, 0);
  EXPECT_EQ(e.SVQueryResponse, "87654321S01 VOL=3");
  EXPECT_GT(Record(20).SupervisionResponseTime, 0);
  EXPECT_EQ(e.QueryResponseDateTime, 0);

  Arrive(3, "!12345678S02 VOL=4*\r");
  const DeviceTableEntry& f = gDeviceTable[4];
  EXPECT_GT(f.QueryResponseDateTime, 0);
  EXPECT_EQ(f.SVQueryResponse, "12345678S02 VOL=4");
  EXPECT_EQ(f.SVTestResponseTime, 0);
  EXPECT_EQ(Record(5).SupervisionResponseTime, 0);
  EXPECT_EQ(Rejected(), "");
}

TEST_F(SupervisionTest, RejectedTextIsLoggedByteForByte) {
  const std::string when = vb::NowText(sim.now() + std::chrono::milliseconds(50));
  Arrive(3, "pre!1111111*post\r");  // device 30 is not supervised
  EXPECT_EQ(Rejected(), "Date & Time: " + when + ", COM: 3, Data: pre!1111111*post\r\r\n");
  Arrive(3, "no marks\n\r");
  Arrive(3, "!12345678X01*\r");  // another length without "S"
  Arrive(3, "*before!\r");
  const std::string log = Rejected();
  EXPECT_NE(log.find(", COM: 3, Data: no marks\r\r\n"), std::string::npos);
  EXPECT_NE(log.find(", Data: !12345678X01*\r\r\n"), std::string::npos);
  EXPECT_NE(log.find(", Data: *before!\r\r\n"), std::string::npos);
}

TEST_F(SupervisionTest, MissingFolderIsLoggedOnceAndTheTextDropped) {
  std::filesystem::remove_all(data + "/MsgArchive");
  Arrive(3, "!nothing*\r");
  Passes(3);
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("ID152"), std::string::npos) << log;
  EXPECT_EQ(log.find("ID152"), log.rfind("ID152")) << "logged once, not on every pass";
  EXPECT_EQ(gPortStates[2].LineBuffer, "");
  // The port goes on: the next answer is taken.
  Arrive(3, "!X345678*\r");
  EXPECT_GT(gDeviceTable[4].SVTestResponseTime, 0);
}

// Output ports: a voice file would come back ahead of every later text; a
// failing step must not leave the port busy. The voice page fails once, in
// hand until its archive line is written; one that cannot be removed then
// (its folder refuses changes) is set aside once and the port goes on.
TEST_F(InputTest, OutputPortDropsVoiceFileAndGoesOn) {
  AddDevice(12);
  Open({InputPort(1, kProtocolComp1, "2")});
  const std::string folder = Folder("SerialOut/COM001");
  files::MakeDirs(folder);
  struct Case {
    bool readOnly;
    const char* voice;
    const char* text;
    std::vector<std::string> atFailedRow;  // the folder as the voice page's row comes
    std::vector<std::string> left;
  } cases[] = {
      {false, "001212345_PN000.WA9", "001212346_PN000.NP5",
       {".InHand.001212345_PN000.WA9", "001212346_PN000.NP5"}, {}},
      {true, "001212347_PN000.WA9", "001212348_PN000.NP5", {"001212347_PN000.WA9", "001212348_PN000.NP5"},
       {"001212347_PN000.WA9", "001212348_PN000.NP5"}},
  };
  std::vector<std::vector<std::string>> atRow;
  monitor.onRow = [&] { atRow.push_back(List(folder)); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.voice);
    std::filesystem::remove_all(data + "/MsgArchive");
    atRow.clear();
    const size_t logBefore = ErrorLog().size();
    WriteText(folder + "/" + c.voice, "RIFF");
    WriteText(folder + "/" + c.text, "TEXT\r\n");
    std::optional<ReadOnlyFolder> readOnly;
    if (c.readOnly) {
      readOnly.emplace(folder);
      if (!readOnly->ok()) GTEST_SKIP() << "this run cannot make a folder refuse changes";
    }
    EXPECT_EQ(Written(1, 5), "TEXT\r");
    Passes(20);
    EXPECT_EQ(Silence(1), "");
    ASSERT_EQ(atRow.size(), 2u);
    EXPECT_EQ(atRow.front(), c.atFailedRow);
    EXPECT_EQ(List(folder), c.left);
    const std::string log = ErrorLog().substr(logBefore);
    EXPECT_EQ(Occurrences(log, std::string("Queue file ") + c.voice + " was not sent"), 1u) << log;
    EXPECT_EQ(Occurrences(log, std::string("Queue file ") + c.voice + " has ended but cannot be removed"),
              c.readOnly ? 1u : 0u)
        << log;
    EXPECT_EQ(List(data + "/MsgArchive/PageFailed").size(), 1u);
    EXPECT_EQ(List(data + "/MsgArchive/PageSent").size(), 1u);
  }
  monitor.onRow = nullptr;
}

TEST_F(InputTest, FailingOutputStepClearsBusy) {
  AddDevice(12);
  Open({InputPort(1, kProtocolComp1, "2")});
  const std::string folder = Folder("SerialOut/COM001");
  files::MakeDirs(folder);
  WriteText(folder + "/001212345_PN000.NP5", "FIRST\r\n");
  // A send that fails part-way (the handler is wrapped to throw once it has written).
  auto builtIn = protocolHandlers()[kProtocolComp1].handler;
  bool failOnce = true;
  gSerialPorts[0].Protocol = "09";
  protocolHandlers()[kProtocolComp1].handler = [&](int i) {
    if (failOnce && gPortStates[0].State == 0) {
      failOnce = false;
      OutputRole role{20, [](int, const QueueMessage&) { throw vb::VbException(vb::MakeError(5)); }, {}};
      RunOutputStep(i, role);
      return;
    }
    builtIn(i);
  };
  Pass();
  EXPECT_NE(ErrorLog().find("ID151"), std::string::npos);
  EXPECT_FALSE(gPortStates[0].Busy);
  WriteText(folder + "/001212346_PN000.NP5", "SECOND\r\n");
  EXPECT_EQ(Written(1, 7), "SECOND\r");
}

TEST_F(InputTest, OverlongInputThenAGoodLine) {
  AddDevice(12);
  Open({InputPort(1, kProtocolHarbeck)});
  std::string junk(1200, 'x');
  for (size_t k = 0; k < junk.size(); k += 300) Arrive(1, junk.substr(k, 300));
  Passes(2);
  Arrive(1, "P0012OK\r");
  EXPECT_EQ(Written(1, 3), "*\r\n");
  auto q = Queued();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(FirstLine(Inbox() + "/" + q[0]), "OK^_-_^");
}

// A TNPP line that sends garbage as fast as the line carries it, for two
// minutes, while the port is served: what it refuses is logged under the one
// rate limit of refused input, one entry a minute for its reason, the later
// ones with the count they stand for, so the error log stays small.
TEST_F(InputTest, TnppGarbageAtFullSpeedKeepsTheLogBounded) {
  PortSettingsRecord port = InputPort(1, kProtocolTnpp, "3");
  port.TNPPSource = 0x12;
  port.TNPPDest = 0x34;
  Open({port});
  const int fd = Pty(1).master();
  // Never blocked on a full line, the writer sees the end of the test.
  const int flags = ::fcntl(fd, F_GETFL);
  ASSERT_EQ(::fcntl(fd, F_SETFL, flags | O_NONBLOCK), 0);
  std::atomic<bool> stop{false};
  std::thread garbage([&] {
    // Short lines, and a run longer than any line, which is dropped as it comes.
    std::string chunk;
    while (chunk.size() < 512) chunk += "GARBAGE\x04";
    chunk += std::string(3000, 'G') + "\x04";
    while (!stop) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      if (::write(fd, chunk.data(), chunk.size()) < 0 && errno != EAGAIN && errno != EINTR) return;
    }
  });
  // Every pass finds garbage waiting, however the writer is scheduled.
  clsSerialCommAPI& line = *gCommPorts[0];
  for (int k = 0; k < 2 * 60 * 20 + 20; ++k) {
    ASSERT_TRUE(WaitUntil([&] { return line.InBufferCount() > 0; }));
    Pass();
  }
  stop = true;
  garbage.join();
  ::fcntl(fd, F_SETFL, flags);
  const std::string log = ErrorLog();
  const size_t entries = Occurrences(log, "Serial port 1, TNPP: TNPP input outside an exchange; dropped");
  EXPECT_GE(entries, 2u) << log.substr(0, 2000);
  EXPECT_LE(entries, 3u) << log.substr(0, 2000);
  // The later entry stands for the garbage of its minute: a line of it in
  // every pass.
  const std::string counted = "TNPP input outside an exchange; dropped (";
  const size_t at = log.find(counted);
  ASSERT_NE(at, std::string::npos) << log.substr(0, 2000);
  EXPECT_GE(std::stol(log.substr(at + counted.size())), 1000) << log.substr(at, 200);
  EXPECT_LT(log.size(), 32u * 1024) << log.substr(0, 2000);
}

TEST_F(InputTest, BurstOfLinesOnePerPassNoneLost) {
  AddDevice(12);
  Open({InputPort(1, kProtocolHarbeck)});
  std::string burst;
  for (int k = 0; k < 20; ++k) burst += "P0012L" + std::to_string(k) + "\r";
  Arrive(1, burst);
  Passes(25);
  std::string replies = Written(1, 60);
  EXPECT_EQ(replies, [] {
    std::string r;
    for (int k = 0; k < 20; ++k) r += "*\r\n";
    return r;
  }());
  EXPECT_EQ(Queued().size(), 20u);
}

// The pages of the data-stream triggers that answer one line are written
// together: each under a hidden name before the first takes its queue name.
TEST_F(InputTest, DataStreamTriggersAnsweringOneLineQueueTogether) {
  AddDevice(12);
  AddDevice(13);
  for (const char* device : {"0012", "0013"}) {
    DataStreamRecord r;
    r.MessageNo = vb::ZeroPad(static_cast<long long>(gDataStreamMessages.size() + 1), 3);
    r.Keyword = "FIRE";
    r.DeviceID = device;
    r.Active = "Y";
    r.UseDeviceDefaults = "N";
    gDataStreamMessages.push_back(r);
  }
  PortSettingsRecord port = InputPort(1, kProtocolDataStream);
  port.MessageEnd = "\r";
  Open({port});
  const std::vector<std::string> changes = FolderChanges(Inbox(), [&] { Arrive(1, "ZONE 3 fire alarm\r"); });
  const GroupedWrites g = Grouped(changes);
  EXPECT_EQ(g.named, 2u);
  EXPECT_TRUE(g.writtenBeforeNamed) << ::testing::PrintToString(changes);
  std::vector<std::string> lines;
  for (const std::string& name : Queued()) lines.push_back(name.substr(0, 4) + " " + FirstLine(Inbox() + "/" + name));
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"0012 ZONE 3 fire alarm^_-_^", "0013 ZONE 3 fire alarm^_-_^"}));
}

TEST_F(InputTest, MissingDeviceFileRefusesEveryRequest) {
  std::filesystem::remove(data + "/Devices.DBS");
  Open({InputPort(1, kProtocolHarbeck), InputPort(2, kProtocolDukane)});
  Arrive(1, "P0012HELLO\r");
  Arrive(2, "P0000HELLO\r");
  EXPECT_EQ(Written(1, 5), "?99\r\n");
  EXPECT_EQ(Written(2, 5), "?99\r\n");
  EXPECT_TRUE(Queued().empty());
}

}  // namespace
}  // namespace orv::test

namespace orv::test {
namespace {

// A handler that fails after taking its line: the pass's log entry shows the
// line as it was handed over, and the port goes on with the next line.
TEST_F(InputTest, FailingHandlerIsLoggedWithTheLineHandedOver) {
  AddDevice(12);
  Open({InputPort(1, kProtocolHarbeck)});
  auto builtIn = protocolHandlers()[kProtocolHarbeck].handler;
  protocolHandlers()[kProtocolHarbeck].handler = [&](int i) {
    if (gPortStates[0].LineBuffer.rfind("BAD", 0) == 0) {
      gPortStates[0].LineBuffer.clear();
      throw vb::VbException(vb::MakeError(13));
    }
    builtIn(i);
  };
  Arrive(1, "\nBAD\x01LINE\r");
  EXPECT_NE(ErrorLog().find("ProcessedInput:BAD\x01LINE\r"), std::string::npos) << ErrorLog();
  Arrive(1, "P0012OK\r");
  EXPECT_EQ(Written(1, 3), "*\r\n");
}

}  // namespace
}  // namespace orv::test

namespace orv::test {
namespace {

TEST_F(InputTest, ResetPortCountersKeepsTicksUnlessAsked) {
  Open({InputPort(1, kProtocolHarbeck), InputPort(2, kProtocolHarbeck)});
  for (PortState& st : gPortStates) {
    st.LineCount = 7;
    st.RetryCount = 3;
    st.Ticks = 12;
  }
  ResetPortCounters(0, false);
  ResetPortCounters(1, true);
  ResetPortCounters(5, true);  // no such port: nothing happens
  EXPECT_EQ(gPortStates[0].LineCount, 0);
  EXPECT_EQ(gPortStates[0].RetryCount, 0);
  EXPECT_EQ(gPortStates[0].Ticks, 12);
  EXPECT_EQ(gPortStates[1].LineCount, 0);
  EXPECT_EQ(gPortStates[1].RetryCount, 0);
  EXPECT_EQ(gPortStates[1].Ticks, 0);
}

}  // namespace
}  // namespace orv::test

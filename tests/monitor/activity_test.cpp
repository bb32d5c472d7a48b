// The relay to the standby server: file numbers and bytes, the reader's
// selection, the purge at minute boundaries and damaged or unreachable files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstring>

#include "core/vb.h"
#include "monitor/activity.h"
#include "monitor_fixture.h"

namespace orv::test {
namespace {

// Runs the relay's writer, reader and purge on real files in the Activity folder below the test's
// data folder, then compares names, bytes, log text and shown messages. Numbers come from
// gActivityFileNo, which one test moves by hand to reach the wrap. The purge is judged by setting
// the simulated clock against the files' real modification times. ExpectedBytes builds the
// record's disk form a second way, so that ToBytes is not its own witness.
class ActivityTest : public MonitorTest {
 protected:
  std::string folder() const { return data + "/Activity"; }
  std::string At(const std::string& name) const { return folder() + "/" + name; }
};

// The disk form put together from the field list, independently of ToBytes.
std::vector<uint8_t> ExpectedBytes(const EventRecord& e) {
  std::vector<uint8_t> b(800, 0);
  auto field = [&](const char* name) {
    for (const auto& f : EventRecord::Layout())
      if (std::strcmp(f.name, name) == 0) return f;
    ADD_FAILURE() << name;
    return RecordFieldInfo{name, 0, 0, ""};
  };
  // Copies as many bytes as the layout gives the field straight from memory, in the machine's own
  // byte order; the member must be at least that wide.
  auto put = [&](const char* name, const void* p) { std::memcpy(&b[field(name).offset], p, field(name).width); };
  auto text = [&](const char* name, const std::string& s) {
    const auto f = field(name);
    // Text is padded with spaces to the field's width, not with zeros, and a longer text is cut
    // there.
    std::memset(&b[f.offset], ' ', f.width);
    std::memcpy(&b[f.offset], s.data(), std::min(s.size(), f.width));
  };
  put("DateTime", &e.DateTime);
  put("ReportedBy", &e.ReportedBy);
  put("EventKind", &e.EventKind);
  text("Source", e.Source);
  put("SourceID", &e.SourceID);
  put("DeviceNo", &e.DeviceNo);
  put("MessageLength", &e.MessageLength);
  text("Message", e.Message);
  put("PlanActive", &e.PlanActive);
  put("FromEncoder", &e.FromEncoder);
  text("UserTag", e.UserTag);
  return b;
}

TEST_F(ActivityTest, FilesAreNumberedFromOneAndHoldTheRecordByteForByte) {
  EventRecord e = NewEventRecord();
  e.ReportedBy = 2;
  e.EventKind = 1;
  e.Source = "55";
  e.SourceID = 3;
  e.MessageLength = 500;
  e.Message = "N \xE9";
  e.PlanActive = vb::kTrue;
  WriteActivityFile(e);
  e.Message = "second";
  WriteActivityFile(e);
  EXPECT_EQ(ActivityFiles(), (std::vector<std::string>{"00000001.ACT", "00000002.ACT"}));
  EXPECT_EQ(ReadBytes(At("00000002.ACT")), ExpectedBytes(e));
  e.Message = "N \xE9";
  EXPECT_EQ(ReadBytes(At("00000001.ACT")), ExpectedBytes(e));
  // Reading the file and turning it into bytes again must lose nothing, the byte E9 included.
  EXPECT_EQ(ReadActivityFile(At("00000001.ACT")).ToBytes().bytes(), ExpectedBytes(e));
}

TEST_F(ActivityTest, TakenNumbersAreSkippedAndTheCounterWraps) {
  files::MakeDirs(folder());
  WriteText(At("00000001.ACT"), "left from before the restart");
  WriteActivityFile(NewEventRecord());
  EXPECT_EQ(ReadText(At("00000001.ACT")), "left from before the restart");
  EXPECT_TRUE(files::Exists(At("00000002.ACT")));

  // Two draws cross the end of the 32-bit range: 2147483646 goes to 2147483647, which has ten
  // digits and is not cut to eight, and the next draw starts again at 1, not at 0 or a negative
  // number.
  gActivityFileNo = INT32_MAX - 1;
  EXPECT_EQ(GetNextActivityNo(), "2147483647");
  EXPECT_EQ(GetNextActivityNo(), "00000001");
  EXPECT_EQ(gActivityFileNo, 1);
}

TEST_F(ActivityTest, TheReaderTakesTheSmallestNumberAboveItsLast) {
  EXPECT_EQ(GetNextActivityFile(0), "");  // no folder yet
  files::MakeDirs(folder());
  // Above 7 comes 8, but that is a .TXT, so 9 is taken; above 9 the .act.tmp is passed over and 12
  // is taken.
  for (const char* n : {"00000012.ACT", "00000007.ACT", "00000009.ACT", "00000008.TXT", "00000010.act.tmp", "notes"})
    WriteText(At(n), "");
  EXPECT_EQ(GetNextActivityFile(7), "00000009.ACT");
  EXPECT_EQ(GetNextActivityFile(0), "00000007.ACT");
  EXPECT_EQ(GetNextActivityFile(9), "00000012.ACT");
  EXPECT_EQ(GetNextActivityFile(12), "");
  // A lower-case extension counts too: 11 now comes between 9 and 12.
  WriteText(At("00000011.act"), "");
  EXPECT_EQ(GetNextActivityFile(9), "00000011.act");
  EXPECT_EQ(LogText(), "");
}

TEST_F(ActivityTest, PurgeDeletesFilesOnceTwoMinuteBoundariesHavePassed) {
  files::MakeDirs(folder());
  WriteText(At("00000001.ACT"), "");
  WriteText(At("readme.txt"), "");
  WriteText(At("00000002.ACT"), "");
  ::chmod(At("00000002.ACT").c_str(), 0444);
  struct stat st {};
  ASSERT_EQ(::stat(At("00000001.ACT").c_str(), &st), 0);
  // The clock is set from the files' creation (at most a second apart).
  const int64_t minute = (static_cast<int64_t>(st.st_mtime) / 60) * 60;
  sim.setNow(TimePoint(std::chrono::seconds(minute + 60)));
  PurgeActivityFiles();
  EXPECT_EQ(ActivityFiles().size(), 3u);
  sim.setNow(TimePoint(std::chrono::seconds(minute + 119)));
  PurgeActivityFiles();
  EXPECT_EQ(ActivityFiles().size(), 3u);
  // The files may fall on either side of a minute's end. One made at minute + 60 meets its second
  // boundary only at minute + 180, so by then both must go.
  sim.setNow(TimePoint(std::chrono::seconds(minute + 180)));
  PurgeActivityFiles();
  EXPECT_TRUE(ActivityFiles().empty());  // other names and read-only files too
}

TEST_F(ActivityTest, AFileCreatedLateInAMinuteGoesAtTheSecondBoundary) {
  files::MakeDirs(folder());
  WriteText(At("00000001.ACT"), "");
  struct stat st {};
  ASSERT_EQ(::stat(At("00000001.ACT").c_str(), &st), 0);
  const int64_t minute = (static_cast<int64_t>(st.st_mtime) / 60) * 60;
  sim.setNow(TimePoint(std::chrono::seconds(minute + 119)));
  PurgeActivityFiles();
  EXPECT_EQ(ActivityFiles().size(), 1u);
  // A file made at second 59 is 61 seconds old here and goes, while at minute + 119 one made at
  // second 0 would have stayed: boundaries count, not age.
  sim.setNow(TimePoint(std::chrono::seconds(minute + 120)));
  PurgeActivityFiles();
  EXPECT_TRUE(ActivityFiles().empty());
}

TEST_F(ActivityTest, AnUnreachableFolderIsLoggedAndShownOnEachAttempt) {
  std::filesystem::remove_all(data);
  gDatabasePath = data;  // the data folder itself is gone
  WriteActivityFile(NewEventRecord());
  WriteActivityFile(NewEventRecord());
  ASSERT_EQ(sim.messages.size(), 2u);
  EXPECT_EQ(sim.messages[0].prompt,
            "Message Activity folder not found or changed. Please confirm that the folder " + data +
                "/Activity exists and that you have the appropriate access permissions.");
  EXPECT_EQ(sim.messages[0].icon, 16);
  const std::string log = LogText();
  EXPECT_NE(log.find("ID132"), std::string::npos);
  EXPECT_NE(log.find("Err #:76"), std::string::npos) << log;
}

TEST_F(ActivityTest, ARelayFileShorterThanOneRecordIsRefused) {
  files::MakeDirs(folder());
  EventRecord e = NewEventRecord();
  e.Message = "whole";
  std::vector<uint8_t> full = e.ToBytes().bytes();
  WriteBytes(At("00000001.ACT"), {});
  // 799 bytes are one short of a record and are refused; the 801 bytes of the third file are
  // accepted, with the extra byte ignored.
  WriteBytes(At("00000002.ACT"), std::vector<uint8_t>(full.begin(), full.begin() + 799));
  full.push_back('x');
  WriteBytes(At("00000003.ACT"), full);
  for (const char* n : {"00000001.ACT", "00000002.ACT"}) {
    try {
      ReadActivityFile(At(n));
      ADD_FAILURE() << n;
    } catch (const vb::VbException& ex) {
      EXPECT_EQ(ex.error.number, 62) << n;
    }
  }
  EXPECT_EQ(EventText(ReadActivityFile(At("00000003.ACT")).Message), "whole");
  EXPECT_THROW(ReadActivityFile(At("00000004.ACT")), vb::VbException);
}

}  // namespace
}  // namespace orv::test

// The relay reader of a standby: one file every 2 s in number order, the
// catch-up when many wait, a master that restarted its numbering, damaged
// and foreign files, a missing folder, and the master's purge.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/vb.h"
#include "monitor/activity.h"
#include "monitor/event_report.h"
#include "panel/relay_reader.h"
#include "support/test_support.h"

namespace orv::test {
namespace {

using std::chrono::milliseconds;

// Drives a RelayReader over a temporary Activity folder under simulated time and records what
// reaches the monitor. Write lays down numbered files, and the reader picks them up either by its
// own timer, moved with sim.advance, or by direct calls of tick. Each event it reads arrives as a
// row whose text 4 is appended to messages, so that vector shows both which files were read and in
// what order. The globals set in SetUp decide the role: a standby reads files, and a master purges
// them instead.
struct ListMonitor : SystemMonitorView {
  std::vector<std::string> messages;  // newest last
  bool isVisible() const override { return true; }
  bool updateList() const override { return true; }
  bool printHeader() const override { return false; }
  void setPrintHeader(bool) override {}
  std::string columnHeader(int) const override { return ""; }
  bool detailsPressed() const override { return false; }
  bool soundChecked() const override { return false; }
  bool printoutChecked() const override { return false; }
  void insertRow(const EventRow& row) override { messages.push_back(row.texts[4]); }
};

class RelayReaderTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    gDatabasePath = data.path();
    gIsMasterServer = false;
    gMonitorOn = true;
    SetSystemMonitorView(&monitor);
  }
  void TearDown() override {
    // The view goes first: the global pointer refers to the fixture's own monitor member, which is
    // destroyed soon after this.
    SetSystemMonitorView(nullptr);
    RuntimeTest::TearDown();
  }
  std::string Folder() const { return data.path() + "/Activity"; }
  // Eight digits with leading zeros, so 3 gives 00000003.ACT and the order of names equals the
  // order of numbers.
  std::string Name(int no) const { return vb::ZeroPad(no, 8) + ".ACT"; }
  // A relay file holding a serial input line "line <no>", or other bytes.
  void Write(int no, size_t size = EventRecord::kSize) {
    files::MakeDirs(Folder());
    EventRecord e = NewEventRecord();
    e.ReportedBy = kReportedByServer;
    e.EventKind = kEventStatus;
    e.Source = "56";
    e.SourceID = 1;
    e.Message = "line " + std::to_string(no);
    RecordBuffer bytes = e.ToBytes();
    std::vector<uint8_t> out(bytes.data(), bytes.data() + bytes.size());
    // Cuts the record or pads it with blanks: 799 drops its last byte, 801 adds one blank, and 0
    // leaves an empty file.
    out.resize(size, ' ');
    WriteBytes(Folder() + "/" + Name(no), out);
  }
  std::string Line(int no) const { return "line " + std::to_string(no); }
  std::vector<std::string> Lines(int from, int to) const {
    std::vector<std::string> v;
    for (int i = from; i <= to; ++i) v.push_back(Line(i));
    return v;
  }
  std::string LogText() const { return ReadText(ProgramFile(gAppName + ".log")); }

  TempDir data;
  ListMonitor monitor;
};

TEST_F(RelayReaderTest, OneFileEveryTwoSecondsInNumberOrder) {
  // Written out of order, so a reader that followed the order of creation would show 5 first.
  for (int no : {5, 3, 4}) Write(no);
  WriteBytes(Folder() + "/00000002.TXT", {1, 2, 3});
  WriteBytes(Folder() + "/notes.act.bak", {1});
  RelayReader reader("ID138");
  reader.start();
  sim.advance(milliseconds(1999));
  EXPECT_TRUE(monitor.messages.empty());
  sim.advance(milliseconds(1));
  EXPECT_EQ(monitor.messages, Lines(3, 3));
  EXPECT_EQ(reader.lastActivityNo(), 3);
  sim.advance(milliseconds(2000));
  EXPECT_EQ(monitor.messages, Lines(3, 4));
  // Two more periods: the first reads file 5, the second finds nothing left and adds no row.
  sim.advance(milliseconds(4000));
  EXPECT_EQ(monitor.messages, Lines(3, 5)) << "files of other names are never read";
  // The number after 5 need not be 6: the reader takes the next file that exists.
  Write(9);
  sim.advance(milliseconds(2000));
  EXPECT_EQ(monitor.messages.back(), Line(9));
  reader.stop();
  Write(10);
  sim.advance(milliseconds(10000));
  EXPECT_EQ(monitor.messages.size(), 4u);
}

TEST_F(RelayReaderTest, ManyWaitingAreReadUntilFifteenRemainAtMostAHundredATick) {
  struct Case {
    int files;
    std::vector<size_t> shownAfterTicks;
  };
  // With 15 or fewer files waiting, a tick reads one. With 250, two ticks read 100 each, the third
  // reads 35 of the remaining 50 to get down to 15, and the fourth reads one, which gives 100,
  // 200, 235 and 236.
  for (const Case& c : {Case{16, {1, 2, 3}}, Case{17, {2, 3, 4}}, Case{40, {25, 26, 27}},
                        Case{250, {100, 200, 235, 236}}}) {
    SCOPED_TRACE(c.files);
    std::filesystem::remove_all(Folder());
    monitor.messages.clear();
    for (int no = 1; no <= c.files; ++no) Write(no);
    // A new reader for each case starts from number 0, so the files from 1 upward count as unread
    // again.
    RelayReader reader("ID138");
    for (size_t shown : c.shownAfterTicks) {
      reader.tick();
      EXPECT_EQ(monitor.messages.size(), shown);
    }
    EXPECT_EQ(monitor.messages, Lines(1, static_cast<int>(monitor.messages.size()))) << "in number order";
  }
}

TEST_F(RelayReaderTest, AMasterThatRestartedIsFollowedFromItsLowestNewFile) {
  Write(3);  // an old file, written before the last one read
  Write(5);
  Write(6);
  RelayReader reader("ID138");
  // As if file 4 had been read last: 5 and 6 are next, and file 3 must not come back.
  reader.setLastActivityNo(4);
  reader.tick();
  reader.tick();
  EXPECT_EQ(monitor.messages, Lines(5, 6));
  reader.tick();
  EXPECT_EQ(monitor.messages.size(), 2u) << "no file above 6 and none newer than file 6";
  // The master restarts: its old files are purged and it numbers from 1.
  for (int no : {3, 5, 6}) std::remove((Folder() + "/" + Name(no)).c_str());
  Write(1);
  Write(2);
  reader.tick();
  EXPECT_EQ(monitor.messages.back(), Line(1));
  EXPECT_EQ(reader.lastActivityNo(), 1);
  reader.tick();
  EXPECT_EQ(monitor.messages.back(), Line(2));
  reader.tick();
  EXPECT_EQ(monitor.messages.size(), 4u);
}

TEST_F(RelayReaderTest, AFileTooShortIsLoggedAndSkippedALongerOneIsRead) {
  Write(1, 0);
  Write(2, 799);
  Write(3, 801);
  Write(4, 800);
  RelayReader reader("ID137");
  // A damaged file uses up a whole tick of its own; the next file is not read in the same one.
  reader.tick();
  EXPECT_EQ(reader.lastActivityNo(), 1);
  reader.tick();
  EXPECT_EQ(reader.lastActivityNo(), 2) << "the number moves on past a file that cannot be read";
  EXPECT_TRUE(monitor.messages.empty());
  const std::string log = LogText();
  EXPECT_NE(log.find("ID137"), std::string::npos) << log;
  // 62 is the Visual Basic error for reading past the end of a file.
  EXPECT_NE(log.find("Err #:62"), std::string::npos) << log;
  reader.tick();
  reader.tick();
  EXPECT_EQ(monitor.messages, Lines(3, 4));
  EXPECT_TRUE(sim.messages.empty());
}

TEST_F(RelayReaderTest, NoFolderNoFileAndNoMessage) {
  RelayReader reader("ID138");
  // Ticks are called without any Activity folder, since only Write creates it here. A missing
  // folder counts as an empty one and leaves no log entry.
  for (int i = 0; i < 3; ++i) reader.tick();
  EXPECT_TRUE(monitor.messages.empty());
  EXPECT_EQ(reader.lastActivityNo(), 0);
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_EQ(LogText().find("ID138"), std::string::npos);
}

TEST_F(RelayReaderTest, TheGateHoldsTheReaderAndTheMasterPurgesInstead) {
  Write(1);
  RelayReader reader("ID137");
  bool open = false;
  // The gate is asked at each tick and captures open by reference, so changing the variable is
  // enough to let the reader go on.
  reader.setGate([&] { return open; });
  reader.tick();
  EXPECT_TRUE(monitor.messages.empty());
  open = true;
  reader.tick();
  EXPECT_EQ(monitor.messages, Lines(1, 1));

  gIsMasterServer = true;
  // The purge counts by the file system's clock.
  sim.setNow(std::chrono::system_clock::now());
  Write(2);
  reader.tick();
  EXPECT_EQ(monitor.messages.size(), 1u) << "the master reads nothing";
  // The two files are 1, already read, and 2: reading a file does not delete it, only the purge
  // does.
  EXPECT_EQ(files::ListFiles(Folder()).size(), 2u) << "files younger than a minute boundary stay";
  sim.advance(std::chrono::minutes(3));
  reader.tick();
  EXPECT_TRUE(files::ListFiles(Folder()).empty());
}

}  // namespace
}  // namespace orv::test

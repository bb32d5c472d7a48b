// The event archive: the line of each archived kind, the file names, the
// source vocabulary, supervision results, and files that stay whole when two
// writers share a folder or a writer dies.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <regex>

#include "core/helpers.h"
#include "core/vb.h"
#include "monitor/archive.h"
#include "monitor_fixture.h"
#include "records/device_table.h"

namespace orv::test {
namespace {

// Feeds single events and supervision results to the archive and reads back the files they leave
// below MsgArchive. A table pairs events with the folder, name and line expected, and
// SupervisionTest adds a device table to the same fixture. Source names and report rows are
// checked without files. The last tests fork writers that share a folder or are killed while
// writing. Much of the input is global state (plans, port names, device table, random seed), so it
// must be set before the call under test.
class ArchiveTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    archive = data + "/MsgArchive";
    // Plans are kept by index, one below the number an event carries: 6 lets alarm 7 through and
    // keeps 8 out, and 2 and 3 let pendants 3 and 4 through.
    activeAlarms = {6};
    activeTriggers = {2, 3};
    // Pendant 4 can also be found by its code: an event that carries 123456 must match "0123456"
    // and be archived as 004.
    gWirelessMessages[3].DeviceNo = "004";
    gWirelessMessages[3].DeviceCode = "0123456";
  }
  // Every archive file below MsgArchive/, as folder/name -> content.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> out;
    for (const char* f : {"PageSent", "PageFailed", "Alarm", "Wireless", "ExtCOM", "Supervision"})
      for (const auto& n : files::ListFiles(archive + "/" + f)) out[std::string(f) + "/" + n] = ReadText(archive + "/" + f + "/" + n);
    return out;
  }
  void Clear() { std::filesystem::remove_all(archive); }
  std::string archive;
};

// One event with what ArchiveEvent must leave for it. The reason becomes field 3 of a failed
// page's line, and namePart is the number that starts the file name, before its random digits.
struct LineCase {
  const char* name;
  EventRecord event;
  bool failed;
  std::string reason;
  std::string folder;    // empty: not archived
  std::string namePart;
  std::string line;      // without CR LF
};

TEST_F(ArchiveTest, EachKindGivesItsFolderNameAndLine) {
  const std::string d = "01/05/26 09:00:00, ";
  const std::string tag = " [operator]              ";
  const std::string pendant = "Wireless Pendant / Compact Transmitter";
  // A status event (kind 1) is named by its fourth value in three digits, unless that is a pendant
  // code, and a page (kind 2) by its fifth in four: 7 gives 007, 12 gives 0012. The text is
  // trimmed, and a comma or a line break becomes one space, so "  Hello, world  " ends as "Hello
  // world" with two spaces inside.
  const LineCase cases[] = {
      {"page sent", Event(2, 2, "PN000", 0, 12, "  Hello, world  "), false, "", "PageSent", "0012",
       d + "52, 000, Standard Device, 0012, Hello  world"},
      {"page failed", Event(2, 2, "PF000", 0, 12, "Hello"), true, "2", "PageFailed", "0012",
       d + "91, 2, Standard Device, 0012, Hello"},
      {"serial page keeps the code's source", Event(2, 2, "PC003", 0, 7, "Line1\r\nLine2"), false, "", "PageSent",
       "0007", d + "56, 000, Standard Device, 0007, Line1 Line2"},
      {"operator supervision request", Event(2, 2, "PN000", 0, 12, "QS01"), false, "", "", "", ""},
      {"settings request", Event(2, 2, "PN000", 0, 12, "QS11"), false, "", "", "", ""},
      {"encoder page of the same text", Event(1, 2, "1", 0, 12, "QS01"), false, "", "PageSent", "0012",
       d + "1, 000, Standard Device, 0012, QS01 (External Encoder)"},
      {"encoder time sync", Event(1, 2, "6", 0, 12, "x"), false, "", "", "", ""},
      {"encoder master clock sync", Event(1, 2, "7", 0, 12, "x"), false, "", "PageSent", "0012",
       d + "7, 000, Standard Device, 0012, Master Clock Sync (External Encoder)"},
      {"encoder sunset", Event(1, 2, "9", 0, 3, "x"), false, "", "PageSent", "0003",
       d + "9, 000, Standard Device, 0003, Sunset / Sunrise (External Encoder)"},
      {"alarm on", Event(2, 1, "54", 7, 0, "1"), false, "", "Alarm", "007",
       d + "54, 007, Alarm, 007, Status Report: Alarm On"},
      {"alarm confirmed", Event(2, 1, "54", 7, 0, "V"), false, "", "Alarm", "007",
       d + "54, 007, Alarm, 007, Status Report: Confirmed by Operator" + tag},
      {"alarm closed", Event(2, 1, "54", 7, 0, "O"), false, "", "Alarm", "007",
       d + "54, 007, Alarm, 007, Status Report: Closed by Operator" + tag},
      {"alarm other code", Event(2, 1, "54", 7, 0, "X"), false, "", "Alarm", "007", d + "54, 007, Alarm, 007, "},
      {"alarm outside its plan", Event(2, 1, "54", 8, 0, "1"), false, "", "", "", ""},
      {"alarm above the capacity", Event(2, 1, "54", 101, 0, "1"), false, "", "", "", ""},
      {"encoder alarm", Event(1, 1, "3", 7, 0, "1"), false, "", "", "", ""},
      {"encoder pendant man down", Event(1, 1, "4", 3, 0, "M"), false, "", "Wireless", "003",
       d + "4, 003, " + pendant + ", 003, Status Report: Horizontal Position / Man Down (External Encoder)"},
      {"encoder pendant unknown", Event(1, 1, "4", 3, 0, "Q"), false, "", "Wireless", "003",
       d + "4, 003, " + pendant + ", 003, Status Report: N/A (External Encoder)"},
      {"encoder pendant outside its plan", Event(1, 1, "4", 5, 0, "1"), false, "", "", "", ""},
      {"pendant call", Event(2, 1, "55", 3, 0, "N"), false, "", "Wireless", "003",
       d + "55, 003, " + pendant + ", 003, Status Report: Call"},
      {"pendant by first letter", Event(2, 1, "55", 4, 0, "Supervision"), false, "", "Wireless", "004",
       d + "55, 004, " + pendant + ", 004, Status Report: Supervision Call"},
      {"pendant cancelled by code", Event(2, 1, "55", 3, 0, "D1234567"), false, "", "Wireless", "003",
       d + "55, 003, " + pendant + ", 003, Status Report: Call Canceled by Pendant Code 1234567"},
      {"pendant confirmed", Event(2, 1, "55", 3, 0, "V"), false, "", "Wireless", "003",
       d + "55, 003, " + pendant + ", 003, Status Report: Confirmed by Operator" + tag},
      {"pendant unknown letter", Event(2, 1, "55", 3, 0, "X"), false, "", "Wireless", "003",
       d + "55, 003, " + pendant + ", 003, "},
      {"pendant outside its plan", Event(2, 1, "55", 2, 0, "N"), false, "", "", "", ""},
      {"pendant by code", Event(1, 1, ":", 123456, 0, "B"), false, "", "Wireless", "004",
       d + "55, 004, " + pendant + ", 004, Status Report: Battery Low"},
      {"pendant by code, cancel by code", Event(1, 1, ":", 123456, 0, "D12"), false, "", "Wireless", "004",
       d + "55, 004, " + pendant + ", 004, "},
      {"pendant by unknown code", Event(1, 1, ":", 7654321, 0, "B"), false, "", "", "", ""},
      {"serial input line", Event(2, 1, "56", 5, 0, "a,b\r\nc \"q\""), false, "", "ExtCOM", "005",
       d + "56, 005, Serial Port Data Stream, 005, a b c \"q\""},
      {"encoder data stream", Event(1, 1, "5", 2, 0, "text"), false, "", "ExtCOM", "002",
       d + "5, 002, Serial Port Data Stream, 002, text (External Encoder)"},
      {"system event", Event(2, 1, "PS000", 0, 0, "x"), false, "", "", "", ""},
      {"encoder status of an unknown source character", Event(1, 1, "A", 3, 0, "x"), false, "", "", "", ""},
      {"encoder page of an unknown source character", Event(1, 2, "A", 0, 5, "x"), false, "", "PageSent", "0005",
       d + "A, 000, Standard Device, 0005, x (External Encoder)"},
      {"encoder keyboard status", Event(1, 1, "2", 0, 0, "x"), false, "", "", "", ""},
  };
  const std::regex arcName("(\\d+)(\\d{5})\\.ARC");
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the archive so that the single file found belongs to this case; ArchiveEvent then
    // has to make the folder anew.
    Clear();
    ArchiveEvent(c.event, c.failed, c.reason);
    const auto files = Files();
    if (c.folder.empty()) {
      EXPECT_TRUE(files.empty());
      continue;
    }
    ASSERT_EQ(files.size(), 1u);
    const auto& [name, content] = *files.begin();
    EXPECT_EQ(name.substr(0, name.find('/')), c.folder);
    const std::string file = name.substr(name.find('/') + 1);
    // Nine characters follow the number, five digits and ".ARC", so 0012 gives a name of 13. The
    // digits are random, hence only their form is checked.
    EXPECT_EQ(file.size(), c.namePart.size() + 9);
    EXPECT_EQ(file.substr(0, c.namePart.size()), c.namePart);
    EXPECT_TRUE(std::regex_match(file.substr(c.namePart.size()), std::regex("\\d{5}\\.ARC"))) << file;
    EXPECT_EQ(content, c.line + "\r\n");
  }
  EXPECT_EQ(LogText(), "");
}

TEST_F(ArchiveTest, LongMessageWithCommasQuotesLineBreaksAndHighBytesStaysOneLine) {
  std::string msg;
  // Each round adds eight bytes, the last a high one that rises by one. After 62 rounds there are
  // 496, so a 63rd runs and the resize cuts 504 back to 500.
  for (int i = 0; msg.size() < 500; ++i) msg += std::string("a,\"b\"\r\n") + char(0x80 + i % 128);
  msg.resize(500);
  ArchiveEvent(Event(2, 2, "PN000", 0, 1, msg));
  const auto files = Files();
  ASSERT_EQ(files.size(), 1u);
  const std::string content = files.begin()->second;
  ASSERT_GE(content.size(), 2u);
  EXPECT_EQ(content.substr(content.size() - 2), "\r\n");
  const std::string body = content.substr(0, content.size() - 2);
  EXPECT_EQ(body.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(std::count(body.begin(), body.end(), ','), 5);  // the five separators only
  // 0x80 plus 61 is 0xBD. It stands at offset 495 and is the last high byte before the cut, so
  // finding it shows that the end of the message was archived.
  EXPECT_NE(body.find('\xBD'), std::string::npos);
  // Quotes stay in the archive's line; only ConvertArchiveLine turns them into spaces for the
  // report.
  EXPECT_NE(body.find('"'), std::string::npos);
}

TEST_F(ArchiveTest, MissingFolderIsCreatedAndAnUnwritableOneIsLoggedWithoutThrowing) {
  ArchiveEvent(Event(2, 1, "56", 1, 0, "x"));
  EXPECT_EQ(Files().size(), 1u);

  files::MakeDirs(archive + "/PageSent");
  {
    ReadOnlyFolder ro(archive + "/PageSent");
    if (!ro.ok()) GTEST_SKIP() << "this run cannot make a folder refuse new files (root without the immutable flag?)";
    ArchiveEvent(Event(2, 2, "PN000", 0, 1, "lost"));
  }
  EXPECT_TRUE(files::ListFiles(archive + "/PageSent").empty());
  EXPECT_NE(LogText().find("ID133"), std::string::npos);

  gDatabasePath = data + "/no/such";
  std::filesystem::remove_all(data);
  // A plain file in place of the folder stops folders being made below it even for root, whom
  // permissions would not stop.
  WriteText(data, "a file where the data folder should be");
  ArchiveEvent(Event(2, 2, "PN000", 0, 1, "lost"));  // the folder cannot be made
  ArchiveEvent(Event(1, 1, "", 1, 0, "x"));          // an encoder event without its source
  const std::string log = LogText();
  EXPECT_GE(std::count(log.begin(), log.end(), '\n'), 3);
}

TEST_F(ArchiveTest, ATakenNameDrawsNewDigitsAndThePartnersFileStays) {
  files::MakeDirs(archive + "/PageSent");
  // Draws the digits the archive will draw first, then seeds again so that it does draw them. The
  // partner's file already has that name, and the event must move on to other digits.
  SeedRandomNo(7);
  const std::string first = GetRandomNo();
  SeedRandomNo(7);
  WriteText(archive + "/PageSent/0001" + first + ".ARC", "partner\r\n");
  ArchiveEvent(Event(2, 2, "PN000", 0, 1, "mine"));
  const auto names = files::ListFiles(archive + "/PageSent");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(ReadText(archive + "/PageSent/0001" + first + ".ARC"), "partner\r\n");
}

TEST_F(ArchiveTest, SourceVocabulary) {
  gSerialPorts[6].Description = "Front desk, left";
  gPABXLines[1].LineDescription = "Lobby";
  // The two forms count differently. "PC007" carries its port number, and the index comes back
  // zero-based: 7 gives 6. A plain "56" takes a one-based number in the index and leaves it alone:
  // 7 finds the same port and stays 7. A port without a description falls back to the general
  // name, and PC000 gives -1. "1E36" and "-56" are not read as numbers and come back unchanged,
  // without a name.
  struct {
    std::string source;
    int indexIn;
    std::string code;
    std::string name;
    int indexOut;
  } cases[] = {
      {"PN000", 0, "52", "Network", 0},
      {"PC007", 0, "56", "Front desk  left", 6},
      {"PC000", 0, "56", "Serial Port Data Stream", -1},
      {"PC017", 0, "56", "Serial Port Data Stream", 16},
      {"PP002", 0, "53", "Lobby", 1},
      {"PP009", 0, "53", "Line", 8},
      {"PA004", 0, "54", "Alarm Point", 0},
      {"PW004", 0, "55", "Wireless Pendant / Compact Transmitter", 0},
      {"PS000", 0, "51", "System", 0},
      {"PF000", 0, "91", "NA/Failed", 0},
      {"56", 7, "56", "Front desk  left", 7},
      {"56", 0, "56", "Serial Port Data Stream", 0},
      {"53", 2, "53", "Lobby", 2},
      {"1", 0, "1", "Line", 0},
      {"9", 0, "9", "Sunset / Sunrise", 0},
      {"10", 0, "10", "", 0},
      {"91", 0, "91", "NA/Failed", 0},
      {"XY123", 0, "XY123", "", 0},
      {"1E36", 0, "1E36", "", 0},
      {"-56", 0, "-56", "", 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(GetSourceCode(c.source), c.code);
    int index = c.indexIn;
    EXPECT_EQ(GetSourceName(c.source, index), c.name);
    EXPECT_EQ(index, c.indexOut);
  }
}

TEST_F(ArchiveTest, ArchiveLinesBecomeReportRows) {
  gSerialPorts[4].Description = "Desk";
  // Port 005 is index 4, so the source becomes "Desk". Quotes become spaces, which is why the row
  // ends with one.
  EXPECT_EQ(ConvertArchiveLine("03/07/16 14:05:09, 56, 005, Serial Port Data Stream, 005, say \"hi\"", ArchiveSourceNamesNow()),
            "03/07/16 14:05:09, Desk, 005, Serial Port Data Stream, 005, say  hi ");
  EXPECT_EQ(ConvertArchiveLine("03/07/16 14:05:09, 52, 000, Standard Device, 0012, x", ArchiveSourceNamesNow()),
            "03/07/16 14:05:09, Network, 000, Standard Device, 0012, x");
  const char* failed[][2] = {{"1", "Device N/A"}, {"2", "TX N/A"}, {"3", "No Connect"}, {"9", ""}};
  for (auto& f : failed)
    EXPECT_EQ(ConvertFailedLine(std::string("03/07/16 14:05:09, 91, ") + f[0] + ", Standard Device, 0012, x", ArchiveSourceNamesNow()),
              std::string("03/07/16 14:05:09, NA/Failed, ") + f[1] + ", Standard Device, 0012, x");
  // A failed line's field 3 is a reason, never a port number.
  EXPECT_EQ(ConvertFailedLine("03/07/16 14:05:09, 56, 5, Standard Device, 0012, x", ArchiveSourceNamesNow()),
            "03/07/16 14:05:09, Serial Port Data Stream, , Standard Device, 0012, x");
  EXPECT_THROW(ConvertArchiveLine("no, commas", ArchiveSourceNamesNow()), vb::VbException);
}

// Adds twenty devices, 0001 to 0020, supervised and not deleted. A test marks the ones it needs
// through Poll; the others stay out of the result.
class SupervisionTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    gDeviceTable.assign(20, DeviceTableEntry{});
    for (int i = 0; i < 20; ++i) {
      auto& d = gDeviceTable[i];
      d.DeviceID = vb::ZeroPad(i + 1, 4);
      d.Deleted = "N";
      d.Supervised = true;
    }
  }
  // Sets a device as a finished round of polling would leave it. The id counts from 1 and must lie
  // within the twenty; a response of 0 means that no answer came.
  void Poll(int id, double request, double response, int source, const std::string& reply) {
    auto& d = gDeviceTable[id - 1];
    d.SVTestRequestCount = 2;
    d.SVTestRequestTime = request;
    d.SVTestResponseTime = response;
    d.SVTestResponseSource = static_cast<int16_t>(source);
    d.SVQueryResponse = reply;
  }
  // The name comes from the clock at archiving, 9 o'clock, not from the request times of 6 o'clock
  // used below.
  std::string ResultFile() const { return archive + "/Supervision/01052026_090000.ARC"; }
};

TEST_F(SupervisionTest, NoPolledDeviceLeavesNoFile) {
  gDeviceTable[0].SVTestRequestCount = 1;  // never sent: no request time
  // Device 2 has a request time, so only the cleared Supervised flag keeps it out.
  Poll(2, 46027.0, 0, 0, "");
  gDeviceTable[1].Supervised = false;
  ArchiveSupervisionResults();
  EXPECT_TRUE(Files().empty());
}

TEST_F(SupervisionTest, OneLinePerPolledDeviceWithDecodedFailures) {
  // Times are days with the time of day as the fraction: 46027 is January 5, 2026, and a quarter
  // of a day is six hours.
  const double t = 46027.25;             // 06:00:00
  const double later = t + 5.0 / 86400;  // five seconds on
  // These decoders show which digits reach them. In "ABCDEFGHIJKL33X00Y11" the speakers get the 33
  // after the twelve letters and the battery the final 11; other digits would leave "Battery" in
  // the line. The comma in the speakers' text must go, or it would split the field in two.
  supervisionStatusDecoders().speakers = [](const std::string& digits, bool failuresOnly, int16_t& f) {
    EXPECT_TRUE(failuresOnly);
    f = digits == "33" ? -1 : 0;
    return f ? std::string("Speakers: 1 Disconnected, 2 Disconnected") : std::string();
  };
  supervisionStatusDecoders().battery = [](const std::string& digits, bool, int16_t& f) {
    f = 0;
    return digits == "11" ? "" : "Battery " + digits;
  };
  Poll(3, t, 0, 0, "");
  Poll(5, t, later, 2, "ABCDEFGHIJKL33X00Y11");
  // Answered in the very second of the request: an equal time still counts as an answer.
  Poll(7, t, t, 1, "ABCDEFGHIJKL00X00Y11");
  ArchiveSupervisionResults();
  EXPECT_EQ(ReadText(ResultFile()),
            "0003, 01/05/26 06:00:00, 2, 0, ,N/A, 1, No Response from Device, 0\r\n"
            "0005, 01/05/26 06:00:00, 2, 1, 01/05/26 06:00:05, 2, 1, Speakers: 1 Disconnected 2 Disconnected   , 0 \r\n"
            "0007, 01/05/26 06:00:00, 2, 0, 01/05/26 06:00:00, 1, 0,    , 0 \r\n");
  // A failure is -1 in the device table but 1 in the file.
  EXPECT_EQ(gDeviceTable[2].SVTestFailure, -1);
  EXPECT_EQ(gDeviceTable[4].SVTestFailure, -1);
  EXPECT_EQ(gDeviceTable[6].SVTestFailure, 0);

  // A second result in the same second takes a file of its own beside the
  // first, which is never written again (the consolidation may have taken
  // it whole already).
  const std::string first = ReadText(ResultFile());
  Poll(9, t, 0, 0, "");
  // Takes the earlier devices out of the second result, so that it holds device 9 alone. The clock
  // has not moved, so both results want the same name.
  for (int id : {3, 5, 7}) gDeviceTable[id - 1].SVTestRequestCount = 0;
  ArchiveSupervisionResults();
  EXPECT_EQ(ReadText(ResultFile()), first);
  EXPECT_EQ(ReadText(archive + "/Supervision/01052026_090000_2.ARC"),
            "0009, 01/05/26 06:00:00, 2, 0, ,N/A, 1, No Response from Device, 0\r\n");
  EXPECT_EQ(Files().size(), 2u);
  EXPECT_EQ(LogText(), "");
}

TEST_F(SupervisionTest, ACheckInIsAnAnswerWithoutFaults) {
  const double t = 46027.25;  // 06:00:00
  // The response time alone makes it an answer; the empty reply reports no fault, so the failure
  // field is 0.
  Poll(4, t, t + 7.0 / 86400, 3, "");  // checked in seven seconds on, no status report
  Poll(6, t, 0, 0, "");                // silent
  ArchiveSupervisionResults();
  EXPECT_EQ(ReadText(ResultFile()),
            "0004, 01/05/26 06:00:00, 2, 1, 01/05/26 06:00:07, 3, 0,    , 0 \r\n"
            "0006, 01/05/26 06:00:00, 2, 0, ,N/A, 1, No Response from Device, 0\r\n");
  EXPECT_EQ(gDeviceTable[3].SVTestFailure, 0);
  EXPECT_EQ(gDeviceTable[5].SVTestFailure, -1);
}

TEST_F(SupervisionTest, AnUnwritableFolderIsLoggedWithTheStep) {
  files::MakeDirs(archive + "/Supervision");
  Poll(3, 46027.25, 0, 0, "");
  {
    ReadOnlyFolder ro(archive + "/Supervision");
    if (!ro.ok()) GTEST_SKIP() << "this run cannot make a folder refuse new files (root without the immutable flag?)";
    ArchiveSupervisionResults();
  }
  EXPECT_TRUE(Files().empty());
  EXPECT_NE(LogText().find("ID124 (Step: 8"), std::string::npos) << LogText();
}

// Writers in other processes: the partner server and a writer that dies.
void WritePages(const std::string& dataFolder, int count) {
  gDatabasePath = dataFolder;
  for (int i = 0; i < count; ++i) {
    EventRecord e = NewEventRecord();
    e.ReportedBy = 2;
    e.EventKind = 2;
    e.Source = "PN000";
    e.DeviceNo = 12;
    e.Message = "page " + std::to_string(i) + " " + std::string(300, 'x');
    ArchiveEvent(e);
  }
}

TEST_F(ArchiveTest, TwoProcessesWritingOneDeviceLoseAndOverwriteNothing) {
  SeedRandomNo(42);  // both children draw the same digits: every name is contested
  std::vector<pid_t> kids;
  for (int k = 0; k < 2; ++k) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The child must end with _exit, or it would go on to run the rest of the test as a second
      // copy of the parent.
      WritePages(data, 300);
      ::_exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto files = Files();
  // Two times 300. A lost or overwritten page would make it fewer, a temporary left behind more.
  EXPECT_EQ(files.size(), 600u);
  std::map<std::string, int> seen;
  for (const auto& [name, content] : files) {
    ASSERT_EQ(content.substr(content.size() - 2), "\r\n") << name;
    const size_t at = content.find(", page ");
    // Cuts out the text from ", page " (seven characters) to the space after the number, such as
    // ", page 12", so that equal pages of both writers count together.
    ++seen[content.substr(at, content.find(' ', at + 7) - at)];
  }
  EXPECT_EQ(seen.size(), 300u);
  for (const auto& [page, n] : seen) EXPECT_EQ(n, 2) << page;
}

TEST_F(ArchiveTest, AWriterKilledMidWayLeavesOnlyWholeLines) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Far more pages than can be written before the kill, so the writer is still at work when it
    // comes.
    WritePages(data, 1 << 30);
    ::_exit(0);
  }
  const std::string folder = archive + "/PageSent";
  // The writer is killed once it has written 200 pages; a writer that ends
  // by itself, or writes nothing for a minute, fails the test.
  bool ended = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (files::ListFiles(folder).size() < 200 && std::chrono::steady_clock::now() < end) {
    // Asks without waiting whether the writer has ended. If it has, this call has already
    // collected it, and its number must not be killed or waited for below.
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      ended = true;
      break;
    }
    ::poll(nullptr, 0, 1);
  }
  const size_t written = files::ListFiles(folder).size();
  // Done before the assertions, since a failing one returns and would leave the writer running.
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ASSERT_FALSE(ended) << "the writer ended by itself";
  ASSERT_GE(written, 200u) << "the writer wrote " << written << " pages in a minute";
  // Every file under an archive name holds its whole line (a temporary the
  // kill left goes with the start's removal of leftovers).
  for (const auto& name : files::ListFiles(folder)) {
    if (!name.ends_with(".ARC")) continue;
    const std::string content = ReadText(folder + "/" + name);
    ASSERT_GE(content.size(), 2u) << name;
    ASSERT_EQ(content.substr(content.size() - 2), "\r\n") << name;
    // The first line break is also the last, so the file holds one line and not two run together.
    EXPECT_EQ(content.find("\r\n"), content.size() - 2) << name;
    EXPECT_EQ(content.substr(0, 19), "01/05/26 09:00:00, ") << name;
  }
}

}  // namespace
}  // namespace orv::test

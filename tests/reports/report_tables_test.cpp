// The report tables: archive tables over the months of a range, the
// database tables from fixture record files, the monitor table.
#include <sys/stat.h>

#include "core/helpers.h"
#include "records/device.h"
#include "records/trigger_records.h"
#include "reports/monthly_archives.h"
#include "reports/report_connection.h"
#include "reports/report_engine.h"
#include "reports/report_tables.h"
#include "reports_fixture.h"
#include "support/report_table_builds.h"

namespace orv::test {
namespace {

// Puts archive text files or binary record files into a temporary data folder, runs a table
// builder and compares the text it leaves in the program folder. Month files go through
// BuildArchiveTable, which reports success as a bool; records are serialised into a .DBS file,
// from which a ...TableLines() call supplies the lines that BuildDatabaseTable writes. The monitor
// test goes one step further and reads its table back through the report engine. Builds of one
// kind overwrite the same table, so each expectation must come before the next build.
vb::DateParts Day(int y, int m, int d) {
  vb::DateParts p;
  p.year = y, p.month = m, p.day = d, p.hour = p.minute = p.second = 0;
  return p;
}

class ReportTablesTest : public ReportsTest {
 protected:
  std::string Table(const char* name) const { return ReadText(gProgramFolder + "/" + name); }
  // Only the heading gets its line end here; the lines must bring their own. Supervision files
  // need another header than the default.
  void MonthFile(const std::string& name, const std::string& lines, const std::string& header = kEventArchiveHeader) {
    WriteText(archive + "/" + name, header + "\r\n" + lines);
  }
  // Records are joined without separators, so each starts at a multiple of the record size. The
  // path is relative to the data folder, not to the archive.
  template <typename Record>
  void WriteRecords(const std::string& rel, const std::vector<Record>& records, size_t extraBytes = 0) {
    std::vector<uint8_t> bytes;
    for (const Record& r : records) {
      const auto b = r.ToBytes();
      bytes.insert(bytes.end(), b.data(), b.data() + b.size());
    }
    bytes.insert(bytes.end(), extraBytes, 'x');  // a torn last record
    // The fixture's SetUp makes only the archive folders, and the alarm and wireless files lie
    // under System.
    files::MakeDirs(data + "/System");
    WriteBytes(data + "/" + rel, bytes);
  }
};

const std::string kDayHead = std::string("DateTime,Source,SourceID,DeviceType,DeviceNo,Message\r\n");

TEST_F(ReportTablesTest, ActivityTableTakesTheWholeMonthsOfTheRangeAcrossAYearChange) {
  // Whole months are taken: for 15 November to 5 January the rows of 11/01 and 01/09 both appear
  // although their days lie outside the range, while October and February stay out.
  MonthFile("10_2025_DAY.TXT", "10/31/25 10:00:00, 52, 000, Standard Device, 0001, october\r\n");
  MonthFile("11_2025_DAY.TXT", "11/01/25 10:00:00, 52, 000, Standard Device, 0001, november\r\n");
  // The double quotes come out as blanks, and the empty line at the end gives no row.
  MonthFile("12_2025_DAY.TXT", "12/24/25 10:00:00, PA, 007, Alarm, 007, say \"hi\"\r\n\r\n");
  MonthFile("01_2026_DAY.TXT", "01/09/26 10:00:00, 1, 000, Standard Device, 0002, january\r\n");
  MonthFile("02_2026_DAY.TXT", "02/01/26 10:00:00, 52, 000, Standard Device, 0001, february\r\n");
  MonthFile("12_2025_ERR.TXT", "12/01/25 10:00:00, 91, 2, Standard Device, 0001, failed\r\n");
  // The row's own date is inside the range, so it is the file name, whose month is not a number,
  // that keeps it out.
  MonthFile("ab_2025_DAY.TXT", "12/01/25 10:00:00, 52, 000, Standard Device, 0001, no month\r\n");
  ASSERT_TRUE(BuildArchiveTable(ArchiveTable::Activity, Day(2025, 11, 15), Day(2026, 1, 5)));
  // Folder order: the January file lists first.
  EXPECT_EQ(Table(kActivityTableName), kDayHead +
                                           "01/09/26 10:00:00, Line, 000, Standard Device, 0002, january\r\n"
                                           "11/01/25 10:00:00, Network, 000, Standard Device, 0001, november\r\n"
                                           "12/24/25 10:00:00, Alarm Point, 007, Alarm, 007, say  hi \r\n");
  // A reversed range selects nothing.
  ASSERT_TRUE(BuildArchiveTable(ArchiveTable::Activity, Day(2026, 1, 5), Day(2025, 11, 15)));
  // The build still succeeds and replaces the earlier rows, leaving the heading alone.
  EXPECT_EQ(Table(kActivityTableName), kDayHead);
}

TEST_F(ReportTablesTest, FailedAndSupervisionTables) {
  // Both 91 and PF read as NA/Failed; the next field gives the reason: 2 is TX N/A, 3 is No
  // Connect, and an unknown 9 leaves the column empty but keeps the row.
  MonthFile("03_2026_ERR.TXT",
            "03/01/26 10:00:00, 91, 2, Standard Device, 0001, a\r\n03/02/26 10:00:00, PF, 3, Standard Device, 0002, "
            "b\r\n03/03/26 10:00:00, 91, 9, Standard Device, 0003, c\r\n");
  ASSERT_TRUE(BuildArchiveTable(ArchiveTable::Failed, Day(2026, 3, 1), Day(2026, 3, 31)));
  EXPECT_EQ(Table(kFailedTableName), std::string(kFailedTableHeader) + "\r\n" +
                                         "03/01/26 10:00:00, NA/Failed, TX N/A, Standard Device, 0001, a\r\n"
                                         "03/02/26 10:00:00, NA/Failed, No Connect, Standard Device, 0002, b\r\n"
                                         "03/03/26 10:00:00, NA/Failed, , Standard Device, 0003, c\r\n");
  // A file with the old heading has six fields a line; the table fills them up to nine with N/A,
  // N/A and 0, so that both months fit under one heading.
  MonthFile("02_2026_DSV.TXT", "0001, 02/01/26 10:00:00, 2, 1, 02/01/26 10:00:05, 3\r\n", kOldSupervisionHeader);
  MonthFile("03_2026_DSV.TXT", "0002, 03/01/26 10:00:00, 1, 0, ,N/A, 1, No Response from Device, 0\r\n",
            kSupervisionArchiveHeader);
  ASSERT_TRUE(BuildArchiveTable(ArchiveTable::Supervision, Day(2026, 2, 1), Day(2026, 3, 1)));
  EXPECT_EQ(Table(kSupervisionTableName), std::string(kSupervisionArchiveHeader) + "\r\n" +
                                              "0001, 02/01/26 10:00:00, 2, 1, 02/01/26 10:00:05, 3,N/A ,N/A , 0\r\n"
                                              "0002, 03/01/26 10:00:00, 1, 0, ,N/A, 1, No Response from Device, 0\r\n");
}

TEST_F(ReportTablesTest, AMissingArchiveFolderOrABadLineIsLoggedAndFalse) {
  WriteText(gProgramFolder + "/Message.txt", "old");
  std::filesystem::remove_all(archive);
  EXPECT_FALSE(BuildArchiveTable(ArchiveTable::Activity, Day(2026, 1, 1), Day(2026, 1, 31)));
  // A build that cannot list the archive must leave the previous table as it was, not empty it.
  EXPECT_EQ(Table(kActivityTableName), "old");
  EXPECT_NE(ErrorLog().find("ID10"), std::string::npos);
  files::MakeDirs(archive);
  // A line that cannot be split into its fields fails the build, under a different log number than
  // the missing folder.
  MonthFile("01_2026_ERR.TXT", "no commas\r\n");
  EXPECT_FALSE(BuildArchiveTable(ArchiveTable::Failed, Day(2026, 1, 1), Day(2026, 1, 31)));
  EXPECT_NE(ErrorLog().find("ID11"), std::string::npos);
}

// Deleted must be "N" for a record to reach the table, so it is set here; tests then change single
// fields.
DeviceRecord Device(const std::string& id) {
  DeviceRecord d = BlankDeviceRecord();
  d.PagerNo = id;
  d.Deleted = "N";
  d.Active = "Y";
  return d;
}

TEST_F(ReportTablesTest, PagerTableFromTheDeviceFile) {
  BuildDatabaseTable(PagerTableLines());
  EXPECT_EQ(Table(kPagerTableName), std::string(kPagerTableHeader) + "\r\n");  // no device file

  DeviceRecord a = Device("0012");
  a.UserName = "Smith, John \xE9\xFF";
  a.DeviceType = "4";
  a.Service = "W";
  a.Capcode = "  ";
  a.Baud = "1";
  a.Mode = "2";
  a.Format = "G";
  a.DivertTo = " 7  ";
  a.ExtPhone = " 555,1234 ";
  // All zeros count as no capcode and give an empty column, whereas 12345 in the next record is
  // kept.
  a.ExtCapcode = "0000000000";
  // The comma shows both forms: masked it is a plain ****, shown it has to be quoted.
  a.ExtPassword = "se,cret";
  a.TimeStamp = "Y";
  a.IsGroup = "N";
  a.GroupNo = "  ";
  a.Group1 = "3 ";
  a.UserDep = "Ward 3";
  a.Supervised = true;
  a.SN = "SN1";
  DeviceRecord b = Device("0013");
  b.ExtCapcode = "12345";
  // An inactive device is still listed; only the Deleted field leaves a record out, and a blank
  // there does so just as "Y" does.
  b.Active = "N";
  DeviceRecord deleted = Device("0014");
  deleted.Deleted = "Y";
  DeviceRecord blank = Device("0015");
  blank.Deleted = " ";
  WriteRecords("Devices.DBS", std::vector<DeviceRecord>{a, b, deleted, blank}, 100);

  BuildDatabaseTable(PagerTableLines());
  const std::string rowA =
      "0012, Pager, Widearea, 0000000, 1200, 2, GOLAY, 7, \"555,1234\", , ****, Yes, Yes, No, , 3, , , , , , , , , , "
      "\"Smith, John \xE9\xFF\", Ward 3, Yes, SN1";
  const std::vector<std::string> lines = {std::string(kPagerTableHeader), rowA};
  std::string text = Table(kPagerTableName);
  EXPECT_EQ(text.substr(0, text.find("\r\n0013")), std::string(kPagerTableHeader) + "\r\n" + rowA);
  // Three line ends are the heading and two devices: the deleted record, the blank one and the 100
  // torn bytes added no row.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_NE(text.find("\r\n0013, "), std::string::npos);
  EXPECT_NE(text.find(", 12345, , "), std::string::npos);
  struct stat st{};
  ASSERT_EQ(::stat((gProgramFolder + "/Pager.txt").c_str(), &st), 0);
  // The mask drops the file type bits; what remains must let only the owner read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // An administrator's table shows the password.
  gAdminLoggedIn = true;
  // Masking happens while the table is built, so a change of login shows only after another build.
  BuildDatabaseTable(PagerTableLines());
  EXPECT_NE(Table(kPagerTableName).find(", 7, \"555,1234\", , \"se,cret\", Yes"), std::string::npos);
}

TEST_F(ReportTablesTest, AlarmAndWirelessTablesHoldEveryRecord) {
  AlarmPointRecord a1 = AlarmPointRecord::FromBytes(RecordBuffer(AlarmPointRecord::kSize));
  a1.AlarmNo = "001";
  a1.PagerNo = "0012";
  a1.Message = "  Door, open  ";
  // Repeat times are padded to two digits, "5 " becoming 05, while "00" reads None.
  a1.RepeatTime = "5 ";
  AlarmPointRecord a2 = AlarmPointRecord::FromBytes(RecordBuffer(AlarmPointRecord::kSize));  // never edited
  a2.AlarmNo = "002";
  a2.RepeatTime = "00";
  WriteRecords("System/PPM_Alarm.DBS", std::vector<AlarmPointRecord>{a1, a2}, 10);
  BuildDatabaseTable(AlarmTableLines());
  EXPECT_EQ(Table(kAlarmTableName), std::string(kAlarmTableHeader) + "\r\n001, 0012, 05, \"Door, open\"\r\n002, , None, \r\n");

  WirelessTriggerRecord w1 = WirelessTriggerRecord::FromBytes(RecordBuffer(WirelessTriggerRecord::kSize));
  w1.DeviceNo = "001";
  // Numbers are trimmed and padded to at least three digits: "12  " gives 012 and 1234 stays.
  // Device codes are padded to seven, so an unset one reads 0000000.
  w1.PagerNo = "12  ";
  w1.DeviceCode = "123";
  w1.Supervised = true;
  w1.RepeatTime = 3;
  w1.Message = "Bed 4";
  WirelessTriggerRecord w2 = WirelessTriggerRecord::FromBytes(RecordBuffer(WirelessTriggerRecord::kSize));
  w2.DeviceNo = "002";
  w2.PagerNo = "1234";
  WriteRecords("System/PPM_Wireless.DBS", std::vector<WirelessTriggerRecord>{w1, w2});
  BuildDatabaseTable(WirelessTableLines());
  EXPECT_EQ(Table(kWirelessTableName), std::string(kWirelessTableHeader) +
                                           "\r\n001, 0000123, Yes, 012, 03, Bed 4\r\n002, 0000000, No, 1234, None, \r\n");
}

// The System Monitor's rows come back from the table through the report
// engine column for column as the list showed them: a port's source with its
// comma, a message with commas and double quotes, blanks inside a quoted
// value; only line breaks become blanks (a row is one line).
TEST_F(ReportTablesTest, MonitorTableGivesEveryColumnBackWhole) {
  vb::DateParts p = Day(2026, 3, 4);
  p.hour = 15, p.minute = 6, p.second = 7;
  // Source and device number come back trimmed; messageBack is spelt out because a CR LF pair
  // becomes one blank while the double blank after the comma stays.
  struct Case {
    const char* source;
    const char* deviceNo;
    const char* message;
    const char* messageBack;
  } cases[] = {
      {"Serial Port 5, COMP1", "005", "Not open: /dev/ttyUSB4: No such file or directory",
       "Not open: /dev/ttyUSB4: No such file or directory"},
      {"  Network ", " 0012 ", "Bed 4, room 12, \"urgent\", call", "Bed 4, room 12, \"urgent\", call"},
      {"Network", "0012", "two\r\nlines,  kept", "two lines,  kept"},
      {"System", "", ",", ","},
  };
  std::vector<MonitorPrintRow> rows;
  for (const Case& c : cases) {
    MonitorPrintRow r;
    r.DateTime = vb::ToOleDate(p);
    r.Source = c.source;
    r.DeviceNo = c.deviceNo;
    r.Message = c.message;
    rows.push_back(r);
    // Each row is a second later than the last, so sorting by DateTime keeps the order of the
    // cases and row i can be checked against case i.
    ++p.second;
  }
  WriteMonitorTable(ReportTablePath(kMonitorTableName), rows);
  // Cutting at the second row's time leaves the heading and first row. Only the source is quoted,
  // as it holds a comma; the colons in the message need no quotes.
  EXPECT_EQ(Table(kMonitorTableName).substr(0, Table(kMonitorTableName).find("\r\n03/04/26 15:06:08")),
            std::string(kMonitorTableHeader) +
                "\r\n03/04/26 15:06:07, \"Serial Port 5, COMP1\", , 005, Not open: /dev/ttyUSB4: No such file or "
                "directory");

  // A report command throws while the connection is closed.
  ASSERT_TRUE(cnReports().Open());
  ReportRecordset& rs = ReportRecordsetOf(ReportCommand::Monitor);
  rs.Sort = "DateTime ASC";
  RunReportCommand(ReportCommand::Monitor);
  ASSERT_EQ(rs.RowCount(), std::size(cases));
  const int source = rs.ColumnIndex("Source"), device = rs.ColumnIndex("DeviceNo"), message = rs.ColumnIndex("Message");
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].message);
    const std::vector<std::string> row = rs.Row(i);
    ASSERT_EQ(row.size(), 5u);
    EXPECT_EQ(row[static_cast<size_t>(source)], vb::Trim(cases[i].source));
    EXPECT_EQ(row[static_cast<size_t>(device)], vb::Trim(cases[i].deviceNo));
    EXPECT_EQ(row[static_cast<size_t>(message)], cases[i].messageBack);
  }
}

}  // namespace
}  // namespace orv::test

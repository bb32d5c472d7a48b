// The report engine: filter and sort texts of every form the windows build
// and malformed ones, typed comparisons, grouping, and values that never
// reach a statement as SQL.
#include "core/work_runner.h"
#include "reports/report_connection.h"
#include "reports/report_engine.h"
#include "reports/report_filter.h"
#include "reports/report_tables.h"
#include "reports_fixture.h"

namespace orv::test {
namespace {

class ReportEngineTest : public ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    ASSERT_TRUE(cnReports().Open());
    WriteText(gProgramFolder + "/Message.txt",
              "DateTime,Source,SourceID,DeviceType,DeviceNo,Message\r\n"
              "03/01/24 00:00:00, Network, 000, Standard Device, 0005, first\r\n"
              "03/15/24 10:30:00, Alarm Point, 007, Alarm, 007, door  open\r\n"
              "03/31/24 23:59:59, Line, 000, Standard Device, 0100, it's late\r\n"
              "04/01/24 00:00:00, Network, 000, Standard Device, 0005, next month\r\n"
              "03/10/24 08:00:00, Network 50%_off, 000, Standard Device, 0012, percent\r\n"
              "03/11/24 08:00:00, Serial Port Data Stream, 003, Serial Port Data Stream, N/A, no device\r\n"
              "03/12/24 08:00:00, network, 000, Standard Device, 0005, lower case \xE9\r\n");
  }
  // The Message column of the delivered rows.
  std::vector<std::string> Messages(ReportCommand c = ReportCommand::Activity) {
    const ReportRecordset& rs = ReportRecordsetOf(c);
    std::vector<std::string> out;
    const int m = rs.ColumnIndex("message");
    for (size_t i = 0; i < rs.RowCount(); ++i) out.push_back(rs.Row(i)[static_cast<size_t>(m)]);
    return out;
  }
  std::vector<std::string> Run(const std::string& filter, const std::string& sort = "") {
    auto& rs = ReportRecordsetOf(ReportCommand::Activity);
    rs.Filter = filter;
    rs.Sort = sort;
    RunReportCommand(ReportCommand::Activity);
    return Messages();
  }
};

using V = std::vector<std::string>;

TEST_F(ReportEngineTest, FilterFormsOfTheWindows) {
  struct Case {
    const char* filter;
    V rows;  // in table order
  };
  const Case cases[] = {
      {"", V{"first", "door  open", "it's late", "next month", "percent", "no device", "lower case \xC3\xA9"}},
      {"DateTime >= '3/1/2024' AND DateTime < '4/1/2024' ",
       V{"first", "door  open", "it's late", "percent", "no device", "lower case \xC3\xA9"}},
      // Undelimited dates, and a time of day.
      {"DateTime >= 3/15/2024 AND DateTime < 4/1/2024 ", V{"door  open", "it's late"}},
      {"DateTime >= '3/15/2024 10:30:00 AM' AND DateTime < 3/31/2024 11:59:59 PM ", V{"door  open"}},
      // Numbers compare by value, quoted or not; "N/A" meets no numeric condition.
      {"DeviceNo >= 0005 AND DeviceNo <= 0012 AND DateTime >= '3/1/2024' AND DateTime < '4/1/2024' ",
       V{"first", "door  open", "percent", "lower case \xC3\xA9"}},
      {"DeviceNo >= '0001' AND DeviceNo <= '9999' ",
       V{"first", "door  open", "it's late", "next month", "percent", "lower case \xC3\xA9"}},
      {"DeviceNo = '0005'", V{"first", "next month", "lower case \xC3\xA9"}},
      {"DeviceNo = 5.0", V{"first", "next month", "lower case \xC3\xA9"}},
      {"DeviceNo <> 5", V{"door  open", "it's late", "percent"}},
      // LIKE on the stored text, without regard to case; texts equal without regard to case.
      {"DateTime >= '3/1/2024' AND DateTime < '4/1/2024' AND Source LIKE 'Network%' ",
       V{"first", "percent", "lower case \xC3\xA9"}},
      {"Source LIKE 'network 50[%][_]%'", V{"percent"}},
      {"Source LIKE 'Network 5_[%]%'", V{"percent"}},
      {"Source LIKE 'Network 5[_]%'", V{}},
      {"Message LIKE '%it''s%'", V{"it's late"}},
      {"Message LIKE '%\xC3\xA9'", V{"lower case \xC3\xA9"}},
      {"source = 'NETWORK'", V{"first", "next month", "lower case \xC3\xA9"}},
      // OR between parenthesised groups, with the doubled blanks the windows write.
      {"(DateTime >= '3/1/2024' AND DateTime < '4/1/2024'  AND Source = 'Line') OR (DateTime >= '3/1/2024' AND "
       "DateTime < '4/1/2024'  AND Source = 'Line') ",
       V{"it's late"}},
      {"(DeviceNo >= 0005 AND DeviceNo <= 0100  AND Source = 'Alarm Point') ", V{"door  open"}},
      // A quote is data, not SQL.
      {"Message = 'x'' OR 1=1 --'", V{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(Run(c.filter), c.rows);
  }
}

TEST_F(ReportEngineTest, MalformedFiltersAndSortsAreErrorsNotReports) {
  const char* filters[] = {
      "DeviceNo >=",                     // no value
      "DeviceNo >= 'abc'",               // not a number
      "DeviceNo >= ",                    // blank box
      "DateTime >= '13/45/2024'",        // not a date
      "Nothing = 1",                     // not a column of the table
      "DeviceNo = 1 AND",                // dangling AND
      "(DeviceNo = 1",                   // unclosed group
      "DeviceNo = 1)",                   // stray parenthesis
      "Message LIKE 'it's'",             // undoubled quote
      "Message LIKE abc",                // LIKE without quotes
      "DeviceNo == 1",                   // unknown operator
      "1 = 1",                           // no column
      "DeviceNo = 1; DROP TABLE r0",     // not a filter
      "Source = 'a' OR",                 // dangling OR
  };
  for (const char* f : filters) {
    SCOPED_TRACE(f);
    auto& rs = ReportRecordsetOf(ReportCommand::Activity);
    rs.Filter = f;
    rs.Sort = "";
    EXPECT_THROW(RunReportCommand(ReportCommand::Activity), vb::VbException);
    EXPECT_FALSE(rs.IsOpen());
  }
  for (const char* s : {"DeviceNo UP", "Nothing ASC", "DeviceNo ASC,", ", DeviceNo", "DeviceNo; DROP"}) {
    SCOPED_TRACE(s);
    auto& rs = ReportRecordsetOf(ReportCommand::Activity);
    rs.Filter = "";
    rs.Sort = s;
    EXPECT_THROW(RunReportCommand(ReportCommand::Activity), vb::VbException);
  }
  // A missing table and a closed connection.
  ReportRecordsetOf(ReportCommand::Activity).Sort = "";
  DeleteReportTable(kFailedTableName);
  ASSERT_TRUE(AwaitOwnedWork(std::chrono::seconds(10)));
  EXPECT_THROW(RunReportCommand(ReportCommand::FailedMessages), vb::VbException);
  cnReports().Close();
  EXPECT_THROW(RunReportCommand(ReportCommand::Activity), vb::VbException);
}

TEST_F(ReportEngineTest, SortsByTypedValue) {
  EXPECT_EQ(Run("DateTime < '4/1/2024'", "DeviceNo ASC, DateTime DESC"),
            (V{"no device", "lower case \xC3\xA9", "first", "door  open", "percent", "it's late"}));
  EXPECT_EQ(Run("", "DateTime DESC"),
            (V{"next month", "it's late", "door  open", "lower case \xC3\xA9", "no device", "percent", "first"}));
  EXPECT_EQ(Run("DeviceNo = 5", "Source ASC, DateTime ASC"), (V{"first", "lower case \xC3\xA9", "next month"}));
}

TEST_F(ReportEngineTest, GroupedCommandBindsThePeriodAndGroupsByDeviceTypeAndSource) {
  auto& rs = ReportRecordsetOf(ReportCommand::StatisticsGroup);
  rs.Filter = "";
  rs.Sort = "DeviceNo DESC, DeviceType ASC, Source ASC";
  vb::DateParts from, to;
  from.year = 2024, from.month = 3, from.day = 1, from.hour = 0;
  to = from;
  to.month = 4;
  RunReportCommand(ReportCommand::StatisticsGroup, vb::ToOleDate(from), vb::ToOleDate(to));
  ASSERT_EQ(rs.Groups().size(), 5u);
  const int m = rs.ColumnIndex("Message");
  std::vector<std::string> got;
  for (size_t gi = 0; gi < rs.Groups().size(); ++gi) {
    const auto& g = rs.Groups()[gi];
    std::string line = g.deviceNo + "|" + g.source + ":";
    EXPECT_EQ(rs.GroupRows(gi).size(), g.count);
    for (size_t r : rs.GroupRows(gi)) line += " " + rs.Row(r)[static_cast<size_t>(m)];
    got.push_back(line);
  }
  // Sources that differ only in case form one group; "N/A" sorts below every number.
  EXPECT_EQ(got, (V{"0100|Line: it's late", "0012|Network 50%_off: percent", "007|Alarm Point: door  open",
                    "0005|Network: first lower case \xC3\xA9", "N/A|Serial Port Data Stream: no device"}));
  rs.Filter = "DeviceNo >= 0005 AND DeviceNo <= 0010 AND Source LIKE 'Network%' ";
  rs.Sort = "Source DESC, DeviceNo ASC, Source ASC";
  RunReportCommand(ReportCommand::StatisticsGroup, vb::ToOleDate(from), vb::ToOleDate(to));
  ASSERT_EQ(rs.Groups().size(), 1u);
  EXPECT_EQ(rs.Groups()[0].count, 2u);
  rs.Filter = "Message LIKE 'x%'";  // not a column of the group rows
  EXPECT_THROW(RunReportCommand(ReportCommand::StatisticsGroup, 0, 1e6), vb::VbException);
}

// A group gathers rows whose device number texts differ ("5", "0005") and
// whose sources differ in case: its count, its rows in date order across
// them, and a filter on the stored text that lets only some of them through.
TEST_F(ReportEngineTest, GroupedCommandJoinsTheSpellingsOfOneDevice) {
  WriteText(gProgramFolder + "/Message.txt",
            "DateTime,Source,SourceID,DeviceType,DeviceNo,Message\r\n"
            "03/05/24 00:00:00, Network, 000, Standard Device, 0005, b\r\n"
            "03/02/24 00:00:00, NETWORK, 000, Standard Device, 5, a\r\n"
            "03/09/24 00:00:00, network, 000, standard device, 0005, d\r\n"
            "03/07/24 00:00:00, Network, 000, Standard Device, 5, c\r\n"
            "02/28/24 00:00:00, Network, 000, Standard Device, 5, before\r\n"
            "N/A, Network, 000, Standard Device, 5, no date\r\n"
            "03/03/24 00:00:00, Network, 000, Standard Device, n/a, lower\r\n"
            "03/04/24 00:00:00, Network, 000, Standard Device, N/A, upper\r\n");
  auto& rs = ReportRecordsetOf(ReportCommand::StatisticsGroup);
  vb::DateParts from, to;
  from.year = 2024, from.month = 3, from.day = 1, from.hour = 0;
  to = from;
  to.month = 4;
  const int m = [&] {
    rs.Filter = "";
    rs.Sort = "DeviceNo ASC, DeviceType ASC, Source ASC";
    RunReportCommand(ReportCommand::StatisticsGroup, vb::ToOleDate(from), vb::ToOleDate(to));
    return rs.ColumnIndex("Message");
  }();
  auto groups = [&] {
    std::vector<std::string> got;
    for (size_t gi = 0; gi < rs.Groups().size(); ++gi) {
      const auto& g = rs.Groups()[gi];
      std::string line = g.deviceNo + "|" + g.deviceType + "|" + g.source + "|" + std::to_string(g.count) + ":";
      for (size_t r : rs.GroupRows(gi)) line += " " + rs.Row(r)[static_cast<size_t>(m)];
      got.push_back(line);
    }
    return got;
  };
  // Texts that are not numbers stay apart as they are spelt; the group's
  // texts are the least of its spellings.
  EXPECT_EQ(groups(), (V{"N/A|Standard Device|Network|1: upper", "n/a|Standard Device|Network|1: lower",
                         "0005|Standard Device|NETWORK|4: a b c d"}));
  rs.Filter = "DeviceNo LIKE '00%' AND Source = 'network'";
  RunReportCommand(ReportCommand::StatisticsGroup, vb::ToOleDate(from), vb::ToOleDate(to));
  EXPECT_EQ(groups(), (V{"0005|Standard Device|Network|2: b d"}));
  rs.Filter = "DeviceNo = 5 AND Source LIKE 'NET%' AND DeviceType = 'STANDARD DEVICE'";
  RunReportCommand(ReportCommand::StatisticsGroup, vb::ToOleDate(from), vb::ToOleDate(to));
  EXPECT_EQ(groups(), (V{"0005|Standard Device|NETWORK|4: a b c d"}));
  // A period with none of the rows gives no group.
  RunReportCommand(ReportCommand::StatisticsGroup, vb::ToOleDate(to), vb::ToOleDate(to) + 30);
  EXPECT_TRUE(rs.Groups().empty());
}

TEST_F(ReportEngineTest, TypedInputBecomesALiteral) {
  EXPECT_EQ(FilterLiteral("it's 50%_[x]"), "it''s 50[%][_][[]x]");
  EXPECT_EQ(Run("Source LIKE '" + FilterLiteral("Network 50%_") + "%'"), V{"percent"});
  EXPECT_EQ(Run("Message LIKE '%" + FilterLiteral("it's") + "%'"), V{"it's late"});
  EXPECT_EQ(TableTextToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(TableTextToUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
  // A byte the code page leaves undefined stays the control character of
  // its number, as every other reader of the tables takes it.
  EXPECT_EQ(TableTextToUtf8("a\x81" "b"), "a\xC2\x81" "b");
}

TEST_F(ReportEngineTest, ATableWithItsHeaderOnlyGivesNoRows) {
  WriteText(gProgramFolder + "/Alarm.txt", "AlarmNo, PagerNo, RepeatTime, Message\r\n");
  auto& rs = ReportRecordsetOf(ReportCommand::AlarmDB);
  rs.Filter = "AlarmNo >= 001 AND AlarmNo <= 500 AND PagerNo >= 0000 AND PagerNo <= 9999 ";
  rs.Sort = "AlarmNo ASC";
  RunReportCommand(ReportCommand::AlarmDB);
  EXPECT_TRUE(rs.IsOpen());
  EXPECT_EQ(rs.RowCount(), 0u);
  EXPECT_EQ(rs.Columns(), (V{"AlarmNo", "PagerNo", "RepeatTime", "Message"}));
}

}  // namespace
}  // namespace orv::test

// The row texts of the trigger lists (the hand-over to the edit dialogs),
// read from record files written from the layouts, and the shared checks.
#include "triggers/trigger_tables.h"

#include <gtest/gtest.h>

#include "core/installation.h"
#include "records/record_fixtures.h"
#include "records/tables.h"

namespace orv {
namespace {

using test::Fix;

// The bits of the double 20.5 / 24, which has no exact binary form: the stored value lies just
// under 20:30, and the row must still show 08:30 PM, not 08:29.
constexpr uint64_t kHalfPastEightPm = 0x3FEB555555555555ULL;  // 20:30 / 24

class TriggerRowsTest : public test::DataFolderTest {};

// The separator goes before each text but the first, so empty texts stay visible as adjacent bars:
// "a", "", "b" gives "a||b". An empty vector gives an empty string.
std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) out += (i ? "|" : "") + v[i];
  return out;
}

TEST_F(TriggerRowsTest, RowTextsOfEachTable) {
  // Each file below holds two records, so the limits are set to match before any table is loaded.
  gMaxAlarmPoints = gMaxDataStreamMessages = gMaxWirelessMessages = 2;
  // Alarm point 1: device 12, repeat 5, elevated (the loader reads a
  // priority 0 as 1). Text fields left as zero bytes read as blanks.
  test::WriteBytes(data.file("System/PPM_Alarm.DBS"),
                   test::Concat({Fix(300)
                                     .text(0, "001", 3)
                                     .text(28, "12", 4)
                                     .text(32, "  Fire  ", 200)
                                     .text(232, "05", 2)
                                     .u8(252, 1)
                                     .u8(253, 127)
                                     .text(270, "Y", 1)
                                     .u8(271, 0)
                                     .text(272, "N", 1)
                                     .i16(273, -1)
                                     .text(275, "0007", 4)
                                     .i16(279, 30),
                                 Fix(300).text(0, "002", 3).text(232, "0 ", 2).u8(271, 9).text(272, "Y", 1)}));
  // The second record has blanks for its device and zero bytes after it: the row must turn these
  // into 0000 and Source, where the first record gives 0044 and 3.
  test::WriteBytes(data.file("System/PPM_DataStream.DBS"),
                   test::Concat({Fix(360)
                                     .text(0, "001", 3)
                                     .text(3, "0044", 4)
                                     .text(207, " ALARM ", 50)
                                     .text(257, "Y", 1)
                                     .u8(258, 3)
                                     .i16(259, -1),
                                 Fix(360).text(0, "002", 3).text(3, "    ", 4)}));
  // Short digit texts are filled up with zeros in the row: "12345" in a field of 7 comes out as
  // 0012345. The two times are written as raw bits, so the loader meets exactly these doubles.
  test::WriteBytes(data.file("System/PPM_Wireless.DBS"),
                   test::Concat({Fix(383)
                                     .text(0, "001", 3)
                                     .text(3, "Lobby", 25)
                                     .text(28, "0002", 4)
                                     .i16(232, 10)
                                     .text(234, "12345", 7)
                                     .i16(241, -1)
                                     .text(243, "0003", 4)
                                     .i32(247, 1440)
                                     .u8(263, 3)
                                     .u8(264, 62)
                                     .f64bits(265, kHalfPastEightPm)
                                     .f64bits(273, test::kOneAm)
                                     .text(281, "Y", 1)
                                     .text(286, "0000077", 7)
                                     .text(293, "6", 1)
                                     .i16(302, 15),
                                 Fix(383).text(0, "002", 3).text(293, "1", 1).i16(302, 15)}));
  // Bytes 3 to 27 are left unwritten in both records. The expected rows keep that field as a run
  // of blanks, while the unwritten name of the second record comes out empty.
  test::WriteBytes(data.file("System/PPM_WirelessLocator.DBS"),
                   test::Concat({Fix(329).text(0, "001", 3).text(28, "Hall", 200).text(228, "Y", 1),
                                 Fix(329).text(0, "002", 3).text(228, "N", 1)}));
  // Each row is the joined texts of one record, so a column's position counts as much as its text.
  // Alarm point 2 leaves the number at 279 zero and still expects 0015, where alarm point 1 stores
  // 30 and expects 0030.
  struct Case {
    const TriggerTable& table;
    size_t index;
    const char* row;
  } cases[] = {
      {AlarmPointTable(), 0, "001|0012|5  Min.|Fire|1 - Min|No|Yes|Yes|0007|0030"},
      {AlarmPointTable(), 1, "002|0000|None||9 - Max|Yes|No|No|0000|0015"},
      {DataStreamTable(), 0, "001|0044|ALARM||3|No|Yes|0|1"},
      {DataStreamTable(), 1, "002|0000|||Source|No|No|0|0"},
      {WirelessTable(), 0,
       "001|0012345|0002||10  Min.||Source|No|Yes|No|0000|Yes|0003|1440|No|0000|Lobby|"
       "Active in Following Days and Hours|62|08:30 PM|01:00 AM|No|0000077|6|No|No|0000|0015"},
      {LocatorTable(), 0, "001|                         |Hall|Yes"},
      {LocatorTable(), 1, "002|                         ||No"},
  };
  for (const Case& c : cases) {
    // The row texts come from the loaded records, so a failed load ends the test here. A table
    // with two cases is loaded again for the second.
    ASSERT_TRUE(c.table.load()) << c.table.caption;
    std::vector<std::string> row = c.table.rowTexts(c.index);
    // The joined string alone can't tell two columns from one text that holds a bar; the count
    // can, and it also ties the row to the table's column list.
    EXPECT_EQ(row.size(), c.table.columns.size()) << c.table.caption;
    EXPECT_EQ(Join(row), c.row) << c.table.caption;
  }
}

// The arguments are the plan, the chosen days, and the From and To hours as fractions of a day.
// Note that ten is 10 PM (22 / 24).
TEST(TriggerChecks, PlanChecks) {
  const double ten = 22 / 24.0, six = 6 / 24.0;
  // Plan 1 passes with no day chosen and equal hours; plan 2 with the same values is refused for
  // its days.
  EXPECT_EQ(CheckActivationPlan(1, 0, 0, 0).notice.text, "");
  EXPECT_EQ(CheckActivationPlan(2, 0, 0, 0).notice.text, "Please select days.");
  EXPECT_EQ(CheckActivationPlan(2, 0, 0, 0).notice.focus, "chkWeekday0");
  // With a day chosen, plan 4 passes though both hours are 0, while plan 3 below is refused for
  // two equal hours.
  EXPECT_EQ(CheckActivationPlan(4, 1, 0, 0).notice.text, "");
  EXPECT_EQ(CheckActivationPlan(3, 1, six, six).notice.text, "From Hour cannot be same as To Hour.");
  // From (about 0.917) is later than To (0.25), so the span runs past midnight. That is put as a
  // question to confirm, not refused.
  PlanCheck next = CheckActivationPlan(5, 1, ten, six);
  EXPECT_TRUE(next.question);
  EXPECT_EQ(next.notice.text, "Activation Plan will apply from 10:00 PM to 06:00 AM the next day. Continue?");
  EXPECT_EQ(next.notice.defaultButton, 6);
  EXPECT_EQ(next.notice.focus, "dtpToHour");
  // A stored time shows its minute: seconds and a date part left out.
  EXPECT_EQ(HourText(20.5 / 24), "08:30 PM");
  // 12:00:30 is minute 720.5 and must give 720: the seconds are cut off, not rounded up.
  EXPECT_EQ(MinuteOfDay((12 * 3600 + 30) / 86400.0), 720);
  // The two whole days drop out, and 0.25 * 1440 leaves 360.
  EXPECT_EQ(MinuteOfDay(2.25), 360);
  // Empty input stays empty and isn't filled up to 0000.
  EXPECT_EQ(Digits("", 4), "");
  EXPECT_EQ(Digits("12", 4), "0012");
  // A number too long for the width becomes the largest that fits, not its first or last four
  // digits.
  EXPECT_EQ(Digits("123456", 4), "9999");
  // The line break and the outer blanks go, which leaves "ab", then blanks fill it up to the width
  // of 5.
  EXPECT_EQ(TriggerFieldText(" a\r\nb ", 5), "ab   ");
}

}  // namespace
}  // namespace orv

// Telephone and meet-me line records: rows from the loaded tables, the
// restart question's rule and byte-exact saves at the record's number.
#include "setup/line_settings.h"

#include "core/installation.h"
#include "core/message.h"
#include "core/windows1252.h"
#include "records/record_fixtures.h"
#include "records/tables.h"

namespace orv {
namespace {

using test::Bytes;
using test::Fix;

// Checks how telephone and meet-me line settings pass between fixed-length record files, global
// tables and display rows. The global line or jack count is set before a load, because the load
// creates or extends the file to match it. A save takes the values shown before, the new values
// and a row that it updates in place. The raw file is then read back, since file, row and global
// table can differ until the next load.
class LineSettingsTest : public test::DataFolderTest {
 protected:
  std::string pabxFile() const { return data.file("System/CfgPABX.DBS"); }
  std::string lineFile() const { return data.file("System/CfgLine.DBS"); }
  // The range must lie inside b: the iterators are not checked, so a short file would read past
  // its end.
  static Bytes Slice(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }
};

TEST_F(LineSettingsTest, AMissingTelephoneFileIsCreatedAndListedWithNamesAndPriorities) {
  gMaxPABXLines = 3;
  std::vector<PabxLineRow> rows;
  ASSERT_TRUE(LoadPABXLineRows(rows));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].line, "02");
  // The description keeps the padding of its 25-character field, while the empty password comes
  // back as an empty string.
  EXPECT_EQ(rows[1].description, "Line 02                  ");
  EXPECT_EQ(rows[1].type, "Dial In");
  EXPECT_EQ(rows[1].password, "");
  EXPECT_EQ(rows[1].priority, "1 - Min");
  // Three lines at 100 bytes a record give 300 bytes.
  EXPECT_EQ(test::ReadBytes(pabxFile()).size(), 300u);
  EXPECT_EQ(MaskedPassword("1234"), "****");
}

TEST_F(LineSettingsTest, TelephoneSaveWritesOneRecordAndKeepsTheRunningType) {
  gMaxPABXLines = 3;
  Fix spare(100);
  // Record layout: line number at 0, description at 2, type at 27, priority at 28, password at 29
  // to 38, then 61 spare bytes from 39.
  spare.text(0, "02", 2).text(2, "Front desk", 25).text(27, "1", 1).text(28, "5", 1).text(29, "4711", 10);
  // Recognisable text in the spare area, so that a save which blanked or rebuilt those bytes would
  // fail the comparison below.
  spare.raw(39, "kept spare bytes");
  test::WriteBytes(pabxFile(), test::Concat({Fix(100).text(0, "01", 2), spare, Fix(100).text(0, "03", 2)}));
  std::vector<PabxLineRow> rows;
  ASSERT_TRUE(LoadPABXLineRows(rows));
  EXPECT_EQ(rows[1].password, "4711");
  // A middle priority shows as the bare digit; the ends of the scale carry a word, as in "1 - Min"
  // and "9 - Max".
  EXPECT_EQ(rows[1].priority, "5");
  const Bytes before = test::ReadBytes(pabxFile());

  struct Case {
    PabxLineEdit edit;
    int question;
  };
  PabxLineRow row = rows[1];
  const PabxLineEdit shown{"Front desk", 1, "4711", "5"};
  // Description and priority can change without a question (0). A changed type gives 1, even when
  // the password changes too, and a changed password alone gives 2.
  EXPECT_EQ(PabxRestartQuestionFor(shown, {"New name", 1, "4711", "9 - Max"}), 0);
  EXPECT_EQ(PabxRestartQuestionFor(shown, {"Front desk", 2, "", "5"}), 1);
  EXPECT_EQ(PabxRestartQuestionFor(shown, {"Front desk", 2, "1", "5"}), 1);  // one question for both
  EXPECT_EQ(PabxRestartQuestionFor(shown, {"Front desk", 1, " 12 ", "5"}), 2);

  // The description loses its line break and outer blanks, leaving "Lobby phone" with one space
  // between the words.
  ASSERT_TRUE(SavePABXLineRecord(WriteScope::Server(), shown, {"  Lobby\r\n phone ", 2, "", "9 - Max"}, row));
  Bytes after = test::ReadBytes(pabxFile());
  ASSERT_EQ(after.size(), 300u);
  EXPECT_EQ(Slice(after, 0, 100), Slice(before, 0, 100));
  EXPECT_EQ(Slice(after, 200, 100), Slice(before, 200, 100));
  // Priority "9 - Max" is stored as its digit alone. The spare bytes are taken from the old file
  // at 139, which is 100 + 39, for the remaining 61 bytes.
  Bytes expect = Fix(100)
                     .text(0, "02", 2)
                     .text(2, "Lobby phone", 25)
                     .text(27, "2", 1)
                     .text(28, "9", 1)
                     .text(29, "", 10)
                     .raw(39, std::string(reinterpret_cast<const char*>(before.data() + 139), 61));
  EXPECT_EQ(Slice(after, 100, 100), expect);
  // The table keeps the old type although the file and the row already have the new one; the
  // description, in contrast, is updated in the table at once.
  EXPECT_EQ(gPABXLines[1].LineType, "1");  // until the next load
  EXPECT_EQ(gPABXLines[1].LineDescription, "Lobby phone              ");
  EXPECT_EQ(row.type, "Dial Out");
  EXPECT_EQ(row.priority, "9 - Max");
  EXPECT_EQ(row.description, "Lobby phone              ");
  ASSERT_TRUE(LoadPABXLineRows(rows));
  EXPECT_EQ(rows[1].type, "Dial Out");
}

TEST_F(LineSettingsTest, ARecordFileThatCannotBeWrittenIsReportedAndNothingChanges) {
  gMaxPABXLines = 2;
  std::vector<PabxLineRow> rows;
  ASSERT_TRUE(LoadPABXLineRows(rows));
  // The guard comes after the load, because the load has to create the file first.
  test::ImmutableGuard guard(pabxFile());
  if (!guard.ok()) GTEST_SKIP() << "no immutable flag on this file system";
  // A copy, so that rows[0] still holds the loaded values to compare with after the failed save.
  PabxLineRow row = rows[0];
  EXPECT_FALSE(SavePABXLineRecord(WriteScope::Server(), {"Line 01", 1, "", "1 - Min"}, {"x", 1, "", "1 - Min"}, row));
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Please confirm that the file " + PathInText(data.path()) +
                                        "/System/CfgPABX.DBS exists and that you have the appropriate access "
                                        "permissions.");
  EXPECT_EQ(sim.messages[0].icon, kIconCritical);
  EXPECT_NE(logText().find("ID33"), std::string::npos);
  EXPECT_EQ(row.description, rows[0].description);
  EXPECT_EQ(gPABXLines[0].LineDescription, "Line 01                  ");
}

TEST_F(LineSettingsTest, AMeetMeRecordFileThatCannotBeWrittenIsReportedAndTheRowStays) {
  // Four jacks make two in/out pairs: 01 with 02, and 03 with 04.
  gMaxMeetMeJacks = 4;
  std::vector<MeetMeLineRow> rows;
  ASSERT_TRUE(LoadMeetMeLineRows(rows));
  const Bytes before = test::ReadBytes(lineFile());
  test::ImmutableGuard guard(lineFile());
  if (!guard.ok()) GTEST_SKIP() << "no immutable flag on this file system";
  MeetMeLineRow row = rows[1];
  EXPECT_FALSE(SaveMeetMeLineRecord(WriteScope::Server(), {"Jack 03", "Jack 04", "0", "", ""},
                                    {"In", "Out", "30", "123", "45"}, row));
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Please confirm that the file " + PathInText(data.path()) +
                                        "/System/CfgLine.DBS exists and that you have the appropriate access "
                                        "permissions.");
  EXPECT_EQ(sim.messages[0].icon, kIconCritical);
  EXPECT_NE(logText().find("ID31"), std::string::npos);
  EXPECT_EQ(row.jackInDescription, rows[1].jackInDescription);
  EXPECT_EQ(row.timeout, rows[1].timeout);
  // The failed save must leave the file unchanged byte for byte, not just the row.
  EXPECT_EQ(test::ReadBytes(lineFile()), before);
}

TEST_F(LineSettingsTest, MeetMePairsAreCreatedAppendedAndSavedAtTheRowsJack) {
  gMaxMeetMeJacks = 4;
  std::vector<MeetMeLineRow> rows;
  ASSERT_TRUE(LoadMeetMeLineRows(rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].jackIn, "03");
  EXPECT_EQ(rows[1].jackOutDescription, "Jack 04                  ");
  // Loaded timeouts keep their three-character width and extensions their five, hence the trailing
  // blanks.
  EXPECT_EQ(rows[1].timeout, "0  ");
  EXPECT_EQ(rows[1].timeoutExt, "     ");
  // More jacks: the appended pair has a 60 s timeout, the others stay.
  gMaxMeetMeJacks = 6;
  ASSERT_TRUE(LoadMeetMeLineRows(rows));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].timeout, "60 ");
  EXPECT_EQ(rows[1].timeout, "0  ");
  const Bytes before = test::ReadBytes(lineFile());

  MeetMeLineRow row = rows[1];
  row.jackOut = "09";  // the stored line-out jack does not count
  // The row's pair 03/04 is the second record, so the write lands at byte 67 and stores 04, not
  // the 09 put in the row.
  ASSERT_TRUE(SaveMeetMeLineRecord(WriteScope::Server(), {"Jack 03", "Jack 04", "0", "", ""},
                                   {" In ", "Out", "60", " 123 ", "45"}, row));
  Bytes after = test::ReadBytes(lineFile());
  ASSERT_EQ(after.size(), 3u * 67);
  EXPECT_EQ(Slice(after, 0, 67), Slice(before, 0, 67));
  EXPECT_EQ(Slice(after, 134, 67), Slice(before, 134, 67));
  // The timeout is zero-filled to three digits in the file, "060", while the saved row shows "60".
  Bytes expect = Fix(67)
                     .text(0, "03", 2)
                     .text(2, "In", 25)
                     .text(27, "04", 2)
                     .text(29, "Out", 25)
                     .text(54, "060", 3)
                     .text(57, "123", 5)
                     .text(62, "45", 5);
  EXPECT_EQ(Slice(after, 67, 67), expect);
  EXPECT_EQ(row.timeout, "60");
  EXPECT_EQ(row.jackOut, "04");
  EXPECT_EQ(gMeetMeLines[1].JackInDescription, "Jack 03                  ");  // until the next load

  // An empty timeout is stored as three blanks at 67 + 54 = 121, not as "000". The row shows "0"
  // after the save, but the next load returns the blanks as they are.
  ASSERT_TRUE(SaveMeetMeLineRecord(WriteScope::Server(), {"In", "Out", "60", "123", "45"}, {"", "", "", "", ""}, row));
  after = test::ReadBytes(lineFile());
  EXPECT_EQ(Slice(after, 67 + 54, 3), Bytes(3, ' '));
  EXPECT_EQ(row.timeout, "0");
  ASSERT_TRUE(LoadMeetMeLineRows(rows));
  EXPECT_EQ(rows[1].timeout, "   ");
}

}  // namespace
}  // namespace orv

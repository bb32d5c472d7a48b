// The copy-to-range fields and checks of the record list windows, and the
// staged save that leaves the table alone when the write fails.
#include "records/record_lists.h"

#include <gtest/gtest.h>

#include "core/globals.h"
#include "core/vb.h"
#include "core/windows1252.h"
#include "records/data_files.h"
#include "records/record_fixtures.h"
#include "records/tables.h"

namespace orv {
namespace {

TEST(RecordListRules, CopyChecksInTheirOrder) {
  struct Case {
    const char *from, *to;
    long source;
    int capacity;
    const char* text;
    int defaultButton, icon;
    const char* focus;
  } cases[] = {
      {"", "005", 3, 25, "Please enter message number.", 0, 16, "txtMessageFromID"},
      {"000", "005", 3, 25, "Please enter message number.", 0, 16, "txtMessageFromID"},
      {"abc", "005", 3, 25, "Please enter message number.", 0, 16, "txtMessageFromID"},
      {"004", "  ", 3, 25, "Please enter message number.", 0, 16, "txtMessageToID"},
      {"005", "009", 7, 25,
       "Copied message can not be within the target messages range (message can not be copied in to itself).", 1, 48,
       "txtMessageToID"},
      {"008", "006", 3, 25, "Invalid target messages range. Lower end can not be higher than upper end.", 1, 48,
       "txtMessageToID"},
      {"020", "030", 3, 25,
       "Invalid target messages range. Upper end can not be higher than number of supported messages.", 1, 48,
       "txtMessageToID"},
      {"008", "012", 3, 25, "", 0, 16, ""},
      {"002", "999", 1, 999, "", 0, 16, ""},
  };
  for (const Case& c : cases) {
    RecordNotice n = CheckCopyRange(c.from, c.to, c.source, c.capacity);
    EXPECT_EQ(n.text, c.text) << c.from << ".." << c.to;
    if (!n.text.empty()) {
      EXPECT_EQ(n.buttons, 0);
      EXPECT_EQ(n.defaultButton, c.defaultButton) << c.text;
      EXPECT_EQ(n.icon, c.icon) << c.text;
      EXPECT_EQ(n.focus, c.focus) << c.text;
    }
  }
  RecordNotice q = CopyConfirmation("008", "012");
  EXPECT_EQ(q.text, "Are you sure you want to copy the selected message to messages 008 through 012 ?");
  EXPECT_EQ(q.buttons, 4);
  EXPECT_EQ(q.defaultButton, 7);
  EXPECT_EQ(q.icon, 32);
}

TEST(RecordListRules, FieldsProposedAndCorrected) {
  EXPECT_EQ(ProposedCopyTarget("007", false), "008");
  EXPECT_EQ(ProposedCopyTarget("025", true), "000");
  EXPECT_EQ(CorrectCopyFrom("30", 25), "001");
  EXPECT_EQ(CorrectCopyTo("30", 25), "025");
  EXPECT_EQ(CorrectCopyTo("7", 25), "007");
  // Empty or pasted text neither fails nor copies.
  EXPECT_EQ(CorrectCopyFrom("", 25), "000");
  EXPECT_EQ(CorrectCopyTo("x1", 25), "000");
  EXPECT_EQ(CorrectCopyTo("99999999999999999999", 999), "999");
}

class StagedSaveTest : public test::DataFolderTest {};

TEST_F(StagedSaveTest, FailedWriteChangesNothingButTheLogAndTheMessage) {
  static const std::vector<RecordFieldInfo> kLayout = {{"All", 0, 10, "Text"}};
  RecordBuffer shown(10), bytes(10);
  bytes.setText(0, 10, "0123456789");
  bool committed = false;
  // The folder is missing: the write fails, commit never runs.
  gDatabasePath = data.file("gone");
  EXPECT_FALSE(SaveRecordChanges(WriteScope::Server(), DataRecord("System/X.DBS", 2, "ID99"), kLayout, shown, bytes,
                                 [&](const RecordBuffer&) { committed = true; }));
  EXPECT_FALSE(committed);
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Please confirm that the file " + PathInText(data.file("gone") + "/System/X.DBS") +
                                        " exists and that you have the appropriate access permissions.");
  EXPECT_EQ(sim.messages[0].icon, 16);
  EXPECT_NE(logText().find("ID99"), std::string::npos);
  // In place: record 2 lands at its offset, then commit runs with it.
  gDatabasePath = data.path();
  RecordBuffer written;
  EXPECT_TRUE(SaveRecordChanges(WriteScope::Server(), DataRecord("System/X.DBS", 2, "ID99"), kLayout, shown, bytes,
                                [&](const RecordBuffer& w) { written = w; }));
  EXPECT_EQ(written.bytes(), bytes.bytes());
  std::string text = test::ReadText(data.file("System/X.DBS"));
  ASSERT_EQ(text.size(), 20u);
  EXPECT_EQ(text.substr(10), "0123456789");
}

// A Save writes the record the file holds with only the fields the user
// changed on screen: the baseline is the record as the window built it from
// its controls right after loading, so what a control could not show as
// stored (leading blanks, a priority its list lacks) never reaches the file,
// nor does a table entry older than the file (the partner server rewrote the
// record since the table was loaded). The table entry is then the record
// written, as a new load of the file would read it. A record the file does
// not hold whole is written as edited, never filled with the zeros past the
// end of the file.
TEST_F(StagedSaveTest, ChangesGoOverTheStoredRecordOnlyWhereTheUserChangedThem) {
  const std::string path = data.file("System/PPM_Voice.DBS");
  VoiceMessageRecord stored;
  stored.MessageNo = "001";
  stored.Description = vb::FixedWidth("  Lobby", 25);
  stored.Active = "y";
  stored.Priority = 12;
  stored.Spare = std::string(70, '\0');
  test::WriteBytes(path, stored.ToBytes().bytes());
  // The table as loaded before the partner server rewrote the record.
  VoiceMessageRecord entry = stored;
  entry.Active = "N";
  entry.Spare = std::string(70, ' ');
  // The window's controls gave it back otherwise again.
  VoiceMessageRecord shown = entry;
  shown.Description = vb::FixedWidth("Lobby", 25);
  shown.Priority = 9;

  // Nothing changed: the bytes read, and the table entry is the record.
  VoiceMessageRecord table = entry;
  ASSERT_TRUE(
      SaveRecordChanges(WriteScope::Server(), DataRecord(datafiles::kVoiceFile, 1, "ID99"), table, shown, shown));
  EXPECT_EQ(test::ReadBytes(path), stored.ToBytes().bytes());
  EXPECT_EQ(table.ToBytes().bytes(), stored.ToBytes().bytes());

  // The user changed the priority: that byte only, in the file and the table.
  table = entry;
  VoiceMessageRecord edited = shown;
  edited.Priority = 3;
  bool committed = false;
  ASSERT_TRUE(SaveRecordChanges(WriteScope::Server(), DataRecord(datafiles::kVoiceFile, 1, "ID99"), table, shown,
                                edited, [&] { committed = table.Priority == 3; }));
  EXPECT_TRUE(committed);
  VoiceMessageRecord expected = stored;
  expected.Priority = 3;
  EXPECT_EQ(test::ReadBytes(path), expected.ToBytes().bytes());
  EXPECT_EQ(table.ToBytes().bytes(), expected.ToBytes().bytes());

  // Record 3 is past the end of the file: written as edited.
  ASSERT_TRUE(
      SaveRecordChanges(WriteScope::Server(), DataRecord(datafiles::kVoiceFile, 3, "ID99"), table, shown, edited));
  const test::Bytes all = test::ReadBytes(path);
  ASSERT_EQ(all.size(), 300u);
  EXPECT_EQ(test::Bytes(all.begin() + 200, all.end()), edited.ToBytes().bytes());
}

// The table entry is what a new load of the record written gives: the
// loader's repairs in memory (an alarm point of priority 0 runs at 1, one
// without a valid elevation device never elevates) hold after a Save as
// after a start, while the file keeps its bytes.
TEST_F(StagedSaveTest, TheTableEntryReadsTheRecordWrittenAsTheLoaderDoes) {
  const std::string path = data.file("System/PPM_Alarm.DBS");
  AlarmPointRecord stored;
  stored.AlarmNo = "001";
  stored.Description = vb::FixedWidth("Door 4", 25);
  stored.Priority = 0;
  stored.ElevateCalls = vb::kTrue;
  stored.ElevationDevice = "ab  ";
  stored.ElevationTimeout = 40;
  test::WriteBytes(path, stored.ToBytes().bytes());
  // Loaded before the partner server changed the description.
  AlarmPointRecord entry = stored;
  entry.Description = vb::FixedWidth("Door 3", 25);
  entry.Priority = 1;
  entry.ElevateCalls = vb::kFalse;
  entry.ElevationDevice = "    ";
  entry.ElevationTimeout = 15;
  ASSERT_TRUE(
      SaveRecordChanges(WriteScope::Server(), DataRecord(datafiles::kAlarmPointsFile, 1, "ID99"), entry, entry, entry));
  EXPECT_EQ(test::ReadBytes(path), stored.ToBytes().bytes());
  EXPECT_EQ(entry.Description, vb::FixedWidth("Door 4", 25));
  EXPECT_EQ(entry.Priority, 1);
  EXPECT_FALSE(static_cast<bool>(entry.ElevateCalls));
  EXPECT_EQ(entry.ElevationDevice, "    ");
  EXPECT_EQ(entry.ElevationTimeout, 15);
}

// The settings windows edit the settings record through gSystemSettings,
// the record in the loader's reading: their Save writes the record the
// settings file holds with the fields the user changed, so that what the
// loader or the window's controls give back otherwise (a text cut at a zero
// byte, a text cut to its box, a field no window shows) keeps its bytes.
TEST_F(StagedSaveTest, SettingsChangesGoOverTheSettingsFile) {
  const std::string programFolder = gProgramFolder;
  gProgramFolder = data.path();
  SetDefaultSettings();
  RecordBuffer stored = gSystemSettings.ToBytes();
  const std::string message = "Pas d'activit\xE9 \x93Nord\x94" + std::string(1, '\0') + "older message";
  stored.setText(990, 250, message);                                            // NoActivityMessage
  stored.setText(1650, 50, "  Ward 7 on call: ask the desk");                   // UserInfo, past its box of 20
  stored.setText(1730, 50, "kept" + std::string(1, '\0') + "past a zero byte");  // ReservedText2
  test::WriteBytes(SettingsFilePath(), stored.bytes());
  ASSERT_TRUE(LoadSystemSettings());
  ASSERT_EQ(gSystemSettings.NoActivityMessage, "Pas d'activit\xE9 \x93Nord\x94");
  SystemSettings shown = gSystemSettings;
  shown.UserInfo = "  Ward 7 on call: as";
  SystemSettings edited = shown;

  ASSERT_TRUE(SaveSystemSettingsChanges(shown, edited));
  EXPECT_EQ(test::ReadBytes(SettingsFilePath()), stored.bytes());

  edited.EmailInterval = 5;
  ASSERT_TRUE(SaveSystemSettingsChanges(shown, edited));
  RecordBuffer expected = stored;
  expected.bytes()[1496] = 5;  // EmailInterval, 16 bits
  expected.bytes()[1497] = 0;
  EXPECT_EQ(test::ReadBytes(SettingsFilePath()), expected.bytes());
  EXPECT_EQ(gSystemSettings.EmailInterval, 5);
  EXPECT_EQ(gSystemSettings.UserInfo, "  Ward 7 on call: ask the desk");
  gProgramFolder = programFolder;
}

}  // namespace
}  // namespace orv

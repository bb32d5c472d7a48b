// The record file loaders, over every kind: new files, short, partial and
// long files, bad folders, and names in another letter case.
#include <gtest/gtest.h>

#include <filesystem>

#include "loader_kinds.h"
#include "record_fixtures.h"
#include "records/loaders.h"

namespace orv::test {
namespace {

// Each test body runs once per LoaderKind, on a fixture with its own data folder where SetUp has
// already made System and Global. A test writes the record file at path(), calls the kind's load,
// then compares the file's bytes, the table size, the messages and the log. The file must be
// written before the load, because a missing one is created with defaults.
class LoaderKindTest : public DataFolderTest, public ::testing::WithParamInterface<LoaderKind> {
 protected:
  std::string path() const { return data.file(GetParam().file); }
  // Joins the records from index `from` up to but not including `to`, counted from zero: odd(0, 2)
  // holds records 0 and 1, so the next one to add is OddRecord(k, 2).
  Bytes odd(size_t from, size_t to) const {
    Bytes out;
    for (size_t i = from; i < to; ++i) {
      Bytes r = OddRecord(GetParam(), i);
      out.insert(out.end(), r.begin(), r.end());
    }
    return out;
  }
};

TEST_P(LoaderKindTest, MissingFileIsCreatedWithDefaultRecordsAndReadBackUnchanged) {
  const LoaderKind& k = GetParam();
  ASSERT_TRUE(k.load());
  // The last argument selects between two sets of defaults: true for a file the loader creates
  // itself, false for records added to a file that was already there, even an empty one.
  Bytes expected = Defaults(k, 0, true);
  EXPECT_EQ(ReadBytes(path()), expected);
  EXPECT_EQ(k.tableSize(), k.entries);
  // A second load reads every record and writes nothing.
  ASSERT_TRUE(k.load());
  EXPECT_EQ(ReadBytes(path()), expected);
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_FALSE(std::filesystem::exists(programDir.file(gAppName + ".log")));
}

TEST_P(LoaderKindTest, EmptyFileGetsTheDefaultsOfRecordsAddedToAFileInUse) {
  const LoaderKind& k = GetParam();
  // A file of zero bytes still exists, so it takes the other path from a missing file: the
  // expected defaults are those with false.
  WriteBytes(path(), {});
  ASSERT_TRUE(k.load());
  EXPECT_EQ(ReadBytes(path()), Defaults(k, 0, false));
}

TEST_P(LoaderKindTest, TwoAndAHalfRecordsKeepTwoAndTheDefaultsReplaceTheHalf) {
  const LoaderKind& k = GetParam();
  Bytes file = odd(0, 2);
  Bytes third = OddRecord(k, 2);
  // The division rounds down, so an odd record length stays just under half: 99 gives 49 bytes.
  // With an even length the file holds exactly 2.5 records, which also counts as 2 when halves
  // round to the even number, so one expectation fits every kind.
  file.insert(file.end(), third.begin(), third.begin() + long(k.size / 2));
  WriteBytes(path(), file);
  ASSERT_TRUE(k.load());
  // The defaults begin at index 2, directly after the two whole records, so no byte of the cut
  // record may survive.
  EXPECT_EQ(ReadBytes(path()), Concat({odd(0, 2), Defaults(k, 2, false)}));
  EXPECT_EQ(k.tableSize(), k.entries);
}

TEST_P(LoaderKindTest, ThreeAndAHalfRecords) {
  const LoaderKind& k = GetParam();
  Bytes fourth = OddRecord(k, 3);
  // Half a record, rounded up for an odd record length.
  Bytes half(fourth.begin(), fourth.begin() + long((k.size + 1) / 2));
  WriteBytes(path(), Concat({odd(0, 3), half}));
  ASSERT_TRUE(k.load());
  if (k.configuration) {
    // Halves round to the even count: 3.5 records count as 4; the defaults
    // follow from record 5, the missing half of record 4 stays zero bytes.
    Bytes gap(k.size - half.size(), 0);
    // Zero bytes fill the gap only because a later record is written at its own offset beyond it.
    // With a table of exactly four entries nothing follows, so the file must keep its 3.5 records
    // and its length.
    if (k.entries > 4)
      EXPECT_EQ(ReadBytes(path()), Concat({odd(0, 3), half, gap, Defaults(k, 4, false)}));
    else
      EXPECT_EQ(ReadBytes(path()), Concat({odd(0, 3), half}));
  } else {
    // Here only whole records count: the half is dropped and the default for index 3 takes its
    // place.
    EXPECT_EQ(ReadBytes(path()), Concat({odd(0, 3), Defaults(k, 3, false)}));
  }
}

TEST_P(LoaderKindTest, FileLongerThanTheTable) {
  const LoaderKind& k = GetParam();
  Bytes file = odd(0, k.entries + 1);
  WriteBytes(path(), file);
  bool ok = k.load();
  EXPECT_EQ(k.tableSize(), k.entries);
  // A capacity lowered below the file: the table holds the first records,
  // the surplus stays in the file untouched, and the load goes on; the
  // shortfall is logged once, with the file, its count and the capacity.
  EXPECT_TRUE(ok);
  EXPECT_EQ(ReadBytes(path()), file);
  EXPECT_TRUE(sim.messages.empty());
  // Built from the kind's own numbers: with 25 entries the file has 26 records, and the log must
  // say "holds 26 records and its table holds 25".
  const std::string line = std::string(k.file) + " holds " + std::to_string(k.entries + 1) +
                           " records and its table holds " + std::to_string(k.entries);
  EXPECT_NE(logText().find(line), std::string::npos) << logText();
  EXPECT_NE(logText().find(k.tag), std::string::npos);
  ASSERT_TRUE(k.load());
  EXPECT_EQ(ReadBytes(path()), file);
  const std::string log = logText();
  // The inner find gives the first entry and the outer one searches from one character past it, so
  // npos means no second entry. Were the first missing, npos + 1 would wrap to 0 and this check
  // would pass too, which is why the entry's presence is checked before the second load.
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "logged once";
  // No temporary file is left beside the record file.
  for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(path()).parent_path()))
    EXPECT_EQ(e.path().filename().string().find(".~tmp"), std::string::npos);
}

TEST_P(LoaderKindTest, MissingFolderNamesTheDataFolder) {
  const LoaderKind& k = GetParam();
  // Both folders go because a kind's file may lie in either one. The data folder above them stays,
  // and it is the one the message must name.
  std::filesystem::remove_all(data.file("System"));
  std::filesystem::remove_all(data.file("Global"));
  EXPECT_FALSE(k.load());
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, folderMessage());
  EXPECT_EQ(sim.messages[0].icon, 16);
  EXPECT_NE(logText().find("Err #:76 - "), std::string::npos);
  EXPECT_NE(logText().find(k.tag), std::string::npos);
  // A failed load must not make the folders again on its way to creating the file.
  EXPECT_FALSE(std::filesystem::exists(data.file("System")));
  EXPECT_FALSE(std::filesystem::exists(data.file("Global")));
}

TEST_P(LoaderKindTest, BusyPointerWhileLoadingAndTheNormalOneAfterTheErrorMessage) {
  const LoaderKind& k = GetParam();
  std::vector<std::string> events;
  recordLoaderHooks().showHourglass = [&] { events.push_back("busy"); };
  // The event stores how many messages had been shown when the pointer was reset, which turns the
  // order into text: a reset before the error message would read "normal after 0 messages" in the
  // failing load.
  recordLoaderHooks().resetMousePointer = [&] {
    events.push_back("normal after " + std::to_string(sim.messages.size()) + " messages");
  };
  EXPECT_TRUE(k.load());
  EXPECT_EQ(events, (std::vector<std::string>{"busy", "normal after 0 messages"}));
  events.clear();
  // The first load showed no message, so the count still stands at 0 and the failing load brings
  // it to 1.
  std::filesystem::remove_all(data.file("System"));
  std::filesystem::remove_all(data.file("Global"));
  EXPECT_FALSE(k.load());
  EXPECT_EQ(events, (std::vector<std::string>{"busy", "normal after 1 messages"}));
}

TEST_P(LoaderKindTest, ReadOnlyFolderIsReportedAndNothingIsCreated) {
  const LoaderKind& k = GetParam();
  std::string folder = std::filesystem::path(path()).parent_path().string();
  // The guard has to outlive the load and the checks. As a local it is destroyed before the
  // fixture's data folder, so the immutable flag is off again when that folder is cleaned up.
  ImmutableGuard guard(folder);
  if (!guard.ok()) GTEST_SKIP() << "this file system cannot make a folder read-only for root";
  EXPECT_FALSE(k.load());
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, folderMessage());
  EXPECT_NE(logText().find("Err #:75 - "), std::string::npos);
  // The guard's own probe file was refused when the flag was set, so whatever is found here would
  // come from the load.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_P(LoaderKindTest, ReadOnlyFolderWithACompleteFileLoadsIt) {
  const LoaderKind& k = GetParam();
  Bytes file = odd(0, k.entries);
  // The file must be in place before the guard, since the folder takes no new entries afterwards.
  // It holds k.entries whole records, so the loader has nothing to append.
  WriteBytes(path(), file);
  std::string folder = std::filesystem::path(path()).parent_path().string();
  ImmutableGuard guard(folder);
  if (!guard.ok()) GTEST_SKIP() << "this file system cannot make a folder read-only for root";
  EXPECT_TRUE(k.load());
  EXPECT_EQ(ReadBytes(path()), file);
  EXPECT_TRUE(sim.messages.empty());
}

TEST_P(LoaderKindTest, NameInAnotherLetterCaseIsTheSameFile) {
  const LoaderKind& k = GetParam();
  std::filesystem::path spelt(path());
  std::string lower = spelt.filename().string();
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char above 0x7F can have.
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  std::string other = (spelt.parent_path() / lower).string();
  Bytes file = odd(0, k.entries);
  WriteBytes(other, file);
  ASSERT_TRUE(k.load());
  EXPECT_EQ(ReadBytes(other), file);
  // Shows that the loader opened the lower-case file and did not create a second one under the
  // usual spelling.
  EXPECT_FALSE(std::filesystem::exists(spelt));
}

// GoogleTest puts this text into the test name, so the kinds' names must be unique and made of
// characters it accepts there.
std::string KindName(const ::testing::TestParamInfo<LoaderKind>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(AllKinds, LoaderKindTest, ::testing::ValuesIn(AllLoaderKinds()), KindName);

// ---- members with their own rules ----

using LoaderTest = DataFolderTest;

TEST_F(LoaderTest, TableVariantKeepsBytesOfTextAsBytes) {
  // Text with bytes 0x80-0xFF and NUL reaches memory unchanged.
  std::string description = "Caf\xE9 \xFF\x80 Station";
  // The length is given because the constructor would otherwise stop at the NUL and keep only
  // "Alarm": 5 letters, the NUL and 2 high bytes make 8.
  std::string message = std::string("Alarm\0\xA0\xB5", 8);
  Bytes rec = Fix(300).text(0, "001", 3).text(3, description, 25).text(28, "0001", 4).text(32, message, 200)
                  .u8(271, 3).text(275, "0002", 4);
  WriteBytes(data.file("System/PPM_Alarm.DBS"), rec);
  // The capacity equals the one record in the file, so no defaults are appended and the whole file
  // can be compared below.
  ASSERT_TRUE(LoadAlarmPointDatabase(1));
  EXPECT_EQ(gAlarmPoints[0].Description, vb::FixedWidth(description, 25));
  EXPECT_EQ(gAlarmPoints[0].Message, vb::FixedWidth(message, 200));
  EXPECT_EQ(ReadBytes(data.file("System/PPM_Alarm.DBS")), rec);
}

TEST_F(LoaderTest, KeysAreNeverChecked) {
  // Keys that are not numbers, or not the record's number, load as they are.
  Bytes a = Fix(304).text(0, "abc", 3).text(3, "first", 200).text(203, "Y", 1).u8(204, 2);
  Bytes b = Fix(304).text(0, "007", 3).text(3, "second", 200).text(203, "N", 1);
  WriteBytes(data.file("System/PPM_AlphaPhone.DBS"), Concat({a, b}));
  ASSERT_TRUE(LoadAlphaPhoneDatabase(2));
  EXPECT_EQ(gAlphaPhoneMessages[0].MessageNo, "abc");
  EXPECT_EQ(gAlphaPhoneMessages[1].MessageNo, "007");
  EXPECT_EQ(ReadBytes(data.file("System/PPM_AlphaPhone.DBS")), Concat({a, b}));
}

TEST_F(LoaderTest, TableVariantRecreatesItsTableAtEveryLoad) {
  ASSERT_TRUE(LoadDataStreamDatabase(3));
  // Changes memory only. The file still holds the blank keyword from the first load, so the second
  // must bring back 50 blanks, and 3 entries instead of 6.
  gDataStreamMessages[0].Keyword = vb::FixedWidth("changed", 50);
  ASSERT_TRUE(LoadDataStreamDatabase(3));
  ASSERT_EQ(gDataStreamMessages.size(), 3u);
  EXPECT_EQ(gDataStreamMessages[0].Keyword, std::string(50, ' '));
}

TEST_F(LoaderTest, VoiceMessagesAppendedAfterTwelveAreNumberedOn) {
  Bytes file;
  for (int i = 0; i < 12; ++i) {
    Bytes r = VoiceDefault(size_t(i));
    file.insert(file.end(), r.begin(), r.end());
  }
  WriteBytes(data.file("System/PPM_Voice.DBS"), file);
  // Two records are missing, at indexes 12 and 13. Their numbers follow from the position in the
  // file, giving 013 and 014; counting only the added ones would give 001 and 002.
  ASSERT_TRUE(LoadVoiceMessageDatabase(14));
  EXPECT_EQ(gVoiceMessages[12].Description, vb::FixedWidth("Voice Message 013", 25));
  EXPECT_EQ(gVoiceMessages[13].Description, vb::FixedWidth("Voice Message 014", 25));
}

TEST_F(LoaderTest, RepairsOfAlarmPointsWirelessTriggersAndIndicatorsStayInMemory) {
  // The first four members go into the file; those starting with `want` are what memory must hold
  // after the load.
  struct AlarmCase {
    int priority;
    std::string elevationDevice;
    int elevate, timeout;
    int wantPriority;
    int wantElevate, wantTimeout;
    std::string wantDevice;
  };
  // A device of four digits keeps its elevation settings. One with a letter, blanks or NULs turns
  // elevation off, sets the timeout to 15 and blanks the device. Priority 0 becomes 1
  // independently of that, so the last row gets both repairs.
  const AlarmCase cases[] = {
      {0, "0005", -1, 30, 1, -1, 30, "0005"},
      {5, "00A5", -1, 30, 5, 0, 15, "    "},
      {9, "    ", -1, 45, 9, 0, 15, "    "},
      {0, std::string(4, '\0'), -1, 45, 1, 0, 15, "    "},
  };
  Bytes file;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const AlarmCase& c = cases[i];
    Bytes r = Fix(300).text(0, Pad(long(i + 1), 3), 3).u8(271, c.priority).i16(273, c.elevate).raw(275,
        c.elevationDevice).i16(279, c.timeout);
    file.insert(file.end(), r.begin(), r.end());
  }
  WriteBytes(data.file("System/PPM_Alarm.DBS"), file);
  ASSERT_TRUE(LoadAlarmPointDatabase(int(std::size(cases))));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gAlarmPoints[i].Priority, cases[i].wantPriority);
    EXPECT_EQ(gAlarmPoints[i].ElevateCalls, cases[i].wantElevate);
    EXPECT_EQ(gAlarmPoints[i].ElevationTimeout, cases[i].wantTimeout);
    EXPECT_EQ(gAlarmPoints[i].ElevationDevice, cases[i].wantDevice);
  }
  EXPECT_EQ(ReadBytes(data.file("System/PPM_Alarm.DBS")), file);

  struct WirelessCase {
    int cancelBy;
    std::string cancelCode, button;
    int supervised, resetBySecondary;
    std::string elevationDevice;
    int wantCancelBy;
    std::string wantButton;
    int wantReset, wantElevate;
  };
  // In the first row the blank code clears CancelByPendantCode, button "A" becomes "1", and the
  // reset flag falls on an unsupervised record. The second row keeps all three but loses elevation
  // through its device "x   ". The third shows that NULs count like blanks for the code and the
  // button.
  const WirelessCase wcases[] = {
      {-1, "       ", "A", 0, -1, "0001", 0, "1", 0, -1},
      {-1, "1234567", "6", -1, -1, "x   ", -1, "6", -1, 0},
      {-1, std::string(7, '\0'), std::string(1, '\0'), -1, 0, "0002", 0, "1", 0, -1},
  };
  file.clear();
  for (size_t i = 0; i < std::size(wcases); ++i) {
    const WirelessCase& c = wcases[i];
    // Every row is stored with elevation on (-1, bytes FF FF) and a timeout of 60, so a different
    // value in memory can only come from the loader.
    Bytes r = Fix(383).text(0, Pad(long(i + 1), 3), 3).i16(241, c.supervised).i16(284, c.cancelBy).raw(286,
        c.cancelCode).raw(293, c.button).i16(294, c.resetBySecondary).i16(296, -1).raw(298,
        c.elevationDevice).i16(302, 60);
    file.insert(file.end(), r.begin(), r.end());
  }
  WriteBytes(data.file("System/PPM_Wireless.DBS"), file);
  ASSERT_TRUE(LoadWirelessDatabase(int(std::size(wcases))));
  for (size_t i = 0; i < std::size(wcases); ++i) {
    SCOPED_TRACE(i);
    const auto& w = gWirelessMessages[i];
    EXPECT_EQ(w.CancelByPendantCode, wcases[i].wantCancelBy);
    EXPECT_EQ(w.CancelCode, vb::FixedWidth(wcases[i].cancelCode, 7));  // the code itself stays
    EXPECT_EQ(w.ButtonID, wcases[i].wantButton);
    EXPECT_EQ(w.ResetNoActivityBySecondary, wcases[i].wantReset);
    EXPECT_EQ(w.ElevateCalls, wcases[i].wantElevate);
    EXPECT_EQ(w.ElevationTimeout, wcases[i].wantElevate ? 60 : 15);
  }
  EXPECT_EQ(ReadBytes(data.file("System/PPM_Wireless.DBS")), file);

  file.clear();
  // Only type 1 is kept as it is; 0, 3 and the largest byte value, 255, all load as 2.
  const int types[] = {0, 1, 2, 3, 255};
  for (size_t i = 0; i < std::size(types); ++i) {
    Bytes r = Fix(99).text(0, Pad(long(i + 1), 4), 4).u8(57, types[i]);
    file.insert(file.end(), r.begin(), r.end());
  }
  WriteBytes(data.file("Global/Indicators.DBS"), file);
  ASSERT_TRUE(LoadIndicatorDatabase(0));
  const int want[] = {2, 1, 2, 2, 2};
  for (size_t i = 0; i < std::size(types); ++i) EXPECT_EQ(gIndicators[i].IndicatorType, want[i]) << i;
  Bytes stored = ReadBytes(data.file("Global/Indicators.DBS"));
  // The argument 0 does not limit this table: the file grows from 5 records to 1000 of 99 bytes.
  // The assertion also guards the next line, which reads the first 495 bytes to show that the
  // types on disk were not repaired.
  ASSERT_EQ(stored.size(), 99u * 1000);
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + long(file.size())), file);
}

TEST_F(LoaderTest, ConfigurationTableKeepsEntriesItDoesNotRead) {
  // A partial record that counts holds zero bytes where the file ends.
  Bytes r1 = PabxDefault(0);
  Bytes r2 = Fix(100).text(0, "02", 2).text(2, "Ward line", 25).text(27, "2", 1).text(28, "7", 1).text(29, "1234", 10);
  // The cut at 60 falls after the password, which ends at 39, and 21 bytes into LineSpare. The
  // file then holds 1.6 records, which rounds to 2, so the partial one counts.
  Bytes part(r2.begin(), r2.begin() + 60);
  WriteBytes(data.file("System/CfgPABX.DBS"), Concat({r1, part}));
  ASSERT_TRUE(LoadPABXLineDatabase(2));
  EXPECT_EQ(gPABXLines[1].LineDescription, vb::FixedWidth("Ward line", 25));
  EXPECT_EQ(gPABXLines[1].AccessPassword, std::string("1234      ").substr(0, 10));
  // 21 of these zeros are stored in the file; the other 40 lie past its end.
  EXPECT_EQ(gPABXLines[1].LineSpare, std::string(61, '\0'));
  // With a capacity of 2 there is no further record to write, so the file stays at 160 bytes and
  // the partial record is not filled up.
  EXPECT_EQ(ReadBytes(data.file("System/CfgPABX.DBS")), Concat({r1, part}));
}

}  // namespace
}  // namespace orv::test

// The old pager database conversion: old files made here from the old record
// layout, converted, and the device file read back record by record.
#include "directory/conversion.h"

#include <gtest/gtest.h>

#include <map>

#include "core/files.h"
#include "core/message.h"
#include "core/vb.h"
#include "core/windows1252.h"
#include "records/device.h"
#include "records/record_fixtures.h"
#include "support/old_pager_file.h"

namespace orv {
namespace {

using test::ReadBytes;
using test::WriteBytes;
using test::InUse;
using test::OldFile;
using test::OldPager;


// ConvertDatabase takes the old file's path, the folder to write into and the width of the
// wide-area capcode. Every test feeds it Pager.dbs and judges the Devices.DBS it leaves beside it.
class ConversionTest : public test::DataFolderTest {
 protected:
  std::string oldPath() const { return data.file("Pager.dbs"); }
  std::string dbs() const { return data.file("Devices.DBS"); }
  // Ids start at 1, so the record for an id begins at (id - 1) * kSize. With 624-byte records, id
  // 12 covers bytes 6864 to 7487. The size check holds the converted file to its full length, with
  // a slot for every id whether a pager used it or not.
  DeviceRecord Record(int id) const {
    std::vector<uint8_t> all = ReadBytes(dbs());
    EXPECT_EQ(all.size(), DeviceRecord::kSize * DeviceRecord::kMaxDevices);
    RecordBuffer b(DeviceRecord::kSize);
    std::copy(all.begin() + static_cast<long>((id - 1) * DeviceRecord::kSize),
              all.begin() + static_cast<long>(id * DeviceRecord::kSize), b.bytes().begin());
    return DeviceRecord::FromBytes(b);
  }
  // The blank slot: Active "N", every other byte zero.
  static std::vector<uint8_t> BlankSlot() {
    std::vector<uint8_t> b(DeviceRecord::kSize, 0);
    b[105] = 'N';
    return b;
  }
  // Returns the slot unparsed, for checks on bytes that must be zero or on a slot that must match
  // BlankSlot whole.
  std::vector<uint8_t> Slot(int id) const {
    std::vector<uint8_t> all = ReadBytes(dbs());
    return std::vector<uint8_t>(all.begin() + static_cast<long>((id - 1) * DeviceRecord::kSize),
                                all.begin() + static_cast<long>(id * DeviceRecord::kSize));
  }
};

TEST_F(ConversionTest, EveryFieldForEachCapcodeLength) {
  // The wide-area capcode is the one field whose width varies between old files, so the whole
  // conversion is repeated for each width.
  for (int w : {7, 8, 10}) {
    SCOPED_TRACE(w);
    OldPager carrier = InUse("0012");
    carrier.f["ActivityCount"] = "37";
    // Leading spaces go first and the cut to 25 characters comes after, so the expected name
    // starts at "Dr." and ends in the middle of "shift".
    carrier.f["PagerName"] = "  Dr. Lee on the night shift ward   ";
    carrier.f["ServiceLetter"] = "W";
    carrier.f["PagerCapcode"] = "1234567";
    carrier.f["ModeDigit"] = "2";
    carrier.f["PagerTypeLetter"] = "V";
    carrier.f["GroupCode1"] = "1";
    carrier.f["GroupCode2"] = "0";
    carrier.f["GroupCode3"] = "A";
    carrier.f["GroupCode4"] = "b";
    carrier.f["GroupCode5"] = "?";
    carrier.f["FormatLetter"] = "P";
    carrier.f["DivertToID"] = "45";
    carrier.f["TimeStampFlag"] = "Y";
    carrier.f["WideareaCapcode"] = std::string(static_cast<size_t>(w), '7');
    carrier.f["DialoutNumber"] = "1234567890123456";
    carrier.f["LocationA"] = " Ward 3";
    carrier.f["WideareaPassword"] = " pw12  ";
    carrier.f["LocationB"] = "Room 12";
    // This record differs from the first in service, group flag, mode and type letter, so the pair
    // covers both sides of those choices in one file.
    OldPager card = InUse("7");
    card.f["ServiceLetter"] = "X";
    card.f["PagerCapcode"] = "123";
    card.f["ModeDigit"] = "x";
    card.f["PagerTypeLetter"] = "A";
    card.f["GroupFlag"] = "Y";
    card.f["GroupCode1"] = "3";
    card.f["GroupCode2"] = "4";
    card.f["DialoutNumber"] = "555";
    card.f["WideareaCapcode"] = "99";
    WriteBytes(oldPath(), OldFile({carrier, card}, w));
    ASSERT_TRUE(ConvertDatabase(oldPath(), data.path(), w));

    DeviceRecord c = Record(12);
    EXPECT_EQ(c.PagerNo, "0012");
    EXPECT_EQ(c.UserName, "Dr. Lee on the night shif");
    EXPECT_EQ(c.Service, "W");
    // The record's own capcode 1234567 is not carried over for this W record. Its wide-area
    // capcode goes to ExtCapcode instead, while the X record below keeps its 123 as 0000123.
    EXPECT_EQ(c.Capcode, "0000000");
    EXPECT_EQ(c.Baud, "5");
    EXPECT_EQ(c.Format, "P");
    EXPECT_EQ(c.Mode, "2");
    EXPECT_EQ(c.OnCall, "N");
    EXPECT_EQ(c.SpareCode, "0000");
    EXPECT_EQ(c.IsGroup, "N");
    EXPECT_EQ(c.GroupNo, "  ");
    // Codes 1, 0, A and b give 01, 10, 11 and 12. The "?" gives no group, so Group5 is two spaces,
    // and so is Group6, for which no code was set.
    EXPECT_EQ(c.Group1 + c.Group2 + c.Group3 + c.Group4 + c.Group5 + c.Group6, "01101112    ");
    EXPECT_EQ(c.ExtPhone, "123456789012345");
    // The capcode is filled with zeros on the left to ten digits: width 7 gives three zeros before
    // the sevens, width 10 gives none.
    EXPECT_EQ(c.ExtCapcode, std::string(static_cast<size_t>(10 - w), '0') + std::string(static_cast<size_t>(w), '7'));
    EXPECT_EQ(c.ExtPassword, "pw12      ");
    EXPECT_EQ(c.TimeStamp, "Y");
    EXPECT_EQ(c.Active, "Y");
    EXPECT_EQ(c.DivertTo, "0045");
    EXPECT_EQ(c.ActivityCount, "000037");
    // Both locations are trimmed, joined with ". " and padded to 20 characters. The join happens
    // even when both are empty, which is why the second record expects a lone full stop.
    EXPECT_EQ(c.UserDep, "Ward 3. Room 12     ");
    EXPECT_EQ(c.Comments, std::string(50, ' '));
    EXPECT_EQ(c.Deleted, "N");
    EXPECT_EQ(c.DeviceType, "4");
    EXPECT_EQ(c.ReceiverType, "5");
    // Every field not converted stays zero bytes.
    std::vector<uint8_t> slot = Slot(12);
    EXPECT_EQ(std::vector<uint8_t>(slot.begin() + 187, slot.begin() + 210), std::vector<uint8_t>(23, 0));
    EXPECT_EQ(std::vector<uint8_t>(slot.begin() + 212, slot.end()), std::vector<uint8_t>(624 - 212, 0));
    EXPECT_EQ(slot[68], 0);  // SpareFlag

    DeviceRecord g = Record(7);
    EXPECT_EQ(g.Service, "1");
    EXPECT_EQ(g.Capcode, "0000123");
    EXPECT_EQ(g.Mode, "0");
    EXPECT_EQ(g.IsGroup, "Y");
    // For a group record the first group code, 3, becomes the group's own number. The member
    // fields stay blank even though a second code was given.
    EXPECT_EQ(g.GroupNo, "03");
    EXPECT_EQ(g.Group1 + g.Group2, "    ");
    // The dial-out number 555 and the wide-area capcode 99 were filled in above, yet this X record
    // must not carry them.
    EXPECT_EQ(g.ExtPhone, std::string(15, ' '));
    EXPECT_EQ(g.ExtCapcode, std::string(10, ' '));
    EXPECT_EQ(g.ExtPassword, std::string(10, ' '));
    EXPECT_EQ(g.TimeStamp, "N");
    EXPECT_EQ(g.DivertTo, "    ");
    EXPECT_EQ(g.UserDep, ".                   ");
    EXPECT_EQ(g.ReceiverType, "2");
    // Ids that no old record claimed, at the low and the high end, still get a proper blank slot
    // and not plain zeros.
    EXPECT_EQ(Slot(1), BlankSlot());
    EXPECT_EQ(Slot(9999), BlankSlot());
  }
}

TEST_F(ConversionTest, GroupCodes) {
  // Digits 1 to 9 stand for themselves and 0 counts as ten. From "A" on, the expected number is
  // the character code less 54: A is 65 and gives 11, "[" is 91 and gives 37, "~" is 126 and gives
  // 72. A small letter counts as its capital, so z gives 36.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1", "01"}, {"9", "09"}, {"0", "10"}, {"A", "11"}, {"z", "36"}, {"[", "37"},
      {"~", "72"}, {" ", ""},  {"", ""},   {"?", ""},   {"-", ""},
  };
  for (const auto& [code, group] : cases) EXPECT_EQ(ConvertGroupCode(code), group) << "code '" << code << "'";
}

TEST_F(ConversionTest, CommentLinesAndHighBytes) {
  OldPager p = InUse("0001");
  p.f["CommentText"] = "Night shift";
  p.f["SerialNo"] = "123456789";
  p.f["StockNo"] = "0000000";
  p.f["Manufacturer"] = "ABC";
  // Bytes above 0x7F must arrive unchanged, one byte for each character, so that padding to 25
  // still counts correctly.
  p.f["PagerName"] = "M\xFCller \x80\xA9\xFF";
  OldPager q = InUse("0002");
  q.f["SerialNo"] = "AB-77";
  q.f["ModelNo"] = "MX1";
  q.f["PagerTypeLetter"] = "Q";
  WriteBytes(oldPath(), OldFile({p, q}, 7));
  ASSERT_TRUE(ConvertDatabase(oldPath(), data.path(), 7));
  // This text fills the 50 characters exactly. The empty line stands where the second record has
  // its model number; the stock number of zeros adds nothing.
  EXPECT_EQ(Record(1).Comments, "Night shift\r\nSerial No:123456789; \r\n\r\nManuf.:ABC; ");
  EXPECT_EQ(Record(1).UserName, vb::FixedWidth("M\xFCller \x80\xA9\xFF", 25));
  // A blank comment and an unknown type letter carry nothing over from the
  // record before.
  EXPECT_EQ(Record(2).Comments, vb::FixedWidth("\r\nSerial No:AB-77; \r\nModel No:MX1; ", 50));
  EXPECT_EQ(Record(2).ReceiverType, std::string(1, '\0'));
}

TEST_F(ConversionTest, RecordsThatHoldNoDeviceAndDuplicates) {
  // A blank, a zero and a non-numeric id all yield no slot number, so these records must be
  // skipped without stopping the conversion.
  OldPager blankId = InUse("    ");
  OldPager zero = InUse("0000");
  OldPager letters = InUse("AB");
  OldPager notInUse = InUse("0005");
  notInUse.f["InUseFlag"] = "N";
  OldPager first = InUse("0006");
  first.f["PagerName"] = "first";
  // "0006" and "6" are the same number, so both records aim at slot 6 and the later one in the
  // file wins.
  OldPager second = InUse("6");
  second.f["PagerName"] = "second";
  WriteBytes(oldPath(), OldFile({blankId, zero, letters, notInUse, first, second}, 8));
  ASSERT_TRUE(ConvertDatabase(oldPath(), data.path(), 8));
  for (int id : {1, 5, 9999}) EXPECT_EQ(Slot(id), BlankSlot()) << id;
  EXPECT_EQ(vb::Trim(Record(6).UserName), "second");
}

TEST_F(ConversionTest, FilesThatAreNoOldDatabaseChangeNothing) {
  // These three bytes stand for an existing device file. A refused conversion must leave them as
  // they are.
  WriteBytes(dbs(), {1, 2, 3});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int w;
  };
  const std::vector<Case> cases = {
      {"empty", {}, 7},
      {"odd length", std::vector<uint8_t>(376 * 2 + 1, ' '), 8},
      {"written with 7, read with 8", OldFile({InUse("1"), InUse("2"), InUse("3")}, 7), 8},
      {"written with 10, read with 7", OldFile({InUse("1")}, 10), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(oldPath(), c.bytes);
    EXPECT_FALSE(ConvertDatabase(oldPath(), data.path(), c.w));
  }
  EXPECT_FALSE(ConvertDatabase(data.file("missing.dbs"), data.path(), 7));
  EXPECT_EQ(ReadBytes(dbs()), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(files::Exists(data.file("Devices.TMP")));
  EXPECT_FALSE(files::Exists(data.file("Devices.BAK")));
  // A file that does not fit the layout is refused through the return value alone, with no message
  // box and no ID24 entry in the log.
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_EQ(logText().find("ID24"), std::string::npos);
}

TEST_F(ConversionTest, BackupRotatesOverTwoRuns) {
  WriteBytes(dbs(), {1});
  WriteBytes(oldPath(), OldFile({InUse("0001")}, 7));
  ASSERT_TRUE(ConvertDatabase(oldPath(), data.path(), 7));
  EXPECT_EQ(ReadBytes(data.file("Devices.BAK")), (std::vector<uint8_t>{1}));
  // Kept so that the second run's backup can be compared with precisely what the first run
  // produced.
  const std::vector<uint8_t> firstResult = ReadBytes(dbs());
  WriteBytes(oldPath(), OldFile({InUse("0002")}, 7));
  ASSERT_TRUE(ConvertDatabase(oldPath(), data.path(), 7));
  EXPECT_EQ(ReadBytes(data.file("Devices.BAK")), firstResult);
  EXPECT_EQ(Record(2).Deleted, "N");
  // The device file is built afresh from the old database, not merged with the one before it, so
  // device 1 is gone after the second run.
  EXPECT_EQ(Slot(1), BlankSlot());
  EXPECT_FALSE(files::Exists(data.file("Devices.TMP")));
}

TEST_F(ConversionTest, DeviceFileIsThereWhereverTheReplacementStops) {
  WriteBytes(oldPath(), OldFile({InUse("0001")}, 7));
  // Each round lets one more file operation succeed before the hook throws, so the replacement is
  // interrupted at every step in turn until a run gets through.
  for (int stopAt = 1;; ++stopAt) {
    SCOPED_TRACE(stopAt);
    // Two bytes can't be mistaken for a converted file, so the size alone tells below which of the
    // two is in place.
    WriteBytes(dbs(), {7, 7});
    int ops = 0;
    conversionFileOperationHook() = [&] {
      if (++ops == stopAt) throw vb::VbException(vb::MakeError(57));
    };
    bool done = ConvertDatabase(oldPath(), data.path(), 7);
    // The hook refers to this round's local counter, so it must be cleared before an assertion can
    // leave the function.
    conversionFileOperationHook() = nullptr;
    ASSERT_TRUE(files::Exists(dbs()));
    // Fewer operations than stopAt means the hook never threw, so there is no later step left to
    // interrupt.
    if (done || ops < stopAt) {
      EXPECT_EQ(Record(1).Deleted, "N");
      break;
    }
    // Stopped before the last rename: the old database is still in place.
    if (ReadBytes(dbs()).size() == 2) {
      EXPECT_EQ(ReadBytes(dbs()), (std::vector<uint8_t>{7, 7}));
    }
    // Bounds the loop, which has no end condition of its own, should no run ever succeed.
    ASSERT_LT(stopAt, 10);
  }
  EXPECT_NE(logText().find("ID24"), std::string::npos);
  // No temporary name of the replacement is left.
  for (const std::string& name : files::ListFiles(data.path())) EXPECT_EQ(name.find(".~"), std::string::npos) << name;
}

TEST_F(ConversionTest, AnUnwritableFolderIsNamedInTheMessage) {
  WriteBytes(oldPath(), OldFile({InUse("0001")}, 7));
  WriteBytes(dbs(), {5});
  test::ReadOnlyFolder guard(data.path());
  // An account that ignores folder permissions, such as root, could still create files here, and
  // the test would prove nothing.
  if (!guard.ok()) GTEST_SKIP() << "this run cannot make a folder refuse new files";
  EXPECT_FALSE(ConvertDatabase(oldPath(), data.path(), 7));
  ASSERT_EQ(sim.messages.size(), 1u);
  // The message names the temporary file, not Devices.DBS, because that is the file the conversion
  // could not create.
  EXPECT_EQ(sim.messages[0].prompt, "Please confirm that the file " + PathInText(data.file("Devices.TMP")) +
                                        " exists and that you have the appropriate access permissions.");
  EXPECT_EQ(sim.messages[0].icon, kIconCritical);
  EXPECT_NE(logText().find("ID24"), std::string::npos);
  EXPECT_EQ(ReadBytes(dbs()), (std::vector<uint8_t>{5}));
}

}  // namespace
}  // namespace orv

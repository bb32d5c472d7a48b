// The upgrade of older record files: old files and the expected new files are
// built here from the layouts of the older versions and the conversion
// tables, byte by byte, not through the code under test.
#include "records/upgrade.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "core/installation.h"
#include "record_fixtures.h"
#include "records/loaders.h"
#include "records/tables.h"

namespace orv::test {
namespace {

// ---- old records ----

Bytes Port35(int k, const std::string& protocol, const std::string& description = "Port") {
  // The pieces fill offsets 0 to 34 without a gap. The protocol goes in raw, so it has to be
  // exactly two bytes, and text such as "3 " or two blanks reaches the file as given.
  return Fix(35).text(0, Pad(k, 3), 3).raw(3, protocol).text(5, "3", 1).text(6, "2", 1).text(7, "1", 1).text(8, "1", 1)
      .text(9, description, 25).text(34, "4", 1);
}

// The 94-byte record that step 1 makes of a 35-byte one.
Bytes Port94From35(const Bytes& old, const std::string& messageEnd) {
  // The assign shrinks the buffer to the 35 old bytes and the resize brings it back to 94. The
  // calls below then set each byte from 35 to 93, so none of the zero filling is left in the
  // result.
  Fix f(94);
  f.b.assign(old.begin(), old.end());
  f.b.resize(94, 0);
  return f.u8(35, 4).i32(36, 0).i32(40, 0).i16(44, 9999).i16(46, 1).text(48, "1", 1).text(49, "1", 1)
      .text(50, "0", 1).raw(51, messageEnd).text(52, "1", 1).text(53, "", 41);
}

// The port record that step 2 makes of a 94-byte one: offsets 0 to 52 as
// they stand, AlarmCount 0, AlarmStart 1, 57 to 88 zero, 11 blanks.
Bytes Port100From94(const Bytes& old) {
  // Only 53 bytes are copied, so the old reserve from 53 on is dropped whatever it held, and the
  // two 16-bit fields at 53 and 55 take the start of its place.
  Fix f(100);
  std::copy(old.begin(), old.begin() + 53, f.b.begin());
  return f.i16(53, 0).i16(55, 1).text(89, "", 11);
}

// The priority is the last byte, offset 27. The 100-byte layout has another one-character field
// there and keeps the priority at 28, so a plain copy of the old record would put it in the wrong
// field.
Bytes Line28(int k, const std::string& description, const std::string& priority) {
  return Fix(28).text(0, Pad(k, 2), 2).text(2, description, 25).text(27, priority, 1);
}

// The letter at 37 and the extension at 132 go in raw and must be one and five bytes long. The
// other fields hold mostly different values, so that a field copied from the wrong offset shows in
// the comparison.
Bytes Pager288(int k, const std::string& name, const std::string& letter, const std::string& extension,
               const std::string& comment, const std::string& deleted) {
  Fix f(288);
  f.text(0, Pad(k, 4), 4).text(4, name, 25).text(29, "1", 1).text(30, "1234567", 7).raw(37, letter).text(38, "5", 1)
      .text(39, "P", 1).text(40, "2", 1).text(41, "N", 1).text(42, "K" + Pad(k, 3), 4).text(46, "N", 1)
      .text(47, "  ", 2);
  // Ten two-character numbers, "01" at offset 49 up to "10" at 67, which ends just before the
  // field at 69.
  for (int g = 0; g < 10; ++g) f.text(49 + 2 * g, Pad(g + 1, 2), 2);
  return f.text(69, "S", 1).text(70, "5551234", 15).text(85, "777", 10).text(95, "pw", 10).text(105, "Y", 1)
      .text(106, "Y", 1).text(107, "0003", 4).text(111, "000042", 6).text(117, "Ward 7", 15).raw(132, extension)
      .text(137, comment, 150).text(287, deleted, 1);
}

// The whole old record stays where it was. Four bytes (0, 0, 0, 1) and 98 blanks follow it: 288 +
// 4 + 98 = 390.
Bytes Pager390From288(const Bytes& old) {
  Fix f(390);
  std::copy(old.begin(), old.end(), f.b.begin());
  return f.u8(288, 0).u8(289, 0).u8(290, 0).u8(291, 1).text(292, "", 98);
}

// The device record of step 5, field by field from the conversion table.
Bytes DeviceFrom390(const Bytes& o, const std::string& receiverType, const std::string& comments) {
  // Cuts w bytes out of the 390-byte record at offset off, so each line below reads as new offset,
  // old offset, width.
  auto old = [&](size_t off, size_t w) { return std::string(o.begin() + long(off), o.begin() + long(off + w)); };
  Fix f(624);
  f.raw(0, old(0, 4)).raw(4, old(4, 25)).raw(29, old(29, 1)).raw(30, old(30, 7));
  // The letter at old offset 37 is not copied; the receiver type at 211 stands for it. From here
  // on the fields therefore sit one byte lower than before, old 38 at 37 and so on.
  f.raw(37, old(38, 1)).raw(38, old(39, 1)).raw(39, old(40, 1)).raw(40, old(41, 1)).raw(41, old(42, 4));
  f.raw(45, old(46, 1)).raw(46, old(47, 2)).raw(48, old(49, 20)).raw(68, old(69, 1));
  f.raw(69, old(70, 15)).raw(84, old(85, 10)).raw(94, old(95, 10));
  f.raw(104, old(105, 1)).raw(105, old(106, 1)).raw(106, old(107, 4)).raw(110, old(111, 6));
  // The 15-byte field at old 117 grows to 20 bytes with five blanks. The extension at old 132 has
  // no field of its own in the device record; the caller works it into the comments at 136. The
  // flag from old 287 lands at 186.
  f.raw(116, old(117, 15) + "     ").raw(136, comments).raw(186, old(287, 1));
  // The stretches no call touches, 187 to 189, 212 to 223 and 525 to 550, stay zero bytes and not
  // blanks, and the comparison holds the upgrade to that difference.
  f.text(190, "", 10).text(200, "", 10).text(210, "4", 1).raw(211, receiverType);
  f.text(224, "", 200).text(424, "", 100).text(524, "Y", 1).text(551, "", 30).text(581, "", 43);
  return f;
}

// The letters at 211 to 219 are markers: the next layout blanks these fields, so a step that
// merely copied the record would be caught.
Bytes Alarm221(int k, const std::string& device, const std::string& message, const std::string& repeat) {
  return Fix(221).text(0, Pad(k, 3), 3).text(3, device, 4).text(7, message, 200).raw(207, repeat).text(209, "ab", 2)
      .text(211, "c", 1).text(212, "dddd", 4).text(216, "eeee", 4).text(220, "Y", 1);
}

// Offsets 0 to 210 and the byte at 220 survive, and the three fields between them become blank.
// The byte at 221, where the 321-byte layout has its priority, starts at 0; 222 is left zero.
Bytes Alarm321From221(const Bytes& old) {
  Fix f(321);
  std::copy(old.begin(), old.begin() + 211, f.b.begin());
  return f.text(211, "", 1).text(212, "", 4).text(216, "", 4).raw(220, std::string(1, char(old[220]))).u8(221, 0)
      .text(223, "", 98);
}

// A blank 25-byte field goes in after the record number, which moves the device from 3 to 28 and
// the message from 7 to 32. The repeat time stays two characters of text here, unlike in the
// wireless record. The last two values carried over are the old bytes 220 and 221, now at 270 and
// 271.
Bytes Alarm300From321(const Bytes& o) {
  auto old = [&](size_t off, size_t w) { return std::string(o.begin() + long(off), o.begin() + long(off + w)); };
  return Fix(300).raw(0, old(0, 3)).text(3, "", 25).raw(28, old(3, 4)).raw(32, old(7, 200)).raw(232, old(207, 2))
      .raw(234, old(209, 2)).i16(236, 0).text(238, "", 4).i32(242, 1440).i16(246, 0).text(248, "", 4).u8(252, 1)
      .u8(253, 127).raw(270, old(220, 1)).u8(271, o[221]).text(281, "", 19);
}

Bytes AlphaPhone204(int k, const std::string& message) {
  return Fix(204).text(0, Pad(k, 3), 3).text(3, message, 200).text(203, "Y", 1);
}

// Nothing moves: all 204 bytes are kept, then come one zero byte and 99 blanks.
Bytes AlphaPhone304From204(const Bytes& o) {
  Fix f(304);
  std::copy(o.begin(), o.end(), f.b.begin());
  return f.u8(204, 0).text(205, "", 99);
}

Bytes Freetext258(int k, const std::string& keyword) {
  return Fix(258).text(0, Pad(k, 3), 3).text(3, "0007", 4).text(7, "Text " + keyword, 200).text(207, keyword, 50)
      .text(257, "N", 1);
}

// The old record is kept whole. The 16-bit field at 259 starts at -1, not 0, and the byte at 263
// is left zero between the numbers and the blanks.
Bytes DataStream360From258(const Bytes& o) {
  Fix f(360);
  std::copy(o.begin(), o.end(), f.b.begin());
  return f.u8(258, 0).i16(259, -1).i16(261, 0).text(264, "", 96);
}

// Offsets 216 to 228 and the reserve from 231 on hold markers that must not turn up in the new
// record. The priority is a binary byte at 230, while the repeat time at 207 is text.
Bytes Wireless330(int k, const std::string& repeat, int priority) {
  return Fix(330).text(0, Pad(k, 3), 3).text(3, "0012", 4).text(7, "Pendant " + Pad(k, 3), 200).raw(207, repeat)
      .text(209, "12345" + Pad(k % 100, 2), 7).text(216, "x", 1).text(217, "yy", 2).text(219, "z", 1).u8(220, 9)
      .text(221, "ssss", 4).text(225, "tttt", 4).text(229, "Y", 1).u8(230, priority).text(231, "r", 99);
}

// The expected repeat time is passed in as a number and not worked out from the old text, so the
// test states the conversion by itself. Of the old record only the number, device, message, the
// seven bytes at 209 and the bytes at 229 and 230 go over.
Bytes Wireless383From330(const Bytes& o, int repeatTime) {
  auto old = [&](size_t off, size_t w) { return std::string(o.begin() + long(off), o.begin() + long(off + w)); };
  return Fix(383).raw(0, old(0, 3)).text(3, "", 25).raw(28, old(3, 4)).raw(32, old(7, 200)).i16(232, repeatTime)
      .raw(234, old(209, 7)).i16(241, 0).text(243, "", 4).i32(247, 1440).i16(251, 0).text(253, "", 4).i16(257, 0)
      .text(259, "", 4).u8(263, 1).u8(264, 127).raw(281, old(229, 1)).u8(282, o[230]).i16(284, 0).text(286, "", 7)
      .text(293, "1", 1).i16(294, 0).text(304, "", 79);
}

// Where two byte strings first differ, for a readable failure.
std::string FirstDifference(const Bytes& got, const Bytes& want) {
  // Compares the length both have in common first, so a differing byte is reported ahead of a
  // differing length; the lengths matter only when one string is the beginning of the other.
  for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
    if (got[i] != want[i]) return "offset " + std::to_string(i) + ": " + std::to_string(got[i]) + " instead of " + std::to_string(want[i]);
  return got.size() == want.size() ? "none" : "length " + std::to_string(got.size()) + " instead of " + std::to_string(want.size());
}

// ---- the fixture ----

class UpgradeTest : public DataFolderTest {
 protected:
  // An old file is recognised by its length being exactly capacity times record size, so these
  // capacities fix how many records each test has to write: 8 ports of 35 bytes are 280 bytes, 4
  // lines of 28 are 112.
  void SetUp() override {
    DataFolderTest::SetUp();
    ResetUpgradeState();
    gMaxSerialPorts = 8;
    gMaxPABXLines = 4;
    gMaxAlarmPoints = 5;
    gMaxAlphaPhoneMessages = 3;
    gMaxDataStreamMessages = 3;
    gMaxWirelessMessages = 4;
  }
  // The capacities and the upgrade's state are globals that outlive the test, so they are reset
  // before the base fixture takes its own part down.
  void TearDown() override {
    ResetUpgradeState();
    ResetInstallationDefaults();
    DataFolderTest::TearDown();
  }
  std::string at(const std::string& relative) const { return data.file(relative); }
  void put(const std::string& relative, const Bytes& bytes) { WriteBytes(at(relative), bytes); }
  Bytes get(const std::string& relative) const { return ReadBytes(at(relative)); }
  bool exists(const std::string& relative) const { return std::filesystem::exists(at(relative)); }
  // The function fill has to write all the input files anew, since it is called once for the
  // reference run and again before each stopped run.
  void ExpectEveryInterruptionRepeats(const std::function<void()>& fill);

  // Every file of the data folder with its bytes.
  std::map<std::string, Bytes> snapshot() const {
    // The keys are paths relative to the data folder, so two snapshots compare with ==, and a
    // leftover or missing file counts as much as a changed byte. Folders are skipped, so an empty
    // one does not show.
    std::map<std::string, Bytes> all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(data.path())) {
      if (!e.is_regular_file()) continue;
      all[std::filesystem::relative(e.path(), data.path()).string()] = ReadBytes(e.path().string());
    }
    return all;
  }
};

// One call has to take the file from 8 * 35 = 280 bytes over 8 * 94 = 752 to 8 * 100 = 800. The
// middle layout is left behind only as the backup.
TEST_F(UpgradeTest, PortFileOf35ByteRecordsPassesBothStepsInOneRun) {
  // Protocol 3 ends messages with a carriage return; 14 with character 4; 0
  // and codes past the table with "N"; a protocol that is no number is taken
  // as 0 and logged instead of stopping the upgrade.
  const std::pair<std::string, std::string> protocols[] = {{"03", "\r"}, {"14", "\x04"}, {"00", "N"}, {"01", "\r"},
                                                           {"  ", "N"},  {"17", "N"},    {"3 ", "\r"}, {"99", "N"}};
  std::vector<Bytes> old, mid, now;
  for (int k = 1; k <= 8; ++k) {
    auto [protocol, end] = protocols[k - 1];
    old.push_back(Port35(k, protocol, "Port " + std::to_string(k)));
    mid.push_back(Port94From35(old.back(), end));
    now.push_back(Port100From94(mid.back()));
  }
  put("System/CfgCOM.DBS", Concat(old));
  UpgradeDatabases();
  EXPECT_EQ(get("System/CfgCOM.DBS"), Concat(now));
  EXPECT_EQ(get("System/CfgCOM.DBS").size(), 800u);
  EXPECT_EQ(get("System/CfgCOM.BAK"), Concat(mid));  // the backup holds the layout between
  EXPECT_TRUE(FilesAwaitingUpgrade().empty());
  EXPECT_NE(logText().find("record 5 of " + at("System/CfgCOM.DBS")), std::string::npos) << logText();
  // Makes sure the folder is not empty, as the loop after it would pass without checking anything
  // if it were.
  EXPECT_EQ(std::filesystem::directory_iterator(at("System")) == std::filesystem::directory_iterator(), false);
  for (const auto& e : std::filesystem::directory_iterator(at("System")))
    EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos) << e.path();  // no temporary left

  // A second run finds nothing to do.
  auto before = snapshot();
  // The snapshot holds the backup too, so this also shows that a run with nothing to convert
  // leaves the last backup alone.
  UpgradeDatabases();
  EXPECT_EQ(snapshot(), before);
}

TEST_F(UpgradeTest, PortFileOf94ByteRecordsKeepsEverythingTheLayoutsShare) {
  // An output port with TNPP addresses, its own message settings and a blank
  // protocol keeps them all; only the fields the older layout lacks are set.
  std::vector<Bytes> old, now;
  for (int k = 1; k <= 8; ++k) {
    // The values differ from those the first step would set, 80 and not 9999 at 44, a bar at 51,
    // so the test fails if that step is applied to a file that is already past it.
    Bytes r = Fix(94).text(0, Pad(k, 3), 3).raw(3, k == 2 ? "  " : "06").text(5, "3", 1).text(9, "Out", 25)
                  .text(34, "9", 1).u8(35, 6).i32(36, 123456).i32(40, -7).i16(44, 80).i16(46, 3).text(48, "2", 1)
                  .text(49, "2", 1).text(50, "1", 1).raw(51, "|").text(52, "0", 1).text(53, "old reserve", 41);
    old.push_back(r);
    now.push_back(Port100From94(r));
  }
  put("System/CfgCOM.DBS", Concat(old));
  UpgradeDatabases();
  EXPECT_EQ(get("System/CfgCOM.DBS"), Concat(now));
  EXPECT_EQ(get("System/CfgCOM.BAK"), Concat(old));
}

TEST_F(UpgradeTest, LineFileOf28ByteRecords) {
  std::vector<Bytes> old, now;
  for (int k = 1; k <= 4; ++k) {
    old.push_back(Line28(k, "Line " + std::to_string(k), std::to_string(k % 10)));
    // The priority moves from 27 to 28 to make room for the "1", and everything after it is blank:
    // 10 bytes at 29 and 61 at 39, up to 100.
    now.push_back(Fix(100).raw(0, Pad(k, 2)).text(2, "Line " + std::to_string(k), 25).text(27, "1", 1)
                      .text(28, std::to_string(k % 10), 1).text(29, "", 10).text(39, "", 61));
  }
  put("System/CfgPABX.DBS", Concat(old));
  UpgradeDatabases();
  EXPECT_EQ(get("System/CfgPABX.DBS"), Concat(now));
  EXPECT_EQ(get("System/CfgPABX.BAK"), Concat(old));
}

TEST_F(UpgradeTest, PagerFileBecomesTheDeviceFileInOneRun) {
  struct Case {
    int id;
    std::string letter, extension, receiverType;
    bool withExtension;
  };
  const std::string comment = "A comment that is longer than the thirty-eight characters kept after the prefix";
  // The letters A, a and blank give receiver type 2, T gives 1, V gives 5 and N gives 3. Record 4
  // is flagged "Y" at its last byte and is converted all the same. Record 9999 checks the end of
  // the range.
  const Case cases[] = {{1, "A", "214  ", "2", true}, {2, "T", "     ", "1", false}, {3, "V", " 7   ", "5", true},
                        {4, "a", "     ", "2", false}, {5, " ", "     ", "2", false}, {6, "N", "     ", "3", false},
                        {9999, "V", "12345", "5", true}};
  // Every record that is not a case stays 288 zero bytes, as a record never written.
  std::vector<Bytes> old(9999, Bytes(288, 0)), mid, now;
  std::map<int, std::pair<std::string, std::string>> expect;  // receiver type, comments
  for (const Case& c : cases) {
    old[size_t(c.id - 1)] = Pager288(c.id, "User " + std::to_string(c.id), c.letter, c.extension, comment,
                                     c.id == 4 ? "Y" : "N");
    std::string ext = c.extension;
    // With an all-blank extension the search finds nothing and returns npos, so this erases the
    // whole string. In the next line npos + 1 wraps to 0, and erasing from 0 in an empty string is
    // allowed.
    ext.erase(0, ext.find_first_not_of(' '));
    ext.erase(ext.find_last_not_of(' ') + 1);
    std::string field150 = comment + std::string(150 - comment.size(), ' ');
    // The prefix takes 5 + 5 + 2 = 12 bytes of the 50, which leaves 38 for the comment. Extension
    // " 7   " is trimmed to "7" and padded again on the right, giving "Ext: 7    . A comment
    // that".
    std::string comments = c.withExtension ? ("Ext: " + ext + std::string(5 - ext.size(), ' ') + ". " + field150).substr(0, 50)
                                           : field150.substr(0, 50);
    expect[c.id] = {c.receiverType, comments};
  }
  for (int k = 1; k <= 9999; ++k) {
    mid.push_back(Pager390From288(old[size_t(k - 1)]));
    // A record never written has an extension of zero bytes, which is not
    // blank: its comment gets the prefix.
    auto e = expect.count(k) ? expect[k]
                             : std::make_pair(std::string("2"), ("Ext: " + std::string(5, '\0') + ". ").append(43, '\0'));
    // A letter of zero byte counts like a blank one and gives receiver type 2.
    now.push_back(DeviceFrom390(mid.back(), e.first, e.second));
  }
  // A check against a literal, so that a slip in the expectation built above cannot pass unseen:
  // "Ext: ", "214  ", ". " and "A " make 14 bytes.
  EXPECT_EQ(std::string(now[0].begin() + 136, now[0].begin() + 136 + 14), "Ext: 214  . A ");
  put("Pager.DBS", Concat(old));
  // An existing device file: records 1..9999 are replaced, what lies beyond stays.
  Bytes tail = Fix(100).text(0, "beyond the last device", 100);
  // The 0x55 filling shows up wherever the upgrade fails to overwrite a byte of records 1 to 9999.
  // The tail is only 100 bytes, less than a record, and still has to survive.
  Bytes existing(9999 * 624 + tail.size(), 0x55);
  std::copy(tail.begin(), tail.end(), existing.end() - static_cast<long>(tail.size()));
  put("Devices.DBS", existing);

  UpgradeDatabases();
  Bytes devices = get("Devices.DBS");
  Bytes want = Concat(now);
  want.insert(want.end(), tail.begin(), tail.end());
  ASSERT_EQ(devices.size(), want.size());
  // Going record by record lets a failure name the device and the offset instead of printing over
  // six million bytes.
  for (int k = 1; k <= 9999; ++k) {
    Bytes got(devices.begin() + (k - 1) * 624L, devices.begin() + k * 624L);
    ASSERT_TRUE(got == now[size_t(k - 1)]) << "device " << k << ", " << FirstDifference(got, now[size_t(k - 1)]);
  }
  // Adds what the loop leaves out, the tail beyond device 9999.
  EXPECT_EQ(devices, want);
  EXPECT_FALSE(exists("Pager.DBS"));
  EXPECT_EQ(get("Pager.BAK"), Concat(mid));
}

// The blank repeat time of record 3 has to come through both steps as two blanks, since this file
// keeps it as text. The second half starts from 321-byte records, so only the later step runs.
TEST_F(UpgradeTest, AlarmFileOf221ByteRecordsPassesBothStepsAnd321ByteRecordsKeepTheirPriority) {
  std::vector<Bytes> old, mid, now;
  for (int k = 1; k <= 5; ++k) {
    old.push_back(Alarm221(k, Pad(k + 10, 4), "Alarm " + std::to_string(k), k == 3 ? "  " : "05"));
    mid.push_back(Alarm321From221(old.back()));
    now.push_back(Alarm300From321(mid.back()));
  }
  put("System/PPM_Alarm.DBS", Concat(old));
  UpgradeDatabases();
  EXPECT_EQ(get("System/PPM_Alarm.DBS"), Concat(now));
  EXPECT_EQ(get("System/PPM_Alarm.BAK"), Concat(mid));

  std::vector<Bytes> old321, now300;
  for (int k = 1; k <= 5; ++k) {
    Fix r(321);
    Bytes base = Alarm321From221(Alarm221(k, "0002", "Door", "10"));
    r.b = base;
    // The priority byte differs in each record, so that a constant or one taken from a neighbour
    // would show. The "q" at 222 and the reserve after it must not be carried over.
    r.u8(221, k).text(222, "q", 1).text(223, "old reserve", 98);
    old321.push_back(r);
    now300.push_back(Alarm300From321(r.b));
    EXPECT_EQ(now300.back()[271], k);
  }
  put("System/PPM_Alarm.DBS", Concat(old321));
  UpgradeDatabases();
  EXPECT_EQ(get("System/PPM_Alarm.DBS"), Concat(now300));
  EXPECT_EQ(get("System/PPM_Alarm.BAK"), Concat(old321));  // an older backup is replaced
}

TEST_F(UpgradeTest, AlphaPhoneAndFreetextFilesMoveToTheirNewNames) {
  std::vector<Bytes> phone, phoneNow, text, textNow;
  for (int k = 1; k <= 3; ++k) {
    phone.push_back(AlphaPhone204(k, "Call " + std::to_string(k)));
    phoneNow.push_back(AlphaPhone304From204(phone.back()));
    text.push_back(Freetext258(k, "FIRE" + std::to_string(k)));
    textNow.push_back(DataStream360From258(text.back()));
  }
  put("System/PPM_PABXDI.DBS", Concat(phone));
  put("System/PPM_Freetext.DBS", Concat(text));
  // An existing data-stream file longer than the table keeps its fourth record.
  Bytes fourth = Fix(360).text(0, "004", 3);
  // Four records of 360 bytes, where the table holds three. The first three are filled with 0x41
  // and must be replaced completely.
  Bytes existing(3 * 360 + fourth.size(), 0x41);
  std::copy(fourth.begin(), fourth.end(), existing.end() - static_cast<long>(fourth.size()));
  put("System/PPM_DataStream.DBS", existing);

  UpgradeDatabases();
  EXPECT_EQ(get("System/PPM_AlphaPhone.DBS"), Concat(phoneNow));
  // The backup keeps the old file's name with a new ending and holds the original layout, as each
  // of these files goes through a single step.
  EXPECT_EQ(get("System/PPM_PABXDI.BAK"), Concat(phone));
  EXPECT_FALSE(exists("System/PPM_PABXDI.DBS"));
  Bytes want = Concat(textNow);
  want.insert(want.end(), fourth.begin(), fourth.end());
  EXPECT_EQ(get("System/PPM_DataStream.DBS"), want);
  EXPECT_EQ(get("System/PPM_Freetext.BAK"), Concat(text));
  EXPECT_FALSE(exists("System/PPM_Freetext.DBS"));
}

TEST_F(UpgradeTest, WirelessFileRepeatTimeIsReadAsANumber) {
  // A leading number, blanks skipped, a half to the even number.
  const std::pair<std::string, int> repeats[] = {{"05", 5}, {"  ", 0}, {".5", 0}, {" 7", 7}};
  // Each text is exactly two bytes, the width of the field. The ".5" becomes 0 because 0 is the
  // even neighbour of a half; rounding up would give 1.
  std::vector<Bytes> old, now;
  for (int k = 1; k <= 4; ++k) {
    old.push_back(Wireless330(k, repeats[k - 1].first, k + 2));
    now.push_back(Wireless383From330(old.back(), repeats[k - 1].second));
  }
  put("System/PPM_Wireless.DBS", Concat(old));
  UpgradeDatabases();
  EXPECT_EQ(get("System/PPM_Wireless.DBS"), Concat(now));
  EXPECT_EQ(get("System/PPM_Wireless.BAK"), Concat(old));
}

TEST_F(UpgradeTest, OnlyAnOldFileOfExactlyTheCapacityIsConverted) {
  std::vector<Bytes> ports;
  for (int k = 1; k <= 8; ++k) ports.push_back(Port35(k, "01"));
  const Bytes eight = Concat(ports);
  // A current port file of seven records (700 bytes) has the length of twenty
  // 35-byte records; it holds its record numbers where a port record does.
  std::vector<Bytes> seven;
  // Record 2 begins at byte 100 here but at byte 35 in an old file, so the place of the number
  // "002" tells the two apart when both files are 700 bytes long.
  for (int k = 1; k <= 7; ++k) seven.push_back(Fix(100).text(0, Pad(k, 3), 3).raw(3, "01").text(9, "Current", 25));
  std::vector<Bytes> twenty;
  for (int k = 1; k <= 20; ++k) twenty.push_back(Port35(k, "01"));
  struct Case {
    const char* what;
    Bytes file;
    int capacity;
    bool converted;
  };
  // With capacity 9 an old file would be 9 * 35 = 315 or 9 * 94 = 846 bytes, so the 280 bytes of
  // eight records match neither and must be left alone.
  const Case cases[] = {
      {"one byte short", Bytes(eight.begin(), eight.end() - 1), 8, false},
      {"one byte over", Concat({eight, Bytes(1, 0)}), 8, false},
      {"empty", Bytes(), 8, false},
      {"capacity 0", eight, 0, false},
      {"capacity changed", eight, 9, false},
      {"current file of the capacity", Concat({Concat(seven), Fix(100).text(0, "008", 3)}), 8, false},
      {"current file with fewer records", Concat(seven), 20, false},
      {"old file of that length", Concat(twenty), 20, true},
      {"old file", eight, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the backup of the case before, so that finding one afterwards speaks for this case
    // only.
    std::filesystem::remove(at("System/CfgCOM.BAK"));
    gMaxSerialPorts = c.capacity;
    put("System/CfgCOM.DBS", c.file);
    UpgradeDatabases();
    // A conversion changes the file's length, so any difference from what was put there means it
    // was converted.
    EXPECT_EQ(get("System/CfgCOM.DBS") != c.file, c.converted);
    EXPECT_EQ(exists("System/CfgCOM.BAK"), c.converted);
  }
}

TEST_F(UpgradeTest, NamesInAnotherLetterCaseAreFoundAndKept) {
  std::filesystem::rename(at("System"), at("SYSTEM"));
  std::vector<Bytes> old, now;
  for (int k = 1; k <= 4; ++k) {
    old.push_back(Line28(k, "L", "2"));
    now.push_back(Fix(100).text(0, Pad(k, 2), 2).text(2, "L", 25).text(27, "1", 1).text(28, "2", 1).text(29, "", 71));
  }
  put("SYSTEM/cfgpabx.dbs", Concat(old));
  put("SYSTEM/CFGPABX.Bak", Bytes(5, 1));  // an older backup
  std::vector<Bytes> phone;
  for (int k = 1; k <= 3; ++k) phone.push_back(AlphaPhone204(k, "m"));
  put("SYSTEM/ppm_pabxdi.DBS", Concat(phone));
  put("SYSTEM/PPM_ALPHAPHONE.dbs", Bytes(3 * 304, 0));

  UpgradeDatabases();
  EXPECT_EQ(get("SYSTEM/cfgpabx.dbs"), Concat(now));
  EXPECT_EQ(get("SYSTEM/CFGPABX.Bak"), Concat(old));
  EXPECT_EQ(get("SYSTEM/PPM_ALPHAPHONE.dbs").size(), 3 * 304u);
  EXPECT_EQ(get("SYSTEM/PPM_ALPHAPHONE.dbs")[204 + 304], 0);
  EXPECT_FALSE(exists("SYSTEM/ppm_pabxdi.DBS"));
  EXPECT_TRUE(exists("SYSTEM/PPM_PABXDI.BAK"));
  auto files = snapshot();
  // The four are the line file, its backup, the phone file and the phone backup. The three names
  // that existed in another spelling keep it; the phone backup is new and gets the standard one.
  EXPECT_EQ(files.size(), 4u);  // nothing under another spelling beside them
}


TEST_F(UpgradeTest, FailedStepLeavesItsFileAndEveryLaterOldFileToTheNextRun) {
  std::vector<Bytes> lines, alarms, phone, text, wireless;
  for (int k = 1; k <= 4; ++k) lines.push_back(Line28(k, "L", "1"));
  for (int k = 1; k <= 5; ++k) alarms.push_back(Alarm221(k, "0001", "A", "01"));
  for (int k = 1; k <= 3; ++k) phone.push_back(AlphaPhone204(k, "P"));
  for (int k = 1; k <= 3; ++k) text.push_back(Freetext258(k, "K"));
  for (int k = 1; k <= 4; ++k) wireless.push_back(Wireless330(k, "01", 1));
  put("System/CfgPABX.DBS", Concat(lines));
  put("System/PPM_Alarm.DBS", Concat(alarms));
  put("System/PPM_PABXDI.DBS", Concat(phone));
  put("System/PPM_Freetext.DBS", Concat(text));
  put("System/PPM_Wireless.DBS", Concat(wireless));
  // The alarm file's backup name is taken by a folder: its step fails.
  std::filesystem::create_directories(at("System/PPM_Alarm.BAK/inside"));

  UpgradeDatabases();
  // Steps finished before the failure stay done: 4 * 100 bytes. The failure holds back only its
  // own file and those that come later.
  EXPECT_EQ(get("System/CfgPABX.DBS").size(), 400u);  // the step before it ran
  EXPECT_EQ(get("System/PPM_Alarm.DBS"), Concat(alarms));
  EXPECT_EQ(get("System/PPM_PABXDI.DBS"), Concat(phone));
  EXPECT_EQ(get("System/PPM_Freetext.DBS"), Concat(text));
  EXPECT_EQ(get("System/PPM_Wireless.DBS"), Concat(wireless));
  EXPECT_FALSE(exists("System/PPM_AlphaPhone.DBS"));
  EXPECT_NE(logText().find("ID88"), std::string::npos);
  EXPECT_NE(logText().find("Err #:75"), std::string::npos) << logText();
  EXPECT_NE(logText().find(at("System/PPM_Wireless.DBS") + " is still in an older record layout"), std::string::npos);
  EXPECT_TRUE(AwaitsUpgrade("System/PPM_Alarm.DBS"));
  // The name is asked for in small letters on purpose: the lookup must not depend on letter case.
  EXPECT_TRUE(AwaitsUpgrade("system/ppm_wireless.dbs"));
  EXPECT_FALSE(AwaitsUpgrade("System/CfgPABX.DBS"));
  for (const auto& e : std::filesystem::directory_iterator(at("System")))
    EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos) << e.path();

  // The loaders of that run leave the waiting files as they are and hold
  // default records.
  ASSERT_TRUE(LoadAlarmPointDatabase());
  ASSERT_TRUE(LoadWirelessDatabase());
  // The loaders must not write their default records over the waiting files, or the next run would
  // have nothing left to convert.
  EXPECT_EQ(get("System/PPM_Alarm.DBS"), Concat(alarms));
  EXPECT_EQ(get("System/PPM_Wireless.DBS"), Concat(wireless));
  ASSERT_EQ(gAlarmPoints.size(), 5u);
  EXPECT_EQ(gAlarmPoints[2].ToBytes().bytes(), DefaultAlarmPoint(2).ToBytes().bytes());
  ASSERT_EQ(gWirelessMessages.size(), 4u);

  // Once the folder is gone, the next run converts everything.
  std::filesystem::remove_all(at("System/PPM_Alarm.BAK"));
  UpgradeDatabases();
  // The state is not reset between the two runs, so the second run itself has to clear the files
  // the first one left waiting.
  EXPECT_TRUE(FilesAwaitingUpgrade().empty());
  EXPECT_EQ(get("System/PPM_Alarm.DBS").size(), 5 * 300u);
  // The alarm file went through two steps, so its backup has the 321-byte layout and not the
  // 221-byte one it started from.
  EXPECT_EQ(get("System/PPM_Alarm.BAK").size(), 5 * 321u);
  EXPECT_EQ(get("System/PPM_AlphaPhone.DBS").size(), 3 * 304u);
  EXPECT_EQ(get("System/PPM_DataStream.DBS").size(), 3 * 360u);
  EXPECT_EQ(get("System/PPM_Wireless.DBS").size(), 4 * 383u);
}

TEST_F(UpgradeTest, FolderTheServerCannotWriteFailsTheStepAndKeepsTheOldFile) {
  std::vector<Bytes> ports;
  for (int k = 1; k <= 8; ++k) ports.push_back(Port35(k, "01"));
  put("System/CfgCOM.DBS", Concat(ports));
  std::vector<Bytes> wireless;
  for (int k = 1; k <= 4; ++k) wireless.push_back(Wireless330(k, "01", 1));
  put("System/PPM_Wireless.DBS", Concat(wireless));
  {
    // The lock lasts to the end of this block and covers the loader as well. It has to be gone
    // before the base fixture clears the folder away.
    ImmutableGuard locked(at("System"));
    if (!locked.ok()) GTEST_SKIP() << "the file system cannot lock a folder";
    UpgradeDatabases();
    EXPECT_TRUE(AwaitsUpgrade("System/CfgCOM.DBS")) << logText();
    EXPECT_TRUE(AwaitsUpgrade("System/PPM_Wireless.DBS"));
    // Loading still succeeds with the file waiting and fills the table to its capacity of 8.
    ASSERT_TRUE(LoadSerialPortDatabase(false));
    EXPECT_EQ(gSerialPorts.size(), 8u);
  }
  EXPECT_EQ(get("System/CfgCOM.DBS"), Concat(ports));
  EXPECT_EQ(get("System/PPM_Wireless.DBS"), Concat(wireless));
  EXPECT_FALSE(exists("System/CfgCOM.BAK"));
  EXPECT_NE(logText().find("ID88"), std::string::npos);
}

// A run stopped after any file operation (the process ends there) and then
// run again gives the files of a run that was never stopped.
void UpgradeTest::ExpectEveryInterruptionRepeats(const std::function<void()>& fill) {
  // Empties the data folder without removing the folder itself, and makes System first because
  // fill writes into it.
  auto freshFolder = [&] {
    for (const auto& e : std::filesystem::directory_iterator(data.path())) std::filesystem::remove_all(e.path());
    std::filesystem::create_directories(at("System"));
    fill();
  };
  freshFolder();
  int operations = 0;
  // The hook is given the running number of each file operation, so the last value it stores is
  // the total, and that sets how many stops are tried below.
  upgradeFileOperationHook() = [&](int n) { operations = n; };
  UpgradeDatabases();
  upgradeFileOperationHook() = nullptr;
  const auto reference = snapshot();
  // Guards against a hook that is hardly called, which would leave the loop with next to nothing
  // to test.
  ASSERT_GT(operations, 2);

  for (int stopAfter = 1; stopAfter <= operations; ++stopAfter) {
    SCOPED_TRACE(stopAfter);
    freshFolder();
    // The child has its own copy of memory but shares the files on disk, as a server process that
    // died would. The hook set in it does not reach the parent, whose repeat run therefore goes
    // through to the end.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      upgradeFileOperationHook() = [stopAfter](int n) {
        // Leaving by _exit skips destructors and exit handlers, so nothing is tidied up or flushed
        // and the temporary data folder is not deleted under the parent.
        if (n == stopAfter) ::_exit(0);
      };
      UpgradeDatabases();
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Status 0 comes only from the hook. Status 1 means the upgrade returned before it reached
    // operation stopAfter, so nothing was interrupted.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    UpgradeDatabases();
    EXPECT_TRUE(snapshot() == reference);
  }
}

TEST_F(UpgradeTest, InterruptedRunRepeatedGivesTheSameFiles) {
  ExpectEveryInterruptionRepeats([&] {
    std::vector<Bytes> ports, lines, alarms, phone, text, wireless;
    for (int k = 1; k <= 8; ++k) ports.push_back(Port35(k, k % 2 ? "03" : "01"));
    for (int k = 1; k <= 4; ++k) lines.push_back(Line28(k, "L", "1"));
    for (int k = 1; k <= 5; ++k) alarms.push_back(Alarm221(k, "0001", "A", "01"));
    for (int k = 1; k <= 3; ++k) phone.push_back(AlphaPhone204(k, "P"));
    for (int k = 1; k <= 3; ++k) text.push_back(Freetext258(k, "K"));
    for (int k = 1; k <= 4; ++k) wireless.push_back(Wireless330(k, "01", 1));
    put("System/CfgCOM.DBS", Concat(ports));
    put("System/CfgPABX.DBS", Concat(lines));
    put("System/PPM_Alarm.DBS", Concat(alarms));
    put("System/PPM_PABXDI.DBS", Concat(phone));
    put("System/PPM_Freetext.DBS", Concat(text));
    put("System/PPM_Wireless.DBS", Concat(wireless));
    // An older backup of three bytes is there from the start, so the stops also fall around the
    // replacement of an existing backup.
    put("System/CfgCOM.BAK", Bytes(3, 7));
  });
}

TEST_F(UpgradeTest, InterruptedPagerFileConversionRepeatedGivesTheSameDeviceFile) {
  ExpectEveryInterruptionRepeats([&] {
    std::vector<Bytes> old(9999, Bytes(288, 0));
    old[0] = Pager288(1, "First", "A", "214  ", "Comment", "N");
    old[9998] = Pager288(9999, "Last", "T", "     ", "", "N");
    put("Pager.DBS", Concat(old));
    // Ten thousand records against 9999 pagers: the last one must keep its 0x33 bytes through each
    // stopped and repeated run.
    Bytes devices(10000 * 624, 0x33);  // one record beyond the devices
    put("Devices.DBS", devices);
  });
}

}  // namespace
}  // namespace orv::test

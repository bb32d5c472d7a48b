#include "records/device.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string_view>

#include "core/files.h"
#include "core/globals.h"
#include "core/vb.h"
#include "records/records.h"
#include "support/test_support.h"

namespace orv {
namespace {

constexpr size_t kRec = 624;
using Bytes = std::vector<uint8_t>;

// Byte fixtures written straight from the record layout.
void Put(Bytes& b, size_t offset, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) b[offset + i] = static_cast<uint8_t>(text[i]);
}
void PutI16(Bytes& b, size_t offset, int16_t v) {
  b[offset] = static_cast<uint8_t>(v & 0xFF);
  b[offset + 1] = static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF);
}
Bytes BlankBytes() {
  Bytes b(kRec, 0);
  b[105] = 'N';  // Active
  b[186] = 'Y';  // Deleted
  return b;
}
// A device in use: ID, name, Deleted "N", Active "Y", IsGroup "N".
Bytes DeviceBytes(int id, std::string_view name = "Device") {
  Bytes b(kRec, 0);
  Put(b, 0, vb::ZeroPad(id, 4));
  Put(b, 4, std::string(name) + std::string(25 - name.size(), ' '));
  Put(b, 45, "N");
  Put(b, 105, "Y");
  Put(b, 186, "N");
  return b;
}
Bytes Concat(const std::vector<Bytes>& recs) {
  Bytes all;
  for (const auto& r : recs) all.insert(all.end(), r.begin(), r.end());
  return all;
}
Bytes Slice(const Bytes& file, long recordNo) {
  auto first = file.begin() + (recordNo - 1) * static_cast<long>(kRec);
  return Bytes(first, first + static_cast<long>(kRec));
}

class DeviceFileTest : public test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    gDatabasePath = dataDir.path();
  }
  std::string devicesPath() const { return dataDir.file("Devices.DBS"); }
  std::string log() const { return test::ReadText(programDir.file(gAppName + ".log")); }

  test::TempDir dataDir;
};

TEST_F(DeviceFileTest, NewFileHoldsTheBlankRecordInEverySlot) {
  ASSERT_TRUE(CreateDeviceDatabase());
  Bytes file = test::ReadBytes(devicesPath());
  ASSERT_EQ(file.size(), 9999 * kRec);
  Bytes blank = BlankBytes();
  for (long n = 1; n <= 9999; ++n) ASSERT_EQ(Slice(file, n), blank) << "record " << n;
  EXPECT_EQ(BlankDeviceRecord().ToBytes().bytes(), blank);

  std::vector<DeviceRecord> got;
  for (const char* id : {"1", "5000", "9999"}) {
    EXPECT_FALSE(GetDevice(got, id, true)) << id;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Deleted, "Y");
  }
  // A blank record is never bumped: the file is as created.
  EXPECT_EQ(test::ReadBytes(devicesPath()), file);
  EXPECT_TRUE(sim.messages.empty());
}

TEST_F(DeviceFileTest, CreateOverwritesRecordByRecordAndKeepsATail) {
  Bytes old = Concat({DeviceBytes(1), DeviceBytes(2)});
  old.resize(10000 * kRec + 10, 0x5A);  // a damaged tail past the last device
  test::WriteBytes(devicesPath(), old);
  ASSERT_TRUE(CreateDeviceDatabase());
  Bytes file = test::ReadBytes(devicesPath());
  ASSERT_EQ(file.size(), old.size());
  EXPECT_EQ(Slice(file, 1), BlankBytes());
  EXPECT_EQ(Slice(file, 9999), BlankBytes());
  EXPECT_EQ(file.back(), 0x5A);
}

TEST_F(DeviceFileTest, DefaultDeviceIsByteExact) {
  Bytes expected(kRec, 0);
  Put(expected, 0, "0000");
  Put(expected, 29, "1");
  Put(expected, 30, "1999999");
  Put(expected, 37, "5");
  Put(expected, 38, "P");
  Put(expected, 40, "N");
  Put(expected, 45, "N");
  Put(expected, 104, "Y");
  Put(expected, 211, "2");
  ASSERT_TRUE(CreateDeviceDatabase());
  for (const char* id : {"0", "0000", " 0 "}) {
    std::vector<DeviceRecord> got;
    EXPECT_TRUE(GetDevice(got, id, true)) << id;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].ToBytes().bytes(), expected) << id;
    EXPECT_FALSE(got[0].InUse());
  }
}

// Every field at its offset, including bytes 0x80-0xFF in text, read back
// field by field and written back byte for byte.
TEST_F(DeviceFileTest, EveryFieldSitsAtItsOffset) {
  Bytes b(kRec, 0);
  Put(b, 0, "0007");
  Put(b, 4, "Caf\xE9 \xC4rzte Station 3    \xFF");
  Put(b, 29, "T");
  Put(b, 30, "1234567");
  Put(b, 37, "1");
  Put(b, 38, "G");
  Put(b, 39, "3");
  Put(b, 40, "Y");
  Put(b, 41, "0042");
  Put(b, 45, "N");
  Put(b, 46, "12");
  for (int g = 0; g < 10; ++g) Put(b, 48 + 2 * g, vb::ZeroPad(g + 20, 2));
  Put(b, 68, "S");
  Put(b, 69, "555-0100       ");
  Put(b, 84, "9876543210");
  Put(b, 94, "secret    ");
  Put(b, 104, "Y");
  Put(b, 105, "Y");
  Put(b, 106, "0003");
  Put(b, 110, "000017");
  Put(b, 116, "Ward \x80\x9F");
  Put(b, 136, "Comment");
  Put(b, 186, "N");
  b[187] = 5;
  b[188] = 9;
  b[189] = 200;
  Put(b, 190, "Model-X");
  Put(b, 200, "SN0001");
  Put(b, 210, "1");
  Put(b, 211, "4");
  for (int i = 0; i < 6; ++i) PutI16(b, 212 + 2 * i, static_cast<int16_t>(i == 5 ? -300 : i + 1));
  Put(b, 224, "Fire in \xBC wing");
  Put(b, 424, "nurse@example.org");
  Put(b, 524, "Y");
  PutI16(b, 525, 2);
  PutI16(b, 527, -1);
  Put(b, 529, std::string("\x00\x00\x00\x00\x00\x00\x00\x40", 8));  // 2.0
  Put(b, 537, std::string("\x00\x00\x00\x00\x00\x00\x04\x40", 8));  // 2.5
  PutI16(b, 545, -1);
  PutI16(b, 547, 999);
  PutI16(b, 549, 0);
  Put(b, 551, "Subject \xE4");
  Put(b, 581, std::string(43, ' '));
  Bytes file = Concat({BlankBytes(), BlankBytes(), BlankBytes(), BlankBytes(), BlankBytes(), BlankBytes(), b});
  test::WriteBytes(devicesPath(), file);

  std::vector<DeviceRecord> got;
  ASSERT_TRUE(GetDevice(got, "7"));
  const DeviceRecord& d = got.at(0);
  EXPECT_EQ(d.PagerNo, "0007");
  EXPECT_EQ(d.UserName, "Caf\xE9 \xC4rzte Station 3    \xFF");
  EXPECT_EQ(d.Service, "T");
  EXPECT_EQ(d.Capcode, "1234567");
  EXPECT_EQ(d.Baud, "1");
  EXPECT_EQ(d.Format, "G");
  EXPECT_EQ(d.Mode, "3");
  EXPECT_EQ(d.OnCall, "Y");
  EXPECT_EQ(d.SpareCode, "0042");
  EXPECT_EQ(d.GroupNo, "12");
  EXPECT_EQ(d.Group1, "20");
  EXPECT_EQ(d.Group10, "29");
  EXPECT_EQ(d.GroupField(5), "24");
  EXPECT_EQ(d.SpareFlag, "S");
  EXPECT_EQ(d.ExtCapcode, "9876543210");
  EXPECT_EQ(d.ExtPassword, "secret    ");
  EXPECT_EQ(d.TimeStamp, "Y");
  EXPECT_EQ(d.DivertTo, "0003");
  EXPECT_EQ(d.ActivityCount, "000017");
  EXPECT_EQ(d.UserDep, std::string("Ward \x80\x9F") + std::string(13, '\0'));
  EXPECT_EQ(d.Repeat, 5);
  EXPECT_EQ(d.Priority, 9);
  EXPECT_EQ(d.SendViaPort, 200);
  EXPECT_EQ(d.SN, std::string("SN0001") + std::string(4, '\0'));
  EXPECT_EQ(d.DeviceType, "1");
  EXPECT_EQ(d.ReceiverType, "4");
  EXPECT_EQ(d.AlertParam1, 1);
  EXPECT_EQ(d.AlertParam(5), 5);
  EXPECT_EQ(d.AlertParam6, -300);
  EXPECT_EQ(d.EmailAddress.substr(0, 17), "nurse@example.org");
  EXPECT_EQ(d.CustomizeAllowed, "Y");
  EXPECT_EQ(d.DisplayAlignment, 2);
  EXPECT_TRUE(d.Supervised);
  EXPECT_DOUBLE_EQ(d.SupervisionRequestTime, 2.0);
  EXPECT_DOUBLE_EQ(d.SupervisionResponseTime, 2.5);
  EXPECT_TRUE(d.TestMode);
  EXPECT_EQ(d.TestResponsePort, 999);
  EXPECT_FALSE(d.Hidden);
  EXPECT_EQ(d.EmailSubject.substr(0, 9), "Subject \xE4");
  EXPECT_EQ(d.Reserved, std::string(43, ' '));
  EXPECT_EQ(d.ToBytes().bytes(), b);

  // Written back at another number: the same bytes land there, nothing else moves.
  ASSERT_TRUE(WriteDeviceRecord(d, 2));
  Bytes after = test::ReadBytes(devicesPath());
  EXPECT_EQ(Slice(after, 2), b);
  EXPECT_EQ(Slice(after, 1), BlankBytes());
  EXPECT_EQ(Slice(after, 7), b);
  EXPECT_EQ(after.size(), file.size());
}

TEST_F(DeviceFileTest, AssignedTextIsBlankPaddedAndUnassignedStaysZero) {
  test::WriteBytes(devicesPath(), {});
  DeviceRecord d = BlankDeviceRecord();
  d.PagerNo = "0002";
  d.UserName = "Lobby";
  d.Comments = "";
  d.Capcode = "123456789";  // too long: cut to the field
  d.SupervisionRequestTime = 46000.5;
  d.Hidden = true;
  ASSERT_TRUE(WriteDeviceRecord(d, 2));
  Bytes file = test::ReadBytes(devicesPath());
  ASSERT_EQ(file.size(), 2 * kRec);
  EXPECT_EQ(Slice(file, 1), Bytes(kRec, 0));  // the gap before record 2
  Bytes expected = BlankBytes();
  Put(expected, 0, "0002");
  Put(expected, 4, "Lobby" + std::string(20, ' '));
  Put(expected, 136, std::string(50, ' '));
  Put(expected, 30, "1234567");
  Put(expected, 529, std::string("\x00\x00\x00\x00\x10\x76\xE6\x40", 8));  // 46000.5
  PutI16(expected, 549, -1);
  EXPECT_EQ(Slice(file, 2), expected);
}

TEST_F(DeviceFileTest, BooleanFieldsKeepTheirStoredValueThroughLoadAndSave) {
  // Record k holds stored[(i + k) % 4] in its i-th Boolean field, so that every
  // field is seen with every value.
  const int16_t stored[] = {1, -1, 0, 255};
  std::vector<size_t> flags;
  for (const RecordFieldInfo& f : DeviceRecord::Layout())
    if (std::string_view(f.kind) == "Bool") flags.push_back(f.offset);
  ASSERT_EQ(flags.size(), 3u);
  std::vector<Bytes> recs;
  for (int k = 0; k < 4; ++k) {
    Bytes b = DeviceBytes(k + 1);
    for (size_t i = 0; i < flags.size(); ++i) PutI16(b, flags[i], stored[(i + k) % 4]);
    recs.push_back(b);
  }
  const Bytes file = Concat(recs);
  test::WriteBytes(devicesPath(), file);

  // Every record read whole and written back unchanged: not one byte moves.
  std::vector<DeviceRecord> all;
  GetDevice(all, "");
  for (int n = 1; n <= 4; ++n) {
    const DeviceRecord& d = all[size_t(n - 1)];
    const std::array<bool, 3> truth = {d.Supervised, d.TestMode, d.Hidden};
    for (size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(truth[i], stored[(i + n - 1) % 4] != 0) << n << " " << i;
    ASSERT_TRUE(WriteDeviceRecord(d, n));
  }
  EXPECT_EQ(test::ReadBytes(devicesPath()), file);
  // The same through one record read by its ID.
  std::vector<DeviceRecord> one;
  ASSERT_TRUE(GetDevice(one, "2"));
  ASSERT_TRUE(WriteDeviceRecord(one[0], 2));
  EXPECT_EQ(test::ReadBytes(devicesPath()), file);

  // A field the program sets is written as -1 or 0, whatever it held.
  DeviceRecord d = all[0];  // Supervised 1, TestMode -1, Hidden 0
  d.Supervised = true;
  d.TestMode = false;
  d.Hidden = true;
  ASSERT_TRUE(WriteDeviceRecord(d, 1));
  Bytes expected = recs[0];
  PutI16(expected, 527, -1);
  PutI16(expected, 545, 0);
  PutI16(expected, 549, -1);
  EXPECT_EQ(Slice(test::ReadBytes(devicesPath()), 1), expected);
}

TEST_F(DeviceFileTest, GetDeviceByIdTable) {
  Bytes deleted = DeviceBytes(3, "Old");
  deleted[186] = 'Y';
  Bytes partial(300, 0x41);
  Bytes file = Concat({DeviceBytes(1, "One"), DeviceBytes(2, "Two"), deleted, partial});
  test::WriteBytes(devicesPath(), file);

  struct Case {
    const char* id;
    bool result;
    std::string pagerNo;  // of the one element returned
  };
  const std::string zero4(4, '\0');
  const Case cases[] = {
      {"1", true, "0001"},    {"0002", true, "0002"},  {" 2 ", true, "0002"},
      {"3", false, "0003"},   // deleted: returned, but False
      {"4", false, "AAAA"},   // a partial last record: what is there, never in use
      {"50", false, zero4},   // past the end of the file
      {"10000", false, zero4}, {"-1", false, zero4}, {"ABC", false, zero4},
      {"12A", false, zero4},   {"\xB9\xB2", false, zero4}, {"   ", false, zero4},
  };
  for (const auto& c : cases) {
    std::vector<DeviceRecord> got(3);
    EXPECT_EQ(GetDevice(got, c.id), c.result) << c.id;
    ASSERT_EQ(got.size(), 1u) << c.id;
    EXPECT_EQ(got[0].PagerNo, c.pagerNo) << c.id;
  }
  EXPECT_EQ(test::ReadBytes(devicesPath()), file);  // nothing bumped without asking
  EXPECT_TRUE(sim.messages.empty());
}

// The lookup of many ids at once answers each as GetDevice does: records in
// use across block borders, deleted ones, one cut by the end of the file, the
// default device, ids that name no device, ids asked twice, in any order.
TEST_F(DeviceFileTest, LookupOfManyIdsAnswersAsGetDevice) {
  std::vector<Bytes> recs;
  for (int id = 1; id <= 130; ++id) {
    Bytes r = DeviceBytes(id, "D" + std::to_string(id));
    if (id % 7 == 0) r[186] = 'Y';  // deleted
    recs.push_back(r);
  }
  Bytes cut = DeviceBytes(131, "Cut");
  cut.resize(300);
  recs.push_back(cut);
  test::WriteBytes(devicesPath(), Concat(recs));

  const std::vector<std::string> ids = {"130", "1",   "64",  "65",    "0064", " 2 ", "7",  "131", "200",
                                        "0",   "ABC", "-1",  "10000", "128",  "129", "64", "1",   "   "};
  const DeviceLookup lookup(gDatabasePath, ids);
  lookup.Tell();
  for (size_t i = 0; i < ids.size(); ++i) {
    std::vector<DeviceRecord> got;
    const bool inUse = GetDevice(got, ids[i]);
    const std::optional<DeviceRecord> found = lookup.Find(i);
    ASSERT_EQ(found.has_value(), inUse) << ids[i];
    if (found) {
      EXPECT_EQ(*found, got[0]) << ids[i];
    }
  }
  EXPECT_EQ(lookup.Find(1)->UserName.substr(0, 2), "D1");
  EXPECT_TRUE(sim.messages.empty());

  // No file: nothing found, not even the default device, and nothing said.
  std::filesystem::remove(devicesPath());
  const DeviceLookup none(gDatabasePath, ids);
  none.Tell();
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_FALSE(none.Find(i).has_value()) << ids[i];
  EXPECT_TRUE(sim.messages.empty());

  // A file that cannot be read: reported once, whatever the number of ids.
  std::filesystem::create_directory(devicesPath());
  const DeviceLookup unreadable(gDatabasePath, {"1", "2", "3"});
  unreadable.Tell();
  for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(unreadable.Find(i).has_value());
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_NE(log().find("Generated by: ID76"), std::string::npos);
}

TEST_F(DeviceFileTest, APartialLastRecordIsNeverInUseNorCounted) {
  // Cut after its Deleted "N": the part that is there reads as a device in use.
  Bytes cut = DeviceBytes(2, "Two");
  cut.resize(300);
  const Bytes file = Concat({DeviceBytes(1, "One"), cut});
  test::WriteBytes(devicesPath(), file);
  std::vector<DeviceRecord> got;
  EXPECT_FALSE(GetDevice(got, "2", true));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].PagerNo, "0002");  // what is there is still returned
  EXPECT_EQ(test::ReadBytes(devicesPath()), file);
  EXPECT_TRUE(GetDevice(got, "1", true));
}

TEST_F(DeviceFileTest, ReadAllPlacesWholeRecordsByNumber) {
  Bytes half(kRec / 2, 0x7E);
  test::WriteBytes(devicesPath(), Concat({DeviceBytes(1, "One"), DeviceBytes(2, "Two"), half}));
  std::vector<DeviceRecord> all;
  EXPECT_FALSE(GetDevice(all, ""));  // False even on success
  ASSERT_EQ(all.size(), 9999u);
  EXPECT_EQ(all[0].PagerNo, "0001");
  EXPECT_EQ(all[1].UserName.substr(0, 3), "Two");
  EXPECT_EQ(all[2].ToBytes().bytes(), BlankBytes());  // the half record is ignored
  EXPECT_EQ(all[9998].ToBytes().bytes(), BlankBytes());
  EXPECT_TRUE(sim.messages.empty());
}

TEST_F(DeviceFileTest, ReadAllOfAnOverlongFileKeepsTheFirst9999AndReports) {
  Bytes file(10000 * kRec, 0);
  Bytes last = DeviceBytes(9999, "Last");
  std::copy(last.begin(), last.end(), file.begin() + 9998 * static_cast<long>(kRec));
  test::WriteBytes(devicesPath(), file);
  std::vector<DeviceRecord> all;
  EXPECT_FALSE(GetDevice(all, ""));
  ASSERT_EQ(all.size(), 9999u);
  EXPECT_EQ(all[9998].PagerNo, "9999");
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Error accessing user database.");
  EXPECT_EQ(sim.messages[0].icon, 16);
  EXPECT_NE(log().find("Generated by: ID76"), std::string::npos);
}

TEST_F(DeviceFileTest, ActivityCounterRisesAndWraps) {
  struct Case {
    std::string stored;  // six bytes at offset 110
    std::string next;
  };
  const Case cases[] = {
      {"000041", "000042"},
      {"999999", "000000"},
      {std::string(6, '\0'), "000001"},
      {"      ", "000001"},
      {"abc   ", "000001"},
      {"  12  ", "000013"},
  };
  for (const auto& c : cases) {
    Bytes rec = DeviceBytes(2, "Counted");
    Put(rec, 110, c.stored);
    Bytes file = Concat({DeviceBytes(1), rec});
    test::WriteBytes(devicesPath(), file);
    std::vector<DeviceRecord> got;
    ASSERT_TRUE(GetDevice(got, "2", true)) << c.stored;
    EXPECT_EQ(got[0].ActivityCount, c.next);
    Bytes expected = file;
    Put(expected, kRec + 110, c.next);  // only the counter changes
    EXPECT_EQ(test::ReadBytes(devicesPath()), expected) << c.stored;
  }
  // A deleted record is returned but never counted.
  Bytes deleted = DeviceBytes(1);
  Put(deleted, 110, "000005");
  deleted[186] = 'Y';
  test::WriteBytes(devicesPath(), deleted);
  std::vector<DeviceRecord> got;
  EXPECT_FALSE(GetDevice(got, "1", true));
  EXPECT_EQ(got[0].ActivityCount, "000005");
  EXPECT_EQ(test::ReadBytes(devicesPath()), deleted);
}

TEST_F(DeviceFileTest, WritersWaitForARecordLockHeldElsewhere) {
  test::WriteBytes(devicesPath(), Concat({DeviceBytes(1), DeviceBytes(2), DeviceBytes(3)}));
  // The partner holds record 2 (an open-file-description lock through its own open).
  int other = ::open(devicesPath().c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(kRec);
  fl.l_len = static_cast<off_t>(kRec);
  ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &fl), 0);

  DeviceRecord changed = DeviceRecord::FromBytes(RecordBuffer(DeviceBytes(2, "Changed")));
  // Another record is not held up.
  DeviceRecord third = DeviceRecord::FromBytes(RecordBuffer(DeviceBytes(3, "Third")));
  EXPECT_TRUE(WriteDeviceRecord(third, 3));
  EXPECT_TRUE(sim.messages.empty());

  // The held record: the writer waits a bounded time, then reports.
  auto start = sim.steadyNow();
  EXPECT_FALSE(WriteDeviceRecord(changed, 2));
  EXPECT_GE(sim.steadyNow() - start, std::chrono::seconds(3));
  // A page's count of the held record fails alone: the device is found as
  // read, and the count is logged, not shown.
  std::vector<DeviceRecord> got;
  EXPECT_TRUE(GetDevice(got, "2", true));
  EXPECT_EQ(vb::Trim(got[0].UserName), "Device");
  Bytes file = test::ReadBytes(devicesPath());
  EXPECT_EQ(Slice(file, 2), DeviceBytes(2));  // neither the record nor its counter changed
  EXPECT_EQ(Slice(file, 3), DeviceBytes(3, "Third"));
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Error accessing user database.");
  EXPECT_NE(log().find("Err #:70"), std::string::npos);
  EXPECT_NE(log().find("The activity counter of device 0002 cannot be written in " + devicesPath()),
            std::string::npos)
      << log();

  // Released, both go through.
  ::close(other);
  EXPECT_TRUE(WriteDeviceRecord(changed, 2));
  EXPECT_TRUE(GetDevice(got, "2", true));
  EXPECT_EQ(got[0].ActivityCount, "000001");
}

TEST_F(DeviceFileTest, GroupMembersInRecordOrder) {
  auto member = [](int id, int groupField, std::string_view group) {
    Bytes b = DeviceBytes(id, "M");
    Put(b, 48 + 2 * (groupField - 1), group);
    return b;
  };
  Bytes groupDevice = member(3, 1, "05");
  Put(groupDevice, 45, "Y");
  Put(groupDevice, 46, "05");
  Bytes deleted = member(4, 2, "05");
  deleted[186] = 'Y';
  Bytes inactive = member(5, 3, "05");
  inactive[105] = 'N';
  Bytes highBytes = member(8, 4, "\xC0\xFF");
  Bytes blankGroups = DeviceBytes(9, "NoGroups");
  for (int g = 0; g < 10; ++g) Put(blankGroups, 48 + 2 * g, "  ");
  test::WriteBytes(devicesPath(), Concat({member(1, 1, "05"), member(2, 10, "05"), groupDevice, deleted, inactive,
                                          member(6, 1, "5 "), member(7, 1, "06"), highBytes, blankGroups}));

  std::vector<DeviceRecord> got(1);
  ASSERT_TRUE(GetGroupMembers(got, "05"));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].PagerNo, "0001");
  EXPECT_EQ(got[1].PagerNo, "0002");  // listed in Group10 only
  EXPECT_EQ(got[2].PagerNo, "0005");  // Active is not tested

  ASSERT_TRUE(GetGroupMembers(got, "\xC0\xFF"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].PagerNo, "0008");

  // No member: the caller's array stays as it was.
  std::vector<DeviceRecord> untouched(2, DefaultDevice());
  // A blank number names no group, though record 9 leaves its fields blank.
  for (std::string g : {std::string("07"), std::string("5"), std::string("  "), std::string(2, '\0'), std::string()}) {
    EXPECT_FALSE(GetGroupMembers(untouched, g)) << g;
    ASSERT_EQ(untouched.size(), 2u);
    EXPECT_EQ(untouched[0].PagerNo, "0000");
  }
  EXPECT_TRUE(sim.messages.empty());
}

TEST_F(DeviceFileTest, MissingFileOrFolderIsQuietAndCreatesNothing) {
  std::vector<DeviceRecord> devices(2, DefaultDevice());
  for (bool folderToo : {false, true}) {
    if (folderToo) gDatabasePath = dataDir.file("gone");
    EXPECT_FALSE(GetDevice(devices, "1"));
    EXPECT_FALSE(GetDevice(devices, "0"));
    EXPECT_FALSE(GetDevice(devices, ""));
    EXPECT_FALSE(GetGroupMembers(devices, "01"));
    EXPECT_FALSE(WriteDeviceRecord(DefaultDevice(), 1));
    EXPECT_EQ(devices.size(), 2u);
    EXPECT_FALSE(files::Exists(devicesPath()));
  }
  EXPECT_FALSE(CreateDeviceDatabase());  // the data folder is missing
  EXPECT_FALSE(files::Exists(dataDir.file("gone")));
  gDatabasePath.clear();  // never the current folder
  EXPECT_FALSE(GetDevice(devices, "1"));
  EXPECT_FALSE(CreateDeviceDatabase());
  EXPECT_TRUE(sim.messages.empty());
}

TEST_F(DeviceFileTest, FileNameInAnotherLetterCase) {
  std::string lower = dataDir.file("devices.dbs");
  test::WriteBytes(lower, Concat({DeviceBytes(1, "Lower")}));
  std::vector<DeviceRecord> got;
  ASSERT_TRUE(GetDevice(got, "1", true));
  EXPECT_EQ(got[0].UserName.substr(0, 5), "Lower");
  ASSERT_TRUE(WriteDeviceRecord(got[0], 2));
  ASSERT_TRUE(CreateDeviceDatabase());
  EXPECT_EQ(files::ListFiles(dataDir.path()), std::vector<std::string>{"devices.dbs"});
  EXPECT_EQ(test::ReadBytes(lower).size(), 9999 * kRec);
}

TEST_F(DeviceFileTest, AccessErrorsAreLoggedAndShown) {
  // A folder where the file should be: the open or read fails with 75.
  std::filesystem::create_directory(devicesPath());
  const std::string accessText = "Please confirm that the file " + devicesPath() +
                                 " exists and that you have the appropriate access permissions.";
  std::vector<size_t> pointerResets;  // messages shown when the pointer was reset
  recordLoaderHooks().resetMousePointer = [&] { pointerResets.push_back(sim.messages.size()); };
  std::vector<DeviceRecord> devices(1, DefaultDevice());
  EXPECT_FALSE(GetDevice(devices, "1"));
  EXPECT_FALSE(GetGroupMembers(devices, "01"));
  EXPECT_FALSE(WriteDeviceRecord(DefaultDevice(), 1));
  recordLoaderHooks().resetMousePointer = nullptr;
  EXPECT_EQ(pointerResets, (std::vector<size_t>{0, 1, 2}));  // each before its message
  EXPECT_EQ(devices[0].PagerNo, "0000");
  ASSERT_EQ(sim.messages.size(), 3u);
  for (const auto& m : sim.messages) {
    EXPECT_EQ(m.prompt, accessText);
    EXPECT_EQ(m.buttons, 0);
    EXPECT_EQ(m.icon, 16);
  }
  std::string text = log();
  for (const char* tag : {"ID76", "ID77", "ID135"})
    EXPECT_NE(text.find(std::string("Generated by: ") + tag), std::string::npos) << tag;
  EXPECT_NE(text.find("Err #:75 - "), std::string::npos);
  // Creating over it fails too: logged under its own tag, no message.
  sim.messages.clear();
  EXPECT_FALSE(CreateDeviceDatabase());
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_NE(log().find("Generated by: ID73"), std::string::npos);
  std::filesystem::remove(devicesPath());

  // A bad record number: logged and shown, the file untouched.
  Bytes file = Concat({DeviceBytes(1)});
  test::WriteBytes(devicesPath(), file);
  sim.messages.clear();
  for (int32_t n : {0, -1, 10000}) EXPECT_FALSE(WriteDeviceRecord(DefaultDevice(), n)) << n;
  ASSERT_EQ(sim.messages.size(), 3u);
  EXPECT_EQ(sim.messages[0].prompt, "Error accessing user database.");
  EXPECT_NE(log().find("Err #:63 - "), std::string::npos);
  EXPECT_EQ(test::ReadBytes(devicesPath()), file);
}

TEST(DeviceOnCall, NoScheduleNamesNoReplacement) {
  EXPECT_EQ(GetOnCallDevice("0001"), "");
  EXPECT_EQ(GetOnCallDevice(""), "");
  OnCallSchedule s;
  EXPECT_FALSE(ReadOnCallSchedule(s, "0001", 46000.0));
}

}  // namespace
}  // namespace orv

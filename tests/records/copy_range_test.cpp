// Copy of one trigger or preset record onto a range of record numbers.
#include <gtest/gtest.h>

#include <filesystem>

#include "record_fixtures.h"
#include "core/windows1252.h"
#include "records/copy_range.h"
#include "records/loaders.h"

namespace orv::test {
namespace {

// Works on real files in a data folder and compares raw bytes, so that a copy which disturbs any
// neighbouring field is noticed.
class CopyRangeTest : public DataFolderTest {
 protected:
  // Record numbers start at 1: n = 2 with size 300 gives bytes 300 to 599. The file must hold at
  // least n * size bytes, as nothing here checks the range.
  Bytes recordAt(const std::string& rel, size_t size, int n) {
    Bytes all = ReadBytes(data.file(rel));
    return Bytes(all.begin() + long((n - 1) * size), all.begin() + long(n * size));
  }
  // The offset counts from 0 within the record, and padding blanks are kept in the result.
  static std::string field(const Bytes& r, size_t off, size_t width) {
    return std::string(r.begin() + long(off), r.begin() + long(off + width));
  }
};

// Builds a 300-byte record with the number at 0, a name at 3, the device at 28 and a text at 32.
// The name holds a byte above 127, which must survive the copy unchanged.
Bytes Alarm(int n, const std::string& device) {
  return Fix(300).text(0, Pad(n, 3), 3).text(3, "Ward \xE9", 25).text(28, device, 4).text(32, "Door", 200).u8(271, 4);
}

TEST_F(CopyRangeTest, CountsTheDeviceUpFromTheFirstSlot) {
  Bytes f;
  for (int n = 1; n <= 5; ++n) {
    // Only the source has device 0100. A copy that took its device from another record would show
    // 0001.
    Bytes r = Alarm(n, n == 5 ? "0100" : "0001");
    f.insert(f.end(), r.begin(), r.end());
  }
  WriteBytes(data.file("System/PPM_Alarm.DBS"), f);
  ASSERT_TRUE(CopyMessageToRange(WriteScope::Server(), 1, 5, 6, 8, true, false));
  Bytes all = ReadBytes(data.file("System/PPM_Alarm.DBS"));
  // The file grew from five to eight records. This must hold before the slices below are taken.
  ASSERT_EQ(all.size(), 8u * 300);
  EXPECT_EQ(Bytes(all.begin(), all.begin() + 1500), f);  // record 5 unchanged
  for (int n = 6; n <= 8; ++n) {
    // The first slot already gets the next device: record 6 has 100 + 6 - 5 = 101, and record 8
    // has 103.
    Bytes want = Alarm(n, Pad(100 + n - 5, 4));
    EXPECT_EQ(recordAt("System/PPM_Alarm.DBS", 300, n), want) << n;
  }
}

TEST_F(CopyRangeTest, BlankOrZeroDeviceAndTopCodeAreCopiedUnchanged) {
  struct Case {
    std::string device, code;
    bool incDevice, incCode;
    std::vector<std::string> wantDevices, wantCodes;
  };
  // A blank or zero device is not counted up even when asked, and neither is the code 9999999,
  // which is copied to every slot without a message. The last two rows show that the two flags act
  // independently.
  const Case cases[] = {
      {"    ", "0000100", true, true, {"    ", "    ", "    "}, {"0000101", "0000102", "0000103"}},
      {"0000", "9999999", true, true, {"0000", "0000", "0000"}, {"9999999", "9999999", "9999999"}},
      {"0042", "0000100", false, true, {"0042", "0042", "0042"}, {"0000101", "0000102", "0000103"}},
      {"0042", "       ", true, false, {"0043", "0044", "0045"}, {"       ", "       ", "       "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device + "/" + c.code);
    // Messages pile up in sim over the loop, so they are cleared for the check at its end.
    sim.messages.clear();
    Bytes src = Fix(383).text(0, "001", 3).text(28, c.device, 4).text(234, c.code, 7).text(281, "Y", 1);
    WriteBytes(data.file("System/PPM_Wireless.DBS"), src);
    ASSERT_TRUE(CopyMessageToRange(WriteScope::Server(), 3, 1, 2, 4, c.incDevice, c.incCode));
    for (int n = 2; n <= 4; ++n) {
      Bytes r = recordAt("System/PPM_Wireless.DBS", 383, n);
      EXPECT_EQ(field(r, 0, 3), Pad(n, 3));
      // The range starts at record 2, hence index n - 2.
      EXPECT_EQ(field(r, 28, 4), c.wantDevices[size_t(n - 2)]);
      EXPECT_EQ(field(r, 234, 7), c.wantCodes[size_t(n - 2)]);
    }
    EXPECT_TRUE(sim.messages.empty());
  }
}

// Source 2 lies inside the range 1 to 3 and is overwritten on the way. Reading it again for slot 3
// would start from the new device 0012 instead of 0010.
TEST_F(CopyRangeTest, RangeOverTheSourceCopiesTheSourceAsFirstRead) {
  Bytes src = Fix(360).text(0, "002", 3).text(3, "0010", 4).text(207, "FIRE", 50);
  WriteBytes(data.file("System/PPM_DataStream.DBS"), Concat({Fix(360).text(0, "001", 3), src}));
  ASSERT_TRUE(CopyMessageToRange(WriteScope::Server(), 2, 2, 1, 3, true, true));
  for (int n = 1; n <= 3; ++n) {
    // Counting follows the slot, not the distance from the source: record 1 gets 0011, the
    // source's own slot 0012 and record 3 gets 0013.
    Bytes want = Fix(360).text(0, Pad(n, 3), 3).text(3, Pad(10 + n, 4), 4).text(207, "FIRE", 50);
    EXPECT_EQ(recordAt("System/PPM_DataStream.DBS", 360, n), want) << n;
  }
}

TEST_F(CopyRangeTest, AlphaPhoneIsOnlyRenumbered) {
  // The text starts with digits at offset 3, where the data stream record above keeps its device.
  // They must not be counted up although both flags are set.
  Bytes src = Fix(304).text(0, "001", 3).text(3, "0123 Call me", 200).text(203, "Y", 1).u8(204, 9).raw(205, "\xAA\xBB");
  WriteBytes(data.file("System/PPM_AlphaPhone.DBS"), src);
  ASSERT_TRUE(CopyMessageToRange(WriteScope::Server(), 4, 1, 3, 3, true, true));
  Bytes want = src;
  std::memcpy(want.data(), "003", 3);
  EXPECT_EQ(recordAt("System/PPM_AlphaPhone.DBS", 304, 3), want);
  EXPECT_EQ(recordAt("System/PPM_AlphaPhone.DBS", 304, 2), Bytes(304, 0));  // the gap stays zero bytes
}

TEST_F(CopyRangeTest, OverflowingRangeIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    int kind;
    size_t size;
    const char* file;
    Bytes src;
    int first, last;
    bool incDevice, incCode;
    const char* what;
  };
  // Slot 4 would need 9997 + 3 = 10000, and slot 3 would need 9999998 + 2 = 10000000. The slots
  // before them would fit, so the whole range has to be checked ahead of the first write.
  const Case cases[] = {
      {1, 300, "System/PPM_Alarm.DBS", Alarm(1, "9997"), 2, 4, true, false, "device number would pass 9999"},
      {3, 383, "System/PPM_Wireless.DBS", Fix(383).text(0, "001", 3).text(28, "0001", 4).text(234, "9999998", 7), 2,
       3, false, true, "pendant code would pass 9999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    sim.messages.clear();
    WriteBytes(data.file(c.file), c.src);
    EXPECT_FALSE(
        CopyMessageToRange(WriteScope::Server(), c.kind, 1, int16_t(c.first), int16_t(c.last), c.incDevice, c.incCode));
    // Comparing the whole file also shows that it was not made longer.
    EXPECT_EQ(ReadBytes(data.file(c.file)), c.src);
    ASSERT_EQ(sim.messages.size(), 1u);
    EXPECT_NE(sim.messages[0].prompt.find(c.what), std::string::npos) << sim.messages[0].prompt;
  }
  // The last slot that still fits is allowed.
  WriteBytes(data.file("System/PPM_Alarm.DBS"), Alarm(1, "9997"));
  // One slot less fits: record 3 gets 9997 + 2 = 9999.
  EXPECT_TRUE(CopyMessageToRange(WriteScope::Server(), 1, 1, 2, 3, true, false));
  EXPECT_EQ(field(recordAt("System/PPM_Alarm.DBS", 300, 3), 28, 4), "9999");
}

TEST_F(CopyRangeTest, MissingFileAndErrors) {
  // No file has been written yet. The copy fails without a message in this case, unlike a read
  // error.
  EXPECT_FALSE(CopyMessageToRange(WriteScope::Server(), 1, 1, 2, 3, false, false));
  EXPECT_TRUE(sim.messages.empty());

  WriteBytes(data.file("System/PPM_Alarm.DBS"), Alarm(1, "0001"));
  EXPECT_FALSE(CopyMessageToRange(WriteScope::Server(), 1, 0, 2, 3, false, false));  // no record 0
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Error reading database record.");
  EXPECT_NE(ReadText(programDir.file(gAppName + ".log")).find("ID163"), std::string::npos);
  EXPECT_EQ(ReadBytes(data.file("System/PPM_Alarm.DBS")), Bytes(Alarm(1, "0001")));
}

TEST_F(CopyRangeTest, ReadOnlyFileNamesItsPath) {
  std::string path = data.file("System/PPM_Alarm.DBS");
  WriteBytes(path, Alarm(1, "0001"));
  ImmutableGuard guard(path);
  // Where the file stays writable the copy would succeed, so the test is skipped rather than
  // failed.
  if (!guard.ok()) GTEST_SKIP() << "this file system cannot make a file read-only for root";
  EXPECT_FALSE(CopyMessageToRange(WriteScope::Server(), 1, 1, 2, 3, false, false));
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt,
            "Please confirm the file " + PathInText(path) + " exists and that you have the appropriate access permissions.");
}

TEST_F(CopyRangeTest, BusyPointerForTheWholeCopyAndTheNormalOneAfterAnyMessage) {
  std::vector<std::string> events;
  recordLoaderHooks().showHourglass = [&] { events.push_back("busy"); };
  // Records how many messages exist at the moment of the reset, which proves that the pointer
  // returns after the message and not before it.
  recordLoaderHooks().resetMousePointer = [&] {
    events.push_back("normal after " + std::to_string(sim.messages.size()) + " messages");
  };
  struct Case {
    const char* what;
    bool writeFile;
    int16_t source, first, last;
    bool ok;
    size_t messages;
  };
  const Case cases[] = {
      {"copied", true, 1, 2, 3, true, 0},
      {"missing file", false, 1, 2, 3, false, 0},
      {"read error", true, 0, 2, 3, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    events.clear();
    sim.messages.clear();
    // Each case starts without the file; removing one that does not exist is no error.
    std::filesystem::remove(data.file("System/PPM_Alarm.DBS"));
    if (c.writeFile) WriteBytes(data.file("System/PPM_Alarm.DBS"), Alarm(1, "0001"));
    EXPECT_EQ(CopyMessageToRange(WriteScope::Server(), 1, c.source, c.first, c.last, false, false), c.ok);
    // Exactly two events: the pointer turns busy once for the whole range, not once per record,
    // and is reset on the failing paths too.
    EXPECT_EQ(events, (std::vector<std::string>{"busy", "normal after " + std::to_string(c.messages) + " messages"}));
  }
}

}  // namespace
}  // namespace orv::test

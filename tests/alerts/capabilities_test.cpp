// The capability predicates over devices read from a real device file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alerts/capabilities.h"
#include "device_fixture.h"

namespace orv {
namespace {

using test::MakeDevice;

// Checks the device capability predicates: whether a device accepts text, needs formatting or is a
// live speaker. Most tests store records in a temporary device file and then ask by id string, so
// the answers depend on what the file holds at that moment. The last test needs no file, since it
// compares two records in memory.
class Capabilities : public test::DeviceFileTest {};

TEST_F(Capabilities, EachKindOfDevice) {
  struct Case {
    const char* type;
    const char* receiver;
    bool accepts;
    bool formats;
    bool live;
  };
  const std::vector<Case> cases = {
      {"1", "1", false, false, false}, {"1", "2", false, false, false}, {"1", "3", false, false, true},
      {"1", "4", true, false, false},  {"1", " ", false, false, false}, {"2", "0", false, false, false},
      {"3", "0", false, false, false}, {"4", "1", true, false, false},  {"4", "2", true, false, false},
      {"4", "3", true, false, false},  {"4", "4", false, false, false}, {"4", "5", false, false, false},
      {"4", "6", true, false, false},  {"4", " ", true, false, false},  {"4", "7", true, false, false},
      {"5", " ", true, true, false},   {"6", "0", true, true, false},   {"7", "1", false, false, false},
      {"7", "2", false, false, false}, {"7", "3", true, false, false},  {"7", "4", false, false, false},
      {"8", "0", true, false, false},  {"9", "0", false, false, false}, {"0", "2", false, false, false},
      {"A", "2", false, false, false},
  };
  // Each case gets its own device number, so no case overwrites another's record.
  int id = 1;
  for (const auto& c : cases) {
    Store(MakeDevice(id, c.type, c.receiver));
    const std::string trace = std::string("type ") + c.type + " receiver '" + c.receiver + "'";
    EXPECT_EQ(DeviceAcceptsText(std::to_string(id)), c.accepts) << trace;
    // The id goes in zero-padded here and plain in the two other calls, so device 5 must be found
    // both as "0005" and as "5".
    EXPECT_EQ(DeviceNeedsFormatting(vb::ZeroPad(id, 4)), c.formats) << trace;
    EXPECT_EQ(IsLiveSpeaker(std::to_string(id)), c.live) << trace;
    ++id;
  }
}

TEST_F(Capabilities, DevicesNotFoundAnswerFalse) {
  Store(MakeDevice(1, "4", "2"));
  DeviceRecord deleted = MakeDevice(2, "5", "0");
  deleted.Deleted = "Y";
  Store(deleted);
  Store(MakeDevice(3, "1", "3"));
  // Proves that the file can be read, so the false answers below come from the ids and not from a
  // failed set-up.
  ASSERT_TRUE(DeviceAcceptsText("1"));
  // Device 2 is stored but marked deleted, 50 was never stored, and the rest are empty, not
  // numeric or no usable device number.
  for (const char* id : {"2", "", "abc", "10000", "-1", "0", "0000", "50"}) {
    EXPECT_FALSE(DeviceAcceptsText(id)) << id;
    EXPECT_FALSE(DeviceNeedsFormatting(id)) << id;
    EXPECT_FALSE(IsLiveSpeaker(id)) << id;
  }
}

TEST_F(Capabilities, MissingDeviceFileAnswersFalse) {
  Store(MakeDevice(1, "4", "2"));
  std::remove(dataDir.file("Devices.DBS").c_str());
  EXPECT_FALSE(DeviceAcceptsText("1"));
  EXPECT_FALSE(IsLiveSpeaker("1"));
}

TEST_F(Capabilities, AnEditedDeviceIsJudgedByItsNewRecord) {
  Store(MakeDevice(4, "4", "2"));
  EXPECT_TRUE(DeviceAcceptsText("4"));
  // The second record replaces the first under the same number, so an answer remembered from
  // receiver "2" would fail here.
  Store(MakeDevice(4, "4", "5"));
  EXPECT_FALSE(DeviceAcceptsText("4"));
}

TEST(SameDeviceType, ComparesTheCharactersAsTheyStand) {
  struct Case {
    const char* typeA;
    const char* recA;
    const char* typeB;
    const char* recB;
    bool same;
  };
  const Case cases[] = {
      {"4", "2", "4", "3", false}, {"5", " ", "5", " ", true},  {"4", "2", "4", "2", true},
      {"4", "2", "5", "2", false}, {"1", " ", "1", "0", false}, {"1", "\0", "1", " ", false},
  };
  for (const auto& c : cases) {
    // Taking exactly one character turns "\0" into a string holding a NUL byte. Without the length
    // it would be empty, and the last case could not compare NUL with a space.
    DeviceRecord a = MakeDevice(1, c.typeA, std::string(c.recA, 1));
    DeviceRecord b = MakeDevice(2, c.typeB, std::string(c.recB, 1));
    EXPECT_EQ(IsSameDeviceType(a, b), c.same) << c.typeA << c.recA << " / " << c.typeB << c.recB;
  }
}

}  // namespace
}  // namespace orv

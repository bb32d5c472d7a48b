// Recipient ordering of an operator's send and of group members, and the text
// merge of the distributor, over devices in a real device file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "alerts/alert_codes.h"
#include "alerts/recipients.h"
#include "core/globals.h"
#include "device_fixture.h"

namespace orv {
namespace {

using test::MakeDevice;

// One device of each kind, IDs 1..19 in the operator order, plus devices of
// no kind at 20..23.
struct KindFixture {
  const char* type;
  const char* receiver;
};
// The position in the table sets both the device ID and the expected kind number: entry i becomes
// ID i + 1, so {"5", "0"}, the fourth entry, is ID 4 and kind 4. Inserting or moving an entry
// shifts the IDs the tests expect.
const KindFixture kKinds[] = {
    {"1", "1"}, {"3", "0"}, {"2", "0"}, {"5", "0"}, {"4", "2"}, {"4", "3"}, {"4", "1"},
    {"6", "0"}, {"8", "0"}, {"9", "0"}, {"1", "2"}, {"7", "1"}, {"4", "4"}, {"1", "4"},
    {"7", "3"}, {"4", "6"}, {"1", "3"}, {"7", "2"}, {"4", "5"},
};
// None of these pairs has a match in kKinds: a blank receiver for type 1, receivers 4 and 7 beyond
// those listed for types 7 and 4, and a type 0.
const KindFixture kNoKind[] = {{"1", " "}, {"7", "4"}, {"4", "7"}, {"0", "1"}};

// Turns PagerNo into a number, so the stored "0023" compares as 23. Callers pass 1 for from to
// step over the placeholder at the front; std::stoi throws on a PagerNo without digits.
std::vector<int> Ids(const std::vector<DeviceRecord>& list, size_t from) {
  std::vector<int> ids;
  for (size_t i = from; i < list.size(); ++i) ids.push_back(std::stoi(list[i].PagerNo));
  return ids;
}

class Recipients : public test::DeviceFileTest {
 protected:
  void SetUp() override {
    DeviceFileTest::SetUp();
    // The count runs on from the first loop into the second, so stored[i] holds ID i + 1
    // throughout: indexes 0 to 18 have a kind, 19 to 22 have none.
    int id = 1;
    for (const auto& k : kKinds) {
      // Every third device is confirmed by the operator.
      stored.push_back(Store(MakeDevice(id, k.type, k.receiver, id % 3 == 0 ? "Y" : "N")));
      ++id;
    }
    for (const auto& k : kNoKind) stored.push_back(Store(MakeDevice(id++, k.type, k.receiver)));
  }
  // The operator's sort of ids (element 0 a placeholder), its devices read
  // from the device file, made the lists of the send: the devices of no kind.
  static std::vector<DeviceRecord> Sort(const std::vector<std::string>& ids) {
    // Leaves out element 0, which is no ID. The caller must pass at least the placeholder, since
    // begin() + 1 on an empty vector is undefined.
    const DeviceLookup devices(gDatabasePath, std::vector<std::string>(ids.begin() + 1, ids.end()));
    RecipientLists lists = SortDevicesForSending(ids, devices);
    // Copied out first, because lists is moved from on the next line and its members can't be
    // relied on after that.
    std::vector<DeviceRecord> noKind = lists.noKind;
    SetRecipientLists(std::move(lists));
    return noKind;
  }
  // The fixture's 23 records in ID order; devices a test stores for itself, such as 30 and 31, are
  // not added here.
  std::vector<DeviceRecord> stored;
};

TEST_F(Recipients, KindsOfTheFixture) {
  for (size_t i = 0; i < 19; ++i) {
    auto kind = RecipientKindOf(stored[i]);
    // Stops the test when the kind is missing, since the next line dereferences the optional.
    ASSERT_TRUE(kind.has_value()) << i;
    EXPECT_EQ(static_cast<int>(*kind), static_cast<int>(i) + 1);
  }
  for (size_t i = 19; i < stored.size(); ++i) EXPECT_FALSE(RecipientKindOf(stored[i]).has_value()) << i;
}

TEST_F(Recipients, OperatorOrderSplitsByCustomizeAllowed) {
  // IDs given in reverse, with IDs that are not devices mixed in.
  std::vector<std::string> ids = {"placeholder"};
  // Counting down is the opposite of the operator order, so the ascending lists expected below
  // must come from sorting by kind and not from the input.
  for (int id = 23; id >= 1; --id) ids.push_back(std::to_string(id));
  // Lands between 20 and 19, as index 0 is the placeholder and 1 to 4 are 23 to 20. 77 is a
  // well-formed ID with no device stored, while "abc" and the empty string are no numbers; all
  // three must disappear without showing up among the devices of no kind.
  ids.insert(ids.begin() + 5, "77");
  ids.push_back("abc");
  ids.push_back("");
  ids.push_back("0");  // the built-in default device has no kind

  const auto noKind = Sort(ids);

  std::vector<int> all, confirm, direct;
  // The same id % 3 rule that SetUp used for Y puts 3, 6, 9, 12, 15 and 18 into confirm.
  for (int id = 1; id <= 19; ++id) {
    all.push_back(id);
    (id % 3 == 0 ? confirm : direct).push_back(id);
  }
  EXPECT_EQ(Ids(gSortedRecipients, 1), all);
  EXPECT_EQ(Ids(gConfirmRecipients, 1), confirm);
  EXPECT_EQ(Ids(gDirectRecipients, 1), direct);
  for (auto* list : {&gSortedRecipients, &gConfirmRecipients, &gDirectRecipients}) {
    ASSERT_FALSE(list->empty());
    EXPECT_FALSE(list->front().InUse());  // the placeholder is no device
  }
  // The devices of no kind come back, in input order, with the default device.
  std::vector<std::string> dropped;
  // Compared as text, unlike Ids, to pin the four-digit padding: the "0" given as input comes back
  // as "0000".
  for (const auto& d : noKind) dropped.push_back(d.PagerNo);
  EXPECT_EQ(dropped, (std::vector<std::string>{"0023", "0022", "0021", "0020", "0000"}));
}

// Devices 30 and 31 share type and receiver with ID 1, so 31, 1, 30, 31 tie on kind and keep their
// input order, the repeated 31 listed twice. Then follow 2 and 5, as kinds 2 and 5. A lower-case y
// and a blank both count as not confirmed, which leaves the confirm list empty.
TEST_F(Recipients, InputOrderWithinAKindDuplicatesAndCaseOfY) {
  Store(MakeDevice(30, "1", "1", "y"));
  Store(MakeDevice(31, "1", "1", " "));
  const auto noKind = Sort({"", "5", "31", "2", "1", "30", "31"});
  EXPECT_TRUE(noKind.empty());
  EXPECT_EQ(Ids(gSortedRecipients, 1), (std::vector<int>{31, 1, 30, 31, 2, 5}));
  EXPECT_EQ(Ids(gConfirmRecipients, 1), std::vector<int>{});
  EXPECT_EQ(Ids(gDirectRecipients, 1), (std::vector<int>{31, 1, 30, 31, 2, 5}));
}

TEST_F(Recipients, NothingFoundLeavesOnlyThePlaceholders) {
  // A leftover entry: the size of 1 expected below shows that a send replaces the lists rather
  // than adding to them.
  gSortedRecipients.push_back(stored[0]);
  Sort({"", "9999", "24"});
  EXPECT_EQ(gSortedRecipients.size(), 1u);
  EXPECT_EQ(gConfirmRecipients.size(), 1u);
  EXPECT_EQ(gDirectRecipients.size(), 1u);
}

TEST_F(Recipients, GroupOrderPutsToneSpeakersAfterSerialDevices) {
  std::vector<DeviceRecord> members(stored.rbegin(), stored.rend());
  // Starts all with two old records, which the call must discard; an append would break the
  // comparison with groupOrder.
  std::vector<DeviceRecord> all = {stored[0], stored[1]}, confirmable, others;
  const auto noKind = SortDeviceRecordsForSending(members, all, confirmable, others);

  // Differs from the operator order in one place: ID 1, of type 1 with receiver 1, moves behind
  // IDs 2 to 10.
  const std::vector<int> groupOrder = {2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  EXPECT_EQ(Ids(all, 1), groupOrder);
  std::vector<int> confirm, other;
  for (int id : groupOrder) (id % 3 == 0 ? confirm : other).push_back(id);
  EXPECT_EQ(Ids(confirmable, 1), confirm);
  EXPECT_EQ(Ids(others, 1), other);
  EXPECT_EQ(all.front().Deleted, BlankDeviceRecord().Deleted);
  ASSERT_EQ(noKind.size(), 4u);
  EXPECT_EQ(noKind.front().PagerNo, "0023");
}

// --- text merge ------------------------------------------------------------------

class Merge : public test::DeviceFileTest {
 protected:
  // Stores a device whose texts and first code parameter carry its ID, so a merged result shows
  // whose code or default was used. Note that customize defaults to Y here; tests of fixed devices
  // pass N.
  DeviceRecord Device(int id, const char* type, const char* receiver, const char* isGroup = "N",
                      const char* customize = "Y") {
    DeviceRecord d = MakeDevice(id, type, receiver, customize);
    d.IsGroup = isGroup;
    d.AlertParam1 = static_cast<int16_t>(id);  // distinct codes per device
    d.AlertParam2 = 2;
    d.AlertParam3 = 1;
    d.AlertParam4 = 65;
    d.AlertParam5 = 7;
    d.AlertParam6 = 3;
    d.Message = "Default " + std::to_string(id);
    d.EmailSubject = "Subject " + std::to_string(id);
    return Store(d);
  }
  // Expected values come from the builder itself, so the table checks which device's code is
  // chosen and where it goes, not the digits of a code.
  static std::string Code(const DeviceRecord& d) { return BuildAlertCode(d, true); }
  static std::string Default(const DeviceRecord& d) { return BuildAlertCode(d, false); }
};

TEST_F(Merge, EveryRowOfTheTable) {
  // Addressed devices.
  const auto pagerSingle = Device(1, "4", "2");
  const auto displayGroup = Device(2, "5", "0", "Y");
  const auto pagerGroup = Device(3, "4", "2", "Y");
  const auto speakerSingle = Device(4, "1", "1");
  const auto speakerGroup = Device(5, "1", "1", "Y");
  const auto blankGroupFlagDisplay = Device(6, "5", "0", " ");  // takes text: counts as a group
  const auto blankGroupFlagSpeaker = Device(7, "1", "1", " ");  // takes no text: not a group
  // Targets.
  const auto display = Device(11, "5", "0");
  const auto pager = Device(12, "4", "2");
  const auto email = Device(13, "6", "0");
  const auto speaker = Device(14, "1", "1");
  const auto voicePager = Device(15, "4", "4");
  const auto speakerVoice = Device(16, "1", "2");
  const auto contact = Device(17, "2", "0");

  const std::string msg = "Fire in hall B";
  // The trailing ^_-_^ marks text that still has to be fitted to the target; text without it
  // counts as already coded. The marker appears in none of the expected results.
  const std::string plain = msg + "^_-_^";
  const std::string groupCoded = Code(displayGroup) + msg;

  struct Row {
    const char* name;
    // The device the send was addressed to, with t as the device that finally receives the text.
    // Both refer to the locals above, which have to outlive rows.
    const DeviceRecord& a;
    const DeviceRecord& t;
    std::string text;
    std::string expected;
  };
  // Group rows turn on the type: groupCoded reaches a display unchanged, whereas a pager gets it
  // with the leading code cut off, which leaves msg. A text no longer than the code, such as
  // "0427", becomes empty. The blank-flag display row must yield the code of device 6; a single
  // device would give that of display 11.
  const std::vector<Row> rows = {
      // The addressed device takes text.
      {"single, plain, target takes none", pagerSingle, speaker, plain, msg},
      {"single, plain, target formats", pagerSingle, display, plain, Code(display) + msg},
      {"single, plain, target takes text", pagerSingle, pager, plain, msg},
      {"single, plain, e-mail target", pagerSingle, email, plain, Code(email) + msg},
      {"group, plain, same type", displayGroup, display, plain, Code(displayGroup) + msg},
      {"group, plain, other type takes text", displayGroup, pager, plain, msg},
      {"group, plain, other type formats", displayGroup, email, plain, Code(email) + msg},
      {"group, plain, same type takes none", pagerGroup, voicePager, plain, msg},
      {"group, plain, other type takes none", displayGroup, speaker, plain, Default(speaker)},
      {"single, coded", pagerSingle, display, msg, msg},
      {"single, coded, target takes none", pagerSingle, speaker, msg, msg},
      {"group, coded, same type", displayGroup, display, groupCoded, groupCoded},
      {"group, coded, other type: code cut", displayGroup, pager, groupCoded, msg},
      {"group, coded, other type formats: cut and coded", displayGroup, email, groupCoded, Code(email) + msg},
      {"group, coded, shorter than the code", displayGroup, pager, "0427", ""},
      {"group, coded, as long as the code", displayGroup, pager, Code(displayGroup), ""},
      {"group, coded, same type takes none", pagerGroup, voicePager, msg, msg},
      {"group, coded, other type takes none", displayGroup, contact, groupCoded, Default(contact)},
      {"blank group flag counts as group", blankGroupFlagDisplay, display, plain,
       Code(blankGroupFlagDisplay) + msg},
      // The addressed device takes no text.
      {"group, plain, same kind", speakerGroup, speaker, plain, Default(speakerGroup)},
      {"group, plain, same type other kind", speakerGroup, speakerVoice, plain, Default(speakerVoice)},
      {"group, plain, other kind takes text", speakerGroup, pager, plain, Default(pager)},
      {"single, plain", speakerSingle, speaker, plain, Default(speaker)},
      {"single, plain, target takes text", speakerSingle, pager, plain, Default(pager)},
      {"group, coded, same kind", speakerGroup, speaker, "12321A", "12321A"},
      {"group, coded, other kind", speakerGroup, display, "12321A", Default(display)},
      {"single, coded", speakerSingle, speaker, "12321A", "12321A"},
      {"blank group flag is no group", blankGroupFlagSpeaker, speaker, plain, Default(speaker)},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(MergeDeviceCodes(r.a, r.t, r.text), r.expected) << r.name;
  }
}

TEST_F(Merge, TargetsThatMayNotBeCustomised) {
  const auto pagerSingle = Device(1, "4", "2");
  const auto fixedPager = Device(20, "4", "2", "N", "N");
  const auto fixedSpeaker = Device(21, "1", "1", "N", "N");
  // These five strings reach the fixed speaker as they are, although its customize value is N.
  for (const char* query : {"QS01", "QS02", "QS03", "QS04", "QS11"}) {
    EXPECT_EQ(MergeDeviceCodes(pagerSingle, fixedSpeaker, query), query);
  }
  // The match is exact: an added marker, lower case or a number outside the five falls back to the
  // speaker's default, and so does an empty text. The fixed pager gets its stored Message,
  // "Default 20" for ID 20.
  for (const std::string other : {"QS02^_-_^", "QS05", "qs01", "Fire^_-_^", ""}) {
    EXPECT_EQ(MergeDeviceCodes(pagerSingle, fixedSpeaker, other), Default(fixedSpeaker)) << other;
    EXPECT_EQ(MergeDeviceCodes(pagerSingle, fixedPager, other), "Default 20") << other;
  }
}

TEST_F(Merge, TheDocumentedExamples) {
  const auto pager = Device(1, "4", "2");
  const auto display = Device(2, "5", "0");
  const auto speaker = Device(3, "1", "1");
  // A plain text to a single device arrives as the device takes it.
  EXPECT_EQ(MergeDeviceCodes(pager, pager, "Hello^_-_^"), "Hello");
  EXPECT_EQ(MergeDeviceCodes(display, display, "Hello^_-_^"), Code(display) + "Hello");
  EXPECT_EQ(Code(display).size(), kDisplayCodeLength);
  // The words are dropped, as the speaker takes no text. The table expects Default for the same
  // case, so both forms of a speaker's code have to agree.
  EXPECT_EQ(MergeDeviceCodes(speaker, speaker, "Hello^_-_^"), Code(speaker));
  // A confirmed tone code (no marker) passes.
  EXPECT_EQ(MergeDeviceCodes(speaker, speaker, "99949D"), "99949D");
}

}  // namespace
}  // namespace orv

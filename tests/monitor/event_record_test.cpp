// The event record's 800-byte form and the helper that starts a record.
#include <gtest/gtest.h>

#include <cstring>

#include "core/globals.h"
#include "core/vb.h"
#include "monitor/event_record.h"
#include "support/test_support.h"

namespace orv::test {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(EventRecordLayout, FieldsLieEndToEndOverEightHundredBytes) {
  size_t at = 0;
  for (const RecordFieldInfo& f : EventRecord::Layout()) {
    EXPECT_EQ(f.offset, at) << f.name;
    at = f.offset + f.width;
  }
  EXPECT_EQ(at, 800u);
  EXPECT_EQ(EventRecord::Layout()[2].offset, 9u);  // EventKind right after the date and the reporter
  Bytes b(800);
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t((i * 37 + 11) % 256);
  EXPECT_EQ(EventRecord::FromBytes(RecordBuffer(b)).ToBytes().bytes(), b);
}

TEST(EventRecordLayout, WritesEachFieldAtItsOffset) {
  EventRecord r;
  r.DateTime = 46027.375;  // 2026-01-05 09:00
  r.ReportedBy = 2;
  r.EventKind = -2;
  r.Source = "PC003";
  r.SourceID = 0x01020304;
  r.DeviceNo = -1;
  r.MessageLength = 500;
  r.Message = "caf\xE9";
  r.PlanActive = vb::kTrue;
  r.FromEncoder = vb::kFalse;
  r.UserTag = " [a-very-long-network-user-name]";

  Bytes expect(800, 0);
  std::memcpy(expect.data(), &r.DateTime, 8);
  expect[8] = 2;
  expect[9] = 0xFE, expect[10] = 0xFF;
  std::memcpy(expect.data() + 11, "PC003     ", 10);
  expect[21] = 4, expect[22] = 3, expect[23] = 2, expect[24] = 1;
  for (int i = 25; i < 29; ++i) expect[i] = 0xFF;
  expect[29] = 0xF4, expect[30] = 0x01;
  std::memset(expect.data() + 31, ' ', 500);
  std::memcpy(expect.data() + 31, "caf\xE9", 4);
  expect[531] = 0xFF, expect[532] = 0xFF;
  std::memcpy(expect.data() + 535, " [a-very-long-network-use", 25);  // cut at 25
  // Reserved (560..799) never assigned: zero bytes.
  EXPECT_EQ(r.ToBytes().bytes(), expect);

  const EventRecord back = EventRecord::FromBytes(RecordBuffer(expect));
  EXPECT_EQ(back.EventKind, -2);
  EXPECT_EQ(back.SourceID, 0x01020304);
  EXPECT_EQ(EventText(back.Source), "PC003");
  EXPECT_EQ(EventText(back.Message), "caf\xE9");
}

class NewEventRecordTest : public RuntimeTest {};

TEST_F(NewEventRecordTest, StartsZeroFilledWithNowAndTheUserTagCutAt25) {
  gUserTag = " [" + std::string(40, 'x') + "]";
  const EventRecord r = NewEventRecord();
  EXPECT_EQ(r.DateTime, vb::ToOleDate(sim.now()));
  EXPECT_EQ(r.UserTag, vb::Left(gUserTag, 25));
  Bytes b = r.ToBytes().bytes();
  EXPECT_EQ(Bytes(b.begin() + 8, b.begin() + 535), Bytes(527, 0));
  EXPECT_EQ(Bytes(b.begin() + 560, b.end()), Bytes(240, 0));
  EXPECT_EQ(EventText(r.Source), "");  // zero bytes read as an empty text
}

// Every output that reports a page takes its event's device number from the
// page's device ID one way: the ID's numeric value when it names a device.
TEST(EventDeviceNumber, TheNumericValueOfADeviceNumberElseZero) {
  const std::pair<const char*, int32_t> cases[] = {
      {"0012", 12},  {"12", 12},    {" 12", 12},  {"12ab", 12}, {"12.7", 12},  {"9999", 9999},
      {"0000", 0},   {"", 0},       {"abc", 0},   {"-5", 0},    {"10000", 0},  {"12345", 0},
      {"1E3", 1000}, {"&H10", 16},
  };
  for (const auto& [id, number] : cases) EXPECT_EQ(EventDeviceNumber(id), number) << '"' << id << '"';
}

}  // namespace
}  // namespace orv::test

// Every record layout: fields laid end to end over the whole record, and
// bytes read and written back unchanged (zero bytes and 0x80-0xFF included).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/settings.h"
#include "record_fixtures.h"
#include "records/device.h"
#include "records/config_records.h"
#include "records/panel_records.h"
#include "records/preset_records.h"
#include "records/trigger_records.h"

namespace orv::test {
namespace {

// Compares record layouts with their bytes from two sides. One table-driven test takes each listed
// record type, walks its field list from start to end and sends filled bytes through FromBytes and
// ToBytes. The other tests place single values by hand at known offsets and read them through
// named members, or check Boolean storage and default texts. LayoutCase hides the record type
// behind a pointer to its field list and a bytes-to-bytes function, so one loop can serve them
// all.
struct LayoutCase {
  const char* name;
  size_t size;
  size_t expectedSize;
  const std::vector<RecordFieldInfo>* layout;
  std::function<Bytes(const Bytes&)> roundTrip;
};

// The size comes from the record type but the expected size is typed by hand in the table, so a
// record that grows or shrinks fails here instead of being followed silently. The case keeps the
// address of the list that Layout() returns, which must therefore outlive the case.
template <class Rec>
LayoutCase Case(const char* name, size_t expectedSize) {
  return {name, Rec::kSize, expectedSize, &Rec::Layout(),
          [](const Bytes& b) { return Rec::FromBytes(RecordBuffer(b)).ToBytes().bytes(); }};
}

TEST(RecordLayouts, FieldsCoverEachRecordEndToEndAndBytesSurviveARoundTrip) {
  const LayoutCase cases[] = {
      Case<PortSettingsRecord>("PortSettingsRecord", 100),
      Case<PabxLineRecord>("PabxLineRecord", 100),
      Case<MeetMeLineRecord>("MeetMeLineRecord", 67),
      Case<AlarmPointRecord>("AlarmPointRecord", 300),
      Case<WirelessTriggerRecord>("WirelessTriggerRecord", 383),
      Case<DataStreamRecord>("DataStreamRecord", 360),
      Case<WirelessLocatorRecord>("WirelessLocatorRecord", 329),
      Case<DukaneMessageRecord>("DukaneMessageRecord", 254),
      Case<AlphaPhoneMessageRecord>("AlphaPhoneMessageRecord", 304),
      Case<VoiceMessageRecord>("VoiceMessageRecord", 100),
      Case<PresetTextRecord>("PresetTextRecord", 100),
      Case<ScheduledEventRecord>("ScheduledEventRecord", 100),
      Case<IndicatorRecord>("IndicatorRecord", 99),
      Case<ImageRecord>("ImageRecord", 350),
      Case<DeviceRecord>("DeviceRecord", 624),
      Case<SystemSettings>("SystemSettings", 8194),
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.size, c.expectedSize);
    size_t at = 0;
    for (const RecordFieldInfo& f : *c.layout) {
      // The running end of the previous field must be the start of the next: after a field at 0 of
      // width 2, the next has to be at 2. Taking the new end from the field's own offset keeps one
      // misplaced field from failing all those after it.
      EXPECT_EQ(f.offset, at) << f.name;
      at = f.offset + f.width;
    }
    // Catches bytes after the last field that no field covers.
    EXPECT_EQ(at, c.size);
    Bytes b(c.size);
    // The step 37 is odd, so 256 bytes in a row hold every value once: 11, 48, 85 and so on. The
    // first zero comes at index 145, so a 100-byte record meets zeros only in the second round
    // trip below.
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t((i * 37 + 11) % 256);
    // A field kept without its blank padding survives only as blank-padded text.
    for (const RecordFieldInfo& f : *c.layout) {
      // A width of 25 gets 12 letters and then 13 blanks, which trimming removes and padding
      // restores.
      if (std::strcmp(f.kind, "Trimmed") != 0) continue;
      for (size_t i = 0; i < f.width; ++i) b[f.offset + i] = i < f.width / 2 ? uint8_t('A' + i % 26) : uint8_t(' ');
    }
    EXPECT_EQ(c.roundTrip(b), b);
    if (std::none_of(c.layout->begin(), c.layout->end(),
                     [](const RecordFieldInfo& f) { return std::strcmp(f.kind, "Trimmed") == 0; })) {
      // Zero bytes are not blank-padded text, so this trip is run only for layouts without a
      // Trimmed field.
      EXPECT_EQ(c.roundTrip(Bytes(c.size, 0)), Bytes(c.size, 0));
    }
  }
}

TEST(RecordLayouts, NamedFieldsSitAtTheirOffsets) {
  // A few fields of each kind, read from bytes placed by hand.
  Bytes port = Fix(100).text(3, "12", 2).i16(44, 321).i32(40, 255).u8(81, 3).f64bits(67, kFourAm).raw(51, "|");
  PortSettingsRecord p = PortSettingsRecord::FromBytes(RecordBuffer(port));
  EXPECT_EQ(p.Protocol, "12");
  EXPECT_EQ(p.MessageLength, 321);
  EXPECT_EQ(p.TNPPDest, 255);
  EXPECT_EQ(p.SyncMode, 3);
  EXPECT_DOUBLE_EQ(p.TimeSignalTo, 4.0 / 24);
  EXPECT_EQ(p.MessageEnd, "|");

  // 70000 does not fit in 16 bits, so a field read too narrow would give 4464, and -2 shows that
  // the sign is kept.
  Bytes w = Fix(383).text(234, "1234567", 7).i16(302, -2).text(293, "6", 1).i32(247, 70000);
  WirelessTriggerRecord t = WirelessTriggerRecord::FromBytes(RecordBuffer(w));
  EXPECT_EQ(t.DeviceCode, "1234567");
  EXPECT_EQ(t.ElevationTimeout, -2);
  EXPECT_EQ(t.ButtonID, "6");
  EXPECT_EQ(t.NoActivityTimeout, 70000);

  Bytes ev = Fix(100).text(33, "08:15 PM", 8).i16(41, -1).u8(44, 9);
  ScheduledEventRecord e = ScheduledEventRecord::FromBytes(RecordBuffer(ev));
  EXPECT_EQ(e.EventTime, "08:15 PM");
  EXPECT_EQ(e.RunState, -1);
  EXPECT_EQ(e.Priority, 9);

  // A text shorter than its field is written padded with blanks; a member
  // never assigned is zero bytes.
  AlarmPointRecord a;
  a.Description = "Door";
  Bytes ab = a.ToBytes().bytes();
  // The field takes bytes 3 to 27: four letters and 21 blanks. Byte 28 is the first one past it.
  EXPECT_EQ(std::string(ab.begin() + 3, ab.begin() + 28), "Door                     ");
  EXPECT_EQ(ab[28], 0);
}

TEST(RecordLayouts, BooleanFieldsReadAnyNonZeroAsTrueAndKeepTheStoredValue) {
  // -32768 is 0x8000, whose low byte is zero, so it shows that both bytes count towards the truth
  // value.
  const std::pair<int16_t, bool> cases[] = {{-1, true}, {1, true}, {255, true}, {0, false}, {-32768, true}};
  for (auto [stored, truth] : cases) {
    SCOPED_TRACE(stored);
    BoolField b = BoolField::FromRaw(stored);
    EXPECT_EQ(bool(b), truth);
    EXPECT_EQ(b == vb::kTrue, truth);  // a truth value, not the number -1
    EXPECT_EQ(b == vb::kFalse, !truth);
    EXPECT_EQ(b.raw(), stored);
  }
  // What the program assigns is stored as -1 or 0, whatever was there.
  BoolField b = BoolField::FromRaw(1);
  b = true;
  EXPECT_EQ(b.raw(), -1);
  b = false;
  EXPECT_EQ(b.raw(), 0);
  b = vb::kTrue;
  EXPECT_EQ(b.raw(), -1);
  EXPECT_NE(BoolField::FromRaw(1), BoolField::FromRaw(-1));  // equal records mean equal bytes
}

TEST(RecordLayouts, DukaneDefaultTexts) {
  const std::pair<int, const char*> cases[] = {{0, "Code Blue"},         {1, "Staff Emergency"},
                                               {2, "Lavatory Emergency"}, {3, "Patient Emergency"},
                                               {5, "Patient Emergency"},  {6, "Staff Emergency"},
                                               {7, ""},                   {-1, ""}};
  // 7 and -1 lie just outside the known texts and must give an empty string.
  for (auto [i, text] : cases) EXPECT_EQ(GetDukaneDefaultMessage(int16_t(i)), text) << i;
}

}  // namespace
}  // namespace orv::test

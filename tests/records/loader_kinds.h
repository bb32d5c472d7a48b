// The loader family as a table: each record kind with its file, record length,
// its loader and the default record it must write, built from the layout.
#pragma once

#include <functional>
#include <ostream>

#include "record_fixtures.h"
#include "records/loaders.h"

namespace orv::test {

// Builds by hand the bytes that the record loaders are expected to write for default records, and
// ties them to the loaders in one table. Each builder takes a zero-based index and returns one
// whole record, numbered from 1. A LoaderKind row joins such a builder to a file, a load call and
// the size of the global table it fills, so a test can run the same steps over all kinds. Defaults
// joins the expected records into file content, while OddRecord supplies existing content that
// must stay recognisable.
constexpr int32_t kTestIndicatorColor = 0x00123456;

// Index 0 gives number "001" and the name "COM 001".
inline Bytes PortDefault(size_t i) {
  std::string no = Pad(long(i + 1), 3);
  return Fix(100)
      .text(0, no, 3)
      .text(3, "00", 2)
      .text(5, "0", 1)
      .text(6, "0", 1)
      .text(7, "0", 1)
      .text(8, "0", 1)
      .text(9, "COM " + no, 25)
      .text(34, "1", 1)
      .u8(35, 4)
      .f64bits(59, kOneAm)
      .f64bits(67, kFourAm)
      .u8(81, 1);
}

// The widths 2, 25, 1, 1, 10 and 61 add up to 100, so this chain sets every byte of the record.
inline Bytes PabxDefault(size_t i) {
  std::string no = Pad(long(i + 1), 2);
  return Fix(100).text(0, no, 2).text(2, "Line " + no, 25).text(27, "1", 1).text(28, "1", 1).text(29, "", 10).text(
      39, "", 61);
}

// One record holds a pair of jacks, so the numbers run in twos: index 0 gives "01" and "02", index
// 3 gives "07" and "08". The text at offset 54 is the one part that depends on newFile.
inline Bytes MeetMeDefault(size_t i, bool newFile) {
  std::string in = Pad(long(2 * i + 1), 2), out = Pad(long(2 * i + 2), 2);
  return Fix(67)
      .text(0, in, 2)
      .text(2, "Jack " + in, 25)
      .text(27, out, 2)
      .text(29, "Jack " + out, 25)
      .text(54, newFile ? "0" : "60", 3)
      .text(57, "", 5)
      .text(62, "", 5);
}

// Setting an empty text and skipping an offset are not the same: a record writes an assigned empty
// text as blanks and a member never assigned as zero bytes. The gaps here, such as 234 to 237 and
// 254 to 269, are therefore part of what is expected.
inline Bytes AlarmDefault(size_t i) {
  return Fix(300)
      .text(0, Pad(long(i + 1), 3), 3)
      .text(3, "", 25)
      .text(28, "", 4)
      .text(32, "", 200)
      .text(232, "0", 2)
      .text(238, "", 4)
      .i32(242, 1440)
      .text(248, "", 4)
      .u8(252, 1)
      .u8(253, 127)
      .text(270, "Y", 1)
      .u8(271, 1)
      .text(272, "N", 1)
      .text(275, "", 4)
      .i16(279, 15);
}

// Only the letter at offset 281 depends on newFile: "N" in a new file, otherwise "Y".
inline Bytes WirelessDefault(size_t i, bool newFile) {
  return Fix(383)
      .text(0, Pad(long(i + 1), 3), 3)
      .text(3, "", 25)
      .text(28, "", 4)
      .text(32, "", 200)
      .text(234, "", 7)
      .text(243, "", 4)
      .i32(247, 1440)
      .text(253, "", 4)
      .text(259, "", 4)
      .u8(263, 1)
      .u8(264, 127)
      .text(281, newFile ? "N" : "Y", 1)
      .text(283, "N", 1)
      .text(286, "", 7)
      .text(293, "1", 1)
      .text(298, "", 4)
      .i16(302, 15)
      .text(304, "", 79);
}

// Nothing is set from offset 204 on, so the last 100 bytes stay as Fix starts them.
inline Bytes AlphaPhoneDefault(size_t i) {
  return Fix(304).text(0, Pad(long(i + 1), 3), 3).text(3, "", 200).text(203, "N", 1);
}

inline Bytes DataStreamDefault(size_t i) {
  return Fix(360)
      .text(0, Pad(long(i + 1), 3), 3)
      .text(3, "", 4)
      .text(7, "", 200)
      .text(207, "", 50)
      .text(257, "N", 1)
      .text(263, "N", 1);
}

// Offsets 3 to 27 are skipped, although the alarm and wireless builders set an empty text there.
// Adding it to match them would change the expected bytes.
inline Bytes LocatorDefault(size_t i) {
  return Fix(329).text(0, Pad(long(i + 1), 3), 3).text(28, "", 200).text(228, "N", 1);
}

inline Bytes DukaneDefault(size_t i, bool newFile) {
  static const char* texts[] = {"Code Blue",         "Staff Emergency",   "Lavatory Emergency", "Patient Emergency",
                                "Patient Emergency", "Patient Emergency", "Staff Emergency"};
  // The index test also keeps the read inside the seven texts. Index 7 and above get an empty
  // text, and so does every record when newFile is false.
  std::string text = newFile && i < 7 ? texts[i] : "";
  return Fix(254).text(0, Pad(long(i + 1), 3), 3).text(3, text, 200).text(203, "N", 1);
}

inline Bytes VoiceDefault(size_t i) {
  std::string no = Pad(long(i + 1), 3);
  return Fix(100).text(0, no, 3).text(3, "Voice Message " + no, 25).text(28, "Y", 1);
}

// The number is written twice, at 0 and at 30, four digits wide because the table's last index,
// 999, gives "1000". The colour must be the one that the table's load call passes in.
inline Bytes IndicatorDefault(size_t i) {
  std::string no = Pad(long(i + 1), 4);
  return Fix(99)
      .text(0, no, 4)
      .text(4, "", 25)
      .u8(29, 1)
      .text(30, no, 4)
      .i32(50, kTestIndicatorColor)
      .text(54, "Y", 1)
      .i16(55, -1)
      .u8(57, 2)
      .i16(58, -1)
      .i16(60, -1)
      .text(62, "", 37);
}

inline Bytes ImageDefault(size_t i) {
  return Fix(350)
      .text(0, Pad(long(i + 1), 3), 3)
      .text(3, "", 25)
      .text(28, "", 250)
      .text(280, "N", 1)
      .i16(281, -1)
      .text(283, "", 67);
}

// Records come in blocks of 500, and the digit at offset 32 tells the block. Index 499 gives
// number "500" in block "1", and index 500 starts again at "001" in block "2".
inline Bytes EventDefault(size_t i) {
  std::string no = Pad(long(i % 500 + 1), 3);
  return Fix(100)
      .text(0, no, 3)
      .text(3, "Scheduled Event " + no, 25)
      .text(28, "", 4)
      .text(32, std::to_string(i / 500 + 1), 1)
      .text(33, "12:00 AM", 8)
      .text(43, "N", 1)
      .u8(44, 5);
}

// The table size is a function, not a number, because it has to be read after load has run. The
// builder's index is zero-based, and keyWidth is the number of digits that OddRecord writes at the
// start of a record.
struct LoaderKind {
  const char* name;
  const char* file;
  size_t size;
  size_t keyWidth;
  size_t entries;
  bool configuration;  // else table variant
  const char* tag;
  const char* readError;
  std::function<bool()> load;
  std::function<Bytes(size_t, bool newFile)> expected;
  std::function<size_t()> tableSize;
};

// GoogleTest finds this through the argument's namespace, so it must stay in the same one as
// LoaderKind. Failures then show the kind's name.
inline void PrintTo(const LoaderKind& k, std::ostream* os) { *os << k.name; }

// The loaders of the family, with small capacities where the table has one.
inline std::vector<LoaderKind> AllLoaderKinds() {
  // Where a load call takes a capacity, the same number stands in the row as entries, and the two
  // must be changed together. The indicator and image loaders take none, so their 1000 and 100
  // have to match what those loaders produce. Builders that depend on newFile are named directly,
  // while the others are wrapped to drop that argument.
  return {
      {"SerialPorts", "System/CfgCOM.DBS", 100, 3, 6, true, "ID79", "Error reading device record.",
       [] { return LoadSerialPortDatabase(false, 6); }, [](size_t i, bool) { return PortDefault(i); },
       [] { return gSerialPorts.size(); }},
      {"PABXLines", "System/CfgPABX.DBS", 100, 2, 5, true, "ID80", "Error reading device record.",
       [] { return LoadPABXLineDatabase(5); }, [](size_t i, bool) { return PabxDefault(i); },
       [] { return gPABXLines.size(); }},
      {"MeetMeLines", "System/CfgLine.DBS", 67, 2, 4, true, "ID81", "Error reading device record.",
       [] { return LoadMeetMeLineDatabase(4); }, MeetMeDefault, [] { return gMeetMeLines.size(); }},
      {"AlarmPoints", "System/PPM_Alarm.DBS", 300, 3, 6, false, "ID82", "Error reading message record.",
       [] { return LoadAlarmPointDatabase(6); }, [](size_t i, bool) { return AlarmDefault(i); },
       [] { return gAlarmPoints.size(); }},
      {"AlphaPhone", "System/PPM_AlphaPhone.DBS", 304, 3, 5, false, "ID83", "Error reading message record.",
       [] { return LoadAlphaPhoneDatabase(5); }, [](size_t i, bool) { return AlphaPhoneDefault(i); },
       [] { return gAlphaPhoneMessages.size(); }},
      {"DataStream", "System/PPM_DataStream.DBS", 360, 3, 5, false, "ID84", "Error reading message record.",
       [] { return LoadDataStreamDatabase(5); }, [](size_t i, bool) { return DataStreamDefault(i); },
       [] { return gDataStreamMessages.size(); }},
      {"Wireless", "System/PPM_Wireless.DBS", 383, 3, 5, false, "ID85", "Error reading message record.",
       [] { return LoadWirelessDatabase(5); }, WirelessDefault, [] { return gWirelessMessages.size(); }},
      {"Dukane", "System/PPM_Dukane.DBS", 254, 3, 9, false, "ID86", "Error reading message record.",
       [] { return LoadDukaneDatabase(9); }, DukaneDefault, [] { return gDukaneMessages.size(); }},
      {"Locators", "System/PPM_WirelessLocator.DBS", 329, 3, 5, false, "ID89", "Error reading message record.",
       [] { return LoadWirelessLocatorDatabase(5); }, [](size_t i, bool) { return LocatorDefault(i); },
       [] { return gWirelessLocators.size(); }},
      {"Voice", "System/PPM_Voice.DBS", 100, 3, 15, false, "ID104", "Error reading message record.",
       [] { return LoadVoiceMessageDatabase(15); }, [](size_t i, bool) { return VoiceDefault(i); },
       [] { return gVoiceMessages.size(); }},
      {"Indicators", "Global/Indicators.DBS", 99, 4, 1000, false, "ID112", "Error reading indicator record.",
       [] { return LoadIndicatorDatabase(kTestIndicatorColor); }, [](size_t i, bool) { return IndicatorDefault(i); },
       [] { return gIndicators.size(); }},
      {"Images", "Global/Images.DBS", 350, 3, 100, false, "ID117", "Error reading image record.",
       [] { return LoadImageDatabase(); }, [](size_t i, bool) { return ImageDefault(i); },
       [] { return gImages.size(); }},
  };
}

// Every default record of a kind from record first + 1 on.
inline Bytes Defaults(const LoaderKind& k, size_t first, bool newFile) {
  Bytes out;
  // With 6 entries and first 2, this yields records 3 to 6. When first equals entries, the result
  // is empty.
  for (size_t i = first; i < k.entries; ++i) {
    Bytes r = k.expected(i, newFile);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

// A record of the kind that no default resembles: its key, then 0x80-0xFF
// and letters, so that any rewrite or shift shows.
inline Bytes OddRecord(const LoaderKind& k, size_t i) {
  Bytes r(k.size);
  // Values stay within 0x80 to 0xFF: record 0 starts 0x80, 0x87, 0x8E and record 1 starts at 0x8D.
  // Neighbouring bytes differ, so a shift by even one byte is visible.
  for (size_t j = 0; j < k.size; ++j) r[j] = uint8_t(0x80 + (j * 7 + i * 13) % 0x80);
  std::string key = Pad(long(i + 1), int(k.keyWidth));
  // The key goes over the pattern, so it must be written after the fill. As many bytes are copied
  // as Pad returns, so the number must fit in keyWidth digits.
  std::memcpy(r.data(), key.data(), key.size());
  // A serial port's protocol must read as a number.
  if (std::string(k.name) == "SerialPorts") std::memcpy(r.data() + 3, "02", 2);
  return r;
}

}  // namespace orv::test

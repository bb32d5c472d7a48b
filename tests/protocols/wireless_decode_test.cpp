/*
 * Checks how raw input in three wireless formats becomes one event value, and how a transmitter
 * number becomes a fixed-width code. Two helpers build an ES frame and a receiver long line with
 * the sum appended, so a case names just the fields it is about. The decode tests walk a table and
 * compare the whole event: transmitter, button, status, locator, receiver type (1 for a repeater)
 * and receiver number. Input that can't be decoded gives an empty optional. The tests share no
 * state.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "protocols/wireless_decode.h"
#include "support/test_support.h"

namespace orv::test {
namespace {

using Event = WirelessReceiverEvent;

// An ES frame of 15 bytes, every field given, (length byte 14) with the checksum appended.
std::string RawEsFrame(int t1, int t2, int t3, int repeater, int r1, int r2, int r3, int inputs, int conditions) {
  // The length byte 14 counts the bytes before the checksum. Transmitter and receiver numbers take
  // three bytes each, high byte first, so 0x00, 0x12, 0x34 is 0x1234 = 4660.
  std::string f = BytesOf({0x13, 14, 0, t1, t2, t3, repeater, r1, r2, r3, 0, inputs, conditions, 0x50});
  unsigned sum = 0;
  for (unsigned char c : f) sum += c;
  return f + static_cast<char>(sum % 256);
}

// A receiver long line: transmitter, event, locator, repeater level and
// number, receiver number; 45 characters with the sum.
std::string LongLine(const std::string& tx, const std::string& ev, const std::string& loc, const std::string& rlev,
                     const std::string& rep, const std::string& recv, bool full = true) {
  // The decoder reads by position, so the arguments must keep their widths: 7 for the transmitter,
  // 2 for the event, 3 for the others. That gives 41 characters here, 42 with the space and 45
  // with the sum.
  std::string s = "#" + tx + " " + ev + " " + loc + " 00" + rlev + " " + rep + " 000 000 " + recv + " 050";
  // The space goes in before the summing and so counts in the sum. Leaving it out gives the
  // 44-character line, from which the receiver's own number is not read.
  s += full ? " " : "";
  unsigned sum = 0;
  for (unsigned char c : s) sum += c;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03u", sum % 256);
  return s + buf;
}

// The transmitter stands in hex at characters 7-8 and 10-11, the status at character 13: "12 34
// 80" gives 0x1234 = 4660 and status 8. A bad transmitter digit refuses the line, while a bad
// status digit counts as 0.
TEST(WirelessDecode, FaLines) {
  struct Case {
    std::string line;
    std::optional<Event> want;
  } cases[] = {
      {"1C 00 12 34 80", Event{"4660", 1, 8, 0, 0, 0}},
      {"1C 00 12 34 00", Event{"4660", 1, 0, 0, 0, 0}},
      {"1C 00 ab cd C0", Event{"43981", 1, 12, 0, 0, 0}},
      {"1C 00 12 34 G0", Event{"4660", 1, 0, 0, 0, 0}},    // no hex digit: cancel
      {"1C 00 FF FF 9", Event{"65535", 1, 9, 0, 0, 0}},     // 13 characters is enough
      {"1C 00 12 34 ", std::nullopt},                       // too short for a status
      {"1C 00 12", std::nullopt},
      {"1C 00 1X 34 80", std::nullopt},                     // transmitter digits not hex
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeWirelessMessage(WirelessFormat::kFA, c.line), c.want) << c.line;
}

// The status is put together from two bytes: an input among the low four bits gives 8, and
// condition bits 0x40, 0x20 and 0x10 give 4, 2 and 1. With input 0x01 and conditions 0x78 that is
// 8+4+2+1 = 15, as 0x08 is dropped. Transmitters from 10,000,000 up lose that amount.
TEST(WirelessDecode, EsFrames) {
  struct Case {
    std::string frame;
    Event want;
  } cases[] = {
      {RawEsFrame(0x00, 0x12, 0x34, 0, 0x00, 0x01, 0x02, 0x01, 0x00), Event{"4660", 1, 8, 0, 0, 258}},
      {RawEsFrame(0x98, 0x96, 0x80, 0, 0, 0, 0, 0x01, 0), Event{"0", 1, 8, 0, 0, 0}},       // 10,000,000
      {RawEsFrame(0x98, 0x96, 0x81, 0, 0, 0, 0, 0x01, 0), Event{"1", 1, 8, 0, 0, 0}},       // 10,000,001
      {RawEsFrame(0xFF, 0xFF, 0xFF, 1, 0xFF, 0xFF, 0xFF, 0x00, 0), Event{"6777215", 0, 0, 0, 1, 16777215}},
      {RawEsFrame(0, 0, 5, 0, 0, 0, 9, 0x06, 0), Event{"5", 2, 8, 0, 0, 9}},               // lowest input bit
      {RawEsFrame(0, 0, 5, 0, 0, 0, 9, 0x08, 0), Event{"5", 4, 8, 0, 0, 9}},
      {RawEsFrame(0, 0, 5, 0, 0, 0, 9, 0xF0, 0x40), Event{"5", 0, 4, 0, 0, 9}},            // high bits are no inputs
      {RawEsFrame(0, 0, 5, 5, 0, 0, 9, 0x00, 0x40), Event{"5", 0, 4, 0, 0, 9}},            // byte 7 = 5: the receiver
      {RawEsFrame(0, 0, 5, 0, 0, 0, 9, 0x01, 0x78), Event{"5", 1, 15, 0, 0, 9}},           // reset bit not kept
      {RawEsFrame(0, 0, 5, 0, 0, 0, 9, 0x00, 0x10), Event{"5", 0, 1, 0, 0, 9}},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeWirelessMessage(WirelessFormat::kES, c.frame), c.want);
  // Cutting the 15-byte frame to 14 removes its checksum, and the incomplete frame is refused.
  EXPECT_EQ(DecodeWirelessMessage(WirelessFormat::kES, RawEsFrame(0, 0, 5, 0, 0, 0, 9, 1, 0).substr(0, 14)),
            std::nullopt);
}

// Events 01 to 04 and 06 are buttons, and their number is both button and status. The others leave
// the button at 0; 08 is folded into status 12, and an unknown number such as 07 becomes 99.
TEST(WirelessDecode, ReceiverLongLines) {
  struct Case {
    std::string line;
    Event want;
  } cases[] = {
      {LongLine("0004660", "01", "000", "000", "000", "123"), Event{"4660", 1, 1, 0, 0, 123}},
      {LongLine("0004660", "04", "005", "000", "000", "123"), Event{"4660", 4, 4, 5, 0, 123}},
      {LongLine("0004660", "05", "000", "000", "000", "123"), Event{"4660", 0, 5, 0, 0, 123}},
      {LongLine("0004660", "06", "000", "000", "000", "123"), Event{"4660", 6, 6, 0, 0, 123}},
      {LongLine("0004660", "08", "000", "000", "000", "123"), Event{"4660", 0, 12, 0, 0, 123}},
      {LongLine("0004660", "07", "000", "000", "000", "123"), Event{"4660", 0, 99, 0, 0, 123}},
      {LongLine("0004660", "AB", "000", "000", "000", "123"), Event{"4660", 0, 5, 0, 0, 123}},
      {LongLine("0004660", "10", "000", "000", "000", "123"), Event{"4660", 0, 10, 0, 0, 123}},
      {LongLine("0004660", "11", "000", "000", "000", "123"), Event{"4660", 0, 11, 0, 0, 123}},
      {LongLine("0004660", "12", "000", "000", "000", "123"), Event{"4660", 0, 12, 0, 0, 123}},
      {LongLine("0004660", "01", "000", "040", "017", "123"), Event{"4660", 1, 1, 0, 1, 17}},  // via repeater
      {LongLine("00X4660", "01", "0Y0", "000", "000", "123"), Event{"0", 1, 1, 0, 0, 123}},   // non-numeric: 0
      // numbers written with exponents: too large for a field counts as no number
      {LongLine("90E5012", "01", "9E9", "000", "000", "123"), Event{"0", 1, 1, 0, 0, 123}},
      {LongLine("001E003", "01", "000", "000", "000", "123"), Event{"1000", 1, 1, 0, 0, 123}},
      // 44 characters: no receiver number unless a repeater counts
      {LongLine("0004660", "01", "000", "000", "000", "123", false), Event{"4660", 1, 1, 0, 0, 0}},
      {LongLine("0004660", "01", "000", "020", "017", "123", false), Event{"4660", 1, 1, 0, 1, 17}},
  };
  for (const auto& c : cases) {
    // Guards the table itself: a field typed with the wrong width would shift all later positions
    // and test something else.
    ASSERT_TRUE(c.line.size() == 45 || c.line.size() == 44) << c.line;
    EXPECT_EQ(DecodeWirelessMessage(WirelessFormat::kReceiver, c.line), c.want) << c.line;
  }
  // A line of any length decodes; what is missing counts as 0.
  EXPECT_EQ(DecodeWirelessMessage(WirelessFormat::kReceiver, "#00012"), (Event{"12", 0, 5, 0, 0, 0}));
}

// Seven digits are enough for ES numbers too: the largest, 16777215, is reduced to 6777215 by the
// decoder.
TEST(WirelessDecode, TransmitterCodesHaveSevenDigits) {
  EXPECT_EQ(TransmitterCode("4660"), "0004660");
  EXPECT_EQ(TransmitterCode("0"), "0000000");
  EXPECT_EQ(TransmitterCode("6777215"), "6777215");
}

}  // namespace
}  // namespace orv::test

// The pure parts of the paging links: modem result codes, the TAP block sums
// of both ends, the TNPP paging parameters and serial numbers, siren codes
// and frames. The exchanges themselves are session files.
#include <gtest/gtest.h>

#include "protocols/american_signal.h"
#include "protocols/carrier_results.h"
#include "protocols/crc16.h"
#include "protocols/tap_terminal.h"
#include "protocols/tnpp.h"
#include "protocols/widearea_tap.h"
#include "records/device.h"

namespace orv {
namespace {

// The code is compared as exact text, not as a number: "01", "1 " and "0180" are refused although
// 1 and 180 connect.
TEST(ModemResultTest, OnlyTheNumericConnectCodesConnect) {
  for (const char* code : {"1", "5", "10", "13", "15", "18", "20", "21", "25", "43", "85", "91", "99", "103", "107",
                           "151", "155", "180", "184", "232", "256", "260", "284"})
    EXPECT_TRUE(IsModemConnectCode(code)) << code;
  for (const char* code : {"", "0", "01", "3", "4", "6", "7", "182", "236", "252", "288", "CONNECT", "CONNECT 9600",
                           "1 ", "0180", "1000", "-1"})
    EXPECT_FALSE(IsModemConnectCode(code)) << code;
}

TEST(TAPBlockTest, TerminalSumStopsAt244CharactersAndClientSumsTheWholeBlock) {
  // A block whose text runs past the limit: the terminal counts 244 characters and the ETX.
  const std::string text(300, 'A');
  const std::string block = "\x02" "12\r" + text + "\r\x03";
  // The start character, the two digits and the carriage return use up 4 of the 244 characters,
  // which leaves room for 240 of the 300 letters. The closing 3 is the ETX, added although it lies
  // past the limit.
  unsigned long expected = 2 + '1' + '2' + '\r' + 240UL * 'A' + 3;
  EXPECT_EQ(TAPBlockSum(block), expected);
  // The client's sum counts every character and cannot overflow.
  unsigned long whole = 2 + '1' + '2' + '\r' + 300UL * 'A' + '\r' + 3;
  // The whole sum is 19630, or 0x4CAE; the mask keeps the low 12 bits, 0xCAE, which the three
  // check characters can carry.
  EXPECT_EQ(TAPClientBlock("12", text), block + GetTAPChecksum(static_cast<int>(whole & 0xFFF)) + "\r");
  // Characters above 127 count by their code.
  EXPECT_EQ(TAPBlockSum("\x02\xE9\x03"), 2UL + 0xE9 + 3);
}

TEST(TAPBlockTest, PagerIDs) {
  struct Case {
    const char* pager;
    const char* device;
  } cases[] = {{"12", "0012"}, {"0012", "0012"}, {"9999", "9999"}, {"0", "0000"}, {"ABC", "0000"},
               {"12345", "0000"}, {"", "0000"}, {"-5", ""}, {"12.5", ""}};
  // One to four digits are padded with zeros to four. Letters, five digits or an empty text fall
  // back to "0000", while a sign or a decimal point gives an empty device.
  for (const Case& c : cases) EXPECT_EQ(TAPPagerDevice(c.pager), c.device) << c.pager;
}

TEST(TNPPTest, PagingParametersOfAnABlock) {
  struct Case {
    const char* parameters;
    const char* format;
    const char* baud;
    const char* receiver;
    const char* mode;
    const char* capcode;
  } cases[] = {
      {"2A  201234567", "P", "5", "2", "1", "1234567"}, {"FN  301234567", "P", "1", "3", "2", "1234567"},
      {"3n  4x9876543", "P", "2", "3", "3", "9876543"}, {"/T  9 0000001", "G", "5", "1", "0", "0000001"},
      {" A  2 1234567", "2", "5", "2", "1", "1234567"}, {"#A  R 1234567", "5", "5", "2", "1", "1234567"},
      {"ZA", "P", "5", "2", "0", "0000000"},
  };
  // The fields are read by place: the capcode is the last seven of the 13 characters, and a mode
  // digit of 2, 3 or 4 gives 1, 2 or 3. The second character is case sensitive, as N gives baud 1
  // and n gives baud 2. For the short "ZA" the absent fields take defaults, yet the position still
  // ends at 14.
  for (const Case& c : cases) {
    DeviceRecord d = BlankDeviceRecord();
    int position = 0;
    EXPECT_TRUE(DecodeTNPPPagingParameters(d, c.parameters, position));
    EXPECT_EQ(position, 14);
    EXPECT_EQ(d.Format, c.format) << c.parameters;
    EXPECT_EQ(d.Baud, c.baud) << c.parameters;
    EXPECT_EQ(d.ReceiverType, c.receiver) << c.parameters;
    EXPECT_EQ(d.Mode, c.mode) << c.parameters;
    EXPECT_EQ(d.Capcode, c.capcode) << c.parameters;
  }
}

TEST(TNPPTest, PacketOfThisNodeAndTheBHead) {
  DeviceRecord d = BlankDeviceRecord();
  d.Mode = "1";
  d.ExtCapcode = "12345";  // shorter than its field: padded with blanks
  std::string header;
  EXPECT_TRUE(EncodeTNPPPagingParameters(d, header, "B"));
  // The capcode fills a field of ten, so five blanks follow its five digits.
  EXPECT_EQ(header, "112345     ");
  const std::string p = BuildTNPPPacket(0x34, 0xABC, 64, "B" + header + "HI");
  std::string none;
  EXPECT_FALSE(EncodeTNPPPagingParameters(d, none, "A"));
  // The numbers are written in hexadecimal at fixed widths: 0x34 as 0034, 0xABC as 0ABC and 64 as
  // 40. The check covers everything from the first control character through the closing one.
  const std::string body = "\x01" "0034FF0ABC40\x02" "B112345     HI\x03";
  EXPECT_EQ(p, body + GetTNPPCRC(body));
}

TEST(SirenTest, CodesAndFrames) {
  EXPECT_FALSE(ReadSirenCode("abc"));
  EXPECT_FALSE(ReadSirenCode("02025500"));
  // A code has nine digits, and 256 is refused where 255 is the most a byte can hold.
  EXPECT_FALSE(ReadSirenCode("020256000"));
  EXPECT_FALSE(ReadSirenCode("02 255000"));
  auto code = ReadSirenCode("022000005");
  ASSERT_TRUE(code);
  const std::string frame = AmericanSignalFrame(*code, 0x2AB);
  ASSERT_EQ(frame.size(), 19u);
  // The 12-bit number 0x2AB is split over two bytes: its top digit 2 goes under a fixed F as 0xF2,
  // and the rest follows as 0xAB.
  EXPECT_EQ(static_cast<unsigned char>(frame[7]), 0xF2);
  EXPECT_EQ(static_cast<unsigned char>(frame[8]), 0xAB);
  EXPECT_EQ(static_cast<unsigned char>(frame[13]), 5);
  EXPECT_EQ(frame.substr(17), GetCRC16FFFF(frame.substr(0, 17)));
  // A last group of 000 is sent as 0xFF, not as 0.
  EXPECT_EQ(static_cast<unsigned char>(AmericanSignalFrame(*ReadSirenCode("031000000"), 1)[13]), 0xFF);
  EXPECT_EQ(SirenCommandText(*code), "Command: Message 005");

  // An acknowledgement is 19 bytes: two leading bytes, 15 more of any filling used here, and the
  // two-byte check over those 17.
  std::string ack = std::string("\x02\x81") + std::string(15, '\0');
  ack += GetCRC16FFFF(ack);
  EXPECT_TRUE(IsAmericanSignalAck(ack));
  // Stray bytes ahead of the acknowledgement do not hide it.
  EXPECT_TRUE(IsAmericanSignalAck("xy" + ack));
  EXPECT_FALSE(IsAmericanSignalAck(ack.substr(0, 18)));
  EXPECT_FALSE(IsAmericanSignalAck(ack.substr(0, 18) + "?"));
  std::string other = ack;
  other[1] = '\x80';
  EXPECT_FALSE(IsAmericanSignalAck(other));
}

}  // namespace
}  // namespace orv

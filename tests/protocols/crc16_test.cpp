/*
 * Compares Crc16Table with python3-crcmod over many texts, then pins the byte order of the checks,
 * the stored table text and the TAP check characters. One child process answers for the whole
 * list, one line of two values for each text, so both loops must walk the texts in the same order.
 * The start value selects the check: 0 for GetTNPPCRC and 0xFFFF for GetCRC16FFFF, which is also
 * what each returns for an empty text.
 */
#include "protocols/crc16.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace orv {
namespace {

// Both checks against an independent implementation (python3-crcmod's
// predefined "crc-16" and "modbus"), over texts with every byte value.
TEST(Crc16, MatchesTheStandardChecks) {
  std::vector<std::string> texts = {"", "123456789", "A", std::string(1, '\0'), "\x80\xFF\xC7 high bytes"};
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  texts.push_back(all);
  texts.push_back(std::string(1024, 'Z') + all);
  std::string script = "import crcmod.predefined,sys\n"
                       "arc=crcmod.predefined.mkCrcFun('crc-16');mod=crcmod.predefined.mkCrcFun('modbus')\n"
                       "for line in sys.stdin:\n"
                       "  b=bytes.fromhex(line.strip())\n"
                       "  print('%04x %04x'%(arc(b),mod(b)))\n";
  std::string input;
  for (const auto& t : texts) {
    // The unsigned type matters: a negative char would be widened and print as ffffff80, which the
    // three-byte buffer would cut to "ff".
    for (unsigned char c : t) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", c);
      input += hex;
    }
    // An empty text becomes a blank line, which still gets its own answer and keeps the two sides
    // in step.
    input += "\n";
  }
  char inPath[] = "/tmp/orvanta-crc-XXXXXX";
  int fd = ::mkstemp(inPath);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fd);
  // The script stands inside double quotes for the shell, so it may use only single quotes itself.
  // Its input comes from a finished file, so the test has only the answers to read.
  FILE* p = ::popen(("/usr/bin/python3 -c \"" + script + "\" < " + inPath).c_str(), "r");
  ASSERT_NE(p, nullptr);
  for (const auto& t : texts) {
    unsigned arc = 0, mod = 0;
    ASSERT_EQ(std::fscanf(p, "%4x %4x", &arc, &mod), 2) << "python3-crcmod did not answer";
    EXPECT_EQ(Crc16Table(t, 0), arc) << t.size();
    EXPECT_EQ(Crc16Table(t, 0xFFFF), mod) << t.size();
  }
  ::pclose(p);
  ::unlink(inPath);
}

TEST(Crc16, ChecksAreTwoCharactersLowByteFirst) {
  EXPECT_EQ(GetTNPPCRC("123456789"), std::string("\x3D\xBB", 2));
  EXPECT_EQ(GetCRC16FFFF("123456789"), std::string("\x37\x4B", 2));
  EXPECT_EQ(GetTNPPCRC(""), std::string(2, '\0'));
  EXPECT_EQ(GetCRC16FFFF(""), std::string(2, '\xFF'));
  // A packet followed by its own check has a check of 0.
  std::string packet = "\x01" "0001" "\x02" "B0100A10Hello" "\x03";
  EXPECT_EQ(Crc16Table(packet + GetTNPPCRC(packet), 0), 0);
}

TEST(Crc16, TableEntriesAsStoredText) {
  EXPECT_EQ(GetCRCTableEntry(1), "00000");
  // Entries count from 1, so entry 2 belongs to byte 1 and holds 0xC0C1 behind a leading zero.
  // Letter case is part of the stored text.
  EXPECT_EQ(GetCRCTableEntry(2), "0C0C1");
  EXPECT_EQ(GetCRCTableEntry(58), "012c0");
  EXPECT_EQ(GetCRCTableEntry(256), "04040");
  EXPECT_EQ(GetCRCTableEntry(0), "");
  EXPECT_EQ(GetCRCTableEntry(257), "");
  EXPECT_EQ(GetCRCTableEntry(-1), "");
}

TEST(TapChecksum, ThreeCharactersFromTheSum) {
  // "\x02" "1234\r" "Hi\r" "\x03": the sum of the codes, ETX included.
  std::string block = "\x02" "1234\rHi\r\x03";
  int sum = 0;
  for (unsigned char c : block) sum += c;
  EXPECT_EQ(sum, 0x19a);
  // Each group of four bits is added to the character '0': 1, 9 and 10 give "1", "9" and ":", and
  // 15 gives "?".
  EXPECT_EQ(GetTAPChecksum(sum), "19:");
  EXPECT_EQ(GetTAPChecksum(0), "000");
  EXPECT_EQ(GetTAPChecksum(0xFFF), "???");
  EXPECT_EQ(GetTAPChecksum(0x1FFF), "???");  // bits above 11 do not count
}

}  // namespace
}  // namespace orv

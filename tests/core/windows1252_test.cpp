// The one Windows-1252 conversion: each byte's character and back, and the
// UTF-8 forms, with the bytes 0x80..0x9F (the five the code page leaves
// undefined among them), 0xA0 and characters the code page lacks.
#include "core/windows1252.h"

#include <gtest/gtest.h>

#include <string>

namespace orv {
namespace {

using namespace std::string_literals;

TEST(Windows1252, EachByteAndItsCharacterBothWays) {
  struct Case {
    unsigned char byte;
    char32_t character;
    const char* utf8;
  };
  const Case cases[] = {
      {0x00, 0x0000, "\0"},          {0x41, 0x0041, "A"},           {0x7F, 0x007F, "\x7F"},
      {0x80, 0x20AC, "\u20AC"},      {0x81, 0x0081, "\u0081"},      {0x82, 0x201A, "\u201A"},
      {0x83, 0x0192, "\u0192"},      {0x84, 0x201E, "\u201E"},      {0x85, 0x2026, "\u2026"},
      {0x86, 0x2020, "\u2020"},      {0x87, 0x2021, "\u2021"},      {0x88, 0x02C6, "\u02C6"},
      {0x89, 0x2030, "\u2030"},      {0x8A, 0x0160, "\u0160"},      {0x8B, 0x2039, "\u2039"},
      {0x8C, 0x0152, "\u0152"},      {0x8D, 0x008D, "\u008D"},      {0x8E, 0x017D, "\u017D"},
      {0x8F, 0x008F, "\u008F"},      {0x90, 0x0090, "\u0090"},      {0x91, 0x2018, "\u2018"},
      {0x92, 0x2019, "\u2019"},      {0x93, 0x201C, "\u201C"},      {0x94, 0x201D, "\u201D"},
      {0x95, 0x2022, "\u2022"},      {0x96, 0x2013, "\u2013"},      {0x97, 0x2014, "\u2014"},
      {0x98, 0x02DC, "\u02DC"},      {0x99, 0x2122, "\u2122"},      {0x9A, 0x0161, "\u0161"},
      {0x9B, 0x203A, "\u203A"},      {0x9C, 0x0153, "\u0153"},      {0x9D, 0x009D, "\u009D"},
      {0x9E, 0x017E, "\u017E"},      {0x9F, 0x0178, "\u0178"},      {0xA0, 0x00A0, "\u00A0"},
      {0xE9, 0x00E9, "\u00E9"},      {0xFF, 0x00FF, "\u00FF"},
  };
  for (const Case& c : cases) {
    const std::string byte(1, static_cast<char>(c.byte));
    // "\0" is a literal of length 0: the case's UTF-8 is one zero byte.
    const std::string utf8 = c.byte == 0 ? "\0"s : std::string(c.utf8);
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int(c.byte));
    EXPECT_EQ(Windows1252Char(c.byte), c.character);
    EXPECT_EQ(Windows1252Byte(c.character), static_cast<char>(c.byte));
    EXPECT_EQ(Windows1252ToUtf8(byte), utf8);
    EXPECT_EQ(Utf8ToWindows1252(utf8), byte);
  }
  // Every byte comes back as it was through UTF-8, the undefined ones too.
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(all)), all);
}

TEST(Windows1252, WhatTheCodePageLacksBecomesAQuestionMark) {
  struct Case {
    const char* utf8;
    std::string bytes;
  };
  const Case cases[] = {
      {"\u0100 \u03A9 \u2192 \u4E2D", "? ? ? ?"},  // characters without a byte
      {"\u0080\u009F", "??"},        // C1 controls whose bytes hold other characters
      {"\U0001F600x", "?x"},         // a character beyond 16 bits: one '?'
      {"bad \xC3 end \xFF", "bad ? end ?"},  // a cut sequence, a byte no sequence starts with
      {"\xC0\x80\xC1\x81", "????"},  // overlong forms
      {"\xED\xA0\x80", "???"},       // a surrogate
      {"\xF4\x90\x80\x80", "????"},  // beyond U+10FFFF
      {"\xE2\x82", "??"},            // cut at the end
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToWindows1252(c.utf8), c.bytes) << c.utf8;
  for (char32_t lacking : {char32_t{0x80}, char32_t{0x9F}, char32_t{0x100}, char32_t{0xFFFD}, char32_t{0x1F600}})
    EXPECT_EQ(Windows1252Byte(lacking), '?') << static_cast<uint32_t>(lacking);
  EXPECT_TRUE(IsUtf8("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
  for (const char* bad : {"caf\xE9", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) EXPECT_FALSE(IsUtf8(bad)) << bad;
}

// A path put into a message's text keeps every letter of its name: in the
// code page where it holds them all, else as the path's own bytes.
TEST(Windows1252, APathInAMessageKeepsEveryLetterOfItsName) {
  struct Case {
    const char* what;
    std::string path, inText;
  };
  const Case cases[] = {
      {"ASCII", "/srv/data", "/srv/data"},
      {"letters of the code page", "/srv/Daten-B\xC3\xBCro \xE2\x82\xAC", "/srv/Daten-B\xFCro \x80"},
      {"a letter the code page lacks", "/srv/\xCE\xA9" "data", "/srv/\xCE\xA9" "data"},
      {"both", "/srv/\xCE\xA9/B\xC3\xBCro", "/srv/\xCE\xA9/B\xC3\xBCro"},
      {"a question mark of its own", "/srv/why?", "/srv/why?"},
      {"a path stored by Windows", "/srv/Daten-B\xFCro", "/srv/Daten-B\xFCro"},
  };
  for (const Case& c : cases) EXPECT_EQ(PathInText(c.path), c.inText) << c.what;
}

}  // namespace
}  // namespace orv

/*
 * Compares the text, number, key and clock helpers with literal results. The pure helpers run
 * through tables or lists of cases, and a trace or a streamed text names the row that failed. The
 * random number tests set the seed before they draw, because the generator carries its state from
 * one call to the next. The clock, folder and notice tests use the RuntimeTest fixture: its
 * simulator sets the current time and collects the message boxes, and its program directory holds
 * the files they create.
 */
#include "core/helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "core/vb.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::string_literals;

TEST(KeyFilters, TableOfKeys) {
  // A wanted 0 means that the filter drops the key. Any other value is the code it hands on, which
  // may differ from the key: the hex filter turns 'a' (97) into 'A' (65).
  struct Case {
    int key;
    int numeric, dial, hex;
  };
  const std::vector<Case> cases = {
      {8, 8, 8, 8},           // Backspace
      {9, 9, 9, 9},           // Tab
      {13, 13, 13, 13},       // Enter
      {0, 0, 0, 0},           // a control code passes as itself
      {19, 19, 19, 19},       // the last code that always passes
      {20, 0, 0, 0},          // 20 is no longer a control code here
      {27, 0, 0, 0},          // Escape is swallowed
      {'0', '0', '0', '0'},
      {'9', '9', '9', '9'},
      {'-', 0, 0, 0},
      {'.', 0, 0, 0},
      {'*', 0, '*', 0},
      {'#', 0, '#', 0},
      {',', 0, ',', 0},
      {' ', 0, ' ', 0},
      {'A', 0, 0, 'A'},
      {'F', 0, 0, 'F'},
      {'G', 0, 0, 0},
      {'a', 0, 0, 'A'},
      {'b', 0, 0, 'B'},
      {'f', 0, 0, 'F'},
      {'g', 0, 0, 0},
      {0xE9, 0, 0, 0},        // a code above 127 ('e' acute)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("key " + std::to_string(c.key));
    EXPECT_EQ(NumericKeyOnly(c.key), c.numeric);
    EXPECT_EQ(DialKeyOnly(c.key), c.dial);
    EXPECT_EQ(HexKeyOnly(c.key), c.hex);
  }
}

TEST(TextHelpers, RemoveChar) {
  // The rows with zero bytes need the s suffix, since a plain literal would end at the first zero
  // and lose the rest. The literal "a\x01" "b" is split because the b would otherwise be read as
  // one more hex digit of the escape.
  struct Case {
    std::string text, ch, want;
  } cases[] = {
      {"a\rb\rc", "\r", "abc"},
      {"line\n", "\n", "line"},
      {"a\0b\0"s, "\0"s, "ab"},
      {"a\x01" "b", "\x01", "ab"},
      {"Tom & Jerry && co", "&", "Tom  Jerry  co"},
      {"ABC", "b", "ABC"},  // binary comparison: case counts
      {"", "&", ""},
      {"abc", "", "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoveChar(c.text, c.ch), c.want) << c.text;
}

TEST(TextHelpers, LineBreaks) {
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\rd"), "abcd");
  EXPECT_EQ(RemoveLineBreaks(""), "");

  // Two break characters in a row, equal or different, count as one break. So "\r\r\r" is a pair
  // plus a single one and gives two replacements, while "\r\n\r\n" is two pairs.
  struct Case {
    std::string text, replacement, want;
  } cases[] = {
      {"a\r\n\r\nb", " ", "a  b"},  // two breaks, two replacements
      {"a\n\rb", " ", "a b"},
      {"a\r\rb", " ", "a b"},
      {"a\n\nb", " ", "a b"},
      {"a\r\r\rb", " ", "a  b"},  // the third CR starts a new break
      {"a\nb\rc", "<br>", "a<br>b<br>c"},
      {"\r\n", "|", "|"},
      {"a\r\nb", "", "ab"},
      {"no breaks", "x", "no breaks"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceLineBreaks(c.text, c.replacement), c.want);
}

TEST(TextHelpers, ReplaceChar) {
  EXPECT_EQ(ReplaceChar("Smith, John,Jr", ",", " "), "Smith  John Jr");
  EXPECT_EQ(ReplaceChar("a;b", ";x", "--"), "a--b");  // only the first character of ch counts
  EXPECT_EQ(ReplaceChar("abc", "", " "), "abc");
  // An empty replacement removes the character, whereas an empty search text in the line above
  // changes nothing.
  EXPECT_EQ(ReplaceChar("a,b", ",", ""), "ab");
}

TEST(TextHelpers, QuoteSQL) {
  // The second argument is the text given back for a blank input, and the third is the quote
  // character to double, an apostrophe when it is left out.
  EXPECT_EQ(QuoteSQL("O'Brien"), "O''Brien");
  EXPECT_EQ(QuoteSQL("''"), "''''");
  EXPECT_EQ(QuoteSQL("   ", "*"), "*");
  EXPECT_EQ(QuoteSQL("", "All"), "All");
  EXPECT_EQ(QuoteSQL("Ward 3"), "Ward 3");
  EXPECT_EQ(QuoteSQL("say \"hi\"", "", "\""), "say \"\"hi\"\"");
  EXPECT_EQ(QuoteSQL(" x ", "d"), " x ");  // only a blank result is replaced; the text keeps its blanks
}

TEST(TextHelpers, HexToDec) {
  // The result is a double because the larger cases do not fit a 32-bit integer: 10000000000 in
  // hex is 16 to the power 10, or 1099511627776. In "1G" the G adds 0 to 1 * 16, which gives 16.
  struct Case {
    std::string text;
    double want;
  } cases[] = {
      {" 1f ", 31}, {"FFF", 4095}, {"ff", 255}, {"0", 0}, {"", 0}, {"   ", 0},
      {"1G", 16},  // an unknown character counts as the digit 0
      {"300", 768}, {"FFFFFFFF", 4294967295.0}, {"10000000000", 1099511627776.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(HexToDec(c.text), c.want) << c.text;
}

TEST(TextHelpers, LongToBytes) {
  // The result is four bytes with the highest first, so 65 gives three zero bytes and then 'A'.
  // The s suffix keeps those zeros in the expected text.
  EXPECT_EQ(LongToBytes(65), "\0\0\0A"s);
  EXPECT_EQ(LongToBytes(0), "\0\0\0\0"s);
  EXPECT_EQ(LongToBytes(0x01020304), "\x01\x02\x03\x04"s);
  EXPECT_EQ(LongToBytes(2147483647), "\x7f\xff\xff\xff"s);
  EXPECT_EQ(LongToBytes(16777216), "\x01\0\0\0"s);
  try {
    LongToBytes(-1);
    // Reached only when the call did not throw. FAIL returns from the test, so the handler below
    // sees nothing but the exception of the call itself.
    FAIL() << "a negative value must raise";
  } catch (const vb::VbException& e) {
    EXPECT_EQ(e.error.number, 6);
  }
}

TEST(RandomNo, FiveDigitsAndSpread) {
  // A fixed seed gives the same 2000 numbers in every run, so the checks on chance below cannot
  // pass one day and fail the next.
  SeedRandomNo(12345);
  std::set<std::string> seen;
  bool padded = false;
  for (int i = 0; i < 2000; ++i) {
    std::string r = GetRandomNo();
    // This has to stop the test on a wrong size, because r[0] is read further down.
    ASSERT_EQ(r.size(), 5u) << r;
    for (char c : r) ASSERT_TRUE(c >= '0' && c <= '9') << r;
    if (r[0] == '0') padded = true;
    seen.insert(r);
  }
  EXPECT_TRUE(padded) << "numbers below 10000 keep their leading zeros";
  // 2000 even draws from 100000 possible texts would repeat about 20 times, so a limit of 1900
  // leaves ample room and still catches a generator with a short cycle.
  EXPECT_GT(seen.size(), 1900u);
}

TEST(RandomNo, FixedSeedRepeatsAndSeedsDiffer) {
  // Takes eight numbers from wherever the generator stands, so the seed must be set directly
  // before each call that is to be compared.
  auto draw = [] {
    std::vector<std::string> v;
    for (int i = 0; i < 8; ++i) v.push_back(GetRandomNo());
    return v;
  };
  SeedRandomNo(7);
  auto a = draw();
  SeedRandomNo(7);
  EXPECT_EQ(draw(), a);
  SeedRandomNo(8);
  EXPECT_NE(draw(), a);
}

using UtcTimeTest = test::RuntimeTest;

TEST_F(UtcTimeTest, HoursMinutesSecondsAndFourDigitMilliseconds) {
  using namespace std::chrono;
  // 2026-01-05 13:45:07.123 UTC
  sim.setNow(TimePoint(sys_days(year_month_day(year(2026), month(1), day(5))).time_since_epoch() + hours(13) +
                       minutes(45) + seconds(7) + milliseconds(123)));
  // The last group is padded to four digits, so 123 milliseconds appear as 0123.
  EXPECT_EQ(GetUTCTime(), "13:45:07:0123");
  sim.setNow(TimePoint(sys_days(year_month_day(year(2026), month(1), day(6))).time_since_epoch()));
  EXPECT_EQ(GetUTCTime(), "00:00:00:0000");
  sim.setNow(TimePoint(sys_days(year_month_day(year(2026), month(1), day(6))).time_since_epoch() - milliseconds(1)));
  // One millisecond before midnight still belongs to the day before, and the seconds must not be
  // rounded up to the next minute.
  EXPECT_EQ(GetUTCTime(), "23:59:59:0999");
}

using FolderAndNoticeTest = test::RuntimeTest;

TEST_F(FolderAndNoticeTest, FolderExistsOnlyForFolders) {
  EXPECT_TRUE(FolderExists(programDir.path()));
  test::WriteText(programDir.file("plain.txt"), "x");
  // A plain file exists under this name, so a check for mere existence would wrongly give true.
  EXPECT_FALSE(FolderExists(programDir.file("plain.txt")));
  EXPECT_FALSE(FolderExists(programDir.file("missing")));
  EXPECT_FALSE(FolderExists(""));
}

TEST_F(FolderAndNoticeTest, AudioDeviceNotices) {
  ShowNoPlaybackDevice();
  ShowNoRecordingDevice();
  // The messages are indexed below, so a wrong count has to end the test here.
  ASSERT_EQ(sim.messages.size(), 2u);
  EXPECT_EQ(sim.messages[0].prompt,
            "Audio playback device is not available. Please check audio hardware settings.");
  EXPECT_EQ(sim.messages[1].prompt,
            "Audio recording device is not available. Please check audio hardware settings.");
  for (const auto& m : sim.messages) {
    EXPECT_EQ(m.buttons, 0);
    EXPECT_EQ(m.defaultButton, 1);
    EXPECT_EQ(m.icon, 48);
  }
}

}  // namespace
}  // namespace orv

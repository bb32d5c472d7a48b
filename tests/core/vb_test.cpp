#include "core/vb.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "app/hanging_share.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/server_state.h"
#include "support/test_support.h"

namespace orv::vb {
namespace {

TEST(Vb, ValReadsTheLeadingNumber) {
  struct Case { const char* text; double value; } cases[] = {
      {"", 0},       {"  12abc", 12}, {"1 2 3", 123}, {"-4.5x", -4.5}, {"&H1F", 31},
      {"&HFFFF", -1}, {"abc", 0},     {"0001", 1},    {"1e3", 1000},   {".5", 0.5},
      {"&H10000", 65536}, {"&HFFFFFFFF", -1}, {"&H7FFFFFFF", 2147483647},
      // Blanks, tabs and line feeds go wherever they stand; a carriage return ends the number.
      {"&H 1F", 31}, {"1 e 2", 100}, {"- 5", -5}, {"\t1\n2", 12}, {"12\r34", 12}, {"\r12", 0},
  };
  for (auto& c : cases) EXPECT_DOUBLE_EQ(Val(c.text), c.value) << c.text;
}

TEST(Vb, IsNumericNeedsTheWholeText) {
  EXPECT_TRUE(IsNumeric(" 12 "));
  EXPECT_TRUE(IsNumeric("-3.25"));
  EXPECT_FALSE(IsNumeric("12a"));
  EXPECT_FALSE(IsNumeric(""));
  EXPECT_FALSE(IsNumeric("   "));
}

TEST(Vb, CIntRoundsHalfToEvenAndOverflows) {
  EXPECT_EQ(CInt(2.5), 2);
  EXPECT_EQ(CInt(3.5), 4);
  EXPECT_EQ(CInt(-2.5), -2);
  EXPECT_EQ(CLng(1234567.5), 1234568);
  EXPECT_THROW(CInt(32767.5), VbException);
  EXPECT_THROW(CLng(3e9), VbException);
}

TEST(Vb, OleDatesRoundTrip) {
  EXPECT_DOUBLE_EQ(ToOleDate(DateParts{1899, 12, 30, 0, 0, 0}), 0.0);
  EXPECT_DOUBLE_EQ(ToOleDate(DateParts{1900, 1, 1, 12, 0, 0}), 2.5);
  double d = ToOleDate(DateParts{2026, 12, 12, 17, 58, 30});
  DateParts p = FromOleDate(d);
  EXPECT_EQ(p.year, 2026);
  EXPECT_EQ(p.month, 12);
  EXPECT_EQ(p.day, 12);
  EXPECT_EQ(p.hour, 17);
  EXPECT_EQ(p.minute, 58);
  EXPECT_EQ(p.second, 30);
  EXPECT_EQ(Weekday(p), 7);  // a Saturday

  // Times before the epoch count back by days and forward by the fraction.
  p = FromOleDate(-1.25);
  EXPECT_EQ(p.day, 29);
  EXPECT_EQ(p.hour, 6);
  // A damaged date field gives the zero date, never undefined arithmetic.
  for (double bad : {std::nan(""), 1e300, -1e300, 3e6}) {
    p = FromOleDate(bad);
    EXPECT_EQ(p.year, 1899);
    EXPECT_EQ(p.month, 12);
    EXPECT_EQ(p.day, 30);
    EXPECT_EQ(p.hour, 0);
  }
}

TEST(Vb, FormatPatterns) {
  DateParts p{2026, 3, 7, 9, 5, 4};
  EXPECT_EQ(FormatDate(p, "mm/dd/yy hh:nn:ss"), "03/07/26 09:05:04");
  EXPECT_EQ(FormatDate(p, "hh:mm:ss"), "09:05:04");
  EXPECT_EQ(FormatDate(p, "yyyymmdd"), "20260307");
  EXPECT_EQ(FormatDate(p, "mmyyyy"), "032026");
  EXPECT_EQ(FormatDate(p, "mmmm yyyy"), "March 2026");
  EXPECT_EQ(FormatDate(p, "ddd"), "Sat");
  EXPECT_EQ(FormatDate(p, "w"), "7");
}

// An AM/PM marker anywhere in the pattern gives the 12-hour clock.
TEST(Vb, FormatTwelveHourPatterns) {
  struct Case { int hour, minute; const char* pattern; const char* want; } cases[] = {
      {21, 5, "Hh:Nn AMPM", "09:05 PM"},
      {0, 0, "Hh:Nn AMPM", "12:00 AM"},
      {12, 0, "hh:mm AMPM", "12:00 PM"},
      {20, 30, "hh:mm AMPM", "08:30 PM"},
      {9, 5, "HH:MM:Ss AMPM", "09:05:04 AM"},
      {14, 5, "mm/dd/yy hh:nn:ss AM/PM", "03/07/26 02:05:04 PM"},
      {14, 5, "MM/DD/YY HH:MM AMPM", "03/07/26 02:05 PM"},
      {14, 5, "h:nn am/pm", "2:05 pm"},
      {1, 5, "h A/P", "1 A"},
      {14, 5, "HH:MM:SS", "14:05:04"},  // no marker: 24-hour clock
  };
  for (const auto& c : cases) {
    DateParts p{2026, 3, 7, c.hour, c.minute, 4};
    EXPECT_EQ(FormatDate(p, c.pattern), c.want) << c.pattern << " at " << c.hour;
  }
}

TEST(Vb, FormatNumberPatterns) {
  struct Case { double v; const char* pattern; const char* want; } cases[] = {
      {2.5, "##.00", "2.50"},     {0, "##.00", ".00"},          {12.345, "##.00", "12.35"},
      {0.125, "0.00", "0.13"},    {1234567, "#,##0", "1,234,567"}, {0, "#,##0", "0"},
      {999, "#,##0", "999"},      {7, "0000", "0007"},         {12345, "000", "12345"},
      {2.5, "0", "3"},            {-2.5, "0", "-3"},           {-7, "000", "-007"},
      {5, "#.##", "5."},          {1.5, "#.##", "1.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatNumber(c.v, c.pattern), c.want) << c.v << " " << c.pattern;
}

// The text of a number that a page, a list or a label is given.
TEST(Vb, NumberTextAsCStrWritesIt) {
  struct Case { double v; const char* want; } cases[] = {
      {0, "0"},          {-0.0, "0"},           {7, "7"},          {-12, "-12"},     {1.5, "1.5"},
      {0.1 + 0.2, "0.3"}, {999999999999999, "999999999999999"}, {1e15, "1E+15"},  {1e20, "1E+20"},
      {-2.5e20, "-2.5E+20"}, {1.5e-7, "1.5E-07"}, {123456789012345678.0, "1.23456789012346E+17"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.v), c.want) << c.v;
}

TEST(Vb, ErrnoMapsToTheRunTimeErrorNumbers) {
  EXPECT_EQ(ErrorFromErrno(ENOENT).number, 53);
  EXPECT_EQ(ErrorFromErrno(EACCES).number, 75);
  EXPECT_EQ(ErrorFromErrno(ENOSPC).number, 61);
  EXPECT_EQ(ErrorFromErrno(ENOENT, "/no/such/folder/file").number, 76);
  EXPECT_EQ(MakeError(63).text(), "Err #:63 - Bad record number");
}

TEST(Vb, TextHelpers) {
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Mid("abcdef", 2, 3), "bcd");
  EXPECT_EQ(Mid("abc", 5), "");
  EXPECT_EQ(Right("abc", 5), "abc");
  EXPECT_EQ(ZeroPad(7, 4), "0007");
  EXPECT_EQ(ZeroPad(-5, 3), "-005");  // the sign goes in front of the padded digits
  EXPECT_EQ(ZeroPad(12345, 3), "12345");
  EXPECT_EQ(ZeroPad(std::numeric_limits<long long>::min(), 3), "-9223372036854775808");  // no positive twin
  EXPECT_EQ(FixedWidth("abc", 5), "abc  ");
  EXPECT_EQ(FixedWidth("abcdef", 3), "abc");
  EXPECT_TRUE(EqualsNoCase("Devices.DBS", "DEVICES.dbs"));
  // Windows-1252 letters change case too; the signs and sharp s do not.
  EXPECT_EQ(UCase("caf\xE9 \x9Cuvre \x9A\x9E\xFF \xF7\xDF\xB5"), "CAF\xC9 \x8CUVRE \x8A\x8E\x9F \xF7\xDF\xB5");
  EXPECT_EQ(LCase("CAF\xC9 \x8CUVRE \x8A\x8E\x9F \xD7"), "caf\xE9 \x9Cuvre \x9A\x9E\xFF \xD7");
  EXPECT_TRUE(EqualsNoCase("\xC9t\xE9", "\xE9T\xC9"));
}

}  // namespace
}  // namespace orv::vb

namespace orv {
namespace {

class VbErrorOnAHungShare : public test::RuntimeTest {
 protected:
  void TearDown() override {
    ResetServerState();
    RuntimeTest::TearDown();
  }
};

// The error of a file that is not there asks whether its folder is: on a
// standby's share that hangs, the folder's worker asks, within the bound,
// and a folder that does not answer counts as there.
TEST_F(VbErrorOnAHungShare, AMissingFileOfAFolderThatDoesNotAnswerIsNotFoundWithinTheBound) {
  test::HangingShare share;
  if (!share.ok()) GTEST_SKIP() << share.why();
  const test::AnswerAtEnd answerAtEnd(share);
  const std::chrono::milliseconds bound(1000);
  test::StandbyOnShare(share, bound);

  share.Hang();
  const test::Rescue rescue(share);
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(vb::ErrorFromErrno(ENOENT, share.path() + "/data/Gone.DBS").number, 53);
  const auto took = std::chrono::steady_clock::now() - began;
  test::ExpectAnsweredInTime(share, took, bound);
}

}  // namespace
}  // namespace orv

#include "format_base.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

TEST(FormatTime, TruncatesEveryPartNeverRounds) {
  struct Case { double seconds; BOOL ms; const char* text; };
  const Case cases[] = {
      {2.3, TRUE, "00:00:02.299"},
      {10.01, TRUE, "00:00:10.009"},
      {3600.0, TRUE, "01:00:00.000"},
      {360000.5, TRUE, "100:00:00.500"},
      {0.0, TRUE, "00:00:00.000"},
      {3723.0, FALSE, "01:02:03"},
      {59.999, FALSE, "00:00:59"},
      {86399.5, TRUE, "23:59:59.500"},
  };
  CFormatBase base;
  for (const Case& c : cases) EXPECT_EQ(base.FormatTime(c.seconds, c.ms), c.text) << c.seconds;
}

TEST(FormatTime, HugeOrInvalidSecondsGiveTextNotACrash) {
  CFormatBase base;
  EXPECT_FALSE(base.FormatTime(1e300, TRUE).empty());
  EXPECT_FALSE(base.FormatTime(-1e300, TRUE).empty());
  EXPECT_FALSE(base.FormatTime(0.0 / 0.0, FALSE).empty());
}

TEST(ParseTimeString, ReadsHoursMinutesSecondsAndAMillisecondCount) {
  struct Case { const char* text; double seconds; };
  const Case cases[] = {
      {"1:2:3", 3723.0},
      {"0:0:1.5", 1.005},       // the part after the point counts milliseconds
      {"0:0:1.500", 1.5},
      {"90", 90 * 3600.0},      // the first number is always the hours
      {"5.25", 5 * 3600.0},     // reading stops at the first character that does not fit
      {"", 0.0},
      {"abc", 0.0},
      {"0:1:0.0", 60.0},
      {" 0: 0: 10.250", 10.25}, // blanks before a number are skipped
      {"0 :1", 0.0},            // but a separator must follow the number at once
      {"-1:0:0", -3600.0},
      {"1:-30", 3600.0 - 1800.0},
      {"0:0:10.0-0:0:20.0", 10.0},
      {"2147483647", 2147483647.0 * 3600.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseTimeString(c.text), c.seconds) << '"' << c.text << '"';
}

TEST(ParseTimeString, HugeFieldsAreHeldAtTheIntegerLimitsInsteadOfOverflowing) {
  EXPECT_DOUBLE_EQ(ParseTimeString("99999999999999999999999999"), INT_MAX * 3600.0);
  EXPECT_DOUBLE_EQ(ParseTimeString("-99999999999999999999999999"), INT_MIN * 3600.0);
  EXPECT_DOUBLE_EQ(ParseTimeString("0:0:0." + std::string(5000, '9')), INT_MAX * 0.001);
  // A value one past the limit must not wrap to a negative number.
  EXPECT_GT(ParseTimeString("0:0:2147483648"), 0.0);
}

TEST(SecondsToReferenceTime, TruncatesTowardZeroAndStaysInsideTheSafeRange) {
  EXPECT_EQ(SecondsToReferenceTime(10.0), 100000000);
  EXPECT_EQ(SecondsToReferenceTime(1.005), 10049999);  // 1.005 is just below in binary
  EXPECT_EQ(SecondsToReferenceTime(-0.00000015), -1);
  const LONGLONG limit = LONGLONG(1) << 62;
  EXPECT_EQ(SecondsToReferenceTime(ParseTimeString("2147483647")), limit);
  EXPECT_EQ(SecondsToReferenceTime(ParseTimeString("-2147483648")), -limit);
}

// The .rg text of the ranges grid editor, read and written.
#include "ranges_text.h"

#include <gtest/gtest.h>

TEST(RangesText, ReadsCrLfLinesSkippingEmptyOnesAndSplitsAtTheFirstHyphen) {
  const auto rows = ParseRangesText("00:00:01.000-00:00:02.500\r\n\r\n  00:00:05.000 \r\n");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].begin, "00:00:01.000");
  EXPECT_EQ(rows[0].end, "00:00:02.500");
  EXPECT_EQ(rows[1].begin, "00:00:05.000");
  EXPECT_EQ(rows[1].end, "");
  // Only the first hyphen splits; the texts are not checked.
  const auto odd = ParseRangesText("a-b-c\nx");
  ASSERT_EQ(odd.size(), 2u);
  EXPECT_EQ(odd[0].begin, "a");
  EXPECT_EQ(odd[0].end, "b-c");
  EXPECT_TRUE(ParseRangesText("").empty());
  EXPECT_TRUE(ParseRangesText("\r\n \n\t\n").empty());
}

TEST(RangesText, WritesOneLfBetweenLinesAndNoneAfterTheLast) {
  const std::vector<tag_RangeRow> rows = {{"00:00:01.000", "00:00:02.500"}, {"00:00:05.000", ""}};
  EXPECT_EQ(BuildRangesText(rows), "00:00:01.000-00:00:02.500\n00:00:05.000");
  EXPECT_EQ(BuildRangesText({}), "");
  // What is written reads back as the same rows.
  const auto back = ParseRangesText(BuildRangesText(rows));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].begin, rows[1].begin);
  EXPECT_EQ(back[0].end, rows[0].end);
}

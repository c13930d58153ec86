#include "ranges_timeline.h"

#include <gtest/gtest.h>

namespace {

constexpr LONGLONG SEC = 10000000, FRAME = 400000;

TEST(RangesTimeline, MainTicLengthAndCaption) {
  struct Case {
    LONGLONG frameCount, interval;
    BOOL all, timeBased;
    int channel;
    LONGLONG tic;
    const char* caption;
  };
  const Case cases[] = {
      {90000, 1 * SEC, FALSE, TRUE, 100000, 375, "Main slider: 1 tic = 15 c"},
      {900000, 240 * SEC, FALSE, TRUE, 100000, 90000, "Main slider: 1 tic = 60 m"},
      {90000, 10 * FRAME, FALSE, FALSE, 100000, 150, "Main slider: 1 tic = 150 frm"},
      // 240 tics on 400 pixels are 1.67 pixels apart: widened to 450 frames.
      {90000, 1 * SEC, FALSE, TRUE, 400, 450, "Main slider: 1 tic = 18 c"},
      // "All": one tic over the whole media; a minute and more counts minutes.
      {2500, 100 * SEC, TRUE, TRUE, 400, 2500, "Main slider: 1 tic = 1 m"},
      {100, 4 * SEC, TRUE, FALSE, 400, 100, "Main slider: 1 tic = 100 frm"},
  };
  for (const Case& c : cases) {
    const LONGLONG tic = MainTicLength(c.frameCount, c.interval, FRAME, c.all, c.timeBased, c.channel);
    EXPECT_EQ(tic, c.tic) << c.interval;
    EXPECT_EQ(FormatSliderCaption("Main", tic, FRAME, c.timeBased), c.caption);
  }
  // No frame duration (a source that could not be opened): nothing divides by zero.
  EXPECT_EQ(MainTicLength(0, SEC, 0, FALSE, TRUE, 400), 1);
  EXPECT_EQ(FormatSliderCaption("Sub", 10, 0, TRUE), "Sub slider: 1 tic = 10 frm");
}

TEST(RangesTimeline, PageSpanAndLastPage) {
  EXPECT_EQ(PageSpanFor(2 * SEC, 60 * SEC), 30 * SEC);
  EXPECT_EQ(PageSpanFor(10 * SEC, 60 * SEC), 60 * SEC);  // capped at the duration
  EXPECT_EQ(LastPageStartFor(130 * SEC, 4 * SEC), 120 * SEC);
  EXPECT_EQ(LastPageStartFor(60 * SEC, 60 * SEC), 0);  // "All" starts at 0
  EXPECT_EQ(LastPageStartFor(60 * SEC, 0), 0);
}

}  // namespace

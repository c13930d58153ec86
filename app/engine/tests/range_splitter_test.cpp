/*
 * Drives CRangeSplitter::ParseRanges with job settings held in memory and compares the clips it
 * leaves in the list with the expected start, stop and range index. A small subclass hands the
 * base its settings, so a test fills job and m_llMediaDuration first and calls ParseRanges after
 * that. The clips are owned by the list; they are copied into plain structs where whole lists are
 * compared, which lets vectors compare by value and failures print readably. A table covers the
 * ordinary texts and split options, and separate tests cover the thrown error, frames without a
 * split, and extreme times.
 */
#include "range_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Times count units of 100 ns, so 1500 ms is 15000000 and 25 frames of 400000 make exactly one
// second.
constexpr LONGLONG kSecond = 10000000;

class TestSplitter : public CRangeSplitter {
public:
  // Gives out the address of the member below, so whatever a test writes to job is what the
  // splitter reads; the pointer is good only while the splitter lives.
  tag_JobRequest* GetSettings() override { return &job; }
  tag_JobRequest job;
};

struct Clip {
  LONGLONG start, stop;
  // Index of the text line the clip came from, counted from 0; -1 when the text was empty and the
  // clip comes from the whole media.
  int range;
  bool operator==(const Clip& o) const { return start == o.start && stop == o.stop && range == o.range; }
};

// Lets the test library print a clip by its values in a failed comparison instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Clip& c) {
  return os << "{" << c.start << ", " << c.stop << ", " << c.range << "}";
}

// Copies the values and leaves ownership with the list, in list order, so the comparison also
// checks the order of the clips.
std::vector<Clip> Flatten(const CClipRangeList& list) {
  std::vector<Clip> out;
  for (const auto& c : list) out.push_back({c->llStart, c->llStop, c->nRangeIndex});
  return out;
}

struct SplitCase {
  const char* name;
  std::string ranges;
  BOOL split;
  int length;
  // In the rows below, 0 makes length count seconds, 1 milliseconds, and 2 frames of frameDuration
  // each.
  int unit;
  // Goes to bDropShortLastClip: with 10 s steps over 25 s, the clip from 20 s to 25 s is left out.
  BOOL exactly;
  LONGLONG frameDuration;
  LONGLONG media;
  std::vector<Clip> clips;
};

}  // namespace

TEST(RangeSplitter, TableOfRangesTextsAndSplitOptions) {
  const LONGLONG s = kSecond;
  // Comparison is exact to one unit. In the last row the expected start 10049999 is one unit under
  // 1.005 s (10050000), so a change in how the parsed time is rounded would show up there.
  const SplitCase cases[] = {
      {"empty text, no split", "", FALSE, 10, 0, FALSE, 0, 25 * s, {{0, 25 * s, -1}}},
      {"empty text, 10 s steps", "", TRUE, 10, 0, FALSE, 0, 25 * s,
       {{0, 10 * s, -1}, {10 * s, 20 * s, -1}, {20 * s, 25 * s, -1}}},
      {"short last clip dropped", "", TRUE, 10, 0, TRUE, 0, 25 * s, {{0, 10 * s, -1}, {10 * s, 20 * s, -1}}},
      {"exact multiple, none short", "", TRUE, 10, 0, TRUE, 0, 20 * s, {{0, 10 * s, -1}, {10 * s, 20 * s, -1}}},
      {"milliseconds, 1500", "", TRUE, 1500, 1, FALSE, 0, 4 * s,
       {{0, 15000000, -1}, {15000000, 30000000, -1}, {30000000, 4 * s, -1}}},
      {"frames, 25 at 400000", "", TRUE, 25, 2, FALSE, 400000, 2 * s, {{0, s, -1}, {s, 2 * s, -1}}},
      {"the drop flag plays no part without a split", "", FALSE, 10, 0, TRUE, 0, 5 * s, {{0, 5 * s, -1}}},
      {"start and stop", "0:0:10.0-0:0:20.0", FALSE, 1, 0, FALSE, 0, 60 * s, {{100000000, 200000000, 0}}},
      {"start alone runs to the media end", "0:1:0.0", FALSE, 1, 0, FALSE, 0, 90 * s, {{600000000, 90 * s, 0}}},
      {"CR LF after the last line", "0:0:10.0-0:0:20.0\r\n", FALSE, 1, 0, FALSE, 0, 60 * s,
       {{10 * s, 20 * s, 0}}},
      {"blank and white lines are not counted", "0:0:1-0:0:2\r\n\r\n   \t\r\n0:0:3-0:0:4\n", FALSE, 1, 0, FALSE, 0,
       60 * s, {{s, 2 * s, 0}, {3 * s, 4 * s, 1}}},
      {"lines are trimmed", "  0:0:5-0:0:6  \n", FALSE, 1, 0, FALSE, 0, 60 * s, {{5 * s, 6 * s, 0}}},
      {"ranges in order of lines, clips in time order", "0:0:0-0:0:25\n0:0:30-0:0:35", TRUE, 10, 0, FALSE, 0,
       60 * s, {{0, 10 * s, 0}, {10 * s, 20 * s, 0}, {20 * s, 25 * s, 0}, {30 * s, 35 * s, 1}}},
      {"only the first hyphen separates", "0:0:1-0:0:5-0:0:9", FALSE, 1, 0, FALSE, 0, 60 * s, {{s, 5 * s, 0}}},
      {"zero-length range, split", "0:0:5-0:0:5", TRUE, 10, 0, FALSE, 0, 60 * s, {}},
      {"zero-length range, no split", "0:0:5-0:0:5", FALSE, 10, 0, FALSE, 0, 60 * s, {{5 * s, 5 * s, 0}}},
      {"stop before start, no split", "0:0:20-0:0:10", FALSE, 10, 0, FALSE, 0, 60 * s, {{20 * s, 10 * s, 0}}},
      // a negative length counts its clips with division truncating toward zero
      {"stop a whole step before start, split", "0:0:20-0:0:10", TRUE, 10, 0, FALSE, 0, 60 * s, {}},
      {"stop less than a step before start, split", "0:0:10-0:0:5", TRUE, 10, 0, FALSE, 0, 60 * s,
       {{10 * s, 5 * s, 0}}},
      {"stop before start, split, short dropped", "0:0:10-0:0:5", TRUE, 10, 0, TRUE, 0, 60 * s, {}},
      {"unreadable line gives the parser's times", "garbage", FALSE, 1, 0, FALSE, 0, 60 * s, {{0, 60 * s, 0}}},
      {"split clips stop at the media end", "0:0:50-9999:0:0", TRUE, 10, 0, FALSE, 0, 60 * s, {{50 * s, 60 * s, 0}}},
      {"a range past the media gives no split clips", "0:2:0-0:3:0", TRUE, 10, 0, FALSE, 0, 60 * s, {}},
      {"a point followed by 5 is 5 ms", "0:0:1.5-0:0:2", FALSE, 1, 0, FALSE, 0, 60 * s, {{10049999, 2 * s, 0}}},
  };
  for (const SplitCase& c : cases) {
    // A new splitter and a new list for each row keep clips and settings of one row out of the
    // next.
    TestSplitter splitter;
    splitter.job.strRanges = c.ranges;
    splitter.job.bSplitEveryRange = c.split;
    splitter.job.nSplitLength = c.length;
    splitter.job.nLengthUnit = c.unit;
    splitter.job.bDropShortLastClip = c.exactly;
    splitter.job.llSourceFrameDuration = c.frameDuration;
    splitter.m_llMediaDuration = c.media;
    CClipRangeList clips;
    // EXPECT rather than ASSERT lets the remaining rows run after a failure; the name tells which
    // row it was.
    EXPECT_TRUE(splitter.ParseRanges(clips)) << c.name;
    EXPECT_EQ(Flatten(clips), c.clips) << c.name;
  }
}

TEST(RangeSplitter, FramesWithoutAFrameDurationRaiseString158AndKeepEarlierClips) {
  TestSplitter splitter;
  splitter.job.strRanges = "0:0:0-0:0:5\n0:0:6-0:0:9";
  splitter.job.bSplitEveryRange = TRUE;
  splitter.job.nSplitLength = 25;
  splitter.job.nLengthUnit = LENGTH_UNIT_FRAMES;
  splitter.job.llSourceFrameDuration = 0;
  splitter.m_llMediaDuration = 60 * kSecond;
  CClipRangeList clips;
  // A clip put in beforehand shows that a throwing ParseRanges neither clears the caller's list
  // nor leaves new clips in it.
  clips.push_back(std::make_unique<tag_ClipRange>(tag_ClipRange{1, 2, 7}));
  tag_ErrorDesk* error = nullptr;
  try {
    splitter.ParseRanges(clips);
  } catch (tag_ErrorDesk* e) {
    // The error is thrown as a pointer, so it is carried out of the handler, checked below and
    // then deleted by the test.
    error = e;
  }
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->hr, E_FAIL);
  EXPECT_EQ(error->text, "The format media file don't contain video stream.");
  delete error;
  ASSERT_EQ(clips.size(), 1u);  // what was there stays for the caller to free
}

TEST(RangeSplitter, FramesWithoutVideoButNoSplitNeedNoFrameDuration) {
  TestSplitter splitter;
  // The split flag and the ranges text keep their defaults here; one clip over the whole media
  // comes out, so the frame unit is never turned into a time.
  splitter.job.nLengthUnit = LENGTH_UNIT_FRAMES;
  splitter.job.nSplitLength = 25;
  splitter.m_llMediaDuration = 5 * kSecond;
  CClipRangeList clips;
  EXPECT_NO_THROW(splitter.ParseRanges(clips));
  EXPECT_EQ(Flatten(clips), (std::vector<Clip>{{0, 5 * kSecond, -1}}));
}

TEST(RangeSplitter, HugeTimesInTheTextNeitherOverflowNorWrap) {
  // Fields at the limits of the parser and a large frame duration: every clip
  // must still lie inside its range and follow the previous one.
  TestSplitter splitter;
  splitter.job.strRanges = "-2147483648-2147483647\n2147483647";
  splitter.job.bSplitEveryRange = TRUE;
  splitter.job.nSplitLength = 2147483647;
  // The step would be 2147483647 frames of 2^40 units, about 2^71, which a 64-bit LONGLONG can't
  // hold.
  splitter.job.nLengthUnit = LENGTH_UNIT_FRAMES;
  splitter.job.llSourceFrameDuration = LONGLONG(1) << 40;
  splitter.m_llMediaDuration = 10 * kSecond;
  CClipRangeList clips;
  splitter.ParseRanges(clips);
  ASSERT_FALSE(clips.empty());
  // Starting from the first clip's own start, the loop checks that each clip of the first range
  // begins exactly where the one before it stopped.
  LONGLONG previousStop = clips.front()->llStart;
  for (const auto& c : clips) {
    // Clips of the second line have another range index and need not join on to the first range.
    if (c->nRangeIndex != 0) continue;
    EXPECT_EQ(c->llStart, previousStop);
    // Strictly greater, so an empty clip or one whose stop wrapped round fails.
    EXPECT_GT(c->llStop, c->llStart);
    previousStop = c->llStop;
  }
  EXPECT_EQ(previousStop, LONGLONG(1) << 62);
}

#include "grab_page.h"
#include "range_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr LONGLONG S = 10000000;  // one second
constexpr LONGLONG FRAME = 400000;

std::vector<LONGLONG> Times(CGrabPage& page) {
  std::vector<LONGLONG> t;
  for (int i = 0; i < page.GetCount(); ++i) t.push_back(page[i]->m_time);
  return t;
}

int CurrentIndex(CGrabPage& page) {
  for (int i = 0; i < page.GetCount(); ++i)
    if (page[i]->m_bCurrent) return i;
  return -1;
}

std::vector<LONGLONG> Steps(LONGLONG first, LONGLONG step, int count) {
  std::vector<LONGLONG> v;
  for (int i = 0; i < count; ++i) v.push_back(first + i * step);
  return v;
}

struct PageTest : ::testing::Test {
  void SetUp() override {
    page.m_frameDuration = FRAME;
    page.m_length = 60 * S;
    page.m_pRangeList = &ranges;
  }
  CRangeList ranges;
  CGrabPage page;
};

TEST_F(PageTest, PagePlacement) {
  struct Case {
    LONGLONG interval, current, forced;
    BOOL useForced;
    LONGLONG length;
    std::vector<LONGLONG> times;
    int current_index;
    LONGLONG currentTime;
  };
  const Case cases[] = {
      // t mod interval: 5 s at 2 s starts at 1 s, the slot at 5 s is current.
      {2 * S, 5 * S, 0, FALSE, 60 * S, Steps(1 * S, 2 * S, 15), 2, 5 * S},
      // from the eighth slot on: 20 s gives a start at 6 s.
      {2 * S, 20 * S, 0, FALSE, 60 * S, Steps(6 * S, 2 * S, 15), 7, 20 * S},
      // "All" on 60 s: 15 slots 4 s apart.
      {60 * S, 0, 0, FALSE, 60 * S, Steps(0, 4 * S, 15), 0, 0},
      // forced start 0, current 20.3 s: the slot at 20 s takes the exact time.
      {2 * S, 203 * S / 10, 0, TRUE, 60 * S, [] {
         auto v = Steps(0, 2 * S, 15);
         v[10] = 203 * S / 10;
         return v;
       }(), 10, 203 * S / 10},
      // a next page: the current time passed is the page start.
      {2 * S, 30 * S, 30 * S, TRUE, 60 * S, Steps(30 * S, 2 * S, 15), 0, 30 * S},
      // no slot at or beyond the length.
      {2 * S, 50 * S, 50 * S, TRUE, 60 * S, Steps(50 * S, 2 * S, 5), 0, 50 * S},
  };
  for (const Case& c : cases) {
    page.m_length = c.length;
    page.BuildPage(c.interval, c.current, c.forced, c.useForced);
    EXPECT_EQ(Times(page), c.times) << c.interval << " " << c.current;
    EXPECT_EQ(CurrentIndex(page), c.current_index) << c.current;
    if (c.current_index >= 0) {
      EXPECT_EQ(page[c.current_index]->m_time, c.currentTime);
    }
  }
}

TEST_F(PageTest, PagingQuestions) {
  page.m_length = 29 * S;
  page.BuildPage(2 * S, 0, 0, TRUE);
  EXPECT_EQ(page.GetCount(), 15);
  EXPECT_EQ(page[14]->m_time, 28 * S);
  EXPECT_TRUE(page.IsLastPage());  // 28 + 2 >= 29
  EXPECT_EQ(page.NextPageStart(), 30 * S);

  page.m_length = 60 * S;
  page.BuildPage(1 * S, 10 * S, 10 * S, TRUE);
  EXPECT_EQ(page.PreviousPageStart(), 0);  // not -5 s
  EXPECT_EQ(page.FirstSlotTime(), 10 * S);
  EXPECT_FALSE(page.IsLastPage());
  page.BuildPage(1 * S, 40 * S, 40 * S, TRUE);
  EXPECT_EQ(page.PreviousPageStart(), 25 * S);
  EXPECT_EQ(page.NextPageStart(), 55 * S);

  // Less than one frame left after the page: it is the last.
  page.m_length = 15 * S + FRAME - 1;
  page.BuildPage(1 * S, 0, 0, TRUE);
  EXPECT_TRUE(page.IsLastPage());
  page.m_length = 15 * S + FRAME;
  page.BuildPage(1 * S, 0, 0, TRUE);
  EXPECT_FALSE(page.IsLastPage());

  // Aligned pages of 15 intervals counted from 0.
  page.m_length = 600 * S;
  page.BuildPage(4 * S, 0, 0, TRUE);
  EXPECT_EQ(page.PageStartFor(130 * S), 120 * S);
  EXPECT_EQ(page.PageStartFor(59 * S), 0);

  CGrabPage empty;
  EXPECT_TRUE(empty.IsLastPage());
  EXPECT_EQ(empty.NextPageStart(), 0);
  EXPECT_EQ(empty.PreviousPageStart(), 0);
  EXPECT_EQ(empty.FirstSlotTime(), 0);
  EXPECT_EQ(empty.NearestSlot(0), nullptr);
}

TEST_F(PageTest, NearestSlot) {
  page.BuildPage(2 * S, 0, 0, TRUE);
  EXPECT_EQ(page.NearestSlot(3 * S), page[1]);  // equal distance: the first wins
  EXPECT_EQ(page.NearestSlot(3 * S + 1), page[2]);
  EXPECT_EQ(page.NearestSlot(30 * S), page[14]);  // up to last + interval
  EXPECT_EQ(page.NearestSlot(30 * S + 1), nullptr);
  page.BuildPage(2 * S, 10 * S, 10 * S, TRUE);
  EXPECT_EQ(page.NearestSlot(9 * S), nullptr);  // before the first slot

  // "Every frame": only an exact frame time matches; between frames the first slot is current.
  page.BuildPage(FRAME, 5 * FRAME + 1, 0, TRUE);
  EXPECT_EQ(page.NearestSlot(5 * FRAME), page[5]);
  EXPECT_EQ(page.NearestSlot(5 * FRAME + 1), nullptr);
  EXPECT_EQ(CurrentIndex(page), 0);
  EXPECT_EQ(page[0]->m_time, 0);
}

TEST_F(PageTest, PendingPointMarksItsSlot) {
  ranges.InsertStartPoint(250);  // 10 s
  page.BuildPage(3 * S, 0, 0, TRUE);
  int marked = -1;
  for (int i = 0; i < page.GetCount(); ++i)
    if (page[i]->m_bPoint) marked = i;
  ASSERT_EQ(marked, 3);  // 9 s is nearest to 10 s
  EXPECT_EQ(page[3]->m_time, 10 * S);
  // A point on the current slot leaves its time to the current position.
  page.BuildPage(3 * S, 9 * S + 1, 0, TRUE);
  EXPECT_TRUE(page[3]->m_bPoint);
  EXPECT_EQ(page[3]->m_time, 9 * S + 1);
}

TEST_F(PageTest, RangeMarks) {
  ranges.InsertStartPoint(100);  // 4 s
  ranges.InsertEndPoint(200);    // 8 s
  page.BuildPage(2 * S, 3 * S, 3 * S, TRUE);
  struct Expect {
    int count;
    LONGLONG start, end;
  };
  const Expect expected[] = {{1, 10000000, -1}, {1, -1, -1}, {1, -1, 10000000}, {0, 0, 0}};
  for (int i = 0; i < 4; ++i) {
    CTimeSlot* slot = page[i];
    ASSERT_EQ(slot->m_marks.GetCount(), expected[i].count) << i;
    EXPECT_EQ(slot->m_bInRange, expected[i].count ? TRUE : FALSE);
    if (!expected[i].count) continue;
    EXPECT_EQ(slot->m_marks.GetAt(0).llStart, expected[i].start) << i;
    EXPECT_EQ(slot->m_marks.GetAt(0).llEnd, expected[i].end) << i;
    EXPECT_EQ(slot->m_marks.GetAt(0).llSpan, 20000000);
  }
  // A range inside one slot, and a slot touched by two ranges.
  ranges.InsertStartPoint(300);  // 12 s
  ranges.InsertEndPoint(310);    // 12.4 s
  ranges.InsertStartPoint(320);  // 12.8 s
  ranges.InsertEndPoint(400);
  page.BuildPage(2 * S, 11 * S, 11 * S, TRUE);
  ASSERT_EQ(page[0]->m_marks.GetCount(), 2);
  EXPECT_EQ(page[0]->m_marks.GetAt(0).llStart, 1 * S);
  EXPECT_EQ(page[0]->m_marks.GetAt(0).llEnd, 14 * S / 10);
  EXPECT_EQ(page[0]->m_marks.GetAt(1).llStart, 18 * S / 10);
  EXPECT_EQ(page[0]->m_marks.GetAt(1).llEnd, -1);
}

}  // namespace

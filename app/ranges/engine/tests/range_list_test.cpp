/*
 * Drives range lists and segments with literal frame numbers and mouse positions, then compares
 * their public fields with worked-out values. The list tests share a fixture whose recorder window
 * receives the list's messages; the segment tests build segments on their own. A segment needs its
 * channel set and one Draw call first, because Draw passes in the scale and the frame window that
 * hit tests, drags and the visible rectangle depend on. A null device context is enough for that.
 * The drawing tests paint into memory bitmaps and read single pixels back.
 */
#include "editor_messages.h"
#include "range_list.h"

#include <mfc/mfc.h>
#include <mfc/testing.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace mt = selvane::mfc::testing;

namespace {

// Stands in for the timeline slider: records what the list and segments send it.
class CRecorder : public CWnd {
public:
  // The rectangle is filled for WM_SEGMENT_REDRAW only and stays all zero for the other two
  // messages.
  struct Call {
    UINT message;
    WPARAM wParam;
    RECT rect;
  };
  std::vector<Call> calls;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Just these three messages are swallowed. The rest must reach CWnd, which also handles the
    // ones sent while the window is created and destroyed.
    if (message == WM_RANGES_CHANGED || message == WM_RANGE_REMOVED || message == WM_SEGMENT_REDRAW) {
      RECT r{};
      // The lParam carries a pointer to the request. The rectangle is copied out at once, so a
      // recorded call does not depend on how long the sender keeps the request.
      if (message == WM_SEGMENT_REDRAW) r = reinterpret_cast<tag_RedrawRequest*>(lParam)->rect;
      calls.push_back({message, wParam, r});
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

using Ranges = std::vector<std::pair<int, int>>;

// Reads the list in index order without sorting, so comparisons made with it also check the order
// in which ranges are stored.
Ranges RangesOf(CRangeList& list) {
  Ranges out;
  for (int i = 0; i < list.GetCount(); ++i) out.emplace_back(list[i]->m_startFrame, list[i]->m_endFrame);
  return out;
}

class RangeListTest : public ::testing::Test {
protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so no test runs without its window.
  // The geometry and frame count are set before any range exists; the first test relies on new
  // segments taking them over.
  void SetUp() override {
    mt::EnsureUi();
    mt::ResetSeams();
    mt::EnableMessageBoxSeam();
    ASSERT_TRUE(slider.CreateEx(0, nullptr, "slider", WS_POPUP, 0, 0, 200, 40, nullptr, nullptr));
    list.m_notifyWindow = slider.GetSafeHwnd();
    list.m_frameCount = 1000;
    list.SetGeometry(nullptr, RECT{10, 5, 410, 25});
  }
  void TearDown() override {
    // Destroyed while the recorder is still a whole object. Once the CWnd destructor runs, virtual
    // calls no longer reach the WindowProc override.
    slider.DestroyWindow();
    mt::ResetSeams();
  }
  CRecorder slider;
  CRangeList list;
};

// The end point comes first and waits as pending until the start at 100 completes it. Completing
// the pair puts both pending values back to -1, the mark for "not set", and sends one message.
TEST_F(RangeListTest, PointsInEitherOrderMakeOneRange) {
  EXPECT_EQ(list.InsertEndPoint(200), 1);
  EXPECT_TRUE(list.m_bPending);
  EXPECT_EQ(list.InsertStartPoint(100), 1);
  EXPECT_EQ(RangesOf(list), (Ranges{{100, 200}}));
  EXPECT_FALSE(list.m_bPending);
  EXPECT_EQ(list.m_pendingStart, -1);
  EXPECT_EQ(list.m_pendingEnd, -1);
  ASSERT_EQ(slider.calls.size(), 1u);
  EXPECT_EQ(slider.calls[0].message, WM_RANGES_CHANGED);
  // After an insertion wParam is the address of the new segment; RemoveInterval sends 0 there
  // instead.
  EXPECT_EQ(slider.calls[0].wParam, reinterpret_cast<WPARAM>(list[0]));
  // The new segment carries the list's geometry and frame count.
  EXPECT_EQ(list[0]->m_frameCount, 1000);
  EXPECT_EQ(list[0]->m_channel.right, 410);
  EXPECT_TRUE(mt::TakeMessageBoxCalls().empty());
}

// A refused point returns 0, shows one message box and leaves its own pending value at -1. The
// earlier point stays pending, so the user can try again with another second point.
TEST_F(RangeListTest, RefusedPointsKeepTheEarlierOne) {
  struct Case {
    bool startFirst;
    LONGLONG first, second;
    const char* text;
  };
  for (const Case& c : {Case{true, 100, 80, "Cannot insert end point before start point."},
                        Case{false, 100, 120, "Cannot insert start point after end point."}}) {
    CRangeList l;
    EXPECT_EQ(c.startFirst ? l.InsertStartPoint(c.first) : l.InsertEndPoint(c.first), 1);
    EXPECT_EQ(c.startFirst ? l.InsertEndPoint(c.second) : l.InsertStartPoint(c.second), 0);
    // Taking the boxes must also empty the store: the second case again expects exactly one.
    auto boxes = mt::TakeMessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
    // The type also holds the button flags, so it is masked down to the icon before the
    // comparison.
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
    EXPECT_EQ(l.GetCount(), 0);
    EXPECT_TRUE(l.m_bPending);
    EXPECT_EQ(c.startFirst ? l.m_pendingStart : l.m_pendingEnd, c.first);
    EXPECT_EQ(c.startFirst ? l.m_pendingEnd : l.m_pendingStart, -1);
  }
}

// A second start point replaces the first, 150 for 100, without a message. The equal end point
// still returns 1, so the return value tells that a point was accepted, not that a range was made.
TEST_F(RangeListTest, RepeatedAndEqualPoints) {
  list.InsertStartPoint(100);
  list.InsertStartPoint(150);
  EXPECT_EQ(list.m_pendingStart, 150);
  EXPECT_EQ(list.GetCount(), 0);
  // An end equal to the start is stored but makes no range.
  EXPECT_EQ(list.InsertEndPoint(150), 1);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.m_pendingEnd, 150);
  EXPECT_TRUE(list.m_bPending);
  EXPECT_TRUE(slider.calls.empty());
}

// A range that meets the interval is removed as a whole, and what is left of it is added again at
// the end of the list. Cutting 120-150 out of 100-200 therefore puts 100-120 and 150-200 behind
// 300-400. A range that only touches the interval, such as 10-20 with 20-30, goes the same way and
// counts as one removal.
TEST_F(RangeListTest, RemoveIntervalCutsEveryRange) {
  struct Case {
    Ranges before;
    LONGLONG a, b;
    Ranges after;
    int removed;
  };
  const Case cases[] = {
      {{{100, 200}}, 120, 150, {{100, 120}, {150, 200}}, 1},         // interval inside
      {{{100, 200}}, 0, 300, {}, 1},                                 // range inside
      {{{10, 20}}, 20, 30, {{10, 20}}, 1},                           // touching end: made again
      {{{100, 200}}, 150, 300, {{100, 150}}, 1},                     // tail cut
      {{{100, 200}}, 50, 150, {{150, 200}}, 1},                      // head cut
      {{{0, 50}, {100, 200}, {300, 400}}, 120, 150, {{0, 50}, {300, 400}, {100, 120}, {150, 200}}, 1},
      {{{0, 50}, {60, 70}}, 0, 100, {}, 2},
      {{{0, 50}}, 60, 80, {{0, 50}}, 0},                             // untouched
  };
  for (const Case& c : cases) {
    CRangeList l;
    l.m_frameCount = 1000;
    for (auto [s, e] : c.before) {
      l.InsertStartPoint(s);
      l.InsertEndPoint(e);
    }
    // Connected only after the ranges are in, so their insertions are not recorded; clearing the
    // calls drops those of the previous case.
    l.m_notifyWindow = slider.GetSafeHwnd();
    slider.calls.clear();
    l.RemoveInterval(c.a, c.b);
    EXPECT_EQ(RangesOf(l), c.after) << c.a << "-" << c.b;
    int removed = 0;
    // Counts the calls before the last one. Writing i + 1 on the left avoids size() - 1, which
    // would wrap round to a huge number if nothing had been recorded.
    for (size_t i = 0; i + 1 < slider.calls.size(); ++i) removed += slider.calls[i].message == WM_RANGE_REMOVED;
    EXPECT_EQ(removed, c.removed);
    ASSERT_FALSE(slider.calls.empty());
    // The removals come first and a single change message closes the operation. It is sent even
    // when no range was touched, as in the last case, so the total is the removals plus one.
    EXPECT_EQ(slider.calls.back().message, WM_RANGES_CHANGED);
    EXPECT_EQ(slider.calls.back().wParam, 0u);
    EXPECT_EQ(static_cast<int>(slider.calls.size()), c.removed + 1);
  }
}

// SetGeometry is called here with segments already in the list, so it has to pass the new values
// on to each of them. The device context is a made-up number that is only compared, never drawn
// with.
TEST_F(RangeListTest, SelectedIndexAndGeometryReachEverySegment) {
  list.InsertStartPoint(1), list.InsertEndPoint(5);
  list.InsertStartPoint(10), list.InsertEndPoint(20);
  EXPECT_EQ(list.GetSelectedIndex(), -1);
  list[1]->m_bSelected = TRUE;
  EXPECT_EQ(list.GetSelectedIndex(), 1);
  list.SetGeometry(reinterpret_cast<HDC>(0x1234), RECT{0, 1, 2, 3});
  for (int i = 0; i < list.GetCount(); ++i) {
    EXPECT_EQ(list[i]->m_channelBackground, reinterpret_cast<HDC>(0x1234));
    EXPECT_EQ(list[i]->m_channel.bottom, 3);
  }
}

// ---------------------------------------------------------------- segment geometry

struct Geometry {
  // For an invisible segment only the return value is compared; the rectangle and the edge flags
  // are skipped.
  int start, end;
  double scale;
  int first, last;
  BOOL visible;
  RECT rect;
  BOOL leftEdge, rightEdge;
};

// A frame lies at channel left + 5 + (frame - first) x scale. With frames 100-200, scale 2 and
// first frame 50 that gives 15 + 100 = 115 and 15 + 300 = 315. Clipping keeps 2 pixels clear of
// each channel end, hence 12 and 408, and an edge that was clipped away is reported as not
// visible.
TEST(RangeSegment, VisibleRectangleIsClippedToTheChannel) {
  const RECT channel{10, 5, 410, 25};
  const Geometry cases[] = {
      {100, 200, 1.0, 0, 400, TRUE, {115, 5, 215, 25}, TRUE, TRUE},
      {100, 200, 2.0, 50, 250, TRUE, {115, 5, 315, 25}, TRUE, TRUE},
      {0, 1000, 1.0, 100, 500, TRUE, {12, 5, 408, 25}, FALSE, FALSE},  // both ends clipped
      {10, 20, 1.0, 100, 500, FALSE, {}, FALSE, FALSE},               // before the window
      {600, 700, 1.0, 100, 500, FALSE, {}, FALSE, FALSE},             // after it
      {100, 100, 1.0, 0, 400, TRUE, {115, 5, 116, 25}, TRUE, TRUE},   // one pixel at least
  };
  for (const Geometry& g : cases) {
    CRangeSegment s(g.start, g.end);
    s.m_channel = channel;
    s.Draw(nullptr, g.scale, g.first, g.last);
    RECT r{};
    ASSERT_EQ(s.GetVisibleRect(r), g.visible) << g.start << "-" << g.end;
    if (!g.visible) continue;
    EXPECT_EQ(r.left, g.rect.left) << g.start;
    EXPECT_EQ(r.right, g.rect.right) << g.start;
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.bottom, 25);
    EXPECT_EQ(s.m_bLeftEdgeVisible, g.leftEdge);
    EXPECT_EQ(s.m_bRightEdgeVisible, g.rightEdge);
  }
}

// The body and the edge zones overlap: x 116 hits both the body and the left edge, and 214 both
// the body and the right one. The left border column 115 belongs to the edge alone, and 216, just
// outside the rectangle, still catches the right edge while 217 does not. A point on the top row,
// y 5, hits nothing.
TEST(RangeSegment, HitTests) {
  CRangeSegment s(100, 200);
  s.m_channel = RECT{10, 5, 410, 25};
  s.Draw(nullptr, 1.0, 0, 400);  // rectangle 115..215
  struct Case {
    POINT p;
    BOOL body, left, right;
  };
  for (const Case& c : {Case{{150, 15}, TRUE, FALSE, FALSE}, Case{{115, 15}, FALSE, TRUE, FALSE},
                        Case{{116, 15}, TRUE, TRUE, FALSE}, Case{{214, 15}, TRUE, FALSE, TRUE},
                        Case{{216, 15}, FALSE, FALSE, TRUE}, Case{{150, 5}, FALSE, FALSE, FALSE},
                        Case{{217, 15}, FALSE, FALSE, FALSE}}) {
    EXPECT_EQ(s.HitBody(c.p), c.body) << c.p.x << "," << c.p.y;
    EXPECT_EQ(s.HitLeftEdge(c.p), c.left) << c.p.x;
    EXPECT_EQ(s.HitRightEdge(c.p), c.right) << c.p.x;
  }
  CRangeSegment inner(120, 150), outer(90, 300);
  // Both get the same channel, scale and frame window as s, so the three segments can be compared
  // in frames as well as in pixels.
  for (CRangeSegment* x : {&inner, &outer}) {
    x->m_channel = s.m_channel;
    x->Draw(nullptr, 1.0, 0, 400);
  }
  EXPECT_TRUE(inner.IsInside(s));
  EXPECT_FALSE(s.IsInside(inner));
  EXPECT_TRUE(s.IsInside(outer));
}

// The pixel fields count from frame 0 without the channel offset: at 4 pixels a frame, frame 10 is
// 40 here but is drawn at x 55. With 100 frames the last one is 99, so no edge may pass 99 x 4 =
// 396.
TEST(RangeSegment, DragsStopAtTheBordersAndSnapToFrames) {
  auto make = [](int start, int end) {
    auto* s = new CRangeSegment(start, end);
    s->m_channel = RECT{10, 5, 410, 25};
    s->m_frameCount = 100;
    // Must come before BeginDrag, since the drag turns mouse distances into frames with the scale
    // given here.
    s->Draw(nullptr, 4.0, 0, 99);
    return std::unique_ptr<CRangeSegment>(s);
  };
  {  // moved past frame 0: starts at 0 and keeps its length
    auto s = make(10, 30);
    s->BeginDrag(100, 10);
    EXPECT_EQ(s->DragMove(nullptr, 20, 10), 1);  // dx -80: start -40 < 0
    EXPECT_EQ(s->m_startPixel, 0.0);
    // The end pixel is still the 120 of frame 30 when the start is held at 0, which is why the
    // drop below gives frames 0 and 30.
    EXPECT_EQ(s->m_endPixel, 120.0);
    s->DragMove(nullptr, 10, 10);  // further left: stays
    EXPECT_EQ(s->m_startPixel, 0.0);
    s->EndDrag(nullptr);
    EXPECT_EQ(s->m_startFrame, 0);
    EXPECT_EQ(s->m_endFrame, 30);
    EXPECT_FALSE(s->m_bDragging);
  }
  {  // moved past the last frame: the end stops at frame count - 1
    auto s = make(60, 90);
    s->BeginDrag(0, 10);
    s->DragMove(nullptr, 60, 10);  // end 360+60 = 420 > limit 396
    EXPECT_EQ(s->m_endPixel, 396.0);
    EXPECT_EQ(s->m_startPixel, 240.0);  // the start does not move in the reaching step
    s->EndDrag(nullptr);
    EXPECT_EQ(s->m_endFrame, 99);
  }
  {  // edges: never cross, never past the borders
    auto s = make(10, 30);
    s->BeginDrag(40, 10);
    s->DragLeftEdge(nullptr, 200, 10);  // past the end pixel 120
    // One pixel is kept between the edges: the start stops at 120 - 1, and further down the end
    // stops at 0 + 1.
    EXPECT_EQ(s->m_startPixel, 119.0);
    s->DragLeftEdge(nullptr, -100, 10);
    EXPECT_EQ(s->m_startPixel, 0.0);
    s->BeginDrag(120, 10);
    s->DragRightEdge(nullptr, -50, 10);  // before the start
    EXPECT_EQ(s->m_endPixel, 1.0);
    s->DragRightEdge(nullptr, 1000, 10);
    EXPECT_EQ(s->m_endPixel, 396.0);
  }
  {  // dropped with both pixels in one frame: one frame long
    auto s = make(10, 30);
    s->BeginDrag(120, 10);
    s->DragRightEdge(nullptr, 42, 10);  // end 120-78 = 42 -> frame 10, like the start at 40
    s->EndDrag(nullptr);
    EXPECT_EQ(s->m_startFrame, 10);
    EXPECT_EQ(s->m_endFrame, 11);
  }
  {  // at the last frame a one-frame segment grows backwards instead
    auto s = make(98, 99);
    s->BeginDrag(0, 10);
    // Set directly, since the drag limit of 396 would not let the mouse get here. Both pixels fall
    // into frame 99 (396.5 / 4 = 99.1), and an end at 100 would lie past the last frame, so the
    // start goes back to 98.
    s->m_startPixel = s->m_endPixel = 396.5;
    s->SnapToFrames();
    EXPECT_EQ(s->m_startFrame, 98);
    EXPECT_EQ(s->m_endFrame, 99);
  }
}

// Moving 20 pixels to the right uncovers only the columns 55-75 of the old place. The slider is
// asked to redraw just that strip, with the segment's address in wParam.
TEST(RangeSegment, ADragStepRestoresTheUncoveredStrip) {
  mt::EnsureUi();
  CRecorder slider;
  ASSERT_TRUE(slider.CreateEx(0, nullptr, "slider", WS_POPUP, 0, 0, 200, 40, nullptr, nullptr));
  CRangeSegment s(10, 30);
  s.m_channel = RECT{10, 5, 410, 25};
  s.m_frameCount = 100;
  s.m_sliderWindow = slider.GetSafeHwnd();
  s.Draw(nullptr, 4.0, 0, 99);  // 55..135
  s.BeginDrag(100, 10);
  s.DragMove(nullptr, 120, 10);  // 75..155
  ASSERT_EQ(slider.calls.size(), 1u);
  EXPECT_EQ(slider.calls[0].message, WM_SEGMENT_REDRAW);
  EXPECT_EQ(slider.calls[0].wParam, reinterpret_cast<WPARAM>(&s));
  EXPECT_EQ(slider.calls[0].rect.left, 55);
  EXPECT_EQ(slider.calls[0].rect.right, 75);
  slider.DestroyWindow();
}

}  // namespace

namespace {

// A slider stand-in whose trackbar thumb covers a fixed span.
class CThumbSlider : public CWnd {
public:
  RECT thumb{};
  int redraws = 0;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The message number is written out. The answer goes into the caller's rectangle through
    // lParam, so a segment asking for the thumb gets the span set by the test.
    if (message == WM_USER + 25) {  // TBM_GETTHUMBRECT
      *reinterpret_cast<RECT*>(lParam) = thumb;
      return 0;
    }
    if (message == WM_SEGMENT_REDRAW) return ++redraws, 0;
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// Owns its device context and bitmap and frees them in the destructor. A copy would hold the same
// handles and free them a second time, so a canvas is only used in place.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr, old = nullptr;
  Canvas(int w, int h, COLORREF fill) {
    dc = ::CreateCompatibleDC(nullptr);
    bitmap = ::CreateCompatibleBitmap(dc, w, h);
    // The bitmap selected before is kept because the destructor must put it back: GDI does not
    // delete a bitmap that is still selected into a device context.
    old = static_cast<HBITMAP>(::SelectObject(dc, bitmap));
    HBRUSH brush = ::CreateSolidBrush(fill);
    RECT all{0, 0, w, h};
    ::FillRect(dc, &all, brush);
    ::DeleteObject(brush);
  }
  ~Canvas() {
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::DeleteObject(bitmap);
  }
  COLORREF At(int x, int y) const { return ::GetPixel(dc, x, y); }
};

constexpr COLORREF kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255), kGrey = RGB(192, 192, 192),
                   kTeal = RGB(0, 128, 128), kBlue = RGB(0, 0, 255);

// The caps take two columns at each end, black outside and teal inside. Tile columns are counted
// from the segment's left side, not from the end of the cap, so column 0 of the second 15-pixel
// tile is at 115 + 15 = 130. The right side is exclusive: 214 is the last painted column.
TEST(RangeSegmentDrawing, FilmStripWithEndCaps) {
  mt::EnsureUi();
  Canvas slider(420, 30, kBlue);
  CRangeSegment s(100, 200);
  s.m_channel = RECT{10, 5, 410, 20};
  s.Draw(slider.dc, 1.0, 0, 400);  // 115..215
  struct Case {
    int x, y;
    COLORREF color;
  };
  for (const Case& c : {Case{115, 10, kBlack}, Case{116, 10, kTeal},     // left cap
                        Case{117, 10, kGrey}, Case{130, 10, kBlack},     // grey body, black tile column
                        Case{117, 6, kBlack}, Case{118, 6, kWhite},      // dotted row 1
                        Case{117, 5, kBlack}, Case{117, 7, kBlack},      // black rows 0 and 2
                        Case{213, 10, kTeal}, Case{214, 10, kBlack},     // right cap
                        Case{114, 10, kBlue}, Case{215, 10, kBlue}}) {  // nothing outside
    EXPECT_EQ(slider.At(c.x, c.y), c.color) << c.x << "," << c.y;
  }
  // Select gets the device context and repaints at once; no Draw call follows before the pixels
  // are read.
  s.Select(TRUE, slider.dc);
  EXPECT_EQ(slider.At(117, 5), kBlack);  // selected: rows 0 and 1 are dotted
  EXPECT_EQ(slider.At(118, 5), kWhite);
  EXPECT_EQ(slider.At(118, 7), kBlack);  // and row 2 black
}

TEST(RangeSegmentDrawing, PatternKeepsToTheTrueStartWhenScrolled) {
  mt::EnsureUi();
  Canvas slider(420, 30, kBlue);
  CRangeSegment s(0, 300);
  s.m_channel = RECT{10, 5, 410, 20};
  s.Draw(slider.dc, 1.0, 20, 400);  // start scrolled out by 20 pixels: phase 5
  RECT r{};
  ASSERT_TRUE(s.GetVisibleRect(r));
  EXPECT_EQ(r.left, 12);  // clipped, no left cap
  // The first tile starts at column (20 x 1.0) mod 15 = 5, so its black
  // column 0 comes 10 pixels in, then every 15.
  EXPECT_EQ(slider.At(22, 10), kBlack);
  EXPECT_EQ(slider.At(37, 10), kBlack);
  EXPECT_EQ(slider.At(23, 10), kGrey);
  EXPECT_EQ(slider.At(12, 10), kGrey);
}

// The thumb splits the segment into 115-150 and 160-215, with the right sides exclusive: 159 keeps
// the slider's blue and 160 is painted. The tile pattern runs on behind the thumb instead of
// starting afresh after it.
TEST(RangeSegmentDrawing, TheTrackbarThumbIsLeftUntouched) {
  mt::EnsureUi();
  CThumbSlider window;
  ASSERT_TRUE(window.CreateEx(0, nullptr, "slider", WS_POPUP, 0, 0, 420, 30, nullptr, nullptr));
  window.thumb = RECT{150, 0, 160, 30};
  Canvas slider(420, 30, kBlue);
  CRangeSegment s(100, 200);
  s.m_channel = RECT{10, 5, 410, 20};
  s.m_sliderWindow = window.GetSafeHwnd();
  s.Draw(slider.dc, 1.0, 0, 400);
  EXPECT_EQ(slider.At(149, 10), kGrey);
  for (int x : {150, 155, 159}) EXPECT_EQ(slider.At(x, 10), kBlue) << x;
  EXPECT_EQ(slider.At(160, 10), kBlack);  // tile column 0 at 115 + 45
  // Erasing restores the channel background around the thumb, asking the
  // slider to redraw each restored part.
  Canvas background(420, 30, kWhite);
  s.m_channelBackground = background.dc;
  s.Erase(slider.dc);
  EXPECT_EQ(slider.At(120, 10), kWhite);
  EXPECT_EQ(slider.At(155, 10), kBlue);
  // One request for each of the two parts. The counter was never reset, so this also shows that
  // Draw sent none.
  EXPECT_EQ(window.redraws, 2);
  // A thumb in the middle leaves two parts, the most there can be. The return value tells how many
  // entries were filled: none when the thumb covers everything, one when it covers an end or lies
  // outside.
  RECT parts[2];
  EXPECT_EQ(CRangeSegment::SpansAroundThumb(RECT{0, 0, 10, 5}, RECT{0, 0, 10, 5}, parts), 0);
  EXPECT_EQ(CRangeSegment::SpansAroundThumb(RECT{0, 0, 10, 5}, RECT{5, 0, 20, 5}, parts), 1);
  EXPECT_EQ(parts[0].right, 5);
  EXPECT_EQ(CRangeSegment::SpansAroundThumb(RECT{0, 0, 10, 5}, RECT{20, 0, 30, 5}, parts), 1);
  EXPECT_EQ(parts[0].right, 10);
  window.DestroyWindow();
}

}  // namespace

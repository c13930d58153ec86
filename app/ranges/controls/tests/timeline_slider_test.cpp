// The timeline slider, headless: captions, the own thumb dragged with the
// mouse, segments hovered, selected and moved, and the messages it sends.
#include "range_list.h"
#include "ranges_messages.h"
#include "timeline_slider.h"

#include <mfc/testing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace seams = selvane::mfc::testing;

namespace {

constexpr UINT kHostTemplate = 9104;
constexpr UINT kSliderId = 1017;
// Times are in units of 100 ns, so a frame of 400,000 units lasts 40 ms.
constexpr LONGLONG kSecond = 10000000;
constexpr LONGLONG kFrame = 400000;  // 25 frames a second

// Stands in as the slider's parent and records what it is sent: the frame number carried by each
// position message, and how many drags have ended.
class CSliderHost : public CDialog {
public:
  CSliderHost() : CDialog(kHostTemplate) {}
  std::vector<WPARAM> positions;
  int dragEnds = 0;

protected:
  afx_msg LRESULT OnPosition(WPARAM wParam, LPARAM) {
    positions.push_back(wParam);
    return 0;
  }
  afx_msg LRESULT OnDragEnd(WPARAM, LPARAM) {
    ++dragEnds;
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSliderHost, CDialog)
  ON_MESSAGE(WM_SLIDER_POSITION, OnPosition)
  ON_MESSAGE(WM_SLIDER_DRAG_END, OnDragEnd)
END_MESSAGE_MAP()

RECT ThumbRect(HWND slider) {
  RECT r{};
  ::SendMessage(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&r));
  return r;
}

RECT ChannelRect(HWND slider) {
  RECT r{};
  ::SendMessage(slider, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&r));
  return r;
}

class TimelineSliderTest : public ::testing::Test {
protected:
  void SetUp() override {
    seams::EnsureUi();
    seams::ResetSeams();
    ASSERT_TRUE(host.Create(kHostTemplate));
    // Ties the C++ object to the trackbar that the dialog template has already created, so the
    // host must exist first.
    ASSERT_TRUE(slider.SubclassDlgItem(kSliderId, &host));
    // The list reports its changes to the slider's window, which is how a segment inserted by a
    // test gets drawn without a further call.
    ranges.m_notifyWindow = slider.GetSafeHwnd();
    // Has to agree with the length and frame duration set below: 15000 frames of 40 ms are 600
    // seconds.
    ranges.m_frameCount = 15000;  // 600 s
    slider.m_pRangeList = &ranges;
    slider.m_tFrameDuration = kFrame;
    slider.m_tLength = 600 * kSecond;
    // An interval of 2 s gives a span of 30 s or 750 frames, starting at second 60, which is frame
    // 1500.
    Window(2 * kSecond, 60 * kSecond);
    host.ShowWindow(SW_SHOW);
    slider.UpdateWindow();
    AfxPumpMessages(20);
  }
  void TearDown() override {
    // The object lets go of the control before the host destroys it, so no message of the closing
    // window reaches the slider's handlers.
    slider.UnsubclassWindow();
    host.DestroyWindow();
    seams::ResetSeams();
  }
  // One grabber page of 15 intervals starting at start.
  void Window(LONGLONG interval, LONGLONG start) {
    slider.m_tSpan = 15 * interval;
    slider.SetRangeFromLength(interval);
    slider.SetWindowStart(start);
  }
  // Turns a frame into a client x: the first visible frame lies 5 pixels right of the channel's
  // left edge, and each further one adds the scale in pixels per frame. The result is cut to whole
  // pixels, so tests using it allow a small error.
  int FrameX(int frame) const {
    return static_cast<int>(ChannelRect(slider.GetSafeHwnd()).left + 5 +
                            (frame - slider.FirstVisibleFrame()) * slider.GetScale());
  }
  int MiddleY() const {
    const RECT c = ChannelRect(slider.GetSafeHwnd());
    return (c.top + c.bottom) / 2;
  }

  CSliderHost host;
  CTimelineSlider slider;
  CRangeList ranges;
};

}  // namespace

TEST_F(TimelineSliderTest, CaptionsShowTheWindowsStartAndEnd) {
  struct Case {
    const char* name;
    LONGLONG interval, start;
    BOOL showTime;
    int rangeMax;
    const char* left;
    const char* right;
  };
  // The range is the span in frames: 30 s give 750, and 15 intervals of ten frames give 150. With
  // one frame per interval it is 14, as the 15 frames count from 0. The right caption is the left
  // one plus this range, such as 1500 + 14 = 1514.
  const Case cases[] = {
      {"a minute to a minute and a half", 2 * kSecond, 60 * kSecond, TRUE, 750, "00:01:00", "00:01:30"},
      {"every frame", kFrame, 60 * kSecond, FALSE, 14, "1500 fps", "1514 fps"},
      {"ten frames", 10 * kFrame, 60 * kSecond, FALSE, 150, "1500 fps", "1650 fps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the window is, so that both captions are read in the format the case asks for.
    slider.m_bShowTime = c.showTime;
    Window(c.interval, c.start);
    EXPECT_EQ(slider.GetRangeMax(), c.rangeMax);
    EXPECT_EQ(slider.LeftCaption(), c.left);
    EXPECT_EQ(slider.RightCaption(), c.right);
  }
  // The caption strip is painted in the caption colour.
  RECT client{};
  slider.GetClientRect(&client);
  EXPECT_EQ(seams::PixelAt(slider.GetSafeHwnd(), client.right / 2, client.bottom - 2) & 0xFFFFFF,
            ::GetSysColor(COLOR_SCROLLBAR) & 0xFFFFFF);
}

TEST_F(TimelineSliderTest, DraggingTheThumbReportsFramesAndMovesTheTrackbarOnlyAtTheEnd) {
  const HWND w = slider.GetSafeHwnd();
  // Thumb and channel are measured before the press, because the thumb moves with the mouse
  // afterwards.
  const RECT thumb = ThumbRect(w);
  const RECT channel = ChannelRect(w);
  const int y = (thumb.top + thumb.bottom) / 2;
  const int x = (thumb.left + thumb.right) / 2;
  const int before = slider.GetPos();
  const WPARAM firstFrame = static_cast<WPARAM>(slider.FirstVisibleFrame());
  seams::MouseDown(w, x, y);
  ASSERT_EQ(host.positions.size(), 1u);
  // A press alone already reports a position: the first visible frame plus the thumb's offset in
  // frames.
  EXPECT_EQ(host.positions[0], static_cast<WPARAM>(slider.FirstVisibleFrame() + slider.GetThumbFrameOffset()));
  seams::MouseMove(w, x + 40, y);
  seams::MouseMove(w, channel.right + 200, y);  // far past the channel's end
  // During the drag the slider's own thumb moves while the trackbar keeps its old position.
  EXPECT_EQ(slider.GetPos(), before);
  // The thumb stops with its right edge at the channel's end, however far the mouse goes.
  EXPECT_EQ(slider.m_thumb.m_thumbRect.right, channel.right);
  ASSERT_EQ(host.positions.size(), 3u);
  EXPECT_GT(host.positions[1], host.positions[0]);
  EXPECT_EQ(host.positions[2], static_cast<WPARAM>(slider.FirstVisibleFrame() + slider.GetThumbFrameOffset()));
  EXPECT_EQ(host.dragEnds, 0);
  // Worked out before the release from the last reported frame, relative to the window's first
  // frame, because trackbar positions count from there.
  const int dropped = static_cast<int>(host.positions.back() - firstFrame);
  seams::MouseUp(w, channel.right + 200, y);
  EXPECT_EQ(host.dragEnds, 1);
  // The trackbar takes the frame under the thumb where it was let go (held in its range).
  EXPECT_EQ(slider.GetPos(), std::min(dropped, slider.GetRangeMax()));
  EXPECT_EQ(slider.m_nDragState, CTimelineSlider::kIdle);
  std::filesystem::create_directories(SELVANE_TEST_OUTPUT_DIR);
  seams::SaveWindowImage(host.GetSafeHwnd(), SELVANE_TEST_OUTPUT_DIR "/timeline_slider.png");
}

TEST_F(TimelineSliderTest, AMoveWithoutTheButtonEndsAThumbDragReleasedElsewhere) {
  const HWND w = slider.GetSafeHwnd();
  const RECT thumb = ThumbRect(w);
  const int y = (thumb.top + thumb.bottom) / 2;
  seams::MouseDown(w, (thumb.left + thumb.right) / 2, y);
  seams::MouseMove(w, thumb.right + 30, y);
  // The button came up over another window; the next move here has no button.
  slider.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(thumb.right + 35, y));
  EXPECT_EQ(host.dragEnds, 1);
  EXPECT_EQ(slider.m_nDragState, CTimelineSlider::kIdle);
  seams::MouseUp(w, thumb.right + 35, y);  // let the mouse seam's button go too
  // The drag was already ended by the move, so the late button release must not report a second
  // end.
  EXPECT_EQ(host.dragEnds, 1);
}

TEST_F(TimelineSliderTest, HoveringArmsTheInnerOfTwoNestedSegmentsAndADragMovesIt) {
  const int first = slider.FirstVisibleFrame();
  // Frames 100 to 500 form the outer segment, index 0, and 250 to 350 the inner one, index 1. Each
  // start is followed by its end before the next segment begins.
  ASSERT_EQ(ranges.InsertStartPoint(first + 100), 1);
  ASSERT_EQ(ranges.InsertEndPoint(first + 500), 1);
  ASSERT_EQ(ranges.InsertStartPoint(first + 250), 1);
  ASSERT_EQ(ranges.InsertEndPoint(first + 350), 1);
  ASSERT_EQ(ranges.GetCount(), 2);
  const HWND w = slider.GetSafeHwnd();
  const int y = MiddleY();

  // Hovering arms a segment when the cursor is asked for; the move itself,
  // without a button, then leaves the drag state idle again.
  seams::MouseMove(w, FrameX(first + 300), y);
  // Frame 300 lies in both segments, and the inner one wins. Frame 150 below lies in the outer one
  // alone.
  EXPECT_EQ(slider.m_nActiveSegment, 1);
  EXPECT_EQ(slider.m_nDragState, CTimelineSlider::kIdle);
  EXPECT_EQ(seams::CurrentCursor(), ::LoadCursor(nullptr, IDC_HAND));
  seams::MouseMove(w, FrameX(first + 150), y);
  EXPECT_EQ(slider.m_nActiveSegment, 0);

  // Press on the outer one's body, move it 100 frames right, release.
  const int x0 = FrameX(first + 150);
  seams::MouseDown(w, x0, y);
  EXPECT_EQ(ranges.GetSelectedIndex(), 0);
  // The distance is cut to whole pixels, so the frames reached can be slightly off. That is why
  // the start is compared with a tolerance of 2.
  const int dx = static_cast<int>(100 * slider.GetScale());
  seams::MouseMove(w, x0 + dx / 2, y);
  seams::MouseMove(w, x0 + dx, y);
  seams::MouseUp(w, x0 + dx, y);
  CRangeSegment* outer = ranges.GetAt(0);
  EXPECT_NEAR(outer->m_startFrame, first + 100 + 100, 2);
  // The length is compared exactly: moving the body shifts both ends by the same number of frames.
  EXPECT_EQ(outer->m_endFrame - outer->m_startFrame, 400);
  EXPECT_EQ(slider.m_nDragState, CTimelineSlider::kIdle);

  // An edge shows the sizing cursor, and pressing there stretches that end.
  RECT visible{};
  // Asked for after the move, since the edge to grab is now near frame 600 of the window and no
  // longer at 500.
  ASSERT_TRUE(outer->GetVisibleRect(visible));
  seams::MouseMove(w, visible.right, y);
  EXPECT_EQ(slider.m_nActiveSegment, 0);
  EXPECT_EQ(seams::CurrentCursor(), ::LoadCursor(nullptr, IDC_SIZEWE));
  const int startBefore = outer->m_startFrame;
  seams::MouseDown(w, visible.right, y);
  EXPECT_EQ(slider.m_nDragState, CTimelineSlider::kSegmentRight);
  seams::MouseMove(w, visible.right + dx / 2, y);
  seams::MouseUp(w, visible.right + dx / 2, y);
  EXPECT_EQ(outer->m_startFrame, startBefore);
  // Half of dx is about 50 frames, so the segment grows from 400 to about 450 while its start
  // stays put.
  EXPECT_NEAR(outer->m_endFrame, startBefore + 400 + 50, 2);
}

TEST_F(TimelineSliderTest, ARangeShowsAsAFilmStripInTheChannel) {
  const int first = slider.FirstVisibleFrame();
  ASSERT_EQ(ranges.InsertStartPoint(first + 300), 1);
  ASSERT_EQ(ranges.InsertEndPoint(first + 600), 1);  // WM_RANGES_CHANGED redraws the segments
  RECT strip{};
  // Gives the part of the segment that is drawn, and the pixel probes below are placed relative to
  // it.
  ASSERT_TRUE(ranges.GetAt(0)->GetVisibleRect(strip));
  const HWND w = slider.GetSafeHwnd();
  const int x = (strip.left + strip.right) / 2 + 1;
  // The body tile: black top row, then a dotted white row, grey middle rows.
  EXPECT_EQ(seams::PixelAt(w, x, strip.top) & 0xFFFFFF, 0u);
  EXPECT_EQ(seams::PixelAt(w, x, strip.top + 5) & 0xFFFFFF, RGB(192, 192, 192) & 0xFFFFFF);
  // Outside the segment the channel stays white.
  EXPECT_EQ(seams::PixelAt(w, FrameX(first + 100), strip.top + 5) & 0xFFFFFF, 0xFFFFFFu);
  std::filesystem::create_directories(SELVANE_TEST_OUTPUT_DIR);
  seams::SaveWindowImage(host.GetSafeHwnd(), SELVANE_TEST_OUTPUT_DIR "/timeline_segment.png");
}

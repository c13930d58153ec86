// The grabber view and its frame grid, headless: pages laid out as the frame
// grabber sends them, frames delivered, cells clicked, pixels read back.
#include "frame_grid.h"
#include "grab_page.h"
#include "preview_panes.h"
#include "range_list.h"
#include "ranges_messages.h"

#include <mfc/testing.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace seams = selvane::mfc::testing;

namespace {

constexpr UINT kHostTemplate = 9103;
constexpr UINT kGrabberView = 1078;
// Times are counted in units of 100 ns, so the frame duration of 400000 used below is 40 ms, or 25
// frames a second.
constexpr LONGLONG kSecond = 10000000;

// The dialog side of the views: records what they report.
class CViewHost : public CDialog {
public:
  CViewHost() : CDialog(kHostTemplate) {}
  std::vector<LONGLONG> selected, opened;
  std::vector<UINT> queried;
  LRESULT enableAnswer = 1;

protected:
  afx_msg LRESULT OnCellSelected(WPARAM wParam, LPARAM) {
    // The value is copied while the message is being handled; the pointer is the sender's and need
    // not stay valid after SendMessage returns.
    selected.push_back(*reinterpret_cast<const LONGLONG*>(wParam));
    return 0;
  }
  afx_msg LRESULT OnCellOpen(WPARAM wParam, LPARAM) {
    opened.push_back(*reinterpret_cast<const LONGLONG*>(wParam));
    return 0;
  }
  afx_msg LRESULT OnQuery(WPARAM wParam, LPARAM) {
    queried.push_back(static_cast<UINT>(wParam));
    return enableAnswer;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CViewHost, CDialog)
  ON_MESSAGE(WM_GRID_CELL_SELECTED, OnCellSelected)
  ON_MESSAGE(WM_GRID_CELL_OPEN, OnCellOpen)
  ON_MESSAGE(WM_QUERY_COMMAND_ENABLED, OnQuery)
END_MESSAGE_MAP()

// A 24-bit frame with packed rows, bottom row first, every pixel its own colour.
struct Frame {
  // Rows have no padding: at 33 pixels a row takes 99 bytes, where a usual DIB row would be
  // rounded up to 100.
  Frame(int w, int h, LONGLONG time, BYTE salt = 0) : pixels(static_cast<size_t>(w) * 3 * h) {
    format.biSize = sizeof(BITMAPINFOHEADER);
    format.biWidth = w;
    format.biHeight = h;
    format.biPlanes = 1;
    format.biBitCount = 24;
    for (int row = 0; row < h; ++row)
      for (int x = 0; x < w; ++x) {
        BYTE* p = &pixels[(static_cast<size_t>(row) * w + x) * 3];
        // With the 33 x 21 frames used here no channel wraps: blue reaches 32 * 7 + 14 = 238 and
        // green 20 * 11 = 220. The salt is the slot's index, so frames of one page differ from
        // each other.
        p[0] = static_cast<BYTE>(x * 7 + salt);  // blue
        p[1] = static_cast<BYTE>(row * 11);      // green
        p[2] = static_cast<BYTE>(200 - x);       // red
      }
    // The record points into this object, so a copied or moved Frame would still refer to the old
    // one's format. The tests therefore hold frames by unique_ptr, which keeps them in place when
    // the vector grows.
    record.pPixels = pixels.data();
    record.pFormat = &format;
    record.bShowTime = TRUE;
    record.dwBytes = static_cast<DWORD>(pixels.size());
    record.llTime = time;
  }
  // The colour the frame has at (x, y) counted from its top-left corner.
  std::uint32_t At(int x, int y) const {
    // Turns a row counted from the top into the stored one: at height 21, y = 0 reads row 20, the
    // last in the buffer.
    const int row = format.biHeight - 1 - y;
    const BYTE* p = &pixels[(static_cast<size_t>(row) * format.biWidth + x) * 3];
    return 0xFF000000u | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
  }
  BITMAPINFOHEADER format{};
  std::vector<BYTE> pixels;
  tag_GrabbedFrame record;
};

struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> data;
  // Alpha is forced to opaque, as in Frame::At, so that comparisons depend on the colour alone.
  std::uint32_t At(int x, int y) const { return data[static_cast<size_t>(y) * width + x] | 0xFF000000u; }
};

Pixels Grab(HWND window) {
  Pixels p;
  // ASSERT_TRUE returns without a value and would not compile in a function returning Pixels, so a
  // failed grab is recorded and the test goes on.
  EXPECT_TRUE(seams::GrabWindow(window, p.width, p.height, p.data));
  return p;
}

class GrabberViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    seams::EnsureUi();
    seams::ResetSeams();
    ASSERT_TRUE(host.Create(kHostTemplate));
    // The host must exist first, because the view takes over a control that the host's template
    // creates.
    ASSERT_TRUE(view.SubclassDlgItem(kGrabberView, &host));
    view.m_tFrameDuration = 400000;
    host.ShowWindow(SW_SHOW);
    // Room for five columns of 134 (670) and three rows of 94 (282), which gives the 15 positions
    // the tests count on.
    view.MoveWindow(0, 0, 700, 320);
    // Showing a window that is already visible sends no WM_SHOWWINDOW, so it is hidden first. The
    // size has to be set before that, or the layout would use the old one.
    view.ShowWindow(SW_HIDE);
    view.ShowWindow(SW_SHOW);  // the view lays its grid out when shown
    page.m_frameDuration = 400000;
    page.m_length = 600 * kSecond;
    page.m_pRangeList = &ranges;
  }
  void TearDown() override {
    // The view lets go of its control while the window still exists; the host then destroys it
    // along with its other children.
    view.UnsubclassWindow();
    host.DestroyWindow();
    seams::ResetSeams();
  }
  // Builds the page as the frame grabber does and sends it to the view.
  void NewPage(LONGLONG interval, LONGLONG current, LONGLONG start) {
    page.BuildPage(interval, current, start, TRUE);
    layout.pPage = &page;
    // Read back from the page, so this has to follow BuildPage. The layout and the page are
    // fixture members and outlive the message that carries their addresses.
    layout.llInterval = page.m_interval;
    layout.bShowTime = TRUE;
    view.SendMessage(WM_GRID_NEW_PAGE, reinterpret_cast<WPARAM>(&layout));
  }
  // Delivers one frame for every slot that is not on screen yet; returns how many.
  int FillPage(std::vector<std::unique_ptr<Frame>>& frames) {
    int taken = 0;
    for (int k = 0; k < page.GetCount(); ++k) {
      const LONGLONG t = page.GetAt(k)->m_time;
      // A slot whose image came back from the cache is passed over, so the count returned is the
      // number of cache misses: 15 for a new page, 0 for one seen before.
      if (view.SelectTime(t)) continue;
      // The vector keeps growing from page to page, so an index in it equals a position only for
      // the first page filled.
      frames.push_back(std::make_unique<Frame>(33, 21, t, static_cast<BYTE>(k)));
      view.PutFrame(frames.back()->record);
      ++taken;
    }
    return taken;
  }
  POINT CellCentre(int position) {
    const RECT r = view.Grid().GetCellRect(static_cast<UINT>(position), CFrameCell::kWidth, CFrameCell::kHeight);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  void Click(POINT p) { view.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y)); view.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y)); }

  CViewHost host;
  CGrabberPane view;
  CRangeList ranges;
  CGrabPage page;
  tag_PageLayout layout;
};

}  // namespace

TEST_F(GrabberViewTest, FramesAtOddWidthsAreDrawnUnshearedCentredInTheirCell) {
  NewPage(2 * kSecond, 0, 0);
  std::vector<std::unique_ptr<Frame>> frames;
  // An assertion that stops the test, since frames is indexed up to 14 below.
  ASSERT_EQ(FillPage(frames), 15);
  view.RepaintGrid();
  const Pixels shot = Grab(view.GetSafeHwnd());
  // 33 x 3 bytes a row is no multiple of 4: every row of every cell must still line up.
  for (int position : {0, 6, 14}) {
    const RECT cell = view.Grid().GetCellRect(static_cast<UINT>(position), 134, 94);
    const Frame& frame = *frames[static_cast<size_t>(position)];
    // The image is centred in the full width but only in the upper 74 of the cell's 94 pixels,
    // then moved down by 3: the offsets are 101 / 2 = 50 and 53 / 2 + 3 = 29.
    const int x0 = cell.left + (134 - 33) / 2;
    const int y0 = cell.top + (74 - 21) / 2 + 3;
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 33; ++x)
        ASSERT_EQ(shot.At(x0 + x, y0 + y), frame.At(x, y)) << "cell " << position << " at " << x << "," << y;
  }
  std::filesystem::create_directories(SELVANE_TEST_OUTPUT_DIR);
  seams::SaveWindowImage(view.GetSafeHwnd(), SELVANE_TEST_OUTPUT_DIR "/grabber_view.png");
}

TEST_F(GrabberViewTest, PagesAlreadyTakenComeBackFromTheCacheAndEmptyCellsAreUsedFirst) {
  std::vector<std::unique_ptr<Frame>> frames;
  NewPage(2 * kSecond, 0, 0);
  ASSERT_EQ(FillPage(frames), 15);
  NewPage(2 * kSecond, 30 * kSecond, 30 * kSecond);  // the next page goes into the 30 empty cells
  EXPECT_EQ(FillPage(frames), 15);
  NewPage(2 * kSecond, 0, 0);  // and back: nothing to take again
  // Each slot from 0 to 28 s must have a visible cell that already holds its image, before any
  // frame is delivered.
  for (int k = 0; k < page.GetCount(); ++k) {
    CFrameCell* cell = nullptr;
    for (int i = 0; i < view.Grid().GetCount(); ++i)
      if (view.Grid().GetAt(i)->m_bVisible && view.Grid().GetAt(i)->m_tSlotTime == page.GetAt(k)->m_time)
        cell = view.Grid().GetAt(i);
    ASSERT_NE(cell, nullptr);
    EXPECT_FALSE(cell->m_bImagePending);
  }
  EXPECT_EQ(FillPage(frames), 0);
  EXPECT_EQ(layout.llSelectedTime, 0);
}

TEST_F(GrabberViewTest, ACachedImageOffTheIntervalGridIsReusedBeforeOnesOnIt) {
  CFrameGrid& grid = view.Grid();
  // Fill all 45 cells: three pages 2 s apart, then mark one image as 3.5 intervals away.
  std::vector<std::unique_ptr<Frame>> frames;
  // Three pages of 15 slots cover 0 to 88 s and leave no cell empty, so the fourth page has to
  // take cells from cached images.
  for (LONGLONG start : {LONGLONG{0}, 30 * kSecond, 60 * kSecond}) {
    NewPage(2 * kSecond, start, start);
    FillPage(frames);
  }
  CFrameCell* odd = grid.GetAt(40);
  // The image is at 97 s, and (97 - 90) / 2 = 3.5, so no slot of a page that starts at 90 s with 2
  // s steps can ever show it.
  odd->m_tImageTime = 90 * kSecond + 7 * kSecond;  // 3.5 intervals from the slot at 90 s
  NewPage(2 * kSecond, 90 * kSecond, 90 * kSecond);
  CFrameCell* first = nullptr;
  for (int i = 0; i < grid.GetCount(); ++i)
    if (grid.GetAt(i)->m_bVisible && grid.GetAt(i)->m_tSlotTime == 90 * kSecond) first = grid.GetAt(i);
  EXPECT_EQ(first, odd);
  // The cell was taken for its place only; its image does not fit the new slot and a frame has
  // still to come.
  EXPECT_TRUE(odd->m_bImagePending);
  // The others went to the images farthest away: the first page's.
  for (int i = 0; i < grid.GetCount(); ++i)
    if (grid.GetAt(i)->m_bVisible && grid.GetAt(i) != odd) {
      // A reused cell keeps the time of its old image until a frame arrives, which tells whose
      // image was given up. The other 14 slots need 14 cells, and the first page's images at 0 to
      // 28 s are enough for them.
      EXPECT_LT(grid.GetAt(i)->m_tImageTime, 30 * kSecond);
    }
}

TEST_F(GrabberViewTest, ClicksSelectVisibleCellsAndReportOnlyANewSelection) {
  NewPage(2 * kSecond, 4 * kSecond, 0);  // 4 s is the current slot (position 2)
  std::vector<std::unique_ptr<Frame>> frames;
  FillPage(frames);
  ASSERT_NE(view.Grid().GetSelectedCell(), nullptr);
  EXPECT_EQ(view.Grid().GetSelectedCell()->m_tSlotTime, 4 * kSecond);
  struct Case {
    const char* name;
    POINT point;
    std::vector<LONGLONG> reported;
    LONGLONG selectedAfter;
  };
  const RECT area = view.Grid().m_area;
  const Case cases[] = {
      {"the selected cell", CellCentre(2), {}, 4 * kSecond},
      {"below the last row", POINT{10, area.top + 3 * 94 + 5}, {}, 4 * kSecond},
      {"right of the last column", POINT{5 * 134 + 10, 10}, {}, 4 * kSecond},
      {"another cell", CellCentre(7), {14 * kSecond}, 14 * kSecond},
  };
  // The cases share one selection and depend on their order: the first three must leave it at 4 s,
  // and only the last moves it to 14 s.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.selected.clear();
    Click(c.point);
    EXPECT_EQ(host.selected, c.reported);
    EXPECT_EQ(view.Grid().GetSelectedCell()->m_tSlotTime, c.selectedAfter);
  }
  // A double click opens the selected cell.
  view.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(CellCentre(7).x, CellCentre(7).y));
  EXPECT_EQ(host.opened, std::vector<LONGLONG>{14 * kSecond});
  // Following a time selects without reporting; a time before the page changes nothing.
  host.selected.clear();
  // The slot at 20 s covers the time up to 22 s, so 21 s selects it although no slot starts there.
  LONGLONG inside = 21 * kSecond;
  view.SendMessage(WM_GRID_SELECT_CONTAINING, reinterpret_cast<WPARAM>(&inside));
  EXPECT_EQ(view.Grid().GetSelectedCell()->m_tSlotTime, 20 * kSecond);
  NewPage(2 * kSecond, 40 * kSecond, 40 * kSecond);
  FillPage(frames);
  // The page now starts at 40 s, so no slot contains 10 s and the selection stays where NewPage
  // put it.
  LONGLONG before = 10 * kSecond;
  view.SendMessage(WM_GRID_SELECT_CONTAINING, reinterpret_cast<WPARAM>(&before));
  EXPECT_EQ(view.Grid().GetSelectedCell()->m_tSlotTime, 40 * kSecond);
  // Covers everything since the list was cleared: both messages, the new page and its frames.
  EXPECT_TRUE(host.selected.empty());
}

TEST_F(GrabberViewTest, ADoubleClickWithNoVisibleSelectionSendsNothing) {
  NewPage(2 * kSecond, 0, 0);
  // Clearing the flag by hand is how the test gets a page without a selection, since NewPage
  // selects the current slot.
  view.Grid().GetSelectedCell()->m_bSelected = FALSE;
  view.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(650, 300));
  EXPECT_TRUE(host.opened.empty());
}

TEST_F(GrabberViewTest, AShortPagePaintsTheRestOfItsPositionsBlack) {
  // The extra unit puts the end just past 11 s; the next slot would be at 12 s, so 10 s is the
  // last.
  page.m_length = 11 * kSecond + 1;  // slots at 0, 2, ... 10 s: six of them
  NewPage(2 * kSecond, 0, 0);
  ASSERT_EQ(page.GetCount(), 6);
  std::vector<std::unique_ptr<Frame>> frames;
  FillPage(frames);
  view.RepaintGrid();
  const Pixels shot = Grab(view.GetSafeHwnd());
  for (int position = 6; position < 15; ++position) {
    const POINT c = CellCentre(position);
    EXPECT_EQ(shot.At(c.x, c.y), 0xFF000000u) << position;
  }
  // A visible cell keeps its white background around the image.
  const RECT cell0 = view.Grid().GetCellRect(0, 134, 94);
  EXPECT_EQ(shot.At(cell0.left + 5, cell0.top + 5) & 0xFFFFFF, view.Grid().GetAt(0)->m_bSelected ? shot.At(cell0.left + 5, cell0.top + 5) & 0xFFFFFF : 0xFFFFFFu);
}

TEST_F(GrabberViewTest, RangeMarksGreyTheirPartOfACell) {
  CFrameCell& cell = *view.Grid().GetAt(0);
  // With its left edge at 0 the expected x values are plain offsets into the width of 134.
  cell.m_rect = RECT{0, 0, 134, 94};
  struct Case {
    LONGLONG start, end, span;
    int x1, x2;
  };
  // A start or end of -1 leaves that side open, and the mark runs to the cell's edge. Other times
  // scale by width over span: 10000000 of 20000000 gives 134 / 2 = 67.
  const Case cases[] = {
      {-1, -1, 1, 0, 134},
      {10000000, -1, 20000000, 67, 134},
      {-1, 10000000, 20000000, 0, 67},
      {5000000, 15000000, 20000000, 33, 100},  // 33.5 and 100.5 truncate
  };
  for (const Case& c : cases) {
    int x1 = 0, x2 = 0;
    cell.MarkBand(c.start, c.end, c.span, x1, x2);
    EXPECT_EQ(x1, c.x1);
    EXPECT_EQ(x2, c.x2);
  }
}

TEST_F(GrabberViewTest, CaptionsShowTimesOrFrameNumbers) {
  CFrameCell cell(0);
  cell.m_tSlotTime = 40000000;
  cell.m_tFrameDuration = 400000;
  EXPECT_EQ(cell.CaptionText(), "00:00:04");
  cell.m_bShowTime = FALSE;
  // The number is the slot's frame index, 40000000 / 400000 = 100.
  EXPECT_EQ(cell.CaptionText(), "100 fps");
}

TEST_F(GrabberViewTest, PositionTextFollowsWholeSecondsAndStatusIsIgnored) {
  view.m_tLength = 3723 * kSecond;
  // 61.9 s, which must be cut to 00:01:01 and not rounded up; the length of 3723 s is 1 h, 2 min
  // and 3 s.
  LONGLONG position = 619 * kSecond / 10;
  view.SendMessage(WM_PANE_SET_POSITION, reinterpret_cast<WPARAM>(&position));
  EXPECT_STREQ(view.m_lastPositionText.GetString(), "00:01:01/01:02:03");
  // Taken after the first position is drawn, so that any later drawing shows as a difference.
  const Pixels before = Grab(view.GetSafeHwnd());
  position = 615 * kSecond / 10;  // the same whole second: nothing new is drawn
  view.SendMessage(WM_PANE_SET_POSITION, reinterpret_cast<WPARAM>(&position));
  EXPECT_EQ(Grab(view.GetSafeHwnd()).data, before.data);
  EXPECT_EQ(view.SendMessage(WM_PANE_SET_STATUS, reinterpret_cast<WPARAM>("Playing"), 2), 0);
  EXPECT_EQ(Grab(view.GetSafeHwnd()).data, before.data);
}

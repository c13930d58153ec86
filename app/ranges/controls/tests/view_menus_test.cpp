// The context menus of the two views: what they show checked and grey, and
// where their commands go.
#include "frame_grid.h"
#include "grab_page.h"
#include "preview_panes.h"
#include "range_list.h"
#include "ranges_messages.h"

#include <mfc/testing.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace seams = selvane::mfc::testing;

namespace {

constexpr UINT kHostTemplate = 9103;
// Times are in units of 100 ns, so a second is 10,000,000 of them and the frame duration of 400000
// used below is 40 ms, or 25 frames a second.
constexpr LONGLONG kSecond = 10000000;

// Plays the parent dialog for a pane: it records which commands the pane asks about and which ones
// reach it, and hands out whatever frame the test has set.
class CMenuHost : public CDialog {
public:
  CMenuHost() : CDialog(kHostTemplate) {}
  std::vector<UINT> queried, commands;
  // One answer serves all queried commands, so a test cannot enable one and refuse another.
  LRESULT enableAnswer = 0;
  // Borrowed from the test body, as is frameFormat; both must stay valid while the pane can still
  // paint.
  BYTE* framePixels = nullptr;
  BITMAPINFOHEADER* frameFormat = nullptr;

protected:
  // The order of arrival is kept because the grabber test compares the whole list, order included.
  afx_msg LRESULT OnQuery(WPARAM wParam, LPARAM) {
    queried.push_back(static_cast<UINT>(wParam));
    return enableAnswer;
  }
  afx_msg void OnMenuCommand(UINT id) { commands.push_back(id); }
  // Both parameters are addresses of the caller's pointers, which are filled in here. A null
  // framePixels is passed on as it is and means that there is no frame.
  afx_msg LRESULT OnCurrentFrame(WPARAM wParam, LPARAM lParam) {
    *reinterpret_cast<BYTE**>(wParam) = framePixels;
    *reinterpret_cast<BITMAPINFOHEADER**>(lParam) = frameFormat;
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMenuHost, CDialog)
  ON_MESSAGE(WM_QUERY_COMMAND_ENABLED, OnQuery)
  ON_COMMAND_RANGE(32800, 32830, OnMenuCommand)
  ON_MESSAGE(WM_GET_CURRENT_FRAME, OnCurrentFrame)
END_MESSAGE_MAP()

const seams::PopupMenuItem* Item(const seams::PopupMenuCall& call, const std::string& text) {
  // The result points into call.items, so the recorded call has to outlive it. A label that is not
  // in the menu gives null.
  for (const auto& item : call.items)
    if (item.text == text) return &item;
  return nullptr;
}

// A pixel as 0xRRGGBB.
std::uint32_t Pixel(HWND window, int x, int y) {
  int w = 0, h = 0;
  std::vector<std::uint32_t> pixels;
  // The failure value has its top byte set, which a masked pixel cannot have, so a failed grab
  // never equals an expected colour.
  if (!seams::GrabWindow(window, w, h, pixels) || x >= w || y >= h) return 0xFFFFFFFFu;
  return pixels[static_cast<size_t>(y) * w + x] & 0xFFFFFFu;
}

class ViewMenuTest : public ::testing::Test {
protected:
  void SetUp() override {
    seams::EnsureUi();
    seams::ResetSeams();
    seams::EnablePopupMenuSeam();
    ASSERT_TRUE(host.Create(kHostTemplate));
    host.ShowWindow(SW_SHOW);
  }
  // The pane is a local of the test body and is gone by now, which is why each test unsubclasses
  // it before the host window is destroyed.
  void TearDown() override {
    host.DestroyWindow();
    seams::ResetSeams();
  }
  CMenuHost host;
};

}  // namespace

TEST_F(ViewMenuTest, GrabberMenuGreysWhatTheDialogRefusesAndAnUnmarkedRemoval) {
  CGrabberPane view;
  ASSERT_TRUE(view.SubclassDlgItem(1078, &host));
  view.MoveWindow(0, 0, 700, 320);
  view.ShowWindow(SW_HIDE);
  view.ShowWindow(SW_SHOW);
  CRangeList ranges;
  CGrabPage page;
  page.m_frameDuration = 400000;
  page.m_length = 600 * kSecond;
  page.m_pRangeList = &ranges;
  page.BuildPage(2 * kSecond, 0, 0, TRUE);
  tag_PageLayout layout;
  layout.pPage = &page;
  layout.llInterval = page.m_interval;
  view.SendMessage(WM_GRID_NEW_PAGE, reinterpret_cast<WPARAM>(&layout));

  struct Case {
    const char* name;
    int cell;
    bool marked;
    LRESULT answer;
    bool removeGrey, pagesGrey;
  };
  const Case cases[] = {
      {"plain cell, dialog says no", 3, false, 0, true, true},
      {"marked cell, dialog says yes", 4, true, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFrameCell* target = nullptr;
    // The loop has no break, so the last visible cell with the wanted position would win; the
    // assertion below stops the test if the page shows none.
    for (int i = 0; i < view.Grid().GetCount(); ++i)
      if (view.Grid().GetAt(i)->m_bVisible && view.Grid().GetAt(i)->m_nPosition == static_cast<UINT>(c.cell))
        target = view.Grid().GetAt(i);
    ASSERT_NE(target, nullptr);
    target->m_bRangeMarked = c.marked;
    host.enableAnswer = c.answer;
    // Cleared for each case so that the exact comparison below sees this click's queries alone.
    // The commands pile up, hence the look at back().
    host.queried.clear();
    const RECT r = target->m_rect;
    // Queued before the click, because the menu is answered while the mouse messages are being
    // handled.
    seams::PushPopupMenuAnswer(32814);  // "Insert start point"
    seams::MouseDown(view.GetSafeHwnd(), (r.left + r.right) / 2, (r.top + r.bottom) / 2, true);
    seams::MouseUp(view.GetSafeHwnd(), (r.left + r.right) / 2, (r.top + r.bottom) / 2, true);
    EXPECT_EQ(view.Grid().GetSelectedCell(), target);  // selected as by a left click
    const auto calls = seams::TakePopupMenuCalls();
    ASSERT_EQ(calls.size(), 1u);
    // The menu belongs to the host and not to the pane, so the chosen command goes straight to the
    // dialog's message map.
    EXPECT_EQ(calls[0].owner, host.GetSafeHwnd());
    ASSERT_NE(Item(calls[0], "Remove fragment"), nullptr);
    EXPECT_EQ(Item(calls[0], "Remove fragment")->grayed, c.removeGrey);
    EXPECT_EQ(Item(calls[0], "Next Page")->grayed, c.pagesGrey);
    EXPECT_EQ(Item(calls[0], "Prev Page")->grayed, c.pagesGrey);
    EXPECT_NE(Item(calls[0], "To Player Mode"), nullptr);
    const std::vector<UINT> asked = {32807, 32808, 32812, 32813};
    EXPECT_EQ(host.queried, asked);
    EXPECT_EQ(host.commands.back(), 32814u);
  }
  view.UnsubclassWindow();
}

TEST_F(ViewMenuTest, PlayerMenuChecksThePlayState) {
  CPlayerPane view;
  ASSERT_TRUE(view.SubclassDlgItem(1077, &host));
  ::ShowWindow(::GetDlgItem(host.GetSafeHwnd(), 1078), SW_HIDE);
  view.ShowWindow(SW_SHOW);
  host.enableAnswer = 1;
  struct Case {
    LPARAM state;
    bool play, pause, stop;
  };
  // The state sent with the title picks the one checked item: 2 checks Play, 1 Pause and 0 Stop.
  const Case cases[] = {{2, true, false, false}, {1, false, true, false}, {0, false, false, true}};
  for (const Case& c : cases) {
    view.SendMessage(WM_PANE_SET_STATUS, reinterpret_cast<WPARAM>("Playing"), c.state);
    EXPECT_STREQ(view.m_title.GetString(), "Playing");
    // No answer is queued for this menu, so it closes without a choice and no command may reach
    // the host.
    seams::MouseDown(view.GetSafeHwnd(), 50, 50, true);
    seams::MouseUp(view.GetSafeHwnd(), 50, 50, true);
    const auto calls = seams::TakePopupMenuCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Item(calls[0], "Play")->checked, c.play);
    EXPECT_EQ(Item(calls[0], "Pause")->checked, c.pause);
    EXPECT_EQ(Item(calls[0], "Stop")->checked, c.stop);
    EXPECT_FALSE(Item(calls[0], "Next Page")->grayed);
    EXPECT_NE(Item(calls[0], "To Grabber Mode"), nullptr);
  }
  EXPECT_TRUE(host.commands.empty());  // dismissed each time
  view.UnsubclassWindow();
}

TEST_F(ViewMenuTest, PlayerViewPaintsTheDialogsCurrentFrameAtItsCorner) {
  // An 8 x 4 frame, 24 bit, rows padded to 4 bytes as a DIB has them, bottom row red, the rest blue.
  BITMAPINFOHEADER format{};
  format.biSize = sizeof format;
  format.biWidth = 8;
  format.biHeight = 4;
  format.biPlanes = 1;
  format.biBitCount = 24;
  // A row takes 8 * 3 = 24 bytes, already a multiple of 4, so no padding is added and the frame is
  // 96 bytes.
  std::vector<BYTE> pixels(8 * 3 * 4);
  for (int row = 0; row < 4; ++row)
    for (int x = 0; x < 8; ++x) {
      BYTE* p = &pixels[(row * 8 + x) * 3];
      // DIB pixels are stored blue, green, red: p[0] is blue and p[2] is red, while green keeps
      // the zero from the vector.
      p[0] = row == 0 ? 0 : 255;
      p[2] = row == 0 ? 255 : 0;
    }
  CPlayerPane view;
  ASSERT_TRUE(view.SubclassDlgItem(1077, &host));
  ::ShowWindow(::GetDlgItem(host.GetSafeHwnd(), 1078), SW_HIDE);
  view.ShowWindow(SW_SHOW);
  host.framePixels = pixels.data();
  host.frameFormat = &format;
  view.Invalidate();
  // Paints at once, so the pixels read next come from this frame.
  view.UpdateWindow();
  EXPECT_EQ(Pixel(view.GetSafeHwnd(), 3, 3), 0xFF0000u);  // the first row of a bottom-up DIB is its bottom
  EXPECT_EQ(Pixel(view.GetSafeHwnd(), 3, 0), 0x0000FFu);
  // Without a frame nothing is drawn there: the panel's black.
  host.framePixels = nullptr;
  view.Invalidate();
  view.UpdateWindow();
  EXPECT_EQ(Pixel(view.GetSafeHwnd(), 3, 40), 0u);
  view.UnsubclassWindow();
}

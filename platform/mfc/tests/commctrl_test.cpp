// Toolbars and tooltips, driven with the mouse at their buttons.
#include <mfc/mfc.h>
#include <mfc/testing.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace seams = selvane::mfc::testing;

// Drives toolbars, tooltips and trackbars in popup windows and checks what they send to their
// parent, what they report and what they paint. The fixture makes a new parent for each test,
// whose log collects strings in arrival order, so a comparison also checks the order of messages.
// Tooltip texts left open are filled in by that parent when asked. The trackbar test makes a
// second parent, which steers the painting through the result it returns for each custom draw
// stage. Input goes to points in the control's own client coordinates, mostly taken from the
// rectangles the control reports.
CWinApp& TestApp();

namespace {

// The toolbar's parent: records notifications and answers tooltip questions.
class CBarParent : public CWnd {
 public:
  std::vector<std::string> log;

 protected:
  // Only looks at the notification and fills in text; the base still gets it, so map entries keep
  // working.
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    auto* nm = reinterpret_cast<NMHDR*>(lParam);
    if (nm->code == NM_CLICK) {
      log.push_back("click " + std::to_string(reinterpret_cast<NMMOUSE*>(lParam)->dwItemSpec) + " from " +
                    std::to_string(nm->idFrom));
    } else if (nm->code == TTN_NEEDTEXT) {
      auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam);
      // idFrom is the command id for a toolbar button (button 10 gives "tip 10") and the tool's id
      // for a tool added by hand (tool 2 gives "tip 2").
      std::snprintf(info->szText, sizeof info->szText, "tip %u", static_cast<unsigned>(nm->idFrom));
    }
    return CWnd::OnNotify(wParam, lParam, result);
  }
  // Logs before the base looks in the map, so "command 10 code 0" stands ahead of "handler 10".
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    log.push_back("command " + std::to_string(LOWORD(wParam)) + " code " + std::to_string(HIWORD(wParam)));
    return CWnd::OnCommand(wParam, lParam);
  }
  // A button's command reaches the map under the button's id, not the toolbar's.
  afx_msg void OnTen() { log.push_back("handler 10"); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBarParent, CWnd)
  ON_COMMAND(10, OnTen)
END_MESSAGE_MAP()

class CommCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    seams::EnsureUi();
    seams::ResetSeams();
    // A failed assertion here skips the test body, so no test runs against a missing parent.
    // TearDown still runs.
    ASSERT_TRUE(parent.CreateEx(0, "SelvaneBarParent", "bar", WS_POPUP | WS_VISIBLE, 0, 0, 400, 120, nullptr, nullptr));
  }
  void TearDown() override {
    parent.DestroyWindow();
    seams::ResetSeams();
  }
  CBarParent parent;
};

// For a separator the image argument is its width in pixels: Button(0, TBSTYLE_SEP, 30) leaves a
// gap of 30.
TBBUTTON Button(int command, BYTE style, int image = I_IMAGENONE) {
  TBBUTTON b{};
  b.iBitmap = image;
  b.idCommand = command;
  b.fsState = TBSTATE_ENABLED;
  b.fsStyle = style;
  return b;
}

TEST_F(CommCtrlTest, ToolbarButtonsLayOutReportClicksAndKeepTheirCheckGroups) {
  CToolBarCtrl bar;
  // CCS_NORESIZE keeps the bar at this rectangle instead of fitting it to the parent, and
  // TBSTYLE_TOOLTIPS gives it the tooltip control queried at the end.
  ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NORESIZE, CRect(5, 5, 395, 35),
                         &parent, 500));
  bar.SetBitmapSize(CSize(16, 16));
  bar.SetButtonSize(CSize(24, 22));
  TBBUTTON buttons[] = {Button(10, TBSTYLE_BUTTON), Button(0, TBSTYLE_SEP, 30), Button(11, TBSTYLE_CHECKGROUP),
                        Button(12, TBSTYLE_CHECKGROUP), Button(13, TBSTYLE_CHECK)};
  ASSERT_TRUE(bar.AddButtons(5, buttons));
  EXPECT_EQ(bar.GetButtonCount(), 5);
  // The separator counts as an item, so command 12 has index 3.
  EXPECT_EQ(bar.CommandToIndex(12), 3u);
  CRect sep, third;
  ASSERT_TRUE(bar.GetItemRect(1, &sep));
  ASSERT_TRUE(bar.GetItemRect(2, &third));
  // The first button covers 0 to 24, the separator adds 30 and ends at 54, and the next button
  // adds 24 and ends at 78.
  EXPECT_EQ(sep, CRect(24, 0, 54, 22));
  EXPECT_EQ(third, CRect(54, 0, 78, 22));

  // Asks for the rectangle at each click, so it stays right after buttons have moved.
  auto click = [&](int index) {
    CRect r;
    bar.GetItemRect(index, &r);
    seams::MouseDown(bar.m_hWnd, r.CenterPoint().x, r.CenterPoint().y);
    seams::MouseUp(bar.m_hWnd, r.CenterPoint().x, r.CenterPoint().y);
  };
  click(0);
  // The click notification comes before the command, and both carry different ids: the
  // notification names the toolbar (500) as sender, the command only the button.
  EXPECT_EQ(parent.log, (std::vector<std::string>{"click 10 from 500", "command 10 code 0", "handler 10"}));
  click(3);
  EXPECT_TRUE(bar.IsButtonChecked(12));
  // Buttons 11 and 12 stand side by side and form one group, so checking 11 releases 12. Button 13
  // is a plain check button: two clicks turn it on and off again.
  click(2);
  EXPECT_TRUE(bar.IsButtonChecked(11));
  EXPECT_FALSE(bar.IsButtonChecked(12));
  click(4);
  click(4);
  EXPECT_FALSE(bar.IsButtonChecked(13));
  bar.CheckButton(13, TRUE);
  EXPECT_TRUE(bar.IsButtonChecked(13));

  // Emptied first, so an empty log after the click shows that a disabled button sends neither
  // notification nor command.
  parent.log.clear();
  bar.EnableButton(10, FALSE);
  EXPECT_FALSE(bar.IsButtonEnabled(10));
  click(0);
  EXPECT_TRUE(parent.log.empty());

  // A separator inserted later moves what follows; a combo over it reports through the toolbar.
  TBBUTTON wide = Button(99, TBSTYLE_SEP, 80);
  // Inserts before index 2: the separator takes that place and button 11 moves to index 3.
  ASSERT_TRUE(bar.InsertButton(2, &wide));
  CRect slot;
  bar.GetItemRect(2, &slot);
  EXPECT_EQ(slot.Width(), 80);
  bar.GetItemRect(3, &third);
  EXPECT_EQ(third.left, slot.right);
  CComboBox combo;
  // The combo is a child of the bar, so its commands reach the log only if the bar passes them on.
  // The height of 200 includes the dropped list.
  ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(slot.left, 1, slot.right, 200), &bar, 600));
  combo.AddString("a");
  combo.AddString("b");
  seams::PickItem(combo.m_hWnd, 1);
  // Code 1 is CBN_SELCHANGE. The log is searched rather than compared, so other notifications of
  // the combo do no harm.
  EXPECT_NE(std::find(parent.log.begin(), parent.log.end(), "command 600 code 1"), parent.log.end());

  // Its own tooltip asks the parent for each button's text.
  ASSERT_NE(bar.GetToolTips(), nullptr);
  bar.GetItemRect(0, &slot);
  EXPECT_EQ(seams::ToolTipAt(bar.m_hWnd, slot.CenterPoint().x, slot.CenterPoint().y), "tip 10");
  // Index 2 is now the wide separator, which has no text to show.
  bar.GetItemRect(2, &slot);
  EXPECT_EQ(seams::ToolTipAt(bar.m_hWnd, slot.CenterPoint().x, slot.CenterPoint().y), "");
}

TEST_F(CommCtrlTest, ToolbarImagesComeFromBitmapStrips) {
  CToolBarCtrl bar;
  ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 30), &parent, 501));
  bar.SetBitmapSize(CSize(16, 16));
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CBitmap strip;
  strip.CreateCompatibleBitmap(&dc, 32, 16);
  CBitmap* old = dc.SelectObject(&strip);
  dc.FillSolidRect(0, 0, 16, 16, RGB(255, 0, 0));
  dc.FillSolidRect(16, 0, 16, 16, RGB(0, 0, 255));
  // The strip must leave the context before the toolbar reads it, and the context needs its first
  // bitmap back before it goes away.
  dc.SelectObject(old);
  // The result is the index of the first image added: 0 for an empty list, then 2 because the
  // first strip brought two images of 16 pixels.
  EXPECT_EQ(bar.AddBitmap(2, &strip), 0);
  EXPECT_EQ(bar.AddBitmap(2, &strip), 2);
  EXPECT_EQ(bar.AddBitmap(1, 4242), -1);  // no such resource
}

TEST_F(CommCtrlTest, ATooltipShowsTheTextOfTheToolUnderThePoint) {
  CToolTipCtrl tip;
  ASSERT_TRUE(tip.Create(&parent));
  CRect left(0, 0, 50, 20), right(50, 0, 100, 20);
  ASSERT_TRUE(tip.AddTool(&parent, "Hello", &left, 1));
  // Stores no text; the parent is asked through TTN_NEEDTEXT when the tip is needed.
  ASSERT_TRUE(tip.AddTool(&parent, LPSTR_TEXTCALLBACK, &right, 2));
  EXPECT_EQ(tip.GetToolCount(), 2);
  EXPECT_EQ(seams::ToolTipAt(parent.m_hWnd, 10, 10), "Hello");
  EXPECT_EQ(seams::ToolTipAt(parent.m_hWnd, 60, 10), "tip 2");
  // y = 30 lies below both rectangles, which end at 20.
  EXPECT_EQ(seams::ToolTipAt(parent.m_hWnd, 10, 30), "");
  tip.UpdateTipText("Bye", &parent, 1);
  CString text;
  tip.GetText(text, &parent, 1);
  EXPECT_STREQ(text, "Bye");
  EXPECT_EQ(seams::ToolTipAt(parent.m_hWnd, 10, 10), "Bye");
  MSG msg{parent.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10), 0, {0, 0}};
  tip.RelayEvent(&msg);
  tip.Activate(FALSE);
  EXPECT_EQ(seams::ToolTipAt(parent.m_hWnd, 10, 10), "");
  // Switched on again before the tool is deleted, so the empty text below comes from the missing
  // tool and not from an inactive tip.
  tip.Activate(TRUE);
  tip.DelTool(&parent, 1);
  EXPECT_EQ(seams::ToolTipAt(parent.m_hWnd, 10, 10), "");

  // A tool without a rectangle is the whole window.
  CStatic label;
  ASSERT_TRUE(label.Create("x", WS_CHILD | WS_VISIBLE, CRect(200, 50, 260, 70), &parent, 77));
  ASSERT_TRUE(tip.AddTool(&label, "Label"));
  EXPECT_EQ(seams::ToolTipAt(label.m_hWnd, 5, 5), "Label");
}

// A parent that asks for every item of its trackbars and paints their thumbs red.
class CDrawParent : public CWnd {
 public:
  std::vector<std::string> stages;
  int released = 0;

 protected:
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    auto* nm = reinterpret_cast<NMHDR*>(lParam);
    if (nm->code == NM_RELEASEDCAPTURE) ++released;
    // The base goes first: a trackbar that handles its own drawing by reflection takes the
    // notification there, and no stage is recorded.
    if (nm->code == NM_CUSTOMDRAW && !CWnd::OnNotify(wParam, lParam, result)) {
      auto* cd = reinterpret_cast<NMCUSTOMDRAW*>(lParam);
      stages.push_back(std::to_string(cd->dwDrawStage) + ":" + std::to_string(cd->dwItemSpec));
      *result = CDRF_DODEFAULT;
      // Without this answer the trackbar would send no item stages, and only "1:0" would be
      // recorded.
      if (cd->dwDrawStage == CDDS_PREPAINT) *result = CDRF_NOTIFYITEMDRAW;
      // Skipping the default keeps the trackbar from painting its own thumb over the red one; the
      // other parts are drawn as usual.
      if (cd->dwDrawStage == CDDS_ITEMPREPAINT && cd->dwItemSpec == TBCD_THUMB) {
        CBrush red(RGB(255, 0, 0));
        FillRect(cd->hdc, &cd->rc, red);
        *result = CDRF_SKIPDEFAULT;
      }
      return TRUE;
    }
    return CWnd::OnNotify(wParam, lParam, result);
  }
};

// A trackbar that draws itself through its own object.
class COwnSlider : public CSliderCtrl {
 public:
  int asked = 0;

 protected:
  afx_msg void OnCustomDraw(NMHDR*, LRESULT* result) {
    ++asked;
    *result = CDRF_DODEFAULT;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(COwnSlider, CSliderCtrl)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
END_MESSAGE_MAP()

TEST_F(CommCtrlTest, TrackbarsOfferEachPartToCustomDrawAndGiveTheirGeometry) {
  CDrawParent host;
  ASSERT_TRUE(host.CreateEx(0, "SelvaneDrawParent", "draw", WS_POPUP | WS_VISIBLE, 0, 0, 300, 120, nullptr, nullptr));
  CSliderCtrl slider;
  ASSERT_TRUE(slider.Create(WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS | TBS_BOTH | TBS_ENABLESELRANGE, CRect(10, 10, 260, 50),
                            &host, 700));
  slider.SetRange(0, 100);
  slider.SetTicFreq(10);
  // Paints at once, so the stages are there before they are checked.
  slider.UpdateWindow();
  ASSERT_GE(host.stages.size(), 4u);
  EXPECT_EQ(host.stages[0], "1:0");  // prepaint
  // Items 1, 2 and 3 are the ticks, the thumb and the channel. They are searched for, so their
  // order does not matter.
  const std::string item = std::to_string(CDDS_ITEMPREPAINT) + ":";
  EXPECT_NE(std::find(host.stages.begin(), host.stages.end(), item + "1"), host.stages.end());
  EXPECT_NE(std::find(host.stages.begin(), host.stages.end(), item + "2"), host.stages.end());
  EXPECT_NE(std::find(host.stages.begin(), host.stages.end(), item + "3"), host.stages.end());

  CRect channel, thumb;
  slider.GetChannelRect(&channel);
  slider.GetThumbRect(&thumb);
  EXPECT_GE(channel.Height(), 10);  // a selection range widens the channel
  EXPECT_EQ(thumb.left, channel.left);  // the thumb keeps inside the channel
  EXPECT_EQ(thumb.Width(), 11);
  EXPECT_EQ(seams::PixelAt(slider.m_hWnd, thumb.CenterPoint().x, thumb.CenterPoint().y), RGB(255, 0, 0));
  slider.SetPos(100);
  slider.GetThumbRect(&thumb);
  EXPECT_EQ(thumb.right, channel.right);
  EXPECT_EQ(seams::PixelAt(slider.m_hWnd, thumb.CenterPoint().x, thumb.CenterPoint().y), RGB(255, 0, 0));
  // The thumb stood here at position 0; a red pixel would mean it was not erased.
  EXPECT_NE(seams::PixelAt(slider.m_hWnd, channel.left + 2, channel.CenterPoint().y), RGB(255, 0, 0));

  // Drawing through the trackbar's context stays until the trackbar itself changes.
  AfxPumpMessages(20);  // the window settles (activation, focus)
  CClientDC dc(&slider);
  // The block covers four pixels from left + 20 and top + 2, so the probe at left + 21 and top + 3
  // falls inside it.
  dc.FillSolidRect(channel.left + 20, channel.top + 2, 4, 4, RGB(0, 0, 255));
  size_t before = host.stages.size();
  AfxPumpMessages(20);
  EXPECT_EQ(host.stages.size(), before);
  EXPECT_EQ(seams::PixelAt(slider.m_hWnd, channel.left + 21, channel.top + 3), RGB(0, 0, 255));
  // Checked again because reading the pixel must not cause a repaint either.
  EXPECT_EQ(host.stages.size(), before);
  slider.SetPos(50);
  EXPECT_NE(seams::PixelAt(slider.m_hWnd, channel.left + 21, channel.top + 3), RGB(0, 0, 255));

  // The end of a drag tells the parent the capture is released.
  seams::PickItem(slider.m_hWnd, 30);
  EXPECT_EQ(slider.GetPos(), 30);
  EXPECT_EQ(host.released, 1);
  // Dragging the thumb with the mouse: a quarter of the travel further on is 25 positions more.
  slider.GetThumbRect(&thumb);
  // The thumb's left edge can move by the channel's width less its own, and that distance stands
  // for the range 0 to 100.
  int travel = channel.Width() - thumb.Width();
  seams::Drag(slider.m_hWnd, thumb.CenterPoint().x, thumb.CenterPoint().y, thumb.CenterPoint().x + travel / 4,
              thumb.CenterPoint().y);
  // 30 plus a quarter of 100 is 55; one position is allowed for whole-pixel rounding.
  EXPECT_NEAR(slider.GetPos(), 55, 1);
  EXPECT_EQ(host.released, 2);
  // A click beside the thumb moves it by a page.
  slider.SetPageSize(10);
  slider.GetThumbRect(&thumb);
  seams::MouseDown(slider.m_hWnd, thumb.right + 20, thumb.CenterPoint().y);
  seams::MouseUp(slider.m_hWnd, thumb.right + 20, thumb.CenterPoint().y);
  // 55 plus a page of 10 is 65, with the same tolerance because the drag may have ended one off.
  EXPECT_NEAR(slider.GetPos(), 65, 1);

  // A trackbar's own object takes its custom draw; the parent sees none of it.
  COwnSlider own;
  ASSERT_TRUE(own.Create(WS_CHILD | WS_VISIBLE, CRect(10, 60, 260, 90), &host, 701));
  // Emptied so that only drawing from here on counts.
  host.stages.clear();
  own.UpdateWindow();
  EXPECT_GE(own.asked, 1);
  EXPECT_TRUE(host.stages.empty());
  host.DestroyWindow();
}

}  // namespace

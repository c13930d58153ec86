// The interval toolbar, headless: the intervals it offers for a media and the
// message a user's choice sends.
#include "interval_toolbar.h"
#include "ranges_messages.h"

#include <mfc/testing.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace seams = selvane::mfc::testing;

namespace {

constexpr UINT kHostTemplate = 9103;
constexpr LONGLONG kSecond = 10000000;

class CToolbarHost : public CDialog {
public:
  CToolbarHost() : CDialog(kHostTemplate) {}
  std::vector<WPARAM> changes;

protected:
  afx_msg LRESULT OnIntervalChanged(WPARAM wParam, LPARAM) {
    changes.push_back(wParam);
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CToolbarHost, CDialog)
  ON_MESSAGE(WM_INTERVAL_CHANGED, OnIntervalChanged)
END_MESSAGE_MAP()

class IntervalToolBarTest : public ::testing::Test {
protected:
  void SetUp() override {
    seams::EnsureUi();
    seams::ResetSeams();
    ASSERT_TRUE(host.Create(kHostTemplate));
    host.ShowWindow(SW_SHOW);
    // The two CCS styles keep the toolbar at the given rectangle; without them the control would
    // size itself and dock along the host's edge.
    ASSERT_TRUE(toolbar.Create(WS_CHILD | WS_VISIBLE | CCS_NOPARENTALIGN | CCS_NORESIZE, RECT{10, 10, 690, 40},
                               &host, 100111));
    // Twelve buttons, so that the combo's separator goes in at index 12.
    std::vector<TBBUTTON> buttons(12);
    for (int i = 0; i < 12; ++i) {
      buttons[i].iBitmap = I_IMAGENONE;
      buttons[i].idCommand = 1001 + i;
      buttons[i].fsState = TBSTATE_ENABLED;
      buttons[i].fsStyle = TBSTYLE_BUTTON;
    }
    // The buttons go in before the combo is created, because its separator's index depends on
    // them.
    toolbar.AddButtons(12, buttons.data());
    toolbar.CreateIntervalCombo();
  }
  void TearDown() override {
    host.DestroyWindow();
    seams::ResetSeams();
  }
  std::vector<std::string> Items() {
    std::vector<std::string> items;
    for (int i = 0; i < toolbar.GetCount(); ++i) {
      CString text;
      toolbar.Combo().GetLBText(i, text);
      items.push_back(text.GetString());
    }
    return items;
  }
  CToolbarHost host;
  CIntervalToolBar toolbar;
};

}  // namespace

TEST_F(IntervalToolBarTest, OffersOnlyIntervalsThatFitFifteenTimes) {
  struct Case {
    const char* name;
    LONGLONG frameDuration, length;
    std::vector<std::string> items;
    int allTimeBased;
  };
  // An interval is offered when 15 of them fit, the exact fit included: 60 s / 15 = 4 s. In ten
  // seconds even 1 s is too long, but 10 frames last 0.4 s and need only 6 s. "All" counts as time
  // based except there, where no interval in seconds is left.
  const Case cases[] = {
      {"exactly one minute", 400000, 60 * kSecond, {"All", "4 s.", "2 s.", "1 s.", "10 frms", "Every frame"}, 1},
      {"ten seconds at 25 frames a second", 400000, 10 * kSecond, {"All", "10 frms", "Every frame"}, 0},
      {"two hours",
       400000,
       7200 * kSecond,
       {"All", "4 m.", "2 m.", "1 m.", "30 s.", "15 s.", "8 s.", "4 s.", "2 s.", "1 s.", "10 frms", "Every frame"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    toolbar.FillIntervals(c.frameDuration, c.length);
    EXPECT_EQ(Items(), c.items);
    // From the second case on this also shows that filling resets the choice, since the case
    // before left the last item selected.
    EXPECT_EQ(toolbar.GetCurSel(), 0);
    EXPECT_TRUE(toolbar.IsAllSelected());
    EXPECT_EQ(toolbar.GetInterval(), c.length);
    EXPECT_EQ(toolbar.IsTimeBased(), c.allTimeBased);
    toolbar.SetCurSel(toolbar.GetCount() - 1);  // "Every frame"
    EXPECT_EQ(toolbar.GetInterval(), c.frameDuration);
    EXPECT_EQ(toolbar.IsTimeBased(), 0);
  }
}

TEST_F(IntervalToolBarTest, TheComboSitsInTheToolbarAndAChoiceTellsTheDialog) {
  toolbar.FillIntervals(400000, 7200 * kSecond);
  RECT item{};
  // Index 12 is the separator that holds the combo's place. Its rectangle is in the toolbar's
  // client coordinates, so the combo's screen rectangle is converted before the two are compared.
  toolbar.SendMessage(TB_GETITEMRECT, 12, reinterpret_cast<LPARAM>(&item));
  RECT combo{};
  toolbar.Combo().GetWindowRect(&combo);
  toolbar.ScreenToClient(&combo);
  EXPECT_EQ(combo.left, item.left);
  EXPECT_EQ(combo.right - combo.left, 80);
  seams::PickItem(toolbar.Combo().GetSafeHwnd(), 4);  // "30 s."
  // Exactly one message: neither filling the list nor its initial selection may report a change,
  // only the user's pick. Index 4 follows "All", "4 m.", "2 m." and "1 m.".
  EXPECT_EQ(host.changes, std::vector<WPARAM>{4});
  EXPECT_EQ(toolbar.GetInterval(), 30 * kSecond);
  EXPECT_EQ(toolbar.IsTimeBased(), 1);
  EXPECT_FALSE(toolbar.IsAllSelected());
}

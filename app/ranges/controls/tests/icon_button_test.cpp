// The icon button, headless: its face and image, and the edges the mouse gives it.
#include "icon_button.h"

#include <mfc/testing.h>

#include <gtest/gtest.h>

namespace seams = selvane::mfc::testing;

namespace {

constexpr UINT kHostTemplate = 9105;
constexpr UINT kButtonId = 1030;

COLORREF Rgb(COLORREF c) { return c & 0xFFFFFF; }

class IconButtonTest : public ::testing::Test {
protected:
  void SetUp() override {
    seams::EnsureUi();
    seams::ResetSeams();
    ASSERT_TRUE(host.Create(kHostTemplate));
    ASSERT_TRUE(button.SubclassDlgItem(kButtonId, &host));
    button.MoveWindow(10, 10, 24, 24);
    host.ShowWindow(SW_SHOW);
    button.Invalidate();
    button.UpdateWindow();
    AfxPumpMessages(20);
  }
  void TearDown() override {
    button.UnsubclassWindow();
    host.DestroyWindow();
    seams::ResetSeams();
  }
  CDialog host{kHostTemplate};
  CIconButton button;
};

}  // namespace

TEST_F(IconButtonTest, ShowsThePlayImageOnABlackFace) {
  const HWND w = button.GetSafeHwnd();
  // Inside the face but outside the 16 x 16 image at (2, 2): black.
  EXPECT_EQ(Rgb(seams::PixelAt(w, 20, 20)), 0u);
  // The triangle's body, drawn from the bitmap.
  EXPECT_EQ(Rgb(seams::PixelAt(w, 2 + 6, 2 + 8)), RGB(0, 200, 0));
  EXPECT_EQ(Rgb(seams::PixelAt(w, 2 + 1, 2 + 1)), 0u);
}

TEST_F(IconButtonTest, TheMouseRaisesAndSinksItsEdge) {
  const HWND w = button.GetSafeHwnd();
  seams::MouseMove(w, 12, 12);
  const COLORREF raisedTopLeft = Rgb(seams::PixelAt(w, 0, 0));
  const COLORREF raisedBottomRight = Rgb(seams::PixelAt(w, 23, 23));
  EXPECT_NE(raisedTopLeft, raisedBottomRight);
  seams::MouseDown(w, 12, 12);
  // Sunken: the top-left side darkens, the bottom-right one lightens.
  EXPECT_NE(Rgb(seams::PixelAt(w, 0, 0)), raisedTopLeft);
  EXPECT_NE(Rgb(seams::PixelAt(w, 23, 23)), raisedBottomRight);
  seams::MouseUp(w, 12, 12);
  EXPECT_EQ(Rgb(seams::PixelAt(w, 0, 0)), raisedTopLeft);
}

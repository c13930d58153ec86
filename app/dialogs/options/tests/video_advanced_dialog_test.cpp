// The Video Advanced dialog with its Resize and Color Depth pages, headless,
// over a source made with ffmpeg and named in the parent's control 1000.
#include "options_resource.h"
#include "video_advanced_dialog.h"

#include "option_test_support.h"

using namespace option_tests;

namespace {

// Spells the four crop members exactly as the page's IDC_CROP_TEXT label does, so one expected
// string can check both the label and the stored members.
std::string CropOf(const CVideoAdvancedDialog& d) {
  return "Left: " + std::to_string(d.m_nCropLeft) + ", Top: " + std::to_string(d.m_nCropTop) +
         ", Right: " + std::to_string(d.m_nCropRight) + ", Bottom: " + std::to_string(d.m_nCropBottom);
}

// Every dialog in these tests gets `host` as its parent, so the host window has to exist before a
// dialog runs and outlive it.
class VideoAdvancedDialogTest : public OptionDialogTest {
protected:
  // COM is started before the window is created. A fatal assertion in SetUp makes GoogleTest skip
  // the test body, so no test runs without its parent window.
  void SetUp() override {
    OptionDialogTest::SetUp();
    CoInitialize(nullptr);
    // The main dialog's stand-in: a window whose control 1000 names the source.
    ASSERT_TRUE(host.Create(IDD_MPEG_VIDEO, nullptr));
  }
  // Undoes SetUp in reverse: the window goes while COM is still up, and the base fixture comes
  // last.
  void TearDown() override {
    host.DestroyWindow();
    CoUninitialize();
    OptionDialogTest::TearDown();
  }
  // The seeds are picked so that results can be told apart: mode 2 checks IDC_MODE_ASPECT and
  // input depth 1 checks IDC_RGB24. The rectangle 10, 20, 300, 200 fits inside the 320 x 240 clip,
  // so opening the dialog leaves it as it is. Output depth 5 has no control on either page and
  // must come back unchanged.
  void Seed(CVideoAdvancedDialog& d) {
    d.m_strWidth = "352";
    d.m_strHeight = "288";
    d.m_bResize = 1;
    d.m_nResizeMode = 2;
    d.m_nInputDepth = 1;
    d.m_nOutputDepth = 5;
    d.m_nCropLeft = 10;
    d.m_nCropTop = 20;
    d.m_nCropRight = 300;
    d.m_nCropBottom = 200;
    d.m_bUseCrop = 1;
  }
  TempDir dir;
  CDialog host;
};

}  // namespace

TEST_F(VideoAdvancedDialogTest, SeedsBothPagesAndOkTakesWhatEitherPageHolds) {
  // The path has to be in the control before the dialog runs, because the dialog reads it just
  // once, in OnInitDialog.
  host.SetDlgItemText(IDC_EDIT_1, MakeBlueClip(dir).c_str());
  CVideoAdvancedDialog dialog(&host);
  Seed(dialog);
  const INT_PTR result = Run(dialog, [&](HWND w) {
    EXPECT_EQ(Text(w), "Video Advanced");
    EXPECT_EQ(::SendMessage(Item(w, IDC_OPTION_TAB), TCM_GETITEMCOUNT, 0, 0), 2);
    HWND resize = dialog.m_resizePage.m_hWnd;
    ASSERT_NE(resize, nullptr);
    EXPECT_EQ(Text(resize, IDC_WIDTH), "352");
    EXPECT_EQ(Text(resize, IDC_HEIGHT), "288");
    EXPECT_TRUE(Checked(resize, IDC_RESIZE_USE_RESIZE));
    EXPECT_TRUE(Checked(resize, IDC_MODE_ASPECT));
    EXPECT_TRUE(Checked(resize, IDC_RESIZE_USE_CROP));
    EXPECT_TRUE(Enabled(resize, IDC_CROP_SELECT));
    EXPECT_EQ(Text(resize, IDC_CROP_TEXT), "Left: 10, Top: 20, Right: 300, Bottom: 200");
    SaveImage(w, "video_advanced_resize_page");

    Type(resize, IDC_WIDTH, "640");
    // Moves the mode from the seeded 2 to 1, which is checked after OK.
    seams::Click(Item(resize, IDC_MODE_CROP));
    // The other tab: the colour page, with the resize page's typing kept.
    seams::PickItem(Item(w, IDC_OPTION_TAB), 1);
    EXPECT_FALSE(::IsWindowVisible(resize));
    // The colour page has a window even before its tab is first picked, since the dialog creates
    // both pages at the start.
    HWND colour = dialog.m_colourPage.m_hWnd;
    ASSERT_NE(colour, nullptr);
    EXPECT_TRUE(Checked(colour, IDC_RGB24));
    seams::Click(Item(colour, IDC_RGB565_LABELLED));
    SaveImage(w, "video_advanced_colour_page");
    seams::PickItem(Item(w, IDC_OPTION_TAB), 0);
    EXPECT_TRUE(::IsWindowVisible(resize));
    // Switching tabs hides a page without destroying it, so the typed width is still in the
    // control and OK can collect it.
    EXPECT_EQ(Text(resize, IDC_WIDTH), "640");
    Ok(w);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_strWidth, "640");
  EXPECT_EQ(dialog.m_strHeight, "288");
  EXPECT_EQ(dialog.m_bResize, 1);
  EXPECT_EQ(dialog.m_nResizeMode, 1);
  EXPECT_EQ(dialog.m_nInputDepth, 3);  // the radio captioned 565
  EXPECT_EQ(dialog.m_nOutputDepth, 5);
  EXPECT_EQ(dialog.m_nCropRight, 300);
  EXPECT_EQ(dialog.m_bUseCrop, 1);
}

TEST_F(VideoAdvancedDialogTest, AStoredRectangleThatDoesNotFitTheSourceBecomesTheWholeFrame) {
  const std::string source = MakeBlueClip(dir);
  host.SetDlgItemText(IDC_EDIT_1, source.c_str());
  struct Case {
    int left, top, right, bottom;
    const char* shown;
  };
  // The first four rows fall back to the full 320 x 240 frame. The last is kept although its right
  // edge, 336, lies beyond 320: what counts is its size, 336 - 16 = 320 by 248 - 8 = 240, not its
  // position.
  const Case cases[] = {
      {0, 0, 400, 240, "Left: 0, Top: 0, Right: 320, Bottom: 240"},     // wider than the source
      {0, 0, 0, 0, "Left: 0, Top: 0, Right: 320, Bottom: 240"},         // no right or bottom edge
      {100, 0, 50, 240, "Left: 0, Top: 0, Right: 320, Bottom: 240"},    // right before left
      {0, 30, 320, 10, "Left: 0, Top: 0, Right: 320, Bottom: 240"},     // bottom above top
      {16, 8, 336, 248, "Left: 16, Top: 8, Right: 336, Bottom: 248"},   // as wide as the source: kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    CVideoAdvancedDialog dialog(&host);
    Seed(dialog);
    dialog.m_nCropLeft = c.left;
    dialog.m_nCropTop = c.top;
    dialog.m_nCropRight = c.right;
    dialog.m_nCropBottom = c.bottom;
    EXPECT_EQ(Run(dialog, [&](HWND w) {
                EXPECT_EQ(Text(dialog.m_resizePage.m_hWnd, IDC_CROP_TEXT), c.shown);
                Ok(w);
              }),
              IDOK);
    // The fitted rectangle is stored as well as shown: opening the dialog and pressing OK is
    // enough to replace the caller's values.
    EXPECT_EQ(CropOf(dialog), c.shown);
  }
}

// With no readable source the label shows zeros, but the members behind it stay, so OK hands back
// the seeded 10 and 200.
TEST_F(VideoAdvancedDialogTest, ASourceThatCannotBeOpenedDisablesTheCropButtonAndKeepsTheRectangle) {
  host.SetDlgItemText(IDC_EDIT_1, dir.File("missing.avi").c_str());
  CVideoAdvancedDialog dialog(&host);
  Seed(dialog);
  const INT_PTR result = Run(dialog, [&](HWND w) {
    HWND page = dialog.m_resizePage.m_hWnd;
    EXPECT_FALSE(Enabled(page, IDC_CROP_SELECT));
    EXPECT_EQ(Text(page, IDC_CROP_TEXT), "Left: 0, Top: 0, Right: 0, Bottom: 0");
    // The box starts checked from the seed, so this click clears it and m_bUseCrop comes back as
    // 0.
    seams::Click(Item(page, IDC_RESIZE_USE_CROP));
    EXPECT_FALSE(Checked(page, IDC_RESIZE_USE_CROP));
    Ok(w);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_nCropLeft, 10);
  EXPECT_EQ(dialog.m_nCropBottom, 200);
  EXPECT_EQ(dialog.m_bUseCrop, 0);
}

// Checking a radio from code sends no click, so the fallback radio is only a display: 7 and 9
// survive OK until the user clicks something.
TEST_F(VideoAdvancedDialogTest, UnknownModeAndDepthCheckTheDefaultRadioButKeepTheirValue) {
  CVideoAdvancedDialog dialog(&host);
  Seed(dialog);
  dialog.m_nResizeMode = 7;
  dialog.m_nInputDepth = 9;
  const INT_PTR result = Run(dialog, [&](HWND w) {
    EXPECT_TRUE(Checked(dialog.m_resizePage.m_hWnd, IDC_MODE_STRETCH));
    seams::PickItem(Item(w, IDC_OPTION_TAB), 1);
    EXPECT_TRUE(Checked(dialog.m_colourPage.m_hWnd, IDC_RGB8));
    Ok(w);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_nResizeMode, 7);
  EXPECT_EQ(dialog.m_nInputDepth, 9);

  // A click sets them.
  CVideoAdvancedDialog again(&host);
  Seed(again);
  again.m_nResizeMode = 7;
  again.m_nInputDepth = 9;
  Run(again, [&](HWND w) {
    seams::Click(Item(again.m_resizePage.m_hWnd, IDC_MODE_ASPECT_NO_BOX));
    seams::PickItem(Item(w, IDC_OPTION_TAB), 1);
    // This radio is already checked as the fallback for 9, yet clicking it still runs OnDepth,
    // which replaces 9 with 4.
    seams::Click(Item(again.m_colourPage.m_hWnd, IDC_RGB8));
    Ok(w);
  });
  EXPECT_EQ(again.m_nResizeMode, 3);
  EXPECT_EQ(again.m_nInputDepth, 4);
}

TEST_F(VideoAdvancedDialogTest, UseResizeEnablesTheSizeControlsAndTheSizeMenuSetsBothTexts) {
  CVideoAdvancedDialog dialog(&host);
  Seed(dialog);
  dialog.m_bResize = 0;
  const INT_PTR result = Run(dialog, [&](HWND w) {
    HWND page = dialog.m_resizePage.m_hWnd;
    const int sizeControls[] = {IDC_WIDTH, IDC_HEIGHT, IDC_SIZE_SELECT, IDC_MODE_STRETCH, IDC_MODE_CROP,
                                IDC_MODE_ASPECT, IDC_MODE_ASPECT_NO_BOX};
    // Streaming the id names the control that failed, which the loop would otherwise hide.
    for (int id : sizeControls) EXPECT_FALSE(Enabled(page, id)) << id;
    seams::Click(Item(page, IDC_RESIZE_USE_RESIZE));
    for (int id : sizeControls) EXPECT_TRUE(Enabled(page, id)) << id;
    // The menu's "720 x 576" item, as the menu sends it.
    ::SendMessage(page, WM_COMMAND, ID_SIZE_720X576, 0);
    EXPECT_EQ(Text(page, IDC_WIDTH), "720");
    EXPECT_EQ(Text(page, IDC_HEIGHT), "576");
    ::SendMessage(page, WM_COMMAND, ID_SIZE_176X112, 0);
    // A second size that differs in both numbers shows that each command replaces both texts.
    EXPECT_EQ(Text(page, IDC_WIDTH), "176");
    EXPECT_EQ(Text(page, IDC_HEIGHT), "112");
    Ok(w);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_bResize, 1);
  EXPECT_EQ(dialog.m_strWidth, "176");
}

TEST_F(VideoAdvancedDialogTest, EnterInAPageKeepsTheDialogOpenAndEscapeOrCancelStoresNothing) {
  CVideoAdvancedDialog dialog(&host);
  Seed(dialog);
  const INT_PTR result = Run(dialog, [&](HWND w) {
    HWND page = dialog.m_resizePage.m_hWnd;
    Type(page, IDC_WIDTH, "999");
    // Enter must not close the page by itself, which would leave an empty tab, while Escape below
    // must end the whole dialog.
    seams::PressKey(Item(page, IDC_WIDTH), VK_RETURN);
    EXPECT_TRUE(::IsWindowVisible(page));
    seams::PressKey(Item(page, IDC_WIDTH), VK_ESCAPE);
  });
  EXPECT_EQ(result, IDCANCEL);
  // Only OnOK copies page values into the dialog, so the typed 999 never reaches this member.
  EXPECT_EQ(dialog.m_strWidth, "352");

  CVideoAdvancedDialog other(&host);
  Seed(other);
  EXPECT_EQ(Run(other, [&](HWND w) {
              Type(other.m_resizePage.m_hWnd, IDC_WIDTH, "1");
              Cancel(w);
            }),
            IDCANCEL);
  EXPECT_EQ(other.m_strWidth, "352");
}

TEST_F(VideoAdvancedDialogTest, TheSelectButtonOpensTheSizeMenuUnderItself) {
  seams::EnablePopupMenuSeam();
  // The answer is queued before the click because the menu opens and returns inside the click
  // handler.
  seams::PushPopupMenuAnswer(ID_SIZE_720X576);
  CVideoAdvancedDialog dialog(&host);
  Seed(dialog);
  const INT_PTR result = Run(dialog, [&](HWND w) {
    HWND page = dialog.m_resizePage.m_hWnd;
    seams::Click(Item(page, IDC_SIZE_SELECT));
    EXPECT_EQ(Text(page, IDC_WIDTH), "720");
    EXPECT_EQ(Text(page, IDC_HEIGHT), "576");
    Ok(w);
    const auto calls = seams::TakePopupMenuCalls();
    ASSERT_EQ(calls.size(), 1u);
    // Ending a dialog does not destroy its windows at once, so the button's rectangle can still be
    // read here after Ok.
    RECT button{};
    ::GetWindowRect(Item(page, IDC_SIZE_SELECT), &button);
    EXPECT_EQ(calls[0].x, button.right - 10);
    EXPECT_EQ(calls[0].y, button.bottom);
    std::vector<std::string> texts;
    for (const auto& item : calls[0].items) texts.push_back(item.text);
    // Fourteen entries, one for each row of the size table in CResizePage::OnSizeCommand.
    ASSERT_EQ(texts.size(), 14u);
    EXPECT_EQ(texts.front(), "176 x 112");
    EXPECT_EQ(texts.back(), "1024 x 768");
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_strWidth, "720");
  EXPECT_EQ(dialog.m_strHeight, "576");
}

TEST_F(VideoAdvancedDialogTest, SelectRunsTheCropDialogAndTakesItsRectangleOnOk) {
  host.SetDlgItemText(IDC_EDIT_1, MakeBlueClip(dir).c_str());
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    CVideoAdvancedDialog dialog(&host);
    Seed(dialog);
    // Copied out inside the hook, because the page's window is gone once DoModal returns.
    std::string shown;
    // Two modal dialogs open here, one inside the other, and the hook runs for each. The address
    // tells them apart: the outer call clicks the select button, which calls the hook again for
    // the Crop dialog before that click returns.
    seams::SetModalHook([&](CDialog& d) {
      if (&d == &dialog) {
        HWND page = dialog.m_resizePage.m_hWnd;
        seams::Click(Item(page, IDC_CROP_SELECT));  // runs the Crop dialog
        shown = Text(page, IDC_CROP_TEXT);
        Ok(d.m_hWnd);
        return;
      }
      // The Crop dialog, seeded with the page's rectangle.
      EXPECT_EQ(Text(d.m_hWnd, IDC_CROP_LEFT), "10");
      EXPECT_EQ(Text(d.m_hWnd, IDC_CROP_BOTTOM), "200");
      // Default picks the whole frame, which differs from the seed on every edge, so the label
      // shows whether the choice was taken or dropped.
      seams::Click(Item(d.m_hWnd, IDC_CROP_DEFAULT));
      accept ? Ok(d.m_hWnd) : Cancel(d.m_hWnd);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // The hook holds references to locals of this loop pass, so it is removed before they go out
    // of scope.
    seams::SetModalHook(nullptr);
    if (accept) {
      EXPECT_EQ(shown, "Left: 0, Top: 0, Right: 320, Bottom: 240");
      EXPECT_EQ(dialog.m_nCropLeft, 0);
      EXPECT_EQ(dialog.m_nCropRight, 320);
    } else {
      EXPECT_EQ(shown, "Left: 10, Top: 20, Right: 300, Bottom: 200");
      EXPECT_EQ(dialog.m_nCropRight, 300);
    }
  }
}

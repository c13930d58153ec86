// The Image Settings dialog with its General and JPEG pages, headless, over a
// source made with ffmpeg.
#include "image_settings_dialog.h"
#include "options_resource.h"

#include "option_test_support.h"

using namespace option_tests;

namespace {

// Initialises COM inside the shared set-up and uninitialises it before the shared tear-down,
// keeping the calls paired for each test.
class ImageSettingsDialogTest : public OptionDialogTest {
protected:
  void SetUp() override {
    OptionDialogTest::SetUp();
    CoInitialize(nullptr);
  }
  void TearDown() override {
    CoUninitialize();
    OptionDialogTest::TearDown();
  }
  // Fills the dialog and both of its pages before DoModal creates their windows; tests override
  // single members after this call. The crop rectangle lies within the 320 x 240 clip, so a
  // readable source leaves it as it is.
  void Seed(CImageSettingsDialog& d, const char* format, const std::string& source) {
    d.m_strFormatName = format;
    d.m_bRadiosEnabled = 1;
    CImageGeneralPage& g = d.m_generalPage;
    g.m_strSourcePath = source.c_str();
    g.m_bFromSource = 1;
    g.m_nWidth = 200;
    g.m_nHeight = 150;
    g.m_bUseResize = 1;
    g.m_bUseCrop = 1;
    g.m_nCropLeft = 8;
    g.m_nCropTop = 6;
    g.m_nCropRight = 300;
    g.m_nCropBottom = 220;
    d.m_qualityPage.m_nQuality = 75;
  }
  TempDir dir;
};

// Asks the tab control itself, so the count is of the tabs the user sees.
int TabCount(HWND w) { return int(::SendMessage(Item(w, IDC_OPTION_TAB), TCM_GETITEMCOUNT, 0, 0)); }

}  // namespace

TEST_F(ImageSettingsDialogTest, OnlyJpegInUpperCaseAddsTheQualityTab) {
  // The format name has to match exactly: lower case, or a longer name that starts with JPEG,
  // leaves the General tab alone.
  const struct {
    const char* format;
    int tabs;
  } cases[] = {{"JPEG", 2}, {"jpeg", 1}, {"PNG", 1}, {"JPEG File Interchange", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    CImageSettingsDialog dialog;
    Seed(dialog, c.format, "");
    Run(dialog, [&](HWND w) {
      EXPECT_EQ(Text(w), "Image Settings");
      EXPECT_EQ(TabCount(w), c.tabs);
      // Without its tab the quality page has no window at all, so its handle is of use for JPEG
      // alone.
      EXPECT_EQ(::IsWindow(dialog.m_qualityPage.m_hWnd) != FALSE, c.tabs == 2);
      Cancel(w);
    });
  }
}

TEST_F(ImageSettingsDialogTest, SeedsTheGeneralPageAndOkReturnsWhatWasChosen) {
  CImageSettingsDialog dialog;
  Seed(dialog, "JPEG", MakeBlueClip(dir));
  const INT_PTR result = Run(dialog, [&](HWND w) {
    // The General page is a window of its own, and its controls are looked up in it, not in the
    // outer dialog.
    HWND g = dialog.m_generalPage.m_hWnd;
    EXPECT_TRUE(::IsWindowVisible(g));
    EXPECT_EQ(Text(g, IDC_WIDTH), "200");
    EXPECT_EQ(Text(g, IDC_HEIGHT), "150");
    EXPECT_TRUE(Checked(g, IDC_IMAGE_USE_RESIZE));
    EXPECT_TRUE(Checked(g, IDC_FROM_SOURCE));
    EXPECT_FALSE(Checked(g, IDC_FROM_DESTINATION));
    EXPECT_TRUE(Enabled(g, IDC_FROM_SOURCE));
    EXPECT_TRUE(Enabled(g, IDC_CROP_SELECT));
    EXPECT_EQ(Text(g, IDC_CROP_TEXT), "Left: 8, Top: 6, Right: 300, Bottom: 220");
    SaveImage(w, "image_settings_general_page");
    // 30000 is the largest size accepted; 30001 is refused in the range test below.
    Type(g, IDC_WIDTH, "30000");
    seams::Click(Item(g, IDC_FROM_DESTINATION));
    // Seeded as ticked, so this click clears the box and disables the crop button with it.
    seams::Click(Item(g, IDC_IMAGE_USE_CROP));
    EXPECT_FALSE(Enabled(g, IDC_CROP_SELECT));
    Ok(w);
  });
  EXPECT_EQ(result, IDOK);
  const CImageGeneralPage& g = dialog.m_generalPage;
  EXPECT_EQ(g.m_nWidth, 30000);
  EXPECT_EQ(g.m_nHeight, 150);
  EXPECT_EQ(g.m_bFromSource, 0);
  EXPECT_EQ(g.m_bUseCrop, 0);
  // Turning crop off clears the flag but keeps the rectangle. The quality likewise comes back as
  // seeded, though its page was not opened.
  EXPECT_EQ(g.m_nCropRight, 300);
  EXPECT_EQ(dialog.m_qualityPage.m_nQuality, 75);
}

TEST_F(ImageSettingsDialogTest, SizesOutsideTheRangeOrNotNumbersKeepTheDialogOpen) {
  // The first two are numbers one step outside either end of the range; the third isn't a number
  // and gets a different message.
  const struct {
    const char* width;
    const char* message;
  } cases[] = {
      {"30001", "Please enter an integer between 0 and 30000."},
      {"-1", "Please enter an integer between 0 and 30000."},
      {"wide", "Please enter an integer."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    CImageSettingsDialog dialog;
    Seed(dialog, "PNG", "");
    const INT_PTR result = Run(dialog, [&](HWND w) {
      HWND g = dialog.m_generalPage.m_hWnd;
      Type(g, IDC_WIDTH, c.width);
      Ok(w);
      // Takes the messages of the OK click out of the record, so the count after the next click
      // starts from zero.
      auto calls = seams::TakeMessageBoxCalls();
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].text, c.message);
      EXPECT_EQ(calls[0].type & MB_ICONMASK, UINT(MB_ICONEXCLAMATION));
      EXPECT_TRUE(::IsWindow(w));
      // Use Resize validates the same way.
      seams::Click(Item(g, IDC_IMAGE_USE_RESIZE));
      calls = seams::TakeMessageBoxCalls();
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].text, c.message);
      Cancel(w);
    });
    // The refused OK didn't end the run; the result comes from the Cancel click.
    EXPECT_EQ(result, IDCANCEL);
  }
}

TEST_F(ImageSettingsDialogTest, APresetFillsTheSizeWithoutTickingUseResize) {
  CImageSettingsDialog dialog;
  Seed(dialog, "BMP", "");
  // Overrides the seeded 1, so that the size controls start out disabled.
  dialog.m_generalPage.m_bUseResize = 0;
  const INT_PTR result = Run(dialog, [&](HWND w) {
    HWND g = dialog.m_generalPage.m_hWnd;
    for (int id : {IDC_WIDTH, IDC_HEIGHT, IDC_SIZE_SELECT}) EXPECT_FALSE(Enabled(g, id));
    // The preset menu's "160 x 120", as the menu sends it.
    ::SendMessage(g, WM_COMMAND, ID_IMSIZE_160X120, 0);
    // The preset writes into the fields even while they are disabled, and the second one below
    // replaces the first.
    EXPECT_EQ(Text(g, IDC_WIDTH), "160");
    EXPECT_EQ(Text(g, IDC_HEIGHT), "120");
    EXPECT_FALSE(Checked(g, IDC_IMAGE_USE_RESIZE));
    ::SendMessage(g, WM_COMMAND, ID_IMSIZE_180X135, 0);
    EXPECT_EQ(Text(g, IDC_WIDTH), "180");
    // Ticking the box enables the controls and keeps the preset's size, which OK then stores as
    // 180 x 135.
    seams::Click(Item(g, IDC_IMAGE_USE_RESIZE));
    for (int id : {IDC_WIDTH, IDC_HEIGHT, IDC_SIZE_SELECT}) EXPECT_TRUE(Enabled(g, id));
    Ok(w);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_generalPage.m_nWidth, 180);
  EXPECT_EQ(dialog.m_generalPage.m_nHeight, 135);
  EXPECT_EQ(dialog.m_generalPage.m_bUseResize, 1);
}

TEST_F(ImageSettingsDialogTest, TheImageSourceChoiceIsOfferedOnlyWhenAllowed) {
  for (int allowed : {0, 1}) {
    SCOPED_TRACE(allowed);
    CImageSettingsDialog dialog;
    Seed(dialog, "GIF", "");
    dialog.m_bRadiosEnabled = allowed;
    // Seeds the destination choice, to show that the radio buttons reflect the stored value even
    // when they can't be changed.
    dialog.m_generalPage.m_bFromSource = 0;
    Run(dialog, [&](HWND w) {
      HWND g = dialog.m_generalPage.m_hWnd;
      EXPECT_EQ(Enabled(g, IDC_FROM_SOURCE), allowed == 1);
      EXPECT_EQ(Enabled(g, IDC_FROM_DESTINATION), allowed == 1);
      EXPECT_TRUE(Checked(g, IDC_FROM_DESTINATION));
      Cancel(w);
    });
  }
}

TEST_F(ImageSettingsDialogTest, TheCropRectangleIsFittedToTheSourceOrShownAsZeros) {
  const std::string source = MakeBlueClip(dir);
  // An all-zero rectangle and one larger than the picture both become the full 320 x 240; one that
  // fits is left alone. For the missing file the text shows zeros and Select is disabled, yet OK
  // keeps the stored right of 100, which is why shown and stored values are listed apart.
  const struct {
    std::string path;
    int left, top, right, bottom;
    const char* shown;
    bool selectable;
    int storedRight;
  } cases[] = {
      {source, 0, 0, 0, 0, "Left: 0, Top: 0, Right: 320, Bottom: 240", true, 320},
      {source, 0, 0, 640, 480, "Left: 0, Top: 0, Right: 320, Bottom: 240", true, 320},
      {source, 20, 10, 100, 90, "Left: 20, Top: 10, Right: 100, Bottom: 90", true, 100},
      {dir.File("missing.avi"), 20, 10, 100, 90, "Left: 0, Top: 0, Right: 0, Bottom: 0", false, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    CImageSettingsDialog dialog;
    Seed(dialog, "TIFF", c.path);
    CImageGeneralPage& g = dialog.m_generalPage;
    g.m_nCropLeft = c.left;
    g.m_nCropTop = c.top;
    g.m_nCropRight = c.right;
    g.m_nCropBottom = c.bottom;
    // The page's window handle is read inside the hook because the window exists only while the
    // dialog runs.
    EXPECT_EQ(Run(dialog, [&](HWND w) {
                EXPECT_EQ(Text(g.m_hWnd, IDC_CROP_TEXT), c.shown);
                EXPECT_EQ(Enabled(g.m_hWnd, IDC_CROP_SELECT), c.selectable);
                Ok(w);
              }),
              IDOK);
    EXPECT_EQ(g.m_nCropRight, c.storedRight);
  }
}

TEST_F(ImageSettingsDialogTest, TheQualityPageShowsTheQualityAndOkStoresTheSlidersPosition) {
  CImageSettingsDialog dialog;
  Seed(dialog, "JPEG", "");
  const INT_PTR result = Run(dialog, [&](HWND w) {
    HWND q = dialog.m_qualityPage.m_hWnd;
    // For JPEG the page's window is created at the start but stays hidden until its tab is picked.
    EXPECT_FALSE(::IsWindowVisible(q));
    seams::PickItem(Item(w, IDC_OPTION_TAB), 1);
    EXPECT_TRUE(::IsWindowVisible(q));
    EXPECT_FALSE(::IsWindowVisible(dialog.m_generalPage.m_hWnd));
    EXPECT_EQ(::SendMessage(Item(q, IDC_QUALITY_SLIDER), TBM_GETPOS, 0, 0), 75);
    EXPECT_EQ(::SendMessage(Item(q, IDC_QUALITY_SLIDER), TBM_GETRANGEMAX, 0, 0), 100);
    EXPECT_EQ(Text(q, IDC_QUALITY_TEXT), "75");
    // Moving the slider updates the number beside it at once, and OK stores that position.
    seams::PickItem(Item(q, IDC_QUALITY_SLIDER), 42);
    EXPECT_EQ(Text(q, IDC_QUALITY_TEXT), "42");
    SaveImage(w, "image_settings_jpeg_page");
    Ok(w);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_qualityPage.m_nQuality, 42);
}

TEST_F(ImageSettingsDialogTest, TheSelectButtonOffersTheImagePresets) {
  // The menu seam must be on and its answer queued before the click, as the click opens the menu
  // and acts on the answer. The fixture resets the seams around each test, so neither carries
  // over.
  seams::EnablePopupMenuSeam();
  seams::PushPopupMenuAnswer(ID_IMSIZE_160X120);
  CImageSettingsDialog dialog;
  Seed(dialog, "PNG", "");
  const INT_PTR result = Run(dialog, [&](HWND w) {
    HWND g = dialog.m_generalPage.m_hWnd;
    seams::Click(Item(g, IDC_SIZE_SELECT));
    EXPECT_EQ(Text(g, IDC_WIDTH), "160");
    EXPECT_EQ(Text(g, IDC_HEIGHT), "120");
    const auto calls = seams::TakePopupMenuCalls();
    ASSERT_EQ(calls.size(), 1u);
    // The items are compared as one list, so a missing, extra or reordered preset fails the test.
    std::vector<std::string> texts;
    for (const auto& item : calls[0].items) texts.push_back(item.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"100 x 75", "120 x 90", "140 x 105", "160 x 120", "180 x 135",
                                                "200 x 150"}));
    Ok(w);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_generalPage.m_nWidth, 160);
}

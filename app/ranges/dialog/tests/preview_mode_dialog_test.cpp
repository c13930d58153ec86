// The playback options dialog, run modally and driven through its tabs.
#include "preview_mode_dialog.h"

#include <mfc/mfc.h>
#include <mfc/testing.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace mt = selvane::mfc::testing;

namespace {

TEST(PreviewModeDialog, EachTabShowsItsOwnPage) {
  mt::EnsureUi();
  // Also called at the end, so that the hook, which refers to locals of this test, does not
  // outlive it.
  mt::ResetSeams();
  CPreviewModeDialog dialog;
  // The expectations sit inside the hook, so this flag shows that they were reached at all.
  bool ran = false;
  mt::SetModalHook([&](CDialog&) {
    ran = true;
    CString caption;
    dialog.GetWindowText(caption);
    EXPECT_STREQ(caption.GetString(), "Preview mode");
    ASSERT_EQ(dialog.m_tabs.GetItemCount(), 4);
    // Gives one digit per page in tab order; "0010" means that only the third page is visible.
    auto visible = [&] {
      std::string v;
      for (auto& page : dialog.m_pages) v += page.IsWindowVisible() ? '1' : '0';
      return v;
    };
    EXPECT_EQ(visible(), "1000");
    EXPECT_TRUE(dialog.m_pages[0].GetDlgItem(IDC_STEP_BY_FRAME));
    mt::PickItem(dialog.m_tabs.GetSafeHwnd(), 2);
    EXPECT_EQ(visible(), "0010");
    EXPECT_TRUE(dialog.m_pages[2].GetDlgItem(IDC_INCLUDE_AUDIO));
    mt::PickItem(dialog.m_tabs.GetSafeHwnd(), 3);
    EXPECT_EQ(visible(), "0001");
    // Pages sit inside the tab control, 5 pixels in and 25 down.
    RECT tabs{}, page{};
    dialog.m_tabs.GetWindowRect(&tabs);
    dialog.m_pages[3].GetWindowRect(&page);
    EXPECT_EQ(page.left - tabs.left, 5);
    EXPECT_EQ(page.top - tabs.top, 25);
    // The picture is written only when a build directory is given; the checks do not depend on it.
    if (const char* b = std::getenv("SELVANE_BUILD_DIR")) {
      std::system((std::string("mkdir -p '") + b + "/test-output'").c_str());
      mt::SaveWindowImage(dialog.GetSafeHwnd(), (std::string(b) + "/test-output/preview_mode_dialog.png").c_str());
    }
    // Clicking OK ends the modal loop, which is why DoModal returns IDOK below.
    mt::Click(dialog.GetDlgItem(IDOK)->GetSafeHwnd());
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(ran);
  mt::ResetSeams();
}

}  // namespace

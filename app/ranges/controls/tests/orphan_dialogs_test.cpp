// The two dialog classes without a template of their own, each given a test
// template and driven as a user and a job would.
#include "orphan_dialogs.h"
#include "progress_protocol.h"

#include <mfc/testing.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace seams = selvane::mfc::testing;

namespace {

constexpr UINT kImageJobTemplate = 9101;
constexpr UINT kPageTemplate = 9102;

std::string Text(HWND dialog, int id) {
  char buffer[512] = {0};
  ::GetDlgItemText(dialog, id, buffer, sizeof buffer);
  return buffer;
}

bool Enabled(HWND dialog, int id) { return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE; }

class OrphanDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    seams::EnsureUi();
    seams::ResetSeams();
    seams::EnableMessageBoxSeam();
    seams::EnableFolderBrowserSeam();
  }
  void TearDown() override {
    // The hooks capture locals of their test by reference, so none may stay installed after it.
    seams::SetModalHook(nullptr);
    seams::ResetSeams();
  }
};

}  // namespace

TEST_F(OrphanDialogTest, BrowseButtonsReplaceTheirFolderOnlyWithAChoice) {
  // A writable array, because mkdtemp replaces the X's in place; from then on it holds the real
  // folder's path.
  char pattern[] = "/tmp/selvane-orphan-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string chosen = std::string(pattern) + "/clips";
  std::filesystem::create_directory(chosen);
  CFolderImageJobDialog dialog(kImageJobTemplate);
  dialog.m_firstFolder = pattern;
  dialog.m_secondFolder = "/srv/out";
  // The hook runs inside DoModal, while the dialog's window and controls exist. It has to call
  // EndDialog itself, or DoModal would not return.
  seams::SetModalHook([&](CDialog& d) {
    const HWND w = d.GetSafeHwnd();
    // Only one answer is queued, so the second browse below finds none and counts as cancelled.
    seams::PushFolderBrowserAnswer(true, chosen);
    seams::Click(::GetDlgItem(w, IDC_IMAGEJOB_BROWSE_FIRST));
    EXPECT_EQ(Text(w, IDC_IMAGEJOB_FIRST_FOLDER), chosen);
    // A typed folder is taken before the browser opens on it; a cancel keeps it.
    ::SetDlgItemText(w, IDC_IMAGEJOB_SECOND_FOLDER, pattern);
    seams::Click(::GetDlgItem(w, IDC_IMAGEJOB_BROWSE_SECOND));
    EXPECT_EQ(Text(w, IDC_IMAGEJOB_SECOND_FOLDER), pattern);
    EXPECT_EQ(Text(w, IDC_IMAGEJOB_FIRST_FOLDER), chosen);
    d.EndDialog(IDCANCEL);
  });
  dialog.DoModal();
  const auto calls = seams::TakeFolderBrowserCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].title, "Please select a folder");
  EXPECT_STREQ(dialog.m_firstFolder.GetString(), chosen.c_str());
  // The browser opens on the folder the field held before the choice, not on the one chosen.
  EXPECT_EQ(calls[0].initialSelection, pattern);
  EXPECT_EQ(calls[1].initialSelection, pattern);
  std::filesystem::remove_all(pattern);
  // The member began as "/srv/out". It changed although the browser was cancelled and the dialog
  // ended with IDCANCEL, because the click on the button had already taken over the typed text.
  EXPECT_STREQ(dialog.m_secondFolder.GetString(), pattern);
}

TEST_F(OrphanDialogTest, CheckBoxesEnableTheirControls) {
  CFolderImageJobDialog dialog(kImageJobTemplate);
  seams::SetModalHook([&](CDialog& d) {
    const HWND w = d.GetSafeHwnd();
    // The box starts unchecked, so the first click enables the option and the second disables it
    // again.
    seams::Click(::GetDlgItem(w, IDC_IMAGEJOB_CHECK));
    EXPECT_TRUE(Enabled(w, IDC_IMAGEJOB_OPTION));
    seams::Click(::GetDlgItem(w, IDC_IMAGEJOB_CHECK));
    EXPECT_FALSE(Enabled(w, IDC_IMAGEJOB_OPTION));
    d.EndDialog(IDCANCEL);
  });
  dialog.DoModal();

  COptionEnablePage page(kPageTemplate);
  // Opens the page with its box checked; the two clicks below bring it back to that state, which
  // is why the option is still 1 after IDOK.
  page.m_bOption = 1;
  seams::SetModalHook([&](CDialog& d) {
    const HWND w = d.GetSafeHwnd();
    seams::Click(::GetDlgItem(w, IDC_OPTIONPAGE_CHECK));  // now off
    EXPECT_FALSE(Enabled(w, IDC_OPTIONPAGE_FIRST));
    EXPECT_FALSE(Enabled(w, IDC_OPTIONPAGE_SECOND));
    seams::Click(::GetDlgItem(w, IDC_OPTIONPAGE_CHECK));
    EXPECT_TRUE(Enabled(w, IDC_OPTIONPAGE_FIRST));
    EXPECT_TRUE(Enabled(w, IDC_OPTIONPAGE_SECOND));
    d.EndDialog(IDOK);
  });
  page.DoModal();
  EXPECT_EQ(page.m_bOption, 1);
}

TEST_F(OrphanDialogTest, FollowsTheImageCountOfAJobAndItsEnd) {
  CFolderImageJobDialog dialog(kImageJobTemplate);
  // Set by hand, as no job is started here, so that the end message has something to clear.
  dialog.m_bRunning = TRUE;
  seams::SetModalHook([&](CDialog& d) {
    const HWND w = d.GetSafeHwnd();
    const HWND bar = ::GetDlgItem(w, IDC_IMAGEJOB_PROGRESS);
    // Other field codes leave the bar alone; every message answers 0.
    EXPECT_EQ(::SendMessage(w, WM_JOB_SETRANGE, JOB_FIELD_IMAGES + 1, 99), 0);
    EXPECT_EQ(::SendMessage(w, WM_JOB_SETRANGE, JOB_FIELD_IMAGES, 10), 0);
    // With FALSE the bar returns its upper limit; 10 shows that the 99 sent for another field was
    // not used.
    EXPECT_EQ(::SendMessage(bar, PBM_GETRANGE, FALSE, 0), 10);
    EXPECT_EQ(::SendMessage(w, WM_JOB_SETPOS, JOB_FIELD_IMAGES, 3), 0);
    EXPECT_EQ(::SendMessage(bar, PBM_GETPOS, 0, 0), 3);
    EXPECT_EQ(Text(w, IDC_IMAGEJOB_PROGRESS_TEXT), "Image created 3 of 10");
    EXPECT_EQ(::SendMessage(w, WM_JOB_RESETPOS, JOB_FIELD_IMAGES, 0), 0);
    // A reset message for the images field is answered but leaves the bar at 3.
    EXPECT_EQ(::SendMessage(bar, PBM_GETPOS, 0, 0), 3);
    EXPECT_EQ(::SendMessage(w, WM_JOB_FINISHED, 0, 0), 0);
    EXPECT_EQ(Text(w, IDC_IMAGEJOB_RUN), "Run");
    std::filesystem::create_directories(SELVANE_TEST_OUTPUT_DIR);
    seams::SaveWindowImage(w, SELVANE_TEST_OUTPUT_DIR "/folder_image_job_dialog.png");
    d.EndDialog(IDOK);
  });
  dialog.DoModal();
  EXPECT_FALSE(dialog.m_bRunning);
  EXPECT_EQ(dialog.m_nImageTotal, 10);
}

TEST_F(OrphanDialogTest, ClosingAsksTheJobToStopOnceAndKeepsTheWindow) {
  CFolderImageJobDialog dialog(kImageJobTemplate);
  std::atomic<LONG> abort{0};
  // The dialog keeps only the address, so the flag must outlive DoModal.
  dialog.m_pJobAbortFlag = &abort;
  seams::SetModalHook([&](CDialog& d) {
    const HWND w = d.GetSafeHwnd();
    seams::CloseBox(w);
    EXPECT_TRUE(::IsWindow(w));
    EXPECT_EQ(abort.load(), 1);
    // Put back to 0 so that a second request would be visible; the dialog has to remember by
    // itself that it already asked.
    abort = 0;
    seams::CloseBox(w);  // already asked: the flag is not set again
    EXPECT_EQ(abort.load(), 0);
    // The close box only asks the job to stop, so the test has to end the dialog itself.
    d.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(dialog.m_bStopRequested);
}

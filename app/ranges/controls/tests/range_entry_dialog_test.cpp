// The range entry dialog, headless, typed into as a user would.
#include "range_entry_dialog.h"

#include <mfc/testing.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace seams = selvane::mfc::testing;

namespace {

// Text longer than 255 characters is cut to fit the buffer and its terminating null.
std::string Text(HWND dialog, int id) {
  char buffer[256] = {0};
  ::GetDlgItemText(dialog, id, buffer, sizeof buffer);
  return buffer;
}

// The values are text and not numbers, so that entries outside a field's range can be typed as
// well.
struct Fields {
  const char* hours;
  const char* minutes;
  const char* seconds;
  const char* milliseconds;
};

// The field is emptied first, because typed characters join whatever the edit control already
// holds.
void Type(HWND dialog, UINT id, const char* text) {
  ::SetDlgItemText(dialog, id, "");
  seams::TypeText(::GetDlgItem(dialog, id), text);
}

void TypeBegin(HWND dialog, const Fields& f) {
  Type(dialog, IDC_BEGIN_HOURS, f.hours);
  Type(dialog, IDC_BEGIN_MINUTES, f.minutes);
  Type(dialog, IDC_BEGIN_SECONDS, f.seconds);
  Type(dialog, IDC_BEGIN_MSECONDS, f.milliseconds);
}

void TypeEnd(HWND dialog, const Fields& f) {
  Type(dialog, IDC_END_HOURS, f.hours);
  Type(dialog, IDC_END_MINUTES, f.minutes);
  Type(dialog, IDC_END_SECONDS, f.seconds);
  Type(dialog, IDC_END_MSECONDS, f.milliseconds);
}

class RangeEntryDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    seams::EnsureUi();
    seams::ResetSeams();
    seams::EnableMessageBoxSeam();
  }
  void TearDown() override {
    // The hooks capture locals of a test by reference. Clearing the hook here keeps a later dialog
    // from calling into variables that no longer exist.
    seams::SetModalHook(nullptr);
    seams::ResetSeams();
  }
};

}  // namespace

TEST_F(RangeEntryDialogTest, ShowsTheRowsTimesFieldByFieldAndWritesThemBackOnOk) {
  CRangeEntryDialog dialog;
  dialog.m_beginText = "01:02:03.450";
  dialog.m_endText = "1:2:4";  // no milliseconds: that field stays 0
  std::string shown[8];
  // The hook runs inside DoModal, so what it reads is stored in locals and compared after the
  // dialog has closed.
  seams::SetModalHook([&](CDialog& d) {
    const HWND w = d.GetSafeHwnd();
    const UINT ids[8] = {IDC_BEGIN_HOURS, IDC_BEGIN_MINUTES, IDC_BEGIN_SECONDS, IDC_BEGIN_MSECONDS,
                         IDC_END_HOURS,   IDC_END_MINUTES,   IDC_END_SECONDS,   IDC_END_MSECONDS};
    for (int i = 0; i < 8; ++i) shown[i] = Text(w, ids[i]);
    char caption[64] = {0};
    ::GetWindowText(w, caption, sizeof caption);
    EXPECT_STREQ(caption, "Range");
    // Replaces the 450 shown so far. On OK the single digit is padded to two places and becomes
    // .05, while the untouched end field turns 0 into .000.
    Type(w, IDC_BEGIN_MSECONDS, "5");
    std::filesystem::create_directories(SELVANE_TEST_OUTPUT_DIR);
    seams::SaveWindowImage(w, SELVANE_TEST_OUTPUT_DIR "/range_entry_dialog.png");
    seams::Click(::GetDlgItem(w, IDOK));
  });
  ASSERT_EQ(dialog.DoModal(), IDOK);
  // Leading zeros are dropped on the way in: 01:02:03.450 shows as 1, 2, 3 and 450.
  const std::string expected[8] = {"1", "2", "3", "450", "1", "2", "4", "0"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(shown[i], expected[i]) << i;
  // The begin keeps two-digit milliseconds, the end three.
  EXPECT_STREQ(dialog.m_beginText.GetString(), "01:02:03.05");
  EXPECT_STREQ(dialog.m_endText.GetString(), "01:02:04.000");
  EXPECT_TRUE(seams::TakeMessageBoxCalls().empty());
}

TEST_F(RangeEntryDialogTest, ComparesTheTimesOnlyAfterEveryFieldIsValid) {
  struct Case {
    const char* name;
    Fields begin, end;
    bool accepted;
    const char* message;  // expected box text, or null
  };
  // The case with 25 hours also begins after its end, yet it expects the range message alone. That
  // is what shows the fields being checked before the two times are compared.
  const Case cases[] = {
      {"equal times", {"0", "0", "1", "5"}, {"0", "0", "1", "5"}, true, nullptr},
      {"begin after end", {"0", "0", "2", "0"}, {"0", "0", "1", "0"}, false,
       "First value has to be less that End value."},
      {"hours beyond 24", {"25", "0", "0", "0"}, {"0", "0", "1", "0"}, false,
       "Please enter an integer between 0 and 24."},
      {"milliseconds beyond 999", {"0", "0", "0", "0"}, {"0", "0", "1", "1000"}, false,
       "Please enter an integer between 0 and 999."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRangeEntryDialog dialog;
    bool stayedOpen = false;
    std::vector<seams::MessageBoxCall> boxes;
    seams::SetModalHook([&](CDialog& d) {
      const HWND w = d.GetSafeHwnd();
      TypeBegin(w, c.begin);
      TypeEnd(w, c.end);
      seams::Click(::GetDlgItem(w, IDOK));
      // The boxes are collected while the dialog is still open, because whether one appeared
      // decides if it must be cancelled.
      boxes = seams::TakeMessageBoxCalls();
      // A refused entry keeps the dialog; the user then cancels it.
      stayedOpen = !boxes.empty() && ::IsWindowVisible(w);
      // Without this click a refused dialog would stay in its modal loop and DoModal would not
      // return. An accepted one has already been closed by OK.
      if (!boxes.empty()) seams::Click(::GetDlgItem(w, IDCANCEL));
    });
    const INT_PTR result = dialog.DoModal();
    if (c.accepted) {
      EXPECT_EQ(result, IDOK);
      EXPECT_TRUE(boxes.empty());
    } else {
      EXPECT_TRUE(stayedOpen);
      EXPECT_EQ(result, IDCANCEL);
      // Exactly one box means that checking stops at the first fault. The ASSERT also guards the
      // access to boxes[0].
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.message);
      EXPECT_TRUE(boxes[0].type & MB_ICONEXCLAMATION);
    }
  }
}

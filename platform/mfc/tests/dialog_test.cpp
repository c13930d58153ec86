// Dialogs from the tests' own templates, driven by control id as a user would.
#include <mfc/mfc.h>
#include <mfc/testing.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "test_resource.h"

namespace seams = selvane::mfc::testing;

// Runs dialogs from resource templates and checks data exchange, keyboard routing, messages from
// other threads, timers, the standard controls and rendering. DoModal blocks, so most checks run
// in a callback inside the modal loop, and that callback has to bring the dialog to an end or
// DoModal does not return. The test dialog writes what reaches its handlers into a list of
// strings, which is compared inside the loop or after it. Members set before DoModal decide what
// the controls show first, and a few switches add a nested page, a range check or focus events.
// Message boxes are recorded instead of shown, so a failed exchange does not wait for a user.
CWinApp& TestApp();

namespace {

// Both stay clear of the first few values after WM_USER, which dialogs use for their own messages
// such as DM_GETDEFID.
constexpr UINT WM_PING = WM_USER + 50;
constexpr UINT WM_FINISH = WM_USER + 51;

// A modeless child dialog that counts what reaches it. OK and Cancel must not get to the base
// unasked, because EndDialog on a modeless dialog only hides it.
class CPage : public CDialog {
 public:
  CPage() : CDialog(IDD_PAGE) {}
  int swallowedOk = 0;
  int cancels = 0;
  int buttonClicks = 0;

 protected:
  // Enter without a control window never ends a page.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    // lParam is the handle of the control that sent the command. A real OK button would have one
    // and go on to the base.
    if (LOWORD(wParam) == IDOK && lParam == 0) {
      ++swallowedOk;
      return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
  }
  // Does not call the base, so Escape leaves the page open.
  void OnCancel() override { ++cancels; }
  afx_msg void OnPageButton() { ++buttonClicks; }
 public:
  std::vector<CSize> sizes;  // every WM_SIZE
 protected:
  afx_msg void OnSize(UINT, int cx, int cy) { sizes.emplace_back(cx, cy); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPage, CDialog)
ON_BN_CLICKED(IDC_PAGE_BUTTON, OnPageButton)
ON_WM_SIZE()
END_MESSAGE_MAP()

class CTestDialog : public CDialog {
 public:
  CTestDialog() : CDialog(IDD_TEST) {}

  CString m_name = "first";
  // The start values are chosen to show up in the controls: m_radio 1 checks the second button,
  // m_kind 2 selects the third entry, and m_pattern is a text the list does not hold.
  int m_count = 3;
  UINT m_length = 10;
  int m_flag = 1;
  int m_radio = 1;
  int m_kind = 2;
  CString m_pattern = "*.mov";
  // These switches are off by default. m_withPage is read once in OnInitDialog and must be set
  // before DoModal; the other two are read whenever an exchange or a focus change happens.
  bool m_checkRange = false;
  bool m_withPage = false;
  bool m_trackFocus = false;

  CProgressCtrl m_progress;
  CSliderCtrl m_slider;
  CTabCtrl m_tabs;
  CButton m_run;
  CPage m_page;

  std::vector<std::string> events;
  // The thread that ran OnPing, to be compared with the thread that runs the modal loop.
  std::thread::id pingThread;
  // Runs last in OnInitDialog, when the controls are attached and filled. If empty it is skipped.
  std::function<void(CTestDialog&)> onInit;

 protected:
  // The same calls serve both directions: UpdateData(FALSE) writes members to controls and
  // UpdateData(TRUE) reads them back. A field that fails ends the exchange there, so the fields
  // after it are not read.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, IDC_PROGRESS, m_progress);
    DDX_Control(dx, IDC_SLIDER, m_slider);
    DDX_Control(dx, IDC_TABS, m_tabs);
    DDX_Control(dx, IDOK, m_run);
    DDX_Text(dx, IDC_NAME, m_name);
    DDX_Text(dx, IDC_COUNT, m_count);
    // Has to follow the DDX_Text of the same field directly, because a failed check puts the focus
    // on the field exchanged last.
    if (m_checkRange) DDV_MinMaxInt(dx, m_count, 1, 10);
    DDX_Text(dx, IDC_LENGTH, m_length);
    DDX_Check(dx, IDC_FLAG, m_flag);
    // Takes the first button of the group; the member is an index counted from it, and -1 means
    // that none is checked.
    DDX_Radio(dx, IDC_RADIO_A, m_radio);
    DDX_CBIndex(dx, IDC_KIND, m_kind);
    DDX_CBString(dx, IDC_PATTERN, m_pattern);
  }
  BOOL OnInitDialog() override {
    // Must come first: the exchange it runs attaches m_tabs to its control, and InsertItem needs
    // that.
    CDialog::OnInitDialog();
    m_tabs.InsertItem(0, "Video");
    m_tabs.InsertItem(1, "Audio");
    if (m_withPage) {
      m_page.Create(IDD_PAGE, this);
      m_page.MoveWindow(11, 160, 300, 60);
      m_page.ShowWindow(SW_SHOW);
    }
    if (onInit) onInit(*this);
    return TRUE;
  }
  // Recorded before the base runs the exchange, so the entry is there even when the exchange fails
  // and the dialog stays open.
  void OnOK() override {
    events.push_back("OnOK");
    CDialog::OnOK();
  }
  void OnCancel() override {
    events.push_back("OnCancel");
    CDialog::OnCancel();
  }
  afx_msg LRESULT OnPing(WPARAM wParam, LPARAM) {
    pingThread = std::this_thread::get_id();
    return static_cast<LRESULT>(wParam * 2);
  }
  // Ends the dialog directly with the wanted result, so neither OnOK nor OnCancel shows up in the
  // events.
  afx_msg LRESULT OnFinish(WPARAM wParam, LPARAM) {
    EndDialog(static_cast<int>(wParam));
    return 0;
  }
  afx_msg void OnFlag() { events.push_back("flag"); }
  // Reads the selection while the notification is handled, which shows that the new entry is
  // already current by then.
  afx_msg void OnKindChange() { events.push_back("kind:" + std::to_string(SendDlgItemMessage(IDC_KIND, CB_GETCURSEL))); }
  afx_msg void OnPatternEdit() { events.push_back("pattern edit"); }
  // Focus also moves when the dialog opens and closes. Without the switch those moves would appear
  // in the events of other tests.
  afx_msg void OnNameFocus() {
    if (m_trackFocus) events.push_back("name focus");
  }
  afx_msg void OnNameKill() {
    if (m_trackFocus) events.push_back("name kill");
  }
  afx_msg void OnWide() { events.push_back("wide"); }
  afx_msg void OnNote() { events.push_back("note"); }
  afx_msg void OnTabChange(NMHDR* nm, LRESULT* result) {
    events.push_back("tab:" + std::to_string(m_tabs.GetCurSel()) + " from " + std::to_string(nm->idFrom));
    *result = 0;
  }
  afx_msg void OnTimer(UINT_PTR id) { events.push_back("timer:" + std::to_string(id)); }
  // Records the code, the thumb position, the sender's id (0 if there is no control) and the
  // slider's own position, so the message and the control can be compared.
  afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
    events.push_back("hscroll:" + std::to_string(code) + ":" + std::to_string(pos) + ":" +
                     std::to_string(bar ? bar->GetDlgCtrlID() : 0) + ":" + std::to_string(m_slider.GetPos()));
  }
  afx_msg void OnSysCommand(UINT id, LPARAM lParam) {
    // The system uses the low four bits of a system command itself, so they are masked off. 16 is
    // 0x10 and survives the mask, which an id below 16 would not.
    if ((id & 0xFFF0) == 16) {
      events.push_back("about");
      return;
    }
    CDialog::OnSysCommand(id, lParam);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestDialog, CDialog)
ON_MESSAGE(WM_PING, OnPing)
ON_MESSAGE(WM_FINISH, OnFinish)
ON_BN_CLICKED(IDC_FLAG, OnFlag)
ON_CBN_SELCHANGE(IDC_KIND, OnKindChange)
ON_CBN_EDITCHANGE(IDC_PATTERN, OnPatternEdit)
ON_EN_SETFOCUS(IDC_NAME, OnNameFocus)
ON_EN_KILLFOCUS(IDC_NAME, OnNameKill)
ON_BN_CLICKED(IDC_WIDE, OnWide)
ON_STN_CLICKED(IDC_NOTE, OnNote)
ON_NOTIFY(TCN_SELCHANGE, IDC_TABS, OnTabChange)
ON_WM_TIMER()
ON_WM_HSCROLL()
ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

std::string Text(HWND dlg, int id) {
  // Longer text is cut to 255 characters and the closing null.
  char buf[256];
  GetDlgItemText(dlg, id, buf, sizeof buf);
  return buf;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    seams::EnsureUi();
    seams::ResetSeams();
    seams::EnableMessageBoxSeam();
  }
  void TearDown() override { seams::ResetSeams(); }
  // Runs dlg modally with body run inside the modal loop.
  INT_PTR Run(CTestDialog& dlg, std::function<void(CTestDialog&)> body) {
    // The hook gets each modal dialog that starts, so the address check keeps the body from
    // running for a nested one.
    seams::SetModalHook([&dlg, body](CDialog& d) {
      if (&d == &dlg) body(dlg);
    });
    INT_PTR r = dlg.DoModal();
    // The hook holds a reference to dlg and must be gone before the caller's dialog is destroyed.
    seams::SetModalHook(nullptr);
    return r;
  }
};

TEST_F(DialogTest, DataExchangeShowsTheMembersAndReadsBackWhatTheUserTyped) {
  CTestDialog dlg;
  bool looked = false;
  INT_PTR r = Run(dlg, [&](CTestDialog& d) {
    HWND h = d.m_hWnd;
    looked = true;
    EXPECT_EQ(Text(h, IDC_NAME), "first");
    EXPECT_EQ(Text(h, IDC_COUNT), "3");
    EXPECT_EQ(Text(h, IDC_LENGTH), "10");
    EXPECT_EQ(IsDlgButtonChecked(h, IDC_FLAG), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(h, IDC_RADIO_B), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(h, IDC_RADIO_A), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(SendDlgItemMessage(h, IDC_KIND, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(Text(h, IDC_KIND), "Frames");
    // The sorted combo lists its template data in order; a text it lacks stays as it is.
    CComboBox* pattern = static_cast<CComboBox*>(d.GetDlgItem(IDC_PATTERN));
    ASSERT_EQ(pattern->GetCount(), 3);
    CString item;
    pattern->GetLBText(0, item);
    EXPECT_EQ(item, "*.*");
    pattern->GetLBText(1, item);
    EXPECT_EQ(item, "*.avi");
    pattern->GetLBText(2, item);
    EXPECT_EQ(item, "*.bmp");
    EXPECT_EQ(Text(h, IDC_PATTERN), "*.mov");

    seams::TypeText(GetDlgItem(h, IDC_NAME), "second name");
    // Blanks around the number and a minus sign are accepted for an int.
    seams::TypeText(GetDlgItem(h, IDC_COUNT), " -42 ");
    // The largest value a 32-bit UINT can hold.
    seams::TypeText(GetDlgItem(h, IDC_LENGTH), "4294967295");
    seams::Click(GetDlgItem(h, IDC_FLAG));
    seams::Click(GetDlgItem(h, IDC_RADIO_C));
    seams::PickItem(GetDlgItem(h, IDC_KIND), 0);
    seams::TypeText(GetDlgItem(h, IDC_PATTERN), "*.av");
    // A radio button of the group unchecks the others.
    EXPECT_EQ(IsDlgButtonChecked(h, IDC_RADIO_B), static_cast<UINT>(BST_UNCHECKED));
    // Reads everything into the members while the dialog is open; Enter below runs the exchange
    // once more through OnOK.
    ASSERT_TRUE(d.UpdateData(TRUE));
    // Writing back keeps the typed pattern, not the longer item that starts with it.
    ASSERT_TRUE(d.UpdateData(FALSE));
    EXPECT_EQ(Text(h, IDC_PATTERN), "*.av");
    seams::PressKey(GetDlgItem(h, IDC_NAME), VK_RETURN);  // "Run" is the default button
  });
  ASSERT_TRUE(looked);
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(dlg.m_name, "second name");
  EXPECT_EQ(dlg.m_count, -42);
  EXPECT_EQ(dlg.m_length, 4294967295u);
  EXPECT_EQ(dlg.m_flag, 0);
  EXPECT_EQ(dlg.m_radio, 2);
  EXPECT_EQ(dlg.m_kind, 0);
  EXPECT_EQ(dlg.m_pattern, "*.av");
  // The radio button and the plain text fields leave no entry, because the map has no handlers for
  // them.
  std::vector<std::string> expected = {"flag", "kind:0", "pattern edit", "OnOK"};
  EXPECT_EQ(dlg.events, expected);
  // The window is gone after DoModal, and the control members are detached along with it.
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  EXPECT_EQ(dlg.m_progress.m_hWnd, nullptr);
  EXPECT_TRUE(seams::TakeMessageBoxCalls().empty());
}

TEST_F(DialogTest, AnIndexOutsideTheListLeavesNoSelectionAndReadsBackMinusOne) {
  CTestDialog dlg;
  // The group has three buttons, so index 7 matches none of them; 9 lies beyond the combo's list
  // in the same way.
  dlg.m_radio = 7;
  dlg.m_kind = 9;
  INT_PTR r = Run(dlg, [](CTestDialog& d) {
    HWND h = d.m_hWnd;
    for (int id : {IDC_RADIO_A, IDC_RADIO_B, IDC_RADIO_C})
      EXPECT_EQ(IsDlgButtonChecked(h, id), static_cast<UINT>(BST_UNCHECKED)) << id;
    EXPECT_EQ(SendDlgItemMessage(h, IDC_KIND, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(Text(h, IDC_KIND), "");
    // Set to valid values first, so the -1 found at the end must come from the exchange and not
    // from an untouched member.
    d.m_radio = 0;
    d.m_kind = 0;
    ASSERT_TRUE(d.UpdateData(TRUE));
    d.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(r, IDCANCEL);
  EXPECT_EQ(dlg.m_radio, -1);
  EXPECT_EQ(dlg.m_kind, -1);
}

TEST_F(DialogTest, AFailedExchangeShowsTheFrameworkTextFocusesTheFieldAndStops) {
  // The two long numbers are just out of range: 2147483648 is one more than an int holds,
  // 4294967296 one more than a UINT. With range set, 12 and 0 are valid integers that only the
  // check for 1 to 10 rejects.
  struct Case {
    int field;
    const char* typed;
    bool range;
    const char* message;
  } cases[] = {
      {IDC_COUNT, "abc", false, "Please enter an integer."},
      {IDC_COUNT, "", false, "Please enter an integer."},
      {IDC_COUNT, "2147483648", false, "Please enter an integer."},
      {IDC_COUNT, "1 2", false, "Please enter an integer."},
      {IDC_LENGTH, "-4", false, "Please enter a positive integer."},
      {IDC_LENGTH, "4294967296", false, "Please enter a positive integer."},
      {IDC_LENGTH, "7x", false, "Please enter a positive integer."},
      {IDC_COUNT, "12", true, "Please enter an integer between 1 and 10."},
      {IDC_COUNT, "0", true, "Please enter an integer between 1 and 10."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    CTestDialog dlg;
    dlg.m_checkRange = c.range;
    INT_PTR r = Run(dlg, [&](CTestDialog& d) {
      HWND h = d.m_hWnd;
      seams::TypeText(GetDlgItem(h, c.field), c.typed);
      // Moves the focus away first, so finding it on the field afterwards shows that the failed
      // exchange put it there.
      SetFocus(GetDlgItem(h, IDC_NAME));
      EXPECT_FALSE(d.UpdateData(TRUE));
      EXPECT_EQ(GetFocus(), GetDlgItem(h, c.field));
      // Enter runs OnOK, whose exchange fails the same way: the dialog stays.
      seams::PressKey(GetDlgItem(h, IDC_NAME), VK_RETURN);
      EXPECT_TRUE(IsWindow(h));
      d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(r, IDCANCEL);
    auto calls = seams::TakeMessageBoxCalls();
    // One box from the direct UpdateData and one from Enter.
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) {
      EXPECT_EQ(call.text, c.message);
      EXPECT_EQ(call.type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
    }
    // The direct UpdateData does not go through OnOK, so there is one entry for two failures.
    EXPECT_EQ(dlg.events, std::vector<std::string>{"OnOK"});
    EXPECT_EQ(dlg.m_name, "first");  // the members keep what they had before the failing field
  }
}

TEST_F(DialogTest, EnterAndEscapeGoToTheInnermostDialogHoldingTheFocus) {
  CTestDialog dlg;
  dlg.m_withPage = true;
  INT_PTR r = Run(dlg, [](CTestDialog& d) {
    HWND page = d.m_page.m_hWnd;
    HWND pageEdit = GetDlgItem(page, IDC_PAGE_EDIT);
    SetFocus(pageEdit);
    seams::PressKey(pageEdit, VK_RETURN);
    seams::PressKey(pageEdit, VK_ESCAPE);
    // Enter in the page's edit arrives there as IDOK without a control handle, which the page
    // counts and drops.
    EXPECT_EQ(d.m_page.swallowedOk, 1);
    EXPECT_EQ(d.m_page.cancels, 1);
    // Nothing has reached the outer dialog, although it runs the modal loop.
    EXPECT_TRUE(d.events.empty());
    EXPECT_TRUE(IsWindow(d.m_hWnd));
    // A notification reaches the page, its direct parent, and not the dialog.
    seams::Click(GetDlgItem(page, IDC_PAGE_BUTTON));
    EXPECT_EQ(d.m_page.buttonClicks, 1);
    // Enter on a focused push button of the page clicks that button.
    SetFocus(GetDlgItem(page, IDC_PAGE_BUTTON));
    seams::PressKey(GetDlgItem(page, IDC_PAGE_BUTTON), VK_RETURN);
    EXPECT_EQ(d.m_page.buttonClicks, 2);
    // In the dialog itself Escape ends it through OnCancel.
    SetFocus(GetDlgItem(d.m_hWnd, IDC_NAME));
    seams::PressKey(GetDlgItem(d.m_hWnd, IDC_NAME), VK_ESCAPE);
  });
  EXPECT_EQ(r, IDCANCEL);
  EXPECT_EQ(dlg.events, std::vector<std::string>{"OnCancel"});
  EXPECT_EQ(dlg.m_page.m_hWnd, nullptr);  // destroyed with its parent
}

TEST_F(DialogTest, EnterOnAFocusedPushButtonAndTheCloseBoxEndTheDialog) {
  {
    CTestDialog dlg;
    INT_PTR r = Run(dlg, [](CTestDialog& d) {
      HWND close = GetDlgItem(d.m_hWnd, IDCANCEL);
      SetFocus(close);
      // The focused button wins over the default button: Enter gives OnCancel here, not OnOK.
      seams::PressKey(close, VK_RETURN);
    });
    EXPECT_EQ(r, IDCANCEL);
    EXPECT_EQ(dlg.events, std::vector<std::string>{"OnCancel"});
  }
  {
    CTestDialog dlg;
    INT_PTR r = Run(dlg, [](CTestDialog& d) { seams::CloseBox(d.m_hWnd); });
    EXPECT_EQ(r, IDCANCEL);
    EXPECT_EQ(dlg.events, std::vector<std::string>{"OnCancel"});
  }
  {
    // A disabled default button only beeps.
    CTestDialog dlg;
    INT_PTR r = Run(dlg, [](CTestDialog& d) {
      // m_run is attached to the IDOK button, the one Enter would press from the edit.
      d.m_run.EnableWindow(FALSE);
      seams::PressKey(GetDlgItem(d.m_hWnd, IDC_NAME), VK_RETURN);
      EXPECT_TRUE(IsWindow(d.m_hWnd));
      EXPECT_EQ(seams::MessageBeepCount(), 1);
      d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(r, IDCANCEL);
    // EndDialog does not call OnCancel, so an empty list shows that Enter ran neither handler.
    EXPECT_TRUE(dlg.events.empty());
  }
}

TEST_F(DialogTest, GetDlgItemFindsDirectChildrenOnlyAndIdsKeepAllTheirBits) {
  CTestDialog dlg;
  dlg.m_withPage = true;
  Run(dlg, [](CTestDialog& d) {
    // The edit belongs to the nested page, so it can be found only through the page.
    EXPECT_EQ(d.GetDlgItem(IDC_PAGE_EDIT), nullptr);
    CWnd* edit = d.m_page.GetDlgItem(IDC_PAGE_EDIT);
    ASSERT_NE(edit, nullptr);
    // Comparing addresses shows that the parent is given as the very C++ object and not as a
    // temporary wrapper for the same window.
    EXPECT_EQ(edit->GetParent(), &d.m_page);
    EXPECT_EQ(d.m_page.GetParent(), &d);
    EXPECT_EQ(edit->GetDlgCtrlID(), IDC_PAGE_EDIT);
    CWnd* wide = d.GetDlgItem(static_cast<int>(IDC_WIDE));
    ASSERT_NE(wide, nullptr);
    // Compared as unsigned because GetDlgCtrlID returns an int, and an id using the top bit would
    // come back negative.
    EXPECT_EQ(static_cast<UINT>(wide->GetDlgCtrlID()), static_cast<UINT>(IDC_WIDE));
    seams::Click(wide->m_hWnd);
    EXPECT_EQ(d.events, std::vector<std::string>{"wide"});
    d.EndDialog(IDOK);
  });
}

TEST_F(DialogTest, AHiddenPageIsToldItsNewSizeWhenMovedAndOnlyOnce) {
  CTestDialog dlg;
  dlg.m_withPage = true;
  Run(dlg, [](CTestDialog& d) {
    d.m_page.ShowWindow(SW_HIDE);
    // Drops the sizes from creating and placing the page, so only the moves below count.
    d.m_page.sizes.clear();
    d.m_page.MoveWindow(2, 3, 123, 45);
    EXPECT_EQ(d.m_page.sizes, std::vector<CSize>{CSize(123, 45)});
    d.m_page.MoveWindow(2, 3, 123, 45);  // the same size again: nothing to tell
    d.m_page.ShowWindow(SW_SHOW);
    // Gives a late size message time to arrive before the list is compared again.
    AfxPumpMessages(20);
    EXPECT_EQ(d.m_page.sizes, std::vector<CSize>{CSize(123, 45)});
    d.EndDialog(IDOK);
  });
}

TEST_F(DialogTest, ADialogMadeWithoutAParentIsOwnedByTheMainWindow) {
  CTestDialog outer;
  // Only compared with null after the loop, when the inner dialog is already gone; it must not be
  // dereferenced there.
  CTestDialog* seenInner = nullptr;
  CWnd* innerParent = nullptr;
  CWnd* previousMain = TestApp().m_pMainWnd;
  TestApp().m_pMainWnd = &outer;
  // Runs for both dialogs and tells them apart by address. The outer call starts the inner dialog,
  // whose own loop enters this hook again, takes the other branch and returns 5.
  seams::SetModalHook([&](CDialog& d) {
    if (&d == &outer) {
      CTestDialog inner;
      seenInner = &inner;
      EXPECT_EQ(inner.DoModal(), 5);
      outer.EndDialog(IDOK);
    } else {
      innerParent = d.GetParent();
      d.EndDialog(5);
    }
  });
  EXPECT_EQ(outer.DoModal(), IDOK);
  seams::SetModalHook(nullptr);
  // Put back before outer goes out of scope, so the application does not keep a pointer to a dead
  // dialog.
  TestApp().m_pMainWnd = previousMain;
  EXPECT_NE(seenInner, nullptr);
  EXPECT_EQ(innerParent, &outer);
}

TEST_F(DialogTest, DoModalGivesMinusOneWhenTheTemplateIsMissing) {
  CDialog missing(IDD_BROKEN_REF);
  ::testing::internal::CaptureStderr();
  // Captures standard error around this call only, so the text checked below comes from the failed
  // start.
  EXPECT_EQ(missing.DoModal(), -1);
  std::string err = ::testing::internal::GetCapturedStderr();
  // The message has to contain the number 199; just any error text would not do.
  EXPECT_NE(err.find("199"), std::string::npos);
}

TEST_F(DialogTest, SendMessageFromAWorkerIsHandledOnTheUiThreadInsideDoModal) {
  CTestDialog dlg;
  std::thread worker;
  std::atomic<LRESULT> ping{0};
  const std::thread::id ui = std::this_thread::get_id();
  // The worker starts here because the window exists by now. Its first send waits for the UI
  // thread, and the second ends the dialog with 77.
  dlg.onInit = [&](CTestDialog& d) {
    HWND h = d.m_hWnd;
    // The handle is captured by value: h is a local of onInit and is gone before the thread has
    // finished.
    worker = std::thread([&, h] {
      ping = ::SendMessage(h, WM_PING, 21, 0);
      ::SendMessage(h, WM_FINISH, 77, 0);
    });
  };
  EXPECT_EQ(dlg.DoModal(), 77);
  worker.join();
  // OnPing doubles what it gets: 21 gives 42.
  EXPECT_EQ(ping, 42);
  EXPECT_EQ(dlg.pingThread, ui);
}

TEST_F(DialogTest, SendMessageIsHandledInsideANestedModalLoop) {
  CTestDialog outer;
  std::atomic<LRESULT> ping{0};
  std::thread worker;
  seams::SetModalHook([&](CDialog& d) {
    if (&d == &outer) {
      // Copied out on the UI thread, so the worker needs only a handle and does not touch the
      // dialog object.
      HWND target = outer.m_hWnd;
      CTestDialog inner;
      inner.onInit = [&, target](CTestDialog&) {
        // While the inner dialog runs, a worker talks to the outer one.
        worker = std::thread([&, target] { ping = ::SendMessage(target, WM_PING, 4, 0); });
      };
      seams::SetModalHook([&](CDialog& in) {
        // Only the inner dialog waits. Its loop pumps until ping is no longer 0, so it ends only
        // after the outer window has answered.
        if (&in != &inner) return;
        while (ping == 0) AfxPumpMessages(5);
        in.EndDialog(IDOK);
      });
      EXPECT_EQ(inner.DoModal(), IDOK);
      outer.EndDialog(IDOK);
    }
  });
  EXPECT_EQ(outer.DoModal(), IDOK);
  seams::SetModalHook(nullptr);
  worker.join();
  EXPECT_EQ(ping, 8);
  // The outer dialog handled the message on the UI thread although the inner loop was the one
  // running.
  EXPECT_EQ(outer.pingThread, std::this_thread::get_id());
}

TEST_F(DialogTest, SendMessageToADestroyedWindowReturnsZeroWithoutBlocking) {
  CTestDialog dlg;
  HWND gone = nullptr;
  // Tells the UI thread that the worker has started and is about to send.
  std::atomic<bool> sending{false};
  std::future<LRESULT> blocked;
  INT_PTR r = Run(dlg, [&](CTestDialog& d) {
    gone = d.m_hWnd;
    // The UI thread does not pump here, so the worker waits in SendMessage
    // until the window goes away.
    blocked = std::async(std::launch::async, [&, h = d.m_hWnd] {
      sending = true;
      return ::SendMessage(h, WM_PING, 5, 0);
    });
    while (!sending) std::this_thread::yield();
    // The flag is set just before the call, so this pause gives the worker time to be waiting
    // inside SendMessage when the window goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    d.DestroyWindow();
  });
  EXPECT_EQ(r, -1);  // the dialog went away without EndDialog
  ASSERT_EQ(blocked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // 0 instead of 10 (twice 5) shows that OnPing never ran for this message.
  EXPECT_EQ(blocked.get(), 0);
  EXPECT_FALSE(IsWindow(gone));
  // The second case: the window is already gone when the send starts, so there is nothing to wait
  // for.
  auto later = std::async(std::launch::async, [gone] { return ::SendMessage(gone, WM_PING, 5, 0); });
  ASSERT_EQ(later.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(later.get(), 0);
  EXPECT_FALSE(PostMessage(gone, WM_PING, 1, 0));
}

TEST_F(DialogTest, PostedMessagesAndTimersReachTheWindowProcedure) {
  CTestDialog dlg;
  // Set before the dialog runs, so its timer fires only through FireTimer and the test does not
  // depend on the clock.
  seams::SetTimersManual(true);
  INT_PTR r = Run(dlg, [](CTestDialog& d) {
    EXPECT_EQ(d.SetTimer(5, 100), 5u);
    EXPECT_EQ(seams::ActiveTimers(d.m_hWnd), std::vector<UINT_PTR>{5});
    // Longer than two periods of 100 ms, so a timer running by itself would have left an entry.
    AfxPumpMessages(250);  // manual timers never fire by themselves
    EXPECT_TRUE(d.events.empty());
    EXPECT_TRUE(seams::FireTimer(d.m_hWnd, 5));
    EXPECT_TRUE(d.KillTimer(5));
    EXPECT_FALSE(seams::FireTimer(d.m_hWnd, 5));
    // Joining on the UI thread works because PostMessage only queues the message. A SendMessage
    // here would wait for the very thread that is waiting in join.
    std::thread([h = d.m_hWnd] { EXPECT_TRUE(PostMessage(h, WM_FINISH, 9, 0)); }).join();
  });
  EXPECT_EQ(r, 9);
  EXPECT_EQ(dlg.events, std::vector<std::string>{"timer:5"});
}

TEST_F(DialogTest, StandardControlsKeepTheirState) {
  CTestDialog dlg;
  Run(dlg, [](CTestDialog& d) {
    // progress bar: 16-bit range, position clamped into it
    d.m_progress.SetRange(0, 10000);
    // SetPos returns the position before the change, here the starting 0.
    EXPECT_EQ(d.m_progress.SetPos(5000), 0);
    EXPECT_EQ(d.m_progress.GetPos(), 5000);
    d.m_progress.SetPos(20000);
    EXPECT_EQ(d.m_progress.GetPos(), 10000);
    int lo, hi;
    d.m_progress.GetRange(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 10000);
    // trackbar
    d.m_slider.SetRange(0, 200, TRUE);
    d.m_slider.SetPos(150);
    EXPECT_EQ(d.m_slider.GetPos(), 150);
    d.m_slider.SetPos(500);
    EXPECT_EQ(d.m_slider.GetPos(), 200);
    EXPECT_EQ(d.m_slider.GetRangeMax(), 200);
    // a user's drag tells the parent where the thumb is, then that it ended there
    seams::PickItem(d.m_slider.m_hWnd, 120);
    // The codes are thumb track (5), thumb position (4) and end of scroll (8), in that order. 1011
    // is the slider's id, and the last number shows that the slider has already moved when each
    // message arrives.
    std::vector<std::string> scrolls = {"hscroll:5:120:1011:120", "hscroll:4:120:1011:120", "hscroll:8:120:1011:120"};
    EXPECT_EQ(d.events, scrolls);
    EXPECT_EQ(d.m_slider.GetPos(), 120);
    d.events.clear();
    // tab control: a user's pick notifies the parent with the control id
    EXPECT_EQ(d.m_tabs.GetItemCount(), 2);
    EXPECT_EQ(d.m_tabs.GetCurSel(), 0);
    d.m_tabs.SetCurSel(1);  // the program's own change sends nothing
    // Exactly one event is expected below, so a notification from the SetCurSel above would fail
    // the comparison too.
    seams::PickItem(d.m_tabs.m_hWnd, 0);
    EXPECT_EQ(d.events, std::vector<std::string>{"tab:0 from 1012"});
    // list box with item data
    CListBox* list = static_cast<CListBox*>(d.GetDlgItem(IDC_LIST));
    EXPECT_EQ(list->AddString("one"), 0);
    EXPECT_EQ(list->AddString("two"), 1);
    list->SetItemData(1, 0xC0FFEE);
    EXPECT_EQ(list->GetItemData(1), 0xC0FFEEu);
    EXPECT_EQ(list->GetCurSel(), LB_ERR);
    list->SetCurSel(1);
    EXPECT_EQ(list->GetCurSel(), 1);
    CString t;
    list->GetText(0, t);
    EXPECT_EQ(t, "one");
    // -1 starts the search at the top of the list, and case is ignored, so "TWO" finds "two".
    EXPECT_EQ(list->FindStringExact(-1, "TWO"), 1);
    // combo box: adding to an empty list selects nothing
    CComboBox* kind = static_cast<CComboBox*>(d.GetDlgItem(IDC_KIND));
    kind->ResetContent();
    kind->AddString("first");
    EXPECT_EQ(kind->GetCurSel(), CB_ERR);
    kind->SetItemData(0, 7);
    EXPECT_EQ(kind->GetItemData(0), 7u);
    // The list has one entry, so index 3 is refused and the selection stays empty.
    EXPECT_EQ(kind->SetCurSel(3), CB_ERR);
    // check box and radio buttons set by the program
    d.CheckRadioButton(IDC_RADIO_A, IDC_RADIO_C, IDC_RADIO_A);
    EXPECT_EQ(d.GetCheckedRadioButton(IDC_RADIO_A, IDC_RADIO_C), IDC_RADIO_A);
    d.CheckDlgButton(IDC_FLAG, BST_UNCHECKED);
    EXPECT_EQ(d.IsDlgButtonChecked(IDC_FLAG), 0u);
    // a static with SS_NOTIFY tells its parent of a click
    seams::Click(GetDlgItem(d.m_hWnd, IDC_NOTE));
    EXPECT_EQ(d.events.back(), "note");
    // the window's icons
    HICON icon = AfxGetApp()->LoadIcon(IDR_TESTICON);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(d.SetIcon(icon, TRUE), nullptr);
    // SetIcon returns the icon it replaces. The small icon has a place of its own, so this is null
    // although the big one was just set.
    EXPECT_EQ(d.SetIcon(icon, FALSE), nullptr);
    EXPECT_EQ(d.GetIcon(TRUE), icon);
    EXPECT_EQ(AfxGetApp()->LoadIcon(999), nullptr);
    // window text, enabling and showing
    d.SetDlgItemText(IDC_NOTE, "Status - %s");
    // The text is stored as given, and %s is not treated as a format.
    EXPECT_EQ(Text(d.m_hWnd, IDC_NOTE), "Status - %s");
    CWnd* note = d.GetDlgItem(IDC_NOTE);
    note->EnableWindow(FALSE);
    EXPECT_FALSE(note->IsWindowEnabled());
    note->ShowWindow(SW_HIDE);
    EXPECT_FALSE(note->IsWindowVisible());
    EXPECT_EQ(note->GetStyle() & WS_VISIBLE, 0u);
    d.SetWindowText("Selvane - clip.avi");
    CString caption;
    d.GetWindowText(caption);
    EXPECT_EQ(caption, "Selvane - clip.avi");
    // geometry
    RECT client;
    d.GetClientRect(&client);
    // The template is 260 by 200 dialog units. A base unit of 6 by 13 pixels gives 260 * 6 / 4 =
    // 390 and 200 * 13 / 8 = 325.
    EXPECT_EQ(client.right, 260 * 6 / 4);
    EXPECT_EQ(client.bottom, MulDiv(200, 13, 8));
    note->MoveWindow(11, 20, 100, 30);
    RECT nr;
    note->GetWindowRect(&nr);
    // GetWindowRect gives screen coordinates, while MoveWindow took coordinates in the parent, so
    // they are converted back before comparing.
    d.ScreenToClient(&nr);
    EXPECT_EQ(nr.left, 11);
    EXPECT_EQ(nr.top, 20);
    EXPECT_EQ(nr.right - nr.left, 100);
    RECT window;
    d.GetWindowRect(&window);
    EXPECT_GT(window.right - window.left, client.right);
    // the system menu carries the dialog's own command
    CMenu* menu = d.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    int before = menu->GetMenuItemCount();
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, 16, "About Selvane...");
    EXPECT_EQ(menu->GetMenuItemCount(), before + 2);
    // Positions count from 0, so the separator is at before and the new command right behind it.
    EXPECT_EQ(menu->GetMenuItemID(before + 1), 16u);
    d.SendMessage(WM_SYSCOMMAND, 16, 0);
    EXPECT_EQ(d.events.back(), "about");
    // every other system command gets the default processing: SC_CLOSE closes
    d.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
  });
  // SC_CLOSE went through the base and became a cancel, which is also what ended this dialog.
  EXPECT_EQ(dlg.events.back(), "OnCancel");
}

TEST_F(DialogTest, EditFocusNotificationsReachTheParent) {
  CTestDialog dlg;
  Run(dlg, [](CTestDialog& d) {
    // Starts from another field with tracking off, so the later move into the name field is a real
    // change and the first one recorded.
    SetFocus(GetDlgItem(d.m_hWnd, IDC_COUNT));
    AfxPumpMessages(0);
    d.m_trackFocus = true;
    SetFocus(GetDlgItem(d.m_hWnd, IDC_NAME));
    AfxPumpMessages(0);
    SetFocus(GetDlgItem(d.m_hWnd, IDC_COUNT));
    AfxPumpMessages(0);
    // Off before the dialog closes, so focus changes during closing add nothing.
    d.m_trackFocus = false;
    d.EndDialog(IDOK);
  });
  std::vector<std::string> expected = {"name focus", "name kill"};
  EXPECT_EQ(dlg.events, expected);
}

TEST_F(DialogTest, TheTestDialogRendersOffscreenToAPngAndItsPixelsReadBack) {
  CTestDialog dlg;
  // Into the build folder: the test binary lives in its tests/ folder.
  std::string build;
  // An empty variable counts as unset, and the folder is then worked out from the program's own
  // path.
  if (const char* env = std::getenv("SELVANE_BUILD_DIR"); env && *env) build = env;
  else build = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().string();
  const std::string png = build + "/mfc_test_dialog.png";
  // Removes an image from an earlier run, so a save that writes nothing cannot pass the check at
  // the end.
  std::remove(png.c_str());
  Run(dlg, [&](CTestDialog& d) {
    d.m_progress.SetRange(0, 100);
    d.m_progress.SetPos(60);
    d.m_slider.SetRange(0, 10);
    d.m_slider.SetPos(7);
    ASSERT_TRUE(seams::SaveWindowImage(d.m_hWnd, png.c_str()));
    int w = 0, h = 0;
    std::vector<std::uint32_t> pixels;
    ASSERT_TRUE(seams::GrabWindow(d.m_hWnd, w, h, pixels));
    RECT client;
    d.GetClientRect(&client);
    EXPECT_EQ(w, client.right);
    EXPECT_EQ(h, client.bottom);
    // The icon control shows the test icon: red in its middle, blue at its rim.
    RECT icon;
    d.GetDlgItem(IDC_ICON)->GetWindowRect(&icon);
    d.ScreenToClient(&icon);
    // The pixels lie row by row without gaps, so a point is at y * w + x.
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]; };
    std::uint32_t middle = at((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2);
    // Two pixels in from the corner, so that a slightly soft edge does not decide the result.
    std::uint32_t rim = at(icon.left + 2, icon.top + 2);
    // Red sits in bits 16 to 23, green in 8 to 15 and blue in the lowest eight. Limits are used
    // instead of exact values, so small differences from drawing the icon are allowed.
    EXPECT_GT((middle >> 16) & 0xFF, 200u) << std::hex << middle;
    EXPECT_LT((middle >> 8) & 0xFF, 60u) << std::hex << middle;
    EXPECT_GT(rim & 0xFF, 200u) << std::hex << rim;
    EXPECT_LT((rim >> 16) & 0xFF, 60u) << std::hex << rim;
    d.EndDialog(IDOK);
  });
  // An independent reader checks the file.
  std::string cmd = "pngcheck -q '" + png + "' > /dev/null";
  // Needs pngcheck on the path; the shell also returns a nonzero code when the program is not
  // installed.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << png;
}

}  // namespace

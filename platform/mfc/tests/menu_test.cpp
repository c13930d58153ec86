// Menus from the tests' resource script and popup menus answered by the seam.
#include <mfc/mfc.h>
#include <mfc/testing.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_resource.h"

namespace seams = selvane::mfc::testing;

// Checks that a menu loaded from resources keeps its structure and states, and that a popup
// delivers its choice by the right route. No one clicks anything: a test queues an answer with the
// seam, calls TrackPopupMenu, then looks at the return value, the commands that the owner window
// collected and the calls that the seam recorded. The fixture resets the seams before and after
// each test, since queued answers live outside the fixture and would otherwise reach the next
// test.
CWinApp& TestApp();

namespace {

class COwner : public CWnd {
 public:
  std::vector<UINT> commands;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    // The low word of wParam carries the command id. It is noted before the base class handles the
    // message, so it counts even if nothing else takes the command.
    commands.push_back(LOWORD(wParam));
    return CWnd::OnCommand(wParam, lParam);
  }
};

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    seams::EnsureUi();
    seams::ResetSeams();
    seams::EnablePopupMenuSeam();
    // The owner has to be a real window, because the popup posts its command to this handle and
    // the recorded call is compared with it.
    ASSERT_TRUE(owner.CreateEx(0, "SelvaneOwner", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
  }
  void TearDown() override {
    owner.DestroyWindow();
    seams::ResetSeams();
  }
  COwner owner;
};

TEST_F(MenuTest, AMenuResourceKeepsItsPopupsItemsAndStates) {
  CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(IDR_TESTMENU));
  EXPECT_EQ(menu.GetMenuItemCount(), 2);
  CMenu* sizes = menu.GetSubMenu(0);
  ASSERT_NE(sizes, nullptr);
  ASSERT_EQ(sizes->GetMenuItemCount(), 5);
  // A separator reports id 0 and an item that opens a submenu reports -1, which is why the last id
  // is cast to UINT.
  struct Case {
    int pos;
    UINT id;
    const char* text;
  } items[] = {{0, ID_SIZE_PAL, "720 x 576"}, {1, 0, ""}, {2, ID_SIZE_SMALL, "&Small\tCtrl+S"},
               {3, ID_SIZE_GREY, "Grey"},    {4, static_cast<UINT>(-1), "More"}};
  for (const Case& c : items) {
    EXPECT_EQ(sizes->GetMenuItemID(c.pos), c.id) << c.pos;
    CString text;
    sizes->GetMenuString(c.pos, text, MF_BYPOSITION);
    EXPECT_STREQ(text, c.text) << c.pos;
  }
  EXPECT_EQ(sizes->GetMenuState(ID_SIZE_SMALL, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
  EXPECT_EQ(sizes->GetMenuState(ID_SIZE_GREY, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
  // By command the search goes into submenus; the previous state comes back.
  EXPECT_EQ(menu.CheckMenuItem(ID_SIZE_DEEP, MF_BYCOMMAND | MF_CHECKED), static_cast<UINT>(MF_UNCHECKED));
  EXPECT_EQ(menu.CheckMenuItem(ID_SIZE_DEEP, MF_BYCOMMAND | MF_UNCHECKED), static_cast<UINT>(MF_CHECKED));
  EXPECT_EQ(sizes->EnableMenuItem(ID_SIZE_GREY, MF_BYCOMMAND | MF_ENABLED), static_cast<UINT>(MF_GRAYED));
  // By position the first argument is an index, so 0 means the "720 x 576" item and not a command
  // id.
  EXPECT_EQ(sizes->EnableMenuItem(0, MF_BYPOSITION | MF_GRAYED), static_cast<UINT>(MF_ENABLED));
  EXPECT_EQ(menu.CheckMenuItem(49999, MF_BYCOMMAND | MF_CHECKED), static_cast<UINT>(-1));
  // The handle is fetched while the parent still exists; after DestroyMenu there is no way to
  // reach it through the menu.
  HMENU more = ::GetSubMenu(*sizes, 4);
  ASSERT_TRUE(IsMenu(more));
  EXPECT_TRUE(menu.DestroyMenu());
  EXPECT_FALSE(IsMenu(more));  // submenus go with their menu
  EXPECT_FALSE(CMenu().LoadMenu(999));
}

TEST_F(MenuTest, APopupSendsTheChosenCommandToItsOwnerOrReturnsIt) {
  CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(IDR_TESTMENU));
  CMenu* sizes = menu.GetSubMenu(0);

  // The answer must be queued before the popup is tracked, as TrackPopupMenu takes it during the
  // call.
  seams::PushPopupMenuAnswer(ID_SIZE_DEEP);
  EXPECT_TRUE(sizes->TrackPopupMenu(TPM_LEFTALIGN | TPM_LEFTBUTTON, 120, 45, &owner));
  EXPECT_EQ(owner.commands, std::vector<UINT>{ID_SIZE_DEEP});  // before TrackPopupMenu returned
  std::vector<seams::PopupMenuCall> calls = seams::TakePopupMenuCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].x, 120);
  EXPECT_EQ(calls[0].y, 45);
  EXPECT_EQ(calls[0].owner, owner.m_hWnd);
  // Five items of the popup itself plus "Deep", which is listed straight after its parent "More"
  // with depth 1.
  ASSERT_EQ(calls[0].items.size(), 6u);
  EXPECT_TRUE(calls[0].items[1].separator);
  EXPECT_TRUE(calls[0].items[2].checked);
  EXPECT_TRUE(calls[0].items[3].grayed);
  EXPECT_TRUE(calls[0].items[4].popup);
  EXPECT_EQ(calls[0].items[5].depth, 1);
  EXPECT_EQ(calls[0].items[5].text, "Deep");

  // A grey item cannot be chosen, 0 dismisses, and so does an empty script.
  owner.commands.clear();
  seams::PushPopupMenuAnswer(ID_SIZE_GREY);
  EXPECT_FALSE(sizes->TrackPopupMenu(0, 0, 0, &owner));
  seams::PushPopupMenuAnswer(0);
  EXPECT_FALSE(sizes->TrackPopupMenu(0, 0, 0, &owner));
  EXPECT_FALSE(sizes->TrackPopupMenu(0, 0, 0, &owner));
  EXPECT_TRUE(owner.commands.empty());

  seams::PushPopupMenuAnswer(ID_SIZE_PAL);
  // With TPM_RETURNCMD the chosen id comes back as the result instead of going to the owner, so
  // commands stays empty.
  EXPECT_EQ(sizes->TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, 0, 0, &owner), static_cast<BOOL>(ID_SIZE_PAL));
  EXPECT_TRUE(owner.commands.empty());

  // A menu made at run time.
  CMenu popup;
  ASSERT_TRUE(popup.CreatePopupMenu());
  popup.AppendMenu(MF_STRING, 7, "Seven");
  // Inserting at position 0 pushes "Seven" down, so "Six" is the first item in the recorded call.
  popup.InsertMenu(0, MF_BYPOSITION | MF_STRING, 6, "Six");
  seams::PushPopupMenuAnswer(6);
  EXPECT_TRUE(popup.TrackPopupMenu(0, 1, 2, &owner));
  EXPECT_EQ(owner.commands, std::vector<UINT>{6});
  // back() picks the newest call, since the earlier popups of this test may have been recorded
  // too.
  EXPECT_EQ(seams::TakePopupMenuCalls().back().items[0].text, "Six");
}

}  // namespace

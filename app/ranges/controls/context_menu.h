// The context menus of the views and the timeline: a submenu of menu 190,
// shown at the cursor; its commands go to the owner.
#pragma once

#include <mfc/mfc.h>

#include <vector>

// What a menu is told before it shows: the state of its items.
struct tag_MenuItemState {
  UINT command;
  bool checked;
  bool enabled;
};

// Shows the submenu at the cursor with the given item states; returns false
// when no menu could be shown.
bool ShowContextMenu(CWnd* owner, int submenu, const std::vector<tag_MenuItemState>& items);

/*
 * Loads the menu resource afresh for each call, sets the item states on the chosen submenu, and
 * tracks it at the cursor before destroying the menu.
 */
#include "context_menu.h"

namespace {
constexpr UINT kContextMenu = 190;
}  // namespace

bool ShowContextMenu(CWnd* owner, int submenu, const std::vector<tag_MenuItemState>& items) {
  CMenu menu;
  if (!owner || !menu.LoadMenu(kContextMenu)) return false;
  CMenu* popup = menu.GetSubMenu(submenu);
  bool shown = false;
  if (popup) {
    for (const tag_MenuItemState& item : items) {
      popup->CheckMenuItem(item.command, MF_BYCOMMAND | (item.checked ? MF_CHECKED : MF_UNCHECKED));
      popup->EnableMenuItem(item.command, MF_BYCOMMAND | (item.enabled ? MF_ENABLED : MF_GRAYED));
    }
    POINT cursor{};
    ::GetCursorPos(&cursor);
    popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, owner);
    shown = true;
  }
  // The popup belongs to the loaded menu and goes with it; this also runs when the submenu doesn't
  // exist.
  menu.DestroyMenu();
  return shown;
}

/*
 * Opens one submenu of the size menu just below a button, with the page as owner so that the
 * chosen command reaches the page's handlers.
 */
#include "child_page.h"
#include "options_resource.h"

void TrackSizeMenu(CWnd* page, int buttonId, int submenu) {
  CWnd* button = page->GetDlgItem(buttonId);
  if (!button) return;
  RECT r{};
  button->GetWindowRect(&r);
  CMenu menu;
  if (!menu.LoadMenu(IDR_SIZE_MENU)) return;
  if (CMenu* popup = menu.GetSubMenu(submenu))
    popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_LEFTBUTTON, r.right - 10, r.bottom, page);
  menu.DestroyMenu();
}

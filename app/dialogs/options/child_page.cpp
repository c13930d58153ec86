/*
 * Gives the pages inside tab controls a common command filter, a way to size themselves from the
 * tab, and one wording for crop rectangles.
 */
#include "child_page.h"

BOOL ChildPageOnCommand(CWnd* page, WPARAM wParam, LPARAM lParam) {
  // A click on a real button carries its window in lParam and so passes through to the normal
  // handling below.
  if (lParam == 0 && HIWORD(wParam) == 0) {
    if (LOWORD(wParam) == IDOK) return TRUE;
    // The page has no Cancel of its own: Escape cancels the whole dialog.
    if (LOWORD(wParam) == IDCANCEL) {
      CWnd* top = page->GetTopLevelParent();
      if (top && top != page) top->SendMessage(WM_COMMAND, IDCANCEL, 0);
      return TRUE;
    }
  }
  return page->CWnd::OnCommand(wParam, lParam);
}

void PlacePageInTab(CWnd& page, CWnd& tab, int x, int y, int widthLess, int heightLess) {
  RECT r{};
  // Only the size comes from this screen rectangle: a 400 by 300 tab with 3 and 30 taken off gives
  // a 397 by 270 page.
  tab.GetWindowRect(&r);
  page.MoveWindow(x, y, (r.right - r.left) - widthLess, (r.bottom - r.top) - heightLess, TRUE);
}

CString FormatCropText(int left, int top, int right, int bottom) {
  CString text;
  text.Format("Left: %d, Top: %d, Right: %d, Bottom: %d", left, top, right, bottom);
  return text;
}

// Child pages of the tab dialogs share one command filter: Enter (IDOK without
// a control window) never ends a page, and Escape inside a page cancels the
// dialog that holds it.
#pragma once

#include <mfc/mfc.h>

BOOL ChildPageOnCommand(CWnd* page, WPARAM wParam, LPARAM lParam);

// Moves a page created inside a tab control to its place there.
void PlacePageInTab(CWnd& page, CWnd& tab, int x, int y, int widthLess, int heightLess);

// "Left: %d, Top: %d, Right: %d, Bottom: %d"
CString FormatCropText(int left, int top, int right, int bottom);

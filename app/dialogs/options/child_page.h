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

// Fits a stored crop rectangle to the first video stream of the source: it
// stays when it fits (compared unsigned) and has a right and bottom edge,
// otherwise it becomes the whole frame. FALSE, with the rectangle left alone,
// when the source cannot be opened or has no frame size.
BOOL FitCropToSource(const CString& path, int& left, int& top, int& right, int& bottom);

// Tracks submenu `submenu` of the size menu under a page's "Select" button,
// the page receiving the chosen command.
void TrackSizeMenu(CWnd* page, int buttonId, int submenu);

// Runs the Crop dialog on the source with the rectangle; TRUE, with the edited
// rectangle, when it ends with IDOK.
BOOL RunCropDialog(const CString& source, int& left, int& top, int& right, int& bottom);

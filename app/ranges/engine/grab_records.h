// Records the frame grabber hands to the frame grid of the grabber view.
#pragma once

#include <dshow/types.h>

class CGrabPage;

// One page to lay out (wParam of WM_GRID_NEW_PAGE).
struct tag_PageLayout {
  CGrabPage* pPage = nullptr;
  LONGLONG llSelectedTime = 0;  // written by the grid: time of the cell given to the current slot
  BOOL bShowTime = TRUE;        // captions as times (1) or frame numbers (0)
  LONGLONG llInterval = 0;      // slot spacing; already divided by 15 for the whole-media interval
};

// One grabbed frame: packed rows, bottom row first, in the grab graph's format.
struct tag_GrabbedFrame {
  BYTE* pPixels = nullptr;
  BITMAPINFOHEADER* pFormat = nullptr;
  BOOL bUnused = FALSE;
  BOOL bShowTime = TRUE;
  DWORD dwBytes = 0;
  LONGLONG llTime = 0;  // the slot time the frame was taken for
};

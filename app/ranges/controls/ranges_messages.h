// The private window messages between the Ranges dialog, its views, the
// timeline slider, the range list and the frame cells. All are sent with
// SendMessage; each receiver documents its parameters beside its handler.
#pragma once

#include <win32/base.h>

constexpr UINT WM_PANE_SET_STATUS = 0x2B11;         // dialog to views: wParam text, lParam play state
constexpr UINT WM_PANE_SET_POSITION = 0x2B12;       // dialog to views: wParam pointer to a 64-bit time
constexpr UINT WM_GRID_CELL_OPEN = 0x2B14;          // grabber view to dialog: wParam pointer to the slot time
constexpr UINT WM_GRID_CELL_SELECTED = 0x2B15;      // frame cell to dialog: wParam pointer to the slot time
constexpr UINT WM_INTERVAL_CHANGED = 0x2B16;        // interval toolbar to dialog: wParam new selection index
constexpr UINT WM_QUERY_COMMAND_ENABLED = 0x2B17;   // views to dialog: wParam command id; non-zero = enabled
constexpr UINT WM_GRID_PUT_FRAME = 0x2B18;          // to the grabber view: wParam tag_GrabbedFrame*
constexpr UINT WM_GRID_NEW_PAGE = 0x2B19;           // frame grabber to grabber view: wParam tag_PageLayout*
constexpr UINT WM_GRID_SELECT_TIME = 0x2B1A;        // to the grabber view: wParam pointer to a 64-bit time
constexpr UINT WM_GRID_SELECT_CONTAINING = 0x2B1B;  // frame grabber to grabber view: wParam pointer to a 64-bit time
constexpr UINT WM_GET_CURRENT_FRAME = 0x47A;        // player view to dialog: wParam/lParam pointers to pixels/format
constexpr UINT WM_THUMB_BLIT = 0x0400 + 126;        // thumb to slider: wParam RECT*, lParam HDC*
constexpr UINT WM_SLIDER_DRAG_END = 0x0400 + 127;   // slider to dialog
constexpr UINT WM_SLIDER_POSITION = 0x0400 + 128;   // slider to dialog: wParam frame under the thumb
constexpr UINT WM_SEGMENT_REDRAW = 0x0400 + 129;    // segment to slider: wParam segment, lParam tag_RedrawRequest*
constexpr UINT WM_RANGES_CHANGED = 0x0400 + 130;    // range list to slider: wParam new segment or 0
constexpr UINT WM_RANGE_REMOVED = 0x0400 + 131;     // range list to slider: wParam segment about to go
constexpr UINT WM_RANGE_SET_END = 0x0400 + 118;     // player to the ranges grid editor: hundredths of a second
constexpr UINT WM_RANGE_SET_BEGIN = 0x0400 + 119;   // player to the ranges grid editor: hundredths of a second
constexpr UINT WM_GRAPH_NOTIFY = 0x8001;            // filter graph to dialog

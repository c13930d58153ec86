// The private messages of the Ranges editor come from the controls' header;
// the values are repeated here only for a tree that does not hold it yet.
#pragma once

#if __has_include(<ranges_messages.h>)
#include <ranges_messages.h>
#else
#include <win32/base.h>
constexpr UINT WM_PANE_SET_STATUS = 0x2B11;
constexpr UINT WM_PANE_SET_POSITION = 0x2B12;
constexpr UINT WM_GRID_CELL_OPEN = 0x2B14;
constexpr UINT WM_GRID_CELL_SELECTED = 0x2B15;
constexpr UINT WM_INTERVAL_CHANGED = 0x2B16;
constexpr UINT WM_QUERY_COMMAND_ENABLED = 0x2B17;
constexpr UINT WM_GRID_PUT_FRAME = 0x2B18;
constexpr UINT WM_GRID_NEW_PAGE = 0x2B19;
constexpr UINT WM_GRID_SELECT_TIME = 0x2B1A;
constexpr UINT WM_GRID_SELECT_CONTAINING = 0x2B1B;
constexpr UINT WM_GET_CURRENT_FRAME = 0x47A;
constexpr UINT WM_THUMB_BLIT = 0x0400 + 126;
constexpr UINT WM_SLIDER_DRAG_END = 0x0400 + 127;
constexpr UINT WM_SLIDER_POSITION = 0x0400 + 128;
constexpr UINT WM_SEGMENT_REDRAW = 0x0400 + 129;
constexpr UINT WM_RANGES_CHANGED = 0x0400 + 130;
constexpr UINT WM_RANGE_REMOVED = 0x0400 + 131;
constexpr UINT WM_RANGE_SET_END = 0x0400 + 118;
constexpr UINT WM_RANGE_SET_BEGIN = 0x0400 + 119;
constexpr UINT WM_GRAPH_NOTIFY = 0x8001;
#endif

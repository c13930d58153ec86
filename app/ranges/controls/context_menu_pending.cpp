// Built while the platform layer has no popup menus yet: nothing is shown.
#include "context_menu.h"

bool ShowContextMenu(CWnd*, int, const std::vector<tag_MenuItemState>&) { return false; }

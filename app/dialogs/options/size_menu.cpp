#include "child_page.h"
#include "options_resource.h"

// The size menu needs popup menus from the framework; until they come the
// "Select" button shows nothing and the sizes are typed.
void TrackSizeMenu(CWnd*, int, int) {}

#include "child_page.h"

// The Crop dialog draws the source's frame and follows the mouse, which needs
// the framework's drawing; until then no crop is chosen on a frame.
BOOL RunCropDialog(const CString&, int&, int&, int&, int&) { return FALSE; }

// The whole UI layer: application, windows, dialogs, controls, data exchange,
// message boxes, pickers and the shell.
#pragma once

#include <mfc/app.h>
#include <mfc/commctrl.h>
#include <mfc/controls.h>
#include <mfc/cstring.h>
#include <mfc/cursor.h>
#include <mfc/dc.h>
#include <mfc/gdi.h>
#include <mfc/ddx.h>
#include <mfc/dialog.h>
#include <mfc/msgmap.h>
#include <mfc/shell.h>
#include <mfc/types.h>
#include <mfc/winuser.h>
#include <mfc/wnd.h>

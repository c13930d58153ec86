// Test seams of the UI layer. Each is off until a test turns it on; with a
// seam on, the real window (message box, picker, shell) is not shown.
#pragma once

#include <mfc/winuser.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CDialog;

namespace selvane::mfc::testing {

// Creates the UI on the calling thread (tests run offscreen).
void EnsureUi();
// Turns every seam off and forgets recorded calls and scripted answers.
void ResetSeams();

// ---- message boxes: recorded (text, caption, flags) and answered from a script;
// an empty script gives the box's default answer.
struct MessageBoxCall {
  std::string text;
  std::string caption;
  UINT type = 0;
  bool askedFromUiThread = false;
  bool shownOnUiThread = false;
};
void EnableMessageBoxSeam(bool on = true);
void PushMessageBoxAnswer(int answer);
std::vector<MessageBoxCall> TakeMessageBoxCalls();
int MessageBeepCount();

// ---- modal dialogs: called inside DoModal once OnInitDialog has run and the
// dialog shows; the callback may drive the dialog and end it.
using ModalHook = std::function<void(CDialog& dialog)>;
void SetModalHook(ModalHook hook);

// ---- file pickers
struct FileDialogCall {
  bool save = false;
  std::string title;
  std::vector<std::string> filter;  // description, pattern, description, pattern...
  int filterIndex = 0;
  DWORD flags = 0;
  std::string initialFile;
  std::string initialDir;
};
struct FileDialogAnswer {
  bool ok = false;
  std::string path;
  int filterIndex = 1;
};
void EnableFileDialogSeam(bool on = true);
void PushFileDialogAnswer(const FileDialogAnswer& answer);  // empty script: cancel
std::vector<FileDialogCall> TakeFileDialogCalls();

// ---- folder picker
struct FolderBrowserCall {
  std::string title;
  UINT flags = 0;
  std::string initialSelection;  // what the callback selected on BFFM_INITIALIZED
};
void EnableFolderBrowserSeam(bool on = true);
void PushFolderBrowserAnswer(bool ok, const std::string& path);  // empty script: cancel
std::vector<FolderBrowserCall> TakeFolderBrowserCalls();

// ---- ShellExecute
struct ShellExecuteCall {
  std::string verb, file, parameters, directory;
  int show = 0;
};
void EnableShellExecuteSeam(bool on = true);
void PushShellExecuteResult(INT_PTR result);  // empty script: 42 (success)
std::vector<ShellExecuteCall> TakeShellExecuteCalls();

// ---- popup menus: recorded (point, flags, owner, items as shown) and answered
// from a script with a command id; 0 or an empty script dismisses the menu.
// A grey item cannot be chosen: answering with one dismisses the menu.
struct PopupMenuItem {
  int depth = 0;  // 0: the popup's own items, 1: a submenu's, ...
  UINT id = 0;    // 0 for separators and submenus
  std::string text;
  bool separator = false, popup = false, checked = false, grayed = false;
};
struct PopupMenuCall {
  int x = 0, y = 0;
  UINT flags = 0;
  HWND owner = nullptr;
  std::vector<PopupMenuItem> items;
};
void EnablePopupMenuSeam(bool on = true);
void PushPopupMenuAnswer(UINT commandId);
std::vector<PopupMenuCall> TakePopupMenuCalls();

// ---- timers: with manual timers on, nothing fires by itself.
void SetTimersManual(bool manual);
bool FireTimer(HWND hWnd, UINT_PTR id);
std::vector<UINT_PTR> ActiveTimers(HWND hWnd);

// ---- a window's pixels as 0xAARRGGBB, rows top first.
bool GrabWindow(HWND hWnd, int& width, int& height, std::vector<std::uint32_t>& pixels);
bool SaveWindowImage(HWND hWnd, const char* pngPath);

// ---- input as a user gives it: keys go through the dialog's key handling.
void PressKey(HWND target, int virtualKey);
// Clicks a button, or presses and releases the mouse in the middle of another control.
void Click(HWND control);
// Types text into an edit or editable combo box as a user would (notifications follow).
void TypeText(HWND control, const char* text);
// Picks a list item or a tab, or drags a trackbar's thumb to a position, as a
// user would (CBN_SELCHANGE, LBN_SELCHANGE, TCN_SELCHANGE or WM_HSCROLL follow).
void PickItem(HWND control, int index);
// Asks the window to close as its close box would.
void CloseBox(HWND topLevel);

// ---- the mouse at a client point of a window, as a user moves it: the event
// goes to the control under the point (or the window itself); while a button
// is held, to the window that got the press.
void MouseDown(HWND hWnd, int x, int y, bool rightButton = false);
void MouseMove(HWND hWnd, int x, int y);
void MouseUp(HWND hWnd, int x, int y, bool rightButton = false);
void DoubleClick(HWND hWnd, int x, int y);
// Press at the first point, moves in steps, release at the last.
void Drag(HWND hWnd, int x0, int y0, int x1, int y1, int steps = 4);
// The cursor last set (SetCursor or the class cursor); null for the default arrow.
HCURSOR CurrentCursor();
// The text a tooltip shows over a client point of a window ("" for none; a
// tool without text of its own asks for it with TTN_NEEDTEXT).
std::string ToolTipAt(HWND hWnd, int x, int y);
// A pixel of what the window shows, 0xRRGGBB (children included).
COLORREF PixelAt(HWND hWnd, int x, int y);

}  // namespace selvane::mfc::testing

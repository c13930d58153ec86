// The window table: one record per window handle, holding the Qt widget, the
// attached C++ object and the state the window class keeps.
#pragma once

#include <QImage>
#include <QRegion>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <mfc/winuser.h>

class CWnd;
class QEventLoop;
class QMouseEvent;
class QTimer;

namespace selvane::mfc {

enum class WndKind { Generic, Dialog, Button, Edit, Static, ComboBox, ListBox, ScrollBar, Progress, Trackbar, Tab, Browser, ToolTip, Toolbar };

// Pixels a window keeps between paints: drawing outside WM_PAINT (also from
// other threads) goes here, and the window shows it when it repaints.
struct RetainedSurface {
  std::mutex lock;
  QImage image;  // ARGB32 premultiplied; transparent where nothing was drawn
  QSize size;    // the window's client size
  QPointer<QWidget> presenter;  // the widget that shows the image
  std::atomic<bool> presentQueued{false};
  std::atomic<int> painting{0};  // inside the presenter's paint: no extra repaint
};

struct PendingSend {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  LRESULT result = 0;
  void Complete(LRESULT r) {
    std::lock_guard<std::mutex> lock(m);
    if (done) return;
    result = r;
    done = true;
    cv.notify_all();
  }
};

struct MenuRecord {
  struct Item {
    UINT flags;
    UINT_PTR id;
    std::string text;
  };
  std::vector<Item> items;
};

struct WindowRecord {
  HWND hwnd = nullptr;
  WndKind kind = WndKind::Generic;
  std::string className;
  QPointer<QWidget> widget;
  CWnd* wnd = nullptr;    // attached object, sees every message
  CWnd* stand = nullptr;  // stand-in made by FromHandle, owned here
  HWND parent = nullptr;  // child windows
  HWND owner = nullptr;   // top-level windows
  std::vector<HWND> children;  // creation order, which is the tab and group order
  DWORD id = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string text;  // caption of windows whose text Qt does not hold
  std::atomic<bool> alive{true};
  bool destroying = false;
  LONG_PTR userData = 0;
  HFONT font = nullptr;
  HICON icons[2] = {nullptr, nullptr};
  HMENU sysMenu = nullptr;
  int baseX = 6, baseY = 13;  // dialog base units

  // dialog state
  bool isDialog = false;
  bool ended = false;
  INT_PTR result = 0;
  QEventLoop* loop = nullptr;
  DWORD defId = 0;

  // progress bar and trackbar
  int lo = 0, hi = 100, pos = 0, step = 10, page = 0, line = 1;
  int selStart = 0, selEnd = 0, ticFreq = 1;

  std::map<UINT_PTR, QTimer*> timers;
  std::map<UINT_PTR, TIMERPROC> timerProcs;
  std::vector<std::shared_ptr<PendingSend>> pending;  // guarded by the table lock
  std::shared_ptr<RetainedSurface> surface = std::make_shared<RetainedSurface>();

  int quietNotify = 0;  // set while the layer itself changes a control

  // painting (UI thread)
  QRegion invalid;  // what the next WM_PAINT repaints
  bool eraseNeeded = false;
  bool painted = false;  // the first paint repaints everything
  bool selfDrawn = false;  // a control drawn from its surface (owner draw, custom draw)
  HBRUSH classBrush = nullptr;  // erases the background of plain windows of a registered class
  HCURSOR classCursor = nullptr;
  UINT classStyle = 0x0008;  // CS_DBLCLKS
  QPointer<QWidget> overlay;  // shows the surface over a control's own drawing
  std::function<void()> refresh;  // a self-drawn control brings its surface up to date
};

using RecordPtr = std::shared_ptr<WindowRecord>;

std::mutex& TableLock();
RecordPtr Find(HWND hWnd);  // live windows only
RecordPtr NewRecord(WndKind kind);
void RemoveRecord(HWND hWnd);
std::vector<RecordPtr> AllRecords();

HWND HandleOfWidget(const QWidget* widget);  // nearest window at or above the widget
void BindWidget(WindowRecord& rec, QWidget* widget);
QWidget* WidgetOf(HWND hWnd);
HWND HandleOf(const CWnd* wnd);
// The widget a new top-level window should stay above.
QWidget* ActiveModalWidget(HWND owner);
HWND TopLevelOf(HWND hWnd);

// Calls the window procedure on the UI thread.
LRESULT Dispatch(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// The window class's own procedure (what DefWindowProc reaches).
LRESULT ClassProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// Sends a control notification (WM_COMMAND) to the control's direct parent.
void NotifyParent(WindowRecord& control, UINT code);

// Tooltips and toolbars (commctrl.cpp)
WndKind CommonKindOfClass(const char* className);
QWidget* CreateCommonWidget(WindowRecord& rec, QWidget* parent);
bool CommonProc(WindowRecord& rec, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
void ForgetCommon(HWND hWnd);

// Controls (controls.cpp)
WndKind KindOfClass(const std::string& className, DWORD style);
QWidget* CreateControlWidget(WindowRecord& rec, QWidget* parent, const std::string& caption);
bool ControlProc(WindowRecord& rec, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
void SetControlText(WindowRecord& rec, const std::string& text);
std::string GetControlText(WindowRecord& rec);

// Creates a window (and its widget) on the UI thread; sends WM_CREATE when
// sendCreate. Returns nullptr when the parent is not a window.
HWND CreateWindowRecord(DWORD exStyle, const std::string& className, const std::string& caption, DWORD style, int x,
                        int y, int cx, int cy, HWND parent, DWORD id, CWnd* attach, LPVOID param, bool sendCreate);

// Icons and fonts (gdi_objects.cpp)
QIcon* IconOf(HICON icon);
HICON NewIcon(const QIcon& icon);
QFont* FontOf(HFONT font);
HFONT NewFont(const QFont& font);
bool DeleteFontObject(HFONT font);
HFONT DialogFont(const char* face, int pointSize, int weight, bool italic);
MenuRecord* MenuOf(HMENU menu);
HMENU NewMenu();
void FreeMenu(HMENU menu);  // the record only

// Guard for code that runs inside a Qt event handler of a widget, so that the
// widget is not deleted under it.
struct ActiveWidgetGuard {
  explicit ActiveWidgetGuard(QWidget* w);
  ~ActiveWidgetGuard();
  QWidget* widget;
};
bool IsWidgetActive(const QWidget* w);

// Painting (paint.cpp) and the mouse (cursor.cpp).
void PaintHost(HWND hWnd);
void PaintOverlay(HWND hWnd);
void EnsureOverlay(HWND hWnd);
// A C++ object was attached to the window: one that paints a control gets an overlay.
void OnAttached(HWND hWnd);
// Paints a self-drawn control: draw() fills the surface when it is invalid,
// then the widget shows the surface.
void PaintSelfDrawn(HWND hWnd, QWidget* widget, const std::function<void(HDC)>& draw);
void RefreshSelfDrawn(HWND hWnd, QWidget* widget, const std::function<void(HDC)>& draw);
bool DefaultPaint(WindowRecord& rec, UINT message, WPARAM wParam, LRESULT& result);
bool DeliverMouse(HWND hWnd, QWidget* widget, QMouseEvent* e);
LRESULT DefaultSetCursor(WindowRecord& rec, WPARAM wParam, LPARAM lParam);
void NoteMouseDefault();
void ResetMouseState();

// The host widget of plain windows and dialogs.
QWidget* CreateHostWidget(WindowRecord& rec, QWidget* parent);

// Keyboard: the Enter/Escape handling of dialogs (dialog.cpp).
bool HandleDialogKey(HWND dialog, const MSG& msg);
bool PreTranslateWalk(MSG& msg);
void InstallInputFilter();
int VirtualKeyOf(int qtKey);

}  // namespace selvane::mfc

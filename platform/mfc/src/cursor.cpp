// Mouse messages from Qt's mouse events: WM_SETCURSOR before each one, mouse
// capture, double clicks for classes that ask for them, the last mouse
// position; cursors and their shapes.
#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <map>
#include <mutex>

#include <mfc/cursor.h>
#include <mfc/gdi.h>

#include "gdi_internal.h"
#include "ui.h"
#include "window_table.h"

namespace selvane::mfc {
namespace {

// Guards the shape table, the handle counter, the current cursor, the capture window and the last
// position. It is not recursive, so it must be released before sending messages or calling
// functions here that take it.
std::mutex g_cursorLock;
std::map<HCURSOR, int>& Shapes() {
  static std::map<HCURSOR, int> m;
  return m;
}
std::uintptr_t g_nextCursor = 0x50000000;
HCURSOR g_current = nullptr;
HWND g_capture = nullptr;
QPoint g_lastPos;
bool g_havePos = false;
// A QPointer turns null if a handler destroys the widget, so SetCursor can't reach a dead one.
QPointer<QWidget> g_mouseWidget;  // the widget of the mouse message being handled
// Counts calls to NoteMouseDefault on this thread. DeliverMouse compares the value before and
// after a dispatch to learn whether default processing ran.
thread_local int t_mouseDefault = 0;

int ShapeOfId(int id) {
  switch (id) {
    case 32512: return Qt::ArrowCursor;
    case 32513: return Qt::IBeamCursor;
    case 32514: return Qt::WaitCursor;
    case 32515: return Qt::CrossCursor;
    case 32516: return Qt::UpArrowCursor;
    case 32642: return Qt::SizeFDiagCursor;
    case 32643: return Qt::SizeBDiagCursor;
    case 32644: return Qt::SizeHorCursor;
    case 32645: return Qt::SizeVerCursor;
    case 32646: return Qt::SizeAllCursor;
    case 32648: return Qt::ForbiddenCursor;
    case 32649: return Qt::PointingHandCursor;
    case 32650: return Qt::BusyCursor;
    case 32651: return Qt::WhatsThisCursor;
    default: return -1;
  }
}

HCURSOR NewCursor(int shape) {
  std::lock_guard<std::mutex> lock(g_cursorLock);
  HCURSOR h = reinterpret_cast<HCURSOR>(g_nextCursor);
  // Handles are plain numbers, not addresses. Each call yields a new one, even for a shape that
  // already has a handle.
  g_nextCursor += 4;
  Shapes()[h] = shape;
  return h;
}

UINT Flags(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
  UINT f = 0;
  if (b & Qt::LeftButton) f |= MK_LBUTTON;
  if (b & Qt::RightButton) f |= MK_RBUTTON;
  if (m & Qt::ShiftModifier) f |= MK_SHIFT;
  if (m & Qt::ControlModifier) f |= MK_CONTROL;
  if (b & Qt::MiddleButton) f |= MK_MBUTTON;
  return f;
}

}  // namespace

// Leaves shape untouched when the handle is unknown, so callers must check the result before using
// it.
bool CursorShapeOf(HCURSOR cursor, int& shape) {
  std::lock_guard<std::mutex> lock(g_cursorLock);
  auto it = Shapes().find(cursor);
  if (it == Shapes().end()) return false;
  shape = it->second;
  return true;
}

void NoteMouseDefault() { ++t_mouseDefault; }

void ResetMouseState() {
  std::lock_guard<std::mutex> lock(g_cursorLock);
  // Drops the capture without sending WM_CAPTURECHANGED. The shape table is kept, so handles
  // already given out still resolve.
  g_capture = nullptr;
  g_current = nullptr;
  g_havePos = false;
}

// Sends the mouse message of a Qt mouse event to the window (or the capture
// window). Returns true when the window handled it without the class's
// default processing, so the widget must not act on the event.
bool DeliverMouse(HWND hWnd, QWidget* widget, QMouseEvent* e) {
  RecordPtr rec = Find(hWnd);
  if (!rec) return false;
  UINT message = 0;
  bool right = e->button() == Qt::RightButton, middle = e->button() == Qt::MiddleButton;
  switch (e->type()) {
    case QEvent::MouseButtonPress:
      message = right ? WM_RBUTTONDOWN : middle ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
      break;
    case QEvent::MouseButtonRelease:
      message = right ? WM_RBUTTONUP : middle ? WM_MBUTTONUP : WM_LBUTTONUP;
      break;
    case QEvent::MouseButtonDblClick:
      // Without this class style bit, the second press arrives as another plain button-down
      // message. The middle button gets WM_MBUTTONDOWN either way.
      if (rec->classStyle & 0x0008) message = right ? WM_RBUTTONDBLCLK : middle ? WM_MBUTTONDOWN : WM_LBUTTONDBLCLK;
      else message = right ? WM_RBUTTONDOWN : middle ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
      break;
    case QEvent::MouseMove: message = WM_MOUSEMOVE; break;
    default: return false;
  }
  QPoint global = e->globalPosition().toPoint();
  HWND target = hWnd;
  QPoint local = e->position().toPoint();
  {
    // The lock covers only this block, because the handlers run by Dispatch may call SetCursor or
    // SetCapture, which take it too. A capture window that no longer exists is ignored.
    std::lock_guard<std::mutex> lock(g_cursorLock);
    g_lastPos = global;
    g_havePos = true;
    if (g_capture && Find(g_capture)) target = g_capture;
  }
  QWidget* targetWidget = widget;
  if (target != hWnd) {
    targetWidget = WidgetOf(target);
    if (!targetWidget) return false;
    // The message must carry coordinates relative to the window that receives it, not the one
    // under the pointer.
    local = targetWidget->mapFromGlobal(global);
  }
  // The old value is put back after the dispatch, so a mouse event delivered from inside a handler
  // doesn't lose the outer one's widget.
  QPointer<QWidget> previous = g_mouseWidget;
  g_mouseWidget = targetWidget;
  ActiveWidgetGuard guard(targetWidget);
  // When another window holds the capture, WM_SETCURSOR goes out for moves only, not for button
  // messages.
  if (target == hWnd || message == WM_MOUSEMOVE)
    Dispatch(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(HTCLIENT, message));
  int before = t_mouseDefault;
  // A press counts its own button as held, while a release doesn't: letting go of left with right
  // still down reports only MK_RBUTTON among the buttons.
  Qt::MouseButtons held = e->type() == QEvent::MouseButtonRelease ? e->buttons() : (e->buttons() | e->button());
  // Going through short keeps negative coordinates, which occur when a captured pointer is left of
  // or above the window: -5 is packed as 0xFFFB.
  Dispatch(target, message, Flags(held, e->modifiers()),
           MAKELPARAM(static_cast<WORD>(static_cast<short>(local.x())), static_cast<WORD>(static_cast<short>(local.y()))));
  bool reachedDefault = t_mouseDefault != before;
  g_mouseWidget = previous;
  // The event went to the capture window, so the widget it came from must not act on it, whether
  // or not default processing ran.
  if (target != hWnd) return true;
  return !reachedDefault;
}

// The window class's WM_SETCURSOR: the parent may choose first, else the class cursor.
LRESULT DefaultSetCursor(WindowRecord& rec, WPARAM wParam, LPARAM lParam) {
  if ((rec.style & WS_CHILD) && rec.parent) {
    // A nonzero answer from the parent ends the search. A parent that itself ends up here passes
    // the question further up while it is a child window.
    if (Dispatch(rec.parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
  }
  if (static_cast<short>(LOWORD(lParam)) != HTCLIENT) return FALSE;
  HCURSOR c = rec.classCursor;
  if (c) {
    SetCursor(c);
  } else if (rec.widget) {
    // With no class cursor, the widget falls back to the one Qt inherits from its parent, and
    // GetCursor then reports null.
    rec.widget->unsetCursor();
    std::lock_guard<std::mutex> lock(g_cursorLock);
    g_current = nullptr;
  }
  // FALSE is returned even after setting the class cursor, so a child asking its parent goes on to
  // apply its own, which wins.
  return FALSE;
}

}  // namespace selvane::mfc

using namespace selvane::mfc;

HCURSOR LoadCursor(HINSTANCE, LPCSTR name) {
  // System cursors only: the program brings no cursor resources of its own.
  if (!name || !IS_INTRESOURCE(name)) return nullptr;
  // For these names the pointer value itself is the numeric id.
  int shape = ShapeOfId(static_cast<int>(reinterpret_cast<std::uintptr_t>(name)));
  if (shape < 0) return nullptr;
  // A separate mutex, since NewCursor takes g_cursorLock while this one is held. The map gives
  // repeated loads of one shape the same handle.
  static std::mutex lock;
  static std::map<int, HCURSOR> system;
  std::lock_guard<std::mutex> guard(lock);
  HCURSOR& h = system[shape];
  if (!h) h = NewCursor(shape);
  return h;
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old;
  {
    std::lock_guard<std::mutex> lock(g_cursorLock);
    old = g_current;
    g_current = cursor;
  }
  int shape = Qt::BlankCursor;
  // A null cursor counts as known and hides the pointer. An unknown handle is still recorded as
  // current, but the widget's cursor stays unchanged.
  bool known = cursor ? CursorShapeOf(cursor, shape) : true;
  // Captures by value because the lambda may run on the UI thread after this function has
  // returned. The target is the widget of the mouse message in progress, else the one under the
  // pointer.
  auto apply = [shape, known, cursor] {
    QWidget* w = g_mouseWidget;
    if (!w) w = QApplication::widgetAt(QCursor::pos());
    if (!w) return;
    if (!cursor) w->setCursor(Qt::BlankCursor);
    else if (known) w->setCursor(static_cast<Qt::CursorShape>(shape));
  };
  if (IsUiThread()) apply();
  else PostToUi(apply);
  return old;
}

HCURSOR GetCursor() {
  std::lock_guard<std::mutex> lock(g_cursorLock);
  return g_current;
}

// The table entry stays, as LoadCursor hands the same handle to several callers.
BOOL DestroyCursor(HCURSOR) { return TRUE; }

HICON CopyIcon(HICON icon) {
  QIcon* q = IconOf(icon);
  if (q) return NewIcon(*q);
  int shape;
  // The handle may be a cursor rather than an icon. The copy is a new handle with the same shape.
  if (CursorShapeOf(reinterpret_cast<HCURSOR>(icon), shape)) return reinterpret_cast<HICON>(NewCursor(shape));
  return nullptr;
}


BOOL GetCursorPos(LPPOINT point) {
  if (!point) return FALSE;
  std::lock_guard<std::mutex> lock(g_cursorLock);
  // The position of the last delivered mouse event, or one set by SetCursorPos, takes precedence.
  // Qt is asked only when there is none and a UI exists.
  QPoint p = g_havePos ? g_lastPos : (HaveUi() ? QCursor::pos() : QPoint());
  *point = POINT{p.x(), p.y()};
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  std::lock_guard<std::mutex> lock(g_cursorLock);
  // Changes only the remembered position, which the next delivered mouse event overwrites.
  g_lastPos = QPoint(x, y);
  g_havePos = true;
  return TRUE;
}

DWORD GetMessagePos() {
  POINT p{0, 0};
  GetCursorPos(&p);
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(static_cast<short>(p.x)), static_cast<WORD>(static_cast<short>(p.y))));
}

int ShowCursor(BOOL show) { return show ? 0 : -1; }

HWND SetCapture(HWND hWnd) {
  HWND old;
  {
    std::lock_guard<std::mutex> lock(g_cursorLock);
    old = g_capture;
    // A handle with no window record clears the capture instead of setting it.
    g_capture = Find(hWnd) ? hWnd : nullptr;
  }
  // Sent after the lock is released, since the handler may call GetCapture. Setting the capture
  // again to the same window sends nothing.
  if (old && old != hWnd) SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    std::lock_guard<std::mutex> lock(g_cursorLock);
    old = g_capture;
    g_capture = nullptr;
  }
  if (old) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  std::lock_guard<std::mutex> lock(g_cursorLock);
  // A capture window that has since gone is dropped here, on the next query.
  if (g_capture && !Find(g_capture)) g_capture = nullptr;
  return g_capture;
}

HWND WindowFromPoint(POINT p) {
  HWND found = nullptr;
  RunOnUi([&] {
    QWidget* w = QApplication::widgetAt(QPoint(p.x, p.y));
    if (!w) {
      // Offscreen there is no screen to ask: the topmost visible window under the point.
      for (const RecordPtr& r : AllRecords()) {
        if ((r->style & WS_CHILD) || !r->widget || !r->widget->isVisible()) continue;
        QPoint local = r->widget->mapFromGlobal(QPoint(p.x, p.y));
        if (r->widget->rect().contains(local)) {
          QWidget* c = r->widget->childAt(local);
          // The loop doesn't stop at a match, so when windows overlap, the one latest in
          // AllRecords is returned.
          w = c ? c : r->widget.data();
        }
      }
    }
    found = w ? HandleOfWidget(w) : nullptr;
  });
  return found;
}

HWND ChildWindowFromPoint(HWND parent, POINT p) {
  RecordPtr rec = Find(parent);
  if (!rec || !rec->widget) return nullptr;
  if (!rec->widget->rect().contains(QPoint(p.x, p.y))) return nullptr;
  for (HWND c : rec->children) {
    RecordPtr cr = Find(c);
    // The point is relative to the parent, as is geometry(). isHidden skips only children hidden
    // themselves, so those of a parent not yet shown still count. The first match in child order
    // wins.
    if (cr && cr->widget && !cr->widget->isHidden() && cr->widget->geometry().contains(QPoint(p.x, p.y))) return c;
  }
  // Inside the parent but over no child gives the parent itself, while a point outside gives null.
  return parent;
}

BOOL DragDetect(HWND, POINT) { return FALSE; }

SHORT GetKeyState(int vk) {
  if (!HaveUi()) return 0;
  Qt::KeyboardModifiers m = QApplication::keyboardModifiers();
  Qt::MouseButtons b = QApplication::mouseButtons();
  bool down = false;
  switch (vk) {
    case VK_SHIFT: down = m & Qt::ShiftModifier; break;
    case VK_CONTROL: down = m & Qt::ControlModifier; break;
    case VK_MENU: down = m & Qt::AltModifier; break;
    case VK_LBUTTON: down = b & Qt::LeftButton; break;
    case VK_RBUTTON: down = b & Qt::RightButton; break;
    case VK_MBUTTON: down = b & Qt::MiddleButton; break;
    default: break;
  }
  // The top bit makes the SHORT negative, so callers can test for a value below 0. Keys not listed
  // above report as up.
  return down ? static_cast<SHORT>(0x8000) : 0;
}
SHORT GetAsyncKeyState(int vk) { return GetKeyState(vk); }

CWnd* CWnd::SetCapture() { return CWnd::FromHandle(::SetCapture(m_hWnd)); }
// The :: picks the global function; without it the name would mean this member and the call would
// recurse.
CWnd* CWnd::GetCapture() { return CWnd::FromHandle(::GetCapture()); }
CWnd* CWnd::ChildWindowFromPoint(POINT point) const {
  return CWnd::FromHandle(::ChildWindowFromPoint(m_hWnd, point));
}

namespace selvane::mfc::testing {
HCURSOR CurrentCursor() { return ::GetCursor(); }
}  // namespace selvane::mfc::testing

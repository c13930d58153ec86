// Window handles, the window procedure's dispatch, creation and destruction,
// and the handle-level calls on windows.
#include <QApplication>
#include <QEventLoop>
#include <QResizeEvent>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include <mfc/gdi.h>
#include <mfc/wnd.h>

#include "seams.h"
#include "text_util.h"
#include "ui.h"
#include "window_table.h"

namespace selvane::mfc {
namespace {

// Handle to record map behind all handle lookups. It is not locked by itself: callers hold
// TableLock() around any access, because SendMessage and PostMessage look windows up from other
// threads.
std::unordered_map<HWND, RecordPtr>& Table() {
  static std::unordered_map<HWND, RecordPtr> table;
  return table;
}
// NewRecord hands these out in steps of 4: 0x10000, then 0x10004, then 0x10008. Handles are not
// reused, so a stale one fails in Find instead of reaching a newer window, and a higher value
// means a window created later.
std::uintptr_t g_nextHandle = 0x10000;
const char kHandleProperty[] = "selvane_hwnd";

// Stack of widgets whose event handlers are running, pushed and popped by ActiveWidgetGuard. The
// same widget may be in it several times when handlers nest. There is no lock, so it belongs to
// the UI thread.
std::vector<const QWidget*>& ActiveWidgets() {
  static std::vector<const QWidget*> active;
  return active;
}

// Non-client metrics used when the platform draws no frame (offscreen).
constexpr int kFrameSide = 3;
constexpr int kFrameTop = 22;

// Runs f on the UI thread and hands back its result. On the UI thread, or when there is no UI, f
// is called directly, which lets these functions call one another freely. Otherwise f and r are
// captured by reference, so this relies on RunOnUi returning after the call has finished.
template <class F>
auto UiCall(F&& f) -> decltype(f()) {
  if (IsUiThread() || !HaveUi()) return f();
  decltype(f()) r{};
  RunOnUi([&] { r = f(); });
  return r;
}

// Ownership, geometry and parent walks branch on this test. It reads the stored style, so a popup
// that has an owner still counts as top-level.
bool IsTopLevel(const WindowRecord& rec) { return !(rec.style & WS_CHILD); }

// Gives the width of the frame on each side, used to convert between the outer sizes of the
// Windows calls and Qt's client sizes. Child windows and windows without a widget get zeros.
void FrameMargins(const WindowRecord& rec, int& l, int& t, int& r, int& b) {
  l = t = r = b = 0;
  if (!IsTopLevel(rec) || !rec.widget) return;
  QRect g = rec.widget->geometry();
  QRect f = rec.widget->frameGeometry();
  // A visible window whose frame differs from its client area has a real frame, so its measured
  // margins win over the constants.
  if (f != g && rec.widget->isVisible()) {
    l = g.left() - f.left();
    t = g.top() - f.top();
    r = f.right() - g.right();
    b = f.bottom() - g.bottom();
    return;
  }
  // No measurable frame yet, as before the first show, so the constants stand in. A captioned
  // window of outer size 200 by 100 gets a client area of 194 by 75: 200 - 3 - 3 and 100 - 22 - 3.
  if (rec.style & (WS_CAPTION | WS_BORDER | WS_DLGFRAME | WS_THICKFRAME)) {
    l = r = b = kFrameSide;
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so both must be set. A window
    // with WS_BORDER alone gets the thin top edge.
    t = (rec.style & WS_CAPTION) == WS_CAPTION ? kFrameTop : kFrameSide;
  }
}

// The widget, not the stored style, knows whether the window is shown or enabled, so those two
// bits are dropped and rebuilt from it. isHidden and WA_ForceDisabled reflect the window's own
// state: a control in a hidden or disabled dialog does not inherit the bit.
DWORD ComputedStyle(const WindowRecord& rec) {
  DWORD s = rec.style & ~(WS_VISIBLE | WS_DISABLED);
  if (rec.widget) {
    if (!rec.widget->isHidden()) s |= WS_VISIBLE;
    if (rec.widget->testAttribute(Qt::WA_ForceDisabled)) s |= WS_DISABLED;
  }
  return s;
}

}  // namespace

// Guards the table, the alive flags and the pending sends. It is not recursive, so Find,
// NewRecord, RemoveRecord and AllRecords must not be called while it is held.
std::mutex& TableLock() {
  static std::mutex m;
  return m;
}

// Returns a shared pointer copied under the lock, so the caller's record stays in memory even if
// the window is destroyed meanwhile. Code that sends messages should test alive or call Find again
// afterwards.
RecordPtr Find(HWND hWnd) {
  if (!hWnd) return nullptr;
  std::lock_guard<std::mutex> lock(TableLock());
  auto it = Table().find(hWnd);
  if (it == Table().end() || !it->second->alive) return nullptr;
  return it->second;
}

// The record is in the table, and so can be found by handle, before the caller has filled in its
// style, parent or widget.
RecordPtr NewRecord(WndKind kind) {
  auto rec = std::make_shared<WindowRecord>();
  rec->kind = kind;
  std::lock_guard<std::mutex> lock(TableLock());
  rec->hwnd = reinterpret_cast<HWND>(g_nextHandle);
  g_nextHandle += 4;
  Table()[rec->hwnd] = rec;
  return rec;
}

void RemoveRecord(HWND hWnd) {
  std::lock_guard<std::mutex> lock(TableLock());
  Table().erase(hWnd);
}

// A snapshot, so that callers can create or destroy windows while they go through it.
std::vector<RecordPtr> AllRecords() {
  std::lock_guard<std::mutex> lock(TableLock());
  std::vector<RecordPtr> out;
  for (auto& [h, r] : Table())
    if (r->alive) out.push_back(r);
  // The hash map has no useful order. Handles grow with time, so sorting by handle gives creation
  // order, which GetActiveWindow depends on.
  std::sort(out.begin(), out.end(), [](const RecordPtr& a, const RecordPtr& b) { return a->hwnd < b->hwnd; });
  return out;
}

// Links both ways: the record points to the widget, and the widget carries the handle as a dynamic
// property that HandleOfWidget reads.
void BindWidget(WindowRecord& rec, QWidget* widget) {
  rec.widget = widget;
  widget->setProperty(kHandleProperty, QVariant::fromValue<qulonglong>(reinterpret_cast<std::uintptr_t>(rec.hwnd)));
}

// Walks up because a control can contain inner Qt widgets without a handle of their own, and focus
// may sit on one of them. A handle that is no longer live is passed over and the walk goes on to
// the parent.
HWND HandleOfWidget(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    QVariant v = w->property(kHandleProperty);
    if (v.isValid()) {
      HWND h = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(v.toULongLong()));
      if (Find(h)) return h;
    }
  }
  return nullptr;
}

QWidget* WidgetOf(HWND hWnd) {
  RecordPtr rec = Find(hWnd);
  return rec ? rec->widget.data() : nullptr;
}

HWND HandleOf(const CWnd* wnd) { return wnd ? wnd->m_hWnd : nullptr; }

// Climbs parent links until a window without WS_CHILD. If a parent is already gone, the highest
// window reached is returned; an unknown handle gives null.
HWND TopLevelOf(HWND hWnd) {
  RecordPtr rec = Find(hWnd);
  while (rec && !IsTopLevel(*rec)) {
    RecordPtr up = Find(rec->parent);
    if (!up) break;
    rec = up;
  }
  return rec ? rec->hwnd : nullptr;
}

// Prefers the owner's own top-level window, then Qt's modal widget, then the active window. The
// result can be null when none of them exists.
QWidget* ActiveModalWidget(HWND owner) {
  if (QWidget* w = WidgetOf(TopLevelOf(owner))) return w;
  if (QWidget* m = QApplication::activeModalWidget()) return m;
  return QApplication::activeWindow();
}

ActiveWidgetGuard::ActiveWidgetGuard(QWidget* w) : widget(w) { ActiveWidgets().push_back(w); }
ActiveWidgetGuard::~ActiveWidgetGuard() {
  auto& v = ActiveWidgets();
  // Searches from the back so that nested guards on one widget remove the newest entry. A reverse
  // iterator's base() points one past its element, hence the std::next before it.
  auto it = std::find(v.rbegin(), v.rend(), widget);
  if (it != v.rend()) v.erase(std::next(it).base());
}
// True for a running widget and for its ancestors too, since deleting an ancestor would delete the
// running widget with it.
bool IsWidgetActive(const QWidget* w) {
  for (const QWidget* a : ActiveWidgets())
    for (const QWidget* p = a; p; p = p->parentWidget())
      if (p == w) return true;
  return false;
}

// An attached object gets the message first and decides whether it goes on to the class procedure;
// windows without one go straight to ClassProc. There is no thread switch here, so other threads
// go through SendMessage or PostMessage.
LRESULT Dispatch(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  RecordPtr rec = Find(hWnd);
  if (!rec) return 0;
  if (CWnd* w = rec->wnd) return w->WindowProc(message, wParam, lParam);
  return ClassProc(hWnd, message, wParam, lParam);
}

// Silent while quietNotify is set, so that changes made by the layer itself do not look like user
// input. The control id goes into the low word and the code into the high word: id 5 with code 2
// gives 0x00020005.
void NotifyParent(WindowRecord& control, UINT code) {
  if (control.quietNotify || !control.alive) return;
  HWND parent = control.parent;
  if (!parent) return;
  HWND self = control.hwnd;
  Dispatch(parent, WM_COMMAND, MAKEWPARAM(LOWORD(control.id), code), reinterpret_cast<LPARAM>(self));
}

// Default handling in three stages: the control's own messages, then painting, then the switch for
// what is common to all kinds. A stage that returns true ends the work with its result, so a
// control can override any case below.
LRESULT ClassProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  RecordPtr rec = Find(hWnd);
  if (!rec) return 0;
  LRESULT result = 0;
  if (message >= WM_MOUSEMOVE && message <= WM_MBUTTONUP) NoteMouseDefault();
  // Must come before the switch: control messages share the WM_USER range with the two dialog
  // messages handled there.
  if (ControlProc(*rec, message, wParam, lParam, result)) return result;
  if (DefaultPaint(*rec, message, wParam, result)) return result;
  switch (message) {
    case WM_SETCURSOR:
      return DefaultSetCursor(*rec, wParam, lParam);
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      // Edits and list boxes get the window colour, the rest the button face. The text and
      // background colours are set in the device context passed in wParam, and the returned brush
      // fills the area behind the text.
      bool window = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
      SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(window ? COLOR_WINDOW : COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(window ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    case WM_SETTEXT:
      SetControlText(*rec, lParam ? reinterpret_cast<const char*>(lParam) : "");
      return TRUE;
    case WM_GETTEXT: {
      std::string t = GetControlText(*rec);
      return CopyToBuffer(t, reinterpret_cast<char*>(lParam), static_cast<int>(wParam));
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(GetControlText(*rec).size());
    case WM_SETFONT:
      rec->font = reinterpret_cast<HFONT>(wParam);
      if (QFont* f = FontOf(rec->font); f && rec->widget) {
        rec->widget->setFont(*f);
        // The height of a combo box is one line of its font, so a new font needs a new height; the
        // width is kept.
        if (rec->kind == WndKind::ComboBox) rec->widget->resize(rec->widget->width(), rec->widget->sizeHint().height());
      }
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(rec->font);
    case WM_SETICON: {
      // Slot 1 holds the big icon and slot 0 the small one. The title shows the big icon if there
      // is one, else the small one, and the previous icon of the slot is returned to the caller.
      int which = wParam == ICON_BIG ? 1 : 0;
      HICON old = rec->icons[which];
      rec->icons[which] = reinterpret_cast<HICON>(lParam);
      HICON show = rec->icons[1] ? rec->icons[1] : rec->icons[0];
      if (rec->widget && IsTopLevel(*rec)) {
        QIcon* icon = IconOf(show);
        rec->widget->setWindowIcon(icon ? *icon : QIcon());
      }
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON:
      return reinterpret_cast<LRESULT>(rec->icons[wParam == ICON_BIG ? 1 : 0]);
    case WM_CLOSE:
      if (rec->isDialog) {
        // Closing a dialog acts like pressing Cancel, so a disabled Cancel button blocks it with a
        // beep. Without a Cancel button the command is still sent, with a null control handle.
        HWND cancel = GetDlgItem(hWnd, IDCANCEL);
        if (cancel && !IsWindowEnabled(cancel)) {
          MessageBeep(0);
          return 0;
        }
        Dispatch(hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      } else {
        DestroyWindow(hWnd);
      }
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of the command are reserved for the system and have to be masked off
      // before comparing: 0xF063 counts as SC_CLOSE, 0xF060.
      if ((wParam & 0xFFF0) == SC_CLOSE) Dispatch(hWnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_INITDIALOG:
      return TRUE;
    case WM_USER:  // DM_GETDEFID
      // The high word marks that a default button is set, so the caller can tell it from no
      // answer: default id 1 gives 0x534B0001, and no default gives 0.
      if (rec->isDialog) return rec->defId ? MAKELONG(rec->defId, 0x534B) : 0;
      return 0;
    case WM_USER + 1:  // DM_SETDEFID
      if (rec->isDialog) rec->defId = static_cast<DWORD>(wParam);
      return TRUE;
    default:
      return 0;
  }
}

HWND CreateWindowRecord(DWORD exStyle, const std::string& className, const std::string& caption, DWORD style, int x,
                        int y, int cx, int cy, HWND parent, DWORD id, CWnd* attach, LPVOID param, bool sendCreate) {
  EnsureUi();
  // Widgets must be made on the UI thread, so a call from elsewhere repeats itself there and
  // brings the handle back.
  if (!IsUiThread()) {
    HWND made = nullptr;
    RunOnUi([&] {
      made = CreateWindowRecord(exStyle, className, caption, style, x, y, cx, cy, parent, id, attach, param, sendCreate);
    });
    return made;
  }
  RecordPtr parentRec;
  // Both parent checks run before NewRecord, so a refused call leaves no record behind. A
  // top-level window may go without a parent, a child may not.
  if (parent) {
    parentRec = Find(parent);
    if (!parentRec) return nullptr;
  }
  bool child = (style & WS_CHILD) != 0;
  if (child && !parentRec) return nullptr;
  WndKind kind = KindOfClass(className, style);
  RecordPtr rec = NewRecord(kind);
  rec->className = className;
  rec->style = style;
  rec->exStyle = exStyle;
  rec->id = id;
  // A popup is owned by a top-level window: if a button is passed as its parent, the dialog that
  // holds the button becomes the owner.
  if (child) rec->parent = parent;
  else rec->owner = parent ? TopLevelOf(parent) : nullptr;

  QWidget* parentWidget = child ? parentRec->widget.data() : WidgetOf(rec->owner);
  QWidget* widget = nullptr;
  if (kind == WndKind::Generic || kind == WndKind::Dialog) {
    widget = CreateHostWidget(*rec, parentWidget);
    if (!child) {
      // Keeps the Qt parent, so the window stays above its owner, while the flags make it a window
      // of its own. CustomizeWindowHint limits the title bar to the parts listed.
      widget->setParent(parentWidget, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                          Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint);
    }
  } else {
    widget = CreateControlWidget(*rec, parentWidget, caption);
  }
  BindWidget(*rec, widget);
  if (parentRec) parentRec->children.push_back(rec->hwnd);
  // Attached before WM_CREATE is sent, so the object's own handlers see that message. OnAttached
  // needs the handle and widget links made just above.
  if (attach) {
    rec->wnd = attach;
    attach->m_hWnd = rec->hwnd;
    OnAttached(rec->hwnd);
  }
  // Records the parent's font so that WM_GETFONT answers with it; no WM_SETFONT is sent for this.
  if (parentRec && parentRec->font) {
    rec->font = parentRec->font;
  }
  if (kind == WndKind::Generic || kind == WndKind::Dialog) rec->text = caption;
  if (!child) widget->setWindowTitle(QString::fromUtf8(caption.c_str()));
  if (child) {
    // A combo box's height in a template includes its list; the box itself is one line.
    if (kind == WndKind::ComboBox) cy = widget->sizeHint().height();
    // Negative sizes are raised to 0 for children, while a top-level window below keeps at least 1
    // by 1.
    widget->setGeometry(x, y, std::max(cx, 0), std::max(cy, 0));
  } else {
    int l, t, r, b;
    FrameMargins(*rec, l, t, r, b);
    widget->move(x + l, y + t);
    widget->resize(std::max(cx - l - r, 1), std::max(cy - t - b, 1));
  }
  if (style & WS_DISABLED) widget->setEnabled(false);
  // Qt shows children along with their parent unless they were hidden explicitly, so a child
  // without WS_VISIBLE needs the hide() call. A top-level widget stays hidden until shown.
  if (style & WS_VISIBLE) widget->show();
  else if (child) widget->hide();
  if (sendCreate) {
    CREATESTRUCT cs{};
    cs.lpCreateParams = param;
    cs.hwndParent = parent;
    cs.x = x;
    cs.y = y;
    cs.cx = cx;
    cs.cy = cy;
    cs.style = static_cast<LONG>(style);
    cs.dwExStyle = exStyle;
    cs.lpszName = caption.c_str();
    cs.lpszClass = className.c_str();
    HWND h = rec->hwnd;
    // A handler that returns -1 refuses the window. It then goes through the full destruction, so
    // an attached object also gets WM_DESTROY and PostNcDestroy.
    if (Dispatch(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
      DestroyWindow(h);
      return nullptr;
    }
  }
  return rec->hwnd;
}

}  // namespace selvane::mfc

using namespace selvane::mfc;

// ------------------------------------------------------------------ destruction
BOOL DestroyWindow(HWND hWnd) {
  return UiCall([&]() -> BOOL {
    RecordPtr rec = Find(hWnd);
    if (!rec) return FALSE;
    // A handler may call DestroyWindow again for the same window, for example from WM_DESTROY. The
    // flag makes that call succeed without repeating the work.
    if (rec->destroying) return TRUE;
    rec->destroying = true;
    for (const RecordPtr& r : AllRecords())
      if (r->owner == hWnd && !(r->style & WS_CHILD)) DestroyWindow(r->hwnd);
    // Timers are stopped before the first message, so none fires while handlers are tearing the
    // window down.
    for (auto& [id, timer] : rec->timers) delete timer;
    rec->timers.clear();
    Dispatch(hWnd, WM_DESTROY, 0, 0);
    // Copied because each destroyed child removes itself from the parent's list, which would upset
    // a loop over the list itself.
    std::vector<HWND> children = rec->children;
    for (HWND c : children) DestroyWindow(c);
    Dispatch(hWnd, WM_NCDESTROY, 0, 0);
    if (rec->loop) rec->loop->quit();
    {
      // Clearing alive and releasing the waiting senders happen under one lock. SendMessage tests
      // alive and queues under the same lock, so no sender can join after the list is emptied and
      // wait forever. Those released get 0.
      std::lock_guard<std::mutex> lock(TableLock());
      rec->alive = false;
      for (auto& p : rec->pending) p->Complete(0);
      rec->pending.clear();
    }
    // The links are cut on both sides before PostNcDestroy, because in MFC classes that call often
    // deletes the object. Neither w nor rec->wnd may be used after it.
    if (CWnd* w = rec->wnd) {
      rec->wnd = nullptr;
      w->m_hWnd = nullptr;
      w->PostNcDestroy();
    }
    RemoveRecord(hWnd);
    ForgetCommon(hWnd);
    RecordPtr parent = Find(rec->parent);
    if (parent) {
      auto& v = parent->children;
      v.erase(std::remove(v.begin(), v.end(), hWnd), v.end());
    }
    if (rec->stand) {
      rec->stand->m_hWnd = nullptr;
      delete rec->stand;
      rec->stand = nullptr;
    }
    if (QWidget* w = rec->widget) {
      // An invalid QVariant removes the property, so events still coming to the widget no longer
      // lead to this handle.
      w->setProperty("selvane_hwnd", QVariant());
      // While a parent destroys its children it is still live, so Find returned it with destroying
      // set. The child's widget is then left in place, to be deleted by Qt together with the
      // parent's widget.
      bool parentGoing = parent && parent->destroying;
      if (!parentGoing) {
        w->hide();
        // If a handler of this widget or of one inside it is on the call stack, deletion waits for
        // the event loop; otherwise it happens now.
        if (IsWidgetActive(w)) w->deleteLater();
        else delete w;
      }
    }
    return TRUE;
  });
}

// ------------------------------------------------------------------ messages
LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!HaveUi() || IsUiThread()) return Dispatch(hWnd, msg, wParam, lParam);
  auto pending = std::make_shared<PendingSend>();
  RecordPtr rec;
  {
    std::lock_guard<std::mutex> lock(TableLock());
    // Looks the window up by hand, since Find would take the same lock again. The test and the
    // push must share one lock so that DestroyWindow sees either a refused or a registered sender.
    auto it = Table().find(hWnd);
    if (it == Table().end() || !it->second->alive) return 0;
    rec = it->second;
    rec->pending.push_back(pending);
  }
  PostToUi([hWnd, msg, wParam, lParam, pending, rec] {
    {
      std::lock_guard<std::mutex> lock(TableLock());
      auto& v = rec->pending;
      // Whoever takes the entry off the list completes it. If it is gone, DestroyWindow has
      // already answered with 0 and the message is dropped; once taken here, the sender gets the
      // real result even if the handler destroys the window.
      auto it = std::find(v.begin(), v.end(), pending);
      if (it == v.end()) return;  // the window went away meanwhile
      v.erase(it);
    }
    pending->Complete(Dispatch(hWnd, msg, wParam, lParam));
  });
  std::unique_lock<std::mutex> lock(pending->m);
  // The test on done covers an answer that arrives before the wait begins, and wakeups without a
  // cause.
  pending->cv.wait(lock, [&] { return pending->done; });
  return pending->result;
}

BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!HaveUi()) return FALSE;
  // Without a window there is nobody to deliver to, so WM_QUIT is the one message accepted.
  if (!hWnd) {
    if (msg == WM_QUIT) {
      PostQuitMessage(static_cast<int>(wParam));
      return TRUE;
    }
    return FALSE;
  }
  if (!Find(hWnd)) return FALSE;
  PostToUi([hWnd, msg, wParam, lParam] {
    // The window may have gone between posting and delivery, so it is looked up again. TRUE from
    // PostMessage means queued, not handled.
    if (!Find(hWnd)) return;
    MSG m{hWnd, msg, wParam, lParam, 0, {0, 0}};
    // Posted messages pass through the pre-translate step, where dialog keys and the like can be
    // consumed; sent messages skip it.
    if (PreTranslateWalk(m)) return;
    Dispatch(hWnd, msg, wParam, lParam);
  });
  return TRUE;
}

BOOL IsWindow(HWND hWnd) { return Find(hWnd) ? TRUE : FALSE; }

// ------------------------------------------------------------------ dialog items
HWND GetDlgItem(HWND hDlg, int id) {
  return UiCall([&]() -> HWND {
    RecordPtr rec = Find(hDlg);
    if (!rec) return nullptr;
    for (HWND c : rec->children) {
      RecordPtr cr = Find(c);
      if (cr && cr->id == static_cast<DWORD>(id)) return c;
    }
    return nullptr;
  });
}

int GetDlgCtrlID(HWND hWnd) {
  RecordPtr rec = Find(hWnd);
  return rec ? static_cast<int>(rec->id) : 0;
}

LRESULT SendDlgItemMessage(HWND hDlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(hDlg, id);
  return item ? SendMessage(item, msg, wParam, lParam) : 0;
}

BOOL SetDlgItemText(HWND hDlg, int id, LPCSTR text) {
  HWND item = GetDlgItem(hDlg, id);
  return item ? SetWindowText(item, text) : FALSE;
}

UINT GetDlgItemText(HWND hDlg, int id, LPSTR buffer, int size) {
  HWND item = GetDlgItem(hDlg, id);
  if (!item) {
    // Leaves an empty string for a missing control, so that callers such as GetDlgItemInt can read
    // the buffer without checking.
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowText(item, buffer, size));
}

BOOL SetDlgItemInt(HWND hDlg, int id, UINT value, BOOL isSigned) {
  char text[32];
  // The same bits print differently: 0xFFFFFFFF becomes -1 when signed and 4294967295 when not.
  if (isSigned) std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  else std::snprintf(text, sizeof text, "%u", value);
  return SetDlgItemText(hDlg, id, text);
}

// Accepts spaces around the number and, if signed, one leading sign. Signed " -12 " gives neg and
// v = 12, returned as the bits of -12. Text such as "12a", an empty field or a missing control
// fails with 0, which translated tells apart from a real zero.
UINT GetDlgItemInt(HWND hDlg, int id, BOOL* translated, BOOL isSigned) {
  char text[64];
  GetDlgItemText(hDlg, id, text, sizeof text);
  const char* p = text;
  while (*p == ' ') ++p;
  bool neg = false;
  if (isSigned && (*p == '-' || *p == '+')) neg = *p++ == '-';
  long long v = 0;
  bool any = false, ok = true;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    any = true;
    if (v > 0xFFFFFFFFLL) ok = false;
  }
  while (*p == ' ') ++p;
  // Anything left after the digits and spaces is an error, and so is a minus sign in unsigned
  // mode, since it was not consumed above.
  if (*p || !any) ok = false;
  // The signed range is uneven: -2147483648 passes, while 2147483648 does not.
  if (isSigned && (neg ? v > 0x80000000LL : v > 0x7FFFFFFFLL)) ok = false;
  if (translated) *translated = ok;
  if (!ok) return 0;
  return static_cast<UINT>(neg ? -v : v);
}

BOOL CheckDlgButton(HWND hDlg, int id, UINT check) {
  // The comma operator drops the message's result, so the call reports TRUE even when the control
  // does not exist.
  return SendDlgItemMessage(hDlg, id, BM_SETCHECK, check, 0), TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int id) {
  return static_cast<UINT>(SendDlgItemMessage(hDlg, id, BM_GETCHECK, 0, 0));
}

BOOL CheckRadioButton(HWND hDlg, int firstId, int lastId, int checkId) {
  return UiCall([&]() -> BOOL {
    RecordPtr rec = Find(hDlg);
    if (!rec) return FALSE;
    // Works on a copy, since the messages can run handlers that change the list, and looks each
    // child up again for the same reason.
    std::vector<HWND> children = rec->children;
    for (HWND c : children) {
      RecordPtr cr = Find(c);
      if (!cr) continue;
      int id = static_cast<int>(cr->id);
      // Sets the chosen button and clears the others in the range. With ids 10 to 12 and checkId
      // 11, 10 and 12 are cleared; ids outside the range are left alone.
      if (id >= firstId && id <= lastId) SendMessage(c, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return TRUE;
  });
}

// ------------------------------------------------------------------ text
BOOL SetWindowText(HWND hWnd, LPCSTR text) {
  if (!Find(hWnd)) return FALSE;
  return SendMessage(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowText(HWND hWnd, LPSTR buffer, int size) {
  if (!Find(hWnd)) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  // The buffer may belong to another thread's stack. That works because SendMessage does not
  // return before the copy has been made.
  return static_cast<int>(SendMessage(hWnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

// Counts the bytes of the stored string without the ending zero, so a buffer needs one more, and a
// non-ASCII character can count more than once.
int GetWindowTextLength(HWND hWnd) { return static_cast<int>(SendMessage(hWnd, WM_GETTEXTLENGTH, 0, 0)); }

// ------------------------------------------------------------------ state and geometry
BOOL EnableWindow(HWND hWnd, BOOL enable) {
  return UiCall([&]() -> BOOL {
    RecordPtr rec = Find(hWnd);
    if (!rec || !rec->widget) return FALSE;
    BOOL wasDisabled = rec->widget->testAttribute(Qt::WA_ForceDisabled) ? TRUE : FALSE;
    // Already in the wanted state: nothing changes and no WM_ENABLE is sent. The return value
    // tells whether the window was disabled before, not whether the call worked.
    if (wasDisabled == !enable) return wasDisabled;
    rec->widget->setEnabled(enable != FALSE);
    Dispatch(hWnd, WM_ENABLE, enable, 0);
    return wasDisabled;
  });
}

BOOL IsWindowEnabled(HWND hWnd) {
  return UiCall([&]() -> BOOL {
    RecordPtr rec = Find(hWnd);
    return rec && rec->widget && !rec->widget->testAttribute(Qt::WA_ForceDisabled);
  });
}

BOOL ShowWindow(HWND hWnd, int cmd) {
  return UiCall([&]() -> BOOL {
    RecordPtr rec = Find(hWnd);
    if (!rec || !rec->widget) return FALSE;
    QWidget* w = rec->widget;
    BOOL was = !w->isHidden();
    bool show = cmd != SW_HIDE;
    // Sent before the change, and just when the visibility really flips; showing a shown window
    // again sends nothing.
    if (show != (was != FALSE)) Dispatch(hWnd, WM_SHOWWINDOW, show, 0);
    // The handler may have destroyed the window, and w would then dangle, so both are tested
    // before w is used.
    if (!rec->alive || !rec->widget) return was;
    if (!show) {
      w->hide();
    } else if (IsTopLevel(*rec) && (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE)) {
      w->showMinimized();
    } else if (IsTopLevel(*rec) && cmd == SW_SHOWMAXIMIZED) {
      w->showMaximized();
    } else if (IsTopLevel(*rec) && cmd == SW_RESTORE) {
      w->showNormal();
    } else {
      w->show();
      // The two no-activate commands show the window without taking focus from the current one.
      // Child windows also end up in this branch for minimize, maximize and restore, and are
      // simply shown.
      if (IsTopLevel(*rec) && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE) {
        if (!IsHeadless()) w->raise();
        w->activateWindow();
      }
    }
    return was;
  });
}

BOOL IsWindowVisible(HWND hWnd) {
  return UiCall([&]() -> BOOL {
    QWidget* w = WidgetOf(hWnd);
    // isVisible also needs the ancestors to be shown, so a control in a hidden dialog is not
    // visible although its style has WS_VISIBLE.
    return w && w->isVisible();
  });
}

namespace {
void PlaceWindowNow(WindowRecord& rec, int x, int y, int cx, int cy, bool move, bool size);

// A hidden window is sized at once too, as on screen: Qt would keep the resize
// event until the window is shown, and the window's layout would lag behind.
void PlaceWindow(WindowRecord& rec, int x, int y, int cx, int cy, bool move, bool size) {
  QWidget* w = rec.widget;
  if (!w) return;
  const QSize before = w->size();
  PlaceWindowNow(rec, x, y, cx, cy, move, size);
  // Steps in just for a hidden widget whose size really changed and whose resize event Qt is
  // holding back. In the other cases Qt has delivered the event or there is nothing to tell.
  if (!size || w->isVisible() || w->size() == before || !w->testAttribute(Qt::WA_PendingResizeEvent)) return;
  // Cleared before sending, or Qt would deliver the held event a second time when the window is
  // shown.
  w->setAttribute(Qt::WA_PendingResizeEvent, false);
  QResizeEvent e(w->size(), before);
  QCoreApplication::sendEvent(w, &e);
}

void PlaceWindowNow(WindowRecord& rec, int x, int y, int cx, int cy, bool move, bool size) {
  QWidget* w = rec.widget;
  if (!IsTopLevel(rec)) {
    // Starts from the current geometry so that a move alone keeps the size and a resize alone
    // keeps the position.
    QRect g = w->geometry();
    if (move) g.moveTo(x, y);
    if (size) {
      int h = cy;
      // The box stays one line high whatever height is asked for, the same rule as at creation.
      if (rec.kind == WndKind::ComboBox) h = w->sizeHint().height();
      g.setSize(QSize(std::max(cx, 0), std::max(h, 0)));
    }
    w->setGeometry(g);
    return;
  }
  int l, t, r, b;
  FrameMargins(rec, l, t, r, b);
  if (move) w->move(x + l, y + t);
  if (size) w->resize(std::max(cx - l - r, 1), std::max(cy - t - b, 1));
}
}  // namespace

BOOL MoveWindow(HWND hWnd, int x, int y, int width, int height, BOOL repaint) {
  return UiCall([&]() -> BOOL {
    RecordPtr rec = Find(hWnd);
    if (!rec) return FALSE;
    PlaceWindow(*rec, x, y, width, height, true, true);
    if (repaint && rec->widget) rec->widget->update();
    return TRUE;
  });
}

BOOL SetWindowPos(HWND hWnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  return UiCall([&]() -> BOOL {
    RecordPtr rec = Find(hWnd);
    if (!rec || !rec->widget) return FALSE;
    PlaceWindow(*rec, x, y, cx, cy, !(flags & SWP_NOMOVE), !(flags & SWP_NOSIZE));
    // HWND_TOP is the null handle, so a null insertAfter raises the window unless SWP_NOZORDER is
    // given. Without a display, top-level windows are not raised. Another window as insertAfter
    // puts this one just below it.
    if (!(flags & SWP_NOZORDER)) {
      if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST) {
        if ((rec->style & WS_CHILD) || !IsHeadless()) rec->widget->raise();
      }
      else if (insertAfter == HWND_BOTTOM) rec->widget->lower();
      else if (QWidget* above = WidgetOf(insertAfter)) rec->widget->stackUnder(above);
    }
    // Shown without activation: SetWindowPos does not move the focus by itself.
    if (flags & SWP_SHOWWINDOW) ShowWindow(hWnd, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hWnd, SW_HIDE);
    return TRUE;
  });
}

BOOL GetClientRect(HWND hWnd, LPRECT rect) {
  return UiCall([&]() -> BOOL {
    QWidget* w = WidgetOf(hWnd);
    if (!w || !rect) return FALSE;
    *rect = RECT{0, 0, w->width(), w->height()};
    return TRUE;
  });
}

BOOL GetWindowRect(HWND hWnd, LPRECT rect) {
  return UiCall([&]() -> BOOL {
    RecordPtr rec = Find(hWnd);
    if (!rec || !rec->widget || !rect) return FALSE;
    QWidget* w = rec->widget;
    // Starts from the client area's corner on screen and adds the frame. A corner at (103, 122)
    // with client size 194 by 75 and margins 3, 22, 3, 3 gives left 100, top 100, right 300,
    // bottom 200.
    QPoint origin = w->mapToGlobal(QPoint(0, 0));
    int l, t, r, b;
    FrameMargins(*rec, l, t, r, b);
    *rect = RECT{origin.x() - l, origin.y() - t, origin.x() + w->width() + r, origin.y() + w->height() + b};
    return TRUE;
  });
}

BOOL ScreenToClient(HWND hWnd, LPPOINT point) {
  return UiCall([&]() -> BOOL {
    QWidget* w = WidgetOf(hWnd);
    if (!w || !point) return FALSE;
    QPoint p = w->mapFromGlobal(QPoint(point->x, point->y));
    *point = POINT{p.x(), p.y()};
    return TRUE;
  });
}

BOOL ClientToScreen(HWND hWnd, LPPOINT point) {
  return UiCall([&]() -> BOOL {
    QWidget* w = WidgetOf(hWnd);
    if (!w || !point) return FALSE;
    QPoint p = w->mapToGlobal(QPoint(point->x, point->y));
    *point = POINT{p.x(), p.y()};
    return TRUE;
  });
}

HWND GetFocus() {
  return UiCall([&]() -> HWND {
    QWidget* f = QApplication::focusWidget();
    if (!f) {
      // The application may report no focus when its window is not active; the modal dialog still
      // remembers which widget would have it.
      if (QWidget* top = QApplication::activeModalWidget()) f = top->focusWidget();
    }
    return f ? HandleOfWidget(f) : nullptr;
  });
}

HWND SetFocus(HWND hWnd) {
  return UiCall([&]() -> HWND {
    // Read before anything changes, since it is the return value. An unknown handle leaves the
    // focus where it is.
    HWND previous = GetFocus();
    QWidget* w = WidgetOf(hWnd);
    if (!w) return previous;
    // Qt gives a widget the real keyboard focus when its window is active, so the window is
    // activated first.
    if (QWidget* top = w->window(); top && top->isVisible()) top->activateWindow();
    w->setFocus(Qt::OtherFocusReason);
    return previous;
  });
}

HWND GetActiveWindow() {
  return UiCall([&]() -> HWND {
    if (QWidget* a = QApplication::activeModalWidget()) {
      if (HWND h = HandleOfWidget(a)) return TopLevelOf(h);
    }
    if (QWidget* a = QApplication::activeWindow()) {
      if (HWND h = HandleOfWidget(a)) return TopLevelOf(h);
    }
    // The platform may not track activation (offscreen): the newest visible top-level window.
    HWND best = nullptr;
    // The list is in creation order and later matches overwrite earlier ones, so the newest window
    // wins. Browser windows do not count.
    for (const RecordPtr& r : AllRecords())
      if (IsTopLevel(*r) && r->widget && r->widget->isVisible() && r->kind != WndKind::Browser) best = r->hwnd;
    return best;
  });
}

HWND GetParent(HWND hWnd) {
  RecordPtr rec = Find(hWnd);
  if (!rec) return nullptr;
  // As in Windows, a top-level window reports its owner here, so a non-null result does not mean
  // that the window is a child.
  return IsTopLevel(*rec) ? rec->owner : rec->parent;
}

HWND GetDesktopWindow() { return nullptr; }

BOOL IsChild(HWND parent, HWND child) {
  // Stops at the first top-level window, so an owned popup is not a child of its owner, and a
  // window is not a child of itself.
  RecordPtr rec = Find(child);
  while (rec && !IsTopLevel(*rec)) {
    if (rec->parent == parent) return TRUE;
    rec = Find(rec->parent);
  }
  return FALSE;
}

BOOL UpdateWindow(HWND hWnd) {
  return UiCall([&]() -> BOOL {
    RecordPtr rec = Find(hWnd);
    QWidget* w = rec ? rec->widget.data() : nullptr;
    if (!w) return FALSE;
    if (!w->isVisible()) return TRUE;
    // WM_PAINT now for what is invalid, whether or not the platform shows the window yet.
    if (rec->kind == WndKind::Generic || rec->kind == WndKind::Dialog) {
      // The painting itself happens now and goes into the surface; update() just asks Qt to show
      // the result later.
      PaintHost(hWnd);
      w->update();
    } else if (rec->overlay) {
      PaintOverlay(hWnd);
      rec->overlay->update();
    } else if (rec->refresh) {
      // Called through a copy, so the function stays intact if the record's own is replaced while
      // it runs.
      std::function<void()> refresh = rec->refresh;
      refresh();
      w->update();
    } else {
      // Controls drawn by Qt have no surface to prepare, so they are repainted at once.
      w->repaint();
    }
    return TRUE;
  });
}

LONG_PTR GetWindowLongPtr(HWND hWnd, int index) {
  return UiCall([&]() -> LONG_PTR {
    RecordPtr rec = Find(hWnd);
    if (!rec) return 0;
    switch (index) {
      // Going through LONG keeps the sign: a style with the top bit set, such as WS_POPUP, comes
      // back negative, as 32-bit callers expect.
      case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(ComputedStyle(*rec)));
      case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<LONG>(rec->exStyle));
      case GWL_ID: return static_cast<LONG_PTR>(static_cast<LONG>(rec->id));
      case GWLP_USERDATA: return rec->userData;
      default: return 0;
    }
  });
}

LONG_PTR SetWindowLongPtr(HWND hWnd, int index, LONG_PTR value) {
  return UiCall([&]() -> LONG_PTR {
    RecordPtr rec = Find(hWnd);
    if (!rec) return 0;
    // Read before the change through the getter, so the old style includes the widget's actual
    // visible and disabled bits.
    LONG_PTR old = GetWindowLongPtr(hWnd, index);
    switch (index) {
      case GWL_STYLE: {
        DWORD s = static_cast<DWORD>(value);
        rec->style = s;
        if (rec->widget) {
          // The visible and disabled bits take effect on the widget, because ComputedStyle reads
          // them back from there and not from the stored style.
          rec->widget->setVisible((s & WS_VISIBLE) != 0);
          rec->widget->setEnabled(!(s & WS_DISABLED));
        }
        // A button's type lives in the low word of its style, so the control must be told to
        // change its look and behaviour; TRUE asks for a redraw.
        if (rec->kind == WndKind::Button) SendMessage(hWnd, BM_SETSTYLE, s & 0xFFFF, TRUE);
        break;
      }
      case GWL_EXSTYLE: rec->exStyle = static_cast<DWORD>(value); break;
      case GWL_ID: rec->id = static_cast<DWORD>(value); break;
      case GWLP_USERDATA: rec->userData = value; break;
      default: break;
    }
    return old;
  });
}

// Both short forms narrow the result to LONG, so user data wider than that, such as a pointer,
// needs the Ptr functions.
LONG GetWindowLong(HWND hWnd, int index) { return static_cast<LONG>(GetWindowLongPtr(hWnd, index)); }
LONG SetWindowLong(HWND hWnd, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtr(hWnd, index, value));
}

BOOL MapDialogRect(HWND hDlg, LPRECT rect) {
  RecordPtr rec = Find(hDlg);
  if (!rec || !rect) return FALSE;
  // Dialog units are a quarter of the base width and an eighth of the base height. With the
  // default base of 6 by 13, x = 40 becomes 60 and y = 16 becomes 26.
  rect->left = MulDiv(rect->left, rec->baseX, 4);
  rect->right = MulDiv(rect->right, rec->baseX, 4);
  rect->top = MulDiv(rect->top, rec->baseY, 8);
  rect->bottom = MulDiv(rect->bottom, rec->baseY, 8);
  return TRUE;
}

// Stores the result and stops the dialog's loop, but does not destroy the window. A top-level
// dialog without a running loop is hidden instead.
BOOL EndDialog(HWND hDlg, INT_PTR result) {
  return UiCall([&]() -> BOOL {
    RecordPtr rec = Find(hDlg);
    if (!rec || !rec->isDialog) return FALSE;
    rec->ended = true;
    rec->result = result;
    if (rec->loop) rec->loop->quit();
    else if (rec->widget && !(rec->style & WS_CHILD)) rec->widget->hide();
    return TRUE;
  });
}

// ------------------------------------------------------------------ timers
namespace selvane::mfc {
namespace {
DWORD TickCount() {
  using namespace std::chrono;
  // A steady clock, so changes to the system time do not show. The cast keeps the low 32 bits,
  // which wrap after about 49.7 days.
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
}  // namespace

// Fires a timer once, as if its time had come, and leaves its schedule alone. This works in manual
// mode too, where the timeouts are ignored. False means that the window has no such timer.
bool FireTimerNow(HWND hWnd, UINT_PTR id) {
  RecordPtr rec = Find(hWnd);
  // Tested first because the lookup in timerProcs below would add an empty entry for an unknown
  // id.
  if (!rec || !rec->timers.count(id)) return false;
  TIMERPROC proc = rec->timerProcs[id];
  if (proc) proc(hWnd, WM_TIMER, id, TickCount());
  else Dispatch(hWnd, WM_TIMER, id, 0);
  return true;
}
}  // namespace selvane::mfc

UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  return UiCall([&]() -> UINT_PTR {
    RecordPtr rec = Find(hWnd);
    if (!rec) return 0;
    auto it = rec->timers.find(id);
    QTimer* timer;
    // Setting an existing id reuses its timer: the new interval and procedure replace the old ones
    // and the wait starts over.
    if (it != rec->timers.end()) {
      timer = it->second;
    } else {
      timer = new QTimer();
      rec->timers[id] = timer;
      // Captures the handle and id rather than the record, so the connection does not keep the
      // record alive and FireTimerNow looks the window up afresh.
      QObject::connect(timer, &QTimer::timeout, [hWnd, id] {
        {
          // The lock is released before the timer fires, so a handler can use the seams itself.
          std::lock_guard<std::mutex> lock(GetSeams().lock);
          if (GetSeams().manualTimers) return;
        }
        FireTimerNow(hWnd, id);
      });
    }
    rec->timerProcs[id] = proc;
    // The timer repeats until KillTimer or the window's destruction. An interval of 0 is raised to
    // 1 ms, since Qt would otherwise fire on every turn of the event loop.
    timer->start(static_cast<int>(std::max<UINT>(elapseMs, 1)));
    return id ? id : 1;
  });
}

BOOL KillTimer(HWND hWnd, UINT_PTR id) {
  return UiCall([&]() -> BOOL {
    RecordPtr rec = Find(hWnd);
    if (!rec) return FALSE;
    auto it = rec->timers.find(id);
    if (it == rec->timers.end()) return FALSE;
    // The timer and its procedure go together, so that a later SetTimer with the same id starts
    // clean.
    delete it->second;
    rec->timers.erase(it);
    rec->timerProcs.erase(id);
    return TRUE;
  });
}

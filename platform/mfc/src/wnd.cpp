// CWnd and the control wrappers.
#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <cstdio>

#include <mfc/app.h>
#include <mfc/commctrl.h>
#include <mfc/controls.h>
#include <mfc/gdi.h>
#include <mfc/ddx.h>
#include <mfc/wnd.h>

#include "ui.h"
#include "window_table.h"

using namespace selvane::mfc;

namespace {

CWnd* MakeStandIn(WndKind kind) {
  switch (kind) {
    case WndKind::Button: return new CButton();
    case WndKind::Edit: return new CEdit();
    case WndKind::Static: return new CStatic();
    case WndKind::ComboBox: return new CComboBox();
    case WndKind::ListBox: return new CListBox();
    case WndKind::ScrollBar: return new CScrollBar();
    case WndKind::Progress: return new CProgressCtrl();
    case WndKind::Trackbar: return new CSliderCtrl();
    case WndKind::Tab: return new CTabCtrl();
    case WndKind::ToolTip: return new CToolTipCtrl();
    case WndKind::Toolbar: return new CToolBarCtrl();
    default: return new CWnd();
  }
}

}  // namespace

// Left without entries, so an ordinary message reaches one of the On handlers below only through a
// derived class's map.
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

CWnd::~CWnd() {
  if (m_hWnd && !m_bTemporary) {
    HWND h = m_hWnd;
    RecordPtr rec = Find(h);
    if (rec && rec->wnd == this) {
      // The object is going: the window's last messages go to its class alone.
      rec->wnd = nullptr;
      // Cleared before the destroy call, so the object no longer claims the handle while the
      // window's last messages run.
      m_hWnd = nullptr;
      ::DestroyWindow(h);
    }
  }
}

CWnd* CWnd::FromHandle(HWND hWnd) {
  RecordPtr rec = Find(hWnd);
  if (!rec) return nullptr;
  if (rec->wnd) return rec->wnd;
  if (!rec->stand) {
    rec->stand = MakeStandIn(rec->kind);
    rec->stand->m_hWnd = hWnd;
    rec->stand->m_bTemporary = true;
  }
  return rec->stand;
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
  RecordPtr rec = Find(hWnd);
  return rec ? rec->wnd : nullptr;
}

BOOL CWnd::Attach(HWND hWnd) {
  RecordPtr rec = Find(hWnd);
  if (!rec || m_hWnd) return FALSE;
  if (rec->wnd && rec->wnd != this) return FALSE;
  rec->wnd = this;
  m_hWnd = hWnd;
  // Called after both links are set, so the hook can already use m_hWnd and look the object up by
  // handle.
  OnAttached(hWnd);
  return TRUE;
}

// Breaks the link without destroying the window and returns the handle to the caller. The record
// is cleared only if it still names this object, so another owner's link survives.
HWND CWnd::Detach() {
  HWND h = m_hWnd;
  if (RecordPtr rec = Find(h); rec && rec->wnd == this) rec->wnd = nullptr;
  m_hWnd = nullptr;
  return h;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
  if (!Attach(hWnd)) return FALSE;
  // Runs after Attach, so an override can already query or restyle the window through m_hWnd.
  PreSubclassWindow();
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  if (!parent) return FALSE;
  HWND h = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
  return h ? SubclassWindow(h) : FALSE;
}

HWND CWnd::UnsubclassWindow() { return Detach(); }

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void* context) {
  return CreateEx(0, className, windowName, style, rect, parent, id, context);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                    UINT id, LPVOID param) {
  // Turns edges into a size: a rect of 10, 20, 110, 50 becomes position 10, 20 with width 100 and
  // height 30. The id is widened to pointer size before it travels in the menu argument, where the
  // next overload unpacks it.
  return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

// The other creation overloads end here. An object that already has a window is refused, since one
// CWnd stands for one handle at a time.
BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, LPVOID param) {
  if (m_hWnd) return FALSE;
  // A class given as an integer resource has no characters to read, so it is passed on as an empty
  // name, as a null one is.
  std::string cls = className && !IS_INTRESOURCE(className) ? className : "";
  // The shared argument is read as an id for child windows only; without WS_CHILD the id is 0.
  DWORD id = (style & WS_CHILD) ? static_cast<DWORD>(reinterpret_cast<UINT_PTR>(idOrMenu)) : 0;
  HWND h = CreateWindowRecord(exStyle, cls, windowName ? windowName : "", style, x, y, width, height, parent, id, this,
                              param, true);
  return h ? TRUE : FALSE;
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessage(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::PostMessage(m_hWnd, message, wParam, lParam);
}
LRESULT CWnd::SendDlgItemMessage(int id, UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendDlgItemMessage(m_hWnd, id, message, wParam, lParam);
}

void CWnd::SetWindowText(LPCSTR text) { ::SetWindowText(m_hWnd, text); }
int CWnd::GetWindowText(LPSTR buffer, int size) const { return ::GetWindowText(m_hWnd, buffer, size); }
void CWnd::GetWindowText(CString& text) const {
  int n = ::GetWindowTextLength(m_hWnd);
  // The length excludes the terminator, so a five-character title needs six bytes. ReleaseBuffer
  // then cuts the string back to the text actually written.
  LPSTR buf = text.GetBufferSetLength(n + 1);
  ::GetWindowText(m_hWnd, buf, n + 1);
  text.ReleaseBuffer();
}
int CWnd::GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }
void CWnd::SetDlgItemText(int id, LPCSTR text) { ::SetDlgItemText(m_hWnd, id, text); }
int CWnd::GetDlgItemText(int id, LPSTR buffer, int size) const {
  return static_cast<int>(::GetDlgItemText(m_hWnd, id, buffer, size));
}
// Reads through the item's CWnd so that the text is sized to fit instead of cut to a caller's
// buffer. A missing item empties the string, so old contents can't pass for an answer.
int CWnd::GetDlgItemText(int id, CString& text) const {
  HWND item = ::GetDlgItem(m_hWnd, id);
  if (!item) {
    text.Empty();
    return 0;
  }
  CWnd::FromHandle(item)->GetWindowText(text);
  return text.GetLength();
}
void CWnd::SetDlgItemInt(int id, UINT value, BOOL isSigned) { ::SetDlgItemInt(m_hWnd, id, value, isSigned); }
UINT CWnd::GetDlgItemInt(int id, BOOL* translated, BOOL isSigned) const {
  return ::GetDlgItemInt(m_hWnd, id, translated, isSigned);
}

CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
int CWnd::SetDlgCtrlID(int id) { return static_cast<int>(::SetWindowLong(m_hWnd, GWL_ID, id)); }
void CWnd::CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
UINT CWnd::IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
void CWnd::CheckRadioButton(int firstId, int lastId, int checkId) {
  ::CheckRadioButton(m_hWnd, firstId, lastId, checkId);
}
// Scans the inclusive range in rising order and returns the first checked id, or 0 if none is.
// Testing that the item exists lets the range contain gaps.
int CWnd::GetCheckedRadioButton(int firstId, int lastId) const {
  for (int id = firstId; id <= lastId; ++id)
    if (::GetDlgItem(m_hWnd, id) && ::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED) return id;
  return 0;
}

BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}
void CWnd::MoveWindow(LPCRECT rect, BOOL repaint) {
  ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}
BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
  HWND after = insertAfter ? insertAfter->m_hWnd : HWND_TOP;
  return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
}
void CWnd::GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
void CWnd::GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
void CWnd::ScreenToClient(LPPOINT point) const { ::ScreenToClient(m_hWnd, point); }
// A rectangle has no conversion of its own here, so its two corners are converted as points; the
// caller's rect is overwritten only once both are ready.
void CWnd::ScreenToClient(LPRECT rect) const {
  POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
  ::ScreenToClient(m_hWnd, &a);
  ::ScreenToClient(m_hWnd, &b);
  *rect = RECT{a.x, a.y, b.x, b.y};
}
void CWnd::ClientToScreen(LPPOINT point) const { ::ClientToScreen(m_hWnd, point); }
void CWnd::ClientToScreen(LPRECT rect) const {
  POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
  ::ClientToScreen(m_hWnd, &a);
  ::ClientToScreen(m_hWnd, &b);
  *rect = RECT{a.x, a.y, b.x, b.y};
}

// Centres on the given owner, else on the parent, else on the primary screen's available area.
// With an area from 0 to 800 and a window 200 wide, x is (0 + 800 - 200) / 2 = 300. If there is no
// screen either, the area stays empty and the window is centred on the origin.
void CWnd::CenterWindow(CWnd* alternateOwner) {
  RECT me;
  GetWindowRect(&me);
  RECT area{0, 0, 0, 0};
  HWND around = alternateOwner ? alternateOwner->m_hWnd : ::GetParent(m_hWnd);
  bool child = (GetStyle() & WS_CHILD) != 0;
  if (around && ::IsWindow(around)) {
    // A child is positioned in its parent's client coordinates, so the area must be the client
    // rect, which starts at 0, 0; other windows are positioned on the screen and need the window
    // rect.
    if (child) ::GetClientRect(around, &area);
    else ::GetWindowRect(around, &area);
  } else if (QScreen* s = QGuiApplication::primaryScreen()) {
    QRect g = s->availableGeometry();
    // QRect's right and bottom are the last pixels inside, while a RECT's edges lie one past them:
    // a screen 1920 wide at 0 reports right 1919 and needs 1920 here.
    area = RECT{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
  }
  int w = me.right - me.left, h = me.bottom - me.top;
  int x = (area.left + area.right - w) / 2, y = (area.top + area.bottom - h) / 2;
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }
CWnd* CWnd::GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
// An explicit owner wins over the parent, so a window that has only a parent reports that parent
// as its owner.
CWnd* CWnd::GetOwner() const {
  RecordPtr rec = Find(m_hWnd);
  if (!rec) return nullptr;
  return FromHandle(rec->owner ? rec->owner : rec->parent);
}
CWnd* CWnd::GetTopLevelParent() const { return FromHandle(TopLevelOf(m_hWnd)); }
BOOL CWnd::IsChild(const CWnd* wnd) const { return wnd ? ::IsChild(m_hWnd, wnd->m_hWnd) : FALSE; }

void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::InvalidateRect(LPCRECT rect, BOOL erase) { ::InvalidateRect(m_hWnd, rect, erase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }

void CWnd::SetFont(CFont* font, BOOL redraw) {
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
}
CFont* CWnd::GetFont() const { return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT))); }
HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
  return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}
HICON CWnd::GetIcon(BOOL bigIcon) const {
  return reinterpret_cast<HICON>(SendMessage(WM_GETICON, bigIcon ? ICON_BIG : ICON_SMALL));
}
CMenu* CWnd::GetSystemMenu(BOOL revert) const { return CMenu::FromHandle(::GetSystemMenu(m_hWnd, revert)); }

CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
int CWnd::ReleaseDC(CDC* dc) { return dc ? ::ReleaseDC(m_hWnd, dc->m_hDC) : 0; }

DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_EXSTYLE)); }
// Bits are removed first and added second, so a bit named in both ends up set: 0x5 with remove 0x1
// and add 0x2 gives 0x6. FALSE means that nothing changed, not that the call failed.
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
  DWORD old = GetStyle();
  DWORD now = (old & ~remove) | add;
  if (now == old) return FALSE;
  ::SetWindowLong(m_hWnd, GWL_STYLE, static_cast<LONG>(now));
  return TRUE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapseMs, proc); }
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) {
  return ::MessageBox(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}

// Runs DoDataExchange in the direction the flag gives. A CUserException thrown by it is the signal
// to stop and becomes FALSE; other exceptions pass through to the caller.
BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (const CUserException&) {
    return FALSE;
  }
  return TRUE;
}

namespace {
// One per thread and shared by the CWnd objects on it. ReflectLastMsg forwards this message with
// its original parameters, which the On handlers receive only in unpacked form.
thread_local MSG t_lastMsg{};
}

// Handlers can send further messages, which re-enter this method on the same or another object.
// Both message records are therefore saved on the stack and put back afterwards, so that a later
// Default or ReflectLastMsg in the outer handler still sees its own message.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  MSG saved = m_currentMsg;
  MSG savedLast = t_lastMsg;
  m_currentMsg = MSG{m_hWnd, message, wParam, lParam, 0, {0, 0}};
  t_lastMsg = m_currentMsg;
  ++m_msgDepth;
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  --m_msgDepth;
  m_currentMsg = saved;
  t_lastMsg = savedLast;
  return result;
}

BOOL CWnd::ReflectLastMsg(HWND child, LRESULT* result) {
  CWnd* c = FromHandlePermanent(child);
  if (!c) return FALSE;
  LRESULT r = 0;
  BOOL done = c->OnChildNotify(t_lastMsg.message, t_lastMsg.wParam, t_lastMsg.lParam, &r);
  if (done && result) *result = r;
  return done;
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  return ReflectChildNotify(message, wParam, lParam, result);
}

// Looks up reflected messages in the control's own map under keys shifted by WM_REFLECT_BASE, so
// they don't mix with messages sent to the control directly. FALSE hands the message back to the
// parent.
BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  LRESULT r = 0;
  switch (message) {
    case WM_COMMAND: {
      const AFX_MSGMAP_ENTRY* e = FindCommandEntry(WM_REFLECT_BASE + WM_COMMAND, HIWORD(wParam), 0);
      if (!e) return FALSE;
      // Finding an entry is not enough for commands and notifications: the handler's zero return
      // lets the parent see the message too.
      return e->pfn(this, wParam, lParam, &r) != 0;
    }
    case WM_NOTIFY: {
      auto* nm = reinterpret_cast<NMHDR*>(lParam);
      if (!nm) return FALSE;
      const AFX_MSGMAP_ENTRY* e = FindCommandEntry(WM_REFLECT_BASE + WM_NOTIFY, nm->code, 0);
      if (!e) return FALSE;
      BOOL handled = e->pfn(this, wParam, lParam, &r) != 0;
      if (handled && result) *result = r;
      return handled;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      const AFX_MSGMAP_ENTRY* e = FindMessageEntry(WM_REFLECT_BASE + WM_CTLCOLOR);
      if (!e) return FALSE;
      // The result slot doubles as an input that tells the handler the control kind.
      // WM_CTLCOLORSTATIC is six above WM_CTLCOLORMSGBOX, so it passes 6, which is
      // CTLCOLOR_STATIC.
      r = static_cast<LRESULT>(message - WM_CTLCOLORMSGBOX);
      LRESULT brush = e->pfn(this, wParam, lParam, &r);
      // A null brush means that the control declined, so the parent may still choose the colours.
      if (!brush) return FALSE;
      if (result) *result = brush;
      return TRUE;
    }
    default: {
      const AFX_MSGMAP_ENTRY* e = FindMessageEntry(WM_REFLECT_BASE + message);
      if (!e) return FALSE;
      LRESULT v = e->pfn(this, wParam, lParam, &r);
      if (result) *result = v;
      return TRUE;
    }
  }
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return ClassProc(m_hWnd, message, wParam, lParam);
}

// Returns TRUE when the message was dealt with and *result is set; FALSE makes WindowProc call
// DefWindowProc. Commands, notifications and colour requests branch off first, because their map
// entries are not keyed by the message number alone.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_COMMAND) {
    if (OnCommand(wParam, lParam)) {
      *result = 0;
      return TRUE;
    }
    return FALSE;
  }
  if (message == WM_NOTIFY) {
    LRESULT r = 0;
    if (OnNotify(wParam, lParam, &r)) {
      *result = r;
      return TRUE;
    }
    return FALSE;
  }
  // The separate colour messages share one WM_CTLCOLOR entry, with the kind carried in through the
  // result slot. Without an entry the base OnCtlColor is called directly, and it asks the control
  // and then the default.
  if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
    UINT ctl = message - WM_CTLCOLORMSGBOX;
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(WM_CTLCOLOR);
    if (e) {
      LRESULT r = static_cast<LRESULT>(ctl);
      *result = e->pfn(this, wParam, lParam, &r);
    } else {
      *result = reinterpret_cast<LRESULT>(CWnd::OnCtlColor(CDC::FromHandle(reinterpret_cast<HDC>(wParam)),
                                                           CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), ctl));
    }
    return TRUE;
  }
  const AFX_MSGMAP_ENTRY* e = FindMessageEntry(message);
  if (!e) {
    // Controls' own objects draw, measure and scroll first.
    HWND child = nullptr;
    if (message == WM_DRAWITEM && lParam) child = reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)->hwndItem;
    if (message == WM_MEASUREITEM && lParam)
      child = ::GetDlgItem(m_hWnd, static_cast<int>(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam)->CtlID));
    // A window's own scroll bars send a zero lParam, so only scroll bar controls are offered the
    // message.
    if (message == WM_HSCROLL || message == WM_VSCROLL) child = reinterpret_cast<HWND>(lParam);
    if (child) {
      LRESULT r = 0;
      if (ReflectLastMsg(child, &r)) {
        *result = (message == WM_DRAWITEM || message == WM_MEASUREITEM) ? TRUE : 0;
        return TRUE;
      }
    }
    return FALSE;
  }
  LRESULT r = 0;
  r = e->pfn(this, wParam, lParam, &r);
  *result = r;
  return TRUE;
}

// Offers a command to the sending control's object, then to this window's command map, and last to
// the application. The order lets a control class handle its own notifications before its parent
// sees them.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  UINT id = LOWORD(wParam);
  int code = HIWORD(wParam);
  HWND control = reinterpret_cast<HWND>(lParam);
  if (control) {
    // The control's full 32-bit id when it is the sender's own; a toolbar
    // sends its buttons' commands, which are not its id.
    if (RecordPtr rec = Find(control); rec && LOWORD(rec->id) == id) id = rec->id;
  }
  if (control && ReflectLastMsg(control)) return TRUE;  // the control's own object handled it
  if (OnCmdMsg(id, code, nullptr, nullptr)) return TRUE;
  // Only commands with no control and code 0, such as menu choices, go on to the application. Both
  // pointers are compared as CCmdTarget, their common base, to keep the application from being
  // asked twice.
  if (!control && code == 0) {
    CWinApp* app = AfxGetApp();
    if (app && static_cast<CCmdTarget*>(app) != static_cast<CCmdTarget*>(this)) return app->OnCmdMsg(id, code, nullptr, nullptr);
  }
  return FALSE;
}

// The sender's object comes first, then the map entry for this code and sender id. Here the
// handler's answer goes through result and its return value is ignored, so a matching entry counts
// as handled.
BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
  auto* nm = reinterpret_cast<NMHDR*>(lParam);
  if (!nm) return FALSE;
  if (nm->hwndFrom && ReflectLastMsg(nm->hwndFrom, result)) return TRUE;
  const AFX_MSGMAP_ENTRY* e = FindCommandEntry(WM_NOTIFY, nm->code, static_cast<UINT>(nm->idFrom));
  if (!e) return FALSE;
  *result = 0;
  e->pfn(this, nm->idFrom, lParam, result);
  return TRUE;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }
void CWnd::DoDataExchange(CDataExchange*) {}
void CWnd::PreSubclassWindow() {}
void CWnd::PostNcDestroy() {}

// Replays the message as it arrived, so a handler that changes its unpacked arguments doesn't
// affect what the default processing sees.
LRESULT CWnd::Default() { return DefWindowProc(m_currentMsg.message, m_currentMsg.wParam, m_currentMsg.lParam); }
const MSG* CWnd::GetCurrentMessage() const { return &m_currentMsg; }

int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnPaint() { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
// Reached when a derived class maps the message and calls the base. OnWndMsg reflects only
// unmapped messages, so the bar's own object is offered it here.
void CWnd::OnHScroll(UINT, UINT, CScrollBar* bar) {
  if (bar && ReflectLastMsg(bar->m_hWnd)) return;
  Default();
}
void CWnd::OnVScroll(UINT, UINT, CScrollBar* bar) {
  if (bar && ReflectLastMsg(bar->m_hWnd)) return;
  Default();
}
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnMButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnMButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
// The control's object chooses first; if it declines, the default processing supplies the brush.
HBRUSH CWnd::OnCtlColor(CDC*, CWnd* wnd, UINT) {
  LRESULT r = 0;
  if (wnd && ReflectLastMsg(wnd->m_hWnd, &r)) return reinterpret_cast<HBRUSH>(r);
  return reinterpret_cast<HBRUSH>(Default());
}
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT dis) {
  if (dis && ReflectLastMsg(dis->hwndItem)) return;
  Default();
}
// The measuring request names its control by id and not by handle, so the child has to be looked
// up before it can be reflected.
void CWnd::OnMeasureItem(int id, LPMEASUREITEMSTRUCT) {
  if (ReflectLastMsg(::GetDlgItem(m_hWnd, id))) return;
  Default();
}
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
UINT CWnd::OnGetDlgCode() { return static_cast<UINT>(Default()); }

// ------------------------------------------------------------------ controls
namespace {
// WS_CHILD is forced because CreateEx keeps the id only for child windows; without it the control
// couldn't be found by id. The qualified call runs CWnd's own Create.
BOOL CreateControl(CWnd* self, LPCSTR cls, LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return self->CWnd::Create(cls, text, style | WS_CHILD, rect, parent, id);
}
}  // namespace

void CButton::DrawItem(LPDRAWITEMSTRUCT) {}
// Takes a drawing request before the reflected map is searched and reports it as handled even if
// DrawItem is not overridden, in which case nothing is drawn. Other messages follow the normal
// reflection path.
BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_DRAWITEM) {
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (result) *result = TRUE;
    return TRUE;
  }
  return CWnd::OnChildNotify(message, wParam, lParam, result);
}
void CStatic::DrawItem(LPDRAWITEMSTRUCT) {}
BOOL CStatic::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_DRAWITEM) {
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (result) *result = TRUE;
    return TRUE;
  }
  return CWnd::OnChildNotify(message, wParam, lParam, result);
}

BOOL CButton::Create(LPCSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, WC_BUTTON, caption, style, rect, parent, id);
}
void CEdit::GetSel(int& start, int& end) const {
  DWORD s = 0, e = 0;
  // Positions come back through the two pointers because the message's return value packs them
  // into 16 bits each, too few for long texts.
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  start = static_cast<int>(s);
  end = static_cast<int>(e);
}
BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, WC_EDIT, "", style, rect, parent, id);
}
BOOL CStatic::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, WC_STATIC, text, style, rect, parent, id);
}
BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, WC_COMBOBOX, "", style, rect, parent, id);
}
void CComboBox::GetLBText(int index, CString& text) const {
  int n = GetLBTextLen(index);
  // A negative length signals a bad index; the string is emptied rather than left with the text of
  // an earlier call.
  if (n < 0) {
    text.Empty();
    return;
  }
  LPSTR buf = text.GetBufferSetLength(n + 1);
  GetLBText(index, buf);
  text.ReleaseBuffer();
}
BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, WC_LISTBOX, "", style, rect, parent, id);
}
void CListBox::GetText(int index, CString& text) const {
  int n = GetTextLen(index);
  if (n < 0) {
    text.Empty();
    return;
  }
  // One byte more than the reported length, for the terminator; ReleaseBuffer drops it from the
  // string's length again.
  LPSTR buf = text.GetBufferSetLength(n + 1);
  GetText(index, buf);
  text.ReleaseBuffer();
}
BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, PROGRESS_CLASS, "", style, rect, parent, id);
}
void CProgressCtrl::GetRange(int& lower, int& upper) const {
  PBRANGE r{0, 0};
  // The message returns a single limit, so both are read from the structure; it starts zeroed and
  // gives 0 and 0 if nothing fills it.
  SendMessage(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&r));
  lower = r.iLow;
  upper = r.iHigh;
}
BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, TRACKBAR_CLASS, "", style, rect, parent, id);
}
BOOL CTabCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, WC_TABCONTROL, "", style, rect, parent, id);
}
// The mask marks only the text as valid, so the zero image and parameter are placeholders.
LONG CTabCtrl::InsertItem(int index, LPCSTR text) { return InsertItem(TCIF_TEXT, index, text, 0, 0); }
LONG CTabCtrl::InsertItem(UINT mask, int index, LPCSTR text, int image, LPARAM param) {
  TCITEM item{};
  item.mask = mask;
  // TCITEM also serves for reading items back, so its text pointer isn't const; the cast only
  // satisfies that type.
  item.pszText = const_cast<LPSTR>(text);
  item.iImage = image;
  item.lParam = param;
  return InsertItem(index, &item);
}

// Command targets and message maps.
//
// A class lists the messages it handles between BEGIN_MESSAGE_MAP and
// END_MESSAGE_MAP; each entry names a member function of the class, written
// plainly (OnBrowse) or qualified with a base (CWinApp::OnHelp), without "&".
// The compiler checks every handler's signature at the entry.
#pragma once

#include <mfc/types.h>
#include <mfc/winuser.h>

// Turns the handler list a class writes between BEGIN_MESSAGE_MAP and END_MESSAGE_MAP into a
// static table, and declares the base class that searches it. Each ON_ macro makes one row: the
// message, code and id range to match, plus a small function that unpacks wParam and lParam and
// calls the handler with typed arguments. Every table also points to its base class's table, so a
// lookup can start at the object's real class and go on through its ancestors. Reflected rows use
// message numbers raised by WM_REFLECT_BASE, which keeps a control's own handlers apart from those
// of its parent.
class CCmdTarget;
// Forward declarations are enough for this header, which only uses pointers to these types. The
// macro bodies compile where a map is written, so a source file using rows that call
// CWnd::FromHandle or build a CPoint needs the full definitions.
class CWnd;
class CScrollBar;
class CDC;
struct tagDRAWITEMSTRUCT;
struct tagMEASUREITEMSTRUCT;
struct MINMAXINFO;

#ifndef WM_CTLCOLOR
#define WM_CTLCOLOR 0x0019
#endif
#define WM_GETMINMAXINFO 0x0024
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_CONTEXTMENU 0x007B
#define WM_NCHITTEST 0x0084
#define WM_GETDLGCODE 0x0087
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_CAPTURECHANGED 0x0215
// This header has no ON_WM_ macro for this message, so a class handles it with ON_MESSAGE.
#define WM_MOUSELEAVE 0x02A3
// A parent hands control notifications back to the control's own object first.
#define WM_REFLECT_BASE 0xBC00
// Kinds of control, given to OnCtlColor and CtlColor as nCtlColor. They follow the order of the
// separate Windows messages, so a kind is the message minus WM_CTLCOLORMSGBOX: for a scroll bar,
// 0x0137 - 0x0132 = 5.
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6

// Device-context object of a message's handle (temporary when not attached).
CDC* SelvaneDcOfHandle(WPARAM hdc);

#define afx_msg

// One common signature for all rows, whatever arguments the handler itself takes. The result
// pointer works in both directions: the WM_CTLCOLOR rows read the kind of control from it, and the
// notify rows let the handler write its answer there. It must therefore point to a real LRESULT,
// set beforehand in the colour case.
typedef LRESULT (*AFX_PMSG_THUNK)(CCmdTarget* target, WPARAM wParam, LPARAM lParam, LRESULT* result);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // window message; WM_COMMAND and WM_NOTIFY entries also match code and id
  // Notification code, or 0 in the rows that have none, such as menu commands and plain window
  // messages.
  UINT nCode;
  // First id of the range the row covers. A row for a single control repeats its id in nLastID, so
  // both ends belong to the range. Reflected command and notify rows span 0 to 0xFFFFFFFF, because
  // the control's own class does not know which id it will be given.
  UINT nID;
  UINT nLastID;
  // Null only in the row END_MESSAGE_MAP adds, which marks the end of the table.
  AFX_PMSG_THUNK pfn;
};

struct AFX_MSGMAP {
  // Holds a function and not a pointer to the base table, because that table is a static local of
  // the base class's function and can be reached only by calling it.
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  // Carries no length; a reader has to stop at the closing row of zeros.
  const AFX_MSGMAP_ENTRY* lpEntries;
};

class CCmdTarget {
 public:
  CCmdTarget() = default;
  // Handlers run on the object itself, reached by pointer, so targets are not copyable.
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;
  virtual ~CCmdTarget() = default;

  // Routes a command (WM_COMMAND id and notification code) through the message map.
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);

  // Finds the first entry of the map chain for a window message (nCode and nID 0).
  const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message) const;
  // Needs code and id as well, since many rows share the one WM_COMMAND number and only these two
  // tell them apart.
  const AFX_MSGMAP_ENTRY* FindCommandEntry(UINT message, UINT code, UINT id) const;

 protected:
  // The static and the virtual function do different jobs. The static one names the table of one
  // fixed class, which is what a derived map needs for its link to the base. The virtual one gives
  // the table of the object's actual class, where a search has to begin.
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
};

// Goes into the class body and needs a matching BEGIN_MESSAGE_MAP and END_MESSAGE_MAP in exactly
// one source file, or the two functions stay undefined at link time. It leaves the access level at
// protected, so members declared after it are protected until the next specifier.
#define DECLARE_MESSAGE_MAP()                       \
 protected:                                         \
  static const AFX_MSGMAP* GetThisMessageMap();     \
  const AFX_MSGMAP* GetMessageMap() const override; \
                                                    \
 protected:

// Defines both functions and leaves the table's initializer open for the rows that follow. The
// typedefs fix the names the later macros depend on: ThisClass for the handler calls, TheBaseClass
// for the link in END_MESSAGE_MAP. As the rows sit inside a member function, they may call
// protected and private handlers of theClass.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                    \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    typedef theClass ThisClass;                                                     \
    typedef baseClass TheBaseClass;                                                 \
    static_assert(sizeof(ThisClass) > 0, "complete class");                         \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
// Adds the closing row, so even a map without entries has a valid table, then closes the array and
// the function. It stores the address of the base's function without calling it. If the base
// declares no map of its own, the name resolves to the nearest ancestor that does.
#define END_MESSAGE_MAP()                                                                \
  {0, 0, 0, 0, nullptr}                                                                  \
  }                                                                                      \
  ;                                                                                      \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                    \
  }

// The unary plus turns the lambda into a plain function pointer, which works only without
// captures, so a body can use nothing but _t, wParam, lParam and _r. The body is a single macro
// argument: a comma outside parentheses would split it.
#define SELVANE_MSG_THUNK(body) \
  +[](CCmdTarget * _t, WPARAM wParam, LPARAM lParam, LRESULT * _r) -> LRESULT { body }
// An unchecked downcast, correct because a row is found only through the map of the object's own
// class or one of its ancestors. It does not compile if CCmdTarget is a virtual base. A plain
// handler name is still called virtually, while a qualified one such as CWinApp::OnHelp runs
// exactly that version.
#define SELVANE_SELF static_cast<ThisClass*>(_t)

// ------------------------------------------------------------------ commands
#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), SELVANE_MSG_THUNK(SELVANE_SELF->memberFxn(); return 0;)},
// Lets one handler serve a run of ids: with 100 and 103, four commands share it. The handler
// receives wParam unmasked as its UINT argument, so the caller of the row must pass the bare id
// there.
#define ON_COMMAND_RANGE(id, idLast, memberFxn)                                  \
  {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(idLast),             \
   SELVANE_MSG_THUNK(SELVANE_SELF->memberFxn(static_cast<UINT>(wParam)); return 0;)},
// The base of the BN_, EN_, CBN_, LBN_ and STN_ macros below. Different kinds of control reuse the
// same code numbers, so the id is what ties the row to the right control.
#define ON_CONTROL(code, id, memberFxn)                                                     \
  {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id),      \
   SELVANE_MSG_THUNK(SELVANE_SELF->memberFxn(); return 0;)},
#define ON_CONTROL_RANGE(code, id, idLast, memberFxn)                                  \
  {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(idLast), \
   SELVANE_MSG_THUNK(SELVANE_SELF->memberFxn(static_cast<UINT>(wParam)); return 0;)},
// BN_CLICKED is 0 in the Windows API, so this gives the same row as ON_COMMAND for that id.
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_BN_SETFOCUS(id, memberFxn) ON_CONTROL(BN_SETFOCUS, id, memberFxn)
#define ON_BN_KILLFOCUS(id, memberFxn) ON_CONTROL(BN_KILLFOCUS, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
// On Windows this arrives before the edit control redraws its changed text, and EN_CHANGE arrives
// after.
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_CBN_SETFOCUS(id, memberFxn) ON_CONTROL(CBN_SETFOCUS, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) ON_CONTROL(CBN_KILLFOCUS, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)
#define ON_STN_DBLCLK(id, memberFxn) ON_CONTROL(STN_DBLCLK, id, memberFxn)

// handler: void fn(NMHDR* pNMHDR, LRESULT* pResult)
#define ON_NOTIFY(code, id, memberFxn)                                                   \
  {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id),    \
   SELVANE_MSG_THUNK(SELVANE_SELF->memberFxn(reinterpret_cast<NMHDR*>(lParam), _r); return *_r;)},

// handler: LRESULT fn(WPARAM, LPARAM)
#define ON_MESSAGE(message, memberFxn) \
  {static_cast<UINT>(message), 0, 0, 0, SELVANE_MSG_THUNK(return SELVANE_SELF->memberFxn(wParam, lParam);)},

// ------------------------------------------------------------------ window messages
#define ON_WM_CREATE() \
  {WM_CREATE, 0, 0, 0, SELVANE_MSG_THUNK(return SELVANE_SELF->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));)},
// Here and in most rows below, a void handler is followed by a fixed 0, the Windows answer for a
// message that was processed.
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, SELVANE_MSG_THUNK(SELVANE_SELF->OnDestroy(); return 0;)},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, SELVANE_MSG_THUNK(SELVANE_SELF->OnClose(); return 0;)},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, SELVANE_MSG_THUNK(SELVANE_SELF->OnPaint(); return 0;)},
#define ON_WM_TIMER() \
  {WM_TIMER, 0, 0, 0, SELVANE_MSG_THUNK(SELVANE_SELF->OnTimer(static_cast<UINT_PTR>(wParam)); return 0;)},
// wParam is passed on whole. Windows uses its low four bits internally, so a handler should
// compare nType & 0xFFF0 with the SC_ values.
#define ON_WM_SYSCOMMAND() \
  {WM_SYSCOMMAND, 0, 0, 0, SELVANE_MSG_THUNK(SELVANE_SELF->OnSysCommand(static_cast<UINT>(wParam), lParam); return 0;)},
// The new client width is in the low word and the height in the high word: lParam 0x012C0190 gives
// 400 by 300.
#define ON_WM_SIZE()                                                                                  \
  {WM_SIZE, 0, 0, 0,                                                                                  \
   SELVANE_MSG_THUNK(SELVANE_SELF->OnSize(static_cast<UINT>(wParam), static_cast<short>(LOWORD(lParam)), \
                                          static_cast<short>(HIWORD(lParam)));                      \
                     return 0;)},
#define ON_WM_SHOWWINDOW()                                                                                   \
  {WM_SHOWWINDOW, 0, 0, 0,                                                                                   \
   SELVANE_MSG_THUNK(SELVANE_SELF->OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)); return 0;)},
// The low word of wParam is the scroll code and the high word the position, which leaves 16 bits
// for it: 70000 would arrive as 4464. lParam is the scroll bar control, or 0 for the window's own
// bar. The reinterpret_cast neither checks nor adjusts the pointer FromHandle returns.
#define ON_WM_HSCROLL()                                                                          \
  {WM_HSCROLL, 0, 0, 0,                                                                          \
   SELVANE_MSG_THUNK(SELVANE_SELF->OnHScroll(LOWORD(wParam), HIWORD(wParam),                   \
                                             reinterpret_cast<CScrollBar*>(                      \
                                                 CWnd::FromHandle(reinterpret_cast<HWND>(lParam)))); \
                     return 0;)},
#define ON_WM_VSCROLL()                                                                          \
  {WM_VSCROLL, 0, 0, 0,                                                                          \
   SELVANE_MSG_THUNK(SELVANE_SELF->OnVScroll(LOWORD(wParam), HIWORD(wParam),                   \
                                             reinterpret_cast<CScrollBar*>(                      \
                                                 CWnd::FromHandle(reinterpret_cast<HWND>(lParam)))); \
                     return 0;)},
// Splits lParam into the repeat count (low word) and the flags (high word): 0x001E0001 gives count
// 1 and flags 0x1E. Bit 30, set when the key was already down, becomes 0x4000 in the flags.
#define ON_WM_KEYDOWN()                                                                                    \
  {WM_KEYDOWN, 0, 0, 0,                                                                                    \
   SELVANE_MSG_THUNK(SELVANE_SELF->OnKeyDown(static_cast<UINT>(wParam), static_cast<UINT>(lParam & 0xFFFF), \
                                             static_cast<UINT>((lParam >> 16) & 0xFFFF));                  \
                     return 0;)},

// ------------------------------------------------------------------ mouse, cursor, painting
#define SELVANE_MOUSE_ENTRY(msg, fn)                                                                   \
  {msg, 0, 0, 0,                                                                                       \
   SELVANE_MSG_THUNK(SELVANE_SELF->fn(static_cast<UINT>(wParam), CPoint(GET_X_LPARAM_MSG(lParam), GET_Y_LPARAM_MSG(lParam))); \
                     return 0;)},
// The step through short keeps the sign: 0xFFF6 becomes -10, not 65526. Negative values are normal
// when the mouse is captured and leaves the window to the left or top, or on a monitor left of the
// main one.
#define GET_X_LPARAM_MSG(lp) (static_cast<int>(static_cast<short>((lp) & 0xFFFF)))
// Takes the high word in the same way: lParam 0x0014FFF6 is the point (-10, 20).
#define GET_Y_LPARAM_MSG(lp) (static_cast<int>(static_cast<short>(((lp) >> 16) & 0xFFFF)))
// handlers: void fn(UINT nFlags, CPoint point)
#define ON_WM_LBUTTONDOWN() SELVANE_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
// A release outside the window reaches it only while it holds the mouse capture, so a drag started
// in OnLButtonDown needs the capture to see its end.
#define ON_WM_LBUTTONUP() SELVANE_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
// Replaces the second button-down of a double click, so OnLButtonDown runs once for the pair.
// Windows sends it only to windows whose class has CS_DBLCLKS.
#define ON_WM_LBUTTONDBLCLK() SELVANE_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() SELVANE_MOUSE_ENTRY(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() SELVANE_MOUSE_ENTRY(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() SELVANE_MOUSE_ENTRY(WM_RBUTTONDBLCLK, OnRButtonDblClk)
#define ON_WM_MBUTTONDOWN() SELVANE_MOUSE_ENTRY(WM_MBUTTONDOWN, OnMButtonDown)
#define ON_WM_MBUTTONUP() SELVANE_MOUSE_ENTRY(WM_MBUTTONUP, OnMButtonUp)
#define ON_WM_MOUSEMOVE() SELVANE_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
// handler: BOOL fn(UINT nFlags, short zDelta, CPoint screenPoint)
#define ON_WM_MOUSEWHEEL()                                                                              \
  {WM_MOUSEWHEEL, 0, 0, 0,                                                                              \
   SELVANE_MSG_THUNK(return SELVANE_SELF->OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), \
                                                      CPoint(GET_X_LPARAM_MSG(lParam), GET_Y_LPARAM_MSG(lParam)));)},
// handler: BOOL fn(CWnd* pWnd, UINT nHitTest, UINT message)
#define ON_WM_SETCURSOR()                                                                              \
  {WM_SETCURSOR, 0, 0, 0,                                                                              \
   SELVANE_MSG_THUNK(return SELVANE_SELF->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), \
                                                     static_cast<UINT>(static_cast<short>(LOWORD(lParam))), HIWORD(lParam));)},
// handler: void fn(CWnd* pWnd)
#define ON_WM_CAPTURECHANGED() \
  {WM_CAPTURECHANGED, 0, 0, 0, SELVANE_MSG_THUNK(SELVANE_SELF->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(lParam))); return 0;)},
// handler: void fn(CWnd* pWnd, CPoint screenPoint)
#define ON_WM_CONTEXTMENU()                                                                          \
  {WM_CONTEXTMENU, 0, 0, 0,                                                                          \
   SELVANE_MSG_THUNK(SELVANE_SELF->OnContextMenu(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)),  \
                                                 CPoint(GET_X_LPARAM_MSG(lParam), GET_Y_LPARAM_MSG(lParam))); \
                     return 0;)},
// handler: BOOL fn(CDC* pDC)
#define ON_WM_ERASEBKGND() \
  {WM_ERASEBKGND, 0, 0, 0, SELVANE_MSG_THUNK(return SELVANE_SELF->OnEraseBkgnd(SelvaneDcOfHandle(wParam));)},
// handler: HBRUSH fn(CDC* pDC, CWnd* pWnd, UINT nCtlColor); every WM_CTLCOLORxxx comes here.
#define ON_WM_CTLCOLOR()                                                                               \
  {WM_CTLCOLOR, 0, 0, 0,                                                                               \
   SELVANE_MSG_THUNK(return reinterpret_cast<LRESULT>(SELVANE_SELF->OnCtlColor(                          \
       SelvaneDcOfHandle(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), static_cast<UINT>(*_r)));)},
// handler of the control's own object: HBRUSH fn(CDC* pDC, UINT nCtlColor)
#define ON_WM_CTLCOLOR_REFLECT()                                                                     \
  {WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, 0,                                                           \
   SELVANE_MSG_THUNK(return reinterpret_cast<LRESULT>(SELVANE_SELF->CtlColor(SelvaneDcOfHandle(wParam), \
                                                                             static_cast<UINT>(*_r)));)},
// handler: void fn(int nIDCtl, LPDRAWITEMSTRUCT)
#define ON_WM_DRAWITEM()                                                                                       \
  {WM_DRAWITEM, 0, 0, 0,                                                                                       \
   SELVANE_MSG_THUNK(SELVANE_SELF->OnDrawItem(static_cast<int>(wParam), reinterpret_cast<tagDRAWITEMSTRUCT*>(lParam)); \
                     return TRUE;)},
// handler: void fn(int nIDCtl, LPMEASUREITEMSTRUCT)
#define ON_WM_MEASUREITEM()                                                                                 \
  {WM_MEASUREITEM, 0, 0, 0,                                                                                 \
   SELVANE_MSG_THUNK(SELVANE_SELF->OnMeasureItem(static_cast<int>(wParam),                                   \
                                                 reinterpret_cast<tagMEASUREITEMSTRUCT*>(lParam));           \
                     return TRUE;)},
// handler: void fn(MINMAXINFO*)
#define ON_WM_GETMINMAXINFO() \
  {WM_GETMINMAXINFO, 0, 0, 0, SELVANE_MSG_THUNK(SELVANE_SELF->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam)); return 0;)},
// handler: void fn(CWnd* other)
#define ON_WM_SETFOCUS() \
  {WM_SETFOCUS, 0, 0, 0, SELVANE_MSG_THUNK(SELVANE_SELF->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return 0;)},
// The window passed here is the one gaining the focus, whereas OnSetFocus gets the one that lost
// it.
#define ON_WM_KILLFOCUS() \
  {WM_KILLFOCUS, 0, 0, 0, SELVANE_MSG_THUNK(SELVANE_SELF->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return 0;)},
// handler: UINT fn()
#define ON_WM_GETDLGCODE() {WM_GETDLGCODE, 0, 0, 0, SELVANE_MSG_THUNK(return SELVANE_SELF->OnGetDlgCode();)},
// Unpacked like ON_WM_KEYDOWN. Bit 31 is set on a release, so a 32-bit lParam is negative; the
// mask after the shift removes the copied sign bits, and 0xC01E0001 gives flags 0xC01E.
#define ON_WM_KEYUP()                                                                                    \
  {WM_KEYUP, 0, 0, 0,                                                                                    \
   SELVANE_MSG_THUNK(SELVANE_SELF->OnKeyUp(static_cast<UINT>(wParam), static_cast<UINT>(lParam & 0xFFFF), \
                                           static_cast<UINT>((lParam >> 16) & 0xFFFF));                  \
                     return 0;)},
// The first argument is a character code, not a virtual key as in OnKeyDown, so case and keyboard
// layout are already applied.
#define ON_WM_CHAR()                                                                                    \
  {WM_CHAR, 0, 0, 0,                                                                                    \
   SELVANE_MSG_THUNK(SELVANE_SELF->OnChar(static_cast<UINT>(wParam), static_cast<UINT>(lParam & 0xFFFF), \
                                          static_cast<UINT>((lParam >> 16) & 0xFFFF));                  \
                     return 0;)},
// Uses the signed macros because a window's position can be negative, for example when it is
// partly off the left edge.
#define ON_WM_MOVE() \
  {WM_MOVE, 0, 0, 0, SELVANE_MSG_THUNK(SELVANE_SELF->OnMove(GET_X_LPARAM_MSG(lParam), GET_Y_LPARAM_MSG(lParam)); return 0;)},

// ------------------------------------------------------------------ reflected notifications
// Handled by the control's own object before its parent sees them.
// handler: void fn(NMHDR*, LRESULT*)
#define ON_NOTIFY_REFLECT(code, memberFxn)                                        \
  {WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(code), 0, 0xFFFFFFFFu,          \
   SELVANE_MSG_THUNK(SELVANE_SELF->memberFxn(reinterpret_cast<NMHDR*>(lParam), _r); return 1;)},
// handler: BOOL fn(NMHDR*, LRESULT*); FALSE lets the parent handle it too
#define ON_NOTIFY_REFLECT_EX(code, memberFxn)                                     \
  {WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(code), 0, 0xFFFFFFFFu,          \
   SELVANE_MSG_THUNK(return SELVANE_SELF->memberFxn(reinterpret_cast<NMHDR*>(lParam), _r);)},
// handler: void fn()
#define ON_CONTROL_REFLECT(code, memberFxn)                              \
  {WM_REFLECT_BASE + WM_COMMAND, static_cast<UINT>(code), 0, 0xFFFFFFFFu, \
   SELVANE_MSG_THUNK(SELVANE_SELF->memberFxn(); return 1;)},
// handler: BOOL fn()
#define ON_CONTROL_REFLECT_EX(code, memberFxn)                           \
  {WM_REFLECT_BASE + WM_COMMAND, static_cast<UINT>(code), 0, 0xFFFFFFFFu, \
   SELVANE_MSG_THUNK(return SELVANE_SELF->memberFxn();)},
// The row returns 1 after the handler, so the parent does not get the click. Where the parent
// should see it as well, use ON_CONTROL_REFLECT_EX with a handler that returns FALSE.
#define ON_BN_CLICKED_REFLECT(memberFxn) ON_CONTROL_REFLECT(BN_CLICKED, memberFxn)
// On Windows a static control sends its clicks only if it has the SS_NOTIFY style.
#define ON_STN_CLICKED_REFLECT(memberFxn) ON_CONTROL_REFLECT(STN_CLICKED, memberFxn)
// handler: void fn(UINT nSBCode, UINT nPos)
#define ON_WM_HSCROLL_REFLECT() \
  {WM_REFLECT_BASE + WM_HSCROLL, 0, 0, 0, SELVANE_MSG_THUNK(SELVANE_SELF->HScroll(LOWORD(wParam), HIWORD(wParam)); return 1;)},
// The handler has no scroll bar argument, since the object it runs on is the scroll bar itself.
// The 1 marks the message as handled, in contrast to the 0 of ON_WM_VSCROLL in the parent.
#define ON_WM_VSCROLL_REFLECT() \
  {WM_REFLECT_BASE + WM_VSCROLL, 0, 0, 0, SELVANE_MSG_THUNK(SELVANE_SELF->VScroll(LOWORD(wParam), HIWORD(wParam)); return 1;)},

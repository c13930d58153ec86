// Command targets and message maps.
//
// A class lists the messages it handles between BEGIN_MESSAGE_MAP and
// END_MESSAGE_MAP; each entry names a member function of the class, written
// plainly (OnBrowse) or qualified with a base (CWinApp::OnHelp), without "&".
// The compiler checks every handler's signature at the entry.
#pragma once

#include <mfc/winuser.h>

class CCmdTarget;
class CWnd;
class CScrollBar;

#define afx_msg

typedef LRESULT (*AFX_PMSG_THUNK)(CCmdTarget* target, WPARAM wParam, LPARAM lParam, LRESULT* result);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // window message; WM_COMMAND and WM_NOTIFY entries also match code and id
  UINT nCode;
  UINT nID;
  UINT nLastID;
  AFX_PMSG_THUNK pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

class CCmdTarget {
 public:
  CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;
  virtual ~CCmdTarget() = default;

  // Routes a command (WM_COMMAND id and notification code) through the message map.
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);

  // Finds the first entry of the map chain for a window message (nCode and nID 0).
  const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message) const;
  const AFX_MSGMAP_ENTRY* FindCommandEntry(UINT message, UINT code, UINT id) const;

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
};

#define DECLARE_MESSAGE_MAP()                       \
 protected:                                         \
  static const AFX_MSGMAP* GetThisMessageMap();     \
  const AFX_MSGMAP* GetMessageMap() const override; \
                                                    \
 protected:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                    \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    typedef theClass ThisClass;                                                     \
    typedef baseClass TheBaseClass;                                                 \
    static_assert(sizeof(ThisClass) > 0, "complete class");                         \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                \
  {0, 0, 0, 0, nullptr}                                                                  \
  }                                                                                      \
  ;                                                                                      \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                    \
  }

#define SELVANE_MSG_THUNK(body) \
  +[](CCmdTarget * _t, WPARAM wParam, LPARAM lParam, LRESULT * _r) -> LRESULT { body }
#define SELVANE_SELF static_cast<ThisClass*>(_t)

// ------------------------------------------------------------------ commands
#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), SELVANE_MSG_THUNK(SELVANE_SELF->memberFxn(); return 0;)},
#define ON_COMMAND_RANGE(id, idLast, memberFxn)                                  \
  {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(idLast),             \
   SELVANE_MSG_THUNK(SELVANE_SELF->memberFxn(static_cast<UINT>(wParam)); return 0;)},
#define ON_CONTROL(code, id, memberFxn)                                                     \
  {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id),      \
   SELVANE_MSG_THUNK(SELVANE_SELF->memberFxn(); return 0;)},
#define ON_CONTROL_RANGE(code, id, idLast, memberFxn)                                  \
  {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(idLast), \
   SELVANE_MSG_THUNK(SELVANE_SELF->memberFxn(static_cast<UINT>(wParam)); return 0;)},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_BN_SETFOCUS(id, memberFxn) ON_CONTROL(BN_SETFOCUS, id, memberFxn)
#define ON_BN_KILLFOCUS(id, memberFxn) ON_CONTROL(BN_KILLFOCUS, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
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
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, SELVANE_MSG_THUNK(SELVANE_SELF->OnDestroy(); return 0;)},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, SELVANE_MSG_THUNK(SELVANE_SELF->OnClose(); return 0;)},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, SELVANE_MSG_THUNK(SELVANE_SELF->OnPaint(); return 0;)},
#define ON_WM_TIMER() \
  {WM_TIMER, 0, 0, 0, SELVANE_MSG_THUNK(SELVANE_SELF->OnTimer(static_cast<UINT_PTR>(wParam)); return 0;)},
#define ON_WM_SYSCOMMAND() \
  {WM_SYSCOMMAND, 0, 0, 0, SELVANE_MSG_THUNK(SELVANE_SELF->OnSysCommand(static_cast<UINT>(wParam), lParam); return 0;)},
#define ON_WM_SIZE()                                                                                  \
  {WM_SIZE, 0, 0, 0,                                                                                  \
   SELVANE_MSG_THUNK(SELVANE_SELF->OnSize(static_cast<UINT>(wParam), static_cast<short>(LOWORD(lParam)), \
                                          static_cast<short>(HIWORD(lParam)));                      \
                     return 0;)},
#define ON_WM_SHOWWINDOW()                                                                                   \
  {WM_SHOWWINDOW, 0, 0, 0,                                                                                   \
   SELVANE_MSG_THUNK(SELVANE_SELF->OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)); return 0;)},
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
#define ON_WM_KEYDOWN()                                                                                    \
  {WM_KEYDOWN, 0, 0, 0,                                                                                    \
   SELVANE_MSG_THUNK(SELVANE_SELF->OnKeyDown(static_cast<UINT>(wParam), static_cast<UINT>(lParam & 0xFFFF), \
                                             static_cast<UINT>((lParam >> 16) & 0xFFFF));                  \
                     return 0;)},

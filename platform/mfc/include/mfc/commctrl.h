// Tooltips and toolbars.
#pragma once

#include <mfc/gdi.h>
#include <mfc/wnd.h>

// Declares the messages, styles, structures and wrapper classes for tooltip and toolbar windows.
// Code either sends the TTM_ and TB_ messages itself or calls CToolTipCtrl and CToolBarCtrl, whose
// methods mirror them. News travels back to the parent as notifications, each with a structure
// that begins with NMHDR, so a handler looks at the code there before it casts to the full type.
// The two halves meet where a toolbar is given, or asked for, its tooltip control.
#define TOOLTIPS_CLASS "tooltips_class32"
#define TOOLBARCLASSNAME "ToolbarWindow32"

// ---------------------------------------------------------------- tooltips
#define TTS_ALWAYSTIP 0x01
#define TTS_NOPREFIX 0x02
#define TTF_IDISHWND 0x0001
#define TTF_CENTERTIP 0x0002
#define TTF_RTLREADING 0x0004
#define TTF_SUBCLASS 0x0010
#define TTF_TRACK 0x0020
#define TTF_ABSOLUTE 0x0080
#define TTF_TRANSPARENT 0x0100
// A marker, not an address: it must be compared and never dereferenced. A tool with this text has
// its text requested through TTN_NEEDTEXT when it is needed.
#define LPSTR_TEXTCALLBACK (reinterpret_cast<LPSTR>(static_cast<INT_PTR>(-1)))

// Numbers from WM_USER up have a meaning only within one window class. TTM_ACTIVATE and
// TB_ENABLEBUTTON are both WM_USER + 1, so a message sent to the wrong kind of window is taken for
// another one.
#define TTM_ACTIVATE (WM_USER + 1)
#define TTM_SETDELAYTIME (WM_USER + 3)
#define TTM_ADDTOOL (WM_USER + 4)
#define TTM_DELTOOL (WM_USER + 5)
#define TTM_NEWTOOLRECT (WM_USER + 6)
#define TTM_RELAYEVENT (WM_USER + 7)
#define TTM_GETTOOLINFO (WM_USER + 8)
#define TTM_SETTOOLINFO (WM_USER + 9)
#define TTM_GETTEXT (WM_USER + 11)
#define TTM_UPDATETIPTEXT (WM_USER + 12)
#define TTM_GETTOOLCOUNT (WM_USER + 13)
#define TTM_SETMAXTIPWIDTH (WM_USER + 24)
#define TTM_POP (WM_USER + 28)

// Notification codes count down from zero in unsigned arithmetic, which wraps: 0U - 520U is
// 4294966776. Compare them as UINT, as a wider signed type would not match.
#define TTN_FIRST (0U - 520U)
#define TTN_GETDISPINFO (TTN_FIRST - 0)
// The same value under a second name, so the two cannot both be case labels in one switch.
#define TTN_NEEDTEXT TTN_GETDISPINFO
#define TTN_SHOW (TTN_FIRST - 1)
#define TTN_POP (TTN_FIRST - 2)

// hwnd and uId together identify a tool. With TTF_IDISHWND in uFlags, uId is itself a window
// handle and the tool is that whole window, so rect does not matter.
struct TOOLINFO {
  UINT cbSize;
  UINT uFlags;
  HWND hwnd;
  UINT_PTR uId;
  RECT rect;
  HINSTANCE hinst;
  LPSTR lpszText;
  LPARAM lParam;
  void* lpReserved;
};
typedef TOOLINFO* LPTOOLINFO;
typedef TOOLINFO TTTOOLINFO;

// The handler of TTN_GETDISPINFO fills this in: it copies up to 79 characters and a terminator
// into szText, or points lpszText at a string that outlives the handler's return.
struct NMTTDISPINFO {
  NMHDR hdr;
  LPSTR lpszText;
  char szText[80];
  HINSTANCE hinst;
  UINT uFlags;
  LPARAM lParam;
};
typedef NMTTDISPINFO TOOLTIPTEXT;
typedef NMTTDISPINFO* LPNMTTDISPINFO;

// Tools are addressed by a window and an id. The id 0 default suits a window with one tool;
// several areas of one window need different ids, and later calls must repeat the same pair.
class CToolTipCtrl : public CWnd {
 public:
  // A tooltip window owned by parent's top-level window.
  BOOL Create(CWnd* parent, DWORD style = 0);
  // Leaving out the text selects the callback marker, so the tip then depends on an answer to
  // TTN_NEEDTEXT.
  BOOL AddTool(CWnd* wnd, LPCSTR text = LPSTR_TEXTCALLBACK, LPCRECT rect = nullptr, UINT_PTR id = 0);
  BOOL AddTool(CWnd* wnd, UINT textId, LPCRECT rect = nullptr, UINT_PTR id = 0);
  void DelTool(CWnd* wnd, UINT_PTR id = 0);
  void UpdateTipText(LPCSTR text, CWnd* wnd, UINT_PTR id = 0);
  void GetText(CString& text, CWnd* wnd, UINT_PTR id = 0) const;
  void SetToolRect(CWnd* wnd, UINT_PTR id, LPCRECT rect);
  void RelayEvent(LPMSG msg);
  void Activate(BOOL activate);
  int GetToolCount() const;
  void SetDelayTime(UINT delay);
  int SetMaxTipWidth(int width);
  void Pop();
};

// ---------------------------------------------------------------- toolbars
#define CCS_TOP 0x00000001L
#define CCS_NOMOVEY 0x00000002L
// Shares its bits with CCS_TOP and CCS_NOMOVEY (1 | 2 = 3). To test for it, mask with 3 and
// compare with 3; a plain & is also true for the other two.
#define CCS_BOTTOM 0x00000003L
#define CCS_NORESIZE 0x00000004L
#define CCS_NOPARENTALIGN 0x00000008L
#define CCS_ADJUSTABLE 0x00000020L
#define CCS_NODIVIDER 0x00000040L

// Zero, so it cannot be tested with &: a plain button is one without the other bits. The button
// styles up to 0x0020 fit the BYTE fsStyle, while those from 0x0100 up belong to the toolbar
// window.
#define TBSTYLE_BUTTON 0x0000
#define TBSTYLE_SEP 0x0001
#define TBSTYLE_CHECK 0x0002
#define TBSTYLE_GROUP 0x0004
#define TBSTYLE_CHECKGROUP (TBSTYLE_GROUP | TBSTYLE_CHECK)
#define TBSTYLE_DROPDOWN 0x0008
#define TBSTYLE_AUTOSIZE 0x0010
#define TBSTYLE_NOPREFIX 0x0020
#define TBSTYLE_TOOLTIPS 0x0100
#define TBSTYLE_WRAPABLE 0x0200
#define TBSTYLE_ALTDRAG 0x0400
#define TBSTYLE_FLAT 0x0800
#define TBSTYLE_LIST 0x1000
#define TBSTYLE_CUSTOMERASE 0x2000
#define TBSTYLE_TRANSPARENT 0x8000
#define BTNS_BUTTON TBSTYLE_BUTTON
#define BTNS_SEP TBSTYLE_SEP
#define BTNS_CHECK TBSTYLE_CHECK
#define BTNS_GROUP TBSTYLE_GROUP
#define BTNS_CHECKGROUP TBSTYLE_CHECKGROUP
#define BTNS_DROPDOWN TBSTYLE_DROPDOWN
#define BTNS_AUTOSIZE TBSTYLE_AUTOSIZE
#define TBSTYLE_EX_DRAWDDARROWS 0x00000001
#define TBSTYLE_EX_MIXEDBUTTONS 0x00000008
#define TBSTYLE_EX_HIDECLIPPEDBUTTONS 0x00000010

// These bits combine in the BYTE fsState. A new button needs TBSTATE_ENABLED set, as a state of 0
// means disabled.
#define TBSTATE_CHECKED 0x01
#define TBSTATE_PRESSED 0x02
#define TBSTATE_ENABLED 0x04
#define TBSTATE_HIDDEN 0x08
#define TBSTATE_INDETERMINATE 0x10
#define TBSTATE_WRAP 0x20
#define TBSTATE_ELLIPSES 0x40
#define TBSTATE_MARKED 0x80

// Negative, so it cannot clash with an image index, which counts from 0.
#define I_IMAGENONE (-2)
#define HINST_COMMCTRL (reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(-1)))

#define TB_ENABLEBUTTON (WM_USER + 1)
#define TB_CHECKBUTTON (WM_USER + 2)
#define TB_PRESSBUTTON (WM_USER + 3)
#define TB_HIDEBUTTON (WM_USER + 4)
#define TB_INDETERMINATE (WM_USER + 5)
#define TB_ISBUTTONENABLED (WM_USER + 9)
#define TB_ISBUTTONCHECKED (WM_USER + 10)
#define TB_ISBUTTONPRESSED (WM_USER + 11)
#define TB_ISBUTTONHIDDEN (WM_USER + 12)
#define TB_SETSTATE (WM_USER + 17)
#define TB_GETSTATE (WM_USER + 18)
#define TB_ADDBITMAP (WM_USER + 19)
#define TB_ADDBUTTONS (WM_USER + 20)
#define TB_INSERTBUTTON (WM_USER + 21)
#define TB_DELETEBUTTON (WM_USER + 22)
#define TB_GETBUTTON (WM_USER + 23)
#define TB_BUTTONCOUNT (WM_USER + 24)
#define TB_COMMANDTOINDEX (WM_USER + 25)
#define TB_GETITEMRECT (WM_USER + 29)
#define TB_BUTTONSTRUCTSIZE (WM_USER + 30)
#define TB_SETBUTTONSIZE (WM_USER + 31)
#define TB_SETBITMAPSIZE (WM_USER + 32)
#define TB_AUTOSIZE (WM_USER + 33)
#define TB_GETTOOLTIPS (WM_USER + 35)
#define TB_SETTOOLTIPS (WM_USER + 36)
#define TB_SETPARENT (WM_USER + 37)
#define TB_SETINDENT (WM_USER + 47)
#define TB_GETRECT (WM_USER + 51)
#define TB_SETSTYLE (WM_USER + 56)
#define TB_GETSTYLE (WM_USER + 57)
#define TB_GETBUTTONSIZE (WM_USER + 58)
#define TB_SETMAXTEXTROWS (WM_USER + 60)
#define TB_SETEXTENDEDSTYLE (WM_USER + 84)
#define TB_GETEXTENDEDSTYLE (WM_USER + 85)

#define TBN_FIRST (0U - 700U)
#define TBN_DROPDOWN (TBN_FIRST - 10)

// The two state bytes and six reserved ones make 8, which puts dwData at offset 16, aligned for a
// 64-bit value.
struct TBBUTTON {
  int iBitmap;  // image index; for a separator, its width (0: the default)
  int idCommand;
  BYTE fsState;
  BYTE fsStyle;
  BYTE bReserved[6];
  DWORD_PTR dwData;
  INT_PTR iString;
};
typedef TBBUTTON* LPTBBUTTON;
typedef const TBBUTTON* LPCTBBUTTON;

struct TBADDBITMAP {
  HINSTANCE hInst;  // null: nID is a bitmap handle; else nID is a BITMAP resource id
  UINT_PTR nID;
};

// NM_CLICK of a toolbar: dwItemSpec is the button's command.
struct NMMOUSE {
  NMHDR hdr;
  DWORD_PTR dwItemSpec;
  DWORD_PTR dwItemData;
  POINT pt;
  LPARAM dwHitInfo;
};
typedef NMMOUSE* LPNMMOUSE;

struct NMTOOLBAR {
  NMHDR hdr;
  int iItem;
  TBBUTTON tbButton;
  int cchText;
  LPSTR pszText;
  RECT rcButton;
};

// A toolbar: buttons laid out left to right (separators by their width),
// clicks reported to the parent as NM_CLICK and WM_COMMAND; child windows
// (a combo box over a separator) report to the toolbar, which passes on what
// its object does not handle.
class CToolBarCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int AddBitmap(int count, UINT bitmapId);
  int AddBitmap(int count, CBitmap* bitmap);
  BOOL AddButtons(int count, LPTBBUTTON buttons);
  BOOL InsertButton(int index, LPTBBUTTON button);
  // index is a position from 0, whereas the methods that take id expect the button's idCommand.
  // Positions shift when a button is inserted or deleted; command ids do not.
  BOOL DeleteButton(int index);
  BOOL GetButton(int index, LPTBBUTTON button) const;
  int GetButtonCount() const;
  // The bridge between the two ways of addressing: it turns a command id into the position that
  // GetButton and GetItemRect want.
  UINT CommandToIndex(UINT id) const;
  BOOL EnableButton(int id, BOOL enable = TRUE);
  BOOL CheckButton(int id, BOOL check = TRUE);
  BOOL PressButton(int id, BOOL press = TRUE);
  BOOL HideButton(int id, BOOL hide = TRUE);
  BOOL IsButtonEnabled(int id) const;
  BOOL IsButtonChecked(int id) const;
  BOOL IsButtonPressed(int id) const;
  BOOL IsButtonHidden(int id) const;
  BOOL SetState(int id, UINT state);
  int GetState(int id) const;
  BOOL GetItemRect(int index, LPRECT rect) const;
  // Takes a command id, unlike GetItemRect just above, which takes a position. Both arguments are
  // ints, so the compiler will not notice a mix-up.
  BOOL GetRect(int id, LPRECT rect) const;
  BOOL SetButtonSize(CSize size);
  BOOL SetBitmapSize(CSize size);
  CSize GetButtonSize() const;
  void SetButtonStructSize(int size);
  void AutoSize();
  DWORD SetExtendedStyle(DWORD style);
  DWORD GetExtendedStyle() const;
  CToolTipCtrl* GetToolTips() const;
  void SetToolTips(CToolTipCtrl* tip);
  BOOL SetIndent(int indent);
  void SetOwner(CWnd* owner);
};

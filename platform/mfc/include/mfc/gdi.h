// Device contexts and drawing objects. A window's device context draws into
// the window's retained image (also from other threads); the window shows the
// image when it repaints. A memory device context draws into the bitmap
// selected into it.
#pragma once

#include <mfc/gdiobj.h>
#include <mfc/wnd.h>

// ---------------------------------------------------------------- records
#include <win32/media_records.h>
// Declares drawing in three layers: records and constants, free functions that work on handles,
// and classes that hold a handle and forward to those functions. Drawing calls take their pen,
// brush, font, colours, modes and origin from the device context, so these are set or selected
// first and stay in force for later calls. The usual order is to obtain a context, select objects,
// draw, select the previous objects back, and then release the context and delete the objects.
// Inside the classes a leading :: picks the free function, since the member of the same name would
// otherwise hide it.
typedef BITMAPINFO* LPBITMAPINFO;

// Filled in by CBitmap::GetBitmap. Step from row to row by bmWidthBytes rather than by width times
// pixel size, because rows can carry padding.
struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};
// The width is a POINT, but only its x counts; y is ignored.
struct LOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;
  COLORREF lopnColor;
};
struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
};
// BeginPaint fills this and EndPaint needs the same record back, so keep it unchanged between the
// two. rcPaint is the area that needs drawing.
struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
typedef PAINTSTRUCT* LPPAINTSTRUCT;
// tmHeight is tmAscent plus tmDescent. Lines of text are spaced by tmHeight plus
// tmExternalLeading: ascent 13, descent 3 and external leading 1 give a step of 17.
struct TEXTMETRIC {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  char tmFirstChar;
  char tmLastChar;
  char tmDefaultChar;
  char tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
typedef TEXTMETRIC* LPTEXTMETRIC;

// ---------------------------------------------------------------- constants
#define CLR_INVALID 0xFFFFFFFF
// Equal to CLR_INVALID, so code can't tell the two apart by value. An RGB colour has a zero top
// byte and therefore never matches either of them.
#define CLR_NONE 0xFFFFFFFF
#define CLR_DEFAULT 0xFF000000

// Indices for GetStockObject and CDC::SelectStockObject. Brushes, pens and fonts share one number
// range, so the index alone decides the kind of object.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
#define DC_BRUSH 18
#define DC_PEN 19

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6

#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

// Each mode is a truth table plus one. The table's bits, from high to low, are the results for pen
// and screen bits 11, 10, 01 and 00. R2_COPYPEN is 13, so 12 or binary 1100: the result follows
// the pen. R2_XORPEN is 7, so 6 or 0110: set where the two differ.
#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

// The third byte from the right is the truth table over pattern (0xF0), source (0xCC) and
// destination (0xAA). SRCAND has 0xCC & 0xAA = 0x88, SRCPAINT has 0xCC | 0xAA = 0xEE, and
// PATINVERT has 0xF0 ^ 0xAA = 0x5A.
#define SRCCOPY 0x00CC0020
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define SRCERASE 0x00440328
#define NOTSRCCOPY 0x00330008
#define NOTSRCERASE 0x001100A6
#define MERGECOPY 0x00C000CA
#define MERGEPAINT 0x00BB0226
#define PATCOPY 0x00F00021
#define PATPAINT 0x00FB0A09
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
// Reads neither source nor pattern, like WHITENESS, so it needs no source context.
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

// Decides what happens to rows and columns lost when an image shrinks: the first two modes combine
// them by AND and OR, COLORONCOLOR drops them, and HALFTONE averages.
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4

// With OPAQUE the background colour is painted behind text; with TRANSPARENT what is already there
// shows through.
#define TRANSPARENT 1
#define OPAQUE 2

#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

// DT_TOP and DT_LEFT are zero, so they are the defaults and can't be tested for with &.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
// Vertical centring, like DT_BOTTOM, takes effect only together with DT_SINGLELINE.
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_NOCLIP 0x00000100
// Measures instead of drawing: DrawText adjusts the rectangle to the text and paints nothing. Call
// it once this way to get the size, then again without the flag.
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
#define DT_WORD_ELLIPSIS 0x00040000

#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
#define BDR_OUTER 0x0003
#define BDR_INNER 0x000C
// An edge is one outer and one inner line. Raised is 1 | 4 = 5 and sunken 2 | 8 = 10; etched (6)
// and bump (9) mix the two directions.
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_TOPLEFT (BF_TOP | BF_LEFT)
#define BF_TOPRIGHT (BF_TOP | BF_RIGHT)
#define BF_BOTTOMLEFT (BF_BOTTOM | BF_LEFT)
#define BF_BOTTOMRIGHT (BF_BOTTOM | BF_RIGHT)
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_MIDDLE 0x0800
#define BF_SOFT 0x1000
// Makes DrawEdge shrink the caller's rectangle to the space inside the edge, which is why that
// function takes a writable rectangle.
#define BF_ADJUST 0x2000
#define BF_FLAT 0x4000
#define BF_MONO 0x8000

#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_HOTLIGHT 26
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_BTNHILIGHT COLOR_BTNHIGHLIGHT

#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24

// Results of the region and clipping calls. NULLREGION is a success with an empty area, so a
// nonzero result doesn't mean there is anything to draw; only RGN_ERROR is failure.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR 0
// Being a macro, this replaces the word ERROR in whatever follows the include, so an enumerator or
// constant of that name can't be declared there.
#define ERROR 0
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
// The first region minus the second, so the order of the operands matters. RGN_COPY uses the first
// one only.
#define RGN_DIFF 4
#define RGN_COPY 5

// Several flags come in opposing pairs, such as invalidate with validate and erase with no-erase;
// pass one of a pair, not both.
#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800

// ---------------------------------------------------------------- functions
HDC GetDC(HWND hWnd);
HDC GetWindowDC(HWND hWnd);
// Ends GetDC and GetWindowDC. A context from CreateCompatibleDC goes to DeleteDC instead, and one
// from BeginPaint to EndPaint.
int ReleaseDC(HWND hWnd, HDC dc);
// Also marks the window's pending area as painted. A WM_PAINT handler that skips this call leaves
// the area pending and gets the message again.
HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT ps);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* ps);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// Returns a number to hand to RestoreDC, or 0 on failure. Restoring an older number also discards
// the states saved after it.
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);
HWND WindowFromDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);

// Returns the object that was selected before. Keep it and select it back before deleting your own
// object, which must not be deleted while a context uses it.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
// The system owns stock objects; callers don't have to delete them.
HGDIOBJ GetStockObject(int index);
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* lp);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// A bitmap from an initialised device-independent image (CBM_INIT = 4).
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage);
// A BITMAP resource of the program's resource tables.
HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name);
LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits);
LONG SetBitmapBits(HBITMAP bitmap, DWORD size, const void* bits);
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage);
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_MEMDC 10
DWORD GetObjectType(HGDIOBJ object);
#define CBM_INIT 0x04

COLORREF GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);

// Like the other colour and mode setters here, returns the previous value, so a caller can restore
// it with a second call after drawing.
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
// A point lands at logical minus window origin plus viewport origin. With viewport origin (10, 20)
// and window origin (3, 4), logical (5, 5) is drawn at (12, 21).
BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old);
BOOL GetViewportOrgEx(HDC dc, LPPOINT org);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, LPPOINT old);
BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT old);

// Sets the point where the next LineTo begins. LineTo then moves that point to its own end, so a
// chain of calls draws a connected path.
BOOL MoveToEx(HDC dc, int x, int y, LPPOINT old);
BOOL LineTo(HDC dc, int x, int y);
BOOL GetCurrentPositionEx(HDC dc, LPPOINT pos);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL Polygon(HDC dc, const POINT* points, int count);
// The selected pen draws the outline and the selected brush fills it. Right and bottom lie just
// outside: (0, 0, 10, 10) covers pixels 0 to 9.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
// Uses the brush passed in, not the selected one, and draws no outline.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* rect);
// Drawn by inverting, so a second call with the same rectangle removes it. Calls must therefore
// come in pairs around a change of focus.
BOOL DrawFocusRect(HDC dc, const RECT* rect);
BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH flicker, UINT flags);

BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int length);
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length, const INT* dx);
// The length counts bytes; -1 means the text ends at its zero byte. The result is the height of
// the text.
int DrawText(HDC dc, LPCSTR text, int length, LPRECT rect, UINT format);
BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int length, LPSIZE size);
BOOL GetTextMetrics(HDC dc, LPTEXTMETRIC tm);

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                DWORD rop);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
int StretchDIBits(HDC dc, int xDst, int yDst, int wDst, int hDst, int xSrc, int ySrc, int wSrc, int hSrc,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
int SetDIBitsToDevice(HDC dc, int xDst, int yDst, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage);

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
// The destination must already be a region before the call; its old content is replaced. It may
// also be one of the two operands.
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
BOOL PtInRegion(HRGN rgn, int x, int y);
int GetRgnBox(HRGN rgn, LPRECT rect);
BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
int OffsetRgn(HRGN rgn, int dx, int dy);
int SelectClipRgn(HDC dc, HRGN rgn);
int GetClipBox(HDC dc, LPRECT rect);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int SetWindowRgn(HWND hWnd, HRGN rgn, BOOL redraw);

BOOL ValidateRect(HWND hWnd, const RECT* rect);
BOOL InvalidateRgn(HWND hWnd, HRGN rgn, BOOL erase);
BOOL RedrawWindow(HWND hWnd, const RECT* rect, HRGN rgn, UINT flags);
BOOL GetUpdateRect(HWND hWnd, LPRECT rect, BOOL erase);

// ---------------------------------------------------------------- objects
class CPen : public CGdiObject {
 public:
  CPen() = default;
  // A constructor can't pass on CreatePen's BOOL, so a caller that must know whether it worked
  // should test the handle or call CreatePen itself.
  CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
  // Lets a CPen go straight to the functions that take an HPEN. The object keeps the handle, so
  // the result must not outlive it.
  operator HPEN() const { return static_cast<HPEN>(m_hObject); }
  static CPen* FromHandle(HPEN pen);
  BOOL CreatePen(int style, int width, COLORREF color);
  BOOL CreatePenIndirect(const LOGPEN* lp);
  int GetLogPen(LOGPEN* lp) const { return GetObject(sizeof(LOGPEN), lp); }
};

// Needed here because CBrush::CreatePatternBrush takes a CBitmap pointer before that class is
// defined.
class CBitmap;

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  // Explicit because COLORREF is a plain integer; otherwise a stray number could silently turn
  // into a brush.
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  // The hatch style comes first and the colour second. Both are integers, so swapping them still
  // compiles and gives a wrong brush.
  CBrush(int hatch, COLORREF color) { CreateHatchBrush(hatch, color); }
  operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
  static CBrush* FromHandle(HBRUSH brush);
  BOOL CreateSolidBrush(COLORREF color);
  BOOL CreateHatchBrush(int hatch, COLORREF color);
  BOOL CreatePatternBrush(CBitmap* bitmap);
  BOOL CreateSysColorBrush(int index);
  BOOL CreateBrushIndirect(const LOGBRUSH* lb);
  int GetLogBrush(LOGBRUSH* lb) const { return GetObject(sizeof(LOGBRUSH), lb); }
};

class CDC;

class CBitmap : public CGdiObject {
 public:
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
  static CBitmap* FromHandle(HBITMAP bitmap);
  BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
  BOOL CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
  // A BITMAP resource of the program's resource tables.
  BOOL LoadBitmap(UINT id);
  BOOL LoadBitmap(LPCSTR name);
  int GetBitmap(BITMAP* bm) const { return GetObject(sizeof(BITMAP), bm); }
  // Dereferencing this invokes the HBITMAP conversion. The caller's buffer must have room for size
  // bytes.
  DWORD GetBitmapBits(DWORD size, LPVOID bits) const { return ::GetBitmapBits(*this, static_cast<LONG>(size), bits); }
  DWORD SetBitmapBits(DWORD size, const void* bits) { return ::SetBitmapBits(*this, size, bits); }
  CSize GetBitmapDimension() const;
};

class CRgn : public CGdiObject {
 public:
  operator HRGN() const { return static_cast<HRGN>(m_hObject); }
  static CRgn* FromHandle(HRGN rgn);
  BOOL CreateRectRgn(int left, int top, int right, int bottom);
  BOOL CreateRectRgnIndirect(const RECT* rect);
  BOOL CreateEllipticRgn(int left, int top, int right, int bottom);
  // The result goes into this object, so it needs a region of its own first, for example an empty
  // one from CreateRectRgn(0, 0, 0, 0).
  int CombineRgn(const CRgn* a, const CRgn* b, int mode);
  BOOL PtInRegion(int x, int y) const { return ::PtInRegion(*this, x, y); }
  BOOL PtInRegion(POINT p) const { return ::PtInRegion(*this, p.x, p.y); }
  int GetRgnBox(LPRECT rect) const { return ::GetRgnBox(*this, rect); }
  // Reshapes the region already held rather than creating one, so the handle stays the same.
  void SetRectRgn(int left, int top, int right, int bottom) { ::SetRectRgn(*this, left, top, right, bottom); }
  void SetRectRgn(const RECT* r) { ::SetRectRgn(*this, r->left, r->top, r->right, r->bottom); }
  int OffsetRgn(int dx, int dy) { return ::OffsetRgn(*this, dx, dy); }
};

// ---------------------------------------------------------------- device contexts
class CDC {
 public:
  CDC() = default;
  // Copying is barred because two objects would then hold one handle, and each would act on it
  // when destroyed.
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  // Virtual because the derived contexts give back their handle in different ways, even when
  // destroyed through a CDC pointer.
  virtual ~CDC();
  // The inline methods below send both drawing and queries to this handle; none of them reads
  // m_hAttribDC.
  HDC m_hDC = nullptr;
  HDC m_hAttribDC = nullptr;
  operator HDC() const { return m_hDC; }
  HDC GetSafeHdc() const { return m_hDC; }
  static CDC* FromHandle(HDC dc);
  BOOL Attach(HDC dc);
  HDC Detach();
  BOOL DeleteDC();
  BOOL CreateCompatibleDC(CDC* dc);
  CWnd* GetWindow() const;
  int SaveDC() { return ::SaveDC(m_hDC); }
  BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
  int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

  // These typed overloads return the object selected before, for putting back later. Select it
  // back before the new object goes out of scope.
  CPen* SelectObject(CPen* pen);
  CBrush* SelectObject(CBrush* brush);
  CFont* SelectObject(CFont* font);
  CBitmap* SelectObject(CBitmap* bitmap);
  CGdiObject* SelectObject(CGdiObject* object);
  // Selecting a region sets the clipping area, so this returns the kind of region as an int and
  // there is no previous object to restore.
  int SelectObject(CRgn* rgn);
  HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
  CGdiObject* SelectStockObject(int index);
  CPen* GetCurrentPen() const;
  CBrush* GetCurrentBrush() const;
  CFont* GetCurrentFont() const;
  CBitmap* GetCurrentBitmap() const;

  COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
  COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
  COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
  COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
  int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
  int GetBkMode() const { return ::GetBkMode(m_hDC); }
  int SetROP2(int mode) { return ::SetROP2(m_hDC, mode); }
  int GetROP2() const { return ::GetROP2(m_hDC); }
  int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
  CPoint SetViewportOrg(int x, int y);
  CPoint SetViewportOrg(POINT p) { return SetViewportOrg(p.x, p.y); }
  CPoint GetViewportOrg() const;
  CPoint OffsetViewportOrg(int dx, int dy);
  CPoint SetWindowOrg(int x, int y);

  CPoint MoveTo(int x, int y);
  CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  BOOL LineTo(POINT p) { return ::LineTo(m_hDC, p.x, p.y); }
  CPoint GetCurrentPosition() const;
  BOOL Polyline(const POINT* points, int count) { return ::Polyline(m_hDC, points, count); }
  BOOL Polygon(const POINT* points, int count) { return ::Polygon(m_hDC, points, count); }
  BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
  BOOL Rectangle(const RECT* r) { return ::Rectangle(m_hDC, r->left, r->top, r->right, r->bottom); }
  BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
  BOOL Ellipse(const RECT* r) { return ::Ellipse(m_hDC, r->left, r->top, r->right, r->bottom); }
  BOOL RoundRect(int l, int t, int r, int b, int w, int h) { return ::RoundRect(m_hDC, l, t, r, b, w, h); }
  // A null brush becomes a null handle instead of being dereferenced. The cast goes through
  // CBrush's own conversion operator.
  void FillRect(const RECT* rect, CBrush* brush) { ::FillRect(m_hDC, rect, brush ? static_cast<HBRUSH>(*brush) : nullptr); }
  void FillSolidRect(const RECT* rect, COLORREF color);
  // Takes a width and height where Rectangle takes right and bottom: (10, 20, 30, 40) reaches x 40
  // and y 60.
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
  void FrameRect(const RECT* rect, CBrush* brush) { ::FrameRect(m_hDC, rect, brush ? static_cast<HBRUSH>(*brush) : nullptr); }
  void InvertRect(const RECT* rect) { ::InvertRect(m_hDC, rect); }
  // The two colours make the depth: light at the top left and dark at the bottom right looks
  // raised, and swapping them looks pressed in.
  void Draw3dRect(const RECT* rect, COLORREF topLeft, COLORREF bottomRight);
  void Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight);
  void DrawFocusRect(const RECT* rect) { ::DrawFocusRect(m_hDC, rect); }
  BOOL DrawEdge(LPRECT rect, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, rect, edge, flags); }
  COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
  COLORREF SetPixel(POINT p, COLORREF c) { return ::SetPixel(m_hDC, p.x, p.y, c); }
  COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
  COLORREF GetPixel(POINT p) const { return ::GetPixel(m_hDC, p.x, p.y); }
  BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
  BOOL DrawIcon(POINT p, HICON icon) { return ::DrawIcon(m_hDC, p.x, p.y, icon); }

  BOOL TextOut(int x, int y, LPCSTR text, int length) { return ::TextOut(m_hDC, x, y, text, length); }
  // Passes the stored byte count, so the text isn't measured again and an embedded zero byte
  // doesn't cut it short.
  BOOL TextOut(int x, int y, const CString& text) { return ::TextOut(m_hDC, x, y, text, text.GetLength()); }
  BOOL ExtTextOut(int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length, const INT* dx) {
    return ::ExtTextOut(m_hDC, x, y, options, rect, text, length, dx);
  }
  BOOL ExtTextOut(int x, int y, UINT options, const RECT* rect, const CString& text, const INT* dx) {
    return ::ExtTextOut(m_hDC, x, y, options, rect, text, static_cast<UINT>(text.GetLength()), dx);
  }
  int DrawText(LPCSTR text, int length, LPRECT rect, UINT format) { return ::DrawText(m_hDC, text, length, rect, format); }
  int DrawText(const CString& text, LPRECT rect, UINT format) {
    return ::DrawText(m_hDC, text, text.GetLength(), rect, format);
  }
  SIZE GetTextExtent(LPCSTR text, int length) const;
  SIZE GetTextExtent(const CString& text) const { return GetTextExtent(text.GetString(), text.GetLength()); }
  BOOL GetTextMetrics(LPTEXTMETRIC tm) const { return ::GetTextMetrics(m_hDC, tm); }

  BOOL BitBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, DWORD rop) {
    // A null source is passed on as a null handle, which suits operations that read no source,
    // such as WHITENESS or PATCOPY.
    return ::BitBlt(m_hDC, x, y, width, height, src ? src->m_hDC : nullptr, xSrc, ySrc, rop);
  }
  BOOL StretchBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop) {
    // When the two sizes differ the image is scaled, by the mode set with SetStretchBltMode; equal
    // sizes amount to BitBlt.
    return ::StretchBlt(m_hDC, x, y, width, height, src ? src->m_hDC : nullptr, xSrc, ySrc, wSrc, hSrc, rop);
  }
  // Has no source, so only operations over the selected brush and the destination make sense, such
  // as PATCOPY or DSTINVERT.
  BOOL PatBlt(int x, int y, int width, int height, DWORD rop) { return ::PatBlt(m_hDC, x, y, width, height, rop); }

  // Null removes the clipping region, so drawing reaches the whole surface again.
  int SelectClipRgn(CRgn* rgn) { return ::SelectClipRgn(m_hDC, rgn ? static_cast<HRGN>(*rgn) : nullptr); }
  int GetClipBox(LPRECT rect) const { return ::GetClipBox(m_hDC, rect); }
  // Can only narrow the clipping area, as ExcludeClipRect does. To widen it again, select another
  // region or restore a state saved beforehand.
  int IntersectClipRect(int l, int t, int r, int b) { return ::IntersectClipRect(m_hDC, l, t, r, b); }
  int IntersectClipRect(const RECT* r) { return ::IntersectClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }
  int ExcludeClipRect(int l, int t, int r, int b) { return ::ExcludeClipRect(m_hDC, l, t, r, b); }
  int ExcludeClipRect(const RECT* r) { return ::ExcludeClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }

  bool m_bTemporary = false;
};

// The painting context of WM_PAINT: BeginPaint on construction, EndPaint on destruction.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  // Filled when painting begins and handed back when it ends. A handler can read rcPaint to draw
  // only the part that needs it.
  PAINTSTRUCT m_ps{};
  HWND m_hWnd = nullptr;
};

// The client area's context (GetDC / ReleaseDC).
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;
  // Kept because ReleaseDC needs the window as well as the context.
  HWND m_hWnd = nullptr;
};

// The whole window's context (GetWindowDC / ReleaseDC).
class CWindowDC : public CDC {
 public:
  // Coordinates start at the window's outer corner, frame and caption included, so the client
  // area's (0, 0) usually lies further in.
  explicit CWindowDC(CWnd* wnd);
  ~CWindowDC() override;
  HWND m_hWnd = nullptr;
};

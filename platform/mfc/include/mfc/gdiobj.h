// Drawing objects: the common base, and fonts (the rest are in mfc/gdi.h).
#pragma once

#include <mfc/types.h>

// Describes fonts and wraps drawing-object handles in classes. A caller fills a LOGFONT, or passes
// the same values singly, to one of the create calls. CGdiObject holds a single handle in
// m_hObject, null until one is put there. CFont adds no data of its own, so its handle conversion
// and GetLogFont work straight from that base field.
#define LF_FACESIZE 32
struct LOGFONT {
  LONG lfHeight;  // < 0: character height in pixels; > 0: cell height
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  // Counts the closing zero, so a face name has at most 31 characters.
  char lfFaceName[LF_FACESIZE];
};
typedef LOGFONT* LPLOGFONT;
typedef LOGFONT LOGFONTA;

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define OUT_TT_PRECIS 4
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30

HFONT CreateFontIndirect(const LOGFONT* lf);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, LPCSTR face);
BOOL DeleteObject(HGDIOBJ object);
// Fills a LOGFONT for a font, a LOGPEN/LOGBRUSH for pens and brushes, a BITMAP for bitmaps.
int GetObject(HGDIOBJ object, int size, LPVOID out);

class CGdiObject {
 public:
  CGdiObject() = default;
  // Copying is disabled because a copy would leave two wrappers holding one handle.
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;
  virtual ~CGdiObject();
  HGDIOBJ m_hObject = nullptr;
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  BOOL Attach(HGDIOBJ object);
  HGDIOBJ Detach();
  BOOL DeleteObject();
  // The :: is required: inside the class the plain name finds this two-argument member, and the
  // three-argument call would not compile.
  int GetObject(int size, LPVOID out) const { return ::GetObject(m_hObject, size, out); }
  BOOL CreateStockObject(int index);
  static CGdiObject* FromHandle(HGDIOBJ object);
  bool m_bTemporary = false;
};

class CFont : public CGdiObject {
 public:
  // The cast does not check the object's kind, so m_hObject must hold a font or null.
  operator HFONT() const { return static_cast<HFONT>(m_hObject); }
  static CFont* FromHandle(HFONT font);
  // pointSize in tenths of a point
  BOOL CreatePointFont(int pointSize, LPCSTR faceName, HDC dc = nullptr);
  BOOL CreateFontIndirect(const LOGFONT* lf);
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                  BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                  BYTE pitchAndFamily, LPCSTR face);
  // Asks for a full LOGFONT, so lf must point to a whole one.
  int GetLogFont(LOGFONT* lf) const { return GetObject(sizeof(LOGFONT), lf); }
};

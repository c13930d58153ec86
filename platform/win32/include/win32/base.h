// Base types of the platform: exact-width integers under their system names,
// HRESULT and its codes, GUID, and the small geometry records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

typedef std::uint8_t BYTE;
typedef std::uint16_t WORD;
// Built on exact-width types because long is 8 bytes on 64-bit Unix systems; a wider DWORD or LONG
// would change the layout of every record that uses it.
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef std::uint32_t ULONG;
typedef std::int64_t LONGLONG;
typedef std::uint64_t ULONGLONG;
typedef std::int64_t INT64;
typedef std::uint64_t UINT64;
typedef std::int32_t INT;
typedef std::uint32_t UINT;
typedef std::int16_t SHORT;
typedef std::uint16_t USHORT;
// Four bytes, while BOOLEAN below is one, so the two cannot be exchanged inside a record.
typedef std::int32_t BOOL;
typedef BYTE BOOLEAN;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef char16_t WCHAR;  // 16-bit, as the original's wide text
typedef char TCHAR;      // the system is an ANSI build; the code page is UTF-8
typedef float FLOAT;
typedef double DOUBLE;
typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef BYTE* PBYTE;
typedef DWORD* LPDWORD;
typedef LONG* LPLONG;
typedef WORD* LPWORD;
typedef BOOL* LPBOOL;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef TCHAR* LPTSTR;
typedef const TCHAR* LPCTSTR;
typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

// These follow the size of a pointer, so a pointer can travel through WPARAM, LPARAM or LRESULT.
// Storing one in a DWORD would cut it off on a 64-bit system.
typedef std::uintptr_t UINT_PTR;
typedef std::intptr_t INT_PTR;
typedef std::uintptr_t ULONG_PTR;
typedef std::intptr_t LONG_PTR;
typedef std::uintptr_t DWORD_PTR;
typedef std::size_t SIZE_T;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
// Each handle is a pointer to its own struct that is declared but not defined, so passing an HWND
// where an HMENU is expected does not compile.
#define SELVANE_DECLARE_HANDLE(name) struct name##__; typedef struct name##__* name
SELVANE_DECLARE_HANDLE(HWND);
SELVANE_DECLARE_HANDLE(HINSTANCE);
SELVANE_DECLARE_HANDLE(HKEY);
SELVANE_DECLARE_HANDLE(HICON);
SELVANE_DECLARE_HANDLE(HMENU);
SELVANE_DECLARE_HANDLE(HDC);
SELVANE_DECLARE_HANDLE(HBITMAP);
SELVANE_DECLARE_HANDLE(HBRUSH);
SELVANE_DECLARE_HANDLE(HPEN);
SELVANE_DECLARE_HANDLE(HFONT);
SELVANE_DECLARE_HANDLE(HCURSOR);
SELVANE_DECLARE_HANDLE(HRGN);
SELVANE_DECLARE_HANDLE(HPALETTE);
typedef HINSTANCE HMODULE;
// A void pointer, so bitmaps, brushes, pens and fonts convert to it without a cast; going back
// needs one.
typedef void* HGDIOBJ;
typedef HANDLE HGLOBAL;
typedef DWORD COLORREF;

typedef LONGLONG REFERENCE_TIME;  // 100-nanosecond units

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define CONST const
#define WINAPI
#define CALLBACK
#define APIENTRY
#define INFINITE 0xFFFFFFFFu
#define MAX_PATH 260
// All bits set, not null, so a test for null does not catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

// From 0x00120034 this takes 0x0034 and HIWORD takes 0x0012. Both results are unsigned: a packed
// coordinate of -5 comes back as 65531 unless it is cast to SHORT.
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff))
// Each half is cut to 16 bits first, so a negative low half cannot spill into the high one:
// MAKELONG(-1, 2) is 0x0002FFFF.
#define MAKELONG(a, b) (static_cast<LONG>((static_cast<WORD>(a)) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
#define MAKEWORD(a, b) (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
// The step through DWORD stops sign extension on 64-bit systems. With a high half of 0x8000 the
// result is 0x80000000, not 0xFFFFFFFF80000000.
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
// Red sits in the lowest byte: RGB(255, 128, 0) is 0x000080FF. Code that expects red on top has to
// swap the bytes.
#define RGB(r, g, b) (static_cast<COLORREF>((static_cast<BYTE>(r)) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(c) (LOBYTE(c))
#define GetGValue(c) (LOBYTE((static_cast<WORD>(c)) >> 8))
#define GetBValue(c) (LOBYTE((c) >> 16))
// The first character goes into the lowest byte, so on a little-endian machine the code reads as
// text in memory: 'R', 'I', 'F', 'F' gives 0x46464952.
#define MAKEFOURCC(a, b, c, d) \
  (static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) | \
   (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24))

// ---------------------------------------------------------------- HRESULT
typedef std::int32_t HRESULT;
typedef std::int32_t SCODE;

// Only the sign bit decides, so S_FALSE counts as success too. Compare with S_OK where the two
// must be told apart.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)
// The mask also removes the sign bits that the shift of a negative code brings in: 0x80070005
// gives 7.
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1fff)
#define SEVERITY_SUCCESS 0
#define SEVERITY_ERROR 1
#define FACILITY_ITF 4
#define FACILITY_WIN32 7
#define MAKE_HRESULT(sev, fac, code) \
  (static_cast<HRESULT>((static_cast<DWORD>(sev) << 31) | (static_cast<DWORD>(fac) << 16) | static_cast<DWORD>(code)))
// Zero stays S_OK, and a value with the top bit set is taken for an HRESULT already and returned
// unchanged, so converting twice does no harm. Error 5 becomes 0x80070005, which is
// E_ACCESSDENIED.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD x) {
  return static_cast<HRESULT>(x) <= 0 ? static_cast<HRESULT>(x)
                                      : static_cast<HRESULT>((x & 0x0000FFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}
// A literal such as 0x80004005 does not fit a signed 32-bit integer; the casts turn it into the
// negative value that FAILED looks for and keep it usable in case labels.
#define SELVANE_HR(x) static_cast<HRESULT>(static_cast<DWORD>(x))

#define S_OK SELVANE_HR(0x00000000)
#define S_FALSE SELVANE_HR(0x00000001)
#define NOERROR S_OK
#define E_NOTIMPL SELVANE_HR(0x80004001)
#define E_NOINTERFACE SELVANE_HR(0x80004002)
#define E_POINTER SELVANE_HR(0x80004003)
#define E_ABORT SELVANE_HR(0x80004004)
#define E_FAIL SELVANE_HR(0x80004005)
#define E_UNEXPECTED SELVANE_HR(0x8000FFFF)
#define E_ACCESSDENIED SELVANE_HR(0x80070005)
#define E_HANDLE SELVANE_HR(0x80070006)
#define E_OUTOFMEMORY SELVANE_HR(0x8007000E)
#define E_INVALIDARG SELVANE_HR(0x80070057)
#define CLASS_E_NOAGGREGATION SELVANE_HR(0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE SELVANE_HR(0x80040111)
#define REGDB_E_CLASSNOTREG SELVANE_HR(0x80040154)
#define REGDB_E_READREGDB SELVANE_HR(0x80040150)
#define REGDB_E_WRITEREGDB SELVANE_HR(0x80040151)
#define CO_E_NOTINITIALIZED SELVANE_HR(0x800401F0)
#define CO_E_DLLNOTFOUND SELVANE_HR(0x800401F8)
#define CO_E_ERRORINDLL SELVANE_HR(0x800401F9)
#define RPC_E_CHANGED_MODE SELVANE_HR(0x80010106)
#define STG_E_INVALIDFUNCTION SELVANE_HR(0x80030001)
// Not the same value as HRESULT_FROM_WIN32(ERROR_DISK_FULL), which is 0x80070070, so a check for a
// full disk may need both.
#define STG_E_MEDIUMFULL SELVANE_HR(0x80030070)
#define STG_E_WRITEFAULT SELVANE_HR(0x8003001D)
#define STG_E_READFAULT SELVANE_HR(0x8003001E)
#define DISP_E_TYPEMISMATCH SELVANE_HR(0x80020005)

// Win32 error codes (GetLastError)
#define ERROR_SUCCESS 0L
// The codes from here on are positive numbers, which SUCCEEDED would accept as success; pass them
// through HRESULT_FROM_WIN32 before returning them as an HRESULT.
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_BAD_FORMAT 11L
#define ERROR_INVALID_DATA 13L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_HANDLE_EOF 38L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_BADDB 1009L
#define ERROR_BADKEY 1010L
#define ERROR_CANTOPEN 1011L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_REGISTRY_CORRUPT 1015L
#define ERROR_KEY_DELETED 1018L
#define ERROR_TIMEOUT 1460L

// ---------------------------------------------------------------- GUID
struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
// 4 + 2 + 2 + 8 bytes leave no room for padding. The comparisons and the hash below read the raw
// bytes and depend on that.
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");
typedef GUID IID;
typedef GUID CLSID;
typedef GUID* LPGUID;
typedef GUID* LPCLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
// Orders by bytes in memory, which is enough for the keys of a sorted container. On a
// little-endian machine it differs from the order of the written form: a Data1 of 0x00000100 sorts
// before 0x00000001.
inline bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
inline BOOL IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

// DEFINE_GUID gives one inline constant per name, shared by every unit that includes it.
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
#define CLSID_NULL GUID_NULL
#define IID_NULL GUID_NULL

template <>
struct std::hash<GUID> {
  // Reads the GUID as two 64-bit halves; memcpy does this without alignment or aliasing trouble.
  // Without the multiplication, every GUID with two equal halves would be reduced to 0 before
  // hashing.
  std::size_t operator()(const GUID& g) const noexcept {
    std::uint64_t a, b;
    std::memcpy(&a, &g, 8);
    std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
    return std::hash<std::uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
  }
};

// 100-nanosecond intervals since 1601-01-01 (UTC)
struct FILETIME {
  // The 64-bit count is the high part shifted left by 32 and joined with this one. Both parts are
  // 32-bit fields, so the record may lie at an address unsuitable for a 64-bit access.
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
typedef FILETIME* PFILETIME;
typedef FILETIME* LPFILETIME;

// ---------------------------------------------------------------- geometry
struct RECT {
  // Right and bottom lie just outside the area by the system's convention, so the width is right -
  // left with nothing added.
  LONG left, top, right, bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;
struct POINT {
  LONG x, y;
};
typedef POINT* LPPOINT;
struct SIZE {
  LONG cx, cy;
};
typedef SIZE* LPSIZE;

// Multiplies in 64 bits, where the product of two ints always fits, then adds half the divisor
// away from zero before dividing. MulDiv(5, 1, 2) is (5 + 1) / 2 = 3, and MulDiv(-5, 1, 2) is (-5
// - 1) / 2 = -3.
inline int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  long long v = static_cast<long long>(number) * numerator;
  long long half = (denominator < 0 ? -denominator : denominator) / 2;
  // rounds half away from zero, as the system call does
  long long r = ((v < 0) != (denominator < 0)) ? (v - (v < 0 ? half : -half)) / denominator
                                               : (v + (v < 0 ? -half : half)) / denominator;
  // A quotient outside the int range gives -1, as a zero denominator does: MulDiv(0x7fffffff, 2,
  // 1) is -1. A caller cannot tell this from a true result of -1.
  if (r > 0x7fffffffLL || r < -0x7fffffffLL - 1) return -1;
  return static_cast<int>(r);
}

#ifndef min
// Unlike std::min, these accept two different types and return a value of their common type.
// Mixing signed and unsigned compares as unsigned: selvane_min(-1, 1u) is 1u.
template <class A, class B>
constexpr auto selvane_min(A a, B b) { return a < b ? a : b; }
template <class A, class B>
constexpr auto selvane_max(A a, B b) { return a > b ? a : b; }
#endif

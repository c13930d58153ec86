// ANSI and wide text. The system code page is UTF-8 and WCHAR is 16-bit
// (UTF-16), so every ANSI code page maps to UTF-8.
#pragma once

#include <win32/base.h>

#include <cstdarg>
#include <string>
#include <string_view>

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define WC_ERR_INVALID_CHARS 0x00000080

#define ERROR_NO_UNICODE_TRANSLATION 1113L

// Length rules as the system's: a source length of -1 means "up to and including
// the terminating null"; a destination size of 0 asks for the size needed; a
// destination that is too small gives 0 and ERROR_INSUFFICIENT_BUFFER.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcBytes, LPWSTR dst, int dstChars);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcChars, LPSTR dst, int dstBytes,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);
UINT GetACP();

// Conveniences of the port; invalid sequences become U+FFFD.
std::u16string Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::u16string_view text);

int lstrlenA(LPCSTR s);
int lstrlenW(LPCWSTR s);
#define lstrlen lstrlenA
// Copies at most max-1 characters and always terminates (when max > 0).
LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int max);
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max);
#define lstrcpyn lstrcpynA
int lstrcmpiA(LPCSTR a, LPCSTR b);
#define lstrcmpi lstrcmpiA

// printf-style formatting into a buffer of at most 1024 characters, as the
// system's. "%ls", "%ws" and "%S" take a 16-bit wide string (LPCWSTR), which
// the C library's "%ls" cannot. Returns the characters written without the null.
int wsprintfA(LPSTR buffer, LPCSTR format, ...);
int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args);
#define wsprintf wsprintfA
#define wvsprintf wvsprintfA

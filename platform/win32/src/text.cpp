#include <win32/error.h>
#include <win32/text.h>

#include <cctype>

namespace {

bool IsUtf8CodePage(UINT cp) {
  return cp == CP_ACP || cp == CP_OEMCP || cp == CP_MACCP || cp == CP_THREAD_ACP || cp == CP_UTF8;
}

// Decodes one UTF-8 sequence; returns false (and consumes one byte) when it is invalid.
bool DecodeUtf8(const unsigned char* s, std::size_t n, std::size_t& i, char32_t& out) {
  unsigned char c = s[i];
  if (c < 0x80) {
    out = c;
    ++i;
    return true;
  }
  int extra;
  char32_t cp, min;
  if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; min = 0x10000; }
  else { ++i; return false; }
  if (i + extra >= n) { ++i; return false; }
  for (int k = 1; k <= extra; ++k) {
    unsigned char d = s[i + k];
    if ((d & 0xC0) != 0x80) { ++i; return false; }
    cp = (cp << 6) | (d & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return false; }
  i += extra + 1;
  out = cp;
  return true;
}

template <class Sink>
bool Utf8ToUtf16(const unsigned char* s, std::size_t n, bool strict, Sink&& sink) {
  std::size_t i = 0;
  while (i < n) {
    char32_t cp;
    if (!DecodeUtf8(s, n, i, cp)) {
      if (strict) return false;
      cp = 0xFFFD;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      sink(static_cast<char16_t>(0xD800 + (cp >> 10)));
      sink(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      sink(static_cast<char16_t>(cp));
    }
  }
  return true;
}

template <class Sink>
bool Utf16ToUtf8(const char16_t* s, std::size_t n, bool strict, Sink&& sink) {
  for (std::size_t i = 0; i < n; ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      if (strict) return false;
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      sink(static_cast<char>(cp));
    } else if (cp < 0x800) {
      sink(static_cast<char>(0xC0 | (cp >> 6)));
      sink(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      sink(static_cast<char>(0xE0 | (cp >> 12)));
      sink(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      sink(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      sink(static_cast<char>(0xF0 | (cp >> 18)));
      sink(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      sink(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      sink(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return true;
}

template <class Out, class Convert>
int ConvertInto(Out* dst, int dstSize, Convert&& convert) {
  // first pass counts, second writes: a short buffer is never left half-filled silently
  std::size_t needed = 0;
  if (!convert([&](Out) { ++needed; })) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (needed > 0x7fffffff) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (dstSize == 0) return static_cast<int>(needed);
  if (needed > static_cast<std::size_t>(dstSize)) {
    // the system fills what fits before failing; callers must not rely on it
    std::size_t k = 0;
    convert([&](Out c) { if (k < static_cast<std::size_t>(dstSize)) dst[k++] = c; });
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::size_t k = 0;
  convert([&](Out c) { dst[k++] = c; });
  return static_cast<int>(needed);
}

}  // namespace

UINT GetACP() { return CP_UTF8; }

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcBytes, LPWSTR dst, int dstChars) {
  if (!IsUtf8CodePage(codePage) || !src || srcBytes == 0 || srcBytes < -1 || dstChars < 0 ||
      (dstChars > 0 && !dst) || (dst && static_cast<const void*>(dst) == static_cast<const void*>(src))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::size_t n = srcBytes == -1 ? std::char_traits<char>::length(src) + 1 : static_cast<std::size_t>(srcBytes);
  bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  auto s = reinterpret_cast<const unsigned char*>(src);
  return ConvertInto(dst, dstChars, [&](auto&& sink) { return Utf8ToUtf16(s, n, strict, sink); });
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcChars, LPSTR dst, int dstBytes,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  if (!IsUtf8CodePage(codePage) || !src || srcChars == 0 || srcChars < -1 || dstBytes < 0 ||
      (dstBytes > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // every character has a UTF-8 form: the default character is never used
  if (usedDefaultChar) *usedDefaultChar = FALSE;
  std::size_t n = srcChars == -1 ? std::char_traits<char16_t>::length(src) + 1 : static_cast<std::size_t>(srcChars);
  bool strict = (flags & WC_ERR_INVALID_CHARS) != 0;
  return ConvertInto(dst, dstBytes, [&](auto&& sink) { return Utf16ToUtf8(src, n, strict, sink); });
}

std::u16string Utf8ToWide(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  Utf8ToUtf16(reinterpret_cast<const unsigned char*>(text.data()), text.size(), false,
              [&](char16_t c) { out.push_back(c); });
  return out;
}

std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  Utf16ToUtf8(text.data(), text.size(), false, [&](char c) { out.push_back(c); });
  return out;
}

int lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::char_traits<char>::length(s)) : 0; }
int lstrlenW(LPCWSTR s) { return s ? static_cast<int>(std::char_traits<char16_t>::length(s)) : 0; }

template <class C>
static C* CopyN(C* dst, const C* src, int max) {
  if (!dst || max <= 0) return dst;
  int i = 0;
  if (src)
    for (; i < max - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}
LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int max) { return CopyN(dst, src, max); }
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max) { return CopyN(dst, src, max); }

int lstrcmpiA(LPCSTR a, LPCSTR b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (;; ++a, ++b) {
    int ca = std::tolower(static_cast<unsigned char>(*a)), cb = std::tolower(static_cast<unsigned char>(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
}

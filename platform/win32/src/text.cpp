/*
 * Converts between UTF-8 and UTF-16 and supplies Win32-style string helpers and printf-like
 * formatting. The two converters pass their output units one at a time to a sink, so the same code
 * can count, fill a caller's buffer or append to a string. The Win32 entry points check their
 * arguments and run the converter through ConvertInto, which counts before it writes. Utf8ToWide
 * and WideToUtf8 use the converters directly and replace malformed input instead of failing. The
 * formatter parses each conversion itself and hands it to snprintf, using WideToUtf8 for wide
 * text.
 */
#include <win32/error.h>
#include <win32/text.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

bool IsUtf8CodePage(UINT cp) {
  // The system default code pages all count as UTF-8 here, in agreement with GetACP; any other
  // code page is refused by the callers.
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
  // A sequence cut off by the end of input is rejected before its missing bytes could be read.
  if (i + extra >= n) { ++i; return false; }
  for (int k = 1; k <= extra; ++k) {
    unsigned char d = s[i + k];
    if ((d & 0xC0) != 0x80) { ++i; return false; }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (d & 0x3F);
  }
  // Rejects overlong forms (C0 80 would decode to 0, below the minimum 0x80), values past the
  // Unicode range, and surrogates, which are not characters by themselves.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return false; }
  i += extra + 1;
  out = cp;
  return true;
}

// In strict mode the first bad sequence ends the run, though the sink has already received what
// came before it. Otherwise each rejected byte becomes one U+FFFD: E2 82 41 gives two replacements
// and then "A".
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
      // Splits the value into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper ten
      // bits give 0xD83D and lower ten 0xDE00.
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
    // The i + 1 < n test comes before the look at the next unit, so a high surrogate at the end of
    // input falls through to the unpaired case.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      // Skips the low half, which has been used along with the high one.
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      if (strict) return false;
      cp = 0xFFFD;
    }
    // The ranges choose one to four bytes. U+20AC falls in the third and is written as E2 82 AC.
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

// Runs convert up to twice with different sinks, so it must yield the same output each time.
// Invalid strict input is found while counting, before dst is touched.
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
  // A zero size is a query: the caller learns the length needed and dst may be null.
  if (dstSize == 0) return static_cast<int>(needed);
  if (needed > static_cast<std::size_t>(dstSize)) {
    // the system fills what fits before failing; callers must not rely on it
    std::size_t k = 0;
    // The stored part has no added terminator and may stop in the middle of a multi-unit
    // character.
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
  // A length of -1 means null-terminated; zero and other negative lengths are errors. Converting a
  // buffer onto itself is refused, because the output would overwrite input not yet read.
  if (!IsUtf8CodePage(codePage) || !src || srcBytes == 0 || srcBytes < -1 || dstChars < 0 ||
      (dstChars > 0 && !dst) || (dst && static_cast<const void*>(dst) == static_cast<const void*>(src))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminator is converted and counted as well: "abc" returns 4. With an explicit
  // length of 3 it returns 3 and no terminator is written.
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
  // Enough for the whole result, as UTF-16 never needs more units than the UTF-8 had bytes; even a
  // bad byte yields just one.
  out.reserve(text.size());
  Utf8ToUtf16(reinterpret_cast<const unsigned char*>(text.data()), text.size(), false,
              [&](char16_t c) { out.push_back(c); });
  return out;
}

std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  // Only a starting size: one UTF-16 unit can become three bytes, so the string may still grow.
  out.reserve(text.size());
  Utf16ToUtf8(text.data(), text.size(), false, [&](char c) { out.push_back(c); });
  return out;
}

int lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::char_traits<char>::length(s)) : 0; }
int lstrlenW(LPCWSTR s) { return s ? static_cast<int>(std::char_traits<char16_t>::length(s)) : 0; }

// max includes the terminator, so 4 copies "abc" from "abcdef". A null source gives an empty
// string, and a null dst or non-positive max writes nothing.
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
  // A null string sorts before any other, and two nulls are equal.
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (;; ++a, ++b) {
    // The casts matter because tolower is undefined for negative values, which bytes above 0x7F
    // would be where char is signed.
    int ca = std::tolower(static_cast<unsigned char>(*a)), cb = std::tolower(static_cast<unsigned char>(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
}

// ---------------------------------------------------------------- formatting

int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args) {
  // The caller's buffer has no size argument, so it must have room for up to 1024 bytes: 1023
  // characters and the terminator.
  const std::size_t limit = 1024;
  if (!buffer || !format) return 0;
  std::string out;
  // Larger than the total limit, so cutting one conversion to this size loses nothing that the
  // final result could have kept.
  char piece[1100];
  for (const char* p = format; *p && out.size() < limit;) {
    if (*p != '%') {
      out.push_back(*p++);
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      out.push_back('%');
      ++p;
      continue;
    }
    int stars = 0;
    while (*p && std::strchr("-+ #0", *p)) ++p;
    if (*p == '*') ++stars, ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      if (*p == '*') ++stars, ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    // flags, width and precision as written; the length is rebuilt for the C library
    std::string base(start, p);
    std::string length;
    // Win32's "I64" has no meaning to the C library and becomes "ll": "%-5I64d" is passed on as
    // "%-5lld".
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      length = "ll";
      p += 3;
    } else {
      while (*p && std::strchr("hlLqjztw", *p)) length.push_back(*p++);
    }
    char conversion = *p;
    // The format ended inside a conversion; the unfinished piece is dropped and formatting stops.
    if (!conversion) break;
    ++p;
    int star[2] = {0, 0};
    // Star arguments come before the value in the argument list, so they must be fetched first,
    // and in order, or the value would be read from the wrong place.
    for (int i = 0; i < stars; ++i) star[i] = va_arg(args, int);
    auto emit = [&](auto value, const char* mod, char conv) {
      std::string f = base + mod + conv;
      int n = stars == 2   ? std::snprintf(piece, sizeof piece, f.c_str(), star[0], star[1], value)
              : stars == 1 ? std::snprintf(piece, sizeof piece, f.c_str(), star[0], value)
                           : std::snprintf(piece, sizeof piece, f.c_str(), value);
      // snprintf returns the length it wanted, which can exceed what it stored, hence the cap. A
      // negative result adds nothing.
      if (n > 0) out.append(piece, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof piece - 1));
    };
    bool wide = length == "l" || length == "w";
    switch (conversion) {
      case 's':
      case 'S':
        if (wide || conversion == 'S') {
          const char16_t* w = va_arg(args, const char16_t*);
          std::string text = w ? WideToUtf8(w) : "(null)";
          emit(text.c_str(), "", 's');
        } else {
          const char* text = va_arg(args, const char*);
          emit(text ? text : "(null)", "", 's');
        }
        break;
      case 'c':
      case 'C':
        if (wide || conversion == 'C') {
          char16_t c = static_cast<char16_t>(va_arg(args, int));
          std::string text = WideToUtf8(std::u16string_view(&c, 1));
          emit(text.c_str(), "", 's');
        } else {
          emit(va_arg(args, int), "", 'c');
        }
        break;
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
        // Variadic calls promote char and short to int, so "h" and "hh" values are fetched as int
        // and narrowed by snprintf.
        if (length == "ll" || length == "q" || length == "j") emit(va_arg(args, long long), "ll", conversion);
        else if (length == "l" || length == "z" || length == "t") emit(va_arg(args, long), "l", conversion);
        else emit(va_arg(args, int), length == "h" ? "h" : length == "hh" ? "hh" : "", conversion);
        break;
      case 'p':
        emit(va_arg(args, void*), "", 'p');
        break;
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        emit(va_arg(args, double), "", conversion);
        break;
      default:
        out.append(start, p);  // not a conversion: copied as it stands
        break;
    }
  }
  if (out.size() > limit - 1) out.resize(limit - 1);
  std::memcpy(buffer, out.c_str(), out.size() + 1);
  return static_cast<int>(out.size());
}

int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  int n = wvsprintfA(buffer, format, args);
  va_end(args);
  return n;
}

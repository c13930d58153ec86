/*
 * Implements a byte-oriented string class over one std::string, s_, along with the helpers that
 * fill numbered placeholders in message text. Searches turn std::string positions into an int
 * index, or -1 when nothing is found. Extraction methods return new strings, while trimming and
 * case changes edit s_ in place and return *this so calls can be chained. Direct writes through
 * GetBuffer must be followed by ReleaseBuffer, which sets the length again before the string is
 * used.
 */
#include <mfc/cstring.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "resources_internal.h"
#include "text_util.h"

CString::CString(LPCWSTR wide) : s_(wide ? selvane::mfc::Utf16ToUtf8(wide) : std::string()) {}

// A null argument compares as an empty string. The sign of strcmp is reduced to exactly -1, 0 or
// 1.
int CString::Compare(LPCSTR text) const {
  int r = std::strcmp(s_.c_str(), text ? text : "");
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::CompareNoCase(LPCSTR text) const {
  const char* a = s_.c_str();
  const char* b = text ? text : "";
  for (;; ++a, ++b) {
    // The unsigned char cast is required because tolower is undefined for negative char values,
    // which bytes above 127 can produce.
    int ca = std::tolower(static_cast<unsigned char>(*a));
    int cb = std::tolower(static_cast<unsigned char>(*b));
    // The terminator takes part in the comparison, so a prefix sorts first: "ab" against "ABC"
    // reaches 0 against 'c' and gives -1.
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

int CString::Find(char ch, int start) const {
  if (start < 0 || start >= GetLength()) return -1;
  size_t p = s_.find(ch, static_cast<size_t>(start));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::Find(LPCSTR sub, int start) const {
  // Here start may equal the length, unlike in the character overload, so an empty sub is found at
  // the very end: Find("", 3) on "abc" gives 3.
  if (!sub || start < 0 || start > GetLength()) return -1;
  size_t p = s_.find(sub, static_cast<size_t>(start));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(char ch) const {
  size_t p = s_.rfind(ch);
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::FindOneOf(LPCSTR chars) const {
  if (!chars) return -1;
  size_t p = s_.find_first_of(chars);
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  // substr throws when the position lies past the end, so such a start must return early. An
  // oversized count is harmless because substr clamps it.
  if (first >= GetLength()) return CString();
  return CString(s_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Left(int count) const {
  if (count <= 0) return CString();
  return CString(s_.substr(0, static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
  if (count <= 0) return CString();
  if (count >= GetLength()) return *this;
  return CString(s_.substr(s_.size() - static_cast<size_t>(count)));
}

CString CString::SpanIncluding(LPCSTR chars) const {
  // With a null or empty set the first byte already fails to match, so the result is empty.
  // SpanExcluding returns the whole string in that case.
  size_t p = s_.find_first_not_of(chars ? chars : "");
  return p == std::string::npos ? *this : CString(s_.substr(0, p));
}

CString CString::SpanExcluding(LPCSTR chars) const {
  size_t p = s_.find_first_of(chars ? chars : "");
  return p == std::string::npos ? *this : CString(s_.substr(0, p));
}

namespace {
const char kBlanks[] = " \t\r\n\v\f";
}

CString& CString::TrimLeft(LPCSTR chars) {
  size_t p = s_.find_first_not_of(chars ? chars : "");
  // npos means every byte belongs to the set, or the string is empty. An empty set gives p = 0 for
  // a non-empty string, and nothing is erased.
  if (p == std::string::npos) s_.clear();
  else s_.erase(0, p);
  return *this;
}
CString& CString::TrimRight(LPCSTR chars) {
  size_t p = s_.find_last_not_of(chars ? chars : "");
  if (p == std::string::npos) s_.clear();
  else s_.erase(p + 1);
  return *this;
}
CString& CString::TrimLeft() { return TrimLeft(kBlanks); }
CString& CString::TrimRight() { return TrimRight(kBlanks); }
CString& CString::TrimLeft(char ch) {
  // A zero ch makes this an empty set, so nothing is trimmed.
  char set[2] = {ch, 0};
  return TrimLeft(set);
}
CString& CString::TrimRight(char ch) {
  char set[2] = {ch, 0};
  return TrimRight(set);
}
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(char ch) { return TrimRight(ch).TrimLeft(ch); }
CString& CString::Trim(LPCSTR chars) { return TrimRight(chars).TrimLeft(chars); }

CString& CString::MakeUpper() {
  for (auto& c : s_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return *this;
}
CString& CString::MakeLower() {
  for (auto& c : s_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return *this;
}
CString& CString::MakeReverse() {
  std::reverse(s_.begin(), s_.end());
  return *this;
}

int CString::Replace(char oldCh, char newCh) {
  int n = 0;
  for (auto& c : s_)
    if (c == oldCh) {
      c = newCh;
      ++n;
    }
  return n;
}

int CString::Replace(LPCSTR oldText, LPCSTR newText) {
  // An empty search text would match at every position and the loop would never end.
  if (!oldText || !*oldText) return 0;
  // Both texts are copied first because the arguments may point into s_, which the loop rewrites.
  std::string from(oldText), to(newText ? newText : "");
  int n = 0;
  size_t p = 0;
  while ((p = s_.find(from, p)) != std::string::npos) {
    s_.replace(p, from.size(), to);
    // Skips the inserted text so it isn't searched again: replacing "a" with "aa" in "aba" gives
    // "aabaa" and returns 2.
    p += to.size();
    ++n;
  }
  return n;
}

int CString::Remove(char ch) {
  size_t before = s_.size();
  s_.erase(std::remove(s_.begin(), s_.end(), ch), s_.end());
  return static_cast<int>(before - s_.size());
}

int CString::Insert(int index, char ch) {
  char t[2] = {ch, 0};
  return Insert(index, t);
}

int CString::Insert(int index, LPCSTR text) {
  if (index < 0) index = 0;
  if (index > GetLength()) index = GetLength();
  s_.insert(static_cast<size_t>(index), text ? text : "");
  return GetLength();
}

int CString::Delete(int index, int count) {
  if (index < 0) index = 0;
  if (count > 0 && index < GetLength()) s_.erase(static_cast<size_t>(index), static_cast<size_t>(count));
  return GetLength();
}

LPSTR CString::GetBuffer(int minLength) {
  // Only grows the string, filling the new part with zero bytes. The returned pointer holds until
  // the next call that changes the string.
  if (minLength > GetLength()) s_.resize(static_cast<size_t>(minLength));
  return s_.data();
}

LPSTR CString::GetBufferSetLength(int length) {
  s_.resize(static_cast<size_t>(length < 0 ? 0 : length));
  return s_.data();
}

void CString::ReleaseBuffer(int newLength) {
  // A negative length means the text ends at its first zero byte: after GetBuffer(260) and writing
  // "abc" with its terminator, the length becomes 3.
  if (newLength < 0) s_.resize(std::strlen(s_.c_str()));
  else s_.resize(static_cast<size_t>(newLength));
}

void CString::FormatV(LPCSTR format, va_list args) {
  if (!format) {
    s_.clear();
    return;
  }
  va_list copy;
  // The measuring pass consumes its argument list, so it works on a copy and leaves args for the
  // second pass.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) {
    s_.clear();
    return;
  }
  // Formatting into a separate buffer keeps s_ intact while arguments that may point into it are
  // read. The extra byte holds the terminator.
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), format, args);
  s_.assign(buf.data(), static_cast<size_t>(n));
}

void CString::FormatRaw(LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::FormatMessage(LPCSTR format, LPCSTR arg1, LPCSTR arg2, LPCSTR arg3) {
  LPCSTR args[3] = {arg1, arg2, arg3};
  AfxFormatStrings(*this, format, args, 3);
}

BOOL CString::LoadString(UINT id) {
  const char* text = selvane::mfc::FindString(id);
  if (!text) {
    s_.clear();
    return FALSE;
  }
  s_ = text;
  return TRUE;
}

void AfxFormatStrings(CString& result, LPCSTR format, LPCSTR const* args, int count) {
  // Built apart from result, since format or an argument may point into result's own text.
  std::string out;
  for (const char* p = format ? format : ""; *p; ++p) {
    if (p[0] == '%' && p[1] >= '1' && p[1] <= '9') {
      int i = p[1] - '1';
      // A placeholder with no matching argument, or a null one, disappears: with count 2, "%1-%3"
      // and "x" give "x-". Inserted text is not scanned for placeholders.
      if (i < count && args[i]) out += args[i];
      ++p;
    } else {
      out += *p;
    }
  }
  result = CString(out);
}

void AfxFormatString1(CString& result, UINT formatId, LPCSTR arg1) {
  CString format;
  // An unknown id leaves format empty, so result becomes empty as well.
  format.LoadString(formatId);
  LPCSTR args[1] = {arg1};
  AfxFormatStrings(result, format, args, 1);
}

void AfxFormatString2(CString& result, UINT formatId, LPCSTR arg1, LPCSTR arg2) {
  CString format;
  format.LoadString(formatId);
  LPCSTR args[2] = {arg1, arg2};
  AfxFormatStrings(result, format, args, 2);
}

// CString: the framework's text value. Text is 8-bit in the system's code page
// (UTF-8); lengths and positions count bytes, as the original's ANSI build did.
#pragma once

#include <win32/base.h>

#include <cstdarg>
#include <string>
#include <type_traits>
#include <utility>

// Holds text in one std::string and gives it the interface of a framework string. Constructors and
// assignments turn a null pointer into empty text, so the value itself has no null state. Joining
// with + builds a new object, while += changes this one and returns it for chaining. Formatting
// runs through templates that reduce each argument to something a C variadic call can carry, then
// hand over to one raw function. Pointers given out by the read accessors refer to the internal
// storage, so they last only until the text is changed or destroyed.
class CString {
 public:
  CString() = default;
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString(LPCSTR text) : s_(text ? text : "") {}
  // Copies exactly length bytes, zero bytes included, so text must have that many readable bytes.
  // A negative length counts as 0: ("abcdef", 3) gives "abc", ("abcdef", -1) gives empty text.
  CString(LPCSTR text, int length) : s_(text ? std::string(text, static_cast<size_t>(length < 0 ? 0 : length)) : std::string()) {}
  // A negative repeat gives empty text; without the clamp the cast to size_t would ask for a huge
  // string.
  CString(char ch, int repeat = 1) : s_(static_cast<size_t>(repeat < 0 ? 0 : repeat), ch) {}
  CString(const std::string& text) : s_(text) {}
  CString(LPCWSTR wide);  // UTF-16 to the code page
  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  CString& operator=(LPCSTR text) {
    s_ = text ? text : "";
    return *this;
  }
  CString& operator=(char ch) {
    s_.assign(1, ch);
    return *this;
  }
  CString& operator=(LPCWSTR wide) { return *this = CString(wide); }

  operator LPCSTR() const { return s_.c_str(); }
  LPCSTR GetString() const { return s_.c_str(); }
  const std::string& str() const { return s_; }

  // A letter that takes two bytes in UTF-8 counts as 2 here, so this isn't the number of visible
  // characters.
  int GetLength() const { return static_cast<int>(s_.size()); }
  BOOL IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  // at() throws std::out_of_range instead of reading outside the text. The index equal to the
  // length throws too, and a negative one becomes a huge size_t and throws as well.
  char GetAt(int index) const { return s_.at(static_cast<size_t>(index)); }
  void SetAt(int index, char ch) { s_.at(static_cast<size_t>(index)) = ch; }
  char operator[](int index) const { return GetAt(index); }

  CString& operator+=(const CString& other) {
    s_ += other.s_;
    return *this;
  }
  CString& operator+=(LPCSTR text) {
    if (text) s_ += text;
    return *this;
  }
  CString& operator+=(char ch) {
    s_ += ch;
    return *this;
  }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
  friend CString operator+(const CString& a, LPCSTR b) { return CString(a.s_ + (b ? b : "")); }
  friend CString operator+(LPCSTR a, const CString& b) { return CString(std::string(a ? a : "") + b.s_); }
  friend CString operator+(const CString& a, char b) { return CString(a.s_ + b); }
  friend CString operator+(char a, const CString& b) { return CString(std::string(1, a) + b.s_); }

  // Byte-wise comparisons, as strcmp.
  int Compare(LPCSTR text) const;
  int CompareNoCase(LPCSTR text) const;
  // Sorts by byte value just as Compare does, with no language rules.
  int Collate(LPCSTR text) const { return Compare(text); }
  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  friend bool operator==(const CString& a, LPCSTR b) { return a.Compare(b) == 0; }
  friend bool operator==(LPCSTR a, const CString& b) { return b.Compare(a) == 0; }
  friend bool operator!=(const CString& a, const CString& b) { return a.s_ != b.s_; }
  friend bool operator!=(const CString& a, LPCSTR b) { return a.Compare(b) != 0; }
  friend bool operator!=(LPCSTR a, const CString& b) { return b.Compare(a) != 0; }
  // std::string orders bytes as unsigned values and puts a prefix first: "ab" comes before "abc",
  // and "Z" before "a".
  friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }
  friend bool operator>(const CString& a, const CString& b) { return a.s_ > b.s_; }
  friend bool operator<=(const CString& a, const CString& b) { return a.s_ <= b.s_; }
  friend bool operator>=(const CString& a, const CString& b) { return a.s_ >= b.s_; }

  // Positions are zero-based; -1 means not found.
  int Find(char ch, int start = 0) const;
  int Find(LPCSTR sub, int start = 0) const;
  int ReverseFind(char ch) const;
  int FindOneOf(LPCSTR chars) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Left(int count) const;
  CString Right(int count) const;
  CString SpanIncluding(LPCSTR chars) const;
  CString SpanExcluding(LPCSTR chars) const;

  CString& Trim();
  CString& Trim(char ch);
  CString& Trim(LPCSTR chars);
  CString& TrimLeft();
  CString& TrimLeft(char ch);
  CString& TrimLeft(LPCSTR chars);
  CString& TrimRight();
  CString& TrimRight(char ch);
  CString& TrimRight(LPCSTR chars);
  CString& MakeUpper();
  CString& MakeLower();
  CString& MakeReverse();
  int Replace(char oldCh, char newCh);
  int Replace(LPCSTR oldText, LPCSTR newText);
  int Remove(char ch);
  int Insert(int index, char ch);
  int Insert(int index, LPCSTR text);
  int Delete(int index, int count = 1);

  // Buffer access: the caller writes at most length bytes, then ReleaseBuffer.
  LPSTR GetBuffer(int minLength = 0);
  LPSTR GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);

  // printf-style formatting; CString arguments are passed as their text.
  template <class... Args>
  void Format(LPCSTR format, const Args&... args) {
    FormatRaw(format, PassArg(args)...);
  }
  template <class... Args>
  void Format(UINT formatId, const Args&... args) {
    CString format;
    format.LoadString(formatId);
    FormatRaw(format.GetString(), PassArg(args)...);
  }
  template <class... Args>
  void AppendFormat(LPCSTR format, const Args&... args) {
    // The new text is built apart from this one, so this string may itself be an argument: "ab"
    // with AppendFormat("%s", s) becomes "abab".
    CString more;
    more.Format(format, args...);
    *this += more;
  }
  void FormatV(LPCSTR format, va_list args);
  // %1 ... %9 inserts, as the framework's message formatting.
  void FormatMessage(LPCSTR format, LPCSTR arg1 = nullptr, LPCSTR arg2 = nullptr, LPCSTR arg3 = nullptr);

  // From the string tables compiled into the program; FALSE when the id is unknown.
  BOOL LoadString(UINT id);

 private:
  // Overload resolution prefers this non-template for a CString. The pointer stays valid during
  // the call because the argument outlives it.
  static LPCSTR PassArg(const CString& s) { return s.GetString(); }
  template <class T>
  static const T& PassArg(const T& v) {
    // Stops a std::string or other object at compile time, before it reaches the C variadic call.
    static_assert(!std::is_class_v<T>, "only CString and plain values can be formatted");
    return v;
  }
  void FormatRaw(LPCSTR format, ...);

  std::string s_;
};

// The framework's insert formatting: %1 and %2 replaced by the given texts.
void AfxFormatString1(CString& result, UINT formatId, LPCSTR arg1);
void AfxFormatString2(CString& result, UINT formatId, LPCSTR arg1, LPCSTR arg2);
// Takes the format text itself rather than a string table id; args must hold at least count
// pointers.
void AfxFormatStrings(CString& result, LPCSTR format, LPCSTR const* args, int count);

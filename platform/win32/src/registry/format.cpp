/*
 * Converts one hive between REGEDIT4 text and a Key tree. Parsing cuts the whole text into lines,
 * then steps through them by index: a key line selects the current key, and the value lines after
 * it write into that key. Entries go straight into the caller's tree, so after a failure it still
 * holds what the earlier lines built. Formatting walks the tree depth first and picks a text form
 * for each value from its type and bytes.
 */
#include "format.h"

#include <cstdio>
#include <functional>

namespace selvane::registry {
namespace {

// Dropping '\r' as well lets files with CRLF line ends parse, since SplitLines cuts only at '\n'.
std::string TrimRight(const std::string& s) {
  std::size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r')) --n;
  return s.substr(0, n);
}

// Returns s.size() when nothing but blanks is left, so callers compare with the size before
// indexing.
std::size_t SkipBlanks(const std::string& s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool EqualsNoCase(const std::string& a, const std::string& b) { return Fold(a) == Fold(b); }

// A quoted string starting at s[i] == '"'; sets i past the closing quote.
bool ReadQuoted(const std::string& s, std::size_t& i, std::string* out) {
  ++i;
  out->clear();
  while (i < s.size()) {
    char c = s[i++];
    if (c == '"') return true;
    // A backslash escapes only itself and the quote; before anything else it is kept. Both
    // "C:\temp" and "C:\\temp" therefore read as C:\temp.
    if (c == '\\' && i < s.size() && (s[i] == '\\' || s[i] == '"')) c = s[i++];
    out->push_back(c);
  }
  return false;
}

// Serves one Run per object, because lines_ is only ever appended to. The text and the hive name
// are held by reference and must outlive the parser.
class Parser {
 public:
  Parser(const std::string& text, const std::string& hive, Key* root) : text_(text), hive_(hive), root_(root) {}

  bool Run(std::string* error) {
    std::size_t start = 0;
    // A UTF-8 byte order mark would otherwise stick to the first line and make the REGEDIT4
    // comparison fail.
    if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
    SplitLines(start);
    std::size_t i = 0;
    while (i < lines_.size() && TrimRight(lines_[i]).empty()) ++i;
    if (i == lines_.size()) return true;  // an empty file is an empty hive
    if (TrimRight(lines_[i]) != "REGEDIT4") return Fail(i, "the first line is not REGEDIT4", error);
    for (++i; i < lines_.size(); ++i) {
      std::string line = TrimRight(lines_[i]);
      std::size_t p = SkipBlanks(line, 0);
      // Past this test the trimmed line has at least one character from p on, which Section's
      // line.back() and ValueLine's line[0] rely on.
      if (p == line.size() || line[p] == ';') continue;
      std::string why;
      // ValueLine moves i over the continuation lines of hex data, so the starting index is kept:
      // a bad byte further down is reported at the line where its value begins.
      std::size_t first = i;
      bool ok = line[p] == '[' ? Section(line.substr(p), &why) : ValueLine(line.substr(p), i, &why);
      if (!ok) return Fail(first, why, error);
    }
    return true;
  }

 private:
  void SplitLines(std::size_t start) {
    std::string current;
    for (std::size_t i = start; i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        lines_.push_back(current);
        current.clear();
      } else {
        current.push_back(text_[i]);
      }
    }
    // A last line without '\n' still counts, while a final '\n' adds no empty line.
    if (!current.empty()) lines_.push_back(current);
  }

  static bool Fail(std::size_t line, const std::string& why, std::string* error) {
    if (error) *error = "line " + std::to_string(line + 1) + ": " + why;
    return false;
  }

  bool Section(const std::string& line, std::string* why) {
    if (line.back() != ']') return *why = "a key line does not end with ']'", false;
    // The line starts with '[' and ends with ']', so it has at least two characters and size() - 2
    // cannot wrap around.
    std::string inner = line.substr(1, line.size() - 2);
    bool remove = !inner.empty() && inner[0] == '-';
    if (remove) inner.erase(0, 1);
    std::vector<std::string> path = SplitPath(inner.c_str());
    if (path.empty() || !EqualsNoCase(path[0], hive_))
      return *why = "the key [" + inner + "] is not in " + hive_, false;
    // The root Key stands for the hive itself, so the hive name is not a level of the tree.
    path.erase(path.begin());
    if (remove) {
      // The old current key may lie inside the subtree being removed. With null here, value lines
      // are refused until the next key line selects a key.
      current_ = nullptr;
      if (path.empty()) {
        root_->children.clear();
        root_->values.clear();
        return true;
      }
      std::vector<std::string> parent(path.begin(), path.end() - 1);
      // Walk creates nothing, so deleting a key whose parents are absent changes nothing and is
      // not an error.
      if (Key* k = Walk(*root_, parent)) k->Remove(path.back());
      return true;
    }
    Key* k = root_;
    // Missing levels are created on the way, so a key line makes its key even if no values follow.
    // Children are held through unique_ptr, so current_ stays valid while other keys are added.
    for (const auto& part : path) k = &k->Obtain(part);
    current_ = k;
    return true;
  }

  // Hex data may continue over the following lines with a trailing backslash.
  bool ReadHexBytes(std::string data, std::size_t& lineIndex, std::vector<BYTE>* out, std::string* why) {
    for (;;) {
      data = TrimRight(data);
      bool more = !data.empty() && data.back() == '\\';
      if (more) data.pop_back();
      std::size_t i = 0;
      for (;;) {
        i = SkipBlanks(data, i);
        if (i == data.size()) break;
        // Each byte needs two digits: "0a" gives 0 * 16 + 10 = 10, while a lone "a" leaves lo at
        // -1 and fails.
        int hi = Hex(data[i]), lo = i + 1 < data.size() ? Hex(data[i + 1]) : -1;
        if (hi < 0 || lo < 0) return *why = "bad hex data", false;
        out->push_back(static_cast<BYTE>(hi * 16 + lo));
        i = SkipBlanks(data, i + 2);
        if (i == data.size()) break;
        if (data[i] != ',') return *why = "hex bytes must be separated by commas", false;
        ++i;
        i = SkipBlanks(data, i);
        // A trailing comma is accepted only before a continuation: "0a,\" followed by "  0b" gives
        // the bytes 0a and 0b. The comma before the backslash may also be absent.
        if (i == data.size() && !more) return *why = "hex data ends with a comma", false;
      }
      if (!more) return true;
      // lineIndex is Run's own loop counter, so Run goes on after the last line consumed here.
      if (++lineIndex >= lines_.size()) return *why = "hex data continues past the end of the file", false;
      data = lines_[lineIndex];
    }
  }

  // Builds the value completely in v and stores it at the end, so a faulty line leaves an existing
  // value of that name as it was.
  bool ValueLine(const std::string& line, std::size_t& lineIndex, std::string* why) {
    if (!current_) return *why = "a value outside of any key", false;
    std::string name;
    std::size_t i = 0;
    // '@' leaves the name empty, which denotes the default value; a quoted empty name reaches the
    // same one.
    if (line[0] == '@') {
      i = 1;
    } else if (line[0] == '"') {
      if (!ReadQuoted(line, i, &name)) return *why = "a value name is not closed with '\"'", false;
    } else {
      return *why = "not a key, a value or a comment", false;
    }
    i = SkipBlanks(line, i);
    if (i == line.size() || line[i] != '=') return *why = "'=' missing after the value name", false;
    i = SkipBlanks(line, i + 1);
    std::string data = line.substr(i);
    Value v;
    v.name = name;
    if (data == "-") {
      auto& values = current_->values;
      std::string folded = Fold(name);
      for (auto it = values.begin(); it != values.end(); ++it)
        if (Fold(it->name) == folded) {
          values.erase(it);
          break;
        }
      return true;
    }
    if (!data.empty() && data[0] == '"') {
      std::size_t j = 0;
      std::string text;
      if (!ReadQuoted(data, j, &text)) return *why = "a string is not closed with '\"'", false;
      if (SkipBlanks(data, j) != data.size()) return *why = "text after the closing '\"'", false;
      v.type = 1;  // REG_SZ
      v.data.assign(text.begin(), text.end());
      // The stored data includes the terminating null, which FormatValue takes off again before
      // quoting.
      v.data.push_back(0);
    } else if (EqualsNoCase(data.substr(0, 6), "dword:")) {
      std::string digits = data.substr(6);
      // Eight digits fill 32 bits exactly, so the sum below cannot overflow.
      if (digits.empty() || digits.size() > 8) return *why = "dword needs 1 to 8 hex digits", false;
      DWORD x = 0;
      for (char c : digits) {
        if (Hex(c) < 0) return *why = "bad dword digits", false;
        x = x * 16 + static_cast<DWORD>(Hex(c));
      }
      v.type = 4;  // REG_DWORD
      // Lowest byte first: dword:12345678 is stored as 78 56 34 12.
      for (int b = 0; b < 4; ++b) v.data.push_back(static_cast<BYTE>(x >> (8 * b)));
    } else if (EqualsNoCase(data.substr(0, 3), "hex")) {
      std::size_t j = 3;
      v.type = 3;  // REG_BINARY
      if (j < data.size() && data[j] == '(') {
        std::size_t close = data.find(')', j);
        // With '(' at j, a ')' at j + 9 encloses eight digits, the most a 32-bit type can take.
        if (close == std::string::npos || close == j + 1 || close > j + 9) return *why = "bad hex(type)", false;
        DWORD t = 0;
        for (std::size_t k = j + 1; k < close; ++k) {
          if (Hex(data[k]) < 0) return *why = "bad hex(type)", false;
          t = t * 16 + static_cast<DWORD>(Hex(data[k]));
        }
        v.type = t;
        j = close + 1;
      }
      if (j >= data.size() || data[j] != ':') return *why = "':' missing after hex", false;
      if (!ReadHexBytes(data.substr(j + 1), lineIndex, &v.data, why)) return false;
    } else {
      return *why = "unknown kind of value data", false;
    }
    // A replaced value keeps its place in the order but takes the new spelling of the name. This
    // lookup also keeps names unique apart from case, so the deletion above can stop at its first
    // match.
    if (Value* old = current_->FindValue(name)) *old = std::move(v);
    else current_->values.push_back(std::move(v));
    return true;
  }

  const std::string& text_;
  const std::string& hive_;
  Key* root_;
  // Null until the first key line and after each deletion line.
  Key* current_ = nullptr;
  std::vector<std::string> lines_;
};

// Escapes exactly the two characters that ReadQuoted unescapes.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// A string that reads back exactly from "..." form: one terminating null, no
// other nulls and no line breaks.
bool PlainString(const Value& v) {
  // Data that fails these tests is written as hex(1) instead, because the quoted form adds exactly
  // one null and has to fit on one line.
  if (v.data.empty() || v.data.back() != 0) return false;
  for (std::size_t i = 0; i + 1 < v.data.size(); ++i)
    if (v.data[i] == 0 || v.data[i] == '\n' || v.data[i] == '\r') return false;
  return true;
}

// lineStart is the offset in out where the value's line begins, so the name and the prefix count
// towards the width.
void AppendHex(std::string& out, std::size_t lineStart, const std::vector<BYTE>& data) {
  std::size_t column = out.size() - lineStart;
  char byte[4];
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::snprintf(byte, sizeof byte, "%02x", data[i]);
    out += byte;
    column += 2;
    if (i + 1 < data.size()) {
      out.push_back(',');
      ++column;
      // Wraps only after a comma with more bytes to come, so the data never ends in a backslash. A
      // continuation line starts at column 2 and gains 3 per byte: after 25 bytes it is at 77 and
      // breaks.
      if (column > 76) {
        out += "\\\n  ";
        column = 2;
      }
    }
  }
}

void FormatValue(std::string& out, const Value& v) {
  std::size_t lineStart = out.size();
  out += v.name.empty() ? std::string("@") : Quote(v.name);
  out.push_back('=');
  if (v.type == 1 && PlainString(v)) {
    out += Quote(std::string(v.data.begin(), v.data.end() - 1));
  } else if (v.type == 4 && v.data.size() == 4) {
    char text[16];
    // The top byte is cast before the shift, since 0x80 or more shifted by 24 would not fit in an
    // int.
    DWORD x = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<DWORD>(v.data[3]) << 24);
    std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(x));
    out += text;
  } else {
    if (v.type == 3) {
      out += "hex:";
    } else {
      char text[24];
      std::snprintf(text, sizeof text, "hex(%x):", static_cast<unsigned>(v.type));
      out += text;
    }
    AppendHex(out, lineStart, v.data);
  }
  out.push_back('\n');
}

void FormatKey(std::string& out, const Key& key, const std::string& path, bool isRoot) {
  // The root's line is left out when it has no values, but other keys are written even when empty,
  // or they would vanish on the next read.
  if (!isRoot || !key.values.empty()) {
    out += "\n[" + path + "]\n";
    for (const auto& v : key.values) FormatValue(out, v);
  }
  for (const auto& [folded, child] : key.children) FormatKey(out, *child, path + "\\" + child->name, false);
}

}  // namespace

bool ParseHive(const std::string& text, const std::string& hive, Key* root, std::string* error) {
  // Has to precede parsing: Section passes key paths to SplitPath as C strings, which would end at
  // an embedded null.
  if (text.find('\0') != std::string::npos) {
    if (error) *error = "the file holds null bytes, it is not registry text";
    return false;
  }
  Parser parser(text, hive, root);
  return parser.Run(error);
}

std::string FormatHive(const Key& root, const std::string& hive) {
  std::string out = "REGEDIT4\n";
  FormatKey(out, root, hive, true);
  out.push_back('\n');
  return out;
}

}  // namespace selvane::registry

#include "text_util.h"

#include <cstring>

namespace selvane::mfc {

std::string Utf16ToUtf8(const char16_t* text, long length) {
  std::string out;
  if (!text) return out;
  long n = length;
  if (n < 0) {
    n = 0;
    while (text[n]) ++n;
  }
  for (long i = 0; i < n; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // lone surrogate
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(const char* text) {
  std::u16string out;
  if (!text) return out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    char32_t c;
    int extra;
    if (*p < 0x80) {
      c = *p;
      extra = 0;
    } else if ((*p & 0xE0) == 0xC0) {
      c = *p & 0x1F;
      extra = 1;
    } else if ((*p & 0xF0) == 0xE0) {
      c = *p & 0x0F;
      extra = 2;
    } else if ((*p & 0xF8) == 0xF0) {
      c = *p & 0x07;
      extra = 3;
    } else {
      out += u'\uFFFD';
      ++p;
      continue;
    }
    ++p;
    bool bad = false;
    for (int k = 0; k < extra; ++k) {
      if ((*p & 0xC0) != 0x80) {
        bad = true;
        break;
      }
      c = (c << 6) | (*p & 0x3F);
      ++p;
    }
    if (bad) {
      out += u'\uFFFD';
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

int CopyToBuffer(const std::string& text, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  int n = static_cast<int>(text.size());
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, text.data(), static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

}  // namespace selvane::mfc

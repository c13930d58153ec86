/*
 * Converts between UTF-16 and UTF-8, turning null input into an empty string, and copies text into
 * fixed buffers, cutting it to leave room for the terminator.
 */
#include "text_util.h"

#include <cstring>

#include <win32/text.h>

namespace selvane::mfc {

std::string Utf16ToUtf8(const char16_t* text, long length) {
  if (!text) return std::string();
  // A negative length means the text ends at its first zero unit; otherwise exactly length units
  // are read.
  if (length < 0) return WideToUtf8(std::u16string_view(text));
  return WideToUtf8(std::u16string_view(text, static_cast<size_t>(length)));
}

std::u16string Utf8ToUtf16(const char* text) { return text ? Utf8ToWide(text) : std::u16string(); }

int CopyToBuffer(const std::string& text, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  int n = static_cast<int>(text.size());
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, text.data(), static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

}  // namespace selvane::mfc

// Small text helpers shared inside the layer.
#pragma once

#include <win32/base.h>

#include <string>

namespace selvane::mfc {

std::string Utf16ToUtf8(const char16_t* text, long length = -1);
std::u16string Utf8ToUtf16(const char* text);
// Copies text into a caller's buffer of size bytes (always terminated); returns the bytes copied.
int CopyToBuffer(const std::string& text, char* buffer, int size);

}  // namespace selvane::mfc

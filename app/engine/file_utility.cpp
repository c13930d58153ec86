/*
 * Reads and writes whole text files in binary mode, converting line ends itself. Writing puts a CR
 * before each LF and reading drops just that CR, so a text survives the round trip unchanged, lone
 * CRs included.
 */
#include "file_utility.h"

#include <cstdio>
#include <memory>

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
typedef std::unique_ptr<std::FILE, FileCloser> FilePtr;
}  // namespace

std::string CFileUtility::ReadTextFile(const std::string& path) {
  std::string text;
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return text;
  char piece[255];
  bool pendingCr = false;
  for (;;) {
    const size_t got = std::fread(piece, 1, sizeof piece, file.get());
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      const char c = piece[i];
      // A CR is held back until the next character is known, even across two reads: CR CR LF gives
      // CR LF.
      if (pendingCr && c != '\n') text += '\r';
      pendingCr = c == '\r';
      if (!pendingCr) text += c;
    }
  }
  if (pendingCr) text += '\r';
  return text;
}

void CFileUtility::WriteTextFile(const std::string& path, const std::string& text) {
  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) return;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  std::fwrite(out.data(), 1, out.size(), file.get());
}

// The tests' own reading of the writer's GIF layout, independent of the library.
#pragma once

#include <win32/base.h>

#include <string>
#include <vector>

namespace imaging_test {

// Result of ParseWriterGif. Look at error first: after an early return the later fields keep their
// defaults, while a wrong signature is noted and parsing still goes on.
struct ParsedGif {
  std::string error;  // empty when every field was as expected
  std::string version;
  int screenWidth = 0, screenHeight = 0;
  int screenPacked = 0, background = -1, aspect = -1;
  std::vector<BYTE> colourTable;  // 768 bytes
  int separator = 0, left = -1, top = -1, width = 0, height = 0, imagePacked = -1;
  int minimumCodeSize = 0;
  std::vector<int> subBlockSizes;
  std::vector<int> indexes;  // decoded
  int clearCount = 0;         // clear codes after the first code
  bool startsWithClear = false;
  bool endCodeLast = false;
  bool clearsWhenFull = true;  // every later clear came when the table was full, and only then
  int maxWidthSeen = 0;
  bool trailerLast = false;
};

inline ParsedGif ParseWriterGif(const std::vector<BYTE>& f) {
  ParsedGif g;
  auto need = [&](std::size_t n) { return f.size() >= n; };
  // 792 is 13 bytes of header and screen, 768 of colour table, 10 of image descriptor and 1 for
  // the code size, so the fixed offsets below need no further checks.
  if (!need(792)) {
    g.error = "shorter than the fixed part";
    return g;
  }
  auto u16 = [&](std::size_t at) { return f[at] | (f[at + 1] << 8); };
  if (std::string(f.begin(), f.begin() + 3) != "GIF") g.error = "signature";
  g.version = std::string(f.begin() + 3, f.begin() + 6);
  g.screenWidth = u16(6);
  g.screenHeight = u16(8);
  g.screenPacked = f[10];
  g.background = f[11];
  g.aspect = f[12];
  g.colourTable.assign(f.begin() + 13, f.begin() + 781);
  g.separator = f[781];
  g.left = u16(782);
  g.top = u16(784);
  g.width = u16(786);
  g.height = u16(788);
  g.imagePacked = f[790];
  g.minimumCodeSize = f[791];

  std::vector<BYTE> data;
  std::size_t pos = 792;
  for (;;) {
    if (pos >= f.size()) {
      g.error = "image data runs past the file";
      return g;
    }
    int n = f[pos++];
    if (n == 0) break;
    g.subBlockSizes.push_back(n);
    if (pos + n > f.size()) {
      g.error = "sub-block runs past the file";
      return g;
    }
    data.insert(data.end(), f.begin() + static_cast<long>(pos), f.begin() + static_cast<long>(pos + n));
    pos += n;
  }
  // The trailer has to be the very last byte; anything after it makes this false.
  g.trailerLast = pos + 1 == f.size() && f[pos] == 0x3B;

  // LZW, least significant bit first.
  const int m = g.minimumCodeSize;
  if (m < 2 || m > 8) {
    g.error = "code size";
    return g;
  }
  // For m = 8 the clear code is 256, the end code 257 and the first free code 258.
  const int clear = 1 << m, end = clear + 1;
  std::vector<int> prefix(4096, -1), suffix(4096, 0), first(4096, 0);
  for (int i = 0; i < clear; ++i) {
    suffix[i] = i;
    first[i] = i;
  }
  int width = m + 1, next = clear + 2, previous = -1;
  std::size_t bit = 0;
  bool firstCode = true;
  for (;;) {
    if (bit + width > data.size() * 8) {
      g.error = "image data ends without an end code";
      return g;
    }
    int code = 0;
    for (int i = 0; i < width; ++i, ++bit)
      if (data[bit / 8] & (1 << (bit % 8))) code |= 1 << i;
    if (width > g.maxWidthSeen) g.maxWidthSeen = width;
    if (firstCode) {
      g.startsWithClear = code == clear;
      firstCode = false;
      if (code == clear) continue;
    }
    if (code == clear) {
      ++g.clearCount;
      // 4096 means that all 12-bit codes are taken; a clear at any smaller value came early.
      if (next != 4096) g.clearsWhenFull = false;
      width = m + 1;
      next = clear + 2;
      previous = -1;
      continue;
    }
    // A data code read with a full table shows that the writer put off its clear. An end code
    // there is allowed.
    if (next == 4096 && previous != -1 && code != end) g.clearsWhenFull = false;  // deferred clear
    if (code == end) {
      // The end code must finish in the last data byte: 34 bits used need exactly 5 bytes.
      g.endCodeLast = (bit + 7) / 8 == data.size();
      break;
    }
    std::vector<int> out;
    int walk;
    if (code < next && (code < clear || code > end)) {
      walk = code;
    } else if (code == next && previous != -1) {
      // The code about to be defined stands for the previous string plus its own first index. With
      // previous "1" and next 6, code 6 yields "1 1"; the missing index is appended after the
      // walk.
      walk = previous;
    } else if (code < clear) {
      walk = code;
    } else {
      g.error = "code beyond the table";
      return g;
    }
    // The prefix chain runs from last index to first, hence the reversal.
    for (int c = walk; c != -1; c = prefix[c]) out.push_back(suffix[c]);
    std::vector<int> string(out.rbegin(), out.rend());
    // This test must come before next is advanced below.
    if (code == next) string.push_back(string[0]);
    if (previous != -1 && next < 4096) {
      prefix[next] = previous;
      suffix[next] = string[0];
      first[next] = first[previous];
      ++next;
      // Codes widen as soon as next no longer fits: with m = 2, reaching 8 moves from 3 to 4 bits.
      // Width stops at 12.
      if (next == (1 << width) && width < 12) ++width;
    }
    g.indexes.insert(g.indexes.end(), string.begin(), string.end());
    previous = code;
  }
  return g;
}

}  // namespace imaging_test

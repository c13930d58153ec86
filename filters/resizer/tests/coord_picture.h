// Pictures whose pixels carry their own coordinates: every output pixel tells
// which source pixel it came from, or that it was left alone.
#pragma once

#include <win32/base.h>

#include <ostream>
#include <string>
#include <vector>

namespace coords {

constexpr BYTE kUnwritten = 0xEE;

struct Pos {
  int row, col;  // -1, -1: the pixel was not written
  bool operator==(const Pos&) const = default;
};
const Pos kNone{-1, -1};
const Pos kAny{-2, -2};  // "??" in Rows: whatever the buffer held

inline std::ostream& operator<<(std::ostream& os, const Pos& p) {
  return p == kNone ? os << "--" : os << "(" << p.row << "," << p.col << ")";
}

// Each pixel stores row + 1 and column + 1, so neither a zero-filled buffer nor
// the marker bytes read as a pixel. bpp 4: 16-bit values; bpp 3: row byte,
// 16-bit column; bpp 2: two bytes; bpp 1: the pixel index + 1 of a small picture.
inline void Encode(BYTE* p, int bpp, int width, int row, int col) {
  const int r = row + 1, c = col + 1;
  switch (bpp) {
    case 4: p[0] = r & 0xFF; p[1] = r >> 8; p[2] = c & 0xFF; p[3] = c >> 8; break;
    case 3: p[0] = r; p[1] = c & 0xFF; p[2] = c >> 8; break;
    case 2: p[0] = r; p[1] = c; break;
    case 1: p[0] = static_cast<BYTE>(row * width + col + 1); break;
  }
}

inline Pos Decode(const BYTE* p, int bpp, int srcWidth) {
  bool marker = true, zero = true;
  for (int k = 0; k < bpp; ++k) {
    marker &= p[k] == kUnwritten;
    zero &= p[k] == 0;
  }
  if (marker || zero) return kNone;
  switch (bpp) {
    case 4: return {(p[0] | p[1] << 8) - 1, (p[2] | p[3] << 8) - 1};
    case 3: return {p[0] - 1, (p[1] | p[2] << 8) - 1};
    case 2: return {p[0] - 1, p[1] - 1};
    default: return {(p[0] - 1) / srcWidth, (p[0] - 1) % srcWidth};
  }
}

// Expected rows written as "r,c r,c -- ..." one string per output row.
inline std::vector<Pos> Rows(std::initializer_list<const char*> rows) {
  std::vector<Pos> out;
  for (const char* row : rows) {
    std::string s(row);
    size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && s[i] == ' ') ++i;
      if (i >= s.size()) break;
      if (s.compare(i, 2, "??") == 0) {
        out.push_back(kAny);
        i += 2;
        continue;
      }
      if (s.compare(i, 2, "--") == 0) {
        out.push_back(kNone);
        i += 2;
        continue;
      }
      size_t used = 0;
      int r = std::stoi(s.substr(i), &used);
      i += used + 1;  // the comma
      int c = std::stoi(s.substr(i), &used);
      i += used;
      out.push_back({r, c});
    }
  }
  return out;
}

inline std::vector<Pos> Identity(int w, int h) {
  std::vector<Pos> out;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) out.push_back({r, c});
  return out;
}

// A bottom-up picture of w x h pixels of bpp bytes, each encoding its position.
inline std::vector<BYTE> MakePicture(int w, int h, int bpp) {
  std::vector<BYTE> v(static_cast<size_t>(w) * h * bpp);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) Encode(&v[(static_cast<size_t>(r) * w + c) * bpp], bpp, w, r, c);
  return v;
}

inline std::vector<Pos> DecodeAll(const std::vector<BYTE>& bytes, int bpp, int srcWidth) {
  std::vector<Pos> out;
  for (size_t i = 0; i + bpp <= bytes.size(); i += bpp) out.push_back(Decode(&bytes[i], bpp, srcWidth));
  return out;
}

}  // namespace coords

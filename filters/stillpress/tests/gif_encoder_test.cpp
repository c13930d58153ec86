// The GIF encoder on its own: byte layout, palette, LZW code stream, and the
// file read back by giflib's giftext and by Pillow.
#include <gtest/gtest.h>

#include <set>

#include "image_check.h"
#include "stillpress_gif_encoder.h"

namespace {

// A code takes at most 12 bits, so a pixel needs 1.5 bytes at worst against the 4.5 given here;
// the 4096 covers headers and palette. When Encode returns 0 the result is an empty vector.
std::vector<BYTE> EncodeGif(const Picture& p, std::vector<BYTE>* palette = nullptr) {
  const std::vector<BYTE> frame = p.Frame();
  CStillpressGifEncoder gif(frame.data(), frame.size(), p.width, p.height);
  std::vector<BYTE> out(frame.size() * 3 / 2 + 4096);
  const size_t n = gif.Encode(out.data(), out.size());
  out.resize(n);
  if (palette) palette->assign(gif.Palette(), gif.Palette() + 768);
  return out;
}

unsigned Le16(const std::vector<BYTE>& b, size_t at) { return b[at] | b[at + 1] << 8; }

struct Layout {
  std::vector<size_t> blockSizes;
  std::vector<BYTE> data;  // the image data without the count bytes
  size_t end = 0;          // just past the block terminator
};

// Walks from count byte to count byte up to the zero that ends the image data. It starts at 792:
// 13 bytes of header and screen descriptor, 768 of palette, 10 of image descriptor and 1 for the
// code size. A stream cut short also ends the walk, and `end` then lies past the file.
Layout ReadBlocks(const std::vector<BYTE>& gif) {
  Layout l;
  size_t at = 792;
  while (at < gif.size() && gif[at] != 0) {
    const size_t n = gif[at];
    l.blockSizes.push_back(n);
    l.data.insert(l.data.end(), gif.begin() + at + 1, gif.begin() + std::min(gif.size(), at + 1 + n));
    at += 1 + n;
  }
  l.end = at + 1;
  return l;
}

// The code stream as a decoder reads it: widths grow as entries are added and
// fall back to 9 bits at each clear code.
std::vector<int> ReadCodes(const std::vector<BYTE>& data) {
  std::vector<int> codes;
  size_t bit = 0;
  // Codes 0 to 255 are palette entries, 256 clears and 257 ends the stream, so 258 is the first
  // free entry.
  int width = 9, next = 258;
  bool first = true;
  while (bit + width <= data.size() * 8) {
    int code = 0;
    // Codes are packed from the lowest bit up and may straddle bytes: the first 9-bit code takes
    // all of byte 0 and bit 0 of byte 1.
    for (int i = 0; i < width; ++i, ++bit)
      if (data[bit / 8] >> (bit % 8) & 1) code |= 1 << i;
    codes.push_back(code);
    if (code == 257) break;
    // The clear code is itself read at the width reached so far; only what follows starts again at
    // 9 bits.
    if (code == 256) {
      width = 9;
      next = 258;
      first = true;
      continue;
    }
    // The first code after a clear adds no entry, as there is no earlier string to extend. Entries
    // 258 to 511 thus come from codes 2 to 255 of a run, and its 256th code is the first read with
    // 10 bits.
    if (!first && next < 4096) {
      ++next;
      if (next == (1 << width) && width < 12) ++width;
    }
    first = false;
  }
  return codes;
}

}  // namespace

TEST(StillpressGifEncoder, ByteLayout) {
  const Picture p = Patches(321, 40);
  std::vector<BYTE> palette;
  const std::vector<BYTE> gif = EncodeGif(p, &palette);
  ASSERT_GT(gif.size(), 800u);
  EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF87a");
  EXPECT_EQ(Le16(gif, 6), 321u);
  EXPECT_EQ(Le16(gif, 8), 40u);
  EXPECT_EQ(gif[10], 0xF7);
  EXPECT_EQ(gif[11], 255);
  EXPECT_EQ(gif[12], 0);
  EXPECT_EQ(std::vector<BYTE>(gif.begin() + 13, gif.begin() + 781), palette);
  EXPECT_EQ(gif[781], 0x2C);
  EXPECT_EQ(Le16(gif, 782), 0u);
  EXPECT_EQ(Le16(gif, 784), 0u);
  EXPECT_EQ(Le16(gif, 786), 321u);
  EXPECT_EQ(Le16(gif, 788), 40u);
  EXPECT_EQ(gif[790], 0x07);
  EXPECT_EQ(gif[791], 8);
  const Layout l = ReadBlocks(gif);
  // At least two blocks, so that the loop checks a full one; the last holds what is left over and
  // may be shorter.
  ASSERT_GE(l.blockSizes.size(), 2u);
  for (size_t i = 0; i + 1 < l.blockSizes.size(); ++i)
    EXPECT_TRUE(l.blockSizes[i] == 175 || l.blockSizes[i] == 176) << "block " << i << ": " << l.blockSizes[i];
  EXPECT_LE(l.blockSizes.back(), 176u);
  EXPECT_GT(l.blockSizes.back(), 0u);
  ASSERT_EQ(l.end + 1, gif.size());
  EXPECT_EQ(gif[l.end - 1], 0x00);
  EXPECT_EQ(gif.back(), 0x3B);
  const std::vector<int> codes = ReadCodes(l.data);
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), 256);
  EXPECT_EQ(codes.back(), 257);
}

TEST(StillpressGifEncoder, DictionaryClearsAfterCode4094) {
  const Picture p = Patches(200, 120, true);
  const std::vector<BYTE> gif = EncodeGif(p);
  ASSERT_FALSE(gif.empty());
  const Layout l = ReadBlocks(gif);
  for (size_t i = 0; i + 1 < l.blockSizes.size(); ++i) EXPECT_TRUE(l.blockSizes[i] == 175 || l.blockSizes[i] == 176);
  const std::vector<int> codes = ReadCodes(l.data);
  // Codes 258 to 4094 are assigned by the 3837 codes after each clear; the
  // next code written is the clear code, read again with 9 bits.
  std::vector<size_t> segments;
  size_t run = 0;
  // Starts behind the opening clear code; each later clear or the end code closes a run.
  for (size_t i = 1; i < codes.size(); ++i) {
    if (codes[i] == 256 || codes[i] == 257) {
      segments.push_back(run);
      run = 0;
    } else {
      ++run;
    }
  }
  ASSERT_GE(segments.size(), 3u) << "the frame should need several dictionaries";
  // The last run is left out, since the end of the picture can cut it off anywhere.
  for (size_t i = 0; i + 1 < segments.size(); ++i) EXPECT_EQ(segments[i], 3837u) << "segment " << i;
  size_t pixels = 0;  // every code stands for at least one pixel
  for (int c : codes) pixels += c < 256 || c > 257;
  EXPECT_LE(pixels, 200u * 120u);
}

TEST(StillpressGifEncoder, IndependentDecodersReadTheImage) {
  struct {
    const char* what;
    Picture picture;
  } cases[] = {
      {"patches 321 wide", Patches(321, 40)},
      {"noise needing dictionary resets", Patches(200, 120, true)},
      {"one pixel", Patches(1, 1)},
      {"a single colour", Picture{7, 3, std::vector<BYTE>(63, 200)}},
  };
  TempFolder dir;
  ASSERT_FALSE(dir.path.empty());
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<BYTE> gif = EncodeGif(c.picture);
    ASSERT_FALSE(gif.empty());
    const std::string path = dir.File("image.gif");
    WriteBytes(path, gif);
    std::string out;
    // giftext runs before Pillow is looked for, so its verdict counts even where the test is then
    // skipped.
    EXPECT_EQ(RunCommand("giftext '" + path + "'", &out), 0) << out;
    EXPECT_NE(out.find("Width = " + std::to_string(c.picture.width)), std::string::npos) << out;
    const Decoded d = DecodeWithPillow(dir, path, c.picture);
    if (PillowPython().empty()) GTEST_SKIP() << "no Pillow";
    ASSERT_TRUE(d.ok) << d.log;
    EXPECT_EQ(d.format, "GIF");
    EXPECT_EQ(d.width, c.picture.width);
    EXPECT_EQ(d.height, c.picture.height);
    EXPECT_EQ(d.mse, 0.0) << "colours 4 or more apart are kept exactly";
  }
}

TEST(StillpressGifEncoder, NearColoursMergeInTheFirstPass) {
  {
    SCOPED_TRACE("two reds 2 apart: the more frequent one stays");
    Picture p{10, 10, {}};
    for (int i = 0; i < 100; ++i) {
      // 40 pixels of 102 come first, then 60 of 100: the count decides, not which red was seen
      // first.
      const BYTE r = i < 40 ? 102 : 100;
      p.rgb.insert(p.rgb.end(), {r, 50, 50});
    }
    // Encode is not called here: palette and indexes must be ready once the constructor returns,
    // and the temporary frame is gone by the next line.
    CStillpressGifEncoder gif(p.Frame().data(), p.rgb.size(), 10, 10);
    const BYTE* pal = gif.Palette();
    EXPECT_EQ(pal[0], 100);
    EXPECT_EQ(pal[1], 50);
    EXPECT_EQ(pal[2], 50);
    EXPECT_EQ(pal[3] | pal[4] | pal[5], 0) << "only one leaf";
    for (BYTE index : gif.Indexes()) EXPECT_EQ(index, 0);
  }
  {
    SCOPED_TRACE("a run of reds one apart falls into groups of four");
    // 25 pixels: fewer than 100, so the first pass is always enough.
    Picture p{25, 1, {}};
    for (int i = 0; i < 25; ++i) p.rgb.insert(p.rgb.end(), {static_cast<BYTE>(100 + i), 50, 50});
    const std::vector<BYTE> frame = p.Frame();
    CStillpressGifEncoder gif(frame.data(), frame.size(), 25, 1);
    const BYTE* pal = gif.Palette();
    // Each red occurs once, so no count favours one, and the lowest of each four stays: 100 to 103
    // become entry 0, 124 alone entry 6.
    for (int k = 0; k < 7; ++k) EXPECT_EQ(pal[3 * k], 100 + 4 * k) << k;
    EXPECT_EQ(pal[21], 0);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(gif.Indexes()[i], i / 4) << i;
  }
  {
    SCOPED_TRACE("colours 4 apart stay apart");
    Picture p{64, 1, {}};
    std::set<int> reds;
    for (int i = 0; i < 64; ++i) p.rgb.insert(p.rgb.end(), {static_cast<BYTE>(4 * i), 0, 0});
    const std::vector<BYTE> frame = p.Frame();
    CStillpressGifEncoder gif(frame.data(), frame.size(), 64, 1);
    // A merged colour would leave one of the 64 entries at 0, which the set holds already, and the
    // size would fall short.
    for (int k = 0; k < 64; ++k) reds.insert(gif.Palette()[3 * k]);
    EXPECT_EQ(reds.size(), 64u);
  }
}

TEST(StillpressGifEncoder, NeverWritesPastTheBuffer) {
  const Picture p = Patches(50, 20, true);
  const std::vector<BYTE> frame = p.Frame();
  CStillpressGifEncoder gif(frame.data(), frame.size(), p.width, p.height);
  std::vector<BYTE> big(64 * 1024);
  const size_t n = gif.Encode(big.data(), big.size());
  ASSERT_GT(n, 0u);
  // One byte short, half, a stop inside the palette, and nothing at all; the 16 bytes behind each
  // capacity must keep their 0xAB.
  for (size_t capacity : {n - 1, n / 2, size_t(100), size_t(0)}) {
    std::vector<BYTE> out(capacity + 16, 0xAB);
    EXPECT_EQ(gif.Encode(out.data(), capacity), 0u) << capacity;
    for (size_t i = capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB) << "written past " << capacity;
  }
  // Exactly n bytes are enough, and the same object still gives the same bytes after four failed
  // runs.
  std::vector<BYTE> exact(n);
  EXPECT_EQ(gif.Encode(exact.data(), n), n);
  EXPECT_EQ(exact, std::vector<BYTE>(big.begin(), big.begin() + n));

  // A frame shorter than its size says is not read.
  CStillpressGifEncoder shortFrame(frame.data(), frame.size() - 1, p.width, p.height);
  EXPECT_EQ(shortFrame.Encode(big.data(), big.size()), 0u);
}

/*
 * Writes synthetic pictures through CGifWriter and checks the results with independent readers.
 * The usual path turns a picture into a DIB, writes it into a temporary folder, then reads the
 * file back with ParseWriterGif for its structure and with giflib or Pillow for its pixels.
 * Pictures of at most 256 colours must come back exactly. Richer ones are compared with the
 * picture rebuilt from the file's own colour table, and only a PSNR floor ties that to the source.
 * The GifPalette tests need no file and look at the palette, the index plane and the median cut
 * directly.
 */
#include <imaging/gif_writer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "gif_layout_parser.h"
#include "test_support.h"

using namespace imaging_test;

namespace {

// Writes the picture through CGifWriter into dir/name and returns the file's bytes.
std::vector<BYTE> WriteGif(const Picture& p, const TempDir& dir, const std::string& name, std::size_t header = 0) {
  // A failed write is reported with EXPECT because gtest's ASSERT macros return without a value
  // and so compile only in void functions. DecodeWithGiflib is bound by the same rule.
  std::vector<BYTE> dib = ToDib(p, header);
  CGifWriter writer(dib.data(), dib.size(), p.width, p.height);
  EXPECT_EQ(writer.WriteFile((dir / name).c_str()), S_OK);
  return ReadFileBytes(dir / name);
}

// Red is k * 37 mod 256, and as 37 is odd, no two k below 256 share a red: k = 1 gives 37, 244,
// 97. From k = 256 on the colours repeat, so 256 is the most this can produce. The count must not
// be zero, as it is the divisor.
Picture FewColours(int w, int h, int colours) {
  return MakePicture(w, h, [=](int x, int y) {
    int k = (x * 7 + y * 13 + (x * y) % 5) % colours;
    return Rgb{static_cast<BYTE>(k * 37 % 256), static_cast<BYTE>(255 - k * 11 % 256), static_cast<BYTE>(k * 97 % 256)};
  });
}

Picture Noise(int w, int h, unsigned seed) {
  // The braces evaluate their three calls from left to right, so a seed yields the same picture
  // whichever compiler is used.
  Lcg rng(seed);
  return MakePicture(w, h, [&](int, int) { return Rgb{rng.Byte(), rng.Byte(), rng.Byte()}; });
}

// Looks each index up in a flat table of red, green, blue triples, so index 2 reads bytes 6, 7 and
// 8. Nothing is range checked here; callers first assert that the parser reported no error.
Picture PaletteToPicture(const ParsedGif& g) {
  Picture p;
  p.width = g.width;
  p.height = g.height;
  for (int i : g.indexes)
    p.pixels.push_back(Rgb{g.colourTable[3 * i], g.colourTable[3 * i + 1], g.colourTable[3 * i + 2]});
  return p;
}

// The raw output of gif2rgb carries no dimensions, so the caller has to supply the width and
// height.
Picture DecodeWithGiflib(const std::string& gif, const TempDir& dir, int w, int h) {
  std::string out;
  const std::string raw = dir / "giflib.rgb";
  int rc = RunTool("gif2rgb -1 -o " + Quote(raw) + " " + Quote(gif), &out);
  EXPECT_EQ(rc, 0) << out;
  return FromRgbBytes(w, h, ReadFileBytes(raw));
}

// Sizes are compared first so that the loop cannot index past either picture. A failed ASSERT
// leaves only this helper, at the first differing pixel, and the calling test goes on.
void ExpectSame(const Picture& expected, const Picture& actual, const std::string& who) {
  ASSERT_EQ(actual.width, expected.width) << who;
  ASSERT_EQ(actual.height, expected.height) << who;
  ASSERT_EQ(actual.pixels.size(), expected.pixels.size()) << who;
  for (int y = 0; y < expected.height; ++y)
    for (int x = 0; x < expected.width; ++x)
      ASSERT_TRUE(expected.at(x, y) == actual.at(x, y)) << who << " pixel " << x << "," << y;
}

}  // namespace

TEST(GifWriter, LayoutFieldByField) {
  TempDir dir;
  const Picture p = FewColours(40, 30, 5);
  const std::vector<BYTE> f = WriteGif(p, dir, "five.gif");
  const ParsedGif g = ParseWriterGif(f);
  ASSERT_TRUE(g.error.empty()) << g.error;
  EXPECT_EQ(g.version, "87a");
  EXPECT_EQ(g.screenWidth, 40);
  EXPECT_EQ(g.screenHeight, 30);
  // Bit 7 announces a global colour table and the low three bits hold 7, which means 2^(7+1) = 256
  // entries even though the frame uses five. The zero in imagePacked below goes with it: there is
  // no local table to override the global one.
  EXPECT_EQ(g.screenPacked, 0xF7);
  EXPECT_EQ(g.background, 0);
  EXPECT_EQ(g.aspect, 0);
  EXPECT_EQ(g.separator, 0x2C);
  EXPECT_EQ(g.left, 0);
  EXPECT_EQ(g.top, 0);
  EXPECT_EQ(g.width, 40);
  EXPECT_EQ(g.height, 30);
  EXPECT_EQ(g.imagePacked, 0x00);
  EXPECT_EQ(g.minimumCodeSize, 8);
  EXPECT_TRUE(g.startsWithClear);
  EXPECT_TRUE(g.endCodeLast);
  EXPECT_TRUE(g.trailerLast);
  for (int n : g.subBlockSizes) EXPECT_LE(n, 254);

  // Exactly the frame's five colours, the other 251 entries black.
  std::set<std::tuple<int, int, int>> used, table;
  for (const Rgb& c : p.pixels) used.insert({c.r, c.g, c.b});
  ASSERT_EQ(used.size(), 5u);
  // Palette order is left open, so the first five entries are compared as a set. Equality also
  // rules out duplicates, since a repeated entry would leave fewer than five elements.
  for (int i = 0; i < 5; ++i) table.insert({g.colourTable[3 * i], g.colourTable[3 * i + 1], g.colourTable[3 * i + 2]});
  EXPECT_EQ(table, used);
  for (int i = 5; i < 256; ++i)
    EXPECT_TRUE(g.colourTable[3 * i] == 0 && g.colourTable[3 * i + 1] == 0 && g.colourTable[3 * i + 2] == 0) << i;
  ExpectSame(p, PaletteToPicture(g), "own parser");
}

TEST(GifWriter, NoiseFrameClearsWhereTheTableFillsAndDecodesEverywhere) {
  TempDir dir;
  const Picture p = Noise(640, 480, 7);
  const std::vector<BYTE> f = WriteGif(p, dir, "noise.gif");
  const ParsedGif g = ParseWriterGif(f);
  ASSERT_TRUE(g.error.empty()) << g.error;
  EXPECT_TRUE(g.startsWithClear);
  // Noise offers the LZW coder few repeats, so its string table fills again and again. Codes must
  // reach the GIF limit of 12 bits, and a clear code must come at the point where the table is
  // full.
  EXPECT_GT(g.clearCount, 10);
  EXPECT_TRUE(g.clearsWhenFull);
  EXPECT_EQ(g.maxWidthSeen, 12);
  EXPECT_TRUE(g.endCodeLast);
  EXPECT_TRUE(g.trailerLast);
  ASSERT_FALSE(g.subBlockSizes.empty());
  // The five-colour test only bounds the sub-block size. This stream is long enough to fill
  // blocks, so the largest has to be exactly 254.
  EXPECT_EQ(*std::max_element(g.subBlockSizes.begin(), g.subBlockSizes.end()), 254);
  ASSERT_EQ(g.indexes.size(), 640u * 480u);

  // The source has far more than 256 colours, so the file holds an approximation of it. PSNR
  // bounds that loss, while giflib and Pillow must match this rebuilt picture exactly, which keeps
  // colour reduction apart from coding errors.
  const Picture own = PaletteToPicture(g);
  const double psnr = Psnr(p, own);
  EXPECT_GT(psnr, 18.0) << psnr;
  ExpectSame(own, DecodeWithGiflib(dir / "noise.gif", dir, 640, 480), "giflib");
  std::string error;
  ExpectSame(own, DecodeWithPillow(dir / "noise.gif", dir / "pil.rgb", &error), "Pillow " + error);
  std::string text;
  EXPECT_EQ(RunTool("giftext " + Quote(dir / "noise.gif"), &text), 0) << text;
}

// Frames with at most 256 colours come back pixel for pixel, at widths whose rows
// are not a multiple of 4 bytes and at sizes smaller than the GIF header itself.
TEST(GifWriter, FewColoursDecodeExactlyWithGiflibAndPillow) {
  struct Case {
    int w, h, colours;
  };
  // Rows of 321 pixels take 963 bytes and rows of 322 take 966, which is 3 and 2 bytes past a
  // multiple of 4.
  const Case cases[] = {{1, 1, 1}, {2, 1, 2}, {3, 3, 4}, {321, 17, 200}, {322, 19, 256}, {64, 64, 256}, {97, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " colours " + std::to_string(c.colours));
    TempDir dir;
    Picture p = c.colours == 256 ? MakePicture(c.w, c.h, [](int x, int y) {
      // At 322x19 x alone runs past 255, so all 256 values occur. At 64x64 the largest sum is 63 +
      // 3 * 63 = 252, which gives 253 colours.
      int k = (x + 3 * y) & 255;
      return Rgb{static_cast<BYTE>(k), static_cast<BYTE>(k ^ 0x5A), static_cast<BYTE>(255 - k)};
    })
                                 : FewColours(c.w, c.h, c.colours);
    const std::vector<BYTE> f = WriteGif(p, dir, "frame.gif");
    const ParsedGif g = ParseWriterGif(f);
    ASSERT_TRUE(g.error.empty()) << g.error;
    ExpectSame(p, PaletteToPicture(g), "own parser");
    ExpectSame(p, DecodeWithGiflib(dir / "frame.gif", dir, c.w, c.h), "giflib");
    std::string error;
    ExpectSame(p, DecodeWithPillow(dir / "frame.gif", dir / "pil.rgb", &error), "Pillow " + error);
  }
}

// A diagonal line shows any shear: each row must keep its own pixels.
TEST(GifWriter, OddWidthsAreNotSheared) {
  // Rounding a 963-byte row up to 964 would move each row one byte further than the last, and 966
  // to 968 two bytes. The red line at x = 3y and the 8-pixel checks make such a drift visible.
  for (int w : {321, 322}) {
    TempDir dir;
    const int h = 40;
    Picture p = MakePicture(w, h, [](int x, int y) {
      if (x == y * 3) return Rgb{255, 0, 0};
      return (x / 8 + y) % 2 ? Rgb{0, 0, 255} : Rgb{255, 255, 255};
    });
    // The DIB header in front is not read; pixels are the last w x h x 3 bytes.
    std::vector<BYTE> dib = ToDib(p, 40);
    CGifWriter writer(dib.data(), dib.size(), w, h);
    ASSERT_EQ(writer.WriteFile((dir / "wide.bmp").c_str()), S_OK);
    std::string error;
    ExpectSame(p, DecodeWithPillow(dir / "wide.gif", dir / "pil.rgb", &error), "Pillow " + error);
    ExpectSame(p, DecodeWithGiflib(dir / "wide.gif", dir, w, h), "giflib");
  }
}

TEST(GifWriter, PaddedInputRowsUseTheirStride) {
  TempDir dir;
  // For 321 pixels this is (963 + 3) & ~3 = 964, so one padding byte ends each row. The writer is
  // told so through its fifth argument and must not take that byte for a pixel.
  const int w = 321, h = 9, stride = (w * 3 + 3) & ~3;
  Picture p = FewColours(w, h, 9);
  std::vector<BYTE> dib = ToDib(p, 0, stride);
  CGifWriter writer(dib.data(), dib.size(), w, h, stride);
  ASSERT_EQ(writer.WriteFile((dir / "padded").c_str()), S_OK);
  std::string error;
  ExpectSame(p, DecodeWithPillow(dir / "padded.gif", dir / "pil.rgb", &error), "Pillow " + error);
}

TEST(GifWriter, ManyColoursAreReducedAndStillClose) {
  TempDir dir;
  // 65536 distinct colours: more than the histogram holds, so precision is reduced first.
  Picture p = MakePicture(256, 256, [](int x, int y) {
    // Red is the column and green the row, so no two pixels share a colour.
    return Rgb{static_cast<BYTE>(x), static_cast<BYTE>(y), static_cast<BYTE>((x + y) / 2)};
  });
  const std::vector<BYTE> f = WriteGif(p, dir, "many.gif");
  const ParsedGif g = ParseWriterGif(f);
  ASSERT_TRUE(g.error.empty()) << g.error;
  const Picture own = PaletteToPicture(g);
  EXPECT_GT(Psnr(p, own), 24.0);
  std::string error;
  ExpectSame(own, DecodeWithPillow(dir / "many.gif", dir / "pil.rgb", &error), "Pillow " + error);
}

TEST(GifWriter, ExtensionIsChangedOrAdded) {
  TempDir dir;
  Picture p = FewColours(8, 8, 3);
  std::vector<BYTE> dib = ToDib(p);
  {
    CGifWriter writer(dib.data(), dib.size(), 8, 8);
    ASSERT_EQ(writer.WriteFile((dir / "shot.bmp").c_str()), S_OK);
  }
  {
    CGifWriter writer(dib.data(), dib.size(), 8, 8);
    ASSERT_EQ(writer.WriteFile((dir / "plain").c_str()), S_OK);
  }
  // The dot here belongs to the folder. A search for the extension that ran past the last slash
  // would turn clips.v2/frame into clips.gif.
  std::filesystem::create_directory(dir / "clips.v2");
  {
    CGifWriter writer(dib.data(), dib.size(), 8, 8);
    ASSERT_EQ(writer.WriteFile((dir / "clips.v2/frame").c_str()), S_OK);
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "clips.v2/frame.gif"));
  EXPECT_TRUE(std::filesystem::exists(dir / "shot.gif"));
  EXPECT_FALSE(std::filesystem::exists(dir / "shot.bmp"));
  EXPECT_TRUE(std::filesystem::exists(dir / "plain.gif"));
}

TEST(GifWriter, FailuresLeaveNoFile) {
  TempDir dir;
  Picture p = FewColours(16, 16, 3);
  std::vector<BYTE> dib = ToDib(p);
  {
    // One byte short of the pixels: nothing is read before the buffer.
    CGifWriter writer(dib.data() + 1, dib.size() - 1, 16, 16);
    // 16 x 16 x 3 = 768 bytes are needed and 767 are given. As pixels are counted back from the
    // end of the buffer, their start would lie one byte before it.
    EXPECT_FALSE(writer.HasPixels());
    EXPECT_EQ(writer.WriteFile((dir / "short.gif").c_str()), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(dir / "short.gif"));
  }
  {
    // A zero width needs no pixel bytes at all, so the length of the buffer cannot reject it; the
    // size itself must.
    CGifWriter writer(dib.data(), dib.size(), 0, 16);
    EXPECT_EQ(writer.WriteFile((dir / "empty.gif").c_str()), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(dir / "empty.gif"));
  }
  {
    CGifWriter writer(dib.data(), dib.size(), 16, 16);
    EXPECT_EQ(writer.WriteFile((dir / "missing/folder/x.gif").c_str()), E_FAIL);
  }
}

TEST(GifPalette, OneColourFrame) {
  Picture p = MakePicture(10, 10, [](int, int) { return Rgb{12, 200, 99}; });
  std::vector<BYTE> dib = ToDib(p);
  CGifWriter writer(dib.data(), dib.size(), 10, 10);
  // BuildStream fills the palette and the index plane without touching the disk, and has to
  // succeed before either is read.
  ASSERT_TRUE(writer.BuildStream());
  EXPECT_EQ(writer.PaletteRed()[0], 12);
  EXPECT_EQ(writer.PaletteGreen()[0], 200);
  EXPECT_EQ(writer.PaletteBlue()[0], 99);
  for (int i = 1; i < 256; ++i)
    EXPECT_TRUE(writer.PaletteRed()[i] == 0 && writer.PaletteGreen()[i] == 0 && writer.PaletteBlue()[i] == 0);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(writer.IndexPlane().data[i], 0);
}

// Components of 255 hash like 0 but are kept apart by their keys.
TEST(GifPalette, ColoursWith255StaySeparate) {
  Picture p = MakePicture(4, 2, [](int x, int y) {
    const Rgb c[8] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 255, 255}, {0, 255, 255}, {255, 0, 255}};
    return c[y * 4 + x];
  });
  std::vector<BYTE> dib = ToDib(p);
  CGifWriter writer(dib.data(), dib.size(), 4, 2);
  ASSERT_TRUE(writer.BuildStream());
  for (int i = 0; i < 8; ++i) {
    // The index may be any palette slot, so the colour is compared after going through the
    // palette. Two colours merged into one slot would fail for at least one of their pixels.
    const int k = writer.IndexPlane().data[i];
    const Rgb c{writer.PaletteRed()[k], writer.PaletteGreen()[k], writer.PaletteBlue()[k]};
    EXPECT_TRUE(c == p.pixels[i]) << i;
  }
}

// The mean of a box is taken in 64 bits: a large frame of one colour keeps it.
TEST(GifPalette, MeanOfALargeBoxDoesNotOverflow) {
  // The weighted sum is 250 * 20000000 = 5000000000, above the 32-bit limit of 4294967295.
  // Wrapped, it would be 705032704, and the mean would come out as 35 instead of 250.
  tag_ColourSlot colours[2] = {{CGifWriter::ColourKey(250, 250, 250), 20000000u},
                               {CGifWriter::ColourKey(252, 252, 252), 20000000u}};
  BYTE r[256], g[256], b[256];
  // One box is enough to see the mean: ask for a cut of the pair by giving one colour.
  ASSERT_EQ(CGifWriter::MedianCut(colours, 1, 20000000LL, r, g, b), 1);
  EXPECT_EQ(r[0], 250);
  EXPECT_EQ(g[0], 250);
  EXPECT_EQ(b[0], 250);
}

/*
 * Tests the GIF reader on files from Pillow, from the library's own writer and from hand-packed
 * LZW codes, and then some smaller GIF, table and file helpers. DecodeGif runs the reader's calls
 * in file order over one shared cursor and turns the indexes into a Picture. PackCodes and
 * HandMadeGif build small files whose codes are known bit by bit. The tests with Pillow files need
 * a Python that has Pillow, and fail without it.
 */
#include <imaging/gif_reader.h>
#include <imaging/gif_writer.h>

#include <gtest/gtest.h>

#include <cstring>

#include "test_support.h"

using namespace imaging_test;

namespace {

// Outcome of DecodeGif: rc is 0 on success or the first error code met, and picture is filled only
// on success.
struct Decoded {
  int rc = 0;
  tag_GifScreen screen;
  tag_GifImage image;
  Picture picture;
};

// The reader's calls in file order: header, global table, block, local table, image.
Decoded DecodeGif(const std::vector<BYTE>& file) {
  Decoded d;
  tag_GifCursor c = MakeGifCursor(file.data(), file.size());
  // The tables start zeroed, so an index without an entry decodes to black. A local table is read
  // over the global one.
  BYTE r[256] = {0}, g[256] = {0}, b[256] = {0};
  if ((d.rc = ReadGifHeader(c, d.screen)) != 0) return d;
  if (d.screen.globalColourTable && (d.rc = ReadGifColourTable(c, d.screen.colourCount, r, g, b)) != 0) return d;
  if ((d.rc = ReadGifBlock(c, d.image)) != 0) return d;
  if (d.image.localColourTable && (d.rc = ReadGifColourTable(c, d.image.colourCount, r, g, b)) != 0) return d;
  tag_BytePlane plane;
  if (!AllocBytePlane(plane, d.image.width, d.image.height)) {
    // Set by this helper itself when the plane cannot be allocated.
    d.rc = -100;
    return d;
  }
  // The choice matters because each function refuses the other kind of image, as
  // InterlacedRowsComeInPassOrder checks.
  d.rc = d.image.interlace ? ReadGifInterlacedImage(c, d.image, plane) : ReadGifImage(c, d.image, plane);
  if (d.rc == 0) {
    d.picture = MakePicture(plane.width, plane.height, [&](int x, int y) {
      const int i = plane.data[static_cast<std::size_t>(y) * plane.stride + x];
      return Rgb{r[i], g[i], b[i]};
    });
    tag_GifImage next;
    EXPECT_EQ(ReadGifBlock(c, next), kGifTrailer);  // the cursor stands after the image data
  }
  FreeBytePlane(plane);
  return d;
}

// Writes a picture with Pillow (through a PPM) with the given save options.
bool MakeWithPillow(const Picture& p, const std::string& path, const std::string& options, const TempDir& dir,
                    std::string* error) {
  // P6 is the binary PPM form: a text header, then three bytes per pixel, which needs no
  // compression code here.
  std::string header = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
  std::vector<BYTE> bytes(header.begin(), header.end());
  for (const Rgb& c : p.pixels) bytes.insert(bytes.end(), {c.r, c.g, c.b});
  WriteFileBytes(dir / "src.ppm", bytes);
  // Dithering is off, so a picture with few colours should pass through quantising unchanged and
  // can be compared pixel by pixel.
  const std::string script =
      "import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGB')"
      ".quantize(colors=256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE); im.save(sys.argv[2], " +
      options + ")";
  std::string py = PillowPython();
  if (py.empty()) {
    *error = "no python3 with Pillow";
    return false;
  }
  return RunTool(py + " -c " + Quote(script) + " " + Quote(dir / "src.ppm") + " " + Quote(path), error) == 0;
}

// Only six colours occur, so a GIF palette holds them exactly. The mixed terms in x and y vary the
// runs from row to row.
Picture FewColours(int w, int h) {
  return MakePicture(w, h, [](int x, int y) {
    const Rgb c[6] = {{0, 0, 0}, {255, 0, 0}, {0, 200, 0}, {10, 20, 250}, {255, 255, 255}, {128, 64, 32}};
    return c[(x / 3 + y * 2 + (x * y) % 7) % 6];
  });
}

// LSB-first code packer for hand-made image data; codes with their widths.
std::vector<BYTE> PackCodes(const std::vector<std::pair<int, int>>& codes) {
  std::vector<BYTE> data;
  // Fewer than 8 bits stay behind after each code, so with widths up to 9 the accumulator never
  // needs more than 16 bits. The codes {4,3}, {1,3}, {6,3}, {0,3}, {5,4} come out as 8C 51.
  unsigned long acc = 0;
  int n = 0;
  for (auto [code, width] : codes) {
    acc |= static_cast<unsigned long>(code) << n;
    n += width;
    while (n >= 8) {
      data.push_back(static_cast<BYTE>(acc & 0xFF));
      acc >>= 8;
      n -= 8;
    }
  }
  // The last byte is filled up with zero bits at the top.
  if (n > 0) data.push_back(static_cast<BYTE>(acc & 0xFF));
  return data;
}

// A GIF89a file of one image: a 4-entry global table and the given image data.
std::vector<BYTE> HandMadeGif(int w, int h, int codeSize, const std::vector<BYTE>& data, int imagePacked = 0,
                              int subBlock = 255) {
  // Width and height must stay below 256 because their high bytes are fixed at 0. In 0x81 the top
  // bit announces a global table and the low bits, 1, give it 2 << 1 = 4 entries.
  std::vector<BYTE> f = {'G', 'I', 'F', '8', '9', 'a', static_cast<BYTE>(w), 0, static_cast<BYTE>(h), 0, 0x81, 0, 0};
  const BYTE table[12] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  f.insert(f.end(), table, table + 12);
  f.insert(f.end(), {0x2C, 0, 0, 0, 0, static_cast<BYTE>(w), 0, static_cast<BYTE>(h), 0, static_cast<BYTE>(imagePacked)});
  f.push_back(static_cast<BYTE>(codeSize));
  // A sub-block's length is one byte, so subBlock may be 1 to 255; 0 would never advance the loop.
  for (std::size_t i = 0; i < data.size(); i += static_cast<std::size_t>(subBlock)) {
    const std::size_t n = std::min(data.size() - i, static_cast<std::size_t>(subBlock));
    f.push_back(static_cast<BYTE>(n));
    f.insert(f.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
  }
  // A zero length ends the image data, and 0x3B is the trailer that DecodeGif expects next.
  f.push_back(0);
  f.push_back(0x3B);
  return f;
}

}  // namespace

// Covers both versions, both row orders, extension blocks before the image and a width above 255.
// The comment case holds zero bytes, which a reader must not take for the end of the block.
TEST(GifReader, FilesMadeByPillowDecodeToTheirPixels) {
  struct Case {
    const char* name;
    int w, h;
    std::string options;
    const char* version;
    bool interlaced;
  };
  const Case cases[] = {
      {"87a progressive", 37, 23, "interlace=False", "87a", false},
      {"87a interlaced", 41, 29, "interlace=True", "87a", true},
      {"89a with delay and transparency", 20, 20, "interlace=False, duration=120, transparency=3", "89a", false},
      {"89a looping after the global table", 64, 40, "interlace=True, loop=0, duration=40", "89a", true},
      {"89a with a comment holding zero bytes", 17, 9, "interlace=False, comment=b'a\\x00\\x00b' * 100", "89a", false},
      {"wide rows", 322, 18, "interlace=False", "87a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string error;
    ASSERT_TRUE(MakeWithPillow(FewColours(c.w, c.h), dir / "p.gif", c.options, dir, &error)) << error;
    const std::vector<BYTE> file = ReadFileBytes(dir / "p.gif");
    const Decoded d = DecodeGif(file);
    ASSERT_EQ(d.rc, 0);
    EXPECT_STREQ(d.screen.version, c.version);
    EXPECT_EQ(d.image.interlace != 0, c.interlaced);
    // The pixels are checked twice: against Pillow's decoding of the same file and against the
    // source picture, so an error shared by the two decoders would still show.
    const Picture expected = DecodeWithPillow(dir / "p.gif", dir / "pil.rgb", &error);
    ASSERT_EQ(expected.width, c.w) << error;
    ASSERT_EQ(d.picture.width, c.w);
    ASSERT_EQ(d.picture.height, c.h);
    EXPECT_TRUE(d.picture.pixels == expected.pixels);
    EXPECT_TRUE(d.picture.pixels == FewColours(c.w, c.h).pixels);
    if (c.options.find("duration=120") != std::string::npos) {
      EXPECT_EQ(d.image.graphicControl, 1);
      // Pillow takes 120 milliseconds, and GIF stores hundredths of a second, hence 12.
      EXPECT_EQ(d.image.delay, 12);
      EXPECT_EQ(d.image.transparency, 1);
      EXPECT_EQ(d.image.transparentIndex, 3);
    }
  }
}

TEST(GifReader, ReadsTheWritersOwnFiles) {
  // The fixed seed gives the same noise in each run, so a failure can be repeated.
  Lcg rng(5);
  const Picture p = MakePicture(200, 150, [&](int x, int y) {
    return Rgb{static_cast<BYTE>(x), static_cast<BYTE>(y), rng.Byte()};
  });
  std::vector<BYTE> dib = ToDib(p);
  CGifWriter writer(dib.data(), dib.size(), p.width, p.height);
  ASSERT_TRUE(writer.BuildStream());
  const std::vector<BYTE> file(writer.StreamBytes(), writer.StreamBytes() + writer.StreamLength());
  const Decoded d = DecodeGif(file);
  ASSERT_EQ(d.rc, 0);
  ASSERT_EQ(d.picture.width, 200);
  // The writer reduces the colours, so the result is compared with its palette and index plane,
  // not with the source picture. The plain index i needs index rows that follow each other without
  // gaps.
  for (int i = 0; i < 200 * 150; ++i) {
    const int k = writer.IndexPlane().data[i];
    ASSERT_TRUE((d.picture.pixels[i] == Rgb{writer.PaletteRed()[k], writer.PaletteGreen()[k], writer.PaletteBlue()[k]}))
        << i;
  }
}

// Codes 4 (clear), 1, 6 (the next free code: "1 1"), 0, then the end code at 4 bits.
TEST(GifReader, KwKwKCodeIsThePreviousStringAndItsFirstIndex) {
  // With code size 2 the clear code is 4, the end code 5 and the first free code 6. After the
  // clear, 1 adds no entry, 6 defines itself and 0 defines 7. The next free code is then 8, so the
  // end code takes 4 bits.
  const std::vector<BYTE> data = PackCodes({{4, 3}, {1, 3}, {6, 3}, {0, 3}, {5, 4}});
  const std::vector<BYTE> file = HandMadeGif(4, 1, 2, data);
  const Decoded d = DecodeGif(file);
  ASSERT_EQ(d.rc, 0);
  const Rgb red{255, 0, 0}, black{0, 0, 0};
  EXPECT_TRUE((d.picture.pixels == std::vector<Rgb>{red, red, red, black}));
  TempDir dir;
  WriteFileBytes(dir / "k.gif", file);
  std::string error;
  // Decoding the same bytes with Pillow confirms that the hand-made file means what the test says.
  EXPECT_TRUE(DecodeWithPillow(dir / "k.gif", dir / "pil.rgb", &error).pixels == d.picture.pixels) << error;
}

// Literal codes 0 to 9 at 9 bits: the interlaced rows are filled 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
TEST(GifReader, InterlacedRowsComeInPassOrder) {
  // Ten literals bring the next free code only to 267, so all codes stay at 9 bits. The picture is
  // one pixel wide, so each literal fills a row and shows where that row went.
  std::vector<std::pair<int, int>> codes = {{256, 9}};
  for (int i = 0; i < 10; ++i) codes.push_back({i, 9});
  codes.push_back({257, 9});
  const std::vector<BYTE> data = PackCodes(codes);
  // 0x40 is the interlace bit. With one-byte sub-blocks each 9-bit code crosses a block boundary.
  std::vector<BYTE> file = HandMadeGif(1, 10, 8, data, 0x40, 1);  // one-byte sub-blocks
  tag_GifCursor c = MakeGifCursor(file.data(), file.size());
  tag_GifScreen screen;
  ASSERT_EQ(ReadGifHeader(c, screen), 0);
  BYTE r[256], g[256], b[256];
  ASSERT_EQ(ReadGifColourTable(c, screen.colourCount, r, g, b), 0);
  tag_GifImage image;
  ASSERT_EQ(ReadGifBlock(c, image), 0);
  tag_BytePlane plane;
  ASSERT_TRUE(AllocBytePlane(plane, 1, 10));
  // The refused call works on a copy of the cursor, so the real read below still starts at the
  // image data.
  tag_GifCursor again = c;
  EXPECT_EQ(ReadGifImage(again, image, plane), kGifInterlaced);
  ASSERT_EQ(ReadGifInterlacedImage(c, image, plane), 0);
  // Pass one takes every eighth row from 0, pass two every eighth from 4, pass three every fourth
  // from 2 and the last every second from 1.
  const int order[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(plane.data[order[k]], k) << "row " << order[k];
  // Clearing the flag by hand turns the same image into a progressive one. This cursor stands at
  // the start of the file, so the expected code has to come from the flag and not from the data.
  image.interlace = 0;
  tag_GifCursor progressive = MakeGifCursor(file.data(), file.size());
  EXPECT_EQ(ReadGifInterlacedImage(progressive, image, plane), kGifProgressive);
  FreeBytePlane(plane);
}

TEST(GifReader, SignatureVersionAndSizeErrors) {
  std::vector<BYTE> file = HandMadeGif(4, 1, 2, PackCodes({{4, 3}, {1, 3}, {6, 3}, {0, 3}, {5, 4}}));
  tag_GifScreen screen;
  {
    std::vector<BYTE> f = file;
    // Byte 4 is the middle character of the version.
    f[4] = '8';
    tag_GifCursor c = MakeGifCursor(f.data(), f.size());
    EXPECT_EQ(ReadGifHeader(c, screen), kGifBadVersion);  // "88a"
  }
  {
    std::vector<BYTE> f = file;
    f[0] = 'J';
    tag_GifCursor c = MakeGifCursor(f.data(), f.size());
    EXPECT_EQ(ReadGifHeader(c, screen), kGifBadSignature);
  }
  {
    tag_GifCursor c = MakeGifCursor(file.data(), file.size());
    ASSERT_EQ(ReadGifHeader(c, screen), 0);
    BYTE r[256], g[256], b[256];
    // The colours are not looked at; the table is read only to move the cursor to the image block.
    ASSERT_EQ(ReadGifColourTable(c, 4, r, g, b), 0);
    tag_GifImage image;
    ASSERT_EQ(ReadGifBlock(c, image), 0);
    tag_BytePlane plane;
    // Just one dimension is wrong in each case: 5 by 1 and then 4 by 2 against an image of 4 by 1,
    // so the expected code does not depend on which is checked first.
    ASSERT_TRUE(AllocBytePlane(plane, 5, 1));
    tag_GifCursor c1 = c;
    EXPECT_EQ(ReadGifImage(c1, image, plane), kGifWidthMismatch);
    ASSERT_TRUE(AllocBytePlane(plane, 4, 2));
    tag_GifCursor c2 = c;
    EXPECT_EQ(ReadGifImage(c2, image, plane), kGifHeightMismatch);
    FreeBytePlane(plane);
  }
  {
    // a byte that is neither separator nor trailer
    std::vector<BYTE> f(file.begin(), file.begin() + 25);
    // The 25 bytes kept are the 13-byte header and the 12-byte table, so this byte lands where a
    // block separator belongs.
    f.push_back('x');
    tag_GifCursor c = MakeGifCursor(f.data(), f.size());
    ASSERT_EQ(ReadGifHeader(c, screen), 0);
    BYTE r[256], g[256], b[256];
    ASSERT_EQ(ReadGifColourTable(c, 4, r, g, b), 0);
    tag_GifImage image;
    EXPECT_EQ(ReadGifBlock(c, image), kGifNotAnImage);
  }
}

TEST(GifReader, BadCodesAreDataErrors) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> codes;
  };
  // Code size 2 makes 4 the clear code, 5 the end code and 6 the first free one. After the literal
  // 1 the highest valid code is 6, so 7 lies beyond the table. Straight after a clear there is no
  // previous string, so 6 cannot be resolved. In the last case only one of four pixels is coded,
  // and the 2 bits left over are too few for a code.
  const Case cases[] = {
      {"code beyond the table", {{4, 3}, {1, 3}, {7, 3}, {5, 3}}},
      {"first code is a table entry", {{4, 3}, {6, 3}, {5, 3}}},
      {"data ends before the pixels", {{4, 3}, {1, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = DecodeGif(HandMadeGif(4, 1, 2, PackCodes(c.codes)));
    EXPECT_EQ(d.rc, kGifDataError);
  }
  // a code size the format does not have
  EXPECT_EQ(DecodeGif(HandMadeGif(4, 1, 12, PackCodes({{4, 3}}))).rc, kGifDataError);
}

// Every prefix of a real file ends in an error code, never a read past its end.
TEST(GifReader, TruncatedFilesFailCleanly) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(MakeWithPillow(FewColours(30, 20), dir / "p.gif", "interlace=True, loop=0, comment=b'x'", dir, &error))
      << error;
  const std::vector<BYTE> file = ReadFileBytes(dir / "p.gif");
  ASSERT_EQ(DecodeGif(file).rc, 0);
  // Prefixes short by one or two bytes are left out: they lack only the trailer, or the trailer
  // and the closing zero, and may still hold all pixels.
  for (std::size_t n = 0; n + 2 < file.size(); ++n) {
    std::vector<BYTE> part(file.begin(), file.begin() + static_cast<long>(n));
    // Asks for a buffer no larger than the prefix, so that a memory checker can notice a read
    // beyond it.
    part.shrink_to_fit();
    const Decoded d = DecodeGif(part);
    // Which error comes back depends on where the cut falls, so any nonzero code will do.
    EXPECT_NE(d.rc, 0) << n;
  }
}

TEST(GifReader, SkippingImagesAndBlocks) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(MakeWithPillow(FewColours(30, 20), dir / "p.gif", "loop=0, duration=50, comment=b'hello'", dir, &error))
      << error;
  const std::vector<BYTE> file = ReadFileBytes(dir / "p.gif");
  tag_GifCursor c = MakeGifCursor(file.data(), file.size());
  tag_GifScreen screen;
  ASSERT_EQ(ReadGifHeader(c, screen), 0);
  BYTE r[256], g[256], b[256];
  ASSERT_EQ(ReadGifColourTable(c, screen.colourCount, r, g, b), 0);
  // Both skips start from the same place after the colour table, one on this copy and one on the
  // original cursor.
  tag_GifCursor blocks = c;
  ASSERT_EQ(SkipGifBlocks(blocks), 0);  // stops at the graphic control extension
  // Makes sure that two bytes are left before they are looked at.
  ASSERT_GE(blocks.end - blocks.position, 2);
  // 0x21 introduces an extension and 0xF9 labels it as graphic control, so the loop and comment
  // blocks before it have been passed.
  EXPECT_EQ(blocks.position[0], 0x21);
  EXPECT_EQ(blocks.position[1], 0xF9);
  ASSERT_EQ(SkipGifImage(c), 0);
  tag_GifImage image;
  // After the skip only the trailer may follow, so the image's own extensions and data must all
  // have been consumed.
  EXPECT_EQ(ReadGifBlock(c, image), kGifTrailer);
}

TEST(GifExtras, LoopExtensionBytes) {
  tag_GifBuffer buffer;
  // The buffer starts at 4 bytes and the extension takes 19, so writing it also tests growth.
  ASSERT_TRUE(InitGifBuffer(buffer, 4));
  tag_GifStream stream;
  AttachGifStream(stream, buffer);
  ASSERT_TRUE(WriteGifLoopExtension(stream));
  // The last two bytes before the terminator are the loop count, where 0 means repeat without end.
  const BYTE expected[19] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                             'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
  ASSERT_EQ(GifBufferLength(buffer), 19u);
  EXPECT_EQ(std::memcmp(buffer.start, expected, 19), 0);
  FreeGifBuffer(buffer);
}

TEST(GifExtras, LookupTables) {
  tag_BytePlane plane, out;
  ASSERT_TRUE(AllocBytePlane(plane, 16, 16));
  ASSERT_TRUE(AllocBytePlane(out, 16, 16));
  // 16 by 16 pixels hold each byte value exactly once, which serves as input for the lookup and as
  // the flat histogram below.
  for (int i = 0; i < 256; ++i) plane.data[i] = static_cast<BYTE>(i);
  tag_LookupTable inverse, identity, composed;
  FillInverseTable(inverse);
  FillIdentityTable(identity);
  ApplyLookupTable(inverse.map, plane, out);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(out.data[i], 255 - i);
  // Inverting twice gives 255 - (255 - v) = v, so the composition must equal the identity table.
  ComposeLookupTables(inverse.map, inverse.map, composed.map);
  EXPECT_EQ(std::memcmp(composed.map, identity.map, 256), 0);
  // The copy starts zeroed, so a filled flag of 1 must come from the call.
  tag_LookupTable copy{};
  CopyLookupTableWithFlag(copy, inverse);
  EXPECT_EQ(copy.filled, 1);
  EXPECT_EQ(copy.map[0], 255);

  // A flat histogram equalises to itself (256 pixels, one of each value).
  tag_LookupTable eq;
  BuildEqualisationTable(plane, eq);
  // The tolerance of 1 leaves room for rounding in the equalisation.
  for (int v = 0; v < 256; ++v) EXPECT_NEAR(eq.map[v], v, 1) << v;
  FreeBytePlane(plane);
  FreeBytePlane(out);
}

// Fewer than 256 pixels (and none at all) neither divide by zero nor hang.
TEST(GifExtras, EqualisationOfSmallPlanes) {
  for (int n : {0, 1, 3, 10, 255}) {
    SCOPED_TRACE(n);
    tag_BytePlane plane;
    // For n = 0 the plane stays as constructed, with no allocation behind it.
    if (n > 0) {
      ASSERT_TRUE(AllocBytePlane(plane, n, 1));
      // 7 shares no factor with 256, so up to 255 pixels all get different values.
      for (int i = 0; i < n; ++i) plane.data[i] = static_cast<BYTE>(i * 7 % 256);
    }
    tag_LookupTable eq;
    BuildEqualisationTable(plane, eq);
    EXPECT_EQ(eq.filled, 1);
    // An equalisation table may never fall, or brighter pixels would come out darker than dim
    // ones.
    for (int v = 1; v < 256; ++v) EXPECT_GE(eq.map[v], eq.map[v - 1]);
    if (n > 1) {
      EXPECT_GT(eq.map[255], 128);
    }
    FreeBytePlane(plane);
  }
}

TEST(GifExtras, ExhaustiveMappingPicksTheLowestNearestIndex) {
  BYTE pr[256] = {0}, pg[256] = {0}, pb[256] = {0};
  // Entries 3 and 7 tie for the first pixel, and the lower index has to win.
  pr[3] = 200;
  pr[7] = 200;  // same colour, higher index
  pg[9] = 100;
  tag_BytePlane red, green, blue, idx;
  ASSERT_TRUE(AllocBytePlane(red, 3, 1) && AllocBytePlane(green, 3, 1) && AllocBytePlane(blue, 3, 1) &&
              AllocBytePlane(idx, 3, 1));
  // One channel is set per pixel; the expected results need the others to be 0. Red 190 is 10 away
  // from entry 3, and green 90 is 10 away from entry 9. Blue 1 is nearest to black, which many
  // entries hold, so index 0 must be picked.
  red.data[0] = 190;
  green.data[1] = 90;
  blue.data[2] = 1;
  tag_ColourHash cache;
  ASSERT_TRUE(CGifWriter::NewColourHash(cache, 16));
  MapPixelsExhaustive(red, green, blue, cache, pr, pg, pb, idx);
  EXPECT_EQ(idx.data[0], 3);
  EXPECT_EQ(idx.data[1], 9);
  EXPECT_EQ(idx.data[2], 0);
  CGifWriter::FreeColourHash(cache);
  for (tag_BytePlane* p : {&red, &green, &blue, &idx}) FreeBytePlane(*p);
}

TEST(GifExtras, FileHelpers) {
  TempDir dir;
  const std::string path = dir / "raw.bin";
  std::vector<BYTE> bytes(100);
  for (int i = 0; i < 100; ++i) bytes[i] = static_cast<BYTE>(i);
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    // The arguments are 4 rows of 5 bytes, 10 apart in memory. With the next write the file holds
    // 0-4, 10-14, 20-24, 30-34 and 90-99, 30 bytes in all.
    EXPECT_TRUE(WriteStrided(f, bytes.data(), 4, 5, 10));  // 0-4, 10-14, 20-24, 30-34
    EXPECT_EQ(WriteBytes(f, bytes.data() + 90, 10), 10u);
    std::fclose(f);
  }
  tag_GifBuffer buffer;
  ASSERT_TRUE(ReadIntoBuffer(path.c_str(), buffer));
  ASSERT_EQ(GifBufferLength(buffer), 30u);
  // The gaps between rows are not written, so offset 5 holds the start of the second row, 10.
  EXPECT_EQ(buffer.start[5], 10);
  EXPECT_EQ(buffer.start[29], 99);
  FreeGifBuffer(buffer);

  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(f);
  BYTE rows[6];
  // Here the last argument is the gap to skip after each row, not the distance between row starts:
  // 2 bytes read and 3 skipped make 5.
  ASSERT_TRUE(ReadStrided(f, rows, 3, 2, 3));  // bytes 0,1 then 5,6 then 10,11 of the file
  EXPECT_EQ((std::vector<BYTE>(rows, rows + 6)), (std::vector<BYTE>{0, 1, 10, 11, 20, 21}));
  tag_ChunkList list;
  // Each chunk is a file offset and a length: 3 bytes from 2, 4 from 20 and 2 from 28, together 9.
  list.chunks = {{2, 3}, {20, 4}, {28, 2}};
  BYTE part[16] = {0};
  // The first call stops inside the second chunk after 2, 3, 4 and 90. The next must go on from
  // there and returns the remaining 5 bytes although 16 are asked for, so the list has to keep its
  // position between calls.
  EXPECT_EQ(ReadChunks(f, list, part, 4), 4u);
  EXPECT_EQ(ReadChunks(f, list, part + 4, 16), 5u);
  EXPECT_EQ((std::vector<BYTE>(part, part + 9)), (std::vector<BYTE>{2, 3, 4, 90, 91, 92, 93, 98, 99}));
  std::fclose(f);

  // Three pairs in a flat array; the middle one begins with 0 and must be missing from the printed
  // text.
  const int pairs[6] = {1, 2, 0, 5, 3, 4};
  std::FILE* listing = std::fopen((dir / "pairs.txt").c_str(), "w");
  PrintPairs(pairs, 3, listing);
  std::fclose(listing);
  const std::vector<BYTE> text = ReadFileBytes(dir / "pairs.txt");
  EXPECT_EQ(std::string(text.begin(), text.end()), "1 2\n3 4\n");
}

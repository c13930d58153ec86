/*
 * Encodes synthetic pictures with CJpegWriter and checks the streams at three levels: exact bytes,
 * marker structure and what real decoders make of them. The Encode helper builds the DIB, runs the
 * writer and trims the buffer to the returned length, and Segments splits such a stream so that
 * tables, headers and coded data can be examined apart. Djpeg and Pillow then confirm that the
 * result decodes. The last tests cover repeated use of one writer and destinations or inputs that
 * are too small.
 */
#include <imaging/jpeg_writer.h>

#include <gtest/gtest.h>

#include "test_support.h"

using namespace imaging_test;

namespace {

// A room of 0 selects the DIB size plus 4096 bytes. The extra matters for tiny frames: a 1x1
// picture has 3 bytes of pixels, but markers and tables alone take 607. When the writer returns 0
// the result is an empty vector, which callers test for.
std::vector<BYTE> Encode(const Picture& p, std::size_t room = 0) {
  std::vector<BYTE> dib = ToDib(p);
  CJpegWriter writer(dib.data(), dib.size(), p.width, p.height);
  std::vector<BYTE> out(room ? room : dib.size() + 4096);
  std::size_t n = writer.Encode(out.data(), out.size());
  out.resize(n);
  return out;
}

struct Segment {
  int marker;
  std::vector<BYTE> bytes;  // the whole segment, marker included
};

// Marker segments up to SOS, then the entropy-coded data, then EOI.
std::vector<Segment> Segments(const std::vector<BYTE>& f, std::vector<BYTE>* entropy = nullptr) {
  std::vector<Segment> out;
  std::size_t pos = 0;
  while (pos + 1 < f.size()) {
    // Each pass must start on a marker. Anything else returns an empty list, so a malformed stream
    // shows up in the caller as having no segments.
    if (f[pos] != 0xFF) return {};
    const int marker = f[pos + 1];
    // SOI and EOI stand alone with no length field, so they are stepped over as two bytes.
    if (marker == 0xD8 || marker == 0xD9) {
      out.push_back({marker, {f[pos], f[pos + 1]}});
      pos += 2;
      continue;
    }
    if (pos + 3 >= f.size()) return {};
    // The length is big-endian and counts its own two bytes but not the marker. A SOF0 length of
    // 0x0011 = 17 therefore makes a segment of 19 bytes.
    const std::size_t length = (f[pos + 2] << 8) | f[pos + 3];
    if (pos + 2 + length > f.size()) return {};
    out.push_back({marker, std::vector<BYTE>(f.begin() + static_cast<long>(pos),
                                             f.begin() + static_cast<long>(pos + 2 + length))});
    pos += 2 + length;
    if (marker == 0xDA) {
      // Coded data has no length, so its end is found by scanning for a 0xFF that is not followed
      // by 0x00. A stuffed pair FF 00 is data and is passed over.
      std::size_t end = pos;
      while (end + 1 < f.size() && !(f[end] == 0xFF && f[end + 1] != 0x00)) ++end;
      if (entropy) entropy->assign(f.begin() + static_cast<long>(pos), f.begin() + static_cast<long>(end));
      pos = end;
    }
  }
  return out;
}

void WritePpm(const std::string& path, const Picture& p) {
  std::string header = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
  std::vector<BYTE> bytes(header.begin(), header.end());
  for (const Rgb& c : p.pixels) bytes.insert(bytes.end(), {c.r, c.g, c.b});
  WriteFileBytes(path, bytes);
}

// Decodes with djpeg; the text it printed goes to messages.
Picture Djpeg(const std::vector<BYTE>& jpeg, const TempDir& dir, std::string* messages) {
  // The exit code is not looked at; callers judge by the messages and the decoded size. The file
  // in.jpg stays in dir, and DecodesCleanlyAtEverySize passes it on to Pillow.
  WriteFileBytes(dir / "in.jpg", jpeg);
  RunTool("djpeg -ppm -outfile " + Quote(dir / "out.ppm") + " " + Quote(dir / "in.jpg"), messages);
  return ParsePpm(ReadFileBytes(dir / "out.ppm"));
}

// The divisor falls back to 1 when a side is a single pixel, which avoids dividing by zero. Blue
// stays between 28 and 228, so the cast never wraps and the picture has no sharp edge to cost
// PSNR.
Picture SmoothGradient(int w, int h) {
  return MakePicture(w, h, [=](int x, int y) {
    return Rgb{static_cast<BYTE>(x * 255 / (w > 1 ? w - 1 : 1)), static_cast<BYTE>(y * 255 / (h > 1 ? h - 1 : 1)),
               static_cast<BYTE>(128 + 100 * std::sin((x + y) / 40.0))};
  });
}

}  // namespace

// The tables are compared with those of the reference encoder at quality 50,
// which writes the Annex K tables unscaled.
TEST(JpegWriter, UniformGreyGivesTheExactStream) {
  TempDir dir;
  const Picture grey = MakePicture(16, 16, [](int, int) { return Rgb{128, 128, 128}; });
  const std::vector<BYTE> ours = Encode(grey, 16 * 16 * 3);
  ASSERT_FALSE(ours.empty());

  WritePpm(dir / "grey.ppm", grey);
  std::string out;
  ASSERT_EQ(RunTool("cjpeg -quality 50 -baseline -sample 2x2 -outfile " + Quote(dir / "ref.jpg") + " " +
                        Quote(dir / "grey.ppm"),
                    &out),
            0)
      << out;
  // Only the quantisation and Huffman tables are taken from the reference file. Its other segments
  // are left out, and the frame and scan headers come from tail.
  std::vector<BYTE> expected = {0xFF, 0xD8};
  for (const Segment& s : Segments(ReadFileBytes(dir / "ref.jpg")))
    if (s.marker == 0xDB || s.marker == 0xC4) expected.insert(expected.end(), s.bytes.begin(), s.bytes.end());
  // Grey 128 becomes 0 after the level shift, so every coefficient is zero. A Y block codes as 00
  // 1010, and four of them make 28 A2 8A. Cb and Cr code as 00 00 each and fill the last byte with
  // zeros, so no padding bits are needed.
  const std::vector<BYTE> tail = {
      0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10, 0x03, 0x00, 0x22, 0x00, 0x01, 0x11, 0x01, 0x02, 0x11, 0x01,
      0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x00, 0x00, 0x01, 0x11, 0x02, 0x11, 0x00, 0x3F, 0x00,
      // four Y blocks of DC 0 and end of block, then Cb and Cr likewise
      0x28, 0xA2, 0x8A, 0x00, 0xFF, 0xD9};
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(ours, expected);
}

TEST(JpegWriter, MarkersAndTablesAreThoseListed) {
  const std::vector<BYTE> f = Encode(SmoothGradient(48, 32));
  std::vector<BYTE> entropy;
  const std::vector<Segment> seg = Segments(f, &entropy);
  std::vector<int> markers;
  for (const Segment& s : seg) markers.push_back(s.marker);
  EXPECT_EQ(markers, (std::vector<int>{0xD8, 0xDB, 0xDB, 0xC4, 0xC4, 0xC4, 0xC4, 0xC0, 0xDA, 0xD9}));
  // The fixed indexes below rely on this count.
  ASSERT_EQ(seg.size(), 10u);
  // Two marker bytes, two length bytes, one table id and 64 values make 69.
  EXPECT_EQ(seg[1].bytes.size(), 69u);
  EXPECT_EQ(seg[1].bytes[4], 0x00);
  EXPECT_EQ(seg[2].bytes[4], 0x01);
  // The high digit is the class, 0 for DC and 1 for AC, and the low digit is the table id. A
  // segment takes 2 marker bytes, 2 length bytes, this byte, 16 counts and the symbols: 33 bytes
  // for DC and 183 for AC.
  const int classes[4] = {0x00, 0x10, 0x01, 0x11};
  const std::size_t symbols[4] = {12, 162, 12, 162};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(seg[3 + i].bytes[4], classes[i]);
    EXPECT_EQ(seg[3 + i].bytes.size(), 2 + 19 + symbols[i]);
  }
  // SOF0 stores the height before the width, hence 32 and then 48.
  const std::vector<BYTE>& sof = seg[7].bytes;
  EXPECT_EQ(sof, (std::vector<BYTE>{0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 32, 0x00, 48, 0x03, 0x00, 0x22, 0x00, 0x01,
                                    0x11, 0x01, 0x02, 0x11, 0x01}));
  // Every 0xFF of the coded data is followed by a stuffed 0x00.
  for (std::size_t i = 0; i + 1 < entropy.size(); ++i) {
    if (entropy[i] == 0xFF) {
      EXPECT_EQ(entropy[i + 1], 0x00) << i;
    }
  }
}

TEST(JpegWriter, StuffsEveryFfByteOfNoise) {
  Lcg rng(3);
  const Picture noise = MakePicture(64, 64, [&](int, int) { return Rgb{rng.Byte(), rng.Byte(), rng.Byte()}; });
  std::vector<BYTE> entropy;
  const std::vector<BYTE> f = Encode(noise, 64 * 64 * 3 * 4);
  // An unstuffed 0xFF would end the coded data early in Segments and be read as a marker. The
  // non-empty list here and the silence of djpeg below therefore belong to the stuffing check.
  ASSERT_FALSE(Segments(f, &entropy).empty());
  int ffs = 0;
  for (std::size_t i = 0; i < entropy.size(); ++i)
    if (entropy[i] == 0xFF) {
      ++ffs;
      ASSERT_LT(i + 1, entropy.size());
      EXPECT_EQ(entropy[i + 1], 0x00);
    }
  // Without at least one 0xFF the loop above would have checked nothing.
  EXPECT_GT(ffs, 0);
  TempDir dir;
  std::string messages;
  const Picture back = Djpeg(f, dir, &messages);
  EXPECT_EQ(messages, "");
  EXPECT_EQ(back.width, 64);
}

// Sizes that are not multiples of 16 repeat their edge samples into the partial
// MCUs and keep their real size in SOF0.
TEST(JpegWriter, DecodesCleanlyAtEverySize) {
  struct Case {
    int w, h;
    double floor;
  };
  // A 33x17 frame needs 3 x 2 MCUs, or 48x32 samples, and 321x7 needs 21 x 1, or 336x16. The
  // decoded size must still be the one asked for.
  const Case cases[] = {{16, 16, 30}, {256, 192, 30}, {33, 17, 30}, {321, 7, 28}, {322, 40, 30}, {1, 1, 28},
                        {15, 31, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    TempDir dir;
    const Picture p = SmoothGradient(c.w, c.h);
    const std::vector<BYTE> f = Encode(p);
    ASSERT_FALSE(f.empty());
    std::string messages;
    const Picture back = Djpeg(f, dir, &messages);
    // djpeg can warn about damaged data and still produce a picture, so silence is required as
    // well as the right size.
    EXPECT_EQ(messages, "") << "djpeg printed warnings";
    ASSERT_EQ(back.width, c.w);
    ASSERT_EQ(back.height, c.h);
    const double psnr = Psnr(p, back);
    EXPECT_GE(psnr, c.floor);
    std::printf("%dx%d PSNR %.2f dB\n", c.w, c.h, psnr);
    std::string error;
    const Picture pil = DecodeWithPillow(dir / "in.jpg", dir / "pil.rgb", &error);
    EXPECT_EQ(pil.width, c.w) << error;
  }
}

TEST(JpegWriter, TwoEncodesGiveIdenticalBytes) {
  const Picture p = SmoothGradient(80, 48);
  std::vector<BYTE> dib = ToDib(p);
  CJpegWriter writer(dib.data(), dib.size(), p.width, p.height);
  std::vector<BYTE> a(dib.size()), b(dib.size());
  // Anything the first run left behind in the writer would change the second. The full buffers are
  // compared, including the zeros after the stream, and a fresh writer must give the same bytes
  // too.
  const std::size_t na = writer.Encode(a.data());
  const std::size_t nb = writer.Encode(b.data());
  ASSERT_GT(na, 0u);
  EXPECT_EQ(na, nb);
  EXPECT_EQ(a, b);
  EXPECT_EQ(Encode(p), std::vector<BYTE>(a.begin(), a.begin() + static_cast<long>(na)));
}

// A stream larger than the destination is not copied at all.
TEST(JpegWriter, NeverWritesPastTheDestination) {
  Lcg rng(11);
  // 48 bytes of pixels: the tables alone are longer than that.
  const Picture noise = MakePicture(4, 4, [&](int, int) { return Rgb{rng.Byte(), rng.Byte(), rng.Byte()}; });
  std::vector<BYTE> dib = ToDib(noise);
  CJpegWriter writer(dib.data(), dib.size(), 4, 4);
  std::vector<BYTE> room(dib.size() + 64, 0xAB);
  // The 112-byte buffer exceeds the 48-byte DIB, so the pattern shows writes both inside and
  // beyond the DIB's size. A partial copy would fail just as an overrun would.
  EXPECT_EQ(writer.Encode(room.data()), 0u);
  for (BYTE b : room) ASSERT_EQ(b, 0xAB);
  std::vector<BYTE> big(8192);
  // The same writer succeeds once there is room, so a refused run does not spoil it.
  const std::size_t n = writer.Encode(big.data(), big.size());
  EXPECT_GT(n, dib.size());

  CJpegWriter tiny(dib.data(), 2, 16, 16);  // far too short for the pixels
  EXPECT_EQ(tiny.Encode(big.data(), big.size()), 0u);
}

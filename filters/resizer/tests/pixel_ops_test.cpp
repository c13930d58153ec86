// Pixel engines on pictures whose pixels carry their own coordinates, so every
// output pixel tells which source pixel it came from (or that it was left alone).
#include "pixel_ops.h"
#include "coord_picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace pixel_ops;
using namespace coords;

namespace {

// A source picture in a buffer of exactly its size, so a read past it trips the
// address sanitizer.
struct Picture {
  std::vector<BYTE> bytes;
  int width, height, bpp;
  Picture(int w, int h, int b) : bytes(static_cast<size_t>(w) * h * b), width(w), height(h), bpp(b) {
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) Encode(&bytes[(static_cast<size_t>(r) * w + c) * b], b, w, r, c);
  }
  Source source() const { return {bytes.data(), static_cast<LONG>(bytes.size()), width, height}; }
};

struct Output {
  std::vector<BYTE> bytes;
  int width, height, bpp;
  Output(int w, int h, int b, size_t capacity) : bytes(capacity, kUnwritten), width(w), height(h), bpp(b) {}
  Output(int w, int h, int b) : Output(w, h, b, static_cast<size_t>(w) * h * b) {}
  Destination dest() { return {bytes.data(), static_cast<LONG>(bytes.size()), width, height}; }
  std::vector<Pos> Decoded(int srcWidth) const {
    std::vector<Pos> out;
    for (size_t i = 0; i + bpp <= bytes.size(); i += bpp) out.push_back(Decode(&bytes[i], bpp, srcWidth));
    return out;
  }
};

enum class Op { Stretch, Centred, Aspect };

LONG RunOp(Op op, const Source& s, const Destination& d, int bpp) {
  switch (op) {
    case Op::Stretch: return Stretch(s, d, bpp);
    case Op::Centred: return CentredCopy(s, d, bpp);
    case Op::Aspect: return KeepAspect(s, d, bpp);
  }
  return -1;
}

struct ResizeCase {
  const char* name;
  Op op;
  int inW, inH, outW, outH;
  std::vector<Pos> expected;
};

}  // namespace

TEST(PixelOps, ResizeModesMapEachPixelToItsSource) {
  const ResizeCase cases[] = {
      {"stretch same size", Op::Stretch, 5, 3, 5, 3, Identity(5, 3)},
      {"stretch 4x2 to 2x1", Op::Stretch, 4, 2, 2, 1, Rows({"0,0 0,2"})},
      {"stretch odd 5x3 to 3x2", Op::Stretch, 5, 3, 3, 2, Rows({"0,0 0,1 0,3", "1,0 1,1 1,3"})},
      {"stretch up 3x2 to 7x3", Op::Stretch, 3, 2, 7, 3,
       Rows({"0,0 0,0 0,0 0,1 0,1 0,2 0,2", "0,0 0,0 0,0 0,1 0,1 0,2 0,2", "1,0 1,0 1,0 1,1 1,1 1,2 1,2"})},
      {"centred 4x4 into 2x2", Op::Centred, 4, 4, 2, 2, Rows({"1,1 1,2", "2,1 2,2"})},
      {"centred 2x2 into 5x5", Op::Centred, 2, 2, 5, 5,
       Rows({"-- -- -- -- --", "-- 0,0 0,1 -- --", "-- 1,0 1,1 -- --", "-- -- -- -- --", "-- -- -- -- --"})},
      // One larger each way: the last line and column have no source and stay.
      {"centred 3x3 into 4x4", Op::Centred, 3, 3, 4, 4,
       Rows({"0,0 0,1 0,2 --", "1,0 1,1 1,2 --", "2,0 2,1 2,2 --", "-- -- -- --"})},
      {"centred odd 5x3 into 2x2", Op::Centred, 5, 3, 2, 2, Rows({"0,1 0,2", "1,1 1,2"})},
      {"centred 5x3 into 6x2", Op::Centred, 5, 3, 6, 2, Rows({"0,0 0,1 0,2 0,3 0,4 --", "1,0 1,1 1,2 1,3 1,4 --"})},
      // Odd horizontal margin: the band is one column wider than the fit and
      // that column would map past the source's last column.
      {"aspect 3x3 into 5x4", Op::Aspect, 3, 3, 5, 4,
       Rows({"0,0 0,0 0,1 0,2 --", "0,0 0,0 0,1 0,2 --", "1,0 1,0 1,1 1,2 --", "2,0 2,0 2,1 2,2 --"})},
      // Odd vertical margin: the extra line maps past the last source line.
      {"aspect 4x2 into 3x4", Op::Aspect, 4, 2, 3, 4, Rows({"-- -- --", "0,0 0,1 0,2", "-- -- --", "-- -- --"})},
      {"aspect same shape", Op::Aspect, 5, 3, 5, 3, Identity(5, 3)},
  };
  for (const ResizeCase& c : cases) {
    for (int bpp = 1; bpp <= 4; ++bpp) {
      SCOPED_TRACE(std::string(c.name) + " bpp " + std::to_string(bpp));
      Picture in(c.inW, c.inH, bpp);
      Output out(c.outW, c.outH, bpp);
      EXPECT_EQ(RunOp(c.op, in.source(), out.dest(), bpp), c.outW * c.outH * bpp);
      EXPECT_EQ(out.Decoded(c.inW), c.expected);
    }
  }
}

TEST(PixelOps, StretchRatiosAreDoublePrecision) {
  // 240 lines to 352: 22 x (240 / 352) is 14.999... in double precision.
  Picture in(3, 240, 4);
  Output out(3, 352, 4);
  Stretch(in.source(), out.dest(), 4);
  auto px = out.Decoded(3);
  EXPECT_EQ(px[21 * 3], (Pos{14, 0}));
  EXPECT_EQ(px[22 * 3], (Pos{14, 0}));
  EXPECT_EQ(px[23 * 3], (Pos{15, 0}));
  EXPECT_EQ(px[351 * 3 + 2], (Pos{239, 2}));
}

TEST(PixelOps, AspectFitLeavesLetterboxBands) {
  Picture in(320, 240, 4);
  Output out(320, 320, 4);
  EXPECT_EQ(KeepAspect(in.source(), out.dest(), 4), 320 * 320 * 4);
  auto px = out.Decoded(320);
  for (int y : {0, 39, 280, 319}) EXPECT_EQ(px[y * 320 + 5], kNone) << "line " << y;
  EXPECT_EQ(px[40 * 320], (Pos{0, 0}));
  EXPECT_EQ(px[279 * 320 + 319], (Pos{239, 319}));
  EXPECT_EQ(px[160 * 320 + 17], (Pos{120, 17}));
}

TEST(PixelOps, WritesStayInsideASmallDestination) {
  // A destination one pixel short of what the header says, and one of two
  // bytes: nothing is written past either, the length reported is the capacity.
  for (Op op : {Op::Stretch, Op::Centred, Op::Aspect}) {
    for (int bpp = 1; bpp <= 4; ++bpp) {
      Picture in(5, 3, bpp);
      Output shortOut(7, 4, bpp, 7 * 4 * bpp - bpp);
      EXPECT_EQ(RunOp(op, in.source(), shortOut.dest(), bpp), 7 * 4 * bpp - bpp);
      Output tiny(7, 4, bpp, 2);
      EXPECT_EQ(RunOp(op, in.source(), tiny.dest(), bpp), 2);
      if (bpp > 2) {
        EXPECT_EQ(tiny.bytes, std::vector<BYTE>(2, kUnwritten));
      }
    }
  }
}

TEST(PixelOps, ReadsStayInsideAShortSource) {
  for (Op op : {Op::Stretch, Op::Centred, Op::Aspect}) {
    Picture in(5, 3, 3);
    in.bytes.resize(5 * 2 * 3 + 1);  // two lines and a stray byte
    Output out(5, 3, 3);
    RunOp(op, in.source(), out.dest(), 3);
    auto px = out.Decoded(5);
    EXPECT_EQ(px[2 * 5], kNone);
    EXPECT_EQ(px[5], (Pos{1, 0}));
  }
}

TEST(PixelOps, ZeroSizesAndBytesPerPixelMoveNothing) {
  Picture in(4, 4, 3);
  for (Op op : {Op::Stretch, Op::Centred, Op::Aspect}) {
    Output out(4, 4, 3);
    EXPECT_EQ(RunOp(op, in.source(), out.dest(), 0), 0);
    EXPECT_EQ(RunOp(op, {in.bytes.data(), 48, 0, 4}, out.dest(), 3), 48);
    EXPECT_EQ(RunOp(op, {in.bytes.data(), 48, 4, 0}, out.dest(), 3), 48);
    EXPECT_EQ(out.Decoded(4), std::vector<Pos>(16, kNone));
    Output empty(0, 4, 3);
    EXPECT_EQ(RunOp(op, in.source(), empty.dest(), 3), 0);
  }
  // A source far wider than the output fits into a band of no lines.
  Picture wide(400, 1, 1);
  Output out(4, 4, 1);
  EXPECT_EQ(KeepAspect(wide.source(), out.dest(), 1), 16);
  BYTE dst[8];
  EXPECT_EQ(Crop(in.source(), 0, 0, 2, 0, 2, dst, 8), 0);
}

TEST(PixelOps, CropKeepsTheRectangleBottomUp) {
  struct CropCase {
    const char* name;
    int inW, inH;
    LONG l, r, t, b;
    std::vector<Pos> expected;
  } cases[] = {
      {"whole picture", 5, 3, 0, 5, 0, 3, Identity(5, 3)},
      {"top line's first two", 4, 3, 0, 2, 0, 1, Rows({"2,0 2,1"})},
      {"odd middle", 5, 3, 1, 4, 1, 3, Rows({"0,1 0,2 0,3", "1,1 1,2 1,3"})},
      {"bottom line", 5, 3, 2, 5, 2, 3, Rows({"0,2 0,3 0,4"})},
  };
  for (const CropCase& c : cases) {
    for (int bpp = 1; bpp <= 4; ++bpp) {
      SCOPED_TRACE(std::string(c.name) + " bpp " + std::to_string(bpp));
      Picture in(c.inW, c.inH, bpp);
      const LONG size = (c.r - c.l) * (c.b - c.t) * bpp;
      Output out(c.r - c.l, c.b - c.t, bpp);
      EXPECT_EQ(Crop(in.source(), bpp, c.l, c.r, c.t, c.b, out.bytes.data(), size), size);
      EXPECT_EQ(out.Decoded(c.inW), c.expected);
    }
  }
}

TEST(PixelOps, CropNeverLeavesItsBuffers) {
  // A rectangle reaching outside the picture keeps only what lies inside, and a
  // small destination takes only whole pixels that fit.
  Picture in(4, 3, 2);
  Output out(3, 2, 2);
  EXPECT_EQ(Crop(in.source(), 2, 2, 5, 2, 4, out.bytes.data(), 12), 12);
  EXPECT_EQ(out.Decoded(4), Rows({"-- -- --", "0,2 0,3 --"}));
  Output small(2, 2, 2, 5);
  EXPECT_EQ(Crop(in.source(), 2, 0, 2, 0, 2, small.bytes.data(), 5), 5);
  EXPECT_EQ(small.Decoded(4), Rows({"1,0 1,1"}));
  EXPECT_EQ(small.bytes[4], kUnwritten);
}

TEST(PixelOps, RectFitsOnlyNonEmptyRectanglesInside) {
  struct {
    LONG l, r, t, b;
    bool fits;
  } cases[] = {
      {0, 5, 0, 3, true},   {1, 4, 1, 2, true},  {0, 6, 0, 3, false}, {0, 5, 0, 4, false},
      {-1, 3, 0, 2, false}, {0, 3, -1, 2, false}, {4, 2, 0, 2, false}, {0, 2, 2, 1, false},
      {2, 2, 0, 3, false},  {0, 5, 1, 1, false}, {3, 7, 0, 3, false},  // fits in size, not in place
  };
  for (auto& c : cases) EXPECT_EQ(RectFits(5, 3, c.l, c.r, c.t, c.b), c.fits) << c.l << " " << c.r << " " << c.t << " " << c.b;
}

TEST(PixelOps, CopyAllIsBoundedByTheDestination) {
  Picture in(5, 3, 3);
  std::vector<BYTE> dst(20, kUnwritten);
  EXPECT_EQ(CopyAll(in.source(), dst.data(), 20), 20);
  EXPECT_EQ(0, std::memcmp(dst.data(), in.bytes.data(), 20));
}

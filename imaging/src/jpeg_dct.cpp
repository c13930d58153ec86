// Integer forward DCT and the sparse coefficient blocks it fills.
#include <imaging/jpeg_coding.h>

#include <cstdlib>

// Width and height count 8 by 8 blocks, not pixels. Zeroed memory means each block starts with dc
// 0 and no stored coefficients.
bool AllocCoefficientPlane(tag_CoefficientPlane& plane, int width, int height) {
  FreeCoefficientPlane(plane);
  if (width <= 0 || height <= 0) return false;
  auto* blocks = static_cast<tag_SparseBlock*>(
      std::calloc(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), sizeof(tag_SparseBlock)));
  if (!blocks) return false;
  plane.width = width;
  plane.height = height;
  plane.stride = width;
  plane.borrowed = 0;
  plane.blocks = blocks;
  return true;
}

void FreeCoefficientPlane(tag_CoefficientPlane& plane) {
  if (!plane.borrowed) std::free(plane.blocks);
  plane = tag_CoefficientPlane{};
}

// One line of eight values; `a >> b` is an arithmetic shift.
static void Dct8(const int* x, int step, int* out, int outStep) {
  const int s07 = x[0] + x[7 * step], s16 = x[step] + x[6 * step], s25 = x[2 * step] + x[5 * step],
            s34 = x[3 * step] + x[4 * step];
  const int d07 = x[0] - x[7 * step], d16 = x[step] - x[6 * step], d25 = x[2 * step] - x[5 * step],
            d34 = x[3 * step] - x[4 * step];
  // 46341 / 2^17 is about 0.354, or 1 / (2√2), and adding 65536 rounds to nearest. Eight samples
  // of 128 give 362, and the column pass turns eight of those into 1024.
  out[0] = ((s07 + s34 + s16 + s25) * 46341 + 65536) >> 17;
  out[4 * outStep] = ((s07 + s34 - s16 - s25) * 46341 + 65536) >> 17;
  out[2 * outStep] = ((s07 - s34) * 60547 + (s16 - s25) * 25080 + 65536) >> 17;
  out[6 * outStep] = ((s07 - s34) * 25080 - (s16 - s25) * 60547 + 65536) >> 17;
  // The odd half carries a factor of 4 through its rotations: 46341 >> 14 applies it to v and z as
  // well. This keeps two more bits of precision until the final shift.
  const int u = 4 * d07, w = 4 * d34;
  const int v = ((d16 + d25) * 46341 + 8192) >> 14;
  const int z = ((d16 - d25) * 46341 + 8192) >> 14;
  out[outStep] = ((u + v) * 16069 + (w + z) * 3196 + 65536) >> 17;
  out[7 * outStep] = ((u + v) * 3196 - (w + z) * 16069 + 65536) >> 17;
  out[5 * outStep] = ((w - z) * 13623 + (u - v) * 9102 + 65536) >> 17;
  out[3 * outStep] = ((u - v) * 13623 - (w - z) * 9102 + 65536) >> 17;
}

// Rows go to a scratch array and columns are then taken from it, so the result is in natural order
// with the flat term at index 0.
void JpegForwardDct(const std::int16_t* samples, int* coefficients) {
  int in[64], rows[64];
  for (int i = 0; i < 64; ++i) in[i] = samples[i];
  for (int r = 0; r < 8; ++r) Dct8(in + 8 * r, 1, rows + 8 * r, 1);
  for (int c = 0; c < 8; ++c) Dct8(rows + c, 8, coefficients + c, 8);
}

// There is no clipping: the plane must hold eight rows and eight columns for each block, so any
// padding has to be done beforehand.
void JpegTransformPlane(const tag_BytePlane& plane, tag_CoefficientPlane& blocks) {
  std::int16_t samples[64];
  int f[64];
  for (int by = 0; by < blocks.height; ++by)
    for (int bx = 0; bx < blocks.width; ++bx) {
      for (int y = 0; y < 8; ++y) {
        const BYTE* row = plane.data + static_cast<std::size_t>(by * 8 + y) * plane.stride + bx * 8;
        // Samples are not centred on zero here; CodeBlock takes 1024 off dc instead, which is 8 ×
        // 128.
        for (int x = 0; x < 8; ++x) samples[8 * y + x] = row[x];
      }
      JpegForwardDct(samples, f);
      tag_SparseBlock& b = blocks.blocks[static_cast<std::size_t>(by) * blocks.stride + bx];
      b.dc = static_cast<std::int16_t>(f[0]);
      b.count = 0;
      for (int k = 1; k < 64; ++k) {
        const int c = f[kJpegZigZag[k]];
        if (c != 0) {
          // Positions are zigzag indexes stored in ascending order, which CodeBlock needs to work
          // out zero runs by subtraction.
          b.position[b.count] = static_cast<BYTE>(k);
          b.value[b.count] = static_cast<std::int16_t>(c);
          ++b.count;
        }
      }
    }
}

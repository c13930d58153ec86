// Huffman coding of 4:2:0 MCU rows: four Y blocks, then Cb, then Cr.
#include <imaging/jpeg_coding.h>

namespace {

struct ComponentState {
  std::int16_t predictor;
  const tag_JpegEntropyTables* tables;
  const tag_JpegQuantTable* quant;
};

// Process-wide, as the scan is coded over several calls.
ComponentState g_states[3];
// Selects the component for CodeBlock and must be set before each component's blocks, or they
// would use the wrong predictor and tables.
ComponentState* g_current = nullptr;
bool g_started = false;

void CodeBlock(tag_JpegBitWriter& w, const tag_SparseBlock& block) {
  ComponentState& s = *g_current;
  const tag_JpegEntropyTables& t = *s.tables;
  const WORD* q = s.quant->entries;
  // A flat block of 128 has dc 1024 and codes as 0. For dc 800 and a divisor of 16, -224 / 16
  // gives -14.
  int dc = (block.dc - 1024) / static_cast<int>(q[0]);
  int diff = dc - s.predictor;
  if (diff > 2047) diff = 2047;
  if (diff < -2047) diff = -2047;
  JpegPutBits(w, t.dcCode[diff + 2047], t.dcLength[diff + 2047]);
  s.predictor = static_cast<std::int16_t>(dc);

  int last = 0;
  for (int i = 0; i < block.count; ++i) {
    const int k = block.position[i];
    const int c = block.value[i];
    const int qk = q[k];
    // Rounds half away from zero: -25 with divisor 10 becomes -30 / 10 = -3.
    int v = (c >= 0 ? c + qk / 2 : c - qk / 2) / qk;
    if (v == 0) continue;
    if (v > 1023) v = 1023;
    if (v < -1023) v = -1023;
    int run = k - last - 1;
    // Sixteen zeros at a time go out as 0xF0. A run of 19 takes one of those and leaves 3.
    while (run > 15) {
      JpegPutBits(w, t.acCode[0xF0], t.acLength[0xF0]);
      run -= 16;
    }
    const int magnitude = v < 0 ? -v : v;
    const int bits = t.category[magnitude];
    const int symbol = run * 16 + bits;
    JpegPutBits(w, t.acCode[symbol], t.acLength[symbol]);
    // Negative values are sent as the low bits of v - 1: -3 becomes -4, whose low two bits are 00.
    JpegPutBits(w, static_cast<std::uint32_t>(v < 0 ? v - 1 : v), bits);
    last = k;
  }
  // The end-of-block code is left out only when position 63 was coded.
  if (last != 63) JpegPutBits(w, t.acCode[0x00], t.acLength[0x00]);
}

}  // namespace

void JpegCodeMcuRow420(tag_JpegBitWriter& writer, bool start, const tag_JpegEntropyTables* tables,
                       const tag_JpegQuantTable* const* quant, const tag_CoefficientPlane* y,
                       const tag_CoefficientPlane* cb, const tag_CoefficientPlane* cr) {
  if (start || !g_started) {
    for (int i = 0; i < 3; ++i) {
      g_states[i].predictor = 0;
      // Only pointers are kept, so the tables must outlive the whole scan.
      g_states[i].tables = tables ? &tables[i] : nullptr;
      g_states[i].quant = quant ? quant[i] : nullptr;
    }
    g_started = true;
    // A start call sets up state and codes nothing.
    if (start) return;
  }
  // A missing plane ends the scan: the last bits are flushed and the next call sets up state
  // again.
  if (!y || !cb || !cr) {
    JpegFlushBits(writer);
    g_started = false;
    g_current = nullptr;
    return;
  }
  const int mcus = cb->width;
  for (int m = 0; m < mcus; ++m) {
    g_current = &g_states[0];
    // Each MCU takes a 2 by 2 group of Y blocks, so y needs two block rows, each twice as wide as
    // cb.
    const tag_SparseBlock* top = y->blocks + 2 * m;
    const tag_SparseBlock* bottom = y->blocks + y->stride + 2 * m;
    CodeBlock(writer, top[0]);
    CodeBlock(writer, top[1]);
    CodeBlock(writer, bottom[0]);
    CodeBlock(writer, bottom[1]);
    g_current = &g_states[1];
    CodeBlock(writer, cb->blocks[m]);
    g_current = &g_states[2];
    CodeBlock(writer, cr->blocks[m]);
  }
}

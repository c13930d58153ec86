/*
 * Packs codes into a 32-bit word from the top bit down and emits two bytes whenever 16 bits are
 * ready. A zero follows each 0xFF so that data cannot look like a marker, and the final flush
 * fills the last byte with ones.
 */
#include <imaging/jpeg_coding.h>

static void EmitByte(tag_JpegBitWriter& w, BYTE b) {
  GifPutByte(*w.stream, b);
  if (b == 0xFF) GifPutByte(*w.stream, 0x00);
}

void JpegPutBits(tag_JpegBitWriter& w, std::uint32_t code, int length) {
  // Longer words go in two parts so that the 32-bit buffer never overflows.
  if (length > 16) {
    JpegPutBits(w, code >> 16, length - 16);
    JpegPutBits(w, code & 0xFFFFu, 16);
    return;
  }
  if (length <= 0) return;
  code &= (1u << length) - 1u;
  // With 3 bits held, a 5-bit code is shifted by 24.
  w.bits |= code << (32 - w.count - length);
  w.count += length;
  if (w.count >= 16) {
    EmitByte(w, static_cast<BYTE>(w.bits >> 24));
    EmitByte(w, static_cast<BYTE>((w.bits >> 16) & 0xFF));
    w.bits <<= 16;
    w.count -= 16;
  }
}

void JpegFlushBits(tag_JpegBitWriter& w) {
  if (w.count > 0) {
    const int pad = (8 - w.count % 8) % 8;
    w.bits |= ((1u << pad) - 1u) << (32 - w.count - pad);
    w.count += pad;
    while (w.count > 0) {
      EmitByte(w, static_cast<BYTE>(w.bits >> 24));
      w.bits <<= 8;
      w.count -= 8;
    }
  }
  w.bits = 0;
  w.count = 0;
}

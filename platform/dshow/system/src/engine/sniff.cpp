#include "sniff.h"

#include <cstring>

namespace dsys {
namespace {

bool Tag(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// A plausible MPEG audio frame header (layer, bitrate and rate fields valid).
bool IsMpegAudioHeader(const std::uint8_t* p) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
  const int version = (p[1] >> 3) & 3;
  const int layer = (p[1] >> 1) & 3;
  const int bitrate = p[2] >> 4;
  const int rate = (p[2] >> 2) & 3;
  return version != 1 && layer != 0 && bitrate != 15 && rate != 3;
}

}  // namespace

ContainerKind SniffContainer(const std::uint8_t* p, std::size_t n) {
  if (n >= 12 && Tag(p, "RIFF")) {
    if (Tag(p + 8, "AVI ")) return ContainerKind::Avi;
    if (Tag(p + 8, "WAVE")) return ContainerKind::Wave;
    return ContainerKind::Unknown;
  }
  if (n >= 5 && p[0] == 0 && p[1] == 0 && p[2] == 1) {
    if (p[3] == 0xBA) {
      // The pack header's first bits tell MPEG-1 ('0010') from MPEG-2 ('01').
      if ((p[4] & 0xC0) == 0x40) return ContainerKind::Mpeg2Program;
      if ((p[4] & 0xF0) == 0x20) return ContainerKind::Mpeg1System;
      return ContainerKind::Unknown;
    }
    if (p[3] == 0xB3) return ContainerKind::Mpeg1Video;
  }
  if (n >= 8) {
    static const char* const kAtoms[] = {"ftyp", "moov", "mdat", "free", "wide", "skip", "pnot"};
    for (const char* atom : kAtoms)
      if (Tag(p + 4, atom)) return ContainerKind::QuickTime;
  }
  std::size_t pos = 0;
  if (n >= 10 && std::memcmp(p, "ID3", 3) == 0) {
    // Syncsafe size; the tag may run past what was read, the tag alone is enough.
    const std::size_t size = (std::size_t(p[6] & 0x7F) << 21) | (std::size_t(p[7] & 0x7F) << 14) |
                             (std::size_t(p[8] & 0x7F) << 7) | std::size_t(p[9] & 0x7F);
    pos = 10 + size + ((p[5] & 0x10) ? 10 : 0);
    if (pos + 4 > n) return ContainerKind::MpegAudio;
  }
  if (pos + 4 <= n && IsMpegAudioHeader(p + pos)) return ContainerKind::MpegAudio;
  return ContainerKind::Unknown;
}

}  // namespace dsys

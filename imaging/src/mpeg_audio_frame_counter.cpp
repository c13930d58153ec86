/*
 * Adds up the samples and bytes of the MPEG audio frames in data that may arrive in pieces of any
 * size. Count alternates between collecting a four-byte header and skipping the rest of that
 * frame, while FrameOf turns a header into a length. This state is kept in members, so a header or
 * frame may be split between calls.
 */
#include <imaging/mpeg_audio_frame_counter.h>

namespace {
const DWORD kRates[4] = {44100, 48000, 32000, 0};
const DWORD kMpeg1Bitrates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
const DWORD kMpeg2Bitrates[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
}  // namespace

bool CMpegAudioFrameCounter::FrameOf(DWORD h, DWORD* length, DWORD* samples) {
  DWORD rate = kRates[(h >> 18) & 3];
  const bool mpeg1 = (h & 0x800) != 0;
  DWORD factor = 144000;
  DWORD perFrame = 1152;
  if (!mpeg1) {
    factor = 72000;
    perFrame = 576;
    rate /= 2;
  }
  if ((h & 0x1000) == 0) rate /= 2;
  const DWORD* bitrates = mpeg1 ? kMpeg1Bitrates : kMpeg2Bitrates;
  const DWORD bitrate = bitrates[(h >> 20) & 15];
  // Rate index 3 and bitrate indexes 0 and 15 name no frame length.
  if (rate == 0 || bitrate == 0) return false;
  // The header's first byte is in the low bits of h. FF FB 90 00 selects 128 kbit/s at 44100 Hz:
  // 128 * 144000 / 44100 gives 417 bytes, plus the padding bit.
  const DWORD frame = bitrate * factor / rate + ((h >> 17) & 1);
  if (frame <= 4) return false;
  *length = frame;
  *samples = perFrame;
  return true;
}

std::size_t CMpegAudioFrameCounter::Count(const BYTE* data, std::size_t length) {
  std::size_t i = 0;
  while (i < length) {
    if (!m_collecting) {
      const std::size_t skip = length - i < m_toGo ? length - i : m_toGo;
      i += skip;
      m_toGo -= static_cast<DWORD>(skip);
      if (m_toGo == 0) {
        m_collecting = true;
        m_toGo = 4;
      }
      continue;
    }
    m_header[4 - m_toGo] = data[i++];
    if (--m_toGo > 0) continue;
    const DWORD h = static_cast<DWORD>(m_header[0]) | (static_cast<DWORD>(m_header[1]) << 8) |
                    (static_cast<DWORD>(m_header[2]) << 16) | (static_cast<DWORD>(m_header[3]) << 24);
    DWORD frame = 0, samples = 0;
    if (!FrameOf(h, &frame, &samples)) {
      // Not a frame: look for a header one byte further on.
      m_header[0] = m_header[1];
      m_header[1] = m_header[2];
      m_header[2] = m_header[3];
      // Three bytes are kept, so one more completes the next candidate at m_header[3].
      m_toGo = 1;
      continue;
    }
    m_samples += samples;
    m_bytes += frame;
    m_toGo = frame - 4;
    m_collecting = false;
  }
  return length;
}

int CMpegAudioFrameCounter::BytesForSamples(int n) const {
  // MulDiv uses a 64-bit product, rounds, and returns -1 while no samples are counted.
  return MulDiv(static_cast<int>(m_bytes), n, static_cast<int>(m_samples));
}

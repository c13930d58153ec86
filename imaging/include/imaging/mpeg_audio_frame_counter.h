// Counts MPEG audio frames and their samples in a byte stream fed piece by piece.
#pragma once

#include <win32/base.h>

#include <cstddef>

class CMpegAudioFrameCounter {
 public:
  CMpegAudioFrameCounter() = default;

  // Walks the bytes and returns how many were walked (all of them).
  std::size_t Count(const BYTE* data, std::size_t length);
  // Bytes that hold n samples, from the counts so far (-1 before any frame).
  int BytesForSamples(int n) const;

  DWORD Samples() const { return m_samples; }
  DWORD Bytes() const { return m_bytes; }

  // Frame length and samples of a header read as a little-endian value, or
  // false for a header that names no frame (reserved rate, free or bad bitrate).
  static bool FrameOf(DWORD header, DWORD* length, DWORD* samples);

 private:
  DWORD m_samples = 0;
  DWORD m_bytes = 0;
  DWORD m_toGo = 4;  // bytes still to skip, or header bytes still to collect
  bool m_collecting = true;
  BYTE m_header[4] = {0, 0, 0, 0};
};

/*
 * Feeds built MPEG audio streams to CMpegAudioFrameCounter and checks the samples and bytes it
 * adds up. FrameOf is tested on single headers first, then whole streams go through Count in
 * uneven pieces, so a frame or header may be split between calls.
 */
#include <imaging/mpeg_audio_frame_counter.h>

#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"

namespace {

// One frame: its four header bytes, then filler up to the frame's length.
void AppendFrame(std::vector<BYTE>& stream, BYTE b1, BYTE b2, std::size_t length) {
  stream.insert(stream.end(), {0xFF, b1, b2, 0x00});
  // At i = 33 the filler is 1023 mod 256 = 0xFF, so a counter that searched inside a frame would
  // meet a false start of sync.
  for (std::size_t i = 4; i < length; ++i) stream.push_back(static_cast<BYTE>(i * 31));  // 0xFF bytes included
}

// Feeds the stream in pieces of varying size, as samples arrive.
void Feed(CMpegAudioFrameCounter& counter, const std::vector<BYTE>& stream) {
  imaging_test::Lcg rng(1);
  std::size_t pos = 0;
  while (pos < stream.size()) {
    std::size_t n = 1 + rng.Next() % 700;
    if (n > stream.size() - pos) n = stream.size() - pos;
    // Count must accept the whole piece even when it ends inside a header, since the rest arrives
    // only with the next call.
    EXPECT_EQ(counter.Count(stream.data() + pos, n), n);
    pos += n;
  }
}

}  // namespace

TEST(MpegAudioFrameCounter, CountsFramesOfEachVersion) {
  struct Case {
    const char* name;
    BYTE b1, b2;  // second and third header bytes
    DWORD length, samples;
  };
  // Lengths are rounded down: 144 * 128000 / 44100 = 417.96 gives 417, and padding adds one. The
  // versions with 576 samples use 72 instead of 144.
  const Case cases[] = {
      {"MPEG-1 128 kbit/s 44.1 kHz", 0xFB, 0x90, 417, 1152},
      {"MPEG-1 128 kbit/s 44.1 kHz padded", 0xFB, 0x92, 418, 1152},
      {"MPEG-1 320 kbit/s 48 kHz", 0xFB, 0xE4, 960, 1152},
      {"MPEG-2 64 kbit/s 22.05 kHz", 0xF3, 0x80, 208, 576},
      {"MPEG-2 8 kbit/s 16 kHz", 0xF3, 0x18, 36, 576},
      {"MPEG-2.5 32 kbit/s 11.025 kHz", 0xE3, 0x40, 208, 576},
      {"MPEG-2.5 8 kbit/s 8 kHz", 0xE3, 0x18, 72, 576},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD length = 0, samples = 0;
    // The first stream byte goes lowest, so FF FB 90 becomes 0x0090FBFF.
    const DWORD header = 0xFFu | (static_cast<DWORD>(c.b1) << 8) | (static_cast<DWORD>(c.b2) << 16);
    ASSERT_TRUE(CMpegAudioFrameCounter::FrameOf(header, &length, &samples));
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(samples, c.samples);
    std::vector<BYTE> stream;
    for (int i = 0; i < 25; ++i) AppendFrame(stream, c.b1, c.b2, c.length);
    CMpegAudioFrameCounter counter;
    Feed(counter, stream);
    EXPECT_EQ(counter.Samples(), 25 * c.samples);
    EXPECT_EQ(counter.Bytes(), 25 * c.length);
    EXPECT_EQ(counter.BytesForSamples(static_cast<int>(c.samples)), static_cast<int>(c.length));
  }
}

TEST(MpegAudioFrameCounter, MixedPaddingAddsUp) {
  std::vector<BYTE> stream;
  // Frames 0, 3, 6 and 9 are unpadded: 4 * 417 + 6 * 418 = 4176 bytes.
  for (int i = 0; i < 10; ++i) AppendFrame(stream, 0xFB, (i % 3) ? 0x92 : 0x90, (i % 3) ? 418 : 417);
  CMpegAudioFrameCounter counter;
  Feed(counter, stream);
  EXPECT_EQ(counter.Samples(), 11520u);
  EXPECT_EQ(counter.Bytes(), stream.size());
}

// Reserved rate, free and bad bitrates name no frame: the counter moves on byte
// by byte, never divides by zero and never skips a length it cannot know.
TEST(MpegAudioFrameCounter, HeadersWithoutAFrameLengthAreStepped) {
  // The high four bits select the bitrate and the next two the sample rate. 0x9C has the reserved
  // rate, 0x00 the free bitrate, 0xF0 the bad one, and 0x0C combines free with reserved.
  for (BYTE bad : {BYTE{0x9C}, BYTE{0x00}, BYTE{0xF0}, BYTE{0x0C}}) {
    SCOPED_TRACE(static_cast<int>(bad));
    DWORD length = 0, samples = 0;
    EXPECT_FALSE(CMpegAudioFrameCounter::FrameOf(0xFFu | (0xFBu << 8) | (static_cast<DWORD>(bad) << 16), &length,
                                                 &samples));
    std::vector<BYTE> stream = {0xFF, 0xFB, bad, 0x00};
    AppendFrame(stream, 0xFB, 0x90, 417);
    CMpegAudioFrameCounter counter;
    // All 421 bytes are consumed, but only the 417 of the valid frame are counted.
    EXPECT_EQ(counter.Count(stream.data(), stream.size()), stream.size());
    EXPECT_EQ(counter.Samples(), 1152u);
    EXPECT_EQ(counter.Bytes(), 417u);
  }
  CMpegAudioFrameCounter empty;
  // With no frame counted there is no ratio to apply, and -1 says so.
  EXPECT_EQ(empty.BytesForSamples(1152), -1);
  std::vector<BYTE> zeros(5000, 0);
  EXPECT_EQ(empty.Count(zeros.data(), zeros.size()), zeros.size());
  EXPECT_EQ(empty.Samples(), 0u);
}

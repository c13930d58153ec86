// The MPEG audio encoders on their own: a tone encoded in pieces, read back by
// the ffmpeg tool as Layer 1 or Layer 2 with the header the settings asked for.
#include "../src/codec/mpeg_audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The error stream is merged into the result, so the tests can require silence from the decoder. A
// failed start returns an empty string without setting *status.
std::string Shell(const std::string& cmd, int* status = nullptr) {
  std::string out;
  std::FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// One encoder setup with the codec name that ffprobe must report for it.
struct Case {
  const char* name;
  outside::MpegAudioConfig config;
  const char* codec;
  const char* layout;
};

using M = outside::MpegChannelMode;

class MpegAudio : public ::testing::TestWithParam<Case> {};

TEST_P(MpegAudio, ToneDecodesCleanlyWithItsHeader) {
  const Case& tc = GetParam();
  char tmpl[] = "/tmp/mpeg_audio_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  auto enc = outside::CreateMpegAudioEncoder(tc.config);
  ASSERT_NE(enc, nullptr);
  const int ch = enc->Channels(), rate = tc.config.sampleRate;
  const double seconds = 2.0;
  // Samples are interleaved, so the vector holds frames times channels: 2 s of stereo at 44100 Hz
  // make 176400 values.
  std::vector<int16_t> pcm(static_cast<size_t>(rate * seconds) * ch);
  // The first channel carries 1000 Hz and the second 1500 Hz. Swapped or mixed channels would
  // therefore upset the frequency measured below.
  for (size_t i = 0; i < pcm.size() / ch; ++i)
    for (int c = 0; c < ch; ++c)
      pcm[i * ch + c] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * (c ? 1500.0 : 1000.0) * i / rate));
  std::vector<uint8_t> out;
  // Pieces that are no multiple of a frame.
  for (size_t at = 0; at < pcm.size() / ch; at += 1000) {
    // n counts samples per channel, so a stereo piece of 1000 reads 2000 values. Layer 1 frames
    // hold 384 samples and Layer 2 frames 1152, which leaves the encoder with a partial frame to
    // carry between calls.
    size_t n = std::min<size_t>(1000, pcm.size() / ch - at);
    ASSERT_TRUE(enc->Encode(&pcm[at * ch], n, &out));
  }
  // Finish completes what the last piece left unfinished. The same vector went through every call
  // and is written out whole, so the encoder must append to it.
  ASSERT_TRUE(enc->Finish(&out));
  ASSERT_GT(out.size(), 100u);
  // The header of the first frame.
  EXPECT_EQ(out[0], 0xFF);
  // The second byte holds the last four sync bits, the version bit, two layer bits and the
  // protection bit; this mask takes the first five.
  EXPECT_EQ(out[1] & 0xF8, 0xF8);                                    // MPEG-1
  // Layer codes count downwards: 3 stands for Layer 1 and 2 for Layer 2.
  EXPECT_EQ((out[1] >> 1) & 3, tc.config.layer == 1 ? 3 : 2);       // layer code
  // The bit is inverted: 0 announces that a CRC follows the header.
  EXPECT_EQ(out[1] & 1, tc.config.errorProtection ? 0 : 1);
  EXPECT_EQ(out[2] & 1, tc.config.privateBit ? 1 : 0);
  // The enum values must equal the header's mode codes, as they are compared as numbers. For
  // L1JointCrc48 the last byte reads 01, two mode extension bits that are not checked, then 1, 1
  // and 01.
  EXPECT_EQ(out[3] >> 6, static_cast<int>(tc.config.mode));
  EXPECT_EQ((out[3] >> 3) & 1, tc.config.copyright ? 1 : 0);
  EXPECT_EQ((out[3] >> 2) & 1, tc.config.original ? 1 : 0);
  EXPECT_EQ(out[3] & 3, tc.config.emphasis);

  std::string file = dir + "/a.mpa";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), out.size());
  std::string probe = Shell("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate "
                            "-of default=nw=1 '" + file + "'");
  EXPECT_NE(probe.find(std::string("codec_name=") + tc.codec), std::string::npos) << probe;
  EXPECT_NE(probe.find("sample_rate=" + std::to_string(rate)), std::string::npos) << probe;
  EXPECT_NE(probe.find("channels=" + std::to_string(ch)), std::string::npos) << probe;
  int rc = 1;
  std::string raw = dir + "/a.raw";
  // The CRCs are checked too, except for joint-stereo Layer 1: its CRC covers
  // the shorter allocation of that mode, while the ffmpeg tool's check reads
  // as many allocation bits as plain stereo has.
  const bool crcCheckable = !(tc.config.layer == 1 && tc.config.mode == M::JointStereo);
  // The CRC option stands before -i because it applies to the input being decoded.
  std::string err = Shell(std::string("ffmpeg -v error ") + (crcCheckable ? "-err_detect crccheck " : "") + "-y -i '" +
                              file + "' -f s16le -acodec pcm_s16le '" + raw + "'",
                          &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(err, "") << "the decoder complained";
  std::ifstream f(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
  std::vector<int16_t> back(bytes.size() / 2);
  std::memcpy(back.data(), bytes.data(), back.size() * 2);
  // Up to 1152 samples per channel, one Layer 2 frame, may be missing. At 44100 Hz that still
  // leaves 87048, enough for the measuring window below, which ends at 77175.
  ASSERT_GE(back.size() / ch + 1152, static_cast<size_t>(rate * seconds));
  // Frequency (first channel) by crossings with hysteresis, and the level.
  int crossings = 0, side = 0;
  double energy = 0;
  // A quarter second is left out at both ends, so codec delay and edge effects do not disturb the
  // measurement. The remaining window is 1.5 s long.
  size_t from = rate / 4, to = static_cast<size_t>(rate * (seconds - 0.25));
  for (size_t i = from; i < to; ++i) {
    int v = back[i * ch];
    energy += double(v) * v;
    // Values between -1500 and 1500 count as neither side, so noise around zero adds no false
    // crossings. side remembers the last clear side, and the first one found is not counted.
    int now = v > 1500 ? 1 : v < -1500 ? -1 : 0;
    if (now && now != side) {
      if (side) ++crossings;
      side = now;
    }
  }
  // A sine crosses zero twice per period: about 3000 crossings in 1.5 s give 3000 / 2 / 1.5 = 1000
  // Hz.
  double frequency = crossings / 2.0 / (double(to - from) / rate);
  EXPECT_NEAR(frequency, 1000.0, 10.0);
  double rms = std::sqrt(energy / double(to - from));
  // A sine of amplitude 8000 has an RMS of about 5657, so levels from roughly 4525 to 6788 pass.
  EXPECT_NEAR(rms, 8000 / std::sqrt(2.0), 8000 / std::sqrt(2.0) * 0.2);
  Shell("rm -rf '" + dir + "'");
}

outside::MpegAudioConfig Config(int layer, int rate, outside::MpegChannelMode mode, int kbps, bool crc, bool copy,
                                bool orig, bool priv, int emphasis) {
  outside::MpegAudioConfig c;
  c.layer = layer;
  c.sampleRate = rate;
  c.mode = mode;
  c.bitrateKbps = kbps;
  c.errorProtection = crc;
  c.copyright = copy;
  c.original = orig;
  c.privateBit = priv;
  c.emphasis = emphasis;
  return c;
}

// Each layer meets all four channel modes, and the rates and flags vary among the cases. The case
// name becomes the test name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Layers, MpegAudio,
    ::testing::Values(Case{"L1Stereo44", Config(1, 44100, M::Stereo, 384, false, false, false, false, 0), "mp1", "stereo"},
                      Case{"L1JointCrc48", Config(1, 48000, M::JointStereo, 256, true, true, true, true, 1), "mp1", "stereo"},
                      Case{"L1Mono32", Config(1, 32000, M::Mono, 128, false, false, true, false, 3), "mp1", "mono"},
                      Case{"L1Dual44", Config(1, 44100, M::DualChannel, 448, true, false, false, true, 0), "mp1", "stereo"},
                      Case{"L2Stereo44", Config(2, 44100, M::Stereo, 192, false, false, false, false, 0), "mp2", "stereo"},
                      Case{"L2JointCrc48", Config(2, 48000, M::JointStereo, 224, true, true, true, false, 0), "mp2", "stereo"},
                      Case{"L2Mono32", Config(2, 32000, M::Mono, 96, false, true, false, false, 3), "mp2", "mono"},
                      Case{"L2Dual44", Config(2, 44100, M::DualChannel, 256, false, false, true, true, 0), "mp2", "stereo"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A rate outside the table moves to a neighbour: 100 goes to 96, the nearest. 144 lies midway
// between 128 and 160, and the expected result is the higher one.
TEST(MpegAudioBitrate, SnapsToTheLayersTables) {
  EXPECT_EQ(outside::SnapMpegAudioBitrate(1, M::Stereo, 448), 448);
  EXPECT_EQ(outside::SnapMpegAudioBitrate(1, M::Mono, 100), 96);
  EXPECT_EQ(outside::SnapMpegAudioBitrate(2, M::Mono, 144), 160);   // 144 is no Layer 2 rate
  EXPECT_EQ(outside::SnapMpegAudioBitrate(2, M::Mono, 384), 192);   // mono stops at 192
  EXPECT_EQ(outside::SnapMpegAudioBitrate(2, M::Stereo, 32), 64);   // stereo starts at 64
  // The factory answers null for settings it cannot encode: 22050 Hz is no MPEG-1 rate, and Layer
  // 3 is not offered.
  EXPECT_EQ(outside::CreateMpegAudioEncoder(Config(1, 22050, M::Stereo, 128, false, false, false, false, 0)), nullptr);
  EXPECT_EQ(outside::CreateMpegAudioEncoder(Config(3, 44100, M::Stereo, 128, false, false, false, false, 0)), nullptr);
}

}  // namespace

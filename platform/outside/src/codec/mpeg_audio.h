// MPEG-1 audio encoding for the MPEG audio filter: Layer 1 by the compact
// encoder of this folder, Layer 2 through libavcodec. Input is interleaved
// 16-bit PCM at the stream's own rate; the output is whole frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace outside {

enum class MpegChannelMode { Stereo = 0, JointStereo = 1, DualChannel = 2, Mono = 3 };

struct MpegAudioConfig {
  int layer = 2;            // 1 or 2
  int sampleRate = 44100;   // 32000, 44100 or 48000
  MpegChannelMode mode = MpegChannelMode::Stereo;
  int bitrateKbps = 192;    // snapped to the nearest rate the layer and mode allow
  bool errorProtection = false;
  bool copyright = false;
  bool original = false;
  bool privateBit = false;
  int emphasis = 0;         // 0 none, 1 50/15 microseconds, 3 CCITT J.17
};

class MpegAudioEncoder {
 public:
  virtual ~MpegAudioEncoder() = default;
  int Channels() const { return config_.mode == MpegChannelMode::Mono ? 1 : 2; }
  const MpegAudioConfig& Config() const { return config_; }
  // `samples` holds `frames` interleaved samples of Channels() channels.
  virtual bool Encode(const int16_t* samples, size_t frames, std::vector<uint8_t>* out) = 0;
  // Pads and writes the last frame, and whatever the codec still holds.
  virtual bool Finish(std::vector<uint8_t>* out) = 0;
  // Samples per channel in one frame.
  static constexpr int kLayer1Samples = 384;
  static constexpr int kLayer2Samples = 1152;

 protected:
  MpegAudioConfig config_;
};

// The bitrate of the table of `layer` that is nearest to `kbps` and allowed in `mode`.
int SnapMpegAudioBitrate(int layer, MpegChannelMode mode, int kbps);

// Null when the configuration cannot be encoded.
std::unique_ptr<MpegAudioEncoder> CreateMpegAudioEncoder(const MpegAudioConfig& config);

}  // namespace outside

// libavcodec decoders for the graph: packets stamped in 100-ns units go in,
// frames (video) or interleaved PCM (audio) come out with the same clock.
#pragma once

#include "ffmpeg_ptr.h"

#include <cstdint>
#include <vector>

namespace dsys {

struct VideoStreamParams {
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0;
  int height = 0;
  int bitsPerSample = 0;
  std::uint32_t fourcc = 0;
  std::vector<std::uint8_t> extradata;
};

class VideoDecoder {
 public:
  bool Open(const VideoStreamParams& params);
  bool IsOpen() const { return ctx_ != nullptr; }
  // false on a hard failure; damaged packets are passed over.
  bool Send(const std::uint8_t* data, int size, std::int64_t pts, bool key);
  bool Drain();  // end of stream: frames still held come out of Receive
  // 1 frame, 0 needs more input, -1 nothing more until Flush
  int Receive(AVFrame* frame);
  void Flush();
  // Pictures leave in another order than they came in (B-frames): the stamps
  // given back are the packets', reordered, not times of their own.
  bool Reorders() const { return ctx_ && ctx_->has_b_frames > 0; }

 private:
  CodecContextPtr ctx_;
  PacketPtr packet_;
};

struct AudioStreamParams {
  AVCodecID codec = AV_CODEC_ID_NONE;
  int sampleRate = 0;
  int channels = 0;
  int bitsPerSample = 0;
  int blockAlign = 0;
  std::int64_t bitRate = 0;
  std::vector<std::uint8_t> extradata;
};

// Decoded audio as 16-bit interleaved PCM at the source rate and channel count
// (8-bit unsigned sources stay 8-bit).
struct PcmChunk {
  std::int64_t pts = AV_NOPTS_VALUE;  // 100 ns of the first sample
  std::vector<std::uint8_t> bytes;
};

class AudioDecoder {
 public:
  bool Open(const AudioStreamParams& params);
  int OutputBits() const { return outBits_; }
  int Channels() const { return channels_; }
  int SampleRate() const { return rate_; }
  bool Send(const std::uint8_t* data, int size, std::int64_t pts);
  bool Drain();
  int Receive(PcmChunk* out);
  void Flush();

 private:
  CodecContextPtr ctx_;
  PacketPtr packet_;
  FramePtr frame_;
  SwrPtr swr_;
  int swrFormat_ = -1;
  int outBits_ = 16;
  int channels_ = 0;
  int rate_ = 0;
};

}  // namespace dsys

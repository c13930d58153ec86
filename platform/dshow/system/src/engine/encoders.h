// The video compressors offered to the graph: libavcodec encoders whose
// output AVI readers know, fed with the graph's bottom-up RGB frames.
#pragma once

#include "ffmpeg_ptr.h"
#include "rgb_image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dsys {

struct CompressorInfo {
  int id;                     // fixed place in the full list, whatever this build has
  const char* friendlyName;
  const char* encoder;        // libavcodec encoder name
  AVPixelFormat pixelFormat;  // what the encoder is fed
  bool temporal;              // has P frames (key-frame rate means something)
  bool hasQuality;
  double defaultQuality;      // 0..1
  int defaultKeyFrameRate;
  bool independent = false;   // no state from frame to frame: frames may be compressed side by side
};

// Those of this build's libavcodec, in a fixed order.
const std::vector<CompressorInfo>& AvailableCompressors();

struct EncoderSettings {
  int width = 0;
  int height = 0;
  RgbFormat input = RgbFormat::Rgb24;
  std::int64_t frameDuration = 0;  // 100 ns
  double quality = -1;             // < 0: the compressor's default
  int keyFrameRate = -1;           // < 0: default; 0 = only the first frame
  int pFramesPerKey = -1;
};

struct EncodedFrame {
  std::vector<std::uint8_t> bytes;
  bool key = false;
};

class VideoEncoder {
 public:
  bool Open(const CompressorInfo& info, const EncoderSettings& settings);
  std::uint32_t Fourcc() const { return fourcc_; }
  int BitCount() const { return bitCount_; }
  const std::vector<std::uint8_t>& Extradata() const { return extradata_; }
  // One bottom-up RGB frame in; frames never come out reordered, but may come
  // out later (append to `out`). A null frame drains the encoder.
  bool Encode(const std::uint8_t* rgb, std::vector<EncodedFrame>* out);
  // The same for a picture already in the encoder's layout (PictureFormat());
  // a null picture drains the encoder.
  bool EncodePicture(AVFrame* picture, std::vector<EncodedFrame>* out);
  AVPixelFormat PictureFormat() const { return ctx_ ? ctx_->pix_fmt : AV_PIX_FMT_NONE; }
  const EncoderSettings& Settings() const { return settings_; }

 private:
  bool Collect(std::vector<EncodedFrame>* out);

  CodecContextPtr ctx_;
  FramePtr frame_;
  PacketPtr packet_;
  ImageConverter convert_;
  EncoderSettings settings_;
  std::uint32_t fourcc_ = 0;
  int bitCount_ = 24;
  std::vector<std::uint8_t> extradata_;
  std::int64_t next_ = 0;
};

}  // namespace dsys

// libavformat over a ByteSource: streams in container order, packets stamped in
// 100-ns units from the start of the media, key-frame seeking.
#pragma once

#include "byte_source.h"
#include "ffmpeg_ptr.h"
#include "sniff.h"

#include <deque>
#include <string>
#include <vector>

namespace dsys {

enum class StreamKind { Video, Audio, Other };

struct StreamInfo {
  int index = 0;  // libavformat's stream index
  StreamKind kind = StreamKind::Other;
  const AVCodecParameters* par = nullptr;  // owned by the demuxer
  AVRational timeBase{1, 1};
  std::uint32_t fourcc = 0;      // video: container tag, or the usual AVI tag of the codec
  std::uint16_t formatTag = 0;   // audio: WAVEFORMATEX tag (1 PCM, 0x55 MP3, 0x50 MPEG ...)
  double fps = 0;
  std::int64_t frameDuration = 0;  // round(1e7 / fps)
  std::int64_t duration = 0;       // 100 ns
  // Uncompressed RGB as stored in the container (AVI BI_RGB): bits per pixel,
  // row order; 0 bits when the stream is not raw RGB.
  int rawRgbBits = 0;
  bool rawTopDown = false;
  bool pcm = false;  // integer PCM that needs no decoder
  int pcmSwap = 0;   // big-endian PCM: bytes of each sample to reverse into the WAVE order
};

struct DemuxPacket {
  int stream = -1;  // position in Streams()
  std::int64_t pts = AV_NOPTS_VALUE;  // 100 ns from the media start
  std::int64_t dts = AV_NOPTS_VALUE;
  std::int64_t duration = 0;
  bool key = false;
  PacketPtr packet;
};

class Demuxer {
 public:
  Demuxer() = default;
  ~Demuxer();
  Demuxer(const Demuxer&) = delete;
  Demuxer& operator=(const Demuxer&) = delete;

  // Fails (with a reason) on anything that is not media libavformat can read.
  bool Open(ByteSource* source, std::string* error = nullptr);
  ContainerKind Kind() const { return kind_; }
  const std::vector<StreamInfo>& Streams() const { return streams_; }
  std::int64_t Duration() const { return duration_; }

  // 1 packet, 0 end of data, negative on a read or parse error.
  int Read(DemuxPacket* out);
  // Positions so that the next packets of `stream` start at its key frame at or
  // before `time`; packets of that stream before the key frame are skipped.
  bool SeekKeyFrame(int stream, std::int64_t time);
  // Time of the key frame the last SeekKeyFrame found (its `time` when none).
  std::int64_t LastKeyTime() const { return lastKeyTime_; }

 private:
  int ReadRaw(DemuxPacket* out);
  void MeasureByPackets();
  bool SeekRaw(int stream, std::int64_t time);
  static int ReadCallback(void* opaque, std::uint8_t* buf, int size);
  static std::int64_t SeekCallback(void* opaque, std::int64_t offset, int whence);

  ByteSource* source_ = nullptr;
  std::int64_t position_ = 0;
  AVIOContext* io_ = nullptr;
  AVFormatContext* ctx_ = nullptr;
  ContainerKind kind_ = ContainerKind::Unknown;
  std::vector<StreamInfo> streams_;
  std::vector<int> streamOf_;  // libavformat index -> position in streams_
  std::int64_t start_ = 0;     // media start in AV_TIME_BASE
  std::int64_t waveData_ = -1; // a WAVE file's first sample byte
  std::int64_t duration_ = 0;
  std::deque<DemuxPacket> pending_;
  std::int64_t lastKeyTime_ = 0;
};

// Stream subtype helpers shared by the splitter and the decoders.
AVCodecID CodecFromFourcc(std::uint32_t fourcc);
AVCodecID CodecFromFormatTag(std::uint16_t tag);

}  // namespace dsys

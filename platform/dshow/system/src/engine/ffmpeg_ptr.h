// Owning holders for FFmpeg contexts, so every exit path frees them.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace dsys {

struct AvPacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct AvFrameFree {
  void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct AvCodecContextFree {
  void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct SwsFree {
  void operator()(SwsContext* p) const { sws_freeContext(p); }
};
struct SwrFree {
  void operator()(SwrContext* p) const { swr_free(&p); }
};
struct AvCodecParametersFree {
  void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};

using PacketPtr = std::unique_ptr<AVPacket, AvPacketFree>;
using FramePtr = std::unique_ptr<AVFrame, AvFrameFree>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, AvCodecParametersFree>;

// 100-ns units, the graph's clock.
constexpr AVRational kRefTimeBase{1, 10000000};
// Silence put before sound that starts late, and frames repeated over a gap in
// the picture, are bounded so that a damaged time stamp cannot make a huge buffer.
constexpr std::int64_t kMaxMadeUpSeconds = 60;

}  // namespace dsys

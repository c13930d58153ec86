/*
 * Offers the compressors that the linked libavcodec can run and wraps one of them as a
 * frame-by-frame encoder. Open sets up the codec context and derives the stream's fourcc, bit
 * count and extradata. Encode converts an RGB frame into the encoder's layout and passes it to
 * EncodePicture, which also takes pictures converted elsewhere; both gather finished packets
 * through Collect. Null input drains the encoder, and Open is needed again before more frames.
 */
#include "encoders.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/opt.h>
}

namespace dsys {
namespace {

const CompressorInfo kCandidates[] = {
    {0, "Motion JPEG", "mjpeg", AV_PIX_FMT_YUVJ420P, false, true, 0.85, 1, true},
    {1, "MPEG-4 Part 2", "mpeg4", AV_PIX_FMT_YUV420P, true, true, 0.85, 15},
    {2, "H.264", "libx264", AV_PIX_FMT_YUV420P, true, true, 0.75, 250},
    {3, "HuffYUV", "huffyuv", AV_PIX_FMT_RGB24, false, false, 1.0, 1},
    {4, "FFV1", "ffv1", AV_PIX_FMT_BGR0, false, false, 1.0, 1},
    {5, "Cinepak", "cinepak", AV_PIX_FMT_RGB24, true, false, 1.0, 12},
    {6, "Video-1", "msvideo1", AV_PIX_FMT_RGB555LE, true, false, 1.0, 30},
    {7, "Ut Video", "utvideo", AV_PIX_FMT_GBRP, false, false, 1.0, 1},
    {8, "ZMBV", "zmbv", AV_PIX_FMT_BGR0, true, false, 1.0, 300},
};

// A codec without a format list states no limits and is accepted; a list ends at AV_PIX_FMT_NONE.
bool Supports(const AVCodec* codec, AVPixelFormat format) {
  if (!codec->pix_fmts) return true;
  for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
    if (*p == format) return true;
  return false;
}

// Averages over subsampled planes, so YUV 4:2:0 gives 12; an unknown format falls back to 24.
int BitsOf(AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  const int bits = d ? av_get_bits_per_pixel(d) : 24;
  return bits > 0 ? bits : 24;
}

}  // namespace

// The list is built once, on the first call, so the reference stays valid for later callers.
const std::vector<CompressorInfo>& AvailableCompressors() {
  static const std::vector<CompressorInfo> list = [] {
    std::vector<CompressorInfo> out;
    for (const CompressorInfo& c : kCandidates) {
      const AVCodec* codec = avcodec_find_encoder_by_name(c.encoder);
      if (codec && Supports(codec, c.pixelFormat)) out.push_back(c);
    }
    return out;
  }();
  return list;
}

// ctx_ is set only at the end, so a failed Open on a new object leaves it null and Encode refuses
// to run.
bool VideoEncoder::Open(const CompressorInfo& info, const EncoderSettings& s) {
  const AVCodec* codec = avcodec_find_encoder_by_name(info.encoder);
  if (!codec || s.width <= 0 || s.height <= 0 || s.frameDuration <= 0) return false;
  CodecContextPtr ctx(avcodec_alloc_context3(codec));
  FramePtr frame(av_frame_alloc());
  PacketPtr pkt(av_packet_alloc());
  if (!ctx || !frame || !pkt) return false;
  ctx->width = s.width;
  ctx->height = s.height;
  ctx->pix_fmt = info.pixelFormat;
  // The frame clock of the stream: one tick per frame, so no encoder reorders or drops.
  AVRational rate = av_d2q(1e7 / double(s.frameDuration), 1000000);
  // A frameDuration of 400000 (100-ns units) gives a rate of 25 and a time base of 1/25, matching
  // the pts count 0, 1, 2 in EncodePicture.
  ctx->time_base = av_inv_q(rate);
  ctx->framerate = rate;
  ctx->max_b_frames = 0;
  ctx->has_b_frames = 0;
  // Frame threading would hold packets back for several frames.
  ctx->thread_count = 1;
  if (info.temporal) {
    // Negative takes the compressor's default and 0 means practically no key frames after the
    // first: for H.264, -1 gives 250, 0 gives 100000 and 30 stays 30.
    const int gop = s.keyFrameRate < 0 ? info.defaultKeyFrameRate : (s.keyFrameRate == 0 ? 100000 : s.keyFrameRate);
    ctx->gop_size = gop;
    ctx->keyint_min = 1;
  }
  const double q = s.quality < 0 ? info.defaultQuality : std::clamp(s.quality, 0.0, 1.0);
  AVDictionary* options = nullptr;
  // An asked key-frame spacing is kept exactly: no extra key frames at scene cuts.
  if (info.temporal && s.keyFrameRate >= 0) {
    if (std::strcmp(info.encoder, "libx264") == 0) av_dict_set(&options, "sc_threshold", "0", 0);
    else if (std::strcmp(info.encoder, "mpeg4") == 0) av_dict_set(&options, "sc_threshold", "1000000000", 0);
  }
  if (info.hasQuality) {
    if (std::strcmp(info.encoder, "libx264") == 0) {
      // Quality 1 maps to crf 0 and quality 0 to 51; the default 0.75 gives 12.75, rounded to 13.
      av_dict_set(&options, "crf", std::to_string(int(std::lround(51.0 * (1.0 - q)))).c_str(), 0);
      av_dict_set(&options, "tune", "zerolatency", 0);
      av_dict_set(&options, "preset", "veryfast", 0);
    } else {
      ctx->flags |= AV_CODEC_FLAG_QSCALE;
      // Quality runs from quantiser 31 at 0 to 2 at 1, scaled to lambda units: 0.85 gives 6.35,
      // times 118 is 749.
      ctx->global_quality = int(std::lround((2.0 + (1.0 - q) * 29.0) * FF_QP2LAMBDA));
      if (std::strcmp(info.encoder, "mjpeg") == 0) ctx->color_range = AVCOL_RANGE_JPEG;
    }
  }
  const int rc = avcodec_open2(ctx.get(), codec, &options);
  // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed before the
  // result is tested.
  av_dict_free(&options);
  if (rc < 0) return false;

  frame->format = ctx->pix_fmt;
  frame->width = s.width;
  frame->height = s.height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return false;

  const AVCodecTag* tags[] = {avformat_get_riff_video_tags(), nullptr};
  // Read after opening, when the codec may have set its own tag; otherwise the RIFF table decides,
  // and a codec with no tag there is refused.
  fourcc_ = ctx->codec_tag ? ctx->codec_tag : av_codec_get_tag(tags, codec->id);
  if (!fourcc_) return false;
  bitCount_ = ctx->bits_per_coded_sample > 0 ? ctx->bits_per_coded_sample : BitsOf(ctx->pix_fmt);
  if (ctx->extradata && ctx->extradata_size > 0)
    extradata_.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
  settings_ = s;
  ctx_ = std::move(ctx);
  frame_ = std::move(frame);
  packet_ = std::move(pkt);
  next_ = 0;
  return true;
}

// Needing more input and being fully drained both end the loop normally; packets are appended to
// what out already holds.
bool VideoEncoder::Collect(std::vector<EncodedFrame>* out) {
  for (;;) {
    const int rc = avcodec_receive_packet(ctx_.get(), packet_.get());
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) return false;
    EncodedFrame e;
    e.bytes.assign(packet_->data, packet_->data + packet_->size);
    e.key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    out->push_back(std::move(e));
    av_packet_unref(packet_.get());
  }
}

bool VideoEncoder::Encode(const std::uint8_t* rgb, std::vector<EncodedFrame>* out) {
  if (!ctx_) return false;
  if (!rgb) return EncodePicture(nullptr, out);
  // The encoder may still reference the last picture's buffer, in which case the frame gets a new
  // one before it is overwritten.
  if (av_frame_make_writable(frame_.get()) < 0) return false;
  ImageView src = BottomUpRgb(settings_.input, const_cast<std::uint8_t*>(rgb), settings_.width, settings_.height);
  if (!convert_.Convert(src, FrameView(frame_.get()))) return false;
  return EncodePicture(frame_.get(), out);
}

bool VideoEncoder::EncodePicture(AVFrame* picture, std::vector<EncodedFrame>* out) {
  if (!ctx_) return false;
  if (!picture) {
    avcodec_send_frame(ctx_.get(), nullptr);
    return Collect(out);
  }
  // The encoder sees only this counter, one tick per frame; the caller's times stay outside.
  picture->pts = next_++;
  picture->pict_type = AV_PICTURE_TYPE_NONE;
  // A fixed quantiser is read from each frame.
  if (ctx_->flags & AV_CODEC_FLAG_QSCALE) picture->quality = ctx_->global_quality;
  if (avcodec_send_frame(ctx_.get(), picture) < 0) return false;
  return Collect(out);
}

}  // namespace dsys

/*
 * Feeds compressed packets to libavcodec and takes decoded frames or PCM back. Open builds
 * everything in locals and moves it into the members at the end, so a failed Open leaves the
 * decoder as it was. After each Send, Receive has to be called until it stops returning 1, because
 * a decoder with output waiting may not accept the next packet. Drain marks the end of the input,
 * and Flush must follow before new packets can go in.
 */
#include "decoders.h"

#include <cstring>

namespace dsys {
namespace {

bool CopyExtradata(AVCodecContext* ctx, const std::vector<std::uint8_t>& extra) {
  if (extra.empty()) return true;
  // The context frees this buffer itself, so it must come from libav's allocator. The zeroed
  // padding is required because bit readers may run past the end of the data.
  ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!ctx->extradata) return false;
  std::memcpy(ctx->extradata, extra.data(), extra.size());
  ctx->extradata_size = int(extra.size());
  return true;
}

bool SendPacket(AVCodecContext* ctx, AVPacket* pkt, const std::uint8_t* data, int size, std::int64_t pts,
                bool key) {
  av_packet_unref(pkt);
  // The packet gets its own padded copy, so the caller's data need only live for this call.
  if (av_new_packet(pkt, size) < 0) return false;
  std::memcpy(pkt->data, data, std::size_t(size));
  pkt->pts = pts;
  pkt->dts = AV_NOPTS_VALUE;
  if (key) pkt->flags |= AV_PKT_FLAG_KEY;
  const int rc = avcodec_send_packet(ctx, pkt);
  av_packet_unref(pkt);
  // A damaged packet is skipped; only a decoder that cannot take input fails.
  return rc != AVERROR(ENOMEM);
}

}  // namespace

bool VideoDecoder::Open(const VideoStreamParams& p) {
  const AVCodec* codec = avcodec_find_decoder(p.codec);
  if (!codec || p.width <= 0 || p.height <= 0) return false;
  CodecContextPtr ctx(avcodec_alloc_context3(codec));
  PacketPtr pkt(av_packet_alloc());
  if (!ctx || !pkt) return false;
  // Some codecs do not carry the picture size in their data, so the container's values are set
  // before the codec opens.
  ctx->width = p.width;
  ctx->height = p.height;
  ctx->coded_width = p.width;
  ctx->coded_height = p.height;
  ctx->bits_per_coded_sample = p.bitsPerSample;
  ctx->codec_tag = p.fourcc;
  ctx->pkt_timebase = kRefTimeBase;
  ctx->thread_count = 0;  // as many as the decoder likes
  if (!CopyExtradata(ctx.get(), p.extradata)) return false;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return false;
  ctx_ = std::move(ctx);
  packet_ = std::move(pkt);
  return true;
}

bool VideoDecoder::Send(const std::uint8_t* data, int size, std::int64_t pts, bool key) {
  // Empty input counts as success but is not passed on, since libavcodec takes an empty packet for
  // the end of the stream.
  if (!ctx_ || !data || size <= 0) return ctx_ != nullptr;
  return SendPacket(ctx_.get(), packet_.get(), data, size, pts, key);
}

bool VideoDecoder::Drain() { return ctx_ && avcodec_send_packet(ctx_.get(), nullptr) >= 0; }

int VideoDecoder::Receive(AVFrame* frame) {
  if (!ctx_) return -1;
  const int rc = avcodec_receive_frame(ctx_.get(), frame);
  if (rc >= 0) return 1;
  if (rc == AVERROR(EAGAIN)) return 0;
  // The end of the stream and a decoding error both end up here.
  return -1;
}

void VideoDecoder::Flush() {
  if (ctx_) avcodec_flush_buffers(ctx_.get());
}

bool AudioDecoder::Open(const AudioStreamParams& p) {
  const AVCodec* codec = avcodec_find_decoder(p.codec);
  if (!codec || p.sampleRate <= 0 || p.channels <= 0) return false;
  CodecContextPtr ctx(avcodec_alloc_context3(codec));
  PacketPtr pkt(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!ctx || !pkt || !frame) return false;
  ctx->sample_rate = p.sampleRate;
  // The parameters give only a channel count, so the usual layout for that count is assumed.
  av_channel_layout_default(&ctx->ch_layout, p.channels);
  ctx->bits_per_coded_sample = p.bitsPerSample;
  ctx->block_align = p.blockAlign;
  ctx->bit_rate = p.bitRate;
  // libavcodec needs the unit of the timestamps to move them when it drops samples at the start.
  ctx->pkt_timebase = kRefTimeBase;
  if (!CopyExtradata(ctx.get(), p.extradata)) return false;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return false;
  // Sources deeper than 16 bits are reduced to 16; only unsigned 8-bit PCM keeps its width.
  outBits_ = p.codec == AV_CODEC_ID_PCM_U8 ? 8 : 16;
  channels_ = p.channels;
  rate_ = p.sampleRate;
  ctx_ = std::move(ctx);
  packet_ = std::move(pkt);
  frame_ = std::move(frame);
  return true;
}

bool AudioDecoder::Send(const std::uint8_t* data, int size, std::int64_t pts) {
  if (!ctx_ || !data || size <= 0) return ctx_ != nullptr;
  return SendPacket(ctx_.get(), packet_.get(), data, size, pts, true);
}

bool AudioDecoder::Drain() { return ctx_ && avcodec_send_packet(ctx_.get(), nullptr) >= 0; }

int AudioDecoder::Receive(PcmChunk* out) {
  if (!ctx_) return -1;
  for (;;) {
    const int rc = avcodec_receive_frame(ctx_.get(), frame_.get());
    if (rc == AVERROR(EAGAIN)) return 0;
    if (rc < 0) return -1;
    AVFrame* f = frame_.get();
    // A stream whose layout or rate changes midway keeps its first format.
    if (f->sample_rate != rate_ || f->ch_layout.nb_channels != channels_ || f->nb_samples <= 0) {
      av_frame_unref(f);
      continue;
    }
    const AVSampleFormat want = outBits_ == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
    // Built at the first frame, when the decoder's sample format is known, and again if that
    // format changes. Layout and rate are the same on both sides, so only the sample format and
    // interleaving change and the output never needs more samples than the input.
    if (!swr_ || swrFormat_ != f->format) {
      SwrContext* s = nullptr;
      AVChannelLayout layout{};
      av_channel_layout_default(&layout, channels_);
      if (swr_alloc_set_opts2(&s, &layout, want, rate_, &layout, AVSampleFormat(f->format), rate_, 0, nullptr) < 0 ||
          swr_init(s) < 0) {
        swr_free(&s);
        av_frame_unref(f);
        return -1;
      }
      swr_.reset(s);
      swrFormat_ = f->format;
    }
    const int bytesPerFrame = channels_ * (outBits_ / 8);
    // For example, 1152 samples of 16-bit stereo take 1152 * 4 = 4608 bytes.
    out->bytes.resize(std::size_t(f->nb_samples) * bytesPerFrame);
    std::uint8_t* dst[1] = {out->bytes.data()};
    const int got = swr_convert(swr_.get(), dst, f->nb_samples, const_cast<const std::uint8_t**>(f->extended_data),
                                f->nb_samples);
    // Taken before the unref below, which resets the frame's fields.
    out->pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    av_frame_unref(f);
    if (got <= 0) continue;
    // Cut to what was really converted, so the chunk's size gives the true sample count.
    out->bytes.resize(std::size_t(got) * bytesPerFrame);
    return 1;
  }
}

void AudioDecoder::Flush() {
  if (ctx_) avcodec_flush_buffers(ctx_.get());
}

}  // namespace dsys

// Layer 2 through libavcodec (libtwolame where the build has it, for the
// channel modes and header flags; its own mp2 encoder otherwise), and the
// choice between the layers.
#include "mpeg_audio.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace outside {

// Declared at this scope rather than in the unnamed namespace below, because its definition needs
// external linkage to be reached from here.
std::unique_ptr<MpegAudioEncoder> CreateLayer1Encoder(const MpegAudioConfig& config);

namespace {

// Both tables hold 14 rates in ascending order. SnapMpegAudioBitrate counts on the 14 and, for
// equal distances, on its own test rather than on the order.
const int kLayer1[] = {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
const int kLayer2[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};

class Layer2Encoder : public MpegAudioEncoder {
 public:
  explicit Layer2Encoder(const MpegAudioConfig& c) { config_ = c; }
  ~Layer2Encoder() override {
    // Each of these calls accepts a pointer that is still null, so an Open that gave up half way
    // is cleaned up here too.
    avcodec_free_context(&ctx_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
  }

  bool Open() {
    const AVCodec* codec = avcodec_find_encoder_by_name("libtwolame");
    // Remembered because it decides who sets the header flags: the codec's options in Open, or
    // PatchHeader afterwards.
    twolame_ = codec != nullptr;
    if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_MP2);
    if (!codec) return false;
    ctx_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!ctx_ || !frame_ || !packet_) return false;
    ctx_->sample_rate = config_.sampleRate;
    ctx_->sample_fmt = AV_SAMPLE_FMT_S16;
    // The codec counts in bits per second, so 192 becomes 192000.
    ctx_->bit_rate = static_cast<int64_t>(config_.bitrateKbps) * 1000;
    av_channel_layout_default(&ctx_->ch_layout, Channels());
    if (twolame_) {
      // The enum's numbers go to the option unchanged, so MpegChannelMode must keep its values.
      av_opt_set_int(ctx_->priv_data, "mode", static_cast<int>(config_.mode), 0);
      av_opt_set_int(ctx_->priv_data, "error_protection", config_.errorProtection, 0);
      av_opt_set_int(ctx_->priv_data, "copyright", config_.copyright, 0);
      av_opt_set_int(ctx_->priv_data, "original", config_.original, 0);
    }
    if (avcodec_open2(ctx_, codec, nullptr) < 0) return false;
    // Send always hands over 1152 samples per channel, so a codec with another frame size is
    // refused here.
    return ctx_->frame_size == kLayer2Samples;
  }

  // Gathers input until whole frames are there and appends their packets to `out`, which is not
  // cleared. For 3000 stereo samples per channel, 6000 values arrive, two frames of 2304 are sent
  // and 1392 values wait for the next call or for Finish.
  bool Encode(const int16_t* samples, size_t frames, std::vector<uint8_t>* out) override {
    const int ch = Channels();
    pending_.insert(pending_.end(), samples, samples + frames * ch);
    size_t offset = 0;
    while (pending_.size() - offset >= static_cast<size_t>(kLayer2Samples * ch)) {
      if (!Send(&pending_[offset], out)) return false;
      offset += kLayer2Samples * ch;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
  }

  // Fills a partial frame with silence, then sends the null frame that puts the codec into
  // draining. The codec takes no more input after that, so this is the last call on the encoder.
  bool Finish(std::vector<uint8_t>* out) override {
    if (!pending_.empty()) {
      pending_.resize(static_cast<size_t>(kLayer2Samples) * Channels(), 0);
      if (!Send(pending_.data(), out)) return false;
      pending_.clear();
    }
    if (avcodec_send_frame(ctx_, nullptr) < 0) return false;
    return Drain(out);
  }

 private:
  bool Send(const int16_t* samples, std::vector<uint8_t>* out) {
    // The codec may still hold a reference to the previous buffer, so each frame gets a new one.
    // Unref also clears the fields, and the sample count, format and layout must be set again
    // before av_frame_get_buffer can size the buffer.
    av_frame_unref(frame_);
    frame_->nb_samples = kLayer2Samples;
    frame_->format = ctx_->sample_fmt;
    frame_->sample_rate = ctx_->sample_rate;
    if (av_channel_layout_copy(&frame_->ch_layout, &ctx_->ch_layout) < 0) return false;
    if (av_frame_get_buffer(frame_, 0) < 0) return false;
    std::memcpy(frame_->data[0], samples, sizeof(int16_t) * kLayer2Samples * Channels());
    frame_->pts = pts_;
    pts_ += kLayer2Samples;
    if (avcodec_send_frame(ctx_, frame_) < 0) return false;
    return Drain(out);
  }

  bool Drain(std::vector<uint8_t>* out) {
    for (;;) {
      int rc = avcodec_receive_packet(ctx_, packet_);
      // EAGAIN means the codec wants more input, EOF that it is drained after Finish; both are
      // normal ends.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) return false;
      // An index and not a pointer, since the insert may move the vector's storage.
      size_t at = out->size();
      out->insert(out->end(), packet_->data, packet_->data + packet_->size);
      if (packet_->size >= 4) PatchHeader(&(*out)[at]);
      av_packet_unref(packet_);
    }
  }

  // The header bits that do not change the coding but that the encoder may
  // not set itself: private bit, emphasis, and the flags for the mp2 encoder.
  // With a CRC in the frame the protected header bytes stay as written.
  void PatchHeader(uint8_t* h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || !(h[1] & 1)) return;
    h[2] = static_cast<uint8_t>((h[2] & ~1u) | (config_.privateBit ? 1u : 0u));
    uint8_t last = static_cast<uint8_t>(h[3] & ~0x03u);
    last |= static_cast<uint8_t>(config_.emphasis & 3);
    if (!twolame_) {
      last = static_cast<uint8_t>((last & ~0x0Cu) | (config_.copyright ? 0x08 : 0) | (config_.original ? 0x04 : 0));
      // Dual channel is coded as stereo is; the header says which it is.
      if (config_.mode == MpegChannelMode::DualChannel) last = static_cast<uint8_t>((last & 0x3F) | 0x80);
    }
    h[3] = last;
  }

  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  // Interleaved input not yet encoded; after a successful Encode it is shorter than one frame.
  std::vector<int16_t> pending_;
  bool twolame_ = false;
  int64_t pts_ = 0;
};

}  // namespace

int SnapMpegAudioBitrate(int layer, MpegChannelMode mode, int kbps) {
  const int* table = layer == 1 ? kLayer1 : kLayer2;
  int best = -1;
  for (int i = 0; i < 14; ++i) {
    int b = table[i];
    if (layer == 2) {
      // Layer 2 allows 32 to 192 kbit/s in mono and 64 to 384 otherwise.
      if (mode == MpegChannelMode::Mono && b > 192) continue;
      if (mode != MpegChannelMode::Mono && (b < 64 || b == 80)) continue;
    }
    // The first allowed rate is taken as it comes, and a tie goes to the higher one. For Layer 2
    // stereo, 80 is not allowed and lies 16 from both 64 and 96, so the result is 96.
    if (best < 0 || std::abs(b - kbps) < std::abs(best - kbps) || (std::abs(b - kbps) == std::abs(best - kbps) && b > best))
      best = b;
  }
  return best;
}

std::unique_ptr<MpegAudioEncoder> CreateMpegAudioEncoder(const MpegAudioConfig& in) {
  // The copy carries the snapped bitrate, so Config() of a Layer 2 encoder reports the rate really
  // used and not the one asked for.
  MpegAudioConfig c = in;
  if (c.layer != 1 && c.layer != 2) return nullptr;
  if (c.sampleRate != 32000 && c.sampleRate != 44100 && c.sampleRate != 48000) return nullptr;
  if (c.emphasis != 0 && c.emphasis != 1 && c.emphasis != 3) return nullptr;
  c.bitrateKbps = SnapMpegAudioBitrate(c.layer, c.mode, c.bitrateKbps);
  if (c.layer == 1) return CreateLayer1Encoder(c);
  auto e = std::make_unique<Layer2Encoder>(c);
  if (!e->Open()) return nullptr;
  return e;
}

}  // namespace outside

// The conversions behind streams: PCM to PCM through libswresample, PCM to a
// codec through libavcodec's encoders.
#include "internal.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace acm_impl {

namespace {

// Converts a stream's PCM into other PCM or into codec packets, one converter object per stream.
// The two factories at the end build an object, open its library context and hand it out as a
// Converter, or return null when opening fails. Convert takes whole source blocks, feeds them to
// the library and appends what comes back to the caller's vector. Samples short of a codec frame
// wait in the encoder's pending buffer for a later call or the end flag. After a successful end
// the object can start another stream. The deleters let unique_ptr release the FFmpeg objects.
struct CodecContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrDeleter {
  void operator()(SwrContext* s) const { swr_free(&s); }
};

// ---------------------------------------------------------------- PCM
class PcmConverter : public Converter {
 public:
  PcmConverter(const WAVEFORMATEX& src, const WAVEFORMATEX& dst) : src_(src), dst_(dst) {}

  bool Open() {
    AVChannelLayout in{}, out{};
    av_channel_layout_default(&in, src_.nChannels);
    av_channel_layout_default(&out, dst_.nChannels);
    SwrContext* s = nullptr;
    int rc = swr_alloc_set_opts2(&s, &out, Format(dst_), static_cast<int>(dst_.nSamplesPerSec), &in, Format(src_),
                                 static_cast<int>(src_.nSamplesPerSec), 0, nullptr);
    // swr_alloc_set_opts2 copies both layouts into the context, so the local ones are released
    // here whether it succeeded or not.
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (rc < 0 || !s) return false;
    swr_.reset(s);
    return swr_init(swr_.get()) >= 0;
  }

  // Input is cut to whole blocks: 4099 bytes of 16-bit stereo are 1024 frames, so *used becomes
  // 4096 and the last 3 bytes stay with the caller. The end flag also works with no input, because
  // the flush is a separate Run.
  bool Convert(const BYTE* src, DWORD length, bool end, std::vector<BYTE>* out, DWORD* used) override {
    int inSamples = static_cast<int>(length / src_.nBlockAlign);
    *used = static_cast<DWORD>(inSamples) * src_.nBlockAlign;
    if (inSamples > 0 && !Run(src, inSamples, out)) return false;
    if (end) {
      // A null source with a count of 0 makes swr_convert release the samples its filter still
      // holds. It has to come before Reset, which would discard them.
      if (!Run(nullptr, 0, out)) return false;
      return Reset();
    }
    return true;
  }

  bool Reset() override {
    // Closing drops buffered samples but keeps the options set in Open, so swr_init can start over
    // on the same context.
    swr_close(swr_.get());
    return swr_init(swr_.get()) >= 0;
  }

  DWORD DestinationFor(DWORD sourceBytes) const override {
    unsigned long long frames = sourceBytes / src_.nBlockAlign;
    // Rounds up to whole output frames, in 64 bits so that the product cannot wrap. For 44100 Hz
    // 16-bit stereo to 22050 Hz 8-bit mono, 25212 bytes are 6303 frames, which give 3152 and with
    // the reserve 3216 bytes.
    unsigned long long outFrames = (frames * dst_.nSamplesPerSec + src_.nSamplesPerSec - 1) / src_.nSamplesPerSec;
    // Room for what the resampler holds back from earlier calls.
    if (dst_.nSamplesPerSec != src_.nSamplesPerSec) outFrames += 64;
    return static_cast<DWORD>(std::min<unsigned long long>(outFrames * dst_.nBlockAlign, 0xFFFFFFFFull));
  }
  DWORD SourceFor(DWORD destBytes) const override {
    unsigned long long frames = destBytes / dst_.nBlockAlign;
    // The division comes before the block size is applied, so the result is a whole number of
    // source blocks. For the same pair of formats 1000 destination bytes give 2000 source frames,
    // or 8000 bytes.
    return static_cast<DWORD>(
        std::min<unsigned long long>(frames * src_.nSamplesPerSec / dst_.nSamplesPerSec * src_.nBlockAlign, 0xFFFFFFFFull));
  }

 private:
  // WAV stores 8-bit samples unsigned and 16-bit samples signed. Any width other than 8 is taken
  // as 16, so the formats must have passed IsValidPcm.
  static AVSampleFormat Format(const WAVEFORMATEX& w) { return w.wBitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16; }

  bool Run(const BYTE* src, int inSamples, std::vector<BYTE>* out) {
    // An upper bound that includes what the context has buffered. The vector grows by this much
    // and is cut back to the count swr_convert reports.
    int room = swr_get_out_samples(swr_.get(), inSamples);
    if (room < 0) return false;
    if (room == 0) return true;
    size_t at = out->size();
    out->resize(at + static_cast<size_t>(room) * dst_.nBlockAlign);
    // Taken after the resize, because growing the vector may move its storage.
    uint8_t* outPlane = out->data() + at;
    const uint8_t* inPlane = src;
    int got = swr_convert(swr_.get(), &outPlane, room, src ? &inPlane : nullptr, inSamples);
    if (got < 0) {
      // Gives the vector its old length back, so a failed call leaves no unfilled bytes behind the
      // earlier output.
      out->resize(at);
      return false;
    }
    out->resize(at + static_cast<size_t>(got) * dst_.nBlockAlign);
    return true;
  }

  WAVEFORMATEX src_, dst_;
  std::unique_ptr<SwrContext, SwrDeleter> swr_;
};

// ---------------------------------------------------------------- encoders
class EncoderConverter : public Converter {
 public:
  // Copies the destination record with its extra bytes, because FrameSamples later reads
  // wSamplesPerBlock from behind the basic header.
  EncoderConverter(const WAVEFORMATEX& src, const WAVEFORMATEX* dst)
      : src_(src), dst_(reinterpret_cast<const BYTE*>(dst), reinterpret_cast<const BYTE*>(dst) + FormatBytes(dst)) {}

  bool Open() {
    ctx_.reset();
    const WAVEFORMATEX* d = Dst();
    const AVCodec* codec = nullptr;
    switch (d->wFormatTag) {
      case WAVE_FORMAT_IMA_ADPCM: codec = avcodec_find_encoder(AV_CODEC_ID_ADPCM_IMA_WAV); break;
      case WAVE_FORMAT_ADPCM: codec = avcodec_find_encoder(AV_CODEC_ID_ADPCM_MS); break;
      case WAVE_FORMAT_ALAW: codec = avcodec_find_encoder(AV_CODEC_ID_PCM_ALAW); break;
      case WAVE_FORMAT_MULAW: codec = avcodec_find_encoder(AV_CODEC_ID_PCM_MULAW); break;
      case WAVE_FORMAT_GSM610: codec = avcodec_find_encoder_by_name("libgsm_ms"); break;
      case WAVE_FORMAT_MPEGLAYER3: codec = avcodec_find_encoder_by_name("libmp3lame"); break;
      default: break;
    }
    if (!codec) return false;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) return false;
    ctx_.reset(c);
    c->sample_rate = static_cast<int>(d->nSamplesPerSec);
    av_channel_layout_default(&c->ch_layout, d->nChannels);
    planar_ = false;
    c->sample_fmt = AV_SAMPLE_FMT_S16;
    // Packed S16 is preferred because the source is already interleaved that way. S16P is the
    // fallback and makes Encode split the channels; a codec with neither is refused, as nothing
    // here converts to another sample type.
    if (codec->sample_fmts) {
      bool hasPacked = false, hasPlanar = false;
      for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        hasPacked = hasPacked || *f == AV_SAMPLE_FMT_S16;
        hasPlanar = hasPlanar || *f == AV_SAMPLE_FMT_S16P;
      }
      if (!hasPacked && hasPlanar) {
        c->sample_fmt = AV_SAMPLE_FMT_S16P;
        planar_ = true;
      } else if (!hasPacked) {
        return false;
      }
    }
    if (d->wFormatTag == WAVE_FORMAT_IMA_ADPCM || d->wFormatTag == WAVE_FORMAT_ADPCM) {
      // The encoder must cut blocks of the size the destination record promises. It derives
      // frame_size from this option while opening, so the option is set before avcodec_open2.
      av_opt_set_int(c->priv_data, "block_size", d->nBlockAlign, 0);
      c->bits_per_coded_sample = 4;
    }
    // The libgsm wrapper refuses rates other than 8000 Hz at the default compliance level, and the
    // GSM driver also lists 11025, 22050 and 44100.
    if (d->wFormatTag == WAVE_FORMAT_GSM610) c->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    if (d->wFormatTag == WAVE_FORMAT_MPEGLAYER3) c->bit_rate = static_cast<int64_t>(d->nAvgBytesPerSec) * 8;
    if (avcodec_open2(c, codec, nullptr) < 0) return false;
    // frame_size is filled in by opening the codec. When it stays 0, anySize_ makes Convert pass
    // on whatever has gathered, and the 1024 is not used to cut frames.
    frameSamples_ = c->frame_size > 0 ? c->frame_size : 1024;
    anySize_ = c->frame_size <= 0;
    variableFrame_ = c->frame_size <= 0 || (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    smallLast_ = (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    if (!frame_) frame_.reset(av_frame_alloc());
    if (!packet_) packet_.reset(av_packet_alloc());
    pending_.clear();
    pts_ = 0;
    return frame_ && packet_;
  }

  // Appends the new samples to pending_, encodes the full frames and keeps the rest. With GSM at
  // 320 samples, a call with 1145 mono samples encodes 3 frames and keeps 185; another 1145 make
  // 1330, so 4 frames go out and 50 stay. *used counts the held samples as consumed.
  bool Convert(const BYTE* src, DWORD length, bool end, std::vector<BYTE>* out, DWORD* used) override {
    // The context is gone after an end or a Reset, and Open then also clears pending_ and restarts
    // the timestamps.
    if (!ctx_ && !Open()) return false;
    const size_t ch = src_.nChannels;
    size_t samples = length / src_.nBlockAlign;
    *used = static_cast<DWORD>(samples * src_.nBlockAlign);
    size_t at = pending_.size();
    pending_.resize(at + samples * ch);
    // The guard matters: without new samples, index at would lie one past the end of the vector.
    if (samples) std::memcpy(&pending_[at], src, samples * src_.nBlockAlign);
    size_t offset = 0;
    // A codec without a frame size (G.711) takes everything at once.
    if (anySize_ && !pending_.empty()) {
      if (!Encode(pending_.data(), static_cast<int>(pending_.size() / ch), out)) return false;
      offset = pending_.size();
    }
    while (!anySize_ && (pending_.size() - offset) / ch >= static_cast<size_t>(frameSamples_)) {
      if (!Encode(&pending_[offset], frameSamples_, out)) return false;
      offset += frameSamples_ * ch;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
    if (!end) return true;
    if (!pending_.empty()) {
      int left = static_cast<int>(pending_.size() / ch);
      // An encoder that accepts neither variable frames nor a short last one needs a full frame,
      // so 50 leftover GSM samples become 320.
      if (!variableFrame_ && !smallLast_) {
        pending_.resize(static_cast<size_t>(frameSamples_) * ch, 0);  // silence fills the last block
        left = frameSamples_;
      }
      if (!Encode(pending_.data(), left, out)) return false;
      pending_.clear();
    }
    // A null frame tells the encoder that the input is over, and Drain then collects the packets
    // it delayed.
    if (avcodec_send_frame(ctx_.get(), nullptr) < 0) return false;
    if (!Drain(out)) return false;
    // The stream converts again after its end: a new encoder starts then.
    ctx_.reset();
    return true;
  }

  bool Reset() override {
    pending_.clear();
    ctx_.reset();
    return true;
  }

  DWORD DestinationFor(DWORD sourceBytes) const override {
    unsigned long long samples = sourceBytes / src_.nBlockAlign;
    const WAVEFORMATEX* d = Dst();
    // G.711 makes one byte of each 16-bit sample, so the result is at most half the source and
    // needs no clamp.
    if (d->wFormatTag == WAVE_FORMAT_ALAW || d->wFormatTag == WAVE_FORMAT_MULAW) return static_cast<DWORD>(samples * d->nBlockAlign);
    unsigned long long perFrame = FrameSamples(), frameBytes = MaxFrameBytes();
    // Whole frames of this source plus one held back earlier, and the encoder's delay.
    unsigned long long frames = samples / perFrame + 2 + (d->wFormatTag == WAVE_FORMAT_MPEGLAYER3 ? 3 : 0);
    return static_cast<DWORD>(std::min<unsigned long long>(frames * frameBytes, 0xFFFFFFFFull));
  }
  // Counts the whole codec frames that fit and returns the source for them, so a buffer smaller
  // than one frame gives 0.
  DWORD SourceFor(DWORD destBytes) const override {
    const WAVEFORMATEX* d = Dst();
    if (d->wFormatTag == WAVE_FORMAT_ALAW || d->wFormatTag == WAVE_FORMAT_MULAW)
      return destBytes / d->nBlockAlign * src_.nBlockAlign;
    unsigned long long frames = destBytes / MaxFrameBytes();
    return static_cast<DWORD>(std::min<unsigned long long>(frames * FrameSamples() * src_.nBlockAlign, 0xFFFFFFFFull));
  }

 private:
  const WAVEFORMATEX* Dst() const { return reinterpret_cast<const WAVEFORMATEX*>(dst_.data()); }

  unsigned long long FrameSamples() const {
    const WAVEFORMATEX* d = Dst();
    switch (d->wFormatTag) {
      case WAVE_FORMAT_IMA_ADPCM: return reinterpret_cast<const IMAADPCMWAVEFORMAT*>(d)->wSamplesPerBlock;
      case WAVE_FORMAT_ADPCM: return reinterpret_cast<const ADPCMWAVEFORMAT*>(d)->wSamplesPerBlock;
      case WAVE_FORMAT_GSM610: return 320;
      case WAVE_FORMAT_MPEGLAYER3: return d->nSamplesPerSec >= 32000 ? 1152 : 576;
      default: return 1;
    }
  }
  // Layer III records have a block size of 1, so the frame size comes from the byte rate. For
  // 44100 Hz at 16000 bytes per second it is 144 * 16000 * 8 / 44100 = 417, plus 1 for a padded
  // frame.
  unsigned long long MaxFrameBytes() const {
    const WAVEFORMATEX* d = Dst();
    if (d->wFormatTag == WAVE_FORMAT_MPEGLAYER3)
      return FrameSamples() / 8 * d->nAvgBytesPerSec * 8 / d->nSamplesPerSec + 1;
    return d->nBlockAlign;
  }

  // Wraps count interleaved samples in a fresh frame, sends it and collects the finished packets.
  // A new buffer is taken each time because the encoder may still hold a reference to the last
  // one.
  bool Encode(const int16_t* samples, int count, std::vector<BYTE>* out) {
    AVFrame* f = frame_.get();
    av_frame_unref(f);
    // Sample count, format and layout must be set before av_frame_get_buffer, which sizes the
    // planes from them.
    f->nb_samples = count;
    f->format = ctx_->sample_fmt;
    f->sample_rate = ctx_->sample_rate;
    if (av_channel_layout_copy(&f->ch_layout, &ctx_->ch_layout) < 0) return false;
    if (av_frame_get_buffer(f, 0) < 0) return false;
    const int ch = src_.nChannels;
    if (planar_) {
      for (int c = 0; c < ch; ++c) {
        int16_t* plane = reinterpret_cast<int16_t*>(f->data[c]);
        for (int i = 0; i < count; ++i) plane[i] = samples[i * ch + c];
      }
    } else {
      std::memcpy(f->data[0], samples, static_cast<size_t>(count) * ch * sizeof(int16_t));
    }
    f->pts = pts_;
    pts_ += count;
    if (avcodec_send_frame(ctx_.get(), f) < 0) return false;
    return Drain(out);
  }

  // Empties the encoder after each send. EAGAIN means it wants more input and EOF that a flush is
  // complete; both are normal ends of the loop.
  bool Drain(std::vector<BYTE>* out) {
    for (;;) {
      int rc = avcodec_receive_packet(ctx_.get(), packet_.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) return false;
      out->insert(out->end(), packet_->data, packet_->data + packet_->size);
      av_packet_unref(packet_.get());
    }
  }

  WAVEFORMATEX src_;
  std::vector<BYTE> dst_;
  std::unique_ptr<AVCodecContext, CodecContextDeleter> ctx_;
  std::unique_ptr<AVFrame, FrameDeleter> frame_;
  std::unique_ptr<AVPacket, PacketDeleter> packet_;
  std::vector<int16_t> pending_;  // interleaved samples short of a frame
  int frameSamples_ = 0;
  bool planar_ = false;
  bool anySize_ = false;
  bool variableFrame_ = false;
  bool smallLast_ = false;
  // Running sample count used as the timestamp of the next frame. It carries on across calls and
  // restarts in Open.
  int64_t pts_ = 0;
};

}  // namespace

std::unique_ptr<Converter> MakePcmConverter(const WAVEFORMATEX* src, const WAVEFORMATEX* dst) {
  auto c = std::make_unique<PcmConverter>(*src, *dst);
  if (!c->Open()) return nullptr;
  return c;
}

// Opens the encoder at once, so a codec that the linked libavcodec lacks shows up as null here and
// not at the first Convert.
std::unique_ptr<Converter> MakeEncoder(const WAVEFORMATEX* src, const WAVEFORMATEX* dst) {
  auto c = std::make_unique<EncoderConverter>(*src, dst);
  if (!c->Open()) return nullptr;
  return c;
}

}  // namespace acm_impl

#include "decode_stage.h"

namespace dsys {

bool VideoDecodeStage::Open(const VideoStreamParams& params, std::int64_t frameDuration) {
  frame_.reset(av_frame_alloc());
  if (!frame_ || !decoder_.Open(params)) return false;
  params_ = params;
  frameDuration_ = frameDuration > 0 ? frameDuration : 400000;
  return true;
}

void VideoDecodeStage::Flush() {
  decoder_.Flush();
  last_ = AV_NOPTS_VALUE;
}

bool VideoDecodeStage::Pull(const EmitFn& emit) {
  for (;;) {
    const int rc = decoder_.Receive(frame_.get());
    if (rc <= 0) return true;
    std::int64_t t = frame_->best_effort_timestamp;
    // Frames leave in display order; a stamp that does not move on was guessed.
    if (t == AV_NOPTS_VALUE || (last_ != AV_NOPTS_VALUE && t <= last_))
      t = last_ != AV_NOPTS_VALUE ? last_ + frameDuration_ : 0;
    last_ = t;
    const bool wanted = t + frameDuration_ > 0 && (length_ < 0 || t < length_);
    if (wanted) {
      const int w = params_.width, h = params_.height;
      rgb_.resize(std::size_t(RgbFrameBytes(output_, w, h)));
      if (convert_.Convert(FrameView(frame_.get()), BottomUpRgb(output_, rgb_.data(), w, h)) &&
          !emit(rgb_.data(), rgb_.size(), t, t + frameDuration_)) {
        av_frame_unref(frame_.get());
        return false;
      }
    }
    av_frame_unref(frame_.get());
  }
}

bool VideoDecodeStage::Push(const std::uint8_t* data, std::size_t size, std::int64_t start, bool sync,
                            const EmitFn& emit) {
  if (!decoder_.Send(data, int(size), start, sync)) return false;
  return Pull(emit);
}

bool VideoDecodeStage::EndOfStream(const EmitFn& emit) {
  decoder_.Drain();
  const bool ok = Pull(emit);
  decoder_.Flush();
  return ok;
}

bool AudioDecodeStage::Open(const AudioStreamParams& params) { return decoder_.Open(params); }

void AudioDecodeStage::NewSegment(std::int64_t length) {
  length_ = length;
  emitted_ = 0;
  nextPts_ = AV_NOPTS_VALUE;
}

void AudioDecodeStage::Flush() {
  decoder_.Flush();
  emitted_ = 0;
  nextPts_ = AV_NOPTS_VALUE;
}

bool AudioDecodeStage::Pull(const EmitFn& emit) {
  const int rate = decoder_.SampleRate();
  const int align = decoder_.Channels() * decoder_.OutputBits() / 8;
  PcmChunk chunk;
  for (;;) {
    const int rc = decoder_.Receive(&chunk);
    if (rc <= 0) return true;
    std::int64_t n = std::int64_t(chunk.bytes.size()) / align;
    std::int64_t t = chunk.pts != AV_NOPTS_VALUE ? chunk.pts : nextPts_;
    if (t == AV_NOPTS_VALUE) t = av_rescale(emitted_, 10000000, rate);
    nextPts_ = t + av_rescale(n, 10000000, rate);
    std::size_t offset = 0;
    // Samples before the segment start are cut off; the rest counts on from 0.
    if (emitted_ == 0 && t < 0) {
      const std::int64_t skip = std::min(n, av_rescale_rnd(-t, rate, 10000000, AV_ROUND_NEAR_INF));
      offset = std::size_t(skip * align);
      n -= skip;
    }
    if (n <= 0) continue;
    const std::int64_t start = av_rescale(emitted_, 10000000, rate);
    if (length_ >= 0 && start >= length_) continue;
    const std::int64_t stop = av_rescale(emitted_ + n, 10000000, rate);
    emitted_ += n;
    if (!emit(chunk.bytes.data() + offset, std::size_t(n * align), start, stop)) return false;
  }
}

bool AudioDecodeStage::Push(const std::uint8_t* data, std::size_t size, std::int64_t start, const EmitFn& emit) {
  if (!decoder_.Send(data, int(size), start)) return false;
  return Pull(emit);
}

bool AudioDecodeStage::EndOfStream(const EmitFn& emit) {
  decoder_.Drain();
  const bool ok = Pull(emit);
  decoder_.Flush();
  return ok;
}

}  // namespace dsys

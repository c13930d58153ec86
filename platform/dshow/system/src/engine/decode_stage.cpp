#include "decode_stage.h"

#include <algorithm>
#include <deque>
#include <vector>

namespace dsys {

bool VideoDecodeStage::Open(const VideoStreamParams& params, std::int64_t frameDuration) {
  frame_.reset(av_frame_alloc());
  held_.reset(av_frame_alloc());
  if (!frame_ || !held_ || !decoder_.Open(params)) return false;
  params_ = params;
  frameDuration_ = frameDuration > 0 ? frameDuration : 400000;
  return true;
}

void VideoDecodeStage::Flush() {
  decoder_.Flush();
  last_ = AV_NOPTS_VALUE;
  lastStamped_ = false;
  lastIn_ = AV_NOPTS_VALUE;
  empty_.clear();
  if (held_) av_frame_unref(held_.get());
}

bool VideoDecodeStage::ConvertTo(const AVFrame* frame, std::uint8_t* rows) {
  return convert_.Convert(FrameView(frame), BottomUpRgb(output_, rows, params_.width, params_.height));
}

FrameFn VideoDecodeStage::Converting(const EmitFn& emit) {
  return [this, &emit](const AVFrame* frame, std::int64_t start, std::int64_t stop) {
    rgb_.resize(FrameBytes());
    if (!ConvertTo(frame, rgb_.data())) return true;  // a frame that cannot be converted is passed over
    return emit(rgb_.data(), rgb_.size(), start, stop);
  };
}

bool VideoDecodeStage::Pull(const FrameFn& frames) {
  for (;;) {
    const int rc = decoder_.Receive(frame_.get());
    if (rc <= 0) return true;
    std::int64_t t = frame_->best_effort_timestamp;
    // Frames leave in display order; a stamp that does not move on was guessed.
    const bool stamped = !(t == AV_NOPTS_VALUE || (last_ != AV_NOPTS_VALUE && t <= last_));
    if (!stamped) t = last_ != AV_NOPTS_VALUE ? last_ + frameDuration_ : 0;
    // Only a gap between two frames' own stamps is a gap; a guess may be off.
    const bool gap = stamped && lastStamped_ && !empty_.empty() && !decoder_.Reorders();
    lastStamped_ = stamped;
    if (gap && !FillGap(t, frames)) {
      av_frame_unref(frame_.get());
      return false;
    }
    last_ = t;
    // Empty slots this frame has passed are of no more use.
    while (!empty_.empty() && empty_.front() + frameDuration_ / 2 <= t) empty_.pop_front();
    const bool go = Send(frames, frame_.get(), t);
    av_frame_unref(held_.get());
    av_frame_move_ref(held_.get(), frame_.get());
    if (!go) return false;
  }
}

bool VideoDecodeStage::Send(const FrameFn& frames, const AVFrame* frame, std::int64_t t) {
  const bool wanted = t + frameDuration_ > 0 && (length_ < 0 || t < length_);
  return !wanted || frames(frame, t, t + frameDuration_);
}

// Slots with no packet at all: an AVI's empty chunk (the frame before it,
// again) leaves one. Packets that come out of time order are reordered
// pictures; their gaps are no empty slots, so none are taken from then on.
void VideoDecodeStage::NoteInput(std::int64_t start) {
  if (!inputInOrder_) return;
  if (lastIn_ != AV_NOPTS_VALUE && start < lastIn_) {
    inputInOrder_ = false;
    empty_.clear();
    return;
  }
  const std::int64_t fd = frameDuration_;
  if (lastIn_ != AV_NOPTS_VALUE) {
    const std::int64_t n = (start - lastIn_ + fd / 2 - 1) / fd - 1;
    if (n > 0 && n <= kMaxMadeUpSeconds * 10000000 / fd)
      for (std::int64_t k = 1; k <= n; ++k) empty_.push_back(lastIn_ + k * fd);
  }
  lastIn_ = start;
}

// An empty slot between two frames shows the frame on screen then, so that
// those counting frames keep to the stream's times. Before the first frame
// nothing is made up.
// Goes by the empty slots noted, not by every slot of the gap: a damaged stamp
// far ahead costs nothing.
bool VideoDecodeStage::FillGap(std::int64_t t, const FrameFn& frames) {
  const std::int64_t fd = frameDuration_;
  if (!held_->buf[0]) return true;
  for (; !empty_.empty() && empty_.front() + fd / 2 <= t; empty_.pop_front()) {
    const std::int64_t k = (empty_.front() - last_ + fd / 2) / fd;  // the slot's place after the last frame
    if (k >= 1 && !Send(frames, held_.get(), last_ + k * fd)) return false;
  }
  return true;
}

bool VideoDecodeStage::Push(const std::uint8_t* data, std::size_t size, std::int64_t start, bool sync,
                            const FrameFn& frames) {
  NoteInput(start);
  if (!decoder_.Send(data, int(size), start, sync)) return false;
  return Pull(frames);
}

bool VideoDecodeStage::EndOfStream(const FrameFn& frames) {
  decoder_.Drain();
  const bool ok = Pull(frames);
  decoder_.Flush();
  return ok;
}

bool VideoDecodeStage::Push(const std::uint8_t* data, std::size_t size, std::int64_t start, bool sync,
                            const EmitFn& emit) {
  return Push(data, size, start, sync, Converting(emit));
}

bool VideoDecodeStage::EndOfStream(const EmitFn& emit) { return EndOfStream(Converting(emit)); }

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
    // Sound that begins after the segment start (a track starting later than
    // the picture, or a torn first frame after a seek that the decoder drops)
    // keeps its place behind silence.
    if (emitted_ == 0 && t > 0) {
      std::int64_t gap = std::min(av_rescale_rnd(t, rate, 10000000, AV_ROUND_NEAR_INF), kMaxMadeUpSeconds * rate);
      if (length_ >= 0) gap = std::min(gap, av_rescale_rnd(length_, rate, 10000000, AV_ROUND_UP));
      if (gap > 0) {
        const std::vector<std::uint8_t> silence(std::size_t(gap * align), OutputBits() == 8 ? 0x80 : 0);
        const std::int64_t stop = av_rescale(gap, 10000000, rate);
        emitted_ = gap;
        if (!emit(silence.data(), silence.size(), 0, stop)) return false;
      }
    }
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

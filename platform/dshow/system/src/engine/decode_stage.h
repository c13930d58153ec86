// The decoders' work per segment: compressed samples stamped relative to the
// segment start go in; frames and PCM of the segment come out, those before
// its start decoded but dropped (the frame holding the start is kept).
#pragma once

#include "decoders.h"
#include "rgb_image.h"

#include <deque>
#include <functional>

namespace dsys {

// Returns false to stop the stream (downstream refused the sample).
using EmitFn = std::function<bool(const std::uint8_t* data, std::size_t size, std::int64_t start, std::int64_t stop)>;

// A decoded frame and its times; the receiver converts it with ConvertTo.
using FrameFn = std::function<bool(const AVFrame* frame, std::int64_t start, std::int64_t stop)>;

class VideoDecodeStage {
 public:
  bool Open(const VideoStreamParams& params, std::int64_t frameDuration);
  void SetOutput(RgbFormat format) { output_ = format; }
  RgbFormat Output() const { return output_; }
  void NewSegment(std::int64_t length) { length_ = length; }
  bool Push(const std::uint8_t* data, std::size_t size, std::int64_t start, bool sync, const FrameFn& frames);
  bool EndOfStream(const FrameFn& frames);
  // The same, with the frames converted to the output layout first.
  bool Push(const std::uint8_t* data, std::size_t size, std::int64_t start, bool sync, const EmitFn& emit);
  bool EndOfStream(const EmitFn& emit);
  void Flush();
  // Bottom-up rows of the output layout at the stream's size, into `rows`.
  bool ConvertTo(const AVFrame* frame, std::uint8_t* rows);
  std::size_t FrameBytes() const { return std::size_t(RgbFrameBytes(output_, params_.width, params_.height)); }

 private:
  bool Pull(const FrameFn& frames);
  bool Send(const FrameFn& frames, const AVFrame* frame, std::int64_t t);
  bool FillGap(std::int64_t t, const FrameFn& frames);
  void NoteInput(std::int64_t start);
  FrameFn Converting(const EmitFn& emit);

  VideoDecoder decoder_;
  VideoStreamParams params_;
  FramePtr frame_;
  FramePtr held_;  // the last frame sent, for slots the stream leaves empty
  ImageConverter convert_;
  std::vector<std::uint8_t> rgb_;
  RgbFormat output_ = RgbFormat::Rgb24;
  std::int64_t frameDuration_ = 0;
  std::int64_t length_ = -1;
  std::int64_t last_ = AV_NOPTS_VALUE;
  bool lastStamped_ = false;  // last_ is the frame's own stamp, not a guess
  std::int64_t lastIn_ = AV_NOPTS_VALUE;  // the last packet's time
  bool inputInOrder_ = true;              // no packet yet came before the one ahead of it
  std::deque<std::int64_t> empty_;        // slots no packet filled, oldest first
};

class AudioDecodeStage {
 public:
  bool Open(const AudioStreamParams& params);
  int OutputBits() const { return decoder_.OutputBits(); }
  void NewSegment(std::int64_t length);
  bool Push(const std::uint8_t* data, std::size_t size, std::int64_t start, const EmitFn& emit);
  bool EndOfStream(const EmitFn& emit);
  void Flush();

 private:
  bool Pull(const EmitFn& emit);

  AudioDecoder decoder_;
  std::int64_t length_ = -1;
  std::int64_t emitted_ = 0;  // samples delivered in this segment
  std::int64_t nextPts_ = AV_NOPTS_VALUE;
};

}  // namespace dsys

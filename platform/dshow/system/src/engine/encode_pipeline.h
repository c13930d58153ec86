// A compressor's work off the caller's thread. A frame handed in is only
// copied on the caller's thread; workers convert frames to the encoder's layout
// side by side (frames are independent until the encoder), and one thread
// encodes them in order. Where the compressor keeps nothing from frame to frame
// the workers compress too, and that thread only puts the frames back in order.
// Frames leave in the order they came, each with its own times.
#pragma once

#include "encoders.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace dsys {

// Start, Push, Finish, WaitIdle and Stop come from one thread at a time (the
// stream's); Cancel from any.
class EncodePipeline {
 public:
  // Takes each compressed frame on the encoder thread; false stops the stream
  // (the frames still waiting are dropped).
  using Sink = std::function<bool(const EncodedFrame& frame, std::int64_t start, std::int64_t stop)>;

  EncodePipeline() = default;
  EncodePipeline(const EncodePipeline&) = delete;
  EncodePipeline& operator=(const EncodePipeline&) = delete;
  ~EncodePipeline() { Stop(); }

  bool Start(const CompressorInfo& info, const EncoderSettings& settings, Sink sink);
  // Copies one bottom-up frame in; waits while every slot is taken. False once
  // the stream stopped (refused, failed or cancelled).
  bool Push(const std::uint8_t* rgb, std::int64_t start, std::int64_t stop);
  // Waits until every frame pushed has left, then drains the encoder into the
  // sink and readies a fresh one for a new stream. False if the stream had stopped.
  bool Finish();
  // Waits until every frame pushed has left (a new segment must not overtake them).
  void WaitIdle();
  // Makes a waiting or later Push and Finish return at once (a flush or a stop
  // from another thread); Stop and Start again to go on.
  void Cancel();
  // Ends the threads; what was not encoded yet is dropped.
  void Stop();
  // The encoder failed (rather than the sink refusing or a cancel).
  bool Failed() const;

 private:
  struct Slot {
    FramePtr rgb;      // the caller's frame, top-down in aligned rows
    FramePtr picture;  // in the encoder's layout
    std::vector<EncodedFrame> packets;  // compressed by a worker
    std::int64_t start = 0;
    std::int64_t stop = 0;
    bool finish = false;  // no frame: drain the encoder
    bool ready = false;   // the worker is done with it
    bool ok = true;
  };
  struct Worker {
    ImageConverter convert;
    VideoEncoder encoder;  // only where frames are compressed side by side
    std::thread thread;
  };
  enum class Phase { Running, Refused, Failed, Stopped };

  bool Running() const;
  void WorkerMain(Worker& worker);
  void EncodeMain();
  Phase Encode(Slot& slot);
  bool Prepare(Slot& slot) const;

  CompressorInfo info_{};
  EncoderSettings settings_;
  Sink sink_;
  bool sideBySide_ = false;
  VideoEncoder encoder_;  // the encoder thread's
  std::deque<std::pair<std::int64_t, std::int64_t>> times_;  // of frames in the encoder
  std::vector<std::unique_ptr<Worker>> workers_;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  std::deque<int> free_, toConvert_, order_;
  int inFlight_ = 0;  // pushed and not yet through the encoder
  Phase phase_ = Phase::Stopped;
  bool cancelled_ = false;
  bool quit_ = false;
  std::thread encoderThread_;
};

}  // namespace dsys

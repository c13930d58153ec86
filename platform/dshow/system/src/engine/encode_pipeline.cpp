/*
 * Converts and compresses video frames on background threads while the caller goes on. Frames
 * travel through a fixed set of slots whose indices move between queues: Push takes one from free_
 * and puts it on toConvert_ and order_, a worker fills in its picture and marks it ready, and the
 * encoder thread takes it from the front of order_, feeds the sink and returns it to free_. lock_
 * guards the queues, the flags and the phase, while a slot's contents belong to whichever thread
 * holds its index. Start must succeed before Push or Finish can, and Stop joins the threads before
 * the slots go.
 */
#include "encode_pipeline.h"

namespace dsys {
namespace {

// Conversion costs about as much as encoding: a few workers keep the encoder fed.
constexpr int kWorkers = 3;
// A frame at each worker, one at the encoder, one being copied in, one waiting.
constexpr int kSlots = kWorkers + 3;

// av_frame_get_buffer reads the format and size from the frame, so they are set first; an align of
// 0 lets libavutil choose the row alignment.
bool AllocatePicture(AVFrame* frame, AVPixelFormat format, int width, int height, int align) {
  frame->format = format;
  frame->width = width;
  frame->height = height;
  return av_frame_get_buffer(frame, align) >= 0;
}

// Only an encoder that keeps nothing between frames and holds none back may be
// run as several at once.
bool CompressesSideBySide(const CompressorInfo& info) {
  const AVCodec* codec = avcodec_find_encoder_by_name(info.encoder);
  return info.independent && codec && !(codec->capabilities & AV_CODEC_CAP_DELAY);
}

}  // namespace

// Whatever can fail is built in locals first, so a false return leaves the pipeline as Stop left
// it. Side by side, each worker opens its own encoder and the one kept in encoder_ only supplies
// the picture format.
bool EncodePipeline::Start(const CompressorInfo& info, const EncoderSettings& settings, Sink sink) {
  Stop();
  VideoEncoder encoder;
  if (!encoder.Open(info, settings)) return false;
  const bool sideBySide = CompressesSideBySide(info);
  std::vector<std::unique_ptr<Worker>> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.push_back(std::make_unique<Worker>());
    if (sideBySide && !workers.back()->encoder.Open(info, settings)) return false;
  }
  std::vector<Slot> slots(kSlots);
  for (Slot& s : slots) {
    s.rgb.reset(av_frame_alloc());
    s.picture.reset(av_frame_alloc());
    // The caller's rows are staged as the converter would stage them itself.
    if (!s.rgb || !s.picture ||
        !AllocatePicture(s.rgb.get(), RgbPixelFormat(settings.input), settings.width, settings.height, 64) ||
        !AllocatePicture(s.picture.get(), encoder.PictureFormat(), settings.width, settings.height, 0))
      return false;
  }
  info_ = info;
  settings_ = settings;
  sink_ = std::move(sink);
  sideBySide_ = sideBySide;
  encoder_ = std::move(encoder);
  times_.clear();
  slots_ = std::move(slots);
  workers_ = std::move(workers);
  free_.clear();
  for (int i = 0; i < kSlots; ++i) free_.push_back(i);
  toConvert_.clear();
  order_.clear();
  inFlight_ = 0;
  phase_ = Phase::Running;
  cancelled_ = false;
  quit_ = false;
  // The threads start last because they read the members set above at once. Each Worker sits
  // behind a unique_ptr, so the captured pointer stays valid.
  for (auto& w : workers_) {
    Worker* worker = w.get();
    worker->thread = std::thread([this, worker] { WorkerMain(*worker); });
  }
  encoderThread_ = std::thread([this] { EncodeMain(); });
  return true;
}

// Setting quit_ under the lock keeps a thread from missing it between its test and its sleep. The
// joins run without the lock, which the threads need in order to leave.
void EncodePipeline::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    quit_ = true;
  }
  changed_.notify_all();
  for (auto& w : workers_)
    if (w->thread.joinable()) w->thread.join();
  if (encoderThread_.joinable()) encoderThread_.join();
  std::lock_guard<std::mutex> hold(lock_);
  workers_.clear();
  free_.clear();
  toConvert_.clear();
  order_.clear();
  slots_.clear();
  inFlight_ = 0;
  // A Failed or Refused phase is kept, so Failed() still answers after Stop.
  if (phase_ == Phase::Running) phase_ = Phase::Stopped;
  encoder_ = VideoEncoder();
}

bool EncodePipeline::Running() const {
  std::lock_guard<std::mutex> hold(lock_);
  return phase_ == Phase::Running && !cancelled_;
}

void EncodePipeline::Cancel() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    cancelled_ = true;
  }
  changed_.notify_all();
}

bool EncodePipeline::Failed() const {
  std::lock_guard<std::mutex> hold(lock_);
  return phase_ == Phase::Failed;
}

bool EncodePipeline::Push(const std::uint8_t* rgb, std::int64_t start, std::int64_t stop) {
  int index;
  {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return !free_.empty() || cancelled_ || phase_ != Phase::Running; });
    if (cancelled_ || phase_ != Phase::Running) return false;
    index = free_.front();
    free_.pop_front();
  }
  // The index is now in no queue, so the copy can run without the lock.
  Slot& slot = slots_[std::size_t(index)];
  ImageView from = BottomUpRgb(settings_.input, const_cast<std::uint8_t*>(rgb), settings_.width, settings_.height);
  av_image_copy(slot.rgb->data, slot.rgb->linesize, const_cast<const std::uint8_t**>(from.data), from.linesize,
                from.format, from.width, from.height);
  slot.start = start;
  slot.stop = stop;
  slot.finish = false;
  // Cleared before the index is queued: a ready flag left from the last use would let the encoder
  // thread take the slot before it was converted.
  slot.ready = false;
  slot.ok = true;
  slot.packets.clear();
  {
    // Both queues grow in one locked step, so order_ records push order however the workers
    // finish.
    std::lock_guard<std::mutex> hold(lock_);
    toConvert_.push_back(index);
    order_.push_back(index);
    ++inFlight_;
  }
  changed_.notify_all();
  return true;
}

// The drain request is a slot that skips toConvert_ and is ready from the start. Being last in
// order_, it is reached after the frames already pushed: with two in flight, inFlight_ becomes 3
// and the second wait ends when it falls to 0.
bool EncodePipeline::Finish() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return !free_.empty() || cancelled_ || phase_ != Phase::Running; });
  if (cancelled_ || phase_ != Phase::Running) return false;
  const int index = free_.front();
  free_.pop_front();
  Slot& slot = slots_[std::size_t(index)];
  slot.finish = true;
  slot.ready = true;
  slot.ok = true;
  slot.packets.clear();
  order_.push_back(index);
  ++inFlight_;
  changed_.notify_all();
  changed_.wait(hold, [this] { return inFlight_ == 0 || cancelled_ || phase_ != Phase::Running; });
  return inFlight_ == 0 && phase_ == Phase::Running;
}

void EncodePipeline::WaitIdle() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return inFlight_ == 0 || cancelled_ || phase_ != Phase::Running; });
}

bool EncodePipeline::Prepare(Slot& slot) const {
  AVFrame* picture = slot.picture.get();
  // The encoder may still hold the last picture of this slot: write into a new one then.
  if (av_frame_is_writable(picture)) return true;
  // Unreferencing the frame resets its format, so it is saved first.
  const AVPixelFormat format = AVPixelFormat(picture->format);
  av_frame_unref(picture);
  return AllocatePicture(picture, format, settings_.width, settings_.height, 0);
}

void EncodePipeline::WorkerMain(Worker& worker) {
  for (;;) {
    int index;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [this] { return quit_ || !toConvert_.empty(); });
      if (quit_) return;
      index = toConvert_.front();
      toConvert_.pop_front();
    }
    Slot& slot = slots_[std::size_t(index)];
    bool ok = true;
    // Once the stream has stopped the work is skipped, but the slot is still marked ready below;
    // otherwise the encoder thread would wait on it forever and it would never get back to free_.
    if (Running()) {
      ok = Prepare(slot) && worker.convert.Convert(FrameView(slot.rgb.get()), FrameView(slot.picture.get()));
      if (ok && sideBySide_) ok = worker.encoder.EncodePicture(slot.picture.get(), &slot.packets);
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      slot.ok = ok;
      slot.ready = true;
    }
    changed_.notify_all();
  }
}

EncodePipeline::Phase EncodePipeline::Encode(Slot& slot) {
  if (!slot.ok) return Phase::Failed;
  // Queued before encoding, since the packet may come out of this very call or a later one.
  if (!slot.finish) times_.emplace_back(slot.start, slot.stop);
  std::vector<EncodedFrame> encoded;
  std::vector<EncodedFrame>* out = &slot.packets;
  if (!sideBySide_) {
    if (!encoder_.EncodePicture(slot.finish ? nullptr : slot.picture.get(), &encoded)) return Phase::Failed;
    out = &encoded;
  }
  for (const EncodedFrame& f : *out) {
    // Frames come out in input order, so each takes the oldest waiting times.
    std::pair<std::int64_t, std::int64_t> t{0, 0};
    if (!times_.empty()) {
      t = times_.front();
      times_.pop_front();
    }
    if (!sink_(f, t.first, t.second)) return Phase::Refused;
  }
  if (slot.finish) {
    // Times left without a packet are dropped, or they would shift onto the frames of the next
    // stream.
    times_.clear();
    if (!sideBySide_) {
      // A drained encoder takes no more frames: ready a fresh one for what follows.
      encoder_ = VideoEncoder();
      if (!encoder_.Open(info_, settings_)) return Phase::Failed;
    }
  }
  return Phase::Running;
}

// Only the front of order_ is tested: if slots 0, 1 and 2 are queued and 2 is ready first, it
// waits until 0 and 1 have gone through.
void EncodePipeline::EncodeMain() {
  for (;;) {
    int index;
    bool running;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [this] { return quit_ || (!order_.empty() && slots_[std::size_t(order_.front())].ready); });
      if (quit_) return;
      index = order_.front();
      order_.pop_front();
      running = phase_ == Phase::Running && !cancelled_;
    }
    // After a refusal, a failure or a cancel the frames still coming are dropped.
    const Phase result = running ? Encode(slots_[std::size_t(index)]) : Phase::Running;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // The first refusal or failure stays; later results don't replace it.
      if (result != Phase::Running && phase_ == Phase::Running) phase_ = result;
      // Dropped frames give back their slot and count too, so Finish and WaitIdle can see
      // inFlight_ reach 0.
      free_.push_back(index);
      --inFlight_;
    }
    changed_.notify_all();
  }
}

}  // namespace dsys

// MpegVideoEncoder: RGB frames in (rows of width x bytes, bottom row first),
// MPEG-1 video out through libavcodec's mpeg1video, set up by the parameter
// block: bitrate or quantiser scales, group of pictures, frame rate.
#include "filters.h"
#include "mpeg_formats.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace outside {

namespace {

// Encodes RGB frames to MPEG-1 video on two threads of its own, so copying, converting and
// encoding overlap. Receive copies a frame into a Job and queues it in toConvert_; ConvertMain
// changes it to planar YUV and moves it to toEncode_; EncodeMain encodes it, delivers the packets
// and gives the buffers back through spare_. lock_ guards the queues, the count inFlight_ and the
// flags, and changed_ announces their changes. Open must come before StartWorker, and StopWorker
// before Close, because both threads use the codec and scaler. SetParams opens the encoder once on
// trial before it keeps new settings.
struct VideoConfig {
  AVRational frameRate{25, 1};
  // Chooses which values Open uses: bitsPerSecond when true, the three quantiser scales when
  // false.
  bool constantBitrate = true;
  long long bitsPerSecond = 1150000;
  int quantI = 8, quantP = 10, quantB = 25;
  int gop = 12;
  int bFrames = 2;
};

// The MPEG-1 picture rates.
bool ParseFrameRate(const std::string& text, AVRational* out) {
  // The text has to match exactly. The fractional rates are kept as exact ratios, such as
  // 30000/1001 for 29.97, so frame times do not drift.
  static const struct {
    const char* text;
    AVRational rate;
  } kRates[] = {{"23.976", {24000, 1001}}, {"24", {24, 1}},         {"25", {25, 1}}, {"29.97", {30000, 1001}},
                {"30", {30, 1}},           {"50", {50, 1}},         {"59.94", {60000, 1001}}, {"60", {60, 1}}};
  for (const auto& r : kRates)
    if (text == r.text) {
      *out = r.rate;
      return true;
    }
  // `out` is left as it was.
  return false;
}

class CMpegVideoFilter : public CTransformFilter, public IMpegVideoEncoderParams {
 public:
  CMpegVideoFilter(LPUNKNOWN outer, HRESULT* phr) : CTransformFilter("Video Codec", outer, CLSID_MpegVideoEncoder) {}
  // The threads are joined first, as they may still be using what Close frees.
  ~CMpegVideoFilter() override {
    StopWorker();
    Close();
  }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IMpegVideoEncoderParams) return GetInterface(static_cast<IMpegVideoEncoderParams*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
  }

  STDMETHODIMP SetParams(tag_MpegVideoSettings* s) override {
    if (!s) return E_POINTER;
    CAutoLock lock(&m_csFilter);
    // The input has to be connected because its frame size and rate go into the trial Open and
    // into InputRate.
    if (!m_pInput || !m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
    if (!IsStopped()) return VFW_E_WRONG_STATE;
    VideoConfig c;
    c.constantBitrate = s->nBitrateMode == 1;
    // The block gives bytes per second: 143750 becomes 1150000 bits.
    c.bitsPerSecond = static_cast<long long>(s->nBitrate) * 8;
    if (c.constantBitrate && c.bitsPerSecond <= 0) return E_INVALIDARG;
    c.quantI = s->nQuantI;
    c.quantP = s->nQuantP;
    c.quantB = s->nQuantB;
    if (!c.constantBitrate)
      for (int q : {c.quantI, c.quantP, c.quantB})
        if (q < 1 || q > 31) return E_INVALIDARG;
    std::string rate = Narrow(s->bstrFrameRate);
    if (rate.empty()) {
      c.frameRate = InputRate();
    } else if (!ParseFrameRate(rate, &c.frameRate)) {
      return E_INVALIDARG;
    }
    std::string pattern = Narrow(s->bstrGopPattern);
    if (!pattern.empty()) {
      if (pattern[0] != 'I' || pattern.find_first_not_of("IPB") != std::string::npos) return E_INVALIDARG;
      // Finds the longest run of B frames. "IBBPBBPBBPBB" gives 2, and its length of 12 becomes
      // the group size below. The exact places of the P frames are not kept.
      int run = 0, most = 0;
      for (char ch : pattern) {
        run = ch == 'B' ? run + 1 : 0;
        most = std::max(most, run);
      }
      c.bFrames = most;
    }
    // A positive nField20 overrides the pattern's length; with neither, the group is 12 frames.
    c.gop = s->nField20 > 0 ? s->nField20 : static_cast<int>(pattern.empty() ? 12 : pattern.size());
    // The settings must open the encoder for this input, or they are refused.
    VideoConfig previous = config_;
    // Open reads config_, so the new settings are put in place for the trial and taken back if it
    // fails.
    config_ = c;
    if (!Open()) {
      config_ = previous;
      Close();
      return E_FAIL;
    }
    // The trial encoder is not kept; StartStreaming opens a fresh one.
    Close();
    return S_OK;
  }

  HRESULT CheckInputType(const CMediaType* mt) override {
    if (mt->majortype != MEDIATYPE_Video || mt->formattype != FORMAT_VideoInfo || mt->cbFormat < sizeof(VIDEOINFOHEADER))
      return VFW_E_TYPE_NOT_ACCEPTED;
    if (mt->subtype != MEDIASUBTYPE_RGB24 && mt->subtype != MEDIASUBTYPE_RGB32) return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER& b = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader;
    // Width and height must be even because the encoder's 4:2:0 layout halves both for colour.
    // 4095 is the largest size that fits the 12-bit fields of an MPEG-1 sequence header.
    if (b.biWidth < 16 || b.biWidth > 4095 || b.biHeight == 0 || std::abs(b.biHeight) > 4095 || (b.biWidth & 1) ||
        (b.biHeight & 1))
      return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
  }
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
    if (CheckInputType(in) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    return out->majortype == MEDIATYPE_Video && out->subtype == MEDIASUBTYPE_MPEG1Payload ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

  // Takes the picture size from the input's type, so the input must be connected first.
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    const CMediaType& in = m_pInput->CurrentMediaType();
    const VIDEOINFOHEADER* vih = reinterpret_cast<const VIDEOINFOHEADER*>(in.pbFormat);
    MPEG1VIDEOINFO info{};
    info.hdr.rcSource = {0, 0, vih->bmiHeader.biWidth, std::abs(vih->bmiHeader.biHeight)};
    info.hdr.rcTarget = info.hdr.rcSource;
    info.hdr.dwBitRate = static_cast<DWORD>(config_.bitsPerSecond);
    // Duration in 100-ns units, rounded down: 30000/1001 gives 10000000 * 1001 / 30000 = 333666.
    info.hdr.AvgTimePerFrame = UNITS * config_.frameRate.den / config_.frameRate.num;
    info.hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.hdr.bmiHeader.biWidth = vih->bmiHeader.biWidth;
    info.hdr.bmiHeader.biHeight = std::abs(vih->bmiHeader.biHeight);
    info.hdr.bmiHeader.biPlanes = 1;
    info.cbSequenceHeader = 0;
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(&MEDIASUBTYPE_MPEG1Payload);
    mt->SetFormatType(&FORMAT_MPEGVideo);
    mt->SetVariableSize();
    mt->SetTemporalCompression(TRUE);
    if (!mt->SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info))) return E_OUTOFMEMORY;
    return S_OK;
  }

  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    if (!m_pInput->IsConnected()) return E_UNEXPECTED;
    const BITMAPINFOHEADER& b = Header();
    props->cBuffers = std::max<LONG>(props->cBuffers, 4);
    // The size of an uncompressed 4:2:0 picture plus 64 KiB: 352 x 288 asks for 152064 + 65536 =
    // 217600 bytes. Drain refuses a packet that does not fit its sample.
    props->cbBuffer = std::max<LONG>(props->cbBuffer, b.biWidth * std::abs(b.biHeight) * 3 / 2 + 65536);
    props->cbAlign = std::max<LONG>(props->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = alloc->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < props->cbBuffer ? E_FAIL : S_OK;
  }

  HRESULT StartStreaming() override {
    if (!Open()) return E_FAIL;
    frames_ = 0;
    haveBase_ = false;
    StartWorker();
    return S_OK;
  }
  HRESULT StopStreaming() override {
    StopWorker();
    Close();
    return S_OK;
  }

  STDMETHODIMP Stop() override {
    // A frame waiting for room gives up, so the receive lock comes free.
    Cancel();
    return CTransformFilter::Stop();
  }

  // Does no encoding itself: it waits for room, copies the frame and returns. A failure on the
  // worker threads therefore reaches the sender with a later frame.
  HRESULT Receive(IMediaSample* sample) override {
    CAutoLock lock(&m_csReceive);
    HRESULT hr = m_pInput->CheckStreaming();
    if (hr != S_OK) return hr;
    if (!ctx_) return E_UNEXPECTED;
    REFERENCE_TIME start = 0, stop = 0;
    // Only the first timed sample sets the base; Encode numbers the frames from there.
    if (!haveBase_ && SUCCEEDED(sample->GetTime(&start, &stop))) {
      base_ = start;
      haveBase_ = true;
    }
    const BITMAPINFOHEADER& b = Header();
    const int bpp = b.biBitCount / 8;
    const int w = b.biWidth, h = std::abs(b.biHeight);
    // Rows are taken without padding, so 352 x 288 at 24 bits needs 304128 bytes. A shorter sample
    // is refused before the copy reads from it.
    const LONG needed = w * h * bpp;
    if (sample->GetActualDataLength() < needed) return E_INVALIDARG;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    Job job;
    {
      std::unique_lock<std::mutex> hold(lock_);
      // Holds the sender back while kDepth frames are under way. A cancel or a failure also ends
      // the wait, so it cannot outlast a stop or flush.
      changed_.wait(hold, [this] { return inFlight_ < kDepth || cancelled_ || result_ != S_OK; });
      if (result_ != S_OK) return result_;
      if (cancelled_) return S_FALSE;
      // A used job brings its row buffer and picture along, which saves allocating them for each
      // frame.
      if (!spare_.empty()) {
        job = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    // Room past the last row: libswscale reads whole vector blocks.
    job.rows.resize(static_cast<size_t>(needed) + 64);
    std::memcpy(job.rows.data(), data, static_cast<size_t>(needed));
    job.finish = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      toConvert_.push_back(std::move(job));
      // Counted together with the push. m_csReceive is held throughout, so no other frame can have
      // taken the room found above.
      ++inFlight_;
    }
    changed_.notify_all();
    return S_OK;
  }

  HRESULT EndOfStream() override {
    {
      CAutoLock lock(&m_csReceive);
      if (ctx_) {
        std::unique_lock<std::mutex> hold(lock_);
        if (!cancelled_ && result_ == S_OK) {
          // The end travels through both queues like a frame and so reaches the encoder after the
          // last picture. It does not wait for room, so inFlight_ may pass kDepth by one.
          Job end;
          end.finish = true;
          toConvert_.push_back(std::move(end));
          ++inFlight_;
          changed_.notify_all();
          // Every frame is encoded and the encoder drained before the end goes on.
          changed_.wait(hold, [this] { return inFlight_ == 0 || cancelled_; });
        }
      }
    }
    return CTransformFilter::EndOfStream();
  }

  HRESULT BeginFlush() override {
    // Comes first so that a Receive waiting for room lets go before the base class begins the
    // flush.
    Cancel();
    return CTransformFilter::BeginFlush();
  }

  HRESULT EndFlush() override {
    {
      CAutoLock lock(&m_csReceive);
      // Frames before the flush are dropped.
      if (encoder_.joinable()) {
        // Joining and starting again empties the queues and clears cancelled_, without which
        // Receive would go on refusing frames.
        StopWorker();
        StartWorker();
      }
    }
    return CTransformFilter::EndFlush();
  }

 private:
  const BITMAPINFOHEADER& Header() {
    return reinterpret_cast<const VIDEOINFOHEADER*>(m_pInput->CurrentMediaType().pbFormat)->bmiHeader;
  }
  // Snaps the input's frame duration to an MPEG-1 picture rate. 333667 units is about 29.97 and
  // gives 30000/1001. A missing duration, or one near none of the rates, such as 15 frames a
  // second, gives 25.
  AVRational InputRate() {
    const CMediaType& in = m_pInput->CurrentMediaType();
    REFERENCE_TIME avg = reinterpret_cast<const VIDEOINFOHEADER*>(in.pbFormat)->AvgTimePerFrame;
    AVRational r{25, 1};
    if (avg > 0) {
      AVRational guess = av_d2q(double(UNITS) / double(avg), 100000);
      for (const char* t : {"23.976", "24", "25", "29.97", "30", "50", "59.94", "60"}) {
        AVRational c;
        ParseFrameRate(t, &c);
        // Neighbouring rates such as 23.976 and 24 lie more than 0.02 apart, so at most one of
        // them can match.
        if (std::fabs(av_q2d(c) - av_q2d(guess)) < 0.01) r = c;
      }
    }
    return r;
  }

  // Opens codec, packet and scaler from config_ and the input's type. A failure may leave some of
  // them allocated; Close, which also starts the next Open, frees them.
  bool Open() {
    Close();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
    if (!codec) return false;
    ctx_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    if (!ctx_ || !packet_) return false;
    const BITMAPINFOHEADER& b = Header();
    ctx_->width = b.biWidth;
    ctx_->height = std::abs(b.biHeight);
    ctx_->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, which is why Encode can use a plain frame count as the time stamp.
    ctx_->time_base = av_inv_q(config_.frameRate);
    ctx_->framerate = config_.frameRate;
    ctx_->gop_size = config_.gop;
    ctx_->max_b_frames = config_.bFrames;
    if (config_.constantBitrate) {
      ctx_->bit_rate = config_.bitsPerSecond;
      ctx_->rc_max_rate = config_.bitsPerSecond;
      // Minimum and maximum equal to the target hold the rate constant.
      ctx_->rc_min_rate = config_.bitsPerSecond;
      // One second of data, at most 8 Mibit, three quarters full at the start: 1150000 bits and
      // 862500 with the defaults.
      ctx_->rc_buffer_size = static_cast<int>(std::min<long long>(config_.bitsPerSecond, 8 * 1024 * 1024));
      ctx_->rc_initial_buffer_occupancy = ctx_->rc_buffer_size * 3 / 4;
    } else {
      ctx_->flags |= AV_CODEC_FLAG_QSCALE;
      ctx_->global_quality = config_.quantP * FF_QP2LAMBDA;
      ctx_->i_quant_factor = float(config_.quantI) / float(config_.quantP);
      ctx_->b_quant_factor = float(config_.quantB) / float(config_.quantP);
    }
    if (avcodec_open2(ctx_, codec, nullptr) < 0) return false;
    const AVPixelFormat in = Header().biBitCount == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
    sws_ = sws_getContext(ctx_->width, ctx_->height, in, ctx_->width, ctx_->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                          nullptr, nullptr, nullptr);
    return sws_ != nullptr;
  }

  // May be called at any stage and repeatedly, since each of these calls accepts null.
  // sws_freeContext gets only a copy of the pointer, so sws_ is cleared by hand.
  void Close() {
    avcodec_free_context(&ctx_);
    av_packet_free(&packet_);
    sws_freeContext(sws_);
    sws_ = nullptr;
  }

  struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
  };
  using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
  struct Job {
    std::vector<uint8_t> rows;  // the frame as it came
    FramePtr picture;           // the same in the encoder's layout
    bool finish = false;        // no frame: drain the encoder
  };

  // A picture to write into: the encoder may still hold one it was given.
  bool Writable(FramePtr& picture) {
    if (picture && av_frame_is_writable(picture.get())) return true;
    if (!picture) picture.reset(av_frame_alloc());
    if (!picture) return false;
    // Drops only this reference; the encoder keeps its own. It also resets the frame's fields, so
    // format and size are set again before new buffers are allocated.
    av_frame_unref(picture.get());
    picture->format = ctx_->pix_fmt;
    picture->width = ctx_->width;
    picture->height = ctx_->height;
    return av_frame_get_buffer(picture.get(), 0) >= 0;
  }
  // The frames between the stream's thread and the encoder: one being copied,
  // converted, encoded, and one waiting at each step.
  static constexpr int kDepth = 4;

  // The frame is copied on the stream's thread, converted on one thread of the
  // filter's own and encoded on another, so the three overlap.
  void StartWorker() {
    {
      // The state is reset before either thread exists, so both start with empty queues and no old
      // failure.
      std::lock_guard<std::mutex> hold(lock_);
      toConvert_.clear();
      toEncode_.clear();
      inFlight_ = 0;
      cancelled_ = false;
      quit_ = false;
      result_ = S_OK;
    }
    converter_ = std::thread([this] { ConvertMain(); });
    encoder_ = std::thread([this] { EncodeMain(); });
  }

  void StopWorker() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Each loop tests quit_ before its queue, so a thread finishes the job in hand and leaves
      // the rest, which is dropped below.
      quit_ = true;
    }
    changed_.notify_all();
    // Joined without lock_, which the threads need to finish their current job. With no threads
    // running, both joins are skipped.
    if (converter_.joinable()) converter_.join();
    if (encoder_.joinable()) encoder_.join();
    std::lock_guard<std::mutex> hold(lock_);
    toConvert_.clear();
    toEncode_.clear();
    spare_.clear();
    inFlight_ = 0;
  }

  // Makes waiting calls return and the threads skip their work. Only StartWorker takes it back, so
  // frames are accepted again after a restart or the end of a flush.
  void Cancel() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      cancelled_ = true;
    }
    changed_.notify_all();
  }

  // Dropped jobs still pass through both queues, just without the work, so inFlight_ keeps falling
  // to zero.
  bool Dropping() {
    std::lock_guard<std::mutex> hold(lock_);
    return cancelled_ || result_ != S_OK;
  }

  void ConvertMain() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [this] { return quit_ || !toConvert_.empty(); });
        if (quit_) return;
        job = std::move(toConvert_.front());
        toConvert_.pop_front();
      }
      HRESULT hr = S_OK;
      // Runs without the lock, so that Receive and the encoder's thread can go on meanwhile.
      if (!job.finish && !Dropping()) hr = Convert(job);
      {
        std::lock_guard<std::mutex> hold(lock_);
        // The failure is recorded in the same locked step that passes the job on. EncodeMain then
        // finds it set and does not encode a picture that was never converted.
        if (hr != S_OK && result_ == S_OK) result_ = hr;
        toEncode_.push_back(std::move(job));
      }
      changed_.notify_all();
    }
  }

  void EncodeMain() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [this] { return quit_ || !toEncode_.empty(); });
        if (quit_) return;
        job = std::move(toEncode_.front());
        toEncode_.pop_front();
      }
      // Calls downstream happen in here, with lock_ free. One thread takes the jobs in queue
      // order, so pictures reach the codec in the order they came.
      const HRESULT hr = Dropping() ? S_OK : (job.finish ? Finish() : Encode(job.picture.get()));
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (hr != S_OK && result_ == S_OK) result_ = hr;
        // Keeps at most kDepth jobs for reuse. The finishing job has no buffers worth keeping.
        if (!job.finish && spare_.size() < size_t(kDepth)) spare_.push_back(std::move(job));
        // Counted down only after the packets have been delivered, which is what EndOfStream waits
        // for.
        --inFlight_;
      }
      changed_.notify_all();
    }
  }

  HRESULT Convert(Job& job) {
    if (!Writable(job.picture)) return E_OUTOFMEMORY;
    const BITMAPINFOHEADER& b = Header();
    const int bpp = b.biBitCount / 8;
    const int w = b.biWidth, h = std::abs(b.biHeight);
    // Bottom-up rows: start at the last row and walk backwards.
    const int stride = w * bpp;
    const uint8_t* data = job.rows.data();
    // For 352 x 288 at 24 bits a row is 1056 bytes: a positive height starts at byte 287 * 1056 =
    // 303072 and steps by -1056, which turns the picture upright.
    const uint8_t* src[1] = {b.biHeight > 0 ? data + static_cast<size_t>(h - 1) * stride : data};
    const int strides[1] = {b.biHeight > 0 ? -stride : stride};
    sws_scale(sws_, src, strides, 0, h, job.picture->data, job.picture->linesize);
    return S_OK;
  }

  HRESULT Encode(AVFrame* picture) {
    // Counts only frames that reach the encoder, so the output is evenly spaced whatever the
    // input's later times say.
    picture->pts = frames_++;
    if (avcodec_send_frame(ctx_, picture) < 0) return E_FAIL;
    return Drain();
  }

  HRESULT Finish() {
    // A null frame tells the codec that no more will come, so it gives up the pictures held back
    // for B frames.
    if (avcodec_send_frame(ctx_, nullptr) >= 0) Drain();
    return S_OK;
  }

  // Each packet is one sample: its time is the presentation time, its media
  // time the decoding time, both in 100-ns units.
  HRESULT Drain() {
    for (;;) {
      int rc = avcodec_receive_packet(ctx_, packet_);
      // Either the codec wants more input or it is fully drained. One frame in may thus give no
      // packet or several.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return S_OK;
      if (rc < 0) return E_FAIL;
      IMediaSample* s = nullptr;
      HRESULT hr = m_pOutput->GetDeliveryBuffer(&s, nullptr, nullptr, 0);
      if (FAILED(hr)) {
        av_packet_unref(packet_);
        return hr;
      }
      BYTE* p = nullptr;
      s->GetPointer(&p);
      if (packet_->size > s->GetSize()) {
        s->Release();
        av_packet_unref(packet_);
        return E_UNEXPECTED;
      }
      std::memcpy(p, packet_->data, packet_->size);
      s->SetActualDataLength(packet_->size);
      const AVRational tb = ctx_->time_base, units{1, static_cast<int>(UNITS)};
      // At 25 frames a second, packet time 3 becomes 1200000 units past the base and lasts 400000.
      REFERENCE_TIME pts = base_ + av_rescale_q(packet_->pts, tb, units);
      REFERENCE_TIME dur = av_rescale_q(1, tb, units);
      REFERENCE_TIME stop = pts + dur;
      LONGLONG dts = base_ + av_rescale_q(packet_->dts, tb, units), dtsEnd = dts + dur;
      s->SetTime(&pts, &stop);
      // CMpegMux::Write reads this media time as the decoding time.
      s->SetMediaTime(&dts, &dtsEnd);
      s->SetSyncPoint((packet_->flags & AV_PKT_FLAG_KEY) ? TRUE : FALSE);
      // The data has been copied and the flags read, so the packet is emptied before a Deliver
      // that may take long.
      av_packet_unref(packet_);
      hr = m_pOutput->Deliver(s);
      s->Release();
      if (FAILED(hr)) return hr;
    }
  }

  VideoConfig config_;
  AVCodecContext* ctx_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  // Used by the encoder's thread while streaming; StartStreaming resets it before that thread
  // starts.
  int64_t frames_ = 0;
  bool haveBase_ = false;
  // Set on the stream's thread before the frame is queued under lock_, so the encoder's thread
  // sees it by the time it takes that frame.
  REFERENCE_TIME base_ = 0;

  std::thread converter_, encoder_;
  std::mutex lock_;
  // Shared by waits for room, for work and for the end, so each change wakes all waiters and each
  // tests its own condition.
  std::condition_variable changed_;
  std::deque<Job> toConvert_, toEncode_;
  std::vector<Job> spare_;  // buffers to use again
  int inFlight_ = 0;        // taken in and not yet through the encoder
  HRESULT result_ = S_OK;   // the first failure behind the stream, given to the next frame
  bool cancelled_ = false;
  bool quit_ = false;
};

}  // namespace

HRESULT CreateMpegVideoEncoderFilter(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateFilter<CMpegVideoFilter>(outer, riid, ppv);
}

}  // namespace outside

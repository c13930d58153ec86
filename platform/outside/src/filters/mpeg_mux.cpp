// MpegMultiplexer: MPEG-1 video on input 0 and MPEG audio on input 1 (or
// audio alone on input 0), an MPEG-1 system stream out to a file writer
// through libavformat's mpeg muxer. The muxer writes into our own I/O, whose
// bytes leave as samples addressed by their byte offsets, so its seeks only
// move the offset. End of stream goes downstream once every connected input
// has ended.
#include "filters.h"
#include "mpeg_formats.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace outside {

namespace {

// Interleaves encoded video and audio samples into one MPEG-1 system stream and sends it on as
// byte-addressed samples. An input pin's Receive leads to CMpegMux::Write, which opens the muxer
// on the first sample, turns the sample into a packet and gives it to libavformat. The muxer's
// output comes back through OnWrite and DeliverBytes, on the same thread and under the same
// muxLock_. Ended writes the trailer once the last connected input is done. Pause from the stopped
// state resets the counters, and Stop discards the muxer.
class CMpegMux;

class CMuxInputPin : public CBaseInputPin {
 public:
  CMuxInputPin(CMpegMux* mux, HRESULT* phr, LPCWSTR name, int index);
  HRESULT CheckMediaType(const CMediaType* mt) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override { return CBaseInputPin::BeginFlush(); }
  STDMETHODIMP EndFlush() override { return CBaseInputPin::EndFlush(); }
  // A new run has to wait for this input's end again, so the mark left by the last run is cleared.
  HRESULT Active() override {
    ended = false;
    return CBaseInputPin::Active();
  }
  // Set by CMpegMux::Ended under muxLock_, which looks at the marks of both pins together.
  bool ended = false;
  int stream = -1;  // the muxer's stream of this pin while streaming

 private:
  CMpegMux* mux_;
  int index_;
};

class CMuxOutputPin : public CBaseOutputPin {
 public:
  CMuxOutputPin(CMpegMux* mux, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* mt) override {
    return mt->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Stream);
    mt->SetSubtype(&MEDIASUBTYPE_MPEG1System);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    props->cBuffers = std::max<LONG>(props->cBuffers, 4);
    // One full buffer of the muxer's I/O then fits into one sample, though DeliverBytes can also
    // split it.
    props->cbBuffer = std::max<LONG>(props->cbBuffer, kIoBuffer);
    props->cbAlign = std::max<LONG>(props->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = alloc->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < props->cbBuffer ? E_FAIL : S_OK;
  }
  static constexpr int kIoBuffer = 65536;
};

// The size check lets Open read the format block as a VIDEOINFOHEADER. That holds for both format
// types, as the MPEG-1 record begins with the same header.
bool IsVideoType(const AM_MEDIA_TYPE* mt) {
  return mt->majortype == MEDIATYPE_Video &&
         (mt->subtype == MEDIASUBTYPE_MPEG1Payload || mt->subtype == MEDIASUBTYPE_MPEG1Video) &&
         (mt->formattype == FORMAT_MPEGVideo || mt->formattype == FORMAT_VideoInfo) && mt->cbFormat >= sizeof(VIDEOINFOHEADER);
}

// Rate and channel count must be above zero because Open copies them into the stream's parameters.
bool IsAudioType(const AM_MEDIA_TYPE* mt) {
  const WAVEFORMATEX* w = WaveFormatOf(mt);
  return mt->majortype == MEDIATYPE_Audio && w && (w->wFormatTag == WAVE_FORMAT_MPEG || w->wFormatTag == WAVE_FORMAT_MPEGLAYER3) &&
         w->nSamplesPerSec > 0 && w->nChannels > 0;
}

class CMpegMux : public CBaseFilter, public ProgressSeeking {
 public:
  CMpegMux(LPUNKNOWN outer, HRESULT* phr) : CBaseFilter("MPEG Mux", outer, &lock_, CLSID_MpegMultiplexer) {
    inputs_[0] = std::make_unique<CMuxInputPin>(this, phr, u"Input 0", 0);
    inputs_[1] = std::make_unique<CMuxInputPin>(this, phr, u"Input 1", 1);
    output_ = std::make_unique<CMuxOutputPin>(this, phr);
  }
  ~CMpegMux() override { Close(); }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }

  int GetPinCount() override { return 3; }
  // Pins 0 and 1 are the inputs and 2 is the output; any other number gives null. GetPinCount has
  // to agree with this.
  CBasePin* GetPin(int n) override {
    if (n == 0 || n == 1) return inputs_[n].get();
    return n == 2 ? output_.get() : nullptr;
  }

  STDMETHODIMP Stop() override {
    // The base class goes first: stopping the pins releases a streaming thread that waits for an
    // output buffer inside Write while holding muxLock_. Taking muxLock_ before that could wait
    // forever.
    HRESULT hr = CBaseFilter::Stop();
    CAutoLock lock(&muxLock_);
    Close();
    return hr;
  }
  STDMETHODIMP Pause() override {
    {
      CAutoLock lock(&muxLock_);
      // Only the step from stopped to paused starts a new stream. Pausing a running graph keeps
      // the muxer and its offsets, so the file goes on where it was.
      if (IsStopped()) {
        Close();
        bytes_ = 0;
        offset_ = 0;
        mediaTime_ = 0;
        finished_ = false;
      }
    }
    return CBaseFilter::Pause();
  }

  // Called on the streaming thread of either input. Output is delivered downstream from inside
  // this call, so the other input waits as long as that takes.
  HRESULT Write(CMuxInputPin* pin, IMediaSample* sample) {
    CAutoLock lock(&muxLock_);
    // The trailer has been started, so no more data may follow it.
    if (finished_) return S_FALSE;
    // Opening is put off until data arrives, when the media types of the connected inputs are
    // there to be read.
    if (!ctx_) {
      HRESULT hr = Open();
      if (FAILED(hr)) return hr;
    }
    if (pin->stream < 0) return VFW_E_NOT_CONNECTED;
    AVStream* st = ctx_->streams[pin->stream];
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG n = sample->GetActualDataLength();
    if (n <= 0) return S_OK;
    AVPacket* pkt = av_packet_alloc();
    if (!pkt || av_new_packet(pkt, n) < 0) {
      av_packet_free(&pkt);
      return E_OUTOFMEMORY;
    }
    std::memcpy(pkt->data, data, n);
    pkt->stream_index = pin->stream;
    const AVRational units{1, static_cast<int>(UNITS)};
    REFERENCE_TIME start = 0, stop = 0;
    if (SUCCEEDED(sample->GetTime(&start, &stop))) {
      // Uses the stream's own time base, since the muxer may have changed it while writing the
      // header. At 1/90000, a start of 400000 units (40 ms) becomes 3600.
      pkt->pts = av_rescale_q(start, units, st->time_base);
      LONGLONG ms = 0, me = 0;
      // The sample's media time carries the decoding time, which differs from the presentation
      // time when B frames are reordered. Without one, both are taken to be equal.
      pkt->dts = sample->GetMediaTime(&ms, &me) == S_OK ? av_rescale_q(ms, units, st->time_base) : pkt->pts;
      if (stop > start) pkt->duration = av_rescale_q(stop - start, units, st->time_base);
      mediaTime_ = std::max<LONGLONG>(mediaTime_, stop);
    }
    if (sample->IsSyncPoint() == S_OK) pkt->flags |= AV_PKT_FLAG_KEY;
    // The muxer may hold the packet back until the other stream catches up. It takes over the
    // packet's data, so the free below releases just the emptied packet.
    int rc = av_interleaved_write_frame(ctx_, pkt);
    av_packet_free(&pkt);
    // A downstream failure kept in ioResult_ is returned in place of the general E_FAIL. It stays
    // set until Open clears it, so later writes fail as well.
    return rc < 0 || FAILED(ioResult_) ? (FAILED(ioResult_) ? ioResult_ : E_FAIL) : S_OK;
  }

  HRESULT Ended(CMuxInputPin* pin) {
    bool all = true;
    {
      CAutoLock lock(&muxLock_);
      pin->ended = true;
      // An unconnected input never ends and so must not be waited for.
      for (auto& in : inputs_)
        if (in->IsConnected() && !in->ended) all = false;
      if (!all || finished_) return S_OK;
      // Set before the trailer is written, so a late sample is turned away by Write and a repeated
      // end returns early.
      finished_ = true;
      if (!ctx_ && FAILED(Open())) return E_FAIL;  // an empty stream still gets its headers
      // Writes out packets still held for interleaving and then the trailer; the flush after it
      // empties the I/O buffer. Both have to come before the end of stream goes downstream.
      av_write_trailer(ctx_);
      avio_flush(ctx_->pb);
    }
    return output_->DeliverEndOfStream();
  }

 protected:
  LONGLONG MediaTimeWritten() override { return mediaTime_; }
  LONGLONG BytesWritten() override { return bytes_; }

 private:
  // Builds the muxer and writes the header, which may already deliver samples. Write and Ended
  // call it with muxLock_ held.
  HRESULT Open() {
    Close();
    if (!output_->IsConnected()) return VFW_E_NOT_CONNECTED;
    const AVOutputFormat* format = av_guess_format("mpeg", nullptr, nullptr);
    if (!format || avformat_alloc_output_context2(&ctx_, format, nullptr, nullptr) < 0) return E_FAIL;
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(CMuxOutputPin::kIoBuffer));
    ctx_->pb = avio_alloc_context(buffer, CMuxOutputPin::kIoBuffer, 1, this, nullptr, &CMpegMux::OnWrite, &CMpegMux::OnSeek);
    if (!ctx_->pb) {
      // The buffer belongs to the I/O context only once that exists, so here it is freed by hand.
      av_free(buffer);
      Close();
      return E_OUTOFMEMORY;
    }
    // Tells libavformat that the I/O is the caller's, which is why Close frees it.
    ctx_->flags |= AVFMT_FLAG_CUSTOM_IO;
    for (auto& in : inputs_) {
      // An input left unconnected keeps -1, by which Write refuses it. Connected ones are numbered
      // in the order they are added, so a lone input 1 becomes stream 0.
      in->stream = -1;
      if (!in->IsConnected()) continue;
      AVStream* st = avformat_new_stream(ctx_, nullptr);
      if (!st) return E_OUTOFMEMORY;
      const CMediaType& mt = in->CurrentMediaType();
      AVCodecParameters* p = st->codecpar;
      if (IsVideoType(&mt)) {
        const VIDEOINFOHEADER* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        p->codec_type = AVMEDIA_TYPE_VIDEO;
        p->codec_id = AV_CODEC_ID_MPEG1VIDEO;
        p->width = vih->bmiHeader.biWidth;
        // A negative height just marks rows stored top first; the stream needs the plain size.
        p->height = std::abs(vih->bmiHeader.biHeight);
        p->bit_rate = vih->dwBitRate;
        if (vih->AvgTimePerFrame > 0) st->avg_frame_rate = av_d2q(double(UNITS) / vih->AvgTimePerFrame, 100000);
      } else {
        const WAVEFORMATEX* w = WaveFormatOf(&mt);
        p->codec_type = AVMEDIA_TYPE_AUDIO;
        p->codec_id = AV_CODEC_ID_MP2;
        if (w->wFormatTag == WAVE_FORMAT_MPEGLAYER3) {
          p->codec_id = AV_CODEC_ID_MP3;
        } else if (mt.cbFormat >= sizeof(MPEG1WAVEFORMAT)) {
          WORD layer = reinterpret_cast<const MPEG1WAVEFORMAT*>(w)->fwHeadLayer;
          p->codec_id = layer == ACM_MPEG_LAYER1 ? AV_CODEC_ID_MP1 : layer == ACM_MPEG_LAYER3 ? AV_CODEC_ID_MP3 : AV_CODEC_ID_MP2;
        }
        p->sample_rate = static_cast<int>(w->nSamplesPerSec);
        av_channel_layout_default(&p->ch_layout, w->nChannels);
        p->bit_rate = static_cast<int64_t>(w->nAvgBytesPerSec) * 8;
      }
      // A request only: writing the header may settle on another base.
      st->time_base = {1, 90000};
      in->stream = st->index;
    }
    if (ctx_->nb_streams == 0) return VFW_E_NOT_CONNECTED;
    // Cleared before the header, because writing it can already call OnWrite.
    ioResult_ = S_OK;
    if (avformat_write_header(ctx_, nullptr) < 0) {
      Close();
      return E_FAIL;
    }
    return FAILED(ioResult_) ? ioResult_ : S_OK;
  }

  void Close() {
    if (!ctx_) return;
    if (ctx_->pb) {
      // Frees the buffer through the context, since libavformat may have replaced the one Open
      // allocated. Freeing the context does not free the buffer.
      av_freep(&ctx_->pb->buffer);
      avio_context_free(&ctx_->pb);
    }
    avformat_free_context(ctx_);
    ctx_ = nullptr;
  }

  // libavformat sees only an I/O error; the real HRESULT is kept for Write and Open to return.
  static int OnWrite(void* opaque, uint8_t* data, int size) {
    CMpegMux* self = static_cast<CMpegMux*>(opaque);
    HRESULT hr = self->DeliverBytes(data, size);
    if (FAILED(hr)) {
      self->ioResult_ = hr;
      return AVERROR(EIO);
    }
    return size;
  }
  static int64_t OnSeek(void* opaque, int64_t offset, int whence) {
    CMpegMux* self = static_cast<CMpegMux*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: self->offset_ = offset; break;
      case SEEK_CUR: self->offset_ += offset; break;
      // Counted from the highest byte written so far, not from the current offset.
      case SEEK_END: self->offset_ = self->bytes_ + offset; break;
      // A question about the size, answered without moving the offset.
      case AVSEEK_SIZE: return self->bytes_;
      default: return AVERROR(EINVAL);
    }
    return self->offset_;
  }

  HRESULT DeliverBytes(const uint8_t* data, int size) {
    int at = 0;
    while (at < size) {
      IMediaSample* s = nullptr;
      HRESULT hr = output_->GetDeliveryBuffer(&s, nullptr, nullptr, 0);
      if (FAILED(hr)) return hr;
      BYTE* p = nullptr;
      s->GetPointer(&p);
      LONG n = std::min<LONG>(size - at, s->GetSize());
      std::memcpy(p, data + at, n);
      s->SetActualDataLength(n);
      // Start and stop are byte positions, not times: 1000 bytes at offset 65536 go out as 65536
      // to 66536.
      REFERENCE_TIME a = offset_, b = offset_ + n;
      s->SetTime(&a, &b);
      s->SetSyncPoint(TRUE);
      hr = output_->Deliver(s);
      s->Release();
      if (FAILED(hr)) return hr;
      at += n;
      offset_ += n;
      // Rewriting earlier bytes after a seek back must not shrink the total, so the larger value
      // stays.
      bytes_ = std::max<LONGLONG>(bytes_, offset_);
    }
    return S_OK;
  }

  CCritSec lock_;
  CCritSec muxLock_;  // the muxer is fed from both inputs' streaming threads
  std::unique_ptr<CMuxInputPin> inputs_[2];
  std::unique_ptr<CMuxOutputPin> output_;
  AVFormatContext* ctx_ = nullptr;
  HRESULT ioResult_ = S_OK;
  // Atomic, like mediaTime_, because the progress getters read it without taking muxLock_.
  std::atomic<LONGLONG> bytes_{0};
  LONGLONG offset_ = 0;
  std::atomic<LONGLONG> mediaTime_{0};
  bool finished_ = false;

  friend class CMuxInputPin;
};

CMuxInputPin::CMuxInputPin(CMpegMux* mux, HRESULT* phr, LPCWSTR name, int index)
    : CBaseInputPin("MPEG mux input", mux, mux->m_pLock, phr, name), mux_(mux), index_(index) {}

HRESULT CMuxInputPin::CheckMediaType(const CMediaType* mt) {
  if (IsVideoType(mt)) return S_OK;
  return IsAudioType(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

STDMETHODIMP CMuxInputPin::Receive(IMediaSample* sample) {
  // Anything but S_OK, such as S_FALSE during a flush, goes back to the sender and the sample is
  // not muxed.
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return mux_->Write(this, sample);
}

STDMETHODIMP CMuxInputPin::EndOfStream() {
  HRESULT hr = CheckStreaming();
  if (FAILED(hr)) return hr;
  return mux_->Ended(this);
}

CMuxOutputPin::CMuxOutputPin(CMpegMux* mux, HRESULT* phr) : CBaseOutputPin("MPEG mux output", mux, mux->m_pLock, phr, u"Output") {}

}  // namespace

HRESULT CreateMpegMultiplexer(IUnknown* outer, REFIID riid, void** ppv) { return CreateFilter<CMpegMux>(outer, riid, ppv); }

}  // namespace outside

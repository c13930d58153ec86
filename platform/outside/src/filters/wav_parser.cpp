// WavParser: PCM in, PCM out in the channels, precision and rate asked for,
// through libswresample. The output takes any PCM type a downstream filter
// reconnects it with, and converts to that.
#include "filters.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace outside {

namespace {

// Converts PCM sample by sample between the types fixed when the pins were connected. SetFormat
// only stores wishes, which GetMediaType turns into the one type offered downstream; the type
// finally agreed on may differ. StartStreaming compares both connected types and either marks them
// as equal, so that Transform copies bytes, or sets up a resampler in swr_. Transform and
// EndOfStream share that context through Convert, the latter to drain it, and StopStreaming frees
// it.
class CWavParser : public CTransformFilter, public IWavParserFormat {
 public:
  CWavParser(LPUNKNOWN outer, HRESULT* phr) : CTransformFilter("Wav Parser", outer, CLSID_WavParser) {}
  // swr_free accepts a null context, so this also holds when streaming never began or has already
  // been stopped.
  ~CWavParser() override { swr_free(&swr_); }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IWavParserFormat) return GetInterface(static_cast<IWavParserFormat*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
  }

  // Nothing is checked here: GetMediaType falls back to the input's value for whatever it does not
  // know. Only the offer reads these fields, so a call after the output is connected does not
  // change the running conversion.
  STDMETHODIMP SetFormat(int channels, int precision, int rate) override {
    CAutoLock lock(&m_csFilter);
    channels_ = channels;
    precision_ = precision;
    rate_ = rate;
    return S_OK;
  }

  HRESULT CheckInputType(const CMediaType* mt) override {
    if (mt->majortype != MEDIATYPE_Audio) return VFW_E_TYPE_NOT_ACCEPTED;
    return IsPlainPcm(WaveFormatOf(mt)) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
    if (CheckInputType(in) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    if (out->majortype != MEDIATYPE_Audio || !IsPlainPcm(WaveFormatOf(out))) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
  }

  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    const WAVEFORMATEX* in = WaveFormatOf(&m_pInput->CurrentMediaType());
    if (!in) return E_UNEXPECTED;
    WAVEFORMATEX w{};
    w.wFormatTag = WAVE_FORMAT_PCM;
    // Codes 1 and 2 choose the value, and anything else keeps that of the input. SetFormat(1, 1,
    // 22050) on 44100 Hz 16-bit stereo offers mono, 8 bits, 22050 Hz, with a block of 1 byte and
    // 22050 bytes a second.
    w.nChannels = static_cast<WORD>(channels_ == 1 ? 1 : channels_ == 2 ? 2 : in->nChannels);
    w.wBitsPerSample = static_cast<WORD>(precision_ == 1 ? 8 : precision_ == 2 ? 16 : in->wBitsPerSample);
    w.nSamplesPerSec = rate_ > 0 ? static_cast<DWORD>(rate_) : in->nSamplesPerSec;
    w.nBlockAlign = static_cast<WORD>(w.nChannels * w.wBitsPerSample / 8);
    w.nAvgBytesPerSec = w.nSamplesPerSec * w.nBlockAlign;
    w.cbSize = 0;
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Audio);
    mt->SetSubtype(&MEDIASUBTYPE_PCM);
    mt->SetFormatType(&FORMAT_WaveFormatEx);
    mt->SetSampleSize(w.nBlockAlign);
    mt->SetTemporalCompression(FALSE);
    if (!mt->SetFormat(reinterpret_cast<const BYTE*>(&w), sizeof(w))) return E_OUTOFMEMORY;
    return S_OK;
  }

  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    if (!m_pInput->IsConnected()) return E_UNEXPECTED;
    const WAVEFORMATEX* in = WaveFormatOf(&m_pInput->CurrentMediaType());
    const WAVEFORMATEX* out = WaveFormatOf(&m_pOutput->CurrentMediaType());
    if (!in || !out) return E_UNEXPECTED;
    long inBuffer = in->nAvgBytesPerSec;  // a second when the upstream says nothing
    ALLOCATOR_PROPERTIES upstream{};
    if (m_pInput->m_pAllocator && SUCCEEDED(m_pInput->m_pAllocator->GetProperties(&upstream)) && upstream.cbBuffer > 0)
      inBuffer = upstream.cbBuffer;
    long long frames = inBuffer / in->nBlockAlign;
    // The output buffer has to hold one full input buffer after conversion. From 22050 Hz 8-bit
    // mono to 48000 Hz 16-bit stereo, 2205 bytes are 2205 frames, which become 4800 + 256 = 5056
    // frames or 20224 bytes. The 256 extra frames make up for the division rounding down and leave
    // room for samples the resampler held back earlier.
    long long outFrames = frames * out->nSamplesPerSec / in->nSamplesPerSec + 256;
    props->cBuffers = std::max<long>(props->cBuffers, 2);
    props->cbBuffer = static_cast<long>(std::max<long long>(outFrames * out->nBlockAlign, props->cbBuffer));
    props->cbAlign = std::max<long>(props->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = alloc->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < props->cbBuffer || actual.cBuffers < 1 ? E_FAIL : S_OK;
  }

  HRESULT StartStreaming() override {
    // A context from an earlier run holds that run's samples and formats, so it goes first. This
    // also leaves swr_ null on the path for equal formats.
    swr_free(&swr_);
    const WAVEFORMATEX* in = WaveFormatOf(&m_pInput->CurrentMediaType());
    const WAVEFORMATEX* out = WaveFormatOf(&m_pOutput->CurrentMediaType());
    if (!in || !out) return E_UNEXPECTED;
    // Transform, Convert and EndOfStream work from these copies and need not ask the pins for each
    // sample.
    in_ = *in;
    out_ = *out;
    same_ = in_.nChannels == out_.nChannels && in_.wBitsPerSample == out_.wBitsPerSample &&
            in_.nSamplesPerSec == out_.nSamplesPerSec;
    if (same_) return S_OK;
    AVChannelLayout li{}, lo{};
    // PCM formats give only a channel count, so the library's default layout for that count is
    // used, mono or stereo for 1 or 2.
    av_channel_layout_default(&li, in_.nChannels);
    av_channel_layout_default(&lo, out_.nChannels);
    int rc = swr_alloc_set_opts2(&swr_, &lo, Format(out_), static_cast<int>(out_.nSamplesPerSec), &li, Format(in_),
                                 static_cast<int>(in_.nSamplesPerSec), 0, nullptr);
    av_channel_layout_uninit(&li);
    av_channel_layout_uninit(&lo);
    if (rc < 0 || swr_init(swr_) < 0) {
      // Also resets swr_ to null, so EndOfStream will not drain a context that failed to start.
      swr_free(&swr_);
      return E_FAIL;
    }
    return S_OK;
  }

  HRESULT StopStreaming() override {
    // Samples still held in the resampler are dropped here; only EndOfStream sends them on.
    swr_free(&swr_);
    return S_OK;
  }

  HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    const long length = in->GetActualDataLength();
    long produced = 0;
    if (same_) {
      produced = std::min<LONG>(length, out->GetSize());
      std::memcpy(dst, src, produced);
    } else {
      // Convert counts in frames, so the byte length is divided by the input's block size; its
      // result is in bytes of the output format.
      produced = Convert(src, length / in_.nBlockAlign, dst, out->GetSize());
      if (produced < 0) return E_FAIL;
    }
    out->SetActualDataLength(produced);
    REFERENCE_TIME start = 0, stop = 0;
    if (SUCCEEDED(in->GetTime(&start, &stop))) {
      // The end follows from what was really produced, since the resampler may hold samples back.
      // 2205 frames at 22050 Hz last 1,000,000 units, a tenth of a second. The cast comes first so
      // that the product is computed in 64 bits.
      stop = start + static_cast<REFERENCE_TIME>(produced / out_.nBlockAlign) * UNITS / out_.nSamplesPerSec;
      out->SetTime(&start, &stop);
      // The samples drained at the end have no input sample to take a time from, so they start
      // here.
      next_ = stop;
    }
    return produced ? S_OK : S_FALSE;
  }

  // The resampler's last samples go out before the end of the stream.
  HRESULT EndOfStream() override {
    // Keeps Transform, which the base class runs under the same lock, away from swr_ during the
    // drain.
    CAutoLock lock(&m_csReceive);
    // With equal formats swr_ is null and nothing is held back.
    if (swr_ && m_pOutput->IsConnected()) {
      IMediaSample* sample = nullptr;
      // If no buffer can be had, the tail is skipped but the end of the stream still goes
      // downstream.
      if (SUCCEEDED(m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) {
        BYTE* dst = nullptr;
        sample->GetPointer(&dst);
        long produced = Convert(nullptr, 0, dst, sample->GetSize());
        if (produced > 0) {
          sample->SetActualDataLength(produced);
          REFERENCE_TIME start = next_,
                         stop = next_ + static_cast<REFERENCE_TIME>(produced / out_.nBlockAlign) * UNITS / out_.nSamplesPerSec;
          sample->SetTime(&start, &stop);
          m_pOutput->Deliver(sample);
        }
        sample->Release();
      }
    }
    return CTransformFilter::EndOfStream();
  }

 private:
  // Both are packed formats, with the channels interleaved as in a WAVE file. Any width but 8 is
  // taken as signed 16-bit, so other widths must be refused before this point.
  static AVSampleFormat Format(const WAVEFORMATEX& w) { return w.wBitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16; }

  // Returns the bytes written to dst, or -1 on failure. A null src tells swr_convert to drain what
  // it holds. With 4-byte frames a room of 20224 bytes gives a capacity of 5056 frames, and 4800
  // frames produced return 19200. Input that does not fit stays buffered in the context for the
  // next call.
  long Convert(const BYTE* src, long frames, BYTE* dst, long room) {
    int capacity = static_cast<int>(room / out_.nBlockAlign);
    const uint8_t* in = src;
    uint8_t* out = dst;
    int got = swr_convert(swr_, &out, capacity, src ? &in : nullptr, static_cast<int>(frames));
    return got < 0 ? -1 : got * out_.nBlockAlign;
  }

  // Zero means that the input's own value is offered.
  int channels_ = 0, precision_ = 0, rate_ = 0;
  WAVEFORMATEX in_{}, out_{};
  bool same_ = true;
  SwrContext* swr_ = nullptr;
  REFERENCE_TIME next_ = 0;
};

}  // namespace

HRESULT CreateWavParser(IUnknown* outer, REFIID riid, void** ppv) { return CreateFilter<CWavParser>(outer, riid, ppv); }

}  // namespace outside

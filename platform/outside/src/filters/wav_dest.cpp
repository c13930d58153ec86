// WavDest: audio in, the bytes of a WAVE file out to a file writer. Samples go
// to the file behind the room of the header, addressed by their byte offsets;
// at Stop the header with the exact sizes is written through the writer's
// IStream, the fmt chunk holding the input's own WAVEFORMATEX (whatever tag).
#include "filters.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace outside {

namespace {

// Copies incoming audio bytes unchanged and puts a RIFF header in front of them once their count
// is known. StartStreaming keeps a copy of the input format and works out the header's length;
// Transform then stamps each output sample with its file position and counts the bytes.
// EndOfStream and Stop both lead to WriteHeader, which bypasses the sample path and writes
// straight to the connected pin's stream. The counters headerBytes_ and data_ tie these steps
// together, so StartStreaming has to reset them before the first sample.
class CWavDest : public CTransformFilter, public ProgressSeeking {
 public:
  CWavDest(LPUNKNOWN outer, HRESULT* phr) : CTransformFilter("WavDest", outer, CLSID_WavDest) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT CheckInputType(const CMediaType* mt) override {
    if (mt->majortype != MEDIATYPE_Audio) return VFW_E_TYPE_NOT_ACCEPTED;
    const WAVEFORMATEX* w = WaveFormatOf(mt);
    if (!w || w->nChannels == 0 || w->nSamplesPerSec == 0 || w->nBlockAlign == 0) return VFW_E_TYPE_NOT_ACCEPTED;
    // A tag other than PCM must bring its whole extension: 18 bytes plus cbSize, so 30 for an MP3
    // record with cbSize 12. StartStreaming copies the record out of this block.
    if (w->wFormatTag != WAVE_FORMAT_PCM && mt->cbFormat < 18u + w->cbSize) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
  }
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
    if (CheckInputType(in) != S_OK || out->majortype != MEDIATYPE_Stream) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
  }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Stream);
    mt->SetSubtype(&MEDIASUBTYPE_WAVE);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    if (!m_pInput->IsConnected()) return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES upstream{};
    long size = 65536;
    if (m_pInput->m_pAllocator && SUCCEEDED(m_pInput->m_pAllocator->GetProperties(&upstream)) && upstream.cbBuffer > 0)
      size = upstream.cbBuffer;
    props->cBuffers = std::max<long>(props->cBuffers, 2);
    // Transform copies a sample whole into one output buffer and fails if it does not fit, so the
    // buffer is made at least as large as the upstream one.
    props->cbBuffer = std::max<long>(props->cbBuffer, size);
    props->cbAlign = std::max<long>(props->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = alloc->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < props->cbBuffer ? E_FAIL : S_OK;
  }

  HRESULT StartStreaming() override {
    const WAVEFORMATEX* w = WaveFormatOf(&m_pInput->CurrentMediaType());
    if (!w) return E_UNEXPECTED;
    fmt_.assign(reinterpret_cast<const BYTE*>(w), reinterpret_cast<const BYTE*>(w) + WaveFormatBytes(w));
    // RIFF size and WAVE tag take 12 bytes, each chunk head 8, and an odd fmt record gets a pad
    // byte. A 16-byte record gives 12 + 8 + 16 + 8 = 44, a 30-byte one 58.
    headerBytes_ = 12 + 8 + static_cast<DWORD>(fmt_.size() + (fmt_.size() & 1)) + 8;
    data_ = 0;
    // Differs from data_ = 0, so even a run without data gets its header.
    headerFor_ = ~0u;
    mediaTime_ = 0;
    streamed_ = true;
    return S_OK;
  }

  HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    long n = in->GetActualDataLength();
    if (n > out->GetSize()) return E_UNEXPECTED;
    std::memcpy(dst, src, n);
    out->SetActualDataLength(n);
    // The sample times carry byte offsets here. Behind a 44-byte header a first sample of 4096
    // bytes gets 44 to 4140, and the next one starts at 4140.
    REFERENCE_TIME start = headerBytes_ + data_, stop = start + n;
    out->SetTime(&start, &stop);
    out->SetMediaTime(nullptr, nullptr);
    out->SetSyncPoint(TRUE);
    REFERENCE_TIME ts = 0, te = 0;
    // The output sample no longer tells the time, so the input's end time is kept for progress
    // queries.
    if (SUCCEEDED(in->GetTime(&ts, &te))) mediaTime_ = te;
    data_ += static_cast<DWORD>(n);
    // S_FALSE makes the base class drop the empty sample without an error.
    return n ? S_OK : S_FALSE;
  }

  // The header goes out at the end of the stream already, while the writer
  // downstream is surely still running, and again at Stop when data came
  // after it (or no end of stream came at all).
  HRESULT EndOfStream() override {
    {
      // The base class runs Transform under this same lock, so data_ cannot move while the header
      // is built.
      CAutoLock lock(&m_csReceive);
      // A failed write leaves headerFor_ as it was, and Stop tries again.
      if (streamed_ && SUCCEEDED(WriteHeader())) headerFor_ = data_;
    }
    return CTransformFilter::EndOfStream();
  }

  STDMETHODIMP Stop() override {
    // The base class ends streaming first, so data_ is final when it is compared below.
    HRESULT hr = CTransformFilter::Stop();
    CAutoLock lock(&m_csFilter);
    if (streamed_) {
      streamed_ = false;
      if (headerFor_ != data_) {
        HRESULT written = WriteHeader();
        if (SUCCEEDED(hr) && FAILED(written)) hr = written;
      }
    }
    return hr;
  }

 protected:
  LONGLONG MediaTimeWritten() override { return mediaTime_; }
  LONGLONG BytesWritten() override { return headerBytes_ + data_; }

 private:
  HRESULT WriteHeader() {
    IPin* peer = m_pOutput ? m_pOutput->GetConnected() : nullptr;
    if (!peer) return S_OK;
    IStream* stream = nullptr;
    if (FAILED(peer->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream))) || !stream) return E_NOINTERFACE;
    const DWORD pad = data_ & 1;
    std::vector<BYTE> h;
    auto put = [&h](const void* p, size_t n) { h.insert(h.end(), static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + n); };
    auto put32 = [&put](DWORD v) {
      BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
      put(b, 4);
    };
    put("RIFF", 4);
    // The pad byte counts in the RIFF size but not in the data size. With a 44-byte header and 11
    // data bytes this field is 36 + 11 + 1 = 48, the data field is 11, and the zero goes to offset
    // 55.
    put32(headerBytes_ - 8 + data_ + pad);
    put("WAVE", 4);
    put("fmt ", 4);
    put32(static_cast<DWORD>(fmt_.size()));
    put(fmt_.data(), fmt_.size());
    if (fmt_.size() & 1) h.push_back(0);
    put("data", 4);
    put32(data_);
    HRESULT hr = WriteAt(stream, 0, h.data(), static_cast<ULONG>(h.size()));
    if (SUCCEEDED(hr) && pad) {
      BYTE zero = 0;
      hr = WriteAt(stream, headerBytes_ + data_, &zero, 1);
    }
    stream->Release();
    return hr;
  }

  static HRESULT WriteAt(IStream* stream, ULONGLONG offset, const BYTE* data, ULONG n) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    HRESULT hr = stream->Seek(at, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) return hr;
    ULONG done = 0;
    hr = stream->Write(data, n, &done);
    // A short write is a failure even if the stream reported success.
    if (SUCCEEDED(hr) && done != n) hr = STG_E_WRITEFAULT;
    return hr;
  }

  std::vector<BYTE> fmt_;
  DWORD headerBytes_ = 0;
  // Atomic because BytesWritten and MediaTimeWritten read the counters without taking a lock.
  std::atomic<DWORD> data_{0};
  std::atomic<LONGLONG> mediaTime_{0};
  bool streamed_ = false;
  DWORD headerFor_ = ~0u;  // the data size the last header written gave
};

}  // namespace

HRESULT CreateWavDest(IUnknown* outer, REFIID riid, void** ppv) { return CreateFilter<CWavDest>(outer, riid, ppv); }

}  // namespace outside

// A pushing source and a capturing sink for filter tests, connected to the
// filter under test pin to pin. The sink stores byte-stream samples at the
// offsets their times give and offers IStream as a file writer's pin does.
#pragma once

#include <dshow/streams.h>
#include <outside/outside.h>
#include <win32/threads.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace harness {

// Returns standard output and error as one string, so callers can take an empty result as silence.
// If the shell cannot be started the result is empty too and *status is left untouched, which is
// why callers preset it to a failing value. Paths inside cmd must be quoted by the caller.
inline std::string Shell(const std::string& cmd, int* status = nullptr) {
  std::string out;
  std::FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  // WEXITSTATUS has a meaning only after a normal exit, so a command ended by a signal reports -1.
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<BYTE> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(f), {});
}
inline void WriteFile(const std::string& path, const std::vector<BYTE>& data) {
  // The temporary stream closes at the end of this statement, so the data is on file before a tool
  // is started on it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}

// Owns a fresh directory and deletes it with all its contents on destruction, so files made in it
// must be read while the object lives.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/outside_test_XXXXXX";
    if (mkdtemp(tmpl)) path_ = tmpl;
  }
  ~TempDir() { Shell("rm -rf '" + path_ + "'"); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline CMediaType AudioType(const WAVEFORMATEX* wfx, const GUID& subtype = MEDIASUBTYPE_PCM) {
  CMediaType mt;
  mt.InitMediaType();
  mt.SetType(&MEDIATYPE_Audio);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  // For PCM cbSize is ignored and 18 bytes are taken. For other tags the codec bytes follow the
  // structure: a cbSize of 32 makes this read 50 bytes from wfx, so the caller's memory must
  // really extend that far.
  mt.SetFormat(reinterpret_cast<const BYTE*>(wfx), 18 + (wfx->wFormatTag == WAVE_FORMAT_PCM ? 0 : wfx->cbSize));
  return mt;
}

// Derives the dependent fields: 44100 Hz, 2 channels and 16 bits give a block of 4 bytes and
// 176400 bytes a second. cbSize stays 0.
inline WAVEFORMATEX Pcm(DWORD rate, WORD ch, WORD bits) {
  WAVEFORMATEX w{};
  w.wFormatTag = WAVE_FORMAT_PCM;
  w.nChannels = ch;
  w.nSamplesPerSec = rate;
  w.wBitsPerSample = bits;
  w.nBlockAlign = static_cast<WORD>(ch * bits / 8);
  w.nAvgBytesPerSec = rate * w.nBlockAlign;
  return w;
}

// ---------------------------------------------------------------- source
class PushSource;

// Offers exactly one media type and refuses everything else, so a connection either uses the type
// under test or fails.
class PushPin : public CBaseOutputPin {
 public:
  PushPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, const CMediaType& mt, LONG bufferBytes)
      : CBaseOutputPin("push", filter, lock, phr, u"Out"), type_(mt), bytes_(bufferBytes) {}
  HRESULT CheckMediaType(const CMediaType* mt) override { return *mt == type_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    return mt->Set(type_);
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    // These values replace whatever the downstream pin asked for. With four buffers, a fifth
    // request has to wait until a downstream filter releases one.
    props->cBuffers = 4;
    props->cbBuffer = bytes_;
    props->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(props, &actual);
  }
  // Fills one sample and delivers it on the caller's thread. It needs a connected pin and a paused
  // or running filter, since otherwise no buffer is handed out and that error is returned. Data
  // beyond the sample's size is cut off, so callers keep n within bufferBytes.
  HRESULT Push(const BYTE* data, LONG n, REFERENCE_TIME start, REFERENCE_TIME stop, LONGLONG* mediaStart = nullptr,
               LONGLONG* mediaStop = nullptr) {
    IMediaSample* s = nullptr;
    HRESULT hr = GetDeliveryBuffer(&s, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* p = nullptr;
    s->GetPointer(&p);
    n = std::min(n, s->GetSize());
    std::memcpy(p, data, n);
    s->SetActualDataLength(n);
    s->SetTime(&start, &stop);
    // Media times are optional, but mediaStart must come together with mediaStop because both are
    // passed on.
    if (mediaStart) s->SetMediaTime(mediaStart, mediaStop);
    s->SetSyncPoint(TRUE);
    hr = Deliver(s);
    s->Release();
    return hr;
  }

 private:
  CMediaType type_;
  LONG bytes_;
};

// Owns its single pin; Pin() lends the pointer without a reference. lock_ stands before pin_ so
// that it is built first and outlives the pin that uses it.
class PushSource : public CBaseFilter {
 public:
  PushSource(const CMediaType& mt, LONG bufferBytes)
      : CBaseFilter("push source", nullptr, &lock_, GUID_NULL) {
    HRESULT hr = S_OK;
    pin_ = std::make_unique<PushPin>(this, &lock_, &hr, mt, bufferBytes);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? pin_.get() : nullptr; }
  PushPin* Pin() { return pin_.get(); }

 private:
  CCritSec lock_;
  std::unique_ptr<PushPin> pin_;
};

// ---------------------------------------------------------------- sink
class CaptureSink;

class CapturePin : public CBaseInputPin, public IStream {
 public:
  CapturePin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr) : CBaseInputPin("capture", filter, lock, phr, u"In") {}
  // CBaseInputPin and IStream each bring in the IUnknown methods. This defines them once for both.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // The cast selects the IStream base, whose address within the object differs from that of the
    // pin interfaces.
    if (riid == IID_IStream || riid == IID_ISequentialStream) return GetInterface(static_cast<IStream*>(this), ppv);
    return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT CheckMediaType(const CMediaType* mt) override {
    // wanted_ starts out with a null major type, which accepts everything. A test that fills it in
    // restricts the major type only; subtype and format are not compared.
    if (wanted_.majortype != GUID_NULL && mt->majortype != wanted_.majortype) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
  }
  STDMETHODIMP Receive(IMediaSample* s) override {
    // The base class runs its own checks first. Anything but S_OK, such as the S_FALSE given while
    // flushing, goes back to the sender and nothing is recorded.
    HRESULT hr = CBaseInputPin::Receive(s);
    if (hr != S_OK) return hr;
    std::lock_guard<std::mutex> g(mutex_);
    BYTE* p = nullptr;
    s->GetPointer(&p);
    LONG n = s->GetActualDataLength();
    REFERENCE_TIME a = 0, b = 0;
    HRESULT timed = s->GetTime(&a, &b);
    LONGLONG ma = -1, mb = -1;
    s->GetMediaTime(&ma, &mb);
    samples.push_back({std::vector<BYTE>(p, p + n), SUCCEEDED(timed) ? a : -1, SUCCEEDED(timed) ? b : -1, ma});
    // In a byte stream the start time is a file offset: a start of 60 with 1000 bytes fills bytes
    // 60 to 1059. Put takes no lock itself, so it has to be called while mutex_ is held.
    if (m_mt.majortype == MEDIATYPE_Stream) Put(static_cast<size_t>(a), p, n);
    return S_OK;
  }
  STDMETHODIMP EndOfStream() override {
    ++eos;
    return S_OK;
  }
  STDMETHODIMP BeginFlush() override { return CBaseInputPin::BeginFlush(); }
  STDMETHODIMP EndFlush() override { return CBaseInputPin::EndFlush(); }

  // IStream, as a file writer offers it.
  STDMETHODIMP Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  // Writes at the stream position, which Receive neither uses nor moves. Both end up in the same
  // file, so a header at offset 0 can be rewritten after the data has streamed.
  STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* written) override {
    std::lock_guard<std::mutex> g(mutex_);
    Put(position_, static_cast<const BYTE*>(pv), cb);
    position_ += cb;
    if (written) *written = cb;
    return S_OK;
  }
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override {
    std::lock_guard<std::mutex> g(mutex_);
    LONGLONG base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? LONGLONG(position_) : LONGLONG(file.size());
    // Seeking beyond the end is allowed and does not change the file; the next Write makes it
    // grow.
    position_ = static_cast<size_t>(base + move.QuadPart);
    if (now) now->QuadPart = position_;
    return S_OK;
  }
  STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
    std::lock_guard<std::mutex> g(mutex_);
    file.resize(static_cast<size_t>(size.QuadPart));
    return S_OK;
  }
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP Commit(DWORD) override { return S_OK; }
  STDMETHODIMP Revert() override { return E_NOTIMPL; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

  struct Sample {
    std::vector<BYTE> data;
    REFERENCE_TIME start, stop;
    LONGLONG mediaStart;
  };
  // Tests read samples and file directly, without mutex_, so they should do so once streaming has
  // stopped.
  std::vector<Sample> samples;
  std::vector<BYTE> file;
  std::atomic<int> eos{0};
  CMediaType wanted_;

 private:
  // Grows the file when needed and never shrinks it. Writing 10 bytes at 150 into a 100-byte file
  // makes it 160 long, with zeros from 100 to 149.
  void Put(size_t at, const BYTE* p, size_t n) {
    if (file.size() < at + n) file.resize(at + n);
    std::memcpy(file.data() + at, p, n);
  }
  std::mutex mutex_;
  size_t position_ = 0;
};

class CaptureSink : public CBaseFilter {
 public:
  CaptureSink() : CBaseFilter("capture sink", nullptr, &lock_, GUID_NULL) {
    HRESULT hr = S_OK;
    pin_ = std::make_unique<CapturePin>(this, &lock_, &hr);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? pin_.get() : nullptr; }
  CapturePin* Pin() { return pin_.get(); }

 private:
  CCritSec lock_;
  std::unique_ptr<CapturePin> pin_;
};

// The n-th pin of a direction, referenced.
inline IPin* FindPin(IBaseFilter* f, PIN_DIRECTION dir, int index) {
  IEnumPins* e = nullptr;
  if (FAILED(f->EnumPins(&e))) return nullptr;
  IPin* p = nullptr;
  IPin* found = nullptr;
  while (!found && e->Next(1, &p, nullptr) == S_OK) {
    PIN_DIRECTION d;
    p->QueryDirection(&d);
    // The count goes down only on pins of the right direction, because && stops before it for
    // others. Index 1 thus passes over the first match and takes the second. The match keeps its
    // enumerator reference for the caller.
    if (d == dir && index-- == 0)
      found = p;
    else
      p->Release();
  }
  e->Release();
  return found;
}

// Breaks every connection of the filters, as a graph does when it lets them go
// (connected pins hold each other's filters).
inline void DisconnectAll(std::initializer_list<IBaseFilter*> filters) {
  for (IBaseFilter* f : filters) {
    if (!f) continue;
    IEnumPins* e = nullptr;
    if (FAILED(f->EnumPins(&e))) continue;
    IPin* p = nullptr;
    while (e->Next(1, &p, nullptr) == S_OK) {
      IPin* peer = nullptr;
      if (SUCCEEDED(p->ConnectedTo(&peer)) && peer) {
        // Disconnect clears only the pin it is called on, so both ends need the call. The filters
        // should be stopped by then, as pins refuse to disconnect while active.
        peer->Disconnect();
        peer->Release();
      }
      p->Disconnect();
      p->Release();
    }
    e->Release();
  }
}

inline IBaseFilter* Create(REFCLSID clsid) {
  IBaseFilter* f = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&f)))) return nullptr;
  return f;
}

// A tone from the ffmpeg tool as 16-bit samples.
inline std::vector<BYTE> Tone(const TempDir& dir, DWORD rate, WORD ch, double seconds, int frequency = 1000) {
  // The name is fixed, so a second tone in the same directory overwrites the first. If the tool
  // fails and leaves no file, the result is empty.
  std::string raw = dir / "tone.raw";
  Shell("ffmpeg -v error -y -f lavfi -i 'sine=frequency=" + std::to_string(frequency) + ":sample_rate=" +
        std::to_string(rate) + ":duration=" + std::to_string(seconds) + "' -ac " + std::to_string(ch) +
        " -f s16le -acodec pcm_s16le '" + raw + "'");
  return ReadFile(raw);
}

inline std::string Probe(const std::string& path, const std::string& what) {
  // The options print bare values, one per line. With the trailing line ends removed, a single
  // value compares directly and several are joined by line feeds.
  std::string out = Shell("ffprobe -v error -show_entries " + what + " -of default=nw=1:nk=1 '" + path + "'");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace harness

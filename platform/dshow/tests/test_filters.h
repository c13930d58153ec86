// Small filters of our own for the framework's tests: a push source of
// scripted samples, a copying transform and a recording sink, all writing
// what happens to them into one shared log.
#pragma once

#include <dshow/streams.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace dstest {

DEFINE_GUID(CLSID_TestSource, 0x6A1E0001, 0x1111, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
DEFINE_GUID(CLSID_TestTransform, 0x6A1E0002, 0x1111, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);
DEFINE_GUID(CLSID_TestSink, 0x6A1E0003, 0x1111, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03);
// Two made-up subtypes of the video major type.
SELVANE_FOURCC_GUID(MEDIASUBTYPE_TestA, MAKEFOURCC('T', 's', 't', 'A'));
SELVANE_FOURCC_GUID(MEDIASUBTYPE_TestB, MAKEFOURCC('T', 's', 't', 'B'));

// One list of lines shared by the filters of a test. It is written from the test's thread and from
// streaming threads, hence the mutex, and keeps the order in which the calls took it.
class Log {
 public:
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> l(m_);
    entries_.push_back(s);
  }
  std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> l(m_);
    return entries_;
  }
  // Entries that start with the prefix, in order.
  std::vector<std::string> With(const std::string& prefix) {
    // With("src.") finds "src.play" but not "my.src.play", because rfind at position 0 matches
    // only the beginning. An empty prefix returns the whole log.
    std::vector<std::string> out;
    // Entries() takes the mutex and returns a copy. Neither this method nor Count may hold m_
    // around the call, as std::mutex is not recursive.
    for (auto& e : Entries())
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }
  // Compares whole lines, so ".CompleteConnect in" does not count towards ".CompleteConnect".
  int Count(const std::string& s) {
    int n = 0;
    for (auto& e : Entries())
      if (e == s) ++n;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> l(m_);
    entries_.clear();
  }

 private:
  std::mutex m_;
  std::vector<std::string> entries_;
};

CMediaType VideoType(const GUID& subtype, LONG width = 4, LONG height = 2);

// ---------------------------------------------------------------- source
struct SourceScript {
  // GetMediaType offers these in order, and CheckMediaType accepts a type that matches one of
  // them. An empty list offers and accepts nothing.
  std::vector<CMediaType> types{VideoType(MEDIASUBTYPE_TestA)};
  // With 0 the first FillBuffer call already ends the stream.
  int samples = 3;
  // One default VideoType frame: 4 * 2 pixels of 4 bytes. Keep the two in step when either
  // changes.
  LONG sampleSize = 32;
  REFERENCE_TIME duration = 400000;
  int failAt = -1;  // FillBuffer fails for this sample index
  LONG buffers = 2;
  bool failThreadCreate = false;
};

class TestSource;
// Pushes the scripted samples from the CSourceStream worker thread and also answers as a seekable
// pin. Seeking is bookkeeping: FillBuffer goes by next_, so a seek shows in the reported positions
// and in the log but does not move the stream.
class TestSourcePin : public CSourceStream, public IMediaSeeking {
 public:
  TestSourcePin(HRESULT* phr, TestSource* filter, const std::string& name);
  // IMediaSeeking brings in a second IUnknown, so the class must define the three methods itself;
  // the macro forwards them to the owner.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT FillBuffer(IMediaSample* pSample) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
  HRESULT OnThreadStartPlay() override;
  HRESULT OnThreadCreate() override;
  HRESULT Active() override;

  // IMediaSeeking: positions are kept and logged.
  STDMETHODIMP GetCapabilities(DWORD* p) override { *p = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration; return S_OK; }
  STDMETHODIMP CheckCapabilities(DWORD* p) override { return *p ? S_OK : E_FAIL; }
  // Media time is the one format known here, so positions and durations are in units of 100 ns.
  STDMETHODIMP IsFormatSupported(const GUID* f) override { return *f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE; }
  STDMETHODIMP QueryPreferredFormat(GUID* f) override { *f = TIME_FORMAT_MEDIA_TIME; return S_OK; }
  STDMETHODIMP GetTimeFormat(GUID* f) override { *f = TIME_FORMAT_MEDIA_TIME; return S_OK; }
  STDMETHODIMP IsUsingTimeFormat(const GUID* f) override { return *f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE; }
  STDMETHODIMP SetTimeFormat(const GUID* f) override { return *f == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG; }
  STDMETHODIMP GetDuration(LONGLONG* d) override;
  STDMETHODIMP GetStopPosition(LONGLONG* s) override { *s = stop_; return S_OK; }
  STDMETHODIMP GetCurrentPosition(LONGLONG* c) override { *c = current_; return S_OK; }
  STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* c, LONGLONG* s) override { if (c) *c = current_; if (s) *s = stop_; return S_OK; }
  // The upper end follows a stop position set through SetPositions, while GetDuration keeps to the
  // script.
  STDMETHODIMP GetAvailable(LONGLONG* e, LONGLONG* l) override { *e = 0; *l = stop_; return S_OK; }
  // Accepted without effect; GetRate goes on reporting 1.0.
  STDMETHODIMP SetRate(double) override { return S_OK; }
  STDMETHODIMP GetRate(double* r) override { *r = 1.0; return S_OK; }
  STDMETHODIMP GetPreroll(LONGLONG* p) override { *p = 0; return S_OK; }

  // Samples filled since the last activation, whether or not they were accepted downstream. The
  // worker thread writes this plain int, so read it after streaming has stopped.
  int delivered() const { return next_; }

 private:
  TestSource* source_;
  std::string name_;
  int next_ = 0;  // the streaming thread's
  // Active resets next_ but neither position, so a seek outlasts a stop and restart.
  LONGLONG current_ = 0;
  LONGLONG stop_ = 0;
};

// A push source with a single pin. The members are public because the pin reads the script and
// writes the log through its pointer to this filter.
class TestSource : public CSource {
 public:
  TestSource(Log* log, const std::string& name, SourceScript script, HRESULT* phr);
  static TestSource* Create(Log* log, const std::string& name, SourceScript script = {});
  // The constructor creates one pin, of this very type, so index 0 exists and the cast holds.
  TestSourcePin* pin() { return static_cast<TestSourcePin*>(m_paStreams[0]); }
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME t) override;

  Log* log_;
  std::string name_;
  SourceScript script_;
};

// ---------------------------------------------------------------- transform
struct TransformScript {
  CLSID clsid = CLSID_TestTransform;
  GUID inputSubtype = MEDIASUBTYPE_TestA;    // accepted on the input (GUID_NULL: any)
  GUID outputSubtype = GUID_NULL;            // offered on the output (GUID_NULL: the input's)
  // The allocator must grant at least this many, or DecideBufferSize fails and with it the
  // connection of the output.
  LONG wantBuffers = 1;
  LONG wantSize = 0;                         // 0: the input's sample size
  HRESULT transformResult = S_OK;            // S_FALSE drops every sample
  // Called for either direction when set. Writing "class TestTransform" here also declares the
  // class ahead of its definition.
  std::function<void(class TestTransform*, PIN_DIRECTION, IPin*)> onCompleteConnect;
};

// Copies samples from one input to one output. CTransformFilter drives it: types are checked while
// pins connect, buffers are sized when the output connects, and Transform runs for each sample
// received.
class TestTransform : public CTransformFilter {
 public:
  TestTransform(Log* log, const std::string& name, TransformScript script, HRESULT* phr);
  static TestTransform* Create(Log* log, const std::string& name, TransformScript script = {});
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* pReceivePin) override;
  HRESULT BreakConnect(PIN_DIRECTION dir) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME t) override;

  Log* log_;
  std::string name_;
  TransformScript script_;
};

// ---------------------------------------------------------------- sink
struct SinkScript {
  GUID subtype = MEDIASUBTYPE_TestA;  // accepted (GUID_NULL: any)
  std::vector<CMediaType> offered;    // what the input pin enumerates
  // Reported to the upstream pin only when cBuffers is non-zero.
  ALLOCATOR_PROPERTIES requirements{};
  ULONG miscFlags = 0;                // IAMFilterMiscFlags when non-zero
  LONG capBuffers = 0;                // the pin's allocator grants at most this many buffers
  bool onlyOwnAllocator = false;      // NotifyAllocator refuses any other allocator
  // When false, the end of stream is still counted and logged, but the graph gets no EC_COMPLETE
  // from this sink.
  bool completeOnEos = true;
  bool holdWhilePaused = false;       // Receive waits while paused, as a renderer does
};

// One sample as it arrived. Check timeResult before using start and stop, which stay 0 if the
// sample carried no times.
struct Received {
  std::vector<BYTE> data;
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT timeResult = S_OK;
};

class TestSink;
// Stores what it gets in the sink's members. Connection calls are covered by the sink's lock_,
// sample flow by its receiveLock_.
class TestSinkPin : public CBaseInputPin {
 public:
  TestSinkPin(TestSink* sink, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT BreakConnect() override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
  STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;

  TestSink* sink_;
  // Created on demand by GetAllocator when capBuffers is set, and null otherwise; holds one
  // reference.
  IMemAllocator* own_ = nullptr;
};

// A recording end point with one input pin. Three locks divide the work: lock_ for filter state
// and connections, receiveLock_ for the order of samples and end of stream, dataMutex_ for the
// recorded list.
class TestSink : public CBaseFilter, public IAMFilterMiscFlags {
 public:
  TestSink(Log* log, const std::string& name, SinkScript script, HRESULT* phr);
  ~TestSink() override;
  static TestSink* Create(Log* log, const std::string& name, SinkScript script = {});
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return script_.miscFlags; }
  int GetPinCount() override { return 1; }
  // Adds no reference; an index other than 0 gives null.
  CBasePin* GetPin(int n) override { return n == 0 ? pin_ : nullptr; }
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME t) override;

  std::vector<Received> received();
  int eos() { return eos_; }
  // Borrowed, without an added reference, and null while the filter has no clock.
  IReferenceClock* clock() { return m_pClock; }

  CCritSec lock_;
  CCritSec receiveLock_;
  Log* log_;
  std::string name_;
  SinkScript script_;
  TestSinkPin* pin_;
  std::mutex dataMutex_;
  std::vector<Received> received_;
  // Atomic, like holding_, because the streaming thread writes it while a test may be polling.
  std::atomic<int> eos_{0};
  std::atomic<bool> holding_{false};
};

// Helpers on COM objects of the tests.
IPin* PinOf(CBaseFilter* f, int n);  // not referenced
std::string Narrow(LPCWSTR w);

}  // namespace dstest

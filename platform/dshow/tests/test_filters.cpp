/*
 * Scripted DirectShow filters let a test run a graph without real media: a source makes numbered
 * samples, a transform copies them and a sink records them. The scripts choose types, buffer sizes
 * and failures, so a test picks its path through connection, allocator negotiation and streaming
 * by data alone. Samples go from FillBuffer on the source's worker thread through Transform into
 * Receive. State changes and many callbacks add a line, prefixed with the filter's name, to a
 * shared log, which the filters hold as a raw pointer and which must therefore outlive them.
 */
#include "test_filters.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace dstest {

// Keeps just the low byte of each character, so the result is faithful for ASCII text; a null
// pointer gives an empty string.
std::string Narrow(LPCWSTR w) {
  std::string s;
  for (; w && *w; ++w) s += static_cast<char>(*w);
  return s;
}

// Builds a full 32-bit video type, whose image size and sample size are both width * height * 4.
// Both dimensions must be positive, since the product is cast to DWORD.
CMediaType VideoType(const GUID& subtype, LONG width, LONG height) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  // The block comes back zeroed, so the header fields not set below stay 0.
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  // 400000 units of 100 ns are 40 ms, or 25 frames per second.
  vih->AvgTimePerFrame = 400000;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = width;
  vih->bmiHeader.biHeight = height;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = 32;
  vih->bmiHeader.biSizeImage = static_cast<DWORD>(width * height * 4);
  mt.SetSampleSize(vih->bmiHeader.biSizeImage);
  return mt;
}

IPin* PinOf(CBaseFilter* f, int n) { return f->GetPin(n); }

// ---------------------------------------------------------------- source
TestSourcePin::TestSourcePin(HRESULT* phr, TestSource* filter, const std::string& name)
    : CSourceStream("Test source pin", phr, filter, u"Out"), source_(filter), name_(name) {
  // The stop position starts at the full length of the script: 3 samples of 400000 units give
  // 1200000.
  stop_ = static_cast<LONGLONG>(filter->script_.samples) * filter->script_.duration;
}

STDMETHODIMP TestSourcePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT TestSourcePin::Active() {
  // Reset before the base class starts the worker thread, so that each activation plays the script
  // again from sample 0.
  next_ = 0;
  return CSourceStream::Active();
}

// The base class calls this on the new worker thread, and an error makes the thread's start-up
// fail, which gives tests a failed activation.
HRESULT TestSourcePin::OnThreadCreate() { return source_->script_.failThreadCreate ? E_OUTOFMEMORY : S_OK; }

HRESULT TestSourcePin::OnThreadStartPlay() {
  source_->log_->Add(name_ + ".play");
  return S_OK;
}

// Fills sample n with bytes of value n + 1, so that tests can tell samples apart by content, and
// stamps it from n * duration to (n + 1) * duration. With the default script, sample 2 holds 32
// bytes of 3 and runs from 800000 to 1200000.
HRESULT TestSourcePin::FillBuffer(IMediaSample* pSample) {
  const SourceScript& s = source_->script_;
  // S_FALSE tells the base class that the stream has ended. As this test comes first, a failAt at
  // or beyond samples has no effect.
  if (next_ >= s.samples) return S_FALSE;
  if (next_ == s.failAt) return E_FAIL;
  BYTE* p = nullptr;
  pSample->GetPointer(&p);
  LONG size = s.sampleSize < pSample->GetSize() ? s.sampleSize : pSample->GetSize();
  std::memset(p, next_ + 1, static_cast<size_t>(size));
  pSample->SetActualDataLength(size);
  REFERENCE_TIME start = next_ * s.duration, stop = start + s.duration;
  pSample->SetTime(&start, &stop);
  pSample->SetSyncPoint(TRUE);
  ++next_;
  return S_OK;
}

HRESULT TestSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
  const SourceScript& s = source_->script_;
  ALLOCATOR_PROPERTIES want = *pProps;
  want.cBuffers = s.buffers;
  want.cbBuffer = s.sampleSize;
  // An alignment of 0 means that nobody asked for one; 1 is the smallest valid request.
  if (want.cbAlign < 1) want.cbAlign = 1;
  ALLOCATOR_PROPERTIES got{};
  HRESULT hr = pAlloc->SetProperties(&want, &got);
  if (FAILED(hr)) return hr;
  // Only the size has to be met. Fewer buffers than asked are accepted, unlike in
  // TestTransform::DecideBufferSize.
  return got.cbBuffer < want.cbBuffer ? E_FAIL : S_OK;
}

// Compares major type and subtype alone, so a proposal with another frame size or format block
// still passes.
HRESULT TestSourcePin::CheckMediaType(const CMediaType* pmt) {
  for (const CMediaType& t : source_->script_.types)
    if (t.majortype == pmt->majortype && t.subtype == pmt->subtype) return S_OK;
  return S_FALSE;
}

HRESULT TestSourcePin::GetMediaType(int iPosition, CMediaType* pmt) {
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition >= static_cast<int>(source_->script_.types.size())) return VFW_S_NO_MORE_ITEMS;
  *pmt = source_->script_.types[static_cast<size_t>(iPosition)];
  return S_OK;
}

STDMETHODIMP TestSourcePin::GetDuration(LONGLONG* d) {
  *d = static_cast<LONGLONG>(source_->script_.samples) * source_->script_.duration;
  return S_OK;
}

// A position changes only if its pointer is given and its positioning bits are non-zero. Under the
// default script, a first call with current 400000 and no stop logs ".seek 400000 1200000" after
// the pin's name.
STDMETHODIMP TestSourcePin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
  if (pCurrent && (dwCurrentFlags & AM_SEEKING_PositioningBitsMask)) current_ = *pCurrent;
  if (pStop && (dwStopFlags & AM_SEEKING_PositioningBitsMask)) stop_ = *pStop;
  source_->log_->Add(name_ + ".seek " + std::to_string(current_) + " " + std::to_string(stop_));
  return S_OK;
}

TestSource::TestSource(Log* log, const std::string& name, SourceScript script, HRESULT* phr)
    : CSource("Test source", nullptr, CLSID_TestSource, phr), log_(log), name_(name), script_(std::move(script)) {
  // The pin reads script_ in its constructor, so it has to be created here, after the members are
  // initialised. The CSourceStream constructor adds the pin to this filter, which owns it from
  // then on.
  new TestSourcePin(phr, this, name);
}

TestSource* TestSource::Create(Log* log, const std::string& name, SourceScript script) {
  HRESULT hr = S_OK;
  auto* s = new TestSource(log, name, std::move(script), &hr);
  // A CUnknown object starts with a count of 0, so this gives the caller the one reference, which
  // it must release.
  s->AddRef();
  return s;
}

STDMETHODIMP TestSource::Stop() {
  // Logged before the base class acts, so the log shows the order in which the filters were
  // reached even if the base call fails.
  log_->Add(name_ + ".stop");
  return CSource::Stop();
}
STDMETHODIMP TestSource::Pause() {
  log_->Add(name_ + ".pause");
  return CSource::Pause();
}
STDMETHODIMP TestSource::Run(REFERENCE_TIME t) {
  log_->Add(name_ + ".run");
  return CSource::Run(t);
}

// ---------------------------------------------------------------- transform
TestTransform::TestTransform(Log* log, const std::string& name, TransformScript script, HRESULT* phr)
    : CTransformFilter("Test transform", nullptr, script.clsid), log_(log), name_(name),
      script_(std::move(script)) {
  // CTransformFilter creates default pins on demand when these pointers are null; setting both
  // here avoids that, and its destructor deletes them.
  m_pOutput = new CTransformOutputPin("out", this, phr, u"Out");
  m_pInput = new CTransformInputPin("in", this, phr, u"In");
}

TestTransform* TestTransform::Create(Log* log, const std::string& name, TransformScript script) {
  HRESULT hr = S_OK;
  auto* t = new TestTransform(log, name, std::move(script), &hr);
  t->AddRef();
  return t;
}

HRESULT TestTransform::CheckInputType(const CMediaType* mtIn) {
  log_->Add(name_ + ".CheckInputType");
  if (script_.inputSubtype != GUID_NULL && mtIn->subtype != script_.inputSubtype) return S_FALSE;
  return S_OK;
}

// With a scripted output subtype, only the output's subtype counts and the input is not looked at.
// Without one, the major types must agree, and a differing subtype passes.
HRESULT TestTransform::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  if (script_.outputSubtype != GUID_NULL) return mtOut->subtype == script_.outputSubtype ? S_OK : S_FALSE;
  return mtOut->majortype == mtIn->majortype ? S_OK : S_FALSE;
}

HRESULT TestTransform::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  // Records as 0 or 1 whether the output pin is already connected, and already has a video type,
  // at the moment buffers are negotiated.
  log_->Add(name_ + ".DecideBufferSize connected=" + std::to_string(m_pOutput->IsConnected()) +
            " type=" + std::to_string(m_pOutput->CurrentMediaType().majortype == MEDIATYPE_Video));
  ALLOCATOR_PROPERTIES want = *pProp;
  want.cBuffers = script_.wantBuffers;
  // For a default VideoType input and wantSize 0, this asks for 32 bytes.
  want.cbBuffer = script_.wantSize ? script_.wantSize : static_cast<LONG>(m_pInput->CurrentMediaType().lSampleSize);
  if (want.cbAlign < 1) want.cbAlign = 1;
  ALLOCATOR_PROPERTIES got{};
  HRESULT hr = pAlloc->SetProperties(&want, &got);
  if (FAILED(hr)) return hr;
  // Less than asked is a failure: the samples would not fit.
  if (got.cBuffers < want.cBuffers || got.cbBuffer < want.cbBuffer) return E_FAIL;
  return S_OK;
}

// Offers one type, the input's current one with at most the subtype replaced; the format block
// stays as it was. The input must be connected for this to mean anything.
HRESULT TestTransform::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  *pMediaType = m_pInput->CurrentMediaType();
  if (script_.outputSubtype != GUID_NULL) pMediaType->SetSubtype(&script_.outputSubtype);
  return S_OK;
}

// A scripted result other than S_OK returns before anything is copied. Otherwise the copy is cut
// to the output buffer: 32 bytes into a 16-byte buffer copy 16 and set the length to 16. Time
// stamps are left to the base class, which prepares the output sample.
HRESULT TestTransform::Transform(IMediaSample* pIn, IMediaSample* pOut) {
  if (script_.transformResult != S_OK) return script_.transformResult;
  BYTE *src = nullptr, *dst = nullptr;
  pIn->GetPointer(&src);
  pOut->GetPointer(&dst);
  LONG n = pIn->GetActualDataLength();
  if (n > pOut->GetSize()) n = pOut->GetSize();
  std::memcpy(dst, src, static_cast<size_t>(n));
  pOut->SetActualDataLength(n);
  return S_OK;
}

HRESULT TestTransform::StartStreaming() {
  // Logs 1 if the calling thread holds the receive lock and 0 if not, so tests can check the
  // locking around streaming changes.
  log_->Add(name_ + ".StartStreaming receiveLocked=" + std::to_string(m_csReceive.IsLockedByMe()));
  return S_OK;
}

HRESULT TestTransform::StopStreaming() {
  log_->Add(name_ + ".StopStreaming receiveLocked=" + std::to_string(m_csReceive.IsLockedByMe()));
  return S_OK;
}

HRESULT TestTransform::CompleteConnect(PIN_DIRECTION dir, IPin* pReceivePin) {
  log_->Add(name_ + (dir == PINDIR_INPUT ? ".CompleteConnect in" : ".CompleteConnect out"));
  // The hook runs while the connection is still being made. It returns nothing, so it cannot
  // refuse the connection.
  if (script_.onCompleteConnect) script_.onCompleteConnect(this, dir, pReceivePin);
  return S_OK;
}

HRESULT TestTransform::BreakConnect(PIN_DIRECTION dir) {
  log_->Add(name_ + (dir == PINDIR_INPUT ? ".BreakConnect in" : ".BreakConnect out"));
  return S_OK;
}

STDMETHODIMP TestTransform::Stop() {
  log_->Add(name_ + ".stop");
  return CTransformFilter::Stop();
}
STDMETHODIMP TestTransform::Pause() {
  log_->Add(name_ + ".pause");
  return CTransformFilter::Pause();
}
STDMETHODIMP TestTransform::Run(REFERENCE_TIME t) {
  log_->Add(name_ + ".run");
  return CTransformFilter::Run(t);
}

// ---------------------------------------------------------------- sink
TestSinkPin::TestSinkPin(TestSink* sink, HRESULT* phr)
    : CBaseInputPin("Test sink pin", sink, &sink->lock_, phr, u"In"), sink_(sink) {}

HRESULT TestSinkPin::CheckMediaType(const CMediaType* pmt) {
  // Logged before the decision, so refused types leave a line too.
  sink_->log_->Add(sink_->name_ + ".CheckMediaType");
  if (sink_->script_.subtype != GUID_NULL && pmt->subtype != sink_->script_.subtype) return S_FALSE;
  return S_OK;
}

// The offered list serves enumeration only. CheckMediaType still decides by subtype, so an offered
// type can be refused.
HRESULT TestSinkPin::GetMediaType(int iPosition, CMediaType* pmt) {
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition >= static_cast<int>(sink_->script_.offered.size())) return VFW_S_NO_MORE_ITEMS;
  *pmt = sink_->script_.offered[static_cast<size_t>(iPosition)];
  return S_OK;
}

HRESULT TestSinkPin::CompleteConnect(IPin* pReceivePin) {
  sink_->log_->Add(sink_->name_ + ".CompleteConnect");
  return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT TestSinkPin::BreakConnect() {
  sink_->log_->Add(sink_->name_ + ".BreakConnect");
  return CBaseInputPin::BreakConnect();
}

STDMETHODIMP TestSinkPin::Receive(IMediaSample* pSample) {
  // Keeps Receive and EndOfStream apart. This must not be the state lock: with holdWhilePaused the
  // loop below waits for a state change while holding it, and Run or Stop could not get through.
  CAutoLock lock(&sink_->receiveLock_);
  HRESULT hr = CBaseInputPin::Receive(pSample);
  // The base class refuses samples while the pin is stopped or flushing; those are not recorded.
  if (hr != S_OK) return hr;
  Received r;
  BYTE* p = nullptr;
  pSample->GetPointer(&p);
  // Copied before the first byte is overwritten below, so the record keeps the data as delivered.
  r.data.assign(p, p + pSample->GetActualDataLength());
  // The result is kept so that a sample without times can be told from one that starts at 0.
  r.timeResult = pSample->GetTime(&r.start, &r.stop);
  // A receiving filter may write into what it is given.
  if (pSample->GetActualDataLength() > 0) p[0] = 0xEE;
  {
    // Held for the append alone, so received() can be called while this thread waits in the pause
    // loop.
    std::lock_guard<std::mutex> l(sink_->dataMutex_);
    sink_->received_.push_back(std::move(r));
  }
  if (sink_->script_.holdWhilePaused) {
    // Set after the sample is recorded, so a test that sees holding_ true can already find the
    // sample in received().
    sink_->holding_ = true;
    while (sink_->m_State == State_Paused) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sink_->holding_ = false;
  }
  return S_OK;
}

STDMETHODIMP TestSinkPin::EndOfStream() {
  CAutoLock lock(&sink_->receiveLock_);
  // An end of stream that arrives while stopped or flushing is turned away here and is neither
  // counted nor logged.
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  ++sink_->eos_;
  sink_->log_->Add(sink_->name_ + ".eos");
  if (sink_->script_.completeOnEos) sink_->NotifyEvent(EC_COMPLETE, S_OK, 0);
  return S_OK;
}

namespace {
// Grants fewer buffers than asked for.
class CappedAllocator : public CMemAllocator {
 public:
  CappedAllocator(LONG cap, HRESULT* phr) : CMemAllocator("Capped allocator", nullptr, phr), cap_(cap) {}
  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override {
    // Caps a copy and leaves the caller's request as it was. With a cap of 1 and a request for 2
    // buffers, pActual reports 1 and the caller decides: TestSourcePin accepts that, TestTransform
    // fails.
    ALLOCATOR_PROPERTIES r = *pRequest;
    if (r.cBuffers > cap_) r.cBuffers = cap_;
    return CMemAllocator::SetProperties(&r, pActual);
  }

 private:
  LONG cap_;
};
}  // namespace

// With a cap set, one allocator is created on the first call and handed out on later ones, so
// NotifyAllocator can recognise it by pointer.
STDMETHODIMP TestSinkPin::GetAllocator(IMemAllocator** ppAllocator) {
  if (sink_->script_.capBuffers == 0) return CBaseInputPin::GetAllocator(ppAllocator);
  CAutoLock lock(m_pLock);
  if (!own_) {
    HRESULT hr = S_OK;
    auto* a = new CappedAllocator(sink_->script_.capBuffers, &hr);
    // This reference belongs to own_ and is released in ~TestSink; the AddRef below is the
    // caller's.
    a->NonDelegatingAddRef();
    own_ = a;
  }
  *ppAllocator = own_;
  own_->AddRef();
  return S_OK;
}

STDMETHODIMP TestSinkPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  // own_ exists only after GetAllocator has run with capBuffers set. Until then it is null, and
  // any actual allocator is refused.
  if (sink_->script_.onlyOwnAllocator && pAllocator != own_) return E_FAIL;
  return CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
}

STDMETHODIMP TestSinkPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
  // A cBuffers of 0 stands for no requirements, and E_NOTIMPL says so to the upstream pin.
  if (sink_->script_.requirements.cBuffers == 0) return E_NOTIMPL;
  *pProps = sink_->script_.requirements;
  return S_OK;
}

TestSink::TestSink(Log* log, const std::string& name, SinkScript script, HRESULT* phr)
    : CBaseFilter("Test sink", nullptr, &lock_, CLSID_TestSink), log_(log), name_(name), script_(std::move(script)) {
  pin_ = new TestSinkPin(this, phr);
}

TestSink::~TestSink() {
  // The pin does not release its allocator itself, so this must happen before the pin is deleted.
  if (pin_->own_) pin_->own_->Release();
  delete pin_;
}

TestSink* TestSink::Create(Log* log, const std::string& name, SinkScript script) {
  HRESULT hr = S_OK;
  auto* s = new TestSink(log, name, std::move(script), &hr);
  s->AddRef();
  return s;
}

STDMETHODIMP TestSink::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // With flags of 0 the sink behaves like a filter that lacks this interface, instead of one that
  // reports no flags.
  if (riid == IID_IAMFilterMiscFlags && script_.miscFlags)
    return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP TestSink::Stop() {
  log_->Add(name_ + ".stop");
  HRESULT hr = CBaseFilter::Stop();
  return hr;
}
STDMETHODIMP TestSink::Pause() {
  log_->Add(name_ + ".pause");
  return CBaseFilter::Pause();
}
STDMETHODIMP TestSink::Run(REFERENCE_TIME t) {
  log_->Add(name_ + ".run");
  return CBaseFilter::Run(t);
}

std::vector<Received> TestSink::received() {
  // Returns a copy made under the mutex, so tests can look while samples are still arriving.
  std::lock_guard<std::mutex> l(dataMutex_);
  return received_;
}

}  // namespace dstest

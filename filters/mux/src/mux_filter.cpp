/*
 * Drives the pins and streaming states of a filter that merges several inputs into one AVI byte
 * stream. Starting numbers the connected inputs and builds a chunk tree over a shared file
 * position. Each media sample then passes from its input pin through the filter's Receive and
 * Transform, which copies it, reserves its chunk and stamps the copy with its byte range, to the
 * downstream pin. Stopping takes the tree out and finishes the file through that pin's IStream.
 * The filter lock keeps input threads apart from each other and from state changes.
 */
#include "mux_filter.h"

#include <algorithm>
#include <cstring>

namespace {

bool WideEquals(LPCWSTR a, const char16_t* b) {
  if (!a) return false;
  while (*a && *b && *a == *b) ++a, ++b;
  return *a == 0 && *b == 0;
}

// RIFF pads chunk data to an even length, so 5 bytes occupy 6 and 6 bytes occupy 6.
ULONGLONG RoundUpEven(ULONGLONG n) { return n + (n & 1); }

}  // namespace

// ---------------------------------------------------------------- input pin

CMuxInputPin::CMuxInputPin(CMultiInputFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name)
    : CBaseInputPin(nullptr, filter, lock, phr, name), m_pMulti(filter) {}

STDMETHODIMP CMuxInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMuxPinProgress) return GetInterface(static_cast<IMuxPinProgress*>(this), ppv);
  return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

ULONG CMuxInputPin::NonDelegatingAddRef() {
  CAutoLock lock(m_pMulti->FilterLock());
  m_pMulti->AddRef();
  return static_cast<ULONG>(++m_cPinRef);
}

ULONG CMuxInputPin::NonDelegatingRelease() {
  // Copied to a local because ReleaseSurplusInput may delete this pin, after which no member can
  // be read.
  CMultiInputFilter* filter = m_pMulti;
  ULONG result;
  {
    CAutoLock lock(filter->FilterLock());
    result = static_cast<ULONG>(--m_cPinRef);
    if (result <= 1 && filter->ReleaseSurplusInput(this)) result = 0;  // `this` is gone
  }
  // Done after the lock's scope has ended: this can be the last reference, and destroying the
  // filter would destroy a lock still held.
  filter->Release();  // the filter reference this pin reference held
  return result;
}

STDMETHODIMP CMuxInputPin::GetPosition(LONGLONG* position) {
  if (!position) return E_POINTER;
  if (m_timeFormat == TIME_FORMAT_BYTE)
    *position = m_bytesReceived.load();
  else if (m_timeFormat == TIME_FORMAT_MEDIA_TIME)
    *position = m_mediaTime.load();
  return S_OK;
}

STDMETHODIMP CMuxInputPin::SetTimeFormat(const GUID* format) {
  if (format) m_timeFormat = *format;
  return S_OK;
}

STDMETHODIMP CMuxInputPin::QueryId(LPWSTR* Id) { return AMGetWideString(u"In", Id); }

STDMETHODIMP CMuxInputPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT CMuxInputPin::CheckMediaType(const CMediaType* pmt) {
  HRESULT hr = m_pMulti->CheckInputType(pmt);
  if (hr != S_OK) return hr;
  CMuxOutputPin* out = m_pMulti->OutputPin();
  if (out && out->IsConnected()) return m_pMulti->CheckTransform(pmt, &out->CurrentMediaType());
  return S_OK;
}

HRESULT CMuxInputPin::SetMediaType(const CMediaType* pmt) {
  HRESULT hr = CBasePin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  return m_pMulti->SetMediaType(PINDIR_INPUT, pmt);
}

HRESULT CMuxInputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = m_pMulti->CheckConnect(PINDIR_INPUT, pPin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CheckConnect(pPin);
}

HRESULT CMuxInputPin::BreakConnect() {
  HRESULT hr = CBaseInputPin::BreakConnect();
  HRESULT own = m_pMulti->BreakConnect(PINDIR_INPUT);
  return FAILED(hr) ? hr : own;
}

HRESULT CMuxInputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = m_pMulti->CompleteConnect(PINDIR_INPUT, pReceivePin);
  if (FAILED(hr)) return hr;
  hr = CBaseInputPin::CompleteConnect(pReceivePin);
  if (FAILED(hr)) return hr;
  m_pMulti->OfferFreeInput();
  return S_OK;
}

// The filter lock admits one input thread at a time, because the inputs share one output pin and
// one chunk tree. The base class call must come first: it checks the streaming state and fills the
// properties read through SampleProps. Its S_FALSE, returned while flushing, also ends the call
// here.
STDMETHODIMP CMuxInputPin::Receive(IMediaSample* pSample) {
  CAutoLock lock(m_pMulti->FilterLock());
  HRESULT hr = CBaseInputPin::Receive(pSample);
  if (hr != S_OK) return hr;
  hr = m_pMulti->Receive(pSample, this);
  m_bytesReceived += pSample->GetActualDataLength();
  return hr;
}

STDMETHODIMP CMuxInputPin::EndOfStream() {
  CAutoLock lock(m_pMulti->FilterLock());
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  // Set before the filter is asked, because CMuxFilter::EndOfStream looks at the flags of the
  // connected pins, this one included.
  m_ended = true;
  return m_pMulti->EndOfStream();
}

STDMETHODIMP CMuxInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  CAutoLock lock(m_pMulti->FilterLock());
  CBasePin::NewSegment(tStart, tStop, dRate);
  m_ended = false;
  CMuxOutputPin* out = m_pMulti->OutputPin();
  return out ? out->DeliverNewSegment(tStart, tStop, dRate) : S_OK;
}

STDMETHODIMP CMuxInputPin::BeginFlush() {
  CAutoLock lock(m_pMulti->FilterLock());
  CMuxOutputPin* out = m_pMulti->OutputPin();
  if (!IsConnected() || !out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
  // The pin begins refusing samples before the flush goes downstream; EndFlush reverses the order,
  // so downstream is ready again before this pin accepts data.
  HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) return hr;
  return out->DeliverBeginFlush();
}

STDMETHODIMP CMuxInputPin::EndFlush() {
  CAutoLock lock(m_pMulti->FilterLock());
  CMuxOutputPin* out = m_pMulti->OutputPin();
  if (!IsConnected() || !out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
  HRESULT hr = out->DeliverEndFlush();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::EndFlush();
}

// ---------------------------------------------------------------- output pin

CMuxOutputPin::CMuxOutputPin(CMultiInputFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseOutputPin(nullptr, filter, lock, phr, u"Output"), m_pMulti(filter) {}

STDMETHODIMP CMuxOutputPin::QueryId(LPWSTR* Id) { return AMGetWideString(u"Out", Id); }

STDMETHODIMP CMuxOutputPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

STDMETHODIMP CMuxOutputPin::Notify(IBaseFilter*, Quality q) {
  HRESULT hr = m_pMulti->AlterQuality(q);
  return hr == S_FALSE ? S_OK : hr;  // quality notices go nowhere
}

HRESULT CMuxOutputPin::CheckMediaType(const CMediaType* pmt) {
  return pmt && pmt->majortype == MEDIATYPE_Stream && pmt->subtype == MEDIASUBTYPE_Avi ? S_OK : S_FALSE;
}

HRESULT CMuxOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  return m_pMulti->GetMediaType(iPosition, pMediaType);
}

HRESULT CMuxOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  return m_pMulti->DecideBufferSize(pAlloc, pProp);
}

HRESULT CMuxOutputPin::SetMediaType(const CMediaType* pmt) {
  HRESULT hr = CBasePin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  return m_pMulti->SetMediaType(PINDIR_OUTPUT, pmt);
}

HRESULT CMuxOutputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = m_pMulti->CheckConnect(PINDIR_OUTPUT, pPin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CMuxOutputPin::BreakConnect() {
  HRESULT hr = CBaseOutputPin::BreakConnect();
  HRESULT own = m_pMulti->BreakConnect(PINDIR_OUTPUT);
  return FAILED(hr) ? hr : own;
}

HRESULT CMuxOutputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = m_pMulti->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CompleteConnect(pReceivePin);
}

// ---------------------------------------------------------------- multi-input filter

CMultiInputFilter::CMultiInputFilter(LPCTSTR name, LPUNKNOWN unk, REFCLSID clsid)
    : CBaseFilter(name, unk, &m_csFilter, clsid) {
  HRESULT hr = S_OK;
  CreatePins(&hr);
}

CMultiInputFilter::~CMultiInputFilter() {
  // Pins are deleted outright, not released. Each outside pin reference also holds the filter, so
  // none can be left when this destructor runs.
  for (CMuxInputPin* pin : m_inputs) delete pin;
  m_inputs.clear();
  delete m_pOutput;
}

void CMultiInputFilter::CreatePins(HRESULT* phr) {
  for (CMuxInputPin* pin : m_inputs) delete pin;
  m_inputs.clear();
  delete m_pOutput;
  m_pOutput = new CMuxOutputPin(this, &m_csFilter, phr);
  AddInputPin(phr);
}

CMuxInputPin* CMultiInputFilter::AddInputPin(HRESULT* phr) {
  char16_t name[24];
  char narrow[24];
  // The serial only grows, so a removed pin's name is not reused: after Input2 has gone the next
  // is still Input3. The text is ASCII, so widening each character is exact.
  std::snprintf(narrow, sizeof narrow, "Input%d", static_cast<int>(++m_pinSerial));
  size_t i = 0;
  for (; narrow[i]; ++i) name[i] = static_cast<char16_t>(narrow[i]);
  name[i] = 0;
  auto* pin = new CMuxInputPin(this, &m_csFilter, phr, name);
  m_inputs.push_back(pin);
  IncrementPinVersion();
  return pin;
}

void CMultiInputFilter::OfferFreeInput() {
  CAutoLock lock(&m_csFilter);
  int unconnected = 0;
  for (CMuxInputPin* pin : m_inputs)
    if (!pin->IsConnected()) ++unconnected;
  if (unconnected == 1 || static_cast<int>(m_inputs.size()) >= kMaxInputs) return;
  HRESULT hr = S_OK;
  AddInputPin(&hr)->ResetProgress();
}

// The caller must hold the filter lock and must not touch the pin after true. With two free pins
// the released one is deleted; with one it stays on offer.
bool CMultiInputFilter::ReleaseSurplusInput(CMuxInputPin* pin) {
  int unconnected = 0;
  for (CMuxInputPin* p : m_inputs)
    if (!p->IsConnected()) ++unconnected;
  // Held only by the filter now: a free pin goes when another free pin remains.
  if (pin->IsConnected() || unconnected < 2) return false;
  auto it = std::find(m_inputs.begin(), m_inputs.end(), pin);
  if (it == m_inputs.end()) return false;
  m_inputs.erase(it);
  IncrementPinVersion();
  delete pin;
  return true;
}

int CMultiInputFilter::GetPinCount() { return static_cast<int>(m_inputs.size()) + 1; }

// Index 0 is the output and inputs follow from 1, so with three inputs the valid range is 0 to 3.
CBasePin* CMultiInputFilter::GetPin(int n) {
  if (n == 0) return m_pOutput;
  if (n > 0 && n <= static_cast<int>(m_inputs.size())) return m_inputs[static_cast<size_t>(n - 1)];
  return nullptr;
}

STDMETHODIMP CMultiInputFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
  if (!ppPin) return E_POINTER;
  IPin* pin = nullptr;
  if (WideEquals(Id, u"In") && !m_inputs.empty())
    pin = m_inputs.front();
  else if (WideEquals(Id, u"Out"))
    pin = m_pOutput;
  *ppPin = pin;
  if (!pin) return VFW_E_NOT_FOUND;
  pin->AddRef();
  return S_OK;
}

bool CMultiInputFilter::AnyInputConnected() const {
  return std::any_of(m_inputs.begin(), m_inputs.end(), [](CMuxInputPin* p) { return p->IsConnected(); });
}

STDMETHODIMP CMultiInputFilter::Pause() {
  CAutoLock lock(&m_csFilter);
  HRESULT hr = S_OK;
  if (m_State != State_Paused) {
    if (!AnyInputConnected()) {
      // With no input connected, no end of stream will arrive to be passed on, so it is sent here.
      // The flag prevents a second one until Stop clears it.
      if (m_pOutput && !m_bEOSDelivered) {
        m_pOutput->DeliverEndOfStream();
        m_bEOSDelivered = TRUE;
      }
      m_State = State_Paused;
    } else if (!m_pOutput || !m_pOutput->IsConnected()) {
      m_State = State_Paused;
    } else if (m_State == State_Running) {
      // Running to paused continues the same file; only a start from stopped builds a new tree.
      hr = CBaseFilter::Pause();
    } else {
      // Lock order is filter, then receive, as in Stop. StartStreaming must come before the base
      // class activates the pins, because Transform refuses samples while there is no tree.
      CAutoLock receive(&m_csReceive);
      hr = StartStreaming();
      if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
    }
  }
  m_bSampleSkipped = FALSE;
  m_bQualityChanged = FALSE;
  return hr;
}

STDMETHODIMP CMultiInputFilter::Stop() {
  CAutoLock lock(&m_csFilter);
  if (m_State == State_Stopped) return S_OK;
  // Pause does not start streaming in these same cases, so there is no file to finish.
  if (!AnyInputConnected() || !m_pOutput || !m_pOutput->IsConnected()) {
    m_State = State_Stopped;
    m_bEOSDelivered = FALSE;
    return S_OK;
  }
  // Inputs go inactive first, which decommits their allocators and keeps upstream from getting
  // more buffers; the output follows. The filter lock is held throughout and the input pins'
  // Receive needs it, so no sample can add a chunk while the file is finished.
  for (CMuxInputPin* pin : m_inputs)
    if (pin->IsConnected()) pin->Inactive();
  CAutoLock receive(&m_csReceive);
  m_pOutput->Inactive();
  HRESULT hr = StopStreaming();
  // The filter stops even when the file could not be finished: the run is over
  // and the failure has been reported; staying paused would only repeat it.
  m_State = State_Stopped;
  m_bEOSDelivered = FALSE;
  return hr;
}

// On success the caller owns one reference to the sample; on failure the out pointer is null.
// Media times are copied when the input has them, but stream times are left to Transform, which
// sets byte offsets instead.
HRESULT CMultiInputFilter::InitializeOutputSample(IMediaSample* in, CMuxInputPin* pin, IMediaSample** out) {
  *out = nullptr;
  const AM_SAMPLE2_PROPERTIES* props = pin->SampleProps();
  DWORD flags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
  if (!(props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) flags |= AM_GBF_NOTASYNCPOINT;
  IMediaSample* sample = nullptr;
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, flags);
  if (FAILED(hr)) return hr;
  if (!sample) return E_UNEXPECTED;
  sample->SetSyncPoint((props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) ? TRUE : FALSE);
  sample->SetDiscontinuity((props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) ? TRUE : FALSE);
  sample->SetPreroll((props->dwSampleFlags & AM_SAMPLE_PREROLL) ? TRUE : FALSE);
  LONGLONG mStart, mEnd;
  if (in->GetMediaTime(&mStart, &mEnd) == NOERROR) sample->SetMediaTime(&mStart, &mEnd);
  *out = sample;
  return S_OK;
}

// ---------------------------------------------------------------- MUX

CUnknown* CMuxFilter::CreateInstance(LPUNKNOWN unk, HRESULT* phr) {
  auto* filter = new (std::nothrow) CMuxFilter(unk, phr);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CMuxFilter::CMuxFilter(LPUNKNOWN unk, HRESULT*) : CMultiInputFilter("Mux Filter", unk, CLSID_MuxFilter) {}

CMuxFilter::~CMuxFilter() = default;

STDMETHODIMP CMuxFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMuxFilter::CheckInputType(const CMediaType*) { return S_OK; }

HRESULT CMuxFilter::CheckTransform(const CMediaType* mtIn, const CMediaType*) { return CheckInputType(mtIn); }

HRESULT CMuxFilter::GetMediaType(int position, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Stream);
  mt->SetSubtype(&MEDIASUBTYPE_Avi);
  mt->SetFormatType(&FORMAT_None);
  return S_OK;
}

HRESULT CMuxFilter::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  // Transform copies a sample whole, so the output buffer must fit the largest buffer of any
  // connected input: with inputs of 4096 and 65536 bytes, one buffer of 65536 is requested.
  LONG largest = 0;
  for (CMuxInputPin* pin : m_inputs) {
    if (!pin->IsConnected() || !pin->m_pAllocator) continue;
    ALLOCATOR_PROPERTIES in{};
    if (SUCCEEDED(pin->m_pAllocator->GetProperties(&in))) largest = std::max(largest, in.cbBuffer);
  }
  if (largest == 0) return S_OK;
  props->cBuffers = 1;
  props->cbBuffer = largest;
  props->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = alloc->SetProperties(props, &actual);
  if (FAILED(hr)) return hr;
  if (actual.cBuffers < props->cBuffers || actual.cbBuffer < props->cbBuffer) return E_FAIL;
  return S_OK;
}

HRESULT CMuxFilter::StartStreaming() {
  // Reset before the tree is built: its chunks take their offsets from this counter by reference
  // and advance it, so it must not be reset during a run.
  m_filePosition = 0;
  m_lastMediaTime = 0;
  m_stats = tag_AviStats{};
  std::vector<CAviStreamType> streams;
  for (CMuxInputPin* pin : m_inputs) {
    pin->ResetProgress();
    if (!pin->IsConnected()) {
      pin->SetStreamIndex(-1);
      continue;
    }
    // Indexes count connected pins only, matching the entry about to be added: for connected,
    // free, connected the pins get 0, -1 and 1.
    pin->SetStreamIndex(static_cast<int>(streams.size()));
    const CMediaType& mt = pin->CurrentMediaType();
    streams.emplace_back(mt);
    if (mt.majortype == MEDIATYPE_Video) m_stats.videoType = CAviStreamType(mt);
  }
  m_tree = std::make_unique<CAviFileChunk>(m_filePosition, streams, m_spill);
  // The tree's constructor has already reserved the headers, so the published position starts
  // beyond them. GetCurrentPosition reads this atomic copy without taking the filter lock.
  m_publishedPosition = m_filePosition;
  return S_OK;
}

HRESULT CMuxFilter::StopStreaming() {
  // Taking the tree out of the member destroys it on every return path and makes Transform refuse
  // any later sample until the next start.
  std::unique_ptr<CAviFileChunk> tree = std::move(m_tree);
  if (!m_pOutput->IsConnected() || !m_pOutput->m_pInputPin) return E_FAIL;
  CComPtr<IStream> stream;
  HRESULT hr = m_pOutput->m_pInputPin->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream));
  if (FAILED(hr)) return hr;
  if (!tree) return S_OK;
  hr = FinishAviFile(*tree, m_stats, stream);
  if (FAILED(hr)) NotifyEvent(EC_ERRORABORT, hr, 0);  // no file without headers may look finished
  return hr;
}

HRESULT CMuxFilter::Transform(IMediaSample* in, IMediaSample* out, CMuxInputPin* pin) {
  if (!m_tree) return VFW_E_WRONG_STATE;
  const LONG length = in->GetActualDataLength();
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  HRESULT hr = in->GetPointer(&src);
  if (FAILED(hr)) return hr;
  hr = out->GetPointer(&dst);
  if (FAILED(hr)) return hr;
  // Checked before the copy: a negative length would become a huge size_t, and a long one would
  // overrun the output buffer.
  if (length < 0 || length > out->GetSize()) return VFW_E_BUFFER_OVERFLOW;
  if (length) std::memcpy(dst, src, static_cast<size_t>(length));

  // Reserved before delivery, because the chunk's place in the file decides the stamp below. On
  // failure nothing was reserved and the sample is not delivered.
  hr = m_tree->AddData(static_cast<ULONGLONG>(length), pin->StreamIndex(), *pin->SampleProps());
  if (FAILED(hr)) {
    NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
  }
  m_publishedPosition = m_filePosition;
  REFERENCE_TIME stop = static_cast<REFERENCE_TIME>(m_filePosition);
  // The chunk ends at the new file position, so counting back the padded data lands just after the
  // 8-byte header. From position 2048, a 5-byte sample reserves 8 + 5 + 1 and moves it to 2062;
  // the stamp is 2056 to 2062, while the actual data length stays 5.
  REFERENCE_TIME start = stop - static_cast<REFERENCE_TIME>(RoundUpEven(static_cast<ULONGLONG>(length)));
  out->SetTime(&start, &stop);
  return out->SetActualDataLength(length);
}

HRESULT CMuxFilter::Receive(IMediaSample* sample, CMuxInputPin* pin) {
  if (!m_pOutput->m_pInputPin) return VFW_E_NOT_CONNECTED;
  if (pin->SampleProps()->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->m_pInputPin->Receive(sample);
  IMediaSample* out = nullptr;
  HRESULT hr = InitializeOutputSample(sample, pin, &out);
  if (FAILED(hr)) return hr;
  hr = Transform(sample, out, pin);
  if (hr == S_OK) {
    hr = m_pOutput->m_pInputPin->Receive(out);
    m_bSampleSkipped = FALSE;
  } else if (hr == S_FALSE) {
    // S_FALSE drops the sample but is reported upstream as S_OK, so the source goes on sending.
    // The event is not repeated until Pause clears its flag.
    m_bSampleSkipped = TRUE;
    if (!m_bQualityChanged) {
      NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
      m_bQualityChanged = TRUE;
    }
    hr = S_OK;
  }
  // Drops the reference InitializeOutputSample handed over, whether or not the sample was
  // delivered.
  out->Release();
  // Audio does not move the media-time position; for other types it becomes the stop time of the
  // latest sample that has times.
  if (hr == S_OK && pin->CurrentMediaType().majortype != MEDIATYPE_Audio) {
    REFERENCE_TIME start, stop;
    if (SUCCEEDED(sample->GetTime(&start, &stop))) m_lastMediaTime = stop;
  }
  return hr;
}

HRESULT CMuxFilter::EndOfStream() {
  // The stream ends with the last connected input: with video and audio, the first to end returns
  // here and the second sends the end downstream. Free pins do not hold it up.
  for (CMuxInputPin* pin : m_inputs)
    if (pin->IsConnected() && !pin->Ended()) return S_OK;
  return m_pOutput->DeliverEndOfStream();
}

STDMETHODIMP CMuxFilter::GetTimeFormat(GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  *pFormat = m_timeFormat;
  return S_OK;
}

STDMETHODIMP CMuxFilter::SetTimeFormat(const GUID* pFormat) {
  if (pFormat) m_timeFormat = *pFormat;
  return S_OK;
}

STDMETHODIMP CMuxFilter::GetCurrentPosition(LONGLONG* pCurrent) {
  if (!pCurrent) return E_POINTER;
  // Media time comes from the samples received, bytes from the space laid out so far, headers
  // included. Both counters are atomic, so no lock is taken.
  if (m_timeFormat == TIME_FORMAT_MEDIA_TIME)
    *pCurrent = m_lastMediaTime.load();
  else if (m_timeFormat == TIME_FORMAT_BYTE)
    *pCurrent = static_cast<LONGLONG>(m_publishedPosition.load());
  return S_OK;
}

/*
 * Implements a filter with one input and one output pin, where the pins hand most decisions to the
 * filter. A sample enters at the input pin's Receive, which takes m_csReceive, and the filter's
 * Receive obtains an output buffer, copies the sample's properties, calls Transform and passes the
 * result downstream. The in-place variant sends the incoming sample on instead. m_csFilter guards
 * state changes and flushing, m_csReceive the flow of data; where both are needed, m_csFilter is
 * taken first. The input must be connected before the output, whose types depend on it.
 */
#include <dshow/base/transform.h>

#include <cstring>

// ---------------------------------------------------------------- input pin
CTransformInputPin::CTransformInputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                                       LPCWSTR pName)
    : CBaseInputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

// The id must match the text FindPin compares with; it is separate from the pin's display name.
STDMETHODIMP CTransformInputPin::QueryId(LPWSTR* Id) { return AMGetWideString(u"In", Id); }

// The filter's hook runs first and can veto the connection before the base class examines the
// other pin.
HRESULT CTransformInputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CheckConnect(pPin);
}

HRESULT CTransformInputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_INPUT);
  return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* pmt) {
  HRESULT hr = m_pTransformFilter->CheckInputType(pmt);
  // Compares with S_OK rather than using FAILED, so an S_FALSE from CheckInputType is also passed
  // back as a refusal.
  if (hr != S_OK) return hr;
  CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
  // With the output already connected, a new input type must also be convertible to the type
  // agreed downstream, or reconnecting the input would break that link.
  if (out && out->IsConnected()) return m_pTransformFilter->CheckTransform(pmt, &out->CurrentMediaType());
  return hr;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* mtIn) {
  // The pin stores the type first, so the filter's SetMediaType can already read it from the pin's
  // CurrentMediaType.
  HRESULT hr = CBasePin::SetMediaType(mtIn);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_INPUT, mtIn);
}

STDMETHODIMP CTransformInputPin::EndOfStream() {
  // Waits for a Receive in progress, so the end of the stream cannot overtake the last sample.
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  HRESULT hr = CheckStreaming();
  if (hr == S_OK) hr = m_pTransformFilter->EndOfStream();
  return hr;
}

STDMETHODIMP CTransformInputPin::BeginFlush() {
  // Takes m_csFilter and not m_csReceive: a Receive blocked downstream holds the latter, and the
  // flush has to get past it to set it free.
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
  if (!IsConnected() || !out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
  // The input starts refusing samples before the flush goes downstream, so no new data slips in
  // behind it.
  HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->BeginFlush();
}

STDMETHODIMP CTransformInputPin::EndFlush() {
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
  if (!IsConnected() || !out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
  // The reverse order of BeginFlush: downstream leaves the flush first, and only then does this
  // pin accept samples again.
  HRESULT hr = m_pTransformFilter->EndFlush();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::EndFlush();
}

STDMETHODIMP CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  CBasePin::NewSegment(tStart, tStop, dRate);
  return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}

// An unconnected output stops data at the input, so the filter's Receive can count on a connected
// output pin.
HRESULT CTransformInputPin::CheckStreaming() {
  CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
  if (!out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
  return CBaseInputPin::CheckStreaming();
}

STDMETHODIMP CTransformInputPin::Receive(IMediaSample* pSample) {
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  // The base call checks the streaming state and fills SampleProps, which the filter's Receive
  // reads next. Any result other than S_OK, such as S_FALSE during a flush, keeps the sample from
  // the filter.
  HRESULT hr = CBaseInputPin::Receive(pSample);
  if (hr == S_OK) hr = m_pTransformFilter->Receive(pSample);
  return hr;
}

// ---------------------------------------------------------------- output pin
CTransformOutputPin::CTransformOutputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                                         LPCWSTR pName)
    : CBaseOutputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

CTransformOutputPin::~CTransformOutputPin() {
  if (m_pPosition) m_pPosition->Release();
}

// The pass-through is made on the first request for either interface and kept for later ones. It
// is aggregated on this pin and works through the input pin, so position requests travel upstream.
STDMETHODIMP CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking) {
    if (!m_pPosition) {
      HRESULT hr = S_OK;
      auto* pass = new (std::nothrow)
          CPosPassThru("Transform seeking", static_cast<IPin*>(this), &hr, m_pTransformFilter->m_pInput);
      if (!pass) return E_OUTOFMEMORY;
      // Holds the inner unknown, because a reference taken through the aggregate would count on
      // this pin itself and form a cycle. The destructor releases it.
      m_pPosition = pass->GetInner();
      m_pPosition->AddRef();
    }
    return m_pPosition->QueryInterface(riid, ppv);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CTransformOutputPin::QueryId(LPWSTR* Id) { return AMGetWideString(u"Out", Id); }

HRESULT CTransformOutputPin::CheckConnect(IPin* pPin) {
  CTransformInputPin* in = m_pTransformFilter->m_pInput;
  // Output types are judged against the input's type, so the output cannot connect until the input
  // has.
  if (!in || !in->IsConnected()) return E_UNEXPECTED;
  HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransformOutputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
  return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  return m_pTransformFilter->DecideBufferSize(pAlloc, pProp);
}

// Checks the pair of types, with the input's current type as the source; the input pin makes the
// same check from its side.
HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* pmtOut) {
  CTransformInputPin* in = m_pTransformFilter->m_pInput;
  if (!in || !in->IsConnected()) return E_INVALIDARG;
  return m_pTransformFilter->CheckTransform(&in->CurrentMediaType(), pmtOut);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* pmtOut) {
  HRESULT hr = CBasePin::SetMediaType(pmtOut);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmtOut);
}

HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  CTransformInputPin* in = m_pTransformFilter->m_pInput;
  // Before the input is connected there is nothing to derive a type from, so the list appears
  // empty.
  if (!in || !in->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
}

// S_FALSE from AlterQuality means the filter did not deal with the message, which is then passed
// upstream through the input pin. Any other result ends it here.
STDMETHODIMP CTransformOutputPin::Notify(IBaseFilter*, Quality q) {
  HRESULT hr = m_pTransformFilter->AlterQuality(q);
  if (hr != S_FALSE) return hr;
  CTransformInputPin* in = m_pTransformFilter->m_pInput;
  return in ? in->PassNotify(q) : VFW_E_NOT_FOUND;
}

// ---------------------------------------------------------------- filter
CTransformFilter::CTransformFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid) {}

CTransformFilter::~CTransformFilter() {
  delete m_pInput;
  delete m_pOutput;
}

// Constant, whether or not GetPin has created the pins yet.
int CTransformFilter::GetPinCount() { return 2; }

CBasePin* CTransformFilter::GetPin(int n) {
  // Both pins are created together on the first call, and m_pInput alone tells whether that has
  // happened. If the output cannot be allocated, the input is deleted again, so the next call
  // retries instead of finding half a pair.
  if (!m_pInput) {
    HRESULT hr = S_OK;
    m_pInput = new (std::nothrow) CTransformInputPin("Transform input pin", this, &hr, u"XForm In");
    if (!m_pInput) return nullptr;
    m_pOutput = new (std::nothrow) CTransformOutputPin("Transform output pin", this, &hr, u"XForm Out");
    if (!m_pOutput) {
      delete m_pInput;
      m_pInput = nullptr;
    }
  }
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

// Accepts exactly the ids that the pins' QueryId returns, with case respected. The pin found
// carries a reference that the caller must release; otherwise *ppPin is set to null.
STDMETHODIMP CTransformFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
  if (!ppPin || !Id) return E_POINTER;
  static const WCHAR in[] = u"In";
  static const WCHAR out[] = u"Out";
  auto same = [](LPCWSTR a, LPCWSTR b) {
    while (*a && *a == *b) ++a, ++b;
    // Equal only if both strings ended together: "Input" against "In" stops at 'p' and the
    // terminator, which differ.
    return *a == *b;
  };
  CBasePin* pin = nullptr;
  if (same(Id, in))
    pin = GetPin(0);
  else if (same(Id, out))
    pin = GetPin(1);
  *ppPin = pin;
  if (!pin) return VFW_E_NOT_FOUND;
  pin->AddRef();
  return S_OK;
}

STDMETHODIMP CTransformFilter::Stop() {
  CAutoLock lock(&m_csFilter);
  if (m_State == State_Stopped) return NOERROR;
  // Without both connections no data flows and StartStreaming was not called by Pause, so only the
  // state changes.
  if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput || !m_pOutput->IsConnected()) {
    m_State = State_Stopped;
    m_bEOSDelivered = FALSE;
    return NOERROR;
  }
  // Decommitting the input's allocator first releases an upstream thread
  // waiting for a buffer, so that the receive lock can be taken.
  m_pInput->Inactive();
  // Waits for a Receive still running, so StopStreaming cannot pull resources from under a
  // Transform. New samples are already refused, as the input is inactive by now.
  CAutoLock lock2(&m_csReceive);
  m_pOutput->Inactive();
  HRESULT hr = StopStreaming();
  // If StopStreaming fails, the state is left as it was and a later Stop goes through these steps
  // again.
  if (SUCCEEDED(hr)) {
    m_State = State_Stopped;
    m_bEOSDelivered = FALSE;
  }
  return hr;
}

STDMETHODIMP CTransformFilter::Pause() {
  CAutoLock lock(&m_csFilter);
  HRESULT hr = NOERROR;
  if (m_State == State_Paused) {
  } else if (!m_pInput || !m_pInput->IsConnected()) {
    // With no input no data will ever come, so downstream is told that the stream has ended
    // instead of being left waiting. The flag limits this to once until Stop clears it.
    if (m_pOutput && !m_bEOSDelivered) {
      m_pOutput->DeliverEndOfStream();
      m_bEOSDelivered = TRUE;
    }
    m_State = State_Paused;
  } else if (!m_pOutput || !m_pOutput->IsConnected()) {
    m_State = State_Paused;
  } else {
    // StartStreaming runs only when coming from stopped; going from running to paused keeps the
    // streaming resources in place.
    if (m_State == State_Stopped) {
      CAutoLock lock2(&m_csReceive);
      hr = StartStreaming();
    }
    if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
  }
  // Cleared on each Pause, so a new run can again report EC_QUALITY_CHANGE once.
  m_bSampleSkipped = FALSE;
  m_bQualityChanged = FALSE;
  return hr;
}

// Must be overridden unless a derived class replaces Receive, as the in-place filter does.
HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*) { return E_UNEXPECTED; }

// Gets an output buffer and gives it the input sample's timing and flags, before Transform writes
// the data. On success the caller owns one reference to *ppOutSample; on failure it is null.
HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample) {
  if (!ppOutSample) return E_POINTER;
  *ppOutSample = nullptr;
  AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
  // Tells the allocator's owner that the previous frame was dropped, so this one does not directly
  // follow the last one delivered.
  DWORD dwFlags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
  if (!(pProps->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) dwFlags |= AM_GBF_NOTASYNCPOINT;
  IMediaSample* pOutSample = nullptr;
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&pOutSample,
                                            (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &pProps->tStart : nullptr,
                                            (pProps->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &pProps->tStop : nullptr,
                                            dwFlags);
  if (FAILED(hr)) return hr;
  if (!pOutSample) return E_UNEXPECTED;
  *ppOutSample = pOutSample;

  IMediaSample2* pOut2 = nullptr;
  if (SUCCEEDED(pOutSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&pOut2))) && pOut2) {
    AM_SAMPLE2_PROPERTIES outProps{};
    // Covers the fields ahead of dwStreamId, which are four 32-bit values and two 64-bit times, 32
    // bytes in all. The stream id, media type and buffer fields after them stay as the output
    // sample has them.
    const DWORD upToStream = static_cast<DWORD>(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId));
    pOut2->GetProperties(upToStream, reinterpret_cast<BYTE*>(&outProps));
    outProps.dwTypeSpecificFlags = pProps->dwTypeSpecificFlags;
    // The type-change flag is kept from the output sample, since it concerns the output format; a
    // change of the input's type must not show up downstream. All other flags come from the input.
    outProps.dwSampleFlags = (outProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) |
                             (pProps->dwSampleFlags & ~static_cast<DWORD>(AM_SAMPLE_TYPECHANGED));
    outProps.tStart = pProps->tStart;
    outProps.tStop = pProps->tStop;
    outProps.cbData = upToStream;
    // Keeps the output sample's own length, as the input's length says nothing about the
    // transformed data.
    outProps.lActual = pOutSample->GetActualDataLength();
    pOut2->SetProperties(upToStream, reinterpret_cast<BYTE*>(&outProps));
    pOut2->Release();
  } else {
    // Samples without IMediaSample2 get the same information through the single setters, and only
    // where the input's flags mark it as present.
    if (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID)
      pOutSample->SetTime(&pProps->tStart, (pProps->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &pProps->tStop : nullptr);
    if (pProps->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) pOutSample->SetSyncPoint(TRUE);
    if (pProps->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) pOutSample->SetDiscontinuity(TRUE);
    if (pProps->dwSampleFlags & AM_SAMPLE_PREROLL) pOutSample->SetPreroll(TRUE);
  }
  if (pProps->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) m_bSampleSkipped = FALSE;
  LONGLONG mStart, mEnd;
  // Samples without media times return an error here, and the output is then left without them
  // too.
  if (pSample->GetMediaTime(&mStart, &mEnd) == NOERROR) pOutSample->SetMediaTime(&mStart, &mEnd);
  return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* pSample) {
  AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
  // Data of other streams, such as control data, is not transformed but goes straight to the
  // downstream pin.
  if (pProps->dwStreamId != AM_STREAM_MEDIA) {
    if (!m_pOutput->m_pInputPin) return VFW_E_NOT_CONNECTED;
    return m_pOutput->m_pInputPin->Receive(pSample);
  }
  IMediaSample* pOutSample = nullptr;
  HRESULT hr = InitializeOutputSample(pSample, &pOutSample);
  if (FAILED(hr)) return hr;
  hr = Transform(pSample, pOutSample);
  if (hr == NOERROR) {
    hr = m_pOutput->m_pInputPin ? m_pOutput->m_pInputPin->Receive(pOutSample) : VFW_E_NOT_CONNECTED;
    m_bSampleSkipped = FALSE;
  } else if (hr == S_FALSE) {
    pOutSample->Release();
    m_bSampleSkipped = TRUE;
    if (!m_bQualityChanged) {
      NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
      m_bQualityChanged = TRUE;
    }
    return NOERROR;
  }
  // Drops this function's reference after delivery or after a failed Transform; a downstream pin
  // that still needs the sample holds its own.
  pOutSample->Release();
  return hr;
}

HRESULT CTransformFilter::EndOfStream() {
  if (!m_pOutput) return NOERROR;
  return m_pOutput->DeliverEndOfStream();
}

HRESULT CTransformFilter::BeginFlush() {
  if (!m_pOutput) return NOERROR;
  return m_pOutput->DeliverBeginFlush();
}

HRESULT CTransformFilter::EndFlush() {
  if (!m_pOutput) return NOERROR;
  return m_pOutput->DeliverEndFlush();
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  if (!m_pOutput) return NOERROR;
  return m_pOutput->DeliverNewSegment(tStart, tStop, dRate);
}

// ---------------------------------------------------------------- in place
CTransInPlaceFilter::CTransInPlaceFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT*, bool bModifiesData)
    : CTransformFilter(pName, pUnk, clsid), m_bModifiesData(bModifiesData) {}

// Offers the input's current type as the single choice, because the same buffer goes out that came
// in. The output pin calls this only while the input is connected.
HRESULT CTransInPlaceFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  *pMediaType = m_pInput->CurrentMediaType();
  return S_OK;
}

HRESULT CTransInPlaceFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
  // The samples passed on are the upstream allocator's; this allocator only
  // has to commit.
  ALLOCATOR_PROPERTIES want = *pProps;
  // Raises zero or negative requests to the least usable values, so a request of all zeros becomes
  // one buffer of one byte with alignment 1.
  if (want.cBuffers < 1) want.cBuffers = 1;
  if (want.cbBuffer < 1) want.cbBuffer = 1;
  if (want.cbAlign < 1) want.cbAlign = 1;
  ALLOCATOR_PROPERTIES got;
  return pAlloc->SetProperties(&want, &got);
}

HRESULT CTransInPlaceFilter::CompleteConnect(PIN_DIRECTION, IPin*) { return S_OK; }

// Transform changes the incoming sample itself, so no output buffer is fetched, no properties are
// copied, and the sample's reference stays with the caller. Samples of other streams skip
// Transform but are delivered all the same.
HRESULT CTransInPlaceFilter::Receive(IMediaSample* pSample) {
  AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
  if (pProps->dwStreamId == AM_STREAM_MEDIA) {
    HRESULT hr = Transform(pSample);
    if (FAILED(hr)) return hr;
    // The drop works as in the copying filter, except that there is no output sample to release.
    if (hr == S_FALSE) {
      m_bSampleSkipped = TRUE;
      if (!m_bQualityChanged) {
        NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
        m_bQualityChanged = TRUE;
      }
      return NOERROR;
    }
    m_bSampleSkipped = FALSE;
  }
  return m_pOutput->Deliver(pSample);
}

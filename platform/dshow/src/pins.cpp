/*
 * Implements the two ends of a memory-based pin connection. While connecting, the output pin
 * obtains the peer's IMemInputPin in CheckConnect, and CompleteConnect then settles on an
 * allocator that both pins keep a reference to. While streaming, Active commits that allocator,
 * GetDeliveryBuffer takes samples from it and Deliver hands them to the input pin's Receive, which
 * checks state and format changes. Flushing and runtime errors are flags on the input pin that
 * make Receive turn samples away until they are cleared. BreakConnect on each side decommits the
 * allocator and drops the references.
 */
#include <dshow/base/filter.h>

#include <cstring>

// ---------------------------------------------------------------- CBaseInputPin
CBaseInputPin::CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
  if (m_pAllocator) {
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

// Creates an allocator on the first request and then keeps offering the one it holds, including
// one set by NotifyAllocator. The caller receives a reference of its own.
STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
  if (!ppAllocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (!m_pAllocator) {
    HRESULT hr = CreateMemoryAllocator(&m_pAllocator);
    if (FAILED(hr)) {
      *ppAllocator = nullptr;
      return hr;
    }
  }
  *ppAllocator = m_pAllocator;
  m_pAllocator->AddRef();
  return NOERROR;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  if (!pAllocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  // Take the new reference before dropping the old: the caller may pass the allocator already
  // held, as happens when DecideAllocator accepts the one from GetAllocator.
  pAllocator->AddRef();
  if (m_pAllocator) m_pAllocator->Release();
  m_pAllocator = pAllocator;
  m_bReadOnly = bReadOnly;
  return NOERROR;
}

HRESULT CBaseInputPin::BreakConnect() {
  if (m_pAllocator) {
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  return S_OK;
}

// The order decides which answer wins: a stopped filter reports the wrong state even during a
// flush. Flushing gives S_FALSE, a success code, so callers must compare with S_OK and not use
// SUCCEEDED.
HRESULT CBaseInputPin::CheckStreaming() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (m_bFlushing) return S_FALSE;
  if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

// Leaves the sample's properties in m_SampleProps for derived classes and vets a format change. A
// derived Receive should go on only if this returns S_OK. An accepted new type is checked here but
// not stored as the pin's type by this method.
STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample) {
  if (!pSample) return E_POINTER;
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;

  IMediaSample2* pSample2 = nullptr;
  if (SUCCEEDED(pSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&pSample2))) && pSample2) {
    hr = pSample2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE*>(&m_SampleProps));
    pSample2->Release();
    if (FAILED(hr)) return hr;
  } else {
    // Gather the properties one by one from a plain sample.
    std::memset(&m_SampleProps, 0, sizeof(m_SampleProps));
    m_SampleProps.cbData = sizeof(m_SampleProps);
    m_SampleProps.dwStreamId = AM_STREAM_MEDIA;
    hr = pSample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop);
    // GetTime has a success code other than S_OK for a sample with a start time but no stop time,
    // so the two flags are set separately. A sample without times is still accepted.
    if (SUCCEEDED(hr)) {
      m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
      if (hr == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_STOPVALID;
    }
    AM_MEDIA_TYPE* pmt = nullptr;
    if (pSample->GetMediaType(&pmt) == S_OK) {
      m_SampleProps.pMediaType = pmt;  // freed below after the check
      m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
    }
    if (pSample->IsSyncPoint() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
    if (pSample->IsPreroll() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_PREROLL;
    if (pSample->IsDiscontinuity() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
    m_SampleProps.lActual = pSample->GetActualDataLength();
    m_SampleProps.cbBuffer = pSample->GetSize();
    pSample->GetPointer(&m_SampleProps.pbBuffer);
  }

  if (m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
    CMediaType mt;
    bool accepted = false;
    if (m_SampleProps.pMediaType) {
      // This deep copy lets the original be freed below while mt goes on living. Only S_OK from
      // CheckMediaType counts as acceptance; S_FALSE is a refusal.
      mt = *m_SampleProps.pMediaType;
      accepted = CheckMediaType(&mt) == S_OK;
    }
    // GetMediaType hands out a copy that the caller must free, while the pointer from
    // GetProperties belongs to the sample. pSample2 was released earlier and serves here just to
    // tell the two cases apart.
    if (!pSample2 && m_SampleProps.pMediaType) {
      DeleteMediaType(m_SampleProps.pMediaType);
      m_SampleProps.pMediaType = nullptr;
    }
    if (!accepted) {
      // A format the pin cannot take ends the stream.
      EndOfStream();
      m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
      // Makes CheckStreaming refuse later samples until EndFlush or Inactive clears the flag.
      m_bRunTimeError = true;
      return VFW_E_INVALIDMEDIATYPE;
    }
  }
  return S_OK;
}

// The processed count doubles as the index of the next sample. The first result other than S_OK
// stops the loop and that sample is not counted: if the second of three gives S_FALSE, the count
// is 1 and S_FALSE is returned.
STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) {
  if (!pSamples || !nSamplesProcessed) return E_POINTER;
  HRESULT hr = S_OK;
  *nSamplesProcessed = 0;
  while (nSamples-- > 0) {
    hr = Receive(pSamples[*nSamplesProcessed]);
    if (hr != S_OK) break;
    ++*nSamplesProcessed;
  }
  return hr;
}

STDMETHODIMP CBaseInputPin::ReceiveCanBlock() { return S_OK; }

// DecideAllocator ignores this result and works from its zeroed properties, so a pin without
// special needs can leave it as is.
STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

// Sets the flag but does not forward the flush; a filter that passes data on has to do that in its
// own override.
STDMETHODIMP CBaseInputPin::BeginFlush() {
  CAutoLock lock(m_pLock);
  m_bFlushing = true;
  return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() {
  CAutoLock lock(m_pLock);
  m_bFlushing = false;
  m_bRunTimeError = false;
  return S_OK;
}

// Clears the flags even when there is no allocator, so an earlier error does not carry over into
// the next run.
HRESULT CBaseInputPin::Inactive() {
  m_bRunTimeError = false;
  m_bFlushing = false;
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}

// A quality sink, if set, takes the message and its result is final. Otherwise the message goes
// upstream to the connected output pin, provided that pin offers IQualityControl.
HRESULT CBaseInputPin::PassNotify(Quality& q) {
  if (m_pQSink) return m_pQSink->Notify(m_pFilter, q);
  IPin* peer = m_Connected;
  if (!peer) return VFW_E_NOT_FOUND;
  IQualityControl* qc = nullptr;
  HRESULT hr = peer->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&qc));
  if (FAILED(hr) || !qc) return VFW_E_NOT_FOUND;
  hr = qc->Notify(m_pFilter, q);
  qc->Release();
  return hr;
}

STDMETHODIMP CBaseInputPin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

// ---------------------------------------------------------------- CBaseOutputPin
CBaseOutputPin::CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() {
  if (m_pAllocator) m_pAllocator->Release();
  if (m_pInputPin) m_pInputPin->Release();
}

// Relies on CheckConnect having filled m_pInputPin earlier in the connection; without it
// DecideAllocator returns E_POINTER.
HRESULT CBaseOutputPin::CompleteConnect(IPin*) { return DecideAllocator(m_pInputPin, &m_pAllocator); }

// Tries the peer's allocator first, then one from InitAllocator. Each must pass DecideBufferSize
// and be accepted by NotifyAllocator. On success *ppAlloc keeps its reference; a failed candidate
// is released and nulled. If both fail, the second attempt's error is returned.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
  if (!pPin || !ppAlloc) return E_POINTER;
  if (*ppAlloc) {
    (*ppAlloc)->Release();
    *ppAlloc = nullptr;
  }
  ALLOCATOR_PROPERTIES prop{};
  pPin->GetAllocatorRequirements(&prop);
  // An alignment of zero means the peer stated none; 1 places no restriction and is a usable value
  // for DecideBufferSize.
  if (prop.cbAlign == 0) prop.cbAlign = 1;

  HRESULT hr = pPin->GetAllocator(ppAlloc);
  if (SUCCEEDED(hr) && *ppAlloc) {
    hr = DecideBufferSize(*ppAlloc, &prop);
    if (SUCCEEDED(hr)) {
      hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
      if (SUCCEEDED(hr)) return NOERROR;
    }
  }
  if (*ppAlloc) {
    (*ppAlloc)->Release();
    *ppAlloc = nullptr;
  }

  // The peer's allocator did not do: try one of our own.
  hr = InitAllocator(ppAlloc);
  if (SUCCEEDED(hr) && *ppAlloc) {
    // Starts from fresh requirements, because the first DecideBufferSize call received a pointer
    // to prop and may have changed it.
    ALLOCATOR_PROPERTIES prop2{};
    pPin->GetAllocatorRequirements(&prop2);
    if (prop2.cbAlign == 0) prop2.cbAlign = 1;
    hr = DecideBufferSize(*ppAlloc, &prop2);
    if (SUCCEEDED(hr)) {
      hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
      if (SUCCEEDED(hr)) return NOERROR;
    }
  }
  if (*ppAlloc) {
    (*ppAlloc)->Release();
    *ppAlloc = nullptr;
  }
  return hr;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) { return CreateMemoryAllocator(ppAlloc); }

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
  if (!m_pAllocator) return E_NOINTERFACE;
  return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
  if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
  return m_pInputPin->Receive(pSample);
}

// The base checks come first, so an unsuitable peer is refused before the transport is touched. An
// interface left from an earlier attempt is released, since the query below overwrites the
// pointer.
HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = CBasePin::CheckConnect(pPin);
  if (FAILED(hr)) return hr;
  if (m_pInputPin) {
    m_pInputPin->Release();
    m_pInputPin = nullptr;
  }
  hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
  if (FAILED(hr) || !m_pInputPin) {
    m_pInputPin = nullptr;
    return VFW_E_NO_TRANSPORT;
  }
  return NOERROR;
}

// Decommit comes before Release because the input pin may hold a reference too, so our Release
// alone need not end the allocator's use.
HRESULT CBaseOutputPin::BreakConnect() {
  if (m_pAllocator) {
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  if (m_pInputPin) {
    m_pInputPin->Release();
    m_pInputPin = nullptr;
  }
  return NOERROR;
}

// The allocator must be committed before GetDeliveryBuffer can succeed.
HRESULT CBaseOutputPin::Active() {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Commit();
}

// Decommitting also wakes a thread blocked in GetBuffer, which would otherwise keep the filter
// from stopping. The allocator itself is kept for the next Active.
HRESULT CBaseOutputPin::Inactive() {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}

// These calls travel downstream and arrive at input pins, so an output pin rejects them. To send
// them on, use the Deliver methods below.
STDMETHODIMP CBaseOutputPin::EndOfStream() { return E_UNEXPECTED; }
STDMETHODIMP CBaseOutputPin::BeginFlush() { return E_UNEXPECTED; }
STDMETHODIMP CBaseOutputPin::EndFlush() { return E_UNEXPECTED; }

// Goes through the peer's IPin, not the IMemInputPin that Deliver uses, so it does not depend on
// the memory transport. The flush and segment methods below work the same way.
HRESULT CBaseOutputPin::DeliverEndOfStream() {
  IPin* peer = m_Connected;
  if (!peer) return VFW_E_NOT_CONNECTED;
  return peer->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
  IPin* peer = m_Connected;
  if (!peer) return VFW_E_NOT_CONNECTED;
  return peer->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
  IPin* peer = m_Connected;
  if (!peer) return VFW_E_NOT_CONNECTED;
  return peer->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  IPin* peer = m_Connected;
  if (!peer) return VFW_E_NOT_CONNECTED;
  return peer->NewSegment(tStart, tStop, dRate);
}

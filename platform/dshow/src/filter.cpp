/*
 * Supplies the base behaviour of DirectShow filters, their pins, and the enumerators that list
 * pins and media types. A filter moves between stopped, paused and running by calling Active, Run
 * or Inactive on its connected pins. Connecting starts in Connect on one pin, which proposes media
 * types and calls ReceiveConnection on the other; a failed attempt is undone through BreakConnect.
 * Pins hand their reference counting to the filter, so a held pin or enumerator keeps the filter
 * alive. Enumerators note a version number and refuse to go on once out of sync, until Reset.
 */
#include <dshow/base/filter.h>
#include <dshow/base/setup.h>

#include <cstring>

namespace {

// A null string counts as length 0, so callers can measure a name without checking it first.
size_t WideLength(LPCWSTR s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

// The copy comes from new[] and belongs to the caller, who frees it with delete[]. Null stays
// null, so an unset name can still be told from an empty one.
WCHAR* WideCopy(LPCWSTR s) {
  if (!s) return nullptr;
  size_t n = WideLength(s);
  auto* out = new WCHAR[n + 1];
  // The extra unit carries the terminator along: a name of two characters copies three units.
  std::memcpy(out, s, (n + 1) * sizeof(WCHAR));
  return out;
}

// Lengths are compared first, so memcmp reads no further than both strings reach. The match is
// exact, including case.
bool WideEqual(LPCWSTR a, LPCWSTR b) {
  size_t n = WideLength(a);
  return n == WideLength(b) && std::memcmp(a, b, n * sizeof(WCHAR)) == 0;
}

// Cuts src to fit and terminates dst in either case. With cap 4 and a name of five characters, n
// drops from 5 to 3 and dst[3] gets the zero. cap must be at least 1, because cap - 1 would wrap
// round at 0.
void WideCopyTo(WCHAR* dst, size_t cap, LPCWSTR src) {
  size_t n = WideLength(src);
  if (n >= cap) n = cap - 1;
  if (n) std::memcpy(dst, src, n * sizeof(WCHAR));
  dst[n] = 0;
}

}  // namespace

// ---------------------------------------------------------------- CBaseFilter
CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk), m_clsid(clsid), m_pLock(pLock) {}

CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr)
    : CUnknown(pName, pUnk, phr), m_clsid(clsid), m_pLock(pLock) {}

// The graph and sink pointers are left alone because JoinFilterGraph keeps no reference on them.
// The clock is referenced in SetSyncSource, so its reference ends here.
CBaseFilter::~CBaseFilter() {
  delete[] m_pName;
  if (m_pClock) m_pClock->Release();
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
  if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
  if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
  if (riid == IID_IAMovieSetup) return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID) {
  if (!pClsID) return E_POINTER;
  *pClsID = m_clsid;
  return NOERROR;
}

STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE* State) {
  if (!State) return E_POINTER;
  *State = m_State;
  return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
  CAutoLock lock(m_pLock);
  // The new clock is referenced before the old one is released, so setting the same clock again
  // cannot drop its last reference in between.
  if (pClock) pClock->AddRef();
  if (m_pClock) m_pClock->Release();
  m_pClock = pClock;
  return NOERROR;
}

// Having no clock is not an error: the caller then gets null and NOERROR. A clock that is returned
// carries a reference the caller must release.
STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
  if (!pClock) return E_POINTER;
  CAutoLock lock(m_pLock);
  *pClock = m_pClock;
  if (m_pClock) m_pClock->AddRef();
  return NOERROR;
}

// Goes through all connected pins even when one fails, and ends up stopped either way. The caller
// gets the first failure, as later ones do not overwrite hr.
STDMETHODIMP CBaseFilter::Stop() {
  CAutoLock lock(m_pLock);
  HRESULT hr = NOERROR;
  if (m_State != State_Stopped) {
    int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hrTmp = pin->Inactive();
        if (FAILED(hrTmp) && SUCCEEDED(hr)) hr = hrTmp;
      }
    }
  }
  m_State = State_Stopped;
  return hr;
}

// Pins are activated just on the way up from stopped. Coming from running, the pins are already
// active and the state alone changes.
STDMETHODIMP CBaseFilter::Pause() {
  CAutoLock lock(m_pLock);
  if (m_State == State_Stopped) {
    int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Active();
        // Returning here leaves m_State at stopped, since the state moves on after the last pin
        // has accepted.
        if (FAILED(hr)) return hr;
      }
    }
  }
  m_State = State_Paused;
  return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(m_pLock);
  // Stored before the pins are told to run, so that StreamTime already counts from the new start
  // when a pin asks for it.
  m_tStart = tStart;
  if (m_State == State_Stopped) {
    // A stopped filter passes through Pause first so its pins are active before they run. Pause
    // takes m_pLock again, so the lock has to be recursive.
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  if (m_State != State_Running) {
    int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Run(tStart);
        if (FAILED(hr)) return hr;
      }
    }
  }
  m_State = State_Running;
  return S_OK;
}

HRESULT CBaseFilter::StreamTime(CRefTime& rtStream) {
  if (!m_pClock) return VFW_E_NO_CLOCK;
  REFERENCE_TIME now = 0;
  HRESULT hr = m_pClock->GetTime(&now);
  if (FAILED(hr)) return hr;
  // Stream time is clock time less the start time, in 100 ns units. With a start of 30,100,000 and
  // a clock at 50,100,000 the result is 20,000,000, or 2 s. Before the start it is negative.
  rtStream = now - m_tStart.m_time;
  return S_OK;
}

BOOL CBaseFilter::IsActive() {
  FILTER_STATE s = m_State;
  return (s == State_Paused || s == State_Running) ? TRUE : FALSE;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = new (std::nothrow) CEnumPins(this, nullptr);
  return *ppEnum ? NOERROR : E_OUTOFMEMORY;
}

// Compares the string each pin gives from QueryId with Id. The pin found is returned with a
// reference for the caller; otherwise *ppPin stays null.
STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
  if (!ppPin) return E_POINTER;
  *ppPin = nullptr;
  if (!Id) return E_POINTER;
  CAutoLock lock(m_pLock);
  int count = GetPinCount();
  for (int i = 0; i < count; ++i) {
    CBasePin* pin = GetPin(i);
    if (!pin) continue;
    LPWSTR id = nullptr;
    if (SUCCEEDED(pin->QueryId(&id)) && id) {
      bool same = WideEqual(id, Id);
      // QueryId hands out a string of its own, so it is freed before the loop goes on or returns.
      CoTaskMemFree(id);
      if (same) {
        *ppPin = pin;
        pin->AddRef();
        return S_OK;
      }
    }
  }
  return VFW_E_NOT_FOUND;
}

// The caller has to release pGraph if it is not null. A name that does not fit achName is cut
// short.
STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
  if (!pInfo) return E_POINTER;
  WideCopyTo(pInfo->achName, MAX_FILTER_NAME, m_pName ? m_pName : u"");
  pInfo->pGraph = m_pGraph;
  if (m_pGraph) m_pGraph->AddRef();
  return NOERROR;
}

// Called with a graph when the filter is added and with null when it is removed. The graph pointer
// is kept without a reference: the graph already references its filters, and a reference back
// would keep both alive for good.
STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
  CAutoLock lock(m_pLock);
  m_pGraph = pGraph;
  m_pSink = nullptr;
  if (pGraph) {
    IMediaEventSink* sink = nullptr;
    if (SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink) {
      m_pSink = sink;
      sink->Release();  // the graph outlives its filters' membership
    }
  }
  // The old name is dropped on each call, so leaving a graph with a null name also clears it.
  delete[] m_pName;
  m_pName = pName ? WideCopy(pName) : nullptr;
  return NOERROR;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
  IMediaEventSink* sink = m_pSink;
  if (!sink) return E_NOTIMPL;
  // Completion and abort events name their sender in the second parameter. The graph matches
  // EC_COMPLETE against this pointer to tell which sink has finished, so a caller may pass 0 and
  // have it filled in.
  if (EventParam2 == 0 && (EventCode == EC_COMPLETE || EventCode == EC_ERRORABORT || EventCode == EC_USERABORT))
    EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  return sink->Notify(EventCode, EventParam1, EventParam2);
}

// ReconnectEx is preferred because it takes the media type along. A graph without IFilterGraph2
// falls back to Reconnect, and pmt is then not passed on.
HRESULT CBaseFilter::ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* pmt) {
  if (!m_pGraph) return E_NOINTERFACE;
  IFilterGraph2* graph2 = nullptr;
  if (SUCCEEDED(m_pGraph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&graph2))) && graph2) {
    HRESULT hr = graph2->ReconnectEx(pPin, pmt);
    graph2->Release();
    return hr;
  }
  return m_pGraph->Reconnect(pPin);
}

LONG CBaseFilter::GetPinVersion() { return m_PinVersion; }

// To be called when the set of pins changes: CEnumPins takes this number when it is made and again
// on Reset.
void CBaseFilter::IncrementPinVersion() { ++m_PinVersion; }

// A filter that offers no setup data has nothing to register, which gives S_FALSE and not an
// error. Unregister follows the same path with FALSE as the last argument.
STDMETHODIMP CBaseFilter::Register() {
  LPAMOVIESETUP_FILTER setup = GetSetupData();
  if (!setup) return S_FALSE;
  CComPtr<IFilterMapper2> mapper;
  HRESULT hr = mapper.CoCreateInstance(CLSID_FilterMapper2);
  if (FAILED(hr)) return hr;
  return AMovieSetupRegisterFilter2(setup, mapper, TRUE);
}

STDMETHODIMP CBaseFilter::Unregister() {
  LPAMOVIESETUP_FILTER setup = GetSetupData();
  if (!setup) return S_FALSE;
  CComPtr<IFilterMapper2> mapper;
  HRESULT hr = mapper.CoCreateInstance(CLSID_FilterMapper2);
  if (FAILED(hr)) return hr;
  return AMovieSetupRegisterFilter2(setup, mapper, FALSE);
}

// ---------------------------------------------------------------- CBasePin
CBasePin::CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT*, LPCWSTR pName,
                   PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr), m_pName(WideCopy(pName)), m_dir(dir), m_pLock(pLock), m_pFilter(pFilter) {}

CBasePin::~CBasePin() {
  delete[] m_pName;
  if (m_Connected) {
    m_Connected->Release();
    m_Connected = nullptr;
  }
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
  if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
  if (riid == IID_IUnknown) return GetInterface(static_cast<IPin*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A pin has no lifetime of its own. Its references are counted on the filter, so whoever holds a
// pin holds the whole filter.
ULONG CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }

ULONG CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

// BreakConnect runs while m_Connected is still set, so an override can still reach the peer. If it
// fails, the connection is kept. S_FALSE means there was nothing to disconnect.
HRESULT CBasePin::DisconnectInternal() {
  if (!m_Connected) return S_FALSE;
  HRESULT hr = BreakConnect();
  if (FAILED(hr)) return hr;
  m_Connected->Release();
  m_Connected = nullptr;
  return S_OK;
}

// Ends this side alone; the peer keeps its own pointer and must be disconnected separately, as the
// graph does in RemoveEntry.
STDMETHODIMP CBasePin::Disconnect() {
  CAutoLock lock(m_pLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  return DisconnectInternal();
}

// Run on the pin that starts the connection. A null pmt is handed on as null and means that any
// type may be tried.
STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  if (!pReceivePin) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  CMediaType mt;
  if (pmt) mt = *pmt;
  return AgreeMediaType(pReceivePin, pmt ? &mt : nullptr);
}

// Tries exactly one media type. BreakConnect is called on every failure, even when CheckConnect
// itself refused, so an override must cope with a connection that was only partly made.
HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
  HRESULT hr = CheckConnect(pReceivePin);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(pmt);
  // Any answer but S_OK is a refusal. S_FALSE counts as success for SUCCEEDED, so it is turned
  // into a real error code here.
  if (hr != S_OK) {
    BreakConnect();
    return SUCCEEDED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
  }
  hr = SetMediaType(pmt);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  // Set before the peer is asked, so that this pin already counts as connected while the peer runs
  // its own ReceiveConnection.
  m_Connected = pReceivePin;
  m_Connected->AddRef();
  hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
  if (FAILED(hr)) {
    m_Connected->Release();
    m_Connected = nullptr;
    BreakConnect();
    return hr;
  }
  hr = CompleteConnect(pReceivePin);
  if (FAILED(hr)) {
    // The peer has accepted by now and holds a reference to this pin, so it must be told to let
    // go. Its Disconnect may have cleared m_Connected here too, hence the check that follows.
    pReceivePin->Disconnect();
    if (m_Connected) {
      m_Connected->Release();
      m_Connected = nullptr;
    }
    BreakConnect();
    return hr;
  }
  return S_OK;
}

// Walks the enumerator until one type connects. When the list ends, the caller gets the last
// failure that said more than a plain refusal, or VFW_E_NO_ACCEPTABLE_TYPES.
HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
  HRESULT hr = pEnum->Reset();
  if (FAILED(hr)) return hr;
  HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (;;) {
    AM_MEDIA_TYPE* pMediaType = nullptr;
    ULONG fetched = 0;
    hr = pEnum->Next(1, &pMediaType, &fetched);
    if (hr != S_OK || fetched != 1 || !pMediaType) {
      if (pMediaType) DeleteMediaType(pMediaType);
      return hrFailure;
    }
    // The candidate is a copy, so the enumerator's own block can be freed before the attempt,
    // whichever way that ends.
    CMediaType candidate(*pMediaType);
    DeleteMediaType(pMediaType);
    // A partly specified pmt acts as a filter. If it names just a video major type, audio
    // candidates are passed over without an attempt.
    if (!pmt || candidate.MatchesPartial(pmt)) {
      hr = AttemptConnection(pReceivePin, &candidate);
      if (SUCCEEDED(hr)) return hr;
      // Keep the most telling failure: anything but "not accepted".
      if (hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED) hrFailure = hr;
    }
  }
}

// A complete type gets one attempt and no search. Otherwise the types of both pins are tried in
// turn, with pmt narrowing them if given.
HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
  if (pmt && !pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);
  HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int i = 0; i < 2; ++i) {
    IEnumMediaTypes* pEnum = nullptr;
    HRESULT hr;
    // Picks whose list comes first. With m_bTryMyTypesFirst false, round 0 uses the receiver's
    // types and round 1 our own; with it true, the rounds swap.
    if (i == (m_bTryMyTypesFirst ? 1 : 0))
      hr = pReceivePin->EnumMediaTypes(&pEnum);
    else
      hr = EnumMediaTypes(&pEnum);
    if (SUCCEEDED(hr) && pEnum) {
      hr = TryMediaTypes(pReceivePin, pmt, pEnum);
      pEnum->Release();
      if (SUCCEEDED(hr)) return NOERROR;
      if (hr != VFW_E_NO_ACCEPTABLE_TYPES) hrFailure = hr;
    }
  }
  return hrFailure;
}

// The peer's half of AttemptConnection, with the same checks run from this side. It accepts or
// refuses the one type offered and does not search for others.
STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
  if (!pConnector || !pmt) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(pConnector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  CMediaType mt(*pmt);
  hr = CheckMediaType(&mt);
  if (hr != S_OK) {
    BreakConnect();
    return SUCCEEDED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
  }
  // Here the peer is stored before SetMediaType, so a failure in either of the next two steps has
  // to release it again below.
  m_Connected = pConnector;
  m_Connected->AddRef();
  hr = SetMediaType(&mt);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(pConnector);
    if (SUCCEEDED(hr)) return NOERROR;
  }
  if (m_Connected) {
    m_Connected->Release();
    m_Connected = nullptr;
  }
  BreakConnect();
  return hr;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin) {
  if (!pPin) return E_POINTER;
  IPin* peer = m_Connected;
  *pPin = peer;
  if (!peer) return VFW_E_NOT_CONNECTED;
  peer->AddRef();
  return S_OK;
}

// The copy has its own format block, which the caller frees. An unconnected pin still fills in a
// blank type, so the caller's structure holds defined values along with the error.
STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (IsConnected()) return CopyMediaType(pmt, &m_mt);
  std::memset(pmt, 0, sizeof(*pmt));
  pmt->lSampleSize = 1;
  pmt->bFixedSizeSamples = TRUE;
  return VFW_E_NOT_CONNECTED;
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
  if (!pInfo) return E_POINTER;
  pInfo->pFilter = m_pFilter;
  if (m_pFilter) m_pFilter->AddRef();
  WideCopyTo(pInfo->achName, MAX_PIN_NAME, m_pName ? m_pName : u"");
  pInfo->dir = m_dir;
  return NOERROR;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
  if (!pPinDir) return E_POINTER;
  *pPinDir = m_dir;
  return NOERROR;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* Id) { return AMGetWideString(m_pName, Id); }

// Errors from CheckMediaType are also reported as S_FALSE: the question is just whether the type
// would be taken.
STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  CMediaType mt(*pmt);
  return CheckMediaType(&mt) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = new (std::nothrow) CEnumMediaTypes(this, nullptr);
  return *ppEnum ? NOERROR : E_OUTOFMEMORY;
}

// In DirectShow this answer means that all input pins are taken to feed all output pins.
STDMETHODIMP CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::EndOfStream() { return S_OK; }

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  m_tStart = tStart;
  m_tStop = tStop;
  m_dRate = dRate;
  return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::SetSink(IQualityControl* piqc) {
  CAutoLock lock(m_pLock);
  m_pQSink = piqc;  // not referenced, as the sink is upstream of us
  return NOERROR;
}

LONG CBasePin::GetMediaTypeVersion() { return m_TypeVersion; }

void CBasePin::IncrementTypeVersion() { ++m_TypeVersion; }

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
  HRESULT hr = m_mt.Set(*pmt);
  return FAILED(hr) ? hr : NOERROR;
}

// Two inputs or two outputs cannot be joined, so the peer must face the other way.
HRESULT CBasePin::CheckConnect(IPin* pPin) {
  PIN_DIRECTION pd;
  HRESULT hr = pPin->QueryDirection(&pd);
  if (FAILED(hr)) return hr;
  if (pd == m_dir) return VFW_E_INVALID_DIRECTION;
  return NOERROR;
}

HRESULT CBasePin::BreakConnect() { return NOERROR; }

HRESULT CBasePin::CompleteConnect(IPin*) { return NOERROR; }

// CEnumMediaTypes ends its list at any answer but S_OK, so a pin that keeps this default offers an
// empty list.
HRESULT CBasePin::GetMediaType(int, CMediaType*) { return E_UNEXPECTED; }

// ---------------------------------------------------------------- CEnumPins
CEnumPins::CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins) : m_pFilter(pFilter) {
  // Keeps the filter alive for as long as the enumerator exists, since Next and Reset call into
  // it.
  m_pFilter->AddRef();
  if (pEnumPins) {
    // A clone goes on from the same place and with the same version, so it falls out of sync
    // together with its source.
    m_Position = pEnumPins->m_Position;
    m_PinCount = pEnumPins->m_PinCount;
    m_Version = pEnumPins->m_Version;
  } else {
    m_Version = m_pFilter->GetPinVersion();
    m_PinCount = m_pFilter->GetPinCount();
  }
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

STDMETHODIMP CEnumPins::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IEnumPins || riid == IID_IUnknown) {
    *ppv = static_cast<IEnumPins*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumPins::AddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CEnumPins::Release() {
  LONG r = --m_cRef;
  if (r == 0) delete this;
  return static_cast<ULONG>(r);
}

// Without pcFetched the caller could not tell how many pins came back, so then at most one may be
// asked for. With three pins and position 2, asking for two gives one pin and S_FALSE.
STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
  if (!ppPins) return E_POINTER;
  if (pcFetched) *pcFetched = 0;
  else if (cPins > 1) return E_INVALIDARG;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG fetched = 0;
  while (fetched < cPins && m_Position < m_PinCount) {
    CBasePin* pin = m_pFilter->GetPin(m_Position++);
    // An index without a pin is passed over and not counted, so the array has no gaps.
    if (!pin) continue;
    ppPins[fetched] = pin;
    pin->AddRef();
    ++fetched;
  }
  if (pcFetched) *pcFetched = fetched;
  return fetched == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins) {
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  // At position 1 of 3, skipping 3 exceeds the 2 that are left, so the position goes to the end
  // and the answer is S_FALSE.
  if (static_cast<ULONG>(m_PinCount - m_Position) < cPins) {
    m_Position = m_PinCount;
    return S_FALSE;
  }
  m_Position += static_cast<int>(cPins);
  return S_OK;
}

// Reading version and count afresh is how a caller recovers from VFW_E_ENUM_OUT_OF_SYNC.
STDMETHODIMP CEnumPins::Reset() {
  m_Version = m_pFilter->GetPinVersion();
  m_PinCount = m_pFilter->GetPinCount();
  m_Position = 0;
  return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum) {
  if (!ppEnum) return E_POINTER;
  if (OutOfSync()) {
    *ppEnum = nullptr;
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  *ppEnum = new (std::nothrow) CEnumPins(m_pFilter, this);
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

// ---------------------------------------------------------------- CEnumMediaTypes
CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnum) : m_pPin(pPin) {
  m_pPin->AddRef();
  if (pEnum) {
    m_Position = pEnum->m_Position;
    m_Version = pEnum->m_Version;
  } else {
    m_Version = m_pPin->GetMediaTypeVersion();
  }
}

CEnumMediaTypes::~CEnumMediaTypes() { m_pPin->Release(); }

STDMETHODIMP CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IEnumMediaTypes || riid == IID_IUnknown) {
    *ppv = static_cast<IEnumMediaTypes*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::AddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CEnumMediaTypes::Release() {
  LONG r = --m_cRef;
  if (r == 0) delete this;
  return static_cast<ULONG>(r);
}

// There is no count to go by: the pin is asked for index after index until it gives something
// other than S_OK. Each block returned is the caller's to free with DeleteMediaType.
STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) {
  if (!ppMediaTypes) return E_POINTER;
  if (pcFetched) *pcFetched = 0;
  else if (cMediaTypes > 1) return E_INVALIDARG;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG fetched = 0;
  while (fetched < cMediaTypes) {
    CMediaType cmt;
    if (m_pPin->GetMediaType(m_Position, &cmt) != S_OK) break;
    ++m_Position;
    AM_MEDIA_TYPE* copy = CreateMediaType(&cmt);
    if (!copy) break;
    ppMediaTypes[fetched++] = copy;
  }
  if (pcFetched) *pcFetched = fetched;
  return fetched == cMediaTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes) {
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  while (cMediaTypes > 0) {
    CMediaType cmt;
    // The type is fetched merely to learn whether the index exists, and dropped again.
    if (m_pPin->GetMediaType(m_Position, &cmt) != S_OK) return S_FALSE;
    ++m_Position;
    --cMediaTypes;
  }
  return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
  m_Position = 0;
  m_Version = m_pPin->GetMediaTypeVersion();
  return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
  if (!ppEnum) return E_POINTER;
  if (OutOfSync()) {
    *ppEnum = nullptr;
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  *ppEnum = new (std::nothrow) CEnumMediaTypes(m_pPin, this);
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

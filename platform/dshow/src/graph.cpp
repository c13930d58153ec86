// The filter graph manager (CLSID_FilterGraph).
#include "internal.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <set>

using namespace dshow_internal;

namespace {

// Raised in the constructor and lowered in the destructor of CFilterGraph. Atomic because no lock
// is shared between graphs.
std::atomic<LONG> g_liveGraphs{0};

// COM gives the same IUnknown for an object whichever interface is asked, so two pointers to one
// filter compare equal after this. The result carries no reference. An object that does not answer
// is represented by p itself.
IUnknown* Identity(IUnknown* p) {
  if (!p) return nullptr;
  IUnknown* id = nullptr;
  if (FAILED(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id))) || !id) return p;
  id->Release();  // the object lives on through the caller's reference
  return id;
}

// The result carries no reference, since the one from QueryPinInfo is given back at once. It stays
// valid only while something else, such as the graph's list or the pin, holds the filter.
IBaseFilter* OwnerOf(IPin* pin) {
  PIN_INFO info{};
  if (!pin || FAILED(pin->QueryPinInfo(&info))) return nullptr;
  if (info.pFilter) info.pFilter->Release();
  return info.pFilter;
}

// A pin that does not answer counts as an input, the value d starts with.
PIN_DIRECTION DirectionOf(IPin* pin) {
  PIN_DIRECTION d = PINDIR_INPUT;
  pin->QueryDirection(&d);
  return d;
}

// Takes a referenced snapshot, so callers may connect and disconnect while walking it. If the pins
// change during the walk, the list is started over, three passes at most; after that the pins read
// so far are returned.
std::vector<CComPtr<IPin>> PinsOf(IBaseFilter* f) {
  std::vector<CComPtr<IPin>> pins;
  CComPtr<IEnumPins> e;
  if (FAILED(f->EnumPins(&e)) || !e) return pins;
  for (int attempt = 0; attempt < 3; ++attempt) {
    pins.clear();
    HRESULT hr = S_OK;
    for (;;) {
      IPin* p = nullptr;
      ULONG got = 0;
      hr = e->Next(1, &p, &got);
      if (hr != S_OK || got != 1) break;
      CComPtr<IPin> holder;
      // Attach takes over the reference that Next handed out, without adding a second one.
      holder.Attach(p);
      pins.push_back(holder);
    }
    if (hr != VFW_E_ENUM_OUT_OF_SYNC) break;
    e->Reset();
  }
  return pins;
}

// Empty when the pin is not connected. Callers use the result directly as a test for that.
CComPtr<IPin> PeerOf(IPin* pin) {
  CComPtr<IPin> peer;
  IPin* p = nullptr;
  if (SUCCEEDED(pin->ConnectedTo(&p)) && p) peer.Attach(p);
  return peer;
}

std::vector<CMediaType> TypesOf(IPin* pin) {
  std::vector<CMediaType> types;
  CComPtr<IEnumMediaTypes> e;
  if (FAILED(pin->EnumMediaTypes(&e)) || !e) return types;
  // The bound ends the loop for a pin whose list has no end; types past the first 256 are not
  // considered.
  for (int guard = 0; guard < 256; ++guard) {
    AM_MEDIA_TYPE* mt = nullptr;
    ULONG got = 0;
    if (e->Next(1, &mt, &got) != S_OK || got != 1 || !mt) break;
    types.emplace_back(*mt);
    DeleteMediaType(mt);
  }
  return types;
}

struct Event {
  LONG code;
  LONG_PTR p1;
  LONG_PTR p2;
};

// Two locks divide the state. m_lock covers the filter list, connections and clock; m_evMutex
// covers the event queue and the completion flags. Where both are held, m_lock is taken first.
// Notify takes just m_evMutex, so a streaming thread can report an event while a state change
// holds m_lock and waits for that filter.
class CFilterGraph : public CUnknown,
                     public IFilterGraph2,
                     public IMediaControl,
                     public IMediaEventEx,
                     public IMediaEventSink,
                     public IMediaSeeking,
                     public IMediaPosition,
                     public IMediaFilter,
                     public IVideoWindow,
                     public IBasicVideo {
 public:
  CFilterGraph(LPUNKNOWN outer, HRESULT* phr) : CUnknown("Filter graph", outer, phr) { ++g_liveGraphs; }

  ~CFilterGraph() override {
    {
      CAutoLock lock(&m_lock);
      // Filters are stopped in graph order first. RemoveEntry would stop them one at a time, in
      // the order of the list.
      if (m_state != State_Stopped) StopInternal();
      while (!m_filters.empty()) RemoveEntry(m_filters.size() - 1);
      // Requests still in the queue hold a pin reference each, which nothing else would release.
      for (auto& r : m_reconnects) r.pin->Release();
      m_reconnects.clear();
    }
    if (m_clock) m_clock->Release();
    if (m_eventHandle) CloseHandle(m_eventHandle);
    --g_liveGraphs;
  }

  DECLARE_IUNKNOWN
  SELVANE_DISPATCH_NOT_IMPLEMENTED

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IFilterGraph) return GetInterface(static_cast<IFilterGraph*>(this), ppv);
    if (riid == IID_IGraphBuilder) return GetInterface(static_cast<IGraphBuilder*>(this), ppv);
    if (riid == IID_IFilterGraph2) return GetInterface(static_cast<IFilterGraph2*>(this), ppv);
    if (riid == IID_IMediaControl) return GetInterface(static_cast<IMediaControl*>(this), ppv);
    if (riid == IID_IMediaEvent) return GetInterface(static_cast<IMediaEvent*>(this), ppv);
    if (riid == IID_IMediaEventEx) return GetInterface(static_cast<IMediaEventEx*>(this), ppv);
    if (riid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    if (riid == IID_IMediaPosition) return GetInterface(static_cast<IMediaPosition*>(this), ppv);
    if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
    if (riid == IID_IVideoWindow) return GetInterface(static_cast<IVideoWindow*>(this), ppv);
    if (riid == IID_IBasicVideo) return GetInterface(static_cast<IBasicVideo*>(this), ppv);
    // Several bases derive from IDispatch, so the cast has to name one of them. IMediaControl
    // stands for the graph here.
    if (riid == IID_IDispatch) return GetInterface(static_cast<IMediaControl*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  // ---------------------------------------------------------------- IFilterGraph
  STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override {
    if (!pFilter) return E_POINTER;
    CAutoLock lock(&m_lock);
    IUnknown* id = Identity(pFilter);
    for (const Entry& e : m_filters)
      if (e.identity == id) return VFW_E_DUPLICATE_NAME;
    std::u16string base = (pName && *pName) ? std::u16string(pName) : std::u16string(u"Filter");
    std::u16string name = base;
    HRESULT result = S_OK;
    if (FindEntry(name) >= 0) {
      // Duplicate names are made unique with a number, and said so.
      if (pName && *pName) result = VFW_S_DUPLICATE_NAME;
      // If "Decoder" is taken, n = 1 gives "Decoder 0001"; if that is taken too, "Decoder 0002"
      // follows. A filter added without a name becomes "Filter", then "Filter 0001", and still
      // reports S_OK because the caller asked for no name.
      for (int n = 1; FindEntry(name) >= 0; ++n) {
        char digits[16];
        std::snprintf(digits, sizeof(digits), " %04d", n);
        name = base + ToU16(digits);
      }
    }
    // Done before the entry is stored, so a filter that refuses to join leaves the list as it was.
    HRESULT hr = pFilter->JoinFilterGraph(static_cast<IFilterGraph*>(static_cast<IFilterGraph2*>(this)), name.c_str());
    if (FAILED(hr)) return hr;
    pFilter->AddRef();
    m_filters.push_back(Entry{pFilter, id, name});
    // In a stopped graph this can wait, as PauseInternal hands the clock to all filters on the way
    // up.
    if (m_state != State_Stopped) pFilter->SetSyncSource(m_clock);
    return result;
  }

  // Matches by identity, so any interface pointer of the filter will do.
  STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override {
    if (!pFilter) return E_POINTER;
    CAutoLock lock(&m_lock);
    IUnknown* id = Identity(pFilter);
    for (size_t i = 0; i < m_filters.size(); ++i) {
      if (m_filters[i].identity == id) {
        RemoveEntry(i);
        return S_OK;
      }
    }
    return VFW_E_NOT_FOUND;
  }

  STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;

  STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override {
    if (!ppFilter || !pName) return E_POINTER;
    *ppFilter = nullptr;
    CAutoLock lock(&m_lock);
    int i = FindEntry(pName);
    if (i < 0) return VFW_E_NOT_FOUND;
    *ppFilter = m_filters[i].filter;
    (*ppFilter)->AddRef();
    return S_OK;
  }

  STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override {
    if (!ppinOut || !ppinIn) return E_POINTER;
    CAutoLock lock(&m_lock);
    // While the depth is above zero, ReconnectEx queues its requests. FinishConnect has to follow
    // on each path, whether or not the connection was made.
    ++m_connectDepth;
    HRESULT hr = ppinOut->Connect(ppinIn, pmt);
    FinishConnect();
    return hr;
  }

  STDMETHODIMP Reconnect(IPin* ppin) override { return ReconnectEx(ppin, nullptr); }

  STDMETHODIMP Disconnect(IPin* ppin) override {
    if (!ppin) return E_POINTER;
    CAutoLock lock(&m_lock);
    return ppin->Disconnect();
  }

  STDMETHODIMP SetDefaultSyncSource() override {
    CAutoLock lock(&m_lock);
    IReferenceClock* clock = nullptr;
    HRESULT hr = GetSystemClock(&clock);
    if (FAILED(hr)) return hr;
    SetClock(clock, true);
    // SetClock took its own reference, so the one from GetSystemClock is given back.
    clock->Release();
    return S_OK;
  }

  // ---------------------------------------------------------------- IGraphBuilder
  STDMETHODIMP Connect(IPin* ppinOut, IPin* ppinIn) override {
    if (!ppinOut || !ppinIn) return E_POINTER;
    CAutoLock lock(&m_lock);
    // The order of arguments matters: the first pin must be an output and the second an input, and
    // both must be free.
    if (DirectionOf(ppinOut) != PINDIR_OUTPUT || DirectionOf(ppinIn) != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    if (PeerOf(ppinOut)) return VFW_E_ALREADY_CONNECTED;
    if (PeerOf(ppinIn)) return VFW_E_ALREADY_CONNECTED;
    ++m_connectDepth;
    HRESULT hr = IntelligentConnect(ppinOut, ppinIn, 0);
    FinishConnect();
    return hr;
  }

  STDMETHODIMP Render(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }

  STDMETHODIMP AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) override {
    if (!lpcwstrFileName || !ppFilter) return E_POINTER;
    *ppFilter = nullptr;
    CComPtr<IBaseFilter> source;
    HRESULT hr = source.CoCreateInstance(CLSID_AsyncReader);
    if (FAILED(hr)) return hr;
    CComPtr<IFileSourceFilter> load;
    hr = source.QueryInterface(&load);
    if (FAILED(hr)) return hr;
    hr = load->Load(lpcwstrFileName, nullptr);
    if (FAILED(hr)) return hr;
    // The file name serves as the filter name if none is given. A name already in use gives
    // VFW_S_DUPLICATE_NAME, a success code that is passed on to the caller.
    hr = AddFilter(source, lpcwstrFilterName ? lpcwstrFilterName : lpcwstrFileName);
    if (FAILED(hr)) return hr;
    *ppFilter = source.Detach();
    return hr;
  }

  STDMETHODIMP SetLogFile(DWORD_PTR) override { return S_OK; }
  STDMETHODIMP Abort() override { return S_OK; }
  STDMETHODIMP ShouldOperationContinue() override { return S_OK; }

  // ---------------------------------------------------------------- IFilterGraph2
  STDMETHODIMP AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx, LPCWSTR name,
                                         IBaseFilter** ppFilter) override {
    if (!pMoniker || !ppFilter) return E_POINTER;
    *ppFilter = nullptr;
    IBaseFilter* f = nullptr;
    HRESULT hr = pMoniker->BindToObject(pCtx, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&f));
    if (FAILED(hr)) return hr;
    hr = AddFilter(f, name);
    if (FAILED(hr)) {
      // On failure the reference from BindToObject is dropped here; on success it goes to the
      // caller through ppFilter.
      f->Release();
      return hr;
    }
    *ppFilter = f;
    return hr;
  }

  // Inside a Connect the request waits until the outermost Connect is done,
  // so that a filter may ask for it from its CompleteConnect.
  STDMETHODIMP ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) override {
    if (!ppin) return E_POINTER;
    CAutoLock lock(&m_lock);
    // S_OK from this branch means only that the request was queued. The pin is referenced and the
    // type copied, because both must outlast the caller.
    if (m_connectDepth > 0) {
      Reconnection r;
      r.pin = ppin;
      ppin->AddRef();
      r.hasType = pmt != nullptr;
      if (pmt) r.type = *pmt;
      m_reconnects.push_back(std::move(r));
      return S_OK;
    }
    // The depth is raised here too, so a request made during this reconnection is queued and does
    // not start another inside it.
    ++m_connectDepth;
    HRESULT hr = DoReconnect(ppin, pmt);
    FinishConnect();
    return hr;
  }

  STDMETHODIMP RenderEx(IPin*, DWORD, DWORD*) override { return E_NOTIMPL; }

  // ---------------------------------------------------------------- IMediaControl
  STDMETHODIMP Run() override {
    CAutoLock lock(&m_lock);
    if (m_state == State_Running) return S_OK;
    HRESULT hr = S_OK;
    // Filters go from stopped to running by way of paused. If one refuses, others may already be
    // paused, so the whole graph is stopped again.
    if (m_state == State_Stopped) {
      hr = PauseInternal();
      if (FAILED(hr)) {
        StopInternal();
        return hr;
      }
    }
    REFERENCE_TIME tStart = 0;
    if (m_clock) {
      REFERENCE_TIME now = 0;
      m_clock->GetTime(&now);
      // Subtracting the time already played makes the stream go on where it was paused. Paused at
      // 20,000,000 with the clock now at 50,000,000, tStart is 30,100,000; when the clock reaches
      // 50,100,000, stream time is 20,000,000 again.
      tStart = now + 100000 - m_streamTimeAtPause;  // 10 ms to get every filter going
    }
    m_tStart = tStart;
    // Downstream filters are started first, so a receiver is already running when its source
    // begins to deliver.
    std::vector<IBaseFilter*> order = SourcesFirst();
    std::reverse(order.begin(), order.end());
    for (IBaseFilter* f : order) {
      hr = f->Run(tStart);
      if (FAILED(hr)) {
        StopInternal();
        return hr;
      }
    }
    m_state = State_Running;
    {
      // Sinks may have reported their end while the graph was paused. That is held back until
      // here, where EC_COMPLETE goes out if none is pending. A graph without sinks therefore
      // completes as soon as it runs.
      std::lock_guard<std::mutex> ev(m_evMutex);
      m_evRunning = true;
      CheckCompleteLocked();
    }
    return S_OK;
  }

  STDMETHODIMP Pause() override {
    CAutoLock lock(&m_lock);
    HRESULT hr = PauseInternal();
    // Some filters may have paused before one failed, so all are brought back to stopped.
    if (FAILED(hr)) StopInternal();
    return hr;
  }

  STDMETHODIMP Stop() override {
    CAutoLock lock(&m_lock);
    return StopInternal();
  }

  // m_state is atomic and read without m_lock, so this returns at once even during a long state
  // change. The timeout is not used.
  STDMETHODIMP GetState(LONG, OAFilterState* pfs) override {
    if (!pfs) return E_POINTER;
    *pfs = static_cast<OAFilterState>(m_state.load());
    return S_OK;
  }

  STDMETHODIMP RenderFile(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
  STDMETHODIMP get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
  STDMETHODIMP get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
  STDMETHODIMP StopWhenReady() override { return Stop(); }

  // ---------------------------------------------------------------- IMediaFilter
  STDMETHODIMP GetClassID(CLSID* pClassID) override {
    if (!pClassID) return E_POINTER;
    *pClassID = CLSID_FilterGraph;
    return S_OK;
  }
  // The start time passed in is ignored, as the graph works out its own from its clock.
  STDMETHODIMP Run(REFERENCE_TIME) override { return Run(); }
  STDMETHODIMP GetState(DWORD, FILTER_STATE* State) override {
    if (!State) return E_POINTER;
    *State = m_state;
    return S_OK;
  }
  // Counts as an explicit choice even when pClock is null: the graph then runs without a clock,
  // and PauseInternal does not pick one.
  STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override {
    CAutoLock lock(&m_lock);
    SetClock(pClock, true);
    return S_OK;
  }
  STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override {
    if (!pClock) return E_POINTER;
    CAutoLock lock(&m_lock);
    *pClock = m_clock;
    if (m_clock) m_clock->AddRef();
    return S_OK;
  }

  // ---------------------------------------------------------------- events
  STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override {
    {
      std::lock_guard<std::mutex> ev(m_evMutex);
      if (EventCode == EC_COMPLETE && !m_cancelled.count(EC_COMPLETE)) {
        // A sink is done; the application hears of it once, when all are.
        auto it = std::find_if(m_pendingSinks.begin(), m_pendingSinks.end(), [&](const Sink& s) {
          return reinterpret_cast<LONG_PTR>(s.filter) == EventParam2 ||
                 reinterpret_cast<LONG_PTR>(s.identity) == EventParam2;
        });
        // A completion from a filter that is not pending, such as a second report from the same
        // sink, is dropped.
        if (it != m_pendingSinks.end()) {
          m_pendingSinks.erase(it);
          CheckCompleteLocked();
        }
      } else {
        // Other events go straight to the queue. So does EC_COMPLETE after CancelDefaultHandling,
        // and the application then hears from each sink separately.
        Enqueue(Event{EventCode, EventParam1, EventParam2});
      }
    }
    return S_OK;
  }

  // A manual-reset event that is signalled while events wait in the queue.
  STDMETHODIMP GetEventHandle(OAEVENT* hEvent) override {
    if (!hEvent) return E_POINTER;
    std::lock_guard<std::mutex> ev(m_evMutex);
    if (!m_eventHandle) {
      // Created on first request, and signalled from the start if events are already waiting. The
      // graph keeps the handle and closes it in its destructor.
      m_eventHandle = CreateEventA(nullptr, TRUE, m_events.empty() ? FALSE : TRUE, nullptr);
      if (!m_eventHandle) return E_OUTOFMEMORY;
    }
    *hEvent = reinterpret_cast<OAEVENT>(m_eventHandle);
    return S_OK;
  }

  // Takes the oldest event off the queue. On a timeout the outputs are set to 0 and the answer is
  // E_ABORT; a timeout of 0 simply polls, and a negative one waits without limit.
  STDMETHODIMP GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) override {
    if (!lEventCode || !lParam1 || !lParam2) return E_POINTER;
    std::unique_lock<std::mutex> ev(m_evMutex);
    auto ready = [this] { return !m_events.empty(); };
    if (msTimeout < 0 || static_cast<DWORD>(msTimeout) == INFINITE) {
      m_evCv.wait(ev, ready);
    } else if (!m_evCv.wait_for(ev, std::chrono::milliseconds(msTimeout), ready)) {
      *lEventCode = 0;
      *lParam1 = *lParam2 = 0;
      return E_ABORT;
    }
    Event e = m_events.front();
    m_events.pop_front();
    // The event object is manual-reset, so it stays signalled until the last queued event has been
    // taken.
    if (m_events.empty() && m_eventHandle) ResetEvent(m_eventHandle);
    *lEventCode = e.code;
    *lParam1 = e.p1;
    *lParam2 = e.p2;
    return S_OK;
  }

  // Waits for a completion or abort event but leaves it in the queue, so GetEvent still delivers
  // it afterwards. A stopped graph is refused at once.
  STDMETHODIMP WaitForCompletion(LONG msTimeout, LONG* pEvCode) override {
    if (!pEvCode) return E_POINTER;
    *pEvCode = 0;
    if (m_state == State_Stopped) return VFW_E_WRONG_STATE;
    std::unique_lock<std::mutex> ev(m_evMutex);
    auto done = [this] {
      for (const Event& e : m_events)
        if (e.code == EC_COMPLETE || e.code == EC_ERRORABORT || e.code == EC_USERABORT) return true;
      return false;
    };
    if (msTimeout < 0 || static_cast<DWORD>(msTimeout) == INFINITE) {
      m_evCv.wait(ev, done);
    } else if (!m_evCv.wait_for(ev, std::chrono::milliseconds(msTimeout), done)) {
      return E_ABORT;
    }
    for (const Event& e : m_events)
      if (e.code == EC_COMPLETE || e.code == EC_ERRORABORT || e.code == EC_USERABORT) {
        *pEvCode = e.code;
        break;
      }
    return S_OK;
  }

  STDMETHODIMP CancelDefaultHandling(LONG lEvCode) override {
    std::lock_guard<std::mutex> ev(m_evMutex);
    // Completion is the one event with default handling here, namely waiting for all sinks.
    if (lEvCode != EC_COMPLETE) return E_INVALIDARG;
    m_cancelled.insert(lEvCode);
    return S_OK;
  }

  STDMETHODIMP RestoreDefaultHandling(LONG lEvCode) override {
    std::lock_guard<std::mutex> ev(m_evMutex);
    m_cancelled.erase(lEvCode);
    return S_OK;
  }

  STDMETHODIMP FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

  // One message announces the whole backlog: with three events waiting, the window gets a single
  // post and has to call GetEvent until the queue is empty. The post is made after m_evMutex is
  // released.
  STDMETHODIMP SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override {
    size_t pending = 0;
    {
      std::lock_guard<std::mutex> ev(m_evMutex);
      m_notifyWindow = reinterpret_cast<HWND>(hwnd);
      m_notifyMessage = static_cast<UINT>(lMsg);
      m_notifyData = lInstanceData;
      pending = m_events.size();
    }
    // Events already waiting are announced too.
    if (hwnd && pending && !(m_notifyFlags & AM_MEDIAEVENT_NONOTIFY))
      PostNotify(reinterpret_cast<HWND>(hwnd), static_cast<UINT>(lMsg), 0, lInstanceData);
    return S_OK;
  }

  STDMETHODIMP SetNotifyFlags(LONG lNoNotifyFlags) override {
    if (lNoNotifyFlags != 0 && lNoNotifyFlags != AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
    m_notifyFlags = lNoNotifyFlags;
    return S_OK;
  }

  STDMETHODIMP GetNotifyFlags(LONG* lplNoNotifyFlags) override {
    if (!lplNoNotifyFlags) return E_POINTER;
    *lplNoNotifyFlags = m_notifyFlags;
    return S_OK;
  }

  // ---------------------------------------------------------------- IMediaSeeking
  STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override {
    if (!pCapabilities) return E_POINTER;
    auto targets = SeekTargets();
    if (targets.empty()) return E_NOTIMPL;
    DWORD caps = 0xFFFFFFFF;
    // A capability is kept only if all targets that answer have it: 0x0F and 0x05 combine to 0x05.
    // Targets that fail to answer do not count.
    for (auto& t : targets) {
      DWORD c = 0;
      if (SUCCEEDED(t->GetCapabilities(&c))) caps &= c;
    }
    *pCapabilities = caps;
    return S_OK;
  }
  // Narrows the caller's flags to those available. Asking for 0x3 when 0x1 is available leaves 0x1
  // and gives S_FALSE; with nothing left of what was asked it is E_FAIL.
  STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override {
    if (!pCapabilities) return E_POINTER;
    DWORD caps = 0;
    HRESULT hr = GetCapabilities(&caps);
    if (FAILED(hr)) return hr;
    DWORD wanted = *pCapabilities;
    *pCapabilities &= caps;
    if (*pCapabilities == wanted) return S_OK;
    return *pCapabilities ? S_FALSE : E_FAIL;
  }
  STDMETHODIMP IsFormatSupported(const GUID* pFormat) override {
    if (!pFormat) return E_POINTER;
    auto targets = SeekTargets();
    // A graph without targets knows media time alone, which is the rule SetTimeFormat applies as
    // well.
    if (targets.empty()) return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    for (auto& t : targets)
      if (t->IsFormatSupported(pFormat) != S_OK) return S_FALSE;
    return S_OK;
  }
  STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override {
    if (!pFormat) return E_POINTER;
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
  }
  STDMETHODIMP GetTimeFormat(GUID* pFormat) override {
    if (!pFormat) return E_POINTER;
    CAutoLock lock(&m_lock);
    *pFormat = m_timeFormat;
    return S_OK;
  }
  STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override {
    if (!pFormat) return E_POINTER;
    CAutoLock lock(&m_lock);
    return *pFormat == m_timeFormat ? S_OK : S_FALSE;
  }
  STDMETHODIMP SetTimeFormat(const GUID* pFormat) override {
    if (!pFormat) return E_POINTER;
    auto targets = SeekTargets();
    CAutoLock lock(&m_lock);
    GUID previous = m_timeFormat;
    for (size_t i = 0; i < targets.size(); ++i) {
      HRESULT hr = targets[i]->SetTimeFormat(pFormat);
      if (FAILED(hr)) {
        // Targets before i have already switched, so they are set back to the old format and the
        // sinks stay in step with each other and with m_timeFormat.
        for (size_t j = 0; j < i; ++j) targets[j]->SetTimeFormat(&previous);
        return hr;
      }
    }
    if (targets.empty() && *pFormat != TIME_FORMAT_MEDIA_TIME) return E_NOTIMPL;
    m_timeFormat = *pFormat;
    return S_OK;
  }
  STDMETHODIMP GetDuration(LONGLONG* pDuration) override {
    if (!pDuration) return E_POINTER;
    // The longest branch decides: durations of 100 and 120 give 120.
    return Largest([&](IMediaSeeking* t, LONGLONG* v) { return t->GetDuration(v); }, pDuration);
  }
  STDMETHODIMP GetStopPosition(LONGLONG* pStop) override {
    if (!pStop) return E_POINTER;
    return Largest([&](IMediaSeeking* t, LONGLONG* v) { return t->GetStopPosition(v); }, pStop);
  }
  STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override {
    if (!pCurrent) return E_POINTER;
    return First([&](IMediaSeeking* t) { return t->GetCurrentPosition(pCurrent); });
  }
  STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                 const GUID* pSourceFormat) override {
    if (!pTarget) return E_POINTER;
    // A null format means the one currently set, and if both sides agree no target has to be
    // asked.
    const GUID& to = pTargetFormat ? *pTargetFormat : m_timeFormat;
    const GUID& from = pSourceFormat ? *pSourceFormat : m_timeFormat;
    if (to == from) {
      *pTarget = Source;
      return S_OK;
    }
    return First([&](IMediaSeeking* t) { return t->ConvertTimeFormat(pTarget, &to, Source, &from); });
  }
  // All targets are moved, even after one has failed, and the first failure is returned.
  STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override {
    auto targets = SeekTargets();
    if (targets.empty()) return E_NOTIMPL;
    HRESULT result = S_OK;
    for (auto& t : targets) {
      // Each target works on its own copies, because a target may write the position it really
      // reached back into them.
      LONGLONG cur = pCurrent ? *pCurrent : 0, stop = pStop ? *pStop : 0;
      HRESULT hr = t->SetPositions(pCurrent ? &cur : nullptr, dwCurrentFlags, pStop ? &stop : nullptr, dwStopFlags);
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
      // The caller has room for one answer, so only the first target's position is returned, and
      // only if AM_SEEKING_ReturnTime asks for it.
      if (SUCCEEDED(hr) && &t == &targets.front()) {
        if ((dwCurrentFlags & AM_SEEKING_ReturnTime) && pCurrent) *pCurrent = cur;
        if ((dwStopFlags & AM_SEEKING_ReturnTime) && pStop) *pStop = stop;
      }
    }
    return result;
  }
  STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override {
    return First([&](IMediaSeeking* t) { return t->GetPositions(pCurrent, pStop); });
  }
  STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override {
    return First([&](IMediaSeeking* t) { return t->GetAvailable(pEarliest, pLatest); });
  }
  STDMETHODIMP SetRate(double dRate) override {
    // A rate of zero would mean standing still, which is what Pause is for.
    if (dRate == 0.0) return E_INVALIDARG;
    auto targets = SeekTargets();
    for (auto& t : targets) {
      HRESULT hr = t->SetRate(dRate);
      if (FAILED(hr)) return hr;
    }
    CAutoLock lock(&m_lock);
    m_rate = dRate;
    return S_OK;
  }
  STDMETHODIMP GetRate(double* pdRate) override {
    if (!pdRate) return E_POINTER;
    CAutoLock lock(&m_lock);
    *pdRate = m_rate;
    return S_OK;
  }
  // A graph whose targets cannot tell a preroll has none: the value is 0 and the call succeeds.
  STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override {
    if (!pllPreroll) return E_POINTER;
    *pllPreroll = 0;
    HRESULT hr = First([&](IMediaSeeking* t) { return t->GetPreroll(pllPreroll); });
    return FAILED(hr) ? S_OK : hr;
  }

  // ---------------------------------------------------------------- IMediaPosition (seconds)
  STDMETHODIMP get_Duration(REFTIME* plength) override {
    if (!plength) return E_POINTER;
    LONGLONG d = 0;
    HRESULT hr = GetDuration(&d);
    // IMediaPosition counts in seconds and media time in 100 ns units, so 15,000,000 becomes 1.5.
    // On failure the caller's value is not touched.
    if (SUCCEEDED(hr)) *plength = static_cast<double>(d) / 1e7;
    return hr;
  }
  STDMETHODIMP put_CurrentPosition(REFTIME llTime) override {
    // The same conversion the other way: 2.5 s becomes 25,000,000.
    LONGLONG v = static_cast<LONGLONG>(llTime * 1e7);
    return SetPositions(&v, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  }
  STDMETHODIMP get_CurrentPosition(REFTIME* pllTime) override {
    if (!pllTime) return E_POINTER;
    LONGLONG v = 0;
    HRESULT hr = GetCurrentPosition(&v);
    if (SUCCEEDED(hr)) *pllTime = static_cast<double>(v) / 1e7;
    return hr;
  }
  STDMETHODIMP get_StopTime(REFTIME* pllTime) override {
    if (!pllTime) return E_POINTER;
    LONGLONG v = 0;
    HRESULT hr = GetStopPosition(&v);
    if (SUCCEEDED(hr)) *pllTime = static_cast<double>(v) / 1e7;
    return hr;
  }
  STDMETHODIMP put_StopTime(REFTIME llTime) override {
    LONGLONG v = static_cast<LONGLONG>(llTime * 1e7);
    return SetPositions(nullptr, AM_SEEKING_NoPositioning, &v, AM_SEEKING_AbsolutePositioning);
  }
  STDMETHODIMP get_PrerollTime(REFTIME* pllTime) override {
    if (!pllTime) return E_POINTER;
    LONGLONG v = 0;
    HRESULT hr = GetPreroll(&v);
    *pllTime = static_cast<double>(v) / 1e7;
    return hr;
  }
  STDMETHODIMP put_PrerollTime(REFTIME) override { return E_NOTIMPL; }
  STDMETHODIMP put_Rate(double dRate) override { return SetRate(dRate); }
  STDMETHODIMP get_Rate(double* pdRate) override { return GetRate(pdRate); }
  STDMETHODIMP CanSeekForward(LONG* p) override {
    if (!p) return E_POINTER;
    // If the capability is missing, or there is nothing to ask, the answer is OAFALSE and the call
    // itself still succeeds.
    DWORD caps = AM_SEEKING_CanSeekForwards;
    *p = CheckCapabilities(&caps) == S_OK ? OATRUE : OAFALSE;
    return S_OK;
  }
  STDMETHODIMP CanSeekBackward(LONG* p) override {
    if (!p) return E_POINTER;
    DWORD caps = AM_SEEKING_CanSeekBackwards;
    *p = CheckCapabilities(&caps) == S_OK ? OATRUE : OAFALSE;
    return S_OK;
  }

#include "graph_forward.inc"

 private:
  struct Entry {
    IBaseFilter* filter;  // referenced
    // Kept only for comparison and not referenced; it stays valid because filter is.
    IUnknown* identity;
    std::u16string name;
  };
  // Borrowed pointers, compared with what a filter sends in its EC_COMPLETE.
  struct Sink {
    IBaseFilter* filter;
    IUnknown* identity;
  };
  // The pin reference is not released by the struct itself. Whoever takes an entry out of
  // m_reconnects must do that.
  struct Reconnection {
    IPin* pin = nullptr;  // referenced
    bool hasType = false;
    CMediaType type;
  };

  // Exact match, case included; -1 when there is none.
  int FindEntry(const std::u16string& name) const {
    for (size_t i = 0; i < m_filters.size(); ++i)
      if (m_filters[i].name == name) return static_cast<int>(i);
    return -1;
  }

  bool InGraph(IBaseFilter* f) const {
    if (!f) return false;
    IUnknown* id = Identity(f);
    for (const Entry& e : m_filters)
      if (e.identity == id || e.filter == f) return true;
    return false;
  }

  // Undoes AddFilter. The order matters: a base pin refuses to disconnect unless it is stopped,
  // and the filter must leave the graph before its last reference here may go.
  void RemoveEntry(size_t i) {
    IBaseFilter* f = m_filters[i].filter;
    FILTER_STATE fs = State_Stopped;
    f->GetState(0, &fs);
    if (fs != State_Stopped) f->Stop();
    for (auto& pin : PinsOf(f)) {
      CComPtr<IPin> peer = PeerOf(pin);
      if (peer) {
        // Each end keeps its own pointer to the other, so both have to be told.
        peer->Disconnect();
        pin->Disconnect();
      }
    }
    f->JoinFilterGraph(nullptr, nullptr);
    m_filters.erase(m_filters.begin() + static_cast<long>(i));
    // Comes last, because f is used up to this point and the release may destroy it.
    f->Release();
  }

  // Null is allowed and takes the clock away from all filters. Referencing before releasing lets
  // the current clock be set again. explicitChoice decides whether PauseInternal may later replace
  // it.
  void SetClock(IReferenceClock* clock, bool explicitChoice) {
    if (clock) clock->AddRef();
    if (m_clock) m_clock->Release();
    m_clock = clock;
    m_clockExplicit = explicitChoice;
    for (const Entry& e : m_filters) e.filter->SetSyncSource(m_clock);
  }

  ULONG MiscFlags(IBaseFilter* f) {
    CComPtr<IAMFilterMiscFlags> flags;
    if (SUCCEEDED(f->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(&flags))) && flags)
      return flags->GetMiscFlags();
    return 0;
  }

  // Filters ordered upstream first (sources before what they feed).
  std::vector<IBaseFilter*> SourcesFirst() {
    // Counts the links into each filter, then repeatedly takes those with none left. With the list
    // renderer, decoder, source the counts are 1, 1, 0: source is taken first, which frees
    // decoder, and decoder frees renderer.
    const size_t n = m_filters.size();
    std::vector<std::vector<size_t>> next(n);
    std::vector<int> incoming(n, 0);
    for (size_t i = 0; i < n; ++i) {
      for (auto& pin : PinsOf(m_filters[i].filter)) {
        if (DirectionOf(pin) != PINDIR_OUTPUT) continue;
        CComPtr<IPin> peer = PeerOf(pin);
        if (!peer) continue;
        IUnknown* owner = Identity(OwnerOf(peer));
        for (size_t j = 0; j < n; ++j) {
          if (j != i && m_filters[j].identity == owner) {
            next[i].push_back(j);
            // Two links between the same pair are counted twice and also listed twice in next, so
            // the count still comes down to zero.
            ++incoming[j];
          }
        }
      }
    }
    std::vector<IBaseFilter*> order;
    std::vector<bool> done(n, false);
    for (bool progress = true; progress;) {
      progress = false;
      for (size_t i = 0; i < n; ++i) {
        if (done[i] || incoming[i] > 0) continue;
        done[i] = true;
        progress = true;
        order.push_back(m_filters[i].filter);
        for (size_t j : next[i]) --incoming[j];
      }
    }
    for (size_t i = 0; i < n; ++i)
      if (!done[i]) order.push_back(m_filters[i].filter);  // a cycle: keep them anyway
    return order;
  }

  // A sink: a renderer, or a filter with a connected input and no output pin.
  std::vector<Sink> Sinks(bool* wantsClock) {
    std::vector<Sink> sinks;
    if (wantsClock) *wantsClock = false;
    for (const Entry& e : m_filters) {
      ULONG flags = MiscFlags(e.filter);
      // Looks at all filters, not just sinks, because one that wants a clock may sit anywhere in
      // the graph.
      if (wantsClock && (flags & AM_FILTER_MISC_FLAGS_WANTS_CLOCK)) *wantsClock = true;
      bool hasOutput = false, connectedInput = false;
      for (auto& pin : PinsOf(e.filter)) {
        if (DirectionOf(pin) == PINDIR_OUTPUT)
          hasOutput = true;
        else if (PeerOf(pin))
          connectedInput = true;
      }
      if (connectedInput && (!hasOutput || (flags & AM_FILTER_MISC_FLAGS_IS_RENDERER)))
        sinks.push_back(Sink{e.filter, e.identity});
    }
    return sinks;
  }

  HRESULT PauseInternal() {
    if (m_state == State_Paused) return S_OK;
    if (m_state == State_Stopped) {
      bool wantsClock = false;
      std::vector<Sink> sinks = Sinks(&wantsClock);
      if (!m_clockExplicit) {
        // Only a filter that shows media in time needs a clock; without one,
        // data flows as fast as the filters take it.
        IReferenceClock* clock = nullptr;
        // If no clock can be had, clock stays null and the graph runs without one.
        if (wantsClock) GetSystemClock(&clock);
        SetClock(clock, false);
        if (clock) clock->Release();
      } else {
        // Filters added since the clock was chosen have not been given it yet.
        for (const Entry& e : m_filters) e.filter->SetSyncSource(m_clock);
      }
      std::lock_guard<std::mutex> ev(m_evMutex);
      // The completion state is armed before any filter is paused, because a short stream may
      // reach its end while the graph is still on its way up.
      m_pendingSinks = sinks;
      m_completeArmed = true;
      m_completePosted = false;
    } else if (m_clock) {
      REFERENCE_TIME now = 0;
      m_clock->GetTime(&now);
      // Remembers how far playback got, for Run to subtract. Started at 30,100,000 and paused at
      // 80,100,000, that is 50,000,000, or 5 s.
      m_streamTimeAtPause = now - m_tStart;
    }
    {
      std::lock_guard<std::mutex> ev(m_evMutex);
      m_evRunning = false;
    }
    std::vector<IBaseFilter*> order = SourcesFirst();
    // Downstream first again, so each filter can take data before the one feeding it starts to
    // send.
    std::reverse(order.begin(), order.end());
    for (IBaseFilter* f : order) {
      HRESULT hr = f->Pause();
      // Filters paused so far are left as they are; both callers answer a failure with
      // StopInternal.
      if (FAILED(hr)) return hr;
    }
    m_state = State_Paused;
    return S_OK;
  }

  HRESULT StopInternal() {
    HRESULT result = S_OK;
    // Upstream first, so that a writer is still open while the filters in
    // front of it write their last data in their own Stop. A filter that
    // shows media in time may hold a streaming thread while paused; it is
    // stopped before all others so that no source waits on it.
    std::vector<IBaseFilter*> order = SourcesFirst();
    // The stable form keeps upstream order within both groups. Source, decoder and a renderer that
    // wants a clock become renderer, source, decoder.
    std::stable_partition(order.begin(), order.end(), [this](IBaseFilter* f) {
      return (MiscFlags(f) & AM_FILTER_MISC_FLAGS_WANTS_CLOCK) != 0;
    });
    for (IBaseFilter* f : order) {
      HRESULT hr = f->Stop();
      // A failure does not end the loop, as the remaining filters must still be stopped. The first
      // one is reported.
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    m_state = State_Stopped;
    // The next run starts from stream time zero.
    m_streamTimeAtPause = 0;
    std::lock_guard<std::mutex> ev(m_evMutex);
    // Nothing of this run is reported after it.
    m_events.clear();
    if (m_eventHandle) ResetEvent(m_eventHandle);
    m_pendingSinks.clear();
    m_completeArmed = false;
    m_completePosted = false;
    m_evRunning = false;
    return result;
  }

  // Under m_evMutex.
  void CheckCompleteLocked() {
    // Goes out once per run: m_completePosted is cleared only when the graph stops or leaves the
    // stopped state, so pausing and running again after the end does not repeat it.
    if (m_evRunning && m_completeArmed && !m_completePosted && m_pendingSinks.empty()) {
      m_completePosted = true;
      Enqueue(Event{EC_COMPLETE, S_OK, 0});
    }
  }

  // Under m_evMutex. The message is posted before anyone can take the event,
  // so a window never misses one; the hook only queues a message.
  void Enqueue(const Event& e) {
    m_events.push_back(e);
    m_evCv.notify_all();
    if (m_eventHandle) SetEvent(m_eventHandle);
    if (m_notifyWindow && !(m_notifyFlags & AM_MEDIAEVENT_NONOTIFY))
      PostNotify(m_notifyWindow, m_notifyMessage, 0, m_notifyData);
  }

  // ---------------------------------------------------------------- connecting
  HRESULT TryDirect(IPin* out, IPin* in) {
    std::vector<CMediaType> outTypes = TypesOf(out);
    for (const CMediaType& mt : outTypes)
      if (SUCCEEDED(out->Connect(in, &mt))) return S_OK;
    std::vector<CMediaType> inTypes = TypesOf(in);
    for (const CMediaType& mt : inTypes)
      if (SUCCEEDED(out->Connect(in, &mt))) return S_OK;
    // With no types from either side there is nothing to offer, so the pins are left to agree by
    // themselves.
    if (outTypes.empty() && inTypes.empty()) return out->Connect(in, nullptr);
    return VFW_E_CANNOT_CONNECT;
  }

  HRESULT IntelligentConnect(IPin* out, IPin* in, int level) {
    if (SUCCEEDED(TryDirect(out, in))) return S_OK;
    // At most two filters in between: deeper searches multiply the filters tried.
    if (level >= 2) return VFW_E_CANNOT_CONNECT;

    // Through a registered filter in between, best merit first.
    std::vector<GUID> pairs;
    // The mapper takes a flat list of major type and subtype in turn, so three types give six
    // GUIDs and a count of 3.
    for (const CMediaType& mt : TypesOf(out)) {
      pairs.push_back(mt.majortype);
      pairs.push_back(mt.subtype);
    }
    CComPtr<IFilterMapper2> mapper;
    if (FAILED(mapper.CoCreateInstance(CLSID_FilterMapper2))) return VFW_E_CANNOT_CONNECT;
    CComPtr<IEnumMoniker> candidates;
    // The lowest merit admitted lies one above MERIT_DO_NOT_USE, which keeps out filters marked as
    // not for automatic use.
    HRESULT hr = mapper->EnumMatchingFilters(&candidates, 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE,
                                             static_cast<DWORD>(pairs.size() / 2), pairs.empty() ? nullptr : pairs.data(),
                                             nullptr, nullptr, FALSE, TRUE, 0, nullptr, nullptr, nullptr);
    if (FAILED(hr) || !candidates) return VFW_E_CANNOT_CONNECT;
    CLSID outClass = GUID_NULL, inClass = GUID_NULL;
    if (IBaseFilter* f = OwnerOf(out)) f->GetClassID(&outClass);
    if (IBaseFilter* f = OwnerOf(in)) f->GetClassID(&inClass);
    for (;;) {
      IMoniker* m = nullptr;
      ULONG got = 0;
      if (candidates->Next(1, &m, &got) != S_OK || got != 1 || !m) break;
      CComPtr<IMoniker> moniker;
      moniker.Attach(m);
      std::u16string name = u"Intermediate";
      CComPtr<IPropertyBag> bag;
      if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) && bag) {
        VARIANT v;
        VariantInit(&v);
        // The type set before Read tells the property bag which form the value should have.
        v.vt = VT_BSTR;
        if (SUCCEEDED(bag->Read(u"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal)
          name = std::u16string(v.bstrVal, SysStringLen(v.bstrVal));
        VariantClear(&v);
      }
      CComPtr<IBaseFilter> filter;
      if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter))) ||
          !filter)
        continue;
      CLSID cls = GUID_NULL;
      filter->GetClassID(&cls);
      // A second filter of the same class as either neighbour is not tried in between.
      if (cls == outClass || cls == inClass) continue;
      // The filter joins the graph before it is connected, so it can already reach the graph from
      // its pins' connecting code.
      if (FAILED(AddFilter(filter, name.c_str()))) continue;
      if (ConnectThrough(out, in, filter, level)) return S_OK;
      RemoveFilter(filter);  // tried and not kept
    }
    return VFW_E_CANNOT_CONNECT;
  }

  // Connects out to a free input of middle, then searches from each free output of middle on to
  // in. True means the whole chain stands.
  bool ConnectThrough(IPin* out, IPin* in, IBaseFilter* middle, int level) {
    auto pins = PinsOf(middle);
    for (auto& mIn : pins) {
      if (DirectionOf(mIn) != PINDIR_INPUT || PeerOf(mIn)) continue;
      if (FAILED(TryDirect(out, mIn))) continue;
      // The middle filter's outputs may only now exist.
      for (auto& mOut : PinsOf(middle)) {
        if (DirectionOf(mOut) != PINDIR_OUTPUT || PeerOf(mOut)) continue;
        if (SUCCEEDED(IntelligentConnect(mOut, in, level + 1))) return true;
      }
      // This input led nowhere. The link to it is undone on both sides, or out would refuse the
      // next input as already connected.
      out->Disconnect();
      mIn->Disconnect();
    }
    return false;
  }

  // Accepts either end of a connection and sorts out which is the output, since connecting has to
  // start there.
  HRESULT DoReconnect(IPin* pin, const AM_MEDIA_TYPE* pmt) {
    CComPtr<IPin> peer = PeerOf(pin);
    if (!peer) return VFW_E_NOT_CONNECTED;
    IPin* out = DirectionOf(pin) == PINDIR_OUTPUT ? pin : peer.get();
    IPin* in = out == pin ? peer.get() : pin;
    CMediaType type;
    if (pmt) {
      type = *pmt;
    } else {
      // The present type must be read before disconnecting, as the pin has none to give
      // afterwards.
      AM_MEDIA_TYPE current{};
      if (SUCCEEDED(out->ConnectionMediaType(&current))) {
        type = current;
        FreeMediaType(current);
      }
    }
    // Disconnecting drops the references the pins hold on each other, so both are held here until
    // they are joined again.
    CComPtr<IPin> keepOut(out), keepIn(in);
    in->Disconnect();
    out->Disconnect();
    // With no type known, null lets the pins choose a new one.
    return out->Connect(in, type.majortype == GUID_NULL ? nullptr : &type);
  }

  // Ends one level of connecting; the outermost one carries out the
  // reconnections asked for meanwhile (which may ask for more).
  void FinishConnect() {
    if (m_connectDepth > 1) {
      --m_connectDepth;
      return;
    }
    // The depth stays at 1 during this loop, so reconnections asked for by DoReconnect join the
    // queue. The limit of 64 ends the work if filters keep asking each other for more; what is
    // left is dropped below and its references released.
    for (int guard = 0; guard < 64 && !m_reconnects.empty(); ++guard) {
      Reconnection r = std::move(m_reconnects.front());
      m_reconnects.pop_front();
      DoReconnect(r.pin, r.hasType ? &r.type : nullptr);
      r.pin->Release();
    }
    for (auto& r : m_reconnects) r.pin->Release();
    m_reconnects.clear();
    m_connectDepth = 0;
  }

  // ---------------------------------------------------------------- forwarding
  std::vector<CComPtr<IMediaSeeking>> SeekTargets() {
    CAutoLock lock(&m_lock);
    std::vector<CComPtr<IMediaSeeking>> targets;
    for (const Sink& s : Sinks(nullptr)) {
      CComPtr<IMediaSeeking> ms;
      if (SUCCEEDED(s.filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&ms))) && ms) {
        targets.push_back(ms);
        continue;
      }
      for (auto& pin : PinsOf(s.filter)) {
        if (DirectionOf(pin) != PINDIR_INPUT) continue;
        CComPtr<IPin> peer = PeerOf(pin);
        if (!peer) continue;
        CComPtr<IMediaSeeking> up;
        if (FAILED(peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&up))) || !up) {
          IBaseFilter* owner = OwnerOf(peer);
          if (!owner || FAILED(owner->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&up)))) up = nullptr;
        }
        if (up) {
          targets.push_back(up);
          break;
        }
      }
    }
    return targets;
  }

  // Asks the targets in turn and stops at the first success. If none succeeds, the last failure is
  // returned, or E_NOTIMPL without targets.
  template <class F>
  HRESULT First(F call) {
    auto targets = SeekTargets();
    if (targets.empty()) return E_NOTIMPL;
    HRESULT hr = E_NOTIMPL;
    for (auto& t : targets) {
      hr = call(t.get());
      if (SUCCEEDED(hr)) return hr;
    }
    return hr;
  }

  // Keeps the largest value of those targets that answer. One success outweighs any number of
  // failures, and *out is not written if there is none.
  template <class F>
  HRESULT Largest(F call, LONGLONG* out) {
    auto targets = SeekTargets();
    if (targets.empty()) return E_NOTIMPL;
    HRESULT result = E_NOTIMPL;
    bool any = false;
    for (auto& t : targets) {
      LONGLONG v = 0;
      HRESULT hr = call(t.get(), &v);
      if (SUCCEEDED(hr)) {
        if (!any || v > *out) *out = v;
        if (!any) result = hr;
        any = true;
      } else if (!any) {
        result = hr;
      }
    }
    return result;
  }

  // Gives the first filter in list order that has the interface, with a reference the caller must
  // release.
  template <class I>
  HRESULT FindRendererInterface(I** pp) {
    CAutoLock lock(&m_lock);
    for (const Entry& e : m_filters)
      if (SUCCEEDED(e.filter->QueryInterface(SelvaneIidOf<I>::get(), reinterpret_cast<void**>(pp))) && *pp)
        return S_OK;
    *pp = nullptr;
    return E_NOINTERFACE;
  }

  CCritSec m_lock;
  std::vector<Entry> m_filters;
  std::atomic<FILTER_STATE> m_state{State_Stopped};
  IReferenceClock* m_clock = nullptr;
  bool m_clockExplicit = false;
  // The clock time at which stream time zero falls for the current run.
  REFERENCE_TIME m_tStart = 0;
  REFERENCE_TIME m_streamTimeAtPause = 0;
  GUID m_timeFormat = TIME_FORMAT_MEDIA_TIME;
  double m_rate = 1.0;
  // Zero outside of connecting. It is counted under m_lock, which one thread can take repeatedly,
  // so nested connects on that thread raise it further.
  int m_connectDepth = 0;
  std::deque<Reconnection> m_reconnects;

  std::mutex m_evMutex;
  std::condition_variable m_evCv;
  std::deque<Event> m_events;
  // Sinks that have not yet reported their end in this run.
  std::vector<Sink> m_pendingSinks;
  std::set<LONG> m_cancelled;
  bool m_completeArmed = false;
  bool m_completePosted = false;
  // Follows m_state under m_evMutex, so the completion check does not need m_lock.
  bool m_evRunning = false;
  HANDLE m_eventHandle = nullptr;
  HWND m_notifyWindow = nullptr;
  UINT m_notifyMessage = 0;
  LONG_PTR m_notifyData = 0;
  // Atomic because it is set and read without m_evMutex.
  std::atomic<LONG> m_notifyFlags{0};
};

// Walks a snapshot made by EnumFilters, so filters added or removed later do not show and the list
// does not fall out of sync. The copies hold references, so a removed filter stays alive until the
// enumerator goes.
class CEnumFiltersImpl : public IEnumFilters {
 public:
  explicit CEnumFiltersImpl(std::vector<CComPtr<IBaseFilter>> filters, size_t pos = 0)
      : m_filters(std::move(filters)), m_pos(pos) {}
  virtual ~CEnumFiltersImpl() = default;
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumFilters) {
      *ppv = static_cast<IEnumFilters*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_ref); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG r = --m_ref;
    if (r == 0) delete this;
    return static_cast<ULONG>(r);
  }
  STDMETHODIMP Next(ULONG c, IBaseFilter** pp, ULONG* fetched) override {
    if (!pp) return E_POINTER;
    // More than one filter may only be asked for if the caller also wants the count, since fewer
    // may come back.
    if (!fetched && c > 1) return E_INVALIDARG;
    ULONG n = 0;
    while (n < c && m_pos < m_filters.size()) {
      pp[n] = m_filters[m_pos++].get();
      pp[n]->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    return n == c ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG c) override {
    m_pos += c;
    // Skipping to exactly the end still counts as success; beyond it the position is set back to
    // the end and the answer is S_FALSE.
    if (m_pos > m_filters.size()) {
      m_pos = m_filters.size();
      return S_FALSE;
    }
    return S_OK;
  }
  STDMETHODIMP Reset() override {
    m_pos = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumFilters** pp) override {
    if (!pp) return E_POINTER;
    *pp = new (std::nothrow) CEnumFiltersImpl(m_filters, m_pos);
    return *pp ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::vector<CComPtr<IBaseFilter>> m_filters;
  size_t m_pos;
  std::atomic<LONG> m_ref{1};
};

// Defined down here because it needs the full CEnumFiltersImpl. The new enumerator starts with one
// reference, which belongs to the caller.
STDMETHODIMP CFilterGraph::EnumFilters(IEnumFilters** ppEnum) {
  if (!ppEnum) return E_POINTER;
  CAutoLock lock(&m_lock);
  std::vector<CComPtr<IBaseFilter>> snapshot;
  for (const Entry& e : m_filters) snapshot.emplace_back(e.filter);
  *ppEnum = new (std::nothrow) CEnumFiltersImpl(std::move(snapshot));
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

// The constructor of the global object registers the class during static initialisation, so
// CLSID_FilterGraph can be created without a separate setup call.
struct Registration {
  Registration() { CoRegisterPlatformClass(CLSID_FilterGraph, "Filter Graph", &CreatePlatformObject<CFilterGraph>); }
} g_registration;

}  // namespace

LONG DShowLiveGraphs() { return g_liveGraphs.load(); }

// Filter and pin base classes.
//
// A filter derives from CBaseFilter (or CTransformFilter / CSource), gives it a
// lock and implements GetPinCount/GetPin. Pins derive from CBaseInputPin or
// CBaseOutputPin and implement CheckMediaType (and GetMediaType for the types
// they offer); the pin's reference count is its filter's.
//
// Connection order (CBasePin::Connect on the output pin):
//   AgreeMediaType: a fully specified type is tried alone; otherwise the
//   receiving pin's types first, then this pin's own; for each type:
//   CheckConnect, CheckMediaType, SetMediaType, peer set, peer's
//   ReceiveConnection, CompleteConnect. Any failure undoes the steps taken
//   (peer disconnected, BreakConnect). Inside CompleteConnect and
//   DecideBufferSize the pin is connected and m_mt is the connection type.
#pragma once

#include <dshow/base/allocator.h>
#include <dshow/base/lock.h>
#include <dshow/base/mediatype.h>
#include <dshow/base/unknown.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct AMOVIESETUP_FILTER;
typedef AMOVIESETUP_FILTER* LPAMOVIESETUP_FILTER;

class CBasePin;
class CEnumPins;
class CEnumMediaTypes;

// 100-ns time with a few conversions.
class CRefTime {
 public:
  REFERENCE_TIME m_time = 0;
  CRefTime() = default;
  CRefTime(LONG msecs) : m_time(static_cast<REFERENCE_TIME>(msecs) * 10000) {}
  CRefTime(REFERENCE_TIME rt) : m_time(rt) {}
  operator REFERENCE_TIME() const { return m_time; }
  CRefTime& operator=(const REFERENCE_TIME& rt) { m_time = rt; return *this; }
  CRefTime& operator+=(const CRefTime& rt) { m_time += rt.m_time; return *this; }
  CRefTime& operator-=(const CRefTime& rt) { m_time -= rt.m_time; return *this; }
  LONG Millisecs() const { return static_cast<LONG>(m_time / 10000); }
  REFERENCE_TIME GetUnits() const { return m_time; }
};
#define MILLISECONDS_TO_100NS_UNITS(lMs) (static_cast<LONGLONG>(lMs) * 10000)
#define UNITS 10000000LL

// ---------------------------------------------------------------- filter
class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
 public:
  CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid);
  CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr);
  ~CBaseFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IPersist
  STDMETHODIMP GetClassID(CLSID* pClsID) override;
  // IMediaFilter. Stop makes every connected pin inactive; Pause from stopped
  // makes them active; Run from stopped pauses first, then runs each pin.
  STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;
  // Current stream time: clock time minus the start time; VFW_E_NO_CLOCK without a clock.
  virtual HRESULT StreamTime(CRefTime& rtStream);
  BOOL IsActive();
  BOOL IsStopped() { return m_State == State_Stopped ? TRUE : FALSE; }

  // IBaseFilter. EnumPins fails with VFW_E_ENUM_OUT_OF_SYNC once the pin
  // version changed; Reset resyncs. FindPin matches the pins' QueryId.
  STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
  STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
  STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

  // To the graph's event sink (IMediaEventSink); E_NOTIMPL outside a graph.
  // EC_COMPLETE, EC_ERRORABORT, EC_USERABORT get this filter as param 2 when 0.
  HRESULT NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);
  IFilterGraph* GetFilterGraph() { return m_pGraph; }
  // Asks the graph to reconnect the pin (with pmt, or the current type for
  // null). Inside a Connect of the graph, the request runs before that Connect returns.
  HRESULT ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* pmt);
  virtual LONG GetPinVersion();
  void IncrementPinVersion();

  virtual int GetPinCount() = 0;
  virtual CBasePin* GetPin(int n) = 0;

  // IAMovieSetup: registers GetSetupData's record with the filter mapper;
  // does nothing (S_FALSE) when it is null.
  STDMETHODIMP Register() override;
  STDMETHODIMP Unregister() override;
  virtual LPAMOVIESETUP_FILTER GetSetupData() { return nullptr; }

  // Written under the filter lock, read by streaming threads.
  std::atomic<FILTER_STATE> m_State{State_Stopped};
  IReferenceClock* m_pClock = nullptr;
  CRefTime m_tStart;
  CLSID m_clsid;
  CCritSec* m_pLock;
  WCHAR* m_pName = nullptr;
  IFilterGraph* m_pGraph = nullptr;        // not referenced: the graph holds the filter
  IMediaEventSink* m_pSink = nullptr;      // likewise
  std::atomic<LONG> m_PinVersion{1};
};

// ---------------------------------------------------------------- pin
class CBasePin : public CUnknown, public IPin, public IQualityControl {
 public:
  CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName, PIN_DIRECTION dir);
  ~CBasePin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG NonDelegatingAddRef() override;   // the filter's count
  ULONG NonDelegatingRelease() override;

  // IPin
  STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP Disconnect() override;
  STDMETHODIMP ConnectedTo(IPin** pPin) override;
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
  STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
  STDMETHODIMP QueryId(LPWSTR* Id) override;
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
  STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override = 0;
  STDMETHODIMP EndFlush() override = 0;
  // Keeps the values (CurrentStartTime, CurrentStopTime, CurrentRate).
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  // IQualityControl
  STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;
  STDMETHODIMP SetSink(IQualityControl* piqc) override;

  BOOL IsConnected() { return m_Connected != nullptr ? TRUE : FALSE; }
  IPin* GetConnected() { return m_Connected; }
  BOOL IsStopped() { return m_pFilter->IsStopped(); }
  virtual LONG GetMediaTypeVersion();
  void IncrementTypeVersion();

  // State changes of the filter reach connected pins through these.
  virtual HRESULT Active() { return NOERROR; }
  virtual HRESULT Inactive() { return NOERROR; }
  virtual HRESULT Run(REFERENCE_TIME tStart) { return NOERROR; }

  // What a pin implements: S_OK accepts, S_FALSE or a failure refuses.
  virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
  virtual HRESULT SetMediaType(const CMediaType* pmt);
  // Checks the peer's direction (VFW_E_INVALID_DIRECTION).
  virtual HRESULT CheckConnect(IPin* pPin);
  virtual HRESULT BreakConnect();
  virtual HRESULT CompleteConnect(IPin* pReceivePin);
  // The types this pin offers, position 0 up; VFW_S_NO_MORE_ITEMS past the last.
  virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);

  REFERENCE_TIME CurrentStopTime() { return m_tStop; }
  REFERENCE_TIME CurrentStartTime() { return m_tStart; }
  double CurrentRate() { return m_dRate; }
  LPWSTR Name() { return m_pName; }
  const CMediaType& CurrentMediaType() { return m_mt; }
  void SetReconnectWhenActive(bool bCanReconnect) { m_bCanReconnectWhenActive = bCanReconnect; }
  bool CanReconnectWhenActive() { return m_bCanReconnectWhenActive; }

  // Steps of Connect, open to pins that connect in their own way.
  HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
  HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
  HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
  HRESULT DisconnectInternal();

  WCHAR* m_pName = nullptr;
  IPin* m_Connected = nullptr;   // referenced
  PIN_DIRECTION m_dir;
  CCritSec* m_pLock;
  std::atomic<bool> m_bRunTimeError{false};
  bool m_bCanReconnectWhenActive = false;
  bool m_bTryMyTypesFirst = false;
  CBaseFilter* m_pFilter;
  IQualityControl* m_pQSink = nullptr;
  std::atomic<LONG> m_TypeVersion{1};
  CMediaType m_mt;
  REFERENCE_TIME m_tStart = 0;
  REFERENCE_TIME m_tStop = 0x7FFFFFFFFFFFFFFFLL;
  double m_dRate = 1.0;
};

// ---------------------------------------------------------------- enumerators
class CEnumPins : public IEnumPins {
 public:
  CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins);
  virtual ~CEnumPins();
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
  STDMETHODIMP Skip(ULONG cPins) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumPins** ppEnum) override;

 private:
  bool OutOfSync() const { return m_Version != m_pFilter->GetPinVersion(); }
  int m_Position = 0;
  int m_PinCount = 0;
  CBaseFilter* m_pFilter;  // referenced
  LONG m_Version;
  std::atomic<LONG> m_cRef{1};
};

// Walks the pin's GetMediaType(0, 1, ...) until it stops answering S_OK.
class CEnumMediaTypes : public IEnumMediaTypes {
 public:
  CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes);
  virtual ~CEnumMediaTypes();
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
  STDMETHODIMP Skip(ULONG cMediaTypes) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

 private:
  bool OutOfSync() const { return m_Version != m_pPin->GetMediaTypeVersion(); }
  int m_Position = 0;
  CBasePin* m_pPin;  // referenced
  LONG m_Version;
  std::atomic<LONG> m_cRef{1};
};

// ---------------------------------------------------------------- input pin
// Receive checks the streaming state (VFW_E_WRONG_STATE when stopped, S_FALSE
// while flushing, VFW_E_RUNTIME_ERROR after an error) and fills SampleProps().
// A sample carrying a type that CheckMediaType refuses ends the stream:
// EndOfStream, EC_ERRORABORT, and VFW_E_INVALIDMEDIATYPE to the sender.
class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
  ~CBaseInputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IMemInputPin
  STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) override;
  STDMETHODIMP ReceiveCanBlock() override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;

  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

  HRESULT BreakConnect() override;
  HRESULT Inactive() override;
  virtual HRESULT CheckStreaming();
  // Hands a quality notice upstream (the sink set with SetSink, else the peer).
  HRESULT PassNotify(Quality& q);

  BOOL IsReadOnly() { return m_bReadOnly; }
  BOOL IsFlushing() { return m_bFlushing ? TRUE : FALSE; }
  AM_SAMPLE2_PROPERTIES* SampleProps() { return &m_SampleProps; }

  IMemAllocator* m_pAllocator = nullptr;  // referenced
  BOOL m_bReadOnly = FALSE;
  std::atomic<bool> m_bFlushing{false};
  AM_SAMPLE2_PROPERTIES m_SampleProps{};
};

// ---------------------------------------------------------------- output pin
// CompleteConnect runs DecideAllocator: the peer's requirements
// (GetAllocatorRequirements), the peer's allocator with DecideBufferSize, and
// when either fails, an allocator of this pin's own (InitAllocator), then
// NotifyAllocator. Active commits the allocator, Inactive decommits it.
class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
  ~CBaseOutputPin() override;

  HRESULT CompleteConnect(IPin* pReceivePin) override;
  virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** pAlloc);
  virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) = 0;
  virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime, DWORD dwFlags);
  virtual HRESULT Deliver(IMediaSample* pSample);
  virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  // Output pins take no stream calls (E_UNEXPECTED).
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

  IMemAllocator* m_pAllocator = nullptr;  // referenced
  IMemInputPin* m_pInputPin = nullptr;    // the peer's, referenced
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

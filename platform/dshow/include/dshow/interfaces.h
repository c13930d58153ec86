// Interfaces of the media framework, each with its methods in the standard
// order, its identifier and the SELVANE_IID_OF binding used by CComPtr.
#pragma once

#include <com/com.h>
#include <dshow/types.h>
#include <win32/threads.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Defines the abstract contracts through which graphs, filters, pins, samples, allocators and
// clocks call each other. A graph joins two IPin objects, the pair settles on an IMemAllocator
// through IMemInputPin, and IMediaSample buffers then flow downstream by Receive, while events
// reach the application through the graph. The order of methods in a struct is its binary
// contract, so inserting or moving one sends existing callers to the wrong slot. Objects end by
// Release, not delete, as the structs declare no virtual destructor. This macro pastes the prefix:
// IPin yields IID_IPin.
#define SELVANE_DSHOW_IID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  DEFINE_GUID(IID_##name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)

// ---------------------------------------------------------------- automation base
// The automation-style interfaces keep the four dispatch slots so that their
// own methods sit where callers expect them; nothing here uses late binding,
// and SELVANE_DISPATCH_NOT_IMPLEMENTED fills the slots in an implementation.
#ifndef SELVANE_IDISPATCH_DEFINED
#define SELVANE_IDISPATCH_DEFINED
// The guard around this block covers the typedefs, the identifier, the struct and its binding
// together, so a header that defines SELVANE_IDISPATCH_DEFINED first has to supply all of them.
typedef LONG DISPID;
typedef DWORD LCID;
DEFINE_GUID(IID_IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// With the three IUnknown methods in slots 0 to 2, these four take 3 to 6, and the first own
// method of a derived interface lands in slot 7. IMediaControl::Run is one such method; dropping a
// method here would shift it to 6.
struct IDispatch : public IUnknown {
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) PURE;
  STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, void** ppTInfo) PURE;
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) PURE;
  STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, void* pDispParams,
                    VARIANT* pVarResult, void* pExcepInfo, UINT* puArgErr) PURE;
};
SELVANE_IID_OF(IDispatch, IID_IDispatch);
#endif
// Only GetTypeInfoCount writes an output: it stores 0 through a non-null pointer before failing,
// so a caller that ignores the result still sees no type information. The other three leave their
// outputs untouched. The override keywords make the macro fail to compile in a class without an
// IDispatch base.
#define SELVANE_DISPATCH_NOT_IMPLEMENTED                                                                   \
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override {                                                  \
    if (pctinfo) *pctinfo = 0;                                                                             \
    return E_NOTIMPL;                                                                                      \
  }                                                                                                        \
  STDMETHODIMP GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }                              \
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }        \
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, void*, VARIANT*, void*, UINT*) override { return E_NOTIMPL; }

// ---------------------------------------------------------------- streams
// Byte streams (the file writer's pin offers one to multiplexers for headers).
struct STATSTG;
#ifndef SELVANE_ISTREAM_DEFINED
#define SELVANE_ISTREAM_DEFINED
// Values for the dwOrigin argument of IStream::Seek. The move is signed, so a move of -4 with
// STREAM_SEEK_END lands four bytes before the end of the stream.
enum STREAM_SEEK { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
DEFINE_GUID(IID_ISequentialStream, 0x0C733A30, 0x2A1C, 0x11CE, 0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D);
// The transferred count comes back through the last pointer, since a call can move fewer bytes
// than cb asks for; a reader that assumes a full transfer would use stale bytes at the end of its
// buffer.
struct ISequentialStream : public IUnknown {
  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) PURE;
  STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) PURE;
};
SELVANE_IID_OF(ISequentialStream, IID_ISequentialStream);
DEFINE_GUID(IID_IStream, 0x0000000C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
struct IStream : public ISequentialStream {
  STDMETHOD(Seek)(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) PURE;
  STDMETHOD(SetSize)(ULARGE_INTEGER libNewSize) PURE;
  STDMETHOD(CopyTo)(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) PURE;
  STDMETHOD(Commit)(DWORD grfCommitFlags) PURE;
  STDMETHOD(Revert)() PURE;
  // A region is an offset and a length, not a start and an end: offset 100 with cb 50 covers bytes
  // 100 to 149. UnlockRegion has to be given the same offset, length and lock type.
  STDMETHOD(LockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
  STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) PURE;
  STDMETHOD(Clone)(IStream** ppstm) PURE;
};
SELVANE_IID_OF(IStream, IID_IStream);
#endif

// ---------------------------------------------------------------- persistence
#ifndef SELVANE_IPERSIST_DEFINED
#define SELVANE_IPERSIST_DEFINED
DEFINE_GUID(IID_IPersist, 0x0000010C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// The root of the filter interfaces: IMediaFilter and then IBaseFilter derive from it, which puts
// GetClassID in slot 3 of a filter, directly after the IUnknown methods.
struct IPersist : public IUnknown {
  STDMETHOD(GetClassID)(CLSID* pClassID) PURE;
};
SELVANE_IID_OF(IPersist, IID_IPersist);
#endif

// ---------------------------------------------------------------- forward declarations
struct IPin;
// Names alone suffice here because the interfaces refer to each other only by pointer.
// IEnumPins::Next, for instance, takes IPin pointers ahead of the definition of IPin.
struct IBaseFilter;
struct IFilterGraph;
struct IEnumMediaTypes;
struct IMemAllocator;
struct IMediaSample;
struct IReferenceClock;

// ---------------------------------------------------------------- clock
typedef HANDLE HEVENT;
// Both handle names are the same HANDLE type, so the compiler does not notice an event passed
// where a semaphore belongs. AdviseTime signals an event, AdvisePeriodic releases a semaphore.
typedef HANDLE HSEMAPHORE;
SELVANE_DSHOW_IID(IReferenceClock, 0x56A86897, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
// The platform's clock signals events created by CreateEvent of platform/win32
// (passed as HEVENT); GetTime is monotonic in 100-ns units.
struct IReferenceClock : public IUnknown {
  STDMETHOD(GetTime)(REFERENCE_TIME* pTime) PURE;
  // A one-shot request that falls due at baseTime + streamTime. With a base of 50,000,000 and a
  // stream time of 10,000,000 (one second), the event is set when the clock reaches 60,000,000.
  // The cookie identifies the request for Unadvise.
  STDMETHOD(AdviseTime)(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent, DWORD_PTR* pdwAdviseCookie) PURE;
  // The semaphore gains a count for each period, so a waiter that falls behind can still catch up
  // on the ticks it slept through; an event would merge them into one. A periodTime of 400,000
  // means 40 ms. The request goes on until Unadvise cancels it.
  STDMETHOD(AdvisePeriodic)(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) PURE;
  STDMETHOD(Unadvise)(DWORD_PTR dwAdviseCookie) PURE;
};
SELVANE_IID_OF(IReferenceClock, IID_IReferenceClock);

// ---------------------------------------------------------------- enumerators
SELVANE_DSHOW_IID(IEnumPins, 0x56A86892, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
struct IEnumPins : public IUnknown {
  // Each pin handed out carries a reference for the caller to release. Asking for 3 pins when 2
  // remain gives both, sets *pcFetched to 2 and returns S_FALSE, so a loop that stops on anything
  // but S_OK must first deal with the pins it did get.
  STDMETHOD(Next)(ULONG cPins, IPin** ppPins, ULONG* pcFetched) PURE;
  STDMETHOD(Skip)(ULONG cPins) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumPins** ppEnum) PURE;
};
SELVANE_IID_OF(IEnumPins, IID_IEnumPins);

SELVANE_DSHOW_IID(IEnumMediaTypes, 0x89C31040, 0x846B, 0x11CE, 0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
// Next hands out task-allocated media types: free each with DeleteMediaType.
struct IEnumMediaTypes : public IUnknown {
  STDMETHOD(Next)(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) PURE;
  STDMETHOD(Skip)(ULONG cMediaTypes) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumMediaTypes** ppEnum) PURE;
};
SELVANE_IID_OF(IEnumMediaTypes, IID_IEnumMediaTypes);

SELVANE_DSHOW_IID(IEnumFilters, 0x56A86893, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
struct IEnumFilters : public IUnknown {
  // Filters come out with a reference each, unlike the media types of IEnumMediaTypes, which are
  // records to be freed.
  STDMETHOD(Next)(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) PURE;
  STDMETHOD(Skip)(ULONG cFilters) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumFilters** ppEnum) PURE;
};
SELVANE_IID_OF(IEnumFilters, IID_IEnumFilters);

// ---------------------------------------------------------------- pins
SELVANE_DSHOW_IID(IPin, 0x56A86891, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
struct IPin : public IUnknown {
  // Called on the pin that starts the connection, usually the output. It proposes media types and
  // calls ReceiveConnection on the other pin; pmt may be null to leave the choice of type to the
  // two pins.
  STDMETHOD(Connect)(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) PURE;
  // The answering half of Connect, called by the connecting pin with one complete media type.
  // Applications and graphs go through Connect instead, as calling this alone would leave only one
  // side connected.
  STDMETHOD(ReceiveConnection)(IPin* pConnector, const AM_MEDIA_TYPE* pmt) PURE;
  STDMETHOD(Disconnect)() PURE;
  // On success the peer comes back with a reference to release. An unconnected pin gives a
  // failure, so the result has to be checked before the pointer is used.
  STDMETHOD(ConnectedTo)(IPin** pPin) PURE;
  // Fills a record that belongs to the caller, including a format block of its own. Release that
  // block with FreeMediaType, not DeleteMediaType, which would also free the record.
  STDMETHOD(ConnectionMediaType)(AM_MEDIA_TYPE* pmt) PURE;
  // The filter pointer inside PIN_INFO carries a reference; forgetting to release it keeps the
  // filter alive after its graph has gone.
  STDMETHOD(QueryPinInfo)(PIN_INFO* pInfo) PURE;
  STDMETHOD(QueryDirection)(PIN_DIRECTION* pPinDir) PURE;
  STDMETHOD(QueryId)(LPWSTR* Id) PURE;
  STDMETHOD(QueryAccept)(const AM_MEDIA_TYPE* pmt) PURE;
  STDMETHOD(EnumMediaTypes)(IEnumMediaTypes** ppEnum) PURE;
  STDMETHOD(QueryInternalConnections)(IPin** apPin, ULONG* nPin) PURE;
  // Travels in order with the samples, after the last one, so it is serialised with Receive on the
  // streaming thread.
  STDMETHOD(EndOfStream)() PURE;
  // Overtakes the samples instead of queueing behind them: its job is to free a streaming thread
  // blocked in Receive or GetBuffer. Between this call and EndFlush the pin rejects samples, so
  // the two must come as a pair or the stream stays shut.
  STDMETHOD(BeginFlush)() PURE;
  STDMETHOD(EndFlush)() PURE;
  // Announces the range to which the following samples belong; their time stamps count from
  // tStart. After a seek to 5 seconds tStart is 50,000,000, and a sample stamped 0 holds the
  // content at 5 seconds.
  STDMETHOD(NewSegment)(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) PURE;
};
SELVANE_IID_OF(IPin, IID_IPin);

// ---------------------------------------------------------------- samples and allocators
SELVANE_DSHOW_IID(IMediaSample, 0x56A8689A, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
struct IMediaSample : public IUnknown {
  STDMETHOD(GetPointer)(BYTE** ppBuffer) PURE;
  // The capacity of the buffer, while GetActualDataLength tells how much of it is filled. A
  // compressed frame of 300 bytes in a 1,000-byte buffer gives 1,000 here and 300 there; reading
  // up to the capacity would pick up leftovers.
  STDMETHOD_(LONG, GetSize)() PURE;
  // Fails when the sample has no time stamp, and can succeed with a start time only. Check the
  // result before using either value.
  STDMETHOD(GetTime)(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) PURE;
  // Takes pointers so that null can mean "no time", which is different from a pointer to 0, the
  // start of the segment.
  STDMETHOD(SetTime)(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) PURE;
  // The answer is in the HRESULT: S_OK for yes, S_FALSE for no. SUCCEEDED accepts both, so compare
  // with S_OK; IsPreroll and IsDiscontinuity work the same way.
  STDMETHOD(IsSyncPoint)() PURE;
  STDMETHOD(SetSyncPoint)(BOOL bIsSyncPoint) PURE;
  STDMETHOD(IsPreroll)() PURE;
  STDMETHOD(SetPreroll)(BOOL bIsPreroll) PURE;
  STDMETHOD_(LONG, GetActualDataLength)() PURE;
  STDMETHOD(SetActualDataLength)(LONG length) PURE;
  // S_FALSE with a null pointer means the type has not changed since the previous sample.
  // Otherwise the caller receives a copy of its own and frees it with DeleteMediaType.
  STDMETHOD(GetMediaType)(AM_MEDIA_TYPE** ppMediaType) PURE;
  STDMETHOD(SetMediaType)(AM_MEDIA_TYPE* pMediaType) PURE;
  STDMETHOD(IsDiscontinuity)() PURE;
  STDMETHOD(SetDiscontinuity)(BOOL bDiscontinuity) PURE;
  STDMETHOD(GetMediaTime)(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) PURE;
  STDMETHOD(SetMediaTime)(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) PURE;
};
SELVANE_IID_OF(IMediaSample, IID_IMediaSample);

DEFINE_GUID(IID_IMediaSample2, 0x36B73884, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60);
struct IMediaSample2 : public IMediaSample {
  // The record is passed as bytes with its length, so a caller can ask for just the leading
  // fields. Reading or writing many properties this way replaces a series of separate IMediaSample
  // calls.
  STDMETHOD(GetProperties)(DWORD cbProperties, BYTE* pbProperties) PURE;
  STDMETHOD(SetProperties)(DWORD cbProperties, const BYTE* pbProperties) PURE;
};
SELVANE_IID_OF(IMediaSample2, IID_IMediaSample2);

SELVANE_DSHOW_IID(IMemAllocator, 0x56A8689C, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
struct IMemAllocator : public IUnknown {
  // pActual reports what was granted, which can differ from the request, so a pin has to check it
  // for enough buffers of sufficient size. Properties are settled before Commit, while no buffers
  // are in use.
  STDMETHOD(SetProperties)(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) PURE;
  STDMETHOD(GetProperties)(ALLOCATOR_PROPERTIES* pProps) PURE;
  STDMETHOD(Commit)() PURE;
  // Makes a thread waiting in GetBuffer return with a failure, which is how a stopping filter gets
  // its streaming thread back. Samples still held elsewhere stay valid until their last release.
  STDMETHOD(Decommit)() PURE;
  // Waits for a free sample unless the flags say otherwise, and so throttles a fast producer: with
  // 3 buffers all held downstream, the fourth call blocks until one is released. It fails while
  // the allocator is not committed.
  STDMETHOD(GetBuffer)(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime, DWORD dwFlags) PURE;
  // Called by a sample on its own final Release to go back to the free list; users of a sample
  // call Release on it, not this.
  STDMETHOD(ReleaseBuffer)(IMediaSample* pBuffer) PURE;
};
SELVANE_IID_OF(IMemAllocator, IID_IMemAllocator);

SELVANE_DSHOW_IID(IMemInputPin, 0x56A8689D, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
struct IMemInputPin : public IUnknown {
  STDMETHOD(GetAllocator)(IMemAllocator** ppAllocator) PURE;
  // Tells the input pin which allocator the output pin settled on, possibly not the one from
  // GetAllocator. With bReadOnly TRUE the receiver must not write into the samples, so an in-place
  // transform needs to copy.
  STDMETHOD(NotifyAllocator)(IMemAllocator* pAllocator, BOOL bReadOnly) PURE;
  STDMETHOD(GetAllocatorRequirements)(ALLOCATOR_PROPERTIES* pProps) PURE;
  // S_OK asks for more, S_FALSE asks the sender to stop without an error, and a failure is an
  // error in the stream. Testing with SUCCEEDED alone would go on sending after S_FALSE. A
  // receiver that keeps the sample after returning adds its own reference.
  STDMETHOD(Receive)(IMediaSample* pSample) PURE;
  STDMETHOD(ReceiveMultiple)(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) PURE;
  // S_OK means Receive may block and S_FALSE that it will not; a sender uses this to decide
  // whether it needs a thread of its own for delivery.
  STDMETHOD(ReceiveCanBlock)() PURE;
};
SELVANE_IID_OF(IMemInputPin, IID_IMemInputPin);

// ---------------------------------------------------------------- filters
SELVANE_DSHOW_IID(IMediaFilter, 0x56A86899, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
struct IMediaFilter : public IPersist {
  STDMETHOD(Stop)() PURE;
  STDMETHOD(Pause)() PURE;
  // tStart is the clock time at which stream time is zero, so a sample is due at tStart plus its
  // time stamp. With tStart 100,000,000 and a stamp of 400,000, it is due at 100,400,000.
  STDMETHOD(Run)(REFERENCE_TIME tStart) PURE;
  // State changes can finish later than the call that began them, so this waits up to the timeout.
  // A success code other than S_OK can mean the change is still under way.
  STDMETHOD(GetState)(DWORD dwMilliSecsTimeout, FILTER_STATE* State) PURE;
  // A null clock is valid and means running without one: samples are then handled as they arrive.
  STDMETHOD(SetSyncSource)(IReferenceClock* pClock) PURE;
  STDMETHOD(GetSyncSource)(IReferenceClock** pClock) PURE;
};
SELVANE_IID_OF(IMediaFilter, IID_IMediaFilter);

SELVANE_DSHOW_IID(IBaseFilter, 0x56A86895, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
struct IBaseFilter : public IMediaFilter {
  STDMETHOD(EnumPins)(IEnumPins** ppEnum) PURE;
  STDMETHOD(FindPin)(LPCWSTR Id, IPin** ppPin) PURE;
  STDMETHOD(QueryFilterInfo)(FILTER_INFO* pInfo) PURE;
  // A null pGraph tells the filter that it is leaving. The filter keeps the graph pointer without
  // a reference, since the graph holds references to its filters and a cycle would keep both
  // alive.
  STDMETHOD(JoinFilterGraph)(IFilterGraph* pGraph, LPCWSTR pName) PURE;
  STDMETHOD(QueryVendorInfo)(LPWSTR* pVendorInfo) PURE;
};
SELVANE_IID_OF(IBaseFilter, IID_IBaseFilter);

SELVANE_DSHOW_IID(IAMovieSetup, 0xA3D8CEC0, 0x7E5A, 0x11CF, 0xBB, 0xC5, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x20);
struct IAMovieSetup : public IUnknown {
  STDMETHOD(Register)() PURE;
  STDMETHOD(Unregister)() PURE;
};
SELVANE_IID_OF(IAMovieSetup, IID_IAMovieSetup);

DEFINE_GUID(IID_IAMFilterMiscFlags, 0x2DD74950, 0xA890, 0x11D1, 0xAB, 0xE8, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75);
// The graph reads these flags to find its sinks (IS_RENDERER) and whether it
// needs a real-time clock (AM_FILTER_MISC_FLAGS_WANTS_CLOCK).
struct IAMFilterMiscFlags : public IUnknown {
  STDMETHOD_(ULONG, GetMiscFlags)() PURE;
};
SELVANE_IID_OF(IAMFilterMiscFlags, IID_IAMFilterMiscFlags);

SELVANE_DSHOW_IID(IQualityControl, 0x56A868A5, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
struct IQualityControl : public IUnknown {
  // Quality notices run against the data, from renderer to source. A transform that cannot act on
  // one passes it on, as CTransformFilter does when AlterQuality returns S_FALSE.
  STDMETHOD(Notify)(IBaseFilter* pSelf, Quality q) PURE;
  STDMETHOD(SetSink)(IQualityControl* piqc) PURE;
};
SELVANE_IID_OF(IQualityControl, IID_IQualityControl);

// ---------------------------------------------------------------- graphs
SELVANE_DSHOW_IID(IFilterGraph, 0x56A8689F, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
struct IFilterGraph : public IUnknown {
  STDMETHOD(AddFilter)(IBaseFilter* pFilter, LPCWSTR pName) PURE;
  STDMETHOD(RemoveFilter)(IBaseFilter* pFilter) PURE;
  STDMETHOD(EnumFilters)(IEnumFilters** ppEnum) PURE;
  STDMETHOD(FindFilterByName)(LPCWSTR pName, IBaseFilter** ppFilter) PURE;
  // Joins just these two pins, with no filter placed between them. IGraphBuilder::Connect may add
  // intermediate filters when the pins have no type in common.
  STDMETHOD(ConnectDirect)(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) PURE;
  STDMETHOD(Reconnect)(IPin* ppin) PURE;
  STDMETHOD(Disconnect)(IPin* ppin) PURE;
  STDMETHOD(SetDefaultSyncSource)() PURE;
};
SELVANE_IID_OF(IFilterGraph, IID_IFilterGraph);

SELVANE_DSHOW_IID(IGraphBuilder, 0x56A868A9, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
struct IGraphBuilder : public IFilterGraph {
  STDMETHOD(Connect)(IPin* ppinOut, IPin* ppinIn) PURE;
  STDMETHOD(Render)(IPin* ppinOut) PURE;
  STDMETHOD(RenderFile)(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) PURE;
  STDMETHOD(AddSourceFilter)(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) PURE;
  STDMETHOD(SetLogFile)(DWORD_PTR hFile) PURE;
  STDMETHOD(Abort)() PURE;
  STDMETHOD(ShouldOperationContinue)() PURE;
};
SELVANE_IID_OF(IGraphBuilder, IID_IGraphBuilder);

DEFINE_GUID(IID_IFilterGraph2, 0x36B73882, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60);
struct IFilterGraph2 : public IGraphBuilder {
  STDMETHOD(AddSourceFilterForMoniker)(IMoniker* pMoniker, IBindCtx* pCtx, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) PURE;
  STDMETHOD(ReconnectEx)(IPin* ppin, const AM_MEDIA_TYPE* pmt) PURE;
  STDMETHOD(RenderEx)(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) PURE;
};
SELVANE_IID_OF(IFilterGraph2, IID_IFilterGraph2);

SELVANE_DSHOW_IID(IMediaEventSink, 0x56A868A2, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
struct IMediaEventSink : public IUnknown {
  // The meaning of the two parameters depends on the event code, and some codes carry an allocated
  // string or an interface reference in them. IMediaEvent::FreeEventParams is the matching
  // clean-up on the receiving side.
  STDMETHOD(Notify)(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) PURE;
};
SELVANE_IID_OF(IMediaEventSink, IID_IMediaEventSink);

SELVANE_DSHOW_IID(IMediaControl, 0x56A868B1, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
struct IMediaControl : public IDispatch {
  // Can return before the filters have all reached the running state; GetState with a timeout
  // waits for the change to finish.
  STDMETHOD(Run)() PURE;
  STDMETHOD(Pause)() PURE;
  STDMETHOD(Stop)() PURE;
  STDMETHOD(GetState)(LONG msTimeout, OAFilterState* pfs) PURE;
  STDMETHOD(RenderFile)(BSTR strFilename) PURE;
  STDMETHOD(AddSourceFilter)(BSTR strFilename, IDispatch** ppUnk) PURE;
  STDMETHOD(get_FilterCollection)(IDispatch** ppUnk) PURE;
  STDMETHOD(get_RegFilterCollection)(IDispatch** ppUnk) PURE;
  STDMETHOD(StopWhenReady)() PURE;
};
SELVANE_IID_OF(IMediaControl, IID_IMediaControl);

SELVANE_DSHOW_IID(IMediaEvent, 0x56A868B6, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
struct IMediaEvent : public IDispatch {
  // The handle stays the property of the graph: wait on it but do not close it. Once it is
  // signalled, call GetEvent until it fails, because several events can be queued behind one
  // signal.
  STDMETHOD(GetEventHandle)(OAEVENT* hEvent) PURE;
  // Each event fetched needs one FreeEventParams with the same code and parameters, or what the
  // parameters hold leaks.
  STDMETHOD(GetEvent)(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) PURE;
  STDMETHOD(WaitForCompletion)(LONG msTimeout, LONG* pEvCode) PURE;
  STDMETHOD(CancelDefaultHandling)(LONG lEvCode) PURE;
  STDMETHOD(RestoreDefaultHandling)(LONG lEvCode) PURE;
  STDMETHOD(FreeEventParams)(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) PURE;
};
SELVANE_IID_OF(IMediaEvent, IID_IMediaEvent);

SELVANE_DSHOW_IID(IMediaEventEx, 0x56A868C0, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
#define AM_MEDIAEVENT_NONOTIFY 0x01
struct IMediaEventEx : public IMediaEvent {
  STDMETHOD(SetNotifyWindow)(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) PURE;
  STDMETHOD(SetNotifyFlags)(LONG lNoNotifyFlags) PURE;
  STDMETHOD(GetNotifyFlags)(LONG* lplNoNotifyFlags) PURE;
};
SELVANE_IID_OF(IMediaEventEx, IID_IMediaEventEx);

DEFINE_GUID(IID_IMediaSeeking, 0x36B73880, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60);
struct IMediaSeeking : public IUnknown {
  STDMETHOD(GetCapabilities)(DWORD* pCapabilities) PURE;
  // The mask goes both ways: it enters with the wanted capabilities and leaves with those
  // available. S_FALSE means only some of them are, so a success test alone does not show that all
  // were granted.
  STDMETHOD(CheckCapabilities)(DWORD* pCapabilities) PURE;
  STDMETHOD(IsFormatSupported)(const GUID* pFormat) PURE;
  STDMETHOD(QueryPreferredFormat)(GUID* pFormat) PURE;
  STDMETHOD(GetTimeFormat)(GUID* pFormat) PURE;
  STDMETHOD(IsUsingTimeFormat)(const GUID* pFormat) PURE;
  // Changes the unit in which the LONGLONG positions and durations of this interface are
  // expressed. A position of 250 is frame 250 under a frame format but 25 microseconds under the
  // 100-ns one.
  STDMETHOD(SetTimeFormat)(const GUID* pFormat) PURE;
  STDMETHOD(GetDuration)(LONGLONG* pDuration) PURE;
  STDMETHOD(GetStopPosition)(LONGLONG* pStop) PURE;
  STDMETHOD(GetCurrentPosition)(LONGLONG* pCurrent) PURE;
  STDMETHOD(ConvertTimeFormat)(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source, const GUID* pSourceFormat) PURE;
  // The two flag words decide whether each value is ignored, absolute or relative, so changing the
  // start leaves the stop alone when its flags ask for no positioning. The pointers can also carry
  // the resulting positions back.
  STDMETHOD(SetPositions)(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) PURE;
  STDMETHOD(GetPositions)(LONGLONG* pCurrent, LONGLONG* pStop) PURE;
  STDMETHOD(GetAvailable)(LONGLONG* pEarliest, LONGLONG* pLatest) PURE;
  STDMETHOD(SetRate)(double dRate) PURE;
  STDMETHOD(GetRate)(double* pdRate) PURE;
  STDMETHOD(GetPreroll)(LONGLONG* pllPreroll) PURE;
};
SELVANE_IID_OF(IMediaSeeking, IID_IMediaSeeking);

SELVANE_DSHOW_IID(IMediaPosition, 0x56A868B2, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
// Times here are floating-point seconds, whereas IMediaSeeking counts in its current time format.
// In 100-ns units, 2.5 seconds corresponds to 25,000,000.
struct IMediaPosition : public IDispatch {
  STDMETHOD(get_Duration)(REFTIME* plength) PURE;
  STDMETHOD(put_CurrentPosition)(REFTIME llTime) PURE;
  STDMETHOD(get_CurrentPosition)(REFTIME* pllTime) PURE;
  STDMETHOD(get_StopTime)(REFTIME* pllTime) PURE;
  STDMETHOD(put_StopTime)(REFTIME llTime) PURE;
  STDMETHOD(get_PrerollTime)(REFTIME* pllTime) PURE;
  STDMETHOD(put_PrerollTime)(REFTIME llTime) PURE;
  STDMETHOD(put_Rate)(double dRate) PURE;
  STDMETHOD(get_Rate)(double* pdRate) PURE;
  STDMETHOD(CanSeekForward)(LONG* pCanSeekForward) PURE;
  STDMETHOD(CanSeekBackward)(LONG* pCanSeekBackward) PURE;
};
SELVANE_IID_OF(IMediaPosition, IID_IMediaPosition);

// ---------------------------------------------------------------- sources and sinks
SELVANE_DSHOW_IID(IFileSourceFilter, 0x56A868A6, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
struct IFileSourceFilter : public IUnknown {
  STDMETHOD(Load)(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) PURE;
  // The name arrives in task memory, which the caller frees; IFileSinkFilter::GetCurFile hands it
  // out the same way.
  STDMETHOD(GetCurFile)(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) PURE;
};
SELVANE_IID_OF(IFileSourceFilter, IID_IFileSourceFilter);

DEFINE_GUID(IID_IFileSinkFilter, 0xA2104830, 0x7C70, 0x11CF, 0x8B, 0xCE, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6);
struct IFileSinkFilter : public IUnknown {
  STDMETHOD(SetFileName)(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) PURE;
  STDMETHOD(GetCurFile)(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) PURE;
};
SELVANE_IID_OF(IFileSinkFilter, IID_IFileSinkFilter);

DEFINE_GUID(IID_IFileSinkFilter2, 0x00855B90, 0xCE1B, 0x11D0, 0xBD, 0x4F, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
struct IFileSinkFilter2 : public IFileSinkFilter {
  STDMETHOD(SetMode)(DWORD dwFlags) PURE;
  STDMETHOD(GetMode)(DWORD* pdwFlags) PURE;
};
SELVANE_IID_OF(IFileSinkFilter2, IID_IFileSinkFilter2);

SELVANE_DSHOW_IID(IAsyncReader, 0x56A868AA, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
// The pull model: the downstream filter asks for data instead of waiting for Receive. Request
// queues a read and WaitForNext collects a finished one, matched by dwUser as completions may come
// out of order; the SyncRead methods finish before they return.
struct IAsyncReader : public IUnknown {
  STDMETHOD(RequestAllocator)(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps, IMemAllocator** ppActual) PURE;
  // The sample's time stamps carry the byte range, multiplied by 10,000,000. A read of bytes 4,096
  // to 8,191 has start 40,960,000,000 and stop 81,920,000,000. Offsets and lengths have to respect
  // the agreed alignment.
  STDMETHOD(Request)(IMediaSample* pSample, DWORD_PTR dwUser) PURE;
  STDMETHOD(WaitForNext)(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) PURE;
  STDMETHOD(SyncReadAligned)(IMediaSample* pSample) PURE;
  // Takes plain byte offsets and an ordinary buffer, with no alignment rule, which suits small
  // header reads better than SyncReadAligned.
  STDMETHOD(SyncRead)(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) PURE;
  STDMETHOD(Length)(LONGLONG* pTotal, LONGLONG* pAvailable) PURE;
  STDMETHOD(BeginFlush)() PURE;
  STDMETHOD(EndFlush)() PURE;
};
SELVANE_IID_OF(IAsyncReader, IID_IAsyncReader);

// ---------------------------------------------------------------- mapper and device enumerator
DEFINE_GUID(IID_IFilterMapper2, 0xB79BB0B0, 0x33C1, 0x11D1, 0xAB, 0xE1, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75);
// EnumMatchingFilters gives monikers, best merit first; each binds to the
// filter (BindToObject) and describes it (BindToStorage: IPropertyBag with
// "FriendlyName" and "CLSID").
struct IFilterMapper2 : public IUnknown {
  STDMETHOD(CreateCategory)(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) PURE;
  STDMETHOD(UnregisterFilter)(const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID Filter) PURE;
  STDMETHOD(RegisterFilter)(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker, const CLSID* pclsidCategory,
                            LPCOLESTR szInstance, const REGFILTER2* prf2) PURE;
  // Types are passed as pairs of major type and subtype, and the counts are of pairs: cInputTypes
  // of 2 makes the call read four GUIDs from pInputTypes. GUID_NULL in a pair matches any value. A
  // count that gives the number of GUIDs would read past the array.
  STDMETHOD(EnumMatchingFilters)(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit,
                                 BOOL bInputNeeded, DWORD cInputTypes, const GUID* pInputTypes,
                                 const REGPINMEDIUM* pMedIn, const CLSID* pPinCategoryIn, BOOL bRender,
                                 BOOL bOutputNeeded, DWORD cOutputTypes, const GUID* pOutputTypes,
                                 const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) PURE;
};
SELVANE_IID_OF(IFilterMapper2, IID_IFilterMapper2);

DEFINE_GUID(IID_ICreateDevEnum, 0x29840822, 0x5B84, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
struct ICreateDevEnum : public IUnknown {
  // An empty category gives S_FALSE and a null enumerator, which SUCCEEDED lets through. Compare
  // with S_OK before calling Next on the result.
  STDMETHOD(CreateClassEnumerator)(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker, DWORD dwFlags) PURE;
};
SELVANE_IID_OF(ICreateDevEnum, IID_ICreateDevEnum);

// ---------------------------------------------------------------- video window
SELVANE_DSHOW_IID(IVideoWindow, 0x56A868B4, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
struct IVideoWindow : public IDispatch {
  STDMETHOD(put_Caption)(BSTR strCaption) PURE;
  STDMETHOD(get_Caption)(BSTR* strCaption) PURE;
  STDMETHOD(put_WindowStyle)(LONG WindowStyle) PURE;
  STDMETHOD(get_WindowStyle)(LONG* WindowStyle) PURE;
  STDMETHOD(put_WindowStyleEx)(LONG WindowStyleEx) PURE;
  STDMETHOD(get_WindowStyleEx)(LONG* WindowStyleEx) PURE;
  STDMETHOD(put_AutoShow)(LONG AutoShow) PURE;
  STDMETHOD(get_AutoShow)(LONG* AutoShow) PURE;
  STDMETHOD(put_WindowState)(LONG WindowState) PURE;
  STDMETHOD(get_WindowState)(LONG* WindowState) PURE;
  STDMETHOD(put_BackgroundPalette)(LONG BackgroundPalette) PURE;
  STDMETHOD(get_BackgroundPalette)(LONG* pBackgroundPalette) PURE;
  // A LONG used as an automation boolean, where true is -1 and false is 0; put_AutoShow and
  // put_FullScreenMode follow the same convention. Passing 1 is not the same as passing true.
  STDMETHOD(put_Visible)(LONG Visible) PURE;
  STDMETHOD(get_Visible)(LONG* pVisible) PURE;
  STDMETHOD(put_Left)(LONG Left) PURE;
  STDMETHOD(get_Left)(LONG* pLeft) PURE;
  STDMETHOD(put_Width)(LONG Width) PURE;
  STDMETHOD(get_Width)(LONG* pWidth) PURE;
  STDMETHOD(put_Top)(LONG Top) PURE;
  STDMETHOD(get_Top)(LONG* pTop) PURE;
  STDMETHOD(put_Height)(LONG Height) PURE;
  STDMETHOD(get_Height)(LONG* pHeight) PURE;
  STDMETHOD(put_Owner)(OAHWND Owner) PURE;
  STDMETHOD(get_Owner)(OAHWND* Owner) PURE;
  STDMETHOD(put_MessageDrain)(OAHWND Drain) PURE;
  STDMETHOD(get_MessageDrain)(OAHWND* Drain) PURE;
  STDMETHOD(get_BorderColor)(LONG* Color) PURE;
  STDMETHOD(put_BorderColor)(LONG Color) PURE;
  STDMETHOD(get_FullScreenMode)(LONG* FullScreenMode) PURE;
  STDMETHOD(put_FullScreenMode)(LONG FullScreenMode) PURE;
  STDMETHOD(SetWindowForeground)(LONG Focus) PURE;
  STDMETHOD(NotifyOwnerMessage)(OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) PURE;
  // The last two arguments are a size, not the far corner: 100, 50, 320, 240 covers x from 100 up
  // to 420 and y from 50 up to 290.
  STDMETHOD(SetWindowPosition)(LONG Left, LONG Top, LONG Width, LONG Height) PURE;
  STDMETHOD(GetWindowPosition)(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) PURE;
  STDMETHOD(GetMinIdealImageSize)(LONG* pWidth, LONG* pHeight) PURE;
  STDMETHOD(GetMaxIdealImageSize)(LONG* pWidth, LONG* pHeight) PURE;
  STDMETHOD(GetRestorePosition)(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) PURE;
  STDMETHOD(HideCursor)(LONG HideCursor) PURE;
  STDMETHOD(IsCursorHidden)(LONG* CursorHidden) PURE;
};
SELVANE_IID_OF(IVideoWindow, IID_IVideoWindow);

SELVANE_DSHOW_IID(IBasicVideo, 0x56A868B5, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
struct IBasicVideo : public IDispatch {
  STDMETHOD(get_AvgTimePerFrame)(REFTIME* pAvgTimePerFrame) PURE;
  STDMETHOD(get_BitRate)(LONG* pBitRate) PURE;
  STDMETHOD(get_BitErrorRate)(LONG* pBitErrorRate) PURE;
  STDMETHOD(get_VideoWidth)(LONG* pVideoWidth) PURE;
  STDMETHOD(get_VideoHeight)(LONG* pVideoHeight) PURE;
  STDMETHOD(put_SourceLeft)(LONG SourceLeft) PURE;
  STDMETHOD(get_SourceLeft)(LONG* pSourceLeft) PURE;
  STDMETHOD(put_SourceWidth)(LONG SourceWidth) PURE;
  STDMETHOD(get_SourceWidth)(LONG* pSourceWidth) PURE;
  STDMETHOD(put_SourceTop)(LONG SourceTop) PURE;
  STDMETHOD(get_SourceTop)(LONG* pSourceTop) PURE;
  STDMETHOD(put_SourceHeight)(LONG SourceHeight) PURE;
  STDMETHOD(get_SourceHeight)(LONG* pSourceHeight) PURE;
  STDMETHOD(put_DestinationLeft)(LONG DestinationLeft) PURE;
  STDMETHOD(get_DestinationLeft)(LONG* pDestinationLeft) PURE;
  STDMETHOD(put_DestinationWidth)(LONG DestinationWidth) PURE;
  STDMETHOD(get_DestinationWidth)(LONG* pDestinationWidth) PURE;
  STDMETHOD(put_DestinationTop)(LONG DestinationTop) PURE;
  STDMETHOD(get_DestinationTop)(LONG* pDestinationTop) PURE;
  STDMETHOD(put_DestinationHeight)(LONG DestinationHeight) PURE;
  STDMETHOD(get_DestinationHeight)(LONG* pDestinationHeight) PURE;
  // Selects the part of the video to show, while SetDestinationPosition places it in the window. A
  // source of 160 by 120 with a destination of 320 by 240 shows that part at double size.
  STDMETHOD(SetSourcePosition)(LONG Left, LONG Top, LONG Width, LONG Height) PURE;
  STDMETHOD(GetSourcePosition)(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) PURE;
  STDMETHOD(SetDefaultSourcePosition)() PURE;
  STDMETHOD(SetDestinationPosition)(LONG Left, LONG Top, LONG Width, LONG Height) PURE;
  STDMETHOD(GetDestinationPosition)(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) PURE;
  STDMETHOD(SetDefaultDestinationPosition)() PURE;
  STDMETHOD(GetVideoSize)(LONG* pWidth, LONG* pHeight) PURE;
  STDMETHOD(GetVideoPaletteEntries)(LONG StartIndex, LONG Entries, LONG* pRetrieved, LONG* pPalette) PURE;
  // Meant to be called twice: a null pDIBImage yields the required size, then a second call fills
  // the buffer. The size is in bytes although the pointer is LONG*. A 320 by 240 image at 24 bits
  // takes 230,400 bytes plus a 40-byte header, 230,440 in all.
  STDMETHOD(GetCurrentImage)(LONG* pBufferSize, LONG* pDIBImage) PURE;
  STDMETHOD(IsUsingDefaultSource)() PURE;
  STDMETHOD(IsUsingDefaultDestination)() PURE;
};
SELVANE_IID_OF(IBasicVideo, IID_IBasicVideo);

// ---------------------------------------------------------------- compression
DEFINE_GUID(IID_IAMVideoCompression, 0xC6E13343, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);
struct IAMVideoCompression : public IUnknown {
  STDMETHOD(put_KeyFrameRate)(LONG KeyFrameRate) PURE;
  STDMETHOD(get_KeyFrameRate)(LONG* pKeyFrameRate) PURE;
  STDMETHOD(put_PFramesPerKeyFrame)(LONG PFramesPerKeyFrame) PURE;
  STDMETHOD(get_PFramesPerKeyFrame)(LONG* pPFramesPerKeyFrame) PURE;
  STDMETHOD(put_Quality)(double Quality) PURE;
  STDMETHOD(get_Quality)(double* pQuality) PURE;
  STDMETHOD(put_WindowSize)(ULONGLONG WindowSize) PURE;
  STDMETHOD(get_WindowSize)(ULONGLONG* pWindowSize) PURE;
  // The two string sizes go in and come out in bytes, not characters: a buffer of 64 two-byte
  // characters is passed as 128.
  STDMETHOD(GetInfo)(LPWSTR pszVersion, int* pcbVersion, LPWSTR pszDescription, int* pcbDescription,
                     LONG* pDefaultKeyFrameRate, LONG* pDefaultPFramesPerKey, double* pDefaultQuality,
                     LONG* pCapabilities) PURE;
  STDMETHOD(OverrideKeyFrame)(LONG FrameNumber) PURE;
  STDMETHOD(OverrideFrameSize)(LONG FrameNumber, LONG Size) PURE;
};
SELVANE_IID_OF(IAMVideoCompression, IID_IAMVideoCompression);

DEFINE_GUID(IID_IAMVfwCompressDialogs, 0xD8D715A3, 0x6E5E, 0x11D0, 0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5);
struct IAMVfwCompressDialogs : public IUnknown {
  STDMETHOD(ShowDialog)(int iDialog, HWND hwnd) PURE;
  // With a null pState the call reports the size needed in *pcbState, so a caller can allocate the
  // block before fetching it. SetState takes back the same opaque bytes.
  STDMETHOD(GetState)(LPVOID pState, int* pcbState) PURE;
  STDMETHOD(SetState)(LPVOID pState, int cbState) PURE;
  STDMETHOD(SendDriverMessage)(int uMsg, LONG dw1, LONG dw2) PURE;
};
SELVANE_IID_OF(IAMVfwCompressDialogs, IID_IAMVfwCompressDialogs);

DEFINE_GUID(IID_IAMStreamConfig, 0xC6E13340, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);
struct IAMStreamConfig : public IUnknown {
  STDMETHOD(SetFormat)(AM_MEDIA_TYPE* pmt) PURE;
  // The caller owns the returned record and frees it with DeleteMediaType; GetStreamCaps hands out
  // its media type on the same terms.
  STDMETHOD(GetFormat)(AM_MEDIA_TYPE** ppmt) PURE;
  STDMETHOD(GetNumberOfCapabilities)(int* piCount, int* piSize) PURE;
  // pSCC must have room for the *piSize bytes reported by GetNumberOfCapabilities, and iIndex runs
  // from 0 to *piCount - 1. A smaller block would be overrun.
  STDMETHOD(GetStreamCaps)(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) PURE;
};
SELVANE_IID_OF(IAMStreamConfig, IID_IAMStreamConfig);

// ---------------------------------------------------------------- editing services
DEFINE_GUID(IID_ISampleGrabberCB, 0x0579154A, 0x2B53, 0x4994, 0xB0, 0xD0, 0xE7, 0x73, 0x14, 0x8E, 0xFF, 0x85);
// Both methods run on the streaming thread, so slow work here holds up the samples behind it.
// BufferCB gets a bare pointer that is good only during the call, while SampleCB can add a
// reference to keep the sample.
struct ISampleGrabberCB : public IUnknown {
  STDMETHOD(SampleCB)(double SampleTime, IMediaSample* pSample) PURE;
  STDMETHOD(BufferCB)(double SampleTime, BYTE* pBuffer, LONG BufferLen) PURE;
};
SELVANE_IID_OF(ISampleGrabberCB, IID_ISampleGrabberCB);

DEFINE_GUID(IID_ISampleGrabber, 0x6B652FFF, 0x11FE, 0x4FCE, 0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F);
struct ISampleGrabber : public IUnknown {
  STDMETHOD(SetOneShot)(BOOL OneShot) PURE;
  STDMETHOD(SetMediaType)(const AM_MEDIA_TYPE* pType) PURE;
  STDMETHOD(GetConnectedMediaType)(AM_MEDIA_TYPE* pType) PURE;
  STDMETHOD(SetBufferSamples)(BOOL BufferThem) PURE;
  // Needs SetBufferSamples to have been turned on before the data flowed. A null pBuffer asks for
  // the size, which is in bytes despite the LONG* types.
  STDMETHOD(GetCurrentBuffer)(LONG* pBufferSize, LONG* pBuffer) PURE;
  STDMETHOD(GetCurrentSample)(IMediaSample** ppSample) PURE;
  // WhichMethodToCallback picks one method of the callback: 0 for SampleCB, 1 for BufferCB.
  STDMETHOD(SetCallback)(ISampleGrabberCB* pCallback, LONG WhichMethodToCallback) PURE;
};
SELVANE_IID_OF(ISampleGrabber, IID_ISampleGrabber);

DEFINE_GUID(IID_IMediaDet, 0x65BD0710, 0x24D2, 0x4FF7, 0x93, 0x24, 0xED, 0x2E, 0x5D, 0x3A, 0xBA, 0xFA);
// Inspects a media file without a graph built by the caller. A source is set first with
// put_Filename or put_Filter, then put_CurrentStream selects the stream that the type, length and
// frame rate queries describe.
struct IMediaDet : public IUnknown {
  STDMETHOD(get_Filter)(IUnknown** pVal) PURE;
  STDMETHOD(put_Filter)(IUnknown* newVal) PURE;
  STDMETHOD(get_OutputStreams)(LONG* pVal) PURE;
  STDMETHOD(get_CurrentStream)(LONG* pVal) PURE;
  STDMETHOD(put_CurrentStream)(LONG newVal) PURE;
  STDMETHOD(get_StreamType)(GUID* pVal) PURE;
  STDMETHOD(get_StreamTypeB)(BSTR* pVal) PURE;
  STDMETHOD(get_StreamLength)(double* pVal) PURE;
  STDMETHOD(get_Filename)(BSTR* pVal) PURE;
  STDMETHOD(put_Filename)(BSTR newVal) PURE;
  // A null pBuffer asks for the size needed at this Width and Height; the result holds a bitmap
  // header followed by the pixels, so the buffer has to be larger than the pixels alone.
  STDMETHOD(GetBitmapBits)(double StreamTime, LONG* pBufferSize, char* pBuffer, LONG Width, LONG Height) PURE;
  STDMETHOD(WriteBitmapBits)(double StreamTime, LONG Width, LONG Height, BSTR Filename) PURE;
  STDMETHOD(get_StreamMediaType)(AM_MEDIA_TYPE* pVal) PURE;
  STDMETHOD(GetSampleGrabber)(ISampleGrabber** ppVal) PURE;
  STDMETHOD(get_FrameRate)(double* pVal) PURE;
  STDMETHOD(EnterBitmapGrabMode)(double SeekTime) PURE;
};
SELVANE_IID_OF(IMediaDet, IID_IMediaDet);

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

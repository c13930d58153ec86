// One splitter on libavformat under the standard AVI, MPEG-1, WAVE and
// QuickTime class identifiers: reads through the upstream IAsyncReader, one
// output pin per stream, seeking on every output pin.
#pragma once

#include "engine/demuxer.h"
#include "engine/split_core.h"

#include <dshow/streams.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace dsys {

// Reads media through an upstream IAsyncReader, splits it into streams and offers each stream on
// an output pin of its own. The filter owns the chain of AsyncReaderSource, Demuxer and SplitCore
// as well as the one worker thread. The pins hold a plain pointer back to the filter and reach
// shared state through its public methods: OpenSource and CloseSource for the source, Seek,
// Positions and SetRate for playback. The filter has a CCritSec for its state, a separate mutex
// for the segment, and atomics for the rate and the quit flag.
class CSplitterFilter;

class AsyncReaderSource : public ByteSource {
 public:
  explicit AsyncReaderSource(IAsyncReader* reader);
  ~AsyncReaderSource() override;
  int Read(std::int64_t position, std::uint8_t* buffer, int length) override;
  std::int64_t Size() override;

 private:
  // A plain COM pointer, so any reference it stands for has to be counted by hand.
  IAsyncReader* m_reader;
};

class CSplitterInputPin : public CBasePin {
 public:
  CSplitterInputPin(CSplitterFilter* filter, CCritSec* lock, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT BreakConnect() override;
  // Data arrives here because the filter asks for it through IAsyncReader, so no samples pushed
  // from upstream are queued that a flush would have to discard.
  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override { return S_OK; }

 private:
  CSplitterFilter* m_pSplitter;
};

class CSplitterOutputPin : public CBaseOutputPin, public IMediaSeeking {
 public:
  CSplitterOutputPin(CSplitterFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, int stream,
                     const CMediaType& type);

  // Both base classes bring in IUnknown. This defines one set of its methods, forwarding to the
  // owner, and NonDelegatingQueryInterface is the place to answer for further interfaces.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;

  // IMediaSeeking
  STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
  STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
  STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                 const GUID* pSourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  STDMETHODIMP SetRate(double dRate) override;
  STDMETHODIMP GetRate(double* pdRate) override;
  STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

  int Stream() const { return m_stream; }
  bool IsVideo() const { return m_type.majortype == MEDIATYPE_Video; }
  std::atomic<REFERENCE_TIME> m_lastStart{0};

 private:
  bool ToMediaTime(LONGLONG value, LONGLONG* out) const;
  bool FromMediaTime(LONGLONG value, LONGLONG* out) const;

  CSplitterFilter* m_pSplitter;
  int m_stream;
  CMediaType m_type;
  // Kept per pin, so two output pins can work in different time formats. It starts as media time
  // in 100 ns units.
  GUID m_timeFormat = TIME_FORMAT_MEDIA_TIME;
};

class CSplitterFilter : public CBaseFilter {
 public:
  // A class factory calls a plain function that is given no class identifier. Making the
  // identifier a template argument yields one such function for each identifier registered.
  template <const CLSID* Clsid>
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    return new CSplitterFilter(pUnk, *Clsid, phr);
  }
  CSplitterFilter(LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr);
  ~CSplitterFilter() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // Pins call these.
  HRESULT OpenSource(IAsyncReader* reader);
  void CloseSource();
  HRESULT Seek(REFERENCE_TIME start, REFERENCE_TIME stop, bool keyFrame, REFERENCE_TIME* actualStart);
  void Positions(REFERENCE_TIME* start, REFERENCE_TIME* stop);
  REFERENCE_TIME Duration(int stream) const;
  const StreamInfo* Info(int stream) const;
  double Rate() const { return m_rate; }
  HRESULT SetRate(double rate);

 private:
  void StartWorker();
  void StopWorker(bool flush);
  void WorkerMain();
  CSplitterOutputPin* PinOf(int stream);

  CCritSec m_lock;
  CSplitterInputPin m_input;
  std::vector<std::unique_ptr<CSplitterOutputPin>> m_outputs;
  // CBasePin counts its references on the filter, not on itself, so an outside reference would not
  // stop a pin from being deleted when it leaves m_outputs.
  std::vector<std::unique_ptr<CSplitterOutputPin>> m_retired;  // pins others may still hold
  // Source, demuxer and core are declared in order of dependence. Members are destroyed in
  // reverse, so the core goes before the demuxer it reads and the demuxer before its source.
  std::unique_ptr<AsyncReaderSource> m_source;
  std::unique_ptr<Demuxer> m_demux;
  std::unique_ptr<SplitCore> m_core;
  std::mutex m_segmentLock;
  REFERENCE_TIME m_start = 0;
  REFERENCE_TIME m_stop = -1;  // -1: the end
  // Rate() reads this without taking a lock, hence the atomic.
  std::atomic<double> m_rate{1.0};
  // Has to be joined before it is destroyed or assigned again, since std::thread calls
  // std::terminate if it is still joinable.
  std::thread m_worker;
  std::atomic<bool> m_quit{false};
};

}  // namespace dsys

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

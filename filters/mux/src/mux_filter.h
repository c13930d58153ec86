// The AVI multiplexer: any number of inputs that appear as they are connected,
// one byte-stream output to the file writer. Each input sample goes downstream
// stamped with the byte offsets at which the file writer stores it, while the
// chunk tree lays out the file; when streaming stops the headers and the index
// are written through the file writer's IStream.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <dshow/streams.h>
#include <filters/interfaces.h>

#include "avi_chunks.h"

DEFINE_GUID(CLSID_MuxFilter, 0x3C78B8E2, 0x6C5D, 0x11D0, 0xAD, 0xE1, 0x0C, 0x0E, 0xFA, 0x95, 0x1B, 0x99);

class CMultiInputFilter;
class CMuxFilter;

class CMuxInputPin : public CBaseInputPin, public IMuxPinProgress {
 public:
  CMuxInputPin(CMultiInputFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // The pin counts its own references; each one held outside the filter also
  // keeps the filter alive.
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

  // IMuxPinProgress
  STDMETHODIMP GetPosition(LONGLONG* position) override;
  STDMETHODIMP SetTimeFormat(const GUID* format) override;

  // IPin
  STDMETHODIMP QueryId(LPWSTR* Id) override;
  STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;

  bool Ended() const { return m_ended; }
  // A new run: an end of stream from the last one no longer counts, or the
  // file would end as soon as any other input ends.
  void ResetProgress() {
    m_ended = false;
    m_mediaTime = 0;
    m_bytesReceived = 0;
  }
  int StreamIndex() const { return m_streamIndex; }
  void SetStreamIndex(int index) { m_streamIndex = index; }

 private:
  CMultiInputFilter* m_pMulti;
  LONG m_cPinRef = 1;  // the filter's own reference
  bool m_ended = false;
  GUID m_timeFormat = TIME_FORMAT_BYTE;
  std::atomic<LONGLONG> m_mediaTime{0};
  std::atomic<LONGLONG> m_bytesReceived{0};
  int m_streamIndex = -1;  // position among the file's streams while streaming
};

class CMuxOutputPin : public CBaseOutputPin {
 public:
  CMuxOutputPin(CMultiInputFilter* filter, CCritSec* lock, HRESULT* phr);
  STDMETHODIMP QueryId(LPWSTR* Id) override;
  STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
  STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;

 private:
  CMultiInputFilter* m_pMulti;
};

// A filter with one output and a growing list of inputs, laid out like a
// transform filter.
class CMultiInputFilter : public CBaseFilter {
 public:
  CMultiInputFilter(LPCTSTR name, LPUNKNOWN unk, REFCLSID clsid);
  ~CMultiInputFilter() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;

  virtual HRESULT Transform(IMediaSample* in, IMediaSample* out, CMuxInputPin* pin) = 0;
  virtual HRESULT CheckInputType(const CMediaType* mtIn) = 0;
  virtual HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) = 0;
  virtual HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) = 0;
  virtual HRESULT GetMediaType(int position, CMediaType* mt) = 0;
  virtual HRESULT StartStreaming() { return S_OK; }
  virtual HRESULT StopStreaming() { return S_OK; }
  virtual HRESULT AlterQuality(Quality q) { return S_FALSE; }
  virtual HRESULT SetMediaType(PIN_DIRECTION dir, const CMediaType* mt) { return S_OK; }
  virtual HRESULT CheckConnect(PIN_DIRECTION dir, IPin* pin) { return S_OK; }
  virtual HRESULT BreakConnect(PIN_DIRECTION dir) { return S_OK; }
  virtual HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* pin) { return S_OK; }
  virtual HRESULT Receive(IMediaSample* sample, CMuxInputPin* pin) = 0;
  virtual HRESULT EndOfStream() = 0;
  virtual HRESULT BeginFlush() { return S_OK; }
  virtual HRESULT EndFlush() { return S_OK; }
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) { return S_OK; }

  // Called by an input pin once connected: keeps one free input on offer.
  void OfferFreeInput();
  // Called by an input pin whose last outside reference went: TRUE when the
  // pin was surplus and has been deleted.
  bool ReleaseSurplusInput(CMuxInputPin* pin);

  CMuxOutputPin* OutputPin() const { return m_pOutput; }
  const std::vector<CMuxInputPin*>& InputPins() const { return m_inputs; }
  CCritSec* FilterLock() { return &m_csFilter; }

  static constexpr int kMaxInputs = 1000;

 protected:
  bool AnyInputConnected() const;
  // Output sample carrying the input's times and flags, as a transform would.
  HRESULT InitializeOutputSample(IMediaSample* in, CMuxInputPin* pin, IMediaSample** out);

  BOOL m_bEOSDelivered = FALSE;
  std::atomic<BOOL> m_bSampleSkipped{FALSE};  // streaming thread and state changes
  std::atomic<BOOL> m_bQualityChanged{FALSE};
  CCritSec m_csFilter;
  CCritSec m_csReceive;
  CMuxOutputPin* m_pOutput = nullptr;
  std::vector<CMuxInputPin*> m_inputs;  // "Input pins list"
  LONG m_pinSerial = 0;
  GUID m_timeFormat = TIME_FORMAT_MEDIA_TIME;
  std::atomic<LONGLONG> m_lastMediaTime{0};

 private:
  void CreatePins(HRESULT* phr);
  CMuxInputPin* AddInputPin(HRESULT* phr);
};

class CMuxFilter : public CMultiInputFilter, public IMediaSeeking {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN unk, HRESULT* phr);
  CMuxFilter(LPUNKNOWN unk, HRESULT* phr);
  ~CMuxFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT Transform(IMediaSample* in, IMediaSample* out, CMuxInputPin* pin) override;
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(IMediaSample* sample, CMuxInputPin* pin) override;
  HRESULT EndOfStream() override;

  // IMediaSeeking: the time format and the current position; the rest answers S_OK.
  STDMETHODIMP GetCapabilities(DWORD*) override { return S_OK; }
  STDMETHODIMP CheckCapabilities(DWORD*) override { return S_OK; }
  STDMETHODIMP IsFormatSupported(const GUID*) override { return S_OK; }
  STDMETHODIMP QueryPreferredFormat(GUID*) override { return S_OK; }
  STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID*) override { return S_OK; }
  STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP GetDuration(LONGLONG*) override { return S_OK; }
  STDMETHODIMP GetStopPosition(LONGLONG*) override { return S_OK; }
  STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return S_OK; }
  STDMETHODIMP SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return S_OK; }
  STDMETHODIMP GetPositions(LONGLONG*, LONGLONG*) override { return S_OK; }
  STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return S_OK; }
  STDMETHODIMP SetRate(double) override { return S_OK; }
  STDMETHODIMP GetRate(double*) override { return S_OK; }
  STDMETHODIMP GetPreroll(LONGLONG*) override { return S_OK; }

  // Where the next runs keep their chunk records (tests use small blocks and a
  // spill file that fails).
  void SetChunkSpill(const tag_ChunkSpill& spill) { m_spill = spill; }

 private:
  std::unique_ptr<CAviFileChunk> m_tree;
  tag_ChunkSpill m_spill;
  tag_AviStats m_stats;
  // Bytes laid out in the current file, headers included; one per filter.
  ULONGLONG m_filePosition = 0;
  std::atomic<ULONGLONG> m_publishedPosition{0};
};

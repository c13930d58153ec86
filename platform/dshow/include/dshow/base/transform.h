// CTransformFilter: one input pin, one output pin, a sample in gives (at most)
// one sample out. A filter implements CheckInputType, CheckTransform,
// DecideBufferSize, GetMediaType and Transform (or Receive), and may create its
// own pins (derived from CTransformInputPin / CTransformOutputPin) in its
// constructor into m_pInput and m_pOutput; GetPin creates the default pins
// ("XForm In", "XForm Out") when none were made.
//
// Rules kept here:
//  - Pause from stopped runs StartStreaming under the receive lock; an
//    unconnected input delivers EndOfStream downstream once instead.
//  - Stop makes the input inactive first (waking a blocked upstream), then under
//    the receive lock the output and StopStreaming.
//  - Receive: samples not on the media stream pass straight on; otherwise
//    InitializeOutputSample, Transform; S_OK delivers, S_FALSE drops the sample
//    (EC_QUALITY_CHANGE once per run of skips), a failure is returned.
//  - The output pin's CompleteConnect calls the filter's CompleteConnect before
//    DecideAllocator; its GetMediaType offers nothing while the input is unconnected.
//  - The output pin answers IMediaSeeking and IMediaPosition by passing them upstream.
#pragma once

#include <dshow/base/filter.h>
#include <dshow/base/seeking.h>

#include <atomic>

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
 public:
  CTransformInputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr, LPCWSTR pName);

  STDMETHODIMP QueryId(LPWSTR* Id) override;
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT CheckMediaType(const CMediaType* mtIn) override;
  HRESULT SetMediaType(const CMediaType* mt) override;

  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  // VFW_E_NOT_CONNECTED while the output goes nowhere.
  HRESULT CheckStreaming() override;

  CMediaType& CurrentMediaType() { return m_mt; }

  CTransformFilter* m_pTransformFilter;
};

class CTransformOutputPin : public CBaseOutputPin {
 public:
  CTransformOutputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr, LPCWSTR pName);
  ~CTransformOutputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP QueryId(LPWSTR* Id) override;

  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
  HRESULT CheckMediaType(const CMediaType* mtOut) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

  CMediaType& CurrentMediaType() { return m_mt; }

  IUnknown* m_pPosition = nullptr;  // CPosPassThru, made on first request
  CTransformFilter* m_pTransformFilter;
};

class CTransformFilter : public CBaseFilter {
 public:
  CTransformFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid);
  ~CTransformFilter() override;  // deletes both pins

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;

  // What a transform implements.
  virtual HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut);  // E_UNEXPECTED unless overridden
  virtual HRESULT CheckInputType(const CMediaType* mtIn) = 0;
  virtual HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) = 0;
  virtual HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) = 0;
  virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) = 0;

  virtual HRESULT StartStreaming() { return NOERROR; }
  virtual HRESULT StopStreaming() { return NOERROR; }
  // S_FALSE hands the notice upstream.
  virtual HRESULT AlterQuality(Quality q) { return S_FALSE; }
  virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) { return NOERROR; }
  virtual HRESULT CheckConnect(PIN_DIRECTION dir, IPin* pPin) { return NOERROR; }
  virtual HRESULT BreakConnect(PIN_DIRECTION dir) { return NOERROR; }
  virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) { return NOERROR; }

  // Called on the streaming thread under the receive lock.
  virtual HRESULT Receive(IMediaSample* pSample);
  // An output buffer carrying the input's times, sync point, discontinuity and
  // type-specific flags (from the input pin's SampleProps()).
  HRESULT InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample);

  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

  CCritSec* pStateLock() { return &m_csFilter; }

  BOOL m_bEOSDelivered = FALSE;
  // Set by the streaming thread and cleared by a state change under the other
  // lock: atomic, as the two locks do not order them.
  std::atomic<BOOL> m_bSampleSkipped{FALSE};
  std::atomic<BOOL> m_bQualityChanged{FALSE};
  CCritSec m_csFilter;   // the filter lock: connections and state changes
  CCritSec m_csReceive;  // held while a sample is received
  CTransformInputPin* m_pInput = nullptr;
  CTransformOutputPin* m_pOutput = nullptr;
};

// A transform that works on the input sample itself and passes it on: the
// output uses the input's allocator where the downstream pin accepts it.
// Transform(IMediaSample*) is the one method to implement beside the type checks.
class CTransInPlaceFilter : public CTransformFilter {
 public:
  CTransInPlaceFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr, bool bModifiesData = true);
  virtual HRESULT Transform(IMediaSample* pSample) = 0;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override { return S_OK; }
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
  HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* pReceivePin) override;

 protected:
  using CTransformFilter::Transform;
  bool m_bModifiesData;
};

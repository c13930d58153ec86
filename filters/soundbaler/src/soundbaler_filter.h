// Soundbaler: trims an audio stream to one time range per run and shifts the
// time stamps so that the range starts at 0.
#pragma once

#include <dshow/streams.h>
#include <filters/interfaces.h>

class CSoundbalerFilter : public CTransformFilter, public ISoundbalerConfig {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // ISoundbalerConfig
  STDMETHODIMP SetRange(LONGLONG* start, LONGLONG* stop) override;

  LPAMOVIESETUP_FILTER GetSetupData() override { return nullptr; }
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
  HRESULT CheckInputType(const CMediaType*) override { return S_OK; }
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override { return S_OK; }
  HRESULT BreakConnect(PIN_DIRECTION) override { return S_OK; }
  HRESULT CompleteConnect(PIN_DIRECTION, IPin*) override { return S_OK; }
  HRESULT Receive(IMediaSample* pSample) override;

 private:
  CSoundbalerFilter(LPUNKNOWN pUnk, HRESULT* phr);
  ~CSoundbalerFilter() override = default;

  // The input's WAVEFORMATEX, or null when the connection has none.
  const WAVEFORMATEX* InputFormat() const;

  LONGLONG m_rtStart = 0;
  LONGLONG m_rtStop = 0;
  DWORD m_cbDelivered = 0;
};

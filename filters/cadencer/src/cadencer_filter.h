// Cadencer: changes the frame rate of uncompressed RGB video by dropping and
// repeating whole frames, and announces the target frame duration downstream.
#pragma once

#include <dshow/streams.h>
#include <filters/interfaces.h>

#include "cadence.h"

class CCadencerFilter : public CTransformFilter, public ICadencerConfig {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // ICadencerConfig
  STDMETHODIMP SetFrameDurations(DWORD target, DWORD source) override;

  LPAMOVIESETUP_FILTER GetSetupData() override { return nullptr; }
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT StartStreaming() override;
  HRESULT BreakConnect(PIN_DIRECTION dir) override { return S_OK; }
  HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* pReceivePin) override { return S_OK; }
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

 private:
  CCadencerFilter(LPUNKNOWN pUnk, HRESULT* phr);
  ~CCadencerFilter() override = default;

  void SetFrameDuration(CMediaType* pmt) const;

  // Durations (target, source) and the counts since StartStreaming.
  CCadence m_Cadence;
};

// Stillpress: encodes the first RGB24 frame of each run into one image file,
// delivered as a single byte-stream sample from offset 0.
#pragma once

#include <dshow/streams.h>
#include <filters/interfaces.h>

#include "stillpress_encoder.h"

// Joins the transform base class, which drives connection and streaming, to IStillpressConfig,
// through which the application chooses format and quality. The constructor is private, so
// instances come from CreateInstance.
class CStillpressFilter : public CTransformFilter, public IStillpressConfig {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IStillpressConfig
  STDMETHODIMP SetFormat(int format, int quality) override;

  // The setup data is attached to the factory template in library.cpp, so the instance offers
  // none.
  LPAMOVIESETUP_FILTER GetSetupData() override { return nullptr; }
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT StartStreaming() override;
  HRESULT BreakConnect(PIN_DIRECTION) override { return S_OK; }
  HRESULT CompleteConnect(PIN_DIRECTION, IPin*) override { return S_OK; }
  HRESULT Receive(IMediaSample* pSample) override;

 private:
  CStillpressFilter(LPUNKNOWN pUnk, HRESULT* phr);
  ~CStillpressFilter() override = default;

  HRESULT EncodeFrame(IMediaSample* pIn, IMediaSample* pOut);

  CStillpressEncoder m_Encoder;
  // Nonzero once this run's frame has been tried. StartStreaming clears it, so stopping and
  // running again yields a new image.
  int m_bSampleTaken = 0;
};

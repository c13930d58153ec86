// Resizer: crops and resizes uncompressed video frames (crop first, then one
// of the resize modes) without touching colours; optionally hands every
// finished frame to an IFrameCallback.
#pragma once

#include <dshow/streams.h>
#include <filters/interfaces.h>

#include "pixel_engines.h"

class CResizerFilter : public CTransformFilter, public IResizerConfig {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IResizerConfig
  STDMETHODIMP SetMode(int mode) override;
  STDMETHODIMP SetSize(int width, int height) override;
  STDMETHODIMP SetCrop(int left, int right, int top, int bottom) override;
  STDMETHODIMP SetCallback(IFrameCallback* callback) override;

  LPAMOVIESETUP_FILTER GetSetupData() override { return nullptr; }
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
  HRESULT BreakConnect(PIN_DIRECTION dir) override { return S_OK; }
  HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* pReceivePin) override { return S_OK; }
  HRESULT Receive(IMediaSample* pSample) override { return CTransformFilter::Receive(pSample); }

  // The output pin's type test: a video type of the input's bit count.
  HRESULT CheckOutputType(const CMediaType* pmt);

 private:
  CResizerFilter(LPUNKNOWN pUnk, HRESULT* phr);
  ~CResizerFilter() override = default;

  // The crop counts only when its rectangle lies inside the input picture.
  bool CropApplies();
  // Rewrites the type for the output size and recomputes the output image bytes.
  void ApplyOutputSize(CMediaType* pmt);
  void TransformFrame(IMediaSample* pIn, IMediaSample* pOut);
  LONG CropFrame(const BYTE* data, LONG length, BYTE* destination, LONG capacity);
  LONG ResizeFrame(const BYTE* data, LONG length, BYTE* destination, LONG capacity);

  BOOL m_bResize = FALSE;
  int m_Mode = RESIZE_MODE_STRETCH;
  int m_Width = 0;
  int m_Height = 0;
  BOOL m_bCrop = FALSE;
  int m_Left = 0;
  int m_Right = 0;
  int m_Top = 0;
  int m_Bottom = 0;
  IFrameCallback* m_pCallback = nullptr;  // not referenced
  LONG m_OutputImageBytes = -1;
  CResizeEngine m_ResizeEngine;
  CCropEngine m_CropEngine;
};

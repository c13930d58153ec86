// Tintwell: pins the uncompressed video of a conversion graph to one RGB
// subtype. The input accepts only the configured subtype; frames pass unchanged.
#pragma once

#include <dshow/streams.h>
#include <filters/interfaces.h>

class CTintwellFilter : public CTransformFilter, public ITintwellConfig {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // ITintwellConfig
  STDMETHODIMP SetOutputSubtype(int index) override;
  STDMETHODIMP SetInputSubtype(int index) override;

  LPAMOVIESETUP_FILTER GetSetupData() override { return nullptr; }
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT BreakConnect(PIN_DIRECTION dir) override { return S_OK; }
  HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* pReceivePin) override { return S_OK; }
  HRESULT Receive(IMediaSample* pSample) override { return CTransformFilter::Receive(pSample); }

  // The first type the upstream pin offers with the input subtype.
  BOOL FindUpstreamType(CMediaType* pFound);

 private:
  CTintwellFilter(LPUNKNOWN pUnk, HRESULT* phr);
  ~CTintwellFilter() override = default;

  GUID m_InputSubtype = GUID_NULL;   // nothing is accepted until it is set
  GUID m_OutputSubtype = GUID_NULL;  // kept, not read
  LONG m_ExpectedSampleSize = 0;
};

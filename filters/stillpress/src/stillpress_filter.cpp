/*
 * Takes one RGB24 frame per run and sends it on as an encoded image file in a single stream
 * sample. StartStreaming re-arms the filter; Receive then lets the first sample through the base
 * class, which calls Transform and so EncodeFrame, and drops the samples after it. EncodeFrame
 * hands the input connection's current type to the encoder before encoding straight into the
 * output sample, whose size was settled earlier in DecideBufferSize.
 */
#include "stillpress_filter.h"

#include <filters/filter_pins.h>
#include <filters/video_types.h>

namespace {
// Room for file headers and a colour table beyond 1.5 times the frame, so that
// the images of tiny frames fit too.
constexpr LONG kHeaderRoom = 4096;
}  // namespace

CUnknown* CStillpressFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  return new (std::nothrow) CStillpressFilter(pUnk, phr);
}

CStillpressFilter::CStillpressFilter(LPUNKNOWN pUnk, HRESULT* phr)
    : CTransformFilter(nullptr, pUnk, CLSID_StillpressFilter) {
  if (CFilterOutPin* out = CreateFilterPin<CFilterOutPin>(this, phr)) m_pOutput = out;
  if (CFilterInPin* in = CreateFilterPin<CFilterInPin>(this, phr)) m_pInput = in;
}

STDMETHODIMP CStillpressFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IStillpressConfig) return GetInterface(static_cast<IStillpressConfig*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CStillpressFilter::SetFormat(int format, int quality) {
  m_Encoder.SetFormat(format, quality);
  return S_OK;
}

// Looks at the subtype alone; the header's size and bit depth are checked by the encoder when a
// frame arrives.
HRESULT CStillpressFilter::CheckInputType(const CMediaType* mtIn) {
  return mtIn->subtype == MEDIASUBTYPE_RGB24 ? S_OK : S_FALSE;
}

HRESULT CStillpressFilter::CheckTransform(const CMediaType* mtIn, const CMediaType*) {
  HRESULT hr = CheckInputType(mtIn);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CStillpressFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition != 0) return VFW_S_NO_MORE_ITEMS;
  pMediaType->SetType(&MEDIATYPE_Stream);
  return S_OK;
}

HRESULT CStillpressFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  ALLOCATOR_PROPERTIES inputProps{};
  HRESULT hr = GetInputAllocatorProperties(this, &inputProps);
  if (FAILED(hr)) return hr;
  // A 640 by 480 frame of 921600 bytes asks for 921600 + 460800 + 4096 = 1386496. The extra half
  // also covers BMP row padding, which at worst turns 3 bytes into 4.
  return RequestOneBuffer(pAlloc, pProp, inputProps.cbBuffer + inputProps.cbBuffer / 2 + kHeaderRoom);
}

HRESULT CStillpressFilter::StartStreaming() {
  m_bSampleTaken = 0;
  return S_OK;
}

HRESULT CStillpressFilter::Receive(IMediaSample* pSample) {
  if (m_bSampleTaken) return S_OK;
  HRESULT hr = CTransformFilter::Receive(pSample);
  // Set after a failure too, so a run makes one attempt and reports at most one error from here.
  m_bSampleTaken = 1;
  // No image is no success: the graph hears of it.
  if (FAILED(hr)) NotifyEvent(EC_ERRORABORT, hr, 0);
  return hr;
}

HRESULT CStillpressFilter::Transform(IMediaSample* pIn, IMediaSample* pOut) { return EncodeFrame(pIn, pOut); }

HRESULT CStillpressFilter::EncodeFrame(IMediaSample* pIn, IMediaSample* pOut) {
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  if (FAILED(pIn->GetPointer(&src)) || FAILED(pOut->GetPointer(&dst))) return E_FAIL;
  m_Encoder.SetBitmapInfo(&m_pInput->CurrentMediaType());
  long n = 0;
  HRESULT hr = m_Encoder.Encode(src, pIn->GetActualDataLength(), dst, pOut->GetSize(), &n);
  if (FAILED(hr)) return hr;
  // Times on a byte stream are byte positions, not clock times: a file of 5000 bytes is stamped 0
  // to 5000, which tells a file writer where to put it.
  REFERENCE_TIME start = 0, stop = n;
  pOut->SetTime(&start, &stop);
  pOut->SetActualDataLength(n);
  return S_OK;
}

/*
 * Lets one configured RGB subtype through and copies its frames unchanged into the output buffers.
 * The setters store a subtype, and the input check accepts only the one set for input, so that
 * setter must run before the pins connect. GetMediaType then derives the output type from the
 * connected input and notes the sample size; DecideBufferSize asks for a buffer of that size, and
 * Transform refuses a frame of any other length.
 */
#include "tintwell_filter.h"

#include <cstring>

#include <filters/filter_pins.h>
#include <filters/video_types.h>

namespace {

// RGB_SUBTYPE_BY_INDEX
const GUID* const kRgbSubtypeByIndex[] = {&MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB565,
                                          &MEDIASUBTYPE_RGB555, &MEDIASUBTYPE_RGB8};

// An index outside the table leaves the member as it was, and the setters still report S_OK: 1
// stores RGB24, 5 changes nothing.
void StoreByIndex(int index, GUID* member) {
  if (index >= 0 && index < static_cast<int>(sizeof(kRgbSubtypeByIndex) / sizeof(kRgbSubtypeByIndex[0])))
    *member = *kRgbSubtypeByIndex[index];
}

}  // namespace

CUnknown* CTintwellFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  return new (std::nothrow) CTintwellFilter(pUnk, phr);
}

CTintwellFilter::CTintwellFilter(LPUNKNOWN pUnk, HRESULT* phr) : CTransformFilter(nullptr, pUnk, CLSID_TintwellFilter) {
  if (CFilterOutPin* out = CreateFilterPin<CFilterOutPin>(this, phr)) m_pOutput = out;
  if (CFilterInPin* in = CreateFilterPin<CFilterInPin>(this, phr)) m_pInput = in;
}

STDMETHODIMP CTintwellFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_ITintwellConfig) return GetInterface(static_cast<ITintwellConfig*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CTintwellFilter::SetOutputSubtype(int index) {
  StoreByIndex(index, &m_OutputSubtype);
  return S_OK;
}

STDMETHODIMP CTintwellFilter::SetInputSubtype(int index) {
  StoreByIndex(index, &m_InputSubtype);
  return S_OK;
}

HRESULT CTintwellFilter::CheckInputType(const CMediaType* mtIn) {
  // Without this test a type whose own subtype is GUID_NULL would match the unset member.
  if (m_InputSubtype == GUID_NULL) return S_FALSE;
  return mtIn->subtype == m_InputSubtype ? S_OK : S_FALSE;
}

HRESULT CTintwellFilter::CheckTransform(const CMediaType* mtIn, const CMediaType*) {
  HRESULT hr = CheckInputType(mtIn);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CTintwellFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition != 0) return VFW_S_NO_MORE_ITEMS;
  const CMediaType& in = m_pInput->CurrentMediaType();
  if (in.formattype == FORMAT_VideoInfo) {
    CMediaType copy(in);
    // Works on a copy, since `in` is the input pin's own type, and empties both rectangles, which
    // then stand for the whole picture.
    VIDEOINFOHEADER* vih = VideoInfoOf(&copy);
    if (!vih) return VFW_E_INVALIDMEDIATYPE;
    std::memset(&vih->rcSource, 0, sizeof(RECT));
    std::memset(&vih->rcTarget, 0, sizeof(RECT));
    *pMediaType = copy;
  } else if (in.formattype == FORMAT_VideoInfo2) {
    HRESULT hr = VideoInfoFromVideoInfo2(in, m_InputSubtype, pMediaType);
    if (FAILED(hr)) return hr;
    // The new type says the size its buffers will have.
    pMediaType->SetSampleSize(in.lSampleSize);
  } else {
    // No video header to rewrite: the frames leave as they came.
    *pMediaType = in;
  }
  m_ExpectedSampleSize = static_cast<LONG>(in.lSampleSize);
  return S_OK;
}

HRESULT CTintwellFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  ALLOCATOR_PROPERTIES inputProps{};
  HRESULT hr = GetInputAllocatorProperties(this, &inputProps);
  if (FAILED(hr)) return hr;
  return RequestOneBuffer(pAlloc, pProp, m_ExpectedSampleSize);
}

HRESULT CTintwellFilter::Transform(IMediaSample* pIn, IMediaSample* pOut) {
  const LONG length = pIn->GetActualDataLength();
  // Both checks precede the copy: the length must be exactly the size noted from the input type,
  // and it must fit the output buffer.
  if (length != m_ExpectedSampleSize || length > pOut->GetSize()) return E_FAIL;
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  if (FAILED(pIn->GetPointer(&src)) || FAILED(pOut->GetPointer(&dst))) return E_FAIL;
  if (length > 0) std::memcpy(dst, src, length);
  CopySampleProperties(pIn, pOut);
  pOut->SetActualDataLength(length);
  return S_OK;
}

BOOL CTintwellFilter::FindUpstreamType(CMediaType* pFound) {
  // GetConnected adds no reference, so the pin is not released here.
  IPin* upstream = m_pInput->GetConnected();
  if (!upstream) return FALSE;
  IEnumMediaTypes* types = nullptr;
  if (FAILED(upstream->EnumMediaTypes(&types)) || !types) return FALSE;
  BOOL found = FALSE;
  AM_MEDIA_TYPE* pmt = nullptr;
  // `found` is tested before Next, so no further type is fetched after a match; each fetched one
  // is freed below, matched or not, because `pFound` has its own copy.
  while (!found && types->Next(1, &pmt, nullptr) == S_OK) {
    if (pmt->subtype == m_InputSubtype) {
      *pFound = *pmt;
      found = TRUE;
    }
    DeleteMediaType(pmt);
  }
  types->Release();
  return found;
}

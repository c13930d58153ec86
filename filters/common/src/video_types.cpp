/*
 * Reads and rebuilds video format blocks, sizes allocators and carries sample properties from
 * input to output. The header readers return pointers into the caller's format block: writing
 * through them changes that media type, and they last only as long as it does.
 * VideoInfoFromVideoInfo2 finishes a local type before assigning it, so a failure leaves the
 * caller's type as it was.
 */
#include <filters/video_types.h>

#include <cstring>

VIDEOINFOHEADER* VideoInfoOf(const AM_MEDIA_TYPE* pmt) {
  // A block longer than the structure passes, since a palette or colour masks may follow the
  // header.
  if (!pmt || !pmt->pbFormat || pmt->formattype != FORMAT_VideoInfo || pmt->cbFormat < sizeof(VIDEOINFOHEADER))
    return nullptr;
  return reinterpret_cast<VIDEOINFOHEADER*>(pmt->pbFormat);
}

VIDEOINFOHEADER2* VideoInfo2Of(const AM_MEDIA_TYPE* pmt) {
  if (!pmt || !pmt->pbFormat || pmt->formattype != FORMAT_VideoInfo2 || pmt->cbFormat < sizeof(VIDEOINFOHEADER2))
    return nullptr;
  return reinterpret_cast<VIDEOINFOHEADER2*>(pmt->pbFormat);
}

BITMAPINFOHEADER* BitmapHeaderOf(const AM_MEDIA_TYPE* pmt) {
  if (VIDEOINFOHEADER* vih = VideoInfoOf(pmt)) return &vih->bmiHeader;
  if (VIDEOINFOHEADER2* vih2 = VideoInfo2Of(pmt)) return &vih2->bmiHeader;
  return nullptr;
}

HRESULT VideoInfoFromVideoInfo2(const AM_MEDIA_TYPE& in, const GUID& subtype, CMediaType* out) {
  const VIDEOINFOHEADER2* src = VideoInfo2Of(&in);
  if (!src) return VFW_E_INVALIDMEDIATYPE;
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  if (!vih) return E_OUTOFMEMORY;
  std::memset(vih, 0, sizeof(*vih));
  vih->AvgTimePerFrame = src->AvgTimePerFrame;
  vih->bmiHeader = src->bmiHeader;
  *out = mt;
  return S_OK;
}

HRESULT GetInputAllocatorProperties(CTransformFilter* pFilter, ALLOCATOR_PROPERTIES* pProps) {
  IMemAllocator* alloc = nullptr;
  HRESULT hr = pFilter->m_pInput->GetAllocator(&alloc);
  if (FAILED(hr)) return hr;
  hr = alloc->GetProperties(pProps);
  // GetAllocator handed over a reference, which is given back even when GetProperties failed.
  alloc->Release();
  return hr;
}

HRESULT RequestOneBuffer(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp, LONG size) {
  pProp->cBuffers = 1;
  pProp->cbAlign = 1;
  pProp->cbBuffer = size;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAlloc->SetProperties(pProp, &actual);
  if (FAILED(hr)) return hr;
  // SetProperties may succeed and still grant less than asked, so the granted values decide. Three
  // buffers of 32 bytes satisfy a request for one of 18.
  if (actual.cBuffers < pProp->cBuffers || actual.cbBuffer < pProp->cbBuffer) return E_FAIL;
  return S_OK;
}

void CopySampleProperties(IMediaSample* pIn, IMediaSample* pOut) {
  REFERENCE_TIME start = 0, stop = 0;
  // S_OK means both times are set; a start without a stop gives another success code and is not
  // copied.
  if (pIn->GetTime(&start, &stop) == S_OK) pOut->SetTime(&start, &stop);
  LONGLONG mstart = 0, mstop = 0;
  if (pIn->GetMediaTime(&mstart, &mstop) == S_OK) pOut->SetMediaTime(&mstart, &mstop);
  AM_MEDIA_TYPE* pmt = nullptr;
  pIn->GetMediaType(&pmt);
  // Passing null on is intended: it clears a type that the output sample might still carry. The
  // type read from the input is a copy, so it is freed afterwards.
  pOut->SetMediaType(pmt);
  if (pmt) DeleteMediaType(pmt);
}

/*
 * Converts the frame rate by copying each kept input frame into one or more output samples,
 * without blending. Receive asks m_Cadence whether the arriving frame is dropped, and otherwise
 * transforms and delivers it until no repeat is wanted. Those decisions rest on the input and
 * output counts that Receive advances, so StartStreaming restarts them for each run. The target
 * duration also goes into the type offered by GetMediaType, so it has to be set before the output
 * pin connects to be announced.
 */
#include "cadencer_filter.h"

#include <algorithm>
#include <cstring>

#include <filters/filter_pins.h>
#include <filters/video_types.h>

CUnknown* CCadencerFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  return new (std::nothrow) CCadencerFilter(pUnk, phr);
}

CCadencerFilter::CCadencerFilter(LPUNKNOWN pUnk, HRESULT* phr) : CTransformFilter(nullptr, pUnk, CLSID_CadencerFilter) {
  if (CFilterOutPin* out = CreateFilterPin<CFilterOutPin>(this, phr)) m_pOutput = out;
  // CreateFilterPin returns null once *phr holds a failure, so a failed output pin also keeps this
  // one from being made.
  if (CFilterInPin* in = CreateFilterPin<CFilterInPin>(this, phr)) m_pInput = in;
}

STDMETHODIMP CCadencerFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_ICadencerConfig) return GetInterface(static_cast<ICadencerConfig*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CCadencerFilter::SetFrameDurations(DWORD target, DWORD source) {
  m_Cadence.target = target;
  m_Cadence.source = source;
  return S_OK;
}

HRESULT CCadencerFilter::CheckInputType(const CMediaType* mtIn) {
  const GUID& s = mtIn->subtype;
  if (s == MEDIASUBTYPE_RGB32 || s == MEDIASUBTYPE_RGB24 || s == MEDIASUBTYPE_RGB8 || s == MEDIASUBTYPE_RGB555 ||
      s == MEDIASUBTYPE_RGB565)
    return S_OK;
  // S_FALSE is a success code, so a caller has to compare with S_OK to see the refusal.
  return S_FALSE;
}

HRESULT CCadencerFilter::CheckTransform(const CMediaType* mtIn, const CMediaType*) {
  HRESULT hr = CheckInputType(mtIn);
  return FAILED(hr) ? hr : S_OK;
}

void CCadencerFilter::SetFrameDuration(CMediaType* pmt) const {
  // Without a target the frames pass one for one, so the input's duration stays.
  if (m_Cadence.target == 0) return;
  if (VIDEOINFOHEADER* vih = VideoInfoOf(pmt)) vih->AvgTimePerFrame = m_Cadence.target;
  else if (VIDEOINFOHEADER2* vih2 = VideoInfo2Of(pmt)) vih2->AvgTimePerFrame = m_Cadence.target;
}

HRESULT CCadencerFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition != 0) return VFW_S_NO_MORE_ITEMS;
  const CMediaType& in = m_pInput->CurrentMediaType();
  if (in.formattype == FORMAT_VideoInfo) {
    // The copy has a format block of its own, so the edits below leave the input pin's type
    // untouched.
    CMediaType copy(in);
    VIDEOINFOHEADER* vih = VideoInfoOf(&copy);
    if (!vih) return VFW_E_INVALIDMEDIATYPE;
    std::memset(&vih->rcSource, 0, sizeof(RECT));
    std::memset(&vih->rcTarget, 0, sizeof(RECT));
    SetFrameDuration(&copy);
    *pMediaType = copy;
  } else if (in.formattype == FORMAT_VideoInfo2) {
    CMediaType mt;
    HRESULT hr = VideoInfoFromVideoInfo2(in, in.subtype, &mt);
    if (FAILED(hr)) return hr;
    BITMAPINFOHEADER& bmi = VideoInfoOf(&mt)->bmiHeader;
    bmi.biXPelsPerMeter = bmi.biYPelsPerMeter = 0;
    bmi.biClrUsed = bmi.biClrImportant = 0;
    // Transform copies the bytes unchanged, so output samples are as large as the input's.
    mt.SetSampleSize(in.lSampleSize);
    SetFrameDuration(&mt);
    *pMediaType = mt;
  } else {
    *pMediaType = in;
  }
  return S_OK;
}

HRESULT CCadencerFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  ALLOCATOR_PROPERTIES inputProps{};
  HRESULT hr = GetInputAllocatorProperties(this, &inputProps);
  if (FAILED(hr)) return hr;
  // With a single buffer granted, a repeat in Receive waits for its sample until downstream has
  // released the previous copy.
  return RequestOneBuffer(pAlloc, pProp, inputProps.cbBuffer);
}

HRESULT CCadencerFilter::StartStreaming() {
  m_Cadence.Restart();
  return S_OK;
}

// A clip of whole output frames: none is made for a time past the segment's end.
HRESULT CCadencerFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  // A segment from 0 to 20000000 stores 20000000: at a target of 400000 that holds output frames 0
  // to 49, as frame 50 would start at the end itself. An empty segment stores 0, a reversed one
  // -1.
  m_Cadence.segment = tStop > tStart ? tStop - tStart : (tStop == tStart ? 0 : -1);
  return CTransformFilter::NewSegment(tStart, tStop, dRate);
}

HRESULT CCadencerFilter::Transform(IMediaSample* pIn, IMediaSample* pOut) {
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  if (FAILED(pIn->GetPointer(&src)) || FAILED(pOut->GetPointer(&dst))) return E_FAIL;
  // Input longer than the output buffer is cut to fit: 20 bytes for a buffer of 18 copy 18. A
  // negative length counts as 0.
  const LONG length = std::clamp<LONG>(pIn->GetActualDataLength(), 0, pOut->GetSize());
  if (length > 0) std::memcpy(dst, src, length);
  // Repeats carry the time stamps of their input frame, not times of their own.
  CopySampleProperties(pIn, pOut);
  pOut->SetActualDataLength(length);
  return S_OK;
}

HRESULT CCadencerFilter::Receive(IMediaSample* pSample) {
  REFERENCE_TIME start = 0, stop = 0;
  // Returning before either count moves keeps such a frame from taking a turn in the pattern. A
  // sample lacking a start or stop time does not report S_OK and goes on.
  if (pSample->GetTime(&start, &stop) == S_OK && (start < 0 || stop < 0)) return S_OK;
  if (m_Cadence.Drops()) {
    // A dropped frame still counts as input: with target 2 and source 1, frame 0 goes out, frame 1
    // is dropped here and frame 2 goes out.
    ++m_Cadence.inputCount;
    return S_OK;
  }
  HRESULT hr = S_OK;
  do {
    if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(pSample);
    IMediaSample* pOut = nullptr;
    hr = InitializeOutputSample(pSample, &pOut);
    if (FAILED(hr)) return hr;
    // A failing Transform leaves the count at this value, which ends the loop and returns the
    // error.
    const LONGLONG delivered = m_Cadence.outputCount;
    hr = Transform(pSample, pOut);
    if (hr == S_OK) {
      ++m_Cadence.outputCount;
      hr = m_pOutput->Deliver(pOut);
      m_bSampleSkipped = FALSE;
    } else if (hr == S_FALSE) {
      m_bSampleSkipped = TRUE;
      if (!m_bQualityChanged) {
        NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
        m_bQualityChanged = TRUE;
      }
      hr = S_OK;
    }
    pOut->Release();
    // A pass that sent nothing would repeat for ever.
    if (m_Cadence.outputCount == delivered) break;
  } while (m_Cadence.WantsRepeat());
  // Advanced only after the repeats, which all belong to one input: target 1 and source 2 send
  // each frame twice.
  ++m_Cadence.inputCount;
  return hr;
}

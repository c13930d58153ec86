/*
 * Passes on the part of an audio stream that lies between two times. Receive fetches an output
 * buffer, lets Transform copy the wanted bytes into it, and delivers it or drops it quietly.
 * Transform finds the start of the range from time stamps but its end from a byte budget, kept in
 * m_cbDelivered across samples. That counter goes back to zero in StartStreaming, so each run gets
 * the full range again. Without a usable byte rate there is no budget, and samples pass or fall
 * whole by their start time.
 */
#include "soundbaler_filter.h"

#include <algorithm>
#include <cstring>

#include <filters/filter_pins.h>
#include <filters/video_types.h>

namespace {

constexpr LONGLONG kUnitsPerSecond = 10000000;

// Whole sample frames nearest to `duration` (100-ns units) at the format's rate,
// as bytes; negative durations give negative counts.
LONGLONG WholeFrameBytes(LONGLONG duration, const WAVEFORMATEX& wfx) {
  // A block size of 0 counts as 1, which keeps the division below from failing.
  const LONGLONG block = wfx.nBlockAlign ? wfx.nBlockAlign : 1;
  // 128 bits, because a 64-bit duration times the byte rate can overflow 64 bits.
  const __int128 num = static_cast<__int128>(duration) * wfx.nAvgBytesPerSec;
  const __int128 den = static_cast<__int128>(block) * kUnitsPerSecond;
  // Rounds to the nearest frame, the same way on both sides of zero. For 16-bit stereo at 44100
  // Hz, 1043 units are 4.6 frames, giving 5 frames or 20 bytes.
  const __int128 frames = num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
  return static_cast<LONGLONG>(frames * block);
}

// The reverse of the above, but rounded down and without regard to frames.
LONGLONG DurationOfBytes(LONGLONG bytes, const WAVEFORMATEX& wfx) {
  if (!wfx.nAvgBytesPerSec) return 0;
  return static_cast<LONGLONG>(static_cast<__int128>(bytes) * kUnitsPerSecond / wfx.nAvgBytesPerSec);
}

}  // namespace

CUnknown* CSoundbalerFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  // Null when memory runs out, since this form of new does not throw.
  return new (std::nothrow) CSoundbalerFilter(pUnk, phr);
}

CSoundbalerFilter::CSoundbalerFilter(LPUNKNOWN pUnk, HRESULT* phr)
    : CTransformFilter(nullptr, pUnk, CLSID_SoundbalerFilter) {
  if (CFilterOutPin* out = CreateFilterPin<CFilterOutPin>(this, phr)) m_pOutput = out;
  if (CFilterInPin* in = CreateFilterPin<CFilterInPin>(this, phr)) m_pInput = in;
}

STDMETHODIMP CSoundbalerFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_ISoundbalerConfig) return GetInterface(static_cast<ISoundbalerConfig*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Takes the values as they come. A stop before the start is accepted and lets nothing through, as
// the budget in Transform turns negative. The new range applies from the next sample on.
STDMETHODIMP CSoundbalerFilter::SetRange(LONGLONG* start, LONGLONG* stop) {
  m_rtStart = *start;
  m_rtStop = *stop;
  return S_OK;
}

// The output type is ignored; only the input check has a say.
HRESULT CSoundbalerFilter::CheckTransform(const CMediaType* mtIn, const CMediaType*) {
  HRESULT hr = CheckInputType(mtIn);
  return FAILED(hr) ? hr : S_OK;
}

// Offers exactly one type, the input's own, since trimming leaves the format unchanged. The input
// must therefore be connected first.
HRESULT CSoundbalerFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition != 0) return VFW_S_NO_MORE_ITEMS;
  if (!m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
  *pMediaType = m_pInput->CurrentMediaType();
  return S_OK;
}

// Trimming only shortens a sample, so an output buffer as large as the input's is enough.
HRESULT CSoundbalerFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  ALLOCATOR_PROPERTIES inputProps{};
  HRESULT hr = GetInputAllocatorProperties(this, &inputProps);
  if (FAILED(hr)) return hr;
  return RequestOneBuffer(pAlloc, pProp, inputProps.cbBuffer);
}

HRESULT CSoundbalerFilter::StartStreaming() {
  m_cbDelivered = 0;
  return S_OK;
}

// A format with a byte rate of 0 is treated like a missing one, so Transform has a single null
// check for both. The pointer leads into the input pin's media type and is not to be kept.
const WAVEFORMATEX* CSoundbalerFilter::InputFormat() const {
  const CMediaType& mt = m_pInput->CurrentMediaType();
  if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX)) return nullptr;
  const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
  return wfx->nAvgBytesPerSec ? wfx : nullptr;
}

// S_OK means the output sample is filled and S_FALSE that nothing of the input is wanted; Receive
// depends on the difference.
HRESULT CSoundbalerFilter::Transform(IMediaSample* pIn, IMediaSample* pOut) {
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  if (FAILED(pIn->GetPointer(&src)) || FAILED(pOut->GetPointer(&dst))) return E_FAIL;
  const LONGLONG length = std::max<LONG>(pIn->GetActualDataLength(), 0);

  REFERENCE_TIME tStart = 0, tStop = 0;
  const HRESULT timeResult = pIn->GetTime(&tStart, &tStop);
  const bool hasStart = timeResult == S_OK || timeResult == VFW_S_NO_STOP_TIME;
  const WAVEFORMATEX* wfx = InputFormat();

  LONGLONG offset = 0;  // leading bytes before the range start
  LONGLONG count = length;
  if (!wfx) {
    // Without a byte rate only the start times can decide.
    if (!hasStart || tStart < m_rtStart || tStart > m_rtStop) return S_FALSE;
  } else {
    if (!hasStart && m_cbDelivered == 0) return S_FALSE;  // no place in the range yet
    if (hasStart && tStart < m_rtStart) {
      // A sample straddling the range start loses the frames before it.
      if (timeResult != S_OK || tStop <= m_rtStart) return S_FALSE;
      // A sample from 2000000 with the range starting at 2500000 loses 2205 frames of 44100 Hz
      // stereo, or 8820 bytes.
      offset = WholeFrameBytes(m_rtStart - tStart, *wfx);
      // Rounding to the nearest frame can reach the end of a sample that lasts just past the range
      // start.
      if (offset >= length) return S_FALSE;
    }
    // Every byte counts against the range's length, so the output is exactly
    // the range however the samples fall.
    const LONGLONG budget = WholeFrameBytes(m_rtStop - m_rtStart, *wfx);
    const LONGLONG remaining = budget - static_cast<LONGLONG>(m_cbDelivered);
    if (remaining <= 0) return S_FALSE;
    count = length - offset;
    if (count > remaining) {
      count = remaining;
      const LONGLONG block = wfx->nBlockAlign ? wfx->nBlockAlign : 1;
      // Stays on whole frames even if earlier samples were not a multiple of the block size.
      count -= count % block;
      if (count <= 0) return S_FALSE;
    }
  }
  count = std::min<LONGLONG>(count, pOut->GetSize());

  // Needs both times. A sample with just a start keeps whatever times the output sample already
  // has.
  if (timeResult == S_OK) {
    REFERENCE_TIME outStart = tStart - m_rtStart, outStop = tStop - m_rtStart;
    // After a cut, the times follow from the bytes kept. In the example above the start becomes
    // -500000 + 500000 = 0. An uncut sample is merely shifted and keeps its stamped duration.
    if (wfx && (offset > 0 || count < length - offset)) {
      outStart += DurationOfBytes(offset, *wfx);
      outStop = outStart + DurationOfBytes(count, *wfx);
    }
    pOut->SetTime(&outStart, &outStop);
  }
  LONGLONG mStart = 0, mStop = 0;
  if (pIn->GetMediaTime(&mStart, &mStop) == S_OK) pOut->SetMediaTime(&mStart, &mStop);

  if (count > 0) std::memcpy(dst, src + offset, static_cast<size_t>(count));
  // Counted here, before delivery, so the budget shrinks even if the next filter refuses the
  // sample.
  m_cbDelivered += static_cast<DWORD>(count);

  AM_MEDIA_TYPE* pmt = nullptr;
  pIn->GetMediaType(&pmt);
  pOut->SetMediaType(pmt);
  // GetMediaType hands out a copy that the caller must free, or null when the format has not
  // changed.
  if (pmt) DeleteMediaType(pmt);
  pOut->SetActualDataLength(static_cast<LONG>(count));
  return S_OK;
}

HRESULT CSoundbalerFilter::Receive(IMediaSample* pSample) {
  // Samples of other streams carry no audio to trim and go on untouched.
  if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(pSample);
  IMediaSample* pOut = nullptr;
  HRESULT hr = InitializeOutputSample(pSample, &pOut);
  if (FAILED(hr)) return hr;
  hr = Transform(pSample, pOut);
  // S_FALSE must not leave this method, because it would tell the upstream filter to stop sending.
  // Errors are returned as they are.
  if (hr == S_OK) {
    hr = m_pOutput->Deliver(pOut);
    m_bSampleSkipped = FALSE;
  } else if (hr == S_FALSE) {
    // Trimmed away: silently, no quality notice.
    hr = S_OK;
  }
  // Gives back the reference from InitializeOutputSample, whether or not the sample was delivered.
  pOut->Release();
  return hr;
}

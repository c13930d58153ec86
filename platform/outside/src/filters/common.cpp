/*
 * Answers IMediaSeeking for filters that can only report progress, and reads and checks wave
 * formats for the others. One flag, set through SetTimeFormat, decides whether the current
 * position comes from the derived class's byte count or its media time. Calls that would move the
 * position, convert units or tell a duration return E_NOTIMPL. The wave helpers read the caller's
 * memory and copy nothing.
 */
#include "common.h"

namespace outside {

STDMETHODIMP ProgressSeeking::GetCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  *caps = AM_SEEKING_CanGetCurrentPos;
  return S_OK;
}
// Leaves only the supported bits in `caps`. Asking for the current position plus absolute seeking
// gives S_FALSE, absolute seeking alone gives E_FAIL.
STDMETHODIMP ProgressSeeking::CheckCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  DWORD wanted = *caps;
  *caps &= AM_SEEKING_CanGetCurrentPos;
  return *caps == wanted ? S_OK : (*caps ? S_FALSE : E_FAIL);
}
STDMETHODIMP ProgressSeeking::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME || *format == TIME_FORMAT_BYTE ? S_OK : S_FALSE;
}
STDMETHODIMP ProgressSeeking::QueryPreferredFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}
STDMETHODIMP ProgressSeeking::GetTimeFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = bytes_ ? TIME_FORMAT_BYTE : TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}
STDMETHODIMP ProgressSeeking::IsUsingTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == (bytes_ ? TIME_FORMAT_BYTE : TIME_FORMAT_MEDIA_TIME) ? S_OK : S_FALSE;
}
STDMETHODIMP ProgressSeeking::SetTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  if (*format == TIME_FORMAT_BYTE) {
    bytes_ = true;
  } else if (*format == TIME_FORMAT_MEDIA_TIME || *format == TIME_FORMAT_NONE) {
    bytes_ = false;
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}
STDMETHODIMP ProgressSeeking::GetDuration(LONGLONG*) { return E_NOTIMPL; }
STDMETHODIMP ProgressSeeking::GetStopPosition(LONGLONG*) { return E_NOTIMPL; }
STDMETHODIMP ProgressSeeking::GetCurrentPosition(LONGLONG* current) {
  if (!current) return E_POINTER;
  *current = bytes_ ? BytesWritten() : MediaTimeWritten();
  return S_OK;
}
STDMETHODIMP ProgressSeeking::ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) { return E_NOTIMPL; }
STDMETHODIMP ProgressSeeking::SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) { return E_NOTIMPL; }
STDMETHODIMP ProgressSeeking::GetPositions(LONGLONG* current, LONGLONG* stop) {
  // The stop position is reported as 0 and the call succeeds, although GetStopPosition is not
  // implemented.
  if (stop) *stop = 0;
  return current ? GetCurrentPosition(current) : S_OK;
}
STDMETHODIMP ProgressSeeking::GetAvailable(LONGLONG*, LONGLONG*) { return E_NOTIMPL; }
STDMETHODIMP ProgressSeeking::SetRate(double rate) { return rate == 1.0 ? S_OK : E_NOTIMPL; }
STDMETHODIMP ProgressSeeking::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  *rate = 1.0;
  return S_OK;
}
STDMETHODIMP ProgressSeeking::GetPreroll(LONGLONG* preroll) {
  if (!preroll) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE* mt) {
  // 16 bytes is a PCM record without cbSize, so a non-null result does not promise that cbSize is
  // there. The pointer is valid only as long as the media type's own block.
  if (!mt || mt->formattype != FORMAT_WaveFormatEx || !mt->pbFormat || mt->cbFormat < 16) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
}

DWORD WaveFormatBytes(const WAVEFORMATEX* wfx) {
  // For PCM cbSize is not read at all, as the record may end before it.
  return wfx->wFormatTag == WAVE_FORMAT_PCM ? 16 : 18u + wfx->cbSize;
}

bool IsPlainPcm(const WAVEFORMATEX* w) {
  return w && w->wFormatTag == WAVE_FORMAT_PCM && w->nChannels >= 1 && w->nChannels <= 8 &&
         (w->wBitsPerSample == 8 || w->wBitsPerSample == 16) && w->nSamplesPerSec > 0 &&
         w->nBlockAlign == w->nChannels * w->wBitsPerSample / 8;
}

}  // namespace outside

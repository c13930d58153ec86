// What the outside filters share: creation through the component runtime and
// the progress-only IMediaSeeking of the writers.
#pragma once

#include <dshow/streams.h>
#include <outside/outside.h>
#include <win32/threads.h>

#include <new>

namespace outside {

// Creates a filter for CoCreateInstance: aggregation only for IUnknown.
template <class Filter>
HRESULT CreateFilter(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  HRESULT hr = S_OK;
  Filter* f = new (std::nothrow) Filter(outer, &hr);
  if (!f) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete f;
    return hr;
  }
  f->NonDelegatingAddRef();
  hr = f->NonDelegatingQueryInterface(riid, ppv);
  f->NonDelegatingRelease();
  return hr;
}

// IMediaSeeking of a filter that writes a file: it reports how far it got, in
// media time or in bytes, and seeks nothing.
class ProgressSeeking : public IMediaSeeking {
 public:
  virtual ~ProgressSeeking() = default;
  STDMETHODIMP GetCapabilities(DWORD* caps) override;
  STDMETHODIMP CheckCapabilities(DWORD* caps) override;
  STDMETHODIMP IsFormatSupported(const GUID* format) override;
  STDMETHODIMP QueryPreferredFormat(GUID* format) override;
  STDMETHODIMP GetTimeFormat(GUID* format) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* format) override;
  STDMETHODIMP SetTimeFormat(const GUID* format) override;
  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* stop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* current) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                 const GUID* sourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override;
  STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  STDMETHODIMP SetRate(double rate) override;
  STDMETHODIMP GetRate(double* rate) override;
  STDMETHODIMP GetPreroll(LONGLONG* preroll) override;

 protected:
  // The last media time written, and the bytes of the file so far.
  virtual LONGLONG MediaTimeWritten() = 0;
  virtual LONGLONG BytesWritten() = 0;

 private:
  std::atomic<bool> bytes_{false};
};

// The WAVEFORMATEX of an audio type, or null.
const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE* mt);
// Bytes of a format record as it goes into a file: 16 for PCM, else 18 + cbSize.
DWORD WaveFormatBytes(const WAVEFORMATEX* wfx);
bool IsPlainPcm(const WAVEFORMATEX* wfx);

}  // namespace outside

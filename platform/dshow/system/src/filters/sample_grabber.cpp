/*
 * Passes samples through unchanged while letting an application look at them, either by a callback
 * made on the streaming thread or by a buffered copy fetched later. A sample goes through the
 * one-shot check, the copy, the callback and then the in-place base class, which delivers it
 * downstream. In one-shot mode the first sample is followed by an end of stream, and further
 * samples are turned away until the filter is armed again by a flush, a new segment, a run, a
 * pause from stopped or SetOneShot. Application and streaming threads share the settings under
 * m_stateLock, which is released before the callback and the delivery.
 */
#include "filters/sample_grabber.h"

#include <cstring>

namespace dsys {

CSampleGrabberFilter::CSampleGrabberFilter(LPUNKNOWN pUnk, HRESULT* phr)
    : CTransInPlaceFilter("Sample Grabber", pUnk, CLSID_SampleGrabber, phr, false) {
  m_wanted.InitMediaType();
  // A major type of GUID_NULL works as a wildcard, so CheckInputType accepts any input until the
  // application narrows it.
  m_wanted.SetType(&GUID_NULL);
}

CSampleGrabberFilter::~CSampleGrabberFilter() {
  // Gives back the reference that SetCallback took.
  if (m_callback) m_callback->Release();
}

STDMETHODIMP CSampleGrabberFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_ISampleGrabber) return GetInterface(static_cast<ISampleGrabber*>(this), ppv);
  return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSampleGrabberFilter::CheckInputType(const CMediaType* mtIn) {
  if (!mtIn) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_stateLock);
  // Each field counts only when it is set. With a wanted major type of video and a null subtype,
  // any video subtype passes and audio is refused.
  if (m_wanted.majortype != GUID_NULL && m_wanted.majortype != mtIn->majortype) return VFW_E_TYPE_NOT_ACCEPTED;
  if (m_wanted.subtype != GUID_NULL && m_wanted.subtype != mtIn->subtype) return VFW_E_TYPE_NOT_ACCEPTED;
  if (m_wanted.formattype != GUID_NULL && m_wanted.formattype != mtIn->formattype) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// Takes m_stateLock itself. The mutex is not recursive, so a caller that already holds it would
// deadlock; SetOneShot clears the flag directly for that reason.
void CSampleGrabberFilter::Rearm() {
  std::lock_guard<std::mutex> lock(m_stateLock);
  m_fired = false;
}

HRESULT CSampleGrabberFilter::Receive(IMediaSample* pSample) {
  ISampleGrabberCB* callback = nullptr;
  LONG which = 0;
  {
    std::lock_guard<std::mutex> lock(m_stateLock);
    // Returns before the copy and the callback, so a fired one-shot keeps its captured bytes.
    // S_FALSE tells the upstream filter to stop sending without signalling an error.
    if (m_oneShot && m_fired) return S_FALSE;  // one sample per arming
    callback = m_callback;
    which = m_which;
    // Our own reference keeps the callback alive once the lock is dropped, even if SetCallback
    // replaces it on another thread meanwhile.
    if (callback) callback->AddRef();
    if (m_buffer) {
      BYTE* data = nullptr;
      pSample->GetPointer(&data);
      const LONG n = pSample->GetActualDataLength();
      if (data && n > 0) m_buffered.assign(data, data + n);
      m_haveBuffer = true;
    }
  }
  if (callback) {
    REFERENCE_TIME start = 0, stop = 0;
    pSample->GetTime(&start, &stop);
    // Stream times are in 100 ns units and the callback wants seconds: 5000000 becomes 0.5.
    const double when = double(start) / 1e7;
    if (which == 0) {
      callback->SampleCB(when, pSample);
    } else {
      BYTE* data = nullptr;
      pSample->GetPointer(&data);
      callback->BufferCB(when, data, pSample->GetActualDataLength());
    }
    callback->Release();
  }
  // Delivery comes after the callback, so bytes the callback changed in the sample are what goes
  // downstream.
  const HRESULT hr = CTransInPlaceFilter::Receive(pSample);
  bool ended = false;
  {
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (m_oneShot) {
      m_fired = true;
      ended = true;
    }
  }
  if (ended) {
    // The one sample went through: the stream ends here until re-armed.
    if (m_pOutput && m_pOutput->IsConnected()) m_pOutput->DeliverEndOfStream();
    return S_FALSE;
  }
  return hr;
}

HRESULT CSampleGrabberFilter::EndOfStream() {
  {
    std::lock_guard<std::mutex> lock(m_stateLock);
    // Receive has already sent the end of stream in this case; passing on the upstream one would
    // deliver it twice.
    if (m_oneShot && m_fired) return S_OK;  // already delivered after the one sample
  }
  return CTransInPlaceFilter::EndOfStream();
}

HRESULT CSampleGrabberFilter::EndFlush() {
  Rearm();
  return CTransInPlaceFilter::EndFlush();
}

HRESULT CSampleGrabberFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  Rearm();
  return CTransInPlaceFilter::NewSegment(tStart, tStop, dRate);
}

STDMETHODIMP CSampleGrabberFilter::Pause() {
  // Only a pause from stopped starts a new arming. Pausing a running graph leaves a fired one-shot
  // fired.
  if (IsStopped()) Rearm();
  return CTransInPlaceFilter::Pause();
}

STDMETHODIMP CSampleGrabberFilter::Run(REFERENCE_TIME tStart) {
  Rearm();
  return CTransInPlaceFilter::Run(tStart);
}

STDMETHODIMP CSampleGrabberFilter::SetOneShot(BOOL OneShot) {
  std::lock_guard<std::mutex> lock(m_stateLock);
  m_oneShot = OneShot != FALSE;
  m_fired = false;
  return S_OK;
}

STDMETHODIMP CSampleGrabberFilter::SetMediaType(const AM_MEDIA_TYPE* pType) {
  std::lock_guard<std::mutex> lock(m_stateLock);
  if (!pType) {
    m_wanted.InitMediaType();
    m_wanted.SetType(&GUID_NULL);
    return S_OK;
  }
  m_wanted = *pType;
  return S_OK;
}

STDMETHODIMP CSampleGrabberFilter::GetConnectedMediaType(AM_MEDIA_TYPE* pType) {
  if (!pType) return E_POINTER;
  if (!m_pInput || !m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
  // The copy includes its own format block, which the caller has to free.
  return CopyMediaType(pType, &m_pInput->CurrentMediaType());
}

STDMETHODIMP CSampleGrabberFilter::SetBufferSamples(BOOL BufferThem) {
  std::lock_guard<std::mutex> lock(m_stateLock);
  m_buffer = BufferThem != FALSE;
  return S_OK;
}

STDMETHODIMP CSampleGrabberFilter::GetCurrentBuffer(LONG* pBufferSize, LONG* pBuffer) {
  if (!pBufferSize) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_stateLock);
  if (!m_buffer || !m_haveBuffer) return VFW_E_WRONG_STATE;
  const LONG n = LONG(m_buffered.size());
  // A null buffer is a size query. The usual use is two calls: the first returns, say, 921600, the
  // second passes a buffer of that many bytes.
  if (!pBuffer) {
    *pBufferSize = n;
    return S_OK;
  }
  if (*pBufferSize < n) return E_OUTOFMEMORY;
  std::memcpy(pBuffer, m_buffered.data(), m_buffered.size());
  *pBufferSize = n;
  return S_OK;
}

STDMETHODIMP CSampleGrabberFilter::GetCurrentSample(IMediaSample** ppSample) {
  if (!ppSample) return E_POINTER;
  *ppSample = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CSampleGrabberFilter::SetCallback(ISampleGrabberCB* pCallback, LONG WhichMethodToCallback) {
  if (WhichMethodToCallback != 0 && WhichMethodToCallback != 1) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_stateLock);
  // AddRef comes before Release so that setting the same callback again cannot drop its last
  // reference in between. A null callback just clears the old one.
  if (pCallback) pCallback->AddRef();
  if (m_callback) m_callback->Release();
  m_callback = pCallback;
  m_which = WhichMethodToCallback;
  return S_OK;
}

}  // namespace dsys

// The Sample Grabber: a pass-through that hands each sample to a callback.
#pragma once

#include <dshow/streams.h>

#include <mutex>
#include <vector>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace dsys {

// Settings come in through ISampleGrabber and act on the stream through the overridden base class
// calls. Since the two sides can run on different threads, the members below are shared state.
class CSampleGrabberFilter : public CTransInPlaceFilter, public ISampleGrabber {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) { return new CSampleGrabberFilter(pUnk, phr); }
  CSampleGrabberFilter(LPUNKNOWN pUnk, HRESULT* phr);
  ~CSampleGrabberFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckInputType(const CMediaType* mtIn) override;
  // Nothing to do here: the grabbing happens in Receive, before the base class calls this, and
  // S_OK lets the sample go on.
  HRESULT Transform(IMediaSample*) override { return S_OK; }
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // ISampleGrabber
  STDMETHODIMP SetOneShot(BOOL OneShot) override;
  STDMETHODIMP SetMediaType(const AM_MEDIA_TYPE* pType) override;
  STDMETHODIMP GetConnectedMediaType(AM_MEDIA_TYPE* pType) override;
  STDMETHODIMP SetBufferSamples(BOOL BufferThem) override;
  STDMETHODIMP GetCurrentBuffer(LONG* pBufferSize, LONG* pBuffer) override;
  STDMETHODIMP GetCurrentSample(IMediaSample** ppSample) override;
  STDMETHODIMP SetCallback(ISampleGrabberCB* pCallback, LONG WhichMethodToCallback) override;

 private:
  void Rearm();

  // Guards the settings and the captured bytes. Do not hold it across a callback or a delivery, as
  // either can call back into this filter.
  std::mutex m_stateLock;
  CMediaType m_wanted;  // GUID_NULL fields match anything
  bool m_oneShot = false;
  // Set once the one-shot sample has passed; has meaning only while m_oneShot is true.
  bool m_fired = false;
  bool m_buffer = false;
  std::vector<BYTE> m_buffered;
  bool m_haveBuffer = false;
  // Counted reference, null when no callback is set.
  ISampleGrabberCB* m_callback = nullptr;
  // 0 selects SampleCB, 1 selects BufferCB; SetCallback refuses other values.
  LONG m_which = 0;
};

}  // namespace dsys

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

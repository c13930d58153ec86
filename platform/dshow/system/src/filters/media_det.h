// MediaDet: stream facts of a file and still frames from it.
#pragma once

#include "engine/frame_grab.h"

#include <dshow/streams.h>

#include <memory>
#include <mutex>
#include <string>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace dsys {

// A COM object that can be aggregated: DECLARE_IUNKNOWN sends the IUnknown calls to the owner,
// while NonDelegatingQueryInterface answers for the object itself.
class CMediaDet : public CUnknown, public IMediaDet {
 public:
  // Does not look at *phr. CreateFrom in registration.cpp calls this and deletes the object when
  // the constructor has left a failure code there.
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) { return new CMediaDet(pUnk, phr); }
  CMediaDet(LPUNKNOWN pUnk, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP get_Filter(IUnknown** pVal) override;
  // Refuses every call without touching newVal, so no reference is taken on the caller's object.
  STDMETHODIMP put_Filter(IUnknown* newVal) override { return E_NOTIMPL; }
  STDMETHODIMP get_OutputStreams(LONG* pVal) override;
  STDMETHODIMP get_CurrentStream(LONG* pVal) override;
  STDMETHODIMP put_CurrentStream(LONG newVal) override;
  STDMETHODIMP get_StreamType(GUID* pVal) override;
  STDMETHODIMP get_StreamTypeB(BSTR* pVal) override;
  STDMETHODIMP get_StreamLength(double* pVal) override;
  STDMETHODIMP get_Filename(BSTR* pVal) override;
  STDMETHODIMP put_Filename(BSTR newVal) override;
  STDMETHODIMP GetBitmapBits(double StreamTime, LONG* pBufferSize, char* pBuffer, LONG Width, LONG Height) override;
  STDMETHODIMP WriteBitmapBits(double StreamTime, LONG Width, LONG Height, BSTR Filename) override;
  STDMETHODIMP get_StreamMediaType(AM_MEDIA_TYPE* pVal) override;
  STDMETHODIMP GetSampleGrabber(ISampleGrabber** ppVal) override;
  STDMETHODIMP get_FrameRate(double* pVal) override;
  STDMETHODIMP EnterBitmapGrabMode(double SeekTime) override;

 private:
  const StreamInfo* Current() const;
  int GrabStream() const;
  HRESULT Grab(double time, LONG width, LONG height, std::vector<std::uint8_t>* dib);

  // Not recursive: a method that holds it must not call another one that locks it, or the thread
  // blocks itself.
  std::mutex m_lock;
  // Null until one is assigned, and freed together with this object.
  std::unique_ptr<FrameGrabber> m_grabber;
  std::u16string m_name;
  LONG m_current = 0;
};

}  // namespace dsys

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

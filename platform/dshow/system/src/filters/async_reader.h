// The system file source: one output pin whose IAsyncReader reads the file.
#pragma once

#include "engine/byte_source.h"

#include <dshow/streams.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace dsys {

class CAsyncFileSource;

// Exposes IAsyncReader next to IPin on one object, found through NonDelegatingQueryInterface.
class CAsyncOutputPin : public CBasePin, public IAsyncReader {
 public:
  CAsyncOutputPin(CAsyncFileSource* filter, CCritSec* lock, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  // One override serves IPin's and IAsyncReader's flush: an output pin gets no
  // IPin flush, so these are the reader's.
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

  // IAsyncReader
  STDMETHODIMP RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps, IMemAllocator** ppActual) override;
  STDMETHODIMP Request(IMediaSample* pSample, DWORD_PTR dwUser) override;
  STDMETHODIMP WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) override;
  STDMETHODIMP SyncReadAligned(IMediaSample* pSample) override;
  STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
  STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;

 private:
  // One finished read: the sample, whose reference the queue holds until WaitForNext passes it on,
  // the caller's token, returned unchanged, and the result of ReadInto.
  struct Done {
    IMediaSample* sample;
    DWORD_PTR user;
    HRESULT hr;
  };
  HRESULT ReadInto(IMediaSample* sample);

  // Not reference counted: the pin is a member of this filter and can't outlive it.
  CAsyncFileSource* m_pSource;
  // Guards m_done and m_flushing; SyncRead and SyncReadAligned don't take it, so they work during
  // a flush as well.
  std::mutex m_doneLock;
  std::condition_variable m_doneChanged;
  std::deque<Done> m_done;
  // While set, Request refuses new work and WaitForNext doesn't block.
  bool m_flushing = false;
};

class CAsyncFileSource : public CBaseFilter, public IFileSourceFilter {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
  CAsyncFileSource(LPUNKNOWN pUnk, HRESULT* phr);
  ~CAsyncFileSource() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // There is no pin until a Load has succeeded.
  int GetPinCount() override { return m_loaded ? 1 : 0; }
  CBasePin* GetPin(int n) override { return m_loaded && n == 0 ? &m_pin : nullptr; }

  STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

  FileByteSource& File() { return m_file; }
  const CMediaType& StreamType() const { return m_type; }

 private:
  // Declared before m_pin, whose constructor receives its address.
  CCritSec m_lock;
  CAsyncOutputPin m_pin;
  FileByteSource m_file;
  // True after a successful Load, false again after a failed one; m_name and m_type are meaningful
  // while it is true.
  bool m_loaded = false;
  std::u16string m_name;
  CMediaType m_type;
};

}  // namespace dsys

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

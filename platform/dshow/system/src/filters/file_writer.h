// The system file writer: byte-stream samples written at the offset of their
// start time; its input pin is also an IStream for headers written later.
#pragma once

#include <dshow/streams.h>
#include <win32/threads.h>

#include <atomic>
#include <mutex>
#include <string>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace dsys {

// The pin needs only a pointer to the filter, while the filter holds the pin by value, so the pin
// class has to be complete first.
class CFileWriterFilter;

class CFileWriterInputPin : public CBaseInputPin, public IStream {
 public:
  CFileWriterInputPin(CFileWriterFilter* filter, CCritSec* lock, HRESULT* phr);

  // CBaseInputPin and IStream each bring their own IUnknown methods; this gives both one
  // implementation.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP EndOfStream() override;

  // IStream
  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  STDMETHODIMP Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
  STDMETHODIMP SetSize(ULARGE_INTEGER libNewSize) override;
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP Commit(DWORD grfCommitFlags) override;
  STDMETHODIMP Revert() override { return E_NOTIMPL; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

 private:
  // Takes no reference: the pin is a member of the filter and cannot outlive it, and a counted
  // pointer would keep the filter alive for good.
  CFileWriterFilter* m_pWriter;
};

class CFileWriterFilter : public CBaseFilter, public IFileSinkFilter2, public IAMFilterMiscFlags {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) { return new CFileWriterFilter(pUnk, phr); }
  CFileWriterFilter(LPUNKNOWN pUnk, HRESULT* phr);
  ~CFileWriterFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override { return 1; }
  // Hands out the address of a member, without adding a reference.
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
  STDMETHODIMP Pause() override;

  STDMETHODIMP SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP SetMode(DWORD dwFlags) override;
  STDMETHODIMP GetMode(DWORD* pdwFlags) override;
  // The graph waits for EC_COMPLETE from its renderers, and EndOfStream sends it.
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  // Positioned writes; a failure is reported to the graph once per run.
  HRESULT WriteAt(std::int64_t offset, const void* data, std::size_t size);
  // got is set to zero before anything can fail, so it is valid on every return.
  HRESULT ReadAt(std::int64_t offset, void* data, std::size_t size, std::size_t* got);
  HRESULT Truncate(std::int64_t size);
  HRESULT Flush();
  std::int64_t Size();
  void EndOfStream();
  std::atomic<std::int64_t> m_position{0};  // the IStream position and where untimed samples go

 private:
  void Fail(HRESULT hr);
  HRESULT CheckStillThere();
  void CloseFile();

  // Must stay above m_pin: members are built in declaration order and the pin is given this lock's
  // address.
  CCritSec m_lock;
  CFileWriterInputPin m_pin;
  // Guards m_fd, m_failed and m_writes. It is not recursive, so Fail, CheckStillThere and
  // CloseFile must not take it.
  std::mutex m_fileLock;
  // -1 means no file is open.
  int m_fd = -1;
  std::u16string m_name;
  CMediaType m_type;
  DWORD m_mode = 0;
  // Set by Fail; cleared by a start from stopped or by a new file name.
  bool m_failed = false;
  // Counts completed writes since SetFileName, across runs; it only paces the check in WriteAt.
  unsigned m_writes = 0;
};

}  // namespace dsys

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

/*
 * Serves the bytes of a file to a downstream puller through IAsyncReader. Load opens the file,
 * derives the stream type from its first bytes and makes the output pin appear; the pin then reads
 * through the filter's File(). Request reads on the caller's thread and queues the result in
 * m_done, and WaitForNext takes results off that queue in request order. The Sync calls bypass the
 * queue and go straight to the file. m_doneLock guards the queue and the flush flag, while the
 * filter's own lock covers loading.
 */
#include "filters/async_reader.h"

#include "engine/sniff.h"
#include "filters/media_types.h"

#include <chrono>
#include <vector>

namespace dsys {

CAsyncOutputPin::CAsyncOutputPin(CAsyncFileSource* filter, CCritSec* lock, HRESULT* phr)
    : CBasePin("Async output", filter, lock, phr, u"Output", PINDIR_OUTPUT), m_pSource(filter) {}

STDMETHODIMP CAsyncOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IAsyncReader) return GetInterface(static_cast<IAsyncReader*>(this), ppv);
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAsyncOutputPin::CheckMediaType(const CMediaType* pmt) {
  // The subtype isn't compared, so a reader may connect with a stream type of its own choosing.
  return pmt && pmt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
}

HRESULT CAsyncOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  *pMediaType = m_pSource->StreamType();
  return S_OK;
}

// Tries the caller's allocator first and makes a memory allocator if there is none or it refuses
// the properties. Either way the caller ends up owning one reference to *ppActual, and on failure
// *ppActual stays null.
STDMETHODIMP CAsyncOutputPin::RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                               IMemAllocator** ppActual) {
  if (!pProps || !ppActual) return E_POINTER;
  *ppActual = nullptr;
  ALLOCATOR_PROPERTIES want = *pProps, got{};
  if (want.cbAlign < 1) want.cbAlign = 1;
  if (pPreferred && SUCCEEDED(pPreferred->SetProperties(&want, &got))) {
    pPreferred->AddRef();
    *ppActual = pPreferred;
    return S_OK;
  }
  IMemAllocator* alloc = nullptr;
  HRESULT hr = CreateMemoryAllocator(&alloc);
  if (FAILED(hr)) return hr;
  hr = alloc->SetProperties(&want, &got);
  if (FAILED(hr)) {
    alloc->Release();
    return hr;
  }
  *ppActual = alloc;
  return S_OK;
}

// Shared by Request and SyncReadAligned. Times of 8192 * UNITS to 12288 * UNITS mean 4096 bytes
// from offset 8192; if the file yields just 1808 of them, the sample's length becomes 1808 and the
// result is S_FALSE.
HRESULT CAsyncOutputPin::ReadInto(IMediaSample* sample) {
  REFERENCE_TIME start = 0, stop = 0;
  if (FAILED(sample->GetTime(&start, &stop))) return E_INVALIDARG;
  // Byte positions travel as times in whole units.
  const LONGLONG pos = start / UNITS;
  LONG length = LONG((stop - start) / UNITS);
  if (length > sample->GetSize()) length = sample->GetSize();
  BYTE* buffer = nullptr;
  sample->GetPointer(&buffer);
  // A stop before the start gives a negative length and is refused here, before the read.
  if (!buffer || length < 0) return E_INVALIDARG;
  const int got = m_pSource->File().Read(pos, buffer, length);
  if (got < 0) return STG_E_READFAULT;
  sample->SetActualDataLength(got);
  return got < length ? S_FALSE : S_OK;
}

STDMETHODIMP CAsyncOutputPin::Request(IMediaSample* pSample, DWORD_PTR dwUser) {
  if (!pSample) return E_POINTER;
  // The lock is held across the read, so BeginFlush waits for a read in progress and concurrent
  // requests queue up in the order they were read.
  std::lock_guard<std::mutex> lock(m_doneLock);
  if (m_flushing) return VFW_E_WRONG_STATE;
  // Reads are done at once; WaitForNext hands them back in order.
  pSample->AddRef();
  // A failed read is queued too: Request still returns S_OK, and the error comes out of
  // WaitForNext together with its sample.
  m_done.push_back({pSample, dwUser, ReadInto(pSample)});
  m_doneChanged.notify_all();
  return S_OK;
}

STDMETHODIMP CAsyncOutputPin::WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) {
  if (!ppSample || !pdwUser) return E_POINTER;
  *ppSample = nullptr;
  *pdwUser = 0;
  std::unique_lock<std::mutex> lock(m_doneLock);
  // A flush also ends the wait, otherwise a reader blocked on an empty queue with INFINITE would
  // stay blocked.
  auto ready = [&] { return !m_done.empty() || m_flushing; };
  if (dwTimeout == INFINITE) m_doneChanged.wait(lock, ready);
  else m_doneChanged.wait_for(lock, std::chrono::milliseconds(dwTimeout), ready);
  if (m_done.empty()) return m_flushing ? VFW_E_WRONG_STATE : VFW_E_TIMEOUT;
  Done d = m_done.front();
  m_done.pop_front();
  *ppSample = d.sample;  // the reference taken in Request goes to the caller
  *pdwUser = d.user;
  // During a flush queued samples still go back one by one, so their references aren't lost, but
  // with VFW_E_WRONG_STATE. A null sample with that code means the queue is drained.
  return m_flushing ? VFW_E_WRONG_STATE : d.hr;
}

STDMETHODIMP CAsyncOutputPin::SyncReadAligned(IMediaSample* pSample) {
  if (!pSample) return E_POINTER;
  return ReadInto(pSample);
}

STDMETHODIMP CAsyncOutputPin::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
  if (!pBuffer) return E_POINTER;
  if (llPosition < 0 || lLength < 0) return E_INVALIDARG;
  const int got = m_pSource->File().Read(llPosition, pBuffer, lLength);
  if (got < 0) return STG_E_READFAULT;
  return got < lLength ? S_FALSE : S_OK;
}

STDMETHODIMP CAsyncOutputPin::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
  // The file is local and complete, so the available length equals the total.
  if (!pTotal || !pAvailable) return E_POINTER;
  *pTotal = *pAvailable = m_pSource->File().Size();
  return S_OK;
}

STDMETHODIMP CAsyncOutputPin::BeginFlush() {
  std::lock_guard<std::mutex> lock(m_doneLock);
  m_flushing = true;
  m_doneChanged.notify_all();
  return S_OK;
}

STDMETHODIMP CAsyncOutputPin::EndFlush() {
  std::lock_guard<std::mutex> lock(m_doneLock);
  m_flushing = false;
  return S_OK;
}

CUnknown* CAsyncFileSource::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) { return new CAsyncFileSource(pUnk, phr); }

CAsyncFileSource::CAsyncFileSource(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter("File Source", pUnk, &m_lock, CLSID_AsyncReader, phr), m_pin(this, &m_lock, phr) {}

CAsyncFileSource::~CAsyncFileSource() = default;

STDMETHODIMP CAsyncFileSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Refused while the pin is connected, as the reader would find another file under it. If opening
// or the first read fails, m_loaded is cleared and the pin disappears with it.
STDMETHODIMP CAsyncFileSource::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
  if (!pszFileName) return E_POINTER;
  CAutoLock lock(&m_lock);
  if (m_pin.IsConnected()) return VFW_E_ALREADY_CONNECTED;
  const int err = m_file.Open(PathFromWide(pszFileName));
  if (err) {
    m_loaded = false;
    return HresultFromErrno(err);
  }
  std::vector<std::uint8_t> head(kSniffBytes);
  const int got = m_file.Read(0, head.data(), int(head.size()));
  if (got < 0) {
    m_loaded = false;
    return STG_E_READFAULT;
  }
  m_type.InitMediaType();
  m_type.SetType(&MEDIATYPE_Stream);
  // A file shorter than kSniffBytes fills part of the buffer, so just the bytes read are examined.
  GUID sub = ContainerSubtype(SniffContainer(head.data(), std::size_t(got)));
  // A subtype given by the caller wins over the sniffed one; GUID_NULL counts as not given.
  if (pmt && pmt->subtype != GUID_NULL) sub = pmt->subtype;
  m_type.SetSubtype(&sub);
  m_type.SetFormatType(&GUID_NULL);
  m_type.SetSampleSize(1);
  m_name = pszFileName;
  // The pin version changes when the pin appears; loading another file over a loaded one keeps the
  // same pin set.
  if (!m_loaded) {
    m_loaded = true;
    IncrementPinVersion();
  }
  return S_OK;
}

STDMETHODIMP CAsyncFileSource::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
  if (!ppszFileName) return E_POINTER;
  CAutoLock lock(&m_lock);
  *ppszFileName = nullptr;
  if (!m_loaded) return E_FAIL;
  // The string is allocated for the caller, who frees it with CoTaskMemFree.
  HRESULT hr = AMGetWideString(m_name.c_str(), ppszFileName);
  if (SUCCEEDED(hr) && pmt) hr = CopyMediaType(pmt, &m_type);
  return hr;
}

}  // namespace dsys

/*
 * Lends reference-counted media samples from a fixed pool and takes them back when their last
 * reference goes. SetProperties fixes the pool's shape, Commit builds it, GetBuffer pops a sample
 * from the free list, and the sample's final Release pushes it back through ReleaseBuffer. The
 * pool is idle when the allocated count equals the free list's length; changing or freeing it
 * depends on that test. A decommit with samples still out is finished by the last one to return.
 * The list, counts and state flags are shared under one recursive mutex, and a condition variable
 * wakes blocked GetBuffer calls.
 */
#include <dshow/base/allocator.h>
#include <dshow/base/mediatype.h>

#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- CMediaSample
CMediaSample::CMediaSample(LPCTSTR, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer, LONG length)
    : m_pBuffer(pBuffer), m_lActual(length), m_cbBuffer(length), m_pAllocator(pAllocator) {
  // Writes only on failure, so the caller must set *phr to a success code beforehand.
  if (length < 0 && phr) *phr = VFW_E_BUFFER_OVERFLOW;
}

CMediaSample::~CMediaSample() {
  if (m_pMediaType) DeleteMediaType(m_pMediaType);
}

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IMediaSample || riid == IID_IMediaSample2) {
    *ppv = static_cast<IMediaSample2*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() { return static_cast<ULONG>(++m_cRef); }

// At zero a pooled sample is recycled rather than destroyed; one without an allocator deletes
// itself. The count is kept in a local because ReleaseBuffer can finish a pending decommit, which
// deletes this very sample before the return statement runs.
STDMETHODIMP_(ULONG) CMediaSample::Release() {
  LONG ref = --m_cRef;
  if (ref == 0) {
    ResetForReuse();
    if (m_pAllocator)
      m_pAllocator->ReleaseBuffer(this);
    else
      delete this;
  }
  return static_cast<ULONG>(ref);
}

// Strips what the last user attached, so the next one starts without stale flags or a format
// change. Times need no wiping because their valid bits are cleared here. The actual data length
// stays as it was last set.
void CMediaSample::ResetForReuse() {
  m_dwFlags = 0;
  m_dwTypeSpecificFlags = 0;
  m_dwStreamId = AM_STREAM_MEDIA;
  if (m_pMediaType) {
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
  }
}

// Points the sample at other memory. The sample does not own the buffer and its destructor leaves
// it alone, so whoever supplies the memory must keep it alive and free it.
HRESULT CMediaSample::SetPointer(BYTE* ptr, LONG cBytes) {
  if (cBytes < 0) return VFW_E_BUFFER_OVERFLOW;
  m_pBuffer = ptr;
  m_cbBuffer = cBytes;
  m_lActual = cBytes;
  return S_OK;
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** ppBuffer) {
  if (!ppBuffer) return E_POINTER;
  *ppBuffer = m_pBuffer;
  return NOERROR;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() { return m_cbBuffer; }

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  if (!(m_dwFlags & Sample_StopValid)) {
    if (!(m_dwFlags & Sample_TimeValid)) return VFW_E_SAMPLE_TIME_NOT_SET;
    if (pTimeStart) *pTimeStart = m_Start;
    // With only a start time known, the end is reported one unit later: start 5000 gives end 5001.
    // The distinct success code tells the caller that this end is made up.
    if (pTimeEnd) *pTimeEnd = m_Start + 1;
    return VFW_S_NO_STOP_TIME;
  }
  if (pTimeStart) *pTimeStart = m_Start;
  if (pTimeEnd) *pTimeEnd = m_End;
  return NOERROR;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  // A null start clears both times, even if an end is passed.
  if (!pTimeStart) {
    m_dwFlags &= ~(Sample_TimeValid | Sample_StopValid);
    return NOERROR;
  }
  m_Start = *pTimeStart;
  if (pTimeEnd) {
    m_End = *pTimeEnd;
    m_dwFlags |= Sample_TimeValid | Sample_StopValid;
  } else {
    m_dwFlags |= Sample_TimeValid;
    // A reused sample may still carry an earlier stop time, so its valid bit must be dropped or
    // GetTime would return the old end.
    m_dwFlags &= ~Sample_StopValid;
  }
  return NOERROR;
}

STDMETHODIMP CMediaSample::IsSyncPoint() { return (m_dwFlags & Sample_SyncPoint) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL b) {
  if (b)
    m_dwFlags |= Sample_SyncPoint;
  else
    m_dwFlags &= ~Sample_SyncPoint;
  return NOERROR;
}

STDMETHODIMP CMediaSample::IsPreroll() { return (m_dwFlags & Sample_Preroll) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetPreroll(BOOL b) {
  if (b)
    m_dwFlags |= Sample_Preroll;
  else
    m_dwFlags &= ~Sample_Preroll;
  return NOERROR;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() { return m_lActual; }

STDMETHODIMP CMediaSample::SetActualDataLength(LONG length) {
  if (length < 0 || length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  m_lActual = length;
  return NOERROR;
}

// S_FALSE with a null pointer means the format has not changed. Otherwise the caller receives its
// own copy and must free it with DeleteMediaType.
STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
  if (!ppMediaType) return E_POINTER;
  if (!(m_dwFlags & Sample_TypeChanged) || !m_pMediaType) {
    *ppMediaType = nullptr;
    return S_FALSE;
  }
  *ppMediaType = CreateMediaType(m_pMediaType);
  return *ppMediaType ? NOERROR : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
  if (m_pMediaType) {
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
  }
  if (!pMediaType) {
    m_dwFlags &= ~Sample_TypeChanged;
    return NOERROR;
  }
  m_pMediaType = CreateMediaType(pMediaType);
  if (!m_pMediaType) {
    // With no type stored, the changed flag must go too, so that flag and pointer agree.
    m_dwFlags &= ~Sample_TypeChanged;
    return E_OUTOFMEMORY;
  }
  m_dwFlags |= Sample_TypeChanged;
  return NOERROR;
}

STDMETHODIMP CMediaSample::IsDiscontinuity() { return (m_dwFlags & Sample_Discontinuity) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL b) {
  if (b)
    m_dwFlags |= Sample_Discontinuity;
  else
    m_dwFlags &= ~Sample_Discontinuity;
  return NOERROR;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
  if (!(m_dwFlags & Sample_MediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
  if (pTimeStart) *pTimeStart = m_MediaStart;
  if (pTimeEnd) *pTimeEnd = m_MediaEnd;
  return NOERROR;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
  if (!pTimeStart) {
    m_dwFlags &= ~Sample_MediaTimeValid;
    return NOERROR;
  }
  // Media times are valid only as a pair, so an end is required here, unlike in SetTime.
  if (!pTimeEnd) return E_POINTER;
  m_MediaStart = *pTimeStart;
  m_MediaEnd = *pTimeEnd;
  m_dwFlags |= Sample_MediaTimeValid;
  return NOERROR;
}

// Fills a complete structure, then copies as much of it as the caller has room for; cbData tells
// how many bytes that was. A zero size succeeds without touching the pointer.
STDMETHODIMP CMediaSample::GetProperties(DWORD cbProperties, BYTE* pbProperties) {
  if (cbProperties == 0) return S_OK;
  if (!pbProperties) return E_POINTER;
  AM_SAMPLE2_PROPERTIES props{};
  props.cbData = cbProperties < sizeof(props) ? cbProperties : static_cast<DWORD>(sizeof(props));
  props.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
  // The media time bit shares the flag word but has no matching field in the structure, so it is
  // hidden here and preserved by SetProperties.
  props.dwSampleFlags = m_dwFlags & ~Sample_MediaTimeValid;
  props.lActual = m_lActual;
  props.tStart = m_Start;
  props.tStop = m_End;
  props.dwStreamId = m_dwStreamId;
  // This is the sample's own pointer, not a copy: the caller must not free it, and it dies when
  // the type is replaced or the sample is recycled.
  props.pMediaType = (m_dwFlags & AM_SAMPLE_TYPECHANGED) ? m_pMediaType : nullptr;
  props.pbBuffer = m_pBuffer;
  props.cbBuffer = m_cbBuffer;
  std::memcpy(pbProperties, &props, props.cbData);
  return S_OK;
}

// Applies a field only if the caller's size covers it completely. With 16 bytes, the flags (ending
// at 12) and the length (ending at 16) are taken, while the times, which end at 32, stay
// unchanged. The buffer pointer and buffer size are never taken from the caller.
STDMETHODIMP CMediaSample::SetProperties(DWORD cbProperties, const BYTE* pbProperties) {
  if (cbProperties == 0) return S_OK;
  if (!pbProperties) return E_POINTER;
  AM_SAMPLE2_PROPERTIES props{};
  DWORD n = cbProperties < sizeof(props) ? cbProperties : static_cast<DWORD>(sizeof(props));
  std::memcpy(&props, pbProperties, n);
  if (n >= offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags) + sizeof(DWORD)) {
    m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
    DWORD keep = m_dwFlags & Sample_MediaTimeValid;
    m_dwFlags = (props.dwSampleFlags & ~Sample_MediaTimeValid) | keep;
  }
  if (n >= offsetof(AM_SAMPLE2_PROPERTIES, lActual) + sizeof(LONG)) {
    if (props.lActual < 0 || props.lActual > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    m_lActual = props.lActual;
  }
  if (n >= offsetof(AM_SAMPLE2_PROPERTIES, tStop) + sizeof(REFERENCE_TIME)) {
    m_Start = props.tStart;
    m_End = props.tStop;
  }
  if (n >= offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId) + sizeof(DWORD)) m_dwStreamId = props.dwStreamId;
  if (n >= offsetof(AM_SAMPLE2_PROPERTIES, pMediaType) + sizeof(AM_MEDIA_TYPE*)) {
    if (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
      // The copy is made before the old type is deleted, since the caller may be passing back the
      // pointer it got from GetProperties.
      AM_MEDIA_TYPE* copy = props.pMediaType ? CreateMediaType(props.pMediaType) : nullptr;
      if (m_pMediaType) DeleteMediaType(m_pMediaType);
      m_pMediaType = copy;
      if (!copy) m_dwFlags &= ~Sample_TypeChanged;
    }
  }
  return S_OK;
}

// ---------------------------------------------------------------- CBaseAllocator
CBaseAllocator::CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, BOOL, BOOL) : CUnknown(pName, pUnk, phr) {}

CBaseAllocator::~CBaseAllocator() = default;

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
  if (!pRequest || !pActual) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  // Samples are out whenever these differ: with 3 allocated and 2 free, one is still in use and
  // the layout must not change.
  if (m_lAllocated != static_cast<LONG>(m_lFree.size())) return VFW_E_BUFFERS_OUTSTANDING;
  // Accepts powers of two only: 16 & 15 is 0, but 12 & 11 is 8 and is refused.
  if (pRequest->cbAlign <= 0 || (pRequest->cbAlign & (pRequest->cbAlign - 1)) != 0) return VFW_E_BADALIGN;
  if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) return E_INVALIDARG;
  *pActual = *pRequest;
  m_lCount = pRequest->cBuffers;
  m_lSize = pRequest->cbBuffer;
  m_lAlignment = pRequest->cbAlign;
  m_lPrefix = pRequest->cbPrefix;
  m_bChanged = TRUE;
  return NOERROR;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pActual) {
  if (!pActual) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  pActual->cBuffers = m_lCount;
  pActual->cbBuffer = m_lSize;
  pActual->cbAlign = m_lAlignment;
  pActual->cbPrefix = m_lPrefix;
  return NOERROR;
}

// Only checks that a usable layout has been set. The derived Alloc calls it first and then builds
// the pool.
HRESULT CBaseAllocator::Alloc() {
  if (m_lCount <= 0 || m_lSize <= 0 || m_lAlignment <= 0) return VFW_E_SIZENOTSET;
  return S_OK;
}

// Committing twice is harmless. The flags change only after Alloc succeeds, so a failed commit
// leaves the allocator uncommitted.
STDMETHODIMP CBaseAllocator::Commit() {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  if (m_bCommitted) return NOERROR;
  if (m_bDecommitInProgress && !m_bChanged) {
    // Samples still out from before the decommit: take them back into use.
    m_bDecommitInProgress = FALSE;
    m_bCommitted = TRUE;
    return NOERROR;
  }
  if (m_lCount <= 0 || m_lSize <= 0) return VFW_E_SIZENOTSET;
  if (m_lAllocated != static_cast<LONG>(m_lFree.size())) return VFW_E_BUFFERS_OUTSTANDING;
  HRESULT hr = Alloc();
  if (FAILED(hr)) return hr;
  m_bDecommitInProgress = FALSE;
  m_bChanged = FALSE;
  m_bCommitted = TRUE;
  return NOERROR;
}

// Stops new loans at once but cannot pull back samples in use. With 3 allocated and 1 out, memory
// stays until ReleaseBuffer brings the free list back to 3.
STDMETHODIMP CBaseAllocator::Decommit() {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  if (!m_bCommitted) return NOERROR;
  m_bCommitted = FALSE;
  if (m_lAllocated == static_cast<LONG>(m_lFree.size())) {
    Free();
  } else {
    m_bDecommitInProgress = TRUE;
  }
  // Blocked GetBuffer calls must wake here, or they could wait forever; they then see the cleared
  // flag and return VFW_E_NOT_COMMITTED.
  m_freeChanged.notify_all();
  return NOERROR;
}

STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*, DWORD dwFlags) {
  if (!ppBuffer) return E_POINTER;
  *ppBuffer = nullptr;
  CMediaSample* sample = nullptr;
  {
    std::unique_lock<std::recursive_mutex> lock(m_cs);
    // Both conditions are tested again after each wake, because another thread may have taken the
    // sample or decommitted meanwhile.
    for (;;) {
      if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
      if (!m_lFree.empty()) {
        // Takes the most recently returned sample first.
        sample = m_lFree.back();
        m_lFree.pop_back();
        break;
      }
      if (dwFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
      ++m_lWaiting;
      m_freeChanged.wait(lock);
      --m_lWaiting;
    }
    // A sample out keeps its allocator alive.
    NonDelegatingAddRef();
  }
  // Needs no lock: the sample has left the free list, so no other GetBuffer call can reach it.
  sample->AddRef();
  *ppBuffer = sample;
  return NOERROR;
}

// Reached from a sample's final Release. The sample must be a CMediaSample lent by this allocator,
// as the cast is unchecked.
STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample* pSample) {
  if (!pSample) return E_POINTER;
  {
    std::lock_guard<std::recursive_mutex> lock(m_cs);
    m_lFree.push_back(static_cast<CMediaSample*>(pSample));
    m_freeChanged.notify_all();
    if (m_bDecommitInProgress && m_lAllocated == static_cast<LONG>(m_lFree.size())) {
      Free();
      m_bDecommitInProgress = FALSE;
    }
  }
  // Gives back the reference taken in GetBuffer. It comes after the lock's scope has closed
  // because it may destroy the allocator, mutex included.
  NonDelegatingRelease();
  return NOERROR;
}

// ---------------------------------------------------------------- CMemAllocator
CMemAllocator::CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr) : CBaseAllocator(pName, pUnk, phr) {}

// Lent samples hold a reference to the allocator, so by now they are back in the free list and can
// be deleted with it.
CMemAllocator::~CMemAllocator() {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  ReallyFree();
}

CUnknown* CMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  return new (std::nothrow) CMemAllocator("CMemAllocator", pUnk, phr);
}

// Unlike the base version, rounds the block size up and drops the old pool. Checks come first, so
// a refused request leaves the current pool and settings intact.
STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
  if (!pRequest || !pActual) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  if (m_lAllocated != static_cast<LONG>(m_lFree.size())) return VFW_E_BUFFERS_OUTSTANDING;
  if (pRequest->cbAlign <= 0 || (pRequest->cbAlign & (pRequest->cbAlign - 1)) != 0) return VFW_E_BADALIGN;
  if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) return E_INVALIDARG;
  // Prefix and data are rounded up together so that consecutive blocks stay aligned; the data area
  // gets the gain. For 1000 bytes, prefix 4 and alignment 16, 1004 becomes 1008 and the reported
  // buffer size is 1004. The 64-bit sum cannot overflow before the limit check.
  LONGLONG size = static_cast<LONGLONG>(pRequest->cbBuffer) + pRequest->cbPrefix;
  LONGLONG rem = size % pRequest->cbAlign;
  if (rem) size += pRequest->cbAlign - rem;
  if (size > 0x7FFFFFFF) return E_OUTOFMEMORY;
  ReallyFree();
  m_lCount = pRequest->cBuffers;
  m_lSize = static_cast<LONG>(size - pRequest->cbPrefix);
  m_lAlignment = pRequest->cbAlign;
  m_lPrefix = pRequest->cbPrefix;
  m_bChanged = TRUE;
  pActual->cBuffers = m_lCount;
  pActual->cbBuffer = m_lSize;
  pActual->cbAlign = m_lAlignment;
  pActual->cbPrefix = m_lPrefix;
  return NOERROR;
}

// Carves one zeroed allocation into equal blocks and wraps each in a sample. A sample's pointer
// skips the prefix, so it is the block's start, not the data, that is aligned.
HRESULT CMemAllocator::Alloc() {
  HRESULT hr = CBaseAllocator::Alloc();
  if (FAILED(hr)) return hr;
  ReallyFree();
  const size_t stride = static_cast<size_t>(m_lSize) + static_cast<size_t>(m_lPrefix);
  const size_t total = stride * static_cast<size_t>(m_lCount);
  const size_t align = m_lAlignment < static_cast<LONG>(alignof(std::max_align_t)) ? alignof(std::max_align_t)
                                                                                   : static_cast<size_t>(m_lAlignment);
  // aligned_alloc expects a size that is a multiple of the alignment. With alignment 16, a total
  // of 30 becomes 45 / 16 * 16 = 32.
  size_t rounded = (total + align - 1) / align * align;
  m_pBuffer = static_cast<LPBYTE>(std::aligned_alloc(align, rounded));
  if (!m_pBuffer) return E_OUTOFMEMORY;
  std::memset(m_pBuffer, 0, rounded);
  for (LONG i = 0; i < m_lCount; ++i) {
    auto* sample = new (std::nothrow) CMediaSample("Default memory media sample", this, &hr,
                                                   m_pBuffer + stride * i + m_lPrefix, m_lSize);
    if (!sample) {
      // Also removes the samples built so far, since they are already in the free list.
      ReallyFree();
      return E_OUTOFMEMORY;
    }
    m_lFree.push_back(sample);
    ++m_lAllocated;
  }
  return NOERROR;
}

void CMemAllocator::Free() { ReallyFree(); }

// Deletes only samples in the free list, so call it when none are out: the others would point into
// freed memory. Calling it on an empty pool does nothing harmful.
void CMemAllocator::ReallyFree() {
  for (CMediaSample* s : m_lFree) delete s;
  m_lFree.clear();
  m_lAllocated = 0;
  std::free(m_pBuffer);
  m_pBuffer = nullptr;
}

HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator) {
  if (!ppAllocator) return E_POINTER;
  *ppAllocator = nullptr;
  HRESULT hr = S_OK;
  auto* a = new (std::nothrow) CMemAllocator("CMemAllocator", nullptr, &hr);
  if (!a) return E_OUTOFMEMORY;
  // Taken before hr is checked, so that the failure path can destroy the object through a normal
  // release. On success this reference passes to the caller.
  a->NonDelegatingAddRef();
  if (FAILED(hr)) {
    a->NonDelegatingRelease();
    return hr;
  }
  *ppAllocator = a;
  return S_OK;
}

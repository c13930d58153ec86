/*
 * Runs a source filter whose output pins each push samples from a worker thread of their own.
 * Streams enter the filter's table when built and leave it when destroyed; the filter deletes
 * those still listed, so they must be allocated with new. Active starts the thread and has it
 * initialise and then pause, on which ThreadProc enters DoBufferProcessingLoop to fill and deliver
 * buffers until a stop, the stream's end or an error. Stop must come before Exit, because that
 * loop refuses CMD_EXIT.
 */
#include <dshow/base/source.h>

#include <chrono>
#include <cstring>

// ---------------------------------------------------------------- CSource
CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* phr)
    : CBaseFilter(pName, lpunk, &m_cStateLock, clsid, phr) {}

CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid) : CBaseFilter(pName, lpunk, &m_cStateLock, clsid) {}

CSource::~CSource() {
  // Each pin removes itself from the table as it goes.
  while (m_iPins > 0) delete m_paStreams[m_iPins - 1];
  delete[] m_paStreams;
}

int CSource::GetPinCount() {
  CAutoLock lock(&m_cStateLock);
  return m_iPins;
}

CBasePin* CSource::GetPin(int n) {
  CAutoLock lock(&m_cStateLock);
  if (n >= 0 && n < m_iPins) return m_paStreams[n];
  return nullptr;
}

HRESULT CSource::AddPin(CSourceStream* pStream) {
  CAutoLock lock(&m_cStateLock);
  // The larger array is filled before the old one is freed, so a failed allocation leaves the
  // table as it was.
  auto** grown = new (std::nothrow) CSourceStream*[m_iPins + 1];
  if (!grown) return E_OUTOFMEMORY;
  for (int i = 0; i < m_iPins; ++i) grown[i] = m_paStreams[i];
  grown[m_iPins] = pStream;
  delete[] m_paStreams;
  m_paStreams = grown;
  ++m_iPins;
  IncrementPinVersion();
  return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pStream) {
  CAutoLock lock(&m_cStateLock);
  for (int i = 0; i < m_iPins; ++i) {
    if (m_paStreams[i] == pStream) {
      // Closes the gap so that pin numbers stay contiguous: removing B from A, B, C moves C to
      // index 1.
      for (int j = i + 1; j < m_iPins; ++j) m_paStreams[j - 1] = m_paStreams[j];
      --m_iPins;
      if (m_iPins == 0) {
        delete[] m_paStreams;
        m_paStreams = nullptr;
      }
      IncrementPinVersion();
      return S_OK;
    }
  }
  return S_FALSE;
}

STDMETHODIMP CSource::FindPin(LPCWSTR Id, IPin** ppPin) { return CBaseFilter::FindPin(Id, ppPin); }

int CSource::FindPinNumber(IPin* iPin) {
  CAutoLock lock(&m_cStateLock);
  for (int i = 0; i < m_iPins; ++i)
    if (static_cast<IPin*>(m_paStreams[i]) == iPin) return i;
  return -1;
}

// ---------------------------------------------------------------- CSourceStream
CSourceStream::CSourceStream(LPCTSTR pObjectName, HRESULT* phr, CSource* ps, LPCWSTR pPinName)
    : CBaseOutputPin(pObjectName, ps, ps->pStateLock(), phr, pPinName), m_pFilter(ps) {
  HRESULT hr = m_pFilter->AddPin(this);
  if (FAILED(hr) && phr) *phr = hr;
}

CSourceStream::~CSourceStream() {
  if (ThreadExists()) {
    Stop();
    Exit();
    Close();
  }
  m_pFilter->RemovePin(this);
}

STDMETHODIMP CSourceStream::QueryId(LPWSTR* Id) {
  // The pin's number as text, from 1.
  int n = m_pFilter->FindPinNumber(static_cast<IPin*>(this)) + 1;
  WCHAR text[12];
  int len = 0;
  char digits[12];
  int d = 0;
  // Digits come out lowest first and are then reversed: 12 yields '2', '1' and ends as "12". The
  // do loop makes 0 give one digit.
  do {
    digits[d++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && d < 11);
  while (d > 0) text[len++] = static_cast<WCHAR>(digits[--d]);
  text[len] = 0;
  return AMGetWideString(text, Id);
}

HRESULT CSourceStream::Active() {
  CAutoLock lock(m_pFilter->pStateLock());
  if (m_pFilter->IsActive()) return S_FALSE;
  if (!IsConnected()) return NOERROR;
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  // Reset before the thread exists, so the worker cannot see the flag left from the last
  // activation.
  m_bEnded = false;
  if (!Create()) return E_FAIL;
  hr = Init();
  if (FAILED(hr)) {
    // The thread has ended; leave nothing behind, so that a later run can start afresh.
    Close();
    CBaseOutputPin::Inactive();
    return hr;
  }
  return Pause();
}

HRESULT CSourceStream::Inactive() {
  // This lock is held while Stop, Exit and Close wait for the worker. Code that runs on the
  // worker, such as FillBuffer, must therefore not wait for the filter's state lock, or both
  // threads hang.
  CAutoLock lock(m_pFilter->pStateLock());
  if (!IsConnected()) return NOERROR;
  // Decommit first: a thread waiting for a buffer gets one failure and then
  // sees the stop request.
  HRESULT hr = CBaseOutputPin::Inactive();
  if (ThreadExists()) {
    Stop();
    Exit();
    Close();
  }
  return hr;
}

BOOL CSourceStream::CheckRequest(Command* pCom) {
  DWORD d = 0;
  BOOL has = CAMThread::CheckRequest(&d);
  if (has && pCom) *pCom = static_cast<Command>(d);
  return has;
}

DWORD CSourceStream::ThreadProc() {
  Command com;
  do {
    com = GetRequest();
    if (com != CMD_INIT) Reply(static_cast<DWORD>(E_UNEXPECTED));
  } while (com != CMD_INIT);

  HRESULT hr = OnThreadCreate();
  if (FAILED(hr)) {
    // Cleanup comes before the reply, so it is finished by the time the thread that sent CMD_INIT
    // learns of the failure.
    OnThreadDestroy();
    Reply(static_cast<DWORD>(hr));
    return 1;
  }
  Reply(NOERROR);

  Command cmd;
  do {
    cmd = GetRequest();
    switch (cmd) {
      case CMD_EXIT:
        Reply(NOERROR);
        break;
      case CMD_RUN:
      case CMD_PAUSE:
        // Replies before streaming starts; otherwise the caller would stay blocked for as long as
        // the loop runs.
        Reply(NOERROR);
        // A stream that has ended stays ended until the next activation.
        if (!m_bEnded && DoBufferProcessingLoop() != S_FALSE) m_bEnded = true;
        break;
      case CMD_STOP:
        Reply(NOERROR);
        break;
      default:
        Reply(static_cast<DWORD>(E_NOTIMPL));
        break;
    }
  } while (cmd != CMD_EXIT);

  OnThreadDestroy();
  return 0;
}

HRESULT CSourceStream::DoBufferProcessingLoop() {
  OnThreadStartPlay();
  Command com;
  do {
    while (!CheckRequest(&com)) {
      IMediaSample* pSample = nullptr;
      // Can block until a buffer is free. On failure the loop goes back to CheckRequest, and the
      // short sleep keeps it from spinning meanwhile.
      HRESULT hr = GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
      if (FAILED(hr) || !pSample) {
        // Decommitted for a stop that is on its way.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      // S_OK means a sample to deliver and S_FALSE the end of the stream; other results abort with
      // EC_ERRORABORT. In each case the sample is released here.
      hr = FillBuffer(pSample);
      if (hr == S_OK) {
        hr = Deliver(pSample);
        pSample->Release();
        if (hr == S_OK) continue;
        // A branch that ends nowhere (VFW_E_NOT_CONNECTED) is no failure of the stream.
        if (FAILED(hr) && hr != VFW_E_NOT_CONNECTED) m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        DeliverEndOfStream();
        return hr;
      }
      pSample->Release();
      if (hr == S_FALSE) {
        DeliverEndOfStream();
        return S_OK;
      }
      m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
      DeliverEndOfStream();
      return hr;
    }
    if (com == CMD_RUN || com == CMD_PAUSE) {
      Reply(NOERROR);
    } else if (com != CMD_STOP) {
      Reply(static_cast<DWORD>(E_UNEXPECTED));
    }
  } while (com != CMD_STOP);
  // CMD_STOP is left unanswered on purpose: CheckRequest only peeks, so ThreadProc's GetRequest
  // picks up the same request and replies once the loop is over.
  return S_FALSE;
}

// Accepts just the one type the stream offers; a stream with several types must override this as
// well as GetMediaType.
HRESULT CSourceStream::CheckMediaType(const CMediaType* pMediaType) {
  CAutoLock lock(m_pFilter->pStateLock());
  CMediaType mt;
  if (FAILED(GetMediaType(&mt))) return E_FAIL;
  return mt == *pMediaType ? NOERROR : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int iPosition, CMediaType* pMediaType) {
  CAutoLock lock(m_pFilter->pStateLock());
  if (iPosition < 0) return E_INVALIDARG;
  // This is a success code, so callers must compare with S_OK to tell whether they got a type.
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  return GetMediaType(pMediaType);
}

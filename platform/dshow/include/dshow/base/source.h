// A push source: CSource owns CSourceStream output pins, each with a thread of
// its own that, while the filter is paused or running, loops
//   GetDeliveryBuffer -> FillBuffer -> Deliver
// FillBuffer returns S_OK for a sample to deliver, S_FALSE at the end of the
// stream (EndOfStream is delivered and the thread waits for Stop), or a
// failure (EC_ERRORABORT with the failure, then EndOfStream). A delivery that
// fails is a streaming failure too; one that returns S_FALSE, or
// VFW_E_NOT_CONNECTED from a branch that ends nowhere, ends the stream
// quietly with EndOfStream.
//
// FillBuffer runs on the pin's thread and must not take the filter's state
// lock (pStateLock): Stop holds it while it waits for the thread to end; use
// m_cSharedState for state shared with the application's thread.
//
// A derived pin implements FillBuffer, DecideBufferSize and GetMediaType
// (either the single-type form or the positional one) and may override
// OnThreadCreate / OnThreadStartPlay / OnThreadDestroy. The pin adds itself to
// its filter in its constructor and removes itself in its destructor; the
// filter's destructor deletes the pins still there.
#pragma once

#include <dshow/base/filter.h>

class CSourceStream;

class CSource : public CBaseFilter {
 public:
  CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* phr);
  CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid);
  ~CSource() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  CCritSec* pStateLock() { return &m_cStateLock; }
  HRESULT AddPin(CSourceStream* pStream);
  HRESULT RemovePin(CSourceStream* pStream);
  STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
  int FindPinNumber(IPin* iPin);

  int m_iPins = 0;
  CSourceStream** m_paStreams = nullptr;
  CCritSec m_cStateLock;
};

class CSourceStream : public CAMThread, public CBaseOutputPin {
 public:
  CSourceStream(LPCTSTR pObjectName, HRESULT* phr, CSource* pms, LPCWSTR pName);
  ~CSourceStream() override;

 protected:
  CSource* m_pFilter;
  CCritSec m_cSharedState;  // free for the derived pin's own state
  bool m_bEnded = false;     // the thread's own: the stream ended since Active

  virtual HRESULT FillBuffer(IMediaSample* pSamp) = 0;
  virtual HRESULT OnThreadCreate() { return NOERROR; }
  virtual HRESULT OnThreadDestroy() { return NOERROR; }
  virtual HRESULT OnThreadStartPlay() { return NOERROR; }

  HRESULT Active() override;
  HRESULT Inactive() override;

 public:
  enum Command { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
  HRESULT Init() { return CallWorker(CMD_INIT); }
  HRESULT Exit() { return CallWorker(CMD_EXIT); }
  HRESULT Run() { return CallWorker(CMD_RUN); }
  HRESULT Pause() { return CallWorker(CMD_PAUSE); }
  HRESULT Stop() { return CallWorker(CMD_STOP); }

 protected:
  Command GetRequest() { return static_cast<Command>(CAMThread::GetRequest()); }
  BOOL CheckRequest(Command* pCom);
  DWORD ThreadProc() override;
  virtual HRESULT DoBufferProcessingLoop();

  // Type negotiation: by default the pin offers the one type of
  // GetMediaType(CMediaType*) and accepts exactly that.
  HRESULT CheckMediaType(const CMediaType* pMediaType) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  virtual HRESULT GetMediaType(CMediaType* pMediaType) { return E_UNEXPECTED; }

 public:
  STDMETHODIMP QueryId(LPWSTR* Id) override;
};

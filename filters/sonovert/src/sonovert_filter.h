// Sonovert: converts an audio stream into the caller's format through the
// Audio Compression Manager, holding each sample back by one so that the last
// one of a clip is converted with the end flag.
#pragma once

#include <acm/msacm.h>
#include <dshow/streams.h>
#include <filters/interfaces.h>

#include <vector>

#include "global_buffer.h"

class CSonovertFilter : public CTransformFilter, public ISonovertConfig {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // ISonovertConfig
  STDMETHODIMP SetOutputFormat(tWAVEFORMATEX* format) override;

  LPAMOVIESETUP_FILTER GetSetupData() override { return nullptr; }
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override { return S_OK; }
  HRESULT BreakConnect(PIN_DIRECTION dir) override;
  HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* pReceivePin) override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;

  // Same rate, channels, bit depth, byte rate, block alignment and format tag.
  static bool IsSameFormat(const WAVEFORMATEX* a, const WAVEFORMATEX* b);
  static HACMDRIVERID FindDriverForTag(WORD tag);
  // The first PCM format of the driver, with the output's rate and channels,
  // from which a stream to `output` opens; null when none (free with delete[]).
  static WAVEFORMATEX* FindSourceFormat(HACMDRIVERID driver, WAVEFORMATEX* output);
  bool IsPassThrough() const { return m_bPassThrough; }

 private:
  CSonovertFilter(LPUNKNOWN pUnk, HRESULT* phr);
  ~CSonovertFilter() override;

  static BOOL CALLBACK DriverEnumCallback(HACMDRIVERID hadid, DWORD_PTR instance, DWORD support);
  static BOOL CALLBACK FormatTagEnumCallback(HACMDRIVERID hadid, LPACMFORMATDETAILS pafd, DWORD_PTR instance,
                                             DWORD support);
  static BOOL CALLBACK CollectFormatsCallback(HACMDRIVERID hadid, LPACMFORMATDETAILS pafd, DWORD_PTR instance,
                                              DWORD support);

  HRESULT CloseStream();
  // Converts `length` source bytes (after any left over from the last call)
  // and appends what comes out to `converted`; `end` drains the codec.
  HRESULT ConvertBuffer(const BYTE* source, DWORD length, bool end, std::vector<BYTE>* converted);
  // Converts, batches and delivers in samples no larger than the output buffer.
  HRESULT ConvertAndDeliver(const BYTE* source, DWORD length, bool end, REFERENCE_TIME start, REFERENCE_TIME stop);
  HRESULT DeliverBytes(const std::vector<BYTE>& bytes, REFERENCE_TIME start, REFERENCE_TIME stop);

  WAVEFORMATEX* m_pOutputFormat = nullptr;  // the caller's
  HACMSTREAM m_hStream = nullptr;
  HACMDRIVER m_hDriver = nullptr;
  DWORD m_cbDestination = 0;
  DWORD m_cbSourcePerSecond = 0;
  ACMSTREAMHEADER* m_pStreamHeader = nullptr;
  WAVEFORMATEX* m_pSourceFormat = nullptr;
  bool m_bPassThrough = false;
  CGlobalBuffer m_Batch;
  CReusableGlobalBuffer m_Held;
  CReusableGlobalBuffer m_Spare;
  REFERENCE_TIME m_rtHeldStart = 0;
  REFERENCE_TIME m_rtHeldStop = 0;

  // Per run of the graph: a held sample, the codec's start flag still to
  // send, and source bytes short of a whole block.
  bool m_bHolding = false;
  bool m_bStartPending = true;
  DWORD m_cbBatch = 0;
  std::vector<BYTE> m_Unused;
  std::vector<BYTE> m_Scratch;
};

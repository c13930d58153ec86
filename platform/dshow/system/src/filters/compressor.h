// The video compressors of CLSID_VideoCompressorCategory: one filter class per
// libavcodec encoder, RGB in, the encoder's FOURCC out, IAMVideoCompression
// on the output pin.
#pragma once

#include "engine/encode_pipeline.h"
#include "engine/encoders.h"

#include <dshow/streams.h>

#include <atomic>
#include <map>
#include <utility>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace dsys {

class CVideoCompressorFilter;

// Stable identifier of a compressor, from its CompressorInfo::id.
CLSID CompressorClsid(int id);
// Creation function for the compressor of `index` (of AvailableCompressors()).
CUnknown* CreateCompressor(int index, LPUNKNOWN pUnk, HRESULT* phr);

// Holds no settings of its own: the IAMVideoCompression calls read and write the public members of
// the filter.
class CCompressorOutputPin : public CTransformOutputPin, public IAMVideoCompression {
 public:
  CCompressorOutputPin(CVideoCompressorFilter* filter, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP put_KeyFrameRate(LONG KeyFrameRate) override;
  STDMETHODIMP get_KeyFrameRate(LONG* pKeyFrameRate) override;
  STDMETHODIMP put_PFramesPerKeyFrame(LONG PFramesPerKeyFrame) override;
  STDMETHODIMP get_PFramesPerKeyFrame(LONG* pPFramesPerKeyFrame) override;
  STDMETHODIMP put_Quality(double Quality) override;
  STDMETHODIMP get_Quality(double* pQuality) override;
  STDMETHODIMP put_WindowSize(ULONGLONG WindowSize) override;
  STDMETHODIMP get_WindowSize(ULONGLONG* pWindowSize) override;
  STDMETHODIMP GetInfo(LPWSTR pszVersion, int* pcbVersion, LPWSTR pszDescription, int* pcbDescription,
                       LONG* pDefaultKeyFrameRate, LONG* pDefaultPFramesPerKey, double* pDefaultQuality,
                       LONG* pCapabilities) override;
  // Overrides for single frames aren't offered; the settings apply to a whole run of the encoder.
  STDMETHODIMP OverrideKeyFrame(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP OverrideFrameSize(LONG, LONG) override { return E_NOTIMPL; }

 private:
  // A plain pointer, as the filter owns its pins.
  CVideoCompressorFilter* m_pCompressor;
};

// Works on two threads: upstream calls Receive under m_csReceive, while the pipeline's thread
// delivers. Receive returning S_OK therefore means the frame was taken over, not that it has been
// encoded or delivered.
class CVideoCompressorFilter : public CTransformFilter {
 public:
  CVideoCompressorFilter(const CompressorInfo& info, REFCLSID clsid, LPUNKNOWN pUnk, HRESULT* phr);

  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  STDMETHODIMP Stop() override;

  const CompressorInfo& Info() const { return m_info; }
  // What IAMVideoCompression sets; -1 keeps the compressor's default.
  LONG m_keyFrameRate = -1;
  // Reported as 0 by get_PFramesPerKeyFrame while it is -1, but passed to the encoder settings as
  // -1.
  LONG m_pFrames = -1;
  double m_quality = -1;
  ULONGLONG m_windowSize = 1;

 private:
  // Combines the size, layout and frame time of `in` with the members above.
  EncoderSettings SettingsFor(const CMediaType* in) const;
  bool TrialOpen(const CMediaType* in, VideoEncoder* encoder) const;
  HRESULT StartPipeline();
  // On the encoder thread: one compressed frame downstream.
  HRESULT DeliverFrame(const EncodedFrame& frame, REFERENCE_TIME start, REFERENCE_TIME stop);

  // A copy, so the filter doesn't depend on the list it was created from.
  CompressorInfo m_info;
  EncodePipeline m_pipeline;
  // True from a successful StartPipeline until StopStreaming. Frames, end of stream, flush and new
  // segment touch the running pipeline only while it is set.
  bool m_open = false;
  // Stop time of the last full frame received, where a frame without times begins; StartPipeline
  // sets it back to 0.
  REFERENCE_TIME m_lastStop = 0;
  // Atomic because the encoder thread writes it while Receive reads it on the upstream thread.
  std::atomic<HRESULT> m_delivered{S_OK};  // the last delivery's answer
  // Trial results by width and height, filled by CheckInputType.
  mutable std::map<std::pair<int, int>, bool> m_sizeOk;
};

}  // namespace dsys

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The decoders: video to RGB (also the AVI decompressor and the MPEG-1 video
// decoder), audio to PCM (also the audio decompression wrapper, which passes
// PCM through, and the MPEG-1 audio decoder).
#pragma once

#include "engine/decode_stage.h"

#include <dshow/streams.h>

namespace dsys {

// Overrides Receive rather than Transform because a decoder does not yield one picture per input
// sample: the base class's Receive makes one Transform call and delivers at most one output buffer
// for it.
class CVideoDecoderFilter : public CTransformFilter {
 public:
  // The class ID is a template argument so that each instantiation is a plain function taking only
  // pUnk and phr, the form a class factory table needs. One class can then be registered under
  // several IDs.
  template <const CLSID* Clsid>
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    return new CVideoDecoderFilter(pUnk, *Clsid, phr);
  }
  CVideoDecoderFilter(LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr);

  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(IMediaSample* pSample) override;
  // Codecs that reorder pictures hold some back, so pictures can still be due when the input ends.
  HRESULT EndOfStream() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

 private:
  // The times are passed apart from the frame, since a decoded frame need not belong to the input
  // sample that has just arrived.
  HRESULT Emit(const AVFrame* frame, REFERENCE_TIME start, REFERENCE_TIME stop);

  VideoDecodeStage m_stage;
  bool m_open = false;
  RgbFormat m_output = RgbFormat::Rgb24;
  // A real length cannot be negative, so the initial -1 stays distinct from a segment of length
  // zero.
  REFERENCE_TIME m_segmentLength = -1;
  HRESULT m_deliverResult = S_OK;
  bool m_firstOut = true;
};

// Built like the video decoder, around Receive, because one compressed packet may decode to no
// samples or to many.
class CAudioDecoderFilter : public CTransformFilter {
 public:
  template <const CLSID* Clsid>
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    return new CAudioDecoderFilter(pUnk, *Clsid, phr);
  }
  CAudioDecoderFilter(LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr);

  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

 private:
  bool IsPassThrough() const;
  // Takes a plain run of bytes, not a frame, so decoded PCM and PCM that was never compressed can
  // share this path.
  HRESULT Emit(const std::uint8_t* data, std::size_t size, REFERENCE_TIME start, REFERENCE_TIME stop);

  AudioDecodeStage m_stage;
  bool m_open = false;
  REFERENCE_TIME m_segmentLength = -1;
  HRESULT m_deliverResult = S_OK;
  bool m_firstOut = true;
};

// One picture in gives one picture out, so this filter overrides Transform and leaves buffer
// handling and delivery to the base class's Receive. It needs no streaming state or end-of-stream
// work of its own.
class CColourConverterFilter : public CTransformFilter {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) { return new CColourConverterFilter(pUnk, phr); }
  CColourConverterFilter(LPUNKNOWN pUnk, HRESULT* phr);

  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;

 private:
  ImageConverter m_convert;
};

// Pixel layout of an uncompressed video type other than RGB (YUY2, I420 ...).
AVPixelFormat YuvPixelFormat(const GUID& subtype, bool* swapChroma);

}  // namespace dsys

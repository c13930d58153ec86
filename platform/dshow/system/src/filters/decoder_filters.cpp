/*
 * Implements three transform filters: compressed video to RGB, audio to PCM, and raw RGB or YUV to
 * RGB. The two decoders override Receive and push packets into a decode stage, which calls an emit
 * function for each output, since one packet may yield none or several. The colour converter maps
 * one sample to one sample in Transform. A decoder opens its stage in StartStreaming from the
 * connected input type, and m_open tells the other calls whether there is a stage to use.
 * m_csReceive serialises data, flush, segment and end of stream.
 */
#include "filters/decoder_filters.h"

#include "filters/media_types.h"

#include <cstring>

namespace dsys {
namespace {

// Offered in this order, so the first is the preferred one. Rgb8 is missing here just as
// CheckTransform refuses it.
constexpr RgbFormat kRgbOffers[] = {RgbFormat::Rgb32, RgbFormat::Rgb24, RgbFormat::Rgb565, RgbFormat::Rgb555};

// Marks a sample without times with AV_NOPTS_VALUE, so the stage can tell it from one that starts
// at 0.
bool SampleTimes(IMediaSample* s, REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  const HRESULT hr = s->GetTime(start, stop);
  if (FAILED(hr)) {
    *start = AV_NOPTS_VALUE;
    return false;
  }
  return true;
}

// Same picture size, a bottom-up RGB layout we can write.
bool IsRgbOutputFor(const CMediaType* in, const CMediaType* out, int* width, int* height) {
  const BITMAPINFOHEADER* bi = VideoHeader(in);
  const BITMAPINFOHEADER* bo = VideoHeader(out);
  if (!bi || !bo || out->majortype != MEDIATYPE_Video || out->formattype != FORMAT_VideoInfo) return false;
  if (RgbFormatOf(out->subtype) == RgbFormat::None) return false;
  // The input may be top-down but the output must be bottom-up: an input height of -240 matches an
  // output height of 240, not -240.
  const int h = bi->biHeight < 0 ? -bi->biHeight : bi->biHeight;
  if (bo->biWidth != bi->biWidth || bo->biHeight != h) return false;
  if (width) *width = bi->biWidth;
  if (height) *height = h;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- video
CVideoDecoderFilter::CVideoDecoderFilter(LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr)
    : CTransformFilter("Video Decoder", pUnk, clsid) {
  // No pins are made here; CTransformFilter creates its standard pair when they are first asked
  // for.
  if (phr) *phr = S_OK;
}

HRESULT CVideoDecoderFilter::CheckInputType(const CMediaType* mtIn) {
  if (!mtIn || mtIn->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
  // Raw RGB needs no decoder and is left to other filters such as the colour converter.
  if (RgbFormatOf(mtIn->subtype) != RgbFormat::None) return VFW_E_TYPE_NOT_ACCEPTED;
  VideoStreamParams p;
  // The type must map to a codec, and the libavcodec in use must have a decoder for it.
  if (!VideoParamsFromType(mtIn, &p) || !avcodec_find_decoder(p.codec)) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CVideoDecoderFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition >= int(std::size(kRgbOffers))) return VFW_S_NO_MORE_ITEMS;
  const CMediaType& in = m_pInput->CurrentMediaType();
  const BITMAPINFOHEADER* bi = VideoHeader(&in);
  if (!bi) return E_UNEXPECTED;
  MakeRgbType(kRgbOffers[iPosition], bi->biWidth, bi->biHeight < 0 ? -bi->biHeight : bi->biHeight,
              AvgTimePerFrame(&in), pMediaType);
  return S_OK;
}

HRESULT CVideoDecoderFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  if (CheckInputType(mtIn) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  // IsRgbOutputFor lets Rgb8 through for the colour converter's sake, so the decoder excludes it
  // itself.
  return IsRgbOutputFor(mtIn, mtOut, nullptr, nullptr) && RgbFormatOf(mtOut->subtype) != RgbFormat::Rgb8
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVideoDecoderFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
  // Just remembered here; StartStreaming passes it to the stage, so a change takes effect at the
  // next start.
  if (direction == PINDIR_OUTPUT) m_output = RgbFormatOf(pmt->subtype);
  return S_OK;
}

HRESULT CVideoDecoderFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
  const CMediaType& out = m_pOutput->CurrentMediaType();
  const BITMAPINFOHEADER* bo = VideoHeader(&out);
  if (!bo) return E_UNEXPECTED;
  const LONG size = LONG(RgbFrameBytes(RgbFormatOf(out.subtype), bo->biWidth, bo->biHeight));
  ALLOCATOR_PROPERTIES want = *pProps, got{};
  want.cBuffers = std::max<LONG>(want.cBuffers, 3);
  want.cbBuffer = std::max(want.cbBuffer, size);
  if (want.cbAlign < 1) want.cbAlign = 1;
  const HRESULT hr = pAlloc->SetProperties(&want, &got);
  if (FAILED(hr)) return hr;
  // An allocator may grant less than asked, and Emit needs room for a whole frame.
  return got.cbBuffer >= size ? S_OK : E_FAIL;
}

HRESULT CVideoDecoderFilter::StartStreaming() {
  const CMediaType& in = m_pInput->CurrentMediaType();
  VideoStreamParams p;
  if (!VideoParamsFromType(&in, &p)) return VFW_E_TYPE_NOT_ACCEPTED;
  // A fresh stage, so nothing decoded in an earlier run carries over.
  m_stage = VideoDecodeStage();
  REFERENCE_TIME avg = AvgTimePerFrame(&in);
  if (!m_stage.Open(p, avg)) return VFW_E_UNSUPPORTED_VIDEO;
  m_stage.SetOutput(m_output);
  // The segment may have been announced before streaming started; NewSegment saved its length for
  // this point.
  m_stage.NewSegment(m_segmentLength);
  m_open = true;
  m_firstOut = true;
  return S_OK;
}

HRESULT CVideoDecoderFilter::StopStreaming() {
  m_open = false;
  m_stage = VideoDecodeStage();
  return S_OK;
}

// Called by the stage for each decoded frame, on the thread that is in Receive or EndOfStream and
// with m_csReceive held.
HRESULT CVideoDecoderFilter::Emit(const AVFrame* frame, REFERENCE_TIME start, REFERENCE_TIME stop) {
  IMediaSample* out = nullptr;
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
  if (FAILED(hr) || !out) return FAILED(hr) ? hr : E_FAIL;
  BYTE* buffer = nullptr;
  out->GetPointer(&buffer);
  const std::size_t size = m_stage.FrameBytes();
  if (!buffer || out->GetSize() < LONG(size)) {
    out->Release();
    return E_FAIL;
  }
  // A frame that can't be converted is dropped and reported as S_OK, so decoding goes on.
  // m_firstOut stays set, and the next frame that does go out carries the discontinuity.
  if (!m_stage.ConvertTo(frame, buffer)) {
    out->Release();
    return S_OK;  // passed over
  }
  out->SetActualDataLength(LONG(size));
  out->SetTime(&start, &stop);
  // An RGB frame stands alone, so each one is a sync point whatever kind of packet it came from.
  out->SetSyncPoint(TRUE);
  out->SetDiscontinuity(m_firstOut ? TRUE : FALSE);
  m_firstOut = false;
  hr = m_pOutput->Deliver(out);
  out->Release();
  return hr;
}

HRESULT CVideoDecoderFilter::Receive(IMediaSample* pSample) {
  CAutoLock lock(&m_csReceive);
  if (!m_open) return VFW_E_WRONG_STATE;
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  const LONG length = pSample->GetActualDataLength();
  REFERENCE_TIME start = 0, stop = 0;
  SampleTimes(pSample, &start, &stop);
  m_deliverResult = S_OK;
  // Returning false tells the stage to stop emitting; S_FALSE from downstream counts as a stop
  // too.
  const FrameFn emit = [this](const AVFrame* f, std::int64_t t0, std::int64_t t1) {
    m_deliverResult = Emit(f, t0, t1);
    return m_deliverResult == S_OK;
  };
  // Push can fail because the packet is bad or because emit refused. m_deliverResult tells them
  // apart: while it is S_OK the packet was at fault and the stream continues.
  if (data && length > 0 && !m_stage.Push(data, std::size_t(length), start, pSample->IsSyncPoint() == S_OK, emit) &&
      m_deliverResult == S_OK)
    return S_OK;  // an undecodable packet is passed over
  return m_deliverResult;
}

HRESULT CVideoDecoderFilter::EndOfStream() {
  {
    CAutoLock lock(&m_csReceive);
    if (m_open) {
      // Frames the decoder still holds go out before the end of stream is passed on. A refused
      // delivery ends the draining but doesn't hold back the end of stream.
      const FrameFn emit = [this](const AVFrame* f, std::int64_t t0, std::int64_t t1) { return Emit(f, t0, t1) == S_OK; };
      m_stage.EndOfStream(emit);
    }
  }
  return CTransformFilter::EndOfStream();
}

HRESULT CVideoDecoderFilter::EndFlush() {
  {
    CAutoLock lock(&m_csReceive);
    // Drops the state of packets from before the flush; the next frame out is then marked as a
    // discontinuity.
    if (m_open) m_stage.Flush();
    m_firstOut = true;
  }
  return CTransformFilter::EndFlush();
}

HRESULT CVideoDecoderFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  {
    CAutoLock lock(&m_csReceive);
    // A segment from 20000000 to 50000000 has length 30000000, equal ends give 0, and a stop
    // before the start gives -1. The length is saved even when no stage is open, for
    // StartStreaming to use.
    m_segmentLength = tStop > tStart ? tStop - tStart : (tStop == tStart ? 0 : -1);
    if (m_open) {
      // Flushed first, so frames left from the old segment aren't judged by the new length.
      m_stage.Flush();
      m_stage.NewSegment(m_segmentLength);
    }
  }
  return CTransformFilter::NewSegment(tStart, tStop, dRate);
}

// ---------------------------------------------------------------- audio
CAudioDecoderFilter::CAudioDecoderFilter(LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr)
    : CTransformFilter("Audio Decoder", pUnk, clsid) {
  if (phr) *phr = S_OK;
}

HRESULT CAudioDecoderFilter::CheckInputType(const CMediaType* mtIn) {
  AudioStreamParams p;
  if (!AudioParamsFromType(mtIn, &p) || !avcodec_find_decoder(p.codec)) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// True when 8 or 16-bit PCM, or PCM without a readable wave format, is copied without a decoder.
// It is worked out from the connected type on each call, so the methods below agree with one
// another.
bool CAudioDecoderFilter::IsPassThrough() const {
  if (!m_pInput || m_pInput->CurrentMediaType().subtype != MEDIASUBTYPE_PCM) return false;
  // Deeper PCM (24 or 32 bits) is decoded to the 16 bits the audio filters take.
  const WAVEFORMATEX* w = WaveFormat(&m_pInput->CurrentMediaType());
  return !w || w->wBitsPerSample == 8 || w->wBitsPerSample == 16;
}

HRESULT CAudioDecoderFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  const CMediaType& in = m_pInput->CurrentMediaType();
  if (IsPassThrough()) {
    *pMediaType = in;
    return S_OK;
  }
  AudioStreamParams p;
  if (!AudioParamsFromType(&in, &p)) return E_UNEXPECTED;
  // The output is 16-bit for all codecs but unsigned 8-bit PCM.
  MakePcmType(p.sampleRate, p.channels, p.codec == AV_CODEC_ID_PCM_U8 ? 8 : 16, pMediaType);
  return S_OK;
}

HRESULT CAudioDecoderFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  if (CheckInputType(mtIn) != S_OK || !mtOut || mtOut->majortype != MEDIATYPE_Audio ||
      mtOut->subtype != MEDIASUBTYPE_PCM)
    return VFW_E_TYPE_NOT_ACCEPTED;
  const WAVEFORMATEX* wi = WaveFormat(mtIn);
  const WAVEFORMATEX* wo = WaveFormat(mtOut);
  // The filter doesn't resample or remix, so rate and channel count must be equal on both sides.
  if (!wi || !wo || wo->nChannels != wi->nChannels || wo->nSamplesPerSec != wi->nSamplesPerSec)
    return VFW_E_TYPE_NOT_ACCEPTED;
  // The rule of IsPassThrough applied to the proposed type, which may not be connected yet: copied
  // PCM keeps its depth.
  if (mtIn->subtype == MEDIASUBTYPE_PCM && (wi->wBitsPerSample == 8 || wi->wBitsPerSample == 16))
    return wo->wBitsPerSample == wi->wBitsPerSample ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  AudioStreamParams p;
  AudioParamsFromType(mtIn, &p);
  return wo->wBitsPerSample == (p.codec == AV_CODEC_ID_PCM_U8 ? 8 : 16) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// At 176400 bytes a second half a second is 88200 bytes; for 8000 Hz mono at 16 bits it would be
// 8000, so the minimum of 65536 applies.
HRESULT CAudioDecoderFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
  const WAVEFORMATEX* wo = WaveFormat(&m_pOutput->CurrentMediaType());
  if (!wo) return E_UNEXPECTED;
  // Half a second of PCM holds any decoder's frame.
  LONG size = LONG(std::max<DWORD>(wo->nAvgBytesPerSec / 2, 65536));
  // Copied samples can be as large as upstream's buffers, and matching that size keeps Emit from
  // splitting them.
  if (IsPassThrough()) {
    ALLOCATOR_PROPERTIES upstream{};
    if (m_pInput->m_pAllocator && SUCCEEDED(m_pInput->m_pAllocator->GetProperties(&upstream)))
      size = std::max(size, upstream.cbBuffer);
  }
  ALLOCATOR_PROPERTIES want = *pProps, got{};
  want.cBuffers = std::max<LONG>(want.cBuffers, 8);
  want.cbBuffer = std::max(want.cbBuffer, size);
  if (want.cbAlign < 1) want.cbAlign = 1;
  const HRESULT hr = pAlloc->SetProperties(&want, &got);
  if (FAILED(hr)) return hr;
  return got.cbBuffer >= size ? S_OK : E_FAIL;
}

HRESULT CAudioDecoderFilter::StartStreaming() {
  m_firstOut = true;
  // m_open stays false when PCM is copied, which is how the flush, segment and end of stream calls
  // know there is no stage.
  if (IsPassThrough()) return S_OK;
  AudioStreamParams p;
  if (!AudioParamsFromType(&m_pInput->CurrentMediaType(), &p)) return VFW_E_TYPE_NOT_ACCEPTED;
  m_stage = AudioDecodeStage();
  if (!m_stage.Open(p)) return VFW_E_UNSUPPORTED_AUDIO;
  m_stage.NewSegment(m_segmentLength);
  m_open = true;
  return S_OK;
}

HRESULT CAudioDecoderFilter::StopStreaming() {
  m_open = false;
  m_stage = AudioDecodeStage();
  return S_OK;
}

// Copies `size` bytes into as many output samples as they need, used for both decoded and copied
// PCM. It stops at the first delivery that doesn't return S_OK, leaving the rest unsent.
HRESULT CAudioDecoderFilter::Emit(const std::uint8_t* data, std::size_t size, REFERENCE_TIME start,
                                  REFERENCE_TIME stop) {
  const WAVEFORMATEX* wo = WaveFormat(&m_pOutput->CurrentMediaType());
  const std::size_t align = wo && wo->nBlockAlign ? wo->nBlockAlign : 1;
  const std::size_t bytesPerSecond = wo ? wo->nAvgBytesPerSec : 0;
  std::size_t done = 0;
  while (done < size) {
    IMediaSample* out = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr) || !out) return FAILED(hr) ? hr : E_FAIL;
    BYTE* buffer = nullptr;
    out->GetPointer(&buffer);
    // Rounded down to whole sample blocks so that no block is split between buffers: 65537 bytes
    // of room with a 4-byte block hold 65536. A buffer smaller than one block gives 0 and fails
    // below.
    std::size_t n = std::min(size - done, std::size_t(out->GetSize()) / align * align);
    if (!buffer || n == 0) {
      out->Release();
      return E_FAIL;
    }
    std::memcpy(buffer, data + done, n);
    out->SetActualDataLength(LONG(n));
    REFERENCE_TIME t0 = start, t1 = stop;
    // Data that fits one buffer keeps the given times. Otherwise each piece is timed by its byte
    // offset: at 176400 bytes a second, a piece beginning at byte 88200 starts 5000000 units (half
    // a second) after `start`.
    if (n != size && bytesPerSecond) {
      t0 = start + REFERENCE_TIME(done) * UNITS / REFERENCE_TIME(bytesPerSecond);
      t1 = start + REFERENCE_TIME(done + n) * UNITS / REFERENCE_TIME(bytesPerSecond);
    }
    out->SetTime(&t0, &t1);
    out->SetSyncPoint(TRUE);
    out->SetDiscontinuity(m_firstOut ? TRUE : FALSE);
    m_firstOut = false;
    hr = m_pOutput->Deliver(out);
    out->Release();
    if (hr != S_OK) return hr;
    done += n;
  }
  return S_OK;
}

HRESULT CAudioDecoderFilter::Receive(IMediaSample* pSample) {
  CAutoLock lock(&m_csReceive);
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  const LONG length = pSample->GetActualDataLength();
  REFERENCE_TIME start = 0, stop = 0;
  SampleTimes(pSample, &start, &stop);
  // Tested before m_open, which is false in this mode.
  if (IsPassThrough()) {
    if (!data || length <= 0) return S_OK;
    return Emit(data, std::size_t(length), start, stop);
  }
  if (!m_open) return VFW_E_WRONG_STATE;
  m_deliverResult = S_OK;
  const EmitFn emit = [this](const std::uint8_t* d, std::size_t n, std::int64_t t0, std::int64_t t1) {
    m_deliverResult = Emit(d, n, t0, t1);
    return m_deliverResult == S_OK;
  };
  // The result of Push isn't used: a packet that can't be decoded leaves m_deliverResult at S_OK,
  // and playback goes on with the next one.
  if (data && length > 0) m_stage.Push(data, std::size_t(length), start, emit);
  return m_deliverResult;
}

HRESULT CAudioDecoderFilter::EndOfStream() {
  {
    CAutoLock lock(&m_csReceive);
    if (m_open) {
      const EmitFn emit = [this](const std::uint8_t* d, std::size_t n, std::int64_t t0, std::int64_t t1) {
        return Emit(d, n, t0, t1) == S_OK;
      };
      // Lets the stage send what it still holds before the end of stream goes downstream.
      m_stage.EndOfStream(emit);
    }
  }
  return CTransformFilter::EndOfStream();
}

HRESULT CAudioDecoderFilter::EndFlush() {
  {
    CAutoLock lock(&m_csReceive);
    // When PCM is copied there is no stage to flush, but the next sample is still marked as a
    // discontinuity.
    if (m_open) m_stage.Flush();
    m_firstOut = true;
  }
  return CTransformFilter::EndFlush();
}

HRESULT CAudioDecoderFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  {
    CAutoLock lock(&m_csReceive);
    // Computed as in the video decoder: the length, 0 for equal ends, -1 for a stop before the
    // start.
    m_segmentLength = tStop > tStart ? tStop - tStart : (tStop == tStart ? 0 : -1);
    if (m_open) {
      m_stage.Flush();
      m_stage.NewSegment(m_segmentLength);
    }
  }
  return CTransformFilter::NewSegment(tStart, tStop, dRate);
}

// ---------------------------------------------------------------- colour space converter
AVPixelFormat YuvPixelFormat(const GUID& s, bool* swap) {
  *swap = false;
  // Maps a YUV subtype to libav's pixel format; AV_PIX_FMT_NONE means the converter doesn't take
  // it.
  if (s == MEDIASUBTYPE_YUY2) return AV_PIX_FMT_YUYV422;
  if (s == MEDIASUBTYPE_UYVY) return AV_PIX_FMT_UYVY422;
  if (s == MEDIASUBTYPE_I420 || s == MEDIASUBTYPE_IYUV) return AV_PIX_FMT_YUV420P;
  if (s == MEDIASUBTYPE_NV12) return AV_PIX_FMT_NV12;
  // YV12 is I420 with the V plane stored before the U plane, so `swap` tells the caller to
  // exchange the two plane pointers.
  if (s == MEDIASUBTYPE_YV12) {
    *swap = true;
    return AV_PIX_FMT_YUV420P;
  }
  return AV_PIX_FMT_NONE;
}

CColourConverterFilter::CColourConverterFilter(LPUNKNOWN pUnk, HRESULT* phr)
    : CTransformFilter("Color Space Converter", pUnk, CLSID_Colour) {
  if (phr) *phr = S_OK;
}

HRESULT CColourConverterFilter::CheckInputType(const CMediaType* mtIn) {
  if (!mtIn || mtIn->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
  const BITMAPINFOHEADER* bi = VideoHeader(mtIn);
  // Heights of either sign are accepted here, since Transform handles both row orders; MPEG
  // sequence headers mean compressed video and are refused.
  if (!bi || bi->biWidth <= 0 || bi->biHeight == 0 || mtIn->formattype == FORMAT_MPEGVideo) return VFW_E_TYPE_NOT_ACCEPTED;
  bool swap;
  const RgbFormat rgb = RgbFormatOf(mtIn->subtype);
  if (rgb != RgbFormat::None && rgb != RgbFormat::Rgb8) return S_OK;
  return YuvPixelFormat(mtIn->subtype, &swap) != AV_PIX_FMT_NONE ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CColourConverterFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
  static constexpr RgbFormat kOffers[] = {RgbFormat::Rgb32, RgbFormat::Rgb24, RgbFormat::Rgb565, RgbFormat::Rgb555,
                                          RgbFormat::Rgb8};
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition >= int(std::size(kOffers))) return VFW_S_NO_MORE_ITEMS;
  const CMediaType& in = m_pInput->CurrentMediaType();
  const BITMAPINFOHEADER* bi = VideoHeader(&in);
  // The offer is bottom-up whatever the input's row order, so a height of -240 becomes 240.
  MakeRgbType(kOffers[iPosition], bi->biWidth, bi->biHeight < 0 ? -bi->biHeight : bi->biHeight, AvgTimePerFrame(&in),
              pMediaType);
  return S_OK;
}

HRESULT CColourConverterFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  if (CheckInputType(mtIn) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  return IsRgbOutputFor(mtIn, mtOut, nullptr, nullptr) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CColourConverterFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
  const CMediaType& out = m_pOutput->CurrentMediaType();
  const BITMAPINFOHEADER* bo = VideoHeader(&out);
  if (!bo) return E_UNEXPECTED;
  // The output height is positive, as IsRgbOutputFor required, so the size can't turn negative.
  const LONG size = LONG(RgbFrameBytes(RgbFormatOf(out.subtype), bo->biWidth, bo->biHeight));
  ALLOCATOR_PROPERTIES want = *pProps, got{};
  want.cBuffers = std::max<LONG>(want.cBuffers, 2);
  want.cbBuffer = std::max(want.cbBuffer, size);
  if (want.cbAlign < 1) want.cbAlign = 1;
  const HRESULT hr = pAlloc->SetProperties(&want, &got);
  if (FAILED(hr)) return hr;
  return got.cbBuffer >= size ? S_OK : E_FAIL;
}

// Describes the input as an ImageView and lets m_convert write bottom-up RGB. S_FALSE makes
// CTransformFilter skip the sample without an error, which is how a short input frame is dropped.
HRESULT CColourConverterFilter::Transform(IMediaSample* pIn, IMediaSample* pOut) {
  const CMediaType& in = m_pInput->CurrentMediaType();
  const CMediaType& out = m_pOutput->CurrentMediaType();
  const BITMAPINFOHEADER* bi = VideoHeader(&in);
  const int w = bi->biWidth, h = bi->biHeight < 0 ? -bi->biHeight : bi->biHeight;
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  pIn->GetPointer(&src);
  pOut->GetPointer(&dst);
  const RgbFormat target = RgbFormatOf(out.subtype);
  const LONG outSize = LONG(RgbFrameBytes(target, w, h));
  if (!src || !dst || pOut->GetSize() < outSize) return E_UNEXPECTED;
  const LONG actual = pIn->GetActualDataLength();
  ImageView from;
  const RgbFormat rgb = RgbFormatOf(in.subtype);
  if (rgb != RgbFormat::None) {
    // The data length decides whether rows are padded. For RGB24, 10 pixels wide and 4 rows high,
    // a row is 30 bytes or 32 padded: 128 bytes or more are read as padded, 120 as tight.
    const LONG tight = LONG(w) * (RgbBits(rgb) / 8), padded = (tight + 3) & ~3;
    // Rows from outside a graph may come padded to four bytes.
    const LONG stride = padded != tight && actual >= padded * h ? padded : tight;
    if (actual < stride * h) return S_FALSE;
    from.format = RgbPixelFormat(rgb);
    from.width = w;
    from.height = h;
    // The view begins at the top row. In a bottom-up image that is the last one in memory, so with
    // a stride of 32 and 4 rows it starts at byte 96 and steps by -32.
    if (bi->biHeight > 0) {
      from.data[0] = src + std::int64_t(stride) * (h - 1);
      from.linesize[0] = -stride;
    } else {
      from.data[0] = src;
      from.linesize[0] = stride;
    }
    // Input already in the output's format, row order and packing is copied without a conversion.
    if (rgb == target && bi->biHeight > 0 && stride == tight) {
      std::memcpy(dst, src, std::size_t(outSize));
      pOut->SetActualDataLength(outSize);
      return S_OK;
    }
  } else {
    bool swap = false;
    const AVPixelFormat fmt = YuvPixelFormat(in.subtype, &swap);
    // The planes are taken as unpadded and top-down, whatever the sign of biHeight. A 320x240 I420
    // frame needs 115200 bytes, and a shorter one is skipped before its planes are read.
    if (av_image_get_buffer_size(fmt, w, h, 1) > actual || !TopDownImage(fmt, src, w, h, &from)) return S_FALSE;
    if (swap) std::swap(from.data[1], from.data[2]);
  }
  if (!m_convert.Convert(from, BottomUpRgb(target, dst, w, h))) return E_FAIL;
  pOut->SetActualDataLength(outSize);
  return S_OK;
}

}  // namespace dsys

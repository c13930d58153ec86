/*
 * Compresses RGB video frames with one libavcodec encoder. Receive pushes each usable frame into
 * m_pipeline, and the pipeline's callback hands encoded frames to DeliverFrame on the encoder
 * thread, which sends them downstream. Type negotiation opens trial encoders to learn which sizes
 * work and what format comes out. The output pin stores the application's choices on the filter,
 * and SettingsFor combines them with the input type whenever an encoder is opened. Calls that must
 * interrupt a blocked Receive cancel the pipeline before they take the receive lock.
 */
#include "filters/compressor.h"

#include "filters/media_types.h"

#include <cstring>
#include <string>

namespace dsys {
namespace {

// In 100 ns units, about 29.97 frames per second; used when the input type gives no frame time.
constexpr REFERENCE_TIME kDefaultFrameDuration = 333667;

// Accepts bottom-up RGB other than 8-bit with a VIDEOINFOHEADER; a negative height, meaning
// top-down rows, is refused. The outputs are written on success alone.
bool IsRgbInput(const CMediaType* mt, RgbFormat* format, int* width, int* height) {
  if (!mt || mt->majortype != MEDIATYPE_Video || mt->formattype != FORMAT_VideoInfo) return false;
  const RgbFormat f = RgbFormatOf(mt->subtype);
  const BITMAPINFOHEADER* bi = VideoHeader(mt);
  if (f == RgbFormat::None || f == RgbFormat::Rgb8 || !bi || bi->biWidth <= 0 || bi->biHeight <= 0) return false;
  *format = f;
  *width = bi->biWidth;
  *height = bi->biHeight;
  return true;
}

// On entry *chars is the room in `out` including the terminator, on return the room the full text
// needs. For "MJPEG" with room for 4, it writes "MJP" and a zero and sets *chars to 6, so a caller
// can ask for the size first with a null buffer.
void CopyWide(const char* text, LPWSTR out, int* chars) {
  if (!chars) return;
  const std::u16string wide(text, text + std::strlen(text));
  if (out && *chars > 0) {
    const int n = std::min<int>(*chars - 1, int(wide.size()));
    std::memcpy(out, wide.data(), std::size_t(n) * sizeof(WCHAR));
    out[n] = 0;
  }
  *chars = int(wide.size()) + 1;
}

}  // namespace

CLSID CompressorClsid(int index) {
  // {4CB2CCFC-B388-4784-99C8-CC5ED78895xx}, xx the compressor's place in the list.
  CLSID c{0x4CB2CCFC, 0xB388, 0x4784, {0x99, 0xC8, 0xCC, 0x5E, 0xD7, 0x88, 0x95, 0x81}};
  // Id 0 ends in 81, id 2 in 83. CreateCompressor passes info.id here, not its own index, so the
  // CLSID follows the id.
  c.Data4[7] = BYTE(0x81 + index);
  return c;
}

CUnknown* CreateCompressor(int index, LPUNKNOWN pUnk, HRESULT* phr) {
  const auto& list = AvailableCompressors();
  // An index outside the list creates nothing and reports through phr if the caller gave one.
  if (index < 0 || index >= int(list.size())) {
    if (phr) *phr = CLASS_E_CLASSNOTAVAILABLE;
    return nullptr;
  }
  const CompressorInfo& info = list[std::size_t(index)];
  return new CVideoCompressorFilter(info, CompressorClsid(info.id), pUnk, phr);
}

// ---------------------------------------------------------------- output pin
CCompressorOutputPin::CCompressorOutputPin(CVideoCompressorFilter* filter, HRESULT* phr)
    : CTransformOutputPin("Compressor output", filter, phr, u"Output"), m_pCompressor(filter) {}

STDMETHODIMP CCompressorOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IAMVideoCompression) return GetInterface(static_cast<IAMVideoCompression*>(this), ppv);
  return CTransformOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// -1 restores the compressor's default. A new value reaches the encoder when the pipeline next
// starts, in StartStreaming or EndFlush; a running encoder isn't changed.
STDMETHODIMP CCompressorOutputPin::put_KeyFrameRate(LONG v) {
  if (v < -1) return E_INVALIDARG;
  m_pCompressor->m_keyFrameRate = v;
  return S_OK;
}

STDMETHODIMP CCompressorOutputPin::get_KeyFrameRate(LONG* p) {
  // Reports the rate in force, so an unset -1 reads back as the compressor's default and not as
  // -1.
  if (!p) return E_POINTER;
  *p = m_pCompressor->m_keyFrameRate < 0 ? m_pCompressor->Info().defaultKeyFrameRate : m_pCompressor->m_keyFrameRate;
  return S_OK;
}

STDMETHODIMP CCompressorOutputPin::put_PFramesPerKeyFrame(LONG v) {
  if (v < -1) return E_INVALIDARG;
  m_pCompressor->m_pFrames = v;
  return S_OK;
}

STDMETHODIMP CCompressorOutputPin::get_PFramesPerKeyFrame(LONG* p) {
  if (!p) return E_POINTER;
  *p = m_pCompressor->m_pFrames < 0 ? 0 : m_pCompressor->m_pFrames;
  return S_OK;
}

STDMETHODIMP CCompressorOutputPin::put_Quality(double q) {
  if (!m_pCompressor->Info().hasQuality) return E_NOTIMPL;
  // The range is 0.0 to 1.0, plus exactly -1.0 for the default; -0.5 is refused.
  if (q > 1.0 || (q < 0.0 && q != -1.0)) return E_INVALIDARG;
  m_pCompressor->m_quality = q;
  return S_OK;
}

STDMETHODIMP CCompressorOutputPin::get_Quality(double* p) {
  if (!p) return E_POINTER;
  *p = m_pCompressor->m_quality < 0 ? m_pCompressor->Info().defaultQuality : m_pCompressor->m_quality;
  return S_OK;
}

STDMETHODIMP CCompressorOutputPin::put_WindowSize(ULONGLONG v) {
  // Zero is stored as one, so get_WindowSize reports at least 1.
  m_pCompressor->m_windowSize = v ? v : 1;
  return S_OK;
}

STDMETHODIMP CCompressorOutputPin::get_WindowSize(ULONGLONG* p) {
  if (!p) return E_POINTER;
  *p = m_pCompressor->m_windowSize;
  return S_OK;
}

// Each output pointer is optional, so a caller can fetch a single item. The capability bits follow
// the encoder: quality if it has a quality setting, key frames if it compresses across frames.
STDMETHODIMP CCompressorOutputPin::GetInfo(LPWSTR pszVersion, int* pcbVersion, LPWSTR pszDescription,
                                           int* pcbDescription, LONG* pDefaultKeyFrameRate,
                                           LONG* pDefaultPFramesPerKey, double* pDefaultQuality, LONG* pCapabilities) {
  const CompressorInfo& info = m_pCompressor->Info();
  CopyWide(LIBAVCODEC_IDENT, pszVersion, pcbVersion);
  CopyWide(info.friendlyName, pszDescription, pcbDescription);
  if (pDefaultKeyFrameRate) *pDefaultKeyFrameRate = info.defaultKeyFrameRate;
  if (pDefaultPFramesPerKey) *pDefaultPFramesPerKey = 0;
  if (pDefaultQuality) *pDefaultQuality = info.hasQuality ? info.defaultQuality : -1.0;
  if (pCapabilities)
    *pCapabilities = (info.hasQuality ? CompressionCaps_CanQuality : 0) | (info.temporal ? CompressionCaps_CanKeyFrame : 0);
  return S_OK;
}

// ---------------------------------------------------------------- filter
CVideoCompressorFilter::CVideoCompressorFilter(const CompressorInfo& info, REFCLSID clsid, LPUNKNOWN pUnk,
                                               HRESULT* phr)
    : CTransformFilter(info.friendlyName, pUnk, clsid), m_info(info) {
  HRESULT hr = S_OK;
  // Both pins are made here because CTransformFilter would otherwise create plain ones on demand,
  // and the output pin would lack IAMVideoCompression.
  m_pInput = new CTransformInputPin("Compressor input", this, &hr, u"Input");
  m_pOutput = new CCompressorOutputPin(this, &hr);
  if (phr) *phr = hr;
}

// Doesn't report failure: a type IsRgbInput refuses yields a size of 0 by 0 and RgbFormat::None,
// so callers check the type first.
EncoderSettings CVideoCompressorFilter::SettingsFor(const CMediaType* in) const {
  EncoderSettings s;
  int w = 0, h = 0;
  RgbFormat f = RgbFormat::None;
  IsRgbInput(in, &f, &w, &h);
  s.width = w;
  s.height = h;
  s.input = f;
  const REFERENCE_TIME avg = AvgTimePerFrame(in);
  s.frameDuration = avg > 0 ? avg : kDefaultFrameDuration;
  s.quality = m_quality;
  s.keyFrameRate = m_keyFrameRate;
  s.pFramesPerKey = m_pFrames;
  return s;
}

bool CVideoCompressorFilter::TrialOpen(const CMediaType* in, VideoEncoder* encoder) const {
  return encoder->Open(m_info, SettingsFor(in));
}

HRESULT CVideoCompressorFilter::CheckInputType(const CMediaType* mtIn) {
  RgbFormat f;
  int w, h;
  if (!IsRgbInput(mtIn, &f, &w, &h)) return VFW_E_TYPE_NOT_ACCEPTED;
  // Some encoders take only certain sizes (multiples of four): ask the encoder once per size.
  auto key = std::make_pair(w, h);
  auto it = m_sizeOk.find(key);
  // Both answers are kept for the life of the filter. The key holds just width and height, so the
  // same size in another RGB depth, or with other settings, reuses the first answer.
  if (it == m_sizeOk.end()) {
    VideoEncoder trial;
    it = m_sizeOk.emplace(key, TrialOpen(mtIn, &trial)).first;
  }
  return it->second ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVideoCompressorFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  const CMediaType& in = m_pInput->CurrentMediaType();
  VideoEncoder trial;
  // The FOURCC, bit count and extradata are known once an encoder has been opened, so the type is
  // built from a trial one.
  if (!TrialOpen(&in, &trial)) return E_UNEXPECTED;
  const EncoderSettings s = SettingsFor(&in);
  const std::vector<std::uint8_t>& extra = trial.Extradata();
  pMediaType->InitMediaType();
  pMediaType->SetType(&MEDIATYPE_Video);
  const GUID sub = FourccSubtype(trial.Fourcc());
  pMediaType->SetSubtype(&sub);
  pMediaType->SetFormatType(&FORMAT_VideoInfo);
  pMediaType->SetTemporalCompression(m_info.temporal ? TRUE : FALSE);
  pMediaType->SetVariableSize();
  pMediaType->SetSampleSize(0);
  // The codec's extradata follows the header directly, and biSize counts it. With 4 bytes of
  // extradata the block is 88 + 4 = 92 bytes and biSize is 40 + 4 = 44.
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(pMediaType->AllocFormatBuffer(ULONG(sizeof(VIDEOINFOHEADER) + extra.size())));
  vih->rcSource = RECT{0, 0, s.width, s.height};
  vih->rcTarget = vih->rcSource;
  vih->AvgTimePerFrame = s.frameDuration;
  BITMAPINFOHEADER& bi = vih->bmiHeader;
  bi.biSize = DWORD(sizeof(BITMAPINFOHEADER) + extra.size());
  bi.biWidth = s.width;
  bi.biHeight = s.height;
  bi.biPlanes = 1;
  bi.biBitCount = WORD(trial.BitCount());
  bi.biCompression = trial.Fourcc();
  bi.biSizeImage = DWORD(s.width) * DWORD(s.height) * 4;
  if (!extra.empty()) std::memcpy(pMediaType->Format() + sizeof(VIDEOINFOHEADER), extra.data(), extra.size());
  return S_OK;
}

HRESULT CVideoCompressorFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  if (CheckInputType(mtIn) != S_OK || !mtOut || mtOut->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
  const BITMAPINFOHEADER* bo = VideoHeader(mtOut);
  const BITMAPINFOHEADER* bi = VideoHeader(mtIn);
  // `bi` needs no null test: CheckInputType has already required a header in mtIn.
  if (!bo || bo->biWidth != bi->biWidth || bo->biHeight != bi->biHeight) return VFW_E_TYPE_NOT_ACCEPTED;
  CMediaType mine;
  if (FAILED(GetMediaType(0, &mine))) return S_OK;  // input not connected yet: decided at connection
  return mtOut->subtype == mine.subtype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// For 640x480 the buffer is 640 * 480 * 4 + 65536 = 1294336 bytes. The size granted is checked,
// since DeliverFrame fails on a frame that doesn't fit.
HRESULT CVideoCompressorFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
  const BITMAPINFOHEADER* bi = VideoHeader(&m_pInput->CurrentMediaType());
  if (!bi) return E_UNEXPECTED;
  // Worst case of an intra frame of any of the encoders, with room for headers.
  const LONG size = LONG(bi->biWidth) * bi->biHeight * 4 + 65536;
  ALLOCATOR_PROPERTIES want = *pProps, got{};
  want.cBuffers = std::max<LONG>(want.cBuffers, 2);
  want.cbBuffer = std::max(want.cbBuffer, size);
  if (want.cbAlign < 1) want.cbAlign = 1;
  const HRESULT hr = pAlloc->SetProperties(&want, &got);
  if (FAILED(hr)) return hr;
  return got.cbBuffer >= size ? S_OK : E_FAIL;
}

// Used for the first start and for the restart after a flush. The callback returns false for any
// answer but S_OK, S_FALSE included, which tells the pipeline to stop; m_delivered keeps that
// answer for Receive to return.
HRESULT CVideoCompressorFilter::StartPipeline() {
  // Reset before Start, because the callback may store a new result from the other thread as soon
  // as the pipeline runs.
  m_delivered = S_OK;
  m_lastStop = 0;
  m_open = m_pipeline.Start(m_info, SettingsFor(&m_pInput->CurrentMediaType()),
                            [this](const EncodedFrame& f, std::int64_t start, std::int64_t stop) {
                              m_delivered = DeliverFrame(f, start, stop);
                              return m_delivered == S_OK;
                            });
  return m_open ? S_OK : E_FAIL;
}

HRESULT CVideoCompressorFilter::StartStreaming() { return StartPipeline(); }

HRESULT CVideoCompressorFilter::StopStreaming() {
  m_open = false;
  m_pipeline.Stop();
  return S_OK;
}

STDMETHODIMP CVideoCompressorFilter::Stop() {
  // A frame waiting for a free slot gives up, so the receive lock comes free.
  m_pipeline.Cancel();
  return CTransformFilter::Stop();
}

// Must not take m_csReceive: Receive holds that lock while Push waits for a free slot, and the
// slot comes free through this thread's progress.
HRESULT CVideoCompressorFilter::DeliverFrame(const EncodedFrame& f, REFERENCE_TIME start, REFERENCE_TIME stop) {
  IMediaSample* out = nullptr;
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
  if (FAILED(hr) || !out) return FAILED(hr) ? hr : E_FAIL;
  BYTE* buffer = nullptr;
  out->GetPointer(&buffer);
  // From here on the sample is ours, so each way out releases it.
  if (!buffer || out->GetSize() < LONG(f.bytes.size())) {
    out->Release();
    return E_FAIL;
  }
  std::memcpy(buffer, f.bytes.data(), f.bytes.size());
  out->SetActualDataLength(LONG(f.bytes.size()));
  out->SetTime(&start, &stop);
  out->SetSyncPoint(f.key ? TRUE : FALSE);
  hr = m_pOutput->Deliver(out);
  out->Release();
  return hr;
}

HRESULT CVideoCompressorFilter::Receive(IMediaSample* pSample) {
  CAutoLock lock(&m_csReceive);
  if (!m_open) return VFW_E_WRONG_STATE;
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  const EncoderSettings s = SettingsFor(&m_pInput->CurrentMediaType());
  const LONG need = LONG(RgbFrameBytes(s.input, s.width, s.height));
  if (!data || pSample->GetActualDataLength() < need) return S_OK;  // a short frame is passed over
  REFERENCE_TIME start = 0, stop = 0;
  // A frame without times continues from the previous one: after a stop of 333667, with that frame
  // duration, it runs from 333667 to 667334.
  if (FAILED(pSample->GetTime(&start, &stop))) {
    start = m_lastStop;
    stop = start + s.frameDuration;
  }
  m_lastStop = stop;
  if (m_pipeline.Push(data, start, stop)) return S_OK;
  // The stream stopped behind us: say why, as a synchronous compressor would have.
  const HRESULT delivered = m_delivered;
  // The downstream answer comes first, then an encoder failure; S_FALSE remains for a pipeline
  // that was cancelled.
  if (delivered != S_OK) return delivered;
  return m_pipeline.Failed() ? E_FAIL : S_FALSE;
}

HRESULT CVideoCompressorFilter::EndOfStream() {
  {
    CAutoLock lock(&m_csReceive);
    // The pipeline finishes before the end of stream goes downstream, so the last frames precede
    // it. The graph is told to abort if the encoder failed, but not if downstream merely stopped
    // accepting frames.
    if (m_open && !m_pipeline.Finish() && m_pipeline.Failed()) NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
  }
  return CTransformFilter::EndOfStream();
}

HRESULT CVideoCompressorFilter::BeginFlush() {
  // Called without the receive lock, which a Receive blocked in Push may be holding; cancelling
  // makes that call return.
  m_pipeline.Cancel();
  return CTransformFilter::BeginFlush();
}

// If the restart fails, m_open turns false and Receive answers VFW_E_WRONG_STATE from then on.
HRESULT CVideoCompressorFilter::EndFlush() {
  {
    CAutoLock lock(&m_csReceive);
    // Frames before the flush are dropped; a fresh encoder starts after it.
    if (m_open) StartPipeline();
  }
  return CTransformFilter::EndFlush();
}

HRESULT CVideoCompressorFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  // Frames of the old segment must leave before the new segment is announced, or downstream would
  // place them in the wrong one.
  if (m_open) m_pipeline.WaitIdle();
  return CTransformFilter::NewSegment(tStart, tStop, dRate);
}

}  // namespace dsys

/*
 * Answers questions about the streams of a media file and takes still pictures from it.
 * put_Filename has to succeed first, since it creates the FrameGrabber that the other calls draw
 * on; the stream queries return E_INVALIDARG without it. Stream queries look at m_current, while
 * picture calls go through GrabStream, which can settle on another stream. m_lock guards the
 * grabber, the name and the index, and the helpers Current, GrabStream and Grab expect the caller
 * to hold it.
 */
#include "filters/media_det.h"

#include "filters/media_types.h"

#include <cmath>
#include <cstring>

namespace dsys {

CMediaDet::CMediaDet(LPUNKNOWN pUnk, HRESULT* phr) : CUnknown("MediaDet", pUnk, phr) {}

STDMETHODIMP CMediaDet::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaDet) return GetInterface(static_cast<IMediaDet*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The result points into the grabber's own list, so use it only under m_lock: a later put_Filename
// replaces the grabber. Null means no file is open or the index is out of range.
const StreamInfo* CMediaDet::Current() const {
  if (!m_grabber || m_current < 0 || m_current >= LONG(m_grabber->Streams().size())) return nullptr;
  return &m_grabber->Streams()[std::size_t(m_current)];
}

// Prefers the current stream if it is video, otherwise takes the first video stream: with audio at
// 0, video at 1 and m_current 0 it returns 1. m_current is not changed, and -1 means there is no
// video.
int CMediaDet::GrabStream() const {
  const StreamInfo* cur = Current();
  if (cur && cur->kind == StreamKind::Video) return int(m_current);
  for (std::size_t i = 0; m_grabber && i < m_grabber->Streams().size(); ++i)
    if (m_grabber->Streams()[i].kind == StreamKind::Video) return int(i);
  return -1;
}

// Pictures come straight from the grabber, so there is no filter to hand out. The result is still
// cleared, so a caller never releases a stray pointer.
STDMETHODIMP CMediaDet::get_Filter(IUnknown** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CMediaDet::put_Filename(BSTR newVal) {
  if (!newVal) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  auto grabber = std::make_unique<FrameGrabber>();
  const int err = grabber->Open(PathFromWide(newVal));
  if (err) {
    // A failed open also drops the previous file, so later queries fail instead of describing the
    // wrong one.
    m_grabber.reset();
    m_name.clear();
    // EINVAL from the grabber is reported as a file of unknown format; other codes are passed on
    // as system errors.
    return err == EINVAL ? VFW_E_INVALID_FILE_FORMAT : HresultFromErrno(err);
  }
  m_grabber = std::move(grabber);
  m_name = newVal;
  // An index chosen for the previous file may not exist in this one.
  m_current = 0;
  return S_OK;
}

STDMETHODIMP CMediaDet::get_Filename(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  *pVal = nullptr;
  if (!m_grabber) return E_INVALIDARG;
  *pVal = SysAllocString(m_name.c_str());
  return *pVal ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaDet::get_OutputStreams(LONG* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_grabber) return E_INVALIDARG;
  *pVal = LONG(m_grabber->Streams().size());
  return S_OK;
}

STDMETHODIMP CMediaDet::get_CurrentStream(LONG* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_grabber) return E_INVALIDARG;
  *pVal = m_current;
  return S_OK;
}

STDMETHODIMP CMediaDet::put_CurrentStream(LONG newVal) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_grabber) return E_INVALIDARG;
  // Indexes count from zero: with two streams, 0 and 1 are accepted. A refused value leaves the
  // selection as it was.
  if (newVal < 0 || newVal >= LONG(m_grabber->Streams().size())) return E_INVALIDARG;
  m_current = newVal;
  return S_OK;
}

STDMETHODIMP CMediaDet::get_StreamType(GUID* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  const StreamInfo* s = Current();
  if (!s) return E_INVALIDARG;
  *pVal = s->kind == StreamKind::Video ? MEDIATYPE_Video : MEDIATYPE_Audio;
  return S_OK;
}

STDMETHODIMP CMediaDet::get_StreamTypeB(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  GUID g;
  // get_StreamType takes m_lock itself. The mutex is not recursive, so this method must not hold
  // it here.
  const HRESULT hr = get_StreamType(&g);
  if (FAILED(hr)) return hr;
  // The text takes 38 characters, 32 hex digits with 4 hyphens and 2 braces, plus the terminator.
  char text[64];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  *pVal = SysAllocStringFromUtf8(text);
  return *pVal ? S_OK : E_OUTOFMEMORY;
}

// Durations are kept in units of 100 ns, so 25,000,000 comes back as 2.5 seconds.
STDMETHODIMP CMediaDet::get_StreamLength(double* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  const StreamInfo* s = Current();
  if (!s) return E_INVALIDARG;
  *pVal = double(s->duration) / 1e7;
  return S_OK;
}

STDMETHODIMP CMediaDet::get_FrameRate(double* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  const StreamInfo* s = Current();
  if (!s) return E_INVALIDARG;
  if (s->kind != StreamKind::Video) return VFW_E_INVALIDMEDIATYPE;
  *pVal = s->fps;
  return S_OK;
}

STDMETHODIMP CMediaDet::get_StreamMediaType(AM_MEDIA_TYPE* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  const StreamInfo* s = Current();
  if (!s) return E_INVALIDARG;
  // Owns its format block and frees it on return, which is why the caller gets a deep copy at the
  // end.
  CMediaType mt;
  if (s->kind == StreamKind::Video) {
    // The stream as a plain video-info block, whatever the container's own.
    const AVCodecParameters* par = s->par;
    mt.InitMediaType();
    mt.SetType(&MEDIATYPE_Video);
    // Zero rawRgbBits marks a compressed stream, whose subtype comes from its fourcc. Otherwise 32
    // and 24 select their own subtypes and any other depth becomes RGB555.
    const GUID sub = s->rawRgbBits ? (s->rawRgbBits == 32 ? MEDIASUBTYPE_RGB32 : s->rawRgbBits == 24 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_RGB555)
                                   : FourccSubtype(s->fourcc);
    mt.SetSubtype(&sub);
    mt.SetFormatType(&FORMAT_VideoInfo);
    // Raw pictures each stand alone; compressed ones may depend on their neighbours.
    mt.SetTemporalCompression(s->rawRgbBits ? FALSE : TRUE);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    vih->rcSource = RECT{0, 0, par->width, par->height};
    vih->rcTarget = vih->rcSource;
    vih->AvgTimePerFrame = s->frameDuration;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = par->width;
    vih->bmiHeader.biHeight = par->height;
    vih->bmiHeader.biPlanes = 1;
    // Uses the raw depth, then the depth the container gives, then 24 if that is missing.
    vih->bmiHeader.biBitCount = WORD(s->rawRgbBits ? s->rawRgbBits : (par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample : 24));
    vih->bmiHeader.biCompression = s->rawRgbBits ? BI_RGB : s->fourcc;
    // Needs biBitCount from above. It is the unpacked picture size even for a compressed stream:
    // 320 by 240 at 24 bits gives 230,400 bytes.
    vih->bmiHeader.biSizeImage = DWORD(par->width) * par->height * vih->bmiHeader.biBitCount / 8;
  } else if (!StreamMediaType(*s, &mt)) {
    return VFW_E_INVALIDMEDIATYPE;
  }
  return CopyMediaType(pVal, &mt);
}

HRESULT CMediaDet::Grab(double time, LONG width, LONG height, std::vector<std::uint8_t>* dib) {
  if (!m_grabber) return E_INVALIDARG;
  const int stream = GrabStream();
  if (stream < 0) return VFW_E_INVALIDMEDIATYPE;
  // The finite test has to come before llround, whose result is unspecified for NaN or infinity.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || !std::isfinite(time)) return E_INVALIDARG;
  // Seconds become 100 ns units, rounded to the nearest: 1.5 gives 15,000,000.
  const std::int64_t t = std::llround(time * 1e7);
  return m_grabber->GrabDib(stream, t, width, height, dib) ? S_OK : E_FAIL;
}

STDMETHODIMP CMediaDet::GetBitmapBits(double StreamTime, LONG* pBufferSize, char* pBuffer, LONG Width, LONG Height) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_grabber) return E_INVALIDARG;
  if (GrabStream() < 0) return VFW_E_INVALIDMEDIATYPE;
  if (Width <= 0 || Height <= 0) return E_INVALIDARG;
  const LONG need = LONG(sizeof(BITMAPINFOHEADER)) + Width * 3 * Height;
  // A null buffer only asks for the size, so no picture is decoded.
  if (!pBuffer) {
    if (!pBufferSize) return E_POINTER;
    *pBufferSize = need;
    return S_OK;
  }
  if (pBufferSize && *pBufferSize < need) return E_OUTOFMEMORY;
  std::vector<std::uint8_t> dib;
  const HRESULT hr = Grab(StreamTime, Width, Height, &dib);
  if (FAILED(hr)) return hr;
  std::memcpy(pBuffer, dib.data(), dib.size());
  return S_OK;
}

STDMETHODIMP CMediaDet::WriteBitmapBits(double StreamTime, LONG Width, LONG Height, BSTR Filename) {
  if (!Filename) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  std::vector<std::uint8_t> dib;
  // Grab also checks for an open file, a video stream and the picture size, so nothing is written
  // unless a picture was obtained.
  const HRESULT hr = Grab(StreamTime, Width, Height, &dib);
  if (FAILED(hr)) return hr;
  return WriteBmpFile(PathFromWide(Filename), dib) ? S_OK : STG_E_WRITEFAULT;
}

STDMETHODIMP CMediaDet::GetSampleGrabber(ISampleGrabber** ppVal) {
  if (!ppVal) return E_POINTER;
  *ppVal = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CMediaDet::EnterBitmapGrabMode(double SeekTime) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_grabber) return E_INVALIDARG;
  const int stream = GrabStream();
  if (stream < 0) return VFW_E_INVALIDMEDIATYPE;
  // Makes the stream that pictures come from the current one, so later stream queries describe the
  // video even if audio was selected before.
  m_current = stream;
  return S_OK;
}

}  // namespace dsys

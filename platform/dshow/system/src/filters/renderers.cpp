/*
 * Ends a filter graph: samples enter through the input pin, pass to the base renderer, wait there
 * for their time if it is a real-time one, and reach the derived class's Render. The end of stream
 * and flush flags are shared between the streaming and the control threads under m_waitLock, with
 * m_wake to interrupt a waiting sample. The video renderer copies each frame under m_frameLock, so
 * it can be read back later, and shows it through an optional presenter. The presenter's factory
 * must be set before a video renderer is constructed.
 */
#include "filters/renderers.h"

#include "filters/media_types.h"

#include <atomic>
#include <chrono>
#include <cstring>

namespace {
// Read once in each CVideoRenderer constructor, so a later change affects only renderers created
// after it. Atomic because the setting and the creating thread may differ.
std::atomic<VideoPresenterFactory> g_presenterFactory{nullptr};
}

void DShowSetVideoPresenterFactory(VideoPresenterFactory factory) { g_presenterFactory = factory; }

namespace dsys {

// ---------------------------------------------------------------- pin
CRendererInputPin::CRendererInputPin(CRendererBase* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin("Renderer input", filter, lock, phr, u"In"), m_pRenderer(filter) {}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* pmt) { return m_pRenderer->CheckMediaType(pmt); }

HRESULT CRendererInputPin::SetMediaType(const CMediaType* pmt) {
  const HRESULT hr = CBaseInputPin::SetMediaType(pmt);
  // The renderer hears of the type only after the base pin has taken it over.
  return FAILED(hr) ? hr : m_pRenderer->OnSetMediaType(pmt);
}

STDMETHODIMP CRendererInputPin::Receive(IMediaSample* pSample) {
  const HRESULT hr = CBaseInputPin::Receive(pSample);
  // Not a FAILED test: the base pin answers S_FALSE while flushing, and such a sample must not
  // reach the renderer either.
  if (hr != S_OK) return hr;
  return m_pRenderer->Receive(pSample);
}

STDMETHODIMP CRendererInputPin::EndOfStream() {
  // An end of stream that arrives while stopped or flushing is turned away here, so it cannot set
  // the pending flag for the data that follows.
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  m_pRenderer->EndOfStream();
  return S_OK;
}

STDMETHODIMP CRendererInputPin::BeginFlush() {
  // The renderer goes first so that a streaming thread waiting in WaitUntilDue is released before
  // the base pin begins its own flush.
  m_pRenderer->BeginFlush();
  return CBaseInputPin::BeginFlush();
}

STDMETHODIMP CRendererInputPin::EndFlush() {
  // The renderer's flag is cleared before the pin accepts samples again; in the other order the
  // first new sample could still be dropped as flushed.
  m_pRenderer->EndFlush();
  return CBaseInputPin::EndFlush();
}

// ---------------------------------------------------------------- base
CRendererBase::CRendererBase(LPCTSTR name, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr, bool realTime)
    : CBaseFilter(name, pUnk, &m_lock, clsid, phr), m_pin(this, &m_lock, phr), m_realTime(realTime) {}

CRendererBase::~CRendererBase() {
  if (m_pPosition) m_pPosition->Release();
}

STDMETHODIMP CRendererBase::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) {
    CAutoLock lock(&m_lock);
    // Created on the first request and reused from then on; the lock keeps two threads from each
    // making one. After a failure m_pPosition stays null, so the next request tries again.
    if (!m_pPosition) {
      HRESULT hr = S_OK;
      auto* pass = new CPosPassThru("Renderer seeking", GetOwner(), &hr, &m_pin);
      if (FAILED(hr)) {
        delete pass;
        return hr;
      }
      m_pPosition = pass->GetInner();
      m_pPosition->AddRef();
    }
    return m_pPosition->QueryInterface(riid, ppv);
  }
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CRendererBase::GetMiscFlags() {
  return AM_FILTER_MISC_FLAGS_IS_RENDERER | (m_realTime ? AM_FILTER_MISC_FLAGS_WANTS_CLOCK : 0);
}

STDMETHODIMP CRendererBase::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_waitLock);
    // Clears both flags so that the next start can report completion again, and wakes a waiting
    // sample.
    m_eosPending = false;
    m_eosSent = false;
    m_wake.notify_all();
  }
  return CBaseFilter::Stop();
}

STDMETHODIMP CRendererBase::Pause() {
  CAutoLock lock(&m_lock);
  // Only a start from stopped resets the end of stream. Going from running to paused keeps
  // m_eosSent, so resuming does not send EC_COMPLETE a second time.
  if (IsStopped()) {
    std::lock_guard<std::mutex> wait(m_waitLock);
    m_eosPending = false;
    m_eosSent = false;
  }
  const HRESULT hr = CBaseFilter::Pause();
  std::lock_guard<std::mutex> wait(m_waitLock);
  m_wake.notify_all();
  return hr;
}

STDMETHODIMP CRendererBase::Run(REFERENCE_TIME tStart) {
  HRESULT hr;
  {
    CAutoLock lock(&m_lock);
    if (IsStopped()) {
      // Starting from stopped passes through Pause, which takes m_lock again, so this depends on
      // the lock being reentrant.
      hr = Pause();
      if (FAILED(hr)) return hr;
    }
    hr = CBaseFilter::Run(tStart);
  }
  bool notify = false;
  {
    std::lock_guard<std::mutex> wait(m_waitLock);
    // The end reached while paused completes once the graph runs.
    if (m_eosPending && !m_eosSent) {
      m_eosSent = true;
      notify = true;
    }
    m_wake.notify_all();
  }
  // Sent after m_waitLock is released, so that whoever handles the event can call back into the
  // renderer without blocking on it.
  if (notify) NotifyEvent(EC_COMPLETE, S_OK, 0);
  return hr;
}

// Blocks the streaming thread until the sample is due. False means a flush or stop has made it
// obsolete. The waits release the lock and have short timeouts, so a state change whose
// notification came too early is still noticed on the next round.
bool CRendererBase::WaitUntilDue(IMediaSample* sample) {
  std::unique_lock<std::mutex> lock(m_waitLock);
  // A paused real-time renderer holds its first sample until the graph runs.
  while (!m_flushing && m_State == State_Paused) m_wake.wait_for(lock, std::chrono::milliseconds(50));
  if (m_flushing || m_State == State_Stopped) return false;
  REFERENCE_TIME start = 0, stop = 0;
  // Without a time stamp or a clock there is nothing to wait for, and the sample is due at once.
  if (FAILED(sample->GetTime(&start, &stop)) || !m_pClock) return true;
  const double rate = m_pin.CurrentRate() > 0 ? m_pin.CurrentRate() : 1.0;
  // Sample times are scaled by the playback rate: at rate 2 a sample stamped 10,000,000 (1 s) is
  // due at 5,000,000 (0.5 s). A rate of zero or below counts as 1, which also rules out a division
  // by zero.
  const REFERENCE_TIME due = REFERENCE_TIME(double(start) / rate);
  for (;;) {
    if (m_flushing || m_State != State_Running) return m_State == State_Paused ? true : false;
    CRefTime now;
    if (FAILED(StreamTime(now))) return true;
    const REFERENCE_TIME wait = due - now.GetUnits();
    if (wait <= 0) return true;
    // Dividing by 10 turns 100 ns units into microseconds. A remaining 5,000,000 would be 500,000
    // microseconds, but the cap wakes the loop after 20 ms to read the clock again.
    m_wake.wait_for(lock, std::chrono::microseconds(std::min<REFERENCE_TIME>(wait / 10, 20000)));
  }
}

HRESULT CRendererBase::Receive(IMediaSample* sample) {
  if (m_realTime) {
    bool shown = false;
    if (m_State == State_Paused) {
      // Drawn before the wait, so that a paused graph shows a picture. The shown flag then
      // prevents drawing it again when the graph runs.
      Render(sample);  // the paused picture
      shown = true;
    }
    // A dropped sample still returns S_OK, so the upstream filter does not take it for an error.
    if (!WaitUntilDue(sample)) return S_OK;
    if (m_State == State_Running && !shown) Render(sample);
    return S_OK;
  }
  // Renderers that are not real-time take samples as fast as they arrive and ignore the clock.
  Render(sample);
  return S_OK;
}

// While paused the end is only remembered and Run sends the event later. m_eosSent limits it to
// one EC_COMPLETE until a flush or a stop resets it.
void CRendererBase::EndOfStream() {
  bool notify = false;
  {
    std::lock_guard<std::mutex> lock(m_waitLock);
    m_eosPending = true;
    if (m_State == State_Running && !m_eosSent) {
      m_eosSent = true;
      notify = true;
    }
  }
  if (notify) NotifyEvent(EC_COMPLETE, S_OK, 0);
}

void CRendererBase::BeginFlush() {
  std::lock_guard<std::mutex> lock(m_waitLock);
  m_flushing = true;
  // An end of stream from before the flush no longer counts; the data after it brings its own.
  m_eosPending = false;
  m_eosSent = false;
  m_wake.notify_all();
}

void CRendererBase::EndFlush() {
  std::lock_guard<std::mutex> lock(m_waitLock);
  m_flushing = false;
}

// ---------------------------------------------------------------- video renderer
CVideoRenderer::CVideoRenderer(LPUNKNOWN pUnk, HRESULT* phr)
    : CRendererBase("Video Renderer", pUnk, CLSID_VideoRenderer, phr, true) {
  // Without a factory the presenter stays null, and each use of it is guarded. Frames are then
  // still accepted and kept for GetCurrentImage.
  if (VideoPresenterFactory f = g_presenterFactory.load()) m_presenter.reset(f());
}

CVideoRenderer::~CVideoRenderer() = default;

STDMETHODIMP CVideoRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IVideoWindow) return GetInterface(static_cast<IVideoWindow*>(this), ppv);
  if (riid == IID_IBasicVideo) return GetInterface(static_cast<IBasicVideo*>(this), ppv);
  return CRendererBase::NonDelegatingQueryInterface(riid, ppv);
}

// Refuses with S_FALSE rather than an error code. A height of zero or below is refused too, so
// only bottom-up pictures get through.
HRESULT CVideoRenderer::CheckMediaType(const CMediaType* pmt) {
  if (!pmt || pmt->majortype != MEDIATYPE_Video || pmt->formattype != FORMAT_VideoInfo) return S_FALSE;
  const RgbFormat f = RgbFormatOf(pmt->subtype);
  const BITMAPINFOHEADER* bi = VideoHeader(pmt);
  if (f == RgbFormat::None || f == RgbFormat::Rgb8 || !bi || bi->biWidth <= 0 || bi->biHeight <= 0) return S_FALSE;
  return S_OK;
}

HRESULT CVideoRenderer::OnSetMediaType(const CMediaType* pmt) {
  std::lock_guard<std::mutex> lock(m_frameLock);
  // Relies on CheckMediaType having accepted the type, since VideoHeader returns null for others.
  m_header = *VideoHeader(pmt);
  m_avgTimePerFrame = AvgTimePerFrame(pmt);
  m_src = RECT{0, 0, m_header.biWidth, m_header.biHeight};
  m_dst = m_src;
  // The video size becomes the window size only if none is set, so a size given through
  // SetWindowPosition before connecting survives.
  if (m_width == 0 && m_height == 0) {
    m_width = m_header.biWidth;
    m_height = m_header.biHeight;
  }
  return S_OK;
}

void CVideoRenderer::Render(IMediaSample* sample) {
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  const LONG length = sample->GetActualDataLength();
  std::lock_guard<std::mutex> lock(m_frameLock);
  if (!data || length <= 0) return;
  // Copied because the sample's buffer goes back to its allocator, while GetCurrentImage may want
  // the picture much later.
  m_lastFrame.assign(data, data + length);
  ++m_frames;
  // Called with m_frameLock held, so a presenter must not call GetCurrentImage from here: the
  // mutex is not recursive and the thread would block itself.
  if (m_presenter) m_presenter->Present(m_header, m_lastFrame.data());
}

STDMETHODIMP CVideoRenderer::get_Caption(BSTR* p) {
  if (!p) return E_POINTER;
  *p = SysAllocString(u"ActiveMovie Window");
  return *p ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CVideoRenderer::put_WindowStyle(LONG style) {
  // Kept here as well as passed on, so the getter answers even without a presenter.
  m_style = style;
  if (m_presenter) m_presenter->SetWindowStyle(style);
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_WindowStyle(LONG* p) { return Get(p, m_style); }

STDMETHODIMP CVideoRenderer::put_Visible(LONG visible) {
  m_visible = visible != OAFALSE;
  if (m_presenter) m_presenter->SetVisible(m_visible);
  return S_OK;
}

STDMETHODIMP CVideoRenderer::put_Owner(OAHWND owner) {
  m_owner = owner;
  if (m_presenter) m_presenter->SetOwner(reinterpret_cast<HWND>(owner));
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_Owner(OAHWND* p) { return Get(p, m_owner); }

STDMETHODIMP CVideoRenderer::put_MessageDrain(OAHWND drain) {
  m_drain = drain;
  if (m_presenter) m_presenter->SetMessageDrain(reinterpret_cast<HWND>(drain));
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_MessageDrain(OAHWND* p) { return Get(p, m_drain); }

STDMETHODIMP CVideoRenderer::SetWindowForeground(LONG focus) {
  if (focus != OAFALSE && m_presenter) m_presenter->SetForeground();
  return S_OK;
}

STDMETHODIMP CVideoRenderer::NotifyOwnerMessage(OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) {
  if (m_presenter) m_presenter->NotifyOwnerMessage(reinterpret_cast<HWND>(hwnd), uMsg, wParam, lParam);
  return S_OK;
}

STDMETHODIMP CVideoRenderer::SetWindowPosition(LONG left, LONG top, LONG width, LONG height) {
  // Zero is allowed, but OnSetMediaType treats a window of 0 by 0 as not yet set and replaces it
  // with the video size.
  if (width < 0 || height < 0) return E_INVALIDARG;
  m_left = left;
  m_top = top;
  m_width = width;
  m_height = height;
  if (m_presenter) m_presenter->SetWindowPosition(left, top, width, height);
  return S_OK;
}

STDMETHODIMP CVideoRenderer::GetWindowPosition(LONG* l, LONG* t, LONG* w, LONG* h) {
  if (!l || !t || !w || !h) return E_POINTER;
  *l = m_left;
  *t = m_top;
  *w = m_width;
  *h = m_height;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_AvgTimePerFrame(REFTIME* p) {
  if (!m_pin.IsConnected()) return VFW_E_NOT_CONNECTED;
  // From 100 ns units to seconds: 400,000 becomes 0.04.
  return Get(p, double(m_avgTimePerFrame) / 1e7);
}

STDMETHODIMP CVideoRenderer::get_BitRate(LONG* p) {
  if (!m_pin.IsConnected()) return VFW_E_NOT_CONNECTED;
  // Computed in 64 bits and capped to the largest LONG; an unknown frame time gives 0 instead of a
  // division by zero.
  return Get(p, m_avgTimePerFrame > 0 ? LONG(std::min<LONGLONG>(0x7FFFFFFF, LONGLONG(m_header.biSizeImage) * 8 * 10000000 / m_avgTimePerFrame)) : 0);
}

STDMETHODIMP CVideoRenderer::get_VideoWidth(LONG* p) {
  if (!m_pin.IsConnected()) return VFW_E_NOT_CONNECTED;
  return Get(p, LONG(m_header.biWidth));
}

STDMETHODIMP CVideoRenderer::get_VideoHeight(LONG* p) {
  if (!m_pin.IsConnected()) return VFW_E_NOT_CONNECTED;
  return Get(p, LONG(m_header.biHeight));
}

STDMETHODIMP CVideoRenderer::GetVideoSize(LONG* w, LONG* h) {
  if (!w || !h) return E_POINTER;
  if (!m_pin.IsConnected()) return VFW_E_NOT_CONNECTED;
  *w = m_header.biWidth;
  *h = m_header.biHeight;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::SetSourcePosition(LONG l, LONG t, LONG w, LONG h) {
  if (w <= 0 || h <= 0) return E_INVALIDARG;
  // Stored as edges, not as a size: 10, 20, 100, 50 becomes 10, 20, 110, 70, and the getter
  // subtracts again.
  m_src = RECT{l, t, l + w, t + h};
  return S_OK;
}

STDMETHODIMP CVideoRenderer::GetSourcePosition(LONG* l, LONG* t, LONG* w, LONG* h) {
  if (!l || !t || !w || !h) return E_POINTER;
  *l = m_src.left;
  *t = m_src.top;
  *w = m_src.right - m_src.left;
  *h = m_src.bottom - m_src.top;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::SetDefaultSourcePosition() {
  m_src = RECT{0, 0, m_header.biWidth, m_header.biHeight};
  return S_OK;
}

STDMETHODIMP CVideoRenderer::SetDestinationPosition(LONG l, LONG t, LONG w, LONG h) {
  if (w <= 0 || h <= 0) return E_INVALIDARG;
  m_dst = RECT{l, t, l + w, t + h};
  return S_OK;
}

STDMETHODIMP CVideoRenderer::GetDestinationPosition(LONG* l, LONG* t, LONG* w, LONG* h) {
  if (!l || !t || !w || !h) return E_POINTER;
  *l = m_dst.left;
  *t = m_dst.top;
  *w = m_dst.right - m_dst.left;
  *h = m_dst.bottom - m_dst.top;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::SetDefaultDestinationPosition() {
  m_dst = RECT{0, 0, m_width, m_height};
  return S_OK;
}

STDMETHODIMP CVideoRenderer::IsUsingDefaultSource() {
  // Compares values, so a rectangle set explicitly to the full picture also counts as the default.
  return m_src.left == 0 && m_src.top == 0 && m_src.right == m_header.biWidth && m_src.bottom == m_header.biHeight
             ? S_OK
             : S_FALSE;
}

STDMETHODIMP CVideoRenderer::IsUsingDefaultDestination() {
  return m_dst.left == 0 && m_dst.top == 0 && m_dst.right == m_width && m_dst.bottom == m_height ? S_OK : S_FALSE;
}

STDMETHODIMP CVideoRenderer::GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) {
  if (!pBufferSize) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_frameLock);
  if (m_lastFrame.empty()) return E_UNEXPECTED;
  const LONG need = LONG(sizeof(BITMAPINFOHEADER) + m_lastFrame.size());
  // Callers ask twice: first with a null image to learn the size, then with a buffer. For 640x480
  // RGB32 the size is 40 + 1,228,800 = 1,228,840 bytes.
  if (!pDIBImage) {
    *pBufferSize = need;
    return S_OK;
  }
  if (*pBufferSize < need) return E_OUTOFMEMORY;
  // Works on a copy, so the stored header keeps the connection's values while the caller gets the
  // true length of this frame.
  BITMAPINFOHEADER h = m_header;
  h.biSizeImage = DWORD(m_lastFrame.size());
  std::memcpy(pDIBImage, &h, sizeof h);
  std::memcpy(reinterpret_cast<BYTE*>(pDIBImage) + sizeof h, m_lastFrame.data(), m_lastFrame.size());
  return S_OK;
}

}  // namespace dsys

// Renderers: the null renderer, the video renderer, on one small base that
// takes samples, tells the graph of the end of the stream and passes seeking
// upstream.
#pragma once

#include <dshow/streams.h>
#include <dshow/system/video_presenter.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace dsys {

class CRendererBase;

// The input pin holds the filter pointer it was built with. The streaming calls it overrides
// (samples, end of stream, flush begin and end) each have a non-virtual method of the same name on
// CRendererBase, so a change to one signature has to be matched in the other.
class CRendererInputPin : public CBaseInputPin {
 public:
  CRendererInputPin(CRendererBase* filter, CCritSec* lock, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

 private:
  // A plain pointer with no reference taken: the pin is a member of the renderer, so the two are
  // destroyed together, and a counted reference from a member to its owner would keep the filter
  // alive for good.
  CRendererBase* m_pRenderer;
};

// Common half of the renderers. A derived class must supply CheckMediaType and may override
// OnSetMediaType and Render, whose defaults accept the type and do nothing with the sample. The
// realTime argument decides whether samples are held until they are due.
class CRendererBase : public CBaseFilter, public IAMFilterMiscFlags {
 public:
  CRendererBase(LPCTSTR name, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr, bool realTime);
  ~CRendererBase() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) GetMiscFlags() override;

  int GetPinCount() override { return 1; }
  // Index 0 is the one pin; other indexes, negative ones included, give null, in step with the
  // count of 1 above. The pointer is to a member and no reference is added for the caller.
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
  virtual HRESULT OnSetMediaType(const CMediaType* pmt) { return S_OK; }
  // The empty default is what the null renderer runs on: it does not override Render, so its
  // samples are taken and dropped.
  virtual void Render(IMediaSample* sample) {}

  HRESULT Receive(IMediaSample* sample);
  void EndOfStream();
  void BeginFlush();
  void EndFlush();

 protected:
  // Declared before m_pin on purpose of order: members are built in declaration order and
  // destroyed in reverse, so the lock exists before the pin that takes a CCritSec pointer and
  // outlives it.
  CCritSec m_lock;
  CRendererInputPin m_pin;

 private:
  // Waits until the sample is due (real-time renderers) or the wait is cut short.
  bool WaitUntilDue(IMediaSample* sample);

  bool m_realTime;
  IUnknown* m_pPosition = nullptr;
  // Separate from m_lock because std::condition_variable waits only on a std::unique_lock of a
  // std::mutex, which a CCritSec cannot provide. Code that changes what the waiter tests has to do
  // so under this mutex and then notify m_wake, or a wake-up can be lost.
  std::mutex m_waitLock;
  std::condition_variable m_wake;
  bool m_flushing = false;
  bool m_eosPending = false;
  bool m_eosSent = false;
};

// Takes any media type as long as the pointer is not null and passes false for realTime, so
// samples are consumed as fast as they arrive instead of at their time stamps.
class CNullRenderer : public CRendererBase {
 public:
  // A constructor cannot return a result, so failures during construction come back through phr; a
  // non-null object alone does not mean success.
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) { return new CNullRenderer(pUnk, phr); }
  CNullRenderer(LPUNKNOWN pUnk, HRESULT* phr) : CRendererBase("Null Renderer", pUnk, CLSID_NullRenderer, phr, false) {}
  HRESULT CheckMediaType(const CMediaType* pmt) override { return pmt ? S_OK : E_POINTER; }
};

// Adds the window and picture interfaces to the base renderer. Many properties are plain stored
// values answered through Get, while the four single-coordinate setters go through
// SetWindowPosition so that a move or resize has one path.
class CVideoRenderer : public CRendererBase, public IVideoWindow, public IBasicVideo {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) { return new CVideoRenderer(pUnk, phr); }
  CVideoRenderer(LPUNKNOWN pUnk, HRESULT* phr);
  ~CVideoRenderer() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT OnSetMediaType(const CMediaType* pmt) override;
  void Render(IMediaSample* sample) override;

  // IVideoWindow and IBasicVideo both derive from IDispatch, so the class inherits its methods
  // twice; one set of definitions here overrides both.
  SELVANE_DISPATCH_NOT_IMPLEMENTED
  // IVideoWindow
  STDMETHODIMP put_Caption(BSTR) override { return S_OK; }
  STDMETHODIMP get_Caption(BSTR* p) override;
  STDMETHODIMP put_WindowStyle(LONG WindowStyle) override;
  STDMETHODIMP get_WindowStyle(LONG* p) override;
  STDMETHODIMP put_WindowStyleEx(LONG v) override { m_styleEx = v; return S_OK; }
  STDMETHODIMP get_WindowStyleEx(LONG* p) override { return Get(p, m_styleEx); }
  STDMETHODIMP put_AutoShow(LONG v) override { m_autoShow = v; return S_OK; }
  STDMETHODIMP get_AutoShow(LONG* p) override { return Get(p, m_autoShow); }
  STDMETHODIMP put_WindowState(LONG v) override { m_windowState = v; return S_OK; }
  STDMETHODIMP get_WindowState(LONG* p) override { return Get(p, m_windowState); }
  STDMETHODIMP put_BackgroundPalette(LONG) override { return S_OK; }
  STDMETHODIMP get_BackgroundPalette(LONG* p) override { return Get(p, OAFALSE); }
  STDMETHODIMP put_Visible(LONG Visible) override;
  // Automation booleans are not C++ ones: true goes out as OATRUE, which is -1, so callers should
  // compare with OAFALSE and not with 1.
  STDMETHODIMP get_Visible(LONG* p) override { return Get(p, m_visible ? OATRUE : OAFALSE); }
  // Changes one coordinate and repeats the other three from the fields. With a window at 10,20 of
  // size 320x240, put_Left(50) becomes SetWindowPosition(50, 20, 320, 240). put_Top, put_Width and
  // put_Height work the same way.
  STDMETHODIMP put_Left(LONG v) override { return SetWindowPosition(v, m_top, m_width, m_height); }
  STDMETHODIMP get_Left(LONG* p) override { return Get(p, m_left); }
  STDMETHODIMP put_Width(LONG v) override { return SetWindowPosition(m_left, m_top, v, m_height); }
  STDMETHODIMP get_Width(LONG* p) override { return Get(p, m_width); }
  STDMETHODIMP put_Top(LONG v) override { return SetWindowPosition(m_left, v, m_width, m_height); }
  STDMETHODIMP get_Top(LONG* p) override { return Get(p, m_top); }
  STDMETHODIMP put_Height(LONG v) override { return SetWindowPosition(m_left, m_top, m_width, v); }
  STDMETHODIMP get_Height(LONG* p) override { return Get(p, m_height); }
  STDMETHODIMP put_Owner(OAHWND Owner) override;
  STDMETHODIMP get_Owner(OAHWND* p) override;
  STDMETHODIMP put_MessageDrain(OAHWND Drain) override;
  STDMETHODIMP get_MessageDrain(OAHWND* p) override;
  STDMETHODIMP get_BorderColor(LONG* p) override { return Get(p, m_border); }
  STDMETHODIMP put_BorderColor(LONG v) override { m_border = v; return S_OK; }
  STDMETHODIMP get_FullScreenMode(LONG* p) override { return Get(p, OAFALSE); }
  // Refuses either value, and the getter above reports OAFALSE to match: there is no full-screen
  // state to keep.
  STDMETHODIMP put_FullScreenMode(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP SetWindowForeground(LONG Focus) override;
  STDMETHODIMP NotifyOwnerMessage(OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) override;
  STDMETHODIMP SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
  STDMETHODIMP GetWindowPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
  // The smallest and the largest ideal size are both the video's own size, so a caller that clamps
  // between them ends up at exactly that size.
  STDMETHODIMP GetMinIdealImageSize(LONG* pWidth, LONG* pHeight) override { return GetVideoSize(pWidth, pHeight); }
  STDMETHODIMP GetMaxIdealImageSize(LONG* pWidth, LONG* pHeight) override { return GetVideoSize(pWidth, pHeight); }
  // Answers with the present window rectangle; no separate restore rectangle is kept.
  STDMETHODIMP GetRestorePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override {
    return GetWindowPosition(pLeft, pTop, pWidth, pHeight);
  }
  STDMETHODIMP HideCursor(LONG) override { return S_OK; }
  STDMETHODIMP IsCursorHidden(LONG* p) override { return Get(p, OAFALSE); }

  // IBasicVideo
  STDMETHODIMP get_AvgTimePerFrame(REFTIME* p) override;
  STDMETHODIMP get_BitRate(LONG* p) override;
  STDMETHODIMP get_BitErrorRate(LONG* p) override { return Get(p, 0); }
  STDMETHODIMP get_VideoWidth(LONG* p) override;
  STDMETHODIMP get_VideoHeight(LONG* p) override;
  STDMETHODIMP put_SourceLeft(LONG v) override { m_src.left = v; return S_OK; }
  STDMETHODIMP get_SourceLeft(LONG* p) override { return Get(p, m_src.left); }
  // The rectangle stores edges, not sizes, so a width is kept as right = left + v. With left at 20
  // and v at 300, right becomes 320 and get_SourceWidth gives back 320 - 20 = 300. Heights and the
  // destination rectangle follow the same scheme.
  STDMETHODIMP put_SourceWidth(LONG v) override { m_src.right = m_src.left + v; return S_OK; }
  STDMETHODIMP get_SourceWidth(LONG* p) override { return Get(p, m_src.right - m_src.left); }
  STDMETHODIMP put_SourceTop(LONG v) override { m_src.top = v; return S_OK; }
  STDMETHODIMP get_SourceTop(LONG* p) override { return Get(p, m_src.top); }
  STDMETHODIMP put_SourceHeight(LONG v) override { m_src.bottom = m_src.top + v; return S_OK; }
  STDMETHODIMP get_SourceHeight(LONG* p) override { return Get(p, m_src.bottom - m_src.top); }
  STDMETHODIMP put_DestinationLeft(LONG v) override { m_dst.left = v; return S_OK; }
  STDMETHODIMP get_DestinationLeft(LONG* p) override { return Get(p, m_dst.left); }
  STDMETHODIMP put_DestinationWidth(LONG v) override { m_dst.right = m_dst.left + v; return S_OK; }
  STDMETHODIMP get_DestinationWidth(LONG* p) override { return Get(p, m_dst.right - m_dst.left); }
  STDMETHODIMP put_DestinationTop(LONG v) override { m_dst.top = v; return S_OK; }
  STDMETHODIMP get_DestinationTop(LONG* p) override { return Get(p, m_dst.top); }
  STDMETHODIMP put_DestinationHeight(LONG v) override { m_dst.bottom = m_dst.top + v; return S_OK; }
  STDMETHODIMP get_DestinationHeight(LONG* p) override { return Get(p, m_dst.bottom - m_dst.top); }
  STDMETHODIMP SetSourcePosition(LONG l, LONG t, LONG w, LONG h) override;
  STDMETHODIMP GetSourcePosition(LONG* l, LONG* t, LONG* w, LONG* h) override;
  STDMETHODIMP SetDefaultSourcePosition() override;
  STDMETHODIMP SetDestinationPosition(LONG l, LONG t, LONG w, LONG h) override;
  STDMETHODIMP GetDestinationPosition(LONG* l, LONG* t, LONG* w, LONG* h) override;
  STDMETHODIMP SetDefaultDestinationPosition() override;
  STDMETHODIMP GetVideoSize(LONG* pWidth, LONG* pHeight) override;
  // Fails for any range and leaves the output arguments untouched.
  STDMETHODIMP GetVideoPaletteEntries(LONG, LONG, LONG*, LONG*) override { return VFW_E_NO_PALETTE_AVAILABLE_; }
  STDMETHODIMP GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) override;
  STDMETHODIMP IsUsingDefaultSource() override;
  STDMETHODIMP IsUsingDefaultDestination() override;

  // Frames shown so far (for tests and the headless case).
  LONG FramesRendered() const { return m_frames; }

 private:
  // The top bit is set, so FAILED() is true for it.
  static constexpr HRESULT VFW_E_NO_PALETTE_AVAILABLE_ = SELVANE_HR(0x80040280);
  // Shared body of the simple getters: a null pointer gives E_POINTER, otherwise the value is
  // stored. T is deduced from both arguments, so the value must have exactly the type p points to;
  // passing an integer literal for a REFTIME pointer would not compile.
  template <class T>
  static HRESULT Get(T* p, T v) {
    if (!p) return E_POINTER;
    *p = v;
    return S_OK;
  }

  // The renderer is the sole owner, so the presenter goes away with the filter.
  std::unique_ptr<IVideoPresenter> m_presenter;
  std::mutex m_frameLock;
  // Owns its bytes, so the contents do not depend on a sample whose buffer has gone back to the
  // allocator.
  std::vector<BYTE> m_lastFrame;
  BITMAPINFOHEADER m_header{};
  // In 100 ns units, while get_AvgTimePerFrame hands out a REFTIME in seconds: 400000 here
  // corresponds to 0.04 s, or 25 frames a second.
  REFERENCE_TIME m_avgTimePerFrame = 0;
  LONG m_style = 0, m_styleEx = 0, m_autoShow = OATRUE, m_windowState = 0, m_border = 0;
  bool m_visible = false;
  LONG m_left = 0, m_top = 0, m_width = 0, m_height = 0;
  OAHWND m_owner = 0, m_drain = 0;
  RECT m_src{}, m_dst{};
  LONG m_frames = 0;
};

}  // namespace dsys

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

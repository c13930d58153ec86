// CPosPassThru: IMediaSeeking and IMediaPosition of a filter that passes every
// call upstream, to the pin connected to its input pin. Transform filters hand
// it out from their output pin.
#pragma once

#include <dshow/base/unknown.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Serves seeking for a filter that keeps no position of its own, by two routes to the same
// upstream pin. IMediaSeeking calls find their peer through GetPeerSeeking and IMediaPosition
// calls through GetPeer, so a request climbs the chain filter by filter until one answers it
// itself. Each helper hands over a reference that has to be released after the forwarded call.
// CUnknown supplies the reference count and the link to an outer object, which lets an output pin
// hold an instance as part of itself.
class CPosPassThru : public CUnknown, public IMediaSeeking, public IMediaPosition {
 public:
  // pPin: this filter's input pin (not referenced).
  CPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin);
  // Both interfaces bring their own IUnknown base; these overrides serve both and send them to
  // GetOwner(), so an aggregated instance shares the outer object's identity and count.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // IMediaPosition derives from IDispatch, whose four pure methods would otherwise leave this
  // class abstract.
  SELVANE_DISPATCH_NOT_IMPLEMENTED

  // IMediaSeeking
  STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
  STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
  STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source, const GUID* pSourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  STDMETHODIMP SetRate(double dRate) override;
  STDMETHODIMP GetRate(double* pdRate) override;
  STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

  // IMediaPosition (seconds)
  STDMETHODIMP get_Duration(REFTIME* plength) override;
  STDMETHODIMP put_CurrentPosition(REFTIME llTime) override;
  STDMETHODIMP get_CurrentPosition(REFTIME* pllTime) override;
  STDMETHODIMP get_StopTime(REFTIME* pllTime) override;
  STDMETHODIMP put_StopTime(REFTIME llTime) override;
  STDMETHODIMP get_PrerollTime(REFTIME* pllTime) override;
  STDMETHODIMP put_PrerollTime(REFTIME llTime) override;
  STDMETHODIMP put_Rate(double dRate) override;
  STDMETHODIMP get_Rate(double* pdRate) override;
  STDMETHODIMP CanSeekForward(LONG* pCanSeekForward) override;
  STDMETHODIMP CanSeekBackward(LONG* pCanSeekBackward) override;

 protected:
  // The upstream pin's interface with a reference, or E_NOTIMPL / VFW_E_NOT_CONNECTED.
  HRESULT GetPeerSeeking(IMediaSeeking** ppMS);
  HRESULT GetPeer(IMediaPosition** ppMP);
  // Borrowed: the filter has to keep its input pin alive as long as this object, and must not
  // expect a Release from here.
  IPin* m_pPin;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

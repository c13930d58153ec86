/*
 * Forwards position and seeking calls to the pin at the other end of m_pPin's connection, so a
 * filter can answer them without tracking any times itself. No peer is cached: a forwarded call
 * looks it up through GetPeerSeeking or GetPeer, uses it once and releases it, so a new connection
 * takes effect on the next call. IMediaSeeking calls cross unchanged, while IMediaPosition calls
 * can fall back to IMediaSeeking, with seconds converted to 100-nanosecond units. With no
 * connection, or no usable interface on the peer, the result is E_NOTIMPL.
 */
#include <dshow/base/seeking.h>

// A constructor has no return value, so a null pPin is reported through phr alone. The lookups
// need a valid m_pPin; do not use an object built with that error.
CPosPassThru::CPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CUnknown(pName, pUnk, phr), m_pPin(pPin) {
  if (!pPin && phr) *phr = E_POINTER;
}

STDMETHODIMP CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  // IMediaPosition derives from IDispatch, so one pointer serves both. The cast picks the base
  // whose vtable matches the interface asked for.
  if (riid == IID_IMediaPosition || riid == IID_IDispatch)
    return GetInterface(static_cast<IMediaPosition*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// On success the caller owns a reference in *ppMS and must release it; on failure *ppMS is null.
// Whatever error the inner calls gave, the caller sees E_NOTIMPL.
HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** ppMS) {
  *ppMS = nullptr;
  IPin* peer = nullptr;
  HRESULT hr = m_pPin->ConnectedTo(&peer);
  if (FAILED(hr) || !peer) return E_NOTIMPL;
  hr = peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(ppMS));
  // Released before the query result is examined, so both outcomes drop the pin reference; the
  // interface obtained carries its own.
  peer->Release();
  if (FAILED(hr) || !*ppMS) {
    *ppMS = nullptr;
    return E_NOTIMPL;
  }
  return S_OK;
}

// Same contract as GetPeerSeeking, but failure is not final here: SELVANE_PASS_POSITION takes it
// as the cue to try IMediaSeeking.
HRESULT CPosPassThru::GetPeer(IMediaPosition** ppMP) {
  *ppMP = nullptr;
  IPin* peer = nullptr;
  HRESULT hr = m_pPin->ConnectedTo(&peer);
  if (FAILED(hr) || !peer) return E_NOTIMPL;
  hr = peer->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(ppMP));
  peer->Release();
  if (FAILED(hr) || !*ppMP) {
    *ppMP = nullptr;
    return E_NOTIMPL;
  }
  return S_OK;
}

// Expands to a whole function body that returns on each path, so nothing may follow it, and
// arguments named ms or hr would clash with its locals. The peer's code is saved before Release
// and returned as is, so S_FALSE survives.
#define SELVANE_PASS_SEEKING(call)            \
  IMediaSeeking* ms = nullptr;                \
  HRESULT hr = GetPeerSeeking(&ms);           \
  if (FAILED(hr)) return hr;                  \
  hr = ms->call;                              \
  ms->Release();                              \
  return hr

STDMETHODIMP CPosPassThru::GetCapabilities(DWORD* p) { SELVANE_PASS_SEEKING(GetCapabilities(p)); }
STDMETHODIMP CPosPassThru::CheckCapabilities(DWORD* p) { SELVANE_PASS_SEEKING(CheckCapabilities(p)); }
STDMETHODIMP CPosPassThru::IsFormatSupported(const GUID* p) { SELVANE_PASS_SEEKING(IsFormatSupported(p)); }
STDMETHODIMP CPosPassThru::QueryPreferredFormat(GUID* p) { SELVANE_PASS_SEEKING(QueryPreferredFormat(p)); }
STDMETHODIMP CPosPassThru::GetTimeFormat(GUID* p) { SELVANE_PASS_SEEKING(GetTimeFormat(p)); }
STDMETHODIMP CPosPassThru::IsUsingTimeFormat(const GUID* p) { SELVANE_PASS_SEEKING(IsUsingTimeFormat(p)); }
STDMETHODIMP CPosPassThru::SetTimeFormat(const GUID* p) { SELVANE_PASS_SEEKING(SetTimeFormat(p)); }
STDMETHODIMP CPosPassThru::GetDuration(LONGLONG* p) { SELVANE_PASS_SEEKING(GetDuration(p)); }
STDMETHODIMP CPosPassThru::GetStopPosition(LONGLONG* p) { SELVANE_PASS_SEEKING(GetStopPosition(p)); }
STDMETHODIMP CPosPassThru::GetCurrentPosition(LONGLONG* p) { SELVANE_PASS_SEEKING(GetCurrentPosition(p)); }
STDMETHODIMP CPosPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                             const GUID* pSourceFormat) {
  SELVANE_PASS_SEEKING(ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat));
}
STDMETHODIMP CPosPassThru::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
  SELVANE_PASS_SEEKING(SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags));
}
STDMETHODIMP CPosPassThru::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  SELVANE_PASS_SEEKING(GetPositions(pCurrent, pStop));
}
STDMETHODIMP CPosPassThru::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  SELVANE_PASS_SEEKING(GetAvailable(pEarliest, pLatest));
}
STDMETHODIMP CPosPassThru::SetRate(double dRate) { SELVANE_PASS_SEEKING(SetRate(dRate)); }
STDMETHODIMP CPosPassThru::GetRate(double* p) { SELVANE_PASS_SEEKING(GetRate(p)); }
STDMETHODIMP CPosPassThru::GetPreroll(LONGLONG* p) { SELVANE_PASS_SEEKING(GetPreroll(p)); }

// IMediaPosition goes through the peer's IMediaPosition when it has one, else
// through its IMediaSeeking in media time.
#define SELVANE_PASS_POSITION(call, seekingBody) \
  IMediaPosition* mp = nullptr;                  \
  if (SUCCEEDED(GetPeer(&mp))) {                 \
    HRESULT hrp = mp->call;                      \
    mp->Release();                               \
    return hrp;                                  \
  }                                              \
  IMediaSeeking* ms = nullptr;                   \
  HRESULT hr = GetPeerSeeking(&ms);              \
  if (FAILED(hr)) return hr;                     \
  seekingBody;                                   \
  ms->Release();                                 \
  return hr

STDMETHODIMP CPosPassThru::get_Duration(REFTIME* p) {
  if (!p) return E_POINTER;
  // The block is a single macro argument: a comma in it must sit inside parentheses, since braces
  // do not shield it. It must set hr rather than return, or ms would not be released. Here
  // 25000000 units / 1e7 gives 2.5 seconds.
  SELVANE_PASS_POSITION(get_Duration(p), {
    LONGLONG d = 0;
    hr = ms->GetDuration(&d);
    if (SUCCEEDED(hr)) *p = static_cast<double>(d) / 1e7;
  });
}
// In the fallback 1.5 seconds becomes 15000000 units, and the cast drops any fraction of a unit.
// The stop position stays put through AM_SEEKING_NoPositioning.
STDMETHODIMP CPosPassThru::put_CurrentPosition(REFTIME t) {
  SELVANE_PASS_POSITION(put_CurrentPosition(t), {
    LONGLONG v = static_cast<LONGLONG>(t * 1e7);
    hr = ms->SetPositions(&v, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  });
}
STDMETHODIMP CPosPassThru::get_CurrentPosition(REFTIME* p) {
  if (!p) return E_POINTER;
  SELVANE_PASS_POSITION(get_CurrentPosition(p), {
    LONGLONG v = 0;
    hr = ms->GetCurrentPosition(&v);
    if (SUCCEEDED(hr)) *p = static_cast<double>(v) / 1e7;
  });
}
STDMETHODIMP CPosPassThru::get_StopTime(REFTIME* p) {
  if (!p) return E_POINTER;
  SELVANE_PASS_POSITION(get_StopTime(p), {
    LONGLONG v = 0;
    hr = ms->GetStopPosition(&v);
    if (SUCCEEDED(hr)) *p = static_cast<double>(v) / 1e7;
  });
}
STDMETHODIMP CPosPassThru::put_StopTime(REFTIME t) {
  SELVANE_PASS_POSITION(put_StopTime(t), {
    LONGLONG v = static_cast<LONGLONG>(t * 1e7);
    hr = ms->SetPositions(nullptr, AM_SEEKING_NoPositioning, &v, AM_SEEKING_AbsolutePositioning);
  });
}
STDMETHODIMP CPosPassThru::get_PrerollTime(REFTIME* p) {
  if (!p) return E_POINTER;
  SELVANE_PASS_POSITION(get_PrerollTime(p), {
    LONGLONG v = 0;
    hr = ms->GetPreroll(&v);
    if (SUCCEEDED(hr)) *p = static_cast<double>(v) / 1e7;
  });
}
// IMediaSeeking can read the preroll but has no setter, so only a peer with IMediaPosition can
// take this call.
STDMETHODIMP CPosPassThru::put_PrerollTime(REFTIME t) {
  SELVANE_PASS_POSITION(put_PrerollTime(t), { hr = E_NOTIMPL; });
}
STDMETHODIMP CPosPassThru::put_Rate(double r) {
  SELVANE_PASS_POSITION(put_Rate(r), { hr = ms->SetRate(r); });
}
STDMETHODIMP CPosPassThru::get_Rate(double* p) {
  if (!p) return E_POINTER;
  SELVANE_PASS_POSITION(get_Rate(p), { hr = ms->GetRate(p); });
}
// CheckCapabilities returns S_OK only if all requested bits are present, and S_FALSE is a success
// code too, hence the exact comparison. In the fallback any other result, even an error, is
// reported as OAFALSE with S_OK.
STDMETHODIMP CPosPassThru::CanSeekForward(LONG* p) {
  if (!p) return E_POINTER;
  SELVANE_PASS_POSITION(CanSeekForward(p), {
    DWORD caps = AM_SEEKING_CanSeekForwards;
    hr = ms->CheckCapabilities(&caps);
    *p = hr == S_OK ? OATRUE : OAFALSE;
    hr = S_OK;
  });
}
STDMETHODIMP CPosPassThru::CanSeekBackward(LONG* p) {
  if (!p) return E_POINTER;
  SELVANE_PASS_POSITION(CanSeekBackward(p), {
    DWORD caps = AM_SEEKING_CanSeekBackwards;
    hr = ms->CheckCapabilities(&caps);
    *p = hr == S_OK ? OATRUE : OAFALSE;
    hr = S_OK;
  });
}

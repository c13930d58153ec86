/*
 * Ties the two pins to their owning filter, which judges input types, supplies output types and
 * hears of each type that is set. A filter is told of a type only after the pin has stored it, so
 * it can already read it from the pin.
 */
#include <filters/filter_pins.h>

CFilterInPin::CFilterInPin(CTransformFilter* pFilter, HRESULT* phr)
    : CTransformInputPin(nullptr, pFilter, phr, u"In") {}

HRESULT CFilterInPin::CheckMediaType(const CMediaType* pmt) {
  // Judged alone, also while the output is connected.
  return m_pTransformFilter->CheckInputType(pmt);
}

HRESULT CFilterInPin::SetMediaType(const CMediaType* pmt) {
  HRESULT hr = CBasePin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_INPUT, pmt);
}

HRESULT CFilterInPin::CheckConnect(IPin* pPin) {
  HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
  if (FAILED(hr)) return hr;
  // Goes straight to CBaseInputPin, because CTransformInputPin would put the same question to the
  // filter a second time.
  return CBaseInputPin::CheckConnect(pPin);
}

// The string is a fresh allocation that the caller frees with CoTaskMemFree.
STDMETHODIMP CFilterInPin::QueryId(LPWSTR* Id) { return AMGetWideString(u"In", Id); }

// E_NOTIMPL is the agreed answer for a filter whose input pins all feed all its output pins.
STDMETHODIMP CFilterInPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

CFilterOutPin::CFilterOutPin(CTransformFilter* pFilter, HRESULT* phr, FilterOutputTypeCheck check)
    : CTransformOutputPin(nullptr, pFilter, phr, u"Out"), m_check(check) {}

HRESULT CFilterOutPin::CheckMediaType(const CMediaType* pmt) {
  return m_check ? m_check(m_pTransformFilter, pmt) : S_OK;
}

HRESULT CFilterOutPin::SetMediaType(const CMediaType* pmt) {
  CBasePin::SetMediaType(pmt);
  return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmt);
}

HRESULT CFilterOutPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
  return CBaseOutputPin::BreakConnect();
}

HRESULT CFilterOutPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  // Output types are derived from the input's current type, so before that connection the list
  // simply ends, without an error.
  if (!m_pTransformFilter->m_pInput || !m_pTransformFilter->m_pInput->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
}

STDMETHODIMP CFilterOutPin::QueryId(LPWSTR* Id) { return AMGetWideString(u"Out", Id); }

STDMETHODIMP CFilterOutPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

// The pins "In" and "Out" that the transform filters share instead of the
// base classes' default transform pins. The input judges a type by the
// filter's CheckInputType alone; the output offers types only while the input
// is connected and accepts what its library's check says.
#pragma once

#include <dshow/streams.h>

#include <new>
#include <utility>

class CFilterInPin : public CTransformInputPin {
 public:
  CFilterInPin(CTransformFilter* pFilter, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT CheckConnect(IPin* pPin) override;
  STDMETHODIMP QueryId(LPWSTR* Id) override;
  STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
};

// The output pin's type test of one library; null accepts every type.
typedef HRESULT (*FilterOutputTypeCheck)(CTransformFilter* pFilter, const CMediaType* pmt);

class CFilterOutPin : public CTransformOutputPin {
 public:
  CFilterOutPin(CTransformFilter* pFilter, HRESULT* phr, FilterOutputTypeCheck check = nullptr);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT BreakConnect() override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  STDMETHODIMP QueryId(LPWSTR* Id) override;
  STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;

 private:
  FilterOutputTypeCheck m_check;
};

// Makes a pin for a filter's constructor while *phr still reports success:
// E_OUTOFMEMORY when it cannot be allocated, and a pin whose constructor
// reported a failure is deleted again; null in both cases.
template <class Pin, class... Args>
Pin* CreateFilterPin(CTransformFilter* pFilter, HRESULT* phr, Args&&... args) {
  if (FAILED(*phr)) return nullptr;
  Pin* pin = new (std::nothrow) Pin(pFilter, phr, std::forward<Args>(args)...);
  if (!pin) {
    *phr = E_OUTOFMEMORY;
    return nullptr;
  }
  if (FAILED(*phr)) {
    delete pin;
    return nullptr;
  }
  return pin;
}

// Shared pieces of the framework's own objects (not part of the public API).
#pragma once

#include <dshow/streams.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace dshow_internal {

std::string ToUtf8(LPCWSTR text);
std::u16string ToU16(const char* utf8);
std::u16string U16(LPCWSTR text);

// One filter as the mapper knows it.
struct PinRecord {
  DWORD flags = 0;  // REG_PINFLAG_*
  std::vector<std::pair<GUID, GUID>> types;
  GUID category = GUID_NULL;
};
struct FilterRecord {
  CLSID clsid = GUID_NULL;
  std::u16string name;
  DWORD merit = 0;
  CLSID category = GUID_NULL;
  std::vector<PinRecord> pins;
  bool platform = false;  // known from memory, not from the registry
};

FilterRecord RecordFromRegFilter2(REFCLSID clsid, LPCWSTR name, const REGFILTER2* rf2, REFCLSID category);
// Every filter the mapper knows: platform filters first, then registered ones.
std::vector<FilterRecord> AllFilters();
// A moniker whose bag holds FriendlyName and CLSID, binding to the class.
HRESULT MakeFilterMoniker(REFCLSID clsid, const std::u16string& name, IMoniker** ppMoniker);
HRESULT MakeMonikerEnum(const std::vector<IMoniker*>& monikers, IEnumMoniker** ppEnum);

// Creates T (a CUnknown) for a built-in class and asks it for riid.
template <class T>
HRESULT CreatePlatformObject(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  HRESULT hr = S_OK;
  T* obj = new (std::nothrow) T(outer, &hr);
  if (!obj) return E_OUTOFMEMORY;
  obj->NonDelegatingAddRef();
  if (SUCCEEDED(hr)) hr = obj->NonDelegatingQueryInterface(riid, ppv);
  obj->NonDelegatingRelease();
  return hr;
}

// The system reference clock (one per process, referenced for the caller).
HRESULT GetSystemClock(IReferenceClock** ppClock);

// The hook that posts notify-window messages.
BOOL PostNotify(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace dshow_internal

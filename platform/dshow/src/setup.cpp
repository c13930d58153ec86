// Registration of filter libraries: the class keys under HKEY_CLASSES_ROOT and
// the filter mapper's entries.
#include <dshow/base/setup.h>
#include <dshow/base/filter.h>

#include <string>
#include <vector>

#if __has_include(<win32/registry.h>)
#include <win32/guid.h>
#include <win32/registry.h>
#include <win32/text.h>
#define SELVANE_DSHOW_HAVE_REGISTRY 1
#endif

// Adds or removes one filter in CLSID_LegacyAmFilterCategory. Both directions must name the same
// category and a null instance, or the removal would look for a different entry than the one
// registered.
HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* psetupdata, IFilterMapper2* pIFM2, BOOL bRegister) {
  if (!psetupdata || !pIFM2) return E_POINTER;
  if (!bRegister) {
    HRESULT hr = pIFM2->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *psetupdata->clsID);
    // Nothing to remove is not an error when unregistering.
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) hr = S_OK;
    return hr;
  }
  REGFILTER2 rf2{};
  // Version 1 selects the REGFILTER2 layout that describes pins through cPins and rgPins. The pin
  // array is not copied here; rgPins points into the setup data.
  rf2.dwVersion = 1;
  rf2.dwMerit = psetupdata->dwMerit;
  rf2.cPins = psetupdata->nPins;
  rf2.rgPins = psetupdata->lpPin;
  return pIFM2->RegisterFilter(*psetupdata->clsID, psetupdata->strName, nullptr, &CLSID_LegacyAmFilterCategory,
                               nullptr, &rf2);
}

#ifdef SELVANE_DSHOW_HAVE_REGISTRY
namespace {

std::string Narrow(LPCWSTR w) { return w ? WideToUtf8(std::u16string_view(w)) : std::string(); }

// Turns a Win32 status into an HRESULT, so that FAILED works on it: ERROR_ACCESS_DENIED, 5,
// becomes 0x80070005.
HRESULT FromStatus(LSTATUS s) { return s == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(s)); }

// A null name writes the key's default value. The size of a REG_SZ value includes the terminating
// null, so "Both" is stored as 5 bytes.
HRESULT SetString(HKEY key, const char* name, const std::string& value) {
  return FromStatus(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>(value.size() + 1)));
}

// Each step runs only if the one before succeeded, and the first error is returned after the open
// keys are closed. Values already written stay, and an existing key is opened and overwritten.
HRESULT RegisterClassKey(const char* libraryPath, const CFactoryTemplate& t) {
  std::string key = "CLSID\\" + GuidToString(*t.m_ClsID);
  HKEY hkey = nullptr;
  HRESULT hr = FromStatus(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                          KEY_WRITE, nullptr, &hkey, nullptr));
  if (FAILED(hr)) return hr;
  hr = SetString(hkey, nullptr, Narrow(t.m_Name));
  HKEY inproc = nullptr;
  if (SUCCEEDED(hr))
    hr = FromStatus(RegCreateKeyExA(hkey, "InprocServer32", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                                    &inproc, nullptr));
  if (SUCCEEDED(hr)) {
    hr = SetString(inproc, nullptr, libraryPath);
    if (SUCCEEDED(hr)) hr = SetString(inproc, "ThreadingModel", "Both");
    RegCloseKey(inproc);
  }
  RegCloseKey(hkey);
  return hr;
}

HRESULT UnregisterClassKey(const CFactoryTemplate& t) {
  std::string key = "CLSID\\" + GuidToString(*t.m_ClsID);
  LSTATUS s = RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str());
  // A missing key counts as removed, so unregistering twice succeeds.
  if (s == ERROR_FILE_NOT_FOUND) return S_OK;
  return FromStatus(s);
}

}  // namespace
#endif

// Handles the templates in order and stops at the first failure, leaving earlier ones as already
// changed. COM must be initialised on the calling thread for the mapper to be created. libraryPath
// is used only when registering.
HRESULT DShowRegisterServer(const char* libraryPath, const CFactoryTemplate* templates, int count, BOOL bRegister) {
#ifdef SELVANE_DSHOW_HAVE_REGISTRY
  if (!templates || count < 0) return E_POINTER;
  CComPtr<IFilterMapper2> mapper;
  HRESULT hr = mapper.CoCreateInstance(CLSID_FilterMapper2);
  if (FAILED(hr)) return hr;
  for (int i = 0; i < count; ++i) {
    const CFactoryTemplate& t = templates[i];
    if (bRegister) {
      hr = RegisterClassKey(libraryPath, t);
      if (FAILED(hr)) return hr;
      // Templates without filter setup data get a class key but no mapper entry.
      if (t.m_pAMovieSetup_Filter) {
        hr = AMovieSetupRegisterFilter2(t.m_pAMovieSetup_Filter, mapper, TRUE);
        if (FAILED(hr)) return hr;
      }
    } else {
      // The mapper's entry goes first, then the class key with all below it.
      if (t.m_pAMovieSetup_Filter) {
        hr = AMovieSetupRegisterFilter2(t.m_pAMovieSetup_Filter, mapper, FALSE);
        if (FAILED(hr)) return hr;
      }
      hr = UnregisterClassKey(t);
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
#else
  (void)libraryPath;
  (void)templates;
  (void)count;
  (void)bRegister;
  return E_NOTIMPL;
#endif
}

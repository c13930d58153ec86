// The system device enumerator: categories filled by the platform's modules
// (DShowRegisterDevice) and the mapper's filters of the same category.
#include "internal.h"

using namespace dshow_internal;

namespace {

// One registered device. Category and clsid together form the key, which DShowRegisterDevice keeps
// unique.
struct Device {
  GUID category;
  CLSID clsid;
  std::u16string name;
  DWORD merit;
};

// The lock and the list are function-local statics, built on first use, so static initializers
// elsewhere can register devices whatever order they run in.
std::mutex& DeviceLock() {
  static std::mutex m;
  return m;
}
std::vector<Device>& Devices() {
  static std::vector<Device> v;
  return v;
}

class CSystemDeviceEnum : public CUnknown, public ICreateDevEnum {
 public:
  CSystemDeviceEnum(LPUNKNOWN outer, HRESULT* phr) : CUnknown("System device enumerator", outer, phr) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_ICreateDevEnum) return GetInterface(static_cast<ICreateDevEnum*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  // Merges registered devices with the mapper's filters of one category and wraps the result as
  // monikers. An empty category yields S_FALSE and a null enumerator, so callers must not test
  // with SUCCEEDED alone.
  STDMETHODIMP CreateClassEnumerator(REFCLSID category, IEnumMoniker** ppEnum, DWORD) override {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    std::vector<std::pair<CLSID, std::u16string>> entries;
    {
      // Entries are copied out so that the lock is not held while filters are listed and monikers
      // made.
      std::lock_guard<std::mutex> lock(DeviceLock());
      for (const Device& d : Devices())
        if (d.category == category) entries.emplace_back(d.clsid, d.name);
    }
    for (const FilterRecord& f : AllFilters()) {
      if (f.category != category) continue;
      // A clsid found in both sources appears once, under the device's name, because devices were
      // added first.
      bool known = false;
      for (const auto& e : entries)
        if (e.first == f.clsid) known = true;
      if (!known) entries.emplace_back(f.clsid, f.name);
    }
    if (entries.empty()) return S_FALSE;
    std::vector<IMoniker*> monikers;
    HRESULT hr = S_OK;
    for (const auto& e : entries) {
      IMoniker* m = nullptr;
      hr = MakeFilterMoniker(e.first, e.second, &m);
      if (FAILED(hr)) break;
      monikers.push_back(m);
    }
    if (SUCCEEDED(hr)) hr = MakeMonikerEnum(monikers, ppEnum);
    // Drops this function's references on success and failure alike, including monikers made
    // before a break.
    for (IMoniker* m : monikers) m->Release();
    return hr;
  }
};

struct Registration {
  Registration() {
    CoRegisterPlatformClass(CLSID_SystemDeviceEnum, "System Device Enumerator",
                            &CreatePlatformObject<CSystemDeviceEnum>);
    CoRegisterPlatformClass(CLSID_MemoryAllocator, "Memory Allocator",
                            [](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
                              if (!ppv) return E_POINTER;
                              *ppv = nullptr;
                              // COM requires an aggregating object to ask for IUnknown first, as
                              // it needs the inner object's non-delegating one.
                              if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
                              HRESULT hr = S_OK;
                              auto* a = new (std::nothrow) CMemAllocator("CMemAllocator", outer, &hr);
                              if (!a) return E_OUTOFMEMORY;
                              // Holds the object during the query. The release below then destroys
                              // it if the query failed, or leaves just the caller's reference.
                              a->NonDelegatingAddRef();
                              if (SUCCEEDED(hr)) hr = a->NonDelegatingQueryInterface(riid, ppv);
                              a->NonDelegatingRelease();
                              return hr;
                            });
  }
} g_registration;

}  // namespace

// Registering the same pair again updates its name and merit in place, so it keeps its position in
// the enumeration.
void DShowRegisterDevice(REFCLSID category, REFCLSID clsid, const char* friendlyName, DWORD merit) {
  std::lock_guard<std::mutex> lock(DeviceLock());
  for (Device& d : Devices()) {
    if (d.category == category && d.clsid == clsid) {
      d.name = ToU16(friendlyName);
      d.merit = merit;
      return;
    }
  }
  Devices().push_back(Device{category, clsid, ToU16(friendlyName), merit});
}

void DShowUnregisterDevice(REFCLSID category, REFCLSID clsid) {
  std::lock_guard<std::mutex> lock(DeviceLock());
  auto& v = Devices();
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it->category == category && it->clsid == clsid) {
      // The erase invalidates the iterator, so the loop must end here; keys are unique, so there
      // is no second match to find. An unknown pair is ignored.
      v.erase(it);
      return;
    }
  }
}

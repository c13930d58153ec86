// Exports of a filter library: one class factory per entry of its g_Templates.
// Everything here is private to the library except the Dll* entry points.
#include <dshow/dllentry.h>

#include <cstdlib>

#include <dlfcn.h>

#include <atomic>
#include <new>

namespace {

std::atomic<LONG> g_objects{0};  // this library's live objects
std::atomic<LONG> g_locks{0};    // this library's server locks

class ClassFactory : public IClassFactory {
 public:
  // A factory counts as a live object, so holding one keeps DllCanUnloadNow at S_FALSE.
  explicit ClassFactory(const CFactoryTemplate* templ) : m_templ(templ) { ++g_objects; }
  virtual ~ClassFactory() { --g_objects; }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_ref); }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because m_ref no longer exists after the delete.
    LONG r = --m_ref;
    if (r == 0) delete this;
    return static_cast<ULONG>(r);
  }

  STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An aggregating outer object must ask for IUnknown, since it needs the inner object's own
    // non-delegating one.
    if (pUnkOuter && riid != IID_IUnknown) return E_NOINTERFACE;
    HRESULT hr = S_OK;
    // g_objects is the creation counter just during the template call. The previous one is
    // restored before any return, so later creations elsewhere don't use this library's count.
    std::atomic<LONG>* previous = DShowSetCreationCounter(&g_objects);
    CUnknown* obj = m_templ->CreateInstance(pUnkOuter, &hr);
    DShowSetCreationCounter(previous);
    // With no object and hr still S_OK, the caller gets E_OUTOFMEMORY rather than a success with a
    // null pointer.
    if (!obj) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr)) {
      // No reference has been taken yet, so the object is deleted directly.
      delete obj;
      return hr;
    }
    // Holds the object during the query; if the interface is refused, the release below destroys
    // it. The non-delegating calls act on the object itself even when it is aggregated.
    obj->NonDelegatingAddRef();
    hr = obj->NonDelegatingQueryInterface(riid, ppv);
    obj->NonDelegatingRelease();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL fLock) override {
    if (fLock)
      ++g_locks;
    else
      --g_locks;
    return S_OK;
  }

 private:
  const CFactoryTemplate* m_templ;
  std::atomic<LONG> m_ref{1};
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv) {
  if (!pv) return E_POINTER;
  *pv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
  for (int i = 0; i < g_cTemplates; ++i) {
    if (g_Templates[i].IsClassID(rClsID)) {
      // The factory is born with one reference, which passes to the caller without an AddRef.
      auto* factory = new (std::nothrow) ClassFactory(&g_Templates[i]);
      if (!factory) return E_OUTOFMEMORY;
      *pv = static_cast<IClassFactory*>(factory);
      return S_OK;
    }
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return (g_objects.load() == 0 && g_locks.load() == 0) ? S_OK : S_FALSE;
}

HRESULT AMovieDllRegisterServer2(BOOL bRegister) {
  Dl_info info{};
  // The address of a variable in this library makes dladdr report this library and not the host
  // program.
  if (!dladdr(reinterpret_cast<void*>(&g_cTemplates), &info) || !info.dli_fname) return E_FAIL;
  // dladdr names the library as it was loaded; the registry wants its full path.
  char resolved[4096];
  // If the path can't be resolved, the name as loaded is registered instead.
  const char* path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
  return DShowRegisterServer(path, g_Templates, g_cTemplates, bRegister);
}

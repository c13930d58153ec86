/*
 * Serves one COM class whose objects answer a fixed number, and writes or removes its own registry
 * entries. A client reaches it through DllGetClassObject, which hands out the static factory; the
 * factory then creates heap objects that delete themselves on their last release. Two counters,
 * one for live objects and one for factory references and server locks, decide whether
 * DllCanUnloadNow lets the library go.
 */
#include "test_plugin.h"

#include <win32/guid.h>
#include <win32/module.h>
#include <win32/registry.h>

#include <atomic>
#include <string>

namespace {

std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

class AnswerObject final : public ITestAnswer {
 public:
  AnswerObject() { ++g_objects; }
  ~AnswerObject() { --g_objects; }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_ITestAnswer) {
      *ppv = static_cast<ITestAnswer*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }
  STDMETHODIMP Answer(LONG* value) override { return *value = 42, S_OK; }

 private:
  std::atomic<ULONG> refs_{1};
};

class Factory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is static and is never deleted, so its references count as server locks: a client
  // still holding it keeps the library loaded. The returned 2 and 1 are fixed values, not real
  // counts.
  STDMETHODIMP_(ULONG) AddRef() override { return ++g_locks, 2; }
  STDMETHODIMP_(ULONG) Release() override { return --g_locks, 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* a = new AnswerObject;
    // The new object starts at one reference. A successful query makes it 2 and the release leaves
    // the caller's 1; a refused interface makes the release drop it to 0, which deletes it.
    HRESULT hr = a->QueryInterface(riid, ppv);
    a->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    lock ? ++g_locks : --g_locks;
    return S_OK;
  }
};
Factory g_factory;

std::string ClassKey() { return "CLSID\\" + GuidToString(CLSID_TestPlugin); }

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (clsid != CLSID_TestPlugin) return *ppv = nullptr, CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

STDAPI DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() {
  HMODULE self = nullptr;
  char path[4096];
  // Looks the module up by an address inside it, so no file name is needed. The reference count is
  // left unchanged, so there is no handle to free.
  if (!GetModuleHandleEx(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&DllRegisterServer), &self) ||
      !GetModuleFileName(self, path, sizeof path))
    return E_FAIL;
  HKEY key = nullptr, server = nullptr;
  const char name[] = "Test plug-in", model[] = "Both";
  LONG rc = RegCreateKeyEx(HKEY_CLASSES_ROOT, ClassKey().c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  // sizeof counts the terminating null that REG_SZ data needs: 13 bytes for this name.
  if (rc == ERROR_SUCCESS) rc = RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name);
  if (rc == ERROR_SUCCESS) rc = RegCreateKeyEx(key, "InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &server, nullptr);
  if (rc == ERROR_SUCCESS)
    rc = RegSetValueEx(server, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                       static_cast<DWORD>(std::char_traits<char>::length(path) + 1));
  if (rc == ERROR_SUCCESS)
    rc = RegSetValueEx(server, "ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(model), sizeof model);
  // A handle is still null if its key was never opened, so a failure at any step closes just what
  // was opened.
  if (server) RegCloseKey(server);
  if (key) RegCloseKey(key);
  return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
}

STDAPI DllUnregisterServer() {
  LONG rc = RegDeleteTree(HKEY_CLASSES_ROOT, ClassKey().c_str());
  // A key that is already gone counts as success, so unregistering twice works.
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
}

// Initialisation, the built-in class table and libraries named in the registry.
#include <com/com.h>
#include <win32/guid.h>
#include <win32/registry.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include <dlfcn.h>

namespace {

// ---------------------------------------------------------------- initialisation

struct ThreadInit {
  // Successful initialisations not yet undone on this thread; mode has meaning only while this is
  // above zero.
  int count = 0;
  DWORD mode = 0;
};
thread_local ThreadInit t_init;

// ---------------------------------------------------------------- built-in classes

struct PlatformClass {
  std::string name;
  PlatformCreateFn create;
};
struct ClassTable {
  std::mutex mutex;
  std::unordered_map<GUID, PlatformClass> classes;
};
// The table is made on first use, so a static initialiser can register a class whatever order
// modules start in. It is never deleted and stays usable while the process shuts down.
ClassTable& Classes() {
  static ClassTable* table = new ClassTable;  // filled by static initialisers of any module
  return *table;
}

// Copies the function pointer out so that it is called after the lock is gone. The mutex is not
// recursive, and a class that creates another built-in class would otherwise deadlock.
bool FindPlatformClass(REFCLSID clsid, PlatformCreateFn* create) {
  ClassTable& t = Classes();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.classes.find(clsid);
  if (it == t.classes.end()) return false;
  *create = it->second.create;
  return true;
}

// The class object handed out by CoGetClassObject for a built-in class.
class PlatformClassFactory final : public IClassFactory {
 public:
  explicit PlatformClassFactory(PlatformCreateFn create) : create_(create) {}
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
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The creation function itself decides about aggregation and unknown interfaces; outer and
    // riid reach it untouched.
    return create_(outer, riid, ppv);
  }
  // No lock count is needed, since CoFreeUnusedLibraries looks at the library table and not at
  // built-in classes.
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  PlatformCreateFn create_;
  std::atomic<ULONG> refs_{1};
};

// ---------------------------------------------------------------- libraries

struct Library {
  void* handle = nullptr;
  LPFNGETCLASSOBJECT getClassObject = nullptr;
  // Stays null when the library does not export DllCanUnloadNow; such a library is not unloaded.
  LPFNCANUNLOADNOW canUnloadNow = nullptr;
};
struct LibraryTable {
  std::recursive_mutex mutex;  // a library may create objects while it is asked for one
  // Keyed by the path text as registered. Map nodes do not move, so a Library pointer stays valid
  // when a nested call adds another entry.
  std::map<std::string, Library> libraries;
};
LibraryTable& Libraries() {
  static LibraryTable* table = new LibraryTable;
  return *table;
}

// The InprocServer32 default value for the class, or an empty string; a store
// that cannot be read gives REGDB_E_READREGDB rather than "not registered".
std::string RegisteredServer(REFCLSID clsid, HRESULT* failure) {
  std::string subKey = "CLSID\\" + GuidToString(clsid) + "\\InprocServer32";
  HKEY key = nullptr;
  *failure = REGDB_E_CLASSNOTREG;
  LONG rc = RegOpenKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_QUERY_VALUE, &key);
  if (rc == ERROR_REGISTRY_CORRUPT || rc == ERROR_CANTREAD || rc == ERROR_ACCESS_DENIED) *failure = REGDB_E_READREGDB;
  if (rc != ERROR_SUCCESS) return {};
  std::string path;
  DWORD type = 0, size = 0;
  // The first query passes no buffer and just learns type and size; the second reads the text. A
  // value of another type or of size zero counts as not registered.
  if (RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
    path.resize(size);
    if (RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path.data()), &size) == ERROR_SUCCESS) {
      // Uses the size the second query reported. The stored text usually includes its null, which
      // the loop below strips so that the path works as a map key.
      path.resize(size);
      while (!path.empty() && path.back() == '\0') path.pop_back();
    } else {
      path.clear();
    }
  }
  RegCloseKey(key);
  return path;
}

// The caller must hold the table's mutex, because nothing is locked here, and must keep it for as
// long as it uses the returned pointer.
HRESULT LoadServer(const std::string& path, Library** out) {
  LibraryTable& t = Libraries();
  auto it = t.libraries.find(path);
  if (it != t.libraries.end()) {
    *out = &it->second;
    return S_OK;
  }
  // Clears any older error, so the message read after a failed dlopen belongs to this call.
  dlerror();
  // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a later call.
  // RTLD_LOCAL keeps servers apart, as they export functions of the same names.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    std::fprintf(stderr, "CoCreateInstance: cannot load %s: %s\n", path.c_str(), why ? why : "unknown error");
    return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  }
  Library lib;
  lib.handle = handle;
  lib.getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(handle, "DllGetClassObject"));
  lib.canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(dlsym(handle, "DllCanUnloadNow"));
  if (!lib.getClassObject) {
    std::fprintf(stderr, "CoCreateInstance: %s does not export DllGetClassObject\n", path.c_str());
    // No entry was added yet, so the next request for this path tries to load it again.
    dlclose(handle);
    return CO_E_ERRORINDLL;
  }
  *out = &t.libraries.emplace(path, lib).first->second;
  return S_OK;
}

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD coinit) {
  // Just the apartment bit is compared; a difference in other flags is not a change of mode.
  DWORD mode = coinit & COINIT_APARTMENTTHREADED;
  if (t_init.count > 0) {
    // A refused call is not counted and must not be paired with CoUninitialize, whereas the
    // S_FALSE below is counted and must be.
    if (t_init.mode != mode) return RPC_E_CHANGED_MODE;
    ++t_init.count;
    return S_FALSE;
  }
  t_init.count = 1;
  t_init.mode = mode;
  return S_OK;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

// Once the count is back to zero the thread may initialise again in the other mode. A call without
// a matching initialisation does nothing.
void CoUninitialize() {
  // Libraries stay loaded: objects created before may still be released afterwards.
  if (t_init.count > 0) --t_init.count;
}

void CoRegisterPlatformClass(REFCLSID rclsid, const char* name, PlatformCreateFn create) {
  ClassTable& t = Classes();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Registering the same identifier again replaces the earlier entry.
  t.classes[rclsid] = PlatformClass{name ? name : "", create};
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD, void*, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  PlatformCreateFn create = nullptr;
  // Built-in classes win over the registry: a server registered under the same identifier is not
  // consulted.
  if (FindPlatformClass(rclsid, &create)) {
    auto* factory = new PlatformClassFactory(create);
    HRESULT hr = factory->QueryInterface(riid, ppv);
    // The factory is born with one reference and QueryInterface adds the caller's. Dropping the
    // first leaves the caller as sole owner, or deletes the factory if the interface was refused.
    factory->Release();
    return hr;
  }
  HRESULT failure = S_OK;
  std::string path = RegisteredServer(rclsid, &failure);
  if (path.empty()) return failure;
  LibraryTable& t = Libraries();
  // Held through both the load and the call into the library, so that CoFreeUnusedLibraries on
  // another thread cannot close it in between.
  std::lock_guard<std::recursive_mutex> lock(t.mutex);
  Library* lib = nullptr;
  HRESULT hr = LoadServer(path, &lib);
  if (FAILED(hr)) return hr;
  hr = lib->getClassObject(rclsid, riid, ppv);
  // A server may have written the pointer before failing; the caller must not see it.
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* outer, DWORD clsctx, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  PlatformCreateFn create = nullptr;
  // The short way for built-in classes: no factory is made and clsctx is not looked at.
  if (FindPlatformClass(rclsid, &create)) {
    HRESULT hr = create(outer, riid, ppv);
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
  }
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, clsctx, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  // Guards against a server that reports success but hands back no factory.
  if (!factory) return E_UNEXPECTED;
  hr = factory->CreateInstance(outer, riid, ppv);
  factory->Release();
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

void CoFreeUnusedLibraries() {
  LibraryTable& t = Libraries();
  std::lock_guard<std::recursive_mutex> lock(t.mutex);
  for (auto it = t.libraries.begin(); it != t.libraries.end();) {
    Library& lib = it->second;
    // A library that answers anything but S_OK, for example because its objects are still alive,
    // keeps its entry.
    if (lib.canUnloadNow && lib.canUnloadNow() == S_OK) {
      dlclose(lib.handle);
      // erase returns the next entry, which keeps the loop valid. A later request for the path
      // loads the library anew.
      it = t.libraries.erase(it);
    } else {
      ++it;
    }
  }
}

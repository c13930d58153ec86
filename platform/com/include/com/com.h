// The component runtime: initialisation, object creation by class identifier
// (built-in platform classes first, then libraries named in the registry), task
// memory, BSTR and VARIANT, property bags and monikers, and a reference holder.
#pragma once

#include <com/unknown.h>

#include <string>
#include <memory>
#include <utility>

// ---------------------------------------------------------------- run time
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL 0x17

HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coinit);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD clsctx, REFIID riid, void** ppv);
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD clsctx, void* reserved, REFIID riid, void** ppv);
// Unloads every library loaded for CoCreateInstance whose DllCanUnloadNow says S_OK.
void CoFreeUnusedLibraries();
// What a library named in the registry must export (extern "C"):
//   HRESULT DllGetClassObject(REFCLSID, REFIID, void**);
//   HRESULT DllCanUnloadNow();         (optional; without it the library stays)
//   HRESULT DllRegisterServer();       (for regsvr)
//   HRESULT DllUnregisterServer();     (for regsvr -u)
// A library that is missing or cannot be loaded gives
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND); one without DllGetClassObject gives
// CO_E_ERRORINDLL. Either is also reported on standard error with the reason.
typedef HRESULT (*LPFNGETCLASSOBJECT)(REFCLSID, REFIID, void**);
typedef HRESULT (*LPFNCANUNLOADNOW)();

// A platform class creates its objects through this; `outer` is the controlling
// unknown when the object is aggregated.
typedef HRESULT (*PlatformCreateFn)(IUnknown* outer, REFIID riid, void** ppv);
// Adds a class to the built-in table that CoCreateInstance consults first.
// Called from static initialisers of the platform modules; later calls for the
// same class replace the entry.
void CoRegisterPlatformClass(REFCLSID rclsid, const char* name, PlatformCreateFn create);

// ---------------------------------------------------------------- task memory
LPVOID CoTaskMemAlloc(SIZE_T cb);
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
void CoTaskMemFree(LPVOID pv);

DEFINE_GUID(IID_IMalloc, 0x00000002, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
struct IMalloc : public IUnknown {
  STDMETHOD_(void*, Alloc)(SIZE_T cb) PURE;
  STDMETHOD_(void*, Realloc)(void* pv, SIZE_T cb) PURE;
  STDMETHOD_(void, Free)(void* pv) PURE;
  STDMETHOD_(SIZE_T, GetSize)(void* pv) PURE;
  STDMETHOD_(int, DidAlloc)(void* pv) PURE;
  STDMETHOD_(void, HeapMinimize)() PURE;
};
SELVANE_IID_OF(IMalloc, IID_IMalloc);
HRESULT CoGetMalloc(DWORD memctx, IMalloc** ppMalloc);

// ---------------------------------------------------------------- BSTR
// Length-prefixed 16-bit text; the pointer addresses the first character.
typedef OLECHAR* BSTR;
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
// UTF-8 <-> BSTR for the port's own convenience.
BSTR SysAllocStringFromUtf8(const char* text);
std::string BstrToUtf8(BSTR text);

// ---------------------------------------------------------------- VARIANT
typedef unsigned short VARTYPE;
enum VARENUM : VARTYPE {
  VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_BSTR = 8,
  VT_DISPATCH = 9, VT_ERROR = 10, VT_BOOL = 11, VT_VARIANT = 12, VT_UNKNOWN = 13,
  VT_I1 = 16, VT_UI1 = 17, VT_UI2 = 18, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21, VT_INT = 22, VT_UINT = 23,
  VT_ARRAY = 0x2000, VT_BYREF = 0x4000
};
typedef short VARIANT_BOOL;
#define VARIANT_TRUE (static_cast<VARIANT_BOOL>(-1))
#define VARIANT_FALSE (static_cast<VARIANT_BOOL>(0))
struct VARIANT {
  VARTYPE vt;
  WORD wReserved1, wReserved2, wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    void* byref;
  };
};
typedef VARIANT VARIANTARG;
void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Numeric types convert among each other (and VT_BOOL); everything else only to
// its own type. `flags` is accepted and ignored.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);

// ---------------------------------------------------------------- property bags and monikers
DEFINE_GUID(IID_IErrorLog, 0x3127CA40, 0x446E, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);
struct IErrorLog : public IUnknown {
  STDMETHOD(AddError)(LPCOLESTR pszPropName, void* pExcepInfo) PURE;
};
DEFINE_GUID(IID_IPropertyBag, 0x55272A00, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);
struct IPropertyBag : public IUnknown {
  STDMETHOD(Read)(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) PURE;
  STDMETHOD(Write)(LPCOLESTR pszPropName, VARIANT* pVar) PURE;
};
SELVANE_IID_OF(IPropertyBag, IID_IPropertyBag);

struct IBindCtx;
DEFINE_GUID(IID_IMoniker, 0x0000000F, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// Only the binding calls the system's code makes; a moniker here names one object.
struct IMoniker : public IUnknown {
  STDMETHOD(BindToObject)(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) PURE;
  STDMETHOD(BindToStorage)(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) PURE;
  STDMETHOD(GetDisplayName)(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) PURE;
};
SELVANE_IID_OF(IMoniker, IID_IMoniker);
DEFINE_GUID(IID_IEnumMoniker, 0x00000102, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
struct IEnumMoniker : public IUnknown {
  STDMETHOD(Next)(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumMoniker** ppenum) PURE;
};
SELVANE_IID_OF(IEnumMoniker, IID_IEnumMoniker);

// A property bag held in memory: Write stores a copy, Read returns one (converted
// to the type the caller preset in the variant, if any); names compare without
// regard to ASCII case. Read of a missing name gives E_INVALIDARG.
HRESULT CreateMemoryPropertyBag(IPropertyBag** bag);
// A moniker that names "an object of this class, described by this bag":
// BindToObject creates it with CoCreateInstance, BindToStorage(IID_IPropertyBag)
// gives the bag (an empty one when `bag` is null). The moniker keeps a
// reference to the bag.
HRESULT CreateClassMoniker(REFCLSID rclsid, IPropertyBag* bag, IMoniker** moniker);
// An enumerator over a fixed list; each moniker gains a reference.
HRESULT CreateMonikerEnumerator(IMoniker* const* monikers, ULONG count, IEnumMoniker** enumerator);

// ---------------------------------------------------------------- identifiers as text
// Braced, upper-case form; StringFromGUID2 returns the characters written
// including the null, or 0 when the buffer is shorter than 39.
int StringFromGUID2(REFGUID rguid, LPOLESTR text, int maxChars);
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* text);  // CoTaskMemFree the text
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);    // CO_E_CLASSSTRING when malformed
HRESULT IIDFromString(LPCOLESTR text, LPCLSID iid);
#define CO_E_CLASSSTRING SELVANE_HR(0x800401F3)

// ---------------------------------------------------------------- reference holder
// Adds a reference when a pointer is copied in and releases it when the holder
// goes away, also while an exception unwinds.
template <class T>
class CComPtr {
 public:
  CComPtr() = default;
  CComPtr(T* p) : p_(p) { if (p_) p_->AddRef(); }
  CComPtr(const CComPtr& o) : CComPtr(o.p_) {}
  CComPtr(CComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~CComPtr() { Release(); }
  CComPtr& operator=(T* p) {
    if (p) p->AddRef();
    T* old = std::exchange(p_, p);
    if (old) old->Release();
    return *this;
  }
  CComPtr& operator=(const CComPtr& o) { return *this = o.p_; }
  CComPtr& operator=(CComPtr&& o) noexcept {
    if (this != std::addressof(o)) { Release(); p_ = std::exchange(o.p_, nullptr); }
    return *this;
  }
  void Release() {
    if (T* old = std::exchange(p_, nullptr)) old->Release();
  }
  // Takes over a reference the caller already owns.
  void Attach(T* p) { Release(); p_ = p; }
  T* Detach() { return std::exchange(p_, nullptr); }
  T** operator&() { return &p_; }  // for out-parameters; the holder must be empty
  T* operator->() const { return p_; }
  operator T*() const { return p_; }
  T* get() const { return p_; }
  bool operator!() const { return p_ == nullptr; }
  template <class Q>
  HRESULT QueryInterface(Q** pp) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(SelvaneIidOf<Q>::get(), reinterpret_cast<void**>(pp));
  }
  HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD ctx = CLSCTX_INPROC_SERVER) {
    Release();
    return ::CoCreateInstance(clsid, outer, ctx, SelvaneIidOf<T>::get(), reinterpret_cast<void**>(&p_));
  }

 private:
  T* p_ = nullptr;
};

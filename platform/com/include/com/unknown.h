// The root interface of every object that crosses a component boundary.
#pragma once

#include <win32/base.h>

#include <type_traits>

#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define STDAPI extern "C" HRESULT STDAPICALLTYPE
#define STDAPI_(type) extern "C" type STDAPICALLTYPE
#define PURE = 0
#define THIS_
#define THIS void

DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IUnknown {
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) PURE;
  STDMETHOD_(ULONG, AddRef)() PURE;
  STDMETHOD_(ULONG, Release)() PURE;
};
typedef IUnknown* LPUNKNOWN;

struct IClassFactory : public IUnknown {
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppv) PURE;
  STDMETHOD(LockServer)(BOOL fLock) PURE;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// Ties an interface type to its identifier, so holders and helpers can ask for
// "the IID of T" where the original compiler offered __uuidof.
template <class T>
struct SelvaneIidOf;
#define SELVANE_IID_OF(Interface, iid)        \
  template <>                                 \
  struct SelvaneIidOf<Interface> {            \
    static const IID& get() { return iid; }   \
  }
SELVANE_IID_OF(IUnknown, IID_IUnknown);
SELVANE_IID_OF(IClassFactory, IID_IClassFactory);

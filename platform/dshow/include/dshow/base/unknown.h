// Object base of the filters and pins: a non-delegating IUnknown behind the
// controlling one (aggregation), and the live-object count of each library.
//
// A class derives from CUnknown plus its interfaces, puts DECLARE_IUNKNOWN in
// its body (the three IUnknown methods forward to GetOwner()) and overrides
// NonDelegatingQueryInterface, answering its own identifiers with
// GetInterface(static_cast<IMine*>(this), ppv) and passing the rest to the base.
#pragma once

#include <com/com.h>
#include <dshow/interfaces.h>

#include <atomic>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Every base-class object counts itself in the counter of the library that
// created it, so that a library's DllCanUnloadNow can tell whether its objects
// are still alive. The class factory of platform_dshow_dllentry switches the
// counter while its library constructs an object; otherwise the count is the
// platform's own.
std::atomic<LONG>* DShowSetCreationCounter(std::atomic<LONG>* counter);

class CBaseObject {
 public:
  explicit CBaseObject(LPCTSTR pName);
  virtual ~CBaseObject();
  CBaseObject(const CBaseObject&) = delete;
  CBaseObject& operator=(const CBaseObject&) = delete;
  // Live objects counted in the platform's own counter.
  static LONG ObjectsActive();

 private:
  std::atomic<LONG>* m_pCounter;
};

struct INonDelegatingUnknown {
  virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG NonDelegatingAddRef() = 0;
  virtual ULONG NonDelegatingRelease() = 0;
};
typedef INonDelegatingUnknown* PNDUNKNOWN;

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
 public:
  // pUnk: the outer object when aggregated, else null.
  CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr = nullptr);
  ~CUnknown() override;

  // The controlling unknown: the outer object, or this object's own.
  LPUNKNOWN GetOwner() const { return m_pUnknown; }
  // The non-delegating unknown as an IUnknown (what an outer object holds).
  LPUNKNOWN GetInner() { return &m_inner; }

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

 protected:
  std::atomic<LONG> m_cRef{0};

 private:
  struct Inner : public IUnknown {
    CUnknown* self;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return self->NonDelegatingQueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return self->NonDelegatingAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return self->NonDelegatingRelease(); }
  };
  Inner m_inner;
  LPUNKNOWN m_pUnknown;
};

// Adds a reference to pUnk and stores it in *ppv.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

#define DECLARE_IUNKNOWN                                                                              \
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); } \
  STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }                           \
  STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }

// ---------------------------------------------------------------- class factory tables
struct AMOVIESETUP_FILTER;
typedef CUnknown* (*LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT* phr);
typedef void (*LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);

// One entry of a library's g_Templates table, in this order: name (u"..."),
// class identifier, creation function, initialisation routine (may be null),
// setup record for registration (may be null).
class CFactoryTemplate {
 public:
  const WCHAR* m_Name;
  const CLSID* m_ClsID;
  LPFNNewCOMObject m_lpfnNew;
  LPFNInitRoutine m_lpfnInit;
  const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

  BOOL IsClassID(REFCLSID rclsid) const { return *m_ClsID == rclsid ? TRUE : FALSE; }
  CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const { return m_lpfnNew(pUnk, phr); }
};

// A filter library (linked with platform_dshow_dllentry) defines these two; they
// stay private to the library.
extern CFactoryTemplate g_Templates[] __attribute__((visibility("hidden")));
extern int g_cTemplates __attribute__((visibility("hidden")));

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

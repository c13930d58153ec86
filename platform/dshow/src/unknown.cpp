/*
 * Counts live objects and gives each its COM identity and lifetime: an object raises the counter
 * its thread had selected at construction and lowers that same one when destroyed.
 */
#include <dshow/base/unknown.h>

namespace {
std::atomic<LONG> g_platformObjects{0};
thread_local std::atomic<LONG>* t_creationCounter = nullptr;
}  // namespace

// Null selects the process-wide count again. The returned pointer lets a caller put the earlier
// choice back, so nested uses work.
std::atomic<LONG>* DShowSetCreationCounter(std::atomic<LONG>* counter) {
  std::atomic<LONG>* previous = t_creationCounter;
  t_creationCounter = counter;
  return previous;
}

CBaseObject::CBaseObject(LPCTSTR) : m_pCounter(t_creationCounter ? t_creationCounter : &g_platformObjects) {
  m_pCounter->fetch_add(1);
}

CBaseObject::~CBaseObject() { m_pCounter->fetch_sub(1); }

// Objects created while a thread had its own counter selected are not included.
LONG CBaseObject::ObjectsActive() { return g_platformObjects.load(); }

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT*) : CBaseObject(pName) {
  m_inner.self = this;
  m_pUnknown = pUnk ? pUnk : &m_inner;
}

CUnknown::~CUnknown() = default;

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // Hands out m_inner rather than m_pUnknown, which would lead an aggregating owner back to
  // itself.
  if (riid == IID_IUnknown) return GetInterface(&m_inner, ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CUnknown::NonDelegatingRelease() {
  LONG left = --m_cRef;
  if (left == 0) {
    // Guards against a release made by the destructor's own clean-up.
    m_cRef = 1;
    delete this;
    return 0;
  }
  return static_cast<ULONG>(left > 0 ? left : 1);
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = pUnk;
  pUnk->AddRef();
  return NOERROR;
}

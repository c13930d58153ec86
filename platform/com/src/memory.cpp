// Task memory and the IMalloc that hands it out.
#include <com/com.h>

#include <cstdlib>

#include <malloc.h>

// A size of zero becomes one, because malloc(0) may return null and callers would take that for
// lack of memory.
LPVOID CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }
// The same rule matters here too: realloc with size zero may free the block.
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) { return std::realloc(pv, cb ? cb : 1); }
void CoTaskMemFree(LPVOID pv) { std::free(pv); }

namespace {

class TaskMalloc final : public IMalloc {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMalloc) {
      *ppv = static_cast<IMalloc*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // one object for the whole process
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  // The fixed counts track nothing: the object is static and must not be deleted.
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP_(void*) Alloc(SIZE_T cb) override { return CoTaskMemAlloc(cb); }
  STDMETHODIMP_(void*) Realloc(void* pv, SIZE_T cb) override { return CoTaskMemRealloc(pv, cb); }
  STDMETHODIMP_(void) Free(void* pv) override { CoTaskMemFree(pv); }
  // Reports the usable size, which can be larger than the size asked for.
  STDMETHODIMP_(SIZE_T) GetSize(void* pv) override { return pv ? malloc_usable_size(pv) : static_cast<SIZE_T>(-1); }
  // Minus one means "cannot tell" for a non-null pointer.
  STDMETHODIMP_(int) DidAlloc(void* pv) override { return pv ? -1 : 0; }
  STDMETHODIMP_(void) HeapMinimize() override {}
};

}  // namespace

HRESULT CoGetMalloc(DWORD, IMalloc** ppMalloc) {
  if (!ppMalloc) return E_POINTER;
  static TaskMalloc malloc;
  *ppMalloc = &malloc;
  return S_OK;
}

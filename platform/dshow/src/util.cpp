/*
 * Converts text between UTF-8 and UTF-16, builds filter monikers and their enumerators, and passes
 * notifications on to a window-message function, which is the installed hook or else one found
 * among the process's symbols.
 */
#include "internal.h"

#include <win32/guid.h>
#include <win32/text.h>

#include <atomic>

#include <dlfcn.h>

namespace dshow_internal {

std::string ToUtf8(LPCWSTR w) { return w ? WideToUtf8(std::u16string_view(w)) : std::string(); }

std::u16string ToU16(const char* s) { return s ? Utf8ToWide(s) : std::u16string(); }

std::u16string U16(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

HRESULT MakeFilterMoniker(REFCLSID clsid, const std::u16string& name, IMoniker** ppMoniker) {
  *ppMoniker = nullptr;
  CComPtr<IPropertyBag> bag;
  HRESULT hr = CreateMemoryPropertyBag(&bag);
  if (FAILED(hr)) return hr;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(name.c_str(), static_cast<UINT>(name.size()));
  bag->Write(u"FriendlyName", &v);
  // Frees the name and empties v, so that v can take the second string without leaking the first.
  VariantClear(&v);
  std::u16string clsidText = ToU16(GuidToString(clsid).c_str());
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(clsidText.c_str(), static_cast<UINT>(clsidText.size()));
  bag->Write(u"CLSID", &v);
  VariantClear(&v);
  return CreateClassMoniker(clsid, bag, ppMoniker);
}

HRESULT MakeMonikerEnum(const std::vector<IMoniker*>& monikers, IEnumMoniker** ppEnum) {
  return CreateMonikerEnumerator(monikers.empty() ? nullptr : monikers.data(), static_cast<ULONG>(monikers.size()),
                                 ppEnum);
}

namespace {
std::atomic<DShowPostMessageFn> g_postHook{nullptr};
std::atomic<DShowPostMessageFn> g_foundPost{nullptr};

// Without an installed hook, the UI layer's PostMessage(HWND, UINT, WPARAM,
// LPARAM) is used when the process has one (the UI layer is built after us,
// so we cannot link to it).
DShowPostMessageFn FindUiPostMessage() {
  DShowPostMessageFn found = g_foundPost.load();
  if (found) return found;
  // The symbol name encodes its parameter types, m for unsigned long and l for long, so the lookup
  // fits only where WPARAM and LPARAM have those sizes.
  static_assert(sizeof(WPARAM) == sizeof(unsigned long) && sizeof(LPARAM) == sizeof(long), "LP64 names");
  found = reinterpret_cast<DShowPostMessageFn>(dlsym(RTLD_DEFAULT, "_Z11PostMessageP6HWND__jml"));
  // Only a hit is kept. A miss is looked up again on the next call, so a UI library loaded later
  // is still found.
  if (found) g_foundPost.store(found);
  return found;
}
}  // namespace

BOOL PostNotify(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DShowPostMessageFn hook = g_postHook.load();
  if (!hook) hook = FindUiPostMessage();
  // With neither a hook nor a UI function the message is dropped and the caller gets FALSE.
  return hook ? hook(hwnd, msg, wParam, lParam) : FALSE;
}

}  // namespace dshow_internal

// Passing null removes the hook, and PostNotify goes back to the symbol lookup.
void DShowSetPostMessageHook(DShowPostMessageFn hook) { dshow_internal::g_postHook.store(hook); }

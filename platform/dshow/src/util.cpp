#include "internal.h"

#include <win32/guid.h>

#include <atomic>

#include <dlfcn.h>

namespace dshow_internal {

std::string ToUtf8(LPCWSTR w) {
  std::string out;
  if (!w) return out;
  for (; *w; ++w) {
    char32_t c = *w;
    if (c >= 0xD800 && c < 0xDC00 && w[1] >= 0xDC00 && w[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (w[1] - 0xDC00);
      ++w;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string ToU16(const char* s) {
  std::u16string out;
  if (!s) return out;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    char32_t c = *p;
    int extra = 0;
    if (c >= 0xF0) c &= 0x07, extra = 3;
    else if (c >= 0xE0) c &= 0x0F, extra = 2;
    else if (c >= 0xC0) c &= 0x1F, extra = 1;
    ++p;
    for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i) c = (c << 6) | (*p++ & 0x3F);
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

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
  static_assert(sizeof(WPARAM) == sizeof(unsigned long) && sizeof(LPARAM) == sizeof(long), "LP64 names");
  found = reinterpret_cast<DShowPostMessageFn>(dlsym(RTLD_DEFAULT, "_Z11PostMessageP6HWND__jml"));
  if (found) g_foundPost.store(found);
  return found;
}
}  // namespace

BOOL PostNotify(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DShowPostMessageFn hook = g_postHook.load();
  if (!hook) hook = FindUiPostMessage();
  return hook ? hook(hwnd, msg, wParam, lParam) : FALSE;
}

}  // namespace dshow_internal

void DShowSetPostMessageHook(DShowPostMessageFn hook) { dshow_internal::g_postHook.store(hook); }

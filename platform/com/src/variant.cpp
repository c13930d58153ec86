// BSTR, VARIANT and identifiers as wide text.
#include <com/com.h>
#include <win32/guid.h>
#include <win32/text.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

// A BSTR is preceded by its length in bytes and followed by a null character.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  // The block takes 4 bytes of prefix, 2 per character and 2 for the null. Holding back 8 keeps
  // that sum from wrapping in 32 bits.
  if (length > (std::numeric_limits<UINT>::max() - 8) / sizeof(OLECHAR)) return nullptr;
  auto* block = static_cast<std::uint32_t*>(std::malloc(sizeof(std::uint32_t) + (length + 1) * sizeof(OLECHAR)));
  if (!block) return nullptr;
  // Counts bytes without the null: five characters store 10.
  block[0] = static_cast<std::uint32_t>(length * sizeof(OLECHAR));
  // The caller gets a pointer just past the prefix, so the string must go back through
  // SysFreeString and not through free.
  auto* s = reinterpret_cast<OLECHAR*>(block + 1);
  // A null text is allowed and gives a zero-filled string of the given length for the caller to
  // fill.
  if (text) std::memcpy(s, text, length * sizeof(OLECHAR));
  else std::memset(s, 0, length * sizeof(OLECHAR));
  s[length] = 0;
  return s;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<std::uint32_t*>(text) - 1);
}

UINT SysStringLen(BSTR text) {
  // Reads the prefix and does not search for a null, so embedded nulls count. A null string has
  // length zero, like an empty one.
  return text ? reinterpret_cast<std::uint32_t*>(text)[-1] / sizeof(OLECHAR) : 0;
}

BSTR SysAllocStringFromUtf8(const char* text) {
  if (!text) return nullptr;
  std::u16string wide = Utf8ToWide(text);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string BstrToUtf8(BSTR text) {
  if (!text) return {};
  return WideToUtf8(std::u16string_view(text, SysStringLen(text)));
}

// ---------------------------------------------------------------- VARIANT

void VariantInit(VARIANT* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  // A by-reference variant points at something it does not own, so nothing is freed or released
  // for it.
  if (!(v->vt & VT_BYREF)) {
    switch (v->vt) {
      case VT_BSTR: SysFreeString(v->bstrVal); break;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        if (v->punkVal) v->punkVal->Release();
        break;
      default: break;
    }
  }
  // Back to VT_EMPTY, so clearing the same variant twice does not free twice.
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  if ((src->vt & VT_ARRAY) && !(src->vt & VT_BYREF)) return E_INVALIDARG;  // no safe arrays here
  // The new value is complete before dest is cleared. Running out of memory thus leaves dest
  // alone, and an object that both variants share gains its reference before the old one is
  // released.
  VARIANT copy = *src;
  if (!(src->vt & VT_BYREF)) {
    if (src->vt == VT_BSTR && src->bstrVal) {
      copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
      if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) {
      src->punkVal->AddRef();
    }
  }
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}

namespace {

bool IsNumeric(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT:
    case VT_R4: case VT_R8: case VT_BOOL:
      return true;
    default:
      return false;
  }
}

// Brings the numeric types to one common form, so that the range check and conversion need not
// know the source type. It returns false for strings, objects and by-reference values.
bool ReadNumber(const VARIANT* v, long double* out) {
  switch (v->vt) {
    case VT_I1: *out = static_cast<signed char>(v->bVal); return true;
    case VT_UI1: *out = v->bVal; return true;
    case VT_I2: *out = v->iVal; return true;
    // The unsigned type shares the signed field: 65535 is stored there as -1, and the cast brings
    // it back.
    case VT_UI2: *out = static_cast<USHORT>(v->iVal); return true;
    case VT_I4: case VT_INT: *out = v->lVal; return true;
    case VT_UI4: case VT_UINT: *out = v->ulVal; return true;
    case VT_I8: *out = v->llVal; return true;
    case VT_UI8: *out = static_cast<ULONGLONG>(v->llVal); return true;
    case VT_R4: *out = v->fltVal; return true;
    case VT_R8: *out = v->dblVal; return true;
    // True reads as -1, so it becomes -1 as VT_I4 and overflows as VT_UI1.
    case VT_BOOL: *out = v->boolVal ? -1 : 0; return true;
    default: return false;
  }
}

// Both limits are included: 255 fits a BYTE and 256 does not. NaN fails both comparisons and so
// fits nothing.
template <class T>
bool Fits(long double x) {
  return x >= static_cast<long double>(std::numeric_limits<T>::lowest()) &&
         x <= static_cast<long double>(std::numeric_limits<T>::max());
}

}  // namespace

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  // An equal type goes to VariantCopy, which also covers strings and objects. Otherwise just
  // numbers and booleans convert; a string to a number gives DISP_E_TYPEMISMATCH.
  if (src->vt == vt) return VariantCopy(dest, src);
  long double x;
  if (!IsNumeric(vt) || !ReadNumber(src, &x)) return DISP_E_TYPEMISMATCH;
  // Rounds before the range check. In the default rounding mode halves go to the even neighbour,
  // so 2.5 gives 2 and 3.5 gives 4. Booleans keep the fraction, so 0.4 still counts as true.
  if (vt != VT_R4 && vt != VT_R8 && vt != VT_BOOL) x = std::nearbyint(x);
  VARIANT out;
  VariantInit(&out);
  out.vt = vt;
  bool ok = true;
  switch (vt) {
    case VT_I1: ok = Fits<signed char>(x); out.bVal = static_cast<BYTE>(static_cast<signed char>(x)); break;
    case VT_UI1: ok = Fits<BYTE>(x); out.bVal = static_cast<BYTE>(x); break;
    case VT_I2: ok = Fits<SHORT>(x); out.iVal = static_cast<SHORT>(x); break;
    case VT_UI2: ok = Fits<USHORT>(x); out.iVal = static_cast<SHORT>(static_cast<USHORT>(x)); break;
    case VT_I4: case VT_INT: ok = Fits<LONG>(x); out.lVal = static_cast<LONG>(x); break;
    case VT_UI4: case VT_UINT: ok = Fits<ULONG>(x); out.ulVal = static_cast<ULONG>(x); break;
    case VT_I8: ok = Fits<LONGLONG>(x); out.llVal = static_cast<LONGLONG>(x); break;
    case VT_UI8: ok = Fits<ULONGLONG>(x); out.llVal = static_cast<LONGLONG>(static_cast<ULONGLONG>(x)); break;
    case VT_R4: ok = Fits<float>(x); out.fltVal = static_cast<FLOAT>(x); break;
    case VT_R8: out.dblVal = static_cast<DOUBLE>(x); break;
    case VT_BOOL: out.boolVal = x != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
    default: ok = false;
  }
  if (!ok) return SELVANE_HR(0x8002000A);  // DISP_E_OVERFLOW
  // src has been read in full and the conversion has succeeded, so dest may be the same variant as
  // src, and an overflow leaves dest unchanged.
  VariantClear(dest);
  *dest = out;
  return S_OK;
}

// ---------------------------------------------------------------- identifiers

int StringFromGUID2(REFGUID rguid, LPOLESTR text, int maxChars) {
  std::string s = GuidToString(rguid);
  // maxChars counts the null: the 38 characters need room for 39. With less, nothing is written
  // and zero is returned.
  if (!text || maxChars < static_cast<int>(s.size()) + 1) return 0;
  for (std::size_t i = 0; i < s.size(); ++i) text[i] = static_cast<OLECHAR>(s[i]);
  text[s.size()] = 0;
  return static_cast<int>(s.size()) + 1;
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* text) {
  if (!text) return E_INVALIDARG;
  *text = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
  if (!*text) return E_OUTOFMEMORY;
  // 39 is the 38 characters of the braced form plus the null; the caller frees the text with
  // CoTaskMemFree.
  StringFromGUID2(rclsid, *text, 39);
  return S_OK;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
  if (!text || !clsid) return E_INVALIDARG;
  std::u16string_view w(text);
  // the braced form only, as the system's
  if (w.size() != 38 || w.front() != u'{') return CO_E_CLASSSTRING;
  std::string s = WideToUtf8(w);
  return GuidFromString(s, clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR text, LPCLSID iid) {
  HRESULT hr = CLSIDFromString(text, iid);
  // Malformed text is reported as E_INVALIDARG here, unlike in CLSIDFromString; success and the
  // other errors pass through.
  return hr == CO_E_CLASSSTRING ? E_INVALIDARG : hr;
}

// The filter mapper: platform filters from memory, library filters from
// HKEY_CLASSES_ROOT\CLSID\{category}\Instance\{clsid} (CLSID, FriendlyName,
// FilterData), and the matching rules of EnumMatchingFilters.
#include "internal.h"

#include <win32/guid.h>
#include <win32/registry.h>

#include <algorithm>
#include <cstring>

using namespace dshow_internal;

namespace {

// The function-local static is built on first use, so a filter registered during another file's
// static initialisation still finds the lock ready. The mutex is not recursive: code that holds it
// must not call AllFilters or DShowRegisterPlatformFilter, which take it again.
std::mutex& PlatformLock() {
  static std::mutex m;
  return m;
}
// Hold PlatformLock() while using the returned reference. Adding or erasing a record can move the
// others, so no pointer into the vector may outlive the lock; AllFilters copies the whole list for
// that reason.
std::vector<FilterRecord>& PlatformFilters() {
  static std::vector<FilterRecord> v;
  return v;
}

// ---------------------------------------------------------------- FilterData
// Our own binary form: "SFD1", merit, pin count, then per pin: flags, type
// count, category (16 bytes) and the type pairs (32 bytes each).
void Put32(std::vector<BYTE>& out, DWORD v) {
  // Low byte first, whatever the host's byte order: 0x00600000 is stored as 00 00 60 00, and
  // Reader::Get32 joins the bytes back in the same order.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}
// Writes field by field, so the 16 bytes do not depend on host byte order. Reader::GetGuid mirrors
// this layout; change both together or stored records become unreadable.
void PutGuid(std::vector<BYTE>& out, const GUID& g) {
  Put32(out, g.Data1);
  out.push_back(static_cast<BYTE>(g.Data2));
  out.push_back(static_cast<BYTE>(g.Data2 >> 8));
  out.push_back(static_cast<BYTE>(g.Data3));
  out.push_back(static_cast<BYTE>(g.Data3 >> 8));
  for (BYTE b : g.Data4) out.push_back(b);
}

// The size is 12 bytes plus 24 per pin and 32 per type pair, so one pin with two pairs takes 12 +
// 24 + 64 = 100. The filter's CLSID and name go into registry values of their own and its category
// into the key path, so none of them is encoded here.
std::vector<BYTE> EncodeFilterData(const FilterRecord& r) {
  std::vector<BYTE> out = {'S', 'F', 'D', '1'};
  Put32(out, r.merit);
  Put32(out, static_cast<DWORD>(r.pins.size()));
  for (const PinRecord& p : r.pins) {
    Put32(out, p.flags);
    Put32(out, static_cast<DWORD>(p.types.size()));
    PutGuid(out, p.category);
    for (const auto& t : p.types) {
      PutGuid(out, t.first);
      PutGuid(out, t.second);
    }
  }
  return out;
}

// Bounds-checked cursor with a sticky error flag. A read past the end yields zero, leaves the
// position alone and clears ok; nothing sets ok again, so a caller may do several reads and test
// once.
struct Reader {
  const BYTE* p;
  size_t left;
  bool ok = true;
  DWORD Get32() {
    if (left < 4) {
      ok = false;
      return 0;
    }
    DWORD v = static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
              (static_cast<DWORD>(p[3]) << 24);
    p += 4;
    left -= 4;
    return v;
  }
  GUID GetGuid() {
    GUID g{};
    // Checking all 16 bytes up front means the Get32 below cannot fail halfway. That call also
    // advances p by 4, which is why the remaining fields are read from offset 0 and the final step
    // is 12.
    if (left < 16) {
      ok = false;
      return g;
    }
    g.Data1 = Get32();
    g.Data2 = static_cast<WORD>(p[0] | (p[1] << 8));
    g.Data3 = static_cast<WORD>(p[2] | (p[3] << 8));
    std::memcpy(g.Data4, p + 4, 8);
    p += 12;
    left -= 12;
    return g;
  }
};

// Fills in merit and pins. On false the record may be partly filled, so the caller has to drop it,
// as ReadCategory does. Bytes after the last pin are ignored.
bool DecodeFilterData(const BYTE* data, size_t size, FilterRecord* r) {
  // 12 is the smallest valid block: tag, merit and a pin count of zero. The size is tested first
  // so that memcmp never reads from a short or empty buffer.
  if (size < 12 || std::memcmp(data, "SFD1", 4) != 0) return false;
  Reader rd{data + 4, size - 4};
  r->merit = rd.Get32();
  DWORD pins = rd.Get32();
  // The counts come from stored data, so they are capped before they drive a loop. Exactly 1000 is
  // still accepted; 1001 rejects the block.
  if (!rd.ok || pins > 1000) return false;
  for (DWORD i = 0; i < pins && rd.ok; ++i) {
    PinRecord pin;
    pin.flags = rd.Get32();
    DWORD types = rd.Get32();
    if (!rd.ok || types > 1000) return false;
    pin.category = rd.GetGuid();
    for (DWORD t = 0; t < types && rd.ok; ++t) {
      GUID major = rd.GetGuid();
      GUID minor = rd.GetGuid();
      pin.types.emplace_back(major, minor);
    }
    r->pins.push_back(std::move(pin));
  }
  return rd.ok;
}

// ---------------------------------------------------------------- registry
std::string InstanceKey(REFCLSID category) { return "CLSID\\" + GuidToString(category) + "\\Instance"; }

// Lets the registry helpers report through COM-style results: ERROR_ACCESS_DENIED (5) becomes
// 0x80070005.
HRESULT FromStatus(LSTATUS s) { return s == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(s)); }

// Asks for the size first, then reads. Values of a type other than REG_SZ are refused, and *out is
// left untouched on failure.
bool ReadString(HKEY key, const char* name, std::string* out) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) return false;
  std::string buf(size, '\0');
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) != ERROR_SUCCESS)
    return false;
  // The size reported by the registry normally counts the terminator, so cutting at the first NUL
  // keeps it out of the string: "abc" arrives as 4 bytes and ends up with length 3.
  buf.resize(std::strlen(buf.c_str()));
  *out = buf;
  return true;
}

// Appends the readable records of one category; a missing key simply adds nothing. A record needs
// a parsable CLSID. Without FriendlyName it is kept with no name set here, and without binary
// FilterData it is kept with no pins, but FilterData that fails to decode drops the whole record.
void ReadCategory(REFCLSID category, std::vector<FilterRecord>* out) {
  HKEY inst = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, InstanceKey(category).c_str(), 0, KEY_READ, &inst) != ERROR_SUCCESS) return;
  for (DWORD i = 0;; ++i) {
    char name[256];
    // RegEnumKeyExA overwrites the length with that of the name it returns, so it must be reset to
    // the full buffer size on every pass.
    DWORD nameLen = sizeof(name);
    if (RegEnumKeyExA(inst, i, name, &nameLen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY fk = nullptr;
    if (RegOpenKeyExA(inst, name, 0, KEY_READ, &fk) != ERROR_SUCCESS) continue;
    FilterRecord r;
    r.category = category;
    std::string clsidText, friendly;
    bool ok = ReadString(fk, "CLSID", &clsidText) && GuidFromString(clsidText, &r.clsid);
    if (ok && ReadString(fk, "FriendlyName", &friendly)) r.name = ToU16(friendly.c_str());
    DWORD type = 0, size = 0;
    if (ok && RegQueryValueExA(fk, "FilterData", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_BINARY) {
      std::vector<BYTE> data(size);
      if (RegQueryValueExA(fk, "FilterData", nullptr, &type, data.data(), &size) == ERROR_SUCCESS)
        ok = DecodeFilterData(data.data(), size, &r);
      else
        ok = false;
    }
    RegCloseKey(fk);
    if (ok) out->push_back(std::move(r));
  }
  RegCloseKey(inst);
}

// The legacy category is listed even when nothing is registered. The others come from the key
// names under the ActiveMovieCategories instance key, which is where CreateCategory puts them, and
// each name must itself parse as a GUID. The find check avoids reading a category twice.
std::vector<GUID> RegisteredCategories() {
  std::vector<GUID> cats = {CLSID_LegacyAmFilterCategory};
  HKEY inst = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, InstanceKey(CLSID_ActiveMovieCategories).c_str(), 0, KEY_READ, &inst) !=
      ERROR_SUCCESS)
    return cats;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameLen = sizeof(name);
    if (RegEnumKeyExA(inst, i, name, &nameLen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    GUID g;
    if (GuidFromString(name, &g) && std::find(cats.begin(), cats.end(), g) == cats.end()) cats.push_back(g);
  }
  RegCloseKey(inst);
  return cats;
}

// Creates the key or opens an existing one, so registering the same instance again overwrites its
// values. The first failing write skips the later ones, but the key is still closed and that error
// returned.
HRESULT WriteRecord(const FilterRecord& r, const std::u16string& instance) {
  std::string key = InstanceKey(r.category) + "\\" + ToUtf8(instance.c_str());
  HKEY fk = nullptr;
  HRESULT hr = FromStatus(
      RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &fk, nullptr));
  if (FAILED(hr)) return hr;
  std::string clsid = GuidToString(r.clsid);
  std::string name = ToUtf8(r.name.c_str());
  std::vector<BYTE> data = EncodeFilterData(r);
  // The length of a REG_SZ value includes the terminating NUL, hence the + 1 here and for the
  // name.
  hr = FromStatus(RegSetValueExA(fk, "CLSID", 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid.c_str()),
                                 static_cast<DWORD>(clsid.size() + 1)));
  if (SUCCEEDED(hr))
    hr = FromStatus(RegSetValueExA(fk, "FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                                   static_cast<DWORD>(name.size() + 1)));
  if (SUCCEEDED(hr))
    hr = FromStatus(RegSetValueExA(fk, "FilterData", 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size())));
  RegCloseKey(fk);
  return hr;
}

// ---------------------------------------------------------------- matching
bool GuidMatches(const GUID& query, const GUID& registered, BOOL exact) {
  if (query == GUID_NULL) return true;
  if (registered == query) return true;
  return registered == GUID_NULL && !exact;
}

// One matching pair is enough. cTypes counts pairs, not GUIDs: pair i sits at types[2 * i] and
// types[2 * i + 1], so cTypes = 2 reads four entries. A null category or an empty type list leaves
// that criterion out.
bool PinMatches(const PinRecord& pin, BOOL exact, DWORD cTypes, const GUID* types, const CLSID* category) {
  if (category && pin.category != *category) return false;
  if (cTypes == 0 || !types) return true;
  std::vector<std::pair<GUID, GUID>> registered = pin.types;
  // A pin that lists no types is treated as taking anything. In exact mode it then matches only a
  // query pair that is GUID_NULL on both sides.
  if (registered.empty()) registered.emplace_back(GUID_NULL, GUID_NULL);
  for (DWORD i = 0; i < cTypes; ++i) {
    const GUID& qMajor = types[2 * i];
    const GUID& qMinor = types[2 * i + 1];
    for (const auto& r : registered)
      if (GuidMatches(qMajor, r.first, exact) && GuidMatches(qMinor, r.second, exact)) return true;
  }
  return false;
}

// Holds no filter data of its own: records live in the registry or in the process-wide platform
// list, so separate mapper objects see the same filters.
class CFilterMapper2 : public CUnknown, public IFilterMapper2 {
 public:
  CFilterMapper2(LPUNKNOWN outer, HRESULT* phr) : CUnknown("Filter mapper", outer, phr) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IFilterMapper2) return GetInterface(static_cast<IFilterMapper2*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  // A category is stored as an ordinary record without pins, filed under ActiveMovieCategories.
  // The instance name has to be the category's GUID text, because RegisteredCategories parses the
  // key name and does not look at the CLSID value.
  STDMETHODIMP CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) override {
    FilterRecord r;
    r.clsid = clsidCategory;
    r.category = CLSID_ActiveMovieCategories;
    r.merit = dwCategoryMerit;
    r.name = U16(Description);
    return WriteRecord(r, ToU16(GuidToString(clsidCategory).c_str()));
  }

  // A platform record with the same CLSID and category is removed first, and the call then returns
  // without touching the registry; szInstance plays no part in that case. Otherwise the registry
  // key is deleted with everything below it. The inner block releases the lock before the registry
  // work starts.
  STDMETHODIMP UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID Filter) override {
    const CLSID& cat = pclsidCategory ? *pclsidCategory : CLSID_LegacyAmFilterCategory;
    {
      std::lock_guard<std::mutex> lock(PlatformLock());
      auto& v = PlatformFilters();
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (it->clsid == Filter && it->category == cat) {
          v.erase(it);
          return S_OK;
        }
      }
    }
    std::string instance = szInstance ? ToUtf8(szInstance) : GuidToString(Filter);
    std::string key = InstanceKey(cat) + "\\" + instance;
    LSTATUS s = RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str());
    // Both "not found" codes are folded into one, so callers have a single result to test for a
    // filter that was not registered.
    if (s == ERROR_FILE_NOT_FOUND || s == ERROR_PATH_NOT_FOUND) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return FromStatus(s);
  }

  // Writes to the registry, not to the platform list. If a platform filter has the same CLSID and
  // category, AllFilters keeps showing that one. Without szInstance the key is named after the
  // CLSID, the same default UnregisterFilter uses, so the two calls find the same key.
  STDMETHODIMP RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker, const CLSID* pclsidCategory,
                              LPCOLESTR szInstance, const REGFILTER2* prf2) override {
    if (!prf2 || !Name) return E_POINTER;
    if (prf2->dwVersion != 1 && prf2->dwVersion != 2) return E_INVALIDARG;
    const CLSID& cat = pclsidCategory ? *pclsidCategory : CLSID_LegacyAmFilterCategory;
    FilterRecord r = RecordFromRegFilter2(clsidFilter, Name, prf2, cat);
    std::u16string instance = szInstance ? U16(szInstance) : ToU16(GuidToString(clsidFilter).c_str());
    HRESULT hr = WriteRecord(r, instance);
    if (FAILED(hr)) return hr;
    if (ppMoniker) {
      *ppMoniker = nullptr;
      hr = MakeFilterMoniker(clsidFilter, r.name, ppMoniker);
    }
    return hr;
  }

  // Filters by merit and pins, sorts the hits and wraps them as monikers. The unnamed parameters,
  // the flags and both mediums, have no effect on the result.
  STDMETHODIMP EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD, BOOL bExactMatch, DWORD dwMerit, BOOL bInputNeeded,
                                   DWORD cInputTypes, const GUID* pInputTypes, const REGPINMEDIUM*,
                                   const CLSID* pPinCategoryIn, BOOL bRender, BOOL bOutputNeeded, DWORD cOutputTypes,
                                   const GUID* pOutputTypes, const REGPINMEDIUM*,
                                   const CLSID* pPinCategoryOut) override {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    std::vector<const FilterRecord*> hits;
    // hits stores pointers into this vector, so it must stay alive and unchanged until the
    // monikers are made.
    std::vector<FilterRecord> all = AllFilters();
    for (const FilterRecord& f : all) {
      // The limit is inclusive: with dwMerit 0x400000, a filter of merit 0x400000 stays and one of
      // 0x3FFFFF is skipped.
      if (f.merit < dwMerit) continue;
      // A side that is not needed counts as satisfied from the start, so a filter with no pins at
      // all passes when neither side is asked for.
      bool inputOk = !bInputNeeded, outputOk = !bOutputNeeded;
      bool rendered = false;
      for (const PinRecord& p : f.pins) {
        bool isOutput = (p.flags & REG_PINFLAG_B_OUTPUT) != 0;
        if (!isOutput) {
          if (p.flags & REG_PINFLAG_B_RENDERER) rendered = true;
          // With bRender set, the same input pin must both match the types and carry the renderer
          // flag. If no input is needed, the check after the loop still demands some input pin
          // with that flag.
          if (bInputNeeded && !inputOk && PinMatches(p, bExactMatch, cInputTypes, pInputTypes, pPinCategoryIn) &&
              (!bRender || (p.flags & REG_PINFLAG_B_RENDERER)))
            inputOk = true;
        } else if (bOutputNeeded && !outputOk &&
                   PinMatches(p, bExactMatch, cOutputTypes, pOutputTypes, pPinCategoryOut)) {
          outputOk = true;
        }
      }
      if (bRender && !rendered) continue;
      if (inputOk && outputOk) hits.push_back(&f);
    }
    // Highest merit first. The stable sort keeps AllFilters order among equals, so platform
    // filters precede registry filters of the same merit.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const FilterRecord* a, const FilterRecord* b) { return a->merit > b->merit; });
    std::vector<IMoniker*> monikers;
    HRESULT hr = S_OK;
    for (const FilterRecord* f : hits) {
      IMoniker* m = nullptr;
      hr = MakeFilterMoniker(f->clsid, f->name, &m);
      if (FAILED(hr)) break;
      monikers.push_back(m);
    }
    if (SUCCEEDED(hr)) hr = MakeMonikerEnum(monikers, ppEnum);
    // Drops the references taken in the loop above, on success and on failure alike. The
    // enumerator has to hold its own.
    for (IMoniker* m : monikers) m->Release();
    return hr;
  }
};

// The constructor of the global object below makes the mapper class known while static
// initialisation runs, before main.
struct Registration {
  Registration() {
    CoRegisterPlatformClass(CLSID_FilterMapper2, "Filter Mapper 2", &CreatePlatformObject<CFilterMapper2>);
  }
} g_registration;

}  // namespace

namespace dshow_internal {

// Turns either REGFILTER2 layout into one record form. A null rf2 gives a pinless record with
// MERIT_DO_NOT_USE. Version 1 is read through rgPins, any other value through rgPins2, so callers
// must vet the version beforehand, as RegisterFilter does. A null pin or type array counts as
// empty whatever its count says.
FilterRecord RecordFromRegFilter2(REFCLSID clsid, LPCWSTR name, const REGFILTER2* rf2, REFCLSID category) {
  FilterRecord r;
  r.clsid = clsid;
  r.name = U16(name);
  r.merit = rf2 ? rf2->dwMerit : MERIT_DO_NOT_USE;
  r.category = category;
  if (!rf2) return r;
  if (rf2->dwVersion == 1) {
    for (ULONG i = 0; i < rf2->cPins && rf2->rgPins; ++i) {
      const REGFILTERPINS& src = rf2->rgPins[i];
      PinRecord p;
      // Version 1 has a separate BOOL for each property; they are folded into the flag bits that
      // version 2 carries directly, so the matching code needs to know just one form. There is no
      // pin category to copy in this version.
      if (src.bOutput) p.flags |= REG_PINFLAG_B_OUTPUT;
      if (src.bRendered) p.flags |= REG_PINFLAG_B_RENDERER;
      if (src.bZero) p.flags |= REG_PINFLAG_B_ZERO;
      if (src.bMany) p.flags |= REG_PINFLAG_B_MANY;
      for (UINT t = 0; t < src.nMediaTypes && src.lpMediaType; ++t)
        p.types.emplace_back(src.lpMediaType[t].clsMajorType ? *src.lpMediaType[t].clsMajorType : GUID_NULL,
                             src.lpMediaType[t].clsMinorType ? *src.lpMediaType[t].clsMinorType : GUID_NULL);
      r.pins.push_back(std::move(p));
    }
  } else {
    for (ULONG i = 0; i < rf2->cPins2 && rf2->rgPins2; ++i) {
      const REGFILTERPINS2& src = rf2->rgPins2[i];
      PinRecord p;
      p.flags = src.dwFlags;
      if (src.clsPinCategory) p.category = *src.clsPinCategory;
      // A missing major or minor type becomes GUID_NULL, which GuidMatches treats as a wildcard
      // outside exact mode.
      for (UINT t = 0; t < src.nMediaTypes && src.lpMediaType; ++t)
        p.types.emplace_back(src.lpMediaType[t].clsMajorType ? *src.lpMediaType[t].clsMajorType : GUID_NULL,
                             src.lpMediaType[t].clsMinorType ? *src.lpMediaType[t].clsMinorType : GUID_NULL);
      r.pins.push_back(std::move(p));
    }
  }
  return r;
}

// Returns a snapshot, platform records first. The lock covers only the copy, so slow registry
// reads do not block registration.
std::vector<FilterRecord> AllFilters() {
  std::vector<FilterRecord> out;
  {
    std::lock_guard<std::mutex> lock(PlatformLock());
    out = PlatformFilters();
  }
  std::vector<FilterRecord> registered;
  for (const GUID& cat : RegisteredCategories()) ReadCategory(cat, &registered);
  for (FilterRecord& r : registered) {
    bool known = false;
    // The pair of CLSID and category identifies a filter. Since out grows as the loop runs, this
    // hides registry entries behind platform ones and also keeps just the first of several
    // registry instances with the same pair.
    for (const FilterRecord& p : out)
      if (p.clsid == r.clsid && p.category == r.category) known = true;
    if (!known) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace dshow_internal

// Registering the same CLSID and category again replaces the record in place, so its position, and
// with it the order among equal merits, stays the same. The record is built before the lock is
// taken to keep the locked part short.
void DShowRegisterPlatformFilter(REFCLSID clsid, LPCWSTR name, const REGFILTER2* filter, REFCLSID category) {
  FilterRecord r = RecordFromRegFilter2(clsid, name, filter, category);
  r.platform = true;
  std::lock_guard<std::mutex> lock(PlatformLock());
  for (FilterRecord& existing : PlatformFilters()) {
    if (existing.clsid == clsid && existing.category == category) {
      existing = std::move(r);
      return;
    }
  }
  PlatformFilters().push_back(std::move(r));
}

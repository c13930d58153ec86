// The in-memory property bag, the class moniker over it and a moniker enumerator.
#include <com/com.h>
#include <win32/guid.h>
#include <win32/text.h>

#include <atomic>
#include <new>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

template <class Interface>
class SimpleObject : public Interface {
 public:
  // Virtual because Release deletes through this base class; without it the destructors of the
  // derived classes, such as the one that clears a bag's variants, would not run.
  virtual ~SimpleObject() = default;
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Just two identifiers are answered: IUnknown and the one interface the template is built
    // over. A class that adds another interface needs its own QueryInterface.
    if (riid == IID_IUnknown || riid == SelvaneIidOf<Interface>::get()) {
      *ppv = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because refs_ is gone once the object has deleted itself.
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 private:
  // Starts at one, so the Create functions below can hand out a new object without AddRef; that
  // first reference belongs to the caller.
  std::atomic<ULONG> refs_{1};
};

// Compares names without regard to ASCII case: "FriendlyName" equals "friendlyname". Letters
// outside A to Z must match exactly. Neither pointer is checked, so b must not be null.
bool SameName(const std::u16string& a, LPCOLESTR b) {
  std::size_t n = std::char_traits<char16_t>::length(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Entries sit in a vector that is searched from the front, so each lookup costs time in proportion
// to the size of the bag. Each entry owns its value, and the mutex guards both list and values.
class MemoryPropertyBag final : public SimpleObject<IPropertyBag> {
 public:
  ~MemoryPropertyBag() override {
    for (auto& e : entries_) VariantClear(&e.value);
  }
  STDMETHODIMP Read(LPCOLESTR name, VARIANT* var, IErrorLog*) override {
    if (!name || !var) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& e : entries_) {
      if (!SameName(e.name, name)) continue;
      // On entry vt names the type the caller wants; VT_EMPTY asks for the value as stored. An
      // entry written as VT_I4 can be read as VT_UI4 if the number fits.
      VARTYPE wanted = var->vt;
      // The result is built in a local, so a failed conversion leaves the caller's variant as it
      // was.
      VARIANT out;
      VariantInit(&out);
      HRESULT hr = wanted == VT_EMPTY ? VariantCopy(&out, &e.value) : VariantChangeType(&out, &e.value, 0, wanted);
      if (FAILED(hr)) return hr;
      *var = out;  // the caller's variant holds no resource before a read
      return S_OK;
    }
    return E_INVALIDARG;
  }
  STDMETHODIMP Write(LPCOLESTR name, VARIANT* var) override {
    if (!name || !var) return E_POINTER;
    VARIANT copy;
    VariantInit(&copy);
    // The copy is made before the lock is taken and before the old value is cleared, so a failure
    // here keeps the previous entry.
    HRESULT hr = VariantCopy(&copy, var);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& e : entries_) {
      if (SameName(e.name, name)) {
        VariantClear(&e.value);
        // Ownership of the copied string or reference moves into the entry, which is why copy is
        // not cleared afterwards.
        e.value = copy;
        return S_OK;
      }
    }
    entries_.push_back(Entry{std::u16string(name), copy});
    return S_OK;
  }

 private:
  struct Entry {
    std::u16string name;
    VARIANT value;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

class ClassMoniker final : public SimpleObject<IMoniker> {
 public:
  ClassMoniker(REFCLSID clsid, IPropertyBag* bag) : clsid_(clsid), bag_(bag) {}
  STDMETHODIMP BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // The bind context and left moniker are ignored. A failure of CoCreateInstance, such as an
    // unregistered class, reaches the caller unchanged.
    return CoCreateInstance(clsid_, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
  }
  STDMETHODIMP BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Hands out the bag itself, not a copy, so a change made through it is seen by the other
    // holders.
    return bag_->QueryInterface(riid, ppv);
  }
  STDMETHODIMP GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
    if (!name) return E_POINTER;
    std::string guid = GuidToString(clsid_);
    // GuidToString gives 38 characters with braces; taking 36 from index 1 drops them, which
    // leaves "clsid:" plus the bare identifier plus ":".
    std::u16string text = u"clsid:" + Utf8ToWide(guid.substr(1, 36)) + u":";
    *name = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!*name) return E_OUTOFMEMORY;
    // One character more than size() is copied to include the null. The caller frees the text with
    // CoTaskMemFree.
    std::memcpy(*name, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    return S_OK;
  }

 private:
  CLSID clsid_;
  CComPtr<IPropertyBag> bag_;
};

class MonikerEnumerator final : public SimpleObject<IEnumMoniker> {
 public:
  MonikerEnumerator(std::vector<CComPtr<IMoniker>> items, std::size_t position)
      : items_(std::move(items)), position_(position) {}
  STDMETHODIMP Next(ULONG count, IMoniker** out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    // With a count of one the return code alone tells whether an item came; for other counts the
    // caller needs fetched to know how many slots were filled.
    if (count != 1 && !fetched) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mutex_);
    ULONG n = 0;
    while (n < count && position_ < items_.size()) {
      out[n] = items_[position_++];
      // The slot holds a plain pointer, so the reference the caller must later release is added by
      // hand.
      out[n]->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    // Asking for three with two left fills two slots and returns S_FALSE; asking for none returns
    // S_OK.
    return n == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t left = items_.size() - position_;
    // Compares with what is left instead of adding first, so a huge count cannot wrap the
    // position. Skipping too far stops at the end.
    if (count > left) {
      position_ = items_.size();
      return S_FALSE;
    }
    position_ += count;
    return S_OK;
  }
  STDMETHODIMP Reset() override {
    std::lock_guard<std::mutex> lock(mutex_);
    position_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumMoniker** out) override {
    if (!out) return E_POINTER;
    // Held while items and position are copied, so the clone starts where this enumerator stands
    // and then moves on its own.
    std::lock_guard<std::mutex> lock(mutex_);
    *out = new (std::nothrow) MonikerEnumerator(items_, position_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::mutex mutex_;
  std::vector<CComPtr<IMoniker>> items_;
  std::size_t position_;
};

}  // namespace

HRESULT CreateMemoryPropertyBag(IPropertyBag** bag) {
  if (!bag) return E_POINTER;
  *bag = new (std::nothrow) MemoryPropertyBag;
  return *bag ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateClassMoniker(REFCLSID rclsid, IPropertyBag* bag, IMoniker** moniker) {
  if (!moniker) return E_POINTER;
  *moniker = nullptr;
  // Keeps a bag created below from leaking if the moniker cannot be allocated. A null bag is
  // allowed and gives the moniker an empty one of its own.
  CComPtr<IPropertyBag> holder(bag);
  if (!holder) {
    HRESULT hr = CreateMemoryPropertyBag(&holder);
    if (FAILED(hr)) return hr;
  }
  *moniker = new (std::nothrow) ClassMoniker(rclsid, holder);
  return *moniker ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateMonikerEnumerator(IMoniker* const* monikers, ULONG count, IEnumMoniker** enumerator) {
  if (!enumerator || (count && !monikers)) return E_POINTER;
  std::vector<CComPtr<IMoniker>> items;
  // Null pointers are dropped, so Next can call AddRef unchecked; the enumerator may therefore
  // hold fewer items than count.
  for (ULONG i = 0; i < count; ++i)
    if (monikers[i]) items.emplace_back(monikers[i]);
  *enumerator = new (std::nothrow) MonikerEnumerator(std::move(items), 0);
  return *enumerator ? S_OK : E_OUTOFMEMORY;
}

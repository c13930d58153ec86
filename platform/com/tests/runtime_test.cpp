/*
 * Exercises the runtime inside the test process: initialisation, class creation, strings,
 * identifiers, the property bag and monikers. A small reference-counted object is registered as a
 * built-in class before each test, and a global count of live instances shows whether references
 * balance. Each test also gets an empty registry directory, so an unregistered class fails in a
 * predictable way. Tests compare the count with exact numbers, so each one has to let go of its
 * objects before it ends.
 */
#include <gtest/gtest.h>
#include <com/com.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

DEFINE_GUID(CLSID_TestThing, 0x1F0C3A60, 0x5B2D, 0x4E11, 0x9A, 0x01, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77);
// Not registered anywhere, so looking it up runs through both the built-in table and the registry.
DEFINE_GUID(CLSID_Unknown, 0x1F0C3A61, 0x5B2D, 0x4E11, 0x9A, 0x01, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77);

// Raised by the constructor and lowered by the destructor; a leaked reference in one test would
// upset the exact counts in the next.
std::atomic<int> g_live{0};

class Thing final : public IUnknown {
 public:
  Thing() { ++g_live; }
  ~Thing() { --g_live; }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    // The comma expression clears the output and then yields the error code in one statement.
    if (riid != IID_IUnknown) return *ppv = nullptr, E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

HRESULT CreateThing(IUnknown* outer, REFIID riid, void** ppv) {
  // Refuses before outer is touched, which lets a test pass a pointer that is no real object.
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* t = new Thing;
  HRESULT hr = t->QueryInterface(riid, ppv);
  // Drops the creation reference: on success the caller's remains, on a refused interface the
  // object is deleted.
  t->Release();
  return hr;
}

class Com : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/com_test_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    setenv("SELVANE_REGISTRY_DIR", dir_.c_str(), 1);
    // Repeated for each test, which is harmless because the table replaces the entry.
    CoRegisterPlatformClass(CLSID_TestThing, "Test thing", CreateThing);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_;
};

}  // namespace

TEST_F(Com, InitialisationCountsPerThread) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  // The refused call is not counted, so two CoUninitialize calls are enough to undo the three
  // attempts.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  CoUninitialize();
  CoUninitialize();
  // S_OK and not S_FALSE proves that the count had returned to zero and the mode was free again.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
}

TEST_F(Com, BuiltInClassesComeFirstAndFailuresPassThrough) {
  CComPtr<IUnknown> thing;
  ASSERT_EQ(thing.CoCreateInstance(CLSID_TestThing), S_OK);
  EXPECT_EQ(g_live.load(), 1);
  // the object outlives the last CoUninitialize
  CoInitialize(nullptr);
  CoUninitialize();
  thing.Release();
  EXPECT_EQ(g_live.load(), 0);

  IUnknown* outer = reinterpret_cast<IUnknown*>(&thing);  // never called: the class refuses first
  // A non-null start value makes the check below meaningful: the runtime has to clear the pointer
  // when creation fails.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  p = reinterpret_cast<void*>(1);
  // The object knows IUnknown alone, and its own E_NOINTERFACE must reach the caller.
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(CoCreateInstance(CLSID_Unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);

  // the class object of a built-in class creates the same objects
  CComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_TestThing, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  CComPtr<IUnknown> second;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&second)), S_OK);
  // The factory is alive as well but is not counted; the first object was released above, so one
  // remains.
  EXPECT_EQ(g_live.load(), 1);
}

TEST_F(Com, HolderReleasesWhileAnExceptionUnwinds) {
  try {
    CComPtr<IUnknown> thing;
    ASSERT_EQ(thing.CoCreateInstance(CLSID_TestThing), S_OK);
    // Adds a second reference to the same object, hence a count of one and not two.
    CComPtr<IUnknown> copy = thing;
    EXPECT_EQ(g_live.load(), 1);
    // Both holders are destroyed as the exception leaves the block, and each gives up its
    // reference.
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(g_live.load(), 0);
}

TEST_F(Com, BstrKeepsLengthAndEmbeddedNulls) {
  const OLECHAR text[] = u"ab\0cd";
  BSTR b = SysAllocStringLen(text, 5);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 5u);
  // Index 5 lies just past the counted text, where the terminating null must stand.
  EXPECT_EQ(b[5], 0);
  // Lengths are given on both sides; without them the comparison would stop at "ab".
  EXPECT_EQ(std::u16string(b, 5), std::u16string(text, 5));
  SysFreeString(b);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  b = SysAllocStringFromUtf8("caf\xC3\xA9");
  // The accented letter takes two bytes in UTF-8 but one UTF-16 unit, so five bytes become four
  // characters.
  EXPECT_EQ(SysStringLen(b), 4u);
  EXPECT_EQ(BstrToUtf8(b), "caf\xC3\xA9");
  SysFreeString(b);
}

TEST_F(Com, GuidTextRoundTrips) {
  OLECHAR text[39];
  // One short of the 39 needed for 38 characters and the null.
  EXPECT_EQ(StringFromGUID2(CLSID_TestThing, text, 38), 0);
  ASSERT_EQ(StringFromGUID2(CLSID_TestThing, text, 39), 39);
  EXPECT_EQ(std::u16string(text), u"{1F0C3A60-5B2D-4E11-9A01-223344556677}");
  CLSID back{};
  EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
  EXPECT_EQ(back, CLSID_TestThing);
  // Without braces the text has 36 characters and is refused for its form.
  EXPECT_EQ(CLSIDFromString(u"1F0C3A60-5B2D-4E11-9A01-223344556677", &back), CO_E_CLASSSTRING);
}

TEST_F(Com, PropertyBagCopiesAndConverts) {
  CComPtr<IPropertyBag> bag;
  ASSERT_EQ(CreateMemoryPropertyBag(&bag), S_OK);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"Resizer");
  ASSERT_EQ(bag->Write(u"FriendlyName", &v), S_OK);
  VariantClear(&v);  // the bag kept its own copy
  v.vt = VT_I4;
  // 2097152 in decimal, far above the 32767 that VT_I2 can hold; the failing read below depends on
  // that.
  v.lVal = 0x200000;
  ASSERT_EQ(bag->Write(u"Merit", &v), S_OK);

  VARIANT out;
  VariantInit(&out);
  // Names the wanted type for Read; no string is attached yet. The lower-case name in the read
  // also checks that case is ignored.
  out.vt = VT_BSTR;
  ASSERT_EQ(bag->Read(u"friendlyname", &out, nullptr), S_OK);
  EXPECT_EQ(BstrToUtf8(out.bstrVal), "Resizer");
  VariantClear(&out);
  out.vt = VT_UI4;
  ASSERT_EQ(bag->Read(u"Merit", &out, nullptr), S_OK);
  EXPECT_EQ(out.ulVal, 0x200000u);
  out.vt = VT_I2;
  EXPECT_TRUE(FAILED(bag->Read(u"Merit", &out, nullptr)));  // does not fit
  out.vt = VT_BSTR;
  // The bag does not turn numbers into strings.
  EXPECT_EQ(bag->Read(u"Merit", &out, nullptr), DISP_E_TYPEMISMATCH);
  // VariantInit and not VariantClear: vt says VT_BSTR while the data still holds the number from
  // the earlier read, and clearing would free that number as a pointer.
  VariantInit(&out);
  EXPECT_EQ(bag->Read(u"Missing", &out, nullptr), E_INVALIDARG);
}

TEST_F(Com, ClassMonikerCreatesTheClassAndGivesItsBag) {
  CComPtr<IPropertyBag> bag;
  ASSERT_EQ(CreateMemoryPropertyBag(&bag), S_OK);
  CComPtr<IMoniker> moniker;
  ASSERT_EQ(CreateClassMoniker(CLSID_TestThing, bag, &moniker), S_OK);
  CComPtr<IUnknown> object;
  ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
  EXPECT_EQ(g_live.load(), 1);
  CComPtr<IPropertyBag> storage;
  ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&storage)), S_OK);
  // Equal pointers show that the moniker gives out the very bag it was made with.
  EXPECT_EQ(storage.get(), bag.get());
  LPOLESTR name = nullptr;
  ASSERT_EQ(moniker->GetDisplayName(nullptr, nullptr, &name), S_OK);
  EXPECT_EQ(std::u16string(name), u"clsid:1F0C3A60-5B2D-4E11-9A01-223344556677:");
  CoTaskMemFree(name);

  CComPtr<IMoniker> unregistered;
  // Making a moniker does not check the class; the missing registration shows up at BindToObject.
  // The null bag gives it an empty one.
  ASSERT_EQ(CreateClassMoniker(CLSID_Unknown, nullptr, &unregistered), S_OK);
  void* p = nullptr;
  EXPECT_EQ(unregistered->BindToObject(nullptr, nullptr, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);

  // Plain pointers without references of their own; the enumerator takes the ones it needs.
  IMoniker* list[] = {moniker, unregistered};
  CComPtr<IEnumMoniker> e;
  ASSERT_EQ(CreateMonikerEnumerator(list, 2, &e), S_OK);
  IMoniker* got[3] = {};
  ULONG fetched = 0;
  EXPECT_EQ(e->Next(3, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(got[0], moniker.get());
  EXPECT_EQ(got[1], unregistered.get());
  // Next added a reference for each item, and plain pointers do not release themselves.
  got[0]->Release();
  got[1]->Release();
  // Both items are used up, so nothing is written to got. A null fetched is allowed because the
  // count is one.
  EXPECT_EQ(e->Next(1, got, nullptr), S_FALSE);
  e->Reset();
  EXPECT_EQ(e->Skip(1), S_OK);
  CComPtr<IEnumMoniker> clone;
  ASSERT_EQ(e->Clone(&clone), S_OK);
  CComPtr<IMoniker> second;
  // The clone was taken at position 1, after the Skip, so its first item is the second in the
  // list.
  EXPECT_EQ(clone->Next(1, &second, nullptr), S_OK);
  EXPECT_EQ(second.get(), unregistered.get());
}

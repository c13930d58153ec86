/*
 * Tests a filter library from outside: a separate regsvr program registers it, the test checks the
 * keys, creates the filter by class id, and has it unregistered again. Both processes meet in a
 * temporary registry directory, which the child learns from an inherited environment variable.
 * ReadString looks at the class keys and MapperKnows asks the filter mapper.
 */
#include <gtest/gtest.h>
#include <dshow/streams.h>
#include <win32/registry.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

DEFINE_GUID(CLSID_LibraryFilter, 0x6A1E3001, 0x4444, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
const char* kClassKey = "CLSID\\{6A1E3001-4444-4000-8000-000000000001}";

// A missing key and a missing value both give "<missing>". A null name reads the key's default
// value.
std::string ReadString(const std::string& key, const char* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<missing>";
  char buf[1024] = {};
  DWORD size = sizeof(buf), type = 0;
  LSTATUS s = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  return s == ERROR_SUCCESS ? std::string(buf) : "<missing>";
}

bool MapperKnows() {
  CComPtr<IFilterMapper2> mapper;
  if (FAILED(mapper.CoCreateInstance(CLSID_FilterMapper2))) return false;
  CComPtr<IEnumMoniker> e;
  mapper->EnumMatchingFilters(&e, 0, FALSE, 0, FALSE, 0, nullptr, nullptr, nullptr, FALSE, FALSE, 0, nullptr, nullptr,
                              nullptr);
  IMoniker* m = nullptr;
  ULONG got = 0;
  bool found = false;
  // The enumerator can be null when nothing matches, so it is tested before use.
  while (e && e->Next(1, &m, &got) == S_OK && got == 1) {
    CComPtr<IPropertyBag> bag;
    m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag));
    VARIANT v;
    VariantInit(&v);
    if (bag && SUCCEEDED(bag->Read(u"FriendlyName", &v, nullptr)) && BstrToUtf8(v.bstrVal) == "Library Filter")
      found = true;
    VariantClear(&v);
    m->Release();
  }
  return found;
}

class DshowLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/dshow_library_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    // Set before COM starts, so that nothing looks at another registry first.
    setenv("SELVANE_REGISTRY_DIR", dir_.c_str(), 1);
    const char* fromEnv = std::getenv("SELVANE_BUILD_DIR");
    std::string build = fromEnv ? fromEnv : BuildFromSelf();
    library_ = build + "/tests/libdshow_test_library.so";
    regsvr_ = build + "/bin/regsvr";
    CoInitialize(nullptr);
  }
  void TearDown() override {
    CoUninitialize();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // The test binary lives in <build>/tests.
  static std::string BuildFromSelf() {
    char self[4096] = {};
    // readlink adds no terminator; the zeroed buffer with one byte held back supplies it.
    if (readlink("/proc/self/exe", self, sizeof self - 1) < 0) return ".";
    std::string s = self;
    // Cuts twice: /b/tests/x becomes /b/tests, then /b.
    s = s.substr(0, s.rfind('/'));
    return s.substr(0, s.rfind('/'));
  }
  int Regsvr(const std::string& flags) {
    return std::system((regsvr_ + " " + flags + " '" + library_ + "' > /dev/null").c_str());
  }
  std::string dir_, library_, regsvr_;
};

TEST_F(DshowLibrary, RegistersCreatesCountsAndUnregisters) {
  ASSERT_EQ(Regsvr(""), 0);
  // The registered path is the resolved one, so the expectation is resolved too.
  char resolved[4096];
  ASSERT_NE(realpath(library_.c_str(), resolved), nullptr);
  EXPECT_EQ(ReadString(kClassKey, nullptr), "Library Template");
  EXPECT_EQ(ReadString(std::string(kClassKey) + "\\InprocServer32", nullptr), resolved);
  EXPECT_EQ(ReadString(std::string(kClassKey) + "\\InprocServer32", "ThreadingModel"), "Both");
  EXPECT_TRUE(MapperKnows());

  CComPtr<IBaseFilter> filter;
  ASSERT_EQ(filter.CoCreateInstance(CLSID_LibraryFilter), S_OK);
  CComPtr<IPin> in;
  EXPECT_EQ(filter->FindPin(u"In", &in), S_OK);

  // The library knows its objects are alive.
  void* handle = dlopen(library_.c_str(), RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD succeeds only for a library already loaded, so this shows that creating the filter
  // loaded it. The handle also keeps canUnload callable after the filter is gone.
  ASSERT_NE(handle, nullptr);
  auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllCanUnloadNow"));
  ASSERT_NE(canUnload, nullptr);
  EXPECT_EQ(canUnload(), S_FALSE);

  // Its own setup through the filter object changes nothing.
  CComPtr<IAMovieSetup> setup;
  ASSERT_EQ(filter.QueryInterface(&setup), S_OK);
  EXPECT_EQ(setup->Unregister(), S_FALSE);
  EXPECT_TRUE(MapperKnows());
  // The setup interface and the pin keep library objects alive as well, so all three must go
  // before unloading is allowed.
  setup.Release();
  in.Release();
  filter.Release();
  EXPECT_EQ(canUnload(), S_OK);
  dlclose(handle);

  ASSERT_EQ(Regsvr("-u"), 0);
  EXPECT_EQ(ReadString(kClassKey, nullptr), "<missing>");
  EXPECT_FALSE(MapperKnows());
  CComPtr<IBaseFilter> gone;
  EXPECT_EQ(gone.CoCreateInstance(CLSID_LibraryFilter), REGDB_E_CLASSNOTREG);
}

}  // namespace

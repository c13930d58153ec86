/*
 * Runs the regsvr program as a child process against a plugin library, then checks in the test's
 * own process what CoCreateInstance makes of the result. The two meet in a registry kept in a
 * temporary directory, which the fixture creates for each test and names in an environment
 * variable that the child inherits. The fixture must therefore run before any class is looked up.
 * Other registrations are written directly, to reach failures that regsvr would stop earlier.
 */
#include <gtest/gtest.h>
#include <win32/guid.h>
#include <win32/registry.h>

#include "test_plugin.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// These two identifiers get hand-written registry entries that point at a missing file, at a
// library without DllGetClassObject, or at a plugin that does not serve them.
DEFINE_GUID(CLSID_Missing, 0x3D1E5B72, 0x0C4A, 0x4F2B, 0x8E, 0x11, 0x5A, 0x6B, 0x7C, 0x8D, 0x9E, 0xAF);
DEFINE_GUID(CLSID_NoExport, 0x3D1E5B73, 0x0C4A, 0x4F2B, 0x8E, 0x11, 0x5A, 0x6B, 0x7C, 0x8D, 0x9E, 0xAF);

class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char templ[] = "/tmp/registration_test_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    setenv("SELVANE_REGISTRY_DIR", dir_.c_str(), 1);
    const char* b = std::getenv("SELVANE_BUILD_DIR");
    build_ = b ? b : BuildFromSelf();
    plugin_ = build_ + "/tests/libcom_test_plugin.so";
    char real[PATH_MAX];
    // regsvr prints the resolved path, so the expected output has to use the same form. If the
    // plugin does not exist the plain path stays.
    if (realpath(plugin_.c_str(), real)) plugin_ = real;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  static std::string BuildFromSelf() {
    char self[PATH_MAX] = {};
    // readlink adds no null; the zeroed buffer and the byte held back supply it.
    readlink("/proc/self/exe", self, sizeof self - 1);
    std::string s = self;
    // Two cuts climb from the program to the build directory: /b/tests/x becomes /b/tests, then
    // /b.
    s = s.substr(0, s.rfind('/'));
    return s.substr(0, s.rfind('/'));
  }
  std::string Regsvr(const std::string& args, int* status) {
    std::string out;
    // Joins stderr to stdout so that tests can search error messages too.
    FILE* p = popen((build_ + "/bin/regsvr " + args + " 2>&1").c_str(), "r");
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    // If popen fails, -1 does not decode as a normal exit and status becomes -1.
    int rc = p ? pclose(p) : -1;
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
  }
  void RegisterServerPath(REFCLSID clsid, const std::string& path) {
    HKEY key = nullptr;
    std::string name = "CLSID\\" + GuidToString(clsid) + "\\InprocServer32";
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // A null value name writes the key's default value, the one the runtime reads. The size
    // includes the null.
    ASSERT_EQ(RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                            static_cast<DWORD>(path.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  bool PluginLoaded() const {
    // RTLD_NOLOAD returns a handle just when the library is already loaded, but that handle counts
    // as a use; without the dlclose the check itself would keep the plugin in memory.
    void* h = dlopen(plugin_.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  }

  std::string dir_, build_, plugin_;
};

}  // namespace

TEST_F(Registration, RegsvrRegistersCreatesAndUnregisters) {
  CComPtr<ITestAnswer> answer;
  EXPECT_EQ(answer.CoCreateInstance(CLSID_TestPlugin), REGDB_E_CLASSNOTREG);

  int status = -1;
  std::string out = Regsvr("'" + plugin_ + "'", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, "registered " + plugin_ + "\n");

  ASSERT_EQ(answer.CoCreateInstance(CLSID_TestPlugin), S_OK);
  LONG value = 0;
  EXPECT_EQ(answer->Answer(&value), S_OK);
  EXPECT_EQ(value, 42);
  // Any non-null outer object will do, as the plugin is expected to refuse aggregation.
  IUnknown* outer = answer;
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestPlugin, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);

  // a live object keeps its library; once it is gone the library may go
  CoFreeUnusedLibraries();
  ASSERT_TRUE(PluginLoaded());
  EXPECT_EQ(answer->Answer(&value), S_OK);
  answer.Release();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(PluginLoaded());
  ASSERT_EQ(answer.CoCreateInstance(CLSID_TestPlugin), S_OK);  // loaded again on demand
  answer.Release();

  out = Regsvr("-u '" + plugin_ + "'", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, "unregistered " + plugin_ + "\n");
  EXPECT_EQ(answer.CoCreateInstance(CLSID_TestPlugin), REGDB_E_CLASSNOTREG);
  HKEY key = nullptr;
  // The whole CLSID key must be gone, not just its InprocServer32 subkey.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, ("CLSID\\" + GuidToString(CLSID_TestPlugin)).c_str(), 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(Registration, RegsvrFailsLoudly) {
  int status = -1;
  std::string out = Regsvr("'" + dir_ + "/missing.so'", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("missing.so"), std::string::npos) << out;
  // a library without the entry point
  std::string runtime = build_ + "/lib/libplatform_win32.so";
  // This file exists, so the run gets past the path check and the message must name the absent
  // function.
  out = Regsvr("'" + runtime + "'", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("DllRegisterServer"), std::string::npos) << out;
  // one bad library among good ones still fails the run, and the good one is done
  out = Regsvr("'" + dir_ + "/missing.so' '" + plugin_ + "'", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("registered " + plugin_), std::string::npos) << out;
  // Without a library regsvr prints its usage and exits with 2.
  out = Regsvr("", &status);
  EXPECT_NE(status, 0);
}

TEST_F(Registration, BrokenRegistrationsGiveClearFailures) {
  RegisterServerPath(CLSID_Missing, dir_ + "/gone.so");
  RegisterServerPath(CLSID_NoExport, build_ + "/lib/libplatform_win32.so");
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_Missing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(CoCreateInstance(CLSID_NoExport, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CO_E_ERRORINDLL);
  EXPECT_EQ(p, nullptr);
  // the library answers for its own classes only
  RegisterServerPath(CLSID_Missing, plugin_);
  // The entry for the same identifier was overwritten with a path that loads, and the earlier
  // failure was not remembered, so now the plugin itself gives the answer.
  EXPECT_EQ(CoCreateInstance(CLSID_Missing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CLASS_E_CLASSNOTAVAILABLE);
}

/*
 * Runs the regsvr tool as a child process against a registry kept in a temporary folder, then
 * inspects the result through registry calls, the filter mapper and the hive file itself.
 * SELVANE_REGISTRY_DIR ties the two processes together: it is set here before the tool starts, so
 * the child inherits it and both work on the same store. The variable holds for the whole process,
 * so uses of this code must follow one another and not overlap. BuildDir locates the tool and the
 * libraries, and Run hands back the tool's exit code and output.
 */
#include "registration_fixture.h"

#include <com/com.h>
#include <dshow/dshow.h>
#include <win32/guid.h>
#include <win32/registry.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The environment variable wins; otherwise the last two path parts are cut from the running
// binary, so /b/tests/x gives /b. The current folder is the fallback when the link cannot be read.
std::string BuildDir() {
  if (const char* b = std::getenv("SELVANE_BUILD_DIR")) return b;
  char self[PATH_MAX] = {};
  // readlink adds no terminator; the zeroed buffer and the size less one leave a NUL at the end.
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return ".";
  std::string s = self;  // <build>/tests/<binary>
  s = s.substr(0, s.rfind('/'));
  return s.substr(0, s.rfind('/'));
}

// Returns the exit code, or -1 when popen fails or a signal ended the shell. Output is read to its
// end before pclose, so the child cannot block on a full pipe.
int Run(const std::string& command, std::string* output) {
  output->clear();
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) *output += buf;
  int rc = pclose(p);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

bool KeyExists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The value's type and bytes, or false when the key or value is missing.
bool ReadValue(const std::string& path, const char* name, DWORD* type, std::vector<BYTE>* data) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  // The first call passes no buffer and only asks for the size; the second fills data, which is
  // then cut to the size returned. A null name reads the key's default value.
  bool ok = RegQueryValueExA(key, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS;
  if (ok) {
    data->resize(size);
    ok = RegQueryValueExA(key, name, nullptr, type, data->data(), &size) == ERROR_SUCCESS;
    data->resize(size);
  }
  RegCloseKey(key);
  return ok;
}

std::string ReadString(const std::string& path, const char* name) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!ReadValue(path, name, &type, &data) || type != REG_SZ) return "<missing>";
  std::string s(data.begin(), data.end());
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

std::string FileText(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Whether the filter mapper lists the class among filters of at least `merit`.
bool MapperLists(REFCLSID clsid, DWORD merit) {
  CComPtr<IFilterMapper2> mapper;
  if (FAILED(mapper.CoCreateInstance(CLSID_FilterMapper2))) return false;
  CComPtr<IEnumMoniker> filters;
  // Null type lists leave merit as the only restriction. An empty result comes back as S_FALSE, so
  // anything but S_OK counts as not listed.
  if (mapper->EnumMatchingFilters(&filters, 0, FALSE, merit, FALSE, 0, nullptr, nullptr, nullptr, FALSE, FALSE, 0,
                                  nullptr, nullptr, nullptr) != S_OK ||
      !filters)
    return false;
  bool found = false;
  IMoniker* m = nullptr;
  while (!found && filters->Next(1, &m, nullptr) == S_OK) {
    CComPtr<IPropertyBag> bag;
    if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
      VARIANT v;
      VariantInit(&v);
      if (SUCCEEDED(bag->Read(u"CLSID", &v, nullptr)) && v.vt == VT_BSTR) {
        GUID g{};
        found = GuidFromString(BstrToUtf8(v.bstrVal), &g) && g == clsid;
      }
      VariantClear(&v);
    }
    m->Release();
  }
  return found;
}

}  // namespace

void CheckRegistrationRoundTrip(const LibraryUnderTest& lib) {
  char templ[] = "/tmp/filter_registration_XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string dir = templ;
  setenv("SELVANE_REGISTRY_DIR", dir.c_str(), 1);
  const std::string build = BuildDir();
  char real[PATH_MAX];
  // realpath gives the absolute path without links, the form InprocServer32 is compared with
  // below.
  ASSERT_NE(realpath((build + "/lib/" + lib.file).c_str(), real), nullptr) << lib.file << " not built";
  const std::string path = real;
  const std::string regsvr = build + "/bin/regsvr";
  const std::string clsid = GuidToString(*lib.clsid);
  const std::string classKey = "CLSID\\" + clsid;
  const std::string mapperKey = "CLSID\\" + GuidToString(CLSID_LegacyAmFilterCategory) + "\\Instance\\" + clsid;
  const std::string hive = dir + "/HKEY_CLASSES_ROOT.reg";

  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  {
    CComPtr<IBaseFilter> filter;
    EXPECT_EQ(filter.CoCreateInstance(*lib.clsid), REGDB_E_CLASSNOTREG);
  }

  std::string out;
  ASSERT_EQ(Run("'" + regsvr + "' '" + path + "'", &out), 0) << out;

  EXPECT_EQ(ReadString(classKey, nullptr), lib.templateName);
  EXPECT_EQ(ReadString(classKey + "\\InprocServer32", nullptr), path);
  EXPECT_EQ(ReadString(classKey + "\\InprocServer32", "ThreadingModel"), "Both");
  EXPECT_EQ(ReadString(mapperKey, "FriendlyName"), lib.filterName);
  EXPECT_EQ(ReadString(mapperKey, "CLSID"), clsid);
  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_TRUE(ReadValue(mapperKey, "FilterData", &type, &data));
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  // The mapper's record: tag, merit, pin count (little-endian).
  ASSERT_GE(data.size(), 12u);
  EXPECT_EQ(std::string(data.begin(), data.begin() + 4), "SFD1");
  auto le32 = [&](size_t at) { return data[at] | data[at + 1] << 8 | data[at + 2] << 16 | DWORD(data[at + 3]) << 24; };
  EXPECT_EQ(le32(4), 0x00200000u);
  EXPECT_EQ(le32(8), 0u);
  EXPECT_EQ(data.size(), 12u);
  // The pair pins the merit to exactly MERIT_DO_NOT_USE: listed when that is the minimum, gone
  // when the minimum is one higher.
  EXPECT_TRUE(MapperLists(*lib.clsid, MERIT_DO_NOT_USE));
  EXPECT_FALSE(MapperLists(*lib.clsid, MERIT_DO_NOT_USE + 1));

  // The store on disk says the same to a plain reader.
  const std::string text = FileText(hive);
  const size_t section = text.find("[HKEY_CLASSES_ROOT\\CLSID\\" + clsid + "]");
  ASSERT_NE(section, std::string::npos) << text;
  // The section runs up to the next '['. For the last section find returns npos, and substr stops
  // at the end of the text.
  const std::string body = text.substr(section, text.find('[', section + 1) - section);
  EXPECT_NE(body.find(std::string("@=\"") + lib.templateName + "\""), std::string::npos) << body;
  EXPECT_NE(text.find("\"ThreadingModel\"=\"Both\""), std::string::npos);

  {
    // The scope releases the filter before its library is unregistered and COM is shut down.
    CComPtr<IBaseFilter> filter;
    ASSERT_EQ(filter.CoCreateInstance(*lib.clsid), S_OK);
    CLSID reported{};
    EXPECT_EQ(filter->GetClassID(&reported), S_OK);
    EXPECT_EQ(reported, *lib.clsid);
    IUnknown* config = nullptr;
    EXPECT_EQ(filter->QueryInterface(*lib.config, reinterpret_cast<void**>(&config)), S_OK);
    if (config) config->Release();
    // The filter object's own self-registration is a no-op.
    CComPtr<IAMovieSetup> setup;
    ASSERT_EQ(filter->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&setup)), S_OK);
    setup->Register();
    setup->Unregister();
    EXPECT_EQ(FileText(hive), text);
  }

  ASSERT_EQ(Run("'" + regsvr + "' -u '" + path + "'", &out), 0) << out;
  EXPECT_FALSE(KeyExists(classKey));
  EXPECT_FALSE(KeyExists(mapperKey));
  EXPECT_EQ(FileText(hive).find(clsid), std::string::npos);
  // A minimum merit of 0 excludes no filter, so a mapper entry left behind for the class would
  // show up here.
  EXPECT_FALSE(MapperLists(*lib.clsid, 0));
  {
    CComPtr<IBaseFilter> filter;
    EXPECT_EQ(filter.CoCreateInstance(*lib.clsid), REGDB_E_CLASSNOTREG);
  }
  CoUninitialize();
  unsetenv("SELVANE_REGISTRY_DIR");
  std::system(("rm -rf '" + dir + "'").c_str());
}

RegisteredLibraries::RegisteredLibraries(std::initializer_list<const char*> files) {
  char templ[] = "/tmp/filter_registry_XXXXXX";
  // m_dir stays empty on failure, which tells the destructor that there is neither a variable nor
  // a folder to clear.
  if (!mkdtemp(templ)) return;
  m_dir = templ;
  setenv("SELVANE_REGISTRY_DIR", m_dir.c_str(), 1);
  const std::string build = BuildDir();
  std::string command = "'" + build + "/bin/regsvr'";
  for (const char* f : files) command += " '" + build + "/lib/" + f + "'";
  // One regsvr run takes all the libraries, so ok depends on that single exit code.
  ok = Run(command, &output) == 0;
}

RegisteredLibraries::~RegisteredLibraries() {
  if (m_dir.empty()) return;
  unsetenv("SELVANE_REGISTRY_DIR");
  std::system(("rm -rf '" + m_dir + "'").c_str());
}

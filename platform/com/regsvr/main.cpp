// regsvr [-u] library...
// Registers (or with -u unregisters) each in-process server by calling its
// DllRegisterServer (DllUnregisterServer). Exits non-zero when any library
// cannot be loaded, lacks the entry point or reports a failure.
#include <com/com.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace {

typedef HRESULT (*RegisterFn)();

void Usage() {
  std::fprintf(stderr, "usage: regsvr [-u] library...\n"
                       "  registers each library by calling its DllRegisterServer;\n"
                       "  -u unregisters them through DllUnregisterServer\n");
}

bool Process(const char* name, bool unregister) {
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  // the library records its own path in the registry: load it by its full path
  char full[PATH_MAX];
  if (!realpath(name, full)) {
    std::fprintf(stderr, "regsvr: cannot load %s: %s\n", name, std::strerror(errno));
    return false;
  }
  dlerror();
  void* handle = dlopen(full, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    std::fprintf(stderr, "regsvr: cannot load %s: %s\n", full, why ? why : "unknown error");
    return false;
  }
  auto fn = reinterpret_cast<RegisterFn>(dlsym(handle, entry));
  if (!fn) {
    std::fprintf(stderr, "regsvr: %s has no %s\n", full, entry);
    return false;
  }
  HRESULT hr = fn();
  if (FAILED(hr)) {
    std::fprintf(stderr, "regsvr: %s in %s failed with 0x%08X\n", entry, full, static_cast<unsigned>(hr));
    return false;
  }
  std::printf("%s %s\n", unregister ? "unregistered" : "registered", full);
  // the library stays loaded until exit: objects it handed to the platform may live on
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  std::vector<const char*> libraries;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-u") == 0) {
      unregister = true;
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      Usage();
      return 0;
    } else if (argv[i][0] == '-' && argv[i][1] != 0) {
      std::fprintf(stderr, "regsvr: unknown option %s\n", argv[i]);
      Usage();
      return 2;
    } else {
      libraries.push_back(argv[i]);
    }
  }
  if (libraries.empty()) {
    Usage();
    return 2;
  }
  CoInitialize(nullptr);
  bool ok = true;
  for (const char* name : libraries) ok = Process(name, unregister) && ok;
  CoUninitialize();
  std::fflush(stdout);
  return ok ? 0 : 1;
}

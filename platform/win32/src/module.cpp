/*
 * Maps the Windows module calls onto the dynamic loader, using dlopen handles as HMODULE values.
 * Loading and lookup translate loader failures into last-error codes. GetModuleFileNameA goes
 * through ModulePath, which takes a loader handle, an address inside a loaded object, or null for
 * the running program.
 */
#include <win32/error.h>
#include <win32/module.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace {

std::string ProgramPath() {
  char buffer[PATH_MAX];
  // readlink adds no terminating null, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

// Falls back to the name as given when it cannot be resolved, so the result may be relative.
std::string RealPath(const char* name) {
  char resolved[PATH_MAX];
  if (realpath(name, resolved)) return resolved;
  return name;
}

// A loader handle is its object's link-map entry; anything else is looked up as
// an address inside an object, so a handle made up elsewhere is never followed.
std::string ModulePath(HMODULE module) {
  if (!module) return ProgramPath();
  struct link_map* map = nullptr;
  // The main program's link map heads the list of loaded objects, so the walk below starts there.
  if (dlinfo(dlopen(nullptr, RTLD_NOW), RTLD_DI_LINKMAP, &map) == 0) {
    for (struct link_map* m = map; m; m = m->l_next) {
      if (reinterpret_cast<void*>(m) != static_cast<void*>(module)) continue;
      // The loader lists the main program with an empty name, so its path comes from /proc
      // instead.
      if (!m->l_name || !*m->l_name) return ProgramPath();
      return RealPath(m->l_name);
    }
  }
  Dl_info info;
  if (dladdr(module, &info) && info.dli_fname) {
    std::string path = RealPath(info.dli_fname);
    return path == RealPath("/proc/self/exe") ? ProgramPath() : path;
  }
  return {};
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR path) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // RTLD_NOW makes unresolved functions fail here rather than at their first call. Loading the
  // same object again returns the same handle with one more reference, which needs its own
  // FreeLibrary.
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!h) SetLastError(ERROR_MOD_NOT_FOUND);
  return static_cast<HMODULE>(h);
}

BOOL FreeLibrary(HMODULE module) {
  if (!module || dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  // A null module searches the program itself and the objects loaded with it.
  void* h = module ? static_cast<void*>(module) : dlopen(nullptr, RTLD_NOW);
  void* p = name ? dlsym(h, name) : nullptr;
  if (!p) SetLastError(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(p);
}

// RTLD_NOLOAD finds an object only if it is already loaded; a null name gives the main program.
HMODULE GetModuleHandleA(LPCSTR name) {
  // the handle stays valid while the object is loaded; the extra reference is dropped
  void* h = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
  if (!h) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (name) dlclose(h);
  return static_cast<HMODULE>(h);
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module) {
  if (!module) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  if (!(flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)) {
    *module = GetModuleHandleA(name);
    return *module != nullptr;
  }
  // In this mode name is not text but an address inside the wanted module.
  Dl_info info;
  if (!dladdr(name, &info) || !info.dli_fname) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  void* h = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (!h) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  // Without this flag the reference taken by dlopen stays with the caller, who releases it through
  // FreeLibrary.
  if (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) dlclose(h);
  *module = static_cast<HMODULE>(h);
  return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  std::string path = ModulePath(module);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // A result equal to size means the path was cut. A 12-character path with size 8 yields 7
  // characters and a null and returns 8; with size 13 it fits and returns 12.
  if (path.size() + 1 > size) {
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

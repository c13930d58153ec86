/*
 * Implements Win32-style path functions on POSIX paths, with '/' as the separator and stat() for
 * questions about the disk. Apart from those stat() queries the work is done on text, so a path
 * need not exist to be joined, split or shortened. The editing functions change the caller's
 * buffer in place, and those that can lengthen a path check the result against MAX_PATH first.
 * File name and extension lookups return pointers into the caller's string, which the strip,
 * remove and rename functions then use as cut points. Compacting also needs a text-measuring
 * callback, registered beforehand.
 */
#include <win32/shell_path.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// The size test counts the terminator, so at most MAX_PATH - 1 characters fit. On failure the
// caller's buffer keeps its old text.
bool Store(LPSTR path, const std::string& value) {
  if (value.size() + 1 > MAX_PATH) return false;
  std::memcpy(path, value.c_str(), value.size() + 1);
  return true;
}

// Resolves "." and ".." by text, keeping a leading separator and a trailing one.
std::string Canonical(const std::string& path) {
  bool absolute = !path.empty() && path[0] == '/';
  bool trailing = path.size() > 1 && path.back() == '/';
  std::vector<std::string> parts;
  std::size_t i = 0;
  // The bound is <= so that the part after the last separator is handled too; j + 1 then steps
  // past the end. Doubled separators give empty parts, which are dropped.
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      // A ".." cancels the part before it unless that is itself "..". At the root it vanishes, so
      // "/a/../../b" gives "/b", while the relative "../a/../.." gives "../..".
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!absolute) parts.push_back(part);
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  if (trailing && !parts.empty()) out += '/';
  return out;
}

}  // namespace

BOOL PathFileExistsA(LPCSTR path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0;
}

BOOL PathIsDirectoryA(LPCSTR path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 0x10 : FALSE;
}

BOOL PathIsRelativeA(LPCSTR path) { return !path || path[0] != '/'; }

BOOL PathAppendA(LPSTR path, LPCSTR more) {
  if (!path) return FALSE;
  std::string base = path;
  std::string tail = more ? more : "";
  std::size_t skip = tail.find_first_not_of('/');
  // Leading separators are removed, so an absolute-looking tail is still appended: "/a" and "/b"
  // give "/a/b".
  tail = skip == std::string::npos ? std::string() : tail.substr(skip);
  std::string joined = base;
  if (!tail.empty()) {
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += tail;
  }
  return Store(path, joined.empty() ? joined : Canonical(joined));
}

LPSTR PathAddBackslashA(LPSTR path) {
  if (!path) return nullptr;
  std::size_t n = std::strlen(path);
  // Success returns a pointer to the terminator, whether or not a separator had to be added, so
  // the caller can go on writing there.
  if (n == 0 || path[n - 1] == '/') return path + n;
  if (n + 2 > MAX_PATH) return nullptr;
  path[n] = '/';
  path[n + 1] = 0;
  return path + n + 1;
}

BOOL PathRemoveFileSpecA(LPSTR path) {
  if (!path || !*path) return FALSE;
  std::size_t n = std::strlen(path);
  char* slash = std::strrchr(path, '/');
  if (!slash) {
    path[0] = 0;
    return TRUE;
  }
  if (slash == path) {  // "/x" -> "/", "/" stays
    if (n == 1) return FALSE;
    path[1] = 0;
    return TRUE;
  }
  *slash = 0;
  return TRUE;
}

LPSTR PathFindFileNameA(LPCSTR path) {
  if (!path) return nullptr;
  const char* name = path;
  // A name starts only after a separator that is followed by another character, so "a/b/" yields
  // "b/" and not an empty string.
  for (const char* p = path; *p; ++p)
    if (*p == '/' && p[1] && p[1] != '/') name = p + 1;
  return const_cast<LPSTR>(name);
}

void PathStripPathA(LPSTR path) {
  if (!path) return;
  char* name = PathFindFileNameA(path);
  // The two ranges overlap within one buffer, which memmove permits and memcpy does not.
  if (name != path) std::memmove(path, name, std::strlen(name) + 1);
}

LPSTR PathFindExtensionA(LPCSTR path) {
  if (!path) return nullptr;
  const char* dot = nullptr;
  const char* p = path;
  for (; *p; ++p) {
    // A separator or space cancels an earlier dot, so "a.b/c" has no extension. The result is then
    // the terminator, which lets callers dereference it without a null test.
    if (*p == '/' || *p == ' ') dot = nullptr;
    else if (*p == '.') dot = p;
  }
  return const_cast<LPSTR>(dot ? dot : p);
}

void PathRemoveExtensionA(LPSTR path) {
  if (path) *PathFindExtensionA(path) = 0;
}

BOOL PathAddExtensionA(LPSTR path, LPCSTR extension) {
  if (!path) return FALSE;
  if (*PathFindExtensionA(path)) return FALSE;
  return Store(path, std::string(path) + (extension ? extension : ".exe"));
}

BOOL PathRenameExtensionA(LPSTR path, LPCSTR extension) {
  if (!path || !extension) return FALSE;
  char* dot = PathFindExtensionA(path);
  // The new path is built in its own string first, because Store overwrites the buffer that dot
  // points into.
  std::string renamed = std::string(path, dot) + extension;
  return Store(path, renamed);
}

namespace {
std::atomic<PathTextWidthFn> g_measure{nullptr};
}

void SetPathCompactTextWidth(PathTextWidthFn measure) { g_measure = measure; }

BOOL PathCompactPathA(HDC dc, LPSTR path, UINT width) {
  // Loaded once, so a single call measures with the same function even if another is registered
  // meanwhile.
  PathTextWidthFn measure = g_measure;
  if (!path || !measure) return FALSE;
  const std::string full = path;
  auto fits = [&](const std::string& s) {
    return measure(dc, s.c_str(), static_cast<int>(s.size())) <= static_cast<int>(width);
  };
  auto take = [&](const std::string& s) {
    std::memcpy(path, s.c_str(), s.size() + 1);  // never longer than the original
    return TRUE;
  };
  if (fits(full)) return TRUE;
  std::size_t nameAt = static_cast<std::size_t>(PathFindFileNameA(path) - path);
  std::string name = full.substr(nameAt);
  // the folder part without its closing separator, cut from its end
  if (nameAt > 0) {
    std::string folder = full.substr(0, nameAt - 1);
    // Tries the longest folder prefix first. For "/media/cd.txt" (13 characters) the length limit
    // admits "/me.../cd.txt" at the earliest, and a narrower width shortens it down to
    // ".../cd.txt".
    for (std::size_t k = folder.size() + 1; k-- > 0;) {
      std::string candidate = folder.substr(0, k) + ".../" + name;
      if (candidate.size() <= full.size() && fits(candidate)) return take(candidate);
    }
  }
  // With no folder form that fits, the name itself loses characters from its end, down to a bare
  // "...". If even that is too wide, the path becomes empty and the call still returns TRUE.
  for (std::size_t k = name.size(); k-- > 0;) {
    std::string candidate = name.substr(0, k) + "...";
    if (candidate.size() <= full.size() && fits(candidate)) return take(candidate);
  }
  return take(std::string());
}

/*
 * Implements the Win32 file calls on POSIX ones: paths go to the system as given, and a failing
 * errno is turned into a Win32 code kept as the calling thread's last error. Calls taking a path
 * run it through a shared check first, then report failures through one errno table, overriding it
 * where Win32 expects a different code. Open files and folder listings are objects behind handles;
 * each call looks its object up by type, so a handle of the wrong kind is refused. A listing is
 * read and sorted in full when it is opened, and later calls only step through it. Moves between
 * file systems fall back on the copy routine, which builds a temporary file beside the target
 * before giving it the final name.
 */
#include "kernel_object.h"

#include <win32/error.h>
#include <win32/files.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace selvane::win32;

namespace {

// Works on the text alone, without touching the disk: "/a/b" gives "/a", "/a" gives "/", "a" gives
// ".". A trailing slash counts as a separator, so "/a/b/" gives "/a/b".
std::string Parent(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symbolic links, so a link to a folder counts as a folder; a path that cannot be examined
// counts as none.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The system's code for an errno, telling a missing file from a missing folder.
DWORD ErrorFor(int err, const char* path) {
  switch (err) {
    // For "/a/b.txt" the code is ERROR_PATH_NOT_FOUND when "/a" is no folder, else
    // ERROR_FILE_NOT_FOUND. Without a path the folder cannot be checked and the file is blamed.
    // The check calls stat, which may change errno; the code being translated is held in err, so
    // it survives.
    case ENOENT: return path && !IsDirectory(Parent(path)) ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EISDIR: case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC: case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_INVALID_FUNCTION;
  }
}

// Returns FALSE so that BOOL functions can record the error and leave in one statement; functions
// with another failure value ignore the result and return their own.
BOOL Fail(int err, const char* path = nullptr) {
  SetLastError(ErrorFor(err, path));
  return FALSE;
}

// Sets the last error itself, so callers just return their failure value: a null path is an
// invalid parameter, an empty one a path not found.
bool ValidPath(LPCSTR path) {
  if (path && *path) return true;
  SetLastError(path ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
  return false;
}

// Judges by the owner's write bit, whoever the caller is. FILE_ATTRIBUTE_NORMAL stands alone and
// is not combined with other flags, so a read-only file gets only FILE_ATTRIBUTE_READONLY.
DWORD AttributesOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY | ((st.st_mode & S_IWUSR) ? 0 : FILE_ATTRIBUTE_READONLY);
  return (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

// FILETIME counts 100-nanosecond ticks from 1601, Unix time seconds from 1970; the added constant
// is the seconds between the two. Unix time 0 becomes 116444736000000000 ticks. Times before 1970
// also work, because the unsigned addition wraps back: -1 gives 11644473599 seconds.
FILETIME FileTimeOf(const struct timespec& t) {
  ULONGLONG ticks = (static_cast<ULONGLONG>(t.tv_sec) + 11644473600ULL) * 10000000ULL +
                    static_cast<ULONGLONG>(t.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Copies from the current position of `in` to its end, 64 KiB at a time. Both descriptors stay
// open and belong to the caller.
bool CopyContents(int in, int out) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // write may take only part of the block, so the rest is offered again from where it stopped;
    // interrupted calls are simply repeated.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
  }
}

// ---------------------------------------------------------------- wildcards

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Compares byte by byte, ignoring ASCII case, and must consume the whole name. Since '?' takes one
// byte, a UTF-8 character of two bytes needs two of them.
bool Match(const char* pattern, const char* name) {
  // iterative '*' matching with one back-track point
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && Lower(*pattern) == Lower(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      // On a mismatch the latest '*' swallows one more byte and matching restarts just after it.
      // With "*ab" against "aab", 'b' fails on the second 'a', the star takes the first 'a', and
      // "ab" then matches. Going back to earlier stars is not needed, as the latest one can absorb
      // whatever they would.
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

bool NameMatches(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*" || pattern == "*") return true;
  // "x.*" also matches "x", as the system's
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
      Match(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str()))
    return true;
  return Match(pattern.c_str(), name.c_str());
}

struct FindObject : KernelObject {
  std::vector<WIN32_FIND_DATAA> entries;
  std::size_t next = 0;
};

// Owns the descriptor; -1 means none. The destructor runs when the last shared pointer goes, so a
// call that holds the object keeps the descriptor open until it returns. A non-empty deleteOnClose
// is the path to unlink after closing.
struct FileObject : KernelObject {
  int fd = -1;
  std::string deleteOnClose;
  ~FileObject() override {
    if (fd >= 0) close(fd);
    if (!deleteOnClose.empty()) unlink(deleteOnClose.c_str());
  }
};

// Sets ERROR_INVALID_HANDLE when the handle names no file object, so callers only need to return
// FALSE.
std::shared_ptr<FileObject> FindFile(HANDLE h) {
  auto file = FindHandleOf<FileObject>(h);
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

}  // namespace

DWORD GetFileAttributesA(LPCSTR path) {
  if (!ValidPath(path)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (stat(path, &st) != 0) {
    Fail(errno, path);
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(st);
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
  if (!ValidPath(path)) return FALSE;
  if (mkdir(path, 0777) == 0) return TRUE;
  if (errno == EEXIST) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  // ENOENT from mkdir concerns the folder above the new one, so it is passed on as ENOTDIR, which
  // always translates to ERROR_PATH_NOT_FOUND.
  return Fail(errno == ENOENT ? ENOTDIR : errno, path);
}

BOOL RemoveDirectoryA(LPCSTR path) {
  if (!ValidPath(path)) return FALSE;
  if (rmdir(path) == 0) return TRUE;
  // The table would turn ENOTDIR into ERROR_PATH_NOT_FOUND; here it gets the code for a name that
  // is not a folder.
  if (errno == ENOTDIR) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  return Fail(errno, path);
}

BOOL DeleteFileA(LPCSTR path) {
  if (!ValidPath(path)) return FALSE;
  // The test follows links, so a link to a folder is refused as well. For a link to a file, unlink
  // removes the link and leaves the file.
  if (IsDirectory(path)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return unlink(path) == 0 ? TRUE : Fail(errno, path);
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
  if (!ValidPath(from) || !ValidPath(to)) return FALSE;
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail(errno, from);
  struct stat st;
  if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(in);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  struct stat target;
  if (failIfExists && stat(to, &target) == 0) {
    close(in);
    SetLastError(ERROR_FILE_EXISTS);
    return FALSE;
  }
  // The temporary file sits in the target's folder because link and rename work only within one
  // file system.
  std::string temp = std::string(to) + ".XXXXXX";
  int out = mkstemp(temp.data());
  if (out < 0) {
    int err = errno;
    close(in);
    return Fail(err, to);
  }
  bool ok = CopyContents(in, out);
  // Saved at once, since the calls that follow may overwrite errno before the failure is reported.
  int err = errno;
  close(in);
  // mkstemp creates the file for its owner only, so the source's permission bits are put on it
  // here. This call and the close stand before "&& ok" so that they run even after a failed copy;
  // otherwise the descriptor would leak. The result of close counts too, because a write error may
  // surface only there.
  ok = fchmod(out, st.st_mode & 07777) == 0 && ok;
  ok = close(out) == 0 && ok;
  if (ok) {
    // without replacing, link fails when the target appeared in the meantime
    int rc = failIfExists ? link(temp.c_str(), to) : rename(temp.c_str(), to);
    if (rc != 0) {
      ok = false;
      err = errno;
    }
  }
  // link leaves the temporary name beside the new one, so it must go even on success; a successful
  // rename has already used it up.
  if (!ok || failIfExists) unlink(temp.c_str());
  return ok ? TRUE : Fail(err, to);
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  if (!ValidPath(from) || !ValidPath(to)) return FALSE;
  struct stat st;
  // lstat describes a link itself, not what it points to, so the regular-file test further down
  // keeps links out of the copy fallback.
  if (lstat(from, &st) != 0) return Fail(errno, from);
  if (flags & MOVEFILE_REPLACE_EXISTING) {
    struct stat target;
    if (stat(to, &target) == 0 && S_ISDIR(target.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (rename(from, to) == 0) return TRUE;
  } else {
    // The kernel checks for the target and renames in one step, so a target created by another
    // process at that moment is not replaced.
    int rc = renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // a file system without the no-replace rename: check, then rename
      struct stat target;
      // Setting errno while rc still holds the failure sends this case through the same
      // ERROR_ALREADY_EXISTS branch as the atomic rename.
      if (lstat(to, &target) == 0) errno = EEXIST;
      else rc = rename(from, to);
    }
    if (rc == 0) return TRUE;
    if (errno == EEXIST) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
  }
  // Only regular files are copied across file systems; a folder or link fails with
  // ERROR_NOT_SAME_DEVICE. The test relies on errno still being that of the failed rename, so no
  // call may come in between.
  if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && S_ISREG(st.st_mode)) {
    if (!CopyFileA(from, to, (flags & MOVEFILE_REPLACE_EXISTING) ? FALSE : TRUE)) {
      if (GetLastError() == ERROR_FILE_EXISTS) SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    // The source is removed only once the target is complete. If that fails the call returns FALSE
    // and both files exist.
    return unlink(from) == 0 ? TRUE : Fail(errno, from);
  }
  return Fail(errno, to);
}

BOOL MoveFileA(LPCSTR from, LPCSTR to) { return MoveFileExA(from, to, MOVEFILE_COPY_ALLOWED); }

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  std::string dir = "/tmp";
  const char* env = std::getenv("TMPDIR");
  if (env && env[0] == '/' && IsDirectory(env)) dir = env;
  if (dir.back() != '/') dir += '/';
  // For "/tmp/" a size of 5 is too short and 6 is returned; with a size of 6 the path is copied
  // and 5 returned. A null buffer also asks for the size.
  if (!buffer || size < dir.size() + 1) return static_cast<DWORD>(dir.size() + 1);
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return static_cast<DWORD>(dir.size());
}

UINT GetTempFileNameA(LPCSTR dir, LPCSTR prefix, UINT unique, LPSTR out) {
  if (!dir || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string base = dir;
  if (!base.empty() && base.back() != '/') base += '/';
  std::string pre = prefix ? std::string(prefix).substr(0, 3) : std::string();
  // Only the low 16 bits make the name: "/tmp", "report" and 0x1ABCD give "/tmp/repABCD.TMP", and
  // the number returned is 0xABCD.
  auto nameFor = [&](UINT n) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "%04X.TMP", n & 0xFFFF);
    return base + pre + tail;
  };
  if (unique != 0) {
    std::string name = nameFor(unique);
    if (name.size() + 1 > MAX_PATH) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return 0;
    }
    std::memcpy(out, name.c_str(), name.size() + 1);
    return unique & 0xFFFF;
  }
  if (!IsDirectory(base.empty() ? "." : base)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  // an unpredictable start, and O_EXCL: another process cannot hand us its file
  std::random_device random;
  UINT start = random() % 0xFFFF + 1;
  for (UINT i = 0; i < 0xFFFF; ++i) {
    // Walks through 1 to 65535 once, wrapping past the end: from a start of 65535 the next number
    // is 1. Zero is left out because a return of 0 means failure.
    UINT n = (start + i - 1) % 0xFFFF + 1;
    std::string name = nameFor(n);
    if (name.size() + 1 > MAX_PATH) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return 0;
    }
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // The empty file stays on disk and so keeps the name taken for the caller.
      close(fd);
      std::memcpy(out, name.c_str(), name.size() + 1);
      return n;
    }
    // Only a name already in use is worth another number; other errors end the search.
    if (errno != EEXIST) {
      Fail(errno, name.c_str());
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

// ---------------------------------------------------------------- listing

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  if (!pattern || !*pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string text = pattern;
  std::size_t slash = text.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : text.substr(0, slash));
  std::string wanted = slash == std::string::npos ? text : text.substr(slash + 1);
  if (wanted.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFor(errno, nullptr));
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_shared<FindObject>();
  std::string prefix = dir == "/" ? "/" : dir + "/";
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    // cFileName holds MAX_PATH bytes with the null, so longer names are left out of the listing.
    if (name.size() + 1 > MAX_PATH || !NameMatches(wanted, name)) continue;
    WIN32_FIND_DATAA entry{};
    struct stat st;
    std::string full = prefix + name;
    // A link whose target is missing is listed with the link's own data. When lstat fails as well,
    // for example because the entry was removed since readdir, it is skipped.
    if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) continue;
    entry.dwFileAttributes = AttributesOf(st);
    entry.ftCreationTime = FileTimeOf(st.st_ctim);
    entry.ftLastAccessTime = FileTimeOf(st.st_atim);
    entry.ftLastWriteTime = FileTimeOf(st.st_mtim);
    ULONGLONG size = S_ISDIR(st.st_mode) ? 0 : static_cast<ULONGLONG>(st.st_size);
    // The size is split into two 32-bit halves: 5368709120 bytes become a high part of 1 and a low
    // part of 1073741824.
    entry.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    entry.nFileSizeLow = static_cast<DWORD>(size);
    std::memcpy(entry.cFileName, name.c_str(), name.size() + 1);
    find->entries.push_back(entry);
  }
  closedir(d);
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // name order without regard to case; ties in byte order, so the order is total
  std::sort(find->entries.begin(), find->entries.end(), [](const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
    int c = strcasecmp(a.cFileName, b.cFileName);
    return c != 0 ? c < 0 : std::strcmp(a.cFileName, b.cFileName) < 0;
  });
  *data = find->entries[0];
  // The first entry has just been delivered, so FindNextFileA goes on from the second.
  find->next = 1;
  return AddHandle(std::move(find));
}

BOOL FindNextFileA(HANDLE h, LPWIN32_FIND_DATAA data) {
  auto find = FindHandleOf<FindObject>(h);
  if (!find || !data) {
    SetLastError(find ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (find->next >= find->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *data = find->entries[find->next++];
  return TRUE;
}

BOOL FindClose(HANDLE h) {
  // CloseHandle is not limited to find handles, so the type is checked first; a file handle passed
  // here stays open.
  if (!FindHandleOf<FindObject>(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(h);
}

// ---------------------------------------------------------------- file handles

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE) {
  if (!ValidPath(path)) return INVALID_HANDLE_VALUE;
  bool read = (access & (GENERIC_READ | GENERIC_ALL)) != 0;
  bool write = (access & (GENERIC_WRITE | GENERIC_ALL)) != 0;
  // Access with neither read nor write, such as 0 for querying only, still needs a descriptor and
  // opens read-only.
  int mode = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  struct stat st;
  // Looked up before opening, because open with O_CREAT does not tell whether it found the file or
  // made it.
  bool existed = stat(path, &st) == 0;
  if (existed && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  int oflags = mode | O_CLOEXEC;
  switch (disposition) {
    case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: oflags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: oflags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      if (!write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      // Without O_CREAT a missing file makes open fail instead of being created.
      oflags |= O_TRUNC;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  int fd = open(path, oflags, 0666);
  if (fd < 0) {
    Fail(errno, path);
    return INVALID_HANDLE_VALUE;
  }
  auto file = std::make_shared<FileObject>();
  file->fd = fd;
  if (flags & FILE_FLAG_DELETE_ON_CLOSE) file->deleteOnClose = path;
  SetLastError((existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)) ? ERROR_ALREADY_EXISTS
                                                                                          : ERROR_SUCCESS);
  return AddHandle(std::move(file));
}

BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD bytes, LPDWORD done, LPOVERLAPPED overlapped) {
  if (done) *done = 0;
  auto file = FindFile(h);
  if (!file) return FALSE;
  if (!buffer && bytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The two halves form one 64-bit offset: OffsetHigh 1 and Offset 0 mean byte 4294967296.
  // Positioned reads leave the file's own position where it was.
  off_t offset = overlapped ? static_cast<off_t>((static_cast<ULONGLONG>(overlapped->OffsetHigh) << 32) | overlapped->Offset) : 0;
  DWORD total = 0;
  while (total < bytes) {
    char* at = static_cast<char*>(buffer) + total;
    ssize_t n = overlapped ? pread(file->fd, at, bytes - total, offset + total) : read(file->fd, at, bytes - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (done) *done = total;
      return Fail(errno);
    }
    // The end of the file is a success with a short count: asking for 100 bytes with 30 left gives
    // TRUE and 30, and the next read gives TRUE and 0.
    if (n == 0) break;
    total += static_cast<DWORD>(n);
  }
  if (done) *done = total;
  if (overlapped) overlapped->InternalHigh = total;
  return TRUE;
}

BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD bytes, LPDWORD done, LPOVERLAPPED overlapped) {
  if (done) *done = 0;
  auto file = FindFile(h);
  if (!file) return FALSE;
  if (!buffer && bytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  off_t offset = overlapped ? static_cast<off_t>((static_cast<ULONGLONG>(overlapped->OffsetHigh) << 32) | overlapped->Offset) : 0;
  DWORD total = 0;
  while (total < bytes) {
    const char* at = static_cast<const char*>(buffer) + total;
    ssize_t n = overlapped ? pwrite(file->fd, at, bytes - total, offset + total) : write(file->fd, at, bytes - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (done) *done = total;
      // A write that takes nothing sets no errno of its own, so it is reported as a full disk. The
      // bytes already written are still given in `done`.
      return Fail(n == 0 ? ENOSPC : errno);
    }
    total += static_cast<DWORD>(n);
  }
  if (done) *done = total;
  if (overlapped) overlapped->InternalHigh = total;
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
  auto file = FindFile(h);
  if (!file) return FALSE;
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  off_t current = lseek(file->fd, 0, SEEK_CUR);
  off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? current : lseek(file->fd, 0, SEEK_END);
  // Finding the end moved the position, so it is put back before the range check; a refused seek
  // then leaves the file where it was. In a 100-byte file, FILE_END with -30 goes to 70, while
  // -101 fails with ERROR_NEGATIVE_SEEK.
  lseek(file->fd, current, SEEK_SET);
  if (base + distance.QuadPart < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return FALSE;
  }
  off_t result = lseek(file->fd, base + distance.QuadPart, SEEK_SET);
  if (result < 0) return Fail(errno);
  if (newPosition) newPosition->QuadPart = result;
  return TRUE;
}

DWORD SetFilePointer(HANDLE h, LONG distance, LPLONG distanceHigh, DWORD method) {
  LARGE_INTEGER d, result;
  // With a high part, `distance` is the unsigned low half: high 0 and low -1 mean 4294967295
  // forward, high -1 and low -10 mean 10 back. Without one, it is a signed 32-bit distance.
  d.QuadPart = distanceHigh ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                                    static_cast<DWORD>(distance))
                            : distance;
  if (!SetFilePointerEx(h, d, &result, method)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) *distanceHigh = result.HighPart;
  SetLastError(ERROR_SUCCESS);  // a result of 0xFFFFFFFF is told apart by the error
  return result.LowPart;
}

BOOL GetFileSizeEx(HANDLE h, PLARGE_INTEGER size) {
  auto file = FindFile(h);
  if (!file) return FALSE;
  struct stat st;
  if (fstat(file->fd, &st) != 0) return Fail(errno);
  if (size) size->QuadPart = st.st_size;
  return TRUE;
}

DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size)) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size.HighPart);
  // Clears the error so that a low half equal to INVALID_FILE_SIZE can be told from a failure.
  // Without `sizeHigh` the caller sees only the size modulo 2^32.
  SetLastError(ERROR_SUCCESS);
  return size.LowPart;
}

BOOL FlushFileBuffers(HANDLE h) {
  auto file = FindFile(h);
  if (!file) return FALSE;
  return fsync(file->fd) == 0 ? TRUE : Fail(errno);
}

BOOL SetEndOfFile(HANDLE h) {
  auto file = FindFile(h);
  if (!file) return FALSE;
  // The current position becomes the file's length, cutting it or extending it with zero bytes;
  // ftruncate does not move the position.
  off_t at = lseek(file->fd, 0, SEEK_CUR);
  if (at < 0 || ftruncate(file->fd, at) != 0) return Fail(errno);
  return TRUE;
}

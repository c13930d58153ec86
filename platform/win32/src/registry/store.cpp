/*
 * Keeps each hive in its own text file and shares the parsed trees within the process. A load
 * compares the open file's identity with the cache and parses only when it differs. A change takes
 * the process mutex, then the lock file, reads the current state, edits a private copy, renames a
 * new file into place and caches the copy. Loads do not take the lock file; they rely on the
 * rename to show them either the old file or the new one whole.
 */
#include "store.h"

#include "format.h"

#include <win32/registry.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace selvane::registry {
namespace {

// Tells one state of a file from another. A rename over the path changes the inode, and ctime
// moves even when an edit keeps the size and restores mtime. The default size of -1 matches no
// real file.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  long mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
  bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const struct stat& st) {
  return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                  st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// Failures are cached too: root is then null and status holds the error, so an unchanged damaged
// file is not parsed again.
struct Cached {
  Identity id;
  std::shared_ptr<const Key> root;
  LONG status = ERROR_SUCCESS;
};

// Allocated once and not freed, so it stays usable by code that runs during static destruction.
// The cache below is handled the same way.
std::mutex& StoreMutex() {
  static auto* m = new std::mutex;
  return *m;
}
// Used only with StoreMutex held. The key is the full path, so a changed registry directory gets
// entries of its own.
std::map<std::string, Cached>& Cache() {
  static auto* c = new std::map<std::string, Cached>;
  return *c;
}

std::string HivePath(Hive hive) {
  std::string dir = SelvaneRegistryDirectory();
  if (dir.empty()) return {};
  return dir + "/" + HiveName(hive) + ".reg";
}

bool ReadAll(int fd, std::string* text) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text->append(buffer, static_cast<std::size_t>(n));
  }
}

// Reads the file as it is now. Under StoreMutex.
LONG ReadHive(Hive hive, const std::string& path, std::shared_ptr<const Key>* root) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      *root = std::make_shared<Key>();
      // Drops the tree of a file that has since been deleted.
      Cache().erase(path);
      return ERROR_SUCCESS;
    }
    // Saved at once because fprintf may overwrite errno.
    int err = errno;
    std::fprintf(stderr, "registry: cannot read %s: %s\n", path.c_str(), std::strerror(err));
    return err == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTREAD;
  }
  struct stat st;
  // Asks the descriptor, not the path, so the identity belongs to the file being read even if
  // another one is renamed over the path meanwhile.
  if (fstat(fd, &st) != 0) {
    close(fd);
    return ERROR_CANTREAD;
  }
  // Taken before the content is read, so a write that lands during the read shows as a different
  // identity on the next load.
  Identity id = IdentityOf(st);
  auto it = Cache().find(path);
  if (it != Cache().end() && it->second.id == id) {
    close(fd);
    *root = it->second.root;
    return it->second.status;
  }
  std::string text;
  bool ok = S_ISREG(st.st_mode) && ReadAll(fd, &text);
  int err = errno;
  close(fd);
  Cached entry;
  entry.id = id;
  if (!ok) {
    std::fprintf(stderr, "registry: cannot read %s: %s\n", path.c_str(),
                 S_ISREG(st.st_mode) ? std::strerror(err) : "not a regular file");
    entry.status = ERROR_CANTREAD;
  } else {
    auto parsed = std::make_shared<Key>();
    std::string why;
    if (ParseHive(text, HiveName(hive), parsed.get(), &why)) {
      entry.root = parsed;
    } else {
      // reported once per state of the file; the file is left for the user to mend
      std::fprintf(stderr, "registry: %s is damaged (%s); its values are not used and the file is left unchanged\n",
                   path.c_str(), why.c_str());
      entry.status = ERROR_REGISTRY_CORRUPT;
    }
  }
  Cache()[path] = entry;
  *root = entry.root;
  return entry.status;
}

bool MakeDirectories(const std::string& dir) {
  std::string partial;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 steps over a leading slash: "/a/b" yields "/a", then "/a/b" when find
    // returns npos.
    pos = dir.find('/', pos + 1);
    partial = dir.substr(0, pos);
    if (partial.empty()) continue;
    // EEXIST also covers a plain file of that name, which is why the stat at the end checks for a
    // directory.
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take only part of the text, so the loop continues from what is done.
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Replaces the hive file: temporary file beside it, fsync, rename, fsync the folder.
LONG WriteHive(const std::string& dir, const std::string& path, const std::string& text) {
  // The same folder means the same file system, without which rename would fail.
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    std::fprintf(stderr, "registry: cannot write in %s: %s\n", dir.c_str(), std::strerror(errno));
    return ERROR_CANTWRITE;
  }
  // The data has to reach the disk before the rename, or a crash could leave the hive's name on an
  // incomplete file.
  bool ok = WriteAll(fd, text) && fsync(fd) == 0;
  int err = errno;
  // close stands first so that it runs even when ok is already false.
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    std::fprintf(stderr, "registry: cannot write %s: %s\n", path.c_str(), std::strerror(err));
    return ERROR_CANTWRITE;
  }
  // Makes the rename itself durable. The result is ignored because the new file is already in
  // place.
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return ERROR_SUCCESS;
}

// Excludes other processes for the lifetime of the object. It locks a separate file because the
// hive file is replaced on each write, and a lock on the old inode would not stop a process that
// opens the new one.
class HiveLock {
 public:
  explicit HiveLock(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      while (flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
          close(fd_);
          fd_ = -1;
          break;
        }
      }
    }
  }
  ~HiveLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

const char* HiveName(Hive hive) {
  switch (hive) {
    case Hive::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case Hive::CurrentUser: return "HKEY_CURRENT_USER";
    case Hive::LocalMachine: return "HKEY_LOCAL_MACHINE";
  }
  return "";
}

// The tree in root is usable only with ERROR_SUCCESS; on an error it can be null or untouched.
LONG LoadHive(Hive hive, std::shared_ptr<const Key>* root) {
  std::string path = HivePath(hive);
  if (path.empty()) return ERROR_CANTOPEN;
  std::lock_guard<std::mutex> lock(StoreMutex());
  return ReadHive(hive, path, root);
}

// The callback runs with the mutex and the lock file held. It must not call LoadHive or
// ChangeHive, since the mutex is not recursive and the thread would block on itself.
LONG ChangeHive(Hive hive, const std::function<LONG(Key& root, bool* changed)>& change) {
  std::string dir = SelvaneRegistryDirectory();
  if (dir.empty()) return ERROR_CANTOPEN;
  std::string path = dir + "/" + HiveName(hive) + ".reg";
  std::lock_guard<std::mutex> lock(StoreMutex());
  if (!MakeDirectories(dir)) {
    std::fprintf(stderr, "registry: cannot create the folder %s: %s\n", dir.c_str(), std::strerror(errno));
    return ERROR_CANTWRITE;
  }
  // The folder must exist by now, as the lock file is created in it.
  HiveLock fileLock(path + ".lock");
  if (!fileLock.Held()) {
    std::fprintf(stderr, "registry: cannot lock %s.lock: %s\n", path.c_str(), std::strerror(errno));
    return ERROR_CANTWRITE;
  }
  // re-read under the lock: another process may have changed the hive since our last look
  std::shared_ptr<const Key> current;
  LONG status = ReadHive(hive, path, &current);
  // Stopping here keeps a hive that could not be read or parsed from being overwritten.
  if (status != ERROR_SUCCESS) return status;
  // The current tree may be in the cache and in readers' hands, so the callback gets a deep copy,
  // which is simply dropped if it fails or changes nothing.
  auto copy = std::make_shared<Key>(*current);
  bool changed = false;
  status = change(*copy, &changed);
  if (status != ERROR_SUCCESS || !changed) return status;
  status = WriteHive(dir, path, FormatHive(*copy, HiveName(hive)));
  if (status != ERROR_SUCCESS) return status;
  struct stat st;
  // Lets the next load use this tree without parsing. If stat fails, the older entry no longer
  // matches the new file and is read afresh.
  if (stat(path.c_str(), &st) == 0) Cache()[path] = Cached{IdentityOf(st), copy, ERROR_SUCCESS};
  return ERROR_SUCCESS;
}

}  // namespace selvane::registry

// The first usable source wins: the override variable, an absolute XDG_CONFIG_HOME, HOME, then the
// user database. HOME=/home/u gives /home/u/.config/selvane. An empty result makes the callers
// return ERROR_CANTOPEN.
std::string SelvaneRegistryDirectory() {
  const char* dir = std::getenv("SELVANE_REGISTRY_DIR");
  if (dir && *dir) return dir;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/selvane";
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    struct passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || !*home) return {};
  return std::string(home) + "/.config/selvane";
}

// The registry calls over the hive store. An open key is a hive and a path;
// it is looked up again on every call, so changes by other processes show.
#include "store.h"

#include <win32/registry.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>

using namespace selvane::registry;

namespace {

// Holds no pointer into a loaded hive, so a handle outlives the key it names; calls on it then
// report ERROR_KEY_DELETED.
struct OpenKey {
  Hive hive;
  std::vector<std::string> path;
};

// Guards Handles() and the lifetime of the OpenKey records in it. Both are allocated once and
// never freed, so they still work while static destructors run.
std::mutex& HandleMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::unordered_set<OpenKey*>& Handles() {
  static auto* h = new std::unordered_set<OpenKey*>;
  return *h;
}

// Turns a handle into a hive and path. The predefined roots are matched by value and have no
// record in the set.
bool Resolve(HKEY key, OpenKey* out) {
  if (key == HKEY_CLASSES_ROOT) return *out = OpenKey{Hive::ClassesRoot, {}}, true;
  if (key == HKEY_CURRENT_USER) return *out = OpenKey{Hive::CurrentUser, {}}, true;
  if (key == HKEY_LOCAL_MACHINE) return *out = OpenKey{Hive::LocalMachine, {}}, true;
  std::lock_guard<std::mutex> lock(HandleMutex());
  auto* k = reinterpret_cast<OpenKey*>(key);
  // The pointer is only compared until the set confirms it, so an unknown or closed handle is
  // refused without being read. The copy is made under the lock, so a concurrent RegCloseKey
  // cannot free the record halfway.
  if (!Handles().count(k)) return false;
  *out = *k;
  return true;
}

// The caller owns the returned handle and gives it back through RegCloseKey.
HKEY NewHandle(const OpenKey& key) {
  auto* k = new OpenKey(key);
  std::lock_guard<std::mutex> lock(HandleMutex());
  Handles().insert(k);
  return reinterpret_cast<HKEY>(k);
}

std::vector<std::string> Join(const std::vector<std::string>& base, const char* subKey) {
  std::vector<std::string> path = base;
  for (auto& part : SplitPath(subKey)) path.push_back(std::move(part));
  return path;
}

// The key named by the handle, in a freshly loaded hive.
LONG Lookup(HKEY hkey, std::shared_ptr<const Key>* root, const Key** key) {
  OpenKey open;
  if (!Resolve(hkey, &open)) return ERROR_INVALID_HANDLE;
  LONG status = LoadHive(open.hive, root);
  if (status != ERROR_SUCCESS) return status;
  *key = Walk(**root, open.path);
  return *key ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// Runs `change` on the handle's key inside a hive change.
LONG Change(HKEY hkey, const std::function<LONG(Key& root, Key& key, bool* changed)>& change) {
  OpenKey open;
  if (!Resolve(hkey, &open)) return ERROR_INVALID_HANDLE;
  return ChangeHive(open.hive, [&](Key& root, bool* changed) -> LONG {
    // The path is walked in the tree that ChangeHive passes in, since a key found in an earlier
    // load belongs to another tree and may be gone by now.
    Key* key = Walk(root, open.path);
    if (!key) return ERROR_KEY_DELETED;
    return change(root, *key, changed);
  });
}

// A null name and an empty one both mean the key's unnamed value.
std::string NameOf(LPCSTR name) { return name ? name : ""; }

// The hive text holds one entry per line: a name with a line break cannot be stored.
bool StorableName(const char* name) { return !name || !std::strpbrk(name, "\r\n"); }

// Follows the usual size protocol: a null out only asks for the size, and a short buffer gets the
// needed size but no data. For 10 bytes of data and *size 4, *size becomes 10 and the result is
// ERROR_MORE_DATA.
LONG CopyOut(const std::vector<BYTE>& data, LPBYTE out, LPDWORD size) {
  if (!size) return out ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  DWORD needed = static_cast<DWORD>(data.size());
  if (!out) {
    *size = needed;
    return ERROR_SUCCESS;
  }
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  // An empty vector may give a null data pointer, which memcpy must not receive even for zero
  // bytes.
  if (needed) std::memcpy(out, data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

// Copies a name into a character buffer whose size counts the terminating null.
LONG CopyName(const std::string& name, LPSTR out, LPDWORD chars) {
  if (!out || !chars) return ERROR_INVALID_PARAMETER;
  if (*chars < name.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(out, name.c_str(), name.size() + 1);
  *chars = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

}  // namespace

// Opens the key, creating every missing part of the path on the way. The result is cleared first,
// so from there on a failure leaves a null handle.
LSTATUS RegCreateKeyExA(HKEY hkey, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result,
                        LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (!StorableName(subKey)) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (!Resolve(hkey, &open)) return ERROR_INVALID_HANDLE;
  std::vector<std::string> parts = SplitPath(subKey);
  bool createdAny = false;
  // Only take the lock and write when something is missing.
  std::shared_ptr<const Key> root;
  LONG status = LoadHive(open.hive, &root);
  if (status != ERROR_SUCCESS) return status;
  // Checked apart from the full path so that a handle whose own key is gone reports
  // ERROR_KEY_DELETED instead of having that key created again.
  const Key* base = Walk(*root, open.path);
  if (!base) return ERROR_KEY_DELETED;
  std::vector<std::string> full = Join(open.path, subKey);
  if (!Walk(*root, full)) {
    status = ChangeHive(open.hive, [&](Key& r, bool* changed) -> LONG {
      // The hive may have changed since it was loaded above, so the base key is looked up again
      // here.
      Key* k = Walk(r, open.path);
      if (!k) return ERROR_KEY_DELETED;
      for (const auto& part : parts) {
        bool created = false;
        // Each step goes down one level. With parts A, B, C and only A present, B and C are
        // created. If another process made them all meanwhile, createdAny stays false and the key
        // is reported as opened.
        k = &k->Obtain(part, &created);
        createdAny = createdAny || created;
      }
      *changed = createdAny;
      return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
  }
  if (disposition) *disposition = createdAny ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(OpenKey{open.hive, full});
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  return RegCreateKeyExA(key, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, result, nullptr);
}

LSTATUS RegOpenKeyExA(HKEY hkey, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  OpenKey open;
  if (!Resolve(hkey, &open)) return ERROR_INVALID_HANDLE;
  std::shared_ptr<const Key> root;
  LONG status = LoadHive(open.hive, &root);
  if (status != ERROR_SUCCESS) return status;
  // Two walks tell a deleted base key from a subkey that does not exist.
  if (!Walk(*root, open.path)) return ERROR_KEY_DELETED;
  // If subKey has no parts, this is the handle's own path, and the result is a second handle that
  // must be closed separately.
  std::vector<std::string> full = Join(open.path, subKey);
  if (!Walk(*root, full)) return ERROR_FILE_NOT_FOUND;
  *result = NewHandle(OpenKey{open.hive, full});
  return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  return RegOpenKeyExA(key, subKey, 0, KEY_ALL_ACCESS, result);
}

LSTATUS RegCloseKey(HKEY key) {
  // Predefined roots are never in the set, so closing one succeeds and does nothing.
  if (key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  auto* k = reinterpret_cast<OpenKey*>(key);
  {
    std::lock_guard<std::mutex> lock(HandleMutex());
    // Erasing under the lock decides who deletes: of two threads closing one handle together, only
    // the one whose erase succeeds goes on to the delete.
    if (!Handles().erase(k)) return ERROR_INVALID_HANDLE;
  }
  delete k;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY hkey, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  // Null data is accepted with size 0 and stores an empty value.
  if ((!data && size) || !StorableName(name)) return ERROR_INVALID_PARAMETER;
  Value v;
  v.name = NameOf(name);
  v.type = type;
  if (size) v.data.assign(data, data + size);
  return Change(hkey, [&](Key&, Key& key, bool* changed) -> LONG {
    if (Value* old = key.FindValue(v.name)) {
      // Writing what is already there leaves *changed unset, so the call succeeds without counting
      // as an edit.
      if (old->type == v.type && old->data == v.data) return ERROR_SUCCESS;
      // Only type and data are replaced; the value keeps the name it was first stored under.
      old->type = v.type;
      old->data = v.data;
    } else {
      key.values.push_back(v);
    }
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegQueryValueExA(HKEY hkey, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<const Key> root;
  const Key* key = nullptr;
  LONG status = Lookup(hkey, &root, &key);
  if (status != ERROR_SUCCESS) return status;
  const Value* v = key->FindValue(NameOf(name));
  if (!v) return ERROR_FILE_NOT_FOUND;
  // Written before the data is copied, so the caller learns the type even when only asking for the
  // size or when the buffer is too short.
  if (type) *type = v->type;
  return CopyOut(v->data, data, size);
}

LSTATUS RegDeleteValueA(HKEY hkey, LPCSTR name) {
  // Both sides are folded before comparing, so the name need not match the stored spelling
  // exactly.
  std::string folded = Fold(NameOf(name));
  return Change(hkey, [&](Key&, Key& key, bool* changed) -> LONG {
    auto it = std::find_if(key.values.begin(), key.values.end(), [&](const Value& v) { return Fold(v.name) == folded; });
    if (it == key.values.end()) return ERROR_FILE_NOT_FOUND;
    key.values.erase(it);
    *changed = true;
    return ERROR_SUCCESS;
  });
}

// Shared by both delete calls. Without tree, an empty path is refused and a key with subkeys
// stays; with tree, everything below goes too.
static LSTATUS DeleteKey(HKEY hkey, LPCSTR subKey, bool tree) {
  std::vector<std::string> parts = SplitPath(subKey);
  if (parts.empty() && !tree) return ERROR_INVALID_PARAMETER;
  return Change(hkey, [&](Key&, Key& key, bool* changed) -> LONG {
    if (parts.empty()) {  // the tree below `key`, keeping the key itself
      *changed = !key.children.empty() || !key.values.empty();
      // Must come after the test above, which would find an already emptied key unchanged.
      key.children.clear();
      key.values.clear();
      return ERROR_SUCCESS;
    }
    // The last part names the key to remove and the rest leads to its parent: for A, B, C the walk
    // ends at B and C is removed from it.
    std::vector<std::string> parent(parts.begin(), parts.end() - 1);
    Key* p = Walk(key, parent);
    Key* target = p ? p->Find(parts.back()) : nullptr;
    if (!target) return ERROR_FILE_NOT_FOUND;
    // Only subkeys block a plain delete; values go along with the key.
    if (!tree && !target->children.empty()) return ERROR_ACCESS_DENIED;
    p->Remove(parts.back());
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) { return DeleteKey(key, subKey, false); }
LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey) { return DeleteKey(key, subKey, true); }

// Loads the hive on every call, so index counts the subkeys present now. Deleting keys during an
// ascending walk can shift later ones down and make it skip some.
LSTATUS RegEnumKeyExA(HKEY hkey, DWORD index, LPSTR name, LPDWORD nameChars, LPDWORD, LPSTR keyClass,
                      LPDWORD classChars, PFILETIME lastWrite) {
  std::shared_ptr<const Key> root;
  const Key* key = nullptr;
  LONG status = Lookup(hkey, &root, &key);
  if (status != ERROR_SUCCESS) return status;
  if (index >= key->children.size()) return ERROR_NO_MORE_ITEMS;
  auto it = key->children.begin();
  std::advance(it, index);
  // Returns the name stored in the child, not the folded form that serves as the map key.
  status = CopyName(it->second->name, name, nameChars);
  if (status != ERROR_SUCCESS) return status;
  // Keys here have no class or write time, so these outputs report an empty class and a zero time.
  if (keyClass && classChars && *classChars > 0) keyClass[0] = 0;
  if (classChars) *classChars = 0;
  if (lastWrite) *lastWrite = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameChars) {
  // The length written back lands in this function's own parameter and is lost; the caller relies
  // on the terminating null.
  return RegEnumKeyExA(key, index, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS RegEnumValueA(HKEY hkey, DWORD index, LPSTR name, LPDWORD nameChars, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<const Key> root;
  const Key* key = nullptr;
  LONG status = Lookup(hkey, &root, &key);
  if (status != ERROR_SUCCESS) return status;
  if (index >= key->values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& v = key->values[index];
  // The name is copied before the data. If the data buffer then proves too short, *nameChars
  // already holds the length without the null, so it must be reset before a retry: after "Path" it
  // is 4, but the copy needs 5.
  status = CopyName(v.name, name, nameChars);
  if (status != ERROR_SUCCESS) return status;
  if (type) *type = v.type;
  return CopyOut(v.data, data, size);
}

// Gives the counts and maximum lengths for sizing enumeration buffers; outputs passed as null are
// skipped.
LSTATUS RegQueryInfoKeyA(HKEY hkey, LPSTR keyClass, LPDWORD classChars, LPDWORD, LPDWORD subKeys,
                         LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                         LPDWORD maxValueLen, LPDWORD securityDescriptor, PFILETIME lastWrite) {
  std::shared_ptr<const Key> root;
  const Key* key = nullptr;
  LONG status = Lookup(hkey, &root, &key);
  if (status != ERROR_SUCCESS) return status;
  if (keyClass && classChars && *classChars > 0) keyClass[0] = 0;
  if (classChars) *classChars = 0;
  // These stay 0 for a key with no subkeys or values. Name lengths leave out the null, so a
  // longest name of 7 needs an 8-character buffer in the enumeration calls.
  DWORD longestKey = 0, longestName = 0, longestData = 0;
  for (const auto& [folded, child] : key->children)
    longestKey = std::max(longestKey, static_cast<DWORD>(child->name.size()));
  for (const auto& v : key->values) {
    longestName = std::max(longestName, static_cast<DWORD>(v.name.size()));
    longestData = std::max(longestData, static_cast<DWORD>(v.data.size()));
  }
  if (subKeys) *subKeys = static_cast<DWORD>(key->children.size());
  if (maxSubKeyLen) *maxSubKeyLen = longestKey;
  if (maxClassLen) *maxClassLen = 0;
  if (values) *values = static_cast<DWORD>(key->values.size());
  if (maxValueNameLen) *maxValueNameLen = longestName;
  if (maxValueLen) *maxValueLen = longestData;
  if (securityDescriptor) *securityDescriptor = 0;
  if (lastWrite) *lastWrite = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

// The hive files: reading with a cache keyed by the file's identity, and
// changes made under the hive's lock file on a freshly read copy.
#pragma once

#include "tree.h"

#include <functional>
#include <memory>

namespace selvane::registry {

enum class Hive { ClassesRoot, CurrentUser, LocalMachine };
const char* HiveName(Hive hive);

// ERROR_SUCCESS with the hive's current content (empty when there is no file),
// or the reason it cannot be read.
LONG LoadHive(Hive hive, std::shared_ptr<const Key>* root);

// Runs `change` on the current content; when it reports a change the hive file
// is replaced atomically. Returns the first failure (of the store or of `change`).
LONG ChangeHive(Hive hive, const std::function<LONG(Key& root, bool* changed)>& change);

}  // namespace selvane::registry

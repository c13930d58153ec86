// The registry export text (REGEDIT4) of one hive.
#pragma once

#include "tree.h"

#include <string>

namespace selvane::registry {

// Reads `text` into `root` (the hive named `hive`). On failure returns false and
// describes the first fault in `error` as "line N: what".
bool ParseHive(const std::string& text, const std::string& hive, Key* root, std::string* error);
std::string FormatHive(const Key& root, const std::string& hive);

}  // namespace selvane::registry

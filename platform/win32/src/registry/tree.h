// One hive in memory: keys by case-folded name, values in the order they were set.
#pragma once

#include <win32/base.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace selvane::registry {

std::string Fold(const std::string& name);  // ASCII lower case

struct Value {
  std::string name;  // empty for the default value
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct Key {
  std::string name;
  std::map<std::string, std::unique_ptr<Key>> children;  // by folded name, so in name order
  std::vector<Value> values;

  Key() = default;
  Key(const Key& other);
  Key& operator=(const Key&) = delete;

  Key* Find(const std::string& child) const;
  Key& Obtain(const std::string& child, bool* created = nullptr);
  bool Remove(const std::string& child);
  Value* FindValue(const std::string& valueName);
  const Value* FindValue(const std::string& valueName) const;
};

Key* Walk(Key& root, const std::vector<std::string>& path);
const Key* Walk(const Key& root, const std::vector<std::string>& path);
// Splits a back-slashed sub-key path, skipping empty components.
std::vector<std::string> SplitPath(const char* subKey);

}  // namespace selvane::registry

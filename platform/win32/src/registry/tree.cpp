/*
 * Implements the in-memory tree that the parser fills and the store copies. Lookups compare folded
 * names, while each key and value keeps the spelling it was given, so case is ignored in searches
 * but survives in output.
 */
#include "tree.h"

namespace selvane::registry {

std::string Fold(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Copies the whole subtree, so edits to the copy never reach the original.
Key::Key(const Key& other) : name(other.name), values(other.values) {
  for (const auto& [folded, child] : other.children) children.emplace(folded, std::make_unique<Key>(*child));
}

Key* Key::Find(const std::string& child) const {
  auto it = children.find(Fold(child));
  return it == children.end() ? nullptr : it->second.get();
}

Key& Key::Obtain(const std::string& child, bool* created) {
  // operator[] inserts an empty slot for an unknown name, so a null slot means the key is new.
  auto& slot = children[Fold(child)];
  if (created) *created = !slot;
  if (!slot) {
    slot = std::make_unique<Key>();
    slot->name = child;
  }
  return *slot;
}

bool Key::Remove(const std::string& child) { return children.erase(Fold(child)) > 0; }

// The pointer is valid only until values grows or loses an element.
Value* Key::FindValue(const std::string& valueName) {
  std::string folded = Fold(valueName);
  for (auto& v : values)
    if (Fold(v.name) == folded) return &v;
  return nullptr;
}

const Value* Key::FindValue(const std::string& valueName) const {
  return const_cast<Key*>(this)->FindValue(valueName);
}

Key* Walk(Key& root, const std::vector<std::string>& path) {
  Key* k = &root;
  for (const auto& part : path) {
    k = k->Find(part);
    if (!k) return nullptr;
  }
  return k;
}

const Key* Walk(const Key& root, const std::vector<std::string>& path) {
  return Walk(const_cast<Key&>(root), path);
}

std::vector<std::string> SplitPath(const char* subKey) {
  std::vector<std::string> parts;
  if (!subKey) return parts;
  std::string part;
  for (const char* p = subKey;; ++p) {
    if (*p == '\\' || *p == 0) {
      // Leading, doubled and trailing backslashes add nothing: "\A\\B\" gives A and B.
      if (!part.empty()) parts.push_back(part);
      part.clear();
      if (*p == 0) break;
    } else {
      part.push_back(*p);
    }
  }
  return parts;
}

}  // namespace selvane::registry

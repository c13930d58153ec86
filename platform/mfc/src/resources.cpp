/*
 * Keeps a process-wide list of resource modules and answers look-ups for strings, dialogs, raw
 * resources and menus from it. Modules are added through RegisterModule, and each search walks
 * them in registration order under one lock, so the earliest match wins when two share an id.
 * Strings alone have a second source, the built-in prompts tried after the modules. LoadString
 * sits on top of FindString and copies the text into a caller's buffer.
 */
#include <mfc/ddx.h>
#include <mfc/resource_table.h>

#include <cstring>
#include <mutex>
#include <strings.h>
#include <vector>

#include "resources_internal.h"

namespace {

// The lock and the list are function statics, built on first use, so a module can register from a
// static initializer in another source whatever the initialization order.
std::mutex& ModulesLock() {
  static std::mutex m;
  return m;
}
std::vector<const selvane_res::Module*>& Modules() {
  static std::vector<const selvane_res::Module*> modules;
  return modules;
}

// The framework's own prompts, found after the program's tables.
const selvane_res::StringEntry kFrameworkStrings[] = {
    {AFX_IDP_PARSE_INT, "Please enter an integer."},
    {AFX_IDP_PARSE_REAL, "Please enter a number."},
    {AFX_IDP_PARSE_INT_RANGE, "Please enter an integer between %1 and %2."},
    {AFX_IDP_PARSE_REAL_RANGE, "Please enter a number between %1 and %2."},
    {AFX_IDP_PARSE_STRING_SIZE, "Please enter no more than %1 characters."},
    {AFX_IDP_PARSE_UINT, "Please enter a positive integer."},
};

bool SameId(const selvane_res::ResourceId& id, LPCSTR name) {
  // The number test must come first, since a numeric id is no readable pointer and name[0] would
  // dereference it. A null name counts as number 0.
  if (IS_INTRESOURCE(name)) return !id.name && id.number == static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
  // Text such as "#101" asks for number 101, so it matches only entries without a name.
  if (name && name[0] == '#') return !id.name && id.number == static_cast<UINT>(std::strtoul(name + 1, nullptr, 10));
  return id.name && name && strcasecmp(id.name, name) == 0;
}

}  // namespace

namespace selvane_res {
// Stores the pointer alone, and the look-ups hand out pointers into the tables, so module and
// tables must stay alive and unchanged afterwards.
void RegisterModule(const Module* module) {
  std::lock_guard<std::mutex> lock(ModulesLock());
  Modules().push_back(module);
}
}  // namespace selvane_res

namespace selvane::mfc {

const char* FindString(UINT id) {
  {
    std::lock_guard<std::mutex> lock(ModulesLock());
    for (const auto* m : Modules())
      for (int i = 0; i < m->stringCount; ++i)
        if (m->strings[i].id == id) return m->strings[i].text;
  }
  for (const auto& s : kFrameworkStrings)
    if (s.id == id) return s.text;
  return nullptr;
}

const selvane_res::DialogTemplate* FindDialog(LPCSTR name) {
  std::lock_guard<std::mutex> lock(ModulesLock());
  for (const auto* m : Modules())
    for (int i = 0; i < m->dialogCount; ++i)
      if (SameId(m->dialogs[i].id, name)) return &m->dialogs[i];
  return nullptr;
}

const selvane_res::RawResource* FindRaw(selvane_res::RawKind kind, LPCSTR name) {
  std::lock_guard<std::mutex> lock(ModulesLock());
  for (const auto* m : Modules())
    for (int i = 0; i < m->rawCount; ++i)
      if (m->raws[i].kind == kind && SameId(m->raws[i].id, name)) return &m->raws[i];
  return nullptr;
}

const selvane_res::MenuTemplate* FindMenu(LPCSTR name) {
  std::lock_guard<std::mutex> lock(ModulesLock());
  for (const auto* m : Modules())
    for (int i = 0; i < m->menuCount; ++i)
      if (m->menus && SameId(m->menus[i].id, name)) return &m->menus[i];
  return nullptr;
}

}  // namespace selvane::mfc

int LoadString(HINSTANCE, UINT id, LPSTR buffer, int size) {
  const char* text = selvane::mfc::FindString(id);
  if (!text || !buffer || size <= 0) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  int n = static_cast<int>(std::strlen(text));
  // One byte is kept for the terminator: with size 8, "Please enter an integer." gives n = 7, so
  // "Please " is copied and buffer[7] becomes 0.
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, text, static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

/*
 * Looks up message texts by id with a linear scan of a table defined elsewhere, fills in an
 * argument where asked, and throws the result as an error object. The errors are thrown by
 * pointer, so a handler must catch a pointer type.
 */
#include "engine_strings.h"

#include "job_records.h"

#include <cstddef>

struct SelvaneStringEntry {
  unsigned id;
  const char* text;
};
extern const SelvaneStringEntry g_selvaneStrings[];
extern const std::size_t g_selvaneStringCount;

std::string LoadEngineString(UINT id) {
  for (std::size_t i = 0; i < g_selvaneStringCount; ++i)
    if (g_selvaneStrings[i].id == id) return g_selvaneStrings[i].text;
  return std::string();
}

std::string FormatEngineString(UINT id, const std::string& argument) {
  std::string text = LoadEngineString(id);
  const std::size_t at = text.find("%s");
  // Only the first marker is replaced; a text without one comes back unchanged and the argument is
  // dropped.
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

void ThrowErrorDesk(HRESULT hr, UINT stringId) {
  throw new tag_ErrorDesk(hr, LoadEngineString(stringId));
}

void ThrowErrorDesk(HRESULT hr, UINT stringId, const std::string& argument) {
  throw new tag_ErrorDesk(hr, FormatEngineString(stringId, argument));
}

// A hive file may be damaged or written by hand: reading it never faults, and
// whatever it accepts writes back to a text that reads to the same store.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "format.h"

using namespace selvane::registry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  Key root;
  std::string error;
  if (!ParseHive(text, "HKEY_CURRENT_USER", &root, &error)) return 0;
  std::string once = FormatHive(root, "HKEY_CURRENT_USER");
  Key again;
  if (!ParseHive(once, "HKEY_CURRENT_USER", &again, &error)) std::abort();
  if (FormatHive(again, "HKEY_CURRENT_USER") != once) std::abort();
  return 0;
}

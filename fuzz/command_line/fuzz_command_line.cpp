// Any command-line text parses without fault; the paths it yields are pieces of it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "command_line_text.h"
#include "format_base.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string source = "unchanged", destination = "unchanged";
  ParseCommandLineText(text, source, destination);
  if (source.size() > text.size() + 9 || destination.size() > text.size() + 9) std::abort();
  ParseTimeString(text);  // the same text as a clock time
  return 0;
}

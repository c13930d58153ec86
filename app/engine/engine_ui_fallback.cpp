// Without a host that shows message boxes (libraries and tests that use the
// engine alone), the engine's messages go to standard error. The host's own
// ShowEngineMessage replaces this one.
#include "engine_ui.h"

#include <cstdio>

__attribute__((weak)) void ShowEngineMessage(const std::string& text, EMessageIcon) {
  std::fprintf(stderr, "%s\n", text.c_str());
}

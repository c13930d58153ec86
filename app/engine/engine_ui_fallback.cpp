// Without a host that shows message boxes (libraries and tests that use the
// engine alone), the engine's messages go to standard error. The host's own
// ShowEngineMessage replaces this one.
#include "engine_ui.h"
#include "settings_table.h"

#include <cstdio>

__attribute__((weak)) void ShowEngineMessage(const std::string& text, EMessageIcon) {
  std::fprintf(stderr, "%s\n", text.c_str());
}

namespace {
// Without a host there is no application key: every value reads as its
// default and nothing is written.
class CDefaultsProfile : public CSettingsProfile {
public:
  int GetInt(const char*, int defaultValue) override { return defaultValue; }
  std::string GetString(const char*, const char* defaultValue) override { return defaultValue ? defaultValue : ""; }
  void WriteInt(const char*, int) override {}
  void WriteString(const char*, const std::string&) override {}
};
}  // namespace

__attribute__((weak)) CSettingsProfile& GetApplicationProfile() {
  static CDefaultsProfile profile;
  return profile;
}

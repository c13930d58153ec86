// The engine's user-interface needs, answered by the application framework.
#include "engine_ui.h"
#include "settings_table.h"

#include <mfc/app.h>

namespace {

// Section "" is the application's key itself.
class CAppProfile : public CSettingsProfile {
public:
  int GetInt(const char* name, int defaultValue) override {
    // The framework returns an unsigned number; the cast turns a stored 0xffffffff into -1.
    return static_cast<int>(AfxGetApp()->GetProfileInt("", name, defaultValue));
  }
  std::string GetString(const char* name, const char* defaultValue) override {
    return AfxGetApp()->GetProfileString("", name, defaultValue).str();
  }
  void WriteInt(const char* name, int value) override { AfxGetApp()->WriteProfileInt("", name, value); }
  void WriteString(const char* name, const std::string& value) override {
    AfxGetApp()->WriteProfileString("", name, value.c_str());
  }
};

}  // namespace

void ShowEngineMessage(const std::string& text, EMessageIcon icon) {
  // An icon value other than the two tested below gives a plain box with an OK button.
  UINT type = MB_OK;
  if (icon == EMessageIcon::Exclamation) type |= MB_ICONEXCLAMATION;
  if (icon == EMessageIcon::Hand) type |= MB_ICONHAND;
  AfxMessageBox(text.c_str(), type);
}

CSettingsProfile& GetApplicationProfile() {
  // Created at the first call and shared by all callers from then on. It holds no data, but the
  // application object must exist before a value is read or written.
  static CAppProfile profile;
  return profile;
}

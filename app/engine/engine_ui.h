// What the engine asks of the user interface: message boxes and the
// application's settings profile. The program provides them through the
// application framework.
#pragma once

#include <string>

class CSettingsProfile;

enum class EMessageIcon { None, Exclamation, Hand };

// A message box with the OK button.
void ShowEngineMessage(const std::string& text, EMessageIcon icon);

// The application's profile: section "" of its registry key.
CSettingsProfile& GetApplicationProfile();

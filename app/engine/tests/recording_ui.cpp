/*
 * Lets the engine run without a user interface: messages are appended to one list and settings are
 * kept in one profile, both shared by the whole process. Their contents last from one test to the
 * next, so a test that counts on an empty list or profile must clear it first.
 */
#include "recording_ui.h"

std::vector<RecordedMessage>& RecordedMessages() {
  static std::vector<RecordedMessage> messages;
  return messages;
}

void ShowEngineMessage(const std::string& text, EMessageIcon icon) { RecordedMessages().push_back({text, icon}); }

CMemoryProfile& TestApplicationProfile() {
  static CMemoryProfile profile;
  return profile;
}

CSettingsProfile& GetApplicationProfile() { return TestApplicationProfile(); }

int CMemoryProfile::GetInt(const char* name, int defaultValue) {
  // Logged before the lookup, so a read that falls back to its default counts too.
  readOrder.push_back(name);
  auto it = values.find(name);
  // A value stored as text is treated as absent here.
  return it != values.end() && it->second.isInt ? it->second.number : defaultValue;
}

std::string CMemoryProfile::GetString(const char* name, const char* defaultValue) {
  readOrder.push_back(name);
  auto it = values.find(name);
  return it != values.end() && !it->second.isInt ? it->second.text : std::string(defaultValue);
}

void CMemoryProfile::WriteInt(const char* name, int value) { values[name] = Value{true, value, {}}; }

void CMemoryProfile::WriteString(const char* name, const std::string& value) {
  values[name] = Value{false, 0, value};
}

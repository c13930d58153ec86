// A host for the engine in tests: message boxes are recorded, the profile is a
// map that remembers each value's type.
#pragma once

#include "engine_ui.h"
#include "settings_table.h"

#include <map>
#include <string>
#include <vector>

struct RecordedMessage {
  std::string text;
  EMessageIcon icon;
};

std::vector<RecordedMessage>& RecordedMessages();

class CMemoryProfile : public CSettingsProfile {
public:
  struct Value {
    bool isInt = false;
    int number = 0;
    std::string text;
  };
  int GetInt(const char* name, int defaultValue) override;
  std::string GetString(const char* name, const char* defaultValue) override;
  void WriteInt(const char* name, int value) override;
  void WriteString(const char* name, const std::string& value) override;
  std::map<std::string, Value> values;
  std::vector<std::string> readOrder;
};

// What GetApplicationProfile() hands out in these tests.
CMemoryProfile& TestApplicationProfile();
